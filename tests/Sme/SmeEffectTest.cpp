/*
 * Runs the same checks over a table of the built-in effects, addressing parameters through the
 * limits and defaults in each unit's record, so most checks need no knowledge of a particular
 * effect. SmeRenderEffects makes the units and passes them blocks of seeded noise; outputs are
 * then compared exactly with the input, with a second unit or with stored limits. Units carry
 * history from block to block, so two units can be compared only if both are new and receive the
 * same blocks in the same order.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "SmeDspUnit.h"
#include "SmeRenderEffect.h"

namespace sme_effect_test {

namespace {

// One row of expectations: `type` is the number handed to Make, while `name` and `channels` must
// match what GetInfo reports for the unit.
struct Effect {
    int type;
    const char* name;
    int channels; // 0: as many as the unit receives
};

constexpr int OSCILLATOR = 2, PITCH_SHIFTER = 11, SFX_REVERB = 18;

// Every built-in effect, by DSP type.
const Effect EFFECTS[] = {
    {2, "SME Oscillator", 1}, {3, "SME Lowpass", 0},  {4, "SME IT Lowpass", 0},     {19, "SME Lowpass Simple", 0},
    {5, "SME Highpass", 0},   {6, "SME Echo", 0},     {7, "SME Flange", 0},         {8, "SME Distortion", 0},
    {9, "SME Normalize", 0},  {10, "SME ParamEQ", 0}, {11, "SME Pitch Shifter", 0}, {12, "SME Chorus", 0},
    {13, "SME Reverb", 0},    {16, "SME IT Echo", 0}, {17, "SME Compressor", 0},    {18, "SFX Reverb", 0},
};

constexpr int FRAMES = 512;

// Reads back a unit that has had no parameter set, so the values come from its creation alone. Two
// rates are tried because a default must read the same whatever the rate.
TEST(SmeEffect, MadeByTypeWithItsNameAndEveryDefaultReadBack) {
    for (int rate : {22050, 48000}) {
        SmeRenderEffects fx(rate);
        for (const Effect& effect : EFFECTS) {
            SCOPED_TRACE(effect.name);
            SmeDspUnit* unit = fx.Make(effect.type);
            ASSERT_TRUE(unit);
            char name[SME_DSP_NAME_CHARS] = {};
            uint32_t version = 0;
            // Starts at -1 because 0 is a valid answer here; a call that left the variable alone
            // would otherwise pass for most rows.
            int channels = -1;
            ASSERT_EQ(unit->GetInfo(name, &version, &channels, nullptr, nullptr), SME_OK);
            EXPECT_STREQ(name, effect.name);
            EXPECT_EQ(version, 0x00010100u);
            EXPECT_EQ(channels, effect.channels);
            for (int i = 0; i < unit->record.paramCount; ++i)
                EXPECT_FLOAT_EQ(fx.Get(unit, i), unit->record.paramInfo[i].defaultValue) << "parameter " << i;
        }
    }
}

// A value out of range is accepted with SME_OK and clamped, not refused. For a range of 0 to 1,
// setting 1001 would read back as 1 and setting -1000 as 0.
TEST(SmeEffect, ValuesBeyondARangeStoreItsBound) {
    SmeRenderEffects fx(48000);
    for (const Effect& effect : EFFECTS) {
        SCOPED_TRACE(effect.name);
        SmeDspUnit* unit = fx.Make(effect.type);
        ASSERT_TRUE(unit);
        for (int i = 0; i < unit->record.paramCount; ++i) {
            const SmeDspParamInfo& info = unit->record.paramInfo[i];
            // The pitch shifter's overlap is 4 whatever it is given.
            const bool fixed = effect.type == PITCH_SHIFTER && i == 2;
            // The SFX reverb applies its changes at the next block.
            auto applied = [&] {
                // Two floats make one silent stereo frame, the shortest block that lets the
                // pending value take effect before Get reads it.
                if (effect.type == SFX_REVERB) fx.Process(unit, std::vector<float>(2, 0.0f), 2);
                return fx.Get(unit, i);
            };
            ASSERT_EQ(unit->SetParameter(i, info.maximum + 1000.0f), SME_OK);
            EXPECT_FLOAT_EQ(applied(), fixed ? 4.0f : info.maximum) << info.name;
            ASSERT_EQ(unit->SetParameter(i, info.minimum - 1000.0f), SME_OK);
            EXPECT_FLOAT_EQ(applied(), fixed ? 4.0f : info.minimum) << info.name;
            // Puts the default back so that the next parameter is tried with its neighbours at
            // their defaults, not at an extreme.
            ASSERT_EQ(unit->SetParameter(i, info.defaultValue), SME_OK);
        }
    }
}

TEST(SmeEffect, ClearedMaskPassesInPlaceWorksNullInputWritesNothing) {
    SmeRenderEffects fx(48000);
    const std::vector<float> noise = SmeRenderNoise(FRAMES, 2, 7);
    for (const Effect& effect : EFFECTS) {
        SCOPED_TRACE(effect.name);
        SmeDspUnit* masked = fx.Make(effect.type);
        ASSERT_TRUE(masked);
        masked->channelMask = 0;
        // The oscillator generates: it reads neither its input nor the mask.
        if (effect.type != OSCILLATOR) {
            // Exact equality is meant: a unit with no channel enabled must hand the samples on
            // without any arithmetic on them.
            EXPECT_EQ(fx.Process(masked, noise, 2), noise);
        }

        // Three blocks through two units, one with separate buffers and one in place, carry the same history.
        SmeDspUnit* apart = fx.Make(effect.type);
        SmeDspUnit* inPlace = fx.Make(effect.type);
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            const std::vector<float> block = SmeRenderNoise(FRAMES, 2, seed);
            // Each unit has its own state, so the order of these two calls does not matter. The
            // in-place unit reads and writes one buffer; an effect that wrote a sample before it
            // had finished reading the frame would differ here.
            std::vector<float> a = fx.ProcessInPlace(inPlace, block, 2), b = fx.Process(apart, block, 2);
            // One channel of output: what lies beyond it is not the effect's.
            if (effect.channels == 1) a.resize(FRAMES), b.resize(FRAMES);
            EXPECT_EQ(a, b) << "block " << seed;
        }

        // The value 0.25 marks the buffer: with a null input, read must return SME_OK and leave
        // even the old contents standing, not clear them to silence.
        std::vector<float> out(noise.size(), 0.25f);
        EXPECT_EQ(apart->record.read(&apart->context, nullptr, out.data(), FRAMES, 2, 2), SME_OK);
        EXPECT_EQ(out, std::vector<float>(noise.size(), 0.25f));
    }
}

// All parameters are put at the same end together, which is where filter coefficients and delay
// lengths are most extreme. Eight blocks in a row give feedback time to grow, so an unstable
// setting can show itself as infinity or NaN.
TEST(SmeEffect, EveryOutputSampleStaysFiniteAtEveryRateAndBothEndsOfEveryRange) {
    for (int rate : {8000, 11025, 22050, 44100, 48000, 96000, 192000}) {
        SmeRenderEffects fx(rate);
        for (const Effect& effect : EFFECTS) {
            for (bool top : {false, true}) {
                SCOPED_TRACE(::testing::Message() << effect.name << " at " << rate << (top ? " maximum" : " minimum"));
                SmeDspUnit* unit = fx.Make(effect.type);
                ASSERT_TRUE(unit);
                for (int i = 0; i < unit->record.paramCount; ++i) {
                    const SmeDspParamInfo& info = unit->record.paramInfo[i];
                    ASSERT_EQ(unit->SetParameter(i, top ? info.maximum : info.minimum), SME_OK);
                }
                for (uint32_t block = 0; block < 8; ++block) {
                    const std::vector<float> out = fx.Process(unit, SmeRenderNoise(1024, 2, block), 2);
                    for (size_t i = 0; i < out.size(); ++i)
                        ASSERT_TRUE(std::isfinite(out[i])) << "block " << block << " sample " << i;
                }
                // Takes the newest unit off the fixture's list before releasing it, so the list
                // keeps no pointer to a released unit. Otherwise 32 units, 16 effects at two ends,
                // would pile up at each rate.
                fx.units.pop_back();
                ASSERT_EQ(unit->Release(true), SME_OK);
            }
        }
    }
}

// Blocks of 1, 2, 6 and 8 channels, all enabled, take fixed-width loops; the same channels beside one disabled
// channel take the general walk. Both give the same samples.
TEST(SmeEffect, FixedWidthPathsMatchTheGeneralWalk) {
    constexpr int ECHO = 6;
    SmeRenderEffects fx(48000);
    for (int type : {3, 4, 19, 5, 10, ECHO}) {
        for (int n : {1, 2, 6, 8}) {
            SCOPED_TRACE(::testing::Message() << "type " << type << ", " << n << " channels");
            SmeDspUnit* fixed = fx.Make(type);
            SmeDspUnit* general = fx.Make(type);
            // Enables the n channels under test and leaves the added one off. With n = 2 the mask
            // is 0x3 and the block has three channels, so channel 2 is the disabled one.
            general->channelMask = (uint16_t)((1u << n) - 1);
            if (type == ECHO) {
                for (SmeDspUnit* unit : {fixed, general}) {
                    ASSERT_EQ(unit->SetParameter(0, 10.0f), SME_OK); // short enough to come back within a block
                    ASSERT_EQ(unit->SetParameter(2, 16.0f), SME_OK);
                }
            }
            for (uint32_t seed = 0; seed < 3; ++seed) {
                const std::vector<float> block = SmeRenderNoise(512, n, seed);
                // The same samples laid out with a wider frame: sample c of frame f moves from f *
                // n + c to f * (n + 1) + c, and the last channel of each frame stays zero.
                std::vector<float> wider(512 * (size_t)(n + 1), 0.0f);
                for (size_t f = 0; f < 512; ++f)
                    for (int c = 0; c < n; ++c)
                        wider[f * (size_t)(n + 1) + (size_t)c] = block[f * (size_t)n + (size_t)c];
                // Both units keep their history over the three seeds, so a difference in the state
                // that either loop leaves behind shows in a later block.
                const std::vector<float> a = fx.Process(fixed, block, n), b = fx.Process(general, wider, n + 1);
                for (size_t f = 0; f < 512; ++f)
                    for (int c = 0; c < n; ++c)
                        ASSERT_EQ(a[f * (size_t)n + (size_t)c], b[f * (size_t)(n + 1) + (size_t)c]) << f << " " << c;
            }
        }
    }
}

} // namespace

} // namespace sme_effect_test
