// Building DXT blocks byte by byte for the codec and converter tests.
#pragma once
#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "Engine/Gr/Img/ImgDxt.h"

namespace dxt_test {

using Bytes = std::vector<uint8_t>;
using Texels = std::array<uint32_t, 16>;

// The value goes out lowest byte first, whatever the host's byte order: Put(&bytes, 0x1234, 2)
// appends 0x34, then 0x12. A count above 8 would shift by the full width of the value.
inline void Put(Bytes* bytes, uint64_t value, unsigned count) {
    for (unsigned i = 0; i < count; ++i)
        bytes->push_back((uint8_t)(value >> (8 * i)));
}

// Sixteen indices of `bits` bits, texel 0 lowest; fewer values repeat the last one.
inline uint64_t Indices(unsigned bits, std::initializer_list<unsigned> values) {
    uint64_t packed = 0;
    // `last` carries the fill value: Indices(2, {1, 2}) gives texel 0 index 1 and all others 2,
    // which is 0xAAAAAAA9. An empty list gives 0. Values are not masked, so one wider than `bits`
    // spills into the next texel.
    unsigned last = 0, p = 0;
    for (unsigned value : values)
        packed |= (uint64_t)(last = value) << (bits * p++);
    for (; p < 16; ++p)
        packed |= (uint64_t)last << (bits * p);
    return packed;
}

inline Bytes ColorBlock(uint32_t c0, uint32_t c1, uint32_t indices) {
    Bytes bytes;
    Put(&bytes, c0 | c1 << 16, 4);
    Put(&bytes, indices, 4);
    return bytes;
}
inline Bytes ExplicitBlock(uint64_t nibbles) {
    Bytes bytes;
    Put(&bytes, nibbles, 8);
    return bytes;
}
inline Bytes InterpolatedBlock(uint32_t a0, uint32_t a1, uint64_t indices) {
    Bytes bytes;
    // `indices` is 64 bits wide, so its low 48 bits survive the shift past the two end values.
    Put(&bytes, a0 | a1 << 8 | indices << 16, 8);
    return bytes;
}
inline Bytes Concat(const Bytes& a, const Bytes& b) {
    Bytes bytes = a;
    bytes.insert(bytes.end(), b.begin(), b.end());
    return bytes;
}

inline Texels Decode(const Bytes& block, unsigned alphaEnc, unsigned colourMode) {
    Texels texels;
    ImgDxtDecodeBlock(texels.data(), block.data(), alphaEnc, colourMode);
    return texels;
}

// The block that the encoder makes of the texels.
inline Bytes Encode(Texels texels, unsigned alphaEnc, unsigned colourMode) {
    // Four words hold 16 bytes, the largest DXT block; `count` returns how many were filled.
    uint32_t words[4];
    unsigned count = 0;
    ImgDxtEncodeBlock(words, &count, texels.data(), alphaEnc, colourMode);
    Bytes bytes;
    for (unsigned i = 0; i < count; ++i)
        Put(&bytes, words[i], 4);
    return bytes;
}

inline Texels Filled(uint32_t texel) {
    Texels texels;
    texels.fill(texel);
    return texels;
}

} // namespace dxt_test
