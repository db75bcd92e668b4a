/*
 * Exercises particle clouds through their public calls and then looks inside the cloud object to
 * check the result. The fixture creates clouds with plain defaults, adds or moves emitters, steps
 * time, and either lets emitters birth particles or injects them by hand. Drawing goes straight to
 * the object's vertex output, so positions, colours and texture cells can be compared as numbers.
 * An emitter's transform must be set before the update that uses it, because births are spread
 * between its previous place and its current one. The replaced random generator counts calls for
 * the whole process.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "Engine/Gr/GrCloudLocal.h"
#include "Engine/Gr/GrTestModel.h"
#include "Support/LogCount.h"

// The C library's generator, replaced for this executable: clouds must never call it.
static std::atomic<unsigned> s_randCalls;
// Steps a linear congruential state and returns bits 16 to 30, so callers still get values from 0
// to 32767. The counter is never reset: a test expecting zero also covers everything that ran
// before it in this process.
extern "C" int rand() {
    static std::atomic<unsigned> s_state{1};
    ++s_randCalls;
    return (int)((s_state = s_state * 1103515245u + 12345u) >> 16 & 0x7FFF);
}

namespace {

// Keeps the pair in the order given and checks nothing, which lets the refusal tests pass reversed
// ranges such as {2, 1}.
struct Range {
    float min, max;
};

class GrCloudTest : public GrModelTestBase {
protected:
    GrMatrix identity;

    void SetUp() override {
        GrModelTestBase::SetUp();
        GrMatrixSetIdentity(&identity);
    }

    // The default life of 10 s outlasts the steps of most tests, so particle counts then depend on
    // births alone. Rebirth is off: its rate is 0 and its cloud null, a pair that creation
    // accepts.
    HGrCloud Cloud(Range lifetime = {10, 10}, uint32_t flags = 0, float scale = 1, Vec3 acceleration = {0, 0, 0}) {
        const float force[3] = {0, 0, 0};
        const float a[3] = {acceleration.x, acceleration.y, acceleration.z};
        const float life[2] = {lifetime.min, lifetime.max};
        return Keep(GrCloudCreate(0, scale, force, a, 0, life, 0, nullptr, flags));
    }
    // Returns the new emitter's index, or GR_CLOUD_NO_EMITTER when the arguments are refused.
    // Velocity ranges other than the random speed are zero and mass is exactly 1, so with the
    // defaults particles stay where they were born.
    unsigned Emitter(HGrCloud cloud, unsigned shape, float period, Range placement = {0, 0},
                     Range randomSpeed = {0, 0}) {
        const float place[2] = {placement.min, placement.max};
        const float zero3[3] = {0, 0, 0};
        const float zero2[2] = {0, 0};
        const float speed[2] = {randomSpeed.min, randomSpeed.max};
        const float mass[2] = {1, 1};
        return GrCloudAddEmitter(cloud, shape, period, place, zero3, zero2, zero2, speed, mass);
    }
    // The emitter takes its place from the current world transform, so the translation is pushed,
    // read and popped again, leaving the stack as it was.
    void MoveEmitter(HGrCloud cloud, unsigned emitter, const Vec3& at) {
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformTranslate(GR_TRANSFORM_WORLD, at);
        GrCloudSetEmitterTransform(cloud, emitter);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
    // The result tells whether particles are left after the step: it is false before the first
    // birth and again once the last one has died. The wind is zero, so it adds no drift to the
    // expected positions.
    bool Update(HGrCloud cloud, float elapsed) {
        const float wind[3] = {0, 0, 0};
        const uint32_t enabled[4] = {1, 1, 1, 1};
        return GrCloudUpdate(cloud, elapsed, wind, 4, enabled);
    }
    CIGrCloud* Object(HGrCloud cloud) { return IGrCloud::Resolve(cloud); }
    TArray<CloudParticle>& Particles(HGrCloud cloud) { return Object(cloud)->m_particleArray; }
    // Bypasses the emitters, so age, lifetime and variation are exact instead of drawn at random.
    // The values follow the field order of CloudParticle; a change to that order must be repeated
    // here.
    void Inject(HGrCloud cloud, const Vec3& position, const Vec3& velocity, float age = 0, float lifetime = 10,
                unsigned variation = 0) {
        Particles(cloud).Add({position, velocity, {0, 0, 0}, 1, age, lifetime, variation});
    }
    // The buffers are sized from the object's current counts, so flags, flipbook and particles
    // must be set before the call. The world matrix is the identity, which keeps vertices in the
    // particles' own space while the view only turns the quads.
    std::vector<CloudVertex> Draw(HGrCloud cloud, const GrMatrix& view, unsigned flags = 0,
                                  std::vector<uint16_t>* indices = nullptr) {
        CIGrCloud* object = Object(cloud);
        std::vector<CloudVertex> vertices(object->GetVertexCount());
        std::vector<uint16_t> list(object->GetIndexCount());
        unsigned transformed = 0;
        object->OutputVertices((unsigned)vertices.size(), vertices.data(), object->GetVertexFvf(),
                               (unsigned)list.size(), list.data(), &identity, view, &transformed, flags);
        EXPECT_EQ(transformed, 1u);
        if (indices) *indices = list;
        return vertices;
    }
};

} // namespace

TEST_F(GrCloudTest, BirthsSpreadAlongTheFramesPath) {
    // From rest at the origin to x = 7 in 0.35 s: the path is 14u² - 7u³, and a new emitter births at once.
    HGrCloud cloud = Cloud();
    ASSERT_EQ(Emitter(cloud, CLOUD_SHAPE_LINE, 0.1f), 0u);
    // The update of zero length fixes the origin as the start of the next path, with the emitter
    // at rest there.
    MoveEmitter(cloud, 0, {0, 0, 0});
    EXPECT_FALSE(Update(cloud, 0)) << "no time: no births";
    MoveEmitter(cloud, 0, {7, 0, 0});
    EXPECT_TRUE(Update(cloud, 0.35f));
    TArray<CloudParticle>& particles = Particles(cloud);
    ASSERT_EQ(particles.Count(), 4u);
    for (unsigned i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Births fall at 0, 0.1, 0.2 and 0.3 s, so u = 0.1i / 0.35 = 2i / 7. For i = 1, u is
        // 0.286, x is 1.143 - 0.163 = 0.98, and the particle is 0.25 s old when the frame ends.
        float u = 2.0f * i / 7;
        EXPECT_NEAR(particles[i].position.x, 14 * u * u - 7 * u * u * u, 1e-4f);
        EXPECT_NEAR(particles[i].age, 0.35f - 0.1f * i, 1e-6f);
    }
    // The frame's mean velocity, 7 / 0.35 = 20, is kept as the starting velocity of the next path.
    ExpectNear(Object(cloud)->emitters[0].previousVelocity, {20, 0, 0}, 1e-4f);
    EXPECT_EQ(s_randCalls, 0u);
}

TEST_F(GrCloudTest, BirthsThatCouldNotLiveAreSkipped) {
    HGrCloud cloud = Cloud({2, 2});
    Emitter(cloud, CLOUD_SHAPE_BALL, 0.1f, {0, 0}, {0, 1});
    // 1000 births fall due in 100 s, but only those of the last 2 s can still be alive: 2 / 0.1 =
    // 20. The tolerance of one allows for a birth right at the edge.
    EXPECT_TRUE(Update(cloud, 100));
    TArray<CloudParticle>& particles = Particles(cloud);
    EXPECT_NEAR(particles.Count(), 20, 1);
    for (unsigned i = 0; i < particles.Count(); ++i)
        EXPECT_LE(particles[i].age, 2.0f);
}

TEST_F(GrCloudTest, PlacementZeroBirthsOnThePathForEveryShape) {
    // The surface shape births on the vertices of its model's submodel when it has one.
    HGrModel model = Model(Triangle(), Material(1), {0, 0, 0});
    const uint32_t submodel = 0;
    for (unsigned shape = 0; shape < CLOUD_SHAPES; ++shape) {
        for (bool withModel : {false, true}) {
            if (withModel && shape != CLOUD_SHAPE_SURFACE) continue;
            SCOPED_TRACE(testing::Message() << "shape " << shape << (withModel ? " on a model" : ""));
            HGrCloud cloud = Cloud();
            Emitter(cloud, shape, 0.1f);
            if (withModel) GrCloudSetEmitterModel(cloud, 0, model, 1, &submodel);
            MoveEmitter(cloud, 0, {1, 2, 3});
            // This step births one particle at once; the next ends at 0.25 s and adds those due at
            // 0.1 and 0.2 s, making three. The first transform has no earlier place to start from,
            // so even the first birth sits exactly at {1, 2, 3}.
            Update(cloud, 0.05f);
            Update(cloud, 0.2f);
            TArray<CloudParticle>& particles = Particles(cloud);
            ASSERT_EQ(particles.Count(), 3u);
            for (unsigned i = 0; i < particles.Count(); ++i) {
                const Vec3& p = particles[i].position;
                if (!withModel) {
                    ExpectNear(p, {1, 2, 3}, 0);
                    continue;
                }
                // With a model, positions come from its vertices as the model is placed, and the
                // emitter's own translation does not show in them.
                EXPECT_EQ(p.z, 0.0f);
                EXPECT_TRUE((p.x == -1 && p.y == -1) || (p.x == 0 && p.y == 1) || (p.x == 1 && p.y == -1));
            }
        }
    }
}

TEST_F(GrCloudTest, RectanglesSpreadByTheirLargerSizeAlongX) {
    HGrCloud cloud = Cloud();
    // The placement pair gives half sizes: 3 along x and 1 along y. Two seconds at 0.01 s give
    // about 200 births, none old enough to die.
    Emitter(cloud, CLOUD_SHAPE_RECTANGLE, 0.01f, {1, 3});
    Update(cloud, 2);
    TArray<CloudParticle>& particles = Particles(cloud);
    ASSERT_GE(particles.Count(), 200u);
    float maxX = 0, maxY = 0;
    for (unsigned i = 0; i < particles.Count(); ++i) {
        const Vec3& p = particles[i].position;
        EXPECT_LE(std::fabs(p.x), 3.0f);
        EXPECT_LE(std::fabs(p.y), 1.0f);
        EXPECT_EQ(p.z, 0.0f);
        maxX = std::max(maxX, std::fabs(p.x));
        maxY = std::max(maxY, std::fabs(p.y));
    }
    // The lower limits prove that the births really fill the rectangle; a cluster at the centre
    // would pass the checks in the loop.
    EXPECT_GT(maxX, 2.5f);
    EXPECT_GT(maxY, 0.8f);
}

TEST_F(GrCloudTest, RampsHoldAnEntryPerFrameOfTheLongestLife) {
    const float times[2] = {0, 1};
    const uint32_t colors[2] = {0x00000000, 0xFFFFFFFF};
    const float scales[2] = {1, 3};
    struct Case {
        float maxLifetime;
        unsigned entries;
    };
    // The table has 60 entries per second of the longest life plus one, at most 256: 0.5 s gives
    // 31, 1 s gives 61, and 10 s would give 601 but is capped. The rate then maps the longest life
    // onto the last entry, so 10 s advances 25.5 entries per second.
    for (const Case& c : {Case{10, 256}, Case{0.5f, 31}, Case{1, 61}}) {
        SCOPED_TRACE(c.maxLifetime);
        HGrCloud cloud = Cloud({c.maxLifetime / 2, c.maxLifetime});
        GrCloudSetColorRamp(cloud, 2, times, colors);
        EXPECT_EQ(Object(cloud)->colorTable.Count(), c.entries);
        EXPECT_EQ(Object(cloud)->rampRate, (float)(c.entries - 1) / c.maxLifetime);
    }

    // One colour key and no scale ramp: one entry, never advanced.
    HGrCloud single = Cloud();
    GrCloudSetColorRamp(single, 1, times, &colors[1]);
    EXPECT_EQ(Object(single)->colorTable.Count(), 1u);
    EXPECT_EQ(Object(single)->rampRate, 0.0f);
    // A scale ramp then fills the colours to its size with their first, and pads the bounds by its largest key.
    GrCloudSetScaleRamp(single, 2, times, scales);
    EXPECT_EQ(Object(single)->scaleTable.Count(), 256u);
    EXPECT_EQ(Object(single)->colorTable.Count(), 256u);
    EXPECT_EQ(Object(single)->colorTable[255], 0xFFFFFFFFu);
    EXPECT_EQ(Object(single)->scaleTable[255], 3.0f);
    EXPECT_EQ(Object(single)->scale, 3.0f);

    // Two keys over a 1-s life: a particle aged 0.5 s draws entry 30, halfway; flag 0x2000 halves every channel.
    HGrCloud cloud = Cloud({1, 1}, GR_CLOUD_QUAD_GEOMETRY);
    GrCloudSetColorRamp(cloud, 2, times, colors);
    Inject(cloud, {0, 0, 0}, {0, 0, 0}, 0.5f);
    // Entry 30 of 0 to 60 is 255 × 0.5 = 127.5 per channel, cut to 0x7F; halving that drops the
    // low bit and gives 0x3F.
    EXPECT_EQ(Draw(cloud, identity)[0].color, 0x7F7F7F7Fu);
    EXPECT_EQ(Draw(cloud, identity, 0x2000)[0].color, 0x3F3F3F3Fu);
    // Halving must not leak bits between channels: shifting the whole word would turn the 0x80
    // into 0xC0 through the low bit of 0xFF, where 0x40 is expected.
    const uint32_t color = 0xFF806041;
    GrCloudSetColorRamp(cloud, 1, times, &color);
    EXPECT_EQ(Draw(cloud, identity, 0x2000)[3].color, 0x7F403020u);
}

TEST_F(GrCloudTest, UpdatesMoveCountAndBoundTheParticles) {
    HGrCloud cloud = Cloud({1, 1}, 0, 2);
    Inject(cloud, {0, 0, 0}, {1, 0, 0}, 0, 1);
    EXPECT_TRUE(Update(cloud, 0.5f));
    CIGrCloud* object = Object(cloud);
    ExpectNear(Particles(cloud)[0].position, {0.5f, 0, 0}, 1e-6f);
    // A single particle has a box of no size, so the extent is the padding alone: 1.5 × 2 = 3.
    EXPECT_EQ(object->m_bound.m_boxExtent.x, 3.0f) << "pushed out by 1.5 scales";
    GrBound bound = object->m_bound;

    uint32_t counted = GrPerfGetCounter(GR_COUNTER_PARTICLES, GR_PERIOD_CURRENT_FRAME);
    // A step of zero length still counts the particle for the frame but must leave its position
    // and the bound untouched, down to the last bit.
    EXPECT_TRUE(Update(cloud, 0));
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_PARTICLES, GR_PERIOD_CURRENT_FRAME), counted + 1);
    ExpectNear(Particles(cloud)[0].position, {0.5f, 0, 0}, 0);
    EXPECT_EQ(memcmp(&object->m_bound, &bound, sizeof bound), 0);

    // The returned time matches what the particle has left: a life of 1 s less an age of 0.5 s.
    // The following 0.6 s step outlasts it, so the cloud ends empty.
    EXPECT_EQ(GrCloudStopEmitters(cloud), 0.5f);
    EXPECT_FALSE(Update(cloud, 0.6f));
    EXPECT_EQ(Particles(cloud).Count(), 0u);
    EXPECT_TRUE(IsZeroBound(object->m_bound));
}

TEST_F(GrCloudTest, ObstaclesActOnCrossingsFromTheFront) {
    struct Case {
        const char* name;
        uint32_t type;
        Vec3 start;
        bool lives;
        Vec3 position, velocity;
    };
    // The plane y = 0, crossed at half the step: 0.1 s left after the crossing.
    const Case cases[] = {
        {"bounce", CLOUD_OBSTACLE_BOUNCE, {0, 1, 0}, true, {0, 0.75f, 0}, {0, 7.5f, 0}},
        {"stop", CLOUD_OBSTACLE_STOP, {0, 1, 0}, true, {0, 0, 0}, {0, 0, 0}},
        {"kill", CLOUD_OBSTACLE_KILL, {0, 1, 0}, false, {}, {}},
        {"behind already", CLOUD_OBSTACLE_BOUNCE, {0, -1, 0}, true, {0, -3, 0}, {0, -10, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HGrCloud cloud = Cloud();
        // The plane is a normal followed by its distance term, so the front is the side where y is
        // positive.
        const float plane[4] = {0, 1, 0, 0};
        // Friction takes a quarter of the speed: 10 becomes 7.5 upward, and the remaining 0.1 s
        // lifts the particle to 0.75. The particle that starts behind is not touched and moves
        // from -1 to -3.
        const float friction = 0.25f;
        GrCloudSetObstacles(cloud, 1, plane, &c.type, &friction);
        Inject(cloud, c.start, {0, -10, 0});
        EXPECT_EQ(Update(cloud, 0.2f), c.lives);
        // A killed particle leaves the array empty, so there is no element 0 to compare.
        if (!c.lives) continue;
        ExpectNear(Particles(cloud)[0].position, c.position, 1e-5f);
        ExpectNear(Particles(cloud)[0].velocity, c.velocity, 1e-5f);
    }
}

TEST_F(GrCloudTest, QuadsFaceTheCameraAndShowTheirFlipbookCell) {
    HGrCloud cloud = Cloud({10, 10}, 0, 2);
    Inject(cloud, {1, 2, 3}, {0, 0, 0}, 1);
    Inject(cloud, {4, 5, 6}, {0, 0, 0}, 1);
    GrMatrix view;
    GrMatrixSetLookDir(&view, {10, 0, 0}, {-1, 0.5f, 0.2f}, {0, 1, 0});

    // Triangles: one per particle, no indices.
    std::vector<CloudVertex> vertices = Draw(cloud, view);
    ASSERT_EQ(vertices.size(), 6u);
    Vec3 corner;
    const Vec3& apex = vertices[0].position;
    // Taking away the particle's position leaves the corner's offset, which the view turns into
    // camera axes. A z of 0 there means the triangle faces the camera; its apex lies 1.5 × 2 = 3
    // up.
    GrMatrixTransformVector(view, &corner, {apex.x - 1, apex.y - 2, apex.z - 3});
    ExpectNear(corner, {0, 3, 0}, 2e-2f); // sizes carry the table square root of the group's scale
    EXPECT_EQ(vertices[1].uv.x, 1.5f);

    // Cells run row by row: cell 5 of 4 × 2 is the second of the lower row.
    GrCloudSetFlipbook(cloud, 4, 2, 5, 1, 0);
    std::vector<uint16_t> indices;
    vertices = Draw(cloud, view, 0, &indices);
    ASSERT_EQ(vertices.size(), 8u);
    EXPECT_EQ(indices, (std::vector<uint16_t>{0, 1, 3, 3, 1, 2, 4, 5, 7, 7, 5, 6}));
    const Vec2 cell5[4] = {{0.25f, 0.5f}, {0.5f, 0.5f}, {0.5f, 1}, {0.25f, 1}};
    const Vec3 square[4] = {{-1, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0}};
    for (unsigned c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(vertices[c].uv.x, cell5[c].x);
        EXPECT_EQ(vertices[c].uv.y, cell5[c].y);
        // Corners are taken from the second particle, which also shows that its vertices follow
        // the first quad's four and use its own position.
        const Vec3& p = vertices[4 + c].position;
        GrMatrixTransformVector(view, &corner, {p.x - 4, p.y - 5, p.z - 6});
        ExpectNear(corner, square[c], 1e-2f);
    }

    // Frame round(fps × age) of the animation, counted from its start cell once.
    GrCloudSetFlipbook(cloud, 4, 2, 1, 3, 1);
    vertices = Draw(cloud, view);
    EXPECT_EQ(vertices[0].uv.x, 0.5f);
    EXPECT_EQ(vertices[1].uv.x, 0.75f);
    EXPECT_EQ(vertices[2].uv.y, 0.5f);
}

TEST_F(GrCloudTest, TurnedQuadsLieInTheXyPlane) {
    HGrCloud cloud = Cloud({10, 10}, GR_CLOUD_ROTATED, 2);
    // Asking for rotation adds quad geometry by itself.
    EXPECT_EQ(Object(cloud)->m_flags, GR_CLOUD_ROTATED | GR_CLOUD_QUAD_GEOMETRY);
    Inject(cloud, {1, 2, 3}, {0, 0, 0}, 0, 10, 4); // a quarter turn
    std::vector<CloudVertex> vertices = Draw(cloud, identity);
    ASSERT_EQ(vertices.size(), 4u);
    // Turned corners lie on the axes at half the scale from the centre, a distance of 1, whereas
    // an unturned quad of the same scale has its corners at (±1, ±1).
    const Vec3 corners[4] = {{0, -1, 0}, {-1, 0, 0}, {0, 1, 0}, {1, 0, 0}};
    for (unsigned c = 0; c < 4; ++c) {
        const Vec3& p = vertices[c].position;
        ExpectNear({p.x - 1, p.y - 2, p.z - 3}, corners[c], 1e-2f);
        EXPECT_EQ(p.z, 3.0f);
    }
}

TEST_F(GrCloudTest, DepthSortOrdersFarToNear) {
    HGrCloud cloud = Cloud();
    for (float z : {1.0f, 5.0f, 3.0f})
        Inject(cloud, {0, 0, z}, {0, 0, 0});
    // The flag sorts the cloud's own particle array, so the order can be read from there
    // afterwards and the drawn vertices are not needed. With the identity view, depth is simply z.
    Draw(cloud, identity, 0x20000);
    TArray<CloudParticle>& particles = Particles(cloud);
    EXPECT_EQ(particles[0].position.z, 5.0f);
    EXPECT_EQ(particles[1].position.z, 3.0f);
    EXPECT_EQ(particles[2].position.z, 1.0f);
}

TEST_F(GrCloudTest, EachThreadDrawsItsOwnSequence) {
    // Births on a fresh thread, whose generator starts at 1 whatever other threads draw.
    auto births = [](CIGrCloud* object) {
        std::vector<float> out;
        std::thread thread([&] {
            // The box starts inside out, so the first point added to it sets both its corners.
            CloudBounds bounds = {{INFINITY, INFINITY, INFINITY}, {-INFINITY, -INFINITY, -INFINITY}};
            // Births are called directly for a step of 1 s, skipping the rest of an update, so the
            // values recorded are those drawn at birth and the random draws happen on this thread.
            IGrCloud::Emit(object, &object->emitters[0], 1, &bounds);
            for (unsigned i = 0; i < object->m_particleArray.Count(); ++i) {
                const CloudParticle& p = object->m_particleArray[i];
                out.insert(out.end(), {p.position.x, p.position.y, p.position.z, p.velocity.x, p.lifetime});
            }
        });
        // The thread writes to a local vector by reference, so it must finish before the vector is
        // returned.
        thread.join();
        return out;
    };
    auto make = [&] {
        HGrCloud cloud = Cloud({1, 3});
        Emitter(cloud, CLOUD_SHAPE_BALL, 0.05f, {0.5f, 2}, {1, 2});
        return Object(cloud);
    };
    std::vector<float> alone = births(make());
    // One second at 0.05 s gives at least 20 particles of five values each. Without this check,
    // empty lists would compare equal and the test would prove nothing.
    ASSERT_GE(alone.size(), 20u * 5);
    CIGrCloud* first = make();
    CIGrCloud* second = make();
    std::vector<float> a, b;
    // Both threads run at once, each on its own cloud and its own result. A generator shared
    // between them would split one sequence and break the exact match with the run made alone.
    std::thread one([&] { a = births(first); });
    std::thread two([&] { b = births(second); });
    one.join();
    two.join();
    EXPECT_EQ(a, alone);
    EXPECT_EQ(b, alone);
    EXPECT_EQ(s_randCalls, 0u);
}

TEST_F(GrCloudTest, DamagedContentIsRefusedWithOneLine) {
    const float zero3[3] = {0, 0, 0};
    struct CreateCase {
        const char* name;
        float scale;
        Range lifetime;
        float rebirth;
    };
    // Each case breaks a single rule and keeps the other values valid, so a refusal can only come
    // from the rule it names.
    for (const CreateCase& c :
         {CreateCase{"negative scale", -1, {1, 1}, 0}, CreateCase{"no life", 1, {0, 1}, 0},
          CreateCase{"reversed life", 1, {2, 1}, 0}, CreateCase{"rebirth without a cloud", 1, {1, 1}, 0.5f}}) {
        SCOPED_TRACE(c.name);
        // Created anew for each case, so every refusal is held to exactly one error line.
        CLogCount errors(LOG_TYPE_ERROR);
        const float life[2] = {c.lifetime.min, c.lifetime.max};
        EXPECT_EQ(GrCloudCreate(0, c.scale, zero3, zero3, 0, life, c.rebirth, nullptr, 0), nullptr);
        EXPECT_EQ(errors.Count(), 1u);
    }

    HGrCloud cloud = Cloud();
    CIGrCloud* object = Object(cloud);
    CLogCount errors(LOG_TYPE_ERROR);
    // The emitter refusals are, in turn, an unknown shape, a period of zero, a reversed placement
    // and a mass range that starts at zero.
    EXPECT_EQ(Emitter(cloud, 5, 0.1f), GR_CLOUD_NO_EMITTER);
    EXPECT_EQ(Emitter(cloud, CLOUD_SHAPE_RING, 0), GR_CLOUD_NO_EMITTER);
    EXPECT_EQ(Emitter(cloud, CLOUD_SHAPE_RING, 0.1f, {2, 1}), GR_CLOUD_NO_EMITTER);
    const float noMass[2] = {0, 1};
    const float range[2] = {0, 0};
    EXPECT_EQ(GrCloudAddEmitter(cloud, CLOUD_SHAPE_RING, 0.1f, range, zero3, range, range, range, noMass),
              GR_CLOUD_NO_EMITTER);
    EXPECT_EQ(object->emitters.Count(), 0u);
    GrCloudSetFlipbook(cloud, 0, 2, 0, 1, 10);
    GrCloudSetFlipbook(cloud, 4, 2, 0, 0, 10);
    // A refused flipbook must not leave the cloud half changed: the quad flag, which a valid one
    // sets, stays off.
    EXPECT_EQ(object->m_flags & GR_CLOUD_QUAD_GEOMETRY, 0u);
    const float plane[4] = {0, 1, 0, 0};
    const uint32_t type = 4;
    const float friction = 0;
    GrCloudSetObstacles(cloud, 1, plane, &type, &friction);
    EXPECT_EQ(object->obstacles.Count(), 0u);
    // NaN compares false with everything, so a key order test written as "later is less than
    // earlier" would let it through.
    const float badTimes[2] = {0, NAN};
    const uint32_t colors[2] = {1, 2};
    const float negative[2] = {1, -1};
    const float times[2] = {0, 1};
    GrCloudSetColorRamp(cloud, 2, badTimes, colors);
    GrCloudSetScaleRamp(cloud, 2, times, negative);
    // The cloud keeps the single colour entry it was created with, and no scale table appears.
    EXPECT_EQ(object->colorTable.Count(), 1u);
    EXPECT_EQ(object->scaleTable.Count(), 0u);
    // One line per refused call: four emitters, two flipbooks, one obstacle and two ramps.
    EXPECT_EQ(errors.Count(), 9u);
}
