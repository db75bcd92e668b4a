// The game masters' debug keys and the check of the camera's frustum.
#include <string>
#include <vector>

#include "Engine/Map/Map.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Ui/Game/GmTestWorld.h"
#include "Ui/Game/GmViewLocal.h"

namespace gm_view_debug_test {

class GmViewDebugTest : public GmTestWorld {
protected:
    static unsigned Count(const std::vector<std::string>& lines, const std::string& text) {
        unsigned count = 0;
        for (const std::string& line : lines)
            count += line.find(text) != std::string::npos;
        return count;
    }
    unsigned Logged(const std::string& text) { return Count(LogLines(), text); }
};

// Only Ctrl and Shift together, nothing more or less, make a key a game master's.
TEST_F(GmViewDebugTest, KeysNeedCtrlAndShift) {
    ASSERT_TRUE(EnterMap());
    Inside([] { MissionCliContextGet()->playerFlags |= PLAYER_FLAG_GAME_MASTER; });
    constexpr unsigned KEY_V = 86, KEY_F4 = 35;
    struct Case {
        unsigned modifiers;
        bool taken;
    };
    const Case cases[] = {
        {KEY_MOD_CTRL | KEY_MOD_SHIFT, true},
        {KEY_MOD_CTRL, false},
        {KEY_MOD_CTRL | KEY_MOD_SHIFT | KEY_MOD_ALT, false},
        {0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modifiers);
        unsigned before = 0, after = 0;
        Inside([&] { before = MapGetPref(0); });
        LogLines();
        KeyAction(m_view, KEY_V, c.modifiers);
        KeyAction(m_view, KEY_F4, c.modifiers);
        Inside([&] { after = MapGetPref(0); });
        EXPECT_EQ(after != before, c.taken);
        EXPECT_EQ(Logged("Model debug drawing"), c.taken ? 1u : 0u);
    }
    // The map's switch is global: it goes back for the tests that follow.
    KeyAction(m_view, KEY_V, KEY_MOD_CTRL | KEY_MOD_SHIFT);
}

// A frustum reaching beyond a million units is logged as one block; the view's own camera logs nothing.
TEST_F(GmViewDebugTest, StrayFrustumIsLogged) {
    ASSERT_TRUE(EnterMap());
    Steps(3);
    EXPECT_EQ(Logged("Invalid frustum:"), 0u);
    Inside([&] {
        IGmView::CheckFrustum(m_view, {2000, 2600, -900}, {2000, 2000, 0}, 1.3f);
        IGmView::CheckFrustum(m_view, {2e6f, 0, -900}, {2e6f, 100, 0}, 1.3f);
    });
    const std::vector<std::string> lines = LogLines();
    EXPECT_EQ(Count(lines, "2:Invalid frustum:"), 1u);
    EXPECT_EQ(Count(lines, "2:Position = 2000000.000000, 0.000000, -900.000000"), 1u);
    EXPECT_EQ(Count(lines, "2:Point "), 8u);
}

} // namespace gm_view_debug_test
