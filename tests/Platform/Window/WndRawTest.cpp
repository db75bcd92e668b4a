#include <gtest/gtest.h>

#include "Platform/WinMsg/WinMsg.h"
#include "Platform/Window/WndLocal.h"

using namespace IWnd;

// Raw motion of both kinds of device: an absolute one reports where it is within its range, a relative one
// how far it moved.
TEST(WndRawMotion, AbsoluteAndRelativeDevices) {
    struct Case {
        RawAxis axis;
        double x;
        double y;
        uint32_t wParam;
        int low;
        int high;
    } const cases[] = {
        {{true, 0, 1023}, 0, 1023, 1, 0, 65535},
        {{true, 0, 1023}, 511.5, -20, 1, 32768, 0}, // outside the range: clamped
        {{true, 100, 100}, 100, 100, 1, 0, 0},      // an empty range
        {{false, 0, 0}, 3.4, -7.6, 0, 3, -8},
        {{false, -1, 1}, -32768, 32767, 0, -32768, 32767},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        const RawAxis axes[2] = {c.axis, c.axis};
        const double values[2] = {c.x, c.y};
        uint32_t wParam, lParam;
        RawMotionParams(axes, values, &wParam, &lParam);
        EXPECT_EQ(wParam, c.wParam);
        if (c.wParam) {
            EXPECT_EQ((int)(lParam & 0xFFFF), c.low);
            EXPECT_EQ((int)(lParam >> 16), c.high);
        } else {
            EXPECT_EQ(WinLowSigned(lParam), c.low);
            EXPECT_EQ(WinHighSigned(lParam), c.high);
        }
    }
}
