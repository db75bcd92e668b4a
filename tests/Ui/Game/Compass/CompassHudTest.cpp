// The compass of the in-game view on the test map (6144 x 6144 units, no mini-map images): the HUD's child 14, and
// the ground under its face stepping through the map.
#include <algorithm>
#include <bit>
#include <optional>
#include <string>
#include <vector>

#include "AgentView/AgentView.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstMission.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/GrModel.h"
#include "GameState/GameMsgFeed.h"
#include "Pref/Pref.h"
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

// A map whose mission names its own image (a port, mission 5, image 32 x 32 texels, its left half red and its right
// half blue) shows that image repeated across the map, in place of the world's chunks; outside the map the fill.
TEST_F(CompassHudTest, MapsOwnImageRepeats) {
    ASSERT_TRUE(EnterMap(5, MISSION_MAP_OUTPOST));
    Inside([&] {
        const uint32_t image = ConstMissionGetClientData(5)->thumbFile;
        ASSERT_NE(image, 0u);
        ArchiveWriteTga(image, {32, 32}, [](unsigned x, unsigned) { return x < 16 ? 0xFFFF0000 : 0xFF0000FF; });
        Ground* ground = GroundCreate({0, 25.6f, 256, 281.6f});
        GroundUpdate(ground, {3072, 3072}, {0, 1});
        ASSERT_EQ(ground->mapTexRect.x1, 64);
        auto block = [&](int x, int y) {
            const uint8_t* b = ground->buffer.data() + 8 * ((size_t)((y & 127) / 4) * 32 + (x & 127) / 4);
            return std::vector<uint8_t>(b, b + 8);
        };
        const std::vector<uint8_t> fill(8, 0xFF);
        EXPECT_NE(block(0, 0), fill);
        EXPECT_NE(block(0, 0), block(16, 0));
        EXPECT_EQ(block(0, 0), block(32, 0));
        EXPECT_EQ(block(16, 4), block(48, 36));
        EXPECT_EQ(block(64, 0), fill); // right of the map
        GroundFree(ground);
    });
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

    // The screen's middle (client-normalized, as the frame system gives the view its points) looks at the camera's
    // target.
    Inside([&] {
        unsigned accept = 0;
        FrameDragMsg drop = {0, 0, 0, nullptr, 0, &accept, 0, 0};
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

// The player in the map's middle, an ally 1000 units north and another 4610 away: the far one has no dot, the near
// ones sit where their world points fall on the face. With the face kept north up the player's own dot goes and the
// arrow stands at the centre, turned to the camera's direction.
TEST_F(CompassHudTest, AgentDotsAndPlayerArrow) {
    constexpr uint32_t PLAYER = 1, ALLY_PLAYER = 2, FAR_PLAYER = 3, TEAM = 5;
    constexpr AgentId AGENT = 9, ALLY = 10, FAR = 11;
    constexpr float MID = MAP_SIZE / 2;
    constexpr MathRect FACE = {0, 25.6f, 256, 281.6f};
    ASSERT_TRUE(EnterMap());
    std::optional<AgTestKit> kit;
    Inside([&] {
        kit.emplace(PropContextGet());
        AgentDefSetFactory(CHAR_AGENT_DEF, CharCliCreateCharacter);
        CharCliSetLocalPlayerId(PLAYER);
        CharCliSetPlayerTeamToken(TEAM);
        CharCliPlayerSet(PLAYER, AGENT, {}, u"Walker");
        CharCliPlayerSet(ALLY_PLAYER, ALLY, {}, u"Friend");
        CharCliPlayerSet(FAR_PLAYER, FAR, {}, u"Stray");
        const struct {
            AgentId agent;
            uint32_t player;
            float x, y;
        } agents[] = {
            {AGENT, PLAYER, MID, MID}, {ALLY, ALLY_PLAYER, MID, MID + 1000}, {FAR, FAR_PLAYER, MID - 3000, MID - 3500}};
        for (const auto& a : agents) {
            IAgent::CreateFields fields = AgTestKit::Standing(a.agent, CHAR_AGENT_DEF, a.x, a.y);
            fields.defData = 0x30000000 | a.player;
            fields.teamToken = TEAM;
            ASSERT_TRUE(kit->Create(fields));
        }
        kit->Deliver();
    });
    Steps(3);
    Inside([&] {
        AvSetPlayerAgent(AGENT); // what the character update of the server sets
        Target* target = TargetCreate(FrameGetChild(m_view, 14), FACE);
        auto dot = [&](AgentId agent) -> const Dot* {
            for (const Dot& d : target->dots)
                if (d.agent == agent) return &d;
            return nullptr;
        };
        auto arrowShown = [&] { return IGrModelResolve(target->arrowModel)->m_submodel[0].visible != 0; };

        TargetUpdate(target, {MID, MID}, {0, 1}, {0, 1}, 0);
        ASSERT_TRUE(dot(AGENT));
        EXPECT_NEAR(dot(AGENT)->point.x, 128, 1e-3f);
        EXPECT_NEAR(dot(AGENT)->point.y, 128, 1e-3f);
        ASSERT_TRUE(dot(ALLY));
        EXPECT_NEAR(dot(ALLY)->point.x, 128, 1e-3f);
        EXPECT_NEAR(dot(ALLY)->point.y, 128 + 1000 * SCALE * 256, 1e-3f);
        EXPECT_FALSE(dot(FAR));
        EXPECT_FALSE(arrowShown());

        // Turned to look east, the ally to the north lies left of the centre.
        TargetUpdate(target, {MID, MID}, {1, 0}, {1, 0}, 0);
        ASSERT_TRUE(dot(ALLY));
        EXPECT_NEAR(dot(ALLY)->point.x, 128 - 1000 * SCALE * 256, 1e-3f);
        EXPECT_NEAR(dot(ALLY)->point.y, 128, 1e-3f);

        PrefSetFlag(PREF_FLAG_COMPASS_LOCK, 1);
        TargetUpdate(target, {MID, MID}, {0, 1}, {1, 0}, 0);
        EXPECT_FALSE(dot(AGENT));
        ASSERT_TRUE(dot(ALLY));
        EXPECT_NEAR(dot(ALLY)->point.y, 128 + 1000 * SCALE * 256, 1e-3f);
        ASSERT_TRUE(arrowShown());
        // The arrow's tip (0, 20.5) points along the camera's direction, east: +x on the face.
        const GrMatrix& m = *IGrModelGetWorldTransform(IGrModelResolve(target->arrowModel), 0);
        const float scale = 0.6f; // of a face 256 wide
        EXPECT_NEAR(m.m[0][3], 128, 1e-3f);
        EXPECT_NEAR(m.m[1][3], 128 + FACE.y0, 1e-3f);
        EXPECT_NEAR(m.m[0][1], scale, 1e-3f);
        EXPECT_NEAR(m.m[1][1], 0, 1e-3f);
        PrefSetFlag(PREF_FLAG_COMPASS_LOCK, 0);
        TargetUpdate(target, {MID, MID}, {0, 1}, {0, 1}, 0);
        EXPECT_FALSE(arrowShown());
        TargetFree(target);
        kit.reset();
    });
}

} // namespace compass_hud_test
