// The login screen as the pregame shows it at start-up: the account and password control (realm suffix, remember
// boxes, a saved password standing in until any edit), the login dialog's refusal of a bad name and its handling
// of the login result, the steps after a login (forget the password, then the agreement), and Korea's rating
// notice. Network results arrive as the network client posts them.
#include <algorithm>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstStore.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameMsg.h"
#include "Net/Cli/GcLocal.h"
#include "Net/Cli/GcTestClient.h"
#include "Net/Peer/PeerAuth.h"
#include "Param/Param.h"
#include "Param/ParamLocal.h"
#include "Pref/Pref.h"
#include "Ui/Account/Act.h"
#include "Ui/Harness/UiHarness.h"
#include "Ui/Ui.h"

namespace act_login_test {

// The coded text a message box shows.
std::u16string Shown(FrameId box) {
    TArray<char16_t> text;
    CtlTextMlGetCodedText(FrameGetChild(FrameGetChild(box, 0), DLG_MSG_CHILD_TEXT), &text);
    return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
}

std::u16string EditText(FrameId edit) {
    char16_t text[128] = {};
    CtlEditGetText(edit, 128, text);
    return text;
}

class ActLoginTest : public UiHarness {
protected:
    void Begin() {
        ASSERT_TRUE(Start());
        m_screen = Find(u"Login") ? FrameGetParent(Find(u"Login")) : 0;
        Inside([&] {
            m_dialog = FrameGetChild(m_screen, ACT_LOGIN_CHILD_DIALOG);
            m_control = Find(u"EditAccount") ? FrameGetParent(Find(u"EditAccount")) : 0;
        });
        ASSERT_TRUE(m_dialog);
        ASSERT_TRUE(m_control);
    }
    FrameId Control(unsigned code) {
        FrameId child = 0;
        Inside([&] { child = FrameGetChild(m_control, code); });
        return child;
    }
    void Type(unsigned code, const char16_t* text) {
        Inside([&] {
            FrameId edit = FrameGetChild(m_control, code);
            CtlEditSetText(edit, text);
            FrameNotify(edit, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
        });
    }
    bool Valid() {
        uint32_t valid = 0;
        Inside([&] { FrameSendMsg(m_control, ACT_CTL_LOGIN_MSG_IS_VALID, nullptr, &valid); });
        return valid != 0;
    }
    ActCredentials Credentials() {
        ActCredentials credentials;
        Inside([&] { FrameSendMsg(m_dialog, ACT_DLG_LOGIN_MSG_CREDENTIALS, &credentials, nullptr); });
        return credentials;
    }
    void PostLogin(uint32_t error, const char16_t* name, uint32_t eulaVersion) {
        NetLoginResult reply = {};
        reply.error = error;
        reply.eulaVersion = eulaVersion;
        StrCopy(reply.accountName, name, NET_ACCOUNT_NAME_CHARS);
        // A login through comes with the account's blob, which the "Game" frame reads once the steps are done.
        if (!error) Inside([] { IGc::account.authDataError = 0; });
        Post(NET_EVENT_LOGIN, &reply, sizeof reply);
    }
    void PostWord(unsigned event, uint32_t word) { Post(event, &word, sizeof word); }

    FrameId m_screen = 0, m_dialog = 0, m_control = 0;
};

// Typing "@" removes the suffix and deleting it brings it back; the credentials carry the suffix.
TEST_F(ActLoginTest, SuffixFollowsTheAtSign) {
    Begin();
    FrameId account = Control(ACT_CTL_LOGIN_CHILD_ACCOUNT);
    Inside([&] { FrameSendMsg(m_control, ACT_CTL_LOGIN_MSG_SET_TERRITORY, (void*)(uintptr_t)1, nullptr); });
    Type(ACT_CTL_LOGIN_CHILD_ACCOUNT, u"player");
    Inside([&] { EXPECT_TRUE(FrameGetChild(account, ACT_ACCOUNT_EDIT_CHILD_SUFFIX)); });
    EXPECT_EQ(std::u16string(Credentials().account), u"player@china-ct");
    Type(ACT_CTL_LOGIN_CHILD_ACCOUNT, u"player@");
    Inside([&] { EXPECT_FALSE(FrameGetChild(account, ACT_ACCOUNT_EDIT_CHILD_SUFFIX)); });
    Type(ACT_CTL_LOGIN_CHILD_ACCOUNT, u"player");
    Inside([&] { EXPECT_TRUE(FrameGetChild(account, ACT_ACCOUNT_EDIT_CHILD_SUFFIX)); });
}

// A name that needs more than 63 units with its suffix would be cut into another account: never valid.
TEST_F(ActLoginTest, ValidityNeedsANameThatFitsAndAPassword) {
    Begin();
    Type(ACT_CTL_LOGIN_CHILD_ACCOUNT, u"user@example.com");
    EXPECT_FALSE(Valid());
    Type(ACT_CTL_LOGIN_CHILD_PASSWORD, u"pw");
    EXPECT_TRUE(Valid());
    Type(ACT_CTL_LOGIN_CHILD_PASSWORD, u"");
    Type(ACT_CTL_LOGIN_CHILD_ACCOUNT, u"domain\\user");
    EXPECT_TRUE(Valid()); // a directory login needs no password

    Inside([&] { FrameSendMsg(m_control, ACT_CTL_LOGIN_MSG_SET_TERRITORY, (void*)(uintptr_t)2, nullptr); });
    Type(ACT_CTL_LOGIN_CHILD_PASSWORD, u"pw");
    std::u16string name(63 - 11, u'a'); // "@china-cnc" is 10 units: 52 + 10 fits in 63
    Type(ACT_CTL_LOGIN_CHILD_ACCOUNT, name.c_str());
    EXPECT_TRUE(Valid());
    name += u"aa";
    Type(ACT_CTL_LOGIN_CHILD_ACCOUNT, name.c_str());
    EXPECT_FALSE(Valid());
}

TEST_F(ActLoginTest, RememberBoxesFollowEachOther) {
    Begin();
    FrameId remember = Control(ACT_CTL_LOGIN_CHILD_REMEMBER);
    FrameId rememberPassword = Control(ACT_CTL_LOGIN_CHILD_REMEMBER_PASSWORD);
    Inside([&] {
        CtlBtnClick(rememberPassword);
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_SAVE_PASSWORD), 1u);
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_EMAIL_ADDRESS), 1u);
        EXPECT_TRUE(CtlBtnGetChecked(remember));
        CtlBtnClick(remember);
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_SAVE_PASSWORD), 0u);
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_EMAIL_ADDRESS), 0u);
        EXPECT_FALSE(CtlBtnGetChecked(rememberPassword));
    });
}

// The "email" switch wins over the remembered name; hiding the dialog clears a typed password.
TEST_F(ActLoginTest, PrefillAndHiding) {
    Inside([] {
        PrefSetFlag(PREF_FLAG_EMAIL_ADDRESS, 1);
        PrefSetString(PREF_STRING_EMAIL, u"remembered@example.com");
    });
    ParamSetString(PARAM_EMAIL, u"switch@example.com");
    Begin();
    ParamSetString(PARAM_EMAIL, u"");
    EXPECT_EQ(EditText(Control(ACT_CTL_LOGIN_CHILD_ACCOUNT)), u"switch@example.com");
    Type(ACT_CTL_LOGIN_CHILD_PASSWORD, u"typed");
    Inside([&] { FrameShow(m_dialog, 0); });
    EXPECT_EQ(EditText(Control(ACT_CTL_LOGIN_CHILD_PASSWORD)), u"");
}

// A stored login for the name the control logs in with stands in for the password until an edit, which wipes
// it; a failed read (no credential file) leaves the password typed.
TEST_F(ActLoginTest, SavedPasswordStandsInUntilAnEdit) {
    Inside([] { PrefSetFlag(PREF_FLAG_SAVE_PASSWORD, 1); });
    ParamSetString(PARAM_EMAIL, u"name");
    Begin();
    ParamSetString(PARAM_EMAIL, u"");
    FrameId password = Control(ACT_CTL_LOGIN_CHILD_PASSWORD);
    Inside([&] { EXPECT_FALSE(FrameIsEnabled(password)); }); // until the store answers
    NetSavedLogin saved = {};
    StrCopy(saved.userName, u"name", NET_ACCOUNT_NAME_CHARS);
    StrCopy(saved.password, u"secret", NET_PASSWORD_CHARS);
    Post(NET_EVENT_SAVED_LOGIN_READ, &saved, sizeof saved);
    Inside([&] { EXPECT_TRUE(FrameIsEnabled(password)); });
    EXPECT_TRUE(Valid());
    EXPECT_EQ(std::u16string(Credentials().password), u"secret");
    Inside([&] { FrameShow(m_dialog, 0); }); // hiding keeps a saved password
    EXPECT_EQ(std::u16string(Credentials().password), u"secret");
    const char16_t* buffer = nullptr;
    Inside([&] { buffer = ActCtlLoginGetSavedPasswordForTest(m_control); });
    Type(ACT_CTL_LOGIN_CHILD_ACCOUNT, u"name2");
    EXPECT_FALSE(Valid());
    const char16_t zeros[NET_PASSWORD_CHARS] = {};
    EXPECT_EQ(MemCmp(buffer, zeros, sizeof zeros), 0);
}

TEST_F(ActLoginTest, NoSavedLoginLeavesThePasswordTyped) {
    Inside([] { PrefSetFlag(PREF_FLAG_SAVE_PASSWORD, 1); });
    ParamSetString(PARAM_EMAIL, u"name");
    Begin();
    ParamSetString(PARAM_EMAIL, u"");
    NetSavedLogin none = {};
    none.error = NET_ERROR_SAVED_LOGIN_NONE;
    Post(NET_EVENT_SAVED_LOGIN_READ, &none, sizeof none);
    EXPECT_FALSE(Valid());
    Type(ACT_CTL_LOGIN_CHILD_PASSWORD, u"pw");
    EXPECT_EQ(std::u16string(Credentials().password), u"pw");
}

// Result 0 stores the remembered name and the login method and, with no password to keep and the agreement
// current, tells the pregame; 8 and other errors show box 12; 1 only re-enables.
TEST_F(ActLoginTest, LoginResults) {
    Inside([] { PrefSetFlag(PREF_FLAG_EMAIL_ADDRESS, 1); });
    Begin();
    Inside([&] {
        FrameEnable(m_dialog, 0);
        FrameRegisterMsg(m_dialog, FRAME_MSG_POSTED); // as a login that runs
    });
    PostLogin(1, u"", 0);
    Inside([&] {
        EXPECT_TRUE(FrameIsEnabled(m_dialog));
        EXPECT_FALSE(FrameGetChild(m_dialog, ACT_DLG_LOGIN_CHILD_BOX));
    });
    Inside([&] { FrameRegisterMsg(m_dialog, FRAME_MSG_POSTED); });
    PostLogin(8, u"", 0);
    Inside([&] { EXPECT_TRUE(FrameGetChild(m_dialog, ACT_DLG_LOGIN_CHILD_BOX)); });
    // 3039 is shown as 247 in box 10, and the dialog is usable at once.
    Inside([&] {
        FrameDestroy(FrameGetChild(m_dialog, ACT_DLG_LOGIN_CHILD_BOX));
        FrameRegisterMsg(m_dialog, FRAME_MSG_POSTED);
    });
    PostLogin(3039, u"", 0);
    Inside([&] {
        EXPECT_TRUE(FrameGetChild(m_dialog, ACT_DLG_LOGIN_CHILD_3039_BOX));
        EXPECT_TRUE(FrameIsEnabled(m_dialog));
    });
}

// The steps after a login, as the login screen runs them on the network client's events: e-mail status 2 opens
// the validation dialog first and its "continue" goes on to the password step; with the save flag clear the saved
// login is deleted and the agreement checked only once that is done (event 212); a failed delete is logged; an
// accepted agreement older than the current one opens the agreement.
TEST_F(ActLoginTest, StepsAfterALogin) {
    Begin();
    auto login = [&](uint32_t status, uint32_t eulaVersion) {
        Inside([&] { FrameRegisterMsg(m_dialog, FRAME_MSG_POSTED); });
        PostWord(NET_EVENT_ACCOUNT_STATE, status);
        PostLogin(0, u"user@example.com", eulaVersion);
    };
    login(ACT_MAIL_VALIDATION_REJECTED, 25);
    FrameId validation = 0;
    Inside([&] {
        validation = FrameGetChild(m_screen, ACT_LOGIN_CHILD_VALIDATION);
        ASSERT_TRUE(validation);
        EXPECT_FALSE(FrameIsShown(m_dialog));
        FrameNotify(FrameGetChild(validation, 3), ACT_NOTIFY_CANCEL, nullptr, nullptr); // "continue"
        EXPECT_FALSE(FrameGetChild(m_screen, ACT_LOGIN_CHILD_VALIDATION));
        EXPECT_TRUE(FrameIsEnabled(m_screen)); // waits for the saved login's deletion
    });
    PostWord(NET_EVENT_SAVED_LOGIN_DELETE, NET_ERROR_SAVED_LOGIN_DELETE);
    Inside([&] { EXPECT_FALSE(FrameIsEnabled(m_screen)); });
    std::vector<std::string> lines = LogLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "2:Failed to store credentials, resetting save password flag"),
              lines.end());

    // Another status opens no validation dialog; an older agreement is shown.
    Inside([&] { FrameEnable(m_screen, 1); });
    login(4, 24);
    PostWord(NET_EVENT_SAVED_LOGIN_DELETE, 0);
    Inside([&] {
        EXPECT_FALSE(FrameGetChild(m_screen, ACT_LOGIN_CHILD_VALIDATION));
        EXPECT_TRUE(FrameGetChild(m_screen, ACT_LOGIN_CHILD_EULA));
        EXPECT_TRUE(FrameIsEnabled(m_screen));
    });
}

// A failed store of the saved login is logged and clears the flag, so the next start asks again.
TEST_F(ActLoginTest, FailedStoreClearsTheFlag) {
    Inside([] { PrefSetFlag(PREF_FLAG_SAVE_PASSWORD, 1); });
    Begin();
    PostWord(NET_EVENT_SAVED_LOGIN_WRITE, NET_ERROR_SAVED_LOGIN_WRITE);
    Inside([] { EXPECT_EQ(PrefGetFlag(PREF_FLAG_SAVE_PASSWORD), 0u); });
}

// With the "autologin" switch a saved password logs in without input: here a name the login refuses, so box 12.
TEST_F(ActLoginTest, AutologinWithTheSavedPassword) {
    Inside([] { PrefSetFlag(PREF_FLAG_SAVE_PASSWORD, 1); });
    ParamSetString(PARAM_EMAIL, u"name");
    ParamSetFlag(PARAM_AUTOLOGIN, 1);
    Begin();
    NetSavedLogin saved = {};
    StrCopy(saved.userName, u"name", NET_ACCOUNT_NAME_CHARS);
    StrCopy(saved.password, u"secret", NET_PASSWORD_CHARS);
    Post(NET_EVENT_SAVED_LOGIN_READ, &saved, sizeof saved);
    ParamSetFlag(PARAM_AUTOLOGIN, 0);
    ParamSetString(PARAM_EMAIL, u"");
    Inside([&] { EXPECT_TRUE(FrameGetChild(m_dialog, ACT_DLG_LOGIN_CHILD_BOX)); });
}

// "Change the address" opens the e-mail change; its success logs out, clears the login dialog and shows a box under
// child code 0, which the bottom bar keeps answering.
TEST_F(ActLoginTest, AddressChangedBoxBesideTheBar) {
    Begin();
    Inside([&] { FrameRegisterMsg(m_dialog, FRAME_MSG_POSTED); });
    PostWord(NET_EVENT_ACCOUNT_STATE, ACT_MAIL_VALIDATION_RETURNED);
    PostLogin(0, u"user@example.com", 25);
    Inside([&] {
        FrameId bar = FrameGetChild(m_screen, ACT_LOGIN_CHILD_BOTTOM_BAR);
        FrameId validation = FrameGetChild(m_screen, ACT_LOGIN_CHILD_VALIDATION);
        ASSERT_TRUE(validation);
        FrameNotify(FrameGetChild(validation, 1), ACT_NOTIFY_DONE, nullptr, nullptr); // "change the address"
        FrameId rename = FrameGetChild(m_screen, ACT_LOGIN_CHILD_RENAME);
        ASSERT_TRUE(rename);
        NetChangeNameResult change = {};
        StrCopy(change.newName, u"new@example.com", NET_ACCOUNT_NAME_CHARS);
        StrCopy(change.oldName, u"user@example.com", NET_ACCOUNT_NAME_CHARS);
        FrameNotify(rename, ACT_NOTIFY_DONE, &change, nullptr);
        EXPECT_FALSE(FrameGetChild(m_screen, ACT_LOGIN_CHILD_RENAME));
        EXPECT_TRUE(FrameIsShown(m_dialog));
        EXPECT_EQ(FrameGetChild(m_screen, ACT_LOGIN_CHILD_BOTTOM_BAR), bar);
        TArray<FrameId> children;
        FrameGetChildren(m_screen, &children);
        unsigned codeZero = 0;
        for (unsigned i = 0; i < children.Count(); ++i)
            codeZero += FrameGetChildCode(children[i]) == ACT_LOGIN_CHILD_BOTTOM_BAR;
        EXPECT_EQ(codeZero, 2u);
    });
    EXPECT_EQ(EditText(Control(ACT_CTL_LOGIN_CHILD_ACCOUNT)), u"");
}

// A bad name never reaches the network: box 12 with text 1276.
TEST_F(ActLoginTest, BadNameShowsTheBox) {
    Begin();
    Type(ACT_CTL_LOGIN_CHILD_ACCOUNT, u"bad name");
    Type(ACT_CTL_LOGIN_CHILD_PASSWORD, u"pw");
    Inside([&] {
        FrameNotify(FrameGetChild(m_dialog, ACT_DLG_LOGIN_CHILD_LOGIN), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
    });
    Inside([&] {
        EXPECT_TRUE(FrameGetChild(m_dialog, ACT_DLG_LOGIN_CHILD_BOX));
        EXPECT_FALSE(FrameGetChild(m_dialog, ACT_DLG_LOGIN_CHILD_WAIT));
    });
}

// Territory 1 shows the notice: the rating, its reasons' picture (167 x 128, in a border) and its text; the same
// territory again leaves it; another removes it.
TEST_F(ActLoginTest, RatingNotice) {
    Begin();
    PostWord(NET_EVENT_AUTH_READY, 1);
    FrameId rating = 0;
    Inside([&] { rating = FrameGetChild(m_screen, ACT_LOGIN_CHILD_RATING); });
    ASSERT_TRUE(rating);
    FrameId reason = Find(u"RatingKoreaReason");
    Inside([&] {
        ASSERT_TRUE(reason);
        EXPECT_EQ(FrameGetChild(m_screen, ACT_LOGIN_CHILD_RATING_REASON), reason);
        EXPECT_TRUE(FrameHasClass(reason, CtlImgProc));
        const MathRect padding = FrameGetPadding(reason);
        EXPECT_EQ((std::vector<float>{padding.x0, padding.y0, padding.x1, padding.y1}),
                  (std::vector<float>{9, 10, 9, 3}));
        const Vec2 size = FrameGetPreferredSizeWithin(reason, {1000, 1000});
        EXPECT_EQ(size.x, 167 + 9 + 9);
        EXPECT_EQ(size.y, 128 + 10 + 3);
        EXPECT_TRUE(FrameGetChild(m_screen, ACT_LOGIN_CHILD_RATING_TEXT));
    });
    PostWord(NET_EVENT_AUTH_READY, 1);
    Inside([&] { EXPECT_EQ(FrameGetChild(m_screen, ACT_LOGIN_CHILD_RATING), rating); });
    PostWord(NET_EVENT_AUTH_READY, 2);
    Inside([&] {
        EXPECT_FALSE(FrameGetChild(m_screen, ACT_LOGIN_CHILD_RATING));
        EXPECT_FALSE(FrameGetChild(m_screen, ACT_LOGIN_CHILD_RATING_TEXT));
        EXPECT_FALSE(FrameGetChild(m_screen, ACT_LOGIN_CHILD_RATING_REASON));
    });
}

// The login through the real network client against the loopback peer's portal and authentication server.
class ActLoginRoadTest : public ActLoginTest {
protected:
    static constexpr unsigned HARNESS_WORKER = 1001;
    void SetUp() override {
        m_realm->AddAccount(u"player@example.org", u"secret", {u"Hero"});
        m_peer.SetRole(PEER_PROTOCOL_AUTH, PeerAuthRole(m_realm));
        m_portal.SetHandler(PeerRealmPortal(m_realm));
        ParamSetString(PARAM_PORTAL, u"127.0.0.1");
        IParam::SetValueForTest(PARAM_PORTAL_PORT, m_portal.Port());
        Begin();
        m_client = std::make_unique<CGcTestClient>(m_peer.Port(), m_context, HARNESS_WORKER);
    }
    void TearDown() override {
        m_client.reset();
        ParamSetString(PARAM_PORTAL, u"");
        IParam::SetValueForTest(PARAM_PORTAL_PORT, 0);
    }
    void LogIn(const char16_t* account, const char16_t* password) {
        Type(ACT_CTL_LOGIN_CHILD_ACCOUNT, account);
        Type(ACT_CTL_LOGIN_CHILD_PASSWORD, password);
        Inside([&] { CtlBtnClick(FrameGetChild(m_dialog, ACT_DLG_LOGIN_CHILD_LOGIN)); });
        EXPECT_TRUE(m_client->PumpUntil([&] {
            bool waiting = true;
            Inside([&] { waiting = FrameGetChild(m_dialog, ACT_DLG_LOGIN_CHILD_WAIT) != 0; });
            return !waiting;
        }));
    }

    std::shared_ptr<CPeerRealm> m_realm = std::make_shared<CPeerRealm>();
    CPeer m_peer;
    CPeerPortal m_portal;
    std::unique_ptr<CGcTestClient> m_client;
};

// A wrong password shows box 12 and the dialog stays; the right one stores the remembered name and the login
// method, forgets a saved password (event 212), finds the agreement accepted (the peer's reply carries version 25)
// and tells the pregame. No password reaches the log.
TEST_F(ActLoginRoadTest, WrongThenRightPassword) {
    Inside([] { PrefSetFlag(PREF_FLAG_EMAIL_ADDRESS, 1); });
    LogIn(u"player@example.org", u"wrong");
    Inside([&] {
        FrameId box = FrameGetChild(m_dialog, ACT_DLG_LOGIN_CHILD_BOX);
        ASSERT_TRUE(box);
        FrameNotify(box, 7, nullptr, nullptr);
        EXPECT_TRUE(FrameIsEnabled(m_dialog));
    });

    ParamSetString(PARAM_CHARACTER, u"Hero");
    LogIn(u"player@example.org", u"secret");
    ParamSetString(PARAM_CHARACTER, u"");
    EXPECT_TRUE(m_client->PumpUntil([&] {
        bool done = false;
        Inside([&] { done = !FrameIsEnabled(m_screen); });
        return done;
    }));
    Inside([&] {
        EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_EMAIL)), u"player@example.org");
        EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SECURITY_CHARACTER_NAME)), u"");
        EXPECT_EQ(PrefGetValue(PREF_VALUE_LAST_LOGIN_METHOD), 1u);
        EXPECT_FALSE(FrameGetChild(m_screen, ACT_LOGIN_CHILD_EULA));
        // The "Game" frame took the login through the pregame: character selection follows.
        EXPECT_EQ(UiGetState(), (unsigned)UI_STATE_PREGAME_CHAR_SELECT);
    });
    // The authentication server's log-in, for the "character" switch's; other requests (the promotion bits') may
    // arrive after it.
    std::vector<PeerExchange> log = m_realm->AuthLog();
    auto login = std::find_if(log.begin(), log.end(), [](const PeerExchange& e) { return e.request.id == 56u; });
    ASSERT_NE(login, log.end());
    ASSERT_GT(login->request.fields.size(), 3u);
    EXPECT_EQ(login->request.fields[3], PeerText(u"Hero"));
    for (const std::string& line : LogLines()) {
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        EXPECT_EQ(line.find("wrong"), std::string::npos) << line;
    }
}

// A portal that answers the log-in with random XML fails the login with box 12; the client goes on.
TEST_F(ActLoginRoadTest, RandomPortalAnswerFailsTheLogin) {
    std::string noise = "<Reply><UserId>";
    for (unsigned i = 0; i < 200; ++i)
        noise += (char)(" <>/&;#x0Aq\"'"[(i * 7919u) % 13]);
    m_portal.Answer("/Spawned/Veskan/users/login.xml", {200, noise});
    LogIn(u"player@example.org", u"secret");
    Inside([&] {
        ASSERT_TRUE(FrameGetChild(m_dialog, ACT_DLG_LOGIN_CHILD_BOX));
        EXPECT_TRUE(FrameIsEnabled(m_screen));
    });
}

// The portal's refusals reach the player as their codes' own texts, not the general one: a wrong password (code
// 17, text 1279) and a banned account (code 45, text 1271); each box's OK gives the dialog back.
TEST_F(ActLoginRoadTest, RefusalsShowTheirCodesTexts) {
    m_realm->AddAccount(u"outlaw@example.org", u"secret", {u"Outlaw"});
    m_realm->Ban(u"outlaw@example.org");
    struct Case {
        const char16_t* account;
        const char16_t* password;
        TextStringId text;
        const char16_t* number;
    };
    const Case cases[] = {
        {u"player@example.org", u"wrong", 1279, u"017"},
        {u"outlaw@example.org", u"secret", 1271, u"045"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LogIn(c.account, c.password);
        Inside([&] {
            FrameId box = FrameGetChild(m_dialog, ACT_DLG_LOGIN_CHILD_BOX);
            ASSERT_TRUE(box);
            EXPECT_EQ(Shown(box), std::u16string(TextEncode(1240, 10, TextEncodeId(c.text), 8, c.number, 0)));
            FrameNotify(box, 7, nullptr, nullptr);
            EXPECT_TRUE(FrameIsEnabled(m_dialog));
        });
    }
}

// The e-mail change refuses the current name (317) before it compares the two entries (316).
TEST_F(ActLoginRoadTest, EmailChangeRefusesTheCurrentName) {
    LogIn(u"player@example.org", u"secret");
    Inside([&] {
        FrameId change = FrameCreate(0, 0, 1, ActCtlChangeEmailProc, 0, nullptr);
        CtlEditSetText(FrameGetChild(change, ACT_EMAIL_CHILD_EMAIL), u"player@example.org");
        CtlEditSetText(FrameGetChild(change, ACT_EMAIL_CHILD_EMAIL2), u"other@example.org");
        CtlEditSetText(FrameGetChild(change, ACT_EMAIL_CHILD_PASSWORD), u"secret");
        FrameNotify(FrameGetChild(change, ACT_EMAIL_CHILD_SUBMIT), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
        FrameId box = FrameGetChild(change, ACT_EMAIL_CHILD_BOX);
        ASSERT_TRUE(box);
        EXPECT_EQ(Shown(box), std::u16string(TextEncodeId(317)));
        FrameNotify(box, 7, nullptr, nullptr);
        EXPECT_EQ(EditText(FrameGetChild(change, ACT_EMAIL_CHILD_PASSWORD)), u"");
        CtlEditSetText(FrameGetChild(change, ACT_EMAIL_CHILD_EMAIL), u"new@example.org");
        CtlEditSetText(FrameGetChild(change, ACT_EMAIL_CHILD_PASSWORD), u"secret");
        FrameNotify(FrameGetChild(change, ACT_EMAIL_CHILD_SUBMIT), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
        EXPECT_EQ(Shown(FrameGetChild(change, ACT_EMAIL_CHILD_BOX)), std::u16string(TextEncodeId(316)));
        FrameDestroy(change);
    });
}

// The server's refusals show what the log-in result carries of them: a ban's duration (message 27), the account
// name as the server spells it (hidden when the preference says so), and a territory with the server's address
// (message 8), each inside the text with the code's number.
TEST_F(ActLoginRoadTest, RefusalsShowDurationNameAndServer) {
    constexpr uint16_t PORT = 6112;
    auto box = [&](PeerRefusal refusal) {
        m_realm->SetRefusals(refusal, {});
        LogIn(u"player@example.org", u"secret");
        std::u16string shown;
        Inside([&] {
            FrameId box = FrameGetChild(m_dialog, ACT_DLG_LOGIN_CHILD_BOX);
            if (!box) return;
            shown = Shown(box);
            FrameNotify(box, 7, nullptr, nullptr);
            if (FrameIsValid(box)) FrameDestroy(box);
        });
        return shown;
    };
    auto withCode = [](const CodedString* text, const char16_t* number) {
        return std::u16string(TextEncode(1240, 10, text, 8, number, 0));
    };
    std::u16string expected;
    Inside([&] { expected = withCode(TextEncode(1318, 1, 3u, 0), u"045"); });
    EXPECT_EQ(box({45, false, 0, 0, {121, 5}}), expected);
    Inside([&] { expected = withCode(TextEncode(1277, 7, u"player@example.org", 0), u"021"); });
    EXPECT_EQ(box({21, false, 0, 0, {}}), expected);
    Inside([&] {
        PrefSetFlag(PREF_FLAG_HIDE_ACCOUNT_NAME, 1);
        expected = withCode(TextEncode(1277, 7, u"********", 0), u"021");
    });
    EXPECT_EQ(box({21, false, 0, 0, {}}), expected);
    Inside([&] {
        PrefSetFlag(PREF_FLAG_HIDE_ACCOUNT_NAME, 0);
        const CodedString* address = TextEncode(8, 7, u"127.0.0.1:6112", 0);
        expected = withCode(
            TextEncode(1296, 10, TextEncodeId(UiGetTerritoryTextId(2)), 11, address, 12, TextEncodeId(17), 0), u"008");
    });
    EXPECT_EQ(box({8, true, 2, PORT, {}}), expected);
}

// An account that accepted an older agreement sees the current one; accepting sends its version.
TEST_F(ActLoginRoadTest, OlderAgreementIsShownAndAccepted) {
    m_realm->SetEulaVersion(u"player@example.org", 24);
    LogIn(u"player@example.org", u"secret");
    FrameId eula = 0;
    EXPECT_TRUE(m_client->PumpUntil([&] {
        Inside([&] { eula = FrameGetChild(m_screen, ACT_LOGIN_CHILD_EULA); });
        return eula != 0;
    }));
    Inside([&] {
        EXPECT_FALSE(FrameIsShown(m_dialog));
        EXPECT_TRUE(FrameIsEnabled(m_screen));
        CtlBtnClick(FrameGetChild(eula, ACT_DLG_EULA_CHILD_ACCEPT));
        EXPECT_FALSE(FrameIsEnabled(m_screen)); // the pregame heard of the login
    });
    EXPECT_TRUE(m_client->PumpUntil([&] {
        PeerAccount account;
        return m_realm->FindAccount(u"player@example.org", &account) && account.eulaVersion == 25;
    }));
}

// The agreement dialog with its file: missing (acceptable, empty), without readable text (refused), damaged
// (never a crash), or a text; the file is the text language's.
class ActEulaTest : public UiHarness {
protected:
    bool AcceptEnabled(const std::vector<uint8_t>* file) {
        if (file) WriteFile(EULA_FILE, *file);
        bool enabled = false;
        Inside([&] {
            FrameId eula = FrameCreate(0, 0, 1, ActDlgEulaProc, 2, nullptr);
            enabled = FrameIsEnabled(FrameGetChild(eula, ACT_DLG_EULA_CHILD_ACCEPT)) != 0;
            FrameDestroy(eula);
        });
        return enabled;
    }
    static constexpr uint32_t EULA_FILE = 381417; // English, the default language
};

TEST_F(ActEulaTest, FileCases) {
    ASSERT_TRUE(Start());
    EXPECT_TRUE(AcceptEnabled(nullptr));
    const std::vector<uint8_t> empty, bomOnly = {0xFF, 0xFE}, cut = {0xFF, 0xFE, 'A'},
                                      random = {0x13, 0x9F, 0x00, 0xD8, 0x41, 0x00, 0xFE},
                                      text = {0xFF, 0xFE, 'T', 0, 'e', 0, 'r', 0, 'm', 0, 's', 0};
    AcceptEnabled(&empty);
    EXPECT_FALSE(AcceptEnabled(&bomOnly));
    AcceptEnabled(&cut);
    AcceptEnabled(&random);
    EXPECT_TRUE(AcceptEnabled(&text));
    Inside([] {
        char16_t french[FILE_ID_PATH_CHARS], spanish[FILE_ID_PATH_CHARS];
        FileIdToPath(381418, french);
        FileIdToPath(381420, spanish);
        EXPECT_EQ(std::u16string(ConstEulaGetData(2)->files[2]), french);
        EXPECT_EQ(std::u16string(ConstEulaGetData(6)->files[5]), spanish);
        EXPECT_EQ(ConstEulaGetData(6)->value, 25u);
    });
}

// A change of the text language reads the agreement again in the new language (French: its own file).
TEST_F(ActEulaTest, LanguageChangeReloads) {
    ASSERT_TRUE(Start());
    WriteFile(EULA_FILE, {0xFF, 0xFE, 'E', 0, 'n', 0});
    WriteFile(381418, {0xFF, 0xFE, 'F', 0, 'r', 0});
    auto shown = [](FrameId eula) {
        TArray<char16_t> text;
        CtlTextGetCodedText(CtlViewGetContent(FrameGetChild(eula, ACT_DLG_EULA_CHILD_TEXT)), &text);
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    };
    Inside([&] {
        FrameId eula = FrameCreate(0, 0, 1, ActDlgEulaProc, 2, nullptr);
        EXPECT_EQ(shown(eula), u"En");
        TextSetLanguage(2);
        FrameSetLanguage(2, 0);
        EXPECT_EQ(shown(eula), u"Fr");
        TextSetLanguage(0);
        FrameSetLanguage(0, 0);
        EXPECT_EQ(shown(eula), u"En");
        FrameDestroy(eula);
    });
}

} // namespace act_login_test
