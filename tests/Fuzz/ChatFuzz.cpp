// Chat lines and names: whatever the text, the filter and the validators read and write only inside their
// buffers, and change a character only into '-' (filter) or '#' (validators).
// Input: u8 filter level, u8 territory (bit 3: unrestricted), u8 name mode and kind, then UTF-16LE text.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Net/Const/ConstFilterChat.h"
#include "Net/GameLib/GmChatText.h"
#include "Net/GameLib/GmName.h"

static void Check(const std::vector<char16_t>& before, const std::vector<char16_t>& after, char16_t mark,
                  size_t count) {
    for (size_t i = 0; i < count && after[i]; ++i)
        if (after[i] != before[i] && after[i] != mark) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > 4096) return 0;
    unsigned level = data[0] % 6;
    unsigned territory = data[1] & 7;
    bool unrestricted = data[1] & 8;
    unsigned mode = (data[2] & 7) % NAME_MODES;
    unsigned kind = (data[2] >> 3) % 3;
    std::vector<char16_t> text;
    for (size_t i = 3; i + 1 < size; i += 2)
        text.push_back((char16_t)(data[i] | data[i + 1] << 8));
    size_t count = text.size();

    // The filter takes a terminated line.
    std::vector<char16_t> line(text);
    line.push_back(0);
    std::vector<char16_t> filtered(line);
    FilterChatText(filtered.data(), level);
    Check(line, filtered, u'-', count);

    // The validators get the text as it is, in an output of its size: unless a zero unit ends it early, they
    // find no terminator and must make one.
    if (count < 2) return 0;
    bool cut = std::find(text.begin(), text.end(), 0) == text.end();
    std::vector<char16_t> out(count);
    unsigned flags;
    GmChatTextValidate(out.data(), text.data(), (unsigned)count, territory, unrestricted, &flags);
    if (cut && (!(flags & 1) || out[count - 1])) abort();
    Check(text, out, u'#', count - 1);
    using Validate = void (*)(char16_t*, const char16_t*, unsigned, unsigned, unsigned*, unsigned*);
    const Validate kKinds[] = {GmNameValidate, GmNameValidateKind1, GmNameValidateKind2};
    unsigned vacant;
    kKinds[kind](out.data(), text.data(), (unsigned)count, mode, &flags, &vacant);
    if (cut && (!(flags & 1) || out[count - 1])) abort();
    Check(text, out, u'#', count - 1);
    if (GmEmailValidate(out.data(), text.data(), (unsigned)count, data[2] >> 5) == GM_ERROR_TOO_LONG && out[count - 1])
        abort();
    return 0;
}
