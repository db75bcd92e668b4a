#include "Engine/Controls/CtlEdit.h"

#include "Base/Os/OsClipboard.h"
#include "Base/Os/OsInput.h"
#include "Base/Rtl/Array.h"
#include "Engine/Controls/CtlEditHost.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlSlider.h"

using namespace CtlTest;

namespace {

class CtlEditTest : public CtlEditHost {};

TEST_F(CtlEditTest, Filters) {
    FrameId names = Box(CTL_EDIT_STYLE_LOWERCASE | CTL_EDIT_STYLE_UPPERCASE);
    Type(names, u"mIXED case");
    EXPECT_EQ(Text(names), u"Mixed Case");
    EXPECT_EQ(TakeLog().size(), 10u); // 7 for each character

    FrameId digits = Box(CTL_EDIT_STYLE_NUMERIC);
    SetClipboard(u"ab12");
    Key(86, CTRL);
    EXPECT_EQ(Text(digits), u"12");
    EXPECT_EQ(TakeLog(), Lines{"7"});
    // Hostile paste: control characters become spaces, which a NUMERIC box refuses; a NUL ends the text.
    SetClipboard(u"3\x01\x7F"
                 u"4\t5");
    Key(86, CTRL);
    EXPECT_EQ(Text(digits), u"12345");
    // Half surrogate pairs are dropped, whole pairs kept.
    FrameId any = Box(0);
    const char16_t pasted[] = {'a', 0xD800, 'b', 0xDC00, 'c', 0xD83D, 0xDE00, 0};
    SetClipboard(pasted);
    Key(86, CTRL);
    EXPECT_EQ(Text(any), (std::u16string{'a', 'b', 'c', 0xD83D, 0xDE00}));

    FrameId words = Box(CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_MULTIWORD);
    SetClipboard(u" one\ttwo  three ");
    Key(86, CTRL);
    EXPECT_EQ(Text(words), u"one two three"); // one trailing space kept, reported without it
    Inside([&] { EXPECT_EQ(CtlEditGetTextLength(words), 13u); });

    // The maximum counts the terminator; refused characters move the cursor and selection left.
    FrameId box = Box(0);
    Inside([&] {
        CtlEditSetText(box, u"hello");
        CtlEditSetMaxLength(box, 4);
    });
    EXPECT_EQ(Text(box), u"hel");
    Type(box, u"x"); // full
    EXPECT_EQ(Text(box), u"hel");
    EXPECT_EQ(TakeLog(), Lines{});
    Inside([&] { CtlEditSetSelection(box, 1, 2); });
    Type(box, u"E"); // over the selection
    EXPECT_EQ(Text(box), u"hEl");
    Type(box, u"Z"); // the cursor follows the insertion: full again
    EXPECT_EQ(Text(box), u"hEl");
}

TEST_F(CtlEditTest, KeysAndClipboard) {
    FrameId box = Box(0);
    Inside([&] { CtlEditSetText(box, u"one two"); });
    Key(OS_KEY_HOME);
    Key(OS_KEY_BACKSPACE); // nothing to delete, still a change notice
    EXPECT_EQ(TakeLog(), Lines{"7"});
    Key(OS_KEY_RIGHT, CTRL); // to the next word
    Key(OS_KEY_END, SHIFT);
    Key(67, CTRL);
    EXPECT_EQ(Clipboard(), u"two");
    Key(88, CTRL);
    EXPECT_EQ(Text(box), u"one ");
    Key(20);
    Key(9);
    Key(OS_KEY_TAB);
    EXPECT_EQ(TakeLog(), (Lines{"7", "10", "11", "12"}));

    FrameId password = Box(CTL_EDIT_STYLE_PASSWORD);
    Type(password, u"secret");
    TakeLog();
    SetClipboard(u"kept");
    Key(65, CTRL);
    Key(88, CTRL);
    Key(67, CTRL);
    EXPECT_EQ(Text(password), u"secret");
    EXPECT_EQ(Clipboard(), u"kept");
    EXPECT_EQ(TakeLog(), Lines{});

    // An empty box shows its hint, and copies it.
    std::u16string drawn;
    m_answer = [&drawn](const FrameMsgHdr* hdr, void* data, void*) -> unsigned {
        if (hdr->msgId == CTL_EDIT_MSG_TEXT) drawn = ((const FrameTextMsg*)data)->text;
        return 0;
    };
    FrameId hinted = Box(0);
    Inside([&] {
        CtlSendValue90(hinted, TextEncodeId(5));
        // The test has no strings: the decode arrives as the frame system would bring it.
        FrameMsgTextDecoded decoded = {0, u"Your name"};
        IFrame::SendTop(IFrame::Lookup(hinted), FRAME_MSG_TEXT_DECODED, &decoded, nullptr);
    });
    Step();
    EXPECT_EQ(drawn, u"Your name");
    Key(67, CTRL);
    EXPECT_EQ(Clipboard(), u"Your name");
    m_answer = nullptr;
}

// A long line moves in 80-unit steps to keep the cursor in view, and never leaves room right of its end.
TEST_F(CtlEditTest, LongLineScrollsInSteps) {
    FrameId box = Box(0, {100, 20});
    std::u16string line(200, u'w');
    Inside([&] { CtlEditSetText(box, line.c_str()); });
    Step();
    float end = m_textLeft, width = 0;
    Inside([&] {
        MathRect wide = {0, 0, 1e6f, 1e6f};
        width = FrameMeasureText(box, line.c_str(), 200, &wide, FRAME_TEXT_SINGLE_LINE, FRAME_TEXT_STYLE_DEFAULT, 0,
                                 nullptr)
                    .x;
    });
    EXPECT_NEAR(end + width, 92, 0.01); // the right edge of the client area, inside the padding of 4
    Key(OS_KEY_HOME);
    Step();
    EXPECT_EQ(m_textLeft, 0);
    // Walking right: the text stays until the cursor leaves the box, then moves one step.
    unsigned steps = 0;
    while (m_textLeft == 0 && steps++ < 200) {
        Key(OS_KEY_RIGHT);
        Step();
    }
    EXPECT_EQ(m_textLeft, -80);
    Key(OS_KEY_END);
    Step();
    EXPECT_EQ(m_textLeft, end);
}

TEST(CtlWheelAccum, StepsAndReversal) {
    CtlWheelAccum accum;
    CtlWheelAccumInit(&accum, -120, true);
    EXPECT_EQ(CtlWheelAccumAdd(&accum, 60), 0);
    EXPECT_EQ(CtlWheelAccumAdd(&accum, 60), 120);
    EXPECT_EQ(CtlWheelAccumAdd(&accum, 60), 0);
    EXPECT_EQ(CtlWheelAccumAdd(&accum, -60), 0); // reversed: starts afresh
    EXPECT_EQ(accum.amount, -60);
    EXPECT_EQ(CtlWheelAccumAdd(&accum, 60), 0);
    EXPECT_EQ(accum.amount, 60);
    EXPECT_EQ(CtlWheelAccumAdd(&accum, 400), 360);
    EXPECT_EQ(accum.amount, 100);
}

} // namespace

namespace {

// A log-in-like form: name, password with a hint, a slider, a progress bar and two tabs, as CtlLoginForm.bmp.
TEST_F(CtlEditTest, LoginFormShot) {
    FrameId name = Box(CTL_EDIT_STYLE_ALPHA);
    Type(name, u"Name");
    FrameId password = Over("W", m_parent, {20, 50}, {200, 20}, CTL_EDIT_STYLE_PASSWORD, CtlEditProc);
    CtlSliderRange range = {0, 10};
    FrameId slider = Make(m_parent, {20, 80}, {80, 16}, 0, CtlSliderProc, (uintptr_t)&range);
    FrameId bar = Make(m_parent, {20, 110}, {200, 20}, CTL_PROGRESS_STYLE_PERCENT, CtlProgressProc);
    FrameId pages = Make(m_parent, {250, 20}, {200, 150}, 0, CtlPageProc);
    Inside([&] {
        CtlSendValue90(password, TextEncodeId(5)); // the hint, shown while empty
        CtlSendValue85(slider, 4);
        CtlSendValue86(bar, 40);
        CtlPageAddPage(pages, 0, 0, 0, CtlDefProc, 0);
        CtlPageAddPage(pages, 0, 0, 1, CtlDefProc, 0);
    });
    Step();
    Inside([&] { EXPECT_EQ(CtlBtnGetChecked(slider), 4); });
    WriteShot("CtlLoginForm");
}

} // namespace
