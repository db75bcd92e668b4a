// The five transform stacks through which the engine composes every matrix it hands the graphics core, and the
// projections kept on them. A multiplying operation appends a record (current × R) instead of changing the
// current one, so a matrix pointer stays valid until a pop or a load discards its record. The projection stack
// is shadowed by an inverse stack, so unprojecting and building frusta never invert a projection. Changing
// stack 0 or 1 retires the current view frustum. Interactive thread only.
#pragma once
#include <cstdint>

#include "Engine/Gr/GrMatrix.h"

enum : unsigned {
    GR_TRANSFORM_PROJECTION = 0,
    GR_TRANSFORM_VIEW = 1, // world to camera; never scaled and never a projection
    GR_TRANSFORM_WORLD = 2,
    GR_TRANSFORM_TEXTURE = 3,
    GR_TRANSFORM_PERTURB = 4, // the upper-left 2 × 2 is used
    GR_TRANSFORMS = 5,
};

// 96 records and 29 open push levels per stack.
void GrTransformPush(unsigned transform);
void GrTransformPop(unsigned transform, unsigned popCount);
// Closes popCount levels and reopens one: the matrix saved popCount levels down becomes current.
void GrTransformRestore(unsigned transform, unsigned popCount);
// Closes one level: the new current matrix is (the closed level's current)⁻¹ × (the saved matrix).
void GrTransformPopInverse(unsigned transform);
void GrTransformLoadIdentity(unsigned transform);
// Keeps the view frustum and leaves the projection's inverse untouched.
void GrTransformLoadMatrix(unsigned transform, const GrMatrix& matrix);
const GrMatrix* GrTransformGetMatrix(unsigned transform);

// Rows (a, b, c, d) compute a·x + b·y + c·z + d. On the projection stack they must be rigid.
void GrTransformMultiply(unsigned transform, const float rows[3][4]);
void GrTransformMultiplyInverseView(unsigned transform);
void GrTransformTranslate(unsigned transform, const Vec3& offset);
void GrTransformRotate(unsigned transform, float angle, const Vec3& axis);
void GrTransformScale(unsigned transform, const Vec3& scale);
void GrTransformScaleUniform(unsigned transform, float scale);
void GrTransformScaleTranslate(unsigned transform, const Vec3& scale, const Vec3& offset);
// Left-handed view space: x right, y up, z forward.
void GrTransformLookAt(unsigned transform, const Vec3& eye, const Vec3& target, const Vec3& up);
// Also called GrTransformStripRotation.
void GrTransformStrip(unsigned transform, unsigned stripFlags);

void GrTransformPoints(unsigned transform, bool inverse, unsigned count, Vec3* points);
void GrTransformVectors(unsigned transform, bool inverse, unsigned count, Vec3* vectors);

// Projections. A perspective record's third row gives w; the depth (0 at d/1024, 1 at d) is derived only in the
// 4 × 4 form. Device coordinates run from -1 (left, bottom) to 1.
struct GrRect {
    float x0, y0, x1, y1;
};

// Which extent of the view a field of view spans.
enum EGrPerspectiveType : uint32_t {
    GR_PERSPECTIVE_DIAGONAL = 0, // with the aspect clamped to 16:9 in the window's size
    GR_PERSPECTIVE_HORIZONTAL = 1,
    GR_PERSPECTIVE_VERTICAL = 2,
};

// window: the view rectangle at distance d.
void GrTransformPerspective(unsigned transform, const GrRect& window, float d);
void GrTransformPerspectiveFov(unsigned transform, float fov, float d, float aspect, EGrPerspectiveType type);
// The aspect of the current device's mode, 1 when it has no size.
void GrTransformPerspectiveScreen(unsigned transform, float fov, float d, EGrPerspectiveType type);
// The same frustum's field of view along another extent.
float GrTransformCalcFov(float fov, float aspect, EGrPerspectiveType from, EGrPerspectiveType to);
void GrTransformOrtho(unsigned transform, const GrRect& window, float depth);
// Carries rectangle a onto b; with depthOffset the offset is scaled by z (an offset in device coordinates on a
// projection record).
void GrTransformRemapRect(unsigned transform, const GrRect& a, const GrRect& b, const Vec2& offset, const Vec2& scale,
                          bool depthOffset);

// 4 × 4 row-vector forms: columns give x, y, depth and w.
void GrProjectionPerspToMatrix4(const GrMatrix& projection, float out[16]);
void GrProjectionOrthoToMatrix4(const GrMatrix& projection, float out[16]);
void GrTransformGetViewProjection(float view[16], float projection[16]);

// (x, y, z, w) × the perspective 4 × 4 of the current projection, in place.
// Also called GrTransformProject4.
void GrTransformProjectPoints4(unsigned count, float* points);
// Device coordinates of a world point.
void GrTransformProjectPoint(Vec2* out, const Vec3& point);
// The world point under a device point on the far plane, or on the near plane.
void GrTransformUnproject(Vec3* out, float x, float y, bool far);
// Unit world direction of the ray through a device point.
void GrTransformScreenRay(Vec3* out, float x, float y);
// For a centred perspective the tangents of the horizontal and vertical half angles.
void GrTransformGetFocalScale(Vec2* out);
