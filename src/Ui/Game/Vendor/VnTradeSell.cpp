// The trader sell page: those of the player's items the trader takes, each priced by a preview the page asks for,
// and the same quote cycle as the buy page for one batch of the selected stack.
#include <algorithm>
#include <iterator>
#include <new>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/UiMsg.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Items/GmGold.h"
#include "Ui/Game/Items/GmTipItem.h"
#include "Ui/Game/Vendor/Vendor.h"
#include "Ui/Game/Vendor/VnItem.h"
#include "Ui/Game/Vendor/VnPlayerInventory.h"
#include "Ui/Ui.h"
#include "Ui/UiBox.h"

namespace {

// Lets the player sell one batch of a stack to a trader, and supplies the rows and the filter for
// the list of stacks. CVnTradeSell is driven by m_state: creation ends in STATE_IDLE, the quote
// button leads to STATE_REQUESTING_QUOTE, the answer to STATE_HAVE_QUOTE, the sell button to
// STATE_TRANSACTING, and Reset goes back to idle. m_quoteItem and m_price belong to that cycle,
// while m_selected follows the list and may move on during a sale. Row prices come separately,
// through previews queued in m_pending. The two procedures at the end turn frame messages into
// calls on these objects.
enum State : unsigned { STATE_NONE, STATE_IDLE, STATE_REQUESTING_QUOTE, STATE_HAVE_QUOTE, STATE_TRANSACTING };

constexpr uint32_t SOUND_DONE = 144759;
constexpr uint32_t LABEL_COLOR = 0xFFA0A0A0, ENOUGH_COLOR = 0xFFFFEAB8, SHORT_COLOR = 0xFFFC423B;
constexpr uint32_t DATA_FLAG_STACKABLE = 0x80000;
constexpr unsigned TIP_FLAGS = 255;
constexpr TextStringId TEXT_EXIT = 967, TEXT_QUOTE = 1057, TEXT_SELL = 1045, TEXT_HELP = 1058;
constexpr TextStringId TEXT_HELP_QUOTE = 1059, TEXT_PRICE = 1062, TEXT_UNKNOWN = 1063, TEXT_BATCHES = 1044;

constexpr unsigned PLACED = FORM_CTL_BY_CODE | FORM_CTL_LEFT | FORM_CTL_TOP;
constexpr unsigned PAGE_WIDTH = 340, PAGE_HEIGHT = 460;
// The detail pane (y 268 to 388) lies over the same area as the quote help text and the request
// button, so Reset and OnQuote have to show one set and hide the other.
constexpr FrameFormControl kForm[] = {
    {VN_TRADE_SELL_CHILD_HELP, 10, 6, 320, 20, PLACED, 0, 0},
    {VN_TRADE_SELL_CHILD_INVENTORY, 10, 30, 320, 230, PLACED, 0, 0},
    {VN_TRADE_SELL_CHILD_QUOTE_BACKGROUND, 10, 266, 320, 124, PLACED, 0, 0},
    {VN_TRADE_SELL_CHILD_DETAIL, 12, 268, 316, 120, PLACED, 0, 0},
    {VN_TRADE_SELL_CHILD_HELP_QUOTE, 20, 286, 300, 40, PLACED, 0, 0},
    {VN_TRADE_SELL_CHILD_REQUEST_QUOTE, 110, 336, 120, 24, PLACED, 0, 0},
    {VN_TRADE_SELL_CHILD_SELL, 10, 430, 100, 24, PLACED, 0, 0},
    {VN_TRADE_SELL_CHILD_EXIT, 230, 430, 100, 24, PLACED, 0, 0},
};
constexpr FrameFormControl kRowForm[] = {
    {VN_TRADE_ITEM_CHILD_LABEL, 200, 2, 116, 16, PLACED, 0, 0},
    {VN_TRADE_ITEM_CHILD_GOLD, 200, 20, 116, 18, PLACED, 0, 0},
    {VN_TRADE_ITEM_CHILD_UNKNOWN, 200, 20, 116, 18, PLACED, 0, 0},
    {VN_TRADE_SELL_ITEM_CHILD_QUANTITY, 150, 10, 46, 20, PLACED, 0, 0},
};
constexpr FrameFormControl kDetailForm[] = {
    {VN_TRADE_ITEM_CHILD_GOLD, 200, 10, 116, 20, PLACED, 0, 0},
};

// The order of the tests matters: 0 stands for no item, and the id is validated before its detail
// is asked about. Callers depend on this before they read a quantity or item data.
bool Known(uint32_t itemId) {
    return itemId && ItemCliValidate(itemId) && ItemCliHasDetail(itemId);
}

// A list row, or the quoted item in the detail pane, that also knows the trader's batch size.
// m_batch must not be 0, because Refresh divides by it; the default of 1 and the check in
// VnTradeSellItemProc keep it so.
class CVnTradeSellItem : public CVnItem {
public:
    using CVnItem::CVnItem;
    void Refresh(bool justSet) override {
        CVnItem::Refresh(justSet);
        // The detail pane is created without a quantity child, so for it the work ends here.
        FrameId quantity = FrameGetChild(m_frameId, VN_TRADE_SELL_ITEM_CHILD_QUANTITY);
        if (!quantity) return;
        // Only whole batches count: a stack of 25 with a batch of 10 gives 2. An item that is not
        // known is treated as an empty stack.
        uint32_t stack = Known(m_itemId) ? ItemCliGetQuantity(m_itemId) : 0, batches = stack / m_batch;
        // With batch 1 and stack 1 both tests fail and the text is hidden. With batch 10 and stack
        // 4 it is shown, reads 0 and takes SHORT_COLOR.
        FrameShow(quantity, m_batch >= 2 || batches >= 2);
        CtlTextSetCodedText(quantity, TextEncode(TEXT_BATCHES, 1, batches, 0));
        const uint32_t color = stack < m_batch ? SHORT_COLOR : ENOUGH_COLOR;
        FrameSendMsg(quantity, CTL_TEXT_MSG_SET_COLOR, (void*)&color, nullptr);
    }
    void SetTooltip() override {
        if (m_batch < 2) return CVnItem::SetTooltip();
        const uint32_t record[3] = {m_itemId, m_batch, TIP_FLAGS};
        FrameSetTooltip(m_frameId, 0, GmTipItemStackProc, record, sizeof record);
    }

    uint32_t m_batch = 1;
};

void CreateSellItem(const FrameMsgHdr& hdr, uintptr_t param) {
    // The pointer is stored as a CVnItem, the type VnItemGet hands back, and the batch message
    // casts it down again. The stored type has to stay in step with that cast.
    CVnTradeSellItem* entry = new (ALLOC(sizeof(CVnTradeSellItem))) CVnTradeSellItem(hdr.frameId);
    *hdr.param = static_cast<CVnItem*>(entry);
    bool detail = hdr.style & VN_ITEM_STYLE_DETAIL;
    FrameId gold = FrameCreate(hdr.frameId, 0, VN_TRADE_ITEM_CHILD_GOLD, GmGoldProc, 0, u"Gold");
    if (!detail) {
        // Gold and the unknown text share one rectangle in kRowForm, so a row starts with the gold
        // hidden. Prices come in later through VN_TRADE_ITEM_MSG_SET_PRICE.
        FrameShow(gold, 0);
        FrameId label = FrameCreate(hdr.frameId, 0x8000, VN_TRADE_ITEM_CHILD_LABEL, CtlTextProc, 0, u"TxtGoldLabel");
        CtlTextSetCodedText(label, TextEncodeId(TEXT_PRICE));
        FrameSendMsg(label, CTL_TEXT_MSG_SET_COLOR, (void*)&LABEL_COLOR, nullptr);
        FrameId unknown =
            FrameCreate(hdr.frameId, 0x8000, VN_TRADE_ITEM_CHILD_UNKNOWN, CtlTextProc, 0, u"TxtGoldUnknown");
        CtlTextSetCodedText(unknown, TextEncodeId(TEXT_UNKNOWN));
        FrameId quantity =
            FrameCreate(hdr.frameId, 0x20000, VN_TRADE_SELL_ITEM_CHILD_QUANTITY, CtlTextProc, 0, u"TxtQuantity");
        CtlSendValue89(quantity, 16);
    }
    entry->CreateChildren((const VnItemInfo*)param);
    if (detail) {
        VnItemBindForm(hdr.frameId, u"VnTradeSell-Item-Detail", kDetailForm, std::size(kDetailForm));
    } else {
        // Item data is read only once Known has accepted the id. The stackable flag changes just
        // the name of the form; the default positions are the same.
        bool stackable = Known(entry->m_itemId) && (ItemCliGetData(entry->m_itemId)->flags & DATA_FLAG_STACKABLE);
        VnItemBindForm(hdr.frameId, stackable ? u"VnTradeSell-Item" : u"VnTradeSell-Item-NonStackable", kRowForm,
                       std::size(kRowForm));
    }
}

class CVnTradeSell : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        const CharTransactionOpen* open = (const CharTransactionOpen*)*(const uintptr_t*)data;
        ASSERT_TEXT(open, "createParam");
        ASSERT_TEXT(open->service == CHAR_TRANSACTION_TRADE_SELL, "service == CHAR_TRANSACTION_TRADE_SELL");
        // A batch of 0 from the server is taken as one item.
        m_batch = open->b ? open->b : 1;
        for (unsigned msg : {UI_MSG_TRANSACTION_UPDATE, UI_MSG_TRANSACTION_DONE, UI_MSG_TRADER_ITEMS,
                             UI_MSG_TRADER_QUOTE, UI_MSG_BAG_ITEM_REMOVED, UI_MSG_ITEM_CHANGED})
            FrameRegisterMsg(m_frameId, msg);
        FrameId background =
            FrameCreate(m_frameId, 0, VN_TRADE_SELL_CHILD_QUOTE_BACKGROUND, UiCtlBorderProc, 2, u"QuoteBackground");
        FrameSetLayer(background, -1);
        AddButton(VN_TRADE_SELL_CHILD_EXIT, TEXT_EXIT, u"BtnExit");
        AddButton(VN_TRADE_SELL_CHILD_REQUEST_QUOTE, TEXT_QUOTE, u"BtnRequestQuote");
        AddButton(VN_TRADE_SELL_CHILD_SELL, TEXT_SELL, u"BtnSell");
        FrameCreate(m_frameId, 0x1000, VN_TRADE_SELL_CHILD_DETAIL, VnTradeSellItemProc, 0, u"ItemDetail");
        AddText(VN_TRADE_SELL_CHILD_HELP, TEXT_HELP, u"TxtHelp");
        AddText(VN_TRADE_SELL_CHILD_HELP_QUOTE, TEXT_HELP_QUOTE, u"TxtHelpQuote");
        const VnPlayerInventoryCreate pane = {0, VnTradeSellFilter, open->a, VnTradeSellItemProc};
        FrameCreate(m_frameId, 0, VN_TRADE_SELL_CHILD_INVENTORY, VnPlayerInventoryProc, (uintptr_t)&pane,
                    u"PlayerInventory");
        // Reset shows, hides and enables the children by code, so they must exist by now. It also
        // leaves STATE_NONE, after which the ids that Added has gathered so far are sent.
        Reset();
        SendPreviews();
        FrameRegisterForm(m_frameId, u"VnTradeSell", PAGE_WIDTH, PAGE_HEIGHT, std::size(kForm), kForm);
    }
    void OnFrameDestroy() override {
        // Closing the page with a quote asked for or held sends the same request as Reset. During
        // a sale nothing is sent.
        if (m_state == STATE_HAVE_QUOTE || m_state == STATE_REQUESTING_QUOTE)
            CharCliSendTransactionRequest(CHAR_TRANSACTION_TRADE_SELL);
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        bool click = notify.notifyId == CTL_BTN_NOTIFY_CLICK;
        switch (notify.childCode) {
        case VN_TRADE_SELL_CHILD_REQUEST_QUOTE:
            // The selection is copied, so that answers can be matched with m_quoteItem whatever is
            // selected later. A quote request carries a price of 0, the sale below the quoted
            // price.
            if (click && m_state == STATE_IDLE && m_selected) {
                m_quoteItem = m_selected;
                CharCliSendTransaction(CHAR_TRANSACTION_TRADE_SELL, 0, 0, 1, &m_quoteItem, 0, 0, nullptr);
                FrameEnable(Child(VN_TRADE_SELL_CHILD_REQUEST_QUOTE), 0);
                m_state = STATE_REQUESTING_QUOTE;
            }
            break;
        case VN_TRADE_SELL_CHILD_SELL:
            // Leaving STATE_HAVE_QUOTE at once keeps a second click from sending the sale again.
            if (click && m_state == STATE_HAVE_QUOTE) {
                CharCliSendTransaction(CHAR_TRANSACTION_TRADE_SELL, 0, 0, 1, &m_quoteItem, m_price, 0, nullptr);
                FrameEnable(Child(VN_TRADE_SELL_CHILD_SELL), 0);
                m_state = STATE_TRANSACTING;
            }
            break;
        case VN_TRADE_SELL_CHILD_EXIT:
            if (click) FrameNotify(m_frameId, VN_PAGE_NOTIFY_CLOSE, nullptr, nullptr);
            break;
        case VN_TRADE_SELL_CHILD_INVENTORY:
            if (notify.notifyId == VN_PLAYER_INVENTORY_NOTIFY_ADDED) Added((uint32_t)(uintptr_t)notify.data);
            if (notify.notifyId == VN_PLAYER_INVENTORY_NOTIFY_SELECTED) {
                const VnItemInfo* info = (const VnItemInfo*)notify.data;
                // A null info means nothing is selected. A new selection drops an open quote, but
                // a sale under way keeps its item and price until it ends.
                m_selected = info ? info->itemId : 0;
                if (m_state != STATE_TRANSACTING && m_state != STATE_NONE) Reset();
            }
            break;
        }
    }

    // Item ids and prices come as parallel lists, so list1 must hold at least count0 values. Items
    // without an entry are skipped. m_state is not looked at, since previews run alongside the
    // quote cycle.
    void OnItems(const CharTransactionLists& lists) {
        if (lists.service != CHAR_TRANSACTION_TRADE_SELL) return;
        for (unsigned i = 0; i < lists.count0; ++i)
            if (FrameId entry = Entry(lists.list0[i]))
                FrameSendMsg(entry, VN_TRADE_ITEM_MSG_SET_PRICE, (void*)(uintptr_t)lists.list1[i], nullptr);
    }
    // The words are the item id and the price. After a Reset the state is idle and m_quoteItem is
    // 0, so the answer to an abandoned request is dropped here.
    void OnQuote(const uint32_t* quote) {
        if (m_state != STATE_REQUESTING_QUOTE || quote[0] != m_quoteItem) return;
        m_state = STATE_HAVE_QUOTE;
        m_price = quote[1];
        FrameId detail = Child(VN_TRADE_SELL_CHILD_DETAIL);
        const VnItemInfo info = {m_quoteItem};
        FrameSendMsg(detail, VN_ITEM_MSG_SET_ITEM, (void*)&info, nullptr);
        FrameSendMsg(detail, VN_ITEM_MSG_SET_COUNT, (void*)(uintptr_t)m_batch, nullptr);
        FrameSendMsg(detail, VN_TRADE_ITEM_MSG_SET_PRICE, (void*)(uintptr_t)m_price, nullptr);
        FrameShow(Child(VN_TRADE_SELL_CHILD_REQUEST_QUOTE), 0);
        FrameShow(Child(VN_TRADE_SELL_CHILD_HELP_QUOTE), 0);
        FrameShow(detail, 1);
        FrameEnable(Child(VN_TRADE_SELL_CHILD_SELL), 1);
    }
    void OnUpdate(const uint32_t* update) {
        if (update[0] != CHAR_TRANSACTION_TRADE_SELL ||
            (m_state != STATE_REQUESTING_QUOTE && m_state != STATE_TRANSACTING))
            return;
        // The box has a fixed child code, so one left from an earlier error is removed before the
        // new one is made.
        if (FrameId box = Child(VN_TRADE_SELL_CHILD_RESULT)) FrameDestroy(box);
        UiMessageBoxCreate(m_frameId, VN_TRADE_SELL_CHILD_RESULT,
                           TextEncodeId(VnTransactionErrorTextId(update[0], update[1])), false, false);
        Reset();
    }
    void OnDone(const uint32_t* done) {
        if (done[0] != CHAR_TRANSACTION_TRADE_SELL || m_state != STATE_TRANSACTING) return;
        // The row takes over the price just paid. This has to come before Reset, which zeroes
        // m_quoteItem and m_price.
        if (FrameId entry = Entry(m_quoteItem))
            FrameSendMsg(entry, VN_TRADE_ITEM_MSG_SET_PRICE, (void*)(uintptr_t)m_price, nullptr);
        Reset();
        UiPlaySoundFile(SOUND_DONE);
    }
    void OnRemoved(uint32_t itemId) {
        // After a deletion another element may sit in the same slot, so the index steps back to
        // test it. At index 0 the unsigned value wraps round and the loop's increment brings it
        // back to 0.
        for (unsigned index = 0; index < m_pending.Count(); ++index)
            if (m_pending[index] == itemId) m_pending.DeleteUnordered(index--);
        if (itemId != m_quoteItem) return;
        // If the quoted stack leaves the bag during a sale, the sale counts as done. Reset makes
        // OnDone ignore a later done message, so the sound is not played twice.
        if (m_state == STATE_TRANSACTING) {
            Reset();
            UiPlaySoundFile(SOUND_DONE);
        } else if (m_state == STATE_HAVE_QUOTE || m_state == STATE_REQUESTING_QUOTE) {
            Reset();
        }
    }
    void OnChanged(uint32_t itemId) {
        if (m_state == STATE_IDLE && itemId == m_selected) return CheckRequest();
        // With a batch of 10, a quoted stack going from 25 to 15 returns here and a sale waits for
        // OnDone; one going from 12 to 2 carries on below.
        if (itemId != m_quoteItem || !Known(itemId) || ItemCliGetQuantity(itemId) >= m_batch) return;
        // The stack no longer holds a batch.
        if (m_state == STATE_TRANSACTING) {
            Reset();
            UiPlaySoundFile(SOUND_DONE);
        } else if (m_state == STATE_HAVE_QUOTE || m_state == STATE_REQUESTING_QUOTE) {
            Reset();
        }
    }
    void OnTabSwitched() { Reset(); }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    FrameId Entry(uint32_t itemId) const {
        FrameId entry = 0;
        FrameSendMsg(Child(VN_TRADE_SELL_CHILD_INVENTORY), VN_PLAYER_INVENTORY_MSG_GET_ENTRY, (void*)(uintptr_t)itemId,
                     &entry);
        return entry;
    }
    void AddButton(unsigned code, TextStringId text, const char16_t* name) {
        FrameCreate(m_frameId, 0x40000, code, UiCtlBtnProc, (uintptr_t)TextEncodeId(text), name);
    }
    void AddText(unsigned code, TextStringId text, const char16_t* name) {
        CtlTextSetCodedText(FrameCreate(m_frameId, 0, code, CtlTextProc, 0, name), TextEncodeId(text));
    }
    // A new entry learns the batch and, when shown, waits for its price preview.
    void Added(uint32_t itemId) {
        if (FrameId entry = Entry(itemId)) {
            FrameSendMsg(entry, VN_ITEM_MSG_SET_COUNT, (void*)(uintptr_t)m_batch, nullptr);
            FrameSendMsg(entry, VN_TRADE_SELL_ITEM_MSG_SET_BATCH, (void*)(uintptr_t)m_batch, nullptr);
        }
        uint32_t shown = 0;
        FrameSendMsg(Child(VN_TRADE_SELL_CHILD_INVENTORY), VN_PLAYER_INVENTORY_MSG_IS_SHOWN, (void*)(uintptr_t)itemId,
                     &shown);
        if (!shown) return;
        m_pending.Add(itemId);
        // In STATE_NONE the id just waits, so entries added while the page is being created share
        // requests.
        if (m_state != STATE_NONE) SendPreviews();
    }
    // Each preview asks for the last items pending, at most as many as one request carries.
    void SendPreviews() {
        // If a request could carry 5 ids and 12 were pending, the rounds would send indexes 7 to
        // 11, 2 to 6, then 0 and 1. Taking them from the end lets Trunc drop what was sent without
        // moving the rest. The send points into the array, so it comes before Trunc.
        while (m_pending.Count()) {
            unsigned count = std::min(m_pending.Count(), CHAR_MAX_TRANSACT_ITEM_COUNT);
            unsigned first = m_pending.Count() - count;
            CharCliSendTransaction(CHAR_TRANSACTION_TRADE_SELL, 1, 0, count, m_pending.Ptr() + first, 0, 0, nullptr);
            m_pending.Trunc(first);
        }
    }
    // A stack of 9 with a batch of 10 leaves the button disabled. Known also covers m_selected
    // being 0.
    void CheckRequest() {
        FrameEnable(Child(VN_TRADE_SELL_CHILD_REQUEST_QUOTE),
                    m_state == STATE_IDLE && Known(m_selected) && ItemCliGetQuantity(m_selected) >= m_batch);
    }
    // The request at the top depends on the old m_state, so it must come before the assignment;
    // CheckRequest reads the new one, so it must come after.
    void Reset() {
        if (m_state == STATE_HAVE_QUOTE || m_state == STATE_REQUESTING_QUOTE)
            CharCliSendTransactionRequest(CHAR_TRANSACTION_TRADE_SELL);
        m_state = STATE_IDLE;
        m_quoteItem = 0;
        m_price = 0;
        FrameId detail = Child(VN_TRADE_SELL_CHILD_DETAIL);
        FrameSendMsg(detail, VN_ITEM_MSG_CLEAR, nullptr, nullptr);
        FrameShow(detail, 0);
        FrameShow(Child(VN_TRADE_SELL_CHILD_HELP_QUOTE), 1);
        FrameShow(Child(VN_TRADE_SELL_CHILD_REQUEST_QUOTE), 1);
        CheckRequest();
        FrameEnable(Child(VN_TRADE_SELL_CHILD_SELL), 0);
    }

    State m_state = STATE_NONE;
    uint32_t m_quoteItem = 0, m_price = 0, m_batch = 1, m_selected = 0;
    TArray<uint32_t> m_pending; // items whose price preview is still to be asked for
};

} // namespace

// Returns nonzero for an item to leave out and 0 for one to list; an unknown kind lists nothing.
// The data is dereferenced at once, so itemId must belong to an item that has data.
unsigned VnTradeSellFilter(uint32_t itemId, uintptr_t kind) {
    const ItemCliData& data = *ItemCliGetData(itemId);
    constexpr uint32_t NOT_SOLD = 0x100, RARE = 0x20, KIT = 0x20000, UPGRADE_LOCKED = 0x800000;
    switch (kind) {
    case 10: {
        if (data.type != 10 || (data.flags & NOT_SOLD) || !ItemCliHasDetail(itemId)) return 1;
        // Dye colours 0, 1 and 14 give 1 and are left out; colour 5, for instance, gives 0 and is
        // listed.
        uint32_t mix = 0;
        unsigned color = ItemCliGetDyeColors(itemId, &mix);
        return color == 0 || color == 1 || color == 14;
    }
    // Kinds 11 and 258 share type 11 by the RARE flag: set, the item goes to 11; clear, to 258,
    // which also turns down KIT. NOT_SOLD bars it from both.
    case 11: return !(data.type == 11 && !(data.flags & NOT_SOLD) && (data.flags & RARE));
    case 258: return !(data.type == 11 && !(data.flags & (NOT_SOLD | RARE | KIT)));
    case 14: return data.type != 14;
    case 31: return data.type != 31;
    case 257:
        return !(data.type == ITEM_TYPE_UPGRADE && ItemCliHasDetail(itemId) && ItemCliGetUpgradeTarget(itemId) == 0 &&
                 !(data.flags & UPGRADE_LOCKED));
    default: return 1;
    }
}

unsigned VnTradeSellProc(const FrameMsgHdr* header, void* data, void* result) {
    // The instance is looked up only in the cases that use it, because creation also passes
    // through here, before there is one.
    auto page = [&] { return static_cast<CVnTradeSell*>(UiCtlInstanceGet(*header)); };
    switch (header->msgId) {
    case UI_MSG_TRANSACTION_UPDATE: page()->OnUpdate((const uint32_t*)data); return 0;
    case UI_MSG_TRANSACTION_DONE: page()->OnDone((const uint32_t*)data); return 0;
    case UI_MSG_TRADER_ITEMS: page()->OnItems(*(const CharTransactionLists*)data); return 0;
    case UI_MSG_TRADER_QUOTE: page()->OnQuote((const uint32_t*)data); return 0;
    case UI_MSG_BAG_ITEM_REMOVED: page()->OnRemoved(((const uint32_t*)data)[1]); return 0;
    case UI_MSG_ITEM_CHANGED: page()->OnChanged(((const uint32_t*)data)[0]); return 0;
    case VN_PAGE_MSG_TAB_SWITCHED: page()->OnTabSwitched(); return 0;
    }
    return UiCtlInstanceProc<CVnTradeSell>(header, data, result);
}

unsigned VnTradeSellItemProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE:
        ASSERT(!*hdr.param);
        CreateSellItem(hdr, *(const uintptr_t*)data);
        break;
    case VN_TRADE_ITEM_MSG_SET_PRICE: VnTradeItemSetPrice(hdr.frameId, (uint32_t)(uintptr_t)data); return 0;
    case VN_TRADE_SELL_ITEM_MSG_SET_BATCH: {
        CVnTradeSellItem& entry = *static_cast<CVnTradeSellItem*>(VnItemGet(hdr));
        // A batch of 0 becomes 1 to protect the division in Refresh. The tooltip and the count
        // both read m_batch, so they are renewed after it is set.
        entry.m_batch = (uint32_t)(uintptr_t)data ? (uint32_t)(uintptr_t)data : 1;
        entry.SetTooltip();
        entry.Refresh(false);
        return 0;
    }
    }
    return VnItemProc(header, data, result);
}
