// Base64: whatever the text, decoding writes only inside its room; bytes encode and decode back to themselves.
// Input: the text to decode, which is also encoded as bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Base/Services/Base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    unsigned bytes = (unsigned)size;
    std::vector<uint8_t> decoded(Base64DecodeSize(bytes));
    unsigned written = Base64Decode((const char*)data, bytes, decoded.data(), (unsigned)decoded.size());
    if (written > decoded.size()) abort();

    std::vector<char> text(Base64EncodeSize(bytes));
    unsigned chars = Base64Encode(data, bytes, text.data(), (unsigned)text.size());
    if (!chars || chars > text.size() || text[chars - 1]) abort();
    std::vector<uint8_t> back(Base64DecodeSize(chars));
    unsigned backBytes = Base64Decode(text.data(), chars - 1, back.data(), (unsigned)back.size());
    if (backBytes != size || (size && memcmp(back.data(), data, size))) abort();
    return 0;
}
