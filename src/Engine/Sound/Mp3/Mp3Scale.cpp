/*
 * Reads a granule's scale factors from the reservoir and turns Huffman values into spectral lines.
 * Huffman decoding calls one of the two readers, chosen by hdr.id, before it reads a value,
 * because the factors come first in the bits and reading them moves reservoirBitPos on to the
 * values. Mp3Requantize later scales the 4/3 power of each value by the gains of its band, from
 * tables that ScaleStartup must have filled. For intensity stereo the LSF reader also leaves a
 * limit for each band, which the stereo stage compares with the positions.
 */
#include <cmath>
#include <cstring>

#include "Base/Rtl/Mem.h"
#include "Engine/Sound/Mp3/Mp3Local.h"

namespace IMp3 {

namespace {

// A width of 0 means the field is not transmitted and counts as 0. Mp3GetBits must not see it, as
// it would shift a 32-bit word by 32.
inline int ReadField(Mp3Stream* mp, int width) {
    return width ? (int)Mp3GetBits(mp->reservoir, &mp->reservoirBitPos, width) : 0;
}

// Reads short bands [first, last) with each band's three windows in turn.
void ReadShortBands(Mp3Stream* mp, Mp3Granule& g, int first, int last, int width) {
    for (int band = first; band < last; ++band)
        for (int w = 0; w < 3; ++w)
            g.scalefacS[w][band] = ReadField(mp, width);
}

} // namespace

void ScaleStartup() {
    // The exponent is 4/3 rounded to single precision: 8 gives 16.000002, not 16.
    const double exponent = (double)(4.0f / 3.0f);
    s_mp3.pow43 = (float*)ALLOC(POW43_ENTRIES * sizeof(float));
    // The index is a magnitude. The standard's largest is 15 plus 13 linbits, 15 + 8191 = 8206,
    // which fits the table.
    for (int i = 0; i < POW43_ENTRIES; ++i)
        s_mp3.pow43[i] = (float)std::pow((double)i, exponent);
    for (int i = 0; i < 256; ++i) {
        s_mp3.gainG[i] = (float)std::pow(2.0, -0.5 * i);
        s_mp3.gainS[i] = (float)std::pow(2.0, -2.0 * i);
    }
}

void ScaleShutdown() {
    if (s_mp3.pow43) MemFree(s_mp3.pow43);
    // Cleared so that a second call finds nothing to free.
    s_mp3.pow43 = nullptr;
}

void Mp3ReadScaleFactors(Mp3Stream* mp, int granule, int channel) {
    Mp3Granule& g = mp->gr[granule][channel];
    int slen1 = kSlen[0][g.scalefacCompress];
    int slen2 = kSlen[1][g.scalefacCompress];
    if (IsShort(g)) {
        int first = 0;
        // The eight long bands stand in for short bands 0-2, so the short ones begin at 3.
        if (g.mixedBlock) {
            for (int band = 0; band < 8; ++band)
                g.scalefacL[band] = ReadField(mp, slen1);
            first = 3;
        }
        ReadShortBands(mp, g, first, 6, slen1);
        ReadShortBands(mp, g, 6, 12, slen2);
        // The last short band has no transmitted factor; 0 leaves its gain unchanged.
        for (int w = 0; w < 3; ++w)
            g.scalefacS[w][12] = 0;
        return;
    }
    static const int groupEnd[4] = {6, 11, 16, 21};
    int band = 0;
    for (int group = 0; group < 4; ++group) {
        // The second granule may share a group's factors with the first. Copying takes no bits, so
        // granule 0 must have been read before, and a field read here would shift all that
        // follows.
        bool reuse = granule == 1 && mp->scfsi[channel][group];
        for (; band < groupEnd[group]; ++band)
            g.scalefacL[band] = reuse ? mp->gr[0][channel].scalefacL[band] : ReadField(mp, group < 2 ? slen1 : slen2);
    }
    g.scalefacL[21] = 0;
}

// The compress value packs four field widths in mixed radix, and its range selects the row of band
// counts. For example 300 is 18 * 16 + 12, which gives widths 3, 3, 3 and 0 and row 0.
void Mp3ReadScaleFactorsLsf(Mp3Stream* mp, int granule, int channel) {
    Mp3Granule& g = mp->gr[granule][channel];
    int slen[4];
    int row;
    bool intensity = (mp->hdr.modeExtension & 1) && channel == 1;
    g.preflag = 0;
    if (intensity) {
        // The lowest bit selects the base of the intensity factors in Mp3Stereo; the other eight
        // hold the widths. A c of 100 gives 2, 4, 4 and 0.
        mp->intensityScale = g.scalefacCompress & 1;
        int c = g.scalefacCompress >> 1;
        if (c < 180) {
            slen[0] = c / 36, slen[1] = (c % 36) / 6, slen[2] = c % 6, slen[3] = 0, row = 3;
        } else if (c < 244) {
            int i = c - 180;
            slen[0] = (i % 64) / 16, slen[1] = (i % 16) / 4, slen[2] = i % 4, slen[3] = 0, row = 4;
        } else {
            slen[0] = (c - 244) / 3, slen[1] = (c - 244) % 3, slen[2] = 0, slen[3] = 0, row = 5;
        }
    } else {
        int s = g.scalefacCompress;
        if (s < 400) {
            slen[0] = (s >> 4) / 5, slen[1] = (s >> 4) % 5, slen[2] = (s & 15) >> 2, slen[3] = s & 3, row = 0;
        } else if (s < 500) {
            int i = s - 400;
            slen[0] = (i >> 2) / 5, slen[1] = (i >> 2) % 5, slen[2] = i & 3, slen[3] = 0, row = 1;
        } else {
            int i = s - 500;
            slen[0] = i / 3, slen[1] = i % 3, slen[2] = 0, slen[3] = 0, row = 2;
            g.preflag = 1;
        }
    }
    int kind = IsShort(g) ? (g.mixedBlock ? 2 : 1) : 0;
    const uint8_t* nr = kNrOfSfb[row][kind];
    int longBand = 0;
    int shortBand = kind == 2 ? 3 : 0;
    for (int k = 0; k < 4; ++k) {
        int count = nr[k];
        // The highest value the width can hold, such as 7 for three bits; IsLegal rejects a
        // position equal to it.
        int limit = (1 << slen[k]) - 1;
        // The counts are in fields, and a short band takes three, one a window. In a mixed block
        // the first partition opens with six long bands, so a count of 15 would leave 9 fields for
        // three short bands.
        if (kind == 0 || (kind == 2 && k == 0)) {
            int longCount = kind == 0 ? count : 6;
            for (int i = 0; i < longCount; ++i, ++longBand) {
                g.scalefacL[longBand] = ReadField(mp, slen[k]);
                if (intensity) mp->intensityLimitL[longBand] = limit;
            }
            count -= longCount;
        }
        for (int i = 0; i < count / 3; ++i, ++shortBand) {
            for (int w = 0; w < 3; ++w)
                g.scalefacS[w][shortBand] = ReadField(mp, slen[k]);
            if (intensity) mp->intensityLimitS[shortBand] = limit;
        }
    }
    g.scalefacL[21] = 0;
    for (int w = 0; w < 3; ++w)
        g.scalefacS[w][12] = 0;
}

void Mp3Requantize(Mp3Stream* mp, int granule, int channel, const int16_t* values, float* lines) {
    const Mp3Granule& g = mp->gr[granule][channel];
    const int16_t* in = values + channel * VALUE_SLOTS;
    float* out = lines + channel * LINES;
    const int row = BandRow(mp);
    // A global gain of 210 is unity and four steps double the amplitude: 214 gives 2, 206 gives
    // 0.5.
    const float gain = (float)std::pow(2.0, (g.globalGain - 210) / 4.0);
    const int shift = 1 + g.scalefacScale;
    const int decoded = mp->decodedLines[channel];
    const float* pow43 = s_mp3.pow43;

    auto scale = [&](int from, int to, float factor) {
        // Bands may reach past the decoded lines; those lines are zeroed at the end instead.
        if (to > decoded) to = decoded;
        for (int i = from; i < to; ++i) {
            // The value's sign bit moved to the float's.
            int v = in[i];
            uint32_t bits;
            std::memcpy(&bits, &pow43[v & 0x3FFF], 4);
            // SIGN_BIT is bit 14, and 14 + 17 = 31 is the float's sign. Setting it is enough
            // because the powers are not negative.
            bits |= (uint32_t)(v & SIGN_BIT) << 17;
            float magnitude;
            std::memcpy(&magnitude, &bits, 4);
            out[i] = magnitude * factor;
        }
    };

    int line = 0;
    if (!IsShort(g) || g.mixedBlock) {
        // Long bands; a mixed block keeps them below line 36.
        const uint16_t* edge = kBandLong[row];
        int lastBand = IsShort(g) ? (mp->hdr.id ? 8 : 6) : 22;
        for (int band = 0; band < lastBand && line < decoded; ++band) {
            // With shift 2 and a scale factor of 3 the index is 6, a factor of 2^-3 or 1/8.
            float factor = gain * s_mp3.gainG[shift * (g.scalefacL[band] + g.preflag * kPretab[band])];
            scale(edge[band], edge[band + 1], factor);
            line = edge[band + 1];
        }
    }
    if (IsShort(g)) {
        const uint16_t* edge = kBandShort[row];
        // Subblock gain is set for each window apart, and each step quarters the window's
        // amplitude.
        float factor[3][13];
        for (int w = 0; w < 3; ++w)
            for (int band = 0; band < 13; ++band)
                factor[w][band] = gain * s_mp3.gainS[g.subblockGain[w]] * s_mp3.gainG[shift * g.scalefacS[w][band]];
        // The three windows of a band lie one after another, so line moves on by one width for
        // each. A mixed block enters with line where its long bands ended.
        for (int band = g.mixedBlock ? 3 : 0; band < 13 && line < decoded; ++band) {
            int width = edge[band + 1] - edge[band];
            for (int w = 0; w < 3; ++w) {
                scale(line, line + width, factor[w][band]);
                line += width;
            }
        }
    }
    for (int i = decoded; i < LINES; ++i)
        out[i] = 0;
}

} // namespace IMp3
