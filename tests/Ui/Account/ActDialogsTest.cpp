// The account dialogs that stand alone: the concise skill text offer, the account choice, the security code, the
// re-authentication and the matrix card.
#include <algorithm>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Frame/FrameMsg.h"
#include "Net/Cli/GcLocal.h"
#include "Net/Cli/GcTestClient.h"
#include "Net/Cli/NetGameClient.h"
#include "Net/Peer/PeerAuth.h"
#include "Param/Param.h"
#include "Param/ParamLocal.h"
#include "Pref/Pref.h"
#include "Ui/Account/Act.h"
#include "Ui/Controls/UiCtlShell.h"
#include "Ui/Harness/UiHarness.h"
#include "Ui/UiBox.h"

namespace act_dialogs_test {

struct Heard {
    unsigned code, id;
    uintptr_t data;
};
std::vector<Heard> s_heard;
std::u16string s_chosen; // the account choice's name

// A parent that keeps its children's notifications.
unsigned ParentProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.notifyId >= FRAME_NOTIFY_EX)
            s_heard.push_back({notify.childCode, notify.notifyId, (uintptr_t)notify.data});
        if (notify.childCode == 15 && notify.notifyId == 7) s_chosen = (const char16_t*)notify.data;
    }
    return FrameDefProc(hdr, data, result);
}

class ActDialogsTest : public UiHarness {
protected:
    void SetUp() override {
        s_heard.clear();
        s_chosen.clear();
        ASSERT_TRUE(Start());
        Inside([&] {
            m_parent = FrameCreate(0, 0, 77, ParentProc, 0, nullptr);
            FrameSetRect(m_parent, {0, 0}, {WINDOW_WIDTH, WINDOW_HEIGHT});
        });
    }
    void TearDown() override {
        Inside([&] { FrameDestroy(m_parent); });
    }
    FrameId m_parent = 0;
};

// Either button sets the description form and clears the offer before the dialog goes.
TEST_F(ActDialogsTest, ConciseOfferSetsBothPreferences) {
    struct Case {
        unsigned button;
        uint32_t concise;
        unsigned notified;
    };
    for (const Case& c : {Case{0, 1, 7}, Case{1, 0, 8}}) {
        s_heard.clear();
        Inside([&] {
            PrefSetFlag(PREF_FLAG_OFFER_CONCISE_SKILL_TEXT, 1);
            PrefSetFlag(PREF_FLAG_SKILL_DESCRIPTION_CONCISE, !c.concise);
            FrameId offer = FrameCreate(m_parent, 0, 7, ActDlgConciseSkillTextOfferProc, 0, nullptr);
            CtlBtnClick(FrameGetChild(offer, c.button));
            EXPECT_FALSE(FrameIsValid(offer));
            EXPECT_EQ(PrefGetFlag(PREF_FLAG_SKILL_DESCRIPTION_CONCISE), c.concise);
            EXPECT_EQ(PrefGetFlag(PREF_FLAG_OFFER_CONCISE_SKILL_TEXT), 0u);
        });
        ASSERT_EQ(s_heard.size(), 1u);
        EXPECT_EQ(s_heard[0].id, c.notified);
    }
}

// Typed characters reach the code entry as the keyboard sends them.
void TypeChars(FrameId edit, const std::u16string& text) {
    for (char16_t c : text) {
        FrameMsgKey key = {c, 0, 0};
        IFrame::SendTop(IFrame::Lookup(edit), FRAME_MSG_CHAR, &key, nullptr);
    }
}

std::u16string EditText(FrameId edit) {
    char16_t text[64] = {};
    CtlEditGetText(edit, 64, text);
    return text;
}

// The code takes 8 digits; the results that leave the player a choice keep Cancel, the others disable it, and
// every result closes the dialog (notification 7).
TEST_F(ActDialogsTest, SecurityCode) {
    Inside([&] {
        FrameId dialog = FrameCreate(m_parent, 0, 16, ActDlgSecurityCodeProc, 4, nullptr);
        FrameId code = FrameGetChild(dialog, ACT_SECURITY_CHILD_CODE);
        TypeChars(code, u"1234567890");
        EXPECT_EQ(EditText(code), u"12345678");
        EXPECT_TRUE(CtlBtnGetChecked(FrameGetChild(dialog, ACT_SECURITY_CHILD_TRUSTED)));
        FrameDestroy(dialog);
    });
    struct Case {
        uint32_t result;
        bool cancelEnabled;
    };
    for (const Case& c : {Case{42, true}, Case{49, true}, Case{241, true}, Case{244, true}, Case{0, false},
                          Case{8, false}, Case{3039, false}}) {
        SCOPED_TRACE(c.result);
        s_heard.clear();
        FrameId dialog = 0;
        Inside([&] { dialog = FrameCreate(m_parent, 0, 16, ActDlgSecurityCodeProc, 1, nullptr); });
        NetLoginResult reply = {};
        reply.error = c.result;
        Post(NET_EVENT_LOGIN, &reply, sizeof reply);
        Inside([&] {
            EXPECT_EQ(FrameIsEnabled(FrameGetChild(dialog, ACT_SECURITY_CHILD_CANCEL)) != 0, c.cancelEnabled);
            FrameDestroy(dialog);
        });
        ASSERT_EQ(s_heard.size(), 1u);
        EXPECT_EQ(s_heard[0].id, 7u);
    }
}

// Cancel disables itself and closes the dialog.
TEST_F(ActDialogsTest, SecurityCodeCancel) {
    Inside([&] {
        FrameId dialog = FrameCreate(m_parent, 0, 16, ActDlgSecurityCodeProc, 1, nullptr);
        CtlBtnClick(FrameGetChild(dialog, ACT_SECURITY_CHILD_CANCEL));
        EXPECT_FALSE(FrameIsEnabled(FrameGetChild(dialog, ACT_SECURITY_CHILD_CANCEL)));
        FrameDestroy(dialog);
    });
    ASSERT_EQ(s_heard.size(), 1u);
    EXPECT_EQ(s_heard[0].id, 7u);
}

// Before any portal login the session has no accounts: the dialog shows with Choose disabled.
TEST_F(ActDialogsTest, EmptyAccountListDisablesChoose) {
    Inside([&] {
        FrameId dialog = FrameCreate(m_parent, 0, 15, ActDlgChooseAcctProc, 0, nullptr);
        EXPECT_FALSE(FrameIsEnabled(FrameGetChild(dialog, ACT_CHOOSE_CHILD_CHOOSE)));
        CtlBtnClick(FrameGetChild(dialog, ACT_CHOOSE_CHILD_CANCEL));
        FrameDestroy(dialog);
    });
    ASSERT_EQ(s_heard.size(), 1u);
    EXPECT_EQ(s_heard[0].id, 8u);
}

// Laid out once, the list stands above the buttons' row and covers neither button.
TEST_F(ActDialogsTest, AccountChoiceListAboveTheButtons) {
    FrameId dialog = 0;
    Inside([&] {
        dialog = FrameCreate(m_parent, 0, 15, ActDlgChooseAcctProc, 0, nullptr);
        FrameSetRect(dialog, {0, 0}, {440, 300});
    });
    Steps(2);
    Inside([&] {
        Vec2 list, button, size;
        FrameGetRect(FrameGetChild(dialog, ACT_CHOOSE_CHILD_LIST), &list, nullptr, nullptr, nullptr);
        for (unsigned child : {ACT_CHOOSE_CHILD_CHOOSE, ACT_CHOOSE_CHILD_CANCEL}) {
            FrameGetRect(FrameGetChild(dialog, child), &button, &size, nullptr, nullptr);
            EXPECT_GT(size.y, 0) << child;
            EXPECT_GE(list.y, button.y + size.y) << child;
        }
        FrameDestroy(dialog);
    });
}

// The error boxes' wrapper turns the dialog's 7 (logged in again) into its own 8 and the dialog's 8 (cancelled)
// into 7, and goes.
TEST_F(ActDialogsTest, ReauthWrapperSwapsTheNotifications) {
    FrameId dialog = 0;
    Inside([&] {
        UiErrorBoxCreateForCode(m_parent, 5, 14);
        dialog = FrameGetChild(FrameGetChild(m_parent, 5), 0);
        ASSERT_TRUE(dialog);
        CtlBtnClick(FrameGetChild(dialog, ACT_AUTH_CHILD_CANCEL));
        EXPECT_FALSE(FrameIsValid(dialog));
    });
    ASSERT_EQ(s_heard.size(), 1u);
    EXPECT_EQ(s_heard[0].id, (unsigned)UI_BOX_NOTIFY_OK);

    s_heard.clear();
    Inside([&] {
        UiErrorBoxCreateForCode(m_parent, 5, 14);
        dialog = FrameGetChild(FrameGetChild(m_parent, 5), 0);
        FrameNotify(FrameGetChild(dialog, ACT_AUTH_CHILD_LOGIN), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
        EXPECT_TRUE(FrameGetChild(dialog, ACT_AUTH_CHILD_WAIT));
    });
    NetLoginResult reply = {};
    Post(NET_EVENT_LOGIN, &reply, sizeof reply);
    ASSERT_FALSE(s_heard.empty());
    EXPECT_EQ(s_heard[0].id, (unsigned)UI_BOX_NOTIFY_CONFIRM);
}

// Every failed re-login shows its error box; the dialog is usable again once the box closes, or at once for 3039
// (shown as 247) and for a cancelled login.
TEST_F(ActDialogsTest, ReauthResults) {
    struct Case {
        uint32_t result;
        unsigned box; // 0: none
        bool enabled;
    };
    const Case cases[] = {
        {1, 0, true},
        {11, ACT_AUTH_CHILD_BOX_REAUTH, false},
        {3039, ACT_AUTH_CHILD_BOX_247, true},
        {8, ACT_AUTH_CHILD_BOX, false},
        {99, ACT_AUTH_CHILD_BOX, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        FrameId dialog = 0;
        Inside([&] {
            dialog = FrameCreate(m_parent, 0, 6, ActDlgAuthProc, 0, nullptr);
            FrameNotify(FrameGetChild(dialog, ACT_AUTH_CHILD_LOGIN), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
            EXPECT_FALSE(FrameIsEnabled(dialog));
        });
        NetLoginResult reply = {};
        reply.error = c.result;
        Post(NET_EVENT_LOGIN, &reply, sizeof reply);
        Inside([&] {
            EXPECT_FALSE(FrameGetChild(dialog, ACT_AUTH_CHILD_WAIT));
            for (unsigned box : {ACT_AUTH_CHILD_BOX_REAUTH, ACT_AUTH_CHILD_BOX_247, ACT_AUTH_CHILD_BOX})
                EXPECT_EQ(FrameGetChild(dialog, box) != 0, box == c.box) << box;
            EXPECT_EQ(FrameIsEnabled(dialog) != 0, c.enabled);
            if (c.box && c.box != ACT_AUTH_CHILD_BOX_247) {
                FrameNotify(FrameGetChild(dialog, c.box), UI_BOX_NOTIFY_OK, nullptr, nullptr);
                EXPECT_FALSE(FrameGetChild(dialog, c.box));
                EXPECT_TRUE(FrameIsEnabled(dialog));
            }
            FrameDestroy(dialog);
        });
    }
}

class ActMatrixCardTest : public ActDialogsTest {
protected:
    std::u16string CellText(unsigned cell) {
        TArray<char16_t> text;
        FrameId grid = FrameGetChild(m_card, ACT_MATRIX_CHILD_GRID);
        CtlTextGetDecodedText(FrameGetChild(CtlFrameListGetItemFrameId(grid, cell), 0), &text);
        return text.Count() ? text.Ptr() : u"";
    }
    void Open(const uint32_t (&challenge)[3]) {
        Inside([&] { m_card = FrameCreate(m_parent, 0, 12, ActMatrixCardProc, (uintptr_t)challenge, nullptr); });
    }
    FrameId m_card = 0;
};

// Headings along the bottom row and the left column; challenge cell 0 marks grid cell 11 (A1), cell 80 grid cell
// 99 (I9); a cell off the card marks nothing.
TEST_F(ActMatrixCardTest, GridMarksTheChallenge) {
    const uint32_t challenge[3] = {0, 80, 81};
    Open(challenge);
    Inside([&] {
        EXPECT_EQ(CellText(0), u"");
        EXPECT_EQ(CellText(1), u"A");
        EXPECT_EQ(CellText(9), u"I");
        EXPECT_EQ(CellText(10), u"1");
        EXPECT_EQ(CellText(90), u"9");
        EXPECT_EQ(CellText(11), u"1");
        EXPECT_EQ(CellText(99), u"2");
        for (unsigned cell = 12; cell < 99; ++cell)
            if (cell % 10) {
                EXPECT_EQ(CellText(cell), u"") << cell;
            }
    });
}

// The keypad appends digits up to 31 units, clears, and Submit follows the entry; Submit tells 8 with the code and
// empties the entry; Cancel tells 7.
TEST_F(ActMatrixCardTest, KeypadAndSubmit) {
    const uint32_t challenge[3] = {1, 2, 3};
    Open(challenge);
    Inside([&] {
        FrameId keypad = FrameGetChild(m_card, ACT_MATRIX_CHILD_KEYPAD);
        FrameId entry = FrameGetChild(m_card, ACT_MATRIX_CHILD_CODE);
        FrameId submit = FrameGetChild(m_card, ACT_MATRIX_CHILD_SUBMIT);
        EXPECT_FALSE(FrameIsEnabled(submit));
        for (unsigned i = 0; i < 40; ++i)
            CtlBtnClick(FrameGetChild(keypad, i % 10));
        std::u16string expected;
        for (unsigned i = 0; i < 31; ++i)
            expected += (char16_t)(u'0' + i % 10);
        EXPECT_EQ(EditText(entry), expected);
        EXPECT_TRUE(FrameIsEnabled(submit));
        CtlBtnClick(FrameGetChild(keypad, ACT_MATRIX_KEY_CLEAR));
        EXPECT_EQ(EditText(entry), u"");
        EXPECT_FALSE(FrameIsEnabled(submit));
        CtlBtnClick(FrameGetChild(keypad, 7));
        CtlBtnClick(FrameGetChild(keypad, 3));
        CtlBtnClick(submit);
        EXPECT_EQ(EditText(entry), u"");
        CtlBtnClick(FrameGetChild(m_card, ACT_MATRIX_CHILD_CANCEL));
    });
    ASSERT_EQ(s_heard.size(), 2u);
    EXPECT_EQ(s_heard[0].id, (unsigned)ACT_MATRIX_NOTIFY_SUBMITTED);
    EXPECT_EQ(s_heard[1].id, (unsigned)ACT_MATRIX_NOTIFY_CANCELLED);
}

// Every layout draws the keypad anew: each is a permutation of the ten digits' slots, and resizing moves keys; the
// grid stays a 256 square.
TEST_F(ActMatrixCardTest, EveryLayoutShufflesTheKeypad) {
    Inside([&] {
        bool moved = false;
        unsigned first[ACT_MATRIX_KEYS];
        ActMatrixCardShuffle(first);
        for (unsigned round = 0; round < 50; ++round) {
            unsigned slot[ACT_MATRIX_KEYS];
            ActMatrixCardShuffle(slot);
            unsigned seen = 0;
            for (unsigned s : slot) {
                ASSERT_LT(s, ACT_MATRIX_KEYS);
                seen |= 1u << s;
            }
            EXPECT_EQ(seen, (1u << ACT_MATRIX_KEYS) - 1);
            moved |= !std::equal(slot, slot + ACT_MATRIX_KEYS, first);
        }
        EXPECT_TRUE(moved);
    });
    const uint32_t challenge[3] = {1, 2, 3};
    Open(challenge);
    std::vector<Vec2> before, after;
    auto positions = [&](std::vector<Vec2>* out) {
        Inside([&] {
            FrameId keypad = FrameGetChild(m_card, ACT_MATRIX_CHILD_KEYPAD);
            for (unsigned key = 0; key < ACT_MATRIX_KEYS; ++key) {
                Vec2 position;
                FrameGetRect(FrameGetChild(keypad, key), &position, nullptr, nullptr, nullptr);
                out->push_back(position);
            }
        });
    };
    Inside([&] { FrameSetRect(m_card, {10, 10}, {520, 420}); });
    Steps(2);
    positions(&before);
    Inside([&] { // the grid keeps its square beside the keypad
        Vec2 size;
        FrameGetRect(FrameGetChild(m_card, ACT_MATRIX_CHILD_GRID), nullptr, &size, nullptr, nullptr);
        EXPECT_EQ(size.x, 256);
        EXPECT_EQ(size.y, 256);
    });
    bool changed = false;
    for (unsigned size = 0; size < 8 && !changed; ++size) {
        after.clear();
        Inside([&] { FrameSetRect(m_card, {10, 10}, {520 + 10.0f * (float)(size + 1), 420}); });
        Steps(2);
        positions(&after);
        for (unsigned key = 0; key < ACT_MATRIX_KEYS; ++key)
            changed |= after[key].x != before[key].x || after[key].y != before[key].y;
    }
    EXPECT_TRUE(changed);
}

// The account edit screen's page: a platform login shows the platform page whatever the account type; type 9 has
// its own page. Without a chosen option Next stays disabled; choosing one enables it.
TEST_F(ActDialogsTest, AccountEditPages) {
    struct Case {
        unsigned style, loginKind, accountKind;
        TextStringId title;
        bool accountNameOption; // only the default type page offers it
    };
    const Case cases[] = {
        {0, 2, 9, 149, false},  {0, 2, 8, 149, false}, {0, 1, 9, 151, false},
        {0, 1, 13, 150, false}, {0, 1, 8, 153, false}, {0, 1, 0, 149, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.loginKind << " " << c.accountKind);
        Inside([&] {
            IGc::account.loginKind = c.loginKind;
            IGc::account.accountKind = c.accountKind;
            FrameId edit = FrameCreate(m_parent, c.style, 2, ActEditProc, 0, nullptr);
            TArray<char16_t> title;
            CtlTextGetCodedText(FrameGetChild(edit, ACT_EDIT_CHILD_TITLE), &title);
            EXPECT_EQ(std::u16string(title.Ptr()), std::u16string(TextEncodeId(c.title)));
            FrameId accountName = FrameGetChild(edit, ACT_EDIT_CHILD_ACCOUNT_NAME);
            EXPECT_EQ(accountName && FrameIsShown(accountName), c.accountNameOption);
            FrameId next = FrameGetChild(edit, ACT_EDIT_CHILD_NEXT);
            EXPECT_FALSE(FrameIsEnabled(next));
            CtlBtnClick(FrameGetChild(edit, ACT_EDIT_CHILD_PASSWORD));
            EXPECT_TRUE(FrameIsEnabled(next));
            FrameDestroy(edit);
        });
    }
    Inside([] { IGc::account.loginKind = IGc::account.accountKind = 0; });
}

// The password-reset entry keeps Reset disabled (its page has no way back) and its page takes the keyboard focus;
// Cancel closes the screen.
TEST_F(ActDialogsTest, AccountEditPasswordReset) {
    FrameId edit = 0;
    Inside([&] {
        edit = FrameCreate(m_parent, 0x2000, 2, ActEditProc, 0, nullptr);
        TArray<char16_t> title;
        CtlTextGetCodedText(FrameGetChild(edit, ACT_EDIT_CHILD_TITLE), &title);
        EXPECT_EQ(std::u16string(title.Ptr()), std::u16string(TextEncodeId(339)));
        EXPECT_FALSE(FrameIsEnabled(FrameGetChild(edit, ACT_EDIT_CHILD_RESET)));
        EXPECT_FALSE(FrameGetChild(edit, ACT_EDIT_CHILD_NEXT));
        EXPECT_EQ(FrameGetFocus(), FrameGetChild(edit, ACT_EDIT_CHILD_PASSWORD_RESET));
        CtlBtnClick(FrameGetChild(edit, ACT_EDIT_CHILD_CANCEL));
    });
    ASSERT_EQ(s_heard.size(), 1u);
    EXPECT_EQ(s_heard[0].id, 7u);
}

// The login screen opens the security code in place of the login dialog when the portal asks (the dialog's 11,
// with the kind) and brings the login dialog back when the code dialog closes; the message of the day is there.
TEST_F(ActDialogsTest, LoginScreenHostsTheSecurityCode) {
    Inside([&] {
        FrameId login = Find(u"Login");
        FrameId screen = FrameGetParent(login);
        EXPECT_TRUE(FrameGetChild(screen, ACT_LOGIN_CHILD_MOTD));
        FrameNotify(login, ACT_NOTIFY_SECURITY_CODE, (void*)(uintptr_t)4, nullptr);
        FrameId code = FrameGetChild(screen, ACT_LOGIN_CHILD_SECURITY_CODE);
        ASSERT_TRUE(code);
        EXPECT_FALSE(FrameIsShown(login));
        CtlBtnClick(FrameGetChild(code, ACT_SECURITY_CHILD_CANCEL));
        EXPECT_FALSE(FrameGetChild(screen, ACT_LOGIN_CHILD_SECURITY_CODE));
        EXPECT_TRUE(FrameIsShown(login));
    });
}

// The portal's accounts through the real network client: a portal that lists three game accounts fails the login
// (one is needed) and leaves the list, from which the dialog chooses.
class ActChooseAcctRoadTest : public ActDialogsTest {
protected:
    void SetUp() override {
        ActDialogsTest::SetUp();
        m_realm->AddAccount(u"player@example.org", u"secret", {u"Hero"});
        m_peer.SetRole(PEER_PROTOCOL_AUTH, PeerAuthRole(m_realm));
        m_portal.SetHandler(PeerRealmPortal(m_realm));
        m_portal.Answer("/Spawned/Veskan/my_account/game_accounts.xml",
                        {200, "<Reply><Row><Alias>zed</Alias></Row><Row><Alias>player@example.org</Alias></Row>"
                              "<Row><Alias>amy &lt;b&gt;</Alias></Row></Reply>"});
        ParamSetString(PARAM_PORTAL, u"127.0.0.1");
        IParam::SetValueForTest(PARAM_PORTAL_PORT, m_portal.Port());
        m_client = std::make_unique<CGcTestClient>(m_peer.Port(), m_context, WORKER);
        Inside([] { NetGameClientPortalLogin(u"player@example.org", u"secret", nullptr); });
        EXPECT_TRUE(m_client->PumpUntil([&] {
            unsigned count = 0;
            Inside([&] {
                const char16_t* const* list = nullptr;
                NetGameClientGetPortalAccounts(&list, &count);
            });
            return count == 3;
        }));
    }
    void TearDown() override {
        m_client.reset();
        ParamSetString(PARAM_PORTAL, u"");
        IParam::SetValueForTest(PARAM_PORTAL_PORT, 0);
        ActDialogsTest::TearDown();
    }

    std::shared_ptr<CPeerRealm> m_realm = std::make_shared<CPeerRealm>();
    CPeer m_peer;
    CPeerPortal m_portal;
    std::unique_ptr<CGcTestClient> m_client;
};

// The names sort ascending and the first is selected; a double click on a name presses Choose, which tells the
// name once; a second press finds Choose disabled. Names are plain text.
TEST_F(ActChooseAcctRoadTest, DoubleClickChoosesOnce) {
    Inside([&] {
        FrameId dialog = FrameCreate(m_parent, 0, 15, ActDlgChooseAcctProc, 0, nullptr);
        FrameId list = CtlViewGetContent(FrameGetChild(dialog, ACT_CHOOSE_CHILD_LIST));
        std::vector<std::u16string> order;
        FrameId item = 0;
        unsigned code = 0;
        CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_FIRST, 0, &item, &code);
        while (item) {
            TArray<char16_t> name;
            FrameSendMsg(item, UI_LIST_ITEM_MSG_GET_TEXT, &name, nullptr);
            order.push_back(name.Ptr());
            CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_NEXT, code, &item, &code);
        }
        EXPECT_EQ(order, (std::vector<std::u16string>{u"amy <b>", u"player@example.org", u"zed"}));
        unsigned selected = 99;
        ASSERT_TRUE(CtlFrameListGetSelection(list, &selected));
        EXPECT_EQ(selected, 2u); // amy's, the third listed
        EXPECT_TRUE(FrameIsEnabled(FrameGetChild(dialog, ACT_CHOOSE_CHILD_CHOOSE)));

        FrameId zed = CtlFrameListGetItemFrameId(list, 0);
        FrameMouseMsg once = {0, 0, 0, 0, 0, 0, 0}, twice = {0, 1, 0, 0, 0, 0, 0};
        IFrame::SendTop(IFrame::Lookup(zed), FRAME_MSG_MOUSE_DOWN, &once, nullptr);
        IFrame::SendTop(IFrame::Lookup(zed), FRAME_MSG_MOUSE_DOWN, &twice, nullptr);
        IFrame::SendTop(IFrame::Lookup(zed), FRAME_MSG_MOUSE_DOWN, &twice, nullptr);
        EXPECT_FALSE(FrameIsEnabled(FrameGetChild(dialog, ACT_CHOOSE_CHILD_CHOOSE)));
        FrameDestroy(dialog);
    });
    ASSERT_EQ(s_heard.size(), 1u);
    EXPECT_EQ(s_heard[0].id, 7u);
    EXPECT_EQ(s_chosen, u"zed");
}

} // namespace act_dialogs_test
