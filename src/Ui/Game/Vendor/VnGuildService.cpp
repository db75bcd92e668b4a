// The guild services page: the guild-wide features this NPC sells, each bought once for a fixed price; those the
// guild owns are marked, the selected one shows in a detail entry, and a purchase is announced in the chat.
#include <iterator>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/CharCli.h"
#include "Comm/CommCli.h"
#include "Const/ConstStore.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Common/GmCtlSelection.h"
#include "Ui/Game/Controls/UiTip.h"
#include "Ui/Game/Items/GmGold.h"
#include "Ui/Game/Vendor/Vendor.h"
#include "Ui/Game/Vendor/VnItem.h"
#include "Ui/UiBox.h"

namespace {

// Services are numbered 0 to 14. The value for none is the count itself, so one test against
// GUILD_SERVICES rejects it together with other numbers out of range.
constexpr uint32_t GUILD_SERVICES = 15, SERVICE_NONE = 15;
// One bit for each known service: (1 << 15) - 1 is 0x7FFF, bits 0 to 14.
constexpr uint32_t OFFERED_MASK = (1u << GUILD_SERVICES) - 1;
constexpr unsigned NO_ICON = ~0u;
constexpr unsigned CHAT_CHANNEL_SYSTEM = 10;
constexpr uint32_t NAME_COLOR = 0xFFF0F0F0, SELECTED_COLOR = 0xFFFFEAB8;
constexpr unsigned NAME_TEXT_FLAGS = 64, DETAIL_NAME_TEXT_STYLE = 7, OWNED_TEXT_STYLE = 4;
constexpr TextStringId TEXT_NONE = 100298, TEXT_HELP = 985, TEXT_BUY = 982, TEXT_EXIT = 967, TEXT_OWNED = 981;
constexpr TextStringId TEXT_TIP_OWNED = 984, TEXT_TIP_SHORT = 983, TEXT_BOUGHT = 1834;
constexpr uint32_t ICON_ART = 175137;
// The table below uses the images 0 to 13, which is all of them; a new icon needs a higher count.
constexpr unsigned ICON_IMAGES = 14, ICON_OP = 7, ICON_OP_FLAGS = 17;
constexpr unsigned LIST_STYLE = 0x18000;
constexpr float DETAIL_HEIGHT = 150, ENTRY_HEIGHT = 24; // the entry's padding adds 4

// What an entry shows for a service, apart from its price, which comes from the constants through
// Price.
struct ServiceRow {
    TextStringId name, description;
    unsigned icon;
};
// Indexed by service number, which is also the bit number in the offered and owned masks, so rows
// must not be reordered. Row 0 has neither texts of its own nor an icon. The last three icons do
// not follow the row order: service 12 uses image 13, 13 uses 11 and 14 uses 12.
const ServiceRow kServices[GUILD_SERVICES] = {
    {TEXT_NONE, TEXT_NONE, NO_ICON},
    {986, 987, 0},
    {988, 989, 1},
    {990, 991, 2},
    {992, 993, 3},
    {994, 995, 4},
    {996, 997, 5},
    {998, 999, 6},
    {1000, 1001, 7},
    {1002, 1003, 8},
    {1004, 1005, 9},
    {1006, 1007, 10},
    {79112, 79113, 13},
    {79114, 79115, 11},
    {79116, 79117, 12},
};
// Falls back to TEXT_NONE out of range, so SERVICE_NONE may be passed.
const CodedString* ServiceName(uint32_t service) {
    return TextEncodeId(service < GUILD_SERVICES ? kServices[service].name : TEXT_NONE);
}
// Gives 0 for a number outside the table. Buy relies on that, as it asks for the price before it
// checks that a service is selected. The second value the call delivers is dropped.
uint32_t Price(uint32_t service) {
    unsigned gold = 0, second = 0;
    if (service < GUILD_SERVICES) ConstGuildGetService(service, &gold, &second);
    return gold;
}

constexpr unsigned PLACED = FORM_CTL_BY_CODE | FORM_CTL_LEFT | FORM_CTL_TOP;
constexpr unsigned PAGE_WIDTH = 340, PAGE_HEIGHT = 460;
constexpr FrameFormControl kForm[] = {
    {VN_GUILD_SERVICE_CHILD_HELP, 10, 6, 320, 20, PLACED, 0, 0},
    {VN_GUILD_SERVICE_CHILD_LIST, 10, 30, 320, 236, PLACED, 0, 0},
    {VN_GUILD_SERVICE_CHILD_DETAIL, 10, 272, 320, 150, PLACED, 0, 0},
    {VN_GUILD_SERVICE_CHILD_BUY, 86, 430, 120, 24, PLACED, 0, 0},
    {VN_GUILD_SERVICE_CHILD_EXIT, 210, 430, 120, 24, PLACED, 0, 0},
};
// The owned mark and the price have the same place; SetOwned shows one and hides the other.
constexpr FrameFormControl kEntryForm[] = {
    {VN_GUILD_SERVICE_ENTRY_CHILD_SELECTION, 0, 0, 300, 36, PLACED, 0, 0},
    {VN_GUILD_SERVICE_ENTRY_CHILD_ICON, 4, 6, 24, 24, PLACED, 0, 0},
    {VN_GUILD_SERVICE_ENTRY_CHILD_NAME, 32, 2, 164, 32, PLACED, 0, 0},
    {VN_GUILD_SERVICE_ENTRY_CHILD_OWNED, 200, 2, 96, 32, PLACED, 0, 0},
    {VN_GUILD_SERVICE_ENTRY_CHILD_PRICE, 200, 2, 96, 32, PLACED, 0, 0},
};
// The large variant, with a description in place of the selection highlight. The owned mark and
// the price share a place here as well.
constexpr FrameFormControl kDetailForm[] = {
    {VN_GUILD_SERVICE_ENTRY_CHILD_ICON, 0, 0, 64, 64, PLACED, 0, 0},
    {VN_GUILD_SERVICE_ENTRY_CHILD_NAME, 68, 0, 142, 40, PLACED, 0, 0},
    {VN_GUILD_SERVICE_ENTRY_CHILD_OWNED, 214, 0, 96, 20, PLACED, 0, 0},
    {VN_GUILD_SERVICE_ENTRY_CHILD_PRICE, 214, 0, 96, 20, PLACED, 0, 0},
    {VN_GUILD_SERVICE_ENTRY_CHILD_DESC, 0, 68, 320, 82, PLACED, 0, 0},
};

// Shared by the entries of the class: made at class start, closed at class end, and handed to the
// icon child of each entry.
HFrameImageList s_iconImageList;

// One service on display, in two shapes: a selectable row in the list, or the detail panel below
// it. The detail style set at creation decides which. Rows get their service when they are made,
// the panel gets it by message as the selection moves.
class CVnGuildServiceEntry : public CUiCtlFrame {
public:
    // The create parameter is a pointer to a record for list rows, and null for the detail panel,
    // which stays without a service until one is sent.
    void OnFrameCreate(void* data) override {
        const VnGuildServiceEntry* record = *(const VnGuildServiceEntry* const*)data;
        bool detail = Detail();
        const CtlImageListImage icon = {s_iconImageList, 0};
        FrameId image =
            FrameCreate(m_frameId, 0, VN_GUILD_SERVICE_ENTRY_CHILD_ICON, CtlImageListProc, (uintptr_t)&icon, nullptr);
        // Hidden until SetService finds a service that has an icon.
        FrameShow(image, 0);
        FrameId name = FrameCreate(m_frameId, 0x20000, VN_GUILD_SERVICE_ENTRY_CHILD_NAME, CtlTextProc, 0, u"TxtName");
        CtlSendValue89(name, NAME_TEXT_FLAGS);
        if (detail) FrameSetTextStyle(name, DETAIL_NAME_TEXT_STYLE);
        FrameId owned = FrameCreate(m_frameId, 0xA0100, VN_GUILD_SERVICE_ENTRY_CHILD_OWNED, CtlTextProc, 0, nullptr);
        CtlTextSetCodedText(owned, TextEncodeId(TEXT_OWNED));
        FrameSetTextStyle(owned, OWNED_TEXT_STYLE);
        // The entry starts as not owned, with the price visible.
        FrameShow(owned, 0);
        FrameId price = FrameCreate(m_frameId, 0x20100, VN_GUILD_SERVICE_ENTRY_CHILD_PRICE, GmGoldProc, 0, nullptr);
        FrameSetMouseFlags(price, 0, ~0u);
        // The description sits in a view, so SetService has to reach its text through the view's
        // content. Rows get a selection highlight instead, and other methods tell the shapes apart
        // by which child they find.
        if (detail) {
            const CtlViewFrame content = {0, CtlTextProc, 0};
            FrameCreate(m_frameId, 0x20000, VN_GUILD_SERVICE_ENTRY_CHILD_DESC, UiCtlViewProc, (uintptr_t)&content,
                        u"TxtDesc");
            FrameRegisterForm(m_frameId, u"VnGuildService-Detail", 320, 150, std::size(kDetailForm), kDetailForm);
        } else {
            FrameId selection =
                FrameCreate(m_frameId, 0, VN_GUILD_SERVICE_ENTRY_CHILD_SELECTION, GmCtlSelectionProc, 0, nullptr);
            // The highlight covers the full 300 by 36 of the row, so it gets a layer of its own,
            // apart from the icon and texts in the same area.
            FrameSetLayer(selection, -1);
            FrameRegisterForm(m_frameId, u"VnGuildService-Entry", 300, 36, std::size(kEntryForm), kEntryForm);
        }
        SetLook(false);
        // The values are read out here and the pointer is not kept, since the record is a local
        // variable of the page's loop.
        if (record) {
            SetService(record->service);
            SetOwned(record->owned != 0);
        }
    }
    void OnFrameMouseDown(void* data) override {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        // Takes a left press with a nonzero value and ignores the rest.
        if (mouse.button != FRAME_BUTTON_LEFT || !mouse.value) return;
        // The lowest flag bit makes the press a double click. The page learns of it through the
        // list and treats it as a wish to buy.
        FrameNotify(m_frameId, mouse.flags & 1 ? VN_ITEM_NOTIFY_DOUBLE_CLICK : VN_ITEM_NOTIFY_CLICK, nullptr, nullptr);
    }
    void OnFrameMouseHover(void* data) override {
        // The detail panel has no selection child, so hovering over it does nothing.
        if (FrameId selection = FrameGetChild(m_frameId, VN_GUILD_SERVICE_ENTRY_CHILD_SELECTION))
            FrameSendMsg(selection, GM_CTL_SELECTION_MSG_HIGHLIGHT, data, nullptr);
    }
    // Sets the height alone; size[0] stays as it came.
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        float twoLines = 2 * FrameTextStyleGetHeight(0);
        // A row is two text lines high, but at least 24. A line height of 10 gives 20 and is
        // raised to 24; a line height of 16 gives 32.
        measure.size[1] = Detail() ? DETAIL_HEIGHT : twoLines > ENTRY_HEIGHT ? twoLines : ENTRY_HEIGHT;
    }
    void OnFrameGetPadding(void* result) override {
        if (Detail()) return;
        float* padding = (float*)result; // left, bottom, right, top
        // Two above and two below. With the 32 from a 16 high line this comes to the 36 that
        // kEntryForm is laid out for.
        padding[1] = padding[3] = 2;
    }

    // Read from the frame's style instead of a member, so it holds from the first line of
    // OnFrameCreate on.
    bool Detail() const { return FrameTestStyles(m_frameId, VN_GUILD_SERVICE_ENTRY_STYLE_DETAIL) != 0; }
    // Colours the name and, in a row, switches the highlight. The panel has no highlight, so for
    // it only the colour applies.
    void SetLook(bool selected) {
        const uint32_t color = selected ? SELECTED_COLOR : NAME_COLOR;
        FrameSendMsg(FrameGetChild(m_frameId, VN_GUILD_SERVICE_ENTRY_CHILD_NAME), CTL_TEXT_MSG_SET_COLOR, (void*)&color,
                     nullptr);
        if (FrameId selection = FrameGetChild(m_frameId, VN_GUILD_SERVICE_ENTRY_CHILD_SELECTION))
            FrameSendMsg(selection, GM_CTL_SELECTION_MSG_SELECT, (void*)(uintptr_t)selected, nullptr);
    }
    // Keeps exactly one of the two visible, as they lie on the same spot.
    void SetOwned(bool owned) {
        FrameShow(FrameGetChild(m_frameId, VN_GUILD_SERVICE_ENTRY_CHILD_OWNED), owned);
        FrameShow(FrameGetChild(m_frameId, VN_GUILD_SERVICE_ENTRY_CHILD_PRICE), !owned);
    }
    // Fills in icon, name, price and description. The owned mark is not touched, so a caller who
    // changes the service must send SetOwned as well.
    void SetService(uint32_t service) {
        // Skips the work for the service already shown. A new entry starts at SERVICE_NONE, so
        // sending that value first changes nothing.
        if (service == m_service) return;
        m_service = service;
        // Null for a number outside the table: the icon is then hidden, the texts become TEXT_NONE
        // and the price 0.
        const ServiceRow* row = service < GUILD_SERVICES ? &kServices[service] : nullptr;
        FrameId icon = FrameGetChild(m_frameId, VN_GUILD_SERVICE_ENTRY_CHILD_ICON);
        // The image is changed only if there is one; the line after hides the icon otherwise, so
        // the picture of the previous service does not linger.
        if (row && row->icon != NO_ICON) CtlSendValue86(icon, row->icon);
        FrameShow(icon, row && row->icon != NO_ICON);
        CtlTextSetCodedText(FrameGetChild(m_frameId, VN_GUILD_SERVICE_ENTRY_CHILD_NAME), ServiceName(service));
        FrameSendMsg(FrameGetChild(m_frameId, VN_GUILD_SERVICE_ENTRY_CHILD_PRICE), GM_GOLD_MSG_SET_AMOUNT,
                     (void*)(uintptr_t)Price(service), nullptr);
        // Found in the detail panel alone; rows have no description child.
        if (FrameId desc = FrameGetChild(m_frameId, VN_GUILD_SERVICE_ENTRY_CHILD_DESC))
            CtlTextSetCodedText(CtlViewGetContent(desc), TextEncodeId(row ? row->description : TEXT_NONE));
    }

private:
    uint32_t m_service = SERVICE_NONE;
};

// The page holds two pieces of state: the mask of owned services and the one purchase awaiting an
// answer. The selection stays in the list and is asked for when needed. Buy sets m_pending, and a
// refusal or success message clears it.
class CVnGuildAddService : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        const CharTransactionOpen* open = *(const CharTransactionOpen* const*)data;
        ASSERT_TEXT(open, "createParam");
        ASSERT_TEXT(open->service == CHAR_TRANSACTION_GUILD_ADD_SERVICE,
                    "service == CHAR_TRANSACTION_GUILD_ADD_SERVICE");
        // For this service b is the mask of what the guild owns, and a, read further down, the
        // mask of what is offered.
        m_owned = open->b;
        FrameId help = FrameCreate(m_frameId, 0x100, VN_GUILD_SERVICE_CHILD_HELP, CtlTextProc, 0, u"TxtHelp");
        CtlTextSetCodedText(help, TextEncodeId(TEXT_HELP));
        FrameId buy = FrameCreate(m_frameId, 0x40100, VN_GUILD_SERVICE_CHILD_BUY, UiCtlBtnProc,
                                  (uintptr_t)TextEncodeId(TEXT_BUY), u"BtnBuy");
        FrameSetTooltipStyle(buy, 8, 1, {0, 0});
        FrameCreate(m_frameId, 0x40100, VN_GUILD_SERVICE_CHILD_EXIT, UiCtlBtnProc, (uintptr_t)TextEncodeId(TEXT_EXIT),
                    u"BtnExit");
        // The list is the view's content, reached through List.
        const CtlViewFrame content = {LIST_STYLE, CtlFrameListSelectProc, 0};
        FrameId view =
            FrameCreate(m_frameId, 0x20000, VN_GUILD_SERVICE_CHILD_LIST, UiCtlViewProc, (uintptr_t)&content, u"List");
        FrameAddClass(view, UiCtlBorderProc, 0);
        // Made without a record, so it starts empty and waits for RefreshDetail.
        FrameCreate(m_frameId, 0x1100, VN_GUILD_SERVICE_CHILD_DETAIL, VnGuildServiceEntryProc, 0, u"Detail");
        // The offered mask is the server's word: only the services there are list.
        if (open->a & ~OFFERED_MASK)
            LogMsgA(LOG_TYPE_ERROR, "VnGuildAddServiceProc: offered services %#x beyond the known ones ignored",
                    open->a & ~OFFERED_MASK);
        FrameId list = List();
        // Walks the mask from bit 0 up and ends once no bits are left. For 0b1010, services 0 and
        // 2 are skipped, and 1 and 3 are added.
        for (uint32_t offered = open->a & OFFERED_MASK, service = 0; offered; offered >>= 1, ++service) {
            if (!(offered & 1)) continue;
            // The shift binds tighter than the &, so this is one bit of the owned mask and not a 0
            // or 1: service 3 out of 0x8 gives 8. The entry tests it against zero.
            const VnGuildServiceEntry record = {service, m_owned & 1u << service};
            // The item's code is the service number. Selected and the lookup after a purchase both
            // depend on that.
            CtlFrameListAddItem(list, 0, service, VnGuildServiceEntryProc, (uintptr_t)&record);
        }
        // With nothing selected this switches the buy button off; it must run after the list
        // exists.
        RefreshBuy();
        RefreshDetail();
        FrameRegisterForm(m_frameId, u"VnGuildAddService", PAGE_WIDTH, PAGE_HEIGHT, std::size(kForm), kForm);
        for (unsigned msg : {UI_MSG_TRANSACTION_UPDATE, UI_MSG_TRANSACTION_DONE, UI_MSG_GOLD_CHANGED})
            FrameRegisterMsg(m_frameId, msg);
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        switch (notify.childCode) {
        case VN_GUILD_SERVICE_CHILD_BUY:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) Buy();
            break;
        case VN_GUILD_SERVICE_CHILD_EXIT:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) FrameNotify(m_frameId, VN_PAGE_NOTIFY_CLOSE, nullptr, nullptr);
            break;
        case VN_GUILD_SERVICE_CHILD_LIST:
            // The list wraps a notification from one of its entries, and data points to the inner
            // one. A double click buys only if the button is enabled, which is what guarantees the
            // conditions Buy asserts.
            if (notify.notifyId == CTL_FRAME_LIST_NOTIFY_ITEM &&
                ((const FrameMsgNotify*)notify.data)->notifyId == VN_ITEM_NOTIFY_DOUBLE_CLICK &&
                FrameIsEnabled(FrameGetChild(m_frameId, VN_GUILD_SERVICE_CHILD_BUY)))
                Buy();
            // Both are needed: losing the selection has to switch the button off again.
            if (notify.notifyId == CTL_FRAME_LIST_NOTIFY_SELECTED ||
                notify.notifyId == CTL_FRAME_LIST_NOTIFY_DESELECTED) {
                RefreshBuy();
                RefreshDetail();
            }
            break;
        }
    }

    void OnMessage(unsigned msgId, const void* data) {
        switch (msgId) {
        // Gold affects the button and its tip, not the detail panel.
        case UI_MSG_GOLD_CHANGED: RefreshBuy(); break;
        case UI_MSG_TRANSACTION_UPDATE: {
            const uint32_t* update = (const uint32_t*)data;
            // Ignored for other services, and when no purchase of this page is waiting.
            if (update[0] != CHAR_TRANSACTION_GUILD_ADD_SERVICE || m_pending == SERVICE_NONE) break;
            // Cleared before RefreshBuy, which would otherwise keep the button off.
            m_pending = SERVICE_NONE;
            RefreshBuy();
            // Makes room for the new box under the same child code.
            if (FrameId box = FrameGetChild(m_frameId, VN_GUILD_SERVICE_CHILD_RESULT)) FrameDestroy(box);
            UiMessageBoxCreate(m_frameId, VN_GUILD_SERVICE_CHILD_RESULT,
                               TextEncodeId(VnTransactionErrorTextId(update[0], update[1])), false, false);
            break;
        }
        case UI_MSG_TRANSACTION_DONE: {
            if (*(const uint32_t*)data != CHAR_TRANSACTION_GUILD_ADD_SERVICE || m_pending == SERVICE_NONE) break;
            // Kept aside, since m_pending is cleared before the last uses of the number.
            uint32_t bought = m_pending;
            // Marks the row of the service that was bought, which need not be the one selected
            // now.
            FrameSendMsg(CtlFrameListGetItemFrameId(List(), bought), VN_GUILD_SERVICE_ENTRY_MSG_SET_OWNED,
                         (void*)(uintptr_t)1, nullptr);
            CommCliShowCodedText(CHAT_CHANNEL_SYSTEM, TextEncode(TEXT_BOUGHT, 10, ServiceName(bought), 0));
            // Must come before the two refresh calls below, which read the mask through Owned: the
            // button then goes off with the tip for an owned service.
            m_owned |= 1u << bought;
            m_pending = SERVICE_NONE;
            // The player may have moved the selection while waiting; the panel then shows another
            // service and needs no change.
            if (Selected() == bought) RefreshDetail();
            RefreshBuy();
            break;
        }
        }
    }

private:
    FrameId List() const { return CtlViewGetContent(FrameGetChild(m_frameId, VN_GUILD_SERVICE_CHILD_LIST)); }
    // Translates an empty selection into SERVICE_NONE, so callers have a single value to test.
    uint32_t Selected() const {
        unsigned code = 0;
        return CtlFrameListGetSelection(List(), &code) ? code : SERVICE_NONE;
    }
    // The range test keeps SERVICE_NONE from being looked up as bit 15 of the mask.
    bool Owned(uint32_t service) const { return service < GUILD_SERVICES && (m_owned & 1u << service); }
    // Sets the button and its tip together, so that no tip from an earlier state remains. It
    // covers four cases in this order: waiting or nothing selected, already owned, affordable, too
    // expensive.
    void RefreshBuy() {
        FrameId buy = FrameGetChild(m_frameId, VN_GUILD_SERVICE_CHILD_BUY);
        uint32_t service = Selected();
        if (m_pending != SERVICE_NONE || service == SERVICE_NONE) {
            FrameEnable(buy, 0);
            FrameClearTooltip(buy);
        } else if (Owned(service)) {
            FrameEnable(buy, 0);
            UiTipSetText(buy, 0, TextEncode(TEXT_TIP_OWNED, 10, ServiceName(service), 0));
        } else if (uint32_t price = Price(service), gold = VnPlayerGold(); gold >= price) {
            FrameEnable(buy, 1);
            FrameClearTooltip(buy);
        } else {
            // The tip names the missing amount: a price of 1000 with 400 gold gives 600. The
            // subtraction cannot wrap, because this branch is reached only when gold is below the
            // price.
            FrameEnable(buy, 0);
            UiTipSetText(
                buy, 0,
                TextEncode(TEXT_TIP_SHORT, 10, ServiceName(service), 11, ItemCliGetGoldText(price - gold, false), 0));
        }
    }
    void RefreshDetail() {
        FrameId detail = FrameGetChild(m_frameId, VN_GUILD_SERVICE_CHILD_DETAIL);
        uint32_t service = Selected();
        // Without a selection the panel keeps showing the last service.
        if (service == SERVICE_NONE) return;
        // Service and owned state go as two messages, because SetService leaves the owned mark
        // alone.
        FrameSendMsg(detail, VN_GUILD_SERVICE_ENTRY_MSG_SET_SERVICE, (void*)(uintptr_t)service, nullptr);
        FrameSendMsg(detail, VN_GUILD_SERVICE_ENTRY_MSG_SET_OWNED, (void*)(uintptr_t)Owned(service), nullptr);
    }
    // Reached by the button and by a double click. The assertions repeat what RefreshBuy checks
    // before it enables the button, so a new caller has to test the button first, as the double
    // click does.
    void Buy() {
        uint32_t service = Selected(), price = Price(service);
        ASSERT_TEXT(m_pending == SERVICE_NONE, "m_pendingService == GUILD_SERVICES");
        ASSERT_TEXT(service != SERVICE_NONE, "service != GUILD_SERVICES");
        ASSERT_TEXT(!Owned(service), "!(m_ownedServices & (1 << service))");
        ASSERT_TEXT(price <= VnPlayerGold(), "price <= ItemCliGetGold()");
        // Set first: RefreshBuy then switches the button off, which prevents a second request
        // until the answer arrives.
        m_pending = service;
        RefreshBuy();
        CharCliSendDialogSelection(price, service, 0, nullptr);
    }

    // One bit for each service; starts with the opening record's mask and gains a bit with each
    // confirmed purchase.
    uint32_t m_owned = 0;
    // The service a request is out for, or SERVICE_NONE. It is also what tells this page's answers
    // from others.
    uint32_t m_pending = SERVICE_NONE;
};

} // namespace

unsigned VnGuildServiceEntryProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_INIT: {
        // The list is made once for the class; the end of the class sets the handle back to null,
        // so the check holds at a later start.
        ASSERT(!s_iconImageList);
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(ICON_ART, path);
        s_iconImageList = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, ICON_OP, ICON_OP_FLAGS, {64, 64}, {256, 256},
                                                      path, ICON_IMAGES);
        // Goes on to the instance handler, which gets the class messages as well.
        break;
    }
    case FRAME_MSG_CLASS_TERM:
        HandleClose(s_iconImageList);
        s_iconImageList = nullptr;
        break;
    // One handler for both: the message itself says which look to take.
    case VN_GUILD_SERVICE_ENTRY_MSG_UNSELECTED:
    case VN_GUILD_SERVICE_ENTRY_MSG_SELECTED:
        static_cast<CVnGuildServiceEntry*>(UiCtlInstanceGet(hdr))
            ->SetLook(hdr.msgId == VN_GUILD_SERVICE_ENTRY_MSG_SELECTED);
        return 0;
    case VN_GUILD_SERVICE_ENTRY_MSG_SET_OWNED:
        // The flag travels in the pointer value: nonzero means owned.
        static_cast<CVnGuildServiceEntry*>(UiCtlInstanceGet(hdr))->SetOwned(data != nullptr);
        return 0;
    case VN_GUILD_SERVICE_ENTRY_MSG_SET_SERVICE:
        static_cast<CVnGuildServiceEntry*>(UiCtlInstanceGet(hdr))->SetService((uint32_t)(uintptr_t)data);
        return 0;
    }
    return UiCtlInstanceProc<CVnGuildServiceEntry>(header, data, result);
}

unsigned VnGuildAddServiceProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    // The three messages registered at the end of OnFrameCreate. They are dealt with in OnMessage,
    // and everything else goes through the instance handler.
    case UI_MSG_TRANSACTION_UPDATE:
    case UI_MSG_TRANSACTION_DONE:
    case UI_MSG_GOLD_CHANGED:
        static_cast<CVnGuildAddService*>(UiCtlInstanceGet(hdr))->OnMessage(hdr.msgId, data);
        return 0;
    }
    return UiCtlInstanceProc<CVnGuildAddService>(header, data, result);
}
