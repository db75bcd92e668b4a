// Core actions on the window probe: the agents come from the game server through the real connection, the core
// action control lists what each offers, and a chosen action travels back to the server as its request.
#include "Ui/Game/Common/GmCoreAction.h"

#include <map>
#include <optional>

#include "AgentView/AgentView.h"
#include "AgentView/AvForTest.h"
#include "AgentView/AvServicesDouble.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Support/UiMsgRecorder.h"
#include "Ui/Controls/UiCtlHint.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/Hud/GmAgentStatus.h"
#include "Ui/Game/WindowProbe.h"

namespace gm_core_action_test {

constexpr AgentId PLAYER_AGENT = 12, OTHER_PLAYER_AGENT = 40, NPC = 41, ENEMY = 42, CORPSE = 43, HOSTILE = 44,
                  GADGET = 50, ITEM_AGENT = 51;
constexpr uint32_t OTHER_PLAYER = 6, ITEM = 700, TEAM = 0x74656D32;
constexpr uint32_t SEND_INTERACT = 35, SEND_APPROACH = 51, SEND_TALK = 57, SEND_PICK_UP = 63, SEND_USE = 81;
constexpr unsigned OTHER_DEF = 2;

// The relation each agent view takes at its creation: ally unless named.
struct Relations : CAvServicesDouble {
    std::map<AgentId, uint32_t> relation = {{NPC, 6}, {ENEMY, 2}, {CORPSE, 2}, {HOSTILE, 3}};
    uint32_t GetRelation(AgentId agent) override {
        auto found = relation.find(agent);
        return found == relation.end() ? 1 : found->second;
    }
};

class GmCoreActionTest : public WindowProbe {
protected:
    GmCoreActionTest() {
        IAgentView::AvSetServicesForTest(&m_relations);
        Inside([] { AvInit(); });
    }
    ~GmCoreActionTest() override {
        Inside([&] {
            FrameDestroyChildren(m_owner);
            AvShutdown();
        });
        IAgentView::AvSetServicesForTest(nullptr);
    }

    static PeerStep Character(AgentId agent, uint32_t player, float x) {
        IAgent::CreateFields fields = AgTestKit::Standing(agent, CHAR_AGENT_DEF, x, 100);
        fields.defData = player ? 0x30000000 | player : 0x20000000; // monster class 0
        fields.teamToken = TEAM;
        return AgPeerCreate(fields);
    }
    static PeerStep Status(AgentId agent, uint32_t status) { return PeerSend(239, PeerWords({agent, status})); }
    // Monster class 0, whose characters the NPC, the enemy and the corpse are.
    static PeerStep MonsterClass() {
        std::vector<PeerValue> fields = PeerWords({0, 0, 0, 0, 0, 0, 0, 0});
        fields.push_back(PeerText(u"Npc"));
        return PeerSend(85, fields);
    }

    // The controlled character, another player's, an NPC, an enemy, a hostile player, a dead enemy, a gadget and an
    // item on the ground.
    std::vector<PeerStep> World(std::vector<PeerStep> more = {}) {
        std::vector<PeerStep> steps = m_world.Player(PLAYER_AGENT);
        std::vector<PeerValue> other = PeerWords({OTHER_PLAYER, OTHER_PLAYER_AGENT, 0, 0, 0, 0});
        other.push_back(PeerText(u"Other"));
        std::vector<PeerValue> hostile = PeerWords({OTHER_PLAYER + 1, HOSTILE, 0, 0, 0, 0});
        hostile.push_back(PeerText(u"Hostile"));
        for (PeerStep step :
             {PeerSend(88, other), Character(OTHER_PLAYER_AGENT, OTHER_PLAYER, 300), PeerSend(88, hostile),
              Character(HOSTILE, OTHER_PLAYER + 1, 320), MonsterClass(), Character(NPC, 0, 340),
              Character(ENEMY, 0, 360), Character(CORPSE, 0, 380), Status(CORPSE, 0x10),
              AgPeerCreate(AgTestKit::Standing(GADGET, OTHER_DEF, 400, 100)),
              AgPeerCreate(AgTestKit::Standing(ITEM_AGENT, OTHER_DEF, 420, 100)), m_world.Item(ITEM, 2)})
            steps.push_back(step);
        steps.insert(steps.end(), more.begin(), more.end());
        return steps;
    }
    // The gadget's and the item's views, which their modules make as the server announces them.
    void Objects() {
        Inside([] {
            AvCreateGadgetView(GADGET, 40);
            AvCreateItemView(ITEM_AGENT, ITEM);
            AvUpdate(0.016f);
        });
        Step();
    }
    FrameId Control(AgentId agent) {
        FrameId control = Open(GmCoreActionProc, 0, {10, 10}, {24, 24});
        Inside([&] { FrameSendMsg(control, GM_CORE_ACTION_MSG_SET_AGENT, (void*)(uintptr_t)agent, nullptr); });
        return control;
    }
    std::vector<unsigned> List(FrameId control) {
        std::vector<unsigned> actions;
        Inside([&] {
            TArray<unsigned> list;
            GmCoreActionGetList(control, &list);
            actions.assign(list.Ptr(), list.Term());
        });
        return actions;
    }
    // The menu as the player opens it: the entries' values and texts.
    std::vector<std::string> MenuEntries(FrameId control) {
        FrameId menu = Child(control, GM_CORE_ACTION_CHILD_MENU).id;
        MouseMsg(Child(menu, 0).id, FRAME_MSG_MOUSE_DOWN, {4, 4});
        std::vector<std::string> entries;
        Inside([&] {
            FrameId list = FrameGetChild(menu, CTL_LIST_ENTRIES);
            for (FrameId item = list ? FrameGetRelative(list, FRAME_REL_CHILD_FIRST, 0) : 0; item;
                 item = FrameGetRelative(list, FRAME_REL_CHILD_NEXT, item)) {
                TArray<char16_t> coded;
                CtlTextGetCodedText(FrameGetChild(item, 1), &coded);
                coded.Add(0);
                entries.push_back(std::to_string(FrameGetUserData(item)) + " " + CodedTree(coded.Ptr()) +
                                  (FrameIsEnabled(item) ? "" : " off"));
            }
        });
        return entries;
    }
    void Choose(FrameId control, unsigned action) {
        Inside([&] {
            FrameNotify(FrameGetChild(control, GM_CORE_ACTION_CHILD_MENU), UI_CTL_DROP_MENU_NOTIFY_CHOSEN,
                        (void*)(uintptr_t)action, nullptr);
        });
    }
    static std::vector<uint32_t> Words(const PeerMsg& msg) {
        std::vector<uint32_t> words = {msg.id};
        for (const PeerValue& value : msg.fields)
            words.push_back(value.word);
        return words;
    }

    Relations m_relations;
    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

// What a click means and what the menu offers, in its order: the click's action first, then the display order,
// interact last; a player not hostile may also be traded with.
TEST_F(GmCoreActionTest, OffersByAgent) {
    ASSERT_TRUE(m_world.Start({{World(), {}}})) << m_world.Error();
    Objects();
    struct Case {
        AgentId agent;
        unsigned kind;
        std::vector<unsigned> offer;
    };
    const Case cases[] = {
        {GADGET, GM_CORE_WORLD_USE, {29, 25, 3}},   {ITEM_AGENT, GM_CORE_WORLD_PICK_UP, {27, 25, 3}},
        {NPC, GM_CORE_WORLD_TALK, {26, 25, 3}},     {ENEMY, GM_CORE_WORLD_APPROACH, {25, 3}},
        {CORPSE, GM_CORE_WORLD_APPROACH, {25, 3}},  {OTHER_PLAYER_AGENT, GM_CORE_WORLD_APPROACH, {25, 28, 3}},
        {HOSTILE, GM_CORE_WORLD_APPROACH, {25, 3}}, {PLAYER_AGENT, GM_CORE_WORLD_APPROACH, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.agent);
        unsigned kind = 0;
        Inside([&] { kind = GmCoreActionKind(c.agent); });
        EXPECT_EQ(kind, c.kind);
        FrameId control = Control(c.agent);
        EXPECT_EQ(List(control), c.offer);
        Inside([&] { FrameDestroy(control); });
    }
    // The menu names the approach by what it reaches: a living character, or anything else walked to.
    EXPECT_EQ(MenuEntries(Control(ENEMY)), (std::vector<std::string>{"25 38890", "3 38888"}));
    EXPECT_EQ(MenuEntries(Control(CORPSE)), (std::vector<std::string>{"25 38891", "3 38888"}));
    EXPECT_EQ(m_world.Finish().size(), 0u) << m_world.Error();
}

// While the controlled character is dead every agent offers only interact; an observer gets nothing, and the menu
// shows its one disabled placeholder; a target given by name offers nothing either.
TEST_F(GmCoreActionTest, DeadObserverAndNamedTargets) {
    ASSERT_TRUE(m_world.Start({{World({Status(PLAYER_AGENT, 0x10)}), {}}})) << m_world.Error();
    Objects();
    EXPECT_EQ(List(Control(NPC)), (std::vector<unsigned>{3}));
    EXPECT_EQ(List(Control(GADGET)), (std::vector<unsigned>{3}));
    Inside([] { MissionCliContextGet()->playerFlags |= PLAYER_FLAG_OBSERVER; });
    FrameId control = Control(NPC);
    EXPECT_TRUE(List(control).empty());
    EXPECT_EQ(MenuEntries(control), (std::vector<std::string>{"31 38889 off"}));
    Inside([] { MissionCliContextGet()->playerFlags &= ~PLAYER_FLAG_OBSERVER; });
    FrameId named = Control(0);
    Inside([&] { FrameSendMsg(named, GM_CORE_ACTION_MSG_SET_NAME, (void*)u"Someone", nullptr); });
    EXPECT_TRUE(List(named).empty());
    EXPECT_EQ(m_world.Finish().size(), 0u) << m_world.Error();
}

// Each action chosen from the menu reaches the server as its request, the chat modifier unheld; trading is the view's
// own, announced as a UI message.
TEST_F(GmCoreActionTest, ChosenActionsReachTheServer) {
    ASSERT_TRUE(m_world.Start({{World(), {SEND_TALK, SEND_USE, SEND_PICK_UP, SEND_APPROACH, SEND_INTERACT}}}))
        << m_world.Error();
    Objects();
    std::optional<UiMsgRecorder> trades;
    Inside([&] {
        trades.emplace(m_owner, std::initializer_list<std::pair<unsigned, unsigned>>{{UI_MSG_TRADE_WITH_AGENT, 0}});
    });
    Choose(Control(NPC), 26);
    Choose(Control(GADGET), 29);
    Choose(Control(ITEM_AGENT), 27);
    Choose(Control(ENEMY), 25);
    Choose(Control(NPC), 3);
    Choose(Control(OTHER_PLAYER_AGENT), 28);
    Inside([&] {
        ASSERT_EQ(trades->records.size(), 1u);
        EXPECT_EQ(trades->records[0].words, (std::vector<uint32_t>{OTHER_PLAYER_AGENT}));
        trades.reset();
    });
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 5u) << m_world.Error();
    const std::vector<std::vector<uint32_t>> expected = {{SEND_TALK, NPC, 0},
                                                         {SEND_USE, GADGET, 0},
                                                         {SEND_PICK_UP, ITEM_AGENT, 0},
                                                         {SEND_APPROACH, ENEMY},
                                                         {SEND_INTERACT, 10, NPC}};
    for (size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(Words(sent[i]), expected[i]) << i;
}

// The world's first action needs a game map; a target that left the world while its menu was open asks nothing.
TEST_F(GmCoreActionTest, StaleAndOffMapChoicesSendNothing) {
    ASSERT_TRUE(m_world.Start({{World(), {}}})) << m_world.Error();
    Objects();
    Inside([] {
        MissionCliContextGet()->mapKind = MISSION_MAP_OUTPOST;
        GmCoreActionPerformWorld(GM_CORE_WORLD_WEAPON, ENEMY, true);
    });
    FrameId control = Control(NPC);
    Inside([] {
        AvRemoveCharView(NPC);
        AvUpdate(0.016f);
    });
    Choose(control, 26);
    EXPECT_EQ(m_world.Finish().size(), 0u) << m_world.Error();
}

// A status frame of the core action style holds the control and tells it its agent; an agent without a view, which
// the status frame may show, reaches the control as no target.
TEST_F(GmCoreActionTest, StatusFrameHoldsTheControl) {
    constexpr AgentId NO_VIEW = 77;
    ASSERT_TRUE(m_world.Start({{World(), {}}})) << m_world.Error();
    FrameId status = 0;
    Inside([&] {
        status = FrameCreate(m_owner, GM_AGENT_STATUS_STYLE_CORE_ACTION | AGENT_STATUS_STYLE_SHOW_HEALTH, 0,
                             GmAgentStatusProc, 0, nullptr);
        FrameSendMsg(status, GM_AGENT_STATUS_MSG_AGENT, (void*)(uintptr_t)NPC, nullptr);
    });
    FrameId control = Child(status, GM_AGENT_STATUS_CHILD_CORE_ACTION).id;
    ASSERT_NE(control, 0u);
    EXPECT_EQ(List(control), (std::vector<unsigned>{26, 25, 3}));
    Inside([&] { FrameSendMsg(status, GM_AGENT_STATUS_MSG_AGENT, (void*)(uintptr_t)NO_VIEW, nullptr); });
    EXPECT_TRUE(List(control).empty());
    EXPECT_EQ(m_world.Finish().size(), 0u) << m_world.Error();
}

TEST_F(GmCoreActionTest, CallerFaultsAreFatal) {
    ASSERT_TRUE(m_world.Start({{World(), {}}})) << m_world.Error();
    FrameId control = Control(NPC);
    EXPECT_DEATH(Choose(control, CORE_ACTION_WORLD_TERM), "No valid case for switch variable '\"\"'");
    EXPECT_DEATH(Choose(control, 5), "action");
    EXPECT_DEATH(Inside([] { GmCoreActionPerformWorld(WORLD_ACTIONS, NPC, false); }), "action < WORLD_ACTIONS");
}

} // namespace gm_core_action_test
