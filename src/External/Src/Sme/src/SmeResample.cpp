#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>

#include "SmeCpu.h"
#include "SmeResample.h"
#include "SmeSoundFormat.h"

namespace {

enum Kind { KIND_NONE, KIND_LINEAR, KIND_CUBIC, KIND_SPLINE };

constexpr float FRACTION_SCALE = 2.3283064365386963e-10f; // 2^-32

template <int Format>
constexpr int SAMPLE_BYTES = Format == SME_SOUND_FORMAT_PCM8    ? 1
                             : Format == SME_SOUND_FORMAT_PCM16 ? 2
                             : Format == SME_SOUND_FORMAT_PCM24 ? 3
                                                                : 4;

// Sample i (counted over all channels) as float.
template <int Format> inline float Tap(const unsigned char* src, int64_t i) {
    const unsigned char* p = src + i * SAMPLE_BYTES<Format>;
    if constexpr (Format == SME_SOUND_FORMAT_PCM8) {
        return (float)(signed char)*p * (1.0f / 128);
    } else if constexpr (Format == SME_SOUND_FORMAT_PCM16) {
        int16_t s;
        std::memcpy(&s, p, 2);
        return (float)s * (1.0f / 32768);
    } else if constexpr (Format == SME_SOUND_FORMAT_PCM24) {
        int32_t s = (int32_t)((uint32_t)p[0] << 8 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 24) >> 8;
        return (float)s * (1.0f / 8388608);
    } else if constexpr (Format == SME_SOUND_FORMAT_PCM32) {
        int32_t s;
        std::memcpy(&s, p, 4);
        return (float)s * (1.0f / 2147483648.0f);
    } else {
        float s;
        std::memcpy(&s, p, 4);
        return s;
    }
}

// The formulas over the taps y[0] .. y[5] = y(-2) .. y(3) (the ones a kind reads), written once for a float and for
// the vector lanes so that the vector forms give the scalar bits; by reference, as a wide vector has no ABI here.
template <int Kind, typename T> [[gnu::always_inline]] inline void Formula(const T& f, const T* y, T* out) {
    const T &ym2 = y[0], &ym1 = y[1], &y0 = y[2], &y1 = y[3], &y2 = y[4], &y3 = y[5];
    if constexpr (Kind == KIND_NONE) {
        *out = y0;
    } else if constexpr (Kind == KIND_LINEAR) {
        *out = (1.0f - f) * y0 + f * y1;
    } else if constexpr (Kind == KIND_CUBIC) {
        *out = y0 + f * ((y1 - ym1) / 2.0f +
                         f * (2.0f * y1 + ym1 - (5.0f * y0 + y2) / 2.0f + f * (y2 + 3.0f * (y0 - y1) - ym1) / 2.0f));
    } else {
        T c5 = 25.0f * (ym1 - y2) + 50.0f * (y1 - y0) + 5.0f * (y3 - ym2);
        T c4 = 126.0f * y0 - 124.0f * y1 + 61.0f * y2 - 64.0f * ym1 - 12.0f * y3 + 13.0f * ym2 + f * c5;
        T c3 = 66.0f * y1 - 70.0f * y0 - 33.0f * y2 + 7.0f * y3 + 39.0f * ym1 - 9.0f * ym2 + f * c4;
        T c2 = 16.0f * (ym1 + y1) - ym2 - 30.0f * y0 - y2 + f * c3;
        T c1 = 16.0f * (y1 - ym1) + 2.0f * (ym2 - y2) + f * c2;
        *out = y0 + f * 0.041666668f * c1;
    }
}

// The first tap a kind reads and how many.
template <int Kind> constexpr int FIRST_TAP = Kind == KIND_SPLINE ? -2 : Kind == KIND_CUBIC ? -1 : 0;
template <int Kind> constexpr int TAPS = Kind == KIND_SPLINE ? 6 : Kind == KIND_CUBIC ? 4 : Kind == KIND_LINEAR ? 2 : 1;

template <int Kind, int Format>
inline float Interpolate(const unsigned char* src, int64_t frame, int64_t channels, int64_t c, float f) {
    float y[6] = {};
    for (int k = FIRST_TAP<Kind>; k < FIRST_TAP<Kind> + TAPS<Kind>; ++k)
        y[k + 2] = Tap<Format>(src, (frame + k) * channels + c);
    float out;
    Formula<Kind>(f, y, &out);
    return out;
}

// Channels is a constant for mono and stereo (0: any count), so their loops carry no per-sample choice.
template <int Kind, int Format, int Channels>
void Run(float* dst, uint32_t count, const void* src, uint64_t* position, int64_t step, int channels) {
    const unsigned char* bytes = (const unsigned char*)src;
    const int64_t n = Channels ? Channels : channels;
    uint64_t pos = *position;
    for (uint32_t t = 0; t < count; ++t) {
        int64_t frame = (int32_t)(pos >> 32);
        float f = (float)(uint32_t)pos * FRACTION_SCALE;
        for (int64_t c = 0; c < n; ++c)
            *dst++ = Interpolate<Kind, Format>(bytes, frame, n, c, f);
        pos += (uint64_t)step;
    }
    *position = pos;
}

typedef float Lanes __attribute__((vector_size(16)));
typedef float Lanes8 __attribute__((vector_size(32)));

// Eight lanes a pass with AVX2: four stereo frames or eight mono ones.
template <int Kind, int Channels>
__attribute__((target("avx2"))) void FloatAvx2(float* dst, uint32_t count, const void* src, uint64_t* position,
                                               int64_t step) {
    constexpr int FRAMES = 8 / Channels;
    const float* samples = (const float*)src;
    uint64_t pos = *position;
    uint32_t t = 0;
    for (; t + FRAMES <= count; t += FRAMES) {
        const float* at[FRAMES];
        float w[FRAMES];
        for (int k = 0; k < FRAMES; ++k) {
            at[k] = samples + ((int64_t)(int32_t)(pos >> 32) + FIRST_TAP<Kind>)*Channels;
            w[k] = (float)(uint32_t)pos * FRACTION_SCALE;
            pos += (uint64_t)step;
        }
        // Built in registers: lanes written one by one would pass through memory.
        Lanes8 f;
        if constexpr (Channels == 2)
            f = (Lanes8)_mm256_setr_ps(w[0], w[0], w[1], w[1], w[2], w[2], w[3], w[3]);
        else
            f = (Lanes8)_mm256_setr_ps(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
        Lanes8 y[6] = {};
        Lanes8* taps = y + (FIRST_TAP<Kind> + 2);
        if constexpr (Channels == 2) {
            for (int i = 0; i < TAPS<Kind>; i += 2) {
                const __m256 a = _mm256_setr_m128(_mm_loadu_ps(at[0] + 2 * i), _mm_loadu_ps(at[2] + 2 * i));
                const __m256 b = _mm256_setr_m128(_mm_loadu_ps(at[1] + 2 * i), _mm_loadu_ps(at[3] + 2 * i));
                taps[i] = (Lanes8)_mm256_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 1, 0));
                taps[i + 1] = (Lanes8)_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 2, 3, 2));
            }
        } else {
            for (int i = 0; i < TAPS<Kind>; ++i)
                taps[i] = (Lanes8)_mm256_setr_ps(at[0][i], at[1][i], at[2][i], at[3][i], at[4][i], at[5][i], at[6][i],
                                                 at[7][i]);
        }
        Lanes8 out;
        Formula<Kind>(f, y, &out);
        _mm256_storeu_ps(dst, (__m256)out);
        dst += 8;
    }
    *position = pos;
    Run<Kind, SME_SOUND_FORMAT_PCMFLOAT, Channels>(dst, count - t, src, position, step, Channels);
}

// Float sources, four lanes a pass: two stereo frames or four mono ones, each lane's taps gathered, the formula
// computed four wide in the scalar order.
template <int Kind, int Channels>
void FloatSse(float* dst, uint32_t count, const void* src, uint64_t* position, int64_t step) {
    constexpr int FRAMES = 4 / Channels;
    const float* samples = (const float*)src;
    uint64_t pos = *position;
    uint32_t t = 0;
    for (; t + FRAMES <= count; t += FRAMES) {
        const float* at[FRAMES];
        float w[FRAMES];
        for (int k = 0; k < FRAMES; ++k) {
            at[k] = samples + ((int64_t)(int32_t)(pos >> 32) + FIRST_TAP<Kind>)*Channels;
            w[k] = (float)(uint32_t)pos * FRACTION_SCALE;
            pos += (uint64_t)step;
        }
        Lanes f;
        if constexpr (Channels == 2)
            f = (Lanes)_mm_setr_ps(w[0], w[0], w[1], w[1]);
        else
            f = (Lanes)_mm_setr_ps(w[0], w[1], w[2], w[3]);
        Lanes y[6] = {};
        Lanes* taps = y + (FIRST_TAP<Kind> + 2);
        if constexpr (Channels == 2) {
            // One load holds two frames of taps: the low halves of both frames' loads, then the high halves.
            for (int i = 0; i < TAPS<Kind>; i += 2) {
                const __m128 a = _mm_loadu_ps(at[0] + 2 * i), b = _mm_loadu_ps(at[1] + 2 * i);
                taps[i] = (Lanes)_mm_movelh_ps(a, b);
                taps[i + 1] = (Lanes)_mm_movehl_ps(b, a);
            }
        } else {
            for (int i = 0; i < TAPS<Kind>; ++i)
                taps[i] = (Lanes)_mm_setr_ps(at[0][i], at[1][i], at[2][i], at[3][i]);
        }
        Lanes out;
        Formula<Kind>(f, y, &out);
        _mm_storeu_ps(dst, (__m128)out);
        dst += 4;
    }
    *position = pos;
    Run<Kind, SME_SOUND_FORMAT_PCMFLOAT, Channels>(dst, count - t, src, position, step, Channels);
}

// The vector forms for mono and stereo float sources, when the processor has SSE or AVX2.
template <int Kind>
bool FloatVector(float* dst, uint32_t count, const void* src, int format, uint64_t* position, int64_t step,
                 int channels) {
    if (format != SME_SOUND_FORMAT_PCMFLOAT || (channels != 1 && channels != 2) || !SmeCpuHasSse()) return false;
    if (SmeCpuHasAvx2()) {
        if (channels == 1)
            FloatAvx2<Kind, 1>(dst, count, src, position, step);
        else
            FloatAvx2<Kind, 2>(dst, count, src, position, step);
        return true;
    }
    if (channels == 1)
        FloatSse<Kind, 1>(dst, count, src, position, step);
    else
        FloatSse<Kind, 2>(dst, count, src, position, step);
    return true;
}

template <int Kind, int Format>
void ByChannels(float* dst, uint32_t count, const void* src, uint64_t* position, int64_t step, int channels) {
    if (channels == 1) return Run<Kind, Format, 1>(dst, count, src, position, step, channels);
    if (channels == 2) return Run<Kind, Format, 2>(dst, count, src, position, step, channels);
    Run<Kind, Format, 0>(dst, count, src, position, step, channels);
}

template <int Kind>
void ByFormat(float* dst, uint32_t count, const void* src, int format, uint64_t* position, int64_t step, int channels) {
    switch (format) {
    case SME_SOUND_FORMAT_PCM8:
        return ByChannels<Kind, SME_SOUND_FORMAT_PCM8>(dst, count, src, position, step, channels);
    case SME_SOUND_FORMAT_PCM16:
        return ByChannels<Kind, SME_SOUND_FORMAT_PCM16>(dst, count, src, position, step, channels);
    case SME_SOUND_FORMAT_PCM24:
        return ByChannels<Kind, SME_SOUND_FORMAT_PCM24>(dst, count, src, position, step, channels);
    case SME_SOUND_FORMAT_PCM32:
        return ByChannels<Kind, SME_SOUND_FORMAT_PCM32>(dst, count, src, position, step, channels);
    case SME_SOUND_FORMAT_PCMFLOAT:
        return ByChannels<Kind, SME_SOUND_FORMAT_PCMFLOAT>(dst, count, src, position, step, channels);
    default: return; // other formats produce nothing
    }
}

inline __m128i Load32(const unsigned char* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}

inline __m128i Load64(const unsigned char* p) {
    return _mm_loadl_epi64((const __m128i*)p);
}

// Four output frames of 16-bit linear interpolation. Each frame's two taps are adjacent, so one load fetches
// both and the gather stays in registers; the fractions advance four wide in 32 bits, since the low word of a
// 64-bit sum is the sum of the low words.
template <int Channels>
void LinearPcm16Sse(float* dst, uint32_t count, const void* src, uint64_t* position, int64_t step) {
    const unsigned char* bytes = (const unsigned char*)src;
    const __m128 sampleScale = _mm_set1_ps(1.0f / 32768);
    const __m128 weightScale = _mm_set1_ps(1.0f / 2147483648.0f);
    const __m128 one = _mm_set1_ps(1.0f);
    uint64_t pos = *position;
    const uint32_t stepLow = (uint32_t)step, low = (uint32_t)pos;
    __m128i fraction = _mm_setr_epi32((int32_t)low, (int32_t)(low + stepLow), (int32_t)(low + 2 * stepLow),
                                      (int32_t)(low + 3 * stepLow));
    const __m128i fractionStep = _mm_set1_epi32((int32_t)(4 * stepLow));
    // Four positions a step apart, each carried on its own, so the loop waits on one addition, not four.
    const uint64_t step4 = 4 * (uint64_t)step;
    uint64_t p0 = pos, p1 = pos + (uint64_t)step, p2 = p1 + (uint64_t)step, p3 = p2 + (uint64_t)step;
    uint32_t t = 0;
    for (; t + 4 <= count; t += 4) {
        // Named scalars, not arrays: an array goes through the stack and stalls the vector load that reads it.
        const int64_t f0 = (int32_t)(p0 >> 32), f1 = (int32_t)(p1 >> 32);
        const int64_t f2 = (int32_t)(p2 >> 32), f3 = (int32_t)(p3 >> 32);
        p0 += step4, p1 += step4, p2 += step4, p3 += step4;
        const __m128 w = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(fraction, 1)), weightScale);
        fraction = _mm_add_epi32(fraction, fractionStep);
        if constexpr (Channels == 1) {
            // y(0) in the low half of each lane, y(1) in the high.
            const __m128i v = _mm_unpacklo_epi64(_mm_unpacklo_epi32(Load32(bytes + f0 * 2), Load32(bytes + f1 * 2)),
                                                 _mm_unpacklo_epi32(Load32(bytes + f2 * 2), Load32(bytes + f3 * 2)));
            // The sample scale, a power of two, applies after the sum with the same result and one product less.
            const __m128 a = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(v, 16), 16));
            const __m128 b = _mm_cvtepi32_ps(_mm_srai_epi32(v, 16));
            _mm_storeu_ps(dst,
                          _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, w), a), _mm_mul_ps(w, b)), sampleScale));
        } else {
            // Left and right of y(0), then of y(1), in each half.
            const __m128 v01 = _mm_castsi128_ps(_mm_unpacklo_epi64(Load64(bytes + f0 * 4), Load64(bytes + f1 * 4)));
            const __m128 v23 = _mm_castsi128_ps(_mm_unpacklo_epi64(Load64(bytes + f2 * 4), Load64(bytes + f3 * 4)));
            const __m128i y0 = _mm_castps_si128(_mm_shuffle_ps(v01, v23, _MM_SHUFFLE(2, 0, 2, 0)));
            const __m128i y1 = _mm_castps_si128(_mm_shuffle_ps(v01, v23, _MM_SHUFFLE(3, 1, 3, 1)));
            const __m128 w01 = _mm_unpacklo_ps(w, w), w23 = _mm_unpackhi_ps(w, w);
            auto widen = [&](__m128i x) { return _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(x, 16)), sampleScale); };
            const __m128 a01 = widen(_mm_unpacklo_epi16(y0, y0)), a23 = widen(_mm_unpackhi_epi16(y0, y0));
            const __m128 b01 = widen(_mm_unpacklo_epi16(y1, y1)), b23 = widen(_mm_unpackhi_epi16(y1, y1));
            _mm_storeu_ps(dst, _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, w01), a01), _mm_mul_ps(w01, b01)));
            _mm_storeu_ps(dst + 4, _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, w23), a23), _mm_mul_ps(w23, b23)));
        }
        dst += 4 * Channels;
    }
    *position = p0;
    Run<KIND_LINEAR, SME_SOUND_FORMAT_PCM16, Channels>(dst, count - t, src, position, step, Channels);
}

// Eight frames from their taps and 32-bit fractions, each lane as in the SSE form.
__attribute__((target("avx2"))) inline void Linear8(float* dst, __m256i y0, __m256i y1, __m256i fraction) {
    const __m256 w =
        _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(fraction, 1)), _mm256_set1_ps(1.0f / 2147483648.0f));
    const __m256 sum = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(1.0f), w), _mm256_cvtepi32_ps(y0)),
                                     _mm256_mul_ps(w, _mm256_cvtepi32_ps(y1)));
    _mm256_storeu_ps(dst, _mm256_mul_ps(sum, _mm256_set1_ps(1.0f / 32768)));
}

// The mono form eight wide, each lane computed as in the SSE form; frames short of eight go to that form.
__attribute__((target("avx2"))) void LinearPcm16MonoAvx2(float* dst, uint32_t count, const void* src,
                                                         uint64_t* position, int64_t step) {
    const unsigned char* bytes = (const unsigned char*)src;
    const uint64_t s = (uint64_t)step, step8 = 8 * s;
    uint64_t pos = *position;
    const uint32_t low = (uint32_t)pos, stepLow = (uint32_t)s;
    __m256i fraction =
        _mm256_setr_epi32((int32_t)low, (int32_t)(low + stepLow), (int32_t)(low + 2 * stepLow),
                          (int32_t)(low + 3 * stepLow), (int32_t)(low + 4 * stepLow), (int32_t)(low + 5 * stepLow),
                          (int32_t)(low + 6 * stepLow), (int32_t)(low + 7 * stepLow));
    const __m256i fractionStep = _mm256_set1_epi32((int32_t)(uint32_t)step8);
    uint32_t t = 0;
    if (step > 0 && step <= (int64_t(1) << 32) && count >= 8) {
        // Forward by at most a frame, eight frames' taps lie among the nine samples from the first frame's: two
        // loads and a permute replace eight loads. The loads reach three samples past the last frame's first tap,
        // as far as the source must be readable, so the last few frames take the other loop.
        const int64_t last = (int32_t)((pos + (uint64_t)(count - 1) * s) >> 32);
        __m256i low4 = _mm256_add_epi64(_mm256_set1_epi64x((int64_t)pos),
                                        _mm256_setr_epi64x(0, (int64_t)s, (int64_t)(2 * s), (int64_t)(3 * s)));
        __m256i high4 = _mm256_add_epi64(low4, _mm256_set1_epi64x((int64_t)(4 * s)));
        const __m256i positionStep = _mm256_set1_epi64x((int64_t)step8);
        for (; t + 8 <= count; t += 8) {
            const int64_t f0 = (int32_t)(pos >> 32);
            if (f0 + 5 > last) break;
            // The eight frame numbers, the high words of the positions, in order; their distance from the first.
            const __m256 words =
                _mm256_shuffle_ps(_mm256_castsi256_ps(low4), _mm256_castsi256_ps(high4), _MM_SHUFFLE(3, 1, 3, 1));
            const __m256i frames = _mm256_permute4x64_epi64(_mm256_castps_si256(words), _MM_SHUFFLE(3, 1, 2, 0));
            const __m256i offset = _mm256_sub_epi32(frames, _mm256_set1_epi32((int32_t)f0));
            const __m256i first = _mm256_cvtepi16_epi32(_mm_loadu_si128((const __m128i*)(bytes + f0 * 2)));
            const __m256i second = _mm256_cvtepi16_epi32(_mm_loadu_si128((const __m128i*)(bytes + f0 * 2 + 2)));
            Linear8(dst, _mm256_permutevar8x32_epi32(first, offset), _mm256_permutevar8x32_epi32(second, offset),
                    fraction);
            fraction = _mm256_add_epi32(fraction, fractionStep);
            dst += 8;
            pos += step8;
            low4 = _mm256_add_epi64(low4, positionStep);
            high4 = _mm256_add_epi64(high4, positionStep);
        }
    }
    uint64_t p0 = pos, p1 = p0 + s, p2 = p1 + s, p3 = p2 + s, p4 = p3 + s, p5 = p4 + s, p6 = p5 + s, p7 = p6 + s;
    for (; t + 8 <= count; t += 8) {
        auto pair = [&](uint64_t p) { return Load32(bytes + (int64_t)(int32_t)(p >> 32) * 2); };
        const __m128i low =
            _mm_unpacklo_epi64(_mm_unpacklo_epi32(pair(p0), pair(p1)), _mm_unpacklo_epi32(pair(p2), pair(p3)));
        const __m128i high =
            _mm_unpacklo_epi64(_mm_unpacklo_epi32(pair(p4), pair(p5)), _mm_unpacklo_epi32(pair(p6), pair(p7)));
        p0 += step8, p1 += step8, p2 += step8, p3 += step8, p4 += step8, p5 += step8, p6 += step8, p7 += step8;
        const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
        Linear8(dst, _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16), _mm256_srai_epi32(v, 16), fraction);
        fraction = _mm256_add_epi32(fraction, fractionStep);
        dst += 8;
    }
    *position = p0;
    // Clean upper halves before any SSE code runs: the compiler leaves them dirty across the tail call, and legacy
    // SSE code after that runs several times slower, in this process and in libraries it calls.
    _mm256_zeroupper();
    LinearPcm16Sse<1>(dst, count - t, src, position, step);
}

} // namespace

void SmeResampleNone(float* dst, uint32_t count, const void* src, int format, uint64_t* position, int64_t step,
                     int channels) {
    ByFormat<KIND_NONE>(dst, count, src, format, position, step, channels);
}

void SmeResampleLinear(float* dst, uint32_t count, const void* src, int format, uint64_t* position, int64_t step,
                       int channels) {
    if (format == SME_SOUND_FORMAT_PCM16 && channels <= 2 && SmeCpuHasSse()) {
        if (channels == 1 && SmeCpuHasAvx2()) return LinearPcm16MonoAvx2(dst, count, src, position, step);
        if (channels == 1) return SmeResampleLinearPcm16Sse(dst, count, src, position, step);
        if (channels == 2) return SmeResampleLinearPcm16StereoSse(dst, count, src, position, step);
    }
    if (FloatVector<KIND_LINEAR>(dst, count, src, format, position, step, channels)) return;
    ByFormat<KIND_LINEAR>(dst, count, src, format, position, step, channels);
}

void SmeResampleCubic(float* dst, uint32_t count, const void* src, int format, uint64_t* position, int64_t step,
                      int channels) {
    if (FloatVector<KIND_CUBIC>(dst, count, src, format, position, step, channels)) return;
    ByFormat<KIND_CUBIC>(dst, count, src, format, position, step, channels);
}

void SmeResampleSpline(float* dst, uint32_t count, const void* src, int format, uint64_t* position, int64_t step,
                       int channels) {
    if (FloatVector<KIND_SPLINE>(dst, count, src, format, position, step, channels)) return;
    ByFormat<KIND_SPLINE>(dst, count, src, format, position, step, channels);
}

SmeResampleKernel SmeResampleChoose(int kind, int64_t step) {
    if (step == (int64_t(1) << 32) || step == -(int64_t(1) << 32)) return SmeResampleNone;
    switch (kind) {
    case 0: return SmeResampleNone;
    case 2: return SmeResampleCubic;
    case 3: return SmeResampleSpline;
    default: return SmeResampleLinear;
    }
}

void SmeResampleLinearPcm16Sse(float* dst, uint32_t count, const void* src, uint64_t* position, int64_t step) {
    LinearPcm16Sse<1>(dst, count, src, position, step);
}

void SmeResampleLinearPcm16StereoSse(float* dst, uint32_t count, const void* src, uint64_t* position, int64_t step) {
    LinearPcm16Sse<2>(dst, count, src, position, step);
}

void SmeResampleLinearPcm16Avx2(float* dst, uint32_t count, const void* src, uint64_t* position, int64_t step) {
    LinearPcm16MonoAvx2(dst, count, src, position, step);
}
