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
        Lanes8* taps = y + FIRST_TAP<Kind> + 2;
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
        Lanes* taps = y + FIRST_TAP<Kind> + 2;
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

// Four output frames of 16-bit linear interpolation: taps gathered per frame, arithmetic four wide.
template <int Channels>
void LinearPcm16Sse(float* dst, uint32_t count, const void* src, uint64_t* position, int64_t step) {
    const unsigned char* bytes = (const unsigned char*)src;
    const __m128 sampleScale = _mm_set1_ps(1.0f / 32768);
    const __m128 weightScale = _mm_set1_ps(1.0f / 2147483648.0f);
    const __m128 one = _mm_set1_ps(1.0f);
    uint64_t pos = *position;
    uint32_t t = 0;
    for (; t + 4 <= count; t += 4) {
        alignas(16) int32_t y0[Channels][4], y1[Channels][4], weight[4];
        for (int k = 0; k < 4; ++k) {
            int64_t frame = (int32_t)(pos >> 32);
            weight[k] = (int32_t)((uint32_t)pos >> 1);
            for (int c = 0; c < Channels; ++c) {
                int16_t a, b;
                std::memcpy(&a, bytes + (frame * Channels + c) * 2, 2);
                std::memcpy(&b, bytes + ((frame + 1) * Channels + c) * 2, 2);
                y0[c][k] = a;
                y1[c][k] = b;
            }
            pos += (uint64_t)step;
        }
        __m128 w = _mm_mul_ps(_mm_cvtepi32_ps(_mm_load_si128((const __m128i*)weight)), weightScale);
        __m128 rest = _mm_sub_ps(one, w);
        __m128 out[Channels];
        for (int c = 0; c < Channels; ++c) {
            __m128 a = _mm_mul_ps(_mm_cvtepi32_ps(_mm_load_si128((const __m128i*)y0[c])), sampleScale);
            __m128 b = _mm_mul_ps(_mm_cvtepi32_ps(_mm_load_si128((const __m128i*)y1[c])), sampleScale);
            out[c] = _mm_add_ps(_mm_mul_ps(rest, a), _mm_mul_ps(w, b));
        }
        if constexpr (Channels == 1) {
            _mm_storeu_ps(dst, out[0]);
        } else {
            _mm_storeu_ps(dst, _mm_unpacklo_ps(out[0], out[1]));
            _mm_storeu_ps(dst + 4, _mm_unpackhi_ps(out[0], out[1]));
        }
        dst += 4 * Channels;
    }
    *position = pos;
    Run<KIND_LINEAR, SME_SOUND_FORMAT_PCM16, Channels>(dst, count - t, src, position, step, Channels);
}

} // namespace

void SmeResampleNone(float* dst, uint32_t count, const void* src, int format, uint64_t* position, int64_t step,
                     int channels) {
    ByFormat<KIND_NONE>(dst, count, src, format, position, step, channels);
}

void SmeResampleLinear(float* dst, uint32_t count, const void* src, int format, uint64_t* position, int64_t step,
                       int channels) {
    if (format == SME_SOUND_FORMAT_PCM16 && channels <= 2 && SmeCpuHasSse()) {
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
