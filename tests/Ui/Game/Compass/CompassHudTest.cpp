// The compass of the in-game view on the test map (6144 x 6144 units, no mini-map images): the HUD's child 14, and
// the ground under its face stepping through the map.
#include <algorithm>

#include "Engine/Frame/FrameMsg.h"
#include "Ui/Game/Compass/CompassLocal.h"
#include "Ui/Game/GmTestWorld.h"

namespace compass_hud_test {

using namespace ICompass;

class CompassHudTest : public GmTestWorld {
protected:
    // Whether every block of the ground is the fill block (no fill image in the test archive: transparent black).
    static bool AllFill(const Ground& ground) {
        return std::all_of(ground.buffer.begin(), ground.buffer.end(), [](uint8_t byte) { return byte == 0xFF; });
    }
};

TEST_F(CompassHudTest, GroundStepsThroughTheMap) {
    ASSERT_TRUE(EnterMap());
    Steps(2);
    Inside([&] {
        EXPECT_TRUE(FrameHasClass(FrameGetChild(m_view, 14), CompassProc));
        Ground* ground = GroundCreate({0, 25.6f, 256, 281.6f});
        GroundUpdate(ground, {3072, 3072}, {0, 1});
        EXPECT_EQ(ground->generation, 1u);
        EXPECT_EQ(ground->side, 128u);
        EXPECT_TRUE(AllFill(*ground));
        // Less than a 32-texel step loads nothing and makes no texture; a step moves the window by 32 texels.
        GroundUpdate(ground, {3072 + 1000, 3072 - 500}, {1, 0});
        EXPECT_EQ(ground->generation, 1u);
        GroundUpdate(ground, {3072 + 3100, 3072}, {0, 1});
        EXPECT_EQ(ground->generation, 2u);
        EXPECT_EQ(ground->window.x0 % 32, 0);
        // Far outside the map, left and below its origin: the window's texels are negative and wrap into the
        // buffer.
        GroundUpdate(ground, {-20000, 30000}, {0, 1});
        EXPECT_EQ(ground->generation, 3u);
        EXPECT_LT(ground->window.x0, 0);
        EXPECT_LT(ground->window.y0, 0);
        EXPECT_TRUE(AllFill(*ground));
        GroundFree(ground);
    });
}

} // namespace compass_hud_test
