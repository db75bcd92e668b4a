#include <gtest/gtest.h>

#include "AgentView/AvCharWorld.h"
#include "AgentView/AvObject.h"
#include "Base/Rtl/CallLog.h"
#include "Support/LogCapture.h"

using namespace AvCharWorld;

namespace AvObjectTest {

unsigned ActiveGhosts() {
    unsigned count = 0;
    for (AvGhost* ghost = s_av->ghosts.active.Head(); ghost; ghost = s_av->ghosts.active.Next(ghost))
        ++count;
    return count;
}

// The models a pass appends for mannequins seen from the eye (the models lend their handles).
unsigned MannequinsDrawn(const Vec3& eye) {
    TArray<HGrModel> models;
    AvMannequinAppendModels(eye, 0.016f, &models);
    return models.Count();
}

TEST(AvMannequin, AllSixtyFourDressAndOnlyNearOnesDraw) {
    CharWorld world;
    const uint32_t composites[2] = {11, 12}, values[2] = {1, 2}, dyes[2] = {0, 5};
    CallLogClear();
    for (unsigned i = 0; i < AV_MANNEQUINS; ++i) {
        const float position[3] = {10000.0f + (float)i, 0, 0}, facing[2] = {0, 1};
        AvMannequinSetPosition(i, position, facing);
        AvMannequinDress(i, 0x40 + i, 2, composites, values, dyes);
    }
    unsigned created = 0, items = 0;
    for (const std::string& line : CallLines()) {
        created += line.rfind("CompositeCreatePlayer 2 0 ", 0) == 0;
        items += line == "CompositeSetItem 12 2 5";
    }
    EXPECT_EQ(created, AV_MANNEQUINS);
    EXPECT_EQ(items, AV_MANNEQUINS);
    const Mannequin* last = s_av->objects.mannequins[AV_MANNEQUINS - 1];
    ASSERT_TRUE(last->model);
    EXPECT_EQ(ModelGetScale(last->model), 2.5f);

    // Distance 5000 from the eye and farther is not drawn.
    EXPECT_EQ(MannequinsDrawn({5010, 0, 0}), 10u); // 10000 to 10009
    EXPECT_EQ(MannequinsDrawn({10000 - 4999.5f, 0, 0}), 1u);

    // Clearing: index 70 and an empty slot do nothing; a cleared mannequin is not drawn and can dress again.
    AvMannequinClear(70);
    AvMannequinClear(0);
    EXPECT_EQ(MannequinsDrawn({10000, 0, 0}), AV_MANNEQUINS - 1);
    AvMannequinDress(0, 0x40, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(MannequinsDrawn({10000, 0, 0}), AV_MANNEQUINS);
}

TEST(AvFlag, ASlotHoldsOneFlagWhileTheViewsRun) {
    AvTestWorld world;
    AvSetFlag(2, {{100, 200}, 0});
    ASSERT_EQ(s_av->objects.flags.Count(), 3u);
    AvGhost* first = s_av->objects.flags[2];
    ASSERT_TRUE(first);
    EXPECT_EQ(first->position.y, 200);
    AvSetFlag(2, {{300, 200}, 0});
    EXPECT_EQ(ActiveGhosts(), 1u); // the first was replaced
    EXPECT_EQ(s_av->objects.flags[2]->position.x, 300);
    AvSetFlag(7, {{0, 0}, 0});
    EXPECT_EQ(ActiveGhosts(), 2u);
    AvClearFlag(7);
    AvClearFlag(5); // empty
    EXPECT_EQ(ActiveGhosts(), 1u);
    {
        CLogCapture log;
        AvSetFlag(8, {{0, 0}, 0});
        AvClearFlag(200);
        EXPECT_EQ(log.Lines().size(), 2u);
    }
    // Suspended views drop the slot's flag and plant none.
    AvSuspend();
    AvSetFlag(2, {{0, 0}, 0});
    AvResume();
    EXPECT_EQ(ActiveGhosts(), 0u);
    EXPECT_FALSE(s_av->objects.flags[2]);
}

} // namespace AvObjectTest
