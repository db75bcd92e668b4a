#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "AgentView/AgentView.h"
#include "AgentView/AvChar.h"
#include "AgentView/AvForTest.h"
#include "AgentView/AvServicesDouble.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliHarness.h"
#include "Engine/Agent/TestKit/AgTestKit.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Text/Text.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Net/Msg/Msg.h"
#include "Party/Cli/PartyCli.h"
#include "Support/CallLines.h"
#include "Support/CallLog.h"
#include "Support/LogCapture.h"
#include "Support/UiMsgRecorder.h"

namespace CharCliAgentTest {

using Lines = std::vector<std::string>;

constexpr uint32_t kPlayerToken = 0x74656D31;

// The character client on the agent engine's test world, with the agent views running and making views.
class World : public CAvServicesDouble {
public:
    World() : kit(PropContextGet()) {
        AgentDefSetFactory(1, CharCliCreateCharacter);
        IAgentView::AvSetServicesForTest(this);
        AvInit();
        CallLogClear();
    }
    ~World() {
        AvShutdown();
        IAgentView::AvSetServicesForTest(nullptr);
        CallLogClear();
    }

    // A standing character of the class with the team token at (x, y); notifications delivered.
    void Add(AgentId id, uint32_t classId, uint32_t token, float x = 100, float y = 100) {
        IAgent::CreateFields fields = AgTestKit::Standing(id, 1, x, y);
        fields.defData = classId;
        fields.teamToken = token;
        EXPECT_TRUE(kit.Create(fields));
        kit.Deliver();
    }
    CCharacter* Char(AgentId id) { return CharCliFindCharacter(id); }
    CharCliContext* C() { return harness.Context(); }

    // The character objects' notification callback.
    static AgentNotifyProc Callback() {
        AgentNotifyProc callback = nullptr;
        void* object = nullptr;
        CharCliCreateCharacter(999, 0x20000000, 0, &callback, &object, nullptr, nullptr);
        CharCliContextGet()->charList.DeleteNode((CCharacter*)object);
        return callback;
    }

    CCharCliHarness harness;
    AgTestKit kit;
};

void AddMonsterClasses(unsigned count, uint32_t flags = 0) {
    for (unsigned i = 0; i < count; ++i) {
        CharClassData data = {};
        data.classFlags = flags;
        data.level = 3;
        std::u16string name = u"beast" + std::u16string(1, (char16_t)(u'0' + i));
        CharCliMonsterClassSet(i, data, name.c_str());
    }
}

TEST(CharCliAgent, CreationMakesTheControlledCharacterAndTheViews) {
    World world;
    CLogCapture log;
    CharCliSetLocalPlayerId(5);
    CharCliSetPlayerTeamToken(kPlayerToken);
    AddMonsterClasses(4);
    world.Add(12, 0x30000005, kPlayerToken);
    world.Add(13, 0x20000003, kPlayerToken);
    world.Add(14, 0x10000000, kPlayerToken);
    CCharacter* player = world.Char(12);
    ASSERT_TRUE(player);
    EXPECT_TRUE(player->m_flags & FLAG_CONTROLLED);
    EXPECT_EQ(world.C()->playerControlledChar, player);
    EXPECT_FALSE(world.Char(13)->m_flags & FLAG_CONTROLLED);
    const IAgentView::CCharView* views[2] = {IAgentView::CharViewFind(12), IAgentView::CharViewFind(13)};
    ASSERT_TRUE(views[0] && views[1]);
    EXPECT_EQ(views[0]->m_charClass, 0x30000005u);
    EXPECT_EQ(views[0]->m_playerId, 5u);
    EXPECT_EQ(views[1]->m_charClass, 0x20000003u);
    EXPECT_EQ(views[1]->m_playerId, 0u);
    EXPECT_FALSE(IAgentView::CharViewFind(14));
    auto errors = CharCliErrors(log);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(u"class 0x10000000"), std::u16string::npos);

    // The server hands the player another character: the mission log is emptied.
    UiMsgRecorder messages({{UI_MSG_PLAYER_CHANGED, 0}, {UI_MSG_PLAYER_NUMBER, 0}});
    world.Add(15, 0x30000007, kPlayerToken);
    CharCliOnMissionEntry(3, 0, u"entry");
    AgentNotify update = {AGENT_NOTIFY_SERVER_EVENT, 15, 1, world.Char(15), 0, 0, nullptr, 3};
    World::Callback()(&update);
    EXPECT_EQ(CharCliGetMissionEntry(3), nullptr);
    EXPECT_EQ(world.C()->playerControlledChar, world.Char(15));
    EXPECT_EQ(world.C()->localPlayerId, 7u);
    ASSERT_EQ(messages.records.size(), 2u);
    EXPECT_EQ(messages.records[0].code, (unsigned)UI_MSG_PLAYER_CHANGED);
    EXPECT_EQ(messages.records[1], (UiMsgRecorder::Record{UI_MSG_PLAYER_NUMBER, {7}}));
    world.C()->playerControlledChar = player;

    // Its removal forgets the controlled character.
    world.kit.Remove(12);
    world.kit.Deliver();
    EXPECT_EQ(world.C()->playerControlledChar, nullptr);
    EXPECT_FALSE(world.Char(12));
}

// Message 166 holds an impact on the character's view until the projectile of its key lands.
TEST(CharCliAgent, ACallbackHoldsAnImpactUntilItsProjectile) {
    World world;
    AddMonsterClasses(1);
    world.Add(45, 0x20000000, 0);
    CharCliOnAgentCallback(45, 3, 7);
    AvUpdate(0.01f);
    const IAgentView::CCharView* view = IAgentView::CharViewFind(45);
    ASSERT_TRUE(view);
    const IAgentView::ActionChar* held = view->m_actionSidelineQueue.Head();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->code, 12u);
    EXPECT_EQ(held->params[0], 7u);
    EXPECT_EQ(held->params[1], 3u);
    CLogCapture log;
    CharCliOnAgentCallback(0, 3, 7); // no agent: one Error, nothing queued
    EXPECT_EQ(CharCliErrors(log).size(), 1u);
}

// On a game map a displayed agent joins every party of its team and leaves them with its display.
TEST(CharCliAgent, DisplayedAgentsJoinTheirTeamsParties) {
    World world;
    MissionCliContextGet()->mapKind = MISSION_MAP_GAME;
    for (uint32_t party : {5u, 6u}) {
        uint32_t record[6 + 10] = {428, party, 77, 0, 1, 3};
        MissionCliTeamMsg(record);
    }
    CharCliAgentAddDisplay(60, 77, 0x20000000);
    CharCliAgentAddDisplay(61, 90, 0x20000000); // a token without parties
    for (uint32_t party : {5u, 6u}) {
        ASSERT_EQ(PartyCliGetMinionCount(party), 1u) << party;
        EXPECT_EQ(*PartyCliGetMinion(party, 0), 60u);
    }
    CharCliAgentRemoveDisplay(60);
    EXPECT_EQ(PartyCliGetMinionCount(5), 0u);
    EXPECT_EQ(PartyCliGetMinionCount(6), 0u);
    MissionCliContextGet()->mapKind = MISSION_MAP_OUTPOST;
}

// A player in no team group (as a server may leave one) has nobody beside it in its group.
TEST(CharCliAgent, APlayerWithoutATeamGroupHasNobodyBesideIt) {
    World world;
    CharCliPlayerSetName(3, u"Ann");
    EXPECT_FALSE(IAgentView::CharPlayerTeamGroupHasOthers(3));
}

// A monster's per-agent record goes with it, except for a class with flag 0x10 on an outpost; a displayed monster
// is flagged only on a game map.
TEST(CharCliAgent, DestroyKeepsTheRecordOfOutpostClasses) {
    World world;
    CharClassData data = {};
    data.classFlags = 0x10;
    CharCliMonsterClassSet(0, data, u"guard");
    for (uint32_t kind : {MISSION_MAP_OUTPOST, MISSION_MAP_GAME}) {
        MissionCliContextGet()->mapKind = kind;
        world.Add(40, 0x20000000, 0);
        CharCliAgentSetName(40, u"Guard");
        world.kit.Remove(40);
        world.kit.Deliver();
        EXPECT_EQ(StrCmp(CharCliAgentGetName(40), u"Guard") == 0, kind == MISSION_MAP_OUTPOST) << kind;
        CharCliAgentAddDisplay(41, 0, 0x20000000);
        world.Add(41, 0x20000000, 0);
        EXPECT_EQ((world.Char(41)->m_flags & FLAG_DISPLAYED) != 0, kind == MISSION_MAP_GAME) << kind;
        world.kit.Remove(41);
        world.kit.Deliver();
    }
    MissionCliContextGet()->mapKind = MISSION_MAP_OUTPOST;
}

TEST(CharCliAgent, RelationsFollowTheTeamTokenAndTheClassFlags) {
    World world;
    CharCliSetLocalPlayerId(5);
    CharCliSetPlayerTeamToken(kPlayerToken);
    CharClassData data = {};
    for (uint32_t flags : {0x100u, 0x200u, 0u, 0x110u}) {
        data.classFlags = flags;
        CharCliMonsterClassSet(CharCliContextGet()->monsterClassArray.Count(), data, u"m");
    }
    struct Case {
        AgentId agent;
        uint32_t classId, token;
        unsigned relation;
    } cases[] = {
        {20, 0x20000000, CHAR_TEAM_TOKEN_ANIM, 2}, {21, 0x20000000, CHAR_TEAM_TOKEN_NONC, 6},
        {22, 0x20000000, CHAR_TEAM_TOKEN_NONN, 6}, {23, 0x20000000, 0x41414141, 3},
        {24, 0x20000000, kPlayerToken, 5},         {25, 0x20000001, kPlayerToken, 6},
        {26, 0x20000002, kPlayerToken, 4},         {27, 0x20000003, kPlayerToken, 1},
        {28, 0x30000009, kPlayerToken, 1},
    };
    for (const Case& c : cases)
        world.Add(c.agent, c.classId, c.token);
    for (const Case& c : cases)
        EXPECT_EQ(CharCliAgentGetRelation(c.agent), c.relation) << c.agent;
    EXPECT_FALSE(CharCliRelationIsFriendly(3));
    EXPECT_TRUE(CharCliRelationIsFriendly(6));
}

TEST(CharCliAgent, NamesLevelsAndClassOverrides) {
    World world;
    UiMsgRecorder messages({{UI_MSG_AGENT_NAME, 1}});
    AddMonsterClasses(3);
    world.Add(30, 0x20000001, 0);
    EXPECT_EQ(StrCmp(CharCliAgentGetName(999), TextEncodeId(3)), 0); // unknown agent
    CharCliOnAgentClass(30, 2);
    EXPECT_EQ(StrCmp(CharCliAgentGetName(30), u"beast1"), 0); // the base class names it
    EXPECT_EQ(CharCliAgentGetClassData(30), &CharCliContextGet()->monsterClassArray[2].data);
    CharCliOnAgentEvent(36, 30, 0, 0); // grows the agent table
    EXPECT_EQ(CharCliAgentGetLevel(30), 3u);
    CharCliOnAgentEvent(36, 30, 0, 17);
    EXPECT_EQ(CharCliAgentGetLevel(30), 17u);
    CharCliAgentSetAppearance(30, 0x00FFFFFF);
    EXPECT_EQ(CharCliAgentGetAppearance(30), 0u);
    CharCliAgentSetAppearance(30, 0x01000000);
    EXPECT_EQ(CharCliAgentGetAppearance(30), 0x01000000u);

    CharCliAgentAddDisplay(30, 0, 0x20000001);
    EXPECT_EQ(CharCliAgentGetMonsterClass(30), &CharCliContextGet()->monsterClassArray[1]); // the displayed class
    CharCliOnAgentEvent(15, 30, 4, 66);
    EXPECT_EQ(CharCliAgentGetModelPartExtra(30, 4), 66u);
    CharCliAgentSetName(30, u"Rex");
    CharCliAgentSetName(30, u"Rex");
    EXPECT_EQ(messages.records, (std::vector<UiMsgRecorder::Record>{{UI_MSG_AGENT_NAME, {30}}}));
    EXPECT_EQ(StrCmp(CharCliAgentGetName(30), u"Rex"), 0);

    CharCliPlayerSetName(0, u"Zed");
    CharCliPlayerSetName(4, u"Zed");
    EXPECT_EQ(CharCliPlayerFindByCharName(u"Zed"), 4u); // never player 0
    EXPECT_EQ(CharCliPlayerFindByCharName(nullptr), 0u);
}

// The actions queued on the agent's character view: code and the first three words.
Lines QueuedActions(AgentId agent) {
    Lines lines;
    const IAgentView::CCharView* view = IAgentView::CharViewFind(agent);
    for (const IAgentView::ActionChar* a = view ? view->m_actionQueue.Head() : nullptr; a;
         a = view->m_actionQueue.Next(a)) {
        char line[64];
        snprintf(line, sizeof line, "%u %u %u %u", a->code, a->params[0], a->params[1], a->params[2]);
        lines.push_back(line);
    }
    return lines;
}

TEST(CharCliAgent, PropsReachTheViewInItsSlotOrder) {
    World world;
    AddMonsterClasses(1);
    world.Add(40, 0x20000000, 0);
    CallLogClear();
    CharCliOnAgentProp(40, 3, 777);
    CharCliOnAgentProp(40, 3, 0);
    // Action 9 puts the item in the view slot; item 0 empties it.
    EXPECT_EQ(QueuedActions(40), (Lines{"9 5 777 0", "9 5 0 0"}));
    uint32_t items[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (unsigned slot = 0; slot < 9; ++slot)
        items[slot] = 100 + slot;
    CharCliOnAgentProps9(40, items);
    // The public index equals the view slot: the two maps are inverse.
    Lines lines = QueuedActions(40);
    for (unsigned index = 0; index < 9; ++index) {
        char expected[32];
        snprintf(expected, sizeof expected, "9 %u %u 0", index, CharCliAgentGetEquippedItem(40, index));
        EXPECT_NE(std::find(lines.begin(), lines.end(), std::string(expected)), lines.end()) << expected;
    }
    EXPECT_EQ(CharCliAgentGetEquippedItem(40, 3), 104u);
    EXPECT_EQ(CharCliAgentGetEquippedItem(40, 5), 103u);
}

// The carried item: a bundle replaced by a bundle is only equipped; a plain item in its place drops it.
TEST(CharCliAgent, BundlesInTheCarriedSlotBroadcast) {
    World world;
    UiMsgRecorder messages({{UI_MSG_BUNDLE_EQUIPPED, 2}, {UI_MSG_BUNDLE_DROPPED, 1}});
    for (auto [item, type] : {std::pair{500u, 6u}, {501u, 6u}, {502u, 2u}}) {
        ItemCliSummary summary = {item, 0, (uint8_t)type, 0, 0, 0, 0, 0, 10};
        bool existed;
        ASSERT_TRUE(ItemCliItemSet(summary, &existed));
    }
    AddMonsterClasses(1);
    world.Add(41, 0x20000000, 0);
    for (uint32_t item : {500u, 501u, 502u, 0u})
        CharCliOnAgentProp(41, 0, item);
    EXPECT_EQ(messages.records, (std::vector<UiMsgRecorder::Record>{{UI_MSG_BUNDLE_EQUIPPED, {41, 500}},
                                                                    {UI_MSG_BUNDLE_EQUIPPED, {41, 501}},
                                                                    {UI_MSG_BUNDLE_DROPPED, {41}}}));
    CharCliOnAgentProp(41, 0, 501);
    EXPECT_EQ(CharCliAgentGetBundleItem(41), 501u);
    EXPECT_EQ(CharCliControlledGetBundleItem(), 0u); // no controlled character
    world.C()->playerControlledChar = world.Char(41);
    EXPECT_EQ(CharCliControlledGetBundleItem(), 501u);
    world.C()->playerControlledChar = nullptr;
    EXPECT_EQ(CharCliAgentGetBundleItem(999), 0u); // unknown agents never assert
}

TEST(CharCliAgent, EmotesPlayTheStagedValuesOnce) {
    World world;
    AddMonsterClasses(1);
    world.Add(50, 0x20000000, 0);
    CallLogClear();
    CharCliOnAgentEvent(24, 50, 0, 2);
    CharCliOnAgentEvent(23, 50, 0, 1);
    CharCliOnAgentEvent(22, 50, 0, 9);
    CharCliOnAgentEvent(22, 50, 0, 9);
    CharCliOnAgentEvent(26, 50, 0, 4);
    CharCliOnAgentEvent(22, 50, 0, 9);
    CharCliOnAgentEvent(28, 50, 0, 3);
    // Action 5 takes its words as {a, c, b}.
    EXPECT_EQ(QueuedActions(50), (Lines{"5 9 1 2", "5 9 0 0", "7 9 4 0", "5 3 16 0"}));
    for (uint32_t value : world.C()->pendingEmote)
        EXPECT_EQ(value, 0u);

    // A synthetic client keeps its pools and objects but never reaches the view.
    world.C()->clientFlags |= CHAR_CLIENT_FLAG_SYNTH;
    const Lines before = QueuedActions(50);
    CharCliOnAgentEvent(24, 50, 0, 2);
    CharCliOnAgentEvent(22, 50, 0, 9);
    CharCliOnAgentEvent(8, 50, 0, 1);
    CharCliOnAgentStatus(50, 0x10);
    EXPECT_EQ(QueuedActions(50), before);
    EXPECT_EQ(IAgentView::CharViewFind(50)->m_charData->status, 0x10u); // the status is not an event
    EXPECT_TRUE(world.Char(50)->m_flags & FLAG_DISABLED);
    for (const CharPool& pool : world.C()->agentPoolArray[50].pool)
        EXPECT_EQ(pool.value, 0.0f);
}

// The agent engine's test map with paths of a given number of points along the x axis.
class CZigzagMap : public AgTestMap {
public:
    void FindPath(const MapPosition& start, const MapPosition&, float, unsigned maxCount, unsigned* count,
                  MapPosition* points) override {
        *count = std::min(pathPoints, maxCount);
        for (unsigned i = 0; i < *count; ++i)
            points[i] = {start.x + 50.0f * (i + 1), start.y + (i % 2 ? 20.0f : 0.0f), 0, 0};
    }
    unsigned pathPoints = 12;
};

TEST(CharCliAgent, TheControlledCharacterWalksByKeyAndAlongPaths) {
    World world;
    CharCliSetLocalPlayerId(5);
    world.Add(60, 0x30000005, 0);
    CCharacter* character = world.Char(60);
    ASSERT_EQ(world.C()->playerControlledChar, character);

    // Diagonally backward by keyboard: 0.66 of the speed.
    float start[2] = {100, 100}, target[2] = {400, 100}, dir[2] = {1, 0};
    ASSERT_TRUE(CharWalk(character, 0, start, target, dir, 6));
    EXPECT_FLOAT_EQ(world.kit.Agent(WORLD_DISPLAYED, 60)->m_moveSpeed, 0.66f);
    EXPECT_EQ(character->moveMode, 0u);
    CharStop(character);

    {
        CZigzagMap map;
        float point[2] = {900, 100};
        ASSERT_TRUE(CharMoveToPoint(character, point, 0));
    }
    unsigned kept = 0;
    for (const CharMapPoint& p : character->m_path)
        kept += !std::isinf(p.x);
    EXPECT_EQ(kept, 8u); // one walked to, eight kept
    EXPECT_FLOAT_EQ(character->m_path[0].x, 200);
    // The step of the current move walks on to the next kept point.
    AgentNotify step = {AGENT_NOTIFY_MOVE_DONE, 60, 1, character, 0, 0, nullptr, character->moveSequence};
    World::Callback()(&step);
    EXPECT_FLOAT_EQ(character->m_path[0].x, 250);
    EXPECT_TRUE(std::isinf(character->m_path[7].x));
    EXPECT_FLOAT_EQ(world.kit.Agent(WORLD_DISPLAYED, 60)->m_targetPoint.position.x, 200);
    step.value = character->moveSequence - 1;
    World::Callback()(&step); // an old sequence clears the path
    EXPECT_TRUE(std::isinf(character->m_path[0].x));
    EXPECT_EQ(character->moveSequence, 0u);
}

TEST(CharCliAgent, TheControlledCharacterTurnsAndTellsTheServer) {
    World world;
    CCharCliHarness& harness = world.harness;
    CharCliSetLocalPlayerId(5);
    world.Add(60, 0x30000005, 0);
    CCharacter* character = world.Char(60);

    // Turning: input 0 sends the current facing once; a 3-degree check sends nothing, a 90-degree one turns.
    harness.sent.clear();
    CharSetRotation(character, 0);
    CharSetRotation(character, 0);
    ASSERT_EQ(harness.sent.size(), 1u);
    EXPECT_EQ(harness.sent[0][2], AgWord(1.0f));
    harness.sent.clear();
    CharSetFaceWalk(character, true);
    float angle = 3 * 3.14159265f / 180;
    CharSetDirection(character, std::cos(angle), std::sin(angle));
    world.kit.Advance(WORLD_SYNC, 300);
    EXPECT_TRUE(harness.sent.empty());
    CharSetDirection(character, 0, 1);
    world.kit.Advance(WORLD_SYNC, 600);
    ASSERT_EQ(harness.sent.size(), 1u);
    EXPECT_EQ(harness.sent[0][1], AgWord(std::atan2(1.0f, 0.0f)));
    EXPECT_EQ(harness.sent[0][2], AgWord(1.0f));
    EXPECT_FLOAT_EQ(world.kit.Agent(WORLD_DISPLAYED, 60)->m_rotationRate, 2.0943952f);
}

// Only the controlled character tells the server its facing: another character's stop or arrival arms no check,
// whose timer would find no controlled character a quarter second later.
TEST(CharCliAgent, OtherCharactersMovesEndWithoutTheFacingCheck) {
    std::vector<std::vector<uint32_t>> stopped = {{IAgent::AGENT_SMSG_STOP, 7}, AgTimeMsg(1000)};
    std::vector<std::vector<uint32_t>> arrived(7, AgTimeMsg(1000));
    for (const auto& records : {stopped, arrived}) {
        World world;
        AddMonsterClasses(1);
        IAgent::CreateFields fields = AgTestKit::Moving(7, 1, 100, 100, {600, 100}, 5000, 0);
        fields.defData = 0x20000000;
        ASSERT_TRUE(world.kit.Inject(AgTestKit::CreateRecord(fields)));
        for (const std::vector<uint32_t>& record : records)
            ASSERT_TRUE(world.kit.Inject(record));
        CCharacter* character = world.Char(7);
        ASSERT_TRUE(character);
        EXPECT_EQ(character->timerBits, 0u);
        EXPECT_FALSE(character->IsLinked());
        EXPECT_EQ(world.kit.Agent(WORLD_SYNC, 7)->m_velocity.x, 0.0f);
    }
}

// A record with a string field of chars characters, empty.
std::vector<uint32_t> WithText(std::vector<uint32_t> record, unsigned chars) {
    record.resize(record.size() + chars / 2, 0);
    return record;
}

// Server values outside the protocol, through the message handlers: one Error line each, the message dropped.
TEST(CharCliAgent, HostileServerValuesAreLoggedAndDropped) {
    World world;
    AgentMsgRegister();
    CharMsgRegister();
    AddMonsterClasses(1);
    world.Add(70, 0x20000000, 0);
    const unsigned agents = world.C()->agentTable.Count(); // the view's relation grew it to agent 70
    IAgent::CreateFields unknownIndex = AgTestKit::Standing(71, 1, 200, 200);
    unknownIndex.defData = 0x20000001;
    IAgent::CreateFields noBase = AgTestKit::Standing(72, 1, 300, 200);
    noBase.defData = 0x10000000;
    struct Case {
        const char* what;
        std::vector<uint32_t> record;
    } cases[] = {
        {"unknown class", AgTestKit::CreateRecord(noBase)},
        {"monster class index at the count", AgTestKit::CreateRecord(unknownIndex)},
        {"prop slot 9", {110, 70, 9, 1}},
        {"model part source 5", {159, 14, 70, 5, 1}},
        {"model extra source 7", {159, 15, 70, 7, 1}},
        {"player id with base bits", WithText({88, 0x30000001, 0, 0, 0, 0, 0}, 32)},
        {"player id above the cap", WithText({87, 70000}, 32)},
        {"monster class above the cap", WithText({85, 65536, 0, 0, 0, 0, 0, 0, 0}, 8)},
        {"agent above the cap", WithText({154, 1u << 20}, 32)},
        {"status of agent 0", {239, 0, 0x10}},
        {"pool fraction not finite", {156, 70, AgWord(NAN), 0}},
        {"stat fraction above 1", {161, 33, 70, AgWord(2.0f)}},
        {"composites above the cap", {86, 70000, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"attack timing of an agent without a view", {53, 71, AgWord(1), AgWord(1)}},
        {"point action of an unknown agent", {163, 73, 0, 0, 0, 0, 0, 0, 0}},
        {"point action toward infinity", {163, 70, AgWord(INFINITY), 0, 0, 0, 0, 0, 0}},
        {"voice of file 0", {168, 70, 0}},
        {"voice of a file past the archive's ids", {168, 70, FILE_ID_MAX + 1}},
    };
    CLogCapture log;
    for (const Case& c : cases) {
        EXPECT_TRUE(world.kit.Inject(c.record)) << c.what;
        world.kit.Deliver();
        EXPECT_EQ(CharCliErrors(log).size(), 1u) << c.what;
    }
    EXPECT_EQ(world.C()->playerArray.Count(), 0u);
    EXPECT_EQ(world.C()->monsterClassArray.Count(), 1u);
    EXPECT_EQ(world.C()->agentTable.Count(), agents);
    EXPECT_EQ(world.Char(70)->props[0], 0u);

    // A status for a character removed from the world whose removal is not yet delivered.
    world.Add(74, 0x20000000, 0);
    world.kit.Remove(74);
    EXPECT_TRUE(world.kit.Inject({239, 74, CHAR_STATUS_DEAD}));
    world.kit.Deliver();
    EXPECT_EQ(CharCliErrors(log).size(), 1u);

    // The same messages with sound values reach the view: the condition only from the controlled agent.
    CallLogClear();
    CharCliContextGet()->playerControlledChar = world.Char(70);
    for (const std::vector<uint32_t>& record :
         std::vector<std::vector<uint32_t>>{{91, 70, 70, 3},
                                            {91, 69, 70, 3},
                                            {163, 70, AgWord(5), AgWord(6), 0, AgWord(1), 2, 3, 0},
                                            {53, 70, AgWord(1.5f), AgWord(1)},
                                            {71, 70, 1}})
        EXPECT_TRUE(world.kit.Inject(record));
    // The condition queues its effect on the view.
    const IAgentView::EffectChar* condition = IAgentView::CharViewFind(70)->m_effectQueue.Tail();
    ASSERT_TRUE(condition);
    EXPECT_EQ(condition->code, 3u);
    EXPECT_EQ(condition->params[0], 3u);
    const IAgentView::ActionChar* point = IAgentView::CharViewFind(70)->m_actionQueue.Tail();
    ASSERT_TRUE(point);
    EXPECT_EQ(point->code, 11u);
    EXPECT_EQ(IAgentView::CharViewFind(70)->m_attackInterval, 1.5f);
    EXPECT_TRUE(CharCliErrors(log).empty());
    CharCliContextGet()->playerControlledChar = nullptr;
    MsgChannelUnregister(MSG_PROTOCOL_GAME, nullptr);
}

// Bursts of the server's actions reach the character views through the record injector: each is shown by the
// views' rules with log lines, nothing is fatal, and the views keep showing what comes next.
// Gains during a blow float over the player's character at its hit; the changes of one frame are announced once,
// when the views have shown everything queued before them. Statistic 9 also tells its tier in chat channel 10.
TEST(CharCliAgent, StatisticGainsFloatAtTheBlowAndAreAnnouncedOnceAfterIt) {
    World world;
    TimeContextSetRealTime(0x01D0000000000000, world.kit.Time(WORLD_SYNC)); // a player's view reads the clock
    CharCliSetLocalPlayerId(5);
    CharCliSetPlayerTeamToken(kPlayerToken);
    AddMonsterClasses(1);
    world.Add(12, 0x30000005, kPlayerToken);
    world.Add(13, 0x20000000, 0, 160, 100);
    UiMsgRecorder changes({{UI_MSG_CHAR_STAT_CHANGED, 0}, {UI_MSG_CHAT_LOG_TEXT, 1}});
    AvCharSetAttackTiming(12, 1, 1);
    AvCharQueueAction3(12, 13, 0);
    AvCharQueueAction0(12);
    CharCliOnStatAdd(9, 5);
    CharCliOnStatAdd(9, 5);
    CharCliOnStatAdd(1, -2); // a loss floats nothing
    CharCliOnStatAdd(0, 30);
    EXPECT_EQ(world.C()->pendingStat, 1u);
    EXPECT_EQ(CharCliGetStat(9), 0u);
    const IAgentView::CCharView* view = IAgentView::CharViewFind(12);
    ASSERT_TRUE(view);
    unsigned waiting = 0;
    for (const IAgentView::EffectChar* effect = view->m_effectQueue.Head(); effect;
         effect = view->m_effectQueue.Next(effect))
        waiting += effect->code == 4 && effect->action != nullptr;
    EXPECT_EQ(waiting, 1u);
    EXPECT_TRUE(changes.records.empty());
    for (int frame = 0; frame < 100 && world.C()->pendingStat; ++frame)
        AvUpdate(0.05f);
    EXPECT_EQ(world.C()->pendingStat, 0u);
    EXPECT_FALSE(view->m_effectQueue.Head());
    EXPECT_EQ(changes.records, (std::vector<UiMsgRecorder::Record>{{UI_MSG_CHAR_STAT_CHANGED, {0}},
                                                                   {UI_MSG_CHAR_STAT_CHANGED, {1}},
                                                                   {UI_MSG_CHAR_STAT_CHANGED, {9}},
                                                                   {UI_MSG_CHAT_LOG_TEXT, {10}}}));
    EXPECT_EQ(CharCliGetStat(9), 10u);
    EXPECT_EQ(CharCliGetStat(1), (uint32_t)-2);
}

TEST(CharCliAgent, HostileActionBurstsReachTheViews) {
    World world;
    AgentMsgRegister();
    CharMsgRegister();
    AddMonsterClasses(1);
    world.Add(70, 0x20000000, 0, 100, 100);
    world.Add(71, 0x20000000, 0, 200, 100);
    IAgentView::CCharView* target = IAgentView::CharViewFind(71);
    ASSERT_TRUE(target);
    target->m_dataVisible.stats[AV_CHAR_STAT_HEALTH].maximum = 480;
    using Records = std::vector<std::vector<uint32_t>>;
    Records burst;
    for (int i = 0; i < 600; ++i)
        burst.push_back({158, 13, 70, 0}); // composite updates, all in one frame
    struct Case {
        const char* what;
        Records records;
        float health; // shown after the frames
    } cases[] = {
        {"attack before its timing", {{159, 4, 70, 71, 0}, {158, 1, 70, 0}, {162, 16, 71, 70, AgWord(-0.2f)}}, 0.8f},
        {"positive damage without the healing flag", {{162, 16, 71, 70, AgWord(0.1f)}}, 0.9f},
        {"damage that is not a number", {{162, 16, 71, 70, AgWord(NAN)}, {161, 63, 71, AgWord(INFINITY)}}, 0.9f},
        {"600 actions in one frame", burst, 0.9f},
    };
    CLogCapture log;
    for (const Case& c : cases) {
        for (const std::vector<uint32_t>& record : c.records)
            EXPECT_TRUE(world.kit.Inject(record)) << c.what;
        world.kit.Deliver();
        for (int frame = 0; frame < 3; ++frame)
            AvUpdate(0.4f);
        EXPECT_FALSE(CharCliErrors(log).empty()) << c.what;
        EXPECT_NEAR(target->GetHealthFraction(), c.health, 1e-4f) << c.what;
        EXPECT_FALSE(IAgentView::CharViewFind(70)->m_actionQueue.Head()) << c.what;
    }
    MsgChannelUnregister(MSG_PROTOCOL_GAME, nullptr);
}

} // namespace CharCliAgentTest
