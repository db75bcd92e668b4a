// The item details panel of the catalogue body: the item's description with its pictures, its price (the regular
// price struck beside it while on promotion), the add-to-cart button with the reason it is refused, a picture and,
// for skill packs, the toggle of the pack's skill list. It follows the cart through the store broadcasts and swaps
// to its item's regional variant when the store region changes. UI thread only.
#include <algorithm>
#include <initializer_list>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Net/Cli/NetGameClient.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Game/Controls/GmCtlShell.h"
#include "Ui/Store/StoreLocal.h"

namespace {

// The order of the codes matters: Place walks from a first code up to DETAILS_BADGE_2 and stacks
// what is shown. Starting at DETAILS_REASON takes in reason, price and badges, while starting at
// DETAILS_PRICE leaves the reason out.
enum : unsigned {
    DETAILS_ADD = 0,
    DETAILS_IMAGE = 1,
    DETAILS_REASON = 2,
    DETAILS_PRICE = 3,
    DETAILS_BADGE_1 = 4,
    DETAILS_BADGE_2 = 5,
    DETAILS_TEXT = 6,
    DETAILS_TOGGLE = 7,
    DETAILS_SKILLS = 8,
};
// These values are compared with countKind of the item's record. KIND_KEEP also stands for a panel
// without an item: Place then does nothing and the measured height is left untouched.
enum : unsigned {
    KIND_PLAIN = 0,
    KIND_BANNER = 1,
    KIND_KEEP = 2,
    KIND_SKILLS = 3,
};
constexpr unsigned NOTIFY_OK = 7;
constexpr unsigned DETAILS_TEXT_STYLE = 7;
constexpr uint32_t REASON_COLOR = 0xFFFC423B;
constexpr TextStringId TEXT_ADD = 32948, TEXT_REASON = 54242, TEXT_SKILLS = 54218;
constexpr unsigned PARAM_NAME = 10;
constexpr float TEXT_RIGHT_GAP = 30, PICTURE_SIDE = 128, SKILLS_BOTTOM = 25;
constexpr float BANNER_SPEED = 0.01f;
constexpr uint32_t PICTURE_BLEND = 402;
constexpr uint32_t ITEM_HALF_PRICE = 63;

// The banner scrolls on together in every panel.
float s_bannerOffset = 0;

// Asks for the cart by broadcast at each use instead of keeping a pointer. The result stays null
// when nobody answers, so callers have to test it.
ShopCart* Cart() {
    ShopCart* cart = nullptr;
    FrameBroadcastMsg(STORE_MSG_GET_CART, nullptr, &cart);
    return cart;
}

// The address of a description link of an item, 0 for none.
unsigned LinkUrl(uint32_t item, uintptr_t link) {
    struct Row {
        uint32_t first, last;
        unsigned url2, url3;
    };
    // The ranges do not overlap, so the order of the rows is free. Item 60 with link 3 gives 45,
    // item 61 with link 3 gives 0, and item 70 with link 2 gives 50. Links other than 2 and 3 give
    // 0 for each item.
    static const Row rows[] = {{58, 58, 41, 46}, {59, 59, 42, 46}, {60, 60, 43, 45}, {61, 61, 40, 0},
                               {62, 62, 44, 47}, {68, 86, 50, 0},  {90, 99, 50, 0},  {87, 89, 51, 0}};
    for (const Row& row : rows)
        if (item >= row.first && item <= row.last) return link == 2 ? row.url2 : link == 3 ? row.url3 : 0;
    return 0;
}

// Everything the panel shows follows from m_item and the current cart. Show is the one place that
// changes the item; the broadcasts handled in OnDetailsMsg lead back to it, either with the same
// item to refresh the price and buttons or with a replacement. Place then arranges the children by
// the item's kind.
class CDetails : public CUiCtlPlacedFrame {
public:
    // All children are created here once, and Show later only fills, shows or hides them. Their
    // codes are how the other methods find them.
    void OnFrameCreate(void*) override {
        FrameId add = FrameCreate(m_frameId, 0x40302, DETAILS_ADD, UiCtlBtnProc, 0, nullptr);
        CtlBtnSetCodedText(add, TextEncodeId(TEXT_ADD));
        FrameCreate(m_frameId, 0x300, DETAILS_IMAGE, CtlImgProc, 0, nullptr);
        FrameId reason =
            FrameCreate(m_frameId, 0x301, DETAILS_REASON, CtlTextProc, (uintptr_t)TextEncodeId(TEXT_REASON), nullptr);
        FrameSetTextStyle(reason, DETAILS_TEXT_STYLE);
        FrameSendMsg(reason, CTL_TEXT_MSG_SET_COLOR, (void*)&REASON_COLOR, nullptr);
        ShopCart* cart = Cart();
        // The record is a local passed by address; StoreMarkupTextProc turns it into text while
        // the child's class is being created. Without a cart the currency is 0, which
        // StorePriceRecordText shows as the prices of currencies 2 and 3 together.
        const ShopPriceRecord price = {{}, cart ? cart->currency : 0, 0};
        FrameId priceText =
            FrameCreate(m_frameId, 0x300, DETAILS_PRICE, StoreMarkupTextProc, (uintptr_t)&price, nullptr);
        FrameSetTextStyle(priceText, DETAILS_TEXT_STYLE);
        FrameCreate(m_frameId, 0x300, DETAILS_BADGE_1, StoreBadgeProc, 0, nullptr);
        // The creation parameter picks the badge's text: 0 the first, anything else the second.
        FrameCreate(m_frameId, 0x300, DETAILS_BADGE_2, StoreBadgeProc, 1, nullptr);
        FrameCreate(m_frameId, 0x300, DETAILS_TEXT, CtlTextMlProc, 0, nullptr);
        FrameId toggle = FrameCreate(m_frameId, 0x10301, DETAILS_TOGGLE, UiCtlBtnProc, 0, nullptr);
        CtlBtnSetCodedText(toggle, TextEncodeId(TEXT_SKILLS));
        FrameId skills = FrameCreate(m_frameId, 0x300, DETAILS_SKILLS, StoreSkillListProc, 0, nullptr);
        FrameAddClass(skills, UiCtlDlgProc, 1);
        FrameSetLayer(skills, 1);
        // These broadcasts must also appear in OnDetailsMsg and in the test of StoreDetailsProc,
        // or they would arrive without reaching the panel's own handling.
        for (unsigned msgId : {STORE_MSG_ADD_TO_CART, STORE_MSG_REMOVE_FROM_CART, STORE_MSG_CART_ITEM_REPLACED,
                               STORE_MSG_CART_ITEMS_REPLACED, STORE_MSG_UPDATE_IN_CART})
            FrameRegisterMsg(m_frameId, msgId);
    }
    void OnFrameUpdate(void* data) override { ScrollBanner(((const FrameMsgUpdate*)data)->smoothed); }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        switch (notify.childCode) {
        case DETAILS_ADD: {
            if (notify.notifyId != NOTIFY_OK || m_item == STORE_ITEM_NONE) break;
            // The slide starts from the rectangle of the description and carries the item's first
            // file. It is a local, so the pointer holds only during the notification; CSlide takes
            // a copy for that reason. The end position and end side are not filled in here.
            StoreSlideParam slide = {};
            slide.fileId = ConstStoreGetItem(m_item)->fileIds[0];
            FrameGetRect(Child(DETAILS_TEXT), &slide.position, &slide.size, nullptr, nullptr);
            FrameNotify(m_frameId, NOTIFY_OK, &slide, nullptr);
            if (ShopCart* cart = Cart()) ShopCartAdd(cart, m_item);
            // Adding the item can change whether it may be added again, so the button, price and
            // reason are worked out anew.
            RefreshPurchase();
            StoreClickSound();
            break;
        }
        case DETAILS_TOGGLE:
            if (notify.notifyId != NOTIFY_OK) break;
            FrameShow(Child(DETAILS_SKILLS), !FrameIsShown(Child(DETAILS_SKILLS)));
            FrameInvalidate(m_frameId);
            StoreClickSound();
            break;
        // A request to close the skill list only hides it, so that the toggle can show the same
        // frame again. The toggle's value is set back to 0 to agree with the hidden list, and the
        // asker receives 1 if it gave a place for an answer.
        case DETAILS_SKILLS:
            if (notify.notifyId != FRAME_NOTIFY_QUERY_CLOSE) break;
            FrameShow(Child(DETAILS_SKILLS), false);
            CtlSendValue85(Child(DETAILS_TOGGLE), 0);
            if (notify.result) *(unsigned*)notify.result = 1;
            break;
        case DETAILS_TEXT:
            if (notify.notifyId == CTL_TEXTML_NOTIFY_LINK) OpenLink((uintptr_t)notify.data);
            break;
        }
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = measure.width;
        // Without a layout to measure only the width is answered, and the height keeps what the
        // caller put there.
        if (Kind() == KIND_KEEP) return;
        measure.size[1] = Occupied(measure.width, 1e6f).y;
    }

    // Returns 1 for a message it has dealt with, which makes StoreDetailsProc stop there, and 0
    // for others, which then go on to the general handling.
    unsigned OnDetailsMsg(unsigned msgId, const void* data) {
        switch (msgId) {
        case STORE_DETAILS_MSG_SHOW: Show((uint32_t)(uintptr_t)data); return 1;
        case STORE_MSG_ADD_TO_CART:
        case STORE_MSG_REMOVE_FROM_CART:
        case STORE_MSG_UPDATE_IN_CART:
            // A change anywhere in the cart can alter the promotion and whether the item may be
            // added, so the whole item is shown again. This also hides an open skill list and
            // resets its toggle.
            if (m_item != STORE_ITEM_NONE) Show(m_item);
            return 1;
        case STORE_MSG_CART_ITEM_REPLACED: {
            const ShopCartReplace& replace = *(const ShopCartReplace*)data;
            // The panel follows the replacement only if it was showing the item that was replaced.
            if (m_item != STORE_ITEM_NONE && replace.oldItem == m_item) Show(replace.newItem);
            return 1;
        }
        case STORE_MSG_CART_ITEMS_REPLACED:
            if (m_item != STORE_ITEM_NONE) SwapRegion();
            return 1;
        }
        return 0;
    }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    // The test for no item comes first because that value must not be used to look up a record.
    unsigned Kind() const { return m_item == STORE_ITEM_NONE ? KIND_KEEP : ConstStoreGetItem(m_item)->countKind; }

    // There are three outcomes. An item that can be added has the button enabled and its price
    // shown. One that cannot be added but is in the cart shows neither price nor reason. One that
    // cannot be added and is not in the cart shows the reason. A missing cart counts as a full
    // one.
    void RefreshPurchase() {
        ShopCart* cart = Cart();
        unsigned state = cart ? ShopCartCanAdd(cart, m_item) : SHOP_CART_FULL;
        FrameEnable(Child(DETAILS_ADD), state == SHOP_CART_CAN_ADD);
        FrameShow(Child(DETAILS_PRICE), state == SHOP_CART_CAN_ADD);
        bool inCart = cart && ShopCartQuantity(cart, m_item);
        FrameShow(Child(DETAILS_REASON), !(state == SHOP_CART_CAN_ADD || inCart));
    }
    void Show(uint32_t item) {
        if (item >= CONST_STORE_ITEMS) {
            LogMsg(LOG_TYPE_ERROR, u"%S: item %u", "IUi::Store::CDetails::Show", item);
            return;
        }
        // The item has to be set before the calls below, since RefreshPurchase, Kind and
        // SetPicture read it from the field. An index out of range has already returned, leaving
        // the previous item on display.
        m_item = item;
        RefreshPurchase();
        const ConstStoreItem& record = *ConstStoreGetItem(item);
        ShopCart* cart = Cart();
        ShopPriceRecord price = {{}, cart ? cart->currency : 0, 0};
        ShopPriceGet(item, price.prices);
        // Despite its name, salePrice takes the regular price, which is shown beside the current
        // one; at 0 no second price appears. Item 63 takes its full price here and has its prices
        // replaced by the half ones, but only if the stricter promotion test passes. For other
        // items the listed price stays and the regular price is derived from it.
        if (cart && ShopCartIsPromoted(cart, item, false)) {
            // The remainder keeps the index inside the price array. With currency 0 the price text
            // ignores salePrice altogether.
            float full = price.prices[price.currency % NET_SHOP_CURRENCIES];
            if (item == ITEM_HALF_PRICE) {
                if (ShopCartIsPromoted(cart, item, true)) {
                    price.salePrice = full;
                    ShopPriceGetHalf(item, price.prices);
                }
            } else {
                price.salePrice = ShopCartRegularPrice(cart, full);
            }
        }
        FrameShow(Child(DETAILS_BADGE_2), false);
        FrameShow(Child(DETAILS_BADGE_1), false);
        FrameSendMsg(Child(DETAILS_PRICE), STORE_PRICE_MSG_SET, &price, nullptr);
        // Zero marks an unused file slot. The handle may be closed as soon as the file is ready,
        // as the panel refers to the files by id.
        for (uint32_t fileId : record.fileIds)
            if (fileId) StoreFileRequest(fileId, true);
        // With no time elapsed the offset does not move, but a banner item gets the current shared
        // shift at once.
        ScrollBanner(0);
        const CodedString* name = TextEncodeId(record.text3);
        switch (record.countKind) {
        case KIND_PLAIN:
        case KIND_BANNER:
            SetText(TextEncode(record.desc, 1, record.fileIds[0], 2, record.fileIds[1], 3, record.fileIds[2],
                               PARAM_NAME, name, 0));
            FrameShow(Child(DETAILS_TOGGLE), false);
            FrameShow(Child(DETAILS_IMAGE), false);
            break;
        case KIND_SKILLS: {
            StoreSkillCounts counts = {};
            // The one message both fills the list and returns the counts, so it has to come before
            // the text that quotes them.
            FrameSendMsg(Child(DETAILS_SKILLS), STORE_SKILLS_MSG_SHOW, (void*)(uintptr_t)item, &counts);
            // Parameter numbers mean different things here than in the plain text: 3 is the sum of
            // the skills, 4 and 5 its two parts, and the third file moves to 6. With 10 core and 5
            // chapter skills, parameter 3 is 15.
            SetText(TextEncode(record.desc, 1, record.fileIds[0], 2, record.fileIds[1], 3, counts.core + counts.chapter,
                               4, counts.core, 5, counts.chapter, 6, record.fileIds[2], PARAM_NAME, name, 0));
            FrameShow(Child(DETAILS_TOGGLE), true);
            CtlSendValue85(Child(DETAILS_TOGGLE), 0);
            FrameShow(Child(DETAILS_IMAGE), SetPicture(record.fileIds[3]));
            break;
        }
        }
        // The list starts hidden for each item, which agrees with the toggle value of 0 set above.
        FrameShow(Child(DETAILS_SKILLS), false);
        FrameInvalidate(m_frameId);
        FrameRegisterMsg(m_frameId, FRAME_MSG_UPDATE);
    }
    void SetText(const CodedString* text) {
        FrameSendMsg(Child(DETAILS_TEXT), CTL_TEXTML_MSG_SET_CODED, (void*)text, nullptr);
    }
    // A pack without a picture file is a fault of the store table: the panel goes on without the picture.
    bool SetPicture(uint32_t fileId) {
        if (!fileId) {
            LogMsg(LOG_TYPE_ERROR, u"%S: item %u has no picture file", "IUi::Store::CDetails::SetPicture", m_item);
            return false;
        }
        // This function owns the new material handle and gives it up once the image control has
        // been handed the material.
        HGrMaterial material = StoreMaterialCreate(fileId, PICTURE_BLEND);
        CtlImgSetImage(Child(DETAILS_IMAGE), material, {PICTURE_SIDE, PICTURE_SIDE}, {1, 1}, {0, 0});
        HandleCloseSafe(material);
        return true;
    }
    void ScrollBanner(float elapsed) {
        if (Kind() != KIND_BANNER) return;
        // The offset is shared and is not reset when another item is shown, so the banner goes on
        // from where it was. It sits in the last column of the first row and thus shifts along the
        // first axis only.
        s_bannerOffset += elapsed * BANNER_SPEED;
        const CtlImgLocalTransform shift = {0, {{1, 0, 0, s_bannerOffset}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
        const CtlImgLocalTransforms transforms = {1, &shift};
        FrameSendMsg(Child(DETAILS_IMAGE), CTL_IMG_MSG_SET_TRANSFORMS, (void*)&transforms, nullptr);
    }
    void OpenLink(uintptr_t link) {
        // Link 1 does not depend on the item. LinkUrl returns 0 for it, so the next statement
        // cannot open a second address.
        if (link == 1) UiOpenUrl(NetGameClientGetTerritory() == 2 ? 49 : 48);
        if (unsigned url = m_item == STORE_ITEM_NONE ? 0 : LinkUrl(m_item, link)) UiOpenUrl(url);
    }
    // The item of the store region within the shown item's category: the same catalog id first, then any item of
    // the shown item's own region. Constant data decides whether one exists: without one the item stays.
    void SwapRegion() {
        const ConstStoreItem& shown = *ConstStoreGetItem(m_item);
        unsigned region = StoreRegion();
        // An item already of the store's region needs no swap.
        if (shown.subKind == region) return;
        // The low byte of kind is the category number; the higher bits have to be masked off
        // before the lookup.
        ConstStoreCategory category = ConstStoreGetCategory(shown.kind & 0xFF);
        for (unsigned i = 0; i < category.count; ++i) {
            const ConstStoreItem& candidate = *category.first[i];
            // A subKind of 0 fits every region. A shown item with subKind 0 therefore meets this
            // test itself and may simply be shown again.
            if (StoreCatalogId(candidate.item) == StoreCatalogId(shown.item) &&
                (candidate.subKind == region || candidate.subKind == 0)) {
                Show(candidate.item);
                return;
            }
        }
        for (unsigned i = 0; i < category.count; ++i) {
            const ConstStoreItem& candidate = *category.first[i];
            if (candidate.subKind == shown.subKind || candidate.subKind == 0) {
                Show(candidate.item);
                return;
            }
        }
        LogMsg(LOG_TYPE_ERROR, u"%S: no item of region %u for item %u", "IUi::Store::CDetails::SwapRegion", region,
               m_item);
    }
    // Lays the panel out by its item's kind, or with occupied only measures what the same placement takes.
    void Place(MathRect* margins, Vec2* occupied) override {
        unsigned kind = Kind();
        if (kind == KIND_KEEP) return;
        float h = FrameGetTextHeight(m_frameId) / 2;
        const StorePlacer place = {margins, occupied};
        // The text alone keeps a gap of 30 on its right; the margin is put back afterwards so that
        // the buttons can use the full width. From 0 to 300 the text gets 0 to 270. In a room
        // narrower than 30 the maximum stops the right edge from passing the left one.
        auto description = [&] {
            float right = margins->x1;
            margins->x1 = std::max(margins->x0, right - TEXT_RIGHT_GAP);
            place.Put(Child(DETAILS_TEXT), TOP | FILL_H | STACK_V);
            margins->x1 = right;
        };
        // Hidden children take neither space nor a gap. Stacking runs upward from the add button,
        // so the first code ends up lowest.
        auto shownChildren = [&](unsigned first, unsigned flags) {
            for (unsigned code = first; code <= DETAILS_BADGE_2; ++code) {
                if (!FrameIsShown(Child(code))) continue;
                place.Inset(h, BOTTOM);
                place.Put(Child(code), flags);
            }
        };
        switch (kind) {
        case KIND_PLAIN:
            place.Inset(h, TOP | LEFT);
            description();
            place.Inset(h, TOP | BOTTOM | RIGHT);
            place.Put(Child(DETAILS_ADD), BOTTOM | RIGHT | STACK_V);
            shownChildren(DETAILS_REASON, BOTTOM | RIGHT | STACK_V);
            break;
        case KIND_BANNER:
            place.Inset(h, TOP);
            description();
            // The picture is placed before the side insets, so it reaches both edges of the panel
            // while the buttons below are inset.
            place.Put(Child(DETAILS_IMAGE), BOTTOM | FILL_H | STACK_V);
            place.Inset(h, LEFT | BOTTOM | RIGHT);
            place.Put(Child(DETAILS_ADD), BOTTOM | LEFT | STACK_V);
            shownChildren(DETAILS_REASON, BOTTOM | LEFT | STACK_V);
            break;
        case KIND_SKILLS: {
            // The untouched rectangle is kept because the skill list is placed relative to the
            // whole panel, not to what the other children leave.
            MathRect panel = *margins;
            place.Inset(h, TOP | LEFT);
            description();
            place.Inset(SKILLS_BOTTOM, TOP);
            place.Inset(h, BOTTOM | RIGHT);
            // The toggle above the picture in a column of their own; the column is not counted twice.
            MathRect column = *margins;
            FrameMarginsParams toggle = {0, 0, 0};
            FrameMarginsParams picture = {FrameMarginsParams::INPUT_WIDTH_EXACT |
                                              FrameMarginsParams::INPUT_HEIGHT_EXACT,
                                          PICTURE_SIDE, PICTURE_SIDE};
            // Both are set against the bottom of the column, the toggle first, so the picture
            // starts h beyond it. They use a copy of the margins, which leaves the panel's own for
            // the buttons. When measuring, no child may be moved, so the toggle's width comes from
            // its preferred size instead.
            if (!occupied) {
                FrameSetMargins(Child(DETAILS_TOGGLE), BOTTOM | LEFT | STACK_V, &column, &toggle);
                FrameMarginsInset(h, BOTTOM, &column);
                FrameSetMargins(Child(DETAILS_IMAGE), BOTTOM | LEFT, &column, &picture);
            } else {
                toggle.placedWidth = FrameGetPreferredSize(Child(DETAILS_TOGGLE)).x;
            }
            // The picture is not placed while measuring, so its fixed side takes part in the
            // maximum as well. A toggle 90 wide gives a column of 128; one 150 wide with h = 10
            // moves the left margin by 160.
            float columnWidth = std::max({toggle.placedWidth, picture.placedWidth, PICTURE_SIDE});
            margins->x0 = std::min(margins->x1, margins->x0 + columnWidth + h);
            place.Put(Child(DETAILS_ADD), BOTTOM | RIGHT | STACK_V);
            shownChildren(DETAILS_PRICE, BOTTOM | RIGHT | STACK_V);
            if (occupied) {
                // The column's height is toggle, gap and picture: 20 + 10 + 128 = 158 for a toggle
                // 20 high and h = 10.
                float columnHeight = FrameGetPreferredSize(Child(DETAILS_TOGGLE)).y + h + PICTURE_SIDE;
                occupied->y = std::max(occupied->y, panel.y1 - margins->y1 + columnHeight);
                break;
            }
            // Reached only when laying out. The reason is set at the bottom centre of what is
            // left, and the skill list covers the middle 80 percent of the panel: in one of 500 by
            // 300 it is 400 by 240, starting 50 and 30 in.
            FrameSetMargins(Child(DETAILS_REASON), BOTTOM | CENTER, margins, nullptr);
            float w = panel.x1 - panel.x0, ht = panel.y1 - panel.y0;
            FrameSetRect(Child(DETAILS_SKILLS), {panel.x0 + 0.1f * w, panel.y0 + 0.1f * ht}, {0.8f * w, 0.8f * ht});
            break;
        }
        }
    }

    // Written only by Show after its range check, so a value other than STORE_ITEM_NONE can be
    // used to look up a record.
    uint32_t m_item = STORE_ITEM_NONE;
};

} // namespace

unsigned StoreDetailsProc(const FrameMsgHdr* hdr, void* data, void* result) {
    bool own = hdr->msgId == STORE_DETAILS_MSG_SHOW || hdr->msgId == STORE_MSG_ADD_TO_CART ||
               hdr->msgId == STORE_MSG_REMOVE_FROM_CART || hdr->msgId == STORE_MSG_UPDATE_IN_CART ||
               hdr->msgId == STORE_MSG_CART_ITEM_REPLACED || hdr->msgId == STORE_MSG_CART_ITEMS_REPLACED;
    // The panel's messages need a live instance; without one they fall through to the general
    // handling, as do messages OnDetailsMsg declines.
    if (own && hdr->param && *hdr->param &&
        static_cast<CDetails*>(UiCtlInstanceGet(*hdr))->OnDetailsMsg(hdr->msgId, data))
        return 0;
    return UiCtlInstanceProc<CDetails>(hdr, data, result);
}
