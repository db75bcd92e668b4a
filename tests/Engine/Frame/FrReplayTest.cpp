// A short session of the user's keys and mouse through the headless window and of messages from another thread,
// recorded by a live context and replayed by a playback context: both runs must reach the frames alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Base/Os/Linux/OsInputLocal.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/EvtLocal.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/GrTransformReset.h"
#include "Engine/Gr/Recorder/DdiRecorder.h"
#include "Platform/WinMsg/WinMsg.h"
#include "Platform/Window/Wnd.h"
#include "Support/FakeClock.h"
#include "Support/FileBytes.h"
#include "Support/TempDir.h"
#include "Support/WaitUntil.h"

namespace fr_replay_test {

namespace {

using Lines = std::vector<std::string>;

constexpr unsigned NO_WISH = 0xFFFFFFFF;
constexpr unsigned TEST_WORKER = 1000; // above the executive's worker numbers
constexpr int WIDTH = 1000;
constexpr int HEIGHT = 500;
constexpr uint32_t SCAN_A = 0x1E;

// What one run's frame heard and rendered.
struct Session {
    DdiRecorder recorder;
    EventContext* context = nullptr;
    Lines heard;
    std::vector<std::string> results; // the render result blocks, as "<word> <word>"
    unsigned mismatches = 0;
};
Session* s_run;

void Hear(const char* what, std::initializer_list<unsigned> words) {
    std::string line = what;
    for (unsigned word : words)
        line += " " + std::to_string(word);
    s_run->heard.push_back(line);
}

unsigned PadProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_KEY_DOWN:
    case FRAME_MSG_KEY_UP:
    case FRAME_MSG_CHAR: {
        const FrameMsgKey& key = *(const FrameMsgKey*)data;
        Hear(hdr->msgId == FRAME_MSG_KEY_DOWN ? "KEY_DOWN"
             : hdr->msgId == FRAME_MSG_KEY_UP ? "KEY_UP"
                                              : "CHAR",
             {key.key, key.repeat != 0, key.modifiers});
        break;
    }
    case FRAME_MSG_MOUSE_DOWN:
    case FRAME_MSG_MOUSE_UP:
    case FRAME_MSG_MOUSE_MOVE: {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        Hear(hdr->msgId == FRAME_MSG_MOUSE_DOWN ? "MOUSE_DOWN"
             : hdr->msgId == FRAME_MSG_MOUSE_UP ? "MOUSE_UP"
                                                : "MOUSE_MOVE",
             {mouse.button, mouse.value, mouse.buttonState});
        break;
    }
    case FRAME_MSG_MOUSE_OVER: Hear("MOUSE_OVER", {(unsigned)(uintptr_t)data}); break;
    case FRAME_MSG_POSTED: {
        const FrameMsgPosted& posted = *(const FrameMsgPosted*)data;
        s_run->heard.push_back("POSTED " + std::to_string(posted.msgId) + " " +
                               std::string((const char*)posted.data, posted.bytes));
        break;
    }
    case FRAME_MSG_TICK: {
        // What the frame has seen so far, and the game time: a replay that diverges renders otherwise.
        const uint32_t block[2] = {(uint32_t)s_run->heard.size(), TimeGetMs()};
        memcpy(((const FrameMsgTick*)data)->result, block, sizeof block);
        s_run->results.push_back(std::to_string(block[0]) + " " + std::to_string(block[1]));
        break;
    }
    }
    return FrameDefProc(hdr, data, result);
}

void OnMismatch(const EventHdr*, const void*) {
    ++s_run->mismatches;
}
// The frame system ends with each context, so the next one can start it again; the cursor that the replay hid
// shows again for the next test.
void OnQuit(const EventHdr*, const void*) {
    if (EventContextIsPlayback()) FrameShowCursor(1);
    FrameShutdown();
}
// The same start for the live run and its replay: the frame system on the run's recorder, and one frame with the
// focus that hears the posted messages and fills the render result.
void OnCreate(const EventHdr*, const void*) {
    s_run->context = EventContextGetActive();
    HGrDevice device = s_run->recorder.CreateDevice();
    FrameInitialize(device);
    HandleClose(device);
    FrameId pad = FrameCreate(0, 0, 0, PadProc, 0, nullptr);
    FrameSetRect(pad, {100, 100}, {200, 100});
    FrameRegisterMsg(pad, FRAME_MSG_POSTED);
    FrameRegisterMsg(pad, FRAME_MSG_TICK);
    FrameSetFocus(pad);
    EventRegister(EVENT_PLAYBACK_MISMATCH, OnMismatch, 0);
    EventRegister(EVENT_QUIT, OnQuit, 0);
}

uintptr_t Forward(uint32_t window, uint32_t message, uint32_t wParam, uint32_t lParam) {
    OsInputPostRaw(window, message, wParam, lParam);
    return 0;
}

class FrameReplayTest : public testing::Test {
protected:
    FrameReplayTest() {
        WndUseHeadless();
        OsInputMsg stale;
        while (WndGetMessage(&stale, false)) {
        }
        WndHeadlessSetDpi(96);
        m_window = WndCreate(u"replay", 0, 0, 0, WIDTH, HEIGHT, Forward, 0);
        IEvt::BindContextsForTest(TEST_WORKER);
    }
    ~FrameReplayTest() override {
        PropContextSet(nullptr);
        EventQuit();
        RunToEnd();
        if (WndExists(m_window)) WndDestroy(m_window);
        IEvt::ResetForTest();
        IEvt::BindContextsForTest(0);
        GrTestResetTransforms();
        s_run = nullptr;
    }
    // Each run starts from the same input and graphics state.
    void Begin(Session* run) {
        IOsInput::GetQueue()->Reset();
        *IOsInput::GetMouse() = {};
        *IOsInput::GetKeys() = {};
        IEvt::ResetForTest();
        GrTestResetTransforms();
        IGr::PerfStop();
        IGr::PerfStart();
        s_run = run;
    }
    unsigned Step() {
        FakeClock::Advance(16);
        return EventScheduler(TimeGetMsReal(), TEST_WORKER);
    }
    void RunToEnd() {
        for (unsigned i = 0; i < 1000 && Step() != NO_WISH; ++i) {
        }
    }
    void Post(uint32_t message, uint32_t wParam, uint32_t lParam) {
        WndHeadlessPost(m_window, message, wParam, lParam);
    }
    // A point of the window in pixels from its top-left corner.
    void Mouse(uint32_t message, int x, int y) { Post(message, 0, WinMakeLong(x, y)); }

    FakeClock m_clock;
    CTempDir m_dir;
    uint32_t m_window = 0;
};

} // namespace

TEST_F(FrameReplayTest, RecordedSessionReplaysToTheSameFrameMessagesAndRenderResults) {
    std::u16string pathW = m_dir.FileW("session.rec");
    // One recorder at a time: the live run's goes before the replay's comes.
    auto liveRun = std::make_unique<Session>();
    Session& live = *liveRun;
    Begin(&live);
    EventContextCreate(OnCreate, 0, nullptr, pathW.c_str());
    Post(WM_SIZE, 0, WinMakeLong(WIDTH, HEIGHT));
    Step();
    Step();
    ASSERT_TRUE(live.context);
    // The pad covers 100 to 300 across and 100 to 200 up from the bottom-left, in UI units.
    Mouse(WM_MOUSEMOVE, 150, 350);
    Step();
    Mouse(WM_LBUTTONDOWN, 150, 350);
    Mouse(WM_LBUTTONUP, 160, 350);
    Step();
    Post(WM_KEYDOWN, 0, (SCAN_A << KEY_LPARAM_SCAN_SHIFT) | 1);
    Post(WM_CHAR, 'a', (SCAN_A << KEY_LPARAM_SCAN_SHIFT) | 1);
    Step();
    ASSERT_TRUE(EventPostMsg(live.context, nullptr, 0x1234, "abc", 3));
    Post(WM_KEYUP, 0, (SCAN_A << KEY_LPARAM_SCAN_SHIFT) | KEY_LPARAM_REPEAT | KEY_LPARAM_UP | 1);
    Mouse(WM_MOUSEMOVE, 900, 50);
    Step();
    Step();
    EventQuit();
    RunToEnd();
    // The file layer writes in the background: the record is whole once it ends with the program's quit.
    ASSERT_TRUE(WaitUntil([&] {
        std::vector<uint8_t> file = FileBytes(m_dir.File("session.rec"));
        return file.size() > 8 && file.back() == (EVENT_QUIT | IEvt::RECORD_ID_FLAG_SOURCE);
    }));
    for (const char* kind : {"MOUSE_OVER 1", "MOUSE_DOWN 0 1 1", "MOUSE_UP 0 1 0", "KEY_DOWN 65 0 0", "CHAR 97 0 0",
                             "POSTED 4660 abc", "KEY_UP 65 1 0", "MOUSE_OVER 0"})
        EXPECT_NE(std::find(live.heard.begin(), live.heard.end(), kind), live.heard.end()) << kind;
    ASSERT_GT(live.results.size(), 5u);
    EXPECT_EQ(live.mismatches, 0u);
    Lines heard = live.heard;
    std::vector<std::string> results = live.results;
    liveRun.reset();

    Session replay;
    Begin(&replay);
    EventContextCreatePlayback(OnCreate, pathW.c_str());
    RunToEnd();
    EXPECT_EQ(replay.heard, heard);
    EXPECT_EQ(replay.results, results);
    EXPECT_EQ(replay.mismatches, 0u);
}

} // namespace fr_replay_test
