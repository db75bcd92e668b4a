// The e-mail change dialog: a new address for the account (the address is the account name), typed twice, with
// the account's password. It tells 7 with the change's NetChangeNameResult, or 8 when cancelled.
#include "Base/Os/OsCred.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Net/GameLib/GmName.h"
#include "Pref/Pref.h"
#include "Ui/Account/Act.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/UiBox.h"

namespace {

// These codes fill the gaps between the public ACT_EMAIL_CHILD_ codes 1, 2, 3, 7 and 10. Both sets
// name children of the same dialog, so a new code must be free in both.
enum : unsigned {
    CHILD_TITLE = 0,
    CHILD_EMAIL_TEXT = 4,
    CHILD_EMAIL2_TEXT = 5,
    CHILD_PASSWORD_TEXT = 6,
    CHILD_CANCEL = 8,
    CHILD_WAIT = 9,
};
constexpr TextStringId TEXT_TITLE = 310, TEXT_EMAIL = 312, TEXT_EMAIL2 = 313, TEXT_PASSWORD = 172, TEXT_SUBMIT = 33,
                       TEXT_CANCEL = 24, TEXT_BAD_NAME = 1276, TEXT_SAME_NAME = 317, TEXT_MISMATCH = 316;
constexpr unsigned PARAM_TEXT = 7;
constexpr uint32_t LABEL_COLOR = 0xFFFFEAB8;

FrameId Child(FrameId dialog, unsigned code) {
    return FrameGetChild(dialog, code);
}

// The masking is a creation style, which is why Remask builds the box anew when the preference
// changes. A null text leaves the box empty.
FrameId CreateEmailEdit(FrameId dialog, unsigned code, const char16_t* name, const char16_t* text) {
    unsigned style = PrefGetFlag(PREF_FLAG_HIDE_ACCOUNT_NAME) ? (unsigned)CTL_EDIT_STYLE_PASSWORD : 0u;
    FrameId edit = FrameCreate(dialog, style, code, UiCtlEditProc, 0, name);
    CtlEditSetMaxLength(edit, NET_ACCOUNT_NAME_CHARS);
    if (text) CtlEditSetText(edit, text);
    return edit;
}

void CreateLabel(FrameId dialog, unsigned code, TextStringId text, const char16_t* name) {
    FrameId label = FrameCreate(dialog, 0, code, CtlTextProc, (uintptr_t)TextEncodeId(text), name);
    FrameSendMsg(label, CTL_TEXT_MSG_SET_COLOR, (void*)&LABEL_COLOR, nullptr);
}

void OnCreate(FrameId dialog) {
    char16_t account[NET_ACCOUNT_NAME_CHARS];
    NetGameClientGetAccountName(account, NET_ACCOUNT_NAME_CHARS);
    FrameCreate(dialog, 0x40000, CHILD_TITLE, CtlTextProc, (uintptr_t)TextEncode(TEXT_TITLE, PARAM_TEXT, account, 0u),
                u"TxtTitle");
    CreateLabel(dialog, CHILD_EMAIL_TEXT, TEXT_EMAIL, u"TxtEmail1");
    CreateLabel(dialog, CHILD_EMAIL2_TEXT, TEXT_EMAIL2, u"TxtEmail2");
    CreateLabel(dialog, CHILD_PASSWORD_TEXT, TEXT_PASSWORD, u"TxtPass");
    CreateEmailEdit(dialog, ACT_EMAIL_CHILD_EMAIL, u"EditEmail1", nullptr);
    CreateEmailEdit(dialog, ACT_EMAIL_CHILD_EMAIL2, u"EditEmail2", nullptr);
    FrameId password =
        FrameCreate(dialog, CTL_EDIT_STYLE_PASSWORD, ACT_EMAIL_CHILD_PASSWORD, UiCtlEditProc, 0, u"EditPass");
    CtlEditSetMaxLength(password, NET_PASSWORD_CHARS);
    FrameId submit = FrameCreate(dialog, 0x444002, ACT_EMAIL_CHILD_SUBMIT, UiCtlBtnProc, 0, u"BtnSubmit");
    CtlBtnSetCodedText(submit, TextEncodeId(TEXT_SUBMIT));
    // The boxes start empty; EnableSubmit turns the button on once all three hold text.
    FrameEnable(submit, 0);
    FrameId cancel = FrameCreate(dialog, 0x442000, CHILD_CANCEL, UiCtlBtnProc, 0, u"BtnCancel");
    CtlBtnSetCodedText(cancel, TextEncodeId(TEXT_CANCEL));
    FrameSetForm(dialog, u"ActCtlChangeEmail");
    // Without this the dialog would not hear of a changed preference, and the address boxes would
    // keep their old masking.
    FrameRegisterMsg(dialog, UI_MSG_PREF_FLAG_CHANGED);
}

// The box takes the same child code as the network error box, so OnChildNotify closes both in one
// place.
void Refuse(FrameId dialog, const CodedString* text) {
    UiMessageBoxCreate(dialog, ACT_EMAIL_CHILD_BOX, text, false, false);
}

// Checks the new address first for its form, then against the current account name, then against
// the repetition; the first failure shows its message and ends the attempt. Runs from the submit
// button and again when an error box is confirmed.
void Submit(FrameId dialog) {
    char16_t email[NET_ACCOUNT_NAME_CHARS], email2[NET_ACCOUNT_NAME_CHARS], account[NET_ACCOUNT_NAME_CHARS],
        cleaned[NET_ACCOUNT_NAME_CHARS];
    CtlEditGetText(Child(dialog, ACT_EMAIL_CHILD_EMAIL), NET_ACCOUNT_NAME_CHARS, email);
    CtlEditGetText(Child(dialog, ACT_EMAIL_CHILD_EMAIL2), NET_ACCOUNT_NAME_CHARS, email2);
    NetGameClientGetAccountName(account, NET_ACCOUNT_NAME_CHARS);
    // A nonzero result means the address is refused. The cleaned text serves the message only;
    // what is compared and sent is the text as typed.
    if (GmEmailValidate(cleaned, email, NET_ACCOUNT_NAME_CHARS, 0))
        return Refuse(dialog, TextEncode(TEXT_BAD_NAME, PARAM_TEXT, cleaned, 0u));
    if (!StrCmp(email, account, NET_ACCOUNT_NAME_CHARS)) return Refuse(dialog, TextEncodeId(TEXT_SAME_NAME));
    if (StrCmp(email, email2, NET_ACCOUNT_NAME_CHARS)) return Refuse(dialog, TextEncodeId(TEXT_MISMATCH));
    char16_t password[NET_PASSWORD_CHARS];
    // Read only after the checks have passed, so a refused attempt makes no copy of the password
    // on the stack.
    CtlEditGetText(Child(dialog, ACT_EMAIL_CHILD_PASSWORD), NET_PASSWORD_CHARS, password);
    // The dialog stays disabled while the change runs, which keeps the texts fixed and prevents a
    // second submit. OnChanged enables it after a cancel, the error box's OK after a failure.
    FrameEnable(dialog, 0);
    FrameCreate(dialog, 0, CHILD_WAIT, DlgNetCancelProc, 0, nullptr);
    // The wait box and the registration come before the request, so that its result finds a
    // listener and a box to close.
    FrameRegisterMsg(dialog, FRAME_MSG_POSTED);
    NetGameClientAccountChangeName(email, password);
    // Wipes the local copy; the edit box still holds the password, which a retry needs.
    OsZeroSecure(password, sizeof password);
}

void EnableSubmit(FrameId dialog) {
    bool filled = CtlEditGetTextLength(Child(dialog, ACT_EMAIL_CHILD_EMAIL)) &&
                  CtlEditGetTextLength(Child(dialog, ACT_EMAIL_CHILD_EMAIL2)) &&
                  CtlEditGetTextLength(Child(dialog, ACT_EMAIL_CHILD_PASSWORD));
    FrameEnable(Child(dialog, ACT_EMAIL_CHILD_SUBMIT), filled);
}

void OnChildNotify(FrameId dialog, const FrameMsgNotify& notify) {
    switch (notify.childCode) {
    case ACT_EMAIL_CHILD_EMAIL:
    case ACT_EMAIL_CHILD_EMAIL2:
    case ACT_EMAIL_CHILD_PASSWORD:
        if (notify.notifyId == CTL_EDIT_NOTIFY_CHANGED) EnableSubmit(dialog);
        break;
    case ACT_EMAIL_CHILD_SUBMIT:
        if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) Submit(dialog);
        break;
    case CHILD_CANCEL:
        if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) FrameNotify(dialog, ACT_NOTIFY_CANCEL, nullptr, nullptr);
        break;
    case CHILD_WAIT:
        if (notify.notifyId == UI_BOX_NOTIFY_CONFIRM) {
            // Cancelling only asks the network to stop. The wait box is disabled against a second
            // click and stays until the result arrives, when OnChanged destroys it.
            FrameEnable(notify.childId, 0);
            NetGameClientCancel(NET_TRANS_ACCOUNT_CHANGE_NAME);
        }
        break;
    case ACT_EMAIL_CHILD_BOX:
        // OK gives the dialog back for another try: the addresses stay, the password has to be
        // typed again. The dialog is enabled before the focus moves into its password box.
        if (notify.notifyId == UI_BOX_NOTIFY_OK) {
            FrameId password = Child(dialog, ACT_EMAIL_CHILD_PASSWORD);
            CtlEditSetText(password, u"");
            FrameDestroy(notify.childId);
            FrameEnable(dialog, 1);
            // The box was created as a child of the dialog, so the handle fetched above is still
            // good after the message box is gone.
            FrameSetFocus(password);
        } else if (notify.notifyId == UI_BOX_NOTIFY_CONFIRM) {
            FrameDestroy(notify.childId);
            Submit(dialog);
        }
        break;
    }
}

// Runs once per attempt: it removes the wait box and the registration first, so that the next
// Submit can create both again.
void OnChanged(FrameId dialog, const FrameMsgPosted& posted) {
    if (FrameId wait = Child(dialog, CHILD_WAIT)) FrameDestroy(wait);
    FrameUnregisterMsg(dialog, FRAME_MSG_POSTED);
    NetChangeNameResult change = {};
    // A record too short to hold a result counts as a lost session, rather than being read past
    // its end.
    if (posted.bytes < sizeof change) {
        change.error = NET_ERROR_SESSION_LOST;
    } else {
        MemCopy(&change, posted.data, sizeof change);
        // The names come as raw bytes; ending both arrays here keeps later string reads inside
        // them.
        change.newName[NET_ACCOUNT_NAME_CHARS - 1] = 0;
        change.oldName[NET_ACCOUNT_NAME_CHARS - 1] = 0;
    }
    // The parent gets the address of a local record and must copy what it wants to keep before it
    // returns. A cancelled change simply frees the dialog for editing; other errors open a box and
    // leave it disabled until that box is answered.
    if (!change.error)
        FrameNotify(dialog, ACT_NOTIFY_DONE, &change, nullptr);
    else if (change.error == NET_ERROR_CANCELLED)
        FrameEnable(dialog, 1);
    else
        UiErrorBoxCreateForCode(dialog, ACT_EMAIL_CHILD_BOX, change.error);
}

// Both address boxes again with the masking the preference asks for, their texts kept.
void Remask(FrameId dialog) {
    const unsigned codes[] = {ACT_EMAIL_CHILD_EMAIL, ACT_EMAIL_CHILD_EMAIL2};
    const char16_t* names[] = {u"EditEmail1", u"EditEmail2"};
    for (unsigned i = 0; i < 2; ++i) {
        char16_t text[NET_ACCOUNT_NAME_CHARS];
        // The text has to be saved before the box is destroyed, since the new box with the same
        // code and name is filled from it.
        CtlEditGetText(Child(dialog, codes[i]), NET_ACCOUNT_NAME_CHARS, text);
        FrameDestroy(Child(dialog, codes[i]));
        CreateEmailEdit(dialog, codes[i], names[i], text);
    }
    // The form is set again because two of the children it was set up with in OnCreate have been
    // replaced.
    FrameSetForm(dialog, u"ActCtlChangeEmail");
}

} // namespace

unsigned ActCtlChangeEmailProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId dialog = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: OnCreate(dialog); break;
    case FRAME_MSG_CHILD_NOTIFY: OnChildNotify(dialog, *(const FrameMsgNotify*)data); break;
    case FRAME_MSG_POSTED: {
        const FrameMsgPosted& posted = *(const FrameMsgPosted*)data;
        // Posted messages carry other network events too; only the result of the name change
        // concerns this dialog.
        if (posted.msgId == NET_EVENT_ACCOUNT_CHANGE_NAME) OnChanged(dialog, posted);
        break;
    }
    case UI_MSG_PREF_FLAG_CHANGED:
        // The first word of the data is the flag that changed; other flags leave the boxes alone.
        if (((const uint32_t*)data)[0] == PREF_FLAG_HIDE_ACCOUNT_NAME) Remask(dialog);
        break;
    }
    return FrameDefProc(hdr, data, result);
}
