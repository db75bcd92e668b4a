/*
 * Checks how a connection mixes a source block into a destination through a matrix of levels, and
 * how the pool hands out connections. Setting a volume or levels gives a new target, which Mix
 * approaches over a ramp of 64 samples; tests of steady levels therefore run the ramp out or call
 * EndRamp first. Most expected values are worked out by hand, while the fast paths are compared
 * with a plain sum over random input.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <vector>

#include "SmeCpu.h"
#include "SmeCpuTest.h"
#include "SmeDspConnection.h"
#include "SmeDspConnectionPool.h"
#include "SmeRenderCompare.h"
#include "SmeRenderSignal.h"
#include "SmeSystem.h"

namespace {

// Connections of 8 x 8 levels from a pool on a system that is never initialised; the input unit only has to
// name the system.
struct ConnectionFixture {
    ConnectionFixture() {
        EXPECT_EQ(pool.Init(&system, 4, 8, 8), SME_OK);
        input.system = &system;
    }
    // Closed here, while the system the pool was initialised with still exists.
    ~ConnectionFixture() { pool.Close(); }

    // The connection belongs to the pool, so tests do not free it. It is reset before use and
    // given an input, which SetDefaultLevels needs.
    SmeDspConnection* Make() {
        SmeDspConnection* connection = nullptr;
        EXPECT_EQ(pool.Alloc(&connection, false), SME_OK);
        connection->Reset();
        connection->input = &input;
        return connection;
    }

    SmeSystem system;
    SmeDspConnectionPool pool;
    SmeDspUnit input;
};

// SetLevels reads a row for every row of the connection: the rows not given are 0.
SmeResult SetLevels(SmeDspConnection* c, std::vector<float> levels, int count) {
    // Levels are stored row by row, one row for each output and count columns for the inputs. The
    // resize pads the missing rows with zeros, so that SetLevels does not read past the end of a
    // short list.
    levels.resize((size_t)SME_DSP_MAX_ROWS * count);
    return c->SetLevels(levels.data(), count);
}

// A destination block whose frames start `offset` floats past a 16-byte boundary.
struct Block {
    // Rounding up skips at most 3 floats, since floats are themselves 4-byte aligned. With the
    // offsets of up to 2 used here, the 8 spare floats are enough.
    Block(size_t floats, int offset) : memory(floats + 8) {
        data = (float*)(((uintptr_t)memory.data() + 15) & ~(uintptr_t)15) + offset;
    }
    std::vector<float> memory;
    float* data;
};

// d[j] += s[i] * m[j][i], term by term, as every path adds.
void ReferenceMix(float* d, const float* s, int dc, int sc, int length, const std::vector<float>& m) {
    for (int n = 0; n < length; ++n)
        for (int j = 0; j < dc; ++j) {
            // Starts from what the destination already holds, because Mix adds to the block
            // instead of replacing it.
            float sum = d[n * dc + j];
            for (int i = 0; i < sc; ++i)
                sum += s[n * sc + i] * m[j * sc + i];
            d[n * dc + j] = sum;
        }
}

} // namespace

TEST(SmeDspConnection, VolumeRamps) {
    ConnectionFixture fixture;
    SmeDspConnection* c = fixture.Make();
    c->SetIdentity();
    std::vector<float> one = SmeRenderDc(64, 1, 1.0f), out(64);

    // A new volume does not act at once; it sets up a ramp, and one Mix of 64 samples uses it up.
    // The level then has to be exactly 0.3, without rounding left over from the steps.
    EXPECT_EQ(c->SetVolume(0.3f), SME_OK);
    EXPECT_EQ(c->rampCount, SME_DSP_RAMP_SAMPLES);
    c->Mix(out.data(), one.data(), 1, 1, 64);
    EXPECT_EQ(c->rampCount, 0);
    EXPECT_EQ(c->current[0][0], 0.3f);
    EXPECT_EQ(c->SetVolume(0.3f), SME_OK); // unchanged: no ramp
    EXPECT_EQ(c->rampCount, 0);

    // Volumes are limited to the range -1 to 1: 5 becomes 1 and -2 becomes -1. Negative values are
    // kept, as they invert the signal.
    EXPECT_EQ(c->SetVolume(5), SME_OK);
    EXPECT_EQ(c->volume, 1.0f);
    EXPECT_EQ(c->SetVolume(-2), SME_OK);
    EXPECT_EQ(c->volume, -1.0f);
    // This first block is spent on the ramp and thrown away; the second, into a cleared buffer,
    // shows the settled level.
    c->Mix(out.data(), one.data(), 1, 1, 64);
    std::fill(out.begin(), out.end(), 0.0f);
    c->Mix(out.data(), one.data(), 1, 1, 64);
    EXPECT_TRUE(SmeRenderNear(out, SmeRenderDc(64, 1, -1.0f), SME_RENDER_EXACT)); // inverted
}

TEST(SmeDspConnection, NegligibleChangesStartNoRamp) {
    struct Case {
        float change;
        bool ramps;
    };
    // The values bracket the threshold, which lies between 6e-5 and 7e-5.
    const Case cases[] = {{1e-5f, false}, {6e-5f, false}, {7e-5f, true}, {0.5f, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.change);
        ConnectionFixture fixture;
        SmeDspConnection* c = fixture.Make();
        c->SetIdentity();
        std::vector<float> identity(SME_DSP_MAX_ROWS * 8);
        for (int r = 0; r < 8; ++r)
            identity[r * 8 + r] = 1;
        identity[0] += k.change;
        EXPECT_EQ(SetLevels(c, identity, 8), SME_OK);
        EXPECT_EQ(c->rampCount != 0, k.ramps);
        // The target takes the new level even when the change is too small for a ramp.
        EXPECT_EQ(c->target[0][0], 1 + k.change);
    }
}

// A ramp of 64 samples over blocks of 40: 40 ramped samples, then 24, then the exact target.
TEST(SmeDspConnection, RampCrossesBlocks) {
    ConnectionFixture fixture;
    SmeDspConnection* c = fixture.Make();
    ASSERT_EQ(SetLevels(c, {1}, 1), SME_OK);
    std::vector<float> one = SmeRenderDc(40, 1, 1.0f), first(40), second(40);
    c->Mix(first.data(), one.data(), 1, 1, 40);
    EXPECT_EQ(c->rampCount, 24);
    c->Mix(second.data(), one.data(), 1, 1, 40);
    EXPECT_EQ(c->rampCount, 0);
    for (int n = 0; n < 40; ++n) {
        // The level is applied before it is stepped, so the first sample gets 0 and the 40th gets
        // 39/64. Steps of 1/64 are exact in binary, which is why equality can be asked for. The
        // second block carries on at 40/64 = 0.625.
        EXPECT_EQ(first[n], n / 64.0f) << n;
        EXPECT_EQ(second[n], n < 24 ? (40 + n) / 64.0f : 1.0f) << n;
    }
}

TEST(SmeDspConnection, QuietLevelsAndSilence) {
    ConnectionFixture fixture;
    SmeDspConnection* c = fixture.Make();
    // Off-diagonal levels below 0.0001 are not mixed at all.
    ASSERT_EQ(SetLevels(c, {1, 0.00005f, 0.00005f, 1}, 2), SME_OK);
    c->EndRamp();
    const float source[] = {1, 2, 1, 2};
    float out[4] = {};
    c->Mix(out, source, 2, 2, 2);
    // With the quiet level mixed in, this would be 1 + 2 * 0.00005 = 1.0001.
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 2.0f);

    // At volume 0, once the ramp is over, nothing is computed: not even a NaN source reaches the destination.
    ASSERT_EQ(c->SetVolume(0), SME_OK);
    std::vector<float> ramp(128);
    const std::vector<float> ones = SmeRenderDc(64, 2, 1.0f);
    c->Mix(ramp.data(), ones.data(), 2, 2, 64);
    // NaN times 0 is still NaN, so a mix that merely multiplied by zero would spoil the 7s.
    const float nan[] = {NAN, NAN, NAN, NAN};
    float kept[] = {7, 7, 7, 7};
    c->Mix(kept, nan, 2, 2, 2);
    for (float v : kept)
        EXPECT_EQ(v, 7.0f);
}

TEST(SmeDspConnection, DefaultLevels) {
    const float half = std::sqrt(0.5f);
    struct Case {
        int mode, inputs;
        float pan;
        float row0[4], row1[4];
    };
    // Row 0 is the left output and row 1 the right. A centred mono source gets the square root of
    // 0.5 on both sides, which keeps the power equal; the linear mode at pan 0.5 gives (1 - 0.5) /
    // 2 = 0.25 and 0.75 instead. Levels left out of a row are 0.
    const Case cases[] = {
        {SME_SPEAKERMODE_STEREO, 1, 0, {half}, {half}},
        {SME_SPEAKERMODE_STEREO, 1, -1, {1}, {0}},
        {SME_DSP_MODE_LINEAR_PAN, 1, 0.5f, {0.25f}, {0.75f}},
        {SME_SPEAKERMODE_STEREO, 2, 0.5f, {0.5f, 0}, {0, 1}}, // the far side fades
        {SME_SPEAKERMODE_STEREO, 4, 0, {1, 0, 0.707f, -0.707f}, {0, 1, 0.707f, -0.707f}},
        {SME_SPEAKERMODE_MONO, 2, 0, {1, 1}, {0, 0}},
        {SME_SPEAKERMODE_RAW, 2, 0, {1, 0}, {0, 1}},
        {SME_SPEAKERMODE_5POINT1, 3, 0, {1, 0, 0}, {0, 1, 0}},
        {99, 2, 0, {0, 0}, {0, 0}}, // an unknown mode is silent
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.mode << " " << k.inputs << " " << k.pan);
        ConnectionFixture fixture;
        SmeDspConnection* c = fixture.Make();
        ASSERT_EQ(c->SetDefaultLevels(k.pan, 2, k.inputs, k.mode), SME_OK);
        EXPECT_EQ(c->levelsSet, 1);
        for (int i = 0; i < k.inputs && i < 4; ++i) {
            EXPECT_EQ(c->target[0][i], k.row0[i]) << i;
            EXPECT_EQ(c->target[1][i], k.row1[i]) << i;
        }
    }
    ConnectionFixture fixture;
    SmeDspConnection* orphan = fixture.Make();
    // The mode is looked up through the input's system, so without an input the call has to fail.
    orphan->input = nullptr;
    EXPECT_EQ(orphan->SetDefaultLevels(0, 2, 1, SME_SPEAKERMODE_STEREO), SME_ERR_INTERNAL);
}

TEST(SmeDspConnection, SpeakerMatrices) {
    const float levels[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    // 1 + 0.5 + 0.25 = 1.75 is a sum of powers; its root, about 1.32, is the level.
    const float fold = std::sqrt(1.75f); // front, half the centre's power, a quarter of the back's
    float m[16 * 16];
    // Starts at -1 so that a count of 0 is known to have been written by the call.
    int count = -1;
    struct Case {
        int mode, sources, layout, count;
        int row, column;
        float value;
    };
    const Case cases[] = {
        {SME_SPEAKERMODE_RAW, 2, SME_DSP_LAYOUT_NORMAL, 0, 0, 0, 0},
        {SME_SPEAKERMODE_MONO, 2, SME_DSP_LAYOUT_NORMAL, 1, 0, 0, fold},
        {SME_SPEAKERMODE_STEREO, 1, SME_DSP_LAYOUT_NORMAL, 1, 1, 0, fold},
        {SME_SPEAKERMODE_QUAD, 1, SME_DSP_LAYOUT_NORMAL, 1, 0, 0, 2},
        {SME_SPEAKERMODE_SURROUND, 3, SME_DSP_LAYOUT_ALL_CENTRE, 3, 2, 2, 1},
        {SME_SPEAKERMODE_STEREO, 10, SME_DSP_LAYOUT_NORMAL, 10, 1, 9, 1}, // pairs beyond 8 channels
        {SME_SPEAKERMODE_5POINT1, 8, SME_DSP_LAYOUT_NORMAL, 8, 4, 6, 0.5f},
        {SME_SPEAKERMODE_PROLOGIC, 1, SME_DSP_LAYOUT_NORMAL, 1, 1, 0, 1 + 0.707f + 0.49f + 0.872f},
        {SME_SPEAKERMODE_PROLOGIC, 8, SME_DSP_LAYOUT_NORMAL, 0, 0, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.mode << " " << k.sources << " " << k.layout);
        SmeDspBuildSpeakerMatrix(levels, k.mode, k.sources, k.layout, m, &count);
        EXPECT_EQ(count, k.count);
        // A count of 0 means that no matrix was built, so there is nothing in m to look at.
        // Otherwise the rows are count wide: row 1, column 9 of 10 is element 19.
        if (count) {
            EXPECT_FLOAT_EQ(m[k.row * count + k.column], k.value);
        }
    }

    // A stereo source on a mono output routes its first channel only.
    ConnectionFixture fixture;
    SmeDspConnection* c = fixture.Make();
    SmeDspBuildSpeakerMatrix(levels, SME_SPEAKERMODE_MONO, 2, SME_DSP_LAYOUT_NORMAL, m, &count);
    ASSERT_EQ(c->SetLevels(m, count), SME_OK);
    c->EndRamp();
    // The second channel is 100 so that any of it reaching the output would be plain to see.
    const float source[] = {1, 100};
    float out = 0;
    c->Mix(&out, source, 1, 2, 1);
    EXPECT_FLOAT_EQ(out, fold);
}

// Each fast path, vector and portable, against the plain sum, for levels that take the reduced form and for
// full matrices, on aligned and unaligned destinations and lengths with a tail.
TEST(SmeDspConnection, MixPathsMatchTheSum) {
    const int layouts[][2] = {{2, 1}, {2, 2}, {6, 1}, {6, 2}, {6, 6}, {8, 1}, {8, 2}, {8, 8}, {3, 5}};
    // A fixed seed gives the same input on each run, so a failure can be repeated.
    std::mt19937 random(60);
    std::uniform_real_distribution<float> value(-1, 1);
    for (const auto& layout : layouts) {
        const int dc = layout[0], sc = layout[1];
        for (bool full : {false, true}) {
            std::vector<float> m(dc * sc);
            // The reduced case is 1 on the diagonal and 0 elsewhere, which lets a path leave out
            // most of the terms; the full case needs all of them.
            for (int j = 0; j < dc; ++j)
                for (int i = 0; i < sc; ++i)
                    m[j * sc + i] = full ? value(random) : (i == j ? 1.0f : 0.0f);
            // All vector paths, the 128-bit ones only, the portable loops.
            for (uint32_t hidden : {0u, SME_CPU_AVX2, SME_CPU_SSE}) {
                for (int offset : {0, 1, 2}) {
                    SCOPED_TRACE(testing::Message() << dc << "x" << sc << (full ? " full" : " reduced")
                                                    << " hidden cpu bits " << hidden << " offset " << offset);
                    ConnectionFixture fixture;
                    SmeDspConnection* c = fixture.Make();
                    ASSERT_EQ(SetLevels(c, m, sc), SME_OK);
                    c->EndRamp();
                    // 37 is no multiple of 4 or 8, so frames are left over after whole groups of
                    // either size.
                    const int length = 37;
                    std::vector<float> source(length * sc);
                    for (float& v : source)
                        v = value(random);
                    Block out(length * dc, offset);
                    std::vector<float> expected(length * dc);
                    // Both buffers start with the same random values, so a path that overwrote the
                    // destination instead of adding to it would fail.
                    for (int k = 0; k < length * dc; ++k)
                        out.data[k] = expected[k] = value(random);
                    ReferenceMix(expected.data(), source.data(), dc, sc, length, m);
                    // The mask covers just this one Mix and is cleared straight after it, so that
                    // it does not carry over into the next case.
                    SmeCpuMaskForTest(hidden);
                    c->Mix(out.data, source.data(), dc, sc, length);
                    SmeCpuMaskForTest(0);
                    // The comparison allows for rounding, as vector code may add the terms in
                    // another way than the plain sum.
                    EXPECT_TRUE(SmeRenderNear(out.data, expected.data(), expected.size(), SME_RENDER_VECTOR));
                }
            }
        }
    }
}

TEST(SmeDspConnectionPool, GrowsByBlocks) {
    SmeSystem system;
    SmeDspConnectionPool pool;
    ASSERT_EQ(pool.Init(&system, 2 * 64 + 1, 2, 6), SME_OK);
    // 129 connections were asked for, and the block size came out as 256.
    EXPECT_EQ(pool.blockSize, 256);
    std::vector<SmeDspConnection*> taken(257);
    for (SmeDspConnection*& c : taken)
        ASSERT_EQ(pool.Alloc(&c, false), SME_OK);
    EXPECT_NE(pool.blocks[1].memory, nullptr); // the 257th took a second block
    EXPECT_EQ(pool.blocks[2].memory, nullptr);
    EXPECT_EQ(pool.Free(taken[100], false), SME_OK);
    SmeDspConnection* again = nullptr;
    ASSERT_EQ(pool.Alloc(&again, false), SME_OK);
    // A freed record is handed out again before an unused one, so the count returns to 257.
    EXPECT_EQ(again, taken[100]);
    EXPECT_EQ(pool.usedCount, 257);
    EXPECT_EQ(pool.Alloc(nullptr, false), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(pool.Free(nullptr, false), SME_ERR_INVALID_PARAM);
    pool.Close();

    // 128 blocks of 128 records, then no more.
    ASSERT_EQ(pool.Init(&system, 0, 1, 1), SME_OK);
    EXPECT_EQ(pool.blockSize, 128);
    SmeDspConnection* c = nullptr;
    for (int i = 0; i < 128 * 128; ++i)
        ASSERT_EQ(pool.Alloc(&c, false), SME_OK) << i;
    // All 128 * 128 = 16384 records are taken. The refused call has to leave c at the last good
    // record, because the next check uses it.
    EXPECT_EQ(pool.Alloc(&c, false), SME_ERR_INTERNAL);
    // Even a mono pool's records hold two full rows of two.
    EXPECT_EQ(SetLevels(c, {1, 2, 3, 4}, 2), SME_OK);
    EXPECT_EQ(c->target[1][1], 4.0f);
    pool.Close();

    SmeDspConnectionPool orphan;
    // A pool that was not initialised refuses to allocate, and a negative connection count is
    // refused by Init.
    EXPECT_EQ(orphan.Alloc(&c, false), SME_ERR_UNINITIALIZED);
    EXPECT_EQ(orphan.Init(&system, -1, 2, 2), SME_ERR_INVALID_PARAM);
}
