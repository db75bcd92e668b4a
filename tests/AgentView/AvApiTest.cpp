/*
 * Drives the agent view module through its public functions, from start-up to shutdown. The first
 * test makes the map and calls init, update, model collection and shutdown by hand; the others
 * leave set-up and tear-down to an AvTestWorld. Views are created by message-like calls or added
 * directly, then checked through the getters, the recorded window messages and the log. The
 * closing death tests pin down which calls need an existing view or a nonzero agent.
 */
#include <gtest/gtest.h>

#include "AgentView/AvTestWorld.h"
#include "Engine/Model/ModelLocal.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Support/LogCapture.h"

using namespace IAgentView;

namespace AvApiTest {

// With no test answers the views ask the current map itself, as the program's views do.
TEST(AvApi, StartUpFrameAndShutdownOrder) {
    AgTestKit kit;
    ASSERT_TRUE(MapCreate(u"(null)", nullptr, 0));
    AvSetServicesForTest(nullptr);
    AvInit();
    AvUpdate(0);
    AvUpdate(0.02f);
    TArray<HGrModel> models;
    unsigned first = 0, count = 0;
    AvGetModels(0.02f, &models, &first, &count);
    EXPECT_EQ(models.Count(), 0u);
    // The views ask the map for their answers, so they go before MapDestroy.
    AvShutdown();
    EXPECT_FALSE(s_av);
    MapDestroy();
}

TEST(AvApi, ShutdownLeavesNoViewOrModel) {
    // The live count is shared by the whole process, so the test compares against this starting
    // value instead of zero.
    unsigned models = IModel::s_model.liveCount;
    {
        AvTestWorld world;
        for (AgentId agent = 1; agent <= 3; ++agent) {
            AvTestView* view = world.AddView(agent, agent == 2 ? AV_TYPE_ITEM : AV_TYPE_CHAR, 100.0f * agent, 100);
            HModel model = world.MakeModel();
            view->SetModel(model);
            // Closes only the test's own handle; the view holds another, which is why three extra
            // models are still alive below.
            HandleClose(model);
        }
        world.DrawFrame();
        ManagerFindAgent(3)->ReleaseModel(); // waits for an update that never comes
        EXPECT_EQ(IModel::s_model.liveCount, models + 3);
    }
    EXPECT_EQ(IModel::s_model.liveCount, models);
}

TEST(AvApi, ViewsComeAndGoWithTheirMessages) {
    AvTestWorld world;
    world.kit.Create(AgTestKit::Standing(5, 1, 100, 100));
    world.kit.Create(AgTestKit::Standing(6, 2, 200, 100));
    AvCreateCharView(5, 12);
    EXPECT_EQ(AvGetType(5), (uint32_t)AV_TYPE_CHAR);
    AvCreateGadgetView(6, 40);
    EXPECT_EQ(AvGetType(6), (uint32_t)AV_TYPE_GADGET);
    bool existed;
    // AvCreateItemView gets only the item's id, so the item client is told of item 41 first.
    ASSERT_TRUE(ItemCliItemSet({41, 0x2B500, 1, 0, 0, 0, 0, 0, 1}, &existed));
    {
        CLogCapture log;
        AvCreateItemView(6, 41); // replaces the gadget view, with one error line
        EXPECT_EQ(AvGetType(6), (uint32_t)AV_TYPE_ITEM);
        // 512 is the type value of the gadget view that agent 6 had until now.
        EXPECT_EQ(log.Lines(), (std::vector<std::u16string>{u"2:Agentview type 512 replaced by item"}));
    }
    AvRemoveCharView(5);
    AvRemoveCharView(77); // without a view the windows still hear of it
    EXPECT_EQ(AvGetType(5), 0u);
    std::vector<uint32_t> removed;
    for (const UiMsgRecorder::Record& msg : world.messages.Of(UI_MSG_AGENT_VIEW_REMOVED))
        removed.push_back(msg.words[0]);
    EXPECT_EQ(removed, (std::vector<uint32_t>{5, 77}));
    // Three views were made above, yet one creation message is expected; the count does not tell
    // which view sent it.
    EXPECT_EQ(world.messages.Of(UI_MSG_AGENT_VIEW_CREATED).size(), 1u);
}

TEST(AvApi, CharacterFallbacksAndForwarders) {
    AvTestWorld world;
    // Agent 3 has no view yet, so the getters return their fallbacks: 7 for the allegiance, 0 for
    // the player number.
    EXPECT_EQ(AvGetAllegiance(3), 7u);
    EXPECT_EQ(AvGetPlayerNumber(3), 0u);
    EXPECT_EQ(AvGetAllegiance(1u << 19), 7u); // beyond the table
    EXPECT_FALSE(AvIsPlayerCharacter(3));
    EXPECT_FALSE(AvIsCharacter(3));
    EXPECT_FALSE(AvCharQueueAction3(3, 4, 5));
    EXPECT_FALSE(AvCharFind(3));
    AvCharSetLevel(3, 20); // the display data's fallback
    AvCharQueueAction0(3); // nothing without a view
    AvCharStatMax(3, AV_CHAR_STAT_HEALTH, 480);
    EXPECT_EQ(AvGetLevel(3), 20u);
    AvStatInfo health;
    AvGetHealth(3, &health);
    EXPECT_EQ(health.maximum, 480u);

    world.AddView(3, AV_TYPE_CHAR, 100, 100);
    AvCharQueueAction0(3); // a view of the type without the character state queues nothing
    EXPECT_TRUE(AvIsCharacter(3));
    EXPECT_EQ(AvCharFind(3), ManagerFindAgent(3));

    // Callbacks wait for no action while the character views queue none.
    static unsigned s_called;
    // Static, because a lambda without captures can reach it; reset here, because its value
    // survives a repeated run.
    s_called = 0;
    AvQueueCallback([] { ++s_called; });
    EXPECT_EQ(s_called, 1u);
    // Both start non-null, so the checks prove that the call cleared them for agent 5, which has
    // no view.
    HModel copy = (HModel)1;
    HComposite composite = (HComposite)1;
    AvCreateCharModelCopy(5, &copy, &composite);
    EXPECT_FALSE(copy);
    EXPECT_FALSE(composite);
}

TEST(AvApi, CinematicsSuspendAndKeepTheShadowMode) {
    AvTestWorld world;
    world.AddView(2, AV_TYPE_CHAR, 100, 100);
    AvSetPref(AV_PREF_SHADOW_MODE, 3);
    AvCinematicBegin();
    EXPECT_TRUE(AvIsCinematic());
    EXPECT_FALSE(ManagerIsActive());
    EXPECT_EQ(AvGetPref(AV_PREF_SHADOW_MODE), 1u);
    AvCinematicEnd();
    EXPECT_FALSE(AvIsCinematic());
    EXPECT_TRUE(ManagerIsActive());
    EXPECT_EQ(AvGetPref(AV_PREF_SHADOW_MODE), 3u);
    AvSetPref(AV_PREF_SHADOW_MODE, 0);
}

TEST(AvApiDeathTest, ClientFaults) {
    // The world is built inside the statement, so it lives only in the dying child process. Unlike
    // an item view, a gadget view does not replace an existing one.
    EXPECT_DEATH(
        {
            AvTestWorld world;
            world.AddView(3, AV_TYPE_CHAR, 10, 10);
            AvCreateGadgetView(3, 1);
        },
        "!ManagerFindAgent\\(agent\\)");
    // AvCharQueueAction0 tolerates a missing view; this call does not.
    EXPECT_DEATH(
        {
            AvTestWorld world;
            AvCharQueueUnequip(3, 0);
        },
        "agentPtr");
    // Agent 0 is refused outright, while agent 3 without a view was accepted above.
    EXPECT_DEATH(
        {
            AvTestWorld world;
            AvCharStatMax(0, 0, 1);
        },
        "agent");
    // Removing a character view that does not exist is allowed, but not a gadget view.
    EXPECT_DEATH(
        {
            AvTestWorld world;
            AvRemoveGadgetView(3);
        },
        "ptr");
    EXPECT_DEATH(
        {
            AvTestWorld world;
            float facing[2];
            AvGetFacing(facing, 4);
        },
        "ptr");
}

} // namespace AvApiTest
