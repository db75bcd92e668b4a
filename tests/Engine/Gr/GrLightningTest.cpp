/*
 * The tests build lightning systems through the public functions, advance them with
 * GrLightningUpdate, then read sources, bolts and vertices straight from the resolved object.
 * Bolts are shot from sources to targets, so both endpoints are added first; timers are set next,
 * an update fires the bolts, and drawing comes last because its buffers are sized from the bolts
 * then alive. Periods, timers and target masks are chosen so that the number and order of bolts
 * can be worked out by hand. Endpoint ranges are zero where exact positions are checked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "Engine/Gr/GrLightningLocal.h"
#include "Engine/Gr/GrTestModel.h"
#include "Support/LogCount.h"

namespace {

// Enables every source or target in an update, one bit per index. Passing 0 as the source mask
// instead ages the bolts without firing new ones.
constexpr uint32_t ALL = 0xFFFFFFFF;

class GrLightningTest : public GrModelTestBase {
protected:
    // The life of 10 s outlasts the updates in the tests that use this helper, so their bolts stay
    // in the list to be counted.
    HGrLightning System(float restrikeRate = 0, unsigned numSegments = 3, float jaggedness = 0.1f) {
        const float life[2] = {10, 10};
        return Keep(GrLightningCreate(0, life, restrikeRate, numSegments, 0, 1, 0.5f, jaggedness, 0));
    }
    // Bit t of mask lets the source fire at target t.
    unsigned Source(HGrLightning system, float period, uint32_t mask, Vec3 at = {0, 0, 0}) {
        const float range[2] = {0, 0};
        const float position[3] = {at.x, at.y, at.z};
        return GrLightningAddSource(system, LIGHTNING_EP_BALL, period, range, position, mask);
    }
    unsigned Target(HGrLightning system, Vec3 at) {
        const float range[2] = {0, 0};
        const float position[3] = {at.x, at.y, at.z};
        return GrLightningAddTarget(system, LIGHTNING_EP_BALL, range, position);
    }
    CIGrLightning* Object(HGrLightning system) { return IGrLightning::Resolve(system); }
    // Fires each source exactly once at the next update of 0.5 s.
    void Prime(HGrLightning system) {
        // The timer reaches zero exactly at the end of the 0.5 s step, and the period of 0.9 s is
        // longer than the step, so no second shot fits. Only sources already added are set, so
        // call this after the last Source.
        for (unsigned s = 0; s < Object(system)->m_sources.Count(); ++s) {
            Object(system)->m_sources[s].period = 0.9f;
            Object(system)->m_sources[s].timer = 0.5f;
        }
    }
    std::vector<CloudVertex> Draw(HGrLightning system, std::vector<uint16_t>* indices, unsigned flags = 0) {
        CIGrLightning* object = Object(system);
        // The counts depend on the bolts now alive, so they are asked for anew on each draw.
        std::vector<CloudVertex> vertices(object->GetVertexCount());
        indices->assign(object->GetIndexCount(), 0);
        GrMatrix identity, view;
        GrMatrixSetIdentity(&identity);
        GrMatrixSetIdentity(&view);
        view.m[0][3] = -10; // the eye at (10, 0, 0)
        // Starts nonzero so that the check after the call shows OutputVertices cleared it.
        unsigned transformed = 1;
        object->OutputVertices((unsigned)vertices.size(), vertices.data(), object->GetVertexFvf(),
                               (unsigned)indices->size(), indices->data(), &identity, view, &transformed, flags);
        EXPECT_EQ(transformed, 0u);
        return vertices;
    }
};

TEST_F(GrLightningTest, AnUpdateCountsAtMostOneSecond) {
    HGrLightning system = System(0, 1);
    Source(system, 0.25f, 1);
    Target(system, {0, 0, 10});
    // With 5 s cut to 1 s, shots fall at 0.1, 0.35, 0.6 and 0.85 s: four bolts. The next is due at
    // 1.1 s, which leaves 0.1 s on the timer again.
    Object(system)->m_sources[0].timer = 0.1f;
    EXPECT_TRUE(GrLightningUpdate(system, 5, ALL, ALL));
    EXPECT_EQ(Object(system)->m_bolts.Count(), 4u);
    EXPECT_NEAR(Object(system)->m_sources[0].timer, 0.1f, 1e-5f);

    // One interior point: a start, two sides and an end, in two triangles.
    std::vector<uint16_t> indices;
    std::vector<CloudVertex> vertices = Draw(system, &indices);
    // A bolt with n interior points takes 2 + 2n vertices and 6n indices, here 4 and 6 for each of
    // four bolts. The second bolt's indices therefore start at vertex 4.
    ASSERT_EQ(vertices.size(), 16u);
    ASSERT_EQ(indices.size(), 24u);
    EXPECT_EQ(std::vector<uint16_t>(indices.begin(), indices.begin() + 6), (std::vector<uint16_t>{0, 2, 1, 1, 2, 3}));
    EXPECT_EQ(indices[6], 4u);
    EXPECT_FLOAT_EQ(vertices[0].position.z, 0);
    EXPECT_FLOAT_EQ(vertices[3].position.z, 10);
    EXPECT_FLOAT_EQ(vertices[3].uv.x, 10); // two spans of 5 over a texture length of 1
    EXPECT_FLOAT_EQ(vertices[1].uv.y, 0);
    EXPECT_FLOAT_EQ(vertices[2].uv.y, 1);
    // The sides lie half a width either way across the bolt, square to the eye.
    EXPECT_NEAR(vertices[2].position.y - vertices[1].position.y, 1, 1e-2f);
    EXPECT_NEAR(vertices[1].position.z, vertices[2].position.z, 1e-5f);
}

TEST_F(GrLightningTest, SourcesFireFromTheHighestIndexDownAtTargetsTheirMasksAllow) {
    HGrLightning system = System();
    // Source s may hit target s alone, and the positions encode the indices: start.x is the source
    // and end.y the target.
    for (unsigned s = 0; s < 3; ++s)
        Source(system, 1, 1u << s, {(float)s, 0, 0});
    for (unsigned t = 0; t < 3; ++t)
        Target(system, {0, (float)t, 5});
    Prime(system);
    GrLightningUpdate(system, 0.5f, ALL, 0x3); // target 2 disabled: source 2 has nothing to fire at
    const TArray<LightningBolt>& bolts = Object(system)->m_bolts;
    ASSERT_EQ(bolts.Count(), 2u);
    EXPECT_EQ(bolts[0].source, 1u);
    EXPECT_EQ(bolts[0].target, 1u);
    EXPECT_EQ(bolts[1].source, 0u);
    EXPECT_FLOAT_EQ(bolts[0].start.x, 1);
    EXPECT_FLOAT_EQ(bolts[0].end.y, 1);
    // A source that is due but finds no allowed target is not given its full period; it tries
    // again after 0.1 s.
    EXPECT_FLOAT_EQ(Object(system)->m_sources[2].timer, 0.1f);
}

// Targets are chosen by a 32-bit mask, so index 31 is the last one usable; a further target is
// refused with one logged error.
TEST_F(GrLightningTest, ThirtyTwoTargetsCanAllBeHitAndNoMore) {
    HGrLightning system = System();
    Source(system, 0.01f, ALL);
    for (unsigned t = 0; t < 32; ++t)
        EXPECT_EQ(Target(system, {(float)t, 0, 0}), t);
    CLogCount errors(LOG_TYPE_ERROR);
    EXPECT_EQ(Target(system, {0, 0, 0}), GR_LIGHTNING_NONE);
    EXPECT_EQ(errors.Count(), 1u);
    std::set<unsigned> hit;
    // A period of 0.01 s gives about 100 shots per update, some 300 in all for 32 targets.
    for (unsigned i = 0; i < 3; ++i)
        GrLightningUpdate(system, 1, ALL, ALL);
    for (unsigned i = 0; i < Object(system)->m_bolts.Count(); ++i)
        hit.insert(Object(system)->m_bolts[i].target);
    EXPECT_EQ(hit.size(), 32u);
}

TEST_F(GrLightningTest, MovingAnEndpointMovesOnlyItsSideOfItsBolts) {
    HGrLightning system = System();
    Source(system, 1, 1);
    Source(system, 1, 1, {0, 1, 0});
    Target(system, {0, 0, 5});
    Prime(system);
    GrLightningUpdate(system, 0.5f, ALL, ALL);
    const float range[2] = {0, 0};
    const float moved[3] = {1, 0, 0};
    GrLightningSetSource(system, 0, LIGHTNING_EP_BALL, 1, range, moved, 1);
    // A reference to the live list, so the later checks see each move without fetching it again.
    // Source 1 fired first, so bolts[0] belongs to it and bolts[1] to source 0.
    const TArray<LightningBolt>& bolts = Object(system)->m_bolts;
    ASSERT_EQ(bolts.Count(), 2u);
    EXPECT_EQ(bolts[1].source, 0u);
    EXPECT_FLOAT_EQ(bolts[1].start.x, 1);
    EXPECT_FLOAT_EQ(bolts[1].end.x, 0);
    EXPECT_FLOAT_EQ(bolts[0].start.x, 0);
    // Both bolts end at target 0, so moving it must change both ends and leave the starts alone.
    const float target[3] = {0, 2, 5};
    GrLightningSetTarget(system, 0, LIGHTNING_EP_BALL, range, target);
    EXPECT_FLOAT_EQ(bolts[0].end.y, 2);
    EXPECT_FLOAT_EQ(bolts[1].end.y, 2);
    EXPECT_FLOAT_EQ(bolts[1].start.y, 0);
}

TEST_F(GrLightningTest, OnlyARestrikeReshapesTheBolts) {
    for (float rate : {0.0f, 10.0f}) {
        SCOPED_TRACE(rate);
        HGrLightning system = System(rate, 7, 0.5f);
        Source(system, 1, 1);
        Target(system, {0, 0, 5});
        Prime(system);
        GrLightningUpdate(system, 0.5f, ALL, ALL);
        const LightningBolt& bolt = Object(system)->m_bolts[0];
        // Copied, because bolt refers to the live points that a restrike rewrites. Seven interior
        // points and the two ends make 9, and the ends carry no offset.
        std::vector<Vec2> fired(bolt.points, bolt.points + 9);
        EXPECT_FLOAT_EQ(fired[0].x, 0);
        EXPECT_FLOAT_EQ(fired[8].y, 0);
        // 0.3 s at 10 restrikes per second is time for about three, while a rate of 0 allows none.
        GrLightningUpdate(system, 0.3f, 0, ALL);
        bool same = true;
        for (unsigned i = 0; i < 9; ++i)
            same = same && bolt.points[i].x == fired[i].x && bolt.points[i].y == fired[i].y;
        EXPECT_EQ(same, rate == 0);
        EXPECT_EQ(Object(system)->textureJitter != 0, rate != 0);
    }
}

TEST_F(GrLightningTest, BoltsDieIntoSparesAndTheirColourFollowsTheRamp) {
    const float life[2] = {1, 1};
    HGrLightning system = Keep(GrLightningCreate(0, life, 0, 2, 0, 1, 0.5f, 0, 0));
    Source(system, 1, 1);
    Target(system, {0, 0, 5});
    const float times[2] = {0, 1};
    const uint32_t colors[2] = {0xFF000000, 0x00FF0000};
    GrLightningSetColorRamp(system, 2, times, colors);
    EXPECT_EQ(Object(system)->colorTable.Count(), 16u); // 61 frames, at most 16
    Prime(system);
    GrLightningUpdate(system, 0.5f, ALL, ALL);
    // The bolt was fired at the very end of the first step, so it is now 0.5 s into a life of 1 s:
    // halfway, entry 8 of 16.
    GrLightningUpdate(system, 0.5f, 0, ALL);
    std::vector<uint16_t> indices;
    std::vector<CloudVertex> vertices = Draw(system, &indices, 0x2000);
    ASSERT_EQ(vertices.size(), 6u);
    // With flag 0x2000 each colour channel is halved; the mask drops the bit that the shift
    // carries in from the neighbouring byte.
    EXPECT_EQ(vertices[0].color, (0x7F7F7F7Fu & (Object(system)->colorTable[8] >> 1)));
    EXPECT_EQ(indices.size(), 12u);
    // At 1.1 s the bolt is past its life, and with none left the update returns false. Its point
    // array goes to the spares, where the next bolt picks it up.
    EXPECT_FALSE(GrLightningUpdate(system, 0.6f, 0, ALL));
    EXPECT_EQ(Object(system)->sparePoints.Count(), 1u);
    Prime(system);
    GrLightningUpdate(system, 0.5f, ALL, ALL);
    EXPECT_EQ(Object(system)->sparePoints.Count(), 0u);
}

TEST_F(GrLightningTest, DamagedContentIsRefusedOrMendedWithOneLine) {
    CLogCount errors(LOG_TYPE_ERROR);
    // Zero segments is mended to one and the system is still made, whereas a reversed life range
    // yields no system at all.
    HGrLightning system = System(0, 0);
    EXPECT_EQ(errors.Count(), 1u);
    EXPECT_EQ(Object(system)->m_params.numSegments, 1u);
    const float reversed[2] = {2, 1};
    EXPECT_EQ(GrLightningCreate(0, reversed, 0, 1, 0, 1, 1, 0, 0), nullptr);
    EXPECT_EQ(errors.Count(), 2u);
    const float range[2] = {0, 0};
    const float at[3] = {0, 0, 0};
    // An unknown endpoint type and a reversed range are each refused with one error, and neither
    // leaves an entry behind.
    EXPECT_EQ(GrLightningAddSource(system, 3, 1, range, at, 1), GR_LIGHTNING_NONE);
    EXPECT_EQ(GrLightningAddTarget(system, 0, reversed, at), GR_LIGHTNING_NONE);
    EXPECT_EQ(errors.Count(), 4u);
    EXPECT_EQ(Object(system)->m_sources.Count() + Object(system)->m_targets.Count(), 0u);
}

} // namespace
