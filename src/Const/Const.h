// Constant game data: the language file lists, embedded texts, the start-up block, fonts and text styles, key
// names and default bindings, date and time texts, and the protected-string bitmap.
#pragma once
#include <cstdint>

#include "Engine/Text/Text.h"

constexpr unsigned TEXTEMBS = 73;
constexpr unsigned CONST_ENCRYPTED_STRINGS = 100298;

enum : unsigned {
    TEXTEMB_INSTALL_FIRST = 27, // the fifteen installer texts, 27 to 41
    TEXTEMB_INSTALL_COUNT = 15,
    TEXTEMB_ERROR_FIRST = 42, // the ten texts of the crash and assertion dialogs, 42 to 51
    TEXTEMB_ERROR_COUNT = 10,
};

// The 8-bit text of an embedded text in the variant of the system's code page and user language; fatal
// ("textEmb < TEXTEMBS") past the table.
const char* ConstTxtEmbGet(unsigned textEmb);
// One bit per string id, CONST_ENCRYPTED_STRINGS ids.
extern const uint8_t ConstTextEncryptedMask[(CONST_ENCRYPTED_STRINGS + 7) / 8];

constexpr unsigned CONST_TEXT_INDEXES = 18;        // one file list per text index
constexpr unsigned CONST_TEXT_LANGUAGE_FILES = 99; // string files of a language
constexpr unsigned CONST_TEXT_STRINGS_PER_FILE = 1024;
// The archive file ids of the text index's string files (0: none).
const uint32_t* ConstTextGetFileIds(unsigned index);

constexpr unsigned CONST_STARTUP_WORDS = 286;
// The block the event context's create handler copies.
const uint32_t* ConstGetStartupData();

constexpr unsigned CONST_FONTS = 200;
constexpr unsigned CONST_FONT_FILES = 13;
struct ConstFontData {
    uint32_t words[4];
    uint32_t glyphHeight;
    uint32_t size;
    uint32_t word;
    uint32_t fileIds[CONST_FONT_FILES]; // 0 where the variant has none
};
const ConstFontData* ConstFontGetData(unsigned index);

// The characters to prepare glyphs for, as inclusive ranges of UTF-16 code units.
constexpr unsigned CONST_FONT_CHAR_RANGES = 12;
struct ConstCharRange {
    char16_t first;
    char16_t last;
};
const ConstCharRange* ConstFontGetCharRanges();

constexpr unsigned CONST_TEXT_STYLES = 15;
struct ConstTextStyle {
    unsigned style;
    unsigned font;
    unsigned flags;
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    const char16_t* name; // the mark-up tag, or null
};
const ConstTextStyle* ConstTxtStyleGetData(unsigned index);

constexpr unsigned CONST_KEY_FIRST = 128; // key codes with a name and a label record
constexpr unsigned CONST_KEY_TERM = 298;
constexpr unsigned CONST_KEY_UNBOUND = 116;
constexpr unsigned CONST_KEY_BINDINGS = 117; // one per bindable action

// The default key code of each bindable action, in action order.
const unsigned* ConstKeyGetDefaultBindings();
// Coded texts (scratch strings of the text system) of a key code: its label (codes 128 to 297) and its name.
const CodedString* ConstKeyGetLabel(unsigned key);
const CodedString* ConstKeyGetName(unsigned key);

// Dates and times as coded texts; times are file times.
struct ConstSimpleElapsedDesc {
    unsigned timeUnit; // 0 seconds up to 6 years
    unsigned count;
};
constexpr unsigned CONST_TIME_UTC = 8; // ConstTimeGetClockText: the time is shown in UTC, not local time
const CodedString* ConstTimeGetDateText(uint64_t time);
const CodedString* ConstTimeGetShortDateText(uint64_t time, bool flag);
const CodedString* ConstTimeGetDurationText(unsigned seconds);
const CodedString* ConstTimeGetElapsedText(const ConstSimpleElapsedDesc& simpleElapsedDesc);
const CodedString* ConstTimeGetElapsedTextOf(unsigned seconds);
const CodedString* ConstTimeGetHoursMinutesText(unsigned seconds);
const CodedString* ConstTimeGetMonthName(unsigned month, bool shortName);
// Flags: OS_TIME_CLOCK_24_HOUR, OS_TIME_CLOCK_MARKER, OS_TIME_CLOCK_TWO_DIGITS and CONST_TIME_UTC.
const CodedString* ConstTimeGetClockText(uint64_t time, unsigned flags);

enum : unsigned {
    CONST_MANIFEST_STARTUP = 0, // what the start-up update fetches
    CONST_MANIFEST_CONTENT = 1,
    CONST_MANIFEST_BACKGROUND = 2,
};
// The base file ids of a manifest; fatal ("No valid case for switch variable 'manifest'") for another type.
const uint32_t* ConstManifestGetName(unsigned manifest, unsigned* count);
// The manifests' file id.
uint32_t ConstGetManifestFileId();
// The program file id of this build, which the file servers' is compared with.
uint32_t ConstGetProgramFileId();
