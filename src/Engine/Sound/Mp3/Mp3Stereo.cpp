/*
 * Turns the requantised lines of a granule into lines ready for synthesis. Mp3Stereo undoes
 * mid/side and intensity coding while the lines are still in Huffman order, where the band edges
 * apply, and Place then moves short-block lines through the map that StereoStartup built. For
 * intensity, LayOutIntensity first marks the lines with a position taken from the right channel's
 * scale factors, and the mark selects the two factors that split the left line. Mp3AntiAlias comes
 * last and works in place on one channel of the reordered output.
 */
#include <cmath>
#include <cstring>

#include "Engine/Sound/Mp3/Mp3Local.h"

namespace IMp3 {

namespace {

constexpr float MS_SCALE = 0.70710677f;      // 2^(-1/2)
constexpr double PI_12 = 0.2617993950843811; // pi / 12 at single precision
constexpr int NO_INTENSITY = -1;
constexpr int POSITIONS = 32; // scale factors have at most 5 bits

// Where a channel's lines go: in place for long blocks, through the map for short ones, and from line 36 on
// through the map for mixed ones.
void Place(const Mp3Granule& g, const uint16_t* map, const float* lines, float* out) {
    int direct = !IsShort(g) ? LINES : g.mixedBlock ? 36 : 0;
    std::memcpy(out, lines, direct * sizeof(float));
    // The two arrays must not overlap: moving lines within one array would overwrite some that are
    // still to be read.
    for (int i = direct; i < LINES; ++i)
        out[map[i]] = lines[i];
}

// MPEG-1 reserves position 7 to say that a band is not intensity coded. LSF reserves the highest
// value of the field's width, which Mp3ReadScaleFactorsLsf stored as the limit.
bool IsLegal(const Mp3Stream* mp, int position, int limit) {
    return mp->hdr.id ? position != 7 : position != limit;
}

// Highest short band in [first, 12] with a non-zero right-channel line in the window, or -1.
int LastShortBand(const float* right, const uint16_t* edge, int window, int first) {
    for (int band = 12; band >= first; --band) {
        int width = edge[band + 1] - edge[band];
        // The bands below take three widths each and the earlier windows of this band one each:
        // window 2 of a band that starts at 12 and is 4 wide begins at 36 + 8 = 44.
        int start = 3 * edge[band] + window * width;
        for (int j = width - 1; j >= 0; --j)
            if (right[start + j] != 0) return band;
    }
    return -1;
}

// Intensity positions of the lines (Huffman order) from the right channel's zero part and scale factors.
void LayOutIntensity(const Mp3Stream* mp, int granule, const float* right, int8_t* position) {
    const Mp3Granule& g0 = mp->gr[granule][0];
    const Mp3Granule& g1 = mp->gr[granule][1];
    const int row = BandRow(mp);
    const uint16_t* longEdge = kBandLong[row];
    const uint16_t* shortEdge = kBandShort[row];
    // A reserved position leaves the band to mid/side or plain stereo.
    auto setLong = [&](int band) {
        int p = g1.scalefacL[band];
        int8_t state = IsLegal(mp, p, mp->intensityLimitL[band]) ? (int8_t)p : (int8_t)NO_INTENSITY;
        for (int i = longEdge[band]; i < longEdge[band + 1]; ++i)
            position[i] = state;
    };
    // The first long band whose start edge lies above the line.
    auto bandAbove = [&](int line) {
        int band = 0;
        while (band < 22 && longEdge[band] <= line)
            ++band;
        return band;
    };

    if (!IsShort(g0)) {
        int last = LINES - 1;
        while (last > 0 && right[last] == 0)
            --last;
        for (int band = bandAbove(last); band <= 20; ++band)
            setLong(band);
        // Band 21 has no scale factor of its own and follows band 20. If the right channel reaches
        // into band 20 or higher, that band is still unmarked, and so band 21 stays unmarked too.
        for (int i = longEdge[21]; i < LINES; ++i)
            position[i] = position[longEdge[20]];
        return;
    }

    const int firstShort = g0.mixedBlock ? 3 : 0;
    bool found = false;
    // Each window has its own bound, so one window may be intensity coded in a band where another
    // still carries right-channel lines.
    for (int w = 0; w < 3; ++w) {
        int last = LastShortBand(right, shortEdge, w, firstShort);
        found = found || last >= 0;
        int start = last >= 0 ? last + 1 : firstShort;
        for (int band = start; band < 12; ++band) {
            int p = g1.scalefacS[w][band];
            int8_t state = IsLegal(mp, p, mp->intensityLimitS[band]) ? (int8_t)p : (int8_t)NO_INTENSITY;
            int width = shortEdge[band + 1] - shortEdge[band];
            int first = 3 * shortEdge[band] + w * width;
            for (int j = 0; j < width; ++j)
                position[first + j] = state;
        }
        int width11 = shortEdge[12] - shortEdge[11];
        int width12 = shortEdge[13] - shortEdge[12];
        // Band 12 has no scale factor either and takes the state of band 11 in the same window.
        int8_t state12 = position[3 * shortEdge[11] + w * width11];
        int first12 = 3 * shortEdge[12] + w * width12;
        for (int j = 0; j < width12; ++j)
            position[first12 + j] = state12;
    }
    // The long bands come into question when all three windows are silent. A non-zero short line
    // puts the bound above them, and they stay unmarked.
    if (g0.mixedBlock && !found) {
        // last drops to -1 when these lines are zero too; bandAbove then returns 0 and all the
        // long bands are set.
        int last = 35;
        while (last >= 0 && right[last] == 0)
            --last;
        int lastLong = mp->hdr.id ? 7 : 5;
        for (int band = bandAbove(last); band <= lastLong; ++band)
            setLong(band);
    }
}

} // namespace

void StereoStartup() {
    for (int row = 0; row < 6; ++row) {
        const uint16_t* edge = kBandShort[row];
        for (int band = 0; band < 13; ++band) {
            int width = edge[band + 1] - edge[band];
            for (int w = 0; w < 3; ++w)
                for (int j = 0; j < width; ++j) {
                    int f = edge[band] + j;
                    // Each subband of 18 lines receives six lines of window 0, then six of window
                    // 1 and six of window 2. Frequency 7 of window 2 goes to 18 + 12 + 1 = 31.
                    s_mp3.reorder[row][3 * edge[band] + w * width + j] = (uint16_t)(18 * (f / 6) + 6 * w + f % 6);
                }
        }
    }
}

// Odd positions weaken the left channel, even ones the right, and 0 leaves both at 1. With io at
// 0.7071, position 3 gives an exponent of 2 and so kl = 0.5 and kr = 1; position 4 gives the
// reverse.
void Mp3LsfIntensityFactors(int position, float io, float* kl, float* kr) {
    int exponent = (position + 1) / 2;
    float power = 1;
    if (exponent <= 8) {
        for (int i = 0; i < exponent; ++i)
            power *= io;
    } else {
        power = (float)std::pow((double)io, (double)exponent);
    }
    *kl = position & 1 ? power : 1.0f;
    *kr = position & 1 ? 1.0f : power;
}

void Mp3Stereo(Mp3Stream* mp, int granule, const float* linesIn, float* linesOut) {
    const uint16_t* map = s_mp3.reorder[BandRow(mp)];
    const float* left = linesIn;
    const float* right = linesIn + LINES;
    // The mode extension bits have a meaning in joint stereo alone, so they are ignored in other
    // modes.
    const bool jointStereo = mp->hdr.mode == 1;
    const bool midSide = jointStereo && (mp->hdr.modeExtension & 2);
    const bool intensity = jointStereo && (mp->hdr.modeExtension & 1);
    if (mp->channels == 1 || (!midSide && !intensity)) {
        for (int ch = 0; ch < mp->channels; ++ch)
            Place(mp->gr[granule][ch], map, linesIn + ch * LINES, linesOut + ch * LINES);
        return;
    }

    float combined[2][LINES];
    if (!intensity) {
        for (int i = 0; i < LINES; ++i) {
            // The inputs are the sum and the difference of the channels, scaled so that energy is
            // kept; the same scale brings them back to left and right.
            combined[0][i] = (left[i] + right[i]) * MS_SCALE;
            combined[1][i] = (left[i] - right[i]) * MS_SCALE;
        }
    } else {
        int8_t position[LINES];
        // LayOutIntensity writes just the lines above the bound, so the rest must start out
        // unmarked.
        for (int8_t& p : position)
            p = NO_INTENSITY;
        LayOutIntensity(mp, granule, right, position);
        // Left and right factors of each position.
        float kl[POSITIONS], kr[POSITIONS];
        for (int p = 0; p < POSITIONS; ++p) {
            if (mp->hdr.id) {
                // r is the ratio of left to right: position 0 puts everything on the right, and
                // position 3, at 45 degrees, gives both channels half. At 6 the tangent is huge
                // but finite, so kl comes out as about 1.
                float r = (float)std::tan(p * PI_12);
                kl[p] = r / (1 + r);
                kr[p] = 1 / (1 + r);
            } else {
                Mp3LsfIntensityFactors(p, mp->intensityScale ? 0.70710677f : 0.8408964f, &kl[p], &kr[p]);
            }
        }
        for (int i = 0; i < LINES; ++i) {
            float l = left[i], r = right[i];
            int p = position[i];
            // Intensity goes before mid/side. On such a line the left input carries the signal for
            // both outputs and the right one is not used.
            if (p != NO_INTENSITY) {
                combined[0][i] = l * kl[p];
                combined[1][i] = l * kr[p];
            } else if (midSide) {
                combined[0][i] = (l + r) * MS_SCALE;
                combined[1][i] = (l - r) * MS_SCALE;
            } else {
                combined[0][i] = l;
                combined[1][i] = r;
            }
        }
    }
    // Each channel is placed by its own block type.
    for (int ch = 0; ch < 2; ++ch)
        Place(mp->gr[granule][ch], map, combined[ch], linesOut + ch * LINES);
}

void Mp3AntiAlias(Mp3Stream* mp, int granule, int channel, float* lines) {
    if (IsShort(mp->gr[granule][channel])) return;
    for (int k = 1; k < 32; ++k) {
        for (int i = 0; i < 8; ++i) {
            // Both old values are taken before either is overwritten, as each result needs the
            // two.
            float a = lines[18 * k - 1 - i];
            float b = lines[18 * k + i];
            lines[18 * k - 1 - i] = a * kAliasCs[i] - b * kAliasCa[i];
            lines[18 * k + i] = b * kAliasCs[i] + a * kAliasCa[i];
        }
    }
}

} // namespace IMp3
