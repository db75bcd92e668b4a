/*
 * Checks the life and placement of ghosts, models that stand in the world for a set time or
 * without end. AvUpdate advances the clock that fires a ghost's end trigger, while the fixture's
 * Draw runs the frame pass that makes attached ghosts follow their agents and collects their
 * models. The cases interleave the two calls, because an ended ghost's record and an attached
 * ghost's position depend on which has run.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "AgentView/AvTestWorld.h"

using namespace IAgentView;

namespace {

class WaterWorld : public AvTestWorld {
public:
    float WaterHeight(const AgentPoint&) override { return 40; }
};

class AvGhostTest : public testing::Test {
protected:
    // The model comes from the world, so world must stay declared before model: members are built
    // in declaration order.
    AvGhostTest() : model(world.MakeModel()) {}
    ~AvGhostTest() override { HandleClose(model); }

    bool Draw(float elapsed = 0.02f) {
        TArray<HGrModel> models;
        const bool drawn = AvGhostUpdateAll(elapsed, &models);
        // The pass hands out model handles that the caller must close.
        for (unsigned i = 0; i < models.Count(); ++i)
            HandleClose(models[i]);
        return drawn;
    }

    WaterWorld world;
    HModel model;
};

TEST_F(AvGhostTest, EndsAfterItsDurationAndItsRecordIsParkedOneFrame) {
    // The group is not in the model: its first sequence plays, whose length (1 s) is the duration.
    AvGhost* ghost = AvGhostCreate(model, 0x7777, 0, {0, 0, 0}, 0);
    ASSERT_TRUE(ghost);
    ASSERT_TRUE(ghost->triggers.Head());
    // Trigger times are points on the AvUpdate clock, here 0 + 1 s.
    EXPECT_EQ(ghost->triggers.Head()->Time(), 1.0f);
    EXPECT_TRUE(Draw());
    AvUpdate(0.5f);
    EXPECT_TRUE(ghost->model);
    // No emitter keeps it: it goes as the destroy-start trigger fires.
    AvUpdate(0.75f);
    EXPECT_FALSE(ghost->model);
    EXPECT_FALSE(Draw());

    AvGhost* endless = AvGhostCreate(model, 0, HUGE_VALF, {0, 0, 0}, 0);
    // An infinite duration schedules no end trigger.
    EXPECT_FALSE(endless->triggers.Head());
    AvGhost* sameFrame = AvGhostCreate(model, 0, 1, {0, 0, 0}, 0);
    EXPECT_NE(sameFrame, ghost);
    AvGhostDestroy(sameFrame);
    Draw();
    AvGhost* nextFrame = AvGhostCreate(model, 0, 1, {0, 0, 0}, 0);
    // Either parked record may come back, as the endless ghost may already have taken the first.
    EXPECT_TRUE(nextFrame == ghost || nextFrame == sameFrame);
    // A duration from a hostile value is no number: taken as the sequence's length, logged.
    AvGhost* hostile = AvGhostCreate(model, 0, NAN, {0, 0, 0}, 0);
    // The clock stands at 0.5 + 0.75 = 1.25, plus the 1 s sequence; the time passed to Draw does
    // not count.
    EXPECT_EQ(hostile->triggers.Head()->Time(), 2.25f);
    AvGhostDestroyAfter(hostile, NAN);
    AvUpdate(0.5f);
    // The clock is at 1.75, before the old end of 2.25, so the NaN delay brought the end forward.
    EXPECT_FALSE(hostile->model);
    EXPECT_TRUE(endless->model);
}

TEST_F(AvGhostTest, WaterGhostFollowsItsAgentUntilItsEndIsScheduled) {
    AvTestView* view = world.AddView(5, AV_TYPE_CHAR, 100, 200);
    view->m_position = {100, 200, 60};
    AvGhost* ghost = AvGhostCreateAtAgent(model, 0, HUGE_VALF, 5, GHOST_FLAG_WATER_EFFECT);
    EXPECT_EQ(ghost->position.z, 60.0f);
    EXPECT_FALSE(AvGhostFindWaterEffect(5));
    AvGhostAttach(ghost, 5);
    EXPECT_EQ(AvGhostFindWaterEffect(5), ghost);
    view->m_position = {110, 220, 60};
    view->m_facing[0] = 0;
    view->m_facing[1] = -1;
    Draw();
    EXPECT_EQ(ghost->position.x, 110.0f);
    EXPECT_EQ(ghost->position.y, 220.0f);
    // Half a unit less than the water height of 40, replacing the agent's own z of 60.
    EXPECT_EQ(ghost->position.z, 39.5f);
    EXPECT_EQ(ghost->facing[1], -1.0f);

    AvGhostDestroyAfter(ghost, 0);
    EXPECT_FALSE(AvGhostFindWaterEffect(5));
    // A zero delay still waits for the next AvUpdate, but the lookup drops the ghost at once.
    EXPECT_TRUE(ghost->model);
    AvUpdate(0.01f);
    EXPECT_FALSE(ghost->model);
}

TEST_F(AvGhostTest, CentredOnTheBodyFacingItsTarget) {
    AvTestView* view = world.AddView(5, AV_TYPE_CHAR, 100, 200);
    view->m_position = {100, 200, 0};
    view->m_size[1][1] = 100;
    AvTestView* target = world.AddView(6, AV_TYPE_CHAR, 103, 204);
    target->m_position = {103, 204, 0};
    AvGhost* ghost = AvGhostCreateAtAgent(model, 0, HUGE_VALF, 5, GHOST_FLAG_CENTER_ON_BODY);
    // Up is negative z: half the body height of 100 above 0.
    EXPECT_EQ(ghost->position.z, -50.0f);
    AvGhostAttach(ghost, 5);
    AvGhostSetFaceTarget(ghost, 6);
    Draw();
    // The target is offset by (3, 4), at distance 5: 3 / 5 and 4 / 5.
    EXPECT_FLOAT_EQ(ghost->facing[0], 0.6f);
    EXPECT_FLOAT_EQ(ghost->facing[1], 0.8f);
    // The target gone, the facing stays; the source gone, the position too.
    ManagerRemoveView(target);
    ManagerRemoveView(view);
    Draw();
    EXPECT_FLOAT_EQ(ghost->facing[0], 0.6f);
    EXPECT_EQ(ghost->position.z, -50.0f);
    // A ghost with no view to stand at stands at the origin.
    AvGhost* lost = AvGhostCreateAtAgent(model, 0, HUGE_VALF, 9, 0);
    EXPECT_EQ(lost->position.x, 0.0f);
}

} // namespace
