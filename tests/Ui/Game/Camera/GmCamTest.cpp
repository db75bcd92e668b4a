// The camera's choice and life of controllers, buffs, input, and its frame step: shake, the handed-out view and
// the fading of the character it comes close to.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "Base/Rtl/Log.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Support/LogCapture.h"
#include "Ui/Game/Camera/GmCamWorld.h"

namespace gm_cam_test {

using namespace IGmCam;

GmCamController* Controller() {
    return s_cam.controller;
}

unsigned Lines(CLogCapture& log, const std::u16string& text) {
    unsigned count = 0;
    for (const std::u16string& line : log.Lines())
        count += line.find(text) != std::u16string::npos;
    return count;
}

void SetFlags(std::initializer_list<unsigned> modes) {
    for (unsigned mode = 0; mode < GM_CAM_MODES; ++mode)
        GmCamSetModeFlag(mode, 0);
    for (unsigned mode : modes)
        GmCamSetModeFlag(mode, 1);
}

TEST(GmCam, TheFirstRequestedModeChoosesTheKind) {
    GmCamWorld world;
    GmCamSetAgent(GmCamWorld::kPlayer);
    struct Case {
        std::initializer_list<unsigned> modes;
        unsigned kind;
    } cases[] = {
        {{}, KIND_FOLLOW},
        {{GM_CAM_MODE_MOUSE_DRAG, GM_CAM_MODE_OUTPOST}, KIND_FOLLOW}, // kept, choosing nothing
        {{GM_CAM_MODE_KEY_WALK}, KIND_WALK},
        {{GM_CAM_MODE_KEY_WALK, GM_CAM_MODE_MOVE_STICK}, KIND_STICK},
        {{GM_CAM_MODE_MOVE_STICK, GM_CAM_MODE_POINTER_WALK}, KIND_FACING},
        {{GM_CAM_MODE_POINTER_WALK, GM_CAM_MODE_PAIR}, KIND_PAIR},
        {{GM_CAM_MODE_PAIR, GM_CAM_MODE_DEATH}, KIND_DEATH},
        {{GM_CAM_MODE_DEATH, GM_CAM_MODE_CINEMATIC}, KIND_CINEMATIC},
        {{GM_CAM_MODE_CINEMATIC, GM_CAM_MODE_OBSERVER}, KIND_OBSERVER},
        {{GM_CAM_MODE_OBSERVER, GM_CAM_MODE_DIRECTOR}, KIND_DIRECTOR},
        {{GM_CAM_MODE_DIRECTOR, GM_CAM_MODE_DEBUG}, KIND_DEBUG},
        {{GM_CAM_MODE_DEATH, GM_CAM_MODE_DEBUG}, KIND_DEBUG},
        {{GM_CAM_MODE_DEATH}, KIND_DEATH}, // the debug flag cleared again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        SetFlags(c.modes);
        EXPECT_EQ(s_cam.kind, c.kind);
        EXPECT_TRUE(Controller());
        for (unsigned mode : c.modes)
            EXPECT_EQ(GmCamGetModeFlag(mode), 1u);
    }
}

// Wraps the live controller, passing every call on, so that its end shows when the camera replaced it: a new
// controller may take the freed one's address, so addresses cannot tell.
class CamWatch final : public GmCamController {
public:
    static std::shared_ptr<bool> Watch() {
        auto ended = std::make_shared<bool>(false);
        s_cam.controller = new CamWatch(s_cam.controller, ended);
        return ended;
    }
    ~CamWatch() override {
        delete m_inner;
        *m_ended = true;
    }
    bool Update(Rig* rig, float seconds, AgentId agent) override { return m_inner->Update(rig, seconds, agent); }
    void OnBuffAdded(uint32_t skill) override { m_inner->OnBuffAdded(skill); }
    void OnDetach(Rig* rig) override { m_inner->OnDetach(rig); }
    void Pan(const float delta[2]) override { m_inner->Pan(delta); }
    void Rotate(Rig* rig, uint32_t sources, const float delta[2]) override { m_inner->Rotate(rig, sources, delta); }
    void Zoom(Rig* rig, float steps) override { m_inner->Zoom(rig, steps); }
    void OnBuffRemoved(uint32_t skill) override { m_inner->OnBuffRemoved(skill); }

private:
    CamWatch(GmCamController* inner, std::shared_ptr<bool> ended) : m_inner(inner), m_ended(std::move(ended)) {}
    GmCamController* m_inner;
    std::shared_ptr<bool> m_ended;
};

TEST(GmCam, AControllerLivesUntilItsKindOrItsAgentsChange) {
    GmCamWorld world;
    world.AddView(7, {500, 0, 0}, AV_TYPE_CHAR);
    GmCamSetAgent(GmCamWorld::kPlayer);
    GmCamSetModeFlag(GM_CAM_MODE_MOVE_STICK, 1);
    ASSERT_TRUE(Controller());
    auto stick = CamWatch::Watch();
    // Flags that leave the kind as it is keep the object.
    GmCamSetModeFlag(GM_CAM_MODE_MOUSE_DRAG, 1);
    GmCamSetModeFlag(GM_CAM_MODE_KEY_WALK, 1);
    EXPECT_FALSE(*stick);
    EXPECT_EQ(s_cam.kind, KIND_STICK);

    // A new target recreates it with the same kind; the same target again clears it, and with none set nothing
    // happens.
    GmCamSetTarget(7);
    EXPECT_TRUE(*stick);
    ASSERT_TRUE(Controller());
    auto targeted = CamWatch::Watch();
    EXPECT_EQ(s_cam.kind, KIND_STICK);
    EXPECT_EQ(s_cam.target, 7u);
    GmCamSetTarget(7);
    EXPECT_EQ(s_cam.target, 0u);
    EXPECT_TRUE(*targeted);
    ASSERT_TRUE(Controller());
    auto cleared = CamWatch::Watch();
    GmCamSetTarget(0);
    GmCamSetTarget(GmCamWorld::kPlayer); // the followed agent is no target
    EXPECT_FALSE(*cleared);

    // Removing another agent changes nothing; removing the followed one leaves a follow controller without agent,
    // which hands out no view; a cinematic controller outlives the removal.
    GmCamOnAgentRemoved(7);
    EXPECT_FALSE(*cleared);
    GmCamOnAgentRemoved(GmCamWorld::kPlayer);
    EXPECT_EQ(s_cam.followed, 0u);
    EXPECT_TRUE(*cleared);
    EXPECT_TRUE(Controller());
    EXPECT_FALSE(world.Frames(1, 0.1f));
    GmCamSetAgent(GmCamWorld::kPlayer);
    GmCamSetModeFlag(GM_CAM_MODE_CINEMATIC, 1);
    ASSERT_TRUE(Controller());
    auto cinematic = CamWatch::Watch();
    GmCamOnAgentRemoved(GmCamWorld::kPlayer);
    EXPECT_FALSE(*cinematic);
}

TEST(GmCam, ObserversWithoutAgentOrMarkerHaveNoControllerAndTheLastViewStays) {
    GmCamWorld world;
    GmCamSetAgent(GmCamWorld::kPlayer);
    ASSERT_TRUE(world.Frames(2, 0.1f));
    GmCamReset();
    EXPECT_EQ(s_cam.followed, 0u);
    GmCamSetModeFlag(GM_CAM_MODE_OBSERVER, 1);
    EXPECT_FALSE(Controller());
    // No view is written: the caller keeps its own.
    world.position = {1234, 0, 0};
    GmCamUpdate(0.1f, &world.position, &world.lookAt, &world.fov);
    EXPECT_EQ(world.position.x, 1234);
    // A marker the character module does not know builds nothing either, with one line.
    CLogCapture log;
    GmCamSetMarker(44);
    GmCamSetMarker(45);
    EXPECT_FALSE(Controller());
    EXPECT_EQ(Lines(log, u"map marker"), 1u);
}

TEST(GmCam, InputReachesTheControllerAndRestartsTheTimers) {
    GmCamWorld world;
    Rig& rig = GmCamWorld::Rig();
    // Without controller rotation and zoom are dropped, but the input timer restarts.
    rig.timers[TIMER_INPUT] = 5;
    const float right[2] = {100, 0};
    GmCamRotate(GM_CAM_INPUT_DRAG, right);
    EXPECT_EQ(rig.timers[TIMER_INPUT], 0);
    GmCamSetAgent(GmCamWorld::kPlayer);
    ASSERT_TRUE(world.Frames(1, 0.1f));
    const float before = rig.goalYaw;
    GmCamRotate(GM_CAM_INPUT_DRAG, right);
    EXPECT_NEAR(rig.goalYaw, WrapAngle(before - 100 * INPUT_RADIANS), 1e-6);
    // Inverted: the vertical input turns the other way, also from the stick.
    GmCamSetInvert(true);
    const float up[2] = {0, 100};
    const float pitch = rig.goalPitch;
    GmCamRotate(GM_CAM_INPUT_DRAG, up);
    EXPECT_NEAR(rig.goalPitch, pitch + 100 * INPUT_RADIANS, 1e-6);
    GmCamSetStick(up);
    EXPECT_EQ(s_cam.stick[1], -100);
    GmCamSetInvert(false);
    // The stick turns the camera every frame by its rate.
    const float stick[2] = {0.5f, 0};
    GmCamSetStick(stick);
    const float yaw = rig.goalYaw;
    world.Frames(1, 0.25f);
    EXPECT_NEAR(rig.goalYaw, WrapAngle(yaw - 0.5f * 0.25f * 1600 * INPUT_RADIANS), 1e-5);
    EXPECT_EQ(rig.timers[TIMER_INPUT], 0.25f);
    // Look behind: the opposite point is handed out, except that the debug camera refuses to switch it on.
    GmCamSetLookBehind(true);
    Vec3 p, l;
    float fov;
    GmCamGetView(&p, &l, &fov);
    EXPECT_EQ(p.x, rig.opposite.current.x);
    GmCamSetModeFlag(GM_CAM_MODE_DEBUG, 1);
    GmCamSetLookBehind(false);
    GmCamSetLookBehind(true);
    EXPECT_FALSE(s_cam.lookBehind);
    // Free look and the timers of the view and the movement routines.
    GmCamSetFreeLook(true);
    EXPECT_TRUE(GmCamIsFreeLook());
    GmCamReset();
    EXPECT_FALSE(GmCamIsFreeLook());
    GmCamRestartTurnTimer();
    GmCamNoteMoveOrder();
    GmCamNoteSelect();
    EXPECT_EQ(rig.timers[TIMER_KEY_TURN] + rig.timers[TIMER_MOVE_ORDER] + rig.timers[TIMER_SELECT], 0);
}

// Buff 2504 holds the following cameras' zoom at 400 to 550 when they go: it shows whether they took the list.
TEST(GmCam, BuffsAreReplayedOnlyIntoFollowingControllersOfAValidAgent) {
    GmCamWorld world;
    Rig& rig = GmCamWorld::Rig();
    BuffTarget high = {9, SKILL_HIGH_VIEW, 0, 0, 0, 0};
    GmCamAddBuff(high);
    EXPECT_TRUE(HasBuff(SKILL_HIGH_VIEW));
    GmCamSetAgent(99); // no view: a follow controller without the buffs
    GmCamSetAgent(GmCamWorld::kPlayer);
    EXPECT_EQ(rig.zoomMax, 900);
    struct Case {
        unsigned mode;
        float zoomMax; // when the controller of the mode goes
    } cases[] = {
        {GM_CAM_MODE_MOUSE_DRAG, 550},   {GM_CAM_MODE_MOVE_STICK, 550}, {GM_CAM_MODE_KEY_WALK, 550},
        {GM_CAM_MODE_POINTER_WALK, 550}, {GM_CAM_MODE_DEATH, 900},      {GM_CAM_MODE_PAIR, 900},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        SetFlags({c.mode});
        rig.SetZoomRange(25, 900);
        GmCamSetTarget(7);
        GmCamSetTarget(7); // recreated twice: the first one detached
        EXPECT_EQ(rig.zoomMax, c.zoomMax);
    }
    // Removed: the controller hears it and the list forgets it; an unknown id changes nothing.
    SetFlags({});
    GmCamRemoveBuff(12345);
    EXPECT_TRUE(HasBuff(SKILL_HIGH_VIEW));
    GmCamRemoveBuff(9);
    EXPECT_FALSE(HasBuff(SKILL_HIGH_VIEW));
    GmCamSetTarget(7);
    EXPECT_EQ(rig.zoomMax, 900);
}

// Pair-view buffs switch the pair mode on the three maps made for them.
TEST(GmCam, PairViewBuffsSetThePairModeOnTheirMaps) {
    GmCamWorld world;
    GmCamSetAgent(GmCamWorld::kPlayer);
    BuffTarget pair = {21, 2310, 0, 0, 0, 0};
    GmCamAddBuff(pair);
    EXPECT_EQ(GmCamGetModeFlag(GM_CAM_MODE_PAIR), 0u); // not such a map
    GmCamRemoveBuff(21);
    MissionCliContextGet()->missionId = 687;
    for (uint32_t skill : {2310u, 2327u, 2401u, 2408u, 2410u}) {
        SCOPED_TRACE(skill);
        GmCamAddBuff({30, skill, 0, 0, 0, 0});
        EXPECT_EQ(GmCamGetModeFlag(GM_CAM_MODE_PAIR), 1u);
        EXPECT_EQ(s_cam.kind, KIND_PAIR);
        GmCamRemoveBuff(404); // unknown: tests skill 3434, no pair-view skill
        EXPECT_EQ(GmCamGetModeFlag(GM_CAM_MODE_PAIR), 1u);
        GmCamRemoveBuff(30);
        EXPECT_EQ(GmCamGetModeFlag(GM_CAM_MODE_PAIR), 0u);
    }
    GmCamAddBuff({31, 2409, 0, 0, 0, 0});
    EXPECT_EQ(GmCamGetModeFlag(GM_CAM_MODE_PAIR), 0u);
    MissionCliContextGet()->missionId = 0;
}

TEST(GmCamDeathTest, AModeOutsideTheFlagsIsFatal) {
    EXPECT_DEATH(GmCamSetModeFlag(GM_CAM_MODES, 1), "mode < arrsize\\(s_mode\\)");
    EXPECT_DEATH(GmCamGetModeFlag(40), "mode < arrsize\\(s_mode\\)");
    Vec3 p;
    float fov;
    EXPECT_DEATH(GmCamGetView(&p, nullptr, &fov), "target");
}

TEST(GmCam, SettingsAndTheDefaultViewOfAPoint) {
    GmCamWorld world(GmCamGround::Flat(-50));
    GmCamSetFov(75);
    EXPECT_EQ(s_cam.fov, 1.30899704f);
    GmCamSetFov(50);
    EXPECT_FLOAT_EQ(s_cam.fov, 50 * 3.14159274f / 180);
    GmCamSetRotateSpeed(0);
    EXPECT_EQ(s_cam.rotateSpeed, 0.001f);
    GmCamSetRotateSpeed(2);
    EXPECT_EQ(s_cam.rotateSpeed, 2);
    // A stored preference of no angle is refused, with one line.
    CLogCapture log;
    GmCamSetFov(0);
    GmCamSetFov(NAN);
    EXPECT_FLOAT_EQ(s_cam.fov, 50 * 3.14159274f / 180);
    EXPECT_EQ(Lines(log, u"GmCamSetFov"), 1u);

    // 400 units out at 12.8 degrees, looking at 80 above the ground.
    const float point[2] = {100, 200};
    Vec3 position, lookAt;
    GmCamViewFromPoint(point, 0, &position, &lookAt);
    EXPECT_EQ(lookAt.z, -130);
    EXPECT_NEAR(position.x, 100 - 400 * std::cos(0.224f), 1e-3);
    EXPECT_EQ(position.y, 200);
    EXPECT_NEAR(position.z, -130 - 400 * std::sin(0.224f), 1e-3);
}

TEST(GmCam, AViewStraightDownHandsOutTheLastOtherView) {
    GmCamWorld world;
    Rig& rig = GmCamWorld::Rig();
    rig.camera.current = {5, 5, -500};
    rig.lookAt.current = {5, 5, 0};
    Vec3 p, l, v;
    float fov;
    GmCamGetView(&p, &l, &fov);
    EXPECT_EQ(std::vector<float>({p.x, p.y, p.z, l.x, l.y, l.z}), std::vector<float>({1, 1, 1, 0, 0, 0}));
    EXPECT_EQ(fov, 1.30899704f);
    rig.camera.current = {5, 4, -500};
    GmCamGetView(&p, &l, &fov);
    EXPECT_EQ(p.y, 4);
    rig.camera.current = {5, 5, -300};
    GmCamGetViewVector(&v, false);
    EXPECT_EQ(std::vector<float>({v.x, v.y, v.z}), std::vector<float>({0, 1, 500}));
}

// Keys are random offsets; a smooth shake of period 0.5 advances them once every fourth frame of 0.125 s.
TEST(GmCam, ShakesOffsetTheViewUntilTheirTimeIsSpent) {
    GmCamWorld world;
    GmCamSetAgent(GmCamWorld::kPlayer);
    ASSERT_TRUE(world.Frames(30, 0.1f));
    GmCamShakeSmooth(40, 0.5f, 2);
    const Shake& shake = s_cam.shake;
    for (const Vec3& key : shake.keys) {
        EXPECT_LE(std::fabs(key.x), 20);
        EXPECT_NE(key.x, 0);
    }
    unsigned advances = 0;
    for (unsigned frame = 1; frame <= 16; ++frame) {
        SCOPED_TRACE(frame);
        const Vec3 key2 = shake.keys[2];
        ASSERT_TRUE(world.Frames(1, 0.125f));
        advances += shake.keys[2].x != key2.x;
        const Vec3 rigPoint = GmCamWorld::Rig().camera.current;
        const float offset = std::fabs(world.position.x - rigPoint.x) + std::fabs(world.position.y - rigPoint.y);
        if (frame < 16)
            EXPECT_GT(offset, 0);
        else
            EXPECT_EQ(offset, 0);
    }
    EXPECT_EQ(advances, 4u);
    EXPECT_EQ(shake.time, 0);
    EXPECT_NE(shake.period, 0);
    world.Frames(1, 0.125f); // cleared the frame after
    EXPECT_EQ(shake.period, 0);
    EXPECT_EQ(shake.keys[2].x, 0);

    // A jitter moves position and look-at alike by at most half its amplitude on each axis; a jitter during a
    // smooth shake keeps the curve.
    GmCamShake(10, 0.3f);
    ASSERT_TRUE(world.Frames(1, 0.1f));
    const Vec3 moved = {world.position.x - GmCamWorld::Rig().camera.current.x, 0, 0};
    EXPECT_LE(std::fabs(moved.x), 5);
    EXPECT_NEAR(world.lookAt.x - GmCamWorld::Rig().lookAt.current.x, moved.x, 1e-3);
    GmCamShakeSmooth(40, 0.5f, 2);
    GmCamShake(10, 1);
    EXPECT_EQ(shake.period, 0.5f);
    EXPECT_EQ(shake.jitter, 10);
}

// Values from the server and scripts: each kind logged once, the shake running on as it was.
TEST(GmCam, BadShakesAreRefusedWithOneLine) {
    GmCamWorld world;
    GmCamShake(10, 1);
    CLogCapture log;
    struct Case {
        float amplitude, period, seconds;
    } cases[] = {{NAN, 0.5f, 1},  {-1, 0.5f, 1}, {10, 0.5f, -2}, {INFINITY, 0.5f, 1},
                 {10, 0.5f, NAN}, {10, 0, 1},    {10, -1, 1},    {10, NAN, 1}};
    for (const Case& c : cases) {
        GmCamShake(c.amplitude, c.seconds);
        GmCamShakeSmooth(c.amplitude, c.period, c.seconds);
    }
    EXPECT_EQ(s_cam.shake.jitter, 10);
    EXPECT_EQ(s_cam.shake.time, 1);
    EXPECT_EQ(s_cam.shake.period, 0);
    const std::vector<std::u16string> lines = log.Lines();
    unsigned jitter = 0, smooth = 0;
    for (const std::u16string& line : lines) {
        jitter += line.find(u"GmCamShake:") != std::u16string::npos;
        smooth += line.find(u"GmCamShakeSmooth:") != std::u16string::npos;
    }
    EXPECT_EQ(jitter, 1u);
    EXPECT_EQ(smooth, 1u);
    // A period of almost nothing costs three keys a frame, not billions.
    GmCamShakeSmooth(10, 1e-30f, 1);
    world.Frames(1, 0.1f);
    EXPECT_LT(s_cam.shake.phase, 1);
}

// Close to the look-at point the camera fades the player's character and tells the character module.
TEST(GmCam, TheCharacterFadesAsTheCameraComesClose) {
    GmCamWorld world;
    GmCamSetAgent(GmCamWorld::kPlayer);
    Rig& rig = GmCamWorld::Rig();
    IAgentView::CAgentView* player = GmCamWorld::View(GmCamWorld::kPlayer);
    rig.zoomMin = 1;
    struct Case {
        float distance;
        int alpha;
        bool hidden;
    } cases[] = {{70, 255, false}, {60, 128, false}, {54.9f, 0, true},
                 {50, 0, true},    {64, 230, false}, {70, 255, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        rig.goalDistance = rig.distance = c.distance;
        ASSERT_TRUE(world.Frames(3, 0.1f)); // frames of 0.1 s take the smoothed points all the way
        EXPECT_NEAR(world.Distance(), c.distance, 0.5f);
        EXPECT_NEAR(player->m_opacityLevel, c.alpha, 8); // the table root
        EXPECT_EQ(CharCliControlledIsHiddenByCamera(), c.hidden);
    }
    EXPECT_EQ(s_cam.fadedAgent, 0u);

    // Staying far sends nothing more.
    player->m_opacityLevel = 17;
    world.Frames(2, 0.1f);
    EXPECT_EQ(player->m_opacityLevel, 17);
    // Buff 2504 skips the fade altogether: what it left stays, though its view lies far out.
    rig.goalDistance = rig.distance = 50;
    world.Frames(3, 0.1f);
    EXPECT_EQ(player->m_opacityLevel, 0);
    GmCamAddBuff({3, SKILL_HIGH_VIEW, 0, 0, 0, 0});
    world.Frames(10, 0.1f);
    EXPECT_GT(world.Distance(), 100);
    EXPECT_EQ(player->m_opacityLevel, 0);
    EXPECT_TRUE(CharCliControlledIsHiddenByCamera());
}

} // namespace gm_cam_test
