/*
 * Computes a reflected CRC-32 by three routes that hand the same raw, uninverted register from one
 * to the next. Long input goes first through carry-less multiplication where the processor has it,
 * then eight bytes at a time through tables, and the last few bytes singly. Crc32 inverts the
 * register on entry and exit, so the routines in between must not.
 */
#include "Base/Rtl/Crc.h"

#include <cstdint>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define CRC_HAS_CLMUL 1
#endif

namespace {
// Eight tables: table[k][b] is the CRC of byte b followed by k zero bytes, so eight bytes fold per step.
struct CrcTables {
    uint32_t t[8][256];
    constexpr CrcTables() : t() {
        for (uint32_t b = 0; b < 256; ++b) {
            uint32_t c = b;
            // For b = 128 seven shifts bring the bit down to bit 0 and the eighth drops it, so
            // t[0][128] is 0xEDB88320.
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ ((c & 1) ? 0xEDB88320u : 0);
            t[0][b] = c;
        }
        // Needs t[0] complete, since the low byte looked up there can be any value; the two loops
        // cannot be merged.
        for (uint32_t b = 0; b < 256; ++b)
            for (int k = 1; k < 8; ++k)
                t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
    }
};
constexpr CrcTables s_crc;

#ifdef CRC_HAS_CLMUL
// Carry-less multiplication folds 64 bytes per step in four independent lanes; the constants are x^n mod P
// (bit-reflected) for the fold distances 4 x 128 + 32 and 4 x 128 - 32 (lanes), 128 + 32 and 128 - 32
// (one lane), 64, and P with its Barrett quotient. Needs bytes >= 64 and a multiple of 16.
__attribute__((target("pclmul"))) inline __m128i Fold16(__m128i x, __m128i next, __m128i k3k4) {
    // The low and high halves are multiplied separately, each by the constant for its own
    // distance, and both products land on next.
    __m128i low = _mm_clmulepi64_si128(x, k3k4, 0x00);
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k3k4, 0x11), next), low);
}

__attribute__((target("pclmul"))) uint32_t FoldClmul(uint32_t crc, const uint8_t* p, size_t bytes) {
    const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
    const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124);
    const __m128i poly = _mm_set_epi64x(0x1f7011641, 0x1db710641);
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);

    // The running register goes into the first four bytes, just as the table loop mixes it into
    // lo.
    __m128i x1 = _mm_xor_si128(_mm_loadu_si128((const __m128i*)p), _mm_cvtsi32_si128((int)crc));
    __m128i x2 = _mm_loadu_si128((const __m128i*)(p + 16));
    __m128i x3 = _mm_loadu_si128((const __m128i*)(p + 32));
    __m128i x4 = _mm_loadu_si128((const __m128i*)(p + 48));
    p += 64;
    bytes -= 64;
    for (; bytes >= 64; p += 64, bytes -= 64) {
        __m128i x5 = _mm_clmulepi64_si128(x1, k1k2, 0x00);
        __m128i x6 = _mm_clmulepi64_si128(x2, k1k2, 0x00);
        __m128i x7 = _mm_clmulepi64_si128(x3, k1k2, 0x00);
        __m128i x8 = _mm_clmulepi64_si128(x4, k1k2, 0x00);
        x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, k1k2, 0x11), x5);
        x2 = _mm_xor_si128(_mm_clmulepi64_si128(x2, k1k2, 0x11), x6);
        x3 = _mm_xor_si128(_mm_clmulepi64_si128(x3, k1k2, 0x11), x7);
        x4 = _mm_xor_si128(_mm_clmulepi64_si128(x4, k1k2, 0x11), x8);
        x1 = _mm_xor_si128(x1, _mm_loadu_si128((const __m128i*)p));
        x2 = _mm_xor_si128(x2, _mm_loadu_si128((const __m128i*)(p + 16)));
        x3 = _mm_xor_si128(x3, _mm_loadu_si128((const __m128i*)(p + 32)));
        x4 = _mm_xor_si128(x4, _mm_loadu_si128((const __m128i*)(p + 48)));
    }

    x1 = Fold16(x1, x2, k3k4);
    x1 = Fold16(x1, x3, k3k4);
    x1 = Fold16(x1, x4, k3k4);
    for (; bytes >= 16; p += 16, bytes -= 16)
        x1 = Fold16(x1, _mm_loadu_si128((const __m128i*)p), k3k4);

    // 128 bits to 64, then Barrett reduction to 32.
    x2 = _mm_clmulepi64_si128(x1, k3k4, 0x10);
    // The low half is folded onto the high half, which leaves at most 96 bits.
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00), x2);
    // Barrett step: the low 32 bits times the quotient constant give the multiple of P that
    // cancels them, which leaves the remainder in bits 32 to 63.
    x2 = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10), low32);
    x1 = _mm_xor_si128(x1, _mm_clmulepi64_si128(x2, poly, 0x00));
    return (uint32_t)_mm_cvtsi128_si32(_mm_srli_si128(x1, 4));
}

bool HasClmul() {
    static const bool s_hasClmul = (__builtin_cpu_init(), __builtin_cpu_supports("pclmul"));
    return s_hasClmul;
}
#endif
} // namespace

unsigned Crc32(unsigned previous, const void* data, size_t bytes) {
    ASSERT(data || !bytes);
    const uint8_t* p = (const uint8_t*)data;
    uint32_t crc = ~previous;
#ifdef CRC_HAS_CLMUL
    if (bytes >= 64 && HasClmul()) {
        // With 100 bytes, 96 are folded here and the loops below take the other 4.
        size_t folded = bytes & ~(size_t)15;
        crc = FoldClmul(crc, p, folded);
        p += folded;
        bytes -= folded;
    }
#endif
    for (; bytes >= 8; bytes -= 8, p += 8) {
        // The register overlaps the first four bytes. The first byte has seven more after it in
        // this step, hence t[7]; the last has none, hence t[0].
        uint32_t lo = ReadLe32(p) ^ crc;
        uint32_t hi = ReadLe32(p + 4);
        crc = s_crc.t[7][lo & 0xFF] ^ s_crc.t[6][(lo >> 8) & 0xFF] ^ s_crc.t[5][(lo >> 16) & 0xFF] ^
              s_crc.t[4][lo >> 24] ^ s_crc.t[3][hi & 0xFF] ^ s_crc.t[2][(hi >> 8) & 0xFF] ^
              s_crc.t[1][(hi >> 16) & 0xFF] ^ s_crc.t[0][hi >> 24];
    }
    for (; bytes; --bytes, ++p)
        crc = (crc >> 8) ^ s_crc.t[0][(crc ^ *p) & 0xFF];
    return ~crc;
}
