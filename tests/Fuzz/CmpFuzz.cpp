// Compressed streams: whatever the bytes, decompression reads and writes only inside its buffers and either
// fills the output or refuses the stream; and the same bytes, compressed, come back unchanged.
// Input: u8 flags (bit 0: an old source follows), u32 output size, [u16 old size, old bytes], stream.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Base/Compress/Cmp.h"

static uint32_t Read32(const uint8_t* p) {
    return p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5 || size > (1u << 20)) return 0;
    bool hasOld = data[0] & 1;
    unsigned outputBytes = Read32(data + 1) % (1u << 20);
    data += 5;
    size -= 5;
    std::vector<uint8_t> old;
    if (hasOld) {
        if (size < 2) return 0;
        size_t oldBytes = std::min<size_t>(data[0] | data[1] << 8, size - 2);
        old.assign(data + 2, data + 2 + oldBytes);
        data += 2 + oldBytes;
        size -= 2 + oldBytes;
    }
    unsigned streamBytes = (unsigned)size;
    if (outputBytes < streamBytes) outputBytes = streamBytes;

    // Exact-size heap copies, so that AddressSanitizer sees any access past them.
    std::vector<uint8_t> stream(data, data + size);
    std::vector<uint8_t> output(outputBytes);
    CmpDecompress(output.data(), outputBytes, stream.data(), streamBytes, hasOld ? old.data() : nullptr,
                  (unsigned)old.size());

    std::vector<uint8_t> packed(streamBytes);
    unsigned packedBytes = 0;
    CmpCompress(packed.data(), &packedBytes, stream.data(), streamBytes, hasOld ? old.data() : nullptr,
                (unsigned)old.size(), 0);
    if (packedBytes > streamBytes) abort();
    std::vector<uint8_t> unpacked(streamBytes);
    packed.resize(packedBytes);
    if (!CmpDecompress(unpacked.data(), streamBytes, packed.data(), packedBytes, hasOld ? old.data() : nullptr,
                       (unsigned)old.size()))
        abort();
    if (streamBytes && memcmp(unpacked.data(), stream.data(), streamBytes)) abort();
    return 0;
}
