// The e-mail validation dialog: the login said the account's address was rejected or the validation mail came
// back. It offers to change the address (7), to log out (8), to continue (9) or to resend the mail (10 once sent).
#include "Base/Rtl/Error.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrameMsg.h"
#include "Pref/Pref.h"
#include "Ui/Account/Act.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/UiBox.h"

namespace {

// The codes 1 to 3 must follow each other in the order of LINK_TEXTS, because OnCreate computes
// them as CHILD_CHANGE + i.
enum : unsigned {
    CHILD_HEADING = 0,
    CHILD_CHANGE = 1,
    CHILD_RESEND = 2,
    CHILD_CONTINUE = 3,
    CHILD_LOGOUT = 4,
    CHILD_BOX = 5,
    CHILD_WAIT = 6,
};
constexpr TextStringId TEXT_HEADING = 334, TEXT_LOGOUT = 24;
// Index 0 becomes CHILD_CHANGE, 1 becomes CHILD_RESEND and 2 becomes CHILD_CONTINUE; a new text in
// the middle would shift the meaning of the links after it.
constexpr TextStringId LINK_TEXTS[] = {335, 336, 337};
constexpr unsigned PARAM_TEXT = 7;
constexpr uint32_t TEXT_COLOR = 0xFFF0F0F0, LINK_COLOR = 0xFFFFEAB8, LINK_HOVER_COLOR = 0xFFFFF5DF;
constexpr char16_t HIDDEN_NAME[] = u"********";

// Starts one resend. The dialog is disabled under the waiting box, and it listens for posted
// messages only while the request runs: OnResent undoes the registration. Registering comes before
// the request so that its answer cannot be missed.
void Resend(FrameId dialog) {
    FrameEnable(dialog, 0);
    FrameCreate(dialog, 0, CHILD_WAIT, DlgNetCancelProc, 0, nullptr);
    FrameRegisterMsg(dialog, FRAME_MSG_POSTED);
    NetGameClientAccountResendEmail();
}

void OnCreate(FrameId dialog, const ActLoginResult& login) {
    // The dialog has nothing to offer for another mail status, so the caller must check the status
    // first, as LoginComplete does.
    ASSERT_TEXT(login.emailStatus == ACT_MAIL_VALIDATION_REJECTED || login.emailStatus == ACT_MAIL_VALIDATION_RETURNED,
                "login.emailStatus == NET_MAIL_VALIDATION_REJECTED || login.emailStatus == "
                "NET_MAIL_VALIDATION_RETURNED");
    // The heading honours the preference that hides the account name and then shows asterisks of a
    // fixed length, which do not give away how long the name is.
    const char16_t* name = PrefGetFlag(PREF_FLAG_HIDE_ACCOUNT_NAME) ? HIDDEN_NAME : login.reply->accountName;
    FrameCreate(dialog, 0x20300, CHILD_HEADING, CtlTextProc, (uintptr_t)TextEncode(TEXT_HEADING, PARAM_TEXT, name, 0u),
                nullptr);
    for (unsigned i = 0; i < sizeof LINK_TEXTS / sizeof *LINK_TEXTS; ++i) {
        FrameId link = FrameCreate(dialog, 0x300, CHILD_CHANGE + i, CtlTextMlProc,
                                   (uintptr_t)TextEncodeId(LINK_TEXTS[i]), nullptr);
        FrameSendMsg(link, CTL_TEXTML_MSG_SET_COLOR, (void*)&TEXT_COLOR, nullptr);
        FrameSendMsg(link, CTL_TEXTML_MSG_SET_LINK_COLOR, (void*)&LINK_COLOR, nullptr);
        FrameSendMsg(link, CTL_TEXTML_MSG_SET_LINK_HOVER_COLOR, (void*)&LINK_HOVER_COLOR, nullptr);
    }
    FrameId logout = FrameCreate(dialog, 0x442300, CHILD_LOGOUT, UiCtlBtnProc, 0, nullptr);
    CtlBtnSetCodedText(logout, TextEncodeId(TEXT_LOGOUT));
}

// The links answer with different ids: the change link with ACT_NOTIFY_DONE, the resend and
// continue links with ACT_NOTIFY_CANCEL. Leaving the dialog is always left to the owner, which
// gets one ACT_VALIDATION_NOTIFY value per choice.
void OnChildNotify(FrameId dialog, const FrameMsgNotify& notify) {
    switch (notify.childCode) {
    case CHILD_CHANGE:
        if (notify.notifyId == ACT_NOTIFY_DONE) FrameNotify(dialog, ACT_VALIDATION_NOTIFY_CHANGE, nullptr, nullptr);
        break;
    case CHILD_CONTINUE:
        if (notify.notifyId == ACT_NOTIFY_CANCEL) FrameNotify(dialog, ACT_VALIDATION_NOTIFY_CONTINUE, nullptr, nullptr);
        break;
    case CHILD_LOGOUT:
        if (notify.notifyId == CTL_BTN_NOTIFY_CLICK)
            FrameNotify(dialog, ACT_VALIDATION_NOTIFY_LOGOUT, nullptr, nullptr);
        break;
    case CHILD_RESEND:
        if (notify.notifyId == ACT_NOTIFY_CANCEL) Resend(dialog);
        break;
    case CHILD_BOX:
        // Confirming the error box tries again; the old box must go first, since a new failure
        // creates another one under the same child code.
        if (notify.notifyId == UI_BOX_NOTIFY_CONFIRM) {
            FrameDestroy(notify.childId);
            Resend(dialog);
        } else if (notify.notifyId == UI_BOX_NOTIFY_OK) {
            FrameDestroy(notify.childId);
            // Declining the retry gives the dialog back to the player, who could not use it since
            // Resend disabled it.
            FrameEnable(dialog, 1);
        }
        break;
    case CHILD_WAIT:
        if (notify.notifyId == UI_BOX_NOTIFY_CONFIRM) {
            // The waiting box stays until the request has ended. It is only disabled here, so that
            // the cancel is sent once; OnResent destroys it.
            FrameEnable(notify.childId, 0);
            NetGameClientCancel(NET_TRANS_ACCOUNT_RESEND_EMAIL);
        }
        break;
    }
}

// Ends what Resend began. On 0 the owner is told and closes the dialog; after a cancel the dialog
// is enabled again; with any other error it stays disabled behind the error box until the player
// answers that.
void OnResent(FrameId dialog, uint32_t error) {
    FrameUnregisterMsg(dialog, FRAME_MSG_POSTED);
    if (FrameId wait = FrameGetChild(dialog, CHILD_WAIT)) FrameDestroy(wait);
    if (!error)
        FrameNotify(dialog, ACT_VALIDATION_NOTIFY_RESENT, nullptr, nullptr);
    else if (error == NET_ERROR_CANCELLED)
        FrameEnable(dialog, 1);
    else
        UiErrorBoxCreateForCode(dialog, CHILD_BOX, error);
}

} // namespace

unsigned ActDlgValidationErrorProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId dialog = hdr->frameId;
    switch (hdr->msgId) {
    // Two steps of indirection: the data points to the create parameter, and that parameter is the
    // address of the login result kept by the login screen.
    case FRAME_MSG_CREATE: OnCreate(dialog, *(const ActLoginResult*)*(const uintptr_t*)data); break;
    case FRAME_MSG_CHILD_NOTIFY: OnChildNotify(dialog, *(const FrameMsgNotify*)data); break;
    case FRAME_MSG_POSTED: {
        const FrameMsgPosted& posted = *(const FrameMsgPosted*)data;
        if (posted.msgId == NET_EVENT_ACCOUNT_RESEND_EMAIL)
            OnResent(dialog, posted.bytes >= sizeof(uint32_t) ? *(const uint32_t*)posted.data : NET_ERROR_SESSION_LOST);
        break;
    }
    }
    return FrameDefProc(hdr, data, result);
}
