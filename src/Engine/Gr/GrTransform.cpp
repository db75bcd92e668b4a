/*
 * Keeps a stack of matrices for each transform and applies the current one to points and vectors.
 * A push only notes which record is current; later changes go into records above it, so a pop just
 * moves the index back. The projection has a companion stack, s_mirror, for its inverse:
 * multiplying, rotating, scaling and translating put the inverse factor on the opposite side
 * there, so Apply needs no matrix inversion. Changes reported through Changed release the current
 * frustum when they concern the projection or the view.
 */
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Engine/Gr/GrFrustum.h"
#include "Engine/Gr/GrTransformLocal.h"

namespace {

// Index 0 is the base level, which leaves 29 nested pushes and, below, 95 records above the
// identity.
constexpr unsigned PUSH_COUNT = 30;
constexpr unsigned MATRIX_COUNT = 96;

// Record 0 is the start-up identity and is never written: every write goes above a push level's saved record.
struct GrTransformStack {
    // Entry i is the index of the record that was current when level i was pushed. Records up to
    // the current level's entry are saved and must not be written.
    uint32_t m_push[PUSH_COUNT] = {};
    uint32_t m_pushIndex = 0;
    GrMatrix m_matrix[MATRIX_COUNT] = {{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0}};
    uint32_t m_matrixIndex = 0;

    GrMatrix& Current() { return m_matrix[m_matrixIndex]; }

    // The record above the current one, made current.
    GrMatrix& Next() {
        ++m_matrixIndex;
        ASSERT(m_matrixIndex != MATRIX_COUNT);
        return m_matrix[m_matrixIndex];
    }

    // Copies no matrix. The saved record stays current until the first change moves on to a new
    // one.
    void Push() {
        ++m_pushIndex;
        ASSERT(m_pushIndex != PUSH_COUNT);
        m_push[m_pushIndex] = m_matrixIndex;
    }

    // Goes back to the record that was current before the oldest of the popped pushes. From level
    // 3, Pop(2) leaves level 1 and the record in m_push[2].
    void Pop(unsigned popCount) {
        // A count of 0 would read the entry above the current level, which holds no live push.
        ASSERT(popCount);
        ASSERT(m_pushIndex >= popCount);
        m_pushIndex -= popCount;
        m_matrixIndex = m_push[m_pushIndex + 1];
    }

    // Returns to a saved record without giving up its level. At level 2, Restore(1) pushes to 3,
    // steps back to 2 and takes m_push[2], which undoes the changes made since that push.
    // Restore(0) is a plain push.
    void Restore(unsigned popCount) {
        Push();
        ASSERT(m_pushIndex >= popCount);
        m_pushIndex -= popCount;
        m_matrixIndex = m_push[m_pushIndex];
    }

    // The first record above the push level, made current.
    GrMatrix& Load() {
        // Drops what was added since the push, yet leaves the saved record intact for Pop.
        m_matrixIndex = m_push[m_pushIndex] + 1;
        ASSERT(m_matrixIndex != MATRIX_COUNT);
        return m_matrix[m_matrixIndex];
    }

    // The current record to change in place; a copy of it when the push level saved it.
    GrMatrix& Writable() {
        // Once past the saved record, repeated edits reuse the same one, so a run of translations
        // costs a single record.
        if (m_matrixIndex == m_push[m_pushIndex]) {
            // Bound before Next moves the index; afterwards Current would name the destination.
            const GrMatrix& saved = Current();
            Next() = saved;
        }
        return Current();
    }
};

} // namespace

// The public stacks, then the projection's inverse.
static GrTransformStack s_stacks[GR_TRANSFORMS + 1];
// Sits just past the public range, so Stack, which checks its argument, cannot hand it out.
static GrTransformStack& s_mirror = s_stacks[GR_TRANSFORMS];

static GrTransformStack& Stack(unsigned transform) {
    IGrTransform::Check(transform);
    return s_stacks[transform];
}

static void Changed(unsigned transform) {
    if (transform == GR_TRANSFORM_PROJECTION || transform == GR_TRANSFORM_VIEW) IGrFrustumReleaseCurrent();
}

void IGrTransform::Check(unsigned transform) {
    ASSERT(transform < GR_TRANSFORMS);
}

// Writes the product into a new record and leaves the old one as it was. The flags must describe
// the rows, since GrTransformPopInverse picks its inversion by the flags of the current matrix.
void IGrTransform::Append(unsigned transform, const float rows[3][4], uint32_t flags) {
    GrTransformStack& stack = Stack(transform);
    const GrMatrix& current = stack.Current();
    GrMatrixPostMultiplyRows(&stack.Next(), current, rows, flags);
    Changed(transform);
}

// Because (A × B)⁻¹ is B⁻¹ × A⁻¹, the inverse factor is multiplied on the side opposite to Append.
// The functions here call it right after Append, with the inverse of the same rows.
void IGrTransform::AppendMirror(const float inverse[3][4], uint32_t flags) {
    const GrMatrix& current = s_mirror.Current();
    GrMatrixPreMultiplyRows(&s_mirror.Next(), inverse, flags, current);
}

const GrMatrix& IGrTransform::Mirror() {
    return s_mirror.Current();
}

void GrTransformPush(unsigned transform) {
    Stack(transform).Push();
    if (transform == GR_TRANSFORM_PROJECTION) s_mirror.Push();
    Changed(transform);
}

void GrTransformPop(unsigned transform, unsigned popCount) {
    Stack(transform).Pop(popCount);
    if (transform == GR_TRANSFORM_PROJECTION) s_mirror.Pop(popCount);
    Changed(transform);
}

void GrTransformRestore(unsigned transform, unsigned popCount) {
    Stack(transform).Restore(popCount);
    if (transform == GR_TRANSFORM_PROJECTION) s_mirror.Restore(popCount);
    Changed(transform);
}

// Closes one push level and leaves the inverse of its matrix multiplied with the saved one as the
// current matrix. It needs an open push, which Pop asserts.
void GrTransformPopInverse(unsigned transform) {
    GrTransformStack& stack = Stack(transform);
    // A copy, because the product can overwrite this record: with the saved matrix at 4 and this
    // one at 5, Pop returns to 4 and Next writes 5. The mirror still needs the old value after
    // that.
    GrMatrix closed = stack.Current();
    GrMatrix inverse;
    if (transform == GR_TRANSFORM_PROJECTION) {
        inverse = s_mirror.Current();
    } else {
        inverse = closed;
        // The rigid inverse does not cover uneven scale or shear, so those take the general
        // inversion.
        if (closed.flags & (GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR))
            GrMatrixInvert(&inverse);
        else
            GrMatrixInvertRigid(&inverse);
    }
    stack.Pop(1);
    const GrMatrix& saved = stack.Current();
    GrMatrixProduct(&stack.Next(), inverse, saved);
    if (transform == GR_TRANSFORM_PROJECTION) {
        // The inverse of closed⁻¹ × saved is saved⁻¹ × closed.
        s_mirror.Pop(1);
        const GrMatrix& savedInverse = s_mirror.Current();
        GrMatrixProduct(&s_mirror.Next(), savedInverse, closed);
    }
    Changed(transform);
}

// Replaces only what the current push level has added; a later pop still finds the saved matrix.
void GrTransformLoadIdentity(unsigned transform) {
    GrMatrixSetIdentity(&Stack(transform).Load());
    if (transform == GR_TRANSFORM_PROJECTION) GrMatrixSetIdentity(&s_mirror.Load());
    Changed(transform);
}

void GrTransformLoadMatrix(unsigned transform, const GrMatrix& matrix) {
    Stack(transform).Load() = matrix;
}

// Points into the live stack. A later translation may change the record in place, and other calls
// may reuse it, so copy the matrix to keep it.
const GrMatrix* GrTransformGetMatrix(unsigned transform) {
    return &Stack(transform).Current();
}

// The inverse of a rotation: its transpose, with the translation taken back through it.
static void TransposeRows(float out[3][4], const float rows[3][4]) {
    for (unsigned i = 0; i < 3; ++i) {
        for (unsigned j = 0; j < 3; ++j)
            out[i][j] = rows[j][i];
        // With rows {0, -1, 0, 5}, {1, 0, 0, 0}, {0, 0, 1, 0}, the second output row becomes {-1,
        // 0, 0, 5}: x' = 5 - y turns back into y = 5 - x'.
        out[i][3] = -(rows[0][i] * rows[0][3] + rows[1][i] * rows[1][3] + rows[2][i] * rows[2][3]);
    }
}

// The rows must be a pure rotation with an optional translation. They are flagged as a rotation,
// and the mirror inverts them by transposing, which would be wrong for scaled rows.
void GrTransformMultiply(unsigned transform, const float rows[3][4]) {
    IGrTransform::Append(transform, rows, GR_MATRIX_ROTATION);
    if (transform == GR_TRANSFORM_PROJECTION) {
        float inverse[3][4];
        TransposeRows(inverse, rows);
        IGrTransform::AppendMirror(inverse, GR_MATRIX_ROTATION);
    }
}

void GrTransformMultiplyInverseView(unsigned transform) {
    GrMatrix view = s_stacks[GR_TRANSFORM_VIEW].Current();
    GrMatrix inverse = view;
    // A rigid inverse fits the view because the scale functions assert that they are not given it.
    GrMatrixInvertRigid(&inverse);
    IGrTransform::Append(transform, inverse.m, inverse.flags);
    // The factor appended was the view's inverse, so its own inverse is the view itself.
    if (transform == GR_TRANSFORM_PROJECTION) IGrTransform::AppendMirror(view.m, view.flags);
}

void GrTransformTranslate(unsigned transform, const Vec3& offset) {
    GrMatrix& current = Stack(transform).Writable();
    GrMatrixPostTranslate(&current, current, offset);
    if (transform == GR_TRANSFORM_PROJECTION) {
        GrMatrix& mirror = s_mirror.Writable();
        // Moving by (3, 0, 0) is undone by (-3, 0, 0), applied on the other side.
        GrMatrixPreTranslate(&mirror, Vec3{-offset.x, -offset.y, -offset.z}, mirror);
    }
    Changed(transform);
}

void GrTransformRotate(unsigned transform, float angle, const Vec3& axis) {
    IGrTransform::Check(transform);
    float x = axis.x, y = axis.y, z = axis.z;
    float magSq = x * x + y * y + z * z;
    // The formula below holds for a unit axis only; the squared length may be off by less than
    // 0.02.
    ASSERT(fabs(magSq - 1.0f) < 0.02f);
    float c = std::cos(angle), s = std::sin(angle), k = 1 - c;
    // A quarter turn about z has c = 0, s = 1, k = 1 and gives the rows {0, 1, 0}, {-1, 0, 0}, {0,
    // 0, 1}.
    float rows[3][4] = {
        {c + k * x * x, k * x * y + s * z, k * x * z - s * y, 0},
        {k * x * y - s * z, c + k * y * y, k * y * z + s * x, 0},
        {k * x * z + s * y, k * y * z - s * x, c + k * z * z, 0},
    };
    IGrTransform::Append(transform, rows, GR_MATRIX_ROTATION);
    if (transform == GR_TRANSFORM_PROJECTION) {
        float inverse[3][4];
        TransposeRows(inverse, rows);
        IGrTransform::AppendMirror(inverse, GR_MATRIX_ROTATION);
    }
}

// Near-equal components scale uniformly; a negative one mirrors its axis, which the rotation flag stands for.
static uint32_t ScaleFlags(const Vec3& scale) {
    float dxy = scale.x - scale.y, dyz = scale.y - scale.z;
    uint32_t flags = GR_MATRIX_SCALE;
    // A last component of 2.005 beside two of 2 gives 0.000025 and counts as uniform; 2.02 gives
    // 0.0004 and does not. The negated test also makes a NaN non-uniform.
    if (!(dxy * dxy + dyz * dyz < 0.0001f)) flags |= GR_MATRIX_NON_UNIFORM_SCALE;
    if (scale.x < 0 || scale.y < 0 || scale.z < 0) flags |= GR_MATRIX_ROTATION;
    return flags;
}

void GrTransformScale(unsigned transform, const Vec3& scale) {
    IGrTransform::Check(transform);
    // Texture and perturb matrices may mirror or flatten, so they skip the sign checks.
    if (transform != GR_TRANSFORM_TEXTURE && transform != GR_TRANSFORM_PERTURB) {
        ASSERT(scale.x > 0);
        ASSERT(scale.y > 0);
        ASSERT(scale.z > 0);
        ASSERT(transform != GR_TRANSFORM_VIEW);
    }
    float rows[3][4] = {{scale.x, 0, 0, 0}, {0, scale.y, 0, 0}, {0, 0, scale.z, 0}};
    uint32_t flags = ScaleFlags(scale);
    IGrTransform::Append(transform, rows, flags);
    if (transform == GR_TRANSFORM_PROJECTION) {
        ASSERT(scale.x);
        ASSERT(scale.y);
        ASSERT(scale.z);
        float inverse[3][4] = {{1 / scale.x, 0, 0, 0}, {0, 1 / scale.y, 0, 0}, {0, 0, 1 / scale.z, 0}};
        IGrTransform::AppendMirror(inverse, flags);
    }
}

void GrTransformScaleUniform(unsigned transform, float scale) {
    IGrTransform::Check(transform);
    // Only the texture transform is exempt here; perturb must pass the checks too.
    if (transform != GR_TRANSFORM_TEXTURE) {
        ASSERT(scale > 0);
        ASSERT(scale < 10000.0f);
        ASSERT(transform != GR_TRANSFORM_VIEW);
    }
    float rows[3][4] = {{scale, 0, 0, 0}, {0, scale, 0, 0}, {0, 0, scale, 0}};
    uint32_t flags = ScaleFlags(Vec3{scale, scale, scale});
    IGrTransform::Append(transform, rows, flags);
    if (transform == GR_TRANSFORM_PROJECTION) {
        ASSERT(scale);
        float inverse[3][4] = {{1 / scale, 0, 0, 0}, {0, 1 / scale, 0, 0}, {0, 0, 1 / scale, 0}};
        IGrTransform::AppendMirror(inverse, flags);
    }
}

void GrTransformScaleTranslate(unsigned transform, const Vec3& scale, const Vec3& offset) {
    IGrTransform::Check(transform);
    if (transform != GR_TRANSFORM_TEXTURE) {
        ASSERT(scale.x > 0);
        ASSERT(scale.y > 0);
        ASSERT(scale.z > 0);
        ASSERT(transform != GR_TRANSFORM_VIEW);
    }
    float rows[3][4] = {{scale.x, 0, 0, offset.x}, {0, scale.y, 0, offset.y}, {0, 0, scale.z, offset.z}};
    uint32_t flags = ScaleFlags(scale);
    IGrTransform::Append(transform, rows, flags);
    if (transform == GR_TRANSFORM_PROJECTION) {
        // Solving x' = s × x + t for x gives x' / s - t / s. With scale 2 and offset 6, 1 becomes
        // 8, and 8 × 0.5 - 3 is 1 again.
        float inverse[3][4] = {{1 / scale.x, 0, 0, -offset.x / scale.x},
                               {0, 1 / scale.y, 0, -offset.y / scale.y},
                               {0, 0, 1 / scale.z, -offset.z / scale.z}};
        IGrTransform::AppendMirror(inverse, flags);
    }
}

// The up vector must already have unit length. The direction is normalised here, so eye and target
// must not coincide, or the length divided by is zero.
void GrTransformLookAt(unsigned transform, const Vec3& eye, const Vec3& target, const Vec3& up) {
    IGrTransform::Check(transform);
    float upMag = std::sqrt(up.x * up.x + up.y * up.y + up.z * up.z);
    ASSERT(fabs(upMag - 1.0f) < 0.01f);
    Vec3 forward = {target.x - eye.x, target.y - eye.y, target.z - eye.z};
    float length = std::sqrt(forward.x * forward.x + forward.y * forward.y + forward.z * forward.z);
    forward = {forward.x / length, forward.y / length, forward.z / length};
    GrMatrix look;
    GrMatrixSetLookDir(&look, eye, forward, up);
    IGrTransform::Append(transform, look.m, GR_MATRIX_ROTATION);
    if (transform == GR_TRANSFORM_PROJECTION) {
        const float(*m)[4] = look.m;
        // The look matrix moves the eye to the origin, so its inverse is the transposed rotation
        // with the eye itself as translation.
        float inverse[3][4] = {
            {m[0][0], m[1][0], m[2][0], eye.x}, {m[0][1], m[1][1], m[2][1], eye.y}, {m[0][2], m[1][2], m[2][2], eye.z}};
        IGrTransform::AppendMirror(inverse, GR_MATRIX_ROTATION);
    }
}

void GrTransformStrip(unsigned transform, unsigned stripFlags) {
    // Works on a writable record, so a pop brings back the parts stripped here.
    GrMatrixStrip(&Stack(transform).Writable(), stripFlags);
    if (transform == GR_TRANSFORM_PROJECTION) GrMatrixStrip(&s_mirror.Writable(), stripFlags);
    Changed(transform);
}

// Points move with the translation, vectors do not. The projection's inverse is its mirror, applied forward.
static void Apply(unsigned transform, bool inverse, unsigned count, Vec3* items, bool points) {
    const GrMatrix& current = Stack(transform).Current();
    bool mirror = inverse && transform == GR_TRANSFORM_PROJECTION;
    const GrMatrix& matrix = mirror ? s_mirror.Current() : current;
    for (unsigned i = 0; i < count; ++i) {
        Vec3& item = items[i];
        // Only transforms without a mirror need the inverse helpers; the projection's inverse goes
        // through the forward branches.
        if (inverse && !mirror) {
            if (points)
                GrMatrixInverseTransformPoint(matrix, &item, item.x, item.y, item.z);
            else
                GrMatrixInverseTransformVector(matrix, &item, item.x, item.y, item.z);
        } else if (points) {
            GrMatrixTransformPoint(matrix, &item, item);
        } else {
            GrMatrixTransformVector(matrix, &item, item);
        }
    }
}

void GrTransformPoints(unsigned transform, bool inverse, unsigned count, Vec3* points) {
    Apply(transform, inverse, count, points, true);
}

void GrTransformVectors(unsigned transform, bool inverse, unsigned count, Vec3* vectors) {
    Apply(transform, inverse, count, vectors, false);
}
