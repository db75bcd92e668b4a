/*
 * Shows one bag slot as a grid of child slot frames, working from the panel's own array of item
 * ids. InvBagProc makes that state on FRAME_MSG_CREATE, hangs it on the frame's param and frees it
 * on FRAME_MSG_DESTROY. Client messages flow in through OnUiMsg: PutItem changes one position,
 * Reload reads the array again, and Rebuild makes new slots when the count differs. Player actions
 * flow out through ChildNotify as item client calls or broadcasts; they leave the array alone,
 * which changes when the client's messages arrive. Measure and Layout both take their shape from
 * GridOf, so height and slot places agree.
 */
#include "Ui/Game/Inventory/InvBag.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Char/Cli/CharCli.h"
#include "Const/Const.h"
#include "Const/ConstItem.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/GrTexture.h"
#include "Item/Cli/ItemCli.h"
#include "Trade/Cli/TradeCli.h"
#include "Ui/Controls/UiCtlPlace.h"
#include "Ui/Game/Inventory/InvSlot.h"
#include "Ui/Ui.h"

namespace {

// The grid: cells of 39 x 48 every 41 units across and 50 down, 4 from the left.
constexpr Vec2 CELL = {39, 48};
// The steps are 2 units larger than the cell, which is the gap between neighbouring slots.
constexpr float STEP_X = 41, STEP_Y = 50, INSET_X = 4;
// Without INV_BAG_STYLE_WIDE a panel has exactly MIN_COLUMNS columns; the maximum bounds the value
// before it is cast to unsigned.
constexpr unsigned MIN_COLUMNS = 5, MAX_COLUMNS = 256;

constexpr uint32_t BORDER_ART = 134698;
constexpr unsigned BORDER_LAYER = 5;

// The flags common to the slots; SetUp adds the badge flag according to the item.
constexpr uint32_t SLOT_FLAGS =
    INV_SLOT_FLAG_EMPTY_BAGS | INV_SLOT_FLAG_PLACE | INV_SLOT_FLAG_NO_WORN | INV_SLOT_FLAG_STACK;
constexpr unsigned PREF_FLAG_ITEM_SLOT_COLORS = 88;
// Bag slots 0-3 have the keys 178-181, so the key is found by adding the bag slot.
constexpr unsigned KEY_BAG_FIRST = 178, KEY_BAGS = 4;
// Stands in the position word of a slot command when no particular position is asked for.
constexpr unsigned POSITION_FIRST_FREE = 255;
constexpr unsigned NAME_BAG = 2;
constexpr TextStringId TEXT_NONE = 100298;

// The double click.
constexpr uint32_t ITEM_DATA_USABLE = 0x1000000;
enum : unsigned {
    ITEM_TYPE_USABLE = 9,
    ITEM_TYPE_DYE = 10,
    ITEM_TYPE_USE_ON_TARGET = 21,
    ITEM_TYPE_TOOL = 29,
};
enum : unsigned {
    TOOL_KIT_SPECIAL = 1,
    TOOL_USED_AT_ONCE = 7,
    ITEM_TOOLS = 10, // none
};
constexpr uint32_t TEXTURE_UPGRADE = 111825, TEXTURE_USE = 9079, TEXTURE_KIT_SPECIAL = 152353;
constexpr uint32_t TEXTURE_FLAGS = 0x4, TEXTURE_FLAGS_TINTED = 0x44;
constexpr uint32_t SOUND_DYE = 91633, SOUND_TOOL = 91621;

// The count of items is also the number of slot children, so whatever changes it has to go through
// Rebuild. The array owns memory, which is why the struct is built with placement new and
// destroyed explicitly.
struct InvBag {
    unsigned bagSlot;
    FrameId frameId;
    TArray<ItemId> items; // per position, 0 when empty
};

// Valid between Create and FRAME_MSG_DESTROY; the class messages come without a panel and must not
// get here.
InvBag& Get(const FrameMsgHdr& hdr) {
    ASSERT(*hdr.param);
    return *(InvBag*)*hdr.param;
}

void Refuse(const char* what, uint32_t value) {
    LogMsgA(LOG_TYPE_ERROR, "InvBag: %s %u", what, value);
}

FrameId SlotFrame(const InvBag& bag, unsigned position) {
    return FrameGetChild(bag.frameId, position + INV_BAG_FIRST_SLOT);
}

void LoadItems(InvBag* bag) {
    // Emptied first, so that without a player inventory the panel ends up with no positions
    // instead of old items.
    bag->items.SetCount(0);
    if (ItemCliHasPlayerInventory()) ItemCliGetBagItems((int)bag->bagSlot, &bag->items);
}

void SetUp(const InvBag& bag, unsigned position) {
    FrameId slot = SlotFrame(bag, position);
    uint32_t item = bag.items[position];
    FrameSendMsg(slot, INV_SLOT_MSG_SET_ITEM, (void*)(uintptr_t)item, nullptr);
    // The flags are sent as a full set each time, so a badge from the item that lay here before
    // goes away with it.
    uint32_t flags = SLOT_FLAGS;
    if (item && ItemCliGetWeaponSetMask(item)) flags |= INV_SLOT_FLAG_BADGE_A;
    FrameSendMsg(slot, INV_SLOT_MSG_SET_FLAGS, (void*)(uintptr_t)flags, nullptr);
}

void SetUpAll(const InvBag& bag) {
    for (unsigned position = 0; position < bag.items.Count(); ++position)
        SetUp(bag, position);
}

// Expects that no slot children exist yet: Create runs it once, and Rebuild destroys the old ones
// first. The slots must exist before SetUpAll can send them their items.
void CreateSlots(const InvBag& bag) {
    for (unsigned position = 0; position < bag.items.Count(); ++position)
        FrameCreate(bag.frameId, 0, position + INV_BAG_FIRST_SLOT, InvSlotProc, 0, nullptr);
    SetUpAll(bag);
}

// A new item array of another size: new slots, and the owner lays the panel out again.
void Rebuild(InvBag* bag) {
    // Loaded before the children are made, because CreateSlots takes their number from the array.
    LoadItems(bag);
    FrameDestroyChildren(bag->frameId);
    CreateSlots(*bag);
    FrameUpdateRect(bag->frameId);
    FrameNotify(bag->frameId, INV_BAG_NOTIFY_RESIZED, nullptr, nullptr);
}

// The array again; slots whose item is the given one (every slot for 0) are set up anew.
void Reload(InvBag* bag, uint32_t itemId) {
    // Taken before LoadItems replaces the array. If a bag goes from 20 to 25 positions, slots
    // 20-24 have no frames yet, so Rebuild takes over instead of SetUp.
    unsigned count = bag->items.Count();
    LoadItems(bag);
    if (bag->items.Count() != count) return Rebuild(bag);
    for (unsigned position = 0; position < count; ++position)
        if (!itemId || bag->items[position] == itemId) SetUp(*bag, position);
}

// The bag's name over the grid, and the key that opens it beside (only the four bag keys name a bag).
void SetTitle(const InvBag& bag) {
    // Bag slots that are not backpack bags keep whatever title their frame has.
    if (!ItemCliIsBackpackBag(bag.bagSlot) || !ItemCliHasPlayerInventory()) return;
    if (ItemId bagItem = ItemCliGetBagItemId((int)bag.bagSlot); InvItemKnown(bagItem))
        FrameSetTitle(bag.frameId, ItemCliGetName({bagItem, NAME_BAG, 0}));
    unsigned index = 0, osKey = 0;
    // Bag slot 2 looks up key 180. With index 0 the first key mapped to it is shown, and a bag
    // slot from 4 on skips the lookup and gets the text for none.
    bool mapped = bag.bagSlot < KEY_BAGS && FrameEnumRemappedKeys(KEY_BAG_FIRST + bag.bagSlot, &index, &osKey);
    FrameSetHotkeyText(bag.frameId, mapped ? ConstKeyGetName(osKey) : TextEncodeId(TEXT_NONE));
}

// Trade messages name an item but no bag, so a panel that doesn't hold the item finds no match and
// does nothing.
void MarkTraded(const InvBag& bag, uint32_t itemId, bool traded) {
    for (unsigned position = 0; position < bag.items.Count(); ++position)
        if (bag.items[position] == itemId)
            FrameSendMsg(SlotFrame(bag, position), INV_SLOT_MSG_SET_TRADED, (void*)(uintptr_t)traded, nullptr);
}

// A panel opened during a trade was not there for the earlier offer messages, so it reads the
// current offer once.
void MarkOffered(const InvBag& bag) {
    uint32_t gold;
    unsigned count;
    const TradeCliEntry* offered;
    TradeCliGetOwnOffer(&gold, &count, &offered);
    for (unsigned i = 0; i < count; ++i)
        MarkTraded(bag, offered[i].itemId, true);
}

// The create parameter is the bag slot itself, not a pointer to it.
void Create(const FrameMsgHdr& hdr, uintptr_t bagSlot) {
    ASSERT(!*hdr.param);
    ASSERT(bagSlot < ITEM_BAG_SLOTS);
    InvBag* bag = new (ALLOC(sizeof(InvBag))) InvBag{(unsigned)bagSlot, hdr.frameId, {}};
    *hdr.param = bag;
    FrameSetMouseFlags(hdr.frameId, 0, ~0u);
    LoadItems(bag);
    CreateSlots(*bag);
    SetTitle(*bag);
    static const unsigned kMsgs[] = {FRAME_MSG_KEY_REMAP,         UI_MSG_BAG_CHANGED,      UI_MSG_BAGS_SWAPPED,
                                     UI_MSG_BAG_REMOVED,          UI_MSG_BAG_RESIZED,      UI_MSG_BAG_ITEM_ADDED,
                                     UI_MSG_BAG_ITEM_REMOVED,     UI_MSG_ITEM_CHANGED,     UI_MSG_TRADE_ITEM_OFFERED,
                                     UI_MSG_TRADE_ITEM_WITHDRAWN, UI_MSG_PREF_FLAG_CHANGED};
    // Registered after the slots exist, since the handlers send to them.
    for (unsigned code : kMsgs)
        FrameRegisterMsg(hdr.frameId, code);
    MarkOffered(*bag);
    if (!(hdr.style & INV_BAG_STYLE_NO_TITLE)) FrameAddClass(hdr.frameId, UiCtlTitleStripProc, 0);
}

// The grid's shape for a width: columns, and the cells the bags before it leave in its first row.
struct Grid {
    // The offset is below columns, and 0 for panels that are not continuous.
    unsigned columns, offset;
};

// For example, a wide panel of width 300 gets floor(300 / 41) = 7 columns. If it is continuous and
// the bags before it have 20 positions, its offset is 20 % 7 = 6, so its first item lands in the
// seventh column.
Grid GridOf(const InvBag& bag, unsigned style, float width) {
    unsigned columns = MIN_COLUMNS;
    if (style & INV_BAG_STYLE_WIDE) {
        float fit = std::floor(width / STEP_X);
        // Clamped while still a float, because casting a float too large for unsigned is
        // undefined.
        if (fit > MIN_COLUMNS) columns = (unsigned)std::min(fit, (float)MAX_COLUMNS);
    }
    unsigned before = 0;
    if ((style & INV_BAG_STYLE_CONTINUOUS) && ItemCliHasPlayerInventory())
        for (unsigned bagSlot = 0; bagSlot < bag.bagSlot; ++bagSlot)
            before += ItemCliGetBagSize((int)bagSlot);
    return {columns, before % columns};
}

// A plain panel of 20 positions has 5 columns and 4 rows: width 41 * 5 + 6 = 211, height 2 * (25 *
// 4 + 4) - 2 = 206, which leaves 4 units above and below the cells. A continuous panel gets
// exactly 50 per row, so the row step carries on across panels.
void Measure(const InvBag& bag, unsigned style, const FrameMsgMeasure& measure) {
    Grid grid = GridOf(bag, style, measure.width);
    bool continuous = style & INV_BAG_STYLE_CONTINUOUS;
    // The positions that fit into the previous bag's last row and need no height here. With 7
    // columns and offset 6 one is skipped, and the other 19 of 20 take 3 rows.
    unsigned skip = grid.offset ? grid.columns - grid.offset : 0;
    unsigned top = continuous ? 1 : 4;
    unsigned count = bag.items.Count();
    // The extra 6 is less than a column step, so laying the panel out at this width gives the same
    // number of columns again.
    measure.size[0] = STEP_X * (float)grid.columns + 6;
    if (count > skip) {
        unsigned rows = (count - skip + grid.columns - 1) / grid.columns;
        measure.size[1] = (float)(2 * (25 * rows + top) - 2);
    } else {
        // Reached when the bag is empty or all its positions fit into the previous bag's last row.
        measure.size[1] = 1;
    }
}

// Row 0 of a continuous panel with an offset completes the previous bag's last row, just above the panel.
void Layout(const InvBag& bag, unsigned style, const FrameMsgLayout& layout) {
    Grid grid = GridOf(bag, style, layout.width);
    float top = !(style & INV_BAG_STYLE_CONTINUOUS) ? 4 : 2;
    // Heights count upward from the bottom edge. With an offset, row 0 starts at the top edge and
    // so lies above the panel; row 1 then comes to height - 50, the same place where row 0 of a
    // continuous panel without an offset lies.
    float first = grid.offset ? layout.height : layout.height - top - CELL.y;
    for (unsigned position = 0; position < bag.items.Count(); ++position) {
        // With offset 6 and 7 columns, position 0 is cell 6 (row 0, column 6) and position 1 is
        // cell 7 (row 1, column 0).
        unsigned cell = position + grid.offset;
        Vec2 at = {INSET_X + STEP_X * (float)(cell % grid.columns), first - STEP_Y * (float)(cell / grid.columns)};
        FrameSetRect(SlotFrame(bag, position), at, CELL);
    }
}

void BuildLayers(const InvBag& bag, unsigned style, const FrameMsgBuildLayers& build) {
    // The invalid mask has one bit per layer; the border is added again when its own layer is
    // being rebuilt.
    if (!(build.invalid & (1u << BORDER_LAYER)) || (style & INV_BAG_STYLE_CONTINUOUS)) return;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(BORDER_ART, path);
    FrameAddArtBorder(bag.frameId, &build.frame, path, {32, 32}, 7, 0, BORDER_LAYER, nullptr);
}

void SlotCommand(const InvBag& bag, uint32_t itemId, unsigned position, bool split) {
    if (!InvItemKnown(itemId)) return Refuse("dropped item unknown", itemId);
    // The words are item, bag slot, position and split. A split is passed on for a stack of two or
    // more; a single item is placed whole.
    const uint32_t command[4] = {itemId, bag.bagSlot, position, split && ItemCliGetQuantity(itemId) >= 2};
    FrameBroadcastMsg(UI_MSG_BAG_SLOT_COMMAND, command, nullptr);
}

// The caller gets a reference it must give up; BeginUse does that for the cursors made here.
HGrTexture Texture(uint32_t fileId, uint32_t flags) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return GrTextureLoad(path, flags);
}

// The slot starts a drag that uses the item on a target; it keeps its own reference of the cursor picture.
void BeginUse(FrameId slot, unsigned dragType, HGrTexture cursor) {
    // The struct lives on the stack, so the slot cannot keep a pointer to it beyond this message.
    InvSlotUse use = {dragType, cursor};
    FrameSendMsg(slot, INV_SLOT_MSG_BEGIN_USE, &use, nullptr);
    HandleCloseSafe(cursor);
}

// The kinds that start a drag leave the switch with break and play the tool sound; an item used at
// once and a refused kind return before it.
void UseTool(FrameId slot, uint32_t itemId) {
    unsigned kind = ItemCliGetUseKind(itemId);
    switch (kind) {
    case TOOL_USED_AT_ONCE: ItemCliUseItem(itemId); return;
    case ITEM_TOOLS: return Refuse("tool of no kind", itemId);
    case 2:
    case 3:
    case 6: BeginUse(slot, DRAG_TYPE_SALVAGE_KIT, nullptr); break;
    case TOOL_KIT_SPECIAL: BeginUse(slot, DRAG_TYPE_ITEM_KIT, Texture(TEXTURE_KIT_SPECIAL, TEXTURE_FLAGS)); break;
    default: BeginUse(slot, DRAG_TYPE_ITEM_KIT, Texture(TEXTURE_UPGRADE, TEXTURE_FLAGS));
    }
    UiPlaySoundFile(SOUND_TOOL);
}

void Use(const InvBag& bag, uint32_t itemId) {
    // Searches from the end and leaves one more than the position found: an item at position 3
    // stops the loop at 4, and 0 means the item is not here.
    unsigned position = bag.items.Count();
    while (position && bag.items[position - 1] != itemId)
        --position;
    if (!position) return;
    FrameId slot = SlotFrame(bag, position - 1);
    // Read without a check, because DoubleClick has already turned away unknown items.
    const ItemCliData& data = *ItemCliGetData(itemId);
    switch (data.type) {
    case ITEM_TYPE_UPGRADE: BeginUse(slot, DRAG_TYPE_UPGRADE, Texture(TEXTURE_UPGRADE, TEXTURE_FLAGS)); break;
    case ITEM_TYPE_USABLE:
    case 31:
    case 33:
    case 34:
    case 43: ItemCliUseItem(itemId); break;
    case ITEM_TYPE_DYE: {
        HGrTexture cursor = Texture(TEXTURE_USE, TEXTURE_FLAGS_TINTED);
        // A dye of the default colour keeps the cursor picture as loaded.
        if (!ConstItemColorIsDefault(data.dye, data.flags)) {
            float tint[5];
            ConstItemColorGetTint(data.dye, data.flags, data.dyeTint, tint);
            GrTextureAdjustColor(cursor, tint[0], tint[1], tint[2], tint[3], tint[4]);
        }
        BeginUse(slot, DRAG_TYPE_DYE, cursor);
        UiPlaySoundFile(SOUND_DYE);
        break;
    }
    case ITEM_TYPE_USE_ON_TARGET: BeginUse(slot, DRAG_TYPE_USE_ITEM, Texture(TEXTURE_USE, TEXTURE_FLAGS)); break;
    case ITEM_TYPE_TOOL: UseTool(slot, itemId); break;
    }
}

// The order decides: the usable flag comes before equipping, and equipping before placing a bag.
// An item that is none of these is ignored.
void DoubleClick(const InvBag& bag, unsigned position) {
    if (position >= bag.items.Count()) FATAL("slot < m_slotItem.Count()");
    uint32_t itemId = bag.items[position];
    if (!InvItemKnown(itemId)) return;
    const ItemCliData& data = *ItemCliGetData(itemId);
    if (data.flags & ITEM_DATA_USABLE) return Use(bag, itemId);
    if (ItemCliIsEquippable(itemId)) {
        // The equipment pane answers with the character it shows.
        uint32_t agent = CharCliAgentGetControlled();
        // If nobody answers the query, agent still holds the controlled character set above.
        FrameBroadcastMsg(UI_MSG_EQUIP_TARGET_QUERY, nullptr, &agent);
        const uint32_t use[2] = {itemId, agent};
        FrameBroadcastMsg(UI_MSG_ITEM_USE_ON_AGENT, use, nullptr);
        return;
    }
    if (data.type != ITEM_TYPE_BAG) return;
    uint32_t bagSlot, count;
    ItemCliGetBagInfo(itemId, &bagSlot, &count);
    // ITEM_BAG_SLOTS means the bag is in no bag slot, which is what a bag lying among the items
    // must report.
    if (bagSlot != ITEM_BAG_SLOTS) return Refuse("bag in a bag slot lies in a bag", itemId);
    ItemCliEquipBag(itemId, (unsigned)-1);
}

void BookPage(const InvBag& bag, const InvSlotBookPage& page, unsigned position) {
    if (!InvItemKnown(page.bookItemId)) return Refuse("book unknown", page.bookItemId);
    ItemCliBookPageTake(page.bookItemId, page.page, (int)bag.bagSlot, position);
}

void ChildNotify(const InvBag& bag, const FrameMsgNotify& notify) {
    // Codes below the first slot are other children; subtracting from them would wrap to a huge
    // position.
    if (notify.childCode < INV_BAG_FIRST_SLOT) return;
    unsigned position = notify.childCode - INV_BAG_FIRST_SLOT;
    switch (notify.notifyId) {
    case INV_SLOT_NOTIFY_BOOK_PAGE: BookPage(bag, *(const InvSlotBookPage*)notify.data, position); break;
    case INV_SLOT_NOTIFY_DOUBLE_CLICK: DoubleClick(bag, position); break;
    case INV_SLOT_NOTIFY_PLACE: {
        const InvSlotPlace& place = *(const InvSlotPlace*)notify.data;
        SlotCommand(bag, place.itemId, position, place.split);
        break;
    }
    case INV_SLOT_NOTIFY_DRAG_ENDED: FrameNotify(bag.frameId, INV_BAG_NOTIFY_DRAG_ENDED, nullptr, nullptr); break;
    }
}

// An added or removed item at a position of this bag; the panel's array may be older than the client's.
void PutItem(InvBag* bag, const uint32_t* change, bool added) {
    // The words are inventory, item, bag slot and position.
    if (!InvIsPlayerInventory(change[0]) || change[2] != bag->bagSlot) return;
    unsigned position = change[3];
    if (position >= bag->items.Count()) {
        Refuse(added ? "item added past the bag's end" : "item removed past the bag's end", position);
        // The array is out of date, so everything is read again; if the count differs, this
        // becomes a Rebuild.
        return Reload(bag, 0);
    }
    bag->items[position] = added ? change[1] : 0;
    SetUp(*bag, position);
}

// False once the panel destroyed itself.
bool OnUiMsg(InvBag* bag, unsigned msgId, const void* data) {
    const uint32_t* words = (const uint32_t*)data;
    switch (msgId) {
    case UI_MSG_BAG_CHANGED:
        if (InvIsPlayerInventory(words[0]) && words[1] == bag->bagSlot) Reload(bag, 0);
        break;
    case UI_MSG_BAGS_SWAPPED:
        if (!InvIsPlayerInventory(words[0]) || (words[1] != bag->bagSlot && words[2] != bag->bagSlot)) break;
        // The panel's state goes with its frame, so nothing may use bag after this, and the caller
        // must not pass the message on.
        FrameDestroy(bag->frameId);
        return false;
    case UI_MSG_BAG_REMOVED:
        if (!InvIsPlayerInventory(words[0]) || words[1] != bag->bagSlot) break;
        FrameDestroy(bag->frameId);
        return false;
    case UI_MSG_BAG_RESIZED:
        if (InvIsPlayerInventory(words[0]) && words[1] == bag->bagSlot) Rebuild(bag);
        break;
    case UI_MSG_BAG_ITEM_ADDED: PutItem(bag, words, true); break;
    case UI_MSG_BAG_ITEM_REMOVED: PutItem(bag, words, false); break;
    case UI_MSG_ITEM_CHANGED: Reload(bag, words[0]); break;
    case UI_MSG_TRADE_ITEM_OFFERED: MarkTraded(*bag, words[0], true); break;
    case UI_MSG_TRADE_ITEM_WITHDRAWN: MarkTraded(*bag, words[0], false); break;
    case UI_MSG_PREF_FLAG_CHANGED:
        if (words[0] != PREF_FLAG_ITEM_SLOT_COLORS) break;
        // The preference affects drawing and not the items, so repainting the slots is enough.
        for (unsigned position = 0; position < bag->items.Count(); ++position)
            FrameInvalidate(SlotFrame(*bag, position));
        break;
    }
    return true;
}

} // namespace

// Class messages are handled before Get because they have no panel state, and FRAME_MSG_CREATE
// because it makes that state. Layout, measure and put are answered here in full; most other
// messages also go on to FrameDefProc.
unsigned InvBagProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: return FrameDefProc(header, data, result);
    case FRAME_MSG_CREATE: Create(hdr, *(const uintptr_t*)data); return FrameDefProc(header, data, result);
    }
    InvBag& bag = Get(hdr);
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        // Releases the item array; MemFree alone would give back just the struct.
        bag.~InvBag();
        MemFree(&bag);
        *hdr.param = nullptr;
        return FrameDefProc(header, data, result);
    case FRAME_MSG_BUILD_LAYERS: BuildLayers(bag, hdr.style, *(const FrameMsgBuildLayers*)data); break;
    case FRAME_MSG_GAMEPAD_LANDING:
        // An empty bag has no first slot, and the landing is then left as it was.
        if (FrameId first = SlotFrame(bag, 0); first && result) ((FrameGamepadLanding*)result)->redirect = first;
        break;
    case FRAME_MSG_CHILD_NOTIFY: ChildNotify(bag, *(const FrameMsgNotify*)data); break;
    case FRAME_MSG_LAYOUT: Layout(bag, hdr.style, *(const FrameMsgLayout*)data); return 0;
    case FRAME_MSG_MEASURE: Measure(bag, hdr.style, *(const FrameMsgMeasure*)data); return 0;
    case FRAME_MSG_KEY_REMAP: SetTitle(bag); break;
    case INV_BAG_MSG_PUT: {
        ASSERT(data);
        const InvSlotPlace& put = *(const InvSlotPlace*)data;
        SlotCommand(bag, put.itemId, POSITION_FIRST_FREE, put.split);
        return 0;
    }
    default:
        // Messages from 0x10000000 up are the client's UI messages. On false the panel is gone, so
        // the default handler is skipped.
        if (hdr.msgId >= 0x10000000 && !OnUiMsg(&bag, hdr.msgId, data)) return 0;
    }
    return FrameDefProc(header, data, result);
}
