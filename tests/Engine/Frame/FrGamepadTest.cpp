#include "Engine/Frame/InputFixture.h"
#include "Support/LogCapture.h"

using namespace FrameInput;

namespace {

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

// Navigation: a 40 x 40 pointer with its hot spot in the middle, a background frame G over the whole screen, and a
// registered panel P (an overlay) holding targets.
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
            case FRAME_MSG_MOUSE_HWHEEL:
                m_heard.push_back(Name(hdr->frameId) + " HWHEEL " +
                                  std::to_string((int)std::bit_cast<float>(mouse->button)));
                return 0;
            case FRAME_MSG_GAMEPAD_FLICK: {
                const FrameMsgGamepadFlick& flick = *(const FrameMsgGamepadFlick*)data;
                m_heard.push_back(Name(hdr->frameId) + " FLICK " + std::to_string((int)flick.dx) + " " +
                                  std::to_string((int)flick.dy));
                return 1;
            }
            case FRAME_MSG_MOUSE_MOVE: {
                // Whichever frame is under the pointer hears it; kept in screen units.
                Vec2 screen = FrameMapPoint(hdr->frameId, {mouse->x, mouse->y}, 0);
                char text[64];
                snprintf(text, sizeof text, " %.1f %.1f", screen.x, screen.y);
                m_moves.push_back(text);
                return 0;
            }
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

// Inside the registered panel P: the origin O (screen 150..200 on both axes), where the pointer rests.
class FrameGamepadFlickTest : public FrameGamepadNavTest {
protected:
    FrameGamepadFlickTest() {
        m_origin = Target("O", m_panel, {50, 50}, {50, 50});
        StartNavigation();
        SetPoint({175, 175});
        Step();
        Take();
    }
    // A target by its screen rectangle.
    FrameId ScreenTarget(const char* name, float x0, float y0, float x1, float y1) {
        return Target(name, m_panel, {x0 - 100, y0 - 100}, {x1 - x0, y1 - y0});
    }
    // The direction pad's right button; the pointer's new place shows at the next step.
    std::string FlickRight() {
        Press(16);
        Step();
        Release(16);
        Step();
        return Moved();
    }

    FrameId m_origin = 0;
};

// A nearer neighbour N overlapping half the origin's height against a farther F overlapping fully: F wins only
// when its gap is less than N's gap plus the overlap difference / 10 (10 + 25 / 10 = 12.5).
TEST_F(FrameGamepadFlickTest, ScoreWeighsGapAgainstOverlap) {
    struct Case {
        float farGap;
        std::string landing;
    };
    const Case cases[] = {{20, " 260.0 212.5"}, {13, " 260.0 212.5"}, {12, " 237.0 175.0"}};
    for (const Case& c : cases) {
        FrameId nearer = ScreenTarget("N", 210, 175, 310, 250);
        FrameId farther = ScreenTarget("F", 200 + c.farGap, 150, 250 + c.farGap, 200);
        Step();
        EXPECT_EQ(FlickRight(), c.landing) << c.farGap;
        Inside([&] {
            FrameDestroy(nearer);
            FrameDestroy(farther);
        });
        SetPoint({175, 175});
        Step();
    }
}

// Reaching back over the origin's right edge by more than 8.5 % of its width (50) drops a candidate; less counts
// as gap 0, and the flick allowance widens both the gap and the overlap.
TEST_F(FrameGamepadFlickTest, CandidatesReachingBack) {
    struct Case {
        float x0;
        float allowance;
        std::string landing;
    };
    const Case cases[] = {
        {195, 0, " 175.0 175.0"}, {196, 0, " 221.0 175.0"}, {260, 0, " 285.0 175.0"}, {204, 10, " 175.0 175.0"}};
    for (const Case& c : cases) {
        FrameId candidate = ScreenTarget("K", c.x0, 150, c.x0 + 50, 200);
        Inside([&] { FrameGamepadSetFlickAllowance(candidate, c.allowance); });
        Step();
        EXPECT_EQ(FlickRight(), c.landing) << c.x0;
        Inside([&] { FrameDestroy(candidate); });
        SetPoint({175, 175});
        Step();
    }
}

// A stick pushed past 0.8 and let go within 0.3 s flicks; held longer it only moves the pointer.
TEST_F(FrameGamepadFlickTest, StickFlick) {
    ScreenTarget("N", 300, 150, 350, 200);
    Inside([] { FrameGamepadSetCursorSpeed(0.001f, 0); });
    Step();
    Take();
    for (unsigned pushed : {3u, 25u}) {
        Axis(0, 1, 0);
        for (unsigned i = 0; i < pushed; ++i)
            Tick(16);
        Axis(0, 0, 0);
        for (unsigned i = 0; i < 4; ++i)
            Tick(16);
        Tick(16);
        std::string last = Moved();
        EXPECT_EQ(last == " 325.0 175.0", pushed == 3) << pushed << last;
        SetPoint({175, 175});
        Step();
    }
}

// The target redirects into its subtree and the child names the point; a point outside the clip goes to the
// ancestors, the flags word set by one staying set for the next.
TEST_F(FrameGamepadFlickTest, LandingRedirectsAndAncestorQueries) {
    FrameId target = ScreenTarget("T", 300, 150, 350, 200);
    FrameId child = Make("C", target, {10, 10}, {20, 20});
    AnswerLandings(target);
    AnswerLandings(child);
    AnswerLandings(m_panel);
    Step();
    s_landing = [&](FrameId frame, Vec2, FrameGamepadLanding* result) {
        if (frame == target) result->redirect = child;
        if (frame == child) *result = {0, 5, 5, 0, 0, 0};
    };
    EXPECT_EQ(FlickRight(), " 315.0 165.0");
    EXPECT_EQ(Take({"LANDING"}), (Lines{"T LANDING 0", "C LANDING 0"}));

    SetPoint({175, 175});
    Step();
    // T's point lies outside its clip: the panel is asked and takes the pointer to its own centre.
    s_landing = [&](FrameId frame, Vec2, FrameGamepadLanding* result) {
        if (frame == target) *result = {0, -500, 0, 0, 0, 0};
        if (frame == m_panel) result->flags = FRAME_GAMEPAD_LANDING_ANSWERED;
    };
    EXPECT_EQ(FlickRight(), " 300.0 200.0");
    EXPECT_EQ(Take({"LANDING"}), (Lines{"T LANDING 0", "P LANDING 1"}));

    SetPoint({175, 175});
    Step();
    // A redirect to one of the landing frame's ancestors counts as no answer: the point is clamped into T's child
    // clip, here the screen's.
    s_landing = [&](FrameId frame, Vec2, FrameGamepadLanding* result) {
        if (frame == target) *result = {0, -500, 0, 0, 0, 0};
        if (frame == m_panel) *result = {m_panel, FRAME_GAMEPAD_NO_LANDING, FRAME_GAMEPAD_NO_LANDING, 0, 1, 1};
    };
    EXPECT_EQ(FlickRight(), " 0.0 150.0");
}

// A landing frame without a rectangle yet becomes the pending target and takes the pointer once laid out; one
// destroyed while it is asked ends the landing.
TEST_F(FrameGamepadFlickTest, PendingAndDestroyedTargets) {
    FrameId target = ScreenTarget("T", 300, 150, 350, 200);
    AnswerLandings(target);
    Step();
    FrameId late = 0;
    s_landing = [&](FrameId frame, Vec2, FrameGamepadLanding* result) {
        if (frame != target) return;
        late = Make("L", target, {0, 0}, {10, 10});
        result->redirect = late;
    };
    Press(16);
    Step(); // the layout pass ran before the press: L waits for the next one
    Release(16);
    Step();
    EXPECT_EQ(Moved(), " 305.0 155.0");

    SetPoint({175, 175});
    Step();
    s_landing = [&](FrameId frame, Vec2, FrameGamepadLanding*) {
        if (frame == target) FrameDestroy(target);
    };
    EXPECT_EQ(FlickRight(), " 175.0 175.0");
    Inside([&] { EXPECT_FALSE(FrameIsValid(target)); });
}

// The overlay under the pointer replaces bindings; a modal frame clears it and gives it back when it goes.
TEST_F(FrameGamepadFlickTest, OverlayBindingsAndModalFrames) {
    static const FrameGamepadBinding bindings[] = {{3, 999}};
    Inside([&] { FrameGamepadSetOverlayBindings(m_panel, 1, bindings); });
    auto key = [&] {
        Press(3);
        Step();
        Release(3);
        Step();
        for (const std::string& line : Take())
            if (line.find("F KEY_DOWN") == 0) return line;
        return std::string();
    };
    auto bound = [&] {
        int found = 0;
        Inside([&] {
            FrameGamepadBindingDesc desc = {};
            found = FrameGamepadFindBinding(999, &desc);
        });
        return found;
    };
    EXPECT_EQ(key(), "F KEY_DOWN 999 0 0");
    FrameId modal = Make("M", 0, {0, 0}, {50, 50}, FRAME_STYLE_MODAL);
    EXPECT_EQ(Keys(), (Lines{"OVERLAY_CHANGED", "F FOCUS 0"}));
    Step();
    EXPECT_FALSE(bound());
    Inside([&] { FrameDestroy(modal); });
    EXPECT_EQ(Keys(), (Lines{"F FOCUS 1", "OVERLAY_CHANGED"}));
    EXPECT_EQ(key(), "F KEY_DOWN 999 0 0");
    // Away from the panel there is no overlay.
    SetPoint({700, 400});
    Step();
    EXPECT_EQ(key(), "F KEY_DOWN 311 0 0");
}

// Actions go to the focus frame when it takes them, then through the overlay's subtree; unused direction actions
// flick. A used action's button sends no key.
TEST_F(FrameGamepadFlickTest, ActionsBeforeFlicks) {
    FrameId taker = Make("A", m_panel, {300, 10}, {20, 20});
    ScreenTarget("N", 300, 150, 350, 200);
    Inside([&] { FrameGamepadSetFlags(taker, FRAME_GAMEPAD_ACTION, 0); });
    Step();
    Take();
    std::vector<std::string> actions;
    unsigned taken = 0;
    s_action = [&, next = s_action](const FrameMsgHdr* hdr, void* data) -> unsigned {
        if (hdr->msgId != FRAME_MSG_GAMEPAD_ACTION) return next(hdr, data);
        unsigned action = ((const FrameMsgGamepadAction*)data)->action;
        actions.push_back(Name(hdr->frameId) + " " + std::to_string(action));
        return action == taken;
    };
    taken = 4;
    EXPECT_EQ(FlickRight(), " 175.0 175.0");
    taken = 0;
    EXPECT_EQ(FlickRight(), " 325.0 175.0");
    // Button 3 has no action: its key goes on.
    Press(3);
    Step();
    Release(3);
    Step();
    EXPECT_EQ(actions, (std::vector<std::string>{"A 4", "A 4"}));
    EXPECT_EQ(Take({"KEY_DOWN"}), Lines{"F KEY_DOWN 311 0 0"});
}

// The pointer frame and its overlay image are image controls; the image shows the displayed cursor's picture
// except the arrow's.
TEST_F(FrameGamepadFlickTest, OverlayImageShowsTheCursor) {
    static std::vector<std::string> images;
    static std::map<float, FrameId> bySize;
    images.clear();
    bySize.clear();
    FrameProc imageProc = [](const FrameMsgHdr* hdr, void* data, void*) -> unsigned {
        if (hdr->msgId == FRAME_MSG_CREATE) {
            const FrameGamepadImage* image = *(const FrameGamepadImage* const*)data;
            bySize[image->imageSize[0]] = hdr->frameId;
            images.push_back("create " + std::to_string((int)image->imageSize[0]) + (image->material ? " art" : ""));
        }
        if (hdr->msgId == FRAME_GAMEPAD_MSG_SET_IMAGE) {
            const FrameGamepadImage* image = (const FrameGamepadImage*)data;
            images.push_back("set " + std::to_string((int)image->imageSize[0]) + (image->material ? " art" : ""));
        }
        return 0;
    };
    Inside([&] {
        FrameGamepadSetImageProc(imageProc);
        FrameGamepadSetCursor(u"pointer.tga", {40, 40}, {20, 20}, 14);
        FrameSetCursor(m_origin, 2);
    });
    SetPoint({176, 175});
    Step();
    EXPECT_EQ(images, (std::vector<std::string>{"create 40 art", "create 14", "set 14 art"}));
    FrameId image = bySize[14];
    Inside([&] {
        EXPECT_EQ(FrameGetParent(image), bySize[40]);
        EXPECT_TRUE(FrameIsShown(image));
    });
    SetPoint({700, 400});
    Step();
    Inside([&] { EXPECT_FALSE(FrameIsShown(image)); });
    // Whatever size the pointer takes, the image keeps its bottom-right corner.
    Inside([&] { FrameSetRect(bySize[40], {10, 10}, {60, 50}); });
    Step();
    Inside([&] {
        Vec2 position, size;
        FrameGetRect(image, &position, &size, nullptr, nullptr);
        EXPECT_EQ(position.x, 46.0f);
        EXPECT_EQ(position.y, 36.0f);
        EXPECT_EQ(size.x, 14.0f);
    });
}

// Navigation starts on the newest registered frame's overlay nearest the screen's top-left corner.
TEST_F(FrameGamepadNavTest, FirstTargetIsTheNearestOverlay) {
    FrameId window = Make("R", 0, {500, 50}, {300, 300});
    FrameId low = Make("B", window, {200, 0}, {100, 100});
    FrameId high = Make("A", window, {0, 200}, {100, 100});
    Inside([&] {
        FrameGamepadSetFlags(low, FRAME_GAMEPAD_OVERLAY, 0);
        FrameGamepadSetFlags(high, FRAME_GAMEPAD_OVERLAY, 0);
    });
    Step();
    Inside([&] { FrameGamepadRegister(window); });
    Step();
    EXPECT_EQ(Moved(), " 550.0 300.0");
}

// The debug switch logs each landing of the pointer with its frame and point; flipped back, landings are quiet.
TEST_F(FrameGamepadNavTest, DebugSwitchLogsLandings) {
    CLogCapture log;
    Inside([] { FrameGamepadToggleDebug(); });
    StartNavigation();
    const std::string id = std::to_string(m_panel);
    const std::u16string line = u"0:Gamepad: frame " + std::u16string(id.begin(), id.end()) + u" at 300.0, 200.0";
    EXPECT_EQ(log.Lines(), std::vector<std::u16string>{line});
    Inside([&] {
        FrameGamepadToggleDebug();
        FrameGamepadUnregister(m_panel);
    });
    Step();
    StartNavigation();
    EXPECT_EQ(log.Lines(), std::vector<std::u16string>{});
    EXPECT_EQ(Moved(), " 300.0 200.0");
}

// A quick push that carries the pointer onto another frame is no flick; that frame, a snap frame, takes the
// pointer. The right stick scrolls what lies under the pointer.
TEST_F(FrameGamepadFlickTest, SnapAndScroll) {
    FrameId snap = ScreenTarget("S", 230, 150, 260, 200);
    Inside([&] {
        FrameGamepadSetFlags(snap, FRAME_GAMEPAD_SNAP, 0);
        FrameSetMouseFlags(snap, FRAME_MOUSE_WHEEL | FRAME_MOUSE_HWHEEL, 0);
    });
    Step();
    Take();
    Axis(0, 1, 0);
    Tick(30);
    Tick(30);
    Axis(0, 0, 0);
    Tick(30);
    Tick(30);
    EXPECT_EQ(Moved(), " 245.0 175.0");
    Axis(1, 0.5f, -0.5f);
    Tick(100);
    EXPECT_EQ(Take({"WHEEL", "HWHEEL"}), (Lines{"S WHEEL -60", "S HWHEEL 60"}));
}

// A flick origin that takes flicks hears them in place of the navigation.
TEST_F(FrameGamepadFlickTest, OriginTakesTheFlick) {
    ScreenTarget("N", 300, 150, 350, 200);
    Inside([&] { FrameGamepadSetFlags(m_origin, FRAME_GAMEPAD_FLICK, 0); });
    Step();
    Take();
    EXPECT_EQ(FlickRight(), " 175.0 175.0");
    EXPECT_EQ(Take({"FLICK"}), Lines{"O FLICK 1 0"});
}

// A pad unplugged while confirm holds the virtual button releases it.
TEST_F(FrameGamepadNavTest, UnpluggedPadReleasesTheVirtualButton) {
    StartNavigation();
    SetPoint({50, 50});
    Press(1);
    Step();
    Take();
    IOsInput::GamepadScript(0, nullptr);
    Step();
    EXPECT_EQ(Take({"MOUSE_UP"}), Lines{"G MOUSE_UP 0 1 0"});
}

// Switching gamepad input off leaves the pad inactive and ends navigation, so no cursor stays behind; its buttons
// are ignored until input is switched on again.
TEST_F(FrameGamepadNavTest, InputOffDropsTheCursor) {
    StartNavigation();
    Take();
    Inside([] { FrameGamepadSetEnabled(0); });
    EXPECT_EQ(Keys(), (Lines{"NAVIGATION 0", "ACTIVE -1 0"}));
    Inside([] { EXPECT_FALSE(FrameGamepadIsActive()); });
    Press(17);
    Step();
    Release(17);
    Step();
    EXPECT_EQ(Keys(), Lines{});
    Inside([] { FrameGamepadSetEnabled(1); });
    Press(17);
    Step();
    EXPECT_EQ(Keys(), (Lines{"NAVIGATION 1", "ACTIVE 0 1"}));
}
} // namespace
