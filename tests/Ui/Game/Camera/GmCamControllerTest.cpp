// The controllers: the cameras that follow the player's character (first person, the two buffs, the drift in,
// the stick, a target), the cinematic, death and debug cameras, and the observer, director and pair cameras.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Cinematic/CineAsm.h"
#include "Cinematic/Cli/CinematicCliLocal.h"
#include "Engine/Frame/UiMsg.h"
#include "Support/LogCapture.h"
#include "Ui/Game/Camera/GmCamWorld.h"

namespace gm_cam_controller_test {

using namespace IGmCam;

constexpr float kDegree = 3.14159274f / 180;

float Yaw(float angle) {
    return std::remainder(angle, 2 * 3.14159274f);
}

TEST(GmCamFollow, ZoomingInToTheNearestDistanceEntersFirstPerson) {
    GmCamWorld world;
    GmCamSetAgent(GmCamWorld::kPlayer);
    Rig& rig = GmCamWorld::Rig();
    ASSERT_TRUE(world.Frames(3, 0.1f));
    for (float expected : {306.25f, 212.5f, 118.75f}) {
        GmCamZoom(1);
        EXPECT_EQ(rig.goalDistance, expected);
        EXPECT_FALSE(s_cam.firstPerson);
    }
    GmCamZoom(1); // lands on 25: first person from this call
    EXPECT_TRUE(s_cam.firstPerson);
    world.Frames(5, 0.1f);
    EXPECT_EQ(rig.zoomMin, 1);
    EXPECT_EQ(rig.zoomMax, 2);
    EXPECT_LE(world.Distance(), 2.5f);
    GmCamZoom(1); // further in counts for nothing
    EXPECT_EQ(rig.goalDistance, 2);

    // One notch out decays away in two seconds; two more then are not enough.
    GmCamZoom(-1);
    world.Frames(20, 0.1f);
    EXPECT_EQ(s_cam.firstPersonLeave, 0);
    GmCamZoom(-1);
    GmCamZoom(-1);
    world.Frames(1, 0.1f);
    EXPECT_TRUE(s_cam.firstPerson);

    // Three quick notches leave it: the step out lands at the top of 1-2, and the normal range takes the camera
    // out to 25 from the same frame.
    GmCamZoom(-1);
    GmCamZoom(-1);
    GmCamZoom(-1);
    world.Frames(1, 0.1f);
    EXPECT_FALSE(s_cam.firstPerson);
    EXPECT_EQ(rig.zoomMin, 25);
    EXPECT_EQ(rig.goalDistance, 25);
    world.Frames(10, 0.1f);
    EXPECT_NEAR(world.Distance(), 25, 0.5f);
}

// Buff 2504: 150 ahead of the character and 180 above it, the zoom held at 400-550; 3401 looks from 80 above.
TEST(GmCamFollow, TheViewBuffsMoveTheLookPointAndHoldTheZoom) {
    GmCamWorld world;
    world.PlacePlayer({0, 0, -300}, 0, 100);
    GmCamSetAgent(GmCamWorld::kPlayer);
    world.Frames(10, 0.1f);
    EXPECT_NEAR(world.lookAt.z, -300 - 92, 1e-3);
    GmCamAddBuff({1, SKILL_RAISED_VIEW, 0, 0, 0, 0});
    world.Frames(10, 0.1f);
    EXPECT_NEAR(world.lookAt.z, -380, 1e-3);
    GmCamAddBuff({2, SKILL_HIGH_VIEW, 0, 0, 0, 0});
    world.Frames(10, 0.1f);
    EXPECT_NEAR(world.lookAt.x, 150, 1e-3);
    EXPECT_NEAR(world.lookAt.z, -480, 1e-3);
    GmCamZoom(-10);
    EXPECT_EQ(GmCamWorld::Rig().goalDistance, 550);
    GmCamRemoveBuff(2);
    EXPECT_EQ(GmCamWorld::Rig().zoomMax, 550);
    world.Frames(1, 0.1f);
    EXPECT_EQ(GmCamWorld::Rig().zoomMin, 25);
    EXPECT_EQ(GmCamWorld::Rig().zoomMax, 900);
}

// The walk controller of a player who has done nothing for a minute and never zoomed drifts in at 5 a second.
TEST(GmCamFollow, TheWalkCameraDriftsInUntilTheFirstWheelNotch) {
    GmCamWorld world;
    GmCamSetAgent(GmCamWorld::kPlayer);
    GmCamSetModeFlag(GM_CAM_MODE_KEY_WALK, 1);
    Rig& rig = GmCamWorld::Rig();
    GmCamNoteSelect();
    world.Frames(59, 1);
    EXPECT_EQ(rig.goalDistance, 400);
    world.Frames(11, 1); // the minute ends in the first of them
    EXPECT_EQ(rig.goalDistance, 350);
    world.Frames(30, 1);
    EXPECT_EQ(rig.goalDistance, 275);
    GmCamNoteMoveOrder(); // a move order restarts the minute
    rig.goalDistance = 400;
    world.Frames(30, 1);
    EXPECT_EQ(rig.goalDistance, 400);
    GmCamZoom(-1);
    EXPECT_EQ(rig.goalDistance, 493.75f);
    world.Frames(100, 1);
    EXPECT_EQ(rig.goalDistance, 493.75f); // for good
}

TEST(GmCamFollow, TheStickCameraHoldsItsHeadingWhileTheStickPointsStraight) {
    GmCamWorld world;
    world.PlacePlayer({0, 0, 0}, 90 * kDegree);
    GmCamSetAgent(GmCamWorld::kPlayer);
    world.Frames(20, 0.1f); // past the second after the reset's stick zoom
    world.PlacePlayer({0, 0, 0}, 0);
    GmCamSetModeFlag(GM_CAM_MODE_MOVE_STICK, 1);
    Rig& rig = GmCamWorld::Rig();
    const float ahead[2] = {0, 3};
    GmCamPan(ahead);
    world.Frames(10, 0.1f);
    EXPECT_NEAR(rig.goalYaw, 90 * kDegree, 1e-4);
    EXPECT_NEAR(world.Heading(), 90 * kDegree, 1e-3);
    // To the side: the camera swings behind the character at stiffness 0.7.
    const float side[2] = {2, 0};
    GmCamPan(side);
    world.Frames(1, 0.1f);
    EXPECT_EQ(rig.goalYaw, 0);
    EXPECT_EQ(rig.stiffness, 0.7f);
    EXPECT_NEAR(rig.yaw, 90 * kDegree * (1 - 0.07f), 1e-4);
    // Turning input is smooth under the stick, and ignored while it keeps a target in view.
    const float turn[2] = {100, 0};
    GmCamRotate(GM_CAM_INPUT_STICK_ZOOM, turn);
    EXPECT_NEAR(rig.goalYaw, -100 * INPUT_RADIANS, 1e-6);
    world.AddView(7, {0, 500, 0}, AV_TYPE_CHAR);
    GmCamSetTarget(7);
    GmCamRotate(GM_CAM_INPUT_DRAG, turn);
    world.Frames(1, 0.1f);
    EXPECT_NEAR(rig.goalYaw, 90 * kDegree, 1e-5);
    EXPECT_EQ(rig.stiffness, 3);
}

// A target turns the follow camera from the character toward it, at stiffness 3.
TEST(GmCamFollow, ATargetTurnsTheCameraTowardIt) {
    GmCamWorld world;
    world.AddView(7, {500, 500, 0}, AV_TYPE_CHAR);
    GmCamSetAgent(GmCamWorld::kPlayer);
    world.Frames(5, 0.1f);
    GmCamSetTarget(7);
    world.Frames(1, 0.1f);
    EXPECT_NEAR(GmCamWorld::Rig().goalYaw, 45 * kDegree, 1e-5);
    EXPECT_EQ(GmCamWorld::Rig().stiffness, 3);
    world.Frames(40, 0.1f);
    EXPECT_NEAR(world.Heading(), 45 * kDegree, 1e-3);
    // Dragging the camera turns the character with it.
    const float drag[2] = {100, 0};
    GmCamSetTarget(0);
    GmCamRotate(GM_CAM_INPUT_DRAG, drag);
    float wanted[2];
    CharCliControlledGetDirection(wanted);
    EXPECT_NEAR(std::atan2(wanted[1], wanted[0]), GmCamWorld::Rig().goalYaw, 1e-5);
}

// The death camera circles 0.04 rad a second until the first rotation or wheel input.
TEST(GmCamScript, TheDeathCameraCirclesTheCharacterFromAfar) {
    GmCamWorld world;
    constexpr AgentId kFallen = 40; // shown by its display data: no character view queues its status
    world.AddView(kFallen, {0, 0, 0}, AV_TYPE_CHAR);
    GmCamSetAgent(kFallen);
    world.Frames(10, 0.1f);
    GmCamSetModeFlag(GM_CAM_MODE_DEATH, 1);
    Rig& rig = GmCamWorld::Rig();
    EXPECT_EQ(rig.goalDistance, 700);
    EXPECT_EQ(rig.pitchMode, PITCH_CURVE);
    const float start = rig.goalYaw;
    world.Frames(100, 0.1f);
    EXPECT_NEAR(std::fabs(Yaw(rig.goalYaw - start)), 0.4f, 1e-4);
    EXPECT_GT(world.Distance(), 600); // on its slow way out
    // The look point sinks from 0.92 of the height to the body at 100 a second once the character is shown dead.
    EXPECT_NEAR(rig.goalHeightOffset, -92, 1e-3);
    AvCharSetStatus(kFallen, 0x10);
    world.Frames(5, 0.1f);
    EXPECT_NEAR(rig.goalHeightOffset, -42, 1e-3);
    world.Frames(5, 0.1f);
    EXPECT_EQ(rig.goalHeightOffset, 0);
    // A wheel notch stops the orbit for good and frees the pitch.
    GmCamZoom(1);
    EXPECT_EQ(rig.pitchMode, PITCH_INPUT);
    const float stopped = rig.goalYaw;
    world.Frames(50, 0.1f);
    EXPECT_EQ(rig.goalYaw, stopped);
    GmCamSetModeFlag(GM_CAM_MODE_DEATH, 0);
    EXPECT_EQ(rig.zoomMin, 25);
}

// The view of the chat texts broadcast since the last call, their coded words as text.
struct ChatTexts {
    ChatTexts(FrameId root) {
        s_texts = &texts;
        FrameRegisterMsg(FrameCreate(root, 0, 0, Proc, 0, nullptr), UI_MSG_CHAT_LOG_TEXT);
    }
    ~ChatTexts() { s_texts = nullptr; }
    static unsigned Proc(const FrameMsgHdr* hdr, void* data, void*) {
        if (hdr->msgId == UI_MSG_CHAT_LOG_TEXT && s_texts) s_texts->push_back(((const CharChatText*)data)->text);
        return 0;
    }
    std::vector<std::u16string> texts;
    inline static std::vector<std::u16string>* s_texts = nullptr;
};

TEST(GmCamScript, TheDebugCameraFliesByKeysAndPrintsWhereItIs) {
    GmCamWorld world;
    world.PlacePlayer({0, 0, -3000});
    GmCamSetAgent(GmCamWorld::kPlayer);
    world.Frames(10, 0.1f);
    GmCamSetModeFlag(GM_CAM_MODE_DEBUG, 1);
    Rig& rig = GmCamWorld::Rig();
    EXPECT_EQ(rig.flags & (RIG_NO_COLLISION | RIG_NO_TERRAIN), RIG_NO_COLLISION | RIG_NO_TERRAIN);
    bool handled = false;
    // W then S: only S is held; releasing S stops, W still down.
    GmCamDebugKeyDown(0x57, &handled);
    EXPECT_TRUE(handled);
    GmCamDebugKeyDown(0x53, &handled);
    EXPECT_EQ(s_cam.debugKeys, 0x2u);
    GmCamDebugKeyUp(0x53, &handled);
    EXPECT_EQ(s_cam.debugKeys, 0u);
    // A second of W from rest: the speed grows from 50 by 1750 a second.
    world.Frames(1, 0.01f);
    const Vec3 from = rig.lookAt.goal;
    GmCamDebugKeyDown(0x57, &handled);
    world.Frames(100, 0.01f);
    const Vec3 to = rig.lookAt.goal;
    const float flown = std::sqrt((to.x - from.x) * (to.x - from.x) + (to.y - from.y) * (to.y - from.y) +
                                  (to.z - from.z) * (to.z - from.z));
    // 50 a second at first and 1750 more every second after: about 925 in one step, 916 in steps of 0.01 s.
    EXPECT_NEAR(flown, 916.25f, 10);
    GmCamDebugKeyUp(0x57, &handled);

    // Alt prints once a press, and leaves the key to others.
    ChatTexts chat(world.ui.RootId());
    handled = false;
    GmCamDebugKeyDown(0, &handled);
    EXPECT_FALSE(handled);
    world.Frames(3, 0.01f);
    ASSERT_EQ(chat.texts.size(), 1u);
    const std::u16string& text = chat.texts[0];
    EXPECT_NE(text.find(u"TargetPos: ("), std::u16string::npos);
    EXPECT_NE(text.find(u"    Fov: (75)"), std::u16string::npos);
    EXPECT_EQ(text.find(u"%"), std::u16string::npos);
    GmCamDebugKeyUp(0, &handled);
    world.Frames(1, 0.01f);
    GmCamDebugKeyDown(0, &handled);
    world.Frames(1, 0.01f);
    EXPECT_EQ(chat.texts.size(), 2u);
    // The speed keys scale what the camera reaches; leaving puts collision and terrain back.
    GmCamDebugKeyDown(7, &handled);
    EXPECT_FLOAT_EQ(s_cam.debugSpeed, 0.75f);
    GmCamDebugKeyDown(8, &handled);
    EXPECT_FLOAT_EQ(s_cam.debugSpeed, 1);
    GmCamSetModeFlag(GM_CAM_MODE_DEBUG, 0);
    EXPECT_EQ(rig.flags & (RIG_NO_COLLISION | RIG_NO_TERRAIN), 0u);
}

class GmCamCinematic : public testing::Test {
protected:
    static void Receive(const CineAsm& script) {
        const std::vector<uint8_t>& bytes = script.Bytes();
        CinematicCliReceiveScript((unsigned)bytes.size(), bytes.data());
        CinematicCliReceiveScript(0, nullptr);
        CinematicCliStart();
        CinematicCliPlayScene(1);
    }
    ~GmCamCinematic() override { CinematicCliReset(); }
    GmCamWorld world;
};

// A script's view without smoothing is cut to: the view handed out is the script's in the same frame. Ending
// in a frame it still hands that frame's view out, and the follow camera takes over.
TEST_F(GmCamCinematic, TheScriptsViewIsCutToUntilItEnds) {
    GmCamSetAgent(GmCamWorld::kPlayer);
    ASSERT_TRUE(world.Frames(5, 0.1f));
    Receive(CineAsm().Add(23, 1, 0, {100u, 0u, 30u, 0u}).Add(23, 1, 500, {100u, 0u, 30u, 0u}));
    GmCamSetModeFlag(GM_CAM_MODE_CINEMATIC, 1);
    ASSERT_TRUE(world.Frames(1, 0.1f));
    EXPECT_NEAR(world.position.x, 86.6025f, 1e-3);
    EXPECT_NEAR(world.position.z, -50, 1e-3);
    EXPECT_EQ(world.lookAt.x, 0);
    CinematicCliEnd();
    for (int frame = 0; frame < 5 && GmCamGetModeFlag(GM_CAM_MODE_CINEMATIC); ++frame) {
        ASSERT_TRUE(world.Frames(1, 1));
        EXPECT_NEAR(world.position.x, 86.6025f, 1e-3);
    }
    EXPECT_EQ(GmCamGetModeFlag(GM_CAM_MODE_CINEMATIC), 0u);
    EXPECT_EQ(s_cam.kind, KIND_FOLLOW);
    // The follow camera's first solve starts from the script's last points and smooths away from them.
    ASSERT_TRUE(world.Frames(1, 0.01f));
    const Rig& rig = GmCamWorld::Rig();
    EXPECT_LT(std::fabs(world.position.x - 86.6025f), std::fabs(rig.camera.goal.x - 86.6025f));
    EXPECT_GT(std::fabs(world.position.x - 86.6025f), 0);
}

// Views a script makes of values it cannot show are refused with one line, and the view before stays; a script
// the server ended before the view heard of it ends the controller.
TEST_F(GmCamCinematic, AScriptsViewOfNoNumberIsRefusedOnce) {
    GmCamSetAgent(GmCamWorld::kPlayer);
    ASSERT_TRUE(world.Frames(5, 0.1f));
    const Vec3 before = world.position;
    GmCamWorld::View(GmCamWorld::kPlayer)->m_position = {NAN, 0, 0};
    Receive(CineAsm().Add(33, 1, 0, {5u}).Add(23, 1, 0, {100u, 0u, 0u, 0u}).Add(23, 1, 5000, {100u, 0u, 0u, 0u}));
    CinematicCliBindCharacter(5, GmCamWorld::kPlayer, u"Ann");
    GmCamSetModeFlag(GM_CAM_MODE_CINEMATIC, 1);
    CLogCapture log;
    EXPECT_FALSE(world.Frames(3, 0.1f));
    EXPECT_EQ(world.position.x, before.x);
    unsigned lines = 0;
    for (const std::u16string& line : log.Lines())
        lines += line.find(u"cinematic view") != std::u16string::npos;
    EXPECT_EQ(lines, 1u);
    CinematicCliReset();
    EXPECT_FALSE(world.Frames(1, 0.1f));
    EXPECT_EQ(GmCamGetModeFlag(GM_CAM_MODE_CINEMATIC), 0u);
    EXPECT_EQ(s_cam.kind, KIND_FOLLOW);
}

// The observer of a marker looks from 700 at the point 100 above the marker's ground.
TEST(GmCamOverview, AnObserverOfAMarkerLooksDownOnItsGround) {
    GmCamWorld world(GmCamGround::Flat(50));
    GmCamSetAgent(GmCamWorld::kPlayer);
    world.Frames(5, 0.1f);
    CharCliOnMapMarker(3, {800, -600, 0, 0}, 0, 0, 0, u"");
    GmCamSetModeFlag(GM_CAM_MODE_OBSERVER, 1);
    GmCamSetMarker(3);
    ASSERT_TRUE(world.Frames(100, 0.1f));
    EXPECT_NEAR(world.lookAt.x, 800, 0.5f);
    EXPECT_NEAR(world.lookAt.y, -600, 0.5f);
    EXPECT_NEAR(world.lookAt.z, -50, 0.5f);
    EXPECT_NEAR(world.Distance(), 700, 1);
    EXPECT_EQ(GmCamWorld::Rig().zoomMax, 1400);
    GmCamSetModeFlag(GM_CAM_MODE_OBSERVER, 0);
    EXPECT_EQ(GmCamWorld::Rig().zoomMax, 900);
    EXPECT_EQ(GmCamWorld::Rig().flags & (RIG_NO_COLLISION | RIG_CLEARANCE), 0u);
}

// The director turns so that the opponents' group, in whole eighths of a turn, lies behind the observed one.
TEST(GmCamOverview, TheDirectorSnapsTheOpponentsHeadingToEighthsOfATurn) {
    struct Case {
        float opponents, heading; // degrees
    } cases[] = {{30, 45}, {20, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opponents);
        GmCamWorld world;
        world.PlacePlayer({0, 0, 0}, -60 * kDegree);
        GmCamSetAgent(GmCamWorld::kPlayer);
        world.Frames(20, 0.1f);
        EXPECT_NEAR(world.Heading(), -60 * kDegree, 1e-2);
        const float a = c.opponents * kDegree;
        for (AgentId agent = 20; agent < 23; ++agent) {
            const float spread = ((float)agent - 21) * 30;
            world.AddView(agent,
                          {1500 * std::cos(a) - spread * std::sin(a), 1500 * std::sin(a) + spread * std::cos(a), 0},
                          0x80, 0x454E454D);
        }
        GmCamSetModeFlag(GM_CAM_MODE_DIRECTOR, 1);
        world.Frames(300, 0.1f);
        // The director stops turning within 11.25 degrees of its goal.
        EXPECT_NEAR(Yaw(GmCamWorld::Rig().goalYaw - c.heading * kDegree), 0, 11.25f * kDegree);
        EXPECT_NEAR(GmCamWorld::Rig().goalDistance, 500, 1);
    }
}

TEST(GmCamOverview, ThePairCameraShowsTheCharacterBesideItsPartner) {
    GmCamWorld world;
    GmCamSetAgent(GmCamWorld::kPlayer);
    world.Frames(5, 0.1f);
    world.AddView(30, {0, 400, 0}, 0x80, 0x6e6f6e63);
    GmCamSetModeFlag(GM_CAM_MODE_PAIR, 1);
    world.Frames(60, 0.1f);
    EXPECT_EQ(GmCamWorld::Rig().zoomMin, 600);
    EXPECT_EQ(GmCamWorld::Rig().zoomMax, 800);
    EXPECT_NEAR(world.lookAt.x, 0, 0.5f);
    EXPECT_NEAR(world.lookAt.y, 200, 0.5f);
    EXPECT_NEAR(world.lookAt.z, -92, 0.5f);
    EXPECT_NEAR(world.Distance(), 600, 1);
}

} // namespace gm_cam_controller_test
