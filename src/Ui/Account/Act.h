// The login screen (child 0 of the pregame) and the dialogs it hosts between starting the client and choosing a
// character: the login dialog with its account and password control, the e-mail validation and change dialogs and
// the user agreement. A successful login runs the follow-up steps (the e-mail validation, remember the password,
// the agreement) and tells the pregame 7 with the address of a
// word that holds the address of the kept NetLoginResult. Network results arrive as FRAME_MSG_POSTED. UI thread.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"
#include "Net/Cli/NetGameClient.h"

// Create parameter: the login dialog's (unused by it).
unsigned ActFrLoginProc(const FrameMsgHdr* hdr, void* data, void* result);
// Child 11 of the login screen. Create parameter: unused.
unsigned ActDlgLoginProc(const FrameMsgHdr* hdr, void* data, void* result);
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

// Children of the login screen.
enum : unsigned {
    ACT_LOGIN_CHILD_BOTTOM_BAR = 0, // also the account-changed box
    ACT_LOGIN_CHILD_HIDE_UI = 1,
    ACT_LOGIN_CHILD_RATING = 2,
    ACT_LOGIN_CHILD_RATING_REASON = 3,
    ACT_LOGIN_CHILD_OPTIONS = 5,
    ACT_LOGIN_CHILD_MAIL_SENT = 6,
    ACT_LOGIN_CHILD_RATING_TEXT = 9,
    ACT_LOGIN_CHILD_EULA = 10,
    ACT_LOGIN_CHILD_DIALOG = 11,
    ACT_LOGIN_CHILD_RENAME = 13,
    ACT_LOGIN_CHILD_VALIDATION = 14,
};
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
