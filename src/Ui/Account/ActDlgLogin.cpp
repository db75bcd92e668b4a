// The login dialog and the login-control host. The dialog starts the web-portal login with a wait dialog, turns
// its result into preferences or an error box, and tells the login screen of a success.
#include "Base/Os/Linux/Install/Install.h"
#include "Base/Os/OsCred.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Sound/Snd.h"
#include "Friend/Friend.h"
#include "Net/DiagLib/Diag.h"
#include "Net/GameLib/GmName.h"
#include "Param/Param.h"
#include "Pref/Pref.h"
#include "Ui/Account/Act.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Controls/GmCtlShell.h"
#include "Ui/Game/Controls/UiCtlWebLink.h"
#include "Ui/UiBox.h"

namespace {

enum : unsigned {
    CHILD_FORGOT = 6,
    CHILD_SUPPORT = 8,
    CHILD_NET_DIAG = 9,
};
// The host holds one page control, which in turn holds one page; both are found by code 0.
enum : unsigned {
    HOST_CHILD_PAGES = 0,
    HOST_PAGE = 0,
};
constexpr TextStringId TEXT_LOGIN = 173, TEXT_FORGOT = 177, TEXT_TERRITORY = 47364, TEXT_NET_DIAG = 82770,
                       TEXT_BAD_NAME = 1276, TEXT_PAGE = 89218;
constexpr unsigned PARAM_TEXT = 7;
constexpr unsigned BTN_LOGIN_STYLE = 0x444002, HOST_PAGES_STYLE = 0x22300, HOST_PAGE_STYLES = 0x17000;
constexpr unsigned TEXT_STYLE_BUTTON = 1;
constexpr uint32_t LINK_COLOR = 0xFFFFEAB8, LINK_HOVER_COLOR = 0xFFFFF5DF;
constexpr unsigned URL_FORGOT = 11, URL_SUPPORT = 13;
constexpr float TERRITORY_LIST_HEIGHT = 100.0f;
constexpr float BOX_SIZE = 500;
constexpr uint32_t LOGIN_CANCELLED = 1, LOGIN_LOGGED_OUT = 8, LOGIN_SHOWN_AS_247 = 3039, LOGIN_247 = 247;
constexpr unsigned EMAIL_OPTIONS = GM_EMAIL_OPTION_NO_DOT | GM_EMAIL_OPTION_DOMAIN_USER;
constexpr unsigned PATH_CHARS = 260;
constexpr uint32_t LAST_LOGIN_PASSWORD = 1;
constexpr unsigned LANGUAGE_CHINA = 7;

// The login territories: the drop list's entries with their suffix indexes as data.
struct LoginTerritory {
    TextStringId text;
    unsigned territory;
};
// The position in this table, not the territory number, is what the drop list stores and what the
// login control is sent. Position 0 is territory 7, the default of UpdateTerritory.
constexpr LoginTerritory TERRITORIES[] = {{47369, 7}, {47368, 5}, {47759, 6}};

FrameId Child(FrameId frame, unsigned code) {
    return FrameGetChild(frame, code);
}

// Returns the host rather than the page with the fields; the host passes the login-control
// messages on to that page.
FrameId Control(FrameId dialog) {
    FrameId host = Child(dialog, ACT_DLG_LOGIN_CHILD_HOST);
    ASSERT_TEXT(host, "loginId");
    return host;
}

uint32_t IsValid(FrameId dialog) {
    // Starts at 0 so that a control which gives no answer counts as not valid.
    uint32_t valid = 0;
    FrameSendMsg(Control(dialog), ACT_CTL_LOGIN_MSG_IS_VALID, nullptr, &valid);
    return valid;
}

// The login button is enabled only when the caller allows it and the control reports valid input;
// with flag false the control is not even asked.
bool UpdateLoginButton(FrameId dialog, bool flag) {
    bool enable = flag && IsValid(dialog);
    FrameEnable(Child(dialog, ACT_DLG_LOGIN_CHILD_LOGIN), enable);
    return enable;
}

// Undoes the two disables at the start of Login, then empties the password and puts the focus back
// for another try.
void Reenable(FrameId dialog) {
    FrameId control = Control(dialog);
    FrameEnable(dialog, 1);
    FrameEnable(control, 1);
    UpdateLoginButton(dialog, true);
    FrameSendMsg(control, ACT_CTL_LOGIN_MSG_CLEAR_PASSWORD, nullptr, nullptr);
    FrameSendMsg(control, ACT_CTL_LOGIN_MSG_FOCUS, nullptr, nullptr);
}

// Disables the dialog first and leaves it disabled on both ways out. After a rejected name,
// Reenable runs when the message box is confirmed; after a started login, OnLoginResult decides
// what happens next.
void Login(FrameId dialog, const char16_t* account, const char16_t* password) {
    FrameEnable(dialog, 0);
    FrameEnable(Control(dialog), 0);
    char16_t cleaned[NET_ACCOUNT_NAME_CHARS];
    // A nonzero result means the account name was rejected. No wait dialog exists then and no
    // network call is made.
    if (GmEmailValidate(cleaned, account, NET_ACCOUNT_NAME_CHARS, EMAIL_OPTIONS)) {
        FrameId box = UiMessageBoxCreate(dialog, ACT_DLG_LOGIN_CHILD_BOX,
                                         TextEncode(TEXT_BAD_NAME, PARAM_TEXT, cleaned, 0u), false, true);
        FrameSetRectAnchored(box, {0, 0}, {BOX_SIZE, BOX_SIZE}, 0);
        return;
    }
    // This child also marks a login as running: the show and focus messages look for it before
    // they touch the password or the focus.
    FrameCreate(dialog, 0, ACT_DLG_LOGIN_CHILD_WAIT, DlgNetCancelProc, 0, nullptr);
    // Posted messages are wanted only while a login runs. The registration comes before the login
    // starts and OnLoginResult takes it back.
    FrameRegisterMsg(dialog, FRAME_MSG_POSTED);
    FriendClear();
    const char16_t* character = ParamGetString(PARAM_CHARACTER);
    // An empty character parameter is passed as null, not as an empty string.
    NetGameClientPortalLogin(account, password, *character ? character : nullptr);
}

// The filled structure lives on the stack and is wiped once Login returns, so the strings handed
// to Login are good only during that call.
void LoginWithCredentials(FrameId dialog) {
    ActCredentials credentials;
    FrameSendMsg(Control(dialog), ACT_CTL_LOGIN_MSG_CREDENTIALS, &credentials, nullptr);
    Login(dialog, credentials.account, credentials.password);
    OsZeroSecure(&credentials, sizeof credentials);
}

// Takes the account from the control but the password from the caller, with null treated as an
// empty password. The control's own password is fetched along with the account and wiped with it.
void LoginWithPassword(FrameId dialog, const char16_t* password) {
    ActCredentials credentials;
    FrameSendMsg(Control(dialog), ACT_CTL_LOGIN_MSG_CREDENTIALS, &credentials, nullptr);
    Login(dialog, credentials.account, password ? password : u"");
    OsZeroSecure(&credentials, sizeof credentials);
}

// Ends the running login: the wait dialog and the message registration go first, whatever the
// result. Success goes to the parent and leaves this dialog disabled; each other result leads to
// Reenable, either at once or when the error box is confirmed.
void OnLoginResult(FrameId dialog, uint32_t emailStatus, const FrameMsgPosted& posted) {
    if (FrameId wait = Child(dialog, ACT_DLG_LOGIN_CHILD_WAIT)) FrameDestroy(wait);
    FrameUnregisterMsg(dialog, FRAME_MSG_POSTED);
    // A short record is a failed login; an unterminated name is cut.
    NetLoginResult reply = {};
    // A longer record is accepted and only its leading part is copied. For a short one nothing is
    // copied, so every field but the error stays zero.
    if (posted.bytes < sizeof reply) {
        LogMsgA(LOG_TYPE_ERROR, "OnAccountLogin: a result of %u bytes", posted.bytes);
        reply.error = NET_ERROR_SESSION_LOST;
    } else {
        MemCopy(&reply, posted.data, sizeof reply);
        reply.accountName[NET_ACCOUNT_NAME_CHARS - 1] = 0;
    }
    if (reply.error) LogMsgA(LOG_TYPE_DEBUG, "OnAccountLogin err=%u", reply.error);
    switch (reply.error) {
    case 0: {
        // With the preference off an empty string is written, which also erases a name remembered
        // earlier.
        PrefSetString(PREF_STRING_EMAIL, PrefGetFlag(PREF_FLAG_EMAIL_ADDRESS) ? reply.accountName : u"");
        PrefSetString(PREF_STRING_SECURITY_CHARACTER_NAME, u"");
        PrefSetValue(PREF_VALUE_LAST_LOGIN_METHOD, LAST_LOGIN_PASSWORD);
        // Points at the local reply, so the receiver may use it only while the notification runs.
        ActLoginResult result = {&reply, emailStatus, 0};
        FrameNotify(dialog, ACT_NOTIFY_DONE, &result, nullptr);
        break;
    }
    // A cancelled login needs no message, so the dialog is usable again at once.
    case LOGIN_CANCELLED: Reenable(dialog); break;
    case LOGIN_LOGGED_OUT:
        NetGameClientLogout();
        UiErrorBoxCreate(dialog, ACT_DLG_LOGIN_CHILD_BOX, NET_EVENT_LOGIN, &reply, sizeof reply);
        break;
    // Error 3039 is shown as 247, in a box with a child code of its own. The dialog is enabled
    // right away, so confirming that box only has to remove it, unlike the common box, whose
    // confirmation calls Reenable.
    case LOGIN_SHOWN_AS_247:
        reply.error = LOGIN_247;
        UiErrorBoxCreate(dialog, ACT_DLG_LOGIN_CHILD_3039_BOX, NET_EVENT_LOGIN, &reply, sizeof reply);
        Reenable(dialog);
        break;
    default: UiErrorBoxCreate(dialog, ACT_DLG_LOGIN_CHILD_BOX, NET_EVENT_LOGIN, &reply, sizeof reply); break;
    }
}

// The territory the drop list preselects: 5 for the Chinese text language, else the server's when it is one of
// the two Chinese territories, else 7.
void UpdateTerritory(FrameId dialog, unsigned language) {
    unsigned territory = 7;
    // The server's territory is asked for only when the language is not 7, and counts only if the
    // call returns 0. A server in territory 3, for example, leaves the choice at 7.
    unsigned server = 0;
    if (language == LANGUAGE_CHINA)
        territory = 5;
    else if (!NetGameClientGetServerTerritory(&server) && (server == 5 || server == 6))
        territory = server;
    FrameId list = Child(dialog, ACT_DLG_LOGIN_CHILD_TERRITORY);
    unsigned entry = 0;
    // Turns the territory number into its table position: 5 becomes entry 1, 6 entry 2 and 7 entry
    // 0. The login control is told here, and the list gets the same entry below.
    for (unsigned i = 0; i < sizeof TERRITORIES / sizeof *TERRITORIES; ++i) {
        if (TERRITORIES[i].territory != territory) continue;
        entry = i;
        FrameSendMsg(Control(dialog), ACT_CTL_LOGIN_MSG_SET_TERRITORY, (void*)(uintptr_t)i, nullptr);
        break;
    }
    FrameSendMsg(list, CTL_DROPLIST_MSG_SELECT, (void*)(uintptr_t)entry, nullptr);
    int installed = InGetTerritory();
    // The list and its label appear only for an installed territory of 5 or 6 or for language 7.
    // The selection made above applies even while they are hidden.
    bool show = installed == 5 || installed == 6 || language == LANGUAGE_CHINA;
    FrameShow(list, show);
    FrameShow(Child(dialog, ACT_DLG_LOGIN_CHILD_TERRITORY_TEXT), show);
}

// Makes a text button that looks like a link. The colours are passed by address, which is why they
// are named constants and not literals in the call.
FrameId CreateLink(FrameId dialog, unsigned code, TextStringId text, const char16_t* name) {
    FrameId link = FrameCreate(dialog, 0, code, CtlTextBtnProc, (uintptr_t)TextEncodeId(text), name);
    FrameSendMsg(link, CTL_TEXT_BTN_MSG_SET_COLOR, (void*)&LINK_COLOR, nullptr);
    FrameSendMsg(link, CTL_TEXT_BTN_MSG_SET_HOVER_COLOR, (void*)&LINK_HOVER_COLOR, nullptr);
    FrameAddClass(link, UiCtlBulletProc, 0);
    return link;
}

void OnCreate(FrameId dialog) {
    // The remembered account, which a switch overrides.
    ActLoginPrefill prefill = {};
    if (PrefGetFlag(PREF_FLAG_EMAIL_ADDRESS)) {
        prefill.account = PrefGetString(PREF_STRING_EMAIL);
        prefill.second = PrefGetString(PREF_STRING_SECURITY_CHARACTER_NAME);
    }
    // Each parameter replaces its own field only when it is not empty, so an account from the
    // command line can stand beside a remembered second field.
    if (*ParamGetString(PARAM_EMAIL)) prefill.account = ParamGetString(PARAM_EMAIL);
    if (*ParamGetString(PARAM_CHARACTER)) prefill.second = ParamGetString(PARAM_CHARACTER);
    // The prefill is a local passed by address. The host hands that address on to its page while
    // handling its own creation, when the structure still exists.
    FrameId host = FrameCreate(dialog, 0, ACT_DLG_LOGIN_CHILD_HOST, ActCtlLoginHostProc, (uintptr_t)&prefill, u"Login");
    FrameSetLayer(host, -1);
    FrameId login = FrameCreate(dialog, BTN_LOGIN_STYLE, ACT_DLG_LOGIN_CHILD_LOGIN, UiCtlBtnProc, 0, u"BtnLogin");
    CtlBtnSetCodedText(login, TextEncodeId(TEXT_LOGIN));
    FrameSetTextStyle(login, TEXT_STYLE_BUTTON);
    FrameId label = FrameCreate(dialog, 0, ACT_DLG_LOGIN_CHILD_TERRITORY_TEXT, CtlTextProc,
                                (uintptr_t)TextEncodeId(TEXT_TERRITORY), u"TxtTerritory");
    FrameSetLayer(label, 1);
    FrameId list = FrameCreate(dialog, 0, ACT_DLG_LOGIN_CHILD_TERRITORY, UiCtlDropListProc, 0, u"DrpTerritory");
    FrameSetLayer(list, 1);
    // Each item carries its table position as data, which the selection handler reads back and
    // sends to the login control.
    for (unsigned i = 0; i < sizeof TERRITORIES / sizeof *TERRITORIES; ++i)
        CtlDropListAddItem(list, TextEncodeId(TERRITORIES[i].text), i);
    CtlDropListSetMaxVisible(list, TERRITORY_LIST_HEIGHT);
    // Has to follow the creation of the host, the list and the label, since it sends to or shows
    // all three.
    UpdateTerritory(dialog, TextGetLanguage());
    CreateLink(dialog, CHILD_FORGOT, TEXT_FORGOT, u"BtnForgot");
    CreateLink(dialog, CHILD_NET_DIAG, TEXT_NET_DIAG, u"BtnNetDiag");
    FrameId support = FrameCreate(dialog, 0, CHILD_SUPPORT, UiCtlUrlProc, URL_SUPPORT, u"UrlSupport");
    FrameAddClass(support, UiCtlBulletProc, 0);
    FrameSetForm(dialog, u"ActDlgLogin");
    FrameRegisterMsg(dialog, FRAME_MSG_LANGUAGE);
}

// Runs the network diagnosis with a log file in the user data directory. The directory is created
// before the separator and file name are appended, and each step is given the same limit of 260
// characters.
void RunNetDiag() {
    SndStopAll(100);
    char16_t path[PATH_CHARS];
    InGetUserDataPath(path, PATH_CHARS);
    PathCreateDirectory(path, 1);
    StrCat(path, u"/", PATH_CHARS);
    StrCat(path, DiagGetLogFileName(), PATH_CHARS);
    DiagRun(path);
}

// Sorts notifications by the child that sent them. A login can start from the button or from the
// host, and both ways use the credentials the control holds at that moment.
void OnChildNotify(FrameId dialog, const FrameMsgNotify& notify) {
    switch (notify.childCode) {
    case ACT_DLG_LOGIN_CHILD_HOST:
        // The host's done notification carries the validity as its data, so non-null enables the
        // login button. Its cancel notification is not an abort: it starts the login just as a
        // click on the button does.
        if (notify.notifyId == ACT_NOTIFY_DONE)
            FrameEnable(Child(dialog, ACT_DLG_LOGIN_CHILD_LOGIN), notify.data != nullptr);
        else if (notify.notifyId == ACT_NOTIFY_CANCEL)
            LoginWithCredentials(dialog);
        break;
    case ACT_DLG_LOGIN_CHILD_LOGIN:
        if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) LoginWithCredentials(dialog);
        break;
    case ACT_DLG_LOGIN_CHILD_TERRITORY:
        if (notify.notifyId == CTL_DROPLIST_NOTIFY_SELECT) {
            FrameId list = Child(dialog, ACT_DLG_LOGIN_CHILD_TERRITORY);
            unsigned index = CtlDropListGetItemData(list, CtlDropListGetSelection(list));
            FrameSendMsg(Control(dialog), ACT_CTL_LOGIN_MSG_SET_TERRITORY, (void*)(uintptr_t)index, nullptr);
        }
        break;
    case CHILD_FORGOT:
        if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) UiOpenUrl(URL_FORGOT);
        break;
    case CHILD_NET_DIAG:
        if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) RunNetDiag();
        break;
    case ACT_DLG_LOGIN_CHILD_WAIT:
        // Only asks for the cancellation. The wait dialog stays, disabled against further clicks,
        // until a login result arrives and OnLoginResult destroys it.
        if (notify.notifyId == UI_BOX_NOTIFY_CONFIRM) {
            NetGameClientCancel(NET_TRANS_LOGIN);
            FrameEnable(notify.childId, 0);
        }
        break;
    // Shared by the rejected-name box and the common error boxes. All of them leave the dialog
    // disabled, so it is enabled here once the box is gone.
    case ACT_DLG_LOGIN_CHILD_BOX:
        if (notify.notifyId == UI_BOX_NOTIFY_OK) {
            FrameDestroy(notify.childId);
            Reenable(dialog);
        }
        break;
    case ACT_DLG_LOGIN_CHILD_3039_BOX:
        if (notify.notifyId == UI_BOX_NOTIFY_OK) FrameDestroy(notify.childId);
        break;
    }
}

} // namespace

unsigned ActDlgLoginProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId dialog = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *((FrameMsgClassCreate*)data)->baseProc = CtlDefDlgProc;
        return 0;
    }
    // Without the parameter word there is nowhere to keep the status, so the message gets default
    // handling only.
    if (!hdr->param) return FrameDefProc(hdr, data, result);
    // The class parameter word: the e-mail validation status of the running login.
    uint32_t& emailStatus = *(uint32_t*)hdr->param;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        emailStatus = 0;
        OnCreate(dialog);
        break;
    case FRAME_MSG_CHILD_NOTIFY: OnChildNotify(dialog, *(const FrameMsgNotify*)data); break;
    case FRAME_MSG_SHOW:
        // Null data clears the password, except while the wait dialog is up and a login is still
        // running.
        if (!data && !Child(dialog, ACT_DLG_LOGIN_CHILD_WAIT))
            FrameSendMsg(Control(dialog), ACT_CTL_LOGIN_MSG_CLEAR_PASSWORD, nullptr, nullptr);
        break;
    case FRAME_MSG_LANGUAGE: UpdateTerritory(dialog, *(const uint32_t*)data); break;
    case FRAME_MSG_POSTED: {
        const FrameMsgPosted& posted = *(const FrameMsgPosted*)data;
        // Read only when at least four bytes were posted; a shorter message counts as 0.
        uint32_t word = posted.bytes >= sizeof word ? *(const uint32_t*)posted.data : 0;
        if (posted.msgId == NET_EVENT_LOGIN) OnLoginResult(dialog, emailStatus, posted);
        // Kept until the login result arrives, which passes it to the parent in the
        // ActLoginResult.
        if (posted.msgId == NET_EVENT_ACCOUNT_STATE) emailStatus = word;
        if (posted.msgId == NET_EVENT_PORTAL_SECOND_FACTOR)
            FrameNotify(dialog, ACT_NOTIFY_SECURITY_CODE, (void*)(uintptr_t)word, nullptr);
        break;
    }
    // The dialog's own messages from here down return 0 directly, whereas the frame messages above
    // also reach the default procedure.
    case ACT_DLG_LOGIN_MSG_LOGIN_WITH: LoginWithPassword(dialog, (const char16_t*)data); return 0;
    case ACT_DLG_LOGIN_MSG_CLEAR: FrameSendMsg(Control(dialog), ACT_CTL_LOGIN_MSG_CLEAR, nullptr, nullptr); return 0;
    case ACT_DLG_LOGIN_MSG_CLEAR_PASSWORD:
        FrameSendMsg(Control(dialog), ACT_CTL_LOGIN_MSG_CLEAR_PASSWORD, nullptr, nullptr);
        return 0;
    case ACT_DLG_LOGIN_MSG_CREDENTIALS:
        FrameSendMsg(Control(dialog), ACT_CTL_LOGIN_MSG_CREDENTIALS, data, nullptr);
        return 0;
    case ACT_DLG_LOGIN_MSG_FOCUS:
        // While a login runs the fields are disabled, so the focus is left alone.
        if (Child(dialog, ACT_DLG_LOGIN_CHILD_WAIT)) return 0;
        FrameSendMsg(Control(dialog), ACT_CTL_LOGIN_MSG_FOCUS, nullptr, nullptr);
        UpdateLoginButton(dialog, true);
        return 0;
    }
    return FrameDefProc(hdr, data, result);
}

// Stands between the dialog and the page with the fields: login-control messages go down to the
// page, and the page's notifications come up to the dialog.
unsigned ActCtlLoginHostProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId host = hdr->frameId;
    if (!host) return FrameDefProc(hdr, data, result); // the class's own messages
    FrameId pages = Child(host, HOST_CHILD_PAGES);
    // Stays 0 until creation has made the page control, and the code below allows for that.
    FrameId page = pages ? FrameGetChild(pages, HOST_PAGE) : 0;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        pages = FrameCreate(host, HOST_PAGES_STYLE, HOST_CHILD_PAGES, UiCtlPageProc, 0, nullptr);
        // The creation data points at the host's own parameter, here the prefill's address, which
        // is passed on unchanged to the legacy page. The page also takes over those of the host's
        // styles that are in HOST_PAGE_STYLES.
        CtlPageAddPage(pages, (uintptr_t)TextEncodeId(TEXT_PAGE), FrameTestStyles(host, HOST_PAGE_STYLES), HOST_PAGE,
                       ActCtlLoginLegacyProc, *(const uintptr_t*)data);
        break;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.notifyId == CTL_PAGE_NOTIFY_SELECTED) {
            uint32_t valid = 0;
            // The password is cleared before validity is asked, so the answer sent to the dialog
            // describes the fields as they now stand.
            FrameSendMsg(page, ACT_CTL_LOGIN_MSG_CLEAR_PASSWORD, nullptr, nullptr);
            FrameSendMsg(page, ACT_CTL_LOGIN_MSG_IS_VALID, nullptr, &valid);
            FrameNotify(host, ACT_NOTIFY_DONE, (void*)(uintptr_t)valid, nullptr);
        } else if (notify.notifyId == CTL_PAGE_NOTIFY_PAGE) {
            // The page control wraps a page's notification in one of its own; the inner id and
            // data are what the dialog expects.
            const CtlPageNotify& relayed = *(const CtlPageNotify*)notify.data;
            // Ids below FRAME_NOTIFY_EX are dropped here and do not reach the dialog as page
            // notifications.
            if (relayed.notifyId >= FRAME_NOTIFY_EX) FrameNotify(host, relayed.notifyId, relayed.data, nullptr);
        }
        break;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        FrameSetRect(pages, {0, 0}, {layout.width, layout.height});
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // The host has no size of its own and reports what its page control prefers within the
        // offered space.
        Vec2 size = FrameGetPreferredSizeWithin(pages, {measure.width, measure.height});
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return 0;
    }
    default:
        // Forwarding goes by range, so a new login-control message must have an id between these
        // two to reach the page. Without a page the result is 0 and the caller's output stays
        // untouched, which IsValid reads as not valid.
        if (hdr->msgId >= ACT_CTL_LOGIN_MSG_CREDENTIALS && hdr->msgId <= ACT_CTL_LOGIN_MSG_SET_TERRITORY)
            return page ? FrameSendMsg(page, hdr->msgId, data, result) : 0;
    }
    return FrameDefProc(hdr, data, result);
}
