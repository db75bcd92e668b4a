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
