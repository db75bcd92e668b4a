// The window skins: the dialog's padding, hit areas, close keys, title and background, the text box and the tip.
#include "Ui/Controls/UiCtlDlg.h"

#include <cmath>

#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Controls/UiCtlShell.h"
#include "Ui/Controls/UiSkinHost.h"

using namespace UiSkinTest;

namespace ui_ctl_dlg_test {

class UiCtlDlgTest : public UiSkinHost {
protected:
    UiCtlDlgTest() { m_parent = Plain("P", Root(), {0, 0}, {900, 450}); }
    ~UiCtlDlgTest() override { UiCtlShellLendNeutral(); }

    FrameId Window(FrameProc skin, unsigned classFlags, Vec2 size = {300, 200}) {
        FrameId frame = Dialog("D", {100, 100}, size);
        Inside([&] { FrameAddClass(frame, skin, classFlags); });
        return frame;
    }
    unsigned Hit(FrameId frame, float x, float y) {
        unsigned code = 0;
        Inside([&] {
            FrameMsgHitTest hit = {x, y, 300, 200, &code};
            IFrame::SendTop(IFrame::Lookup(frame), FRAME_MSG_HIT_TEST_FRAME, &hit, nullptr);
        });
        return code;
    }
    // Sends the key to the window; whether it is still there.
    bool Survives(FrameId frame, unsigned key) {
        bool alive = false;
        Inside([&] {
            FrameMsgKey msg = {key, 0, 0};
            IFrame::SendTop(IFrame::Lookup(frame), FRAME_MSG_KEY_DOWN, &msg, nullptr);
            alive = FrameIsValid(frame);
        });
        return alive;
    }

    // The images of a layer, left to right, by their place in the eight-image button list.
    std::vector<int> Images(FrameId frame, unsigned layer) {
        std::vector<Quad> quads = Quads(frame, layer);
        std::sort(quads.begin(), quads.end(), [](const Quad& a, const Quad& b) { return a.rect.x0 < b.rect.x0; });
        std::vector<int> images;
        for (const Quad& quad : quads)
            images.push_back((int)std::lround(quad.uv0.x * 8));
        return images;
    }
    // The mouse at a point of the frame's rectangle (the client lies inside the padding).
    void MouseAt(FrameId frame, uint32_t message, Vec2 point) {
        std::vector<float> pad = Padding(frame);
        MouseIn(frame, message, {point.x - pad[0], point.y - pad[1]});
        Step();
    }

    FrameId m_parent = 0;
};

TEST_F(UiCtlDlgTest, Padding) {
    struct Case {
        unsigned flags;
        std::vector<float> padding;
    };
    const Case cases[] = {
        {0, {14, 16, 14, 10}},
        {UI_CTL_DLG_TITLE, {14, 16, 14, 30}},
        {UI_CTL_DLG_RESIZE_B, {14, 16, 14, 30}}, // a resize corner brings the title bar
        {UI_CTL_DLG_NO_PADDING, {9, 10, 9, 3}},
        {UI_CTL_DLG_CLOSE, {14, 16, 14, 16}},
        {UI_CTL_DLG_HELP | UI_CTL_DLG_NO_PADDING, {9, 10, 9, 16}},
        {UI_CTL_DLG_TITLE | UI_CTL_DLG_NO_PADDING | UI_CTL_DLG_CLOSE, {9, 10, 9, 23}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(Padding(Window(UiCtlDlgProc, c.flags)), c.padding);
    }
    EXPECT_EQ(Padding(Window(UiCtlTipProc, 0)), (std::vector<float>{7, 9, 7, 9}));
    EXPECT_EQ(Padding(Window(UiCtlTipProc, UI_CTL_TIP_CLOSE)), (std::vector<float>{7, 9, 7, 20}));
}

// Points from the frame's origin, asked of a 300 x 200 frame rectangle.
TEST_F(UiCtlDlgTest, HitAreas) {
    struct Case {
        unsigned flags;
        float x, y;
        unsigned code;
    };
    const Case cases[] = {
        {UI_CTL_DLG_RESIZE_A, 273, 23, 9},
        {UI_CTL_DLG_RESIZE_B, 290, 1, 10},
        {UI_CTL_DLG_RESIZE_A | UI_CTL_DLG_RESIZE_B, 299, 0, 6},
        {UI_CTL_DLG_RESIZE_A, 271, 10, 0}, // more than 28 from the right
        {UI_CTL_DLG_RESIZE_A, 290, 24, 0}, // 24 up
        {0, 295, 5, 0},                    // no resize flag
        {UI_CTL_DLG_CLOSE, 285, 195, 2},   // the square under (290, 202)
        {UI_CTL_DLG_CLOSE, 291, 195, 0},
        {UI_CTL_DLG_CLOSE | UI_CTL_DLG_TITLE, 291, 195, 2}, // under (292, 198)
        {UI_CTL_DLG_CLOSE | UI_CTL_DLG_TITLE, 100, 185, 12},
        {UI_CTL_DLG_TITLE, 100, 179, 0},
        {UI_CTL_DLG_HELP, 265, 195, 13}, // under (272, 202)
        {UI_CTL_DLG_HELP | UI_CTL_DLG_TITLE, 273, 190, 13},
        {UI_CTL_DLG_RESIZE_A | UI_CTL_DLG_CLOSE, 290, 190, 2}, // the title bar comes with the corner
        // The frame is asked about points beyond it too: far right and below it, or above it, is neither.
        {UI_CTL_DLG_RESIZE_A | UI_CTL_DLG_RESIZE_B, 800, -300, 0},
        {UI_CTL_DLG_RESIZE_A | UI_CTL_DLG_RESIZE_B, 299, -1, 0},
        {UI_CTL_DLG_TITLE, 100, 400, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.flags) + " " + std::to_string(c.x) + " " + std::to_string(c.y));
        EXPECT_EQ(Hit(Window(UiCtlDlgProc, c.flags), c.x, c.y), c.code);
    }
    EXPECT_EQ(Hit(Window(UiCtlTipProc, UI_CTL_TIP_CLOSE), 290, 190), 2u);
    EXPECT_EQ(Hit(Window(UiCtlTipProc, 0), 290, 190), 0u);
}

struct EscapeOff : CUiCtlShellDouble {
    uint32_t GetPrefFlag(unsigned pref) override { return pref == 69; }
};

TEST_F(UiCtlDlgTest, CloseKeys) {
    FrameId plain = Window(UiCtlDlgProc, 0);
    EXPECT_EQ(Registered(plain), Lines{});
    EXPECT_TRUE(Survives(plain, 9));
    EXPECT_TRUE(Survives(plain, 302));
    FrameId fixed = Window(UiCtlDlgProc, UI_CTL_DLG_CLOSE | UI_CTL_DLG_NO_CLOSE_KEYS);
    EXPECT_EQ(Registered(fixed), Lines{});
    EXPECT_TRUE(Survives(fixed, 9));

    FrameId closable = Window(UiCtlDlgProc, UI_CTL_DLG_CLOSE);
    EXPECT_EQ(Registered(closable), (Lines{"302 0", "9 0"}));
    EXPECT_FALSE(Survives(closable, 9));

    // With the preference only the close key closes; the registrations follow the preference's change.
    closable = Window(UiCtlDlgProc, UI_CTL_DLG_CLOSE);
    static EscapeOff escapeOff;
    UiCtlShellSet(&escapeOff);
    Inside([&] {
        const uint32_t changed[2] = {69, 1};
        IFrame::SendTop(IFrame::Lookup(closable), UI_MSG_PREF_FLAG_CHANGED, (void*)changed, nullptr);
    });
    EXPECT_EQ(Registered(closable), Lines{"302 0"});
    EXPECT_TRUE(Survives(closable, 9));
    EXPECT_FALSE(Survives(closable, 302));
}

// The close and help images follow the mouse over them; the tip's close image does the same.
TEST_F(UiCtlDlgTest, ButtonImagesFollowTheMouse) {
    FrameId frame = Window(UiCtlDlgProc, UI_CTL_DLG_CLOSE | UI_CTL_DLG_HELP);
    Step();
    EXPECT_EQ(Images(frame, 2), (std::vector<int>{3, 0}));
    MouseAt(frame, WM_MOUSEMOVE, {285, 195});
    EXPECT_EQ(Images(frame, 2), (std::vector<int>{3, 1}));
    MouseAt(frame, WM_LBUTTONDOWN, {285, 195});
    EXPECT_EQ(Images(frame, 2), (std::vector<int>{3, 2}));
    MouseAt(frame, WM_MOUSEMOVE, {150, 100}); // still held, off the button
    EXPECT_EQ(Images(frame, 2), (std::vector<int>{3, 0}));
    MouseAt(frame, WM_LBUTTONUP, {150, 100});
    MouseAt(frame, WM_MOUSEMOVE, {265, 195});
    EXPECT_EQ(Images(frame, 2), (std::vector<int>{4, 0}));
    MouseAt(frame, WM_MOUSEMOVE, {150, 100});
    EXPECT_EQ(Images(frame, 2), (std::vector<int>{3, 0}));

    FrameId tip = Window(UiCtlTipProc, UI_CTL_TIP_CLOSE);
    Step();
    EXPECT_EQ(Images(tip, 2), std::vector<int>{0});
    MouseAt(tip, WM_MOUSEMOVE, {290, 190});
    EXPECT_EQ(Images(tip, 2), std::vector<int>{1});
}

HFrameImageList s_glyphs;
struct CloseGlyph : CUiCtlShellDouble {
    bool GetActionGlyph(unsigned action, HFrameImageList* list, unsigned* index, unsigned*,
                        FrameGamepadBindingDesc*) override {
        if (action != 302) return false;
        *list = s_glyphs;
        *index = 1;
        return true;
    }
};

// With the gamepad active a closable window shows the glyph of the close action beside its close button.
TEST_F(UiCtlDlgTest, GamepadCloseGlyph) {
    Inside([&] {
        s_glyphs = FrameImageListCreate(GR_FORMAT_ARGB8888, 0, 0, {16, 16});
        for (unsigned i = 0; i < 2; ++i)
            FrameImageListAllocIndex(s_glyphs);
    });
    static CloseGlyph closeGlyph;
    UiCtlShellSet(&closeGlyph);
    FrameId closable = Window(UiCtlDlgProc, UI_CTL_DLG_CLOSE);
    FrameId fixed = Window(UiCtlDlgProc, UI_CTL_DLG_CLOSE | UI_CTL_DLG_NO_CLOSE_KEYS);
    Step();
    EXPECT_TRUE(Quads(closable, 5).empty()); // the mouse is the active input
    Inside([] {
        FrameGamepadEnable();
        FrameGamepadSetActive(1, 0);
    });
    Run(0.05f);
    std::vector<Quad> glyphs = Quads(closable, 5);
    ASSERT_EQ(glyphs.size(), 1u);
    // 3 in from the frame's right edge and 9 down from its top: the client stands 14 in and 16 up.
    EXPECT_EQ((std::vector<float>{glyphs[0].rect.x0, glyphs[0].rect.y0, glyphs[0].rect.x1, glyphs[0].rect.y1}),
              (std::vector<float>{300 - 14 - 16, 200 - 16 - 22, 300 - 14 - 3, 200 - 16 - 9}));
    EXPECT_TRUE(Quads(fixed, 5).empty());
    Inside([] {
        FrameGamepadSetActive(0, 0);
        HandleClose(s_glyphs);
    });
}

// Moving, sizing and toggling a dialog tell the others, unless its flags keep the moves to itself; a listener may
// close the dialog on hearing it.
TEST_F(UiCtlDlgTest, ActivationBroadcasts) {
    FrameId listener = Plain("L", Root(), {0, 0}, {10, 10});
    std::vector<FrameId> heard;
    bool closeIt = false;
    s_action = [&](const FrameMsgHdr* hdr, void* data, void*) {
        if (hdr->frameId == listener && hdr->msgId == UI_MSG_DIALOG_ACTIVATED) {
            heard.push_back((FrameId)(uintptr_t)data);
            if (closeIt) FrameDestroy((FrameId)(uintptr_t)data);
        }
        return 0u;
    };
    Inside([&] { FrameRegisterMsg(listener, UI_MSG_DIALOG_ACTIVATED); });
    auto send = [&](FrameId frame, unsigned msgId) {
        Inside([&] {
            const uint32_t words[2] = {frame, 1};
            IFrame::SendTop(IFrame::Lookup(frame), msgId, (void*)words, nullptr);
        });
    };
    FrameId moving = Window(UiCtlDlgProc, 0);
    FrameId quiet = Window(UiCtlDlgProc, UI_CTL_DLG_NO_MOVE_BROADCAST);
    for (unsigned msgId : {FRAME_MSG_MOVE_END, FRAME_MSG_SIZE_END, FRAME_MSG_PLACEMENT_TOGGLED}) {
        send(moving, msgId);
        send(quiet, msgId);
    }
    EXPECT_EQ(heard, (std::vector<FrameId>{moving, moving, moving, quiet}));
    closeIt = true;
    send(moving, FRAME_MSG_PLACEMENT_TOGGLED);
    Inside([&] { EXPECT_FALSE(FrameIsValid(moving)); });
}

TEST_F(UiCtlDlgTest, TitleStaysWithin64Characters) {
    char16_t title[64];
    UiCtlDlgFormatTitle(u"Trade", u"T", title);
    EXPECT_EQ(std::u16string(title), u"Trade  [T]");
    UiCtlDlgFormatTitle(u"Trade", u"", title);
    EXPECT_EQ(std::u16string(title), u"Trade");
    UiCtlDlgFormatTitle(u"Trade", nullptr, title);
    EXPECT_EQ(std::u16string(title), u"Trade");
    std::u16string longTitle(60, u'x');
    UiCtlDlgFormatTitle(longTitle.c_str(), u"Ctrl+Shift+T", title);
    EXPECT_EQ(StrLen(title), 63u);
    EXPECT_EQ(std::u16string(title).substr(58), u"xx  [");
    UiCtlDlgFormatTitle(std::u16string(80, u'y').c_str(), nullptr, title);
    EXPECT_EQ(StrLen(title), 63u);
}

// The art by flags and background colour; alpha 0 draws no background.
TEST_F(UiCtlDlgTest, ArtAndBackground) {
    FrameId frame = Window(UiCtlDlgProc, 0);
    Step();
    EXPECT_EQ(ArtIds(frame, 1), std::vector<uint32_t>{134710});
    frame = Window(UiCtlDlgProc, UI_CTL_DLG_TINT);
    Step();
    ASSERT_EQ(Arts(frame, 1).size(), 1u);
    EXPECT_EQ(Arts(frame, 1)[0].color, 0x50FFFFFFu);

    struct Case {
        unsigned flags;
        uint32_t background;
        uint32_t body;
        size_t solids;
    };
    const Case cases[] = {
        {UI_CTL_DLG_TITLE, 0x00FF0000, 134712, 0},
        {UI_CTL_DLG_TITLE, 0x80FF0000, 134712, 1},
        {UI_CTL_DLG_RESIZE_A, 0, 293020, 0},
        {UI_CTL_DLG_RESIZE_B, 0, 293021, 0},
        {UI_CTL_DLG_RESIZE_A | UI_CTL_DLG_RESIZE_B, 0, 134711, 0},
        {UI_CTL_DLG_RESIZE_A, 0xFF000000, 158484, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        frame = Window(UiCtlDlgProc, c.flags);
        Inside([&] { FrameSendMsg(frame, UI_CTL_MSG_SET_BACKGROUND, (void*)(uintptr_t)c.background, nullptr); });
        Step();
        EXPECT_EQ(ArtIds(frame, 1), (std::vector<uint32_t>{134731, c.body}));
        std::vector<Art> solids = Arts(frame, 0);
        ASSERT_EQ(solids.size(), c.solids);
        if (c.solids) {
            EXPECT_EQ(solids[0].bounds.x0, -14 + 7); // 10 inside the art, which stands 3 outside the frame
        }
    }

    // The tip's border art follows the background colour.
    FrameId tip = Window(UiCtlTipProc, 0);
    Inside([&] { FrameSendMsg(tip, UI_CTL_MSG_SET_BACKGROUND, (void*)(uintptr_t)0x00FFFFFF, nullptr); });
    Step();
    EXPECT_EQ(ArtIds(tip, 1), std::vector<uint32_t>{143005});
    EXPECT_TRUE(Arts(tip, 0).empty());
    Inside([&] { FrameSendMsg(tip, UI_CTL_MSG_SET_BACKGROUND, (void*)(uintptr_t)0xC0102030, nullptr); });
    Step();
    EXPECT_EQ(ArtIds(tip, 1), std::vector<uint32_t>{284000});
    EXPECT_EQ(Arts(tip, 0).size(), 1u);

    FrameId box = Window(UiCtlTextBoxProc, 0);
    Step();
    EXPECT_EQ(ArtIds(box, 2), std::vector<uint32_t>{164469});
    EXPECT_EQ(Padding(box), (std::vector<float>{12, 8, 12, 8}));
}

// A message box in a skinned window, for a person to look at.
TEST_F(UiCtlDlgTest, Shot) {
    const CodedString* record[1] = {nullptr};
    FrameId box =
        Over("M", m_parent, {200, 100}, {420, 220},
             DLG_MSG_STYLE_ICON_0 | DLG_MSG_STYLE_BTN_SET_A | DLG_MSG_STYLE_BTN_THIRD, DlgMsgProc, (uintptr_t)record);
    Inside([&] {
        FrameAddClass(box, UiCtlDlgProc, UI_CTL_DLG_TITLE | UI_CTL_DLG_CLOSE);
        FrameMsgTextDecoded decoded = {0, u"A <a=1>link</a> and <c=@ItemRare>rare</c> words.<li>one<li>two"};
        FrameId content = CtlViewGetContent(FrameGetChild(box, DLG_MSG_CHILD_TEXT));
        IFrame::SendTop(IFrame::Lookup(content), FRAME_MSG_TEXT_DECODED, &decoded, nullptr);
    });
    Run(0.2f);
    WriteShot("UiCtlDlg");
    EXPECT_EQ(ArtIds(box, 1), (std::vector<uint32_t>{134731, 134712}));
}

} // namespace ui_ctl_dlg_test
