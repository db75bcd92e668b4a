#include "Base/Services/DnsName.h"

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Types.h"

// The deployment's two server farms.
static const char* const s_dnsBaseNames[] = {"vandrel.example", "quillmere.example"};

void DnsNameBuild(unsigned dnsBase, const char16_t* name, unsigned number, unsigned index, unsigned chars,
                  char16_t* buffer, unsigned flags) {
    ASSERT(dnsBase < arrsize(s_dnsBaseNames));
    // The suffix is formatted into 4 characters, so at most "." and two digits survive.
    char16_t suffix[4] = {};
    if (index != 1 || (flags & DNS_NAME_FLAG_FORCE_INDEX)) StrPrintf(suffix, arrsize(suffix), u".%u", index);
    StrPrintf(buffer, chars, u"%s%u%s.%S%s", name, number, suffix, s_dnsBaseNames[dnsBase],
              (flags & DNS_NAME_FLAG_ROOTED) ? u"." : u"");
}
