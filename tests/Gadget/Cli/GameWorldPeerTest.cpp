// The gadget and cinematic rows through the real game connection, the loopback peer playing the game server: their
// field lists as the modules' own messages give them, a script that arrives in chunks and starts, and random
// records of every row, which never stop the client.
#include <gtest/gtest.h>

#include <vector>

#include "AgentView/AgentView.h"
#include "AgentView/AvForTest.h"
#include "AgentView/AvServicesDouble.h"
#include "Char/Cli/CharCliLocal.h"
#include "Cinematic/CineAsm.h"
#include "Cinematic/Cli/CinematicCliLocal.h"
#include "GameState/GameMsgFeed.h"
#include "GameState/GameStateHandOvers.h"
#include "GameState/HostileRecords.h"
#include "Support/LogCapture.h"

namespace GameWorldPeerTest {

// Indexes into g_charMsgModules, so they follow the order of that table. If a module moves,
// RowsMatchTheModulesMessages compares the wrong rows and fails.
constexpr unsigned kCinematicModule = 3, kGadgetModule = 4;

// Copies a row's field list, with the message id at index 0 and the field commands after it, so
// that a mismatch prints both lists whole.
std::vector<uint32_t> Row(const MsgHandlerEntry& row) {
    return std::vector<uint32_t>(row.msg, row.msg + row.count);
}

// The start-up rows take their fields from the modules' own messages.
TEST(GameWorldRowsTest, RowsMatchTheModulesMessages) {
    const uint32_t text32 = MsgFieldCmd(MSG_FIELD_STRING, 1, 32), text122 = MsgFieldCmd(MSG_FIELD_STRING, 1, 122);
    const uint32_t word = MsgFieldCmd(MSG_FIELD_DWORD, 2, 0), u8 = MsgFieldCmd(MSG_FIELD_INT, 0, 1);
    const uint32_t u16 = MsgFieldCmd(MSG_FIELD_INT, 0, 2), u32 = MsgFieldCmd(MSG_FIELD_INT, 0, 4);
    const std::vector<std::vector<uint32_t>> cinematic = {
        {253}, {254, 0x104, 0x104}, {255, 0x104}, {256, 0x104}, {257, 0x404, 0x204, 0x5017},
        {258}, {259, 0x4000B, 0x6}, {260},
    };
    // Field order matters as much as the field kinds. 269, for example, is a 2-byte, a 1-byte and
    // a 4-byte integer after its id.
    const std::vector<std::vector<uint32_t>> gadget = {
        {262, word, u32, u32, u8, text32},
        {263, word},
        {264, u32, text122},
        {265, u8, text122, u32, u16},
        {266, text122},
        {267, u32},
        {268, u32},
        {269, u16, u8, u32},
        {270, u16, u8},
        {271, u16, u32},
        {272, u16, u32, u32},
        {273, u32, u8},
        {274, u32, text32},
        {275, u32, u32},
        {276, u32, u32},
    };
    const CharMsgModule& c = g_charMsgModules[kCinematicModule];
    const CharMsgModule& g = g_charMsgModules[kGadgetModule];
    // Has to stop the test on a mismatch: the loop below indexes the expected list by the module's
    // own count and would run past its end.
    ASSERT_EQ(c.handlerCount, cinematic.size());
    for (unsigned i = 0; i < c.handlerCount; ++i)
        EXPECT_EQ(Row(c.handlers[i]), cinematic[i]);
    ASSERT_EQ(c.sendCount, 1u);
    EXPECT_EQ(std::vector<uint32_t>(c.send[0].msg, c.send[0].msg + c.send[0].count), std::vector<uint32_t>{99});
    ASSERT_EQ(g.handlerCount, gadget.size());
    for (unsigned i = 0; i < g.handlerCount; ++i)
        EXPECT_EQ(Row(g.handlers[i]), gadget[i]);
}

// Runs the agent views and both message modules behind the peer connection. Services go in before
// AvInit and come out only after AvShutdown, so the views have them for their whole life.
class GameWorldPeerTest : public testing::Test {
protected:
    GameWorldPeerTest() {
        IAgentView::AvSetServicesForTest(&m_world);
        feed.Run([] { AvInit(); });
    }
    ~GameWorldPeerTest() override {
        feed.Run([] {
            CinematicCliReset();
            AvShutdown();
        });
        IAgentView::AvSetServicesForTest(nullptr);
    }

    struct : CAvServicesDouble {
    } m_world; // no map: the views see an empty world

    // Declared after m_world, so it is destroyed first, and both outlive the destructor body that
    // still calls feed.Run.
    CGameMsgFeed feed{CharCliRegister, CharMsgRegister};
};

TEST_F(GameWorldPeerTest, AScriptArrivesAndStarts) {
    // Two events, which is the count checked once the script has started.
    std::vector<uint8_t> script = CineAsm().Add(10, 1, 0, {100u}).Add(25, 1, 0, {60u, 0u}).Bytes();
    // The first chunk is only 4 bytes, so the script is whole only after the second is appended.
    std::vector<uint8_t> first(script.begin(), script.begin() + 4), rest(script.begin() + 4, script.end());
    ASSERT_TRUE(feed.Feed(
        {PeerSend(259, {PeerWord((uint32_t)first.size()), PeerBytes(first)}),
         PeerSend(259, {PeerWord((uint32_t)rest.size()), PeerBytes(rest)}), PeerSend(259, {PeerWord(0), PeerBytes({})}),
         PeerSend(257, {PeerWord(5), PeerWord(7), PeerText(u"Ann")}), PeerSend(258, {}), PeerSend(255, {PeerWord(1)})}))
        << feed.Error();
    feed.Run([] {
        // Inside the lambda a failed ASSERT leaves only the lambda. It still keeps the script
        // pointer below from being read when nothing runs.
        ASSERT_TRUE(CinematicCliIsRunning());
        EXPECT_TRUE(AvIsCinematic());
        EXPECT_EQ(CinematicCliContextGet()->script->Events().Count(), 2u);
    });
    ASSERT_TRUE(feed.Feed({PeerSend(260, {})})) << feed.Error();
    feed.Run([] {
        Vec3 position, target;
        float fov;
        uint32_t flags;
        CinematicCliUpdate(0.1f, &position, &target, &fov, &flags);
        // An exact comparison: the update after message 260 may set no flag besides the end.
        EXPECT_EQ(flags, (uint32_t)CINEMATIC_UPDATE_ENDED);
        EXPECT_FALSE(AvIsCinematic());
    });
}

// Random records of every gadget and cinematic row: logged refusals at most, and the connection stays.
TEST_F(GameWorldPeerTest, HostileServer) {
    CLogCapture log;
    CPeerHostile hostile(146);
    std::vector<PeerStep> steps;
    // Each round sends all 23 rows in table order, 8 cinematic then 15 gadget, making 276
    // messages. Later rounds therefore meet whatever state the earlier ones left.
    for (unsigned round = 0; round < 12; ++round) {
        for (unsigned module : {kCinematicModule, kGadgetModule}) {
            const CharMsgModule& m = g_charMsgModules[module];
            for (unsigned i = 0; i < m.handlerCount; ++i) {
                uint32_t id = m.handlers[i].msg[0];
                // Values are drawn from the field list the channel holds for this id, so the
                // records follow the registered layout and only their contents are random.
                steps.push_back(PeerSend(id, hostile.Values(feed.Channel().toClient.at(id))));
            }
        }
    }
    ASSERT_TRUE(feed.Feed(steps)) << feed.Error();
    // rfind with position 0 matches only at the start of the line, so an error from any other part
    // of the client fails the test and is printed.
    for (const std::string& line : ErrorLines(log))
        EXPECT_TRUE(line.rfind("2:Gadget: ", 0) == 0 || line.rfind("2:Cinematic", 0) == 0 ||
                    line.rfind("2:Invalid cinematic script received", 0) == 0)
            << line;
}

} // namespace GameWorldPeerTest
