// The compass of the in-game view on the test map (6144 x 6144 units, no mini-map images): the HUD's child 14, and
// the ground under its face stepping through the map.
#include <algorithm>
#include <bit>
#include <string>

#include "Char/Cli/CharCli.h"
#include "Const/ConstMission.h"
#include "Engine/Frame/FrameMsg.h"
#include "GameState/GameMsgFeed.h"
#include "Support/ArchiveTga.h"
#include "Ui/Game/Compass/Compass.h"
#include "Ui/Game/Compass/CompassLocal.h"
#include "Ui/Game/GmTestWorld.h"

namespace compass_hud_test {

using namespace ICompass;

class CompassHudTest : public GmTestWorld {
protected:
    // Whether every block of the ground is the fill block (no fill image in the test archive: transparent black).
    static bool AllFill(const Ground& ground) {
        return std::all_of(ground.buffer.begin(), ground.buffer.end(), [](uint8_t byte) { return byte == 0xFF; });
    }
};

TEST_F(CompassHudTest, GroundStepsThroughTheMap) {
    ASSERT_TRUE(EnterMap());
    Steps(2);
    Inside([&] {
        EXPECT_TRUE(FrameHasClass(FrameGetChild(m_view, 14), CompassProc));
        Ground* ground = GroundCreate({0, 25.6f, 256, 281.6f});
        GroundUpdate(ground, {3072, 3072}, {0, 1});
        EXPECT_EQ(ground->generation, 1u);
        EXPECT_EQ(ground->side, 128u);
        EXPECT_TRUE(AllFill(*ground));
        // Less than a 32-texel step loads nothing and makes no texture; a step moves the window by 32 texels.
        GroundUpdate(ground, {3072 + 1000, 3072 - 500}, {1, 0});
        EXPECT_EQ(ground->generation, 1u);
        GroundUpdate(ground, {3072 + 3100, 3072}, {0, 1});
        EXPECT_EQ(ground->generation, 2u);
        EXPECT_EQ(ground->window.x0 % 32, 0);
        // Far outside the map, left and below its origin: the window's texels are negative and wrap into the
        // buffer.
        GroundUpdate(ground, {-20000, 30000}, {0, 1});
        EXPECT_EQ(ground->generation, 3u);
        EXPECT_LT(ground->window.x0, 0);
        EXPECT_LT(ground->window.y0, 0);
        EXPECT_TRUE(AllFill(*ground));
        GroundFree(ground);
    });
}

// An outpost of world 1 whose map starts at texel (450, 550) of the world map: the ground takes the blocks of chunk
// (0, 1) (written as a red picture, converted once), the land outside the map takes the fill; a chunk of another size
// than 512 x 512 is refused with one log line and filled.
TEST_F(CompassHudTest, GroundFromWorldChunks) {
    ASSERT_TRUE(EnterMap(4, MISSION_MAP_OUTPOST));
    for (unsigned side : {512u, 256u}) {
        SCOPED_TRACE(side);
        Inside([&] {
            uint32_t file = FileIdFromPath(ConstWorldMapGetChunkFile(1, {0, 1}));
            ArchiveWriteTga(file, {side, side}, [](unsigned, unsigned) { return 0xFFFF0000; });
            Ground* ground = GroundCreate({0, 25.6f, 256, 281.6f});
            GroundUpdate(ground, {3072, 3072}, {0, 1});
            ASSERT_EQ(ground->mapTexRect.x1, 64);
            auto block = [&](int x, int y) {
                return ground->buffer.data() + 8 * ((size_t)((y & 127) / 4) * 32 + (x & 127) / 4);
            };
            auto fill = [&](int x, int y) {
                return std::all_of(block(x, y), block(x, y) + 8, [](uint8_t b) { return b == 0xFF; });
            };
            EXPECT_EQ(fill(0, 0), side != 512);
            EXPECT_EQ(fill(56, 60), side != 512);
            EXPECT_TRUE(fill(64, 0));  // right of the map
            EXPECT_TRUE(fill(-4, -4)); // left of and below the map's origin
            GroundFree(ground);
        });
    }
    unsigned refused = 0;
    for (const std::string& line : LogLines())
        refused += line.find("Compass: world 1 chunk (0, 1) is 256 x 256") != std::string::npos;
    EXPECT_EQ(refused, 1u);
}

// A map of no world (world 9) has no world map: the ground asks no world for chunks and shows only the fill.
TEST_F(CompassHudTest, MapOfNoWorldShowsTheFill) {
    ASSERT_TRUE(EnterMap(6, MISSION_MAP_OUTPOST));
    Steps(2);
    Inside([&] {
        Ground* ground = GroundCreate({0, 25.6f, 256, 281.6f});
        GroundUpdate(ground, {3072, 3072}, {0, 1});
        EXPECT_EQ(ground->world, MISSION_WORLD_NONE);
        GroundUpdate(ground, {3072 + 3100, 3072}, {0, 1});
        EXPECT_TRUE(AllFill(*ground));
        GroundFree(ground);
    });
    for (const std::string& line : LogLines())
        EXPECT_EQ(line.find("Compass"), std::string::npos) << line;
}

// The view's command keys reach the compass: hero 1's key arms its flag once the key's timer ran out and the
// party-cancel key disarms it; the flag's drag dropped on the world places it on the ground under the point, which
// reaches the game server as the hero's flag message {hero agent, x, y, plane}.
TEST_F(CompassHudTest, ViewCommandKeysAndWorldDrop) {
    constexpr AgentId HERO_AGENT = 21;
    constexpr uint32_t MSG_HERO_FLAG = 26;
    CGameMsgFeed feed(CharMsgRegister, m_context, WORKER);
    ASSERT_TRUE(feed.Start({PeerExpect(MSG_HERO_FLAG)}));
    Inside([&] {
        HeroData hero = {};
        hero.hero = 1;
        CharCliOnHeroDataAdd(hero, false, false);
        CharCliOnHeroActivate(1, HERO_AGENT, 0x300, 0);
    });
    ASSERT_TRUE(EnterMap());
    Steps(2);
    FrameId compass = 0;
    Inside([&] { compass = FrameGetChild(m_view, 14); });
    auto armed = [&] {
        uint32_t flag = 0;
        Inside([&] { FrameSendMsg(compass, COMPASS_MSG_GET_ARMED, nullptr, &flag); });
        return flag;
    };
    auto arm = [&] {
        KeyAction(m_view, 215, 0);
        for (unsigned i = 0; i < 1000 && armed() != 1; ++i)
            Step();
        return armed();
    };
    ASSERT_EQ(arm(), 1u);
    KeyAction(m_view, 219, 0);
    EXPECT_EQ(armed(), AI_COMMAND_FLAGS);
    ASSERT_EQ(arm(), 1u);

    // The screen's middle looks at the camera's target.
    Inside([&] {
        Vec2 size = {};
        FrameGetRect(m_view, nullptr, &size, nullptr, nullptr);
        unsigned accept = 0;
        FrameDragMsg drop = {size.x / 2, size.y / 2, 0, nullptr, 0, &accept, 0, 0};
        IFrame::SendTop(IFrame::Lookup(m_view), FRAME_MSG_DROP, &drop, nullptr);
    });
    EXPECT_EQ(armed(), AI_COMMAND_FLAGS);
    ASSERT_TRUE(feed.Finish()) << feed.Error();
    std::vector<PeerMsg> sent = feed.Received();
    ASSERT_FALSE(sent.empty());
    ASSERT_EQ(sent[0].id, MSG_HERO_FLAG);
    ASSERT_EQ(sent[0].fields.size(), 4u);
    EXPECT_EQ(sent[0].fields[0].word, HERO_AGENT);
    EXPECT_NEAR(std::bit_cast<float>(sent[0].fields[1].word), CAMERA_TARGET.x, 10);
    EXPECT_NEAR(std::bit_cast<float>(sent[0].fields[2].word), CAMERA_TARGET.y, 10);
}

} // namespace compass_hud_test
