// The travel rules over the test maps (tests/Const/ConstFixtureData.txt, maps 20 to 28 and the chapter ports), with
// the character's reached maps, the PvP-only flag and the frontier position sent by the loopback game server.
#include "Ui/Game/Map/GmMapHelpers.h"

#include <gtest/gtest.h>

#include <vector>

#include "Base/Rtl/BitArray.h"
#include "Char/Cli/CharCli.h"
#include "GameState/GameMsgFeed.h"

namespace GmMapHelpersTest {

constexpr MissionId FRONTIER = 20, SIDE0 = 21, SIDE1 = 22, AREA = 23, TYPE14 = 24, TAG_ONLY = 25, NEVER = 26,
                    REPLACED = 27, PORT_REACHED = 28;
constexpr MissionId PORT0 = 248, PORT1 = 55, PORT2 = 194;
constexpr uint64_t TRAVEL = MAP_TRAVEL_FLAG_TRAVEL, TAG = MAP_TRAVEL_FLAG_TAG, AREA_TAG = MAP_TRAVEL_FLAG_AREA,
                   LOCKED = MAP_TRAVEL_FLAG_LOCKED;

// The server marks a map reached: message 148 sets its bit in the first mission bit array.
PeerStep Reach(MissionId mission) {
    return PeerSend(148, PeerWords({mission, 1}));
}
PeerStep FrontierAt(uint32_t position) {
    return PeerSend(282, PeerWords({0, position}));
}

std::vector<MissionId> Ports(CGameMsgFeed& feed, unsigned world) {
    return feed.Run([world] {
        TArray<MissionId> list;
        GmMapPortList(world, &list);
        return std::vector<MissionId>(list.Ptr(), list.Term());
    });
}

// Which mission bit array the rules read: the other arrays mark nothing reached, the first does.
TEST(GmMapHelpers, TravelFlagsFollowTheReachedMaps) {
    struct Case {
        MissionId mission;
        uint64_t unreached;
        uint64_t reached;
    };
    const Case cases[] = {
        {SIDE0, LOCKED, TRAVEL | TAG | AREA_TAG},
        {AREA, LOCKED, AREA_TAG}, // type 2: the area tag only
        {TYPE14, LOCKED, 0},
        {TAG_ONLY, LOCKED, 0}, // a travel tag without a world-map point hides the map
        {NEVER, LOCKED, 0},
        {REPLACED, TRAVEL | TAG | AREA_TAG, TRAVEL | TAG | AREA_TAG}, // its successor, which a port reached
        {PORT_REACHED, TRAVEL | TAG | AREA_TAG, TRAVEL | TAG | AREA_TAG},
    };
    CGameMsgFeed feed(CharCliRegister, CharMsgRegister);
    auto expectFlags = [&](uint64_t Case::*expected) {
        for (const Case& c : cases)
            EXPECT_EQ(feed.Run([&] { return GmMapGetTravelFlags(c.mission); }), c.*expected) << c.mission;
    };
    // Bits of arrays 1, 2 and 3 (message 148's flags 2, then 4 | 3).
    std::vector<PeerStep> others, first;
    for (const Case& c : cases) {
        others.push_back(PeerSend(148, PeerWords({c.mission, 2})));
        others.push_back(PeerSend(148, PeerWords({c.mission, 4 | 3})));
        first.push_back(PeerSend(148, PeerWords({c.mission, 1})));
    }
    ASSERT_TRUE(feed.Feed(others)) << feed.Error();
    feed.Run([] { ASSERT_TRUE(BitArrayTestBit(CharCliGetMissionBits(3), SIDE0)); });
    expectFlags(&Case::unreached);
    ASSERT_TRUE(feed.Feed(first)) << feed.Error();
    expectFlags(&Case::reached);
}

// A hidden map still shows its area tag while the active quest lies in it: locked and unreached, it gains the area
// flag only while the active quest's map is its own; a map type without area tags (14) never gains it.
TEST(GmMapHelpers, ActiveQuestShowsItsArea) {
    CGameMsgFeed feed(CharCliRegister, CharMsgRegister);
    auto flags = [&](MissionId mission) { return feed.Run([=] { return GmMapGetTravelFlags(mission); }); };
    EXPECT_EQ(flags(AREA), LOCKED);
    feed.Run([] {
        CharCliOnQuestAdd(5, 0, u"Quest", TextEncodeId(500), u"", 0); // described, as the quest log shows it
        CharCliOnQuestActivate(5, {1, 1, 0, 0}, AREA);
    });
    EXPECT_EQ(flags(AREA), LOCKED | AREA_TAG);
    feed.Run([] { CharCliOnQuestActivate(5, {1, 1, 0, 0}, NEVER); });
    EXPECT_EQ(flags(AREA), LOCKED);
    EXPECT_EQ(flags(NEVER), LOCKED | AREA_TAG) << "a map never shown still shows the quest's area";
    feed.Run([] { CharCliOnQuestActivate(5, {1, 1, 0, 0}, TYPE14); });
    EXPECT_EQ(flags(TYPE14), LOCKED);
}

// Chapter ports come in the order of the chapters from the last, with chapter 0's only beside another; map 857 joins
// when no listed port lies in its world; a PvP-only character gets chapter 0's port outside world 3 only.
TEST(GmMapHelpers, PortLists) {
    CGameMsgFeed feed(CharCliRegister, CharMsgRegister);
    EXPECT_EQ(Ports(feed, 0), (std::vector<MissionId>{}));
    ASSERT_TRUE(feed.Feed({Reach(MAP_PORT_MISSION_EXTRA)})) << feed.Error();
    EXPECT_EQ(Ports(feed, 0), (std::vector<MissionId>{MAP_PORT_MISSION_EXTRA}));
    ASSERT_TRUE(feed.Feed({Reach(PORT1), Reach(PORT2)})) << feed.Error();
    EXPECT_EQ(Ports(feed, 0), (std::vector<MissionId>{PORT2, PORT1, PORT0, MAP_PORT_MISSION_EXTRA}));

    feed.Run([] { CharCliSetLocalPlayerId(5); });
    std::vector<PeerValue> player = PeerWords({5, 12, 0, 0, 0x800, 0});
    player.push_back(PeerText(u"Hero"));
    ASSERT_TRUE(feed.Feed({PeerSend(88, player)})) << feed.Error();
    ASSERT_TRUE(feed.Run(CharCliIsPvpCharacter));
    EXPECT_EQ(Ports(feed, 3), (std::vector<MissionId>{MAP_PORT_MISSION_EXTRA}));
    EXPECT_EQ(Ports(feed, 1), (std::vector<MissionId>{PORT0, MAP_PORT_MISSION_EXTRA}));
}

// Fixed owners hold; a frontier location belongs to side 1 until the committed frontier position reaches its index.
TEST(GmMapHelpers, LocationOwners) {
    CGameMsgFeed feed(CharCliRegister, CharMsgRegister);
    auto owner = [&](MissionId mission) { return feed.Run([=] { return GmMapGetLocationOwner(mission); }); };
    EXPECT_EQ(owner(SIDE0), 0u);
    EXPECT_EQ(owner(SIDE1), 1u);
    EXPECT_EQ(owner(AREA), MAP_OWNER_NONE);  // no frontier index
    EXPECT_EQ(owner(PORT2), MAP_OWNER_NONE); // outside world 2
    EXPECT_EQ(owner(FRONTIER), 1u);
    ASSERT_TRUE(feed.Feed({FrontierAt(4)})) << feed.Error();
    EXPECT_EQ(owner(FRONTIER), 1u);
    ASSERT_TRUE(feed.Feed({FrontierAt(5)})) << feed.Error();
    EXPECT_EQ(owner(FRONTIER), 0u);

    const unsigned colors[][2] = {{0, 1}, {1, 2}, {4, 5}, {7, 5}};
    for (const auto& c : colors)
        EXPECT_EQ(GmMapOwnerToTeamColor(c[0]), c[1]) << c[0];
}

} // namespace GmMapHelpersTest
