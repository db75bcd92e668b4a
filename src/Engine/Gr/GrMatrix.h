// The transform record of the graphics core: three rows of four floats (a point p maps to row_i · (p, 1), the
// fourth column is the translation) and a flags word that says which parts the record may hold. Flags are
// conservative: operations OR them and only a strip clears them, so a record may carry a bit it no longer needs
// but never lacks one; callers take fast paths on a clear bit.
#pragma once
#include <cstdint>

struct Vec2 {
    float x, y;
};

struct Vec3 {
    float x, y, z;
};

// out = a × b; out may be a or b.
Vec3* Vec3Cross(Vec3* out, const Vec3& a, const Vec3& b);

enum : uint32_t {
    GR_MATRIX_ROTATION = 0x1, // off-diagonal terms may be non-zero, or an axis may be mirrored
    GR_MATRIX_SCALE = 0x2,
    GR_MATRIX_NON_UNIFORM_SCALE = 0x4,
    GR_MATRIX_SHEAR = 0x8, // not a scaled rotation: inverted only by the general inverse
    GR_MATRIX_ORTHOGRAPHIC = 0x10,
};

enum : unsigned {
    GR_MATRIX_STRIP_TRANSLATION = 0x1,
    GR_MATRIX_STRIP_ROTATION = 0x2,
    GR_MATRIX_STRIP_SCALE = 0x4,
};

struct GrMatrix {
    float m[3][4];
    uint32_t flags;
};

void GrMatrixSetIdentity(GrMatrix* matrix);
// Copies the rows and classifies them: rotation, scale and non-uniform scale within 0.01 on squared row lengths.
void GrMatrixSetRows(GrMatrix* matrix, const float rows[3][4]);
// The texture-coordinate transform u' = a·u + b·v + c, v' = d·u + e·v + f from rowX (a, b, c) and rowY (d, e, f).
void GrMatrixSet2d(GrMatrix* matrix, const float rowX[3], const float rowY[3]);
// A camera at position looking along forward (not normalised here) with up as a hint for the right axis.
void GrMatrixSetLookDir(GrMatrix* matrix, const Vec3& position, const Vec3& forward, const Vec3& up);

// Products apply the right operand first. out may alias an operand.
void GrMatrixMultiply(GrMatrix* out, const GrMatrix& left, const GrMatrix& right);
void GrMatrixProduct(GrMatrix* out, const GrMatrix& left, const GrMatrix& right);
void GrMatrixPostMultiplyRows(GrMatrix* out, const GrMatrix& source, const float rows[3][4], uint32_t flags);
void GrMatrixPreMultiplyRows(GrMatrix* out, const float rows[3][4], uint32_t flags, const GrMatrix& source);
void GrMatrixPreTranslate(GrMatrix* out, const Vec3& offset, const GrMatrix& source);
void GrMatrixPostTranslate(GrMatrix* out, const GrMatrix& source, const Vec3& offset);

// General inverse in place; a determinant not above 1e-8 (mirrored matrices included) gives all zeros.
void GrMatrixInvert(GrMatrix* matrix);
// Inverse of a scaled rotation in place; fatal for a record flagged non-uniform or shear.
void GrMatrixInvertRigid(GrMatrix* matrix);
// Removes the parts named by GR_MATRIX_STRIP_* in place.
void GrMatrixStrip(GrMatrix* matrix, unsigned stripFlags);
// 1 without the scale flag, else the length of the first row (the longest row when non-uniform).
float GrMatrixGetScale(const GrMatrix& matrix);

// Inline: the per-vertex step of every batch transform. out may be the input.
inline void GrMatrixTransformPoint(const GrMatrix& matrix, Vec3* out, const Vec3& point) {
    const float(*m)[4] = matrix.m;
    Vec3 result = {m[0][0] * point.x + m[0][1] * point.y + m[0][2] * point.z + m[0][3],
                   m[1][0] * point.x + m[1][1] * point.y + m[1][2] * point.z + m[1][3],
                   m[2][0] * point.x + m[2][1] * point.y + m[2][2] * point.z + m[2][3]};
    *out = result;
}
inline void GrMatrixTransformVector(const GrMatrix& matrix, Vec3* out, const Vec3& vector) {
    const float(*m)[4] = matrix.m;
    Vec3 result = {m[0][0] * vector.x + m[0][1] * vector.y + m[0][2] * vector.z,
                   m[1][0] * vector.x + m[1][1] * vector.y + m[1][2] * vector.z,
                   m[2][0] * vector.x + m[2][1] * vector.y + m[2][2] * vector.z};
    *out = result;
}
// Inverses by transpose for a uniformly scaled rotation; fatal for a non-uniformly scaled record.
void GrMatrixInverseTransformPoint(const GrMatrix& matrix, Vec3* out, float x, float y, float z);
void GrMatrixInverseTransformVector(const GrMatrix& matrix, Vec3* out, float x, float y, float z);

// The 4 × 4 row-vector form that back ends take: the record transposed, last column (0, 0, 0, 1).
void GrMatrixToRowVector4(const GrMatrix& matrix, float out[16]);
