// The trade window. One request waits at a time; the revoke queue takes items (0: a lowered gold amount) back out
// of the own offer one by one, first stepping a submitted or accepted offer back to editing.
#include "Ui/Game/Items/GmTrade.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/CharCli.h"
#include "Chat/Chat.h"
#include "Comm/CommCli.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Item/Cli/ItemCli.h"
#include "Trade/Cli/TradeCli.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Items/GmGold.h"
#include "Ui/Game/Items/GmTradeCart.h"
#include "Ui/Ui.h"

namespace {

// The order matters: Unlock treats the range from TRADE_STATE_OFFER to TRADE_STATE_ACCEPTED as the
// states in which the modify button works. TRADE_STATE_NONE means that just the prompt with its
// decline and view buttons exists, so code that touches the offer's controls must rule it out
// first. TRADE_STATE_CLOSED lasts only from a successful cancel to the Close call in Finish.
enum : unsigned {
    TRADE_STATE_NONE = 0,
    TRADE_STATE_OFFER = 1,
    TRADE_STATE_SUBMITTED = 2,
    TRADE_STATE_ACCEPTED = 3,
    TRADE_STATE_LOCKED = 4,
    TRADE_STATE_CLOSED = 5,
};
// The request whose answer is awaited, kept in m_transaction. The answer messages carry no request
// kind that is read here, so Finish relies on this value to pick the state change.
enum : unsigned {
    TRADE_TRANSACT_NONE = 0,
    TRADE_TRANSACT_CANCEL = 1,
    TRADE_TRANSACT_ACCEPT = 2,
    TRADE_TRANSACT_UNACCEPT = 3,
    TRADE_TRANSACT_ADD_ITEM = 4,
    TRADE_TRANSACT_REVOKE = 5,
    TRADE_TRANSACT_SUBMIT = 6,
    TRADE_TRANSACT_UNSUBMIT = 7,
};
// Flags: the partner withdrew a submitted offer; the partner's offer is submitted and shown.
constexpr unsigned FLAG_WITHDRAWN = 0x1, FLAG_PARTNER_OFFER = 0x2;

constexpr unsigned BUTTON_STYLE = 0x40300, TEXT_STYLE = 0x20300, TIP_TEXT_STYLE = 0x24300, PROMPT_STYLE = 0x40300;
constexpr unsigned CART_PARTNER_STYLE = 0x1300, CART_PLAYER_STYLE = 0x300;
constexpr unsigned GOLD_PARTNER_STYLE = 0x80300, GOLD_PLAYER_STYLE = 0x4300, WARNING_STYLE = 0x294030;
constexpr uint32_t WARN_COLOR = 0xFFFC423B;
constexpr unsigned DIALOG_CLASS_FLAGS = 0x30;
constexpr uint32_t DATA_FLAG_WARN = 0x40000000, DATA_FLAG_COUNTED = 0x80000;
constexpr unsigned NAME_PLAIN = 1, NAME_COUNTED = 1027;
constexpr float BUTTON_MIN_WIDTH = 100, BUTTON_GAP = 4, ROW_MIN_HEIGHT = 14, ROW_GAP = 8;
// Content sound files.
constexpr uint32_t SOUND_TRADE_CLOSED = 144762, SOUND_TRADE_DONE = 144763;

constexpr TextStringId TEXT_MODIFY = 1107, TEXT_CANCEL = 24, TEXT_ACCEPT = 35, TEXT_PARTNER_OFFER = 1104,
                       TEXT_PARTNER_MODIFYING = 73528, TEXT_WARN_MODIFIED = 40466, TEXT_PLAYER_OFFER = 1106,
                       TEXT_PROMPT = 1108, TEXT_DECLINE = 19, TEXT_VIEW = 1109, TEXT_TITLE = 1099,
                       TEXT_PARTNER_WITHDREW = 1105, TEXT_SUBMITTED = 1102, TEXT_LOCKED = 100298,
                       TEXT_WARN_DETAIL = 1110, TEXT_WARN_FLAGGED = 77619, TEXT_WARN_QUESTION = 77620, TEXT_YES = 25,
                       TEXT_NO = 26, TEXT_JOIN_WARNING = 2, TEXT_JOIN_OFFER = 9, TEXT_RECEIVED = 1100, TEXT_GAVE = 1101,
                       TEXT_NOTICE = 1103, TEXT_CLOSED = 1113;
// Tags for TextEncode: each value in its argument list follows one of these, and a 0 ends the
// list. A wrong tag makes the next value be read as another type.
constexpr unsigned PARAM_TEXT = 7, PARAM_NUMBER = 1, PARAM_CODED = 10, PARAM_CODED_2 = 11;

// A view of one side's offer as the trade client holds it. The items pointer is borrowed and
// nothing here frees it, so fetch an Offer anew for each use and don't keep it across messages.
struct Offer {
    uint32_t gold;
    unsigned count;
    const TradeCliEntry* items;
};

Offer PartnerOffer() {
    Offer offer;
    TradeCliGetPartnerOffer(&offer.gold, &offer.count, &offer.items);
    if (!offer.items) offer.count = 0; // a count without items is an empty offer
    return offer;
}

Offer OwnOffer() {
    Offer offer;
    TradeCliGetOwnOffer(&offer.gold, &offer.count, &offer.items);
    if (!offer.items) offer.count = 0;
    return offer;
}

// Puts the separator between entries only. A null list starts with the text itself: A then B gives
// "A", then "A", join, "B". Callers can therefore start from null and test the result for null to
// learn whether anything was added.
const CodedString* Join(const CodedString* list, TextStringId join, const CodedString* text) {
    return list ? TextConcatCoded(TextConcatId(list, join), text) : text;
}

// The item names of an offer joined by text 9, then its gold; null for an empty offer.
const CodedString* OfferList(const Offer& offer) {
    const CodedString* list = nullptr;
    for (unsigned i = 0; i < offer.count; ++i) {
        const TradeCliEntry& entry = offer.items[i];
        // This has to come before ItemCliGetData, whose result is dereferenced at once.
        if (!ItemCliValidate(entry.itemId)) continue;
        bool counted = ItemCliGetData(entry.itemId)->flags & DATA_FLAG_COUNTED;
        // The quantity goes into the name only for items with the counted flag; others are asked
        // for with 0 and the plain form.
        const ItemCliNameRequest request = {entry.itemId, counted ? NAME_COUNTED : NAME_PLAIN,
                                            counted ? entry.quantity : 0};
        list = Join(list, TEXT_JOIN_OFFER, ItemCliGetName(request));
    }
    if (offer.gold) list = Join(list, TEXT_JOIN_OFFER, ItemCliGetGoldText(offer.gold, false));
    return list;
}

class CTradeWindow : public CUiCtlFrame {
public:
    // The create parameter is a pointer to two words: whether to ask first with the prompt, and
    // the partner's id. With the first word 0 the offer is built right away; otherwise View builds
    // it later.
    void OnFrameCreate(void* data) override {
        const uint32_t* param = (const uint32_t*)*(const uintptr_t*)data;
        if (!param) FATAL("msg.createParam");
        m_partner = param[1];
        m_revokeQueue.SetGrowthStep(8);
        // DlgTradeProc lists the same nine codes and hands them to Message. A new trade message
        // needs an entry in both places and a case in Message.
        for (unsigned code : {UI_MSG_TRADE_ENDED, UI_MSG_TRADE_PARTNER_OFFER, UI_MSG_TRADE_DONE,
                              UI_MSG_TRADE_PARTNER_NOTICE, UI_MSG_TRADE_OFFER_CLEARED, UI_MSG_TRADE_PARTNER_ACCEPTED,
                              UI_MSG_TRADE_STATUS, UI_MSG_TRADE_REQUEST_FAILED, UI_MSG_TRADE_REQUEST_DONE})
            FrameRegisterMsg(m_frameId, code);
        const Name name = PartnerName();
        FrameSetTitle(m_frameId, TextEncode(TEXT_TITLE, name.type, name.text, 0u));
        if (param[0]) {
            m_state = TRADE_STATE_NONE;
            Create(PROMPT_STYLE, GM_TRADE_CHILD_PROMPT, CtlTextProc, TextEncode(TEXT_PROMPT, name.type, name.text, 0u),
                   u"TxtPrompt");
            CreateButton(GM_TRADE_CHILD_DECLINE, TEXT_DECLINE, u"BtnDecline");
            CreateButton(GM_TRADE_CHILD_VIEW, TEXT_VIEW, u"BtnView");
            return;
        }
        m_state = TRADE_STATE_OFFER;
        // Set whenever the offer is shown, here or in View. Close and Done set it back to null.
        TradeCliSetPartnerName(CharCliPlayerGetCharNameRaw(m_partner));
        BuildOffer();
    }
    void OnFrameDestroy() override { m_revokeQueue.Free(); }
    // Closing is a request to the trade client, not a direct act: the result is set to 1, a cancel
    // is sent, and the frame goes only when Close destroys it after the answer. While another
    // request waits, the attempt is dropped and the user has to close again.
    void OnFrameQueryClose(void* result) override {
        *(uint32_t*)result = 1;
        if (m_transaction != TRADE_TRANSACT_NONE || m_state == TRADE_STATE_CLOSED) return;
        if (!TradeCliCancel()) return Refused("cancel");
        // Without a session the trade client sends nothing and no answer will come.
        if (!TradeCliIsRequestPending()) return Close(m_state);
        Begin(TRADE_TRANSACT_CANCEL);
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        switch (notify.childCode) {
        case GM_TRADE_CHILD_MODIFY:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) Modify();
            break;
        case GM_TRADE_CHILD_ACCEPT:
            // Accept does not look at the running transaction itself, unlike Modify, so the test
            // has to stand here.
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK && m_transaction == TRADE_TRANSACT_NONE) Accept();
            break;
        case GM_TRADE_CHILD_CANCEL:
        case GM_TRADE_CHILD_DECLINE:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) FrameClose(m_frameId);
            break;
        case GM_TRADE_CHILD_VIEW:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) View();
            break;
        case GM_TRADE_CHILD_CART_PLAYER:
            if (notify.notifyId == GM_TRADE_CART_NOTIFY_ADDED) Added(*(const GmTradeCartItem*)notify.data);
            // A removal is queued even while another request waits; RunRevokeQueue then does
            // nothing and Finish picks the item up later. In the locked state nothing can be
            // withdrawn, so the removal is not queued.
            if (notify.notifyId == GM_TRADE_CART_NOTIFY_REMOVED && m_state != TRADE_STATE_LOCKED) {
                m_revokeQueue.Add(((const GmTradeCartItem*)notify.data)->itemId);
                RunRevokeQueue();
            }
            break;
        case GM_TRADE_CHILD_GOLD_PLAYER:
            if (notify.notifyId == GM_GOLD_EDIT_NOTIFY_VALUE) GoldChanged((uint32_t)(uintptr_t)notify.data);
            break;
        case GM_TRADE_CHILD_WARNING:
            // Button 6 is the one Accept labels with TEXT_YES. The other button needs no action
            // here, as no request has been sent before the question is answered.
            if (notify.notifyId != DLG_MSG_NOTIFY_BTN_6 || m_transaction != TRADE_TRANSACT_NONE) break;
            if (m_state != TRADE_STATE_SUBMITTED) break; // the offer changed while the box was open
            // Finish moves the state from submitted to accepted once this request succeeds.
            Request(TRADE_TRANSACT_ACCEPT, TradeCliSubmitOffer(), "accept");
            break;
        }
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        Layout(layout.width, layout.height);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 size = Measure();
        measure.size[0] = size.x;
        measure.size[1] = size.y;
    }

    // Returns 0 for a message it handled and 1 for the rest. Close and Done destroy the frame, so
    // their cases return at once and use no member afterwards.
    unsigned Message(unsigned msgId, void* data, void* result) {
        switch (msgId) {
        case GM_TRADE_MSG_VIEW:
            // Goes through the button, so that a view asked for by message takes the same path as
            // one made by the user.
            if (m_state == TRADE_STATE_NONE) CtlBtnClick(Child(GM_TRADE_CHILD_VIEW));
            return 0;
        case GM_TRADE_MSG_IS_OFFER_SHOWN: *(uint32_t*)result = m_state != TRADE_STATE_NONE; return 0;
        case GM_TRADE_MSG_GET_PARTNER: *(uint32_t*)result = m_partner; return 0;
        case UI_MSG_TRADE_ENDED: Close(m_state); return 0;
        case UI_MSG_TRADE_PARTNER_OFFER:
            // The flag is kept even while the prompt is up, because BuildOffer reads it later. The
            // refresh has to wait, since the offer's controls do not exist yet.
            m_flags |= FLAG_PARTNER_OFFER;
            if (m_state == TRADE_STATE_NONE) return 0;
            EnableAccept();
            RefreshPartner();
            return 0;
        case UI_MSG_TRADE_DONE: Done(); return 0;
        case UI_MSG_TRADE_PARTNER_NOTICE: {
            const Name name = PartnerName();
            CommCliShowCodedText(CHAT_CHANNEL_NOTICES, TextEncode(TEXT_NOTICE, name.type, name.text, 0u));
            return 0;
        }
        case UI_MSG_TRADE_OFFER_CLEARED:
            // FLAG_WITHDRAWN is set here and never cleared, so each later offer of this partner is
            // shown with the modified warning over it.
            m_flags = (m_flags & ~FLAG_PARTNER_OFFER) | FLAG_WITHDRAWN;
            if (m_state == TRADE_STATE_NONE) return 0;
            // The acceptance was for the offer that is now gone, so the player falls back to
            // submitted and has to accept the next one anew.
            if (m_state == TRADE_STATE_ACCEPTED) m_state = TRADE_STATE_SUBMITTED;
            // The box names items of the withdrawn offer; left open, its answer would apply to a
            // different one.
            if (FrameId box = Child(GM_TRADE_CHILD_WARNING)) FrameDestroy(box);
            RefreshPartner();
            EnableAccept();
            return 0;
        case UI_MSG_TRADE_PARTNER_ACCEPTED:
            if (m_state == TRADE_STATE_NONE) return 0; // nothing of the player's was offered yet
            // Set even while a request waits. That is why Finish tests the current state before it
            // changes it: a late answer must not undo the lock.
            m_state = TRADE_STATE_LOCKED;
            FrameSendMsg(Child(GM_TRADE_CHILD_CART_PLAYER), GM_TRADE_CART_MSG_LOCK, (void*)1, nullptr);
            FrameSendMsg(Child(GM_TRADE_CHILD_GOLD_PLAYER), GM_GOLD_EDIT_MSG_TRACK, nullptr, nullptr);
            // With a request still waiting, Finish does both steps when the answer comes.
            // Otherwise they run now: in the locked state RunRevokeQueue sends no request but puts
            // the items back, so Unlock can follow directly.
            if (m_transaction == TRADE_TRANSACT_NONE) {
                RunRevokeQueue();
                Unlock();
            }
            return 0;
        case UI_MSG_TRADE_STATUS:
            // Stored in every state, so that BuildOffer can show a status that arrived during the
            // prompt. The text itself is refreshed only while the partner's offer is hidden, as it
            // is not visible otherwise.
            m_status = *(const uint32_t*)data;
            if (m_state != TRADE_STATE_NONE && !(m_flags & FLAG_PARTNER_OFFER)) SetStatusText();
            return 0;
        case UI_MSG_TRADE_REQUEST_FAILED: Finish(false); return 0;
        case UI_MSG_TRADE_REQUEST_DONE: Finish(true); return 0;
        }
        return 1;
    }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    // The partner's name as a text's first string: his coded display name, or nothing while the client knows none.
    struct Name {
        unsigned type;
        const char16_t* text;
    };
    Name PartnerName() const {
        const CodedString* name = CharCliPlayerGetName(m_partner);
        return name ? Name{PARAM_CODED, name} : Name{PARAM_TEXT, u""};
    }
    FrameId Create(unsigned style, unsigned code, FrameProc proc, const CodedString* text, const char16_t* name) {
        return FrameCreate(m_frameId, style, code, proc, (uintptr_t)text, name);
    }
    void CreateButton(unsigned code, TextStringId text, const char16_t* name) {
        Create(BUTTON_STYLE, code, UiCtlBtnProc, TextEncodeId(text), name);
    }

    // Runs once per window, from OnFrameCreate or from View. Messages may have set m_flags and
    // m_status before that, so it ends by bringing the new controls in line with them.
    void BuildOffer() {
        CreateButton(GM_TRADE_CHILD_MODIFY, TEXT_MODIFY, u"BtnModify");
        CreateButton(GM_TRADE_CHILD_CANCEL, TEXT_CANCEL, u"BtnCancel");
        CreateButton(GM_TRADE_CHILD_ACCEPT, TEXT_ACCEPT, u"BtnAccept");
        const Name name = PartnerName();
        Create(TEXT_STYLE, GM_TRADE_CHILD_PARTNER_OFFER, CtlTextProc,
               TextEncode(TEXT_PARTNER_OFFER, name.type, name.text, 0u), u"TxtPartnerOffer");
        FrameCreate(m_frameId, GOLD_PARTNER_STYLE, GM_TRADE_CHILD_GOLD_PARTNER, GmGoldProc, 0, u"GoldPartner");
        // Created without text: SetStatusText fills it in, at the end of BuildOffer or when a
        // status message comes.
        FrameId modifying =
            Create(TIP_TEXT_STYLE, GM_TRADE_CHILD_PARTNER_MODIFYING, CtlTextProc, nullptr, u"TxtPartnerModifying");
        FrameAddClass(modifying, UiCtlTipProc, 0);
        FrameId warn = Create(TIP_TEXT_STYLE, GM_TRADE_CHILD_WARN_MODIFIED, CtlTextProc,
                              TextEncodeId(TEXT_WARN_MODIFIED), u"TxtWarnModified");
        FrameAddClass(warn, UiCtlTipProc, 0);
        // The warning is laid out over the middle of the partner's cart, so it needs a layer of
        // its own to stay in front.
        FrameSetLayer(warn, 1);
        FrameSendMsg(warn, CTL_TEXT_MSG_SET_COLOR, (void*)&WARN_COLOR, nullptr);
        Create(TEXT_STYLE, GM_TRADE_CHILD_PLAYER_OFFER, CtlTextProc, TextEncodeId(TEXT_PLAYER_OFFER),
               u"TxtPlayerOffer");
        FrameId gold =
            FrameCreate(m_frameId, GOLD_PLAYER_STYLE, GM_TRADE_CHILD_GOLD_PLAYER, GmGoldEditProc, 0, u"GoldEditPlayer");
        FrameSendMsg(gold, GM_GOLD_EDIT_MSG_TRACK, (void*)1, nullptr);
        FrameCreate(m_frameId, CART_PARTNER_STYLE, GM_TRADE_CHILD_CART_PARTNER, GmTradeCartProc, 0, u"CartPartner");
        FrameCreate(m_frameId, CART_PLAYER_STYLE, GM_TRADE_CHILD_CART_PLAYER, GmTradeCartProc, 0, u"CartPlayer");
        EnableAccept();
        RefreshPartner();
        if (!(m_flags & FLAG_PARTNER_OFFER)) SetStatusText();
    }

    // Turns the prompt into the offer. The state changes first and the prompt's three children go
    // before BuildOffer adds the others; a second call finds another state and returns, so nothing
    // is created twice.
    void View() {
        if (m_state != TRADE_STATE_NONE) return;
        m_state = TRADE_STATE_OFFER;
        for (unsigned code : {GM_TRADE_CHILD_PROMPT, GM_TRADE_CHILD_DECLINE, GM_TRADE_CHILD_VIEW})
            if (FrameId child = Child(code)) FrameDestroy(child);
        BuildOffer();
        TradeCliSetPartnerName(CharCliPlayerGetCharNameRaw(m_partner));
        FrameNotify(m_frameId, GM_TRADE_NOTIFY_VIEWED, nullptr, nullptr);
        FrameInvalidateRect(m_frameId);
    }

    // Accepting needs the player's own offer submitted, the partner's offer present and no request
    // waiting. Call it after a change to any of the three. The button is missing while the prompt
    // is up, hence the test for the child.
    void EnableAccept() {
        if (FrameId accept = Child(GM_TRADE_CHILD_ACCEPT))
            FrameEnable(accept, m_state == TRADE_STATE_SUBMITTED && (m_flags & FLAG_PARTNER_OFFER) &&
                                    m_transaction == TRADE_TRANSACT_NONE);
    }

    // Shows either the partner's heading, gold and cart, or the status text in their place. The
    // cart is emptied and filled again from the trade client each time, so repeated calls do not
    // double the items.
    void RefreshPartner() {
        bool shown = m_flags & FLAG_PARTNER_OFFER;
        FrameShow(Child(GM_TRADE_CHILD_PARTNER_MODIFYING), !shown);
        for (unsigned code : {GM_TRADE_CHILD_PARTNER_OFFER, GM_TRADE_CHILD_GOLD_PARTNER, GM_TRADE_CHILD_CART_PARTNER})
            FrameShow(Child(code), shown);
        // Shown only for an offer that came back after a withdrawal, not for the first one.
        FrameShow(Child(GM_TRADE_CHILD_WARN_MODIFIED), shown && (m_flags & FLAG_WITHDRAWN));
        const Offer offer = PartnerOffer();
        FrameSendMsg(Child(GM_TRADE_CHILD_GOLD_PARTNER), GM_GOLD_MSG_SET_AMOUNT, (void*)(uintptr_t)offer.gold, nullptr);
        FrameId cart = Child(GM_TRADE_CHILD_CART_PARTNER);
        FrameSendMsg(cart, GM_TRADE_CART_MSG_CLEAR, nullptr, nullptr);
        for (unsigned i = 0; i < offer.count; ++i) {
            const GmTradeCartItem item = {offer.items[i].itemId, offer.items[i].quantity};
            FrameSendMsg(cart, GM_TRADE_CART_MSG_ADD, (void*)&item, nullptr);
        }
        FrameInvalidateRect(m_frameId);
    }

    void SetStatusText() {
        TextStringId text = (m_flags & FLAG_WITHDRAWN) ? TEXT_PARTNER_WITHDREW : TEXT_PARTNER_MODIFYING;
        const Name name = PartnerName();
        CtlTextSetCodedText(Child(GM_TRADE_CHILD_PARTNER_MODIFYING),
                            TextEncode(text, name.type, name.text, PARAM_NUMBER, m_status, 0u));
    }

    // Buttons of the offer that are pressed in a state without an action do nothing.
    void Modify() {
        if (m_transaction != TRADE_TRANSACT_NONE) return;
        switch (m_state) {
        case TRADE_STATE_OFFER: {
            // The gold reaches the trade client only on submit, so it is read from the edit
            // control at this moment. Edits made before need no request.
            uint32_t gold = 0;
            FrameSendMsg(Child(GM_TRADE_CHILD_GOLD_PLAYER), GM_GOLD_EDIT_MSG_GET_VALUE, nullptr, &gold);
            return Request(TRADE_TRANSACT_SUBMIT, TradeCliSetGold(gold), "submit");
        }
        // Both this request and the one for an accepted offer lead back to TRADE_STATE_OFFER in
        // Finish; an accepted offer does not stop at submitted on the way.
        case TRADE_STATE_SUBMITTED: return Request(TRADE_TRANSACT_UNSUBMIT, TradeCliReleaseGold(), "unsubmit");
        case TRADE_STATE_ACCEPTED: return Request(TRADE_TRANSACT_UNACCEPT, TradeCliAccept(), "unaccept");
        }
    }

    // Sorts the partner's items into two warning lists. With both empty the request goes out at
    // once; otherwise a box asks first and OnFrameChildNotify sends the request on its button 6.
    void Accept() {
        if (m_state != TRADE_STATE_SUBMITTED) return;
        const CodedString* detailed = nullptr;
        const CodedString* flagged = nullptr;
        const Offer offer = PartnerOffer();
        for (unsigned i = 0; i < offer.count; ++i) {
            ItemId item = offer.items[i].itemId;
            if (!ItemCliValidate(item)) continue;
            const CodedString* name = ItemCliGetName({item, NAME_PLAIN, 0});
            // The flag wins over the detail: an item with both is named once, under the flagged
            // heading.
            if (ItemCliGetData(item)->flags & DATA_FLAG_WARN)
                flagged = Join(flagged, TEXT_JOIN_WARNING, name);
            else if (ItemCliHasDetail(item))
                detailed = Join(detailed, TEXT_JOIN_WARNING, name);
        }
        if (!detailed && !flagged) return Request(TRADE_TRANSACT_ACCEPT, TradeCliSubmitOffer(), "accept");
        const CodedString* text = nullptr;
        // Adds a heading with its names and two separators to the text, or nothing for an empty
        // list. With only flagged items the text is that one section followed by the question.
        auto section = [&](TextStringId heading, const CodedString* names) {
            if (!names) return;
            const CodedString* part = TextEncode(heading, PARAM_CODED, names, 0u);
            part = TextConcatId(TextConcatId(part, TEXT_JOIN_WARNING), TEXT_JOIN_WARNING);
            text = text ? TextConcatCoded(text, part) : part;
        };
        section(TEXT_WARN_DETAIL, detailed);
        section(TEXT_WARN_FLAGGED, flagged);
        // The text cannot be null here, because the early return above has ruled out two empty
        // lists.
        text = TextConcatId(text, TEXT_WARN_QUESTION);
        if (FrameId old = Child(GM_TRADE_CHILD_WARNING)) FrameDestroy(old);
        // The create parameter is the address of the local text pointer, which is valid only until
        // Accept returns.
        FrameId box =
            FrameCreate(m_frameId, WARNING_STYLE, GM_TRADE_CHILD_WARNING, UiCtlDlgMsgProc, (uintptr_t)&text, nullptr);
        FrameAddClass(box, UiCtlDlgProc, 0);
        DlgMsgSetButtonText(box, DLG_MSG_CHILD_BTN_6, TextEncodeId(TEXT_YES));
        DlgMsgSetButtonText(box, DLG_MSG_CHILD_BTN_4, TextEncodeId(TEXT_NO));
    }

    // The cart gets exactly one answer for each item it reports: a refusal here, when a request is
    // waiting or the client declines, or a confirmation or refusal from Finish once the request is
    // answered.
    void Added(const GmTradeCartItem& item) {
        FrameId cart = Child(GM_TRADE_CHILD_CART_PLAYER);
        if (m_transaction != TRADE_TRANSACT_NONE)
            return (void)FrameSendMsg(cart, GM_TRADE_CART_MSG_REFUSE, nullptr, nullptr);
        if (!TradeCliAddItem(item.itemId, item.quantity)) {
            FrameSendMsg(cart, GM_TRADE_CART_MSG_REFUSE, nullptr, nullptr);
            return Refused("add item");
        }
        Begin(TRADE_TRANSACT_ADD_ITEM);
    }

    // Only a lowered amount matters once the offer is submitted. With 500 offered and 300 left, 0
    // is queued, the offer steps back to editing, and the 0 is then dropped without a request. A
    // queue that holds something already leads back to editing, so no second entry is needed.
    void GoldChanged(uint32_t gold) {
        if (m_state != TRADE_STATE_SUBMITTED && m_state != TRADE_STATE_ACCEPTED) return;
        if (m_revokeQueue.Count() || gold >= OwnOffer().gold) return;
        m_revokeQueue.Add(0);
        RunRevokeQueue();
    }

    void Refused(const char* what) {
        LogMsgA(LOG_TYPE_ERROR, "Trade: the trade client refused the %s request in state %u", what, m_state);
    }
    // The client call has already run as the argument when this is entered, so callers must make
    // sure beforehand that no transaction is waiting. A refused call is logged and leaves state
    // and controls as they were.
    void Request(unsigned transaction, bool sent, const char* what) {
        if (!sent) return Refused(what);
        Begin(transaction);
    }

    // Marks the request as waiting and turns off the controls that could start another. Finish and
    // Unlock turn them on again.
    void Begin(unsigned transaction) {
        ASSERT_TEXT(m_transaction == TRADE_TRANSACT_NONE, "m_tradeTransaction == TRADE_TRANSACT_NONE");
        m_transaction = transaction;
        // Only the prompt's buttons exist in this state; the controls below are not created yet.
        if (m_state == TRADE_STATE_NONE) {
            FrameEnable(Child(GM_TRADE_CHILD_VIEW), 0);
            FrameEnable(Child(GM_TRADE_CHILD_DECLINE), 0);
            return;
        }
        FrameSendMsg(Child(GM_TRADE_CHILD_CART_PLAYER), GM_TRADE_CART_MSG_SET_READ_ONLY, (void*)1, nullptr);
        for (unsigned code :
             {GM_TRADE_CHILD_GOLD_PLAYER, GM_TRADE_CHILD_ACCEPT, GM_TRADE_CHILD_CANCEL, GM_TRADE_CHILD_MODIFY})
            FrameEnable(Child(code), 0);
    }

    // Applies the answer to the waiting request, then either starts the next revoke step or frees
    // the controls. An answer with no request waiting is ignored.
    void Finish(bool success) {
        if (m_transaction == TRADE_TRANSACT_NONE) return;
        // Close needs the state from before the cancel, since TRADE_STATE_CLOSED no longer tells
        // whether the offer had been shown.
        const unsigned before = m_state;
        FrameId cart = Child(GM_TRADE_CHILD_CART_PLAYER);
        switch (m_transaction) {
        case TRADE_TRANSACT_CANCEL:
            if (success) m_state = TRADE_STATE_CLOSED;
            break;
        case TRADE_TRANSACT_ACCEPT:
            // The partner's acceptance may have locked the trade in the meantime, so only a state
            // that is still submitted moves on.
            if (success && m_state == TRADE_STATE_SUBMITTED) m_state = TRADE_STATE_ACCEPTED;
            break;
        case TRADE_TRANSACT_UNACCEPT:
        case TRADE_TRANSACT_UNSUBMIT:
            if (success && m_state != TRADE_STATE_LOCKED) m_state = TRADE_STATE_OFFER;
            break;
        case TRADE_TRANSACT_SUBMIT:
            if (success && m_state == TRADE_STATE_OFFER) m_state = TRADE_STATE_SUBMITTED;
            break;
        case TRADE_TRANSACT_ADD_ITEM:
            FrameSendMsg(cart, success ? GM_TRADE_CART_MSG_CONFIRM : GM_TRADE_CART_MSG_REFUSE, nullptr, nullptr);
            break;
        case TRADE_TRANSACT_REVOKE:
            // The head leaves the queue whether the request succeeded or failed, so the next run
            // goes on to the item after it. Order is kept because the request was for entry 0.
            if (m_revokeQueue.Count()) m_revokeQueue.DeleteOrdered(0);
            break;
        default: ASSERT_SWITCH(m_transaction);
        }
        // Must be cleared before RunRevokeQueue, which returns at once while a transaction is set.
        m_transaction = TRADE_TRANSACT_NONE;
        if (m_state == TRADE_STATE_CLOSED) return Close(before);
        RunRevokeQueue();
        // The queue has started another request, so the controls stay off until its answer comes.
        if (m_transaction != TRADE_TRANSACT_NONE) return;
        Unlock();
    }

    // Sets the controls to what the current state allows: cart and gold are open for edits only in
    // TRADE_STATE_OFFER, the modify button works up to TRADE_STATE_ACCEPTED, and cancel works in
    // each state with an offer. Call it only with no request waiting.
    void Unlock() {
        if (m_state == TRADE_STATE_NONE) {
            FrameEnable(Child(GM_TRADE_CHILD_VIEW), 1);
            FrameEnable(Child(GM_TRADE_CHILD_DECLINE), 1);
            return;
        }
        bool offer = m_state == TRADE_STATE_OFFER;
        FrameSendMsg(Child(GM_TRADE_CHILD_CART_PLAYER), GM_TRADE_CART_MSG_SET_READ_ONLY, (void*)(uintptr_t)!offer,
                     nullptr);
        FrameEnable(Child(GM_TRADE_CHILD_GOLD_PLAYER), offer);
        FrameEnable(Child(GM_TRADE_CHILD_CANCEL), 1);
        FrameId modify = Child(GM_TRADE_CHILD_MODIFY);
        FrameEnable(modify, m_state >= TRADE_STATE_OFFER && m_state <= TRADE_STATE_ACCEPTED);
        // Three labels: editing, submitted or accepted, and locked.
        TextStringId label = offer ? TEXT_MODIFY : m_state <= TRADE_STATE_ACCEPTED ? TEXT_SUBMITTED : TEXT_LOCKED;
        CtlBtnSetCodedText(modify, TextEncodeId(label));
        EnableAccept();
    }

    // Takes one step per call, and Finish calls it again after each answer. With item 7 queued in
    // an accepted offer, the first call sends the unaccept, the next one finds the offer in
    // editing and removes item 7, and the last finds the queue empty so that Finish unlocks the
    // controls.
    void RunRevokeQueue() {
        if (!m_revokeQueue.Count() || m_transaction != TRADE_TRANSACT_NONE) return;
        switch (m_state) {
        case TRADE_STATE_OFFER: {
            const Offer own = OwnOffer();
            // Gold needs no request while the offer is edited; an item the offer does not hold needs none either.
            while (m_revokeQueue.Count() && !Holds(own, m_revokeQueue[0]))
                m_revokeQueue.DeleteOrdered(0);
            if (m_revokeQueue.Count()) Request(TRADE_TRANSACT_REVOKE, TradeCliRemoveItem(m_revokeQueue[0]), "revoke");
            return;
        }
        case TRADE_STATE_SUBMITTED: return Request(TRADE_TRANSACT_UNSUBMIT, TradeCliReleaseGold(), "unsubmit");
        case TRADE_STATE_ACCEPTED: return Request(TRADE_TRANSACT_UNACCEPT, TradeCliAccept(), "unaccept");
        case TRADE_STATE_LOCKED: return PutBack();
        }
    }

    static bool Holds(const Offer& offer, uint32_t itemId) {
        // 0 is the queue's mark for lowered gold and never counts as a held item, which lets the
        // loop in RunRevokeQueue drop it.
        if (!itemId) return false;
        for (unsigned i = 0; i < offer.count; ++i)
            if (offer.items[i].itemId == itemId) return true;
        return false;
    }

    // The locked trade refuses withdrawals: the items go back into the cart, which then shows what the offer holds.
    void PutBack() {
        const Offer own = OwnOffer();
        FrameId cart = Child(GM_TRADE_CHILD_CART_PLAYER);
        // An entry without a match in the own offer, such as the 0 for gold, puts nothing back.
        for (unsigned i = 0; i < m_revokeQueue.Count(); ++i) {
            for (unsigned j = 0; j < own.count; ++j) {
                if (own.items[j].itemId != m_revokeQueue[i]) continue;
                const GmTradeCartItem item = {own.items[j].itemId, own.items[j].quantity};
                FrameSendMsg(cart, GM_TRADE_CART_MSG_ADD, (void*)&item, nullptr);
                break;
            }
        }
        // Emptying the queue ends the revoke; the entries would otherwise be put into the cart
        // again on the next run.
        m_revokeQueue.Free();
    }

    // Takes the state from before the closing. With TRADE_STATE_NONE the partner's name was never
    // set and no view was announced, so both steps are left out. The sound comes after the frame
    // is destroyed and uses no member.
    void Close(unsigned stateBefore) {
        if (stateBefore != TRADE_STATE_NONE) {
            TradeCliSetPartnerName(nullptr);
            FrameNotify(m_frameId, GM_TRADE_NOTIFY_ENDED, nullptr, nullptr);
        }
        CommCliShowCodedText(CHAT_CHANNEL_NOTICES, TextEncodeId(TEXT_CLOSED));
        FrameDestroy(m_frameId);
        UiPlaySoundFile(SOUND_TRADE_CLOSED);
    }

    // Writes what was received and given to the chat, leaving out the line of a side that offered
    // nothing. Both lists are read from the trade client before the partner's name is cleared and
    // the frame destroyed.
    void Done() {
        const Name name = PartnerName();
        if (const CodedString* received = OfferList(PartnerOffer()))
            CommCliShowCodedText(CHAT_CHANNEL_NOTICES,
                                 TextEncode(TEXT_RECEIVED, name.type, name.text, PARAM_CODED_2, received, 0u));
        if (const CodedString* gave = OfferList(OwnOffer()))
            CommCliShowCodedText(CHAT_CHANNEL_NOTICES,
                                 TextEncode(TEXT_GAVE, name.type, name.text, PARAM_CODED_2, gave, 0u));
        TradeCliSetPartnerName(nullptr);
        FrameNotify(m_frameId, GM_TRADE_NOTIFY_ENDED, nullptr, nullptr);
        FrameDestroy(m_frameId);
        UiPlaySoundFile(SOUND_TRADE_DONE);
    }

    // Rows from the top: the partner's heading and gold, the partner's cart, half a line, the player's heading and
    // gold edit, the player's cart; the buttons along the bottom, right-aligned.
    float Row(unsigned textCode, unsigned goldCode, float top, float width) const {
        Vec2 text = FrameGetPreferredSize(Child(textCode)), gold = FrameGetPreferredSize(Child(goldCode));
        float height = std::max({ROW_MIN_HEIGHT, text.y, gold.y});
        if (top < 0) return height;
        FrameSetRect(Child(textCode), {0, top - height}, {std::min(text.x, width), height});
        FrameSetRect(Child(goldCode), {std::min(text.x, width) + ROW_GAP, top - height}, gold);
        return height;
    }
    // Walks the codes backwards so that the last one ends at the right edge. In a width of 300,
    // buttons of 80 and 120 land at 76 and 180, the first widened to 100. The result depends on
    // the mode: the row's height when placing, the total width (224 here) when measuring.
    float Buttons(std::initializer_list<unsigned> codes, float width, bool place) const {
        float x = width, height = 0, total = 0;
        for (auto it = std::rbegin(codes); it != std::rend(codes); ++it) {
            Vec2 size = FrameGetPreferredSize(Child(*it));
            size.x = std::max(size.x, BUTTON_MIN_WIDTH);
            x -= size.x;
            if (place) FrameSetRect(Child(*it), {x, 0}, size);
            x -= BUTTON_GAP;
            total += size.x + (total ? BUTTON_GAP : 0);
            height = std::max(height, size.y);
        }
        return place ? height : total;
    }
    // One walk serves both layout and measuring, so the two use the same order of rows. When
    // placing, the returned size has no use; when measuring, no rectangle is set and the given
    // width and height do not count for the offer's rows.
    Vec2 Stack(float width, float height, bool place) const {
        const float line = FrameGetTextHeight(m_frameId);
        if (m_state == TRADE_STATE_NONE) {
            Vec2 prompt = FrameGetPreferredSizeWithin(Child(GM_TRADE_CHILD_PROMPT), {width, 0});
            float buttons = Buttons({GM_TRADE_CHILD_DECLINE, GM_TRADE_CHILD_VIEW}, width, place);
            if (place) FrameSetRect(Child(GM_TRADE_CHILD_PROMPT), {0, height - prompt.y}, {width, prompt.y});
            return {std::max(prompt.x, buttons), prompt.y + line / 2 + (place ? 0 : buttons)};
        }
        // The -1 is Row's sign to measure only.
        float top = place ? height : -1, used = 0;
        float row = Row(GM_TRADE_CHILD_PARTNER_OFFER, GM_TRADE_CHILD_GOLD_PARTNER, top, width);
        // Shares the row with the partner's heading and gold; RefreshPartner shows one or the
        // other, never both.
        if (place) FrameSetRect(Child(GM_TRADE_CHILD_PARTNER_MODIFYING), {0, top - row}, {width, row});
        used += row;
        // The player's cart gets this same height further down, so both carts are drawn equally
        // tall.
        Vec2 cart = FrameGetPreferredSize(Child(GM_TRADE_CHILD_CART_PARTNER));
        if (place) {
            FrameSetRect(Child(GM_TRADE_CHILD_CART_PARTNER), {0, height - used - cart.y}, {width, cart.y});
            Vec2 warn = FrameGetPreferredSizeWithin(Child(GM_TRADE_CHILD_WARN_MODIFIED), {width, 0});
            // Centred on the partner's cart. With height 400, 24 used, a cart 100 high and a
            // warning 20 high, the cart spans 276 to 376 and the warning 316 to 336.
            FrameSetRect(Child(GM_TRADE_CHILD_WARN_MODIFIED),
                         {(width - warn.x) / 2, height - used - (cart.y + warn.y) / 2}, warn);
        }
        used += cart.y + line / 2;
        used += Row(GM_TRADE_CHILD_PLAYER_OFFER, GM_TRADE_CHILD_GOLD_PLAYER, place ? height - used : -1, width);
        if (place) FrameSetRect(Child(GM_TRADE_CHILD_CART_PLAYER), {0, height - used - cart.y}, {width, cart.y});
        used += cart.y;
        float buttons = Buttons({GM_TRADE_CHILD_CANCEL, GM_TRADE_CHILD_MODIFY, GM_TRADE_CHILD_ACCEPT}, width, place);
        if (place) return {};
        // Buttons gave the width in this mode, so the height of the button row is taken from the
        // modify button.
        Vec2 button = FrameGetPreferredSize(Child(GM_TRADE_CHILD_MODIFY));
        return {std::max(cart.x, buttons), used + line / 2 + button.y};
    }
    void Layout(float width, float height) { Stack(width, height, true); }
    Vec2 Measure() { return Stack(0, 0, false); }

    unsigned m_flags = 0;
    uint32_t m_status = 0;
    uint32_t m_partner = 0;
    // Item ids still to be taken out of the own offer, oldest first, with 0 for a lowered gold
    // amount. Entry 0 belongs to the request while a TRADE_TRANSACT_REVOKE waits, so new entries
    // may only be added at the end.
    TArray<uint32_t> m_revokeQueue;
    unsigned m_state = TRADE_STATE_NONE;
    unsigned m_transaction = TRADE_TRANSACT_NONE;
};

} // namespace

// Sends the window's own messages and the trade client's to Message, and leaves the rest to
// UiCtlInstanceProc, which works with the same CTradeWindow type.
unsigned DlgTradeProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        // The flags are added to those already there, so the base's own flags stay.
        const FrameMsgClassCreate& create = *(const FrameMsgClassCreate*)data;
        *create.baseProc = CtlDefDlgProc;
        *create.baseFlags |= DIALOG_CLASS_FLAGS;
        return 0;
    }
    case GM_TRADE_MSG_VIEW:
    case GM_TRADE_MSG_IS_OFFER_SHOWN:
    case GM_TRADE_MSG_GET_PARTNER:
    case UI_MSG_TRADE_ENDED:
    case UI_MSG_TRADE_PARTNER_OFFER:
    case UI_MSG_TRADE_DONE:
    case UI_MSG_TRADE_PARTNER_NOTICE:
    case UI_MSG_TRADE_OFFER_CLEARED:
    case UI_MSG_TRADE_PARTNER_ACCEPTED:
    case UI_MSG_TRADE_STATUS:
    case UI_MSG_TRADE_REQUEST_FAILED:
    case UI_MSG_TRADE_REQUEST_DONE:
        // With an empty slot there is no window object to call, and the message counts as handled.
        if (!*hdr.param) return 0;
        return static_cast<CTradeWindow*>(UiCtlInstanceGet(hdr))->Message(hdr.msgId, data, result);
    }
    return UiCtlInstanceProc<CTradeWindow>(header, data, result);
}
