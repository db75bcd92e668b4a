// The mobile action cluster's grid: where its skill slots, weapon bar, weapon slot and buttons lie, and the key
// actions its buttons report.
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Ui/Game/GmTestWorld.h"
#include "Ui/Game/Hud/GmMobileActionCluster.h"

namespace gm_mobile_action_cluster_test {

// The test lays a cluster over an owner frame of the same size, reads its children's rectangles
// back, then clicks the three buttons and collects what reaches the owner. Layout is checked
// before the clicks, because the owner is destroyed in the same call that clicks.
class GmMobileActionClusterTest : public GmTestWorld {};

// A 600 x 500 cluster has 100 x 100 cells, rows counted from the top.
TEST_F(GmMobileActionClusterTest, GridOfSixByFive) {
    FrameId owner = 0, cluster = 0;
    Inside([&] {
        owner = FrameCreate(0, 0, 0, FrameDefProc, 0, nullptr);
        FrameSetRect(owner, {0, 0}, {600, 500});
        const GmMobileActionClusterCreate create = {0, GM_MOBILE_CLUSTER_STYLE};
        cluster = FrameCreate(owner, 0, 93, GmMobileActionClusterProc, (uintptr_t)&create, nullptr);
        FrameSetRect(cluster, {0, 0}, {600, 500});
    });
    Steps(2);
    // {x, y from the bottom, width, height}
    auto rect = [&](unsigned code) {
        Vec2 position, size;
        Inside([&] { FrameGetRect(FrameGetChild(cluster, code), &position, &size, nullptr, nullptr); });
        return std::vector<float>{position.x, position.y, size.x, size.y};
    };
    EXPECT_EQ(rect(0), (std::vector<float>{200, 200, 100, 100}));
    EXPECT_EQ(rect(4), (std::vector<float>{400, 0, 100, 100}));
    // Top row: 400 + 100 reaches the cluster's height of 500, and the bar spans the last four
    // columns, 200 to 600.
    EXPECT_EQ(rect(GM_MOBILE_CLUSTER_CHILD_WEAPON_BAR), (std::vector<float>{200, 400, 400, 100}));
    EXPECT_EQ(rect(GM_MOBILE_CLUSTER_CHILD_WEAPON_SLOT), (std::vector<float>{400, 200, 200, 200}));
    for (unsigned i = 0; i < 3; ++i) {
        std::vector<float> button = rect(GM_MOBILE_CLUSTER_CHILD_BUTTON + i);
        // Three buttons share two cells, 200 / 3 = 66.667 each, so they start at 200, 266.667 and
        // 333.333; the fraction is inexact, hence the tolerance.
        EXPECT_NEAR(button[0], 200 + i * 66.667f, 0.01f) << i;
        EXPECT_NEAR(button[2], 66.667f, 0.01f) << i;
        EXPECT_FLOAT_EQ(button[1], 100);
    }
    std::vector<uintptr_t> actions;
    // The handler below captures nothing, so it reaches the local vector through this static
    // pointer.
    static std::vector<uintptr_t>* s_actions;
    s_actions = &actions;
    Inside([&] {
        FrameAddClass(
            owner,
            [](const FrameMsgHdr* hdr, void* data, void* result) -> unsigned {
                const FrameMsgNotify* notify = (const FrameMsgNotify*)data;
                // The id is tested first: only a child notification's data may be read as
                // FrameMsgNotify.
                if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY && notify->notifyId == GM_MOBILE_CLUSTER_NOTIFY_ACTION)
                    s_actions->push_back((uintptr_t)notify->data);
                return FrameDefProc(hdr, data, result);
            },
            0);
        for (unsigned i = 0; i < 3; ++i)
            CtlBtnClick(FrameGetChild(cluster, GM_MOBILE_CLUSTER_CHILD_BUTTON + i));
        FrameDestroy(owner);
    });
    // Comparing the whole vector also catches a missing, repeated or reordered report.
    EXPECT_EQ(actions, (std::vector<uintptr_t>{158, 147, 149}));
}

} // namespace gm_mobile_action_cluster_test
