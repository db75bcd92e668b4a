// The platform-native login dialog through the real network client: the portal's answer to a platform log-in is
// the peer realm's answer to the account's password log-in, and the test counts the platform log-ins it saw. The
// platform itself is the scripted double (Steam running with a ticket, the platform active).
#include <atomic>
#include <string>
#include <vector>

#include "Base/Rtl/Str.h"
#include "Base/Services/Base64.h"
#include "Const/ConstStore.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Frame/FrameMsg.h"
#include "Net/Cli/GcLocal.h"
#include "Net/Cli/GcTestClient.h"
#include "Net/Cli/Linux/GcPlatform.h"
#include "Net/Cli/NetGameClient.h"
#include "Net/Peer/PeerAuth.h"
#include "Param/Param.h"
#include "Param/ParamLocal.h"
#include "Pref/Pref.h"
#include "Support/WaitUntil.h"
#include "Ui/Account/Act.h"
#include "Ui/Controls/UiSkinHost.h"
#include "Ui/Harness/UiHarness.h"

namespace act_platform_login_test {

struct Heard {
    unsigned id;
    std::u16string account;
    uint32_t platformLogin;
};
std::vector<Heard> s_heard;

unsigned ParentProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.notifyId == ACT_NOTIFY_DONE) {
            const ActLoginResult& login = *(const ActLoginResult*)notify.data;
            s_heard.push_back({notify.notifyId, login.reply->accountName, login.platformLogin});
        }
    }
    return FrameDefProc(hdr, data, result);
}

constexpr char16_t ACCOUNT[] = u"player@example.org";

class ActPlatformLoginTest : public UiHarness {
protected:
    void SetUp() override {
        s_heard.clear();
        m_realm->AddAccount(ACCOUNT, u"secret", {u"Hero"});
        m_peer.SetRole(PEER_PROTOCOL_AUTH, PeerAuthRole(m_realm));
        PeerHttpHandler realm = PeerRealmPortal(m_realm);
        m_portal.SetHandler([this, realm](const PeerHttpRequest& request) {
            if (request.path.find("/users/login.xml") == std::string::npos ||
                request.body.find("<Provider>Steam</Provider>") == std::string::npos)
                return realm(request);
            ++m_platformLogins;
            if (!m_platformAccountKnown) return PeerHttpAnswer{403, "", PeerHttpAnswer::NORMAL};
            char secret[16] = {};
            Base64Encode("secret", 6, secret, sizeof secret);
            PeerHttpRequest asPassword = request;
            asPassword.body = "<Request><LoginName>player@example.org</LoginName><Provider>Portal</Provider>"
                              "<Password>" +
                              std::string(secret) + "</Password></Request>";
            return realm(asPassword);
        });
        ParamSetString(PARAM_PORTAL, u"127.0.0.1");
        IParam::SetValueForTest(PARAM_PORTAL_PORT, m_portal.Port());
        ASSERT_TRUE(Start());
        m_client = std::make_unique<CGcTestClient>(m_peer.Port(), m_context, WORKER);
        GcPlatformSetSteamForTest(true, "ticket");
        GcPlatformSetActiveForTest(true, false);
        Inside([&] { m_parent = FrameCreate(0, 0, 77, ParentProc, 0, nullptr); });
    }
    void TearDown() override {
        Inside([&] { FrameDestroy(m_parent); });
        m_client.reset();
        GcPlatformSetActiveForTest(false, false);
        GcPlatformSetSteamForTest(false, nullptr);
        ParamSetString(PARAM_PORTAL, u"");
        IParam::SetValueForTest(PARAM_PORTAL_PORT, 0);
    }
    void Open() {
        Inside([&] {
            m_dialog = FrameCreate(m_parent, 0, ACT_LOGIN_CHILD_DIALOG, ActDlgLoginPlatformNativeProc, 0, nullptr);
        });
    }
    FrameId Page() {
        FrameId page = 0;
        Inside([&] { page = FrameGetChild(m_dialog, ACT_PLATFORM_CHILD_STATE); });
        return page;
    }
    FrameId PageChild(unsigned code) {
        FrameId child = 0;
        Inside([&] { child = FrameGetChild(Page(), code); });
        return child;
    }
    bool Waiting() {
        bool waiting = false;
        Inside([&] { waiting = FrameGetChild(m_dialog, ACT_PLATFORM_CHILD_WAIT) != 0; });
        return waiting;
    }
    // The platform's ticket arrives and the platform log-in runs to its end.
    void TicketArrives() {
        uint32_t error = 0;
        Post(NET_EVENT_PLATFORM_TICKET, &error, sizeof error);
        EXPECT_TRUE(m_client->PumpUntil([&] { return !Waiting(); }));
    }
    void Click(FrameId button) {
        Inside([&] { CtlBtnClick(button); });
    }

    std::shared_ptr<CPeerRealm> m_realm = std::make_shared<CPeerRealm>();
    CPeer m_peer;
    CPeerPortal m_portal;
    std::unique_ptr<CGcTestClient> m_client;
    std::atomic<unsigned> m_platformLogins{0};
    std::atomic<bool> m_platformAccountKnown{true};
    FrameId m_parent = 0, m_dialog = 0;
};

// After a password login the dialog opens on the existing-account page (no header) and asks no ticket; any other
// last method asks the platform for a ticket and waits.
TEST_F(ActPlatformLoginTest, LastLoginMethodChoosesTheFirstPage) {
    struct Case {
        uint32_t method;
        bool ticket;
    };
    for (Case c : {Case{1, false}, Case{0, true}, Case{2, true}}) {
        SCOPED_TRACE(c.method);
        unsigned before = GcPlatformGetTicketRequestsForTest();
        Inside([&] { PrefSetValue(PREF_VALUE_LAST_LOGIN_METHOD, c.method); });
        Open();
        EXPECT_EQ(GcPlatformGetTicketRequestsForTest() - before, c.ticket ? 1u : 0u);
        EXPECT_EQ(Waiting(), c.ticket);
        Inside([&] {
            EXPECT_EQ(FrameGetChild(Page(), 2) != 0, !c.ticket); // "ButtonLogin"
            EXPECT_EQ(FrameIsVisible(FrameGetChild(m_dialog, ACT_PLATFORM_CHILD_HEADER)) != 0, c.ticket);
            FrameDestroy(m_dialog);
        });
    }
    EXPECT_EQ(m_platformLogins, 0u);
}

// A platform log-in that succeeds while auto-login is off keeps the reply and waits on the choice page; choosing
// the platform account completes it with that reply and no second log-in, and remembers the platform login.
TEST_F(ActPlatformLoginTest, PlatformAccountCompletesTheKeptLogin) {
    Open();
    TicketArrives();
    EXPECT_EQ(m_platformLogins, 1u);
    EXPECT_TRUE(s_heard.empty());
    FrameId platform = PageChild(ACT_PLATFORM_CHOOSE_CHILD_PLATFORM);
    ASSERT_TRUE(platform);
    // The choice buttons show a picture at their left edge, at half its size and centred in height: the generic
    // picture, and on the platform's choice the platform's icon (copied onto a page of its own, so no art file).
    for (unsigned code : {ACT_PLATFORM_CHOOSE_CHILD_EXISTING, ACT_PLATFORM_CHOOSE_CHILD_PLATFORM}) {
        SCOPED_TRACE(code);
        FrameId button = PageChild(code);
        Inside([&] {
            for (FrameId frame : {m_parent, m_dialog, Page()})
                FrameSetRect(frame, {0, 0}, {800, 600});
            FrameSetRect(button, {100, 200}, {300, 60});
        });
        std::vector<UiSkinTest::Art> arts;
        float middle = 0;
        // The picture's layer is built once its art has loaded, which may take frames on a busy machine.
        WaitUntil([&] {
            Step();
            arts.clear();
            Inside([&] {
                const TArray<TArray<HGrModel>>& layers = IFrame::Lookup(button)->content.layers;
                for (unsigned i = 0; layers.Count() > 4 && i < layers[4].Count(); ++i)
                    arts.push_back(UiSkinTest::UiSkinHost::Read(layers[4][i]));
                const MathRect& client = IFrame::Lookup(button)->rect.client;
                middle = (client.y1 - client.y0) / 2;
            });
            return !arts.empty();
        });
        ASSERT_EQ(arts.size(), 1u);
        EXPECT_EQ(arts[0].fileId, code == ACT_PLATFORM_CHOOSE_CHILD_EXISTING ? 382142u : 0u);
        const MathRect& b = arts[0].bounds;
        EXPECT_EQ(std::vector<float>({b.x0, b.x1 - b.x0, b.y1 - b.y0, (b.y0 + b.y1) / 2}),
                  std::vector<float>({0, 64, 16, middle}));
    }
    Click(platform);
    ASSERT_EQ(s_heard.size(), 1u);
    EXPECT_EQ(s_heard[0].account, ACCOUNT);
    EXPECT_EQ(s_heard[0].platformLogin, 1u);
    EXPECT_FALSE(Waiting());
    m_client->Step(50);
    EXPECT_EQ(m_platformLogins, 1u);
    Inside([&] {
        EXPECT_EQ(PrefGetValue(PREF_VALUE_LAST_LOGIN_METHOD), 2u);
        EXPECT_TRUE(PrefGetFlag(PREF_FLAG_PLATFORM_AUTO_LOGIN));
    });
}

// Choosing an existing account instead warns first (the platform offers no link); confirming the unchecked warning
// logs the kept platform session out before the existing-account page opens, and keeps the warning on.
TEST_F(ActPlatformLoginTest, ExistingAccountLogsThePlatformSessionOut) {
    Open();
    TicketArrives();
    unsigned kind = 0;
    Inside([&] { kind = NetGameClientGetLoginKind(); });
    EXPECT_EQ(kind, 2u);
    FrameId choice = Page();
    Click(PageChild(ACT_PLATFORM_CHOOSE_CHILD_EXISTING));
    Inside([&] {
        FrameId warning = FrameGetChild(choice, 3);
        ASSERT_TRUE(warning);
        EXPECT_EQ(NetGameClientGetLoginKind(), 2u);
        FrameNotify(warning, 11, nullptr, nullptr);
        EXPECT_EQ(NetGameClientGetLoginKind(), 0u);
        EXPECT_FALSE(PrefGetFlag(PREF_FLAG_SUPPRESS_UNLINKED_ACCOUNT));
    });
    EXPECT_TRUE(PageChild(2)); // "ButtonLogin"
    EXPECT_TRUE(s_heard.empty());
}

// An unknown platform account shows the error, then the choice without a kept reply; "platform account" asks for a
// display name, which needs 3 to 27 units before Submit enables.
TEST_F(ActPlatformLoginTest, DisplayNameLengths) {
    m_platformAccountKnown = false;
    Open();
    TicketArrives();
    Inside([&] {
        FrameId box = FrameGetChild(m_dialog, ACT_PLATFORM_CHILD_BOX);
        ASSERT_TRUE(box);
        FrameNotify(box, 7, nullptr, nullptr);
        EXPECT_FALSE(FrameGetChild(m_dialog, ACT_PLATFORM_CHILD_BOX));
    });
    Click(PageChild(ACT_PLATFORM_CHOOSE_CHILD_PLATFORM));
    FrameId edit = PageChild(ACT_PLATFORM_NAME_CHILD_EDIT), submit = PageChild(ACT_PLATFORM_NAME_CHILD_SUBMIT);
    ASSERT_TRUE(edit);
    struct Case {
        unsigned units;
        bool enabled;
    };
    for (Case c : {Case{2, false}, Case{3, true}, Case{27, true}, Case{28, false}, Case{0, false}}) {
        SCOPED_TRACE(c.units);
        std::u16string name(c.units, u'n');
        Inside([&] {
            CtlEditSetText(edit, name.c_str());
            FrameNotify(edit, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
            EXPECT_EQ(FrameIsEnabled(submit) != 0, c.enabled);
        });
    }
    EXPECT_EQ(m_platformLogins, 1u);
}

// Under the active platform the login screen hosts the platform-native dialog in its login slot, which asks the
// platform for its ticket at once.
class ActPlatformLoginScreenTest : public UiHarness {
protected:
    void TearDown() override {
        GcPlatformSetActiveForTest(false, false);
        GcPlatformSetSteamForTest(false, nullptr);
    }
};

TEST_F(ActPlatformLoginScreenTest, LoginSlotHostsThePlatformDialog) {
    GcPlatformSetSteamForTest(true, "ticket");
    GcPlatformSetActiveForTest(true, false);
    unsigned before = GcPlatformGetTicketRequestsForTest();
    ASSERT_TRUE(Start());
    Inside([&] {
        FrameId state = Find(u"StateContainer");
        ASSERT_TRUE(state);
        FrameId dialog = FrameGetParent(state);
        EXPECT_EQ(FrameGetParent(dialog), FrameGetParent(Find(u"OptionsBtn")));
        EXPECT_TRUE(FrameGetChild(dialog, ACT_PLATFORM_CHILD_WAIT));
    });
    EXPECT_EQ(GcPlatformGetTicketRequestsForTest() - before, 1u);
}

// A login that did not come through the platform ends with the account link where the platform offers one: the
// login dialog and the message of the day give way to it, and its answer is the login's last step.
TEST_F(ActPlatformLoginScreenTest, FinishOffersTheAccountLink) {
    GcPlatformSetSteamForTest(true, "ticket");
    GcPlatformSetActiveForTest(true, true);
    ASSERT_TRUE(Start());
    FrameId screen = 0, dialog = 0;
    NetLoginResult reply = {};
    Inside([&] {
        dialog = FrameGetParent(Find(u"StateContainer"));
        screen = FrameGetParent(dialog);
        // The agreement the account accepted is the current one, so the agreement step passes.
        unsigned home = NetGameClientGetHomeTerritory();
        if (home < CONST_EULAS) reply.eulaVersion = ConstEulaGetData(home)->value;
        ActLoginResult result = {&reply, 0, 0};
        FrameNotify(dialog, ACT_NOTIFY_DONE, &result, nullptr);
    });
    uint32_t deleted = 0;
    Post(NET_EVENT_SAVED_LOGIN_DELETE, &deleted, sizeof deleted);
    Inside([&] {
        FrameId link = FrameGetChild(screen, ACT_LOGIN_CHILD_ACCOUNT_LINK);
        ASSERT_TRUE(link);
        EXPECT_FALSE(FrameIsShown(dialog));
        EXPECT_TRUE(FrameIsEnabled(screen));
        IGc::account.authDataError = 0; // the login's blob, which the "Game" frame reads once the steps are done
        FrameNotify(link, ACT_NOTIFY_DONE, (void*)1, nullptr);
        EXPECT_TRUE(!FrameIsValid(screen) || !FrameIsEnabled(screen));
    });
}

// The account link: linking posts the network client's answer, which on this client is always 253, so an error box
// follows and closing it tells 0; declining warns first and its confirmation tells 0.
std::vector<uintptr_t> s_linked;

unsigned LinkParentProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.notifyId == ACT_NOTIFY_DONE) s_linked.push_back((uintptr_t)notify.data);
    }
    return FrameDefProc(hdr, data, result);
}

TEST_F(ActPlatformLoginTest, AccountLinkAlwaysEndsUnlinkedHere) {
    s_linked.clear();
    FrameId parent = 0, dialog = 0;
    Inside([&] {
        parent = FrameCreate(0, 0, 78, LinkParentProc, 0, nullptr);
        dialog = FrameCreate(parent, 0, 17, ActDlgPlatformAccountLinkProc, 0, nullptr);
        CtlBtnClick(FrameGetChild(dialog, ACT_LINK_CHILD_LINK));
        EXPECT_FALSE(FrameIsEnabled(FrameGetChild(dialog, ACT_LINK_CHILD_LINK)));
        EXPECT_FALSE(FrameIsEnabled(FrameGetChild(dialog, ACT_LINK_CHILD_DO_NOT_LINK)));
    });
    FrameId box = 0;
    EXPECT_TRUE(m_client->PumpUntil([&] {
        Inside([&] { box = FrameGetChild(dialog, ACT_LINK_CHILD_BOX); });
        return box != 0;
    }));
    Inside([&] {
        ASSERT_TRUE(box);
        EXPECT_TRUE(s_linked.empty());
        FrameNotify(box, 7, nullptr, nullptr);
        FrameDestroy(dialog);
    });
    ASSERT_EQ(s_linked, std::vector<uintptr_t>{0});
    Inside([&] {
        dialog = FrameCreate(parent, 0, 17, ActDlgPlatformAccountLinkProc, 0, nullptr);
        CtlBtnClick(FrameGetChild(dialog, ACT_LINK_CHILD_DO_NOT_LINK));
        FrameId warning = FrameGetChild(dialog, ACT_LINK_CHILD_WARNING);
        ASSERT_TRUE(warning);
        EXPECT_EQ(s_linked.size(), 1u);
        FrameNotify(warning, 11, nullptr, nullptr);
        FrameDestroy(parent);
    });
    EXPECT_EQ(s_linked, (std::vector<uintptr_t>{0, 0}));
}

} // namespace act_platform_login_test
