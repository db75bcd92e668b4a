/*
 * Checks the delay effects sample by sample and under concurrent parameter changes. A test makes
 * units from its own SmeRenderEffects by numeric type, sets parameters by index and compares the
 * processed blocks, or the unit's internal delay line, with values worked out by hand. A unit
 * keeps its history between calls, so the order of SetParameter and Process is part of what is
 * checked. The last test instead wires units into the mixer graph and pulls audio while a second
 * thread resizes their buffers.
 */
#include <atomic>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "SmeDspUnit.h"
#include "SmeEffectLocal.h"
#include "SmeRenderDsp.h"
#include "SmeRenderEffect.h"
#include "SmeRenderSignal.h"

namespace sme_effect_delay_test {

namespace {

constexpr int ECHO = 6, FLANGE = 7, CHORUS = 12, IT_ECHO = 16, HIGHPASS = 5, LOWPASS = 3;
constexpr int PITCH_SHIFTER = 11, SFX_REVERB = 18;
constexpr int BLOCK = 1024;

// `frames` frames of `in` through the unit in blocks no longer than the engine's.
std::vector<float> InBlocks(SmeRenderEffects& fx, SmeDspUnit* unit, const std::vector<float>& in, int channels) {
    std::vector<float> out;
    const size_t frames = in.size() / (size_t)channels;
    // The unit's history carries over from block to block, so a delay longer than one block still
    // lands correctly; 50000 frames become 48 full blocks and a last one of 848.
    for (size_t at = 0; at < frames; at += BLOCK) {
        const size_t n = frames - at < BLOCK ? frames - at : BLOCK;
        std::vector<float> block(in.begin() + (long)(at * channels), in.begin() + (long)((at + n) * channels));
        const std::vector<float> done = fx.Process(unit, block, channels);
        out.insert(out.end(), done.begin(), done.end());
    }
    return out;
}

TEST(SmeEffectDelay, EchoReturnsAnImpulseAfterItsDelayScaledByWetThenByDecayTimesWet) {
    SmeRenderEffects fx(48000);
    SmeDspUnit* echo = fx.Make(ECHO);
    ASSERT_EQ(echo->SetParameter(1, 0.5f), SME_OK); // decay
    ASSERT_EQ(echo->SetParameter(4, 0.8f), SME_OK); // wet
    const SmeEchoState* s = SmeEffectState<SmeEchoState>(echo);
    // The untouched default delay, 500 ms at 48 kHz, gives 24000 frames, and two channels of
    // 16-bit samples make 24000 * 2 * 2 = 96000 bytes.
    EXPECT_EQ(s->lineLength, 24000u);
    EXPECT_EQ(s->lineChannels, 2);
    EXPECT_EQ(s->lineBytes, 96000u);

    // 50000 frames are just enough to hold the second echo at frame 48000. The dry impulse and the
    // silence must be exact, while the echoes get a tolerance because they pass through 16-bit
    // storage.
    const std::vector<float> out = InBlocks(fx, echo, SmeRenderImpulse(50000, 2, 0, 1.0f), 2);
    for (int c = 0; c < 2; ++c) {
        for (size_t f = 0; f < 50000; ++f) {
            const float v = out[f * 2 + c];
            if (f == 0)
                ASSERT_EQ(v, 1.0f);
            else if (f == 24000)
                ASSERT_NEAR(v, 0.8f, 1e-4f);
            else if (f == 48000)
                ASSERT_NEAR(v, 0.5f * 0.8f, 1e-4f);
            else
                ASSERT_EQ(v, 0.0f) << "frame " << f;
        }
    }
}

TEST(SmeEffectDelay, EchoForOneChannelPassesAStereoBlockUnchanged) {
    SmeRenderEffects fx(48000);
    SmeDspUnit* echo = fx.Make(ECHO);
    ASSERT_EQ(echo->SetParameter(2, 1.0f), SME_OK);
    ASSERT_EQ(echo->SetParameter(0, 10.0f), SME_OK); // the one-channel rule holds through a later delay change
    const std::vector<float> noise = SmeRenderNoise(2048, 2, 9);
    EXPECT_EQ(InBlocks(fx, echo, noise, 2), noise);
}

TEST(SmeEffectDelay, EchoDelayChangeClearsItsHistoryAChorusTapChangeDoesNot) {
    SmeRenderEffects fx(48000);
    SmeDspUnit* echo = fx.Make(ECHO);
    ASSERT_EQ(echo->SetParameter(0, 10.0f), SME_OK); // 480 frames
    // The impulse's echo is due at frame 480, so after 256 frames it is still waiting in the line.
    // Kept history would surface within the next 1024 frames.
    fx.Process(echo, SmeRenderImpulse(256, 2, 0, 1.0f), 2);
    ASSERT_EQ(echo->SetParameter(0, 12.0f), SME_OK);
    EXPECT_EQ(fx.Process(echo, std::vector<float>(2 * BLOCK, 0.0f), 2), std::vector<float>(2 * BLOCK, 0.0f));

    SmeDspUnit* chorus = fx.Make(CHORUS);
    // The twin gets the same input but no parameter change, so it shows what the line and write
    // position must still hold afterwards.
    SmeDspUnit* twin = fx.Make(CHORUS);
    const std::vector<float> noise = SmeRenderNoise(BLOCK, 2, 4);
    fx.Process(chorus, noise, 2);
    fx.Process(twin, noise, 2);
    ASSERT_EQ(chorus->SetParameter(2, 0.25f), SME_OK);
    const SmeChorusState* a = SmeEffectState<SmeChorusState>(chorus);
    const SmeChorusState* b = SmeEffectState<SmeChorusState>(twin);
    ASSERT_EQ(a->lineBytes, b->lineBytes);
    EXPECT_EQ(std::memcmp(a->line, b->line, a->lineBytes), 0);
    EXPECT_EQ(a->position, b->position);
    // Without this, two lines that were never written would compare equal and prove nothing.
    EXPECT_NE(a->line[0], 0);
}

TEST(SmeEffectDelay, FullScaleIsStoredAtTheLineBounds) {
    SmeRenderEffects fx(48000);
    const std::vector<float> ends = {1.0f, -1.0f};
    SmeDspUnit* flange = fx.Make(FLANGE);
    fx.Process(flange, ends, 1);
    const SmeFlangeState* f = SmeEffectState<SmeFlangeState>(flange);
    // Full scale must clamp to 32767, as 32768 would wrap to the negative end of a 16-bit sample.
    EXPECT_EQ(f->line[0], 32767);
    EXPECT_EQ(f->line[1], -32768);

    // The chorus stores input × 32767 plus feedback × its wet sum: at no feedback -1.0 stays at -32767, with
    // feedback the sum saturates at the bounds.
    SmeDspUnit* chorus = fx.Make(CHORUS);
    fx.Process(chorus, ends, 1);
    const SmeChorusState* c = SmeEffectState<SmeChorusState>(chorus);
    EXPECT_EQ(c->line[0], 32767);
    EXPECT_EQ(c->line[1], -32767);
    SmeDspUnit* fed = fx.Make(CHORUS);
    ASSERT_EQ(fed->SetParameter(7, 1.0f), SME_OK);
    fx.Process(fed, ends, 1);
    c = SmeEffectState<SmeChorusState>(fed);
    EXPECT_EQ(c->line[0], 32767);
    EXPECT_EQ(c->line[1], -32768);
}

TEST(SmeEffectDelay, ItEchoAllWetWithoutFeedbackDelaysEachSideByItsOwnDelay) {
    SmeRenderEffects fx(48000);
    const std::vector<float> noise = SmeRenderNoise(4096, 2, 21);
    std::vector<float> first;
    for (float pan : {0.0f, 1.0f}) {
        SmeDspUnit* echo = fx.Make(IT_ECHO);
        ASSERT_EQ(echo->SetParameter(0, 100.0f), SME_OK);
        ASSERT_EQ(echo->SetParameter(1, 0.0f), SME_OK);
        ASSERT_EQ(echo->SetParameter(2, 10.0f), SME_OK); // 480 frames
        ASSERT_EQ(echo->SetParameter(3, 20.0f), SME_OK); // 960 frames
        ASSERT_EQ(echo->SetParameter(4, pan), SME_OK);
        const std::vector<float> out = InBlocks(fx, echo, noise, 2);
        for (size_t f = 0; f < 4096; ++f) {
            // With no dry signal and no feedback the output is the input shifted, compared
            // exactly: left frame 480 holds noise frame 0, while the right side stays silent until
            // frame 960.
            ASSERT_EQ(out[f * 2], f < 480 ? 0.0f : noise[(f - 480) * 2]) << f;
            ASSERT_EQ(out[f * 2 + 1], f < 960 ? 0.0f : noise[(f - 960) * 2 + 1]) << f;
        }
        if (first.empty())
            first = out;
        else
            EXPECT_EQ(out, first); // the pan-delay flag changes nothing audible
    }
}

TEST(SmeEffectDelay, LinesResizedWhileTheMixerPullsAreNeverReadFreed) {
    SmeRenderEffects fx(48000);
    SmeSystem* system = fx.render.system;
    std::vector<SmeDspUnit*> chain;
    for (int type : {ECHO, IT_ECHO, CHORUS, FLANGE, HIGHPASS, LOWPASS, PITCH_SHIFTER, SFX_REVERB}) {
        SmeDspUnit* unit = fx.Make(type);
        unit->AddFlags(DSP_UNIT_ACTIVE);
        // The first unit feeds the channel group target and each later one becomes the input of
        // the one before it, so audio runs from the reverb back to the echo, and the chain indices
        // used below follow the type list.
        SmeDspUnit* output = chain.empty() ? (SmeDspUnit*)system->channelGroupTarget : chain.back();
        ASSERT_EQ(output->ConnectNow(unit, true, nullptr, nullptr, true), SME_OK);
        chain.push_back(unit);
    }
    // A constant source at the chain's head.
    const SmeDspPluginRecord constant = SmeRenderSourceRecord(2);
    SmeDspUnit* source = nullptr;
    ASSERT_EQ(system->CreateDsp(&constant, &source), SME_OK);
    // The source comes from the system and not from fx.Make, so it is added to the fixture's units
    // by hand.
    fx.units.push_back(source);
    source->AddFlags(DSP_UNIT_ACTIVE);
    ASSERT_EQ(chain.back()->ConnectNow(source, true, nullptr, nullptr, true), SME_OK);

    std::atomic<bool> done{false};
    // The lambda uses the chain and the flag by reference, so the thread must be joined before
    // they go out of scope. No ASSERT may stand between its start and the join: an early return
    // would destroy a joinable std::thread and end the program.
    std::thread changer([&] {
        for (int i = 0; !done.load(); ++i) {
            const float t = (float)(i % 97) / 96.0f;
            chain[0]->SetParameter(0, 1.0f + t * 4999.0f);
            chain[0]->SetParameter(2, (float)(i % 3));
            chain[1]->SetParameter(2 + (i & 1), 1.0f + t * 1999.0f);
            chain[2]->SetParameter(4, t * 100.0f);
            chain[3]->SetParameter(2, 0.01f + t);
            chain[4]->SetParameter(0, 1.0f + t * 21999.0f);
            chain[5]->SetParameter(1, 1.0f + t * 9.0f);
            chain[6]->SetParameter(1, (float)(256 << (i % 5))); // new frames and window
            chain[6]->SetParameter(3, (float)(2 + i % 2));      // new channel states
            chain[7]->SetParameter(1 + i % 14, t * 100.0f - 50.0f);
        }
    });
    // A silent graph would also be finite, so heard proves that the source really reaches the
    // output.
    bool finite = true, heard = false;
    for (int block = 0; block < 10000; ++block)
        for (float v : fx.render.Pull(64)) {
            finite = finite && std::isfinite(v);
            heard = heard || v != 0.0f;
        }
    done.store(true);
    changer.join();
    EXPECT_EQ(fx.render.pullResult, SME_OK);
    EXPECT_TRUE(finite);
    EXPECT_TRUE(heard);
}

} // namespace

} // namespace sme_effect_delay_test
