// The login screen: it hosts the login dialog and the agreement, shows the bottom bar, the hide-UI toggle, the
// options button and Korea's rating notice, and runs the steps after a login (remember or forget the password,
// the user agreement) before it tells the pregame.
#include "Base/Os/OsCred.h"
#include "Base/Os/OsSysInfo.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Const/ConstStore.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Net/Cli/Linux/GcPlatform.h"
#include "Pref/Pref.h"
#include "Ui/Account/Act.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/UiArt.h"
#include "Ui/UiBox.h"
#include "Ui/UiPregame.h"

namespace {

constexpr TextStringId TEXT_OPTIONS = 1345, TEXT_RATING = 73187, TEXT_TITLE_EULA = 292, TEXT_TITLE_LOGIN = 173,
                       TEXT_TITLE_RENAME = 311, TEXT_TITLE_VALIDATION = 333, TEXT_MAIL_SENT = 338,
                       TEXT_NAME_CHANGED = 315, TEXT_TITLE_NONE = 1, TEXT_TITLE_ACCOUNT_LINK = 292;
constexpr unsigned PARAM_TEXT = 7;
constexpr char16_t HIDDEN_NAME[] = u"********";
constexpr unsigned OPTIONS_STYLE = 0x40000, RATING_TEXT_STYLE = 0x4000;
constexpr unsigned RATING_FONT_FLAGS = 8, RATING_TEXT_STYLE_ID = 7;
constexpr uint32_t RATING_ART = 106033;
// The art is cut into cells 85 texels wide, so image 2 starts at 170, to the right of the 167
// texels used for the reasons.
constexpr unsigned RATING_IMAGE = 2;
// The reasons: the art's left 167 texels as one picture, with a border of its own.
constexpr uint32_t RATING_REASON_TEXTURE_FLAGS = 0x30, RATING_REASON_OP = 7, RATING_REASON_OP_FLAGS = 0x92,
                   RATING_REASON_MATERIAL_FLAGS = 0x20003E0, RATING_REASON_BORDER_ART = 296233;
constexpr float RATING_REASON_WIDTH = 167, RATING_REASON_HEIGHT = 128, RATING_ART_WIDTH = 256;
constexpr unsigned TERRITORY_KOREA = 1;
constexpr char STORE_FAILED[] = "Failed to store credentials, resetting save password flag";

// The frame's class parameter.
struct LoginScreen {
    int32_t territory; // of the authentication server, -1 until known
    // Stands in for the territory while that is -1; 0 when the system gives no region.
    int32_t localeRegion;
    // The screen's own copy, because loginResult points at it and is read long after the login
    // notification has returned.
    NetLoginResult loginReply;
    ActLoginResult loginResult; // what the validation dialog and the pregame's notification read
    // Taken from the login result; two of its values send the player to the validation dialog
    // before anything else.
    uint32_t emailStatus;
    // Set from the login and later overwritten by the answer of the account link dialog, so it
    // must be read only when the steps are over.
    uint32_t platformLinked;
};

// Shared by all frames of this class, created when the rating is first needed and closed when the
// class ends.
HFrameImageList s_ratingImages;

// The logo by language: 512 x 256 art, lowered by its offset.
struct Logo {
    uint32_t art;
    float offset;
};
constexpr Logo LOGO_TAIWAN = {164309, 0}, LOGO_CHINA = {199311, 26}, LOGO_OTHER = {382140, 33};
constexpr unsigned LANGUAGE_TAIWAN = 6, LANGUAGE_CHINA = 7;
constexpr float LOGO_WIDTH = 512, LOGO_HEIGHT = 256;
constexpr unsigned LOGO_LAYER = 5, BAR_LAYER = 1;

void DrawLogo(FrameId frame, float width, float height) {
    unsigned text = TextGetLanguage(), user = OsGetUserLanguage();
    // Either the text language or the system's user language is enough, and Taiwan is tested
    // first: Chinese texts (7) on a system set to Taiwan (6) show the Taiwan logo.
    const Logo& logo = text == LANGUAGE_TAIWAN || user == LANGUAGE_TAIWAN ? LOGO_TAIWAN
                       : text == LANGUAGE_CHINA || user == LANGUAGE_CHINA ? LOGO_CHINA
                                                                          : LOGO_OTHER;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(logo.art, path);
    // Centred across the frame. At 1920 x 1080 the default logo spans x 704 to 1216 and y 857 to
    // 1113, so its offset moves 33 units of the art past the frame's height.
    const MathRect rect = {width / 2 - LOGO_WIDTH / 2, height - LOGO_HEIGHT + logo.offset, width / 2 + LOGO_WIDTH / 2,
                           height + logo.offset};
    FrameAddArt(frame, &rect, path, {512, 256}, {0, 0}, {512, 256}, 7, 18, LOGO_LAYER, nullptr);
}

// The bar along the bottom: the shared banner art, never in the mouse's way.
unsigned BottomBarProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: FrameSetMouseFlags(hdr->frameId, 0, ~0u); break;
    case FRAME_MSG_BUILD_LAYERS:
        UiArtDrawBanner(hdr->frameId, ((const FrameMsgBuildLayers*)data)->width, BAR_LAYER);
        break;
    }
    return FrameDefProc(hdr, data, result);
}

// Valid only between the create and destroy messages, when the frame parameter holds the allocated
// state.
LoginScreen& State(const FrameMsgHdr& hdr) {
    ASSERT(*hdr.param);
    return *(LoginScreen*)*hdr.param;
}

FrameId Child(FrameId frame, unsigned code) {
    return FrameGetChild(frame, code);
}

// A missing child is no error, so callers can clear up without knowing which dialogs are open.
void DestroyChild(FrameId frame, unsigned code) {
    if (FrameId child = Child(frame, code)) FrameDestroy(child);
}

// This screen only ever hides the login dialog and never destroys it, because its typed
// credentials are still needed after the login and it is shown again whenever a step is broken
// off.
FrameId Dialog(FrameId frame) {
    return Child(frame, ACT_LOGIN_CHILD_DIALOG);
}

// Opens one of the screen's dialogs. The code must be free, so a dialog has to be destroyed before
// it is opened a second time.
FrameId OpenDialog(FrameId frame, unsigned code, FrameProc proc, uintptr_t param, const char16_t* name,
                   TextStringId title) {
    ASSERT_TEXT(!Child(frame, code), "!FrameGetChild(frame, code)");
    FrameId dialog = FrameCreate(frame, 0, code, proc, param, name);
    FrameAddClass(dialog, UiCtlDlgProc, 0);
    FrameSetTitle(dialog, TextEncodeId(title));
    // Applied again after the new child exists, so that the form covers it as well.
    FrameSetForm(frame, u"ActFrLogin");
    return dialog;
}

// The common way back to the login, used after each cancel, logout or refusal. It undoes both
// hiding and disabling, since either may have happened on the way.
void ShowLogin(FrameId frame) {
    FrameId dialog = Dialog(frame);
    FrameShow(dialog, 1);
    FrameEnable(dialog, 1);
    FrameSendMsg(dialog, ACT_DLG_LOGIN_MSG_FOCUS, nullptr, nullptr);
    // Missing during the first call from OnCreate, which creates this child only afterwards.
    if (FrameId motd = Child(frame, ACT_LOGIN_CHILD_MOTD)) FrameShow(motd, 1);
}

void HideMotd(FrameId frame) {
    if (FrameId motd = Child(frame, ACT_LOGIN_CHILD_MOTD)) FrameShow(motd, 0);
}

unsigned RatingReasonBorderProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        // The border goes to layer 0 and is added only when bit 0 of the invalid mask asks for it.
        if (!(build.invalid & 1)) break;
        // The border reaches beyond the picture: a client area of 167 x 128 gets a border of 173 x
        // 145.
        const MathRect around = {build.client.x0 - 3, build.client.y0 - 5, build.client.x1 + 3, build.client.y1 + 12};
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(RATING_REASON_BORDER_ART, path);
        FrameAddArtBorder(hdr->frameId, &around, path, {128, 128}, 7, 26, 0, nullptr);
        break;
    }
    case FRAME_MSG_GET_PADDING: *(MathRect*)result = {9, 10, 9, 3}; return 0;
    }
    return FrameDefProc(hdr, data, result);
}

// Builds the picture of the reasons through a texture and a material. Each handle is closed as
// soon as the next object has been made from it, so nothing is left for the destroy path to
// release.
void CreateRatingReason(FrameId frame, const char16_t* artPath) {
    HGrTexture texture = GrTextureLoad(artPath, RATING_REASON_TEXTURE_FLAGS);
    HGrMaterial material = GrMaterialCreate(1, &texture, &RATING_REASON_OP, &RATING_REASON_OP_FLAGS, nullptr, nullptr,
                                            RATING_REASON_MATERIAL_FLAGS, 0);
    HandleCloseSafe(texture);
    // Texture coordinates are fractions of the art: 167 / 256 is about 0.652, which leaves out the
    // rating mark to the right.
    const CtlImgDesc picture = {
        material, {RATING_REASON_WIDTH / RATING_ART_WIDTH, 1}, {0, 0}, {RATING_REASON_WIDTH, RATING_REASON_HEIGHT}};
    FrameId reason =
        FrameCreate(frame, 0, ACT_LOGIN_CHILD_RATING_REASON, CtlImgProc, (uintptr_t)&picture, u"RatingKoreaReason");
    HandleCloseSafe(material);
    // Adds the border on top of the image control, which stays unaware of it.
    FrameAddClass(reason, RatingReasonBorderProc, 0);
}

// Brings the rating notice in line with the territory. It runs once at creation and again when the
// authentication server has told its territory, which may differ from the first guess.
void UpdateRating(FrameId frame, const LoginScreen& s) {
    int32_t territory = s.territory == -1 ? s.localeRegion : s.territory;
    FrameId rating = Child(frame, ACT_LOGIN_CHILD_RATING);
    // The rating frame remembers the territory it was made for. If Korea was guessed from the
    // region and the server confirms it, nothing is rebuilt and the notice does not flicker.
    if (rating && FrameGetUserData(rating) == (uintptr_t)territory) return;
    // The three parts belong together and go together; leaving one would make a later creation
    // meet a used child code.
    DestroyChild(frame, ACT_LOGIN_CHILD_RATING);
    DestroyChild(frame, ACT_LOGIN_CHILD_RATING_REASON);
    DestroyChild(frame, ACT_LOGIN_CHILD_RATING_TEXT);
    if (territory == TERRITORY_KOREA) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(RATING_ART, path);
        // The image list outlives the frames, so leaving and entering the screen does not load it
        // again.
        if (!s_ratingImages)
            s_ratingImages = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 18, {85, 128}, {256, 128}, path, 3);
        CreateRatingReason(frame, path);
        const CtlImageListImage image = {s_ratingImages, RATING_IMAGE};
        rating = FrameCreate(frame, 0, ACT_LOGIN_CHILD_RATING, CtlImageListProc, (uintptr_t)&image, u"RatingKorea");
        FrameSetUserData(rating, TERRITORY_KOREA);
        FrameId text = FrameCreate(frame, RATING_TEXT_STYLE, ACT_LOGIN_CHILD_RATING_TEXT, CtlTextProc,
                                   (uintptr_t)TextEncodeId(TEXT_RATING), u"RatingKoreaTxt");
        CtlSendValue89(text, RATING_FONT_FLAGS);
        FrameSetTextStyle(text, RATING_TEXT_STYLE_ID);
    }
    FrameSetForm(frame, u"ActFrLogin");
}

// The end of the login steps. The screen is disabled first, so nothing more can be clicked while
// the owner moves on.
void NotifyDone(FrameId frame, LoginScreen& s) {
    FrameEnable(frame, 0);
    // Filled again here even if the validation dialog already used it, because the link dialog may
    // have changed platformLinked since.
    s.loginResult = {&s.loginReply, s.emailStatus, s.platformLinked};
    FrameNotify(frame, ACT_NOTIFY_DONE, &s.loginResult, nullptr);
}

// The last step: a platform that offers linking the account asks first, unless the login came through it.
void Finish(FrameId frame, LoginScreen& s) {
    // The feature is tested first, so the platform is only asked where its native login is
    // enabled.
    if (!s.platformLinked && ClientFeatureIsEnabled(CLIENT_FEATURE_PLATFORM_NATIVE_LOGIN) && GcPlatformIsActive() &&
        GcPlatformOffersAccountLink()) {
        FrameShow(Dialog(frame), 0);
        HideMotd(frame);
        // The chain pauses here; the dialog's ACT_NOTIFY_DONE carries the answer and leads to
        // NotifyDone.
        OpenDialog(frame, ACT_LOGIN_CHILD_ACCOUNT_LINK, ActDlgPlatformAccountLinkProc, 0, u"PlatformAccountLink",
                   TEXT_TITLE_ACCOUNT_LINK);
        return;
    }
    NotifyDone(frame, s);
}

// Asks for the agreement only if the account has not accepted the current one. Otherwise it goes
// straight on to Finish.
void CheckAgreement(FrameId frame, LoginScreen& s) {
    unsigned home = NetGameClientGetHomeTerritory();
    // The territory is an index into the agreement table, so a value outside it skips the step
    // instead of reading past the end.
    if (home < CONST_EULAS) {
        const ConstEula* eula = ConstEulaGetData(home);
        // A value of 0 means there is nothing to agree to. With value 5, an account at version 5
        // passes and one at version 4 or 6 sees the dialog.
        if (eula->value && eula->value != s.loginReply.eulaVersion) {
            FrameShow(Dialog(frame), 0);
            HideMotd(frame);
            OpenDialog(frame, ACT_LOGIN_CHILD_EULA, ActDlgEulaProc, eula->territory, u"Eula", TEXT_TITLE_EULA);
            return;
        }
    }
    Finish(frame, s);
}

// Remembers or forgets the password; the store's event continues with the agreement.
void SavePassword(FrameId frame, LoginScreen& s) {
    // The flag decides, not whether something was stored before. Deleting also answers with an
    // event, and OnStored takes the chain on from there.
    if (!PrefGetFlag(PREF_FLAG_SAVE_PASSWORD)) {
        NetGameClientSavedLoginDelete();
        return;
    }
    ActCredentials credentials = {};
    FrameSendMsg(Dialog(frame), ACT_DLG_LOGIN_MSG_CREDENTIALS, &credentials, nullptr);
    // Without a typed password there is nothing to write, so no event will come and the chain must
    // be continued by hand at the end.
    bool store = credentials.password[0] != 0;
    if (store) {
        FrameShow(Dialog(frame), 0);
        NetGameClientSavedLoginWrite(credentials.account, credentials.password);
    }
    // The password is wiped from the stack on both paths, after the write has been given it. A
    // plain fill could be optimised away, since the buffer is not read again.
    OsZeroSecure(&credentials, sizeof credentials);
    if (!store) CheckAgreement(frame, s);
}

// The start of the steps after a login: mail validation, saved password, agreement, account link,
// notification. Each either calls the next directly or opens a dialog or request whose answer
// does.
void LoginComplete(FrameId frame, LoginScreen& s, const ActLoginResult& result) {
    // Copied, because the reply is owned by the sender of the notification and later steps still
    // need it.
    s.loginReply = *result.reply;
    s.emailStatus = result.emailStatus;
    s.platformLinked = result.platformLogin;
    if (s.emailStatus == ACT_MAIL_VALIDATION_REJECTED || s.emailStatus == ACT_MAIL_VALIDATION_RETURNED) {
        ASSERT_TEXT(Dialog(frame), "login");
        FrameShow(Dialog(frame), 0);
        // The dialog gets the address of this member, so it must be filled before OpenDialog,
        // which reads it during creation.
        s.loginResult = {&s.loginReply, s.emailStatus, s.platformLinked};
        OpenDialog(frame, ACT_LOGIN_CHILD_VALIDATION, ActDlgValidationErrorProc, (uintptr_t)&s.loginResult,
                   u"ValidationError", TEXT_TITLE_VALIDATION);
        return;
    }
    SavePassword(frame, s);
}

const char16_t* ShownAccountName(const LoginScreen& s) {
    return PrefGetFlag(PREF_FLAG_HIDE_ACCOUNT_NAME) ? HIDDEN_NAME : s.loginReply.accountName;
}

// Handles the answer to both writing and deleting. A failure does not stop the login: it only
// turns the preference off, so the next login does not try to store again.
void OnStored(FrameId frame, LoginScreen& s, uint32_t error) {
    if (error) {
        LogMsgA(LOG_TYPE_ERROR, STORE_FAILED);
        PrefSetFlag(PREF_FLAG_SAVE_PASSWORD, 0);
    }
    CheckAgreement(frame, s);
}

// Drives the screen: each dialog reports its outcome here, and the case either goes to the next
// step or returns to ShowLogin. A finished dialog is destroyed before another can take its place.
void OnChildNotify(FrameId frame, LoginScreen& s, const FrameMsgNotify& notify) {
    switch (notify.childCode) {
    case ACT_LOGIN_CHILD_HIDE_UI:
        if (notify.notifyId == CTL_BTN_NOTIFY_CHECKED) PrefSetFlag(PREF_FLAG_AUTO_HIDE_UI, 1);
        if (notify.notifyId == CTL_BTN_NOTIFY_UNCHECKED) PrefSetFlag(PREF_FLAG_AUTO_HIDE_UI, 0);
        break;
    case ACT_LOGIN_CHILD_OPTIONS:
        if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) FrameBroadcastMsg(UI_MSG_OPEN_OPTIONS, nullptr, nullptr);
        break;
    case ACT_LOGIN_CHILD_EULA:
        if (notify.notifyId == ACT_NOTIFY_DONE) {
            // Only the low byte of the answer is sent: 0x102 would go out as 2.
            NetGameClientSendDialogChoice((unsigned)(uintptr_t)notify.data & 0xFF);
            FrameDestroy(notify.childId);
            // The agreement is settled, so this goes to Finish and not back through
            // CheckAgreement, which would still see the old version and ask again.
            Finish(frame, s);
        } else if (notify.notifyId == ACT_NOTIFY_CANCEL) {
            FrameDestroy(notify.childId);
            // Refusing comes after the login has succeeded, so the session has to be ended and not
            // just the dialog.
            NetGameClientLogout();
            ShowLogin(frame);
        }
        break;
    case ACT_LOGIN_CHILD_DIALOG:
        if (notify.notifyId == ACT_NOTIFY_DONE) {
            // The code dialog may still be open when the login result arrives; it is removed
            // before a following step shows its own dialog.
            DestroyChild(frame, ACT_LOGIN_CHILD_SECURITY_CODE);
            LoginComplete(frame, s, *(const ActLoginResult*)notify.data);
        } else if (notify.notifyId == ACT_NOTIFY_CHOOSE_ACCOUNT) {
            FrameShow(Dialog(frame), 0);
            DestroyChild(frame, ACT_LOGIN_CHILD_SECURITY_CODE);
            OpenDialog(frame, ACT_LOGIN_CHILD_CHOOSE_ACCOUNT, ActDlgChooseAcctProc, 0, u"ChooseAccount",
                       TEXT_TITLE_NONE);
        } else if (notify.notifyId == ACT_NOTIFY_SECURITY_CODE) {
            FrameShow(Dialog(frame), 0);
            // The data of the notification is handed on as the create parameter and selects the
            // explanation in the code dialog.
            OpenDialog(frame, ACT_LOGIN_CHILD_SECURITY_CODE, ActDlgSecurityCodeProc, (uintptr_t)notify.data, nullptr,
                       TEXT_TITLE_NONE);
        }
        break;
    case ACT_LOGIN_CHILD_ACCOUNT_LINK:
        if (notify.notifyId == ACT_NOTIFY_DONE) {
            s.platformLinked = (uint32_t)(uintptr_t)notify.data;
            NotifyDone(frame, s);
        }
        break;
    case ACT_LOGIN_CHILD_CHOOSE_ACCOUNT:
        if (notify.notifyId == ACT_NOTIFY_DONE) {
            // The name is used before the dialog that sent it is destroyed.
            NetGameClientPortalAliasLogin((const char16_t*)notify.data);
            FrameDestroy(notify.childId);
            ShowLogin(frame);
        } else if (notify.notifyId == ACT_NOTIFY_CANCEL) {
            FrameDestroy(notify.childId);
            // The login is still waiting for a choice at this point, so it is the transaction that
            // is cancelled; there is no session to log out of yet.
            NetGameClientCancel(NET_TRANS_LOGIN);
            ShowLogin(frame);
        }
        break;
    case ACT_LOGIN_CHILD_SECURITY_CODE:
        if (notify.notifyId == ACT_NOTIFY_DONE) {
            FrameDestroy(notify.childId);
            NetGameClientCancel(NET_TRANS_LOGIN);
            ShowLogin(frame);
        }
        break;
    case ACT_LOGIN_CHILD_MAIL_SENT:
        // The player has read the notice about the mail, and the chain continues where the
        // validation dialog had held it up.
        if (notify.notifyId == UI_BOX_NOTIFY_OK) SavePassword(frame, s);
        break;
    case ACT_LOGIN_CHILD_VALIDATION:
        // Ids below the first choice are ignored, because the dialog is destroyed for everything
        // that gets past this line. This needs the choices to stay the highest ids the dialog
        // sends.
        if (notify.notifyId < ACT_VALIDATION_NOTIFY_CHANGE) break;
        FrameDestroy(notify.childId);
        switch (notify.notifyId) {
        case ACT_VALIDATION_NOTIFY_CHANGE:
            FrameShow(Dialog(frame), 0);
            OpenDialog(frame, ACT_LOGIN_CHILD_RENAME, ActCtlChangeEmailProc, 0, u"Rename", TEXT_TITLE_RENAME);
            break;
        case ACT_VALIDATION_NOTIFY_LOGOUT:
            NetGameClientLogout();
            ShowLogin(frame);
            break;
        case ACT_VALIDATION_NOTIFY_CONTINUE: SavePassword(frame, s); break;
        case ACT_VALIDATION_NOTIFY_RESENT:
            ShowLogin(frame);
            UiMessageBoxCreate(frame, ACT_LOGIN_CHILD_MAIL_SENT,
                               TextEncode(TEXT_MAIL_SENT, PARAM_TEXT, ShownAccountName(s), 0u), true, false);
            break;
        }
        break;
    case ACT_LOGIN_CHILD_RENAME:
        if (notify.notifyId == ACT_NOTIFY_DONE) {
            const NetChangeNameResult& change = *(const NetChangeNameResult*)notify.data;
            // The text is built before the rename dialog is destroyed, as both names come from its
            // notification. The new name is the first parameter and the old one the second.
            const CodedString* text =
                TextEncode(TEXT_NAME_CHANGED, PARAM_TEXT, change.newName, PARAM_TEXT, change.oldName, 0u);
            FrameDestroy(notify.childId);
            NetGameClientLogout();
            // After the change the typed login no longer fits the account, so the fields are
            // emptied before the dialog returns.
            FrameSendMsg(Dialog(frame), ACT_DLG_LOGIN_MSG_CLEAR, nullptr, nullptr);
            ShowLogin(frame);
            // Its notifications are ignored: it shares child code 0 with the bottom bar, which answers the code.
            UiMessageBoxCreate(frame, ACT_LOGIN_CHILD_BOTTOM_BAR, text, true, false);
        } else if (notify.notifyId == ACT_NOTIFY_CANCEL) {
            FrameDestroy(notify.childId);
            NetGameClientLogout();
            ShowLogin(frame);
        }
        break;
    }
}

// Builds the screen around the login dialog. The state must already be attached to the frame,
// since children can notify it while they are created.
void OnCreate(FrameId frame, LoginScreen& s) {
    FrameId hide = FrameCreate(frame, 0, ACT_LOGIN_CHILD_HIDE_UI, UiCtlHideUiProc, 0, u"HideUi");
    FrameSetLayer(hide, 1);
    if (PrefGetFlag(PREF_FLAG_AUTO_HIDE_UI)) CtlSendValue85(hide, 1);
    // The native dialog needs both the feature and a running platform; if either is missing, the
    // ordinary login is used.
    bool platform = ClientFeatureIsEnabled(CLIENT_FEATURE_PLATFORM_NATIVE_LOGIN) && GcPlatformIsActive();
    OpenDialog(frame, ACT_LOGIN_CHILD_DIALOG, platform ? ActDlgLoginPlatformNativeProc : ActDlgLoginProc, 0, u"Login",
               TEXT_TITLE_LOGIN);
    FrameId options = FrameCreate(frame, OPTIONS_STYLE, ACT_LOGIN_CHILD_OPTIONS, UiCtlBtnProc, 0, u"OptionsBtn");
    CtlBtnSetCodedText(options, TextEncodeId(TEXT_OPTIONS));
    FrameSetLayer(options, 1);
    FrameId bar = FrameCreate(frame, 0, ACT_LOGIN_CHILD_BOTTOM_BAR, BottomBarProc, 0, u"BottomBar");
    // Below the other children, while the toggle and the options button sit on layer 1 above it.
    FrameSetLayer(bar, -1);
    s.territory = -1;
    int region = OsGetRegionCode();
    s.localeRegion = region == -1 ? 0 : region;
    // Registered before the territory is asked for, so a server that becomes ready in between is
    // still heard.
    FrameRegisterMsg(frame, FRAME_MSG_POSTED);
    unsigned territory = 0;
    // A return of 0 is success. On failure the territory stays -1, and the rating goes by the
    // region until NET_EVENT_AUTH_READY brings the real value.
    if (!NetGameClientGetServerTerritory(&territory)) s.territory = (int32_t)territory;
    UpdateRating(frame, s);
    s.emailStatus = 0;
    s.platformLinked = 0;
    ShowLogin(frame);
    FrameCreate(frame, 0, ACT_LOGIN_CHILD_MOTD, ActMotdProc, 0, u"Motd");
    FrameSetForm(frame, u"ActFrLogin");
    FrameRegisterMsg(frame, FRAME_MSG_LANGUAGE);
}

void OnPosted(FrameId frame, LoginScreen& s, const FrameMsgPosted& posted) {
    // An event without a full word counts as 0, which OnStored takes as success.
    uint32_t word = posted.bytes >= sizeof word ? *(const uint32_t*)posted.data : 0;
    switch (posted.msgId) {
    case NET_EVENT_AUTH_READY:
        s.territory = (int32_t)word;
        UpdateRating(frame, s);
        break;
    case NET_EVENT_SAVED_LOGIN_WRITE:
    case NET_EVENT_SAVED_LOGIN_DELETE: OnStored(frame, s, word); break;
    }
}

} // namespace

unsigned ActFrLoginProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlDefDlgProc; return 0;
    case FRAME_MSG_CLASS_TERM:
        // The images belong to the class and not to a frame, so they are released here and not on
        // destroy.
        if (s_ratingImages) HandleClose(s_ratingImages);
        s_ratingImages = nullptr;
        break;
    case FRAME_MSG_CREATE: {
        LoginScreen* s = (LoginScreen*)ALLOC(sizeof(LoginScreen));
        // Cleared before it is attached, so no handler can meet leftover values.
        MemZero(s, sizeof *s);
        *hdr->param = s;
        OnCreate(frame, *s);
        break;
    }
    case FRAME_MSG_DESTROY:
        // The parameter is set to null after the release, so any later use stops at the assertion
        // in State.
        MemFree(&State(*hdr));
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_CHILD_NOTIFY: OnChildNotify(frame, State(*hdr), *(const FrameMsgNotify*)data); break;
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        DrawLogo(frame, build.width, build.height);
        break;
    }
    case FRAME_MSG_SHOW:
        if ((uintptr_t)data == 1) ShowLogin(frame);
        break;
    // The logo depends on the language and is chosen while drawing, so a redraw is enough to
    // change it.
    case FRAME_MSG_LANGUAGE: FrameInvalidate(frame); break;
    case FRAME_MSG_POSTED: OnPosted(frame, State(*hdr), *(const FrameMsgPosted*)data); break;
    case ACT_DLG_LOGIN_MSG_LOGIN_WITH:
        // Only the password of the prefill is passed on; the login dialog does the rest, and
        // without it the message is dropped.
        if (FrameId dialog = Dialog(frame))
            FrameSendMsg(dialog, ACT_DLG_LOGIN_MSG_LOGIN_WITH, (void*)((const PregameLoginPrefill*)data)->password,
                         nullptr);
        return 0;
    }
    return FrameDefProc(hdr, data, result);
}
