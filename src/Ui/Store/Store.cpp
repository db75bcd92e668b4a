// The store's root frame: it owns the cart, runs the page state machine, talks to the network client's shop
// transactions and shows one set of pages per state over the backdrop (StoreBackdrop.cpp). Pages reach it through
// child notifications and the private store broadcasts. UI thread only.
#include "Ui/Store/Store.h"

#include <initializer_list>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Sound/Snd.h"
#include "Mission/Cli/MissionCli.h"
#include "Net/Cli/NetGameClient.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Store/StoreLocal.h"
#include "Ui/UiBox.h"
#include "Ui/UiLanguage.h"

namespace {

// The values index s_stateNames and s_stateForms and are the bit numbers in the page masks, so all
// three follow any renumbering. A run starts in GET_CATALOG, enters CHECKOUT when the catalog
// arrives, and drops from there to DISPLAY if the cart is empty. The categories and PROMO are
// reached by store messages, and CONFIRMATION by a successful checkout answer.
enum : uint32_t {
    STORE_STATE_CHECKOUT = 0,
    STORE_STATE_CONFIRMATION = 1,
    STORE_STATE_CREATE_LOGIN = 2,
    STORE_STATE_CREATE_NEW = 3,
    STORE_STATE_GET_CATALOG = 4,
    STORE_STATE_LOGIN_EXISTING = 5,
    STORE_STATE_PHONE_PAYMENT = 6,
    STORE_STATE_PROMO = 7,
    STORE_STATE_DISPLAY = 8,
    STORE_STATE_STORE_CAMPAIGN = 9,
    STORE_STATE_STORE_UPGRADE = 10,
    STORE_STATES = 11,
    // A way on that no transition takes: as a forward link it only enables the pages that need one.
    STORE_LINK_ONWARD = 11,
    // SetCategory adds the category number to this: 0 gives state 9 and 1 gives state 10, so the
    // two category states must stay adjacent.
    STORE_STATE_STORE_START = STORE_STATE_STORE_CAMPAIGN,
    STORE_STATE_STORE_LAST = STORE_STATE_STORE_UPGRADE,
};

// Child codes: the pages (the page table's rows), then the dialogs.
enum : unsigned {
    // The first eighteen codes double as row indexes of s_pages, because UpdateState creates row N
    // as child N. The dialogs start above the last row; a new page must not run into them.
    CHILD_CANCEL = 0,
    CHILD_NEXT = 1,
    CHILD_PREV = 2,
    CHILD_SHOP_PREV = 3,
    CHILD_CATEGORIES = 4,
    CHILD_CHECKOUT = 5,
    CHILD_CHECKOUT_NEXT = 6,
    CHILD_CONFIRM = 7,
    CHILD_CREATE_LOGIN = 8,
    CHILD_CREATE_NEW = 9,
    CHILD_NEW_NEXT = 10,
    CHILD_LOGO = 11,
    CHILD_PROMO = 12,
    CHILD_NAV_BAR = 13,
    CHILD_START_PAGE = 14,
    CHILD_STORE_BODY = 15,
    CHILD_TOP_BAR = 16,
    CHILD_WARNING = 17,
    CHILD_EMPTY_CART_QUESTION = 19,
    CHILD_CHECKOUT_WAIT = 20,
    CHILD_ACCOUNT_WAIT = 21,
    CHILD_NET_WAIT = 22,
    CHILD_CHECKOUT_NOTICE = 23,
    CHILD_START_ERROR = 24,
    CHILD_CATALOG_ERROR = 25,
    CHILD_CHECKOUT_ERROR = 26,
    CHILD_START_ERROR_11 = 27,
};

// Numbers repeat because their meaning depends on the direction and the partner: 85 from the
// navigation bar is a notification to leave, while 85 sent to it asks for the cart rectangle. Read
// each one only together with the child it belongs to.
enum : unsigned {
    NOTIFY_OK = 7,
    NOTIFY_CANCEL = 8,
    NAV_NOTIFY_CHECKOUT = 84,
    NAV_NOTIFY_LEAVE = 85,
    NAV_MSG_CART_RECT = 85,
    NAV_MSG_LEAVE = 86,
    NAV_MSG_CART_FILLED = 87,
    BODY_MSG_RESET = 84,
    CONFIRM_MSG_RESULT = 84,
    BOX_MSG_QUESTION_NO = 90,
    BOX_MSG_BUTTON_LABEL = 91,
    BOX_MSG_QUESTION_YES = 92,
    BOX_NOTIFY_CLOSED = 11,
    QUESTION_NOTIFY_YES = 12,
};

constexpr uint32_t LINK_NONE = UiInterfaceState::NONE;
constexpr uint32_t START_RESULT_ACCOUNT = 11;
constexpr uint32_t MUSIC_SLOT = 4;
constexpr uint32_t MUSIC_STORE_CLOSED = 0xF1145736;
constexpr float FADE_SECONDS = 0.25f;
constexpr TextStringId TEXT_CANCEL = 24, TEXT_PREV = 27, TEXT_NEXT = 28, TEXT_CHECKOUT = 37736, TEXT_WARNING = 40542,
                       TEXT_LOGO = 33141, TEXT_WAIT = 41250, TEXT_CHECKOUT_NOTICE = 41252, TEXT_OK = 23,
                       TEXT_EMPTY_CART = 38537, TEXT_YES = 25, TEXT_NO = 26, TEXT_LANGUAGE_STORE = 40930;
constexpr unsigned PARAM_REGION = 10;
constexpr unsigned LANGUAGE_USE_TEXT = 0;
constexpr uint32_t FILE_TOP_BAR = 200563, FILE_LOGO = 134737;
constexpr unsigned LOGO_LAYER = 5;

// Has no entry for STORE_LINK_ONWARD (11), so only a real state, 0 to 10, may be used as an index.
const char16_t* const s_stateNames[STORE_STATES] = {
    u"STORE_STATE_CHECKOUT",    u"STORE_STATE_CONFIRMATION",   u"STORE_STATE_CREATE_LOGIN",  u"STORE_STATE_CREATE_NEW",
    u"STORE_STATE_GET_CATALOG", u"STORE_STATE_LOGIN_EXISTING", u"STORE_STATE_PHONE_PAYMENT", u"STORE_STATE_PROMO",
    u"STORE_STATE_DISPLAY",     u"STORE_STATE_STORE_CAMPAIGN", u"STORE_STATE_STORE_UPGRADE",
};
// Null means that the state uses the "Store-Base" form alone.
const char16_t* const s_stateForms[STORE_STATES] = {
    u"Store-Checkout",
    nullptr,
    u"Store-CreateNew",
    u"Store-CreateNew",
    u"Store-Link",
    u"Store-Link",
    u"Store-PhonePay",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// The small pages of the root: skinned buttons that set their label and style bits themselves.
template <TextStringId TEXT, unsigned STYLE> unsigned ButtonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    // Chooses the base class and adds the style bits before the button exists. It returns without
    // FrameDefProc, unlike the other messages.
    case FRAME_MSG_CLASS_CREATE: {
        FrameMsgClassCreate& create = *(FrameMsgClassCreate*)data;
        *create.style |= STYLE | 0x40000;
        *create.baseProc = UiCtlBtnProc;
        return 0;
    }
    case FRAME_MSG_CREATE: {
        // The base button handles its creation first, so that the label is set on a finished
        // control.
        unsigned answer = FrameDefProc(hdr, data, result);
        CtlBtnSetCodedText(hdr->frameId, TextEncodeId(TEXT));
        return answer;
    }
    }
    return FrameDefProc(hdr, data, result);
}

unsigned WarningProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        FrameMsgClassCreate& create = *(FrameMsgClassCreate*)data;
        *create.baseProc = CtlTextProc;
        *create.baseCreateParam = (uintptr_t)TextEncodeId(TEXT_WARNING);
        return 0;
    }
    return FrameDefProc(hdr, data, result);
}

// Stretches one whole art file over the given rectangle: the art size is passed both as the image
// size and as the part to use.
void DrawArt(FrameId frame, uint32_t fileId, ImgDims art, const MathRect& rect, unsigned layer) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    FrameAddArt(frame, &rect, path, art, {0, 0}, art, 7, 18, layer, nullptr);
}

unsigned TopBarProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_BUILD_LAYERS)
        DrawArt(hdr->frameId, FILE_TOP_BAR, {256, 8}, ((const FrameMsgBuildLayers*)data)->frame, 0);
    return FrameDefProc(hdr, data, result);
}

unsigned LogoProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId logo = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        // The logo's caption is a text child of its own, so the art drawn for the logo frame's
        // layer does not contain the words.
        FrameId text = FrameCreate(logo, 0x4300, 0, CtlTextProc, (uintptr_t)TextEncodeId(TEXT_LOGO), nullptr);
        FrameSetTextStyle(text, 7);
        const uint32_t white = 0xFFFFFFFF;
        // This message takes the colour by address, not by value, hence the named local.
        FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, (void*)&white, nullptr);
        CtlSendValue89(text, 64);
        break;
    }
    case FRAME_MSG_BUILD_LAYERS:
        DrawArt(logo, FILE_LOGO, {512, 128}, ((const FrameMsgBuildLayers*)data)->frame, LOGO_LAYER);
        break;
    case FRAME_MSG_MOUSE_DOWN:
        if (((const FrameMouseMsg*)data)->button == FRAME_BUTTON_LEFT) {
            // The store reacts under CHILD_LOGO: it leaves the promotion or a category. In the
            // other states where the logo shows, the click only makes its sound.
            FrameNotify(logo, NOTIFY_OK, nullptr, nullptr);
            StoreClickSound();
        }
        break;
    }
    return FrameDefProc(hdr, data, result);
}

// The page table: a page is made on first need and kept, shown in the states of its row.
enum : unsigned {
    // UpdateState moves the focus into such a page, unless the focus is already inside it.
    PAGE_FOCUS = 0x1,
    PAGE_FORWARD_ENABLED = 0x2, // enabled only while the state has a forward link
    // The skin class is added once, at creation, and stays while the page is kept.
    PAGE_SKIN = 0x4,
};
// Eleven states give bits 0 to 10, 0x7FF. The logo's row takes out bit 8, which leaves 0x6FF.
constexpr unsigned EVERY_STATE = (1u << STORE_STATES) - 1;
// Turns a list of state numbers into a mask, evaluated at compile time for the table: States({4,
// 5}) is 0x10 | 0x20 = 0x30. A number of 32 or more would overflow the shift.
constexpr unsigned States(std::initializer_list<uint32_t> states) {
    unsigned mask = 0;
    for (uint32_t state : states)
        mask |= 1u << state;
    return mask;
}
struct PageRow {
    const char16_t* name;
    FrameProc proc;
    unsigned states;
    int layer;
    unsigned flags;
};
// The row order is the CHILD_ order from CHILD_CANCEL to CHILD_WARNING. Inserting or moving a row
// changes the child code of every row after it, so the enum has to change with it.
const PageRow s_pages[] = {
    {u"BtnCancel", ButtonProc<TEXT_CANCEL, 0x2000>, States({4, 5}), 1, 0},
    {u"BtnNext", ButtonProc<TEXT_NEXT, 0x4000>, States({3, 4}), 1, PAGE_FORWARD_ENABLED},
    {u"BtnPrev", ButtonProc<TEXT_PREV, 0x2000>, States({0, 2, 3, 6}), 1, 0},
    {u"BtnShopPrev", ButtonProc<TEXT_PREV, 0x2000>, States({9, 10}), 1, 0},
    {u"Categories", StoreCategoryTabsProc, States({7, 9, 10}), 2, 0},
    {u"Checkout", StoreCheckoutProc, States({0}), 0, PAGE_FOCUS | PAGE_SKIN},
    {u"CheckoutNext", ButtonProc<TEXT_CHECKOUT, 0x4000>, States({0}), 0, 0},
    {u"Confirm", StoreConfirmProc, States({1}), 0, PAGE_FOCUS | PAGE_SKIN},
    {u"CreateLogin", StoreCreateLoginProc, States({2}), 0, PAGE_FOCUS | PAGE_SKIN},
    {u"CreateNew", StoreCreateNewProc, States({3}), 0, PAGE_FOCUS | PAGE_SKIN},
    {u"NewNext", ButtonProc<TEXT_NEXT, 0x4000>, States({2}), 0, PAGE_FORWARD_ENABLED},
    {u"Logo", LogoProc, EVERY_STATE & ~States({8}), 5, 0},
    {u"Promo", StorePromoPageProc, States({7}), 2, PAGE_FOCUS},
    {u"NavBar", StoreNavBarProc, States({7, 8, 9, 10}), 4, 0},
    {u"StartPage", StoreStartPageProc, States({8}), 1, PAGE_FOCUS},
    {u"Store", StoreBodyProc, States({9, 10}), 0, 0},
    {u"TopBar", TopBarProc, States({7, 8, 9, 10}), -1, 0},
    {u"Warning", WarningProc, States({0, 6, 9, 10}), 0, 0},
};

// What the last OnFramePrepare logged, over every store.
uint32_t s_loggedState = LINK_NONE;

// Holds the cart, the backdrop and the state machine for one store frame. Moving the state machine
// does not touch the pages: GoForward, GoReturn and SetForwardLink only change states or links,
// and the caller follows them with UpdateState. ReplaceState does both. After entering a category,
// OnCartChanged is also needed to bring the navigation bar and the forward link in line with the
// cart.
class CStore : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override;
    void OnFrameDestroy() override;
    void OnFrameUpdate(void* data) override {
        StoreBackdropUpdate(&m_backdrop, ((const FrameMsgUpdate*)data)->smoothed);
    }
    void OnFrameBuildLayers(void* data) override;
    void OnFrameRender3d(void* data) override {
        StoreBackdropRender(&m_backdrop, m_frameId, *(const FrameMsgRender3d*)data);
    }
    void OnFrameLanguageChanged(void*) override { ShopCartRefreshLanguage(&m_cart); }
    void OnFrameNet(void* data) override;
    void OnFrameChildNotify(void* data) override;
    void OnFramePrepare(void* data) override;

    unsigned OnStoreMsg(unsigned msgId, const void* data, void* result);

private:
    uint32_t State() const { return m_state.GetState(); }
    // The state machine's "back" slot holds the way forward here and its "next" slot the way to
    // return, so GetBack and GoBack go forward while GetNext and GoNext go back.
    uint32_t ForwardLink() const { return m_state.GetBack(); }
    void SetForwardLink(uint32_t link);
    void GoForward();
    bool GoReturn();
    void ReplaceState(uint32_t state);
    void UpdateState();
    void ChooseScene();
    void OnCartChanged();
    void SetCategory(unsigned category);
    void OnCatalog(const void* record, unsigned bytes);
    void OnCheckout(const void* record, unsigned bytes);
    void SendCheckout();
    void StartStore();
    void AskCatalog();
    void CollectAccount();
    void Close();
    void DestroyChild(unsigned code);
    // Null until UpdateState has made the page, so code that may run before the first visit has to
    // check. A page that was left still exists and is returned.
    FrameId Page(unsigned code) const { return FrameGetChild(m_frameId, code); }

    ShopCart m_cart;
    StoreBackdrop m_backdrop;
    uint32_t m_startWord = 0;
    // Kept across state changes, so going back to a category shows the last item's scene again;
    // ChooseScene ignores it on the start page.
    uint32_t m_shownItem = STORE_ITEM_NONE;
    // Only the value 1 opens the promotion, and OnCatalog clears it after the first use.
    uint32_t m_showPromotion = 0;
    // Sized 12, one more than STORE_LINK_ONWARD, so the highest link number is 11.
    UiInterfaceState m_state{STORE_LINK_ONWARD + 1, STORE_STATE_GET_CATALOG};
};

// OnFrameCreate registers these for the frame. Each message that OnStoreMsg handles is in the
// list; a new case there needs an entry here as well.
const unsigned s_storeMsgs[] = {FRAME_MSG_UPDATE,           FRAME_MSG_LANGUAGE,       FRAME_MSG_POSTED,
                                FRAME_MSG_PREPARE,          UI_MSG_GAME_LEAVE,        STORE_MSG_ADD_TO_CART,
                                STORE_MSG_SET_CATEGORY,     STORE_MSG_GET_CART,       STORE_MSG_ITEM_SHOW_DETAILS,
                                STORE_MSG_REMOVE_FROM_CART, STORE_MSG_SHOW_PROMOTION, STORE_MSG_UPDATE_IN_CART};

void CStore::OnFrameCreate(void* data) {
    // The create data holds a pointer to the parameter, so it is dereferenced once more than the
    // parameter type suggests.
    const StoreCreateParam* create = *(const StoreCreateParam* const*)data;
    ASSERT_TEXT(create, "createParam");
    const StoreCreateParam& param = *create;
    m_startWord = param.startWord;
    m_showPromotion = param.showPromotion;
    // The cart and the backdrop are set up before the messages are registered and the network is
    // started, since the handlers of both use them.
    ShopCartInit(&m_cart, param.promotionBits);
    StoreBackdropCreate(&m_backdrop);
    for (unsigned msgId : s_storeMsgs)
        FrameRegisterMsg(m_frameId, msgId);
    StartStore();
    UpdateState(); // the catalog's wait shows its cancel button
    unsigned language = UiLanguageGet(LANGUAGE_USE_TEXT), reason = 0;
    // The usual case ends here. Otherwise the alternate language is selected whatever the reason,
    // but the message box appears only when the store is what refuses the language.
    if (UiLanguageCanSelect(language, LANGUAGE_USE_TEXT, &reason)) return;
    // An override for the store's time: its destroy gives the chosen language back.
    UiLanguageSelectAlternate();
    if (reason != UI_LANGUAGE_REFUSED_STORE) return;
    const CodedString* region = TextEncodeId(MissionCliGetRegionName(language));
    UiMessageBoxCreate(0, 0, TextEncode(TEXT_LANGUAGE_STORE, PARAM_REGION, region, 0u), false, false);
}

// Runs when the fade begun by Close ends, or whenever the frame is destroyed otherwise. It ends
// the shop session that StartStore opened and frees the cart, so a pointer handed out by
// STORE_MSG_GET_CART is dead from here on.
void CStore::OnFrameDestroy() {
    StoreBackdropDestroy(&m_backdrop);
    StoreFileReleaseAll();
    NetGameClientShopEnd();
    SndSetMusicState(MUSIC_SLOT, MUSIC_STORE_CLOSED);
    ShopCartFree(&m_cart);
    UiLanguageApplyPending();
}

void CStore::OnFrameBuildLayers(void* data) {
    const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
    // Only bit 0 concerns the backdrop. UpdateState invalidates the frame at its end because both
    // the band and the empty case below depend on the state.
    if (!(build.invalid & 1)) return;
    // The two category states get a band of 105; the others get none.
    float band = State() == STORE_STATE_STORE_CAMPAIGN || State() == STORE_STATE_STORE_UPGRADE ? 105.0f : 0.0f;
    bool none = State() == STORE_STATE_PROMO || State() == STORE_STATE_DISPLAY;
    StoreBackdropBuild(&m_backdrop, none, build.width, build.height, band);
}

// The forward link of a state is the state machine's first link, its return link the second.
void CStore::SetForwardLink(uint32_t link) {
    // LINK_NONE is the marker for no link, so it clears the slot and is never stored as a target.
    if (link == LINK_NONE)
        m_state.ClearBack();
    else
        m_state.SetBack(link);
}

// The caller must know that the link is a real state. STORE_LINK_ONWARD must not be followed, as
// UpdateState would then index the state tables with 11.
void CStore::GoForward() {
    m_state.GoBack();
}

// False when there is no way back: the store then closes, as the wait dialog's cancel does.
bool CStore::GoReturn() {
    // The link is tested before the move. On false the store is already fading out, so callers
    // skip their UpdateState; on true they still have to call it.
    if (!m_state.ValidateState(m_state.GetNext())) {
        Close();
        return false;
    }
    m_state.GoNext();
    return true;
}

// Both the current and the new state index s_stateNames for the log line, so the argument must be
// below STORE_STATES.
void CStore::ReplaceState(uint32_t state) {
    LogMsg(LOG_TYPE_PERF, u"%S from old state %s to new state %s", "IUi::Store::CStore::ReplaceState",
           s_stateNames[State()], s_stateNames[state]);
    // The return link is the state being entered: going there is a return, which keeps the links sound.
    if (state != State() && m_state.GetNext() == state) {
        GoReturn();
        UpdateState();
        return;
    }
    // Pages are refreshed only if the state machine accepts the move.
    if (m_state.GoTo(state)) UpdateState();
}

// Brings the pages in line with the current state by walking the whole table. Going from a
// category (9) to the checkout (0) fades out the shop's Prev button, tabs, navigation bar, body
// and top bar, shows the Prev button, checkout page and checkout button, and leaves the logo and
// warning up. It can be called again in the same state, for instance after only the forward link
// changed.
void CStore::UpdateState() {
    uint32_t state = State();
    ASSERT(m_state.ValidateState(state));
    LogMsg(LOG_TYPE_PERF, u"CStore::UpdateState: %s", s_stateNames[state]);
    ChooseScene();
    // Read once before the loop, so each page is compared with the focus as it was before this
    // update.
    FrameId focus = FrameGetFocus();
    for (unsigned code = 0; code < arrsize(s_pages); ++code) {
        const PageRow& row = s_pages[code];
        FrameId page = Page(code);
        // The shift binds tighter than the mask: this tests bit number "state" of the row.
        if (!(row.states & 1u << state)) {
            if (!page) continue;
            // Starts from the present opacity, so a page left halfway through its fade-in does not
            // jump. It is disabled at once but not destroyed, and keeps its contents for the next
            // visit.
            FrameFadeOpacity(page, FrameGetOpacity(page), 0, FADE_SECONDS, 0);
            FrameEnable(page, 0);
            continue;
        }
        if (!page) {
            // The row index becomes the child code, which is what lets Page find it and
            // OnFrameChildNotify recognise it.
            page = FrameCreate(m_frameId, 0, code, row.proc, 0, row.name);
            FrameSetLayer(page, row.layer);
            FrameFadeOpacity(page, 0, 1, FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
            if (row.flags & PAGE_SKIN) FrameAddClass(page, StoreSkinProc, 0);
        } else {
            FrameFadeOpacity(page, FrameGetOpacity(page), 1, FADE_SECONDS, 0);
        }
        // Leaves the focus alone when it is already inside the page; otherwise a mere link change
        // would pull it out of the control in use.
        if ((row.flags & PAGE_FOCUS) && !(focus && FrameContains(page, focus))) FrameSetFocus(page);
        // A page without the flag is always enabled here. With it, any link will do, including
        // STORE_LINK_ONWARD: that is how the NewNext button becomes usable in CREATE_LOGIN.
        FrameEnable(page, !(row.flags & PAGE_FORWARD_ENABLED) || ForwardLink() != LINK_NONE);
    }
    // The base form goes first and the state's own form, if it has one, second.
    FrameSetForm(m_frameId, u"Store-Base");
    if (s_stateForms[state]) FrameSetForm(m_frameId, s_stateForms[state]);
    FrameInvalidate(m_frameId);
}

void CStore::ChooseScene() {
    // The start page gets no item; m_shownItem itself is kept for the return to a category.
    StoreBackdropChoose(&m_backdrop, State(), State() == STORE_STATE_DISPLAY ? STORE_ITEM_NONE : m_shownItem);
}

// Matches the checkout page, the navigation bar and the forward link to the cart. An empty cart in
// CHECKOUT goes back a state; a cart that is invalid but not empty stays there. In DISPLAY and the
// categories, a valid cart opens the way to CHECKOUT and an invalid one closes it. Other states
// are left alone.
void CStore::OnCartChanged() {
    LogMsg(LOG_TYPE_PERF, u"%S", "IUi::Store::CStore::OnCartChanged");
    bool valid = ShopCartIsValid(&m_cart);
    uint32_t state = State();
    if (state == STORE_STATE_CHECKOUT) {
        if (valid) {
            FrameSendMsg(Page(CHILD_CHECKOUT), STORE_MSG_UPDATE_CART, nullptr, nullptr);
            return;
        }
        if (!m_cart.entries.Count()) {
            // Without a way back GoReturn has begun closing the store, so nothing more is updated.
            if (!GoReturn()) return;
            UpdateState();
            // Recurses at most once: the state is now a category, so the inner call cannot enter
            // the checkout branch again.
            if (State() == STORE_STATE_STORE_CAMPAIGN || State() == STORE_STATE_STORE_UPGRADE) OnCartChanged();
        }
        FrameSendMsg(Page(CHILD_CHECKOUT), STORE_MSG_UPDATE_CART, nullptr, nullptr);
        // GoReturn may have moved the store, so the state is read again before the test below.
        // Coming from CHECKOUT to DISPLAY, 0 has become 8 and the navigation bar gets updated too.
        state = State();
    }
    // Relies on DISPLAY and the two categories being the consecutive values 8 to 10. All three
    // show the navigation bar, so that page exists below.
    if (state < STORE_STATE_DISPLAY || state > STORE_STATE_STORE_LAST) return;
    if (valid) {
        FrameSendMsg(Page(CHILD_NAV_BAR), NAV_MSG_CART_FILLED, (void*)1, nullptr);
        // UpdateState restarts the fades and sets the forms, so it runs only when the link really
        // changes, not on each cart edit.
        if (ForwardLink() != STORE_STATE_CHECKOUT) {
            SetForwardLink(STORE_STATE_CHECKOUT);
            UpdateState();
        }
    } else {
        if (ForwardLink() != LINK_NONE) {
            SetForwardLink(LINK_NONE);
            UpdateState();
        }
        FrameSendMsg(Page(CHILD_NAV_BAR), NAV_MSG_CART_FILLED, (void*)0, nullptr);
    }
}

void CStore::SetCategory(unsigned category) {
    // Category 2 would become state 11, which is no state but the onward link.
    if (category > 1) {
        LogMsg(LOG_TYPE_ERROR, u"%S: category %u", "IUi::Store::CStore::SetCategory", category);
        return;
    }
    // Leaves the promotion by its own return link first, so the category is entered from the state
    // behind the promotion and not from the promotion.
    if (State() == STORE_STATE_PROMO) GoReturn();
    ReplaceState(STORE_STATE_STORE_START + category);
    OnCartChanged();
    // Sent after ReplaceState, so tabs and body pages made by this very change are there to hear
    // it.
    FrameBroadcastMsg(STORE_MSG_CATEGORY_CHANGED, (const void*)(uintptr_t)category, nullptr);
}

// Returns 1 for a message it has dealt with, which ends its handling in StoreFrameProc; 0 lets the
// message go on.
unsigned CStore::OnStoreMsg(unsigned msgId, const void* data, void* result) {
    switch (msgId) {
    case UI_MSG_GAME_LEAVE: Close(); return 1;
    case STORE_MSG_ADD_TO_CART:
    case STORE_MSG_REMOVE_FROM_CART:
    case STORE_MSG_UPDATE_IN_CART: OnCartChanged(); return 1;
    // Hands out the store's own cart, not a copy. Whoever changes it reports that with one of the
    // three cart messages above, and must not keep the pointer beyond the store's life.
    case STORE_MSG_GET_CART: *(ShopCart**)result = &m_cart; return 1;
    case STORE_MSG_ITEM_SHOW_DETAILS:
        // The item number travels in the pointer value itself; nothing is dereferenced.
        m_shownItem = (uint32_t)(uintptr_t)data;
        ChooseScene();
        return 1;
    case STORE_MSG_SET_CATEGORY: SetCategory((unsigned)(uintptr_t)data); return 1;
    case STORE_MSG_SHOW_PROMOTION:
        m_state.SetState(STORE_STATE_PROMO);
        // The return link is set explicitly, so leaving the promotion leads to the start page
        // wherever it was opened from.
        m_state.SetNextOf(STORE_STATE_PROMO, STORE_STATE_DISPLAY);
        UpdateState();
        return 1;
    }
    return 0;
}

void CStore::StartStore() {
    // A retry from the start error comes through here again, so a wait dialog that is still up is
    // removed before its child code is reused.
    DestroyChild(CHILD_NET_WAIT);
    FrameCreate(m_frameId, 0, CHILD_NET_WAIT, DlgNetCancelProc, 0, nullptr);
    NetGameClientShopInit();
}

void CStore::AskCatalog() {
    // The answer arrives later as NET_EVENT_SHOP_CATALOG in OnFrameNet. This is also the retry of
    // the catalog error box.
    NetGameClientShopCatalog();
}

void CStore::OnCatalog(const void* record, unsigned bytes) {
    // Taken from the heap and released at the end; every branch runs down to the MemFree, so an
    // early return added here would leak it.
    StoreCatalog* catalog = (StoreCatalog*)ALLOC(sizeof(StoreCatalog));
    if (!StoreCatalogRead(record, bytes, catalog)) {
        UiErrorBoxCreateForCode(m_frameId, CHILD_CATALOG_ERROR, NET_ERROR_PORTAL_ANSWER);
    } else if (catalog->result) {
        UiErrorBoxCreate(m_frameId, CHILD_CATALOG_ERROR, NET_EVENT_SHOP_CATALOG, record, bytes);
    } else {
        // The prices are loaded before the checkout page is made and before OnCartChanged judges
        // the cart.
        ShopCartLoadPrices(&m_cart, *catalog);
        ReplaceState(STORE_STATE_CHECKOUT);
        // Set after the move, so it replaces whatever return link the move left: Prev in the
        // checkout leads to the start page, not to the catalog wait.
        m_state.SetNextOf(STORE_STATE_CHECKOUT, STORE_STATE_DISPLAY);
        if (m_showPromotion == 1) {
            // The broadcast comes back to OnStoreMsg, which switches to PROMO. OnCartChanged below
            // then finds state 7 and changes nothing.
            FrameBroadcastMsg(STORE_MSG_SHOW_PROMOTION, nullptr, nullptr);
            m_showPromotion = 0;
        }
        FrameEnable(m_frameId, 1);
        // Decides where the customer starts: an empty cart sends the store from CHECKOUT on to
        // DISPLAY, while one with entries stays in the checkout.
        OnCartChanged();
    }
    MemFree(catalog);
}

void CStore::OnCheckout(const void* record, unsigned bytes) {
    DestroyChild(CHILD_CHECKOUT_WAIT);
    uint8_t result[sizeof(NetShopCheckoutResult)] = {};
    // At most the struct's size is copied into a zeroed buffer, so the fields can be read even
    // from a short record. With 4 bytes the currency reads as 0, and the length test then rejects
    // the record.
    MemCopy(result, record, bytes < sizeof result ? bytes : sizeof result);
    uint32_t currency = ReadLe32(result + 8);
    // Checked before the error word, so a malformed record is never taken for a success. The
    // currency must be below NET_SHOP_CURRENCIES.
    if (bytes < sizeof result || currency >= NET_SHOP_CURRENCIES) {
        LogMsg(LOG_TYPE_ERROR, u"%S: checkout record of %u bytes, currency %u", "IUi::Store::CStore::OnFrameNet", bytes,
               currency);
        UiErrorBoxCreateForCode(m_frameId, CHILD_CHECKOUT_ERROR, NET_ERROR_PORTAL_ANSWER);
        FrameBroadcastMsg(STORE_MSG_CHECKOUT_COMPLETE, (const void*)0, nullptr);
        return;
    }
    if (ReadLe32(result)) {
        // The frame stays disabled, as SendCheckout left it, until the error box answers: OK
        // enables it and Cancel sends the checkout again.
        UiErrorBoxCreate(m_frameId, CHILD_CHECKOUT_ERROR, NET_EVENT_SHOP_CHECKOUT, result, sizeof result);
        FrameBroadcastMsg(STORE_MSG_CHECKOUT_COMPLETE, (const void*)0, nullptr);
        return;
    }
    ReplaceState(STORE_STATE_CONFIRMATION);
    if (ForwardLink() != STORE_LINK_ONWARD) {
        SetForwardLink(STORE_LINK_ONWARD);
        UpdateState();
    }
    // Comes after the state change, because UpdateState creates the confirmation page on its first
    // use. The result is a local buffer, valid only during the call.
    FrameSendMsg(Page(CHILD_CONFIRM), CONFIRM_MSG_RESULT, result, nullptr);
    ShopCartMarkPurchase(&m_cart, result);
    FrameEnable(m_frameId, 1);
    FrameBroadcastMsg(STORE_MSG_CHECKOUT_COMPLETE, (const void*)1, nullptr);
}

void CStore::OnFrameNet(void* data) {
    const FrameMsgPosted& posted = *(const FrameMsgPosted*)data;
    switch (posted.msgId) {
    case NET_EVENT_SHOP_INIT: {
        DestroyChild(CHILD_NET_WAIT);
        DestroyChild(CHILD_ACCOUNT_WAIT);
        // A record too short to hold the error word counts as a bad portal answer, not as success.
        uint32_t error = posted.bytes >= 4 ? ReadLe32(posted.data) : NET_ERROR_PORTAL_ANSWER;
        // Success goes straight on to the catalog. Error 11 gets its own child code because its OK
        // only enables the store again, while the OK of the other start errors closes a store that
        // is still waiting for its catalog.
        if (!error)
            AskCatalog();
        else
            UiErrorBoxCreate(m_frameId, error == START_RESULT_ACCOUNT ? CHILD_START_ERROR_11 : CHILD_START_ERROR,
                             NET_EVENT_SHOP_INIT, posted.data, posted.bytes);
        break;
    }
    case NET_EVENT_SHOP_CATALOG: OnCatalog(posted.data, posted.bytes); break;
    case NET_EVENT_SHOP_CHECKOUT: OnCheckout(posted.data, posted.bytes); break;
    }
}

void CStore::SendCheckout() {
    // Disabling the store keeps a second order from being sent while this one is pending;
    // OnCheckout or its error box enables it again.
    FrameEnable(m_frameId, 0);
    StoreCheckoutRequest request = {};
    // The checkout page fills the request through the result pointer. It starts zeroed, so
    // whatever the page leaves unset is 0.
    FrameSendMsg(Page(CHILD_CHECKOUT), STORE_CHECKOUT_MSG_GET, nullptr, &request);
    FrameId wait =
        FrameCreate(m_frameId, 48, CHILD_CHECKOUT_WAIT, CtlTextProc, (uintptr_t)TextEncodeId(TEXT_WAIT), nullptr);
    // OnCheckout removes this wait text first thing, before it looks at the record, so it goes on
    // failure as well.
    FrameAddClass(wait, UiCtlDlgProc, 0);
    NetGameClientShopCheckout(request.count, request.ids, request.quantities, 0);
}

// The account pages' record is collected and not sent: no transition enters their states.
void CStore::CollectAccount() {
    FrameEnable(m_frameId, 0);
    StoreAccountRequest record = {};
    // Pages are made on first need, so either may be absent. Both are handed the same record, here
    // as the message's data and not as its result.
    if (FrameId page = Page(CHILD_CREATE_NEW)) FrameSendMsg(page, STORE_ACCOUNT_MSG_COLLECT, &record, nullptr);
    if (FrameId page = Page(CHILD_CREATE_LOGIN)) FrameSendMsg(page, STORE_ACCOUNT_MSG_COLLECT, &record, nullptr);
    FrameId wait =
        FrameCreate(m_frameId, 0x8030, CHILD_ACCOUNT_WAIT, CtlTextProc, (uintptr_t)TextEncodeId(TEXT_WAIT), nullptr);
    FrameAddClass(wait, UiCtlDlgProc, 0);
}

// Starts the end of the store but does not finish it: the frame lives on, disabled, for the
// quarter-second fade, and OnFrameDestroy does the cleanup. The guard makes a call during
// destruction do nothing, so the owner is not notified again.
void CStore::Close() {
    if (FrameIsDestroying(m_frameId)) return;
    FrameEnable(m_frameId, 0);
    FrameFadeOpacity(m_frameId, FrameGetOpacity(m_frameId), 0, FADE_SECONDS, FRAME_FADE_DESTROY);
    FrameNotify(m_frameId, NOTIFY_OK, nullptr, nullptr);
}

void CStore::DestroyChild(unsigned code) {
    // A child that is absent is fine, which lets callers clear a wait dialog without knowing
    // whether it is up.
    if (FrameId child = Page(code)) FrameDestroy(child);
}

void CStore::OnFrameChildNotify(void* data) {
    const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
    // State and category are snapshots from before the handling; a branch that moves the store
    // calls State() again.
    uint32_t state = State();
    bool category = state == STORE_STATE_STORE_CAMPAIGN || state == STORE_STATE_STORE_UPGRADE;
    switch (notify.childCode) {
    case CHILD_CANCEL:
    case CHILD_PREV:
        // The order matters: GoReturn moves the state, so it must not run for any notification but
        // NOTIFY_OK. If it fails the store is closing, and the break skips the update and the
        // sound.
        if (notify.notifyId != NOTIFY_OK || !GoReturn()) break;
        UpdateState();
        if (State() == STORE_STATE_STORE_CAMPAIGN || State() == STORE_STATE_STORE_UPGRADE) OnCartChanged();
        StoreClickSound();
        break;
    case CHILD_NEXT:
        if (notify.notifyId != NOTIFY_OK || ForwardLink() == LINK_NONE) break;
        GoForward();
        UpdateState();
        StoreClickSound();
        break;
    case CHILD_SHOP_PREV:
        if (notify.notifyId != NOTIFY_OK) break;
        ReplaceState(STORE_STATE_DISPLAY);
        StoreClickSound();
        break;
    case CHILD_CHECKOUT:
        // The page outlives its state, so a notification from it in another state must not change
        // that state's link.
        if (state != STORE_STATE_CHECKOUT) break;
        if (notify.notifyId == NOTIFY_OK) {
            // Nonzero data opens the way on, zero closes it.
            uint32_t link = notify.data ? STORE_LINK_ONWARD : LINK_NONE;
            if (ForwardLink() != link) {
                SetForwardLink(link);
                UpdateState();
            }
        } else if (notify.notifyId == NOTIFY_CANCEL) {
            FrameFadeOpacity(notify.childId, 1, 0, FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
            // The message dialog takes the address of the coded text, while the plain text control
            // in SendCheckout takes the text itself. Closing this box closes the store.
            uintptr_t text = (uintptr_t)TextEncodeId(TEXT_CHECKOUT_NOTICE);
            FrameId box =
                FrameCreate(m_frameId, 0x88030, CHILD_CHECKOUT_NOTICE, UiCtlDlgMsgProc, (uintptr_t)&text, nullptr);
            FrameSendMsg(box, BOX_MSG_BUTTON_LABEL, (void*)TextEncodeId(TEXT_OK), nullptr);
            FrameAddClass(box, UiCtlDlgProc, 0);
        }
        break;
    case CHILD_CHECKOUT_NEXT:
        if (notify.notifyId != NOTIFY_OK) break;
        SendCheckout();
        StoreClickSound();
        break;
    case CHILD_CONFIRM:
        if (notify.notifyId == NOTIFY_OK) {
            Close();
        } else if (notify.notifyId == NOTIFY_CANCEL) {
            ShopCartClear(&m_cart);
            // Starts a new round of shopping after a purchase. The forward link is cleared after
            // SetState because links belong to the current state, which has to be DISPLAY by then.
            m_state.SetState(STORE_STATE_DISPLAY);
            SetForwardLink(LINK_NONE);
            UpdateState();
            // The body page is missing if no category was opened, as when the store began with a
            // filled cart in the checkout.
            if (FrameId body = Page(CHILD_STORE_BODY)) FrameSendMsg(body, BODY_MSG_RESET, nullptr, nullptr);
        }
        break;
    case CHILD_CREATE_LOGIN:
    case CHILD_CREATE_NEW: {
        uint32_t own = notify.childCode == CHILD_CREATE_LOGIN ? STORE_STATE_CREATE_LOGIN : STORE_STATE_CREATE_NEW;
        if (state != own || notify.notifyId != NOTIFY_OK) break;
        // Without data the way is shut. CREATE_NEW leads on to CREATE_LOGIN, whereas CREATE_LOGIN
        // only gets the onward marker: its NewNext button calls CollectAccount and takes no link.
        uint32_t link = !notify.data                      ? LINK_NONE
                        : own == STORE_STATE_CREATE_LOGIN ? STORE_LINK_ONWARD
                                                          : STORE_STATE_CREATE_LOGIN;
        if (ForwardLink() != link) {
            SetForwardLink(link);
            UpdateState();
        }
        break;
    }
    case CHILD_NEW_NEXT:
        if (notify.notifyId != NOTIFY_OK) break;
        CollectAccount();
        StoreClickSound();
        break;
    case CHILD_LOGO:
    case CHILD_PROMO:
        if (notify.notifyId != NOTIFY_OK) break;
        if (state == STORE_STATE_PROMO) {
            if (GoReturn()) UpdateState();
        } else if (category) {
            ReplaceState(STORE_STATE_DISPLAY);
        }
        break;
    case CHILD_NAV_BAR:
        if (notify.notifyId == NAV_NOTIFY_CHECKOUT) {
            // OnCartChanged sets this link only in DISPLAY and the categories. From the promotion
            // it may be missing, so it is supplied here before GoForward follows it.
            if (ForwardLink() != STORE_STATE_CHECKOUT) {
                SetForwardLink(STORE_STATE_CHECKOUT);
                UpdateState();
            }
            GoForward();
            UpdateState();
            // Sent after UpdateState, which has made or shown the checkout page, so that it
            // displays the present cart.
            FrameSendMsg(Page(CHILD_CHECKOUT), STORE_MSG_UPDATE_CART, nullptr, nullptr);
        } else if (notify.notifyId == NAV_NOTIFY_LEAVE) {
            // Nothing would be lost with an empty cart, so the store closes at once; otherwise the
            // question comes first and its Yes is handled under CHILD_EMPTY_CART_QUESTION.
            if (!m_cart.entries.Count()) {
                Close();
                break;
            }
            uintptr_t text = (uintptr_t)TextEncodeId(TEXT_EMPTY_CART);
            FrameId box =
                FrameCreate(m_frameId, 0x254030, CHILD_EMPTY_CART_QUESTION, UiCtlDlgMsgProc, (uintptr_t)&text, nullptr);
            FrameSendMsg(box, BOX_MSG_QUESTION_YES, (void*)TextEncodeId(TEXT_YES), nullptr);
            FrameSendMsg(box, BOX_MSG_QUESTION_NO, (void*)TextEncodeId(TEXT_NO), nullptr);
        }
        break;
    case CHILD_STORE_BODY:
        if (notify.notifyId == NOTIFY_OK && notify.result) {
            MathRect* area = (MathRect*)notify.result;
            // Passes the body's own rectangle to the navigation bar as the result, so the answer
            // is in the body's hands when its notification returns.
            FrameSendMsg(Page(CHILD_NAV_BAR), NAV_MSG_CART_RECT, nullptr, area);
        }
        break;
    case CHILD_EMPTY_CART_QUESTION:
        if (notify.notifyId != QUESTION_NOTIFY_YES) break;
        // The cart is cleared before the bar is told to leave: a NAV_NOTIFY_LEAVE arriving after
        // that finds no entries and closes the store without asking again.
        ShopCartClear(&m_cart);
        FrameSendMsg(Page(CHILD_NAV_BAR), NAV_MSG_LEAVE, nullptr, nullptr);
        break;
    case CHILD_NET_WAIT:
        if (notify.notifyId == NOTIFY_CANCEL) Close();
        break;
    case CHILD_CHECKOUT_NOTICE:
        if (notify.notifyId == BOX_NOTIFY_CLOSED) Close();
        break;
    case CHILD_START_ERROR:
        if (notify.notifyId == NOTIFY_OK) {
            // While the catalog is still awaited there is no page to go back to, so OK ends the
            // store; later states just become usable again.
            if (state == STORE_STATE_GET_CATALOG || state == STORE_STATE_LOGIN_EXISTING)
                Close();
            else
                FrameEnable(m_frameId, 1);
        } else if (notify.notifyId == NOTIFY_CANCEL) {
            if (state == STORE_STATE_CREATE_LOGIN) CollectAccount();
            // Cancel on this box means another try, which begins again with the wait dialog and
            // the shop's start.
            if (state == STORE_STATE_GET_CATALOG) StartStore();
        }
        break;
    case CHILD_CATALOG_ERROR:
        if (notify.notifyId == NOTIFY_OK) Close();
        if (notify.notifyId == NOTIFY_CANCEL) AskCatalog();
        break;
    case CHILD_CHECKOUT_ERROR:
        if (notify.notifyId == NOTIFY_OK) FrameEnable(m_frameId, 1);
        // Sends the order again, reading the request from the checkout page anew.
        if (notify.notifyId == NOTIFY_CANCEL) SendCheckout();
        break;
    case CHILD_START_ERROR_11:
        if (notify.notifyId == NOTIFY_OK) FrameEnable(m_frameId, 1);
        break;
    }
}

void CStore::OnFramePrepare(void*) {
    uint32_t state = State();
    // Prepare messages repeat, so the state is logged only when it differs from the last one
    // logged. That value is shared by all stores and survives them, so a new store in the same
    // state logs nothing.
    if (state != s_loggedState) {
        LogMsg(LOG_TYPE_PERF, u"CStore::OnFramePrepare currentState = %s", s_stateNames[state]);
        s_loggedState = state;
    }
    if (state == STORE_STATE_STORE_CAMPAIGN || state == STORE_STATE_STORE_UPGRADE) {
        // State 9 prefetches category 0 and state 10 category 1. The start page can lead to
        // either, so it prefetches both.
        StoreFilePrefetchCategory(state - STORE_STATE_STORE_START);
    } else if (state == STORE_STATE_DISPLAY) {
        StoreFilePrefetchCategory(0);
        StoreFilePrefetchCategory(1);
    }
}

} // namespace

unsigned StoreFrameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    // Only adds a style bit; the break lets UiCtlInstanceProc do the rest of the class creation.
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->style |= FRAME_STYLE_FILL_PARENT; break;
    case FRAME_MSG_CREATE: break;
    default:
        // Store messages are recognised by their top four bits alone, so the rest of
        // STORE_MSG_ADD_TO_CART must be zero for the comparison to hold.
        if (hdr->msgId == UI_MSG_GAME_LEAVE || (hdr->msgId & 0xF0000000) == STORE_MSG_ADD_TO_CART) {
            // Broadcasts can arrive while the frame has no CStore attached; they are dropped
            // before the instance is used.
            if (!hdr->param || !*hdr->param) return 0;
            if (static_cast<CStore*>(UiCtlInstanceGet(*hdr))->OnStoreMsg(hdr->msgId, data, result)) return 0;
        }
    }
    return UiCtlInstanceProc<CStore>(hdr, data, result);
}
