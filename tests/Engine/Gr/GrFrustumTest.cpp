/*
 * Exercises the camera's cached frustum: its planes and corner points, the occluder planes kept
 * with it, its lifetime and what the back end reads through its id. Tests load the projection and
 * view transforms, then call GrFrustumGetCurrent, which hands out the same object until the camera
 * changes and a newly shaped one after that. A reference count keeps a replaced object and its id
 * live; the last release retires the id and leaves the object as a spare for reuse. Transform
 * state is global and outlives a device, so the fixture resets it around each test, and a device
 * must be open before the current frustum is asked for.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrFrustum.h"
#include "Engine/Gr/GrTestLog.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/GrTransformReset.h"
#include "Engine/Gr/Recorder/DdiRecorder.h"

namespace {

// The table reciprocal square root leaves plane normals within a few parts in a thousand of unit length.
constexpr float NORMAL_TOLERANCE = 5e-3f;

// Signed distance along the plane's normal, which points out of the frustum, so inside is zero or
// less. For the far plane {0, 0, 1, -200} a point at z = 250 gives 50 and one at z = 150 gives
// -50. It is approximate because the normals are not exactly unit length.
float Distance(const GrPlane& plane, const Vec3& p) {
    return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.d;
}

void ExpectPoint(const Vec3& point, float x, float y, float z, float tolerance) {
    EXPECT_NEAR(point.x, x, tolerance);
    EXPECT_NEAR(point.y, y, tolerance);
    EXPECT_NEAR(point.z, z, tolerance);
}

// The normal has a fixed tolerance, but d takes the caller's: an error in the normal's length is
// multiplied by the plane's distance from the origin. A far plane at 200 may therefore be off by
// 200 * 0.005 = 1.
void ExpectPlane(const GrPlane& plane, const GrPlane& expected, float tolerance) {
    EXPECT_NEAR(plane.x, expected.x, NORMAL_TOLERANCE);
    EXPECT_NEAR(plane.y, expected.y, NORMAL_TOLERANCE);
    EXPECT_NEAR(plane.z, expected.z, NORMAL_TOLERANCE);
    EXPECT_NEAR(plane.d, expected.d, tolerance);
}

// Opens a recording device on freshly reset transforms. GrFrustumGetCurrent asserts that a device
// exists, and index selects the callback table through which tests act as the back end.
class GrFrustumTest : public testing::Test {
protected:
    DdiRecorder recorder;
    HGrDevice device = nullptr;
    unsigned index = 0;

    void SetUp() override {
        GrTestResetTransforms();
        device = recorder.CreateDevice();
        index = DdiDeviceIndex(device);
    }
    void TearDown() override {
        // The transform stacks do not belong to the device, so a camera left here would otherwise
        // reach whatever test runs next.
        GrTestResetTransforms();
        HandleCloseSafe(device);
    }
};

using GrFrustumDeathTest = GrFrustumTest;

} // namespace

TEST_F(GrFrustumTest, OneObjectPerCameraStateAndRecycledIds) {
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, GrRect{-100, -100, 100, 100}, 100);
    CIGrFrustum* first = GrFrustumGetCurrent();
    EXPECT_EQ(GrFrustumGetCurrent(), first);
    EXPECT_EQ(first->m_type, DDI_ID_FRUSTUM);
    unsigned firstId = first->m_id;
    EXPECT_TRUE(IGrIdIsLive(DDI_ID_FRUSTUM, firstId));

    // The world stack and a loaded view matrix leave it current.
    GrTransformTranslate(GR_TRANSFORM_WORLD, Vec3{1, 2, 3});
    GrMatrix view;
    GrMatrixSetIdentity(&view);
    GrTransformLoadMatrix(GR_TRANSFORM_VIEW, view);
    EXPECT_EQ(GrFrustumGetCurrent(), first);

    // A model keeps it past a camera change, with its old shape; the next one is a new object.
    first->AddRef();
    // Registers the id as a back end would. This is what makes the later release send a destroy
    // command.
    recorder.Callbacks(index)->GrDdiRegisterId(index, DDI_ID_FRUSTUM, firstId);
    // The view now maps world z to z - 10, so the far face at view depth 100 lies at world z =
    // 110.
    GrTransformTranslate(GR_TRANSFORM_VIEW, Vec3{0, 0, -10});
    CIGrFrustum* second = GrFrustumGetCurrent();
    ASSERT_NE(second, first);
    ExpectPoint(first->m_points[1], -100, -100, 100, 1e-4f);
    ExpectPoint(second->m_points[1], -100, -100, 110, 1e-4f);
    EXPECT_TRUE(IGrIdIsLive(DDI_ID_FRUSTUM, firstId));

    // Its last release retires the id, telling the back end that registered it.
    recorder.Clear();
    // Gives back the reference added above. The current frustum is already the second object, so
    // nothing else holds this one.
    GrFrustumRelease(first);
    EXPECT_FALSE(IGrIdIsLive(DDI_ID_FRUSTUM, firstId));
    // The object may still be read after its last release because it is kept as a spare and not
    // freed; only its id is gone.
    EXPECT_EQ(first->m_id, DDI_INVALID_ID);
    // Flushes before the records are read, so that the destroy command has reached the recorder.
    GrDeviceFlush(device);
    std::vector<DdiRecord> retired = recorder.Records(DDI_CMD_DESTROY_ID);
    ASSERT_EQ(retired.size(), 1u);
    // The destroy command carries the object type at 8 and the id at 12.
    EXPECT_EQ(retired[0].Word(8), DDI_ID_FRUSTUM);
    EXPECT_EQ(retired[0].Word(12), firstId);

    // Spare objects are built again first released, first reused.
    GrTransformTranslate(GR_TRANSFORM_VIEW, Vec3{0, 0, -10});
    // The translations add up to -20, hence the far corner at z = 120. The first object was
    // released before the second, so it is the one rebuilt here.
    EXPECT_EQ(GrFrustumGetCurrent(), first);
    ExpectPoint(first->m_points[1], -100, -100, 120, 1e-4f);
    // A push alone counts as a camera change. It retires the first object behind the second in the
    // spare queue, so the second comes back; the pop then swaps them again.
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    EXPECT_EQ(GrFrustumGetCurrent(), second);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    EXPECT_EQ(GrFrustumGetCurrent(), first);
}

// Derives the expected shape by hand. The left plane passes through the eye and the far edge x =
// -w, so its normal is (-d, 0, -w) over the hypotenuse: at (-40, 0, 200) the terms are 8000 and
// -8000, which cancel, and d is 0.
TEST_F(GrFrustumTest, CentredPerspectiveShape) {
    const float w = 40, h = 30, d = 200;
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, GrRect{-w, -h, w, h}, d);
    CIGrFrustum* frustum = GrFrustumGetCurrent();
    const GrPlane* planes;
    const Vec3* points;
    GrFrustumGetShape(frustum, &planes, &points);
    ExpectPoint(points[0], 0, 0, 0, 0);
    ExpectPoint(points[1], -w, -h, d, 1e-4f);
    ExpectPoint(points[3], w, h, d, 1e-4f);
    ExpectPlane(planes[GR_FRUSTUM_PLANE_FAR], GrPlane{0, 0, 1, -d}, d * NORMAL_TOLERANCE);
    ExpectPlane(planes[GR_FRUSTUM_PLANE_LEFT], GrPlane{-d / std::hypot(d, w), 0, -w / std::hypot(d, w), 0}, 1e-3f);
    // The eye lies on the side planes and 200 inside the far one, so rounding is the only thing
    // that can push a distance above zero.
    for (unsigned plane = 0; plane < GR_FRUSTUM_PLANES; ++plane)
        EXPECT_LE(Distance(planes[plane], points[0]), 1e-3f) << plane;

    unsigned id, occluderCount;
    const GrPlane* cullPlanes;
    const GrPlane* occluders;
    float length;
    // Culling gets the very plane array that GrFrustumGetShape returned, not a copy. The length is
    // shortened by one part in 1024: 200 - 200 / 1024 is about 199.8.
    GrFrustumGetCullData(frustum, &id, &cullPlanes, &length, &occluderCount, &occluders);
    EXPECT_EQ(id, frustum->m_id);
    EXPECT_EQ(cullPlanes, planes);
    EXPECT_NEAR(length, d - d / 1024, 1e-3f);
    EXPECT_EQ(occluderCount, 0u);
}

// For both kinds of projection under a camera, a point lies inside every plane exactly when it projects into
// the view: -1 to 1 on both axes, not beyond the far plane, and (for a perspective) in front of the eye.
TEST_F(GrFrustumTest, PlanesBoundWhatProjectsIntoTheView) {
    const float far = 300;
    // The fixed seed repeats the same points on every run, so a failure can be reproduced.
    std::mt19937 random(136);
    std::uniform_real_distribution<float> coordinate(-400, 400);
    for (bool ortho : {false, true}) {
        SCOPED_TRACE(ortho ? "orthographic" : "perspective");
        // Clears the perspective camera of the first pass before the orthographic one is built.
        GrTestResetTransforms();
        if (ortho)
            GrTransformOrtho(GR_TRANSFORM_PROJECTION, GrRect{-120, -60, 80, 90}, far);
        else
            GrTransformPerspective(GR_TRANSFORM_PROJECTION, GrRect{-150, -80, 100, 120}, far);
        GrTransformLookAt(GR_TRANSFORM_VIEW, Vec3{10, -20, 30}, Vec3{60, 40, 10}, Vec3{0, 0, 1});
        CIGrFrustum* frustum = GrFrustumGetCurrent();
        unsigned checked = 0;
        for (unsigned trial = 0; trial < 2000; ++trial) {
            Vec3 p = {coordinate(random), coordinate(random), coordinate(random)};
            // GrTransformPoints works in place, so p is copied first; the planes are tested
            // against p in world space.
            Vec3 inView = p;
            GrTransformPoints(GR_TRANSFORM_VIEW, false, 1, &inView);
            Vec2 screen;
            GrTransformProjectPoint(&screen, p);
            // Rounding and the normals' error decide points near a face either way.
            float margin = std::fmin(std::fmin(std::fabs(std::fabs(screen.x) - 1), std::fabs(std::fabs(screen.y) - 1)),
                                     std::fabs(inView.z - far) / far);
            // A screen x of 0.99 has margin 0.01 and is skipped, as is depth 295 of 300 with about
            // 0.017; depth 290 with about 0.033 may count. Perspective points at depth below 1 are
            // skipped too, since dividing by a depth of zero or less gives no usable screen
            // position.
            if (margin < 0.02f || (!ortho && inView.z < 1)) continue;
            // Depth has no lower bound here: an orthographic point at depth -50 still counts as in
            // view if its screen position fits.
            bool expected = std::fabs(screen.x) <= 1 && std::fabs(screen.y) <= 1 && inView.z <= far;
            bool inside = true;
            for (const GrPlane& plane : frustum->m_planes)
                inside = inside && Distance(plane, p) <= 0;
            EXPECT_EQ(inside, expected) << p.x << ", " << p.y << ", " << p.z;
            ++checked;
        }
        // Makes sure the margin filter has not emptied the test: more than half of the 2000 points
        // must have been compared.
        EXPECT_GT(checked, 1000u);
    }
}

TEST_F(GrFrustumTest, OccludersHideWhatLiesBehindThem) {
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, GrRect{-1000, -1000, 1000, 1000}, 1000);
    GrFrustumSetOccluders(0, nullptr);
    EXPECT_EQ(GrFrustumGetCurrent()->m_occluders.Count(), 0u);

    // A wall at z = 100 across the middle of the view, the same wall wound the other way, and one to the side.
    const Vec3 quads[] = {
        {-20, -20, 100}, {20, -20, 100},  {20, 20, 100},   {-20, 20, 100},  //
        {-20, 20, 100},  {20, 20, 100},   {20, -20, 100},  {-20, -20, 100}, //
        {300, 300, 500}, {400, 300, 500}, {400, 400, 500}, {300, 400, 500},
    };
    // The count is in quads of four corners, so three quads take twelve points. It replaces the
    // empty set given before.
    GrFrustumSetOccluders(3, quads);
    CIGrFrustum* frustum = GrFrustumGetCurrent();
    const TArray<GrPlane>& planes = frustum->m_occluders;
    // A quad yields five planes, its own followed by one per edge, so the reversed wall starts at
    // index 5.
    ASSERT_EQ(planes.Count(), 15u);
    // The quad's plane faces the eye in either winding; the edge planes come in the other order.
    ExpectPlane(planes[0], GrPlane{0, 0, -1, 100}, 0.5f);
    // Plane {0, 0, -1, 100} gives the eye +100 and a point at z = 300 gives -200, so what is
    // hidden lies on the negative side.
    ExpectPlane(planes[5], planes[0], 1e-4f);
    // Reversing the corners maps edges 0, 1, 2, 3 to 2, 1, 0, 3. The bottom edge, for instance, is
    // edge 0 of the first wall and edge 2 of the second.
    for (unsigned edge = 0; edge < 4; ++edge)
        ExpectPlane(planes[1 + edge], planes[5 + 1 + (6 - edge) % 4], 1e-4f);

    unsigned id, occluderCount;
    const GrPlane* frustumPlanes;
    const GrPlane* occluders;
    float length, depth;
    GrFrustumGetCullData(frustum, &id, &frustumPlanes, &length, &occluderCount, &occluders);
    struct Case {
        const char* name;
        Vec3 centre;
        int visible;
    };
    // Seen from the eye, the wall's half width of 20 at z = 100 grows to 60 at z = 300. The box of
    // half size 3 at x = 0 is therefore covered there, while the one at x = 100 is clear of it.
    // The box centred on the wall spans z = 97 to 103 and stays visible because part of it is in
    // front.
    const Case cases[] = {
        {"behind the wall", {0, 0, 300}, 0},
        {"cut by the wall's plane", {0, 0, 100}, 1},
        {"in front of the wall", {0, 0, 50}, 1},
        {"beside the wall's shadow", {100, 0, 300}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GrBound bound;
        GrBoundFromBox(&bound, Vec3{c.centre.x - 3, c.centre.y - 3, c.centre.z - 3},
                       Vec3{c.centre.x + 3, c.centre.y + 3, c.centre.z + 3});
        EXPECT_EQ(GrBoundCullFrustum(bound, frustumPlanes, length, occluderCount, occluders, &depth), c.visible);
        // Without occluders the same box is visible, so a 0 above comes from the wall and not from
        // the frustum planes.
        EXPECT_EQ(GrBoundCullFrustum(bound, frustumPlanes, length, 0, nullptr, &depth), 1);
    }
}

// The callback finds the frustum by id and fills plain float arrays. They are compared exactly,
// because the expected values come from the same transforms through the conversion helpers; the
// eye has a tolerance.
TEST_F(GrFrustumTest, BackEndReadsTheMatrices) {
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, GrRect{-50, -40, 30, 40}, 500);
    GrTransformLookAt(GR_TRANSFORM_VIEW, Vec3{10, 20, 30}, Vec3{10, 120, 30}, Vec3{0, 0, 1});
    CIGrFrustum* frustum = GrFrustumGetCurrent();
    float view[16], projection[16], eye[3];
    recorder.Callbacks(index)->GrDdiFrustumGetMatrices(frustum->m_id, view, projection, eye);
    float expectedView[16], expectedProjection[16];
    GrMatrixToRowVector4(*GrTransformGetMatrix(GR_TRANSFORM_VIEW), expectedView);
    GrProjectionPerspToMatrix4(*GrTransformGetMatrix(GR_TRANSFORM_PROJECTION), expectedProjection);
    for (unsigned i = 0; i < 16; ++i) {
        EXPECT_EQ(view[i], expectedView[i]) << i;
        EXPECT_EQ(projection[i], expectedProjection[i]) << i;
    }
    ExpectPoint(Vec3{eye[0], eye[1], eye[2]}, 10, 20, 30, 1e-5f);
    EXPECT_EQ(GrFrustumGetView(frustum), &frustum->m_view);

    // The view depth (w) of a point of each transform group, from one row per group.
    GrMatrix groups[3];
    GrMatrixSetIdentity(&groups[0]);
    // Takes p = (3, -4, 5) to (13, 12, 17). The camera looks along +y from y = 20, so that point
    // has view depth 12 - 20 = -8.
    const float moved[3][4] = {{0, -2, 0, 5}, {2, 0, 0, 6}, {0, 0, 2, 7}};
    const float turned[3][4] = {{0, 0, 1, -3}, {0, 1, 0, 0}, {-1, 0, 0, 1}};
    GrMatrixSetRows(&groups[1], moved);
    GrMatrixSetRows(&groups[2], turned);
    float rows[12];
    IGrFrustumGetDepthRows(frustum, 3, groups, rows);
    const Vec3 p = {3, -4, 5};
    // The long way round serves as the reference: group, view and projection applied in turn must
    // give what one dot product with the group's row gives.
    for (unsigned g = 0; g < 3; ++g) {
        Vec3 world, inView, clip;
        GrMatrixTransformPoint(groups[g], &world, p);
        GrMatrixTransformPoint(frustum->m_view, &inView, world);
        GrMatrixTransformPoint(frustum->m_projection, &clip, inView);
        const float* row = rows + 4 * g;
        EXPECT_NEAR(row[0] * p.x + row[1] * p.y + row[2] * p.z + row[3], clip.z, 1e-5f) << g;
    }
}

// The last device's closing retires the current frustum and frees the spare ones; a new device starts afresh.
TEST_F(GrFrustumTest, CacheShutsWithTheLastDevice) {
    // With no reference held, this id goes as soon as the camera moves. The next one is still
    // current when the device closes, so it is the closing that retires it.
    unsigned id = GrFrustumGetCurrent()->m_id;
    GrTransformTranslate(GR_TRANSFORM_VIEW, Vec3{1, 0, 0});
    unsigned next = GrFrustumGetCurrent()->m_id;
    HandleClose(device);
    device = nullptr;
    EXPECT_FALSE(IGrIdIsLive(DDI_ID_FRUSTUM, id));
    EXPECT_FALSE(IGrIdIsLive(DDI_ID_FRUSTUM, next));
    // Reopens a device, both to show that the cache works again and to leave TearDown one to
    // close.
    device = recorder.CreateDevice();
    EXPECT_TRUE(IGrIdIsLive(DDI_ID_FRUSTUM, GrFrustumGetCurrent()->m_id));
}

// Uses plain TEST because the fixture would open a device and the assertion would hold.
TEST(GrFrustumNoDeviceDeathTest, GetCurrentIsFatal) {
    EXPECT_DEATH(GrFrustumGetCurrent(), "IGrDeviceGetCount\\(\\)");
}

TEST_F(GrFrustumDeathTest, RetiredIdIsFatalToTheBackEnd) {
    // EXPECT_DEATH matches against stderr, so the log has to be sent there first.
    GrTestLogToStderr();
    unsigned id = GrFrustumGetCurrent()->m_id;
    // The camera change by itself retires the id; no new frustum is requested before the back end
    // uses the old one.
    GrTransformTranslate(GR_TRANSFORM_VIEW, Vec3{1, 0, 0});
    float view[16], projection[16], eye[3];
    // The pattern allows line breaks between the log message and the failed expression.
    EXPECT_DEATH(recorder.Callbacks(index)->GrDdiFrustumGetMatrices(id, view, projection, eye),
                 "Dereferenced id object of type 3 is null.(.|\\n)*ptr");
}
