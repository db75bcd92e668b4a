#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Composite/Composite.h"
#include "Item/Cli/ItemCliLocal.h"

namespace {

class CpsApiTest : public testing::Test {
protected:
    void SetUp() override {
        ItemCliRegisterContext();
        m_context = PropContextCreate(0);
        PropContextSet(m_context);
    }
    void TearDown() override {
        CompositeShutdown();
        PropContextDestroy(m_context);
        PropContextSet(nullptr);
    }
    static void MakeItem(ItemId itemId, uint32_t file, uint32_t flags, uint8_t tint = 0, uint16_t dye = 0) {
        ItemCliSummary summary = {itemId, file, 3, tint, dye, 0, 0, flags, 10};
        bool existed;
        ASSERT_TRUE(ItemCliItemSet(summary, &existed));
    }
    static HComposite Player(uint32_t appearance) {
        HModel model;
        float scale;
        return CompositeCreatePlayer(0, 0, appearance, {0, 0, 0}, &model, &scale);
    }

    PropContext* m_context = nullptr;
};

constexpr uint32_t CUSTOM_DYE = 0x20000000;

TEST_F(CpsApiTest, SummaryListsCompositeSlotsInItsOrder) {
    CompositeSummary summary;
    MemSet(&summary, 0xff, sizeof summary);
    EXPECT_FALSE(CompositeGetSummary(nullptr, &summary));
    CompositeSummary zero = {};
    EXPECT_EQ(memcmp(&summary, &zero, sizeof summary), 0);

    MakeItem(10, 300, ITEM_FLAG_COMPOSITE | CUSTOM_DYE, 0, 5); // custom dye without a tint byte
    MakeItem(11, 301, ITEM_FLAG_COMPOSITE);
    MakeItem(12, 302, 0); // a model of its own, no component
    MakeItem(13, 303, ITEM_FLAG_COMPOSITE, 9, 1);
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
    EXPECT_EQ(std::vector<uint32_t>(summary.ids, summary.ids + 3), (std::vector<uint32_t>{300, 301, 303}));
    EXPECT_EQ(std::vector<uint32_t>(summary.dyes, summary.dyes + 3), (std::vector<uint32_t>{5, 0, 7}));
    EXPECT_EQ(std::vector<uint32_t>(summary.tints, summary.tints + 3), (std::vector<uint32_t>{43, 0, 9}));
    CompositeProcessPending();
    HandleClose(composite);
}

TEST_F(CpsApiTest, TheCurrentCompositeHoldsAReference) {
    HComposite composite = Player(0x77);
    CompositeSetCurrent(composite);
    CompositeSetCurrent(composite); // set again: must stay alive
    HandleClose(composite);
    CompositeSummary summary;
    ASSERT_TRUE(CompositeGetSummary(nullptr, &summary));
    EXPECT_EQ(summary.appearance, 0x77u);
    CompositeShutdown();
    EXPECT_FALSE(CompositeGetSummary(nullptr, &summary));
}

} // namespace
