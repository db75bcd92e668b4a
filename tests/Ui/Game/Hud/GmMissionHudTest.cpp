// The mission status frame, the mission progress frame and the level progress bar on the window probe, fed by the
// mission, party and character clients' broadcasts, those of the game server through the real connection.
#include <bit>

#include "Const/Const.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Pref/Pref.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/Hud/GmLevelProgress.h"
#include "Ui/Game/Hud/GmMissionProgress.h"
#include "Ui/Game/Hud/GmMissionStatus.h"
#include "Ui/Game/Mission/GmMatch.h"
#include "Ui/Game/WindowProbe.h"

namespace mission_hud_test {

constexpr TextStringId TEXT_A = 500, TEXT_B = 501;
constexpr unsigned MSG_PROGRESS_ADD = 415, MSG_PROGRESS_REMOVE = 416, MSG_STATS = 232, MSG_TEAM = 428,
                   MSG_TEAM_ACCOUNT = 427;
constexpr unsigned MSG_PARTY_ENLISTED = 440;
constexpr uint32_t MAP_TEAM_MATCH = 31;

class MissionHudTest : public WindowProbe {
protected:
    struct Notice {
        const CodedString* text;
        uint32_t options, action, seconds;
    };
    // A UI message whose payload starts with a coded text of the id (0: none).
    template <class T> void BroadcastText(unsigned msgId, TextStringId text, T payload) {
        Inside([&] {
            TArray<CodedString> coded;
            if (text) TextEncodeIdTo(&coded, text);
            payload.text = text ? coded.Ptr() : nullptr;
            FrameBroadcastMsg(msgId, &payload, nullptr);
        });
        Step();
    }
    void Tournament(TextStringId text, uint32_t options, uint32_t seconds) {
        BroadcastText(UI_MSG_TOURNAMENT_STATUS, text, Notice{nullptr, options, 7, seconds});
    }
    void PartyWait(TextStringId text, uint32_t cancel, uint32_t seconds) {
        struct {
            const CodedString* text;
            uint32_t cancel, seconds;
        } wait = {nullptr, cancel, seconds};
        BroadcastText(UI_MSG_PARTY_WAIT, text, wait);
    }
    // Rendered frames of a quarter second each: the notices' clocks tick once a frame.
    void Pass(unsigned quarters) {
        for (unsigned i = 0; i < quarters; ++i) {
            FakeClock::Advance(250 - 16);
            Step();
        }
    }
    std::string Text(FrameId parent, unsigned code) {
        return CodedText(Child(parent, code).id, CTL_TEXT_MSG_GET_CODED);
    }
    std::string Duration(unsigned seconds) {
        std::string tree;
        Inside([&] { tree = CodedTree(ConstTimeGetDurationText(seconds)); });
        return tree;
    }
    // A button flashes while its flash timer runs.
    bool Flashing(FrameId button) {
        bool flashing = false;
        Inside([&] { flashing = IFrame::Lookup(button)->timers.nodes.Head() != nullptr; });
        return flashing;
    }
    unsigned ProgressValue(FrameId bar, unsigned msgId) {
        unsigned value = 0;
        Inside([&] { FrameSendMsg(FrameGetChild(bar, MISSION_PROGRESS_BAR_CONTROL), msgId, nullptr, &value); });
        return value;
    }

    // A progress record of the server's: caption and tooltip texts (0: none), the control's style word, the fill rate
    // per second and the fill fraction.
    PeerStep ProgressRecord(uint32_t id, TextStringId caption, float fraction, float rate = 0) {
        std::u16string captionText, tipText;
        Inside([&] {
            captionText = TextEncodeId(caption);
            tipText = TextEncodeId(TEXT_B);
        });
        std::vector<PeerValue> values = {PeerWord(id), PeerText(captionText), PeerText(tipText)};
        for (uint32_t word :
             {0u, std::bit_cast<uint32_t>(rate), std::bit_cast<uint32_t>(fraction), 0xFF00FF00u, 0xFFFFFFFFu})
            values.push_back(PeerWord(word));
        return PeerSend(MSG_PROGRESS_ADD, values);
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

// A countdown from 35 s with the enter button: the button flashes from a shown 30 on and stops with a new record
// over 30; the clock stops at the text of 0, never below it.
TEST_F(MissionHudTest, StatusCountdown) {
    FrameId status = Open(MissionStatusProc, 0, {0, 0}, {800, 300});
    Tournament(TEXT_A, 1, 35);
    FrameId item = Child(status, MISSION_STATUS_CHILD_PARTY_WAIT).id;
    ASSERT_TRUE(item);
    EXPECT_EQ(Text(item, MISSION_STATUS_ITEM_TEXT), TextOf(TEXT_A));
    EXPECT_EQ(Text(item, MISSION_STATUS_ITEM_CLOCK), Duration(35));
    EXPECT_FALSE(Flashing(Child(item, MISSION_STATUS_ITEM_ENTER).id));
    Pass(17);
    EXPECT_EQ(Text(item, MISSION_STATUS_ITEM_CLOCK), Duration(31));
    EXPECT_FALSE(Flashing(Child(item, MISSION_STATUS_ITEM_ENTER).id));
    Pass(1);
    EXPECT_EQ(Text(item, MISSION_STATUS_ITEM_CLOCK), Duration(30));
    EXPECT_TRUE(Flashing(Child(item, MISSION_STATUS_ITEM_ENTER).id));
    Pass(130);
    EXPECT_EQ(Text(item, MISSION_STATUS_ITEM_CLOCK), Duration(0));

    Tournament(TEXT_A, 1, 40);
    item = Child(status, MISSION_STATUS_CHILD_PARTY_WAIT).id;
    EXPECT_EQ(Text(item, MISSION_STATUS_ITEM_CLOCK), Duration(40));
    EXPECT_FALSE(Flashing(Child(item, MISSION_STATUS_ITEM_ENTER).id));
}

// The option bits pick the buttons, the tournament button follows the tournaments window, and a click on cancel
// disables it at once.
TEST_F(MissionHudTest, StatusButtons) {
    FrameId status = Open(MissionStatusProc, 0, {0, 0}, {800, 300});
    Tournament(TEXT_A, 2 | 4, 0);
    FrameId item = Child(status, MISSION_STATUS_CHILD_PARTY_WAIT).id;
    EXPECT_FALSE(Child(item, MISSION_STATUS_ITEM_ENTER).id);
    EXPECT_FALSE(Child(item, MISSION_STATUS_ITEM_CLOCK).id);
    EXPECT_TRUE(Child(item, MISSION_STATUS_ITEM_TOURNAMENT).enabled);
    uint32_t shown = 1;
    Inside([&] { FrameBroadcastMsg(UI_MSG_AUTO_TOURN_SHOWN, &shown, nullptr); });
    EXPECT_FALSE(Child(item, MISSION_STATUS_ITEM_TOURNAMENT).enabled);
    Click(item, MISSION_STATUS_ITEM_CANCEL);
    EXPECT_FALSE(Child(item, MISSION_STATUS_ITEM_CANCEL).enabled);
}

// A party wait with an empty text removes the redirect notice and brings the score box back while no party-wait
// notice exists; a clock without time shows its text only; a score box taller than wide stacks two notices 10 apart.
TEST_F(MissionHudTest, StatusNotices) {
    FrameId status = Open(MissionStatusProc, 0, {0, 0}, {300, 900});
    EXPECT_TRUE(Child(status, MISSION_STATUS_CHILD_SCORE).shown);
    PartyWait(TEXT_A, 1, 0);
    FrameId redirect = Child(status, MISSION_STATUS_CHILD_REDIRECT).id;
    ASSERT_TRUE(redirect);
    EXPECT_TRUE(Child(redirect, MISSION_STATUS_ITEM_CANCEL).id);
    EXPECT_FALSE(Child(status, MISSION_STATUS_CHILD_SCORE).shown);

    struct {
        uint32_t tip, noTime;
        const CodedString* text;
    } clock = {1, 1, nullptr};
    BroadcastText(UI_MSG_MISSION_CLOCK, TEXT_B, clock);
    FrameId clockItem = Child(status, MISSION_STATUS_CHILD_CLOCK).id;
    ASSERT_TRUE(clockItem);
    EXPECT_EQ(Text(clockItem, MISSION_STATUS_ITEM_TEXT), TextOf(TEXT_B));
    EXPECT_FALSE(Child(clockItem, MISSION_STATUS_ITEM_CLOCK).id);

    // The score box measures 308 x 316 in this tall area: the notices stand in a column from the top.
    ChildState first = Child(status, MISSION_STATUS_CHILD_REDIRECT), second = Child(status, MISSION_STATUS_CHILD_CLOCK);
    EXPECT_EQ(first.position.y + first.size.y, 900);
    EXPECT_EQ(second.position.y + second.size.y, first.position.y - 10);
    EXPECT_EQ(first.position.x, 150 - first.size.x / 2);

    PartyWait(0, 0, 0);
    EXPECT_FALSE(Child(status, MISSION_STATUS_CHILD_REDIRECT).id);
    EXPECT_TRUE(Child(status, MISSION_STATUS_CHILD_SCORE).shown);
    Tournament(TEXT_A, 0, 0);
    EXPECT_FALSE(Child(status, MISSION_STATUS_CHILD_SCORE).shown);
    Inside([] { FrameBroadcastMsg(UI_MSG_MISSION_CLOCK_CLEARED, nullptr, nullptr); });
    EXPECT_FALSE(Child(status, MISSION_STATUS_CHILD_CLOCK).id);
}

// A leader wait without a first player entry and a countdown of 0 seconds are logged and skipped.
TEST_F(MissionHudTest, StatusRefusals) {
    FrameId status = Open(MissionStatusProc, 0, {0, 0}, {800, 300});
    ASSERT_TRUE(m_world.Start({{{PeerSend(MSG_PARTY_ENLISTED, {})}, {}}})) << m_world.Error();
    Step();
    EXPECT_FALSE(Child(status, MISSION_STATUS_CHILD_REDIRECT).id);
    Inside([&] {
        const MissionStatusItemMsg countdown = {0, 0, MISSION_STATUS_FLAG_TIP, nullptr, TIMER_TYPE_COUNTDOWN, 0};
        FrameId item = FrameCreate(status, 0x300, MISSION_STATUS_CHILD_PARTY_WAIT, MissionStatusItemProc, 0, nullptr);
        FrameSendMsg(item, FRAME_MSG_EX, (void*)&countdown, nullptr);
    });
    EXPECT_FALSE(Child(Child(status, MISSION_STATUS_CHILD_PARTY_WAIT).id, MISSION_STATUS_ITEM_CLOCK).id);
    EXPECT_EQ(ErrorLines({u"Mission status"}).size(), 2u);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// Entries stack by the frame's shape and screen quarter: in the lower-right quarter, rows of bars from the lower
// edge upwards, right-aligned, and in a tall frame vertical bars from the right edge leftwards along the lower edge.
// A value of 0.5 is control value 1024.
TEST_F(MissionHudTest, ProgressEntries) {
    FrameId wide = Open(MissionProgressProc, 0, {600, 0}, {300, 200});
    FrameId tall = Open(MissionProgressProc, 0, {900, 0}, {80, 240}, 1);
    ASSERT_TRUE(m_world.Start({{{ProgressRecord(1, TEXT_A, 0.5f), ProgressRecord(2, TEXT_B, 0.25f)}, {}}}))
        << m_world.Error();
    Step();
    ChildState first = Child(wide, 1), second = Child(wide, 2);
    ASSERT_TRUE(first.id && second.id);
    EXPECT_EQ(ProgressValue(Child(first.id, MISSION_PROGRESS_ENTRY_BAR).id, CTL_PROGRESS_MSG_GET_CURRENT), 1024u);
    EXPECT_EQ(ProgressValue(Child(first.id, MISSION_PROGRESS_ENTRY_BAR).id, CTL_PROGRESS_MSG_GET_MAX), 2048u);
    EXPECT_EQ(Text(first.id, MISSION_PROGRESS_ENTRY_CAPTION), TextOf(TEXT_A));
    EXPECT_EQ(first.position.y, 0);
    EXPECT_EQ(second.position.y, first.size.y + 3);
    EXPECT_EQ(first.position.x + first.size.x, 300);

    ChildState column1 = Child(tall, 1), column2 = Child(tall, 2);
    EXPECT_FALSE(Child(column1.id, MISSION_PROGRESS_ENTRY_CAPTION).shown);
    EXPECT_EQ(column1.size.x, 16);
    EXPECT_EQ(column1.position.x, 80 - 16);
    EXPECT_EQ(column2.position.x, 80 - 16 - 2 - 16);
    EXPECT_EQ(column1.position.y, 0);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// A remove and then an add of one id keep the entry, which fades back in from where its fade-out had come; a remove
// of an id without an entry does nothing, and an add without a record is logged and skipped.
TEST_F(MissionHudTest, ProgressFades) {
    FrameId frame = Open(MissionProgressProc, 0, {0, 300}, {300, 200});
    ASSERT_TRUE(
        m_world.Start({{{ProgressRecord(1, TEXT_A, 0.5f)}, {}}, {{PeerSend(MSG_PROGRESS_REMOVE, {PeerWord(9)})}, {}}}))
        << m_world.Error();
    Pass(4);
    FrameId entry = Child(frame, 1).id;
    float opacity = 0;
    Inside([&] {
        EXPECT_EQ(FrameGetOpacity(entry), 1.0f);
        uint32_t id = 1;
        FrameBroadcastMsg(UI_MSG_MISSION_PROGRESS_REMOVE, &id, nullptr);
    });
    Pass(1);
    Inside([&] {
        opacity = FrameGetOpacity(entry);
        uint32_t id = 1;
        FrameBroadcastMsg(UI_MSG_MISSION_PROGRESS_ADD, &id, nullptr);
    });
    EXPECT_GT(opacity, 0.0f);
    EXPECT_LT(opacity, 1.0f);
    Step();
    EXPECT_EQ(Child(frame, 1).id, entry);
    Inside([&] { EXPECT_GE(FrameGetOpacity(entry), opacity); });
    Pass(4);
    EXPECT_EQ(Child(frame, 1).id, entry);

    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Inside([&] {
        uint32_t id = 9;
        FrameBroadcastMsg(UI_MSG_MISSION_PROGRESS_ADD, &id, nullptr);
    });
    Step();
    EXPECT_FALSE(Child(frame, 9).id);
    EXPECT_EQ(ErrorLines({u"Mission progress"}).size(), 1u);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// In the mission whose bars glide, the shown value rises toward the target without passing it.
TEST_F(MissionHudTest, ProgressGlides) {
    Inside([] { MissionCliContextGet()->missionId = 467; });
    FrameId frame = Open(MissionProgressProc, 0, {0, 300}, {300, 200});
    ASSERT_TRUE(m_world.Start({{{ProgressRecord(1, TEXT_A, 1.0f)}, {}}})) << m_world.Error();
    Step();
    FrameId bar = Child(Child(frame, 1).id, MISSION_PROGRESS_ENTRY_BAR).id;
    unsigned last = 0;
    for (unsigned i = 0; i < 20; ++i) {
        Pass(1);
        unsigned value = ProgressValue(bar, CTL_PROGRESS_MSG_GET_CURRENT);
        EXPECT_GE(value, last);
        EXPECT_LE(value, 2048u);
        last = value;
    }
    EXPECT_GT(last, 2000u);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// A match team of an account party: its token, team colour, rank and rating.
std::vector<PeerStep> MatchTeam(uint32_t party, uint32_t token, uint32_t colour, uint32_t rank, uint32_t rating) {
    return {PeerSend(MSG_TEAM, {PeerWord(party), PeerWord(token), PeerWord(TEAM_PARTY_FLAG_ACCOUNT), PeerWord(colour),
                                PeerWord(3), PeerText(u"Team")}),
            PeerSend(MSG_TEAM_ACCOUNT, {PeerWord(party), PeerWord(rank), PeerWord(rating), PeerText(u"Acct")})};
}

// Three teams: ranked ones first, by rank, the unranked last with text 537, a rating of 0 shown as 1000; at radius
// 200 from the middle at 0, 120 and 240 degrees, shown 2.0, 2.2 and 2.4 s after the start; the frame goes with its
// last panel. One team makes no frame.
TEST_F(MissionHudTest, MatchPanels) {
    Inside([] {
        MissionCliContextGet()->mapKind = MISSION_MAP_GAME;
        MissionCliContextGet()->missionId = MAP_TEAM_MATCH;
    });
    std::vector<PeerStep> one = MatchTeam(5, 70, 1, 2, 0), teams = one;
    for (auto more : {MatchTeam(6, 71, 2, 0, 1500), MatchTeam(7, 72, 3, 1, 1200)})
        teams.insert(teams.end(), more.begin(), more.end());
    FrameId view = Open(FrameDefProc, 0, {0, 0}, {1000, 500});
    ASSERT_TRUE(m_world.Start({{one, {}}, {teams, {}}})) << m_world.Error();
    Inside([&] { GmMatchShow(view); });
    EXPECT_FALSE(Child(view, 0).id);

    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Inside([&] { GmMatchShow(view); });
    Step();
    FrameId match = Child(view, 0).id;
    ASSERT_TRUE(match);
    std::vector<FrameId> order;
    Inside([&] {
        TArray<FrameId> panels;
        FrameGetChildren(match, &panels);
        for (unsigned i = 0; i < panels.Count(); ++i)
            order.push_back(FrameGetChildCode(panels[i]));
    });
    EXPECT_EQ(order, (std::vector<FrameId>{72, 70, 71}));
    // Each panel's centre lies on the circle.
    const std::pair<unsigned, Vec2> centres[] = {{72, {500, 450}}, {70, {673.2f, 150}}, {71, {326.8f, 150}}};
    for (auto [token, centre] : centres) {
        SCOPED_TRACE(token);
        ChildState panel = Child(match, token);
        EXPECT_NEAR(panel.position.x + panel.size.x / 2, centre.x, 0.1f);
        EXPECT_NEAR(panel.position.y + panel.size.y / 2, centre.y, 0.1f);
    }
    std::string unranked, unrated;
    Inside([&] {
        TArray<CodedString> rank;
        unranked = CodedTree(TextEncode(531, 10u, TextEncodeIdTo(&rank, 537), 1u, 1500u, 0u));
        unrated = CodedTree(TextEncode(531, 10u, TextEncodeTo(&rank, 4, 1u, 2u, 0u), 1u, 1000u, 0u));
    });
    EXPECT_EQ(Text(Child(match, 71).id, GM_MATCH_TEAM_RANK), unranked);
    EXPECT_EQ(Text(Child(match, 70).id, GM_MATCH_TEAM_RANK), unrated);

    auto shown = [&](unsigned token) {
        float opacity = 0;
        Inside([&] { opacity = FrameGetOpacity(FrameGetChild(match, token)); });
        return opacity > 0;
    };
    Pass(8);
    EXPECT_FALSE(shown(70));
    Pass(1);
    EXPECT_TRUE(shown(72));
    EXPECT_TRUE(shown(70));
    EXPECT_FALSE(shown(71));
    Pass(1);
    EXPECT_TRUE(shown(71));
    Pass(60);
    EXPECT_FALSE(Child(view, 0).id);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

class LevelProgressTest : public MissionHudTest {
protected:
    LevelProgressTest() { UsePrefs(); }
    static PeerStep Stats(uint32_t experience, uint32_t level, uint32_t other = 0) {
        std::vector<PeerValue> words(15, PeerWord(1));
        words[0] = PeerWord(experience);
        words[9] = PeerWord(level);
        words[3] = PeerWord(other + 1);
        return PeerSend(MSG_STATS, words);
    }
};

// The bar runs from the start of the current skill point to the next, full outside those bounds; a statistic other
// than the experience or the level leaves it alone; a level-up shows the notice in every bar, and a click on one
// clears it in all.
TEST_F(LevelProgressTest, BarAndNotice) {
    ASSERT_TRUE(m_world.Start(
        {{{Stats(100, 1)}, {}}, {{Stats(2500, 1)}, {}}, {{Stats(2500, 1, 7)}, {}}, {{Stats(0xFFFFFFF0, 2, 7)}, {}}}))
        << m_world.Error();
    FrameId bar = Open(GmLevelProgressProc, 0, {0, 0}, {500, 40});
    FrameId other = Open(GmLevelProgressProc, 0, {0, 100}, {500, 40}, 1);
    EXPECT_FALSE(Child(bar, GM_LEVEL_PROGRESS_CHILD_NOTICE).id);
    FrameId progress = Child(bar, GM_LEVEL_PROGRESS_CHILD_BAR).id;
    auto value = [&](unsigned msgId) {
        unsigned answer = 0;
        Inside([&] { FrameSendMsg(progress, msgId, nullptr, &answer); });
        return answer;
    };
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    // 2000 and 4600 bound the second skill point.
    EXPECT_EQ(value(CTL_PROGRESS_MSG_GET_MAX), 2600u);
    EXPECT_EQ(value(CTL_PROGRESS_MSG_GET_CURRENT), 500u);
    Watch(progress, {CTL_PROGRESS_MSG_SET_MAX, CTL_PROGRESS_MSG_SET_CURRENT});
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_TRUE(Watched().empty());

    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(value(CTL_PROGRESS_MSG_GET_MAX), 1u);
    EXPECT_EQ(value(CTL_PROGRESS_MSG_GET_CURRENT), 1u);
    ASSERT_TRUE(Child(bar, GM_LEVEL_PROGRESS_CHILD_NOTICE).id);
    ASSERT_TRUE(Child(other, GM_LEVEL_PROGRESS_CHILD_NOTICE).id);
    // In the lower half the notice stands one unit above the bar.
    EXPECT_EQ(Child(bar, GM_LEVEL_PROGRESS_CHILD_NOTICE).position.y, 41);
    Click(Child(bar, GM_LEVEL_PROGRESS_CHILD_NOTICE).id, 0);
    EXPECT_FALSE(Child(bar, GM_LEVEL_PROGRESS_CHILD_NOTICE).id);
    EXPECT_FALSE(Child(other, GM_LEVEL_PROGRESS_CHILD_NOTICE).id);
    Inside([] { EXPECT_EQ(PrefGetFlag(PREF_FLAG_LEVEL_NOTICE), 0u); });
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// The bar's thickness: 8 % of its length, within the area's other side, at least 4.
TEST_F(LevelProgressTest, Measure) {
    FrameId bar = Open(GmLevelProgressProc, 0, {0, 0}, {500, 40});
    const std::pair<Vec2, Vec2> cases[] = {
        {{500, 60}, {500, 40}}, {{500, 20}, {500, 20}}, {{30, 20}, {30, 4}}, {{20, 500}, {20, 500}}};
    for (const auto& [area, size] : cases) {
        Vec2 measured = {}, within = area;
        Inside([&] { measured = FrameGetPreferredSizeWithin(bar, within); });
        EXPECT_EQ(measured.x, size.x) << area.x << " x " << area.y;
        EXPECT_EQ(measured.y, size.y) << area.x << " x " << area.y;
    }
}

} // namespace mission_hud_test
