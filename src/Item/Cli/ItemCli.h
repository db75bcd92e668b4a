// The item client: the calling thread's picture of every item, bag and inventory the game server told it about.
// Server messages fill it through the operations at the end; windows read it through the accessors and hear
// of changes through the UI messages below. UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Agent/Agent.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Text/Text.h"

template <typename T> class TArray;

using ItemId = uint32_t;

constexpr uint32_t ITEM_ID_LIMIT = 1u << 20; // server item ids lie below
constexpr uint32_t ITEM_CODE_TERMINATOR = 0xC0000000;
constexpr unsigned ITEM_FORMULA_NONE = 1498;
constexpr unsigned ITEM_TYPES = 46; // also the "no type" value
constexpr unsigned ITEM_TYPE_BAG = 3;
constexpr unsigned ITEM_TYPE_UPGRADE = 8;
constexpr unsigned ITEM_EQUIP_SLOTS = 9; // also the "not equippable" slot
constexpr unsigned ITEM_BAG_SLOTS = 21;  // also the "no bag slot" value
constexpr unsigned ITEM_BAG_SLOT_BASIC_FIRST = 0;
constexpr unsigned ITEM_BAG_SLOT_BASIC_LAST = 4;
constexpr unsigned ITEM_BAG_SLOT_EXTRA = 5;
constexpr unsigned ITEM_BAG_SLOT_AUXILIARY = 6;
constexpr unsigned ITEM_BAG_SLOT_STORAGE_FIRST = 7;
constexpr unsigned ITEM_PLAYER_EQUIP_SETS = 4;
constexpr unsigned ITEM_EQUIP_SET_MASK = (1u << ITEM_PLAYER_EQUIP_SETS) - 1;
constexpr unsigned ITEM_EQUIP_SPEC_ENTRIES = 7;
constexpr unsigned ITEM_BOOK_ROWS = 4096;

enum : unsigned {
    ITEM_BAG_KIND_BASIC = 1,
    ITEM_BAG_KIND_EQUIP = 2,
    ITEM_BAG_KIND_AUXILIARY = 3,
    ITEM_BAG_KIND_STORAGE = 4,
    ITEM_BAG_KIND_EXTRA = 5,
    ITEM_BAG_KIND_NONE = 7, // a bag not yet initialised
};

enum : uint32_t {
    ITEM_FLAG_VALUE_LINE = 1u << 0,
    ITEM_FLAG_COMPOSITE = 1u << 2,
    ITEM_FLAG_LOOT_DEF = 1u << 6,
    ITEM_FLAG_NO_CUSTOMIZE = 1u << 7,
    ITEM_FLAG_TWO_HANDED = 1u << 21,
    ITEM_FLAG_PVP = 1u << 28,
    ITEM_FLAG_NOTE = 1u << 30, // text 77462 goes with names and descriptions that ask for it
};

enum : unsigned {
    ITEM_MOD_DAMAGE_TYPE = 587,
    ITEM_MOD_DYE = 590,
    ITEM_MOD_ELEMENT = 592,
    ITEM_MOD_BUNDLE_KIND = 598,
    ITEM_MOD_UPGRADE_TARGET = 603,
    ITEM_MOD_USE_KIND = 606,
    ITEM_MOD_UNLOCK = 614,
    ITEM_MOD_PVP_ITEM = 630,
    ITEM_MOD_ATTRIB_REQUIREMENT = 633,
    ITEM_MOD_BOOK = 647,
    ITEM_MOD_BOOK_PAGE = 648,
};

struct ItemCliData {
    uint32_t modelFileId; // the composite id with ITEM_FLAG_COMPOSITE
    uint8_t type;
    uint8_t dyeTint;
    uint16_t dye;
    uint32_t value; // gold per unit
    uint32_t flags;
    uint32_t itemDef; // a loot definition with ITEM_FLAG_LOOT_DEF
};

struct ItemCliWeaponSet {
    ItemId main;
    ItemId off;
};

// The world views of the item agents, which the agent views above the game state show; the client's start-up
// installs them before the first item context is made.
class IItemCliViews {
public:
    virtual void Create(AgentId agent, ItemId item, AgentId assignee) = 0; // assignee 0: none
    virtual void Refresh(AgentId agent) = 0;                               // the item changed
    virtual void Release(AgentId agent) = 0;                               // the agent goes
    virtual void SetAssignee(AgentId agent, AgentId assignee) = 0;
    virtual void SetState(AgentId agent, uint32_t state) = 0; // the picker of a released item
    // The item is announced for the owner's character or gadget view.
    virtual void AnnounceFor(AgentId item, AgentId owner) = 0;

protected:
    ~IItemCliViews() = default;
};
void ItemCliSetViews(IItemCliViews* views);

// Start-up: the item context's constructor and destructor for its property slot.
void ItemCliRegisterContext();
// Start-up, before the first game connection: the item rows of the game channel.
struct MsgRows;
const MsgRows* ItemCliMsgRows();
// Empties the calling thread's item state (the game was left).
void ItemCliReset();
void ItemCliTrackItemFiles();

// Item accessors. Ids not in the item table, and those marked "detail" before the item's detail arrived, are
// caller errors.
bool ItemCliValidate(ItemId itemId);
bool ItemCliHasDetail(ItemId itemId); // the accessors marked "detail" may be asked
ItemCliData* ItemCliGetData(ItemId itemId);
uint16_t ItemCliGetQuantity(ItemId itemId);
uint16_t ItemCliGetFormula(ItemId itemId);
uint8_t ItemCliGetFormulaCount(ItemId itemId);
// Also called ItemCliGetEquipSetMask.
uint8_t ItemCliGetWeaponSetMask(ItemId itemId);
uint8_t ItemCliGetSlot(ItemId itemId);
bool ItemCliIsInInventory(ItemId itemId);
bool ItemCliCanCustomize(ItemId itemId);
// Also called ItemCliGetItemProfession.
// ItemCliGetBookPage is also called ItemCliGetBookPageText.
uint8_t ItemCliGetProfession(ItemId itemId);                                     // detail
bool ItemCliIsCustomized(ItemId itemId);                                         // detail
bool ItemCliIsEquippable(ItemId itemId);                                         // detail
uint32_t ItemCliGetEquipMask(ItemId itemId);                                     // detail
unsigned ItemCliGetDamageType(ItemId itemId);                                    // detail
unsigned ItemCliGetDyeColors(ItemId itemId, uint32_t* mix);                      // detail
unsigned ItemCliGetElement(ItemId itemId);                                       // detail
unsigned ItemCliGetBundleKind(ItemId itemId);                                    // detail
unsigned ItemCliGetUpgradeTarget(ItemId itemId);                                 // detail
unsigned ItemCliGetUseKind(ItemId itemId);                                       // detail
unsigned ItemCliGetUnlockValue(ItemId itemId);                                   // detail
unsigned ItemCliGetPvpItemIndex(ItemId itemId);                                  // detail
unsigned ItemCliGetBook(ItemId itemId);                                          // detail
unsigned ItemCliGetBookValue(ItemId itemId);                                     // detail
bool ItemCliGetBookPage(ItemId itemId, unsigned column, const char16_t* out[4]); // detail
bool ItemCliGetItemDef(ItemId itemId, uint32_t* out);
bool ItemCliGetLootDef(ItemId itemId, uint32_t* out);
ItemId ItemCliGetAgentItem(uint32_t agentId);
bool ItemCliIsUpgradeCompatible(ItemId baseItemId, ItemId componentItemId);
// The value of the item's modifier, or the fallback while the item has none or its detail has not arrived.
uint32_t ItemCliGetModifierValue(ItemId itemId, unsigned modifier, uint32_t fallback);

unsigned ItemCliTypeGetEquipSlot(unsigned type);
// Also called ItemCliGetTypeEquipMask.
uint32_t ItemCliTypeGetEquipMask(unsigned type);
TextStringId ItemCliTypeGetNameText(unsigned type);
TextStringId ItemCliTypeGetConditionText(unsigned type);
bool ItemCliTypeFitsTarget(unsigned target, unsigned baseType);
bool ItemCliTypeAllowsUpgrade(uint32_t upgradeFlags, unsigned baseType, uint32_t baseFlags, bool strict);
bool ItemCliGetPvpItemRequirement(unsigned pvpItemIndex, uint32_t* attribute, uint32_t* rank);

// Names and descriptions: coded texts, valid until the thread's next TextBuffersTrim.
struct ItemCliNameRequest {
    ItemId itemId;
    unsigned options;
    unsigned count; // 0: the item's quantity
};
const CodedString* ItemCliGetName(const ItemCliNameRequest& request);
void ItemCliBuildText(ItemId itemId, unsigned options, unsigned count, unsigned value, const CodedString** text,
                      const CodedString** description);
void ItemCliBuildTextEx(ItemId itemId, unsigned options, unsigned count, const CodedString** text,
                        const CodedString** description);
const CodedString* ItemCliGetDescription(ItemId itemId, unsigned value, unsigned options);
void ItemCliGetPvpItemName(unsigned pvpItemIndex, unsigned options, const CodedString** text,
                           const CodedString** description);
// Also called ItemCliUnlockGetName.
void ItemCliGetPvpUnlockName(unsigned unlockIndex, unsigned options, unsigned codeCount, const uint32_t* code,
                             const CodedString** text, const CodedString** description);
const CodedString* ItemCliGetGoldText(unsigned amount, bool shortForm);
const CodedString* ItemCliGetElementName(unsigned element);

// The player's inventory; each but ItemCliHasPlayerInventory and ItemCliGetPlayerAgent requires it.
bool ItemCliHasPlayerInventory();
uint32_t ItemCliGetPlayerAgent(); // the agent owning it (its id), 0 when none
uint32_t ItemCliGetPlayerInventory();
uint32_t ItemCliGetGold();
uint32_t ItemCliGetStorageGold();
uint32_t ItemCliGetStorageBagCount();
uint32_t ItemCliGetBagId(int bagSlot); // -1: 0
// Also called ItemCliGetBagSlotItem.
ItemId ItemCliGetBagItemId(int bagSlot);
uint32_t ItemCliGetBagItemCount(int bagSlot);
uint32_t ItemCliGetBagSize(int bagSlot);
void ItemCliGetBagItems(int bagSlot, TArray<ItemId>* items);
uint32_t ItemCliGetActiveWeaponSet();
// Also called ItemCliGetEquipSetItems.
void ItemCliGetWeaponSet(unsigned set, ItemCliWeaponSet* out);
ItemId ItemCliFindItemByDef(uint32_t key, ItemId previousItemId);

// Any inventory, by id; each but ItemCliHasInventory requires that the client holds it.
bool ItemCliHasInventory(uint32_t inventoryId);
ItemId ItemCliGetEquippedItem(uint32_t inventoryId, unsigned slot, bool* visible);
void ItemCliGetCarriedItems(uint32_t inventoryId, unsigned max, ItemId* ids, uint32_t* count);
bool ItemCliGetEquipSpec(uint32_t inventoryId, uint8_t out[200]);
bool ItemCliIsEquipSpecReady(uint32_t inventoryId);

// By item.
// Also called ItemCliGetBag.
uint32_t ItemCliGetItemBag(ItemId itemId);
void ItemCliGetBagInfo(ItemId itemId, uint32_t* bagSlot, uint32_t* itemCount);
uint32_t ItemCliGetEquipSlot(ItemId itemId);
uint32_t ItemCliGetItemInventory(ItemId itemId); // 0: none or unknown
bool ItemCliIsBackpackBag(unsigned bagSlot);

// Requests to the game server; each is dropped while no game connection is up. Unknown items and inventories
// and slots out of range are caller errors. A bag slot of -1 names the first carried bag with room.
constexpr unsigned ITEM_DYE_MIX_MAX = 4;
constexpr unsigned ITEM_UPGRADE_SLOTS = 3;
// Also called ItemCliBookAction.
void ItemCliBookUse(ItemId itemId);
// Also called ItemCliBookInsertPage.
void ItemCliBookPageItem(ItemId bookItemId, ItemId pageItemId, unsigned page);
// Also called ItemCliBookRemovePage.
void ItemCliBookPageTake(ItemId itemId, unsigned page, int bagSlot, unsigned slot);
void ItemCliDestroy(ItemId itemId);
void ItemCliMixDyes(ItemId itemId, unsigned dyeCount, const ItemId* dyeItemIds);
void ItemCliEquipBag(ItemId bagItemId, unsigned bagSlot);
// Also called ItemCliApplyKit.
void ItemCliApplyItem(ItemId sourceItemId, ItemId destinationItemId);
void ItemCliUseSkillTome(ItemId itemId, uint32_t skillId);
void ItemCliActivate(ItemId itemId);
bool ItemCliMove(ItemId itemId, int bagSlot, unsigned slot);
// Also called ItemCliSplitStack.
bool ItemCliSplit(ItemId itemId, unsigned quantity, int bagSlot, unsigned slot);
void ItemCliAuxiliaryBagCommand(int bagSlot);
void ItemCliBagCommand(int bagSlot, int value);
void ItemCliTransfer(ItemId sourceItemId, uint32_t targetInventoryId, ItemId targetItemId);
// Also called ItemCliTransactCancel.
void ItemCliSalvageCancel();
void ItemCliSalvageNotify();
// Also called ItemCliTransactContinue.
void ItemCliSalvageMaterials();
void ItemCliSalvageSelect(unsigned choice);
void ItemCliTransferGold(uint32_t carriedGoldAfter, uint32_t storageGoldAfter);
// Also called ItemCliPutBagIntoBag.
void ItemCliUnequipBag(ItemId bagItemId, int bagSlot, unsigned slot);
void ItemCliUseItem(ItemId itemId);
// Also called ItemCliUpgradeRequest.
void ItemCliUpgradeStart(unsigned value, ItemId upgradeItemId);
void ItemCliUpgradeTarget(uint32_t targetInventoryId, ItemId targetItemId);
void ItemCliUpgradeCancel();
void ItemCliUpgradeConfirm();
void ItemCliPreviewDye(unsigned equipSlot, unsigned color);
void ItemCliRequestEquipSpec(uint32_t inventoryId);
void ItemCliCreatePvpItem(uint32_t inventoryId, unsigned pvpItemIndex, unsigned unlockCount, const uint32_t* unlockIds,
                          unsigned value, unsigned equipSlot, unsigned last);
