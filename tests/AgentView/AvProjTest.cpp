#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "AgentView/AvCharWorld.h"
#include "AgentView/AvSoundRecorder.h"
#include "AgentView/AvTestWorld.h"
#include "Const/ConstColor.h"
#include "Const/ConstStore.h"
#include "Engine/Gr/Gles3/GlFixture.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTestGlDevice.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/MapForTest.h"
#include "Support/CallLines.h"
#include "Support/CallLog.h"
#include "Support/LogCapture.h"

using namespace IAgentView;

namespace {

// The frame's references.
void Close(TArray<HGrModel>* models) {
    for (unsigned i = 0; i < models->Count(); ++i)
        HandleClose((*models)[i]);
    models->Trunc(0);
}

// The current map's terrain profile: flat ground at 0 with at most one point between the ends.
class ProfileTerrain : public CMapAbsentModules {
public:
    bool TrnQueryLine(const float start[2], const float end[2], TArray<Vec3>* points) override {
        points->Trunc(0);
        points->Add({start[0], start[1], 0});
        if (hill) points->Add(*hill);
        points->Add({end[0], end[1], endGround});
        return true;
    }
    std::optional<Vec3> hill;
    float endGround = 0;
};

class AvProjTest : public testing::Test {
protected:
    AvProjTest() {
        MapModules modules = {};
        modules.terrain = &ground;
        MapModulesSetForTest(&modules);
        world.CreateMap();
        HModel model = world.MakeModel({0x5D820664, 0x5D820664}); // the streak's two points
        ModelGetFileName(model, 64, file);
        HandleClose(model);
    }
    ~AvProjTest() override {
        // The preloads keep their models: let go of them while the device lives.
        AvProjShutdown();
        AvStreakShutdown();
        ModelShutdown();
        MapDestroy();
        MapModulesSetForTest(nullptr);
    }
    void Frame(float elapsed) {
        TArray<HGrModel> models;
        AvProjUpdateAll(elapsed, &models);
        Close(&models);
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
    AvTestWorld world;
    ProfileTerrain ground;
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
        ground.hill = c.hill;
        AvProj* proj = AvProjCreate(file, {0, 0, 0}, c.end, c.time, 0);
        ASSERT_EQ(proj != nullptr, c.flies);
        if (!proj) continue;
        EXPECT_FLOAT_EQ(std::hypot(proj->velocity[0], proj->velocity[1]), c.speed);
        EXPECT_FLOAT_EQ(proj->gravity, c.gravity);
        EXPECT_FLOAT_EQ(proj->verticalSpeed, c.vertical);
    }
    ground.hill.reset();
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
    for (int i = 0; i < 5; ++i) {
        Close(&models);
        AvStreakUpdateAll(0.1f, &models);
    }
    EXPECT_EQ(streak->m_created, 128u);
    // Faded out (0.3 s), both end; the handle keeps only the object.
    Close(&models);
    AvStreakUpdateAll(0.35f, &models);
    Close(&models);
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
    ground.endGround = 720 * 3600;
    AvProj* fall = AvProjCreate(file, {0, 0, 0}, {100, 0, 720 * 3600}, 60, 0);
    ASSERT_TRUE(fall);
    AvProjSetStreak(fall, 9);
    Frame(0.01f);
    EXPECT_EQ(s_av->streaks.list.Tail()->m_createRate, 128 / 59.9f);
}

// Every model of the frame is a reference of the caller's, effects' included: closing them all leaves the ghost,
// the projectile and its trail drawing on.
TEST_F(AvProjTest, TheFrameHoldsReferencesOfItsOwn) {
    HModel model = world.MakeModel();
    AvGhost* ghost = AvGhostCreate(model, 0, HUGE_VALF, {0, 0, 0}, 0);
    ASSERT_TRUE(ghost);
    AvProj* proj = AvProjCreate(file, {0, 0, 0}, {100, 0, 0}, 1, 0);
    ASSERT_TRUE(proj);
    AvProjSetStreak(proj, 3);
    world.SetCamera({50, 300, -100}, {50, 0, 0});
    for (int frame = 0; frame < 4; ++frame)
        world.DrawFrame(0.1f); // closes what it was given
    const AvStreak* streak = s_av->streaks.list.Head();
    ASSERT_TRUE(streak);
    EXPECT_TRUE(HandleGetObject(streak->m_grModel, GR_MODEL_KEY));
    TArray<HGrModel> models;
    unsigned first, count;
    AvGetModels(0.1f, &models, &first, &count);
    EXPECT_GE(models.Count(), 3u);
    for (unsigned i = 0; i < models.Count(); ++i)
        EXPECT_TRUE(HandleGetObject(models[i], GR_MODEL_KEY));
    Close(&models);
    AvGhostShutdown();
    HandleClose(model);
}

// A band drawn by the OpenGL ES back end: class 3's trail (untextured, alpha 128, fading in 0.3 s) behind a model
// swept sideways in front of the camera, read back and written as a BMP for a person to look at (GlWriteBmp's
// folder). A model standing still leaves segments of no area, and nothing shows.
TEST(AvStreak, ABandIsDrawnOnTheGlesBackEnd) {
    constexpr unsigned kSize = 128;
    AvTestWorld world(GR_INTERFACE_D3D9);
    HandleClose(world.device);
    world.device = GrTestCreateGlDevice(kSize, kSize);
    ASSERT_TRUE(world.device);
    GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspectiveFov(GR_TRANSFORM_PROJECTION, 1.0f, 5000, 1, GR_PERSPECTIVE_HORIZONTAL);
    world.SetCamera({0, -40, 0}, {0, 0, 0});
    HModel model = world.MakeModel({0}); // no streak points: the vertical pair about the point of id 0
    auto draw = [&](float x, float elapsed) {
        ModelSetPositionOnly(model, {x, 0, 0});
        TArray<HGrModel> models;
        AvStreakUpdateAll(elapsed, &models);
        const uint32_t black = 0xFF000000;
        GrDeviceClear(world.device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &black);
        GrDeviceRenderModels(world.device, models.Ptr(), models.Count(), 0);
        GrDeviceFlush(world.device);
        Close(&models);
        GlPixels pixels = {GR_FORMAT_ABGR8888, kSize, kSize, 4 * kSize, std::vector<uint8_t>(4 * kSize * kSize)};
        const unsigned size[2] = {kSize, kSize};
        EXPECT_TRUE(GrDeviceReadBackBuffer(world.device, GR_FORMAT_ABGR8888, size, pixels.bytes.data()));
        return pixels;
    };
    auto brightness = [](const GlPixels& pixels, unsigned x, unsigned y) {
        const uint32_t c = pixels.At(x, y);
        return (c & 0xFF) + (c >> 8 & 0xFF) + (c >> 16 & 0xFF);
    };

    ModelSetPositionOnly(model, {0, 0, 0});
    AvStreakCreate(3, model, 0.5f, STREAK_FLAG_NO_HANDLE, true);
    ASSERT_TRUE(s_av->streaks.list.Head());
    GlPixels still;
    for (int frame = 0; frame < 5; ++frame)
        still = draw(0, 0.05f);
    unsigned lit = 0;
    for (unsigned y = 0; y < kSize; ++y)
        for (unsigned x = 0; x < kSize; ++x)
            lit += brightness(still, x, y) != 0;
    EXPECT_EQ(lit, 0u);
    AvStreakShutdown();

    // Left to right across 30 units in 0.5 s: the last 0.3 s of the sweep still shows.
    AvStreakCreate(3, model, 0.5f, STREAK_FLAG_NO_HANDLE, true);
    ASSERT_TRUE(s_av->streaks.list.Head());
    GlPixels band;
    for (int frame = 1; frame <= 10; ++frame)
        band = draw(-15 + 3.0f * (float)frame, 0.05f);
    GlWriteBmp("AvStreakBand.bmp", band);
    // Where along the middle row the band shows, and how bright its two ends are.
    const unsigned middle = kSize / 2;
    unsigned first = kSize, last = 0;
    for (unsigned x = 0; x < kSize; ++x)
        if (brightness(band, x, middle)) {
            first = std::min(first, x);
            last = std::max(last, x);
        }
    ASSERT_LT(first + 20, last);
    const bool headRight = brightness(band, last - 2, middle) > brightness(band, first + 2, middle);
    const unsigned head = headRight ? last - 2 : first + 2, tail = headRight ? first + 2 : last - 2;
    EXPECT_GT(brightness(band, head, middle), brightness(band, tail, middle) + 60);
    // The class's colour, not the vertices' white: its red turned a fifth of the way round, towards yellow.
    const uint32_t colour = band.At(head, middle);
    EXPECT_GT(colour & 0xFF, (colour >> 16 & 0xFF) + 30) << std::hex << colour;
    EXPECT_GT(colour >> 8 & 0xFF, (colour >> 16 & 0xFF) + 30) << std::hex << colour;
    // The oldest part of the sweep has faded away: the band covers less than the whole way.
    EXPECT_LT(last - first, 3 * kSize / 4);
    // Ten units tall: rows far above and below stay black.
    for (unsigned x = 0; x < kSize; ++x) {
        EXPECT_EQ(brightness(band, x, 4), 0u) << x;
        EXPECT_EQ(brightness(band, x, kSize - 5), 0u) << x;
    }
    AvStreakShutdown();
    HandleClose(model);
    ModelShutdown();
}

// Attacks streak the weapon: bare hands the body itself, for the time until the hit, at once or when the delayed
// attack starts. A weapon the composite does not show and a class the table lacks start none.
TEST(AvStreak, AttacksStreakTheWeapon) {
    using namespace AvCharWorld;
    CharWorld world;
    CharModel::actionPoints = {0x5D820664, 0x5D820664};
    CharModel::attackKey = 0.6f;
    CharModel::fileId = kCharModelFile + 4;
    CCharView* quick = world.Create(12, kMonsterClass, 0);
    CharModel::attackKey = 0.3f;
    CharModel::fileId = kCharModelFile + 5;
    CCharView* late = world.Create(13, kMonsterClass, 0, 200, 100);
    CharModel::fileId = kCharModelFile;
    ASSERT_TRUE(quick && late && quick->m_model && late->m_model);
    world.SetCamera({150, 300, -100}, {150, 100, 0});
    world.DrawFrame(); // shown once: the models are ready
    EXPECT_TRUE(quick->m_flags & late->m_flags & AV_FLAG_MODEL_READY);
    EXPECT_EQ(quick->m_weaponType, CHAR_ITEM_TYPE_NONE);
    auto attack = [](CCharView* view, uint32_t streakClass) {
        unsigned count, first;
        ModelGetSequenceRange(view->m_model, kAttack, &count, &first);
        uint8_t kind = 0;
        view->ShowAttack(41, kAttack, (int32_t)first, false, 1.0f, streakClass, 0, &kind);
    };

    // Key 1 at 0.6 s: the attack starts at once and the streak runs until the hit at 0.5 s.
    attack(quick, 3);
    AvStreak* streak = s_av->streaks.list.Head();
    ASSERT_TRUE(streak);
    EXPECT_EQ(HandleGetObject(streak->m_model, MODEL_KEY), HandleGetObject(quick->m_model, MODEL_KEY));
    EXPECT_FLOAT_EQ(streak->m_createRate, 128 / 0.5f);
    AvStreakShutdown();

    // Key 1 at 0.3 s: the attack waits 0.2 s; then the streak runs for what is left until the hit.
    attack(late, 3);
    EXPECT_FALSE(s_av->streaks.list.Head());
    AvUpdate(0.21f);
    streak = s_av->streaks.list.Head();
    ASSERT_TRUE(streak);
    EXPECT_EQ(HandleGetObject(streak->m_model, MODEL_KEY), HandleGetObject(late->m_model, MODEL_KEY));
    EXPECT_NEAR(128 / streak->m_createRate, 0.29f, 1e-3f);
    AvStreakShutdown();

    CLogCapture log;
    attack(quick, 100);
    EXPECT_EQ(log.Lines().size(), 1u);
    quick->m_weaponType = 32; // a pair, but the composite shows neither piece
    attack(quick, 3);
    EXPECT_FALSE(s_av->streaks.list.Head());
}

} // namespace
