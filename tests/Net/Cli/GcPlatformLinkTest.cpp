// The end of the platform's account link: with the platform's ticket it reports event 209; without one it is a
// caller's fault, as for the platform log-in.
#include <gtest/gtest.h>

#include "Net/Cli/GcTestClient.h"
#include "Net/Cli/Linux/GcPlatform.h"

TEST(GcPlatformLink, EndPostsItsEvent) {
    CGcTestClient client(GcTestDeadPort());
    CGcTestClient::results.clear();
    GcPlatformSetSteamForTest(true, "ticket");
    client.Run(NetGameClientPlatformLinkEnd);
    GcPlatformSetSteamForTest(false, nullptr);
    ASSERT_TRUE(client.PumpUntil([] { return !GcTestResults(NET_EVENT_PLATFORM_LINK_END).empty(); }));
    std::vector<uint8_t> expected(NET_PLATFORM_LINK_BYTES, 0);
    expected[0] = NET_ERROR_PLATFORM_LINK_ENDED;
    EXPECT_EQ(GcTestResults(NET_EVENT_PLATFORM_LINK_END)[0], expected);
}

TEST(GcPlatformLinkDeathTest, EndNeedsTheTicket) {
    EXPECT_DEATH(
        {
            GcPlatformSetSteamForTest(true, nullptr);
            NetGameClientPlatformLinkEnd();
        },
        "authToken");
}
