#pragma once
#include "Net/GameLib/GmName.h"

namespace IGmName {

// The five validators, each with its script's rules. minChars and maxValidChars count double-width characters
// twice unless NAME_OPTION_WIDE_AS_ONE is set; maxDstChars and maxValidChars must exceed 1.
using ValidateProc = void (*)(char16_t* dst, const char16_t* src, unsigned maxDstChars, unsigned minChars,
                              unsigned maxValidChars, unsigned nameRules, unsigned options, unsigned* failedRuleFlags,
                              unsigned* vacantEnglishCount);

extern const ValidateProc GmNameValidateEnglish;
extern const ValidateProc GmNameValidateChs;
extern const ValidateProc GmNameValidateCht;
extern const ValidateProc GmNameValidateJpn;
extern const ValidateProc GmNameValidateHangul;

} // namespace IGmName
