#include <gtest/gtest.h>

#include "AgentView/AgentViewLocal.h"

using namespace IAgentView;

namespace AvUtilTest {

TEST(AvUtil, AngleWrapTakesOneStep) {
    struct Case {
        float in, out;
    };
    const float pi2 = 2 * 3.1415927f;
    const Case cases[] = {{3.5f, 3.5f - pi2}, {7.0f, 7.0f - pi2}, {-3.5f, -3.5f + pi2}, {1.0f, 1.0f}};
    for (const Case& c : cases) {
        float angle = c.in;
        AvAngleWrap(&angle);
        EXPECT_FLOAT_EQ(angle, c.out) << c.in;
    }
}

} // namespace AvUtilTest
