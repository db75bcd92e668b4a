// The merchant sell page and its player-inventory pane on the window probe, which plays the in-game view that opens
// the vendor window, with the player's bags and items sent by the game server through the real connection.
#include "Ui/Game/Vendor/Vendor.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Pref/Pref.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/Items/GmGold.h"
#include "Ui/Game/Vendor/VnItem.h"
#include "Ui/Game/Vendor/VnPlayerInventory.h"
#include "Ui/Game/WindowProbe.h"

namespace vn_sell_test {

using Lines = std::vector<std::string>;

constexpr unsigned WINDOW = 74;
constexpr AgentId PLAYER_AGENT = 12;
constexpr uint32_t INV = 1;
constexpr uint32_t PACK = 5, BAG_1 = 6, BAG_4 = 7, EQUIP = 8, BAG_3 = 9;
constexpr uint32_t PACK_ITEM = 20, BAG_1_ITEM = 21, BAG_4_ITEM = 22, HOLDER = 23, BAG_3_ITEM = 24;
// In the backpack a stack of 25 worth 4 each, a single item worth 7 and a bundle; in bag 1 an item worth nothing and
// a gem worth 3; a worn sword worth 50.
constexpr uint32_t STACK = 30, SINGLE = 31, BUNDLE = 32, FREE = 33, GEM = 34, SWORD = 35;
constexpr unsigned TYPE_SWORD = 2, TYPE_GEM = 11, TYPE_BUNDLE = 6;
constexpr unsigned PREF_BAG_0 = 61, PREF_BAG_1 = 62, PREF_BAG_3 = 64, PREF_BAG_4 = 79;

class VnSellTest : public WindowProbe {
protected:
    VnSellTest() {
        UsePrefs();
        Inside([] {
            for (unsigned flag : {PREF_BAG_0, PREF_BAG_1})
                PrefSetFlag(flag, 1);
            PrefSetFlag(PREF_BAG_3, 0);
            PrefSetFlag(PREF_BAG_4, 0);
        });
    }
    ~VnSellTest() override {
        Inside([&] { FrameDestroyChildren(m_owner); });
    }

    std::vector<PeerStep> World() {
        std::vector<PeerStep> steps = m_world.Player(PLAYER_AGENT);
        auto item = [&](uint32_t id, unsigned type, unsigned quantity, uint32_t value) {
            return m_world.Item(id, type, 0, {}, ITEM_FORMULA_NONE, quantity, value);
        };
        std::vector<PeerStep> more = {
            GameWorld::Inventory(INV),
            item(PACK_ITEM, ITEM_TYPE_BAG, 1, 10),
            GameWorld::Bag(INV, ITEM_BAG_KIND_BASIC, 0, PACK, 10, PACK_ITEM),
            item(BAG_1_ITEM, ITEM_TYPE_BAG, 1, 10),
            GameWorld::Bag(INV, ITEM_BAG_KIND_BASIC, 1, BAG_1, 5, BAG_1_ITEM),
            item(BAG_4_ITEM, ITEM_TYPE_BAG, 1, 10),
            GameWorld::Bag(INV, ITEM_BAG_KIND_BASIC, 4, BAG_4, 5, BAG_4_ITEM),
            item(HOLDER, ITEM_TYPE_BAG, 1, 10),
            GameWorld::Bag(INV, ITEM_BAG_KIND_EQUIP, 0, EQUIP, ITEM_EQUIP_SLOTS, HOLDER),
            item(STACK, TYPE_GEM, 25, 4),
            item(SINGLE, TYPE_GEM, 1, 7),
            item(BUNDLE, TYPE_BUNDLE, 1, 5),
            item(FREE, TYPE_GEM, 1, 0),
            item(GEM, TYPE_GEM, 1, 3),
            item(SWORD, TYPE_SWORD, 1, 50),
            GameWorld::Put(INV, STACK, PACK, 0),
            GameWorld::Put(INV, SINGLE, PACK, 1),
            GameWorld::Put(INV, BUNDLE, PACK, 2),
            GameWorld::Put(INV, FREE, BAG_1, 0),
            GameWorld::Put(INV, GEM, BAG_1, 1),
            GameWorld::Put(INV, HOLDER, BAG_4, 0),
            GameWorld::Put(INV, SWORD, EQUIP, 0),
        };
        steps.insert(steps.end(), more.begin(), more.end());
        return steps;
    }
    // The vendor window with the sell page, as the in-game view opens it.
    FrameId SellPage() {
        FrameId window = 0;
        Inside([&] {
            window = FrameCreate(m_owner, 0, WINDOW, VendorProc, 0, nullptr);
            FrameSetRect(window, {20, 10}, {360, 480});
        });
        CharTransactionOpen open = {};
        open.service = CHAR_TRANSACTION_SELL;
        Send(window, VENDOR_MSG_ADD_PAGE, &open);
        Step();
        return Child(Child(window, VENDOR_CHILD_PAGES).id, 0).id;
    }
    FrameId Pane(FrameId page) { return Child(page, VN_SELL_CHILD_INVENTORY).id; }
    FrameId Detail(FrameId page) { return Child(page, VN_SELL_CHILD_DETAIL).id; }
    FrameId Spinner(FrameId page) { return Child(Detail(page), VN_SELL_ITEM_CHILD_QUANTITY).id; }
    FrameId Entry(FrameId page, uint32_t item) {
        return Ask<FrameId>(Pane(page), VN_PLAYER_INVENTORY_MSG_GET_ENTRY, (void*)(uintptr_t)item);
    }
    uint32_t Selected(FrameId page) { return Ask<uint32_t>(Detail(page), VN_ITEM_MSG_GET_ITEM); }
    // A press on an item's entry (the equipped items' entries are found through their sub-list).
    void Pick(FrameId entry) {
        MouseMsg(entry, FRAME_MSG_MOUSE_DOWN, {5, 5});
        Step();
    }
    FrameId EquippedEntry(FrameId page, uint32_t item) {
        FrameId entry = 0;
        FrameId view = Child(Pane(page), VN_PLAYER_INVENTORY_CHILD_LIST).id;
        Inside([&] {
            FrameId sub = FrameGetChild(FrameGetChild(FrameGetChild(view, 0), 0), VN_PLAYER_INVENTORY_CHILD_SUBLIST);
            entry = FrameGetChild(sub, item);
        });
        return entry;
    }
    FrameId BagButton(FrameId page, unsigned bag) {
        return Child(Child(Pane(page), VN_PLAYER_INVENTORY_CHILD_BAGS).id, bag).id;
    }
    bool Checked(FrameId button) {
        int checked = 0;
        Inside([&] { checked = CtlBtnGetChecked(button); });
        return checked > 0;
    }
    void Click(FrameId button) {
        Inside([&] { CtlBtnClick(button); });
        Step();
    }
    void Choose(FrameId spinner, uint32_t value) {
        Inside([&] {
            FrameSendMsg(spinner, VN_QUANTITY_MSG_SET_VALUE, (void*)(uintptr_t)value, nullptr);
            FrameNotify(spinner, VN_QUANTITY_NOTIFY_CHANGED, (void*)(uintptr_t)value, nullptr);
        });
    }
    uint32_t SpinnerValue(FrameId page) { return Ask<uint32_t>(Spinner(page), VN_QUANTITY_MSG_GET_VALUE); }
    // The amount the detail's price shows, or "unknown" when its digits read "?" alone.
    std::string Price(FrameId page) {
        FrameId gold = Child(Detail(page), VN_SELL_ITEM_CHILD_PRICE).id;
        Watch(gold, {GM_GOLD_MSG_SET_AMOUNT});
        Broadcast(UI_MSG_ITEM_CHANGED, {Selected(page)});
        Lines heard = Watched();
        if (!heard.empty()) return heard.back().substr(heard.back().rfind(' ') + 1);
        bool alone = !Child(gold, GM_GOLD_CHILD_PLATINUM).shown && !Child(gold, GM_GOLD_CHILD_PLATINUM_COIN).shown;
        return alone && RawText(Child(gold, GM_GOLD_CHILD_GOLD).id) == u"?" ? "unknown" : "blank";
    }
    std::string BoxText(FrameId box, bool inner) {
        FrameId text = 0;
        Inside([&] { text = FrameGetChild(inner ? FrameGetChild(box, 0) : box, DLG_MSG_CHILD_TEXT); });
        return CodedText(text, CTL_TEXTML_MSG_GET_CODED);
    }
    std::string Tree(const std::function<const CodedString*()>& text) {
        std::string tree;
        Inside([&] { tree = CodedTree(text()); });
        return tree;
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

// The stack is offered whole: selling all of it sends message 74, part of it message 77 with the quantity byte.
TEST_F(VnSellTest, SellStack) {
    ASSERT_TRUE(m_world.Start({{World(), {74, 77}}})) << m_world.Error();
    FrameId page = SellPage();
    EXPECT_EQ(Selected(page), STACK);
    EXPECT_TRUE(Child(Detail(page), VN_SELL_ITEM_CHILD_QUANTITY).shown);
    EXPECT_EQ(SpinnerValue(page), 25u);
    EXPECT_EQ(Price(page), "100");
    EXPECT_TRUE(Child(page, VN_SELL_CHILD_SELL).enabled);
    Click(Child(page, VN_SELL_CHILD_SELL).id);
    Choose(Spinner(page), 10);
    EXPECT_EQ(SpinnerValue(page), 10u);
    Click(Child(page, VN_SELL_CHILD_SELL).id);
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 2u) << m_world.Error();
    EXPECT_EQ(sent[0].id, 74u);
    EXPECT_EQ(sent[0].fields,
              (std::vector<PeerValue>{PeerWord(CHAR_TRANSACTION_SELL), PeerWord(0), PeerWord(1),
                                      PeerBytes({STACK, 0, 0, 0}), PeerWord(100), PeerWord(0), PeerBytes({})}));
    EXPECT_EQ(sent[0].wire,
              (std::vector<uint8_t>{0x4A, 0x80, 11, 0, 0, 0, 0, 1, 0, STACK, 0, 0, 0, 100, 0, 0, 0, 0, 0}));
    EXPECT_EQ(sent[1].id, 77u);
    EXPECT_EQ(sent[1].fields,
              (std::vector<PeerValue>{PeerWord(CHAR_TRANSACTION_SELL), PeerWord(0), PeerWord(1),
                                      PeerBytes({STACK, 0, 0, 0}), PeerWord(1), PeerBytes({10}), PeerWord(40),
                                      PeerWord(0), PeerBytes({}), PeerWord(0), PeerBytes({})}));
    EXPECT_EQ(sent[1].wire, (std::vector<uint8_t>{0x4D, 0x80, 11, 0,  0,  0, 0, 1, 0, STACK, 0, 0,
                                                  0,    1,    0,  10, 40, 0, 0, 0, 0, 0,     0, 0}));
}

// A single item hides the spinner; an item worth nothing cannot be sold; bundles are never listed.
TEST_F(VnSellTest, SingleFreeAndBundle) {
    ASSERT_TRUE(m_world.Start({{World(), {}}})) << m_world.Error();
    FrameId page = SellPage();
    Pick(Entry(page, SINGLE));
    EXPECT_EQ(Selected(page), SINGLE);
    EXPECT_FALSE(Child(Detail(page), VN_SELL_ITEM_CHILD_QUANTITY).shown);
    Pick(Entry(page, FREE));
    EXPECT_EQ(Selected(page), FREE);
    EXPECT_FALSE(Child(page, VN_SELL_CHILD_SELL).enabled);
    EXPECT_FALSE(Entry(page, BUNDLE));
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// A stack whose worth passes what a price can hold shows its price as unknown, not the previous item's.
TEST_F(VnSellTest, PriceBeyondAnyAmountIsUnknown) {
    constexpr uint32_t DEAR = 36;
    ASSERT_TRUE(m_world.Start(
        {{World(), {}},
         {{m_world.Item(DEAR, TYPE_GEM, 0, {}, ITEM_FORMULA_NONE, 2, 0xFFFFFFFF), GameWorld::Put(INV, DEAR, BAG_1, 2)},
          {}}}))
        << m_world.Error();
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    FrameId page = SellPage();
    EXPECT_EQ(Price(page), "100");
    Pick(Entry(page, DEAR));
    ASSERT_EQ(Selected(page), DEAR);
    EXPECT_EQ(Price(page), "unknown");
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// A worn item asks first: cancelling sends nothing, a change of selection removes the question, and the player's
// yes sells it.
TEST_F(VnSellTest, WornItemAsks) {
    ASSERT_TRUE(m_world.Start({{World(), {74}}})) << m_world.Error();
    FrameId page = SellPage();
    Click(BagButton(page, VN_BAG_EQUIPPED));
    Pick(EquippedEntry(page, SWORD));
    ASSERT_EQ(Selected(page), SWORD);
    FrameId sell = Child(page, VN_SELL_CHILD_SELL).id;
    Click(sell);
    FrameId box = Child(page, VN_SELL_CHILD_CONFIRM).id;
    ASSERT_TRUE(box);
    EXPECT_EQ(BoxText(box, false), Tree([] { return TextEncode(36303, 10, ItemCliGetName({SWORD, 255, 0}), 0); }));
    Click(Child(box, DLG_MSG_CHILD_BTN_4).id);
    EXPECT_FALSE(Child(page, VN_SELL_CHILD_CONFIRM).id);
    Click(sell);
    Pick(Entry(page, SINGLE));
    EXPECT_FALSE(Child(page, VN_SELL_CHILD_CONFIRM).id);
    Pick(EquippedEntry(page, SWORD));
    Click(sell);
    Click(Child(Child(page, VN_SELL_CHILD_CONFIRM).id, DLG_MSG_CHILD_BTN_6).id);
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 1u) << m_world.Error();
    EXPECT_EQ(sent[0].fields[3], PeerBytes({SWORD, 0, 0, 0}));
}

// The server's answers reach the page only for its own service while its request is issued; a second failure
// replaces the first box.
TEST_F(VnSellTest, ResultTexts) {
    ASSERT_TRUE(m_world.Start(
        {{World(), {74}},
         {{PeerSend(197, PeerWords({CHAR_TRANSACTION_BUY, 3})), PeerSend(197, PeerWords({CHAR_TRANSACTION_SELL, 3}))},
          {74}},
         {{PeerSend(197, PeerWords({CHAR_TRANSACTION_SELL, 19})), PeerSend(197, PeerWords({CHAR_TRANSACTION_SELL, 5}))},
          {}}}))
        << m_world.Error();
    FrameId page = SellPage();
    Click(Child(page, VN_SELL_CHILD_SELL).id);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    FrameId box = Child(page, VN_SELL_CHILD_RESULT).id;
    ASSERT_TRUE(box);
    EXPECT_EQ(BoxText(box, true), Tree([] { return TextEncodeId(1083); }));
    Click(Child(page, VN_SELL_CHILD_SELL).id);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    // 19 replaced the box; 5 came with the bit clear.
    EXPECT_EQ(BoxText(Child(page, VN_SELL_CHILD_RESULT).id, true), Tree([] { return TextEncodeId(1093); }));
    EXPECT_EQ(m_world.Finish().size(), 2u) << m_world.Error();
}

// Removing the selected item selects the next shown item in its bag, else the first of a later checked bag, else
// the previous item, else the last of an earlier bag; with nothing left the page hears of no selection.
TEST_F(VnSellTest, SelectionFollowsRemovals) {
    ASSERT_TRUE(m_world.Start({{World(), {}},
                               {{GameWorld::Remove(INV, STACK)}, {}},
                               {{GameWorld::Remove(INV, SINGLE)}, {}},
                               {{GameWorld::Remove(INV, GEM)}, {}},
                               {{GameWorld::Remove(INV, FREE)}, {}},
                               {{GameWorld::Remove(INV, SWORD)}, {}}}))
        << m_world.Error();
    FrameId page = SellPage();
    EXPECT_EQ(Selected(page), STACK);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(Selected(page), SINGLE);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(Selected(page), FREE); // bag 4 is not listed
    Pick(Entry(page, GEM));
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(Selected(page), FREE);
    Click(BagButton(page, VN_BAG_EQUIPPED));
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(Selected(page), SWORD);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(Selected(page), 0u);
    EXPECT_FALSE(Child(page, VN_SELL_CHILD_DETAIL).shown);
    EXPECT_FALSE(Child(page, VN_SELL_CHILD_SELL).enabled);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// A bag added to slot 3 checks its button, though its preference says no, and leaves the preference alone; the
// messages of other inventories and of bag slots without a button change nothing.
TEST_F(VnSellTest, BagButtons) {
    ASSERT_TRUE(m_world.Start(
        {{World(), {}},
         {{m_world.Item(BAG_3_ITEM, ITEM_TYPE_BAG), GameWorld::Bag(INV, ITEM_BAG_KIND_BASIC, 3, BAG_3, 5, BAG_3_ITEM)},
          {}}}))
        << m_world.Error();
    FrameId page = SellPage();
    FrameId bags = Child(Pane(page), VN_PLAYER_INVENTORY_CHILD_BAGS).id, button3 = BagButton(page, 3);
    EXPECT_FALSE(Child(bags, 3).enabled);
    EXPECT_FALSE(Checked(button3));
    for (std::vector<uint32_t> words :
         std::vector<std::vector<uint32_t>>{{INV, 5, 1}, {INV, 9, 1}, {INV, 20, 1}, {99, 3, 1}})
        Broadcast(UI_MSG_BAG_ADDED, words);
    Broadcast(UI_MSG_BAG_REMOVED, {99, 0});
    EXPECT_FALSE(Child(bags, 3).enabled);
    EXPECT_FALSE(Checked(button3));
    EXPECT_TRUE(Child(bags, 0).enabled);
    EXPECT_TRUE(Checked(BagButton(page, 0)));
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_TRUE(Checked(button3));
    EXPECT_TRUE(Child(bags, 3).enabled);
    uint32_t flag = 1;
    Inside([&] { flag = PrefGetFlag(PREF_BAG_3); });
    EXPECT_EQ(flag, 0u);
    // The player's own click is remembered.
    Click(BagButton(page, 0));
    Inside([&] { flag = PrefGetFlag(PREF_BAG_0); });
    EXPECT_EQ(flag, 0u);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

} // namespace vn_sell_test
