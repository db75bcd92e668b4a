// Fix-up tags come inside server texts: whatever the text, the span splitter and the fix-up pass read and write
// only inside it, leave no run marker in the display text and keep no spans.
// Input: a language byte, a gender byte, then the text: byte 0xFF and the next two bytes make one character
// (little-endian), every other byte is a character; those below 10 become the run markers 1 or 3.
#include <cstdlib>

#include "Base/Rtl/Prop.h"
#include "Engine/Text/TextLocal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static PropContext* context = [] {
        PropContext* created = PropContextCreate(0);
        PropContextSet(created);
        return created;
    }();
    (void)context;
    if (size < 2 || size > (1u << 16)) return 0;
    TArray<char16_t> text;
    for (size_t at = 2; at < size; ++at) {
        char16_t ch = data[at];
        if (ch == 0xFF && at + 2 < size) {
            ch = (char16_t)(data[at + 1] | data[at + 2] << 8);
            at += 2;
        }
        if (ch < 10) ch = ch & 1 ? 1 : 3;
        text.Add(ch);
    }
    text.Add(0);
    TArray<char16_t> dest;
    IText::TextFixupApply(&dest, text.Ptr(), data[0] % 19, data[1] & 1);
    if (!dest.Count() || dest.Top() != 0) abort();
    for (unsigned i = 0; i + 1 < dest.Count(); ++i)
        if (dest[i] < 10) abort();
    if (IText::GetContext()->spanArray.Count()) abort();
    return 0;
}
