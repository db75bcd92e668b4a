#include <gtest/gtest.h>

#include <vector>

#include "Engine/Math/Math.h"

TEST(Math, SpringStep) {
    // Worked step: w = 2, k = 1 / 6.333333.
    SmoothDampState state = {1.0f, 0.0f, 1.0f, 0.0f};
    MathSmoothDamp(&state, 1.0f);
    EXPECT_FLOAT_EQ(state.value, 0.5263158f);
    EXPECT_FLOAT_EQ(state.velocity, 0.6315789f);

    // At rest on its target a spring stays put, whatever the step.
    for (float dt : {0.0f, 0.016f, 5.0f}) {
        SmoothDampState rest = {0.3f, 2.5f, 2.5f, 0.0f};
        MathSmoothDamp(&rest, dt);
        EXPECT_EQ(rest.value, 2.5f);
        EXPECT_EQ(rest.velocity, 0.0f);
    }

    // The 2-D and 3-D forms step each component as the 1-D form does.
    SmoothDampState2d flat = {1.0f, {0.0f, 4.0f}, {1.0f, 4.0f}, {0.0f, 0.0f}};
    MathSmoothDamp2d(&flat, 1.0f);
    EXPECT_EQ(flat.value[0], state.value);
    EXPECT_EQ(flat.value[1], 4.0f);
    SmoothDampState3d solid = {1.0f, {1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    MathSmoothDamp3d(&solid, 1.0f);
    EXPECT_EQ(solid.value[1], state.value);
    EXPECT_EQ(solid.velocity[1], state.velocity);
    EXPECT_EQ(solid.value[2], 0.0f);
}

TEST(Math, NormaliseRectanglesAndBits) {
    const float in[3] = {0.0f, 3.0f, 4.0f};
    float out[3];
    EXPECT_EQ(Vec3Normalize(out, in), out);
    EXPECT_NEAR(out[1], 0.6f, 0.003f);
    EXPECT_NEAR(out[2], 0.8f, 0.003f);
    float same[3] = {2.0f, 0.0f, 0.0f};
    Vec3Normalize(same, same);
    EXPECT_NEAR(same[0], 1.0f, 0.005f);

    MathRect rect;
    MathRectMake(&rect, 10.0f, 20.0f, 0.0f, 0.0f);
    EXPECT_EQ(rect.x1, rect.x0);
    EXPECT_EQ(rect.y1, rect.y0);
    MathRectMake(&rect, 10.0f, 20.0f, 5.0f, 6.0f);
    EXPECT_EQ(rect.x1, 15.0f);
    EXPECT_EQ(rect.y1, 26.0f);
    MathRect grown;
    MathRectAdd(&grown, rect, MathRect{-1.0f, -2.0f, 3.0f, 4.0f});
    EXPECT_EQ(grown.x0, 9.0f);
    EXPECT_EQ(grown.y1, 30.0f);

    struct Case {
        uint32_t value;
        unsigned bits;
    };
    for (const Case& c : {Case{0, 0}, Case{0xFFFFFFFF, 32}, Case{0x80000001, 2}, Case{0x12345678, 13}})
        EXPECT_EQ(BitCount32(c.value), c.bits) << std::hex << c.value;
}

TEST(Math, CameraCurveThroughThreePoints) {
    // Unit points read the weights: at t = 0.5, A = 0.15625.
    const float p0[3] = {1, 0, 0}, p1[3] = {0, 1, 0}, p2[3] = {0, 0, 1};
    float out[3];
    GmCamSplinePoint(0.5f, p0, p1, p2, out);
    EXPECT_EQ(out[0], -0.09375f);
    EXPECT_EQ(out[1], 0.6875f);
    EXPECT_EQ(out[2], 0.40625f);

    // From p1 to p2, leaving p1 along half of p2 - p0; out may be one of the points.
    float a[3] = {-40, 8, 2}, b[3] = {0, 4, 6}, c[3] = {20, -4, 6};
    GmCamSplinePoint(0, a, b, c, out);
    EXPECT_EQ(std::vector<float>(out, out + 3), std::vector<float>(b, b + 3));
    GmCamSplinePoint(1, a, b, c, out);
    EXPECT_EQ(std::vector<float>(out, out + 3), std::vector<float>(c, c + 3));
    const float dt = 1.0f / 1024;
    GmCamSplinePoint(dt, a, b, c, out);
    EXPECT_NEAR((out[0] - b[0]) / dt, 0.5f * (c[0] - a[0]), 0.1f);
    GmCamSplinePoint(0.5f, a, b, c, a);
    EXPECT_EQ(a[0], -0.09375f * -40 + 0.40625f * 20);
}
