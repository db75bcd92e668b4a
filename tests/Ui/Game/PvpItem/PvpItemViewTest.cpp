// The PvP item creation window in the running in-game view: window 39 of the view's table is the creation window,
// which stays empty for the test world's character (not PvP-only).
#include "Ui/Game/GmTestWorld.h"
#include "Ui/Game/PvpItem/PvpItem.h"
#include "Ui/Game/View/GmView.h"

namespace pvp_item_view_test {

constexpr unsigned PVP_ITEM_CREATE = 39;

class PvpItemViewTest : public GmTestWorld {};

TEST_F(PvpItemViewTest, OpensFromTheViewsTable) {
    MakeView();
    FrameId window = 0;
    Inside([&] { window = GmViewShowDialog(m_view, PVP_ITEM_CREATE, true, 0); });
    ASSERT_NE(window, 0u);
    Inside([&] {
        EXPECT_TRUE(FrameHasClass(window, PvpItemCreateProc));
        EXPECT_FALSE(FrameGetChild(window, PVP_ITEM_CREATE_CHILD_PAGES));
    });
}

} // namespace pvp_item_view_test
