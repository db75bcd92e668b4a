#include "Base/Rtl/Array.h"
#include "Engine/Gr/Img/ImgFile.h"
#include "Engine/Gr/Img/ImgLocal.h"

namespace {

// The cubic convolution kernel with a = -s: weights of the taps before, at, after and two after the sample for
// the fraction t. They sum to 1; t = 0 gives 0, 1, 0, 0.
float B0(float t, float s) {
    return -s * t * t * t + 2 * s * t * t - s * t;
}
float B1(float t, float s) {
    return (2 - s) * t * t * t + (s - 3) * t * t + 1;
}
float B2(float t, float s) {
    return (s - 2) * t * t * t + (3 - 2 * s) * t * t + s * t;
}
float B3(float t, float s) {
    return s * t * t * t - s * t * t;
}

void Weights(float t, float s, float weights[4]) {
    weights[0] = B0(t, s);
    weights[1] = B1(t, s);
    weights[2] = B2(t, s);
    weights[3] = B3(t, s);
}

unsigned Wrap(int value, unsigned size) {
    int wrapped = value % (int)size;
    return (unsigned)(wrapped < 0 ? wrapped + (int)size : wrapped);
}

unsigned ClampRound(float value) {
    if (value < 0) return 0;
    if (value > 255) return 255;
    return MathRoundUnsigned(value);
}

// One destination texel from 4 x 4 taps: rows[] are the source rows, columns[] the byte offsets of the columns.
// Colour is weighted by alpha where the result is translucent, so transparent texels do not darken it; the plain
// sums of all four channels come first, and only a translucent result sums its colour again.
uint32_t Filter(const uint8_t* const rows[4], const unsigned columns[4], const float rowWeights[4],
                const float columnWeights[4]) {
    float weights[16];
    const uint8_t* texels[16];
    // One accumulator a channel, so that the four sums run side by side.
    float blue = 0, green = 0, red = 0, alpha = 0;
    for (unsigned r = 0; r < 4; ++r) {
        for (unsigned c = 0; c < 4; ++c) {
            unsigned k = 4 * r + c;
            const uint8_t* texel = texels[k] = rows[r] + columns[c];
            float weight = weights[k] = rowWeights[r] * columnWeights[c];
            blue += weight * texel[0];
            green += weight * texel[1];
            red += weight * texel[2];
            alpha += weight * texel[3];
        }
    }
    alpha = alpha < 0 ? 0 : alpha > 255 ? 255 : alpha;
    unsigned storedAlpha = MathRoundUnsigned(alpha);
    if (storedAlpha != 0 && storedAlpha != 255) {
        blue = green = red = 0;
        for (unsigned k = 0; k < 16; ++k) {
            float weightedAlpha = weights[k] * texels[k][3];
            blue += weightedAlpha * texels[k][0];
            green += weightedAlpha * texels[k][1];
            red += weightedAlpha * texels[k][2];
        }
        blue /= alpha;
        green /= alpha;
        red /= alpha;
    }
    return storedAlpha << 24 | ClampRound(red) << 16 | ClampRound(green) << 8 | ClampRound(blue);
}

// Where the destination has more rows than the source, each source row serves several destination rows: it is
// filtered across once into its column sums (blue, green, red, alpha, and the colour weighted by alpha), and a
// destination texel sums four of those down. The same taps and weights as Filter, summed in another order.
struct CRowSums {
    float plain[4];
    float byAlpha[3];
};

void FilterRow(const uint8_t* row, const unsigned* columns, const float* columnWeights, unsigned width,
               CRowSums* sums) {
    for (unsigned j = 0; j < width; ++j) {
        CRowSums s = {};
        for (unsigned c = 0; c < 4; ++c) {
            const uint8_t* texel = row + columns[4 * j + c];
            float weight = columnWeights[4 * j + c];
            float weightedAlpha = weight * texel[3];
            for (unsigned k = 0; k < 4; ++k)
                s.plain[k] += weight * texel[k];
            for (unsigned k = 0; k < 3; ++k)
                s.byAlpha[k] += weightedAlpha * texel[k];
        }
        sums[j] = s;
    }
}

uint32_t FilterDown(const CRowSums* const rows[4], unsigned j, const float rowWeights[4]) {
    float plain[4] = {}, byAlpha[3] = {};
    for (unsigned r = 0; r < 4; ++r) {
        const CRowSums& s = rows[r][j];
        for (unsigned k = 0; k < 4; ++k)
            plain[k] += rowWeights[r] * s.plain[k];
        for (unsigned k = 0; k < 3; ++k)
            byAlpha[k] += rowWeights[r] * s.byAlpha[k];
    }
    float alpha = plain[3] < 0 ? 0 : plain[3] > 255 ? 255 : plain[3];
    unsigned storedAlpha = MathRoundUnsigned(alpha);
    if (storedAlpha != 0 && storedAlpha != 255) {
        for (unsigned k = 0; k < 3; ++k)
            plain[k] = byAlpha[k] / alpha;
    }
    return storedAlpha << 24 | ClampRound(plain[2]) << 16 | ClampRound(plain[1]) << 8 | ClampRound(plain[0]);
}

void Store(uint8_t* texel, uint32_t value) {
    IImg::Store<4>(texel, value);
}

} // namespace

void ImgScaleFilter(uint8_t* dst, ImgDims dstDims, const uint8_t* src, ImgDims srcDims, float sharpness) {
    if (MathIsPow2(dstDims.x) && MathIsPow2(dstDims.y) && srcDims.x == 2 * dstDims.x && srcDims.y == 2 * dstDims.y)
        ImgScaleHalve(dst, src, srcDims, sharpness);
    else
        ImgScaleBicubic(dst, dstDims, src, srcDims, sharpness);
}

void ImgScaleBicubic(uint8_t* dst, ImgDims dstDims, const uint8_t* src, ImgDims srcDims, float sharpness) {
    ASSERT(dstDims.x && dstDims.y && srcDims.x && srcDims.y);
    const float recipX = 1.0f / (float)dstDims.x, recipY = 1.0f / (float)dstDims.y;
    const size_t srcPitch = (size_t)srcDims.x * 4;
    // The taps of a column are the same on every row.
    TArray<float> columnWeights;
    TArray<unsigned> columns;
    columnWeights.SetCount(4 * dstDims.x);
    columns.SetCount(4 * dstDims.x);
    for (unsigned j = 0; j < dstDims.x; ++j) {
        float sx = ((float)j + 0.5f) * (float)srcDims.x * recipX - 0.5f;
        int h = MathFloor(sx);
        Weights(sx - (float)h, sharpness, &columnWeights[4 * j]);
        for (unsigned k = 0; k < 4; ++k)
            columns[4 * j + k] = Wrap(h - 1 + (int)k, srcDims.x) * 4;
    }
    // Filtered rows by slot, for a destination taller than its source; four consecutive rows before wrapping
    // never share a slot.
    TArray<CRowSums> filtered;
    int filteredRow[4] = {-1, -1, -1, -1};
    if (dstDims.y > srcDims.y) filtered.SetCount(4 * dstDims.x);
    for (unsigned i = 0; i < dstDims.y; ++i) {
        float sy = ((float)i + 0.5f) * (float)srcDims.y * recipY - 0.5f;
        int c = MathFloor(sy);
        float rowWeights[4];
        Weights(sy - (float)c, sharpness, rowWeights);
        const uint8_t* rows[4];
        for (unsigned r = 0; r < 4; ++r)
            rows[r] = src + Wrap(c - 1 + (int)r, srcDims.y) * srcPitch;
        uint8_t* out = dst + (size_t)i * dstDims.x * 4;
        if (!filtered.Count()) {
            for (unsigned j = 0; j < dstDims.x; ++j)
                Store(out + 4 * j, Filter(rows, &columns[4 * j], rowWeights, &columnWeights[4 * j]));
            continue;
        }
        const CRowSums* sums[4];
        for (unsigned r = 0; r < 4; ++r) {
            unsigned slot = (unsigned)(c - 1 + (int)r) & 3;
            int source = (int)Wrap(c - 1 + (int)r, srcDims.y);
            if (filteredRow[slot] != source) {
                FilterRow(rows[r], columns.Ptr(), columnWeights.Ptr(), dstDims.x, &filtered[slot * dstDims.x]);
                filteredRow[slot] = source;
            }
            sums[r] = &filtered[slot * dstDims.x];
        }
        for (unsigned j = 0; j < dstDims.x; ++j)
            Store(out + 4 * j, FilterDown(sums, j, rowWeights));
    }
}

void ImgScaleHalve(uint8_t* dst, const uint8_t* src, ImgDims srcDims, float sharpness) {
    ASSERT(MathIsPow2(srcDims.x) && srcDims.x >= 2);
    ASSERT(MathIsPow2(srcDims.y) && srcDims.y >= 2);
    // Every sample lies halfway between two source texels. The weights are the kernel's own at t = 0.5, not its
    // closed forms (4 + s) / 8 and -s / 8: those differ from it in the last bit for some sharpness values, and
    // this path must give exactly what the general one gives.
    float weights[4];
    Weights(0.5f, sharpness, weights);
    const ImgDims dstDims = {srcDims.x / 2, srcDims.y / 2};
    const unsigned maskX = srcDims.x - 1, maskY = srcDims.y - 1;
    const size_t srcPitch = (size_t)srcDims.x * 4;
    for (unsigned i = 0; i < dstDims.y; ++i) {
        const uint8_t* rows[4];
        for (unsigned r = 0; r < 4; ++r)
            rows[r] = src + ((2 * i + r - 1) & maskY) * srcPitch;
        for (unsigned j = 0; j < dstDims.x; ++j) {
            unsigned columns[4];
            for (unsigned k = 0; k < 4; ++k)
                columns[k] = ((2 * j + k - 1) & maskX) * 4;
            Store(dst + ((size_t)i * dstDims.x + j) * 4, Filter(rows, columns, weights, weights));
        }
    }
}
