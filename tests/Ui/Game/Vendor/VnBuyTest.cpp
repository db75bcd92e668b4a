// The vendor window, its page table and the merchant buy page on the window probe, which plays the in-game view
// that opens the window, with the merchant's stock and the player's gold sent by the game server through the real
// connection; and the quantity spinner alone.
#include "Ui/Game/Vendor/Vendor.h"

#include <cmath>
#include <limits>

#include "AgentView/AvSoundRecorder.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Pref/Pref.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/Items/GmGold.h"
#include "Ui/Game/Vendor/VnItem.h"
#include "Ui/Game/WindowProbe.h"

namespace vn_buy_test {

using Lines = std::vector<std::string>;

constexpr unsigned WINDOW = 74;
constexpr AgentId PLAYER_AGENT = 12, MERCHANT = 40;
constexpr uint32_t INV = 1, PACK = 5, PACK_ITEM = 20;
// Stock: a sword of value 10, a gem of value 5, a bulk arrow bundle of value 10, a free scroll.
constexpr uint32_t SWORD = 77, GEM = 78, ARROWS = 79, SCROLL = 80;
constexpr unsigned TYPE_SWORD = 2, TYPE_GEM = 11;
constexpr uint32_t DATA_FLAG_BULK = 0x80000;
constexpr uint32_t SOUND_BOUGHT = 144759;

class VnBuyTest : public WindowProbe {
protected:
    VnBuyTest() { UsePrefs(); }
    // The windows go while the game state they read is still there.
    ~VnBuyTest() override {
        Inside([&] { FrameDestroyChildren(m_owner); });
    }

    std::vector<PeerStep> World(uint32_t gold) {
        std::vector<PeerStep> steps = m_world.Player(PLAYER_AGENT);
        std::vector<PeerStep> more = {
            GameWorld::Inventory(INV),
            m_world.Item(PACK_ITEM, ITEM_TYPE_BAG),
            GameWorld::Bag(INV, ITEM_BAG_KIND_BASIC, 0, PACK, 10, PACK_ITEM),
            m_world.Item(SWORD, TYPE_SWORD, 0, {}, ITEM_FORMULA_NONE, 1, 10),
            m_world.Item(GEM, TYPE_GEM, 0, {}, ITEM_FORMULA_NONE, 1, 5),
            m_world.Item(ARROWS, TYPE_GEM, DATA_FLAG_BULK, {}, ITEM_FORMULA_NONE, 1, 10),
            m_world.Item(SCROLL, TYPE_GEM, 0, {}, ITEM_FORMULA_NONE, 1, 0),
            GameWorld::Gold(INV, gold),
        };
        steps.insert(steps.end(), more.begin(), more.end());
        return steps;
    }
    FrameId Window() {
        FrameId window = 0;
        Inside([&] {
            window = FrameCreate(m_owner, 0, WINDOW, VendorProc, 0, nullptr);
            FrameSetRect(window, {20, 10}, {360, 480});
        });
        Step();
        return window;
    }
    // The in-game view's hand-over of a transaction the server opened.
    void Open(FrameId window, uint32_t service, float factor = 1.0f, std::vector<uint32_t> stock = {}) {
        CharTransactionOpen open = {};
        open.service = service;
        open.agent = MERCHANT;
        open.price = factor;
        open.count = (uint32_t)stock.size();
        open.list = stock.data();
        Send(window, VENDOR_MSG_ADD_PAGE, &open);
        Step();
    }
    FrameId Pages(FrameId window) { return Child(window, VENDOR_CHILD_PAGES).id; }
    // A page by its code; 0 when there is none.
    FrameId Page(FrameId window, unsigned code) { return Child(Pages(window), code).id; }
    FrameId List(FrameId page) {
        FrameId list = 0;
        Inside([&] { list = CtlViewGetContent(FrameGetChild(page, VN_BUY_CHILD_LIST)); });
        return list;
    }
    void Select(FrameId page, uint32_t item) {
        FrameId list = List(page);
        Inside([&] { CtlFrameListSelectItem(list, item); });
        Step();
    }
    FrameId Detail(FrameId page) { return Child(page, VN_BUY_CHILD_DETAIL).id; }
    FrameId Spinner(FrameId page) { return Child(Detail(page), VN_BUY_ITEM_CHILD_QUANTITY).id; }
    uint32_t SpinnerMax(FrameId page) {
        // The maximum shows as the value the spinner keeps when asked for more than any stock.
        uint32_t maximum = 0;
        FrameId spinner = Spinner(page);
        Inside([&] {
            uint32_t value = VnQuantityGetValue(spinner);
            FrameSendMsg(spinner, VN_QUANTITY_MSG_SET_VALUE, (void*)(uintptr_t)UINT32_MAX, nullptr);
            maximum = VnQuantityGetValue(spinner);
            FrameSendMsg(spinner, VN_QUANTITY_MSG_SET_VALUE, (void*)(uintptr_t)value, nullptr);
        });
        return maximum;
    }
    // The price an entry shows once its item changes: the amount, or "unknown" when its digits read "?" alone.
    std::string Price(FrameId entry) {
        FrameId gold = Child(entry, VN_BUY_ITEM_CHILD_PRICE).id;
        Watch(gold, {GM_GOLD_MSG_SET_AMOUNT});
        uint32_t item = 0;
        Inside([&] { item = VnItemGetItemId(entry); });
        Broadcast(UI_MSG_ITEM_CHANGED, {item});
        Lines heard = Watched();
        if (!heard.empty()) return heard.back().substr(heard.back().rfind(' ') + 1);
        bool alone = !Child(gold, GM_GOLD_CHILD_PLATINUM).shown && !Child(gold, GM_GOLD_CHILD_PLATINUM_COIN).shown;
        return alone && RawText(Child(gold, GM_GOLD_CHILD_GOLD).id) == u"?" ? "unknown" : "blank";
    }
    bool BuyEnabled(FrameId page) { return Child(page, VN_BUY_CHILD_BUY).enabled; }
    void Click(FrameId page, unsigned button) {
        FrameId id = Child(page, button).id;
        Inside([&] { CtlBtnClick(id); });
        Step();
    }
    // The player's choice in the spinner.
    void Choose(FrameId spinner, uint32_t value) {
        Inside([&] {
            FrameSendMsg(spinner, VN_QUANTITY_MSG_SET_VALUE, (void*)(uintptr_t)value, nullptr);
            FrameNotify(spinner, VN_QUANTITY_NOTIFY_CHANGED, (void*)(uintptr_t)value, nullptr);
        });
    }
    std::string BoxText(FrameId page, unsigned code) {
        FrameId box = Child(page, code).id;
        if (!box) return "";
        FrameId text = 0;
        Inside([&] { text = FrameGetChild(FrameGetChild(box, 0), DLG_MSG_CHILD_TEXT); });
        return CodedText(text, CTL_TEXTML_MSG_GET_CODED);
    }
    std::string Text(uint32_t id) {
        std::string tree;
        Inside([&] { tree = CodedTree(TextEncodeId(id)); });
        return tree;
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

// Two services of one merchant make two tabs, coded 0 and 1 in order; a tab switch tells every page; a service
// without a page adds none and is logged; a page's exit closes the window with its other tabs.
TEST_F(VnBuyTest, PageTable) {
    ASSERT_TRUE(m_world.Start({{World(100), {}}})) << m_world.Error();
    FrameId window = Window();
    Open(window, CHAR_TRANSACTION_BUY, 1.0f, {SWORD});
    Open(window, CHAR_TRANSACTION_SELL);
    FrameId first = Page(window, 0), second = Page(window, 1);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(Named(first, u"ListItems").id);
    EXPECT_TRUE(Named(second, u"PlayerInventory").id);
    for (uint32_t service : {7u, 17u, 255u})
        Open(window, service);
    EXPECT_FALSE(Page(window, 2));
    EXPECT_EQ(ErrorLines({u"VendorProc"}).size(), 3u);

    Watch(first, {VN_PAGE_MSG_TAB_SWITCHED});
    Watch(second, {VN_PAGE_MSG_TAB_SWITCHED});
    FrameId pages = Pages(window);
    Inside([&] { FrameNotify(pages, CTL_PAGE_NOTIFY_SELECTED, (void*)1, nullptr); });
    EXPECT_EQ(Watched(), (Lines{"0 84 0", "1 84 0"}));

    Click(first, VN_BUY_CHILD_EXIT);
    EXPECT_FALSE(Child(m_owner, WINDOW).id);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

TEST(VnTransactionTexts, ResultCodesAndBagFlags) {
    struct Case {
        uint32_t service, code;
        TextStringId text;
    };
    for (const Case& c : std::initializer_list<Case>{{0, 2, 58770},
                                                     {8, 2, 1033},
                                                     {1, 2, 1084},
                                                     {11, 3, 1083},
                                                     {11, 19, 1093},
                                                     {1, 1, 58771},
                                                     {1, 0, 1084},
                                                     {1, 4, 1084},
                                                     {1, 13, 1084},
                                                     {1, 16, 1084},
                                                     {1, 20, 1084},
                                                     {5, 17, 1090}})
        EXPECT_EQ(VnTransactionErrorTextId(c.service, c.code), c.text) << c.service << " " << c.code;
    EXPECT_EQ(VnBagGetPrefFlag(0), 61u);
    EXPECT_EQ(VnBagGetPrefFlag(3), 64u);
    EXPECT_EQ(VnBagGetPrefFlag(4), 79u);
    EXPECT_EQ(VnBagGetPrefFlag(5), (unsigned)PREF_FLAGS);
}

TEST(VnBuyUnitPrice, FactorsAndHostileNumbers) {
    uint32_t price = 0;
    EXPECT_TRUE(VnBuyUnitPrice(10, 1.0f, &price));
    EXPECT_EQ(price, 20u);
    EXPECT_TRUE(VnBuyUnitPrice(5, 1.25f, &price)); // 12.5 rounds up
    EXPECT_EQ(price, 13u);
    EXPECT_TRUE(VnBuyUnitPrice(10, 1.5f, &price));
    EXPECT_EQ(price, 30u);
    for (float factor : {-0.5f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        EXPECT_FALSE(VnBuyUnitPrice(10, factor, &price)) << factor;
    EXPECT_FALSE(VnBuyUnitPrice(0x80000000u, 1.0f, &price)); // above 2^32 - 1
}

// Prices, the spinner's range and whether the player can pay follow the item, the factor and the gold.
TEST_F(VnBuyTest, PricesAndQuantities) {
    // The server then takes all but 95 gold, then the rest.
    ASSERT_TRUE(m_world.Start({{World(10000), {}},
                               {{PeerSend(334, PeerWords({INV, 10000 - 95}))}, {}},
                               {{PeerSend(334, PeerWords({INV, 95}))}, {}}}))
        << m_world.Error();
    FrameId window = Window();
    Open(window, CHAR_TRANSACTION_BUY, 1.25f, {SWORD, GEM, ARROWS, SCROLL});
    FrameId page = Page(window, 0);
    EXPECT_EQ(Price(Child(List(page), GEM).id), "13");
    // The first item is selected: 25 each, 400 affordable, but at most 10 without the bulk flag.
    EXPECT_TRUE(Child(page, VN_BUY_CHILD_DETAIL).shown);
    EXPECT_EQ(SpinnerMax(page), 10u);
    EXPECT_EQ(Price(Detail(page)), "25");
    EXPECT_TRUE(BuyEnabled(page));
    Select(page, ARROWS);
    EXPECT_EQ(SpinnerMax(page), 250u);
    Select(page, SCROLL);
    EXPECT_EQ(SpinnerMax(page), 10u);
    EXPECT_EQ(Price(Detail(page)), "0");

    // With 95 gold a sword of 25 allows 3.
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    Select(page, SWORD);
    EXPECT_EQ(SpinnerMax(page), 3u);
    EXPECT_TRUE(Child(Detail(page), VN_BUY_ITEM_CHILD_QUANTITY).shown);
    EXPECT_TRUE(BuyEnabled(page));
    // Without gold the detail follows at once: one at most, no spinner, nothing to buy.
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(SpinnerMax(page), 1u);
    EXPECT_FALSE(Child(Detail(page), VN_BUY_ITEM_CHILD_QUANTITY).shown);
    EXPECT_FALSE(BuyEnabled(page));
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// A hostile price factor shows every price as unknown and never lets the player buy.
TEST_F(VnBuyTest, HostileFactor) {
    ASSERT_TRUE(m_world.Start({{World(10000), {}}})) << m_world.Error();
    FrameId window = Window();
    for (float factor : {-1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        Open(window, CHAR_TRANSACTION_BUY, factor, {SWORD});
    }
    for (unsigned code = 0; code < 3; ++code) {
        FrameId page = Page(window, code);
        Select(page, SWORD);
        EXPECT_EQ(Price(Detail(page)), "unknown") << code;
        EXPECT_FALSE(BuyEnabled(page)) << code;
        Click(page, VN_BUY_CHILD_BUY);
    }
    EXPECT_EQ(ErrorLines({u"VnBuyProc"}).size(), 3u);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// One purchase against the server: 3 swords at 20 go out as message 77 with the quantity byte, the server's failure
// shows its text, and its completion plays the page's sound.
TEST_F(VnBuyTest, Purchase) {
    AvSoundRecorder sounds;
    ASSERT_TRUE(m_world.Start({{World(1000), {77}},
                               {{PeerSend(197, PeerWords({CHAR_TRANSACTION_BUY, 3}))}, {77}},
                               {{PeerSend(203, PeerWords({CHAR_TRANSACTION_BUY}))}, {}}}))
        << m_world.Error();
    FrameId window = Window();
    Open(window, CHAR_TRANSACTION_BUY, 1.0f, {SWORD, GEM});
    FrameId page = Page(window, 0);
    Select(page, SWORD);
    Choose(Spinner(page), 3);
    EXPECT_EQ(Price(Detail(page)), "60");
    Click(page, VN_BUY_CHILD_BUY);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(BoxText(page, VN_BUY_CHILD_RESULT), Text(1083));
    // A second purchase; the server completes it.
    Click(page, VN_BUY_CHILD_BUY);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(sounds.Files(), std::vector<uint32_t>{SOUND_BOUGHT});
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 2u) << m_world.Error();
    EXPECT_EQ(sent[0].id, 77u);
    // Service 1 gives 60 gold and no items, receives no gold and one sword with the quantity byte 3.
    EXPECT_EQ(sent[0].fields, (std::vector<PeerValue>{PeerWord(1), PeerWord(60), PeerWord(0), PeerBytes({}),
                                                      PeerWord(0), PeerBytes({}), PeerWord(0), PeerWord(1),
                                                      PeerBytes({SWORD, 0, 0, 0}), PeerWord(1), PeerBytes({3})}));
    EXPECT_EQ(sent[0].wire, (std::vector<uint8_t>{0x4D, 0x80, 1, 60, 0, 0,     0, 0, 0, 0, 0, 0,
                                                  0,    0,    0, 1,  0, SWORD, 0, 0, 0, 1, 0, 3}));
    EXPECT_EQ(sent[0].wire, sent[1].wire);
}

} // namespace vn_buy_test
