/*
 * Feeds packed bytes to the model decoders and compares the expanded values, the log lines and how
 * far the input was read. The number codecs come first, then normals, rotation keys and matrix
 * conversion, and last whole bone and texture sections. Input is either literal bytes, which pin
 * the bit layout, or comes from the fixture encoders, which must agree with the decoders. A
 * decoder moves the position of its Reader, so a complete decode leaves at equal to end.
 */
#include <bit>
#include <cmath>
#include <cstring>
#include <random>

#include "Base/Rtl/ByteOrder.h"
#include "Engine/Model/ModelExpand.h"
#include "Engine/Model/ModelTest.h"

namespace {

// The Reader points into the vector's storage, so the bytes must outlive it and must not grow
// while it is in use.
Reader Over(const FixtureBytes& bytes) {
    return {bytes.data(), bytes.data() + bytes.size()};
}

struct WordCase {
    FixtureBytes bytes;
    uint16_t previous;
    int result; // -1: fails
    const char16_t* log;
};

// The first byte holds six magnitude bits, the sign in bit 6 (set subtracts) and a continue flag
// in bit 7; the next byte adds seven bits and the third three, 16 in all. 0x45 is minus 5, so 10
// becomes 5. 0xC1 0x01 is minus (1 + 64), so 100 becomes 35. 0xBF 0xFF 0x07 is 63 + 8128 + 57344 =
// 65535.
TEST(ModelExpandCodec, SignedDeltaWord) {
    // The lvl number tells where decoding stopped: 0 to 2 for a missing byte, 3 for a third byte
    // whose value, here 8, would need a 17th bit.
    const WordCase cases[] = {
        {{0x45}, 10, 5, nullptr},
        {{0x05}, 10, 15, nullptr},
        {{0xBF, 0xFF, 0x07}, 1, 0, nullptr}, // +65535 wraps
        {{0xC1, 0x01}, 100, 100 - 65, nullptr},
        {{}, 0, -1, u"2:ExpandSignedDeltaVLEToWord() parse error lvl(0)"},
        {{0x80}, 0, -1, u"2:ExpandSignedDeltaVLEToWord() parse error lvl(1)"},
        {{0x80, 0x80}, 0, -1, u"2:ExpandSignedDeltaVLEToWord() parse error lvl(2)"},
        {{0x80, 0x80, 0x08}, 0, -1, u"2:ExpandSignedDeltaVLEToWord() parse error lvl(3)"},
    };
    for (const WordCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        CLogCapture log;
        Reader reader = Over(c.bytes);
        uint16_t out = 0;
        ASSERT_EQ(ExpandSignedDeltaVLEToWord(&reader, &out, c.previous), c.result >= 0 ? 1u : 0u);
        if (c.result >= 0) {
            EXPECT_EQ(out, c.result);
            EXPECT_EQ(reader.at, reader.end);
        }
        std::vector<std::u16string> expected;
        if (c.log) expected.push_back(c.log);
        EXPECT_EQ(log.Lines(), expected);
    }
}

struct DwordCase {
    FixtureBytes bytes;
    std::vector<uint32_t> values; // empty: fails
    std::vector<std::u16string> log;
};

// Each number changes the step, and bit 6 of its first byte set means plus, the reverse of the
// word codec. 0x4A gives the value 10 and the step 10. A later 0x0A lowers the step by 10 to 0,
// which repeats 30, while 0x0B makes it -1, and the value 9 after 10 is refused.
TEST(ModelExpandCodec, DeltaDeltaDwords) {
    const std::u16string parse = u"2:ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(";
    // A number takes at most five bytes, 6 + 7 + 7 + 7 + 5 = 32 bits. 0x1F fills the last five,
    // while 0x20 in the fifth byte needs a 33rd bit and stops with lvl(4).
    const DwordCase cases[] = {
        {{0x4A, 0x00}, {10, 20}, {}}, // a zero second difference keeps the step
        {{0x4A, 0x00, 0x00, 0x0A}, {10, 20, 30, 30}, {}},
        {{0x4A, 0x0B},
         {}, // 10, then 10 + 10 - 11 goes back
         {u"2:ExpandUnsignedDeltaDeltaVLEToDword() decomp error 9 10 0 11", parse + u"5)"}},
        {{}, {}, {}}, // byte 0 missing: no message
        {{0xC0}, {}, {parse + u"0)"}},
        {{0xC0, 0x80}, {}, {parse + u"1)"}},
        {{0xC0, 0x80, 0x80}, {}, {parse + u"2)"}},
        {{0xC0, 0x80, 0x80, 0x80}, {}, {parse + u"3)"}},
        {{0xC0, 0x80, 0x80, 0x80, 0x20}, {}, {parse + u"4)"}},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x1F}, {0xFFFFFFFF}, {}},
    };
    for (const DwordCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        CLogCapture log;
        Reader reader = Over(c.bytes);
        // A failing case asks for two values, because 0x4A 0x0B goes wrong at the second; asking
        // for one would succeed.
        unsigned count = c.values.empty() ? 2 : (unsigned)c.values.size();
        std::vector<uint32_t> out(count);
        uint32_t* cursor = out.data();
        ASSERT_EQ(ExpandUnsignedDeltaDeltaVLEToDword(&cursor, &reader, count), c.values.empty() ? 0u : 1u);
        if (!c.values.empty()) {
            EXPECT_EQ(out, c.values);
            EXPECT_EQ(cursor, out.data() + count);
        }
        EXPECT_EQ(log.Lines(), c.log);
    }
}

// The fixture's encoder and the decoder agree on steps of every size, up to the full 32 bits.
TEST(ModelExpandCodec, DeltaDeltaRoundTrip) {
    std::mt19937 random(94);
    std::vector<uint32_t> times = {0, 0, 1};
    // A step is a random number of shift bits divided by 64. Shift 3 gives numbers under 8, so
    // twenty repeated times; shift 31 gives steps under 2^25. All 120 steps sum to less than 2^30,
    // so the times never wrap or go back.
    for (unsigned shift : {3u, 9u, 16u, 23u, 29u, 31u})
        for (unsigned i = 0; i < 20; ++i)
            times.push_back(times.back() + (uint32_t)(random() >> (32 - shift)) % 0x7FFFFFFF / 64);
    // From below 2^30 this jump exceeds 2^31, more than a signed 32-bit difference can hold.
    times.push_back(0xFFFFFFFF);
    FixtureBytes bytes;
    FixturePutDeltaDeltaTimes(&bytes, times);
    Reader reader = Over(bytes);
    std::vector<uint32_t> out(times.size());
    uint32_t* cursor = out.data();
    ASSERT_EQ(ExpandUnsignedDeltaDeltaVLEToDword(&cursor, &reader, (unsigned)times.size()), 1u);
    EXPECT_EQ(out, times);
    EXPECT_EQ(reader.at, reader.end);
}

TEST(ModelExpandCodec, Normals) {
    struct Case {
        uint16_t w0, w1;
        float x, y, z;
    };
    // The first word spreads x from -1 to 1 over 16 bits; the second does the same for y in its
    // low 15 bits and keeps the sign of z in bit 15. z follows from the other two: words 0, 0 give
    // x = y = -1, whose squares already sum to 2, so z comes out 0.
    const Case cases[] = {
        {0, 0, -1, -1, 0}, // not renormalised
        {32767, 16383, 0, 0, 1}, {32768, 16384, 0, 0, 1}, {32767, 16383 | 0x8000, 0, 0, -1}, {65535, 32767, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w0 << " " << c.w1);
        FixtureBytes packed;
        FixturePut16(&packed, c.w0);
        FixturePut16(&packed, c.w1);
        float n[3];
        ModelExpandNormals(1, packed.data(), n);
        EXPECT_NEAR(n[0], c.x, 1.0f / 32767);
        EXPECT_NEAR(n[1], c.y, 1.0f / 32767);
        EXPECT_NEAR(n[2], c.z, 1e-4f);
    }
    const float tilted[3] = {0.48f, -0.6f, -0.64f};
    uint32_t word = FixturePackNormal(tilted);
    FixtureBytes packed;
    FixturePut32(&packed, word);
    float n[3];
    ModelExpandNormals(1, packed.data(), n);
    for (unsigned i = 0; i < 3; ++i)
        EXPECT_NEAR(n[i], tilted[i], 1e-3f);
}

// Packs three angle words a key at times 1000 apart and returns the expanded x, y, z, w of each
// key. The output holds the times first and then the quaternions, 4 + 16 = 20 bytes a key, so with
// three keys the quaternions start at byte 12.
std::vector<float> Quaternions(const std::vector<uint16_t>& words) {
    FixtureBone bone;
    for (size_t k = 0; k < words.size() / 3; ++k)
        bone.times[1].push_back((int32_t)(1000 * k));
    FixtureBytes bytes = FixtureBoneKeys(bone, words);
    // The bone's position list is empty, so its keys start with the rotation times.
    Reader reader = Over(bytes);
    TArray<uint8_t> out;
    unsigned count = (unsigned)words.size() / 3;
    EXPECT_EQ(ModelExpandRotationKeys(&out, &reader, count), 1u);
    EXPECT_EQ(out.Count(), 20 * count);
    std::vector<float> q;
    for (unsigned i = 0; i < 4 * count; ++i)
        q.push_back(FloatAt(out.Ptr() + 4 * count + 4 * i));
    for (unsigned k = 0; k < count; ++k)
        EXPECT_EQ(ReadLe32(out.Ptr() + 4 * k), 1000 * k);
    return q;
}

TEST(ModelExpandCodec, RotationKeys) {
    // Words 32767 and 32768 lie either side of angle 0.
    EXPECT_NEAR(32767 * 9.5875264e-05f - 3.1415927f, -4.8e-05f, 1e-6f);
    EXPECT_NEAR(32768 * 9.5875264e-05f - 3.1415927f, 4.8e-05f, 1e-6f);
    std::vector<float> q = Quaternions({32767, 32768, 32767});
    EXPECT_NEAR(q[0], 0, 1e-4f);
    EXPECT_NEAR(q[1], 0, 1e-4f);
    EXPECT_NEAR(q[2], 0, 1e-4f);
    EXPECT_NEAR(q[3], 1, 1e-6f);

    // A half turn about x (trace -1) and one about z; then a key that the hemisphere rule flips.
    q = Quaternions({0, 32767, 32767, 32767, 32767, 0, 32767, 32767, 65535});
    EXPECT_NEAR(std::fabs(q[0]), 1, 1e-4f);
    EXPECT_NEAR(std::fabs(q[6]), 1, 1e-4f);
    for (unsigned k = 0; k < 3; ++k) {
        float length = 0;
        for (unsigned i = 0; i < 4; ++i)
            length += q[4 * k + i] * q[4 * k + i];
        EXPECT_NEAR(length, 1, 1e-5f);
    }
    EXPECT_GE(q[3], 0); // the first key keeps w positive
    // The last words of keys 1 and 2, 0 and 65535, mean -pi and +pi about z. That is one rotation
    // but can give opposite quaternions, and blending between opposites would not hold still, so
    // the later key takes the sign that keeps this product from going negative.
    float dot = 0;
    for (unsigned i = 0; i < 4; ++i)
        dot += q[4 + i] * q[8 + i];
    EXPECT_GE(dot, 0); // neighbours in one hemisphere
}

// Rotations in the codec's row convention, each by its branch: a positive trace, then the largest diagonal
// element x, y or z.
TEST(ModelExpandCodec, MatrixToQuaternion) {
    const float h = 0.70710677f;
    // The first two traces are 3 and 1. The half turns have trace -1, where w is 0 and cannot be
    // used to derive x, y and z.
    const struct {
        const char* what;
        float m[9];
        float q[4];
    } cases[] = {
        {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0, 1}},
        {"quarter turn about z", {0, 1, 0, -1, 0, 0, 0, 0, 1}, {0, 0, h, h}},
        {"half turn about x", {1, 0, 0, 0, -1, 0, 0, 0, -1}, {1, 0, 0, 0}},
        {"half turn about y", {-1, 0, 0, 0, 1, 0, 0, 0, -1}, {0, 1, 0, 0}},
        {"half turn about z", {-1, 0, 0, 0, -1, 0, 0, 0, 1}, {0, 0, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        float q[4];
        MatrixToQuaternion(c.m, q);
        for (unsigned i = 0; i < 4; ++i)
            EXPECT_NEAR(q[i], c.q[i], 1e-6f) << i;
    }
    // Two quarter turns about z make the half turn.
    float m[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    // The product replaces m. Its terms are 0, 1 and -1, which floats hold exactly, so the
    // comparison needs no tolerance.
    MatrixMultiply3(m, cases[1].m);
    for (unsigned i = 0; i < 9; ++i)
        EXPECT_EQ(m[i], cases[4].m[i]) << i;
}

// A skeleton's packed bone tracks expand into the data blocks up front and each track's keys behind them.
TEST(ModelExpandCodec, BoneTracksExpand) {
    FixtureBone bones[2];
    bones[0].pivot[0] = 2;
    bones[0].times[0] = {0, 5000, 9000};
    bones[0].values[0] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    bones[0].times[1] = {0, 3000};
    bones[1].times[2] = {100, 200};
    bones[1].values[2] = {1, 1, 1, 2, 2, 2};
    const std::vector<uint16_t> angles[2] = {{32767, 32767, 32767, 32767, 32767, 40000}, {}};
    FixtureBytes section;
    FixturePut32(&section, 2);
    FixturePut32(&section, 0x305);
    for (unsigned b = 0; b < 2; ++b) {
        for (float value : bones[b].pivot)
            FixturePutF32(&section, value);
        FixturePut32(&section, b);
        for (const auto& times : bones[b].times)
            FixturePut16(&section, (uint32_t)times.size());
        FixturePutBytes(&section, FixtureBoneKeys(bones[b], angles[b]));
    }
    Reader reader = Over(section);
    TArray<uint8_t> work;
    uint8_t header[88] = {};
    ASSERT_EQ(ModelExpandAnimations(&reader, &work, header), 1u);
    EXPECT_EQ(reader.at, reader.end);
    EXPECT_EQ(ReadLe32(header + 44), 2u);
    EXPECT_EQ(ReadLe32(header + 48), 0x305u);
    EXPECT_EQ(FloatAt(work.Ptr()), 2.0f);
    EXPECT_EQ(ReadLe32(work.Ptr() + 16 + 12), 1u);
    // Two 16-byte blocks put the first track at byte 32. It has 6 bytes of counts, 12 of position
    // times, 36 of positions, 8 of rotation times and 32 of quaternions, 94 in all. The second
    // track follows without padding at byte 126, so its words are unaligned.
    const uint8_t* keys = work.Ptr() + 32;
    EXPECT_EQ(ReadLe16(keys), 3u);
    EXPECT_EQ(ReadLe16(keys + 2), 2u);
    EXPECT_EQ(ReadLe16(keys + 4), 0u);
    EXPECT_EQ(ReadLe32(keys + 6 + 8), 9000u);
    EXPECT_EQ(FloatAt(keys + 6 + 12 + 32), 9.0f);
    const uint8_t* rotations = keys + 6 + 48;
    EXPECT_EQ(ReadLe32(rotations + 4), 3000u);
    EXPECT_NEAR(FloatAt(rotations + 8 + 12), 1, 1e-4f); // w of the first key
    const uint8_t* second = rotations + 8 + 32;
    EXPECT_EQ(second + 6 + 8 + 24, work.Term());
    EXPECT_EQ(ReadLe32(second + 6 + 4), 200u);
}

TEST(ModelExpandCodec, TextureTracksAndDamage) {
    FixtureTexAnim anim;
    anim.times[0] = {0, 7};
    anim.times[1] = {3};
    FixtureBytes section;
    FixturePut32(&section, 1);
    FixturePut32(&section, 9);
    section.insert(section.end(), 20, 0xAB);
    FixturePut16(&section, 2);
    FixturePut16(&section, 1);
    FixturePutBytes(&section, FixtureTexAnimKeys(anim));
    Reader reader = Over(section);
    TArray<uint8_t> work;
    uint8_t header[88] = {};
    ASSERT_EQ(ModelExpandTextureTransformTracks(&reader, &work, header), 1u);
    EXPECT_EQ(ReadLe32(header + 72), 1u);
    EXPECT_EQ(ReadLe32(header + 76), 9u);
    // 20 fixed bytes, two 16-bit counts and 16 bytes for each of three keys make 72. A track's
    // times precede its values, so the second time is at 20 + 4 + 4 = 28.
    EXPECT_EQ(work.Count(), 20u + 4 + 2 * 16 + 16);
    EXPECT_EQ(ReadLe32(work.Ptr() + 24 + 4), 7u);

    // Every shorter section fails inside its bytes, whatever the cut.
    for (size_t cut = 0; cut < section.size(); ++cut) {
        FixtureBytes shorter(section.begin(), section.begin() + (long)cut);
        Reader partial = Over(shorter);
        TArray<uint8_t> scratch;
        EXPECT_EQ(ModelExpandTextureTransformTracks(&partial, &scratch, header), 0u) << cut;
    }
}

} // namespace
