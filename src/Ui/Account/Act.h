// The login screen (child 0 of the pregame) and the dialogs it hosts between starting the client and choosing a
// character: the login dialog with its account and password control, the e-mail validation and change dialogs and
// the user agreement. A successful login runs the follow-up steps (the e-mail validation, remember the password,
// the agreement) and tells the pregame 7 with the address of a
// word that holds the address of the kept NetLoginResult. Network results arrive as FRAME_MSG_POSTED. UI thread.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Services/Profile.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Net/Cli/NetGameClient.h"

// Create parameter: the login dialog's (unused by it).
unsigned ActFrLoginProc(const FrameMsgHdr* hdr, void* data, void* result);
// Child 11 of the login screen. Create parameter: unused.
unsigned ActDlgLoginProc(const FrameMsgHdr* hdr, void* data, void* result);
// Child 11 of the login screen under the platform: the ticket login first, then the choice between an existing
// account and the platform account. Tells 7 with an ActLoginResult and 11 like the login dialog.
unsigned ActDlgLoginPlatformNativeProc(const FrameMsgHdr* hdr, void* data, void* result);
// Child 17 of the login screen: the offer to link the account to the platform's. Tells 7 with 1 (linked) or 0.
unsigned ActDlgPlatformAccountLinkProc(const FrameMsgHdr* hdr, void* data, void* result);
// Child 10 of the login screen. Create parameter: the territory 0-6.
unsigned ActDlgEulaProc(const FrameMsgHdr* hdr, void* data, void* result);
// Child 14 of the login screen. Create parameter: an ActLoginResult whose e-mail status is 2 or 3.
unsigned ActDlgValidationErrorProc(const FrameMsgHdr* hdr, void* data, void* result);
// Child 13 of the login screen. Create parameter: unused.
unsigned ActCtlChangeEmailProc(const FrameMsgHdr* hdr, void* data, void* result);
// The account and password control (a page of the login-control host). Create parameter: an ActLoginPrefill.
unsigned ActCtlLoginLegacyProc(const FrameMsgHdr* hdr, void* data, void* result);
// The host: a page control with the account and password control as its one page, relaying the control
// messages and the page's notifications. Create parameter: the page's.
unsigned ActCtlLoginHostProc(const FrameMsgHdr* hdr, void* data, void* result);

// The message of the day, child 4 of the login screen. Create parameter: unused. It rebuilds on the
// authentication server's readiness (territory known), on a new file 10 and on a language change.
unsigned ActMotdProc(const FrameMsgHdr* hdr, void* data, void* result);
// Announcements of a message-of-the-day file that the player's mask selects, in file order; the texts live as
// long as the profile.
struct ActMotdFileEntry {
    const char16_t* header;
    const char16_t* text;
};
void ActMotdReadFile(HProfile profile, uint32_t mask, TArray<ActMotdFileEntry>* entries);
// The region bit of a server territory (-1 counts as 0) and the bit of a text language.
uint32_t ActMotdPlayerMask(int32_t territory, unsigned language);
// The seasonal announcements open at a time (seconds from 2001-01-01 UTC), in table order.
constexpr unsigned ACT_MOTD_SEASONS = 14;
struct ActMotdSeasonal {
    TextStringId header, body;
};
unsigned ActMotdGetSeasonal(uint32_t seconds, ActMotdSeasonal* open);

// The one-time offer of concise skill descriptions, child 7 of the "Game" frame: either button sets the form and
// clears the offer, tells 7 (concise) or 8 (full) and destroys the dialog.
unsigned ActDlgConciseSkillTextOfferProc(const FrameMsgHdr* hdr, void* data, void* result);

// The portal's account choice, child 15 of the login screen. Create parameter: unused. Tells 7 with the chosen name
// (once per dialog) or 8 when cancelled.
unsigned ActDlgChooseAcctProc(const FrameMsgHdr* hdr, void* data, void* result);
// The portal's security code, child 16 of the login screen. Create parameter: the second factor's kind (event 205).
// Tells 7 whenever it closes: cancelled, or the login's result arrived.
unsigned ActDlgSecurityCodeProc(const FrameMsgHdr* hdr, void* data, void* result);

// The re-authentication dialog ("ActDlgAuth") inside the error boxes' wrapper. Create parameter: unused. Tells 7
// once logged in again, 8 when cancelled.
unsigned ActDlgAuthProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    ACT_AUTH_CHILD_TITLE = 0,
    ACT_AUTH_CHILD_HOST = 1,
    ACT_AUTH_CHILD_LOGIN = 2,
    ACT_AUTH_CHILD_CANCEL = 3,
    ACT_AUTH_CHILD_WAIT = 4,
    ACT_AUTH_CHILD_BOX_REAUTH = 5,
    ACT_AUTH_CHILD_BOX_247 = 6,
    ACT_AUTH_CHILD_BOX = 7,
};

// The matrix card dialog. Create parameter: the address of ACT_MATRIX_CHALLENGE_CELLS cell indexes 0-80 (row x 9 +
// column) of the card. Tells ACT_MATRIX_NOTIFY_CANCELLED, or ACT_MATRIX_NOTIFY_SUBMITTED with the typed code.
unsigned ActMatrixCardProc(const FrameMsgHdr* hdr, void* data, void* result);
constexpr unsigned ACT_MATRIX_CHALLENGE_CELLS = 3, ACT_MATRIX_CODE_CHARS = 31, ACT_MATRIX_KEYS = 10,
                   ACT_MATRIX_KEY_CLEAR = 10;
enum : unsigned {
    ACT_MATRIX_NOTIFY_CANCELLED = 7,
    ACT_MATRIX_NOTIFY_SUBMITTED = 8,
};
enum : unsigned {
    ACT_MATRIX_CHILD_TITLE = 0,
    ACT_MATRIX_CHILD_CANCEL = 1,
    ACT_MATRIX_CHILD_SUBMIT = 2,
    ACT_MATRIX_CHILD_CODE = 3,
    ACT_MATRIX_CHILD_HINT = 4,
    ACT_MATRIX_CHILD_GRID = 5,
    ACT_MATRIX_CHILD_KEYPAD = 6,
};
// The keypad's slots for the digits 0-9 of one layout: slot i swapped with a drawn position 0-8 in turn.
void ActMatrixCardShuffle(unsigned slot[ACT_MATRIX_KEYS]);

// The account edit screen, child 2 of the "Game" frame: style 0x2000 opens the password reset, else the type page
// of the account. Tells 7 when it closes; the parent destroys it.
unsigned ActEditProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    ACT_EDIT_CHILD_BOTTOM_BAR = 2,
    ACT_EDIT_CHILD_CANCEL = 6,
    ACT_EDIT_CHILD_NEXT = 9,
    ACT_EDIT_CHILD_RESET = 11,
    ACT_EDIT_CHILD_TITLE = 12,
    ACT_EDIT_CHILD_PASSWORD_RESET = 15,
    ACT_EDIT_CHILD_TYPE_EXPLAIN = 16,
    ACT_EDIT_CHILD_ACCOUNT_NAME = 17,
    ACT_EDIT_CHILD_PASSWORD = 19,
    ACT_EDIT_CHILD_ADDRESS = 20,
    ACT_EDIT_CHILD_BORDER = 21,
    ACT_EDIT_CHILD_HARLOW = 22,
};
// Its pages: the password reset and the type pages by account.
enum : unsigned {
    ACT_EDIT_STATE_PASSWORD_RESET = 13,
    ACT_EDIT_STATE_TYPE_DEFAULT = 15,
    ACT_EDIT_STATE_TYPE_COIN = 18,
    ACT_EDIT_STATE_TYPE_TS_COIN = 19,
    ACT_EDIT_STATE_TYPE_PLATFORM = 21,
    ACT_EDIT_STATE_TYPE_HARLOW = 22,
};

// Children of the login screen.
enum : unsigned {
    ACT_LOGIN_CHILD_BOTTOM_BAR = 0, // also the account-changed box
    ACT_LOGIN_CHILD_HIDE_UI = 1,
    ACT_LOGIN_CHILD_RATING = 2,
    ACT_LOGIN_CHILD_RATING_REASON = 3,
    ACT_LOGIN_CHILD_MOTD = 4,
    ACT_LOGIN_CHILD_OPTIONS = 5,
    ACT_LOGIN_CHILD_MAIL_SENT = 6,
    ACT_LOGIN_CHILD_RATING_TEXT = 9,
    ACT_LOGIN_CHILD_EULA = 10,
    ACT_LOGIN_CHILD_DIALOG = 11,
    ACT_LOGIN_CHILD_RENAME = 13,
    ACT_LOGIN_CHILD_VALIDATION = 14,
    ACT_LOGIN_CHILD_CHOOSE_ACCOUNT = 15,
    ACT_LOGIN_CHILD_SECURITY_CODE = 16,
    ACT_LOGIN_CHILD_ACCOUNT_LINK = 17,
};
// Children of the platform-native login dialog, and of its choice and display-name pages.
enum : unsigned {
    ACT_PLATFORM_CHILD_HEADER = 0,
    ACT_PLATFORM_CHILD_STATE = 1,
    ACT_PLATFORM_CHILD_BOX = 2,
    ACT_PLATFORM_CHILD_WAIT = 3,
};
enum : unsigned {
    ACT_PLATFORM_CHOOSE_CHILD_EXISTING = 0,
    ACT_PLATFORM_CHOOSE_CHILD_PLATFORM = 1,
};
enum : unsigned {
    ACT_PLATFORM_NAME_CHILD_HEADER = 0,
    ACT_PLATFORM_NAME_CHILD_EDIT = 1,
    ACT_PLATFORM_NAME_CHILD_DESCRIPTION = 2,
    ACT_PLATFORM_NAME_CHILD_CANCEL = 3,
    ACT_PLATFORM_NAME_CHILD_SUBMIT = 4,
};
// Children of the platform account link dialog.
enum : unsigned {
    ACT_LINK_CHILD_HEADER = 0,
    ACT_LINK_CHILD_ICON = 1,
    ACT_LINK_CHILD_DESCRIPTION = 2,
    ACT_LINK_CHILD_LINK = 3,
    ACT_LINK_CHILD_DO_NOT_LINK = 4,
    ACT_LINK_CHILD_WARNING = 5,
    ACT_LINK_CHILD_BOX = 6,
};
// Children of the account choice.
enum : unsigned {
    ACT_CHOOSE_CHILD_EXPLAIN = 0,
    ACT_CHOOSE_CHILD_LIST = 1,
    ACT_CHOOSE_CHILD_CANCEL = 2,
    ACT_CHOOSE_CHILD_CHOOSE = 3,
};
// Children of the security-code dialog; the code has at most 8 characters.
enum : unsigned {
    ACT_SECURITY_CHILD_EXPLAIN = 0,
    ACT_SECURITY_CHILD_LINK = 1,
    ACT_SECURITY_CHILD_LABEL = 2,
    ACT_SECURITY_CHILD_CODE = 3,
    ACT_SECURITY_CHILD_TRUSTED = 4,
    ACT_SECURITY_CHILD_SUBMIT = 5,
    ACT_SECURITY_CHILD_CANCEL = 6,
};
constexpr unsigned ACT_SECURITY_CODE_CHARS = 8;
// E-mail validation statuses of a login (event 15) that the validation dialog stands for.
enum : uint32_t {
    ACT_MAIL_VALIDATION_REJECTED = 2,
    ACT_MAIL_VALIDATION_RETURNED = 3,
};
// Notifications of the validation dialog.
enum : unsigned {
    ACT_VALIDATION_NOTIFY_CHANGE = 7,
    ACT_VALIDATION_NOTIFY_LOGOUT = 8,
    ACT_VALIDATION_NOTIFY_CONTINUE = 9,
    ACT_VALIDATION_NOTIFY_RESENT = 10,
};
// Children of the e-mail change dialog.
enum : unsigned {
    ACT_EMAIL_CHILD_EMAIL = 1,
    ACT_EMAIL_CHILD_EMAIL2 = 2,
    ACT_EMAIL_CHILD_PASSWORD = 3,
    ACT_EMAIL_CHILD_SUBMIT = 7,
    ACT_EMAIL_CHILD_BOX = 10,
};
// Children of the login dialog.
enum : unsigned {
    ACT_DLG_LOGIN_CHILD_HOST = 1,
    ACT_DLG_LOGIN_CHILD_LOGIN = 2,
    ACT_DLG_LOGIN_CHILD_TERRITORY = 4,
    ACT_DLG_LOGIN_CHILD_TERRITORY_TEXT = 5,
    ACT_DLG_LOGIN_CHILD_3039_BOX = 10,
    ACT_DLG_LOGIN_CHILD_WAIT = 11,
    ACT_DLG_LOGIN_CHILD_BOX = 12,
};
// Children of the account and password control.
enum : unsigned {
    ACT_CTL_LOGIN_CHILD_ACCOUNT = 1,
    ACT_CTL_LOGIN_CHILD_REMEMBER = 2,
    ACT_CTL_LOGIN_CHILD_PASSWORD = 4,
    ACT_CTL_LOGIN_CHILD_REMEMBER_PASSWORD = 5,
};
// The account edit box's suffix text: its user data is the suffix code (7: none).
constexpr unsigned ACT_ACCOUNT_EDIT_CHILD_SUFFIX = 0;
// Children of the agreement dialog.
enum : unsigned {
    ACT_DLG_EULA_CHILD_TEXT = 1,
    ACT_DLG_EULA_CHILD_ACCEPT = 2,
    ACT_DLG_EULA_CHILD_DECLINE = 3,
};

// Messages of the login dialog.
enum : unsigned {
    ACT_DLG_LOGIN_MSG_LOGIN_WITH = 84,     // data: a password: log in at once with the control's account
    ACT_DLG_LOGIN_MSG_CLEAR = 85,          // clears account name and password
    ACT_DLG_LOGIN_MSG_CLEAR_PASSWORD = 86, // clears a typed password
    ACT_DLG_LOGIN_MSG_CREDENTIALS = 87,    // data: ActCredentials
    ACT_DLG_LOGIN_MSG_FOCUS = 88,
};
// Messages of the account and password control, which the host and the dialog pass on.
enum : unsigned {
    ACT_CTL_LOGIN_MSG_CREDENTIALS = 1084, // data: ActCredentials, cleared first
    ACT_CTL_LOGIN_MSG_CLEAR = 1085,
    ACT_CTL_LOGIN_MSG_CLEAR_PASSWORD = 1086,
    ACT_CTL_LOGIN_MSG_IS_VALID = 1087, // result: u32
    ACT_CTL_LOGIN_MSG_FOCUS_ACCOUNT = 1088,
    ACT_CTL_LOGIN_MSG_FOCUS = 1089,
    ACT_CTL_LOGIN_MSG_SET_TERRITORY = 1090, // data: the suffix index 0-2
};
// Notifications: the control tells 7 with its validity after every change and 8 to log in at once; the login
// dialog tells the screen 7 with an ActLoginResult and 11 when the portal asks for a security code; the screen tells
// the pregame 7 with the same record once the login is through, which the pregame hands on to the "Game" frame.
enum : unsigned {
    ACT_NOTIFY_DONE = 7,
    ACT_NOTIFY_CANCEL = 8,
    ACT_NOTIFY_CHOOSE_ACCOUNT = 10,
    ACT_NOTIFY_SECURITY_CODE = 11,
};

struct ActLoginPrefill {
    const char16_t* account; // or null
    const char16_t* second;  // or null
};
struct ActCredentials {
    char16_t account[NET_ACCOUNT_NAME_CHARS]; // with its realm suffix
    char16_t password[NET_PASSWORD_CHARS];
};
struct ActLoginResult {
    const NetLoginResult* reply;
    uint32_t emailStatus;
    uint32_t platformLogin;
};

#ifdef VANDREL_TEST_HOOKS
// The saved password's buffer of the control, to see it wiped.
const char16_t* ActCtlLoginGetSavedPasswordForTest(FrameId control);
#endif
