// Socket address text: whatever the text, parsing reads only up to its terminator and either fails with a
// cleared record or gives an address whose own text parses back to it.
// Input: the text (UTF-16, little-endian); a terminator is added.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Base/Os/Linux/Exe/ExeAddr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    std::u16string text;
    for (size_t at = 0; at + 1 < size; at += 2)
        text.push_back((char16_t)(data[at] | data[at + 1] << 8));
    IoAddress addr;
    memset(&addr, 0xA5, sizeof addr);
    static const IoAddress kCleared = {};
    unsigned defaultPort = size ? data[0] * 257u : 0;
    if (!IoAddrFromString(&addr, text.c_str(), defaultPort)) {
        if (memcmp(&addr, &kCleared, sizeof addr)) abort();
        return 0;
    }
    if (addr.family != IO_ADDR_FAMILY_INET || !addr.addr || !IoAddrGetPort(&addr)) abort();
    char16_t shown[32];
    if (!IoAddrToString(&addr, shown, 32, 1)) abort();
    IoAddress again;
    if (!IoAddrFromString(&again, shown, 0) || IoAddrCompare(&addr, &again) || memcmp(&addr, &again, sizeof addr))
        abort();
    return 0;
}
