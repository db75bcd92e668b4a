/*
 * Checks the frame counters and the performance graphs. The counter tests add amounts, move a fake
 * clock and end frames by hand, then read the counters back over different periods. The graph
 * tests go through a recording back end: samples are queued on a device, and a handler that runs
 * during the flush looks the graph up by its id. Counter state is reached through free functions
 * and so is shared by the whole process, which is why the fixture restarts it for each of its
 * tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/Recorder/DdiRecorder.h"
#include "Support/FakeClock.h"

namespace {

// Counters from a fresh start, on the test's clock.
class GrPerfTest : public testing::Test {
protected:
    FakeClock clock;

    GrPerfTest() {
        // The clock member is built before this body runs, so the counters start on fake time.
        // Stopping first ends a run that an earlier test left going.
        IGr::PerfStop();
        IGr::PerfStart();
    }
};

// Names and colors are parallel arrays, so a seriesCount of 2 must match the length of both.
const char16_t* const s_seriesName[] = {u"a", u"b"};
const uint32_t s_seriesColor[] = {0xff0000ff, 0xff00ff00};

} // namespace

TEST_F(GrPerfTest, PeriodsOverTheFrames) {
    // With no frame ended yet the last frame reads 0, whereas asking for an average asserts, as
    // DeathOnMisuse checks.
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_LAST_FRAME), 0u);
    GrDdiPerfAddCounter(GR_COUNTER_DRAW_CALLS, 4);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_CURRENT_FRAME), 4u);
    FakeClock::Advance(20);
    GrPerfEndFrame();
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_LAST_SECOND), 1u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_FRAME_AVERAGE), 4u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_CURRENT_FRAME), 0u);

    // 50 frames a second, 3 draw calls each; the video memory counter goes down as well as up.
    for (unsigned frame = 0; frame < 200; ++frame) {
        GrDdiPerfAddCounter(GR_COUNTER_DRAW_CALLS, 3);
        // Unsigned addition wraps, so (uint32_t)-100 takes 100 off: 100 + 4294967196 is 2^32,
        // which is 0 in 32 bits. The 100 even and 100 odd frames cancel out to a total of 0.
        GrDdiPerfAddCounter(GR_COUNTER_VIDMEM_TOTAL, frame % 2 ? (uint32_t)-100 : 100);
        FakeClock::Advance(20);
        GrPerfEndFrame();
        unsigned frames = GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_LAST_SECOND);
        // At frame 50, 52 frames have ended in 1040 ms, so a whole second lies behind. At 20 ms a
        // frame it holds 50 frames, or 51 if those at both edges count.
        if (frame >= 50) {
            EXPECT_TRUE(frames == 50 || frames == 51) << frames;
        }
    }
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_LAST_FRAME), 3u);
    // Even over the whole run, 604 draw calls in 201 frames come to 3 in whole numbers, so the 4
    // of the first frame does not show.
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_FRAME_AVERAGE), 3u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_TOTAL), 4u + 600);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_VIDMEM_TOTAL, GR_PERIOD_TOTAL), 0u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_TOTAL), 201u);
}

TEST_F(GrPerfTest, EndFrameCountsAFrame) {
    DdiRecorder recorder;
    HGrDevice device = recorder.CreateDevice();
    GrDeviceEndFrame(device);
    GrDeviceEndFrame(device);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_TOTAL), 2u);
    HandleClose(device);
}

// The back end reads the graph and its samples by id while it executes the queued DDI_CMD_PERF_GRAPH.
TEST(GrPerfGraph, BackEndReadsGraphsById) {
    DdiRecorder recorder;
    HGrDevice device = recorder.CreateDevice();
    std::vector<const char16_t*> toggles(32, u"t");
    HGrPerfGraph graph = GrPerfGraphCreate(u"Graph", 2, s_seriesName, s_seriesColor, -1, 5, 32, toggles.data());
    const GrDdiCallbacks* slots = recorder.Callbacks(DdiDeviceIndex(device));

    std::vector<float> seen;
    // Runs inside GrDeviceFlush, not when the samples are added. It captures slots and seen by
    // reference, so both must outlive the flush.
    recorder.On(DDI_CMD_PERF_GRAPH, [&](const DdiRecord& record) {
        unsigned id = record.Read<DdiCmdPerfGraph>().graphId;
        const char16_t* title = nullptr;
        unsigned seriesCount = 0, toggleCount = 0;
        const char16_t* const* names = nullptr;
        const char16_t* const* toggleNames = nullptr;
        const uint32_t* colors = nullptr;
        float range[2] = {};
        uint32_t value = 0;
        slots->GrDdiPerfGraphGetData(id, &title, &seriesCount, &names, &colors, range, &toggleCount, &toggleNames,
                                     &value);
        EXPECT_EQ(std::u16string(title), u"Graph");
        EXPECT_EQ(seriesCount, 2u);
        EXPECT_EQ(std::u16string(names[1]), u"b");
        EXPECT_EQ(colors[1], 0xff00ff00u);
        EXPECT_EQ(range[0], -1.0f);
        EXPECT_EQ(range[1], 5.0f);
        EXPECT_EQ(toggleCount, 32u);
        EXPECT_EQ(value, 0xFFFFFFFFu);
        // Set after the read above, which has to see the initial value with all bits set.
        slots->GrDdiPerfGraphSetValue(id, 7);
        const float* samples = record.Read<DdiCmdPerfGraph>().samples;
        // One sample per series, copied out because the comparison comes after the flush, when the
        // command is done.
        seen.assign(samples, samples + seriesCount);
        return DDI_RESULT_OK;
    });
    const float samples[2] = {1.5f, 2.5f};
    GrPerfGraphAddSamples(graph, samples);
    GrDeviceFlush(device);
    EXPECT_EQ(seen, (std::vector<float>{1.5f, 2.5f}));

    // A graph that went answers nothing and leaves the other outputs alone.
    unsigned id = static_cast<GrPerfGraph*>(HandleGetObject(graph, GR_PERF_GRAPH_KEY))->m_id;
    HandleClose(graph);
    // The starting values differ both from 0 and from the graph's real data, so an output that was
    // written can be told from one left alone.
    const char16_t* title = u"kept";
    unsigned seriesCount = 9, toggleCount = 9;
    uint32_t value = 9;
    slots->GrDdiPerfGraphGetData(id, &title, &seriesCount, nullptr, nullptr, nullptr, &toggleCount, nullptr, &value);
    EXPECT_EQ(seriesCount, 0u);
    EXPECT_EQ(toggleCount, 0u);
    EXPECT_EQ(std::u16string(title), u"kept");
    EXPECT_EQ(value, 9u);
    HandleClose(device);
}

// Without a current device the samples wait: nothing is queued anywhere.
TEST(GrPerfGraph, SamplesWithoutACurrentDevice) {
    DdiRecorder recorder;
    HGrDevice first = recorder.CreateDevice();
    HGrDevice second = recorder.CreateDevice();
    HandleClose(first);
    // The second device is still open here, so this asks about the current device and not whether
    // any device remains.
    ASSERT_FALSE(GrDeviceExists());
    recorder.Clear();
    GrDeviceEndFrame(second);
    EXPECT_EQ(recorder.Count(DDI_CMD_PERF_GRAPH), 0u);
    EXPECT_EQ(recorder.Count(DDI_CMD_END_FRAME), 1u);
    HandleClose(second);
}

TEST_F(GrPerfTest, DeathOnMisuse) {
    // The fixture has just restarted the counters and no frame has ended, so there is nothing to
    // divide by.
    EXPECT_DEATH(GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_FRAME_AVERAGE), "Assertion: frames\n");
    EXPECT_DEATH(GrPerfGetCounter(GR_COUNTERS, 0), "counter < GR_COUNTERS");
    EXPECT_DEATH(GrPerfGetCounter(0, GR_PERIODS), "period < GR_PERIODS");
    // The pattern is a regular expression, hence the escaped parentheses and bars. Frames are
    // counted by ending them and cannot be added through this call.
    EXPECT_DEATH(GrDdiPerfAddCounter(GR_COUNTER_FRAMES, 1), "\\(counter == GR_COUNTER_DRAW_CALLS\\) \\|\\|");
    std::vector<const char16_t*> toggles(33, u"t");
    EXPECT_DEATH(GrPerfGraphCreate(u"g", 2, s_seriesName, s_seriesColor, 0, 1, 33, toggles.data()),
                 "toggleCount <= 32");
    EXPECT_DEATH(GrPerfGraphCreate(u"g", 0, s_seriesName, s_seriesColor, 0, 1, 0, nullptr), "seriesCount");
    EXPECT_DEATH(GrPerfGraphAddSamples(nullptr, nullptr), "Assertion: ptr\n");
}
