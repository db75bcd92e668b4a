// The input-method windows of an edit box fed the input method's records as the frame system delivers them: the
// candidate window's numbers, counter, side controls and selection, the commands and Page keys it sends, the
// reading window's size, and records whose sizes pass the windows' limits.
#include "Engine/Controls/CtlIme.h"
#include "Engine/Controls/CtlEditHost.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Support/LogCapture.h"

using namespace CtlTest;

namespace ctl_ime_test {

constexpr unsigned NONE = 0xFFFFFFFF;

class CtlImeTest : public CtlEditHost {
protected:
    CtlImeTest() {
        m_box = Box(CTL_EDIT_STYLE_ENABLE_IME);
        FrameMsgImeMode mode = {1, 7};
        SendIme(FRAME_MSG_IME_MODE, &mode);
        ImeCommands();
    }
    // A candidate record: {vertical, total, first number, selection, page start, page size, current page size}
    // with the current page's texts "c<n>".
    void Candidates(std::vector<uint32_t> words, unsigned msgId = FRAME_MSG_IME_CANDIDATE_OPEN) {
        m_texts.clear();
        for (unsigned i = 0; i < words[6]; ++i) {
            std::u16string text = u"c" + std::u16string(1, (char16_t)('0' + i));
            m_texts.insert(m_texts.end(), text.begin(), text.end());
            m_texts.push_back(0);
        }
        FrameMsgImeCandidate msg = {};
        for (unsigned i = 0; i < 7; ++i)
            msg.words[i] = words[i];
        msg.words[CTL_IME_CAND_STRING_BYTES] = (uint32_t)(2 * m_texts.size());
        msg.rest = m_texts.data();
        SendIme(msgId, &msg);
        Step();
    }
    FrameId Window() {
        FrameId window = 0;
        Inside([&] { window = FrameGetChild(m_box, CTL_EDIT_CHILD_CANDIDATES); });
        return window;
    }
    FrameId Child(unsigned code) {
        FrameId child = 0;
        Inside([&] { child = FrameGetChild(Window(), code); });
        return child;
    }
    std::vector<int> Numbers() {
        std::vector<int> numbers;
        Inside([&] {
            for (unsigned code = CTL_IME_CAND_CHILD_FIRST; code < CTL_IME_CAND_CHILD_TERM; ++code) {
                FrameId item = FrameGetChild(Window(), code);
                if (!FrameIsShown(item)) continue;
                CtlTextSelectablePrefix prefix = {};
                FrameSendMsg(item, CTL_TEXT_SELECTABLE_MSG_GET_PREFIX, nullptr, &prefix);
                numbers.push_back(prefix.number);
            }
        });
        return numbers;
    }
    std::u16string Counter() {
        TArray<char16_t> text;
        Inside([&] { FrameSendMsg(Child(CTL_IME_CAND_CHILD_COUNTER), CTL_TEXT_MSG_GET_DECODED, nullptr, &text); });
        return text.Count() ? text.Ptr() : u"";
    }
    // Which side controls show: counter, next, previous, scroll bar.
    std::vector<int> Sides() {
        std::vector<int> shown;
        Inside([&] {
            for (unsigned code : {CTL_IME_CAND_CHILD_COUNTER, CTL_IME_CAND_CHILD_NEXT, CTL_IME_CAND_CHILD_PREV,
                                  CTL_IME_CAND_CHILD_SCROLL})
                shown.push_back(FrameIsShown(FrameGetChild(Window(), code)));
        });
        return shown;
    }
    int SelectedItem() {
        int selected = -1;
        Inside([&] {
            for (unsigned code = CTL_IME_CAND_CHILD_FIRST; code < CTL_IME_CAND_CHILD_TERM; ++code)
                if (CtlTextSelectableIsSelected(FrameGetChild(Window(), code))) selected = (int)code;
        });
        return selected;
    }
    void Notify(FrameId child, unsigned notifyId, uintptr_t data = 0) {
        Inside([&] { FrameNotify(child, notifyId, (void*)data, nullptr); });
    }

    FrameId m_box = 0;
    std::vector<char16_t> m_texts;
};

TEST_F(CtlImeTest, HorizontalPageNumbersAndCounter) {
    Candidates({0, 40, 1, 13, 10, 10, 10});
    ASSERT_NE(Window(), 0u);
    EXPECT_EQ(Numbers(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0}));
    EXPECT_EQ(Counter(), u"14/40");
    EXPECT_EQ(Sides(), (std::vector<int>{1, 1, 1, 0}));
    EXPECT_EQ(SelectedItem(), (int)CTL_IME_CAND_CHILD_FIRST + 3);
    Inside([&] {
        EXPECT_TRUE(FrameIsEnabled(Child(CTL_IME_CAND_CHILD_NEXT)));
        EXPECT_TRUE(FrameIsEnabled(Child(CTL_IME_CAND_CHILD_PREV)));
    });
    WriteShot("CtlImeCandidates");
    // Without a selection the counter counts pages, and no side control but the counter shows.
    Candidates({0, 40, 1, NONE, 10, 10, 10}, FRAME_MSG_IME_CANDIDATE_CHANGE);
    EXPECT_EQ(Counter(), u"2/4");
    EXPECT_EQ(Sides(), (std::vector<int>{1, 0, 0, 0}));
    EXPECT_EQ(SelectedItem(), -1);
    // A short last page: its items show, those past it are disabled; the next button with it.
    Candidates({0, 24, 1, 21, 20, 10, 4}, FRAME_MSG_IME_CANDIDATE_CHANGE);
    Inside([&] {
        EXPECT_TRUE(FrameIsEnabled(Child(CTL_IME_CAND_CHILD_FIRST + 3)));
        EXPECT_FALSE(FrameIsEnabled(Child(CTL_IME_CAND_CHILD_FIRST + 4)));
        EXPECT_FALSE(FrameIsEnabled(Child(CTL_IME_CAND_CHILD_NEXT)));
    });
    EXPECT_EQ(SelectedItem(), (int)CTL_IME_CAND_CHILD_FIRST + 1);
}

TEST_F(CtlImeTest, VerticalListHasTheScrollBar) {
    Candidates({1, 40, 1, 13, 10, 9, 9});
    EXPECT_EQ(Numbers(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(Sides(), (std::vector<int>{0, 0, 0, 1}));
    FrameId bar = Child(CTL_IME_CAND_CHILD_SCROLL);
    Inside([&] {
        CtlScrollRange range = {};
        CtlScrollGetRange(&range, bar);
        EXPECT_EQ(range.max, 39u);
        unsigned page = 0, position = 0;
        FrameSendMsg(bar, CTL_SCROLL_MSG_GET_PAGE, nullptr, &page);
        FrameSendMsg(bar, CTL_SCROLL_MSG_GET_POSITION, nullptr, &position);
        EXPECT_EQ(page, 9u);
        EXPECT_EQ(position, 10u);
        // As high as its items, at least 60 wide.
        Vec2 size = FrameGetPreferredSize(Window());
        EXPECT_GE(size.x, 60);
        EXPECT_GE(size.y, 9 * FrameGetTextHeight(Window()));
    });
}

// Choosing, paging by scroll bar and by the buttons reach the input method.
TEST_F(CtlImeTest, CommandsAndPageKeys) {
    Candidates({1, 40, 1, 13, 10, 10, 10});
    Notify(Child(CTL_IME_CAND_CHILD_FIRST + 3), CTL_TEXT_SELECTABLE_NOTIFY_ACTIVATE);
    EXPECT_EQ(ImeCommands(), (Lines{"3 13", "2 0"}));
    FrameId bar = Child(CTL_IME_CAND_CHILD_SCROLL);
    Notify(bar, CTL_SCROLL_NOTIFY_STEP_FORWARD);
    Notify(bar, CTL_SCROLL_NOTIFY_PAGE_BACK);
    Notify(bar, CTL_SCROLL_NOTIFY_POSITION, 99); // clamped by the bar
    EXPECT_EQ(ImeCommands(), (Lines{"4 11", "4 1", "4 30"}));

    Candidates({0, 40, 1, 13, 10, 10, 10}, FRAME_MSG_IME_CANDIDATE_CHANGE);
    Take();
    Click(Child(CTL_IME_CAND_CHILD_NEXT));
    Step();
    Click(Child(CTL_IME_CAND_CHILD_PREV));
    Step();
    EXPECT_EQ(Take({"KEY_DOWN"}), (Lines{"E KEY_DOWN 26 0", "E KEY_DOWN 27 0"}));
}

// Page sizes come from the input method: past the ten items they are cut, with a log line.
TEST_F(CtlImeTest, OversizedPagesAreCut) {
    CLogCapture log;
    Candidates({0, 40, 1, NONE, 0, 12, 11});
    EXPECT_EQ(Numbers().size(), 10u);
    std::vector<std::u16string> lines = log.Lines();
    EXPECT_EQ(lines, (std::vector<std::u16string>{u"2:Input method: page size 12 taken as 10",
                                                  u"2:Input method: current page size 11 taken as 10"}));
}

TEST_F(CtlImeTest, ReadingWindowSize) {
    auto reading = [&](uint32_t horizontal, unsigned count) {
        std::vector<uint32_t> chars(count, 'a');
        FrameMsgImeReading msg = {{horizontal, count, 0, 4 * count}, chars.data()};
        SendIme(FRAME_MSG_IME_READING, &msg);
        Step();
        Vec2 size = {};
        float line = 0, width = 0;
        Inside([&] {
            FrameId window = FrameGetChild(m_box, CTL_EDIT_CHILD_READING);
            size = FrameGetPreferredSize(window);
            MathRect padding = FrameGetPadding(window);
            size = {size.x - padding.x0 - padding.x1, size.y - padding.y0 - padding.y1};
            line = FrameGetTextHeight(window);
            MathRect wide = {0, 0, 1000, 1000};
            width =
                FrameMeasureText(window, u"a", 1, &wide, FRAME_TEXT_SINGLE_LINE, FRAME_TEXT_STYLE_DEFAULT, 0, nullptr)
                    .x;
        });
        return std::vector<float>{size.x, size.y, line, width};
    };
    std::vector<float> one = reading(0, 1);
    EXPECT_FLOAT_EQ(one[1], 4 * one[2] + 6); // four lines and their gaps
    CLogCapture log;
    std::vector<float> many = reading(1, 25);
    EXPECT_FLOAT_EQ(many[0], 20 * many[3] + 3 * 19);
    EXPECT_EQ(log.Lines(), (std::vector<std::u16string>{u"2:Input method: reading strings 25 taken as 20"}));
}

} // namespace ctl_ime_test
