// The command module: typed commands over the real game connection to the loopback peer, the server's message 261
// passing a ring slot's command on to the loopback realm's authentication server, the result codes' texts, and
// coded texts shown in the chat log with player names resolved.
#include <gtest/gtest.h>

#include <string>

#include "Chat/ChatRoad.h"
#include "Comm/AuthRoad.h"
#include "GameState/GameMsgFeed.h"
#include "GameState/GameStateHandOvers.h"

// The server's message 261 as the game connection hands it to its row.
bool CharMsgCommForward(const void* record, void* context);

namespace CommCliTest {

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

    // The row takes the server's requests; where they go is shown with an authentication server below.
    ASSERT_TRUE(feed.Feed({PeerSend(261, {PeerWord(16)}), PeerSend(261, {PeerWord(0)})})) << feed.Error();
    feed.Run(CommCliClear);
}

// Logged in, a named slot's command reaches the authentication server: the 17th command, which took slot 0 over;
// slot 16 and an emptied slot send nothing
// (the commands arrive in order, so the second forwarded command comes right after the first).
TEST(CommCliAuthTest, TheForwardedCommandReachesTheAuthenticationServer) {
    CAuthRoad road;
    ASSERT_TRUE(road.Login());
    road.client->Run([] {
        auto forward = [](uint32_t index) {
            const uint32_t record[] = {261, index};
            CharMsgCommForward(record, nullptr);
        };
        for (unsigned i = 0; i < 16; ++i)
            CommCliSendCommand(u"/age", 0);
        CommCliSendCommand(u"/seventeenth", 0); // in slot 0
        forward(16);
        forward(0);
        CommCliClear();
        forward(0);
        CommCliSendCommand(u"/played", 0);
        forward(0);
        CommCliClear();
    });
    std::vector<std::u16string> commands;
    ASSERT_TRUE(road.client->PumpUntil([&] {
        commands.clear();
        for (const PeerExchange& exchange : road.realm->AuthLog())
            if (exchange.request.id == 17) commands.push_back(exchange.request.fields.at(0).text);
        return commands.size() >= 2;
    }));
    EXPECT_EQ(commands, (std::vector<std::u16string>{u"/seventeenth", u"/played"}));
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
