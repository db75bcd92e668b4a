/*
 * Mixes a block of interleaved float frames into a destination buffer, scaling each source channel
 * by a matrix of levels and adding to what the buffer already holds. Mix first plays out a running
 * level ramp frame by frame, then takes the remaining frames at fixed levels. For those it picks a
 * path from the two channel counts and from which levels are negligible: a vector kernel, a short
 * scalar loop, or MixGeneric as the fallback. The SSE kernels store to aligned memory, so the two-
 * and six-channel ones are preceded by as many scalar frames as LeadFrames asks for.
 */
#include <cmath>
#include <cstdint>
#include <immintrin.h>

#include "SmeCpu.h"
#include "SmeDspConnection.h"

// Every path adds s[i] * M[j][i] into d[j] term by term in column order, so the vector kernels and the portable
// loops give the same sums; the reduced paths only skip terms whose level is negligible.

namespace {

// This is -80 dB; the reduced paths may leave out a level below it.
constexpr float NEGLIGIBLE = 0.0001f;

// The first index is the destination channel and the second the source channel.
typedef float Matrix[SME_DSP_MAX_ROWS][SME_DSP_MAX_ROWS];

bool Aligned(const float* p) {
    return ((uintptr_t)p & 15) == 0;
}

// The sign does not matter and the bound itself is not small: -0.00005 passes, 0.0001 does not. A
// NaN level compares false, so it counts as not small and sends the mix to the full matrix loop.
bool Small(float v) {
    return std::fabs(v) < NEGLIGIBLE;
}

// Rows first..last of M below the negligible level in every column up to `columns`.
bool RowsSmall(const Matrix& m, int first, int last, int columns) {
    for (int r = first; r <= last; ++r)
        for (int c = 0; c < columns; ++c)
            if (!Small(m[r][c])) return false;
    return true;
}

// Channels beyond the matrix are left out: destinations past it keep their samples and sources
// past it add nothing. The pointers still step by the full dc and sc, so the frames stay in line
// even then.
void MixGeneric(float* d, const float* s, int dc, int sc, uint32_t length, const Matrix& m) {
    int rows = dc < SME_DSP_MAX_ROWS ? dc : SME_DSP_MAX_ROWS;
    int columns = sc < SME_DSP_MAX_ROWS ? sc : SME_DSP_MAX_ROWS;
    for (uint32_t n = 0; n < length; ++n, d += dc, s += sc) {
        for (int j = 0; j < rows; ++j) {
            float sum = d[j];
            for (int i = 0; i < columns; ++i)
                sum += s[i] * m[j][i];
            d[j] = sum;
        }
    }
}

// Destination channel j takes source channel j only, for j below `count`; the rest stay untouched.
void MixDiagonal(float* d, const float* s, int dc, int sc, int count, uint32_t length, const Matrix& m) {
    for (uint32_t n = 0; n < length; ++n, d += dc, s += sc)
        for (int j = 0; j < count; ++j)
            d[j] += s[j] * m[j][j];
}

// One source channel into every destination row.
void MixMono(float* d, const float* s, int dc, uint32_t length, const Matrix& m) {
    for (uint32_t n = 0; n < length; ++n, d += dc, ++s)
        for (int j = 0; j < dc; ++j)
            d[j] += s[0] * m[j][0];
}

// The 128-bit kernels take an aligned destination and any source.

void SmeMixSseMonoToStereo(const float* s, float* d, uint32_t count, float m00, float m10) {
    const __m128 levels = _mm_setr_ps(m00, m10, m00, m10);
    uint32_t n = 0;
    // Four mono samples become eight output floats, two aligned vectors. With count 10, two rounds
    // take eight frames and the scalar loop below takes the last two.
    for (; n + 4 <= count; n += 4, s += 4, d += 8) {
        __m128 in = _mm_loadu_ps(s);
        __m128 low = _mm_unpacklo_ps(in, in);  // s0 s0 s1 s1
        __m128 high = _mm_unpackhi_ps(in, in); // s2 s2 s3 s3
        _mm_store_ps(d, _mm_add_ps(_mm_load_ps(d), _mm_mul_ps(low, levels)));
        _mm_store_ps(d + 4, _mm_add_ps(_mm_load_ps(d + 4), _mm_mul_ps(high, levels)));
    }
    for (; n < count; ++n, ++s, d += 2) {
        d[0] += s[0] * m00;
        d[1] += s[0] * m10;
    }
}

void SmeMixSseStereoDiagonal(const float* s, float* d, uint32_t count, float m00, float m11) {
    const __m128 levels = _mm_setr_ps(m00, m11, m00, m11);
    uint32_t n = 0;
    // The source is interleaved like the destination, so no unpacking is needed: each vector holds
    // two whole frames and the level pair repeats to match.
    for (; n + 4 <= count; n += 4, s += 8, d += 8) {
        _mm_store_ps(d, _mm_add_ps(_mm_load_ps(d), _mm_mul_ps(_mm_loadu_ps(s), levels)));
        _mm_store_ps(d + 4, _mm_add_ps(_mm_load_ps(d + 4), _mm_mul_ps(_mm_loadu_ps(s + 4), levels)));
    }
    for (; n < count; ++n, s += 2, d += 2) {
        d[0] += s[0] * m00;
        d[1] += s[1] * m11;
    }
}

// The 256-bit form takes any destination: unaligned loads cost nothing extra on processors with AVX2.
__attribute__((target("avx2"))) void SmeMixAvx2StereoDiagonal(const float* s, float* d, uint32_t count, float m00,
                                                              float m11) {
    const __m256 levels = _mm256_setr_ps(m00, m11, m00, m11, m00, m11, m00, m11);
    uint32_t n = 0;
    // Each round takes eight stereo frames, sixteen floats in two vectors, which leaves at most
    // seven frames for the scalar tail.
    for (; n + 8 <= count; n += 8, s += 16, d += 16) {
        __m256 low = _mm256_mul_ps(_mm256_loadu_ps(s), levels);
        __m256 high = _mm256_mul_ps(_mm256_loadu_ps(s + 8), levels);
        _mm256_storeu_ps(d, _mm256_add_ps(_mm256_loadu_ps(d), low));
        _mm256_storeu_ps(d + 8, _mm256_add_ps(_mm256_loadu_ps(d + 8), high));
    }
    for (; n < count; ++n, s += 2, d += 2) {
        d[0] += s[0] * m00;
        d[1] += s[1] * m11;
    }
}

// levels: (M00 M10 M20 M30), (M40 M50 M00 M10), (M20 M30 M40 M50).
void SmeMixSseMonoTo6(const float* s, float* d, uint32_t count, const __m128 levels[3]) {
    uint32_t n = 0;
    // One frame of six floats does not fill whole vectors, but two frames are twelve floats,
    // exactly three. The middle vector straddles them: channels 4 and 5 of the first frame, then 0
    // and 1 of the second, which is why it needs both samples.
    for (; n + 2 <= count; n += 2, s += 2, d += 12) {
        __m128 first = _mm_set1_ps(s[0]);
        __m128 both = _mm_setr_ps(s[0], s[0], s[1], s[1]);
        __m128 second = _mm_set1_ps(s[1]);
        _mm_store_ps(d, _mm_add_ps(_mm_load_ps(d), _mm_mul_ps(first, levels[0])));
        _mm_store_ps(d + 4, _mm_add_ps(_mm_load_ps(d + 4), _mm_mul_ps(both, levels[1])));
        _mm_store_ps(d + 8, _mm_add_ps(_mm_load_ps(d + 8), _mm_mul_ps(second, levels[2])));
    }
    // An odd count leaves one frame. Its six levels are levels[0] and the first half of levels[1],
    // so these are spilled to an array; m[6] and m[7] belong to a following frame and are not
    // read.
    if (n < count) {
        alignas(16) float m[8];
        _mm_store_ps(m, levels[0]);
        _mm_store_ps(m + 4, levels[1]);
        for (int j = 0; j < 6; ++j)
            d[j] += s[0] * m[j];
    }
}

// levels: the diagonal repeating every 12 floats, as three vectors.
void SmeMixSse6Diagonal(const float* s, float* d, uint32_t count, const __m128 levels[3]) {
    uint32_t n = 0;
    for (; n + 2 <= count; n += 2, s += 12, d += 12)
        for (int k = 0; k < 3; ++k)
            _mm_store_ps(d + 4 * k, _mm_add_ps(_mm_load_ps(d + 4 * k), _mm_mul_ps(_mm_loadu_ps(s + 4 * k), levels[k])));
    // The odd frame again finds its six levels in the first two vectors, here with one source
    // channel for each level.
    if (n < count) {
        alignas(16) float m[8];
        _mm_store_ps(m, levels[0]);
        _mm_store_ps(m + 4, levels[1]);
        for (int j = 0; j < 6; ++j)
            d[j] += s[j] * m[j];
    }
}

// Eight levels fill two vectors, so each frame is complete in itself and no tail is needed.
void SmeMixSseMonoTo8(const float* s, float* d, uint32_t count, __m128 low, __m128 high) {
    for (uint32_t n = 0; n < count; ++n, ++s, d += 8) {
        __m128 in = _mm_set1_ps(s[0]);
        _mm_store_ps(d, _mm_add_ps(_mm_load_ps(d), _mm_mul_ps(in, low)));
        _mm_store_ps(d + 4, _mm_add_ps(_mm_load_ps(d + 4), _mm_mul_ps(in, high)));
    }
}

void SmeMixSse8Diagonal(const float* s, float* d, uint32_t count, __m128 low, __m128 high) {
    for (uint32_t n = 0; n < count; ++n, s += 8, d += 8) {
        _mm_store_ps(d, _mm_add_ps(_mm_load_ps(d), _mm_mul_ps(_mm_loadu_ps(s), low)));
        _mm_store_ps(d + 4, _mm_add_ps(_mm_load_ps(d + 4), _mm_mul_ps(_mm_loadu_ps(s + 4), high)));
    }
}

// Frames mixed one by one until the destination is 16-byte aligned (all of them when it never will be).
uint32_t LeadFrames(const float* d, int dc, uint32_t length) {
    // Four tries are enough, because the offset within 16 bytes repeats after at most four frames.
    // At offset 8, one frame aligns a stereo destination (8 + 8 = 16) and also a six-channel one
    // (8 + 24 = 32). At offset 4 both swing between 4 and 12, so the whole length is returned and
    // the scalar loop does everything.
    uint32_t lead = 0;
    while (lead < length && !Aligned(d + (size_t)lead * dc) && lead < 4)
        ++lead;
    return Aligned(d + (size_t)lead * dc) ? lead : length;
}

} // namespace

void SmeDspConnection::Mix(float* d, const float* s, int dc, int sc, uint32_t length) {
    if (!s || !d || dc <= 0 || sc <= 0) return;
    if (rampCount) {
        // Levels outside the stored rows and columns are 0 and add nothing.
        int jr = dc < rows ? dc : rows;
        int ic = sc < columns ? sc : columns;
        // The ramp may end inside the block: with length 512 and 64 ramp frames left, 64 frames
        // are mixed here and 448 go on to the fixed-level paths. Since k is at most rampCount, the
        // subtraction below cannot wrap.
        uint32_t k = length < rampCount ? length : rampCount;
        for (uint32_t n = 0; n < k; ++n, d += dc, s += sc) {
            for (int j = 0; j < jr; ++j) {
                float sum = d[j];
                for (int i = 0; i < ic; ++i) {
                    sum += s[i] * current[j][i];
                    // The level moves after it is used, so the first ramp frame still has the
                    // level the ramp began from.
                    current[j][i] += step[j][i];
                }
                d[j] = sum;
            }
        }
        rampCount = (uint16_t)(rampCount - k);
        // At the end of the ramp the levels are set to the exact target, which drops the rounding
        // gathered by the repeated additions. This covers all stored rows and columns, also those
        // this call did not step because dc or sc was smaller.
        if (rampCount == 0) {
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < columns; ++c)
                    current[r][c] = volume * target[r][c];
        }
        length -= k;
    }
    // The volume test comes after the ramp, so a fade down to zero is still played to its end.
    if (length == 0 || volume == 0.0f) return;

    // Stereo to stereo by two levels, the commonest mix, decided before the whole matrix is copied.
    auto level = [this](int r, int c) { return r < rows && c < columns ? current[r][c] : 0.0f; };
    if (dc == 2 && sc == 2 && Small(level(0, 1)) && Small(level(1, 0))) {
        const float m00 = level(0, 0), m11 = level(1, 1);
        // The AVX2 kernel needs no lead frames. Without SSE the lead is the whole length, and the
        // SSE kernel below is then handed a count of zero.
        if (SmeCpuHasAvx2()) return SmeMixAvx2StereoDiagonal(s, d, length, m00, m11);
        const bool sse = SmeCpuHasSse();
        uint32_t lead = sse ? LeadFrames(d, 2, length) : length;
        for (uint32_t n = 0; n < lead; ++n) {
            d[2 * n] += s[2 * n] * m00;
            d[2 * n + 1] += s[2 * n + 1] * m11;
        }
        SmeMixSseStereoDiagonal(s + 2 * lead, d + 2 * lead, length - lead, m00, m11);
        return;
    }

    // Zeroed first, so a channel pair without a stored level mixes at 0 and the cases below can
    // read their rows without testing rows and columns again.
    Matrix m = {};
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns && c < SME_DSP_MAX_ROWS; ++c)
            m[r][c] = current[r][c];
    const bool sse = SmeCpuHasSse();

    // The key is the destination count times 100 plus the source count: 602 is stereo into six
    // channels. A case that breaks, and a pair without a case, ends in MixGeneric.
    switch (dc * 100 + sc) {
    case 201: {
        uint32_t lead = sse ? LeadFrames(d, 2, length) : length;
        MixMono(d, s, 2, lead, m);
        SmeMixSseMonoToStereo(s + lead, d + 2 * lead, length - lead, m[0][0], m[1][0]);
        return;
    }
    case 601: {
        uint32_t lead = sse ? LeadFrames(d, 6, length) : length;
        MixMono(d, s, 6, lead, m);
        const __m128 levels[3] = {_mm_setr_ps(m[0][0], m[1][0], m[2][0], m[3][0]),
                                  _mm_setr_ps(m[4][0], m[5][0], m[0][0], m[1][0]),
                                  _mm_setr_ps(m[2][0], m[3][0], m[4][0], m[5][0])};
        SmeMixSseMonoTo6(s + lead, d + 6 * lead, length - lead, levels);
        return;
    }
    case 602:
        // MixDiagonal writes just the first two destination channels, so the cross levels and rows
        // 2 to 5 must be negligible or their share of the sound would be lost.
        if (!Small(m[0][1]) || !Small(m[1][0]) || !RowsSmall(m, 2, 5, 2)) break;
        MixDiagonal(d, s, 6, 2, 2, length, m);
        return;
    case 606: {
        // The path reads nothing but the diagonal, so the matrix has to pass IsIdentity first. The
        // stored diagonal levels still scale the samples.
        if (IsIdentity(6, 6) != SME_OK) break;
        uint32_t lead = sse ? LeadFrames(d, 6, length) : length;
        MixDiagonal(d, s, 6, 6, 6, lead, m);
        const __m128 levels[3] = {_mm_setr_ps(m[0][0], m[1][1], m[2][2], m[3][3]),
                                  _mm_setr_ps(m[4][4], m[5][5], m[0][0], m[1][1]),
                                  _mm_setr_ps(m[2][2], m[3][3], m[4][4], m[5][5])};
        SmeMixSse6Diagonal(s + 6 * lead, d + 6 * lead, length - lead, levels);
        return;
    }
    case 801:
        // A frame of 8 floats keeps the block's alignment, so the kernel takes all of it.
        if (!sse || !Aligned(d)) return MixMono(d, s, 8, length, m);
        SmeMixSseMonoTo8(s, d, length, _mm_setr_ps(m[0][0], m[1][0], m[2][0], m[3][0]),
                         _mm_setr_ps(m[4][0], m[5][0], m[6][0], m[7][0]));
        return;
    case 802:
        if (!Small(m[0][1]) || !Small(m[1][0]) || !RowsSmall(m, 2, 7, 2)) break;
        MixDiagonal(d, s, 8, 2, 2, length, m);
        return;
    case 808:
        if (IsIdentity(8, 8) != SME_OK) break;
        if (!sse || !Aligned(d)) return MixDiagonal(d, s, 8, 8, 8, length, m);
        SmeMixSse8Diagonal(s, d, length, _mm_setr_ps(m[0][0], m[1][1], m[2][2], m[3][3]),
                           _mm_setr_ps(m[4][4], m[5][5], m[6][6], m[7][7]));
        return;
    }
    MixGeneric(d, s, dc, sc, length, m);
}
