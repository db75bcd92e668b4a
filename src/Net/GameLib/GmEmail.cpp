/*
 * Checks an e-mail account name in one pass, lower-casing it and writing '#' for refused
 * characters. GmEmailValidate walks a short pattern of separators, '@' and then usually '.', and
 * the name is complete once they have been met in that order. The single-character checks share
 * its character set through EmailCharAllowed.
 */
#include "Base/Rtl/Error.h"
#include "Base/Services/CharClass.h"
#include "Net/GameLib/GmName.h"

namespace {

// Capitals are not in the set: GmEmailValidate lowers a character before asking, while the
// single-character checks pass theirs unchanged.
constexpr bool EmailCharAllowed(char16_t ch, unsigned options) {
    if ((ch >= u'a' && ch <= u'z') || (ch >= u'0' && ch <= u'9')) return true;
    if (ch == u'+' || ch == u'-' || ch == u'.' || ch == u'@' || ch == u'_') return true;
    return (options & GM_EMAIL_OPTION_DOMAIN_USER) && (ch == u';' || ch == u'\\');
}
// The pattern's wildcard must never be taken for a character of the name.
static_assert(!EmailCharAllowed(u'*', 0));

bool IsSeparator(char16_t ch) {
    return ch == u'@' || ch == u'.';
}

} // namespace

bool ValidateEmailChar(char16_t ch, unsigned options) {
    return EmailCharAllowed(ch, options);
}

bool GmEmailValidateChar(char16_t ch, unsigned options) {
    return EmailCharAllowed(ch, options);
}

// The lower-cased text is what is checked and what dst receives.
unsigned GmEmailValidate(char16_t* dst, const char16_t* src, unsigned cchMaxDst, unsigned options) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(cchMaxDst);
    const char16_t* expect = (options & GM_EMAIL_OPTION_NO_DOT) ? u"@" : u"@.";
    unsigned result = 0;
    bool emptyPart = false;
    bool afterAt = false;
    char16_t prev = 0;
    for (unsigned i = 0; i < cchMaxDst; ++i) {
        char16_t ch = CharToLowerAscii(src[i]);
        // A missing separator or an empty first part outranks a refused character, so "@b.c1" and
        // an empty text both give 27.
        if (!ch) {
            dst[i] = 0;
            return (*expect || emptyPart) ? GM_ERROR_INCOMPLETE : result;
        }
        char16_t as = (ch == u'\\' && (options & GM_EMAIL_OPTION_DOMAIN_USER)) ? u'@' : ch;
        bool last = i + 1 < cchMaxDst && !src[i + 1];
        // Once '@' is matched *expect has moved on, so a second '@' is refused. Two separators in
        // a row are refused as well: "a@.b1" becomes "a@#b1".
        bool refused = !EmailCharAllowed(ch, options) ||
                       (last && !((ch >= u'0' && ch <= u'9') || CharIsNameLetter(ch))) || (as == u'+' && afterAt) ||
                       (as == u'@' && *expect != u'@') || (IsSeparator(as) && IsSeparator(prev));
        if (as == *expect) {
            if (!i) emptyPart = true;
            ++expect;
        }
        if (as == u'@') afterAt = true;
        dst[i] = refused ? u'#' : ch;
        if (refused) result = GM_ERROR_CHAR_REFUSED;
        prev = as;
    }
    dst[cchMaxDst - 1] = 0;
    return GM_ERROR_TOO_LONG;
}
