// The service pages reached in the running client: the in-game view's transaction opening makes the vendor window
// with the page of the service.
#include "Base/Rtl/Str.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Frame/UiMsg.h"
#include "GameState/GameMsgFeed.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Ui/Game/GmTestWorld.h"
#include "Ui/Game/Vendor/Vendor.h"
#include "Ui/Game/View/GmView.h"
#include "Ui/Game/View/GmViewLocal.h"

namespace vn_view_test {

constexpr unsigned VENDOR_DIALOG = 55, NPC_DIALOG = 56;

class VnViewTest : public GmTestWorld {};

// A merchant's transaction opens the vendor window with the buy page; the merchant's second service adds its page
// to that window. The stock names items the client was never sent: the page lists them as unknown.
TEST_F(VnViewTest, MerchantsSecondServiceJoinsTheWindow) {
    MakeView();
    Inside([] { ItemCliInventoryCreate(1, false); });
    FrameId first = 0;
    uint32_t stock[2] = {77, 78};
    for (uint32_t service : {CHAR_TRANSACTION_BUY, CHAR_TRANSACTION_SELL}) {
        SCOPED_TRACE(service);
        CharTransactionOpen open = {};
        open.service = service;
        open.price = 1.0f;
        open.count = service == CHAR_TRANSACTION_BUY ? 2 : 0;
        open.list = stock;
        Inside([&] { FrameBroadcastMsg(UI_MSG_TRANSACTION_OPEN, &open, nullptr); });
        Step();
        Inside([&] {
            FrameId vendor = DialogGetFrame(m_view, VENDOR_DIALOG);
            ASSERT_TRUE(vendor);
            if (!first) first = vendor;
            EXPECT_EQ(vendor, first);
            FrameId tabs = FrameGetChild(vendor, VENDOR_CHILD_PAGES);
            FrameId buy = FrameGetChild(tabs, 0);
            EXPECT_TRUE(buy && FrameFindNamedChild(IFrame::Lookup(buy), StrHashI(u"BtnBuy")));
            EXPECT_EQ(FrameGetChild(tabs, 1) != 0, service == CHAR_TRANSACTION_SELL);
        });
    }
}

// Each service of this change opens the window with a page carrying its own named control.
TEST_F(VnViewTest, TransactionOpensThePage) {
    MakeView();
    Inside([] { ItemCliInventoryCreate(1, false); }); // the player's, which every page reads
    struct Case {
        uint32_t service;
        const char16_t* control;
    };
    const Case cases[] = {
        {CHAR_TRANSACTION_ACCT_NAME_SET, u"BtnSet"},  {CHAR_TRANSACTION_COLLECT, u"BtnAccept"},
        {CHAR_TRANSACTION_CRAFT, u"BtnCraft"},        {CHAR_TRANSACTION_CUSTOMIZE, u"BtnCustomize"},
        {CHAR_TRANSACTION_LEARN_SKILL, u"ListStock"}, {CHAR_TRANSACTION_TRADE_BUY, u"BtnBuy"},
        {CHAR_TRANSACTION_TRADE_SELL, u"BtnSell"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.service);
        CharTransactionOpen open = {};
        open.service = c.service;
        Inside([&] { FrameBroadcastMsg(UI_MSG_TRANSACTION_OPEN, &open, nullptr); });
        bool found = false;
        Inside([&] {
            FrameId vendor = DialogGetFrame(m_view, VENDOR_DIALOG);
            ASSERT_TRUE(vendor);
            FrameId page = CtlPageGetPageFrame(FrameGetChild(vendor, VENDOR_CHILD_PAGES), 0);
            found = page && FrameFindNamedChild(IFrame::Lookup(page), StrHashI(c.control));
            FrameDestroy(vendor);
        });
        EXPECT_TRUE(found);
    }
}

// The guild registrar's services as the game server opens them: the services page opens the vendor window, the
// faction page the NPC's own window, and registration and the tabard editor join the vendor window and turn it to
// the large layout.
TEST_F(VnViewTest, GuildServicesOpenTheirPages) {
    MakeView();
    Inside([] { ItemCliInventoryCreate(1, false); });
    CGameMsgFeed feed(CharMsgRegister, m_context, WORKER);
    constexpr uint32_t OPEN = 194, OPEN_PAIR = 199, OPEN_VALUE = 200;
    const std::vector<PeerStep> steps = {
        PeerSend(OPEN_PAIR, PeerWords({CHAR_TRANSACTION_GUILD_ADD_SERVICE, 0x1006, 0})),
        PeerSend(OPEN_VALUE, PeerWords({CHAR_TRANSACTION_GUILD_ADJUST_FACTION, 1})),
        PeerSend(OPEN, PeerWords({CHAR_TRANSACTION_GUILD_REGISTER, 10000})),
        PeerSend(OPEN, PeerWords({CHAR_TRANSACTION_GUILD_TABARD, 5000})),
    };
    ASSERT_TRUE(feed.Feed(steps)) << feed.Error();
    Step();
    const char16_t* const vendorPages[] = {u"BtnBuy", u"BtnRegister", u"BtnCancel"};
    Inside([&] {
        FrameId vendor = DialogGetFrame(m_view, VENDOR_DIALOG), npc = DialogGetFrame(m_view, NPC_DIALOG);
        ASSERT_TRUE(vendor && npc);
        EXPECT_EQ(FrameGetUserData(vendor), 1u); // large
        FrameId pages = FrameGetChild(vendor, VENDOR_CHILD_PAGES);
        for (unsigned i = 0; i < 3; ++i) {
            FrameId page = CtlPageGetPageFrame(pages, i);
            EXPECT_TRUE(page && FrameFindNamedChild(IFrame::Lookup(page), StrHashI(vendorPages[i]))) << i;
        }
        FrameId faction = CtlPageGetPageFrame(FrameGetChild(npc, VENDOR_CHILD_PAGES), 0);
        EXPECT_TRUE(faction && FrameFindNamedChild(IFrame::Lookup(faction), StrHashI(u"BtnDonate")));
    });
}

// The unlock services open their pages: each page has its Unlock button, disabled until something is chosen.
TEST_F(VnViewTest, UnlockServicesOpenTheirPages) {
    MakeView();
    Inside([] { ItemCliInventoryCreate(1, false); });
    const std::pair<uint32_t, unsigned> cases[] = {
        {CHAR_TRANSACTION_UNLOCK_HERO, VN_UNLOCK_HERO_CHILD_UNLOCK},
        {CHAR_TRANSACTION_UNLOCK_ITEM, VN_UNLOCK_ITEM_CHILD_UNLOCK},
        {CHAR_TRANSACTION_UNLOCK_SKILL, VN_UNLOCK_SKILL_CHILD_UNLOCK},
    };
    for (const auto& [service, code] : cases) {
        unsigned unlock = code;
        SCOPED_TRACE(service);
        CharTransactionOpen open = {};
        open.service = service;
        Inside([&] { FrameBroadcastMsg(UI_MSG_TRANSACTION_OPEN, &open, nullptr); });
        Inside([&] {
            FrameId vendor = DialogGetFrame(m_view, VENDOR_DIALOG);
            ASSERT_TRUE(vendor);
            FrameId page = CtlPageGetPageFrame(FrameGetChild(vendor, VENDOR_CHILD_PAGES), 0);
            ASSERT_TRUE(page);
            FrameId button = FrameGetChild(page, unlock);
            EXPECT_TRUE(button && !FrameIsEnabled(button));
            FrameDestroy(vendor);
        });
    }
}

} // namespace vn_view_test
