/*
 * Runs the game menu and the options window as children of the root frame. The two open messages
 * are turned into the same key actions the keyboard sends, so UiScreenOnAction alone decides from
 * the UI state whether a window may open. A click in the menu becomes a menu notice to the root,
 * and OnMenuNotify checks the state again before it acts. The options borrow the keyboard focus
 * through s_focusBeforeOptions, which is filled on opening and given back on the child's
 * destroying notice. Apart from the two open messages, what UiScreenProc receives also goes on to
 * FrameDefProc.
 */
#include "Ui/UiScreen.h"

#include "Const/Const.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/UiMsg.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Dialog/Dlg.h"
#include "Ui/Ui.h"
#include "Ui/UiRoot.h"

namespace {

enum : unsigned {
    KEY_GAME_MENU = 135,
    KEY_OPTIONS = 141,
    KEY_OPTIONS_CUSTOMIZE = 193, // in game only
};
constexpr unsigned KEY_FLAGS = FRAME_KEY_ANY_MODIFIERS;
constexpr unsigned KEY_ESCAPE = 9;
// UiScreenProc walks these two arrays both to register and to unregister, so an entry added here
// is also taken back on destroy. It still needs its own case in the code that handles it.
const unsigned SCREEN_KEYS[] = {KEY_OPTIONS_CUSTOMIZE, KEY_OPTIONS, KEY_GAME_MENU};
const unsigned SCREEN_MSGS[] = {UI_MSG_MAP_LOAD_START, UI_MSG_OPEN_GAME_MENU, UI_MSG_OPEN_OPTIONS,
                                UI_MSG_PREGAME_SELECT, UI_MSG_PREGAME_LOGIN,  UI_MSG_CHAR_CREATE_READY};

constexpr unsigned MENU_STYLE = FRAME_STYLE_MODAL | FRAME_STYLE_TOPLEVEL;
constexpr unsigned OPTIONS_STYLE_GAME = FRAME_STYLE_TOPLEVEL;
constexpr unsigned OPTIONS_STYLE_PREGAME = UI_OPTIONS_STYLE_PREGAME | FRAME_STYLE_TOPLEVEL;
constexpr unsigned OPTIONS_STYLE_CUSTOMIZE = UI_OPTIONS_STYLE_CUSTOMIZE | FRAME_STYLE_TOPLEVEL;
constexpr unsigned OPTIONS_DLG_FLAGS = UI_CTL_DLG_CLOSE | UI_CTL_DLG_RESIZE_A | UI_CTL_DLG_RESIZE_B | UI_CTL_DLG_TITLE;
constexpr TextStringId TEXT_OPTIONS_TITLE = 1345;

// The menu's children and what each button tells the root.
enum : unsigned {
    MENU_CHILD_TEXT = 0,
    MENU_CHILD_RESUME = 1,
    MENU_CHILD_CHAR_SELECT = 2,
    MENU_CHILD_LOG_OUT = 3,
    MENU_CHILD_QUIT = 4,
};
enum : unsigned {
    MENU_NOTIFY_RESUME = 7,
    MENU_NOTIFY_CHAR_SELECT = 8,
    MENU_NOTIFY_LOG_OUT = 9,
    MENU_NOTIFY_QUIT = 10,
};
struct MenuButton {
    unsigned code, style;
    TextStringId label;
    unsigned notify;
};
// The row order is the order of the buttons in the column. Creation, layout and click handling all
// read this table, so a new button needs only a row here and a case in OnMenuNotify.
constexpr MenuButton MENU_BUTTONS[] = {
    {MENU_CHILD_RESUME, 0x642000, 79596, MENU_NOTIFY_RESUME},
    {MENU_CHILD_CHAR_SELECT, 0x640000, 58772, MENU_NOTIFY_CHAR_SELECT},
    {MENU_CHILD_LOG_OUT, 0x644000, 79595, MENU_NOTIFY_LOG_OUT},
    {MENU_CHILD_QUIT, 0x648000, 79594, MENU_NOTIFY_QUIT},
};
constexpr TextStringId TEXT_MENU = 1145;
constexpr float MENU_TEXT_MARGIN = 10;
constexpr float MENU_BUTTON_WIDTH = 150;

struct GameMenu : CtlInstance {
    // The state is the create parameter passed by UiScreenOnAction. It is used here only, so the
    // set of buttons stays as it was when the menu opened, even if the UI state changes later.
    void OnCreate(uintptr_t state) {
        FrameCreate(m_frameId, 0, MENU_CHILD_TEXT, CtlTextProc, (uintptr_t)TextEncodeId(TEXT_MENU), nullptr);
        for (const MenuButton& button : MENU_BUTTONS) {
            // Back to character selection only from the game.
            if (button.code == MENU_CHILD_CHAR_SELECT && state != UI_STATE_GAME) continue;
            FrameCreate(m_frameId, button.style, button.code, UiCtlBtnProc, (uintptr_t)TextEncodeId(button.label),
                        nullptr);
        }
        FrameAddClass(m_frameId, UiCtlDlgProc, 0);
    }
    void BuildLayout(Ui::CLayout& layout) {
        layout.BeginColumn(Ui::CLayout::PLACE_CENTER, Ui::CLayout::PLACE_NEAR, 1);
        Ui::CLayout::SizeNode* text =
            layout.AddFrame(MENU_CHILD_TEXT, Ui::CLayout::PLACE_CENTER, Ui::CLayout::PLACE_NEAR, 1);
        text->SetMargins(MENU_TEXT_MARGIN, MENU_TEXT_MARGIN, MENU_TEXT_MARGIN, MENU_TEXT_MARGIN);
        for (const MenuButton& button : MENU_BUTTONS) {
            // OnCreate may have left out the character selection button. Asking for the child
            // keeps the layout in step without storing the state a second time.
            if (!FrameGetChild(m_frameId, button.code)) continue;
            layout.AddFrame(button.code, Ui::CLayout::PLACE_FILL, Ui::CLayout::PLACE_NEAR, 1)
                ->SetDims({MENU_BUTTON_WIDTH, 0}, Ui::CLayout::DIMS_MINIMUM);
        }
        layout.EndGroup();
    }
    // Translates the child code of the clicked button into its notice for the root: a click on
    // child 3 goes up as notice 9. The codes in the table differ, so one click sends at most one
    // notice.
    void OnChildNotify(void* data, void*) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) return;
        for (const MenuButton& button : MENU_BUTTONS) {
            if (button.code == notify.childCode) FrameNotify(m_frameId, button.notify, nullptr, nullptr);
        }
    }
};

unsigned UiGameMenuProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return CtlInstanceProc<GameMenu>(hdr, data, result);
}

// The frame that had the keyboard when the options opened: the options take it and Esc before the screen below
// (whose Esc buttons take that key first), and give the keyboard back when they close.
FrameId s_focusBeforeOptions;

// A child that does not exist is passed over, so callers need not know whether the window is open.
void DestroyChild(FrameId root, unsigned code) {
    if (FrameId child = FrameGetChild(root, code)) FrameDestroy(child);
}

// Works as a toggle: if the options are open, in whatever style, the call closes them and the
// requested style is not applied. A second call is needed to open them in the other style.
void OpenOptions(FrameId root, unsigned style) {
    if (FrameId options = FrameGetChild(root, UI_ROOT_CHILD_OPTIONS)) {
        FrameDestroy(options);
        return;
    }
    FrameId options = FrameCreate(root, style, UI_ROOT_CHILD_OPTIONS, UiOptionsProc, 0, u"Options");
    FrameAddClass(options, UiCtlDlgProc, OPTIONS_DLG_FLAGS);
    FrameSetTitle(options, TextEncodeId(TEXT_OPTIONS_TITLE));
    unsigned index = 0, osKey = 0;
    // One enumeration step is made, so the title shows a single bound key even if the action has
    // several, and no hotkey text is set when it has none.
    if (FrameEnumRemappedKeys(KEY_OPTIONS, &index, &osKey)) FrameSetHotkeyText(options, ConstKeyGetName(osKey));
    FrameSetForm(root, u"UiOptions");
    FrameGamepadRegister(options);
    // The focus must be read before the next line moves it, or the options would be remembered as
    // their own predecessor.
    s_focusBeforeOptions = FrameGetFocus();
    FrameSetFocus(options);
    FrameRegisterKey(options, KEY_ESCAPE, FRAME_KEY_PRIORITY);
}

// The stored frame is cleared first, so a second call does nothing. It may have been destroyed
// while the options were open, hence the validity check before it gets the focus.
void GiveFocusBack() {
    FrameId before = s_focusBeforeOptions;
    s_focusBeforeOptions = 0;
    if (before && FrameIsValid(before)) FrameSetFocus(before);
}

void UiScreenOnAction(FrameId root, const FrameMsgKey& key) {
    unsigned state = UiGetState();
    switch (key.key) {
    case KEY_GAME_MENU: {
        if (state == UI_STATE_ACCOUNT_EDIT || state == UI_STATE_PREGAME_LOGIN || state == UI_STATE_LOADING ||
            state == UI_STATE_GAME_LEAVING)
            return;
        FrameId menu = FrameCreate(root, MENU_STYLE, UI_ROOT_CHILD_GAME_MENU, UiGameMenuProc, state, nullptr);
        FrameGamepadRegister(menu);
        return;
    }
    case KEY_OPTIONS:
    case KEY_OPTIONS_CUSTOMIZE:
        if (state == UI_STATE_LOADING || state == UI_STATE_NONE) return;
        // In the game both keys open the options, each in its own style. Outside it the customize
        // key does nothing.
        if (state == UI_STATE_GAME)
            OpenOptions(root, key.key == KEY_OPTIONS ? OPTIONS_STYLE_GAME : OPTIONS_STYLE_CUSTOMIZE);
        else if (key.key == KEY_OPTIONS)
            OpenOptions(root, OPTIONS_STYLE_PREGAME);
        return;
    }
}

// The message data is a local array and is gone once this returns, so a receiver must not keep the
// pointer. The second word is 1 on the way to character selection and 0 on logging out.
void Leave(FrameId root, uint32_t keepLogin) {
    const uint32_t leave[2] = {1, keepLogin};
    FrameBroadcastMsg(UI_MSG_GAME_LEAVE, leave, nullptr);
    DestroyChild(root, UI_ROOT_CHILD_OPTIONS);
}

// The state is read anew because it may have changed since the menu opened. In the three states
// listed every notice is dropped, quitting and resuming included.
void OnMenuNotify(FrameId root, const FrameMsgNotify& notify) {
    unsigned state = UiGetState();
    if (state == UI_STATE_PREGAME_LOGIN || state == UI_STATE_LOADING || state == UI_STATE_GAME_LEAVING) return;
    switch (notify.notifyId) {
    case MENU_NOTIFY_RESUME: DestroyChild(root, UI_ROOT_CHILD_GAME_MENU); break;
    case MENU_NOTIFY_CHAR_SELECT:
        DestroyChild(root, UI_ROOT_CHILD_GAME_MENU);
        Leave(root, 1);
        break;
    case MENU_NOTIFY_LOG_OUT:
        DestroyChild(root, UI_ROOT_CHILD_GAME_MENU);
        // Both preferences are reset before the broadcast in Leave, so code that reads them while
        // handling it already finds 0. The way to character selection leaves them alone.
        PrefSetValue(PREF_VALUE_LAST_LOGIN_METHOD, 0);
        PrefSetFlag(PREF_FLAG_PLATFORM_AUTO_LOGIN, 0);
        Leave(root, 0);
        break;
    case MENU_NOTIFY_QUIT: EventQuit(); break;
    }
}

} // namespace

unsigned UiScreenProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId root = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        for (unsigned key : SCREEN_KEYS)
            FrameRegisterKey(root, key, KEY_FLAGS);
        for (unsigned msg : SCREEN_MSGS)
            FrameRegisterMsg(root, msg);
        break;
    case FRAME_MSG_DESTROY:
        for (unsigned key : SCREEN_KEYS)
            FrameUnregisterKey(root, key, KEY_FLAGS);
        for (unsigned msg : SCREEN_MSGS)
            FrameUnregisterMsg(root, msg);
        break;
    case FRAME_MSG_KEY_DOWN: UiScreenOnAction(root, *(const FrameMsgKey*)data); break;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode == UI_ROOT_CHILD_GAME_MENU) OnMenuNotify(root, notify);
        // Tied to the child's notice rather than to the code that closes the window, so the
        // toggle, a map load and a pregame screen change share one place that returns the focus.
        if (notify.childCode == UI_ROOT_CHILD_OPTIONS && notify.notifyId == FRAME_NOTIFY_CHILD_DESTROYING)
            GiveFocusBack();
        break;
    }
    // UiScreenOnAction reads only the key, so the other fields can be 0.
    case UI_MSG_OPEN_GAME_MENU: UiScreenOnAction(root, {KEY_GAME_MENU, 0, 0}); return 0;
    case UI_MSG_OPEN_OPTIONS: UiScreenOnAction(root, {KEY_OPTIONS, 0, 0}); return 0;
    case UI_MSG_MAP_LOAD_START:
        DestroyChild(root, UI_ROOT_CHILD_GAME_MENU);
        DestroyChild(root, UI_ROOT_CHILD_OPTIONS);
        break;
    // The options belong to the screen they were opened over: the next screen of the pregame closes them.
    case UI_MSG_PREGAME_SELECT:
    case UI_MSG_PREGAME_LOGIN:
    case UI_MSG_CHAR_CREATE_READY: DestroyChild(root, UI_ROOT_CHILD_OPTIONS); break;
    }
    return FrameDefProc(hdr, data, result);
}
