// The auto-complete layer under real typing: which candidates its list shows, the inline completion, walking the
// list with Up and Down, a repeated candidate set, and where the list hangs.
#include "Engine/Controls/CtlEditAutoComplete.h"
#include "Engine/Controls/CtlEditHost.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextBtn.h"

using namespace CtlTest;

namespace ctl_edit_auto_complete_test {

constexpr unsigned KEY_BACKSPACE = 18, KEY_DOWN = 28, KEY_UP = 31;
const char16_t kCandidates[] = u"Alpha\0alpine\0\0Beta"; // an empty text is skipped

class CtlEditAutoCompleteTest : public CtlEditHost {
protected:
    FrameId AutoBox(Vec2 position, unsigned style = 0) {
        FrameId box = Over("A", m_parent, position, {200, 20}, style, CtlEditAutoCompleteProc);
        Inside([&] { CtlEditAutoCompleteSetCandidates(box, kCandidates, sizeof kCandidates / 2); });
        Inside([&] { FrameSetFocus(box); });
        Step();
        return box;
    }
    FrameId List(FrameId box) {
        FrameId list = 0;
        Inside([&] { list = FrameGetChild(box, CTL_EDIT_AUTOCOMPLETE_CHILD_LIST); });
        return list;
    }
    // The shown items' texts in list order.
    std::vector<std::u16string> Shown(FrameId box) {
        std::vector<std::u16string> texts;
        Inside([&] {
            FrameId list = FrameGetChild(box, CTL_EDIT_AUTOCOMPLETE_CHILD_LIST);
            if (!list) return;
            FrameId item = 0;
            unsigned code = 0;
            CtlFrameListGetRelatedShownItem(list, CTL_FRAME_LIST_FIRST, 0, &item, &code);
            while (item) {
                TArray<char16_t> text;
                CtlTextSelectableGetText(item, &text);
                texts.push_back(text.Ptr());
                CtlFrameListGetRelatedShownItem(list, CTL_FRAME_LIST_NEXT, code, &item, &code);
            }
        });
        return texts;
    }
    // The selection of the focused box.
    std::u16string Selected() {
        Key(67, CTRL);
        return Clipboard();
    }
    int ListSelection(FrameId box) {
        unsigned code = 0;
        bool selected = false;
        Inside([&] { selected = CtlFrameListGetSelection(List(box), &code); });
        return selected ? (int)code : -1;
    }
    Vec2 ListPosition(FrameId box) {
        Vec2 position = {};
        Inside([&] { FrameGetRect(List(box), &position, nullptr, nullptr, nullptr); });
        return position;
    }
};

TEST_F(CtlEditAutoCompleteTest, TypingCompletesAndNarrows) {
    FrameId box = AutoBox({20, 200});
    EXPECT_EQ(List(box), 0u); // nothing typed
    Type(box, u"al");
    Step();
    EXPECT_EQ(Shown(box), (std::vector<std::u16string>{u"Alpha", u"alpine"}));
    EXPECT_EQ(Text(box), u"Alpha");
    EXPECT_EQ(Selected(), u"pha"); // cursor 5, selection end 2
    Type(box, u"p");
    Type(box, u"i");
    Step();
    EXPECT_EQ(Shown(box), (std::vector<std::u16string>{u"alpine"}));
    EXPECT_EQ(Text(box), u"alpine");
    // Deleting never completes.
    Key(KEY_BACKSPACE);
    Step();
    EXPECT_EQ(Text(box), u"alpi");
    Key(KEY_BACKSPACE);
    Step();
    EXPECT_EQ(Text(box), u"alp");
    EXPECT_EQ(Shown(box), (std::vector<std::u16string>{u"Alpha", u"alpine"}));
    // An emptied box closes the list; losing the focus does too.
    Inside([&] { CtlEditSetText(box, u"a"); });
    Key(KEY_BACKSPACE);
    Step();
    EXPECT_EQ(List(box), 0u);
    Type(box, u"b");
    Step();
    EXPECT_EQ(Text(box), u"Beta");
    Inside([&] { FrameSetFocus(0); });
    Step();
    EXPECT_EQ(List(box), 0u);
}

TEST_F(CtlEditAutoCompleteTest, UpAndDownWalkTheShownItems) {
    FrameId box = AutoBox({20, 200});
    Type(box, u"Al");
    Step();
    Key(KEY_DOWN);
    EXPECT_EQ(Text(box), u"Alpha");
    EXPECT_EQ(ListSelection(box), 0);
    Key(KEY_DOWN);
    EXPECT_EQ(Text(box), u"alpine");
    EXPECT_EQ(ListSelection(box), 1);
    // Past the last: the typed text comes back and nothing is selected.
    Key(KEY_DOWN);
    EXPECT_EQ(Text(box), u"Al");
    EXPECT_EQ(ListSelection(box), -1);
    Key(KEY_UP);
    EXPECT_EQ(Text(box), u"alpine");
    Key(KEY_UP);
    Key(KEY_UP);
    EXPECT_EQ(Text(box), u"Al");
}

TEST_F(CtlEditAutoCompleteTest, ARepeatedSetKeepsItemsAndIds) {
    FrameId box = AutoBox({20, 200});
    Type(box, u"a");
    Step();
    FrameId alpha = 0, alpine = 0;
    Inside([&] {
        alpha = CtlFrameListGetItemFrameId(List(box), 0);
        alpine = CtlFrameListGetItemFrameId(List(box), 1);
    });
    ASSERT_TRUE(alpha && alpine);
    const char16_t fewer[] = u"alpine\0BETA\0Gamma";
    Inside([&] {
        CtlEditAutoCompleteSetCandidates(box, kCandidates, sizeof kCandidates / 2);
        EXPECT_EQ(CtlFrameListGetItemFrameId(List(box), 0), alpha);
        EXPECT_EQ(CtlFrameListGetItemFrameId(List(box), 1), alpine);
        // "BETA" is "Beta" ignoring case: it keeps id 2; Alpha goes, Gamma comes as id 3.
        CtlEditAutoCompleteSetCandidates(box, fewer, sizeof fewer / 2);
        EXPECT_EQ(CtlFrameListGetItemFrameId(List(box), 0), 0u);
        EXPECT_EQ(CtlFrameListGetItemFrameId(List(box), 1), alpine);
        EXPECT_NE(CtlFrameListGetItemFrameId(List(box), 2), 0u);
        EXPECT_NE(CtlFrameListGetItemFrameId(List(box), 3), 0u);
    });
}

// The list hangs under the box, or above it where it would leave the root.
TEST_F(CtlEditAutoCompleteTest, ListPlacement) {
    FrameId low = AutoBox({20, 10});
    Type(low, u"a");
    Step();
    Step();
    EXPECT_GT(ListPosition(low).y, 10);
    FrameId high = AutoBox({300, 300});
    Type(high, u"a");
    Step();
    Step();
    Vec2 position = ListPosition(high), size = {};
    Inside([&] { FrameGetRect(List(high), nullptr, &size, nullptr, nullptr); });
    EXPECT_GT(size.y, 0);
    EXPECT_NEAR(position.y + size.y, 0, 5); // its top at the box's bottom edge
    EXPECT_EQ(List(low), 0u);               // the focus moved
    WriteShot("CtlEditAutoComplete");
}

} // namespace ctl_edit_auto_complete_test
