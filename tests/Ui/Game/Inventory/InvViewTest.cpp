// The storage and inventory windows as the in-game view opens them: the server's account storage message, the start
// menu's items of the aggregate and inventory windows, the upgrade exchange with the server, the handed-over items
// of an outpost, and a dye dropped in the inventory opening the dye window; game state from the game server through
// the real connection.
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/GmTestWorld.h"
#include "Ui/Game/Inventory/Inv.h"
#include "Ui/Game/Inventory/InvAccount.h"
#include "Ui/Game/Inventory/InvAux.h"
#include "Ui/Game/Inventory/InvBag.h"
#include "Ui/Game/Inventory/InvSlot.h"
#include "Ui/Game/View/GmView.h"
#include "Ui/Game/View/GmViewLocal.h"

namespace inv_view_test {

constexpr unsigned DYE_WINDOW = 11, INVENTORY = 17, ACCOUNT_STORAGE = 18, INV_AGGREGATE = 19, INV_AUXILIARY = 20,
                   INV_UPGRADE = 22;
constexpr unsigned START_MENU_INVENTORY = 7, START_MENU_AGGREGATE = 0;
constexpr uint32_t INV = 1, PACK = 5, PACK_ITEM = 10, AUX_BAG = 9, BELT = 6, BELT_ITEM = 11;
constexpr AgentId PLAYER_AGENT = 12;
constexpr uint32_t SWORD = 20, DYE = 21, RUNE = 22, PREVIEW = 23, GIFT = 24;
constexpr unsigned TYPE_SWORD = 2, TYPE_DYE = 10, TYPE_GEM = 11;
constexpr uint32_t MSG_UPGRADE_START = 127, MSG_UPGRADE_TARGET = 128, MSG_UPGRADE_CANCEL = 129,
                   MSG_UPGRADE_CONFIRM = 130;
constexpr uint32_t MSG_UPGRADE_OPEN = 360, MSG_UPGRADE_REPLY = 361;

class InvViewTest : public GmTestWorld {
protected:
    FrameId Open(unsigned dialog) {
        FrameId frame = 0;
        Inside([&] { frame = DialogGetFrame(m_view, dialog); });
        return frame;
    }
    // The player's backpack with a sword, a dye and an upgrade rune; the auxiliary bag with a gift when asked.
    std::vector<PeerStep> World(bool gift = false) {
        std::vector<PeerStep> steps = m_world.Player(PLAYER_AGENT);
        for (PeerStep step :
             {GameWorld::Inventory(INV), m_world.Item(PACK_ITEM, ITEM_TYPE_BAG),
              GameWorld::Bag(INV, ITEM_BAG_KIND_BASIC, 0, PACK, 10, PACK_ITEM), m_world.Item(SWORD, TYPE_SWORD),
              m_world.Item(DYE, TYPE_DYE), m_world.Item(RUNE, TYPE_GEM), m_world.Item(PREVIEW, TYPE_SWORD),
              GameWorld::Put(INV, SWORD, PACK, 0), GameWorld::Put(INV, DYE, PACK, 1),
              GameWorld::Put(INV, RUNE, PACK, 2)})
            steps.push_back(step);
        if (gift) {
            steps.push_back(GameWorld::Bag(INV, ITEM_BAG_KIND_AUXILIARY, 0, AUX_BAG, 4));
            steps.push_back(m_world.Item(GIFT, TYPE_GEM));
            steps.push_back(GameWorld::Put(INV, GIFT, AUX_BAG, 0));
        }
        return steps;
    }

    GameWorld m_world{m_context, WORKER};
};

// The server opens the account storage (message 130: window kind 0, the material page's flag); the start menu's
// item opens the aggregate window.
TEST_F(InvViewTest, WindowsOpen) {
    constexpr uint32_t MSG_OPEN_WINDOW = 130, WINDOW_ACCOUNT_STORAGE = 0, WITH_MATERIALS = 1;
    MakeView();
    ASSERT_TRUE(
        m_world.Start({{{PeerSend(MSG_OPEN_WINDOW, PeerWords({0, WINDOW_ACCOUNT_STORAGE, WITH_MATERIALS}))}, {}}}))
        << m_world.Error();
    Step();
    FrameId storage = Open(ACCOUNT_STORAGE);
    ASSERT_NE(storage, 0u);
    Inside([&] {
        FrameId pages = FrameGetChild(storage, INV_ACCOUNT_CHILD_PAGES);
        EXPECT_NE(CtlPageGetPageFrame(pages, INV_ACCOUNT_PAGE_MATERIALS), 0u);
        GmViewOpenStartMenuItem(m_view, START_MENU_AGGREGATE);
    });
    Step();
    FrameId aggregate = Open(INV_AGGREGATE);
    ASSERT_NE(aggregate, 0u);
    Inside([&] { EXPECT_NE(FrameGetChild(aggregate, INV_AGGREGATE_CHILD_VIEW), 0u); });
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// The start menu's item opens the inventory on the backpack; a bag key's message opens another bag; a dye dropped
// there on the sword opens the dye window through the view.
TEST_F(InvViewTest, InventoryAndTheDyeWindow) {
    ASSERT_TRUE(m_world.Start({{World(), {}}})) << m_world.Error();
    MakeView();
    Inside([&] { GmViewOpenStartMenuItem(m_view, START_MENU_INVENTORY); });
    Step();
    FrameId inventory = Open(INVENTORY);
    ASSERT_TRUE(inventory);
    FrameId sword = 0;
    Inside([&] {
        FrameSendMsg(inventory, INVENTORY_MSG_OPEN_BAG, (void*)(uintptr_t)0, nullptr);
        sword = FrameGetChild(FrameGetChild(inventory, 0), INV_BAG_FIRST_SLOT);
    });
    ASSERT_TRUE(sword);
    Inside([&] {
        unsigned effect = DROP_EFFECT_DYE;
        FrameDragMsg drop = {1, 1, DRAG_TYPE_DYE, (const void*)(uintptr_t)DYE, effect, &effect, 0, 0};
        IFrame::SendTop(IFrame::Lookup(sword), FRAME_MSG_DROP, &drop, nullptr);
    });
    Step();
    EXPECT_TRUE(Open(DYE_WINDOW));
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// The inventory keys toggle the window, whose backpack has the cells of the server's bag; a bag key opens the window on
// its bag, and while the window shows the bag keys are the window's own.
TEST_F(InvViewTest, InventoryKeys) {
    std::vector<PeerStep> world = World();
    const uint32_t bags[3][2] = {{BELT, BELT_ITEM}, {7, 12}, {8, 13}}; // bag slots 1 to 3: bag, bag item
    for (unsigned slot = 1; slot <= 3; ++slot) {
        world.push_back(m_world.Item(bags[slot - 1][1], ITEM_TYPE_BAG));
        world.push_back(GameWorld::Bag(INV, ITEM_BAG_KIND_BASIC, slot, bags[slot - 1][0], 5, bags[slot - 1][1]));
    }
    ASSERT_TRUE(m_world.Start({{world, {}}})) << m_world.Error();
    MakeView();
    for (unsigned key : {139u, 310u}) {
        SCOPED_TRACE(key);
        KeyAction(m_view, key, 0);
        FrameId inventory = Open(INVENTORY);
        ASSERT_TRUE(inventory);
        Inside([&] {
            FrameSendMsg(inventory, INVENTORY_MSG_OPEN_BAG, (void*)(uintptr_t)0, nullptr);
            FrameId pack = FrameGetChild(inventory, 0);
            EXPECT_TRUE(FrameGetChild(pack, INV_BAG_FIRST_SLOT + 9));
            EXPECT_FALSE(FrameGetChild(pack, INV_BAG_FIRST_SLOT + 10));
        });
        KeyAction(m_view, key, 0);
        Step();
        EXPECT_FALSE(Open(INVENTORY));
    }
    FrameId inventory = 0;
    for (unsigned slot = 1; slot <= 3; ++slot) {
        SCOPED_TRACE(slot);
        KeyAction(m_view, 178 + slot, 0);
        inventory = Open(INVENTORY);
        ASSERT_TRUE(inventory);
        Inside([&] {
            EXPECT_FALSE(FrameGetChild(inventory, 0));
            EXPECT_TRUE(FrameGetChild(inventory, slot));
        });
        if (slot == 3) break;
        KeyAction(m_view, 139, 0);
        Step();
    }
    KeyAction(m_view, 178, 0);
    Inside([&] { EXPECT_TRUE(FrameGetChild(inventory, 3)); });
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// A rune dropped on the sword: the view asks the server with the rune (127), names the target once the server
// answers with the preview (128), and shows the upgrade window when the server opens it; Confirm sends 130. An
// open message before any request cancels on the server (129) and shows nothing.
TEST_F(InvViewTest, UpgradeExchange) {
    std::vector<PeerValue> reply = PeerWords({0, PREVIEW, 0});
    reply.push_back(PeerBytes({}));
    ASSERT_TRUE(m_world.Start({{World(), {MSG_UPGRADE_CANCEL, MSG_UPGRADE_START}},
                               {{PeerSend(MSG_UPGRADE_REPLY, reply)}, {}, {MSG_UPGRADE_TARGET}},
                               {{PeerSend(MSG_UPGRADE_OPEN, PeerWords({0, 0}))}, {MSG_UPGRADE_CONFIRM}}}))
        << m_world.Error();
    MakeView();
    Inside([&] {
        const uint32_t stray[2] = {};
        FrameBroadcastMsg(UI_MSG_ITEM_UPGRADE_OPEN, stray, nullptr);
        const uint32_t request[4] = {0, 1, SWORD, RUNE};
        FrameBroadcastMsg(UI_MSG_ITEM_UPGRADE_REQUEST, request, nullptr);
    });
    EXPECT_FALSE(Open(INV_UPGRADE));
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    FrameId window = Open(INV_UPGRADE);
    ASSERT_TRUE(window);
    Inside([&] { CtlBtnClick(FrameGetChild(window, INV_UPGRADE_CHILD_CONFIRM)); });
    Step();
    EXPECT_FALSE(Open(INV_UPGRADE));
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 4u) << m_world.Error();
    EXPECT_EQ(sent[1].fields, PeerWords({1, RUNE}));
    EXPECT_EQ(sent[2].fields, PeerWords({INV, SWORD}));
    EXPECT_EQ(sent[3].id, MSG_UPGRADE_CONFIRM);
}

// Entering an outpost with items waiting in the auxiliary bag shows them; before the server names the map's kind
// they wait. The client answers the server's map information with its entry (145), and the view's end leaves the
// game (8).
TEST_F(InvViewTest, AuxiliaryInTheOutpost) {
    constexpr uint32_t MSG_ENTER = 145, MSG_GOODBYE = 8;
    ASSERT_TRUE(
        m_world.Start({{World(true), {}}, {{GameWorld::MapInfo(MISSION_MAP_OUTPOST)}, {MSG_GOODBYE}, {MSG_ENTER}}}))
        << m_world.Error();
    MakeView();
    EXPECT_FALSE(Open(INV_AUXILIARY));
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Inside([&] {
        EXPECT_EQ(MissionCliContextGet()->mapKind, MISSION_MAP_OUTPOST);
        FrameDestroy(m_view);
    });
    MakeView();
    FrameId window = Open(INV_AUXILIARY);
    ASSERT_TRUE(window);
    Inside([&] { EXPECT_TRUE(FrameGetChild(window, INV_AUX_FIRST_SLOT)); });
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 2u) << m_world.Error();
    EXPECT_EQ(sent[0].id, MSG_ENTER);
}

} // namespace inv_view_test
