#include <cstdint>
#include <gtest/gtest.h>

#include "SmeMixerThread.h"
#include "SmeOutput.h"
#include "SmeRenderClock.h"
#include "SmeRenderDeviceless.h"
#include "SmeSystem.h"
#include "Support/WaitUntil.h"

namespace sme_output_no_sound_test {

namespace {

// 480 frames at 48000 Hz: one block every 10 ms.
constexpr uint32_t BLOCK = 480;

// A system on the built-in output of `type`.
struct Deviceless {
    Deviceless(int type, uint32_t flags, uint32_t block = BLOCK, int rate = 48000)
        : run(Setup(type, flags, block, rate)) {
        EXPECT_EQ(run.initResult, SME_OK);
        output = run.system->output;
    }
    static SmeRenderDevicelessSetup Setup(int type, uint32_t flags, uint32_t block, int rate) {
        SmeRenderDevicelessSetup setup;
        setup.type = type;
        setup.initFlags = flags;
        setup.blockLength = block;
        setup.rate = rate;
        return setup;
    }
    uint64_t Position() {
        uint64_t frames = 0;
        EXPECT_EQ(output->desc.getPosition(&output->state, &frames), SME_OK);
        return frames;
    }
    SmeRenderDeviceless run;
    SmeSystem& system = *run.system;
    SmeOutput* output = nullptr;
};

} // namespace

TEST(SmeNoSoundOutput, PlaysAcrossTheMillisecondClocksWrap) {
    // Ten seconds before the 32-bit millisecond clock wraps, twenty seconds of passes one block period apart.
    SmeRenderClock clock(UINT32_MAX - 9999);
    Deviceless d(SME_OUTPUT_NOSOUND, SME_INIT_MIX_FROM_UPDATE);
    SmePolledOutput* output = static_cast<SmePolledOutput*>(d.output);
    ASSERT_EQ(SmeMixerThreadRun(output), SME_OK); // catches up to wherever the clock stands
    for (int pass = 0; pass < 2000; ++pass) {
        const uint64_t position = d.Position();
        const uint64_t mixed = d.system.mixedSamples;
        clock.Advance(10);
        ASSERT_EQ(d.Position(), position + BLOCK) << pass;
        ASSERT_EQ(SmeMixerThreadRun(output), SME_OK);
        ASSERT_EQ(d.system.mixedSamples.load(), mixed + BLOCK) << pass;
    }
    EXPECT_LT(clock.Ms(), 20000u); // the 32-bit clock did wrap
}

TEST(SmeNoSoundOutput, LockSplitsAtTheRingsEnd) {
    Deviceless d(SME_OUTPUT_NOSOUND, SME_INIT_MIX_FROM_UPDATE);
    // 16-bit stereo: 4 blocks of 480 frames are 7680 bytes.
    const uint32_t ring = 4 * BLOCK * 4;
    void* first = nullptr;
    void* second = nullptr;
    uint32_t firstLength = 0, secondLength = 0;
    ASSERT_EQ(d.output->desc.lock(&d.output->state, ring - 100, 300, &first, &second, &firstLength, &secondLength),
              SME_OK);
    EXPECT_EQ(firstLength, 100u);
    EXPECT_EQ(secondLength, 200u);
    unsigned char* start = (unsigned char*)second;
    EXPECT_EQ(start + ring - 100, (unsigned char*)first);
    // An offset past the end starts again from the ring's start.
    ASSERT_EQ(d.output->desc.lock(&d.output->state, ring + 4, 4, &first, &second, &firstLength, &secondLength), SME_OK);
    EXPECT_EQ((unsigned char*)first, start + 4);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(secondLength, 0u);
}

TEST(SmeNoSoundNrtOutput, MixesOneBlockPerUpdate) {
    // The clock stands still: the non-real-time output does not follow it.
    SmeRenderClock clock;
    Deviceless d(SME_OUTPUT_NOSOUND_NRT, 0);
    for (int update = 1; update <= 5; ++update) {
        ASSERT_EQ(d.run.Update(), SME_OK);
        EXPECT_EQ(d.system.mixedSamples.load(), update * BLOCK);
    }
}

TEST(SmeNoSoundOutput, RealTimeBlocksOfOneFrame) {
    // The mixer thread wakes every millisecond and mixes what it can of a ring of four frames until the system
    // closes. (At 48000 Hz the position moves 48 frames a millisecond, a whole number of turns, so it would never
    // see a block free; 44100 Hz moves it by 44 or 45.)
    Deviceless d(SME_OUTPUT_NOSOUND, 0, 1, 44100);
    SmePolledOutput* output = static_cast<SmePolledOutput*>(d.output);
    EXPECT_EQ(output->mixerThread.sleepMs, 1u);
    const uint64_t start = d.system.mixedSamples;
    EXPECT_TRUE(WaitUntil([&] { return d.system.mixedSamples.load() > start + 48; }));
}

} // namespace sme_output_no_sound_test
