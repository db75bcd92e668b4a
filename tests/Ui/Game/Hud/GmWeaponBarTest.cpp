// The weapon bar: its grid, the key glyph cells, and set switches on the wire with the server's answers from the
// loopback game server.
#include "Ui/Game/Hud/GmWeaponBar.h"

#include "Pref/Pref.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/WindowProbe.h"
#include "Ui/UiIcon.h"

namespace gm_weapon_bar_test {

constexpr AgentId PLAYER_AGENT = 12;
constexpr uint32_t INV = 1;

TEST(GmWeaponBarGrid, BestShapeAndIconSize) {
    struct Case {
        float width, height;
        unsigned columns, rows;
        float icon;
    };
    const Case cases[] = {
        {300, 100, 4, 1, 92.3077f},
        {100, 100, 2, 2, 57.1429f},
        {60, 200, 1, 4, 60},
        {300, 0, 4, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        GmWeaponBarGrid grid = GmWeaponBarComputeGrid(c.width, c.height);
        EXPECT_EQ(grid.columns, c.columns);
        EXPECT_EQ(grid.rows, c.rows);
        EXPECT_NEAR(grid.icon, c.icon, 1e-3f);
    }
    EXPECT_NEAR(0.75f * GmWeaponBarComputeGrid(300, 100).icon, 69.2308f, 1e-3f);
}

TEST(GmWeaponBarGrid, KeyGlyphCells) {
    struct Case {
        unsigned key;
        Vec2 origin;
    };
    const Case cases[] = {
        {'1', {0.0390625f, 0.0390625f}}, {'0', {4.0390625f, 1.0390625f}}, {0x61, {1.0390625f, 0.0390625f}},
        {' ', {0.0390625f, 2.0390625f}}, {'A', {4.0390625f, 4.0390625f}}, {0, {4.0390625f, 4.0390625f}},
    };
    for (const Case& c : cases) {
        Vec2 origin = GmWeaponSlotKeyOrigin(c.key);
        EXPECT_EQ(origin.x, c.origin.x) << c.key;
        EXPECT_EQ(origin.y, c.origin.y) << c.key;
    }
}

class GmWeaponBarTest : public WindowProbe {
protected:
    ~GmWeaponBarTest() override {
        Inside([&] { FrameDestroyChildren(m_owner); });
    }
    static PeerStep ActiveSet(unsigned set) { return PeerSend(327, PeerWords({INV, set})); }
    void Enable(std::initializer_list<bool> sets) {
        unsigned set = 0;
        for (bool on : sets)
            Inside([&] { PrefSetFlag(PREF_FLAG_WEAPON_SET_1 + set++, on); });
        Step();
    }
    FrameId Slot(unsigned set) { return Child(m_bar, GM_WEAPON_BAR_CHILD_SLOT + set).id; }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
    FrameId m_bar = 0;
};

// Sets 1 and 3 enabled keep the places of 2 and 4; a switch waits for the server, a second one meanwhile sends
// nothing; cycling skips disabled sets and wraps; a reset frees the bar; a click on a slot switches to its set.
TEST_F(GmWeaponBarTest, SwitchesAndCycles) {
    UsePrefs();
    std::vector<PeerStep> world = m_world.Player(PLAYER_AGENT);
    world.push_back(GameWorld::Inventory(INV));
    ASSERT_TRUE(m_world.Start({
        {world, {50}},
        {{ActiveSet(2)}, {50}},
        {{PeerSend(315, PeerWords({3, 0}))}, {50}},
        {{ActiveSet(1)}, {50}},
        {{ActiveSet(3)}, {50}},
    })) << m_world.Error();
    Enable({true, false, true, false});
    m_bar = Open(GmWeaponBarProc, 0, {20, 20}, {300, 100});
    EXPECT_FALSE(Slot(1) || Slot(3));
    ChildState third = Child(m_bar, GM_WEAPON_BAR_CHILD_SLOT + 2);
    EXPECT_NEAR(third.position.x, 138.4615f, 1e-3f);
    EXPECT_NEAR(third.size.x, 92.3077f, 1e-3f);
    EXPECT_EQ(Named(m_bar, u"Slot3").id, third.id);
    Send(m_bar, GM_WEAPON_BAR_MSG_ACTIVATE, (const void*)2);
    Send(m_bar, GM_WEAPON_BAR_MSG_ACTIVATE, (const void*)0); // pending
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Send(m_bar, GM_WEAPON_BAR_MSG_CYCLE, (const void*)1); // 3 is off: wraps to 0
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Enable({true, true, true, true});
    EXPECT_TRUE(Slot(1) && Slot(3));
    Send(m_bar, GM_WEAPON_BAR_MSG_CYCLE, nullptr); // back from 2, the reset kept it
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    MouseMsg(Slot(3), FRAME_MSG_MOUSE_DOWN, {40, 40});
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Send(m_bar, GM_WEAPON_BAR_MSG_CYCLE, (const void*)1); // forward from 4 reaches 1
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 5u) << m_world.Error();
    const uint32_t sets[] = {2, 0, 1, 3, 0};
    for (size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(sent[i].fields, PeerWords({sets[i]})) << i;
}

// The passive slot shows the active set's icons (off-hand in layer 1, weapon in layer 2): it follows the set the
// server switches to, and a change of that set's items, and takes no input.
TEST_F(GmWeaponBarTest, CurrentSlotFollowsTheActiveSet) {
    constexpr uint32_t SWORD = 30, SHIELD = 31, AXE = 32, ICON_FILE = 0x100;
    ArchiveWriteTga(
        ICON_FILE, {64, 64}, [](unsigned, unsigned) { return 0xFFC06000u; }, 1);
    std::vector<PeerStep> world = m_world.Player(PLAYER_AGENT);
    world.push_back(GameWorld::Inventory(INV));
    for (uint32_t item : {SWORD, SHIELD, AXE})
        world.push_back(m_world.Item(item, 2));
    world.push_back(PeerSend(326, PeerWords({INV, 0, SWORD, SHIELD})));
    world.push_back(PeerSend(326, PeerWords({INV, 1, AXE, 0})));
    ASSERT_TRUE(m_world.Start({
        {world, {}},
        {{ActiveSet(1)}, {}},
        {{PeerSend(326, PeerWords({INV, 1, AXE, SHIELD}))}, {}},
    })) << m_world.Error();
    FrameId slot = Open(GmWeaponSlotCurrentProc, 0, {20, 20}, {100, 100});
    auto icons = [&] {
        Step();
        return std::pair{LayerArts(slot, 1).size(), LayerArts(slot, 2).size()};
    };
    EXPECT_EQ(icons(), (std::pair<size_t, size_t>{1, 1}));
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_EQ(icons(), (std::pair<size_t, size_t>{0, 1}));
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_EQ(icons(), (std::pair<size_t, size_t>{1, 1}));
    MouseMsg(slot, FRAME_MSG_MOUSE_DOWN, {50, 50});
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
    // The icon cache lives for the process: its textures go with the test's device, as the shutdown empties it.
    Inside([&] {
        FrameDestroy(slot);
        UiIconCacheClear();
    });
}

} // namespace gm_weapon_bar_test
