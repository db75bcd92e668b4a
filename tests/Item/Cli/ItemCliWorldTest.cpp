// Item timers and assignments, the file table, the market pages and the item agents, on the agent kit's engine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Rtl/Time.h"
#include "Download/Download.h"
#include "Engine/Agent/TestKit/AgTestKit.h"
#include "Engine/Text/Text.h"
#include "GameState/GameStateHandOvers.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Support/CallLines.h"
#include "Support/LogCapture.h"
#include "Support/UiMsgRecorder.h"

namespace ItemCliWorldTest {

// Nothing downloads in the item tests: requests stay requests and idle callbacks run at once.
class CNoDownloads : public testing::Environment {
    void SetUp() override { DownloadSetEnabled(false); }
};
const testing::Environment* s_noDownloads = testing::AddGlobalTestEnvironment(new CNoDownloads);

// The item slot is registered before the kit makes its context; registered later, that context has no item state.
struct CItemSlotFirst {
    CItemSlotFirst() { ItemCliRegisterContext(); }
};

class ItemCliWorldTest : public testing::Test {
protected:
    void SetUp() override { CallLogClear(); }
    int Advance(unsigned ms) { return kit.Advance(WORLD_SYNC, ms); }
    static void MakeItem(ItemId itemId, bool detail = true) {
        bool existed;
        ASSERT_TRUE(ItemCliItemSet({itemId, 0, 2, 0, 0, 0, 0, 0, 10}, &existed));
        if (detail) {
            ASSERT_TRUE(ItemCliItemSetDetail(itemId, 77, 1, TextEncodeId(500), 0, nullptr));
        }
    }
    static bool Assigned(ItemId itemId) { return ItemCliItemFind(itemId)->internalFlags & ITEM_FLAG_INTERNAL_ASSIGNED; }

    CItemSlotFirst itemSlot;
    AgTestKit kit;
};

// Keeps the keys it was given, in the order its events fired or were cancelled.
struct LogTimer : ItemTimer {
    void Event(uint32_t key, uint32_t value) override { fired.push_back(key * 100 + value); }
    void Cancel(uint32_t key, uint32_t) override { cancelled.push_back(key); }
    std::vector<uint32_t> fired;
    std::vector<uint32_t> cancelled;
};

TEST_F(ItemCliWorldTest, TimerEventsFireByDueTimeNewestFirstAmongEquals) {
    LogTimer* timer = new LogTimer();
    ItemTimerAdd(timer, 1, 50, 1);
    ItemTimerAdd(timer, 2, 50, 2);
    ItemTimerAdd(timer, 3, 20, 3);
    ItemTimerAdd(timer, 4, 0, 4); // at once
    EXPECT_EQ(timer->fired, (std::vector<uint32_t>{404}));
    EXPECT_EQ(timer->GetTargetMs(), kit.Time(WORLD_SYNC) + 20);
    Advance(20);
    EXPECT_EQ(timer->fired, (std::vector<uint32_t>{404, 303}));
    EXPECT_EQ(timer->GetTargetMs(), kit.Time(WORLD_SYNC) + 30);
    Advance(30);
    EXPECT_EQ(timer->fired, (std::vector<uint32_t>{404, 303, 202, 101}));
    EXPECT_FALSE(timer->IsLinked());

    // Removing the head re-arms the timer to the next event; destroying cancels what is left.
    ItemTimerAdd(timer, 5, 10, 0);
    ItemTimerAdd(timer, 6, 30, 0);
    ItemTimerAdd(timer, 7, 40, 0);
    ItemTimerRemove(timer, 5);
    ItemTimerRemove(timer, 9); // none
    EXPECT_EQ(timer->GetTargetMs(), kit.Time(WORLD_SYNC) + 30);
    EXPECT_EQ(timer->cancelled, (std::vector<uint32_t>{5}));
    timer->cancelled.clear();
    ItemTimerRemove(timer, 7);
    EXPECT_EQ(timer->cancelled, (std::vector<uint32_t>{7}));

    // The server sets its clock far on: the events keep their delays on the moved queue.
    ItemTimerAdd(timer, 8, 50, 0);
    ASSERT_TRUE(kit.Inject({IAgent::AGENT_SMSG_TIME_SET, kit.Time(WORLD_SYNC) + 1000000}));
    ItemTimerAdd(timer, 7, 40, 0);
    Advance(30);
    EXPECT_EQ(timer->fired, (std::vector<uint32_t>{404, 303, 202, 101, 600}));
    EXPECT_EQ(timer->GetTargetMs(), kit.Time(WORLD_SYNC) + 10);
    ItemTimerRemove(timer, 7);
    ItemTimerDestroy(timer); // cancels 8 and leaves the queue
    Advance(100);
}

TEST_F(ItemCliWorldTest, AssignmentsEndWithTheirTimeOrTheRelease) {
    MakeItem(3);
    MakeItem(4);
    ItemCliItemFind(3)->internalFlags |= ITEM_FLAG_INTERNAL_ASSIGNED;
    ItemCliAssignStart(3, 2500, 7);
    ASSERT_TRUE(ItemCliAssignFind(3));
    EXPECT_EQ(ItemCliAssignFind(3)->assignee, 7u);
    Advance(2499);
    EXPECT_TRUE(Assigned(3));
    Advance(1);
    EXPECT_FALSE(Assigned(3));
    EXPECT_FALSE(ItemCliAssignFind(3));

    // A delay of 0 ends the assignment inside the start.
    ItemCliItemFind(4)->internalFlags |= ITEM_FLAG_INTERNAL_ASSIGNED;
    ItemCliAssignStart(4, 0, 7);
    EXPECT_FALSE(Assigned(4));
    EXPECT_FALSE(ItemCliAssignFind(4));

    // Unassigning and destroying the item take the timer with them.
    ItemCliItemFind(4)->internalFlags |= ITEM_FLAG_INTERNAL_ASSIGNED;
    ItemCliAssignStart(4, 900, 8);
    ItemCliUnassign(4);
    EXPECT_FALSE(ItemCliAssignFind(4));
    ItemCliItemFind(3)->internalFlags |= ITEM_FLAG_INTERNAL_ASSIGNED;
    ItemCliAssignStart(3, 900, 8);
    ASSERT_TRUE(ItemCliItemDestroy(3));
    EXPECT_FALSE(ItemCliAssignFind(3));
    Advance(1000);
}

TEST_F(ItemCliWorldTest, FilesAreAskedForOnceAndAnnouncedWhileTracking) {
    UiMsgRecorder recorder({{UI_MSG_ITEM_RECEIVED, 1}});
    ItemCliTrackItemFiles();
    const uint32_t file = 9001;
    ItemCliFileTableAdd(1, 1, &file);
    ItemCliFileTableAdd(2, 1, &file);
    EXPECT_TRUE(ItemCliContextGet()->files.Find(file));
    // Nothing is downloading here, so the idle callback ran inside the first add.
    EXPECT_EQ(recorder.records, (std::vector<UiMsgRecorder::Record>{{UI_MSG_ITEM_RECEIVED, {1}}}));
    EXPECT_FALSE(ItemCliContextGet()->filesWaiting);

    // The clear step ends tracking and forgets the files: they are asked for again, without notice.
    ItemCliReset();
    EXPECT_FALSE(ItemCliContextGet()->files.Find(file));
    ItemCliFileTableAdd(3, 1, &file);
    EXPECT_TRUE(ItemCliContextGet()->files.Find(file));
    EXPECT_EQ(recorder.records.size(), 1u);
    EXPECT_TRUE(ItemCliContextGet()->pendingItems.Count() == 0);

    // File 0 names nothing: refused with a log line, nothing asked for.
    CallLogClear();
    CLogCapture log;
    const uint32_t files[] = {9002, 0};
    ItemCliFileTableAdd(4, 2, files);
    EXPECT_TRUE(CallLines().empty());
    EXPECT_EQ(log.Lines().size(), 1u);
}

TEST_F(ItemCliWorldTest, MarketPagesTakeThePendingEntries) {
    TimeContextSetRealTime(0x01D0000000000000, kit.Time(WORLD_SYNC)); // the kit's context clock
    UiMsgRecorder recorder({{UI_MSG_MARKET_PAGE_CHANGED, 1}});
    ItemCliMarketAddEntry(20, 1, 2, 100);
    ItemCliMarketAddEntry(21, 3, 4, 0);
    ItemCliMarketAddEntry(22, 5, 6, 0);
    unsigned now = TimeGetSeconds();
    ASSERT_TRUE(ItemCliMarketSetPage(2, 7));
    ItemCliContext* c = ItemCliContextGet();
    ItemMarketPage* page = c->marketPages[2];
    ASSERT_TRUE(page);
    ASSERT_EQ(page->entries.Count(), 3u);
    EXPECT_EQ(page->value, 7u);
    EXPECT_LE(now - 100 - page->entries[0].time, 1u);
    EXPECT_LE(now - page->entries[1].time, 1u);
    EXPECT_EQ(c->marketPending.Count(), 0u);

    // Removing the first item moves the last into its place.
    ItemCliMarketRemoveItem(20);
    ASSERT_EQ(page->entries.Count(), 2u);
    EXPECT_EQ(page->entries[0].itemId, 22u);
    EXPECT_EQ(page->entries[1].itemId, 21u);

    // A page set with nothing pending is emptied and keeps the new value; pages above 5 are refused.
    ASSERT_TRUE(ItemCliMarketSetPage(2, 9));
    EXPECT_EQ(page->entries.Count(), 0u);
    EXPECT_EQ(page->value, 9u);
    CLogCapture log;
    EXPECT_FALSE(ItemCliMarketSetPage(6, 1));
    EXPECT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(recorder.records, (std::vector<UiMsgRecorder::Record>{{UI_MSG_MARKET_PAGE_CHANGED, {2}},
                                                                    {UI_MSG_MARKET_PAGE_CHANGED, {2}},
                                                                    {UI_MSG_MARKET_PAGE_CHANGED, {2}}}));
    ItemCliReset(); // releases the page with its notice
    EXPECT_EQ(recorder.records.size(), 4u);
    EXPECT_FALSE(c->marketPages[2]);
}

TEST_F(ItemCliWorldTest, ItemAgentsJoinTheirItemAndView) {
    MakeItem(6);
    ItemCliItemFind(6)->internalFlags |= ITEM_FLAG_INTERNAL_ASSIGNED;
    ItemCliAssignStart(6, 5000, 12);
    ItemCliRegisterAgentFactory(); // after the kit's own factories
    IAgent::CreateFields fields = AgTestKit::Standing(40, ITEM_AGENTDEF, 100, 100);
    fields.defData = 6;
    ASSERT_TRUE(kit.Create(fields));
    kit.Deliver();
    EXPECT_EQ(ItemCliItemFind(6)->agentId, 40u);
    std::vector<std::string> lines = CallLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ItemViewCreate 40 6 12"), lines.end());

    // The release clears the view's assignee; the agent's removal releases the view.
    ItemCliUnassign(6);
    kit.Remove(40);
    kit.Deliver();
    EXPECT_EQ(ItemCliItemFind(6)->agentId, 0u);
    lines = CallLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ItemViewAssignee 40 0"), lines.end());
    EXPECT_EQ(lines.back(), "ItemViewRelease 40");
}

} // namespace ItemCliWorldTest
