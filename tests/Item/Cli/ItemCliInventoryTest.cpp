/*
 * Drives the client's inventories by direct calls, with no server: a test builds items, bags and
 * an inventory, changes them, and checks the UI messages, the getters and in places the structures
 * themselves. All state lives in a property context that is made before each test and destroyed
 * after it, so ids and table indexes start afresh. The message lists are compared whole, so their
 * order is part of what the tests hold fixed.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Base/Rtl/Prop.h"
#include "GameState/GameStateHandOvers.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Support/UiMsgRecorder.h"

namespace ItemCliInventoryTest {

using ItemClient::CBag;
using ItemClient::CItem;
using Record = UiMsgRecorder::Record;

// Not 0, because ItemCliGetItemInventory answers 0 for an item that is in no inventory.
constexpr uint32_t INV = 30;

class ItemCliInventoryTest : public testing::Test {
protected:
    void SetUp() override {
        // Registered before the context is created, so that the new context has the item module's
        // part in it.
        ItemCliRegisterContext();
        m_context = PropContextCreate(0);
        PropContextSet(m_context);
    }
    void TearDown() override {
        PropContextDestroy(m_context);
        PropContextSet(nullptr);
    }

    // The definition id is the item id plus 1000, which the search by definition relies on. The
    // checks are EXPECT because ASSERT can't be used in a function that returns a value.
    static CItem* MakeItem(ItemId itemId, unsigned type, uint32_t flags = 0) {
        ItemCliSummary summary = {itemId, 0, (uint8_t)type, 0, 0, 0, 0, flags, 0};
        bool existed;
        EXPECT_TRUE(ItemCliItemSet(summary, &existed));
        EXPECT_TRUE(ItemCliItemSetDetail(itemId, itemId + 1000, 1, TextEncodeId(500), 0, nullptr));
        return ItemCliItemFind(itemId);
    }

    // The steps have this order because the bag must know its kind, slot and size before the
    // inventory takes it. Without a bagItem the bag stands for no item.
    static CBag* MakeBag(ItemCliInventory* inventory, unsigned kind, int bagSlot, uint32_t bagId, uint32_t size,
                         CItem* bagItem = nullptr) {
        CBag* bag = ItemCliBagCreate();
        EXPECT_TRUE(ItemCliBagInitialize(bag, kind, bagSlot, bagId, size, bagItem));
        EXPECT_TRUE(ItemCliAddBag(inventory, bag));
        return bag;
    }

    // By default this is the player's inventory, the one read by the getters that take no
    // inventory id.
    static ItemCliInventory* MakeInventory(bool nonPlayer = false) {
        EXPECT_TRUE(ItemCliInventoryCreate(INV, nonPlayer));
        return ItemCliInventoryFind(INV);
    }

    PropContext* m_context = nullptr;
};

// Beside each code is the number of words kept. An equip message holds inventory, item, slot and
// whether the item is shown; a bag message holds inventory, item, bag slot and slot.
const std::initializer_list<std::pair<unsigned, unsigned>> kEquipMessages = {
    {UI_MSG_ITEM_EQUIPPED, 4}, {UI_MSG_ITEM_UNEQUIPPED, 3}, {UI_MSG_BAG_ITEM_ADDED, 4}, {UI_MSG_BAG_ITEM_REMOVED, 4}};

TEST_F(ItemCliInventoryTest, EquipmentMessagesAndVisibility) {
    ItemCliInventory* inventory = MakeInventory(true);
    // The equipment bag sits at ITEM_BAG_SLOTS, one past the last ordinary bag slot, which is why
    // the removal message below names bag 21.
    CBag* equip = MakeBag(inventory, ITEM_BAG_KIND_EQUIP, ITEM_BAG_SLOTS, 1, ITEM_EQUIP_SLOTS);
    CItem* sword = MakeItem(1, 2, ITEM_FLAG_TWO_HANDED);
    CItem* shield = MakeItem(2, 12);
    {
        UiMsgRecorder recorder(kEquipMessages);
        ASSERT_TRUE(ItemCliPutItem(inventory, sword, equip, 0));
        EXPECT_EQ(recorder.records, (std::vector<Record>{{UI_MSG_ITEM_EQUIPPED, {INV, 1, 0, 1}}}));
        recorder.records.clear();
        ASSERT_TRUE(ItemCliPutItem(inventory, shield, equip, 1));
        // The off hand is hidden behind a two-handed main hand; the main hand is shown again.
        EXPECT_EQ(recorder.records, (std::vector<Record>{{UI_MSG_ITEM_EQUIPPED, {INV, 2, 1, 0}},
                                                         {UI_MSG_ITEM_EQUIPPED, {INV, 1, 0, 1}}}));
        recorder.records.clear();
        // Taking the shield off reports the main hand once more, between the unequip message and
        // the removal from the bag.
        ASSERT_TRUE(ItemCliRemoveItem(inventory, shield, equip, 1));
        EXPECT_EQ(recorder.records, (std::vector<Record>{{UI_MSG_ITEM_UNEQUIPPED, {INV, 2, 1}},
                                                         {UI_MSG_ITEM_EQUIPPED, {INV, 1, 0, 1}},
                                                         {UI_MSG_BAG_ITEM_REMOVED, {INV, 2, 21, 1}}}));
        // The shield goes back on so that the carried item below finds both hands filled.
        ASSERT_TRUE(ItemCliPutItem(inventory, shield, equip, 1));
    }
    // A carried item of type 6 takes the main hand's place: both hands report hidden, the carried item shown.
    CItem* torch = MakeItem(3, 6);
    // Made after the shield was put back, so its messages are not in this list.
    UiMsgRecorder recorder(kEquipMessages);
    ItemCliSetCarriedItem(inventory, torch);
    EXPECT_EQ(recorder.records, (std::vector<Record>{{UI_MSG_ITEM_EQUIPPED, {INV, 1, 0, 0}},
                                                     {UI_MSG_ITEM_EQUIPPED, {INV, 3, 0, 1}},
                                                     {UI_MSG_ITEM_EQUIPPED, {INV, 2, 1, 0}}}));
    // Starts as true so that the false below must have been written by the call.
    bool visible = true;
    EXPECT_EQ(ItemCliGetEquippedItem(INV, 1, &visible), 2u);
    EXPECT_FALSE(visible);
    EXPECT_EQ(ItemCliGetEquippedItem(INV, 4, &visible), 0u);
    EXPECT_EQ(ItemCliGetEquipSlot(2), 1u);
    EXPECT_EQ(ItemCliGetItemBag(2), ITEM_BAG_SLOTS);
}

TEST_F(ItemCliInventoryTest, WeaponSets) {
    ItemCliInventory* inventory = MakeInventory();
    CBag* pack = MakeBag(inventory, ITEM_BAG_KIND_BASIC, 0, 1, 4);
    CBag* storage = MakeBag(inventory, ITEM_BAG_KIND_STORAGE, 8, 2, 4);
    CItem* axe = MakeItem(1, 2, ITEM_FLAG_TWO_HANDED);
    CItem* shield = MakeItem(2, 12);
    ASSERT_TRUE(ItemCliPutItem(inventory, axe, pack, 0));
    ASSERT_TRUE(ItemCliPutItem(inventory, shield, pack, 1));
    ASSERT_TRUE(ItemCliAssignWeaponSet(inventory, 0, axe, shield));
    ASSERT_TRUE(ItemCliAssignWeaponSet(inventory, 2, axe, nullptr));
    // Bit n stands for set n: sets 0 and 2 give 1 + 4 = 5.
    EXPECT_EQ(ItemCliGetWeaponSetMask(1), 0x5u);
    ItemCliWeaponSet set;
    ItemCliGetWeaponSet(0, &set);
    EXPECT_EQ(set.main, 1u);
    EXPECT_EQ(set.off, 0u); // hidden behind the two-handed main item

    UiMsgRecorder recorder({{UI_MSG_ITEM_WEAPON_SETS_CHANGED, 3}, {UI_MSG_WEAPON_SET_SLOT_CHANGED, 2}});
    // An item in storage can't stay in a weapon set. The axe leaves its sets one by one, so the
    // mask goes from 5 to 4 and then to 0, and each step is followed by the message for the set
    // that changed.
    ASSERT_TRUE(ItemCliMoveItem(axe, storage, 3));
    EXPECT_EQ(recorder.records, (std::vector<Record>{{UI_MSG_ITEM_WEAPON_SETS_CHANGED, {INV, 1, 0x4}},
                                                     {UI_MSG_WEAPON_SET_SLOT_CHANGED, {INV, 0}},
                                                     {UI_MSG_ITEM_WEAPON_SETS_CHANGED, {INV, 1, 0}},
                                                     {UI_MSG_WEAPON_SET_SLOT_CHANGED, {INV, 2}}}));
    ItemCliGetWeaponSet(0, &set);
    EXPECT_EQ(set.main, 0u);
    // The shield was in the set all along and shows again once the two-handed item is gone.
    EXPECT_EQ(set.off, 2u);
    EXPECT_EQ(ItemCliGetStorageBagCount(), 1u);
    EXPECT_TRUE(ItemCliSetActiveWeaponSet(inventory, 3));
    EXPECT_EQ(ItemCliGetActiveWeaponSet(), 3u);
    // There are four sets, 0 to 3; one past the last is refused with false here, while
    // ItemCliGetWeaponSet treats it as fatal.
    EXPECT_FALSE(ItemCliSetActiveWeaponSet(inventory, 4));
}

TEST_F(ItemCliInventoryTest, NonPlayerInventoriesHaveNoWeaponSets) {
    ItemCliInventory* inventory = MakeInventory(true);
    CBag* pack = MakeBag(inventory, ITEM_BAG_KIND_BASIC, 0, 1, 2);
    CItem* axe = MakeItem(1, 2);
    ASSERT_TRUE(ItemCliPutItem(inventory, axe, pack, 0));
    UiMsgRecorder recorder(
        {{UI_MSG_ITEM_WEAPON_SETS_CHANGED, 3}, {UI_MSG_WEAPON_SET_SLOT_CHANGED, 2}, {UI_MSG_WEAPON_SET_CHANGED, 2}});
    // Both calls report success yet change nothing and send no message, so the result alone
    // doesn't say that a set was stored.
    EXPECT_TRUE(ItemCliAssignWeaponSet(inventory, 1, axe, nullptr));
    EXPECT_TRUE(ItemCliSetActiveWeaponSet(inventory, 2));
    EXPECT_EQ(axe->weaponSetMask, 0u);
    EXPECT_EQ(inventory->activeWeaponSet, 0u);
    EXPECT_TRUE(recorder.records.empty());
}

TEST_F(ItemCliInventoryTest, BagsAndTheirAccessors) {
    ItemCliInventory* inventory = MakeInventory();
    CItem* bagItem = MakeItem(9, ITEM_TYPE_BAG);
    CItem* potion = MakeItem(4, 11);
    CItem* gem = MakeItem(5, 11);
    CBag* bag = ItemCliBagCreate();
    ASSERT_TRUE(ItemCliBagInitialize(bag, ITEM_BAG_KIND_BASIC, 0, 77, 3, bagItem));
    // The bag is in no inventory yet, so the potion goes in with a null one, and its message comes
    // only when the bag is placed.
    ASSERT_TRUE(ItemCliPutItem(nullptr, potion, bag, 2));
    {
        UiMsgRecorder recorder({{UI_MSG_BAG_ADDED, 3}, {UI_MSG_BAG_ITEM_ADDED, 4}, {UI_MSG_BAG_RESIZED, 3}});
        // The bag was initialized for slot 0 but is placed in 1, and the messages name the new
        // slot: first the bag, then the item inside it.
        ASSERT_TRUE(ItemCliPutCarriedBag(inventory, bag, 1));
        EXPECT_EQ(recorder.records,
                  (std::vector<Record>{{UI_MSG_BAG_ADDED, {INV, 1, 9}}, {UI_MSG_BAG_ITEM_ADDED, {INV, 4, 1, 2}}}));
        recorder.records.clear();
        // A grown bag adds empty slots.
        ItemCliResizeBag(bag, 5);
        EXPECT_EQ(recorder.records, (std::vector<Record>{{UI_MSG_BAG_RESIZED, {INV, 1, 5}}}));
    }
    EXPECT_TRUE(ItemCliIsInInventory(4));
    // Slot 4 exists only since the bag grew from 3 to 5 slots.
    ASSERT_TRUE(ItemCliPutItem(inventory, gem, bag, 4));
    EXPECT_EQ(ItemCliGetBagId(1), 77u);
    // -1 is accepted and means no bag; anything lower is a caller's error, as the death test
    // shows.
    EXPECT_EQ(ItemCliGetBagId(-1), 0u);
    EXPECT_EQ(ItemCliGetBagItemId(1), 9u);
    EXPECT_EQ(ItemCliGetBagSize(1), 5u);
    EXPECT_EQ(ItemCliGetBagItemCount(1), 2u);
    EXPECT_EQ(ItemCliGetBagSize(2), 0u);
    TArray<ItemId> items;
    ItemCliGetBagItems(1, &items);
    // One entry per slot, with 0 for an empty one, so an item's position in the list is its slot.
    EXPECT_EQ(std::vector<ItemId>(items.Ptr(), items.Term()), (std::vector<ItemId>{0, 0, 4, 0, 5}));
    uint32_t bagSlot, count;
    ItemCliGetBagInfo(9, &bagSlot, &count);
    EXPECT_EQ(bagSlot, 1u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(ItemCliGetItemInventory(9), INV);
    EXPECT_EQ(ItemCliFindItemByDef(1005, 0), 5u);
    EXPECT_EQ(ItemCliFindItemByDef(1004, 0), 4u);
    // The second argument is the item to search on from, with 0 for the start. Nothing with this
    // definition follows item 4.
    EXPECT_EQ(ItemCliFindItemByDef(1004, 4), 0u);
    ItemId carried[4];
    ItemCliGetCarriedItems(INV, 4, carried, &count);
    EXPECT_EQ(std::vector<ItemId>(carried, carried + count), (std::vector<ItemId>{4, 5}));
    EXPECT_FALSE(ItemCliIsBackpackBag(5));
    EXPECT_TRUE(ItemCliIsBackpackBag(4));

    ItemCliCompactBag(bag);
    // The items close up in their old order: the potion moves from slot 2 to 0 and the gem from 4
    // to 1.
    EXPECT_EQ(ItemCliGetSlot(4), 0u);
    EXPECT_EQ(ItemCliGetSlot(5), 1u);
    // Slot 3 is empty, so the swap is a plain move and leaves slot 1 without a bag.
    ASSERT_TRUE(ItemCliSwapCarriedBags(inventory, 1, 3));
    EXPECT_EQ(ItemCliGetBagId(3), 77u);
    EXPECT_EQ(ItemCliGetBagId(1), 0u);
    ItemCliAddGold(inventory, 500);
    ItemCliAddGold(inventory, -200);
    EXPECT_EQ(ItemCliGetGold(), 300u);
    // A carried bag slot past the last is no place for a bag.
    CBag* stray = ItemCliBagCreate();
    ASSERT_TRUE(ItemCliBagInitialize(stray, ITEM_BAG_KIND_STORAGE, 25, 78, 1, nullptr));
    EXPECT_FALSE(ItemCliAddBag(inventory, stray));
    EXPECT_EQ(ItemCliGetStorageBagCount(), 0u);
}

// Shrinking a bag below an occupied slot takes that item out first; destroying an inventory leaves no item
// pointing into it or its bags.
TEST_F(ItemCliInventoryTest, ShrinkingAndDestroyingDetachTheItems) {
    ItemCliInventory* inventory = MakeInventory();
    CBag* pack = MakeBag(inventory, ITEM_BAG_KIND_BASIC, 0, 1, 4);
    CBag* equip = MakeBag(inventory, ITEM_BAG_KIND_EQUIP, ITEM_BAG_SLOTS, 2, ITEM_EQUIP_SLOTS);
    CItem* kept = MakeItem(1, 11);
    CItem* dropped = MakeItem(2, 2);
    CItem* worn = MakeItem(3, 2);
    ASSERT_TRUE(ItemCliPutItem(inventory, kept, pack, 0));
    ASSERT_TRUE(ItemCliPutItem(inventory, dropped, pack, 3));
    ASSERT_TRUE(ItemCliPutItem(inventory, worn, equip, 0));
    ASSERT_TRUE(ItemCliAssignWeaponSet(inventory, 1, dropped, nullptr));
    {
        UiMsgRecorder recorder({{UI_MSG_BAG_ITEM_REMOVED, 4}, {UI_MSG_BAG_RESIZED, 3}});
        // Slot 3 is lost when the size drops to 2, so its item is reported as removed before the
        // bag is reported as resized.
        ItemCliResizeBag(pack, 2);
        EXPECT_EQ(recorder.records,
                  (std::vector<Record>{{UI_MSG_BAG_ITEM_REMOVED, {INV, 2, 0, 3}}, {UI_MSG_BAG_RESIZED, {INV, 0, 2}}}));
    }
    EXPECT_EQ(dropped->bag, nullptr);
    EXPECT_FALSE(ItemCliIsInInventory(2));
    // Leaving the bag also took the item out of weapon set 1.
    EXPECT_EQ(dropped->weaponSetMask, 0u);
    EXPECT_EQ(pack->itemCount, 1u);
    EXPECT_EQ(ItemCliGetSlot(1), 0u);

    ASSERT_TRUE(ItemCliInventoryDestroy(INV));
    EXPECT_FALSE(ItemCliHasPlayerInventory());
    EXPECT_EQ(kept->bag, nullptr);
    EXPECT_EQ(worn->bag, nullptr);
    EXPECT_EQ(equip->inventory, nullptr);
    EXPECT_EQ(equip->itemCount, 0u);
    EXPECT_FALSE(ItemCliIsInInventory(3));
    EXPECT_EQ(ItemCliGetItemInventory(3), 0u);
    // The bag table reuses the freed index; the equipment bag stays until the clear step.
    EXPECT_EQ(ItemCliBagFind(2), equip);
    EXPECT_EQ(ItemCliBagFind(1), nullptr);
    // The pack was created first and had index 0, which is free again after the inventory's end.
    EXPECT_EQ(ItemCliBagCreate(), ItemCliContextGet()->bagArray[0]);
    // The worn item outlives the inventory and can still be destroyed, since it no longer points
    // to a bag.
    ASSERT_TRUE(ItemCliItemDestroy(3));
}

TEST_F(ItemCliInventoryTest, EquipSpecClampsTheUnlockCount) {
    ItemCliInventory* inventory = MakeInventory();
    // Only the first row is given; the language fills the others with zeros.
    const uint32_t entries[ITEM_EQUIP_SPEC_ENTRIES][7] = {{2, 17, 200, 5, 6, 7, 99}};
    ItemCliFillEquipSpec(INV, 1, entries); // not requested: ignored
    EXPECT_FALSE(ItemCliIsEquipSpecReady(INV));
    ItemCliRequestEquipSpecAlloc(inventory);
    UiMsgRecorder recorder({{UI_MSG_EQUIP_SPEC_READY, 1}});
    ItemCliFillEquipSpec(INV, 9, entries);
    EXPECT_EQ(recorder.records, (std::vector<Record>{{UI_MSG_EQUIP_SPEC_READY, {INV}}}));
    uint8_t spec[200];
    ASSERT_TRUE(ItemCliGetEquipSpec(INV, spec));
    uint32_t words[50];
    memcpy(words, spec, sizeof words);
    EXPECT_EQ(words[0], 7u);
    // The third word is limited from 200 to 3, and the count above from 9 to 7; the other words
    // come through unchanged, even the 99.
    EXPECT_EQ(std::vector<uint32_t>(words + 1, words + 8), (std::vector<uint32_t>{2, 17, 3, 5, 6, 7, 99}));
    EXPECT_FALSE(ItemCliIsEquipSpecReady(INV + 1));
}

using ItemCliInventoryDeathTest = ItemCliInventoryTest;

// Each EXPECT_DEATH runs its call in a child process and matches the text of the failed check, so
// the inventory here survives every one. The suite name ends in DeathTest so that googletest runs
// it ahead of the others.
TEST_F(ItemCliInventoryDeathTest, CallerErrorsAreFatal) {
    MakeInventory();
    EXPECT_DEATH(ItemCliGetBagId(-2), "bagSlot >= 0");
    EXPECT_DEATH(ItemCliGetBagSize(21), "bagSlot < ITEM_BAG_SLOTS");
    ItemCliWeaponSet set;
    EXPECT_DEATH(ItemCliGetWeaponSet(4, &set), "set < ITEM_PLAYER_EQUIP_SETS");
    bool visible;
    EXPECT_DEATH(ItemCliGetEquippedItem(INV, 9, &visible), "slot < ITEM_EQUIP_SLOTS");
    EXPECT_DEATH(ItemCliGetEquippedItem(INV + 1, 0, &visible), "inventory");
    // 12 is no existing item, so the search has no place to go on from.
    EXPECT_DEATH(ItemCliFindItemByDef(1, 12), "prevItem");
}

} // namespace ItemCliInventoryTest
