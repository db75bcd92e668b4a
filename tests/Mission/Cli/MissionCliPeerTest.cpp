// The mission rows through the real game connection, the loopback peer playing the game server: entering a map,
// the map information of an observer, the broadcasts of simple messages, refused maps, and the reconnect record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Account/Cli/AccountCliLocal.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Time.h"
#include "Const/ConstMission.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Map/MapForTest.h"
#include "Engine/Text/Text.h"
#include "GameState/GameMsgFeed.h"
#include "GameState/GameStateHandOvers.h"
#include "GameState/HostileRecords.h"
#include "Guild/Cli/GuildCli.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Party/Cli/PartyCli.h"
#include "Support/CallLog.h"
#include "Support/FrameRoot.h"
#include "Support/LogCapture.h"
#include "Support/UiMsgRecorder.h"
#include "Trade/Cli/TradeCliLocal.h"

namespace MissionCliPeerTest {

std::vector<std::string> CallLog() {
    std::vector<std::string> lines;
    char line[CALL_LOG_CHARS];
    for (unsigned i = 0; CallLogGet(i, line); ++i)
        lines.push_back(line);
    return lines;
}

// Leaving a game resets the account, item, party and trade clients too.
void RegisterContexts() {
    AccountCliRegisterContext();
    ItemCliRegisterContext();
    GuildCliRegisterContext();
    MissionCliRegisterContext();
    PartyCliRegisterContext();
    TradeCliRegisterContext();
}

class MissionCliPeerTest : public testing::Test {
protected:
    // 408: player, mission, map kind, district, district region, observing.
    static PeerStep MapInfo(uint32_t mission, uint32_t kind, uint32_t observing) {
        return PeerSend(408, PeerWords({3, mission, kind, 2, 1, observing}));
    }
    std::vector<PeerMsg> Sent(uint32_t id) {
        std::vector<PeerMsg> found;
        for (const PeerMsg& msg : feed.Received())
            if (msg.id == id) found.push_back(msg);
        return found;
    }

    CGcArchive archive; // before the client: the reconnect record's home
    CGameMsgFeed feed{RegisterContexts, [] { MsgChannelRegisterRows(MSG_PROTOCOL_GAME, MissionCliMsgRows()); }};
};

// The connect reply and the map information arrive in either order; 145 goes out once, after both.
// The entry carries the text and audio languages the interface chose; a language past 10 keeps the last one.
TEST_F(MissionCliPeerTest, EnteringSendsTheEntryOnceBothRepliesArrived) {
    UiMsgRecorder recorder({{UI_MSG_MAP_LOAD_END, 8}});
    feed.Run([] {
        MissionCliSetLanguage(3);
        MissionCliSetAudioLanguage(5);
        MissionCliSetAudioLanguage(11);
        MissionCliStart();
    });
    ASSERT_TRUE(feed.Feed({MapInfo(5, MISSION_MAP_OUTPOST, 0), PeerExpect(145)})) << feed.Error();
    feed.Run([] {
        MissionCliSetLanguage(0);
        MissionCliSetAudioLanguage(0);
    });
    std::vector<PeerMsg> entries = Sent(145);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].fields, PeerWords({3, 5}));
    EXPECT_TRUE(Sent(137).empty());
    ASSERT_EQ(recorder.Of(UI_MSG_MAP_LOAD_END).size(), 1u);
    EXPECT_EQ(recorder.Of(UI_MSG_MAP_LOAD_END)[0].words[0], 0u);
    feed.Run([] {
        EXPECT_TRUE(MissionCliIsConnected());
        EXPECT_EQ(MissionCliGetMissionId(), 5u);
        EXPECT_EQ(MissionCliGetOwnMissionId(), 5u);
        EXPECT_EQ(MissionCliGetMap(), (unsigned)MISSION_MAP_OUTPOST);
        EXPECT_EQ(MissionCliGetDistrict(), 2);
        EXPECT_EQ(MissionCliGetPlayerId(), 3u);
        EXPECT_FALSE(MissionCliIsObserver());
        MissionCliStop();
        EXPECT_FALSE(MissionCliIsConnected());
    });
}

TEST_F(MissionCliPeerTest, APvpMapEntersWith137) {
    feed.Run([] { MissionCliStart(); });
    ASSERT_TRUE(feed.Feed({PeerSend(392), PeerExpect(137)})) << feed.Error();
    EXPECT_TRUE(Sent(145).empty());
    feed.Run([] {
        EXPECT_TRUE(MissionCliIsPvpMap());
        MissionCliStop();
    });
}

// An observer's map leaves the own map alone; a map outside the table, or a player id that no table holds (class
// bits, past the cap), is refused with one Error line.
TEST_F(MissionCliPeerTest, ObservingKeepsTheOwnMapAndUnknownMapsAreRefused) {
    CLogCapture log;
    ASSERT_TRUE(feed.Feed({MapInfo(7, MISSION_MAP_GAME, 1), MapInfo(900, 0, 0), MapInfo(MISSIONS, 0, 0),
                           MapInfo(8, 3, 0), PeerSend(408, PeerWords({0xF0000001, 8, 1, 2, 1, 0})),
                           PeerSend(408, PeerWords({0x0FFFFFFF, 8, 1, 2, 1, 0}))}))
        << feed.Error();
    feed.Run([] {
        EXPECT_EQ(MissionCliGetPlayerId(), 3u);
        EXPECT_EQ(MissionCliGetMissionId(), 7u);
        EXPECT_EQ(MissionCliGetMap(), (unsigned)MISSION_MAP_GAME);
        EXPECT_EQ(MissionCliGetOwnMissionId(), MISSIONS);
        EXPECT_EQ(MissionCliGetOwnMap(), (unsigned)MISSION_MAPS);
        EXPECT_TRUE(MissionCliIsObserver());
    });
    unsigned errors = 0;
    for (const std::u16string& line : log.Lines())
        errors += line[0] == u'2';
    EXPECT_EQ(errors, 1u);
}

// The map's environment as the mission's messages reach it: its shows and fades.
class MissionEnvironment : public CMapAbsentModules {
public:
    void EnvFireworksStart(const char16_t* const textures[4], const char16_t* sky, const char16_t* sound,
                           uint32_t palette) override {
        CallLogAdd("EnvFireworksStart %u %u %u %u %u %u %u", FileIdFromPath(textures[0]), FileIdFromPath(textures[1]),
                   FileIdFromPath(textures[2]), FileIdFromPath(textures[3]), FileIdFromPath(sky), FileIdFromPath(sound),
                   palette);
    }
    void EnvFireworksStop() override { CallLogAdd("EnvFireworksStop"); }
    void EnvFade(uint32_t fromTag, uint32_t toTag, float seconds) override {
        CallLogAdd("EnvFade %u %u %g", fromTag, toTag, seconds);
    }
};

TEST_F(MissionCliPeerTest, ModeAndFireworks) {
    UiMsgRecorder recorder({{UI_MSG_MISSION_MODE_FLAG, 2}, {UI_MSG_MISSION_STATE, 3}});
    MissionEnvironment environment;
    MapModulesSetAllForTest(&environment);
    // Without a map the show and the fade go nowhere.
    CallLogClear();
    ASSERT_TRUE(feed.Feed({PeerSend(425, PeerWords({0})), PeerSend(398, PeerWords({1, 2, 1500}))})) << feed.Error();
    EXPECT_EQ(CallLog(), std::vector<std::string>{});
    feed.Run([] { MapCreate(u"(null)", nullptr, 0); });
    ASSERT_TRUE(
        feed.Feed({PeerSend(403, PeerWords({2})), PeerSend(403, PeerWords({5})), PeerSend(425, PeerWords({3})),
                   PeerSend(425, PeerWords({0})), PeerSend(425, PeerWords({2})), PeerSend(398, PeerWords({1, 2, 1500})),
                   PeerSend(432, PeerWords({0xffff, 0xff, 0xffffffff}))}))
        << feed.Error();
    feed.Run([] { MapDestroy(); });
    MapModulesSetAllForTest(nullptr);
    EXPECT_EQ(
        recorder.Of(UI_MSG_MISSION_MODE_FLAG),
        (std::vector<UiMsgRecorder::Record>{{UI_MSG_MISSION_MODE_FLAG, {0, 1}}, {UI_MSG_MISSION_MODE_FLAG, {0, 0}}}));
    EXPECT_EQ(recorder.Of(UI_MSG_MISSION_STATE),
              (std::vector<UiMsgRecorder::Record>{{UI_MSG_MISSION_STATE, {0xffff, 0xff, 0xffffffff}}}));
    EXPECT_EQ(CallLog(), (std::vector<std::string>{"EnvFireworksStart 158346 277110 33265 277110 277110 158358 0",
                                                   "EnvFireworksStop", "EnvFade 1 2 1.5"}));
}

// The record: 73 bytes ending in the CRC of the bytes before; only with an instance flag and off PvP maps.
TEST_F(MissionCliPeerTest, ReconnectRecord) {
    feed.Run([] {
        const uint8_t id[16] = {1, 2, 3};
        MissionCliContext* c = MissionCliContextGet();
        MissionCliSetCharacter(id);
        c->connection = {0x01020304, 9, 1, {7, 7, 7}, 11, 0, 12};
        MissionCliWriteReconnectRecord();
        HFile file = FileOpenId(MISSION_RECONNECT_FILE_ID, FILE_OPEN_READ, nullptr);
        ASSERT_TRUE(file);
        unsigned bytes = 0;
        const uint8_t* data = (const uint8_t*)FileLock(file, &bytes);
        ASSERT_EQ(bytes, MISSION_RECONNECT_BYTES);
        std::vector<uint8_t> record(data, data + bytes);
        FileUnlock(file, data);
        HandleClose(file);
        EXPECT_EQ(record[0], 1);
        EXPECT_EQ(ReadLe32(&record[5]), 0x01020304u);
        EXPECT_EQ(ReadLe32(&record[13]), 1u);
        EXPECT_EQ(ReadLe32(&record[69]), Crc32(0, record.data(), 69));
        EXPECT_TRUE(MissionCliHasReconnectRecord(id));
        uint8_t key[24];
        MissionCliGetReconnectKey(key);
        EXPECT_EQ(key[0], 7);

        auto write = [](const std::vector<uint8_t>& bytes) {
            HFile out = FileOpenId(MISSION_RECONNECT_FILE_ID, FILE_OPEN_WRITE | FILE_OPEN_CUT, nullptr);
            FileWrite(out, bytes.data(), (unsigned)bytes.size());
            HandleClose(out);
        };
        std::vector<uint8_t> longer = record;
        longer.push_back(0);
        write(longer);
        EXPECT_FALSE(MissionCliHasReconnectRecord(id));
        for (unsigned at : {0u, 20u, 60u, 72u}) {
            std::vector<uint8_t> flipped = record;
            flipped[at] ^= 0x10;
            write(flipped);
            EXPECT_FALSE(MissionCliHasReconnectRecord(id)) << at;
        }
        write(record);
        const uint8_t other[16] = {9};
        EXPECT_FALSE(MissionCliHasReconnectRecord(other));

        c->gameFlags |= MISSION_GAME_FLAG_PVP;
        MissionCliWriteReconnectRecord();
        EXPECT_FALSE(FileExistsId(nullptr, MISSION_RECONNECT_FILE_ID, 0));
        c->gameFlags = 0;
        c->connection.instanceFlag = 0;
        write(record);
        MissionCliWriteReconnectRecord();
        EXPECT_FALSE(FileExistsId(nullptr, MISSION_RECONNECT_FILE_ID, 0));
        MemZero(key, sizeof key);
        EXPECT_FALSE(MissionCliReconnect());
    });
}

// A record lasts ten minutes to the minute: written ten minutes ago it is valid to the last moment of that minute,
// and a moment later it is not. The test moves the client's clock, the event context's, from which the record
// takes its minutes.
TEST_F(MissionCliPeerTest, ReconnectRecordLastsTenMinutes) {
    feed.Run([] {
        const uint8_t id[16] = {1, 2, 3};
        MissionCliSetCharacter(id);
        MissionCliContextGet()->connection = {0x01020304, 9, 1, {7, 7, 7}, 11, 0, 12};
        constexpr uint64_t MINUTE = 600000000; // in file-time units, 10,000 to the millisecond
        // Written less than a millisecond into a minute.
        TimeContextAdvance((unsigned)((MINUTE - TimeGetFileTime() % MINUTE + 9999) / 10000));
        ASSERT_LT(TimeGetFileTime() % MINUTE, 10000u);
        MissionCliWriteReconnectRecord();
        unsigned written = TimeGetMinutes();
        EXPECT_TRUE(MissionCliHasReconnectRecord(id));
        TimeContextAdvance(9 * 60000 + 59999);
        EXPECT_EQ(TimeGetMinutes(), written + 9);
        EXPECT_TRUE(MissionCliHasReconnectRecord(id));
        TimeContextAdvance(1);
        EXPECT_EQ(TimeGetMinutes(), written + 10);
        EXPECT_TRUE(MissionCliHasReconnectRecord(id)) << "exactly ten minutes old";
        TimeContextAdvance(59999);
        EXPECT_EQ(TimeGetMinutes(), written + 10);
        EXPECT_TRUE(MissionCliHasReconnectRecord(id)) << "the last moment of the tenth minute";
        TimeContextAdvance(1);
        EXPECT_EQ(TimeGetMinutes(), written + 11);
        EXPECT_FALSE(MissionCliHasReconnectRecord(id)) << "just over ten minutes old";
    });
}

// The game screen's answer to a map load: a frame that starts the load (or not) and keeps the payload's words.
class LoadScreen {
public:
    explicit LoadScreen(bool start) {
        s_current = this;
        m_start = start;
        m_frame = FrameCreate(m_root.Id(), 0, 0, Proc, 0, nullptr);
        FrameRegisterMsg(m_frame, UI_MSG_MAP_LOAD_PROGRESS);
    }
    ~LoadScreen() { s_current = nullptr; }
    std::vector<std::vector<uint32_t>> loads; // mission, map kind, x, y, value, and the path's file id

private:
    static unsigned Proc(const FrameMsgHdr* hdr, void* data, void*) {
        if (!s_current || hdr->msgId != UI_MSG_MAP_LOAD_PROGRESS) return 0;
        const MissionCliMapLoad& p = *(const MissionCliMapLoad*)data;
        s_current->loads.push_back({p.missionId, p.mapKind, p.x, p.y, p.connectFlags, FileIdFromPath(p.path)});
        s_current->angle = p.angle;
        s_current->path = p.path;
        if (s_current->m_start) *p.started = 1;
        return 0;
    }

public:
    float angle = 0;
    std::u16string path;

private:
    static inline LoadScreen* s_current = nullptr;
    bool m_start;
    CFrameRoot m_root;
    FrameId m_frame;
};

// A load the screen starts answers with the client id (after 404); one it does not start, or one whose map file no
// path can name, reports 140.
TEST_F(MissionCliPeerTest, MapLoadAnswersOrReportsTheFailure) {
    std::vector<PeerValue> load = PeerWords({0x1234, 10, 20, 0, 255, 9});
    load.push_back(PeerBytes({0, 0, 0, 0, 0, 0, 0, 0}));
    {
        LoadScreen screen(true);
        ASSERT_TRUE(feed.Feed({MapInfo(5, MISSION_MAP_GAME, 0), PeerSend(404, load), PeerExpect(144)})) << feed.Error();
        ASSERT_EQ(screen.loads.size(), 1u);
        EXPECT_EQ(screen.loads[0], (std::vector<uint32_t>{5, MISSION_MAP_GAME, 10, 20, 9, 0x1234}));
        EXPECT_FLOAT_EQ(screen.angle, 2.0f * 3.1415927f);
        EXPECT_TRUE(Sent(140).empty());
        ASSERT_EQ(Sent(144).size(), 1u);
        // Map file 0 is the empty default map, by the map core's name for it; an id past what a path can name is
        // refused.
        std::vector<PeerValue> other = load;
        other[0] = PeerWord(0);
        ASSERT_TRUE(feed.Feed({PeerSend(404, other), PeerExpect(144)})) << feed.Error();
        ASSERT_EQ(screen.loads.size(), 2u);
        EXPECT_EQ(screen.path, u"(null)");
        other[0] = PeerWord(0xFF00u * 0xFF00u + 1);
        ASSERT_TRUE(feed.Feed({PeerSend(404, other), PeerExpect(140)})) << feed.Error();
        EXPECT_EQ(screen.loads.size(), 2u);
    }
    LoadScreen screen(false);
    ASSERT_TRUE(feed.Feed({PeerSend(404, load), PeerExpect(140)})) << feed.Error();
    EXPECT_TRUE(Sent(144).empty());
}

// A transfer while a connection is being made waits for its reply; its territory byte is sign-extended.
TEST_F(MissionCliPeerTest, ATransferWhileConnectingIsQueued) {
    UiMsgRecorder recorder({{UI_MSG_MAP_LOAD_START, 3}});
    feed.Run([] {
        MissionCliContext* c = MissionCliContextGet();
        c->gameFlags |= MISSION_GAME_FLAG_CONNECTING;
        const uint8_t key[24] = {2, 0, 1};
        MissionCliTransfer(key, 0x0a000001, -2, 44, 1, 6);
        EXPECT_TRUE(c->gameFlags & MISSION_GAME_FLAG_TRANSFER_QUEUED);
        EXPECT_EQ(c->queued.map, 44u);
        EXPECT_EQ(c->queued.server, 0x0a000001u);
        EXPECT_EQ(c->queued.connectValue, 6u);
        EXPECT_EQ(c->queued.lastValue, 0u);
        EXPECT_EQ(NetGameClientGetTerritory(), 0xFFFFFFFEu);
    });
    EXPECT_TRUE(recorder.Of(UI_MSG_MAP_LOAD_START).empty());
}

// Random well-framed records for every row but those the client answers (393, 397, 404, 406, 414, 419) or that
// connect elsewhere (420): nothing is fatal, only the module's own refusals are logged (a refused map once per id), and
// the connection still answers.
TEST_F(MissionCliPeerTest, HostileRecordsAreRefusedNeverFatal) {
    CPeerHostile hostile(138);
    unsigned count = MissionCliMsgRows()->handlerCount;
    const MsgHandlerEntry* rows = MissionCliMsgRows()->handlers;
    std::vector<PeerStep> steps;
    for (unsigned round = 0; round < 12; ++round) {
        for (unsigned i = 0; i < count; ++i) {
            uint32_t id = rows[i].msg[0];
            if (id == 393 || id == 397 || id == 404 || id == 406 || id == 414 || id == 419 || id == 420) continue;
            steps.push_back(PeerSend(id, hostile.Values(feed.Channel().toClient.at(id))));
        }
    }
    CLogCapture log;
    ASSERT_TRUE(feed.Feed(steps)) << feed.Error();
    unsigned refusedMaps = 0;
    for (const std::u16string& line : log.Lines()) {
        if (line[0] != u'2') continue;
        std::string text(line.begin(), line.end());
        refusedMaps += text.rfind("2:Mission: message 408:", 0) == 0;
        EXPECT_TRUE(text.rfind("2:Mission: ", 0) == 0 || text.rfind("2:OnErrorRedirect: ", 0) == 0) << text;
    }
    EXPECT_LE(refusedMaps, 1u);
    feed.Run([] { MissionCliStop(); });
}

// 383 over a running clock clears it first; 382 only moves a running clock towards less elapsed time; 382, 384
// and 385 without a clock change nothing; a count-down never reads below 0.
TEST_F(MissionCliPeerTest, Clock) {
    UiMsgRecorder recorder({{UI_MSG_MISSION_CLOCK, 2}, {UI_MSG_MISSION_CLOCK_CLEARED, 0}});
    auto start = [](uint32_t flags, uint32_t elapsed, uint32_t limit) {
        std::vector<PeerValue> values = {PeerText(u"time")};
        for (uint32_t word : {flags, elapsed, limit})
            values.push_back(PeerWord(word));
        return PeerSend(383, values);
    };
    ASSERT_TRUE(feed.Feed({PeerSend(382, PeerWords({5})), PeerSend(384, PeerWords({5})),
                           PeerSend(385, {PeerText(u"x"), PeerWord(1)}), start(2, 10000, 60000)}))
        << feed.Error();
    EXPECT_EQ(recorder.records, (std::vector<UiMsgRecorder::Record>{{UI_MSG_MISSION_CLOCK, {0, 1}}}));
    feed.Run([] {
        uint32_t ms = 0;
        ASSERT_TRUE(MissionCliGetClock(&ms));
        EXPECT_LE(ms, 50000u);
        EXPECT_GT(ms, 45000u);
    });
    recorder.records.clear();
    ASSERT_TRUE(feed.Feed({PeerSend(382, PeerWords({30000})), PeerSend(382, PeerWords({0})), start(1, 70000, 60000)}))
        << feed.Error();
    EXPECT_EQ(recorder.records, (std::vector<UiMsgRecorder::Record>{{UI_MSG_MISSION_CLOCK, {0, 1}},
                                                                    {UI_MSG_MISSION_CLOCK_CLEARED, {0}},
                                                                    {UI_MSG_MISSION_CLOCK, {1, 0}}}));
    feed.Run([] {
        uint32_t ms = 1;
        ASSERT_TRUE(MissionCliGetClock(&ms));
        EXPECT_EQ(ms, 0u); // past its limit
    });
    recorder.records.clear();
    ASSERT_TRUE(feed.Feed({PeerSend(384, PeerWords({1234})), PeerSend(382, PeerWords({1234})), PeerSend(381)}))
        << feed.Error();
    EXPECT_EQ(recorder.records, (std::vector<UiMsgRecorder::Record>{{UI_MSG_MISSION_CLOCK_CLEARED, {0}}}));
    feed.Run([] {
        uint32_t ms = 1;
        EXPECT_FALSE(MissionCliGetClock(&ms));
        EXPECT_EQ(ms, 0u);
    });
}

// The network client's replies as the event loop hands them over: message id, sender, byte count, record.
template <typename T> void PostNet(unsigned msgId, const T& record) {
    std::vector<uint8_t> payload(EVENT_MSG_HEADER_BYTES + sizeof record);
    WriteLe32(payload.data(), msgId);
    WriteLe32(payload.data() + 4 + sizeof(void*), sizeof record);
    memcpy(payload.data() + EVENT_MSG_HEADER_BYTES, &record, sizeof record);
    MissionCliOnNetEvent(nullptr, payload.data());
}

// Result 20 redirects a keyed request but ends a default-map one; a closed connection leaves the game.
TEST_F(MissionCliPeerTest, RequestRepliesAndTheClosedConnection) {
    UiMsgRecorder recorder({{UI_MSG_MAP_LOAD_END, 8}, {UI_MSG_RETURN_TO_PREGAME, 1}});
    feed.Run([] {
        MissionCliContext* c = MissionCliContextGet();
        const uint8_t key[16] = {1};
        MissionCliRequestGame(5, key);
        EXPECT_TRUE(MissionCliIsGameRequestPending());
        NetGameRequestResult reply = {};
        reply.error = 20;
        PostNet(NET_EVENT_GAME_REQUEST, reply);
        EXPECT_EQ(c->request.kind, 3u);
        EXPECT_EQ(c->request.gameType, 1u);
        EXPECT_EQ(c->request.territory, -3);
        EXPECT_EQ(c->request.districtRegion, -1);
        MissionCliRequestDefaultMap(1);
        reply.replyValue = 77;
        PostNet(NET_EVENT_GAME_REQUEST, reply);
        EXPECT_FALSE(MissionCliIsGameRequestPending());

        c->playerFlags |= PLAYER_FLAG_CONNECTED;
        AccountCliContextGet()->timers.Add({});
        CallLogClear();
        PostNet(NET_EVENT_GAME_CLOSED, (uint32_t)3);
        EXPECT_FALSE(MissionCliIsConnected());
        EXPECT_EQ(AccountCliContextGet()->timers.Count(), 0u);
    });
    ASSERT_EQ(recorder.Of(UI_MSG_MAP_LOAD_END).size(), 1u);
    EXPECT_EQ(recorder.Of(UI_MSG_MAP_LOAD_END)[0].words[0], 20u);
    EXPECT_EQ(recorder.Of(UI_MSG_MAP_LOAD_END)[0].words[7], 77u);
    EXPECT_EQ(recorder.Of(UI_MSG_RETURN_TO_PREGAME),
              (std::vector<UiMsgRecorder::Record>{{UI_MSG_RETURN_TO_PREGAME, {3}}}));
    // Leaving the game reset the modules above the game state in their turn among the others.
    EXPECT_EQ(CallLog(), (std::vector<std::string>{"ResetCinematic", "ResetComm", "ResetChar"}));
}

// The first mission of the type and flags, MISSIONS when the table has none.
uint32_t MissionOf(uint32_t type, uint32_t flags) {
    for (uint32_t mission = 0; mission < MISSIONS; ++mission) {
        const MissionClientData* data = ConstMissionGetClientData(mission);
        if (data->type == type && (data->flags & flags) == flags) return mission;
    }
    return MISSIONS;
}

// The home territories 5 and 6 take the alternate content; the chat text check's flag from the map and territory.
TEST_F(MissionCliPeerTest, AltContentAndChatTextFlag) {
    feed.Run([] {
        for (unsigned home : {0u, 5u, 6u, 7u}) {
            IGc::account.homeTerritory = home;
            EXPECT_EQ(MissionCliUseAltContent(), home == 5 || home == 6) << home;
        }
        IGc::account.homeTerritory = 0;
        MissionCliContext* c = MissionCliContextGet();
        const unsigned territory = NetGameClientGetTerritory();
        EXPECT_FALSE(MissionCliGetChatTextFlag()); // no map
        NetGameClientSetTerritory((unsigned)-2);
        EXPECT_TRUE(MissionCliGetChatTextFlag());
        NetGameClientSetTerritory(territory);
        struct Case {
            uint32_t type, flags, kind;
            bool flag;
        } cases[] = {{4, 0, MISSION_MAP_OUTPOST, true},
                     {6, 0, MISSION_MAP_GAME, true},
                     {6, 0, MISSION_MAP_OUTPOST, false},
                     {2, 0x40000, MISSION_MAP_GAME, true}};
        for (const Case& k : cases) {
            c->missionId = MissionOf(k.type, k.flags);
            if (c->missionId == MISSIONS) continue; // the table has no such mission
            c->mapKind = k.kind;
            EXPECT_EQ(MissionCliGetChatTextFlag(), k.flag) << k.type;
        }
        c->missionId = MISSIONS;
        c->mapKind = MISSION_MAPS;
    });
}

TEST(MissionCli, RegionNames) {
    EXPECT_EQ(MissionCliGetRegionName(0), 2563u);
    EXPECT_EQ(MissionCliGetRegionLongName(10), 58782u);
    EXPECT_EQ(MissionCliGetRegionName(17), 2572u);
    EXPECT_EQ(MissionCliGetRegionLongName(17), 57806u);
    for (uint32_t code : {11u, 16u, 18u, 0xffffffffu}) {
        EXPECT_EQ(MissionCliGetRegionName(code), 100298u);
        EXPECT_EQ(MissionCliGetRegionLongName(code), 100298u);
    }
}

// 397 on the own outpost continues the manifest check (146 with an empty queue), writes the reconnect record and
// keeps its timer; 365 sets the player's flags; a language change is sent and invalidates the manifest cache.
TEST_F(MissionCliPeerTest, ReadyEnteredAndLanguages) {
    UiMsgRecorder recorder({{UI_MSG_MAP_ENTERED, 0}});
    feed.Run([] {
        MissionCliStart(); // the connect reply then marks the player connected
        MissionCliContextGet()->connection.instanceFlag = 1;
    });
    ASSERT_TRUE(feed.Start({MapInfo(5, MISSION_MAP_OUTPOST, 0), PeerExpect(145), PeerSend(397), PeerExpect(146),
                            PeerSend(365, PeerWords({5})), PeerSend(GAME_SMSG_FRAME_RATE),
                            PeerExpect(GAME_CMSG_FRAME_RATE), PeerExpect(148)}));
    ASSERT_TRUE(feed.WaitSteps(7));
    feed.Run([] {
        EXPECT_TRUE(MissionCliGetGameFlags() & MISSION_GAME_FLAG_RECONNECT_TIMER);
        EXPECT_TRUE(FileExistsId(nullptr, MISSION_RECONNECT_FILE_ID, 0));
        EXPECT_TRUE(MissionCliIsGameMaster());
        EXPECT_FALSE(MissionCliGetPlayerFlag2());
        MissionCliSetLanguage(11);
        EXPECT_EQ(MissionCliContextGet()->manifestCache.time, 0u);
        MissionCliSetLanguage(3);
        EXPECT_NE(MissionCliContextGet()->manifestCache.time, 0u);
    });
    ASSERT_TRUE(feed.Finish()) << feed.Error();
    ASSERT_EQ(Sent(148).size(), 1u);
    EXPECT_EQ(Sent(148)[0].fields, PeerWords({3}));
    EXPECT_EQ(recorder.records.size(), 1u);
    feed.Run([] {
        MissionCliStop();
        EXPECT_FALSE(MissionCliGetGameFlags() & MISSION_GAME_FLAG_RECONNECT_TIMER);
        EXPECT_FALSE(FileExistsId(nullptr, MISSION_RECONNECT_FILE_ID, 0));
    });
}

// A lost session while the reconnect timer runs keeps the record for the reconnect; any other close deletes it.
TEST_F(MissionCliPeerTest, ALostSessionKeepsTheReconnectRecord) {
    feed.Run([] {
        MissionCliContext* c = MissionCliContextGet();
        for (uint32_t reason : {(uint32_t)NET_ERROR_SESSION_LOST, 3u}) {
            c->connection.instanceFlag = 1;
            c->playerFlags |= PLAYER_FLAG_CONNECTED;
            c->gameFlags |= MISSION_GAME_FLAG_RECONNECT_TIMER;
            PostNet(NET_EVENT_GAME_CLOSED, reason);
            EXPECT_EQ(FileExistsId(nullptr, MISSION_RECONNECT_FILE_ID, 0), reason == NET_ERROR_SESSION_LOST) << reason;
            EXPECT_FALSE(MissionCliIsConnected());
        }
    });
}

// Label texts gather over 430 and show with 377 (green for a set flag) or 378 as a notice, then start over; a text
// that is no coded string shows nothing. A 378 without new 430 messages shows no notice, since the notice window
// takes no empty text, and is logged; a 377 without them shows a label without text (red without the flag).
TEST_F(MissionCliPeerTest, LabelTexts) {
    UiMsgRecorder recorder({{UI_MSG_SHOW_LABEL, 7}, {UI_MSG_NOTIFY_TEXT, 0}});
    std::u16string label, notice;
    feed.Run([&] {
        label = TextConcatId(TextEncodeId(500), 501);
        notice = TextEncodeId(502);
    });
    CLogCapture log;
    ASSERT_TRUE(
        feed.Feed({PeerSend(430, {PeerText(label.substr(0, 1))}), PeerSend(430, {PeerText(label.substr(1))}),
                   PeerSend(377, PeerWords({1})), PeerSend(378), PeerSend(430, {PeerText(notice)}), PeerSend(378),
                   PeerSend(430, {PeerText(u"d")}), PeerSend(378), PeerSend(377, PeerWords({0}))}))
        << feed.Error();
    const std::vector<UiMsgRecorder::Record> labels = recorder.Of(UI_MSG_SHOW_LABEL);
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0].words[6], 0xff00ff00u);
    EXPECT_EQ(labels[1].words[6], 0xffff0000u);
    EXPECT_EQ(labels[1].words[0] | labels[1].words[1], 0u); // no text: text controls take no empty one
    EXPECT_EQ(recorder.Of(UI_MSG_NOTIFY_TEXT).size(), 1u);
    size_t dropped = 0;
    for (const std::u16string& line : log.Lines())
        dropped += line == u"2:Mission: message 378: no label text";
    EXPECT_EQ(dropped, 1u); // only the first error of a message id is logged: the empty notice's
    feed.Run([] { EXPECT_EQ(MissionCliContextGet()->labelText.Count(), 0u); });
}

} // namespace MissionCliPeerTest
