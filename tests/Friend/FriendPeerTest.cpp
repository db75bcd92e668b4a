// The friend list over the real authentication connection: the loopback peer's realm keeps the account's
// friends, and its answers come back as the network client's friend events.
#include <gtest/gtest.h>

#include "Comm/AuthRoad.h"
#include "Friend/Friend.h"

namespace FriendPeerTest {

TEST(FriendPeerTest, TheRealmsAnswersKeepTheTable) {
    CAuthRoad road;
    CGcTestClient& client = *road.client;
    ASSERT_TRUE(road.Login());
    client.Run(FriendInit);

    // Added under the name typed; the realm answers with the character's own.
    ASSERT_TRUE(road.Await(NET_EVENT_FRIEND, [] { FriendAdd(u"Sidekick", u"buddy", 1); }));
    unsigned buddy = client.Run([] {
        const FriendEntry* entry = FriendFindByName(u"Buddy");
        EXPECT_TRUE(entry);
        return entry ? entry->friendId : 0;
    });
    ASSERT_TRUE(buddy);
    ASSERT_TRUE(road.Await(NET_EVENT_FRIEND, [&] { FriendSetCategory(buddy, FRIEND_CATEGORY_IGNORED); }));
    client.Run([] {
        EXPECT_TRUE(FriendIsIgnored(u"Buddy"));
        EXPECT_EQ(FriendGetCategoryCount(FRIEND_CATEGORY_IGNORED), 1u);
    });
    ASSERT_TRUE(road.Await(NET_EVENT_FRIEND_RENAME, [&] { FriendRename(buddy, u"Pal"); }));
    client.Run([&] {
        const FriendEntry* pal = FriendFindByName(u"Pal");
        ASSERT_TRUE(pal);
        EXPECT_EQ(pal->friendId, buddy);
        EXPECT_TRUE(FriendIsIgnored(u"Buddy")); // the character keeps its name
    });
    // A friend the realm does not know: its error, nothing added.
    ASSERT_TRUE(road.Await(NET_EVENT_FRIEND, [] { FriendAdd(u"Sidekick", u"Ghost", 1); }));
    client.Run([] {
        EXPECT_FALSE(FriendFindByName(u"Ghost"));
        FriendShutdown();
    });
}

} // namespace FriendPeerTest
