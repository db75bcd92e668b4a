/*
 * Checks a typed name against one script's rules and copies it with '#' for what is refused.
 * ValidateName is instantiated once per Script table; it classes each character, narrows the class
 * to what the script takes, and lets Accept judge it against the class before it. The classes
 * seen, the width and the last character then decide the failure flags. A name that is too long
 * gets a second pass that marks the part beyond the limit.
 */
#include "Base/Rtl/Error.h"
#include "Base/Services/CharClass.h"
#include "Net/GameLib/GmNameLocal.h"

using namespace IGmName;

namespace {

// Character classes; seen classes are or-ed together, a refused transition adds CLASS_REFUSED.
enum : unsigned {
    // Each class is a single bit, so a set of classes is a mask and one "and" tests whether the
    // previous class is in it.
    CLASS_OTHER = 1,
    CLASS_SPACE = 2,
    CLASS_LOWER = 4,
    CLASS_UPPER = 8,
    CLASS_DIGIT = 16,
    CLASS_HANGUL = 32,
    CLASS_CJK = 64,
    CLASS_KANA = 128,
    CLASS_MIDDLE_DOT = 256,
    CLASS_PROLONGED = 512,
    CLASS_REFUSED = 1024,
};
constexpr unsigned CLASSES_WIDE = CLASS_HANGUL | CLASS_CJK | CLASS_KANA | CLASS_MIDDLE_DOT | CLASS_PROLONGED;

enum ScriptKind : unsigned { SCRIPT_ENGLISH, SCRIPT_CHINESE, SCRIPT_JAPANESE, SCRIPT_HANGUL };

// What one validator accepts: the classes allowed just before each class.
struct Script {
    ScriptKind kind;
    uint8_t cjkClassBit;   // ideographs whose class has it are native; 0: none are
    unsigned nativeMask;   // native classes this script accepts
    unsigned upperAfter;   // capitals
    unsigned upperAnyCaps; // capitals with NAME_OPTION_ANY_CAPITALS
    unsigned lowerAfter;
    unsigned middleDotAfter;
    unsigned prolongedAfter;
};

// CLASS_OTHER is in these sets so that a letter after a foreign character is not faulted as well.
// It is also the starting state under NAME_OPTION_ANY_CAPITALS.
constexpr unsigned START = CLASS_OTHER | CLASS_SPACE;
constexpr unsigned LATIN = CLASS_OTHER | CLASS_SPACE | CLASS_LOWER | CLASS_UPPER;
constexpr unsigned WORD = CLASS_OTHER | CLASS_LOWER | CLASS_UPPER; // inside a word
constexpr unsigned KANA = CLASS_CJK | CLASS_KANA;

const Script s_english = {SCRIPT_ENGLISH, 0, 0, START, LATIN, WORD, 0, 0};
const Script s_chs = {SCRIPT_CHINESE, 0x40, CLASS_CJK, START, LATIN | CLASS_CJK, WORD | CLASS_CJK, 0, 0};
const Script s_cht = {SCRIPT_CHINESE, 0x10, CLASS_CJK, START, LATIN | CLASS_CJK, WORD | CLASS_CJK, 0, 0};
const Script s_jpn = {SCRIPT_JAPANESE,
                      0x04,
                      KANA | CLASS_MIDDLE_DOT | CLASS_PROLONGED,
                      START,
                      LATIN | KANA,
                      WORD | KANA,
                      CLASS_LOWER | CLASS_UPPER | CLASS_DIGIT | CLASS_HANGUL | KANA,
                      KANA};
const Script s_hangul = {
    SCRIPT_HANGUL, 0, CLASS_HANGUL, START, LATIN | CLASS_HANGUL, WORD | CLASS_DIGIT | CLASS_HANGUL, 0, 0};

unsigned RawClass(char16_t ch) {
    if (ch == u' ') return CLASS_SPACE;
    if (ch >= u'a' && ch <= u'z') return CLASS_LOWER;
    if (ch >= u'A' && ch <= u'Z') return CLASS_UPPER;
    if (ch >= u'0' && ch <= u'9') return CLASS_DIGIT;
    if (ch >= 0xAC00 && ch <= 0xD7A3) return CLASS_HANGUL;
    if (ch >= 0x4E00 && ch <= 0x9FA5) return CLASS_CJK;
    // This mark and the next lie inside the katakana range below, so they must be tested before
    // it.
    if (ch == 0x30FB) return CLASS_MIDDLE_DOT;
    if (ch == 0x30FC) return CLASS_PROLONGED;
    if ((ch >= 0x3041 && ch <= 0x3094) || (ch >= 0x30A1 && ch <= 0x30FC)) return CLASS_KANA;
    return CLASS_OTHER;
}

// The class the script's rules see: a native character the script does not take is foreign.
unsigned ScriptClass(const Script& script, char16_t ch, unsigned raw) {
    if (!(raw & CLASSES_WIDE)) return raw;
    // Width still goes by the raw class: an ideograph in an English name is foreign, yet counts 2.
    if (!(raw & script.nativeMask)) return CLASS_OTHER;
    if (raw == CLASS_CJK && !(CjkCharClass(ch) & script.cjkClassBit)) return CLASS_OTHER;
    return raw;
}

bool SpacesBetweenWords(const Script& script) {
    return script.kind == SCRIPT_ENGLISH || script.kind == SCRIPT_HANGUL;
}

// Checks one character against the one before it: false writes '#'; *refused marks a refused transition.
bool Accept(const Script& script, unsigned cls, unsigned prev, unsigned rules, unsigned options, bool* refused) {
    unsigned after = 0; // a space after a space follows nothing
    switch (cls) {
    case CLASS_UPPER: after = (options & NAME_OPTION_ANY_CAPITALS) ? script.upperAnyCaps : script.upperAfter; break;
    case CLASS_LOWER: after = script.lowerAfter; break;
    case CLASS_SPACE:
        // Returning false without setting *refused is enough here, since the space is recorded in
        // the caller's seen mask and gets its own flag. Digits work the same way.
        if (!SpacesBetweenWords(script)) return false;
        if (prev == CLASS_SPACE) break;
        return !(rules & NAME_RULE_FLAG_NO_SPACES);
    case CLASS_DIGIT:
        // Digits are refused by every rule but the Hangul one, and never as a sequence fault.
        return script.kind == SCRIPT_HANGUL && !(rules & NAME_RULE_FLAG_NO_DIGITS);
    case CLASS_MIDDLE_DOT: after = script.middleDotAfter; break;
    case CLASS_PROLONGED: after = script.prolongedAfter; break;
    case CLASS_OTHER: return false;
    default: return true; // an accepted native character follows anything
    }
    // By default a capital may not follow a letter, so "McDonald" gives "Mc#onald". The next
    // letter passes because it is judged against the capital, not the '#'.
    if (prev & after) return true;
    *refused = true;
    return false;
}

unsigned Width(unsigned raw, unsigned options) {
    return (raw & CLASSES_WIDE) && !(options & NAME_OPTION_WIDE_AS_ONE) ? 2 : 1;
}

// src is read again after dst has been written, so the two must not be the same buffer.
template <const Script& script>
void ValidateName(char16_t* dst, const char16_t* src, unsigned maxDstChars, unsigned minChars, unsigned maxValidChars,
                  unsigned nameRules, unsigned options, unsigned* failedRuleFlags, unsigned* vacantEnglishCount) {
    ASSERT(maxDstChars > 1);
    ASSERT(maxValidChars > 1);
    switch (script.kind) {
    case SCRIPT_ENGLISH: ASSERT((nameRules & NAME_RULE_FLAGS_ENGLISH_FORCE) == NAME_RULE_FLAGS_ENGLISH_FORCE); break;
    case SCRIPT_HANGUL: ASSERT(nameRules & 0x13); break;
    default: ASSERT((nameRules & NAME_RULE_FLAGS_CHS_FORCE) == NAME_RULE_FLAGS_CHS_FORCE); break;
    }

    unsigned seen = 0;
    // Starting as if after a space lets a capital begin the name and refuses a lower-case letter
    // or a leading space. CLASS_OTHER lets lower case begin it too.
    unsigned prev = (options & NAME_OPTION_ANY_CAPITALS) ? CLASS_OTHER : CLASS_SPACE;
    unsigned vacant = maxValidChars;
    unsigned length = 0;
    unsigned read = 0;
    bool terminated = false;
    for (; read < maxDstChars; ++read) {
        char16_t ch = src[read];
        if (!ch) {
            dst[read] = 0;
            terminated = true;
            break;
        }
        unsigned raw = RawClass(ch);
        unsigned cls = ScriptClass(script, ch, raw);
        bool refused = false;
        dst[read] = Accept(script, cls, prev, nameRules, options, &refused) ? ch : u'#';
        seen |= cls | (refused ? (unsigned)CLASS_REFUSED : 0);
        // In an English "J0hn" the digit is refused, but the 'h' then follows CLASS_OTHER and
        // passes. Left as CLASS_DIGIT it would refuse the 'h' and add a foreign-character fault.
        prev = (script.kind == SCRIPT_ENGLISH && cls == CLASS_DIGIT) ? CLASS_OTHER : cls;
        length += Width(raw, options);
        unsigned drop = (raw & CLASSES_WIDE) ? 2 : 1;
        // Stops at 0, since the unsigned count would wrap.
        vacant = vacant > drop ? vacant - drop : 0;
    }
    *vacantEnglishCount = vacant;

    // Length and foreign-character faults are reported whatever nameRules holds; it is consulted
    // only for digits, spaces, the second word and native characters.
    unsigned failed = 0;
    if (length < minChars) failed |= NAME_RULE_FLAG_MINIMUM_CHARS;
    if (!length) failed |= script.kind == SCRIPT_ENGLISH ? NAME_RULE_FLAG_TWO_WORDS : NAME_RULE_FLAG_NATIVE_CHARS;
    if (length > maxValidChars || !terminated) failed |= NAME_RULE_FLAG_MAXIMUM_CHARS;
    if (seen & (CLASS_OTHER | CLASS_REFUSED)) failed |= NAME_RULE_FLAG_NO_FOREIGN_CHARS;
    if ((seen & CLASS_DIGIT) && (script.kind != SCRIPT_HANGUL || (nameRules & NAME_RULE_FLAG_NO_DIGITS)))
        failed |= NAME_RULE_FLAG_NO_DIGITS;

    char16_t last = read ? src[read - 1] : 0;
    bool spacesAllowed = SpacesBetweenWords(script) && !(nameRules & NAME_RULE_FLAG_NO_SPACES);
    if (!spacesAllowed && (seen & CLASS_SPACE)) failed |= NAME_RULE_FLAG_NO_SPACES;
    // The loop accepts a space or middle dot without knowing that it is the last character, so the
    // ending is judged here. An empty name has last 0, which keeps read - 1 from wrapping.
    if ((spacesAllowed || script.kind == SCRIPT_JAPANESE) &&
        (last == u' ' || (script.kind == SCRIPT_JAPANESE && last == 0x30FB))) {
        dst[read - 1] = u'#';
        failed |= NAME_RULE_FLAG_NO_FOREIGN_CHARS;
    }
    // A trailing space counts as seen, so "John " is faulted for that space and not for lacking a
    // second word.
    if (script.kind == SCRIPT_ENGLISH && spacesAllowed && (nameRules & NAME_RULE_FLAG_TWO_WORDS) &&
        !(seen & CLASS_SPACE) && !(options & NAME_OPTION_ONE_WORD))
        failed |= NAME_RULE_FLAG_TWO_WORDS;
    // A middle dot or prolonged sound mark alone does not count as a native character.
    if (script.kind != SCRIPT_ENGLISH && (nameRules & NAME_RULE_FLAG_NATIVE_CHARS) &&
        !(seen & script.nativeMask & (CLASS_HANGUL | CLASS_CJK | CLASS_KANA)))
        failed |= NAME_RULE_FLAG_NATIVE_CHARS;
    *failedRuleFlags = failed;

    // Without this flag the terminator was found, so dst is already complete.
    if (!(failed & NAME_RULE_FLAG_MAXIMUM_CHARS)) return;
    // A terminated text ends where it did; otherwise the terminator replaces the last character
    // copied.
    unsigned end = read < maxDstChars - 1 ? read : maxDstChars - 1;
    dst[end] = 0;
    unsigned counted = 0;
    for (unsigned i = 0; i < end; ++i) {
        // Measured on src because a '#' in dst is only one wide. Nine ideographs against a limit
        // of 16 reach 18 at the ninth, so only that one is marked.
        counted += Width(RawClass(src[i]), options);
        if (counted > maxValidChars) dst[i] = u'#';
    }
}

} // namespace

// constinit makes these constant-initialised, which the mode table in GmName.cpp relies on when it
// copies them during its own initialisation.
constinit const ValidateProc IGmName::GmNameValidateEnglish = ValidateName<s_english>;
constinit const ValidateProc IGmName::GmNameValidateChs = ValidateName<s_chs>;
constinit const ValidateProc IGmName::GmNameValidateCht = ValidateName<s_cht>;
constinit const ValidateProc IGmName::GmNameValidateJpn = ValidateName<s_jpn>;
constinit const ValidateProc IGmName::GmNameValidateHangul = ValidateName<s_hangul>;
