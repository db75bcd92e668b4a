// The account and password control: the account edit box with its realm suffix, the masked password box and the
// two remember check boxes. A password saved in the credential store stands in for the password box until any
// edit; its buffer is wiped whenever it is dropped.
#include "Base/Os/OsCred.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Net/GameLib/GmName.h"
#include "Param/Param.h"
#include "Pref/Pref.h"
#include "Ui/Account/Act.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlEdit.h"

namespace {

// Only the two labels have codes here. The edit and check boxes use the ACT_CTL_LOGIN_CHILD_ codes
// under the same parent, so a new label code must not clash with those.
enum : unsigned {
    CHILD_ACCOUNT_TEXT = 0,
    CHILD_PASSWORD_TEXT = 3,
};
// Style bits the creator sets on the page itself; they are read through FrameTestStyles, not kept
// in Control.
enum : unsigned {
    PAGE_STYLE_ACCOUNT_LOCKED = 0x1000, // the account edit box stays disabled
    PAGE_STYLE_NO_REMEMBER = 0x4000,    // no check boxes, no saved password
};
// Private messages from the page to its account box, answered by AccountEditProc. The first
// returns nonzero only if the name and its suffix fit the buffer whole.
enum : unsigned {
    EDIT_MSG_GET_ACCOUNT = 96, // data: unit count; result: the buffer
    EDIT_MSG_SET_TERRITORY = 97,
};
#ifdef VANDREL_TEST_HOOKS
constexpr unsigned MSG_SAVED_PASSWORD_FOR_TEST = 1091;
#endif
// Valid territory indexes are 0 to 2. The mark 3 lies just outside, so EDIT_MSG_SET_TERRITORY can
// never store it; it only means that none was set.
constexpr unsigned LOGIN_TERRITORIES = 3;
constexpr unsigned TERRITORY_NONE = 3;
constexpr unsigned EDIT_STYLE_ACCOUNT = CTL_EDIT_STYLE_NO_WHITESPACE;
constexpr TextStringId TEXT_LITERAL = 8, TEXT_ACCOUNT = 171, TEXT_PASSWORD = 172, TEXT_REMEMBER = 175,
                       TEXT_REMEMBER_PASSWORD = 79567;
constexpr unsigned TEXT_STYLE_LABEL = 8;
constexpr unsigned PARAM_TEXT = 7;
constexpr uint32_t SUFFIX_COLOR = 0x60FFFFFF;
constexpr float SUFFIX_GAP = 4;
// Always eight characters, whatever the length of the saved password, so the box does not show how
// long that is.
constexpr char16_t SAVED_HINT[] = u"********";

// Suffix codes: 7 shows none.
enum : unsigned {
    // The values 1, 3 and 4 are also the server territory numbers that SuffixCode accepts, and all
    // but SUFFIX_NONE index SUFFIXES. Renumbering one means changing both uses.
    SUFFIX_KOREA = 1,
    SUFFIX_TAIWAN = 3,
    SUFFIX_JAPAN = 4,
    SUFFIX_CHINA_CT = 5,
    SUFFIX_CHINA_CNC = 6,
    SUFFIX_NONE = 7,
};
// Indexed by suffix code 0 to 6. SUFFIX_NONE is past the end and entries 0 and 2 are null, so a
// code must come from SuffixCode and be checked against SUFFIX_NONE first.
const char16_t* const SUFFIXES[] = {nullptr, u"@vdkr", nullptr, u"@vdtw", u"@vdjp", u"@china-ct", u"@china-cnc"};

// The control record: the class parameter.
struct Control {
    // Set from the preference at creation, before the stored login has been read. Nonzero
    // therefore does not yet mean that savedPassword holds anything, and IsValid tests both.
    uint32_t savedPasswordInUse;
    // Plain text, filled only by OnSavedLogin once the saved name has matched the account box.
    char16_t savedPassword[NET_PASSWORD_CHARS];
};

// The slot is filled at the start of FRAME_MSG_CREATE and emptied in FRAME_MSG_DESTROY; a message
// handled outside that span stops at the assert.
Control& State(const FrameMsgHdr& hdr) {
    ASSERT(*hdr.param);
    return *(Control*)*hdr.param;
}

FrameId Child(FrameId frame, unsigned code) {
    return FrameGetChild(frame, code);
}

// The account edit box: the territory index lives in its class slot.
unsigned SuffixCode(FrameId edit) {
    // Indexes 1 and 2 decide alone. Index 0 and TERRITORY_NONE both go on to the text language,
    // and then to the server's territory.
    unsigned territoryIndex = (unsigned)(uintptr_t)FrameGetUserData(edit);
    if (territoryIndex == 2) return SUFFIX_CHINA_CNC;
    if (territoryIndex == 1) return SUFFIX_CHINA_CT;
    switch (TextGetLanguage()) {
    case 1: return SUFFIX_KOREA;
    case 6: return SUFFIX_TAIWAN;
    case 8: return SUFFIX_JAPAN;
    }
    unsigned territory = 0;
    // The call answers zero on success. The three accepted territories equal their suffix codes
    // and are returned as they are: 3 gives "@vdtw". A territory of 5 or 6 is turned down, though
    // those numbers are suffix codes too.
    if (!NetGameClientGetServerTerritory(&territory) &&
        (territory == SUFFIX_KOREA || territory == SUFFIX_TAIWAN || territory == SUFFIX_JAPAN))
        return territory;
    return SUFFIX_NONE;
}

// Brings the suffix frame in line with the current text, creating, changing or destroying it. The
// frame's user data holds the code on show, which avoids setting the same text twice unless force
// is set.
void RefreshSuffix(FrameId edit, bool force) {
    char16_t text[NET_ACCOUNT_NAME_CHARS];
    CtlEditGetText(edit, NET_ACCOUNT_NAME_CHARS, text);
    FrameId suffix = Child(edit, ACT_ACCOUNT_EDIT_CHILD_SUFFIX);
    // A typed "@" means the user gives the full address: "kim" gets a suffix, "kim@" loses it at
    // once.
    unsigned code = StrChr(text, u'@') ? SUFFIX_NONE : SuffixCode(edit);
    if (code == SUFFIX_NONE) {
        // Destroying the frame is what turns the suffix off, since AccountWithSuffix and
        // LayoutSuffix both go by its existence.
        if (suffix) FrameDestroy(suffix);
        return;
    }
    if (!suffix) {
        suffix = FrameCreate(edit, 0x20100, ACT_ACCOUNT_EDIT_CHILD_SUFFIX, CtlTextProc, 0, nullptr);
        FrameSetUserData(suffix, SUFFIX_NONE);
        FrameSendMsg(suffix, CTL_TEXT_MSG_SET_COLOR, (void*)&SUFFIX_COLOR, nullptr);
    } else if (FrameGetUserData(suffix) == code && !force) {
        return;
    }
    FrameSendMsg(suffix, CTL_TEXT_MSG_SET_CODED, (void*)TextEncode(TEXT_LITERAL, PARAM_TEXT, SUFFIXES[code], 0u),
                 nullptr);
    // AccountWithSuffix picks the string by this value, so it must change together with the text
    // on show; otherwise the login name would differ from what the user sees.
    FrameSetUserData(suffix, code);
}

// The edit text and the suffix shown after it, cut to the buffer; false when they do not fit it.
bool AccountWithSuffix(FrameId edit, char16_t* buffer, unsigned chars) {
    CtlEditGetText(edit, chars, buffer);
    FrameId suffix = Child(edit, ACT_ACCOUNT_EDIT_CHILD_SUFFIX);
    // No suffix frame means an empty suffix, so the name goes out exactly as typed.
    const char16_t* text = suffix ? SUFFIXES[FrameGetUserData(suffix)] : u"";
    StrCat(buffer, text, chars);
    // The length comes from the edit box, not from the buffer, which may already be cut. The
    // strict comparison leaves room for the terminator: in a buffer of 10, "abcd" with "@vdkr"
    // makes 9 and fits, "abcde" makes 10 and does not.
    return CtlEditGetTextLength(edit) + StrLen(text) < chars;
}

// Marks the characters an account name may not hold.
void MarkRefused(FrameId edit) {
    char16_t text[NET_ACCOUNT_NAME_CHARS];
    CtlEditGetText(edit, NET_ACCOUNT_NAME_CHARS, text);
    unsigned count = StrLen(text);
    uint32_t marks[NET_ACCOUNT_NAME_CHARS];
    // Letters are lowered before the test, so capitals are judged as their small forms. A mark of
    // 1 means refused. The marks only highlight: IsValid does not look at them.
    for (unsigned i = 0; i < count; ++i)
        marks[i] = !ValidateEmailChar(StrCharLower(text[i]), GM_EMAIL_OPTION_DOMAIN_USER);
    CtlEditSetHighlights(edit, count, marks);
}

// Places the suffix right behind the typed text, so it has to run after each change of the text or
// of the box's size, and after RefreshSuffix, which may have just created the frame.
void LayoutSuffix(FrameId edit) {
    FrameId suffix = Child(edit, ACT_ACCOUNT_EDIT_CHILD_SUFFIX);
    if (!suffix) return;
    char16_t text[NET_ACCOUNT_NAME_CHARS];
    CtlEditGetText(edit, NET_ACCOUNT_NAME_CHARS, text);
    Vec2 position, size, parent;
    FrameGetRect(edit, &position, &size, &parent, nullptr);
    // The room is far wider than the box, so the measured width is that of the whole text. A text
    // 50 wide puts the suffix at 54.
    const MathRect room = {0, 0, 100000, size.y};
    Vec2 measured = FrameMeasureText(edit, text, StrLen(text), &room, 0, 0, 0, nullptr);
    FrameSetRect(suffix, {measured.x + SUFFIX_GAP, 0}, {0, size.y});
}

// Extends the common edit box with the suffix. Messages that change the text or the layout go to
// the base class first, because the suffix is worked out from the result.
unsigned AccountEditProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId edit = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        FrameMsgClassCreate& create = *(FrameMsgClassCreate*)data;
        *create.baseProc = UiCtlEditProc;
        *create.style |= EDIT_STYLE_ACCOUNT;
        return 0;
    }
    case FRAME_MSG_CREATE: {
        unsigned answer = FrameDefProc(hdr, data, result);
        // Must come before RefreshSuffix, which reads this slot through SuffixCode. RemaskAccount
        // also relies on the mark to know that no territory was set.
        FrameSetUserData(edit, TERRITORY_NONE);
        CtlEditSetMaxLength(edit, NET_ACCOUNT_NAME_CHARS);
        RefreshSuffix(edit, false);
        FrameRegisterMsg(edit, FRAME_MSG_LANGUAGE);
        return answer;
    }
    case FRAME_MSG_LANGUAGE: RefreshSuffix(edit, false); break;
    // Order matters: the refresh may create the suffix frame that the layout then places. Breaking
    // out instead of returning lets the base class handle the notification as well.
    case FRAME_MSG_NOTIFY_SELF: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.notifyId != CTL_EDIT_NOTIFY_CHANGED) break;
        MarkRefused(edit);
        RefreshSuffix(edit, false);
        LayoutSuffix(edit);
        break;
    }
    case CTL_EDIT_MSG_SET_TEXT: {
        unsigned answer = FrameDefProc(hdr, data, result);
        RefreshSuffix(edit, false);
        LayoutSuffix(edit);
        return answer;
    }
    case FRAME_MSG_LAYOUT: {
        unsigned answer = FrameDefProc(hdr, data, result);
        LayoutSuffix(edit);
        return answer;
    }
    case EDIT_MSG_GET_ACCOUNT: return AccountWithSuffix(edit, (char16_t*)result, (unsigned)(uintptr_t)data);
    case EDIT_MSG_SET_TERRITORY: {
        unsigned territory = (unsigned)(uintptr_t)data;
        // TERRITORY_NONE is refused here, so a territory can be changed but not taken back.
        ASSERT(territory < LOGIN_TERRITORIES);
        FrameSetUserData(edit, territory);
        // Forced, so the suffix text is set again even when the new territory leads to the same
        // code.
        RefreshSuffix(edit, true);
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}

// Accepts a null frame and answers false, so callers can pass a child lookup directly.
bool HasText(FrameId edit) {
    return edit && CtlEditGetTextLength(edit);
}

// A login can start: an account name that fits with its suffix, and a password (typed or saved) unless the name
// is a directory login.
bool IsValid(FrameId page, const Control& control) {
    FrameId account = Child(page, ACT_CTL_LOGIN_CHILD_ACCOUNT);
    if (!HasText(account)) return false;
    char16_t name[NET_ACCOUNT_NAME_CHARS];
    // A name that does not fit with its suffix is invalid, since logging in with a cut name would
    // mean another account.
    if (!FrameSendMsg(account, EDIT_MSG_GET_ACCOUNT, (void*)(uintptr_t)NET_ACCOUNT_NAME_CHARS, name)) return false;
    // A name such as "corp\kim" passes with an empty password box. The saved password counts only
    // once its text has arrived, so a login cannot start while the read is still pending.
    return HasText(Child(page, ACT_CTL_LOGIN_CHILD_PASSWORD)) || StrChr(name, u'\\') ||
           (control.savedPasswordInUse && control.savedPassword[0]);
}

// ACT_NOTIFY_DONE carries the answer as its data: null while a login cannot start, non-null when
// it can. It is sent after every change that may affect IsValid and does not mean that the page is
// finished.
void ReportValidity(FrameId page, const Control& control) {
    FrameNotify(page, ACT_NOTIFY_DONE, (void*)(uintptr_t)IsValid(page, control), nullptr);
}

// Does nothing when no saved password is in use, so it can be called on each edit. The last step
// removes the asterisks that OnSavedLogin put in the box.
void DropSavedPassword(FrameId page, Control& control) {
    if (!control.savedPasswordInUse) return;
    control.savedPasswordInUse = 0;
    OsZeroSecure(control.savedPassword, sizeof control.savedPassword);
    CtlSendValue90(Child(page, ACT_CTL_LOGIN_CHILD_PASSWORD), nullptr);
}

// Masking is a style given at creation, which is why RemaskAccount builds a new box through here
// when the preference changes. A null or empty text leaves the box empty.
FrameId CreateAccountEdit(FrameId page, const char16_t* text) {
    unsigned style = PrefGetFlag(PREF_FLAG_HIDE_ACCOUNT_NAME) ? (unsigned)CTL_EDIT_STYLE_PASSWORD : 0u;
    FrameId edit = FrameCreate(page, style, ACT_CTL_LOGIN_CHILD_ACCOUNT, AccountEditProc, 0, u"EditAccount");
    if (FrameTestStyles(page, PAGE_STYLE_ACCOUNT_LOCKED)) FrameEnable(edit, 0);
    if (text && *text) CtlEditSetText(edit, text);
    return edit;
}

FrameId CreateLabel(FrameId page, unsigned code, TextStringId text, const char16_t* name) {
    FrameId label = FrameCreate(page, CTLTEXT_STYLE_CENTER_V, code, CtlTextProc, (uintptr_t)TextEncodeId(text), name);
    FrameSetTextStyle(label, TEXT_STYLE_LABEL);
    return label;
}

FrameId CreateCheckBox(FrameId page, unsigned code, TextStringId text, uint32_t checked, const char16_t* name) {
    FrameId box = FrameCreate(page, CTL_BTN_STYLE_CHECKBOX, code, UiCtlBtnProc, 0, name);
    CtlBtnSetCodedText(box, TextEncodeId(text));
    CtlSendValue85(box, checked != 0);
    return box;
}

void OnCreate(FrameId page, Control& control, const ActLoginPrefill* prefill) {
    ASSERT_TEXT(prefill, "msg.createParam");
    bool remember = !FrameTestStyles(page, PAGE_STYLE_NO_REMEMBER);
    FrameSetMouseFlags(page, 0, 0xFFFFFFFF);
    CreateLabel(page, CHILD_ACCOUNT_TEXT, TEXT_ACCOUNT, u"TxtAccount");
    FrameId account = CreateAccountEdit(page, prefill->account);
    if (remember)
        CreateCheckBox(page, ACT_CTL_LOGIN_CHILD_REMEMBER, TEXT_REMEMBER, PrefGetFlag(PREF_FLAG_EMAIL_ADDRESS),
                       u"BtnRemember");
    CreateLabel(page, CHILD_PASSWORD_TEXT, TEXT_PASSWORD, u"TxtPassword");
    control.savedPasswordInUse = 0;
    if (remember) {
        CreateCheckBox(page, ACT_CTL_LOGIN_CHILD_REMEMBER_PASSWORD, TEXT_REMEMBER_PASSWORD,
                       PrefGetFlag(PREF_FLAG_SAVE_PASSWORD), u"BtnRememberPass");
        // Counts as in use from here on, although the password arrives later; OnSavedLogin clears
        // the flag if the stored login cannot be used.
        control.savedPasswordInUse = PrefGetFlag(PREF_FLAG_SAVE_PASSWORD) != 0;
    }
    FrameId password =
        FrameCreate(page, CTL_EDIT_STYLE_PASSWORD, ACT_CTL_LOGIN_CHILD_PASSWORD, UiCtlEditProc, 0, u"EditPassword");
    CtlEditSetMaxLength(password, NET_PASSWORD_CHARS);
    // The password box stays disabled until the stored login is read, so nothing can be typed that
    // the answer would replace. The page registers for posted messages before starting the read;
    // OnSavedLogin undoes both.
    if (control.savedPasswordInUse) {
        FrameEnable(password, 0);
        FrameRegisterMsg(page, FRAME_MSG_POSTED);
        NetGameClientSavedLoginRead();
    } else {
        // With a name already filled in only the password is left to type, so the focus goes
        // there.
        FrameSetFocus(prefill->account && *prefill->account ? password : account);
    }
    FrameSetForm(page, u"ActCtlLogin");
    FrameRegisterMsg(page, UI_MSG_PREF_FLAG_CHANGED);
}

// The saved login is used only for the name that the control would log in with, suffix included.
void OnSavedLogin(FrameId page, Control& control, const FrameMsgPosted& posted) {
    NetSavedLogin saved = {};
    // Copies no more than the structure holds. A shorter record leaves the rest zero, and an empty
    // name or password is then rejected below.
    MemCopy(&saved, posted.data, posted.bytes < sizeof saved ? posted.bytes : (unsigned)sizeof saved);
    // The record may fill its arrays completely, so both strings are ended by hand before any
    // string call reads them.
    saved.userName[NET_ACCOUNT_NAME_CHARS - 1] = 0;
    saved.password[NET_PASSWORD_CHARS - 1] = 0;
    char16_t name[NET_ACCOUNT_NAME_CHARS];
    bool fits = FrameSendMsg(Child(page, ACT_CTL_LOGIN_CHILD_ACCOUNT), EDIT_MSG_GET_ACCOUNT,
                             (void*)(uintptr_t)NET_ACCOUNT_NAME_CHARS, name);
    FrameId password = Child(page, ACT_CTL_LOGIN_CHILD_PASSWORD);
    // The box's name is compared with its suffix: with "@vdkr" on show, a typed "kim" matches a
    // stored "kim@vdkr" but not a stored "kim". A read error, an empty field or a name that does
    // not fit also rules the login out.
    bool use = !saved.error && saved.userName[0] && fits && !StrCmp(saved.userName, name) && saved.password[0];
    if (use) {
        StrCopy(control.savedPassword, saved.password, NET_PASSWORD_CHARS);
        CtlSendValue90(password, TextEncode(TEXT_LITERAL, PARAM_TEXT, SAVED_HINT, 0u));
    } else {
        control.savedPasswordInUse = 0;
    }
    // The local copy holds the password as well and is wiped on both paths.
    OsZeroSecure(&saved, sizeof saved);
    FrameEnable(password, 1);
    FrameUnregisterMsg(page, FRAME_MSG_POSTED);
    // Reported only after the flag and the buffer are settled, since IsValid reads both.
    ReportValidity(page, control);
    // The page has no cancel button; here the notification marks a usable saved login under
    // automatic login. It follows the validity report, so the parent has the current state when it
    // reacts.
    if (use && ParamGetFlag(PARAM_AUTOLOGIN)) FrameNotify(page, ACT_NOTIFY_CANCEL, nullptr, nullptr);
}

void OnChildNotify(FrameId page, Control& control, const FrameMsgNotify& notify) {
    switch (notify.childCode) {
    case ACT_CTL_LOGIN_CHILD_ACCOUNT:
    case ACT_CTL_LOGIN_CHILD_PASSWORD:
        if (notify.notifyId == CTL_EDIT_NOTIFY_CHANGED) {
            // An edit of the account drops the saved password too, because that password belongs
            // to the name it was stored with. Dropping comes first so that the report no longer
            // counts it.
            DropSavedPassword(page, control);
            ReportValidity(page, control);
        } else if (notify.notifyId == CTL_EDIT_NOTIFY_TAB) {
            // Tab goes back and forth between the two edit boxes and passes over the check boxes.
            unsigned other = notify.childCode == ACT_CTL_LOGIN_CHILD_ACCOUNT ? ACT_CTL_LOGIN_CHILD_PASSWORD
                                                                             : ACT_CTL_LOGIN_CHILD_ACCOUNT;
            FrameSetFocus(Child(page, other));
        }
        break;
    case ACT_CTL_LOGIN_CHILD_REMEMBER:
        if (notify.notifyId == CTL_BTN_NOTIFY_CHECKED) {
            PrefSetFlag(PREF_FLAG_EMAIL_ADDRESS, 1);
        } else if (notify.notifyId == CTL_BTN_NOTIFY_UNCHECKED) {
            // A password is not remembered without its account name, so clearing this box clears
            // the other preference and its check box too. Checking the password box below sets
            // both in the same way.
            PrefSetFlag(PREF_FLAG_EMAIL_ADDRESS, 0);
            PrefSetFlag(PREF_FLAG_SAVE_PASSWORD, 0);
            CtlSendValue85(Child(page, ACT_CTL_LOGIN_CHILD_REMEMBER_PASSWORD), 0);
        }
        break;
    case ACT_CTL_LOGIN_CHILD_REMEMBER_PASSWORD:
        if (notify.notifyId == CTL_BTN_NOTIFY_CHECKED) {
            PrefSetFlag(PREF_FLAG_SAVE_PASSWORD, 1);
            PrefSetFlag(PREF_FLAG_EMAIL_ADDRESS, 1);
            CtlSendValue85(Child(page, ACT_CTL_LOGIN_CHILD_REMEMBER), 1);
        } else if (notify.notifyId == CTL_BTN_NOTIFY_UNCHECKED) {
            PrefSetFlag(PREF_FLAG_SAVE_PASSWORD, 0);
            // Without a saved password in use the validity cannot have changed, so there is
            // nothing to report.
            if (control.savedPasswordInUse) {
                DropSavedPassword(page, control);
                ReportValidity(page, control);
            }
        }
        break;
    }
}

void OnEnable(FrameId page, const Control& control, unsigned enable) {
    FrameId account = Child(page, ACT_CTL_LOGIN_CHILD_ACCOUNT);
    // Enabling the page must not unlock an account box that was created locked.
    FrameEnable(account, enable && !FrameTestStyles(page, PAGE_STYLE_ACCOUNT_LOCKED));
    FrameEnable(Child(page, ACT_CTL_LOGIN_CHILD_PASSWORD), (int)enable);
    // A disabled page gives up the focus. On enabling, the account box gets it unless a name and a
    // saved password are both there, when nothing needs typing.
    if (!enable)
        FrameSetFocus(0);
    else if (!(HasText(account) && control.savedPasswordInUse))
        FrameSetFocus(account);
}

// The account box again with the masking the preference asks for, its text kept.
void RemaskAccount(FrameId page) {
    FrameId account = Child(page, ACT_CTL_LOGIN_CHILD_ACCOUNT);
    char16_t text[NET_ACCOUNT_NAME_CHARS];
    CtlEditGetText(account, NET_ACCOUNT_NAME_CHARS, text);
    // Text and territory are read before the old box is destroyed, as they live only in that
    // frame. The text comes without its suffix, which the new box works out again.
    unsigned territory = (unsigned)FrameGetUserData(account);
    FrameDestroy(account);
    account = CreateAccountEdit(page, text);
    // The set message asserts on TERRITORY_NONE, so the mark is not sent; the new box starts with
    // it anyway.
    if (territory != TERRITORY_NONE)
        FrameSendMsg(account, EDIT_MSG_SET_TERRITORY, (void*)(uintptr_t)territory, nullptr);
    // The account box is a new frame, so the form is set again just as after creation.
    FrameSetForm(page, u"ActCtlLogin");
}

// Focus goes to the first thing still to be typed: an empty account box that is enabled, else the
// password. With a saved password in use the focus stays where it is.
void FocusPage(FrameId page, const Control& control) {
    FrameId account = Child(page, ACT_CTL_LOGIN_CHILD_ACCOUNT);
    if (FrameIsEnabled(account) && !HasText(account))
        FrameSetFocus(account);
    else if (!control.savedPasswordInUse)
        FrameSetFocus(Child(page, ACT_CTL_LOGIN_CHILD_PASSWORD));
}

// Writes the name with its suffix and the saved or typed password. Whether the name was cut is not
// passed on, so callers should go by IsValid first. The caller owns the structure and has to wipe
// it after use.
void FillCredentials(FrameId page, const Control& control, ActCredentials* credentials) {
    ASSERT(credentials);
    MemZero(credentials, sizeof *credentials);
    FrameSendMsg(Child(page, ACT_CTL_LOGIN_CHILD_ACCOUNT), EDIT_MSG_GET_ACCOUNT,
                 (void*)(uintptr_t)NET_ACCOUNT_NAME_CHARS, credentials->account);
    if (control.savedPasswordInUse)
        StrCopy(credentials->password, control.savedPassword, NET_PASSWORD_CHARS);
    else
        CtlEditGetText(Child(page, ACT_CTL_LOGIN_CHILD_PASSWORD), NET_PASSWORD_CHARS, credentials->password);
}

// Clears typed text only. A saved password stays in use, and in that case no validity is reported.
void ClearPassword(FrameId page, const Control& control) {
    if (control.savedPasswordInUse) return;
    CtlEditSetText(Child(page, ACT_CTL_LOGIN_CHILD_PASSWORD), u"");
    ReportValidity(page, control);
}

} // namespace

unsigned ActCtlLoginLegacyProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId page = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        // The zeroed record goes into the slot before OnCreate runs, because creating and filling
        // the children can send notifications back that need State.
        Control* control = (Control*)ALLOC(sizeof(Control));
        MemZero(control, sizeof *control);
        *hdr->param = control;
        OnCreate(page, *control, (const ActLoginPrefill*)*(const uintptr_t*)data);
        break;
    }
    case FRAME_MSG_DESTROY: {
        Control& control = State(*hdr);
        // Wiped before it is freed, as the saved password would otherwise stay readable in
        // released memory.
        OsZeroSecure(&control, sizeof control);
        MemFree(&control);
        *hdr->param = nullptr;
        break;
    }
    case FRAME_MSG_POSTED: {
        const FrameMsgPosted& posted = *(const FrameMsgPosted*)data;
        if (posted.msgId == NET_EVENT_SAVED_LOGIN_READ) OnSavedLogin(page, State(*hdr), posted);
        break;
    }
    case FRAME_MSG_CHILD_NOTIFY: OnChildNotify(page, State(*hdr), *(const FrameMsgNotify*)data); break;
    case FRAME_MSG_ENABLE: OnEnable(page, State(*hdr), data != nullptr); break;
    case UI_MSG_PREF_FLAG_CHANGED:
        // The message comes for other preference flags too; only the one for hiding the name
        // concerns this page.
        if (((const uint32_t*)data)[0] == PREF_FLAG_HIDE_ACCOUNT_NAME) RemaskAccount(page);
        break;
    case ACT_CTL_LOGIN_MSG_CREDENTIALS: FillCredentials(page, State(*hdr), (ActCredentials*)data); return 0;
    case ACT_CTL_LOGIN_MSG_CLEAR:
        ClearPassword(page, State(*hdr));
        CtlEditSetText(Child(page, ACT_CTL_LOGIN_CHILD_ACCOUNT), u"");
        FrameSetFocus(Child(page, ACT_CTL_LOGIN_CHILD_ACCOUNT));
        // ClearPassword reports nothing while a saved password is in use, and its report comes
        // before the account is emptied, so validity is reported again here.
        ReportValidity(page, State(*hdr));
        return 0;
    case ACT_CTL_LOGIN_MSG_CLEAR_PASSWORD: ClearPassword(page, State(*hdr)); return 0;
    case ACT_CTL_LOGIN_MSG_IS_VALID: *(uint32_t*)result = IsValid(page, State(*hdr)); return 0;
    case ACT_CTL_LOGIN_MSG_FOCUS_ACCOUNT: FrameSetFocus(Child(page, ACT_CTL_LOGIN_CHILD_ACCOUNT)); return 0;
    case ACT_CTL_LOGIN_MSG_FOCUS: FocusPage(page, State(*hdr)); return 0;
    case ACT_CTL_LOGIN_MSG_SET_TERRITORY:
        FrameSendMsg(Child(page, ACT_CTL_LOGIN_CHILD_ACCOUNT), EDIT_MSG_SET_TERRITORY, data, nullptr);
        return 0;
#ifdef VANDREL_TEST_HOOKS
    case MSG_SAVED_PASSWORD_FOR_TEST: *(const char16_t**)result = State(*hdr).savedPassword; return 0;
#endif
    }
    return FrameDefProc(hdr, data, result);
}

#ifdef VANDREL_TEST_HOOKS
// Returns the control's own buffer, not a copy: it changes with the control and must not be read
// after the control is destroyed. Null if the frame does not answer the message.
const char16_t* ActCtlLoginGetSavedPasswordForTest(FrameId control) {
    const char16_t* buffer = nullptr;
    FrameSendMsg(control, MSG_SAVED_PASSWORD_FOR_TEST, nullptr, &buffer);
    return buffer;
}
#endif
