// The guild window drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against golden pictures: the roster with
// its title, status line, categories and hints, the status page with its message of the day and the guild's history,
// newest event first, and the alliance page with its categories. The guild client holds a guild of four members and
// three events, stored through its own record handlers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <span>

#include "Base/Rtl/Str.h"
#include "Guild/Cli/GuildCliLocal.h"
#include "Support/ContentArchive.h"
#include "Support/StringFile.h"
#include "Support/Xvfb.h"
#include "Ui/Game/Guild/Guild.h"
#include "Ui/Game/WindowProbeX11.h"
#include "Ui/UiTexts.h"

namespace guild_x11_test {

constexpr unsigned WIDTH = 396, HEIGHT = 268; // half the least layout size
constexpr TextStringId TEXT_LITERAL = 8;
constexpr unsigned STRINGS_PER_FILE = 4096, STRING_FILES = 9; // ids below 36864
constexpr uint32_t GUILD = 3, MENU_ART = 151338;

// The page tabs and the message's buttons are left out: the first or last pixel column of a centred label comes and
// goes from run to run, as if sampled from a neighbour in the text sheet, whose placement follows the decode order.
const WindowProbeX11::Shot kShots[] = {
    {"GuildTitleStatus", 2, 238, 202, 30},
    {"GuildRosterCategories", 2, 55, 202, 160},
    {"GuildStatusMotd", 206, 210, 188, 55},
    {"GuildStatusHistory", 206, 115, 188, 81},
};
const WindowProbeX11::Shot kAllianceShots[] = {
    {"GuildAllianceCategories", 2, 2, 236, 190},
};

CStringFiles* s_strings;
std::atomic<bool> s_stringsRead;
std::atomic<unsigned> s_filesRead;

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

// The player's guild allied under a leading guild with one other member and one guild invited, one guild a category.
void MakeAlliance() {
    const struct {
        uint32_t id;
        const char16_t *name, *tag;
        uint32_t kind;
    } kGuilds[] = {{4, u"Bravo", u"BR", 3}, {5, u"Charlie", u"CH", 2}, {7, u"Echo", u"EC", 1}};
    for (const auto& g : kGuilds) {
        GuildCliGuild guild = {};
        guild.id = g.id;
        MemSet(guild.key, (uint8_t)g.id, 16);
        guild.status = 50;
        guild.faction = GUILD_FACTION_NONE;
        StrCopy(guild.name, g.name, 32);
        StrCopy(guild.tag, g.tag, 5);
        GuildCliStore(guild, 0, true);
        struct {
            uint32_t msgId, guildId;
            uint8_t key[16];
            uint32_t kind, date;
        } relation = {277, g.id, {}, g.kind, 0};
        MemCopy(relation.key, guild.key, 16);
        GuildCliAllianceMsg(&relation.msgId);
    }
}

// The text layer and the guild, without frames.
void StartGuild() {
    WindowProbeX11::StartFrames(WIDTH, HEIGHT);
    // A string file read after the last decode asked would otherwise keep its texts (and this wait) pending.
    WindowProbeX11::UpdateTextsEachFrame();
    TextSetDownloadFunc([](uint32_t) {}, STRINGS_PER_FILE);
    TextSetLanguageFiles(0, STRING_FILES, s_strings->Names());
    // The picture waits for the string files the pictures read, the first, the eighth (the status and history
    // lines) and the ninth: a text decoded from a file means the rest of that file decode at once.
    const auto read = [](void*, const char16_t*) { s_stringsRead = ++s_filesRead == 3; };
    TextDecode(TextEncode(TEXT_LITERAL, 7, u"x", 0), read, nullptr);
    TextDecode(TextEncodeId(31279), read, nullptr);
    TextDecode(TextEncodeId(33164), read, nullptr);
    GuildContextCreate();
    MakeGuild();
}

void OnCreateAlliance(const EventHdr*, const void*) {
    StartGuild();
    GuildCliContextGet()->playerRank = 5;
    MakeAlliance();
    FrameId page = FrameCreate(0, 0, 35, GuildAllianceProc, 0, nullptr);
    FrameSetRect(page, {4, 4}, {472, 380});
}

void OnCreate(const EventHdr*, const void*) {
    StartGuild();
    FrameId window = FrameCreate(0, 0, 33, GuildProc, 0, nullptr);
    FrameSetRect(window, {4, 110}, {404, 422});
    FrameId status = FrameCreate(0, 0, 34, GuildStatusPageProc, 0, nullptr);
    FrameSetRect(status, {412, 230}, {376, 302});
}

void Run(const std::string& display, EventHandler onCreate, std::span<const WindowProbeX11::Shot> shots) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    WindowProbeWriteArt(MENU_ART, {64, 32}, {32, 16}, {0xFFC0A060, 0xFF806040, 0xFF606060, 0xFF404040});
    CStringFiles strings(STRINGS_PER_FILE, STRING_FILES);
    // The interface's own texts, and the name of the guild's region (the test tables').
    UiTextsSet(strings, {UI_TEXTS_COMMON, UI_TEXTS_GUILD});
    strings.Set(2576, u"North");
    strings.WriteAll();
    s_strings = &strings;
    CharCliRegister();
    EventContextCreate(onCreate, 0, nullptr, nullptr);
    WindowProbeX11::Picture picture = WindowProbeX11::Agreed(WindowProbeX11::SteadyOnce(s_stringsRead), 2);
    // Rows moved as late texts came in, and the back buffer keeps what they drew at their first places: the settled
    // scene is drawn again from a black window.
    picture = WindowProbeX11::Agreed(WindowProbeX11::Steady(true), 2);
    WindowProbeX11::ExpectGoldens(UI_GOLDEN_DIR, picture, shots);
}

} // namespace guild_x11_test

TEST(GuildX11, RosterAndStatusUnderXvfb) {
    XvfbRunChild("VANDREL_GUILD_XVFB", [](const std::string& display) {
        guild_x11_test::Run(display, guild_x11_test::OnCreate, guild_x11_test::kShots);
    });
}

TEST(GuildX11, AllianceUnderXvfb) {
    XvfbRunChild("VANDREL_GUILD_XVFB", [](const std::string& display) {
        guild_x11_test::Run(display, guild_x11_test::OnCreateAlliance, guild_x11_test::kAllianceShots);
    });
}
