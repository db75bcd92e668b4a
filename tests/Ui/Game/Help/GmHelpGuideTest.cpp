// The help guide: its recent maps and skills (newest first, limits, broadcasts, bad ids), the window's groups (only
// available links show, a group without one is hidden), the search and the shared open state of the groups.
#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Url.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliLocal.h"
#include "Const/ConstMission.h"
#include "Const/ConstSkill.h"
#include "Engine/Agent/TestKit/AgTestKit.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Guild/Cli/GuildCliLocal.h"
#include "Support/ArchiveTga.h"
#include "Support/TempDir.h"
#include "Ui/Controls/UiCtlHint.h"
#include "Ui/Game/Controls/UiCtlWebLink.h"
#include "Ui/Game/GmTestWorld.h"
#include "Ui/Game/Help/GmHelpGuide.h"
#include "Ui/Game/View/GmView.h"

namespace gm_help_guide_test {

std::vector<unsigned> s_broadcasts;
std::vector<std::string> s_urls;
unsigned ListenProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == UI_MSG_HELP_GUIDE_MISSIONS_CHANGED || hdr->msgId == UI_MSG_HELP_GUIDE_SKILLS_CHANGED ||
        hdr->msgId == UI_MSG_ACCOUNT_UNLOCK_NOTICE)
        s_broadcasts.push_back(hdr->msgId);
    if (hdr->msgId == UI_MSG_OPEN_URL) s_urls.emplace_back((const char*)data);
    return FrameDefProc(hdr, data, result);
}

class GmHelpGuideTest : public GmTestWorld {
protected:
    explicit GmHelpGuideTest(Device device = RECORDER) : GmTestWorld(device) {
        s_broadcasts.clear();
        s_urls.clear();
        Inside([] {
            FrameId listener = FrameCreate(0, 0, 0, ListenProc, 0, nullptr);
            for (unsigned msg : {UI_MSG_HELP_GUIDE_MISSIONS_CHANGED, UI_MSG_HELP_GUIDE_SKILLS_CHANGED,
                                 UI_MSG_ACCOUNT_UNLOCK_NOTICE, UI_MSG_OPEN_URL})
                FrameRegisterMsg(listener, msg);
        });
    }
    // A sites file sets only the sites it names: every one is emptied again.
    ~GmHelpGuideTest() override { Sites("site=\naccount=\nhelp=\nwiki=\nstore=\nsibling=\nsupport=\n"); }
    // The deployment's sites, which the links' addresses need; kept for the program, so every test leaves none.
    void Sites(const char* text) {
        std::ofstream(m_sites.File("Sites.ini")) << text;
        Inside([&] { UrlLoadSites(m_sites.FileW("Sites.ini").c_str()); });
    }
    FrameId OpenWindow() {
        FrameId window = 0;
        Inside([&] {
            window = FrameCreate(0, 0, 0, HelpGuideProc, 0, nullptr);
            FrameSetRect(window, {100, 100}, {300, 400});
        });
        Steps(3);
        return window;
    }
    // The shown items of the content's list (0 the links, 1 the groups), and of one item's entries.
    std::vector<unsigned> ShownItems(FrameId list) {
        std::vector<unsigned> shown;
        Inside([&] {
            FrameId item = 0;
            unsigned code = 0;
            CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_FIRST, 0, &item, &code);
            for (; item; CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_NEXT, code, &item, &code))
                if (CtlFrameListIsItemShown(list, code)) shown.push_back(code);
        });
        std::sort(shown.begin(), shown.end()); // the entries sort by their labels
        return shown;
    }
    FrameId Child(FrameId parent, unsigned code) {
        FrameId child = 0;
        Inside([&] { child = FrameGetChild(parent, code); });
        return child;
    }
    FrameId Content(FrameId window, unsigned list) {
        FrameId child = 0;
        Inside([&] { child = FrameGetChild(CtlViewGetContent(FrameGetChild(window, HELP_GUIDE_CHILD_VIEW)), list); });
        return child;
    }
    FrameId Item(FrameId list, unsigned code) {
        FrameId item = 0;
        Inside([&] { item = CtlFrameListGetItemFrameId(list, code); });
        return item;
    }
    // The labels of a group's entries (codes in the groups' list), sorted.
    std::vector<std::u16string> Labels(FrameId window, unsigned group) {
        std::vector<std::u16string> labels;
        Inside([&] {
            FrameId entries = FrameGetChild(CtlFrameListGetItemFrameId(Content(window, 1), group), 1);
            FrameId item = 0;
            unsigned code = 0;
            CtlFrameListGetRelatedItem(entries, CTL_FRAME_LIST_FIRST, 0, &item, &code);
            for (; item; CtlFrameListGetRelatedItem(entries, CTL_FRAME_LIST_NEXT, code, &item, &code)) {
                TArray<char16_t> text;
                FrameSendMsg(item, UI_CTL_WEB_LINK_MSG_GET_TEXT, &text, nullptr);
                labels.emplace_back(text.Count() ? text.Ptr() : u"");
            }
        });
        std::sort(labels.begin(), labels.end());
        return labels;
    }
    std::vector<uint32_t> Maps() {
        std::vector<uint32_t> missions;
        Inside([&] {
            TArray<GmHelpGuideRecentMap> maps;
            TArray<uint32_t> skills;
            GmHelpGuideGetRecentForTest(&maps, &skills);
            for (unsigned i = 0; i < maps.Count(); ++i)
                missions.push_back(maps[i].missionId);
        });
        return missions;
    }
    std::vector<uint32_t> Skills() {
        std::vector<uint32_t> list;
        Inside([&] {
            TArray<GmHelpGuideRecentMap> maps;
            TArray<uint32_t> skills;
            GmHelpGuideGetRecentForTest(&maps, &skills);
            for (unsigned i = 0; i < skills.Count(); ++i)
                list.push_back(skills[i]);
        });
        return list;
    }
    // The log lines since the last call that hold the text (reading the log empties it).
    static size_t Count(const std::vector<std::string>& lines, const std::string& text) {
        size_t count = 0;
        for (const std::string& line : lines)
            count += line.find(text) != std::string::npos;
        return count;
    }
    CTempDir m_sites;
};

// Maps A, B, A: two broadcasts for the first two, one for moving A to the front, none for A again; a sixth distinct
// map drops the oldest. The 19th distinct skill drops the oldest. The two codes are the help guide's alone: no
// account unlock notice hears them.
TEST_F(GmHelpGuideTest, RecentMapsAndSkillsNewestFirst) {
    Inside([] {
        GmHelpGuideEntryForMission(1, 1);
        GmHelpGuideEntryForMission(2, 0);
        GmHelpGuideEntryForMission(1, 1);
        GmHelpGuideEntryForMission(1, 1);
    });
    EXPECT_EQ(Maps(), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(s_broadcasts, std::vector<unsigned>(3, UI_MSG_HELP_GUIDE_MISSIONS_CHANGED));
    Inside([] {
        for (uint32_t mission = 3; mission <= 6; ++mission)
            GmHelpGuideEntryForMission(mission, 1);
    });
    EXPECT_EQ(Maps(), (std::vector<uint32_t>{6, 5, 4, 3, 1}));

    s_broadcasts.clear();
    Inside([] {
        for (uint32_t skill = 1; skill <= 19; ++skill)
            GmHelpGuideEntryForSkill(skill);
    });
    const std::vector<uint32_t> skills = Skills();
    ASSERT_EQ(skills.size(), 18u);
    EXPECT_EQ(skills.front(), 19u);
    EXPECT_EQ(skills.back(), 2u);
    EXPECT_EQ(s_broadcasts, std::vector<unsigned>(19, UI_MSG_HELP_GUIDE_SKILLS_CHANGED));
}

// Ids out of the tables are refused with one error line each and change nothing.
TEST_F(GmHelpGuideTest, BadIdsAreRefused) {
    Inside([] {
        GmHelpGuideEntryForMission(MISSIONS, 1);
        GmHelpGuideEntryForMission(MISSIONS + 100, 0);
        GmHelpGuideEntryForSkill(SKILLS);
    });
    EXPECT_TRUE(Maps().empty());
    EXPECT_TRUE(Skills().empty());
    EXPECT_TRUE(s_broadcasts.empty());
    const std::vector<std::string> log = LogLines();
    EXPECT_EQ(Count(log, "is no mission"), 2u);
    EXPECT_EQ(Count(log, "is no skill"), 1u);
}

// Without a URL configuration every link is unavailable: each group hides, and an empty search opens nothing (the
// error is logged). The entered map lists as recent.
TEST_F(GmHelpGuideTest, WithoutAddressesEveryGroupHides) {
    ASSERT_TRUE(EnterMap(1));
    EXPECT_EQ(Maps(), std::vector<uint32_t>{1});
    FrameId window = 0;
    Inside([&] {
        window = FrameCreate(0, 0, 0, HelpGuideProc, 0, nullptr);
        FrameSetRect(window, {100, 100}, {300, 400});
    });
    Steps(3);
    Inside([&] {
        FrameId content = CtlViewGetContent(FrameGetChild(window, HELP_GUIDE_CHILD_VIEW));
        ASSERT_NE(content, 0u);
        for (unsigned list : {0u, 1u}) {
            FrameId groups = FrameGetChild(content, list);
            FrameId item = 0;
            unsigned code = 0;
            CtlFrameListGetRelatedItem(groups, CTL_FRAME_LIST_FIRST, 0, &item, &code);
            ASSERT_NE(item, 0u);
            for (; item; CtlFrameListGetRelatedItem(groups, CTL_FRAME_LIST_NEXT, code, &item, &code))
                EXPECT_FALSE(CtlFrameListIsItemShown(groups, code)) << list << " " << code;
        }
        CtlBtnClick(FrameGetChild(window, HELP_GUIDE_CHILD_SEARCH));
    });
    EXPECT_TRUE(s_urls.empty());
    EXPECT_EQ(Count(LogLines(), "no wiki address"), 1u);

    // The chat's help command asks the view for the window.
    Inside([] { FrameBroadcastMsg(UI_MSG_OPEN_HELP_GUIDE, nullptr, nullptr); });
    Steps(1);
    EXPECT_TRUE(Shown(GM_VIEW_DIALOG_CODE + 16));
}

// Group codes in the groups' list: the quests 1, the character 2, recent skills 3, recent maps 4, guilds 5. With only
// the wiki's site the links of the wiki show (not the game's site nor the help site's), and the groups whose pages are
// the wiki's and have an entry: the recent maps (the quests list the current map only beside a quest).
TEST_F(GmHelpGuideTest, WithTheWikiItsLinksShow) {
    Sites("wiki=https://wiki.test\n");
    ASSERT_TRUE(EnterMap(1));
    FrameId window = OpenWindow();
    FrameId links = Content(window, 0), groups = Content(window, 1);
    EXPECT_EQ(ShownItems(links), std::vector<unsigned>{0});
    EXPECT_EQ(ShownItems(Child(Item(links, 0), 1)), (std::vector<unsigned>{1, 2, 3}));
    EXPECT_EQ(ShownItems(groups), std::vector<unsigned>{4});
    EXPECT_EQ(ShownItems(Child(Item(groups, 4), 1)), std::vector<unsigned>{0});
}

// With the wiki's site an empty search opens the wiki's start page (URL id 20) and a text goes to its search; the
// interface only records the address here. A game map whose tag kind has no kind text is logged once and shows the
// mission with text 3.
TEST_F(GmHelpGuideTest, SearchAndAMapWithoutKindText) {
    constexpr unsigned URL_WIKI = 20;
    strings[70139] = u"%str1%|%str2%";
    Sites("wiki=https://wiki.test\n");
    uint32_t untyped = MISSIONS, name = 0;
    Inside([&] {
        for (uint32_t id = 0; id < MISSIONS && untyped == MISSIONS; ++id)
            if (ConstMissionGetClientData(id)->type == 4) untyped = id;
        ASSERT_LT(untyped, MISSIONS);
        name = ConstMissionGetClientData(untyped)->name;
    });
    ASSERT_TRUE(EnterMap(1));
    Inside([&] { GmHelpGuideEntryForMission(untyped, 1); });
    FrameId window = OpenWindow();

    const std::vector<std::u16string> labels = Labels(window, 4);
    const std::string nameText = "T" + std::to_string(name);
    EXPECT_NE(std::find(labels.begin(), labels.end(), std::u16string(nameText.begin(), nameText.end()) + u"|T3"),
              labels.end());
    EXPECT_EQ(
        Count(LogLines(), "There's no type string for missionId " + std::to_string(untyped) + " and missionMap (1)"),
        1u);

    char start[256] = {}, search[256] = {};
    Inside([&] {
        UrlGet(URL_WIKI, sizeof start, start);
        UrlGetSearch(u"lantern", sizeof search, search);
        CtlBtnClick(FrameGetChild(window, HELP_GUIDE_CHILD_SEARCH));
        CtlEditSetText(FrameGetChild(window, HELP_GUIDE_CHILD_TEXT), u"lantern");
        CtlBtnClick(FrameGetChild(window, HELP_GUIDE_CHILD_SEARCH));
    });
    ASSERT_TRUE(start[0]);
    EXPECT_EQ(s_urls, (std::vector<std::string>{start, search}));
}

// A map's entry names its kind by the map kind (1 a game, 0 an outpost) and the map's tag kind: one fixture map of
// each tag kind; a tag kind without a kind text shows text 3 and is logged once.
TEST_F(GmHelpGuideTest, MapKindTexts) {
    constexpr TextStringId NONE = 3;
    const struct {
        unsigned mapKind;
        uint32_t tag;
        TextStringId text;
    } cases[] = {
        {1, 0, 70143},  {1, 1, 70150},  {1, 12, 70150}, {1, 2, 70145},  {1, 3, 70146}, {1, 5, 70148},  {1, 9, 70148},
        {1, 11, 70153}, {1, 16, 70140}, {1, 18, 71286}, {1, 20, NONE},  {1, 4, NONE},  {1, 10, NONE},  {0, 0, 70144},
        {0, 1, 70151},  {0, 12, 70151}, {0, 4, 70147},  {0, 5, 70149},  {0, 8, 70149}, {0, 10, 70152}, {0, 11, 70154},
        {0, 13, 70155}, {0, 15, 70142}, {0, 16, 70141}, {0, 19, 77604}, {0, 2, NONE},  {0, 18, NONE},
    };
    strings[70139] = u"%str1%|%str2%";
    Sites("wiki=https://wiki.test\n");
    ASSERT_TRUE(EnterMap(1));
    FrameId window = OpenWindow();
    LogLines();
    for (const auto& c : cases) {
        uint32_t mission = MISSIONS;
        TextStringId name = 0;
        Inside([&] {
            for (uint32_t id = 0; id < MISSIONS && mission == MISSIONS; ++id)
                if (ConstMissionGetClientData(id)->type == c.tag) mission = id;
            if (mission < MISSIONS) name = ConstMissionGetClientData(mission)->name;
        });
        ASSERT_LT(mission, MISSIONS) << "no fixture map of tag kind " << c.tag;
        Inside([&] { GmHelpGuideEntryForMission(mission, c.mapKind); });
        Steps(1);
        const std::string label = "T" + std::to_string(name) + "|T" + std::to_string(c.text);
        const std::vector<std::u16string> labels = Labels(window, 4);
        EXPECT_NE(std::find(labels.begin(), labels.end(), std::u16string(label.begin(), label.end())), labels.end())
            << c.mapKind << " " << c.tag;
        const bool logged = c.text == NONE && c.tag != 20;
        EXPECT_EQ(Count(LogLines(), "There's no type string for missionId " + std::to_string(mission) +
                                        " and missionMap (" + std::to_string(c.mapKind) + ")"),
                  logged ? 1u : 0u)
            << c.mapKind << " " << c.tag;
    }
}

// The guilds group (code 5) lists every guild the guild client holds, each name once: its entries open the
// guilds' pages.
TEST_F(GmHelpGuideTest, GuildsListEveryGuildRecord) {
    Sites("wiki=https://wiki.test\n");
    ASSERT_TRUE(EnterMap(1));
    Inside([] {
        const struct {
            uint32_t id;
            const char16_t* name;
        } guilds[] = {{2, u"Stone Wardens"}, {5, u"Ash Court"}, {6, u"Stone Wardens"}};
        for (const auto& g : guilds) {
            GuildCliGuild guild = {};
            guild.id = g.id;
            guild.key[0] = (uint8_t)g.id;
            StrCopy(guild.name, g.name, std::size(guild.name));
            GuildCliStore(guild, 0, true);
        }
    });
    FrameId window = OpenWindow();
    Inside([&] {
        FrameId entries = FrameGetChild(CtlFrameListGetItemFrameId(Content(window, 1), 5), 1);
        FrameId item = 0;
        unsigned code = 0;
        CtlFrameListGetRelatedItem(entries, CTL_FRAME_LIST_FIRST, 0, &item, &code);
        for (; item; CtlFrameListGetRelatedItem(entries, CTL_FRAME_LIST_NEXT, code, &item, &code)) {
            uint32_t available = 0;
            FrameSendMsg(item, UI_CTL_WEB_LINK_MSG_GET_AVAILABLE, &available, nullptr);
            ASSERT_TRUE(available);
            FrameNotify(FrameGetChild(item, 0), CTL_TEXT_BTN_NOTIFY_CLICK, nullptr, nullptr);
        }
    });
    ASSERT_EQ(s_urls.size(), 2u);
    std::sort(s_urls.begin(), s_urls.end());
    EXPECT_NE(s_urls[0].find("Ash"), std::string::npos) << s_urls[0];
    EXPECT_NE(s_urls[1].find("Stone"), std::string::npos) << s_urls[1];
}

// The recent skills group (code 3) shows the newest ten that are not on the controlled character's skill bar.
TEST_F(GmHelpGuideTest, RecentSkillsLeaveTheBarOut) {
    constexpr uint32_t PLAYER = 1;
    constexpr AgentId AGENT = 9;
    ASSERT_TRUE(EnterMap(1));
    std::optional<AgTestKit> kit;
    StandControlled(&kit, PLAYER, AGENT, u"Reader");
    Steps(3);
    std::vector<std::u16string> expected;
    Inside([&] {
        ASSERT_EQ(CharCliAgentGetControlled(), AGENT);
        for (uint32_t skill = 1; skill <= 14; ++skill)
            GmHelpGuideEntryForSkill(skill);
        const SkillId bar[2] = {14, 12};
        const uint32_t copies[2] = {};
        CharCliOnHotKeyBar(AGENT, 2, bar, copies, true);
        for (uint32_t skill : {13, 11, 10, 9, 8, 7, 6, 5, 4, 3}) {
            const std::string name = "T" + std::to_string(ConstSkillGetData(skill)->name);
            expected.emplace_back(name.begin(), name.end());
        }
    });
    FrameId window = OpenWindow();
    std::vector<std::u16string> labels = Labels(window, 3);
    Inside([&] { kit.reset(); });
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(labels, expected);
}

// Closing a group closes it in every help guide window, those open and those opened later.
TEST_F(GmHelpGuideTest, OpenStateIsShared) {
    Sites("wiki=https://wiki.test\n");
    ASSERT_TRUE(EnterMap(1));
    FrameId first = OpenWindow();
    FrameId group = Item(Content(first, 1), 4);
    Inside([&] { CtlBtnClick(FrameGetChild(FrameGetChild(group, 0), 0)); });
    Steps(1);
    FrameId second = OpenWindow();
    auto open = [&](FrameId window, unsigned code) {
        bool shown = false;
        Inside([&] { shown = FrameIsShown(FrameGetChild(CtlFrameListGetItemFrameId(Content(window, 1), code), 1)); });
        return shown;
    };
    EXPECT_FALSE(open(first, 4));
    EXPECT_FALSE(open(second, 4));
    EXPECT_TRUE(open(second, 1));
    Inside([&] { CtlBtnClick(FrameGetChild(FrameGetChild(Item(Content(second, 1), 4), 0), 0)); });
    FrameId third = OpenWindow();
    EXPECT_TRUE(open(third, 4));
}

class GmHelpGuidePictureTest : public GmHelpGuideTest {
protected:
    GmHelpGuidePictureTest() : GmHelpGuideTest(GLES) {}
};

// The window the chat's help command opens, with the wiki's links and groups, in the window skin (flat art); the test
// fonts draw no glyphs.
TEST_F(GmHelpGuidePictureTest, WindowWithTheWikisLinks) {
    Inside([] {
        const uint32_t skin[][2] = {
            {134710, 0xFF806040}, {134731, 0xFF4060A0}, {134711, 0xFF202830}, {134712, 0xFF203028}};
        for (const auto& art : skin)
            ArchiveWriteTga(art[0], {128, 128}, [&](unsigned, unsigned) { return art[1]; });
    });
    Sites("wiki=https://wiki.test\n");
    ASSERT_TRUE(EnterMap(1));
    Inside([] { FrameBroadcastMsg(UI_MSG_OPEN_HELP_GUIDE, nullptr, nullptr); });
    Steps(1);
    // Placed as a stored placement would place it: the test's forms give the window no size of its own.
    Inside([&] { FrameSetRect(FrameGetChild(m_view, GM_VIEW_DIALOG_CODE + 16), {300, 150}, {360, 460}); });
    Steps(3);
    ExpectPicture("GmHelpGuide");
}

} // namespace gm_help_guide_test
