/*
 * Checks the 3x4 matrix functions against hand-computed results and against random affine
 * matrices. Inputs are mostly built with values and flags chosen separately, because several
 * functions take their path from the flags word and not from the numbers. The tests therefore
 * compare both parts of a result: the twelve floats, exactly or within a tolerance, and the flags.
 * The random trials use fixed seeds, so a failure repeats on the next run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "Engine/Gr/GrMatrix.h"

namespace gr_matrix_test {

namespace {

// Stores the flags as given and doesn't go through GrMatrixSetRows, which would classify the
// values. A test can thus pair values with flags that don't describe them, such as an identity
// marked as sheared.
GrMatrix Rows(const float rows[3][4], uint32_t flags) {
    GrMatrix matrix;
    for (unsigned i = 0; i < 3; ++i)
        for (unsigned j = 0; j < 4; ++j)
            matrix.m[i][j] = rows[i][j];
    matrix.flags = flags;
    return matrix;
}

// A tolerance of 0 demands equal values, though 0 and -0 still count as equal. A NaN fails at any
// tolerance.
void ExpectRows(const GrMatrix& matrix, const float rows[3][4], float tolerance) {
    for (unsigned i = 0; i < 3; ++i)
        for (unsigned j = 0; j < 4; ++j)
            EXPECT_NEAR(matrix.m[i][j], rows[i][j], tolerance) << "row " << i << " column " << j;
}

void ExpectPoint(const Vec3& point, float x, float y, float z, float tolerance) {
    EXPECT_NEAR(point.x, x, tolerance);
    EXPECT_NEAR(point.y, y, tolerance);
    EXPECT_NEAR(point.z, z, tolerance);
}

// A well-conditioned affine matrix: rotation about a random axis, scales in [0.5, 2] and a translation.
GrMatrix RandomMatrix(std::mt19937& random) {
    // The distributions may turn the same seed into other numbers under another standard library,
    // so no test may rely on a particular matrix, only on these ranges.
    std::uniform_real_distribution<float> unit(-1, 1), scale(0.5f, 2);
    float angle = unit(random) * 3;
    // The 2 added to z keeps it at 1 or more, so the length divided by below can't be zero.
    Vec3 axis = {unit(random), unit(random), unit(random) + 2};
    float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    float x = axis.x / length, y = axis.y / length, z = axis.z / length;
    float c = std::cos(angle), s = std::sin(angle), k = 1 - c;
    float sx = scale(random), sy = scale(random), sz = scale(random);
    // The usual axis-angle rotation with each column multiplied by its own scale. The determinant
    // is sx * sy * sz, at least 0.125, so these matrices never reach the case where GrMatrixInvert
    // gives zeros.
    float rows[3][4] = {
        {(c + k * x * x) * sx, (k * x * y - s * z) * sy, (k * x * z + s * y) * sz, unit(random) * 10},
        {(k * x * y + s * z) * sx, (c + k * y * y) * sy, (k * y * z - s * x) * sz, unit(random) * 10},
        {(k * x * z - s * y) * sx, (k * y * z + s * x) * sy, (c + k * z * z) * sz, unit(random) * 10},
    };
    return Rows(rows, GR_MATRIX_ROTATION | GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE);
}

const float IDENTITY[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};

} // namespace

TEST(GrMatrix, SetRowsClassifies) {
    struct Case {
        const char* name;
        float rows[3][4];
        uint32_t flags;
    };
    // Flags 0 promises a matrix that at most translates. A diagonal of 1.004 still falls under
    // that promise, while both mirrors are reported as rotations.
    const Case cases[] = {
        {"identity with translation", {{1, 0, 0, 5}, {0, 1, 0, -3}, {0, 0, 1, 2}}, 0},
        {"uniform scale", {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}}, GR_MATRIX_SCALE},
        {"non-uniform scale",
         {{2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}},
         GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE},
        {"within the tolerance", {{1.004f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0},
        {"rotation", {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}}, GR_MATRIX_ROTATION},
        {"scaled rotation", {{0, -3, 0, 0}, {3, 0, 0, 0}, {0, 0, 3, 0}}, GR_MATRIX_ROTATION | GR_MATRIX_SCALE},
        // A mirror is no identity: a clear flags word would let the fast paths drop the flipped axis.
        {"mirror", {{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, GR_MATRIX_ROTATION},
        {"mirrored z", {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}}, GR_MATRIX_ROTATION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GrMatrix matrix;
        GrMatrixSetRows(&matrix, c.rows);
        // Classification must not alter the numbers: 1.004 is stored as 1.004 and not snapped to
        // 1, even though its flags say there is no scale.
        ExpectRows(matrix, c.rows, 0);
        EXPECT_EQ(matrix.flags, c.flags);
    }
}

TEST(GrMatrix, Set2dClassifiesInTwoDimensions) {
    struct Case {
        float x[3], y[3];
        uint32_t flags;
    };
    // The third number of each row is a translation and sets no flag, as the 0.5 in the second
    // case shows.
    const Case cases[] = {
        {{0, 1, 0.5f}, {-1, 0, 0.25f}, GR_MATRIX_ROTATION},
        {{1, 0, 0.5f}, {0, 1, 0}, 0},
        {{-1, 0, 1}, {0, 1, 0}, GR_MATRIX_ROTATION}, // a mirrored u
        {{2, 0, 0}, {0, 2, 0}, GR_MATRIX_SCALE},     // the third row does not count
        {{2, 0, 0}, {0, 1, 0}, GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x[0] << " " << c.x[1] << " " << c.y[0] << " " << c.y[1]);
        GrMatrix matrix;
        GrMatrixSet2d(&matrix, c.x, c.y);
        // The 2-D translation goes to column 3, not column 2: x = {0, 1, 0.5} becomes the row {0,
        // 1, 0, 0.5}. Row 2 is filled in as that of an identity.
        const float rows[3][4] = {{c.x[0], c.x[1], 0, c.x[2]}, {c.y[0], c.y[1], 0, c.y[2]}, {0, 0, 1, 0}};
        ExpectRows(matrix, rows, 0);
        EXPECT_EQ(matrix.flags, c.flags);
    }
}

TEST(GrMatrix, ProductsApplyTheRightOperandFirst) {
    std::mt19937 random(132);
    std::uniform_real_distribution<float> unit(-5, 5);
    for (unsigned trial = 0; trial < 20; ++trial) {
        GrMatrix left = RandomMatrix(random), right = RandomMatrix(random);
        // Both matrices really rotate and scale. Giving each a different single flag shows that
        // the product's flags are the union of the operands' flags and aren't worked out from the
        // values.
        left.flags = GR_MATRIX_ROTATION;
        right.flags = GR_MATRIX_SCALE;
        Vec3 p = {unit(random), unit(random), unit(random)}, once, twice;
        // Applies right, then left, one step at a time. The single product left * right must take
        // p to the same place.
        GrMatrixTransformPoint(right, &once, p);
        GrMatrixTransformPoint(left, &twice, once);

        GrMatrix product;
        GrMatrixMultiply(&product, left, right);
        EXPECT_EQ(product.flags, GR_MATRIX_ROTATION | GR_MATRIX_SCALE);
        Vec3 direct;
        GrMatrixTransformPoint(product, &direct, p);
        // Coordinates can reach several tens and the two routes round differently, so the results
        // agree closely but not bit for bit.
        ExpectPoint(direct, twice.x, twice.y, twice.z, 1e-3f);

        // The row forms and the translations agree with the product.
        GrMatrix post, pre;
        // The row forms receive bare rows, so the flags of that side come from the argument. 0x10
        // must turn up in the result, and right's own GR_MATRIX_SCALE must not, since only right.m
        // was passed.
        GrMatrixPostMultiplyRows(&post, left, right.m, 0x10);
        GrMatrixPreMultiplyRows(&pre, left.m, 0x10, right);
        ExpectRows(post, product.m, 0);
        ExpectRows(pre, product.m, 0);
        EXPECT_EQ(post.flags, GR_MATRIX_ROTATION | 0x10);
        EXPECT_EQ(pre.flags, GR_MATRIX_SCALE | 0x10);

        Vec3 offset = {unit(random), unit(random), unit(random)};
        const float shift[3][4] = {{1, 0, 0, offset.x}, {0, 1, 0, offset.y}, {0, 0, 1, offset.z}};
        GrMatrix translated, expected;
        // Translating on the right moves the point before left acts, so the offset is itself
        // rotated and scaled. Translating on the left, further down, just adds the offset to
        // column 3.
        GrMatrixPostTranslate(&translated, left, offset);
        GrMatrixPostMultiplyRows(&expected, left, shift, 0);
        ExpectRows(translated, expected.m, 1e-4f);
        GrMatrixPreTranslate(&translated, offset, left);
        GrMatrixPreMultiplyRows(&expected, shift, 0, left);
        ExpectRows(translated, expected.m, 1e-4f);
        // A translation has no flag of its own, so the flags stay those of the matrix.
        EXPECT_EQ(translated.flags, left.flags);
    }

    // The flags join even when the values cancel.
    GrMatrix a = Rows(IDENTITY, GR_MATRIX_ROTATION), b = Rows(IDENTITY, GR_MATRIX_SCALE), out;
    GrMatrixMultiply(&out, a, b);
    EXPECT_EQ(out.flags, GR_MATRIX_ROTATION | GR_MATRIX_SCALE);

    // The output may be an operand.
    GrMatrix twice = RandomMatrix(random), copy = twice, expected;
    // The expected square comes from a separate copy, because the call below overwrites its own
    // input. Writing elements straight into the output would spoil operands that are still to be
    // read.
    GrMatrixProduct(&expected, copy, copy);
    GrMatrixProduct(&twice, twice, twice);
    ExpectRows(twice, expected.m, 0);
}

TEST(GrMatrix, Invert) {
    const float scaled[3][4] = {{2, 0, 0, 2}, {0, 2, 0, 0}, {0, 0, 2, 0}};
    GrMatrix matrix = Rows(scaled, GR_MATRIX_SCALE);
    GrMatrixInvert(&matrix);
    // The inverse halves, then undoes the move: the translation is -(0.5 * 2) = -1.
    const float inverse[3][4] = {{0.5f, 0, 0, -1}, {0, 0.5f, 0, 0}, {0, 0, 0.5f, 0}};
    ExpectRows(matrix, inverse, 0);
    EXPECT_EQ(matrix.flags, GR_MATRIX_SCALE);

    // A negative determinant (a mirror) and a singular matrix both give zeros, flags kept.
    const float zero[3][4] = {};
    const float mirror[3][4] = {{-1, 0, 0, 3}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    const float flat[3][4] = {{1, 0, 0, 3}, {0, 1, 0, 0}, {0, 0, 0, 0}};
    // The determinants are -1 and 0. The matrix is rebuilt on each turn because inversion works in
    // place and the turn before left zeros in it.
    for (const auto* rows : {mirror, flat}) {
        matrix = Rows(rows, GR_MATRIX_ROTATION);
        GrMatrixInvert(&matrix);
        ExpectRows(matrix, zero, 0);
        EXPECT_EQ(matrix.flags, GR_MATRIX_ROTATION);
    }

    std::mt19937 random(3);
    for (unsigned trial = 0; trial < 20; ++trial) {
        GrMatrix m = RandomMatrix(random), inverted = m, product;
        GrMatrixInvert(&inverted);
        // Multiplies in both orders, since the translation is cancelled in a different way on each
        // side.
        GrMatrixProduct(&product, m, inverted);
        ExpectRows(product, IDENTITY, 1e-4f);
        GrMatrixProduct(&product, inverted, m);
        ExpectRows(product, IDENTITY, 1e-4f);
    }
}

TEST(GrMatrix, InvertRigid) {
    // A rotation about z scaled by 2 and moved.
    const float rows[3][4] = {{0, -2, 0, 1}, {2, 0, 0, 2}, {0, 0, 2, 3}};
    GrMatrix m = Rows(rows, GR_MATRIX_ROTATION | GR_MATRIX_SCALE), inverted = m, product;
    // The inverse of a uniformly scaled rotation is its transpose divided by the squared scale,
    // here 4. Row 0 becomes {0, 0.5, 0} and the translation (-1, 0.5, -1.5).
    GrMatrixInvertRigid(&inverted);
    EXPECT_EQ(inverted.flags, m.flags);
    GrMatrixProduct(&product, m, inverted);
    ExpectRows(product, IDENTITY, 1e-6f);
}

TEST(GrMatrixDeathTest, InvertRigidRefusesShearAndNonUniformScale) {
    // The values would do; the flags decide.
    GrMatrix sheared = Rows(IDENTITY, GR_MATRIX_SHEAR);
    // The pattern is a regular expression matched against the failed assertion's text, hence the
    // escaped brackets and bar. The call dies in a child process, so this process carries on.
    EXPECT_DEATH(GrMatrixInvertRigid(&sheared), "!\\(flags & \\(GR_MATRIX_NON_UNIFORM_SCALE \\| GR_MATRIX_SHEAR\\)\\)");
    GrMatrix stretched = Rows(IDENTITY, GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE);
    EXPECT_DEATH(GrMatrixInvertRigid(&stretched), "GR_MATRIX_NON_UNIFORM_SCALE");
    Vec3 out;
    // The condition expected here names non-uniform scale alone, whereas the one for
    // GrMatrixInvertRigid names shear as well.
    EXPECT_DEATH(GrMatrixInverseTransformPoint(stretched, &out, 0, 0, 0), "!\\(flags & GR_MATRIX_NON_UNIFORM_SCALE\\)");
}

TEST(GrMatrix, InverseTransforms) {
    // Uniform scale 2, then a move by (1, 0, 0).
    const float rows[3][4] = {{2, 0, 0, 1}, {0, 2, 0, 0}, {0, 0, 2, 0}};
    GrMatrix m = Rows(rows, GR_MATRIX_SCALE);
    Vec3 out;
    // Undoes the move and then the scale: (3 - 1) / 2 = 1.
    GrMatrixInverseTransformPoint(m, &out, 3, 0, 0);
    ExpectPoint(out, 1, 0, 0, 0);
    // A vector has no position, so the translation is ignored: 4 / 2 = 2 and 2 / 2 = 1.
    GrMatrixInverseTransformVector(m, &out, 4, 2, 0);
    ExpectPoint(out, 2, 1, 0, 0);

    // Without the scale flag only the transpose is applied.
    m.flags = 0;
    // The transpose still multiplies by 2 and nothing divides by the squared scale: (3 - 1) * 2 =
    // 4. Correct flags are thus a precondition of the inverse transforms.
    GrMatrixInverseTransformPoint(m, &out, 3, 0, 0);
    ExpectPoint(out, 4, 0, 0, 0);
}

TEST(GrMatrix, GetScaleFollowsTheFlags) {
    const float rows[3][4] = {{3, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 5, 0}};
    // With no scale flag the answer is 1 whatever the values. With uniform scale one axis stands
    // for all, here 3; with non-uniform scale the largest, 5, is returned.
    EXPECT_EQ(GrMatrixGetScale(Rows(rows, 0)), 1.0f);
    EXPECT_NEAR(GrMatrixGetScale(Rows(rows, GR_MATRIX_SCALE)), 3, 0.02f);
    EXPECT_NEAR(GrMatrixGetScale(Rows(rows, GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE)), 5, 0.03f);
}

TEST(GrMatrix, Strip) {
    // A rotation about z with uniform scale 3 and a translation.
    const float rows[3][4] = {{0, -3, 0, 7}, {3, 0, 0, 8}, {0, 0, 3, 9}};
    const uint32_t flags = GR_MATRIX_ROTATION | GR_MATRIX_SCALE;
    struct Case {
        unsigned strip;
        float expected[3][4];
        uint32_t flags;
    };
    // Removing a part clears its flag and leaves the others alone. Without rotation, the axes
    // return to the diagonal but keep length 3; without scale, they keep their direction at length
    // 1. Removing the translation changes no flag.
    const Case cases[] = {
        {GR_MATRIX_STRIP_ROTATION, {{3, 0, 0, 7}, {0, 3, 0, 8}, {0, 0, 3, 9}}, GR_MATRIX_SCALE},
        {GR_MATRIX_STRIP_SCALE, {{0, -1, 0, 7}, {1, 0, 0, 8}, {0, 0, 1, 9}}, GR_MATRIX_ROTATION},
        {GR_MATRIX_STRIP_ROTATION | GR_MATRIX_STRIP_SCALE, {{1, 0, 0, 7}, {0, 1, 0, 8}, {0, 0, 1, 9}}, 0},
        {GR_MATRIX_STRIP_TRANSLATION, {{0, -3, 0, 0}, {3, 0, 0, 0}, {0, 0, 3, 0}}, flags},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strip);
        GrMatrix m = Rows(rows, flags);
        GrMatrixStrip(&m, c.strip);
        // Lengths come from the table square roots.
        ExpectRows(m, c.expected, 0.02f);
        EXPECT_EQ(m.flags, c.flags);
    }
}

TEST(GrMatrix, SetLookDir) {
    // The forward vector is used as given; the other axes are unit length.
    GrMatrix m;
    // Each translation entry is minus the dot product of its row with the position. The forward
    // row keeps its length 2, so the last entry is -(2 * 3) = -6.
    GrMatrixSetLookDir(&m, Vec3{1, 2, 3}, Vec3{0, 0, 2}, Vec3{0, 1, 0});
    const float rows[3][4] = {{1, 0, 0, -1}, {0, 1, 0, -2}, {0, 0, 2, -6}};
    ExpectRows(m, rows, 0);
    // The scale flag stays clear even though the third row has length 2.
    EXPECT_EQ(m.flags, GR_MATRIX_ROTATION);
}

TEST(GrMatrix, RowVectorFormAndCross) {
    const float rows[3][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    float out[16];
    GrMatrixToRowVector4(Rows(rows, 0), out);
    // The output is the transpose, with m[i][j] at out[4 * j + i]. The translation 4, 8, 12 lands
    // in elements 12 to 14, and the added fourth column is 0, 0, 0, 1.
    const float expected[16] = {1, 5, 9, 0, 2, 6, 10, 0, 3, 7, 11, 0, 4, 8, 12, 1};
    for (unsigned i = 0; i < 16; ++i)
        EXPECT_EQ(out[i], expected[i]) << i;

    Vec3 a = {1, 0, 0};
    // The output is also the first operand. If x were stored before z is computed, z would come
    // out as 0 * 1 - 0 * 0 = 0 instead of 1. The function returns its output pointer.
    EXPECT_EQ(Vec3Cross(&a, a, Vec3{0, 1, 0}), &a);
    ExpectPoint(a, 0, 0, 1, 0);
}

} // namespace gr_matrix_test
