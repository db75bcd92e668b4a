// The drag detector: the move and hold thresholds, one report per arming, and an idle detector that never reports.
#include "Ui/Game/View/GmDragDetect.h"

#include <gtest/gtest.h>

namespace {

TEST(GmDragDetect, MoveStartsDragAtThreeUnits) {
    struct Case {
        Vec2 to;
        bool drags;
    };
    // From the start at (10, 20), 3 units along one axis is enough in either direction and 2.99 is
    // not; (8, 22) moves 2 on both axes, about 2.83 in a straight line, so the axes must not be
    // summed.
    const Case cases[] = {{{13, 20}, true}, {{12.99f, 20}, false}, {{10, 17}, true}, {{8, 22}, false}};
    for (const Case& c : cases) {
        GmDragDetect detector;
        GmDragDetectBegin(&detector, 2, {10, 20});
        EXPECT_EQ(GmDragDetectMove(&detector, c.to), c.drags) << c.to.x << ", " << c.to.y;
        EXPECT_EQ(detector.state, c.drags ? GM_DRAG_DRAGGING : GM_DRAG_ARMED);
        EXPECT_EQ(detector.value, 2u);
    }
}

TEST(GmDragDetect, HoldStartsDragOnceUntilArmedAgain) {
    GmDragDetect detector;
    GmDragDetectBegin(&detector, 0, {0, 0});
    EXPECT_FALSE(GmDragDetectTick(&detector, 0.1f));
    // A move below the threshold must not restart the hold: the two 0.1 second ticks around it add
    // up to the time that reports.
    EXPECT_FALSE(GmDragDetectMove(&detector, {1, 1}));
    EXPECT_TRUE(GmDragDetectTick(&detector, 0.1f));
    EXPECT_FALSE(GmDragDetectTick(&detector, 0.1f));
    EXPECT_FALSE(GmDragDetectMove(&detector, {50, 50}));
    // Arming again replaces the start point, so the last move counts as 10 units from (50, 50).
    GmDragDetectBegin(&detector, 0, {50, 50});
    EXPECT_EQ(detector.holdSeconds, 0);
    EXPECT_TRUE(GmDragDetectMove(&detector, {50, 60}));
}

TEST(GmDragDetect, IdleNeverReports) {
    GmDragDetect detector;
    GmDragDetectBegin(&detector, 0, {0, 0});
    GmDragDetectReset(&detector);
    // Distance and time both far exceed the thresholds, so only the reset can explain the silence.
    EXPECT_FALSE(GmDragDetectMove(&detector, {100, 100}));
    EXPECT_FALSE(GmDragDetectTick(&detector, 5));
    EXPECT_EQ(detector.state, GM_DRAG_IDLE);
}

} // namespace
