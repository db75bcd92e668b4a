#include <gtest/gtest.h>

#include <cmath>

#include "AgentView/AvTestWorld.h"
#include "Engine/Gr/GrTransform.h"
#include "Support/CallLines.h"
#include "Support/CallLog.h"

using namespace IAgentView;

namespace AvManagerTest {

std::vector<AgentId> Ids(const TArray<AgentId>& agents) {
    return std::vector<AgentId>(agents.Ptr(), agents.Ptr() + agents.Count());
}

class AvManager : public testing::Test {
protected:
    AvTestWorld world;

    AvTestView* Drawn(AgentId agent, uint32_t type, float x, float y) { return world.AddView(agent, type, x, y, true); }
};

TEST_F(AvManager, TableGrowsAndShrinksByAgentId) {
    world.AddView(3, AV_TYPE_CHAR, 100, 100);
    AvTestView* last = world.AddView(40, AV_TYPE_ITEM, 200, 100);
    world.AddView(20, AV_TYPE_GADGET, 300, 100);
    EXPECT_EQ(s_av->manager.viewArray.Count(), 41u);
    EXPECT_EQ(AvGetType(20), (uint32_t)AV_TYPE_GADGET);
    EXPECT_FALSE(ManagerFindChar(20));
    EXPECT_TRUE(ManagerFindGadget(20));
    ManagerRemoveView(ManagerFindAgent(20));
    ManagerRemoveView(last);
    EXPECT_EQ(s_av->manager.viewArray.Count(), 4u); // past every trailing empty entry
    // Ids beyond the table answer null or 0.
    EXPECT_FALSE(ManagerFindAgent(1000000));
    EXPECT_EQ(AvGetType(5000), 0u);
    EXPECT_FALSE(AvMatchFilter(5000, 0xFFFFFFFF));
    EXPECT_FALSE(AvValidate(5000));
    EXPECT_TRUE(AvValidate(3));
}

TEST_F(AvManager, EnumeratesByFilterAndRectangle) {
    Drawn(1, AV_TYPE_CHAR, 100, 100);
    Drawn(2, AV_TYPE_GADGET, 150, 120);
    Drawn(3, AV_TYPE_CHAR, 3000, 3000);
    TArray<AgentId> agents;
    AvEnumViews(AV_TYPE_CHAR, &agents);
    EXPECT_EQ(Ids(agents), (std::vector<AgentId>{1, 3}));
    agents.Trunc(0);
    const float rect[4] = {0, 0, 500, 500};
    AvEnumViewsInRect(rect, AV_TYPE_CHAR | AV_TYPE_GADGET, &agents);
    std::vector<AgentId> found = Ids(agents);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<AgentId>{1, 2}));
    // A view moved by the update pass is filed where it stands now.
    world.kit.Agent(WORLD_DISPLAYED, 3)->m_point = {{400, 400}, 0};
    AvUpdate(0.01f);
    agents.Trunc(0);
    AvEnumViewsInRect(rect, AV_TYPE_CHAR, &agents);
    EXPECT_EQ(agents.Count(), 2u);
}

TEST_F(AvManager, FiltersAndSuspensionSetTheViewFlags) {
    AvTestView* ch = world.AddView(1, AV_TYPE_CHAR, 100, 100);
    AvTestView* item = world.AddView(2, AV_TYPE_ITEM, 100, 100);
    AvSetMarkerFilterA(AV_TYPE_ITEM);
    EXPECT_FALSE(ch->m_flags & AV_FLAG_FILTER_A);
    EXPECT_TRUE(item->m_flags & AV_FLAG_FILTER_A);
    AvSetMarkerFilterB(0x1);
    EXPECT_TRUE(ch->m_flags & AV_FLAG_FILTER_B);
    AvTestView* late = world.AddView(3, AV_TYPE_ITEM, 100, 100);
    EXPECT_TRUE(late->m_flags & AV_FLAG_FILTER_A);
    AvSetMarkerFilterA(0);
    EXPECT_FALSE(item->m_flags & AV_FLAG_FILTER_A);

    CallLogClear();
    AvSuspend();
    AvSuspend();
    EXPECT_TRUE(ch->m_flags & AV_FLAG_SUSPENDED);
    EXPECT_TRUE(world.AddView(4, AV_TYPE_CHAR, 100, 100)->m_flags & AV_FLAG_SUSPENDED);
    AvResume();
    EXPECT_TRUE(ch->m_flags & AV_FLAG_SUSPENDED); // still one level down
    AvResume();
    EXPECT_FALSE(ch->m_flags & AV_FLAG_SUSPENDED);
}

TEST_F(AvManager, DrawPassStampsVisibilityAndHandsOutReferences) {
    world.SetCamera({100, 100, -300}, {200, 100, 0});
    AvTestView* seen = Drawn(1, AV_TYPE_CHAR, 150, 100);
    AvTestView* hidden = Drawn(2, AV_TYPE_ITEM, 6000, 6000);
    TArray<HGrModel> models;
    models.Add(nullptr); // what the caller had before
    unsigned first = 0, count = 0;
    AvGetModels(0.016f, &models, &first, &count);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(count, 2u);
    EXPECT_FALSE(seen->outside);
    EXPECT_TRUE(hidden->outside); // beyond the grids' range of 5000 units
    EXPECT_EQ(seen->m_modelCount, 1u);
    EXPECT_EQ(hidden->m_firstModel, 1u);
    for (unsigned i = first; i < models.Count(); ++i)
        HandleClose(models[i]);
    // With no cell marked, every view is outside.
    world.vis[0].assign(400, 0);
    world.vis[1].assign(400, 0);
    world.DrawFrame();
    EXPECT_TRUE(seen->outside);
}

TEST_F(AvManager, ModelsReleasedLaterCloseAtTheNextUpdate) {
    AvTestView* view = Drawn(1, AV_TYPE_CHAR, 100, 100);
    view->ReleaseModel();
    EXPECT_EQ(s_av->manager.releaseModels.Count(), 1u);
    AvUpdate(0.01f);
    EXPECT_EQ(s_av->manager.releaseModels.Count(), 0u);
}

// A camera looking along +x from (1000, 1000, -50), straight through the centre of the screen.
class AvPicking : public AvManager {
protected:
    void SetUp() override {
        world.SetCamera({1000, 1000, -50}, {2000, 1000, -50});
        GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspectiveFov(GR_TRANSFORM_PROJECTION, 1.0f, 10000, 1, GR_PERSPECTIVE_HORIZONTAL);
    }
    AgentId Pick(uint32_t mask = 0xFFFFFFFF) {
        const float centre[2] = {0, 0};
        return AvPick(mask, centre);
    }
};

TEST_F(AvPicking, NearerThanTheCameraAgentIsNeverTheBestCylinder) {
    Drawn(7, AV_TYPE_CHAR, 1300, 1000); // the camera agent, about 290 units ahead: near limit about 265
    AvSetPlayerAgent(7);
    Drawn(3, AV_TYPE_CHAR, 1200, 1000); // between the eye and the camera agent
    Drawn(9, AV_TYPE_ITEM, 2000, 1000);
    world.DrawFrame();
    EXPECT_EQ(Pick(), 9u); // the camera agent's own front lies within the limit too
    EXPECT_EQ(Pick(AV_TYPE_CHAR), 0u);
    ManagerRemoveView(ManagerFindAgent(9));
    EXPECT_EQ(Pick(), 0u);
    ManagerRemoveView(ManagerFindAgent(7)); // no camera agent: the near limit is 500 units
    Drawn(8, AV_TYPE_CHAR, 1600, 1000);
    world.DrawFrame();
    EXPECT_EQ(Pick(), 8u);
}

TEST_F(AvPicking, AViewTooNearForItsCylinderIsPickedByItsModel) {
    // Looking down from 600 units above view 3, past the camera agent 700 units to the side: the near limit
    // is about 820 units, the top of view 3's cylinder about 490 away and its model about 590.
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, {1000, 1000, -600}, {1001, 1000, 0}, {1, 0, 0});
    AvSetCamera({1000, 1000, -600}, {1001, 1000, 0});
    Drawn(7, AV_TYPE_CHAR, 1000, 1700);
    AvSetPlayerAgent(7);
    AvTestView* view = Drawn(3, AV_TYPE_CHAR, 1000, 1000);
    world.DrawFrame();
    EXPECT_EQ(Pick(), 0u); // the model is not ready for ray tests yet
    view->m_flags |= AV_FLAG_MODEL_READY;
    EXPECT_EQ(Pick(), 3u);
}

TEST_F(AvPicking, HoverFollowsTheConeAndTheLatestVisibility) {
    AvTestView* view = Drawn(3, AV_TYPE_CHAR, 2000, 1000);
    world.DrawFrame();
    Pick();
    EXPECT_TRUE(view->m_flags & AV_FLAG_HOVER);
    EXPECT_EQ(s_av->manager.hoverArray.Count(), 1u);
    Pick(); // kept
    EXPECT_TRUE(view->m_flags & AV_FLAG_HOVER);
    world.vis[0].assign(400, 0);
    world.vis[1].assign(400, 0);
    world.DrawFrame();
    Pick();
    EXPECT_FALSE(view->m_flags & AV_FLAG_HOVER);
    EXPECT_EQ(s_av->manager.hoverArray.Count(), 0u);
    // Removing a hovered view takes it out of the list.
    world.vis[0].assign(400, 0xFFFFFFFF);
    world.DrawFrame();
    Pick();
    ASSERT_TRUE(view->m_flags & AV_FLAG_HOVER);
    ManagerRemoveView(view);
    EXPECT_EQ(s_av->manager.hoverArray.Count(), 0u);
}

TEST_F(AvManager, CameraAgentAndObservedMarker) {
    world.AddView(5, AV_TYPE_CHAR, 100, 100);
    world.localPlayer = 5;
    AvSetPlayerAgent(5);
    EXPECT_EQ(AvGetPlayerAgent(), 5u);
    EXPECT_FALSE(ManagerIsCameraDetached());
    EXPECT_EQ(world.messages.Of(UI_MSG_CAMERA_AGENT_SET).at(0).words, (std::vector<uint32_t>{5}));
    AvSetPlayerAgent(6); // no view: no camera agent to report
    EXPECT_EQ(AvGetPlayerAgent(), 0u);
    EXPECT_TRUE(ManagerIsCameraDetached());

    world.ground = 20;
    world.markers[4] = {4, {std::bit_cast<uint32_t>(300.0f), std::bit_cast<uint32_t>(200.0f), 7, 8}, 0, 0, 0, nullptr};
    AvObserveMarker(4);
    EXPECT_EQ(AvGetObservedMarker(), 4u);
    AvPoint focus;
    AvGetFocusPoint(&focus);
    EXPECT_EQ(focus.x, 300.0f);
    EXPECT_EQ(focus.y, 200.0f);
    EXPECT_EQ(focus.z, 20.0f);
    EXPECT_EQ(world.messages.Of(UI_MSG_AGENT_INIT_REPORTING).at(0).words,
              (std::vector<uint32_t>{4, std::bit_cast<uint32_t>(300.0f), std::bit_cast<uint32_t>(200.0f), 7, 8}));
}

TEST(AvManagerDeathTest, LogicFaults) {
    EXPECT_DEATH(
        {
            AvTestWorld world;
            ManagerRefAlertAdd();
            ManagerRefAlertRelease();
            ManagerRefAlertRelease();
        },
        "s_refCountAlert");
    EXPECT_DEATH(
        {
            AvTestWorld world;
            AvGetPref(1);
        },
        "No valid case for switch variable 'pref'");
}

} // namespace AvManagerTest
