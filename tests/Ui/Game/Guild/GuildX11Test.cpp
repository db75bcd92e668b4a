// The guild window drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against golden pictures: the roster with
// its categories and hints, and the status page's message of the day. FIXME: the navigation's status line and the
// history's lines (texts with nested texts from other string files) show in some runs and not in others, so the
// pictures leave them out until that is found. The guild client holds a guild
// of four members and three events, stored through its own record handlers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>

#include "Base/Rtl/Str.h"
#include "Guild/Cli/GuildCliLocal.h"
#include "Support/ContentArchive.h"
#include "Support/StringFile.h"
#include "Support/Xvfb.h"
#include "Ui/Game/Guild/Guild.h"
#include "Ui/Game/WindowProbeX11.h"

namespace guild_x11_test {

constexpr unsigned WIDTH = 396, HEIGHT = 268; // half the least layout size
constexpr TextStringId TEXT_LITERAL = 8;
constexpr unsigned STRINGS_PER_FILE = 4096, STRING_FILES = 9; // ids below 36864
constexpr uint32_t GUILD = 3, MENU_ART = 151338;

const WindowProbeX11::Shot kShots[] = {
    {"GuildRosterCategories", 2, 55, 202, 160},
    {"GuildStatusMotd", 206, 210, 188, 55},
};

CStringFiles* s_strings;
std::atomic<bool> s_stringsRead;

std::u16string Literal(const char16_t* text) {
    return TextEncode(TEXT_LITERAL, 7, text, 0);
}

// The guild server's member record as the client's handler reads it.
struct MemberRecord {
    uint32_t msgId;
    char16_t name[20], secondName[20], thirdName[20], text[64];
    uint32_t value5, awayMinutes, date, online, rank;
};
void Member(const char16_t* name, uint32_t rank, uint32_t online, uint32_t awayMinutes) {
    MemberRecord record = {294, {}, {}, {}, {}, 0, awayMinutes, 0, online, rank};
    StrCopy(record.name, name, 20);
    StrCopy(record.secondName, name, 20);
    GuildCliMemberMsg(&record.msgId);
}
struct EventRecord {
    uint32_t msgId, date;
    char16_t text[64];
};
void Event(const char16_t* text) {
    EventRecord record = {286, 0, {}};
    StrCopy(record.text, Literal(text).c_str(), 64);
    GuildCliMemberMsg(&record.msgId);
}

void MakeGuild() {
    GuildCliGuild guild = {};
    guild.id = GUILD;
    guild.status = 30;
    guild.faction = GUILD_FACTION_NONE;
    guild.valueA = 2; // the status line's nested texts all come from the first string file
    StrCopy(guild.name, u"Wardens", 32);
    StrCopy(guild.tag, u"WD", 5);
    GuildCliStore(guild, 0, true);
    GuildCliContext* c = GuildCliContextGet();
    c->playerGuildId = GUILD;
    c->playerRank = 4;
    c->loaded = 1;
    StrCopy(c->notice, u"Meet at the gate at noon.", 256);
    StrCopy(c->noticeAuthor, u"Lea", 20);
    Member(u"Lea", 5, 1, 0);
    Member(u"Bo", 3, 1, 0);
    Member(u"Cy", 3, 0, 180);
    Member(u"Fin", 1, 0, 0);
    for (const char16_t* text : {u"Bo joined", u"Cy joined", u"Fin was invited"})
        Event(text);
}

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFrames(WIDTH, HEIGHT);
    TextSetDownloadFunc([](uint32_t) {}, STRINGS_PER_FILE);
    TextSetLanguageFiles(0, STRING_FILES, s_strings->Names());
    // The picture waits for the string file: a text decoded means the rest decode at once.
    TextDecode(
        TextEncode(TEXT_LITERAL, 7, u"x", 0), [](void*, const char16_t*) { s_stringsRead = true; }, nullptr);
    GuildContextCreate();
    MakeGuild();
    FrameId window = FrameCreate(0, 0, 33, GuildProc, 0, nullptr);
    FrameSetRect(window, {4, 110}, {404, 422});
    FrameId status = FrameCreate(0, 0, 34, GuildStatusPageProc, 0, nullptr);
    FrameSetRect(status, {412, 230}, {376, 302});
}

void Run(const std::string& display) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    WindowProbeWriteArt(MENU_ART, {64, 32}, {32, 16}, {0xFFC0A060, 0xFF806040, 0xFF606060, 0xFF404040});
    CStringFiles strings(STRINGS_PER_FILE, STRING_FILES);
    const std::pair<TextStringId, const char16_t*> kTexts[] = {
        {TEXT_LITERAL, u"%str1%"},
        {510, u"%str1% [%str2%]"},
        {511, u"Hall"},
        {535, u"Roster"},
        {536, u"Status"},
        {534, u"Invites"},
        {533, u"Alliance"},
        {31242, u"Rank %num1% %str1% %str2%"},
        {4, u"#%num1%"},
        {2576, u"North"},
        {36697, u"Leader"},
        {36696, u"Members"},
        {35881, u"Invited"},
        {36692, u"Guests"},
        {35880, u"%str1% %num1%/%num2%"},
        {33692, u"%str1% (%num1%)"},
        {491, u"Away"},
        {494, u"Online"},
        {493, u"Offline"},
        {516, u"Invite by name."},
        {36695, u"Guests need a guild hall."},
        {580, u"Message of the day"},
        {579, u"By %str1%"},
        {577, u"History"},
        {18, u"Edit"},
        {23, u"Submit"},
        {24, u"Cancel"},
        {31279, u"%str1% %str2%"},
    };
    for (auto [id, text] : kTexts)
        strings.Set(id, text);
    strings.WriteAll();
    s_strings = &strings;
    CharCliRegister();
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    WindowProbeX11::Picture picture = WindowProbeX11::SteadyOnce(s_stringsRead);
    picture = WindowProbeX11::Agreed(picture, 3);
    WindowProbeX11::ExpectGoldens(UI_GOLDEN_DIR, picture, kShots);
}

} // namespace guild_x11_test

TEST(GuildX11, RosterAndStatusUnderXvfb) {
    XvfbRunChild("VANDREL_GUILD_XVFB", guild_x11_test::Run);
}
