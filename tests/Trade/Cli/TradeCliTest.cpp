// The trade session: requests gated one at a time, the server's answers through the module's own rows.
#include <gtest/gtest.h>

#include <vector>

#include "Base/Rtl/Prop.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Net/Msg/Msg.h"
#include "Support/UiMsgRecorder.h"
#include "Trade/Cli/TradeCliLocal.h"

namespace TradeCliTest {

constexpr uint32_t PARTNER_ITEM = 40;

class TradeCliTest : public testing::Test {
protected:
    void SetUp() override {
        TradeCliRegisterContext();
        ItemCliRegisterContext(); // the partner's items must be known to it
        m_context = PropContextCreate(0);
        PropContextSet(m_context);
        bool existed;
        ASSERT_TRUE(ItemCliItemSet({PARTNER_ITEM, 0, 1, 0, 0, 0, 0, 0, 0}, &existed));
    }
    void TearDown() override {
        PropContextDestroy(m_context);
        PropContextSet(nullptr);
    }
    // A server message as the unpacker hands it over: its id, then a word per field.
    static void Server(std::vector<uint32_t> record) {
        unsigned count = TradeCliMsgRows()->handlerCount;
        const MsgHandlerEntry* rows = TradeCliMsgRows()->handlers;
        for (unsigned i = 0; i < count; ++i) {
            if (rows[i].msg[0] != record[0]) continue;
            ASSERT_EQ(MsgDefValidate(rows[i].msg, rows[i].count, MSG_MAX_BUFFER_SIZE), record.size() * 4);
            EXPECT_TRUE(rows[i].dispatch(record.data(), nullptr));
            return;
        }
        FAIL() << "no row for " << record[0];
    }
    static std::vector<TradeCliEntry> Own(uint32_t* gold = nullptr) {
        uint32_t g;
        unsigned count;
        const TradeCliEntry* items;
        TradeCliGetOwnOffer(&g, &count, &items);
        if (gold) *gold = g;
        return std::vector<TradeCliEntry>(items, items + count);
    }

    PropContext* m_context = nullptr;
    UiMsgRecorder recorder{{{UI_MSG_TRADE_ITEM_OFFERED, 1},
                            {UI_MSG_TRADE_ITEM_WITHDRAWN, 1},
                            {UI_MSG_TRADE_RESET, 0},
                            {UI_MSG_TRADE_COMPLETED, 0},
                            {UI_MSG_TRADE_CANCELLED, 0},
                            {UI_MSG_TRADE_REQUEST, 2}}};
};

TEST_F(TradeCliTest, AnAcceptedRemovalTakesTheFirstOfTwoEqualEntries) {
    EXPECT_TRUE(TradeCliCancel()); // no session: nothing to cancel
    EXPECT_FALSE(TradeCliIsRequestPending());
    Server({1, 0}); // a reply without a session is ignored
    EXPECT_TRUE(recorder.records.empty());

    Server({5, 77});
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(TradeCliAddItem(30, 2));
        EXPECT_FALSE(TradeCliAddItem(31, 1)); // one request at a time
        Server({1, 0});
    }
    ASSERT_TRUE(TradeCliAddItem(32, 1));
    Server({1, 0});
    EXPECT_EQ(Own(), (std::vector<TradeCliEntry>{{30, 2}, {30, 2}, {32, 1}}));
    EXPECT_FALSE(TradeCliRemoveItem(99));
    ASSERT_TRUE(TradeCliRemoveItem(30));
    Server({1, 0});
    EXPECT_EQ(Own(), (std::vector<TradeCliEntry>{{30, 2}, {32, 1}}));

    // The end withdraws every own entry before its code, then leaves both offers empty.
    recorder.records.clear();
    Server({4, PARTNER_ITEM, 3});
    Server({9});
    EXPECT_EQ(recorder.records,
              (std::vector<UiMsgRecorder::Record>{{UI_MSG_TRADE_ITEM_WITHDRAWN, {30}},
                                                  {UI_MSG_TRADE_ITEM_WITHDRAWN, {32}},
                                                  {UI_MSG_TRADE_RESET, {0}}})); // no payload: a null data word
    uint32_t gold = 1;
    EXPECT_TRUE(Own(&gold).empty());
    EXPECT_EQ(gold, 0u);
    unsigned count;
    const TradeCliEntry* items;
    TradeCliGetPartnerOffer(&gold, &count, &items);
    EXPECT_EQ(count, 0u);
}

// The partner's items enter only when the item client holds them, in a stack of at least one.
TEST_F(TradeCliTest, PartnerItemsAreCheckedWhereTheyEnter) {
    Server({5, 77});
    Server({4, 41, 1});           // unknown to the item client
    Server({4, PARTNER_ITEM, 0}); // a stack of none
    Server({4, PARTNER_ITEM, 2});
    uint32_t gold;
    unsigned count;
    const TradeCliEntry* items;
    TradeCliGetPartnerOffer(&gold, &count, &items);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(items[0], (TradeCliEntry{PARTNER_ITEM, 2}));
}

TEST_F(TradeCliTest, GoldAndAcceptFollowTheirFlags) {
    Server({0, 5});                 // invited
    EXPECT_FALSE(TradeCliAccept()); // nothing submitted
    ASSERT_TRUE(TradeCliSubmitOffer());
    Server({1, 1}); // refused: the submission is gone
    EXPECT_FALSE(TradeCliAccept());

    ASSERT_TRUE(TradeCliSetGold(500));
    Server({1, 1}); // refused: gold may be offered again
    ASSERT_TRUE(TradeCliSetGold(600));
    EXPECT_FALSE(TradeCliSetGold(700)); // waits for its answer
    Server({1, 0});
    uint32_t gold;
    Own(&gold);
    EXPECT_EQ(gold, 600u);
    EXPECT_FALSE(TradeCliSetGold(700)); // offered and not released
    ASSERT_TRUE(TradeCliReleaseGold());
    Server({1, 0});
    ASSERT_TRUE(TradeCliSetGold(700));
    Server({1, 3}); // the partner accepted: the request keeps waiting
    EXPECT_TRUE(TradeCliIsRequestPending());
    Server({1, 2}); // the session ended
    EXPECT_FALSE(TradeCliIsRequestPending());
    EXPECT_TRUE(TradeCliCancel());

    TradeCliSetPartnerName(u"Ann");
    EXPECT_TRUE(TradeCliIsPartner(u"Ann"));
    EXPECT_FALSE(TradeCliIsPartner(u"Bob"));
    EXPECT_FALSE(TradeCliIsPartner(nullptr));
    TradeCliSetPartnerName(nullptr);
    EXPECT_FALSE(TradeCliIsPartner(u"Ann"));
}

} // namespace TradeCliTest
