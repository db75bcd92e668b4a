// The store over the pregame, opened by the "Game" frame on the pregame's request, talking to the loopback peer's
// realm through the real network client: its states, its closing, its checkout and the server's bad answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <bitset>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Base/Rtl/ByteOrder.h"
#include "Download/Download.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Sound/Snd.h"
#include "GameState/CodedTree.h"
#include "Net/Cli/GcTestClient.h"
#include "Net/Peer/PeerAuth.h"
#include "Param/Param.h"
#include "Param/ParamLocal.h"
#include "Platform/WinMsg/WinMsg.h"
#include "Platform/Window/Wnd.h"
#include "Support/UiMsgRecorder.h"
#include "Ui/Harness/UiHarness.h"
#include "Ui/Store/Store.h"
#include "Ui/Store/StoreLocal.h"

namespace {

using Record = UiMsgRecorder::Record;

enum : unsigned {
    GAME_PREGAME = 5,
    GAME_STORE = 4,
    PREGAME_NOTIFY_STORE = 11,
    STORE_NAV_BAR = 13,
    STORE_CHECKOUT = 5,
    STORE_CHECKOUT_BUTTON = 6,
    STORE_CANCEL = 0,
    STORE_QUESTION = 19,
    STORE_NOTICE = 23,
    STORE_CATALOG_ERROR = 25,
    STORE_NET_WAIT = 22,
    STORE_START_ERROR = 24,
};

std::vector<uint8_t> Prices(float a, float b, float c, float d) {
    std::vector<uint8_t> fields(48);
    const float prices[4] = {a, b, c, d};
    for (unsigned k = 0; k < 4; ++k)
        WriteLe32(&fields[4 * k], std::bit_cast<uint32_t>(prices[k]));
    return fields;
}

class StoreTest : public UiHarness {
protected:
    void SetUp() override {
        strings[4] = u"%num1%";
        m_realm->AddAccount(u"player@example.org", u"secret", {u"Hero"});
        m_peer.SetRole(PEER_PROTOCOL_AUTH, PeerAuthRole(m_realm));
        m_portal.SetHandler(PeerRealmPortal(m_realm));
        ParamSetString(PARAM_PORTAL, u"127.0.0.1");
        IParam::SetValueForTest(PARAM_PORTAL_PORT, m_portal.Port());
        ASSERT_TRUE(Start());
        m_client = std::make_unique<CGcTestClient>(m_peer.Port(), m_context, WORKER);
        Inside([&] {
            m_recorder = std::make_unique<UiMsgRecorder>(
                0, std::initializer_list<std::pair<unsigned, unsigned>>{
                       {FRAME_MSG_POSTED, 1}, {STORE_MSG_CATEGORY_CHANGED, 0}, {STORE_MSG_CHECKOUT_COMPLETE, 0}});
            NetGameClientPortalLogin(u"player@example.org", u"secret", u"Hero");
        });
        ASSERT_TRUE(Await(NET_EVENT_LOGIN));
        Inside([&] { m_game = Find(u"Game"); });
        ASSERT_TRUE(m_game);
    }
    void TearDown() override {
        // The store's end is a request of its own, answered before the client goes.
        if (FrameId store = Store()) {
            Inside([&] { FrameDestroy(store); });
            Steps(2);
        }
        Inside([&] { m_recorder.reset(); });
        ShopCartSetOfferedForTest(nullptr);
        m_client.reset();
        ParamSetString(PARAM_PORTAL, u"");
        IParam::SetValueForTest(PARAM_PORTAL_PORT, 0);
    }

    size_t Posted(unsigned eventId) {
        size_t count = 0;
        for (const Record& record : m_recorder->Of(FRAME_MSG_POSTED))
            count += record.words[0] == eventId;
        return count;
    }
    bool Await(unsigned eventId) {
        size_t before = Posted(eventId);
        return m_client->PumpUntil([&] { return Posted(eventId) > before; });
    }
    // The pregame asks for the store; its opening and catalog run through the peer.
    void Open(uint32_t showPromotion = 0, uint32_t promotionBits = 0) {
        m_param = {0, promotionBits, showPromotion};
        Inside([&] { FrameNotify(FrameGetChild(m_game, GAME_PREGAME), PREGAME_NOTIFY_STORE, &m_param, nullptr); });
        ASSERT_TRUE(Store());
        ASSERT_TRUE(Await(NET_EVENT_SHOP_CATALOG));
        Steps(2);
    }
    FrameId Store() {
        FrameId store = 0;
        Inside([&] { store = FrameGetChild(m_game, GAME_STORE); });
        return store;
    }
    FrameId Page(unsigned code) {
        FrameId page = 0;
        Inside([&] { page = FrameGetChild(Store(), code); });
        return page;
    }
    void Send(unsigned msgId, uintptr_t data) {
        Inside([&] { FrameBroadcastMsg(msgId, (const void*)data, nullptr); });
    }
    void Notify(FrameId child, unsigned notifyId, uintptr_t data = 0) {
        Inside([&] { FrameNotify(child, notifyId, (void*)data, nullptr); });
    }
    ShopCart* Cart() {
        ShopCart* cart = nullptr;
        Inside([&] { FrameBroadcastMsg(STORE_MSG_GET_CART, nullptr, &cart); });
        return cart;
    }
    // The store's own lines: its state changes and replacements.
    std::vector<std::string> StoreLines() {
        std::vector<std::string> found;
        for (const std::string& line : LogLines())
            if (line.find("CStore::") != std::string::npos && line.find("OnFramePrepare") == std::string::npos)
                found.push_back(line.substr(line.find(':') + 1));
        return found;
    }
    bool Closed() {
        return m_client->PumpUntil([&] { return !Store(); });
    }

    std::shared_ptr<CPeerRealm> m_realm = std::make_shared<CPeerRealm>();
    CPeer m_peer;
    CPeerPortal m_portal;
    std::unique_ptr<CGcTestClient> m_client;
    std::unique_ptr<UiMsgRecorder> m_recorder;
    FrameId m_game = 0;
    StoreCreateParam m_param = {};
};

// With an empty cart the catalog's arrival passes through the checkout state to the start page; a category shown
// again rebuilds nothing yet tells the pages; a second promotion rebuilds them in the same state.
TEST_F(StoreTest, OpeningAndBrowsing) {
    LogLines();
    Open();
    Inside([&] { EXPECT_EQ(UiGetState(), (unsigned)UI_STATE_STORE); });
    std::vector<std::string> updates;
    for (const std::string& line : StoreLines())
        if (line.find("UpdateState") != std::string::npos) updates.push_back(line);
    EXPECT_EQ(updates, (std::vector<std::string>{"CStore::UpdateState: STORE_STATE_GET_CATALOG",
                                                 "CStore::UpdateState: STORE_STATE_CHECKOUT",
                                                 "CStore::UpdateState: STORE_STATE_DISPLAY"}));
    EXPECT_TRUE(Page(14)); // the start page
    EXPECT_TRUE(Page(STORE_NAV_BAR));

    Send(STORE_MSG_SET_CATEGORY, 1);
    EXPECT_TRUE(Page(15)); // the catalogue body
    LogLines();
    Send(STORE_MSG_SET_CATEGORY, 1);
    EXPECT_EQ(StoreLines(),
              (std::vector<std::string>{"IUi::Store::CStore::ReplaceState from old state "
                                        "STORE_STATE_STORE_UPGRADE to new state STORE_STATE_STORE_UPGRADE",
                                        "IUi::Store::CStore::OnCartChanged"}));
    EXPECT_EQ(m_recorder->Of(STORE_MSG_CATEGORY_CHANGED),
              (std::vector<Record>{{STORE_MSG_CATEGORY_CHANGED, {1}}, {STORE_MSG_CATEGORY_CHANGED, {1}}}));

    Send(STORE_MSG_SHOW_PROMOTION, 0);
    Send(STORE_MSG_SHOW_PROMOTION, 0);
    EXPECT_EQ(StoreLines(), (std::vector<std::string>{"CStore::UpdateState: STORE_STATE_PROMO",
                                                      "CStore::UpdateState: STORE_STATE_PROMO"}));
    EXPECT_TRUE(Page(12));
    // The logo returns to the start page.
    Notify(Page(11), 7);
    EXPECT_EQ(StoreLines(), (std::vector<std::string>{"CStore::UpdateState: STORE_STATE_DISPLAY"}));
}

// Leave with items asks first and clears the cart on yes; with an empty cart it closes at once, which ends the
// shop session, sets music slot 4 and gives the pregame back.
TEST_F(StoreTest, LeavingAsksWhileTheCartHoldsItems) {
    Open();
    Inside([&] { ShopCartAdd(Cart(), 5); });
    Notify(Page(STORE_NAV_BAR), 85);
    ASSERT_TRUE(Page(STORE_QUESTION));
    EXPECT_TRUE(Store());
    Notify(Page(STORE_QUESTION), 12);
    EXPECT_EQ(Cart()->entries.Count(), 0u);
    // The leave button pressed for the player: now the cart is empty.
    ASSERT_TRUE(Closed());
    Inside([&] {
        EXPECT_EQ(UiGetState(), (unsigned)UI_STATE_PREGAME_LOGIN);
        EXPECT_TRUE(FrameGetChild(m_game, GAME_PREGAME));
    });
    EXPECT_TRUE(m_client->PumpUntil([&] {
        std::vector<PeerExchange> log = m_realm->AuthLog();
        return !log.empty() && log.back().request.id == 45; // the shop session's end
    }));
    Inside([] {
        EXPECT_EQ(SndGetParam(SND_KEY_MUSIC_STATE), 4u);
        EXPECT_EQ(SndGetParam(SND_KEY_MUSIC_STATE2), 0xF1145736u);
    });
}

// The game's leave closes the store in any state, the one still waiting for its catalog too; so does the cancel
// button there, which has no page to return to.
TEST_F(StoreTest, LeaveAndCancelCloseInAnyState) {
    Open();
    Send(STORE_MSG_SET_CATEGORY, 0);
    Inside([&] { FrameBroadcastMsg(UI_MSG_GAME_LEAVE, std::vector<uint32_t>{0, 0}.data(), nullptr); });
    ASSERT_TRUE(Closed());

    m_param = {0, 0, 0};
    Inside([&] { FrameNotify(FrameGetChild(m_game, GAME_PREGAME), PREGAME_NOTIFY_STORE, &m_param, nullptr); });
    Steps(1);
    ASSERT_TRUE(Page(STORE_CANCEL));
    Notify(Page(STORE_CANCEL), 7);
    ASSERT_TRUE(Closed());
}

// The checkout request keeps the cart's order after a removal; the peer's answer confirms, and the page's own watch
// ends in the notice when no answer comes within ten minutes.
TEST_F(StoreTest, CheckoutInCartOrder) {
    m_realm->SetShop({0, 0, {{1, Prices(1, 2, 3, 4)}, {2, Prices(5, 6, 7, 8)}}, 1, 0, 5});
    Open();
    Inside([&] {
        for (unsigned item : {5, 7, 3})
            ShopCartAdd(Cart(), item);
        ShopCartRemove(Cart(), 5);
    });
    Notify(Page(STORE_NAV_BAR), 84);
    ASSERT_TRUE(Page(STORE_CHECKOUT));
    Notify(Page(STORE_CHECKOUT_BUTTON), 7);
    ASSERT_TRUE(Await(NET_EVENT_SHOP_CHECKOUT));
    std::vector<PeerExchange> log = m_realm->AuthLog();
    auto request = std::find_if(log.begin(), log.end(), [](const PeerExchange& e) { return e.request.id == 44; });
    ASSERT_NE(request, log.end());
    // Catalog ids of items 3 and 7, one unit each.
    auto words = [](const PeerValue& value) {
        std::vector<uint32_t> found;
        for (size_t i = 0; i + 4 <= value.bytes.size(); i += 4)
            found.push_back(ReadLe32(&value.bytes[i]));
        return found;
    };
    EXPECT_EQ(words(request->request.fields[4]), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(words(request->request.fields[6]), (std::vector<uint32_t>{1, 1}));
    EXPECT_EQ(m_recorder->Of(STORE_MSG_CHECKOUT_COMPLETE), (std::vector<Record>{{STORE_MSG_CHECKOUT_COMPLETE, {1}}}));
    // The confirmation page shows the order line; going on shopping clears the cart.
    FrameId confirm = Page(7);
    ASSERT_TRUE(confirm);
    Inside([&] {
        TArray<char16_t> coded;
        FrameSendMsg(FrameGetChild(confirm, 2), CTL_TEXT_MSG_GET_CODED, nullptr, &coded);
        EXPECT_EQ(CodedTree(coded.Ptr()), "34894(7:'0')");
    });
    FrameId shop = 0;
    Inside([&] { shop = FrameGetChild(confirm, 0); });
    Notify(shop, 7);
    EXPECT_EQ(Cart()->entries.Count(), 0u);
    // A checkout of the empty cart sends no items.
    Notify(Page(STORE_CHECKOUT_BUTTON), 7);
    ASSERT_TRUE(Await(NET_EVENT_SHOP_CHECKOUT));
    log = m_realm->AuthLog();
    auto isCheckout = [](const PeerExchange& e) { return e.request.id == 44; };
    ASSERT_EQ(std::count_if(log.begin(), log.end(), isCheckout), 2);
    auto last = std::find_if(log.rbegin(), log.rend(), isCheckout);
    EXPECT_EQ(words(last->request.fields[4]), std::vector<uint32_t>{});
    EXPECT_EQ(words(last->request.fields[6]), std::vector<uint32_t>{});
}

// No answer within ten minutes of taking the request ends in the checkout notice, whose closing closes the store;
TEST_F(StoreTest, NoCheckoutAnswerEndsInTheNotice) {
    Open();
    Inside([&] { ShopCartAdd(Cart(), 4); });
    Notify(Page(STORE_NAV_BAR), 84);
    ASSERT_TRUE(Page(STORE_CHECKOUT));
    Inside([&] {
        StoreCheckoutRequest request = {};
        FrameSendMsg(Page(STORE_CHECKOUT), STORE_CHECKOUT_MSG_GET, nullptr, &request);
        EXPECT_EQ(request.count, 1u);
    });
    RunTimers(599);
    EXPECT_FALSE(Page(STORE_NOTICE));
    RunTimers(1);
    ASSERT_TRUE(Page(STORE_NOTICE));
    Notify(Page(STORE_NOTICE), 11);
    ASSERT_TRUE(Closed());
}

// A catalog of a currency the price table does not have is a failed result: its box, a log line, the cart kept.
TEST_F(StoreTest, HostileCatalogShowsItsBox) {
    m_realm->SetShop({4, 0, {{1, Prices(1, 2, 3, 4)}}, 1, 0, 5});
    LogLines();
    Open();
    EXPECT_TRUE(Page(STORE_CATALOG_ERROR));
    EXPECT_TRUE(Store());
    bool logged = false;
    for (const std::string& line : LogLines())
        logged |= line.find("currency 4") != std::string::npos;
    EXPECT_TRUE(logged);
    // A checkout answer of an unknown currency: its box and a failed checkout.
    uint8_t checkout[sizeof(NetShopCheckoutResult)] = {};
    WriteLe32(checkout + 8, 4);
    Post(NET_EVENT_SHOP_CHECKOUT, checkout, sizeof checkout);
    EXPECT_TRUE(Page(26));
    EXPECT_EQ(m_recorder->Of(STORE_MSG_CHECKOUT_COMPLETE), (std::vector<Record>{{STORE_MSG_CHECKOUT_COMPLETE, {0}}}));
    // Abort closes the store.
    Notify(Page(STORE_CATALOG_ERROR), 7);
    ASSERT_TRUE(Closed());
}

// A refused opening, as the network client posts it (its result alone): the box shows the service text of the
// code with its number, and its Ok closes the store.
TEST_F(StoreTest, RefusedOpeningShowsItsBox) {
    const struct {
        uint32_t result;
        TextStringId text;
        const char16_t* number;
    } cases[] = {{173, 40825, u"173"}, {174, 41252, u"174"}};
    for (const auto& c : cases) {
        PeerShop shop;
        shop.startResult = c.result;
        m_realm->SetShop(shop);
        Inside([&] { FrameNotify(FrameGetChild(m_game, GAME_PREGAME), PREGAME_NOTIFY_STORE, &m_param, nullptr); });
        ASSERT_TRUE(Store());
        LogLines(); // the forms the harness's content leaves out
        ASSERT_TRUE(Await(NET_EVENT_SHOP_INIT));
        ASSERT_TRUE(Page(STORE_START_ERROR));
        EXPECT_FALSE(Page(STORE_NET_WAIT));
        Inside([&] {
            TArray<char16_t> shown;
            CtlTextMlGetCodedText(FrameGetChild(FrameGetChild(Page(STORE_START_ERROR), 0), DLG_MSG_CHILD_TEXT), &shown);
            ASSERT_TRUE(shown.Count());
            EXPECT_EQ(std::u16string(shown.Ptr()),
                      std::u16string(TextEncode(1240, 10, TextEncodeId(c.text), 8, c.number, 0)));
        });
        for (const std::string& line : LogLines())
            EXPECT_NE(line.rfind("2:", 0), 0u) << line;
        EXPECT_EQ(Posted(NET_EVENT_SHOP_CATALOG), 0u);
        Notify(Page(STORE_START_ERROR), 7);
        ASSERT_TRUE(Closed());
    }
}

// A typed 0 turns the row's name red and disables checkout until the entry has a quantity again; a quantity above
// the item's units is shown as what the cart kept; removing the last entry turns the bar's checkout off; a
// quantity takes three characters.
TEST_F(StoreTest, QuantityZeroBlocksCheckout) {
    Open();
    Inside([&] { ShopCartAdd(Cart(), 5); });
    Steps(2);
    FrameId list = 0, row = 0, edit = 0, checkout = 0;
    Inside([&] {
        list = FrameGetChild(Page(STORE_NAV_BAR), 3);
        checkout = FrameGetChild(list, 1);
        TArray<FrameId> rows;
        FrameGetChildren(CtlViewGetContent(FrameGetChild(list, 0)), &rows);
        ASSERT_EQ(rows.Count(), 1u);
        row = rows[0];
        edit = FrameGetChild(FrameGetChild(row, 1), 0);
        EXPECT_TRUE(FrameIsEnabled(checkout));
    });
    ASSERT_TRUE(edit);
    auto type = [&](const char16_t* text) {
        Inside([&] {
            CtlEditSetText(edit, u"");
            for (const char16_t* c = text; *c; ++c) {
                FrameMsgKey key = {*c, 0, 0};
                IFrame::SendTop(IFrame::Lookup(edit), FRAME_MSG_CHAR, &key, nullptr);
            }
            FrameNotify(FrameGetChild(row, 1), 7, nullptr, nullptr);
        });
    };
    auto nameColor = [&] {
        uint32_t color = 0;
        Inside([&] { FrameSendMsg(FrameGetChild(row, 2), CTL_TEXT_MSG_GET_COLOR, nullptr, &color); });
        return color;
    };
    type(u"0");
    EXPECT_EQ(nameColor(), 0xFFFF0000u);
    Inside([&] { EXPECT_FALSE(FrameIsEnabled(checkout)); });
    type(u"<4>");
    EXPECT_EQ(ShopCartQuantity(Cart(), 5), 4u);
    EXPECT_EQ(nameColor(), 0xFFF0F0F0u);
    Inside([&] { EXPECT_TRUE(FrameIsEnabled(checkout)); });
    type(u"12");
    EXPECT_EQ(ShopCartQuantity(Cart(), 5), 5u); // at most the item's five, which the field shows again
    Inside([&] {
        char16_t shown[8] = {};
        CtlEditGetText(edit, 8, shown);
        EXPECT_EQ(std::u16string(shown), u"5");
        EXPECT_TRUE(FrameIsEnabled(FrameGetChild(Page(STORE_NAV_BAR), 1)));
    });
    // The row's remove button empties the cart: the bar's checkout goes off.
    Notify(FrameGetChild(row, 0), 7);
    Inside([&] {
        EXPECT_EQ(Cart()->entries.Count(), 0u);
        EXPECT_FALSE(FrameIsEnabled(FrameGetChild(Page(STORE_NAV_BAR), 1)));
    });
    // Item 0 takes up to 200 units: its field takes three characters.
    Inside([&] { ShopCartAdd(Cart(), 0); });
    Steps(2);
    Inside([&] {
        TArray<FrameId> rows;
        FrameGetChildren(CtlViewGetContent(FrameGetChild(list, 0)), &rows);
        for (unsigned i = 0; i < rows.Count(); ++i) {
            TArray<char16_t> name;
            FrameSendMsg(FrameGetChild(rows[i], 2), CTL_TEXT_MSG_GET_CODED, nullptr, &name);
            if (CodedTree(name.Ptr()) == "61000") row = rows[i];
        }
        edit = FrameGetChild(FrameGetChild(row, 1), 0);
    });
    type(u"1234");
    EXPECT_EQ(ShopCartQuantity(Cart(), 0), 123u);
}

// A language change swaps the cart's items for the account's regional variants (the peer's account is of territory
// 2, so English is region 2): the row takes the variant's name without a new row.
TEST_F(StoreTest, LanguageChangeSwapsRegionalVariants) {
    Open();
    Inside([&] { ShopCartAdd(Cart(), 0); });
    Steps(2);
    auto rows = [&] {
        TArray<FrameId> found;
        FrameGetChildren(CtlViewGetContent(FrameGetChild(FrameGetChild(Page(STORE_NAV_BAR), 3), 0)), &found);
        return std::vector<FrameId>(found.Ptr(), found.Ptr() + found.Count());
    };
    std::vector<FrameId> before;
    Inside([&] { before = rows(); });
    ASSERT_EQ(before.size(), 1u);
    Inside([&] {
        FrameSetLanguage(0, 1); // the languages' broadcast alone
        EXPECT_EQ(Cart()->entries[0].item->item, 2u);
        EXPECT_EQ(rows(), before);
        TArray<char16_t> coded;
        FrameSendMsg(FrameGetChild(before[0], 2), CTL_TEXT_MSG_GET_CODED, nullptr, &coded);
        EXPECT_EQ(CodedTree(coded.Ptr()), "61002");
    });
}

// The offer query of the catalogue tests: the items of the set.
std::bitset<CONST_STORE_ITEMS> s_offered;
bool Offered(unsigned item) {
    return item < CONST_STORE_ITEMS && s_offered[item];
}

class StoreBodyTest : public StoreTest {
protected:
    void Offer(std::initializer_list<unsigned> items) {
        s_offered.reset();
        for (unsigned item : items)
            s_offered.set(item);
        ShopCartSetOfferedForTest(Offered);
    }
    FrameId Body() { return Page(15); }
    FrameId List() {
        FrameId list = 0;
        Inside([&] { list = CtlViewGetContent(FrameGetChild(FrameGetChild(Body(), 0), 0)); });
        return list;
    }
    // The items of the category page's tiles in list order.
    std::vector<uint32_t> Tiles() {
        std::vector<uint32_t> items;
        Inside([&] {
            TArray<FrameId> tiles;
            FrameGetChildren(List(), &tiles);
            for (unsigned i = 0; i < tiles.Count(); ++i) {
                uint32_t item = STORE_ITEM_NONE;
                FrameSendMsg(tiles[i], STORE_TILE_MSG_ITEM, nullptr, &item);
                items.push_back(item);
            }
        });
        return items;
    }
    FrameId Tile(uint32_t item) {
        FrameId tile = 0;
        Inside([&] { tile = CtlFrameListGetItemFrameId(List(), item); });
        return tile;
    }
    bool Highlighted(uint32_t item) {
        bool ring = false;
        Inside([&] { ring = FrameGetChild(Tile(item), 2) != 0; });
        return ring;
    }
    FrameId Panel(unsigned code) {
        FrameId panel = 0;
        Inside([&] { panel = CtlViewGetContent(FrameGetChild(Body(), code)); });
        return panel;
    }
    std::string Coded(FrameId text) {
        std::string tree;
        Inside([&] {
            TArray<char16_t> coded;
            FrameSendMsg(text, CTL_TEXTML_MSG_GET_CODED, nullptr, &coded);
            tree = coded.Count() ? CodedTree(coded.Ptr()) : "";
        });
        return tree;
    }
    float Opacity(unsigned code) {
        float opacity = 0;
        Inside([&] { opacity = FrameGetOpacity(FrameGetChild(Body(), code)); });
        return opacity;
    }
};

// Entering a category opens its first offered lead item in a panel and fills the page, in the catalogue order,
// once it is out of view; opening another item swaps the panels and moves the tiles' ring, the same item twice
// changes nothing, and item 63 on promotion shows half its price beside the full one struck.
TEST_F(StoreBodyTest, CategoryOpensItsLeadAndSwapsPanels) {
    m_realm->SetShop({1, 0, {{40, Prices(2, 4, 6, 8)}}});
    Offer({56, 60, 63});
    Open(0, 0x10);
    Send(STORE_MSG_SET_CATEGORY, 1);
    ASSERT_TRUE(Body());
    Steps(2);
    EXPECT_EQ(Tiles(), (std::vector<uint32_t>{63, 60, 56})); // ranks 1, 22, 29
    EXPECT_EQ(Coded(FrameGetChild(Panel(1), 6)), "62060(1:1400060,2:0,3:0,10:[100298])");
    EXPECT_TRUE(Highlighted(60));
    Steps(30);
    EXPECT_EQ(Opacity(1), 1.0f);
    EXPECT_EQ(Opacity(2), 0.0f);

    Send(STORE_MSG_ITEM_SHOW_DETAILS, 63);
    EXPECT_FALSE(Highlighted(60));
    EXPECT_TRUE(Highlighted(63));
    EXPECT_EQ(Coded(FrameGetChild(Panel(2), 3)), "78936(10:[33142(7:'4.00')],11:[33142(7:'2.00')])");
    Steps(8); // half of the quarter second
    EXPECT_GT(Opacity(1), 0.0f);
    EXPECT_LT(Opacity(2), 1.0f);
    Steps(8);
    EXPECT_EQ(Opacity(1), 0.0f);
    EXPECT_EQ(Opacity(2), 1.0f);
    Send(STORE_MSG_ITEM_SHOW_DETAILS, 63);
    Steps(2);
    EXPECT_EQ(Opacity(1), 0.0f);
    EXPECT_EQ(Opacity(2), 1.0f);

    // A kind-2 item leaves the panel's description as it was.
    Inside([&] { FrameSendMsg(Panel(2), STORE_DETAILS_MSG_SHOW, (void*)59, nullptr); });
    EXPECT_EQ(Coded(FrameGetChild(Panel(2), 6)), "62063(1:0,2:0,3:0,10:[100298])");
}

// Rank 0 comes first and the items 20-26 last; a category changed while the page slides out is only recorded, and
// the page is refilled once, out of view.
TEST_F(StoreBodyTest, CataloguePageOrderAndOneRefill) {
    Offer({});
    for (unsigned item = 0; item < 31; ++item)
        s_offered.set(item);
    s_offered.set(60);
    Open();
    Send(STORE_MSG_SET_CATEGORY, 0);
    Steps(2);
    std::vector<uint32_t> tiles = Tiles();
    ASSERT_EQ(tiles.size(), 31u);
    EXPECT_EQ(tiles[0], 18u);
    EXPECT_EQ(std::set<uint32_t>(tiles.end() - 7, tiles.end()), (std::set<uint32_t>{20, 21, 22, 23, 24, 25, 26}));

    Send(STORE_MSG_SET_CATEGORY, 1);
    Step();
    Send(STORE_MSG_SET_CATEGORY, 0);
    Step();
    Send(STORE_MSG_SET_CATEGORY, 1);
    EXPECT_EQ(Tiles().size(), 31u); // still the first fill while sliding out
    EXPECT_TRUE(m_client->PumpUntil([&] {
        Step();
        return Tiles() == std::vector<uint32_t>{60};
    }));
    FrameId tile = Tile(60);
    Steps(20);
    EXPECT_EQ(Tile(60), tile);
}

// A tile shows its name until its picture's file arrives; item 56 is 256 x 256 although its kind gives 185 x 256;
// a compact tile never carries the ring.
TEST_F(StoreBodyTest, TilePictureArrivesAndCompactTilesHaveNoRing) {
    Open();
    Inside([&] {
        FrameId tile = FrameCreate(Store(), 0, 90, StoreItemTileProc, 56, nullptr);
        FrameId compact = FrameCreate(Store(), 0x2300, 91, StoreItemTileProc, 60, nullptr);
        FrameId picture = FrameGetChild(tile, 0);
        EXPECT_EQ(FrameGetPreferredSize(picture).x, 0.0f);
        FrameBroadcastMsg(STORE_MSG_FILE_LOADED, (const void*)1400060, nullptr);
        EXPECT_EQ(FrameGetPreferredSize(picture).x, 0.0f);
        FrameBroadcastMsg(STORE_MSG_FILE_LOADED, (const void*)1400056, nullptr);
        Vec2 size = FrameGetPreferredSizeWithin(picture, {1000, 1000});
        EXPECT_EQ(size.x, 256.0f);
        EXPECT_EQ(size.y, 256.0f);
        FrameBroadcastMsg(STORE_MSG_ITEM_SHOW_DETAILS, (const void*)60, nullptr);
        EXPECT_FALSE(FrameGetChild(compact, 2));
        FrameBroadcastMsg(STORE_MSG_ITEM_SHOW_DETAILS, (const void*)56, nullptr);
        EXPECT_TRUE(FrameGetChild(tile, 2));
        FrameDestroy(tile);
        FrameDestroy(compact);
    });
}

// A language change shows the shown item's regional variant (item 0 of region 1 becomes item 2 of region 2).
TEST_F(StoreBodyTest, DetailsSwapToTheRegionalVariant) {
    Open();
    Inside([&] {
        FrameId panel = FrameCreate(Store(), 0x300, 90, StoreDetailsProc, 0, nullptr);
        FrameSendMsg(panel, STORE_DETAILS_MSG_SHOW, (void*)0, nullptr);
        FrameBroadcastMsg(STORE_MSG_CART_ITEMS_REPLACED, nullptr, nullptr);
        TArray<char16_t> coded;
        FrameSendMsg(FrameGetChild(panel, 6), CTL_TEXTML_MSG_GET_CODED, nullptr, &coded);
        EXPECT_EQ(CodedTree(coded.Ptr()), "62002(1:0,2:0,3:0,10:[100298])");
        FrameDestroy(panel);
    });
}

// What the start page asked the offer query, in order.
std::vector<unsigned> s_asked;
bool Asked(unsigned item) {
    s_asked.push_back(item);
    return Offered(item);
}

class StoreStartTest : public StoreBodyTest {
protected:
    // The start page of promotion bits, the offer query's questions and the banner's body text.
    void OpenWith(uint32_t bits) {
        s_asked.clear();
        ShopCartSetOfferedForTest(Asked);
        Open(0, bits);
        ASSERT_TRUE(Page(14));
    }
    FrameId Banner() {
        FrameId banner = 0;
        Inside([&] { banner = FrameGetChild(Page(14), 0); });
        return banner;
    }
    FrameId Row() {
        FrameId row = 0;
        Inside([&] {
            FrameId view = FrameGetChild(Page(14), 2);
            row = FrameGetChild(FrameGetChild(CtlViewGetContent(view), 1), 1);
        });
        return row;
    }
    void SetUp() override {
        StoreBodyTest::SetUp();
        s_offered.reset();
        Inside([&] { m_recorder->Listen(STORE_MSG_ITEM_SHOW_DETAILS, 0); });
    }
};

// Each table's first rule whose bit is set: the banner's variant (by its body text), the banner click's item and
// the section's candidates, every one put to the offer query.
TEST_F(StoreStartTest, PromotionBitsChooseBannerClickAndSection) {
    struct Case {
        uint32_t bits;
        std::string body;
        std::vector<uint32_t> clicked; // the details it opens
        std::vector<unsigned> candidates;
    };
    const Case cases[] = {
        {0, "94066", {}, {61, 58, 49, 87, 89, 19}},
        {0x1000, "94066", {}, {70, 79, 98}},
        {0x8 | 0x20 | 0x800, "88095", {73}, {87, 49, 50, 51, 52, 53}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        OpenWith(c.bits);
        EXPECT_EQ(s_asked, c.candidates);
        Inside([&] { EXPECT_TRUE(CtlFrameListIsEmpty(Row())); });
        std::string body;
        Inside([&] {
            TArray<char16_t> coded;
            FrameSendMsg(FrameGetChild(Banner(), 5), CTL_TEXT_MSG_GET_CODED, nullptr, &coded);
            body = CodedTree(coded.Ptr());
        });
        EXPECT_EQ(body, c.body);
        size_t before = m_recorder->Of(STORE_MSG_ITEM_SHOW_DETAILS).size();
        Notify(Banner(), 7, 0);
        std::vector<Record> details = m_recorder->Of(STORE_MSG_ITEM_SHOW_DETAILS);
        std::vector<uint32_t> shown;
        if (details.size() > before) shown.push_back(details[before].words[0]);
        EXPECT_EQ(shown, c.clicked);
        Inside([&] { FrameBroadcastMsg(UI_MSG_GAME_LEAVE, std::vector<uint32_t>{0, 0}.data(), nullptr); });
        ASSERT_TRUE(Closed());
    }
}

// The promotion page's currency texts: currencies 0 and 1 share them. A press outside the link only clicks; a press
// on the link leaves the page.
TEST_F(StoreTest, PromotionPageTextsAndLink) {
    for (uint32_t currency : {0u, 1u}) {
        SCOPED_TRACE(currency);
        m_realm->SetShop({currency, 0, {}});
        Open(1);
        FrameId promo = Page(12);
        ASSERT_TRUE(promo);
        Inside([&] {
            for (auto [code, text] : {std::pair{7u, "75240"}, std::pair{13u, "63731"}}) {
                TArray<char16_t> coded;
                FrameSendMsg(FrameGetChild(promo, code), CTL_TEXT_MSG_GET_CODED, nullptr, &coded);
                EXPECT_EQ(CodedTree(coded.Ptr()), text);
            }
        });
        Steps(2);
        LogLines();
        Inside([&] {
            FrameMouseMsg press = {FRAME_BUTTON_LEFT, 0, 1, 1, 0, 1, 0};
            IFrame::SendTop(IFrame::Lookup(promo), FRAME_MSG_MOUSE_DOWN, &press, nullptr);
        });
        EXPECT_EQ(StoreLines(), std::vector<std::string>{});
        Inside([&] {
            Vec2 position, size;
            FrameGetRect(FrameGetChild(promo, 5), &position, &size, nullptr, nullptr);
            FrameMouseMsg press = {FRAME_BUTTON_LEFT, 0, position.x + 1, position.y + 1, 0, 1, 0};
            IFrame::SendTop(IFrame::Lookup(promo), FRAME_MSG_MOUSE_DOWN, &press, nullptr);
        });
        EXPECT_EQ(StoreLines(), (std::vector<std::string>{"CStore::UpdateState: STORE_STATE_DISPLAY"}));
        Inside([&] { FrameBroadcastMsg(UI_MSG_GAME_LEAVE, std::vector<uint32_t>{0, 0}.data(), nullptr); });
        ASSERT_TRUE(Closed());
    }
}

// A tab's press moves the store to the tab's category.
TEST_F(StoreTest, CategoryTabsSwitchCategories) {
    Open();
    Send(STORE_MSG_SET_CATEGORY, 0);
    ASSERT_TRUE(Page(4));
    FrameId tab = 0;
    Inside([&] { tab = FrameGetChild(Page(4), 0); });
    Notify(tab, 7);
    EXPECT_EQ(m_recorder->Of(STORE_MSG_CATEGORY_CHANGED).back(), (Record{STORE_MSG_CATEGORY_CHANGED, {1}}));
    EXPECT_TRUE(Page(15));
}

// An offered candidate gets a compact tile in the section's row.
TEST_F(StoreStartTest, OfferedCandidateGetsACompactTile) {
    s_offered.reset();
    s_offered.set(58);
    OpenWith(0);
    Inside([&] {
        FrameId tile = CtlFrameListGetItemFrameId(Row(), 58);
        ASSERT_TRUE(tile);
        EXPECT_TRUE(FrameTestStyles(tile, 0x2000));
    });
}

class StoreFrameTest : public UiHarness {
protected:
    void SetUp() override { ASSERT_TRUE(Start()); }
};

// Variant 0 is the picture and the side fills alone; 13-15 show the gold body 94706 without a title.
TEST_F(StoreFrameTest, BannerVariants) {
    Inside([&] {
        int variant = 0;
        FrameId banner = FrameCreate(0, 0, 90, StorePromoBannerProc, (uintptr_t)&variant, nullptr);
        EXPECT_EQ(Children(banner), (std::vector<unsigned>{0, 2, 3}));
        FrameDestroy(banner);
        for (int gold : {13, 14, 15}) {
            banner = FrameCreate(0, 0, 90, StorePromoBannerProc, (uintptr_t)&gold, nullptr);
            EXPECT_EQ(Children(banner), (std::vector<unsigned>{0, 2, 3, 4, 5}));
            TArray<char16_t> title, body;
            FrameSendMsg(FrameGetChild(banner, 4), CTL_TEXT_MSG_GET_CODED, nullptr, &title);
            FrameSendMsg(FrameGetChild(banner, 5), CTL_TEXT_MSG_GET_CODED, nullptr, &body);
            EXPECT_EQ(title.Count() ? title[0] : 0, 0);
            EXPECT_EQ(CodedTree(body.Ptr()), "94706");
            uint32_t color = 0;
            FrameSendMsg(FrameGetChild(banner, 5), CTL_TEXT_MSG_GET_COLOR, nullptr, &color);
            EXPECT_EQ(color, 0xFFFFBA00u);
            FrameDestroy(banner);
        }
    });
}

// On a screen wider than the 1024-unit picture the picture stays centred and the side fills take the rest, half on
// each side.
TEST_F(StoreFrameTest, BannerStaysCentredOnAWideScreen) {
    WndHeadlessPost(m_window, WM_SIZE, 0, WinMakeLong(1600, WINDOW_HEIGHT));
    Steps(2);
    FrameId banner = 0;
    int variant = 2; // a title, a body and a button in a column 0.05 W from the picture's right edge
    Inside([&] { banner = FrameCreate(0, 0, 90, StorePromoBannerProc, (uintptr_t)&variant, nullptr); });
    Steps(2);
    Inside([&] {
        Vec2 size = {0, 0};
        FrameGetRect(banner, nullptr, &size, nullptr, nullptr);
        EXPECT_EQ(size.x, 1600);
        struct Expected {
            unsigned code;
            float x, width;
        };
        const float e = 0.05f * 1024, g = 1024 / 3.f - e;
        for (Expected c : {Expected{0, 288, 1024}, {2, 0, 288}, {3, 1312, 288}, {5, 1312 - g - e, g}}) {
            Vec2 at = {0, 0};
            FrameGetRect(FrameGetChild(banner, c.code), &at, &size, nullptr, nullptr);
            EXPECT_NEAR(at.x, c.x, 0.5f) << c.code;
            EXPECT_NEAR(size.x, c.width, 0.5f) << c.code;
        }
        FrameDestroy(banner);
    });
}

// The face a category tab draws: the texture position of its first face model's first corner.
Vec2 TabFace(FrameId tab) {
    const TArray<TArray<HGrModel>>& layers = IFrame::Lookup(tab)->content.layers;
    if (!layers.Count() || !layers[0].Count()) return {-1, -1};
    unsigned count;
    const void* vertices;
    uint32_t fvf;
    GrDdiGeosetGetData(IGrModelResolve(layers[0][0])->m_submodel[0].geosetId, &count, &vertices, &fvf);
    const float* v = (const float*)vertices;
    return count ? Vec2{v[3], v[4]} : Vec2{-1, -1};
}

// The tabs start unchecked; a press checks the pressed tab and unchecks the other, and their faces show it.
TEST_F(StoreFrameTest, CategoryTabsDrawTheirCheckedState) {
    FrameId tabs = 0;
    Inside([&] {
        tabs = FrameCreate(0, 0, 90, StoreCategoryTabsProc, 0, nullptr);
        FrameSetRect(tabs, {100, 200}, {600, 40});
    });
    Steps(2);
    auto faces = [&] {
        std::pair<Vec2, Vec2> both;
        Inside([&] { both = {TabFace(FrameGetChild(tabs, 0)), TabFace(FrameGetChild(tabs, 1))}; });
        return both;
    };
    const auto unchecked = faces();
    ASSERT_GE(unchecked.first.x, 0);
    ASSERT_GE(unchecked.second.x, 0);
    for (unsigned pressed : {1u, 0u, 0u}) {
        Inside([&] { FrameSendMsg(FrameGetChild(tabs, pressed), 84, nullptr, nullptr); });
        Steps(2);
        const auto shown = faces();
        const Vec2 checked = pressed ? shown.second : shown.first, other = pressed ? shown.first : shown.second;
        const Vec2 checkedBefore = pressed ? unchecked.second : unchecked.first;
        const Vec2 otherBefore = pressed ? unchecked.first : unchecked.second;
        EXPECT_TRUE(checked.x != checkedBefore.x || checked.y != checkedBefore.y) << pressed;
        EXPECT_TRUE(other.x == otherBefore.x && other.y == otherBefore.y) << pressed;
    }
    Inside([&] { FrameDestroy(tabs); });
}

// A new error line shows no icon until told its state.
TEST_F(StoreFrameTest, ErrorLineIcon) {
    Inside([&] {
        const uint32_t text = 54242;
        FrameId line = FrameCreate(0, 0, 90, StoreErrorProc, (uintptr_t)&text, nullptr);
        FrameId icon = FrameGetChild(line, 0);
        EXPECT_EQ(CtlImageListGetIndex(icon), (unsigned)-1);
        FrameSendMsg(line, STORE_ERROR_MSG_SET, (void*)1, nullptr);
        EXPECT_EQ(CtlImageListGetIndex(icon), 3u);
        FrameSendMsg(line, STORE_ERROR_MSG_SET, nullptr, nullptr);
        EXPECT_EQ(CtlImageListGetIndex(icon), 1u);
        FrameDestroy(line);
    });
}

// The purchase offer's texts and picture size follow the first matching promotion bit; bits 0 keep the general
// invitation (headline 33141, no body) at the general picture's size.
TEST_F(StoreFrameTest, PurchaseOfferFollowsPromotionBits) {
    struct Case {
        uint32_t bits;
        std::string headline, body;
        float width, height;
    };
    const Case cases[] = {
        {0, "33141", "", 216, 256}, {0x4 | 0x20, "78771", "78769", 263, 392}, {0x20, "90032", "1", 244, 256}};
    Inside([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.bits);
            FrameId offer = FrameCreate(0, 0, 90, PurchaseOfferProc, 0, nullptr);
            FrameSendMsg(offer, PURCHASE_OFFER_MSG_BITS, (void*)(uintptr_t)c.bits, nullptr);
            auto coded = [&](unsigned code) {
                TArray<char16_t> text;
                FrameSendMsg(FrameGetChild(offer, code), CTL_TEXT_MSG_GET_CODED, nullptr, &text);
                return text.Count() && text[0] ? CodedTree(text.Ptr()) : std::string();
            };
            EXPECT_EQ(coded(1), c.headline);
            EXPECT_EQ(coded(2), c.body);
            Vec2 size = FrameGetPreferredSize(offer);
            EXPECT_EQ(size.x, c.width);
            EXPECT_EQ(size.y, c.height);
            FrameDestroy(offer);
        }
    });
}

// A result with B, C and D at 0 shows the first and last rows with their labels only.
TEST_F(StoreFrameTest, PriceSummaryShowsOnlyWhatWasCharged) {
    Inside([&] {
        FrameId summary = FrameCreate(0, 0, 1, StorePriceSummaryProc, 0, nullptr);
        uint8_t record[36] = {};
        WriteLe32(record + 8, 1);
        WriteLe32(record + 16, std::bit_cast<uint32_t>(9.5f));
        WriteLe32(record + 32, std::bit_cast<uint32_t>(9.5f));
        FrameSendMsg(summary, STORE_SUMMARY_MSG_SET, record, nullptr);
        std::vector<unsigned> shown;
        for (unsigned code = 0; code < 10; ++code)
            if (FrameIsShown(FrameGetChild(summary, code))) shown.push_back(code);
        EXPECT_EQ(shown, (std::vector<unsigned>{2, 4, 7, 9}));
        FrameDestroy(summary);
    });
}

TEST_F(StoreFrameTest, PriceTexts) {
    Inside([] {
        EXPECT_EQ(CodedTree(StorePriceText(0, 12.5f)), "33142(7:'12.50')");
        EXPECT_EQ(CodedTree(StorePriceText(2, 12.5f)), "34889(7:'12,50')");
        EXPECT_EQ(CodedTree(StorePriceText(3, 0.5f)), "34891(7:'0.50')");
        ShopPriceRecord both = {{1, 2, 3, 4}, 0, 9};
        EXPECT_EQ(CodedTree(StorePriceRecordText(both)), "34889(7:'3,00')+2+34891(7:'4.00')");
        ShopPriceRecord sale = {{1, 2, 3, 4}, 1, 1.5f};
        EXPECT_EQ(CodedTree(StorePriceRecordText(sale)), "78936(10:[33142(7:'1.50')],11:[33142(7:'2.00')])");
        ShopPriceRecord hostile = {{1, 2, 3, 4}, 9, 0};
        EXPECT_EQ(CodedTree(StorePriceRecordText(hostile)), "33142(7:'2.00')");
    });
}

// A file being fetched answers 0 until it is in, and asking again starts no second download; once loaded it
// answers 1 and was announced once.
TEST_F(StoreFrameTest, ArtFilesAreAnnouncedOnce) {
    constexpr uint32_t ART = 1400060, MISSING = 1400061;
    WriteFile(ART, {1, 2, 3, 4});
    static std::atomic<unsigned> s_missingRequests;
    s_missingRequests = 0;
    std::unique_ptr<UiMsgRecorder> recorder;
    Inside([&] {
        DownloadSetRequestObserverForTest([](uint32_t fileId) { s_missingRequests += fileId == MISSING; });
        recorder = std::make_unique<UiMsgRecorder>(
            0, std::initializer_list<std::pair<unsigned, unsigned>>{{STORE_MSG_FILE_LOADED, 0}});
        EXPECT_EQ(StoreFileRequest(MISSING, true), 0u);
        EXPECT_EQ(s_missingRequests, 1u);
        EXPECT_EQ(StoreFileRequest(MISSING, true), 0u);
        EXPECT_EQ(StoreFileRequest(MISSING, false), 0u);
        EXPECT_EQ(s_missingRequests, 1u);
        DownloadSetRequestObserverForTest(nullptr);
    });
    unsigned loaded = 0;
    for (unsigned i = 0; i < 100 && !loaded; ++i) {
        Inside([&] { loaded = StoreFileRequest(ART, true); });
        if (!loaded) Step();
    }
    Inside([&] {
        EXPECT_EQ(loaded, 1u);
        EXPECT_EQ(StoreFileRequest(ART, true), 1u);
        EXPECT_EQ(recorder->records, (std::vector<Record>{{STORE_MSG_FILE_LOADED, {ART}}}));
        StoreFileReleaseAll();
        recorder.reset();
    });
}

TEST_F(StoreFrameTest, BackdropFollowsStateAndShownItem) {
    EXPECT_EQ(StoreSceneOpacity(1), 102u);
    EXPECT_EQ(StoreSceneOpacity(0), 0u);
    StoreBackdrop backdrop;
    auto dominant = [&] {
        unsigned scene = STORE_SCENES;
        for (unsigned i = 0; i < STORE_SCENES; ++i)
            if (backdrop.weights[i].target == 1) scene = i;
        return scene;
    };
    Inside([&] {
        StoreBackdropChoose(&backdrop, 8, STORE_ITEM_NONE); // DISPLAY
        EXPECT_EQ(dominant(), 0u);
        EXPECT_EQ(backdrop.color.target[0], 77);
        StoreBackdropChoose(&backdrop, 9, 8); // an item of scene 1 shown in a category, with its music
        EXPECT_EQ(dominant(), 1u);
        EXPECT_EQ(SndGetParam(SND_KEY_MUSIC_STATE2), 0x41BDBC26u);
        StoreBackdropChoose(&backdrop, 7, 60); // no scene of its own: the state's
        EXPECT_EQ(dominant(), 2u);
        EXPECT_EQ(backdrop.color.target[2], 39);
    });
}

} // namespace
