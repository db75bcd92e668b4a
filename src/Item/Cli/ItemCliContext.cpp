/*
 * Stores the item state behind the client's accessors: one CItem per item id, with bags,
 * inventories, book pages and the texts composed for each item. An item arrives in two steps:
 * ItemCliItemSet makes or resets the record from a summary, then ItemCliItemSetDetail adds its
 * code words and base name and composes the display texts. Accessors look the item up by id and
 * decode properties from the code words or the type table. Setters check their input first, and a
 * refused call logs through ItemCliRefuse and returns false. The views must be installed before a
 * context is created.
 */
#include <new>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Composite/Composite.h"
#include "Const/ConstChar.h"
#include "Const/ConstItem.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"
#include "Item/Cli/ItemCliLocal.h"

using namespace ItemClient;

namespace {

// Initial profession of an item set from a summary. On an upgrade component it matches a base of
// any profession.
constexpr unsigned ITEM_PROFESSION_ANY = 11;

// Static facts about one item type, indexed by the type number.
struct ItemTypeRow {
    // Equipment slot, or 9 (ITEM_EQUIP_SLOTS) when the type cannot be equipped.
    uint8_t slot;
    TextStringId nameText;
    uint32_t impliedFlags;
    // Bits 0 to 5 answer ItemCliTypeFitsTarget, bits 6 to 9 answer ItemCliTypeAllowsUpgrade. For
    // type 2, 0x1E9 sets bits 0, 3, 5, 6, 7 and 8, so it fits targets 40, 38 and 37 and passes the
    // table test of all three upgrade kinds.
    uint32_t targetBits;
};

// Rows 37-41 are type groups that upgrade targets may name.
constexpr ItemTypeRow kTypeTable[ITEM_TYPES] = {
    {2, 37284, 0x2, 0},
    {0, 100298, 0, 0x400},
    {0, 37285, 0x2000000, 0x1E9},
    {9, 100298, 0, 0},
    {5, 37287, 0x2, 0x182},
    {0, 37288, 0x2200000, 0x1E9},
    {0, 100298, 0x800, 0x400},
    {2, 37289, 0x2, 0x182},
    {9, 37290, 0x1000000, 0},
    {9, 37291, 0x1080000, 0},
    {9, 37292, 0x1080000, 0},
    {9, 37293, 0x80000, 0},
    {1, 37294, 0, 0x351},
    {6, 37295, 0x2, 0x182},
    {9, 100298, 0, 0},
    {0, 37297, 0x2200000, 0x1E9},
    {4, 37308, 0x2, 0x182},
    {9, 37309, 0, 0},
    {9, 37310, 0x1080000, 0},
    {3, 37311, 0x2, 0x182},
    {9, 37312, 0x80000, 0},
    {9, 37313, 0, 0},
    {0, 37314, 0x2000000, 0x365},
    {9, 100298, 0, 0},
    {1, 37316, 0, 0x351},
    {2, 100298, 0, 0x400},
    {0, 37317, 0x2200000, 0x1E5},
    {0, 37318, 0x2000000, 0x1E9},
    {0, 37319, 0, 0x400},
    {9, 37320, 0x1000000, 0},
    {9, 37322, 0x80000, 0},
    {9, 37379, 0x1080000, 0},
    {0, 37380, 0x2200000, 0x1E9},
    {9, 100298, 0x1000000, 0},
    {9, 37381, 0x1000000, 0},
    {0, 37382, 0x2200000, 0x1E9},
    {0, 37383, 0x2000000, 0x1E9},
    {9, 37395, 0, 0x400},
    {9, 37384, 0, 0x400},
    {9, 37403, 0, 0x400},
    {9, 37397, 0, 0x400},
    {9, 56061, 0, 0x400},
    {0, 57908, 0, 0x400},
    {9, 69414, 0x1000000, 0},
    {7, 89031, 0x2, 0x2},
    {8, 89032, 0x2, 0x2},
};

// First word of the code with the modifier id, or null.
const uint32_t* FindModifier(const CItem* item, unsigned id) {
    // The scan has no length check and stops only at the terminator, so the code must be non-null
    // and terminated. ItemCliItemSet and ItemCliItemSetDetail both keep it so.
    for (const uint32_t* word = item->code; *word != ITEM_CODE_TERMINATOR; ++word) {
        if ((*word >> 20 & 0x3FF) == id) return word;
    }
    return nullptr;
}

// Reads bits 8 to 17 of the modifier's word, which are the upper ten bits of what ModifierValue
// returns. Word 0x24E00503 has id 0x24E (590, ITEM_MOD_DYE), argument 5 and value 0x503. Callers
// pass a fallback outside the valid range, such as ITEM_TYPES, to mean that the modifier is
// absent.
unsigned ModifierArg(const CItem* item, unsigned id, unsigned fallback) {
    const uint32_t* word = FindModifier(item, id);
    return word ? *word >> 8 & 0x3FF : fallback;
}

// Reads the low 18 bits of the modifier's first word, or gives the fallback when no word has the
// id.
unsigned ModifierValue(const CItem* item, unsigned id, unsigned fallback) {
    const uint32_t* word = FindModifier(item, id);
    return word ? *word & 0x3FFFF : fallback;
}

// Leaves code null and codeCount 0, a state FindModifier cannot scan. The item must be freed or
// given a new code straight after.
void FreeTexts(CItem* item) {
    MemFree(item->code);
    MemFree(item->customizer);
    MemFree(item->description);
    MemFree(item->baseName);
    MemFree(item->name);
    MemFree(item->singularName);
    item->code = nullptr;
    item->codeCount = 0;
    item->customizer = nullptr;
    item->description = item->baseName = item->name = item->singularName = nullptr;
}

CodedString* DupCoded(const CodedString* text) {
    return text ? StrDup(text) : nullptr;
}

// Rebuilds the three display texts from the base name, code, quantity and prices, so it has to run
// again when one of these changes. The item owns its copies and the old ones are freed here, which
// ends pointers taken to them earlier. The terminator is not part of the count passed on, hence
// codeCount - 1.
void Compose(ItemCliContext* c, CItem* item) {
    const CodedString* name;
    const CodedString* singular;
    const CodedString* description = ItemNameCompose(
        &c->name, item->baseName, item->quantity, item->data.type, 0, ITEM_NAME_OPT_CACHED, item->data.flags,
        item->data.value, item->listPrice, item->codeCount - 1, item->code, &name, &singular);
    MemFree(item->name);
    MemFree(item->singularName);
    MemFree(item->description);
    item->name = DupCoded(name);
    item->singularName = DupCoded(singular);
    item->description = DupCoded(description);
}

// Frees the record and empties its table slot, but does not touch the bag that may hold the item.
// Callers break that link first: ItemCliItemDestroy by detaching, Clear by taking down the bags
// before the items.
void ItemFree(ItemCliContext* c, CItem* item) {
    ItemCliUnassign(item->itemId);
    FreeTexts(item);
    ASSERT_TEXT(c->itemArray[item->itemId] == item, "m_itemArray[itemId] == item");
    c->itemArray[item->itemId] = nullptr;
    c->itemAlloc.Free(item);
}

void BookPagesFree(ItemCliContext* c) {
    for (unsigned row = 0; row < c->bookPageArray.Count(); ++row) {
        ItemBookRow& pages = c->bookPageArray[row];
        for (unsigned column = 0; column < pages.count; ++column) {
            for (char16_t* text : pages.cells[column].text)
                MemFree(text);
        }
        MemFree(pages.cells);
    }
    c->bookPageArray.Free();
}

// Empties the context but keeps it usable, for a reset as well as for destruction. Containers go
// before their contents: inventories, then leftover bags, then items, so that no bag is left
// pointing at a freed item.
void Clear(ItemCliContext* c) {
    // The loop ends only because ItemCliInventoryDestroy takes the inventory out of the table,
    // which gives Head a new value on each pass.
    while (ItemCliInventory* inventory = c->inventoryTable.Head())
        ItemCliInventoryDestroy(inventory->inventoryId);
    for (unsigned index = 0; index < c->bagArray.Count(); ++index) {
        if (CBag* bag = c->bagArray[index]) {
            for (unsigned slot = 0; slot < bag->items.Count(); ++slot) {
                if (CItem* item = bag->items[slot]) {
                    // The items outlive the bag for a moment, so their links back to it are cut
                    // before it is destroyed, as is the link from the item that represents the
                    // bag.
                    item->bag = nullptr;
                    item->slot = 0;
                    item->internalFlags &= (uint8_t)~ITEM_FLAG_INTERNAL_INVENTORY;
                }
            }
            if (bag->bagItem) bag->bagItem->ownBag = nullptr;
            ItemCliBagDestroy(bag);
        }
    }
    for (unsigned itemId = 0; itemId < c->itemArray.Count(); ++itemId) {
        if (CItem* item = c->itemArray[itemId]) ItemFree(c, item);
    }
    // Truncated only after the loop, because ItemFree checks and clears the item's slot in this
    // array.
    c->itemArray.Trunc(0);
    BookPagesFree(c);
    ItemCliFileTableClear(c);
    ItemCliMarketClear(c);
}

} // namespace

ItemCliContext* ItemCliContextGet() {
    return (ItemCliContext*)PropGet(PROP_SLOT_ITEM);
}

// Shared by all contexts rather than kept in one. ItemCliItemChanged uses it unchecked, relying on
// the assertion in ItemCliContextCreate.
static IItemCliViews* s_views;

void ItemCliSetViews(IItemCliViews* views) {
    s_views = views;
}

IItemCliViews* ItemCliViews() {
    return s_views;
}

// Builds the context in zeroed memory with placement new, so ItemCliContextDestroy must call the
// destructor itself before MemFree.
void* ItemCliContextCreate() {
    ASSERT(s_views);
    ItemCliContext* c = new (ALLOCZERO(sizeof(ItemCliContext))) ItemCliContext();
    c->bagArray.SetGrowthStep(64);
    c->bookPageArray.SetGrowthStep(16);
    c->itemArray.SetGrowthStep(64);
    c->bagAlloc.Init();
    c->itemAlloc.Init();
    c->inventoryTable.SetSlotCount(8);
    // Gives the name composer the same gate that ItemCliRefuse uses, so both draw on one allowance
    // per message.
    c->name.errorGate = ItemCliRefuseFirst;
    c->assignTable.SetSlotCount(8);
    c->files.SetSlotCount(8);
    c->fileAlloc.Init();
    c->compositeFiles.SetGrowthStep(64);
    c->pendingItems.SetGrowthStep(64);
    c->marketPending.SetGrowthStep(16);
    ItemCliRegisterAgentFactory();
    Clear(c);
    return c;
}

void ItemCliContextDestroy(void* context) {
    ItemCliContext* c = (ItemCliContext*)context;
    if (!c) return;
    // Clear must run before the allocators let go of their memory: the texts and code words are
    // separate heap blocks reachable only through the items.
    Clear(c);
    c->bagAlloc.FreeAll();
    c->itemAlloc.FreeAll();
    c->fileAlloc.FreeAll();
    c->~ItemCliContext();
    MemFree(c);
}

void ItemCliRegisterContext() {
    PropRegisterCreate(PROP_SLOT_ITEM, ItemCliContextCreate);
    PropRegisterDestroy(PROP_SLOT_ITEM, ItemCliContextDestroy);
}

void ItemCliReset() {
    Clear(ItemCliContextGet());
}

// Tells whether a refusal should be reported: yes outside a message, otherwise once per message
// id. It also marks the id as reported, so asking uses up that one report.
bool ItemCliRefuseFirst() {
    ItemCliContext* c = ItemCliContextGet();
    if (!c->currentMsg) return true;
    // One bit per message id, counted from ITEM_MSG_SERVER_FIRST: the third id uses bit 2. The
    // 64-bit mask requires ids less than 64 above the first.
    uint64_t bit = 1ull << (c->currentMsg - ITEM_MSG_SERVER_FIRST);
    if (c->refusedMsgs & bit) return false;
    c->refusedMsgs |= bit;
    return true;
}

void ItemCliRefuse(const char* operation, uint32_t key1, uint32_t key2) {
    if (!ItemCliRefuseFirst()) return;
    if (uint32_t msgId = ItemCliContextGet()->currentMsg)
        LogMsgA(LOG_TYPE_ERROR, "Item: message %u: %s refused (%u, %u)", msgId, operation, key1, key2);
    else
        LogMsgA(LOG_TYPE_ERROR, "Item: %s refused (%u, %u)", operation, key1, key2);
}

// Returns null both for ids beyond the table and for gaps inside it, which makes it the lookup for
// ids that may be unknown. ItemCliItemGet asserts instead.
CItem* ItemCliItemFind(ItemId itemId) {
    ItemCliContext* c = ItemCliContextGet();
    return itemId < c->itemArray.Count() ? c->itemArray[itemId] : nullptr;
}

CItem* ItemCliItemGet(ItemId itemId) {
    CItem* item = ItemCliItemFind(itemId);
    ASSERT_TEXT(item, "ptr");
    return item;
}

CItem* ItemCliItemGetDetail(ItemId itemId) {
    CItem* item = ItemCliItemGet(itemId);
    ASSERT_TEXT(item->IsDetailHigh(), "ptr->IsDetailHigh()");
    return item;
}

// Creates the item or resets an existing one in place, so pointers to the CItem stay valid. The
// detail mark is dropped, and the "detail" accessors have to wait for the next
// ItemCliItemSetDetail. The list price and agent id of an existing item are kept. On refusal
// *existed is not written.
bool ItemCliItemSet(const ItemCliSummary& summary, bool* existed) {
    if (summary.itemId >= ITEM_ID_LIMIT) {
        ItemCliRefuse("ItemCliItemSet", summary.itemId);
        return false;
    }
    ItemCliContext* c = ItemCliContextGet();
    CItem* item = ItemCliItemFind(summary.itemId);
    *existed = item != nullptr;
    if (item) {
        ItemCliUnassign(summary.itemId);
        FreeTexts(item);
        // Keeps only the inventory mark, which decides below whether the bag links survive.
        item->internalFlags &= ITEM_FLAG_INTERNAL_INVENTORY;
    } else {
        unsigned oldCount = c->itemArray.Count();
        if (summary.itemId >= oldCount) {
            c->itemArray.SetCount(summary.itemId + 1);
            // The new slots must read as null because ids may arrive with gaps. With 10 slots and
            // id 14 the count becomes 15 and slots 10 to 14 are cleared.
            MemZero(c->itemArray.Ptr() + oldCount, (summary.itemId + 1 - oldCount) * sizeof(CItem*));
        }
        item = (CItem*)c->itemAlloc.Alloc(sizeof(CItem), "ItemClient::CItem");
        MemZero(item, sizeof *item);
        item->itemId = summary.itemId;
        c->itemArray[summary.itemId] = item;
    }
    // An item without a code reads as one with an empty code.
    static const uint32_t kEmptyCode[] = {ITEM_CODE_TERMINATOR};
    item->code = (uint32_t*)MemDup(kEmptyCode, sizeof kEmptyCode, 0, __FILE__, __LINE__);
    item->codeCount = 1;
    item->data.type = summary.type;
    item->data.dyeTint = summary.dyeTint;
    item->data.dye = summary.dye;
    item->data.value = summary.value;
    item->data.flags = summary.flags;
    // The top bit is not part of the id but asks for the file to be tracked, as done at the end.
    // 0x80001234 is stored as 0x1234.
    item->data.modelFileId = summary.modelFileId & 0x7FFFFFFF;
    item->quantity = 1;
    // The summary sends the formula plus one so that 0 can mean none: 1 gives formula 0, and 0
    // gives ITEM_FORMULA_NONE with a count of 0.
    item->formula = summary.formulaPlusOne ? (uint16_t)(summary.formulaPlusOne - 1) : ITEM_FORMULA_NONE;
    item->formulaCount = summary.formulaPlusOne ? summary.formulaCount : 0;
    item->profession = ITEM_PROFESSION_ANY;
    // An item still in an inventory keeps its bag, slot and weapon sets, since the bag goes on
    // pointing at it.
    if (!item->IsInInventory()) {
        item->bag = nullptr;
        item->slot = 0;
        item->weaponSetMask = 0;
    }
    // A composite item's model id is a composite id and not a file id, so it is not entered in the
    // file table.
    if ((summary.modelFileId & 0x80000000) && !(summary.flags & ITEM_FLAG_COMPOSITE))
        ItemCliFileTableAdd(summary.itemId, 1, &item->data.modelFileId);
    return true;
}

// Adds the second half of an item and marks it as detailed. Everything is checked before the first
// write, so a refused call leaves the item as it was. The code must come without a terminator as
// its last word, because one is appended here. Neither code nor baseName may point into the item
// itself, since the old blocks are freed before the new ones are copied.
bool ItemCliItemSetDetail(ItemId itemId, uint32_t itemDef, uint16_t quantity, const CodedString* baseName,
                          unsigned codeCount, const uint32_t* code) {
    CItem* item = ItemCliItemFind(itemId);
    bool nameValid = baseName && baseName[0] && TextValidateCoded(baseName);
    if (!item || (codeCount && code[codeCount - 1] == ITEM_CODE_TERMINATOR) || !nameValid) {
        ItemCliRefuse("ItemCliItemSetDetail", itemId, codeCount);
        return false;
    }
    item->data.itemDef = itemDef;
    item->quantity = quantity;
    MemFree(item->code);
    // One word more than sent, for the terminator: 3 words take 16 bytes and give a codeCount of
    // 4.
    item->code = (uint32_t*)ALLOC((codeCount + 1) * sizeof(uint32_t));
    MemCopy(item->code, code, codeCount * sizeof(uint32_t));
    item->code[codeCount] = ITEM_CODE_TERMINATOR;
    item->codeCount = codeCount + 1;
    MemFree(item->baseName);
    item->baseName = StrDup(baseName);
    Compose(ItemCliContextGet(), item);
    item->internalFlags |= ITEM_FLAG_INTERNAL_DETAIL_HIGH;
    if (item->data.type == 43) {
        // ITEM_BOOKS stands for a missing modifier and fails the range check below, so such an
        // item adds no book files.
        unsigned book = ModifierValue(item, ITEM_MOD_BOOK, ITEM_BOOKS);
        if (book < ITEM_BOOKS) {
            const ItemBook* record = ConstItemGetBook(book);
            // pageTerm is one past the last page, so equal bounds mean a book without pages.
            for (unsigned page = record->pageStart; page < record->pageTerm; ++page) {
                const uint32_t* fileId = &ConstItemGetPage(page)->fileId;
                if (*fileId) ItemCliFileTableAdd(itemId, 1, fileId);
            }
            if (record->fileId) ItemCliFileTableAdd(itemId, 1, &record->fileId);
        }
    }
    return true;
}

// The price may come before the detail. It is then only stored, and ItemCliItemSetDetail works it
// into the texts when it composes them.
bool ItemCliItemSetListPrice(ItemId itemId, uint32_t price) {
    CItem* item = ItemCliItemFind(itemId);
    if (!item) {
        ItemCliRefuse("ItemCliItemSetListPrice", itemId);
        return false;
    }
    item->listPrice = price;
    if (item->IsDetailHigh()) Compose(ItemCliContextGet(), item);
    return true;
}

// Recomposes the name and description for the new quantity while the singular name keeps its very
// pointer. The field is nulled so that Compose cannot free the old text, then the freshly made
// copy is freed and the old one put back.
void ItemCliItemSetQuantity(CItem* item, uint16_t quantity) {
    item->quantity = quantity;
    CodedString* singular = item->singularName;
    item->singularName = nullptr;
    Compose(ItemCliContextGet(), item);
    MemFree(item->singularName);
    item->singularName = singular;
}

bool ItemCliItemDestroy(ItemId itemId) {
    CItem* item = ItemCliItemFind(itemId);
    if (!item) {
        ItemCliRefuse("ItemCliItemDestroy", itemId);
        return false;
    }
    // Detaching comes first because ItemFree does not clear the bag's pointer to the item.
    ItemCliItemDetach(item);
    ItemFree(ItemCliContextGet(), item);
    return true;
}

// Announces a change to the item's world view, the windows and the composites. The setters above
// do not call it, so whoever changes an item must do so once the new state is complete, as
// listeners may read it back at once.
void ItemCliItemChanged(ItemId itemId) {
    CItem* item = ItemCliItemGet(itemId);
    if (item->agentId) s_views->Refresh(item->agentId);
    uint32_t payload = itemId;
    FrameBroadcastMsg(UI_MSG_ITEM_CHANGED, &payload, nullptr);
    CompositeRefreshItem(itemId);
}

// Stores copies of the four texts of one page, growing the table as needed; a null text clears its
// entry. The limits on row and column bound how much memory one call can claim.
bool ItemCliBookPageSet(unsigned row, unsigned column, const char16_t* const text[4]) {
    if (row >= ITEM_BOOK_ROWS || column >= ITEM_BOOK_ROWS) {
        ItemCliRefuse("ItemCliBookPageSet", row, column);
        return false;
    }
    ItemCliContext* c = ItemCliContextGet();
    if (row >= c->bookPageArray.Count()) {
        unsigned oldCount = c->bookPageArray.Count();
        c->bookPageArray.SetCount(row + 1);
        MemZero(c->bookPageArray.Ptr() + oldCount, (row + 1 - oldCount) * sizeof(ItemBookRow));
    }
    // Taken only after the growth above, since SetCount may move the rows.
    ItemBookRow& pages = c->bookPageArray[row];
    if (column >= pages.count) {
        pages.cells = (ItemBookCell*)REALLOC(pages.cells, (column + 1) * sizeof(ItemBookCell));
        // New cells must start as null because the loop below frees the old text before storing.
        // Column 2 in an empty row makes three cells, of which two stay blank.
        MemZero(pages.cells + pages.count, (column + 1 - pages.count) * sizeof(ItemBookCell));
        pages.count = column + 1;
    }
    for (unsigned i = 0; i < 4; ++i) {
        MemFree(pages.cells[column].text[i]);
        pages.cells[column].text[i] = text[i] ? StrDup(text[i]) : nullptr;
    }
    return true;
}

bool ItemCliValidate(ItemId itemId) {
    return ItemCliItemFind(itemId) != nullptr;
}

bool ItemCliHasDetail(ItemId itemId) {
    const CItem* item = ItemCliItemFind(itemId);
    return item && item->IsDetailHigh();
}

ItemCliData* ItemCliGetData(ItemId itemId) {
    return &ItemCliItemGet(itemId)->data;
}

uint16_t ItemCliGetQuantity(ItemId itemId) {
    return ItemCliItemGet(itemId)->quantity;
}

uint16_t ItemCliGetFormula(ItemId itemId) {
    return ItemCliItemGet(itemId)->formula;
}

// Checks the formula as well, so an item without one reports 0 whatever its count field holds.
uint8_t ItemCliGetFormulaCount(ItemId itemId) {
    CItem* item = ItemCliItemGet(itemId);
    return item->formula == ITEM_FORMULA_NONE ? 0 : item->formulaCount;
}

uint8_t ItemCliGetWeaponSetMask(ItemId itemId) {
    return ItemCliItemGet(itemId)->weaponSetMask;
}

uint8_t ItemCliGetSlot(ItemId itemId) {
    return (uint8_t)ItemCliItemGet(itemId)->slot;
}

bool ItemCliIsInInventory(ItemId itemId) {
    return ItemCliItemGet(itemId)->IsInInventory();
}

uint8_t ItemCliGetProfession(ItemId itemId) {
    return ItemCliItemGetDetail(itemId)->profession;
}

bool ItemCliIsCustomized(ItemId itemId) {
    return ItemCliItemGetDetail(itemId)->customizer != nullptr;
}

// Works without the detail. A stack of two or more is turned down, as is an item that already has
// a customizer.
bool ItemCliCanCustomize(ItemId itemId) {
    CItem* item = ItemCliItemGet(itemId);
    return item->quantity <= 1 && !item->customizer && !(item->data.flags & ITEM_FLAG_NO_CUSTOMIZE);
}

// Narrower than a non-zero ItemCliGetEquipMask: type 0 has slot 2 and so mask 4, yet is not
// equippable, and neither is anything lying in the auxiliary bag.
bool ItemCliIsEquippable(ItemId itemId) {
    CItem* item = ItemCliItemGetDetail(itemId);
    if (item->bag && item->bag->bagSlot == (int)ITEM_BAG_SLOT_AUXILIARY) return false;
    return ItemCliTypeGetEquipMask(item->data.type) && item->data.type != 0;
}

uint32_t ItemCliGetEquipMask(ItemId itemId) {
    return ItemCliTypeGetEquipMask(ItemCliItemGetDetail(itemId)->data.type);
}

unsigned ItemCliGetDamageType(ItemId itemId) {
    return ModifierArg(ItemCliItemGetDetail(itemId), ITEM_MOD_DAMAGE_TYPE, CHAR_DAMAGE_TYPES);
}

// Without a dye modifier the result is ITEM_COLORS and *mix is 0, otherwise both hold the same raw
// value.
unsigned ItemCliGetDyeColors(ItemId itemId, uint32_t* mix) {
    CItem* item = ItemCliItemGetDetail(itemId);
    ASSERT_TEXT(mix, "components");
    *mix = ModifierValue(item, ITEM_MOD_DYE, 0);
    return ModifierValue(item, ITEM_MOD_DYE, ITEM_COLORS);
}

unsigned ItemCliGetElement(ItemId itemId) {
    return ModifierArg(ItemCliItemGetDetail(itemId), ITEM_MOD_ELEMENT, ITEM_ELEMENTS);
}

unsigned ItemCliGetBundleKind(ItemId itemId) {
    return ModifierValue(ItemCliItemGetDetail(itemId), ITEM_MOD_BUNDLE_KIND, 0);
}

// Reports only the first target modifier. ItemCliIsUpgradeCompatible walks all of them, so it can
// accept bases that this result does not name.
unsigned ItemCliGetUpgradeTarget(ItemId itemId) {
    CItem* item = ItemCliItemGetDetail(itemId);
    return item->data.type == ITEM_TYPE_UPGRADE ? ModifierArg(item, ITEM_MOD_UPGRADE_TARGET, ITEM_TYPES) : ITEM_TYPES;
}

unsigned ItemCliGetUseKind(ItemId itemId) {
    return ModifierArg(ItemCliItemGetDetail(itemId), ITEM_MOD_USE_KIND, 10);
}

unsigned ItemCliGetUnlockValue(ItemId itemId) {
    return ModifierValue(ItemCliItemGetDetail(itemId), ITEM_MOD_UNLOCK, 0);
}

// Index 0 doubles as "none": it is returned for items without the PvP flag, for indices out of
// range and for records without a file id.
unsigned ItemCliGetPvpItemIndex(ItemId itemId) {
    CItem* item = ItemCliItemGetDetail(itemId);
    if (!(item->data.flags & ITEM_FLAG_PVP)) return 0;
    unsigned index = ModifierValue(item, ITEM_MOD_PVP_ITEM, 0);
    if (index >= ITEM_PVP_ITEM_COUNT) return 0;
    return ConstItemPvpGetItem(index)->fileId ? index : 0;
}

unsigned ItemCliGetBook(ItemId itemId) {
    return ModifierValue(ItemCliItemGetDetail(itemId), ITEM_MOD_BOOK, ITEM_BOOKS);
}

// Needs no detail, as an item set only from its summary has an empty code and so yields the
// fallback.
uint32_t ItemCliGetModifierValue(ItemId itemId, unsigned modifier, uint32_t fallback) {
    const CItem* item = ItemCliItemGet(itemId);
    return item->code ? ModifierValue(item, modifier, fallback) : fallback;
}

unsigned ItemCliGetBookValue(ItemId itemId) {
    return ModifierValue(ItemCliItemGetDetail(itemId), ITEM_MOD_BOOK_PAGE, 0);
}

// The texts handed out belong to the context and last until the page is set again or the state is
// cleared. On false all four are null.
bool ItemCliGetBookPage(ItemId itemId, unsigned column, const char16_t* out[4]) {
    CItem* item = ItemCliItemGetDetail(itemId);
    for (unsigned i = 0; i < 4; ++i)
        out[i] = nullptr;
    ItemCliContext* c = ItemCliContextGet();
    unsigned row = ModifierValue(item, ITEM_MOD_BOOK, ITEM_BOOKS);
    if (row >= c->bookPageArray.Count() || column >= c->bookPageArray[row].count) return false;
    for (unsigned i = 0; i < 4; ++i)
        out[i] = c->bookPageArray[row].cells[column].text[i];
    return true;
}

// itemDef holds either kind of definition and ITEM_FLAG_LOOT_DEF tells which, so for a detailed
// item exactly one of this and ItemCliGetLootDef succeeds.
bool ItemCliGetItemDef(ItemId itemId, uint32_t* out) {
    CItem* item = ItemCliItemFind(itemId);
    bool found = item && item->IsDetailHigh() && !(item->data.flags & ITEM_FLAG_LOOT_DEF);
    *out = found ? item->data.itemDef : 0;
    return found;
}

bool ItemCliGetLootDef(ItemId itemId, uint32_t* out) {
    CItem* item = ItemCliItemFind(itemId);
    bool found = item && item->IsDetailHigh() && (item->data.flags & ITEM_FLAG_LOOT_DEF);
    *out = found ? item->data.itemDef : 0;
    return found;
}

// The agent must exist and be an item agent. Its definition object is the CItem itself, and the
// assertion on def is what makes the cast valid.
ItemId ItemCliGetAgentItem(uint32_t agentId) {
    unsigned def;
    void* object;
    unsigned result = AgentGetDef(agentId, &def, &object);
    ASSERT(result);
    ASSERT_TEXT(def == ITEM_AGENTDEF, "def == VD_AGENTDEF_ITEM");
    ASSERT_TEXT(object, "ptr");
    return ((CItem*)object)->itemId;
}

// Requires the detail of both items. The component must be an upgrade, match the base's profession
// unless it is open to any, pass the flag rules in strict mode, and have at least one target
// modifier that fits the base type.
bool ItemCliIsUpgradeCompatible(ItemId baseItemId, ItemId componentItemId) {
    CItem* base = ItemCliItemFind(baseItemId);
    CItem* component = ItemCliItemFind(componentItemId);
    ASSERT_TEXT(base, "baseItem");
    ASSERT_TEXT(component, "componentItem");
    ASSERT_TEXT(base->IsDetailHigh(), "baseItem->IsDetailHigh()");
    ASSERT_TEXT(component->IsDetailHigh(), "componentItem->IsDetailHigh()");
    if (component->data.type != ITEM_TYPE_UPGRADE) return false;
    if (component->profession != ITEM_PROFESSION_ANY && component->profession != base->profession) return false;
    if (!ItemCliTypeAllowsUpgrade(component->data.flags, base->data.type, base->data.flags, true)) return false;
    for (const uint32_t* word = component->code; *word != ITEM_CODE_TERMINATOR; ++word) {
        if ((*word >> 20 & 0x3FF) == ITEM_MOD_UPGRADE_TARGET &&
            ItemCliTypeFitsTarget(*word >> 8 & 0x3FF, base->data.type))
            return true;
    }
    return false;
}

unsigned ItemCliTypeGetEquipSlot(unsigned type) {
    return type < ITEM_TYPES ? kTypeTable[type].slot : ITEM_EQUIP_SLOTS;
}

uint32_t ItemCliTypeGetEquipMask(unsigned type) {
    unsigned slot = ItemCliTypeGetEquipSlot(type);
    return slot < ITEM_EQUIP_SLOTS ? 1u << slot : 0;
}

TextStringId ItemCliTypeGetNameText(unsigned type) {
    ASSERT(type < ITEM_TYPES);
    return kTypeTable[type].nameText;
}

// A target is either an exact type or a group: 0 and 37 to 41 are looked up as bits of the base
// type's row. Type 4 has 0x182, where bit 1 is set, so it fits target 0 but none of the groups 37
// to 41.
bool ItemCliTypeFitsTarget(unsigned target, unsigned baseType) {
    if (target == baseType) return true;
    if (baseType >= ITEM_TYPES) return false;
    uint32_t bits = kTypeTable[baseType].targetBits;
    switch (target) {
    case 0: return bits >> 1 & 1;
    case 37: return bits >> 5 & 1;
    case 38: return bits >> 3 & 1;
    case 39: return bits >> 4 & 1;
    case 40: return bits & 1;
    case 41: return bits >> 2 & 1;
    default: return false;
    }
}

// Exactly one of the three kind flags must be set in upgradeFlags; none or several is a refusal.
// Each kind then has its own table bit and its own flags on the base that admit or block it.
bool ItemCliTypeAllowsUpgrade(uint32_t upgradeFlags, unsigned baseType, uint32_t baseFlags, bool strict) {
    constexpr uint32_t KIND_26 = 1u << 26, KIND_16 = 1u << 16, KIND_20 = 1u << 20;
    uint32_t kind = upgradeFlags & (KIND_26 | KIND_16 | KIND_20);
    if (kind != KIND_26 && kind != KIND_16 && kind != KIND_20) return false;
    uint32_t bits = baseType < ITEM_TYPES ? kTypeTable[baseType].targetBits : 0;
    if (kind == KIND_26) return (baseFlags >> 27 & 1) && (bits >> 6 & 1);
    if (kind == KIND_16) {
        // The strict test refuses a base with flag bits 1 and 6 set and bit 10 clear. Bit 14
        // blocks this kind in either mode.
        if ((strict && (baseFlags & 0x442) == 0x42) || (baseFlags >> 14 & 1)) return false;
        return bits >> 7 & 1;
    }
    // Type 12 has 0x351, with bits 8 and 9 set. With base flags 0 it is refused in strict mode for
    // lack of flag bit 10, but allowed otherwise.
    if ((strict && (bits >> 9 & 1) && !(baseFlags >> 10 & 1)) || (baseFlags >> 15 & 1)) return false;
    return bits >> 8 & 1;
}

// Scans the record's code words for an attribute and rank. Word 0x27901409 has id 0x279 (633),
// attribute 0x14 and rank 9, and ends the search with true. A word with id 1 also fills the
// outputs, but the scan goes on and the result stays false unless a 633 word follows. With
// neither, the outputs are CHAR_ATTRIBS and 0.
bool ItemCliGetPvpItemRequirement(unsigned pvpItemIndex, uint32_t* attribute, uint32_t* rank) {
    *attribute = CHAR_ATTRIBS;
    *rank = 0;
    const ItemPvpItem* record = ConstItemPvpGetItem(pvpItemIndex);
    // The record's kind field is the number of its code words.
    for (unsigned i = 0; record->data && i < record->kind; ++i) {
        uint32_t word = record->data[i];
        unsigned id = word >> 20 & 0x3FF;
        if (id != ITEM_MOD_ATTRIB_REQUIREMENT && id != 1) continue;
        *attribute = word >> 8 & 0x3FF;
        *rank = word & 0xFF;
        if (id == ITEM_MOD_ATTRIB_REQUIREMENT) return true;
    }
    return false;
}
