// The trade cart on the window probe, with the player's items sent by the game server: drops into the player's
// cart, the split of a stack, what the bags report, the lock, and the partner's read-only cart.
#include "Ui/Game/Items/GmTradeCart.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/Inventory/InvSlot.h"
#include "Ui/Game/Items/GmItemHelpers.h"
#include "Ui/Game/WindowProbe.h"

namespace gm_trade_cart_test {

using Lines = std::vector<std::string>;

constexpr AgentId PLAYER_AGENT = 12;
constexpr uint32_t INV = 1, PACK = 5, PACK_ITEM = 20, BAG_1 = 6, BAG_1_ITEM = 21;
// Gems 30 to 37 in the backpack, a stack of 25, an item that may not be traded.
constexpr uint32_t GEM = 30, STACK = 40, BOUND = 41;
constexpr unsigned TYPE_GEM = 11;
constexpr uint32_t ITEM_DATA_NO_TRADE = 0x100;

class GmTradeCartTest : public WindowProbe {
protected:
    GmTradeCartTest() {
        NoteWords(GM_TRADE_CART_NOTIFY_ADDED, 2);
        NoteWords(GM_TRADE_CART_NOTIFY_REMOVED, 2);
    }
    ~GmTradeCartTest() override {
        Inside([&] { FrameDestroyChildren(m_owner); });
    }
    bool Start(std::vector<PeerStep> later = {}) {
        std::vector<PeerStep> world = m_world.Player(PLAYER_AGENT);
        auto item = [&](uint32_t id, unsigned type, unsigned quantity = 1, uint32_t flags = 0) {
            return m_world.Item(id, type, flags, {}, ITEM_FORMULA_NONE, quantity);
        };
        world.push_back(GameWorld::Inventory(INV));
        world.push_back(item(PACK_ITEM, ITEM_TYPE_BAG));
        world.push_back(GameWorld::Bag(INV, ITEM_BAG_KIND_BASIC, 0, PACK, 12, PACK_ITEM));
        world.push_back(item(BAG_1_ITEM, ITEM_TYPE_BAG));
        world.push_back(GameWorld::Bag(INV, ITEM_BAG_KIND_BASIC, 1, BAG_1, 5, BAG_1_ITEM));
        for (uint32_t gem = GEM; gem < GEM + 8; ++gem) {
            world.push_back(item(gem, TYPE_GEM));
            world.push_back(GameWorld::Put(INV, gem, PACK, gem - GEM));
        }
        world.push_back(item(STACK, TYPE_GEM, 25));
        world.push_back(GameWorld::Put(INV, STACK, PACK, 8));
        world.push_back(item(BOUND, TYPE_GEM, 1, ITEM_DATA_NO_TRADE));
        world.push_back(GameWorld::Put(INV, BOUND, PACK, 9));
        world.push_back(GameWorld::Put(INV, BAG_1_ITEM, PACK, 10));
        std::vector<GamePhase> phases = {{world, {}}};
        if (!later.empty()) phases.push_back({later, {}});
        return m_world.Start(phases);
    }
    FrameId Cart(unsigned style = 0) {
        FrameId cart = 0;
        Inside([&] {
            cart = FrameCreate(m_owner, style, m_next++, GmTradeCartProc, 0, nullptr);
            FrameSetRect(cart, {20, 20}, {380, 110});
        });
        Step();
        return cart;
    }
    FrameId Slot(FrameId cart, unsigned index) { return Child(Child(cart, GM_TRADE_CART_CHILD_SLOTS).id, index).id; }
    // The items of the slots, in order, up to the first empty one.
    std::vector<uint32_t> Items(FrameId cart) {
        std::vector<uint32_t> items;
        for (unsigned i = 0; i < TRADE_CART_SLOTS; ++i) {
            uint32_t item = 0;
            Inside([&] { FrameSendMsg(Slot(cart, i), GM_CTL_ITEM_IMAGE_MSG_GET_ITEM, nullptr, &item); });
            if (item) items.push_back(item);
        }
        return items;
    }
    void DropItem(FrameId cart, unsigned index, uint32_t item, unsigned kind = DRAG_TYPE_ITEM) {
        Drop(Slot(cart, index), kind, (const void*)(uintptr_t)item, 3);
    }
    void Add(FrameId cart, uint32_t item, uint32_t quantity) {
        const GmTradeCartItem add = {item, quantity};
        Send(cart, GM_TRADE_CART_MSG_ADD, &add);
    }
    std::string Line(FrameId cart) {
        return CodedText(Child(cart, GM_TRADE_CART_CHILD_LINE).id, CTL_TEXTML_MSG_GET_CODED);
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
    unsigned m_next = 1;
};

// The player fills the cart from the backpack: the parent hears each add, an eighth finds no slot, and what may not
// be traded, a bag in a bag slot, and an item already in the cart are refused at the slot.
TEST_F(GmTradeCartTest, PlayerDrops) {
    ASSERT_TRUE(Start()) << m_world.Error();
    FrameId cart = Cart();
    EXPECT_EQ(DragQuery(Slot(cart, 0), DRAG_TYPE_ITEM, (const void*)(uintptr_t)BOUND), 0u);
    EXPECT_EQ(DragQuery(Slot(cart, 0), DRAG_TYPE_BAG, (const void*)(uintptr_t)BAG_1_ITEM), 0u);
    EXPECT_EQ(DragQuery(Slot(cart, 0), 11, (const void*)(uintptr_t)GEM), 0u);
    EXPECT_EQ(DragQuery(Slot(cart, 0), DRAG_TYPE_ITEM, (const void*)(uintptr_t)GEM), 3u);
    for (uint32_t gem = GEM; gem < GEM + 8; ++gem)
        DropItem(cart, 0, gem);
    DropItem(cart, 3, GEM); // already in
    EXPECT_EQ(Items(cart), (std::vector<uint32_t>{30, 31, 32, 33, 34, 35, 36}));
    EXPECT_EQ(Notes(), (Lines{"1 7 30 1", "1 7 31 1", "1 7 32 1", "1 7 33 1", "1 7 34 1", "1 7 35 1", "1 7 36 1"}));
    std::string line = Line(cart);
    EXPECT_EQ(line.substr(0, 8), "1+75295(");
    EXPECT_NE(line.find("+8(7:'. ')+75295("), std::string::npos) << line;
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// A stack asks how many; confirming 10 puts 10 in and tells the parent {item, 10}.
TEST_F(GmTradeCartTest, StackSplit) {
    ASSERT_TRUE(Start()) << m_world.Error();
    FrameId cart = Cart();
    DropItem(cart, 0, STACK);
    FrameId dialog = Child(cart, GM_TRADE_CART_CHILD_SPLIT).id;
    ASSERT_TRUE(dialog);
    EXPECT_EQ(Items(cart), std::vector<uint32_t>{});
    Inside([&] {
        FrameId edit = FrameGetChild(dialog, GM_ITEM_SPLIT_CHILD_EDIT);
        CtlEditSetText(edit, u"10");
        FrameNotify(edit, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
        FrameNotify(FrameGetChild(dialog, GM_ITEM_SPLIT_CHILD_OK), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
    });
    EXPECT_EQ(Items(cart), std::vector<uint32_t>{STACK});
    EXPECT_EQ(Notes(), Lines{"1 7 40 10"});
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// An item that leaves the bag leaves the cart and the gap closes, told to the parent, locked or not; the player's
// own removal waits while locked; a refusal takes the last add back quietly; emptying tells each.
TEST_F(GmTradeCartTest, RemovalsAndLock) {
    ASSERT_TRUE(Start({GameWorld::Remove(INV, GEM + 2)})) << m_world.Error();
    FrameId cart = Cart();
    for (uint32_t gem = GEM; gem < GEM + 5; ++gem)
        DropItem(cart, 0, gem);
    Notes();
    Send(cart, GM_TRADE_CART_MSG_LOCK, (void*)1);
    MouseMsg(Slot(cart, 1), FRAME_MSG_MOUSE_DOWN, {20, 20}, FRAME_BUTTON_LEFT, 1);
    EXPECT_EQ(Items(cart), (std::vector<uint32_t>{30, 31, 32, 33, 34}));
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_EQ(Items(cart), (std::vector<uint32_t>{30, 31, 33, 34}));
    EXPECT_EQ(Notes(), Lines{"1 8 32 1"});
    Send(cart, GM_TRADE_CART_MSG_LOCK, nullptr);
    MouseMsg(Slot(cart, 1), FRAME_MSG_MOUSE_DOWN, {20, 20}, FRAME_BUTTON_LEFT, 1);
    EXPECT_EQ(Items(cart), (std::vector<uint32_t>{30, 33, 34}));
    Send(cart, GM_TRADE_CART_MSG_REFUSE, nullptr);
    EXPECT_EQ(Items(cart), (std::vector<uint32_t>{30, 33}));
    Send(cart, GM_TRADE_CART_MSG_CLEAR, nullptr);
    EXPECT_EQ(Items(cart), std::vector<uint32_t>{});
    EXPECT_EQ(Notes(), (Lines{"1 8 31 1", "1 8 33 1", "1 8 30 1"}));
    EXPECT_EQ(Line(cart), "1");
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// The partner's cart takes what the parent adds, seven at most, and nothing from the player.
TEST_F(GmTradeCartTest, ReadOnly) {
    ASSERT_TRUE(Start()) << m_world.Error();
    FrameId cart = Cart(GM_TRADE_CART_STYLE_READ_ONLY);
    EXPECT_EQ(DragQuery(Slot(cart, 0), DRAG_TYPE_ITEM, (const void*)(uintptr_t)GEM), 0u);
    for (uint32_t gem = GEM; gem < GEM + 8; ++gem)
        Add(cart, gem, 2);
    EXPECT_EQ(Items(cart), (std::vector<uint32_t>{30, 31, 32, 33, 34, 35, 36}));
    MouseMsg(Slot(cart, 1), FRAME_MSG_MOUSE_DOWN, {20, 20}, FRAME_BUTTON_LEFT, 1);
    EXPECT_EQ(Items(cart).size(), 7u);
    EXPECT_EQ(Notes(), Lines{});
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

} // namespace gm_trade_cart_test
