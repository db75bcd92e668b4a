// Map overlays over scripted ground: shapes and their clamps, which overlays refresh, draw and animate, parameter
// validation, and the map's refusal to go while an overlay is held.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/MapForTest.h"
#include "Engine/Map/MapFrameFixture.h"
#include "Engine/Map/MapOverlay.h"

namespace {

// Ground whose triangles change only when the test says so.
class GroundSeams : public CMapAbsentModules {
public:
    // The radius is recorded as the overlay code passes it in, so a test reads back the value
    // after clamping.
    void TrnQueryGeoCircle(float, float, float radius, HGrGeoset* geoset, uint32_t* checksum,
                           unsigned* changed) override {
        ++queries;
        lastRadius = radius;
        Answer(geoset, checksum, changed);
    }
    void TrnQueryGeoQuad(const float corners[4][2], HGrGeoset* geoset, uint32_t* checksum, unsigned* changed) override {
        ++queries;
        for (unsigned i = 0; i < 4; ++i)
            lastCorners[i][0] = corners[i][0], lastCorners[i][1] = corners[i][1];
        Answer(geoset, checksum, changed);
    }
    // Follows the in-out protocol of the geo queries: the caller hands in its geoset and checksum,
    // and gets both back untouched when the checksum still matches. With a caller at 1 and the
    // ground at 2, changed becomes 1, the old geoset is closed and a new one takes its place.
    void Answer(HGrGeoset* geoset, uint32_t* checksum, unsigned* changed) {
        *changed = *checksum != groundChecksum;
        if (!*changed) return;
        // The old handle is closed before the pointer is overwritten, as nothing else here would
        // release it.
        if (*geoset) HandleClose(*geoset);
        *geoset = nullptr;
        *checksum = groundChecksum;
        // Checksum 0 stands for no ground: the caller ends with a null geoset and checksum 0.
        if (!groundChecksum) return;
        const float vertices[3][3] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
        const uint16_t indices[3] = {0, 1, 2};
        *geoset = GrGeosetCreate(3, GR_FVF_POSITION, vertices, 3, indices, 0);
    }

    unsigned queries = 0;
    uint32_t groundChecksum = 1;
    float lastRadius = 0;
    float lastCorners[4][2] = {};
};

// The seams go in before MapCreate and come out after MapDestroy, so the map is built and torn
// down against them. Tests close their overlays themselves, because MapDestroy refuses to run
// while one is held.
class MapOverlayTest : public MapFrameFixture {
protected:
    void SetUp() override {
        MapFrameFixture::SetUp();
        MapModulesSetAllForTest(&m_seams);
        MapCreate(u"(null)", nullptr, 0);
        const uint32_t white = 0xffffffff;
        m_texture = GrTextureCreateSolid(&white);
    }
    void TearDown() override {
        HandleClose(m_texture);
        MapDestroy();
        MapModulesSetAllForTest(nullptr);
        MapFrameFixture::TearDown();
    }
    // Returns a handle the caller must close. The local arrays hold two entries, so layers may be
    // 1 or 2; both layers share one texture and one set of flags.
    HMapOverlay Circle(float radius, uint32_t flags = 0, unsigned layers = 1) {
        const HGrTexture textures[2] = {m_texture, m_texture};
        const uint32_t layerFlags[2] = {flags, flags};
        HMapOverlay overlay = MapOverlayCreateCircle(radius, layers, textures, layerFlags);
        const float dir[2] = {0, 1};
        MapOverlaySetRect(overlay, {100, 200, 0, 0}, dir);
        return overlay;
    }
    // Runs one frame of model collection on the current map and copies the handles out, so the
    // TArray can be freed before returning. Tests compare the handles by value to see whether a
    // model was kept or rebuilt.
    std::vector<HGrModel> Frame(float seconds = 0.1f) {
        TArray<HGrModel> models;
        MapOverlayGetModels(&MapGetCurrent()->overlays, seconds, &models);
        std::vector<HGrModel> out(models.Ptr(), models.Term());
        models.Free();
        return out;
    }

    GroundSeams m_seams;
    HGrTexture m_texture = nullptr;
};

TEST_F(MapOverlayTest, ShapesAreClampedToOneUnit) {
    // Comparisons with NaN are false, so it can slip through a clamp that a plain negative number
    // would not.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const HGrTexture textures[1] = {m_texture};
    HMapOverlay rect = MapOverlayCreateRect(-1, -2, -0.5f, 2, 1, textures, nullptr);
    const float dir[2] = {0, 1};
    MapOverlaySetRect(rect, {100, 200, 0, 0}, dir);
    Frame();
    // Width 0.5 became 1 before the scales and the corners: local (u, v) lies at (x + u, y + v) facing +y.
    EXPECT_EQ(m_seams.lastCorners[2][0], 100.0f);
    EXPECT_EQ(m_seams.lastCorners[2][1], 202.0f);
    // The left edge stays at u = -1, giving 100 - 1 = 99, while the right edge moves from -0.5 to
    // 0, giving 100. Widening thus pushes the right side out and leaves the left in place.
    EXPECT_EQ(m_seams.lastCorners[0][0], 99.0f);

    struct Case {
        float radius, expected;
    } cases[] = {{0.3f, 1}, {0, 1}, {nan, 1}, {-5, 1}, {25, 25}};
    for (const Case& c : cases) {
        HMapOverlay circle = Circle(c.radius);
        Frame();
        EXPECT_EQ(m_seams.lastRadius, c.expected) << c.radius;
        MapOverlaySetRadius(circle, c.radius / 2);
        // Feeds zero, negative and NaN extents to the rectangle. No check reads the outcome; the
        // next Frame just has to get through them.
        MapOverlaySetUvRect(rect, 0, 0, c.radius, nan);
        Frame();
        // The argument order matters: std::max returns its first argument when the comparison is
        // false, so a NaN radius yields 1. A radius of 25 yields 12.5.
        EXPECT_EQ(m_seams.lastRadius, std::max(1.0f, c.radius / 2)) << c.radius;
        HandleClose(circle);
    }
    HandleClose(rect);
}

TEST_F(MapOverlayTest, HiddenAndTransparentOverlaysAreNotRefreshedOrDrawn) {
    HMapOverlay overlay = Circle(10);
    std::vector<HGrModel> models = Frame();
    ASSERT_EQ(models.size(), 1u);
    HGrModel first = models[0];
    EXPECT_EQ(m_seams.queries, 1u);

    // After a camera move unchanged triangles keep the model and geoset.
    MapGetCurrent()->overlays.cameraMoved = 1;
    EXPECT_EQ(Frame(), std::vector<HGrModel>{first});
    EXPECT_EQ(m_seams.queries, 2u);

    // Alpha 0: no query, no model.
    MapOverlaySetAlpha(overlay, 0);
    // Set again so that there is a reason to refresh; otherwise an unchanged query count would
    // prove nothing about alpha.
    MapGetCurrent()->overlays.cameraMoved = 1;
    EXPECT_TRUE(Frame().empty());
    EXPECT_EQ(m_seams.queries, 2u);
    MapOverlaySetAlpha(overlay, 255);

    // Hidden: kept, not refreshed; shown again it draws the old model until the next refresh.
    MapOverlayHide(overlay);
    m_seams.groundChecksum = 2;
    MapGetCurrent()->overlays.cameraMoved = 1;
    EXPECT_TRUE(Frame().empty());
    EXPECT_EQ(m_seams.queries, 2u);
    MapOverlayShow(overlay);
    EXPECT_EQ(Frame(), std::vector<HGrModel>{first});
    // Moving the overlay forces the refresh. The seam then sees checksum 1 against 2 and replaces
    // the geoset, hence a new model. The temporary array lives until the call returns.
    MapOverlaySetRect(overlay, {300, 200, 0, 0}, std::array<float, 2>{0, 1}.data());
    models = Frame();
    ASSERT_EQ(models.size(), 1u);
    EXPECT_NE(models[0], first);

    // No ground under it: no model.
    m_seams.groundChecksum = 0;
    // The new radius triggers the query that finds checksum 0 in place of 2.
    MapOverlaySetRadius(overlay, 20);
    EXPECT_TRUE(Frame().empty());
    HandleClose(overlay);
}

TEST_F(MapOverlayTest, LayerAnimationStaysFinite) {
    HMapOverlay overlay = Circle(10, MAP_OVERLAY_LAYER_SCALE | MAP_OVERLAY_LAYER_ROTATE | MAP_OVERLAY_LAYER_PULSE);
    // A full scale pulse depth is allowed; its trough stays finite.
    const MapOverlayParam params[] = {{0, 3, 1.0f}, {0, 4, 0.25f}, {0, 5, 1.0f}};
    MapOverlaySetParams(overlay, 3, params);
    for (float t : {0.0f, 0.25f, 0.5f}) {
        std::vector<HGrModel> models = Frame(t);
        ASSERT_EQ(models.size(), 1u);
        unsigned count = 0;
        const GrMatrix* transforms = nullptr;
        IGrModelGetLocalTransforms(IGrModelResolve(models[0]), &count, &transforms);
        ASSERT_GE(count, 1u);
        // A scale that reached zero could turn into infinity or NaN once inverted; isfinite
        // rejects both.
        for (unsigned r = 0; r < 2; ++r)
            for (unsigned c = 0; c < 4; ++c)
                EXPECT_TRUE(std::isfinite(transforms[0].m[r][c])) << t;
    }
    HandleClose(overlay);
}

TEST_F(MapOverlayTest, PulsingLayersMustAgree) {
    HMapOverlay overlay = Circle(10, MAP_OVERLAY_LAYER_PULSE, 2);
    const MapOverlayParam same[] = {{0, 0, 0.25f}, {1, 0, 0.25f}};
    MapOverlaySetParams(overlay, 2, same);
    const MapOverlayParam differ[] = {{1, 0, 0.75f}};
    // Layer 0 still holds 0.25, so changing layer 1 alone to 0.75 makes them disagree. The death
    // runs in a child process, so the overlay here survives and must be closed.
    EXPECT_DEATH(MapOverlaySetParams(overlay, 1, differ), "validated");
    HandleClose(overlay);
}

TEST_F(MapOverlayTest, MapsDoNotGoUnderAHeldOverlay) {
    HMapOverlay overlay = Circle(10);
    // The child process dies, not this one, so the handle is closed below before TearDown destroys
    // the map.
    EXPECT_DEATH(MapDestroy(), "m_list.Head");
    HandleClose(overlay);
}

} // namespace
