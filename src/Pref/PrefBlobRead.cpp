/*
 * Decodes a preference blob and stores what it holds, the counterpart of the code that builds it.
 * PrefDecodeBlob picks the version for the location, upgrades an older blob first, then sets a
 * PrefReader on the bytes for ReadSections, which passes it to one function per tag. They share
 * the reader's position, so each must consume exactly what its section holds for the next header
 * to line up. Preferences are stored as they are read, so damage stops the decoding but undoes
 * nothing.
 */
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Services/BitIo.h"
#include "Pref/PrefLocal.h"

using namespace IPref;

namespace {

bool BitSet(const uint8_t* bitmap, unsigned bit) {
    return (bitmap[bit / 8] >> (bit % 8)) & 1;
}

bool ReadFlags(PrefReader* reader, unsigned location) {
    unsigned n;
    const uint8_t* presence;
    if (!reader->Bitmap(&n, &presence)) return false;
    if (!n) return true;
    if (reader->Left() < n) return false;
    const uint8_t* values = reader->pos;
    reader->pos += n;
    for (unsigned key = 0; key < 8 * n; ++key) {
        unsigned pref;
        PrefFlagInfo info;
        // Keys without a row, or with a row of another location, are passed over. Each flag has a
        // fixed bit, so skipping one shifts nothing.
        if (!BitSet(presence, key) || !PrefFindFlagByKey(key, &pref, &info) || info.location != location) continue;
        PrefStoreFlag(pref, BitSet(values, key), false);
    }
    return true;
}

// Entries apply one by one; a bad index or a cut entry ends them and fails the section.
bool ReadKeys(PrefReader* reader, unsigned location, bool wide) {
    uint32_t keys[KEYS];
    // Starts from the bindings in force, so keys the section doesn't list keep theirs.
    MemCopy(keys, PrefGetKeyBlock(), sizeof keys);
    unsigned count;
    bool complete = wide ? reader->Get16(&count) : reader->Get8(&count);
    for (unsigned i = 0; complete && i < count; ++i) {
        unsigned index, code;
        complete = wide ? reader->Get16(&index) && reader->Get16(&code) : reader->Get8(&index) && reader->Get8(&code);
        complete = complete && index < KEYS;
        if (complete) keys[index] = code;
    }
    // For a character blob the entries are still read, to get past the section, but not stored.
    if (location == PREF_LOCATION_ACCT) PrefStoreKeyBlock(KEYS, keys, false);
    return complete;
}

bool ReadStrings(PrefReader* reader, unsigned location) {
    PrefStringInfo info;
    for (unsigned pref = 0; PrefNextStringAt(location, &pref, &info); ++pref) {
        unsigned count;
        if (!reader->Get8(&count)) return false;
        // A count of 0 leaves the stored text as it was; an empty text arrives as a count of 1,
        // its terminator.
        if (!count) continue;
        if (reader->Left() < 2 * count) return false;
        // The count is taken as the text's length: a missing or early terminator is not trusted.
        char16_t text[PREF_STRING_CHARS];
        for (unsigned i = 0; i < count; ++i)
            text[i] = (char16_t)(reader->pos[2 * i] | reader->pos[2 * i + 1] << 8);
        text[count] = 0; // a count byte stays below PREF_STRING_CHARS
        reader->pos += 2 * count;
        PrefStoreString(pref, text, false);
    }
    return true;
}

bool ReadValues(PrefReader* reader, unsigned location) {
    unsigned n;
    const uint8_t* presence;
    if (!reader->Bitmap(&n, &presence)) return false;
    if (!n) return true;
    CBitReaderLsb bits;
    bits.Init(reader->pos, reader->Left());
    bool complete = true;
    for (unsigned key = 0; key < 8 * n; ++key) {
        if (!BitSet(presence, key)) continue;
        // The bits are taken before the key is looked up, since a value without a row still
        // occupies its place in the stream. The 2-bit code gives the width: code 2 is followed by
        // 16 bits.
        unsigned code = bits.Read(2);
        uint32_t value = bits.Read(4u << code);
        if (bits.m_error) {
            complete = false;
            break;
        }
        unsigned pref;
        PrefValueInfo info;
        if (PrefFindValueByKey(key, &pref, &info) && info.location == location)
            PrefStoreStoredValue(pref, value, false);
    }
    // Brings the shared position past the bytes the bit reader used, where the next section header
    // is expected.
    reader->pos += bits.BytesRead();
    return complete;
}

bool ReadWindows(PrefReader* reader, unsigned location) {
    unsigned n;
    const uint8_t* presence;
    if (!reader->Bitmap(&n, &presence)) return false;
    for (unsigned key = 0; key < 8 * n; ++key) {
        if (!BitSet(presence, key)) continue;
        PrefWindow window;
        if (!PrefReadWindowRecord(reader->pos, reader->Left(), &window)) return false;
        // Stepped over before the lookup, so a window without a row does not derail the ones after
        // it.
        reader->pos += PrefWindowRecordBytes(reader->pos[0]);
        unsigned pref;
        PrefWindowInfo info;
        if (PrefFindWindowByKey(key, &pref, &info) && info.location == location) PrefStoreWindow(pref, &window, false);
    }
    return true;
}

// The rule a damaged section broke, or null: what was stored before it stays.
const char* ReadSections(PrefReader* reader, unsigned location) {
    while (reader->Left()) {
        unsigned tag, length;
        if (!reader->Get8(&tag) || !reader->Get16(&length)) return "a section header is cut short";
        // For the known tags the length is not consulted: the section ends where its own function
        // stops reading. Sections may come in any order.
        switch (tag) {
        case 'f':
            if (!ReadFlags(reader, location)) return "the flag section is cut short";
            break;
        case 'K':
        case 'k':
            if (!ReadKeys(reader, location, tag == 'K')) return "the key section is cut short or names no key";
            break;
        case 's':
            if (!ReadStrings(reader, location)) return "the string section is cut short";
            break;
        case 'v':
            if (!ReadValues(reader, location)) return "the value section is cut short";
            break;
        case 'w':
            if (!ReadWindows(reader, location)) return "the window section is cut short";
            break;
        default:
            // A newer client's section: skipped by its length.
            if (length > reader->Left()) return "an unknown section runs past the end";
            reader->pos += length;
            break;
        }
    }
    return nullptr;
}

} // namespace

void IPref::PrefDecodeBlob(unsigned location, unsigned bytes, const void* data) {
    unsigned version;
    switch (location) {
    case PREF_LOCATION_ACCT: version = PREF_ACCT_VERSION; break;
    case PREF_LOCATION_CHAR: version = PREF_CHAR_VERSION; break;
    default: ASSERT_SWITCH(location);
    }
    if (!data || bytes < 2) return;
    const uint8_t* blob = (const uint8_t*)data;
    unsigned blobVersion = blob[0] | (unsigned)blob[1] << 8;
    // A newer client wrote it: its layout is unknown, and it stays as it is on the server.
    if (blobVersion > version) return;
    // Declared outside the branch because blob points into it until the sections are read.
    TArray<uint8_t> upgraded;
    if (blobVersion < version) {
        if (!PrefUpgradeBlob(location, blobVersion, bytes, data, &upgraded)) {
            LogMsgA(LOG_TYPE_ERROR, "Pref: preference blob %u of version %u cannot be upgraded", location, blobVersion);
            return;
        }
        const uint8_t* filteredVersionPtr = upgraded.Count() >= 2 ? upgraded.Ptr() : nullptr;
        ASSERT(filteredVersionPtr);
        unsigned filteredVersion = filteredVersionPtr[0] | (unsigned)filteredVersionPtr[1] << 8;
        ASSERT(filteredVersion == version);
        blob = upgraded.Ptr();
        bytes = upgraded.Count();
    }
    // Begins after the two version bytes. The offset in the log counts from the start of blob,
    // which is the upgraded copy if there was an upgrade.
    PrefReader reader = {blob + 2, blob + bytes};
    if (const char* fault = ReadSections(&reader, location)) {
        LogMsgA(LOG_TYPE_ERROR, "Pref: preference blob %u is damaged at byte %u: %s", location,
                (unsigned)(reader.pos - blob), fault);
        return;
    }
    if (location != PREF_LOCATION_ACCT) return;
    // Windows whose meaning changed in later versions start over.
    static const struct {
        unsigned version;
        unsigned window;
    } s_resets[] = {{4, 19}, {4, 59}, {5, 7}, {6, 76}, {7, 58}};
    // Runs after the sections are stored, or a record from the blob would overwrite the default.
    // The version is the one the blob arrived with, before any upgrade, and must match exactly:
    // version 4 resets windows 19 and 59, version 5 just window 7.
    for (const auto& reset : s_resets) {
        if (reset.version == blobVersion) PrefWindowToDefault(reset.window, false);
    }
}
