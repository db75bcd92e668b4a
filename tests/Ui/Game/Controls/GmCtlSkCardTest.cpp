// The skill card and its stat rows, the skill progress bar and the focus-releasing edit field on the controls'
// test host: which rows each skill's figures give and what they read, the tag line, the description's refreshes,
// dragging a skill off the card, the progress bar's placement, timing and flashes, and the edit field's focus.
#include "Ui/Game/Controls/GmCtlSkCard.h"

#include <limits>
#include <string>

#include "Char/Cli/CharCli.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Frame/UiMsg.h"
#include "Pref/Pref.h"
#include "Support/LogCount.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Game/Controls/GmCtlEditFocusRelease.h"
#include "Ui/Game/Controls/GmCtlHost.h"
#include "Ui/Game/Controls/GmCtlSkProgress.h"

using namespace GmCtlTest;

namespace gm_ctl_sk_card_test {

constexpr SkillId ADRENALINE_75 = 12, ADRENALINE_76 = 13, ENERGY_5_NO_RECHARGE = 14, UPKEEP = 15, SACRIFICE = 16,
                  NO_FIGURES = 17, OTHER_COST = 18;

// The character client's state, for the card's agent: registered before the host makes its context.
struct CharContext {
    CharContext() { CharCliRegister(); }
};

class GmCtlSkCardTest : private CharContext, public GmCtlHost {
protected:
    GmCtlSkCardTest() {
        m_parent = Plain("P", Root(), {0, 0}, {900, 450});
        s_action = [this](const FrameMsgHdr* hdr, void* data, void*) -> unsigned {
            if (hdr->frameId != m_parent || hdr->msgId != FRAME_MSG_CHILD_NOTIFY) return 0;
            const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
            m_notified.push_back(notify.notifyId);
            if (!notify.result) return 0;
            if (notify.notifyId == SKILL_CARD_NOTIFY_DRAG_ALLOWED) *(uint32_t*)notify.result = m_allowDrag;
            if (notify.notifyId == SKILL_CARD_NOTIFY_DRAG_SIZE) *(Vec2*)notify.result = {40, 40};
            return 0;
        };
    }
    ~GmCtlSkCardTest() override { s_action = nullptr; }

    // Coded texts, made on the user-interface thread.
    std::u16string Id(TextStringId id) {
        std::u16string text;
        Inside([&] { text = TextEncodeId(id); });
        return text;
    }
    std::u16string Number(TextStringId id, uint32_t n) {
        std::u16string text;
        Inside([&] { text = TextEncode(id, 1, n, 0); });
        return text;
    }

    FrameId Card(SkillId skill, Vec2 position = {10, 10}) {
        FrameId card = Make(m_parent, position, {300, 200}, 0, GmCtlSkCardProc);
        Send(card, SKILL_CARD_MSG_SET_SKILL, (void*)(uintptr_t)skill);
        return card;
    }
    FrameId Child(FrameId frame, unsigned code) {
        FrameId child = 0;
        Inside([&] { child = FrameGetChild(frame, code); });
        return child;
    }
    // A stat row as "image value", empty without the row.
    std::u16string Row(FrameId card, unsigned code) {
        FrameId stat = Child(card, code);
        if (!stat) return u"";
        std::u16string row;
        Inside([&] {
            HFrameImageList list;
            unsigned image;
            CtlImageListGetImage(FrameGetChild(stat, SKILL_STAT_CHILD_ICON), &list, &image);
            TArray<char16_t> value;
            CtlTextGetCodedText(FrameGetChild(stat, SKILL_STAT_CHILD_VALUE), &value);
            row = std::u16string(1, (char16_t)(u'0' + image)) + u" " + value.Ptr();
        });
        return row;
    }
    std::u16string TextOf(FrameId text) {
        TArray<char16_t> coded;
        Inside([&] { CtlTextGetCodedText(text, &coded); });
        return coded.Ptr();
    }
    std::u16string Description(FrameId card) {
        TArray<char16_t> coded;
        Inside([&] {
            CtlTextMlGetCodedText(CtlViewGetContent(FrameGetChild(card, SKILL_CARD_CHILD_DESCRIPTION)), &coded);
        });
        return coded.Ptr();
    }
    // Whether a press of the button on the card starts a drag (the card's children are placed by its forms, which
    // the test has not: the press goes to the card itself).
    bool DragsOnPress(FrameId card, unsigned button) {
        bool dragging = false;
        Inside([&] {
            FrameMouseMsg mouse = {button, 0, 150, 100, 1, 1u << button, 0};
            IFrame::SendTop(IFrame::Lookup(card), FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
            dragging = FrameIsDragging();
            if (dragging) FrameDragSourceCancel();
        });
        return dragging;
    }

    FrameId m_parent = 0;
    uint32_t m_allowDrag = 1;
    std::vector<unsigned> m_notified;
};

// Each skill's figures give their rows, each with its icon image and value; a new skill replaces the rows.
TEST_F(GmCtlSkCardTest, StatRowsFollowTheFigures) {
    struct Case {
        SkillId skill;
        std::u16string cost, activation, recharge, upkeep;
    };
    std::u16string sacrifice = u"7 ";
    Inside([&] { sacrifice += TextEncode(858, 10, TextEncode(4, 1, 10, 0), 0); });
    const Case cases[] = {
        {ADRENALINE_75, u"4 " + Number(4, 3), u"", u"", u""},
        {ADRENALINE_76, u"4 " + Number(4, 4), u"", u"", u""},
        {ENERGY_5_NO_RECHARGE, u"1 " + Number(4, 5), u"2 " + Number(4, 1), u"", u""},
        {UPKEEP, u"1 " + Number(4, 10), u"", u"3 " + Number(4, 20), u"0 " + Number(5, 1)},
        {SACRIFICE, u"", u"", u"3 " + Number(4, 8), sacrifice},
        {OTHER_COST, u"", u"", u"", u"\x3A " + Number(4, 10)},
        {NO_FIGURES, u"", u"", u"", u""},
    };
    FrameId card = Card(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skill);
        Send(card, SKILL_CARD_MSG_SET_SKILL, (void*)(uintptr_t)c.skill);
        EXPECT_EQ(Row(card, SKILL_CARD_CHILD_COST), c.cost);
        EXPECT_EQ(Row(card, SKILL_CARD_CHILD_ACTIVATION), c.activation);
        EXPECT_EQ(Row(card, SKILL_CARD_CHILD_RECHARGE), c.recharge);
        EXPECT_EQ(Row(card, SKILL_CARD_CHILD_UPKEEP), c.upkeep);
        EXPECT_EQ(TextOf(Child(card, SKILL_CARD_CHILD_NAME)), Id(50000 + c.skill));
    }
    Send(card, SKILL_CARD_MSG_SET_SKILL, nullptr);
    EXPECT_EQ(TextOf(Child(card, SKILL_CARD_CHILD_NAME)), Id(1));
    EXPECT_EQ(Description(card), Id(1));
}

// The value sits just left of the icon at the row's right end.
TEST_F(GmCtlSkCardTest, StatRowLayout) {
    const GmCtlSkStatCreate create = {UPKEEP, SKILL_STAT_RECHARGE};
    FrameId stat = Make(m_parent, {0, 0}, {100, 20}, 0, GmCtlSkStatProc, (uintptr_t)&create);
    Step();
    Vec2 iconAt, iconSize, valueAt, valueSize;
    Inside([&] {
        FrameGetRect(FrameGetChild(stat, SKILL_STAT_CHILD_ICON), &iconAt, &iconSize, nullptr, nullptr);
        FrameGetRect(FrameGetChild(stat, SKILL_STAT_CHILD_VALUE), &valueAt, &valueSize, nullptr, nullptr);
    });
    EXPECT_EQ(iconAt.x + iconSize.x, 100);
    EXPECT_EQ(valueAt.x + valueSize.x, iconAt.x);
}

// Flags 6 show tag 903, flags 4 tag 904, none hides the tag line.
TEST_F(GmCtlSkCardTest, TagLine) {
    FrameId card = Card(ADRENALINE_75);
    FrameId tag = Child(card, SKILL_CARD_CHILD_TAG);
    auto shown = [&] {
        bool visible = false;
        Inside([&] { visible = FrameIsShown(tag); });
        return visible;
    };
    EXPECT_FALSE(shown());
    Send(card, SKILL_CARD_MSG_SET_FLAGS, (void*)(uintptr_t)6);
    EXPECT_TRUE(shown());
    EXPECT_EQ(TextOf(tag), Id(903));
    Send(card, SKILL_CARD_MSG_SET_FLAGS, (void*)(uintptr_t)4);
    EXPECT_EQ(TextOf(tag), Id(904));
    Send(card, SKILL_CARD_MSG_SET_FLAGS, (void*)(uintptr_t)1);
    EXPECT_FALSE(shown());
}

// The description is rewritten when the card's agent changes the skill's attribute, not for another attribute or
// another agent, and when the concise preference changes.
TEST_F(GmCtlSkCardTest, DescriptionRefreshes) {
    FrameId card = Card(ADRENALINE_75);
    const std::u16string general = Description(card);
    EXPECT_NE(general, Id(1));
    const AgentId agent = 5;
    Send(card, SKILL_CARD_MSG_SET_AGENT, (void*)(uintptr_t)agent);
    auto changed = [&](AgentId who, uint32_t attribute) {
        FrameId content = 0;
        Inside([&] {
            content = CtlViewGetContent(FrameGetChild(card, SKILL_CARD_CHILD_DESCRIPTION));
            CtlTextMlSetCodedText(content, TextEncodeId(2));
            AttribEntry entry = {attribute, 1, 1, 0, 0};
            CharAttribMsg msg = {who, &entry};
            FrameBroadcastMsg(UI_MSG_ATTRIBUTE_CHANGED, &msg, nullptr);
        });
        return Description(card) != Id(2);
    };
    EXPECT_TRUE(changed(agent, 12));
    EXPECT_FALSE(changed(agent, 3));
    EXPECT_FALSE(changed(agent + 1, 12));
    Inside([&] {
        CtlTextMlSetCodedText(CtlViewGetContent(FrameGetChild(card, SKILL_CARD_CHILD_DESCRIPTION)), TextEncodeId(2));
        PrefChangedMsg msg = {PREF_FLAG_SKILL_DESCRIPTION_CONCISE, 1};
        FrameBroadcastMsg(UI_MSG_PREF_FLAG_CHANGED, &msg, nullptr);
    });
    EXPECT_EQ(Description(card), general);
}

// A left press drags the skill when the parent allows it; a right press, a card without a skill or a parent that
// answers 0 start nothing. A skill id beyond the table is refused with one Error.
TEST_F(GmCtlSkCardTest, DragAndRefusedSkill) {
    FrameId card = Card(ADRENALINE_75);
    EXPECT_TRUE(DragsOnPress(card, FRAME_BUTTON_LEFT));
    EXPECT_FALSE(DragsOnPress(card, FRAME_BUTTON_RIGHT));
    m_allowDrag = 0;
    EXPECT_FALSE(DragsOnPress(card, FRAME_BUTTON_LEFT));
    m_allowDrag = 1;
    {
        CLogCount errors(LOG_TYPE_ERROR);
        Send(card, SKILL_CARD_MSG_SET_SKILL, (void*)(uintptr_t)SKILLS);
        EXPECT_EQ(errors.Count(), 1u);
    }
    EXPECT_TRUE(Row(card, SKILL_CARD_CHILD_COST).size());
    Send(card, SKILL_CARD_MSG_SET_SKILL, nullptr);
    EXPECT_FALSE(DragsOnPress(card, FRAME_BUTTON_LEFT));
}

class GmCtlSkProgressTest : public GmCtlSkCardTest {
protected:
    FrameId Progress(Vec2 position, Vec2 size, unsigned style = 0) {
        return Make(m_parent, position, size, style, GmCtlSkProgressProc);
    }
    std::vector<float> Rect(FrameId frame) {
        Vec2 at = {}, size = {};
        Inside([&] { FrameGetRect(frame, &at, &size, nullptr, nullptr); });
        return {at.x, at.y, size.x, size.y};
    }
    float BarHeight(FrameId progress) {
        Vec2 size;
        Inside([&] { size = FrameGetPreferredSizeWithin(FrameGetChild(progress, SKILL_PROGRESS_CHILD_BAR), {0, 0}); });
        return size.y;
    }
    void Start(FrameId progress, float seconds) { Send(progress, SKILL_PROGRESS_MSG_START, &seconds); }
};

// Wide: the icon on the left, the bar beside it centred; narrow: the bar on the side of the frame that faces the
// middle of the screen; without an icon the bar takes the whole width.
TEST_F(GmCtlSkProgressTest, Placement) {
    FrameId wide = Progress({10, 10}, {200, 40});
    Step();
    float bar = BarHeight(wide);
    EXPECT_EQ(Rect(Child(wide, SKILL_PROGRESS_CHILD_ICON)), (std::vector<float>{0, 0, 40, 40}));
    EXPECT_EQ(Rect(Child(wide, SKILL_PROGRESS_CHILD_BAR)), (std::vector<float>{40, 20 - bar / 2, 160, bar}));

    FrameId low = Progress({300, 10}, {40, 40}), high = Progress({300, 400}, {40, 40});
    Step();
    EXPECT_EQ(Rect(Child(low, SKILL_PROGRESS_CHILD_BAR)), (std::vector<float>{0, 40, 40, bar}));
    EXPECT_EQ(Rect(Child(high, SKILL_PROGRESS_CHILD_BAR)), (std::vector<float>{0, -bar, 40, bar}));

    FrameId bare = Progress({10, 100}, {200, 40}, GM_CTL_SKILL_PROGRESS_STYLE_NO_ICON);
    Step();
    EXPECT_FALSE(Child(bare, SKILL_PROGRESS_CHILD_ICON));
    EXPECT_EQ(Rect(Child(bare, SKILL_PROGRESS_CHILD_BAR))[2], 200);
}

// A cast's bar counts milliseconds up to its end and tells the parent; completing early fills it at once; a stop
// freezes it; flashes come with the end and the stop unless the style has no icon.
TEST_F(GmCtlSkProgressTest, CastTiming) {
    FrameId progress = Progress({10, 10}, {200, 40});
    FrameId bar = Child(progress, SKILL_PROGRESS_CHILD_BAR);
    Send(progress, SKILL_PROGRESS_MSG_SET_SKILL, (void*)(uintptr_t)ADRENALINE_75);
    EXPECT_EQ(Ask<SkillId>(progress, SKILL_PROGRESS_MSG_GET_SKILL), ADRENALINE_75);
    Start(progress, 1.2345f);
    EXPECT_EQ(Ask<uint32_t>(bar, CTL_PROGRESS_MSG_GET_MAX), 1235u);
    m_notified.clear();
    Run(1.5f);
    EXPECT_EQ(Ask<uint32_t>(bar, CTL_PROGRESS_MSG_GET_CURRENT), 1235u);
    EXPECT_EQ(m_notified, std::vector<unsigned>{SKILL_PROGRESS_NOTIFY_FULL});

    Start(progress, 10);
    Run(0.5f);
    Send(progress, SKILL_PROGRESS_MSG_COMPLETE, nullptr);
    EXPECT_EQ(Ask<uint32_t>(bar, CTL_PROGRESS_MSG_GET_MAX), 1u);
    EXPECT_EQ(Ask<uint32_t>(bar, CTL_PROGRESS_MSG_GET_CURRENT), 1u);
    EXPECT_TRUE(Child(progress, SKILL_PROGRESS_CHILD_END_FLASH));

    Start(progress, 10);
    Run(0.5f);
    Send(progress, SKILL_PROGRESS_MSG_STOP, nullptr);
    uint32_t stopped = Ask<uint32_t>(bar, CTL_PROGRESS_MSG_GET_CURRENT);
    Run(0.5f);
    EXPECT_EQ(Ask<uint32_t>(bar, CTL_PROGRESS_MSG_GET_CURRENT), stopped);
    EXPECT_TRUE(Child(progress, SKILL_PROGRESS_CHILD_STOP_FLASH));
    EXPECT_TRUE(Child(progress, SKILL_PROGRESS_CHILD_STOP_FLASH_2));

    FrameId bare = Progress({10, 100}, {200, 40}, GM_CTL_SKILL_PROGRESS_STYLE_NO_ICON);
    Send(bare, SKILL_PROGRESS_MSG_SET_SKILL, (void*)(uintptr_t)ADRENALINE_75);
    Send(bare, SKILL_PROGRESS_MSG_COMPLETE, nullptr);
    Send(bare, SKILL_PROGRESS_MSG_STOP, nullptr);
    for (unsigned code : {SKILL_PROGRESS_CHILD_END_FLASH, SKILL_PROGRESS_CHILD_STOP_FLASH})
        EXPECT_FALSE(Child(bare, code));
}

// A flash fades in to its opacity and out again after its fade-in time; one whose fade-out is infinite stays.
TEST_F(GmCtlSkProgressTest, FlashFades) {
    const float inf = std::numeric_limits<float>::infinity();
    const GmCtlSkProgressArtCreate fading = {u"155927", 16, 16, {8, 4, 8, 4}, 0.2f, 0.8f, 1.1f},
                                   staying = {u"155927", 16, 16, {8, 4, 8, 4}, 0.2f, 0.8f, inf};
    FrameId flash = Make(m_parent, {0, 0}, {40, 40}, 0, GmCtlSkProgressArtProc, (uintptr_t)&fading);
    FrameId stay = Make(m_parent, {50, 0}, {40, 40}, 0, GmCtlSkProgressArtProc, (uintptr_t)&staying);
    auto opacity = [&](FrameId frame) {
        float value = 0;
        Inside([&] { value = FrameGetOpacity(frame); });
        return value;
    };
    Run(0.1f);
    EXPECT_GT(opacity(flash), 0);
    EXPECT_LT(opacity(flash), 0.8f);
    Run(1.5f);
    Inside([&] { EXPECT_FALSE(FrameIsValid(flash)); }); // faded out and gone
    EXPECT_NEAR(opacity(stay), 0.8f, 1e-4f);
}

// The accept key sends 10 to the parent and leaves no frame with the focus; a class that keeps the focus on
// accept keeps it; focus notifications pass unchanged.
TEST_F(GmCtlSkCardTest, EditFieldReleasesTheFocus) {
    for (unsigned keep : {0u, (unsigned)GM_CTL_EDIT_KEEP_FOCUS_ON_ACCEPT}) {
        SCOPED_TRACE(keep);
        FrameId edit = Over("E", m_parent, {10, 10}, {200, 24}, 0, GmCtlEditFocusReleaseProc, 0, keep);
        Inside([&] { FrameSetFocus(edit); });
        Step();
        EXPECT_EQ(Focus(), edit);
        m_notified.clear();
        Inside([&] { IFrame::KeysKeyDown(OS_KEY_ENTER, 0, 0); });
        Inside([&] { IFrame::KeysKeyUp(OS_KEY_ENTER, 0, 0); });
        Step();
        // Losing the focus tells the parent first.
        const std::vector<unsigned> kept = {CTL_EDIT_NOTIFY_ENTER},
                                    released = {CTL_EDIT_NOTIFY_BLUR, CTL_EDIT_NOTIFY_ENTER};
        EXPECT_EQ(m_notified, keep ? kept : released);
        EXPECT_EQ(Focus(), keep ? edit : 0u);
        Inside([&] { FrameDestroy(edit); });
    }
}

} // namespace gm_ctl_sk_card_test
