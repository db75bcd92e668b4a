// Huffman decoding, scale factors and requantisation of one granule, on main data written bit by bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "Engine/Sound/Mp3/Mp3TestFrames.h"

namespace {

using namespace IMp3;

class Mp3SpectrumTest : public Mp3Test {
protected:
    std::unique_ptr<Mp3Stream> mp = std::make_unique<Mp3Stream>();
    int16_t values[2 * VALUE_SLOTS] = {};
    float lines[2 * LINES] = {};

    void SetUp() override {
        mp->hdr.id = 1;
        mp->channels = 1;
    }
    void Load(const std::vector<uint8_t>& bytes) {
        std::memcpy(mp->reservoir, bytes.data(), bytes.size());
        mp->reservoirFill = (int)bytes.size();
        mp->reservoirBitPos = 0;
    }
    Mp3Granule& G(int granule = 0, int channel = 0) { return mp->gr[granule][channel]; }
    int Value(int line, int channel = 0) const {
        int v = values[channel * VALUE_SLOTS + line];
        return v & SIGN_BIT ? -(v & 0x3FFF) : v;
    }
};

TEST_F(Mp3SpectrumTest, UnusedTablesDecodeLikeTheirNeighbours) {
    std::mt19937 random(4);
    std::vector<uint8_t> bytes(3000);
    for (uint8_t& b : bytes)
        b = (uint8_t)random();
    for (auto [unused, used] : {std::pair{4, 5}, std::pair{14, 15}}) {
        int16_t decoded[2][2 * VALUE_SLOTS];
        int ends[2];
        for (int k = 0; k < 2; ++k) {
            Load(bytes);
            G().bigValues = 288;
            G().part23Length = 4095;
            for (int& t : G().tableSelect)
                t = k ? used : unused;
            Mp3HuffmanDecode(mp.get(), 0, 0, values);
            std::memcpy(decoded[k], values, sizeof values);
            ends[k] = mp->decodedLines[0];
        }
        EXPECT_EQ(std::memcmp(decoded[0], decoded[1], sizeof decoded[0]), 0) << unused;
        EXPECT_EQ(ends[0], ends[1]);
    }
}

TEST_F(Mp3SpectrumTest, EscapesAndSigns) {
    struct Case {
        int table, x, y;
        uint32_t tail; // linbits and sign bits after the code
        int tailBits;
        int expectX, expectY;
    };
    const Case cases[] = {
        {15, 15, 0, 0b1, 1, -15, 0},       // no linbits: 15 stays 15 and has a sign
        {24, 15, 0, 0b1010'1, 5, -25, 0},  // linbits 4: 15 + 10, negative
        {16, 15, 3, 0b1'0'1, 3, 16, -3},   // linbits 1, then y's sign
        {23, 1, 15, 0, 1 + 13 + 1, 1, 15}, // x's sign, then y's 13 linbits and sign
        {13, 15, 14, 0b0'1, 2, 15, -14},   // a 19-bit code, walked in the tree
        {1, 0, 0, 0, 0, 0, 0},             // no sign bit for 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        CMp3BitWriter w;
        w.PutCode(c.table, c.x, c.y);
        w.Put(c.tail, c.tailBits);
        w.PutCode(c.table, 1, 0); // the next pair starts right behind
        w.Put(1, 1);
        Load(w.Bytes());
        G().bigValues = 2;
        G().part23Length = w.Bits();
        G().tableSelect[0] = c.table;
        G().region0Count = 15;
        Mp3HuffmanDecode(mp.get(), 0, 0, values);
        EXPECT_EQ(Value(0), c.expectX);
        EXPECT_EQ(Value(1), c.expectY);
        EXPECT_EQ(Value(2), -1);
        EXPECT_EQ(Value(3), 0);
        EXPECT_EQ(mp->decodedLines[0], 4);
    }
}

TEST_F(Mp3SpectrumTest, Count1QuadruplesRunToTheDeclaredLength) {
    CMp3BitWriter w;
    w.PutCode(32, 0b1010); // v and x set
    w.Put(0b10, 2);        // v negative
    int firstEnd = w.Bits();
    w.PutCode(32, 0b0111);
    w.Put(0b000, 3);
    w.PutCode(33, 0b1111); // never read: the length ends inside the quadruple before
    Load(w.Bytes());
    G().bigValues = 0;
    G().part23Length = firstEnd + 2;
    Mp3HuffmanDecode(mp.get(), 0, 0, values);
    const int expected[8] = {-1, 0, 1, 0, 0, 1, 1, 1};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Value(i), expected[i]) << i;
    EXPECT_EQ(mp->decodedLines[0], 8);
    EXPECT_EQ(mp->zeroLines[0], 568);
    EXPECT_EQ(mp->reservoirBitPos, firstEnd + 2);
}

TEST_F(Mp3SpectrumTest, DecodedLinesEndWhereTheValuesEnd) {
    CMp3BitWriter w;
    for (int i = 0; i < 250; ++i)
        w.PutCode(1, 0, 0);
    Load(w.Bytes());
    for (int i = 0; i < 2 * VALUE_SLOTS; ++i)
        values[i] = 7;
    G().bigValues = 250;
    G().part23Length = w.Bits();
    G().tableSelect[0] = G().tableSelect[1] = G().tableSelect[2] = 1;
    Mp3HuffmanDecode(mp.get(), 0, 0, values);
    EXPECT_EQ(mp->decodedLines[0], 500);
    EXPECT_EQ(mp->zeroLines[0], 76);
    for (int i = 0; i < LINES; ++i)
        ASSERT_EQ(Value(i), 0) << i;
}

TEST_F(Mp3SpectrumTest, LengthShorterThanTheScaleFactorsEndsTheChannelThere) {
    Load(std::vector<uint8_t>(64, 0xA5));
    mp->reservoirBitPos = 16;
    G().scalefacCompress = 15; // 11 bands of 4 bits, 10 of 3
    G().part23Length = 10;
    Mp3HuffmanDecode(mp.get(), 0, 0, values);
    EXPECT_EQ(mp->decodedLines[0], 0);
    EXPECT_EQ(mp->reservoirBitPos, 26);
}

TEST_F(Mp3SpectrumTest, DamagedSideInformationStaysInsideTheGranule) {
    // big_values above 288, region counts past the band table, and lengths past the reservoir's fill.
    std::mt19937 random(9);
    std::vector<uint8_t> bytes(40);
    for (uint8_t& b : bytes)
        b = (uint8_t)random();
    for (int table : {0, 1, 13, 24, 31}) {
        Load(bytes);
        mp->reservoirBitPos = 8 * 30;
        G().bigValues = 511;
        G().part23Length = 4095;
        G().region0Count = 15;
        G().region1Count = 7;
        G().tableSelect[0] = 1;
        G().tableSelect[1] = table;
        G().tableSelect[2] = table;
        Mp3HuffmanDecode(mp.get(), 0, 0, values);
        EXPECT_LE(mp->decodedLines[0], LINES);
        EXPECT_EQ(mp->decodedLines[0] + mp->zeroLines[0], LINES);
        EXPECT_EQ(mp->reservoirBitPos, 8 * 30 + 4095);
    }
}

TEST_F(Mp3SpectrumTest, ScaleFactorReuseAndLayouts) {
    // scalefac_compress 5: slen1 1, slen2 1; every value read is 1.
    Load(std::vector<uint8_t>(64, 0xFF));
    G(0).scalefacCompress = 5;
    Mp3ReadScaleFactors(mp.get(), 0, 0);
    EXPECT_EQ(mp->reservoirBitPos, 21);
    for (int band = 0; band < 21; ++band)
        G(0).scalefacL[band] = band; // granule 0's values, to see what granule 1 reuses

    // Granule 1 reuses group 0 (bands 0-5) and reads bands 6-20.
    mp->scfsi[0][0] = 1;
    G(1).scalefacCompress = 5;
    mp->reservoirBitPos = 0;
    Mp3ReadScaleFactors(mp.get(), 1, 0);
    EXPECT_EQ(mp->reservoirBitPos, 15);
    for (int band = 0; band < 22; ++band)
        EXPECT_EQ(G(1).scalefacL[band], band < 6 ? band : band < 21 ? 1 : 0) << band;

    // Mixed: long bands 0-7 and short bands 3-5 with slen1 (3 bits), short bands 6-11 with slen2 (1 bit).
    G(0).scalefacCompress = 11;
    G(0).windowSwitching = 1;
    G(0).blockType = 2;
    G(0).mixedBlock = 1;
    mp->reservoirBitPos = 0;
    Mp3ReadScaleFactors(mp.get(), 0, 0);
    EXPECT_EQ(mp->reservoirBitPos, 8 * 3 + 9 * 3 + 18 * 1);
    EXPECT_EQ(G(0).scalefacL[7], 7);
    EXPECT_EQ(G(0).scalefacS[2][5], 7);
    EXPECT_EQ(G(0).scalefacS[2][11], 1);
    EXPECT_EQ(G(0).scalefacS[0][12], 0);
}

TEST_F(Mp3SpectrumTest, LowSamplingRateScaleFactors) {
    mp->hdr.id = 0;
    mp->channels = 2;
    Load(std::vector<uint8_t>(64, 0xFF));
    // scalefac_compress 505: slen (1, 2, 0, 0) over 11 and 10 long bands, and preflag.
    G(0, 0).scalefacCompress = 505;
    Mp3ReadScaleFactorsLsf(mp.get(), 0, 0);
    EXPECT_EQ(mp->reservoirBitPos, 11 * 1 + 10 * 2);
    EXPECT_EQ(G(0, 0).preflag, 1);
    EXPECT_EQ(G(0, 0).scalefacL[10], 1);
    EXPECT_EQ(G(0, 0).scalefacL[20], 3);

    // An intensity right channel with 361: intensity scale 1, no bits, and every limit 0.
    mp->hdr.mode = 1;
    mp->hdr.modeExtension = 1;
    for (int& limit : mp->intensityLimitL)
        limit = 9;
    G(0, 1).scalefacCompress = 361;
    mp->reservoirBitPos = 0;
    Mp3ReadScaleFactorsLsf(mp.get(), 0, 1);
    EXPECT_EQ(mp->reservoirBitPos, 0);
    EXPECT_EQ(mp->intensityScale, 1);
    EXPECT_EQ(G(0, 1).preflag, 0);
    for (int band = 0; band < 21; ++band)
        EXPECT_EQ(mp->intensityLimitL[band], 0) << band;

    // With 4-bit fields the limit is 15: c = 36 * 4 gives slen (4, 0, 0, 0) over 7 long bands.
    G(0, 1).scalefacCompress = 2 * 144;
    Mp3ReadScaleFactorsLsf(mp.get(), 0, 1);
    EXPECT_EQ(mp->intensityLimitL[6], 15);
    EXPECT_EQ(mp->intensityLimitL[7], 0);
}

TEST_F(Mp3SpectrumTest, Requantisation) {
    auto requantize = [&](std::vector<int> magnitudes) {
        for (size_t i = 0; i < magnitudes.size(); ++i)
            values[i] = (int16_t)(magnitudes[i] < 0 ? -magnitudes[i] | SIGN_BIT : magnitudes[i]);
        mp->decodedLines[0] = (int)magnitudes.size();
        Mp3Requantize(mp.get(), 0, 0, values, lines);
    };
    G().globalGain = 210;
    requantize({1, 8, -1, 0});
    EXPECT_EQ(lines[0], 1.0f);
    EXPECT_EQ(lines[1], 16.000002f);
    EXPECT_EQ(lines[2], -1.0f);
    EXPECT_EQ(lines[4], 0.0f);

    // scalefac_scale doubles the step of a scale factor.
    G().scalefacL[0] = 1;
    requantize({1});
    EXPECT_FLOAT_EQ(lines[0], 0.70710677f);
    G().scalefacScale = 1;
    requantize({1});
    EXPECT_FLOAT_EQ(lines[0], 0.5f);

    // preflag raises bands 11-20 by pretab.
    G().scalefacScale = 0;
    G().scalefacL[0] = 0;
    G().preflag = 1;
    std::vector<int> ones(576, 1);
    requantize(ones);
    EXPECT_EQ(lines[0], 1.0f);
    EXPECT_FLOAT_EQ(lines[kBandLong[3][17]], std::pow(2.0f, -1.5f));

    // Short blocks: subblock_gain 7 scales window 1 by 2^-14.
    G().preflag = 0;
    G().windowSwitching = 1;
    G().blockType = 2;
    G().subblockGain[1] = 7;
    requantize(ones);
    EXPECT_EQ(lines[3], 1.0f);                  // band 0, window 0
    EXPECT_EQ(lines[4], std::ldexp(1.0f, -14)); // band 0, window 1
    EXPECT_EQ(lines[8], 1.0f);                  // band 0, window 2

    // Mixed at 22.05 kHz: lines 0-35 from long bands 0-5, short band 3 from line 36.
    mp->hdr.id = 0;
    G().subblockGain[1] = 0;
    G().mixedBlock = 1;
    G().scalefacL[5] = 2;
    G().scalefacS[0][3] = 4;
    requantize(ones);
    EXPECT_FLOAT_EQ(lines[35], 0.5f);
    EXPECT_FLOAT_EQ(lines[36], 0.25f);
}

} // namespace
