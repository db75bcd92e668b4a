// Checked rounding, bit positions, table approximations and small 2-D/3-D geometry in 32-bit floats.
// Points and vectors are arrays of 2 or 3 floats {x, y[, z]}; a circle is {centre x, centre y, radius}.
#pragma once

int MathRound(float value); // halves away from zero
float MathRoundF(float value);
int MathCeil(float value);
int MathFloor(float value);
float MathCeilF(float value);
float MathFloorF(float value);
unsigned MathRoundUnsigned(float value); // halves up
unsigned MathCeilUnsigned(float value);
unsigned MathFloorUnsigned(float value);

unsigned MathHighBitPos(unsigned value);
inline bool MathIsPow2(unsigned value) {
    return value && !(value & (value - 1));
}
unsigned MathLowBitPos(unsigned value);
// The low bitCount bits set; 32 or more gives every bit.
inline unsigned MathBitMaskCreate(unsigned bitCount) {
    return bitCount >= 32 ? 0xFFFFFFFFu : (1u << bitCount) - 1;
}

// About 0.4 % exact, without division or square root: for per-vertex and per-pixel code.
void MathRecip(float* value);
void MathRecipSqrt(float* value);
void MathSqrt(float* value);

void MathClosestPointOnSegment3(float out[3], const float point[3], const float a[3], const float b[3]);
float MathDistSqPointSegment2(const float point[2], const float start[2], const float end[2]);
float MathDistSqPointSegment2T(const float point[2], const float start[2], const float end[2], float* t);
int MathIntersectLines(const float p1[2], const float d1[2], const float p2[2], const float d2[2], float* s, float* t);
int MathIntersectSegments2(const float p1[2], const float d1[2], const float p2[2], const float d2[2]);
int MathIntersectRayCircle(const float circle[3], const float point[2], const float dir[2], float* t1, float* t2);
int MathIntersectSegmentCircle(const float circle[3], const float point[2], const float dir[2], float* t1, float* t2);
void MathPlaneFromPoints(float plane[4], const float p1[3], const float p2[3], const float p3[3]);
void MathNormalize2(float out[2], const float vector[2]);
void MathNormalize3Copy(float out[3], const float vector[3]);
void MathNormalize2InPlace(float vector[2]);
void MathNormalize3(float vector[3]);

void Vec3Sub(float out[3], const float a[3], const float b[3]);
// Scales the vector in place and copies the result to out.
void Vec3Scale(float vector[3], float factor, float out[3]);
// By the table reciprocal square root of the squared length: a zero vector gives no finite result.
void Vec3NormalizeFast(float vector[3]);

// A rectangle in y-up coordinates: x0 left, y0 bottom, x1 right, y1 top.
struct MathRect {
    float x0, y0, x1, y1;
};
inline bool MathRectIsValid(const MathRect& rect) {
    return rect.x0 <= rect.x1 && rect.y0 <= rect.y1;
}
// Half-open: a point on the right or top edge is outside.
inline bool MathRectContainsPoint(const MathRect& rect, float x, float y) {
    return rect.x0 <= x && x < rect.x1 && rect.y0 <= y && y < rect.y1;
}
