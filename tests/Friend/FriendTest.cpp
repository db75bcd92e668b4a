// The friend list fed by the authentication connection's friend events: entries made, changed and removed by the
// server's updates, client-only entries, freed ids reused, lookups by name, character name and user id, and event
// records of any size copied within their bounds.
#include <gtest/gtest.h>

#include "Chat/ChatRoad.h"
#include "Friend/FriendEvents.h"
#include "Friend/FriendLocal.h"
#include "Support/LogCapture.h"
#include "Support/UiMsgRecorder.h"

namespace FriendTest {

class FriendTest : public testing::Test {
protected:
    FriendTest() {
        for (unsigned code :
             {UI_MSG_FRIEND_ADDED, UI_MSG_FRIEND_LIST_CHANGED, UI_MSG_FRIEND_REMOVED, UI_MSG_FRIEND_RENAME_RESULT})
            recorder.Listen(code, 0);
        recorder.Listen(UI_MSG_FRIEND_STATUS, sizeof(FriendStatusMsg) / 4);
        FriendInit();
    }
    ~FriendTest() override { FriendShutdown(); }

    CChatRoad road;
    UiMsgRecorder& recorder = *road.recorder;
};

TEST_F(FriendTest, TheServersEventsKeepTheTable) {
    road.Post(NET_EVENT_FRIEND, FriendEventUpdate(0, 0, 1, u"Nobody"));
    EXPECT_TRUE(recorder.records.empty()); // category 0 for an unknown friend makes nothing
    road.Post(NET_EVENT_FRIEND, FriendEventUpdate(0, 1, 1, u"Pal"));
    road.Post(NET_EVENT_FRIEND, FriendEventUpdate(0, 2, 2, u"Grump", u"Grumpy Char"));
    const FriendEntry* pal = FriendFindByName(u"Pal");
    ASSERT_TRUE(pal);
    EXPECT_EQ(pal->friendId, 1u);
    EXPECT_EQ(pal->status, FRIEND_STATUS_UNKNOWN);
    EXPECT_EQ(std::u16string(pal->charName), u"Pal"); // none known yet
    EXPECT_EQ(FriendGetCategoryCount(1), 1u);
    EXPECT_EQ(FriendGetCategoryCount(2), 1u);
    ASSERT_EQ(recorder.Of(UI_MSG_FRIEND_ADDED).size(), 2u);

    // Ignores go by character name.
    EXPECT_TRUE(FriendIsIgnored(u"Grumpy Char"));
    EXPECT_FALSE(FriendIsIgnored(u"Grump"));
    EXPECT_FALSE(FriendIsIgnored(u"Pal"));
    EXPECT_FALSE(FriendIsIgnored(nullptr));

    // A status notice brings the character name and status; the lookups follow.
    road.Post(NET_EVENT_PLAYER_NOTICE, FriendEventNotice(2, 1, u"Pal", u"Pal Char"));
    EXPECT_EQ(pal->status, 2u);
    EXPECT_EQ(FriendFindByCharName(u"Pal Char"), pal);
    EXPECT_FALSE(FriendFindByCharName(u"Pal"));
    uint8_t guid[16];
    memset(guid, 1, 16);
    EXPECT_EQ(FriendFindByGuid(guid), pal);
    road.Post(NET_EVENT_PLAYER_NOTICE, FriendEventNotice(9, 1, u"Pal", u""));
    EXPECT_EQ(pal->status, FRIEND_STATUS_UNKNOWN);
    // Each status broadcast carries the category and status from before the change.
    std::vector<std::vector<uint32_t>> before;
    for (const auto& record : recorder.Of(UI_MSG_FRIEND_STATUS))
        before.push_back({record.words.end() - 2, record.words.end()});
    EXPECT_EQ(before, (std::vector<std::vector<uint32_t>>{{1, FRIEND_STATUS_UNKNOWN}, {1, 2}}));
    EXPECT_EQ(FriendFindByCharName(u"Pal Char"), pal); // an empty name keeps the known one

    // The server moves Pal to the ignored, then removes it; the freed id goes to the next entry.
    road.Post(NET_EVENT_FRIEND, FriendEventUpdate(0, 2, 0, u"Pal"));
    EXPECT_EQ(FriendGetCategoryCount(2), 2u);
    EXPECT_TRUE(FriendIsIgnored(u"Pal Char"));
    road.Post(NET_EVENT_FRIEND, FriendEventUpdate(0, 0, 0, u"Pal"));
    EXPECT_FALSE(FriendFindByName(u"Pal"));
    EXPECT_FALSE(FriendFindByGuid(guid));
    ASSERT_EQ(recorder.Of(UI_MSG_FRIEND_REMOVED).size(), 1u);
    EXPECT_EQ(recorder.Of(UI_MSG_FRIEND_REMOVED)[0].words[0], 1u);
    road.Post(NET_EVENT_FRIEND, FriendEventUpdate(0, 1, 3, u"New"));
    EXPECT_EQ(FriendFindByName(u"New")->friendId, 1u);

    // A failed request shows its error in channel 7 and changes nothing.
    road.Shown();
    road.Post(NET_EVENT_FRIEND, FriendEventUpdate(28, 1, 0, u"Stranger"));
    EXPECT_FALSE(FriendFindByName(u"Stranger"));
    EXPECT_EQ(road.Shown(), (std::vector<std::string>{"7:715(7:'Stranger')"}));
    EXPECT_EQ(recorder.Of(UI_MSG_FRIEND_LIST_CHANGED).size(), 1u);

    // Renames by user id.
    NetFriendRenameResult rename = {};
    memset(rename.friendId, 3, 16);
    StrCopy(rename.alias, u"Renamed", NET_CHARACTER_NAME_CHARS);
    road.Post(NET_EVENT_FRIEND_RENAME, rename);
    EXPECT_EQ(FriendFindByName(u"Renamed")->friendId, 1u);
    EXPECT_FALSE(FriendFindByName(u"New"));
    EXPECT_EQ(recorder.Of(UI_MSG_FRIEND_RENAME_RESULT).size(), 1u);

    // A location goes by friend name.
    NetPlayerInfo info = {};
    StrCopy(info.name, u"Renamed", NET_CHARACTER_NAME_CHARS);
    info.values[0] = 77;
    road.Post(NET_EVENT_PLAYER_INFO, info);
    EXPECT_EQ(FriendFindByName(u"Renamed")->location, 77u);
}

TEST_F(FriendTest, ClientOnlyEntriesChangeAtOnce) {
    FriendAdd(u"Char A", u"Alpha", 3);
    FriendAdd(u"Char B", u"Alpha", 4); // the name is taken: nothing
    ASSERT_EQ(recorder.Of(UI_MSG_FRIEND_ADDED).size(), 1u);
    const FriendEntry* alpha = FriendFindByName(u"Alpha");
    ASSERT_TRUE(alpha);
    EXPECT_EQ(alpha->category, 3u);
    EXPECT_EQ(alpha->status, 1u);
    EXPECT_EQ(std::u16string(alpha->charName), u"Char A");
    FriendAdd(u"Char B", u"Beta", 4);
    unsigned alphaId = alpha->friendId;
    FriendRemove(alphaId);
    EXPECT_FALSE(FriendFindByName(u"Alpha"));
    FriendAdd(u"Char C", u"A name longer than the field", 4);
    const FriendEntry* cut = FriendFindByName(u"A name longer than ");
    ASSERT_TRUE(cut); // 19 characters kept
    EXPECT_EQ(cut->friendId, alphaId);
    unsigned position = 0, count = 0;
    while (FriendEnum(&position))
        ++count;
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(FriendGetCategoryCount(4), 2u);
}

TEST(FriendGuidHash, SixteenZeroBytes) {
    const uint8_t zero[16] = {};
    EXPECT_EQ(FriendGuidHash(zero), 0x209701FEu);
}

// Events shorter or longer than their records, and names that fill their fields without a terminator, are read
// within both bounds (the sanitizers watch).
TEST_F(FriendTest, HostileEventsStayInBounds) {
    NetFriendResult full;
    memset(&full, 0x41, sizeof full);
    full.error = 0;
    full.value = 1;
    road.Post(NET_EVENT_FRIEND, full);
    unsigned position = 0;
    const FriendEntry* entry = FriendEnum(&position);
    ASSERT_TRUE(entry);
    EXPECT_EQ(std::u16string(entry->friendName), std::u16string(19, u'\x4141'));
    road.Post(NET_EVENT_FRIEND, &full, 6); // short: the rest reads as zero
    road.Post(NET_EVENT_PLAYER_NOTICE, &full, 3);
    std::vector<uint8_t> longer(4000, 0x42);
    road.Post(NET_EVENT_FRIEND_RENAME, longer.data(), (unsigned)longer.size());
    road.Post(NET_EVENT_PLAYER_INFO, longer.data(), (unsigned)longer.size());
    CLogCapture log;
    full.value = 9;
    StrCopy(full.friendName, u"Other", NET_CHARACTER_NAME_CHARS);
    road.Post(NET_EVENT_FRIEND, full);
    EXPECT_FALSE(FriendFindByName(u"Other"));
    std::vector<std::u16string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], u"2:FriendUpdate (category 9): not a category of the friend list");
}

} // namespace FriendTest
