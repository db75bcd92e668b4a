// The item and trade rows through the real game connection, the loopback peer playing the game server: what the
// server's messages build, what the requests put on the wire, and hostile records that are refused, never fatal.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "Const/ConstItem.h"
#include "Engine/Agent/AgentLocal.h"
#include "Engine/Text/Text.h"
#include "GameState/GameMsgFeed.h"
#include "GameState/GameStateHandOvers.h"
#include "GameState/HostileRecords.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Support/LogCapture.h"
#include "Support/UiMsgRecorder.h"
#include "Trade/Cli/TradeCliLocal.h"

namespace ItemCliMsgPeerTest {

void RegisterContexts() {
    ItemCliRegisterContext();
    TradeCliRegisterContext();
}
void RegisterRows() {
    MsgChannelRegisterRows(MSG_PROTOCOL_GAME, ItemCliMsgRows());
    MsgChannelRegisterRows(MSG_PROTOCOL_GAME, TradeCliMsgRows());
}

class ItemCliMsgPeerTest : public testing::Test {
protected:
    // A full item (352 or 353): summary, then detail with the base name of text 500 and no code.
    PeerStep Full(uint32_t msgId, ItemId itemId, uint32_t modelFile, unsigned type, unsigned quantity = 1) {
        std::vector<PeerValue> values = PeerWords({itemId, modelFile, type, 0, 0, 0, 0, 0, 10, 77, quantity});
        values.push_back(PeerText(m_name));
        values.push_back(PeerWord(0));
        return PeerSend(msgId, values);
    }
    // An inventory 1 (the player's) with bag 5 in slot 0, provided by item 10, holding item 11 in slot 2.
    std::vector<PeerStep> Inventory() {
        return {PeerSend(323, PeerWords({1, 0})), Full(352, 10, 0x100, ITEM_TYPE_BAG), Full(352, 11, 0x101, 2, 5),
                PeerSend(318, PeerWords({1, 1, 0, 5, 10, 10})), PeerSend(317, PeerWords({1, 11, 5, 2}))};
    }
    CGameMsgFeed feed{RegisterContexts, RegisterRows};
    std::u16string m_name = feed.Run([] { return std::u16string(TextEncodeId(500)); });
};

// Gold changes wrap as the server's counters do: a removal of 2^31 and its return leave the gold as it was.
TEST_F(ItemCliMsgPeerTest, TheServerFillsTheInventoryAndQuietMessagesStayQuiet) {
    UiMsgRecorder recorder({{UI_MSG_BAGS_SWAPPED, 3},
                            {UI_MSG_WEAPON_SET_RESET, 2},
                            {UI_MSG_CHAR_CREATE_ITEM_ADDED, 1},
                            {UI_MSG_CHAR_CREATE_ITEM_SET, 1},
                            {UI_MSG_CHAR_CREATE_ITEM_REMOVED, 1},
                            {UI_MSG_ITEM_CHANGED, 1},
                            {UI_MSG_GOLD_CHANGED, 2}});
    std::vector<PeerStep> steps = Inventory();
    for (PeerStep step : {PeerSend(319, PeerWords({1, 500})), PeerSend(334, PeerWords({1, 0x80000000})),
                          PeerSend(319, PeerWords({1, 0x80000000})), PeerSend(331, PeerWords({1, 0, 0})),
                          PeerSend(315, PeerWords({2, 9})), PeerSend(348, PeerWords({7, 7})), Full(352, 12, 0, 2),
                          PeerSend(349, PeerWords({13, 0, 4, 0, 0, 0, 0, 0, 1})), PeerSend(343, PeerWords({6, 1})),
                          PeerSend(349, PeerWords({11, 0x101, 2, 0, 0, 0, 0, 0, 9})),
                          PeerSend(350, PeerWords({10, 0x100, 3, 0, 0, 0, 0, 0, 9}))})
        steps.push_back(step);
    CLogCapture log;
    ASSERT_TRUE(feed.Feed(steps)) << feed.Error();
    feed.Run([] {
        EXPECT_EQ(ItemCliGetGold(), 500u);
        EXPECT_EQ(ItemCliGetBagItemCount(0), 1u);
        EXPECT_EQ(ItemCliGetQuantity(11), 1u); // the summary again: the detail is gone
        EXPECT_FALSE(ItemCliValidate(12));
        EXPECT_FALSE(ItemCliValidate(13));
    });
    EXPECT_TRUE(recorder.Of(UI_MSG_BAGS_SWAPPED).empty());
    EXPECT_TRUE(recorder.Of(UI_MSG_WEAPON_SET_RESET).empty());
    EXPECT_EQ(recorder.Of(UI_MSG_CHAR_CREATE_ITEM_REMOVED),
              (std::vector<UiMsgRecorder::Record>{{UI_MSG_CHAR_CREATE_ITEM_REMOVED, {7}}}));
    EXPECT_TRUE(recorder.Of(UI_MSG_CHAR_CREATE_ITEM_ADDED).empty());
    EXPECT_TRUE(recorder.Of(UI_MSG_CHAR_CREATE_ITEM_SET).empty());
    // 349 over an existing item is a change; 350 makes a fresh item.
    EXPECT_EQ(recorder.Of(UI_MSG_ITEM_CHANGED), (std::vector<UiMsgRecorder::Record>{{UI_MSG_ITEM_CHANGED, {11}}}));
    EXPECT_EQ(ErrorLines(log), (std::vector<std::string>{
                                   "2:Item: message 352: FileId=0, item name=77. type=2",
                                   "2:Item: message 349: FileId=0, type=4",
                                   "2:Item: message 343: ItemCliMarketSetPage refused (6, 1)",
                               }));
}

TEST_F(ItemCliMsgPeerTest, AssignmentsFollowTheServersSeconds) {
    std::vector<PeerStep> steps = {Full(352, 20, 0x100, 2),
                                   Full(352, 21, 0x100, 2),
                                   PeerSend(308, PeerWords({20, 4, 0x40200000})), // 2.5 s
                                   PeerSend(308, PeerWords({21, 4, 0x40200000})),
                                   PeerSend(308, PeerWords({21, 9, 0x3F800000})),  // 1 s, replacing the first
                                   PeerSend(308, PeerWords({20, 4, 0x7FC00000}))}; // NaN: refused
    CLogCapture log;
    ASSERT_TRUE(feed.Feed(steps)) << feed.Error();
    feed.Run([] {
        ItemAssignTimer* first = ItemCliAssignFind(20);
        ItemAssignTimer* second = ItemCliAssignFind(21);
        ASSERT_TRUE(first && second);
        unsigned now = AgentGetSyncTime();
        EXPECT_EQ(first->m_list.Head()->due - now, 2500u);
        EXPECT_EQ(second->assignee, 9u);
        EXPECT_EQ(second->m_list.Head()->due - now, 1000u);
        EXPECT_FALSE(second->m_list.Next(second->m_list.Head()));
        IAgent::GetContext()->world[WORLD_SYNC].timerQueue.Advance(1000);
        EXPECT_FALSE(ItemCliAssignFind(21));
        EXPECT_FALSE(ItemCliItemFind(21)->internalFlags & ITEM_FLAG_INTERNAL_ASSIGNED);
        EXPECT_TRUE(ItemCliItemFind(20)->internalFlags & ITEM_FLAG_INTERNAL_ASSIGNED);
    });
    EXPECT_EQ(ErrorLines(log), (std::vector<std::string>{"2:Item: message 308: item 20: seconds 0x7fc00000"}));
}

TEST_F(ItemCliMsgPeerTest, RequestsPutTheirFieldsOnTheWire) {
    std::vector<PeerStep> steps = Inventory();
    size_t setup = steps.size() + 2; // and the frame-rate query
    steps.push_back(PeerSend(GAME_SMSG_FRAME_RATE));
    steps.push_back(PeerExpect(GAME_CMSG_FRAME_RATE));
    for (uint32_t id : {134u, 114u, 106u, 1u}) // a second trade 1 would break the final query
        steps.push_back(PeerExpect(id));
    ASSERT_TRUE(feed.Start(steps));
    ASSERT_TRUE(feed.WaitSteps(setup));
    feed.Run([] {
        const uint32_t unlocks[] = {1, 2, ITEM_PVP_UNLOCK_COUNT - 1};
        ItemCliCreatePvpItem(1, ITEM_PVP_ITEM_COUNT - 1, 3, unlocks, 7, ITEM_EQUIP_SLOTS, 1);
        EXPECT_FALSE(ItemCliMove(11, 0, 2));     // where it lies
        EXPECT_FALSE(ItemCliSplit(11, 6, 0, 3)); // above the stack of 5
        EXPECT_FALSE(ItemCliMove(11, 3, 0));     // no bag in slot 3
        EXPECT_TRUE(ItemCliMove(11, -1, 4));     // the first carried bag with room
        const ItemId dyes[] = {10, 11, 10, 11};
        ItemCliMixDyes(10, 4, dyes);
        EXPECT_TRUE(TradeCliCancel()); // no session: nothing goes out
        TradeCliContextGet()->flags = TRADE_FLAG_OPEN;
        EXPECT_TRUE(TradeCliCancel());
    });
    ASSERT_TRUE(feed.Finish()) << feed.Error();
    std::map<uint32_t, PeerMsg> sent;
    for (const PeerMsg& msg : feed.Received())
        sent[msg.id] = msg;
    EXPECT_EQ(sent[134].wire.size(), 2u + 2 + 2 + 2 + 6 + 3); // the record's 36 bytes packed
    EXPECT_EQ(sent[134].fields,
              (std::vector<PeerValue>{PeerWord(1), PeerWord(339), PeerWord(3), PeerBytes({1, 0, 2, 0, 0x85, 1}),
                                      PeerWord(7), PeerWord(9), PeerWord(1)}));
    EXPECT_EQ(sent[114].fields, PeerWords({11, 5, 4}));
    EXPECT_EQ(sent[106].fields,
              (std::vector<PeerValue>{PeerWord(10), PeerWord(4),
                                      PeerBytes({10, 0, 0, 0, 11, 0, 0, 0, 10, 0, 0, 0, 11, 0, 0, 0})}));
}

} // namespace ItemCliMsgPeerTest

namespace ItemCliMsgPeerTest {

// Every item and trade row of the channel is the module's own: its definition and its handler.
TEST_F(ItemCliMsgPeerTest, EveryItemAndTradeIdReachesItsModulesRow) {
    unsigned bytes;
    MsgChannel* channel = MsgChannelAcquire(MSG_PROTOCOL_GAME, nullptr, &bytes);
    ASSERT_TRUE(channel);
    for (const MsgRows* rows : {ItemCliMsgRows(), TradeCliMsgRows()}) {
        for (unsigned i = 0; i < rows->handlerCount; ++i) {
            const MsgHandlerEntry& own = rows->handlers[i];
            const MsgHandlerEntry& row = channel->m_handlers[own.msg[0]];
            EXPECT_EQ(row.msg, own.msg) << own.msg[0];
            EXPECT_EQ(row.dispatch, own.dispatch) << own.msg[0];
        }
        for (unsigned i = 0; i < rows->sendCount; ++i)
            EXPECT_EQ(channel->m_sendMsgs[rows->send[i].msg[0]].msg, rows->send[i].msg) << rows->send[i].msg[0];
    }
    MsgChannelRelease(channel);
    // The commands the mission rows use: two words with size index 1, and a word with size index 5.
    const uint32_t mission[] = {1, 0x12, 0x50};
    EXPECT_EQ(MsgDefValidate(mission, 3, MSG_MAX_BUFFER_SIZE), 16u);
}

// Random records, well framed, for every item and trade id: nothing is fatal, each id logs at most one Error, and
// the connection still answers.
TEST_F(ItemCliMsgPeerTest, HostileRecordsAreRefusedNeverFatal) {
    std::vector<PeerStep> steps = Inventory();
    CPeerHostile hostile(137);
    std::vector<uint32_t> ids;
    for (const MsgRows* rows : {ItemCliMsgRows(), TradeCliMsgRows()}) {
        for (unsigned i = 0; i < rows->handlerCount; ++i)
            ids.push_back(rows->handlers[i].msg[0]);
    }
    std::erase(ids, 0u); // a trade invitation is answered, and the script expects only the final query
    for (unsigned round = 0; round < 12; ++round) {
        for (uint32_t id : ids)
            steps.push_back(PeerSend(id, hostile.Values(feed.Channel().toClient.at(id))));
    }
    CLogCapture log;
    ASSERT_TRUE(feed.Feed(steps)) << feed.Error();
    std::map<std::string, unsigned> perId;
    unsigned nameLines = 0; // a damaged code word: the first refusal of its message, which it does not name
    for (const std::string& line : ErrorLines(log)) {
        unsigned id;
        char module[8];
        if (line.starts_with("2:ItemName: ") && ++nameLines) continue;
        ASSERT_EQ(sscanf(line.c_str(), "2:%7[A-Za-z]: message %u:", module, &id), 2) << line;
        EXPECT_EQ(++perId[std::string(module) + " " + std::to_string(id)], 1u) << line;
    }
    EXPECT_GT(perId.size(), 20u);
    EXPECT_LE(perId.size() + nameLines, ids.size());
    feed.Run([] { ItemCliReset(); });
}

} // namespace ItemCliMsgPeerTest
