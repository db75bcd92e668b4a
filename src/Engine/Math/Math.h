// Small value functions of the UI and the graphics core: critically damped springs in one, two and three
// dimensions, a 3-D normalisation, the camera's curve through three points, two rectangle functions and a
// population count. Plain functions over plain
// structures; every step is single precision. Any thread.
#pragma once
#include <cstdint>

#include "Base/Rtl/RtlMath.h"

// A caller moves a spring by writing its target, or jumps by writing value and target together.
struct SmoothDampState {
    float smoothTime;
    float value;
    float target;
    float velocity;
};
struct SmoothDampState2d {
    float smoothTime;
    float value[2];
    float target[2];
    float velocity[2];
};
struct SmoothDampState3d {
    float smoothTime;
    float value[3];
    float target[3];
    float velocity[3];
};

void MathSmoothDamp(SmoothDampState* state, float elapsed);
void MathSmoothDamp2d(SmoothDampState2d* state, float elapsed);
void MathSmoothDamp3d(SmoothDampState3d* state, float elapsed);

// out = vector scaled by the table reciprocal square root of its squared length; out may be vector.
float* Vec3Normalize(float out[3], const float vector[3]);

// The point at t (0 to 1) of the curve from p1 to p2 that leaves p1 along half of p2 - p0: the camera shake's keys
// and the agent streaks' segments. out may be any of the points.
void GmCamSplinePoint(float t, const float p0[3], const float p1[3], const float p2[3], float out[3]);

// {x, y, x + w, y + h}.
MathRect* MathRectMake(MathRect* out, float x, float y, float width, float height);
// Component-wise a + b: a rectangle grown by margins.
MathRect* MathRectAdd(MathRect* out, const MathRect& a, const MathRect& b);

unsigned BitCount32(uint32_t value);
