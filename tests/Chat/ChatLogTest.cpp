// The chat log: the 512-line ring, the authentication connection's chat events turned into lines, whispers held
// until the log is ready, filtered, limited to known senders, and their sound once per sender in three minutes;
// chat dumps numbered in the user's folder; player names cut before their tags.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Char/Cli/CharHandOvers.h"
#include "Chat/ChatRoad.h"
#include "Friend/Friend.h"
#include "Support/StringFile.h"
#include "Support/UiMsgRecorder.h"
#include "Support/WaitUntil.h"

namespace ChatLogTest {

namespace fs = std::filesystem;

NetPlayerText Whisper(const char16_t* name, const char16_t* text) {
    NetPlayerText w = {};
    StrCopy(w.name, name, NET_CHARACTER_NAME_CHARS);
    StrCopy(w.text, text, NET_TEXT_CHARS);
    return w;
}

uint32_t s_flag85;
uint32_t s_hideChannel0;
class CPrefs final : public IChatPrefs {
    uint32_t GetFlag(unsigned pref) override {
        return pref == CHAT_PREF_WHISPERS_FILTERED ? s_flag85 : pref == 4 ? s_hideChannel0 : 0;
    }
    unsigned GetFilterLevel() override { return 0; }
} s_prefs;

class ChatLogTest : public testing::Test {
protected:
    ChatLogTest() {
        s_flag85 = s_hideChannel0 = 0;
        ChatSetPrefs(&s_prefs);
        CtChatInit();
        CtChatEditEnable();
        FriendInit();
        // The user folder lives as long as the process: each test numbers its dumps from an empty folder.
        fs::remove_all(road.UserPath(u"ChatDumps"));
    }
    ~ChatLogTest() override {
        FriendShutdown();
        CtChatShutdown();
        CharHandOvers::Install();
    }
    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        unsigned position = 0, channel;
        uint64_t time;
        while (const CodedString* text = CtChatLogGetEntry(&position, &channel, &time))
            lines.push_back(std::to_string(channel) + ":" + CodedTree(text));
        EXPECT_EQ(channel, COMM_TYPES);
        EXPECT_EQ(time, 0u);
        return lines;
    }

    CChatRoad road;
};

TEST_F(ChatLogTest, TheRingKeepsTheNewest512LinesAndNoErrors) {
    CtChatLogAdd(TextEncode(8, 7u, u"error", 0u), 7);
    EXPECT_TRUE(Lines().empty());
    for (unsigned i = 0; i < 513; ++i)
        CtChatLogAdd(TextEncode(100 + i, 0u), i % 2 ? 3 : 0);
    std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 512u);
    EXPECT_EQ(lines.front(), "3:101");
    EXPECT_EQ(lines.back(), "0:612");
    EXPECT_TRUE(ChatIsChannelEnabled(2));
    EXPECT_TRUE(ChatIsChannelEnabled(0)); // filter flags start clear: every channel shows
    s_hideChannel0 = 1;
    EXPECT_FALSE(ChatIsChannelEnabled(0));
    EXPECT_EQ(ChatGetChannelPref(11), 9u);
    EXPECT_EQ(ChatGetChannelPref(14), 108u);
}

TEST_F(ChatLogTest, EventsBecomeLines) {
    NetServerText sent = {{2, 5}, {u"Pal", u"hi"}};
    road.Post(NET_EVENT_SERVER_TEXT, sent);
    NetServerText gone = {{231, 0}, {u"", u""}};
    UiMsgRecorder& recorder = *road.recorder;
    recorder.Listen(UI_MSG_ACCOUNT_TIMER_NOTICE, 3);
    road.Post(NET_EVENT_SERVER_TEXT, gone);
    NetServerText other = {{999, 0}, {u"X", u""}};
    road.Post(NET_EVENT_SERVER_TEXT, other);
    uint32_t count = 31;
    road.Post(NET_EVENT_ACCOUNT_RECORDS, count);
    EXPECT_EQ(road.Shown(), (std::vector<std::string>{"10:1646(1:5,7:'Pal',8:'hi')", "10:83574(1:0,7:'',8:'')",
                                                      "10:1272(1:0,7:'X',8:'')", "10:1892(1:31)", "10:1926"}));
    ASSERT_EQ(recorder.Of(UI_MSG_ACCOUNT_TIMER_NOTICE).size(), 1u);
    EXPECT_EQ(recorder.Of(UI_MSG_ACCOUNT_TIMER_NOTICE)[0].words, (std::vector<uint32_t>{0, 0, 1}));
    EXPECT_EQ(std::u16string(CtChatEditWhisperTargetGetFirst()), u"Pal");
}

TEST_F(ChatLogTest, WhispersWaitForTheLogAndSoundOncePerSender) {
    road.Post(NET_EVENT_PLAYER_TEXT, Whisper(u"Fox", u"one"));
    EXPECT_TRUE(road.Shown().empty());
    CtChatLogSetReady();
    EXPECT_EQ(road.Shown(), (std::vector<std::string>{"14:1645(7:'Fox',8:'one')"}));
    // The sound plays when a whisperer's record is made: once, and again after three silent minutes.
    auto& whisperers = ChatLogGet()->whisperers;
    ChatWhisperer* fox = whisperers.Head();
    ASSERT_TRUE(fox);
    road.Post(NET_EVENT_PLAYER_TEXT, Whisper(u"Hound", u"two"));
    CChatRoad::Advance(CHAT_WHISPER_WINDOW_MS - 1);
    road.Post(NET_EVENT_PLAYER_TEXT, Whisper(u"Fox", u"three"));
    EXPECT_EQ(whisperers.Head()->name, std::u16string(u"Hound"));
    EXPECT_EQ(whisperers.Tail(), fox); // kept and moved to the newest end
    CChatRoad::Advance(CHAT_WHISPER_WINDOW_MS);
    road.Post(NET_EVENT_PLAYER_TEXT, Whisper(u"Fox", u"four"));
    EXPECT_EQ(whisperers.Head(), whisperers.Tail()); // Hound's went; Fox's anew
    EXPECT_EQ(road.Shown().size(), 3u);
}

TEST_F(ChatLogTest, OnlyKnownSendersWithPreference85) {
    CtChatLogSetReady();
    s_flag85 = 1;
    road.Post(NET_EVENT_PLAYER_TEXT, Whisper(u"Stranger", u"hello"));
    EXPECT_TRUE(road.Shown().empty());
    EXPECT_FALSE(CtChatEditWhisperTargetGetFirst());
    FriendAdd(u"Buddy Char", u"Buddy", 3);
    road.Post(NET_EVENT_PLAYER_TEXT, Whisper(u"Buddy", u"hello"));
    EXPECT_EQ(road.Shown().size(), 1u);
    FriendAdd(u"Trader Char", u"Trader", 4); // not the trade partner
    road.Post(NET_EVENT_PLAYER_TEXT, Whisper(u"Trader", u"hello"));
    EXPECT_TRUE(road.Shown().empty());
}

// Over a temporary user folder: the lowest free number once 999 is taken, none when all are, and the file's
// bytes.
TEST_F(ChatLogTest, DumpFiles) {
    fs::path folder(road.UserPath(u"ChatDumps"));
    fs::create_directories(folder);
    char16_t folderW[MAX_PATH], path[MAX_PATH];
    for (const char* name : {"vd05.txt", "VD007.TXT", "vd0071.txt"})
        std::ofstream(folder / name) << "x";
    EXPECT_EQ(ChatDumpGetFileName(folderW, path, MAX_PATH), 0u);
    EXPECT_EQ(fs::path(std::u16string(path)).filename(), "vd008.txt"); // vd05 is no dump, VD007 is
    for (unsigned i = 1; i < CHAT_DUMP_NUMBERS; ++i) {
        char name[16];
        snprintf(name, sizeof name, "vd%03u.txt", i);
        std::ofstream(folder / name) << "x";
    }
    EXPECT_EQ(ChatDumpGetFileName(folderW, path, MAX_PATH), 2u);
    fs::remove(folder / "vd005.txt");
    EXPECT_EQ(ChatDumpGetFileName(folderW, path, MAX_PATH), 0u);
    EXPECT_EQ(fs::path(std::u16string(path)).filename(), "vd005.txt");
}

// The shown lines decoded and written: UTF-16LE without a byte-order mark, CR LF line ends, the final NUL.
TEST_F(ChatLogTest, TheDumpHoldsTheDecodedLog) {
    CStringFiles strings(65536, 1);
    strings.Set(2, u"\n");
    strings.Set(100, u"first");
    strings.Set(101, u"second");
    strings.WriteAll();
    TextSetDownloadFunc([](uint32_t) {}, 65536);
    TextSetLanguageFiles(0, strings.FileCount(), strings.Names());
    CtChatLogAdd(TextEncodeId(100), 0);
    CtChatLogAdd(TextEncodeId(101), 14);
    CtChatLogDump();
    fs::path file = fs::path(road.UserPath(u"ChatDumps")) / "vd001.txt";
    ASSERT_TRUE(WaitUntil([&] {
        TextCacheUpdate(0);
        return !road.Shown().empty();
    }));
    // The file layer writes behind the caller: the bytes reach the disk after the notice.
    std::u16string text = u"first\r\n\r\nsecond\r\n\r\n";
    text += u'\0';
    const std::string expected((const char*)text.data(), 2 * text.size());
    std::string bytes;
    WaitUntil([&] {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return bytes == expected;
    });
    EXPECT_EQ(bytes, expected);

    // With every number taken there is no file, and the folder is named.
    for (unsigned i = 2; i < CHAT_DUMP_NUMBERS; ++i) {
        char name[16];
        snprintf(name, sizeof name, "vd%03u.txt", i);
        std::ofstream(file.parent_path() / name) << "x";
    }
    CtChatLogDump();
    std::vector<std::string> shown;
    ASSERT_TRUE(WaitUntil([&] {
        TextCacheUpdate(0);
        shown = road.Shown();
        return !shown.empty();
    }));
    std::u16string folder = road.UserPath(u"ChatDumps");
    EXPECT_EQ(shown, (std::vector<std::string>{"10:37651(7:'" + std::string(folder.begin(), folder.end()) + "')"}));
}

TEST(ChatCopyPlayerName, CutsBeforeTags) {
    struct Case {
        const char16_t* source;
        unsigned chars;
        const char16_t* name;
    } cases[] = {
        {u"Red Fox (Team)", 20, u"Red Fox"}, {u"(Team) X", 20, u""},       {u"Abcdefghij Klm", 8, u"Abcdefg"},
        {u"Ab Cd [x]", 20, u"Ab Cd"},        {u"Ab\tCd  ", 20, u"Ab\tCd"}, {u"Abc    Def", 6, u"Abc"},
    };
    for (const Case& c : cases) {
        char16_t name[32];
        ChatCopyPlayerName(name, c.source, c.chars);
        EXPECT_EQ(std::u16string(name), c.name) << (const char*)std::u16string(c.source).data();
    }
}

} // namespace ChatLogTest
