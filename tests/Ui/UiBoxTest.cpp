// The boxes the screens report through: the network wait dialog's delay and its cancel button.
#include <algorithm>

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

class UiBoxTest : public UiHarness {};

TEST_F(UiBoxTest, NetWaitShowsAfterThreeSecondsAndCancels) {
    ASSERT_TRUE(Start());
    s_notified.clear();
    FrameId dialog = 0, typing = 0;
    Inside([&] {
        FrameId parent = FrameCreate(0, 0, 0, ParentProc, 0, u"Parent");
        typing = FrameCreate(parent, 0, 1, FrameDefProc, 0, nullptr);
        FrameSetFocus(typing);
        dialog = FrameCreate(parent, 0, 8, DlgNetCancelProc, 0, nullptr);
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
