// The party rows through the real game connection, the loopback peer playing the game server: parties built and
// formed, their members and the derived member list, the player value order, the membership lock and transfer,
// invitations, and server messages outside the protocol.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstMission.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Text/Text.h"
#include "GameState/GameMsgFeed.h"
#include "GameState/GameStateHandOvers.h"
#include "GameState/HostileRecords.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Party/Cli/PartyCliLocal.h"
#include "Support/CallLog.h"
#include "Support/LogCapture.h"
#include "Support/UiMsgRecorder.h"

namespace PartyCliPeerTest {

// The mission context is registered beside the party's because a test here writes the current
// mission id into it before asking for a party text.
void RegisterContexts() {
    MissionCliRegisterContext();
    PartyCliRegisterContext();
}

// GoogleTest builds a new fixture for each test, so each one begins with its own feed. Tests feed
// server messages through it and read the client state inside feed.Run.
class PartyCliPeerTest : public testing::Test {
protected:
    // Packs plain 32-bit words only. Messages that also carry text or raw bytes are put together
    // with PeerSend directly.
    static PeerStep Send(uint32_t id, std::initializer_list<uint32_t> words) { return PeerSend(id, PeerWords(words)); }
    // 465, players, 466, then 433 when the party is the own one.
    static std::vector<PeerStep> Build(uint32_t party, std::initializer_list<uint32_t> players, bool own) {
        // The order is the protocol's: the players must arrive between 465 and 466. For an own
        // party the last two steps are 466 and 433, a position that callers use to insert further
        // members before the build closes.
        std::vector<PeerStep> steps = {Send(465, {party})};
        for (uint32_t player : players)
            steps.push_back(Send(458, {party, player, 0}));
        steps.push_back(Send(466, {party}));
        if (own) steps.push_back(Send(433, {party, 1}));
        return steps;
    }
    // The name is a text field, so this message can't go through Send. The agent is what later
    // identifies the henchman in the member list.
    static PeerStep Henchman(uint32_t party, uint32_t agent) {
        return PeerSend(446, {PeerWord(party), PeerWord(agent), PeerText(u"Kay"), PeerWord(1), PeerWord(2)});
    }
    // Reads the own party (0) by rising index until the first null and packs each member into one
    // number, the kind above bit 16. Player 11 of kind 0 stays 11, and agent 101 of kind 1 becomes
    // 65536 + 101 = 65637. Comparing the vectors therefore checks kind, key and order together, as
    // long as keys stay below 65536.
    static std::vector<uint32_t> Members() {
        std::vector<uint32_t> keys;
        for (unsigned i = 0; const PartyCliMember* m = PartyCliGetMember(0, i); ++i)
            keys.push_back(m->kind << 16 | m->key);
        return keys;
    }

    // The first callback registers the contexts and the second adds the party's handler rows to
    // the game protocol, so fed messages reach the real handlers.
    CGameMsgFeed feed{RegisterContexts, [] { MsgChannelRegisterRows(MSG_PROTOCOL_GAME, PartyCliMsgRows()); }};
};

// Players with their heroes, then henchmen, then minions; heroes of absent owners have no member record; a rebuilt
// party keeps its record.
TEST_F(PartyCliPeerTest, MembersFollowTheParty) {
    // The number beside each code is how many words its expected records hold below.
    UiMsgRecorder recorder({{UI_MSG_PARTY_FORMED, 2}, {UI_MSG_PARTY_HERO_REMOVED, 4}});
    // Before any message there is no own party, and asking for its player count must give 0.
    feed.Run([] { EXPECT_EQ(PartyCliGetPlayerCount(0), 0u); });
    std::vector<PeerStep> steps = Build(7, {11, 12}, true);
    // Inserted in front of 466 and 433, so these members arrive while party 7 is still being
    // built. Hero 102 names owner 99, who is not among the players 11 and 12.
    steps.insert(steps.end() - 2, {Send(449, {7, 11, 101, 1, 5}), Send(449, {7, 99, 102, 2, 0}), Henchman(7, 201)});
    ASSERT_TRUE(feed.Feed(steps)) << feed.Error();
    PartyCliParty* party = nullptr;
    feed.Run([&party] {
        PartyCliAddMinion(0, 301);
        // The same agent again must not add a second minion: 301 appears once in the list below.
        PartyCliAddMinion(0, 301);
        EXPECT_EQ(PartyCliGetPlayerPartyId(), 7u);
        EXPECT_TRUE(PartyCliIsPartyFormed());
        // Hero 101 was sent after both players but stands directly behind its owner 11, which
        // moves player 12 to position 2. The henchman follows at 3 and the minion at 4.
        EXPECT_EQ(Members(), (std::vector<uint32_t>{11, 1 << 16 | 101, 12, 1 << 16 | 201, 1 << 16 | 301}));
        // The count includes hero 102, although the absent owner keeps it out of the member list.
        EXPECT_EQ(PartyCliGetHeroCount(0), 2u);
        EXPECT_FALSE(PartyCliFindMemberByAgent(0, 102));
        EXPECT_EQ(PartyCliFindMemberByPlayer(7, 12)->position, 2u);
        EXPECT_EQ(PartyCliFindMemberByAgent(0, 301)->position, 4u);
        party = PartyCliLookup(7);
    });
    // Repeats hero 101 and henchman 201, adds and removes hero 103, removes the ownerless 102,
    // then clears the formed state. Party 0 in the final 433 stands for the own party, so 7 need
    // not be named.
    ASSERT_TRUE(feed.Feed({Send(449, {7, 11, 101, 1, 5}), Henchman(7, 201), Send(449, {7, 11, 103, 0, 0}),
                           Send(450, {7, 11, 103}), Send(450, {7, 99, 102}), Send(433, {0, 0})}))
        << feed.Error();
    // Only the removal of 102 is reported, with the 2 from its own 449 as the last word. Hero 103,
    // sent with 0 in that field, goes without this message.
    EXPECT_EQ(recorder.Of(UI_MSG_PARTY_HERO_REMOVED),
              (std::vector<UiMsgRecorder::Record>{{UI_MSG_PARTY_HERO_REMOVED, {0, 102, 99, 2}}}));
    EXPECT_EQ(recorder.Of(UI_MSG_PARTY_FORMED),
              (std::vector<UiMsgRecorder::Record>{{UI_MSG_PARTY_FORMED, {7, 1}}, {UI_MSG_PARTY_FORMED, {0, 0}}}));
    feed.Run([] {
        EXPECT_EQ(PartyCliGetHeroCount(0), 2u); // two entries of agent 101
        EXPECT_EQ(PartyCliGetHenchmanCount(0), 1u);
        // Losing the formed state does not take away the own party: its id is still 7.
        EXPECT_EQ(PartyCliGetPlayerPartyId(), 7u);
        EXPECT_FALSE(PartyCliIsPartyFormed());
        // Empties the call log so that the count after the rebuild covers the rebuild alone.
        CallLogClear();
    });
    // Building party 7 a second time replaces the players and drops the heroes and the henchman,
    // while the minion added on the client stays.
    ASSERT_TRUE(feed.Feed(Build(7, {13}, false))) << feed.Error();
    feed.Run([party] {
        // The pointer taken before the rebuild is only compared here. It must still be the table's
        // record, so holders of such a pointer survive a rebuild.
        EXPECT_EQ(PartyCliLookup(7), party);
        EXPECT_EQ(Members(), (std::vector<uint32_t>{13, 1 << 16 | 301}));
        EXPECT_EQ(CallLogCount(), 1u); // AvRefreshPartyStateAll
    });
}

// The latest value's player leads; clearing an older value keeps it; a player who leaves takes his position along.
TEST_F(PartyCliPeerTest, PlayerValueOrder) {
    UiMsgRecorder recorder({{UI_MSG_PARTY_MEMBER_UPDATE, 3}});
    ASSERT_TRUE(feed.Feed(Build(3, {11, 12, 13}, true))) << feed.Error();
    feed.Run([] {
        PartyCliSetPlayerValue(12, 5);
        PartyCliSetPlayerValue(13, 6);
        // Player 12 holds the older value, so clearing it leaves 13 in front.
        PartyCliSetPlayerValue(12, 0);
        EXPECT_EQ(PartyCliGetValuePlayer(0)->playerId, 13u);
        PartyCliSetPlayerValue(11, 4);
        PartyCliSetPlayerValue(99, 4); // not in the party
    });
    // Setting a value reports the player and the value with 0 behind them. Clearing one reports
    // two zeros and then the player. Player 99 is in no party and leaves no record.
    EXPECT_EQ(recorder.records, (std::vector<UiMsgRecorder::Record>{{UI_MSG_PARTY_MEMBER_UPDATE, {12, 5, 0}},
                                                                    {UI_MSG_PARTY_MEMBER_UPDATE, {13, 6, 0}},
                                                                    {UI_MSG_PARTY_MEMBER_UPDATE, {0, 0, 12}},
                                                                    {UI_MSG_PARTY_MEMBER_UPDATE, {11, 4, 0}}}));
    // Player 11 set the latest value and leads until this message removes him from party 3. After
    // that 13 leads again and is the only player left with a value.
    ASSERT_TRUE(feed.Feed({Send(463, {3, 11})})) << feed.Error();
    feed.Run([] {
        EXPECT_EQ(PartyCliGetValuePlayer(0)->playerId, 13u);
        EXPECT_FALSE(PartyCliGetValuePlayer(1));
    });
    // Drops what was recorded so far, so the last check sees just the clearing of 13.
    recorder.records.clear();
    feed.Run([] { PartyCliSetPlayerValue(13, 0); });
    EXPECT_EQ(recorder.records, (std::vector<UiMsgRecorder::Record>{{UI_MSG_PARTY_MEMBER_UPDATE, {0, 0, 13}}}));
}

// Locks count; a transfer locks once and unlocks when it ends; states between stay silent.
TEST_F(PartyCliPeerTest, MembershipLockAndTransfer) {
    UiMsgRecorder recorder({{UI_MSG_PARTY_MEMBERSHIP_LOCK, 1}, {UI_MSG_PARTY_DISTRICT_CHANGE, 1}});
    auto transfer = [](uint32_t state) { return PeerSend(472, {PeerWord(state), PeerWord(1), PeerText(u"")}); };
    // Two locks and one unlock leave a count of 1, so the membership is still locked.
    ASSERT_TRUE(feed.Feed({PeerSend(440), PeerSend(440), PeerSend(441)})) << feed.Error();
    feed.Run([] {
        EXPECT_TRUE(PartyCliIsMembershipLocked());
        EXPECT_FALSE(PartyCliIsEnlisted());
    });
    // The second unlock brings the count to 0. Transfer states 2 and 3 then add one lock between
    // them, not one each.
    ASSERT_TRUE(feed.Feed({PeerSend(441), transfer(2), transfer(3)})) << feed.Error();
    feed.Run([] {
        EXPECT_TRUE(PartyCliIsTransferReady());
        EXPECT_TRUE(PartyCliContextGet()->flags & PARTY_FLAG_WAITING);
    });
    ASSERT_TRUE(feed.Feed({transfer(0)})) << feed.Error();
    feed.Run([] { EXPECT_FALSE(PartyCliIsMembershipLocked()); });
    // The lock message goes out only when the count leaves or reaches 0: the second 440 and the
    // first 441 add no record. When the transfer ends, the district change is reported before the
    // unlock.
    EXPECT_EQ(recorder.records, (std::vector<UiMsgRecorder::Record>{{UI_MSG_PARTY_MEMBERSHIP_LOCK, {1}},
                                                                    {UI_MSG_PARTY_MEMBERSHIP_LOCK, {0}},
                                                                    {UI_MSG_PARTY_MEMBERSHIP_LOCK, {1}},
                                                                    {UI_MSG_PARTY_DISTRICT_CHANGE, {1}},
                                                                    {UI_MSG_PARTY_DISTRICT_CHANGE, {0}},
                                                                    {UI_MSG_PARTY_MEMBERSHIP_LOCK, {0}}}));
}

// Party 8 invites the player and party 9 is invited by him, so the two directions can be told
// apart. Neither is built as the own party.
TEST_F(PartyCliPeerTest, Invitations) {
    UiMsgRecorder recorder({{UI_MSG_PARTY_INVITE_REMOVED, 2}});
    std::vector<PeerStep> steps = Build(8, {21}, false);
    // The build of 9 is appended whole after that of 8, because a new 465 is refused while another
    // build is open.
    for (const PeerStep& step : Build(9, {22}, false))
        steps.push_back(step);
    ASSERT_TRUE(feed.Feed(steps)) << feed.Error();
    ASSERT_TRUE(feed.Feed({Send(452, {8}), Send(451, {9})})) << feed.Error();
    feed.Run([] {
        TArray<uint32_t> in, out;
        PartyCliCollectInvitesIn(&in);
        PartyCliCollectInvitesOut(&out);
        EXPECT_EQ(std::vector<uint32_t>(in.Ptr(), in.Term()), std::vector<uint32_t>{8});
        EXPECT_EQ(std::vector<uint32_t>(out.Ptr(), out.Term()), std::vector<uint32_t>{9});
        // Player 22 belongs to party 9, which was invited. Player 21 belongs to party 8, which
        // sent an invitation, and that does not count.
        EXPECT_TRUE(PartyCliIsPlayerInvited(22));
        EXPECT_FALSE(PartyCliIsPlayerInvited(21));
    });
    ASSERT_TRUE(feed.Feed({Send(455, {8}), Send(456, {9})})) << feed.Error();
    // Both messages end an invitation and raise the same UI message. The second word tells them
    // apart: 2 after 455 and 3 after 456.
    EXPECT_EQ(recorder.records, (std::vector<UiMsgRecorder::Record>{{UI_MSG_PARTY_INVITE_REMOVED, {8, 2}},
                                                                    {UI_MSG_PARTY_INVITE_REMOVED, {9, 3}}}));
    feed.Run([] {
        EXPECT_TRUE(PartyCliLookup(8)); // still in the table
        // Ending an invitation leaves the party record in place; the reset is what empties the
        // table.
        PartyCliReset();
        EXPECT_FALSE(PartyCliLookup(8));
    });
}

// Codes without a text (and past the table) read as 2599; 69 and 71 carry their parameters.
TEST_F(PartyCliPeerTest, ErrorTexts) {
    feed.Run([] {
        uint32_t map = 0;
        const MissionClientData* data = nullptr;
        // Looks for a mission whose two limits differ, so that the number in text 69 is not 0. If
        // there were none, map would equal MISSIONS and the assertion below would leave the lambda
        // before data is used.
        for (; map < MISSIONS; ++map) {
            data = ConstMissionGetClientData(map);
            if (data->partyMax != data->partyMin2) break;
        }
        ASSERT_LT(map, MISSIONS);
        // Makes the mission found the current one, so that the text for code 69 is formed from its
        // limits.
        MissionCliContextGet()->missionId = map;
        std::u16string none = TextEncodeId(2599);
        EXPECT_EQ(std::u16string(PartyCliGetErrorText(2)), none);
        EXPECT_EQ(std::u16string(PartyCliGetErrorText(200)), none);
        std::u16string nested = TextEncode(82876, 10u, TextEncodeId(82779), 0u);
        EXPECT_EQ(std::u16string(PartyCliGetErrorText(71)), nested);
        std::u16string difference = TextEncode(57809, 1u, data->partyMax - data->partyMin2, 0u);
        EXPECT_EQ(std::u16string(PartyCliGetErrorText(69)), difference);
        // Text 57809 without a parameter must differ, which shows that the number really became
        // part of the encoded text.
        EXPECT_NE(std::u16string(PartyCliGetErrorText(69)), std::u16string(TextEncodeId(57809)));
    });
}

// Messages that break the protocol log one Error line per message id; random records of every row never stop the
// client. Builds of party 0, which names the player's own party, keep no record.
TEST_F(PartyCliPeerTest, HostileServer) {
    CLogCapture log;
    // Twelve messages with seven different ids. 465 and 466 come several times, yet each id may
    // log only once, hence seven lines. The 465 for party 5 arrives while 4 is being built and
    // must not replace it.
    std::vector<PeerStep> steps = {Send(465, {0}),    Send(466, {0}),       Send(465, {0}), Send(466, {0}),
                                   PeerSend(441),     Send(433, {50, 1}),   Send(465, {4}), Send(465, {5}),
                                   Send(459, {4, 1}), Send(464, {0, 1, 1}), Send(484, {8}), Send(466, {5})};
    ASSERT_TRUE(feed.Feed(steps)) << feed.Error();
    EXPECT_EQ(ErrorLines(log).size(), 7u);
    feed.Run([] {
        EXPECT_FALSE(PartyCliIsPartyFormed());
        EXPECT_FALSE(PartyCliIsMembershipLocked());
        EXPECT_EQ(PartyCliContextGet()->building->partyId, 4u);
        // Neither the finished builds of party 0 nor the open build of party 4 may appear in the
        // table.
        EXPECT_EQ(PartyCliContextGet()->parties.Count(), 0u);
    });

    CPeerHostile hostile(140);
    unsigned count = PartyCliMsgRows()->handlerCount;
    const MsgHandlerEntry* rows = PartyCliMsgRows()->handlers;
    steps.clear();
    // Twelve rounds over the whole handler table, so a newly added row is covered without a change
    // here. The values are generated from the channel's own description of each message.
    for (unsigned round = 0; round < 12; ++round) {
        for (unsigned i = 0; i < count; ++i)
            steps.push_back(PeerSend(rows[i].msg[0], hostile.Values(feed.Channel().toClient.at(rows[i].msg[0]))));
    }
    ASSERT_TRUE(feed.Feed(steps)) << feed.Error();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // Each error line must be the party's own message complaint.
    for (const std::string& line : ErrorLines(log))
        EXPECT_EQ(line.rfind("2:Party: message ", 0), 0u) << line;
}

// Each later test of a gate overrides the earlier ones; a refused join drops the enter flag.
TEST_F(PartyCliPeerTest, RequestGates) {
    UiMsgRecorder recorder({{UI_MSG_PARTY_REQUEST_RESULT, 2}});
    ASSERT_TRUE(feed.Feed(Build(3, {11}, true))) << feed.Error();
    // The script first trades a frame rate message, then waits for the requests 165 and 163 in
    // that order.
    std::vector<PeerStep> steps = {PeerSend(GAME_SMSG_FRAME_RATE), PeerExpect(GAME_CMSG_FRAME_RATE), PeerExpect(165),
                                   PeerExpect(163)};
    // Start is used in place of Feed because the script can't finish until the client has sent its
    // requests. Waiting for two steps ends the frame rate exchange before the first request is
    // made.
    ASSERT_TRUE(feed.Start(steps));
    ASSERT_TRUE(feed.WaitSteps(2));
    feed.Run([] {
        PartyCliContext* c = PartyCliContextGet();
        PartyCliJoinBattle(0, u"x"); // formed, not enlisted
        // The flags are written directly to put the gate into one state at a time. This state is
        // enlisted without being formed.
        c->flags = PARTY_FLAG_ENLISTED;
        PartyCliJoinBattle(0, u"x");
        // Formed and enlisted now both hold, so the pending entry is what refuses this third join.
        c->flags = PARTY_FLAG_FORMED | PARTY_FLAG_ENLISTED | PARTY_FLAG_ENTER_PENDING;
        PartyCliJoinBattle(0, u"x");
        EXPECT_FALSE(c->flags & PARTY_FLAG_ENTER_PENDING);
        c->flags = PARTY_FLAG_FORMED;
        PartyCliLeave(); // a party of one
        PartyCliEnterMission(1);
        EXPECT_TRUE(c->flags & PARTY_FLAG_ENTER_PENDING);
        c->flags = PARTY_FLAG_FORMED | PARTY_FLAG_ENLIST_PENDING;
        PartyCliCancelTransfer();
    });
    ASSERT_TRUE(feed.Finish()) << feed.Error();
    // The three joins are refused with 43, 56 and 2, in the order they were made. Leaving a party
    // of one adds no result.
    EXPECT_EQ(recorder.records, (std::vector<UiMsgRecorder::Record>{{UI_MSG_PARTY_REQUEST_RESULT, {43, 8}},
                                                                    {UI_MSG_PARTY_REQUEST_RESULT, {56, 8}},
                                                                    {UI_MSG_PARTY_REQUEST_RESULT, {2, 8}}}));
    // The frame rate answer is left out, so only party requests remain. Two ids mean that neither
    // the refused joins nor the leave sent anything.
    std::vector<uint32_t> sent;
    for (const PeerMsg& msg : feed.Received())
        if (msg.id != GAME_CMSG_FRAME_RATE) sent.push_back(msg.id);
    EXPECT_EQ(sent, (std::vector<uint32_t>{165, 163}));
    // Index 0 is the frame rate answer and index 1 the mission request, which carries the 1 given
    // to PartyCliEnterMission.
    EXPECT_EQ(feed.Received()[1].fields, PeerWords({1}));
}

// Search entries, their values and marks; battles of a tournament the player does not hold are skipped; the
// mission choices answer the request once they arrived.
TEST_F(PartyCliPeerTest, SearchBattlesAndChoices) {
    UiMsgRecorder recorder({{UI_MSG_PARTY_SEARCH_ADDED, 0},
                            {UI_MSG_PARTY_SEARCH_CHANGED, 4},
                            {UI_MSG_PARTY_SEARCH_OWN_MARK_SET, 2},
                            {UI_MSG_PARTY_SEARCH_MARK_CLEARED, 1},
                            {UI_MSG_PARTY_SEARCH_REMOVED, 1},
                            {UI_MSG_PARTY_MISSION_CHOICES, 0}});
    auto entry = [](uint32_t id, uint32_t category) {
        std::vector<PeerValue> values = PeerWords({id, 2, 3, 4, 5, category, 7});
        values.push_back(PeerText(u"text"));
        values.push_back(PeerText(u"name"));
        for (uint32_t word : {10u, 11u, 12u, 13u})
            values.push_back(PeerWord(word));
        return PeerSend(476, values);
    };
    auto battle = [](uint32_t index, uint32_t type, uint32_t key) {
        return PeerSend(434,
                        {PeerWord(index), PeerWord(type), PeerText(u"b"), PeerWord(0), PeerWord(0), PeerWord(key)});
    };
    // Two mission ids as 16-bit values, low byte first (100, 0 is 100 and 200, 0 is 200), then one
    // foe option of three words: value, name and description.
    std::vector<PeerValue> choices = {PeerWord(2), PeerBytes({100, 0, 200, 0}), PeerWord(1), PeerWord(1), PeerWord(2),
                                      PeerWord(3)};
    ASSERT_TRUE(
        feed.Feed({Send(477, {5}), entry(5, 0), entry(9, 1), entry(9, 1), Send(480, {9, 1, 7}), Send(474, {5, 9}),
                   Send(478, {9}), battle(1, 7, 33), battle(2, 1, 0), PeerSend(470, choices)}))
        << feed.Error();
    // Three entries were sent but 9 came twice, and the repeat must not count as added. These two
    // checks are assertions because the lines below index into the records.
    ASSERT_EQ(recorder.Of(UI_MSG_PARTY_SEARCH_ADDED).size(), 2u);
    ASSERT_EQ(recorder.Of(UI_MSG_PARTY_SEARCH_CHANGED).size(), 1u);
    EXPECT_EQ(recorder.Of(UI_MSG_PARTY_SEARCH_CHANGED)[0].words[2], 0u);
    EXPECT_EQ(recorder.Of(UI_MSG_PARTY_SEARCH_OWN_MARK_SET)[0].words, (std::vector<uint32_t>{9, 9}));
    // Taken from the full record list because Of returns one code at a time and would lose the
    // order between the two. The mark on 9 has to be cleared before the entry itself is reported
    // as removed.
    std::vector<unsigned> order;
    for (const UiMsgRecorder::Record& record : recorder.records)
        if (record.code == UI_MSG_PARTY_SEARCH_MARK_CLEARED || record.code == UI_MSG_PARTY_SEARCH_REMOVED)
            order.push_back(record.code);
    EXPECT_EQ(order, (std::vector<unsigned>{UI_MSG_PARTY_SEARCH_MARK_CLEARED, UI_MSG_PARTY_SEARCH_REMOVED}));
    feed.Run([] {
        EXPECT_FALSE(PartyCliGetSearchParty(9));
        EXPECT_FALSE(PartyCliSearchIsMarkedByOwn(9));
        // The cursor moves on with each call and the walk ends with null, so it must go back to 0
        // before the battles are walked.
        uint32_t cursor = 0;
        EXPECT_EQ(PartyCliNextSearchEntry(&cursor)->searchId, 5u);
        EXPECT_FALSE(PartyCliNextSearchEntry(&cursor));
        cursor = 0;
        EXPECT_EQ(PartyCliNextBattle(&cursor)->battleIndex, 2u);
        EXPECT_FALSE(PartyCliNextBattle(&cursor));
        // Battle 1 is skipped by the walk but is still stored and can be found by its index.
        EXPECT_TRUE(PartyCliGetBattle(1));
        const PartyCliContext* c = PartyCliContextGet();
        const PartyCliMissionChoices& choices = c->missionChoices;
        EXPECT_EQ(std::vector<uint32_t>(choices.missionIds.Ptr(), choices.missionIds.Term()),
                  (std::vector<uint32_t>{100, 200}));
        ASSERT_EQ(choices.foeOptions.Count(), 1u);
        EXPECT_EQ(choices.foeOptions[0].value, 1u);
        EXPECT_EQ(choices.foeOptions[0].name, 2u);
        EXPECT_EQ(choices.foeOptions[0].description, 3u);
        // The arrival of the choices raised the first message. This request raises the second from
        // the stored data, which makes the two counted below.
        PartyCliRequestMissionChoices(); // answered here
    });
    EXPECT_EQ(recorder.Of(UI_MSG_PARTY_MISSION_CHOICES).size(), 2u);
}

// Choices the selection window could not offer are refused where they arrive, logged: no mission, no foe option, a
// mission outside the table. None reaches the windows.
TEST_F(PartyCliPeerTest, MissionChoicesTheWindowCannotOfferAreRefused) {
    CLogCapture log;
    UiMsgRecorder recorder({{UI_MSG_PARTY_MISSION_CHOICES, 0}});
    // Builds the message from its counts: each id as two bytes, low byte first, and three words
    // for each foe option. The counts match the data, so only the choices themselves can be the
    // reason for a refusal.
    auto choices = [](std::vector<uint16_t> ids, unsigned rows) {
        std::vector<uint8_t> bytes;
        for (uint16_t id : ids)
            bytes.insert(bytes.end(), {(uint8_t)id, (uint8_t)(id >> 8)});
        std::vector<PeerValue> values = {PeerWord((uint32_t)ids.size()), PeerBytes(bytes), PeerWord(rows)};
        for (unsigned i = 0; i < 3 * rows; ++i)
            values.push_back(PeerWord(i));
        return PeerSend(470, values);
    };
    // MISSIONS is the first id past the table. It stands beside the valid 5 to show that one bad
    // id refuses the whole message.
    ASSERT_TRUE(feed.Feed({choices({}, 1), choices({5}, 0), choices({5, MISSIONS}, 1)})) << feed.Error();
    EXPECT_EQ(ErrorLines(log).size(), 1u); // once for the message id
    EXPECT_TRUE(recorder.Of(UI_MSG_PARTY_MISSION_CHOICES).empty());
    feed.Run([] { EXPECT_FALSE(PartyCliContextGet()->dataFlags & PARTY_DATA_MISSION_CHOICES); });
}

} // namespace PartyCliPeerTest
