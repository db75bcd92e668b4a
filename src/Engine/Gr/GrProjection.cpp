/*
 * Builds perspective and orthographic projections, converts them to 4x4 matrices and maps points
 * between world and screen. A projection is kept as three rows: x, y and a third value that is w
 * for a perspective but depth for an orthographic view, and GR_MATRIX_ORTHOGRAPHIC tells the two
 * apart. Each change to the projection transform also goes into a mirror that holds its inverse.
 * The unprojecting functions go through that mirror and then back through the view, so both must
 * be kept in step.
 */
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrTransformLocal.h"

// The near plane lies at 1/1024 of the far distance; K (the float nearest 1024/1023) stretches that range to
// depths 0 to 1.
constexpr float NEAR_FRACTION = 1.0f / 1024;
constexpr float DEPTH_SCALE = 1049601.0f / 1048576;
// Wider views keep the height of a 16:9 view when the field of view spans the diagonal.
constexpr float MAX_DIAGONAL_ASPECT = 1.777778f;

static const char SWITCH_TEXT[] = "No valid case for switch variable 'EGrPerspectiveType'";

static const GrMatrix& Projection() {
    return *GrTransformGetMatrix(GR_TRANSFORM_PROJECTION);
}

static const GrMatrix& View() {
    return *GrTransformGetMatrix(GR_TRANSFORM_VIEW);
}

// The window lies on the plane at distance d and its edges go to -1 and 1 after the divide by w =
// z / d. With x from -1 to 3 and d = 10 the row is 0.5 * x - 0.05 * z, so x = 3 at z = 10 gives
// 1.5 - 0.5 = 1.
void GrTransformPerspective(unsigned transform, const GrRect& window, float d) {
    IGrTransform::Check(transform);
    ASSERT(transform != GR_TRANSFORM_VIEW);
    float x0 = window.x0, y0 = window.y0, x1 = window.x1, y1 = window.y1;
    float f = 1 / d;
    float b = -f * (x1 + x0) / (x1 - x0), g = -f * (y1 + y0) / (y1 - y0);
    float rows[3][4] = {{2 / (x1 - x0), 0, b, 0}, {0, 2 / (y1 - y0), g, 0}, {0, 0, f, 0}};
    uint32_t flags = GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
    // Only a window that is off centre puts x or y in need of the depth term; a symmetric one has
    // b and g at 0.
    if (b != 0 || g != 0) flags |= GR_MATRIX_SHEAR;
    IGrTransform::Append(transform, rows, flags);
    // Other transforms have no inverse kept for them.
    if (transform == GR_TRANSFORM_PROJECTION) {
        // Maps (X·w, Y·w, w) back to the view point: w = 1 lies on the far plane.
        float inverse[3][4] = {
            {(x1 - x0) / 2, 0, (x1 + x0) / 2, 0}, {0, (y1 - y0) / 2, (y1 + y0) / 2, 0}, {0, 0, d, 0}};
        IGrTransform::AppendMirror(inverse, flags);
    }
}

// The angle is in radians and spans the diagonal, width or height as the type says. Half of it
// gives the half extent t on the plane at distance d.
void GrTransformPerspectiveFov(unsigned transform, float fov, float d, float aspect, EGrPerspectiveType type) {
    float t = d * std::tan(fov / 2);
    float halfWidth, halfHeight;
    switch (type) {
    case GR_PERSPECTIVE_DIAGONAL: {
        // Only the height uses the clamped aspect; the width still follows the real one. At 4:3
        // the root is 5/3, so the half height is 0.6 * t and the half width 0.8 * t.
        float clamped = std::fmin(aspect, MAX_DIAGONAL_ASPECT);
        halfHeight = t / std::sqrt(clamped * clamped + 1);
        halfWidth = halfHeight * aspect;
        break;
    }
    case GR_PERSPECTIVE_HORIZONTAL:
        halfWidth = t;
        halfHeight = t / aspect;
        break;
    case GR_PERSPECTIVE_VERTICAL:
        halfHeight = t;
        halfWidth = t * aspect;
        break;
    default: FATAL(SWITCH_TEXT);
    }
    GrTransformPerspective(transform, GrRect{-halfWidth, -halfHeight, halfWidth, halfHeight}, d);
}

void GrTransformPerspectiveScreen(unsigned transform, float fov, float d, EGrPerspectiveType type) {
    unsigned width = GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH);
    unsigned height = GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT);
    // A width or height of 0 gives a square view instead of a division by zero or an empty window.
    float aspect = width && height ? (float)width / (float)height : 1.0f;
    GrTransformPerspectiveFov(transform, fov, d, aspect, type);
}

// The extent that a field of view spans, in half heights.
static float Extent(EGrPerspectiveType type, float aspect) {
    switch (type) {
    case GR_PERSPECTIVE_DIAGONAL: return std::sqrt(aspect * aspect + 1);
    case GR_PERSPECTIVE_HORIZONTAL: return aspect;
    case GR_PERSPECTIVE_VERTICAL: return 1;
    default: FATAL(SWITCH_TEXT);
    }
}

// Dividing the tangent by the old extent gives that of the half height, and the new extent scales
// it up again. At aspect 2 a vertical 90 degrees becomes 2 * atan(2), about 127 degrees,
// horizontally.
float GrTransformCalcFov(float fov, float aspect, EGrPerspectiveType from, EGrPerspectiveType to) {
    float fromExtent = Extent(from, aspect), toExtent = Extent(to, aspect);
    if (from == to) return fov;
    return 2 * std::atan(toExtent * std::tan(fov / 2) / fromExtent);
}

void GrTransformOrtho(unsigned transform, const GrRect& window, float depth) {
    float x0 = window.x0, y0 = window.y0, x1 = window.x1, y1 = window.y1;
    float rows[3][4] = {{2 / (x1 - x0), 0, 0, -(x1 + x0) / (x1 - x0)},
                        {0, 2 / (y1 - y0), 0, -(y1 + y0) / (y1 - y0)},
                        {0, 0, 1 / depth, 0}};
    uint32_t flags = GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_ORTHOGRAPHIC;
    IGrTransform::Append(transform, rows, flags);
    if (transform == GR_TRANSFORM_PROJECTION) {
        float inverse[3][4] = {
            {(x1 - x0) / 2, 0, 0, (x1 + x0) / 2}, {0, (y1 - y0) / 2, 0, (y1 + y0) / 2}, {0, 0, depth, 0}};
        IGrTransform::AppendMirror(inverse, flags);
    }
}

// Scales by the ratio of the sizes and shifts by the distance between the centres. Taking a as -1
// to 1 and b as 0 to 1, m and t are both 0.5, so -1 goes to 0 and 1 to 1. For a perspective,
// depthOffset makes the shift survive the divide by w: (m * x + t * w) / w = m * x / w + t.
void GrTransformRemapRect(unsigned transform, const GrRect& a, const GrRect& b, const Vec2& offset, const Vec2& scale,
                          bool depthOffset) {
    IGrTransform::Check(transform);
    ASSERT(transform != GR_TRANSFORM_VIEW);
    float m = (b.x1 - b.x0) / (a.x1 - a.x0) * scale.x, o = (b.y1 - b.y0) / (a.y1 - a.y0) * scale.y;
    float t = ((b.x1 + b.x0) - (a.x1 + a.x0)) / 2 + offset.x, u = ((b.y1 + b.y0) - (a.y1 + a.y0)) / 2 + offset.y;
    uint32_t flags = 0;
    if (m != 1 || o != 1) flags = m == o ? GR_MATRIX_SCALE : GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
    if (depthOffset && (t != 0 || u != 0)) flags |= GR_MATRIX_SHEAR;
    // With depthOffset the offset sits in the z column, so it is multiplied by the third coordinate.
    unsigned column = depthOffset ? 2 : 3;
    float rows[3][4] = {{m, 0, 0, 0}, {0, o, 0, 0}, {0, 0, 1, 0}};
    rows[0][column] = t;
    rows[1][column] = u;
    IGrTransform::Append(transform, rows, flags);
    if (transform == GR_TRANSFORM_PROJECTION) {
        float inverse[3][4] = {{1 / m, 0, 0, 0}, {0, 1 / o, 0, 0}, {0, 0, 1, 0}};
        // Solving x' = m * x + t for x gives x' / m - t / m. The shift stays in the same column,
        // since the third coordinate passes through unchanged.
        inverse[0][column] = -t / m;
        inverse[1][column] = -u / o;
        IGrTransform::AppendMirror(inverse, flags);
    }
}

// Turns the rows into columns for row vectors and derives z from w as K * (w - 1/1024). After the
// divide that is 0 at w = 1/1024 and K * 1023/1024 = 1 at w = 1.
void GrProjectionPerspToMatrix4(const GrMatrix& projection, float out[16]) {
    float(*m)[4] = (float(*)[4])out;
    const float(*r)[4] = projection.m;
    for (unsigned k = 0; k < 4; ++k) {
        m[k][0] = r[0][k];
        m[k][1] = r[1][k];
        m[k][2] = DEPTH_SCALE * (r[2][k] - (k == 3 ? NEAR_FRACTION : 0.0f));
        m[k][3] = r[2][k];
    }
    // Scales w so that it is the view depth itself.
    if (m[2][3] != 1) {
        ASSERT(m[2][3]);
        // Copied first, because the loop overwrites this element before it reaches the last row.
        float w = m[2][3];
        for (unsigned i = 0; i < 16; ++i)
            out[i] /= w;
        m[2][3] = 1;
    }
    ASSERT(m[0][3] == 0);
    ASSERT(m[1][3] == 0);
    ASSERT(m[2][3] == 1);
    ASSERT(m[3][3] == 0);
}

// The third row is already a depth from 0 to 1, so it is copied as it is, and w is a constant 1.
void GrProjectionOrthoToMatrix4(const GrMatrix& projection, float out[16]) {
    for (unsigned k = 0; k < 4; ++k) {
        for (unsigned column = 0; column < 3; ++column)
            out[k * 4 + column] = projection.m[column][k];
        out[k * 4 + 3] = k == 3 ? 1.0f : 0.0f;
    }
}

void IGrTransform::ProjectionToMatrix4(const GrMatrix& projection, float out[16]) {
    if (projection.flags & GR_MATRIX_ORTHOGRAPHIC)
        GrProjectionOrthoToMatrix4(projection, out);
    else
        GrProjectionPerspToMatrix4(projection, out);
}

void GrTransformGetViewProjection(float view[16], float projection[16]) {
    GrMatrixToRowVector4(View(), view);
    IGrTransform::ProjectionToMatrix4(Projection(), projection);
}

// Points are x, y, z, w in view space and are replaced by clip coordinates; neither the view
// transform nor the divide by w is applied.
void GrTransformProjectPoints4(unsigned count, float* points) {
    float m[16];
    GrProjectionPerspToMatrix4(Projection(), m);
    for (unsigned i = 0; i < count; ++i) {
        float* p = points + 4 * i;
        // Each output column needs all four inputs, so the point is overwritten only once the
        // result is complete.
        float result[4];
        for (unsigned column = 0; column < 4; ++column)
            result[column] = p[0] * m[column] + p[1] * m[4 + column] + p[2] * m[8 + column] + p[3] * m[12 + column];
        for (unsigned column = 0; column < 4; ++column)
            p[column] = result[column];
    }
}

// Under a perspective the point must not have view depth 0, where w is 0.
void GrTransformProjectPoint(Vec2* out, const Vec3& point) {
    Vec3 view, clip;
    GrMatrixTransformPoint(View(), &view, point);
    const GrMatrix& projection = Projection();
    GrMatrixTransformPoint(projection, &clip, view);
    // An orthographic record's third row is a depth, not a w to divide by.
    if (projection.flags & GR_MATRIX_ORTHOGRAPHIC)
        *out = {clip.x, clip.y};
    else
        *out = {clip.x / clip.z, clip.y / clip.z};
}

void GrTransformUnproject(Vec3* out, float x, float y, bool far) {
    const GrMatrix& mirror = IGrTransform::Mirror();
    Vec3 clip;
    // A perspective's clip point scales with w; an orthographic one keeps x and y, and its near plane is depth 0.
    if (Projection().flags & GR_MATRIX_ORTHOGRAPHIC) {
        clip = {x, y, far ? 1.0f : 0.0f};
    } else {
        // The mirror expects x and y already multiplied by w, and w is the share of the far
        // distance. With a far distance of 1024, the near point comes back at depth 1.
        float k = far ? 1.0f : NEAR_FRACTION;
        clip = {k * x, k * y, k};
    }
    Vec3 view;
    GrMatrixTransformPoint(mirror, &view, clip);
    GrMatrixInverseTransformPoint(View(), out, view.x, view.y, view.z);
}

// The eye is the origin of view space, so the far-plane point at x, y is also the direction to it.
// Vector transforms keep translations out, and the result has unit length.
void GrTransformScreenRay(Vec3* out, float x, float y) {
    // Every orthographic ray runs along the view axis.
    Vec3 clip = Projection().flags & GR_MATRIX_ORTHOGRAPHIC ? Vec3{0, 0, 1} : Vec3{x, y, 1};
    Vec3 view;
    GrMatrixTransformVector(IGrTransform::Mirror(), &view, clip);
    Vec3 world;
    GrMatrixInverseTransformVector(View(), &world, view.x, view.y, view.z);
    float scale = world.x * world.x + world.y * world.y + world.z * world.z;
    // Turns the squared length into its reciprocal root in place: 25 becomes 0.2.
    MathRecipSqrt(&scale);
    *out = {world.x * scale, world.y * scale, world.z * scale};
}

// For a centred perspective these are the tangents of the half angles: (1 / d) / (2 / width) =
// width / (2 * d), so a width of 20 at distance 10 gives 1, a 90 degree view.
void GrTransformGetFocalScale(Vec2* out) {
    const float(*m)[4] = Projection().m;
    *out = {m[2][2] / m[0][0], m[2][2] / m[1][1]};
}
