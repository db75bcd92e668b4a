#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "SmeApi.h"
#include "SmeMixerThread.h"
#include "SmeOsTest.h"
#include "SmeOutput.h"
#include "SmeRenderDevices.h"
#include "SmeRenderDsp.h"
#include "SmeRenderMemory.h"
#include "SmeRenderSystem.h"
#include "SmeSoundFormat.h"
#include "SmeSystem.h"
#include "SmeTimerOutput.h"
#include "Support/WaitUntil.h"

namespace sme_mixer_thread_test {

namespace {

constexpr uint32_t BLOCK = 256;
constexpr uint32_t FRAME_BYTES = 2 * sizeof(float);

// A system on the polled test output, its DSP blocks of 256 frames, with a DC source on the channel-group
// target so that mixed blocks can be told from untouched ones.
struct Polled {
    explicit Polled(uint32_t flags = SME_INIT_MIX_FROM_UPDATE, int extraBlocks = 0) : render(SME_OUTPUT_WASAPI, true) {
        EXPECT_EQ(render.system->SetDspBufferSize(BLOCK, 4), SME_OK);
        render.system->output->extraBlocks = extraBlocks;
        EXPECT_EQ(render.Init(0, flags), SME_OK);
        output = static_cast<SmePolledOutput*>(render.system->output);
        EXPECT_EQ(render.system->CreateDsp(&source, &unit), SME_OK);
        unit->AddFlags(DSP_UNIT_ACTIVE);
        EXPECT_EQ(unit->SetParameter(0, 0.5f), SME_OK);
        EXPECT_EQ(render.system->channelGroupTarget->ConnectNow(unit, true, nullptr, nullptr, true), SME_OK);
    }
    ~Polled() {
        EXPECT_EQ(render.system->Close(), SME_OK);
        unit->Release(true);
    }
    // The first sample of ring block b.
    float First(int b) const {
        float value;
        std::memcpy(&value, render.output.ring.data() + (size_t)b * BLOCK * FRAME_BYTES, sizeof value);
        return value;
    }
    std::vector<uint32_t> Blocks() const {
        std::vector<uint32_t> blocks;
        for (uint32_t offset : render.output.locked)
            blocks.push_back(offset / (BLOCK * FRAME_BYTES));
        return blocks;
    }

    SmeRenderSystem render;
    SmePolledOutput* output = nullptr;
    SmeDspPluginRecord source = SmeRenderSourceRecord(2);
    SmeDspUnit* unit = nullptr;
};

} // namespace

TEST(SmeMixerThread, SleepIsAThirdOfABlock) {
    struct Case {
        uint32_t block;
        int rate;
        uint32_t sleepMs;
    };
    const Case cases[] = {
        {1024, 48000, 10}, // 21.3 ms blocks: every 10 ms
        {960, 48000, 10},  // exactly 20 ms
        {512, 48000, 3},   // 10.7 ms
        {512, 44100, 3},   // 11.6 ms: 3.87 truncated
        {128, 48000, 1},   // 2.7 ms
        {64, 48000, 1},    // 1.3 ms: the minimum
        {1, 48000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        EXPECT_EQ((uint32_t)SmeOutputPeriodMs(c.block, c.rate), c.sleepMs);
    }
    // The system starts the thread itself for a polled output without a start operation.
    SmeRenderSystem render(SME_OUTPUT_WASAPI, true);
    ASSERT_EQ(render.system->SetDspBufferSize(512, 4), SME_OK);
    ASSERT_EQ(render.Init(), SME_OK);
    SmePolledOutput* output = static_cast<SmePolledOutput*>(render.system->output);
    EXPECT_TRUE(output->mixerThread.running);
    EXPECT_STREQ(output->mixerThread.name, "SME mixer thread");
    EXPECT_EQ(output->mixerThread.sleepMs, 3u);
    EXPECT_EQ(output->mixerThread.wakeUp, nullptr);
    EXPECT_EQ(output->mixedSignal, nullptr);
}

TEST(SmeMixerThread, PassFillsTheBlocksThePlayerLeft) {
    Polled p;
    // The play position in block 1: the pass fills block 0.
    p.render.output.position = BLOCK + 10;
    EXPECT_EQ(SmeMixerThreadRun(p.output), SME_OK);
    EXPECT_EQ(p.Blocks(), (std::vector<uint32_t>{0}));
    EXPECT_EQ(p.output->writeCursor, 1u);

    // From block 1 to block 3: blocks 1 and 2, cursor at 3.
    p.render.output.position = 3 * BLOCK + 5;
    EXPECT_EQ(SmeMixerThreadRun(p.output), SME_OK);
    EXPECT_EQ(p.Blocks(), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(p.output->writeCursor, 3u);
    EXPECT_EQ(p.render.output.unlocks, 3);
    EXPECT_EQ(p.First(2), 0.5f);
    EXPECT_EQ(p.First(3), 0.0f);
    EXPECT_EQ(p.render.system->mixedSamples.load(), 3 * BLOCK);

    // A play cursor still in the block it was in mixes nothing.
    p.render.output.position = 4 * BLOCK - 1;
    EXPECT_EQ(SmeMixerThreadRun(p.output), SME_OK);
    EXPECT_EQ(p.render.output.locked.size(), 3u);

    // Past the end of the ring it wraps: block 0 is played again, so block 3 is filled.
    p.render.output.position = 4 * BLOCK;
    EXPECT_EQ(SmeMixerThreadRun(p.output), SME_OK);
    EXPECT_EQ(p.Blocks(), (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(p.output->writeCursor, 0u);
}

TEST(SmeMixerThread, ExtraBlocksKeepTheFilledBlockAhead) {
    // A ring of 4 + 1 blocks: the block filled lies one block behind the cursor, N blocks ahead of the one played.
    Polled p(SME_INIT_MIX_FROM_UPDATE, 1);
    p.render.output.ring.resize(5 * BLOCK * FRAME_BYTES);
    p.render.output.position = 2 * BLOCK;
    EXPECT_EQ(SmeMixerThreadRun(p.output), SME_OK);
    EXPECT_EQ(p.Blocks(), (std::vector<uint32_t>{4, 0}));
    p.render.output.position = 6 * BLOCK; // block 1 of the next turn
    EXPECT_EQ(SmeMixerThreadRun(p.output), SME_OK);
    EXPECT_EQ(p.Blocks(), (std::vector<uint32_t>{4, 0, 1, 2, 3, 4}));
    EXPECT_EQ(p.output->writeCursor, 1u);
}

TEST(SmeMixerThread, FailuresEndThePass) {
    Polled p;
    p.render.output.position = 2 * BLOCK;
    p.render.output.positionResult = 57;
    EXPECT_EQ(SmeMixerThreadRun(p.output), 57);
    EXPECT_TRUE(p.render.output.locked.empty());
    p.render.output.positionResult = SME_OK;
    p.render.output.lockResult = 57;
    EXPECT_EQ(SmeMixerThreadRun(p.output), 57);
    EXPECT_EQ(p.output->writeCursor, 0u);
    // The next pass catches up on both blocks.
    p.render.output.lockResult = SME_OK;
    EXPECT_EQ(SmeMixerThreadRun(p.output), SME_OK);
    EXPECT_EQ(p.Blocks(), (std::vector<uint32_t>{0, 1}));
}

TEST(SmeMixerThread, WokenByTheUpdate) {
    Polled p;
    ASSERT_TRUE(p.output->mixerThread.running);
    EXPECT_TRUE(p.output->wokenByUpdate);
    ASSERT_NE(p.output->mixedSignal, nullptr);
    p.render.output.position = 2 * BLOCK;
    // Each wake is one pass, and each pass signals the mixed signal once.
    for (int update = 1; update <= 3; ++update) {
        EXPECT_EQ(SmeMixerThreadWake(p.output), SME_OK);
        EXPECT_EQ(SmeSemaphoreWait(p.output->mixedSignal), SME_OK);
        EXPECT_EQ(p.output->writeCursor, 2u);
    }
    EXPECT_EQ(p.Blocks(), (std::vector<uint32_t>{0, 1}));
    // No pass ran but the three woken ones: none left a signal behind.
    int32_t signals = -1;
    EXPECT_EQ(MeteredSectionLeave(p.output->mixedSignal, 0, &signals), 1);
    EXPECT_EQ(signals, 0);
}

TEST(SmeMixerThread, TimedThreadFollowsThePlayer) {
    Polled p(0);
    p.render.output.position = 3 * BLOCK;
    EXPECT_TRUE(WaitUntil([&] { return p.render.system->mixedSamples.load() == 3 * BLOCK; }));
    EXPECT_EQ(p.render.system->Close(), SME_OK);
    EXPECT_EQ(p.Blocks(), (std::vector<uint32_t>{0, 1, 2}));
}

TEST(SmeSpeakerLevelsPool, FreedBlockComesBackZeroFilled) {
    SmeRenderSystem render;
    ASSERT_EQ(render.Init(2, 0), SME_OK);
    SmeSpeakerLevelsPool& pool = render.system->speakerLevelsPool;
    float* first = nullptr;
    float* second = nullptr;
    ASSERT_EQ(pool.Allocate(&first), SME_OK);
    ASSERT_EQ(pool.Allocate(&second), SME_OK);
    EXPECT_NE(first, second);
    const int floats = pool.Rows() * render.system->maxInputChannels;
    for (int i = 0; i < floats; ++i)
        first[i] = 1.0f;
    pool.Free(first);
    pool.Free(nullptr); // unknown blocks are ignored
    float* again = nullptr;
    ASSERT_EQ(pool.Allocate(&again), SME_OK);
    EXPECT_EQ(again, first);
    for (int i = 0; i < floats; ++i)
        ASSERT_EQ(again[i], 0.0f) << i;
    // One block per channel: a third while both are held has no entry.
    float* third = nullptr;
    EXPECT_EQ(pool.Allocate(&third), SME_ERR_MEMORY);
}

TEST(SmeTimerOutput, TicksFillThePlayedBlocks) {
    Polled p; // the mixer thread waits for wakes that never come
    SmeTimerOutput driver = {};
    SmeOsSetManualTimersForTest(true);
    ASSERT_EQ(SmeTimerOutputStart(&driver, p.output), SME_OK);
    SmeOsSetManualTimersForTest(false);
    EXPECT_TRUE(driver.running);
    EXPECT_FLOAT_EQ(driver.periodMs, 256 * 1000.0f / 48000 / 3);
    p.render.output.position = 2 * BLOCK + 1;
    SmeOsTimerTickForTest(driver.timer);
    EXPECT_TRUE(driver.threadTuned); // "avrt.dll" is not there: the tick goes on without it
    EXPECT_EQ(p.Blocks(), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(p.First(1), 0.5f);
    // Into the next turn of the ring: the blocks up to the one played, the ring's start included.
    p.render.output.position = 5 * BLOCK;
    SmeOsTimerTickForTest(driver.timer);
    EXPECT_EQ(p.Blocks(), (std::vector<uint32_t>{0, 1, 2, 3, 0}));
    EXPECT_EQ(driver.writeCursor, 1u);
    // A failing lock ends the tick; the next one catches up.
    p.render.output.position = 7 * BLOCK;
    p.render.output.lockResult = 57;
    SmeOsTimerTickForTest(driver.timer);
    p.render.output.lockResult = SME_OK;
    SmeOsTimerTickForTest(driver.timer);
    EXPECT_EQ(p.Blocks(), (std::vector<uint32_t>{0, 1, 2, 3, 0, 1, 2}));
    EXPECT_EQ(SmeTimerOutputStop(&driver), SME_OK);
    EXPECT_FALSE(driver.running);
    EXPECT_EQ(driver.timer, nullptr);
    EXPECT_EQ(driver.lock, nullptr);
}

TEST(SmeTimerOutput, RealTimerFollowsThePlayer) {
    Polled p;
    SmeTimerOutput driver = {};
    ASSERT_EQ(SmeTimerOutputStart(&driver, p.output), SME_OK);
    p.render.output.position = 3 * BLOCK;
    EXPECT_TRUE(WaitUntil([&] { return p.render.system->mixedSamples.load() == 3 * BLOCK; }));
    EXPECT_EQ(SmeTimerOutputStop(&driver), SME_OK);
    EXPECT_EQ(p.Blocks(), (std::vector<uint32_t>{0, 1, 2}));
}

TEST(SmeTimerOutput, StartWithoutLockOrTimer) {
    Polled p;
    SmeTimerOutput driver = {};
    for (int allowed : {0, 1}) {
        SmeRenderFailAllocations fail(allowed);
        EXPECT_EQ(SmeTimerOutputStart(&driver, p.output), allowed == 0 ? SME_ERR_MEMORY : SME_ERR_OUTPUT_INIT);
        EXPECT_FALSE(driver.running);
        EXPECT_EQ(driver.lock, nullptr);
        EXPECT_EQ(driver.timer, nullptr);
    }
}

namespace {

// Takes at least two microseconds of the engine's clock over each block, so that a pass never measures 0.
SmeResult ReadSlowly(SmeDspPluginContext*, float*, float* out, uint32_t length, int, int outChannels) {
    uint32_t start = 0, now = 0;
    SmeOsTimeGetUs(&start);
    do {
        SmeOsTimeGetUs(&now);
    } while (now - start < 2);
    std::memset(out, 0, sizeof(float) * length * (size_t)outChannels);
    return SME_OK;
}

} // namespace

TEST(SmeTimerOutput, TimerOutputsCountTheirPassesAsDspTime) {
    // WASAPI (also the automatic choice) and OpenAL's mix source, on devices that play in real time.
    setenv("ALSOFT_DRIVERS", "null", 1);
    SmeRenderNullPcm null;
    for (int type : {SME_OUTPUT_WASAPI, SME_OUTPUT_AUTO, SME_OUTPUT_OPENAL}) {
        SCOPED_TRACE(type);
        SmeSystem* system = nullptr;
        ASSERT_EQ(SmeSystemCreate(&system), SME_OK);
        ASSERT_EQ(SmeSystemSetOutput(system, type), SME_OK);
        ASSERT_EQ(SmeSystemInit(system, 0, 0, nullptr), SME_OK);
        SmeDspPluginRecord slow = {};
        std::strcpy(slow.name, "Slow");
        slow.version = SME_DSP_VERSION;
        slow.channels = 2;
        slow.read = ReadSlowly;
        SmeDspUnit* unit = nullptr;
        ASSERT_EQ(system->CreateDsp(&slow, &unit), SME_OK);
        unit->AddFlags(DSP_UNIT_ACTIVE);
        ASSERT_EQ(system->channelGroupTarget->AddInput(unit, nullptr), SME_OK);
        float dsp = 0;
        EXPECT_TRUE(
            WaitUntil([&] { return system->GetCpuUsage(&dsp, nullptr, nullptr, nullptr) == SME_OK && dsp > 0; }));
        EXPECT_EQ(unit->Release(true), SME_OK);
        EXPECT_EQ(SmeSystemRelease(system), SME_OK);
    }
}

} // namespace sme_mixer_thread_test
