// The mission rows through the real game connection, the loopback peer playing the game server: entering a map,
// the map information of an observer, the broadcasts of simple messages, refused maps, and the reconnect record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/CallLog.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/UiMsg.h"
#include "GameState/GameMsgFeed.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Mission/Cli/MissionCliLocal.h"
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

// Leaving a game resets the item and trade clients too.
void RegisterContexts() {
    ItemCliRegisterContext();
    MissionCliRegisterContext();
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
    CGameMsgFeed feed{RegisterContexts, MissionCliMsgRegister};
};

// The connect reply and the map information arrive in either order; 145 goes out once, after both.
TEST_F(MissionCliPeerTest, EnteringSendsTheEntryOnceBothRepliesArrived) {
    UiMsgRecorder recorder({{UI_MSG_MAP_LOAD_END, 8}});
    feed.Run([] { MissionCliStart(); });
    ASSERT_TRUE(feed.Feed({MapInfo(5, MISSION_MAP_OUTPOST, 0), PeerExpect(145)})) << feed.Error();
    std::vector<PeerMsg> entries = Sent(145);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].fields, PeerWords({0, 0}));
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

// An observer's map leaves the own map alone; a map outside the table is refused with one Error line.
TEST_F(MissionCliPeerTest, ObservingKeepsTheOwnMapAndUnknownMapsAreRefused) {
    CLogCapture log;
    ASSERT_TRUE(
        feed.Feed({MapInfo(7, MISSION_MAP_GAME, 1), MapInfo(900, 0, 0), MapInfo(MISSIONS, 0, 0), MapInfo(8, 3, 0)}))
        << feed.Error();
    feed.Run([] {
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

TEST_F(MissionCliPeerTest, ModeAndFireworks) {
    UiMsgRecorder recorder({{UI_MSG_MISSION_MODE_FLAG, 2}, {UI_MSG_MISSION_STATE, 3}});
    CallLogClear();
    ASSERT_TRUE(feed.Feed({PeerSend(403, PeerWords({2})), PeerSend(403, PeerWords({5})), PeerSend(425, PeerWords({3})),
                           PeerSend(425, PeerWords({0})), PeerSend(425, PeerWords({2})),
                           PeerSend(432, PeerWords({0xffff, 0xff, 0xffffffff}))}))
        << feed.Error();
    EXPECT_EQ(
        recorder.Of(UI_MSG_MISSION_MODE_FLAG),
        (std::vector<UiMsgRecorder::Record>{{UI_MSG_MISSION_MODE_FLAG, {0, 1}}, {UI_MSG_MISSION_MODE_FLAG, {0, 0}}}));
    EXPECT_EQ(recorder.Of(UI_MSG_MISSION_STATE),
              (std::vector<UiMsgRecorder::Record>{{UI_MSG_MISSION_STATE, {0xffff, 0xff, 0xffffffff}}}));
    std::vector<std::string> fireworks;
    for (const std::string& line : CallLog())
        if (line.rfind("MapFireworks", 0) == 0) fireworks.push_back(line);
    EXPECT_EQ(fireworks, (std::vector<std::string>{"MapFireworksStart 158346 277110 33265 277110 277110 158358 0",
                                                   "MapFireworksStop"}));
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

} // namespace MissionCliPeerTest
