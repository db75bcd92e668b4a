/*
 * Builds, combines, inverts and takes apart 3 × 4 affine transforms, and keeps beside the rows a
 * flags word that tells later calls which shortcuts hold. The setters work the flags out from the
 * numbers, or assign them outright for a camera. The products join the flags of both operands, the
 * inverses leave them alone, and the strip clears bits. The scale query and the inverse point and
 * vector transforms choose their path by the flags instead of the rows, so the flags have to match
 * the rows before those are called.
 */
#include <emmintrin.h>

#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrMatrix.h"

// Squared lengths within this of each other, or of 1, count as equal.
constexpr float CLASSIFY_TOLERANCE = 0.01f;

Vec3* Vec3Cross(Vec3* out, const Vec3& a, const Vec3& b) {
    // All three components are worked out before the store: with out being a or b, an early write
    // would feed into the components still to come.
    Vec3 cross = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    *out = cross;
    return out;
}

static float Dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The vector must not be zero: the length would be 0 and each component 0 / 0, a NaN.
static Vec3 Normalize(const Vec3& v) {
    float length = std::sqrt(Dot(v, v));
    return {v.x / length, v.y / length, v.z / length};
}

void GrMatrixSetIdentity(GrMatrix* matrix) {
    *matrix = GrMatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0};
}

// Leaves out the fourth element, the translation: a row (0, 2, 0, 9) gives 4.
static float RowLengthSq(const float row[4]) {
    return row[0] * row[0] + row[1] * row[1] + row[2] * row[2];
}

void GrMatrixSetRows(GrMatrix* matrix, const float rows[3][4]) {
    for (unsigned i = 0; i < 3; ++i)
        for (unsigned j = 0; j < 4; ++j)
            matrix->m[i][j] = rows[i][j];
    const float(*m)[4] = matrix->m;
    uint32_t flags = 0;
    // The off-diagonal test is exact, unlike the length tests below: the smallest non-zero term
    // sets the rotation bit.
    if (m[0][1] != 0 || m[0][2] != 0 || m[1][0] != 0 || m[1][2] != 0 || m[2][0] != 0 || m[2][1] != 0)
        flags = GR_MATRIX_ROTATION;
    // A mirrored axis is no identity: the paths taken on a clear flags word would drop it.
    if (m[0][0] < 0 || m[1][1] < 0 || m[2][2] < 0) flags = GR_MATRIX_ROTATION;
    // Comparing squares saves the roots but roughly doubles a small deviation: a scale of 1.004
    // squares to about 1.008 and passes as 1, while 1.01 squares to 1.0201 and is flagged.
    float l0 = RowLengthSq(m[0]), l1 = RowLengthSq(m[1]), l2 = RowLengthSq(m[2]);
    if (std::fabs(l0 - 1) > CLASSIFY_TOLERANCE || std::fabs(l1 - 1) > CLASSIFY_TOLERANCE ||
        std::fabs(l2 - 1) > CLASSIFY_TOLERANCE) {
        flags |= GR_MATRIX_SCALE;
        // Rows 1 and 2 are compared with row 0 and not with each other, so squared lengths 4,
        // 4.009 and 3.991 still count as uniform.
        if (std::fabs(l0 - l1) > CLASSIFY_TOLERANCE || std::fabs(l0 - l2) > CLASSIFY_TOLERANCE)
            flags |= GR_MATRIX_NON_UNIFORM_SCALE;
    }
    matrix->flags = flags;
}

void GrMatrixSet2d(GrMatrix* matrix, const float rowX[3], const float rowY[3]) {
    // The offsets c and f go to the fourth column and the third row stays (0, 0, 1, 0). With rowX
    // (2, 0, 0.5), u = 1 maps to 2.5.
    float a = rowX[0], b = rowX[1], c = rowX[2], d = rowY[0], e = rowY[1], f = rowY[2];
    *matrix = GrMatrix{{{a, b, 0, c}, {d, e, 0, f}, {0, 0, 1, 0}}, 0};
    uint32_t flags = 0;
    if (b != 0 || d != 0 || a < 0 || e < 0) flags = GR_MATRIX_ROTATION;
    // Uniform refers to the two texture axes here; the third row takes no part. a = e = 2 with b =
    // d = 0 sets the scale bit alone, a = 2 with e = 1 the non-uniform bit as well.
    float l0 = a * a + b * b, l1 = d * d + e * e;
    if (std::fabs(l0 - 1) > CLASSIFY_TOLERANCE || std::fabs(l1 - 1) > CLASSIFY_TOLERANCE) {
        flags |= GR_MATRIX_SCALE;
        if (std::fabs(l0 - l1) > CLASSIFY_TOLERANCE) flags |= GR_MATRIX_NON_UNIFORM_SCALE;
    }
    matrix->flags = flags;
}

// The rows become the camera's axes, so the matrix takes world points into camera space. Forward
// (0, 1, 0) with up (0, 0, 1) gives side (-1, 0, 0) and an up axis of (0, 0, 1). An up parallel to
// forward has a zero cross product, which Normalize cannot handle.
void GrMatrixSetLookDir(GrMatrix* matrix, const Vec3& position, const Vec3& forward, const Vec3& up) {
    Vec3 side, upAxis;
    side = Normalize(*Vec3Cross(&side, up, forward));
    // Side is already perpendicular to forward, so this second product replaces the up hint with
    // an axis square to both; its length is that of forward, hence the normalising.
    upAxis = Normalize(*Vec3Cross(&upAxis, forward, side));
    const Vec3* axes[3] = {&side, &upAxis, &forward};
    for (unsigned i = 0; i < 3; ++i) {
        const Vec3& axis = *axes[i];
        matrix->m[i][0] = axis.x;
        matrix->m[i][1] = axis.y;
        matrix->m[i][2] = axis.z;
        // Chosen so that position itself maps to the origin.
        matrix->m[i][3] = -Dot(axis, position);
    }
    // No scale bit is set whatever the length of forward, so GrMatrixGetScale answers 1; callers
    // should pass a unit vector.
    matrix->flags = GR_MATRIX_ROTATION;
}

// Both operands as 4 × 4 matrices with the last row (0, 0, 0, 1): each output row is the right rows weighted by
// a left row, four lanes at once, summed in the scalar order. The translation lane then adds the left row's own;
// the other lanes add -0, which leaves every value as it was.
static inline __attribute__((always_inline)) void Product(float out[3][4], const float left[3][4],
                                                          const float right[3][4]) {
    const __m128 lane3 = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
    // Masking alone would leave +0 in the first three lanes, and -0 + +0 is +0, which would lose
    // the sign of a zero sum.
    const __m128 negativeZero = _mm_setr_ps(-0.0f, -0.0f, -0.0f, 0.0f);
    const __m128 r0 = _mm_loadu_ps(right[0]), r1 = _mm_loadu_ps(right[1]), r2 = _mm_loadu_ps(right[2]);
    auto row = [&](const float* weights) {
        __m128 l = _mm_loadu_ps(weights);
        __m128 sum = _mm_add_ps(_mm_mul_ps(_mm_shuffle_ps(l, l, 0x00), r0), _mm_mul_ps(_mm_shuffle_ps(l, l, 0x55), r1));
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_shuffle_ps(l, l, 0xAA), r2));
        return _mm_add_ps(sum, _mm_or_ps(_mm_and_ps(l, lane3), negativeZero));
    };
    // All three rows are finished before the first store, because out may be the same array as
    // left or right.
    __m128 o0 = row(left[0]), o1 = row(left[1]), o2 = row(left[2]);
    _mm_storeu_ps(out[0], o0);
    _mm_storeu_ps(out[1], o1);
    _mm_storeu_ps(out[2], o2);
}

void GrMatrixMultiply(GrMatrix* out, const GrMatrix& left, const GrMatrix& right) {
    GrMatrixProduct(out, left, right);
}

void GrMatrixProduct(GrMatrix* out, const GrMatrix& left, const GrMatrix& right) {
    // The union can overstate: a scale by 2 times a scale by 0.5 keeps the scale bit although the
    // product has unit rows.
    uint32_t flags = left.flags | right.flags;
    Product(out->m, left.m, right.m);
    out->flags = flags;
}

// Applies rows first, then source. Bare rows carry no flags, so the caller passes theirs; a scale
// left out there would make GrMatrixGetScale return 1 for a scaled result.
void GrMatrixPostMultiplyRows(GrMatrix* out, const GrMatrix& source, const float rows[3][4], uint32_t flags) {
    flags |= source.flags;
    Product(out->m, source.m, rows);
    out->flags = flags;
}

// The mirror case: source acts first, then rows.
void GrMatrixPreMultiplyRows(GrMatrix* out, const float rows[3][4], uint32_t flags, const GrMatrix& source) {
    flags |= source.flags;
    Product(out->m, rows, source.m);
    out->flags = flags;
}

void GrMatrixPreTranslate(GrMatrix* out, const Vec3& offset, const GrMatrix& source) {
    *out = source;
    // The offset acts after source, so it is added to the translation unscaled and unrotated, and
    // the flags stay valid.
    out->m[0][3] += offset.x;
    out->m[1][3] += offset.y;
    out->m[2][3] += offset.z;
}

void GrMatrixPostTranslate(GrMatrix* out, const GrMatrix& source, const Vec3& offset) {
    // Here the offset acts before source, so the new translation is the offset as source maps it.
    // With a scale of 2 and a translation of 1 in x, an offset of 3 gives 2 · 3 + 1 = 7, where
    // GrMatrixPreTranslate gives 4.
    Vec3 moved;
    GrMatrixTransformPoint(source, &moved, offset);
    *out = source;
    out->m[0][3] = moved.x;
    out->m[1][3] = moved.y;
    out->m[2][3] = moved.z;
}

// Expects the 3 × 3 part of m to be inverted already and t to be a copy of the old translation:
// the first pass overwrites m[0][3], whose old value the later passes still need.
static void InverseTranslation(float m[3][4], const float t[3]) {
    for (unsigned i = 0; i < 3; ++i)
        m[i][3] = -(m[i][0] * t[0] + m[i][1] * t[1] + m[i][2] * t[2]);
}

// (x1 y2 - x2 y1, x2 y0 - x0 y2, x0 y1 - x1 y0) in the first three lanes.
static inline __m128 Cross(__m128 x, __m128 y) {
    __m128 xYzx = _mm_shuffle_ps(x, x, _MM_SHUFFLE(3, 0, 2, 1)), xZxy = _mm_shuffle_ps(x, x, _MM_SHUFFLE(3, 1, 0, 2));
    __m128 yYzx = _mm_shuffle_ps(y, y, _MM_SHUFFLE(3, 0, 2, 1)), yZxy = _mm_shuffle_ps(y, y, _MM_SHUFFLE(3, 1, 0, 2));
    // Lane 3 is x3 · y3 less itself and has no meaning; GrMatrixInvert drops it after the
    // transpose.
    return _mm_sub_ps(_mm_mul_ps(xYzx, yZxy), _mm_mul_ps(xZxy, yYzx));
}

// The adjugate's columns are the cross products of the rows (b x c, c x a, a x b), each term the same products
// and differences as the cofactors written out, so the results keep every bit.
void GrMatrixInvert(GrMatrix* matrix) {
    float(*m)[4] = matrix->m;
    __m128 a = _mm_loadu_ps(m[0]), b = _mm_loadu_ps(m[1]), c = _mm_loadu_ps(m[2]);
    __m128 bc = Cross(b, c), ca = Cross(c, a), ab = Cross(a, b);
    alignas(16) float bcLanes[4], caLanes[4], abLanes[4];
    _mm_store_ps(bcLanes, bc);
    _mm_store_ps(caLanes, ca);
    _mm_store_ps(abLanes, ab);
    // Expands the determinant along the third column, reusing cofactors already in the cross
    // products.
    float det = m[2][2] * abLanes[2] + m[1][2] * caLanes[2] + m[0][2] * bcLanes[2];
    // Written as a negation so that a NaN determinant also ends here. The limit catches small
    // scales too: a uniform 0.002 has the determinant 8e-9 and gives zeros.
    if (!(det > 1e-8f)) {
        for (unsigned i = 0; i < 3; ++i)
            for (unsigned j = 0; j < 4; ++j)
                m[i][j] = 0;
        return;
    }
    __m128 inverseDet = _mm_set1_ps(1 / det);
    __m128 column0 = _mm_mul_ps(bc, inverseDet), column1 = _mm_mul_ps(ca, inverseDet);
    __m128 column2 = _mm_mul_ps(ab, inverseDet);
    // The old translation is taken through the inverted 3 × 3 part and negated by flipping the
    // sign bits; it has to be read before the stores below replace it.
    __m128 moved = _mm_add_ps(_mm_mul_ps(column0, _mm_set1_ps(m[0][3])), _mm_mul_ps(column1, _mm_set1_ps(m[1][3])));
    moved = _mm_add_ps(moved, _mm_mul_ps(column2, _mm_set1_ps(m[2][3])));
    __m128 translation = _mm_xor_ps(moved, _mm_set1_ps(-0.0f));
    // Turns the three columns and the translation into rows, the translation landing in lane 3 of
    // each. The fourth row holds the unused lanes and is not stored.
    _MM_TRANSPOSE4_PS(column0, column1, column2, translation);
    _mm_storeu_ps(m[0], column0);
    _mm_storeu_ps(m[1], column1);
    _mm_storeu_ps(m[2], column2);
}

void GrMatrixInvertRigid(GrMatrix* matrix) {
    uint32_t flags = matrix->flags;
    // clang-format off
    ASSERT(!(flags & (GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR)));
    // clang-format on
    float(*m)[4] = matrix->m;
    // For a rotation scaled by s the inverse is the transpose over s². One row supplies s², which
    // is why uneven scale is refused, and it must not be zero. With scale 2, k is 0.25 and a 2 on
    // the diagonal becomes 0.5.
    float k = 1 / RowLengthSq(m[0]);
    // Transposing straight into m would overwrite elements that are still to be read.
    float linear[3][3];
    for (unsigned i = 0; i < 3; ++i)
        for (unsigned j = 0; j < 3; ++j)
            linear[i][j] = k * m[j][i];
    float t[3] = {m[0][3], m[1][3], m[2][3]};
    for (unsigned i = 0; i < 3; ++i)
        for (unsigned j = 0; j < 3; ++j)
            m[i][j] = linear[i][j];
    InverseTranslation(m, t);
}

void GrMatrixStrip(GrMatrix* matrix, unsigned stripFlags) {
    float(*m)[4] = matrix->m;
    bool rotation = stripFlags & GR_MATRIX_STRIP_ROTATION, scale = stripFlags & GR_MATRIX_STRIP_SCALE;
    if (rotation || scale) {
        for (unsigned i = 0; i < 3; ++i) {
            // The squared length turns into the factor the row needs. For a first row (0, 2, 0),
            // stripping rotation leaves (2, 0, 0), stripping scale leaves (0, 1, 0), and stripping
            // both leaves (1, 0, 0).
            float length = RowLengthSq(m[i]);
            if (rotation && scale)
                length = 1;
            else if (rotation)
                MathSqrt(&length);
            else
                MathRecipSqrt(&length);
            for (unsigned j = 0; j < 3; ++j) {
                if (scale && !rotation)
                    m[i][j] *= length;
                else
                    m[i][j] = i == j ? length : 0;
            }
        }
    }
    // Translation has no flag bit, so there is none to clear for it.
    if (stripFlags & GR_MATRIX_STRIP_TRANSLATION) m[0][3] = m[1][3] = m[2][3] = 0;
    if (scale) matrix->flags &= ~(GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE);
    if (rotation) matrix->flags &= ~GR_MATRIX_ROTATION;
}

float GrMatrixGetScale(const GrMatrix& matrix) {
    if (!(matrix.flags & GR_MATRIX_SCALE)) return 1;
    float lengthSq = RowLengthSq(matrix.m[0]);
    if (matrix.flags & GR_MATRIX_NON_UNIFORM_SCALE) {
        // The rows are compared as squares, so one root at the end is enough.
        lengthSq = std::fmax(lengthSq, RowLengthSq(matrix.m[1]));
        lengthSq = std::fmax(lengthSq, RowLengthSq(matrix.m[2]));
    }
    MathSqrt(&lengthSq);
    return lengthSq;
}

void GrMatrixInverseTransformVector(const GrMatrix& matrix, Vec3* out, float x, float y, float z) {
    uint32_t flags = matrix.flags;
    ASSERT(!(flags & GR_MATRIX_NON_UNIFORM_SCALE));
    const float(*m)[4] = matrix.m;
    // Multiplies by the transpose, that is, by the columns of m.
    Vec3 result = {m[0][0] * x + m[1][0] * y + m[2][0] * z, m[0][1] * x + m[1][1] * y + m[2][1] * z,
                   m[0][2] * x + m[1][2] * y + m[2][2] * z};
    if (flags & GR_MATRIX_SCALE) {
        // The transpose carries the scale once more instead of undoing it, so it is divided out
        // twice: with scale 2, x = 6 gives 12, then 12 / 4 = 3. The first column serves as well as
        // a row, both having length s in a uniformly scaled rotation.
        float scaleSq = m[0][0] * m[0][0] + m[1][0] * m[1][0] + m[2][0] * m[2][0];
        result = {result.x / scaleSq, result.y / scaleSq, result.z / scaleSq};
    }
    *out = result;
}

void GrMatrixInverseTransformPoint(const GrMatrix& matrix, Vec3* out, float x, float y, float z) {
    // The forward transform adds the translation last, so the inverse removes it first.
    GrMatrixInverseTransformVector(matrix, out, x - matrix.m[0][3], y - matrix.m[1][3], z - matrix.m[2][3]);
}

void GrMatrixToRowVector4(const GrMatrix& matrix, float out[16]) {
    // Output row r is column r of the record, which puts the translation in out[12] to out[14].
    for (unsigned row = 0; row < 4; ++row) {
        for (unsigned column = 0; column < 3; ++column)
            out[row * 4 + column] = matrix.m[column][row];
        out[row * 4 + 3] = row == 3 ? 1.0f : 0.0f;
    }
}
