// The camera rig: approaches, limits and the first solve's snap; terrain avoidance over the lattice double (the
// terrain pitch, the segment trace against props, the lift), and one camera path flown over the double and over
// the terrain of a written map.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <vector>

#include "Engine/Gr/Recorder/DdiRecorder.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapFileWriter.h"
#include "Engine/Map/Terrain/TerrainFixture.h"
#include "Support/TempDir.h"
#include "Ui/Game/Camera/GmCamLattice.h"
#include "Ui/Game/Camera/GmCamLocal.h"

namespace gm_cam_rig_test {

using namespace IGmCam;

// Fixed heading, pitch and distance (no approach), no terrain pitch: the solve only places the points.
void Hold(Rig* rig, float yaw, float pitch, float distance) {
    rig->pitchMode = 2;
    rig->yaw = rig->goalYaw = yaw;
    rig->pitch = pitch;
    rig->distance = distance;
    rig->flags |= RIG_NO_TERRAIN;
}

const float kNorth[2] = {0, 1};

TEST(GmCamRig, InputMovesTheGoalsWithinTheirLimits) {
    EXPECT_NEAR(AngleApproach(-3, 3, 5, 0.1f), 3.1416f, 1e-4); // through +-pi: -3 becomes 3.2832
    Rig rig;
    EXPECT_FLOAT_EQ(rig.PitchCurve(25), -0.3926991f);
    EXPECT_FLOAT_EQ(rig.PitchCurve(900), 0.5235988f);
    const float t = (std::pow(376.0f, 0.35f) - 1) / (std::pow(876.0f, 0.35f) - 1);
    EXPECT_FLOAT_EQ(rig.PitchCurve(400), -0.3926991f + (0.5235988f + 0.3926991f) * t);

    // A wheel step of one from 400 moves goal and distance at once.
    rig.ZoomSteps(1);
    EXPECT_EQ(rig.goalDistance, 306.25f);
    EXPECT_EQ(rig.distance, 306.25f);
    EXPECT_EQ(rig.timers[TIMER_STEP_ZOOM], 0);

    // The stick's zoom slows down near the character.
    struct Case {
        float y, from, to;
    } cases[] = {{0.5f, 100, 25}, {-0.5f, 100, 475}, {0.2f, 325, 205}, {-0.5f, 700, 900}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        rig.goalDistance = c.from;
        rig.timers[TIMER_STICK_ZOOM] = 9;
        const float delta[2] = {0, c.y};
        rig.RotateInput(GM_CAM_INPUT_STICK_ZOOM, delta);
        EXPECT_FLOAT_EQ(rig.goalDistance, c.to);
        EXPECT_EQ(rig.timers[TIMER_STICK_ZOOM], 0);
    }
    // Pitch input is held within 54 degrees and takes the pitch mode over.
    rig.pitchMode = PITCH_CURVE;
    const float up[2] = {0, -10000};
    rig.RotateInput(GM_CAM_INPUT_DRAG, up);
    EXPECT_EQ(rig.goalPitch, PITCH_LIMIT);
    EXPECT_EQ(rig.pitch, PITCH_LIMIT);
    EXPECT_EQ(rig.pitchMode, PITCH_INPUT);
}

TEST(GmCamRig, TheFirstSolveSnapsAndPointsStayAboveTheZeroPlane) {
    GmCamLattice ground(GmCamGround::Flat(0));
    Rig rig;
    rig.flags = RIG_NO_TERRAIN | RIG_NO_COLLISION;
    rig.Solve(0.016f, 6, {100, 200, -50}, kNorth, DEFAULT_FOV);
    EXPECT_FLOAT_EQ(rig.yaw, PI / 2);
    EXPECT_EQ(rig.persistentYaw, rig.yaw);
    EXPECT_EQ(rig.lookAt.current.y, 200);
    EXPECT_EQ(rig.lookAt.current.z, -50);
    EXPECT_EQ(rig.camera.current.y, rig.camera.goal.y);
    EXPECT_LT(rig.camera.current.y, 200);

    // Below the look-at point the camera stays within 60 units of its height: 120 at -30 degrees.
    struct Case {
        float zoomMin, distance;
    } cases[] = {{25, 120}, {150, 150}};
    for (const Case& c : cases) {
        Rig below;
        below.flags = rig.flags;
        below.zoomMin = c.zoomMin;
        below.pitch = below.goalPitch = -0.5235988f;
        below.Solve(0.016f, 6, {0, 0, -500}, kNorth, DEFAULT_FOV);
        EXPECT_NEAR(below.distance, c.distance, 1e-3);
    }

    // A look point on the zero plane rises to -20; a camera ending at -5 lifts the whole rig by 15.
    Rig level;
    Hold(&level, 0, 0.3f, 150);
    level.flags |= RIG_NO_COLLISION;
    level.Solve(0.016f, 6, {0, 0, 0}, kNorth, DEFAULT_FOV);
    EXPECT_EQ(level.lookAt.current.z, -20);
    Rig low;
    Hold(&low, 0, -std::asin(0.1f), 150);
    low.flags |= RIG_NO_COLLISION;
    low.Solve(0.016f, 6, {0, 0, 0}, kNorth, DEFAULT_FOV);
    EXPECT_NEAR(low.lookAt.current.z, -35, 1e-3);
    EXPECT_NEAR(low.camera.current.z, -20, 1e-3);
    EXPECT_NEAR(low.opposite.current.z, -20, 1e-3);
}

// A wall between the look-at point and the camera pulls the camera in front of it; nearer cameras and the
// no-collision flag skip the test.
TEST(GmCamRig, TheSegmentTestPullsTheCameraInFrontOfProps) {
    GmCamLattice ground(GmCamGround::Flat(0));
    ground.props.push_back({{-40, -50, -300}, {-30, 50, 0}});
    struct Case {
        float distance;
        uint32_t flags;
        float x;
    } cases[] = {{100, 0, -30}, {56, 0, -30}, {55, 0, -55}, {100, RIG_NO_COLLISION, -100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        Rig rig;
        Hold(&rig, 0, 0, c.distance);
        rig.flags |= c.flags;
        rig.Solve(0.016f, 6, {0, 0, -100}, kNorth, DEFAULT_FOV);
        EXPECT_NEAR(rig.camera.current.x, c.x, 1e-3);
        EXPECT_EQ(rig.camera.current.z, -100);
    }
}

TEST(GmCamTerrain, ThePitchKeepsTheLineToTheCameraAboveTheGround) {
    const float south[2] = {0, -1}; // the camera stands on the +y side
    {
        // Flat ground level with the look-at point: every point lies 0.1 below the line per unit.
        GmCamLattice ground(GmCamGround::Flat(0));
        Rig rig;
        struct Case {
            float pitch, result;
        } cases[] = {{0.5235988f, 0.5235988f}, {0.05f, std::atan(0.1f)}, {-0.2f, std::atan(0.1f)}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.pitch);
            EXPECT_NEAR(rig.TerrainPitch(south, c.pitch, 400, {0, -8, 0}), c.result, 1e-5);
        }
        const float none[2] = {0, 0};
        EXPECT_EQ(rig.TerrainPitch(none, 0.05f, 400, {0, -8, 0}), 0.05f);
        rig.flags = RIG_NO_TERRAIN;
        EXPECT_EQ(rig.TerrainPitch(south, 0.05f, 400, {0, -8, 0}), 0.05f);
    }
    // A ridge 100 above the look-at point and 200 away on the camera's side (row 30 lies at y = 192).
    GmCamLattice ridge(GmCamGround::Ridge(30, 100, 1));
    Rig rig;
    EXPECT_GE(rig.TerrainPitch(south, 0.1f, 400, {0, -8, 0}), std::atan(0.6f) - 1e-5f);
    EXPECT_EQ(ridge.profiles, 1u);
    // On the other side lies flat ground, under the camera's line already.
    const float north[2] = {0, 1};
    EXPECT_EQ(rig.TerrainPitch(north, 0.1f, 400, {0, -8, 0}), 0.1f);
}

// Ground nearer than 25 units to the look-at point never raises the camera.
class GmCamSpike : public GmCamLattice {
public:
    GmCamSpike() : GmCamLattice(GmCamGround::Flat(0)) {}
    bool TrnQueryLine(const float start[2], const float end[2], TArray<Vec3>* points) override {
        points->Trunc(0);
        points->Add({start[0], start[1], 0});
        for (float h : {spike, spike + 1})
            points->Add({start[0] + h, start[1], -300});
        points->Add({end[0], end[1], 0});
        return true;
    }
    float spike = 10;
};

TEST(GmCamTerrain, GroundNearTheLookAtPointNeverRaisesTheCamera) {
    GmCamSpike ground;
    Rig rig;
    const float west[2] = {-1, 0};
    for (float spike : {10.0f, 23.9f}) {
        ground.spike = spike;
        EXPECT_EQ(rig.ProfileSlope(west, -0.05f, 400, {0, 0, 0}), -0.05f);
    }
    ground.spike = 25;
    EXPECT_LT(rig.ProfileSlope(west, -0.05f, 400, {0, 0, 0}), -10);
}

// The lift sets a camera within 50 units of the ground, or under it, on top of it as a ball of radius 50.
TEST(GmCamTerrain, TheLiftRestsTheCameraFiftyAboveTheGround) {
    {
        GmCamLattice ground(GmCamGround::Flat(100));
        struct Case {
            Vec3 point;
            float z;
        } cases[] = {
            {{0, 0, 130}, 50},     // 30 under the ground
            {{0, 0, 70}, 50},      // 30 above: within the clearance, lifted too
            {{0, 0, 40}, 40},      // 60 above: left
            {{4000, 0, 130}, 130}, // outside the map rectangle
            {{3072, 0, 130}, 130}, // on its right edge, which lies outside
            {{0, -3072.5f, 130}, 130}, {{NAN, 0, 130}, 130},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.point.x);
            const Vec3 lifted = TerrainLift(c.point, 50);
            EXPECT_NEAR(lifted.z, c.z, 0.5f); // the plane's normal comes from the table root
            EXPECT_TRUE(lifted.x == c.point.x || std::isnan(c.point.x));
        }
        EXPECT_LE(ground.reads, 6u);
    }
    // A slope: the ball rests where it first touches the plane, above the centre's own ground.
    {
        GmCamLattice slope(GmCamGround::Slope(48));
        const Vec3 lifted = TerrainLift({0, 0, 2000}, 50);
        EXPECT_LT(lifted.z, slope.Ground(0, 0) - 50);
        EXPECT_NEAR(lifted.z, slope.Ground(0, 0) - 50 * std::sqrt(1 + 0.25f), 1);
    }
    // A lattice whose corners begin at column and row 10: its last cells end at its last corner (29), not at its
    // count less one.
    GmCamLattice part(GmCamGround::Flat(100), {10, 10, 20, 20});
    const float x = -3072 + 96 * 25.5f, y = 3072 - 96 * 25.5f;
    EXPECT_NEAR(TerrainLift({x, y, 130}, 50).z, 50, 0.5f);
    EXPECT_EQ(TerrainLift({-3072 + 96 * 5.5f, y, 130}, 50).z, 130); // beside the lattice
}

TEST(GmCamTerrain, ASweptBallMeetsATriangleOnItsFaceOrItsEdges) {
    const Vec3 a = {0, 0, 0}, b = {96, 0, 0}, c = {0, -96, 0}, down = {0, 0, 1};
    float travel = 0;
    // Above the face: it rests with its radius between.
    ASSERT_TRUE(SweptBallHitsTriangle({20, -20, -1000}, 50, down, 10000, a, b, c, &travel));
    EXPECT_NEAR(travel, 950, 0.5f);
    // Beside the long edge but within the radius of it: it touches the edge.
    ASSERT_TRUE(SweptBallHitsTriangle({80, -80, -1000}, 50, down, 10000, a, b, c, &travel));
    const float gap = (160 - 96) / std::sqrt(2.0f); // from the edge to the centre's column
    EXPECT_NEAR(travel, 1000 - std::sqrt(2500 - gap * gap), 0.01f);
    // Too far beside it, too short a fall, or starting below the plane.
    EXPECT_FALSE(SweptBallHitsTriangle({200, -200, -1000}, 50, down, 10000, a, b, c, &travel));
    EXPECT_FALSE(SweptBallHitsTriangle({20, -20, -1000}, 50, down, 900, a, b, c, &travel));
    EXPECT_FALSE(SweptBallHitsTriangle({20, -20, 30}, 50, down, 10000, a, b, c, &travel));
}

// One camera path over the ridge, flown over the double and over the same heights in a written map's terrain,
// and a few cameras under the ridge lifted: the two agree.
std::vector<Vec3> FlyOverTheRidge() {
    std::vector<Vec3> cameras;
    Rig rig;
    for (int step = 0; step < 40; ++step) {
        const Vec3 look = {30, -1200 + 50.0f * (float)step, -92};
        rig.Solve(0.05f, 6, look, kNorth, DEFAULT_FOV);
        cameras.push_back(rig.camera.current);
    }
    for (float y : {0.0f, 100.0f, 192.0f, 250.0f, 3000.0f})
        cameras.push_back(TerrainLift({30, y, 0}, 50));
    return cameras;
}

TEST(GmCamTerrain, ThePathOverTheDoubleIsThePathOverTheTerrain) {
    const GmCamLattice::Height ridge = GmCamGround::Ridge(30, 160, 2);
    std::vector<Vec3> overDouble;
    {
        GmCamLattice ground(ridge);
        overDouble = FlyOverTheRidge();
        EXPECT_GT(ground.profiles, 0u);
    }
    DdiRecorder recorder;
    HGrDevice device = recorder.CreateDevice();
    TerrainFixture fixture;
    fixture.height = [&](unsigned x, unsigned y) { return ridge(x, y); };
    CTempDir dir;
    const MapBytes file = MapFileWriter::Client().Chunk(MAP_CHUNK_TERRAIN, fixture.Bloated()).Save();
    std::ofstream(dir.File("ridge.map"), std::ios::binary)
        .write((const char*)file.data(), (std::streamsize)file.size());
    ASSERT_TRUE(MapCreate(dir.FileW("ridge.map").c_str(), nullptr, 0));
    auto* terrain = (ITerrain::Terrain*)MapGet()->terrain;
    ASSERT_TRUE(terrain);
    // Every chunk shown at the detail it has near the path.
    const float camera[3] = {30, 0, -400};
    TrnUpdate(terrain, camera, nullptr, false);
    for (unsigned run = 0; run < 100 && terrain->m_taskMgr.total; ++run)
        TrnFlushTasks(terrain);
    const std::vector<Vec3> overTerrain = FlyOverTheRidge();
    MapDestroy();
    HandleClose(device);
    ASSERT_EQ(overTerrain.size(), overDouble.size());
    float highest = 0;
    for (size_t i = 0; i < overDouble.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(overTerrain[i].x, overDouble[i].x, 0.5f);
        EXPECT_NEAR(overTerrain[i].y, overDouble[i].y, 0.5f);
        EXPECT_NEAR(overTerrain[i].z, overDouble[i].z, 0.5f);
        highest = std::fmin(highest, overDouble[i].z);
    }
    EXPECT_LT(highest, overDouble[0].z - 40);                     // the ridge lifted the camera on the way
    EXPECT_NEAR(overDouble[overDouble.size() - 3].z, -210, 0.5f); // under the ridge's top
}

} // namespace gm_cam_rig_test
