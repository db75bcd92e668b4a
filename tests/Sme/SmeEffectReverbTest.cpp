#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "SmeDspUnit.h"
#include "SmeEffectLocal.h"
#include "SmeRenderEffect.h"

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

} // namespace
