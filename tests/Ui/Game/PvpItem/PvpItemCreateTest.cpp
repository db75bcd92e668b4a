// The PvP item creation window on the window probe, with the character, its equipment and its PvP equipment list
// sent by the game server through the real connection and its requests read back from the wire.
#include "Account/Cli/AccountCliLocal.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/PvpItem/PvpItem.h"
#include "Ui/Game/WindowProbe.h"

namespace pvp_item_create_test {

constexpr AgentId PLAYER_AGENT = 12;
constexpr uint32_t INV = 1, EQUIP = 2, SWORD = 10;
constexpr unsigned TYPE_SWORD = 5;
constexpr uint32_t FLAG_PVP_MADE = 0x10, FLAG_PVP_KEEP = 0x10000000;
constexpr uint32_t REQUEST_EQUIPMENT = 133, CREATE = 134;

class PvpItemCreateTest : public WindowProbe {
protected:
    // A PvP character of profession 1 (or not PvP) wearing a sword of the flags in slot 0.
    std::vector<PeerStep> World(bool pvp, uint32_t swordFlags) {
        std::vector<PeerStep> steps = m_world.Player(PLAYER_AGENT, pvp);
        for (PeerStep step : {PeerSend(182, PeerWords({PLAYER_AGENT, 1, 0, 0})), GameWorld::Inventory(INV),
                              GameWorld::Bag(INV, ITEM_BAG_KIND_EQUIP, 0, EQUIP, ITEM_EQUIP_SLOTS),
                              m_world.Item(SWORD, TYPE_SWORD, swordFlags), GameWorld::Put(INV, SWORD, EQUIP, 0)})
            steps.push_back(step);
        return steps;
    }
    // The equipment list: base item 3 in slot 0 with unlock 1.
    static PeerStep Equipment() { return PeerSend(347, PeerWords({INV, 1, 0, 3, 1, 1, 0, 0, 0})); }
    void UnlocksLoaded() {
        std::vector<uint32_t> stage = {26, 1, 0}, commit = {27};
        Inside([&] {
            CharMsgAccountPvpUnlockStage(stage.data(), nullptr);
            CharMsgAccountPvpUnlocksCommit(commit.data(), nullptr);
        });
        Step();
    }
    FrameId Window() { return Open(PvpItemCreateProc, 0, {10, 10}, {700, 470}); }
    FrameId Page(FrameId window, unsigned page) {
        FrameId frame = 0;
        Inside([&] { frame = CtlPageGetPageFrame(FrameGetChild(window, PVP_ITEM_CREATE_CHILD_PAGES), (int)page); });
        return frame;
    }
    int Selection(FrameId window, unsigned page, unsigned list) {
        return Ask<int>(Child(Page(window, page), list).id, PVP_ITEM_LIST_MSG_GET_SELECTION);
    }
    void Uncheck(FrameId window) {
        FrameId check = Child(window, PVP_ITEM_CREATE_CHILD_TO_INVENTORY).id;
        Inside([&] { CtlSendValue85(check, 0); });
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

TEST_F(PvpItemCreateTest, OnlyForPvpCharacters) {
    ASSERT_TRUE(m_world.Start({{World(false, 0), {}}})) << m_world.Error();
    FrameId window = Window();
    EXPECT_FALSE(Child(window, PVP_ITEM_CREATE_CHILD_PAGES).id);
    EXPECT_FALSE(Child(window, PVP_ITEM_CREATE_CHILD_CREATE).id);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// The window asks for the equipment list; Create waits for it and the unlocks, the sword's page (0) shows the
// listed item and unlock. With the check box clear the item goes to the inventory (slot 9, placement
// 0xFF) and no guard box asks first, the colour chosen on the page going with it.
TEST_F(PvpItemCreateTest, CreateIntoTheInventory) {
    ASSERT_TRUE(m_world.Start({{World(true, 0), {REQUEST_EQUIPMENT}}, {{Equipment()}, {CREATE}}})) << m_world.Error();
    FrameId window = Window();
    EXPECT_FALSE(Child(window, PVP_ITEM_CREATE_CHILD_CREATE).enabled);
    UnlocksLoaded();
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_TRUE(Child(window, PVP_ITEM_CREATE_CHILD_CREATE).enabled);
    EXPECT_EQ(Ask<int>(Child(window, PVP_ITEM_CREATE_CHILD_PAGES).id, CTL_PAGE_MSG_GET_CURRENT, nullptr, -1), 0);
    EXPECT_EQ(Selection(window, 0, PVP_ITEM_PAGE_CHILD_BASE), 3);
    EXPECT_EQ(Selection(window, 0, PVP_ITEM_PAGE_CHILD_UPGRADES_1), 1);
    EXPECT_TRUE(Child(window, PVP_ITEM_CREATE_CHILD_TO_INVENTORY).shown);
    EXPECT_FALSE(Child(Page(window, 0), PVP_ITEM_PAGE_CHILD_UPGRADES_3).shown); // no upgrade of that kind

    Uncheck(window);
    Click(window, PVP_ITEM_CREATE_CHILD_CREATE);
    EXPECT_FALSE(Child(window, PVP_ITEM_CREATE_CHILD_CONFIRM).id);
    EXPECT_FALSE(Child(window, PVP_ITEM_CREATE_CHILD_CREATE).enabled);
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 2u) << m_world.Error();
    EXPECT_EQ(sent[0].id, REQUEST_EQUIPMENT);
    EXPECT_EQ(sent[1].id, CREATE);
    // Inventory, PvP item 3, one upgrade (1), the colour of the picker's first cell (9), slot 9, placement 0xFF.
    EXPECT_EQ(sent[1].fields, (std::vector<PeerValue>{PeerWord(INV), PeerWord(3), PeerWord(1), PeerBytes({1, 0}),
                                                      PeerWord(9), PeerWord(9), PeerWord(0xFF)}));
}

// Replacing an equipped item that is not PvP-made asks first: the box's confirmation creates it in the slot.
TEST_F(PvpItemCreateTest, ConfirmReplacingAnItem) {
    ASSERT_TRUE(m_world.Start({{World(true, FLAG_PVP_MADE), {REQUEST_EQUIPMENT}}, {{Equipment()}, {CREATE}}}))
        << m_world.Error();
    FrameId window = Window();
    UnlocksLoaded();
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    Click(window, PVP_ITEM_CREATE_CHILD_CREATE);
    FrameId box = Child(window, PVP_ITEM_CREATE_CHILD_CONFIRM).id;
    ASSERT_TRUE(box);
    EXPECT_TRUE(Child(window, PVP_ITEM_CREATE_CHILD_CREATE).enabled);
    Click(box, DLG_MSG_CHILD_BTN_6);
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 2u) << m_world.Error();
    EXPECT_EQ(sent[1].fields, (std::vector<PeerValue>{PeerWord(INV), PeerWord(3), PeerWord(1), PeerBytes({1, 0}),
                                                      PeerWord(9), PeerWord(0), PeerWord(0)}));
}

// A PvP-made item kept in its slot is not replaced by a base item: the box says so and nothing is sent.
TEST_F(PvpItemCreateTest, KeptItemRefusesABaseItem) {
    ASSERT_TRUE(m_world.Start({{World(true, FLAG_PVP_MADE | FLAG_PVP_KEEP), {REQUEST_EQUIPMENT}}, {{Equipment()}, {}}}))
        << m_world.Error();
    FrameId window = Window();
    UnlocksLoaded();
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(Selection(window, 0, PVP_ITEM_PAGE_CHILD_BASE), 0); // the kept item, not the listed one
    Send(Child(Page(window, 0), PVP_ITEM_PAGE_CHILD_BASE).id, PVP_ITEM_LIST_MSG_SELECT, (const void*)(intptr_t)3);
    Click(window, PVP_ITEM_CREATE_CHILD_CREATE);
    EXPECT_TRUE(Child(window, PVP_ITEM_CREATE_CHILD_REFUSED).id);
    EXPECT_FALSE(Child(window, PVP_ITEM_CREATE_CHILD_CONFIRM).id);
    std::vector<PeerMsg> sent = m_world.Finish();
    EXPECT_EQ(sent.size(), 1u) << m_world.Error();
}

// Equipment entries naming a PvP item, upgrade or slot that does not exist are dropped; the page then offers its
// items with nothing chosen from the list.
TEST_F(PvpItemCreateTest, DamagedEquipmentEntriesAreDropped) {
    PeerStep damaged =
        PeerSend(347, PeerWords({INV, 3, 0, 340, 0, 0, 0, 0, 0, 0, 3, 1, 390, 0, 0, 0, 9, 3, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(m_world.Start({{World(true, 0), {REQUEST_EQUIPMENT}}, {{damaged}, {}}})) << m_world.Error();
    FrameId window = Window();
    UnlocksLoaded();
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(Selection(window, 0, PVP_ITEM_PAGE_CHILD_BASE), 3); // the first shown entry
    EXPECT_TRUE(Child(window, PVP_ITEM_CREATE_CHILD_CREATE).enabled);
    EXPECT_EQ(m_world.Finish().size(), 1u) << m_world.Error();
}

} // namespace pvp_item_create_test
