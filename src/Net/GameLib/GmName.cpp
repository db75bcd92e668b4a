/*
 * Answers questions about territories and name modes from constant tables, and hands name
 * validation to the right script's validator. A territory's row lists the modes it offers; a
 * mode's row holds its validator, rules and length limits. The public functions for each name kind
 * pass the kind's number to the shared Validate or LengthLimits. GmNameNormalize uses no table and
 * tidies a name in place.
 */
#include "Net/GameLib/GmName.h"

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Types.h"
#include "Base/Services/CharClass.h"
#include "Net/GameLib/GmNameLocal.h"

using namespace IGmName;

namespace {

constexpr unsigned TERRITORIES = 7;
constexpr int TERRITORY_ANY = -2;

struct Territory {
    unsigned languageGroup;
    const unsigned* languages;
    unsigned languageCount;
    const unsigned* nameModes; // kinds 0 and 1
    unsigned nameModeCount;
    // GmNameModesKind2 reports a count of 1, so only the first entry of this list counts: Hangul
    // for territory 1.
    const unsigned* nameModeKind2;
};

const unsigned s_languagesOne[] = {0};
const unsigned s_languagesMany[] = {0, 2, 3, 4, 5, 9, 10};
const unsigned s_modesEnglish[] = {NAME_MODE_ENGLISH};
const unsigned s_modesHangul[] = {NAME_MODE_HANGUL, NAME_MODE_ENGLISH};
const unsigned s_modesCht[] = {NAME_MODE_CHT, NAME_MODE_ENGLISH};
const unsigned s_modesJpn[] = {NAME_MODE_JPN, NAME_MODE_ENGLISH};
const unsigned s_modesChs[] = {NAME_MODE_CHS, NAME_MODE_ENGLISH};

const Territory s_territories[TERRITORIES] = {
    {0, s_languagesOne, 1, s_modesEnglish, 1, s_modesEnglish},
    {0, s_languagesOne, 1, s_modesHangul, 2, s_modesHangul},
    {0, s_languagesMany, arrsize(s_languagesMany), s_modesEnglish, 1, s_modesEnglish},
    {0, s_languagesOne, 1, s_modesCht, 2, s_modesCht},
    {0, s_languagesOne, 1, s_modesJpn, 2, s_modesJpn},
    {6, s_languagesOne, 1, s_modesChs, 2, s_modesChs},
    {7, s_languagesOne, 1, s_modesChs, 2, s_modesChs},
};

struct NameMode {
    ValidateProc validate;
    unsigned ruleFlags;
    unsigned minChars[3]; // per name kind
    unsigned maxChars[3];
};

// Indexed by the NAME_MODE values, so the rows must keep their order. The validators are pointers
// defined in another source file; being constinit there, they are set before this table copies
// them. 0x77 is every rule but the two-word one.
const NameMode s_nameModes[NAME_MODES] = {
    {GmNameValidateChs, 0x77, {4, 4, 2}, {16, 16, 4}},     {GmNameValidateCht, 0x77, {3, 3, 2}, {16, 16, 4}},
    {GmNameValidateEnglish, 0x3B, {3, 3, 2}, {19, 31, 4}}, {GmNameValidateJpn, 0x77, {4, 4, 2}, {16, 16, 4}},
    {GmNameValidateHangul, 0x17, {3, 3, 2}, {19, 31, 4}},
};

// Kind 2 drops the native-character and two-word rules, and refuses digits and spaces in every
// mode.
constexpr unsigned KIND2_RULE_FLAGS = 0x73;
// Wide characters count once here, so four ideographs just reach the kind 2 limit of 4; counted by
// width they would make 8.
constexpr unsigned KIND2_OPTIONS = NAME_OPTION_ANY_CAPITALS | NAME_OPTION_WIDE_AS_ONE;

const Territory& TerritoryRow(unsigned territory) {
    return s_territories[territory < TERRITORIES ? territory : 0];
}

// kind indexes the limit arrays unchecked and must be 0 to 2.
void LengthLimits(unsigned kind, unsigned nameMode, unsigned* cchMin, unsigned* cchMax) {
    ASSERT(cchMin);
    ASSERT(cchMax);
    *cchMin = nameMode < NAME_MODES ? s_nameModes[nameMode].minChars[kind] : 0;
    *cchMax = nameMode < NAME_MODES ? s_nameModes[nameMode].maxChars[kind] : 0;
}

void Validate(unsigned kind, char16_t* dst, const char16_t* src, unsigned cchMaxDst, unsigned nameMode,
              unsigned* failedRuleFlags, unsigned* vacantEnglishCount) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(cchMaxDst);
    // The limit queries answer an unknown mode with 0, but here there is no validator to fall back
    // on, so the caller must pass a mode below 5.
    ASSERT(nameMode < NAME_MODES);
    ASSERT(failedRuleFlags);
    ASSERT(vacantEnglishCount);
    const NameMode& mode = s_nameModes[nameMode];
    unsigned rules = kind == 2 ? KIND2_RULE_FLAGS : mode.ruleFlags;
    unsigned options = kind == 2 ? KIND2_OPTIONS : 0;
    mode.validate(dst, src, cchMaxDst, mode.minChars[kind], mode.maxChars[kind], rules, options, failedRuleFlags,
                  vacantEnglishCount);
}

bool IsWhite(char16_t ch) {
    return ch == u' ' || (ch >= 9 && ch <= 13);
}

} // namespace

// Territories match when their language groups are equal: 0 to 4 share group 0, while 5 and 6 each
// match only themselves. With -2 as other the result is 1 for group 0 alone, so 5 against -2 gives
// 0.
unsigned GmTerritoriesMatch(int territory, int other) {
    if (territory < 0 || territory >= (int)TERRITORIES) return 0;
    unsigned group = s_territories[territory].languageGroup;
    if (other == TERRITORY_ANY) return group == 0;
    if (other < 0 || other >= (int)TERRITORIES) return 0;
    return group == s_territories[other].languageGroup;
}

// Every row offers language 0, so the fallback is itself an offered language. Territory 2 answers
// 4 for 4, but 0 for 1.
unsigned GmTerritoryLanguage(unsigned territory, unsigned language) {
    if (territory >= TERRITORIES) return 0;
    const Territory& row = s_territories[territory];
    for (unsigned i = 0; i < row.languageCount; ++i)
        if (row.languages[i] == language) return language;
    return 0;
}

// The result points into a constant table: it stays valid for the whole run and must not be freed.
const unsigned* GmTerritoryLanguages(unsigned territory, unsigned* count) {
    ASSERT(count);
    const Territory& row = TerritoryRow(territory);
    *count = row.languageCount;
    return row.languages;
}

const unsigned* GmNameModes(unsigned territory, unsigned* nameModeCount) {
    ASSERT(nameModeCount);
    const Territory& row = TerritoryRow(territory);
    *nameModeCount = row.nameModeCount;
    return row.nameModes;
}

const unsigned* GmNameModesKind2(unsigned territory, unsigned* nameModeCount) {
    ASSERT(nameModeCount);
    *nameModeCount = 1;
    return TerritoryRow(territory).nameModeKind2;
}

unsigned GmNameRuleFlags(unsigned nameMode) {
    return nameMode < NAME_MODES ? s_nameModes[nameMode].ruleFlags : 0;
}

unsigned GmNameRuleFlagsKind2() {
    return KIND2_RULE_FLAGS;
}

void GmNameLengthLimits(unsigned nameMode, unsigned* cchMin, unsigned* cchMax) {
    LengthLimits(0, nameMode, cchMin, cchMax);
}

void GmNameLengthLimitsKind1(unsigned nameMode, unsigned* cchMin, unsigned* cchMax) {
    LengthLimits(1, nameMode, cchMin, cchMax);
}

void GmNameLengthLimitsKind2(unsigned nameMode, unsigned* cchMin, unsigned* cchMax) {
    LengthLimits(2, nameMode, cchMin, cchMax);
}

void GmNameValidate(char16_t* dst, const char16_t* src, unsigned cchMaxDst, unsigned nameMode,
                    unsigned* failedRuleFlags, unsigned* vacantEnglishCount) {
    Validate(0, dst, src, cchMaxDst, nameMode, failedRuleFlags, vacantEnglishCount);
}

void GmNameValidateKind1(char16_t* dst, const char16_t* src, unsigned cchMaxDst, unsigned nameMode,
                         unsigned* failedRuleFlags, unsigned* vacantEnglishCount) {
    Validate(1, dst, src, cchMaxDst, nameMode, failedRuleFlags, vacantEnglishCount);
}

void GmNameValidateKind2(char16_t* dst, const char16_t* src, unsigned cchMaxDst, unsigned nameMode,
                         unsigned* failedRuleFlags, unsigned* vacantEnglishCount) {
    Validate(2, dst, src, cchMaxDst, nameMode, failedRuleFlags, vacantEnglishCount);
}

// Working in place is possible because write never passes read: a space is written only after at
// least one white-space character was skipped. "  jOHN   smith " becomes "John Smith" with 9
// letters counted.
unsigned GmNameNormalize(char16_t* name) {
    ASSERT(name);
    unsigned write = 0;
    unsigned letters = 0;
    bool wordStart = true;
    for (const char16_t* read = name; *read; ++read) {
        // White space only sets a mark; the space itself is written with the next word, so a
        // trailing run leaves nothing behind.
        if (IsWhite(*read)) {
            wordStart = true;
            continue;
        }
        // A run of white space becomes one space, and none is kept before the first word.
        if (wordStart && write) name[write++] = u' ';
        name[write++] = wordStart ? CharToUpperAscii(*read) : CharToLowerAscii(*read);
        wordStart = false;
        ++letters;
    }
    name[write] = 0;
    // The name has been rewritten even when 27 is returned.
    return letters < 2 ? GM_ERROR_INCOMPLETE : 0;
}
