// The re-authentication dialog: the logged-in player types the password again and the web-portal login runs once
// more with the same account. It tells 7 once logged in again and 8 when cancelled; every failure shows an error
// box, after which the dialog is usable again.
#include "Base/Os/OsCred.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/CharCli.h"
#include "Chat/Chat.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameMsg.h"
#include "Mission/Cli/MissionCli.h"
#include "Pref/Pref.h"
#include "Ui/Account/Act.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/UiBox.h"

namespace {

constexpr TextStringId TEXT_TITLE = 343, TEXT_LOGIN = 344, TEXT_CANCEL = 345;
constexpr unsigned TITLE_TEXT_STYLE = 1;
// Both values contain 0x1000 and 0x4000, the bits that the legacy login page reads as a locked
// account box and no check boxes. The first adds 0x2000 and is used when the player's character
// has a name.
constexpr unsigned HOST_STYLE_WITH_CHARACTER = 0x7000, HOST_STYLE = 0x5000;
constexpr unsigned LOGIN_STYLE = 0x444002, CANCEL_STYLE = 0x442000, CLASS_STYLE = 0x30;
// Results that OnLoginResult treats specially. Any other nonzero error gets the plain error box.
constexpr uint32_t LOGIN_CANCELLED = 1, LOGIN_LOGGED_OUT = 8, LOGIN_ERROR_REAUTH = 11, LOGIN_SHOWN_AS_247 = 3039,
                   LOGIN_247 = 247;

FrameId Child(FrameId dialog, unsigned code) {
    return FrameGetChild(dialog, code);
}

void OnCreate(FrameId dialog) {
    FrameId title =
        FrameCreate(dialog, 0, ACT_AUTH_CHILD_TITLE, CtlTextProc, (uintptr_t)TextEncodeId(TEXT_TITLE), u"TxtTitle");
    FrameSetTextStyle(title, TITLE_TEXT_STYLE);
    // Starts out empty, so a lookup that writes nothing still gives a valid empty string.
    char16_t account[NET_ACCOUNT_NAME_CHARS] = {};
    NetGameClientGetAccountName(account, NET_ACCOUNT_NAME_CHARS);
    char16_t character[NET_CHARACTER_NAME_CHARS] = {};
    // The name may be null or empty when no character is being played; the one kept in the
    // preferences then takes its place.
    const char16_t* playerName = CharCliPlayerGetCharName(MissionCliGetPlayerId());
    if (playerName && playerName[0])
        ChatCopyPlayerName(character, playerName, NET_CHARACTER_NAME_CHARS);
    else
        StrCopy(character, PrefGetString(PREF_STRING_SECURITY_CHARACTER_NAME), NET_CHARACTER_NAME_CHARS);
    // Points at the two local arrays, so it is good only while FrameCreate runs. The login control
    // has to take the texts during its creation.
    const ActLoginPrefill prefill = {account, character};
    FrameCreate(dialog, playerName && playerName[0] ? HOST_STYLE_WITH_CHARACTER : HOST_STYLE, ACT_AUTH_CHILD_HOST,
                ActCtlLoginHostProc, (uintptr_t)&prefill, u"CtlLogin");
    FrameId login = FrameCreate(dialog, LOGIN_STYLE, ACT_AUTH_CHILD_LOGIN, UiCtlBtnProc, 0, u"BtnLogin");
    CtlBtnSetCodedText(login, TextEncodeId(TEXT_LOGIN));
    FrameId cancel = FrameCreate(dialog, CANCEL_STYLE, ACT_AUTH_CHILD_CANCEL, UiCtlBtnProc, 0, u"BtnCancel");
    CtlBtnSetCodedText(cancel, TextEncodeId(TEXT_CANCEL));
    FrameSetForm(dialog, u"ActDlgAuth");
}

// Starts one login attempt. The wait box, the registration for posted messages and the disabled
// dialog all last until OnLoginResult, which ends the first two on every outcome.
void Login(FrameId dialog) {
    ActCredentials credentials = {};
    FrameSendMsg(Child(dialog, ACT_AUTH_CHILD_HOST), ACT_CTL_LOGIN_MSG_CREDENTIALS, &credentials, nullptr);
    FrameCreate(dialog, 0, ACT_AUTH_CHILD_WAIT, DlgNetCancelProc, 0, nullptr);
    // Registered before the request starts, so its result cannot be missed.
    FrameRegisterMsg(dialog, FRAME_MSG_POSTED);
    FrameEnable(dialog, 0);
    NetGameClientPortalLogin(credentials.account, credentials.password, nullptr);
    // The plain password is wiped as soon as the call returns, so the login call must have taken
    // what it needs by then.
    OsZeroSecure(&credentials, sizeof credentials);
}

void OnLoginResult(FrameId dialog, const FrameMsgPosted& posted) {
    if (FrameId wait = Child(dialog, ACT_AUTH_CHILD_WAIT)) FrameDestroy(wait);
    FrameUnregisterMsg(dialog, FRAME_MSG_POSTED);
    // A short record is a failed login.
    NetLoginResult reply = {};
    if (posted.bytes < sizeof reply)
        reply.error = NET_ERROR_SESSION_LOST;
    else
        MemCopy(&reply, posted.data, sizeof reply);
    switch (reply.error) {
    // The dialog stays disabled after a success; what happens next is up to the parent.
    case 0: FrameNotify(dialog, ACT_NOTIFY_DONE, nullptr, nullptr); break;
    // The user cancelled it, so no error box appears and the dialog is simply usable again.
    case LOGIN_CANCELLED: FrameEnable(dialog, 1); break;
    case LOGIN_ERROR_REAUTH:
        // Has a child code of its own so that OnChildNotify can tell which focus message to send
        // after OK. The dialog stays disabled until then.
        UiErrorBoxCreate(dialog, ACT_AUTH_CHILD_BOX_REAUTH, NET_EVENT_LOGIN, &reply, sizeof reply);
        break;
    case LOGIN_SHOWN_AS_247:
        // The error is replaced in the record itself because the box takes its message from there:
        // 3039 is shown as 247. This box's code has no case in OnChildNotify, so the dialog is
        // enabled here and not on OK.
        reply.error = LOGIN_247;
        UiErrorBoxCreate(dialog, ACT_AUTH_CHILD_BOX_247, NET_EVENT_LOGIN, &reply, sizeof reply);
        FrameEnable(dialog, 1);
        break;
    case LOGIN_LOGGED_OUT:
        // The session is closed before the box appears, so it is gone whatever the player does
        // next.
        NetGameClientLogout();
        UiErrorBoxCreate(dialog, ACT_AUTH_CHILD_BOX, NET_EVENT_LOGIN, &reply, sizeof reply);
        break;
    default: UiErrorBoxCreate(dialog, ACT_AUTH_CHILD_BOX, NET_EVENT_LOGIN, &reply, sizeof reply); break;
    }
}

void OnChildNotify(FrameId dialog, const FrameMsgNotify& notify) {
    switch (notify.childCode) {
    case ACT_AUTH_CHILD_HOST:
        // The host's notification carries validity as its data: null keeps the login button
        // disabled.
        if (notify.notifyId == ACT_NOTIFY_DONE)
            FrameEnable(Child(dialog, ACT_AUTH_CHILD_LOGIN), notify.data != nullptr);
        break;
    case ACT_AUTH_CHILD_LOGIN:
        if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) Login(dialog);
        break;
    case ACT_AUTH_CHILD_CANCEL:
        if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) FrameNotify(dialog, ACT_NOTIFY_CANCEL, nullptr, nullptr);
        break;
    case ACT_AUTH_CHILD_WAIT:
        if (notify.notifyId == UI_BOX_NOTIFY_CONFIRM) {
            // This only asks for the cancel. The wait box stays, disabled against a second
            // request, until a login result arrives and OnLoginResult destroys it.
            NetGameClientCancel(NET_TRANS_LOGIN);
            FrameEnable(notify.childId, 0);
        }
        break;
    case ACT_AUTH_CHILD_BOX_REAUTH:
    case ACT_AUTH_CHILD_BOX:
        if (notify.notifyId == UI_BOX_NOTIFY_OK) {
            FrameDestroy(notify.childId);
            // The dialog is enabled before the focus message, since Login had disabled it with its
            // fields. After a re-authentication error the login control picks the field itself;
            // after other errors the account box gets the focus.
            FrameEnable(dialog, 1);
            FrameSendMsg(Child(dialog, ACT_AUTH_CHILD_HOST),
                         notify.childCode == ACT_AUTH_CHILD_BOX_REAUTH ? ACT_CTL_LOGIN_MSG_FOCUS
                                                                       : ACT_CTL_LOGIN_MSG_FOCUS_ACCOUNT,
                         nullptr, nullptr);
        }
        break;
    }
}

} // namespace

// The dialog keeps no record in its class slot: its whole state is in its child frames and their
// enabled flags, so there is nothing to free on destruction.
unsigned ActDlgAuthProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId dialog = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        FrameMsgClassCreate& create = *(FrameMsgClassCreate*)data;
        *create.baseProc = CtlDefDlgProc;
        *create.style |= CLASS_STYLE;
        return 0;
    }
    case FRAME_MSG_CREATE: OnCreate(dialog); break;
    case FRAME_MSG_CHILD_NOTIFY: OnChildNotify(dialog, *(const FrameMsgNotify*)data); break;
    case FRAME_MSG_MEASURE: {
        // The error boxes' wrapper names no place for the dialog: it takes its own form's size.
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 size = FrameGetFormSize(dialog);
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return 0;
    }
    case FRAME_MSG_POSTED: {
        const FrameMsgPosted& posted = *(const FrameMsgPosted*)data;
        // Other network events can be posted while the dialog is registered; only the login result
        // ends the attempt.
        if (posted.msgId == NET_EVENT_LOGIN) OnLoginResult(dialog, posted);
        break;
    }
    }
    return FrameDefProc(hdr, data, result);
}
