// The game edit box and its small controls: the edit skin's art by state and its answers, the skinned
// auto-complete list and input-method windows, the small and expand buttons, and the hide-interface box.
#include "Ui/Controls/UiCtlEdit.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Event/Event.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlShell.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiSkinHost.h"

using namespace UiSkinTest;

namespace ui_ctl_edit_test {

class UiCtlEditTest : public UiSkinHost {
protected:
    UiCtlEditTest() { m_parent = Plain("P", Root(), {0, 0}, {900, 450}); }
    ~UiCtlEditTest() override { SetImeState(0, 0); }
    FrameId Skinned(const char* name, FrameProc proc, Vec2 position, Vec2 size, unsigned style = 0) {
        return Over(name, m_parent, position, size, style, proc);
    }
    void Focus(FrameId frame) {
        Inside([&] { FrameSetFocus(frame); });
        Step();
    }
    static void SetImeState(unsigned mode, unsigned language) {
        uint32_t record[3] = {0, mode, language};
        EventSetImeMode(record);
    }

    FrameId m_parent = 0;
};

// The status marker's image by language and mode: sub-mode 3 of traditional Chinese is image 7, of simplified
// Chinese image 18.
TEST_F(UiCtlEditTest, ImeMarkerImages) {
    struct Case {
        unsigned language, mode, image;
    };
    const Case cases[] = {{UI_IME_LANG_CHT, 0x30000, 7},
                          {UI_IME_LANG_CHS, 0x30000, 18},
                          {UI_IME_LANG_CHS, 0x10001, 16},
                          {1, 1, 1},
                          {4, 0, 0},
                          {UI_IME_LANG_CHT, 0xFFFF, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(UiCtlEditImeMarker(c.language, c.mode), c.image) << c.language << " " << c.mode;
    EXPECT_DEATH(UiCtlEditImeMarker(1, 0x10000), "imeLang == IME_LANG_CHT \\|\\| imeLang == IME_LANG_CHS");
}

// The background follows the focus, except that a read-only box keeps the unfocused art; the marker shows only
// focused and for a language that has one.
TEST_F(UiCtlEditTest, EditBoxArtByState) {
    FrameId box = Skinned("E", UiCtlEditProc, {20, 20}, {200, 24}, CTL_EDIT_STYLE_ENABLE_IME);
    FrameId other = Skinned("O", UiCtlEditProc, {20, 80}, {200, 24});
    Step();
    EXPECT_EQ(ArtIds(box, 0), std::vector<uint32_t>{134716});
    EXPECT_EQ(Padding(box), (std::vector<float>{6, 3, 6, 3}));
    Focus(box);
    EXPECT_EQ(ArtIds(box, 0), std::vector<uint32_t>{134717});
    WriteShot("UiCtlEditFocused");
    Focus(other);
    Inside([&] { CtlSendValue89(box, 1); }); // read-only
    Focus(box);
    EXPECT_EQ(ArtIds(box, 0), std::vector<uint32_t>{134716});
    Inside([&] { CtlSendValue89(box, 0); });

    // The input method opens with a Chinese language: the marker is the status list's art.
    SetImeState(0x30000, UI_IME_LANG_CHT);
    FrameMsgImeMode mode = {1, UI_IME_LANG_CHT};
    SendIme(FRAME_MSG_IME_MODE, &mode);
    Step();
    EXPECT_EQ(ArtIds(box, 9), std::vector<uint32_t>{8959});
    SetImeState(0x30000, UI_IME_LANG_NO_MARKER);
    Inside([&] { FrameInvalidate(box); });
    Step();
    EXPECT_EQ(ArtIds(box, 9), std::vector<uint32_t>{});

    // Disabled, the text turns grey without the box being made again.
    Inside([&] { FrameEnable(other, 0); });
    Step();
    EXPECT_EQ(ArtIds(other, 0), std::vector<uint32_t>{134716});
    WriteShot("UiCtlEditDisabled");
}

// What the edit skin answers the box's questions with: the Caps Lock notice and the input-method windows.
TEST_F(UiCtlEditTest, EditSkinAnswers) {
    FrameId box = Skinned("E", UiCtlEditProc, {20, 20}, {200, 24});
    CtlEditChildProcs procs = {};
    CtlEditCapsNotice notice = {};
    Inside([&] {
        FrameSendMsg(box, CTL_EDIT_MSG_CHILD_PROCS, nullptr, &procs);
        FrameSendMsg(box, CTL_EDIT_MSG_CAPS_NOTICE, nullptr, &notice);
    });
    EXPECT_EQ(procs.candidates, UiCtlImeCandProc);
    EXPECT_EQ(procs.reading, UiCtlImeReadingProc);
    EXPECT_EQ(procs.scroll, UiCtlScrollProc);
    EXPECT_EQ(notice.skin, UiCtlTipProc);
    EXPECT_NE(notice.text, nullptr);
}

// The skinned candidate window: its skin record's procedures make the children, the border class sits on it,
// and the page buttons are labelled and padded small.
TEST_F(UiCtlEditTest, SkinnedInputMethodWindows) {
    FrameId box = Skinned("E", UiCtlEditProc, {20, 200}, {200, 24}, CTL_EDIT_STYLE_ENABLE_IME);
    Focus(box);
    FrameMsgImeMode mode = {1, 7};
    SendIme(FRAME_MSG_IME_MODE, &mode);
    const char16_t texts[] = u"one\0two";
    FrameMsgImeCandidate candidates = {{0, 2, 1, 0, 0, 2, 2, sizeof texts}, texts};
    SendIme(FRAME_MSG_IME_CANDIDATE_OPEN, &candidates);
    uint32_t chars[2] = {'a', 'b'};
    FrameMsgImeReading reading = {{0, 2, 0, 8}, chars};
    SendIme(FRAME_MSG_IME_READING, &reading);
    Step();
    FrameId window = 0, next = 0, readingWindow = 0;
    Inside([&] {
        window = FrameGetChild(box, CTL_EDIT_CHILD_CANDIDATES);
        readingWindow = FrameGetChild(box, CTL_EDIT_CHILD_READING);
        next = FrameGetChild(window, CTL_IME_CAND_CHILD_NEXT);
        EXPECT_TRUE(FrameHasClass(window, UiCtlBorderProc));
        EXPECT_TRUE(FrameHasClass(readingWindow, UiCtlBorderProc));
        EXPECT_TRUE(FrameHasClass(next, UiCtlImeCandPageNextProc));
        EXPECT_TRUE(FrameHasClass(FrameGetChild(window, CTL_IME_CAND_CHILD_PREV), UiCtlImeCandPagePrevProc));
        EXPECT_TRUE(FrameHasClass(FrameGetChild(window, CTL_IME_CAND_CHILD_FIRST), UiCtlImeCandItemProc));
        EXPECT_TRUE(FrameHasClass(FrameGetChild(window, CTL_IME_CAND_CHILD_SCROLL), UiCtlScrollProc));
        EXPECT_TRUE(FrameHasClass(FrameGetChild(window, CTL_IME_CAND_CHILD_COUNTER), UiCtlImeCandTextProc));
    });
    EXPECT_EQ(Padding(next), (std::vector<float>{4, 4, 4, 4}));
    // The border's background art (flags 4) under the engine's dimming; the reading window draws no background of its
    // own.
    EXPECT_EQ(ArtIds(window, 0), std::vector<uint32_t>({134697, 0}));
    EXPECT_EQ(ArtIds(readingWindow, 0), std::vector<uint32_t>{134697});
    WriteShot("UiCtlImeWindows");
}

// The auto-complete list of the skinned box: the skin's record places it, and above its box it mirrors its art and
// swaps its top and bottom padding.
TEST_F(UiCtlEditTest, AutoCompleteListMirrorsAboveTheBox) {
    const char16_t candidates[] = u"Alpha\0alpine";
    auto open = [&](Vec2 position) {
        FrameId box = Skinned("A", UiCtlEditAutoCompleteProc, position, {200, 24});
        Inside([&] { CtlEditAutoCompleteSetCandidates(box, candidates, sizeof candidates / 2); });
        Focus(box);
        Inside([&] {
            FrameMsgKey key = {'a', 0, 0};
            IFrame::SendTop(IFrame::Lookup(box), FRAME_MSG_CHAR, &key, nullptr);
        });
        Step();
        Step();
        FrameId list = 0;
        Inside([&] { list = FrameGetChild(box, CTL_EDIT_AUTOCOMPLETE_CHILD_LIST); });
        return list;
    };
    FrameId below = open({300, 300});
    ASSERT_NE(below, 0u);
    EXPECT_EQ(Padding(below), (std::vector<float>{4, 4, 4, 2}));
    std::vector<Art> art = Arts(below, 0);
    ASSERT_EQ(art.size(), 1u);
    EXPECT_EQ(art[0].fileId, 142998u);
    EXPECT_EQ(art[0].first.y, art[0].bounds.y0); // as it is: rows from the bottom
    Vec2 size = {};
    Inside([&] { FrameGetRect(below, nullptr, &size, nullptr, nullptr); });
    EXPECT_FLOAT_EQ(size.x, 200 - 1 - 1); // x offset 1, width added -1

    FrameId above = open({300, 5});
    ASSERT_NE(above, 0u);
    Step();
    EXPECT_EQ(Padding(above), (std::vector<float>{4, 2, 4, 4}));
    art = Arts(above, 0);
    ASSERT_EQ(art.size(), 1u);
    EXPECT_EQ(art[0].first.y, art[0].bounds.y1); // mirrored
    WriteShot("UiCtlAutoComplete");
}

TEST_F(UiCtlEditTest, SmallAndExpandButtons) {
    FrameId small = Skinned("S", UiCtlSmallBtnProc, {20, 20}, {80, 40}, CTL_BTN_STYLE_CHECKBOX);
    FrameId expand = Skinned("X", UiCtlBtnExpandProc, {200, 20}, {16, 16});
    Step();
    EXPECT_EQ(Padding(small), (std::vector<float>{10, 10, 10, 10}));
    EXPECT_EQ(ArtIds(small, 0), std::vector<uint32_t>{}); // nothing until pointed at
    EXPECT_EQ(Padding(expand), (std::vector<float>{0, 0, 0, 0}));
    Inside([&] { EXPECT_TRUE(FrameTestStyles(expand, 0x30000) == 0x30000); });
    MouseIn(small, WM_MOUSEMOVE, {20, 20});
    Step();
    EXPECT_EQ(ArtIds(small, 0), std::vector<uint32_t>{134696});
    MouseIn(small, WM_LBUTTONDOWN, {20, 20});
    Step();
    EXPECT_EQ(ArtIds(small, 0), std::vector<uint32_t>{134698});
    EXPECT_EQ(Padding(small), (std::vector<float>{12, 8, 8, 12}));
    MouseIn(small, WM_LBUTTONUP, {20, 20});
    Step();
    EXPECT_EQ(ArtIds(small, 4), std::vector<uint32_t>{157942}); // checked
    CtlBtnMetrics metrics = {};
    Inside([&] { FrameSendMsg(small, CTL_BTN_MSG_METRICS, nullptr, &metrics); });
    EXPECT_EQ((std::vector<float>{metrics.checkHeight, metrics.checkWidth, metrics.checkGap}),
              (std::vector<float>{32, 32, 8}));
}

// Checked with no input, the interface hides 11 s later; the mouse shows it and the countdown starts again after
// a second; a second box destroys the first.
TEST_F(UiCtlEditTest, HideInterfaceBox) {
    FrameId box = Skinned("H", UiCtlHideUiProc, {20, 20}, {200, 30});
    Step();
    auto shown = [&] {
        int ui = 0;
        Inside([&] { ui = FrameIsUiShown(); });
        return ui != 0;
    };
    Inside([&] { CtlSendValue85(box, 1); });
    Run(10.8f);
    EXPECT_TRUE(shown());
    Run(0.4f);
    EXPECT_FALSE(shown());
    Mouse(WM_MOUSEMOVE, {300, 300});
    Step();
    EXPECT_TRUE(shown());
    Run(10.8f);
    EXPECT_TRUE(shown());
    Run(0.4f);
    EXPECT_FALSE(shown());

    FrameId second = Skinned("H2", UiCtlHideUiProc, {20, 100}, {200, 30});
    Inside([&] {
        EXPECT_FALSE(FrameIsValid(box));
        EXPECT_TRUE(FrameIsValid(second));
    });
    EXPECT_TRUE(shown()); // the first box showed the interface as it went
    // Unchecked, nothing hides it.
    Inside([&] {
        CtlSendValue85(second, 1);
        CtlSendValue85(second, 0);
    });
    Run(12);
    EXPECT_TRUE(shown());
}

} // namespace ui_ctl_edit_test
