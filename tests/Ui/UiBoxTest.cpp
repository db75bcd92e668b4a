// The boxes the screens report through: the error boxes' texts, what their buttons tell, and the network wait
// dialog's delay and its cancel button.
#include <algorithm>

#include <string>

#include "Base/Rtl/Array.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameMsg.h"
#include "Ui/Harness/UiHarness.h"
#include "Ui/UiBox.h"

namespace ui_box_test {

std::vector<unsigned> s_notified;
unsigned ParentProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) s_notified.push_back(((const FrameMsgNotify*)data)->notifyId);
    return FrameDefProc(hdr, data, result);
}

class UiBoxTest : public UiHarness {
protected:
    void SetUp() override {
        ASSERT_TRUE(Start());
        s_notified.clear();
        Inside([&] { m_parent = FrameCreate(0, 0, 0, ParentProc, 0, u"Parent"); });
    }
    // The coded text a box shows.
    static std::u16string Shown(FrameId box) {
        TArray<char16_t> text;
        CtlTextMlGetCodedText(FrameGetChild(FrameGetChild(box, 0), DLG_MSG_CHILD_TEXT), &text);
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    }
    static std::u16string WithCode(const CodedString* text, const char16_t* number) {
        return TextEncode(1240, 10, text, 8, number, 0);
    }

    FrameId m_parent = 0;
};

// The text of a code inside the general error text with the code's number; unlisted codes share text 1272.
TEST_F(UiBoxTest, ErrorBoxesShowTheCodesText) {
    Inside([&] {
        EXPECT_EQ(Shown(UiErrorBoxCreateForCode(m_parent, 1, 7)), WithCode(TextEncodeId(1257), u"007"));
        EXPECT_EQ(Shown(UiErrorBoxCreateForCode(m_parent, 2, 999)), WithCode(TextEncodeId(1272), u"999"));
        EXPECT_EQ(Shown(UiErrorBoxCreateForCode(m_parent, 3, 128)),
                  WithCode(TextEncode(81872, 10, TextEncodeId(81862), 0), u"128"));
        EXPECT_EQ(Shown(UiErrorBoxCreateForCode(m_parent, 4, 104)), std::u16string(TextEncodeId(1246)));
        EXPECT_EQ(FrameTestStyles(UiErrorBoxCreateForCode(m_parent, 5, 227), 0xFFFF), 0x20A0u);
        EXPECT_EQ(FrameTestStyles(FrameGetChild(m_parent, 1), 0xFFFF), 0xA0u);
    });
}

// What each box's buttons tell the parent, and that each closes itself.
TEST_F(UiBoxTest, ButtonsTellTheParent) {
    struct Case {
        uint32_t code;
        unsigned button;
        std::vector<unsigned> told;
    };
    const Case cases[] = {
        {7, DLG_MSG_CHILD_BTN_5, {UI_BOX_NOTIFY_OK}},
        {104, DLG_MSG_CHILD_BTN_5, {UI_BOX_NOTIFY_CONFIRM}},
        {104, DLG_MSG_CHILD_BTN_2, {UI_BOX_NOTIFY_OK}},
        {58, DLG_MSG_CHILD_BTN_2, {UI_BOX_NOTIFY_OK}},
        {58, DLG_MSG_CHILD_BTN_5, {}}, // no self-update here: the box only closes
    };
    for (const Case& c : cases) {
        FrameId box = 0, button = 0;
        Inside([&] {
            box = UiErrorBoxCreateForCode(m_parent, 1, c.code);
            button = FrameGetChild(FrameGetChild(box, 0), c.button);
        });
        ASSERT_TRUE(button) << c.code;
        LogLines();
        s_notified.clear();
        Click(button);
        std::vector<unsigned> told;
        for (unsigned id : s_notified)
            if (id == UI_BOX_NOTIFY_OK || id == UI_BOX_NOTIFY_CONFIRM) told.push_back(id);
        EXPECT_EQ(told, c.told) << c.code << " " << c.button;
        Inside([&] { EXPECT_FALSE(FrameIsValid(box)) << c.code; });
        if (c.told.empty()) {
            std::vector<std::string> lines = LogLines();
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "2:Ui: self-update is not available"), 1);
        }
    }
}

TEST_F(UiBoxTest, NetWaitShowsAfterThreeSecondsAndCancels) {
    FrameId dialog = 0, typing = 0;
    Inside([&] {
        typing = FrameCreate(m_parent, 0, 1, FrameDefProc, 0, nullptr);
        FrameSetFocus(typing);
        dialog = FrameCreate(m_parent, 0, 8, DlgNetCancelProc, 0, nullptr);
    });
    RunTimers(2.99f);
    Inside([&] {
        EXPECT_FALSE(FrameIsShown(dialog));
        EXPECT_EQ(FrameGetFocus(), typing);
    });
    RunTimers(0.01f);
    // The dialog takes the keyboard focus and hands it to its first control that takes one.
    Inside([&] {
        EXPECT_TRUE(FrameIsShown(dialog));
        FrameId focus = FrameGetFocus();
        EXPECT_TRUE(!focus || FrameContains(dialog, focus)) << focus;
    });
    FrameId button = 0;
    Inside([&] { button = FrameGetChild(dialog, DLG_MSG_CHILD_BTN_2); });
    ASSERT_TRUE(button);
    s_notified.clear();
    Click(button);
    EXPECT_EQ(std::count(s_notified.begin(), s_notified.end(), (unsigned)DLG_MSG_NOTIFY_BTN_2), 1);
    Inside([&] { EXPECT_TRUE(FrameIsValid(dialog)); }); // the parent destroys it once the request is cancelled
}

} // namespace ui_box_test
