// What the server stores in the mission client: feats, named settings, progress bars, the manifests and their
// cache, through the real game connection; and the game types and character summaries, which need none.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Time.h"
#include "Const/ConstSkill.h"
#include "Download/Download.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Text/Text.h"
#include "GameState/GameMsgFeed.h"
#include "GameState/GameStateHandOvers.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Support/UiMsgRecorder.h"

namespace MissionCliStoreTest {

constexpr uint64_t HOUR = 36000000000; // file-time units

// Copies the bit pattern, because message words are integers and a cast would turn 0.4f into 0.
uint32_t FloatBits(float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

class MissionCliStoreTest : public testing::Test {
protected:
    // Filters everything received so far and keeps the order of arrival, so index 0 is the oldest
    // match. An id that was never received gives an empty list.
    std::vector<PeerMsg> Sent(uint32_t id) {
        std::vector<PeerMsg> found;
        for (const PeerMsg& msg : feed.Received())
            if (msg.id == id) found.push_back(msg);
        return found;
    }
    // The mission given here becomes the client's own map, and a later 406 for that same map is
    // treated as its own manifest rather than as part of the version check.
    static PeerStep MapInfo(uint32_t mission, uint32_t kind) {
        return PeerSend(408, PeerWords({3, mission, kind, 2, 1, 0}));
    }
    // 401: feat, value, sub id, index, number, text, parameters.
    static PeerStep Feat(uint32_t index, std::u16string text, std::vector<std::u16string> params) {
        // Feat 3 and sub id 2 are fixed, so every entry built here lands in the one record the
        // tests look up under the key 3 << 16 | 2.
        std::vector<PeerValue> values = PeerWords({3, 1, 2, index, 9});
        values.push_back(PeerText(std::move(text)));
        // The parameter count has to precede the parameter texts, even when it is 0.
        values.push_back(PeerWord((uint32_t)params.size()));
        for (std::u16string& param : params)
            values.push_back(PeerText(std::move(param)));
        return PeerSend(401, values);
    }
    // The message id picks the table: 388 fills the one behind the feature getters, 386 another.
    static PeerStep Setting(uint32_t msgId, std::u16string name, uint32_t value) {
        return PeerSend(msgId, {PeerText(std::move(name)), PeerWord(value)});
    }
    // The rate and fraction travel as the bits of floats. The closing words 5 and 6 are fixed, and
    // the 6 is read back as wordB.
    static PeerStep Progress(uint32_t id, std::u16string caption, std::u16string caption2, uint32_t value, float rate,
                             float fraction) {
        std::vector<PeerValue> values = {PeerWord(id), PeerText(std::move(caption)), PeerText(std::move(caption2))};
        for (uint32_t word : {value, FloatBits(rate), FloatBits(fraction), 5u, 6u})
            values.push_back(PeerWord(word));
        return PeerSend(415, values);
    }
    // The leading word counts pairs, not words: two maps send a 2 followed by four words.
    static PeerStep Versions(std::vector<std::pair<uint32_t, uint32_t>> pairs) {
        std::vector<PeerValue> values = {PeerWord((uint32_t)pairs.size())};
        for (auto [map, version] : pairs) {
            values.push_back(PeerWord(map));
            values.push_back(PeerWord(version));
        }
        return PeerSend(414, values);
    }

    // Archive file 5 as a chunk file of type 4: time and count, mask, versions.
    static void WriteCache(uint64_t time, uint32_t map, uint32_t version) {
        // Four signature bytes and the type make a prefix of 5 bytes, on which the offsets in
        // ReadCache depend.
        std::vector<uint8_t> file = {'f', 'f', 'q', 'm', 4};
        // Appends one chunk: an id and a data size, both little-endian, then the data with no
        // padding.
        auto chunk = [&file](uint32_t id, const std::vector<uint8_t>& data) {
            uint8_t head[8];
            WriteLe32(head, id);
            WriteLe32(head + 4, (uint32_t)data.size());
            file.insert(file.end(), head, head + 8);
            file.insert(file.end(), data.begin(), data.end());
        };
        // The vectors start zeroed, so every map but the given one has a clear bit and version 0.
        std::vector<uint8_t> head(12), mask(MISSION_MASK_BYTES), versions(4 * MISSIONS);
        WriteLe64(head.data(), time);
        WriteLe32(head.data() + 8, MISSIONS);
        // One bit per map, lowest bit first: map 10 is bit 2 of byte 1.
        mask[map / 8] |= 1 << (map % 8);
        WriteLe32(&versions[4 * map], version);
        chunk(0, head);
        chunk(1, mask);
        chunk(2, versions);
        HFile out = FileOpenId(5, FILE_OPEN_WRITE | FILE_OPEN_CUT, nullptr);
        // A failed assertion returns from this helper only. The calling test goes on, with the
        // failure recorded.
        ASSERT_TRUE(out);
        FileWrite(out, file.data(), (unsigned)file.size());
        HandleClose(out);
    }
    // The saved time and whether the map's bit is set.
    static std::pair<uint64_t, bool> ReadCache(uint32_t map) {
        HFile file = FileOpenId(5, FILE_OPEN_READ, nullptr);
        if (!file) return {0, false};
        unsigned bytes = 0;
        const uint8_t* data = (const uint8_t*)FileLock(file, &bytes);
        // The time follows the 5-byte prefix and an 8-byte chunk header, at 13. The mask follows
        // the 12 bytes of head data and one more chunk header: 13 + 12 + 8 = 33.
        std::pair<uint64_t, bool> result = {ReadLe64(data + 13), (data + 33)[map / 8] >> (map % 8) & 1};
        FileUnlock(file, data);
        HandleClose(file);
        return result;
    }

    // Declared before feed, so the archive is constructed before the connection and outlives it.
    CGcArchive archive;
    CGameMsgFeed feed{MissionCliRegisterContext,
                      [] { MsgChannelRegisterRows(MSG_PROTOCOL_GAME, MissionCliMsgRows()); }};
};

// A batch completes with 402; the next 401 starts a new batch; a refetch within a minute only re-broadcasts.
TEST_F(MissionCliStoreTest, FeatBatchesAndRequests) {
    // The number beside each message is how many of its words are recorded, here the feat and the
    // sub id.
    UiMsgRecorder recorder({{UI_MSG_FEAT_PROGRESS, 2}});
    // Index 1 is sent before index 0, so the lookups below show that entries are found by index
    // and not by arrival.
    ASSERT_TRUE(feed.Feed({Feat(1, u"main", {u"a", u"bc"}), Feat(0, u"first", {}), PeerSend(402, PeerWords({3, 2}))}))
        << feed.Error();
    EXPECT_EQ(recorder.records, (std::vector<UiMsgRecorder::Record>{{UI_MSG_FEAT_PROGRESS, {3, 2}}}));
    feed.Run([] {
        const MissionCliFeatEntry* entry = MissionCliGetFeat(3, 2, 1);
        ASSERT_TRUE(entry);
        EXPECT_EQ(std::u16string(entry->text), u"main");
        ASSERT_EQ(entry->paramCount, 2u);
        EXPECT_EQ(std::u16string(entry->params[1]), u"bc");
        EXPECT_EQ(entry->value, 1u);
        EXPECT_EQ(entry->number, 9u);
        // An index that was not sent and a sub id that was not sent both give null.
        EXPECT_FALSE(MissionCliGetFeat(3, 2, 2));
        EXPECT_FALSE(MissionCliGetFeat(3, 1, 0));
        // Backdates the last fetch to 59 seconds ago, just inside the minute. The request is then
        // answered from the stored batch by a second broadcast.
        MissionCliContextGet()->feats.Find(3 << 16 | 2)->fetchTime = TimeGetMs() - 59000;
        MissionCliRequestFeat(3, 2);
    });
    EXPECT_EQ(recorder.Of(UI_MSG_FEAT_PROGRESS).size(), 2u);
    ASSERT_TRUE(feed.Start({PeerSend(GAME_SMSG_FRAME_RATE), PeerExpect(GAME_CMSG_FRAME_RATE), PeerExpect(141)}));
    // Start leaves the script running. Waiting for the first two steps gets the frame-rate
    // exchange out of the way, so the peer is waiting for 141 when the request below is made.
    ASSERT_TRUE(feed.WaitSteps(2));
    feed.Run([] {
        // Exactly 60000 ms already counts as too old, so this request goes to the server.
        MissionCliContextGet()->feats.Find(3 << 16 | 2)->fetchTime = TimeGetMs() - 60000;
        MissionCliRequestFeat(3, 2);
    });
    ASSERT_TRUE(feed.Finish()) << feed.Error();
    // A single 141 in all shows that the earlier request at 59 seconds sent nothing.
    ASSERT_EQ(Sent(141).size(), 1u);
    EXPECT_EQ(Sent(141)[0].fields, PeerWords({3, 2}));
    EXPECT_EQ(recorder.Of(UI_MSG_FEAT_PROGRESS).size(), 2u);

    // The batch was complete, so this entry replaces it: index 1 disappears and only index 4 is
    // left.
    ASSERT_TRUE(feed.Feed({Feat(4, u"new", {})})) << feed.Error();
    feed.Run([] {
        EXPECT_FALSE(MissionCliGetFeat(3, 2, 1));
        EXPECT_TRUE(MissionCliGetFeat(3, 2, 4));
    });
    // The first 402 completes the batch holding index 4. The second has no 401 before it and so
    // stands for an empty batch, which drops the old entries.
    ASSERT_TRUE(feed.Feed({PeerSend(402, PeerWords({3, 2})), PeerSend(402, PeerWords({3, 2}))})) << feed.Error();
    feed.Run([] { EXPECT_FALSE(MissionCliGetFeat(3, 2, 4)); }); // complete and empty
}

// Each kind has its own table; names are eight-bit text cut at a character boundary within 128 bytes.
TEST_F(MissionCliStoreTest, NamedSettings) {
    // Sixty of them take 180 bytes. With the terminator 127 bytes are usable, and 42 characters
    // make 126 while a 43rd would need 129.
    std::u16string euros(60, u'\u20ac'); // three bytes each
    ASSERT_TRUE(feed.Feed({Setting(388, u"x", 7), Setting(386, u"x", 3), Setting(386, u"y", 4), Setting(388, euros, 9),
                           PeerSend(387, {PeerText(u"x"), PeerText(u"text")})}))
        << feed.Error();
    feed.Run([euros] {
        EXPECT_TRUE(MissionCliGetFeatureValue(u"x", false));
        // Still 7, although 386 set the same name to 3 afterwards.
        EXPECT_EQ(MissionCliGetFeatureInt(u"x", 0), 7);
        // The name y was set only through 386, so the feature lookup falls back to the caller's
        // default.
        EXPECT_EQ(MissionCliGetFeatureInt(u"y", -5), -5);
        EXPECT_TRUE(MissionCliGetFeatureValue(u"z", true));
        // The first 42 characters encode to exactly the stored, cut name. 41 give 123 bytes and do
        // not match, so a lookup compares whole names and not prefixes.
        EXPECT_EQ(MissionCliGetFeatureInt(euros.substr(0, 42).c_str(), 0), 9);
        EXPECT_EQ(MissionCliGetFeatureInt(euros.substr(0, 41).c_str(), 0), 0);
        // The newest feature setting is at the tail, here the one with the long name.
        const MissionCliSetting* setting = MissionCliContextGet()->featureValues.Tail();
        EXPECT_EQ(strlen(setting->name), 126u);
    });
}

// Adds, value and caption changes, removal; bars advance at their rates within 0 to 1; ids out of range, in
// use or unknown are dropped.
TEST_F(MissionCliStoreTest, ProgressBars) {
    UiMsgRecorder recorder(
        {{UI_MSG_MISSION_PROGRESS_ADD, 1}, {UI_MSG_MISSION_PROGRESS_REMOVE, 1}, {UI_MSG_MISSION_PROGRESS_CHANGED, 1}});
    // The captions read back are coded strings, as the bars decode them.
    std::u16string cap, e;
    feed.Run([&] {
        cap = TextEncodeId(500);
        e = TextEncodeId(501);
    });
    // Id 3 sent again, id 32 and the change to id 9 leave no record in the list below. The removal
    // of id 5 is broadcast although no such bar was added, so listeners must cope with an unknown
    // id.
    ASSERT_TRUE(feed.Feed({Progress(3, cap, u"", 0xff, 0.4f, 0.9f), Progress(4, u"c", u"d", 1, -1.0f, 0.2f),
                           Progress(3, u"again", u"", 0, 0, 0), Progress(32, u"far", u"", 0, 0, 0),
                           PeerSend(417, PeerWords({9, 1, 0, 0, 0, 0})),
                           PeerSend(418, {PeerWord(4), PeerText(u""), PeerText(e)}), PeerSend(416, PeerWords({5}))}))
        << feed.Error();
    EXPECT_EQ(recorder.records, (std::vector<UiMsgRecorder::Record>{{UI_MSG_MISSION_PROGRESS_ADD, {3}},
                                                                    {UI_MSG_MISSION_PROGRESS_ADD, {4}},
                                                                    {UI_MSG_MISSION_PROGRESS_CHANGED, {4}},
                                                                    {UI_MSG_MISSION_PROGRESS_REMOVE, {5}}}));
    feed.Run([&] {
        MissionCliProgress p;
        ASSERT_TRUE(MissionCliGetProgress(3, &p));
        EXPECT_EQ(std::u16string(p.caption), cap);
        // An empty caption reads back as null, not as an empty string.
        EXPECT_EQ(p.caption2, nullptr);
        // The value is taken as a signed byte, so 0xff comes back as -1.
        EXPECT_EQ(p.value, -1);
        EXPECT_EQ(p.wordB, 6u);
        // Bar 3 would reach 0.9 + 0.4 * 0.5 = 1.1 and stops at 1. Bar 4 would reach 0.2 - 1.0 *
        // 0.5 = -0.3 and stops at 0.
        MissionCliUpdate(0.5f);
        MissionCliGetProgress(3, &p);
        EXPECT_EQ(p.fraction, 1.0f);
        ASSERT_TRUE(MissionCliGetProgress(4, &p));
        EXPECT_EQ(p.fraction, 0.0f);
        // Message 418 replaces both captions: the empty first one clears "c", and the second takes
        // the place of "d".
        EXPECT_EQ(p.caption, nullptr);
        EXPECT_EQ(std::u16string(p.caption2), e);
    });
    ASSERT_TRUE(feed.Feed({PeerSend(416, PeerWords({3}))})) << feed.Error();
    feed.Run([] {
        MissionCliProgress p;
        // Preset to a wrong id to show that a failed lookup still writes to the output and sets
        // its id to 0.
        p.id = 7;
        EXPECT_FALSE(MissionCliGetProgress(3, &p));
        EXPECT_EQ(p.id, 0u);
        EXPECT_TRUE(MissionCliGetProgress(4, &p));
    });
}

// The cache keeps its mask for a day; an older one loads empty and is saved again with the new time.
TEST_F(MissionCliStoreTest, ManifestCacheLastsADay) {
    // One age on each side of the 24-hour limit.
    for (uint64_t hours : {23u, 25u}) {
        uint64_t saved = 0;
        feed.Run([&] {
            // Drops the manifest state of the previous pass, so that the file written below is
            // loaded afresh.
            MissionCliManifestReset();
            saved = TimeGetFileTime() - hours * HOUR;
            WriteCache(saved, 10, 5);
        });
        // Map 11 is not in the cache and is therefore asked for. Waiting for that 147 ensures the
        // cache has been loaded before the file is read back.
        ASSERT_TRUE(feed.Feed({MapInfo(5, MISSION_MAP_OUTPOST), Versions({{11, 7}}), PeerExpect(147)})) << feed.Error();
        feed.Run([&] {
            auto [time, known] = ReadCache(10);
            EXPECT_EQ(known, hours < 24) << hours;
            // A fresh cache keeps its old time, so loading does not prolong its life. After 25
            // hours the new time is about saved + 25 hours, which is past the limit tested here.
            if (hours < 24)
                EXPECT_EQ(time, saved);
            else
                EXPECT_GT(time, saved + 24 * HOUR);
        });
    }
}

// 414 queues the maps whose versions differ; each is asked for in turn, and the mask once none is left.
TEST_F(MissionCliStoreTest, ManifestCheckAsksForEachChangedMap) {
    // Map 10 is cached at version 5, the same version the server lists below, so it is never asked
    // for.
    feed.Run([] { WriteCache(TimeGetFileTime(), 10, 5); });
    // Map 20 is listed twice but asked for once. The 147 for map 30 goes out only after the 406
    // for map 20 has arrived.
    ASSERT_TRUE(feed.Feed({MapInfo(5, MISSION_MAP_OUTPOST), Versions({{20, 1}, {10, 5}, {30, 2}, {20, 1}}),
                           PeerExpect(147), PeerSend(406, PeerWords({3, 20, 1})), PeerExpect(147),
                           PeerSend(406, PeerWords({3, 30, 2})), PeerExpect(146)}))
        << feed.Error();
    std::vector<PeerMsg> asked = Sent(147);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].fields, PeerWords({20}));
    EXPECT_EQ(asked[1].fields, PeerWords({30}));
    // The mask joins the cached map with the two just fetched: 10 is byte 1 bit 2, 20 is byte 2
    // bit 4, 30 is byte 3 bit 6.
    std::vector<uint8_t> mask(MISSION_MASK_BYTES);
    mask[1] = 1 << 2;
    mask[2] = 1 << 4;
    mask[3] = 1 << 6;
    ASSERT_EQ(Sent(146).size(), 1u);
    EXPECT_EQ(Sent(146)[0].fields, (std::vector<PeerValue>{PeerWord(MISSION_MASK_BYTES), PeerBytes(mask)}));
}

// The map's own manifest ends with 136; on a game map its skill files go to the game screen. A manifest of lower
// priority than the one pending is dropped.
TEST_F(MissionCliStoreTest, OwnManifestReportsSkillFiles) {
    UiMsgRecorder recorder({{UI_MSG_MAP_FILE_LIST, 1}});
    uint32_t icon = 0;
    // The switch is global to the process, so its state is kept here and put back at the end.
    bool downloads = DownloadIsEnabled();
    feed.Run([&icon] {
        DownloadSetEnabled(false); // the files stay requests
        MissionCliManifestFillSkillFiles();
        // Takes the first skill that has an icon, whatever its id. The loop relies on the skill
        // data holding at least one.
        for (SkillId skill = 0; !icon; ++skill)
            icon = ConstSkillGetData(skill)->icon;
    });
    // Ids 1 (no skill's) and the icon.
    std::vector<uint8_t> list = {2, 0, 1, 0, 0, 0, 255, 0, 0, 0, 0};
    // A 255 is followed by a four-byte distance from the previous id. That id is 1, so icon - 1
    // leads to the icon itself.
    WriteLe32(&list[7], icon - 1);
    ASSERT_TRUE(feed.Feed({MapInfo(5, MISSION_MAP_GAME), PeerSend(406, PeerWords({2, 5, 1})),
                           PeerSend(406, PeerWords({3, 5, 1})), PeerSend(407, PeerWords({1})),
                           PeerSend(405, {PeerWord((uint32_t)list.size()), PeerBytes(list)}),
                           PeerSend(406, PeerWords({0, 5, 1})), PeerExpect(136)}))
        << feed.Error();
    // The map's own manifest stays out of the version check: neither a mask nor a request for
    // another map is sent.
    EXPECT_TRUE(Sent(146).empty());
    EXPECT_TRUE(Sent(147).empty());
    ASSERT_EQ(recorder.Of(UI_MSG_MAP_FILE_LIST).size(), 1u);
    // Two ids were listed but the first word is 1, since id 1 belongs to no skill.
    EXPECT_EQ(recorder.Of(UI_MSG_MAP_FILE_LIST)[0].words[0], 1u);

    // Cleared so that the outpost is judged alone. It still answers with 136 but broadcasts no
    // file list.
    recorder.records.clear();
    ASSERT_TRUE(feed.Feed({MapInfo(6, MISSION_MAP_OUTPOST), PeerSend(406, PeerWords({0, 6, 1})), PeerExpect(136)}))
        << feed.Error();
    EXPECT_TRUE(recorder.records.empty());
    feed.Run([downloads] { DownloadSetEnabled(downloads); });
}

TEST(MissionCliManifest, IdLists) {
    // A list is a 16-bit word, a 32-bit first id, then steps. A byte up to 253 adds itself plus 1,
    // 254 adds the next 16 bits plus 255, and 255 adds the next 32 bits as they are. In the first
    // case 100 + 1 = 101, + 254 = 355, + 16 + 255 = 626. The leading word does not limit the ids:
    // it is 3 there, and four come out.
    struct Case {
        std::vector<uint8_t> bytes;
        bool ok;
        std::vector<uint32_t> ids;
    } cases[] = {
        {{3, 0, 100, 0, 0, 0, 0, 253, 254, 0x10, 0}, true, {100, 101, 355, 626}},
        {{1, 0, 1, 0, 0, 0, 255, 0, 0, 0, 1}, true, {1, 0x01000001}},
        {{}, true, {}},
        {{0, 0}, true, {}},
        {{1}, false, {}},
        {{1, 0, 5, 0, 0}, false, {}},
        {{1, 0, 5, 0, 0, 0, 254, 1}, false, {5}},
        {{1, 0, 5, 0, 0, 0, 255, 1, 0, 0}, false, {5}},
        {{1, 0, 0, 0, 0, 0}, false, {}},                               // file 0
        {{2, 0, 0xFE, 0xFF, 0xFF, 0xFF, 1}, false, {0xFFFFFFFE}},      // wraps to 0
        {{2, 0, 9, 0, 0, 0, 255, 0xFF, 0xFF, 0xFF, 0xFF}, false, {9}}, // wraps past 0
    };
    for (const Case& c : cases) {
        TArray<uint32_t> ids;
        EXPECT_EQ(MissionCliDecodeIdList(c.bytes.data(), (unsigned)c.bytes.size(), &ids), c.ok) << c.bytes.size();
        // Compared after failures too: ids decoded before the bad step stay in the array, so a
        // caller must look at the result before using them.
        EXPECT_EQ(std::vector<uint32_t>(ids.Ptr(), ids.Term()), c.ids) << c.bytes.size();
    }
}

TEST(MissionCliManifest, GameTypes) {
    // Searches the map data instead of fixing map ids. MISSIONS means that no map has the type,
    // and the assertions below stop the test in that case.
    auto mapOfType = [](uint32_t type) {
        for (uint32_t map = 0; map < MISSIONS; ++map) {
            const MissionClientData* data = ConstMissionGetClientData(map);
            if (data && data->type == type) return map;
        }
        return (uint32_t)MISSIONS;
    };
    uint32_t map13 = mapOfType(13), map2 = mapOfType(2);
    ASSERT_LT(map13, MISSIONS);
    ASSERT_LT(map2, MISSIONS);
    EXPECT_EQ(MissionCliGetGameType(map13, 0), 0u);
    // GAME_TYPES is the answer for no game type: a type 2 map gives it for 0 but 1 for 1, and a
    // map id out of range gives it too.
    EXPECT_EQ(MissionCliGetGameType(map2, 0), GAME_TYPES);
    EXPECT_EQ(MissionCliGetGameType(map2, 1), 1u);
    EXPECT_EQ(MissionCliGetGameType(MISSIONS, 1), GAME_TYPES);
}

// Version 6 with its entries; older versions convert step by step; short blobs of any version are refused.
TEST(MissionCliSummary, UnpackAndPack) {
    // Builds 37 fixed bytes and then the entries, of 5 bytes in version 6 and 4 before it. The
    // words from 12 on hold 2 to 5, and the entry count is at 32.
    auto blob = [](unsigned version, unsigned count, unsigned entryBytes, uint32_t v0) {
        std::vector<uint8_t> b(37 + entryBytes * count);
        WriteLe16(&b[0], (uint16_t)version);
        WriteLe16(&b[2], 23);
        WriteLe32(&b[4], 24);
        WriteLe32(&b[8], v0);
        for (unsigned i = 0; i < 4; ++i)
            WriteLe32(&b[12 + 4 * i], 2 + i);
        b[32] = (uint8_t)count;
        for (unsigned i = 0; i < count; ++i) {
            WriteLe16(&b[37 + entryBytes * i], (uint16_t)(100 + i));
            WriteLe16(&b[39 + entryBytes * i], (uint16_t)(200 + i));
            if (entryBytes == 5) b[41 + 5 * i] = (uint8_t)(7 + i);
        }
        return b;
    };
    MissionCliCharSummary s;
    // Preset to 9, so that a 0 afterwards proves the call wrote it.
    uint32_t converted = 9;
    std::vector<uint8_t> v6 = blob(6, 2, 5, 1);
    // Small fields packed into one word: v1 from bit 0, v22 from bit 4, v25 at bit 9, v26 from bit
    // 10 and v27 at bit 14.
    WriteLe32(&v6[28], 3 | 4 << 4 | 1 << 9 | 5 << 10 | 1 << 14);
    ASSERT_TRUE(MissionCliCharSummaryUnpack((unsigned)v6.size(), v6.data(), &s, &converted));
    EXPECT_EQ(converted, 0u);
    EXPECT_EQ((std::vector<uint32_t>{s.v0, s.v1, s.v2, s.v5, s.count, s.compositeIds[1], s.colors[1], s.values[1],
                                     s.compositeIds[2], s.v22, s.v23, s.v24, s.v25, s.v26, s.v27}),
              (std::vector<uint32_t>{1, 3, 2, 5, 2, 101, 201, 8, 0, 4, 23, 24, 1, 5, 1}));
    TArray<uint8_t> packed;
    MissionCliCharSummaryPack(s, &packed);
    // Packing must reproduce the blob byte for byte, including the bytes at 33 to 36 that blob
    // leaves at zero.
    EXPECT_EQ(std::vector<uint8_t>(packed.Ptr(), packed.Term()), v6);
    MissionCliCharSummary again;
    ASSERT_TRUE(MissionCliCharSummaryUnpack(packed.Count(), packed.Ptr(), &again, nullptr));
    // Compares the whole struct. Neither summary was initialised by the test, so unpacking has to
    // fill the unused entry slots as well.
    EXPECT_EQ(memcmp(&again, &s, sizeof s), 0);

    std::vector<uint8_t> v5 = blob(5, 2, 4, 1);
    ASSERT_TRUE(MissionCliCharSummaryUnpack((unsigned)v5.size(), v5.data(), &s, &converted));
    // Version 5 lacks only the value byte of each entry, which reads as 0, and it is not reported
    // as converted.
    EXPECT_EQ(converted, 0u);
    EXPECT_EQ(s.values[0], 0u);
    EXPECT_EQ(s.colors[1], 201u);

    // Version 3: a dropped word at 12, V2-V5 from 16, entries from 33.
    std::vector<uint8_t> v3(37 + 8);
    WriteLe16(&v3[0], 3);
    WriteLe32(&v3[8], 8u << 20);
    // Version 6 keeps this field at 12, so the conversion has to move it down by one word.
    WriteLe32(&v3[16], 42);
    v3[32] = 2;
    // With entries from 33 and 4 bytes each, 37 is the second entry, hence index 1 in the check.
    WriteLe16(&v3[37], 77);
    ASSERT_TRUE(MissionCliCharSummaryUnpack((unsigned)v3.size(), v3.data(), &s, &converted));
    EXPECT_EQ(converted, 1u);
    EXPECT_EQ((std::vector<uint32_t>{s.v1, s.v2, s.v22, s.v25, s.v26, s.v27, s.count, s.compositeIds[1], s.values[1]}),
              (std::vector<uint32_t>{2, 42, 0, 0, 0, 1, 2, 77, 0}));

    std::vector<uint8_t> six = blob(6, 5, 5, 0);
    // Claims six entries while holding bytes for five, so it is refused at its full length.
    six[32] = 6;
    for (const std::vector<uint8_t>& bad : {six, blob(6, 2, 5, 0), blob(5, 2, 4, 0), blob(4, 2, 4, 0), blob(3, 2, 4, 0),
                                            blob(2, 0, 4, 0), blob(7, 0, 5, 0)}) {
        // A version 3 blob built with entries at 37 has 4 spare bytes, as its entries start at 33.
        // Two entries need 41 of the 45 bytes, so 5 must go to make it too short. The others fail
        // with one byte less.
        unsigned shorter = (unsigned)bad.size() - (ReadLe16(bad.data()) == 3 ? 5 : 1);
        EXPECT_FALSE(
            MissionCliCharSummaryUnpack(bad[32] == 6 ? (unsigned)bad.size() : shorter, bad.data(), &s, &converted))
            << ReadLe16(bad.data());
    }
    // One byte cannot hold the 16-bit version. The last argument may be null on this path as well.
    EXPECT_FALSE(MissionCliCharSummaryUnpack(1, v6.data(), &s, nullptr));
}

} // namespace MissionCliStoreTest
