// Hint boxes, group headers, shy texts and drop menus under real mouse input.
#include "Ui/Controls/UiCtlHint.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Ui/Controls/UiSkinHost.h"

using namespace UiSkinTest;

namespace ui_ctl_hint_test {

// The drop-menu button under test: it notes the face element it draws (4 open, 5 closed).
unsigned s_face;
// Layered over UiCtlDropMenuBtnProc, which it names as its base class, so the real button still
// acts and draws while this one only listens. s_face changes only when content is built, so a
// check on it needs a step after the state has changed.
unsigned TestButtonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) *((FrameMsgClassCreate*)data)->baseProc = UiCtlDropMenuBtnProc;
    if (hdr->msgId == FRAME_MSG_BUILD_CONTENT) {
        unsigned element = ((const FrameMsgBuildContent*)data)->element;
        if (element == 4 || element == 5) s_face = element;
    }
    return FrameDefProc(hdr, data, result);
}

// An entry's 16 x 16 icon, which leaves the mouse to the entry as an image does.
unsigned IconProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CREATE) FrameSetMouseFlags(hdr->frameId, 0, ~0u);
    // The size is answered here and the message stops, so the default procedure cannot put another
    // size over it.
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        float* size = ((const FrameMsgMeasure*)data)->size;
        size[0] = size[1] = 16;
        return 0;
    }
    return FrameDefProc(hdr, data, result);
}

// Records what the controls tell their parent. Each note is the notification's id and its data as
// a number, so choosing the entry with value 41 reads "8 41".
class UiCtlHintTest : public UiSkinHost {
protected:
    UiCtlHintTest() {
        m_parent = Plain("P", Root(), {0, 0}, {900, 450});
        // The hook is handed messages for other frames too, hence the frame check before the data
        // is read as a notification.
        s_action = [this](const FrameMsgHdr* hdr, void* data, void*) -> unsigned {
            if (hdr->frameId != m_parent || hdr->msgId != FRAME_MSG_CHILD_NOTIFY) return 0;
            const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
            // Lower ids are left out, so the lists compared in the tests hold nothing but the
            // controls' own notices.
            if (notify.notifyId < FRAME_NOTIFY_EX) return 0;
            m_notes.push_back(std::to_string(notify.notifyId) + " " + std::to_string((uintptr_t)notify.data));
            // The menu is filled from inside its opened notice. This runs for each such notice, so
            // a menu that is cleared while open gets both entries again.
            if (notify.childId == m_menu && notify.notifyId == UI_CTL_DROP_MENU_NOTIFY_OPENED) {
                FrameSendMsg(m_menu, UI_CTL_DROP_MENU_MSG_ADD, &m_entries[0], nullptr);
                FrameSendMsg(m_menu, UI_CTL_DROP_MENU_MSG_ADD_DISABLED, &m_entries[1], nullptr);
            }
            return 0;
        };
    }
    // Hands over the notes and leaves the list empty, so each expectation covers only what
    // happened since the previous call.
    Lines TakeNotes() {
        Lines notes;
        notes.swap(m_notes);
        return notes;
    }
    FrameId Child(FrameId frame, unsigned code) {
        FrameId child = 0;
        Inside([&] { child = FrameGetChild(frame, code); });
        return child;
    }
    // Asks the frame directly, without moving the mouse. The point is in the frame's own units
    // with y counted from the bottom, and 0 comes back when no area claims it.
    unsigned HitCode(FrameId frame, float x, float y) {
        unsigned code = 0;
        Inside([&] {
            Vec2 size;
            FrameGetRect(frame, nullptr, &size, nullptr, nullptr);
            FrameMsgHitTest hit = {x, y, size.x, size.y, &code};
            IFrame::SendTop(IFrame::Lookup(frame), FRAME_MSG_HIT_TEST_FRAME, &hit, nullptr);
        });
        return code;
    }

    FrameId m_parent = 0;
    FrameId m_menu = 0;
    Lines m_notes;
    // The menu gets these by address when it opens, so a test must fill in the texts before the
    // first click.
    UiCtlDropMenuEntry m_entries[2] = {{41, IconProc, 0, nullptr}, {42, IconProc, 0, nullptr}};
    const CodedString* m_text = nullptr;
};

TEST_F(UiCtlHintTest, HintBoxLooksPaddingAndCloseArea) {
    FrameId warning =
        Over("W", m_parent, {20, 20}, {300, 120}, 0, UiCtlHintProc, 0, UI_CTL_HINT_CLOSE | UI_CTL_HINT_WARNING);
    FrameId plain = Over("H", m_parent, {400, 20}, {300, 120}, 0, UiCtlHintProc);
    Step();
    // The second number is the bottom and the last the top: the box with the two flags keeps 26
    // free above its text, 14 more than the plain one.
    EXPECT_EQ(Padding(warning), (std::vector<float>{10, 12, 10, 26}));
    EXPECT_EQ(Padding(plain), (std::vector<float>{10, 12, 10, 12}));
    EXPECT_EQ(ArtIds(warning, 1), std::vector<uint32_t>{151819});
    EXPECT_EQ(ArtIds(plain, 1), std::vector<uint32_t>{151817});
    std::vector<Art> close = Arts(warning, 2);
    ASSERT_EQ(close.size(), 1u);
    EXPECT_EQ(close[0].fileId, 151820u);
    EXPECT_EQ(ArtIds(plain, 2), std::vector<uint32_t>{});
    // The close square, 16 wide, from 18 left of the right edge and 26 below the top.
    EXPECT_EQ(close[0].bounds.x1 - close[0].bounds.x0, 16);
    // In a box of 300 x 120 the square begins at x 282 and y 94, and that corner counts as inside.
    // The next point, 297.5 and 109.5, is just within the far corner, while x 298 is already
    // outside: the right edge does not belong to the area.
    EXPECT_EQ(HitCode(warning, 300 - 18, 120 - 26), 2u);
    EXPECT_EQ(HitCode(warning, 300 - 2.5f, 120 - 10.5f), 2u);
    EXPECT_EQ(HitCode(warning, 300 - 2, 120 - 20), 0u);
    // The same region of a box without the close flag answers nothing, so the area depends on the
    // flag and not just on the position.
    EXPECT_EQ(HitCode(plain, 300 - 10, 120 - 20), 0u);
    WriteShot("UiCtlHintBox");
}

TEST_F(UiCtlHintTest, GroupHeaderOpensFromTheButtonOrTheName) {
    const CodedString* name = nullptr;
    Inside([&] { name = TextEncodeId(5); });
    FrameId header = Over("G", m_parent, {20, 20}, {300, 24}, 0, UiCtlGroupHeaderProc, (uintptr_t)name);
    Step();
    FrameId button = Child(header, 0), text = Child(header, 1);
    ASSERT_TRUE(button && text);
    // The form that places them is the windows' own: here they are placed by hand.
    Inside([&] {
        FrameSetRect(button, {0, 0}, {24, 24});
        FrameSetRect(text, {30, 0}, {200, 24});
    });
    Step();
    // Drops whatever was noted during set-up, so that the next list holds the click alone.
    TakeNotes();
    // The data of notice 7 is the new state. The name opens the group and the button then closes
    // it, which shows that both switch one shared state.
    Click(text);
    EXPECT_EQ(TakeNotes(), Lines{"7 1"});
    Click(button);
    EXPECT_EQ(TakeNotes(), Lines{"7 0"});
    // Starts at a value that is neither open nor closed, so a query left unanswered cannot pass.
    uint32_t open = 9;
    Inside([&] {
        // The new state travels in the data pointer itself; nothing is pointed to.
        FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_OPEN, (void*)1, nullptr);
        FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_IS_OPEN, &open, nullptr);
    });
    EXPECT_EQ(open, 1u);
    EXPECT_EQ(TakeNotes(), Lines{}); // set, not clicked

    // A fixed header hides its button and disables its name.
    FrameId fixed = Over("F", m_parent, {20, 60}, {300, 24}, UI_CTL_GROUP_HEADER_STYLE_FIXED, UiCtlGroupHeaderProc,
                         (uintptr_t)name);
    Inside([&] {
        EXPECT_FALSE(FrameIsShown(FrameGetChild(fixed, 0)));
        EXPECT_FALSE(FrameIsEnabled(FrameGetChild(fixed, 1)));
    });
}

TEST_F(UiCtlHintTest, ShyTextFadesWhileTheMouseIsOverItsSibling) {
    FrameId sibling = 0;
    Inside([&] {
        // The code 5 given here is what the shy text is told below, so the two must stay equal.
        sibling = FrameCreate(m_parent, 0, 5, CtlDefProc, 0, nullptr);
        FrameSetRect(sibling, {400, 200}, {200, 100});
    });
    FrameId shy = Make(m_parent, {20, 200}, {200, 30}, 0, UiCtlTextShyProc);
    Inside([&] { FrameSendMsg(shy, UI_CTL_TEXT_SHY_MSG_SET_SIBLING, (void*)5, nullptr); });
    auto opacity = [&] {
        float value = 0;
        Inside([&] { value = FrameGetOpacity(shy); });
        return value;
    };
    Step();
    MouseIn(sibling, WM_MOUSEMOVE, {100, 50});
    Step();
    // A tenth of a second lands in the middle of the fade: the opacity has left 1 but not yet
    // reached its floor of 0.2. Another 0.15 s must bring it there.
    Run(0.1f);
    EXPECT_GT(opacity(), 0.2f);
    EXPECT_LT(opacity(), 1.0f);
    Run(0.15f);
    EXPECT_FLOAT_EQ(opacity(), 0.2f);
    // This point lies outside both the sibling and the text, so the return to full opacity starts
    // here.
    MouseIn(m_parent, WM_MOUSEMOVE, {100, 400});
    Step();
    Run(0.3f);
    EXPECT_LT(opacity(), 0.9f); // back over 0.6 s
    Run(0.35f);
    EXPECT_FLOAT_EQ(opacity(), 1.0f);
}

TEST_F(UiCtlHintTest, DropMenuOpensChoosesAndClosesOnItsButton) {
    Inside([&] { m_text = TextEncodeId(5); });
    // Set before the menu is made, because the opened notice adds the entries as they stand at
    // that moment.
    m_entries[0].text = m_entries[1].text = m_text;
    uintptr_t value = 3;
    // The test procedure is passed in as the button's, which is how s_face comes to follow the
    // menu's own button.
    UiCtlDropMenuCreate create = {TestButtonProc, (uintptr_t)&value};
    m_menu = Over("M", m_parent, {20, 300}, {24, 24}, 0, UiCtlDropMenuProc, (uintptr_t)&create);
    Step();
    FrameId button = Child(m_menu, 0);
    ASSERT_TRUE(button);
    EXPECT_EQ(s_face, 5u);
    // Closed, the menu has no list to refill: asked to, it does nothing.
    Inside([&] { FrameSendMsg(m_menu, UI_CTL_DROP_MENU_MSG_CLEAR, nullptr, nullptr); });
    EXPECT_EQ(TakeNotes(), Lines{});
    EXPECT_FALSE(Child(m_menu, CTL_LIST_ENTRIES));

    Click(button);
    FrameId list = Child(m_menu, CTL_LIST_ENTRIES);
    ASSERT_TRUE(list);
    EXPECT_EQ(TakeNotes(), Lines{"7 0"});
    // Clearing an open menu sends the opened notice a second time, and the fixture's hook answers
    // it by adding the entries again.
    Inside([&] { FrameSendMsg(m_menu, UI_CTL_DROP_MENU_MSG_CLEAR, nullptr, nullptr); });
    EXPECT_EQ(TakeNotes(), Lines{"7 0"}); // open, it is filled again
    EXPECT_EQ(s_face, 4u);
    Step();
    WriteShot("UiCtlDropMenuOpen");
    FrameId first = 0, second = 0;
    Inside([&] {
        // Looked up only after the refill, so the ids belong to the entries now in the list.
        first = FrameGetRelative(list, FRAME_REL_CHILD_FIRST, 0);
        second = FrameGetRelative(list, FRAME_REL_CHILD_NEXT, first);
    });
    ASSERT_TRUE(first && second);
    // The disabled entry notifies nothing.
    Click(second);
    EXPECT_EQ(TakeNotes(), Lines{});
    EXPECT_TRUE(Child(m_menu, CTL_LIST_ENTRIES));
    // Choosing sends notice 8 with the entry's value and closes the list, unlike the click on the
    // disabled entry, which left it open.
    Click(first);
    EXPECT_EQ(TakeNotes(), Lines{"8 41"});
    EXPECT_FALSE(Child(m_menu, CTL_LIST_ENTRIES));
    Step();
    EXPECT_EQ(s_face, 5u);

    // Clicking the button of an open menu closes it, and the same press does not open it again.
    Click(button);
    ASSERT_TRUE(Child(m_menu, CTL_LIST_ENTRIES));
    // Throws away the notice of this opening. The empty list expected after the next click then
    // proves that the press did not open the menu again.
    TakeNotes();
    Click(button);
    Step();
    EXPECT_FALSE(Child(m_menu, CTL_LIST_ENTRIES));
    EXPECT_EQ(s_face, 5u);
    EXPECT_EQ(TakeNotes(), Lines{});
    Click(button); // and the next press opens it
    EXPECT_TRUE(Child(m_menu, CTL_LIST_ENTRIES));
}

TEST_F(UiCtlHintTest, DisabledEntryIsGrey) {
    UiCtlDropMenuEntry entry = {7, nullptr, 0, nullptr};
    const CodedString* text = nullptr;
    Inside([&] { text = TextEncodeId(5); });
    entry.text = text;
    FrameId item = Make(m_parent, {20, 20}, {200, 24}, 0, UiCtlDropMenuEntryProc, (uintptr_t)&entry);
    auto color = [&] {
        uint32_t value = 0;
        // Child 1 of an entry is its text; the colour is read from there rather than from the
        // picture.
        Inside([&] { FrameSendMsg(FrameGetChild(item, 1), CTL_TEXT_MSG_GET_COLOR, nullptr, &value); });
        return value;
    };
    EXPECT_EQ(color(), 0xFFF0F0F0u);
    // No step follows: the text has to change colour as soon as the entry is disabled, not at the
    // next drawing.
    Inside([&] { FrameEnable(item, 0); });
    EXPECT_EQ(color(), 0xFFA0A0A0u);
    // The entry's parent is the recording frame, so a notice sent in spite of the disabling would
    // show up here.
    Click(item);
    EXPECT_EQ(TakeNotes(), Lines{});
}

// An entry under the mouse draws the hover look of the shared highlight art 2 units outside its frame, in layer 0;
// it goes when the mouse leaves.
TEST_F(UiCtlHintTest, EntryUnderTheMouseShowsTheHoverArt) {
    UiCtlDropMenuEntry entry = {7, nullptr, 0, nullptr};
    Inside([&] { entry.text = TextEncodeId(5); });
    FrameId item = Make(m_parent, {20, 20}, {200, 24}, 0, UiCtlDropMenuEntryProc, (uintptr_t)&entry);
    Step();
    EXPECT_EQ(ArtIds(item, 0), std::vector<uint32_t>{});
    MouseIn(item, WM_MOUSEMOVE, {100, 12});
    Step();
    Step();
    std::vector<Art> arts = Arts(item, 0);
    ASSERT_EQ(arts.size(), 1u);
    EXPECT_EQ(arts[0].fileId, 1200050u);
    // The entry is 200 wide and the art reaches 2 past it on either side, which makes 204.
    EXPECT_NEAR(arts[0].bounds.x1 - arts[0].bounds.x0, 204, 0.01f);
    MouseIn(m_parent, WM_MOUSEMOVE, {600, 400});
    Step();
    Step();
    EXPECT_EQ(ArtIds(item, 0), std::vector<uint32_t>{});
}

} // namespace ui_ctl_hint_test
