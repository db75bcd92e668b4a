// Observable games and tournaments through the real game connection: the games list and its throttle, tournament
// groups and their request throttle, and the countdown notice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Rtl/Time.h"
#include "Const/ConstStore.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Text/Text.h"
#include "GameState/GameMsgFeed.h"
#include "GameState/GameStateHandOvers.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Party/Cli/PartyCli.h"
#include "Support/FrameRoot.h"
#include "Support/UiMsgRecorder.h"

namespace MissionCliTournamentTest {

// Handed to the feed below. The tests reach into the mission context directly through
// MissionCliContextGet, so it has to be registered before they run.
void RegisterContexts() {
    MissionCliRegisterContext();
    PartyCliRegisterContext();
}

// The notices as the windows get them, their coded texts copied while the broadcast lasts.
class NoticeScreen {
public:
    NoticeScreen() {
        // Proc is static and the frame is created with a null user pointer, so this static is its
        // only way back to the object. It is set before FrameCreate so that Proc can already use
        // it, and it allows one screen at a time.
        s_current = this;
        m_frame = FrameCreate(m_root.Id(), 0, 0, Proc, 0, nullptr);
        FrameRegisterMsg(m_frame, UI_MSG_TOURNAMENT_STATUS);
    }
    // The body runs before m_root is destroyed, so a message that still reaches Proc during
    // teardown finds null and is ignored.
    ~NoticeScreen() { s_current = nullptr; }
    struct Notice {
        std::u16string text;
        uint32_t icon, index, seconds;
    };
    std::vector<Notice> notices;

private:
    // Proc casts the raw message data to this layout, so field order and widths must match what
    // the broadcast passes: a text pointer, then three 32-bit words.
    struct Payload {
        const CodedString* text;
        uint32_t icon, index, seconds;
    };
    static unsigned Proc(const FrameMsgHdr* hdr, void* data, void*) {
        if (!s_current || hdr->msgId != UI_MSG_TOURNAMENT_STATUS) return 0;
        const Payload& p = *(const Payload*)data;
        // A null text becomes an empty string, because building a std::u16string from null is
        // undefined.
        s_current->notices.push_back({p.text ? p.text : u"", p.icon, p.index, p.seconds});
        return 0;
    }
    static inline NoticeScreen* s_current = nullptr;
    CFrameRoot m_root;
    FrameId m_frame;
};

class MissionCliTournamentTest : public testing::Test {
protected:
    // Keeps the order of arrival, so index 0 is the earliest message with this id.
    std::vector<PeerMsg> Sent(uint32_t id) {
        std::vector<PeerMsg> found;
        for (const PeerMsg& msg : feed.Received())
            if (msg.id == id) found.push_back(msg);
        return found;
    }
    // 368: index, type, name text, 4, server now, 6, 7, start, bytes 9-13, words 14-18, 19-22, state.
    static PeerStep Tournament(uint32_t index, uint32_t type, uint32_t startIn, uint32_t state) {
        uint32_t now = TimeGetSeconds();
        // Fields 9, 11 and 13 carry 2, 3 and 5, and the name is text id 1000. The Notice test
        // builds its expected text from the same numbers, so change both together.
        return PeerSend(368, PeerWords({index, type, 1000, 0, now, 0, 0, now + startIn, 2, 0, 3, 0, 5, 0, 0,
                                        0,     0,    0,    0, 0,   0, 0, state}));
    }
    static PeerStep Register(uint32_t msgId, uint32_t key, uint32_t kind, uint32_t value) {
        return PeerSend(msgId, {PeerWord(key), PeerWord(kind), PeerWord(value), PeerText(u"me")});
    }
    static PeerStep Game(uint32_t value1) {
        // Twenty values in all. From the fourth on, each carries its own position, so a mixed-up
        // field shows at once: value9 must read 9. The fourth is 0xffff instead, to prove that it
        // is read as signed and gives -1.
        std::vector<PeerValue> values = {PeerWord(value1), PeerText(u"game"), PeerText(u"TAG")};
        for (uint32_t i = 4; i <= 20; ++i)
            values.push_back(PeerWord(i == 4 ? 0xffff : i));
        return PeerSend(375, values);
    }
    static PeerStep Observed(uint32_t key) {
        std::vector<PeerValue> values = PeerWords({key, 5, 30, 0, 0, 0, 1, 3, 4, 1, 2, 3, 4, 5, 6, 7});
        values.push_back(PeerText(u"Red"));
        return PeerSend(412, values);
    }

    CGameMsgFeed feed{RegisterContexts, [] { MsgChannelRegisterRows(MSG_PROTOCOL_GAME, MissionCliMsgRows()); }};
};

// Two games and a commit replace the list in order; a commit alone empties it; a second request within 15 s only
// refreshes.
TEST_F(MissionCliTournamentTest, ObservedGames) {
    UiMsgRecorder recorder({{UI_MSG_OBSERVE_LIST_REFRESH, 0}});
    // The first commit publishes {9}, the second {12, 11}. Three games but two commits give two
    // refreshes, so the refresh belongs to 413 and not to 412.
    ASSERT_TRUE(feed.Feed({Observed(9), PeerSend(413), Observed(12), Observed(11), PeerSend(413)})) << feed.Error();
    EXPECT_EQ(recorder.records.size(), 2u);
    feed.Run([] {
        ASSERT_EQ(MissionCliGetObservedGameCount(), 2u);
        EXPECT_EQ(MissionCliGetObservedGame(0)->gameKey, 12u);
        EXPECT_EQ(MissionCliGetObservedGame(1)->gameKey, 11u);
        const MissionCliObservedGame* game = MissionCliFindObservedGame(11);
        ASSERT_TRUE(game);
        EXPECT_EQ(std::u16string(game->teams[0].name), u"Red");
        EXPECT_EQ(game->teams[0].capeFlag, 1u);
        EXPECT_EQ(game->teams[0].colour, 4u);
        EXPECT_FALSE(MissionCliFindObservedGame(9));
    });
    std::vector<PeerStep> steps = {PeerSend(GAME_SMSG_FRAME_RATE), PeerExpect(GAME_CMSG_FRAME_RATE), PeerExpect(143),
                                   PeerExpect(142), PeerSend(413)};
    ASSERT_TRUE(feed.Start(steps));
    // The frame rate exchange proves that the connection works in both directions before the test
    // sends its own requests.
    ASSERT_TRUE(feed.WaitSteps(2));
    recorder.records.clear();
    feed.Run([] {
        MissionCliRequestObservedGames();
        MissionCliRequestObservedGames();
        MissionCliObserveGame(7); // not listed
        // Game 11 is still listed here, because the script sends the emptying 413 only after it
        // has received this 142.
        MissionCliObserveGame(11);
    });
    ASSERT_TRUE(feed.Finish()) << feed.Error();
    EXPECT_EQ(Sent(143).size(), 1u);
    ASSERT_EQ(Sent(142).size(), 1u);
    EXPECT_EQ(Sent(142)[0].fields, PeerWords({11}));
    EXPECT_EQ(recorder.records.size(), 2u); // the second request, then the commit
    feed.Run([] { EXPECT_EQ(MissionCliGetObservedGameCount(), 0u); });
}

// A group's games are numbered in order; requests within 2 s are answered locally, a group older than a minute is
// asked for with value 0.
TEST_F(MissionCliTournamentTest, GroupRequests) {
    UiMsgRecorder recorder({{UI_MSG_TOURNAMENT_DETAILS, 2}});
    // The 375 messages name no tournament. They gather until 376 assigns them to tournament 4,
    // group 1, with value 77, which a later request sends back.
    ASSERT_TRUE(feed.Feed({Tournament(4, 0, 100, 1), Game(1), Game(2), PeerSend(376, PeerWords({4, 1, 77}))}))
        << feed.Error();
    EXPECT_EQ(recorder.records, (std::vector<UiMsgRecorder::Record>{{UI_MSG_TOURNAMENT_DETAILS, {4, 1}}}));
    std::vector<PeerStep> steps = {PeerSend(GAME_SMSG_FRAME_RATE), PeerExpect(GAME_CMSG_FRAME_RATE), PeerExpect(150),
                                   PeerExpect(150)};
    ASSERT_TRUE(feed.Start(steps));
    ASSERT_TRUE(feed.WaitSteps(2));
    feed.Run([] {
        ASSERT_EQ(MissionCliGetTournamentGameCount(4, 1), 2u);
        const MissionCliTournamentGame* game = MissionCliGetTournamentGame(4, 1, 1);
        EXPECT_EQ(game->sequence, 2u);
        EXPECT_EQ(game->value4, -1);
        EXPECT_EQ(game->value10, 10u);
        EXPECT_EQ(game->value9, 9u);
        EXPECT_EQ(std::u16string(game->tag), u"TAG");
        EXPECT_NE(MissionCliRequestTournamentGroup(9, 0), 0u); // no such tournament
        MissionCliTournamentGroup* group = MissionCliContextGet()->tournamentTables[0].slots[4]->groups[1];
        // Moving the stored time back simulates the age of the group without waiting. At 1000 ms
        // the request is held back and the elapsed time is returned; the upper bound leaves room
        // for the clock to move on.
        group->requestTime = TimeGetMs() - 1000;
        uint32_t since = MissionCliRequestTournamentGroup(4, 1);
        EXPECT_GE(since, 1000u);
        EXPECT_LT(since, 2000u);
        // 30 s is past the 2 s throttle but under a minute, so the request goes out with the
        // stored 77 and returns 0.
        group->requestTime = TimeGetMs() - 30000;
        EXPECT_EQ(MissionCliRequestTournamentGroup(4, 1), 0u);
        // At 61 s the group is too old, so the same call sends 0 in place of 77.
        group->requestTime = TimeGetMs() - 61000;
        EXPECT_EQ(MissionCliRequestTournamentGroup(4, 1), 0u);
    });
    ASSERT_TRUE(feed.Finish()) << feed.Error();
    std::vector<PeerMsg> asked = Sent(150);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].fields, PeerWords({4, 1, 77}));
    EXPECT_EQ(asked[1].fields, PeerWords({4, 1, 0}));
}

// On a map of mission type 4 only records of type 1 (or others) qualify; the earliest wins; a removed
// registration clears the notice.
TEST_F(MissionCliTournamentTest, Notice) {
    NoticeScreen screen;
    feed.Run([] {
        uint32_t map = 0;
        while (map < MISSIONS && ConstMissionGetClientData(map)->type != 4)
            ++map;
        ASSERT_LT(map, MISSIONS);
        MissionCliContextGet()->missionId = map;
    });
    // Record 2 is the first to qualify. Record 3 starts sooner, 200 s against 500 s, but takes
    // over only when 374 changes its value from 5 to 4. Removing record 2 then leaves record 3 in
    // place.
    ASSERT_TRUE(feed.Feed({PeerSend(366), Tournament(1, 0, 50, 3), Tournament(2, 1, 500, 3), Tournament(3, 1, 200, 3),
                           PeerSend(367), Register(372, 1, 1, 4), Register(372, 2, 1, 4), Register(372, 3, 1, 5),
                           Register(374, 3, 1, 4), PeerSend(373, PeerWords({2, 0}))}))
        << feed.Error();
    ASSERT_GE(screen.notices.size(), 3u);
    // Counted from the end, since earlier messages may also broadcast. The reference points into
    // the vector, so its last use must come before the next Feed, which can add notices and move
    // the elements.
    const NoticeScreen::Notice& first = screen.notices[screen.notices.size() - 3];
    EXPECT_EQ(first.index, 2u); // record 1 is of type 0; record 3's value 5 does not count yet
    EXPECT_EQ(first.icon, 4u);
    EXPECT_LE(first.seconds, 500u);
    EXPECT_GT(first.seconds, 400u);
    EXPECT_EQ(screen.notices[screen.notices.size() - 2].index, 3u); // value 4 now, and earlier
    EXPECT_EQ(screen.notices.back().index, 3u);
    feed.Run([&first] {
        std::u16string name = TextEncodeId(1000);
        std::u16string desc = ConstTournamentGetText(2, 3, 5);
        std::u16string expected = TextEncode(59901, 10u, name.c_str(), 11u, desc.c_str(), 1u, 3u, 2u, 5u, 0u);
        EXPECT_EQ(first.text, expected);
    });
    // Only record 1 is still registered, and its type 0 does not qualify on this map, so the
    // notice comes back with index 0 and no text.
    ASSERT_TRUE(feed.Feed({PeerSend(373, PeerWords({3, 0}))})) << feed.Error();
    EXPECT_EQ(screen.notices.back().index, 0u);
    EXPECT_TRUE(screen.notices.back().text.empty());
}

} // namespace MissionCliTournamentTest
