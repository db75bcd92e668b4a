// The item requests: records laid out as the item block's client definitions unpack them.
#include <initializer_list>

#include "Const/ConstItem.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Net/Cli/GcGameCmd.h"
#include "Net/Msg/Msg.h"

using namespace ItemClient;

namespace {

// Sends exactly sizeof record bytes, so T must be the complete record or array and not a pointer.
// Without a game connection the request is dropped silently and the caller is not told.
template <typename T> void Send(const T& record) {
    if (MsgConn* conn = GcGameConnGet()) MsgConnSend(conn, sizeof record, &record);
}

// A record of 32-bit words: the id, then one word per field.
void SendWords(std::initializer_list<uint32_t> words) {
    // The length follows from the list: an id with three fields makes four words, 16 bytes. A
    // field left out therefore shortens the record.
    if (MsgConn* conn = GcGameConnGet()) MsgConnSend(conn, (unsigned)(words.size() * sizeof(uint32_t)), words.begin());
}

// Only asserts that the client knows the item; the text is the expression to report. Nothing is
// returned, so callers that need the item look it up themselves.
void NeedItem(ItemId itemId, const char* text) {
    ASSERT_TEXT(ItemCliItemFind(itemId), text);
}

// The bag in a carried slot; -1 names the first of slots 0-4 whose bag has room. Null: none.
CBag* TargetBag(int bagSlot) {
    ItemCliInventory* inventory = ItemCliPlayerInventory();
    if (bagSlot == -1) {
        for (unsigned slot = ITEM_BAG_SLOT_BASIC_FIRST; slot <= ITEM_BAG_SLOT_BASIC_LAST; ++slot) {
            CBag* bag = inventory->bag[slot];
            // The slot array's size is the bag's capacity: with 20 slots, 19 items leave room and
            // 20 do not. Empty bag slots are passed over.
            if (bag && bag->itemCount < bag->items.Count()) return bag;
        }
        return nullptr;
    }
    ASSERT_TEXT(bagSlot >= 0 && bagSlot < (int)ITEM_BAG_SLOTS, "bagSlot < ITEM_BAG_SLOTS");
    return inventory->bag[bagSlot];
}

// The bag an item would move to, or null when the move is pointless or has nowhere to go.
CBag* MoveTarget(ItemId itemId, int bagSlot, unsigned slot) {
    CItem* item = ItemCliItemFind(itemId);
    ASSERT(item);
    CBag* bag = TargetBag(bagSlot);
    // Moving an item onto the place it already holds is treated like a missing bag, so no request
    // goes out for it.
    if (!bag || (item->bag == bag && item->slot == slot)) return nullptr;
    return bag;
}

} // namespace

void ItemCliBookUse(ItemId itemId) {
    NeedItem(itemId, "context->itemTable.Get(itemId)");
    SendWords({101, itemId});
}

void ItemCliBookPageItem(ItemId bookItemId, ItemId pageItemId, unsigned page) {
    NeedItem(bookItemId, "context->itemTable.Get(sourceItemId)");
    NeedItem(pageItemId, "context->itemTable.Get(targetItemId)");
    SendWords({102, bookItemId, pageItemId, page});
}

void ItemCliBookPageTake(ItemId itemId, unsigned page, int bagSlot, unsigned slot) {
    NeedItem(itemId, "context->itemTable.Get(itemId)");
    ASSERT(page < 18);
    ItemCliInventory* inventory = ItemCliPlayerInventory();
    uint32_t bagId = 0;
    // Both -1 and ITEM_BAG_SLOTS mean that no bag is named, and the request then carries bag id 0.
    // An ordinary slot without a bag sends nothing at all.
    if (bagSlot != -1 && bagSlot != (int)ITEM_BAG_SLOTS) {
        ASSERT_TEXT(bagSlot >= 0 && bagSlot < (int)ITEM_BAG_SLOTS, "bagSlot < ITEM_BAG_SLOTS");
        const CBag* bag = inventory->bag[bagSlot];
        if (!bag) return;
        bagId = bag->bagId;
    }
    SendWords({103, itemId, page, bagId, slot});
}

void ItemCliDestroy(ItemId itemId) {
    NeedItem(itemId, "context->itemTable.Get(itemId)");
    SendWords({105, itemId});
}

void ItemCliMixDyes(ItemId itemId, unsigned dyeCount, const ItemId* dyeItemIds) {
    NeedItem(itemId, "context->itemTable.Get(dstItemId)");
    ASSERT_TEXT(dyeCount > 0, "dyeItemCount > 0");
    ASSERT_TEXT(dyeCount <= ITEM_DYE_MIX_MAX, "dyeItemCount <= ITEM_DYE_MIX_MAX");
    // The record has a fixed length and is sent whole, with unused dye places left at zero. Two
    // dyes give 106, the item, 2, the two dye ids, then zeros. The count check above keeps the
    // loop inside the array.
    uint32_t record[3 + ITEM_DYE_MIX_MAX] = {106, itemId, dyeCount};
    for (unsigned i = 0; i < dyeCount; ++i) {
        NeedItem(dyeItemIds[i], "context->itemTable.Get(dyeItemId[index])");
        record[3 + i] = dyeItemIds[i];
    }
    Send(record);
}

void ItemCliEquipBag(ItemId bagItemId, unsigned bagSlot) {
    CItem* item = ItemCliItemFind(bagItemId);
    ASSERT(item);
    ASSERT_TEXT(item->data.type == ITEM_TYPE_BAG, "item->GetType() == ITEM_TYPE_BAG");
    // An item that already has a bag object cannot be equipped again; ItemCliUnequipBag asserts
    // the opposite.
    ASSERT_TEXT(!item->ownBag, "!item->GetBag()");
    // Slots are zero-based here and one-based in the request, so slot 0 travels as 1.
    SendWords({107, bagItemId, bagSlot + 1});
}

void ItemCliApplyItem(ItemId sourceItemId, ItemId destinationItemId) {
    NeedItem(sourceItemId, "context->itemTable.Get(srcItemId)");
    NeedItem(destinationItemId, "context->itemTable.Get(dstItemId)");
    SendWords({108, sourceItemId, destinationItemId});
}

void ItemCliUseSkillTome(ItemId itemId, uint32_t skillId) {
    NeedItem(itemId, "context->itemTable.Get(itemId)");
    SendWords({109, itemId, skillId});
}

void ItemCliActivate(ItemId itemId) {
    NeedItem(itemId, "context->itemTable.Get(itemId)");
    SendWords({112, itemId});
}

// True means that a target was found and the request was handed to SendWords, not that the item
// has moved. The client's own bags are left unchanged here.
bool ItemCliMove(ItemId itemId, int bagSlot, unsigned slot) {
    const CBag* bag = MoveTarget(itemId, bagSlot, slot);
    if (!bag) return false;
    SendWords({114, itemId, bag->bagId, slot});
    return true;
}

bool ItemCliSplit(ItemId itemId, unsigned quantity, int bagSlot, unsigned slot) {
    const CBag* bag = MoveTarget(itemId, bagSlot, slot);
    // MoveTarget has already asserted that the item exists, so the second lookup can be read
    // directly. Asking for the whole stack passes: 10 of 10 is sent, 11 of 10 is refused.
    if (!bag || ItemCliItemFind(itemId)->quantity < quantity) return false;
    SendWords({117, itemId, quantity, bag->bagId, slot});
    return true;
}

void ItemCliAuxiliaryBagCommand(int bagSlot) {
    if (bagSlot != (int)ITEM_BAG_SLOT_AUXILIARY) return;
    // This request names the bag by its bag id, whereas ItemCliBagCommand sends the slot index.
    if (const CBag* bag = ItemCliPlayerInventory()->bag[ITEM_BAG_SLOT_AUXILIARY]) SendWords({115, bag->bagId});
}

void ItemCliBagCommand(int bagSlot, int value) {
    // Negative arguments are ignored quietly, and this has to come before the casts to unsigned
    // words. A slot past the end is asserted instead.
    if (bagSlot < 0 || value < 0) return;
    ASSERT_TEXT(bagSlot < (int)ITEM_BAG_SLOTS, "bagSlot < ITEM_BAG_SLOTS");
    if (ItemCliPlayerInventory()->bag[bagSlot]) SendWords({116, (uint32_t)bagSlot, (uint32_t)value});
}

// Both items and the target inventory must already be in the client's tables, and none of the
// three ids may be zero.
void ItemCliTransfer(ItemId sourceItemId, uint32_t targetInventoryId, ItemId targetItemId) {
    ASSERT(targetInventoryId);
    ASSERT(sourceItemId);
    ASSERT(targetItemId);
    ASSERT_TEXT(ItemCliInventoryFind(targetInventoryId), "context->inventoryTable.Get(targetInventoryId)");
    NeedItem(sourceItemId, "context->itemTable.Get(sourceItemId)");
    NeedItem(targetItemId, "context->itemTable.Get(targetItemId)");
    SendWords({119, targetInventoryId, sourceItemId, targetItemId});
}

void ItemCliSalvageCancel() {
    // The id is the whole record, four bytes; the request does not say which item is meant.
    SendWords({120});
}

void ItemCliSalvageNotify() {
    SendWords({121});
}

void ItemCliSalvageMaterials() {
    SendWords({122});
}

void ItemCliSalvageSelect(unsigned choice) {
    SendWords({123, choice});
}

// Both amounts go out as given; nothing here compares them with the gold the client knows about.
void ItemCliTransferGold(uint32_t carriedGoldAfter, uint32_t storageGoldAfter) {
    SendWords({124, carriedGoldAfter, storageGoldAfter});
}

void ItemCliUnequipBag(ItemId bagItemId, int bagSlot, unsigned slot) {
    CItem* item = ItemCliItemFind(bagItemId);
    ASSERT_TEXT(item, "context->itemTable.Get(itemId)");
    ASSERT_TEXT(item->data.type == ITEM_TYPE_BAG, "item->GetType() == ITEM_TYPE_BAG");
    ASSERT_TEXT(item->ownBag, "item->GetBag()");
    const CBag* bag = TargetBag(bagSlot);
    // When TargetBag finds none, bag id 0 is sent and the request still goes out, unlike in
    // ItemCliMove. The slot is made one-based, as in ItemCliEquipBag.
    SendWords({125, bagItemId, bag ? bag->bagId : 0, slot + 1});
}

void ItemCliUseItem(ItemId itemId) {
    ASSERT(itemId);
    NeedItem(itemId, "context->itemTable.Get(itemId)");
    SendWords({126, itemId});
}

void ItemCliUpgradeStart(unsigned value, ItemId upgradeItemId) {
    ASSERT(upgradeItemId);
    NeedItem(upgradeItemId, "context->itemTable.Get(upgradeItemId)");
    SendWords({127, value, upgradeItemId});
}

void ItemCliUpgradeTarget(uint32_t targetInventoryId, ItemId targetItemId) {
    ASSERT(targetInventoryId);
    ASSERT_TEXT(ItemCliInventoryFind(targetInventoryId), "context->inventoryTable.Get(targetInventoryId)");
    ASSERT(targetItemId);
    NeedItem(targetItemId, "context->itemTable.Get(targetItemId)");
    SendWords({128, targetInventoryId, targetItemId});
}

void ItemCliUpgradeCancel() {
    SendWords({129});
}

void ItemCliUpgradeConfirm() {
    SendWords({130});
}

void ItemCliPreviewDye(unsigned equipSlot, unsigned color) {
    ASSERT(equipSlot < ITEM_EQUIP_SLOTS);
    ASSERT(color < ITEM_COLORS);
    SendWords({132, equipSlot, color});
}

void ItemCliRequestEquipSpec(uint32_t inventoryId) {
    ItemCliInventory* inventory = ItemCliInventoryFind(inventoryId);
    ASSERT(inventory);
    // Runs before the send, so it has taken place even when there is no connection to carry the
    // request.
    ItemCliRequestEquipSpecAlloc(inventory);
    SendWords({133, inventoryId});
}

void ItemCliCreatePvpItem(uint32_t inventoryId, unsigned pvpItemIndex, unsigned unlockCount, const uint32_t* unlockIds,
                          unsigned value, unsigned equipSlot, unsigned last) {
    ASSERT_TEXT(ItemCliInventoryFind(inventoryId), "context->inventoryTable.Get(inventoryId)");
    ASSERT(unlockCount <= ITEM_UPGRADE_SLOTS);
    ASSERT(pvpItemIndex < ITEM_PVP_ITEM_COUNT);
    // ITEM_EQUIP_SLOTS itself is accepted here, one more than ItemCliPreviewDye allows.
    ASSERT(equipSlot <= ITEM_EQUIP_SLOTS);
    struct {
        uint32_t msgId, inventory, pvpItem, unlockCount;
        // The ids are packed as 16-bit values, and the empty initializer leaves unused places at
        // zero. The one extra element is never filled by the loop, because unlockCount stops at
        // ITEM_UPGRADE_SLOTS.
        uint16_t unlocks[ITEM_UPGRADE_SLOTS + 1];
        uint32_t value, equipSlot, last;
    } record = {134, inventoryId, pvpItemIndex, unlockCount, {}, value, equipSlot, last};
    // Four leading words take 16 bytes and three trailing words 12, which leaves 8 for the unlock
    // ids with any padding. A change to the slot count that moves the trailing words stops the
    // build here.
    static_assert(sizeof record == 36);
    for (unsigned i = 0; i < unlockCount; ++i) {
        // Checked while the id still has 32 bits, since the cast below would cut a larger id down
        // to a different one.
        ASSERT_TEXT(unlockIds[i] < ITEM_PVP_UNLOCK_COUNT, "unlockId[index] < ITEM_PVP_UNLOCK_COUNT");
        record.unlocks[i] = (uint16_t)unlockIds[i];
    }
    Send(record);
}
