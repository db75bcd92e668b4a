#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

#include "SmeDspUnit.h"
#include "SmeEffectLocal.h"
#include "SmeRenderEffect.h"

namespace sme_effect_reverb_test {

namespace {

constexpr int COMB_REVERB = 13;

std::vector<float> Silence(int frames, int channels) {
    return std::vector<float>((size_t)frames * (size_t)channels, 0.0f);
}

double Energy(const std::vector<float>& block) {
    double sum = 0;
    for (float v : block)
        sum += (double)v * v;
    return sum;
}

TEST(SmeEffectCombReverb, WetIsStoredScaledAndReadBackAsSet) {
    SmeRenderEffects fx(48000);
    SmeDspUnit* unit = fx.Make(COMB_REVERB);
    const SmeReverbModel* model = SmeEffectState<SmeReverbModel>(unit);
    EXPECT_FLOAT_EQ(model->wet, 0.99f);
    EXPECT_FLOAT_EQ(fx.Get(unit, 2), 0.33f);
    char text[SME_DSP_PARAM_TEXT_CHARS] = {};
    ASSERT_EQ(unit->GetParameter(5, nullptr, text, sizeof text), SME_OK);
    EXPECT_STREQ(text, "NORMAL");
}

TEST(SmeEffectCombReverb, FreezeHoldsTheTailAndIgnoresNewInput) {
    SmeRenderEffects fx(48000);
    SmeDspUnit* unit = fx.Make(COMB_REVERB);
    ASSERT_EQ(unit->SetParameter(3, 0.0f), SME_OK); // wet only
    fx.Process(unit, SmeRenderNoise(2048, 2, 1), 2);
    ASSERT_EQ(unit->SetParameter(5, 1.0f), SME_OK);
    const std::vector<float> frozen = fx.Process(unit, Silence(4096, 2), 2);
    // New input changes nothing while frozen.
    SmeDspUnit* twin = fx.Make(COMB_REVERB);
    ASSERT_EQ(twin->SetParameter(3, 0.0f), SME_OK);
    fx.Process(twin, SmeRenderNoise(2048, 2, 1), 2);
    ASSERT_EQ(twin->SetParameter(5, 1.0f), SME_OK);
    EXPECT_EQ(fx.Process(twin, SmeRenderNoise(4096, 2, 9), 2), frozen);

    // Many line lengths later the tail is as loud as when it was frozen.
    for (int i = 0; i < 20; ++i)
        fx.Process(unit, Silence(4096, 2), 2);
    const std::vector<float> held = fx.Process(unit, Silence(4096, 2), 2);
    EXPECT_GT(Energy(held), 0.5 * Energy(frozen));

    // Back to normal: the stored tail continues and dies away.
    ASSERT_EQ(unit->SetParameter(5, 0.0f), SME_OK);
    const std::vector<float> resumed = fx.Process(unit, Silence(4096, 2), 2);
    EXPECT_GT(Energy(resumed), 0.0);
    for (int i = 0; i < 40; ++i)
        fx.Process(unit, Silence(4096, 2), 2);
    EXPECT_LT(Energy(fx.Process(unit, Silence(4096, 2), 2)), 1e-3 * Energy(resumed));
}

TEST(SmeEffectCombReverb, WidthZeroGivesBothSidesTheSameMixture) {
    SmeRenderEffects fx(48000);
    SmeDspUnit* unit = fx.Make(COMB_REVERB);
    ASSERT_EQ(unit->SetParameter(4, 0.0f), SME_OK);
    ASSERT_EQ(unit->SetParameter(3, 0.0f), SME_OK);
    const std::vector<float> out = fx.Process(unit, SmeRenderNoise(4096, 2, 5), 2);
    EXPECT_GT(Energy(out), 0.0);
    for (size_t f = 0; f < out.size(); f += 2)
        ASSERT_FLOAT_EQ(out[f], out[f + 1]) << f / 2;
}

TEST(SmeEffectCombReverb, OnlyTheEnabledSideIsProcessed) {
    SmeRenderEffects fx(48000);
    const std::vector<float> noise = SmeRenderNoise(4096, 3, 2);
    SmeDspUnit* right = fx.Make(COMB_REVERB);
    right->channelMask = 0x2;
    const std::vector<float> out = fx.Process(right, noise, 3);
    size_t changed = 0;
    for (size_t f = 0; f < out.size(); f += 3) {
        ASSERT_EQ(out[f], noise[f]) << f / 3;
        ASSERT_EQ(out[f + 2], noise[f + 2]) << f / 3;
        changed += out[f + 1] != noise[f + 1];
    }
    EXPECT_GT(changed, 4000u);

    // A mono block stays inside its one channel.
    SmeDspUnit* mono = fx.Make(COMB_REVERB);
    std::vector<float> guarded = SmeRenderNoise(1025, 1, 3);
    guarded.back() = 7.0f;
    EXPECT_EQ(mono->record.read(&mono->context, guarded.data(), guarded.data(), 1024, 1, 1), SME_OK);
    EXPECT_EQ(guarded.back(), 7.0f);
}

// ---- SFX reverb

constexpr int SFX_REVERB = 18;
enum { DRY = 0, ROOM = 1, REFLECTIONS = 6, REVERB = 8, ROOM_LF = 13 };

// A room whose early and late paths are both loud: a dry level of -10000 mB leaves them nearly alone.
SmeDspUnit* LoudRoom(SmeRenderEffects& fx) {
    SmeDspUnit* unit = fx.Make(SFX_REVERB);
    for (auto [index, value] : {std::pair{DRY, -10000.0f}, {ROOM, 0.0f}, {REFLECTIONS, 0.0f}, {REVERB, 0.0f}})
        EXPECT_EQ(unit->SetParameter(index, value), SME_OK);
    return unit;
}

// Each channel of `frames` frames gets `mono` / channels, so that every layout feeds the network alike.
std::vector<float> Spread(const std::vector<float>& mono, int channels) {
    std::vector<float> out(mono.size() * (size_t)channels);
    for (size_t f = 0; f < mono.size(); ++f)
        for (int c = 0; c < channels; ++c)
            out[f * (size_t)channels + (size_t)c] = mono[f] / (float)channels;
    return out;
}

// At the defaults (room -10000 mB) the wet paths lie some 100 dB below the input.
TEST(SmeEffectSfxReverb, DefaultsPassTheDryInput) {
    SmeRenderEffects fx(48000);
    SmeDspUnit* unit = fx.Make(SFX_REVERB);
    double input = 0, wet = 0, worst = 0;
    for (uint32_t block = 0; block < 20; ++block) {
        const std::vector<float> in = SmeRenderNoise(1024, 2, block);
        const std::vector<float> out = fx.Process(unit, in, 2);
        for (size_t i = 0; i < in.size(); ++i) {
            input += (double)in[i] * in[i];
            wet += std::pow((double)out[i] - in[i], 2.0);
            worst = std::max(worst, std::fabs((double)out[i] - in[i]));
        }
    }
    // The default room of -10000 mB leaves the wet path 100 dB down: no sample strays 80 dB below full scale.
    EXPECT_LT(std::sqrt(wet / input), 1e-5);
    EXPECT_LT(worst, 1e-4);
}

TEST(SmeEffectSfxReverb, ChangesAreAppliedAtTheNextBlock) {
    SmeRenderEffects fx(48000);
    SmeDspUnit* unit = fx.Make(SFX_REVERB);
    ASSERT_EQ(unit->SetParameter(ROOM, -1000.4f), SME_OK);
    char text[SME_DSP_PARAM_TEXT_CHARS] = {};
    float value = 0;
    ASSERT_EQ(unit->GetParameter(ROOM, &value, text, sizeof text), SME_OK);
    EXPECT_EQ(value, -10000.0f);
    EXPECT_STREQ(text, "-10000");
    fx.Process(unit, SmeRenderNoise(64, 2, 1), 2);
    ASSERT_EQ(unit->GetParameter(ROOM, &value, text, sizeof text), SME_OK);
    EXPECT_EQ(value, -1000.0f); // rounded to whole millibels
    EXPECT_STREQ(text, "-1000");

    // Index 15 is refused by the effect itself as well as by its unit.
    EXPECT_EQ(unit->record.setParameter(&unit->context, 15, 0.0f), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(unit->record.getParameter(&unit->context, 15, &value, text), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(unit->SetParameter(15, 0.0f), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(unit->GetParameter(15, &value, text, sizeof text), SME_ERR_INVALID_PARAM);
}

TEST(SmeEffectSfxReverb, RoomLfZeroLeavesTheShelfOut) {
    SmeRenderEffects fx(48000);
    SmeDspUnit* plain = LoudRoom(fx);
    SmeDspUnit* shelved = LoudRoom(fx);
    ASSERT_EQ(shelved->SetParameter(ROOM_LF, -1000.0f), SME_OK);
    const std::vector<float> in = SmeRenderNoise(1024, 2, 1);
    EXPECT_EQ(SmeEffectState<SmeSfxReverbState>(plain)->dsp.shelfDb, 0.0f);
    const std::vector<float> a = fx.Process(plain, in, 2), b = fx.Process(shelved, in, 2);
    EXPECT_EQ(SmeEffectState<SmeSfxReverbState>(shelved)->dsp.shelfDb, -10.0f);
    EXPECT_NE(a, b);
    // Back at 0 the shelf is out again: two units fed alike from a reset agree exactly.
    ASSERT_EQ(shelved->SetParameter(ROOM_LF, 0.0f), SME_OK);
    fx.Process(shelved, in, 2);
    ASSERT_EQ(plain->Reset(), SME_OK);
    ASSERT_EQ(shelved->Reset(), SME_OK);
    EXPECT_EQ(fx.Process(plain, in, 2), fx.Process(shelved, in, 2));
}

TEST(SmeEffectSfxReverb, ChannelsTakeInterleavedSharesOfTheLines) {
    // Per layout, the reverberated part of each channel (its output less the dry share) for the same mono
    // input; with eight channels each carries exactly one line and one early value.
    std::vector<float> mono = SmeRenderNoise(1024, 1, 3);
    const float dryGain = std::pow(10.0f, -10000.0f * 0.0005f);
    auto wet = [&](int channels) {
        SmeRenderEffects fx(48000, channels > 8 ? 8 : channels);
        SmeDspUnit* unit = LoudRoom(fx);
        std::vector<float> in = Spread(mono, channels), out;
        for (int block = 0; block < 8; ++block)
            out = fx.Process(unit, in, channels);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] -= dryGain * in[i];
        return out;
    };
    const std::vector<float> eight = wet(8), two = wet(2), ten = wet(10);
    double heard = 0;
    for (size_t f = 0; f < mono.size(); ++f) {
        for (int c = 0; c < 2; ++c) {
            const float* lines = &eight[f * 8];
            const double expected = lines[c] + lines[c + 2] + lines[c + 4] + lines[c + 6];
            ASSERT_NEAR(two[f * 2 + (size_t)c], expected, 1e-4 + 1e-4 * std::fabs(expected)) << f;
            heard += std::fabs(expected);
        }
        for (int c = 0; c < 10; ++c)
            ASSERT_NEAR(ten[f * 10 + (size_t)c], 0.0f, 1e-7) << f;
    }
    EXPECT_GT(heard, 1.0);
}

} // namespace

} // namespace sme_effect_reverb_test
