/*
 * Rounding, bit-position, fast-approximation and small geometry helpers. The approximations
 * rewrite their argument in place: its bits pick a mantissa from a 256-entry constant table, and
 * integer arithmetic rebuilds the exponent. The intersection tests take a point and a direction,
 * measure positions as multiples of that direction and return 0 for no hit. Normalising leaves a
 * zero-length vector as it is, which the plane code inherits.
 */
#include <bit>
#include <cmath>
#include <cstdint>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/RtlMath.h"

int MathRound(float value) {
    return (int)std::round(value);
}

float MathRoundF(float value) {
    return std::round(value);
}

int MathCeil(float value) {
    return (int)std::ceil(value);
}

int MathFloor(float value) {
    return (int)std::floor(value);
}

float MathCeilF(float value) {
    return std::ceil(value);
}

float MathFloorF(float value) {
    return std::floor(value);
}

// Halves go up. The sum is taken in double because in float 0.49999997 + 0.5 would already round
// to 1; here it gives 0.
unsigned MathRoundUnsigned(float val) {
    ASSERT(val >= -0.5f);
    const double rounded = std::floor(val + 0.5);
    return rounded >= 4294967295.0 ? 4294967295u : (unsigned)rounded; // past the range it saturates
}

unsigned MathCeilUnsigned(float val) {
    ASSERT(val > -1);
    return (unsigned)std::ceil(val);
}

unsigned MathFloorUnsigned(float val) {
    ASSERT(val >= 0);
    return (unsigned)val;
}

// Setting bit 0 makes zero give 0 instead of wrapping, and changes no other result: 40 gives 5.
unsigned MathHighBitPos(unsigned value) {
    return 31 - (unsigned)std::countl_zero(value | 1);
}

// Bit 31 acts as a stop, so zero gives 31; 40 gives 3.
unsigned MathLowBitPos(unsigned value) {
    return (unsigned)std::countr_zero(value | 0x80000000u);
}

namespace {
constexpr uint32_t FloatBits(double value) {
    return std::bit_cast<uint32_t>((float)value);
}

// Newton's iteration from above, in double: at or next to the correctly rounded root, which the tables round on to
// float. Done by the compiler, so the tables hold their values before any static initialiser can look them up.
constexpr double Root(double x) {
    // Starts at or above the root, as the iteration needs: x below 1 has its root below 1.
    double root = x > 1 ? x : 1;
    for (int i = 0; i < 64; ++i)
        root = 0.5 * (root + x / root);
    return root;
}

// Bucket i of the reciprocal holds 1 / (1 + (i + 0.5) / 256) with its exponent removed.
// The square-root tables hold the bucket's upper end: entries 0-127 cover the mantissa range
// [2, 4) (even exponent), entries 128-255 cover [1, 2) (odd exponent); the exponent is pre-adjusted
// so that adding the exponent correction of the lookup gives the result.
struct MathTables {
    uint32_t recip[256];
    uint32_t sqrt[256];
    uint32_t recipSqrt[256];
    constexpr MathTables() : recip(), sqrt(), recipSqrt() {
        for (int i = 0; i < 256; ++i) {
            recip[i] = FloatBits(1.0 / (1.0 + (i + 0.5) / 256.0)) - 0x3F000000u;
            double upper = i < 128 ? 2.0 * (1.0 + (i + 1) / 128.0) : 1.0 + (i - 128 + 1) / 128.0;
            double root = Root(upper);
            // The lookups halve the exponent field by a shift that drops its low bit; the doubled
            // root of the odd-exponent half makes up for that.
            sqrt[i] = FloatBits(i < 128 ? root : 2.0 * root) - 0x3F800000u;
            recipSqrt[i] = FloatBits(i < 128 ? 4.0 / root : 2.0 / root) - 0x3F800000u;
        }
    }
};
constexpr MathTables s_tables;

inline uint32_t Bits(const float* value) {
    return std::bit_cast<uint32_t>(*value);
}

inline void SetBits(float* value, uint32_t bits) {
    *value = std::bit_cast<float>(bits);
}
} // namespace

// The top 8 mantissa bits are the index, and the exponent field becomes 253 minus itself. The sign
// survives the wrap-around subtraction. 1.0 gives about 0.998; zero gives a large finite number,
// not infinity.
void MathRecip(float* value) {
    uint32_t b = Bits(value);
    SetBits(value, s_tables.recip[(b >> 15) & 0xFF] + 0x7E800001u - (b & 0xFF800000u));
}

// The index is the exponent's low bit followed by the top 7 mantissa bits. The input must not be
// negative, since its sign would enter the shifted exponent. 4.0 has index 128 and halved exponent
// 64, giving about 0.498: the bucket's upper end makes the result err low.
void MathRecipSqrt(float* value) {
    uint32_t b = Bits(value);
    SetBits(value, s_tables.recipSqrt[(b >> 16) & 0xFF] - ((b >> 24) << 23) + 0x5E800000u);
}

// Indexed as in MathRecipSqrt, but errs high: 4.0 gives about 2.008, and zero a tiny positive
// number.
void MathSqrt(float* value) {
    uint32_t b = Bits(value);
    SetBits(value, s_tables.sqrt[(b >> 16) & 0xFF] + (((b >> 24) + 63) << 23));
}

// The projection stays unscaled until both ends are ruled out, so a zero-length segment returns a
// and never divides. With a = (0,0,0), b = (4,0,0) and point (1,3,0), t is 4 of 16, giving
// (1,0,0).
void MathClosestPointOnSegment3(float out[3], const float point[3], const float a[3], const float b[3]) {
    float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    float t = (point[0] - a[0]) * d[0] + (point[1] - a[1]) * d[1] + (point[2] - a[2]) * d[2];
    if (t <= 0) {
        out[0] = a[0], out[1] = a[1], out[2] = a[2];
        return;
    }
    float lengthSq = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (t >= lengthSq) {
        out[0] = b[0], out[1] = b[1], out[2] = b[2];
        return;
    }
    t /= lengthSq;
    out[0] = a[0] + t * d[0];
    out[1] = a[1] + t * d[1];
    out[2] = a[2] + t * d[2];
}

float MathDistSqPointSegment2T(const float point[2], const float start[2], const float end[2], float* t) {
    float dx = end[0] - start[0];
    float dy = end[1] - start[1];
    float px = point[0] - start[0];
    float py = point[1] - start[1];
    float lengthSq = dx * dx + dy * dy;
    // A zero-length segment takes parameter 0, so the distance is measured to start.
    float param = lengthSq > 0 ? (px * dx + py * dy) / lengthSq : 0;
    if (param < 0)
        param = 0;
    else if (param > 1)
        param = 1;
    *t = param;
    float ex = px - param * dx;
    float ey = py - param * dy;
    return ex * ex + ey * ey;
}

float MathDistSqPointSegment2(const float point[2], const float start[2], const float end[2]) {
    float t;
    return MathDistSqPointSegment2T(point, start, end, &t);
}

// Solves p1 + s * d1 = p2 + t * d2 by crossing both sides with d2 for s and with d1 for t.
// Parallel lines, coincident ones included, return 0 and leave s and t unwritten.
int MathIntersectLines(const float p1[2], const float d1[2], const float p2[2], const float d2[2], float* s, float* t) {
    float cross = d1[0] * d2[1] - d1[1] * d2[0];
    if (cross == 0) return 0;
    float wx = p2[0] - p1[0];
    float wy = p2[1] - p1[1];
    *s = (wx * d2[1] - wy * d2[0]) / cross;
    *t = (wx * d1[1] - wy * d1[0]) / cross;
    return 1;
}

// The segments run from p to p + d, ends included; parallel ones return 0 even when they overlap.
int MathIntersectSegments2(const float p1[2], const float d1[2], const float p2[2], const float d2[2]) {
    float denom = d1[0] * d2[1] - d1[1] * d2[0];
    if (denom == 0) return 0;
    float wx = p2[0] - p1[0];
    float wy = p2[1] - p1[1];
    float sNum = wx * d2[1] - wy * d2[0];
    float tNum = wx * d1[1] - wy * d1[0];
    // Compare the numerators with the denominator's sign instead of dividing.
    if (denom > 0) return sNum >= 0 && sNum <= denom && tNum >= 0 && tNum <= denom;
    return sNum <= 0 && sNum >= denom && tNum <= 0 && tNum >= denom;
}

// Solves the quadratic for point + t * dir on the circle (centre x, centre y, radius), with t1 <=
// t2. Negative t counts as a hit too. Circle (0,0,1), point (-2,0) and dir (4,0) give 0.25 and
// 0.75.
int MathIntersectRayCircle(const float circle[3], const float point[2], const float dir[2], float* t1, float* t2) {
    float a = dir[0] * dir[0] + dir[1] * dir[1];
    if (a == 0) return 0;
    float px = point[0] - circle[0];
    float py = point[1] - circle[1];
    float b = -2 * (dir[0] * px + dir[1] * py);
    float c = px * px + py * py - circle[2] * circle[2];
    float disc = b * b - 4 * a * c;
    if (disc < 0) return 0;
    float root = std::sqrt(disc) / (2 * a);
    float mid = b / (2 * a);
    *t1 = mid - root;
    *t2 = mid + root;
    return 1;
}

// The last case is a segment wholly within the circle. t1 and t2 are written even when the line
// hits only beyond the segment's ends.
int MathIntersectSegmentCircle(const float circle[3], const float point[2], const float dir[2], float* t1, float* t2) {
    if (!MathIntersectRayCircle(circle, point, dir, t1, t2)) return 0;
    bool firstIn = *t1 >= 0 && *t1 <= 1;
    bool secondIn = *t2 >= 0 && *t2 <= 1;
    bool inside = *t1 < 0 && *t2 > 1;
    return firstIn || secondIn || inside;
}

// The normal is (p3 - p2) x (p1 - p2), so the order of the points picks its side; plane[3] makes n
// . x + plane[3] zero on the plane. If the cross product is zero, all four values are zero.
void MathPlaneFromPoints(float plane[4], const float p1[3], const float p2[3], const float p3[3]) {
    float u[3] = {p3[0] - p2[0], p3[1] - p2[1], p3[2] - p2[2]};
    float v[3] = {p1[0] - p2[0], p1[1] - p2[1], p1[2] - p2[2]};
    float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    MathNormalize3(n);
    plane[0] = n[0];
    plane[1] = n[1];
    plane[2] = n[2];
    plane[3] = -(n[0] * p1[0] + n[1] * p1[1] + n[2] * p1[2]);
}

void MathNormalize2(float out[2], const float vector[2]) {
    out[0] = vector[0];
    out[1] = vector[1];
    MathNormalize2InPlace(out);
}

void MathNormalize3Copy(float out[3], const float vector[3]) {
    out[0] = vector[0];
    out[1] = vector[1];
    out[2] = vector[2];
    MathNormalize3(out);
}

void MathNormalize2InPlace(float vector[2]) {
    float length = std::sqrt(vector[0] * vector[0] + vector[1] * vector[1]);
    if (length == 0) return;
    vector[0] /= length;
    vector[1] /= length;
}

void MathNormalize3(float vector[3]) {
    float length = std::sqrt(vector[0] * vector[0] + vector[1] * vector[1] + vector[2] * vector[2]);
    if (length == 0) return;
    vector[0] /= length;
    vector[1] /= length;
    vector[2] /= length;
}

void Vec3Sub(float out[3], const float a[3], const float b[3]) {
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}

// Scales vector itself as well as filling out.
void Vec3Scale(float vector[3], float factor, float out[3]) {
    vector[0] *= factor;
    vector[1] *= factor;
    vector[2] *= factor;
    out[0] = vector[0];
    out[1] = vector[1];
    out[2] = vector[2];
}

// The length comes out up to about 0.4 percent short of 1. A zero vector stays zero, because its
// approximate scale is finite.
void Vec3NormalizeFast(float vector[3]) {
    float scale = vector[0] * vector[0] + vector[1] * vector[1] + vector[2] * vector[2];
    MathRecipSqrt(&scale);
    vector[0] *= scale;
    vector[1] *= scale;
    vector[2] *= scale;
}
