// The platform-native login dialog: it logs in with the platform's session ticket first; an account the portal
// does not know yet lets the player choose between an existing account (name and password through the portal) and
// the platform account, which may ask for a display name. The current state owns the "StateContainer" child.
#include "Base/Os/OsCred.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/GrTexture.h"
#include "Friend/Friend.h"
#include "Net/Cli/Linux/GcPlatform.h"
#include "Net/GameLib/GmName.h"
#include "Param/Param.h"
#include "Pref/Pref.h"
#include "Ui/Account/Act.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Controls/GmCtlShell.h"
#include "Ui/Game/Controls/UiCtlWebLink.h"
#include "Ui/UiBox.h"

namespace {

// Values of Dialog::state. A ticket leads from STATE_TICKET to STATE_PLATFORM_LOGIN, an error or a
// cancel leads to STATE_EXISTING. STATE_CHOOSE branches to STATE_EXISTING or STATE_DISPLAY_NAME,
// and both of these have a way back.
enum : unsigned {
    STATE_TICKET = 0,
    STATE_PLATFORM_LOGIN = 3,
    STATE_CHOOSE = 4,
    STATE_EXISTING = 5,
    STATE_CREATE = 6,
    STATE_DISPLAY_NAME = 7,
};
enum : unsigned {
    EXISTING_CHILD_LOGIN = 0,
    EXISTING_CHILD_CANCEL = 1,
    EXISTING_CHILD_SUBMIT = 2,
    EXISTING_CHILD_FORGOT = 3,
    EXISTING_CHILD_SUPPORT = 4,
};
// These codes share one switch in ChooseLoginTypeProc with the two ACT_PLATFORM_CHOOSE_CHILD
// codes, so they must differ from both.
enum : unsigned {
    CHOOSE_CHILD_BOX_CREATE = 2,
    CHOOSE_CHILD_BOX_EXISTING = 3,
};
// Non-null data enables the page and null disables it. LoginExistingProc and DisplayNameProc
// handle it; the choice page leaves it to FrameDefProc.
constexpr unsigned PAGE_MSG_ENABLE = 84;
// Indices for GcPlatformGetString. PLATFORM_ICON gives the name of a texture to load, the others
// give text to show.
constexpr unsigned PLATFORM_ICON = 0, PLATFORM_TEXT_WAIT = 1, PLATFORM_TEXT_CREATE = 2,
                   PLATFORM_TEXT_CREATE_WARNING = 3, PLATFORM_TEXT_CREATING = 4, PLATFORM_TEXT_UNLINKED_WARNING = 8,
                   PLATFORM_TEXT_CONTINUE = 9;
constexpr TextStringId TEXT_HEADER = 79559, TEXT_LOGIN_EXISTING = 79560, TEXT_NAME_HEADER = 79562,
                       TEXT_NAME_DESCRIPTION = 79563, TEXT_CREATE_CONFIRM = 79564, TEXT_SUPPRESS = 79558,
                       TEXT_CANCEL = 345, TEXT_LOGIN = 173, TEXT_FORGOT = 177, TEXT_SUBMIT = 31, TEXT_OK = 32,
                       TEXT_BACK = 24, TEXT_BAD_NAME = 1276;
constexpr unsigned HEADER_STYLE = 0x4000, WAIT_TEXT_STYLE = 0x24000, CHOICE_STYLE = 0x640000, CANCEL_STYLE = 0x440000,
                   SUBMIT_STYLE = 0x444002, NAME_EDIT_STYLE = 0x122000, EXISTING_WARNING_STYLE = 0x8B030,
                   CREATE_WARNING_STYLE = 0x89030;
constexpr unsigned TEXT_STYLE_HEADER = 8, TEXT_STYLE_BUTTON = 1;
constexpr uint32_t LINK_COLOR = 0xFFFFEAB8, LINK_HOVER_COLOR = 0xFFFFF5DF;
constexpr unsigned URL_FORGOT = 11, URL_SUPPORT = 13, PARAM_TEXT = 7;
// The read buffer is larger than the longest allowed name, so a name of 28 characters still
// measures 28 and is refused instead of being cut to a length that passes.
constexpr unsigned NAME_READ_CHARS = 32, NAME_MIN_CHARS = 3, NAME_MAX_CHARS = 27;
// Results of a login that OnLoginResult treats specially. The unknown-account code turns into a
// page change instead of an error box.
constexpr uint32_t LOGIN_CANCELLED = 1, LOGIN_LOGGED_OUT = 8, LOGIN_UNKNOWN_ACCOUNT = 11, LOGIN_NEEDS_NAME = 3061,
                   LOGIN_SHOWN_AS_247 = 3039, LOGIN_247 = 247;
// Values of PREF_VALUE_LAST_LOGIN_METHOD, which picks the first state in OnCreate. Leaving the
// existing-account page by its cancel button stores 0, which is neither of them.
constexpr uint32_t LAST_LOGIN_PASSWORD = 1, LAST_LOGIN_PLATFORM = 2;
constexpr unsigned EMAIL_OPTIONS = GM_EMAIL_OPTION_NO_DOT | GM_EMAIL_OPTION_DOMAIN_USER;
// Dialog messages of the warning boxes: the confirm button's text, the other button's and the check box's.
constexpr unsigned BOX_MSG_CONFIRM_TEXT = 91, BOX_MSG_OTHER_TEXT = 87, BOX_MSG_CHECK_TEXT = 89, BOX_MSG_CHECKED = 85,
                   BOX_MSG_FOCUS = 88, BOX_NOTIFY_CONFIRM = 11;

// The dialog's state, allocated zeroed on FRAME_MSG_CREATE, kept in the frame's param slot, and
// wiped and freed on FRAME_MSG_DESTROY.
struct Dialog {
    unsigned state;
    // The last word received with NET_EVENT_ACCOUNT_STATE, handed on with the login result; 0 if
    // that event has not come.
    uint32_t emailStatus;
    // Set to 1 just before a platform login is sent and cleared when a login fails or the player
    // turns to an existing account. Complete reads it to decide which preferences to save, so it
    // must be right before the result arrives.
    uint32_t platformLogin;
    // 1 while a successful platform login is held back in reply until the player has chosen. In
    // that time the client is already logged in, so turning away from the platform account needs a
    // logout.
    uint32_t replyPending;
    // Holds meaningful data while replyPending is 1; DropReply clears both together.
    NetLoginResult reply;
};

FrameId Child(FrameId frame, unsigned code) {
    return FrameGetChild(frame, code);
}

FrameId Container(FrameId dialog) {
    return Child(dialog, ACT_PLATFORM_CHILD_STATE);
}

FrameId CreateButton(FrameId parent, unsigned style, unsigned code, const CodedString* text, const char16_t* name) {
    FrameId button = FrameCreate(parent, style, code, UiCtlBtnProc, 0, name);
    CtlBtnSetCodedText(button, text);
    return button;
}

// The choice page's buttons: a large button with a picture at its left, the platform's icon on the button marked
// as the platform's choice, a generic picture on the other.
constexpr unsigned CHOICE_MSG_MARK_PLATFORM = 95;
// Layer 4 has the mask 1 << 4 = 16. MarkPlatform invalidates with it and OnBuildLayers tests it,
// so both must come from the same layer number.
constexpr unsigned CHOICE_LAYER = 4, CHOICE_LAYER_BIT = 1u << CHOICE_LAYER;
constexpr uint32_t CHOICE_ART = 382142;
constexpr ImgDims CHOICE_IMAGE = {128, 32};

// The picture list belongs to the class and is shared by its buttons; each instance keeps just the
// flag that selects its picture.
class ChoiceBtn : public CtlInstance {
public:
    // Image 0 is the generic picture from the art file, s_platformImage the extra one that holds
    // the platform's icon.
    static inline HFrameImageList s_imageList;
    static inline unsigned s_platformImage;

    // Builds the list from the art file, then takes a further index and puts the platform's icon
    // there, so image 0 stays untouched. The texture handle opened here is also closed here, after
    // the image is set.
    static void ClassInit() {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(CHOICE_ART, path);
        s_imageList = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 18, CHOICE_IMAGE, CHOICE_IMAGE, path, 1);
        s_platformImage = FrameImageListAllocIndex(s_imageList);
        HGrTexture icon = GrTextureLoad(GcPlatformGetString(PLATFORM_ICON), GR_TEXTURE_NO_LOD_SKIP);
        FrameImageListSetImage(s_imageList, s_platformImage, icon, {0, 0}, 0, 0);
        HandleClose(icon);
    }
    static void ClassTerm() {
        ASSERT(s_imageList);
        HandleClose(s_imageList);
        s_imageList = nullptr;
    }

    void OnCreate(uintptr_t) { FrameSetTextStyle(m_frameId, TEXT_STYLE_HEADER); }
    // The picture layer may have been built with the generic picture already, so it is invalidated
    // to have OnBuildLayers choose again.
    void MarkPlatform() {
        m_platform = true;
        FrameInvalidateLayers(m_frameId, CHOICE_LAYER_BIT);
    }
    // Half the picture's size, at the left and centred in height.
    void OnBuildLayers(void* data, void*) {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        // Other layers can be invalid while this one still holds its picture; adding the image
        // again is needed only when its own bit is set.
        if (!(build.invalid & CHOICE_LAYER_BIT)) return;
        float middle = build.height / 2;
        // A quarter of the height goes to each side of the middle. With the 128 by 32 picture and
        // a button 40 high, middle is 20 and the rectangle runs from 0 to 64 across and from 12 to
        // 28 down.
        MathRect rect = {0, middle - CHOICE_IMAGE.y / 4.0f, CHOICE_IMAGE.x / 2.0f, middle + CHOICE_IMAGE.y / 4.0f};
        FrameAddImage(m_frameId, &rect, s_imageList, m_platform ? s_platformImage : 0, CHOICE_LAYER, nullptr);
    }

private:
    bool m_platform = false;
};

// Extends UiCtlBtnProc: the class adds CHOICE_STYLE itself, so creators pass style 0. Class init
// and term reach the static functions because they concern the shared list, and CtlInstanceProc
// then routes the messages to the instance.
unsigned ChoiceBtnProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        const FrameMsgClassCreate& create = *(const FrameMsgClassCreate*)data;
        *create.baseProc = UiCtlBtnProc;
        *create.style |= CHOICE_STYLE;
        return FrameDefProc(hdr, data, result);
    }
    case FRAME_MSG_CLASS_INIT: ChoiceBtn::ClassInit(); break;
    case FRAME_MSG_CLASS_TERM: ChoiceBtn::ClassTerm(); break;
    // The cast needs the instance that CtlInstanceProc manages, so this message may be sent only
    // after FrameCreate has made the button.
    case CHOICE_MSG_MARK_PLATFORM: static_cast<ChoiceBtn*>(CtlInstanceGet(*hdr))->MarkPlatform(); return 0;
    }
    return CtlInstanceProc<ChoiceBtn>(hdr, data, result);
}

// A warning box whose confirm button tells BOX_NOTIFY_CONFIRM; the page handles it.
FrameId OpenWarning(FrameId page, unsigned code, unsigned style, unsigned platformText, TextStringId confirm,
                    TextStringId check) {
    // The box gets the address of this local pointer as its creation parameter, so it can be read
    // through that address only until this function returns.
    uintptr_t text = (uintptr_t)GcPlatformGetString(platformText);
    FrameId box = FrameCreate(page, style, code, UiCtlDlgMsgProc, (uintptr_t)&text, nullptr);
    FrameSendMsg(box, BOX_MSG_CONFIRM_TEXT, (void*)TextEncodeId(confirm), nullptr);
    FrameSendMsg(box, BOX_MSG_OTHER_TEXT, (void*)TextEncodeId(TEXT_BACK), nullptr);
    // A check id of 0 sends no text for the check box; the warning before creating an account uses
    // this.
    if (check) FrameSendMsg(box, BOX_MSG_CHECK_TEXT, (void*)TextEncodeId(check), nullptr);
    FrameSendMsg(box, BOX_MSG_FOCUS, nullptr, nullptr);
    FrameAddClass(box, UiCtlDlgProc, 0);
    return box;
}

// Pages tell the dialog 7 (back) and 8 (go on, with their data) and take PAGE_MSG_ENABLE.
unsigned ChooseLoginTypeProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId page = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlDefProc; return 0;
    case FRAME_MSG_CREATE: {
        // The creation parameter is the dialog's replyPending. If it is set, the platform account
        // is already logged in, so the button says to continue instead of to create.
        bool pending = *(const uintptr_t*)data != 0;
        FrameId existing =
            FrameCreate(page, 0, ACT_PLATFORM_CHOOSE_CHILD_EXISTING, ChoiceBtnProc, 0, u"BtnLoginExisting");
        CtlBtnSetCodedText(existing, TextEncodeId(TEXT_LOGIN_EXISTING));
        FrameId create =
            FrameCreate(page, 0, ACT_PLATFORM_CHOOSE_CHILD_PLATFORM, ChoiceBtnProc, 0, u"BtnCreatePlatform");
        CtlBtnSetCodedText(create, GcPlatformGetString(pending ? PLATFORM_TEXT_CONTINUE : PLATFORM_TEXT_CREATE));
        // Sent after creation, because it is handled by the button's instance.
        FrameSendMsg(create, CHOICE_MSG_MARK_PLATFORM, nullptr, nullptr);
        break;
    }
    // Here ACT_NOTIFY_DONE stands for the existing account and ACT_NOTIFY_CANCEL for the platform
    // account. The dialog reads them as back and next, so the name of the second one does not mean
    // that the player gave up.
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        switch (notify.childCode) {
        case ACT_PLATFORM_CHOOSE_CHILD_EXISTING:
            if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) break;
            // The unlinked-account warning is shown only if the player has not suppressed it and
            // the platform does not offer linking; otherwise the choice goes straight to the
            // dialog.
            if (PrefGetFlag(PREF_FLAG_SUPPRESS_UNLINKED_ACCOUNT) || GcPlatformOffersAccountLink())
                FrameNotify(page, ACT_NOTIFY_DONE, nullptr, nullptr);
            else
                OpenWarning(page, CHOOSE_CHILD_BOX_EXISTING, EXISTING_WARNING_STYLE, PLATFORM_TEXT_UNLINKED_WARNING,
                            TEXT_OK, TEXT_SUPPRESS);
            break;
        case ACT_PLATFORM_CHOOSE_CHILD_PLATFORM:
            if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) break;
            // The condition works the other way round than for the existing account: this warning
            // appears when linking is offered. It has no check box and so cannot be suppressed.
            if (GcPlatformOffersAccountLink())
                OpenWarning(page, CHOOSE_CHILD_BOX_CREATE, CREATE_WARNING_STYLE, PLATFORM_TEXT_CREATE_WARNING,
                            TEXT_CREATE_CONFIRM, 0);
            else
                FrameNotify(page, ACT_NOTIFY_CANCEL, nullptr, nullptr);
            break;
        case CHOOSE_CHILD_BOX_EXISTING:
            if (notify.notifyId != BOX_NOTIFY_CONFIRM) break;
            {
                // The box is asked while it still exists, and only on confirm, so ticking the
                // check box and then going back stores nothing. Starting from 0 leaves the
                // preference alone if the message brings no answer.
                uint32_t checked = 0;
                FrameSendMsg(notify.childId, BOX_MSG_CHECKED, nullptr, &checked);
                if (checked) PrefSetFlag(PREF_FLAG_SUPPRESS_UNLINKED_ACCOUNT, 1);
            }
            FrameNotify(page, ACT_NOTIFY_DONE, nullptr, nullptr);
            break;
        case CHOOSE_CHILD_BOX_CREATE:
            if (notify.notifyId == BOX_NOTIFY_CONFIRM) FrameNotify(page, ACT_NOTIFY_CANCEL, nullptr, nullptr);
            break;
        }
        break;
    }
    }
    return FrameDefProc(hdr, data, result);
}

// Asks the login control whether its input can be submitted. The value starts at 0, so input
// counts as invalid unless the control says otherwise.
uint32_t LoginIsValid(FrameId page) {
    uint32_t valid = 0;
    FrameSendMsg(Child(page, EXISTING_CHILD_LOGIN), ACT_CTL_LOGIN_MSG_IS_VALID, nullptr, &valid);
    return valid;
}

unsigned LoginExistingProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId page = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlDefProc; return 0;
    case FRAME_MSG_CREATE: {
        ActLoginPrefill prefill = {};
        // Remembered values are used only if the player lets the address be kept. The parameters
        // below then override each field on its own: with a stored address and only
        // PARAM_CHARACTER given, account comes from the preferences and second from the parameter.
        if (PrefGetFlag(PREF_FLAG_EMAIL_ADDRESS)) {
            prefill.account = PrefGetString(PREF_STRING_EMAIL);
            prefill.second = PrefGetString(PREF_STRING_SECURITY_CHARACTER_NAME);
        }
        if (*ParamGetString(PARAM_EMAIL)) prefill.account = ParamGetString(PARAM_EMAIL);
        if (*ParamGetString(PARAM_CHARACTER)) prefill.second = ParamGetString(PARAM_CHARACTER);
        // The prefill is a local passed by address, so it is good for the duration of this call
        // only.
        FrameCreate(page, 0, EXISTING_CHILD_LOGIN, ActCtlLoginHostProc, (uintptr_t)&prefill, u"Login");
        CreateButton(page, CANCEL_STYLE, EXISTING_CHILD_CANCEL, TextEncodeId(TEXT_CANCEL), u"ButtonCancel");
        FrameId login =
            CreateButton(page, SUBMIT_STYLE, EXISTING_CHILD_SUBMIT, TextEncodeId(TEXT_LOGIN), u"ButtonLogin");
        FrameSetTextStyle(login, TEXT_STYLE_BUTTON);
        // The prefill may already make the input valid, so the first state of the button is asked
        // from the control, which must exist by now.
        FrameEnable(login, LoginIsValid(page));
        FrameId forgot = FrameCreate(page, 0, EXISTING_CHILD_FORGOT, CtlTextBtnProc,
                                     (uintptr_t)TextEncodeId(TEXT_FORGOT), u"ButtonForgot");
        FrameSendMsg(forgot, CTL_TEXT_BTN_MSG_SET_COLOR, (void*)&LINK_COLOR, nullptr);
        FrameSendMsg(forgot, CTL_TEXT_BTN_MSG_SET_HOVER_COLOR, (void*)&LINK_HOVER_COLOR, nullptr);
        FrameAddClass(forgot, UiCtlBulletProc, 0);
        FrameId support = FrameCreate(page, 0, EXISTING_CHILD_SUPPORT, UiCtlUrlProc, URL_SUPPORT, u"UrlSupport");
        FrameAddClass(support, UiCtlBulletProc, 0);
        break;
    }
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        switch (notify.childCode) {
        case EXISTING_CHILD_LOGIN:
            // The control reports a change of its input with non-null data when it is valid, and
            // the submit button follows.
            if (notify.notifyId == ACT_NOTIFY_DONE)
                FrameEnable(Child(page, EXISTING_CHILD_SUBMIT), notify.data != nullptr);
            break;
        case EXISTING_CHILD_CANCEL:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) FrameNotify(page, ACT_NOTIFY_DONE, nullptr, nullptr);
            break;
        case EXISTING_CHILD_SUBMIT:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) {
                // The credentials are gathered on the stack only for this click. FrameNotify
                // passes their address up to PortalLogin, and they are wiped straight afterwards,
                // so a handler must not keep the pointer.
                ActCredentials credentials;
                FrameSendMsg(Child(page, EXISTING_CHILD_LOGIN), ACT_CTL_LOGIN_MSG_CREDENTIALS, &credentials, nullptr);
                FrameNotify(page, ACT_NOTIFY_CANCEL, &credentials, nullptr);
                OsZeroSecure(&credentials, sizeof credentials);
            }
            break;
        case EXISTING_CHILD_FORGOT:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) UiOpenUrl(URL_FORGOT);
            break;
        }
        break;
    }
    // Locks the page while a login runs and unlocks it afterwards. On unlocking, the submit button
    // comes back only if the input is valid, and the focus returns to the login control.
    case PAGE_MSG_ENABLE: {
        bool enable = data != nullptr;
        FrameId control = Child(page, EXISTING_CHILD_LOGIN);
        FrameEnable(page, enable);
        FrameEnable(control, enable);
        FrameEnable(Child(page, EXISTING_CHILD_CANCEL), enable);
        FrameEnable(Child(page, EXISTING_CHILD_SUBMIT), enable && LoginIsValid(page));
        if (enable) FrameSendMsg(control, ACT_CTL_LOGIN_MSG_FOCUS, nullptr, nullptr);
        return 0;
    }
    // The dialog forwards a request for the credentials to this page; the caller's own buffer is
    // passed down, so the control answers straight into it.
    case ACT_CTL_LOGIN_MSG_CREDENTIALS:
        FrameSendMsg(Child(page, EXISTING_CHILD_LOGIN), ACT_CTL_LOGIN_MSG_CREDENTIALS, data, nullptr);
        return 0;
    }
    return FrameDefProc(hdr, data, result);
}

// Reads the edit field into name as well as judging it, so a caller can send the same buffer on
// after a true result. Lengths 3 and 27 pass, 2 and 28 do not. The first character is cleared
// beforehand so that a read that writes nothing counts as an empty, refused name.
bool NameIsAcceptable(FrameId page, char16_t (&name)[NAME_READ_CHARS]) {
    name[0] = 0;
    CtlEditGetText(Child(page, ACT_PLATFORM_NAME_CHILD_EDIT), NAME_READ_CHARS, name);
    unsigned length = StrLen(name);
    return length >= NAME_MIN_CHARS && length <= NAME_MAX_CHARS;
}

unsigned DisplayNameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId page = hdr->frameId;
    // Filled by NameIsAcceptable and passed by address to the dialog on submit, so the name is
    // valid only while that notification is handled.
    char16_t name[NAME_READ_CHARS];
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlDefProc; return 0;
    case FRAME_MSG_CREATE: {
        FrameId header = FrameCreate(page, 0, ACT_PLATFORM_NAME_CHILD_HEADER, CtlTextProc,
                                     (uintptr_t)TextEncodeId(TEXT_NAME_HEADER), u"Header");
        FrameSetTextStyle(header, TEXT_STYLE_HEADER);
        FrameCreate(page, NAME_EDIT_STYLE, ACT_PLATFORM_NAME_CHILD_EDIT, UiCtlEditProc, 0, u"NameEdit");
        FrameCreate(page, 0, ACT_PLATFORM_NAME_CHILD_DESCRIPTION, CtlTextProc,
                    (uintptr_t)TextEncodeId(TEXT_NAME_DESCRIPTION), u"Description");
        CreateButton(page, CANCEL_STYLE, ACT_PLATFORM_NAME_CHILD_CANCEL, TextEncodeId(TEXT_CANCEL), u"ButtonCancel");
        FrameId submit = CreateButton(page, SUBMIT_STYLE, ACT_PLATFORM_NAME_CHILD_SUBMIT, TextEncodeId(TEXT_SUBMIT),
                                      u"ButtonSubmit");
        FrameSetTextStyle(submit, TEXT_STYLE_BUTTON);
        // The edit field starts without text, which is below the minimum length; the change
        // notification enables the button later.
        FrameEnable(submit, 0);
        break;
    }
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        switch (notify.childCode) {
        case ACT_PLATFORM_NAME_CHILD_EDIT:
            // A disabled page has a login under way. Without this test, a change of the text would
            // enable the submit button in the middle of it.
            if (notify.notifyId == CTL_EDIT_NOTIFY_CHANGED && FrameIsEnabled(page))
                FrameEnable(Child(page, ACT_PLATFORM_NAME_CHILD_SUBMIT), NameIsAcceptable(page, name));
            break;
        case ACT_PLATFORM_NAME_CHILD_CANCEL:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) FrameNotify(page, ACT_NOTIFY_DONE, nullptr, nullptr);
            break;
        case ACT_PLATFORM_NAME_CHILD_SUBMIT:
            // The check is repeated on the click because it is also what fills name for the
            // notification below.
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK && NameIsAcceptable(page, name))
                FrameNotify(page, ACT_NOTIFY_CANCEL, name, nullptr);
            break;
        }
        break;
    }
    case PAGE_MSG_ENABLE: {
        bool enable = data != nullptr;
        FrameEnable(page, enable);
        FrameEnable(Child(page, ACT_PLATFORM_NAME_CHILD_CANCEL), enable);
        FrameEnable(Child(page, ACT_PLATFORM_NAME_CHILD_SUBMIT), enable && NameIsAcceptable(page, name));
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}

// Starts a platform login: create is 0 to log in to an account that should exist and 1 to make
// one. The wait box and the message registration come before the request, so that its result finds
// the dialog listening; EndWait undoes both.
void PlatformLogin(FrameId dialog, Dialog& d, unsigned create, const char16_t* name) {
    FrameCreate(dialog, 0, ACT_PLATFORM_CHILD_WAIT, DlgNetCancelProc, 0, nullptr);
    FrameRegisterMsg(dialog, FRAME_MSG_POSTED);
    d.platformLogin = 1;
    NetGameClientPlatformLogin(create, name);
}

// The one way to change state: it replaces the container child, applies the forms and then starts
// the request that belongs to the state, if there is one. The remaining states wait for the
// player.
void EnterState(FrameId dialog, Dialog& d, unsigned state) {
    // The old page goes first because the new one takes the same child code.
    if (FrameId old = Container(dialog)) FrameDestroy(old);
    // Set before the page is built, so that a notification from the new page is judged by the new
    // state in OnContainerNotify.
    d.state = state;
    FrameId container = 0;
    switch (state) {
    case STATE_TICKET:
    case STATE_PLATFORM_LOGIN:
    case STATE_CREATE:
        container = FrameCreate(
            dialog, WAIT_TEXT_STYLE, ACT_PLATFORM_CHILD_STATE, CtlTextProc,
            (uintptr_t)GcPlatformGetString(state == STATE_CREATE ? PLATFORM_TEXT_CREATING : PLATFORM_TEXT_WAIT),
            u"StateContainer");
        break;
    case STATE_CHOOSE:
        container =
            FrameCreate(dialog, 0, ACT_PLATFORM_CHILD_STATE, ChooseLoginTypeProc, d.replyPending, u"StateContainer");
        FrameSetForm(container, u"ActDlgLoginPlatformNative-ChooseLoginType");
        break;
    case STATE_EXISTING:
        container = FrameCreate(dialog, 0, ACT_PLATFORM_CHILD_STATE, LoginExistingProc, 0, u"StateContainer");
        FrameSetForm(container, u"ActDlgLoginPlatformNative-LoginExisting");
        break;
    case STATE_DISPLAY_NAME:
        container = FrameCreate(dialog, 0, ACT_PLATFORM_CHILD_STATE, DisplayNameProc, 0, u"StateContainer");
        FrameSetForm(container, u"ActDlgLoginPlatformNative-DisplayName");
        break;
    default: ASSERT_TEXT(false, "No valid case for switch variable 'state'");
    }
    // The existing-account page is shown without the dialog's header; the other states bring it
    // back.
    FrameShow(Child(dialog, ACT_PLATFORM_CHILD_HEADER), state != STATE_EXISTING);
    // Applied again at each change, since the StateContainer child has just been replaced.
    FrameSetForm(dialog, u"ActDlgLoginPlatformNative");
    // Requests start last, when the new container and the forms are in place.
    switch (state) {
    case STATE_TICKET:
        FrameCreate(dialog, 0, ACT_PLATFORM_CHILD_WAIT, DlgNetCancelProc, 0, nullptr);
        FrameRegisterMsg(dialog, FRAME_MSG_POSTED);
        GcPlatformRequestAuthTicket();
        break;
    case STATE_PLATFORM_LOGIN: PlatformLogin(dialog, d, 0, nullptr); break;
    case STATE_CREATE: PlatformLogin(dialog, d, 1, nullptr); break;
    }
}

// Forgets a held login result and wipes its account data. Callers that abandon a live session must
// log out separately.
void DropReply(Dialog& d) {
    d.replyPending = 0;
    OsZeroSecure(&d.reply, sizeof d.reply);
}

void EnablePage(FrameId dialog, bool enable) {
    FrameSendMsg(Container(dialog), PAGE_MSG_ENABLE, (void*)(uintptr_t)enable, nullptr);
}

// The result is a local that points to the caller's reply, so the receiver must use or copy both
// before the notification returns.
void Notify(FrameId dialog, Dialog& d, const NetLoginResult* reply) {
    ActLoginResult result = {reply, d.emailStatus, d.platformLogin};
    FrameNotify(dialog, ACT_NOTIFY_DONE, &result, nullptr);
}

// Finishes a login by saving how it was done, then reporting it. The platform branch sets the
// auto-login flag, so that later platform logins skip the choice page; the password branch makes
// the next dialog open on the existing-account page.
void Complete(FrameId dialog, Dialog& d, const NetLoginResult& reply) {
    if (d.platformLogin) {
        PrefSetValue(PREF_VALUE_LAST_LOGIN_METHOD, LAST_LOGIN_PLATFORM);
        PrefSetFlag(PREF_FLAG_PLATFORM_AUTO_LOGIN, 1);
    } else {
        // The account name is stored only if the player wants it remembered; otherwise an empty
        // string replaces any older one.
        PrefSetString(PREF_STRING_EMAIL, PrefGetFlag(PREF_FLAG_EMAIL_ADDRESS) ? reply.accountName : u"");
        PrefSetString(PREF_STRING_SECURITY_CHARACTER_NAME, u"");
        PrefSetValue(PREF_VALUE_LAST_LOGIN_METHOD, LAST_LOGIN_PASSWORD);
    }
    Notify(dialog, d, &reply);
}

// Ends a request's wait. The box may be absent, since a login with a display name is sent without
// one. The dialog stops listening to posted messages here, so each new request has to register
// again.
void EndWait(FrameId dialog) {
    if (FrameId wait = Child(dialog, ACT_PLATFORM_CHILD_WAIT)) FrameDestroy(wait);
    FrameUnregisterMsg(dialog, FRAME_MSG_POSTED);
}

// Handles the result of both kinds of login. Success is either held for the choice page or
// completed; failure either moves to another page or opens an error box whose answer goes to
// OnBoxNotify.
void OnLoginResult(FrameId dialog, Dialog& d, const FrameMsgPosted& posted) {
    EndWait(dialog);
    // A reply held from an earlier login must not outlive a new result, or the choice page would
    // offer to continue with it.
    DropReply(d);
    // A short record is a failed login; an unterminated name is cut.
    NetLoginResult reply = {};
    if (posted.bytes < sizeof reply) {
        LogMsgA(LOG_TYPE_ERROR, "PlatformNative OnAccountLogin: a result of %u bytes", posted.bytes);
        reply.error = NET_ERROR_SESSION_LOST;
    } else {
        MemCopy(&reply, posted.data, sizeof reply);
        reply.accountName[NET_ACCOUNT_NAME_CHARS - 1] = 0;
    }
    if (!reply.error) {
        // A first platform login finds the auto-login flag clear, so the player is still asked
        // which account to use. Once the flag is set, the same success completes at once.
        if (d.state == STATE_PLATFORM_LOGIN && !PrefGetFlag(PREF_FLAG_PLATFORM_AUTO_LOGIN)) {
            // The reply and its flag must be stored before EnterState, which passes replyPending
            // to the choice page as it is created.
            d.reply = reply;
            d.replyPending = 1;
            EnterState(dialog, d, STATE_CHOOSE);
        } else {
            Complete(dialog, d, reply);
        }
        return;
    }
    // Cleared so that a password login after this failure is not saved as a platform login.
    d.platformLogin = 0;
    // A cancelled login gives the page back at once; after other errors it stays disabled until
    // the error box is answered.
    if (reply.error == LOGIN_CANCELLED) EnablePage(dialog, true);
    LogMsgA(LOG_TYPE_DEBUG, "PlatformNative OnAccountLogin err=%u", reply.error);
    // Not shown as an error: the platform account is new to the portal. No reply is pending at
    // this point, so the choice page offers to create the account.
    if (d.state == STATE_PLATFORM_LOGIN && reply.error == LOGIN_UNKNOWN_ACCOUNT)
        return EnterState(dialog, d, STATE_CHOOSE);
    if (d.state == STATE_CREATE && reply.error == LOGIN_NEEDS_NAME) return EnterState(dialog, d, STATE_DISPLAY_NAME);
    if (reply.error == LOGIN_LOGGED_OUT) NetGameClientLogout();
    // Changes the code in the local copy just before the box gets it: 3039 appears as 247, while
    // the log line above still has 3039.
    if (reply.error == LOGIN_SHOWN_AS_247) reply.error = LOGIN_247;
    UiErrorBoxCreate(dialog, ACT_PLATFORM_CHILD_BOX, NET_EVENT_LOGIN, &reply, sizeof reply);
}

// Continues after the ticket request. The ticket itself is not passed along here; the next state
// just starts the platform login. On an error, the box is a child of the dialog and not of the
// container, so it survives the change to the existing-account page.
void OnTicket(FrameId dialog, Dialog& d, uint32_t error) {
    EndWait(dialog);
    if (error) {
        UiErrorBoxCreateForCode(dialog, ACT_PLATFORM_CHILD_BOX, error);
        return EnterState(dialog, d, STATE_EXISTING);
    }
    EnterState(dialog, d, STATE_PLATFORM_LOGIN);
}

// Sends the name and password to the portal. The page is disabled first so that a second click
// cannot start another login; OnLoginResult or the answer to a box enables it again.
void PortalLogin(FrameId dialog, const ActCredentials& credentials) {
    EnablePage(dialog, false);
    char16_t cleaned[NET_ACCOUNT_NAME_CHARS];
    // A nonzero result means that the name was refused. The cleaned text serves only the message;
    // the login below sends the account as it was entered. Returning here is before the wait
    // begins, so there is nothing to undo.
    if (GmEmailValidate(cleaned, credentials.account, NET_ACCOUNT_NAME_CHARS, EMAIL_OPTIONS)) {
        UiMessageBoxCreate(dialog, ACT_PLATFORM_CHILD_BOX, TextEncode(TEXT_BAD_NAME, PARAM_TEXT, cleaned, 0u), false,
                           true);
        return;
    }
    FrameCreate(dialog, 0, ACT_PLATFORM_CHILD_WAIT, DlgNetCancelProc, 0, nullptr);
    FrameRegisterMsg(dialog, FRAME_MSG_POSTED);
    FriendClear();
    const char16_t* character = ParamGetString(PARAM_CHARACTER);
    // An empty parameter is passed as null, meaning that no character was given.
    NetGameClientPortalLogin(credentials.account, credentials.password, *character ? character : nullptr);
}

// Acts on what the current page reports. Its meaning depends on d.state, because the pages share
// the same child code and the same two notifications.
void OnContainerNotify(FrameId dialog, Dialog& d, unsigned id, const void* data) {
    bool back = id == ACT_NOTIFY_DONE, next = id == ACT_NOTIFY_CANCEL;
    switch (d.state) {
    case STATE_CHOOSE:
        if (back) {
            // The player is already logged in with the platform account but wants another one, so
            // that session is ended, and platformLogin is cleared so that the coming password
            // login is saved as such.
            if (d.replyPending) {
                NetGameClientLogout();
                DropReply(d);
                d.platformLogin = 0;
            }
            EnterState(dialog, d, STATE_EXISTING);
        } else if (next) {
            // Without a held reply the account does not exist yet and needs a display name first.
            // With one, the login is finished here, saving the same preferences as the platform
            // branch of Complete.
            if (!d.replyPending) return EnterState(dialog, d, STATE_DISPLAY_NAME);
            PrefSetValue(PREF_VALUE_LAST_LOGIN_METHOD, LAST_LOGIN_PLATFORM);
            PrefSetFlag(PREF_FLAG_PLATFORM_AUTO_LOGIN, 1);
            Notify(dialog, d, &d.reply);
        }
        break;
    case STATE_EXISTING:
        if (back) {
            // Forgets the password method, so that the dialog starts with the ticket again the
            // next time it opens, unless another login is completed before.
            PrefSetValue(PREF_VALUE_LAST_LOGIN_METHOD, 0);
            EnterState(dialog, d, STATE_TICKET);
        } else if (next && data) {
            PortalLogin(dialog, *(const ActCredentials*)data);
        }
        break;
    case STATE_DISPLAY_NAME:
        if (back) {
            EnterState(dialog, d, STATE_CHOOSE);
        } else if (next && data) {
            // The page stays visible but disabled during this login and no wait box is opened. The
            // page is kept so that the player can correct the name after an error.
            EnablePage(dialog, false);
            FrameRegisterMsg(dialog, FRAME_MSG_POSTED);
            d.platformLogin = 1;
            NetGameClientPlatformLogin(1, (const char16_t*)data);
        }
        break;
    }
}

// Answers to the error and message boxes; other notifications leave the box open.
void OnBoxNotify(FrameId dialog, Dialog& d, FrameId box, unsigned id) {
    bool ok = id == UI_BOX_NOTIFY_OK, other = id == UI_BOX_NOTIFY_CONFIRM;
    if (!ok && !other) return;
    FrameDestroy(box);
    switch (d.state) {
    case STATE_TICKET:
        if (ok) EnterState(dialog, d, STATE_EXISTING);
        break;
    // Either button leads on to the choice page, so a failed platform login does not keep the
    // player from using a password.
    case STATE_PLATFORM_LOGIN: EnterState(dialog, d, STATE_CHOOSE); break;
    case STATE_EXISTING:
    case STATE_DISPLAY_NAME:
        // The page was disabled when its login was sent, and its controls still hold what the
        // player typed.
        if (ok) EnablePage(dialog, true);
        break;
    case STATE_CREATE: EnterState(dialog, d, ok ? STATE_CHOOSE : STATE_CREATE); break;
    }
}

void OnChildNotify(FrameId dialog, Dialog& d, const FrameMsgNotify& notify) {
    switch (notify.childCode) {
    case ACT_PLATFORM_CHILD_STATE: OnContainerNotify(dialog, d, notify.notifyId, notify.data); break;
    case ACT_PLATFORM_CHILD_BOX: OnBoxNotify(dialog, d, notify.childId, notify.notifyId); break;
    case ACT_PLATFORM_CHILD_WAIT:
        if (notify.notifyId != UI_BOX_NOTIFY_CONFIRM) break;
        // A ticket request is cancelled locally, so the wait ends at once and the dialog moves on
        // to the existing-account page.
        if (d.state == STATE_TICKET) {
            GcPlatformCancelAuthTicket();
            EndWait(dialog);
            EnterState(dialog, d, STATE_EXISTING);
        } else if (d.state == STATE_EXISTING) {
            NetGameClientCancel(NET_TRANS_LOGIN);
            // The box stays until the login result arrives and EndWait destroys it; disabling it
            // prevents a second cancel meanwhile.
            FrameEnable(notify.childId, 0);
        }
        break;
    }
}

void OnCreate(FrameId dialog, Dialog& d) {
    FrameId header = FrameCreate(dialog, HEADER_STYLE, ACT_PLATFORM_CHILD_HEADER, CtlTextProc,
                                 (uintptr_t)TextEncodeId(TEXT_HEADER), u"Header");
    FrameSetTextStyle(header, TEXT_STYLE_HEADER);
    // A plain placeholder, so that the form finds a StateContainer child; EnterState replaces it
    // right away.
    FrameCreate(dialog, 0, ACT_PLATFORM_CHILD_STATE, CtlDefProc, 0, u"StateContainer");
    FrameSetForm(dialog, u"ActDlgLoginPlatformNative");
    // Only a stored value of 1 opens the existing-account page. Both 0 and 2 begin with the
    // ticket.
    EnterState(dialog, d,
               PrefGetValue(PREF_VALUE_LAST_LOGIN_METHOD) == LAST_LOGIN_PASSWORD ? STATE_EXISTING : STATE_TICKET);
}

} // namespace

unsigned ActDlgLoginPlatformNativeProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId dialog = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *((FrameMsgClassCreate*)data)->baseProc = CtlDefDlgProc;
        return 0;
    }
    // Without a frame or a param slot there is nowhere to keep a Dialog, so such messages get the
    // default handling.
    if (!dialog || !hdr->param) return FrameDefProc(hdr, data, result);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        Dialog* d = (Dialog*)ALLOC(sizeof(Dialog));
        MemZero(d, sizeof *d);
        *hdr->param = d;
        // The param slot is filled before this call, because building the children can already
        // send notifications back to this procedure, which look the Dialog up there.
        OnCreate(dialog, *d);
        return FrameDefProc(hdr, data, result);
    }
    Dialog* d = (Dialog*)*hdr->param;
    // Covers messages that come before creation or after destruction, when the slot is null.
    if (!d) return FrameDefProc(hdr, data, result);
    switch (hdr->msgId) {
    case FRAME_MSG_DESTROY:
        // The state can still contain a held login reply, so it is wiped before its memory is
        // released. The slot is then cleared so that a late message meets the null test above.
        OsZeroSecure(d, sizeof *d);
        MemFree(d);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_CHILD_NOTIFY: OnChildNotify(dialog, *d, *(const FrameMsgNotify*)data); break;
    case FRAME_MSG_POSTED: {
        const FrameMsgPosted& posted = *(const FrameMsgPosted*)data;
        // The leading word of the record, or 0 if the record is too short to contain one.
        uint32_t word = posted.bytes >= sizeof word ? *(const uint32_t*)posted.data : 0;
        switch (posted.msgId) {
        case NET_EVENT_LOGIN: OnLoginResult(dialog, *d, posted); break;
        case NET_EVENT_ACCOUNT_STATE: d->emailStatus = word; break;
        case NET_EVENT_PORTAL_SECOND_FACTOR:
            FrameNotify(dialog, ACT_NOTIFY_SECURITY_CODE, (void*)(uintptr_t)word, nullptr);
            break;
        case NET_EVENT_PLATFORM_TICKET:
            // A ticket that arrives after the state has changed is ignored. For a short record
            // word is 0, which would pass as success, so a record of 2 bytes is reported as error
            // 1 instead.
            if (d->state == STATE_TICKET) OnTicket(dialog, *d, posted.bytes >= sizeof word ? word : 1);
            break;
        }
        break;
    }
    case ACT_DLG_LOGIN_MSG_CREDENTIALS:
        // Only the existing-account page has credentials to give. In other states the caller's
        // buffer is zeroed, so it reads empty fields and not leftover memory.
        if (d->state == STATE_EXISTING)
            FrameSendMsg(Container(dialog), ACT_CTL_LOGIN_MSG_CREDENTIALS, data, nullptr);
        else
            MemZero(data, sizeof(ActCredentials));
        return 0;
    }
    return FrameDefProc(hdr, data, result);
}
