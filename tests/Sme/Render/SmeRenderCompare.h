// Float comparison with stated tolerances: a sample passes when |actual - expected| <= absolute or
// <= relative * |expected|. The failure names the first bad index and both values.
#pragma once
#include <cstddef>
#include <gtest/gtest.h>
#include <vector>

struct SmeRenderTolerance {
    float absolute;
    float relative;
};

constexpr SmeRenderTolerance SME_RENDER_EXACT = {0.0f, 0.0f};
// What the vector paths may differ from the portable ones by (a 31-bit weight, a reordered sum).
constexpr SmeRenderTolerance SME_RENDER_VECTOR = {1.0f / (1 << 23), 1.0f / (1 << 11)};

::testing::AssertionResult SmeRenderNear(const float* actual, const float* expected, size_t count,
                                         SmeRenderTolerance tolerance);
::testing::AssertionResult SmeRenderNear(const std::vector<float>& actual, const std::vector<float>& expected,
                                         SmeRenderTolerance tolerance);
