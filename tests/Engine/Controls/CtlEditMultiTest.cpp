#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlEditHost.h"
#include "Engine/Controls/CtlScroll.h"

using namespace CtlTest;

namespace ctl_edit_multi_test {

// Multi-line boxes 60 units high: three lines of the default style show (14 units and a gap of 2 each).
class CtlEditMultiTest : public CtlEditHost {
protected:
    CtlEditMultiTest() {
        m_answer = [this](const FrameMsgHdr* hdr, void* data, void*) -> unsigned {
            const FrameTextMsg* text = (const FrameTextMsg*)data;
            if (hdr->msgId == CTL_EDIT_MSG_TEXT) m_shown.assign(text->text, text->length);
            return 0;
        };
    }
    FrameId Multi(const std::u16string& text, unsigned style = 0) {
        FrameId box = Box(CTL_EDIT_STYLE_MULTILINE | style, {200, 60});
        Inside([&] { CtlEditSetText(box, text.c_str()); });
        Step();
        return box;
    }
    // The scroll bar's page size and range.
    std::string Bar(FrameId box) {
        std::string bar;
        Inside([&] {
            FrameId scroll = FrameGetChild(box, CTL_EDIT_CHILD_SCROLL);
            unsigned page = 0;
            FrameSendMsg(scroll, CTL_SCROLL_MSG_GET_PAGE, nullptr, &page);
            CtlScrollRange range = CtlScrollGetRange(nullptr, scroll);
            bar = std::to_string(page) + " " + std::to_string(range.min) + "-" + std::to_string(range.max);
        });
        return bar;
    }
    void WheelOver(FrameId box, int amount) {
        Vec2 point = {};
        Inside([&] { point = FrameMapPoint(box, {50, 30}, 0); });
        Mouse(WM_MOUSEWHEEL, point, WinMakeLong(0, (uint16_t)amount));
        Step();
    }
    void Press(unsigned key, unsigned modifiers = 0) {
        Key(key, modifiers);
        Step();
    }

    std::u16string m_shown; // what the box last drew
};

const std::u16string TEN = u"l0\nl1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\nl9";

TEST_F(CtlEditMultiTest, ScrollsByLines) {
    FrameId box = Multi(u"a\nb");
    EXPECT_EQ(Bar(box), "2 0-1"); // it fits: the page is every line
    EXPECT_EQ(m_shown, u"a\nb");

    Inside([&] { CtlEditSetText(box, TEN.c_str()); });
    Step();
    EXPECT_EQ(Bar(box), "1 0-7");
    EXPECT_EQ(m_shown, u"l0\nl1\nl2\n");
    WheelOver(box, -360); // three notches in one message: one line
    EXPECT_EQ(m_shown, u"l1\nl2\nl3\n");
    WheelOver(box, 60);
    EXPECT_EQ(m_shown, u"l1\nl2\nl3\n");
    WheelOver(box, 60);
    EXPECT_EQ(m_shown, u"l0\nl1\nl2\n");

    // The scroll bar asks for a first line; beyond the last full page it is the last.
    FrameId scroll = 0;
    Inside([&] {
        scroll = FrameGetChild(box, CTL_EDIT_CHILD_SCROLL);
        FrameNotify(scroll, CTL_SCROLL_NOTIFY_POSITION, (void*)(uintptr_t)5, nullptr);
    });
    Step();
    EXPECT_EQ(m_shown, u"l5\nl6\nl7\n");
    Inside([&] { FrameNotify(scroll, CTL_SCROLL_NOTIFY_POSITION, (void*)(uintptr_t)9, nullptr); });
    Step();
    EXPECT_EQ(m_shown, u"l7\nl8\nl9");
    Inside([&] { FrameNotify(scroll, CTL_SCROLL_NOTIFY_STEP_BACK, nullptr, nullptr); });
    Step();
    EXPECT_EQ(m_shown, u"l6\nl7\nl8\n");
    unsigned position = 0;
    Inside([&] { FrameSendMsg(scroll, CTL_SCROLL_MSG_GET_POSITION, nullptr, &position); });
    EXPECT_EQ(position, 6u);

    // Words wrap at the text rectangle's width, left of the scroll bar; the wrapped lines scroll the same way.
    std::u16string words;
    for (unsigned i = 0; i < 40; ++i)
        words += u"word ";
    Inside([&] { CtlEditSetText(box, words.c_str()); });
    Step();
    EXPECT_EQ(m_shown.substr(0, 5), u"word ");
    WheelOver(box, -120);
    EXPECT_EQ(m_shown.substr(0, 5), u"word ");
    EXPECT_LT(m_shown.size(), words.size() / 2);
    std::string bar = Bar(box);
    EXPECT_EQ(bar.substr(0, 4), "1 0-");
    EXPECT_GT(std::stoi(bar.substr(4)), 1);
}

TEST_F(CtlEditMultiTest, LineAndPageKeys) {
    // Down keeps the column of the remembered x as far as each line allows, and scrolls one line past the last
    // shown one.
    FrameId box = Multi(u"wwwww\nww\nwwwww\nwwwww\nwwwww");
    Press(OS_KEY_RIGHT);
    Press(OS_KEY_RIGHT);
    Press(OS_KEY_RIGHT);
    Press(OS_KEY_RIGHT);
    Press(OS_KEY_DOWN);
    Type(box, u"a");
    Press(OS_KEY_DOWN);
    Press(OS_KEY_DOWN);
    EXPECT_EQ(m_shown, u"wwa\nwwwww\nwwwww\n");
    Type(box, u"b");
    EXPECT_EQ(Text(box), u"wwwww\nwwa\nwwwww\nwwwwbw\nwwwww");

    // Page Up at the start does nothing, not even scroll back to it.
    Press(OS_KEY_HOME, CTRL);
    EXPECT_EQ(m_shown, u"wwwww\nwwa\nwwwww\n");
    WheelOver(box, -120);
    Press(OS_KEY_PAGE_UP);
    EXPECT_EQ(m_shown, u"wwa\nwwwww\nwwwwbw\n");
    // Page Down: the first character of the page below.
    Press(OS_KEY_PAGE_DOWN);
    Type(box, u"c");
    EXPECT_EQ(Text(box), u"wwwww\nwwa\nwwwww\nwwwwbw\ncwwwww");
    // Home and End stay on the line.
    Press(OS_KEY_UP);
    Press(OS_KEY_END);
    Type(box, u"d");
    Press(OS_KEY_HOME);
    Type(box, u"e");
    EXPECT_EQ(Text(box), u"wwwww\nwwa\nwwwww\newwwwbwd\ncwwwww");
}

TEST_F(CtlEditMultiTest, EnterAndClicks) {
    FrameId box = Multi(u"ab\ncd");
    Press(OS_KEY_ENTER);
    EXPECT_EQ(Text(box), u"\nab\ncd");
    EXPECT_EQ(TakeLog(), (Lines{"7", "10"}));
    FrameId single = Multi(u"ab", CTL_EDIT_STYLE_NO_NEWLINE);
    Press(OS_KEY_ENTER);
    EXPECT_EQ(Text(single), u"ab");
    EXPECT_EQ(TakeLog(), Lines{"10"});

    // A click on the second line, right of its first character.
    Inside([&] {
        FrameDestroy(single);
        FrameSetFocus(box);
        CtlEditSetText(box, u"ab\ncd");
    });
    Step();
    Vec2 point = {Width(box, u"c", 1) + 1, 52 - 16 - 7};
    MouseIn(box, WM_MOUSEMOVE, point);
    MouseIn(box, WM_LBUTTONDOWN, point);
    MouseIn(box, WM_LBUTTONUP, point);
    Step();
    Type(box, u"X");
    EXPECT_EQ(Text(box), u"ab\ncXd");
}

} // namespace ctl_edit_multi_test
