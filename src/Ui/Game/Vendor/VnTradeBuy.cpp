// The trader buy page and the profession filter buttons. A trader's prices move, so a listed price is only a hint:
// the player asks for a quote of one batch, the server answers with its price, and only that quote can be bought.
#include <iterator>
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Controls/UiTip.h"
#include "Ui/Game/Items/GmGold.h"
#include "Ui/Game/Vendor/Vendor.h"
#include "Ui/Game/Vendor/VnItem.h"
#include "Ui/Ui.h"
#include "Ui/UiBox.h"

namespace {

// Runs the quote cycle of the trader buy page and the buttons that filter its list by profession.
// The page goes from idle to requesting when the player asks for a quote, to having a quote when
// the matching answer comes, and to transacting when that quote is bought; success, failure, a new
// item list or a tab switch leads back to idle through Reset. The quoted item and price stay in
// the page for the whole cycle, and answers that do not fit the state are ignored. List rows and
// the detail entry share one frame procedure, and a price of 0 in a row shows as unknown.
enum State : unsigned { STATE_NONE, STATE_IDLE, STATE_REQUESTING_QUOTE, STATE_HAVE_QUOTE, STATE_TRANSACTING };

constexpr uint32_t KIND_PROFESSION_UPGRADES = 257, KIND_HELP_OTHER = 14;
constexpr uint32_t SOUND_DONE = 144759;
constexpr uint32_t HEADING_COLOR = 0xFFFFEAB8, LABEL_COLOR = 0xFFA0A0A0;
constexpr unsigned PROFESSION_BUTTONS = 11, RESULT_REMOVED = 10;
constexpr TextStringId TEXT_BUY = 964, TEXT_EXIT = 967, TEXT_QUOTE = 1050, TEXT_GOLD = 1043, TEXT_HELP = 1051;
constexpr TextStringId TEXT_HELP_OTHER = 99907, TEXT_HELP_QUOTE = 1052, TEXT_PRICE = 1053, TEXT_UNKNOWN = 1054;
constexpr uint32_t PROFESSION_ART = 152638, PROFESSION_HIGHLIGHT_ART = 152639;
constexpr unsigned PROFESSION_IMAGES = 22;
// The professions of "profBtn0" to "profBtn10".
constexpr unsigned kButtonProfession[PROFESSION_BUTTONS] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 9, 0};

constexpr unsigned PLACED = FORM_CTL_BY_CODE | FORM_CTL_LEFT | FORM_CTL_TOP;
constexpr unsigned PAGE_WIDTH = 340, PAGE_HEIGHT = 460;
// The detail entry lies 2 units inside the quote background on each side: 12 to 328 within 10 to
// 330, and 272 to 392 within 270 to 394. The quote help and the request button use the same area,
// so they are hidden while the detail entry is shown.
constexpr FrameFormControl kForm[] = {
    {VN_TRADE_BUY_CHILD_HELP, 10, 6, 320, 20, PLACED, 0, 0},
    {VN_TRADE_BUY_CHILD_LIST, 10, 64, 320, 200, PLACED, 0, 0},
    {VN_TRADE_BUY_CHILD_QUOTE_BACKGROUND, 10, 270, 320, 124, PLACED, 0, 0},
    {VN_TRADE_BUY_CHILD_DETAIL, 12, 272, 316, 120, PLACED, 0, 0},
    {VN_TRADE_BUY_CHILD_HELP_QUOTE, 20, 290, 300, 40, PLACED, 0, 0},
    {VN_TRADE_BUY_CHILD_REQUEST_QUOTE, 110, 340, 120, 24, PLACED, 0, 0},
    {VN_TRADE_BUY_CHILD_GOLD_LABEL, 10, 404, 110, 20, PLACED, 0, 0},
    {VN_TRADE_BUY_CHILD_GOLD, 124, 404, 120, 20, PLACED, 0, 0},
    {VN_TRADE_BUY_CHILD_BUY, 10, 430, 100, 24, PLACED, 0, 0},
    {VN_TRADE_BUY_CHILD_EXIT, 230, 430, 100, 24, PLACED, 0, 0},
};
// The gold and the unknown text share one place. VnTradeItemSetPrice shows one of them at a time.
constexpr FrameFormControl kRowForm[] = {
    {VN_TRADE_ITEM_CHILD_LABEL, 200, 2, 116, 16, PLACED, 0, 0},
    {VN_TRADE_ITEM_CHILD_GOLD, 200, 20, 116, 18, PLACED, 0, 0},
    {VN_TRADE_ITEM_CHILD_UNKNOWN, 200, 20, 116, 18, PLACED, 0, 0},
};
constexpr FrameFormControl kDetailForm[] = {
    {VN_TRADE_ITEM_CHILD_GOLD, 200, 10, 116, 20, PLACED, 0, 0},
};

// Shared by the profession buttons: created when their frame class is initialized and released
// when it is terminated.
VnPictureButtonArt s_professionArt = {};

// Gives the first image of a profession in the button art, whose order differs from the profession
// numbers: profession 3 gives 10 and profession 10 gives 16. Profession 0, CHAR_PROFESSIONS and
// numbers beyond it give 20.
unsigned ProfessionImage(unsigned profession) {
    static const unsigned kColumn[CHAR_PROFESSIONS + 1] = {20, 0, 2, 10, 8, 4, 6, 12, 14, 18, 16, 20};
    return profession <= CHAR_PROFESSIONS ? kColumn[profession] : kColumn[0];
}

// The entry is a plain CVnItem, so the price lives in the child frames and is not part of the
// item. Rows get the label and the unknown text as well; the detail entry goes without them, and
// the lack of the unknown text is how VnTradeItemSetPrice tells the two apart.
void CreateTradeItem(const FrameMsgHdr& hdr, uintptr_t param) {
    CVnItem* entry = new (ALLOC(sizeof(CVnItem))) CVnItem(hdr.frameId);
    *hdr.param = entry;
    bool detail = hdr.style & VN_ITEM_STYLE_DETAIL;
    FrameId gold = FrameCreate(hdr.frameId, detail ? 0x20000 : 0, VN_TRADE_ITEM_CHILD_GOLD, GmGoldProc, 0, u"Gold");
    if (!detail) {
        // Hidden until a price arrives, when VnTradeItemSetPrice chooses between it and the
        // unknown text.
        FrameShow(gold, 0);
        FrameId label = FrameCreate(hdr.frameId, 0x8000, VN_TRADE_ITEM_CHILD_LABEL, CtlTextProc, 0, u"TxtGoldLabel");
        CtlTextSetCodedText(label, TextEncodeId(TEXT_PRICE));
        FrameSendMsg(label, CTL_TEXT_MSG_SET_COLOR, (void*)&LABEL_COLOR, nullptr);
        FrameId unknown =
            FrameCreate(hdr.frameId, 0x8000, VN_TRADE_ITEM_CHILD_UNKNOWN, CtlTextProc, 0, u"TxtGoldUnknown");
        CtlTextSetCodedText(unknown, TextEncodeId(TEXT_UNKNOWN));
    }
    entry->CreateChildren((const VnItemInfo*)param);
    if (detail)
        VnItemBindForm(hdr.frameId, u"VnTradeBuy-Item-Detail", kDetailForm, std::size(kDetailForm));
    else
        VnItemBindForm(hdr.frameId, u"VnTradeBuy-Item", kRowForm, std::size(kRowForm));
}

class CVnTradeBuy : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        const CharTransactionOpen* open = (const CharTransactionOpen*)*(const uintptr_t*)data;
        ASSERT_TEXT(open, "createParam");
        ASSERT_TEXT(open->service == CHAR_TRANSACTION_TRADE_BUY, "service == CHAR_TRANSACTION_TRADE_BUY");
        // A batch of 0 from the server is taken as one item.
        m_batch = open->b ? open->b : 1;
        // Profession buttons are created for this kind alone, and OnItems uses the flag to skip
        // the filter for the others.
        m_filter = open->a == KIND_PROFESSION_UPGRADES;
        for (unsigned msg : {UI_MSG_TRANSACTION_UPDATE, UI_MSG_TRANSACTION_DONE, UI_MSG_TRADER_ITEMS,
                             UI_MSG_TRADER_QUOTE, UI_MSG_GOLD_CHANGED})
            FrameRegisterMsg(m_frameId, msg);
        if (m_filter) {
            // Counts from 10 down to 0. The test comes before the decrement, so the unsigned index
            // does not wrap inside the body.
            for (unsigned button = PROFESSION_BUTTONS; button-- > 0;) {
                char16_t name[16];
                StrPrintf(name, std::size(name), u"profBtn%u", button);
                unsigned style = button == PROFESSION_BUTTONS - 1 ? 0x180100 : 0x80100;
                FrameId id = FrameCreate(m_frameId, style, VN_TRADE_BUY_CHILD_PROFESSION + button,
                                         VnProfessionButtonProc, 0, name);
                FrameSendMsg(id, VN_PROFESSION_MSG_SET, (void*)(uintptr_t)kButtonProfession[button], nullptr);
            }
        }
        FrameId background =
            FrameCreate(m_frameId, 0, VN_TRADE_BUY_CHILD_QUOTE_BACKGROUND, UiCtlBorderProc, 2, u"QuoteBackground");
        // The detail entry, the quote help and the request button are placed over this frame, so
        // it goes to a lower layer.
        FrameSetLayer(background, -1);
        AddButton(VN_TRADE_BUY_CHILD_BUY, TEXT_BUY, u"BtnBuy");
        AddButton(VN_TRADE_BUY_CHILD_EXIT, TEXT_EXIT, u"BtnExit");
        AddButton(VN_TRADE_BUY_CHILD_REQUEST_QUOTE, TEXT_QUOTE, u"BtnRequestQuote");
        FrameCreate(m_frameId, 0xC000, VN_TRADE_BUY_CHILD_GOLD, GmGoldProc, 0, u"GoldInv");
        FrameCreate(m_frameId, 0x1000, VN_TRADE_BUY_CHILD_DETAIL, VnTradeBuyItemProc, 0, u"ItemDetail");
        // The view wraps a selectable frame list as its content. List() fetches that inner list,
        // which is the one to add rows to and ask for the selection.
        const CtlViewFrame content = {0x18000, CtlFrameListSelectProc, 0};
        FrameId view =
            FrameCreate(m_frameId, 0x20000, VN_TRADE_BUY_CHILD_LIST, UiCtlViewProc, (uintptr_t)&content, u"ListItems");
        FrameAddClass(view, UiCtlBorderProc, 0);
        AddText(VN_TRADE_BUY_CHILD_GOLD_LABEL, 0x28000, TEXT_GOLD, u"TxtGoldLabel");
        FrameSendMsg(FrameGetChild(m_frameId, VN_TRADE_BUY_CHILD_GOLD_LABEL), CTL_TEXT_MSG_SET_COLOR,
                     (void*)&HEADING_COLOR, nullptr);
        AddText(VN_TRADE_BUY_CHILD_HELP, 0, open->a == KIND_HELP_OTHER ? TEXT_HELP_OTHER : TEXT_HELP, u"TxtHelp");
        AddText(VN_TRADE_BUY_CHILD_HELP_QUOTE, 0, TEXT_HELP_QUOTE, u"TxtHelpQuote");
        // Must follow the creation of the children, because it shows, hides and enables them. The
        // state is still STATE_NONE here, so no request goes to the server.
        Reset();
        FrameRegisterForm(m_frameId, u"VnTradeBuy", PAGE_WIDTH, PAGE_HEIGHT, std::size(kForm), kForm);
    }
    void OnFrameDestroy() override {
        // The server is told when the page closes with a quote pending or standing, as in Reset.
        // Reset itself is not used, since it also works on the child frames.
        if (m_state == STATE_HAVE_QUOTE || m_state == STATE_REQUESTING_QUOTE)
            CharCliSendTransactionRequest(CHAR_TRANSACTION_TRADE_BUY);
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // The buttons take eleven consecutive child codes. Their other notifications end here too
        // and do not reach the switch below.
        if (notify.childCode >= VN_TRADE_BUY_CHILD_PROFESSION &&
            notify.childCode < VN_TRADE_BUY_CHILD_PROFESSION + PROFESSION_BUTTONS) {
            if (notify.notifyId == CTL_BTN_NOTIFY_CHECKED) Filter(ButtonProfession(notify.childId));
            return;
        }
        bool click = notify.notifyId == CTL_BTN_NOTIFY_CLICK;
        switch (notify.childCode) {
        case VN_TRADE_BUY_CHILD_REQUEST_QUOTE:
            if (click) RequestQuote();
            break;
        case VN_TRADE_BUY_CHILD_BUY:
            if (click && m_state == STATE_HAVE_QUOTE) {
                // The purchase carries the quoted price, where RequestQuote sends 0. The new state
                // then blocks a second click until the server answers.
                CharCliSendTransaction(CHAR_TRANSACTION_TRADE_BUY, 0, m_price, 0, nullptr, 0, 1, &m_quoteItem);
                FrameEnable(Child(VN_TRADE_BUY_CHILD_BUY), 0);
                m_state = STATE_TRANSACTING;
            }
            break;
        case VN_TRADE_BUY_CHILD_EXIT:
            if (click) FrameNotify(m_frameId, VN_PAGE_NOTIFY_CLOSE, nullptr, nullptr);
            break;
        case VN_TRADE_BUY_CHILD_LIST:
            // While a purchase is under way the quoted item and price must survive, since OnDone
            // writes that price into the item's row.
            if (notify.notifyId == CTL_FRAME_LIST_NOTIFY_DESELECTED && m_state != STATE_TRANSACTING) Reset();
            if (notify.notifyId == CTL_FRAME_LIST_NOTIFY_SELECTED) {
                // Another entry while a quote stands drops the quote.
                if (m_state == STATE_HAVE_QUOTE || m_state == STATE_REQUESTING_QUOTE) Reset();
                // During a purchase the button stays disabled; Reset enables it again once the
                // answer is in.
                FrameEnable(Child(VN_TRADE_BUY_CHILD_REQUEST_QUOTE), m_state == STATE_IDLE);
            }
            break;
        }
    }

    // list0 holds the item ids and list1 the price of the item at the same index. A listed price
    // of 0 makes the row show the unknown text.
    void OnItems(const CharTransactionLists& lists) {
        if (lists.service != CHAR_TRANSACTION_TRADE_BUY) return;
        Reset();
        FrameId list = List();
        CtlBtnClick(list);
        for (unsigned i = 0; i < lists.count0; ++i) {
            const VnItemInfo info = {lists.list0[i]};
            // The item id is also the row's code in the list, which is why m_quoteItem is enough
            // to find or remove a row later.
            FrameId entry = CtlFrameListAddItem(list, 0, lists.list0[i], VnTradeBuyItemProc, (uintptr_t)&info);
            if (!entry) continue;
            FrameSendMsg(entry, VN_ITEM_MSG_SET_COUNT, (void*)(uintptr_t)m_batch, nullptr);
            FrameSendMsg(entry, VN_TRADE_ITEM_MSG_SET_PRICE, (void*)(uintptr_t)lists.list1[i], nullptr);
        }
        if (!m_filter) return;
        AgentId player = CharCliAgentGetControlled();
        // Without a controlled character the profession counts as none, and the loop below turns
        // none into profession 0.
        uint32_t primary = player ? CharCliAgentGetPrimaryProfession(player) : CHAR_PROFESSIONS;
        for (unsigned button = 0; button < PROFESSION_BUTTONS; ++button) {
            // Finds the button by its profession, as the two orders differ near the end:
            // profession 10 is on button 8, profession 9 on button 9, and profession 0 or none on
            // button 10.
            if (kButtonProfession[button] != (primary < CHAR_PROFESSIONS ? primary : 0)) continue;
            CtlSendValue85(Child(VN_TRADE_BUY_CHILD_PROFESSION + button), 1);
            // The filter is applied here directly, so the new rows are filtered without relying on
            // a notification from the button.
            Filter(kButtonProfession[button]);
        }
    }
    void OnQuote(const uint32_t* quote) {
        // Drops answers that come too late. If the player asks for one item and then selects
        // another, Reset has put the page back to idle and the first item's quote is ignored.
        if (m_state != STATE_REQUESTING_QUOTE || quote[0] != m_quoteItem) return;
        m_state = STATE_HAVE_QUOTE;
        m_price = quote[1];
        FrameId detail = Child(VN_TRADE_BUY_CHILD_DETAIL);
        VnItemInfo info = {};
        // The detail entry takes its item info from the list row, then gets the batch size and the
        // quoted price. The row keeps its old price until the purchase succeeds.
        VnItemGetInfo(CtlFrameListGetItemFrameId(List(), m_quoteItem), &info);
        FrameSendMsg(detail, VN_ITEM_MSG_SET_ITEM, &info, nullptr);
        FrameSendMsg(detail, VN_ITEM_MSG_SET_COUNT, (void*)(uintptr_t)m_batch, nullptr);
        FrameSendMsg(detail, VN_TRADE_ITEM_MSG_SET_PRICE, (void*)(uintptr_t)m_price, nullptr);
        FrameShow(Child(VN_TRADE_BUY_CHILD_REQUEST_QUOTE), 0);
        FrameShow(Child(VN_TRADE_BUY_CHILD_HELP_QUOTE), 0);
        FrameShow(detail, 1);
        CheckGold();
    }
    void OnGold() {
        // Without a quote there is no price to compare, and Reset keeps the Buy button disabled.
        if (m_state == STATE_HAVE_QUOTE) CheckGold();
    }
    // The first word is the service and the second the result code. In other states the page is
    // not waiting for an answer, so the update is ignored.
    void OnUpdate(const uint32_t* update) {
        if (update[0] != CHAR_TRANSACTION_TRADE_BUY ||
            (m_state != STATE_REQUESTING_QUOTE && m_state != STATE_TRANSACTING))
            return;
        // The result box has a fixed child code, so an earlier one is removed before the new one
        // is created.
        if (FrameId box = Child(VN_TRADE_BUY_CHILD_RESULT)) FrameDestroy(box);
        // The server no longer trades the item; while buying the same code is only a failure.
        if (update[1] == RESULT_REMOVED && m_state == STATE_REQUESTING_QUOTE) CtlSendValue86(List(), m_quoteItem);
        UiMessageBoxCreate(m_frameId, VN_TRADE_BUY_CHILD_RESULT,
                           TextEncodeId(VnTransactionErrorTextId(update[0], update[1])), false, false);
        // Comes last because it clears m_quoteItem, which the removal of the row above still
        // needs.
        Reset();
    }
    void OnDone(const uint32_t* done) {
        if (done[0] != CHAR_TRANSACTION_TRADE_BUY || m_state != STATE_TRANSACTING) return;
        // The price just paid becomes the listed price of the row, if the row still exists. This
        // has to happen before Reset sets the item and the price to 0.
        if (FrameId entry = CtlFrameListGetItemFrameId(List(), m_quoteItem))
            FrameSendMsg(entry, VN_TRADE_ITEM_MSG_SET_PRICE, (void*)(uintptr_t)m_price, nullptr);
        Reset();
        UiPlaySoundFile(SOUND_DONE);
    }
    void OnTabSwitched() { Reset(); }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    FrameId List() const { return CtlViewGetContent(Child(VN_TRADE_BUY_CHILD_LIST)); }
    void AddButton(unsigned code, TextStringId text, const char16_t* name) {
        FrameCreate(m_frameId, 0x40000, code, UiCtlBtnProc, (uintptr_t)TextEncodeId(text), name);
    }
    void AddText(unsigned code, unsigned style, TextStringId text, const char16_t* name) {
        CtlTextSetCodedText(FrameCreate(m_frameId, style, code, CtlTextProc, 0, name), TextEncodeId(text));
    }
    // Asks the button frame itself, so the answer is what was last set on it with
    // VN_PROFESSION_MSG_SET.
    static unsigned ButtonProfession(FrameId button) {
        unsigned profession = 0;
        FrameSendMsg(button, VN_PROFESSION_MSG_GET, nullptr, &profession);
        return profession;
    }
    // Brings the page back to idle from whatever state it is in. The request to the server depends
    // on the old state, so it must be sent before m_state changes; a second call in a row finds
    // the page idle and sends nothing.
    void Reset() {
        if (m_state == STATE_HAVE_QUOTE || m_state == STATE_REQUESTING_QUOTE)
            CharCliSendTransactionRequest(CHAR_TRANSACTION_TRADE_BUY);
        m_state = STATE_IDLE;
        m_quoteItem = 0;
        m_price = 0;
        FrameId detail = Child(VN_TRADE_BUY_CHILD_DETAIL);
        FrameSendMsg(detail, VN_ITEM_MSG_CLEAR, nullptr, nullptr);
        FrameShow(detail, 0);
        FrameShow(Child(VN_TRADE_BUY_CHILD_HELP_QUOTE), 1);
        FrameShow(Child(VN_TRADE_BUY_CHILD_REQUEST_QUOTE), 1);
        unsigned selected = 0;
        // Asking for a quote needs a selected row, so the button follows whether the list has a
        // selection.
        FrameEnable(Child(VN_TRADE_BUY_CHILD_REQUEST_QUOTE), CtlFrameListGetSelection(List(), &selected));
        FrameEnable(Child(VN_TRADE_BUY_CHILD_BUY), 0);
    }
    void RequestQuote() {
        unsigned selected = 0;
        // Besides the disabled button, the state check here keeps a second request from going out
        // while one is pending.
        if (m_state != STATE_IDLE || !CtlFrameListGetSelection(List(), &selected)) return;
        m_quoteItem = selected;
        // The price of 0 marks this as a request for a quote; the purchase sends the same service
        // and item with the quoted price.
        CharCliSendTransaction(CHAR_TRANSACTION_TRADE_BUY, 0, 0, 0, nullptr, 0, 1, &m_quoteItem);
        FrameEnable(Child(VN_TRADE_BUY_CHILD_REQUEST_QUOTE), 0);
        m_state = STATE_REQUESTING_QUOTE;
    }
    // Gold equal to the price is enough: 100 gold buys at 100, 99 does not.
    void CheckGold() { FrameEnable(Child(VN_TRADE_BUY_CHILD_BUY), VnPlayerGold() >= m_price); }
    // Entries of the profession; profession 0 also takes the items of none (11).
    void Filter(unsigned profession) {
        FrameId list = List();
        FrameId entry = 0;
        unsigned code = 0;
        // The walk goes by code: each step asks for the row after the current code and ends when
        // no entry comes back.
        CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_FIRST, 0, &entry, &code);
        while (entry) {
            uint32_t item = VnItemGetItemId(entry);
            // The profession is asked just for a valid item that has its detail; otherwise the row
            // counts as having none.
            unsigned own =
                item && ItemCliValidate(item) && ItemCliHasDetail(item) ? ItemCliGetProfession(item) : CHAR_PROFESSIONS;
            // A row of no profession shows under profession 0 and is hidden under 3, while a row
            // of profession 3 shows under 3 alone.
            CtlFrameListShowItem(list, code, own == profession || (!profession && own == CHAR_PROFESSIONS));
            CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_NEXT, code, &entry, &code);
        }
    }

    // STATE_NONE lasts until the first Reset at the end of OnFrameCreate.
    State m_state = STATE_NONE;
    // The item and price of the current quote, both 0 when idle, and the number of items in one
    // batch, which is at least 1.
    uint32_t m_quoteItem = 0, m_price = 0, m_batch = 1;
    bool m_filter = false;
};

} // namespace

// In a row, 0 hides the gold and shows the unknown text, and another price does the reverse. The
// detail entry has no unknown text, so its gold stays visible and just the amount is set.
void VnTradeItemSetPrice(FrameId entry, uint32_t price) {
    FrameId gold = FrameGetChild(entry, VN_TRADE_ITEM_CHILD_GOLD);
    FrameSendMsg(gold, GM_GOLD_MSG_SET_AMOUNT, (void*)(uintptr_t)price, nullptr);
    if (FrameId unknown = FrameGetChild(entry, VN_TRADE_ITEM_CHILD_UNKNOWN)) {
        FrameShow(gold, price != 0);
        FrameShow(unknown, price == 0);
    }
}

unsigned VnTradeBuyProc(const FrameMsgHdr* header, void* data, void* result) {
    // The page object is looked up when a case below needs it. Other messages, creation among
    // them, go to UiCtlInstanceProc without a lookup.
    auto page = [&] { return static_cast<CVnTradeBuy*>(UiCtlInstanceGet(*header)); };
    switch (header->msgId) {
    case UI_MSG_TRANSACTION_UPDATE: page()->OnUpdate((const uint32_t*)data); return 0;
    case UI_MSG_TRANSACTION_DONE: page()->OnDone((const uint32_t*)data); return 0;
    case UI_MSG_TRADER_ITEMS: page()->OnItems(*(const CharTransactionLists*)data); return 0;
    case UI_MSG_TRADER_QUOTE: page()->OnQuote((const uint32_t*)data); return 0;
    case UI_MSG_GOLD_CHANGED: page()->OnGold(); return 0;
    case VN_PAGE_MSG_TAB_SWITCHED: page()->OnTabSwitched(); return 0;
    }
    return UiCtlInstanceProc<CVnTradeBuy>(header, data, result);
}

unsigned VnTradeBuyItemProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE:
        // The slot must be empty, since the new entry is stored in it. After creation the message
        // still goes on to VnItemProc.
        ASSERT(!*hdr.param);
        CreateTradeItem(hdr, *(const uintptr_t*)data);
        break;
    case VN_TRADE_ITEM_MSG_SET_PRICE: VnTradeItemSetPrice(hdr.frameId, (uint32_t)(uintptr_t)data); return 0;
    }
    return VnItemProc(header, data, result);
}

// A button keeps its profession in the frame's user data and has no object of its own; the art
// belongs to the class.
unsigned VnProfessionButtonProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    // A button class of its own, so that the radio group finds it among its siblings.
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlBtnProc; break;
    case FRAME_MSG_CLASS_INIT:
        VnPictureButtonArtCreate(&s_professionArt, PROFESSION_ART, PROFESSION_IMAGES, PROFESSION_HIGHLIGHT_ART);
        break;
    case FRAME_MSG_CLASS_TERM: VnPictureButtonArtRelease(&s_professionArt); break;
    // Until a profession is set the button counts as having none, which gives image 20.
    case FRAME_MSG_CREATE: FrameSetUserData(hdr.frameId, CHAR_PROFESSIONS); break;
    case FRAME_MSG_BUILD_LAYERS:
        // The image follows from the user data at the time of drawing. The message ends here, so
        // the base button does not build its own layers.
        VnPictureButtonBuildLayers(hdr.frameId, s_professionArt,
                                   ProfessionImage((unsigned)FrameGetUserData(hdr.frameId)),
                                   *(const FrameMsgBuildLayers*)data);
        return 0;
    case VN_PROFESSION_MSG_GET: *(unsigned*)result = (unsigned)FrameGetUserData(hdr.frameId); return 0;
    case VN_PROFESSION_MSG_SET: {
        unsigned profession = (unsigned)(uintptr_t)data;
        // Stored before the frame is invalidated, because the redraw reads the profession from
        // here. The image, the tooltip and the answer to VN_PROFESSION_MSG_GET then agree.
        FrameSetUserData(hdr.frameId, profession);
        CtlBtnSetImage(hdr.frameId, s_professionArt.images, ProfessionImage(profession));
        FrameInvalidate(hdr.frameId);
        const CodedString* name = TextEncodeId(ConstCharGetProfessionName(profession));
        UiTipSetText(hdr.frameId, 0, name);
        FrameSetTooltipStyle(hdr.frameId, 8, 1, {0, 0});
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}
