/*
 * Both overloads end in one sample-by-sample loop that stops at the first mismatch. The vector
 * form only adds a length check, and the tolerance pair decides between comparing bits and
 * comparing distances.
 */
#include <cmath>
#include <cstring>

#include "SmeRenderCompare.h"

::testing::AssertionResult SmeRenderNear(const float* actual, const float* expected, size_t count,
                                         SmeRenderTolerance tolerance) {
    for (size_t i = 0; i < count; ++i) {
        float a = actual[i];
        float e = expected[i];
        // Exact means bit for bit, so -0 and 0 or two NaNs are told apart as the engine wrote them.
        bool same =
            tolerance.absolute == 0 && tolerance.relative == 0
                ? std::memcmp(&a, &e, sizeof a) == 0
                : std::fabs(a - e) <= tolerance.absolute || std::fabs(a - e) <= tolerance.relative * std::fabs(e);
        // Under a nonzero tolerance a NaN on either side lands here, because every comparison with
        // NaN is false.
        if (!same)
            return ::testing::AssertionFailure() << "sample " << i << ": " << a << " where " << e << " was expected ("
                                                 << std::hexfloat << a << " vs " << e << std::defaultfloat << ")";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult SmeRenderNear(const std::vector<float>& actual, const std::vector<float>& expected,
                                         SmeRenderTolerance tolerance) {
    // The loop reads as many samples from both arrays, so unequal lengths must stop here; two
    // empty vectors pass.
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure()
               << actual.size() << " samples where " << expected.size() << " were expected";
    return SmeRenderNear(actual.data(), expected.data(), actual.size(), tolerance);
}
