// The countdown's seconds and text, the reconnect dialog: Yes held for the countdown, the answers its parent
// hears; and the PvP/PvE choice: the card it starts on and the answers of Next and Back.
#include <string>
#include <vector>

#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameMsg.h"
#include "GameState/CodedTree.h"
#include "Ui/Controls/UiCtlShell.h"
#include "Ui/Harness/UiHarness.h"
#include "Ui/UiCardSelect.h"
#include "Ui/UiReconnect.h"

namespace ui_reconnect_test {

// Codes of the dialog's children, which Child() looks up. TIMER is present only while a countdown
// runs, so its absence is something the tests check too.
enum : unsigned {
    TIMER = 2,
    YES = 3,
    NO = 4,
};

enum : unsigned {
    CHOICE_CARDS = 2,
    CHOICE_BACK = 3,
    CHOICE_NEXT = 4,
};
constexpr unsigned KEY_FORWARD = 30;

// Globals because ParentProc is a plain function with no object to write to. The two lists grow
// together, so entry i of one belongs to entry i of the other.
std::vector<unsigned> s_heard;
std::vector<uintptr_t> s_heardData;
// Stands in as the parent and records what its child reports. The message id is tested first,
// since data is read as a FrameMsgNotify only for that message; ids below FRAME_NOTIFY_EX are not
// recorded. Every message, recorded or not, still goes on to FrameDefProc.
unsigned ParentProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY && ((const FrameMsgNotify*)data)->notifyId >= FRAME_NOTIFY_EX) {
        s_heard.push_back(((const FrameMsgNotify*)data)->notifyId);
        // The pointer itself is the value (the card's index for Next), so it is kept as a number
        // and never dereferenced.
        s_heardData.push_back((uintptr_t)((const FrameMsgNotify*)data)->data);
    }
    return FrameDefProc(hdr, data, result);
}

class UiReconnectTest : public UiHarness {
protected:
    void SetUp() override {
        ASSERT_TRUE(Start());
        // The lists outlive each test's fixture, so answers left from an earlier test would
        // otherwise count in this one.
        s_heard.clear();
        s_heardData.clear();
    }
    FrameId Show(uint32_t countdown) {
        FrameId dialog = 0;
        Inside([&] {
            FrameId parent = FrameCreate(0, 0, 0, ParentProc, 0, nullptr);
            // Lives only until the lambda returns, so the dialog can read it through the pointer
            // only while it is being created.
            const UiReconnectParam param = {countdown, 47344};
            dialog = FrameCreate(parent, 0x20, 9, UiReconnectProc, (uintptr_t)&param, nullptr);
        });
        return dialog;
    }
    FrameId Child(FrameId dialog, unsigned code) {
        FrameId child = 0;
        Inside([&] { child = FrameGetChild(dialog, code); });
        return child;
    }
    bool Enabled(FrameId frame) {
        bool enabled = false;
        Inside([&] { enabled = FrameIsEnabled(frame) != 0; });
        return enabled;
    }
    // Needs the TIMER child to exist, so callers check for it first.
    std::string Timer(FrameId dialog) {
        std::string text;
        Inside([&] {
            TArray<char16_t> coded;
            FrameSendMsg(FrameGetChild(dialog, TIMER), CTL_TEXT_MSG_GET_CODED, nullptr, &coded);
            text = CodedTree(coded.Ptr());
        });
        return text;
    }
};

TEST_F(UiReconnectTest, Countdown) {
    struct Case {
        float from, advance;
        int seconds;
        bool changed;
        const char* text;
    };
    // Seconds round down, not toward zero: 1.8 + 0.3 = 2.1 gives 2, while -2.5 gives -3. The text
    // drops the sign and splits off minutes, so -75 reads 01 and 15. A change means the whole
    // second differs: -0.5 + 0.6 goes from -1 to 0.
    const Case cases[] = {
        {1.8f, 0.3f, 2, true, "1130(7:'00',8:'02')"}, {1.2f, 0.3f, 1, false, "1130(7:'00',8:'01')"},
        {-2.5f, 0, -3, false, "1130(7:'00',8:'03')"}, {-0.1f, 0, -1, false, "1130(7:'00',8:'01')"},
        {-75, 0, -75, false, "1130(7:'01',8:'15')"},  {-0.5f, 0.6f, 0, true, "1130(7:'00',8:'00')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        UiCountdown countdown = {c.from};
        // Starts as the opposite of the expected answer, so Advance must write it in both cases to
        // pass.
        bool changed = !c.changed;
        countdown.Advance(c.advance, &changed);
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(countdown.GetSeconds(), c.seconds);
        Inside([&] { EXPECT_EQ(CodedTree(countdown.Format()), c.text); });
    }
}

// Yes waits out three seconds, counting down in the timer text; then the text goes and Yes answers.
TEST_F(UiReconnectTest, CountdownHoldsYes) {
    // The 1 only turns the countdown on; it is not its length, as the text starts at 03.
    FrameId dialog = Show(1);
    FrameId yes = Child(dialog, YES);
    std::vector<std::string> shown;
    // The limit of 400 steps ends the loop if the timer never goes away; the check after it then
    // fails instead of the test hanging.
    for (unsigned step = 0; step < 400 && Child(dialog, TIMER); ++step) {
        std::string text = Timer(dialog);
        // Many frames show the same second, so a text is kept only when it differs from the last.
        if (shown.empty() || shown.back() != text) shown.push_back(text);
        EXPECT_FALSE(Enabled(yes));
        Step();
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"1130(7:'00',8:'03')", "1130(7:'00',8:'02')", "1130(7:'00',8:'01')"}));
    EXPECT_FALSE(Child(dialog, TIMER));
    EXPECT_TRUE(Enabled(yes));
    Click(yes);
    EXPECT_EQ(s_heard, std::vector<unsigned>{UI_RECONNECT_YES});
}

TEST_F(UiReconnectTest, WithoutCountdownYesAnswersAtOnce) {
    FrameId dialog = Show(0);
    EXPECT_TRUE(Enabled(Child(dialog, YES)));
    EXPECT_FALSE(Child(dialog, TIMER));
    // No comes first to show that the dialog still answers Yes afterwards.
    Click(Child(dialog, NO));
    Click(Child(dialog, YES));
    EXPECT_EQ(s_heard, (std::vector<unsigned>{UI_RECONNECT_NO, UI_RECONNECT_YES}));
}

// The choice starts on the PvE card; Next answers with the chosen card, the arrow keys choosing the other; Back
// answers and leaves the panel disabled.
TEST_F(UiReconnectTest, PvpChoiceStartsOnPveAndNextTellsTheCard) {
    FrameId choice = 0;
    Inside([&] {
        FrameId parent = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 0, ParentProc, 0, nullptr);
        choice = FrameCreate(parent, FRAME_STYLE_FILL_PARENT, 2, UiPvpChoiceProc, 0, nullptr);
    });
    Steps(2);
    FrameId cards = Child(choice, CHOICE_CARDS);
    auto selected = [&] {
        // No card has index 99, so a message left unanswered cannot pass for card 0.
        unsigned index = 99;
        Inside([&] { FrameSendMsg(cards, UI_CARD_MSG_GET_SELECTED, nullptr, &index); });
        return index;
    };
    EXPECT_EQ(selected(), 0u);
    Click(Child(choice, CHOICE_NEXT));
    KeyAction(cards, KEY_FORWARD, 0);
    EXPECT_EQ(selected(), 1u);
    Click(Child(choice, CHOICE_NEXT));
    EXPECT_EQ(s_heard, (std::vector<unsigned>{UI_PVP_CHOICE_NEXT, UI_PVP_CHOICE_NEXT}));
    EXPECT_EQ(s_heardData, (std::vector<uintptr_t>{0, 1}));

    // Comes last because it leaves the panel disabled; the two Next answers are still in the list,
    // hence back().
    Click(Child(choice, CHOICE_BACK));
    EXPECT_EQ(s_heard.back(), UI_PVP_CHOICE_BACK);
    EXPECT_FALSE(Enabled(choice));
}

} // namespace ui_reconnect_test
