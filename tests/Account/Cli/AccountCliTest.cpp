// The account context: unlocks and promotion timers as the server's messages set them, hostile values refused.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Account/Cli/AccountCliForTest.h"
#include "Account/Cli/AccountCliLocal.h"
#include "Base/Rtl/Prop.h"
#include "GameState/GameStateHandOvers.h"
#include "Item/Cli/ItemCli.h"
#include "Support/LogCount.h"
#include "Support/UiMsgRecorder.h"

namespace AccountCliTest {

unsigned s_now = 10000;
unsigned Now() {
    return s_now;
}

class AccountCliTest : public testing::Test {
protected:
    void SetUp() override {
        AccountCliRegisterContext();
        m_context = PropContextCreate(0);
        PropContextSet(m_context);
        AccountCliSetClockForTest(Now);
        s_now = 10000;
    }
    void TearDown() override {
        PropContextDestroy(m_context);
        PropContextSet(nullptr);
    }
    using Handler = bool (*)(const void*, void*);
    static void Server(Handler handler, std::vector<uint32_t> record) { EXPECT_TRUE(handler(record.data(), nullptr)); }
    static std::vector<uint32_t> Words(unsigned unlockIndex) {
        unsigned count;
        const uint32_t* words;
        EXPECT_TRUE(AccountCliUnlockGetData(unlockIndex, &count, &words));
        return std::vector<uint32_t>(words, words + count);
    }
    static std::vector<uint32_t> Bits(const TBitArray* bits) {
        return std::vector<uint32_t>(bits->Ptr(), bits->Ptr() + bits->Count());
    }

    PropContext* m_context = nullptr;
    UiMsgRecorder recorder{{{UI_MSG_PVP_ITEM_UNLOCK_REMOVED, 1},
                            {UI_MSG_PVP_UNLOCKS_LOADED, 0},
                            {UI_MSG_ACCOUNT_TIMER_UPDATE, 4},
                            {UI_MSG_ACCOUNT_TIMER_REMOVED, 1},
                            {UI_MSG_ACCOUNT_TIMER_NOTICE, 3},
                            {UI_MSG_ACCOUNT_UNLOCK_NOTICE, 4},
                            {UI_MSG_SKILL_UNLOCKED, 2}}};
};

TEST_F(AccountCliTest, PvpUnlockOverridesKeepOneEntryPerIndex) {
    // Index 7 twice with different word counts: one entry, pointing at the second copy; quiet, so no name is built.
    Server(CharMsgAccountPvpUnlockSet, {25, 7, 1, 2, 11, 12});
    Server(CharMsgAccountPvpUnlockSet, {25, 3, 1, 1, 30});
    Server(CharMsgAccountPvpUnlockSet, {25, 7, 1, 3, 21, 22, 23});
    EXPECT_EQ(Words(7), (std::vector<uint32_t>{21, 22, 23}));
    Server(CharMsgAccountPvpUnlockSet, {25, 7, 1, 3, 31, 32, 33}); // same count: overwritten in place
    EXPECT_EQ(Words(7), (std::vector<uint32_t>{31, 32, 33}));
    EXPECT_EQ(Words(3), (std::vector<uint32_t>{30}));
    EXPECT_EQ(Bits(AccountCliGetPvpUnlockBits()), (std::vector<uint32_t>{0x88}));

    // 17 without the bit is ignored; with it, the entry goes and later ones move down.
    Server(CharMsgAccountPvpUnlockRemove, {17, 5});
    EXPECT_TRUE(recorder.records.empty());
    Server(CharMsgAccountPvpUnlockRemove, {17, 3});
    EXPECT_EQ(recorder.records, (std::vector<UiMsgRecorder::Record>{{UI_MSG_PVP_ITEM_UNLOCK_REMOVED, {3}}}));
    EXPECT_EQ(Words(7), (std::vector<uint32_t>{31, 32, 33}));
    EXPECT_EQ(Words(3), std::vector<uint32_t>{}); // the constant record's words again
    EXPECT_EQ(Bits(AccountCliGetPvpUnlockBits()), (std::vector<uint32_t>{0x80}));
}

TEST_F(AccountCliTest, AnAnnouncedUnlockCarriesItsName) {
    ItemCliRegisterContext();
    PropContextDestroy(m_context);
    m_context = PropContextCreate(0);
    PropContextSet(m_context);
    constexpr unsigned words = sizeof(AccountPvpUnlockMsg) / 4;
    recorder.Listen(UI_MSG_PVP_ITEM_UNLOCKED, words);
    Server(CharMsgAccountPvpUnlockSet, {25, 0, 0, 1, 5});
    std::vector<UiMsgRecorder::Record> seen = recorder.Of(UI_MSG_PVP_ITEM_UNLOCKED);
    ASSERT_EQ(seen.size(), 1u);
    AccountPvpUnlockMsg msg;
    memcpy(&msg, seen[0].words.data(), sizeof msg);
    EXPECT_EQ(msg.unlockIndex, 0u);
    ASSERT_TRUE(msg.name);           // built from the override's word by the item client
    EXPECT_EQ(msg.firstWord, 6000u); // the constant record's first word: its picture's model file
    // A record without a picture (5) keeps the unlock and refuses its notice with a line.
    CLogCount errors(LOG_TYPE_ERROR, u"AccountCliUnlockStore: PvP unlock 5 has no picture file (0)");
    Server(CharMsgAccountPvpUnlockSet, {25, 5, 0, 1, 5});
    EXPECT_EQ(recorder.Of(UI_MSG_PVP_ITEM_UNLOCKED).size(), 1u);
    EXPECT_EQ(errors.Count(), 1u);
    EXPECT_EQ(Words(5), std::vector<uint32_t>{5});
}

TEST_F(AccountCliTest, CommittingStagedUnlocksReplacesTheLiveOnes) {
    Server(CharMsgAccountPvpUnlockSet, {25, 7, 1, 1, 70});
    EXPECT_FALSE(AccountCliPvpUnlocksLoaded());
    // 27 without 26: the live data empties and the flag is set.
    Server(CharMsgAccountPvpUnlocksCommit, {27});
    EXPECT_TRUE(AccountCliPvpUnlocksLoaded());
    EXPECT_TRUE(Bits(AccountCliGetPvpUnlockBits()).empty());
    EXPECT_EQ(Words(7), std::vector<uint32_t>{});

    // Staged in any order, found by index once committed; a reset forgets what is staged only.
    Server(CharMsgAccountPvpUnlockStage, {26, 40, 2, 401, 402});
    Server(CharMsgAccountPvpUnlockStage, {26, 2, 1, 21});
    EXPECT_TRUE(Bits(AccountCliGetPvpUnlockBits()).empty());
    Server(CharMsgAccountPvpUnlocksCommit, {27});
    EXPECT_EQ(Words(40), (std::vector<uint32_t>{401, 402}));
    EXPECT_EQ(Words(2), (std::vector<uint32_t>{21}));
    Server(CharMsgAccountPvpUnlockStage, {26, 9, 1, 90});
    AccountCliReset();
    Server(CharMsgAccountPvpUnlocksCommit, {27});
    EXPECT_EQ(Words(40), std::vector<uint32_t>{});
    EXPECT_EQ(recorder.Of(UI_MSG_PVP_UNLOCKS_LOADED).size(), 3u);
}

TEST_F(AccountCliTest, AccountAndSkillUnlockBits) {
    Server(CharMsgAccountUnlockSet, {23, 40, 1, 2, 3, 0});
    Server(CharMsgAccountUnlockSet, {23, 3, 1, 2, 3, 1}); // quiet
    EXPECT_EQ(Bits(AccountCliGetAccountUnlockBits()), (std::vector<uint32_t>{0x8, 0x100}));
    EXPECT_EQ(recorder.records, (std::vector<UiMsgRecorder::Record>{{UI_MSG_ACCOUNT_UNLOCK_NOTICE, {40, 1, 2, 3}}}));
    Server(CharMsgAccountUnlockCleared, {16, 40});
    EXPECT_EQ(Bits(AccountCliGetAccountUnlockBits()), (std::vector<uint32_t>{0x8}));
    Server(CharMsgAccountUnlocksLoaded, {24, 0});
    EXPECT_TRUE(Bits(AccountCliGetAccountUnlockBits()).empty());
    Server(CharMsgAccountUnlocksLoaded, {24, 2, 5, 0});
    EXPECT_EQ(Bits(AccountCliGetAccountUnlockBits()), (std::vector<uint32_t>{5}));

    Server(CharMsgAccountSkillUnlocked, {28, 33, 1});
    Server(CharMsgAccountSkillUnlocksLoaded, {29, 1, 6});
    Server(CharMsgAccountSkillUnlockCleared, {18, 2});
    EXPECT_EQ(Bits(AccountCliGetSkillUnlockBits()), (std::vector<uint32_t>{2})); // 29 replaced skill 33
    EXPECT_EQ(recorder.Of(UI_MSG_SKILL_UNLOCKED),
              (std::vector<UiMsgRecorder::Record>{{UI_MSG_SKILL_UNLOCKED, {33, 1}}}));
}

TEST_F(AccountCliTest, HostileValuesAreRefusedAndLogged) {
    CLogCount errors(LOG_TYPE_ERROR);
    Server(CharMsgAccountPvpUnlockSet, {25, 390, 0, 1, 5});
    Server(CharMsgAccountPvpUnlockStage, {26, 0xFFFF, 1, 5});
    Server(CharMsgAccountSkillUnlocked, {28, 3434, 0});
    Server(CharMsgAccountSkillUnlockCleared, {18, 0xFFFF});
    Server(CharMsgAccountTimerSet, {20, 10, 100, 100});
    Server(CharMsgAccountTimerShorten, {21, 255, 1});
    Server(CharMsgAccountTimerRemove, {19, 10});
    EXPECT_EQ(errors.Count(), 7u);
    EXPECT_TRUE(recorder.records.empty());
    EXPECT_TRUE(Bits(AccountCliGetPvpUnlockBits()).empty());
    EXPECT_TRUE(Bits(AccountCliGetSkillUnlockBits()).empty());
    EXPECT_EQ(AccountCliPromotionGetFirst(), ACCOUNT_PROMOTIONS);
    // Removing an index past the bits, and a timer that does not exist, is no error.
    Server(CharMsgAccountPvpUnlockRemove, {17, 0xFFFF});
    Server(CharMsgAccountTimerShorten, {21, 4, 1});
    Server(CharMsgAccountTimerRemove, {19, 4});
    EXPECT_EQ(errors.Count(), 7u);
}

TEST_F(AccountCliTest, TimersAnnounceEachThresholdOnce) {
    // 1000 s left: 2700 and 1800 count as announced at creation.
    Server(CharMsgAccountTimerSet, {20, 3, 1000, 5000});
    EXPECT_EQ(AccountCliPromotionGetFirst(), 3u);
    EXPECT_EQ(recorder.records,
              (std::vector<UiMsgRecorder::Record>{{UI_MSG_ACCOUNT_TIMER_UPDATE, {3, 1000, 5000, 15000}}}));
    recorder.records.clear();
    Server(CharMsgAccountTimerShorten, {21, 3, 700}); // still above 600
    EXPECT_TRUE(recorder.records.empty());
    Server(CharMsgAccountTimerShorten, {21, 3, 599});
    EXPECT_EQ(recorder.records, (std::vector<UiMsgRecorder::Record>{{UI_MSG_ACCOUNT_TIMER_NOTICE, {3, 599, 0}}}));
    recorder.records.clear();
    s_now += 550; // one message crosses 300, 60 and 30
    Server(CharMsgAccountTimerShorten, {21, 3, 20});
    EXPECT_EQ(recorder.records, (std::vector<UiMsgRecorder::Record>{{UI_MSG_ACCOUNT_TIMER_NOTICE, {3, 20, 0}},
                                                                    {UI_MSG_ACCOUNT_TIMER_NOTICE, {3, 20, 0}},
                                                                    {UI_MSG_ACCOUNT_TIMER_NOTICE, {3, 20, 0}}}));
    recorder.records.clear();

    // A second timer is announced only as the first; removing the first restarts the next one's first span.
    Server(CharMsgAccountTimerSet, {20, 5, 4000, 9000});
    EXPECT_TRUE(recorder.records.empty());
    Server(CharMsgAccountTimerRemove, {19, 3});
    EXPECT_EQ(recorder.records,
              (std::vector<UiMsgRecorder::Record>{{UI_MSG_ACCOUNT_TIMER_REMOVED, {3}},
                                                  {UI_MSG_ACCOUNT_TIMER_UPDATE, {5, 4000, 9000, 19550}}}));
    EXPECT_EQ(AccountCliPromotionGetFirst(), 5u);
    AccountCliReset();
    EXPECT_EQ(AccountCliPromotionGetFirst(), ACCOUNT_PROMOTIONS);
}

} // namespace AccountCliTest
