// The store's cart, prices and price texts, on a frame root of their own with the cart's broadcasts recorded. The
// test tables (tests/Ui/UiConstTestData.txt) let item 0 take 200 units, item 1 one and every other five.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "Base/Rtl/ByteOrder.h"
#include "Net/Cli/NetGameClient.h"
#include "Support/UiMsgRecorder.h"
#include "Ui/Store/StoreLocal.h"

namespace {

using Record = UiMsgRecorder::Record;

// Each test gets a fresh cart and a recorder that notes the cart's broadcasts in the order they
// are sent. A test drives the cart through the ShopCart functions, then compares both the cart's
// contents and the recorded messages. Tests that care about one step clear the recorder just
// before it, since filling the cart broadcasts too.
class StoreShopCartTest : public testing::Test {
protected:
    StoreShopCartTest() { ShopCartInit(&cart, 0); }
    ~StoreShopCartTest() override { ShopCartFree(&cart); }

    // Gives the items in the order the cart stores them, which after a removal need not be the
    // order they were added in.
    std::vector<uint32_t> Items() const {
        std::vector<uint32_t> items;
        for (unsigned i = 0; i < cart.entries.Count(); ++i)
            items.push_back(cart.entries[i].item->item);
        return items;
    }

    // The number beside a message tells how its data is recorded: with 0 the data word itself is
    // the single value, as in {5}; with 2 the data points to two words, item and quantity, as in
    // {5, 2}.
    UiMsgRecorder recorder{{STORE_MSG_ADD_TO_CART, 0},
                           {STORE_MSG_UPDATE_IN_CART, 2},
                           {STORE_MSG_REMOVE_FROM_CART, 0},
                           {STORE_MSG_CART_ITEM_REPLACED, 2}};
    ShopCart cart;
};

// A catalog record as event 56 carries it: ids with their four prices.
struct CatalogItem {
    // A catalog id, not a store item: one id can price several store items.
    uint32_t id;
    float prices[4];
};
// Builds a full-size record whose unset bytes stay zero. The default count stands for the real
// number of items; passing another lets the header claim entries that were not written.
std::vector<uint8_t> CatalogRecord(uint32_t result, uint32_t currency, uint32_t discount,
                                   const std::vector<CatalogItem>& items, uint32_t count = UINT32_MAX) {
    std::vector<uint8_t> record(NET_SHOP_CATALOG_BYTES);
    WriteLe32(&record[0], result);
    WriteLe32(&record[4], currency);
    WriteLe32(&record[8], discount);
    WriteLe32(&record[NET_SHOP_CATALOG_COUNT], count == UINT32_MAX ? (uint32_t)items.size() : count);
    for (unsigned i = 0; i < items.size(); ++i) {
        WriteLe32(&record[NET_SHOP_CATALOG_VALUES + 4 * i], items[i].id);
        // Prices lie in columns, not per item: all first prices, then all second ones, each column
        // NET_SHOP_ITEMS floats long. The third price of the second item is thus at
        // NET_SHOP_CATALOG_FLOATS + NET_SHOP_ITEMS * 8 + 4.
        for (unsigned k = 0; k < 4; ++k)
            WriteLe32(&record[NET_SHOP_CATALOG_FLOATS + NET_SHOP_ITEMS * 4 * k + 4 * i],
                      std::bit_cast<uint32_t>(items[i].prices[k]));
    }
    return record;
}

TEST_F(StoreShopCartTest, AddingTwiceUpdatesOneEntry) {
    ShopCartAdd(&cart, 5);
    ShopCartAdd(&cart, 5);
    EXPECT_EQ(Items(), std::vector<uint32_t>{5});
    EXPECT_EQ(ShopCartQuantity(&cart, 5), 2u);
    EXPECT_EQ(recorder.Of(STORE_MSG_ADD_TO_CART), (std::vector<Record>{{STORE_MSG_ADD_TO_CART, {5}}}));
    // The first add announces only the new entry; the second finds it, raises the quantity to 2
    // and sends an update instead of another add.
    EXPECT_EQ(recorder.Of(STORE_MSG_UPDATE_IN_CART), (std::vector<Record>{{STORE_MSG_UPDATE_IN_CART, {5, 2}}}));
}

TEST_F(StoreShopCartTest, RemovingTheFirstOfThreePutsTheThirdFirst) {
    for (unsigned item : {3, 4, 5})
        ShopCartAdd(&cart, item);
    ShopCartRemove(&cart, 3);
    // The last entry moves into the gap, so 3, 4, 5 becomes 5, 4 instead of 4, 5.
    EXPECT_EQ(Items(), (std::vector<uint32_t>{5, 4}));
    EXPECT_EQ(recorder.Of(STORE_MSG_REMOVE_FROM_CART), (std::vector<Record>{{STORE_MSG_REMOVE_FROM_CART, {3}}}));
    EXPECT_EQ(ShopCartIndexOf(&cart, 3), (unsigned)-1);
}

TEST_F(StoreShopCartTest, AboveOneHundredTwentySevenUnitsNothingMoreFits) {
    ShopCartAdd(&cart, 0);
    // 126 units of item 0 and one of item 1 make 127, the highest total at which another unit
    // still fits.
    ShopCartSetQuantity(&cart, 0, 126);
    ShopCartAdd(&cart, 1);
    // 127 units: each item by its own limit.
    EXPECT_EQ(ShopCartCanAdd(&cart, 0), (unsigned)SHOP_CART_CAN_ADD);
    EXPECT_EQ(ShopCartCanAdd(&cart, 1), (unsigned)SHOP_CART_ITEM_FULL);
    EXPECT_EQ(ShopCartCanAdd(&cart, 20), (unsigned)SHOP_CART_ITEM_FULL); // never sold
    // The 128th unit. From here the full cart is reported ahead of the item's own limit, even for
    // item 20, which at 127 units still answered that the item was full.
    ShopCartAdd(&cart, 0);
    for (unsigned item : {0, 1, 5, 20})
        EXPECT_EQ(ShopCartCanAdd(&cart, item), (unsigned)SHOP_CART_FULL) << item;
}

TEST_F(StoreShopCartTest, QuantityIsBoundByTheUnitsAnItemMayHave) {
    struct Case {
        unsigned item, asked, stored;
    };
    // Asking 9 of item 5 stores its limit of 5, and items 20 and 84 may have no units, so they
    // store 0. Item 0 keeps 150: setting a quantity is not held to the cart total that stops
    // adding.
    for (const Case& c : {Case{5, 9, 5}, Case{5, 0, 0}, Case{0, 150, 150}, Case{20, 3, 0}, Case{84, 1, 0}}) {
        ShopCartAdd(&cart, c.item);
        recorder.records.clear();
        ShopCartSetQuantity(&cart, c.item, c.asked);
        EXPECT_EQ(ShopCartQuantity(&cart, c.item), c.stored) << c.item;
        // Exactly one update is sent, carrying the stored quantity and not the asked one. A
        // quantity of 0 is an update as well, not a removal.
        EXPECT_EQ(recorder.records, (std::vector<Record>{{STORE_MSG_UPDATE_IN_CART, {c.item, c.stored}}}));
        // Item 5 comes up twice, so its entry must not carry over into the next case.
        ShopCartRemove(&cart, c.item);
    }
}

TEST_F(StoreShopCartTest, ClearingBroadcastsEveryEntryThenAll) {
    ShopCartClear(&cart);
    // Even an empty cart announces the closing UINT32_MAX, which stands for all entries.
    EXPECT_EQ(recorder.records, (std::vector<Record>{{STORE_MSG_REMOVE_FROM_CART, {UINT32_MAX}}}));
    recorder.records.clear();
    ShopCartAdd(&cart, 7); // an edition
    ShopCartAdd(&cart, 4);
    cart.discount = 1;
    recorder.records.clear();
    ShopCartClear(&cart);
    EXPECT_EQ(recorder.records, (std::vector<Record>{{STORE_MSG_REMOVE_FROM_CART, {7}},
                                                     {STORE_MSG_REMOVE_FROM_CART, {4}},
                                                     {STORE_MSG_REMOVE_FROM_CART, {UINT32_MAX}}}));
    EXPECT_TRUE(Items().empty());
    EXPECT_EQ(cart.edition, STORE_ITEM_NONE);
    // Clearing puts the discount back to 2, not to 0.
    EXPECT_EQ(cart.discount, 2u);
}

TEST_F(StoreShopCartTest, EditionFollowsTheListOrder) {
    ShopCartAdd(&cart, 9);
    EXPECT_EQ(cart.edition, 9u);
    ShopCartAdd(&cart, 14); // first in the list
    // Item 14 was added later but is listed before 9, so it takes over as the edition; removing it
    // falls back to 9, which is still in the cart.
    EXPECT_EQ(cart.edition, 14u);
    ShopCartRemove(&cart, 14);
    EXPECT_EQ(cart.edition, 9u);
    ShopCartRemove(&cart, 9);
    EXPECT_EQ(cart.edition, STORE_ITEM_NONE);
}

TEST_F(StoreShopCartTest, CatalogFillsEveryStoreIndexOfACatalogId) {
    // Catalog id 1 is store items 0-5, id 18 items 31-36; id 99 is no store item's.
    auto record = CatalogRecord(0, 2, 1, {{1, {1, 2, 3, 4}}, {18, {5, 6, 7, 8}}, {99, {9, 9, 9, 9}}});
    StoreCatalog catalog;
    ASSERT_TRUE(StoreCatalogRead(record.data(), (unsigned)record.size(), &catalog));
    ShopCartLoadPrices(&cart, catalog);
    EXPECT_EQ(cart.currency, 2u);
    EXPECT_EQ(cart.discount, 1u);
    float prices[4];
    for (unsigned item : {0, 3, 5}) {
        // Prices are looked up by store item alone, without the cart.
        ShopPriceGet(item, prices);
        EXPECT_EQ(std::vector<float>(prices, prices + 4), (std::vector<float>{1, 2, 3, 4})) << item;
    }
    ShopPriceGet(36, prices);
    EXPECT_EQ(prices[3], 8);
    ShopPriceGetHalf(36, prices);
    EXPECT_EQ(prices[3], 4);
    // Item 6 belongs to catalog id 15, which this record lacks, so its price reads 0.
    ShopPriceGet(6, prices);
    EXPECT_EQ(prices[0], 0);
}

TEST_F(StoreShopCartTest, HostileCatalogsAreRefused) {
    StoreCatalog catalog;
    // Each record breaks one field only, currency, discount or count, so each check is proved by
    // itself.
    for (auto record : {CatalogRecord(0, 4, 0, {}), CatalogRecord(0, 0, 4, {}), CatalogRecord(0, 0, 0, {}, 79)}) {
        EXPECT_FALSE(StoreCatalogRead(record.data(), (unsigned)record.size(), &catalog));
    }
    auto whole = CatalogRecord(0, 0, 0, {});
    // One byte short of the full record is refused, even with no items in it.
    EXPECT_FALSE(StoreCatalogRead(whole.data(), (unsigned)whole.size() - 1, &catalog));
    // A failed result is read for its code alone.
    auto failed = CatalogRecord(7, 9, 9, {}, 500);
    // A nonzero result makes the read succeed before currency, discount and count are looked at.
    ASSERT_TRUE(StoreCatalogRead(failed.data(), (unsigned)failed.size(), &catalog));
    EXPECT_EQ(catalog.result, 7u);
    // Prices that are no prices are 0.
    auto bad = CatalogRecord(0, 0, 0, {{1, {-1, NAN, INFINITY, 2}}});
    ASSERT_TRUE(StoreCatalogRead(bad.data(), (unsigned)bad.size(), &catalog));
    // The catalog's prices are indexed by price kind first, then by item. A negative, NaN or
    // infinite price turns into 0 without refusing the record, and the valid 2 beside them is
    // kept.
    EXPECT_EQ(std::vector<float>(catalog.prices[0], catalog.prices[0] + 1), std::vector<float>{0});
    EXPECT_EQ(catalog.prices[1][0], 0);
    EXPECT_EQ(catalog.prices[2][0], 0);
    EXPECT_EQ(catalog.prices[3][0], 2);
}

TEST_F(StoreShopCartTest, PromotionAndRegularPrices) {
    cart.promotionBits = 0x800;
    EXPECT_TRUE(ShopCartIsPromoted(&cart, 50, true));
    EXPECT_FALSE(ShopCartIsPromoted(&cart, 70, true));
    EXPECT_FALSE(ShopCartIsPromoted(&cart, 7, true));
    cart.promotionBits = 0x4;
    cart.discount = 1;
    ShopCartAdd(&cart, 7);
    ShopCartAdd(&cart, 8);
    // With an edition chosen the next listed edition in the cart gets the promotion, not the edition itself.
    EXPECT_FALSE(ShopCartIsPromoted(&cart, 7, true));
    EXPECT_TRUE(ShopCartIsPromoted(&cart, 8, true));
    // With false as the last argument, item 7 counts as promoted although it is the chosen
    // edition.
    EXPECT_TRUE(ShopCartIsPromoted(&cart, 7, false));
    cart.currency = 2;
    EXPECT_EQ(ShopCartRegularPrice(&cart, 6.74f), 8.99f);
    cart.currency = 0;
    EXPECT_EQ(ShopCartRegularPrice(&cart, 4.95f), 9.95f);
    // A sale price must match a known one: 4.95 gives 9.95, but a cent more gives 0, as does a
    // currency without prices.
    EXPECT_EQ(ShopCartRegularPrice(&cart, 4.96f), 0);
    cart.currency = 7;
    EXPECT_EQ(ShopCartRegularPrice(&cart, 4.95f), 0);
}

TEST_F(StoreShopCartTest, CheckoutWithAThirdValueMarksThePurchase) {
    NetShopCheckoutResult result = {};
    uint8_t* bytes = (uint8_t*)&result;
    ShopCartMarkPurchase(&cart, bytes);
    EXPECT_EQ(cart.purchaseMark, 0u);
    // Only the float at byte 24 changes between the two calls, so it alone turns the mark from 0
    // to 1.
    WriteLe32(bytes + 24, std::bit_cast<uint32_t>(1.5f));
    ShopCartMarkPurchase(&cart, bytes);
    EXPECT_EQ(cart.purchaseMark, 1u);
}

TEST(StoreCatalogIdTest, ItemsMapToCatalogIds) {
    // Ids do not rise with the items: 71 maps to 50 and 72 to 49, so neither can be computed from
    // its neighbour.
    const std::pair<unsigned, uint32_t> cases[] = {{0, 1},   {6, 15},  {12, 2},  {19, 3},  {28, 12}, {31, 18},
                                                   {55, 30}, {71, 50}, {72, 49}, {84, 58}, {99, 77}, {100, 31}};
    for (auto [item, id] : cases)
        EXPECT_EQ(StoreCatalogId(item), id) << item;
}

} // namespace
