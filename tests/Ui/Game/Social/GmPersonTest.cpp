// Person notices: news about one character merged per type for two seconds, then let go; and the view raising them
// from the friend list's status changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Rtl/Str.h"
#include "Engine/Frame/UiMsg.h"
#include "Friend/Friend.h"
#include "Guild/Cli/GuildCliLocal.h"
#include "Ui/Game/GmTestWorld.h"
#include "Ui/Game/Social/GmPerson.h"

namespace gm_person_test {

// Each notice as "type:character/friend/guild member".
std::vector<std::u16string> Notices() {
    GmPersonNoticeForTest notices[8];
    std::vector<std::u16string> out;
    for (unsigned i = 0, count = GmPersonGetNoticesForTest(notices, 8); i < count; ++i)
        out.push_back(std::u16string(1, u'0' + notices[i].type) + u":" + notices[i].characterName + u"/" +
                      notices[i].friendName + u"/" + notices[i].guildMemberName);
    return out;
}

class GmPersonTest : public testing::Test {
protected:
    GmPersonTest() { GmPersonInit(); }
    ~GmPersonTest() override { GmPersonDestroy(); }
};

// Offline and back within two seconds are two notices; a friend who is also a guild member (names differing only
// in ASCII case) gives one notice per type with both names; a raise again keeps the first countdown.
TEST_F(GmPersonTest, NewsMergesPerCharacterAndType) {
    GmPersonNotifyFriendOffline(u"Pal", u"Pal Char");
    GmPersonUpdate(1.5f);
    GmPersonNotifyFriendOnline(u"Pal", u"Pal Char");
    GmPersonNotifyGuildMemberOnline(u"Member", u"PAL CHAR");
    GmPersonNotifyGuildMemberOffline(u"Member", u"pal char");
    EXPECT_EQ(Notices(), (std::vector<std::u16string>{u"0:Pal Char/Pal/Member", u"1:Pal Char/Pal/Member"}));

    GmPersonUpdate(0.5f); // the first falls due at two seconds
    EXPECT_EQ(Notices(), (std::vector<std::u16string>{u"1:Pal Char/Pal/Member"}));
    GmPersonNotifyFriendOnline(u"Pal2", u"Pal Char");
    GmPersonUpdate(1.5f);
    EXPECT_TRUE(Notices().empty());

    GmPersonNotifyFriendOnline(u"A", u"A");
    GmPersonNotifyFriendOnline(u"B", u"B");
    GmPersonUpdate(5.0f);
    EXPECT_TRUE(Notices().empty());
    GmPersonNotifyFriendOnline(u"A", u"A");
    GmPersonClear();
    EXPECT_TRUE(Notices().empty());
}

class GmPersonViewTest : public GmTestWorld {};

// The view raises a friend's notice only between offline and a known online status, and only for friends.
TEST_F(GmPersonViewTest, ViewRaisesFriendNews) {
    MakeView();
    struct Case {
        uint32_t category, before, now;
        const char16_t* notice; // null: none
    };
    const Case cases[] = {
        {FRIEND_CATEGORY_FRIEND, 0, 2, u"1:Pal Char/Pal/"},
        {FRIEND_CATEGORY_FRIEND, 3, 0, u"0:Pal Char/Pal/"},
        {FRIEND_CATEGORY_FRIEND, FRIEND_STATUS_UNKNOWN, 0, nullptr}, // first news of the friend
        {FRIEND_CATEGORY_FRIEND, 1, 2, nullptr},
        {FRIEND_CATEGORY_IGNORED, 0, 1, nullptr},
    };
    for (const Case& c : cases) {
        FriendEntry entry = {};
        entry.category = c.category;
        entry.status = c.now;
        StrCopy(entry.friendName, u"Pal", FRIEND_NAME_CHARS);
        StrCopy(entry.charName, u"Pal Char", FRIEND_NAME_CHARS);
        const FriendStatusMsg msg = {&entry, c.category, c.before};
        std::vector<std::u16string> notices;
        Inside([&] {
            FrameBroadcastMsg(UI_MSG_FRIEND_STATUS, &msg, nullptr);
            notices = Notices();
            GmPersonClear();
        });
        EXPECT_EQ(notices, c.notice ? std::vector<std::u16string>{c.notice} : std::vector<std::u16string>{})
            << c.before << " " << c.now;
    }
}

// Guild member records as the guild client's handler takes them: 294 adds a member, 299 then 297 change one.
struct MemberAdd {
    uint32_t msgId = 294;
    char16_t name[20] = {}, secondName[20] = {}, thirdName[20] = {}, text[64] = {};
    uint32_t value5 = 0, awayMinutes = 0, value7 = 0, online = 0, rank = 0;
};
struct MemberValues {
    uint32_t msgId = 299, awayMinutes = 0, online = 0;
};
struct MemberName {
    uint32_t msgId = 297;
    char16_t name[20] = {};
};

// The guild client's member changes raise a notice only when the online state turns on or off, named by the member
// and the character.
TEST_F(GmPersonViewTest, ViewRaisesGuildMemberNews) {
    MakeView();
    MemberAdd add;
    StrCopy(add.name, u"Gil", 20);
    StrCopy(add.secondName, u"Gil Char", 20);
    const struct {
        uint32_t online;
        const char16_t* notice; // null: none
    } steps[] = {{0, nullptr}, {2, u"1:Gil Char//Gil"}, {3, nullptr}, {0, u"0:Gil Char//Gil"}};
    std::vector<std::u16string> notices;
    Inside([&] { GuildCliMemberMsg((const uint32_t*)&add); });
    for (const auto& step : steps) {
        Inside([&] {
            const MemberValues values = {299, 0, step.online};
            MemberName name;
            StrCopy(name.name, u"Gil", 20);
            GuildCliMemberMsg((const uint32_t*)&values);
            GuildCliMemberMsg((const uint32_t*)&name);
            notices = Notices();
            GmPersonClear();
        });
        EXPECT_EQ(notices, step.notice ? std::vector<std::u16string>{step.notice} : std::vector<std::u16string>{})
            << step.online;
    }
}

} // namespace gm_person_test
