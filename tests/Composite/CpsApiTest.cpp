/*
 * Checks the slot calls of a composite from outside: the summary of what it wears, the refresh
 * after an item record changes, and the lifetime of the current composite. Slots name items by id,
 * so a test writes its records with MakeItem, then sets them on composites from Player and closes
 * those handles itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Base/Rtl/Mem.h"
#include "Composite/CpsTestWorld.h"

namespace {

class CpsApiTest : public CpsTestWorld {};

constexpr uint32_t CUSTOM_DYE = 0x20000000;

TEST_F(CpsApiTest, SummaryListsCompositeSlotsInItsOrder) {
    CompositeSummary summary;
    // The 0xff fill proves that a failed call zeroes the whole summary instead of leaving it
    // untouched.
    MemSet(&summary, 0xff, sizeof summary);
    EXPECT_FALSE(CompositeGetSummary(nullptr, &summary));
    CompositeSummary zero = {};
    EXPECT_EQ(memcmp(&summary, &zero, sizeof summary), 0);

    MakeItem(10, 300, ITEM_FLAG_COMPOSITE | CUSTOM_DYE, 3, 0, 5); // custom dye without a tint byte
    MakeItem(11, 301, ITEM_FLAG_COMPOSITE);
    MakeItem(12, 302, 0); // a model of its own, no component
    MakeItem(13, 303, ITEM_FLAG_COMPOSITE, 3, 9, 1);
    MakeItem(14, 304, ITEM_FLAG_COMPOSITE); // a weapon slot is never summarised
    HComposite composite = Player(0x1234);
    CompositeSetSlotItem(composite, 3, 13, 7); // dyed here: the slot's dye, the item's tint byte
    CompositeSetSlotItem(composite, 6, 12, 0);
    CompositeSetSlotItem(composite, 2, 11, 0);
    CompositeSetSlotItem(composite, 4, 10, 0);
    CompositeSetSlotItem(composite, 0, 14, 0);
    CompositeSetSlotItem(composite, 5, 99, 0); // not in the item table
    EXPECT_EQ(CompositeGetSlotItem(composite, 5), 99u);
    ASSERT_TRUE(CompositeGetSummary(composite, &summary));
    EXPECT_EQ(summary.appearance, 0x1234u);
    ASSERT_EQ(summary.count, 3u);
    // Slots 4, 2 and 3, neither in numeric order nor in the order they were set. Item 10 keeps its
    // own dye 5 and its tint 0 is reported as 43; item 13's dye 1 gives way to the slot's 7.
    EXPECT_EQ(std::vector<uint32_t>(summary.ids, summary.ids + 3), (std::vector<uint32_t>{300, 301, 303}));
    EXPECT_EQ(std::vector<uint32_t>(summary.dyes, summary.dyes + 3), (std::vector<uint32_t>{5, 0, 7}));
    EXPECT_EQ(std::vector<uint32_t>(summary.tints, summary.tints + 3), (std::vector<uint32_t>{43, 0, 9}));
    CompositeProcessPending();
    HandleClose(composite);
}

// A changed item record reaches every slot that holds the item.
TEST_F(CpsApiTest, ChangedItemsReachTheirSlots) {
    MakeItem(10, 300, ITEM_FLAG_COMPOSITE);
    HComposite first = Player(0x10), second = Player(0x20);
    CompositeSetSlotItem(first, 2, 10, 0);
    CompositeSetSlotItem(second, 4, 10, 0);
    MakeItem(10, 310, ITEM_FLAG_COMPOSITE, 3, 0, 9);
    // Both slots must follow the rewritten record from this call alone, without being set again.
    ItemCliItemChanged(10);
    CompositeSummary summary;
    for (HComposite composite : {first, second}) {
        ASSERT_TRUE(CompositeGetSummary(composite, &summary));
        ASSERT_EQ(summary.count, 1u);
        EXPECT_EQ(summary.ids[0], 310u);
        EXPECT_EQ(summary.dyes[0], 9u);
    }
    CompositeProcessPending();
    HandleClose(first);
    HandleClose(second);
}

TEST_F(CpsApiTest, TheCurrentCompositeHoldsAReference) {
    HComposite composite = Player(0x77);
    CompositeSetCurrent(composite);
    CompositeSetCurrent(composite); // set again: must stay alive
    // From here the composite lives on the reference CompositeSetCurrent took; a null handle then
    // means the current composite.
    HandleClose(composite);
    CompositeSummary summary;
    ASSERT_TRUE(CompositeGetSummary(nullptr, &summary));
    EXPECT_EQ(summary.appearance, 0x77u);
    CompositeShutdown();
    EXPECT_FALSE(CompositeGetSummary(nullptr, &summary));
}

} // namespace
