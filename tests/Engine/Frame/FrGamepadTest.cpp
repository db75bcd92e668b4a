#include "Engine/Frame/InputFixture.h"

using namespace FrameInput;

namespace {

constexpr unsigned KEY_MODIFIER_1 = 307;
constexpr unsigned KEY_MODIFIER_2 = 308;

// A scripted pad 0 with the default bindings; frame F has the keyboard focus and hears the gamepad broadcasts.
class FrameGamepadTest : public InputFixture {
protected:
    FrameGamepadTest() {
        IOsInput::GamepadScript(0, &m_pad);
        m_focus = Make("F", 0, {10, 10}, {50, 50});
        Inside([&] {
            FrameGamepadEnable();
            FrameGamepadSetDefaultBindings();
            FrameSetFocus(m_focus);
            for (unsigned id : {FRAME_MSG_GAMEPAD_MODIFIER, FRAME_MSG_GAMEPAD_ACTIVE, FRAME_MSG_GAMEPAD_DISCONNECTED})
                FrameRegisterMsg(m_focus, id);
        });
        s_action = [this](const FrameMsgHdr* hdr, void* data) -> unsigned {
            const unsigned* words = (const unsigned*)data;
            switch (hdr->msgId) {
            case FRAME_MSG_GAMEPAD_MODIFIER:
                m_heard.push_back("MODIFIER " + std::to_string(words[0]) + " " + std::to_string(words[1]));
                break;
            case FRAME_MSG_GAMEPAD_ACTIVE:
                m_heard.push_back("ACTIVE " + std::to_string((int)words[0]) + " " + std::to_string(words[1]));
                break;
            case FRAME_MSG_GAMEPAD_DISCONNECTED: m_heard.push_back("DISCONNECTED " + std::to_string(words[0])); break;
            case FRAME_MSG_GAMEPAD_BUTTON_DOWN:
            case FRAME_MSG_GAMEPAD_BUTTON_UP:
                m_heard.push_back(Name(hdr->frameId) +
                                  (hdr->msgId == FRAME_MSG_GAMEPAD_BUTTON_DOWN ? " DOWN " : " UP ") +
                                  std::to_string(words[1]));
                return m_stopAt == hdr->frameId;
            }
            return 0;
        };
        // An unbound button makes the pad the active device.
        Press(17);
        Step();
        Release(17);
        Step();
        Take();
    }
    ~FrameGamepadTest() override { IOsInput::GamepadScript(0, nullptr); }

    void Press(unsigned button) {
        m_pad.buttons |= 1u << button;
        IOsInput::GamepadScript(0, &m_pad);
    }
    void Release(unsigned button) {
        m_pad.buttons &= ~(1u << button);
        IOsInput::GamepadScript(0, &m_pad);
    }
    void Steps(unsigned count) {
        for (unsigned i = 0; i < count; ++i)
            Step();
    }
    // The focus frame's keys and the broadcasts.
    Lines Keys() {
        Lines lines;
        for (const std::string& line : Take())
            if (line.find("MOUSE") == std::string::npos) lines.push_back(line);
        return lines;
    }

    IOsInput::RawPad m_pad = {};
    FrameId m_focus = 0;
    FrameId m_stopAt = 0;
};

TEST_F(FrameGamepadTest, TapKeyOnQuickReleaseHoldKeyAt250Ms) {
    // Button 7: tap 306, hold 147. Each step is 16 ms.
    Press(7);
    Steps(10);
    Release(7);
    Step();
    EXPECT_EQ(Keys(), (Lines{"F KEY_DOWN 306 0 0", "F KEY_UP 306 0 0"}));

    Press(7);
    Steps(15);
    EXPECT_EQ(Keys(), Lines{});
    Step();
    EXPECT_EQ(Keys(), Lines{"F KEY_DOWN 147 0 0"});
    Steps(5);
    Release(7);
    Step();
    EXPECT_EQ(Keys(), Lines{"F KEY_UP 147 0 0"});
}

TEST_F(FrameGamepadTest, ModifierStacks) {
    struct Case {
        bool toggle;
        std::vector<std::pair<unsigned, bool>> presses; // button, down
        Lines heard;
    };
    const Case cases[] = {
        // Hold mode: 2 over 1, then 1 again when 2 goes.
        {false,
         {{9, true}, {10, true}, {10, false}},
         {"MODIFIER 1 1", "MODIFIER 1 0", "MODIFIER 2 1", "MODIFIER 2 0", "MODIFIER 1 1"}},
        // Toggle mode: a press switches, a second press of the active one switches it off; releases do nothing.
        {true,
         {{9, true}, {9, false}, {10, true}, {10, false}, {10, true}, {10, false}},
         {"MODIFIER 1 1", "MODIFIER 1 0", "MODIFIER 2 1", "MODIFIER 2 0"}},
    };
    for (const Case& c : cases) {
        Inside([&] { FrameGamepadSetModifierToggle(c.toggle); });
        for (auto [button, down] : c.presses) {
            down ? Press(button) : Release(button);
            Step();
        }
        EXPECT_EQ(Keys(), c.heard) << "toggle " << c.toggle;
        m_pad.buttons = 0;
        IOsInput::GamepadScript(0, &m_pad);
        Inside([&] { FrameGamepadSetModifierToggle(0); });
        Step();
        Take();
    }
}

TEST_F(FrameGamepadTest, ModifierPicksTheRowAndKeyboardModifiersCountToo) {
    Press(1);
    Step();
    Release(1);
    Step();
    EXPECT_EQ(Keys(), (Lines{"F KEY_DOWN 128 0 0", "F KEY_UP 128 0 0"}));
    // The modifier key from the keyboard side of the routing (as a binding would send it).
    Inside([] { IFrame::KeysKeyDown(KEY_MODIFIER_2, 0, 0); });
    Press(1);
    Step();
    Release(1);
    Step();
    Inside([] {
        IFrame::KeysKeyUp(KEY_MODIFIER_2, 0, 0);
        EXPECT_TRUE(FrameGamepadIsModifierActive(0));
        EXPECT_FALSE(FrameGamepadIsModifierActive(2));
    });
    EXPECT_EQ(Keys(), (Lines{"MODIFIER 2 1", "F KEY_DOWN 168 0 0", "F KEY_UP 168 0 0", "MODIFIER 2 0"}));
    // A tap binding with hold key 0: held past 250 ms it only ends, the tap key is lost.
    Press(9);
    Press(13);
    Steps(20);
    Release(13);
    Step();
    EXPECT_EQ(Keys(), Lines{"MODIFIER 1 1"});
}

TEST_F(FrameGamepadTest, UnpluggedPadReleasesWhatItHeld) {
    Press(2);
    Press(8);
    Steps(20);
    EXPECT_EQ(Keys(), (Lines{"F KEY_DOWN 302 0 0", "F KEY_DOWN 147 0 0"}));
    IOsInput::GamepadScript(0, nullptr);
    Step();
    EXPECT_EQ(Keys(), (Lines{"F KEY_UP 302 0 0", "F KEY_UP 147 0 0", "DISCONNECTED 0", "ACTIVE -1 0"}));
    Inside([] { EXPECT_EQ(FrameGamepadGetIndex(), -1); });
}

TEST_F(FrameGamepadTest, KeyboardBecomesActiveTwoSecondsAfterGamepadInput) {
    Press(3);
    Step();
    Release(3);
    Steps(120); // 1.9 s
    Take();
    KeyDown(SCAN_A);
    KeyUp(SCAN_A);
    Step();
    EXPECT_EQ(Keys(), (Lines{"F KEY_DOWN 65 0 0", "F KEY_UP 65 1 0"}));
    Steps(10);
    KeyDown(SCAN_A);
    KeyUp(SCAN_A);
    Step();
    EXPECT_EQ(Keys(), (Lines{"ACTIVE -1 0", "F KEY_DOWN 65 0 0", "F KEY_UP 65 1 0"}));
    Inside([] { EXPECT_FALSE(FrameGamepadIsActive()); });
}

// Listeners by descending layer, then in the order added (adding again moves a frame last); a modal frame keeps
// them to its subtree; an answer ends the delivery but not the key.
TEST_F(FrameGamepadTest, ListenerOrder) {
    FrameId a = Make("A", 0, {100, 100}, {10, 10});
    FrameId b = Make("B", 0, {120, 100}, {10, 10});
    FrameId c = Make("C", 0, {140, 100}, {10, 10});
    FrameId d = Make("D", 0, {160, 100}, {10, 10});
    Inside([&] {
        for (FrameId frame : {a, b, c, d}) {
            FrameGamepadSetFlags(frame, FRAME_GAMEPAD_BUTTONS, 0);
            FrameGamepadAddListener(frame);
        }
        FrameGamepadSetFlags(d, 0, FRAME_GAMEPAD_BUTTONS);
        FrameSetLayer(c, 2);
        FrameGamepadAddListener(a);
    });
    Press(4);
    Step();
    EXPECT_EQ(Keys(), (Lines{"C DOWN 4", "B DOWN 4", "A DOWN 4", "F KEY_DOWN 309 0 0"}));
    m_stopAt = b;
    Release(4);
    Step();
    EXPECT_EQ(Keys(), (Lines{"C UP 4", "B UP 4", "F KEY_UP 309 0 0"}));

    m_stopAt = 0;
    FrameId modal = Make("M", 0, {0, 0}, {300, 300}, FRAME_STYLE_MODAL);
    FrameId inner = Make("I", modal, {0, 0}, {10, 10});
    Inside([&] {
        FrameGamepadSetFlags(inner, FRAME_GAMEPAD_BUTTONS, 0);
        FrameGamepadAddListener(inner);
    });
    Press(4);
    Step();
    EXPECT_EQ(Keys(), (Lines{"F FOCUS 0", "I DOWN 4"}));
    Inside([&] { FrameDestroy(modal); });
    Release(4);
    Step();
    EXPECT_EQ(Keys(), (Lines{"F FOCUS 1", "C UP 4", "B UP 4", "A UP 4"}));
}

TEST_F(FrameGamepadTest, FindBindingWalksModifiersButtonsAndSlots) {
    Inside([] {
        FrameGamepadBindingDesc desc = {};
        std::vector<std::vector<unsigned>> found;
        while (FrameGamepadFindBinding(183, &desc)) {
            found.push_back({desc.modifier, desc.button, desc.slot});
            ++desc.slot;
        }
        EXPECT_EQ(found, (std::vector<std::vector<unsigned>>{{0, 11, 0}, {1, 11, 0}, {2, 11, 0}}));
        EXPECT_EQ(desc.key, 0u);
        desc = {};
        ASSERT_TRUE(FrameGamepadFindBinding(147, &desc));
        EXPECT_EQ(desc.button, 7u);
        EXPECT_EQ(desc.slot, 2u);
        EXPECT_EQ(FrameGamepadGetModifierKey(2), KEY_MODIFIER_2);
    });
}

} // namespace

namespace {

// Navigation: a 40 x 40 pointer with its hot spot in the middle, a background frame G over the whole screen that
// hears the pointer's mouse messages with their points, and a registered panel P (an overlay) holding targets.
class FrameGamepadNavTest : public FrameGamepadTest {
protected:
    FrameGamepadNavTest() {
        Vec2 screen = {};
        Inside([&] { screen = FrameGetScreenSize(); });
        m_ground = Make("G", 0, {0, 0}, screen);
        m_panel = Make("P", 0, {100, 100}, {400, 200});
        Inside([&] {
            FrameRegisterMsg(m_focus, FRAME_MSG_GAMEPAD_NAVIGATION);
            FrameRegisterMsg(m_focus, FRAME_MSG_GAMEPAD_OVERLAY_CHANGED);
            FrameSetMouseFlags(m_panel, 0, FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER);
            FrameGamepadSetFlags(m_panel, FRAME_GAMEPAD_OVERLAY, 0);
            FrameGamepadSetCursor(u"pointer.tga", {40, 40}, {20, 20}, 14);
            FrameGamepadSetCursorSpeed(1, 0);
            FrameGamepadSetDeadzones({0, 0});
        });
        s_self = this;
        s_landing = nullptr;
        s_next = s_action;
        s_action = [this](const FrameMsgHdr* hdr, void* data) -> unsigned {
            const FrameMouseMsg* mouse = (const FrameMouseMsg*)data;
            auto at = [&] {
                char text[64];
                snprintf(text, sizeof text, " %.1f %.1f", mouse->x, mouse->y);
                return std::string(text);
            };
            switch (hdr->msgId) {
            case FRAME_MSG_GAMEPAD_NAVIGATION:
                m_heard.push_back("NAVIGATION " + std::to_string((uintptr_t)data));
                return 0;
            case FRAME_MSG_GAMEPAD_OVERLAY_CHANGED: m_heard.push_back("OVERLAY_CHANGED"); return 0;
            case FRAME_MSG_MOUSE_MOVE:
                if (hdr->frameId == m_ground) m_moves.push_back(at());
                return 0;
            case FRAME_MSG_MOUSE_DOWN:
                m_heard.push_back(Name(hdr->frameId) + " PRESS " + std::to_string(mouse->flags) + at());
                return 0;
            }
            return s_next(hdr, data);
        };
        Step();
        Take();
    }

    // Every frame that should be a flick target or a landing: laid out, targets, under the panel.
    FrameId Target(const char* name, FrameId parent, Vec2 position, Vec2 size) {
        FrameId frame = Make(name, parent, position, size);
        Inside([&] { FrameGamepadSetFlags(frame, FRAME_GAMEPAD_TARGET, 0); });
        return frame;
    }
    void StartNavigation() {
        Inside([&] { FrameGamepadRegister(m_panel); });
        Step();
    }
    void Axis(unsigned axis, float x, float y) {
        Inside([&] {
            uint32_t words[4] = {0, axis, std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y)};
            EventHdr hdr = {0, EVENT_GAMEPAD_AXIS, sizeof words, nullptr, nullptr};
            IFrame::GamepadOnEvent(&hdr, words);
        });
    }
    void Tick(unsigned ms) {
        Inside([&] { IFrame::GamepadTick(ms); });
    }
    void SetPoint(Vec2 point) {
        Inside([&] { FrameGamepadSetCursorPoint(point); });
        Tick(0);
        m_moves.clear();
    }
    // The pointer as the last synthesized motion put it, relative to where it was.
    std::string Moved() {
        std::string last = m_moves.empty() ? "" : m_moves.back();
        m_moves.clear();
        return last;
    }

    // Frames given this class answer landings with s_landing; the questions are kept as lines.
    void AnswerLandings(FrameId frame) {
        Inside([&] { FrameAddClass(frame, LandingProc, CLASS_FLAG_DISPATCHABLE); });
    }
    static unsigned LandingProc(const FrameMsgHdr* hdr, void* data, void* result) {
        if (hdr->msgId != FRAME_MSG_GAMEPAD_LANDING) return FrameDefProc(hdr, data, result);
        FrameGamepadLanding* landing = (FrameGamepadLanding*)result;
        s_self->m_heard.push_back(s_self->Name(hdr->frameId) + " LANDING " + std::to_string(landing->ancestorQuery));
        if (s_landing) s_landing(hdr->frameId, *(const Vec2*)data, landing);
        return 0;
    }

    static inline std::function<unsigned(const FrameMsgHdr* hdr, void* data)> s_next;
    static inline std::function<void(FrameId, Vec2, FrameGamepadLanding*)> s_landing;
    static inline FrameGamepadNavTest* s_self;
    FrameId m_ground = 0;
    FrameId m_panel = 0;
    std::vector<std::string> m_moves;
};

TEST_F(FrameGamepadNavTest, NavigationNeedsARegisteredFrame) {
    StartNavigation();
    EXPECT_EQ(Keys(), Lines{"NAVIGATION 1"});
    Inside([&] {
        EXPECT_EQ(FrameCaptureMouse(FRAME_BUTTON_LEFT), 1);
        FrameGamepadUnregister(m_panel);
    });
    EXPECT_EQ(Keys(), (Lines{"NAVIGATION 0"}));
}

// The pointer moves by stick x speed x time, after dead zones, with the cubic response and the acceleration.
TEST_F(FrameGamepadNavTest, StickMovesThePointer) {
    StartNavigation();
    struct Case {
        Vec2 deadzones;
        float speed, acceleration;
        Vec2 stick;
        std::vector<std::string> moves; // after each 100 ms tick, from (200, 200)
    };
    const Case cases[] = {
        {{0.05f, 0.05f}, 1, 0, {0.04f, 0.04f}, {"", ""}},
        {{0, 0}, 1, 0, {1, 0}, {" 300.0 200.0", " 400.0 200.0"}},
        {{0, 0}, 1, 0, {0.5f, 0}, {" 212.5 200.0"}},
        {{0, 0}, 1, 0, {0, -0.5f}, {" 200.0 187.5"}},
        // Past the dead zone the stick's range starts again from 0: (0.525 - 0.05) / 0.95 = 0.5.
        {{0.05f, 0.05f}, 1, 0, {0.525f, 0}, {" 212.5 200.0"}},
        // Acceleration 2 per second: 0.2, 0.4, ... per millisecond up to the target speed 1.
        {{0, 0},
         1,
         2,
         {1, 0},
         {" 220.0 200.0", " 260.0 200.0", " 320.0 200.0", " 400.0 200.0", " 500.0 200.0", " 600.0 200.0"}},
        // The screen's edge stops it.
        {{0, 0}, 10, 0, {-1, 0}, {" 0.0 200.0"}},
    };
    for (const Case& c : cases) {
        Inside([&] {
            FrameGamepadSetDeadzones(c.deadzones);
            FrameGamepadSetCursorSpeed(c.speed, c.acceleration);
        });
        Axis(0, 0, 0);
        Tick(16);
        SetPoint({200, 200});
        Axis(0, c.stick.x, c.stick.y);
        std::vector<std::string> moves;
        for (size_t i = 0; i < c.moves.size(); ++i) {
            Tick(100);
            moves.push_back(Moved());
        }
        EXPECT_EQ(moves, c.moves) << c.stick.x << " " << c.stick.y;
    }
}

// Confirm presses 300 ms apart give a double click (flag bit 0); 400 ms apart two single clicks. Bit 1 marks the
// gamepad pointer.
TEST_F(FrameGamepadNavTest, ConfirmDoubleClick) {
    StartNavigation();
    SetPoint({50, 50});
    Take();
    for (unsigned gap : {19u, 25u}) { // steps of 16 ms: 304 and 400 ms
        for (int i = 0; i < 2; ++i) {
            Press(1);
            Step();
            Release(1);
            Steps(gap - 1);
        }
        Steps(30);
    }
    EXPECT_EQ(Keys(),
              (Lines{"G PRESS 2 50.0 50.0", "G PRESS 3 50.0 50.0", "G PRESS 2 50.0 50.0", "G PRESS 2 50.0 50.0"}));
}

// Real mouse clicks soon after gamepad input are taken for accidents; later ones end navigation and count.
TEST_F(FrameGamepadNavTest, MouseClickAfterGamepadInput) {
    StartNavigation();
    Press(17);
    Step();
    Release(17);
    Steps(31); // 0.5 s
    Take();
    Mouse(WM_LBUTTONDOWN, {300, 300});
    Mouse(WM_LBUTTONUP, {300, 300});
    Step();
    EXPECT_EQ(Keys(), Lines{});
    Steps(62); // 1.5 s
    Mouse(WM_LBUTTONDOWN, {300, 300});
    Mouse(WM_LBUTTONUP, {300, 300});
    Step();
    Lines lines = Keys();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "NAVIGATION 0");
    EXPECT_EQ(lines[1].substr(0, 10), "G PRESS 0 ");
}

} // namespace
