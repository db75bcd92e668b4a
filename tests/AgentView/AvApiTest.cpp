#include <gtest/gtest.h>

#include "AgentView/AvTestWorld.h"
#include "Support/CallLog.h"
#include "Engine/Model/ModelLocal.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Support/CallLines.h"
#include "Support/LogCapture.h"

using namespace IAgentView;

namespace AvApiTest {

using Lines = std::vector<std::string>;

// The call-log lines without those of the model system.
Lines ViewCalls() {
    Lines lines;
    for (const std::string& line : CallLines())
        if (line.rfind("Model", 0) != 0) lines.push_back(line);
    return lines;
}

TEST(AvApi, StartUpFrameAndShutdownOrder) {
    {
        AgTestKit kit;
        AvSetServicesForTest(nullptr);
        CallLogClear();
        AvInit();
        EXPECT_EQ(ViewCalls(), Lines{});
        CallLogClear();
        AvUpdate(0);
        EXPECT_EQ(CallLines(), Lines{});
        AvUpdate(0.02f);
        EXPECT_EQ(ViewCalls(), Lines{});
        CallLogClear();
        TArray<HGrModel> models;
        unsigned first = 0, count = 0;
        AvGetModels(0.02f, &models, &first, &count);
        EXPECT_EQ(ViewCalls(), Lines{});
        CallLogClear();
        AvShutdown();
        EXPECT_EQ(ViewCalls(), Lines{});
        EXPECT_FALSE(s_av);
    }
    CallLogClear();
}

TEST(AvApi, ShutdownLeavesNoViewOrModel) {
    unsigned models = IModel::s_model.liveCount;
    {
        AvTestWorld world;
        for (AgentId agent = 1; agent <= 3; ++agent) {
            AvTestView* view = world.AddView(agent, agent == 2 ? AV_TYPE_ITEM : AV_TYPE_CHAR, 100.0f * agent, 100);
            HModel model = world.MakeModel();
            view->SetModel(model);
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
    CallLogClear();
    AvCreateCharView(5, 12);
    EXPECT_EQ(AvGetType(5), (uint32_t)AV_TYPE_CHAR);
    EXPECT_EQ(ViewCalls(), Lines{});
    AvCreateGadgetView(6, 40);
    EXPECT_EQ(AvGetType(6), (uint32_t)AV_TYPE_GADGET);
    bool existed;
    ASSERT_TRUE(ItemCliItemSet({41, 0x2B500, 1, 0, 0, 0, 0, 0, 1}, &existed));
    {
        CLogCapture log;
        AvCreateItemView(6, 41); // replaces the gadget view, with one error line
        EXPECT_EQ(AvGetType(6), (uint32_t)AV_TYPE_ITEM);
        EXPECT_EQ(log.Lines(), (std::vector<std::u16string>{u"2:Agentview type 512 replaced by item"}));
    }
    AvRemoveCharView(5);
    AvRemoveCharView(77); // without a view the windows still hear of it
    EXPECT_EQ(AvGetType(5), 0u);
    std::vector<uint32_t> removed;
    for (const UiMsgRecorder::Record& msg : world.messages.Of(UI_MSG_AGENT_VIEW_REMOVED))
        removed.push_back(msg.words[0]);
    EXPECT_EQ(removed, (std::vector<uint32_t>{5, 77}));
    EXPECT_EQ(world.messages.Of(UI_MSG_AGENT_VIEW_CREATED).size(), 1u);
}

TEST(AvApi, CharacterFallbacksAndForwarders) {
    AvTestWorld world;
    EXPECT_EQ(AvGetAllegiance(3), 7u);
    EXPECT_EQ(AvGetPlayerNumber(3), 0u);
    EXPECT_EQ(AvGetAllegiance(1u << 19), 7u); // beyond the table
    EXPECT_FALSE(AvIsPlayerCharacter(3));
    EXPECT_FALSE(AvIsCharacter(3));
    EXPECT_FALSE(AvCharQueueAction3(3, 4, 5));
    EXPECT_FALSE(AvCharFind(3));
    CallLogClear();
    AvCharSetLevel(3, 20); // the display data's fallback
    AvCharQueueAction0(3); // nothing without a view
    AvCharStatMax(3, AV_CHAR_STAT_HEALTH, 480);
    EXPECT_EQ(CallLines(), Lines{});
    EXPECT_EQ(AvGetLevel(3), 20u);
    AvStatInfo health;
    AvGetHealth(3, &health);
    EXPECT_EQ(health.maximum, 480u);

    world.AddView(3, AV_TYPE_CHAR, 100, 100);
    CallLogClear();
    AvCharQueueAction0(3);
    AvGetCondition(3);
    EXPECT_EQ(CallLines(), (Lines{"GetCondition 3"})); // a view of the type without the character state queues nothing
    EXPECT_TRUE(AvIsCharacter(3));
    EXPECT_EQ(AvCharFind(3), ManagerFindAgent(3));

    // Callbacks wait for no action while the character views queue none.
    static unsigned s_called;
    s_called = 0;
    AvQueueCallback([] { ++s_called; });
    EXPECT_EQ(s_called, 1u);
    HModel copy = (HModel)1;
    HComposite composite = (HComposite)1;
    AvCreateCharModelCopy(5, &copy, &composite);
    EXPECT_FALSE(copy);
    EXPECT_FALSE(composite);

    // Outposts get no party flags.
    MissionCliContextGet()->mapKind = MISSION_MAP_OUTPOST;
    IAgentView::AvMapInit();
    CallLogClear();
    AvCharUpdatePartyFlag(3);
    AvCharUpdatePartyFlags();
    EXPECT_EQ(CallLines(), Lines{});
}

TEST(AvApi, CinematicsSuspendAndKeepTheShadowMode) {
    AvTestWorld world;
    world.AddView(2, AV_TYPE_CHAR, 100, 100);
    AvSetPref(AV_PREF_SHADOW_MODE, 3);
    CallLogClear();
    AvCinematicBegin();
    EXPECT_TRUE(AvIsCinematic());
    EXPECT_FALSE(ManagerIsActive());
    EXPECT_EQ(AvGetPref(AV_PREF_SHADOW_MODE), 1u);
    AvCinematicEnd();
    EXPECT_FALSE(AvIsCinematic());
    EXPECT_TRUE(ManagerIsActive());
    EXPECT_EQ(AvGetPref(AV_PREF_SHADOW_MODE), 3u);
    EXPECT_EQ(CallLines(), (Lines{"ShowWeapons 2"}));
    AvSetPref(AV_PREF_SHADOW_MODE, 0);
}

TEST(AvApiDeathTest, ClientFaults) {
    EXPECT_DEATH(
        {
            AvTestWorld world;
            world.AddView(3, AV_TYPE_CHAR, 10, 10);
            AvCreateGadgetView(3, 1);
        },
        "!ManagerFindAgent\\(agent\\)");
    EXPECT_DEATH(
        {
            AvTestWorld world;
            AvCharQueueUnequip(3, 0);
        },
        "agentPtr");
    EXPECT_DEATH(
        {
            AvTestWorld world;
            AvCharStatMax(0, 0, 1);
        },
        "agent");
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
