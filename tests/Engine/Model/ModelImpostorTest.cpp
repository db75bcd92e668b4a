// Impostors on the recording device: sheets by capability, target sets shared by octant, the targets' cameras and
// sizes, the fades on the 64-bit model clock, eviction and device resets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Engine/Gr/GrTextureSheet.h"
#include "Engine/Model/ModelInstanceTest.h"

using namespace IModelImpostor;

namespace {

// The fixture files give the same value as their skeleton's impostor distance, so FAR_SQ below is
// the squared limit of the models made here.
constexpr float DISTANCE = 50; // the fixture's impostor distance
constexpr float FAR_SQ = DISTANCE * DISTANCE;
// That is 2,160,000,000 ticks, a little above the signed 32-bit limit of 2,147,483,647. The LL
// suffix makes the product 64 bits wide; as plain int it would overflow already in this constant.
constexpr int64_t HOURS_6 = 6LL * 3600 * 100000; // past what 32 bits of ticks hold

// A model that keeps its impostor: two parts, a skeleton asking for one.
FixtureModel ImpostorModel(float radius = 10, float upper = 20, float lower = 0) {
    FixtureModel file = DrawnModel();
    // The second geoset matters: a model with one part counts as too simple for an impostor.
    file.geometry.geosets.push_back(FixtureFan(1));
    file.skeleton.extraFlags = 0x2;
    file.skeleton.impostorDistance = DISTANCE;
    file.skeleton.cylinders = {FixtureCylinder{0, radius, upper, lower}};
    return file;
}

class ModelImpostorTest : public ModelInstanceTest {
protected:
    // The reset count is set to what the device reports now, so the first ModelImpostorFrame of a
    // test does not take an earlier reset for a new one.
    void SetUp() override {
        ModelInstanceTest::SetUp();
        SetCaps(DDI_CAPS_RENDER_TARGETS_ALPHA);
        s_imp.lastRun = 0;
        s_imp.resetCount = GrDeviceGetResetCount(nullptr);
    }
    // The filler rectangles lie in the impostor sheets, so they are given back before the shutdown
    // empties the sheet lists. The base class comes last because it takes down what both rely on.
    void TearDown() override {
        for (HGrTexture rect : m_filler)
            HandleClose(rect);
        ModelImpostorShutdown();
        ModelInstanceTest::TearDown();
    }

    static ModelImpostor* Impostor(HModel model) { return ModelImpostorRecord(Of(model)->m_impostor); }
    // Goes through the impostor's current target id, so a model that turns into another octant
    // gets a different set here. A pointer taken before the turn still means the old set.
    static ModelImpostorTargetSet* SetOf(HModel model) { return ModelImpostorSet(Impostor(model)->targetId); }
    // An update from a camera that sees the model along the direction, far beyond the distance.
    static bool UpdateFrom(HModel model, float dx, float dy, int64_t now, uint32_t flags = 0,
                           float distanceSq = FAR_SQ) {
        // The camera is set back from the model against the direction: (0, 1) puts it 1000 units
        // towards -y, looking along +y. Its squared distance of 1,000,000 is what gets compared
        // with distanceSq, so the default 2500 means far and a limit of 1e12 means near.
        const Vec3& p = Impostor(model)->position;
        bool requested = false;
        return ModelImpostorUpdate(Of(model)->m_impostor, {p.x - 1000 * dx, p.y - 1000 * dy, p.z}, distanceSq, now,
                                   flags, &requested);
    }
    // Takes every 32 x 32 rectangle of the sheets, then gives back the last `left` of them.
    void FillSheets(unsigned left) {
        // The handles stay in m_filler because an open handle is what keeps its rectangle taken.
        // The inner loop ends on the null handle of a full sheet.
        for (unsigned i = 0; i < s_imp.freeSheets.Count(); ++i) {
            ImgRect rect;
            while (HGrTexture texture = GrTextureSheetAllocRect(s_imp.freeSheets[i], {32, 32}, &rect))
                m_filler.push_back(texture);
        }
        // Closing from the back frees exactly this many places, so left must not exceed the number
        // of rectangles taken.
        for (unsigned i = 0; i < left; ++i) {
            HandleClose(m_filler.back());
            m_filler.pop_back();
        }
    }

    std::vector<HGrTexture> m_filler;
};

TEST_F(ModelImpostorTest, SheetsNeedRenderTargetsAndShutdownClearsTheCounters) {
    // Render targets without alpha are not enough, so the first init leaves impostors off and the
    // sheet list empty. The same model is then updated again after an init that succeeds.
    SetCaps(DDI_CAPS_RENDER_TARGETS);
    ModelImpostorInit();
    EXPECT_FALSE(ModelImpostorsEnabled());
    EXPECT_EQ(s_imp.freeSheets.Count(), 0u);
    HModel model = Create(ImpostorModel(), MODEL_FLAG_SHOWN);
    // The model stands at the origin, 1000 units from this camera and so well past its distance of
    // 50. What decides between model and picture is therefore whether sheets exist.
    ModelViewSet({0, -1000, 0}, {0, 1, 0});
    TArray<HGrModel> list;
    ModelUpdate(model, 0, &list, 0);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list[0], Of(model)->m_grModel) << "without sheets the model itself is drawn";

    SetCaps(DDI_CAPS_RENDER_TARGETS_ALPHA);
    ModelImpostorInit();
    EXPECT_TRUE(ModelImpostorsEnabled());
    EXPECT_EQ(s_imp.freeSheets.Count(), 14u);
    list.Trunc(0);
    EXPECT_EQ(ModelUpdate(model, 0, &list, 0), 1u);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list[0], ModelImpostorGetModel(Of(model)->m_impostor)) << "far away, the picture is drawn at once";
    EXPECT_EQ(s_imp.perfCounts[IMP_COUNTER_TARGETS], 1);
    EXPECT_EQ(s_imp.perfCounts[IMP_COUNTER_32], 1);
    EXPECT_EQ(s_imp.perfCounts[IMP_COUNTER_LAYERED], 1);

    ModelImpostorShutdown();
    EXPECT_FALSE(ModelImpostorsEnabled());
    for (unsigned c : {0u, 1u, 3u, 4u, 5u, 6u})
        EXPECT_EQ(s_imp.perfCounts[c], 0) << "counter " << c;
    EXPECT_EQ(s_imp.freeSheets.Count() + s_imp.fullSheets.Count(), 0u);
    // The set outlives the shutdown because the model is still open; its target has merely gone
    // back to having no picture. Closing the model afterwards must work too.
    EXPECT_EQ(SetOf(model)->targets[ModelImpostorAngle(0, 1)].status, IMP_STATUS_NOT_AVAILABLE);
    HandleClose(model);
}

TEST_F(ModelImpostorTest, InstancesShareTheSetOfTheirFacingOctant) {
    // Counting degrees from +x towards +y, octant i is centred on 157.5 - 45i. (1, 0.5) lies at
    // 26.6 degrees, near the centre of octant 3 at 22.5; (-1, 0.5) at 153.4 falls in octant 0. The
    // case (-1, 0) sits on an edge and goes to 7.
    const struct {
        float x, y;
        uint32_t angle;
    } angles[] = {{1, 0.5f, 3}, {-1, 0, 7}, {0.5f, 1, 2}, {-0.5f, -1, 6}, {-1, 0.5f, 0}, {1, -0.5f, 4}};
    for (const auto& a : angles)
        EXPECT_EQ(ModelImpostorAngle(a.x, a.y), a.angle) << a.x << ", " << a.y;

    ModelImpostorInit();
    FixtureModel file = ImpostorModel();
    // The same file and the same facing are what let both models use one set; the position plays
    // no part. The count is the number of impostors using the set.
    HModel a = Create(file, 0, 0x2AC58, {100, 0, 0});
    HModel b = Create(file, 0, 0x2AC58, {300, 0, 0});
    uint32_t shared = Impostor(a)->targetId;
    EXPECT_EQ(Impostor(b)->targetId, shared);
    EXPECT_EQ(SetOf(a)->count, 2u);
    EXPECT_EQ(SetOf(a)->octant, ModelImpostorAngle(0, 1)); // the default facing

    // Turning within the octant moves the impostor only, even with a tilted up vector, which turns the quad.
    float quat[2][4];
    MemCopy(quat, Impostor(b)->quat, sizeof quat);
    // Both vectors have unit length: 0.01 + 0.99 and 0.19 + 0.81. The first points at about 84
    // degrees, still inside the octant that holds (0, 1).
    const Vec3 slightly = {0.1f, std::sqrt(0.99f), 0}, tilted = {std::sqrt(0.19f), 0, -0.9f};
    ModelSetPosition(b, {400, 0, 0}, slightly, tilted);
    EXPECT_EQ(Impostor(b)->targetId, shared);
    EXPECT_EQ(std::memcmp(quat, Impostor(b)->quat, sizeof quat), 0);
    EXPECT_EQ(Impostor(b)->position.x, 400);

    // Facing +x leaves the octant, so b lets go of the shared set, whose count drops to 1, and
    // gets one of its own. The quad is rebuilt at this point, and the tilt ignored above now
    // counts.
    ModelSetPosition(b, {400, 0, 0}, {1, 0, 0}, tilted);
    EXPECT_NE(Impostor(b)->targetId, shared);
    EXPECT_EQ(SetOf(b)->count, 1u);
    EXPECT_EQ(SetOf(b)->octant, ModelImpostorAngle(1, 0));
    EXPECT_EQ(SetOf(a)->count, 1u);
    EXPECT_NE(std::memcmp(quat, Impostor(b)->quat, sizeof quat), 0);
    HandleClose(a);
    HandleClose(b);
}

TEST_F(ModelImpostorTest, TargetsLookFromTheirAnglesAtTheSizeOfTheBounds) {
    ModelImpostorInit();
    // Width goes with the radius and height with the upper bound, each on its own. Radius 40 still
    // fits 32 pixels and 60 needs 64; a height of 80 fits 32 and 100 needs 64.
    const struct {
        float radius, upper;
        uint32_t width, height;
    } sizes[] = {{40, 80, 32, 32}, {100, 30, 64, 32}, {10, 100, 32, 64}, {60, 100, 64, 64}};
    uint32_t fileId = 0x2AC58;
    for (const auto& s : sizes) {
        // Each size gets a new file id, so no case meets a file or target set made for another.
        HModel model = Create(ImpostorModel(s.radius, s.upper), 0, ++fileId, {100, 200, -30});
        const ModelImpostorTargetSet* set = SetOf(model);
        EXPECT_EQ(set->targets[5].width, s.width) << s.radius << " " << s.upper;
        EXPECT_EQ(set->targets[5].height, s.height) << s.radius << " " << s.upper;
        HandleClose(model);
    }
    HModel model = Create(ImpostorModel(), 0, 0x2AC58, {100, 200, -30});
    const ModelImpostorTargetSet* set = SetOf(model);
    // The horizontal distance from model to camera, about 48.3. Camera 0 thus stands at x = 100 +
    // 44.62 and y = 200 - 18.48. Up is -z, so the z expected below lies above the model.
    const float step = DISTANCE * 0.9659258f;
    const struct {
        unsigned angle;
        float dx, dy;
    } cameras[] = {{0, 0.9238795f, -0.3826834f}, {5, -0.3826834f, 0.9238795f}, {7, 0.9238795f, 0.3826834f}};
    for (const auto& c : cameras) {
        const Vec3& camera = set->targets[c.angle].camera;
        EXPECT_NEAR(camera.x, 100 + c.dx * step, 1e-3) << c.angle;
        EXPECT_NEAR(camera.y, 200 + c.dy * step, 1e-3) << c.angle;
        EXPECT_NEAR(camera.z, -30 - 205.4f, 1e-3) << c.angle;
        // Seen from camera i the model lies in octant i.
        EXPECT_EQ(ModelImpostorAngle(-c.dx, -c.dy), c.angle);
    }
    HandleClose(model);
}

TEST_F(ModelImpostorTest, FadesFollowTheClockPastThirtyTwoBits) {
    ModelImpostorInit();
    HModel model = Create(ImpostorModel(), MODEL_FLAG_SHOWN);
    uint32_t id = Of(model)->m_impostor;
    // A first update beyond the distance with a picture to be had shows the quad at once.
    EXPECT_TRUE(UpdateFrom(model, 0, 1, HOURS_6));
    EXPECT_EQ(ModelImpostorGetFade(id), 150000);
    HandleClose(model);

    model = Create(ImpostorModel(), MODEL_FLAG_SHOWN);
    id = Of(model)->m_impostor;
    // Compared with the camera's squared distance of 1,000,000, this limit puts the model on the
    // near side.
    const float NEAR_SQ = 1e12f; // everything is nearer
    // The fade gains the elapsed ticks while far, loses them while near, and stays within 0 to
    // 150000. From 30000 to 40000 it falls by 10000 to 20000; the 200000 ticks before 300000 would
    // give 280000 and are cut to 150000. The first step is near, so this model does not start with
    // the full quad.
    const struct {
        int64_t at;
        bool far;
        int32_t fade;
    } steps[] = {{0, false, 0},          {30000, true, 30000},    {40000, false, 20000}, {100000, true, 80000},
                 {300000, true, 150000}, {310000, false, 140000}, {900000, false, 0}};
    for (const auto& s : steps) {
        UpdateFrom(model, 0, 1, HOURS_6 + s.at, 0, s.far ? FAR_SQ : NEAR_SQ);
        EXPECT_EQ(ModelImpostorGetFade(id), s.fade) << s.at;
    }
    // Frozen: the fade stays and no request counts.
    UpdateFrom(model, 0, 1, HOURS_6 + 1000000);
    const ModelImpostorTarget& target = SetOf(model)->targets[ModelImpostorAngle(0, 1)];
    int64_t requestTime = target.requestTime;
    uint32_t requests = target.requestCount;
    // The fade is 100000 here, after 100000 ticks from 0. The frozen update comes another 100000
    // ticks later and would otherwise bring it to 150000.
    int32_t fade = ModelImpostorGetFade(id);
    UpdateFrom(model, 0, 1, HOURS_6 + 1100000, IMP_UPDATE_FROZEN);
    EXPECT_EQ(ModelImpostorGetFade(id), fade);
    EXPECT_EQ(target.requestTime, requestTime);
    EXPECT_EQ(target.requestCount, requests);

    uint8_t modelAlpha;
    // Half of the full fade: 255 * 75000 / 150000 is 127.5, cut to 127 for the quad. The model
    // gets the remaining 128, so the two alphas add up to 255.
    Impostor(model)->fade = 75000;
    EXPECT_FALSE(ModelImpostorApplyFade(id, 255, &modelAlpha));
    EXPECT_EQ(Impostor(model)->lastAlpha, 127u);
    EXPECT_EQ(modelAlpha, 128);
    // Housekeeping runs past 6 hours of ticks too.
    s_imp.perfCounts[IMP_COUNTER_RENDERED] = 5;
    ModelImpostorFrame(HOURS_6 + 2000000);
    EXPECT_EQ(s_imp.perfCounts[IMP_COUNTER_RENDERED], 0);
    HandleClose(model);
}

TEST_F(ModelImpostorTest, EvictionSparesTheMoreRequestedTargets) {
    ModelImpostorInit();
    HModel x = Create(ImpostorModel(), MODEL_FLAG_SHOWN, 0x2AC58);
    HModel y = Create(ImpostorModel(), MODEL_FLAG_SHOWN, 0x2AC59);
    // Room for two pictures is left, and x takes both with its two angles. The files differ, so y
    // has its own set and finds no place.
    FillSheets(2);
    const int64_t t0 = HOURS_6, t1 = t0 + 100000;
    EXPECT_TRUE(UpdateFrom(x, 1, 0.5f, t0));
    EXPECT_TRUE(UpdateFrom(x, -1, 0, t0));
    const ModelImpostorTarget& busy = SetOf(x)->targets[3];
    const ModelImpostorTarget& idle = SetOf(x)->targets[7];
    const ModelImpostorTarget& wanted = SetOf(y)->targets[2];
    // In the frame just drawn: angle 3 twice, angle 7 once, and y three times without room.
    UpdateFrom(x, 1, 0.5f, t1);
    UpdateFrom(x, 1, 0.5f, t1);
    UpdateFrom(x, -1, 0, t1);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(UpdateFrom(y, 0, 1, t1));
    float busyRect[4];
    MemCopy(busyRect, busy.rect, sizeof busyRect);
    ModelImpostorFrame(t1);
    EXPECT_EQ(busy.status, IMP_STATUS_AVAILABLE);
    EXPECT_EQ(std::memcmp(busyRect, busy.rect, sizeof busyRect), 0);
    EXPECT_EQ(idle.status, IMP_STATUS_NOT_AVAILABLE);
    EXPECT_EQ(wanted.status, IMP_STATUS_AVAILABLE);
    EXPECT_TRUE(wanted.mtl);
    EXPECT_EQ(s_imp.perfCounts[IMP_COUNTER_TARGETS], 2);

    // Now angle 7 goes unrequested: it never takes the place of y's picture, requested once.
    const int64_t t2 = t1 + 100000;
    UpdateFrom(x, 1, 0.5f, t2);
    UpdateFrom(x, 1, 0.5f, t2);
    UpdateFrom(y, 0, 1, t2);
    // The two targets requested in this frame already have pictures, so the mark is set by hand
    // before the frame.
    s_imp.dirty = true;
    ModelImpostorFrame(t2);
    EXPECT_EQ(busy.status, IMP_STATUS_AVAILABLE);
    EXPECT_EQ(wanted.status, IMP_STATUS_AVAILABLE);
    EXPECT_EQ(idle.status, IMP_STATUS_NOT_AVAILABLE);
    HandleClose(x);
    HandleClose(y);
}

TEST_F(ModelImpostorTest, ADeviceResetRendersEveryPictureAgainInPlace) {
    ModelImpostorInit();
    HModel model = Create(ImpostorModel(), MODEL_FLAG_SHOWN);
    // Two directions give two pictures in one set: (0, 1) fills target 2 and (1, 0) fills target
    // 4. That is why the count of rendered pictures must rise by exactly 2 below.
    ASSERT_TRUE(UpdateFrom(model, 0, 1, 1000));
    ASSERT_TRUE(UpdateFrom(model, 1, 0, 1000));
    const ModelImpostorTargetSet* set = SetOf(model);
    float rects[2][4];
    MemCopy(rects[0], set->targets[2].rect, sizeof rects[0]);
    MemCopy(rects[1], set->targets[4].rect, sizeof rects[1]);
    int32_t rendered = s_imp.perfCounts[IMP_COUNTER_RENDERED];
    GrDeviceReset(m_device);
    // The reset itself renders nothing for impostors; the next frame notices it and draws both
    // pictures into the rectangles they had.
    ModelImpostorFrame(1000);
    EXPECT_EQ(s_imp.perfCounts[IMP_COUNTER_RENDERED], rendered + 2);
    EXPECT_EQ(std::memcmp(rects[0], set->targets[2].rect, sizeof rects[0]), 0);
    EXPECT_EQ(std::memcmp(rects[1], set->targets[4].rect, sizeof rects[1]), 0);
    EXPECT_TRUE(set->targets[2].mtl);
    EXPECT_TRUE(set->targets[4].mtl);
    // A device that lost its render targets shuts impostors down.
    SetCaps(0);
    GrDeviceReset(m_device);
    ModelImpostorFrame(1000);
    EXPECT_FALSE(ModelImpostorsEnabled());
    EXPECT_EQ(set->targets[2].status, IMP_STATUS_NOT_AVAILABLE);
    HandleClose(model);
}

} // namespace
