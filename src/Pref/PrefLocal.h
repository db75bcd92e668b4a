#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Pref/Pref.h"

using PrefClampProc = uint32_t (*)(unsigned pref, uint32_t value);
// {client value, stored value} pairs; the first pair is the default.
using PrefMappingProc = void (*)(unsigned pref, const unsigned (**table)[2], unsigned* count);
using PrefFilterProc = const char16_t* (*)(const char16_t* text, unsigned chars, char16_t* buffer);

enum : uint32_t {
    PREF_VALUE_STRICT = 0x1, // a set must already be inside the clamp's bounds
    PREF_STRING_CASE_SENSITIVE = 0x1,
    PREF_WINDOW_VISIBLE = 0x1, // visible by default
};

struct PrefFlagInfo {
    const char16_t* name; // the local file's key; null for server-stored rows
    uint32_t key;         // bit number in the server blobs
    uint32_t location;
};
struct PrefValueInfo {
    const char16_t* name;
    uint32_t flags;
    uint32_t key;
    uint32_t location;
    PrefClampProc clampProc;
    PrefMappingProc getMappingProc;
};
struct PrefEnumInfo {
    const char16_t* name;
    uint32_t choiceCount;
    const int* choices;
    uint32_t key;
    uint32_t location;
};
struct PrefStringInfo {
    const char16_t* name;
    uint32_t flags;
    PrefFilterProc filterProc;
    uint32_t key;
    uint32_t location;
};
struct PrefWindowInfo {
    const char16_t* name;
    uint32_t key;
    uint32_t location;
    uint32_t flags;
};

namespace IPref {

// A cursor over the blob; every read checks the end of the data.
struct PrefReader {
    const uint8_t* pos;
    const uint8_t* term;

    unsigned Left() const { return (unsigned)(term - pos); }
    bool Get8(unsigned* value) {
        if (Left() < 1) return false;
        *value = *pos++;
        return true;
    }
    bool Get16(unsigned* value) {
        if (Left() < 2) return false;
        *value = pos[0] | (unsigned)pos[1] << 8;
        pos += 2;
        return true;
    }
    // {byte n, n bytes}
    bool Bitmap(unsigned* n, const uint8_t** bitmap) {
        if (!Get8(n) || Left() < *n) return false;
        *bitmap = pos;
        pos += *n;
        return true;
    }
};

// Definitions.
const PrefFlagInfo& PrefGetFlagInfo(unsigned pref);
const PrefValueInfo& PrefGetValueInfo(unsigned pref);
const PrefEnumInfo& PrefGetEnumInfo(unsigned pref);
const PrefStringInfo& PrefGetStringInfo(unsigned pref);
const PrefWindowInfo& PrefGetWindowInfo(unsigned pref);
// The id is the table size when no row has the key.
bool PrefFindFlagByKey(uint32_t key, unsigned* pref, PrefFlagInfo* info);
bool PrefFindValueByKey(uint32_t key, unsigned* pref, PrefValueInfo* info);
bool PrefFindWindowByKey(uint32_t key, unsigned* pref, PrefWindowInfo* info);
// From *pref upward, the first row of the location: its id goes back to *pref.
bool PrefNextFlagAt(unsigned location, unsigned* pref, PrefFlagInfo* info);
bool PrefNextValueAt(unsigned location, unsigned* pref, PrefValueInfo* info);
bool PrefNextEnumAt(unsigned location, unsigned* pref, PrefEnumInfo* info);
bool PrefNextStringAt(unsigned location, unsigned* pref, PrefStringInfo* info);
bool PrefNextWindowAt(unsigned location, unsigned* pref, PrefWindowInfo* info);
uint32_t PrefClampValue(unsigned pref, uint32_t value);
uint32_t PrefClampLanguage(unsigned pref, uint32_t value);
uint32_t PrefClampLanguageAudio(unsigned pref, uint32_t value);
uint32_t PrefClampMobileUiScale(unsigned pref, uint32_t value);

// Stores without the initialisation check; flush says whether the location's write is scheduled.
void PrefStoreFlag(unsigned pref, uint32_t value, bool flush);
void PrefSetEnumIndex(unsigned pref, unsigned index, bool flush);
void PrefSetEnumValue(unsigned pref, int value, bool flush);
void PrefStoreValue(unsigned pref, uint32_t value, bool flush);
void PrefStoreStoredValue(unsigned pref, uint32_t stored, bool flush);
void PrefStoreString(unsigned pref, const char16_t* text, bool flush);
void PrefStoreWindow(unsigned pref, const PrefWindow* window, bool flush);
void PrefStoreKeyBlock(unsigned count, const uint32_t* keys, bool flush);
void PrefWindowToDefault(unsigned pref, bool flush);
void PrefResetValueToMapping(unsigned pref, bool flush);
unsigned PrefGetEnumIndex(unsigned pref);
uint32_t PrefGetStoredValue(unsigned pref);
const PrefWindow* PrefGetWindowRecord(unsigned pref);
void PrefDefaultWindow(unsigned pref, PrefWindow* window);
void PrefResetWindows();
void PrefResetAccountDefaults();
void PrefResetCharDefaults();
void PrefResetLocalDefaults();
void PrefRecommendGraphics(uint32_t caps, uint32_t memory, uint32_t levelA, uint32_t levelB,
                           uint32_t recommendation[PREF_GRAPHICS_WORDS]);

// Storage.
// Blob bytes are little-endian. PrefBeginSection writes the tag and reserves the length word that
// PrefEndSection fills in.
void PrefPut8(TArray<uint8_t>* blob, unsigned value);
void PrefPut16(TArray<uint8_t>* blob, unsigned value);
unsigned PrefBeginSection(TArray<uint8_t>* blob, unsigned tag);
void PrefEndSection(TArray<uint8_t>* blob, unsigned at);
void PrefLoadLocal();
void PrefSaveLocal();
void PrefBuildBlob(unsigned location, TArray<uint8_t>* blob);
void PrefSendBlob(unsigned location);
void PrefDecodeBlob(unsigned location, unsigned bytes, const void* data);
// The blob's version as the servers have it, and the upgrade chain to the current one; false when the chain
// stops short.
constexpr unsigned PREF_ACCT_VERSION = 8;
constexpr unsigned PREF_CHAR_VERSION = 5;
// A window record of the blobs: 5 to 9 bytes, its size told by its first byte.
void PrefWriteWindowRecord(TArray<uint8_t>* blob, const PrefWindow* window);
unsigned PrefWindowRecordBytes(uint8_t first);
bool PrefReadWindowRecord(const uint8_t* data, unsigned bytes, PrefWindow* window); // false when cut short
bool PrefUpgradeBlob(unsigned location, unsigned version, unsigned bytes, const void* data, TArray<uint8_t>* output);

#ifdef VANDREL_TEST_HOOKS
void ResetForTest();
#endif

} // namespace IPref
