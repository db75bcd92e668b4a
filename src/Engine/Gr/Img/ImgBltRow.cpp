// AVX2 row kernels of the conversions between ARGB 8888 and RGB 565, ARGB 4444 and L 8: the same rules as the
// per-pixel converters (ImgBltLocal.h), eight or more pixels a step; the converter finishes each row.
#include <immintrin.h>

#include "Engine/Gr/Img/ImgBltLocal.h"

using namespace IImgBlt;

namespace {

[[gnu::target("avx2")]] inline __m256i Channel(__m256i words, int shift) {
    return _mm256_and_si256(_mm256_srli_epi32(words, shift), _mm256_set1_epi32(0xff));
}

// EQ_DN (bits, 8, c) of 8-bit channels in 32-bit lanes: (c - (c >> bits) + 2^(7 - bits)) >> (8 - bits).
[[gnu::target("avx2")]] inline __m256i Down(__m256i c, int bits) {
    const __m256i rounded =
        _mm256_add_epi32(_mm256_sub_epi32(c, _mm256_srli_epi32(c, bits)), _mm256_set1_epi32(1 << (7 - bits)));
    return _mm256_srli_epi32(rounded, 8 - bits);
}

// EQ_UP (8, bits, v): the value's bits repeated down from the top.
[[gnu::target("avx2")]] inline __m256i Up(__m256i v, int bits) {
    return _mm256_or_si256(_mm256_slli_epi32(v, 8 - bits), _mm256_srli_epi32(v, 2 * bits - 8));
}

[[gnu::target("avx2")]] inline __m256i Load8(const uint8_t* source) {
    return _mm256_loadu_si256((const __m256i*)source);
}

// Eight 16-bit pixels widened to 32-bit lanes.
[[gnu::target("avx2")]] inline __m256i Load8Of16(const uint8_t* source) {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128((const __m128i*)source));
}

// Two vectors of eight 32-bit results below 2^16 stored as sixteen 16-bit pixels.
[[gnu::target("avx2")]] inline void Store16Of16(uint8_t* dest, __m256i low, __m256i high) {
    _mm256_storeu_si256((__m256i*)dest, _mm256_permute4x64_epi64(_mm256_packus_epi32(low, high), 0xD8));
}

[[gnu::target("avx2")]] __m256i Pack565(__m256i s) {
    return _mm256_or_si256(
        _mm256_or_si256(_mm256_slli_epi32(Down(Channel(s, 16), 5), 11), _mm256_slli_epi32(Down(Channel(s, 8), 6), 5)),
        Down(Channel(s, 0), 5));
}

// EQ_DN (4, 8, c) of every byte, (c - (c >> 4) + 8) >> 4, then each pixel's four nibbles joined: adjacent bytes
// weighted 1 and 16, adjacent halves 1 and 256.
[[gnu::target("avx2")]] __m256i Pack4444(__m256i s) {
    const __m256i low = _mm256_set1_epi8(0x0f);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(s, 4), low);
    const __m256i rounded = _mm256_add_epi8(_mm256_sub_epi8(s, high), _mm256_set1_epi8(8));
    const __m256i nibbles = _mm256_and_si256(_mm256_srli_epi16(rounded, 4), low);
    const __m256i pairs = _mm256_maddubs_epi16(nibbles, _mm256_set1_epi16(0x1001));
    return _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x01000001));
}

// The weights sum to 65793, so white gives 255.
[[gnu::target("avx2")]] __m256i Luminances(__m256i s) {
    const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(Channel(s, 16), _mm256_set1_epi32(14443)),
                                                          _mm256_mullo_epi32(Channel(s, 8), _mm256_set1_epi32(46649))),
                                         _mm256_mullo_epi32(Channel(s, 0), _mm256_set1_epi32(4701)));
    return _mm256_srli_epi32(sum, 16);
}

} // namespace

RowKernel IImgBlt::Avx2(RowKernel kernel) {
    static const bool s_avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return s_avx2 ? kernel : nullptr;
}

[[gnu::target("avx2")]] size_t IImgBlt::RowPackRgb565Avx2(uint8_t* dest, const uint8_t* source, size_t width) {
    size_t x = 0;
    for (; x + 16 <= width; x += 16)
        Store16Of16(dest + 2 * x, Pack565(Load8(source + 4 * x)), Pack565(Load8(source + 4 * x + 32)));
    return x;
}

[[gnu::target("avx2")]] size_t IImgBlt::RowPackArgb4444Avx2(uint8_t* dest, const uint8_t* source, size_t width) {
    size_t x = 0;
    for (; x + 16 <= width; x += 16)
        Store16Of16(dest + 2 * x, Pack4444(Load8(source + 4 * x)), Pack4444(Load8(source + 4 * x + 32)));
    return x;
}

[[gnu::target("avx2")]] size_t IImgBlt::RowPackL8Avx2(uint8_t* dest, const uint8_t* source, size_t width) {
    size_t x = 0;
    for (; x + 32 <= width; x += 32) {
        const __m256i low =
            _mm256_packus_epi32(Luminances(Load8(source + 4 * x)), Luminances(Load8(source + 4 * x + 32)));
        const __m256i high =
            _mm256_packus_epi32(Luminances(Load8(source + 4 * x + 64)), Luminances(Load8(source + 4 * x + 96)));
        // The packs leave the four groups of eight as 0 4 1 5 2 6 3 7 in 32-bit pieces.
        const __m256i bytes = _mm256_packus_epi16(low, high);
        _mm256_storeu_si256((__m256i*)(dest + x),
                            _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
    }
    return x;
}

[[gnu::target("avx2")]] size_t IImgBlt::RowExpandRgb565Avx2(uint8_t* dest, const uint8_t* source, size_t width) {
    size_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i s = Load8Of16(source + 2 * x);
        const __m256i r = Up(_mm256_srli_epi32(s, 11), 5);
        const __m256i g = Up(_mm256_and_si256(_mm256_srli_epi32(s, 5), _mm256_set1_epi32(0x3f)), 6);
        const __m256i b = Up(_mm256_and_si256(s, _mm256_set1_epi32(0x1f)), 5);
        const __m256i argb =
            _mm256_or_si256(_mm256_or_si256(_mm256_set1_epi32((int)0xff000000), _mm256_slli_epi32(r, 16)),
                            _mm256_or_si256(_mm256_slli_epi32(g, 8), b));
        _mm256_storeu_si256((__m256i*)(dest + 4 * x), argb);
    }
    return x;
}

[[gnu::target("avx2")]] size_t IImgBlt::RowExpandArgb4444Avx2(uint8_t* dest, const uint8_t* source, size_t width) {
    size_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i s = Load8Of16(source + 2 * x);
        // Each nibble into the low half of its channel's byte, then times 17.
        const __m256i spread =
            _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(s, _mm256_set1_epi32(0xf)),
                                            _mm256_and_si256(_mm256_slli_epi32(s, 4), _mm256_set1_epi32(0xf00))),
                            _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi32(s, 8), _mm256_set1_epi32(0xf0000)),
                                            _mm256_and_si256(_mm256_slli_epi32(s, 12), _mm256_set1_epi32(0xf000000))));
        _mm256_storeu_si256((__m256i*)(dest + 4 * x), _mm256_or_si256(_mm256_slli_epi32(spread, 4), spread));
    }
    return x;
}

[[gnu::target("avx2")]] size_t IImgBlt::RowExpandL8Avx2(uint8_t* dest, const uint8_t* source, size_t width) {
    size_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i l = _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)(source + x)));
        const __m256i grey = _mm256_or_si256(_mm256_or_si256(l, _mm256_slli_epi32(l, 8)), _mm256_slli_epi32(l, 16));
        _mm256_storeu_si256((__m256i*)(dest + 4 * x), _mm256_or_si256(grey, _mm256_set1_epi32((int)0xff000000)));
    }
    return x;
}
