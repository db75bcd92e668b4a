// The guild rows through the real game connection, the loopback peer playing the game server: guild records and
// the player's guild, requests and their gates, the roster, invitations and events, the alliance and the map's
// guild entries, and server messages outside the protocol.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Const/ConstMission.h"
#include "Engine/Frame/UiMsg.h"
#include "GameState/GameMsgFeed.h"
#include "GameState/GameStateHandOvers.h"
#include "GameState/HostileRecords.h"
#include "Guild/Cli/GuildCliLocal.h"
#include "Mission/Cli/MissionCli.h"
#include "Support/CallLog.h"
#include "Support/LogCapture.h"
#include "Support/UiMsgRecorder.h"

namespace GuildCliPeerTest {

// The feed calls this before its client member is built, because the client's property context
// must already have room for both modules.
void RegisterContexts() {
    GuildCliRegisterContext();
    MissionCliRegisterContext();
}

// Sixteen equal bytes, so a test names a guild key by one number and can recognise it again by its
// first byte.
std::vector<uint8_t> Key(uint8_t n) {
    return std::vector<uint8_t>(16, n);
}

using Records = std::vector<UiMsgRecorder::Record>;

// Each test gets its own feed and client, but the feeds within one test share that client: every
// Feed connects anew while the guild records stored by earlier ones stay. Later steps build on
// this, so their order matters.
class GuildCliPeerTest : public testing::Test {
protected:
    static PeerStep Send(uint32_t id, std::initializer_list<uint32_t> words) { return PeerSend(id, PeerWords(words)); }
    static void AddWords(std::vector<PeerValue>* values, std::initializer_list<uint32_t> words) {
        for (uint32_t word : words)
            values->push_back(PeerWord(word));
    }
    // A short store: cape {1..7}, faction 2 with standing 300.
    static PeerStep Short(uint32_t id, uint8_t key, uint32_t status, uint32_t storeFlags = 0) {
        std::vector<PeerValue> v = {PeerWord(id), PeerBytes(Key(key)), PeerText(u"Guild"), PeerText(u"GT"),
                                    PeerWord(status)};
        // The seven cape words come first, then faction, standing and the store flags. Distinct
        // cape values let a getter's answer show which word it read: shape is 4, emblem 6, style
        // 7.
        AddWords(&v, {1, 2, 3, 4, 5, 6, 7, 2, 300, storeFlags});
        return PeerSend(287, v);
    }
    // A full store: value D 9, values C, B, A 30, 20, 10.
    static PeerStep Full(uint32_t id, uint8_t key, uint32_t status, uint32_t faction = 2, uint32_t standing = 300,
                         uint32_t storeFlags = 0) {
        // Value D travels ahead of the cape words, while C, B and A follow the standing, so
        // GuildCliGetValueA must give 10, the last of the three.
        std::vector<PeerValue> v = {PeerWord(id),    PeerBytes(Key(key)), PeerText(u"Guild"),
                                    PeerText(u"GT"), PeerWord(status),    PeerWord(9)};
        AddWords(&v, {1, 2, 3, 4, 5, 6, 7, faction, standing, 30, 20, 10, storeFlags});
        return PeerSend(288, v);
    }
    // Rank 3 makes the guild a leader of the alliance in these tests; the last word is fixed at 0.
    static PeerStep Relation(uint32_t id, uint8_t key, uint32_t rank) {
        return PeerSend(277, {PeerWord(id), PeerBytes(Key(key)), PeerWord(rank), PeerWord(0)});
    }
    static PeerStep Join(uint32_t id, uint8_t key, uint32_t rank) {
        return PeerSend(279, {PeerWord(id), PeerBytes(Key(key)), PeerWord(rank)});
    }
    static PeerStep Member(const char16_t* name, uint32_t rank) {
        // The second name is left empty on purpose: the client then uses the first name there,
        // which the roster test checks on Cid.
        std::vector<PeerValue> v = {PeerText(name), PeerText(u""), PeerText(u"third"), PeerText(u"text")};
        AddWords(&v, {5, 6, 7, 8, rank});
        return PeerSend(294, v);
    }
    static PeerStep Invite(uint8_t key, uint32_t kind) {
        return PeerSend(290, {PeerBytes(Key(key)), PeerText(u"Other"), PeerText(u"OT"), PeerText(u"Inviter"),
                              PeerWord(1), PeerWord(2), PeerWord(kind)});
    }
    static PeerStep Name(uint32_t id, const char16_t* name) { return PeerSend(id, {PeerText(name)}); }
    static PeerStep MapEntry(uint32_t sortKey, uint32_t kind) {
        std::vector<PeerValue> v = PeerWords({sortKey, 1, kind, 2});
        v.push_back(PeerText(u"Mapped"));
        v.push_back(PeerText(u"MP"));
        AddWords(&v, {1, 2, 3, 4, 5, 6, 7});
        return PeerSend(281, v);
    }
    // Every record found under its own key, and the index holding the records and nothing else.
    static void ExpectKeyIndexConsistent() {
        // The lookup shows that each record can be reached by its key; the two counts catch what
        // it can't, an index node left behind by a record that is gone. The ASSERT returns from
        // this helper only, so the calling test goes on after it fails.
        GuildCliTable& t = GuildCliContextGet()->guilds;
        unsigned records = 0, indexed = 0;
        for (unsigned i = 0; i < t.records.Count(); ++i) {
            if (!t.records[i]) continue;
            ++records;
            const GuildCliGuildNode* found = GuildCliFindKey(t.records[i]->g.key);
            ASSERT_TRUE(found) << i;
            EXPECT_EQ(MemCmp(found->g.key, t.records[i]->g.key, 16), 0);
        }
        for (GuildCliGuildNode* n = t.keyIndex.Head(); n; n = t.keyIndex.Next(n))
            ++indexed;
        EXPECT_EQ(indexed, records);
    }

    // Only the guild rows are added to the channel here. The mission module gives its context but
    // no rows, so its messages are not part of what the test feeds.
    CGameMsgFeed feed{RegisterContexts, [] { MsgChannelRegisterRows(MSG_PROTOCOL_GAME, GuildCliMsgRows()); }};
};

TEST_F(GuildCliPeerTest, GuildRecordsAndThePlayersGuild) {
    // The number beside a code is how many words of that message the recorder keeps. This recorder
    // lives to the end of the test, so the counts checked below cover all the feeds before them.
    UiMsgRecorder recorder({{UI_MSG_GUILD_NOTICE, 4}, {UI_MSG_GUILD_ENTRY_CHANGED, 1}});
    ASSERT_TRUE(feed.Feed({Short(3, 1, 19), Full(4, 2, 45, 2, 300, 1), Relation(4, 2, 1), Short(5, 5, 20, 2)}))
        << feed.Error();
    feed.Run([] {
        // The cape appears between status 19 and 20: slot 3 gives none, while slot 5, one higher,
        // does.
        EXPECT_FALSE(GuildCliGetCape(3)); // status 19
        EXPECT_EQ(GuildCliGetCape(5)->emblem, 6u);
        EXPECT_EQ(GuildCliGetCape(5)->style, 7u);
        // 7 is the value for a guild that has none of its own, not the cape's last word: guild 9,
        // which has no record, answers the same.
        EXPECT_EQ(GuildCliGetValueD(3), 7u); // short stores leave it
        EXPECT_EQ(GuildCliGetValueD(9), 7u); // missing
        EXPECT_EQ(GuildCliGetValueD(4), 9u);
        EXPECT_EQ(GuildCliGetValueA(4), 10u);
        EXPECT_TRUE(GuildCliHasAlliance(4));
        EXPECT_TRUE(GuildCliIsFlag2Set(4));
        EXPECT_EQ(GuildCliGetTableGuildId(), 5u);
        EXPECT_EQ(std::u16string(GuildCliGetTag(3)), u"GT");
        EXPECT_FALSE(GuildCliGetName(0)); // no guild of the player's
    });
    // Another guild's key in slot 4 clears its flags and values; its own key again brings the alliance mark back.
    ASSERT_TRUE(feed.Feed({Short(4, 6, 45)})) << feed.Error();
    feed.Run([] {
        EXPECT_FALSE(GuildCliHasAlliance(4));
        EXPECT_FALSE(GuildCliIsFlag2Set(4));
        EXPECT_EQ(GuildCliGetValueA(4), 0u);
        // Back to the default 7 rather than the 9 stored before, since the slot now belongs to
        // another key.
        EXPECT_EQ(GuildCliGetValueD(4), 7u);
        // Slot 4 has just changed from key 2 to key 6, so a node still indexed under key 2 would
        // make the counts differ here.
        ExpectKeyIndexConsistent();
    });
    ASSERT_TRUE(feed.Feed({Short(4, 2, 45)})) << feed.Error();
    // No relation was sent again, so the mark comes from the one kept under key 2 while the slot
    // held another guild.
    feed.Run([] { EXPECT_TRUE(GuildCliHasAlliance(4)); });

    // The hall counts from status 40; the notice author only with a notice.
    feed.Run([] { CallLogClear(); });
    // Status 39 is one short of the hall's limit. Mission 200 is stored all the same, because the
    // next feed sends only status 40 and then expects to read 200.
    ASSERT_TRUE(feed.Feed(
        {Join(4, 2, 5), Send(301, {200}), Send(293, {4, 39}), PeerSend(302, {PeerText(u""), PeerText(u"Ann")})}))
        << feed.Error();
    feed.Run([] {
        EXPECT_EQ(GuildCliGetPlayerGuildId(), 4u);
        // MISSIONS, one past the valid mission ids, is the answer for no hall.
        EXPECT_EQ(GuildCliGetHallMission(), MISSIONS);
        EXPECT_EQ(std::u16string(GuildCliGetNoticeAuthor()), u"");
        // Slot 0 stands for the player's own guild, so this reads slot 4, whose fourth cape word
        // is the shape.
        EXPECT_EQ(GuildCliGetCape(0)->shape, 4u);
        EXPECT_TRUE(GuildCliIsPlayerLeader());
        EXPECT_EQ(CallLogCount(), 0u); // no chat line
    });
    ASSERT_TRUE(feed.Feed({Send(293, {4, 40}), PeerSend(302, {PeerText(u"Hello"), PeerText(u"Ann")}), Send(306, {5}),
                           Send(306, {3}), Send(306, {0}), Send(306, {2})}))
        << feed.Error();
    feed.Run([] {
        EXPECT_EQ(GuildCliGetHallMission(), 200u);
        EXPECT_EQ(std::u16string(GuildCliGetNoticeAuthor()), u"Ann");
        // The values came as 5, 3, 0, 2, and the answer is the 2 that followed the 0, not the
        // largest one sent.
        EXPECT_EQ(GuildCliGetHighValue(), 2u);
        char line[CALL_LOG_CHARS];
        // The one line comes from the notice double, which logs the channel number and not the
        // text; the empty notice of the feed before logged nothing.
        ASSERT_EQ(CallLogCount(), 1u);
        CallLogGet(0, line);
        EXPECT_STREQ(line, "Notice 10");
        CallLogClear();
    });
    // {notice, author}: with an empty notice the author is that empty text.
    std::vector<UiMsgRecorder::Record> notices = recorder.Of(UI_MSG_GUILD_NOTICE);
    ASSERT_EQ(notices.size(), 2u);
    // Words 0 and 1 together are the notice and words 2 and 3 the author, so equal pairs mean that
    // both are the very same text, not just equal ones.
    EXPECT_EQ(notices[0].words[0], notices[0].words[2]);
    EXPECT_EQ(notices[0].words[1], notices[0].words[3]);
    EXPECT_NE(notices[1].words[0], notices[1].words[2]);
    EXPECT_EQ(recorder.Of(UI_MSG_GUILD_ENTRY_CHANGED).size(), 4u);

    // Leaving keeps the guild table; leaving the game drops it.
    ASSERT_TRUE(feed.Feed({PeerSend(280)})) << feed.Error();
    feed.Run([] {
        EXPECT_EQ(GuildCliGetPlayerGuildId(), 0u);
        // Slot 0 no longer leads to a guild, while the record in slot 4 keeps the status 40 it
        // had.
        EXPECT_EQ(GuildCliGetStatus(0), 0u);
        EXPECT_EQ(GuildCliGetStatus(4), 40u);
        EXPECT_EQ(std::u16string(GuildCliGetName(3)), u"Guild");
        GuildCliLeaveGame();
        EXPECT_FALSE(GuildCliGetName(3));
    });
}

TEST_F(GuildCliPeerTest, RequestsAndTheirGates) {
    UiMsgRecorder recorder({{UI_MSG_GUILD_REQUEST_RESULT, 2}, {UI_MSG_GUILD_STATUS, 2}});
    // The state the requests are judged by: the player holds rank 4 in guild 1, no alliance
    // relation is sent, and the invitation with key 9 takes slot 1.
    ASSERT_TRUE(feed.Feed({Full(1, 1, 20), Full(2, 2, 20), Join(1, 1, 4), Send(293, {2, 41}), Invite(9, 1)}))
        << feed.Error();
    EXPECT_EQ(recorder.Of(UI_MSG_GUILD_STATUS), (Records{{UI_MSG_GUILD_STATUS, {2, 41}}}));
    // The extra frame-rate exchange at the front gives WaitSteps(2) something to wait for, so the
    // requests are made on a connection that has carried messages both ways. The three ids are
    // then expected in the order in which the permitted requests leave.
    ASSERT_TRUE(feed.Start({PeerSend(GAME_SMSG_FRAME_RATE), PeerExpect(GAME_CMSG_FRAME_RATE), PeerExpect(181),
                            PeerExpect(182), PeerExpect(187)}));
    ASSERT_TRUE(feed.WaitSteps(2));
    feed.Run([] {
        // Six calls with the numbers 7 to 12 can be told apart afterwards: 7, 10 and 12 are sent,
        // 8 and 9 are answered with a result message, and 11 is dropped without either.
        GuildCliRequest181Kind1(u"A name of the guild longer than thirty-one", 7); // rank 4 may
        GuildCliRequest181Kind0(u"x", 8);                                          // the leader only
        GuildCliRequest182(5, 9);                                                  // an empty slot
        GuildCliRequest182(1, 10);
        GuildCliRequest188(11); // the own guild leads its alliance
        GuildCliRequest187(12);
    });
    ASSERT_TRUE(feed.Finish()) << feed.Error();
    // The first word is the caller's number and the second the reason: 25 for lacking the rank, 17
    // for an invitation slot that is empty.
    EXPECT_EQ(recorder.Of(UI_MSG_GUILD_REQUEST_RESULT),
              (Records{{UI_MSG_GUILD_REQUEST_RESULT, {8, 25}}, {UI_MSG_GUILD_REQUEST_RESULT, {9, 17}}}));
    std::vector<PeerMsg> sent;
    // Received holds only this last connection's messages, because Start makes a new result. The
    // frame-rate answers are the script's own and are left out.
    for (const PeerMsg& msg : feed.Received())
        if (msg.id != GAME_CMSG_FRAME_RATE) sent.push_back(msg);
    ASSERT_EQ(sent.size(), 3u);
    // The name is cut to 31 characters, which ends exactly after "than".
    EXPECT_EQ(sent[0].fields,
              (std::vector<PeerValue>{PeerWord(7), PeerText(u"A name of the guild longer than"), PeerWord(1)}));
    // The request was made by slot number, and the message carries the key of the invitation in
    // that slot.
    EXPECT_EQ(sent[1].fields, (std::vector<PeerValue>{PeerWord(10), PeerBytes(Key(9)), PeerWord(1)}));
    EXPECT_EQ(sent[2].fields, PeerWords({12}));
}

TEST_F(GuildCliPeerTest, MembersInvitationsAndEvents) {
    UiMsgRecorder recorder({{UI_MSG_GUILD_MEMBER_ADDED, 0}, {UI_MSG_GUILD_MEMBER_REMOVED, 1}});
    // Ann, Bob and Cid take slots 1, 2 and 3. Removing Bob and Ann frees 2 and 1, which Dan and
    // Eve then fill, while Cid keeps slot 3: a member's slot does not move when others leave.
    ASSERT_TRUE(feed.Feed({Member(u"Ann", 2), Member(u"Bob", 3), Member(u"Cid", 1), Name(295, u"Bob"),
                           Name(295, u"Ann"), Member(u"Dan", 1), Member(u"Eve", 1)}))
        << feed.Error();
    feed.Run([] {
        EXPECT_EQ(std::u16string(GuildCliGetMember(1)->name), u"Dan");
        EXPECT_EQ(std::u16string(GuildCliGetMember(2)->name), u"Eve");
        EXPECT_EQ(std::u16string(GuildCliGetMember(3)->secondName), u"Cid"); // an empty second name
        // Slots count from 1, so 0 is no member.
        EXPECT_FALSE(GuildCliGetMember(0));
        uint32_t cursor = 0, count = 0;
        while (GuildCliNextMember(&cursor))
            ++count;
        EXPECT_EQ(count, 3u);
    });
    // Dropping the earlier records lets the next check compare the whole list by position.
    recorder.records.clear();
    ASSERT_TRUE(feed.Feed({Member(u"Eve", 3)})) << feed.Error();
    // A name already in the roster replaces its member: first the removal of Eve's slot 2, then
    // the addition, and nothing else.
    ASSERT_EQ(recorder.records.size(), 2u);
    EXPECT_EQ(recorder.records[0], (UiMsgRecorder::Record{UI_MSG_GUILD_MEMBER_REMOVED, {2}}));
    EXPECT_EQ(recorder.records[1].code, UI_MSG_GUILD_MEMBER_ADDED);

    // Rank changes move the counts; an update for a name without a member waits for the next 297.
    ASSERT_TRUE(feed.Feed({Member(u"Fay", 2), Send(300, {5}), Name(297, u"Eve")})) << feed.Error();
    // 300 only stores the new rank; 297 names the member that takes it. Fay's rank 2 does not
    // count as an officer, so Eve's 5 makes the count 1.
    feed.Run([] { EXPECT_EQ(GuildCliGetOfficerCount(), 1u); }); // Eve 3 -> 5
    // 300 and 299 collect into one pending update. "Nobody" matches no member and must leave it
    // pending, so that Fay then takes rank 4, 70 and 80 together.
    ASSERT_TRUE(feed.Feed({Send(300, {4}), Send(299, {70, 80}), Name(297, u"Nobody"), Name(297, u"Fay")}))
        << feed.Error();
    feed.Run([] {
        EXPECT_EQ(GuildCliGetOfficerCount(), 2u); // Fay 2 -> 4
        uint32_t cursor = 0;
        const GuildCliMember* m;
        // The empty body is meant: the cursor moves on until Fay is found or the roster ends, and
        // the ASSERT below catches the second case.
        while ((m = GuildCliNextMember(&cursor)) && std::u16string(m->name) != u"Fay") {
        }
        ASSERT_TRUE(m);
        EXPECT_EQ(m->awayMinutes, 70u);
        EXPECT_EQ(m->value8, 80u);
        // Applying the update uses it up, so a later 297 can't give the same values to another
        // member.
        EXPECT_FALSE(GuildCliContextGet()->memberUpdate);
    });

    // Invitations: another kind of the right key stays; joining a guild drops kind 2 silently.
    ASSERT_TRUE(feed.Feed({Invite(1, 0), Invite(1, 2), Invite(2, 1), PeerSend(291, {PeerBytes(Key(1)), PeerWord(1)})}))
        << feed.Error();
    feed.Run([] {
        // The invitations take slots 1, 2 and 3. The 291 names key 1 with kind 1, but key 1 came
        // with kinds 0 and 2, so all three stay.
        EXPECT_EQ(GuildCliGetInviteCount(0) + GuildCliGetInviteCount(1) + GuildCliGetInviteCount(2), 3u);
        EXPECT_EQ(GuildCliGetInviteKey(3)[0], 2);
    });
    // The join removes slot 2, of kind 2, and the 291, now with the matching kind 0, removes slot
    // 1.
    ASSERT_TRUE(feed.Feed({Full(7, 7, 20), Join(7, 7, 1), PeerSend(291, {PeerBytes(Key(1)), PeerWord(0)})}))
        << feed.Error();
    feed.Run([] {
        EXPECT_EQ(GuildCliGetInviteCount(2), 0u);
        EXPECT_EQ(GuildCliGetInviteCount(0), 0u);
        EXPECT_FALSE(GuildCliGetInvite(1));
        // The survivor keeps slot 3; invitations don't move down into freed slots.
        EXPECT_TRUE(GuildCliGetInvite(3));
    });

    // Event ids start again at 0 after a clear.
    ASSERT_TRUE(feed.Feed({PeerSend(286, {PeerWord(1), PeerText(u"")}), PeerSend(286, {PeerWord(2), PeerText(u"")}),
                           PeerSend(280), PeerSend(286, {PeerWord(3), PeerText(u"")})}))
        << feed.Error();
    // Values 1 and 2 had ids 0 and 1; the 280 cleared them, so value 3 gets id 0 and id 1 is
    // empty.
    feed.Run([] {
        EXPECT_EQ(GuildCliGetEvent(0)->value, 3u);
        EXPECT_FALSE(GuildCliGetEvent(1));
        EXPECT_FALSE(GuildCliGetMember(1)); // the roster went with the guild
        EXPECT_EQ(GuildCliGetOfficerCount(), 0u);
    });
}

TEST_F(GuildCliPeerTest, AllianceAndMapEntries) {
    UiMsgRecorder recorder({{UI_MSG_GUILD_ALLIANCE_RELATION, 1}, {UI_MSG_GUILD_ALLIANCE_CLEARED, 0}});
    // The standings 100, 200, 400 and 800 add up differently for every choice of guilds, so a
    // total tells exactly which were counted: 600 can only be 200 + 400.
    ASSERT_TRUE(
        feed.Feed({Full(1, 1, 20, 2, 100), Full(2, 2, 20, 2, 200), Full(3, 3, 20, 2, 400), Full(4, 4, 20, 1, 800),
                   Join(1, 1, 5), Invite(8, 0), Relation(2, 2, 3), Relation(3, 3, 3), Relation(4, 4, 2)}))
        << feed.Error();
    feed.Run([] {
        EXPECT_EQ(GuildCliGetAllianceLeaderId(), 3u); // the later leader stands first
        // Rank 5 in the guild is not enough for this answer: it is false while another guild leads
        // the alliance and true once the alliance is cleared below.
        EXPECT_FALSE(GuildCliIsPlayerLeader());
        EXPECT_EQ(GuildCliGetInviteCount(0), 0u); // rank 2 drops kind 0
        uint32_t faction, total;
        GuildCliGetAllianceFaction(&faction, &total);
        EXPECT_EQ(faction, 2u);
        EXPECT_EQ(total, 600u); // guilds 3 and 2; 4 stands with another faction
        EXPECT_EQ(GuildCliGetAllianceRank(4), 2u);
        EXPECT_EQ(GuildCliGetAllianceRank(0), 3u);
    });
    // Three relations were fed but just two messages are expected. The whole list is compared, so
    // an extra one fails the test.
    EXPECT_EQ(recorder.records,
              (Records{{UI_MSG_GUILD_ALLIANCE_RELATION, {1}}, {UI_MSG_GUILD_ALLIANCE_RELATION, {1}}}));
    recorder.records.clear();
    ASSERT_TRUE(feed.Feed({Relation(3, 3, 1)})) << feed.Error(); // replaces the leader
    EXPECT_EQ(recorder.records, (Records{{UI_MSG_GUILD_ALLIANCE_RELATION, {3}}}));
    // Guild 2 was also sent with rank 3, so it becomes the leader once guild 3 drops to rank 1.
    feed.Run([] { EXPECT_EQ(GuildCliGetAllianceLeaderId(), 2u); });

    recorder.records.clear();
    ASSERT_TRUE(feed.Feed({PeerSend(278, {PeerBytes(Key(1))})})) << feed.Error(); // the own guild
    EXPECT_EQ(recorder.records, (Records{{UI_MSG_GUILD_ALLIANCE_CLEARED, {0}}}));
    // Without relations the own guild stands alone: it is its own leader, the only one in the walk
    // and the only standing in the total, yet it does not count as having an alliance.
    feed.Run([] {
        EXPECT_EQ(GuildCliGetAllianceLeaderId(), 1u);
        EXPECT_TRUE(GuildCliIsPlayerLeader());
        EXPECT_FALSE(GuildCliHasAlliance(1));
        const GuildCliRelation* own = GuildCliNextAllianceGuild(nullptr);
        ASSERT_TRUE(own);
        EXPECT_EQ(own->guildId, 1u);
        EXPECT_FALSE(GuildCliNextAllianceGuild(own));
        uint32_t faction, total;
        GuildCliGetAllianceFaction(&faction, &total);
        EXPECT_EQ(total, 100u);
    });

    // A batch is sorted when committed; the next entry starts a new list.
    ASSERT_TRUE(feed.Feed({MapEntry(500, 0), MapEntry(7, 1), MapEntry(60000, 5), MapEntry(30, 0), Send(282, {9, 4})}))
        << feed.Error();
    // The keys came as 500, 7, 60000, 30 and stand as 7, 30, 500, 60000 after the commit. Kind 0
    // came twice and kind 1 once, which gives 3.
    feed.Run([] {
        const GuildCliMapData& d = GuildCliContextGet()->mapData;
        ASSERT_EQ(d.entries.Count(), 4u);
        EXPECT_EQ(d.entries[0].sortKey, 7u);
        EXPECT_EQ(d.entries[3].sortKey, 60000u);
        EXPECT_EQ(d.kindCounts[0] + d.kindCounts[1], 3u); // kind 5 is kept, not counted
        EXPECT_EQ(GuildCliFindMapEntry(500)->kind, 0u);
        EXPECT_FALSE(GuildCliFindMapEntry(8));
        EXPECT_EQ(GuildCliGetMapValue(), 4u);
    });
    ASSERT_TRUE(feed.Feed({MapEntry(1, 0)})) << feed.Error();
    // One entry, not five: the earlier commit closed the old list.
    feed.Run([] { EXPECT_EQ(GuildCliContextGet()->mapData.entries.Count(), 1u); });
}

// Messages for guilds without a record are one Error line each; random records of every row never stop the client,
// and stores into one slot keep the key index whole.
TEST_F(GuildCliPeerTest, HostileServer) {
    CLogCapture log;
    ASSERT_TRUE(
        feed.Feed({Join(9, 1, 5), Send(285, {9, 1}), Send(289, {9, 1, 1}), Send(292, {9, 1}), Send(293, {9, 1}),
                   Send(303, {9, 1}), Send(303, {9, 2}), Send(301, {900}), Relation(9, 1, 3), Name(297, u"Nobody"),
                   Member(u"Ann", 6), Name(297, u"Ann"), Member(u"Bob", 200), Invite(1, 3), Send(300, {9}),
                   Name(297, u"Ann"), PeerSend(302, {PeerText(u"Hi\u0001"), PeerText(u"Ann")}), Short(2, 2, 20)}))
        << feed.Error();
    std::vector<std::string> errors = ErrorLines(log);
    // Asserted first, because the lines below are read by index and a shorter list would be read
    // past its end.
    ASSERT_EQ(errors.size(), 10u);
    // Texts that become parameters of the client's own texts hold no control characters.
    EXPECT_EQ(errors[9], "2:Guild: message 302: text with a control character, of length 3 refused");
    EXPECT_EQ(errors[0], "2:Guild: message 279: guild 9 refused");
    EXPECT_EQ(errors[6], "2:Guild: message 301: hall mission 900 refused");
    EXPECT_EQ(errors[7], "2:Guild: 9 Rank: 3");
    EXPECT_EQ(errors[8], "2:Guild: message 297: no member update to apply");
    feed.Run([] {
        EXPECT_EQ(GuildCliGetPlayerGuildId(), 0u);
        EXPECT_EQ(GuildCliGetHallMission(), MISSIONS);
        // Out-of-range values that are stored without an Error line must still count nowhere:
        // ranks 9 and 200 are no officers, and an invitation of kind 3 is in none of the three
        // counts.
        EXPECT_EQ(GuildCliGetOfficerCount(), 0u);
        // The rank 9 that 300 left pending replaced the 6 Ann came with.
        EXPECT_EQ(GuildCliGetMember(1)->rank, 9u);
        EXPECT_EQ(GuildCliGetInvite(1)->kind, 3u);
        EXPECT_EQ(GuildCliGetInviteCount(0) + GuildCliGetInviteCount(1) + GuildCliGetInviteCount(2), 0u);
        // The refused text left the notice empty instead of being stored in part.
        EXPECT_EQ(GuildCliGetNotice()[0], 0);
    });

    std::vector<PeerStep> steps;
    // Short and full stores take turns on slot 1 with the keys 0, 1, 1, 0, 2, 2, so a store meets
    // both an unchanged and a changed key. The last key is also the one slot 2 was given above,
    // which covers two slots that share a key.
    for (uint8_t i = 0; i < 6; ++i)
        steps.push_back(i % 2 ? Full(1, i % 3, 20) : Short(1, i / 2, 20));
    ASSERT_TRUE(feed.Feed(steps)) << feed.Error();
    feed.Run([] { ExpectKeyIndexConsistent(); });

    // The values are made from each row's field list in the mirrored channel, so the records are
    // well framed and reach the handlers with random contents.
    CPeerHostile hostile(141);
    unsigned count = GuildCliMsgRows()->handlerCount;
    const MsgHandlerEntry* rows = GuildCliMsgRows()->handlers;
    steps.clear();
    // Each round sends every guild row once in table order, so later rounds meet the state that
    // earlier random records left behind.
    for (unsigned round = 0; round < 12; ++round) {
        for (unsigned i = 0; i < count; ++i)
            steps.push_back(PeerSend(rows[i].msg[0], hostile.Values(feed.Channel().toClient.at(rows[i].msg[0]))));
    }
    ASSERT_TRUE(feed.Feed(steps)) << feed.Error();
    // The capture was last read before the stores into slot 1, so this covers them and the random
    // records. A line from outside the guild module fails the check, as rfind at position 0 tests
    // for the prefix.
    for (const std::string& line : ErrorLines(log))
        EXPECT_EQ(line.rfind("2:Guild: ", 0), 0u) << line;
    feed.Run([] {
        ExpectKeyIndexConsistent();
        // Reset has to empty the index even after random records have filled the table.
        GuildCliReset();
        EXPECT_FALSE(GuildCliContextGet()->guilds.keyIndex.Head());
    });
}

} // namespace GuildCliPeerTest
