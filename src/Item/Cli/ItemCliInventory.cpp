/*
 * Keeps the client's inventories: which bag lies in which place, which item in which slot, gold,
 * weapon sets and the equipment spec, and broadcasts UI messages as they change. A bag is created
 * in the context's bag table, initialized with kind and size, and then added to an inventory.
 * Moving and swapping items is built on one put and one remove function, which keep the slot, the
 * item's back pointer, the bag's count and the inventory flag in step. Changes to the two hand
 * slots of the equipment bag are copied into the active weapon set.
 */
#include <initializer_list>
#include <new>

#include "Engine/Frame/Frame.h"
#include "Item/Cli/ItemCliLocal.h"

using namespace ItemClient;

namespace {

constexpr unsigned ITEM_TYPE_CARRIED_WEAPON = 6; // a carried item shown in the main hand
constexpr unsigned HANDS = 2;

// The payload has four words, so no caller may pass more. Words left out are sent as 0:
// UI_MSG_BAG_REMOVED passes two, and the other two are zero.
void Broadcast(unsigned msgId, std::initializer_list<uint32_t> words) {
    uint32_t payload[4] = {};
    unsigned count = 0;
    for (uint32_t word : words)
        payload[count++] = word;
    FrameBroadcastMsg(msgId, payload, nullptr);
}

uint32_t InventoryId(const ItemCliInventory* inventory) {
    return inventory ? inventory->inventoryId : 0;
}

void ItemSetInInventory(CItem* item, bool inInventory) {
    if (inInventory)
        item->internalFlags |= ITEM_FLAG_INTERNAL_INVENTORY;
    else
        item->internalFlags &= (uint8_t)~ITEM_FLAG_INTERNAL_INVENTORY;
}

// Gives null alike for a missing equipment bag, a slot past its end and an empty slot, so callers
// need one check.
CItem* EquippedItem(const ItemCliInventory* inventory, unsigned slot) {
    const CBag* bag = inventory->equipBag;
    return bag && slot < bag->items.Count() ? bag->items[slot] : nullptr;
}

// A carried item hides both hands. The off hand, slot 1, is also hidden while a two-handed item
// lies in slot 0. Other slots show whenever the item is flagged as in an inventory.
bool IsVisible(const ItemCliInventory* inventory, const CItem* item, unsigned slot) {
    if (!item->IsInInventory()) return false;
    if (slot == 0) return !inventory->carriedItem;
    if (slot == 1) {
        if (inventory->carriedItem) return false;
        const CItem* main = EquippedItem(inventory, 0);
        return !(main && (main->data.flags & ITEM_FLAG_TWO_HANDED));
    }
    return true;
}

// Announces a hand again with its current visibility, because a change in the other hand or to the
// carried item can show or hide it. A carried weapon is announced last for hand 0, as a visible
// item there.
void RefreshHand(ItemCliInventory* inventory, unsigned hand) {
    if (CItem* item = EquippedItem(inventory, hand))
        Broadcast(UI_MSG_ITEM_EQUIPPED, {inventory->inventoryId, item->itemId, hand, IsVisible(inventory, item, hand)});
    CItem* carried = inventory->carriedItem;
    if (hand == 0 && carried && carried->data.type == ITEM_TYPE_CARRIED_WEAPON)
        Broadcast(UI_MSG_ITEM_EQUIPPED, {inventory->inventoryId, carried->itemId, 0, 1});
}

// Makes the active weapon set mirror equipment slots 0 and 1. A bag with fewer than two slots has
// no full pair of hands and is left alone.
void SyncWeaponSet(ItemCliInventory* inventory) {
    const CBag* bag = inventory->equipBag;
    if (!bag || bag->items.Count() < HANDS) return;
    ItemCliAssignWeaponSet(inventory, inventory->activeWeaponSet, bag->items[0], bag->items[1]);
}

// Items of a bag lose their place in it; the bag keeps none of them.
void EmptyBag(CBag* bag) {
    for (unsigned slot = 0; slot < bag->items.Count(); ++slot) {
        if (CItem* item = bag->items[slot]) {
            item->bag = nullptr;
            item->slot = 0;
            // Only the mask is reset here. ItemCliBagDestroy lets ItemCliRemoveBag take the items
            // out of the weapon sets first, and ItemCliInventoryDestroy discards the sets together
            // with the inventory.
            item->weaponSetMask = 0;
            ItemSetInInventory(item, false);
            bag->items[slot] = nullptr;
        }
    }
    bag->itemCount = 0;
}

// Only basic bags are announced. The bag's message goes out before those of its items, so a
// listener knows the bag when the items arrive.
void AnnounceBagAdded(ItemCliInventory* inventory, const CBag* bag) {
    if (bag->kind != (int)ITEM_BAG_KIND_BASIC) return;
    Broadcast(UI_MSG_BAG_ADDED,
              {inventory->inventoryId, (uint32_t)bag->bagSlot, bag->bagItem ? bag->bagItem->itemId : 0});
    for (unsigned slot = 0; slot < bag->items.Count(); ++slot) {
        if (const CItem* item = bag->items[slot])
            Broadcast(UI_MSG_BAG_ITEM_ADDED, {inventory->inventoryId, item->itemId, (uint32_t)bag->bagSlot, slot});
    }
}

// Returns null for an empty place, but asserts on an index out of range or when there is no player
// inventory.
CBag* PlayerBag(int bagSlot) {
    ItemCliInventory* inventory = ItemCliPlayerInventory();
    ASSERT(bagSlot >= 0);
    ASSERT_TEXT(bagSlot < (int)ITEM_BAG_SLOTS, "bagSlot < ITEM_BAG_SLOTS");
    return inventory->bag[bagSlot];
}

ItemCliInventory* InventoryGet(uint32_t inventoryId) {
    ItemCliInventory* inventory = ItemCliInventoryFind(inventoryId);
    ASSERT(inventory);
    return inventory;
}

} // namespace

ItemCliInventory* ItemCliInventoryFind(uint32_t inventoryId) {
    return ItemCliContextGet()->inventoryTable.Find(inventoryId);
}

// A duplicate id is refused and the existing inventory kept. An inventory that is not marked
// nonPlayer also becomes the one that the player getters read.
bool ItemCliInventoryCreate(uint32_t inventoryId, bool nonPlayer) {
    ItemCliContext* c = ItemCliContextGet();
    if (ItemCliInventoryFind(inventoryId)) {
        ItemCliRefuse("ItemCliInventoryCreate", inventoryId);
        return false;
    }
    ItemCliInventory* inventory = new (ALLOCZERO(sizeof(ItemCliInventory))) ItemCliInventory();
    inventory->inventoryId = inventoryId;
    inventory->nonPlayer = nonPlayer;
    c->inventoryTable.Add(inventory, HashDword(&inventoryId));
    if (!nonPlayer) c->playerInventory = inventory;
    return true;
}

// Takes the carried bags down with the inventory and clears every pointer from items and bags into
// it before the memory is freed.
bool ItemCliInventoryDestroy(uint32_t inventoryId) {
    ItemCliContext* c = ItemCliContextGet();
    ItemCliInventory* inventory = ItemCliInventoryFind(inventoryId);
    if (!inventory) {
        ItemCliRefuse("ItemCliInventoryDestroy", inventoryId);
        return false;
    }
    if (c->playerInventory == inventory) c->playerInventory = nullptr;
    for (CBag*& bag : inventory->bag) {
        if (!bag) continue;
        EmptyBag(bag);
        // With no inventory set, ItemCliBagDestroy skips ItemCliRemoveBag, so no removal messages
        // are sent for an inventory that is going away.
        bag->inventory = nullptr;
        ItemCliBagDestroy(bag);
        bag = nullptr;
    }
    // The equipment bag stays in the bag table, but nothing may point into this inventory any more.
    if (CBag* bag = inventory->equipBag) {
        EmptyBag(bag);
        bag->inventory = nullptr;
    }
    // A weapon set can name an item that lay in none of the bags emptied above, so the masks are
    // reset through the sets too.
    for (auto& hands : inventory->weaponSet) {
        for (CItem* item : hands) {
            if (item) item->weaponSetMask = 0;
        }
    }
    MemFree(inventory->equipSpec);
    c->inventoryTable.Remove(inventory);
    inventory->~ItemCliInventory();
    MemFree(inventory);
    return true;
}

// Searches the table from the start. Free places are null, and a bag that has not been initialized
// has kind NONE and cannot match, not even for id 0.
CBag* ItemCliBagFind(uint32_t bagId) {
    ItemCliContext* c = ItemCliContextGet();
    for (unsigned index = 0; index < c->bagArray.Count(); ++index) {
        CBag* bag = c->bagArray[index];
        if (bag && bag->kind != (int)ITEM_BAG_KIND_NONE && bag->bagId == bagId) return bag;
    }
    return nullptr;
}

// Reuses the index freed last before growing the table: after indices 3 and 5 are freed in that
// order, the next bag gets 5. The new bag belongs to no inventory and has no valid place until it
// is initialized and added.
CBag* ItemCliBagCreate() {
    ItemCliContext* c = ItemCliContextGet();
    unsigned index;
    if (c->bagFreeList.Count()) {
        index = c->bagFreeList.Top();
        c->bagFreeList.Trunc(c->bagFreeList.Count() - 1);
    } else {
        index = c->bagArray.Add(nullptr);
    }
    CBag* bag = new (c->bagAlloc.Alloc(sizeof(CBag), "ItemClient::CBag")) CBag();
    bag->kind = ITEM_BAG_KIND_NONE;
    bag->bagSlot = ITEM_BAG_SLOTS;
    bag->bagId = 0;
    bag->bagItem = nullptr;
    bag->itemCount = 0;
    bag->inventory = nullptr;
    c->bagArray[index] = bag;
    return bag;
}

// Fills in the bag without attaching it; ItemCliAddBag does that afterwards. An unknown kind is
// refused before any field changes.
bool ItemCliBagInitialize(CBag* bag, unsigned kind, int bagSlot, uint32_t bagId, uint32_t size, CItem* bagItem) {
    if (kind < ITEM_BAG_KIND_BASIC || kind > ITEM_BAG_KIND_EXTRA) {
        ItemCliRefuse("ItemCliBagInitialize", bagId, kind);
        return false;
    }
    bag->kind = (int)kind;
    bag->bagSlot = bagSlot;
    bag->bagId = bagId;
    bag->bagItem = bagItem;
    bag->itemCount = 0;
    bag->items.SetCountExact(size);
    // A null pointer marks an empty slot, so every slot must start as zero.
    MemZero(bag->items.Ptr(), size * sizeof(CItem*));
    if (bagItem) bagItem->ownBag = bag;
    return true;
}

// Detaches the bag from its inventory first, while its items are still in place, because
// ItemCliRemoveBag needs them for the weapon sets and messages. After that the slots are emptied
// and the bag is freed.
void ItemCliBagDestroy(CBag* bag) {
    ItemCliContext* c = ItemCliContextGet();
    if (bag->inventory) ItemCliRemoveBag(bag->inventory, bag);
    EmptyBag(bag);
    if (bag->bagItem && bag->bagItem->ownBag == bag) bag->bagItem->ownBag = nullptr;
    unsigned index = 0;
    while (index < c->bagArray.Count() && c->bagArray[index] != bag)
        ++index;
    ASSERT_TEXT(index != c->bagArray.Count(), "slot != m_bagArray.Count()");
    // The place is nulled and its index kept for reuse, so the other bags stay at their indices.
    c->bagArray[index] = nullptr;
    c->bagFreeList.Add(index);
    bag->~CBag();
    c->bagAlloc.Free(bag);
}

// The equipment bag has a field of its own; the other kinds go into the place given by bagSlot. An
// occupied place is refused and nothing is changed.
bool ItemCliAddBag(ItemCliInventory* inventory, CBag* bag) {
    if (bag->kind == (int)ITEM_BAG_KIND_EQUIP) {
        if (inventory->equipBag) {
            ItemCliRefuse("ItemCliAddBag: !m_bagEquip", inventory->inventoryId, bag->bagId);
            return false;
        }
        inventory->equipBag = bag;
    } else {
        // A carried bag slot above the last is no place: nothing is stored.
        if ((unsigned)bag->bagSlot >= ITEM_BAG_SLOTS || bag->kind == (int)ITEM_BAG_KIND_NONE) return false;
        if (inventory->bag[bag->bagSlot]) {
            ItemCliRefuse("ItemCliAddBag: !m_bag[bagSlot]", inventory->inventoryId, (uint32_t)bag->bagSlot);
            return false;
        }
        inventory->bag[bag->bagSlot] = bag;
    }
    if (bag->kind == (int)ITEM_BAG_KIND_STORAGE) ++inventory->storageBagCount;
    for (unsigned slot = 0; slot < bag->items.Count(); ++slot) {
        // Items put in while the bag had no inventory were not flagged then, so they are flagged
        // now.
        if (CItem* item = bag->items[slot]) ItemSetInInventory(item, true);
    }
    bag->inventory = inventory;
    AnnounceBagAdded(inventory, bag);
    return true;
}

// Detaches the bag but leaves its items in their slots, so it can be added again. The check that
// the bag really lies in this place comes before any change.
bool ItemCliRemoveBag(ItemCliInventory* inventory, CBag* bag) {
    if (bag->kind == (int)ITEM_BAG_KIND_EQUIP) {
        if (inventory->equipBag != bag) {
            ItemCliRefuse("ItemCliRemoveBag: m_bagEquip", inventory->inventoryId, bag->bagId);
            return false;
        }
    } else if ((unsigned)bag->bagSlot >= ITEM_BAG_SLOTS || inventory->bag[bag->bagSlot] != bag) {
        ItemCliRefuse("ItemCliRemoveBag: m_bag[bagSlot]", inventory->inventoryId, (uint32_t)bag->bagSlot);
        return false;
    }
    for (unsigned slot = 0; slot < bag->items.Count(); ++slot) {
        if (CItem* item = bag->items[slot]) {
            ItemSetInInventory(item, false);
            // The item is out of this inventory's reach from here on, so no weapon set may go on
            // naming it.
            if (item->weaponSetMask) ItemCliRemoveFromWeaponSets(inventory, item);
        }
    }
    if (bag->kind == (int)ITEM_BAG_KIND_EQUIP)
        inventory->equipBag = nullptr;
    else
        inventory->bag[bag->bagSlot] = nullptr;
    if (bag->kind == (int)ITEM_BAG_KIND_STORAGE) --inventory->storageBagCount;
    bag->inventory = nullptr;
    if (bag->kind == (int)ITEM_BAG_KIND_BASIC) {
        // Messages go out in the reverse order of adding: first the items, then the bag.
        for (unsigned slot = 0; slot < bag->items.Count(); ++slot) {
            if (const CItem* item = bag->items[slot])
                Broadcast(UI_MSG_BAG_ITEM_REMOVED,
                          {inventory->inventoryId, item->itemId, (uint32_t)bag->bagSlot, slot});
        }
        Broadcast(UI_MSG_BAG_REMOVED, {inventory->inventoryId, (uint32_t)bag->bagSlot});
    }
    return true;
}

// Places a bag that belongs to no carried place yet. The target must be a basic place and empty;
// otherwise the call is refused with bag and item unchanged.
bool ItemCliPutCarriedBag(ItemCliInventory* inventory, CBag* bag, unsigned bagSlot) {
    if (bagSlot > ITEM_BAG_SLOT_BASIC_LAST || inventory->bag[bagSlot]) {
        ItemCliRefuse("ItemCliPutCarriedBag", inventory->inventoryId, bagSlot);
        return false;
    }
    if (CItem* item = bag->bagItem) {
        if (item->bag) ItemCliItemDetach(item);
        // The item that provides the bag counts as in the inventory although it occupies no slot
        // itself.
        ItemSetInInventory(item, true);
        item->ownBag = bag;
    }
    // Must be set before ItemCliAddBag, which stores the bag at the place it reads from bagSlot.
    bag->bagSlot = (int)bagSlot;
    return ItemCliAddBag(inventory, bag);
}

bool ItemCliTakeCarriedBagOut(ItemCliInventory* inventory, CBag* bag) {
    // The cast turns a negative place into a large number, so one comparison rejects both ends of
    // the range.
    if ((unsigned)bag->bagSlot > ITEM_BAG_SLOT_BASIC_LAST) {
        ItemCliRefuse("ItemCliTakeCarriedBagOut: bagSlot >= ITEM_BAG_SLOT_BASIC_FIRST && bagSlot <= "
                      "ITEM_BAG_SLOT_BASIC_LAST",
                      inventory->inventoryId, (uint32_t)bag->bagSlot);
        return false;
    }
    return ItemCliRemoveBag(inventory, bag);
}

// Slot1 must hold a bag, but slot2 may be empty, which makes the swap a plain move. Items refer to
// their bag by pointer, so only the bags' own place numbers need updating.
bool ItemCliSwapCarriedBags(ItemCliInventory* inventory, unsigned slot1, unsigned slot2) {
    if (slot1 > ITEM_BAG_SLOT_BASIC_LAST || slot2 > ITEM_BAG_SLOT_BASIC_LAST || !inventory->bag[slot1]) {
        ItemCliRefuse("ItemCliSwapCarriedBags", slot1, slot2);
        return false;
    }
    CBag* bag1 = inventory->bag[slot1];
    CBag* bag2 = inventory->bag[slot2];
    inventory->bag[slot2] = bag1;
    inventory->bag[slot1] = bag2;
    bag1->bagSlot = (int)slot2;
    if (bag2) bag2->bagSlot = (int)slot1;
    Broadcast(UI_MSG_BAGS_SWAPPED, {inventory->inventoryId, slot1, slot2});
    return true;
}

// Closes the gaps and keeps the order of the items: A, empty, B becomes A, B, empty, with B's slot
// going from 2 to 1. The item count does not change.
void ItemCliCompactBag(CBag* bag) {
    unsigned to = 0;
    for (unsigned from = 0; from < bag->items.Count(); ++from) {
        CItem* item = bag->items[from];
        if (!item) continue;
        // The old slot is cleared before the new one is written. When both are the same, the other
        // order would lose the item.
        bag->items[from] = nullptr;
        bag->items[to] = item;
        item->slot = to++;
    }
    if (bag->inventory && bag->kind == (int)ITEM_BAG_KIND_BASIC)
        Broadcast(UI_MSG_BAG_CHANGED, {bag->inventory->inventoryId, (uint32_t)bag->bagSlot});
}

void ItemCliResizeBag(CBag* bag, uint32_t size) {
    // Items of dropped slots leave first, so none is left in a slot that no longer exists.
    for (unsigned slot = size; slot < bag->items.Count(); ++slot) {
        CItem* item = bag->items[slot];
        if (!item) continue;
        // In an attached bag the item has to leave with its messages and weapon sets. In a loose
        // bag there is nobody to tell, so the links are cut directly.
        if (bag->inventory) {
            ItemCliItemLeaveInventory(bag->inventory, item);
        } else {
            bag->items[slot] = nullptr;
            --bag->itemCount;
            item->bag = nullptr;
            item->slot = 0;
        }
    }
    unsigned oldSize = bag->items.Count();
    bag->items.SetAllocExact(size, size);
    // Only the added slots are cleared: growing from 5 to 8 zeroes slots 5 to 7 and keeps the
    // items in 0 to 4.
    if (size > oldSize) MemZero(bag->items.Ptr() + oldSize, (size - oldSize) * sizeof(CItem*));
    Broadcast(UI_MSG_BAG_RESIZED, {InventoryId(bag->inventory), (uint32_t)bag->bagSlot, size});
}

// The one way an item enters a slot. The slot must exist and be empty, and the item must lie in no
// bag, so a move has to remove it first. Without an inventory the item is stored with no flag and
// no message.
bool ItemCliPutItem(ItemCliInventory* inventory, CItem* item, CBag* bag, unsigned slot) {
    if (!bag || slot >= bag->items.Count() || bag->items[slot] || item->bag) {
        ItemCliRefuse("ItemCliPutItem: !bagParent->GetItem(slot)", item->itemId, slot);
        return false;
    }
    bag->items[slot] = item;
    ++bag->itemCount;
    item->bag = bag;
    item->slot = slot;
    if (!inventory) return true;
    ItemSetInInventory(item, true);
    bool equip = bag->kind == (int)ITEM_BAG_KIND_EQUIP;
    if (equip) {
        Broadcast(UI_MSG_ITEM_EQUIPPED, {inventory->inventoryId, item->itemId, slot, IsVisible(inventory, item, slot)});
        // The other hand is announced again, since a two-handed item put in slot 0 hides the item
        // in slot 1.
        if (slot < HANDS) RefreshHand(inventory, 1 - slot);
    } else {
        Broadcast(UI_MSG_BAG_ITEM_ADDED, {inventory->inventoryId, item->itemId, (uint32_t)bag->bagSlot, slot});
    }
    if (equip && slot < HANDS) SyncWeaponSet(inventory);
    return true;
}

// Reverses ItemCliPutItem and checks that the item really lies in the given slot. The weapon set
// mask is not cleared directly, so an item moved between ordinary bags keeps its sets.
bool ItemCliRemoveItem(ItemCliInventory* inventory, CItem* item, CBag* bag, unsigned slot) {
    if (!bag || slot >= bag->items.Count() || bag->items[slot] != item) {
        ItemCliRefuse("ItemCliRemoveItem: bag->GetItem(slot) == item", item->itemId, slot);
        return false;
    }
    bag->items[slot] = nullptr;
    --bag->itemCount;
    ItemSetInInventory(item, false);
    item->bag = nullptr;
    item->slot = 0;
    if (!inventory) return true;
    bool equip = bag->kind == (int)ITEM_BAG_KIND_EQUIP;
    if (equip) {
        Broadcast(UI_MSG_ITEM_UNEQUIPPED, {inventory->inventoryId, item->itemId, slot});
        if (slot < HANDS) RefreshHand(inventory, 1 - slot);
    }
    Broadcast(UI_MSG_BAG_ITEM_REMOVED, {inventory->inventoryId, item->itemId, (uint32_t)bag->bagSlot, slot});
    // The hand is empty by now, so the active weapon set drops the item as well.
    if (equip && slot < HANDS) SyncWeaponSet(inventory);
    return true;
}

// Goes further than ItemCliRemoveItem: the item also leaves the weapon sets, for use when it does
// not come back to another slot of the inventory.
void ItemCliItemLeaveInventory(ItemCliInventory* inventory, CItem* item) {
    if (item->bag) ItemCliRemoveItem(inventory, item, item->bag, item->slot);
    if (inventory && item->weaponSetMask) ItemCliRemoveFromWeaponSets(inventory, item);
}

// Cuts the links that lead to the item: its slot, the bag it provides, and carried places and
// weapon sets in all inventories. The inventory is read first, because leaving the bag clears
// item->bag.
void ItemCliItemDetach(CItem* item) {
    ItemCliInventory* inventory = item->bag ? item->bag->inventory : nullptr;
    ItemCliItemLeaveInventory(inventory, item);
    if (item->ownBag) {
        item->ownBag->bagItem = nullptr;
        item->ownBag = nullptr;
    }
    // Weapon sets and carried places of inventories the item no longer lies in.
    ItemCliContext* c = ItemCliContextGet();
    for (ItemCliInventory* other = c->inventoryTable.Head(); other; other = c->inventoryTable.Next(other)) {
        if (other->carriedItem == item) other->carriedItem = nullptr;
        for (auto& hands : other->weaponSet) {
            for (CItem*& held : hands) {
                if (held == item) held = nullptr;
            }
        }
    }
    item->weaponSetMask = 0;
}

// The target is checked before the item is taken out, so a refused move leaves it where it was.
// Moving within one bag works the same way.
bool ItemCliMoveItem(CItem* item, CBag* bag, unsigned slot) {
    if (!bag || slot >= bag->items.Count() || bag->items[slot]) {
        ItemCliRefuse("ItemCliMoveItem", item->itemId, slot);
        return false;
    }
    if (item->bag) ItemCliRemoveItem(item->bag->inventory, item, item->bag, item->slot);
    ItemCliPutItem(bag->inventory, item, bag, slot);
    // An item in storage cannot be part of a weapon set, while a move to another kind of bag keeps
    // it in its sets.
    if (bag->kind == (int)ITEM_BAG_KIND_STORAGE && bag->inventory) ItemCliRemoveFromWeaponSets(bag->inventory, item);
    return true;
}

bool ItemCliSwapItems(CItem* item1, CItem* item2) {
    if (!item1->IsInInventory() || !item2->IsInInventory() || item1 == item2) {
        ItemCliRefuse("ItemCliSwapItems: item1->IsInInventory() && item2->IsInInventory()", item1->itemId,
                      item2->itemId);
        return false;
    }
    // Bags and slots are noted now, because ItemCliRemoveItem clears them in the items.
    CBag* bag1 = item1->bag;
    CBag* bag2 = item2->bag;
    unsigned slot1 = item1->slot;
    unsigned slot2 = item2->slot;
    // Each item is tested against the bag it is going to: item2 ends up in bag1, so a storage bag1
    // takes item2 out of its weapon sets.
    if (bag1->kind == (int)ITEM_BAG_KIND_STORAGE) ItemCliRemoveFromWeaponSets(bag1->inventory, item2);
    if (bag2->kind == (int)ITEM_BAG_KIND_STORAGE) ItemCliRemoveFromWeaponSets(bag2->inventory, item1);
    // Both items have to be out before either is put back, since ItemCliPutItem accepts only an
    // empty slot.
    ItemCliRemoveItem(bag1->inventory, item1, bag1, slot1);
    ItemCliRemoveItem(bag2->inventory, item2, bag2, slot2);
    ItemCliPutItem(bag2->inventory, item1, bag2, slot2);
    ItemCliPutItem(bag1->inventory, item2, bag1, slot1);
    return true;
}

void ItemCliAddGold(ItemCliInventory* inventory, int32_t delta) {
    // A negative delta works through unsigned wraparound: 100 plus -30, cast to 4294967266, gives
    // 70.
    inventory->gold += (uint32_t)delta;
    Broadcast(UI_MSG_GOLD_CHANGED, {inventory->inventoryId, inventory->gold});
}

void ItemCliAddStorageGold(ItemCliInventory* inventory, int32_t delta) {
    inventory->storageGold += (uint32_t)delta;
    Broadcast(UI_MSG_STORAGE_GOLD_CHANGED, {inventory->inventoryId, inventory->storageGold});
}

// Sets both hands of one weapon set and keeps each item's mask in step, with bit n standing for
// set n. A null item empties the hand. Inventories marked nonPlayer keep no sets, which counts as
// success.
bool ItemCliAssignWeaponSet(ItemCliInventory* inventory, unsigned set, CItem* main, CItem* off) {
    if (inventory->nonPlayer) return true;
    if (set >= ITEM_PLAYER_EQUIP_SETS) {
        ItemCliRefuse("ItemCliAssignWeaponSet: set < ITEM_PLAYER_EQUIP_SETS", inventory->inventoryId, set);
        return false;
    }
    CItem* wanted[HANDS] = {main, off};
    for (unsigned hand = 0; hand < HANDS; ++hand) {
        CItem*& held = inventory->weaponSet[set][hand];
        // An unchanged hand is skipped, so its item gets no message.
        if (wanted[hand] == held) continue;
        if (held) {
            // Only this set's bit is dropped: leaving set 2 turns a mask of 5 into 1, and the item
            // stays in set 0.
            held->weaponSetMask &= (uint8_t) ~(1u << set);
            Broadcast(UI_MSG_ITEM_WEAPON_SETS_CHANGED, {inventory->inventoryId, held->itemId, held->weaponSetMask});
        }
        if (CItem* item = wanted[hand]) {
            item->weaponSetMask |= (uint8_t)(1u << set);
            Broadcast(UI_MSG_ITEM_WEAPON_SETS_CHANGED, {inventory->inventoryId, item->itemId, item->weaponSetMask});
        }
        held = wanted[hand];
    }
    Broadcast(UI_MSG_WEAPON_SET_SLOT_CHANGED, {inventory->inventoryId, set});
    return true;
}

void ItemCliRemoveFromWeaponSets(ItemCliInventory* inventory, CItem* item) {
    if (inventory->nonPlayer) return;
    // The item's type decides which hand it uses. Types that belong to neither hand cannot be in a
    // set.
    unsigned hand = ItemCliTypeGetEquipSlot(item->data.type);
    if (hand >= HANDS) return;
    ASSERT_TEXT(!(item->weaponSetMask & ~ITEM_EQUIP_SET_MASK), "!(setMask & ~ITEM_EQUIP_SET_MASK)");
    for (unsigned set = 0; set < ITEM_PLAYER_EQUIP_SETS; ++set) {
        // The shift is applied before the and, so this tests the bit of one set: mask 5 selects
        // sets 0 and 2.
        if (!(item->weaponSetMask >> set & 1)) continue;
        // Works on a copy so that the other hand keeps its item, and leaves the mask and the
        // messages to ItemCliAssignWeaponSet.
        CItem* hands[HANDS] = {inventory->weaponSet[set][0], inventory->weaponSet[set][1]};
        hands[hand] = nullptr;
        ItemCliAssignWeaponSet(inventory, set, hands[0], hands[1]);
    }
}

// Changes just the index; the items in the equipment bag are not touched here. Later changes to
// the hands are written to the newly active set. Choosing the set that is already active sends no
// message.
bool ItemCliSetActiveWeaponSet(ItemCliInventory* inventory, unsigned set) {
    if (inventory->nonPlayer) return true;
    if (set >= ITEM_PLAYER_EQUIP_SETS) {
        ItemCliRefuse("ItemCliSetActiveWeaponSet", inventory->inventoryId, set);
        return false;
    }
    if (set == inventory->activeWeaponSet) return true;
    inventory->activeWeaponSet = set;
    Broadcast(UI_MSG_WEAPON_SET_CHANGED, {inventory->inventoryId, set});
    return true;
}

// Both hands are refreshed because a carried item hides both and passing null shows them again.
void ItemCliSetCarriedItem(ItemCliInventory* inventory, CItem* item) {
    inventory->carriedItem = item;
    RefreshHand(inventory, 0);
    RefreshHand(inventory, 1);
}

// The buffer is allocated once and then reused. Clearing ready makes ItemCliGetEquipSpec report
// nothing until the new answer has been filled in.
void ItemCliRequestEquipSpecAlloc(ItemCliInventory* inventory) {
    if (!inventory->equipSpec) inventory->equipSpec = (ItemCliEquipSpec*)ALLOCZERO(sizeof(ItemCliEquipSpec));
    inventory->equipSpec->ready = 0;
}

// Ignored unless ItemCliRequestEquipSpecAlloc has made a buffer for this inventory. The spec is
// one count word followed by entries of seven words each, so entry 2 starts at word 15.
void ItemCliFillEquipSpec(uint32_t inventoryId, uint32_t count, const uint32_t entries[ITEM_EQUIP_SPEC_ENTRIES][7]) {
    ItemCliInventory* inventory = ItemCliInventoryFind(inventoryId);
    if (!inventory || !inventory->equipSpec) return;
    uint32_t words[50] = {};
    words[0] = count < ITEM_EQUIP_SPEC_ENTRIES ? count : ITEM_EQUIP_SPEC_ENTRIES;
    for (unsigned entry = 0; entry < words[0]; ++entry) {
        const uint32_t* in = entries[entry];
        uint32_t* out = words + 1 + entry * 7;
        // The message's unlock count is a byte, but each entry has room for three unlocks.
        uint32_t unlocks = in[2] < 3 ? in[2] : 3;
        out[0] = in[0];
        out[1] = in[1];
        out[2] = unlocks;
        // Unlock words beyond the count stay zero, and the last word of the entry keeps its fixed
        // position.
        for (unsigned i = 0; i < unlocks; ++i)
            out[3 + i] = in[3 + i];
        out[6] = in[6];
    }
    for (unsigned i = 0; i < 50; ++i) {
        // Writes each word lowest byte first, whatever the byte order of the machine: 0x01020304
        // becomes 04 03 02 01. The 50 words fill 200 bytes.
        for (unsigned b = 0; b < 4; ++b)
            inventory->equipSpec->data[i * 4 + b] = (uint8_t)(words[i] >> (8 * b));
    }
    inventory->equipSpec->ready = 1;
    Broadcast(UI_MSG_EQUIP_SPEC_READY, {inventoryId});
}

// For callers that need a player inventory. Where it may be missing, ask ItemCliHasPlayerInventory
// first.
ItemCliInventory* ItemCliPlayerInventory() {
    ItemCliInventory* inventory = ItemCliContextGet()->playerInventory;
    ASSERT(inventory);
    return inventory;
}

bool ItemCliHasPlayerInventory() {
    return ItemCliContextGet()->playerInventory != nullptr;
}

// Returns the id of the player's inventory, or 0 when there is none, where
// ItemCliGetPlayerInventory would assert.
uint32_t ItemCliGetPlayerAgent() {
    const ItemCliInventory* inventory = ItemCliContextGet()->playerInventory;
    return inventory ? inventory->inventoryId : 0;
}

uint32_t ItemCliGetPlayerInventory() {
    return ItemCliPlayerInventory()->inventoryId;
}

uint32_t ItemCliGetGold() {
    return ItemCliPlayerInventory()->gold;
}

uint32_t ItemCliGetStorageGold() {
    return ItemCliPlayerInventory()->storageGold;
}

uint32_t ItemCliGetStorageBagCount() {
    return ItemCliPlayerInventory()->storageBagCount;
}

uint32_t ItemCliGetBagId(int bagSlot) {
    // Place -1 means no bag and is answered before PlayerBag would assert on it.
    if (bagSlot == -1) return 0;
    const CBag* bag = PlayerBag(bagSlot);
    return bag ? bag->bagId : 0;
}

ItemId ItemCliGetBagItemId(int bagSlot) {
    const CBag* bag = PlayerBag(bagSlot);
    return bag && bag->bagItem ? bag->bagItem->itemId : 0;
}

uint32_t ItemCliGetBagItemCount(int bagSlot) {
    const CBag* bag = PlayerBag(bagSlot);
    return bag ? bag->itemCount : 0;
}

uint32_t ItemCliGetBagSize(int bagSlot) {
    const CBag* bag = PlayerBag(bagSlot);
    return bag ? bag->items.Count() : 0;
}

// Index and slot match, with 0 for an empty slot. If the place holds no bag, the caller's array is
// left as it was.
void ItemCliGetBagItems(int bagSlot, TArray<ItemId>* items) {
    const CBag* bag = PlayerBag(bagSlot);
    if (!bag) return;
    items->SetCount(bag->items.Count());
    for (unsigned slot = 0; slot < bag->items.Count(); ++slot)
        (*items)[slot] = bag->items[slot] ? bag->items[slot]->itemId : 0;
}

uint32_t ItemCliGetActiveWeaponSet() {
    return ItemCliPlayerInventory()->activeWeaponSet;
}

void ItemCliGetWeaponSet(unsigned set, ItemCliWeaponSet* out) {
    ItemCliInventory* inventory = ItemCliPlayerInventory();
    ASSERT(set < ITEM_PLAYER_EQUIP_SETS);
    const CItem* main = inventory->weaponSet[set][0];
    const CItem* off = inventory->weaponSet[set][1];
    out->main = main ? main->itemId : 0;
    // An off-hand item stays stored in the set but is reported as 0 while the main hand is
    // two-handed.
    out->off = off && !(main && (main->data.flags & ITEM_FLAG_TWO_HANDED)) ? off->itemId : 0;
}

// Call it with 0 for the first match and then with each result to get the next one, until it
// returns 0. The previous item must still lie in a bag of the player's inventory.
ItemId ItemCliFindItemByDef(uint32_t key, ItemId previousItemId) {
    ItemCliInventory* inventory = ItemCliPlayerInventory();
    unsigned bagSlot = 0;
    unsigned slot = 0;
    if (previousItemId) {
        const CItem* previous = ItemCliItemFind(previousItemId);
        ASSERT_TEXT(previous, "prevItem");
        ASSERT_TEXT(previous->bag && previous->bag->inventory == inventory, "prevItem->GetInventory() == this");
        if (previous->bag->kind != (int)ITEM_BAG_KIND_BASIC) return 0;
        bagSlot = (unsigned)previous->bag->bagSlot;
        slot = previous->slot + 1;
    }
    // The slot is reset only when moving to the next bag. After a match in bag 1, slot 4, the
    // search goes on at bag 1, slot 5, and then at bag 2, slot 0.
    for (; bagSlot < ITEM_BAG_SLOTS; ++bagSlot, slot = 0) {
        const CBag* bag = inventory->bag[bagSlot];
        if (!bag) continue;
        // The search ends at the first bag that is not basic, so storage behind it is not looked
        // at.
        if (bag->kind != (int)ITEM_BAG_KIND_BASIC) return 0;
        for (; slot < bag->items.Count(); ++slot) {
            const CItem* item = bag->items[slot];
            if (item && item->data.itemDef == key) return item->itemId;
        }
    }
    return 0;
}

bool ItemCliHasInventory(uint32_t inventoryId) {
    return ItemCliInventoryFind(inventoryId) != nullptr;
}

ItemId ItemCliGetEquippedItem(uint32_t inventoryId, unsigned slot, bool* visible) {
    ItemCliInventory* inventory = InventoryGet(inventoryId);
    ASSERT(slot < ITEM_EQUIP_SLOTS);
    const CItem* item = EquippedItem(inventory, slot);
    *visible = item && IsVisible(inventory, item, slot);
    return item ? item->itemId : 0;
}

// Collects the items of the basic bags first and the equipped ones last, so a small max cuts off
// equipment before bag contents. Storage and the other kinds are left out.
void ItemCliGetCarriedItems(uint32_t inventoryId, unsigned max, ItemId* ids, uint32_t* count) {
    ItemCliInventory* inventory = InventoryGet(inventoryId);
    *count = 0;
    auto gather = [&](const CBag* bag) {
        for (unsigned slot = 0; slot < bag->items.Count() && *count < max; ++slot) {
            if (const CItem* item = bag->items[slot]) ids[(*count)++] = item->itemId;
        }
    };
    for (const CBag* bag : inventory->bag) {
        if (!bag) continue;
        switch (bag->kind) {
        case ITEM_BAG_KIND_BASIC: gather(bag); break;
        case ITEM_BAG_KIND_EQUIP:
        case ITEM_BAG_KIND_AUXILIARY:
        case ITEM_BAG_KIND_STORAGE:
        case ITEM_BAG_KIND_EXTRA: break;
        default: ASSERT_TEXT(false, "No valid case for switch variable 'bagType'");
        }
    }
    if (inventory->equipBag) gather(inventory->equipBag);
}

// The output is always filled: with zeros and false while no spec is ready, otherwise with the
// spec.
bool ItemCliGetEquipSpec(uint32_t inventoryId, uint8_t out[200]) {
    ItemCliInventory* inventory = InventoryGet(inventoryId);
    if (!inventory->equipSpec || !inventory->equipSpec->ready) {
        MemZero(out, 200);
        return false;
    }
    MemCopy(out, inventory->equipSpec->data, 200);
    return true;
}

// An unknown inventory simply gives false here, whereas ItemCliGetEquipSpec asserts on it.
bool ItemCliIsEquipSpecReady(uint32_t inventoryId) {
    ItemCliInventory* inventory = ItemCliInventoryFind(inventoryId);
    return inventory && inventory->equipSpec && inventory->equipSpec->ready;
}

// ITEM_BAG_SLOTS is one past the last place and means that the item lies in no bag.
uint32_t ItemCliGetItemBag(ItemId itemId) {
    const CItem* item = ItemCliItemGet(itemId);
    return item->bag ? (uint32_t)item->bag->bagSlot : ITEM_BAG_SLOTS;
}

// Describes the bag an item provides, not the one it lies in. An item that provides none gets
// ITEM_BAG_SLOTS and a count of 0.
void ItemCliGetBagInfo(ItemId itemId, uint32_t* bagSlot, uint32_t* itemCount) {
    const CItem* item = ItemCliItemGet(itemId);
    bool provides = item->data.type == ITEM_TYPE_BAG && item->ownBag;
    *bagSlot = provides ? (uint32_t)item->ownBag->bagSlot : ITEM_BAG_SLOTS;
    *itemCount = provides ? item->ownBag->itemCount : 0;
}

// ITEM_EQUIP_SLOTS, one past the last slot, means not equipped.
uint32_t ItemCliGetEquipSlot(ItemId itemId) {
    const CItem* item = ItemCliItemGet(itemId);
    return item->bag && item->bag->kind == (int)ITEM_BAG_KIND_EQUIP ? item->slot : ITEM_EQUIP_SLOTS;
}

uint32_t ItemCliGetItemInventory(ItemId itemId) {
    const CItem* item = ItemCliItemFind(itemId);
    if (!item) return 0;
    // An item whose bag is being carried lies in no slot itself, so its inventory is found through
    // the bag it provides.
    const CBag* bag = item->bag ? item->bag : item->ownBag;
    return bag ? InventoryId(bag->inventory) : 0;
}

bool ItemCliIsBackpackBag(unsigned bagSlot) {
    return bagSlot < 5;
}
