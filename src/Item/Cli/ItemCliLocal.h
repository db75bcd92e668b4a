// The item client's state: one record per property context, in slot PROP_SLOT_ITEM, and the operations that the
// server-message handlers drive. Operations that take server values refuse what breaks the protocol (logged,
// nothing changed, false); the same faults from the client's own callers are fatal.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Mem.h"
#include "Item/Cli/ItemCli.h"
#include "Item/ItemName.h"

// A fatal check that names its own expression text.
#define ITEM_ASSERT(expr, text) ((expr) ? (void)0 : ErrorAssert(text, __FILE__, __LINE__))

struct ItemCliInventory;

enum : uint8_t {
    ITEM_FLAG_INTERNAL_ASSIGNED = 1 << 0,
    ITEM_FLAG_INTERNAL_DETAIL_HIGH = 1 << 1,
    ITEM_FLAG_INTERNAL_INVENTORY = 1 << 2,
};

namespace ItemClient {

struct CBag;

struct CItem {
    uint32_t itemId;
    uint32_t agentId;
    CBag* ownBag;
    CBag* bag;
    uint32_t* code; // ends with ITEM_CODE_TERMINATOR
    uint32_t codeCount;
    char16_t* customizer;
    ItemCliData data;
    CodedString* description;
    CodedString* baseName;
    CodedString* name;
    CodedString* singularName;
    uint8_t internalFlags;
    uint32_t listPrice;
    uint16_t formula;
    uint8_t formulaCount;
    uint16_t quantity;
    uint8_t weaponSetMask;
    uint8_t profession;
    uint32_t slot;

    bool IsDetailHigh() const { return internalFlags & ITEM_FLAG_INTERNAL_DETAIL_HIGH; }
    bool IsInInventory() const { return internalFlags & ITEM_FLAG_INTERNAL_INVENTORY; }
};

struct CBag {
    int32_t kind;
    int32_t bagSlot;
    uint32_t bagId;
    CItem* bagItem;
    uint32_t itemCount;
    ItemCliInventory* inventory;
    TArray<CItem*> items;
};

} // namespace ItemClient

struct ItemCliEquipSpec {
    uint8_t data[200];
    uint32_t ready;
};

struct ItemCliInventory {
    uint32_t inventoryId; // the hash key: first
    THashLink<ItemCliInventory> link;
    ItemClient::CBag* bag[ITEM_BAG_SLOTS];
    ItemClient::CBag* equipBag;
    ItemClient::CItem* carriedItem;
    uint32_t storageBagCount;
    ItemClient::CItem* weaponSet[ITEM_PLAYER_EQUIP_SETS][2];
    uint32_t activeWeaponSet;
    ItemCliEquipSpec* equipSpec;
    bool nonPlayer;
    uint32_t gold;
    uint32_t storageGold;
};

// One cell of a book's page table: four owned strings.
struct ItemBookCell {
    char16_t* text[4];
};
struct ItemBookRow {
    ItemBookCell* cells;
    unsigned count;
};

struct ItemCliContext {
    TArray<ItemClient::CBag*> bagArray;
    TArray<unsigned> bagFreeList;
    CBlockAlloc bagAlloc;
    TArray<ItemBookRow> bookPageArray;
    TArray<ItemClient::CItem*> itemArray;
    CBlockAlloc itemAlloc;
    THashTableDeclare<ItemCliInventory, &ItemCliInventory::link> inventoryTable;
    ItemCliInventory* playerInventory;
    ItemName name;
};

ItemCliContext* ItemCliContextGet();
void* ItemCliContextCreate();
void ItemCliContextDestroy(void* context);

// Items.
ItemClient::CItem* ItemCliItemFind(ItemId itemId); // null when none
// The item, which the caller knows to exist (and to have its detail).
ItemClient::CItem* ItemCliItemGet(ItemId itemId);
ItemClient::CItem* ItemCliItemGetDetail(ItemId itemId);
struct ItemCliSummary {
    ItemId itemId;
    uint32_t modelFileId; // top bit: fetch the model file
    uint8_t type;
    uint8_t dyeTint;
    uint16_t dye;
    uint16_t formulaPlusOne;
    uint8_t formulaCount;
    uint32_t flags;
    uint32_t value;
};
// False (logged, nothing stored) for an id at or above ITEM_ID_LIMIT; *existed tells whether the item was there.
bool ItemCliItemSet(const ItemCliSummary& summary, bool* existed);
bool ItemCliItemSetDetail(ItemId itemId, uint32_t itemDef, uint16_t quantity, const CodedString* baseName,
                          unsigned codeCount, const uint32_t* code);
bool ItemCliItemSetListPrice(ItemId itemId, uint32_t price);
bool ItemCliItemDestroy(ItemId itemId);
void ItemCliItemChanged(ItemId itemId);
// Book pages arrive by row (the book) and column; the four strings are copied.
bool ItemCliBookPageSet(unsigned row, unsigned column, const char16_t* const text[4]);

// Inventories and bags.
ItemCliInventory* ItemCliInventoryFind(uint32_t inventoryId);
bool ItemCliInventoryCreate(uint32_t inventoryId, bool nonPlayer);
bool ItemCliInventoryDestroy(uint32_t inventoryId);
ItemClient::CBag* ItemCliBagFind(uint32_t bagId);
ItemClient::CBag* ItemCliBagCreate();
// Kind 1-5; bagItem may be null. False for a kind outside 1-5 (the bag stays uninitialised).
bool ItemCliBagInitialize(ItemClient::CBag* bag, unsigned kind, int bagSlot, uint32_t bagId, uint32_t size,
                          ItemClient::CItem* bagItem);
void ItemCliBagDestroy(ItemClient::CBag* bag);
bool ItemCliAddBag(ItemCliInventory* inventory, ItemClient::CBag* bag);
bool ItemCliRemoveBag(ItemCliInventory* inventory, ItemClient::CBag* bag);
bool ItemCliPutCarriedBag(ItemCliInventory* inventory, ItemClient::CBag* bag, unsigned bagSlot);
bool ItemCliTakeCarriedBagOut(ItemCliInventory* inventory, ItemClient::CBag* bag);
bool ItemCliSwapCarriedBags(ItemCliInventory* inventory, unsigned slot1, unsigned slot2);
void ItemCliCompactBag(ItemClient::CBag* bag);
void ItemCliResizeBag(ItemClient::CBag* bag, uint32_t size);
bool ItemCliPutItem(ItemCliInventory* inventory, ItemClient::CItem* item, ItemClient::CBag* bag, unsigned slot);
bool ItemCliRemoveItem(ItemCliInventory* inventory, ItemClient::CItem* item, ItemClient::CBag* bag, unsigned slot);
// Takes an item that is going away out of every bag, weapon set and carried place that still names it.
void ItemCliItemDetach(ItemClient::CItem* item);
void ItemCliItemLeaveInventory(ItemCliInventory* inventory, ItemClient::CItem* item);
bool ItemCliMoveItem(ItemClient::CItem* item, ItemClient::CBag* bag, unsigned slot);
bool ItemCliSwapItems(ItemClient::CItem* item1, ItemClient::CItem* item2);
void ItemCliAddGold(ItemCliInventory* inventory, int32_t delta);
void ItemCliAddStorageGold(ItemCliInventory* inventory, int32_t delta);
bool ItemCliAssignWeaponSet(ItemCliInventory* inventory, unsigned set, ItemClient::CItem* main, ItemClient::CItem* off);
void ItemCliRemoveFromWeaponSets(ItemCliInventory* inventory, ItemClient::CItem* item);
bool ItemCliSetActiveWeaponSet(ItemCliInventory* inventory, unsigned set);
void ItemCliSetCarriedItem(ItemCliInventory* inventory, ItemClient::CItem* item);
void ItemCliRequestEquipSpecAlloc(ItemCliInventory* inventory);
// The entries as the message gives them: count, then per entry slot, PvP item, unlock count, three unlocks, last.
void ItemCliFillEquipSpec(uint32_t inventoryId, uint32_t count, const uint32_t entries[ITEM_EQUIP_SPEC_ENTRIES][7]);

// Logs one refused server value: the operation and its keys.
void ItemCliRefuse(const char* operation, uint32_t key1, uint32_t key2 = 0);

// Calls into later steps (agent view, composites, item timers, the item file table and market).
void ItemCliSeamRegisterAgentFactory();
void ItemCliSeamUnassign(ItemClient::CItem* item);
void ItemCliSeamItemViewRefresh(uint32_t agentId);
void ItemCliSeamFileAdd(ItemId itemId, uint32_t fileId);
void ItemCliSeamFileTableClear();
void ItemCliSeamFileTableTrack();
void ItemCliSeamMarketClear();
