// The frame system started on a recorder device in an interactive context stepped by the test, fed real input:
// messages posted to a 1000 x 500 headless window go through the OS input queue and the event layer, as the
// user's keys and mouse would. Frames are named; what they hear is kept as lines "<name> <message> <words>".
#pragma once
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Base/Os/Linux/OsInputLocal.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/EvtLocal.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/GrTransformReset.h"
#include "Engine/Gr/Recorder/DdiRecorder.h"
#include "Platform/WinMsg/WinMsg.h"
#include "Platform/Window/Wnd.h"
#include "Support/FakeClock.h"
#include "Support/HeadlessInput.h"

namespace FrameInput {

using Lines = std::vector<std::string>;

constexpr int WINDOW_WIDTH = 1000;
constexpr unsigned NO_WISH = 0xFFFFFFFF;
constexpr unsigned TEST_WORKER = 1000; // above the executive's worker numbers
constexpr int WINDOW_HEIGHT = 500;

// Set-1 scan codes of the keys the tests press.
enum : uint32_t {
    SCAN_ESCAPE = 0x01,
    SCAN_A = 0x1E,
    SCAN_H = 0x23,
    SCAN_K = 0x25,
    SCAN_CTRL = 0x1D,
    SCAN_SHIFT = 0x2A,
    SCAN_F5 = 0x3F,
};

// Engine key codes of those keys.
enum : unsigned {
    KEY_A = 65,
    KEY_H = 72,
    KEY_K = 75,
    KEY_F5 = 36,
};

// The rows of a 32 x 32 ARGB picture: B black, W white, other opaque colours O, transparent '.'; trailing
// transparency cut.
inline std::vector<std::string> Rows(const uint32_t* argb) {
    std::vector<std::string> rows;
    for (unsigned y = 0; y < 32; ++y) {
        std::string row;
        for (unsigned x = 0; x < 32; ++x) {
            uint32_t pixel = argb[y * 32 + x];
            row += (pixel >> 24) < 128              ? '.'
                   : (pixel & 0xFFFFFF) == 0        ? 'B'
                   : (pixel & 0xFFFFFF) == 0xFFFFFF ? 'W'
                                                    : 'O';
        }
        row.erase(row.find_last_not_of('.') + 1);
        rows.push_back(row);
    }
    return rows;
}

// What the device was given as hardware cursor: the picture's rows and the hot spot, or none.
struct SentCursor {
    std::vector<std::string> rows;
    int hotX = 0, hotY = 0;
    bool none = false;
};

class InputFixture : public testing::Test {
protected:
    // With a hardware cursor the adapter says so (bit 0x40 of its flags); without, the cursor is a model.
    explicit InputFixture(bool hardwareCursor = false) {
        if (hardwareCursor) {
            m_recorder.On(DDI_CMD_ADAPTER, [](const DdiRecord& record) {
                if (uint32_t* flags = record.Read<DdiCmdAdapter>().flags) *flags |= DDI_CAPS_HAL;
                return 0u;
            });
        }

        HeadlessInputReset();
        IGr::PerfStop();
        IGr::PerfStart();
        s_test = this;
        m_window = WndCreate(u"input", 0, 0, 0, WINDOW_WIDTH, WINDOW_HEIGHT, Forward, 0);
        // Bound to the test's thread: an idle executive worker (the network tests start them) would take it.
        m_context = IEvt::ContextCreateBoundForTest(OnCreate, TEST_WORKER);
        Post(WM_SIZE, 0, WinMakeLong(WINDOW_WIDTH, WINDOW_HEIGHT));
        Step();
        Step();
        // A loaded machine can leave the context's creation to a later step; tests start once the root exists.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!m_created && std::chrono::steady_clock::now() < deadline) {
            Step();
            if (!m_created) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(m_created);
    }
    ~InputFixture() override {
        s_action = nullptr;
        Inside([] { FrameShutdown(); });
        EventQuit();
        for (unsigned i = 0; i < 10 && EventScheduler(TimeGetMsReal(), TEST_WORKER) != NO_WISH; ++i) {
        }
        PropContextSet(nullptr);
        if (WndExists(m_window)) WndDestroy(m_window);
        IEvt::ResetForTest();
        GrTestResetTransforms();
        s_test = nullptr;
    }

    // One step of the context: the OS pump and its events, then the update and the render.
    void Step() {
        FakeClock::Advance(16);
        // On the test's thread: the context is bound to it, so that no worker steps it.
        EventScheduler(TimeGetMsReal(), TEST_WORKER);
        PropContextSet(nullptr);
        // The hardware cursors the device got, read while the device holds the last.
        std::vector<DdiRecord> cursors = m_recorder.Records(DDI_CMD_CURSOR);
        for (size_t i = m_cursorsSeen; i < cursors.size(); ++i) {
            const DdiRecord& record = cursors[i];
            SentCursor sent;
            uint32_t texture = record.Word(8);
            sent.none = texture == DDI_INVALID_ID;
            if (!sent.none) {
                uint32_t argb[32 * 32];
                DdiTextureBlt(texture, argb, GR_FORMAT_ARGB8888, 32 * 4, 0);
                sent.rows = Rows(argb);
            }
            sent.hotX = (int)record.Word(12);
            sent.hotY = (int)record.Word(16);
            m_sent.push_back(sent);
        }
        m_cursorsSeen = cursors.size();
    }
    void ClearRecords() {
        m_recorder.Clear();
        m_cursorsSeen = 0;
    }
    template <typename F> void Inside(F run) {
        PropContextSet(IEvt::ContextFind(m_context)->property);
        run();
        PropContextSet(nullptr);
    }
    void Post(uint32_t message, uint32_t wParam = 0, uint32_t lParam = 0) {
        WndHeadlessPost(m_window, message, wParam, lParam);
    }

    // A named frame of the parent (0: the root) at a place in its parent's client area, in UI units.
    FrameId Make(const char* name, FrameId parent, Vec2 position, Vec2 size, unsigned style = 0) {
        FrameId frame = 0;
        Inside([&] {
            frame = FrameCreate(parent, style, 0, Proc, 0, nullptr);
            FrameSetRect(frame, position, size);
        });
        m_names[frame] = name;
        return frame;
    }

    // Keys: a press, its auto-repeat and its release; characters as typed.
    void KeyDown(uint32_t scan, bool repeat = false) {
        Post(WM_KEYDOWN, 0, (scan << KEY_LPARAM_SCAN_SHIFT) | (repeat ? KEY_LPARAM_REPEAT : 0) | 1);
    }
    void KeyUp(uint32_t scan) {
        Post(WM_KEYUP, 0, (scan << KEY_LPARAM_SCAN_SHIFT) | KEY_LPARAM_REPEAT | KEY_LPARAM_UP | 1);
    }
    void Type(char16_t ch, uint32_t scan) { Post(WM_CHAR, ch, (scan << KEY_LPARAM_SCAN_SHIFT) | 1); }

    // Mouse messages at a point in UI units of the screen.
    uint32_t At(Vec2 point) {
        Vec2 screen = {};
        Inside([&] { screen = FrameGetScreenSize(); });
        int x = (int)(point.x / screen.x * WINDOW_WIDTH);
        int y = WINDOW_HEIGHT - 1 - (int)(point.y / screen.y * WINDOW_HEIGHT);
        return WinMakeLong(x, y);
    }
    void Mouse(uint32_t message, Vec2 point, uint32_t wParam = 0) { Post(message, wParam, At(point)); }

    // What the frames heard since the last call; only the messages named when names are given.
    Lines Take(std::initializer_list<const char*> only = {}) {
        Lines lines;
        for (const std::string& line : m_heard) {
            bool keep = !only.size();
            for (const char* name : only)
                keep = keep || line.find(std::string(" ") + name) != std::string::npos;
            if (keep) lines.push_back(line);
        }
        m_heard.clear();
        return lines;
    }
    std::string Name(FrameId frame) const {
        auto found = m_names.find(frame);
        return found == m_names.end() ? std::to_string(frame) : found->second;
    }

    // Runs after a message is kept; nonzero answers the message without the default proc.
    static inline std::function<unsigned(const FrameMsgHdr* hdr, void* data)> s_action;

    // The input method's mode outlives the frame system (the process's): the next test does not inherit what a
    // test's input method left. First, so that it is restored after the frame system has shut down.
    struct ImeModeGuard {
        unsigned saved = FrameGetImeMode();
        ~ImeModeGuard() {
            const uint32_t words[3] = {0, 0, saved};
            IFrame::KeysOnImeMode(words);
        }
    } m_imeMode;
    FakeClock m_clock;
    DdiRecorder m_recorder;
    EventContext* m_context = nullptr;
    bool m_created = false; // the context ran its creation: the frame system and its root exist
    uint32_t m_window = 0;
    std::map<FrameId, std::string> m_names;
    Lines m_heard;
    std::vector<SentCursor> m_sent; // hardware cursors in the order the device got them
    size_t m_cursorsSeen = 0;

private:
    static uintptr_t Forward(uint32_t window, uint32_t message, uint32_t wParam, uint32_t lParam) {
        OsInputPostRaw(window, message, wParam, lParam);
        return 0;
    }
    static void OnCreate(const EventHdr*, const void*) {
        HGrDevice device = s_test->m_recorder.CreateDevice();
        FrameInitialize(device);
        HandleClose(device);
        s_test->m_created = true;
    }
    static void Hear(const FrameMsgHdr* hdr, const char* what, const std::string& words) {
        s_test->m_heard.push_back(s_test->Name(hdr->frameId) + " " + what + words);
    }
    static std::string Words(std::initializer_list<unsigned> words) {
        std::string text;
        for (unsigned word : words)
            text += " " + std::to_string(word);
        return text;
    }
    static unsigned Proc(const FrameMsgHdr* hdr, void* data, void* result) {
        switch (hdr->msgId) {
        case FRAME_MSG_KEY_DOWN:
        case FRAME_MSG_KEY_UP:
        case FRAME_MSG_CHAR: {
            const FrameMsgKey& key = *(const FrameMsgKey*)data;
            const char* what = hdr->msgId == FRAME_MSG_KEY_DOWN ? "KEY_DOWN"
                               : hdr->msgId == FRAME_MSG_KEY_UP ? "KEY_UP"
                                                                : "CHAR";
            Hear(hdr, what, Words({key.key, key.repeat != 0, key.modifiers}));
            break;
        }
        case FRAME_MSG_FOCUS: Hear(hdr, "FOCUS", Words({(unsigned)(uintptr_t)data})); break;
        case FRAME_MSG_IME_CANDIDATE_OPEN: Hear(hdr, "IME_CANDIDATE_OPEN", ""); break;
        case FRAME_MSG_IME_CANDIDATE_CLOSE: Hear(hdr, "IME_CANDIDATE_CLOSE", ""); break;
        case FRAME_MSG_IME_MODE: {
            const FrameMsgImeMode& mode = *(const FrameMsgImeMode*)data;
            Hear(hdr, "IME_MODE", Words({mode.open, mode.kind}));
            break;
        }
        case FRAME_MSG_IME_COMPOSITION: {
            const FrameMsgImeComposition& composition = *(const FrameMsgImeComposition*)data;
            std::string text;
            for (unsigned i = 0; i < composition.length; ++i)
                text += (char)composition.text[i];
            Hear(hdr, "IME_COMPOSITION", " " + text + Words({composition.attributes ? composition.attributes[0] : 0u}));
            break;
        }
        case FRAME_MSG_MOUSE_DOWN:
        case FRAME_MSG_MOUSE_MOVE:
        case FRAME_MSG_MOUSE_UP: {
            const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
            const char* what = hdr->msgId == FRAME_MSG_MOUSE_DOWN ? "MOUSE_DOWN"
                               : hdr->msgId == FRAME_MSG_MOUSE_UP ? "MOUSE_UP"
                                                                  : "MOUSE_MOVE";
            unsigned button = hdr->msgId == FRAME_MSG_MOUSE_MOVE ? 0 : mouse.button;
            Hear(hdr, what, Words({button, mouse.value, mouse.buttonState}));
            break;
        }
        case FRAME_MSG_MOUSE_WHEEL: {
            float amount = std::bit_cast<float>(((const FrameMouseMsg*)data)->button);
            Hear(hdr, "WHEEL", " " + std::to_string((int)amount));
            break;
        }
        case FRAME_MSG_MOUSE_OVER: Hear(hdr, "MOUSE_OVER", Words({(unsigned)(uintptr_t)data})); break;
        case FRAME_MSG_DRAG_OVER: Hear(hdr, "DRAG_OVER", Words({(unsigned)(uintptr_t)data})); break;
        case FRAME_MSG_DRAG_QUERY: Hear(hdr, "DRAG_QUERY", Words({((const FrameDragMsg*)data)->dragWord})); break;
        case FRAME_MSG_DROP: Hear(hdr, "DROP", Words({((const FrameDragMsg*)data)->dragWord})); break;
        case FRAME_MSG_DRAG_MOVE: Hear(hdr, "DRAG_MOVE", Words({((const FrameDragMsg*)data)->accept})); break;
        case FRAME_MSG_DRAG_END: Hear(hdr, "DRAG_END", Words({((const FrameDragMsg*)data)->accept})); break;
        }
        if (s_action) {
            if (unsigned answer = s_action(hdr, data)) return answer;
        }
        return FrameDefProc(hdr, data, result);
    }

    static inline InputFixture* s_test;
};

} // namespace FrameInput
