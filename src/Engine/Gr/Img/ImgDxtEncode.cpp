/*
 * Compresses 4 x 4 ARGB texels into the words of a block. ImgDxtEncodeBlock writes the alpha half,
 * adapts the colours to the alpha where the mode asks for it, and hands them to EncodeColorBlock.
 * That function fills a Fit with luma and chroma planes, derives starting endpoints from a
 * least-squares line, and then moves one endpoint field at a time, scoring each Candidate against
 * the unchanged Fit. The functions ending in Avx2 mirror the scalar ones, so a change to one must
 * be made in both or blocks will encode differently from one processor to the next.
 */
#include <bit>
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "Engine/Gr/Img/ImgDxtLocal.h"

using namespace IImgBlt;
using namespace IImgDxt;

namespace {

// Luma and chroma in units of 65793 per 8-bit step, each 0 .. 0xffffff for 8-bit input.
enum : unsigned { CH_Y, CH_CB, CH_CR, CHANNELS };
struct Ycc {
    uint32_t c[CHANNELS];
};

// The luma weights sum to 65793, so white gives 65793 * 255 = 0xffffff. In each chroma sum the
// positive weight is 32897 and the negative ones total 32896; the bias 0x7fff80 is 32896 * 255,
// which lifts the lowest possible value to exactly 0 and the highest to 0xffffff. Changing one
// weight without the others or the bias could make the unsigned result wrap.
inline Ycc ToYcc(uint32_t rgb) {
    int32_t r = (int32_t)Red(rgb), g = (int32_t)Green(rgb), b = (int32_t)Blue(rgb);
    return {{(uint32_t)(13992 * r + 47053 * g + 4748 * b), (uint32_t)(32897 * b - 7540 * r - 25356 * g + 0x7fff80),
             (uint32_t)(32897 * r - 29881 * g - 3015 * b + 0x7fff80)}};
}

uint32_t Clamp255(int64_t value) {
    return value < 0 ? 0 : value > 255 ? 255 : (uint32_t)value;
}

// Back to 0x00RRGGBB; the shifts round toward minus infinity.
uint32_t FromYcc(const Ycc& ycc) {
    // Luma is shifted so that the integer part of each sum lies above bit 32, which needs 64-bit
    // arithmetic. The clamps matter even for plain colours: for white the red sum gives 458 - 202
    // = 256, and for black 201 - 202 = -1.
    int64_t y = (int64_t)ycc.c[CH_Y] << 16, cb = ycc.c[CH_CB], cr = ycc.c[CH_CR];
    int64_t r = ((y + 103197 * cr + 0x71A00000) >> 32) - 202;
    int64_t g = ((y - 12272 * cb - 30688 * cr + 0xE8400000) >> 32) + 83;
    int64_t b = ((y + 121613 * cb + 0x79B00000) >> 32) - 238;
    return Argb(0, Clamp255(r), Clamp255(g), Clamp255(b));
}

inline uint32_t Abs(int32_t value) {
    return (uint32_t)(value < 0 ? -value : value);
}

// One pair of 5-6-5 endpoints and the result of scoring it. EncodeColorBlock copies the whole
// struct when it becomes the best, so the indices and channel errors stay matched to their
// endpoints.
struct Candidate {
    uint32_t e0, e1;
    uint32_t indices;
    uint32_t error;
    int32_t channelError[3]; // blue, green, red: texels minus their entries, summed
};

// The fitting of one colour block: the texels in luma and chroma, which of them are opaque, and the block's mode.
struct Fit {
    int32_t planes[CHANNELS][16]; // luma and chroma; a transparent texel repeats the first opaque one
    int32_t minimum[CHANNELS];    // over the planes: transparent texels change no extreme
    int32_t maximum[CHANNELS];
    int32_t planeSum[CHANNELS]; // of the opaque texels: below 2^28
    int32_t channelSum[3];      // blue, green and red of the opaque texels, summed
    uint32_t opaque;            // bit p set for an opaque texel
    unsigned count;
    bool four;
};

// The planes, extremes and channel sums of the texels whose bits are set in fit->opaque; the others stand in for
// the first opaque texel.
void FillPlanes(Fit* fit, const uint32_t texels[16]) {
    // At least one bit of opaque must be set: countr_zero of 0 is 32, which is past the end of
    // texels. EncodeColorBlock returns early for a block without opaque texels.
    uint32_t stand = texels[std::countr_zero(fit->opaque)];
    fit->channelSum[0] = fit->channelSum[1] = fit->channelSum[2] = 0;
    for (unsigned p = 0; p < BLOCK_PIXELS; ++p) {
        bool opaque = fit->opaque >> p & 1;
        Ycc ycc = ToYcc(opaque ? texels[p] : stand);
        for (unsigned ch = 0; ch < CHANNELS; ++ch)
            fit->planes[ch][p] = (int32_t)ycc.c[ch];
        // Channel 0 is blue because it sits in the lowest byte; the field tables in
        // EncodeColorBlock use the same order.
        for (unsigned channel = 0; channel < 3; ++channel)
            fit->channelSum[channel] += opaque ? (int32_t)(texels[p] >> (8 * channel) & 0xff) : 0;
    }
    for (unsigned ch = 0; ch < CHANNELS; ++ch) {
        int32_t lo = fit->planes[ch][0], hi = lo, sum = 0;
        for (unsigned p = 0; p < BLOCK_PIXELS; ++p) {
            lo = fit->planes[ch][p] < lo ? fit->planes[ch][p] : lo;
            hi = fit->planes[ch][p] > hi ? fit->planes[ch][p] : hi;
            sum += (int32_t)(fit->opaque >> p & 1) * fit->planes[ch][p];
        }
        fit->minimum[ch] = lo;
        fit->maximum[ch] = hi;
        fit->planeSum[ch] = sum;
    }
}

// The terms of the least-squares sums of one texel: its weight times the squared distance of the dominant
// channel from its mean, and times that distance times each other channel.
struct Terms {
    double squares[16];
    double products[2][16];
};

void FillTerms(const Fit& fit, const int32_t* x, const int32_t* y0, const int32_t* y1, double meanX, Terms* terms) {
    for (unsigned p = 0; p < BLOCK_PIXELS; ++p) {
        double weight = fit.opaque >> p & 1;
        double dx = x[p] - meanX;
        terms->squares[p] = weight * (dx * dx);
        // The other channel needs no mean taken off: the distances dx of the opaque texels sum to
        // zero apart from rounding, so a constant subtracted from y0 would cancel out of the
        // total.
        terms->products[0][p] = weight * (dx * y0[p]);
        terms->products[1][p] = weight * (dx * y1[p]);
    }
}

// Each opaque texel takes the nearest palette entry by 2 |dY| + |dCb| + |dCr|, the lower index on ties;
// transparent texels take entry 3. The distances are computed for all texels at once, entry by entry.
void Evaluate(const Fit& fit, Candidate* candidate) {
    uint32_t palette[4];
    ColorPalette(candidate->e0, candidate->e1, palette);
    // Entry 3 of a three-colour block is the transparent one, so opaque texels may not choose it.
    unsigned usable = fit.four ? 4 : 3;

    uint32_t nearest[16], chosen[16] = {};
    for (unsigned p = 0; p < BLOCK_PIXELS; ++p)
        nearest[p] = 0xffffffff;
    for (unsigned i = 0; i < usable; ++i) {
        Ycc entry = ToYcc(palette[i]);
        int32_t y = (int32_t)entry.c[CH_Y], cb = (int32_t)entry.c[CH_CB], cr = (int32_t)entry.c[CH_CR];
        for (unsigned p = 0; p < BLOCK_PIXELS; ++p) {
            // One grey step in all three channels moves luma by 65793 and each chroma by 1, a
            // distance of 2 * 65793 + 2 = 131588.
            uint32_t distance =
                2 * Abs(fit.planes[CH_Y][p] - y) + Abs(fit.planes[CH_CB][p] - cb) + Abs(fit.planes[CH_CR][p] - cr);
            bool nearer = distance < nearest[p];
            nearest[p] = nearer ? distance : nearest[p];
            chosen[p] = nearer ? i : chosen[p];
        }
    }

    // Channel errors from the opaque texels' channel sums less the entries they chose, counted.
    uint32_t indices = 0, error = 0, uses[4] = {};
    for (unsigned p = 0; p < BLOCK_PIXELS; ++p) {
        bool opaque = fit.opaque >> p & 1;
        uint32_t index = opaque ? chosen[p] : 3;
        indices |= index << (2 * p);
        error += opaque ? nearest[p] : 0;
        // Transparent texels add 0, so their entry 3 does not enter the channel errors.
        uses[index] += opaque;
    }
    candidate->indices = indices;
    candidate->error = error;
    for (unsigned channel = 0; channel < 3; ++channel) {
        int32_t chosenSum = 0;
        for (unsigned i = 0; i < 4; ++i)
            chosenSum += (int32_t)(uses[i] * (palette[i] >> (8 * channel) & 0xff));
        // A positive value means the texels hold more of the channel than their entries, so
        // EncodeColorBlock moves the endpoint up. Texels summing to 300 against entries summing to
        // 270 give 30.
        candidate->channelError[channel] = fit.channelSum[channel] - chosenSum;
    }
}

#if defined(__x86_64__) || defined(__i386__)

// The target attribute allows AVX2 instructions here even when the rest of the build does not
// assume them, so these functions may run only after HasColorVectors has returned true.
[[gnu::target("avx2")]] inline __m256i Mul(__m256i v, int k) {
    return _mm256_mullo_epi32(v, _mm256_set1_epi32(k));
}

// The eight lanes reduced: lane 0 of the result holds the minimum, maximum or sum of all.
[[gnu::target("avx2")]] inline __m128i Halves(__m256i v) {
    return _mm256_extracti128_si256(v, 1);
}
[[gnu::target("avx2")]] inline int32_t ReduceMin(__m256i v) {
    // Folds eight lanes to four, two and one: shuffle 0x4e swaps the 64-bit halves and 0xb1 swaps
    // neighbouring lanes. The other two reductions work the same way.
    __m128i x = _mm_min_epi32(_mm256_castsi256_si128(v), Halves(v));
    x = _mm_min_epi32(x, _mm_shuffle_epi32(x, 0x4e));
    return _mm_cvtsi128_si32(_mm_min_epi32(x, _mm_shuffle_epi32(x, 0xb1)));
}
[[gnu::target("avx2")]] inline int32_t ReduceMax(__m256i v) {
    __m128i x = _mm_max_epi32(_mm256_castsi256_si128(v), Halves(v));
    x = _mm_max_epi32(x, _mm_shuffle_epi32(x, 0x4e));
    return _mm_cvtsi128_si32(_mm_max_epi32(x, _mm_shuffle_epi32(x, 0xb1)));
}
[[gnu::target("avx2")]] inline int32_t ReduceSum(__m256i v) {
    __m128i x = _mm_add_epi32(_mm256_castsi256_si128(v), Halves(v));
    x = _mm_add_epi32(x, _mm_shuffle_epi32(x, 0x4e));
    return _mm_cvtsi128_si32(_mm_add_epi32(x, _mm_shuffle_epi32(x, 0xb1)));
}

// FillPlanes eight texels a vector: the same products and sums.
[[gnu::target("avx2")]] void FillPlanesAvx2(Fit* fit, const uint32_t texels[16]) {
    __m256i stand = _mm256_set1_epi32((int)texels[std::countr_zero(fit->opaque)]);
    __m256i byte = _mm256_set1_epi32(0xff);
    __m256i minimum[CHANNELS], maximum[CHANNELS], planeSums[CHANNELS], sums[3];
    for (unsigned half = 0; half < 2; ++half) {
        __m256i transparent = _mm256_and_si256(_mm256_set1_epi32((int)(fit->opaque >> (8 * half))),
                                               _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128));
        transparent = _mm256_cmpeq_epi32(_mm256_setzero_si256(), transparent);
        __m256i texel = _mm256_blendv_epi8(_mm256_loadu_si256((const __m256i*)(texels + 8 * half)), stand, transparent);
        __m256i r = _mm256_and_si256(_mm256_srli_epi32(texel, 16), byte);
        __m256i g = _mm256_and_si256(_mm256_srli_epi32(texel, 8), byte);
        __m256i b = _mm256_and_si256(texel, byte);
        __m256i planes[CHANNELS];
        planes[CH_Y] = _mm256_add_epi32(_mm256_add_epi32(Mul(r, 13992), Mul(g, 47053)), Mul(b, 4748));
        planes[CH_CB] = _mm256_add_epi32(_mm256_sub_epi32(_mm256_sub_epi32(Mul(b, 32897), Mul(r, 7540)), Mul(g, 25356)),
                                         _mm256_set1_epi32(0x7fff80));
        planes[CH_CR] = _mm256_add_epi32(_mm256_sub_epi32(_mm256_sub_epi32(Mul(r, 32897), Mul(g, 29881)), Mul(b, 3015)),
                                         _mm256_set1_epi32(0x7fff80));
        for (unsigned ch = 0; ch < CHANNELS; ++ch) {
            _mm256_storeu_si256((__m256i*)(fit->planes[ch] + 8 * half), planes[ch]);
            minimum[ch] = half ? _mm256_min_epi32(minimum[ch], planes[ch]) : planes[ch];
            maximum[ch] = half ? _mm256_max_epi32(maximum[ch], planes[ch]) : planes[ch];
            __m256i opaquePlane = _mm256_andnot_si256(transparent, planes[ch]);
            planeSums[ch] = half ? _mm256_add_epi32(planeSums[ch], opaquePlane) : opaquePlane;
        }
        __m256i channels[3] = {_mm256_andnot_si256(transparent, b), _mm256_andnot_si256(transparent, g),
                               _mm256_andnot_si256(transparent, r)};
        for (unsigned channel = 0; channel < 3; ++channel)
            sums[channel] = half ? _mm256_add_epi32(sums[channel], channels[channel]) : channels[channel];
    }
    for (unsigned ch = 0; ch < CHANNELS; ++ch) {
        fit->minimum[ch] = ReduceMin(minimum[ch]);
        fit->maximum[ch] = ReduceMax(maximum[ch]);
        fit->planeSum[ch] = ReduceSum(planeSums[ch]);
    }
    for (unsigned channel = 0; channel < 3; ++channel)
        fit->channelSum[channel] = ReduceSum(sums[channel]);
}

// FillTerms four texels a vector: the same operations on each.
[[gnu::target("avx2")]] void FillTermsAvx2(const Fit& fit, const int32_t* x, const int32_t* y0, const int32_t* y1,
                                           double meanX, Terms* terms) {
    __m256d mean = _mm256_set1_pd(meanX);
    for (unsigned p = 0; p < BLOCK_PIXELS; p += 4) {
        uint32_t bits = fit.opaque >> p;
        // The setr form puts the bit of texel p in lane 0, matching the order in which x, y0 and
        // y1 are loaded.
        __m256d weight = _mm256_setr_pd(bits & 1, bits >> 1 & 1, bits >> 2 & 1, bits >> 3 & 1);
        __m256d dx = _mm256_sub_pd(_mm256_cvtepi32_pd(_mm_loadu_si128((const __m128i*)(x + p))), mean);
        __m256d first = _mm256_cvtepi32_pd(_mm_loadu_si128((const __m128i*)(y0 + p)));
        __m256d second = _mm256_cvtepi32_pd(_mm_loadu_si128((const __m128i*)(y1 + p)));
        // The grouping is that of the scalar code, weight * (dx * dx), so each product rounds the
        // same way.
        _mm256_storeu_pd(terms->squares + p, _mm256_mul_pd(weight, _mm256_mul_pd(dx, dx)));
        _mm256_storeu_pd(terms->products[0] + p, _mm256_mul_pd(weight, _mm256_mul_pd(dx, first)));
        _mm256_storeu_pd(terms->products[1] + p, _mm256_mul_pd(weight, _mm256_mul_pd(dx, second)));
    }
}

// Evaluate with the distances of eight texels a vector.
[[gnu::target("avx2")]] void EvaluateAvx2(const Fit& fit, Candidate* candidate) {
    uint32_t palette[4];
    ColorPalette(candidate->e0, candidate->e1, palette);
    unsigned usable = fit.four ? 4 : 3;

    __m256i planes[CHANNELS][2];
    for (unsigned ch = 0; ch < CHANNELS; ++ch) {
        for (unsigned half = 0; half < 2; ++half)
            planes[ch][half] = _mm256_loadu_si256((const __m256i*)(fit.planes[ch] + 8 * half));
    }
    // Distances stay below 2^27, so signed comparisons serve.
    __m256i nearest[2] = {_mm256_set1_epi32(0x7fffffff), _mm256_set1_epi32(0x7fffffff)};
    __m256i chosen[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
    for (unsigned i = 0; i < usable; ++i) {
        Ycc entry = ToYcc(palette[i]);
        __m256i y = _mm256_set1_epi32((int)entry.c[CH_Y]), cb = _mm256_set1_epi32((int)entry.c[CH_CB]),
                cr = _mm256_set1_epi32((int)entry.c[CH_CR]), index = _mm256_set1_epi32((int)i);
        for (unsigned half = 0; half < 2; ++half) {
            __m256i dy = _mm256_abs_epi32(_mm256_sub_epi32(planes[CH_Y][half], y));
            __m256i dcb = _mm256_abs_epi32(_mm256_sub_epi32(planes[CH_CB][half], cb));
            __m256i dcr = _mm256_abs_epi32(_mm256_sub_epi32(planes[CH_CR][half], cr));
            __m256i distance = _mm256_add_epi32(_mm256_add_epi32(_mm256_add_epi32(dy, dy), dcb), dcr);
            // This must be computed before nearest is updated. The strict comparison leaves ties
            // with the lower index, as in Evaluate.
            __m256i nearer = _mm256_cmpgt_epi32(nearest[half], distance);
            nearest[half] = _mm256_min_epi32(nearest[half], distance);
            chosen[half] = _mm256_blendv_epi8(chosen[half], index, nearer);
        }
    }

    // Index bits by texel: bit 0 and bit 1 of each chosen entry, then spread into 2-bit fields.
    uint32_t low = 0, high = 0, uses[4] = {};
    for (unsigned half = 0; half < 2; ++half) {
        // movemask collects the sign bits, so bit 0 of each index is shifted up by 31 and bit 1 by
        // 30.
        __m256 bit0 = _mm256_castsi256_ps(_mm256_slli_epi32(chosen[half], 31));
        __m256 bit1 = _mm256_castsi256_ps(_mm256_slli_epi32(chosen[half], 30));
        low |= (uint32_t)_mm256_movemask_ps(bit0) << (8 * half);
        high |= (uint32_t)_mm256_movemask_ps(bit1) << (8 * half);
        for (unsigned i = 0; i < 4; ++i) {
            __m256i is = _mm256_cmpeq_epi32(chosen[half], _mm256_set1_epi32((int)i));
            uint32_t mask = (uint32_t)_mm256_movemask_ps(_mm256_castsi256_ps(is)) << (8 * half);
            uses[i] += (unsigned)std::popcount(mask & fit.opaque);
        }
    }
    // Moves bit n to bit 2n by halving the groups step by step: 0xb, with bits 0, 1 and 3 set,
    // becomes 0x45, with bits 0, 2 and 6 set.
    auto spread = [](uint32_t bits) {
        bits = (bits | bits << 8) & 0x00ff00ff;
        bits = (bits | bits << 4) & 0x0f0f0f0f;
        bits = (bits | bits << 2) & 0x33333333;
        return (bits | bits << 1) & 0x55555555;
    };
    uint32_t opaqueFields = spread(fit.opaque) * 3;
    // Multiplying the spread mask by 3 fills both bits of each opaque field, and its complement
    // gives transparent texels index 3. With only texel 0 transparent, opaqueFields is 0xfffffffc
    // and the low two bits become 3.
    candidate->indices = ((spread(low) | spread(high) << 1) & opaqueFields) | ~opaqueFields;

    // Sixteen distances below 2^27 sum below 2^31.
    __m256i lanes = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    __m256i opaque0 = _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32((int)fit.opaque), lanes), lanes);
    __m256i opaque1 = _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32((int)(fit.opaque >> 8)), lanes), lanes);
    candidate->error = (uint32_t)ReduceSum(
        _mm256_add_epi32(_mm256_and_si256(opaque0, nearest[0]), _mm256_and_si256(opaque1, nearest[1])));
    for (unsigned channel = 0; channel < 3; ++channel) {
        int32_t chosenSum = 0;
        for (unsigned i = 0; i < 4; ++i)
            chosenSum += (int32_t)(uses[i] * (palette[i] >> (8 * channel) & 0xff));
        candidate->channelError[channel] = fit.channelSum[channel] - chosenSum;
    }
}
#else
// On other processors these names forward to the scalar code, so the callers compile unchanged and
// get the same result whatever they pass for vectors.
void FillPlanesAvx2(Fit* fit, const uint32_t texels[16]) {
    FillPlanes(fit, texels);
}
void EvaluateAvx2(const Fit& fit, Candidate* candidate) {
    Evaluate(fit, candidate);
}
void FillTermsAvx2(const Fit& fit, const int32_t* x, const int32_t* y0, const int32_t* y1, double meanX, Terms* terms) {
    FillTerms(fit, x, y0, y1, meanX, terms);
}
#endif

// The other two channels on their least-squares lines over the dominant channel, at the dominant minimum
// (low) and maximum (high). Transparent texels weigh 0, so every sum keeps the opaque texels' order. The plain
// sums are sums of integers below 2^53, exact in any order.
void FitLines(const Fit& fit, unsigned dominant, Ycc* low, Ycc* high, bool vectors) {
    // The two channels other than the dominant one, in ascending order; sums, products and results
    // below are matched by this position. A dominant CH_CB gives {CH_Y, CH_CR}.
    unsigned others[2];
    for (unsigned ch = 0, i = 0; ch < CHANNELS; ++ch) {
        if (ch != dominant) others[i++] = ch;
    }
    const int32_t* x = fit.planes[dominant];
    const int32_t* y0 = fit.planes[others[0]];
    const int32_t* y1 = fit.planes[others[1]];
    double n = fit.count, sumX = fit.planeSum[dominant];
    double sumY[2] = {(double)fit.planeSum[others[0]], (double)fit.planeSum[others[1]]};
    double meanX = sumX / n;
    // Each term alone first, as they need no order; then the sums in texel order.
    Terms terms;
    vectors ? FillTermsAvx2(fit, x, y0, y1, meanX, &terms) : FillTerms(fit, x, y0, y1, meanX, &terms);
    double denominator = 0, numerator[2] = {0, 0};
    for (unsigned p = 0; p < BLOCK_PIXELS; ++p) {
        denominator += terms.squares[p];
        numerator[0] += terms.products[0][p];
        numerator[1] += terms.products[1][p];
    }
    for (unsigned i = 0; i < 2; ++i) {
        double slope = 0, intercept = sumY[i] / n;
        // When the opaque texels agree in the dominant channel the denominator is 0 or a rounding
        // residue. Dividing by it would give a meaningless slope, so the line stays flat at the
        // mean.
        if (denominator >= 1) {
            slope = numerator[i] / denominator;
            // A line this steep is dropped as well; intercept still holds the mean set above.
            if (std::fabs(slope) > 100)
                slope = 0;
            else
                intercept = (sumY[i] - slope * sumX) / n;
        }
        // The limits are applied before the cast because converting a double outside the range of
        // uint32_t is undefined. Values above 0xffffff may still pass; FromYcc computes in 64 bits
        // and clamps its result.
        auto at = [slope, intercept](uint32_t value) {
            double fitted = intercept + slope * value;
            return fitted <= 0 ? 0u : fitted >= 4294967295.0 ? 0xffffffffu : (uint32_t)fitted;
        };
        low->c[others[i]] = at(low->c[dominant]);
        high->c[others[i]] = at(high->c[dominant]);
    }
}

// Initial endpoints from the channel with the widest spread; endpoint 0 rounded down, endpoint 1 up.
void InitialEndpoints(const Fit& fit, uint32_t* e0, uint32_t* e1, bool vectors) {
    const int32_t* minimum = fit.minimum;
    const int32_t* maximum = fit.maximum;
    int64_t rangeY = maximum[CH_Y] - minimum[CH_Y], rangeCb = maximum[CH_CB] - minimum[CH_CB],
            rangeCr = maximum[CH_CR] - minimum[CH_CR];
    // Luma leads unless a chroma range is more than twice as wide. With ranges of 100 for luma,
    // 250 for Cr and 240 for Cb, Cr is taken; if Cb is as wide as Cr, the second test takes Cb.
    unsigned dominant = CH_Y;
    if (rangeCr > 2 * rangeY && rangeCr > rangeCb)
        dominant = CH_CR;
    else if (rangeCb > 2 * rangeY)
        dominant = CH_CB;

    Ycc low, high;
    low.c[dominant] = (uint32_t)minimum[dominant];
    high.c[dominant] = (uint32_t)maximum[dominant];
    FitLines(fit, dominant, &low, &high, vectors);
    // The added 254 makes the integer division round up: a blue of 100 becomes 3100 / 255 = 12 in
    // endpoint 0 and 3354 / 255 = 13 in endpoint 1.
    uint32_t rgb0 = FromYcc(low), rgb1 = FromYcc(high);
    *e0 = (Red(rgb0) * 31 / 255) << 11 | (Green(rgb0) * 63 / 255) << 5 | Blue(rgb0) * 31 / 255;
    *e1 = ((Red(rgb1) * 31 + 254) / 255) << 11 | ((Green(rgb1) * 63 + 254) / 255) << 5 | (Blue(rgb1) * 31 + 254) / 255;
    // Flat black or white rounds to the same endpoint both ways, and Order cannot make equal
    // endpoints select a mode. Blue is moved by one step, in the direction that cannot carry into
    // green: 0xffff twice becomes 0xfffe and 0xffff.
    if (*e0 == *e1) {
        if ((*e1 & FIELD_BLUE) == FIELD_BLUE)
            --*e0;
        else
            ++*e1;
    }
}

// Four-colour blocks need e0 > e1, three-colour blocks e0 < e1.
void Order(const Fit& fit, uint32_t* e0, uint32_t* e1) {
    // The indices need no remapping after a swap because Order runs before the candidate is
    // scored, and scoring chooses them afresh.
    if (fit.four ? *e0 < *e1 : *e0 > *e1) {
        uint32_t swap = *e0;
        *e0 = *e1;
        *e1 = swap;
    }
}

} // namespace

bool IImgDxt::HasColorVectors() {
#if defined(__x86_64__) || defined(__i386__)
    // The comma expression initialises the processor data before the query, and the static keeps
    // the answer for later calls.
    static const bool s_avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return s_avx2;
#else
    return false;
#endif
}

// Texels whose alpha is below threshold count as transparent; a threshold of 0 makes all sixteen
// opaque and so asks for a four-colour block. Pass vectors as true only if HasColorVectors
// returned true. The result is the endpoints in words[0], e0 in the low half, and the indices in
// words[1].
void IImgDxt::EncodeColorBlock(uint32_t words[2], const uint32_t texels[16], uint32_t threshold, bool vectors) {
    Fit fit;
    fit.opaque = 0;
    fit.count = 0;
    for (unsigned p = 0; p < BLOCK_PIXELS; ++p) {
        if ((texels[p] >> 24) < threshold) continue;
        fit.opaque |= 1u << p;
        ++fit.count;
    }
    // Without opaque texels there is nothing to fit. The endpoints are made to differ with e0 <
    // e1, which selects three-colour mode, and index 3 makes each texel transparent. A first texel
    // of 0x1234 in 5-6-5 gives 0x1233 and 0x1234; black gives 0 and 1.
    if (!fit.count) {
        uint32_t e1 = Narrow565(texels[0]);
        uint32_t e0 = e1 ? e1 - 1 : 0;
        if (!e1) e1 = 1;
        words[0] = e0 | e1 << 16;
        words[1] = 0xffffffff;
        return;
    }
    // One transparent texel is enough to require three-colour mode, since four-colour blocks have
    // no transparent entry.
    fit.four = fit.count == BLOCK_PIXELS;
    vectors ? FillPlanesAvx2(&fit, texels) : FillPlanes(&fit, texels);

    Candidate candidate{}, best{};
    InitialEndpoints(fit, &candidate.e0, &candidate.e1, vectors);
    Order(fit, &candidate.e0, &candidate.e1);

    // Moves one 5-6-5 field of one endpoint by one step toward the texels while that lowers the error.
    static const uint32_t fields[3] = {FIELD_BLUE, FIELD_GREEN, FIELD_RED};
    static const uint32_t units[3] = {0x1, 0x20, 0x800};
    // Larger than any sum Evaluate can produce, so the first candidate always becomes the best.
    best.error = 0xffffffff;
    // Step counts the moves: step / 2 is the channel and step % 2 the endpoint, from blue of e0 at
    // 0 to red of e1 at 5. It is advanced after each move and taken back when the move helped, so
    // a successful move is repeated and a failed one gives way to the next. The loop ends because
    // each repeat needs a strictly lower error and step 6 stops it.
    unsigned step = 0;
    for (;;) {
        vectors ? EvaluateAvx2(fit, &candidate) : Evaluate(fit, &candidate);
        if (candidate.error < best.error) {
            best = candidate;
            // Stops early at an average of less than 0x80000 per opaque texel, just under four
            // grey steps of 131588.
            if (best.error < fit.count * 0x80000) break;
            if (step > 0) --step;
        }
        if (step / 2 == 3) break;
        unsigned channel = step / 2;
        uint32_t* endpoint = step % 2 ? &candidate.e1 : &candidate.e0;
        // Restarts from the best endpoints, as the candidate may still hold a move that failed.
        candidate.e0 = best.e0;
        candidate.e1 = best.e1;
        uint32_t field = fields[channel];
        // The mask confines the move to its own field: blue 31 plus 1 wraps to 0 without touching
        // green. Such a trial is scored like the others and kept only if its error is lower.
        uint32_t moved = best.channelError[channel] > 0 ? *endpoint + units[channel] : *endpoint - units[channel];
        *endpoint = (*endpoint & ~field) | (moved & field);
        Order(fit, &candidate.e0, &candidate.e1);
        ++step;
    }
    words[0] = best.e0 | best.e1 << 16;
    words[1] = best.indices;
}

namespace {

// Texel 0 takes the lowest nibble. Texel 9 starts at bit 36 and so lands in bits 4 to 7 of
// words[1].
void EncodeExplicit(uint32_t words[2], const uint32_t texels[16]) {
    uint64_t nibbles = 0;
    for (unsigned p = 0; p < BLOCK_PIXELS; ++p)
        nibbles |= (uint64_t)ExplicitNibble(texels[p] >> 24) << (4 * p);
    words[0] = (uint32_t)nibbles;
    words[1] = (uint32_t)(nibbles >> 32);
}

// Alpha passes through unchanged. A channel of 200 at alpha 128 becomes (25600 + 128) / 255 = 100.
uint32_t Premultiply(uint32_t texel) {
    uint32_t a = Alpha(texel);
    auto scale = [a](uint32_t c) { return (c * a + 128) / 255; };
    return Argb(a, scale(Red(texel)), scale(Green(texel)), scale(Blue(texel)));
}

// Colour divided by alpha, so the brightest channel nears 255; alpha 0 gives black.
uint32_t DivideByAlpha(uint32_t texel) {
    uint32_t a = Alpha(texel);
    if (!a) return texel & 0xff000000;
    auto divide = [a](uint32_t c) {
        // Adding a / 2 rounds to nearest: 100 at alpha 150 gives 170. A channel above its alpha
        // exceeds the range, as 100 at alpha 90 gives 283, so the result is capped at 255.
        uint32_t value = (c * 255 + a / 2) / a;
        return value < 255 ? value : 255;
    };
    return Argb(a, divide(Red(texel)), divide(Green(texel)), divide(Blue(texel)));
}

} // namespace

// Appends to words from *count on and advances *count by 2 for each half written, so the caller
// must initialise it and leave room for four words. The texels are working storage: every colour
// mode except PLAIN and NONE overwrites them.
void ImgDxtEncodeBlock(uint32_t* words, unsigned* count, uint32_t texels[16], unsigned alphaEnc, unsigned colourMode) {
    switch (colourMode) {
    case IMG_DXT_COLOR_PLAIN:
    case IMG_DXT_COLOR_PREMULTIPLIED:
    case IMG_DXT_COLOR_NONE: break;
    case IMG_DXT_COLOR_LUMINANCE:
        for (unsigned p = 0; p < BLOCK_PIXELS; ++p) {
            // The brightest channel replaces the incoming alpha, and DivideByAlpha later scales
            // the colour up by it. If alpha survives encoding exactly, colour 0x804020 gets alpha
            // 0x80 and becomes 0xff8040.
            uint32_t texel = texels[p], brightest = Red(texel);
            if (Green(texel) > brightest) brightest = Green(texel);
            if (Blue(texel) > brightest) brightest = Blue(texel);
            texels[p] = (texel & 0x00ffffff) | brightest << 24;
        }
        break;
    default: ASSERT_SWITCH(colourMode);
    }

    uint8_t alphaBlock[HALF_BYTES];
    switch (alphaEnc) {
    case IMG_DXT_ALPHA_NONE:
    case IMG_DXT_ALPHA_ONE_BIT: break;
    case IMG_DXT_ALPHA_EXPLICIT: EncodeExplicit(words + *count, texels); break;
    case IMG_DXT_ALPHA_INTERPOLATED:
        ImgDxtEncodeAlphaInterpolated(alphaBlock, texels);
        words[*count] = ReadLe32(alphaBlock);
        words[*count + 1] = ReadLe32(alphaBlock + 4);
        break;
    default: ASSERT_SWITCH(alphaEnc);
    }
    // The comparison depends on NONE and ONE_BIT having smaller values than EXPLICIT, as those two
    // wrote no words above.
    if (alphaEnc >= IMG_DXT_ALPHA_EXPLICIT) *count += 2;
    if (colourMode == IMG_DXT_COLOR_NONE) return;

    if (colourMode != IMG_DXT_COLOR_PLAIN) {
        // The colour is transformed with the alpha that the decoder will see.
        if (alphaEnc == IMG_DXT_ALPHA_EXPLICIT) {
            // Multiplying by 0x11000000 repeats the nibble in both halves of the alpha byte: 0xa
            // gives 0xaa.
            for (unsigned p = 0; p < BLOCK_PIXELS; ++p)
                texels[p] = (texels[p] & 0x00ffffff) | ExplicitNibble(texels[p] >> 24) * 0x11000000;
        }
        if (alphaEnc == IMG_DXT_ALPHA_INTERPOLATED) ImgDxtDecodeAlphaInterpolated(texels, alphaBlock);
        // PLAIN and NONE have been dealt with by now, so the second choice means LUMINANCE.
        for (unsigned p = 0; p < BLOCK_PIXELS; ++p)
            texels[p] = colourMode == IMG_DXT_COLOR_PREMULTIPLIED ? Premultiply(texels[p]) : DivideByAlpha(texels[p]);
    }
    // With one-bit alpha, 127 is transparent and 128 opaque. Other alpha encodings pass 0, which
    // keeps the colour half in four-colour mode.
    EncodeColorBlock(words + *count, texels, alphaEnc == IMG_DXT_ALPHA_ONE_BIT ? 128 : 0, HasColorVectors());
    *count += 2;
}
