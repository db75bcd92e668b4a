// The account edit screen of the "Game" frame: a type page that tells what kind of account the player has and
// offers the changes that apply to it, each made on the account web site, and the password-reset page. Its pages
// are states of a small graph; every state shows the children of the table rows that name it.
#include <initializer_list>

#include "Base/Rtl/Error.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrameMsg.h"
#include "Ui/Account/Act.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Controls/GmCtlShell.h"
#include "Ui/UiArt.h"
#include "Ui/UiInterfaceState.h"

namespace {

// States run from 0 to 24, so each fits as a bit in the 32-bit masks of the rows.
constexpr unsigned STATES = 25;
constexpr unsigned STYLE_PASSWORD_RESET = 0x2000, CLASS_STYLE = 0x80;
constexpr unsigned LOGIN_PLATFORM = 2;
constexpr unsigned URL_ACCOUNT_SITE = 17, URL_HARLOW = 34, HARLOW_LINK = 1;
// Target returns numbers in this range. Update never shows a page for them: they are kept as the
// back value, and the Next button recognises them by the range.
constexpr unsigned FIRST_TARGET = 2, LAST_TARGET = 11;
constexpr float FADE_SECONDS = 0.25f;
constexpr unsigned WEB_NOTIFY_STATE = 85, WEB_NOTIFY_CLOSE = 84;

enum : unsigned {
    ROW_FOCUS = 0x1,
    ROW_NEXT_ONLY = 0x2,
    ROW_NEEDS_BACK = 0x4,
};

// A thin class over the shared button: it adds the radio style when the class is created and
// leaves all other messages to UiCtlBtnProc.
unsigned OptionBtnProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        FrameMsgClassCreate& create = *(FrameMsgClassCreate*)data;
        *create.baseProc = UiCtlBtnProc;
        *create.style |= CTL_BTN_STYLE_RADIO;
        return 0;
    }
    return FrameDefProc(hdr, data, result);
}

unsigned BorderProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = UiCtlBorderProc; return 0;
    // The frame is only decoration, so its mouse flags are cleared and it does not take clicks
    // meant for the controls it surrounds.
    case FRAME_MSG_CREATE: FrameSetMouseFlags(hdr->frameId, 0, ~0u); break;
    }
    return FrameDefProc(hdr, data, result);
}

unsigned TypeExplainProc(const FrameMsgHdr* hdr, void* data, void* result) {
    constexpr TextStringId TEXT_EXPLAIN = 136;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlTextProc; return 0;
    // CreateRow passes no text for this child, so it fetches its own once it has been created.
    case FRAME_MSG_CREATED:
        CtlTextSetCodedText(hdr->frameId, TextEncodeId(TEXT_EXPLAIN));
        FrameSetTextStyle(hdr->frameId, 8);
        FrameAddClass(hdr->frameId, UiTitleRibbonProc, UI_TITLE_RIBBON_TINT_2);
        break;
    }
    return FrameDefProc(hdr, data, result);
}

// The text carries a link. Clicking it is not handled here: the notification goes to the screen,
// which opens the site for link 1.
unsigned HarlowExplainProc(const FrameMsgHdr* hdr, void* data, void* result) {
    constexpr TextStringId TEXT_HARLOW = 41047;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlTextMlProc; return 0;
    case FRAME_MSG_CREATED: CtlTextMlSetCodedText(hdr->frameId, TextEncodeId(TEXT_HARLOW)); break;
    }
    return FrameDefProc(hdr, data, result);
}

// The web pages: a title; their child 0's 7 closes the screen.
unsigned WebPageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    constexpr TextStringId TEXT_WEB_TITLE = 97913;
    FrameId page = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        FrameNotify(page, WEB_NOTIFY_STATE, nullptr, nullptr);
        FrameId title = FrameCreate(page, 0x24000, 1, CtlTextProc, (uintptr_t)TextEncodeId(TEXT_WEB_TITLE), u"Title");
        FrameSetTextStyle(title, 8);
        FrameAddClass(page, UiTitleRibbonProc, UI_TITLE_RIBBON_SECOND_ART | UI_TITLE_RIBBON_TINT_2);
        FrameSetForm(page, u"ActEditWeb");
        break;
    }
    case FRAME_MSG_SHOW:
        // The data is the new visibility, so the parent is notified only when the page appears and
        // not when it is hidden.
        if (data) FrameNotify(page, WEB_NOTIFY_STATE, nullptr, nullptr);
        break;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // Closing takes two hops: child 0 reports done to this page, the page sends
        // WEB_NOTIFY_CLOSE to the screen, and the screen fades out in Close.
        if (notify.childCode == 0 && notify.notifyId == ACT_NOTIFY_DONE)
            FrameNotify(page, WEB_NOTIFY_CLOSE, nullptr, nullptr);
        break;
    }
    }
    return FrameDefProc(hdr, data, result);
}

unsigned BottomBarProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: FrameSetMouseFlags(hdr->frameId, 0, ~0u); break;
    case FRAME_MSG_BUILD_LAYERS: UiArtDrawBanner(hdr->frameId, ((const FrameMsgBuildLayers*)data)->width, 1); break;
    }
    return FrameDefProc(hdr, data, result);
}

// One child of the screen. Update creates it the first time a state in its mask is shown and from
// then on only shows or hides it, so what it holds survives a change of state.
struct Row {
    // Names the child in its parent; FrameGetChild finds it by this number, so it must be unique
    // in the table.
    unsigned code;
    const char16_t* name;
    FrameProc proc;
    // Passed to FrameCreate unchanged; its bits belong to the control class in proc.
    unsigned style;
    TextStringId text; // of a button; 0: none
    uint32_t states;   // bit n: shown in state n
    int layer;
    // ROW_ values that Update applies each time the row is visible.
    unsigned flags;
    bool border;
};
// The pages that describe the account, one bit each. A new account page needs its bit here, or it
// would lack the Next button, the explanation and the shared options.
constexpr uint32_t TYPE_PAGES = 1u << ACT_EDIT_STATE_TYPE_DEFAULT | 1u << ACT_EDIT_STATE_TYPE_TS_COIN |
                                1u << ACT_EDIT_STATE_TYPE_COIN | 1u << ACT_EDIT_STATE_TYPE_PLATFORM |
                                1u << ACT_EDIT_STATE_TYPE_HARLOW;
// 0x7F8000 covers states 15 to 22. The Cancel mask adds 12 to 14 (0x7000) and 24 (0x1000000).
constexpr uint32_t BORDER_STATES = 0x7F8000, CANCEL_STATES = BORDER_STATES | 0x1007000;
// Rows are created in table order. A mask of ~0u keeps the bottom bar and the title in every
// state, while the account name option has only the bit of the default page.
constexpr Row ROWS[] = {
    {ACT_EDIT_CHILD_BOTTOM_BAR, u"BottomBar", BottomBarProc, 0, 0, ~0u, -1, 0, false},
    {ACT_EDIT_CHILD_CANCEL, u"BtnCancel", UiCtlBtnProc, 0x42000, 24, CANCEL_STATES, 1, 0, false},
    {ACT_EDIT_CHILD_NEXT, u"BtnNext", UiCtlBtnProc, 0x44000, 28, TYPE_PAGES, 1, ROW_NEEDS_BACK, false},
    {ACT_EDIT_CHILD_RESET, u"BtnReset", UiCtlBtnProc, 0x44000, 31, 1u << ACT_EDIT_STATE_PASSWORD_RESET, 1,
     ROW_NEEDS_BACK, false},
    {ACT_EDIT_CHILD_TITLE, u"TopBarText", CtlTextProc, 0x24000, 0, ~0u, 1, 0, false},
    {ACT_EDIT_CHILD_PASSWORD_RESET, u"PasswordReset", WebPageProc, 0, 0, 1u << ACT_EDIT_STATE_PASSWORD_RESET, 0,
     ROW_FOCUS, true},
    {ACT_EDIT_CHILD_TYPE_EXPLAIN, u"TypeExplainText", TypeExplainProc, 0, 0, TYPE_PAGES, -1, 0, true},
    {ACT_EDIT_CHILD_ACCOUNT_NAME, u"TypeAccountNameBtn", OptionBtnProc, 0, 137, 1u << ACT_EDIT_STATE_TYPE_DEFAULT, 0, 0,
     false},
    {ACT_EDIT_CHILD_PASSWORD, u"TypePasswordBtn", OptionBtnProc, 0, 140, TYPE_PAGES, 0, 0, false},
    {ACT_EDIT_CHILD_ADDRESS, u"TypeAddressBtn", OptionBtnProc, 0, 138, TYPE_PAGES, 0, 0, false},
    {ACT_EDIT_CHILD_BORDER, u"Border", BorderProc, 0, 0, BORDER_STATES, 0, 0, false},
    {ACT_EDIT_CHILD_HARLOW, u"HarlowExplain", HarlowExplainProc, 0, 0, TYPE_PAGES, 1, 0, false},
};

// What changes in the screen itself with the state: the title text and the form that places the
// children.
struct StatePage {
    unsigned state;
    TextStringId title;
    const char16_t* form;
};
// Both coin pages share one form and differ in their titles. A state without an entry would keep
// the title and form of the page before it.
constexpr StatePage PAGES[] = {
    {ACT_EDIT_STATE_PASSWORD_RESET, 339, u"ActEdit-Base"},
    {ACT_EDIT_STATE_TYPE_DEFAULT, 149, u"ActEdit-TypeDefault"},
    {ACT_EDIT_STATE_TYPE_COIN, 151, u"ActEdit-TypeTsCoin"},
    {ACT_EDIT_STATE_TYPE_TS_COIN, 150, u"ActEdit-TypeTsCoin"},
    {ACT_EDIT_STATE_TYPE_PLATFORM, 149, u"ActEdit-TypePlatformNative"},
    {ACT_EDIT_STATE_TYPE_HARLOW, 153, u"ActEdit-TypeHarlow"},
};

// The screen's instance. Every event changes m_state first and then calls Update, which brings the
// children in line with it; no other method shows or hides a child.
class CActEdit : public CUiCtlFrame {
public:
    // Picks the first page. The style asking for the password reset wins, then a platform login,
    // and only then the account kind. Kind 13 leads to the TS_COIN page, while a kind outside the
    // switch, such as 5, keeps the default page.
    void OnFrameCreate(void*) override {
        unsigned state = ACT_EDIT_STATE_TYPE_DEFAULT;
        if (FrameTestStyles(m_frameId, STYLE_PASSWORD_RESET))
            state = ACT_EDIT_STATE_PASSWORD_RESET;
        else if (NetGameClientGetLoginKind() == LOGIN_PLATFORM)
            state = ACT_EDIT_STATE_TYPE_PLATFORM;
        else
            switch (NetGameClientGetAccountKind()) {
            case 4:
            case 13: state = ACT_EDIT_STATE_TYPE_TS_COIN; break;
            case 8: state = ACT_EDIT_STATE_TYPE_HARLOW; break;
            case 9: state = ACT_EDIT_STATE_TYPE_COIN; break;
            }
        m_state.SetState(state);
        Update();
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        switch (notify.childCode) {
        case ACT_EDIT_CHILD_ACCOUNT_NAME:
        case ACT_EDIT_CHILD_PASSWORD:
        case ACT_EDIT_CHILD_ADDRESS:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) {
                // Choosing an option does not change the page. It only records the target as the
                // back value, and that is what enables the Next button in Update.
                m_state.SetBack(Target(notify.childCode));
                Update();
            }
            break;
        case ACT_EDIT_CHILD_NEXT:
            if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) break;
            // A back value from 2 to 11 is a web target, so the browser opens and the page stays
            // as it is. Anything else is a real state to return to. Picking the password on the
            // default page stores 3, so Next opens the account site.
            if (m_state.GetBack() >= FIRST_TARGET && m_state.GetBack() <= LAST_TARGET) {
                UiOpenUrl(URL_ACCOUNT_SITE);
            } else {
                m_state.GoBack();
                Update();
            }
            break;
        case ACT_EDIT_CHILD_HARLOW:
            if (notify.notifyId == CTL_TEXTML_NOTIFY_LINK && (uintptr_t)notify.data == HARLOW_LINK)
                UiOpenUrl(URL_HARLOW);
            break;
        case ACT_EDIT_CHILD_CANCEL:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) Close();
            break;
        case ACT_EDIT_CHILD_PASSWORD_RESET:
            if (notify.notifyId == WEB_NOTIFY_CLOSE) Close();
            break;
        }
    }

private:
    // The page of the web site an option leads to.
    unsigned Target(unsigned option) const {
        unsigned state = m_state.GetState();
        if (option == ACT_EDIT_CHILD_ACCOUNT_NAME) return 11;
        if (state == ACT_EDIT_STATE_TYPE_COIN) return 7;
        if (state == ACT_EDIT_STATE_TYPE_TS_COIN) return 6;
        if (option == ACT_EDIT_CHILD_ADDRESS && state == ACT_EDIT_STATE_TYPE_HARLOW) return 10;
        return option == ACT_EDIT_CHILD_PASSWORD ? 3 : 2;
    }
    // Makes the children match the state. It can be called again at any time, because it creates
    // only what is missing and sets visibility and enabling anew.
    void Update() {
        unsigned state = m_state.GetState();
        bool hasBack = m_state.GetBack() != UiInterfaceState::NONE,
             hasNext = m_state.GetNext() != UiInterfaceState::NONE;
        for (const Row& row : ROWS) {
            FrameId child = FrameGetChild(m_frameId, row.code);
            // The shift binds tighter than the &, so this tests the bit of the current state: in
            // state 16, a mask of 0x10000 gives 1 and one of 0x8000 gives 0.
            if (!(row.states >> state & 1)) {
                // A row that was never needed has no frame yet and is not created just to be
                // hidden.
                if (child) FrameShow(child, 0);
                continue;
            }
            if (!child) child = CreateRow(row);
            FrameShow(child, !(row.flags & ROW_NEXT_ONLY) || hasNext);
            // Next and Reset stay disabled until a back value exists, that is until the player has
            // picked an option.
            if (row.flags & ROW_NEEDS_BACK) FrameEnable(child, hasBack);
            if (row.flags & ROW_FOCUS) {
                FrameId focus = FrameGetFocus();
                // Focus that is already inside the page stays where it is; otherwise every update
                // would pull the player out of the field in use.
                if (!focus || !FrameContains(child, focus)) FrameSetFocus(child);
            }
        }
        // Must follow the loop above: on the first call the title child exists only after its row
        // has been created there.
        for (const StatePage& page : PAGES)
            if (page.state == state) {
                CtlTextSetCodedText(FrameGetChild(m_frameId, ACT_EDIT_CHILD_TITLE), TextEncodeId(page.title));
                FrameSetForm(m_frameId, page.form);
            }
    }
    FrameId CreateRow(const Row& row) {
        constexpr TextStringId TEXT_TITLE_FIRST = 348;
        // The title gets a first text because its control takes one at creation; the page loop in
        // Update replaces it in the same call.
        uintptr_t param = row.code == ACT_EDIT_CHILD_TITLE ? (uintptr_t)TextEncodeId(TEXT_TITLE_FIRST) : 0;
        FrameId child = FrameCreate(m_frameId, row.style, row.code, row.proc, param, row.name);
        // Only button rows may have a text, since this call speaks to a button; the other classes
        // set their own.
        if (row.text) CtlBtnSetCodedText(child, TextEncodeId(row.text));
        if (row.border) FrameAddClass(child, UiPanelBorderProc, 0);
        FrameSetLayer(child, row.layer);
        return child;
    }
    // Starts the fade and tells the owner at once, without waiting for the fade to end. The frame
    // is not destroyed here.
    void Close() {
        FrameFadeOpacity(m_frameId, 1, 0, FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
        FrameNotify(m_frameId, ACT_NOTIFY_DONE, nullptr, nullptr);
    }

    // The current state with its back and next values, made for the 25 states above.
    UiInterfaceState m_state{STATES};
};

} // namespace

// The style must be added when the class is created, before there is an instance. All other
// messages go to the CActEdit object that UiCtlInstanceProc keeps for the frame.
unsigned ActEditProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *((FrameMsgClassCreate*)data)->style |= CLASS_STYLE;
        return 0;
    }
    return UiCtlInstanceProc<CActEdit>(hdr, data, result);
}
