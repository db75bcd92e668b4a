#include <gtest/gtest.h>

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/EvtLocal.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/GrTransformReset.h"
#include "Engine/Gr/Recorder/DdiRecorder.h"
#include "Engine/Gr/Window/Linux/Win32Window.h"
#include "Support/FakeClock.h"
#include "Support/HeadlessInput.h"
#include "Support/HeapBytes.h"

namespace fr_run_test {

namespace {

constexpr unsigned NO_WISH = 0xFFFFFFFF;
constexpr unsigned TEST_WORKER = 1000; // above the executive's worker numbers
constexpr unsigned FRAMES = 100;

DdiRecorder* s_recorder;
GrWindow* s_window;

// A control: nothing of its own above the frame system's content proc, which draws each frame's flat rectangle.
unsigned ControlProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) *((FrameMsgClassCreate*)data)->baseProc = FrameDefContentProc;
    return FrameDefProc(hdr, data, result);
}

void OnQuit(const EventHdr*, const void*) {
    FrameShutdown();
    s_window->Destroy();
    s_window = nullptr;
}

void OnCreate(const EventHdr*, const void*) {
    s_window = Win32WindowCreate(
        "Vandrel", 0, [](const GrWindowEvent*, void*) {}, nullptr);
    ASSERT_TRUE(s_window);
    HGrDevice device = s_recorder->CreateDevice();
    FrameInitialize(device);
    HandleClose(device);
    EventRegister(EVENT_QUIT, OnQuit, 0);
    FrameId window = FrameCreate(0, FRAME_STYLE_CLIP_CHILDREN, 1, ControlProc, 0, u"Window");
    FrameSetRect(window, {100, 100}, {400, 300});
    for (unsigned i = 0; i < 2; ++i) {
        FrameId child = FrameCreate(window, 0, 10 + i, ControlProc, 0, nullptr);
        FrameSetRect(child, {10 + 100.0f * i, 10}, {80, 40});
    }
}

// Started, stepped by the scheduler for a hundred rendered frames and quit, as the executive's worker would.
void RunOnce() {
    HeadlessInputReset();
    IGr::PerfStop();
    IGr::PerfStart();
    DdiRecorder recorder;
    s_recorder = &recorder;
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    // The first step creates; each one after it renders.
    for (unsigned i = 0; i <= FRAMES; ++i) {
        FakeClock::Advance(16);
        EventScheduler(TimeGetMsReal(), TEST_WORKER);
    }
    EventQuit();
    unsigned steps = 0;
    while (EventScheduler(TimeGetMsReal(), TEST_WORKER) != NO_WISH && ++steps < 10) {
    }
    EXPECT_FALSE(GrDeviceExists());
    EXPECT_EQ(recorder.Count(DDI_CMD_END_FRAME), FRAMES);
    // Three frames with content: the window's, and its two children's in one draw, every frame; then the cursor
    // (the recorder's adapter has no hardware cursor).
    EXPECT_EQ(recorder.Count(DDI_CMD_DRAW_BATCH), 3 * FRAMES);
    IEvt::ResetForTest();
    GrTestResetTransforms();
    s_recorder = nullptr;
}

} // namespace

TEST(FrameRunTest, TheEventLoopRendersAndQuitsLeavingNothing) {
    FakeClock clock;
    // The ids of a run's frames are free only at the next run's first update: the id tables settle after two runs.
    RunOnce();
    RunOnce();
    // Worker threads of the process may grow their own storage meanwhile; a leak grows the heap in every run.
    bool steady = false;
    for (unsigned i = 0; i < 4 && !steady; ++i) {
        size_t before = SanitizerHeapBytes();
        RunOnce();
        RunOnce();
        steady = SanitizerHeapBytes() == before;
    }
    EXPECT_TRUE(steady);
}

} // namespace fr_run_test
