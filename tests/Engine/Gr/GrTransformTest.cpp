/*
 * Exercises the transform stacks through their public calls and checks three things: which record
 * is current, which flags it carries, and where it maps known points. The fixture returns the
 * shared stacks to their start-up state around each test, so expected values can be worked out
 * from the identity. Ordinary tests append operations and then map points forward or back through
 * the top record. Limits and preconditions are checked in child processes, which leaves the
 * parent's stacks as they were. One test drives the projection stack with random operations and
 * keeps its own count of records and open levels, so that it stays within the limits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/GrTransformReset.h"
#include "Engine/Gr/Recorder/DdiRecorder.h"

namespace gr_transform_test {

namespace {

// Three rows of four, with the translation in the last column. Multiplying by it changes no
// mapping but still takes a record, which suits tests that count or separate records.
const float IDENTITY[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};

// Takes the point by value and transforms that copy in place as a batch of one, so calls can be
// nested and the caller's point is kept.
Vec3 Map(unsigned transform, Vec3 point, bool inverse = false) {
    GrTransformPoints(transform, inverse, 1, &point);
    return point;
}

// A tolerance of 0 demands exact values. It is used where the inputs and factors are small whole
// numbers that floats hold without rounding.
void ExpectPoint(const Vec3& point, float x, float y, float z, float tolerance) {
    EXPECT_NEAR(point.x, x, tolerance);
    EXPECT_NEAR(point.y, y, tolerance);
    EXPECT_NEAR(point.z, z, tolerance);
}

// Resets on both sides of a test: before it, in case something else left a stack changed, and
// after it, so that nothing leaks to later tests. The reset restores a single level, so a test
// that opens levels has to close them itself.
class GrTransformTest : public testing::Test {
protected:
    void SetUp() override { GrTestResetTransforms(); }
    void TearDown() override { GrTestResetTransforms(); }
};

using GrTransformDeathTest = GrTransformTest;

} // namespace

TEST_F(GrTransformDeathTest, StackLimits) {
    // Each death or exit statement runs in a child process, so the records it appends vanish with
    // the child and the next statement begins at the fixture's state again. Statements with
    // several calls are wrapped in parentheses, as the macro would otherwise split them at the
    // commas.
    auto appends = [](unsigned count) {
        for (unsigned i = 0; i < count; ++i)
            GrTransformMultiply(GR_TRANSFORM_WORLD, IDENTITY);
    };
    // From the start-up state (record 0, in the child's fresh process) 95 records fit; after a load of the
    // identity (record 1) 94 do.
    EXPECT_EXIT((appends(95), exit(0)), testing::ExitedWithCode(0), "");
    EXPECT_DEATH(appends(96), "m_matrixIndex != MATRIX_COUNT");
    EXPECT_EXIT((GrTransformLoadIdentity(GR_TRANSFORM_WORLD), appends(94), exit(0)), testing::ExitedWithCode(0), "");
    EXPECT_DEATH((GrTransformLoadIdentity(GR_TRANSFORM_WORLD), appends(95)), "m_matrixIndex != MATRIX_COUNT");

    auto pushes = [](unsigned count) {
        for (unsigned i = 0; i < count; ++i)
            GrTransformPush(GR_TRANSFORM_WORLD);
    };
    // Exiting with code 0 proves that 29 open levels are accepted; the next line shows that the
    // 30th push is the one that fails.
    EXPECT_EXIT((pushes(29), exit(0)), testing::ExitedWithCode(0), "");
    EXPECT_DEATH(pushes(30), "m_pushIndex != PUSH_COUNT");
    // Restore pushes before it pops.
    EXPECT_DEATH((pushes(29), GrTransformRestore(GR_TRANSFORM_WORLD, 1)), "m_pushIndex != PUSH_COUNT");
    // A pop must close at least one level and no more than are open. PopInverse has no count
    // argument but trips the same check when no level is open.
    EXPECT_DEATH(GrTransformPop(GR_TRANSFORM_WORLD, 0), "popCount");
    EXPECT_DEATH((pushes(2), GrTransformPop(GR_TRANSFORM_WORLD, 3)), "m_pushIndex >= popCount");
    EXPECT_DEATH(GrTransformPopInverse(GR_TRANSFORM_WORLD), "m_pushIndex >= popCount");
    // GR_TRANSFORMS is the number of stacks, so it is the first index out of range.
    EXPECT_DEATH(GrTransformPush(GR_TRANSFORMS), "transform < GR_TRANSFORMS");
}

TEST_F(GrTransformTest, PushPopAndRestore) {
    const unsigned world = GR_TRANSFORM_WORLD;
    GrTransformTranslate(world, Vec3{1, 0, 0});
    // Record addresses are compared from here on: an equal pointer means that the same record is
    // current, which equal contents alone would not prove.
    const GrMatrix* base = GrTransformGetMatrix(world);
    GrTransformPush(world);
    // A push only protects the current record; it makes no copy, so the address stays the same
    // until something is appended.
    EXPECT_EQ(GrTransformGetMatrix(world), base);
    GrTransformScaleUniform(world, 2);
    const GrMatrix* scaled = GrTransformGetMatrix(world);
    // An append leaves earlier records as they were.
    GrTransformTranslate(world, Vec3{0, 5, 0});
    EXPECT_EQ(GrTransformGetMatrix(world), scaled) << "in place above the pushed record";
    // The newest operation meets the point first: (1, 1, 1) moves to (1, 6, 1), doubles to (2, 12,
    // 2), and the oldest translation makes it (3, 12, 2).
    ExpectPoint(Map(world, Vec3{1, 1, 1}), 3, 12, 2, 0);

    // Restore(1) returns to the pushed matrix and keeps the level open, so a pop still works.
    GrTransformRestore(world, 1);
    EXPECT_EQ(GrTransformGetMatrix(world), base);
    // Puts a new record above the pushed one, so that the pop has something to drop and the
    // address check after it means something.
    GrTransformMultiply(world, IDENTITY);
    GrTransformPop(world, 1);
    EXPECT_EQ(GrTransformGetMatrix(world), base);
    ExpectPoint(Map(world, Vec3{1, 1, 1}), 2, 1, 1, 0);

    // Restore(2) drops one of two levels.
    GrTransformPush(world);
    GrTransformScaleUniform(world, 2);
    GrTransformPush(world);
    GrTransformScaleUniform(world, 3);
    // Both levels are closed and one is opened again at the outer saved record. The pop below
    // therefore succeeds, and would fail its check if no level had been left open.
    GrTransformRestore(world, 2);
    EXPECT_EQ(GrTransformGetMatrix(world), base);
    GrTransformPop(world, 1);
    EXPECT_EQ(GrTransformGetMatrix(world), base);
}

// Translate and strip can edit the current record in place, which would damage a record that a
// push has saved. The test shows that the first edit after a push goes to a copy and that the
// saved bytes survive.
TEST_F(GrTransformTest, TranslateAndStripCopyTheProtectedRecord) {
    const unsigned world = GR_TRANSFORM_WORLD;
    GrTransformScaleUniform(world, 2);
    GrTransformPush(world);
    const GrMatrix* pushed = GrTransformGetMatrix(world);
    const GrMatrix saved = *pushed;

    GrTransformTranslate(world, Vec3{1, 2, 3});
    const GrMatrix* moved = GrTransformGetMatrix(world);
    EXPECT_NE(moved, pushed);
    // A translation sets no flag of its own, so the copy keeps the flags of the record it came
    // from.
    EXPECT_EQ(moved->flags, saved.flags);
    GrTransformTranslate(world, Vec3{1, 0, 0});
    // The moved record is already a copy above the pushed one, so the second translation may
    // change it in place.
    EXPECT_EQ(GrTransformGetMatrix(world), moved);
    // The translations add up to (2, 2, 3) inside the scale of 2, which sends the origin to (4, 4,
    // 6).
    ExpectPoint(Map(world, Vec3{0, 0, 0}), 4, 4, 6, 0);
    GrTransformPop(world, 1);
    EXPECT_EQ(GrTransformGetMatrix(world), pushed);
    EXPECT_EQ(0, memcmp(pushed, &saved, sizeof saved));

    GrTransformPush(world);
    GrTransformStrip(world, GR_MATRIX_STRIP_SCALE);
    EXPECT_NE(GrTransformGetMatrix(world), pushed);
    // Scale was the one flag on the saved record, so stripping it leaves none.
    EXPECT_EQ(GrTransformGetMatrix(world)->flags, 0u);
    GrTransformPop(world, 1);
    EXPECT_EQ(0, memcmp(pushed, &saved, sizeof saved));
}

TEST_F(GrTransformTest, LoadMatrixAndPopInverse) {
    const unsigned world = GR_TRANSFORM_WORLD;
    // The flags are given by the caller and must come back bit for bit, 0x10 included: the load
    // stores them and does not work them out from the rows.
    GrMatrix loaded = {{{0, -1, 0, 4}, {1, 0, 0, 5}, {0, 0, 1, 6}}, GR_MATRIX_ROTATION | 0x10};
    GrTransformLoadMatrix(world, loaded);
    EXPECT_EQ(0, memcmp(GrTransformGetMatrix(world), &loaded, sizeof loaded));

    // PopInverse: (the closed level's matrix)⁻¹ × (the saved one): here the translation taken back off.
    GrTransformPush(world);
    // With M loaded and T appended, the level holds M×T. Its inverse times the saved M is
    // T⁻¹×M⁻¹×M, which leaves T⁻¹, the translation by (-1, -2, -3).
    GrTransformTranslate(world, Vec3{1, 2, 3});
    GrTransformPopInverse(world);
    const GrMatrix* current = GrTransformGetMatrix(world);
    const float expected[3][4] = {{1, 0, 0, -1}, {0, 1, 0, -2}, {0, 0, 1, -3}};
    for (unsigned i = 0; i < 3; ++i)
        for (unsigned j = 0; j < 4; ++j)
            EXPECT_NEAR(current->m[i][j], expected[i][j], 1e-6f);

    // With a non-uniform scale the general inverse is used.
    GrTransformLoadIdentity(world);
    GrTransformPush(world);
    GrTransformScale(world, Vec3{2, 4, 8});
    GrTransformPopInverse(world);
    // The saved matrix is the identity, so the result is the inverse scale (1/2, 1/4, 1/8), which
    // takes (2, 4, 8) to (1, 1, 1).
    ExpectPoint(Map(world, Vec3{2, 4, 8}), 1, 1, 1, 1e-6f);
}

TEST_F(GrTransformTest, ScaleFlagsAndPreconditions) {
    const unsigned world = GR_TRANSFORM_WORLD;
    struct Case {
        Vec3 scale;
        uint32_t flags;
    };
    // A unit scale still sets the scale flag. Factors need not be equal to count as uniform: 2
    // against 2.005 passes, while 2 against 2.02 gets the non-uniform flag, so the limit lies
    // between those.
    const Case cases[] = {
        {{1, 1, 1}, GR_MATRIX_SCALE},
        {{2, 2, 2.005f}, GR_MATRIX_SCALE},
        {{2, 2, 2.02f}, GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE},
    };
    for (const Case& c : cases) {
        GrTransformLoadIdentity(world);
        GrTransformScale(world, c.scale);
        EXPECT_EQ(GrTransformGetMatrix(world)->flags, c.flags) << c.scale.z;
    }
    // The texture and perturbation stacks take zero and negative scales; a mirror carries the rotation flag.
    for (unsigned transform : {GR_TRANSFORM_TEXTURE, GR_TRANSFORM_PERTURB}) {
        GrTransformLoadIdentity(transform);
        GrTransformScale(transform, Vec3{-1, 1, 0});
        EXPECT_EQ(GrTransformGetMatrix(transform)->flags,
                  GR_MATRIX_ROTATION | GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE);
    }
    GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
    // The scale acts first and the translation is added unscaled: y = 3072 becomes -1 and then 0,
    // while x = 3072 becomes 1. This flips y within the unit square.
    GrTransformScaleTranslate(GR_TRANSFORM_TEXTURE, Vec3{1.0f / 3072, -1.0f / 3072, 1}, Vec3{0, 1, 0});
    ExpectPoint(Map(GR_TRANSFORM_TEXTURE, Vec3{3072, 3072, 0}), 1, 0, 0, 1e-6f);
    EXPECT_TRUE(GrTransformGetMatrix(GR_TRANSFORM_TEXTURE)->flags & GR_MATRIX_ROTATION);
}

TEST_F(GrTransformDeathTest, ScalePreconditions) {
    // The accepted range depends on both the stack and the call. The view stack refuses even a
    // unit scale, and the perturbation stack, which takes a negative factor from GrTransformScale,
    // refuses one from the uniform and the scale-translate calls. The upper bound of 10000 is
    // exclusive.
    EXPECT_DEATH(GrTransformScale(GR_TRANSFORM_WORLD, Vec3{1, 0, 1}), "scale.y > 0");
    EXPECT_DEATH(GrTransformScale(GR_TRANSFORM_VIEW, Vec3{1, 1, 1}), "transform != GR_TRANSFORM_VIEW");
    EXPECT_DEATH(GrTransformScaleUniform(GR_TRANSFORM_PERTURB, -1), "scale > 0");
    EXPECT_DEATH(GrTransformScaleUniform(GR_TRANSFORM_WORLD, 10000), "scale < 10000.0f");
    EXPECT_DEATH(GrTransformScaleTranslate(GR_TRANSFORM_PERTURB, Vec3{1, 1, -1}, Vec3{}), "scale.z > 0");
    // The axis (1, 1, 0) has a squared length of 2, far outside the 0.02 allowed around 1; the up
    // vector below has length 2. The pattern is a regular expression, hence the escaped
    // parentheses.
    EXPECT_DEATH(GrTransformRotate(GR_TRANSFORM_WORLD, 1, Vec3{1, 1, 0}), "fabs\\(magSq - 1.0f\\) < 0.02f");
    EXPECT_DEATH(GrTransformLookAt(GR_TRANSFORM_VIEW, Vec3{}, Vec3{0, 0, 1}, Vec3{0, 2, 0}),
                 "fabs\\(upMag - 1.0f\\) < 0.01f");
}

TEST_F(GrTransformTest, RotateLookAtAndInverseTransforms) {
    const unsigned world = GR_TRANSFORM_WORLD;
    GrTransformRotate(world, 1.5707964f, Vec3{0, 0, 1});
    // A positive quarter turn about z takes the x axis to minus y, so this fixes the sign
    // convention of the angle.
    ExpectPoint(Map(world, Vec3{1, 0, 0}), 0, -1, 0, 1e-6f);
    EXPECT_EQ(GrTransformGetMatrix(world)->flags, GR_MATRIX_ROTATION);

    // x right, y up, z forward: the target lies straight ahead.
    const unsigned view = GR_TRANSFORM_VIEW;
    GrTransformLookAt(view, Vec3{1, 2, 3}, Vec3{1, 12, 3}, Vec3{0, 0, 1});
    ExpectPoint(Map(view, Vec3{1, 12, 3}), 0, 0, 10, 1e-5f);
    ExpectPoint(Map(view, Vec3{1, 2, 4}), 0, 1, 0, 1e-6f);
    Vec3 right = Map(view, Vec3{2, 2, 3});
    // Just the magnitude is checked, so this line does not settle which side counts as positive x.
    EXPECT_NEAR(std::fabs(right.x), 1, 1e-6f);
    ExpectPoint(Map(view, Vec3{0, 0, 10}, true), 1, 12, 3, 1e-5f);

    // The inverse of the view on the world stack undoes it.
    GrTransformMultiplyInverseView(world);
    // The load discards the first product, which was made on top of the rotation, so that the
    // check below sees the inverse view alone.
    GrTransformLoadIdentity(world);
    GrTransformMultiplyInverseView(world);
    ExpectPoint(Map(world, Map(view, Vec3{5, 6, 7})), 5, 6, 7, 1e-5f);

    // Uniform scale 2 and translation (1, 0, 0): the inverse maps (3, 0, 0) back to (1, 0, 0).
    GrTransformLoadIdentity(world);
    GrTransformTranslate(world, Vec3{1, 0, 0});
    GrTransformScaleUniform(world, 2);
    ExpectPoint(Map(world, Vec3{3, 0, 0}, true), 1, 0, 0, 0);
    Vec3 vector = {4, 2, 0};
    // Vectors ignore the translation: the inverse halves (4, 2, 0) to (2, 1, 0), where a point
    // would first have 1 taken from its x.
    GrTransformVectors(world, true, 1, &vector);
    ExpectPoint(vector, 2, 1, 0, 0);
}

// Random sequences on the projection stack keep its inverse in step: mapping a point forward and back
// returns it.
TEST_F(GrTransformTest, ProjectionInverseFollowsEveryOperation) {
    const unsigned projection = GR_TRANSFORM_PROJECTION;
    // The seed is fixed, so a failing sequence can be replayed with the same build.
    std::mt19937 random(130);
    // Factors near 1 keep the products well conditioned, so rounding stays small beside a real fault.
    std::uniform_real_distribution<float> unit(-1, 1), positive(0.8f, 1.25f);
    auto vec = [&] { return Vec3{unit(random), unit(random), unit(random)}; };
    // The sides are 1.6 to 2.5 long, so no window is empty and no projection or remap divides by
    // zero.
    auto window = [&] {
        float x0 = unit(random), y0 = unit(random);
        return GrRect{x0, y0, x0 + 2 * positive(random), y0 + 2 * positive(random)};
    };
    auto rigidRows = [&](float rows[3][4]) {
        // A rotation about z with a translation.
        float angle = unit(random) * 3, c = std::cos(angle), s = std::sin(angle);
        const float values[3][4] = {{c, -s, 0, unit(random)}, {s, c, 0, unit(random)}, {0, 0, 1, unit(random)}};
        memcpy(rows, values, sizeof values);
    };
    // The identity has to stay last: the loop below recognises the load by its position and counts
    // its records differently.
    const std::vector<std::pair<const char*, std::function<void()>>> appends = {
        {"perspective", [&] { GrTransformPerspective(projection, window(), positive(random)); }},
        {"ortho", [&] { GrTransformOrtho(projection, window(), positive(random)); }},
        {"remap",
         [&] {
             GrTransformRemapRect(projection, window(), window(), Vec2{unit(random), unit(random)},
                                  Vec2{positive(random), positive(random)}, random() & 1);
         }},
        {"translate", [&] { GrTransformTranslate(projection, vec()); }},
        {"rotate",
         [&] {
             // The axis has unit length (0.36 + 0.64 = 1), as the rotation requires.
             GrTransformRotate(projection, unit(random) * 3, Vec3{0.6f, 0, 0.8f});
         }},
        {"scale",
         [&] {
             GrTransformScale(projection, Vec3{positive(random), positive(random), positive(random)});
         }},
        {"scale uniform", [&] { GrTransformScaleUniform(projection, positive(random)); }},
        {"scale translate",
         [&] {
             GrTransformScaleTranslate(projection, Vec3{positive(random), positive(random), 1}, vec());
         }},
        {"look at",
         [&] {
             // The eye stays within 1 of the origin on each axis and the target is at z = 5, so
             // the line of sight is never zero or parallel to the up vector.
             GrTransformLookAt(projection, vec(), Vec3{0, 0, 5}, Vec3{0, 1, 0});
         }},
        {"multiply",
         [&] {
             float rows[3][4];
             rigidRows(rows);
             GrTransformMultiply(projection, rows);
         }},
        {"inverse view", [&] { GrTransformMultiplyInverseView(projection); }},
        {"identity", [&] { GrTransformLoadIdentity(projection); }},
    };
    // Gives the "inverse view" append something other than the identity to work with.
    GrTransformLookAt(GR_TRANSFORM_VIEW, Vec3{1, 2, 3}, Vec3{4, 5, 6}, Vec3{0, 0, 1});

    // Records above each open level's saved one, so that the stack stays within its 96.
    std::vector<unsigned> records = {0};
    auto total = [&] {
        unsigned sum = 0;
        for (unsigned count : records)
            sum += count;
        return sum;
    };
    std::string history;
    float condition = 1;
    for (unsigned step = 0; step < 400; ++step) {
        // Values 0 to 2 push, 3 to 5 close or restore a level, and the rest append. A push refused
        // at seven open levels becomes an append, provided the record total allows it. With no
        // level open, values from 3 up do nothing, so no append touches the start-up record
        // directly.
        unsigned choice = random() % 16;
        if (choice < 3 && records.size() < 8) {
            GrTransformPush(projection);
            records.push_back(0);
            history += " push";
        } else if (choice >= 3 && choice < 6 && records.size() > 1) {
            const char* names[] = {"pop", "restore", "pop inverse"};
            history += std::string(" ") + names[choice - 3];
            if (choice == 3) GrTransformPop(projection, 1);
            if (choice == 4) GrTransformRestore(projection, 1);
            if (choice == 5) GrTransformPopInverse(projection);
            // A restore leaves its level open with nothing above the saved record, while the two
            // pops remove the level's entry altogether.
            if (choice == 4)
                records.back() = 0;
            else
                records.pop_back();
            // PopInverse leaves its product as a new record on the enclosing level, so that level
            // grows by one.
            records.back() += choice == 5;
        } else if (records.size() > 1 && total() < 60) {
            unsigned index = random() % appends.size();
            history += std::string(" ") + appends[index].first;
            appends[index].second();
            // A load drops the records of its level and starts again with one. The other appends
            // are counted as one each, although a translation may work in place, so the total errs
            // on the high side.
            if (index + 1 == appends.size())
                records.back() = 1;
            else
                ++records.back();
        }
        // Rounding grows with the condition of the factors: the largest entries of the matrices and inverses.
        float forward = 1, inverse = 1;
        for (const auto& row : GrTransformGetMatrix(projection)->m)
            for (float value : row)
                forward = std::fmax(forward, std::fabs(value));
        // The stored inverse is not read directly. Mapping the three unit axes through it as
        // vectors yields its columns, without the translation.
        for (Vec3 axis : {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}}) {
            GrTransformVectors(projection, true, 1, &axis);
            inverse = std::fmax(inverse, std::fmax(std::fabs(axis.x), std::fmax(std::fabs(axis.y), std::fabs(axis.z))));
        }
        // This is a running maximum that never falls, because a record made by an ill-conditioned
        // step stays on the stack and passes its rounding error on to later products.
        condition = std::fmax(condition, forward * inverse);
        Vec3 p = vec();
        Vec3 back = Map(projection, Map(projection, p), true);
        SCOPED_TRACE(history);
        ExpectPoint(back, p.x, p.y, p.z, 1e-4f * condition);
        // Later steps build on the same matrices, so one fault would repeat itself; stopping here
        // keeps the trace at the sequence that first failed.
        if (testing::Test::HasFailure()) break;
        if (history.size() > 300) history = history.substr(history.size() - 300);
    }
    // Closes what the random walk left open, as the fixture's reset needs. The guard is there
    // because a pop of 0 levels is itself a failure.
    if (records.size() > 1) GrTransformPop(projection, (unsigned)records.size() - 1);
}

TEST_F(GrTransformTest, PerspectiveMapsTheWindowAndTheDepthRange) {
    // The window is measured at the far distance, here 100; the near plane lies at 1/1024 of that.
    // Depth runs from 0 at the near plane to 1 at the far one, after division by w, which equals
    // the view z.
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, GrRect{-1, -1, 1, 1}, 100);
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_PROJECTION)->flags, GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE);
    // Rows of (x, y, z, w) in view space; out (x, y, depth, w).
    float points[][4] = {{1, 0, 100, 1}, {0, 0, 100.0f / 1024, 1}, {0, 0, 100, 1}, {-0.5f, 0.25f, 50, 1}};
    GrTransformProjectPoints4(4, points[0]);
    EXPECT_NEAR(points[0][0] / points[0][3], 1, 1e-6f);
    EXPECT_NEAR(points[1][2] / points[1][3], 0, 1e-6f);
    EXPECT_NEAR(points[2][2] / points[2][3], 1, 1e-6f);
    EXPECT_NEAR(points[2][3], 100, 1e-4f);
    // At z = 50 the window is half its far size, so its half width is 0.5: x = -0.5 lands on the
    // left edge at -1, and y = 0.25 lands at 0.5.
    EXPECT_NEAR(points[3][0] / points[3][3], -1, 1e-6f);
    EXPECT_NEAR(points[3][1] / points[3][3], 0.5f, 1e-6f);

    Vec2 screen;
    // This call divides by w itself and returns screen coordinates. It also applies the view
    // stack, which is the identity here.
    GrTransformProjectPoint(&screen, Vec3{-0.5f, 0.25f, 50});
    EXPECT_NEAR(screen.x, -1, 1e-6f);
    EXPECT_NEAR(screen.y, 0.5f, 1e-6f);

    // An off-centre window shears.
    GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, GrRect{0, -1, 2, 1}, 100);
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_PROJECTION)->flags, 14u);
    GrTransformProjectPoint(&screen, Vec3{0, 0, 100});
    EXPECT_NEAR(screen.x, -1, 1e-6f);
    GrTransformProjectPoint(&screen, Vec3{2, 0, 100});
    EXPECT_NEAR(screen.x, 1, 1e-6f);
}

TEST_F(GrTransformTest, FieldOfView) {
    const float quarter = 0.78539819f;
    struct Case {
        EGrPerspectiveType type;
        float halfWidth, halfHeight;
    };
    // The angle is 90 degrees, so its half has a tangent of 1, and the aspect is 2. For the
    // diagonal, the half height is 1 / sqrt(1 + (16/9)²) = 0.49026 with the clamped aspect, and
    // the half width is twice that, with the unclamped one.
    const Case cases[] = {
        {GR_PERSPECTIVE_VERTICAL, 2, 1},
        {GR_PERSPECTIVE_HORIZONTAL, 1, 0.5f},
        // The aspect is clamped to 16:9 for the height only.
        {GR_PERSPECTIVE_DIAGONAL, 0.98052f, 0.49026f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspectiveFov(GR_TRANSFORM_PROJECTION, 2 * quarter, 1, 2, c.type);
        Vec2 focal;
        GrTransformGetFocalScale(&focal);
        EXPECT_NEAR(focal.x, c.halfWidth, 1e-5f);
        EXPECT_NEAR(focal.y, c.halfHeight, 1e-5f);
    }

    const float fov = 1.2345f;
    // Equal types must return the angle itself, hence the exact comparison; a trip through tangent
    // and arctangent could change the last bits.
    EXPECT_EQ(GrTransformCalcFov(fov, 1.5f, GR_PERSPECTIVE_HORIZONTAL, GR_PERSPECTIVE_HORIZONTAL), fov);
    EXPECT_NEAR(GrTransformCalcFov(fov, 1.5f, GR_PERSPECTIVE_VERTICAL, GR_PERSPECTIVE_HORIZONTAL),
                2 * std::atan(1.5f * std::tan(fov / 2)), 1e-6f);
    // Converting to another extent and back gives the same frustum.
    float diagonal = GrTransformCalcFov(fov, 1.5f, GR_PERSPECTIVE_VERTICAL, GR_PERSPECTIVE_DIAGONAL);
    EXPECT_NEAR(GrTransformCalcFov(diagonal, 1.5f, GR_PERSPECTIVE_DIAGONAL, GR_PERSPECTIVE_VERTICAL), fov, 1e-6f);
}

TEST_F(GrTransformDeathTest, BadPerspectiveType) {
    const char* text = "No valid case for switch variable 'EGrPerspectiveType'";
    EXPECT_DEATH(GrTransformPerspectiveFov(GR_TRANSFORM_PROJECTION, 1, 1, 1, (EGrPerspectiveType)3), text);
    // Both types are the same here, so this also shows that the equal-type case does not let an
    // invalid type through.
    EXPECT_DEATH(GrTransformCalcFov(1, 1, (EGrPerspectiveType)3, (EGrPerspectiveType)3), text);
    EXPECT_DEATH(GrTransformPerspective(GR_TRANSFORM_VIEW, GrRect{-1, -1, 1, 1}, 1), "transform != GR_TRANSFORM_VIEW");
    // A projection record whose third row has no z term has no perspective form.
    float points[4] = {};
    GrMatrix flat = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}}, 0};
    // The load is part of the death statement, so the parent's projection stack never holds this
    // record.
    EXPECT_DEATH((GrTransformLoadMatrix(GR_TRANSFORM_PROJECTION, flat), GrTransformProjectPoints4(1, points)),
                 "m\\[2\\]\\[3\\]");
}

TEST_F(GrTransformTest, PerspectiveScreenTakesTheModesAspect) {
    DdiRecorder recorder;
    HGrDevice device = recorder.CreateDevice();
    unsigned index = DdiDeviceIndex(device);
    recorder.Callbacks(index)->GrDdiSetMode(index, GR_MODE_WINDOWED, 0);
    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, 1024);
    struct Case {
        unsigned height;
        float halfWidth;
    };
    // With a vertical angle of 90 degrees the half height is 1, so the half width is the aspect
    // itself. A height of 0 must give an aspect of 1 and no division by zero; 512 gives 1024 / 512
    // = 2.
    for (const Case& c : {Case{0, 1}, Case{512, 2}}) {
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, c.height);
        GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspectiveScreen(GR_TRANSFORM_PROJECTION, 1.5707964f, 1, GR_PERSPECTIVE_VERTICAL);
        Vec2 focal;
        GrTransformGetFocalScale(&focal);
        EXPECT_NEAR(focal.x, c.halfWidth, 1e-6f) << c.height;
    }
    HandleClose(device);
}

TEST_F(GrTransformTest, UnprojectAndScreenRay) {
    const float d = 1000;
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, GrRect{-500, -400, 500, 400}, d);
    Vec3 point;
    GrTransformUnproject(&point, 0, 0, true);
    // The far flag selects the plane: the screen centre comes back at z = d with it and at d /
    // 1024 without it.
    ExpectPoint(point, 0, 0, d, 1e-3f);
    GrTransformUnproject(&point, 0, 0, false);
    ExpectPoint(point, 0, 0, d / 1024, 1e-6f);
    float centre[4] = {0, 0, d, 1};
    GrTransformProjectPoints4(1, centre);
    EXPECT_NEAR(centre[0], 0, 1e-6f);
    EXPECT_NEAR(centre[1], 0, 1e-6f);
    EXPECT_NEAR(centre[2], d, 1e-3f);
    EXPECT_NEAR(centre[3], d, 1e-3f);

    // Under a camera, the ray through a point's projection passes through the point.
    GrTransformLookAt(GR_TRANSFORM_VIEW, Vec3{10, 20, 30}, Vec3{200, 20, 30}, Vec3{0, 0, 1});
    const Vec3 target = {300, -50, 80};
    Vec2 screen;
    GrTransformProjectPoint(&screen, target);
    Vec3 nearPoint, farPoint, ray;
    GrTransformUnproject(&nearPoint, screen.x, screen.y, false);
    GrTransformUnproject(&farPoint, screen.x, screen.y, true);
    GrTransformScreenRay(&ray, screen.x, screen.y);
    Vec3 toTarget = {target.x - 10, target.y - 20, target.z - 30};
    float distance = std::sqrt(toTarget.x * toTarget.x + toTarget.y * toTarget.y + toTarget.z * toTarget.z);
    // The table reciprocal square root leaves the ray within a few parts in a thousand of unit length.
    ExpectPoint(ray, toTarget.x / distance, toTarget.y / distance, toTarget.z / distance, 5e-3f);
    Vec3 alongRay = {farPoint.x - nearPoint.x, farPoint.y - nearPoint.y, farPoint.z - nearPoint.z};
    // Solves for the position along the ray from x alone, so that y and z are the real test. The
    // ray runs mainly along x, which keeps the divisor away from 0.
    float t = (target.x - nearPoint.x) / alongRay.x;
    ExpectPoint(target, nearPoint.x + t * alongRay.x, nearPoint.y + t * alongRay.y, nearPoint.z + t * alongRay.z,
                0.05f);
}

// An orthographic record's third row is a depth: projecting does not divide by it, and unprojected rays run
// along the view axis.
TEST_F(GrTransformTest, OrthographicProjection) {
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, GrRect{0, 0, 200, 100}, 50);
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_PROJECTION)->flags, 0x16u);
    Vec2 screen;
    for (float z : {0.0f, 25.0f}) {
        // In x, 150 of 200 is three quarters across, which is 0.5 on a scale from -1 to 1; in y,
        // 25 of 100 gives -0.5. At z = 0 a perspective divide would have no finite result.
        GrTransformProjectPoint(&screen, Vec3{150, 25, z});
        EXPECT_NEAR(screen.x, 0.5f, 1e-6f) << z;
        EXPECT_NEAR(screen.y, -0.5f, 1e-6f) << z;
    }
    Vec3 nearPoint, farPoint, ray;
    GrTransformUnproject(&nearPoint, 0.5f, -0.5f, false);
    GrTransformUnproject(&farPoint, 0.5f, -0.5f, true);
    ExpectPoint(nearPoint, 150, 25, 0, 1e-4f);
    ExpectPoint(farPoint, 150, 25, 50, 1e-4f);
    // An off-centre position is chosen because a perspective ray would lean there, while this one
    // must stay parallel to the view axis.
    GrTransformScreenRay(&ray, 0.9f, 0.9f);
    ExpectPoint(ray, 0, 0, 1, 5e-3f);

    float view[16], projection[16];
    GrTransformGetViewProjection(view, projection);
    // Columns x, y, depth, w: w stays 1.
    const float expected[16] = {0.01f, 0, 0, 0, 0, 0.02f, 0, 0, 0, 0, 0.02f, 0, -1, -1, 0, 1};
    for (unsigned i = 0; i < 16; ++i) {
        EXPECT_NEAR(projection[i], expected[i], 1e-7f) << i;
        EXPECT_EQ(view[i], i % 5 ? 0.0f : 1.0f) << i;
    }
}

TEST_F(GrTransformTest, RemapRect) {
    const unsigned world = GR_TRANSFORM_WORLD;
    GrTransformRemapRect(world, GrRect{-1, -1, 1, 1}, GrRect{0, 0, 1, 1}, Vec2{0, 0}, Vec2{1, 1}, false);
    EXPECT_EQ(GrTransformGetMatrix(world)->flags, GR_MATRIX_SCALE);
    ExpectPoint(Map(world, Vec3{-1, -1, 7}), 0, 0, 7, 1e-6f);
    ExpectPoint(Map(world, Vec3{1, 1, 7}), 1, 1, 7, 1e-6f);

    // With depthOffset the offset is scaled by z; it then shears.
    GrTransformLoadIdentity(world);
    // The rectangles are equal, so the offset and scale act alone: at (1, 1, 3), x becomes 1 + 1 ×
    // 3 = 4 and y becomes 1 × 2 = 2.
    GrTransformRemapRect(world, GrRect{0, 0, 2, 1}, GrRect{0, 0, 2, 1}, Vec2{1, 0}, Vec2{1, 2}, true);
    EXPECT_EQ(GrTransformGetMatrix(world)->flags, GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR);
    ExpectPoint(Map(world, Vec3{1, 1, 3}), 4, 2, 3, 1e-6f);

    GrTransformLoadIdentity(world);
    // Rectangles of the same size need no scaling, so no flag may be set and what remains is the
    // shift by (1, 1).
    GrTransformRemapRect(world, GrRect{0, 0, 2, 1}, GrRect{1, 1, 3, 2}, Vec2{0, 0}, Vec2{1, 1}, false);
    EXPECT_EQ(GrTransformGetMatrix(world)->flags, 0u);
    ExpectPoint(Map(world, Vec3{0, 0, 0}), 1, 1, 0, 1e-6f);
}

} // namespace gr_transform_test
