// The attributes window and its faction page on the window probe, with the controlled character, its statistics,
// faction maxima and account record sent by the game server through the real connection: the remembered page, the
// professions, the statistics' tooltips, the account page, and which faction rows show in which order.
#include "Ui/Game/Attributes/Attrib.h"

#include "AgentView/AgentView.h"
#include "AgentView/AvForTest.h"
#include "AgentView/AvServicesDouble.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Ui/Controls/UiCtlPlace.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/WindowProbe.h"

namespace attrib_window_test {

using Lines = std::vector<std::string>;

constexpr AgentId AGENT = 12;
constexpr uint32_t PLAYER = 5;  // GameWorld's local player
constexpr unsigned WINDOW = 27; // the floating window of row 8
constexpr uint32_t MISSION_WORLD_1 = 4;

// The fifteen statistics, all 0 but the named ones.
PeerStep Stats(std::initializer_list<std::pair<unsigned, uint32_t>> values) {
    std::vector<uint32_t> words(15, 0);
    for (auto [stat, value] : values)
        words[stat] = value;
    std::vector<PeerValue> fields;
    for (uint32_t word : words)
        fields.push_back(PeerWord(word));
    return PeerSend(232, fields);
}

PeerStep Account(const char16_t* name, std::initializer_list<uint32_t> values) {
    std::vector<PeerValue> fields = {PeerText(name)};
    for (uint32_t value : values)
        fields.push_back(PeerWord(value));
    return PeerSend(48, fields);
}

class AttribWindowTest : public WindowProbe {
protected:
    std::vector<PeerStep> World(std::vector<PeerStep> more) {
        std::vector<PeerStep> steps = m_world.Player(AGENT);
        steps.insert(steps.end(), more.begin(), more.end());
        return steps;
    }
    // The window of the local player, as the mission client knows it once on a map.
    FrameId Window() {
        Inside([] { MissionCliContextGet()->playerId = PLAYER; });
        return Open(AttributesProc, 0, {20, 10}, {320, 480}, WINDOW);
    }
    FrameId Pages(FrameId window) { return Child(window, ATTRIBUTES_CHILD_PAGES).id; }
    int CurrentPage(FrameId window) {
        int page = -1;
        Inside([&] { page = CtlPageGetCurrent(Pages(window)); });
        return page;
    }
    FrameId Page(FrameId window, int code) {
        FrameId page = 0;
        Inside([&] { page = CtlPageGetPageFrame(Pages(window), code); });
        return page;
    }
    std::string Text(FrameId frame) { return CodedText(frame, CTL_TEXT_MSG_GET_CODED); }
    // A plain text control's text.
    std::u16string Plain(FrameId frame) {
        std::u16string text;
        Inside([&] {
            TArray<char16_t> shown;
            CtlTextGetDecodedText(frame, &shown);
            text = shown.Ptr();
        });
        return text;
    }
    // A statistic line's value.
    std::string StatValue(FrameId line) { return Text(Child(line, 1).id); }

    // The faction rows shown, top to bottom, as "<faction>", then " |" with a separator.
    Lines Factions(FrameId page) {
        Lines rows;
        Inside([&] {
            FrameId list = FrameGetChild(page, 0), item = 0;
            unsigned code = 0;
            for (CtlFrameListGetRelatedShownItem(list, CTL_FRAME_LIST_FIRST, 0, &item, &code); item;
                 CtlFrameListGetRelatedShownItem(list, CTL_FRAME_LIST_NEXT, code, &item, &code))
                rows.push_back(std::to_string(code) +
                               (FrameGetChild(item, ATTRIB_FACTION_CHILD_SEPARATOR) ? " |" : ""));
        });
        return rows;
    }
    FrameId FactionRow(FrameId page, unsigned faction) {
        FrameId row = 0;
        Inside([&] { row = CtlFrameListGetItemFrameId(FrameGetChild(page, 0), faction); });
        return row;
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

// The first opening shows the factions page; a tab chosen is shown again at the next opening.
TEST_F(AttribWindowTest, RemembersThePage) {
    ASSERT_TRUE(m_world.Start({{World({}), {}}})) << m_world.Error();
    FrameId window = Window();
    EXPECT_EQ(CurrentPage(window), ATTRIBUTES_PAGE_FACTIONS);
    FrameId tab = Child(Pages(window), ~(unsigned)ATTRIBUTES_PAGE_TITLES).id;
    ASSERT_TRUE(tab);
    Press(tab, {10, 5});
    Release(tab, {10, 5});
    EXPECT_EQ(CurrentPage(window), ATTRIBUTES_PAGE_TITLES);
    Inside([&] { FrameDestroy(window); });
    window = Window();
    EXPECT_EQ(CurrentPage(window), ATTRIBUTES_PAGE_TITLES);
    tab = Child(Pages(window), ~(unsigned)ATTRIBUTES_PAGE_FACTIONS).id;
    Press(tab, {10, 5});
    Release(tab, {10, 5});
    EXPECT_EQ(CurrentPage(window), ATTRIBUTES_PAGE_FACTIONS);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// Both professions, the primary alone, none; another agent's professions leave the text alone.
TEST_F(AttribWindowTest, Professions) {
    // The professions shown are the agent views', which see no map here.
    struct : CAvServicesDouble {
    } noMap;
    IAgentView::AvSetServicesForTest(&noMap);
    Inside([] { AvInit(); });
    ASSERT_TRUE(m_world.Start({{World({PeerSend(165, PeerWords({AGENT, 1, 6}))}), {}},
                               {{PeerSend(165, PeerWords({AGENT, 3, 0}))}, {}},
                               {{PeerSend(165, PeerWords({AGENT, 0, 0}))}, {}}}))
        << m_world.Error();
    FrameId window = Window();
    FrameId professions = Child(window, ATTRIBUTES_CHILD_PROFESSIONS).id;
    EXPECT_EQ(Text(professions), "767(10:[2041],11:[2046])");
    EXPECT_EQ(Text(Child(window, ATTRIBUTES_CHILD_NAME).id), "2729(7:'Hero')");
    Watch(professions, {CTL_TEXT_MSG_SET_CODED});
    Broadcast(UI_MSG_AGENT_PROFESSIONS, {AGENT + 1, 2, 3});
    EXPECT_TRUE(Watched().empty());
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_EQ(Text(professions), "2043");
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_EQ(Plain(professions), u"");
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
    Inside([] { AvShutdown(); });
    IAgentView::AvSetServicesForTest(nullptr);
}

// The level and skill points with their tooltips; the experience bar and its tooltip, before and from level 20,
// and with an experience the character client cannot place, which leaves the bar and misses nothing.
TEST_F(AttribWindowTest, Statistics) {
    ASSERT_TRUE(m_world.Start({{World({Stats({{0, 1000}, {9, 3}, {13, 3}, {14, 10}})}), {}},
                               {{Stats({{0, 2100}, {9, 20}, {13, 4}, {14, 10}})}, {}},
                               {{Stats({{0, 0xFFFFFFFF}, {9, 20}, {13, 4}, {14, 10}})}, {}}}))
        << m_world.Error();
    FrameId window = Window();
    FrameId stats = Child(window, ATTRIBUTES_CHILD_STATS).id;
    FrameId level = Child(stats, ATTRIB_STATS_CHILD_LEVEL).id,
            points = Child(stats, ATTRIB_STATS_CHILD_SKILL_POINTS).id;
    EXPECT_EQ(StatValue(Child(level, 0).id), "4(1:3)");
    EXPECT_EQ(StatValue(Child(points, 0).id), "4(1:3)");
    EXPECT_EQ(Tip(level), "769");
    EXPECT_EQ(Tip(points), "773(1:7,2:10)");
    // Skill point 1 begins at 2000 experience: 1000 of 2000 to go.
    FrameId bar = Child(stats, ATTRIB_STATS_CHILD_BAR).id;
    auto barState = [&] {
        uint32_t value = 0, max = 0;
        Inside([&] {
            FrameSendMsg(bar, CTL_PROGRESS_MSG_GET_CURRENT, nullptr, &value);
            FrameSendMsg(bar, CTL_PROGRESS_MSG_GET_MAX, nullptr, &max);
        });
        return std::to_string(value) + "/" + std::to_string(max);
    };
    EXPECT_EQ(barState(), "1000/2000");
    EXPECT_EQ(Tip(bar), "774(1:1000)");
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_EQ(barState(), "100/2600");
    EXPECT_EQ(Tip(bar), "775(1:2500)");
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_EQ(barState(), "100/2600");
    EXPECT_EQ(Tip(bar), "775(1:0)");
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// The account page: the name line shows with a name only; kind 3 shows a text for 0, the other kinds the number.
TEST_F(AttribWindowTest, AccountPage) {
    ASSERT_TRUE(
        m_world.Start({{World({Account(u"", {1, 2, 3, 0, 5, 0})}), {}},
                       {{PeerSend(49, {PeerText(u"Quill")}), PeerSend(50, PeerWords({1, 2, 3, 0, 5, 6}))}, {}}}))
        << m_world.Error();
    FrameId window = Window();
    FrameId page = 0;
    Inside([&] { page = CtlViewGetContent(Page(window, ATTRIBUTES_PAGE_ACCOUNT)); });
    EXPECT_FALSE(Child(page, ATTRIB_ACCOUNT_CHILD_NAME).shown);
    FrameId group = Child(page, ATTRIB_ACCOUNT_CHILD_GROUP).id;
    FrameId kind2 = 0;
    Inside([&] { kind2 = CtlFrameListGetItemFrameId(FrameGetChild(group, 1), 2); });
    EXPECT_EQ(StatValue(Child(kind2, 0).id), "4(1:0)");
    FrameId kind3 = Open(AttribAccountStatProc, 3, {400, 10}, {200, 30});
    EXPECT_EQ(StatValue(Child(kind3, 0).id), "63456");
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_TRUE(Child(page, ATTRIB_ACCOUNT_CHILD_NAME).shown);
    EXPECT_EQ(CodedText(Child(page, ATTRIB_ACCOUNT_CHILD_NAME).id, CTL_TEXTML_MSG_GET_CODED), "59947(7:'Quill')");
    EXPECT_EQ(StatValue(Child(kind2, 0).id), "4(1:6)");
    EXPECT_EQ(StatValue(Child(kind3, 0).id), "63456");
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// In world 1 without lifetime points only faction 2 shows, without separator or top gap. The first lifetime point
// of faction 1 shows all four, faction 2 first; a maximum's change refreshes its row alone.
TEST_F(AttribWindowTest, Factions) {
    ASSERT_TRUE(m_world.Start({{World({Stats({{11, 40}}), PeerSend(235, PeerWords({100}))}), {}},
                               {{PeerSend(237, PeerWords({4, 1})), PeerSend(233, PeerWords({500}))}, {}}}))
        << m_world.Error();
    Inside([] { MissionCliContextGet()->missionId = MISSION_WORLD_1; });
    FrameId page = Open(AttribFactionsProc, 0, {20, 10}, {300, 300});
    EXPECT_EQ(Factions(page), Lines{"2"});
    FrameId row = FactionRow(page, 2);
    ChildState icon = Child(row, ATTRIB_FACTION_CHILD_ICON), whole = Child(FrameGetParent(row), 2);
    EXPECT_EQ(icon.position.y + icon.size.y, whole.size.y);
    EXPECT_EQ(CodedText(Child(row, ATTRIB_FACTION_CHILD_NAME).id, CTL_TEXT_MSG_GET_CODED), "27711");
    for (unsigned faction = 0; faction < 4; ++faction)
        Watch(Child(FactionRow(page, faction), ATTRIB_FACTION_CHILD_BAR).id, {CTL_PROGRESS_MSG_SET_MAX});
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_EQ(Factions(page), (Lines{"2 |", "0 |", "1 |", "3"}));
    EXPECT_EQ(Watched(), Lines{"2 88 500"});
    Step(); // the reordered rows take their places in the next frame
    EXPECT_EQ(Tip(FactionRow(page, 1)), "696(1:1)");
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

} // namespace attrib_window_test
