// The trade window against a scripted partner: the game server opens the trade, answers the client's requests and
// plays the partner's offer, acceptance and withdrawal, so the window's requests are read on the wire.
#include "Ui/Game/Items/GmTrade.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "GameState/CodedTree.h"
#include "Net/Peer/PeerTrade.h"
#include "Support/LogCapture.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/Inventory/InvSlot.h"
#include "Ui/Game/Items/GmGold.h"
#include "Ui/Game/Items/GmTradeCart.h"
#include "Ui/Game/WindowProbe.h"

namespace gm_trade_test {

using Lines = std::vector<std::string>;
using Ids = std::vector<uint32_t>;

constexpr AgentId PLAYER_AGENT = 12;
constexpr uint32_t PARTNER = 9;
constexpr AgentId PARTNER_AGENT = 13;
constexpr uint32_t INV = 1, PACK = 5, PACK_ITEM = 20;
// Gems 30 to 33 in the backpack; the partner's items 50 (plain) and 51 (marked for a warning).
constexpr uint32_t GEM = 30, PARTNER_ITEM = 50, PARTNER_MARKED = 51;
constexpr unsigned TYPE_GEM = 11;
constexpr uint32_t ITEM_DATA_WARN = 0x40000000;

class GmTradeTest : public WindowProbe {
protected:
    ~GmTradeTest() override {
        Inside([&] { FrameDestroyChildren(m_owner); });
    }
    // The player's items and 5000 gold, the partner's items, and the trade opened (or the partner's invitation).
    bool Start(std::vector<GamePhase> phases, bool invited = false) {
        std::vector<PeerStep> world = m_world.Player(PLAYER_AGENT);
        world.push_back(GameWorld::Inventory(INV));
        world.push_back(m_world.Item(PACK_ITEM, ITEM_TYPE_BAG));
        world.push_back(GameWorld::Bag(INV, ITEM_BAG_KIND_BASIC, 0, PACK, 12, PACK_ITEM));
        for (uint32_t gem = GEM; gem < GEM + 4; ++gem) {
            world.push_back(m_world.Item(gem, TYPE_GEM));
            world.push_back(GameWorld::Put(INV, gem, PACK, gem - GEM));
        }
        world.push_back(m_world.Item(PARTNER_ITEM, TYPE_GEM));
        world.push_back(m_world.Item(PARTNER_MARKED, TYPE_GEM, ITEM_DATA_WARN));
        world.push_back(GameWorld::Gold(INV, 5000));
        std::vector<PeerValue> partner = PeerWords({PARTNER, PARTNER_AGENT, 0, 0, 0, 0});
        partner.push_back(PeerText(u"Maren"));
        world.push_back(PeerSend(88, partner));
        world.push_back(invited ? PeerTradeInvite(PARTNER) : PeerTradeOpen(PARTNER));
        phases[0].server.insert(phases[0].server.begin(), world.begin(), world.end());
        if (invited) phases[0].replies.insert(phases[0].replies.begin(), PEER_TRADE_CMSG_INVITED);
        if (!m_world.Start(phases)) return false;
        const uint32_t param[2] = {invited, PARTNER};
        m_window = Open(DlgTradeProc, (uintptr_t)param, {20, 20}, {420, 360});
        s_label.clear();
        if (!invited) WatchModify();
        return true;
    }
    FrameId Get(unsigned code) { return Child(m_window, code).id; }
    void Click(unsigned code) {
        FrameId button = Get(code);
        ASSERT_TRUE(button) << code;
        Inside([&] { FrameNotify(button, CTL_BTN_NOTIFY_CLICK, nullptr, nullptr); });
        Step();
    }
    FrameId Slot(unsigned cartCode, unsigned index) {
        return Child(Child(Get(cartCode), GM_TRADE_CART_CHILD_SLOTS).id, index).id;
    }
    std::vector<uint32_t> Cart(unsigned cartCode) {
        std::vector<uint32_t> items;
        for (unsigned i = 0; i < TRADE_CART_SLOTS; ++i) {
            uint32_t item = Ask<uint32_t>(Slot(cartCode, i), GM_CTL_ITEM_IMAGE_MSG_GET_ITEM);
            if (item) items.push_back(item);
        }
        return items;
    }
    void Drop(uint32_t item) {
        WindowProbe::Drop(Slot(GM_TRADE_CHILD_CART_PLAYER, 0), DRAG_TYPE_ITEM, (const void*)(uintptr_t)item, 3);
    }
    void OfferGold(uint32_t gold) {
        Send(Get(GM_TRADE_CHILD_GOLD_PLAYER), GM_GOLD_EDIT_MSG_SET_VALUE, (const void*)(uintptr_t)gold);
    }
    bool Alive() {
        bool valid = false;
        Inside([&] { valid = FrameIsValid(m_window); });
        return valid;
    }
    bool Enabled(unsigned code) { return Child(m_window, code).enabled; }
    bool Shown(unsigned code) { return Child(m_window, code).shown; }
    // The label the window last gave "BtnModify".
    void WatchModify() {
        FrameId modify = Get(GM_TRADE_CHILD_MODIFY);
        Inside([&] { FrameAddClass(modify, LabelProc, 0); });
    }
    static std::string Label() { return s_label; }
    static unsigned LabelProc(const FrameMsgHdr* hdr, void* data, void* result) {
        if (hdr->msgId == CTL_BTN_MSG_SET_CODED_TEXT) s_label = CodedTree((const CodedString*)data);
        return FrameDefProc(hdr, data, result);
    }
    static inline std::string s_label;
    static Ids IdsOf(const std::vector<PeerMsg>& sent) {
        Ids ids;
        for (const PeerMsg& msg : sent)
            ids.push_back(msg.id);
        return ids;
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
    FrameId m_window = 0;
};

// Add, submit, accept with a gold-only partner offer, the partner withdrawing while accepted, a new offer with the
// warning shown, the partner's acceptance locking the offer, and the exchange closing the window.
TEST_F(GmTradeTest, SubmitAcceptAndExchange) {
    ASSERT_TRUE(Start({
        {{}, {PEER_TRADE_CMSG_ADD_ITEM}},
        {{PeerTradeReply(PEER_TRADE_ACCEPTED)}, {PEER_TRADE_CMSG_SET_GOLD}},
        {{PeerTradeReply(PEER_TRADE_ACCEPTED), PeerTradePartnerGold(300)}, {PEER_TRADE_CMSG_SUBMIT_OFFER}},
        {{PeerTradeReply(PEER_TRADE_ACCEPTED), PeerTradeWithdrawn()}, {}},
        {{PeerTradePartnerGold(400), PeerTradeReply(PEER_TRADE_PARTNER_ACCEPTED)}, {}},
        {{PeerTradeDone()}, {}},
    })) << m_world.Error();
    EXPECT_TRUE(Shown(GM_TRADE_CHILD_PARTNER_MODIFYING));
    EXPECT_FALSE(Shown(GM_TRADE_CHILD_CART_PARTNER));
    EXPECT_FALSE(Enabled(GM_TRADE_CHILD_ACCEPT));
    Drop(GEM);
    EXPECT_FALSE(Enabled(GM_TRADE_CHILD_MODIFY)); // locked while the add waits
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_TRUE(Enabled(GM_TRADE_CHILD_MODIFY));
    EXPECT_EQ(Cart(GM_TRADE_CHILD_CART_PLAYER), Ids{GEM});
    OfferGold(700);
    Click(GM_TRADE_CHILD_MODIFY);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_EQ(Label(), "1102");
    EXPECT_FALSE(Enabled(GM_TRADE_CHILD_GOLD_PLAYER));
    EXPECT_TRUE(Shown(GM_TRADE_CHILD_CART_PARTNER));
    EXPECT_FALSE(Shown(GM_TRADE_CHILD_WARN_MODIFIED));
    ASSERT_TRUE(Enabled(GM_TRADE_CHILD_ACCEPT));
    Click(GM_TRADE_CHILD_ACCEPT); // no partner items: no warning
    EXPECT_FALSE(Get(GM_TRADE_CHILD_WARNING));
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    // Withdrawn while accepted: submitted again, nothing to accept until a new offer comes.
    EXPECT_EQ(Label(), "1102");
    EXPECT_FALSE(Enabled(GM_TRADE_CHILD_ACCEPT));
    EXPECT_TRUE(Shown(GM_TRADE_CHILD_PARTNER_MODIFYING));
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_TRUE(Shown(GM_TRADE_CHILD_WARN_MODIFIED));
    // Locked: no button but Cancel does anything.
    EXPECT_FALSE(Enabled(GM_TRADE_CHILD_MODIFY));
    Click(GM_TRADE_CHILD_MODIFY);
    EXPECT_TRUE(Notes().empty());
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_FALSE(Alive());
    EXPECT_EQ(Notes(), Lines{"0 7"});
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(IdsOf(sent), (Ids{PEER_TRADE_CMSG_ADD_ITEM, PEER_TRADE_CMSG_SET_GOLD, PEER_TRADE_CMSG_SUBMIT_OFFER}))
        << m_world.Error();
    EXPECT_EQ(sent[0].fields, PeerWords({GEM, 1}));
    EXPECT_EQ(sent[1].fields, PeerWords({700}));
}

// Items that leave the bags of a submitted offer: one unsubmit, then a revoke each after the previous answer, the
// controls locked until the queue is empty. Gold lowered while submitted (the character spent 4800 of 5000): one
// unsubmit, the queued 0 dropped.
TEST_F(GmTradeTest, RevokeQueue) {
    ASSERT_TRUE(Start({
        {{}, {PEER_TRADE_CMSG_ADD_ITEM}},
        {{PeerTradeReply(PEER_TRADE_ACCEPTED)}, {PEER_TRADE_CMSG_ADD_ITEM}},
        {{PeerTradeReply(PEER_TRADE_ACCEPTED)}, {PEER_TRADE_CMSG_SET_GOLD}},
        {{PeerTradeReply(PEER_TRADE_ACCEPTED), GameWorld::Remove(INV, GEM), GameWorld::Remove(INV, GEM + 1)},
         {},
         {PEER_TRADE_CMSG_RELEASE_GOLD}},
        {{PeerTradeReply(PEER_TRADE_ACCEPTED)}, {}, {PEER_TRADE_CMSG_REMOVE_ITEM}},
        {{PeerTradeReply(PEER_TRADE_ACCEPTED)}, {}, {PEER_TRADE_CMSG_REMOVE_ITEM}},
        {{PeerTradeReply(PEER_TRADE_ACCEPTED)}, {PEER_TRADE_CMSG_SET_GOLD}},
        {{PeerTradeReply(PEER_TRADE_ACCEPTED), PeerSend(334, PeerWords({INV, 4800}))},
         {},
         {PEER_TRADE_CMSG_RELEASE_GOLD}},
        {{PeerTradeReply(PEER_TRADE_ACCEPTED)}, {}},
    })) << m_world.Error();
    Drop(GEM);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Drop(GEM + 1);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Click(GM_TRADE_CHILD_MODIFY);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_EQ(Cart(GM_TRADE_CHILD_CART_PLAYER), Ids{});
    for (int answer = 0; answer < 2; ++answer) {
        EXPECT_FALSE(Enabled(GM_TRADE_CHILD_CANCEL));
        ASSERT_TRUE(m_world.Next()) << m_world.Error();
    }
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_TRUE(Enabled(GM_TRADE_CHILD_CANCEL));
    EXPECT_EQ(Label(), "1107");
    OfferGold(900);
    Click(GM_TRADE_CHILD_MODIFY);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_EQ(Label(), "1107");
    EXPECT_TRUE(Enabled(GM_TRADE_CHILD_GOLD_PLAYER));
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(IdsOf(sent), (Ids{2, 2, 3, 6, 5, 5, 3, 6})) << m_world.Error();
    EXPECT_EQ(sent[4].fields, PeerWords({GEM, 1}));
    EXPECT_EQ(sent[5].fields, PeerWords({GEM + 1, 1}));
}

// An item dropped while a request waits leaves the cart at once; closing waits for the request, then for the
// cancel's answer; a refused add leaves the cart.
TEST_F(GmTradeTest, PendingRequestsAndClose) {
    ASSERT_TRUE(Start({
        {{}, {PEER_TRADE_CMSG_ADD_ITEM}},
        {{PeerTradeReply(PEER_TRADE_REFUSED)}, {PEER_TRADE_CMSG_CANCEL}},
        {{PeerTradeReply(PEER_TRADE_ACCEPTED)}, {}},
    })) << m_world.Error();
    Drop(GEM);
    Drop(GEM + 1);
    EXPECT_EQ(Cart(GM_TRADE_CHILD_CART_PLAYER), Ids{GEM});
    Inside([&] { FrameClose(m_window); });
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_EQ(Cart(GM_TRADE_CHILD_CART_PLAYER), Ids{});
    Inside([&] { FrameClose(m_window); });
    EXPECT_TRUE(Alive());
    EXPECT_FALSE(Enabled(GM_TRADE_CHILD_CANCEL));
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_FALSE(Alive());
    EXPECT_EQ(Notes(), Lines{"0 7"});
    EXPECT_EQ(IdsOf(m_world.Finish()), (Ids{2, 1})) << m_world.Error();
}

// A partner item marked for a warning opens the box before accepting; declining sends nothing, only the
// confirmation accepts.
TEST_F(GmTradeTest, AcceptWarning) {
    ASSERT_TRUE(Start({
        {{}, {PEER_TRADE_CMSG_SET_GOLD}},
        {{PeerTradeReply(PEER_TRADE_ACCEPTED), PeerTradePartnerItem(PARTNER_MARKED, 1), PeerTradePartnerGold(0)},
         {PEER_TRADE_CMSG_SUBMIT_OFFER}},
    })) << m_world.Error();
    Click(GM_TRADE_CHILD_MODIFY);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_EQ(Cart(GM_TRADE_CHILD_CART_PARTNER), Ids{PARTNER_MARKED});
    Click(GM_TRADE_CHILD_ACCEPT);
    FrameId box = Get(GM_TRADE_CHILD_WARNING);
    ASSERT_TRUE(box);
    std::string text = CodedText(Child(box, DLG_MSG_CHILD_TEXT).id, CTL_TEXTML_MSG_GET_CODED);
    EXPECT_NE(text.find("77619"), std::string::npos) << text;
    EXPECT_EQ(text.find("1110"), std::string::npos) << text;
    Inside([&] { FrameNotify(box, DLG_MSG_NOTIFY_BTN_4, nullptr, nullptr); });
    Click(GM_TRADE_CHILD_ACCEPT);
    box = Get(GM_TRADE_CHILD_WARNING);
    Inside([&] { FrameNotify(box, DLG_MSG_NOTIFY_BTN_6, nullptr, nullptr); });
    EXPECT_EQ(IdsOf(m_world.Finish()), (Ids{PEER_TRADE_CMSG_SET_GOLD, PEER_TRADE_CMSG_SUBMIT_OFFER}))
        << m_world.Error();
}

// A hostile partner offer: an item the client never heard of and a stack of none are refused where they enter,
// with one log line; the cart shows the partner's real item.
TEST_F(GmTradeTest, OfferOfUnknownItemsIsRefusedWhereItEnters) {
    CLogCapture log;
    ASSERT_TRUE(Start({
        {{}, {PEER_TRADE_CMSG_SET_GOLD}},
        {{PeerTradeReply(PEER_TRADE_ACCEPTED), PeerTradePartnerItem(77, 1), PeerTradePartnerItem(0xFFFFFFFF, 3),
          PeerTradePartnerItem(PARTNER_ITEM, 0), PeerTradePartnerItem(PARTNER_ITEM, 2), PeerTradePartnerGold(5)},
         {}},
    })) << m_world.Error();
    Click(GM_TRADE_CHILD_MODIFY);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_TRUE(Shown(GM_TRADE_CHILD_CART_PARTNER));
    EXPECT_EQ(Cart(GM_TRADE_CHILD_CART_PARTNER), Ids{PARTNER_ITEM});
    EXPECT_EQ(Ask<uint32_t>(Slot(GM_TRADE_CHILD_CART_PARTNER, 0), GM_CTL_ITEM_IMAGE_MSG_GET_COUNT), 2u);
    EXPECT_EQ(IdsOf(m_world.Finish()), Ids{PEER_TRADE_CMSG_SET_GOLD}) << m_world.Error();
    unsigned refused = 0;
    for (const std::u16string& line : log.Lines())
        refused += line.find(u"Trade: message 4") != std::u16string::npos;
    EXPECT_EQ(refused, 1u);
}

// The partner's invitation shows View and Decline; View builds the offer and tells the view, with no request.
// Withdrawals left when the partner's acceptance locks the offer go back into the cart without a request.
TEST_F(GmTradeTest, InvitationAndLockedWithdrawal) {
    ASSERT_TRUE(Start(
        {
            {{}, {PEER_TRADE_CMSG_ADD_ITEM}},
            {{PeerTradeReply(PEER_TRADE_ACCEPTED)}, {PEER_TRADE_CMSG_SET_GOLD}},
            {{PeerTradeReply(PEER_TRADE_ACCEPTED), GameWorld::Remove(INV, GEM)}, {}, {PEER_TRADE_CMSG_RELEASE_GOLD}},
            {{PeerTradeReply(PEER_TRADE_PARTNER_ACCEPTED), PeerTradeReply(PEER_TRADE_ACCEPTED)}, {}},
        },
        true))
        << m_world.Error();
    EXPECT_TRUE(Get(GM_TRADE_CHILD_PROMPT) && Get(GM_TRADE_CHILD_VIEW) && Get(GM_TRADE_CHILD_DECLINE));
    EXPECT_FALSE(Get(GM_TRADE_CHILD_CART_PLAYER));
    EXPECT_EQ(Ask<uint32_t>(m_window, GM_TRADE_MSG_IS_OFFER_SHOWN), 0u);
    EXPECT_EQ(Ask<uint32_t>(m_window, GM_TRADE_MSG_GET_PARTNER), PARTNER);
    Send(m_window, GM_TRADE_MSG_VIEW, nullptr);
    Step();
    EXPECT_EQ(Notes(), Lines{"0 8"});
    EXPECT_FALSE(Get(GM_TRADE_CHILD_PROMPT));
    EXPECT_EQ(Ask<uint32_t>(m_window, GM_TRADE_MSG_IS_OFFER_SHOWN), 1u);
    WatchModify();
    Drop(GEM);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Click(GM_TRADE_CHILD_MODIFY);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_EQ(Cart(GM_TRADE_CHILD_CART_PLAYER), Ids{});
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_EQ(Cart(GM_TRADE_CHILD_CART_PLAYER), Ids{GEM});
    EXPECT_FALSE(Enabled(GM_TRADE_CHILD_MODIFY));
    EXPECT_EQ(Label(), "100298");
    EXPECT_TRUE(Enabled(GM_TRADE_CHILD_CANCEL));
    EXPECT_EQ(IdsOf(m_world.Finish()), (Ids{0, 2, 3, 6})) << m_world.Error();
}

// The partner is named by his display name, a coded text of his own, in the prompt and over his offer.
TEST_F(GmTradeTest, PartnerIsNamed) {
    ASSERT_TRUE(Start({{{}, {}}}, true)) << m_world.Error();
    EXPECT_EQ(CodedText(Get(GM_TRADE_CHILD_PROMPT), CTL_TEXT_MSG_GET_CODED), "1108(10:[2729(7:'Maren')])");
    Click(GM_TRADE_CHILD_VIEW);
    EXPECT_EQ(CodedText(Get(GM_TRADE_CHILD_PARTNER_OFFER), CTL_TEXT_MSG_GET_CODED), "1104(10:[2729(7:'Maren')])");
}

// Trade messages in any order, before and after the offer shows, leave the window consistent; the session's end
// closes it.
TEST_F(GmTradeTest, MessagesInAnyState) {
    ASSERT_TRUE(Start({{{}, {}}}, true)) << m_world.Error();
    const unsigned codes[] = {UI_MSG_TRADE_REQUEST_DONE,  UI_MSG_TRADE_REQUEST_FAILED,   UI_MSG_TRADE_STATUS,
                              UI_MSG_TRADE_PARTNER_OFFER, UI_MSG_TRADE_OFFER_CLEARED,    UI_MSG_TRADE_PARTNER_NOTICE,
                              UI_MSG_TRADE_PARTNER_OFFER, UI_MSG_TRADE_PARTNER_ACCEPTED, UI_MSG_TRADE_REQUEST_DONE};
    for (unsigned code : codes)
        Broadcast(code, {3});
    EXPECT_EQ(Ask<uint32_t>(m_window, GM_TRADE_MSG_IS_OFFER_SHOWN), 0u);
    Click(GM_TRADE_CHILD_VIEW);
    for (unsigned code : codes)
        Broadcast(code, {3});
    EXPECT_FALSE(Enabled(GM_TRADE_CHILD_MODIFY));
    EXPECT_FALSE(Enabled(GM_TRADE_CHILD_ACCEPT));
    Broadcast(UI_MSG_TRADE_ENDED, {});
    EXPECT_FALSE(Alive());
    EXPECT_EQ(Notes(), (Lines{"0 8", "0 7"}));
    EXPECT_EQ(IdsOf(m_world.Finish()), Ids{PEER_TRADE_CMSG_INVITED}) << m_world.Error();
}

} // namespace gm_trade_test
