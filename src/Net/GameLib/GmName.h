// Rules for the names players type (the three kinds of the name creator, e-mail account names, clean-up) and
// the territory tables behind them. Pure functions over constant tables; text is UTF-16.
#pragma once
#include <cstdint>

enum : unsigned {
    NAME_MODE_CHS = 0,
    NAME_MODE_CHT = 1,
    NAME_MODE_ENGLISH = 2,
    NAME_MODE_JPN = 3,
    NAME_MODE_HANGUL = 4,
    NAME_MODES = 5,
};

// Rules, and the failure flags of a validation (0 = valid) on the same bits.
enum : unsigned {
    NAME_RULE_FLAG_MAXIMUM_CHARS = 0x01,    // too long, or no terminator within the output
    NAME_RULE_FLAG_MINIMUM_CHARS = 0x02,    // too short
    NAME_RULE_FLAG_NATIVE_CHARS = 0x04,     // a native-script character is required; as a failure also empty
    NAME_RULE_FLAG_TWO_WORDS = 0x08,        // English: at least two words; as a failure also empty
    NAME_RULE_FLAG_NO_FOREIGN_CHARS = 0x10, // a refused character or sequence, or a trailing space
    NAME_RULE_FLAG_NO_DIGITS = 0x20,
    NAME_RULE_FLAG_NO_SPACES = 0x40,
};
constexpr unsigned NAME_RULE_FLAGS_ENGLISH_FORCE = 0x33;
constexpr unsigned NAME_RULE_FLAGS_CHS_FORCE = 0x73;
constexpr unsigned NAME_RULE_FLAGS_CHT_FORCE = 0x73;
constexpr unsigned NAME_RULE_FLAGS_JPN_FORCE = 0x73;

// Validation options.
enum : unsigned {
    NAME_OPTION_ONE_WORD = 0x1,     // English: a single word is enough
    NAME_OPTION_ANY_CAPITALS = 0x2, // a name may start in lower case and hold capitals anywhere
    NAME_OPTION_WIDE_AS_ONE = 0x4,  // double-width characters count once towards the limits
};

// Results of the game library's validators.
constexpr unsigned GM_ERROR_INCOMPLETE = 27;   // too short, or an e-mail name missing a part
constexpr unsigned GM_ERROR_CHAR_REFUSED = 28; // an e-mail character refused
constexpr unsigned GM_ERROR_TOO_LONG = 30;     // an e-mail name without a terminator within the output
constexpr unsigned GM_ERROR_TEXT_REFUSED = 138;

// Territories are 0..6 (-2 as other: any territory); out-of-range values match nothing.
unsigned GmTerritoriesMatch(int territory, int other);
// The language when the territory offers it, else 0.
unsigned GmTerritoryLanguage(unsigned territory, unsigned language);
// A territory of 7 or more reads as 0.
const unsigned* GmTerritoryLanguages(unsigned territory, unsigned* count);
const unsigned* GmNameModes(unsigned territory, unsigned* nameModeCount);      // kinds 0 and 1
const unsigned* GmNameModesKind2(unsigned territory, unsigned* nameModeCount); // one mode; also called GmShortNameModes

// 0 for a mode above 4; kind 2 always validates with 115.
unsigned GmNameRuleFlags(unsigned nameMode);
// Also called GmShortNameRuleFlags.
unsigned GmNameRuleFlagsKind2();
// 0 and 0 for a mode above 4.
void GmNameLengthLimits(unsigned nameMode, unsigned* cchMin, unsigned* cchMax);
// Also called GmLongNameLengthLimits.
void GmNameLengthLimitsKind1(unsigned nameMode, unsigned* cchMin, unsigned* cchMax);
// Also called GmShortNameLengthLimits.
void GmNameLengthLimitsKind2(unsigned nameMode, unsigned* cchMin, unsigned* cchMax);

// Copies src into dst (cchMaxDst characters) with refused characters written as '#'; *failedRuleFlags gets
// the failure flags, *vacantEnglishCount how many single-width characters would still fit.
void GmNameValidate(char16_t* dst, const char16_t* src, unsigned cchMaxDst, unsigned nameMode,
                    unsigned* failedRuleFlags, unsigned* vacantEnglishCount);
// Also called GmLongNameValidate.
void GmNameValidateKind1(char16_t* dst, const char16_t* src, unsigned cchMaxDst, unsigned nameMode,
                         unsigned* failedRuleFlags, unsigned* vacantEnglishCount);
// Also called GmShortNameValidate.
void GmNameValidateKind2(char16_t* dst, const char16_t* src, unsigned cchMaxDst, unsigned nameMode,
                         unsigned* failedRuleFlags, unsigned* vacantEnglishCount);

// In place: white space trimmed and runs made one space, each word capitalised. 0, or 27 when fewer than two
// characters other than spaces remain.
unsigned GmNameNormalize(char16_t* name);

// E-mail options.
enum : unsigned {
    GM_EMAIL_OPTION_NO_DOT = 0x2,      // "*@*" in place of "*@*.*"
    GM_EMAIL_OPTION_DOMAIN_USER = 0x4, // ';' and '\' allowed, '\' counting as '@'
};
// 0 valid, 27 incomplete, 28 a character refused, 30 too long; dst gets the lower-cased text with refused
// characters written as '#'.
unsigned GmEmailValidate(char16_t* dst, const char16_t* src, unsigned cchMaxDst, unsigned options);
bool ValidateEmailChar(char16_t ch, unsigned options);
bool GmEmailValidateChar(char16_t ch, unsigned options); // for the e-mail edit box
