// Person notices: news that a friend or guild member came online or went offline, merged per character and type
// for two seconds and then let go. The in-game UI context owns the context; the view raises the notices and
// advances them every frame. UI thread only.
#pragma once

void GmPersonInit();
void GmPersonDestroy(); // none created: nothing
void GmPersonClear();
void GmPersonNotifyFriendOffline(const char16_t* friendName, const char16_t* characterName);
void GmPersonNotifyFriendOnline(const char16_t* friendName, const char16_t* characterName);
void GmPersonNotifyGuildMemberOffline(const char16_t* guildMemberName, const char16_t* characterName);
void GmPersonNotifyGuildMemberOnline(const char16_t* guildMemberName, const char16_t* characterName);
void GmPersonUpdate(float elapsedSeconds);

#ifdef VANDREL_TEST_HOOKS
// Each pending notice in order: its type (0 offline, 1 online) and its three names.
struct GmPersonNoticeForTest {
    unsigned type;
    const char16_t* characterName;
    const char16_t* friendName;
    const char16_t* guildMemberName;
};
unsigned GmPersonGetNoticesForTest(GmPersonNoticeForTest* notices, unsigned capacity);
#endif
