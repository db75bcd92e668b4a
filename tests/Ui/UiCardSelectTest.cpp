// The card carousel under mouse messages and the key routing: the middle card at the centre,
// disabled cards clicked, the key walk over enabled cards, disabling the selected card, and the wheel held back
// while the scroll still glides.
#include "Ui/UiCardSelect.h"

#include <bit>
#include <vector>

#include "Engine/Frame/FrameLocal.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Text/Text.h"
#include "Ui/Harness/UiHarness.h"
#include "Ui/UiLocal.h"

namespace ui_card_select_test {

constexpr unsigned KEY_BACK = 28, KEY_FORWARD = 30;
constexpr unsigned NONE = (unsigned)-1;

struct Heard {
    unsigned id;
    unsigned flag;
    unsigned index;
    bool operator==(const Heard&) const = default;
};
std::vector<Heard> s_heard;

unsigned ParentProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.notifyId == UI_CARD_NOTIFY_DISABLED)
            s_heard.push_back({notify.notifyId, 0, (unsigned)(uintptr_t)notify.data});
        else if (notify.notifyId == UI_CARD_NOTIFY_SELECTED)
            s_heard.push_back(
                {notify.notifyId, ((const UiCardNotify*)notify.data)->flag, ((const UiCardNotify*)notify.data)->index});
    }
    return FrameDefProc(hdr, data, result);
}

class UiCardSelectTest : public UiHarness {
protected:
    void SetUp() override {
        ASSERT_TRUE(Start());
        s_heard.clear();
    }
    // n cards over the whole screen, those in enabled enabled, faded in and at rest.
    void Make(unsigned visible, const std::vector<bool>& enabled) {
        const UiCardSelectParams params = {0.4f, 0.4f, 0, 1, 1, visible};
        Inside([&] {
            FrameId parent = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 0, ParentProc, 0, nullptr);
            m_carousel = FrameCreate(parent, FRAME_STYLE_FILL_PARENT, 0, UiCardSelectProc, (uintptr_t)&params, nullptr);
            HGrMaterial picture = GrMaterialCreateSolid(&GREY, 0, 0);
            for (bool on : enabled) {
                UiCardDesc desc = {on, picture, {0, 0, 1, 1}};
                FrameSendMsg(m_carousel, UI_CARD_MSG_ADD, &desc, nullptr);
            }
            HandleClose(picture);
        });
        Steps(90);
    }
    void Send(unsigned msgId, uintptr_t data) {
        Inside([&] { FrameSendMsg(m_carousel, msgId, (void*)data, nullptr); });
    }
    unsigned Selected() {
        unsigned index = NONE;
        Inside([&] { FrameSendMsg(m_carousel, UI_CARD_MSG_GET_SELECTED, nullptr, &index); });
        return index;
    }
    std::vector<unsigned> InView(unsigned count) {
        std::vector<unsigned> in;
        Inside([&] {
            for (unsigned i = 0; i < count; ++i) {
                unsigned on = 0;
                FrameSendMsg(m_carousel, UI_CARD_MSG_IN_VIEW, (void*)(uintptr_t)i, &on);
                if (on) in.push_back(i);
            }
        });
        return in;
    }
    // The mouse over the carousel at a frame-normalised point (-1..1), as the mouse routing leaves it.
    void MouseAt(float x, float y) {
        Inside([&] {
            IFrame::StateChange(IFrame::Lookup(m_carousel), FRAME_STATE_MOUSE_OVER, 0, 0);
            FrameMouseMsg move = {0, 0, x, y, 1, 0, 0};
            IFrame::SendTop(IFrame::Lookup(m_carousel), FRAME_MSG_MOUSE_MOVE, &move, nullptr);
        });
        Step();
    }
    void ClickAt(float x, float y) {
        MouseAt(x, y);
        Inside([&] {
            FrameMouseMsg down = {0, 0, x, y, 1, 1, 0};
            IFrame::SendTop(IFrame::Lookup(m_carousel), FRAME_MSG_MOUSE_DOWN, &down, nullptr);
        });
    }
    void Wheel(float amount) {
        Inside([&] {
            IFrame::StateChange(IFrame::Lookup(m_carousel), FRAME_STATE_MOUSE_OVER, 0, 0);
            FrameMouseMsg wheel = {std::bit_cast<uint32_t>(amount), 0, 0, 0, 1, 0, 0};
            IFrame::SendTop(IFrame::Lookup(m_carousel), FRAME_MSG_MOUSE_WHEEL, &wheel, nullptr);
        });
    }
    void Key(unsigned key) { KeyAction(m_carousel, key, 0); }

    static constexpr uint32_t GREY = 0xFF808080;
    FrameId m_carousel = 0;
};

TEST_F(UiCardSelectTest, MiddleCardAtTheCentreAndDisabledCardsOnlyTell) {
    Make(5, {true, true, false, true, true});
    ClickAt(0, 0);
    EXPECT_EQ(s_heard, (std::vector<Heard>{{UI_CARD_NOTIFY_DISABLED, 0, 2}}));
    EXPECT_EQ(Selected(), NONE);

    s_heard.clear();
    Send(UI_CARD_MSG_ENABLE, 2);
    ClickAt(0, 0);
    EXPECT_EQ(s_heard, (std::vector<Heard>{{UI_CARD_NOTIFY_SELECTED, 0, 2}}));
    EXPECT_EQ(Selected(), 2u);
    s_heard.clear();
    ClickAt(0, 0.9f); // above every card
    EXPECT_TRUE(s_heard.empty());
}

TEST_F(UiCardSelectTest, KeysWalkEnabledCardsAndDisablingMovesOn) {
    Make(5, {true, false, true, true});
    Key(KEY_FORWARD); // from none: the first card
    EXPECT_EQ(Selected(), 0u);
    Key(KEY_FORWARD);
    EXPECT_EQ(Selected(), 2u);
    Key(KEY_BACK);
    EXPECT_EQ(Selected(), 0u);
    Key(KEY_BACK); // wraps
    EXPECT_EQ(Selected(), 3u);
    Send(UI_CARD_MSG_DISABLE, 3); // the next enabled card after it, wrapping
    EXPECT_EQ(Selected(), 0u);
    Send(UI_CARD_MSG_DISABLE, 2); // not the selected one
    EXPECT_EQ(Selected(), 0u);
    Send(UI_CARD_MSG_DISABLE, 9); // past the cards
    ASSERT_FALSE(s_heard.empty());
    EXPECT_EQ(s_heard.back(), (Heard{UI_CARD_NOTIFY_SELECTED, 0, 0}));

    // One enabled card: every key comes back to it; none: nothing is selected.
    s_heard.clear();
    Key(KEY_FORWARD);
    Key(KEY_BACK);
    EXPECT_EQ(Selected(), 0u);
    EXPECT_EQ(s_heard.size(), 2u);
    Send(UI_CARD_MSG_DISABLE, 0);
    EXPECT_EQ(Selected(), 0u);
    Send(UI_CARD_MSG_SELECT, NONE);
    s_heard.clear();
    Key(KEY_FORWARD);
    Key(KEY_BACK);
    EXPECT_EQ(Selected(), NONE);
    EXPECT_TRUE(s_heard.empty());
}

TEST_F(UiCardSelectTest, WheelWaitsWhileTheScrollGlides) {
    Make(5, std::vector<bool>(12, true));
    EXPECT_EQ(InView(12), (std::vector<unsigned>{4, 5, 6, 7}));
    MouseAt(0, 0);
    // Selecting the last card sets the scroll gliding toward it; a wheel turn meanwhile is dropped.
    Key(KEY_BACK);
    ASSERT_EQ(Selected(), 11u);
    Wheel(-100);
    Steps(300);
    std::vector<unsigned> atEnd = InView(12);
    ASSERT_FALSE(atEnd.empty());
    EXPECT_EQ(atEnd.back(), 11u);

    // At rest a turn moves the row at once.
    Wheel(-100);
    EXPECT_NE(InView(12), atEnd);
}

// Edge scrolling waits for the glide too: with the mouse held at the left edge the row glides in step with a
// carousel the mouse is not over, and drifts away from it only once at rest.
TEST_F(UiCardSelectTest, EdgeScrollingWaitsWhileTheScrollGlides) {
    Make(5, std::vector<bool>(12, true));
    FrameId calm = m_carousel;
    Make(5, std::vector<bool>(12, true));
    // Both set gliding toward their last card in the same frame.
    std::swap(calm, m_carousel);
    Key(KEY_BACK);
    std::swap(calm, m_carousel);
    Key(KEY_BACK);
    MouseAt(-1, 0);
    auto inView = [&](FrameId carousel) {
        std::swap(carousel, m_carousel);
        std::vector<unsigned> in = InView(12);
        std::swap(carousel, m_carousel);
        return in;
    };
    for (unsigned step = 0; step < 20; ++step) {
        Step();
        ASSERT_EQ(inView(m_carousel), inView(calm)) << "step " << step;
    }
    Steps(300);
    EXPECT_EQ(inView(calm).back(), 11u);
    EXPECT_NE(inView(m_carousel), inView(calm));
}

// A vertical title turns its one line; in the reserved language (7) its characters stand upright, one to a line.
// A horizontal title is one line in both.
TEST_F(UiCardSelectTest, VerticalTitlesStackTheirCharactersInTheReservedLanguage) {
    Make(5, {true, true});
    auto lines = [&] {
        Inside([&] {
            for (unsigned index : {0u, 1u}) {
                const UiCardText text = {index, index ? 0u : (unsigned)UI_CARD_TEXT_VERTICAL, TextEncodeId(8)}; // "T8"
                FrameSendMsg(m_carousel, UI_CARD_MSG_SET_TEXT, (void*)&text, nullptr);
            }
        });
        Steps(30);
        std::pair<unsigned, unsigned> count;
        Inside([&] {
            count = {UiCardSelectTitleLinesForTest(m_carousel, 0), UiCardSelectTitleLinesForTest(m_carousel, 1)};
        });
        return count;
    };
    using Lines = std::pair<unsigned, unsigned>;
    EXPECT_EQ(lines(), Lines(1, 1));
    IUi::s_ui.language.override[0] = 7;
    EXPECT_EQ(lines(), Lines(2, 1));
    IUi::s_ui.language.override[0] = IUi::LANGUAGE_NONE;
}

// The gamepad's pointer lands on the card in the inner band nearest across, and a sideways flick is taken; the
// outer cards at either end are never landed on, and an empty carousel gives no landing.
TEST_F(UiCardSelectTest, GamepadLandsOnTheNearestCardInTheBand) {
    Make(5, std::vector<bool>(5, true)); // cards at t = 0, 0.25, 0.5, 0.75, 1: the band holds 1 to 3
    auto land = [&](float x) {
        FrameGamepadLanding landing = {0, FRAME_GAMEPAD_NO_LANDING, FRAME_GAMEPAD_NO_LANDING, 0, 0, 0};
        Vec2 point = {x, 0};
        Inside([&] { IFrame::SendTop(IFrame::Lookup(m_carousel), FRAME_MSG_GAMEPAD_LANDING, &point, &landing); });
        return landing;
    };
    FrameGamepadLanding middle = land(0.05f), left = land(-1), right = land(1);
    EXPECT_NEAR(middle.x, 0, 1e-3);
    EXPECT_NEAR(middle.y, 0, 1e-3);
    EXPECT_LT(left.x, -0.1f); // card 1, not card 0 at the path's end
    EXPECT_GT(left.x, -0.95f);
    EXPECT_NEAR(right.x, -left.x, 1e-3);
    auto flick = [&](float dx) {
        FrameMsgGamepadFlick msg = {0, 0, dx, 0};
        unsigned taken = 0;
        Inside([&] { taken = IFrame::SendTop(IFrame::Lookup(m_carousel), FRAME_MSG_GAMEPAD_FLICK, &msg, nullptr); });
        return taken;
    };
    EXPECT_EQ(flick(1), 1u);
    EXPECT_EQ(flick(0), 0u); // up and down go on to the frames around
    Inside([&] {
        unsigned flags = IFrame::Lookup(m_carousel)->gamepad.flags;
        EXPECT_EQ(flags & 0xB8u, 0xB8u);
    });

    Send(UI_CARD_MSG_CLEAR, 0);
    EXPECT_EQ(land(0).x, FRAME_GAMEPAD_NO_LANDING);
}

} // namespace ui_card_select_test
