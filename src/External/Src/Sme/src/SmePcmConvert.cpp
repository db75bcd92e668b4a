/*
 * Converts runs of samples between the integer PCM formats and 32-bit float, each side with its
 * own stride. Integer to float is divided by full scale and left unclamped; a float source, float
 * to float included, is scaled and then held in range by WriteSample. Packed 16-bit output goes
 * through the vector loops first, which return how many samples they finished, and the scalar loop
 * takes the rest. The three must agree sample for sample, so a change to truncation or clamping
 * belongs in each.
 */
#include <cstring>
#include <immintrin.h>

#include "SmeCpu.h"
#include "SmePcmConvert.h"
#include "SmeSoundFormat.h"

namespace {

// Zero marks an unknown format, which SmePcmConvert rejects before the default cases below could
// treat it as float.
int SampleBytes(int format) {
    switch (format) {
    case SME_SOUND_FORMAT_PCM8: return 1;
    case SME_SOUND_FORMAT_PCM16: return 2;
    case SME_SOUND_FORMAT_PCM24: return 3;
    case SME_SOUND_FORMAT_PCM32:
    case SME_SOUND_FORMAT_PCMFLOAT: return 4;
    default: return 0;
    }
}

// Integers keep their own magnitude, not yet divided by full scale. The memcpy calls let p have
// any alignment.
float ReadSample(const unsigned char* p, int format) {
    switch (format) {
    case SME_SOUND_FORMAT_PCM8: return (float)(signed char)*p;
    case SME_SOUND_FORMAT_PCM16: {
        int16_t s;
        std::memcpy(&s, p, 2);
        return (float)s;
    }
    case SME_SOUND_FORMAT_PCM24:
        // The bytes fill the top of a 32-bit word so that shifting back extends the sign: FF FF FF
        // becomes 0xFFFFFF00, which is -256, and then -1.
        return (float)((int32_t)((uint32_t)p[0] << 8 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 24) >> 8);
    case SME_SOUND_FORMAT_PCM32: {
        int32_t s;
        std::memcpy(&s, p, 4);
        return (float)s;
    }
    default: {
        float s;
        std::memcpy(&s, p, 4);
        return s;
    }
    }
}

float FullScale(int format) {
    switch (format) {
    case SME_SOUND_FORMAT_PCM8: return 128.0f;
    case SME_SOUND_FORMAT_PCM16: return 32768.0f;
    case SME_SOUND_FORMAT_PCM24: return 8388608.0f;
    case SME_SOUND_FORMAT_PCM32: return 2147483648.0f;
    default: return 1.0f;
    }
}

// Truncated toward zero, then held inside lo..hi; NaN gives 0.
int32_t TruncateClamped(float v, int32_t lo, int32_t hi) {
    if (v != v) return 0;
    // Comparing with hi + 1 leaves fractions above hi to the truncation: with hi 127, 127.9 passes
    // on and becomes 127, while 128 is caught here.
    if (v >= (float)hi + 1.0f) return hi;
    if (v <= (float)lo - 1.0f) return lo;
    return (int32_t)v;
}

void WriteSample(unsigned char* p, int format, float v) {
    switch (format) {
    case SME_SOUND_FORMAT_PCM8: *p = (unsigned char)(signed char)TruncateClamped(v, -128, 127); break;
    case SME_SOUND_FORMAT_PCM16: {
        int16_t s = (int16_t)TruncateClamped(v, -32768, 32767);
        std::memcpy(p, &s, 2);
        break;
    }
    case SME_SOUND_FORMAT_PCM24: {
        int32_t s = TruncateClamped(v, -8388608, 8388607);
        p[0] = (unsigned char)s;
        p[1] = (unsigned char)(s >> 8);
        p[2] = (unsigned char)(s >> 16);
        break;
    }
    case SME_SOUND_FORMAT_PCM32: {
        // Both ends give the symmetric extreme; -2^31 itself passes through.
        int32_t s = v != v ? 0 : v < -2147483648.0f ? -2147483647 : v >= 2147483648.0f ? 2147483647 : (int32_t)v;
        std::memcpy(p, &s, 4);
        break;
    }
    default: {
        // NaN is tested first because both comparisons are false for it and would let it through.
        float s = v != v ? 0.0f : v < -1.0f ? -1.0f : v > 1.0f ? 1.0f : v;
        std::memcpy(p, &s, 4);
        break;
    }
    }
}

// Four samples a step with the scalar path's results: truncation, clamping and NaN as 0.
uint32_t FloatToPcm16Sse(int16_t* dst, const float* src, uint32_t count, float userScale) {
    const __m128 scale = _mm_set1_ps(userScale);
    const __m128 full = _mm_set1_ps(32768.0f);
    const __m128 hi = _mm_set1_ps(32767.0f);
    uint32_t i = 0;
    // A scale of 1 changes no sample, NaN included (it becomes 0 either way).
    const bool scaled = userScale != 1.0f;
    for (; i + 8 <= count; i += 8) {
        __m128 a = _mm_loadu_ps(src + i), b = _mm_loadu_ps(src + i + 4);
        if (scaled) a = _mm_mul_ps(a, scale), b = _mm_mul_ps(b, scale);
        a = _mm_mul_ps(a, full);
        b = _mm_mul_ps(b, full);
        // The ordered comparison gives a zero mask for NaN, so the AND makes those lanes 0. It
        // must precede the minimum, which returns its second operand for NaN and would give 32767.
        a = _mm_and_ps(a, _mm_cmpord_ps(a, a));
        b = _mm_and_ps(b, _mm_cmpord_ps(b, b));
        // Below the range the conversion gives at most -32768 (INT32_MIN beyond 32 bits), and the packing
        // saturates it there; only the top needs its clamp.
        a = _mm_min_ps(a, hi);
        b = _mm_min_ps(b, hi);
        __m128i packed = _mm_packs_epi32(_mm_cvttps_epi32(a), _mm_cvttps_epi32(b));
        _mm_storeu_si128((__m128i*)(dst + i), packed);
    }
    return i;
}

// The same steps on sixteen samples; the packing works within each half, so the middle quarters swap after.
__attribute__((target("avx2"))) uint32_t FloatToPcm16Avx2(int16_t* dst, const float* src, uint32_t count,
                                                          float userScale) {
    const __m256 scale = _mm256_set1_ps(userScale);
    const __m256 full = _mm256_set1_ps(32768.0f);
    const __m256 hi = _mm256_set1_ps(32767.0f);
    const bool scaled = userScale != 1.0f;
    uint32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m256 a = _mm256_loadu_ps(src + i), b = _mm256_loadu_ps(src + i + 8);
        if (scaled) a = _mm256_mul_ps(a, scale), b = _mm256_mul_ps(b, scale);
        a = _mm256_mul_ps(a, full);
        b = _mm256_mul_ps(b, full);
        a = _mm256_and_ps(a, _mm256_cmp_ps(a, a, _CMP_ORD_Q));
        b = _mm256_and_ps(b, _mm256_cmp_ps(b, b, _CMP_ORD_Q));
        a = _mm256_min_ps(a, hi);
        b = _mm256_min_ps(b, hi);
        __m256i packed = _mm256_packs_epi32(_mm256_cvttps_epi32(a), _mm256_cvttps_epi32(b));
        // The packing leaves a's low half, b's low, a's high, b's high; 0xD8 picks quarters 0, 2,
        // 1, 3 and so restores the source order.
        _mm256_storeu_si256((__m256i*)(dst + i), _mm256_permute4x64_epi64(packed, 0xD8));
    }
    return i;
}

} // namespace

SmeResult SmePcmConvert(void* dst, const void* src, int dstFormat, int srcFormat, uint32_t count, int dstStride,
                        int srcStride, float scale) {
    int dstBytes = SampleBytes(dstFormat);
    int srcBytes = SampleBytes(srcFormat);
    if (!dstBytes || !srcBytes || (dstFormat != SME_SOUND_FORMAT_PCMFLOAT && srcFormat != SME_SOUND_FORMAT_PCMFLOAT))
        return SME_ERR_FORMAT_PAIR;
    unsigned char* out = (unsigned char*)dst;
    const unsigned char* in = (const unsigned char*)src;
    uint32_t i = 0;
    // Float to float takes the clamping path below.
    if (dstFormat == SME_SOUND_FORMAT_PCMFLOAT && srcFormat != SME_SOUND_FORMAT_PCMFLOAT) {
        // A 16-bit 16384 at scale 1 becomes 16384 / 32768 = 0.5. A larger scale can take the
        // result past 1.
        float unit = 1.0f / FullScale(srcFormat);
        for (; i < count; ++i) {
            float v = ReadSample(in + (size_t)i * srcStride * srcBytes, srcFormat) * scale * unit;
            std::memcpy(out + (size_t)i * dstStride * 4, &v, 4);
        }
        return SME_OK;
    }
    float full = FullScale(dstFormat);
    // The vector loops work on adjacent samples, so both strides must be 1. Of 29 samples with
    // AVX2, the first call does 16, the second 8 and the scalar loop the last 5.
    if (dstFormat == SME_SOUND_FORMAT_PCM16 && dstStride == 1 && srcStride == 1 && SmeCpuHasSse()) {
        if (SmeCpuHasAvx2()) i = FloatToPcm16Avx2((int16_t*)dst, (const float*)src, count, scale);
        i += FloatToPcm16Sse((int16_t*)dst + i, (const float*)src + i, count - i, scale);
    }
    for (; i < count; ++i)
        WriteSample(out + (size_t)i * dstStride * dstBytes, dstFormat,
                    ReadSample(in + (size_t)i * srcStride * 4, SME_SOUND_FORMAT_PCMFLOAT) * scale * full);
    return SME_OK;
}
