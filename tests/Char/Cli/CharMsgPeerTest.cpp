// The game modules' rows through the real game connection against the loopback test peer: every client message
// the character module defines reaches the server with its fields, every server message of the modules reaches a
// row, and counts past their bounds end the connection.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "Account/Cli/AccountCli.h"
#include "AgentView/AvForTest.h"
#include "AgentView/AvServicesDouble.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliLocal.h"
#include "Cinematic/Cli/CinematicCli.h"
#include "Engine/Agent/TestKit/AgTestPeer.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Text/Text.h"
#include "GameState/GameStateHandOvers.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Net/Cli/GcTestClient.h"
#include "Net/Msg/MsgLocal.h"
#include "Net/Peer/PeerScript.h"
#include "Support/FrameRoot.h"
#include "Support/LogCapture.h"

namespace char_msg_peer_test {

namespace {

class CharMsgPeerTest : public ::testing::Test {
protected:
    CharMsgPeerTest() {
        IGc::game.sessionId[0] = 1; // no hello: a connection came before
        m_client.Run(CharMsgRegister);
        unsigned bytes;
        MsgChannel* channel = MsgChannelAcquire(MSG_PROTOCOL_GAME, nullptr, &bytes);
        m_channel = PeerMirror(channel->m_sendMsgs.Ptr(), channel->m_sendMsgs.Count(), channel->m_handlers.Ptr(),
                               channel->m_handlers.Count());
        MsgChannelRelease(channel);
    }

    // The game connection to a peer that runs the steps after the handshake; true once it is up.
    std::shared_ptr<CPeerScriptResult> Connect(std::vector<PeerStep> steps) {
        auto result = std::make_shared<CPeerScriptResult>();
        m_peer.SetRole(PEER_PROTOCOL_GAME, PeerScriptRole(m_channel, {}, std::move(steps), result));
        IoAddress addr = GcTestAddress(1);
        m_client.Run([&] { NetGameClientGameConnect(1, 2, &addr, 3, 4, 5); });
        EXPECT_TRUE(m_client.PumpUntil([] { return IGc::game.established; }));
        return result;
    }
    bool WaitDone(const std::shared_ptr<CPeerScriptResult>& result) {
        return m_client.PumpUntil([&] { return result->Done(); });
    }
    // The steps, then the frame-rate query that shows the connection stayed; the script ran to its end.
    std::shared_ptr<CPeerScriptResult> RunToQuery(std::vector<PeerStep> steps) {
        steps.push_back(PeerSend(GAME_SMSG_FRAME_RATE));
        steps.push_back(PeerExpect(GAME_CMSG_FRAME_RATE));
        size_t count = steps.size();
        auto result = Connect(std::move(steps));
        EXPECT_TRUE(WaitDone(result));
        EXPECT_EQ(result->Error(), "");
        EXPECT_EQ(result->StepsDone(), count);
        return result;
    }

    // The client's event context gets the game modules' contexts.
    bool m_registered = (CharCliRegister(), true);
    CPeer m_peer;
    CGcTestClient m_client{m_peer.Port()};
    PeerChannel m_channel;
};

// A message filled with each field's largest value, as the peer's values and as the client's record.
struct Filled {
    std::vector<PeerValue> values;
    std::vector<uint8_t> record;
};
void PutLe32(std::vector<uint8_t>* out, uint32_t value) {
    for (unsigned i = 0; i < 4; ++i)
        out->push_back((uint8_t)(value >> (8 * i)));
}
// Fields from index first on; a repeat fills the rest of the definition count times.
void Fill(const uint32_t* cmds, unsigned count, unsigned first, Filled* out) {
    uint32_t varBytes = 0;
    for (unsigned i = first; i < count; ++i) {
        unsigned n = MSG_FIELD_COUNT_GET(cmds[i]);
        switch (MSG_FIELD_TYPE_GET(cmds[i])) {
        case MSG_FIELD_DWORD3:
            out->values.push_back(PeerWord(0xFFFFFFFD));
            PutLe32(&out->record, 0xFFFFFFFD);
            [[fallthrough]];
        case MSG_FIELD_DWORD2:
            out->values.push_back(PeerWord(0xFFFFFFFE));
            PutLe32(&out->record, 0xFFFFFFFE);
            [[fallthrough]];
        case MSG_FIELD_DWORD:
            out->values.push_back(PeerWord(0xFFFFFFFF));
            PutLe32(&out->record, 0xFFFFFFFF);
            break;
        case MSG_FIELD_INT: {
            uint32_t value = n == 4 ? 0xFFFFFFFF : (1u << (8 * n)) - 1;
            out->values.push_back(PeerWord(value));
            PutLe32(&out->record, value);
            break;
        }
        case MSG_FIELD_DATA: {
            std::vector<uint8_t> bytes(n);
            for (unsigned b = 0; b < n; ++b)
                bytes[b] = (uint8_t)(0xA0 + b);
            out->values.push_back(PeerBytes(bytes));
            out->record.insert(out->record.end(), bytes.begin(), bytes.end());
            break;
        }
        case MSG_FIELD_STRING: {
            std::u16string text(n - 1, u'\x4E2D'); // the longest the bound allows
            out->values.push_back(PeerText(text));
            for (unsigned c = 0; c < n; ++c) {
                char16_t ch = c < n - 1 ? text[c] : 0;
                out->record.push_back((uint8_t)ch);
                out->record.push_back((uint8_t)(ch >> 8));
            }
            break;
        }
        case MSG_FIELD_ARRAY_LENGTH:
            varBytes = n << MSG_FIELD_INDEX_GET(cmds[i]);
            out->values.push_back(PeerWord(n));
            PutLe32(&out->record, n);
            break;
        case MSG_FIELD_VAR_DATA: {
            std::vector<uint8_t> bytes(varBytes);
            for (unsigned b = 0; b < varBytes; ++b)
                bytes[b] = (uint8_t)(b * 7 + 1);
            out->values.push_back(PeerBytes(bytes));
            out->record.insert(out->record.end(), bytes.begin(), bytes.end());
            break;
        }
        case MSG_FIELD_STRUCT:
            out->values.push_back(PeerWord(n));
            PutLe32(&out->record, n);
            for (unsigned item = 0; item < n; ++item)
                Fill(cmds, count, i + 1, out);
            return;
        default: ADD_FAILURE() << "field " << cmds[i];
        }
    }
}
Filled FillMsg(const uint32_t* cmds, unsigned count) {
    Filled filled;
    PutLe32(&filled.record, cmds[0]);
    Fill(cmds, count, 1, &filled);
    return filled;
}

// Each of the 86 character client messages, packed from a record of boundary values, arrives with those values.
TEST_F(CharMsgPeerTest, EveryCharacterClientMessageReachesTheServer) {
    const CharMsgModule& chars = g_charMsgModules[2];
    ASSERT_STREQ(chars.name, "char");
    std::vector<PeerStep> steps;
    for (unsigned i = 0; i < chars.sendCount; ++i)
        steps.push_back(PeerExpect(chars.send[i].msg[0]));
    auto result = Connect(steps);
    for (unsigned i = 0; i < chars.sendCount; ++i) {
        Filled filled = FillMsg(chars.send[i].msg, chars.send[i].count);
        ASSERT_EQ(filled.record.size(), MsgDefValidate(chars.send[i].msg, chars.send[i].count, MSG_MAX_BUFFER_SIZE));
        m_client.Run([&] { MsgConnSend(GcGameConnGet(), (unsigned)filled.record.size(), filled.record.data()); });
    }
    ASSERT_TRUE(WaitDone(result));
    EXPECT_EQ(result->Error(), "");
    std::vector<PeerMsg> received = result->Received();
    ASSERT_EQ(received.size(), chars.sendCount);
    for (unsigned i = 0; i < chars.sendCount; ++i) {
        SCOPED_TRACE(received[i].id);
        EXPECT_EQ(received[i].fields, FillMsg(chars.send[i].msg, chars.send[i].count).values);
    }
}

uint32_t Bits(float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}
std::vector<uint8_t> Le32s(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> bytes;
    for (uint32_t word : words)
        PutLe32(&bytes, word);
    return bytes;
}

// The generated senders lay their records out as the definitions do: texts cut to their bound, floats as their
// bits, arrays of each element size.
TEST_F(CharMsgPeerTest, SendersFillTheirRecords) {
    struct Case {
        std::function<void()> send;
        PeerMsg expected;
    };
    const uint32_t items[] = {11, 12};
    const uint8_t quantities[] = {3, 250};
    const Case cases[] = {
        {[] { CharMsgSendGuildRegister(5000, u"A guild name of more than thirty-one characters", u"TAGGED"); },
         {54, {PeerWord(5000), PeerText(u"A guild name of more than thirt"), PeerText(u"TAGGE")}, {}}},
        {[] { CharMsgSendWalkDirection(1.5f, -2.5f, 3, 0.0f, 1.0f, 7); },
         {61,
          {PeerWord(Bits(1.5f)), PeerWord(Bits(-2.5f)), PeerWord(3), PeerWord(0), PeerWord(Bits(1.0f)), PeerWord(7)},
          {}}},
        {[&] { CharMsgSendTransactQuoteCounted(4, 100, 2, items, 2, quantities, 0, 0, nullptr, 0, nullptr); },
         {77,
          {PeerWord(4), PeerWord(100), PeerWord(2), PeerBytes(Le32s({11, 12})), PeerWord(2), PeerBytes({3, 250}),
           PeerWord(0), PeerWord(0), PeerBytes({}), PeerWord(0), PeerBytes({})},
          {}}},
        {[] { CharMsgSendFacing(-INFINITY, 0.5f); }, {64, {PeerWord(Bits(-INFINITY)), PeerWord(Bits(0.5f))}, {}}},
        {[] { CharMsgSendHeroAdd(0xFFFF); }, {30, {PeerWord(0xFFFF)}, {}}},
        {[] { CharMsgSendTarget(7, 9); }, {193, {PeerWord(7), PeerWord(9)}, {}}},
        {[] { CharMsgSendQuestClearActive(); }, {19, {}, {}}},
    };
    std::vector<PeerStep> steps;
    for (const Case& c : cases)
        steps.push_back(PeerExpect(c.expected.id));
    auto result = Connect(steps);
    for (const Case& c : cases)
        m_client.Run(c.send);
    ASSERT_TRUE(WaitDone(result));
    EXPECT_EQ(result->Error(), "");
    std::vector<PeerMsg> received = result->Received();
    ASSERT_EQ(received.size(), arrsize(cases));
    for (unsigned i = 0; i < arrsize(cases); ++i) {
        SCOPED_TRACE(received[i].id);
        EXPECT_EQ(received[i].fields, cases[i].expected.fields);
    }
}

// Every server message of the modules, filled to its bounds, reaches its row and keeps the connection: the
// frame-rate query after them is still answered; the handlers refuse the bound values.
TEST_F(CharMsgPeerTest, EveryServerMessageReachesItsRow) {
    std::vector<PeerStep> steps;
    std::set<uint32_t> ids;
    for (const CharMsgModule& module : g_charMsgModules) {
        for (unsigned i = 0; i < module.handlerCount; ++i) {
            const MsgHandlerEntry& row = module.handlers[i];
            steps.push_back(PeerSend(row.msg[0], FillMsg(row.msg, row.count).values));
            ids.insert(row.msg[0]);
        }
    }
    ASSERT_EQ(ids.size(), 14u + 202 + 1 + 8 + 15);
    CLogCapture log; // the handlers refuse the bound values with a line each
    // The cinematic and gadget rows drive the agent views, which see no map.
    struct : CAvServicesDouble {
    } world;
    IAgentView::AvSetServicesForTest(&world);
    m_client.Run([] { AvInit(); });
    RunToQuery(steps);
    m_client.Run([] {
        CinematicCliReset();
        AvShutdown();
    });
    IAgentView::AvSetServicesForTest(nullptr);
}

std::vector<PeerValue> Words(std::initializer_list<uint32_t> words) {
    std::vector<PeerValue> values;
    for (uint32_t word : words)
        values.push_back(PeerWord(word));
    return values;
}

// The first messages of a map: the classes and players, then the agents, whose creation makes their character
// objects, the controlled character among them; props and agent events reach the objects. Hostile values are one
// Error line each and the connection stays.
TEST_F(CharMsgPeerTest, TheFirstMessagesOfAMapMakeTheCharacters) {
    constexpr uint32_t token = 0x7465616D;
    AgTestKit kit(m_client.Run(PropContextGet));
    m_client.Run([] {
        AgentDefSetFactory(1, CharCliCreateCharacter);
        CharCliSetLocalPlayerId(5);
    });
    std::vector<PeerStep> steps = {PeerSend(241, Words({token}))};
    // Class names are coded strings of at most 7 characters: text ids.
    std::u16string names[4];
    for (uint32_t index = 0; index < 4; ++index) {
        names[index] = m_client.Run([&] { return std::u16string(TextEncodeId(1000 + index)); });
        std::vector<PeerValue> fields = Words({index, 1, 2, 3, 4, 0x100, 7, 9});
        fields.push_back(PeerText(names[index]));
        steps.push_back(PeerSend(85, fields));
    }
    std::vector<PeerValue> player = Words({5, 12, 0x00300000, 2, 0x800, 0});
    player.push_back(PeerText(u"Hero"));
    steps.push_back(PeerSend(88, player));
    IAgent::CreateFields hero = AgTestKit::Standing(12, 1, 100, 100);
    hero.defData = 0x30000005;
    hero.teamToken = token;
    IAgent::CreateFields beast = AgTestKit::Standing(13, 1, 300, 100);
    beast.defData = 0x20000003;
    beast.teamToken = token;
    steps.push_back(AgPeerCreate(hero));
    steps.push_back(AgPeerCreate(beast));
    steps.push_back(PeerSend(109, Words({13, 1, 2, 3, 4, 5, 6, 7, 8, 9})));
    steps.push_back(PeerSend(110, Words({13, 3, 44})));
    steps.push_back(PeerSend(158, Words({24, 13, 2})));
    steps.push_back(PeerSend(158, Words({36, 13, 21})));
    // Hostile: a prop slot of 9, a model-part source of 5, a player id with base bits, a class above the cap, an
    // agent above the cap, a class nobody knows.
    steps.push_back(PeerSend(110, Words({13, 9, 1})));
    steps.push_back(PeerSend(159, Words({14, 13, 5, 1})));
    std::vector<PeerValue> based = Words({0x30000001, 0, 0, 0, 0, 0});
    based.push_back(PeerText(u"x"));
    steps.push_back(PeerSend(88, based));
    std::vector<PeerValue> huge = Words({70000, 0, 0, 0, 0, 0, 0, 0});
    huge.push_back(PeerText(names[0]));
    steps.push_back(PeerSend(85, huge));
    steps.push_back(PeerSend(239, Words({1u << 20, 0x10})));
    IAgent::CreateFields stranger = AgTestKit::Standing(14, 1, 500, 100);
    stranger.defData = 0x10000000;
    steps.push_back(AgPeerCreate(stranger));
    CLogCapture log;
    RunToQuery(steps);
    m_client.Run([&] {
        CharCliContext* c = CharCliContextGet();
        ASSERT_TRUE(c->playerControlledChar);
        EXPECT_EQ(c->playerControlledChar->m_agent, 12u);
        EXPECT_TRUE(c->playerControlledChar->m_flags & FLAG_CONTROLLED);
        EXPECT_TRUE(CharCliIsPvpCharacter());
        EXPECT_EQ(CharCliPlayerGetData(5)->primaryProfession, 3u); // appearance slot 3
        EXPECT_EQ(CharCliPlayerGetAgent(5), 12u);
        CCharacter* beast = CharCliFindCharacter(13);
        ASSERT_TRUE(beast);
        EXPECT_EQ(beast->props[3], 44u);
        EXPECT_EQ(CharCliAgentGetEquippedItem(13, 5), 44u);
        EXPECT_EQ(std::u16string(CharCliAgentGetName(13)), names[3]);
        EXPECT_EQ(CharCliAgentGetLevel(13), 21u);
        EXPECT_EQ(CharCliAgentGetRelation(13), 5u);
        EXPECT_EQ(c->pendingEmote[1], 2u);
        EXPECT_EQ(c->monsterClassArray.Count(), 4u);
        EXPECT_EQ(c->playerArray.Count(), 6u);
        EXPECT_TRUE(CharCliFindCharacter(14)); // the agent exists; its view was refused
    });
    unsigned errors = 0;
    for (const std::u16string& line : log.Lines())
        errors += line[0] == u'0' + LOG_TYPE_ERROR;
    EXPECT_EQ(errors, 6u);
}

// An agent's name and a monster class's name (which its agents take) come from the server as coded strings that
// windows place into their own texts: a plain or broken text is refused with an Error; the agent keeps the name
// before it, the class is nameless.
TEST_F(CharMsgPeerTest, NamesThatAreNotCodedStringsAreRefused) {
    std::u16string coded(m_client.Run([] { return std::u16string(TextEncode(8, 7, u"Koss", 0u)); }));
    std::u16string broken = coded.substr(0, coded.size() - 1); // its literal run never ends
    const std::pair<AgentId, std::u16string> kNames[] = {{20, coded}, {20, u"Koss"}, {21, broken}};
    std::vector<PeerStep> steps;
    for (const auto& [agent, name] : kNames) {
        std::vector<PeerValue> fields = Words({agent});
        fields.push_back(PeerText(name));
        steps.push_back(PeerSend(154, fields));
    }
    const std::pair<uint32_t, std::u16string> kClasses[] = {{0, coded}, {1, u"Koss"}, {2, broken}, {3, u""}};
    for (const auto& [index, name] : kClasses) {
        std::vector<PeerValue> fields = Words({index, 1, 2, 3, 4, 0x100, 7, 9});
        fields.push_back(PeerText(name));
        steps.push_back(PeerSend(85, fields));
    }
    CLogCapture log;
    RunToQuery(steps);
    m_client.Run([&] {
        EXPECT_EQ(std::u16string(CharCliAgentGetName(20)), coded);
        EXPECT_NE(std::u16string(CharCliAgentGetName(21)), broken);
        const TArray<CharMonsterClass>& classes = CharCliContextGet()->monsterClassArray;
        ASSERT_EQ(classes.Count(), 4u);
        const std::u16string kept[] = {coded, u"", u"", u""};
        for (unsigned i = 0; i < 4; ++i) {
            EXPECT_EQ(std::u16string(classes[i].name), kept[i]) << i;
            EXPECT_EQ(classes[i].data.level, 9u) << i; // the rest of the class stands
        }
    });
    std::vector<std::u16string> errors;
    for (const std::u16string& line : log.Lines())
        if (line[0] == u'0' + LOG_TYPE_ERROR) errors.push_back(line);
    // A message id's refusals log once.
    EXPECT_EQ(errors, (std::vector<std::u16string>{u"2:CharCliAgentSetName: agent 20 name is not a coded string",
                                                   u"2:CharCliMonsterClassSet: class 1 name is not a coded string"}));
}

// The player's commands through the game connection: each guard (alive, game map, controlled, inside the map)
// keeps its message back; what passes reaches the peer in order with its fields.
TEST_F(CharMsgPeerTest, CommandsGoOutOnlyPastTheirGuards) {
    AgTestKit kit(m_client.Run(PropContextGet));
    AgTestMap map;
    CMap current = {};
    current.params = {0, 0, 6144, 6144, 0, {}};
    m_client.Run([&] {
        PropSet(PROP_SLOT_MAP, &current);
        AgentDefSetFactory(CHAR_AGENT_DEF, CharCliCreateCharacter);
        CharCliSetLocalPlayerId(5);
        IAgent::CreateFields hero = AgTestKit::Standing(12, CHAR_AGENT_DEF, 1000, 1000);
        hero.defData = 0x30000005;
        EXPECT_TRUE(kit.Create(hero));
        kit.Deliver();
        ASSERT_EQ(CharCliAgentGetControlled(), 12u);
    });
    const uint8_t blob[3] = {0xAB, 0xCD, 0xEF};
    auto result =
        Connect({PeerExpect(61), PeerExpect(61), PeerExpect(71), PeerExpect(62), PeerExpect(51), PeerExpect(38),
                 PeerExpect(69), PeerSend(GAME_SMSG_FRAME_RATE), PeerExpect(GAME_CMSG_FRAME_RATE)});
    m_client.Run([&] {
        const float east[2] = {1, 0}, inside[2] = {2000, 1000}, edge[2] = {6144, 1000};
        const uint32_t record[CHAR_APPEARANCE_CHOICE_VALUES] = {};
        // Dead: nothing that needs the living character goes out.
        CharCliOnAgentStatus(12, CHAR_STATUS_DEAD);
        CharCliWalkDirection(east, 100, 1, 0, true);
        CharCliWalkToPoint(inside);
        CharCliReportPosition();
        CharCliSendAction40();
        CharCliSendAction51(3);
        CharCliSendDialogAnswer(1);
        CharCliSendAppearanceChoice(1, record);
        CharCliSendTransactionRequest(2);
        CharCliOnAgentStatus(12, 0);
        // An outpost: no game-map request, no flag, no action 38.
        CharCliSendGameMapRequest(4);
        CharCliFlagParty({{1, 1}, 0});
        CharCliSendAction38(12, 1);
        // No bundle carried: no drop.
        CharCliDropBundle();

        CharCliWalkDirection(east, 100, 0, 0, true);
        CharCliWalkDirection(east, 100, -1, 1, true);
        CharCliReportPosition();
        CharCliContextGet()->lastSentPosition.x -= 0.5f;
        CharCliReportPosition();
        CharCliWalkToPoint(edge);
        CharCliWalkToPoint(inside);
        CharCliSendAction51(3);
        MissionCliContextGet()->mapKind = MISSION_MAP_GAME;
        CharCliSendAction38(12, 1);
        CharCliSendCharData(sizeof blob, blob);
        // Without a controlled character the blob stays.
        CharCliContextGet()->playerControlledChar = nullptr;
        CharCliSendCharData(sizeof blob, blob);
    });
    ASSERT_TRUE(WaitDone(result));
    EXPECT_EQ(result->Error(), "");
    std::vector<PeerMsg> received = result->Received();
    ASSERT_GE(received.size(), 7u);
    EXPECT_EQ(received[0].fields.back(), PeerWord(1)); // forward 0, sideways 0
    EXPECT_EQ(received[1].fields.back(), PeerWord(6)); // backward, to the right
    EXPECT_EQ(received[3].fields, Words({Bits(2000), Bits(1000), 0}));
    EXPECT_EQ(received[6].fields, (std::vector<PeerValue>{PeerWord(3), PeerBytes({0xAB, 0xCD, 0xEF})}));
    m_client.Run([] { PropSet(PROP_SLOT_MAP, nullptr); });
}

// The selection's target report through the game connection: a new pair goes out as message 193 with the displayed
// and the secondary target; the same pair again sends nothing.
TEST_F(CharMsgPeerTest, TheSelectionReportsItsTargets) {
    class CView : public IAgentView::CAgentView {
    public:
        explicit CView(AgentId agent) : CAgentView(agent, AV_TYPE_CHAR) {}
        bool AppendModels(bool, float, TArray<HGrModel>*) override { return false; }
    };
    class : public CAvServicesDouble {
    } seams;
    AgTestKit kit(m_client.Run(PropContextGet));
    m_client.Run([&] {
        IAgentView::AvSetServicesForTest(&seams);
        AvInit();
        for (AgentId agent = 1; agent <= 3; ++agent) {
            EXPECT_TRUE(kit.Create(AgTestKit::Standing(agent, 2, 100.0f * agent, 100)));
            IAgentView::ManagerAddView(new CView(agent));
        }
    });
    auto result =
        Connect({PeerExpect(193), PeerExpect(193), PeerSend(GAME_SMSG_FRAME_RATE), PeerExpect(GAME_CMSG_FRAME_RATE)});
    m_client.Run([] {
        IAgentView::AvSetTargets(1, 3);
        IAgentView::AvSetTargets(1, 3);
        AvSetTarget(2);
    });
    ASSERT_TRUE(WaitDone(result));
    EXPECT_EQ(result->Error(), "");
    std::vector<PeerMsg> received = result->Received();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].fields, Words({1, 3}));
    EXPECT_EQ(received[1].fields, Words({2, 3}));
    m_client.Run([] {
        AvShutdown();
        IAgentView::AvSetServicesForTest(nullptr);
    });
}

// The account messages through the game connection: unlocks and timers arrive, hostile values are refused with
// one Error each and the connection still answers.
TEST_F(CharMsgPeerTest, AccountMessagesSetUnlocksAndRefuseHostileValues) {
    std::vector<PeerStep> steps = {
        PeerSend(25, Words({7, 1, 2, 11, 12})),
        PeerSend(25, Words({7, 1, 3, 21, 22, 23})),
        PeerSend(26, Words({40, 1, 401})),
        PeerSend(28, Words({33, 1})),
        PeerSend(20, Words({3, 1000, 5000})),
        PeerSend(23, Words({40, 1, 2, 3, 1})),
        PeerSend(17, Words({9})), // no override: ignored
        // Hostile: unlock indexes past the table, a skill past the table, promotion keys of 10 and 255.
        PeerSend(25, Words({390, 1, 1, 5})),
        PeerSend(26, Words({0xFFFF, 0})),
        PeerSend(28, Words({0xFFFF, 0})),
        PeerSend(20, Words({10, 1, 1})),
        PeerSend(21, Words({255, 1})),
    };
    CLogCapture log;
    RunToQuery(steps);
    m_client.Run([] {
        unsigned count;
        const uint32_t* words;
        ASSERT_TRUE(AccountCliUnlockGetData(7, &count, &words));
        EXPECT_EQ(std::vector<uint32_t>(words, words + count), (std::vector<uint32_t>{21, 22, 23}));
        EXPECT_FALSE(AccountCliPvpUnlocksLoaded()); // 26 only stages
        const TBitArray* skills = AccountCliGetSkillUnlockBits();
        ASSERT_EQ(skills->Count(), 2u);
        EXPECT_EQ((*skills)[1], 2u);
        EXPECT_EQ(AccountCliPromotionGetFirst(), 3u);
        EXPECT_EQ((*AccountCliGetAccountUnlockBits())[1], 0x100u);
    });
    unsigned errors = 0;
    for (const std::u16string& line : log.Lines())
        errors += line[0] == u'0' + LOG_TYPE_ERROR;
    EXPECT_EQ(errors, 5u);
}

// A message's plain bytes: the u16 id, a head of fixed fields, a u16 or byte count, then count items of itemBytes.
std::vector<uint8_t> Counted(uint16_t id, std::vector<uint8_t> head, bool wideCount, unsigned count,
                             unsigned itemBytes) {
    std::vector<uint8_t> raw = {(uint8_t)id, (uint8_t)(id >> 8)};
    raw.insert(raw.end(), head.begin(), head.end());
    raw.push_back((uint8_t)count);
    if (wideCount) raw.push_back((uint8_t)(count >> 8));
    raw.resize(raw.size() + count * itemBytes, 0x41);
    return raw;
}

// Counts and lengths past their bounds are refused by the message layer, which ends the connection; at their
// bounds the connection goes on and answers the frame-rate query after them.
TEST_F(CharMsgPeerTest, CountsPastTheirBoundsEndTheConnection) {
    struct Case {
        const char* name;
        std::vector<uint8_t> raw;
        bool refused;
    };
    const Case cases[] = {
        {"character 58: 48 attribute words", Counted(58, {1, 0, 0, 0}, true, 48, 4), false},
        {"character 58: 49 attribute words", Counted(58, {1, 0, 0, 0}, true, 49, 4), true},
        {"character 119: 32 heroes", Counted(119, {0}, false, 32, 12), false},
        {"character 119: 33 heroes", Counted(119, {0}, false, 33, 12), true},
        {"account 22: 121 characters", Counted(22, {}, true, 121, 2), false},
        {"account 22: 122 characters", Counted(22, {}, true, 122, 2), true},
        {"mission 405: 1025 bytes", Counted(405, {}, true, 1025, 1), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CGcTestClient::results.clear();
        auto result = Connect({PeerSendRaw(c.raw), PeerSend(GAME_SMSG_FRAME_RATE), PeerExpect(GAME_CMSG_FRAME_RATE)});
        ASSERT_TRUE(WaitDone(result));
        EXPECT_EQ(result->Error().empty(), !c.refused) << result->Error();
        ASSERT_TRUE(m_client.PumpUntil([] { return !GcGameConnIsConnecting(); }));
        if (c.refused) {
            EXPECT_EQ(GcGameGetError(), (unsigned)GC_GAME_ERROR_CLOSED);
        }
    }
}

// Logs every UI broadcast of game state as "ui <code>", in order with the log lines; a hint's clearing also logs
// its id, which marks the boundary between two messages.
class CUiLogger {
public:
    CUiLogger() : m_frame(FrameCreate(m_root.Id(), 0, 0, Proc, 0, nullptr)) {
        for (unsigned code = UI_CODES_FIRST; code < UI_CODES_END; ++code)
            FrameRegisterMsg(m_frame, code);
    }

private:
    static constexpr unsigned UI_CODES_FIRST = 0x10000000, UI_CODES_END = 0x10000200;
    static unsigned Proc(const FrameMsgHdr* hdr, void* data, void*) {
        if (hdr->msgId < UI_CODES_FIRST || hdr->msgId >= UI_CODES_END) return 0;
        if (hdr->msgId == UI_MSG_HINT_CLEAR)
            LogMsgA(LOG_TYPE_DEBUG, "ui %#x %u", hdr->msgId, *(const uint32_t*)data);
        else
            LogMsgA(LOG_TYPE_DEBUG, "ui %#x", hdr->msgId);
        return 0;
    }
    CFrameRoot m_root;
    FrameId m_frame;
};

// What a message filled to its bounds makes its operation do first: a broadcast, or the Error line of the check
// that refuses the values (named by the operation); neither: it changes state only.
struct Reach {
    uint32_t id;
    unsigned ui;
    const char* error;
};
const Reach kReaches[] = {
    {48, UI_MSG_ACCOUNT_NAME_DATA, nullptr},
    {49, UI_MSG_ACCOUNT_NAME_TEXT, nullptr},
    {50, UI_MSG_ACCOUNT_NAME_VALUES, nullptr},
    {51, 0, "CharCliOnAnnouncement"},
    {52, 0, nullptr},
    {53, 0, "CharCliOnAgentAttackTiming"},
    {54, 0, nullptr},
    {55, 0, "CharCliOnAttribStateCreate"},
    {56, 0, "CharCliOnAttribPointsAvail"},
    {57, 0, "CharCliOnAttribLimit"},
    {58, 0, "CharCliOnAttribAll"},
    {59, 0, "CharCliOnAttrib"},
    {60, 0, "CharCliOnShowLabel"},
    {61, 0, "CharCliAgentRemoveDisplay"},
    {62, 0, "BuffSourceAdd"},
    {63, 0, "BuffSourceRemove"},
    {64, 0, "BuffTargetAdd"},
    {65, 0, "BuffTargetAdd"},
    {66, 0, "BuffTargetExtendTimed"},
    {67, 0, "BuffTargetRemove"},
    {68, 0, "CharCliOnCameraParams"}, // the boundary amplitude shakes past every map
    {69, 0, "CharCliOnCameraLookAtAgent"},
    {70, 0, "CharCliOnCameraLookAtPoint"},
    {71, 0, "CharCliOnAgentTeamColorShown"},
    {72, 0, "CharCliOnQuestAddWithMarker"},
    {73, 0, "CharCliOnQuestComplete"},
    {74, 0, nullptr},
    {75, 0, "CharCliOnQuestDetails"},
    {76, 0, "CharCliOnQuestMarker"},
    {77, UI_MSG_QUEST_COMPLETE, nullptr},
    {79, 0, "CharCliOnQuestAdd"},
    {80, 0, "CharCliOnQuestMarkerMove"},
    {81, UI_MSG_QUEST_REMOVED, nullptr},
    {82, 0, "CharCliOnQuestActivate"},
    {83, 0, "CharCliOnQuestDetail2"},
    {85, 0, "CharCliMonsterClassSet"},
    {86, 0, "CharCliMonsterClassSetComposites"},
    {87, 0, "CharCliPlayerSetName"},
    {88, 0, "CharCliPlayerSet"},
    {89, 0, "CharCliPlayerRemove"},
    {90, 0, nullptr},
    {91, 0, nullptr},
    {92, 0, nullptr},
    {93, 0, "Invalid coded string received from server"},
    {94, UI_MSG_CHAT_LOG_SPEECH, nullptr},
    {95, UI_MSG_CHAT_LOG_SERVER_TEXT, nullptr},
    {96, UI_MSG_CHAT_LOG_AGENT_TEXT, nullptr},
    {97, 0, "CharCliOnHeroAiMode"},
    {98, 0, nullptr},
    {99, 0, nullptr},
    {100, 0, nullptr},
    {101, 0, "CommandMoveToPoint"},
    {102, UI_MSG_PARTY_FLAG_MOVED, nullptr},
    {103, 0, nullptr},
    {104, 0, nullptr},
    {105, 0, "CharCliOnDownloadFile"}, // 0xFFFFFFFF names no archive file
    {106, UI_MSG_CHAR_VALUE_FIFTHS, nullptr},
    {107, UI_MSG_QUEST_COMPLETE_BONUS, nullptr},
    {108, 0, "CharCliOnAgentProp"},
    {109, 0, "CharCliOnAgentProp"},
    {110, 0, "CharCliOnAgentProp"},
    {111, UI_MSG_PARTY_SIZE_LIMIT, nullptr},
    {112, 0, "CharCliOnHenchmanAdd"},
    {113, 0, "HeroActivate"},
    {114, 0, "HeroDataAdd"},
    {115, 0, "HeroDataAdd"},
    {116, 0, "HeroDeactivate"},
    {117, 0, "HeroDisable"},
    {118, 0, "HeroEnable"},
    {119, 0, "CharCliOnHeroUnlockList"},
    {120, 0, "CharCliOnHeroPoolValue"},
    {121, 0, "CharCliOnHint"},
    {122, UI_MSG_HINT_CLEAR, nullptr},
    {123, 0, nullptr},
    {124, 0, nullptr},
    {125, UI_MSG_NPC_DIALOG, nullptr},
    {127, 0, nullptr},
    {128, 0, "CharCliOnNpcInteract"},
    {129, UI_MSG_SKILL_PLACE_OPEN, nullptr},
    {130, 0, nullptr},
    {131, 0, nullptr},
    {132, UI_MSG_ITEM_UNLOCK_LIST, nullptr},
    {133, UI_MSG_TRADER_ITEMS, nullptr},
    {134, 0, "CharCliMannequinDress"},
    {135, 0, "CharCliMannequinClear"},
    {136, 0, "CharCliMannequinSetPosition"},
    {137, 0, "CharCliOnExploredMapData"},
    {138, 0, "CharCliOnExploredMapStart"},
    {139, 0, nullptr},
    {140, 0, "CharCliOnMapMarker"},
    {141, 0, nullptr},
    {142, 0, nullptr},
    {143, 0, nullptr},
    {144, UI_MSG_COMPASS_STROKE, nullptr},
    {145, UI_MSG_COMPASS_POINT, nullptr},
    {146, 0, "CharCliOnEffectListAdd"},
    {147, UI_MSG_MISSION_BITS_CHANGED, nullptr},
    {148, UI_MSG_MISSION_BITS_CHANGED, nullptr},
    {149, UI_MSG_QUEST_COMPLETE_MISSION_NON_MEDAL, nullptr},
    {150, UI_MSG_QUEST_COMPLETE_MISSION_MEDAL, nullptr},
    {151, 0, nullptr},
    {152, UI_MSG_UNLOCK_BIT_SET, nullptr},
    {153, 0, "CharCliAgentSetAppearance"},
    {154, 0, "CharCliAgentSetName"},
    {155, 0, "CharCliOnMorale"},
    {156, 0, "CharCliOnAgentPools"},
    {157, 0, "CharCliOnAgentDialogue: agent 4294967295 line is not a coded string"},
    {158, 0, "CharCliOnAgentEvent"},
    {159, 0, "CharCliOnAgentEvent"},
    {160, 0, "CharCliOnEffectAt"},
    {161, 0, "CharCliOnAgentFloatEvent"},
    {162, 0, "CharCliOnAgentFloatEvent"},
    {163, 0, "CharCliOnAgentPointAction"},
    {164, 0, "CharCliOnSpeechBubble"},
    {165, 0, "CharCliOnAgentViewProfessions"},
    {166, 0, "CharCliOnAgentCallback"},
    {167, 0, "CharCliPlaySound3d"},
    {168, 0, "CharCliOnAgentSound"},
    {169, 0, "CharCliAgentAddDisplay"},
    {170, UI_MSG_PLAYER_CHANGED, nullptr},
    {171, 0, "CharCliObserveAgent"},
    {172, 0, "CharCliObserveMarker"},
    {173, 0, "CharCliOnAgentClass"},
    {174, 0, "CharCliSetPlayerNameOverride"},
    {175, 0, nullptr},
    {176, UI_MSG_AGENT_TEAM_CHANGED, nullptr},
    {177, 0, "PetAdd"},
    {178, 0, "PetRemove"},
    {179, 0, "PetRename"},
    {180, 0, nullptr},
    {181, 0, "OnProfessionSecondaryBits"},
    {182, 0, "CharCliOnProfessions"},
    {183, UI_MSG_ACCOUNT_TIMER_NOTICE, nullptr},
    {184, 0, "CharCliOnBundleText"},
    {185, UI_MSG_BUNDLE_TEXT_CLEAR, nullptr},
    {186, 0, "CharCliOnMissionEntry"},
    {187, UI_MSG_MISSION_ENTRY_DONE, nullptr},
    {188, 0, "Quest: a text that is not a coded string was dropped"},
    {189, 0, nullptr},
    {190, 0, nullptr},
    {191, 0, "CharCliOnScoreSummary"},
    {192, 0, "CharCliOnScoreHistoryReset"},
    {193, 0, "CharCliOnScoreHistoryPoint"},
    {194, 0, "CharCliOnTransactionOpen"},
    {195, 0, "CharCliOnTransactionAgent"},
    {196, 0, "CharCliOnTransactionOpenList"},
    {197, UI_MSG_TRANSACTION_UPDATE, nullptr},
    {198, 0, "CharCliOnTransactionOpen"},
    {199, 0, "CharCliOnTransactionOpen"},
    {200, 0, "CharCliOnTransactionOpen"},
    {201, 0, "CharCliOnTransactionOpen"},
    {202, 0, nullptr},
    {203, UI_MSG_TRANSACTION_DONE, nullptr},
    {204, 0, nullptr},
    {205, UI_MSG_ITEM_UNLOCK_RESULT, nullptr},
    {206, 0, nullptr},
    {207, 0, nullptr},
    {208, 0, nullptr},
    {209, 0, nullptr},
    {210, 0, nullptr},
    {211, UI_MSG_SKILL_CAPTURE_OPEN, nullptr},
    {212, UI_MSG_SKILL_CAPTURE_CLOSE, nullptr},
    {213, 0, "CharCliSkillCopyReplace"},
    {214, 0, nullptr},
    {215, 0, nullptr},
    {216, 0, nullptr},
    {217, 0, "CharCliOnHotKeyBar"},
    {218, 0, "CharCliOnSkillsOwned"}, // its 128 full words own skills past the table
    {219, 0, "CharCliOnSkillCopiesAdd"},
    {220, 0, "CharCliOnSkillCopiesSet"},
    {221, 0, nullptr},
    {222, 0, "CharCliOnDeckBuilderReset"},
    {223, 0, nullptr},
    {224, UI_MSG_SKILL_UNLOCK_LIST, nullptr},
    {225, 0, nullptr},
    {226, 0, nullptr},
    {227, 0, nullptr},
    {228, 0, nullptr},
    {229, 0, nullptr},
    {230, 0, nullptr},
    {231, 0, nullptr},
    {232, 0, nullptr},
    {233, UI_MSG_FACTION_POINTS_0, nullptr},
    {234, UI_MSG_FACTION_POINTS_1, nullptr},
    {235, UI_MSG_FACTION_POINTS_2, nullptr},
    {236, UI_MSG_FACTION_POINTS_3, nullptr},
    {237, 0, "CharCliOnStatAdd"},
    {238, UI_MSG_EQUIP_DISPLAY_FLAGS, nullptr},
    {239, 0, "CharCliOnAgentStatus"},
    {240, 0, "CharCliOnAgentStatusAlt"},
    {241, 0, nullptr},
    {242, 0, "CharCliOnTitleTrack"},
    {243, UI_MSG_TITLE_VALUE, nullptr},
    {244, 0, nullptr},
    {245, 0, "CharCliOnTitle"},
    {246, UI_MSG_TRADER_QUOTE, nullptr},
    {247, 0, nullptr},
    {248, 0, nullptr},
    {249, 0, nullptr},
    {250, UI_MSG_QUEST_COMPLETE_UNLOCK, nullptr},
    {251, UI_MSG_EFFECT_SUMMARY, nullptr},
    {252, UI_MSG_VOTE_OPEN, nullptr},

};

// Each of the 202 character server messages, packed by the peer with the largest value of every field, reaches
// its operation; a hint cleared after each marks where its effects end. Texts of the largest character are no coded
// strings, and the player has no inventory for a transaction's page: those are refused there. The message layer never
// sees false: the frame-rate query after them is answered.
TEST_F(CharMsgPeerTest, EveryCharacterServerMessageReachesItsOperation) {
    const CharMsgModule& chars = g_charMsgModules[2];
    ASSERT_STREQ(chars.name, "char");
    ASSERT_EQ(chars.handlerCount, arrsize(kReaches));
    std::vector<PeerStep> steps;
    for (unsigned i = 0; i < chars.handlerCount; ++i) {
        const MsgHandlerEntry& row = chars.handlers[i];
        ASSERT_EQ(row.msg[0], kReaches[i].id);
        steps.push_back(PeerSend(row.msg[0], FillMsg(row.msg, row.count).values));
        steps.push_back(PeerSend(122, Words({row.msg[0]})));
    }
    std::unique_ptr<CUiLogger> ui(m_client.Run([] { return new CUiLogger; }));
    CLogCapture log;
    RunToQuery(steps);
    m_client.Run([&] { ui.reset(); });
    std::map<uint32_t, std::vector<std::string>> effects;
    std::vector<std::string> lines;
    for (const std::u16string& line : log.Lines()) {
        std::string text(line.begin(), line.end());
        unsigned id;
        if (sscanf(text.c_str(), "0:ui 0x100000e0 %u", &id) == 1 && id < 256) {
            effects[id] = lines;
            lines.clear();
        } else {
            lines.push_back(text);
        }
    }
    ASSERT_EQ(effects.size(), arrsize(kReaches));
    for (const Reach& reach : kReaches) {
        SCOPED_TRACE(reach.id);
        const std::vector<std::string>& seen = effects[reach.id];
        char ui[32];
        snprintf(ui, sizeof ui, "0:ui %#x", reach.ui);
        std::string expected = reach.ui ? ui : reach.error ? std::string("2:") + reach.error : "";
        ASSERT_EQ(seen.empty(), expected.empty()) << (seen.empty() ? "" : seen[0]);
        if (!seen.empty()) {
            EXPECT_EQ(seen[0].substr(0, expected.size()), expected);
        }
    }
    // Some of those that change state only.
    m_client.Run([] {
        CharCliContext* c = CharCliContextGet();
        EXPECT_EQ(c->clientFlags, 0xFFFFFFFFu);
        EXPECT_EQ(c->serverValueA, 0xFFFFFFFFu);
        EXPECT_EQ(c->serverValueB, 0xFFFFFFFFu);
        EXPECT_EQ(c->pendingDownloadList.Count(), 0u);
        EXPECT_EQ(c->playerTeamToken, 0xFFFFFFFFu);
        EXPECT_FALSE(c->playerNameOverride); // no coded string
    });
}
} // namespace

} // namespace char_msg_peer_test
