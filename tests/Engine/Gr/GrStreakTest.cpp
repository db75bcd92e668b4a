/*
 * Checks streak emitters, which leave drops behind a moving two-ended edge and join them into a
 * strip of quads. Each test adds emitters to the system made in SetUp, moves them with Update, and
 * then looks at the emitter's record or at the vertices and indices from Draw. Emitters drop by
 * elapsed time, or by distance moved when flagged so. Update calls build on each other, because
 * every drop lies on the path from the previous position to the new one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Gr/GrStreakLocal.h"
#include "Engine/Gr/GrTestModel.h"
#include "Support/LogCount.h"

namespace {

class GrStreakTest : public GrModelTestBase {
protected:
    HGrStreak system = nullptr;

    void SetUp() override {
        GrModelTestBase::SetUp();
        system = Keep(GrStreakCreate(0));
    }
    CIGrStreak* Object() { return IGrStreak::Resolve(system); }
    StreakEmitter& Emitter(unsigned i) { return *Object()->m_emitters[i]; }
    // End A at a, end B one above it, both still.
    void Update(unsigned emitter, float elapsed, Vec3 a) {
        const float pa[3] = {a.x, a.y, a.z};
        const float pb[3] = {a.x, a.y + 1, a.z};
        const float still[3] = {0, 0, 0};
        GrStreakUpdateEmitter(system, emitter, elapsed, pa, still, pb, still);
    }
    // Sizes both buffers from the object's own counts before it fills them, so call it after the
    // updates whose result is wanted. The identity matrix leaves positions unchanged, and
    // transformed starts at 1 so that a 0 proves it was written.
    std::vector<CloudVertex> Draw(std::vector<uint16_t>* indices) {
        CIGrStreak* object = Object();
        std::vector<CloudVertex> vertices(object->GetVertexCount());
        indices->assign(object->GetIndexCount(), 0);
        GrMatrix identity;
        GrMatrixSetIdentity(&identity);
        unsigned transformed = 1;
        object->OutputVertices((unsigned)vertices.size(), vertices.data(), object->GetVertexFvf(),
                               (unsigned)indices->size(), indices->data(), &identity, identity, &transformed, 0);
        EXPECT_EQ(transformed, 0u);
        return vertices;
    }
};

TEST_F(GrStreakTest, DropsFallAlongTheMovementAtTheirPeriod) {
    unsigned emitter = GrStreakAddEmitter(system, 1, 0.1f, 1, 0);
    // A life of 1 spans ten periods of 0.1, and the capacity is three above that.
    EXPECT_EQ(Emitter(emitter).capacity, 13u);

    // The first update at time 0 holds only the head.
    Update(emitter, 0, {0, 0, 0});
    std::vector<uint16_t> indices;
    // One drop gives two vertices, but a quad needs two drops, so there are no indices yet.
    EXPECT_EQ(Draw(&indices).size(), 2u);
    EXPECT_TRUE(indices.empty());

    Update(emitter, 0.25f, {1, 0, 0});
    const StreakEmitter& record = Emitter(emitter);
    ASSERT_EQ(record.live, 4u); // the first head, two drops, the new head
    // Drops fall at 0.1 and 0.2 within the step of 0.25, which leaves 0.05 towards the next one.
    // As fractions of the step they are the 0.4 and 0.8 below.
    EXPECT_NEAR(record.time, 0.05f, 1e-5f);
    // The curve from a still start: weights 0.304 at t = 0.4 and 0.752 at t = 0.8 on the new point.
    EXPECT_NEAR(record.Drop(1).a.x, 0.304f, 1e-5f);
    EXPECT_NEAR(record.Drop(2).a.x, 0.752f, 1e-5f);
    // This drop fell 0.1 into the step, so it has aged 0.15 and has 1 - 0.15 = 0.85 left.
    EXPECT_NEAR(record.Drop(1).life, 0.85f, 1e-5f);
    EXPECT_FLOAT_EQ(record.Drop(3).a.x, 1);
    EXPECT_EQ(Object()->m_totalSegments, 4u);

    std::vector<CloudVertex> vertices = Draw(&indices);
    ASSERT_EQ(vertices.size(), 8u);
    // Drop d owns vertex 2d at end A and 2d + 1 at end B. Four drops make three quads of two
    // triangles, 18 indices in all.
    EXPECT_EQ(indices, (std::vector<uint16_t>{0, 2, 3, 0, 3, 1, 2, 4, 5, 2, 5, 3, 4, 6, 7, 4, 7, 5}));
    EXPECT_FLOAT_EQ(vertices[1].position.y, 1);
    EXPECT_FLOAT_EQ(vertices[6].uv.x, 1); // the head's stamp is now
    EXPECT_FLOAT_EQ(vertices[7].uv.y, 1);

    GrStreakUpdateBounds(system);
    // The extent is half the box: y runs from 0 to 1 between the ends, and x from 0 to 1 along the
    // path.
    EXPECT_FLOAT_EQ(Object()->m_bound.m_boxExtent.y, 0.5f);
    EXPECT_FLOAT_EQ(Object()->m_bound.m_center.x, 0.5f);
}

TEST_F(GrStreakTest, OldDropsFadeToNothingUnlessFullAlpha) {
    unsigned fading = GrStreakAddEmitter(system, 1, 0.1f, 1, 0);
    unsigned full = GrStreakAddEmitter(system, 1, 0.1f, 1, GR_STREAK_FULL_ALPHA);
    for (unsigned e : {fading, full})
        GrStreakSetEmitterColor(system, e, 0x80FFFFFF);
    // Thirty steps of 0.1 cover three lives, so the oldest drops must have been retired to stay
    // within the capacity.
    for (unsigned i = 0; i < 30; ++i) {
        Update(fading, 0.1f, {(float)i, 0, 0});
        Update(full, 0.1f, {(float)i, 0, 0});
    }
    std::vector<uint16_t> indices;
    std::vector<CloudVertex> vertices = Draw(&indices);
    unsigned n = Emitter(fading).live;
    ASSERT_GT(n, 2u);
    EXPECT_LE(n, Emitter(fading).capacity);
    EXPECT_EQ(vertices[0].color >> 24, 0u);
    // The first emitter's vertices come first, so 2n - 1 is end B of its head, which keeps the
    // full 0x80 (128) of the color.
    EXPECT_EQ(vertices[2 * n - 1].color >> 24, 128u);
    EXPECT_EQ(vertices[0].color & 0xFFFFFF, 0xFFFFFFu);
    // The rest belongs to the second emitter, whose flag gives 255 in place of the color's own
    // 0x80.
    for (size_t v = 2 * n; v < vertices.size(); ++v)
        EXPECT_EQ(vertices[v].color >> 24, 255u);
}

TEST_F(GrStreakTest, ByDistanceAStillEmitterDropsNothing) {
    unsigned emitter = GrStreakAddEmitter(system, 1, 0.1f, 1, GR_STREAK_BY_DISTANCE);
    for (unsigned i = 0; i < 10; ++i)
        Update(emitter, 5, {2, 0, 0});
    // Fifty units of time pass against a life of 1, yet both drops stay: time alone neither adds
    // nor retires any here.
    EXPECT_EQ(Emitter(emitter).live, 2u); // the first head and the current one
    EXPECT_EQ(Emitter(emitter).stampTotal, 0);
    // No time passes, but moving 0.25 crosses the 0.1 period twice, which adds two drops to the
    // two already there.
    Update(emitter, 0, {2.25f, 0, 0});
    EXPECT_EQ(Emitter(emitter).live, 4u);
}

TEST_F(GrStreakTest, EmittersThatCouldNotDrawAreRefusedWithOneLine) {
    CLogCount errors(LOG_TYPE_ERROR);
    // The last pair is refused for its size: 1000 / 0.001 asks for about a million drops. The
    // first pair names its type because bare braces alone would give the loop no element type to
    // deduce.
    for (auto [life, period] : {std::pair{1.0f, 0.0f}, {0.0f, 0.1f}, {-1.0f, 0.1f}, {1000.0f, 0.001f}})
        EXPECT_EQ(GrStreakAddEmitter(system, life, period, 1, 0), GR_STREAK_NO_EMITTER);
    EXPECT_EQ(errors.Count(), 4u);
    EXPECT_EQ(Object()->m_emitters.Count(), 0u);
    GrStreakUpdateBounds(system);
    EXPECT_EQ(Object()->GetVertexCount(), 0u);
}

} // namespace
