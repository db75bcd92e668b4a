#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "AgentView/AvSoundRecorder.h"
#include "AgentView/AvTestWorld.h"
#include "Base/Rtl/CallLog.h"
#include "Const/ConstColor.h"
#include "Const/ConstStore.h"
#include "Support/CallLines.h"

using namespace IAgentView;

namespace {

// Flat ground at 0 with at most one point between the ends.
class ProfileWorld : public AvTestWorld {
public:
    bool TerrainProfile(const Vec2& start, const Vec2& end, TArray<Vec3>* points) override {
        points->Trunc(0);
        points->Add({start.x, start.y, 0});
        if (hill) points->Add(*hill);
        points->Add({end.x, end.y, endGround});
        return true;
    }
    std::optional<Vec3> hill;
    float endGround = 0;
};

class AvProjTest : public testing::Test {
protected:
    AvProjTest() {
        HModel model = world.MakeModel({0x5D820664, 0x5D820664}); // the streak's two points
        ModelGetFileName(model, 64, file);
        HandleClose(model);
    }
    ~AvProjTest() override {
        // The preloads keep their models: let go of them while the device lives.
        AvProjShutdown();
        AvStreakShutdown();
        ModelShutdown();
    }
    void Frame(float elapsed) {
        TArray<HGrModel> models;
        AvProjUpdateAll(elapsed, &models); // the models lend their handles
    }
    // The sounds played since the last call: their x coordinates.
    std::vector<float> Sounds() {
        std::vector<float> xs;
        for (const AvSoundPlayed& played : sound.played) {
            EXPECT_EQ(played.file, AvTestWorld::kLandingSound);
            xs.push_back(played.position[0]);
        }
        sound.played.clear();
        return xs;
    }

    AvSoundRecorder sound;
    ProfileWorld world;
    char16_t file[64] = {};
};

TEST_F(AvProjTest, ArcClearsTheGroundBetween) {
    struct Case {
        Vec3 end;
        float time;
        std::optional<Vec3> hill;
        bool flies;
        float speed, gravity, vertical;
    } cases[] = {
        {{100, 0, 0}, 1, Vec3{50, 0, -100}, true, 100, 720, -720},
        {{100, 0, 0}, 1, Vec3{50, 0, -300}, true, 100, 1200, -1200}, // touches the point
        {{200, 0, 0}, 0.5f, {}, true, 400, 720, -360},
        {{100, 0, 0}, 1, Vec3{50, 0, -3000}, false, 0, 0, 0},            // too steep
        {{100, 0, 0}, 0.5f, Vec3{50, 0, -3000}, true, 200, 7200, -3600}, // through the hill
        {{100, 0, 0}, 0.2f, Vec3{50, 0, -3000}, true, 500, 720, -144},   // too short to look
        {{0, 100, -50}, 1, {}, true, 100, 720, -770},                    // ends at the target above the ground
        {{0, 100, 50}, 1, {}, true, 100, 720, -720},                     // or at the ground over a target below
        {{12, 0, 0}, 1, {}, true, 12, 720, -720},
        {{5000, 0, 0}, 1, {}, true, 5000, 720, -720},
        {{11.99f, 0, 0}, 1, {}, false, 0, 0, 0},
        {{5000.01f, 0, 0}, 1, {}, false, 0, 0, 0},
        // Hostile values.
        {{NAN, 0, 0}, 1, {}, false, 0, 0, 0},
        {{100, INFINITY, 0}, 1, {}, false, 0, 0, 0},
        {{100, 0, 0}, 0, {}, false, 0, 0, 0},
        {{100, 0, 0}, -1, {}, false, 0, 0, 0},
        {{100, 0, 0}, NAN, {}, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.end.x << "," << c.end.y << " in " << c.time);
        world.hill = c.hill;
        AvProj* proj = AvProjCreate(file, {0, 0, 0}, c.end, c.time, 0);
        ASSERT_EQ(proj != nullptr, c.flies);
        if (!proj) continue;
        EXPECT_FLOAT_EQ(std::hypot(proj->velocity[0], proj->velocity[1]), c.speed);
        EXPECT_FLOAT_EQ(proj->gravity, c.gravity);
        EXPECT_FLOAT_EQ(proj->verticalSpeed, c.vertical);
    }
    world.hill.reset();
    EXPECT_FALSE(AvProjCreate(file, {0, 0, INFINITY}, {100, 0, 0}, 1, 0));
}

TEST_F(AvProjTest, StreaksGrowAtTheirRateFadeAndEnd) {
    HModel model = world.MakeModel({0x5D820664, 0x5D820664});
    EXPECT_FALSE(AvStreakCreate(3, model, 0.5f, STREAK_FLAG_NO_HANDLE, false)); // still shows
    HStreak handle = AvStreakCreate(3, model, 0.5f, 0, false);
    EXPECT_TRUE(handle);
    // Hostile durations and models without the points make none.
    HModel bare = world.MakeModel();
    for (float duration : {60.0f, 1000.0f, NAN, 0.0f, -1.0f})
        EXPECT_FALSE(AvStreakCreate(3, model, duration, 0, false)) << duration;
    EXPECT_FALSE(AvStreakCreate(3, bare, 0.5f, 0, false));
    EXPECT_FALSE(AvStreakCreate(3, nullptr, 0.5f, 0, false));
    HandleClose(bare);

    AvStreak* streak = s_av->streaks.list.Head();
    ASSERT_TRUE(streak);
    EXPECT_EQ(streak->m_createRate, 256.0f);
    TArray<HGrModel> models;
    EXPECT_TRUE(AvStreakUpdateAll(0.1f, &models));
    EXPECT_EQ(models.Count(), 2u);
    EXPECT_EQ(streak->m_created, 25u);
    for (int i = 0; i < 5; ++i)
        AvStreakUpdateAll(0.1f, &models);
    EXPECT_EQ(streak->m_created, 128u);
    // Faded out (0.3 s), both end; the handle keeps only the object.
    models.Trunc(0);
    AvStreakUpdateAll(0.35f, &models);
    EXPECT_FALSE(AvStreakUpdateAll(0.01f, &models));
    EXPECT_FALSE(s_av->streaks.list.Head());
    HandleClose(handle);
    HandleClose(model);

    // Class 9's shifts give negative factors; they reach the colour adjustment as they are.
    const ConstStreakClass* nine = ConstStreakGetClass(9);
    float shift[3];
    ConstColorShiftToFloats(nine->hueShift, nine->saturationShift, nine->valueShift, shift);
    EXPECT_NEAR(shift[1], -0.2f, 1e-6);
    EXPECT_NEAR(shift[2], -0.2f, 1e-6);
    EXPECT_EQ(ConstStreakGetClass(5)->textureFileId, 9192u);
}

TEST_F(AvProjTest, FliesTrailsAndLandsWithOneSound) {
    AvProj* proj = AvProjCreate(file, {0, 0, 0}, {100, 0, 0}, 1, PROJ_FLAG_BACKWARD);
    ASSERT_TRUE(proj);
    AvProjSetStreak(proj, 3);
    CallLogClear();
    Frame(0.5f);
    // The trail was started for the rest of the flight; the list holds the only reference.
    AvStreak* streak = s_av->streaks.list.Head();
    ASSERT_TRUE(streak);
    EXPECT_EQ(streak->m_createRate, 128 / 0.5f);
    Frame(0.25f);
    Frame(0.5f);
    Frame(0.5f);
    EXPECT_EQ(Sounds(), std::vector<float>{100});
    EXPECT_FALSE(proj->model);

    // A frame past the landing by a second or more lands it silently; the record is reused.
    AvProj* late = AvProjCreate(file, {0, 0, 0}, {100, 0, 0}, 1, 0);
    EXPECT_EQ(late, proj);
    CallLogClear();
    Frame(2.5f);
    EXPECT_EQ(Sounds(), std::vector<float>{});

    // A minute-long fall flies; its trail is held under a minute.
    world.endGround = 720 * 3600;
    AvProj* fall = AvProjCreate(file, {0, 0, 0}, {100, 0, 720 * 3600}, 60, 0);
    ASSERT_TRUE(fall);
    AvProjSetStreak(fall, 9);
    Frame(0.01f);
    EXPECT_EQ(s_av->streaks.list.Tail()->m_createRate, 128 / 59.9f);
}

} // namespace
