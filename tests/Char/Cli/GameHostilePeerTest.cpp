// The loopback peer's hostile game role against the whole game state: with characters in a world (the player's
// own among them, some moving), every server message of the agents, characters, account, chat, items, guilds,
// parties, missions, trade, cinematics and gadgets comes round after round with fields out of range for a bounded
// time. The client stays up and answers the closing query, logs at most one Error per message id, and its heap
// stays bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "AgentView/AgentView.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliLocal.h"
#include "Cinematic/Cli/CinematicCli.h"
#include "Composite/Composite.h"
#include "Engine/Agent/TestKit/AgTestPeer.h"
#include "Engine/Map/Map.h"
#include "Engine/Text/Text.h"
#include "GameState/GameMsgFeed.h"
#include "GameState/HostileRecords.h"
#include "Guild/Cli/GuildCliLocal.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Net/Cli/GcTestClient.h"
#include "Net/Msg/MsgLocal.h"
#include "Net/Peer/PeerHostile.h"
#include "Party/Cli/PartyCliLocal.h"
#include "Support/HeapBytes.h"
#include "Trade/Cli/TradeCliLocal.h"

namespace GameHostilePeerTest {

constexpr uint32_t kToken = 0x7465616D;

// The messages of the game state, by id.
std::vector<uint32_t> GameStateIds(const PeerChannel& channel) {
    std::set<uint32_t> ids;
    for (uint32_t id = IAgent::AGENT_SMSG_TIME_ADVANCE; id <= IAgent::AGENT_SMSG_TEAM; ++id)
        ids.insert(id);
    for (const CharMsgModule& module : g_charMsgModules)
        for (unsigned i = 0; i < module.handlerCount; ++i)
            ids.insert(module.handlers[i].msg[0]);
    for (auto get : {GuildCliMsgGetHandlers, ItemCliMsgGetHandlers, MissionCliMsgGetHandlers, PartyCliMsgGetHandlers,
                     TradeCliMsgGetHandlers}) {
        unsigned count;
        const MsgHandlerEntry* rows = get(&count);
        for (unsigned i = 0; i < count; ++i)
            ids.insert(rows[i].msg[0]);
    }
    std::vector<uint32_t> known;
    for (uint32_t id : ids)
        if (channel.toClient.count(id)) known.push_back(id);
    return known;
}

// Monster classes, the player, and characters of both in the world: the player's own standing, a monster moving.
// On the client's thread: the class name is a coded text id.
std::vector<PeerStep> World() {
    std::vector<PeerStep> steps = {PeerSend(241, PeerWords({kToken}))};
    const std::u16string beast = TextEncodeId(1000);
    for (uint32_t index = 0; index < 4; ++index) {
        std::vector<PeerValue> fields = PeerWords({index, 1, 2, 3, 4, 0x100, 7, 9});
        fields.push_back(PeerText(beast));
        steps.push_back(PeerSend(85, fields));
    }
    std::vector<PeerValue> player = PeerWords({5, 12, 0x00300000, 2, 0x800, 0});
    player.push_back(PeerText(u"Hero"));
    steps.push_back(PeerSend(88, player));
    IAgent::CreateFields hero = AgTestKit::Standing(12, 1, 100, 100);
    hero.defData = 0x30000005;
    hero.teamToken = kToken;
    steps.push_back(AgPeerCreate(hero));
    for (AgentId agent = 13; agent < 17; ++agent) {
        IAgent::CreateFields beast =
            AgTestKit::Moving(agent, 1, 300.0f * (float)(agent - 12), 100, {600, 900}, 8000, 0);
        beast.defData = 0x20000000 | (agent % 4);
        steps.push_back(AgPeerCreate(beast));
    }
    return steps;
}

// Seeds 4, 6, 7 and 9 once reached fatal checks: a voice of a file past the archive's ids, the status of a character
// that had left the world.
class GameHostilePeerTest : public testing::TestWithParam<uint32_t> {};

TEST_P(GameHostilePeerTest, TheClientStaysUpAndLogsEachRefusalOnce) {
    CharCliRegister();  // the contexts, before the client's property context is made
    CGcArchive archive; // where the views look for their models' files
    CPeer peer;
    CGcTestClient client(peer.Port());
    IGc::game.sessionId[0] = 1; // no hello: a connection came before
    client.Run(CharMsgRegister);
    unsigned bytes;
    MsgChannel* channel = MsgChannelAcquire(MSG_PROTOCOL_GAME, nullptr, &bytes);
    PeerChannel mirror = PeerMirror(channel->m_sendMsgs.Ptr(), channel->m_sendMsgs.Count(), channel->m_handlers.Ptr(),
                                    channel->m_handlers.Count());
    MsgChannelRelease(channel);
    client.Run([] {
        // Models need a device: characters here are composites without one.
        CompositeSetModelSourceForTest([](uint32_t, uint32_t, uint32_t, float*) -> HModel { return nullptr; });
        CharCliSetLocalPlayerId(5);
        CharCliSetPlayerTeamToken(kToken);
        EXPECT_TRUE(MapCreate(u"(null)", nullptr, 0)); // the views start on a map
        AvInit();
        AgentSetWorldDims(-1024, -1024, 7168, 7168);
    });

    PeerHostilePlan plan;
    plan.before = client.Run(World);
    plan.ids = GameStateIds(mirror);
    plan.millis = 2000;
    plan.seed = GetParam();
    plan.query = GAME_SMSG_FRAME_RATE;
    plan.answer = GAME_CMSG_FRAME_RATE;
    auto result = std::make_shared<CPeerHostileResult>();
    peer.SetRole(PEER_PROTOCOL_GAME, PeerHostileRole(mirror, plan, result));
    size_t heapBefore = client.Run(HeapBytesInUse);
    CLogCapture log;
    IoAddress addr = GcTestAddress(1);
    client.Run([&] { NetGameClientGameConnect(1, 2, &addr, 3, 4, 5); });
    ASSERT_TRUE(client.PumpUntil([&] { return result->Done(); }));
    EXPECT_EQ(result->Error(), "");
    EXPECT_GT(result->Sent(), plan.ids.size());
    EXPECT_TRUE(client.Run([] { return IGc::game.established; }));
    size_t errors = ErrorLines(log).size();
    EXPECT_GT(errors, 0u);
    EXPECT_LE(errors, plan.ids.size());
    size_t heapAfter = client.Run(HeapBytesInUse);
    EXPECT_LT(heapAfter, heapBefore + (64u << 20)) << heapAfter - heapBefore;
    client.Run([] {
        CinematicCliReset();
        AvShutdown();
        MapDestroy();
        CompositeSetModelSourceForTest(nullptr);
    });
}

INSTANTIATE_TEST_SUITE_P(Seeds, GameHostilePeerTest, testing::Values(158u, 4u, 6u, 7u, 9u));

} // namespace GameHostilePeerTest
