/*
 * Advances damped springs and supplies small vector, curve, rectangle and bit helpers. Each spring
 * call derives one decay factor from its smooth time and the elapsed time, then steps its axes
 * independently with it. State lives in the caller's structures, so velocity must be kept between
 * calls.
 */
#include "Engine/Math/Math.h"

namespace {

// The decay of one step: 1 / (1 + x + x²/2 + x³/6), the third-order Taylor polynomial of e^x, x = 2 dt / smooth
// time.
float Decay(float smoothTime, float elapsed, float* omega) {
    *omega = 2.0f / smoothTime;
    // The smooth time is a divisor and must be above 0; an elapsed time of 0 gives decay 1 and
    // changes nothing.
    float x = *omega * elapsed;
    return 1.0f / (1.0f + x + x * x / 2.0f + x * x * x / 6.0f);
}

void Step(float* value, float target, float* velocity, float omega, float decay, float elapsed) {
    float change = *value - target;
    // Uses the old velocity, as both results need it: value 10, target 0, velocity 0, omega 2,
    // elapsed 0.5 give value 7.5, velocity -7.5.
    float temp = elapsed * (*velocity + omega * change);
    *value = target + decay * (change + temp);
    *velocity = decay * (*velocity - omega * temp);
}

} // namespace

void MathSmoothDamp(SmoothDampState* state, float elapsed) {
    float omega;
    float decay = Decay(state->smoothTime, elapsed, &omega);
    Step(&state->value, state->target, &state->velocity, omega, decay, elapsed);
}

void MathSmoothDamp2d(SmoothDampState2d* state, float elapsed) {
    float omega;
    float decay = Decay(state->smoothTime, elapsed, &omega);
    for (unsigned i = 0; i < 2; ++i)
        Step(&state->value[i], state->target[i], &state->velocity[i], omega, decay, elapsed);
}

void MathSmoothDamp3d(SmoothDampState3d* state, float elapsed) {
    float omega;
    float decay = Decay(state->smoothTime, elapsed, &omega);
    for (unsigned i = 0; i < 3; ++i)
        Step(&state->value[i], state->target[i], &state->velocity[i], omega, decay, elapsed);
}

void GmCamSplinePoint(float t, const float p0[3], const float p1[3], const float p2[3], float out[3]) {
    const float a = 0.75f * t * t - 0.25f * t * t * t;
    // The weights sum to 1; t = 0.5 gives -0.09375, 0.6875 and 0.40625.
    const float w0 = a - 0.5f * t, w1 = 1 - 2 * a, w2 = a + 0.5f * t;
    for (unsigned i = 0; i < 3; ++i)
        out[i] = w0 * p0[i] + w1 * p1[i] + w2 * p2[i];
}

float* Vec3Normalize(float out[3], const float vector[3]) {
    float x = vector[0];
    float y = vector[1];
    float z = vector[2];
    float scale = x * x + y * y + z * z;
    MathRecipSqrt(&scale);
    out[0] = x * scale;
    out[1] = y * scale;
    out[2] = z * scale;
    return out;
}

MathRect* MathRectMake(MathRect* out, float x, float y, float width, float height) {
    *out = {x, y, x + width, y + height};
    return out;
}

// Growing outwards takes negative x0 and y0 margins.
MathRect* MathRectAdd(MathRect* out, const MathRect& a, const MathRect& b) {
    *out = {a.x0 + b.x0, a.y0 + b.y0, a.x1 + b.x1, a.y1 + b.y1};
    return out;
}

unsigned BitCount32(uint32_t value) {
    uint32_t a = value - ((value >> 1) & 0x5b6db6db) - ((value >> 2) & 0x09249249);
    // Pairs of 3-bit counts become sums of at most 6, which still fit the masked fields.
    a = (a + (a >> 3)) & 0xc71c71c7;
    a = a + (a >> 6);
    return (a + (a >> 12) + (a >> 24)) & 0x3f;
}
