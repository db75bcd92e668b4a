/*
 * Drives the graphics device layer and checks the commands it sends to its back end. A DdiRecorder
 * plays that back end: it keeps the records it receives with their queue and device index, while
 * On and AnswerOnce decide how a command is answered. The tests act as the program through handles
 * and as the back end through the callback slots, which take the device index instead. Changes
 * made to a device gather as pending bits and go out in one apply command on a later read,
 * validate or frame end, so the order of calls and the points where the recorder is cleared decide
 * what the counts mean.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrFontLocal.h"
#include "Engine/Gr/GrTestDevice.h"
#include "Engine/Gr/GrTestLog.h"
#include "Engine/Gr/GrTestRamp.h"
#include "Support/FakeClock.h"

using GrDeviceTest = GrDeviceTestBase;

// Follows two devices from creation to closing. The records are read by position, so the recorder
// must hold nothing but the step under test.
TEST(GrDevice, CreateQueuesOneCommandAndTheFirstBecomesCurrent) {
    DdiRecorder recorder;
    ASSERT_FALSE(GrDeviceExists());
    HGrDevice first = GrDeviceCreate(recorder.InterfaceId(), 3, nullptr);
    ASSERT_TRUE(first);
    unsigned index = DdiDeviceIndex(first);

    ASSERT_EQ(recorder.Streams().size(), 1u);
    ASSERT_EQ(recorder.Records().size(), 1u);
    const DdiRecord& create = recorder.Records()[0];
    EXPECT_EQ(create.cmd, DDI_CMD_CREATE_DEVICE);
    EXPECT_EQ(create.queue, 2u);
    EXPECT_EQ(create.device, index);
    EXPECT_EQ(create.Word(8), 3u);
    EXPECT_EQ(create.Read<DdiCmdCreateDevice>().callbacks, &g_grDdiCallbacks);
    EXPECT_STREQ(recorder.Callbacks(index)->GrDdiGetTitle(index), "Untitled");
    EXPECT_EQ(IGrDeviceGetCurrentId(), index);
    // The 3 given at creation lands in the shader quality of all modes, not just of one; the other
    // metrics start at 0.
    for (unsigned mode = 0; mode < GR_MODES; ++mode) {
        for (unsigned metric = 0; metric < GR_METRICS; ++metric)
            EXPECT_EQ(GrDeviceGetModeMetric(first, mode, metric), metric == GR_METRIC_SHADER_QUALITY ? 3u : 0u);
    }

    // A later device counts as open but does not take over as the current one.
    HGrDevice second = recorder.CreateDevice();
    EXPECT_EQ(IGrDeviceGetCurrentId(), index);
    EXPECT_EQ(IGrDeviceGetCount(), 2u);
    // Drops the second device's create record, so that the destroy command is record 0 below.
    recorder.Clear();
    CRampBuilds ramps;
    HandleClose(first);
    // The second device is still open here, so GrDeviceExists does not go by the number of open
    // devices, and closing the first does not hand its place on.
    EXPECT_FALSE(GrDeviceExists());
    ASSERT_EQ(recorder.Records().size(), 1u);
    EXPECT_EQ(recorder.Records()[0].cmd, DDI_CMD_DESTROY_DEVICE);
    EXPECT_EQ(recorder.Records()[0].device, index);
    EXPECT_FALSE(ramps.Rebuilt());

    // The last device also drops every colour ramp (and shuts the frustum cache: GrFrustumTest).
    HandleClose(second);
    EXPECT_EQ(IGrDeviceGetCount(), 0u);
    EXPECT_TRUE(ramps.Rebuilt());
}

// GrDeviceGetMetric answers for the device's current mode. The copy therefore gives 1024 only if
// it took both the windowed mode and that mode's width; with either one missing the read would not
// find it.
TEST(GrDevice, CopyTakesMetricsAndMode) {
    DdiRecorder recorder;
    HGrDevice source = recorder.CreateDevice();
    unsigned sourceIndex = DdiDeviceIndex(source);
    // The mode is reported through the callback, as the back end does it; GrDeviceSetMode would
    // only ask for a change.
    recorder.Callbacks(sourceIndex)->GrDdiSetMode(sourceIndex, GR_MODE_WINDOWED, 0);
    GrDeviceSetModeMetric(source, GR_MODE_WINDOWED, GR_METRIC_WIDTH, 1024);
    HGrDevice copy = GrDeviceCreate(recorder.InterfaceId(), 0, source);
    EXPECT_EQ(GrDeviceGetMode(copy), GR_MODE_WINDOWED);
    EXPECT_EQ(GrDeviceGetMetric(copy, GR_METRIC_WIDTH), 1024u);
    HandleClose(copy);
    HandleClose(source);
}

// A back end that refuses the device gets it destroyed again; the null back end refuses everything.
TEST(GrDevice, RefusedCreateGivesNull) {
    for (unsigned code : {DDI_RESULT_NO_DEVICE, DDI_RESULT_NO_API}) {
        SCOPED_TRACE(code);
        // A new recorder for each code, so the record positions and submission numbers start over.
        DdiRecorder recorder;
        // Only the create is refused; the destroy command that follows gets the ordinary answer.
        recorder.AnswerOnce(DDI_CMD_CREATE_DEVICE, code);
        EXPECT_EQ(GrDeviceCreate(recorder.InterfaceId(), 0, nullptr), nullptr);
        ASSERT_EQ(recorder.Records().size(), 2u);
        EXPECT_EQ(recorder.Records()[0].cmd, DDI_CMD_CREATE_DEVICE);
        EXPECT_EQ(recorder.Records()[1].cmd, DDI_CMD_DESTROY_DEVICE);
        // The destroy goes out in a second submission, after the refusal of the first has come
        // back, and no device is left in the count.
        EXPECT_EQ(recorder.Records()[1].submission, 2u);
        EXPECT_EQ(IGrDeviceGetCount(), 0u);
        EXPECT_FALSE(GrDeviceExists());
    }
    EXPECT_EQ(GrDeviceCreate(GR_INTERFACE_NULL, 0, nullptr), nullptr);
    EXPECT_FALSE(GrDeviceExists());
}

// The back end must both answer OK and leave DDI_CAPS_UNUSABLE clear to be chosen. The second case
// answers OK with the flag set and falls back just as the refusal in the third does.
TEST(GrDevice, ProbeTakesTheFirstBackEndThatDrivesAdapterZero) {
    struct Case {
        unsigned code;
        uint32_t flags;
        unsigned chosen; // the recorder stands behind 2; 1 is the fallback
    };
    const Case cases[] = {
        {DDI_RESULT_OK, 0, GR_INTERFACE_GLES3},
        {DDI_RESULT_OK, DDI_CAPS_UNUSABLE, GR_INTERFACE_D3D9},
        {DDI_RESULT_NO_DEVICE, 0, GR_INTERFACE_D3D9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        DdiRecorder recorder;
        // The handler captures the case by reference, which holds because the recorder ends with
        // the same loop pass.
        recorder.On(DDI_CMD_ADAPTER, [&](const DdiRecord& record) {
            DdiCmdAdapter query = record.Read<DdiCmdAdapter>();
            EXPECT_EQ(query.adapter, 0u);
            // The probe wants the flags alone and passes no name buffer, so the handler must not
            // write a name.
            EXPECT_EQ(query.name, nullptr);
            *query.flags = c.flags;
            return c.code;
        });
        EXPECT_EQ(GrDeviceSelectInterface(), c.chosen);
        // The second call repeats the answer without a second query. Each case still expects a
        // query of its own, so the kept choice must not outlive the case before it.
        EXPECT_EQ(GrDeviceSelectInterface(), c.chosen);
        ASSERT_EQ(recorder.Records().size(), 1u); // the choice is kept
        EXPECT_EQ(recorder.Records()[0].device, 0u);
        EXPECT_EQ(recorder.Records()[0].queue, DDI_QUEUE_DIRECT);
    }
}

// Adapter and mode queries need no device and pass the back end's answers through.
TEST(GrDevice, AdapterAndModeQueries) {
    DdiRecorder recorder;
    recorder.On(DDI_CMD_ADAPTER, [](const DdiRecord& record) {
        DdiCmdAdapter query = record.Read<DdiCmdAdapter>();
        EXPECT_EQ(query.adapter, 1u);
        EXPECT_EQ(query.nameChars, 8u);
        // Four characters and the terminator, two bytes each, make 10 bytes; the caller's room of
        // 8 characters is 16 bytes.
        memcpy(query.name, u"Mesa", 10);
        *query.flags = DDI_CAPS_HAL;
        *query.videoMemory = 0x4000000;
        return DDI_RESULT_OK;
    });
    recorder.On(DDI_CMD_DISPLAY_MODE, [](const DdiRecord& record) {
        DdiCmdDisplayMode query = record.Read<DdiCmdDisplayMode>();
        // Refuses before writing anything, so the zeros expected for mode 1 have to come from
        // GrDeviceEnumMode itself.
        if (query.mode > 0) return DDI_RESULT_NO_MODE;
        EXPECT_EQ(query.adapter, 1u);
        *query.width = 800;
        *query.height = 600;
        *query.colorBits = 24;
        *query.refreshRate = 60;
        return DDI_RESULT_OK;
    });
    // The outputs start with junk, so a value that was never written cannot pass for an answer.
    char16_t name[8] = u"junk";
    uint32_t flags = 7, memory = 7;
    EXPECT_TRUE(GrDeviceGetAdapterInfo(recorder.InterfaceId(), 1, 8, name, &flags, &memory));
    EXPECT_EQ(std::u16string(name), u"Mesa");
    EXPECT_EQ(flags, 0x40u);
    EXPECT_EQ(memory, 0x4000000u);

    uint32_t mode[4];
    EXPECT_TRUE(GrDeviceEnumMode(recorder.InterfaceId(), 1, 0, &mode[0], &mode[1], &mode[2], &mode[3]));
    EXPECT_EQ(std::vector<uint32_t>(mode, mode + 4), (std::vector<uint32_t>{800, 600, 24, 60}));
    EXPECT_FALSE(GrDeviceEnumMode(recorder.InterfaceId(), 1, 1, &mode[0], &mode[1], &mode[2], &mode[3]));
    EXPECT_EQ(std::vector<uint32_t>(mode, mode + 4), (std::vector<uint32_t>{0, 0, 0, 0}));

    // A refusal leaves the outputs cleared.
    recorder.AnswerOnce(DDI_CMD_ADAPTER, DDI_RESULT_NO_DEVICE);
    EXPECT_FALSE(GrDeviceGetAdapterInfo(recorder.InterfaceId(), 1, 8, name, &flags, &memory));
    EXPECT_EQ(name[0], 0);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(memory, 0u);
}

// A new device has all its changes pending. The first read outside a frame sends them as
// GR_CHANGES_ALL, and since that succeeds, the second read finds nothing left to send.
TEST_F(GrDeviceTest, ReadingOutsideAFrameSendsPendingChangesOnce) {
    HGrDevice fresh = recorder.CreateDevice();
    recorder.Clear();
    EXPECT_EQ(GrDeviceGetMetric(fresh, GR_METRIC_WIDTH), 0u);
    ASSERT_EQ(recorder.Count(DDI_CMD_APPLY_CHANGES), 1u);
    EXPECT_EQ(recorder.Records(DDI_CMD_APPLY_CHANGES)[0].Word(8), GR_CHANGES_ALL);
    EXPECT_EQ(recorder.Records(DDI_CMD_APPLY_CHANGES)[0].queue, 2u);
    GrDeviceGetMetric(fresh, GR_METRIC_WIDTH);
    EXPECT_EQ(recorder.Count(DDI_CMD_APPLY_CHANGES), 1u);
    HandleClose(fresh);

    // Inside a frame the reads send nothing; the next frame's first call does.
    uint32_t color = 0;
    // Clearing opens a frame on the fixture's device. The mode request then stays pending through
    // both reads and even through the flush, so the count is still the 1 that the other device
    // left; ending the frame raises it to 2.
    GrDeviceClear(device, GR_CLEAR_COLOR, &color);
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    GrDeviceGetMetric(device, GR_METRIC_WIDTH);
    GrDeviceFlush(device);
    GrDeviceGetMode(device);
    EXPECT_EQ(recorder.Count(DDI_CMD_APPLY_CHANGES), 1u);
    GrDeviceEndFrame(device);
    EXPECT_EQ(recorder.Count(DDI_CMD_APPLY_CHANGES), 2u);
}

// Three validates give two commands: the first is refused and keeps its bits, the second sends the
// same mask again and succeeds, and the third has nothing to send and still returns true.
TEST_F(GrDeviceTest, RefusedChangesStayPending) {
    GrDeviceSetMode(device, GR_MODE_HIDDEN);
    recorder.AnswerOnce(DDI_CMD_APPLY_CHANGES, DDI_RESULT_FAILED);
    EXPECT_FALSE(GrDeviceValidate(device));
    EXPECT_TRUE(GrDeviceValidate(device));
    EXPECT_TRUE(GrDeviceValidate(device));
    std::vector<DdiRecord> applies = recorder.Records(DDI_CMD_APPLY_CHANGES);
    ASSERT_EQ(applies.size(), 2u);
    EXPECT_EQ(applies[0].Word(8), GR_CHANGES_ALL);
    EXPECT_EQ(applies[1].Word(8), GR_CHANGES_ALL);
}

// Only the current mode's metrics mark changes, each its own bits.
TEST_F(GrDeviceTest, MetricsMarkTheirChangeBits) {
    // Makes windowed the current mode, which decides below whether a metric marks anything. No
    // other change may be pending when the cases start, or its bits would be sent along with the
    // first one.
    Slots()->GrDdiSetMode(index, GR_MODE_WINDOWED, 0);
    struct Case {
        unsigned mode;
        unsigned metric;
        uint32_t bits; // 0: nothing is sent
    };
    const Case cases[] = {
        {GR_MODE_WINDOWED, GR_METRIC_WINDOW_STYLE, 0x82400},
        {GR_MODE_WINDOWED, 20, 0},
        {GR_MODE_WINDOWED, GR_METRIC_SHADER_QUALITY, 0x1000},
        {GR_MODE_FULLSCREEN, GR_METRIC_SHADER_QUALITY, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.metric);
        recorder.Clear();
        GrDeviceSetModeMetric(device, c.mode, c.metric, 1);
        // The setter only stores the value and marks bits; this read is what sends them. It also
        // leaves nothing pending for the next case, and it gives the stored 1 for a mode that is
        // not current too.
        EXPECT_EQ(GrDeviceGetModeMetric(device, c.mode, c.metric), 1u);
        std::vector<DdiRecord> applies = recorder.Records(DDI_CMD_APPLY_CHANGES);
        ASSERT_EQ(applies.size(), c.bits ? 1u : 0u);
        if (c.bits) {
            EXPECT_EQ(applies[0].Word(8), c.bits);
        }
    }
}

// What the back end marks while it applies the changes is sent the next time.
TEST_F(GrDeviceTest, ChangesMarkedWhileApplyingStayPending) {
    // The width marks 0x2000, which the first validate sends. While that command is being
    // answered, the handler switches the mode and so marks further bits; these must survive the
    // success of the running apply, and the second validate sends them.
    Slots()->GrDdiSetMode(index, GR_MODE_WINDOWED, 0);
    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, 800);
    recorder.On(DDI_CMD_APPLY_CHANGES, [&](const DdiRecord& record) {
        // The test for 0x2000 limits the switch to the first apply. Without it the second one
        // would switch the mode again.
        if (record.Word(8) == 0x2000) Slots()->GrDdiSetMode(index, GR_MODE_FULLSCREEN, 1);
        return DDI_RESULT_OK;
    });
    GrDeviceValidate(device);
    GrDeviceValidate(device);
    std::vector<DdiRecord> applies = recorder.Records(DDI_CMD_APPLY_CHANGES);
    ASSERT_EQ(applies.size(), 2u);
    EXPECT_EQ(applies[1].Word(8), GR_CHANGES_ALL & ~0x2000u);
}

// Until the back end reports a mode, there is no metric to answer and the quality is the default.
TEST_F(GrDeviceTest, NoModeYet) {
    uint32_t value = 7;
    unsigned mode = 7;
    // The callbacks report a missing mode by returning false, while the handle calls below answer
    // 0 and GR_MODE_NONE.
    EXPECT_FALSE(Slots()->GrDdiGetMetric(index, GR_METRIC_SHADER_QUALITY, &value));
    EXPECT_FALSE(Slots()->GrDdiGetMode(index, &mode));
    EXPECT_EQ(IGrDeviceGetQuality(index), 3u);
    EXPECT_EQ(GrDeviceGetMetric(device, GR_METRIC_SHADER_QUALITY), 0u);
    EXPECT_EQ(GrDeviceGetMode(device), GR_MODE_NONE);

    Slots()->GrDdiSetMode(index, GR_MODE_WINDOWED, 0);
    EXPECT_TRUE(Slots()->GrDdiGetMode(index, &mode));
    EXPECT_EQ(mode, GR_MODE_WINDOWED);
    EXPECT_TRUE(Slots()->GrDdiGetMetric(index, GR_METRIC_SHADER_QUALITY, &value));
    EXPECT_EQ(value, 3u);
    // A reported mode is not enough for this metric: it is refused where the shader quality is
    // answered.
    EXPECT_FALSE(Slots()->GrDdiGetMetric(index, GR_METRIC_MULTISAMPLE, &value));
    Slots()->GrDdiSetModeMetric(index, GR_MODE_WINDOWED, GR_METRIC_SHADER_QUALITY, 1, 0);
    EXPECT_EQ(IGrDeviceGetQuality(index), 1u);
    EXPECT_EQ(GrDeviceGetMetric(device, GR_METRIC_SHADER_QUALITY), 1u);
}

// The reset notice travels with the next end of frame and is used up by it, hence 1 and then 0,
// while the reset count keeps it.
TEST_F(GrDeviceTest, EndFrameCarriesTheResetAndRunsTheFrameSteps) {
    Slots()->GrDdiNotifyReset(index);
    GrDeviceEndFrame(device);
    // Moves the time between the two frames, so the font clock matches only if the second EndFrame
    // set it again.
    clock.Advance(250);
    GrDeviceEndFrame(device);
    EXPECT_EQ(IGrFontGetClock(), TimeGetMs());
    std::vector<DdiRecord> ends = recorder.Records(DDI_CMD_END_FRAME);
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0].Word(8), 1u);
    EXPECT_EQ(ends[1].Word(8), 0u);
    EXPECT_EQ(ends[0].queue, 2u);
    EXPECT_EQ(GrDeviceGetResetCount(device), 1u);

    // Each frame ages the colour ramps by one purge: a ramp unused for 6000 purges goes with the next frame's.
    {
        CRampBuilds ramps;
        // The first round shows that 6000 purges alone leave the ramp standing. After another
        // 6000, the purge made by EndFrame is the 6001st since that check and drops it.
        for (int i = 0; i < 6000; ++i)
            FontColorRampPurge(0);
        EXPECT_FALSE(ramps.Rebuilt());
        for (int i = 0; i < 6000; ++i)
            FontColorRampPurge(0);
        GrDeviceEndFrame(device);
        EXPECT_TRUE(ramps.Rebuilt());
    }

    // A reset hands over what is queued first, then goes to the back end at once.
    recorder.Clear();
    uint32_t color = 0xff102030;
    GrDeviceClear(device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &color);
    // The notice above and this call each add one to the reset count, which is why it ends at 2.
    GrDeviceReset(device);
    ASSERT_EQ(recorder.Records().size(), 2u);
    EXPECT_EQ(recorder.Records()[0].cmd, DDI_CMD_CLEAR);
    EXPECT_EQ(recorder.Records()[0].Word(8), 3u);
    EXPECT_EQ(recorder.Records()[0].Word(12), color);
    EXPECT_EQ(recorder.Records()[1].cmd, DDI_CMD_RESET);
    EXPECT_EQ(recorder.Records()[1].queue, DDI_QUEUE_DIRECT);
    EXPECT_EQ(GrDeviceGetResetCount(device), 2u);
}

// The frame-time graph gets the frame's ms and the smoothed time; a frame of 0.25 s or more is shown as it was,
// plus what the smoothing owed, which it then forgets; the smoothed value goes on from where it was.
TEST_F(GrDeviceTest, FrameTimeSamples) {
    // Ends one frame that lasted the given ms and returns the smoothed sample. The graph command
    // has to come before the end-of-frame command, which is the last record.
    auto frame = [&](unsigned ms) {
        recorder.Clear();
        FakeClock::Advance(ms);
        GrDeviceEndFrame(device);
        std::vector<DdiRecord> graphs = recorder.Records(DDI_CMD_PERF_GRAPH);
        EXPECT_EQ(graphs.size(), 1u);
        // at() throws when the graph command is missing, where an index would read past the end of
        // an empty vector.
        EXPECT_EQ(graphs.at(0).Read<DdiCmdPerfGraph>().graphId, IGrDeviceResolve(device)->m_frameGraph->m_id);
        EXPECT_EQ(recorder.Records().back().cmd, DDI_CMD_END_FRAME);
        const float* samples = graphs.at(0).Read<DdiCmdPerfGraph>().samples;
        EXPECT_EQ(samples[0], (float)ms);
        return samples[1];
    };
    // This result is ignored, since it may include time owed from before. The long frame clears
    // that debt, so the next one shows exactly 300.
    frame(300);
    EXPECT_FLOAT_EQ(frame(300), 300.0f);
    float smoothed = frame(100) / 1000;
    // If the 100 ms frame was shown as 20, the smoothing owes 80, and this long frame shows 380.
    // The next frame goes on from 20, not from 300, and moves an eighth of the way to 100: 20 + 80
    // * 0.125 = 30.
    EXPECT_NEAR(frame(300), 300 + (100 - smoothed * 1000), 1e-3);
    EXPECT_NEAR(frame(100), (smoothed + (0.1f - smoothed) * 0.125f) * 1000, 1e-3);
}

// EXPECT_DEATH runs its statement in a child process, so the devices here stay usable after each
// failure and are closed in the ordinary way.
TEST(GrDeviceDeathTest, Misuse) {
    DdiRecorder recorder;
    EXPECT_DEATH(GrDeviceGetMetric(nullptr, 0), "Assertion: ptr\n");
    HGrDevice device = recorder.CreateDevice();
    unsigned index = DdiDeviceIndex(device);
    EXPECT_DEATH(GrDeviceSetModeMetric(device, 0, GR_METRIC_TEXTURE_MAX_CX, 1), "metric != GR_METRIC_TEXTURE_MAX_CX");
    // GR_METRICS, like GR_MODES and GR_QUEUES below, is one past the last valid value, the
    // smallest that must be refused.
    EXPECT_DEATH(GrDeviceGetMetric(device, GR_METRICS), "metric < GR_METRICS");
    EXPECT_DEATH(GrDeviceSetMode(device, GR_MODES), "mode < GR_MODES");
    EXPECT_DEATH(IGrDeviceAllocCommand(index, GR_QUEUES, 8), "type < GR_QUEUES");
    EXPECT_DEATH(GrDeviceSendDirect(4, index, 0, nullptr), "No valid case for switch variable 'interfaceId'");
    uint32_t color = 0;
    // The clear opens a frame, and validating is not allowed until that frame has ended. The frame
    // exists only in the child.
    EXPECT_DEATH(
        {
            GrDeviceClear(device, GR_CLEAR_COLOR, &color);
            GrDeviceValidate(device);
        },
        "!ptr->InSubFrame\\(\\)");

    HGrDevice gone = recorder.CreateDevice();
    // The index has to be taken while the handle is open; it outlives the device and then leads to
    // a null object.
    unsigned goneIndex = DdiDeviceIndex(gone);
    HandleClose(gone);
    // Death tests match against stderr, so the log is sent there first; otherwise only the
    // assertion would be seen, not the log line expected before it.
    EXPECT_DEATH(
        {
            GrTestLogToStderr();
            GrDdiGetTitle(goneIndex);
        },
        "Dereferenced id object of type 1 is null\\.\n(.|\n)*Assertion: ptr\n");
    // The id belongs to a live object of another type, a graph, so the lookup succeeds and the
    // type check is what fails.
    EXPECT_DEATH(
        {
            GrTestLogToStderr();
            static const char16_t* const s_name[] = {u"a"};
            static const uint32_t s_color[] = {0};
            IGrIdCheck(IGrPerfGraphCreate(u"graph", 1, s_name, s_color, 0, 1, 0, nullptr), DDI_ID_DEVICE);
        },
        "Unexpected type on id object\\.  Expected 1, got 6\\.\n(.|\n)*Assertion: ptr->m_type == type\n");
    HandleClose(device);
}
