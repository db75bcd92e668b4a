// What the store's units share: the private broadcasts, the cart, the price texts and the art file table.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Const/ConstStore.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Math/Math.h"
#include "Engine/Model/Model.h"
#include "Engine/Text/Text.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPlace.h"
#include "Ui/UiInterfaceState.h"

// The store's private broadcasts. Character creation uses the same range with other meanings: the two screens
// never exist together.
enum : unsigned {
    STORE_MSG_ADD_TO_CART = 0x20000000,         // store item index
    STORE_MSG_CATEGORY_CHANGED = 0x20000001,    // category 0 or 1
    STORE_MSG_CHECKOUT_COMPLETE = 0x20000002,   // 1 success, 0 failure
    STORE_MSG_CLOSE_CART = 0x20000003,          // none
    STORE_MSG_GET_CART = 0x20000004,            // result: ShopCart*
    STORE_MSG_GET_CATEGORY = 0x20000005,        // result preset by the asker
    STORE_MSG_FILE_LOADED = 0x20000006,         // file id
    STORE_MSG_ITEM_SHOW_DETAILS = 0x20000007,   // store item index
    STORE_MSG_REMOVE_FROM_CART = 0x20000008,    // store item index, or STORE_ITEM_ALL after clearing
    STORE_MSG_UPDATE_IN_CART = 0x20000009,      // const ShopCartUpdate*
    STORE_MSG_SET_CATEGORY = 0x2000000a,        // category 0 or 1
    STORE_MSG_SHOW_PROMOTION = 0x2000000b,      // none
    STORE_MSG_CART_ITEM_REPLACED = 0x2000000c,  // const ShopCartReplace*
    STORE_MSG_CART_ITEMS_REPLACED = 0x2000000d, // none
};

// Class messages of the store's pages.
enum : unsigned {
    STORE_CHECKOUT_MSG_GET = 84, // the checkout page fills a StoreCheckoutRequest (result)
    STORE_MSG_UPDATE_CART = 85,  // the checkout page: the cart changed
    STORE_SUMMARY_MSG_SET = 84,  // the price summary: a NetShopCheckoutResult
    STORE_PRICE_MSG_SET = 92,    // a price text: a ShopPriceRecord
    STORE_TILE_MSG_ITEM = 84,    // an item tile: its item index (u32 result)
    STORE_TILE_MSG_SHOWN = 85,   // an item tile: the item whose details are shown
    STORE_DETAILS_MSG_SHOW = 84, // a details panel: show the item index
    STORE_SKILLS_MSG_SHOW = 84,  // a skill-pack list: fill for the item index (result: StoreSkillCounts)
    STORE_HEADER_MSG_SET = 84,   // a category header: the category, 2 none
    STORE_ERROR_MSG_SET = 84,    // an error line: nonzero the failed icon, 0 the passed one
    STORE_TAB_MSG_CHECK = 86,    // a category tab: 1 checked, 0 not
};

constexpr unsigned STORE_ITEM_NONE = CONST_STORE_ITEMS;
constexpr uintptr_t STORE_ITEM_ALL = (uintptr_t)-1;
constexpr unsigned NET_SHOP_CURRENCIES = 4;
constexpr unsigned NET_SHOP_DISCOUNTS = 4;
constexpr unsigned STORE_CATALOG_ITEMS = 78; // what a catalog may list
constexpr unsigned STORE_CART_UNITS = 127;   // above this no unit of any item may be added
constexpr unsigned STORE_CHECKOUT_ITEMS = 100;

struct ShopCartUpdate {
    uint32_t item;
    uint32_t quantity;
};
struct ShopCartReplace {
    uint32_t oldItem;
    uint32_t newItem;
};

struct ShopCartEntry {
    const ConstStoreItem* item;
    uint32_t quantity;
};

struct ShopCart {
    TArray<ShopCartEntry> entries;
    uint32_t currency = 0;
    uint32_t discount = 0;
    uint32_t promotionBits = 0;
    uint32_t edition = STORE_ITEM_NONE;
    uint32_t purchaseMark = 0;
};

// The catalog as event 56 carries it, read and checked (StoreCatalogRead).
struct StoreCatalog {
    uint32_t result;
    uint32_t currency;
    uint32_t discount;
    uint32_t count;
    uint32_t ids[STORE_CATALOG_ITEMS];
    float prices[NET_SHOP_CURRENCIES][STORE_CATALOG_ITEMS]; // finite and not negative
};

// ShopCartCanAdd answers.
enum : unsigned {
    SHOP_CART_CAN_ADD = 0,
    SHOP_CART_ITEM_FULL = 1,
    SHOP_CART_FULL = 5,
};

void ShopCartInit(ShopCart* cart, uint32_t promotionBits);
void ShopCartFree(ShopCart* cart);
void ShopCartAdd(ShopCart* cart, unsigned item);
unsigned ShopCartCanAdd(const ShopCart* cart, unsigned item);
unsigned ShopCartUnitsLeft(const ShopCart* cart, unsigned item, bool countCart);
void ShopCartRemove(ShopCart* cart, unsigned item);
void ShopCartSetQuantity(ShopCart* cart, unsigned item, unsigned quantity);
void ShopCartClear(ShopCart* cart);
unsigned ShopCartQuantity(const ShopCart* cart, unsigned item);
unsigned ShopCartIndexOf(const ShopCart* cart, unsigned item);
// At least one entry and none of quantity 0.
bool ShopCartIsValid(const ShopCart* cart);
void ShopCartLoadPrices(ShopCart* cart, const StoreCatalog& catalog);
void ShopCartMarkPurchase(ShopCart* cart, const void* checkoutResult);
void ShopCartRefreshLanguage(ShopCart* cart);
bool ShopCartIsOffered(unsigned item);
#ifdef VANDREL_TEST_HOOKS
// Stands for the offer query while set.
void ShopCartSetOfferedForTest(bool (*offered)(unsigned item));
#endif
bool ShopCartIsPromoted(const ShopCart* cart, unsigned item, bool inCart);
uint32_t ShopCartHasPromotionBits(const ShopCart* cart, uint32_t mask);
float ShopCartRegularPrice(const ShopCart* cart, float price);
void ShopPriceGet(unsigned item, float prices[NET_SHOP_CURRENCIES]);
void ShopPriceGetHalf(unsigned item, float prices[NET_SHOP_CURRENCIES]);
// The store region of the account's territory and the text language.
unsigned StoreRegion();

// Reads event 56's record: false, with a log line, for a record cut short or with values out of range.
bool StoreCatalogRead(const void* record, unsigned bytes, StoreCatalog* catalog);

// What the price texts show. Currency 0 shows the prices of currencies 2 and 3 together.
struct ShopPriceRecord {
    float prices[NET_SHOP_CURRENCIES];
    uint32_t currency;
    float salePrice; // above 0: a sale
};

const CodedString* StorePriceText(unsigned currency, float price);
const CodedString* StorePriceRecordText(const ShopPriceRecord& record);
uint32_t StoreCatalogId(unsigned item);
void StoreClickSound();
// A one-layer material of the art file.
HGrMaterial StoreMaterialCreate(uint32_t fileId, uint32_t blend = 18);
using StorePlacer = UiMarginsPlacer;
// 1 once the art file is in; the first request queues its download.
unsigned StoreFileRequest(uint32_t fileId, bool release);
void StoreFilePrefetchCategory(unsigned category);
void StoreFileReleaseAll();

// The backdrop behind the pages: a clear colour and five scene models that cross-fade toward the chosen scene,
// and in most states a textured quad over the screen (StoreBackdrop.cpp).
constexpr unsigned STORE_SCENES = 5;
struct StoreBackdrop {
    HModel scenes[STORE_SCENES] = {};
    SmoothDampState3d color = {1.0f, {}, {}, {}};
    SmoothDampState weights[STORE_SCENES] = {
        {0.25f, 0, 0, 0}, {0.25f, 0, 0, 0}, {0.25f, 0, 0, 0}, {0.25f, 0, 0, 0}, {0.25f, 0, 0, 0}};
    HGrModel quad = nullptr;
    float quadSize[2] = {};
    TArray<HGrModel> renderList;
};
void StoreBackdropCreate(StoreBackdrop* backdrop);
void StoreBackdropDestroy(StoreBackdrop* backdrop);
// The state's scene and colour, or those of the item whose details are shown (STORE_ITEM_NONE: none).
void StoreBackdropChoose(StoreBackdrop* backdrop, uint32_t state, uint32_t shownItem);
void StoreBackdropUpdate(StoreBackdrop* backdrop, float elapsed);
// The quad: none, or one whose texture shows band pixels at its top.
void StoreBackdropBuild(StoreBackdrop* backdrop, bool none, float width, float height, float band);
void StoreBackdropRender(StoreBackdrop* backdrop, FrameId frame, const FrameMsgRender3d& render);
// The opacity byte a scene of the weight is drawn at.
unsigned StoreSceneOpacity(float weight);

// The checkout request the checkout page fills from the cart, in cart order.
struct StoreCheckoutRequest {
    uint32_t count;
    uint32_t ids[STORE_CHECKOUT_ITEMS];
    uint32_t quantities[STORE_CHECKOUT_ITEMS];
};

unsigned StoreCheckoutProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned StorePriceSummaryProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned StoreMarkupTextProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned StoreTextProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned StoreCategoryButtonProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned StoreSkinProc(const FrameMsgHdr* hdr, void* data, void* result);
// The badge of a details panel; a create parameter other than 0 picks the second text.
unsigned StoreBadgeProc(const FrameMsgHdr* hdr, void* data, void* result);
// The picture of an item flying into the cart: the create parameter points at a StoreSlideParam.
struct StoreSlideParam {
    uint32_t fileId;
    Vec2 position, size;
    Vec2 endPosition;
    uint32_t unused;
    float endSide; // the end rectangle is endSide x endSide
};
unsigned StoreSlideProc(const FrameMsgHdr* hdr, void* data, void* result);
// What a skill-pack list holds for its item.
struct StoreSkillCounts {
    uint32_t core;
    uint32_t chapter;
};
unsigned StoreHoverBorderProc(const FrameMsgHdr* hdr, void* data, void* result);
// A store item tile (create parameter: the item index); style 0x2000 compact, 0x4000 a tall picture.
unsigned StoreItemTileProc(const FrameMsgHdr* hdr, void* data, void* result);
// The item details panel of the catalogue body and the skill-pack list it opens.
unsigned StoreDetailsProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned StoreSkillListProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned StoreBodyProc(const FrameMsgHdr* hdr, void* data, void* result);
// The account request both account forms fill (message 84). Texts end in a zero after at most the named count.
struct StoreAccountRequest {
    uint32_t birthYear, birthMonth, birthDay;
    uint32_t option;
    char16_t loginName[36 + 1];
    char16_t password[16 + 1];
    char16_t answer1[256 + 1];
    char16_t answer2[32 + 1];
    char16_t firstName[28 + 1], lastName[28 + 1];
    char16_t address1[32 + 1], address2[32 + 1];
    char16_t city[28 + 1];
    char16_t stateCode[2 + 1];
    char16_t stateOther[32 + 1];
    char16_t countryCode[2 + 1];
    char16_t further[1]; // always empty
    char16_t postalCode[12 + 1], phone[20 + 1], email[64 + 1];
    uint32_t loginChecked;
};
constexpr unsigned STORE_ACCOUNT_MSG_COLLECT = 84;
// The account forms: they tell the parent 7 with 1 while complete, 0 otherwise.
unsigned StoreCreateNewProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned StoreCreateLoginProc(const FrameMsgHdr* hdr, void* data, void* result);
// The account forms' error line; the create parameter points at the message's text id (u32).
unsigned StoreErrorProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned StoreCategoryTabsProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned StoreConfirmProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned StorePromoPageProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned StoreStartPageProc(const FrameMsgHdr* hdr, void* data, void* result);
// The start page's banner; the create parameter points at the variant (int).
unsigned StorePromoBannerProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned StoreNavBarProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned StoreCartListProc(const FrameMsgHdr* hdr, void* data, void* result);
