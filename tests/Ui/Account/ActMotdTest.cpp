// The message of the day: which announcements of the server's file suit a player, the seasonal windows, and the
// frame on the login screen as the real network client's session makes it build.
#include <algorithm>

#include "Base/Rtl/File.h"
#include "Base/Services/Profile.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrameMsg.h"
#include "Net/Cli/GcTestClient.h"
#include "Net/Peer/PeerAuth.h"
#include "Ui/Account/Act.h"
#include "Ui/Harness/UiHarness.h"

namespace act_motd_test {

constexpr unsigned ENGLISH = 0, FRENCH = 2, GERMAN = 3;
constexpr int32_t AMERICA = 0, EUROPE = 2, INTERNATIONAL = -2;

class ActMotdTest : public UiHarness {
protected:
    // The headers of the file's entries a player of that territory and language sees.
    std::vector<std::u16string> Headers(const std::string& file, int32_t territory, unsigned language) {
        WriteProfile(10, file);
        std::vector<std::u16string> headers;
        Inside([&] {
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(10, path);
            HProfile profile = ProfileCreate();
            EXPECT_TRUE(ProfileLoadFile(profile, path));
            TArray<ActMotdFileEntry> entries;
            ActMotdReadFile(profile, ActMotdPlayerMask(territory, language), &entries);
            for (unsigned i = 0; i < entries.Count(); ++i)
                headers.push_back(entries[i].header);
            HandleClose(profile);
        });
        return headers;
    }
    // Whether a line of the log since the last call holds the text; the lines are kept for the next.
    bool Logged(const std::string& text) {
        for (const std::string& line : LogLines())
            m_log.push_back(line);
        return std::any_of(m_log.begin(), m_log.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }
    std::vector<std::string> m_log;
};

using Names = std::vector<std::u16string>;

TEST_F(ActMotdTest, ExactAndPartialLists) {
    const std::string file = "[De]\nexact=LangGerman LocEurope\nheader=de\n"
                             "[FrDe]\npartial=LangFrench\tLangGerman\nheader=frde\n"
                             "[All]\nheader=all\n"
                             "[chatfilter]\nheader=filter\n";
    struct Case {
        int32_t territory;
        unsigned language;
        Names shown;
    };
    const Case cases[] = {
        {EUROPE, GERMAN, {u"de", u"frde", u"all"}},
        {EUROPE, ENGLISH, {u"all"}},
        {AMERICA, GERMAN, {u"frde", u"all"}},
        {AMERICA, FRENCH, {u"frde", u"all"}},
        {6, FRENCH, {u"frde", u"all"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.territory << " " << c.language);
        EXPECT_EQ(Headers(file, c.territory, c.language), c.shown);
    }
}

// Tokens ignore case; an unknown token skips its section with a log line, and so does a token cut at 256 units.
TEST_F(ActMotdTest, UnknownOrOverlongTokenSkipsTheSection) {
    std::string longToken = "LangEnglish" + std::string(300, 'x');
    const std::string file = "[A]\nexact=langenglish\nheader=a\n"
                             "[B]\npartial=LangEnglish LangKlingon\nheader=b\n"
                             "[C]\nexact=" +
                             longToken + "\nheader=c\n[D]\nheader=d\n";
    EXPECT_EQ(Headers(file, AMERICA, ENGLISH), (Names{u"a", u"d"}));
    EXPECT_TRUE(Logged("Unknown flag token 'LangKlingon' in MotD file"));
    EXPECT_TRUE(Logged("Unknown flag token 'LangEnglishxxx"));
}

// Only territories 0-6 have a region bit: international or out-of-range territories set none, where a shift by
// them set another region's bit or none at all; languages above the 16 language bits set none.
TEST_F(ActMotdTest, PlayerMask) {
    struct Case {
        int32_t territory;
        unsigned language;
        uint32_t mask;
    };
    const Case cases[] = {
        {0, ENGLISH, 0x10001}, {-1, ENGLISH, 0x10001}, {2, GERMAN, 0x40008},         {6, 10, 0x400400},
        {7, ENGLISH, 0x1},     {16, ENGLISH, 0x1},     {INTERNATIONAL, FRENCH, 0x4}, {1, 17, 0x20000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ActMotdPlayerMask(c.territory, c.language), c.mask) << c.territory << " " << c.language;
    EXPECT_EQ(Headers("[Eu]\nexact=LocEurope\nheader=eu\n", INTERNATIONAL, ENGLISH), Names{});
}

// Seconds from 2001-01-01 UTC of a date in the tests' years.
uint32_t At(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned second) {
    static const unsigned before[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    unsigned days = 0;
    for (unsigned y = 2001; y < year; ++y)
        days += y % 4 == 0 ? 366 : 365;
    days += before[month - 1] + (month > 2 && year % 4 == 0) + day - 1;
    return days * 86400 + hour * 3600 + second;
}

// A window's exact start and end are outside it; December's runs into January, where the year's own row keeps
// the same announcement.
TEST_F(ActMotdTest, SeasonalWindows) {
    struct Case {
        uint32_t seconds;
        std::vector<TextStringId> headers;
    };
    const Case cases[] = {
        {At(2024, 12, 12, 20, 0), {}},
        {At(2024, 12, 12, 20, 1), {99859}},
        {At(2024, 12, 31, 23, 59 * 60), {99859}},
        {At(2025, 1, 1, 0, 0), {}},
        {At(2025, 1, 1, 0, 1), {99859}},
        {At(2025, 1, 2, 20, 0), {}},
        {At(2024, 2, 29, 12, 0), {}},
        {At(2024, 4, 16, 0, 0), {99841, 99843}},
        {At(2026, 10, 20, 0, 0), {99855, 99853}},
    };
    for (const Case& c : cases) {
        ActMotdSeasonal open[ACT_MOTD_SEASONS];
        unsigned count = ActMotdGetSeasonal(c.seconds, open);
        std::vector<TextStringId> headers;
        for (unsigned i = 0; i < count; ++i)
            headers.push_back(open[i].header);
        EXPECT_EQ(headers, c.headers) << c.seconds;
    }
}

// The frame on the login screen, with the session of the real network client against the loopback peer (which
// announces territory 1).
class ActMotdRoadTest : public ActMotdTest {
protected:
    void SetUp() override {
        m_peer.SetRole(PEER_PROTOCOL_AUTH, PeerAuthRole(m_realm));
        ASSERT_TRUE(Start());
        m_motd = Find(u"Motd");
        ASSERT_TRUE(m_motd);
    }
    void TearDown() override { m_client.reset(); }
    void Connect() {
        m_client = std::make_unique<CGcTestClient>(m_peer.Port(), m_context, WORKER);
        EXPECT_TRUE(m_client->PumpUntil([&] {
            unsigned territory = 0;
            bool ready = false;
            Inside([&] { ready = NetGameClientGetServerTerritory(&territory) == 0; });
            return ready;
        }));
        Steps(2);
    }
    FrameId List() {
        FrameId list = 0;
        Inside([&] { list = CtlViewGetContent(FrameGetChild(m_motd, 1)); });
        return list;
    }
    // The coded headers of the entries in order.
    std::vector<std::u16string> Shown() {
        std::vector<std::u16string> shown;
        Inside([&] {
            FrameId list = List();
            for (unsigned code = 0; list && FrameGetChild(list, code); ++code) {
                TArray<char16_t> text;
                CtlTextMlGetCodedText(FrameGetChild(FrameGetChild(list, code), 1), &text);
                shown.push_back(text.Count() ? text.Ptr() : u"");
            }
        });
        return shown;
    }
    // A header as the entry shows it: literal text, mark-up quoted.
    std::u16string Literal(const char16_t* text) {
        std::u16string coded, quoted = u"<quote>" + std::u16string(text);
        Inside([&] { coded = TextEncode(8, 7, quoted.c_str(), 0u); });
        return coded;
    }
    // The built-in entries of now: the open seasonal windows and the two weekly rotations.
    size_t BuiltIn() {
        unsigned count = 0;
        Inside([&] {
            ActMotdSeasonal open[ACT_MOTD_SEASONS];
            count = ActMotdGetSeasonal(TimeGetSeconds(), open);
        });
        return count + 2;
    }

    std::shared_ptr<CPeerRealm> m_realm = std::make_shared<CPeerRealm>();
    CPeer m_peer;
    std::unique_ptr<CGcTestClient> m_client;
    FrameId m_motd = 0;
};

// Before the authentication server reported nothing is built and the frame stays transparent; its readiness
// (event 10) builds the file's entries for territory 1 first, the first expanded, and a new file (event 51)
// rebuilds. Headers stay literal text.
TEST_F(ActMotdRoadTest, BuildsOnceTheServerReportsAndRebuildsOnANewFile) {
    WriteProfile(10, "[Korea]\nexact=LocKorea\nheader=<b>Korea</b>\ntext=body\n"
                     "[Europe]\nexact=LocEurope\nheader=Europe\n");
    Inside([&] { EXPECT_EQ(FrameGetOpacity(m_motd), 0.0f); });
    EXPECT_TRUE(Shown().empty());

    Connect();
    std::vector<std::u16string> shown = Shown();
    ASSERT_EQ(shown.size(), 1 + BuiltIn());
    EXPECT_EQ(shown[0], Literal(u"<b>Korea</b>"));
    Inside([&] {
        FrameId first = FrameGetChild(List(), 0), second = FrameGetChild(List(), 1);
        EXPECT_TRUE(FrameIsShown(FrameGetChild(first, 2)));
        EXPECT_TRUE(CtlBtnGetChecked(FrameGetChild(first, 0)));
        EXPECT_FALSE(FrameIsShown(FrameGetChild(second, 2)));
        // The toggle opens an entry and closes it again.
        CtlBtnClick(FrameGetChild(second, 0));
        EXPECT_TRUE(FrameIsShown(FrameGetChild(second, 2)));
        EXPECT_TRUE(CtlBtnGetChecked(FrameGetChild(second, 0)));
        CtlBtnClick(FrameGetChild(second, 0));
        EXPECT_FALSE(FrameIsShown(FrameGetChild(second, 2)));
    });
    Elapse(500);
    Inside([&] { EXPECT_EQ(FrameGetOpacity(m_motd), 1.0f); });

    WriteProfile(10, "[Any]\nheader=Any\n");
    Post(NET_EVENT_BLOB_DONE, nullptr, 0);
    shown = Shown();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0], Literal(u"Any"));
    EXPECT_EQ(shown.size(), 1 + BuiltIn());
}

// A file of random bytes is read as whatever sections it makes: the screen keeps working and the built-in
// entries still follow.
TEST_F(ActMotdRoadTest, DamagedFileLeavesTheBuiltInEntries) {
    std::vector<uint8_t> noise(3000);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = (uint8_t)((i * 2654435761u >> 13) | 0x80);
    WriteFile(10, noise);
    Connect();
    EXPECT_GE(Shown().size(), BuiltIn());
}

} // namespace act_motd_test
