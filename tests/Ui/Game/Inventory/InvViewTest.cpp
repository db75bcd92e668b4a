// The storage and inventory windows as the in-game view opens them: the server's account storage message, and the
// start menu's item of the aggregate window.
#include "Engine/Controls/CtlPage.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Game/GmTestWorld.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewLocal.h"
#include "Ui/Game/Inventory/InvAccount.h"
#include "Ui/Game/Inventory/InvAux.h"

namespace inv_view_test {

constexpr unsigned ACCOUNT_STORAGE = 18, INV_AGGREGATE = 19;

class InvViewTest : public GmTestWorld {
protected:
    FrameId Open(unsigned dialog) {
        FrameId frame = 0;
        Inside([&] { frame = DialogGetFrame(m_view, dialog); });
        return frame;
    }
};

TEST_F(InvViewTest, WindowsOpen) {
    MakeView();
    const uint32_t open[3] = {0, 1, 0};
    Inside([&] { FrameBroadcastMsg(UI_MSG_OPEN_ACCOUNT_STORAGE, open, nullptr); });
    Step();
    FrameId storage = Open(ACCOUNT_STORAGE);
    ASSERT_NE(storage, 0u);
    Inside([&] {
        FrameId pages = FrameGetChild(storage, INV_ACCOUNT_CHILD_PAGES);
        EXPECT_NE(CtlPageGetPageFrame(pages, INV_ACCOUNT_PAGE_MATERIALS), 0u);
        GmViewOpenStartMenuItem(m_view, 0);
    });
    Step();
    FrameId aggregate = Open(INV_AGGREGATE);
    ASSERT_NE(aggregate, 0u);
    Inside([&] { EXPECT_NE(FrameGetChild(aggregate, INV_AGGREGATE_CHILD_VIEW), 0u); });
}

} // namespace inv_view_test
