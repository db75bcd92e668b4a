#include <unistd.h>

#include <cstring>

#include "Base/Os/OsPath.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/EvtLocal.h"
#include "Engine/Frame/FrameTest.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransformReset.h"
#include "Engine/Gr/Recorder/DdiRecorder.h"
#include "Platform/Window/Wnd.h"
#include "Support/FakeClock.h"
#include "Support/TempDir.h"

namespace fr_init_test {

using namespace FrameTest;
using Lines = std::vector<std::string>;

namespace {

constexpr unsigned NO_WISH = 0xFFFFFFFF;
constexpr unsigned TEST_WORKER = 1000; // above the executive's worker numbers
const uint32_t s_white = 0xFFFFFFFF;

// The frame system started in an interactive context on the test's thread, on a recorder device; events are
// dispatched to it one by one as its step would.
class FrameInitTest : public testing::Test {
protected:
    FrameInitTest() {
        // A window message left by an earlier test (the quit that a closed window posts) would end the context at
        // its first step.
        OsInputMsg stale;
        while (WndGetMessage(&stale, false)) {
        }
        IEvt::ResetForTest();
        for (Base& base : g_base)
            base = {};
        g_action = nullptr;
        g_received.clear();
        CallLogClear();
        GrTestResetTransforms();
        IGr::PerfStop();
        IGr::PerfStart();
        s_test = this;
    }
    ~FrameInitTest() override {
        g_action = nullptr;
        if (m_context) {
            Inside([] { FrameShutdown(); });
            EventQuit();
            for (unsigned i = 0; i < 10 && EventScheduler(TimeGetMsReal(), TEST_WORKER) != NO_WISH; ++i) {
            }
        }
        IEvt::ResetForTest();
        GrTestResetTransforms();
        s_test = nullptr;
    }

    // The context whose creation starts the frame system.
    void Start(bool playback = false) {
        m_playback = playback;
        m_context = EventContextCreate(OnCreate, 0, nullptr, nullptr);
        FakeClock::Advance(10);
        // Bound to the test's thread, so that no I/O worker steps it.
        EventScheduler(TimeGetMsReal(), TEST_WORKER);
    }
    template <typename F> void Inside(F run) {
        PropContextSet(IEvt::ContextFind(m_context)->property);
        run();
        PropContextSet(nullptr);
    }
    void Dispatch(unsigned id, unsigned bytes, const void* data) {
        Inside([&] { EventDispatchPost(m_context, id, bytes, data, false, true); });
    }
    void Pair(unsigned id, uint32_t first, uint32_t second) {
        const uint32_t pair[2] = {first, second};
        Dispatch(id, sizeof pair, pair);
    }
    void ShowWindow(unsigned width = 1024, unsigned height = 768) {
        Pair(EVENT_DPI_CHANGED, 96, 96);
        Pair(EVENT_WINDOW_SIZE, width, height);
    }
    // One step's update and render.
    void Frame(uint32_t ms) {
        FakeClock::Advance(ms);
        Dispatch(EVENT_UPDATE, 4, &ms);
        Dispatch(EVENT_RENDER, 4, &ms);
    }
    // A frame of the root registered for the broadcasts; what its proc hears goes to the call log.
    FrameId Listener(std::initializer_list<unsigned> msgIds, unsigned style = 0) {
        FrameId frame = 0;
        Inside([&] {
            frame = FrameCreate(0, style, 0, Proc<1>, 0, nullptr);
            FrameSetRect(frame, {100, 100}, {200, 100});
            for (unsigned id : msgIds)
                FrameRegisterMsg(frame, id);
        });
        return frame;
    }

    FakeClock m_clock;
    DdiRecorder m_recorder;
    EventContext* m_context = nullptr;
    bool m_playback = false;

private:
    static void OnCreate(const EventHdr*, const void*) {
        if (s_test->m_playback) IEvt::ContextFind(EventContextGetActive())->flags |= EVENT_CTX_PLAYBACK;
        HGrDevice device = s_test->m_recorder.CreateDevice();
        FrameInitialize(device);
        HandleClose(device);
    }
    static inline FrameInitTest* s_test;
};

// The lines of the call log that begin with one of the prefixes.
Lines CallLinesOf(std::initializer_list<const char*> prefixes) {
    Lines lines;
    for (const std::string& line : CallLines()) {
        for (const char* prefix : prefixes)
            if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    }
    return lines;
}

constexpr unsigned kHandled[] = {
    EVENT_UPDATE,
    EVENT_RENDER,
    EVENT_CHAR,
    EVENT_MOUSE_CAPTURE,
    EVENT_DPI_CHANGED,
    EVENT_IME_CANDIDATE_CLOSE,
    EVENT_IME_CANDIDATE_OPEN,
    EVENT_IME_CANDIDATE_CHANGE,
    EVENT_IME_CHAR,
    EVENT_IME_MODE,
    EVENT_IME_READING,
    EVENT_IME_READING_CLOSE,
    EVENT_IME_CURSOR,
    EVENT_IME_COMPOSITION,
    EVENT_KEY_DOWN,
    EVENT_KEY_UP,
    EVENT_MOUSE_DOWN,
    EVENT_MOUSE_LEAVE,
    EVENT_MOUSE_MOVE,
    EVENT_MOUSE_MOVE_RELATIVE,
    EVENT_MOUSE_UP,
    EVENT_MOUSE_WHEEL,
    EVENT_MSG,
    EVENT_PLATFORM_NOTICE,
    EVENT_WINDOW_SIZE,
    EVENT_GAMEPAD_CONNECTED,
    EVENT_GAMEPAD_DISCONNECTED,
    EVENT_GAMEPAD_AXIS,
    EVENT_GAMEPAD_BUTTON_DOWN,
    EVENT_GAMEPAD_BUTTON_UP,
    42,
    EVENT_TOUCH_DOWN,
    EVENT_TOUCH_MOVE,
    EVENT_TOUCH_UP,
};

} // namespace

// One handler of order 0 for each of the 34 events, a root frame, and the fallback screen while the window has no
// size.
TEST_F(FrameInitTest, StartUpRegistersTheHandlersAndMakesTheRoot) {
    Start();
    ASSERT_EQ(std::size(kHandled), 34u);
    for (unsigned id = 0; id < EVENTS; ++id) {
        if (id == EVENT_TIMER) continue;
        unsigned count = 0;
        auto& list = IEvt::ContextFind(m_context)->dispatch.m_handler[id];
        for (IEvt::HandlerNode* node = list.Head(); node; node = list.Next(node)) {
            ++count;
            EXPECT_EQ(node->order, 0);
        }
        bool handled = std::find(std::begin(kHandled), std::end(kHandled), id) != std::end(kHandled);
        EXPECT_EQ(count, handled ? 1u : id == EVENT_CREATE ? 1u : 0u) << id;
    }
    Inside([] {
        EXPECT_EQ(FrameGetScreenSize().x, 1024);
        EXPECT_EQ(FrameGetScreenSize().y, 768);
        FrameId root = FrameGetParent(FrameCreate(0, 0, 5, Proc<1>, 0, nullptr));
        EXPECT_NE(root, 0u);
        EXPECT_EQ(FrameGetParent(root), 0u);
        EXPECT_DEATH(FrameInitialize((HGrDevice)1), "!s_initialized");
        FrameShutdown();
        FrameShutdown();
        EXPECT_DEATH(FrameInitialize(nullptr), "device");
    });
}

// The passes of a rendered frame in order; the device's part arrives as one submission at the end of the frame.
TEST_F(FrameInitTest, OneRenderedFrameRunsThePassesInOrder) {
    Start();
    ShowWindow();
    // The mouse rests where the frame will be: the refresh finds it there.
    Inside([this] {
        Vec2 screen = FrameGetScreenSize();
        const float move[6] = {0, 0, 200 / screen.x, 150 / screen.y, 0, 0};
        EventDispatchPost(m_context, EVENT_MOUSE_MOVE, sizeof move, move, false, true);
    });
    FrameId f = Listener({FRAME_MSG_TICK, FRAME_MSG_PREPARE, FRAME_MSG_RENDER_DONE}, FRAME_STYLE_CLIP_CHILDREN);
    Inside([f] { FrameSetTimer(f, 1, 0); });
    for (unsigned cmd :
         {DDI_CMD_APPLY_CHANGES, DDI_CMD_CLEAR, DDI_CMD_VIEWPORT, DDI_CMD_DRAW_BATCH, DDI_CMD_END_FRAME}) {
        m_recorder.On(cmd, [](const DdiRecord& record) {
            CallLogAdd("gr %u", record.cmd);
            return 0u;
        });
    }
    g_action = [](unsigned, const FrameMsgHdr* hdr, void* data, void*) {
        if (hdr->msgId == FRAME_MSG_BUILD_LAYERS) {
            const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
            HGrMaterial material = GrMaterialCreateSolid(&s_white, 0x20003E0, 0);
            FrameAddMaterial(hdr->frameId, &build.frame, material, {1, 1}, {0, 0}, 0, nullptr);
            HandleClose(material);
        }
        return 0u;
    };
    // A pending device change, for the pass that sends them.
    Inside([] { GrDeviceSetTitle(nullptr, u"Vandrel"); });
    CallLogClear();
    Frame(16);
    auto p = [f](unsigned msgId) { return Line(1, f, msgId); };
    const Lines first = {p(FRAME_MSG_TICK),
                         p(FRAME_MSG_TIMER),
                         p(FRAME_MSG_GET_PADDING),
                         p(FRAME_MSG_LAYOUT),
                         p(FRAME_MSG_RECT),
                         p(FRAME_MSG_HIT_TEST_FRAME),
                         p(FRAME_MSG_HIT_TEST),
                         p(FRAME_MSG_MOUSE_OVER),
                         p(FRAME_MSG_MOUSE_MOVE),
                         p(FRAME_MSG_NONCLIENT_ELEMENTS), // the client area is under the mouse
                         "gr 17",
                         p(FRAME_MSG_PREPARE),
                         p(FRAME_MSG_BUILD_CONTENT),
                         p(FRAME_MSG_BUILD_LAYERS),
                         p(FRAME_MSG_RENDER_3D),
                         p(FRAME_MSG_RENDER_DONE),
                         "gr 0",
                         "gr 20",
                         "gr 21",
                         "gr 20",
                         "gr 20",
                         "gr 21", // the cursor, a model on this adapter without a hardware cursor
                         "gr 15"};
    EXPECT_EQ(CallLinesOf({"P1", "IFrame::MouseHover", "IFrame::Cursor", "gr"}), first);
    const DdiRecord clear = m_recorder.Records(DDI_CMD_CLEAR).at(0);
    EXPECT_EQ((std::vector<uint32_t>{clear.Word(8), clear.Word(12)}), (std::vector<uint32_t>{2, 0}));

    // Nothing changed: no clear, layout or content, only the draw.
    CallLogClear();
    m_recorder.Clear();
    Frame(16);
    EXPECT_EQ(CallLinesOf({"P1"}),
              (Lines{p(FRAME_MSG_TICK), p(FRAME_MSG_PREPARE), p(FRAME_MSG_RENDER_3D), p(FRAME_MSG_RENDER_DONE)}));
    EXPECT_EQ(m_recorder.Count(DDI_CMD_CLEAR), 0u);
    EXPECT_EQ(m_recorder.Count(DDI_CMD_DRAW_BATCH), 2u);
}

// From the start, 16 ms steps move the smoothed time an eighth of the way each step from 0.03 s, and its sum
// tracks the raw sum through the carry.
TEST_F(FrameInitTest, ShortFrameTimesAreSmoothed) {
    Start();
    std::vector<FrameMsgUpdate> updates;
    Listener({FRAME_MSG_UPDATE});
    g_action = [&](unsigned, const FrameMsgHdr* hdr, void* data, void*) {
        if (hdr->msgId == FRAME_MSG_UPDATE) updates.push_back(*(const FrameMsgUpdate*)data);
        return 0u;
    };
    for (unsigned i = 0; i < 200; ++i)
        Frame(16);
    ASSERT_EQ(updates.size(), 200u);
    EXPECT_FLOAT_EQ(updates[0].smoothed, 0.03f + (0.016f - 0.03f) / 8);
    EXPECT_FLOAT_EQ(updates[0].raw, 0.016f);
    float smoothedSum = 0;
    for (const FrameMsgUpdate& update : updates)
        smoothedSum += update.smoothed;
    EXPECT_NEAR(updates.back().smoothed, 0.016f, 0.00001f);
    EXPECT_NEAR(smoothedSum, 200 * 0.016f, 0.0005f);
}

// A long frame passes its time with the carry, which then is 0, and leaves the average.
TEST_F(FrameInitTest, ALongFramePassesWithTheCarry) {
    Start();
    std::vector<FrameMsgUpdate> updates;
    Listener({FRAME_MSG_UPDATE});
    g_action = [&](unsigned, const FrameMsgHdr* hdr, void* data, void*) {
        if (hdr->msgId == FRAME_MSG_UPDATE) updates.push_back(*(const FrameMsgUpdate*)data);
        return 0u;
    };
    // The first update, of 0 ms: average and smoothed 0.02625 s, carry -0.02625 s.
    Frame(0);
    Frame(300);
    // A 0 ms step shows the average and a carry of 0.
    Frame(0);
    ASSERT_EQ(updates.size(), 3u);
    EXPECT_FLOAT_EQ(updates[0].smoothed, 0.02625f);
    EXPECT_FLOAT_EQ(updates[1].smoothed, 0.3f - 0.02625f);
    EXPECT_FLOAT_EQ(updates[1].raw, 0.3f);
    EXPECT_FLOAT_EQ(updates[2].smoothed, 0.02625f * 0.875f);
}

// Minimised, frames run their timers but nothing is drawn; the first frame afterwards carries the time, clamped.
TEST_F(FrameInitTest, NothingIsDrawnWhileMinimised) {
    Start();
    ShowWindow();
    FrameId f = Listener({FRAME_MSG_PREPARE});
    std::vector<float> prepared;
    unsigned timers = 0;
    g_action = [&](unsigned, const FrameMsgHdr* hdr, void* data, void*) {
        if (hdr->msgId == FRAME_MSG_PREPARE) prepared.push_back(((const FrameMsgPrepare*)data)->elapsed);
        if (hdr->msgId == FRAME_MSG_TIMER) ++timers;
        return 0u;
    };
    Frame(16);
    ASSERT_EQ(prepared.size(), 1u);
    Pair(EVENT_WINDOW_SIZE, 0, 0);
    Inside([f] { FrameSetTimer(f, 1, 2); });
    m_recorder.Clear();
    for (unsigned i = 0; i < 50; ++i)
        Frame(100);
    EXPECT_EQ(prepared.size(), 1u);
    EXPECT_EQ(m_recorder.Count(DDI_CMD_END_FRAME), 0u);
    EXPECT_EQ(timers, 1u);
    ShowWindow();
    Frame(100);
    ASSERT_EQ(prepared.size(), 2u);
    EXPECT_EQ(prepared[1], 1.0f);
    EXPECT_EQ(m_recorder.Count(DDI_CMD_END_FRAME), 1u);
    EXPECT_EQ(m_recorder.Count(DDI_CMD_CLEAR), 1u);
}

// A replay into a "Capture" folder writes every rendered frame there as a 640 x 480 bitmap.
TEST_F(FrameInitTest, AReplayCapturesItsFrames) {
    CTempDir dir;
    ASSERT_EQ(PathCreateDirectory(dir.FileW("Capture").c_str(), 0), 0u);
    char16_t previous[MAX_PATH];
    ASSERT_TRUE(OsGetCurrentDirectory(MAX_PATH, previous));
    ASSERT_TRUE(OsSetCurrentDirectory(dir.PathW()));
    Start(true);
    Inside([] {
        EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_HIDDEN, GR_METRIC_WIDTH), 640u);
        EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_HIDDEN, GR_METRIC_HEIGHT), 480u);
    });
    // A replay hides the cursor.
    Inside([] { EXPECT_EQ(FrameShowCursor(1), 0); });
    ShowWindow();
    Frame(16);
    Frame(16);
    EXPECT_EQ(m_recorder.Count(DDI_CMD_READ_BACK), 2u);
    EXPECT_TRUE(OsSetCurrentDirectory(previous));
    for (const char* name : {"Capture/00000000.bmp", "Capture/00000001.bmp"}) {
        SCOPED_TRACE(name);
        uint8_t** bits = nullptr;
        ImgDims size = {0, 0};
        GrFormat format;
        unsigned levels;
        ASSERT_TRUE(GrImageLoadFromFile(dir.FileW(name).c_str(), &bits, nullptr, &format, &size, &levels));
        EXPECT_EQ(size.x, 640u);
        EXPECT_EQ(size.y, 480u);
        GrImageFree(bits);
    }
}

// Window, DPI, input-method, posted and platform events reach the frames; the input of later parts goes to them.
TEST_F(FrameInitTest, EventsReachTheFrames) {
    Start();
    ShowWindow();
    Frame(16);
    FrameId f =
        Listener({FRAME_MSG_IME_MODE_CHANGED, FRAME_MSG_POSTED, FRAME_MSG_PLATFORM_NOTICE, FRAME_MSG_SCREEN_CHANGED});
    std::vector<FrameMsgImeModeChanged> modes;
    std::vector<std::string> posted;
    g_action = [&](unsigned, const FrameMsgHdr* hdr, void* data, void*) {
        if (hdr->msgId == FRAME_MSG_IME_MODE_CHANGED) modes.push_back(*(const FrameMsgImeModeChanged*)data);
        if (hdr->msgId == FRAME_MSG_POSTED) {
            const FrameMsgPosted& msg = *(const FrameMsgPosted*)data;
            posted.push_back(std::to_string(msg.msgId) + " " + std::to_string(msg.source) + " " +
                             std::string((const char*)msg.data, msg.bytes));
        }
        return 0u;
    };

    // A new DPI scales nothing here, but clears the next frame.
    CallLogClear();
    m_recorder.Clear();
    Pair(EVENT_DPI_CHANGED, 144, 144);
    Frame(16);
    EXPECT_EQ(m_recorder.Count(DDI_CMD_CLEAR), 1u);

    // Input method of kind 3 over a full-screen device: GR_METRIC_DIALOG_MODE and no multisampling, once.
    const uint32_t mode[3] = {0, 1, 3};
    Inside([] { GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_MULTISAMPLE, 4); });
    Dispatch(EVENT_IME_MODE, sizeof mode, mode);
    Dispatch(EVENT_IME_MODE, sizeof mode, mode);
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ((std::vector<unsigned>{modes[0].previous, modes[0].mode}), (std::vector<unsigned>{0, 3}));
    Inside([] {
        EXPECT_EQ(FrameGetImeMode(), 3u);
        EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, 2), 1u);
        EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_MULTISAMPLE), 0u);
    });

    Inside([&] { EXPECT_TRUE(EventPostMsg(m_context, (void*)7, 0x1234, "abc", 3)); });
    Inside([&] { EventContextDispatchQueue(m_context); });
    EXPECT_EQ(posted, (Lines{"4660 7 abc"}));
    g_received.clear();
    Dispatch(EVENT_PLATFORM_NOTICE, 0, nullptr);
    EXPECT_EQ(Messages({FRAME_MSG_PLATFORM_NOTICE}), (Lines{Line(1, f, FRAME_MSG_PLATFORM_NOTICE)}));

    // The handlers of later parts hear their events: the gamepad part's, while gamepad support is off, changes
    // no input device.
    const uint32_t words[6] = {};
    const std::pair<unsigned, unsigned> inputs[] = {
        {EVENT_GAMEPAD_AXIS, 16}, {EVENT_TOUCH_DOWN, 20}, {EVENT_MOUSE_CAPTURE, 4}};
    for (const auto& [id, bytes] : inputs)
        Dispatch(id, bytes, words);
    Inside([] { EXPECT_FALSE(FrameGamepadIsActive()); });
    // Relative capture hid the cursor.
    Inside([] { EXPECT_EQ(FrameShowCursor(1), 0); });

    const uint32_t wrong[3] = {};
    EXPECT_DEATH(Dispatch(EVENT_WINDOW_SIZE, sizeof wrong, wrong), "hdr.bytes == sizeof\\(\\*data\\)");
    EXPECT_DEATH(Dispatch(EVENT_DPI_CHANGED, sizeof wrong, wrong), "hdr.bytes == sizeof\\(\\*data\\)");
}

// The id of a frame destroyed names no frame, in its update and after.
TEST_F(FrameInitTest, IdsOfDestroyedFramesNameNoFrameAcrossUpdates) {
    Start();
    ShowWindow();
    FrameId gone = Listener({});
    Inside([gone] { FrameDestroy(gone); });
    FrameId before = Listener({});
    EXPECT_NE(before, gone);
    Frame(16);
    FrameId after = Listener({});
    EXPECT_NE(after, gone);
    EXPECT_FALSE(FrameIsValid(gone));
    EXPECT_TRUE(FrameIsValid(after));
}

// A window of another size, at the start or later, lays every frame out for it: the root takes the window's size, and
// a frame that fills it places its form's controls by their anchors (a tenth smaller below a diagonal of 1280).
TEST_F(FrameInitTest, TheFramesFollowTheWindowsSize) {
    Start();
    ShowWindow(1600, 900);
    FrameId screen = 0, corner = 0, foot = 0, middle = 0;
    Inside([&] {
        screen = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 0, Proc<1>, 0, nullptr);
        corner = FrameCreate(screen, 0, 1, Proc<1>, 0, nullptr);
        foot = FrameCreate(screen, 0, 2, Proc<1>, 0, nullptr);
        middle = FrameCreate(screen, 0, 3, Proc<1>, 0, nullptr);
        const FrameFormControl controls[] = {
            {1, 824, 8, 192, 192, FORM_CTL_RIGHT | FORM_CTL_TOP, 0, 0},
            {2, 8, 728, 200, 32, FORM_CTL_LEFT | FORM_CTL_BOTTOM, 0, 0},
            {3, 312, 240, 400, 260, 0, 0, 0},
        };
        FrameRegisterForm(screen, u"SizeTestScreen", 1024, 768, 3, controls);
    });
    struct Case {
        unsigned w, h;
        float units;               // UI units a pixel
        Vec2 corner, foot, middle; // bottom-left corners in UI units
    };
    const float small = 1 / 0.9f;
    const Case cases[] = {
        {1600, 900, 1, {1400, 700}, {8, 8}, {600, 334}},
        // The form's halves and edges are taken on the screen's whole units, 889 x 667.
        {800, 600, small, {889 - 200, 600 * small - 200}, {8, 600 * small - 659}, {244, 600 * small - 449}},
        {1024, 768, 1, {824, 568}, {8, 8}, {312, 268}},
        {2560, 1440, 1, {2360, 1240}, {8, 8}, {1080, 604}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        if (c.w != 1600) Pair(EVENT_WINDOW_SIZE, c.w, c.h);
        Frame(16);
        Inside([&] {
            Vec2 size;
            FrameGetRect(0, nullptr, &size, nullptr, nullptr);
            EXPECT_FLOAT_EQ(size.x, c.w * c.units);
            EXPECT_FLOAT_EQ(size.y, c.h * c.units);
            for (auto [frame, at] :
                 {std::pair{corner, c.corner}, std::pair{foot, c.foot}, std::pair{middle, c.middle}}) {
                Vec2 position;
                FrameGetRect(frame, &position, nullptr, nullptr, nullptr);
                EXPECT_NEAR(position.x, at.x, 0.01f) << frame;
                EXPECT_NEAR(position.y, at.y, 0.01f) << frame;
            }
        });
    }
}

} // namespace fr_init_test
