// The in-game view on a map the game screen entered: the game's state, the world's preparation each frame with the
// map's overlay pass, and on Mesa the pictures of both layouts and the frame beside the map drawn alone.
#include <cmath>
#include <cstdlib>

#include "AgentView/AgentView.h"
#include "Base/Rtl/Handle.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/GrCull.h"
#include "Engine/Gr/GrFrustum.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Map/MapVisLocal.h"
#include "GameState/GameMsgFeed.h"
#include "Party/Cli/PartyCli.h"
#include "Platform/WinMsg/WinMsg.h"
#include "Ui/Game/GmTestWorld.h"
#include "Ui/Game/View/GmView.h"
#include "Ui/Game/View/GmViewLocal.h"
#include "Ui/Ui.h"

namespace gm_view_world_test {

class GmViewWorldTest : public GmTestWorld {};

// Entered, the view is the game: it prepares the world once a frame, and its overlay pass tells whether the map's
// overlays drew.
TEST_F(GmViewWorldTest, EnteredMapIsTheGame) {
    ASSERT_TRUE(EnterMap());
    Inside([] { EXPECT_EQ(UiGetState(), (unsigned)UI_STATE_GAME); });
    unsigned prepared = IGmView::s_view.prepareCount;
    Steps(3);
    EXPECT_EQ(IGmView::s_view.prepareCount, prepared + 3);
    EXPECT_FALSE(IGmView::s_view.flags & IGmView::FLAG_OVERLAYS_DREW);

    HMapOverlay overlay = nullptr;
    Inside([&] {
        const uint32_t white = 0xFFFFFFFF;
        HGrTexture texture = GrTextureCreateSolid(&white);
        overlay = MapOverlayCreateRect(-100, -100, 100, 100, 1, &texture, nullptr);
        HandleClose(texture);
        const float direction[2] = {1, 0};
        MapOverlaySetRect(overlay, {MAP_SIZE / 2, MAP_SIZE / 2, 0, 0}, direction);
    });
    Step();
    EXPECT_TRUE(IGmView::s_view.flags & IGmView::FLAG_OVERLAYS_DREW);
    Inside([&] { MapOverlayHide(overlay); });
    Step();
    EXPECT_FALSE(IGmView::s_view.flags & IGmView::FLAG_OVERLAYS_DREW);
    Inside([&] { HandleClose(overlay); });
}

// The map's visibility grid is culled by this frame's camera: the frustum its spans come from has the map's eye,
// not the transforms an earlier pass left.
static Vec3 s_spansNear;
TEST_F(GmViewWorldTest, VisibilityGridCullsByTheFramesCamera) {
    ASSERT_TRUE(EnterMap());
    Inside([] {
        MapVisSetSpansForTest([](int firstRow, GrCullSpan spans[IMapVis::MAP_CY]) {
            const GrPlane* planes;
            const Vec3* points;
            GrFrustumGetShape(GrFrustumGetCurrent(), &planes, &points);
            s_spansNear = points[0];
            GrCullGridLines({IMapVis::MAP_VIS_BLOCK, IMapVis::MAP_VIS_BLOCK},
                            {firstRow, firstRow + (int)IMapVis::MAP_CY}, spans, nullptr);
        });
    });
    Steps(2);
    Inside([] {
        MapVisSetSpansForTest(nullptr);
        const Vec3& eye = MapGetCurrent()->eye;
        EXPECT_NEAR(s_spansNear.x, eye.x, 1);
        EXPECT_NEAR(s_spansNear.y, eye.y, 1);
        EXPECT_NEAR(s_spansNear.z, eye.z, 1);
    });
}

// A server that enters a map with records no table holds: the map's information names a mission outside the table,
// a hero is activated that no pool has, a party is formed that the client never heard of. Each message is refused
// with one log line and its look-ups read none; the view is still made and the player stands in the map.
TEST_F(GmViewWorldTest, HostileRecordsLeaveThePlayerInTheMap) {
    constexpr uint32_t HERO = 99, HERO_AGENT = 7, PARTY = 77;
    constexpr unsigned PREGAME = 5; // the "Game" frame's child
    FrameId pregame = 0;
    Inside([&] { pregame = FrameGetChild(m_game, PREGAME); });
    CGameMsgFeed feed(CharMsgRegister, m_context, WORKER);
    // 408: player, mission, map kind, district, district region, observing; 113: hero, agent, inventory, AI mode;
    // 433: party, formed.
    std::vector<PeerStep> steps = {PeerSend(408, PeerWords({3, MISSIONS + 5, MISSION_MAP_GAME, 2, 1, 0})),
                                   PeerSend(113, PeerWords({HERO, HERO_AGENT, 0, 0})),
                                   PeerSend(433, PeerWords({PARTY, 1}))};
    ASSERT_TRUE(feed.Start(steps));
    ASSERT_TRUE(feed.WaitSteps(steps.size() + 2)) << feed.Error();
    std::vector<std::string> log = LogLines();
    for (const char* line : {"map 882 of kind 1 for player 3 refused", "(hero 99, agent 7, inventoryId 0, aiMode 0)",
                             "message 433: no party 77"}) {
        unsigned count = 0;
        for (const std::string& logged : log)
            count += logged.find(line) != std::string::npos;
        EXPECT_EQ(count, 1u) << line;
    }

    // The feed's connection reaches the interface as a return to the pregame, which makes a new one; the map is
    // entered after it, whenever the results come.
    bool returned = false;
    for (unsigned i = 0; i < 1000 && !returned; ++i) {
        Step();
        Inside([&] { returned = FrameGetChild(m_game, PREGAME) != pregame; });
    }
    ASSERT_TRUE(returned);
    ASSERT_TRUE(LoadMap(MISSIONS, MISSION_MAPS));
    Steps(3);

    Inside([&] {
        EXPECT_EQ(UiGetState(), (unsigned)UI_STATE_GAME);
        EXPECT_TRUE(FrameIsValid(m_view));
        EXPECT_EQ(MissionCliGetMissionId(), MISSIONS);
        EXPECT_EQ(MissionCliGetMissionFlags(), 0u);
        EXPECT_EQ(MissionCliGetMissionType(), 0u);
        EXPECT_EQ(CharCliHeroGetByAgent(HERO_AGENT), nullptr);
        unsigned heroes = 0;
        EXPECT_EQ(CharCliEnumHeroes(&heroes), nullptr);
        EXPECT_EQ(PartyCliGetHeroCount(PARTY), 0u);
        EXPECT_EQ(PartyCliGetPlayerCount(PARTY), 0u);
    });
    unsigned prepared = IGmView::s_view.prepareCount;
    Step();
    EXPECT_EQ(IGmView::s_view.prepareCount, prepared + 1);
    EXPECT_TRUE(feed.Finish()) << feed.Error();
}

// While the gamepad's proximity interactions show, the pointer leaves the game map's view types 1777 to them.
TEST_F(GmViewWorldTest, GamepadProximityTakesTheInteractions) {
    ASSERT_TRUE(EnterMap());
    Inside([&] {
        FrameMsgHdr hdr = {m_view, FRAME_MSG_GAMEPAD_ACTIVE, nullptr, 0, 0, 0};
        for (bool active : {true, false}) {
            const int32_t words[2] = {active ? 0 : -1, active};
            GmViewProc(&hdr, (void*)words, nullptr);
            EXPECT_EQ(AvSetInteractMask(0, 0), active ? ~1777u : ~0u);
        }
    });
}

class GmViewPictureTest : public GmTestWorld {
protected:
    GmViewPictureTest() : GmTestWorld(GLES) {}
};

// The world of the map under the HUD's elements at their form rectangles; the view's frame draws the world as the
// map draws itself alone from the same camera.
TEST_F(GmViewPictureTest, NormalLayoutOverTheWorld) {
    ASSERT_TRUE(EnterMap());
    std::vector<uint32_t> frame = Picture();
    ASSERT_FALSE(frame.empty());
    std::vector<uint32_t> alone(frame.size());
    Inside([&] {
        Vec3 eye, target;
        MapGetView(&eye, &target);
        GrTransformPush(GR_TRANSFORM_PROJECTION);
        FrameSetProjection(m_view, GM_VIEW_DEFAULT_FOV, GM_VIEW_FAR, GR_PERSPECTIVE_VERTICAL);
        MapRenderView(eye, target, {0, 0, -1}, nullptr);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
        GrDeviceFlush(nullptr);
        const unsigned size[2] = {WINDOW_WIDTH, WINDOW_HEIGHT};
        ASSERT_TRUE(GrDeviceReadBackBuffer(nullptr, GR_FORMAT_ARGB8888, size, alone.data()));
        GrDeviceEndFrame(nullptr);
    });
    // The compass draws its face over the world; the other elements draw nothing of their own yet.
    std::vector<float> compass = Rect(14);
    auto overCompass = [&](size_t i) {
        float x = (float)(i % WINDOW_WIDTH), y = (float)(WINDOW_HEIGHT - 1 - i / WINDOW_WIDTH);
        return x >= compass[0] - 2 && x <= compass[0] + compass[2] + 2 && y >= compass[1] - 2 &&
               y <= compass[1] + compass[3] + 2;
    };
    unsigned apart = 0;
    for (size_t i = 0; i < frame.size(); ++i)
        for (unsigned shift : {0u, 8u, 16u})
            if (!overCompass(i))
                apart += std::abs((int)(frame[i] >> shift & 0xFF) - (int)(alone[i] >> shift & 0xFF)) > 2;
    EXPECT_EQ(apart, 0u);

    MarkHud();
    ExpectPicture("GmViewNormal");
}

TEST_F(GmViewPictureTest, MobileLayout) {
    UseMobileHud();
    ASSERT_TRUE(EnterMap());
    MarkHud();
    ExpectPicture("GmViewMobile");
}

class GmViewWidePictureTest : public GmTestWorld {
protected:
    GmViewWidePictureTest() : GmTestWorld(GLES, GM_TEST_FORMS, {}, 1280, 720) {}
};

// The mobile HUD on a 1280 x 720 screen, the size of a handheld's: the view fills the wider window.
TEST_F(GmViewWidePictureTest, MobileLayoutAt1280By720) {
    UseMobileHud();
    ASSERT_TRUE(EnterMap());
    Vec2 size = {};
    Inside([&] { FrameGetRect(m_view, nullptr, &size, nullptr, nullptr); });
    EXPECT_EQ(size.x / size.y, 1280.0f / 720);
    MarkHud();
    ExpectPicture("GmViewMobile1280");
}

// A click aims where the pointer shows. A world point is drawn through the view and projection the renderer gets
// (as the frame's 4 x 4 forms) at a pixel of the window; the mouse put on that pixel through the window's messages
// gives the view a point whose ray passes through the world point, for several camera poses and window shapes.
struct PointerWindow {
    int width, height;
};

class GmViewPointerTest : public GmTestWorld, public ::testing::WithParamInterface<PointerWindow> {
protected:
    GmViewPointerTest() : GmTestWorld(RECORDER, GM_TEST_FORMS, {}, GetParam().width, GetParam().height) {}
};

TEST_P(GmViewPointerTest, ClickRayPassesThroughTheDrawnPoint) {
    ASSERT_TRUE(EnterMap());
    struct Pose {
        Vec3 eye, target;
        float fov;
    };
    const Pose poses[] = {
        {CAMERA_EYE, CAMERA_TARGET, GM_VIEW_DEFAULT_FOV},
        {{1500, 2400, -300}, {1800, 1900, -50}, 1.0f},
        {{2700, 1600, -500}, {2000, 2100, 0}, 0.6f},
    };
    // Around the camera's target, on the ground and above it (up is -z).
    const Vec3 offsets[] = {{0, 0, 0}, {-80, 50, 0}, {60, -40, -60}, {30, 70, -120}};
    // The HUD lets the mouse through, so that every pixel reaches the view.
    Inside([&] {
        TArray<FrameId> frames;
        FrameGetChildren(m_view, &frames);
        for (unsigned i = 0; i < frames.Count(); ++i) {
            FrameSetMouseFlags(frames[i], 0, 0xFFFFFFFF);
            TArray<FrameId> children;
            FrameGetChildren(frames[i], &children);
            for (unsigned k = 0; k < children.Count(); ++k)
                frames.Add(children[k]);
        }
    });
    for (const Pose& pose : poses) {
        for (const Vec3& offset : offsets) {
            const Vec3 point = {pose.target.x + offset.x, pose.target.y + offset.y, pose.target.z + offset.z};
            SCOPED_TRACE(testing::Message() << "eye " << pose.eye.x << "," << pose.eye.y << " point " << point.x << ","
                                            << point.y << "," << point.z);
            Vec2 at = {};
            float w = 0, ndc[2] = {};
            Inside([&] {
                IGmView::s_view.cameraPosition = pose.eye;
                IGmView::s_view.cameraTarget = pose.target;
                IGmView::s_view.fov = pose.fov;
                float view[16], projection[16];
                IGmView::PushWorldCamera(m_view);
                GrTransformGetViewProjection(view, projection);
                IGmView::PopCamera();
                const float p[4] = {point.x, point.y, point.z, 1};
                float v[4] = {}, clip[4] = {};
                for (unsigned c = 0; c < 4; ++c)
                    for (unsigned k = 0; k < 4; ++k)
                        v[c] += p[k] * view[k * 4 + c];
                for (unsigned c = 0; c < 4; ++c)
                    for (unsigned k = 0; k < 4; ++k)
                        clip[c] += v[k] * projection[k * 4 + c];
                w = clip[3];
                ndc[0] = clip[0] / w;
                ndc[1] = clip[1] / w;
                Vec2 size = {};
                FrameGetRect(m_view, nullptr, &size, nullptr, nullptr);
                at = {(ndc[0] + 1) / 2 * size.x, (ndc[1] + 1) / 2 * size.y};
            });
            // Each point of the table is on the screen, away from its edges.
            ASSERT_GT(w, 0);
            ASSERT_LT(std::fabs(ndc[0]), 0.9f);
            ASSERT_LT(std::fabs(ndc[1]), 0.9f);
            MouseAt(m_view, WM_MOUSEMOVE, at);
            Inside([&] {
                ASSERT_EQ(IGmView::s_view.cameraPosition.x, pose.eye.x); // the frame kept the pose
                // The view's point is the drawn one, to the pixel the mouse landed on.
                EXPECT_NEAR(IGmView::s_view.mouse.x, ndc[0], 2.0f / (float)GetParam().width);
                EXPECT_NEAR(IGmView::s_view.mouse.y, ndc[1], 2.0f / (float)GetParam().height);
                Vec3 origin, dir;
                ASSERT_TRUE(GmViewPointerRay(m_view, IGmView::s_view.mouse, &origin, &dir));
                const Vec3 d = {point.x - origin.x, point.y - origin.y, point.z - origin.z};
                const float along = d.x * dir.x + d.y * dir.y + d.z * dir.z;
                const Vec3 off = {d.x - along * dir.x, d.y - along * dir.y, d.z - along * dir.z};
                const float miss = std::sqrt(off.x * off.x + off.y * off.y + off.z * off.z);
                // The mouse lands on a whole pixel: a pixel or two at the point's distance.
                EXPECT_GT(along, 0);
                EXPECT_LT(miss, along * 4 * std::tan(pose.fov) / (float)GetParam().height);
            });
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, GmViewPointerTest,
                         ::testing::Values(PointerWindow{1024, 768}, PointerWindow{1280, 540},
                                           PointerWindow{600, 900}));

} // namespace gm_view_world_test
