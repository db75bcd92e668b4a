// The command module: typed commands over the real game connection to the loopback peer, which names ring slots
// back in message 261 (the client passes the slot's command on to the authentication connection); the result
// codes' texts; coded texts shown in the chat log with player names resolved.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "Chat/ChatRoad.h"
#include "Comm/AuthRoad.h"
#include "GameState/GameMsgFeed.h"
#include "Support/LogCapture.h"

// The server's message 261 as the game connection hands it to its row.
bool CharMsgCommForward(const void* record, void* context);

namespace CommCliTest {

// The forward reaches the network client, which refuses it while no authentication session is up and says so.
unsigned Forwards(CLogCapture& log) {
    unsigned count = 0;
    for (const std::u16string& line : log.Lines())
        if (line.find(u"Gc::GcAuthCmdQueryServerError returned") != std::u16string::npos) ++count;
    return count;
}

TEST(CommCliPeerTest, TheRingForwardsByItsSlot) {
    CGameMsgFeed feed(CharCliRegister, CharMsgRegister);
    std::vector<PeerStep> steps;
    for (unsigned i = 0; i < 17; ++i)
        steps.push_back(PeerExpect(100));
    ASSERT_TRUE(feed.Start(std::move(steps)));
    feed.Run([] {
        std::u16string text(200, u'x');
        CommCliSendCommand(text.c_str(), 9);
        for (unsigned i = 1; i < 17; ++i)
            CommCliSendCommand((u"/cmd " + std::u16string(1, u'a' + i)).c_str(), i);
    });
    ASSERT_TRUE(feed.Finish()) << feed.Error();
    std::vector<PeerMsg> sent = feed.Received();
    ASSERT_GE(sent.size(), 17u);
    EXPECT_EQ(sent[0].fields[0], PeerWord(9));
    EXPECT_EQ(sent[0].fields[1], PeerText(std::u16string(137, u'x'))); // cut to the field
    EXPECT_EQ(sent[16].fields[1], PeerText(u"/cmd q"));

    // Slot 0 now holds the 17th command; slot 16 does not exist.
    CLogCapture log;
    ASSERT_TRUE(feed.Feed({PeerSend(261, {PeerWord(16)}), PeerSend(261, {PeerWord(0)})})) << feed.Error();
    EXPECT_EQ(Forwards(log), 1u);
    feed.Run(CommCliClear);
    ASSERT_TRUE(feed.Feed({PeerSend(261, {PeerWord(0)})})) << feed.Error();
    EXPECT_EQ(Forwards(log), 0u); // emptied
}

// Logged in, the passed-on command reaches the authentication server.
TEST(CommCliAuthTest, TheForwardedCommandReachesTheAuthenticationServer) {
    CAuthRoad road;
    ASSERT_TRUE(road.Login());
    road.client->Run([] {
        CommCliSendCommand(u"/age", 0);
        const uint32_t record[] = {261, 0};
        CharMsgCommForward(record, nullptr);
        CommCliClear();
    });
    ASSERT_TRUE(road.client->PumpUntil([&] {
        for (const PeerExchange& exchange : road.realm->AuthLog())
            if (exchange.request.id == 17) return true;
        return false;
    }));
    std::vector<PeerExchange> log = road.realm->AuthLog();
    auto command = std::find_if(log.begin(), log.end(), [](const PeerExchange& e) { return e.request.id == 17; });
    ASSERT_EQ(command->request.fields.size(), 1u);
    EXPECT_EQ(command->request.fields[0], PeerText(u"/age"));
}

TEST(CommCli, ResultCodesAndShownTexts) {
    struct Case {
        unsigned code;
        TextStringId text;
    } cases[] = {{2, 1646}, {118, 1646}, {21, 501}, {123, 1294}, {231, 83574}, {999, 1272}, {0, 1272}};
    for (const Case& c : cases)
        EXPECT_EQ(CommCliGetErrorText(c.code), c.text) << c.code;

    CChatRoad road;
    CommCliShowCodedText(10, TextEncode(1645, 13u, 4u, 0u));
    EXPECT_EQ(road.Shown(), (std::vector<std::string>{"10:1645(7:'')"}));
}

} // namespace CommCliTest
