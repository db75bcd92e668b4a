// The trader buy page on the window probe: the trader's goods, prices and quotes, the player's gold and profession
// sent by the game server through the real connection, and the quote cycle's requests on the wire.
#include "AgentView/AvSoundRecorder.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/Vendor/Vendor.h"
#include "Ui/Game/WindowProbe.h"

namespace vn_trade_buy_test {

constexpr unsigned WINDOW = 74;
constexpr AgentId PLAYER_AGENT = 12, TRADER = 40;
constexpr uint32_t INV = 1;
constexpr unsigned TYPE_UPGRADE = 8;
// Goods: a rune of profession 3, one of profession 5, one of none (11) and one of profession 0.
constexpr uint32_t RUNE_3 = 80, RUNE_5 = 81, RUNE_NONE = 82, RUNE_0 = 83;
constexpr uint32_t SOUND_BOUGHT = 144759;

std::vector<uint8_t> Bytes(std::vector<uint32_t> words) {
    std::vector<uint8_t> bytes;
    for (uint32_t word : words)
        for (unsigned shift = 0; shift < 32; shift += 8)
            bytes.push_back((uint8_t)(word >> shift));
    return bytes;
}

class VnTradeBuyTest : public WindowProbe {
protected:
    VnTradeBuyTest() { UsePrefs(); }
    ~VnTradeBuyTest() override {
        Inside([&] { FrameDestroyChildren(m_owner); });
    }

    std::vector<PeerStep> World(uint32_t gold) {
        std::vector<PeerStep> steps = m_world.Player(PLAYER_AGENT);
        std::vector<PeerStep> more = {
            PeerSend(182, PeerWords({PLAYER_AGENT, 3, 5, 0})),
            GameWorld::Inventory(INV),
            GameWorld::Gold(INV, gold),
        };
        steps.insert(steps.end(), more.begin(), more.end());
        const std::pair<uint32_t, uint32_t> runes[] = {{RUNE_3, 3}, {RUNE_5, 5}, {RUNE_NONE, 11}, {RUNE_0, 0}};
        for (auto [rune, profession] : runes) {
            steps.push_back(m_world.Item(rune, TYPE_UPGRADE));
            steps.push_back(PeerSend(345, PeerWords({rune, profession})));
        }
        return steps;
    }
    // The trader's goods and prices (0: unknown).
    static std::vector<PeerStep> Goods(std::vector<uint32_t> items, std::vector<uint32_t> prices) {
        return {PeerSend(131, {PeerWord((uint32_t)items.size()), PeerBytes(Bytes(items))}),
                PeerSend(248, {PeerWord((uint32_t)prices.size()), PeerBytes(Bytes(prices))}),
                PeerSend(133, PeerWords({CHAR_TRANSACTION_TRADE_BUY}))};
    }
    static PeerStep Quote(uint32_t item, uint32_t price) { return PeerSend(246, PeerWords({item, price})); }
    FrameId Page(uint32_t kind) {
        FrameId window = 0;
        Inside([&] {
            window = FrameCreate(m_owner, 0, WINDOW, VendorProc, 0, nullptr);
            FrameSetRect(window, {20, 10}, {360, 500});
        });
        CharTransactionOpen open = {};
        open.service = CHAR_TRANSACTION_TRADE_BUY;
        open.agent = TRADER;
        open.a = kind;
        open.b = 0; // taken as one
        Send(window, VENDOR_MSG_ADD_PAGE, &open);
        Step();
        return Child(Child(window, VENDOR_CHILD_PAGES).id, 0).id;
    }
    FrameId List(FrameId page) {
        FrameId list = 0;
        Inside([&] { list = CtlViewGetContent(FrameGetChild(page, VN_TRADE_BUY_CHILD_LIST)); });
        return list;
    }
    void Select(FrameId page, uint32_t item) {
        FrameId list = List(page);
        Inside([&] { CtlFrameListSelectItem(list, item); });
        Step();
    }
    bool Listed(FrameId page, uint32_t item) {
        bool shown = false;
        FrameId list = List(page);
        Inside([&] { shown = CtlFrameListIsItemShown(list, item); });
        return shown;
    }
    bool Enabled(FrameId page, unsigned code) { return Child(page, code).enabled; }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

// Upgrades for professions: the primary profession's button is checked and filters the list; "profBtn10" lists the
// items of no profession.
TEST_F(VnTradeBuyTest, ProfessionButtons) {
    ASSERT_TRUE(m_world.Start({{World(100), {}}, {Goods({RUNE_3, RUNE_5, RUNE_NONE, RUNE_0}, {5, 6, 7, 8}), {}}}))
        << m_world.Error();
    FrameId page = Page(257);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    FrameId third = Named(page, u"profBtn2").id, none = Named(page, u"profBtn10").id;
    ASSERT_TRUE(third && none);
    Inside([&] {
        EXPECT_TRUE(CtlBtnGetChecked(third));
        EXPECT_FALSE(CtlBtnGetChecked(none));
    });
    EXPECT_TRUE(Listed(page, RUNE_3));
    EXPECT_FALSE(Listed(page, RUNE_5));
    EXPECT_FALSE(Listed(page, RUNE_NONE));
    Inside([&] { CtlBtnClick(none); });
    Step();
    EXPECT_FALSE(Listed(page, RUNE_3));
    EXPECT_TRUE(Listed(page, RUNE_NONE));
    EXPECT_TRUE(Listed(page, RUNE_0));
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// The quote cycle: a quote for another item changes nothing; the quoted one shows and can be bought while the gold
// lasts; another selection drops the quote (message 75); the purchase (message 76) completes with the page's sound.
TEST_F(VnTradeBuyTest, QuoteCycle) {
    AvSoundRecorder sounds;
    ASSERT_TRUE(m_world.Start({{World(100), {}},
                               {Goods({RUNE_3, RUNE_5}, {0, 60}), {76}},
                               {{Quote(RUNE_5, 70), Quote(RUNE_3, 90)}, {}},
                               {{PeerSend(334, PeerWords({INV, 20}))}, {75, 76}},
                               {{Quote(RUNE_5, 60)}, {76}},
                               {{PeerSend(203, PeerWords({CHAR_TRANSACTION_TRADE_BUY}))}, {}}}))
        << m_world.Error();
    FrameId page = Page(11);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    Select(page, RUNE_3);
    ASSERT_TRUE(Enabled(page, VN_TRADE_BUY_CHILD_REQUEST_QUOTE));
    Click(page, VN_TRADE_BUY_CHILD_REQUEST_QUOTE);
    EXPECT_FALSE(Enabled(page, VN_TRADE_BUY_CHILD_REQUEST_QUOTE));
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    // The rune of 5's quote went by; the rune of 3 costs 90 of the 100 gold.
    EXPECT_TRUE(Child(page, VN_TRADE_BUY_CHILD_DETAIL).shown);
    EXPECT_FALSE(Child(page, VN_TRADE_BUY_CHILD_REQUEST_QUOTE).shown);
    EXPECT_TRUE(Enabled(page, VN_TRADE_BUY_CHILD_BUY));
    // 20 gold are spent elsewhere: 80 are left.
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_FALSE(Enabled(page, VN_TRADE_BUY_CHILD_BUY));
    Select(page, RUNE_5);
    EXPECT_TRUE(Child(page, VN_TRADE_BUY_CHILD_REQUEST_QUOTE).shown);
    EXPECT_TRUE(Enabled(page, VN_TRADE_BUY_CHILD_REQUEST_QUOTE));
    Click(page, VN_TRADE_BUY_CHILD_REQUEST_QUOTE);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    Click(page, VN_TRADE_BUY_CHILD_BUY);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(sounds.Files(), std::vector<uint32_t>{SOUND_BOUGHT});
    EXPECT_FALSE(Child(page, VN_TRADE_BUY_CHILD_DETAIL).shown);
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 4u) << m_world.Error();
    EXPECT_EQ(sent[1].id, 75u);
    EXPECT_EQ(sent[1].fields, std::vector<PeerValue>{PeerWord(CHAR_TRANSACTION_TRADE_BUY)});
    EXPECT_EQ(sent[3].id, 76u);
}

// A failure while buying is only a failure, whatever its code: the page shows it and is idle again.
TEST_F(VnTradeBuyTest, RemovedWhileBuying) {
    ASSERT_TRUE(m_world.Start({{World(100), {}},
                               {Goods({RUNE_3, RUNE_5}, {0, 60}), {76}},
                               {{Quote(RUNE_3, 50)}, {76}},
                               {{PeerSend(197, PeerWords({CHAR_TRANSACTION_TRADE_BUY, 10}))}, {}}}))
        << m_world.Error();
    FrameId page = Page(11);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    Select(page, RUNE_3);
    Click(page, VN_TRADE_BUY_CHILD_REQUEST_QUOTE);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    Click(page, VN_TRADE_BUY_CHILD_BUY);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_TRUE(Child(page, VN_TRADE_BUY_CHILD_RESULT).id);
    EXPECT_TRUE(Listed(page, RUNE_3));
    EXPECT_TRUE(Enabled(page, VN_TRADE_BUY_CHILD_REQUEST_QUOTE));
    EXPECT_EQ(m_world.Finish().size(), 2u) << m_world.Error();
}

} // namespace vn_trade_buy_test
