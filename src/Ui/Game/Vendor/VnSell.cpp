// The merchant sell page: the player's inventory, a detail entry with the sale price and the quantity spinner, and
// the Sell button. Items that are customized, worn, in a weapon set or flagged are sold only once the player
// confirms.
#include <iterator>
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Items/GmGold.h"
#include "Ui/Game/Vendor/Vendor.h"
#include "Ui/Game/Vendor/VnItem.h"
#include "Ui/Game/Vendor/VnPlayerInventory.h"
#include "Ui/Ui.h"

namespace {

// Lets the player pick an inventory item, choose how many of it to sell and send the sale to the
// server. The inventory pane reports a selection, the page hands that item to its detail entry and
// enables the Sell button if the item has a price. Rows and the detail entry share one frame
// procedure and differ by a style bit: a row prices the whole stack, the detail entry the amount
// in its spinner. A sale reads the amount back from the detail entry when it is sent, after a
// confirmation box where one is needed. The server's answers come back as registered UI messages.
constexpr uint32_t DATA_FLAGS_CONFIRM = 0x20010;
constexpr uint32_t SOUND_DONE = 144761;
constexpr unsigned DETAIL_STYLE = 0x1001, CONFIRM_STYLE = 0x254000, STACK_STYLE = 0x20000, STACK_TEXT_FLAGS = 16;
constexpr unsigned NAME_FLAGS = 255;
constexpr TextStringId TEXT_HELP = 1046, TEXT_SELL = 1045, TEXT_EXIT = 967, TEXT_STACK = 1044;
constexpr TextStringId TEXT_CONFIRM = 36303, TEXT_YES = 25, TEXT_NO = 26;

constexpr unsigned PLACED = FORM_CTL_BY_CODE | FORM_CTL_LEFT | FORM_CTL_TOP;
// As tall as the merchant's other pages, inside his window: the detail entry gives its description one line.
constexpr unsigned PAGE_WIDTH = 340, PAGE_HEIGHT = 460, DETAIL_HEIGHT = 90;
// The columns after the child code are left, top, width and height. The inventory ends at 30 + 300
// = 330, the detail entry runs from 334 to 424 and the buttons from 430 to 454, inside the page
// height of 460.
constexpr FrameFormControl kForm[] = {
    {VN_SELL_CHILD_HELP, 10, 6, 320, 20, PLACED, 0, 0},
    {VN_SELL_CHILD_INVENTORY, 0, 30, 340, 300, PLACED, 0, 0},
    {VN_SELL_CHILD_DETAIL, 10, 334, 320, DETAIL_HEIGHT, PLACED, 0, 0},
    {VN_SELL_CHILD_SELL, 10, 430, 100, 24, PLACED, 0, 0},
    {VN_SELL_CHILD_EXIT, 230, 430, 100, 24, PLACED, 0, 0},
};
constexpr FrameFormControl kRowForm[] = {
    {VN_SELL_ITEM_CHILD_STACK, 200, 2, 40, 16, PLACED, 0, 0},
    {VN_SELL_ITEM_CHILD_PRICE, 200, 20, 116, 18, PLACED, 0, 0},
};
constexpr FrameFormControl kDetailForm[] = {
    {VN_SELL_ITEM_CHILD_PRICE, 200, 10, 116, 20, PLACED, 0, 0},
    {VN_SELL_ITEM_CHILD_QUANTITY, 186, 30, 130, 24, PLACED, 0, 0},
};

// The price of one item, or 0 for no item or one that no longer validates. The page also reads 0
// as not sellable and disables the Sell button.
uint32_t UnitPrice(uint32_t itemId) {
    return itemId && ItemCliValidate(itemId) ? ItemCliGetData(itemId)->value : 0;
}

uint32_t Stack(uint32_t itemId) {
    return itemId && ItemCliValidate(itemId) ? ItemCliGetQuantity(itemId) : 0;
}

class CVnSellItem : public CVnItem {
public:
    using CVnItem::CVnItem;
    // Runs after an item is set and on later refreshes, which justSet tells apart. A new item
    // starts the spinner at the whole stack; a later refresh leaves the amount to the spinner.
    // With 20 in the stack and 5 chosen, the detail entry goes on showing the price of 5.
    void Refresh(bool justSet) override {
        CVnItem::Refresh(justSet);
        uint32_t stack = Stack(m_itemId), quantity = stack;
        if (IsDetail()) {
            FrameId spinner = FrameGetChild(m_frameId, VN_SELL_ITEM_CHILD_QUANTITY);
            FrameSendMsg(spinner, VN_QUANTITY_MSG_SET_MAX, (void*)(uintptr_t)stack, nullptr);
            if (justSet) FrameSendMsg(spinner, VN_QUANTITY_MSG_SET_VALUE, (void*)(uintptr_t)stack, nullptr);
            FrameShow(spinner, stack > 1);
            // The amount is read back from the spinner, so the price agrees with what Send will
            // get from it.
            quantity = VnQuantityGetValue(spinner);
        } else {
            FrameId text = FrameGetChild(m_frameId, VN_SELL_ITEM_CHILD_STACK);
            FrameShow(text, stack > 1);
            if (stack > 1) CtlTextSetCodedText(text, TextEncode(TEXT_STACK, 1, stack, 0));
        }
        // Widening before the multiplication keeps large totals whole: 250 items at 20,000,000
        // make 5,000,000,000, which does not fit in 32 bits.
        VnShowPrice(FrameGetChild(m_frameId, VN_SELL_ITEM_CHILD_PRICE), true, (uint64_t)quantity * UnitPrice(m_itemId));
    }
};

// Builds the children that Refresh looks up by code, the price and then the spinner or the stack
// text, before the entry is handed its item info. The entry is stored in the frame's param slot as
// a CVnItem pointer, the base type.
void CreateSellItem(const FrameMsgHdr& hdr, uintptr_t param) {
    CVnSellItem* entry = new (ALLOC(sizeof(CVnSellItem))) CVnSellItem(hdr.frameId);
    *hdr.param = static_cast<CVnItem*>(entry);
    bool detail = hdr.style & VN_ITEM_STYLE_DETAIL;
    FrameCreate(hdr.frameId, 0, VN_SELL_ITEM_CHILD_PRICE, GmGoldProc, 0, u"Gold");
    if (detail) {
        FrameCreate(hdr.frameId, 0, VN_SELL_ITEM_CHILD_QUANTITY, VnQuantityProc, 0, u"QuantityEdit");
    } else {
        FrameId text = FrameCreate(hdr.frameId, STACK_STYLE, VN_SELL_ITEM_CHILD_STACK, CtlTextProc, 0, u"TxtQuantity");
        CtlSendValue89(text, STACK_TEXT_FLAGS);
    }
    entry->CreateChildren((const VnItemInfo*)param);
    if (detail)
        VnItemBindForm(hdr.frameId, u"VnSell-Item-Detail", kDetailForm, std::size(kDetailForm));
    else
        VnItemBindForm(hdr.frameId, u"VnSell-Item", kRowForm, std::size(kRowForm));
}

// One reason is enough. ITEM_EQUIP_SLOTS as the slot means that the item is not worn, a weapon set
// mask other than 0 that a set uses it, and either of the two bits in DATA_FLAGS_CONFIRM counts.
// Customization is asked just for items that have their detail.
bool NeedsConfirmation(uint32_t itemId) {
    return (ItemCliHasDetail(itemId) && ItemCliIsCustomized(itemId)) ||
           ItemCliGetEquipSlot(itemId) != ITEM_EQUIP_SLOTS || ItemCliGetWeaponSetMask(itemId) ||
           (ItemCliGetData(itemId)->flags & DATA_FLAGS_CONFIRM);
}

class CVnSell : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        // The create data points to the create parameter, which is itself the pointer to the
        // opening data.
        const CharTransactionOpen* open = (const CharTransactionOpen*)*(const uintptr_t*)data;
        ASSERT_TEXT(open, "createParam");
        ASSERT_TEXT(open->service == CHAR_TRANSACTION_SELL, "service == CHAR_TRANSACTION_SELL");
        FrameRegisterMsg(m_frameId, UI_MSG_TRANSACTION_UPDATE);
        FrameRegisterMsg(m_frameId, UI_MSG_TRANSACTION_DONE);
        FrameId help = FrameCreate(m_frameId, 0x40000, VN_SELL_CHILD_HELP, CtlTextProc, 0, u"TxtHelp");
        CtlTextSetCodedText(help, TextEncodeId(TEXT_HELP));
        FrameId detail = FrameCreate(m_frameId, DETAIL_STYLE, VN_SELL_CHILD_DETAIL, VnSellItemProc, 0, u"ItemDetail");
        // With nothing selected yet, the detail entry starts hidden and the Sell button disabled,
        // the same state that Selected restores for a null info.
        FrameShow(detail, 0);
        FrameId sell = FrameCreate(m_frameId, 0x40002, VN_SELL_CHILD_SELL, UiCtlBtnProc,
                                   (uintptr_t)TextEncodeId(TEXT_SELL), u"BtnSell");
        FrameEnable(sell, 0);
        FrameCreate(m_frameId, 0x40000, VN_SELL_CHILD_EXIT, UiCtlBtnProc, (uintptr_t)TextEncodeId(TEXT_EXIT),
                    u"BtnExit");
        // The pane is given the same procedure as the detail entry above, so a change to
        // VnSellItemProc affects both.
        const VnPlayerInventoryCreate pane = {0, nullptr, 0, VnSellItemProc};
        FrameCreate(m_frameId, 0, VN_SELL_CHILD_INVENTORY, VnPlayerInventoryProc, (uintptr_t)&pane, u"PlayerInventory");
        FrameRegisterForm(m_frameId, u"VnSell", PAGE_WIDTH, PAGE_HEIGHT, std::size(kForm), kForm);
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        switch (notify.childCode) {
        case VN_SELL_CHILD_SELL:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) Sell();
            break;
        case VN_SELL_CHILD_EXIT:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) FrameNotify(m_frameId, VN_PAGE_NOTIFY_CLOSE, nullptr, nullptr);
            break;
        case VN_SELL_CHILD_CONFIRM:
            // Button 6 carries the Yes text set in Sell. The other button sends nothing.
            if (notify.notifyId == DLG_MSG_NOTIFY_BTN_6) Send();
            break;
        case VN_SELL_CHILD_INVENTORY:
            // The two notifications carry different data: a selection brings a pointer to the item
            // info, or null when nothing is selected, while an activation brings the item id
            // itself in the pointer value.
            if (notify.notifyId == VN_PLAYER_INVENTORY_NOTIFY_SELECTED) Selected((const VnItemInfo*)notify.data);
            if (notify.notifyId == VN_PLAYER_INVENTORY_NOTIFY_ACTIVATE && m_selected &&
                (uint32_t)(uintptr_t)notify.data == m_selected)
                CtlBtnClick(FrameGetChild(m_frameId, VN_SELL_CHILD_SELL));
            break;
        }
    }

    void OnUpdate(const uint32_t* update) {
        // The helper gets m_flags by address, the same flags in which Send marks a sale as issued.
        VnPageShowUpdate(m_frameId, CHAR_TRANSACTION_SELL, &m_flags, update, VN_SELL_CHILD_RESULT);
    }
    void OnDone(const uint32_t* done) {
        if (VnPageTakeDone(CHAR_TRANSACTION_SELL, &m_flags, done)) UiPlaySoundFile(SOUND_DONE);
    }

private:
    void Selected(const VnItemInfo* info) {
        // The box names the item it was opened for, but Send sells m_selected. If the box outlived
        // a change of selection, Yes would sell the newly selected item.
        if (FrameId confirm = FrameGetChild(m_frameId, VN_SELL_CHILD_CONFIRM)) FrameDestroy(confirm);
        FrameId detail = FrameGetChild(m_frameId, VN_SELL_CHILD_DETAIL);
        FrameId sell = FrameGetChild(m_frameId, VN_SELL_CHILD_SELL);
        if (!info) {
            FrameSendMsg(detail, VN_ITEM_MSG_CLEAR, nullptr, nullptr);
            m_selected = 0;
            FrameShow(detail, 0);
            FrameEnable(sell, 0);
            return;
        }
        m_selected = info->itemId;
        FrameEnable(sell, UnitPrice(m_selected) != 0);
        FrameShow(detail, 1);
        FrameSendMsg(detail, VN_ITEM_MSG_SET_ITEM, (void*)info, nullptr);
    }
    void Sell() {
        ASSERT_TEXT(m_selected, "itemId");
        // The item may have left the inventory since it was selected, in which case nothing is
        // sent and no box opens.
        if (!ItemCliValidate(m_selected)) return;
        if (!NeedsConfirmation(m_selected)) return Send();
        const CodedString* text = TextEncode(TEXT_CONFIRM, 10, ItemCliGetName({m_selected, NAME_FLAGS, 0}), 0);
        // The box is a child with the code VN_SELL_CHILD_CONFIRM, so its answer comes back through
        // OnFrameChildNotify and Selected can find it to close it.
        FrameId box =
            FrameCreate(m_frameId, CONFIRM_STYLE, VN_SELL_CHILD_CONFIRM, UiCtlDlgMsgProc, (uintptr_t)&text, nullptr);
        FrameAddClass(box, UiCtlDlgProc, 0);
        DlgMsgSetButtonText(box, DLG_MSG_CHILD_BTN_6, TextEncodeId(TEXT_YES));
        DlgMsgSetButtonText(box, DLG_MSG_CHILD_BTN_4, TextEncodeId(TEXT_NO));
    }
    void Send() {
        // Checked again because time may have passed while the confirmation box was open.
        if (!m_selected || !ItemCliValidate(m_selected)) return;
        uint32_t quantity = 0;
        FrameSendMsg(FrameGetChild(m_frameId, VN_SELL_CHILD_DETAIL), VN_ITEM_MSG_GET_QUANTITY, nullptr, &quantity);
        uint64_t gold = (uint64_t)UnitPrice(m_selected) * quantity;
        // The quote carries the gold in 32 bits. A larger total is not sent, as the cast would cut
        // it down to a wrong price.
        if (gold > UINT32_MAX) return;
        const uint8_t bytes[1] = {(uint8_t)quantity};
        CharCliSendTransactionQuote(CHAR_TRANSACTION_SELL, 0, 1, &m_selected, bytes, (uint32_t)gold, 0, nullptr,
                                    nullptr);
        m_flags |= VN_PAGE_FLAG_ISSUED;
    }

    uint32_t m_flags = 0;
    // The item id of the shown selection, 0 when there is none.
    uint32_t m_selected = 0;
};

} // namespace

unsigned VnSellProc(const FrameMsgHdr* header, void* data, void* result) {
    switch (header->msgId) {
    case UI_MSG_TRANSACTION_UPDATE:
        static_cast<CVnSell*>(UiCtlInstanceGet(*header))->OnUpdate((const uint32_t*)data);
        return 0;
    case UI_MSG_TRANSACTION_DONE:
        static_cast<CVnSell*>(UiCtlInstanceGet(*header))->OnDone((const uint32_t*)data);
        return 0;
    }
    return UiCtlInstanceProc<CVnSell>(header, data, result);
}

unsigned VnSellItemProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE:
        // An entry already in the slot would be overwritten and lost.
        ASSERT(!*hdr.param);
        CreateSellItem(hdr, *(const uintptr_t*)data);
        break;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // The notification carries the new amount, so the price follows the spinner without a full
        // refresh. The message then still goes on to VnItemProc.
        if (notify.childCode == VN_SELL_ITEM_CHILD_QUANTITY && notify.notifyId == VN_QUANTITY_NOTIFY_CHANGED)
            VnShowPrice(FrameGetChild(hdr.frameId, VN_SELL_ITEM_CHILD_PRICE), true,
                        (uint64_t)(uintptr_t)notify.data * UnitPrice(VnItemGet(hdr)->m_itemId));
        break;
    }
    // Meant for the detail entry, as rows are created without a spinner.
    case VN_ITEM_MSG_GET_QUANTITY:
        ASSERT(result);
        *(uint32_t*)result = VnQuantityGetValue(FrameGetChild(hdr.frameId, VN_SELL_ITEM_CHILD_QUANTITY));
        return 0;
    }
    return VnItemProc(header, data, result);
}
