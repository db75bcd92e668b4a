/*
 * Runs small cloths through creation, simulation, level changes and drawing, and compares the
 * results with motion worked out by hand. A test makes a cloth, hangs it in a model that supplies
 * its world transform, advances it with Step and then reads the control points of the current
 * level or the drawn vertices. The first update takes a step even with no time elapsed, so many
 * tests begin with such a call to settle the start state before the step they measure. The switch
 * that enables cloths is global and is turned back on after each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Engine/Gr/GrClothLocal.h"
#include "Engine/Gr/GrTestModel.h"
#include "Support/LogCount.h"

namespace {

// Holds drawn vertices as interleaved floats: position at 0 to 2, normal at 3 to 5, then one pair
// per texture set from 6 on. The stride must be set before the accessors are used.
struct Output {
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    unsigned stride = 0; // floats
    Vec3 Position(unsigned i) const {
        return {vertices[i * stride], vertices[i * stride + 1], vertices[i * stride + 2]};
    }
    Vec3 Normal(unsigned i) const {
        return {vertices[i * stride + 3], vertices[i * stride + 4], vertices[i * stride + 5]};
    }
    float At(unsigned i, unsigned field) const { return vertices[i * stride + field]; }
};

// Cloths hang in models of one submodel: the cloth itself, placed by world transform 0.
class GrClothTest : public GrModelTestBase {
protected:
    HGrMaterial material = nullptr;

    void SetUp() override {
        GrModelTestBase::SetUp();
        material = Material(1);
    }
    void TearDown() override {
        // Runs before the base class cleans up, so a test that leaves cloths disabled, even by
        // stopping at a failed ASSERT, does not affect the next one.
        GrClothEnable(1);
        GrModelTestBase::TearDown();
    }

    // Texture pair s of vertex i is (i, s).
    HGrCloth Cloth(const std::vector<Vec3>& points, const std::vector<uint16_t>& indices, unsigned locked,
                   uint32_t flags = 0, unsigned sets = 1) {
        // One vertex is three position floats followed by its texture pairs. With two sets vertex
        // 1 ends in 1, 0, 1, 1, which lets the drawing test tell vertices and sets apart.
        std::vector<float> data;
        for (unsigned i = 0; i < points.size(); ++i) {
            data.insert(data.end(), {points[i].x, points[i].y, points[i].z});
            for (unsigned s = 0; s < sets; ++s)
                data.insert(data.end(), {(float)i, (float)s});
        }
        HGrCloth cloth = GrClothCreate(sets, (unsigned)points.size(), data.data(), (unsigned)indices.size(),
                                       indices.data(), locked, nullptr, 0, nullptr, 0, nullptr, flags);
        // A refused cloth comes back as null and is not handed to Keep.
        return cloth ? Keep(cloth) : nullptr;
    }
    HGrModel ModelOf(HGrCloth cloth) {
        // A model takes a cloth in place of a geoset, so the handle is simply cast.
        HGrGeoset geometry = (HGrGeoset)cloth;
        return Keep(GrModelCreate(1, &geometry, &material, nullptr, nullptr));
    }
    // By default gravity is 10 downwards and there is one iteration, which keeps the expected
    // distances easy to work out. Tests that want no outside force pass a zero acceleration.
    void Step(HGrCloth cloth, HGrModel model, float elapsed, Vec3 acceleration = {0, -10, 0}, unsigned iterations = 1) {
        const float a[3] = {acceleration.x, acceleration.y, acceleration.z};
        GrClothUpdate(cloth, elapsed, iterations, model, 0, a, 1);
    }
    CIGrCloth* Object(HGrCloth cloth) { return IGrCloth::Resolve(cloth); }
    // Looks the level up on each call, so after GrClothSetLod it yields the new level's points. A
    // reference taken earlier still means the old level.
    ClothControlPoints& Points(HGrCloth cloth) {
        CIGrCloth* object = Object(cloth);
        return object->m_cps[object->m_lodLevel];
    }
    Vec3 Position(HGrCloth cloth, unsigned i) { return Points(cloth).m_positions[i]; }
    Output Draw(HGrCloth cloth, HGrModel model) {
        CIGrCloth* object = Object(cloth);
        unsigned count;
        const GrMatrix* groups;
        IGrModelGetSubmodelTransforms(IGrModelResolve(model), 0, &count, &groups);
        Output out;
        // GrFvfGetStride counts bytes, while the buffers here count floats.
        out.stride = GrFvfGetStride(object->GetVertexFvf()) / 4;
        // The sizes come from the cloth itself, because two-sided cloths report twice their
        // vertices and indices, and disabled ones report none.
        out.vertices.resize(object->GetVertexCount() * out.stride);
        out.indices.resize(object->GetIndexCount());
        GrMatrix view;
        // With an identity view the view adds no transform of its own, so positions can be
        // compared in world space.
        GrMatrixSetIdentity(&view);
        unsigned transformed = 0;
        object->OutputVertices(object->GetVertexCount(), out.vertices.data(), object->GetVertexFvf(),
                               object->GetIndexCount(), out.indices.data(), groups, view, &transformed, 0);
        EXPECT_EQ(transformed, 1u);
        return out;
    }
};

} // namespace

TEST_F(GrClothTest, StepsThirtyTimesASecondAtMostOncePerCall) {
    // A locked vertex and a free one in free fall: every step moves the free one.
    HGrCloth cloth = Cloth({{0, 0, 0}, {1, 0, 0}}, {}, 1);
    HGrModel model = ModelOf(cloth);
    Step(cloth, model, 0);
    // Kept to show that the next call, with almost no time, does not step again.
    float y1 = Position(cloth, 1).y;
    EXPECT_LT(y1, 0.0f) << "the first update steps even with no time";
    Step(cloth, model, 1e-9f);
    EXPECT_EQ(Position(cloth, 1).y, y1);

    unsigned steps = 0;
    for (unsigned call = 0; call < 300; ++call) {
        float before = Position(cloth, 1).y;
        Step(cloth, model, 0.01f);
        // Counts the calls that moved the vertex. A call brings 0.01 s, less than a step, so one
        // step per call is enough to keep up.
        steps += Position(cloth, 1).y != before;
    }
    // 300 calls of 0.01 s make 3 s, or 90 steps at 30 a second; one either way allows for rounding
    // and the remainder.
    EXPECT_NEAR(steps, 90, 1);

    // Falling from rest, each step drops 1/90 more than the one before: a 1-s call adds exactly one such step.
    Vec3 before = Position(cloth, 1);
    // The distance between the current and the previous position is the vertex's speed per step.
    Vec3 previous = Points(cloth).m_previous[1];
    Step(cloth, model, 1);
    // Gravity adds 10 * (1/30)^2 = 10/900 to the fall in a step. Catching up on the whole second
    // would take 30 steps and fall much further.
    EXPECT_NEAR(Position(cloth, 1).y - before.y, (before.y - previous.y) - 10.0f / 900, 1e-5f);
    // The time beyond the one step is dropped, not saved for later calls.
    EXPECT_EQ(Object(cloth)->m_timeLeft, 0.0f);
}

TEST_F(GrClothTest, AnAnchorThatJumpsMovesTheClothRigidly) {
    struct Case {
        float distance;
        bool rigid;
    };
    // Beside a twin that stays put: a rigid move keeps the difference at the jump.
    for (const Case& c : {Case{41, true}, Case{39, false}}) {
        SCOPED_TRACE(c.distance);
        HGrCloth cloths[2];
        HGrModel models[2];
        for (unsigned i = 0; i < 2; ++i) {
            cloths[i] = Cloth({{0, 0, 0}, {0, -1, 0}}, {}, 1);
            const uint16_t pair[2] = {0, 1};
            const float rest = 1;
            ASSERT_TRUE(GrClothSetConstraints(cloths[i], 0, 1, pair, &rest));
            models[i] = ModelOf(cloths[i]);
            // Settles the anchor at the origin; the jump is measured from there.
            Step(cloths[i], models[i], 0, {0, 0, 0});
        }
        Place(models[0], {c.distance, 0, 0});
        // Both cloths get the same step without gravity, so whatever the solver does to the twin
        // cancels out of the difference.
        for (unsigned i = 0; i < 2; ++i)
            Step(cloths[i], models[i], CLOTH_STEP, {0, 0, 0});
        Vec3 moved = Position(cloths[0], 1);
        Vec3 still = Position(cloths[1], 1);
        ExpectNear(Position(cloths[0], 0), {c.distance, 0, 0}, 1e-4f);
        if (c.rigid) {
            ExpectNear({moved.x - still.x, moved.y - still.y, moved.z - still.z}, {c.distance, 0, 0}, 1e-4f);
            // Previous and current position are equal, so the jump leaves the free vertex no speed
            // to carry on with.
            ExpectNear(Points(cloths[0]).m_previous[1], moved, 0);
        } else {
            EXPECT_LT(moved.x, c.distance - 10) << "the free vertex trails behind";
        }
    }
}

TEST_F(GrClothTest, ScalingTheModelScalesTheRestLengthsAtTheNextStep) {
    HGrCloth cloth = Cloth({{0, 0, 0}, {0, -1, 0}, {0, -2, 0}}, {}, 1);
    // Given out of order on purpose: the pair (1, 2) with rest 1.5 comes first but must end up as
    // constraint 1, behind (0, 1) with rest 0.5.
    const uint16_t pairs[4] = {1, 2, 0, 1};
    const float rests[2] = {1.5f, 0.5f};
    ASSERT_TRUE(GrClothSetConstraints(cloth, 0, 2, pairs, rests));
    // A reference into the cloth's own array, so the checks below see the lengths change in place.
    const TArray<ClothConstraint>& constraints = Points(cloth).m_constraints;
    EXPECT_EQ(constraints[0].index[0], 0u) << "sorted by first vertex";
    EXPECT_EQ(constraints[0].rest, 0.5f);
    HGrModel model = ModelOf(cloth);
    Step(cloth, model, 0);
    EXPECT_EQ(constraints[0].rest, 0.5f);
    // Push and pop bracket the scale, so it reaches the model but does not stay on the world stack
    // for later code.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformScaleUniform(GR_TRANSFORM_WORLD, 2);
    GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    EXPECT_EQ(constraints[1].rest, 1.5f) << "not before the next step";
    Step(cloth, model, CLOTH_STEP);
    // A scale of 2 turns 0.5 into 1 and 1.5 into 3; the tolerances allow one percent of each.
    EXPECT_NEAR(constraints[0].rest, 1.0f, 1e-2f);
    EXPECT_NEAR(constraints[1].rest, 3.0f, 3e-2f);
}

TEST_F(GrClothTest, CollidersPushOutOnlyWhatLiesInside) {
    struct Case {
        const char* name;
        unsigned type;
        Vec3 start, end;
    };
    // Each collider sits at the origin with axis or normal +y and radius 1.
    const Case cases[] = {
        {"cylinder: behind its start", CLOTH_COLLIDER_CYLINDER, {0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}},
        {"cylinder: inside", CLOTH_COLLIDER_CYLINDER, {0.5f, 0.5f, 0}, {0.8f, 0.5f, 0}},
        {"cylinder: outside", CLOTH_COLLIDER_CYLINDER, {1.5f, 0.5f, 0}, {1.5f, 0.5f, 0}},
        {"plane: positive side", CLOTH_COLLIDER_PLANE, {0.3f, 0.5f, 0}, {0.3f, 0.5f, 0}},
        {"plane: behind", CLOTH_COLLIDER_PLANE, {0.3f, -0.5f, 0}, {0.3f, 0, 0}},
        {"sphere: inside", CLOTH_COLLIDER_SPHERE, {0.5f, 0, 0}, {0.8f, 0, 0}},
        {"sphere: outside", CLOTH_COLLIDER_SPHERE, {0, 0, 1.5f}, {0, 0, 1.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The locked vertex at y 5 lies on the cylinder's axis, where a free one could be pushed.
        HGrCloth cloth = Cloth({{0, 5, 0}, c.start}, {}, 1);
        const float point[3] = {0, 0, 0};
        const float axis[3] = {0, 1, 0};
        ASSERT_TRUE(GrClothAddCollider(cloth, c.type, 0, point, axis, 1));
        HGrModel model = ModelOf(cloth);
        Step(cloth, model, 0, {0, 0, 0});
        ExpectNear(Position(cloth, 1), c.end, 1e-2f);
        ExpectNear(Position(cloth, 0), {0, 5, 0}, 0); // locked vertices are not collided
    }
}

TEST_F(GrClothTest, LevelsKeepOrRebuildTheMotion) {
    // Level 1 drops vertex 3, which lies halfway between vertices 1 and 2.
    HGrCloth cloth = Cloth({{0, 0, 0}, {-1, -1, 0}, {1, -1, 0}, {0, -1, 0}}, {0, 1, 3, 0, 3, 2}, 1);
    // The level keeps the first three vertices. Each dropped vertex takes three weights and three
    // source vertices, so vertex 3 is 0.5 * p1 + 0.5 * p2 + 0 * p0.
    const uint16_t lodIndices[3] = {0, 1, 2};
    const float weights[3] = {0.5f, 0.5f, 0};
    const uint16_t from[3] = {1, 2, 0};
    ASSERT_TRUE(GrClothAddLod(cloth, 3, 3, lodIndices, weights, from));
    HGrModel model = ModelOf(cloth);
    CIGrCloth* object = Object(cloth);

    // 0 to 1: the first vertices keep where they are and where they were.
    Step(cloth, model, 0);
    Step(cloth, model, CLOTH_STEP);
    // Copied before the switch: level 1 has arrays of its own, and these are the values it has to
    // take over.
    std::vector<Vec3> positions(object->m_cps[0].m_positions, object->m_cps[0].m_positions + 3);
    std::vector<Vec3> previous(object->m_cps[0].m_previous, object->m_cps[0].m_previous + 3);
    // A level beyond the last is clamped: 5 becomes 1.
    GrClothSetLod(cloth, 5);
    EXPECT_EQ(object->m_lodLevel, 1u);
    EXPECT_EQ(object->m_timeLeft, 0.0f);
    EXPECT_EQ(object->GetVertexCount(), 3u);
    EXPECT_EQ(object->m_normals.Count(), 3u);
    for (unsigned i = 0; i < 3; ++i) {
        ExpectNear(object->m_cps[1].m_positions[i], positions[i], 0);
        ExpectNear(object->m_cps[1].m_previous[i], previous[i], 0);
    }

    // 1 to 0: the dropped vertex comes back between its two, at rest.
    Step(cloth, model, 0.001f);
    // Points at level 1's own array and is still read after the switch to level 0, so the switch
    // must leave the old level's positions alone.
    const Vec3* p = object->m_cps[1].m_positions;
    GrClothSetLod(cloth, 0);
    EXPECT_EQ(object->GetVertexCount(), 4u);
    Vec3 rebuilt = object->m_cps[0].m_positions[3];
    ExpectNear(rebuilt, {0.5f * p[1].x + 0.5f * p[2].x, 0.5f * p[1].y + 0.5f * p[2].y, 0.5f * p[1].z + 0.5f * p[2].z},
               1e-6f);
    // Equal previous and current positions mean that the rebuilt vertex starts without speed.
    ExpectNear(object->m_cps[0].m_previous[3], rebuilt, 0);
}

TEST_F(GrClothTest, DisabledClothsDrawNothingAndResume) {
    HGrCloth cloth = Cloth({{0, 0, 0}, {1, 0, 0}, {0, -1, 0}}, {0, 1, 2}, 1, GR_CLOTH_TWO_SIDED);
    HGrModel model = ModelOf(cloth);
    Step(cloth, model, 0);
    CIGrCloth* object = Object(cloth);
    // Saved to show that time passing while cloths are disabled is not stored up.
    float timeLeft = object->m_timeLeft;
    Vec3 position = Position(cloth, 2);

    GrClothEnable(0);
    EXPECT_EQ(object->GetVertexCount(), 0u);
    EXPECT_EQ(object->GetIndexCount(), 0u);
    // Five seconds would normally be enough for a step, but a disabled cloth ignores the call
    // altogether.
    Step(cloth, model, 5);
    EXPECT_EQ(object->m_timeLeft, timeLeft);
    ExpectNear(Position(cloth, 2), position, 0);

    GrClothEnable(1);
    // Three vertices and three indices, doubled by the back side.
    EXPECT_EQ(object->GetVertexCount(), 6u);
    EXPECT_EQ(object->GetIndexCount(), 6u);
    Step(cloth, model, CLOTH_STEP);
    EXPECT_LT(Position(cloth, 2).y, position.y);
}

TEST_F(GrClothTest, TwoSidedOutputTurnsTheBackSide) {
    // A square in the z = 0 plane hanging from its top edge, drawn from a model placed at x = 5.
    HGrCloth cloth = Cloth({{0, 0, 0}, {1, 0, 0}, {1, -1, 0}, {0, -1, 0}}, {0, 1, 2, 0, 2, 3}, 2,
                           GR_CLOTH_TWO_SIDED | GR_CLOTH_NORMALIZE, 2);
    HGrModel model = ModelOf(cloth);
    Place(model, {5, 0, 0});
    Step(cloth, model, 0, {0, 0, 0});
    Step(cloth, model, CLOTH_STEP, {0, 0, 0}); // drawing blends from the previous step's normals
    Output out = Draw(cloth, model);
    EXPECT_EQ(Object(cloth)->GetVertexFvf(), 0x305u);
    ASSERT_EQ(out.stride, 10u);
    ASSERT_EQ(out.vertices.size(), 8u * 10);
    // The back side uses vertices 4 to 7 with each triangle reversed: 0, 1, 2 becomes 6, 5, 4 and
    // 0, 2, 3 becomes 7, 6, 4.
    EXPECT_EQ(out.indices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 6, 5, 4, 7, 6, 4}));
    ExpectNear(out.Position(0), {5, 0, 0}, 0);
    ExpectNear(out.Position(1), {6, 0, 0}, 0);
    for (unsigned i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ExpectNear(out.Position(i + 4), out.Position(i), 0);
        // The front triangle's edges (1, 0, 0) and (1, -1, 0) have the cross product (0, 0, -1),
        // so the front faces -z and the back +z.
        ExpectNear(out.Normal(i), {0, 0, -1}, 5e-3f);
        ExpectNear(out.Normal(i + 4), {0, 0, 1}, 5e-3f);
        for (unsigned side : {0u, 4u}) {
            // Fields 6 and 8 hold the first coordinate of sets 0 and 1, both the vertex number;
            // field 9 is the second coordinate of set 1. The back side repeats the front's values.
            EXPECT_EQ(out.At(i + side, 6), (float)i);
            EXPECT_EQ(out.At(i + side, 8), (float)i);
            EXPECT_EQ(out.At(i + side, 9), 1.0f);
        }
    }
}

TEST(GrCloth, WritersAreFoundBySetCountAndSide) {
    for (unsigned sets = 0; sets <= 5; ++sets) {
        for (unsigned back = 0; back < 2; ++back) {
            SCOPED_TRACE(testing::Message() << sets << " sets, side " << back);
            const ClothVertexWriter* writer = IGrCloth::FindWriter(sets, back);
            // Set counts from 1 to 4 have a writer for either side; 0 and 5 lie just outside and
            // must give null, not a neighbouring entry.
            if (sets < 1 || sets > 4) {
                EXPECT_EQ(writer, nullptr);
                continue;
            }
            ASSERT_NE(writer, nullptr);
            EXPECT_EQ(writer->setCount, sets);
            EXPECT_EQ(writer->back, back);
        }
    }
}

TEST_F(GrClothTest, DamagedContentIsRefusedWithOneLine) {
    // Two vertices with one texture set each. Five sets would need 13 floats a vertex, so a bad
    // set count has to be refused before the data is read.
    const float vertices[2][5] = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}};
    // Index 2 is the first one beyond a cloth of two vertices.
    const uint16_t badTriangle[3] = {0, 1, 2};
    const uint32_t badGroups[1] = {1};
    struct Case {
        const char* name;
        unsigned sets, indexCount, locked;
        const uint16_t* indices;
        const uint32_t* groups;
    };
    const Case cases[] = {
        {"no texture set", 0, 0, 1, nullptr, nullptr},   {"five texture sets", 5, 0, 1, nullptr, nullptr},
        {"nothing locked", 1, 0, 0, nullptr, nullptr},   {"more locked than vertices", 1, 0, 3, nullptr, nullptr},
        {"index beyond", 1, 3, 1, badTriangle, nullptr}, {"group beyond", 1, 0, 1, nullptr, badGroups},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new counter for each case, so one line per refusal is checked separately.
        CLogCount errors(LOG_TYPE_ERROR);
        EXPECT_EQ(GrClothCreate(c.sets, 2, &vertices[0][0], c.indexCount, c.indices, c.locked, c.groups, 1, nullptr, 0,
                                nullptr, 0),
                  nullptr);
        EXPECT_EQ(errors.Count(), 1u);
    }

    HGrCloth cloth = Cloth({{0, 0, 0}, {1, 0, 0}}, {}, 1);
    const float zero[3] = {0, 0, 0};
    const uint16_t pair[2] = {0, 2};
    const float rest = 1;
    const float weights[3] = {1, 0, 0};
    const uint16_t rebuild[3] = {0, 0, 1};
    // This counter runs to the end of the test and adds up: five refused calls, then one line for
    // the missing bone.
    CLogCount errors(LOG_TYPE_ERROR);
    EXPECT_FALSE(GrClothAddCollider(cloth, 3, 0, zero, zero, 1));
    EXPECT_FALSE(GrClothSetConstraints(cloth, 0, 1, pair, &rest));
    EXPECT_FALSE(GrClothSetSoftLock(cloth, 2, weights));
    EXPECT_FALSE(GrClothSetSoftLock(cloth, 1, weights)) << "created without a group per vertex";
    // Keeping one vertex drops vertex 1, which names itself as a source. It is refused even though
    // that source's weight is 0.
    EXPECT_FALSE(GrClothAddLod(cloth, 1, 0, nullptr, weights, rebuild)) << "rebuilt from a dropped vertex";
    EXPECT_EQ(errors.Count(), 5u);
    // Refused calls leave nothing behind: no collider, and just the level the cloth was created
    // with.
    EXPECT_EQ(Object(cloth)->m_colliders.Count(), 0u);
    EXPECT_EQ(Object(cloth)->m_numLodLevels, 1u);

    // A collider on a bone the model does not have is skipped, logged once.
    const float up[3] = {0, 1, 0};
    // Accepted, because the cloth has no model yet to check bone 7 against; the bone is looked up
    // at the update.
    ASSERT_TRUE(GrClothAddCollider(cloth, CLOTH_COLLIDER_SPHERE, 7, zero, up, 1));
    HGrModel model = ModelOf(cloth);
    Step(cloth, model, 0);
    Step(cloth, model, CLOTH_STEP);
    // Two steps meet the missing bone, but the count rises only from 5 to 6.
    EXPECT_EQ(errors.Count(), 6u);
}
