// The merchant buy page: the merchant's stock with prices, a detail entry with the quantity spinner, the gold
// carried and the Buy button. Prices are twice each item's value scaled by the factor the server opened the
// service with.
#include <cmath>
#include <iterator>
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/RtlMath.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Items/GmGold.h"
#include "Ui/Game/Vendor/Vendor.h"
#include "Ui/Game/Vendor/VnItem.h"
#include "Ui/Ui.h"

namespace {

constexpr uint32_t DATA_FLAG_BULK = 0x80000;
// Both caps must stay below 256, because Buy sends the quantity as a single byte.
constexpr uint32_t MAX_BULK = 250, MAX_SINGLE = 10;
constexpr uint32_t SOUND_DONE = 144759;
constexpr uint32_t HEADING_COLOR = 0xFFFFEAB8;
constexpr unsigned LIST_STYLE = 0x18000, VIEW_STYLE = 0x20000, DETAIL_STYLE = 0x1001;
constexpr unsigned PRICE_STYLE_ROW = 0x20000, QUANTITY_STYLE = 1;
constexpr TextStringId TEXT_HELP = 965, TEXT_GOLD = 1043, TEXT_BUY = 964, TEXT_EXIT = 967;

constexpr unsigned PLACED = FORM_CTL_BY_CODE | FORM_CTL_LEFT | FORM_CTL_TOP;
constexpr unsigned PAGE_WIDTH = 340, PAGE_HEIGHT = 430;
constexpr FrameFormControl kForm[] = {
    {VN_BUY_CHILD_HELP, 10, 6, 320, 20, PLACED, 0, 0},
    {VN_BUY_CHILD_LIST, 10, 30, 320, 210, PLACED, 0, 0},
    {VN_BUY_CHILD_DETAIL, 10, 246, 320, VN_ITEM_DETAIL_HEIGHT, PLACED, 0, 0},
    {VN_BUY_CHILD_GOLD_TEXT, 10, 372, 110, 20, PLACED, 0, 0},
    {VN_BUY_CHILD_GOLD, 124, 372, 120, 20, PLACED, 0, 0},
    {VN_BUY_CHILD_BUY, 10, 400, 100, 24, PLACED, 0, 0},
    {VN_BUY_CHILD_EXIT, 230, 400, 100, 24, PLACED, 0, 0},
};
constexpr FrameFormControl kRowForm[] = {
    {VN_BUY_ITEM_CHILD_PRICE, 200, 10, 116, 20, PLACED, 0, 0},
};
constexpr FrameFormControl kDetailForm[] = {
    {VN_BUY_ITEM_CHILD_PRICE, 200, 10, 116, 20, PLACED, 0, 0},
    {VN_BUY_ITEM_CHILD_QUANTITY, 186, 30, 130, 24, PLACED, 0, 0},
};

// An entry does not store the price factor but asks its parent, which writes it through the
// pointer before FrameNotify returns. The detail entry reaches CVnBuy directly, while a row's
// request arrives wrapped in a list notification. Unanswered, the factor stays 1.
float AskFactor(FrameId entry) {
    float factor = 1.0f;
    FrameNotify(entry, VN_ITEM_NOTIFY_PRICE_FACTOR, &factor, nullptr);
    return factor;
}

// Fails for no item, an item that is no longer valid, or a factor or price VnBuyUnitPrice refuses.
// On failure price is left untouched, so callers start it at 0.
bool ItemPrice(uint32_t itemId, float factor, uint32_t* price) {
    if (!itemId || !ItemCliValidate(itemId)) return false;
    return VnBuyUnitPrice(ItemCliGetData(itemId)->value, factor, price);
}

// One entry of the page, used both for the rows of the stock list and for the detail below it.
// Only the detail has a spinner, follows the gold and reports whether the purchase is affordable.
class CVnBuyItem : public CVnItem {
public:
    using CVnItem::CVnItem;
    // justSet is true when the entry has just been given its item, false when only its
    // surroundings changed. SetMaximum runs before UpdatePrice because it settles the quantity
    // that the total is built from.
    void Refresh(bool justSet) override {
        CVnItem::Refresh(justSet);
        uint32_t unit = 0;
        bool known = ItemPrice(m_itemId, AskFactor(m_frameId), &unit);
        uint32_t quantity = 1;
        if (IsDetail()) quantity = SetMaximum(known, unit, justSet);
        UpdatePrice(known, unit, quantity, justSet);
    }

    void UpdatePrice(bool known, uint32_t unit, uint32_t quantity, bool justSet) {
        // Widened before multiplying: 250 of an item at 20,000,000 cost 5,000,000,000, which does
        // not fit in 32 bits.
        uint64_t total = (uint64_t)quantity * unit;
        VnShowPrice(FrameGetChild(m_frameId, VN_BUY_ITEM_CHILD_PRICE), known, total);
        if (!IsDetail()) return;
        uint32_t affordable = known && total <= VnPlayerGold();
        // The page is told only when the answer changes, except for a newly set item. The page
        // disables Buy by itself on deselection, so m_affordable can be out of step with the
        // button and has to be reported again.
        if (affordable == m_affordable && !justSet) return;
        m_affordable = affordable;
        FrameNotify(m_frameId, VN_ITEM_NOTIFY_ACTION, (void*)(uintptr_t)affordable, nullptr);
    }
    // The spinner's new maximum; the quantity the price shows.
    uint32_t SetMaximum(bool known, uint32_t unit, bool justSet) {
        // The maximum is what the gold pays for, held between 1 and the cap. With 1000 gold and a
        // unit price of 300 it is 3; with 100,000 gold it would be 333, cut to 10 or, for a bulk
        // item, 250.
        FrameId spinner = FrameGetChild(m_frameId, VN_BUY_ITEM_CHILD_QUANTITY);
        uint32_t maximum = 1;
        if (m_itemId && ItemCliValidate(m_itemId) && known) {
            // A free item would divide by zero, so it takes the largest number and is left to the
            // cap.
            maximum = unit ? VnPlayerGold() / unit : UINT32_MAX;
            // Too little gold still leaves a quantity of 1, so the price of one is shown;
            // UpdatePrice then reports it as not affordable.
            if (!maximum) maximum = 1;
            uint32_t cap = ItemCliGetData(m_itemId)->flags & DATA_FLAG_BULK ? MAX_BULK : MAX_SINGLE;
            if (maximum > cap) maximum = cap;
        }
        FrameSendMsg(spinner, VN_QUANTITY_MSG_SET_MAX, (void*)(uintptr_t)maximum, nullptr);
        FrameShow(spinner, maximum > 1);
        // When only the gold changed, the player's quantity is kept. It is read back after the new
        // maximum was sent, not before.
        if (!justSet) return VnQuantityGetValue(spinner);
        FrameSendMsg(spinner, VN_QUANTITY_MSG_SET_VALUE, (void*)(uintptr_t)1, nullptr);
        return 1;
    }
    // Called when the spinner changes. It uses the quantity from the notification and leaves the
    // maximum alone, since neither gold nor item has changed.
    void Requote(uint32_t quantity) {
        uint32_t unit = 0;
        bool known = ItemPrice(m_itemId, AskFactor(m_frameId), &unit);
        UpdatePrice(known, unit, quantity, false);
    }

    // The last answer sent with VN_ITEM_NOTIFY_ACTION, 1 or 0.
    uint32_t m_affordable = 0;
};

void CreateBuyItem(const FrameMsgHdr& hdr, uintptr_t param) {
    // The frame's parameter holds the entry as a CVnItem pointer, the type VnItemGet hands back;
    // VnBuyItemProc casts it down to CVnBuyItem again.
    CVnBuyItem* entry = new (ALLOC(sizeof(CVnBuyItem))) CVnBuyItem(hdr.frameId);
    *hdr.param = static_cast<CVnItem*>(entry);
    bool detail = hdr.style & VN_ITEM_STYLE_DETAIL;
    FrameCreate(hdr.frameId, PRICE_STYLE_ROW, VN_BUY_ITEM_CHILD_PRICE, GmGoldProc, 0, u"Gold");
    if (detail)
        FrameCreate(hdr.frameId, QUANTITY_STYLE, VN_BUY_ITEM_CHILD_QUANTITY, VnQuantityProc, 0, u"QuantityEdit");
    // A row's price does not depend on the gold, so only the detail listens for changes.
    if (detail) FrameRegisterMsg(hdr.frameId, UI_MSG_GOLD_CHANGED);
    // The price and spinner frames are made first, because Refresh looks them up by their child
    // codes.
    entry->CreateChildren((const VnItemInfo*)param);
    if (detail)
        VnItemBindForm(hdr.frameId, u"VnBuy-Item-Detail", kDetailForm, std::size(kDetailForm));
    else
        VnItemBindForm(hdr.frameId, u"VnBuy-Item", kRowForm, std::size(kRowForm));
}

// The page itself. It owns the price factor, answers the entries that ask for it, moves the
// selected row's item into the detail, and turns a click on Buy into a transaction.
class CVnBuy : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        // data points to the create parameter, which in turn is the address of the opening
        // message. Its stock list and factor are read here, and the pointer is not kept.
        const CharTransactionOpen* open = (const CharTransactionOpen*)*(const uintptr_t*)data;
        ASSERT_TEXT(open, "createParam");
        ASSERT_TEXT(open->service == CHAR_TRANSACTION_BUY, "service == CHAR_TRANSACTION_BUY");
        FrameRegisterMsg(m_frameId, UI_MSG_TRANSACTION_UPDATE);
        FrameRegisterMsg(m_frameId, UI_MSG_TRANSACTION_DONE);
        // Set before the list is filled, so that rows asking for the factor get the merchant's and
        // not the default 1.
        m_factor = open->price;
        // A factor that prices nothing shows every price as unknown.
        if (!std::isfinite(m_factor) || m_factor < 0)
            LogMsgA(LOG_TYPE_ERROR, "VnBuyProc: price factor %g of agent %u refused", (double)m_factor, open->agent);
        FrameId help = FrameCreate(m_frameId, 0x40000, VN_BUY_CHILD_HELP, CtlTextProc, 0, u"TxtHelp");
        CtlTextSetCodedText(help, TextEncodeId(TEXT_HELP));
        FrameCreate(m_frameId, 0xC000, VN_BUY_CHILD_GOLD, GmGoldProc, 0, u"GoldInv");
        FrameId goldText = FrameCreate(m_frameId, 0x28000, VN_BUY_CHILD_GOLD_TEXT, CtlTextProc, 0, u"TxtGold");
        CtlTextSetCodedText(goldText, TextEncodeId(TEXT_GOLD));
        FrameSendMsg(goldText, CTL_TEXT_MSG_SET_COLOR, (void*)&HEADING_COLOR, nullptr);
        const CtlViewFrame content = {LIST_STYLE, CtlFrameListSelectProc, 0};
        FrameId view =
            FrameCreate(m_frameId, VIEW_STYLE, VN_BUY_CHILD_LIST, UiCtlViewProc, (uintptr_t)&content, u"ListItems");
        FrameAddClass(view, UiCtlBorderProc, 0);
        FrameId detail = FrameCreate(m_frameId, DETAIL_STYLE, VN_BUY_CHILD_DETAIL, VnBuyItemProc, 0, u"Detail");
        // Nothing is selected yet, so the detail stays hidden until ListNotify fills it.
        FrameShow(detail, 0);
        AddButton(VN_BUY_CHILD_BUY, 0x40002, TEXT_BUY, u"BtnBuy");
        AddButton(VN_BUY_CHILD_EXIT, 0x40000, TEXT_EXIT, u"BtnExit");
        // Buy stays disabled until the detail reports an affordable item.
        FrameEnable(FrameGetChild(m_frameId, VN_BUY_CHILD_BUY), 0);
        FrameId list = CtlViewGetContent(view);
        for (unsigned i = 0; i < open->count; ++i) {
            // info lives for one pass of the loop, so a row can use the pointer only while it is
            // being created.
            const VnItemInfo info = {open->list[i]};
            CtlFrameListAddItem(list, 0, open->list[i], VnBuyItemProc, (uintptr_t)&info);
        }
        FrameRegisterForm(m_frameId, u"VnBuy", PAGE_WIDTH, PAGE_HEIGHT, std::size(kForm), kForm);
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        switch (notify.childCode) {
        case VN_BUY_CHILD_BUY:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) Buy();
            break;
        case VN_BUY_CHILD_EXIT:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) FrameNotify(m_frameId, VN_PAGE_NOTIFY_CLOSE, nullptr, nullptr);
            break;
        case VN_BUY_CHILD_LIST: ListNotify(notify); break;
        case VN_BUY_CHILD_DETAIL:
            // The data is a number carried as a pointer: non-null means affordable.
            if (notify.notifyId == VN_ITEM_NOTIFY_ACTION)
                FrameEnable(FrameGetChild(m_frameId, VN_BUY_CHILD_BUY), notify.data != nullptr);
            if (notify.notifyId == VN_ITEM_NOTIFY_PRICE_FACTOR) *(float*)notify.data = m_factor;
            break;
        }
    }

    void OnUpdate(const uint32_t* update) {
        VnPageShowUpdate(m_frameId, CHAR_TRANSACTION_BUY, &m_flags, update, VN_BUY_CHILD_RESULT);
    }
    void OnDone(const uint32_t* done) {
        // The sound plays only if VnPageTakeDone accepts the message for this page's service and
        // flags.
        if (VnPageTakeDone(CHAR_TRANSACTION_BUY, &m_flags, done)) UiPlaySoundFile(SOUND_DONE);
    }

private:
    void AddButton(unsigned code, unsigned style, TextStringId text, const char16_t* name) {
        FrameCreate(m_frameId, style, code, UiCtlBtnProc, (uintptr_t)TextEncodeId(text), name);
    }
    void ListNotify(const FrameMsgNotify& notify) {
        FrameId detail = FrameGetChild(m_frameId, VN_BUY_CHILD_DETAIL);
        switch (notify.notifyId) {
        case CTL_FRAME_LIST_NOTIFY_ITEM: {
            // A notification from a row arrives as the data of the list's own, so the row's code
            // and data are one level down.
            const FrameMsgNotify& item = *(const FrameMsgNotify*)notify.data;
            // A double-click presses the Buy button, so it takes the same path as a click.
            if (item.notifyId == VN_ITEM_NOTIFY_DOUBLE_CLICK) CtlBtnClick(FrameGetChild(m_frameId, VN_BUY_CHILD_BUY));
            if (item.notifyId == VN_ITEM_NOTIFY_PRICE_FACTOR) *(float*)item.data = m_factor;
            break;
        }
        case CTL_FRAME_LIST_NOTIFY_DESELECTED:
            // The item is cleared as well as hidden; a detail without an item ignores gold changes
            // and so cannot enable Buy again.
            FrameSendMsg(detail, VN_ITEM_MSG_CLEAR, nullptr, nullptr);
            FrameShow(detail, 0);
            FrameEnable(FrameGetChild(m_frameId, VN_BUY_CHILD_BUY), 0);
            break;
        case CTL_FRAME_LIST_NOTIFY_SELECTED: {
            // The notification comes from the view, whose content is the list; its data is the
            // number that finds the selected row.
            FrameId list = CtlViewGetContent(notify.childId);
            VnItemInfo info = {};
            VnItemGetInfo(CtlFrameListGetItemFrameId(list, (unsigned)(uintptr_t)notify.data), &info);
            FrameSendMsg(detail, VN_ITEM_MSG_SET_ITEM, &info, nullptr);
            FrameShow(detail, 1);
            break;
        }
        }
    }
    // Takes item and quantity from the detail but works out the price again from m_factor, so the
    // sum sent does not come from the displayed text.
    void Buy() {
        FrameId detail = FrameGetChild(m_frameId, VN_BUY_CHILD_DETAIL);
        uint32_t itemId = VnItemGetItemId(detail);
        ASSERT(itemId);
        uint32_t quantity = 0;
        FrameSendMsg(detail, VN_ITEM_MSG_GET_QUANTITY, nullptr, &quantity);
        uint32_t unit = 0;
        // Nothing is sent when the price is unknown or the total passes 4294967295. The check is
        // made in 64 bits, so the 32-bit product sent below cannot wrap.
        if (!ItemPrice(itemId, m_factor, &unit) || (uint64_t)unit * quantity > UINT32_MAX) return;
        const uint8_t bytes[1] = {(uint8_t)quantity};
        // itemId and bytes act as parallel arrays of one element, matching the count of 1.
        CharCliSendTransactionQuote(CHAR_TRANSACTION_BUY, unit * quantity, 0, nullptr, nullptr, 0, 1, &itemId, bytes);
        // The same flags are handed to VnPageShowUpdate and VnPageTakeDone when the server
        // answers.
        m_flags |= VN_PAGE_FLAG_ISSUED;
    }

    uint32_t m_flags = 0;
    float m_factor = 1.0f;
};

} // namespace

// Twice the value times the factor, rounded: value 50 at factor 1.5 gives 150. Returns false and
// leaves price unset for a negative or non-finite factor or a result beyond 32 bits.
bool VnBuyUnitPrice(uint32_t value, float factor, uint32_t* price) {
    if (!std::isfinite(factor) || factor < 0) return false;
    float scaled = (float)value * factor * 2;
    // The limit is 2 to the power 32. It is tested on the float, before conversion, and a product
    // that overflowed to infinity fails it too.
    if (!(scaled < 4294967296.0f)) return false;
    *price = MathRoundUnsigned(scaled);
    return true;
}

// Handles the two transaction messages that OnFrameCreate registers for; the rest goes to the
// instance template, which drives the CVnBuy overrides.
unsigned VnBuyProc(const FrameMsgHdr* header, void* data, void* result) {
    switch (header->msgId) {
    case UI_MSG_TRANSACTION_UPDATE:
        static_cast<CVnBuy*>(UiCtlInstanceGet(*header))->OnUpdate((const uint32_t*)data);
        return 0;
    case UI_MSG_TRANSACTION_DONE:
        static_cast<CVnBuy*>(UiCtlInstanceGet(*header))->OnDone((const uint32_t*)data);
        return 0;
    }
    return UiCtlInstanceProc<CVnBuy>(header, data, result);
}

unsigned VnBuyItemProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE:
        // The frame must not have an entry yet, as CreateBuyItem would overwrite the pointer.
        ASSERT(!*hdr.param);
        // The create parameter is the address of a VnItemInfo for a row and 0 for the detail,
        // which starts without an item.
        CreateBuyItem(hdr, *(const uintptr_t*)data);
        break;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode == VN_BUY_ITEM_CHILD_QUANTITY && notify.notifyId == VN_QUANTITY_NOTIFY_CHANGED)
            static_cast<CVnBuyItem*>(VnItemGet(hdr))->Requote((uint32_t)(uintptr_t)notify.data);
        break;
    }
    // Only the detail can answer this, as rows have no spinner. Buy asserts an item before asking.
    case VN_ITEM_MSG_GET_QUANTITY: {
        CVnItem& entry = *VnItemGet(hdr);
        ASSERT_TEXT(entry.m_itemId && result, "itemId && quantity");
        *(uint32_t*)result = VnQuantityGetValue(FrameGetChild(hdr.frameId, VN_BUY_ITEM_CHILD_QUANTITY));
        return 0;
    }
    case UI_MSG_GOLD_CHANGED:
        // Refreshing with false updates the maximum and the affordable state but keeps the chosen
        // quantity.
        if (CVnItem* entry = VnItemGet(hdr); entry->m_itemId && entry->IsDetail()) entry->Refresh(false);
        return 0;
    }
    return VnItemProc(header, data, result);
}
