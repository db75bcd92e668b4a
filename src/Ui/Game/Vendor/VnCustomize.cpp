// The customization page: the player picks an item of their own and pays the fee to have their name written into
// it. Items already customized are marked; the Customize button follows the gold carried and the item's state.
#include <iterator>
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/UiMsg.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/Items/GmGold.h"
#include "Ui/Game/Vendor/Vendor.h"
#include "Ui/Game/Vendor/VnItem.h"
#include "Ui/Game/Vendor/VnPlayerInventory.h"
#include "Ui/Ui.h"

namespace {

constexpr uint32_t DATA_FLAG_CUSTOMIZABLE = 0x2000000;
constexpr uint32_t SOUND_DONE = 144762;
constexpr uint32_t NAME_COLOR = 0xFFF0F0F0, CUSTOMIZED_COLOR = 0xFFA0A0A0;
constexpr TextStringId TEXT_HELP = 978, TEXT_CUSTOMIZE = 977, TEXT_EXIT = 967, TEXT_CUSTOMIZED = 979;

// Both coordinates count from the top left corner. The controls span 320 of the page's 340 units,
// which leaves a margin of 10 on each side.
constexpr unsigned PLACED = FORM_CTL_BY_CODE | FORM_CTL_LEFT | FORM_CTL_TOP;
constexpr unsigned PAGE_WIDTH = 340, PAGE_HEIGHT = 460;
// The detail pane starts at 304 and the buttons at 430, so VN_ITEM_DETAIL_HEIGHT has at most 126
// units before the pane runs into them.
constexpr FrameFormControl kForm[] = {
    {VN_CUSTOMIZE_CHILD_HELP, 10, 6, 320, 20, PLACED, 0, 0},
    {VN_CUSTOMIZE_CHILD_INVENTORY, 10, 30, 320, 270, PLACED, 0, 0},
    {VN_CUSTOMIZE_CHILD_DETAIL, 10, 304, 320, VN_ITEM_DETAIL_HEIGHT, PLACED, 0, 0},
    {VN_CUSTOMIZE_CHILD_CUSTOMIZE, 10, 430, 100, 24, PLACED, 0, 0},
    {VN_CUSTOMIZE_CHILD_EXIT, 230, 430, 100, 24, PLACED, 0, 0},
};
constexpr FrameFormControl kRowForm[] = {
    {VN_CUSTOMIZE_ITEM_CHILD_CUSTOMIZED, 200, 10, 116, 20, PLACED, 0, 0},
};
// The gold amount takes the same rectangle as the mark in kRowForm; an entry creates one or the
// other, so they never meet.
constexpr FrameFormControl kDetailForm[] = {
    {VN_CUSTOMIZE_ITEM_CHILD_GOLD, 200, 10, 116, 20, PLACED, 0, 0},
};

// One class serves both the inventory rows and the detail pane. Both colour the name, but only the
// detail pane reports to the page whether its item can be customized now.
class CVnCustomizeItem : public CVnItem {
public:
    using CVnItem::CVnItem;
    void Refresh(bool justSet) override {
        CVnItem::Refresh(justSet);
        // The order matters: the id is validated before the detail is asked for, and the detail
        // must be there before the customized state is read. An empty entry or one still without
        // its detail counts as not customized.
        bool known = m_itemId && ItemCliValidate(m_itemId) && ItemCliHasDetail(m_itemId);
        bool customized = known && ItemCliIsCustomized(m_itemId);
        const uint32_t color = customized ? CUSTOMIZED_COLOR : NAME_COLOR;
        FrameSendMsg(FrameGetChild(m_frameId, VN_ITEM_CHILD_NAME), CTL_TEXTML_MSG_SET_COLOR, (void*)&color, nullptr);
        // The detail pane has no mark, so the child lookup may come back empty.
        if (FrameId mark = FrameGetChild(m_frameId, VN_CUSTOMIZE_ITEM_CHILD_CUSTOMIZED)) FrameShow(mark, customized);
        Recheck();
    }
    // Works out again whether the fee can be paid for this item and notifies the page only when
    // the answer flips. With a fee of 500, going from 499 to 500 gold sends one notification, and
    // going on to 600 sends none.
    void Recheck() {
        uint32_t possible =
            m_itemId && ItemCliValidate(m_itemId) && VnPlayerGold() >= m_fee && ItemCliCanCustomize(m_itemId);
        if (possible == m_possible) return;
        m_possible = possible;
        // The answer travels in the pointer itself, so the page reads null as no and anything else
        // as yes.
        if (IsDetail()) FrameNotify(m_frameId, VN_ITEM_NOTIFY_ACTION, (void*)(uintptr_t)possible, nullptr);
    }

    // Starts at 0 to agree with the Customize button, which the page creates disabled; the first
    // possible item is then a change and gets reported.
    uint32_t m_possible = 0;
    // Set by VN_CUSTOMIZE_ITEM_MSG_SET_FEE, which the page sends to the detail pane alone. In rows
    // it stays 0, which does no harm because rows report nothing.
    uint32_t m_fee = 0;
};

void CreateCustomizeItem(const FrameMsgHdr& hdr, uintptr_t param) {
    // The frame's slot keeps the entry as a CVnItem pointer, and VnCustomizeItemProc casts what
    // VnItemGet returns back down to this class.
    CVnCustomizeItem* entry = new (ALLOC(sizeof(CVnCustomizeItem))) CVnCustomizeItem(hdr.frameId);
    *hdr.param = static_cast<CVnItem*>(entry);
    bool detail = hdr.style & VN_ITEM_STYLE_DETAIL;
    if (detail) {
        FrameCreate(hdr.frameId, 0x20000, VN_CUSTOMIZE_ITEM_CHILD_GOLD, GmGoldProc, 0, u"Gold");
        // Gold matters only to the entry that reports, so rows do not listen for it.
        FrameRegisterMsg(hdr.frameId, UI_MSG_GOLD_CHANGED);
    } else {
        FrameId mark =
            FrameCreate(hdr.frameId, 0x28000, VN_CUSTOMIZE_ITEM_CHILD_CUSTOMIZED, CtlTextProc, 0, u"TxtCustomized");
        CtlTextSetCodedText(mark, TextEncodeId(TEXT_CUSTOMIZED));
        FrameSetTextStyle(mark, 2);
        FrameShow(mark, 0);
    }
    // The page creates the detail pane with a zero parameter, so the info is null there and the
    // pane has no item until VN_ITEM_MSG_SET_ITEM.
    entry->CreateChildren((const VnItemInfo*)param);
    if (detail)
        VnItemBindForm(hdr.frameId, u"VnCustomize-Item-Detail", kDetailForm, std::size(kDetailForm));
    else
        VnItemBindForm(hdr.frameId, u"VnCustomize-Item", kRowForm, std::size(kRowForm));
}

// The page ties the inventory to the detail pane: a selection goes down to the pane, the pane's
// verdict comes back as a notification, and that verdict enables the button which sends the
// transaction.
class CVnCustomize : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        // The data points at the creation parameter, which is itself a pointer to the open record,
        // hence the double step.
        const CharTransactionOpen* open = (const CharTransactionOpen*)*(const uintptr_t*)data;
        ASSERT_TEXT(open, "createParam");
        ASSERT_TEXT(open->service == CHAR_TRANSACTION_CUSTOMIZE, "service == CHAR_TRANSACTION_CUSTOMIZE");
        m_fee = open->value;
        FrameRegisterMsg(m_frameId, UI_MSG_TRANSACTION_UPDATE);
        FrameRegisterMsg(m_frameId, UI_MSG_TRANSACTION_DONE);
        FrameId help = FrameCreate(m_frameId, 0x40000, VN_CUSTOMIZE_CHILD_HELP, CtlTextProc, 0, u"TxtHelp");
        CtlTextSetCodedText(help, TextEncodeId(TEXT_HELP));
        FrameId detail =
            FrameCreate(m_frameId, 0x1001, VN_CUSTOMIZE_CHILD_DETAIL, VnCustomizeItemProc, 0, u"ItemDetail");
        FrameShow(detail, 0);
        FrameCreate(m_frameId, 0x40002, VN_CUSTOMIZE_CHILD_CUSTOMIZE, UiCtlBtnProc,
                    (uintptr_t)TextEncodeId(TEXT_CUSTOMIZE), u"BtnCustomize");
        FrameCreate(m_frameId, 0x40000, VN_CUSTOMIZE_CHILD_EXIT, UiCtlBtnProc, (uintptr_t)TextEncodeId(TEXT_EXIT),
                    u"BtnExit");
        FrameEnable(FrameGetChild(m_frameId, VN_CUSTOMIZE_CHILD_CUSTOMIZE), 0);
        // This record lives on the stack, so the inventory has to take what it needs from it while
        // it is being created. The detail pane and the button already exist by then, ready for a
        // selection.
        const VnPlayerInventoryCreate pane = {VN_BAG_SELECT_STYLE_EQUIPPED, VnCustomizeFilter, 0, VnCustomizeItemProc};
        FrameCreate(m_frameId, 0, VN_CUSTOMIZE_CHILD_INVENTORY, VnPlayerInventoryProc, (uintptr_t)&pane,
                    u"PlayerInventory");
        FrameRegisterForm(m_frameId, u"VnCustomize", PAGE_WIDTH, PAGE_HEIGHT, std::size(kForm), kForm);
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        switch (notify.childCode) {
        case VN_CUSTOMIZE_CHILD_CUSTOMIZE:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) Customize();
            break;
        case VN_CUSTOMIZE_CHILD_EXIT:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) FrameNotify(m_frameId, VN_PAGE_NOTIFY_CLOSE, nullptr, nullptr);
            break;
        case VN_CUSTOMIZE_CHILD_DETAIL:
            if (notify.notifyId == VN_ITEM_NOTIFY_ACTION)
                FrameEnable(FrameGetChild(m_frameId, VN_CUSTOMIZE_CHILD_CUSTOMIZE), notify.data != nullptr);
            break;
        case VN_CUSTOMIZE_CHILD_INVENTORY:
            // The data is the selected item's info, or null when nothing is selected.
            if (notify.notifyId == VN_PLAYER_INVENTORY_NOTIFY_SELECTED) Selected((const VnItemInfo*)notify.data);
            // Here the data is the item id itself, not a pointer to its info. Activating an item
            // acts like the button, so it needs the button enabled and the item to be the selected
            // one: with 57 selected, activating 60 does nothing.
            if (notify.notifyId == VN_PLAYER_INVENTORY_NOTIFY_ACTIVATE && m_selected &&
                (uint32_t)(uintptr_t)notify.data == m_selected &&
                FrameIsEnabled(FrameGetChild(m_frameId, VN_CUSTOMIZE_CHILD_CUSTOMIZE)))
                Customize();
            break;
        }
    }

    void OnUpdate(const uint32_t* update) {
        VnPageShowUpdate(m_frameId, CHAR_TRANSACTION_CUSTOMIZE, &m_flags, update, VN_CUSTOMIZE_CHILD_RESULT);
    }
    void OnDone(const uint32_t* done) {
        // The sound plays only when VnPageTakeDone accepts the message for this page's transaction
        // and flags.
        if (VnPageTakeDone(CHAR_TRANSACTION_CUSTOMIZE, &m_flags, done)) UiPlaySoundFile(SOUND_DONE);
    }

private:
    void Selected(const VnItemInfo* info) {
        FrameId detail = FrameGetChild(m_frameId, VN_CUSTOMIZE_CHILD_DETAIL);
        if (info) {
            m_selected = info->itemId;
            // The fee goes before the item, because setting the fee triggers no recheck of its
            // own. A check made once the item is set then compares the gold with the real fee and
            // not with the initial 0, which any purse would meet.
            FrameSendMsg(detail, VN_CUSTOMIZE_ITEM_MSG_SET_FEE, (void*)(uintptr_t)m_fee, nullptr);
            FrameSendMsg(detail, VN_ITEM_MSG_SET_ITEM, (void*)info, nullptr);
            FrameShow(detail, 1);
            return;
        }
        FrameSendMsg(detail, VN_ITEM_MSG_CLEAR, nullptr, nullptr);
        m_selected = 0;
        FrameShow(detail, 0);
        FrameEnable(FrameGetChild(m_frameId, VN_CUSTOMIZE_CHILD_CUSTOMIZE), 0);
    }
    // Needs a selected item. Both callers depend on the button being enabled, which in turn
    // depends on the detail pane's verdict.
    void Customize() {
        ASSERT_TEXT(m_selected, "m_selectedItemId");
        // The count of 1 goes with the address of m_selected, which serves as a list of one id.
        CharCliSendTransactionQuote(CHAR_TRANSACTION_CUSTOMIZE, m_fee, 1, &m_selected, nullptr, 0, 0, nullptr, nullptr);
        // Disabled at once, so that a second click or activation does not send the same request
        // again.
        FrameEnable(FrameGetChild(m_frameId, VN_CUSTOMIZE_CHILD_CUSTOMIZE), 0);
        m_flags |= VN_PAGE_FLAG_ISSUED;
    }

    uint32_t m_fee = 0;
    uint32_t m_flags = 0;
    // The selected item's id, 0 for none; it changes only in Selected.
    uint32_t m_selected = 0;
};

} // namespace

unsigned VnCustomizeFilter(uint32_t itemId, uintptr_t) {
    if (!(ItemCliGetData(itemId)->flags & DATA_FLAG_CUSTOMIZABLE)) return 0;
    bool customized = ItemCliHasDetail(itemId) && ItemCliIsCustomized(itemId);
    return customized || !ItemCliCanCustomize(itemId);
}

// Hands the two transaction messages the page registered for to its instance and leaves the rest,
// creation included, to the shared instance handler.
unsigned VnCustomizeProc(const FrameMsgHdr* header, void* data, void* result) {
    switch (header->msgId) {
    case UI_MSG_TRANSACTION_UPDATE:
        static_cast<CVnCustomize*>(UiCtlInstanceGet(*header))->OnUpdate((const uint32_t*)data);
        return 0;
    case UI_MSG_TRANSACTION_DONE:
        static_cast<CVnCustomize*>(UiCtlInstanceGet(*header))->OnDone((const uint32_t*)data);
        return 0;
    }
    return UiCtlInstanceProc<CVnCustomize>(header, data, result);
}

unsigned VnCustomizeItemProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    // Creation breaks out of the switch instead of returning, so VnItemProc sees the message too,
    // with the entry already in its slot.
    case FRAME_MSG_CREATE:
        ASSERT(!*hdr.param);
        CreateCustomizeItem(hdr, *(const uintptr_t*)data);
        break;
    case VN_CUSTOMIZE_ITEM_MSG_SET_FEE: {
        CVnCustomizeItem& entry = *static_cast<CVnCustomizeItem*>(VnItemGet(hdr));
        entry.m_fee = (uint32_t)(uintptr_t)data;
        // The fee is also the amount the gold control shows, passed on in the same pointer-sized
        // value.
        FrameSendMsg(FrameGetChild(hdr.frameId, VN_CUSTOMIZE_ITEM_CHILD_GOLD), GM_GOLD_MSG_SET_AMOUNT, data, nullptr);
        return 0;
    }
    case UI_MSG_GOLD_CHANGED: static_cast<CVnCustomizeItem*>(VnItemGet(hdr))->Recheck(); return 0;
    }
    return VnItemProc(header, data, result);
}
