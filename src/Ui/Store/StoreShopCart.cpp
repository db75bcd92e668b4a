// The store's cart: the items about to be bought with their quantities, the catalog's currency and discount, and
// the price table the catalog filled. Every change is broadcast so that the pages follow it. UI thread only.
#include <bit>
#include <cmath>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Net/Cli/NetGameClient.h"
#include "Ui/Store/StoreLocal.h"

namespace {

constexpr unsigned CART_GROWTH = 32;
// The value ShopCartClear puts in cart->discount; ShopCartIsPromoted applies a different edition
// rule while it is there.
constexpr unsigned DISCOUNT_CLEARED = 2;

// The editions, in the order the cart's edition is chosen from.
constexpr uint32_t s_editions[] = {14, 7, 8, 9, 10, 11, 12, 31, 32, 33, 34, 35, 36};

// Prices by item and currency, shared by every cart. They are 0 until ShopCartLoadPrices fills
// them, and stay 0 for items the catalog does not list.
float s_prices[CONST_STORE_ITEMS][NET_SHOP_CURRENCIES];

bool IsEdition(unsigned item) {
    for (uint32_t edition : s_editions)
        if (edition == item) return true;
    return false;
}

bool IsSellable(unsigned item) {
    return !((item >= 20 && item <= 26) || item == 30 || (item >= 84 && item <= 86));
}

// The kind field packs two values: bits 8 to 15 hold the largest quantity and bits 0 to 7 the
// category. A kind of 0x0503 means at most 5 units, category 3.
unsigned MaxQuantity(unsigned item) {
    return (ConstStoreGetItem(item)->kind >> 8) & 0xFF;
}

unsigned Category(const ConstStoreItem* item) {
    return item->kind & 0xFF;
}

// The first edition in list order that the cart holds, skipping one; STORE_ITEM_NONE when none.
uint32_t FirstEditionInCart(const ShopCart* cart, uint32_t skip) {
    // The order of s_editions decides, not the order in the cart. Passing STORE_ITEM_NONE as skip
    // leaves no edition out.
    for (uint32_t edition : s_editions)
        if (edition != skip && ShopCartIndexOf(cart, edition) != (unsigned)-1) return edition;
    return STORE_ITEM_NONE;
}

// For callers that require the item to be in the cart; asking for an absent one is a programming
// error and asserts.
unsigned FindEntry(const ShopCart* cart, unsigned item) {
    unsigned index = ShopCartIndexOf(cart, item);
    ASSERT(index != (unsigned)-1);
    return index;
}

} // namespace

// Sets just the growth step and the promotion bits; the other fields keep the values they had.
void ShopCartInit(ShopCart* cart, uint32_t promotionBits) {
    cart->entries.SetGrowthStep(CART_GROWTH);
    cart->promotionBits = promotionBits;
}

void ShopCartFree(ShopCart* cart) {
    cart->entries.Free();
}

// Linear search by item id; (unsigned)-1 means absent. Removing an entry can shift the others, so
// do not keep an index across ShopCartRemove.
unsigned ShopCartIndexOf(const ShopCart* cart, unsigned item) {
    for (unsigned i = 0; i < cart->entries.Count(); ++i)
        if (cart->entries[i].item->item == item) return i;
    return (unsigned)-1;
}

unsigned ShopCartQuantity(const ShopCart* cart, unsigned item) {
    unsigned index = ShopCartIndexOf(cart, item);
    return index == (unsigned)-1 ? 0 : cart->entries[index].quantity;
}

// A cart can be bought when it has entries and none has quantity 0. ShopCartSetQuantity can leave
// such a zero entry behind, so counting entries is not enough.
bool ShopCartIsValid(const ShopCart* cart) {
    for (unsigned i = 0; i < cart->entries.Count(); ++i)
        if (!cart->entries[i].quantity) return false;
    return cart->entries.Count() != 0;
}

void ShopCartAdd(ShopCart* cart, unsigned item) {
    unsigned index = ShopCartIndexOf(cart, item);
    if (index != (unsigned)-1) {
        // Callers ask ShopCartCanAdd first.
        const ShopCartUpdate update = {item, ++cart->entries[index].quantity};
        FrameBroadcastMsg(STORE_MSG_UPDATE_IN_CART, &update, nullptr);
        return;
    }
    cart->entries.Add({ConstStoreGetItem(item), 1});
    // The first edition added becomes the cart's edition. With one already there it is chosen
    // again by list order, so adding 7 to a cart whose edition is 8 changes it to 7, as 7 comes
    // earlier. The new entry has to be in the cart before this search.
    if (IsEdition(item))
        cart->edition = cart->edition == STORE_ITEM_NONE ? item : FirstEditionInCart(cart, STORE_ITEM_NONE);
    FrameBroadcastMsg(STORE_MSG_ADD_TO_CART, (const void*)(uintptr_t)item, nullptr);
}

unsigned ShopCartUnitsLeft(const ShopCart* cart, unsigned item, bool countCart) {
    if (!IsSellable(item)) return 0;
    unsigned units = MaxQuantity(item);
    unsigned inCart = countCart ? ShopCartQuantity(cart, item) : 0;
    // The comparison guards the unsigned subtraction: a maximum of 5 with 7 in the cart gives 0
    // and not a huge number.
    return units > inCart ? units - inCart : 0;
}

unsigned ShopCartCanAdd(const ShopCart* cart, unsigned item) {
    unsigned units = 0;
    // The cart-wide bound is on units, so quantities are summed rather than entries counted. It is
    // tested before the item's own maximum, and a full cart is reported as such even if the item
    // is at its limit too.
    for (unsigned i = 0; i < cart->entries.Count(); ++i)
        units += cart->entries[i].quantity;
    if (units > STORE_CART_UNITS) return SHOP_CART_FULL;
    return ShopCartUnitsLeft(cart, item, true) ? SHOP_CART_CAN_ADD : SHOP_CART_ITEM_FULL;
}

void ShopCartRemove(ShopCart* cart, unsigned item) {
    // The entry goes first so that the search for a new edition cannot find the removed item
    // again. The item must be in the cart.
    cart->entries.DeleteUnordered(FindEntry(cart, item));
    if (cart->edition == item) cart->edition = FirstEditionInCart(cart, STORE_ITEM_NONE);
    FrameBroadcastMsg(STORE_MSG_REMOVE_FROM_CART, (const void*)(uintptr_t)item, nullptr);
}

// The units left without the cart bound the quantity, so an item that cannot be sold gets none.
void ShopCartSetQuantity(ShopCart* cart, unsigned item, unsigned quantity) {
    ShopCartEntry& entry = cart->entries[FindEntry(cart, item)];
    // The cart's own units are not counted because the new quantity replaces the old one. With a
    // maximum of 5, asking for 9 stores 5. A quantity of 0 keeps the entry, and the broadcast
    // carries the stored value, not the requested one.
    unsigned units = ShopCartUnitsLeft(cart, item, false);
    entry.quantity = quantity < units ? quantity : units;
    const ShopCartUpdate update = {item, entry.quantity};
    FrameBroadcastMsg(STORE_MSG_UPDATE_IN_CART, &update, nullptr);
}

void ShopCartClear(ShopCart* cart) {
    // Each item is announced while the entries still exist; the message with STORE_ITEM_ALL
    // follows once they are freed, so its receivers find the cart empty.
    for (unsigned i = 0; i < cart->entries.Count(); ++i)
        FrameBroadcastMsg(STORE_MSG_REMOVE_FROM_CART, (const void*)(uintptr_t)cart->entries[i].item->item, nullptr);
    cart->entries.Free();
    FrameBroadcastMsg(STORE_MSG_REMOVE_FROM_CART, (const void*)STORE_ITEM_ALL, nullptr);
    if (cart->edition == STORE_ITEM_NONE) return;
    cart->edition = STORE_ITEM_NONE;
    // Reached only if the cart had an edition. A marked purchase keeps the catalog's discount.
    if (!cart->purchaseMark) cart->discount = DISCOUNT_CLEARED;
}

void ShopCartLoadPrices(ShopCart* cart, const StoreCatalog& catalog) {
    cart->currency = catalog.currency;
    // Clears first, so an item missing from the new catalog does not keep a price from the
    // previous one. The catalog should be one that StoreCatalogRead accepted with result 0, since
    // otherwise its ids and prices were not filled.
    MemZero(s_prices, sizeof s_prices);
    for (unsigned i = 0; i < catalog.count; ++i) {
        bool known = false;
        for (unsigned item = 0; item < CONST_STORE_ITEMS; ++item) {
            // There is no break after a match because several items can share a catalog id, and
            // all of them need the price.
            if (StoreCatalogId(item) != catalog.ids[i]) continue;
            known = true;
            for (unsigned currency = 0; currency < NET_SHOP_CURRENCIES; ++currency)
                s_prices[item][currency] = catalog.prices[currency][i];
        }
        if (!known)
            LogMsg(LOG_TYPE_ERROR, u"%S: unknown catalog id %u", "IUi::Store::ShopCartLoadPrices", catalog.ids[i]);
    }
    cart->discount = catalog.discount;
}

void ShopCartMarkPurchase(ShopCart* cart, const void* checkoutResult) {
    // Reads a little-endian float at byte 24, so the result must be at least 28 bytes long. Zero,
    // negative and NaN values leave the mark alone, and no cart function here clears it once set.
    if (std::bit_cast<float>(ReadLe32((const uint8_t*)checkoutResult + 24)) > 0) cart->purchaseMark = 1;
}

void ShopCartRefreshLanguage(ShopCart* cart) {
    unsigned region = StoreRegion();
    // The first entry stands for the whole cart: if it already belongs to the current region,
    // nothing is replaced and no message is sent.
    if (cart->entries.Count() && cart->entries[0].item->subKind == region) return;
    for (unsigned i = 0; i < cart->entries.Count(); ++i) {
        ShopCartEntry& entry = cart->entries[i];
        const ConstStoreItem* old = entry.item;
        ConstStoreCategory category = ConstStoreGetCategory(Category(old));
        for (unsigned i = 0; i < category.count; ++i) {
            const ConstStoreItem* candidate = category.first[i];
            // A replacement is the same catalog product in the region's version, or in one with
            // subKind 0, which fits every region. The first match in the category wins and can be
            // the old item itself. Without a match the entry stays; its quantity is kept either
            // way.
            if (StoreCatalogId(candidate->item) != StoreCatalogId(old->item)) continue;
            if (candidate->subKind != region && candidate->subKind != 0) continue;
            entry.item = candidate;
            // The cart's edition is an item id, so it has to follow the replacement or it would
            // name an item no longer in the cart.
            if (cart->edition == old->item) cart->edition = candidate->item;
            const ShopCartReplace replace = {old->item, candidate->item};
            FrameBroadcastMsg(STORE_MSG_CART_ITEM_REPLACED, &replace, nullptr);
            break;
        }
    }
    FrameBroadcastMsg(STORE_MSG_CART_ITEMS_REPLACED, nullptr, nullptr);
}

// The pages list only offered items, and the cart offers none.
#ifdef VANDREL_TEST_HOOKS
namespace {
// While null, ShopCartIsOffered keeps its normal answer.
bool (*s_offeredForTest)(unsigned item) = nullptr;
}
void ShopCartSetOfferedForTest(bool (*offered)(unsigned item)) {
    s_offeredForTest = offered;
}
#endif

// The offer query accepts no item.
bool ShopCartIsOffered([[maybe_unused]] unsigned item) {
#ifdef VANDREL_TEST_HOOKS
    if (s_offeredForTest) return s_offeredForTest(item);
#endif
    return false;
}

// Editions depend on bits 0x10 and 0x4 and on what else the cart holds; other items depend on the
// promotion bits alone. The inCart flag matters for editions only.
bool ShopCartIsPromoted(const ShopCart* cart, unsigned item, bool inCart) {
    uint32_t bits = cart->promotionBits;
    if (IsEdition(item)) {
        if (bits & 0x10) return true;
        if (!(bits & 0x4)) return false;
        if (!inCart) return true;
        // After a clear, the promotion belongs to the cart's own edition, or to any edition while
        // the cart has none.
        if (cart->discount == DISCOUNT_CLEARED) return cart->edition == item || cart->edition == STORE_ITEM_NONE;
        if (cart->edition == item) return false;
        uint32_t first = FirstEditionInCart(cart, cart->edition);
        // Otherwise the cart's edition is not promoted but the next one is. With edition 7 and 8
        // and 9 also in the cart, first is 8, so 8 is promoted and 9 is not. If 7 is the only
        // edition there, any other edition qualifies.
        return first == STORE_ITEM_NONE ? cart->edition != STORE_ITEM_NONE : first == item;
    }
    switch (item) {
    case 17:
    case 63: return bits & 0x10;
    case 19: return bits & 0x2000;
    case 49:
    case 50:
    case 51:
    case 52:
    case 53:
    case 87: return bits & 0x800;
    case 61: return bits & (0x8 | 0x2000);
    case 70:
    case 79:
    case 98: return bits & 0x1000;
    default: return false;
    }
}

uint32_t ShopCartHasPromotionBits(const ShopCart* cart, uint32_t mask) {
    // Returns the matching bits themselves, so a mask of several bits gives a nonzero result when
    // any of them is set.
    return cart->promotionBits & mask;
}

// Exact comparisons of the catalog's own prices.
float ShopCartRegularPrice(const ShopCart* cart, float price) {
    // The same number means different things per currency: 4.49 belongs to 8.99 in currency 2 and
    // to 5.99 in currency 3. The f suffixes matter, as a double literal would not equal the stored
    // float. 0 means no regular price is known, which is also the answer for a price computed by
    // halving, such as 4.975.
    switch (cart->currency) {
    case 0:
    case 1:
        if (price == 4.95f) return 9.95f;
        if (price == 4.99f || price == 7.49f) return 9.99f;
        return 0;
    case 2: return price == 4.49f || price == 6.74f ? 8.99f : 0;
    case 3: return price == 2.99f || price == 4.49f ? 5.99f : 0;
    default: return 0;
    }
}

void ShopPriceGet(unsigned item, float prices[NET_SHOP_CURRENCIES]) {
    ASSERT(item < CONST_STORE_ITEMS);
    // The size comes from the table row because prices is really a pointer here; the caller must
    // provide room for NET_SHOP_CURRENCIES floats.
    MemCopy(prices, s_prices[item], sizeof s_prices[item]);
}

void ShopPriceGetHalf(unsigned item, float prices[NET_SHOP_CURRENCIES]) {
    ShopPriceGet(item, prices);
    // The halves are not rounded: 9.99 becomes about 4.995.
    for (unsigned currency = 0; currency < NET_SHOP_CURRENCIES; ++currency)
        prices[currency] *= 0.5f;
}

unsigned StoreRegion() {
    return ConstStoreGetRegion(NetGameClientGetHomeTerritory(), TextGetLanguage());
}

// The record comes from the server: every value that indexes a table is checked here, and a price that is not a
// price is shown as 0.
bool StoreCatalogRead(const void* record, unsigned bytes, StoreCatalog* catalog) {
    const uint8_t* p = (const uint8_t*)record;
    if (bytes < NET_SHOP_CATALOG_BYTES) {
        LogMsg(LOG_TYPE_ERROR, u"%S: catalog record of %u bytes", "IUi::Store::StoreCatalogRead", bytes);
        return false;
    }
    catalog->result = ReadLe32(p);
    catalog->currency = ReadLe32(p + 4);
    catalog->discount = ReadLe32(p + 8);
    catalog->count = ReadLe32(p + NET_SHOP_CATALOG_COUNT);
    // A nonzero result is still a successful read, but the other header fields are unchecked and
    // ids and prices unfilled. Callers must look at result before using them.
    if (catalog->result) return true;
    if (catalog->currency >= NET_SHOP_CURRENCIES || catalog->discount >= NET_SHOP_DISCOUNTS ||
        catalog->count > STORE_CATALOG_ITEMS) {
        LogMsg(LOG_TYPE_ERROR, u"%S: currency %u discount %u itemCount %u", "IUi::Store::StoreCatalogRead",
               catalog->currency, catalog->discount, catalog->count);
        // The header fields have already been written to the catalog, so after a false return its
        // contents must not be used.
        return false;
    }
    for (unsigned i = 0; i < catalog->count; ++i) {
        catalog->ids[i] = ReadLe32(p + NET_SHOP_CATALOG_VALUES + 4 * i);
        for (unsigned currency = 0; currency < NET_SHOP_CURRENCIES; ++currency) {
            // Prices lie in one block per currency, each NET_SHOP_ITEMS floats long whatever the
            // count. Entry 3 of currency 2 is therefore at NET_SHOP_CATALOG_FLOATS + 8 *
            // NET_SHOP_ITEMS + 12.
            float price =
                std::bit_cast<float>(ReadLe32(p + NET_SHOP_CATALOG_FLOATS + NET_SHOP_ITEMS * 4 * currency + 4 * i));
            // The finite test is needed besides the sign test because NaN < 0 is false. One bad
            // price becomes 0 and the rest of the record is still read.
            if (!std::isfinite(price) || price < 0) {
                LogMsg(LOG_TYPE_ERROR, u"%S: catalog id %u currency %u price not valid", "IUi::Store::StoreCatalogRead",
                       catalog->ids[i], currency);
                price = 0;
            }
            catalog->prices[currency][i] = price;
        }
    }
    return true;
}
