#include <bit>
#include <cmath>

#include "Engine/Gr/Img/ImgDxtLocal.h"

using namespace IImgBlt;
using namespace IImgDxt;

namespace {

// Luma and chroma in units of 65793 per 8-bit step, each 0 .. 0xffffff for 8-bit input.
enum : unsigned { CH_Y, CH_CB, CH_CR, CHANNELS };
struct Ycc {
    uint32_t c[CHANNELS];
};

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
    int64_t y = (int64_t)ycc.c[CH_Y] << 16, cb = ycc.c[CH_CB], cr = ycc.c[CH_CR];
    int64_t r = ((y + 103197 * cr + 0x71A00000) >> 32) - 202;
    int64_t g = ((y - 12272 * cb - 30688 * cr + 0xE8400000) >> 32) + 83;
    int64_t b = ((y + 121613 * cb + 0x79B00000) >> 32) - 238;
    return Argb(0, Clamp255(r), Clamp255(g), Clamp255(b));
}

inline uint32_t Abs(int32_t value) {
    return (uint32_t)(value < 0 ? -value : value);
}

struct Candidate {
    uint32_t e0, e1;
    uint32_t indices;
    uint32_t error;
    int32_t channelError[3]; // blue, green, red: texels minus their entries, summed
};

// The fitting of one colour block: the texels in luma and chroma, which of them are opaque, and the block's mode.
struct Fit {
    int32_t planes[CHANNELS][16]; // luma and chroma; a transparent texel repeats the first opaque one
    int32_t channelSum[3];        // blue, green and red of the opaque texels, summed
    uint32_t opaque;              // bit p set for an opaque texel
    unsigned count;
    bool four;
};

// Each opaque texel takes the nearest palette entry by 2 |dY| + |dCb| + |dCr|, the lower index on ties;
// transparent texels take entry 3. The distances are computed for all texels at once, entry by entry.
void Evaluate(const Fit& fit, Candidate* candidate) {
    uint32_t palette[4];
    ColorPalette(candidate->e0, candidate->e1, palette);
    unsigned usable = fit.four ? 4 : 3;

    uint32_t nearest[16], chosen[16] = {};
    for (unsigned p = 0; p < BLOCK_PIXELS; ++p)
        nearest[p] = 0xffffffff;
    for (unsigned i = 0; i < usable; ++i) {
        Ycc entry = ToYcc(palette[i]);
        int32_t y = (int32_t)entry.c[CH_Y], cb = (int32_t)entry.c[CH_CB], cr = (int32_t)entry.c[CH_CR];
        for (unsigned p = 0; p < BLOCK_PIXELS; ++p) {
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
        uses[index] += opaque;
    }
    candidate->indices = indices;
    candidate->error = error;
    for (unsigned channel = 0; channel < 3; ++channel) {
        int32_t chosenSum = 0;
        for (unsigned i = 0; i < 4; ++i)
            chosenSum += (int32_t)(uses[i] * (palette[i] >> (8 * channel) & 0xff));
        candidate->channelError[channel] = fit.channelSum[channel] - chosenSum;
    }
}

// The other two channels on their least-squares lines over the dominant channel, at the dominant minimum
// (low) and maximum (high). Transparent texels weigh 0, so every sum keeps the opaque texels' order.
void FitLines(const Fit& fit, unsigned dominant, Ycc* low, Ycc* high) {
    double weight[16], dx[16];
    const int32_t* x = fit.planes[dominant];
    double n = fit.count, sumX = 0, denominator = 0;
    for (unsigned p = 0; p < BLOCK_PIXELS; ++p) {
        weight[p] = fit.opaque >> p & 1;
        sumX += weight[p] * x[p];
    }
    double meanX = sumX / n;
    for (unsigned p = 0; p < BLOCK_PIXELS; ++p) {
        dx[p] = x[p] - meanX;
        denominator += weight[p] * (dx[p] * dx[p]);
    }
    for (unsigned other = 0; other < CHANNELS; ++other) {
        if (other == dominant) continue;
        const int32_t* y = fit.planes[other];
        double sumY = 0, numerator = 0;
        for (unsigned p = 0; p < BLOCK_PIXELS; ++p) {
            sumY += weight[p] * y[p];
            numerator += weight[p] * (dx[p] * y[p]);
        }
        double slope = 0, intercept = sumY / n;
        if (denominator >= 1) {
            slope = numerator / denominator;
            if (std::fabs(slope) > 100)
                slope = 0;
            else
                intercept = (sumY - slope * sumX) / n;
        }
        auto at = [slope, intercept](uint32_t value) {
            double fitted = intercept + slope * value;
            return fitted <= 0 ? 0u : fitted >= 4294967295.0 ? 0xffffffffu : (uint32_t)fitted;
        };
        low->c[other] = at(low->c[dominant]);
        high->c[other] = at(high->c[dominant]);
    }
}

// Initial endpoints from the channel with the widest spread; endpoint 0 rounded down, endpoint 1 up.
void InitialEndpoints(const Fit& fit, uint32_t* e0, uint32_t* e1) {
    // Transparent texels repeat an opaque one in the planes, so they change no extreme.
    int32_t minimum[CHANNELS], maximum[CHANNELS];
    for (unsigned ch = 0; ch < CHANNELS; ++ch) {
        int32_t lo = fit.planes[ch][0], hi = lo;
        for (unsigned p = 1; p < BLOCK_PIXELS; ++p) {
            lo = fit.planes[ch][p] < lo ? fit.planes[ch][p] : lo;
            hi = fit.planes[ch][p] > hi ? fit.planes[ch][p] : hi;
        }
        minimum[ch] = lo;
        maximum[ch] = hi;
    }
    int64_t rangeY = maximum[CH_Y] - minimum[CH_Y], rangeCb = maximum[CH_CB] - minimum[CH_CB],
            rangeCr = maximum[CH_CR] - minimum[CH_CR];
    unsigned dominant = CH_Y;
    if (rangeCr > 2 * rangeY && rangeCr > rangeCb)
        dominant = CH_CR;
    else if (rangeCb > 2 * rangeY)
        dominant = CH_CB;

    Ycc low, high;
    low.c[dominant] = (uint32_t)minimum[dominant];
    high.c[dominant] = (uint32_t)maximum[dominant];
    FitLines(fit, dominant, &low, &high);
    uint32_t rgb0 = FromYcc(low), rgb1 = FromYcc(high);
    *e0 = (Red(rgb0) * 31 / 255) << 11 | (Green(rgb0) * 63 / 255) << 5 | Blue(rgb0) * 31 / 255;
    *e1 = ((Red(rgb1) * 31 + 254) / 255) << 11 | ((Green(rgb1) * 63 + 254) / 255) << 5 | (Blue(rgb1) * 31 + 254) / 255;
    if (*e0 == *e1) {
        if ((*e1 & FIELD_BLUE) == FIELD_BLUE)
            --*e0;
        else
            ++*e1;
    }
}

// Four-colour blocks need e0 > e1, three-colour blocks e0 < e1.
void Order(const Fit& fit, uint32_t* e0, uint32_t* e1) {
    if (fit.four ? *e0 < *e1 : *e0 > *e1) {
        uint32_t swap = *e0;
        *e0 = *e1;
        *e1 = swap;
    }
}

// Colour block of the texels whose alpha is at least threshold; the others take the transparent entry.
void EncodeColor(uint32_t words[2], const uint32_t texels[16], uint32_t threshold) {
    Fit fit;
    fit.opaque = 0;
    fit.count = 0;
    for (unsigned p = 0; p < BLOCK_PIXELS; ++p) {
        if ((texels[p] >> 24) < threshold) continue;
        fit.opaque |= 1u << p;
        ++fit.count;
    }
    if (!fit.count) {
        uint32_t e1 = Narrow565(texels[0]);
        uint32_t e0 = e1 ? e1 - 1 : 0;
        if (!e1) e1 = 1;
        words[0] = e0 | e1 << 16;
        words[1] = 0xffffffff;
        return;
    }
    fit.four = fit.count == BLOCK_PIXELS;
    uint32_t stand = texels[std::countr_zero(fit.opaque)];
    fit.channelSum[0] = fit.channelSum[1] = fit.channelSum[2] = 0;
    for (unsigned p = 0; p < BLOCK_PIXELS; ++p) {
        bool opaque = fit.opaque >> p & 1;
        Ycc ycc = ToYcc(opaque ? texels[p] : stand);
        for (unsigned ch = 0; ch < CHANNELS; ++ch)
            fit.planes[ch][p] = (int32_t)ycc.c[ch];
        for (unsigned channel = 0; channel < 3; ++channel)
            fit.channelSum[channel] += opaque ? (int32_t)(texels[p] >> (8 * channel) & 0xff) : 0;
    }

    Candidate candidate{}, best{};
    InitialEndpoints(fit, &candidate.e0, &candidate.e1);
    Order(fit, &candidate.e0, &candidate.e1);

    // Moves one 5-6-5 field of one endpoint by one step toward the texels while that lowers the error.
    static const uint32_t fields[3] = {FIELD_BLUE, FIELD_GREEN, FIELD_RED};
    static const uint32_t units[3] = {0x1, 0x20, 0x800};
    best.error = 0xffffffff;
    unsigned step = 0;
    for (;;) {
        Evaluate(fit, &candidate);
        if (candidate.error < best.error) {
            best = candidate;
            if (best.error < fit.count * 0x80000) break;
            if (step > 0) --step;
        }
        if (step / 2 == 3) break;
        unsigned channel = step / 2;
        uint32_t* endpoint = step % 2 ? &candidate.e1 : &candidate.e0;
        candidate.e0 = best.e0;
        candidate.e1 = best.e1;
        uint32_t field = fields[channel];
        uint32_t moved = best.channelError[channel] > 0 ? *endpoint + units[channel] : *endpoint - units[channel];
        *endpoint = (*endpoint & ~field) | (moved & field);
        Order(fit, &candidate.e0, &candidate.e1);
        ++step;
    }
    words[0] = best.e0 | best.e1 << 16;
    words[1] = best.indices;
}

void EncodeExplicit(uint32_t words[2], const uint32_t texels[16]) {
    uint64_t nibbles = 0;
    for (unsigned p = 0; p < BLOCK_PIXELS; ++p)
        nibbles |= (uint64_t)ExplicitNibble(texels[p] >> 24) << (4 * p);
    words[0] = (uint32_t)nibbles;
    words[1] = (uint32_t)(nibbles >> 32);
}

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
        uint32_t value = (c * 255 + a / 2) / a;
        return value < 255 ? value : 255;
    };
    return Argb(a, divide(Red(texel)), divide(Green(texel)), divide(Blue(texel)));
}

} // namespace

void ImgDxtEncodeBlock(uint32_t* words, unsigned* count, uint32_t texels[16], unsigned alphaEnc, unsigned colourMode) {
    switch (colourMode) {
    case IMG_DXT_COLOR_PLAIN:
    case IMG_DXT_COLOR_PREMULTIPLIED:
    case IMG_DXT_COLOR_NONE: break;
    case IMG_DXT_COLOR_LUMINANCE:
        for (unsigned p = 0; p < BLOCK_PIXELS; ++p) {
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
    if (alphaEnc >= IMG_DXT_ALPHA_EXPLICIT) *count += 2;
    if (colourMode == IMG_DXT_COLOR_NONE) return;

    if (colourMode != IMG_DXT_COLOR_PLAIN) {
        // The colour is transformed with the alpha that the decoder will see.
        if (alphaEnc == IMG_DXT_ALPHA_EXPLICIT) {
            for (unsigned p = 0; p < BLOCK_PIXELS; ++p)
                texels[p] = (texels[p] & 0x00ffffff) | ExplicitNibble(texels[p] >> 24) * 0x11000000;
        }
        if (alphaEnc == IMG_DXT_ALPHA_INTERPOLATED) ImgDxtDecodeAlphaInterpolated(texels, alphaBlock);
        for (unsigned p = 0; p < BLOCK_PIXELS; ++p)
            texels[p] = colourMode == IMG_DXT_COLOR_PREMULTIPLIED ? Premultiply(texels[p]) : DivideByAlpha(texels[p]);
    }
    EncodeColor(words + *count, texels, alphaEnc == IMG_DXT_ALPHA_ONE_BIT ? 128 : 0);
    *count += 2;
}
