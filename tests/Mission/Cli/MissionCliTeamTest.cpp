// Teams, scores and team events through the real game connection: team parties by party id and by token, their
// account and guild details, score timers on the context's clock, and the labels of team events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Rtl/Time.h"
#include "Const/ConstColor.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Text/Text.h"
#include "GameState/GameMsgFeed.h"
#include "GameState/GameStateHandOvers.h"
#include "GameState/HostileRecords.h"
#include "Guild/Cli/GuildCli.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Party/Cli/PartyCli.h"
#include "Support/FrameRoot.h"
#include "Support/LogCapture.h"

namespace MissionCliTeamTest {

// Feeds team, score and event messages to a client with both mission and party contexts, then
// checks the getters, the error log and the labels broadcast to the UI. The fixture's helpers
// build the messages, and feed.Run gives the checks access to the contexts. Labels reach the test
// through a frame that copies each one as it is broadcast, so LabelScreen must exist before the
// events are fed. Score timers are tested by moving the context's clock by hand. Expected texts
// are encoded with the same text functions, so whole coded strings can be compared.
void RegisterContexts() {
    MissionCliRegisterContext();
    PartyCliRegisterContext();
}

// Goes with RegisterContexts: both modules read from the one game protocol, so each needs its rows
// there.
void RegisterRows() {
    MsgChannelRegisterRows(MSG_PROTOCOL_GAME, MissionCliMsgRows());
    MsgChannelRegisterRows(MSG_PROTOCOL_GAME, PartyCliMsgRows());
}

// The labels as the windows get them, their coded texts copied while the broadcast lasts.
class LabelScreen {
public:
    LabelScreen() {
        // Set before the frame exists, because Proc has no other way to find the screen and may be
        // called as soon as the frame is created.
        s_current = this;
        m_frame = FrameCreate(m_root.Id(), 0, 0, Proc, 0, nullptr);
        FrameRegisterMsg(m_frame, UI_MSG_SHOW_LABEL);
    }
    // Runs before the members are destroyed, so messages sent while the frames go down find no
    // screen and are ignored.
    ~LabelScreen() { s_current = nullptr; }
    struct Label {
        std::u16string text, second;
        uint32_t color;
        bool operator==(const Label&) const = default;
    };
    std::vector<Label> labels;

private:
    // The broadcast's data is read through this layout, so the order and types of the fields must
    // match what the sender passes. The zero and the duration are not compared.
    struct Payload {
        const CodedString* text;
        const CodedString* second;
        uint32_t zero;
        float duration;
        uint32_t color;
    };
    static unsigned Proc(const FrameMsgHdr* hdr, void* data, void*) {
        // The frame also gets messages it did not register for, such as those of its own creation,
        // and their data is no Payload.
        if (!s_current || hdr->msgId != UI_MSG_SHOW_LABEL) return 0;
        const Payload& p = *(const Payload*)data;
        // A label may come without a second text. Null is stored as an empty string so that labels
        // compare by value.
        s_current->labels.push_back({p.text, p.second ? p.second : u"", p.color});
        return 0;
    }
    // One pointer for the class, so only one screen can be in use at a time.
    static inline LabelScreen* s_current = nullptr;
    CFrameRoot m_root;
    FrameId m_frame;
};

constexpr uint32_t GREEN = 0xff00ff00, RED = 0xffff0000, WHITE = 0xffffffff;

class MissionCliTeamTest : public testing::Test {
protected:
    // The flags decide which details a team may receive later and which name it shows. The fixed 3
    // is its territory, and "Blue" is the name of a team with neither guild nor account.
    static PeerStep Team(uint32_t party, uint32_t token, uint32_t flags, uint32_t colour) {
        return PeerSend(
            428, {PeerWord(party), PeerWord(token), PeerWord(flags), PeerWord(colour), PeerWord(3), PeerText(u"Blue")});
    }
    // Among the fixed words, 160 is the cape's emblem and 40 the rank.
    static PeerStep Guild(uint32_t party) {
        std::vector<PeerValue> v = PeerWords({party, 1, 2, 3, 4, 5, 160, 6, 40, 1500});
        v.push_back(PeerText(u"Guild"));
        v.push_back(PeerText(u"GT"));
        return PeerSend(429, v);
    }
    static PeerStep Score(uint32_t index, uint32_t flags, uint32_t goal) {
        return PeerSend(421, {PeerWord(index), PeerWord(flags), PeerWord(goal), PeerText(u"one"), PeerWord(1),
                              PeerText(u"two"), PeerWord(2), PeerWord(3), PeerWord(4)});
    }
    static PeerStep Event(uint32_t kind, uint32_t token) { return PeerSend(399, PeerWords({kind, token})); }
    static std::u16string Id(uint32_t id) { return TextEncodeId(id); }
    // The team's name goes in as a coded string of its own: 10 opens the argument and 0 closes it.
    static std::u16string Named(uint32_t id, uint32_t colour) {
        return TextEncode(id, 10u, TextEncodeId(ConstColorGetTeamName(colour)), 0u);
    }

    CGameMsgFeed feed{RegisterContexts, RegisterRows};
};

TEST_F(MissionCliTeamTest, TeamsByPartyAndToken) {
    CLogCapture log;
    ASSERT_TRUE(
        feed.Feed({Team(5, 77, 0, 1), Team(6, 77, TEAM_PARTY_FLAG_GUILD | TEAM_PARTY_FLAG_CAPE, 2),
                   Team(8, 90, TEAM_PARTY_FLAG_ACCOUNT, 3), Guild(6),
                   PeerSend(427, {PeerWord(8), PeerWord(7), PeerWord(1200), PeerText(u"Acct")}), Team(5, 91, 0, 1),
                   Guild(5), Guild(9), PeerSend(427, {PeerWord(8), PeerWord(1), PeerWord(1), PeerText(u"\u0002")})}))
        << feed.Error();
    // The second team for party 5 is refused and the first one stays. Guild details for party 5
    // are logged because its team is of another kind, while those for party 9, which has no team,
    // are dropped without a log line.
    EXPECT_EQ(ErrorLines(log),
              (std::vector<std::string>{"2:Mission: message 428: party 5 has a team",
                                        "2:Mission: message 429: party 5 has no team of that kind",
                                        "2:Mission: message 427: party 8 has a name with a control character"}));
    feed.Run([] {
        MissionCliContextGet()->mapKind = MISSION_MAP_GAME;
        // Parties 5 and 6 share token 77. The second argument picks among them in the order they
        // came, and an index past the last gives 0.
        EXPECT_EQ(MissionCliGetTeamPartyId(77, 0), 5u);
        EXPECT_EQ(MissionCliGetTeamPartyId(77, 1), 6u);
        EXPECT_EQ(MissionCliGetTeamPartyId(77, 2), 0u);
        // Counts parties, not distinct tokens, which is why 77 appears twice in the list below.
        EXPECT_EQ(MissionCliGetTeamCount(), 3u);
        TArray<uint32_t> tokens;
        MissionCliGetTeamTokens(&tokens);
        EXPECT_EQ(std::vector<uint32_t>(tokens.Ptr(), tokens.Term()), (std::vector<uint32_t>{77, 77, 90}));
        EXPECT_TRUE(MissionCliValidateTeam(90));
        // Token 91 came only with the refused message.
        EXPECT_FALSE(MissionCliValidateTeam(91));

        // A party without a team gets fixed answers instead of a failure: territory 7, colour 0
        // and text 3 as its name.
        EXPECT_EQ(MissionCliGetPartyTeamTerritory(4), 7u); // no team
        EXPECT_EQ(MissionCliGetPartyTeamColor(4), 0u);
        EXPECT_EQ(std::u16string(MissionCliGetPartyTeamName(4)), Id(3));
        EXPECT_EQ(MissionCliGetPartyTeamTerritory(5), 3u);
        EXPECT_EQ(std::u16string(MissionCliGetPartyTeamName(5)), std::u16string(TextEncode(2656, 7u, u"Blue", 0u)));
        // The kind of team selects the text: 2656 with the plain name, 2654 with guild name and
        // tag, 8 with the account name.
        EXPECT_EQ(std::u16string(MissionCliGetPartyTeamName(6)),
                  std::u16string(TextEncode(2654, 7u, u"Guild", 8u, u"GT", 0u)));
        EXPECT_EQ(std::u16string(MissionCliGetPartyTeamName(8)), std::u16string(TextEncode(8, 7u, u"Acct", 0u)));
        EXPECT_EQ(MissionCliGetPartyTeamRank(6), 40u);
        // Still the rating from the first 427. The second carried 1 and was refused as a whole
        // because of its name.
        EXPECT_EQ(MissionCliGetPartyTeamRating(8), 1200u);
        EXPECT_EQ(MissionCliGetPartyTeamCape(6)->emblem, 160u);
        EXPECT_FALSE(MissionCliGetPartyTeamCape(5));
        MissionCliResetGame();
        EXPECT_FALSE(MissionCliValidateTeam(77));
    });
}

// Paused, a countdown keeps its value however the clock moves; resumed, it counts down from there; a timer
// without a goal counts up.
TEST_F(MissionCliTeamTest, ScoreTimersRunOnTheContextClock) {
    // Timer 0 is paused with 12000 of its 30000 used, which leaves 18000. Record 2 has a goal but
    // not flag 0x2, so no timer runs for it.
    ASSERT_TRUE(feed.Feed({Score(0, 0x2, 30000), Score(1, 0x2, 0), Score(2, 0x1, 5000),
                           PeerSend(424, PeerWords({0, 12000})), PeerSend(424, PeerWords({0, 1}))}))
        << feed.Error();
    feed.Run([] {
        EXPECT_EQ(MissionCliGetScoreTime(0), 18000u);
        // Timer 1 has been running since its message arrived, so only the difference is known
        // exactly.
        uint32_t up = MissionCliGetScoreTime(1);
        TimeContextAdvance(5000);
        EXPECT_EQ(MissionCliGetScoreTime(0), 18000u); // a second pause of a stopped timer changed nothing
        EXPECT_EQ(MissionCliGetScoreTime(1) - up, 5000u);
        EXPECT_EQ(MissionCliGetScoreTime(2), 0u); // no timer
        EXPECT_EQ(MissionCliGetScoreTime(3), 0u); // no record
        // Handed straight to the handler, with the message id as the first word, so the resume
        // falls between two steps of the clock within one run.
        const uint32_t resume[3] = {423, 0, 0};
        MissionCliTeamMsg(resume);
        TimeContextAdvance(3000);
        // Counts on from the paused value: 18000 - 3000 = 15000.
        EXPECT_EQ(MissionCliGetScoreTime(0), 15000u);
        MissionCliTeamMsg(resume); // running: unchanged
        TimeContextAdvance(20000);
        // 15000 - 20000 would be negative. The countdown stops at 0 and does not wrap to a huge
        // unsigned value.
        EXPECT_EQ(MissionCliGetScoreTime(0), 0u);
    });
    // Index 200 has no record, and the feed must still succeed.
    ASSERT_TRUE(feed.Feed({PeerSend(422, PeerWords({0})), PeerSend(422, PeerWords({200}))})) << feed.Error();
    feed.Run([] { EXPECT_EQ(MissionCliGetScoreTime(0), 0u); });
}

TEST_F(MissionCliTeamTest, TeamEventsShowLabels) {
    LabelScreen screen;
    // Token 77 is the player's own side, party 5, so the same event reads differently for 77 and
    // for 88. Token 55 belongs to no team. The eight events give five labels, so some of them show
    // nothing.
    ASSERT_TRUE(feed.Feed({PeerSend(465, PeerWords({5})), PeerSend(466, PeerWords({5})),
                           PeerSend(433, PeerWords({5, 1})), Team(5, 77, 0, 1), Team(6, 88, 0, 2), Team(7, 99, 0, 0),
                           Event(2, 77), Event(2, 88), Event(2, 55), Event(0, 88), Event(18, 77), Event(4, 88),
                           Event(14, 0), PeerSend(390, PeerWords({6})), Event(16, 77)}))
        << feed.Error();
    std::vector<LabelScreen::Label> expected;
    // Built inside the run because the mission type, which decides one of the texts, is read from
    // the context.
    feed.Run([&expected] {
        expected = {
            {Id(2630), u"", GREEN},      {Id(2631), u"", RED},   {Named(2638, 2), u"", RED},
            {Id(2646), Id(2653), WHITE}, {Id(2648), u"", GREEN},
        };
        // Kind 16's second text shows the label value, except on maps of mission types 0, 3 and 16.
        uint32_t type = MissionCliGetMissionType();
        if (type != 0 && type != 3 && type != 16) expected[4].second = TextEncode(2652, 1u, 6u, 0u);
    });
    EXPECT_EQ(screen.labels, expected);

    // An observer sees the team by its colour.
    screen.labels.clear();
    feed.Run([&expected] {
        // The flag stays in the context, so it applies to the events fed after this run.
        MissionCliContextGet()->playerFlags |= PLAYER_FLAG_OBSERVER;
        // Event 2 uses the light colour of team 2. The team with colour 0 gets text 3 in place of
        // a name, and plain green.
        expected = {{Named(2632, 2), u"", ConstColorGetTeamLightColor(2)},
                    {TextEncode(2632, 10u, TextEncodeId(3), 0u), u"", GREEN},
                    {Named(54747, 1), u"", RED},
                    {Named(54747, 2), u"", WHITE},
                    {Id(2636), u"", ConstColorGetTeamLightColor(1)}};
    });
    ASSERT_TRUE(feed.Feed({Event(2, 88), Event(2, 99), Event(11, 77), Event(11, 88), Event(4, 77)})) << feed.Error();
    EXPECT_EQ(screen.labels, expected);
}

} // namespace MissionCliTeamTest
