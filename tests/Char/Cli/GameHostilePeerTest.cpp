// The loopback peer's hostile game role against the whole game state: with characters in a world (the player's
// own among them, some moving), every server message of the agents, characters, account, chat, items, guilds,
// parties, missions, trade, cinematics and gadgets comes round after round with fields out of range for a bounded
// time. The client stays up and answers the closing query, logs at most one Error per message id, and its heap
// stays bounded.
#include <gtest/gtest.h>

#include "AgentView/AgentView.h"
#include "Cinematic/Cli/CinematicCli.h"
#include "Composite/Composite.h"
#include "Engine/Map/Map.h"
#include "GameState/HostileRecords.h"
#include "GameState/HostileWorld.h"
#include "Net/Cli/GcTestClient.h"
#include "Net/Msg/MsgLocal.h"
#include "Net/Peer/PeerHostile.h"
#include "Support/HeapBytes.h"

namespace GameHostilePeerTest {

using namespace HostileWorld;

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
    const std::vector<std::string> errorLines = ErrorLines(log);
    // The client's last refusals tell why it left, when it did.
    EXPECT_EQ(result->Error(), "") << testing::PrintToString(std::vector<std::string>(
        errorLines.end() - (ptrdiff_t)std::min<size_t>(errorLines.size(), 4), errorLines.end()));
    EXPECT_GT(result->Sent(), plan.ids.size());
    EXPECT_TRUE(client.Run([] { return IGc::game.established; }));
    size_t errors = errorLines.size();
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

INSTANTIATE_TEST_SUITE_P(Seeds, GameHostilePeerTest, testing::ValuesIn(PeerHostileSeeds()));

} // namespace GameHostilePeerTest
