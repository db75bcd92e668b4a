// The item client's state: one record per property context, in slot PROP_SLOT_ITEM, and the operations that the
// server-message handlers drive. Operations that take server values refuse what breaks the protocol (logged,
// nothing changed, false); the same faults from the client's own callers are fatal.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Agent/Agent.h"
#include "Item/Cli/ItemCli.h"
#include "Item/ItemName.h"

struct ItemCliInventory;

constexpr unsigned ITEM_AGENTDEF = 4; // the agent definition of items lying in the world
constexpr unsigned ITEM_MSG_SERVER_FIRST = 308;
constexpr unsigned ITEM_MSG_SERVER_LAST = 364;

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

// Acts at several future moments: its pending events sorted by due time (world clock ms), the timer due at the
// earliest in the world's timer queue.
class ItemTimer : public AgTimer {
public:
    struct Node {
        uint32_t due;
        uint32_t key;
        uint32_t value;
        TLink<Node> link;
    };

    ItemTimer() : AgTimer(0) {}
    ~ItemTimer() override;
    void OnTimer() override;
    void OnClockShift(unsigned shift) override;
    virtual void Event(uint32_t key, uint32_t value) = 0;
    virtual void Cancel(uint32_t, uint32_t) {}

    TListDeclare<Node, &Node::link> m_list;
};
// A delay of 0 runs the event at once; among equal due times the newest comes first.
void ItemTimerAdd(ItemTimer* timer, uint32_t key, uint32_t delayMs, uint32_t value);
void ItemTimerRemove(ItemTimer* timer, uint32_t key);
// Cancels every pending event, then deletes the timer.
void ItemTimerDestroy(ItemTimer* timer);

// Ends its item's assignment when it fires.
class ItemAssignTimer : public ItemTimer {
public:
    void Event(uint32_t key, uint32_t value) override;

    uint32_t itemId;
    THashLink<ItemAssignTimer> link;
    uint32_t assignee;
};

struct ItemFileDef {
    uint32_t fileId; // the hash key: first
    THashLink<ItemFileDef> link;
};

struct ItemMarketEntry {
    ItemId itemId;
    uint32_t a;
    uint32_t b;
    uint32_t time; // seconds
};
struct ItemMarketPage {
    TArray<ItemMarketEntry> entries;
    uint32_t value;
};
constexpr unsigned ITEM_MARKET_PAGES = 6;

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
    THashTableDeclare<ItemAssignTimer, &ItemAssignTimer::link> assignTable;
    // The file table: each content file asked for once.
    THashTableDeclare<ItemFileDef, &ItemFileDef::link> files;
    CBlockAlloc fileAlloc;
    TArray<uint32_t> compositeFiles;
    TArray<ItemId> pendingItems;
    bool filesWaiting;
    bool filesTracking;
    TArray<ItemMarketEntry> marketPending;
    ItemMarketPage* marketPages[ITEM_MARKET_PAGES];
    // Server messages already refused, by id above ITEM_MSG_SERVER_FIRST: each is logged once.
    uint64_t refusedMsgs;
    uint32_t currentMsg; // the message being handled, 0 outside the handlers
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
// The name and description follow the new quantity; the singular name stays.
void ItemCliItemSetQuantity(ItemClient::CItem* item, uint16_t quantity);
// Also called ItemCliDestroyItem.
bool ItemCliItemDestroy(ItemId itemId);
void ItemCliItemChanged(ItemId itemId);
// Book pages arrive by row (the book) and column; the four strings are copied.
bool ItemCliBookPageSet(unsigned row, unsigned column, const char16_t* const text[4]);

// Inventories and bags.
ItemCliInventory* ItemCliInventoryFind(uint32_t inventoryId);
ItemCliInventory* ItemCliPlayerInventory(); // which the caller knows to exist
bool ItemCliInventoryCreate(uint32_t inventoryId, bool nonPlayer);
bool ItemCliInventoryDestroy(uint32_t inventoryId);
// Also called ItemCliFindBagItem.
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

// The item block of the game channel, for the tests that mirror it.
struct MsgSendEntry;
struct MsgHandlerEntry;

// Logs one refused server value: the operation and its keys; inside a message handler only the first refusal of
// each message id is logged.
void ItemCliRefuse(const char* operation, uint32_t key1, uint32_t key2 = 0);
// Whether a refusal is to be logged: outside the handlers always, inside only once per message id.
bool ItemCliRefuseFirst();

// Assignments: the item's assignee is shown until the delay runs out or the server releases it.
void ItemCliAssignStart(ItemId itemId, uint32_t delayMs, uint32_t assignee);
void ItemCliUnassign(ItemId itemId);
ItemAssignTimer* ItemCliAssignFind(ItemId itemId);

// The file table, the market pages and the item agents.
void ItemCliFileTableAdd(ItemId itemId, unsigned count, const uint32_t* fileIds);
void ItemCliFileTableClear(ItemCliContext* c);
void ItemCliFetchCompositeFiles(uint32_t compositeId);
void ItemCliMarketAddEntry(ItemId itemId, uint32_t a, uint32_t b, uint32_t age);
bool ItemCliMarketSetPage(unsigned page, uint32_t value);
void ItemCliMarketRemoveItem(ItemId itemId);
void ItemCliMarketClear(ItemCliContext* c);
void ItemCliRegisterAgentFactory();

IItemCliViews* ItemCliViews();
