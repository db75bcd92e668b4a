#include "Base/Os/Linux/OsInputLocal.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlEditHost.h"

using namespace CtlTest;

namespace ctl_edit_input_test {

class CtlEditInputTest : public CtlEditHost {
protected:
    ~CtlEditInputTest() override {
        IOsInput::GetKeys()->capsToggled = false;
        Inside([] { CtlEditSetOskEnabled(false); });
    }
    // A press and release of the left button at a point of the box's client area; a double click when asked.
    void ClickAt(FrameId box, Vec2 point, bool twice = false) {
        MouseIn(box, WM_MOUSEMOVE, point);
        MouseIn(box, WM_LBUTTONDOWN, point);
        MouseIn(box, WM_LBUTTONUP, point);
        if (twice) {
            MouseIn(box, WM_LBUTTONDBLCLK, point);
            MouseIn(box, WM_LBUTTONUP, point);
        }
        Step();
    }
    void Compose(const std::u16string& text, std::vector<uint8_t> attributes, unsigned cursor, bool composing) {
        FrameMsgImeComposition msg = {{cursor, cursor, 0, composing, 0},
                                      text.c_str(),
                                      (unsigned)text.size(),
                                      attributes.empty() ? nullptr : attributes.data(),
                                      (unsigned)attributes.size()};
        SendIme(FRAME_MSG_IME_COMPOSITION, &msg);
    }
    void Open() {
        FrameMsgImeMode mode = {1, 7};
        SendIme(FRAME_MSG_IME_MODE, &mode);
    }

    static unsigned Candidates(const FrameMsgHdr* hdr, void* data, void* result) {
        if (hdr->msgId == FRAME_MSG_EX) s_candidates.push_back(((const FrameMsgImeCandidate*)data)->words[1]);
        return FrameDefProc(hdr, data, result);
    }
    static inline std::vector<unsigned> s_candidates;
};

// The on-screen keyboard of a platform overlay, which keeps what it was asked.
struct Osk : OsInputHandler {
    void Visit(VisitProc, void*) override {}
    bool SupportsOsk() override { return true; }
    int ShowOsk(const float rect[4]) override {
        shown.push_back({rect[0], rect[1], rect[2], rect[3]});
        return 1;
    }
    void HideOsk() override { ++hidden; }
    std::vector<MathRect> shown;
    unsigned hidden = 0;
};

TEST_F(CtlEditInputTest, MousePlacesTheCursorAndDragsASelection) {
    const std::u16string text = u"one two three";
    FrameId box = Box(0);
    Inside([&] { CtlEditSetText(box, text.c_str()); });
    Step();
    ClickAt(box, {Width(box, text, 5) + 1, 6}); // nearer the boundary after "one t"
    Type(box, u"X");
    EXPECT_EQ(Text(box), u"one tXwo three");
    ClickAt(box, {190, 6}); // right of the text: the end
    Type(box, u"!");
    ClickAt(box, {-2, 6}); // left of it: the start
    Type(box, u"^");
    EXPECT_EQ(Text(box), u"^one tXwo three!");

    // Dragging moves the cursor; where the press was stays the selection's other end.
    Inside([&] { CtlEditSetText(box, text.c_str()); });
    Step();
    Vec2 from = {Width(box, text, 4) + 1, 6}, to = {Width(box, text, 7) + 1, 6};
    MouseIn(box, WM_MOUSEMOVE, from);
    MouseIn(box, WM_LBUTTONDOWN, from);
    Step();
    MouseIn(box, WM_MOUSEMOVE, to);
    MouseIn(box, WM_LBUTTONUP, to);
    Step();
    Key(67, CTRL);
    EXPECT_EQ(Clipboard(), u"two");

    // A double click takes the word under the cursor.
    ClickAt(box, {Width(box, text, 10) + 1, 6}, true);
    Key(67, CTRL);
    EXPECT_EQ(Clipboard(), u"three");
}

TEST_F(CtlEditInputTest, CompositionClausesAndRoom) {
    FrameId box = Box(CTL_EDIT_STYLE_ENABLE_IME);
    EXPECT_EQ(ImeCommands(), Lines{"1 0"}); // activated with the focus
    Compose(u"abcde", {1, 1, 2, 2, 2}, 5, true);
    EXPECT_EQ(Text(box), u""); // not open: ignored
    Open();
    Compose(u"abcde", {1, 1, 2, 2, 2}, 5, true);
    EXPECT_EQ(Text(box), u"abcde");
    EXPECT_EQ(TakeLog(), Lines{"7"});
    Step();
    // Each run of equal attribute bytes is one clause, drawn inset by a unit at both ends.
    std::vector<Quad> quads = Quads(box, 4);
    const std::u16string text = u"abcde";
    float left = m_textLeft;
    EXPECT_GT(left, 0); // right of the open input method's marker
    Quad converted = Find(quads, 0xFF64C864), other = Find(quads, 0x8064C864);
    // (quads land on whole pixels)
    EXPECT_NEAR(converted.rect.x0, left + 1, 1);
    EXPECT_NEAR(converted.rect.x1, left + Width(box, text, 2) - 1, 1);
    EXPECT_NEAR(other.rect.x0, left + Width(box, text, 2) + 1, 1);
    EXPECT_NEAR(other.rect.x1, left + Width(box, text, 5) - 1, 1);

    // A composition longer than the room is cut.
    Inside([&] { CtlEditSetMaxLength(box, 4); });
    Compose(u"abcdefgh", {0, 0, 0, 0, 0, 0, 0, 0}, 8, true);
    EXPECT_EQ(Text(box), u"abc");

    // Over the maximum by its selection, a composition stands; with the selection gone there is no room, and the
    // end of the composition cuts it.
    FrameMsgImeComposition wide = {{0, 2, 0, 1, 0}, u"abcde", 5, nullptr, 0};
    SendIme(FRAME_MSG_IME_COMPOSITION, &wide);
    EXPECT_EQ(Text(box), u"abcde");
    FrameMsgImeCursor collapse = {{1, 1, 1}};
    SendIme(FRAME_MSG_IME_CURSOR, &collapse);
    Type(box, u"x");
    EXPECT_EQ(Text(box), u"abcde");
    Compose(u"abcde", {}, 5, false);
    EXPECT_EQ(Text(box), u"abc");

    // Typing commits the composition first; the input method's cursor words set cursor and selection.
    Inside([&] { CtlEditSetMaxLength(box, 100); });
    Compose(u"ab", {0, 0}, 2, true);
    ImeCommands();
    Type(box, u"x");
    EXPECT_EQ(ImeCommands(), Lines{"6 0"});
    EXPECT_EQ(Text(box), u"abx");
    FrameMsgImeCursor cursor = {{1, 3, 1}};
    SendIme(FRAME_MSG_IME_CURSOR, &cursor);
    Key(67, CTRL);
    EXPECT_EQ(Clipboard(), u"bx");
    cursor = {{99, 0, 99}}; // beyond the text: the end
    SendIme(FRAME_MSG_IME_CURSOR, &cursor);
    Key(67, CTRL);
    EXPECT_EQ(Clipboard(), u"abx");

    // Losing the focus cancels a composition and ends the input method's use.
    Compose(u"abxq", {0, 0, 0, 0}, 4, true);
    ImeCommands();
    TakeLog();
    Inside([] { FrameSetFocus(0); });
    EXPECT_EQ(ImeCommands(), (Lines{"5 0", "0 0"}));
    EXPECT_EQ(TakeLog(), (Lines{"7", "9"}));
}

// The candidate window comes from the procedure a skin names; a null one makes none.
TEST_F(CtlEditInputTest, CandidateWindowFromTheChildProcedures) {
    FrameId box = Box(CTL_EDIT_STYLE_ENABLE_IME);
    FrameMsgImeCandidate candidates = {{0, 12, 1, 0, 0, 9, 9, 0}, nullptr};
    m_answer = [](const FrameMsgHdr* hdr, void*, void* result) -> unsigned {
        if (hdr->msgId == CTL_EDIT_MSG_CHILD_PROCS) ((CtlEditChildProcs*)result)->candidates = nullptr;
        return 0;
    };
    SendIme(FRAME_MSG_IME_CANDIDATE_OPEN, &candidates);
    Inside([&] { EXPECT_EQ(FrameGetChild(box, CTL_EDIT_CHILD_CANDIDATES), 0u); });

    m_answer = [](const FrameMsgHdr* hdr, void*, void* result) -> unsigned {
        if (hdr->msgId == CTL_EDIT_MSG_CHILD_PROCS) ((CtlEditChildProcs*)result)->candidates = Candidates;
        return 0;
    };
    s_candidates.clear();
    SendIme(FRAME_MSG_IME_CANDIDATE_OPEN, &candidates);
    candidates.words[1] = 13;
    SendIme(FRAME_MSG_IME_CANDIDATE_CHANGE, &candidates);
    EXPECT_EQ(s_candidates, (std::vector<unsigned>{12, 13}));
    Inside([&] { EXPECT_NE(FrameGetChild(box, CTL_EDIT_CHILD_CANDIDATES), 0u); });
    SendIme(FRAME_MSG_IME_CANDIDATE_CLOSE, nullptr);
    Inside([&] { EXPECT_EQ(FrameGetChild(box, CTL_EDIT_CHILD_CANDIDATES), 0u); });
}

// A password box shows the notice its skin answers while Caps Lock is on, left of the box, and fades it out.
TEST_F(CtlEditInputTest, CapsLockNotice) {
    const CodedString* notice = nullptr;
    Inside([&] { notice = TextEncodeId(5); });
    m_answer = [notice](const FrameMsgHdr* hdr, void*, void* result) -> unsigned {
        if (hdr->msgId == CTL_EDIT_MSG_CAPS_NOTICE) ((CtlEditCapsNotice*)result)->text = notice;
        return 0;
    };
    FrameId box = Box(CTL_EDIT_STYLE_PASSWORD);
    auto shown = [&] {
        FrameId child = 0;
        Inside([&] { child = FrameGetChild(box, CTL_EDIT_CHILD_CAPS_NOTICE); });
        return child;
    };
    EXPECT_EQ(shown(), 0u);
    IOsInput::GetKeys()->capsToggled = true;
    Key(OS_KEY_CAPS_LOCK);
    FrameId child = shown();
    ASSERT_NE(child, 0u);
    Run(0.3f);
    Inside([&] {
        EXPECT_FLOAT_EQ(FrameGetOpacity(child), 1);
        Vec2 position, size;
        FrameGetRect(child, &position, &size, nullptr, nullptr);
        EXPECT_FLOAT_EQ(position.x + size.x, -4 - 16); // 16 left of the box's edge, outside its padding
        EXPECT_FLOAT_EQ(position.y + size.y, -4);
    });
    Type(box, u"a");
    Run(0.3f);
    EXPECT_EQ(shown(), 0u);
    // Focus brings it back while Caps Lock is on; off, it goes.
    Inside([] { FrameSetFocus(0); });
    Run(0.3f);
    Inside([&] { FrameSetFocus(box); });
    EXPECT_NE(shown(), 0u);
    IOsInput::GetKeys()->capsToggled = false;
    Key(OS_KEY_CAPS_LOCK);
    Run(0.3f);
    EXPECT_EQ(shown(), 0u);
}

// Asked before the first layout, the keyboard shows after it over the box; losing the focus hides it.
TEST_F(CtlEditInputTest, OnScreenKeyboard) {
    Osk osk;
    Inside([&] {
        OsInputHandlerAdd(&osk, 0);
        CtlEditSetOskEnabled(true);
    });
    FrameId box = Box(0);
    ASSERT_EQ(osk.shown.size(), 1u);
    float pixel = 0;
    Inside([&] { pixel = FrameGetPixelSize(); });
    const MathRect& rect = osk.shown[0]; // pixels, y down
    EXPECT_NEAR(rect.x0, 24 / pixel, 1);
    EXPECT_NEAR(rect.x1, 216 / pixel, 1);
    EXPECT_NEAR(rect.y1 - rect.y0, 12 / pixel, 1);
    FrameMsgGamepadAction action = {0, 1, 0};
    Inside([&] { EXPECT_EQ(IFrame::SendTop(IFrame::Lookup(box), FRAME_MSG_GAMEPAD_ACTION, &action, nullptr), 1u); });
    Inside([] { FrameSetFocus(0); });
    EXPECT_EQ(osk.hidden, 1u);
    Inside([&] { OsInputHandlerRemove(&osk); });
}

// An owner may destroy the box when told that it gained the focus: the box then touches nothing of itself, and
// asks neither for the input method nor for the on-screen keyboard.
TEST_F(CtlEditInputTest, OwnerDestroysTheBoxWhenItGainsTheFocus) {
    Osk osk;
    Inside([&] {
        OsInputHandlerAdd(&osk, 0);
        CtlEditSetOskEnabled(true);
    });
    FrameId box = Over("E", m_parent, {20, 20}, {200, 20}, CTL_EDIT_STYLE_ENABLE_IME, CtlEditProc);
    Step(); // laid out, so that a request would show the keyboard at once
    ImeCommands();
    unsigned focusNotices = 0;
    m_answer = [&](const FrameMsgHdr* hdr, void* data, void*) -> unsigned {
        if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY && hdr->frameId == m_parent &&
            ((const FrameMsgNotify*)data)->notifyId == CTL_EDIT_NOTIFY_FOCUS) {
            ++focusNotices;
            FrameDestroy(box);
        }
        return 0;
    };
    Inside([&] { FrameSetFocus(box); });
    Step();
    EXPECT_EQ(focusNotices, 1u);
    Inside([&] { EXPECT_FALSE(FrameIsValid(box)); });
    EXPECT_TRUE(osk.shown.empty());
    EXPECT_EQ(ImeCommands(), Lines{});
    m_answer = nullptr;
    Inside([&] { OsInputHandlerRemove(&osk); });
}

TEST_F(CtlEditInputTest, HighlightRunsAndAHugeClipboard) {
    const std::u16string text = u"abcd";
    FrameId box = Box(0);
    const uint32_t values[4] = {0, 1, 1, 2}; // value 2 has no default art
    Inside([&] {
        CtlEditSetText(box, text.c_str());
        CtlEditSetHighlights(box, 4, values);
    });
    Step();
    std::vector<Quad> quads = Quads(box, 4);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_TRUE(SameColor(quads[0].color, 0x80FA3232));
    EXPECT_NEAR(quads[0].rect.x0, m_textLeft + Width(box, text, 1), 1);
    EXPECT_NEAR(quads[0].rect.x1, m_textLeft + Width(box, text, 3), 1);

    // A megabyte on the clipboard: only the room is taken.
    Inside([&] { CtlEditSetMaxLength(box, 11); });
    Key(65, CTRL);
    SetClipboard(std::u16string(1 << 20, u'x'));
    Key(86, CTRL);
    EXPECT_EQ(Text(box), std::u16string(10, u'x'));
}

} // namespace ctl_edit_input_test
