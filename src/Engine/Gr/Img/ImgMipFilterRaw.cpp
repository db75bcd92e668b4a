#include <immintrin.h>

#include <type_traits>

#include "Engine/Gr/Img/ImgMipLocal.h"

using namespace IImgMip;

namespace {

// The alpha-weighted mix of 2 x 2 words of 8-bit channels (CMix32), eight texels of one destination row at a
// time. The alpha is the sum over 4 in both cases; colour sums below 2^24 divide exactly in single precision.
[[gnu::target("avx2")]] inline __m256i Channel(__m256i words, int shift) {
    return _mm256_and_si256(_mm256_srli_epi32(words, shift), _mm256_set1_epi32(0xff));
}

// Per pair of neighbours of the top and bottom rows, the largest of their four alphas less the smallest.
[[gnu::target("avx2")]] inline __m256i AlphaSpread(__m256i top, __m256i bottom) {
    const __m256i topPair = _mm256_shuffle_epi32(top, 0xB1), bottomPair = _mm256_shuffle_epi32(bottom, 0xB1);
    const __m256i high = _mm256_max_epu32(_mm256_max_epu32(top, topPair), _mm256_max_epu32(bottom, bottomPair));
    const __m256i low = _mm256_min_epu32(_mm256_min_epu32(top, topPair), _mm256_min_epu32(bottom, bottomPair));
    return _mm256_sub_epi32(high, low);
}

struct Quad {
    __m256i t0, t1, b0, b1;     // the words of 16 top and 16 bottom texels
    __m256i at0, at1, ab0, ab1; // their alphas
};

// One colour channel of the eight texels, the box where the four alphas are equal, else weighted by them; in the
// order hadd leaves.
[[gnu::target("avx2")]] inline __m256i MixChannel(const Quad& q, int shift, __m256 divisor, __m256i equal) {
    const __m256i ct0 = Channel(q.t0, shift), ct1 = Channel(q.t1, shift);
    const __m256i cb0 = Channel(q.b0, shift), cb1 = Channel(q.b1, shift);
    const __m256i sum = _mm256_hadd_epi32(_mm256_add_epi32(ct0, cb0), _mm256_add_epi32(ct1, cb1));
    const __m256i box = _mm256_srli_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(2)), 2);
    const __m256i weightedSum =
        _mm256_hadd_epi32(_mm256_add_epi32(_mm256_mullo_epi32(ct0, q.at0), _mm256_mullo_epi32(cb0, q.ab0)),
                          _mm256_add_epi32(_mm256_mullo_epi32(ct1, q.at1), _mm256_mullo_epi32(cb1, q.ab1)));
    const __m256i weighted = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(weightedSum), divisor));
    return _mm256_slli_epi32(_mm256_blendv_epi8(weighted, box, equal), shift);
}

// The alpha-weighted mix of 2 x 2 words of 8-bit channels (CMix32), eight texels of one destination row at a
// time; returns how many it made. The alpha is the sum over 4 either way; weighted sums stay below 2^24, so they
// divide exactly in single precision.
[[gnu::target("avx2")]] size_t ShrinkXYRowMix32Avx2(uint32_t* out, const uint32_t* top, const uint32_t* bottom,
                                                    size_t width) {
    size_t x = 0;
    for (; x + 8 <= width; x += 8) {
        Quad q;
        q.t0 = _mm256_loadu_si256((const __m256i*)(top + 2 * x));
        q.t1 = _mm256_loadu_si256((const __m256i*)(top + 2 * x + 8));
        q.b0 = _mm256_loadu_si256((const __m256i*)(bottom + 2 * x));
        q.b1 = _mm256_loadu_si256((const __m256i*)(bottom + 2 * x + 8));
        q.at0 = _mm256_srli_epi32(q.t0, 24);
        q.at1 = _mm256_srli_epi32(q.t1, 24);
        q.ab0 = _mm256_srli_epi32(q.b0, 24);
        q.ab1 = _mm256_srli_epi32(q.b1, 24);
        // hadd sums neighbours in the order 0 1 4 5 2 3 6 7, put right when stored.
        const __m256i alphaSum = _mm256_hadd_epi32(_mm256_add_epi32(q.at0, q.ab0), _mm256_add_epi32(q.at1, q.ab1));
        const __m256i equal = _mm256_cmpeq_epi32(
            _mm256_hadd_epi32(AlphaSpread(q.at0, q.ab0), AlphaSpread(q.at1, q.ab1)), _mm256_setzero_si256());
        const __m256 divisor = _mm256_cvtepi32_ps(_mm256_max_epi32(alphaSum, _mm256_set1_epi32(1)));
        __m256i result = _mm256_slli_epi32(_mm256_srli_epi32(alphaSum, 2), 24);
        result = _mm256_or_si256(result, MixChannel(q, 16, divisor, equal));
        result = _mm256_or_si256(result, MixChannel(q, 8, divisor, equal));
        result = _mm256_or_si256(result, MixChannel(q, 0, divisor, equal));
        _mm256_storeu_si256((__m256i*)(out + x), _mm256_permute4x64_epi64(result, 0xD8));
    }
    return x;
}

bool HasAvx2() {
    static const bool s_avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return s_avx2;
}

// Filters of the uncompressed formats: BYTES per texel, MIX the averaging rule over the loaded words.
template <unsigned BYTES, typename MIX> class TRawFilter final : public ImgMipFilter {
public:
    explicit TRawFilter(GrFormat format) : ImgMipFilter(format) {}

    void ShrinkXY(uint8_t* dst, unsigned dstPitch, ImgDims dstDims, const uint8_t* src,
                  unsigned srcPitch) const override {
        if (!dstPitch) dstPitch = dstDims.x * BYTES;
        if (!srcPitch) srcPitch = 2 * dstDims.x * BYTES;
        for (size_t y = 0; y < dstDims.y; ++y) {
            uint8_t* out = dst + y * dstPitch;
            const uint8_t* top = src + 2 * y * srcPitch;
            const uint8_t* bottom = top + srcPitch;
            size_t x = 0;
            if constexpr (BYTES == 4 && std::is_same_v<MIX, CMix32>) {
                if (HasAvx2())
                    x = ShrinkXYRowMix32Avx2((uint32_t*)out, (const uint32_t*)top, (const uint32_t*)bottom, dstDims.x);
            }
            for (; x < dstDims.x; ++x) {
                const uint32_t samples[4] = {
                    IImg::Load<BYTES>(top + 2 * x * BYTES), IImg::Load<BYTES>(top + (2 * x + 1) * BYTES),
                    IImg::Load<BYTES>(bottom + 2 * x * BYTES), IImg::Load<BYTES>(bottom + (2 * x + 1) * BYTES)};
                IImg::Store<BYTES>(out + x * BYTES, MIX::template Mix<4>(samples));
            }
        }
    }

    void ShrinkX(uint8_t* dst, unsigned dstPitch, ImgDims dstDims, const uint8_t* src,
                 unsigned srcPitch) const override {
        if (!dstPitch) dstPitch = dstDims.x * BYTES;
        if (!srcPitch) srcPitch = 2 * dstDims.x * BYTES;
        for (size_t y = 0; y < dstDims.y; ++y) {
            uint8_t* out = dst + y * dstPitch;
            const uint8_t* row = src + y * srcPitch;
            for (size_t x = 0; x < dstDims.x; ++x) {
                const uint32_t samples[2] = {IImg::Load<BYTES>(row + 2 * x * BYTES),
                                             IImg::Load<BYTES>(row + (2 * x + 1) * BYTES)};
                IImg::Store<BYTES>(out + x * BYTES, MIX::template Mix<2>(samples));
            }
        }
    }

    void ShrinkY(uint8_t* dst, unsigned dstPitch, ImgDims dstDims, const uint8_t* src,
                 unsigned srcPitch) const override {
        if (!dstPitch) dstPitch = dstDims.x * BYTES;
        if (!srcPitch) srcPitch = dstDims.x * BYTES;
        for (size_t y = 0; y < dstDims.y; ++y) {
            uint8_t* out = dst + y * dstPitch;
            const uint8_t* top = src + 2 * y * srcPitch;
            const uint8_t* bottom = top + srcPitch;
            for (size_t x = 0; x < dstDims.x; ++x) {
                const uint32_t samples[2] = {IImg::Load<BYTES>(top + x * BYTES), IImg::Load<BYTES>(bottom + x * BYTES)};
                IImg::Store<BYTES>(out + x * BYTES, MIX::template Mix<2>(samples));
            }
        }
    }
};

constexpr Field ALPHA_4444 = {12, 0xf}, RED_4444 = {8, 0xf}, GREEN_4444 = {4, 0xf}, BLUE_4444 = {0, 0xf};
constexpr Field ALPHA_1555 = {15, 1}, RED_555 = {10, 0x1f}, GREEN_555 = {5, 0x1f}, BLUE_555 = {0, 0x1f};
constexpr Field RED_565 = {11, 0x1f}, GREEN_565 = {5, 0x3f}, BLUE_565 = {0, 0x1f};
constexpr Field ALPHA_AL88 = {8, 0xff}, LUM_AL88 = {0, 0xff};
constexpr Field ALPHA_AL44 = {4, 0xf}, LUM_AL44 = {0, 0xf};
constexpr Field BYTE_0 = {0, 0xff}, BYTE_1 = {8, 0xff}, BYTE_2 = {16, 0xff};

using CFilter32 = TRawFilter<4, CMix32>; // the X byte of XRGB 8888 counts as alpha
using CFilter4444 = TRawFilter<2, TAlphaWeighted<ALPHA_4444, RED_4444, GREEN_4444, BLUE_4444>>;
using CFilter1555 = TRawFilter<2, TOneBitAlpha<ALPHA_1555, RED_555, GREEN_555, BLUE_555>>;
using CFilter24 = TRawFilter<3, TBox<BYTE_0, BYTE_1, BYTE_2>>;
using CFilter565 = TRawFilter<2, TBox<RED_565, GREEN_565, BLUE_565>>;
using CFilter555 = TRawFilter<2, TBox<RED_555, GREEN_555, BLUE_555>>; // the top bit comes out clear
using CFilterAl88 = TRawFilter<2, TAlphaWeighted<ALPHA_AL88, LUM_AL88>>;
using CFilterAl44 = TRawFilter<1, TAlphaWeighted<ALPHA_AL44, LUM_AL44>>;
using CFilter8 = TRawFilter<1, TBox<BYTE_0>>;

} // namespace

void IImgMip::RegisterRawFilters() {
    static CFilter32 s_filterArgb8888(GR_FORMAT_ARGB8888), s_filterAbgr8888(GR_FORMAT_ABGR8888),
        s_filterXrgb8888(GR_FORMAT_XRGB8888);
    static CFilter4444 s_filterArgb4444(GR_FORMAT_ARGB4444);
    static CFilter1555 s_filterArgb1555(GR_FORMAT_ARGB1555);
    static CFilter24 s_filterRgb888(GR_FORMAT_RGB888), s_filterBgr888(GR_FORMAT_BGR888);
    static CFilter565 s_filterRgb565(GR_FORMAT_RGB565);
    static CFilter555 s_filterRgb555(GR_FORMAT_RGB555);
    static CFilterAl88 s_filterAl88(GR_FORMAT_AL88);
    static CFilterAl44 s_filterAl44(GR_FORMAT_AL44);
    static CFilter8 s_filterAl8(GR_FORMAT_AL8), s_filterL8(GR_FORMAT_L8), s_filterA8(GR_FORMAT_A8);
}

namespace {

[[maybe_unused]] const bool s_registered = (IImgMip::RegisterRawFilters(), true);

} // namespace
