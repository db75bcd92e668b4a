/*
 * Runs one item slot: it shows an item, starts drags from it, judges what may be dropped on it and
 * carries out or reports the drop. InvSlotProc sits above the item image class on the same frame,
 * keeps an InvSlot record in the frame's parameter and passes most messages down. A drag is first
 * judged by Query, whose effect comes back in the drag message when the pointer moves or the item
 * is dropped. Placing and equipping are left to the owner by notification, while dyes, kits and
 * upgrades are started here. The slot backgrounds are one counted list shared by all users, and
 * the salvage rules at the end also serve callers outside the slot.
 */
#include "Ui/Game/Inventory/InvSlot.h"

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Char/Cli/CharCli.h"
#include "Composite/Composite.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/GrTexture.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/Game/Items/GmDye.h"
#include "Ui/Ui.h"

namespace {

// The image control's state word.
enum : uint32_t {
    // These values overlap on purpose: 0x3 contains 0x1, so an empty slot with a shown background
    // still ends up as 0x3.
    VISUAL_EMPTY_BACKGROUND = 0x1,
    VISUAL_BACKGROUND = 0x3, // no frame: the background shows through
    VISUAL_DIMMED = 0x6,
    VISUAL_WEAPON_HAND = 0x100,
};

enum : unsigned {
    // Pressed without dragging is a click in the making; once dragging is set, the release no
    // longer counts as a click.
    MOUSE_PRESSED = 0x1,
    MOUSE_DRAGGING = 0x2,
};

enum : unsigned {
    IMAGE_MSG_SET_STATE = GM_CTL_ITEM_IMAGE_MSG_SET_FLAGS,
    IMAGE_MSG_SET_KEY = GM_CTL_ITEM_IMAGE_MSG_SET_KEY,
    IMAGE_MSG_SET_ITEM = GM_CTL_ITEM_IMAGE_MSG_SET_ITEM,
};

constexpr unsigned HOVER_TIMER = 0;
constexpr float HOVER_SECONDS = 0.5f;
// Compared with the squared distance, which avoids a root: a move of (2, 2) gives 8 and is still a
// click, (3, 0) gives 9 and picks the item up.
constexpr float PICK_UP_DISTANCE_SQUARED = 9; // 3 units
constexpr uint32_t DRAG_IMAGE_STATE = 0x2A;
// The grab point is the middle of the image: 39 / 2 and 48 / 2.
constexpr Vec2 DRAG_IMAGE_SIZE = {39, 48}, DRAG_IMAGE_GRAB = {19.5f, 24};
constexpr unsigned GAMEPAD_FLAGS = FRAME_GAMEPAD_OVERLAY | FRAME_GAMEPAD_TARGET | FRAME_GAMEPAD_SNAP;

constexpr unsigned BACKGROUND_IMAGES = 20;
constexpr ImgDims BACKGROUND_IMAGE_DIMS = {52, 64};
// Five columns of 52 do not fit a texture 256 wide: the art is 512 x 256.
constexpr ImgDims BACKGROUND_ART_DIMS = {512, 256};
constexpr uint32_t BACKGROUND_ART_FEMALE = 157726, BACKGROUND_ART_MALE = 157728;
constexpr unsigned APPEARANCE_SEX = 6;
constexpr uint32_t BACKGROUND_TEX_OP = 7;

constexpr uint32_t CURSOR_PICK_UP = 134684;
constexpr int PICK_UP_HOT_X = 7, PICK_UP_HOT_Y = 14;
constexpr uint32_t CURSOR_ITEM_ACCEPTED = 9075, CURSOR_ITEM_REFUSED = 8957, CURSOR_REFUSAL_SIGN = 89820;
constexpr uint32_t CURSOR_USE = 9085, CURSOR_SALVAGE_CHOICE = 265534, CURSOR_SALVAGE = 111825;

constexpr uint32_t SOUND_DYE = 91632, SOUND_KIT = 91622;

// Item data the slot reads.
enum : uint32_t {
    ITEM_TYPE_DYE = 10,
    ITEM_DATA_UPGRADE_MODE_0 = 0x10000,
    ITEM_DATA_UPGRADE_MODE_1 = 0x100000,
    ITEM_DATA_UPGRADE_MODE_2 = 0x4000000,
    ITEM_DATA_TAKES_MODE_2 = 0x8000000,
    ITEM_DATA_NO_SALVAGE = 0x10000000,
    // Salvage classes.
    SALVAGE_SPECIAL = 0x4110000,
    // This mask and SALVAGE_SPECIAL hold several bits, and one of them is enough. SALVAGE_SPECIAL
    // is exactly the three upgrade mode bits above: 0x10000 + 0x100000 + 0x4000000.
    SALVAGE_VALUABLE = 0x420000,
    SALVAGE_RARE = 0x800000,
    SALVAGE_NOT_PLAIN = 0x1100, // either bit
};
constexpr unsigned TOOL_SALVAGE_MATERIALS = 3, TOOL_SALVAGE_EXPERT = 6;
constexpr unsigned CARRIED_BAG_EQUIPPED_ONLY = 4;

// The state of one slot, allocated in Create and freed in Destroy. Changes to what is drawn must
// be followed by Refresh, since the image control keeps its own state word.
struct InvSlot {
    uint32_t backgroundIndex;
    // Where the left button went down, in the slot's own coordinates.
    Vec2 press;
    // A texture the slot owns, set by BeginUse and released when the lift ends or the slot is
    // destroyed.
    HGrTexture dragOverlay;
    uint32_t equipMask;
    FrameId frameId;
    // The id as the owner set it. The item may have gone since, so code that asks the item client
    // goes through Shown.
    uint32_t item;
    // The owner's INV_SLOT_FLAG bits, except LIFTED, which the slot sets and clears itself.
    uint32_t flags;
    unsigned mouseState;
    uint32_t dropHighlight;
    uint32_t tradedMark;
    // The item that the last query would place here, 0 if none; the hover timer reads it.
    uint32_t dropCandidate;
};

HFrameImageList s_backgrounds;
// Counts all users of the backgrounds, which includes the class of the salvage entries.
unsigned s_slots;
uint32_t s_lastRefused; // what the last refusal logged, so that a drag's repeated queries log it once

// Only the latest value is remembered: refusing 7, 7, 8, 7 writes three lines.
void Refuse(const char* what, uint32_t value) {
    if (value == s_lastRefused) return;
    s_lastRefused = value;
    LogMsgA(LOG_TYPE_ERROR, "InvSlot: %s %u", what, value);
}

} // namespace

HFrameImageList InvSlotBackgroundsAcquire() {
    // The first caller loads the art and later ones share it, so the choice between the two art
    // files is made once per load. Without a character summary the male art is used. Each call
    // needs one InvSlotBackgroundsRelease.
    if (s_slots++) return s_backgrounds;
    CompositeSummary summary;
    bool female = CompositeGetSummary(nullptr, &summary) && CharCliAppearanceDecode(APPEARANCE_SEX, summary.appearance);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(female ? BACKGROUND_ART_FEMALE : BACKGROUND_ART_MALE, path);
    s_backgrounds = FrameImageListCreateFromArt(GR_FORMAT_DXT5, BACKGROUND_TEX_OP, 0, BACKGROUND_IMAGE_DIMS,
                                                BACKGROUND_ART_DIMS, path, BACKGROUND_IMAGES);
    return s_backgrounds;
}

void InvSlotBackgroundsRelease() {
    // Catches a release without an acquire before the unsigned count could wrap.
    ASSERT(s_slots);
    if (--s_slots) return;
    HandleClose(s_backgrounds);
    s_backgrounds = nullptr;
}

namespace {

// A drag's payload may name an item that left or never was; an id no server gives is logged.
bool Known(uint32_t itemId) {
    // The range is tested here first so that an impossible id is logged; an item that has merely
    // gone is refused silently.
    if (itemId >= ITEM_ID_LIMIT) {
        Refuse("item id out of range", itemId);
        return false;
    }
    return InvItemKnown(itemId);
}

// The drag's data pointer is the item id itself, not an address. Call this only for drag types
// that CarriesItem accepts.
uint32_t ItemOf(const FrameDragMsg& drag) {
    uint32_t itemId = (uint32_t)(uintptr_t)drag.data;
    return Known(itemId) ? itemId : 0;
}

uint32_t Shown(const InvSlot& slot) {
    return Known(slot.item) ? slot.item : 0;
}

// The item must be known. ITEM_BAG_SLOTS comes back for an item that is not a bag in use.
unsigned BagSlotOf(uint32_t itemId) {
    uint32_t bagSlot, count;
    ItemCliGetBagInfo(itemId, &bagSlot, &count);
    return bagSlot;
}

// The image class sits on the slot's own frame, so the message enters InvSlotProc and is passed
// down from there.
void SendImage(const InvSlot& slot, unsigned msgId, uintptr_t word) {
    FrameSendMsg(slot.frameId, msgId, (void*)word, nullptr);
}

// Builds the image's state word from scratch, so nothing of the previous state lingers.
uint32_t VisualState(const InvSlot& slot) {
    uint32_t flags = slot.flags, state = 0;
    if (flags & INV_SLOT_FLAG_STACK) state |= GM_CTL_ITEM_IMAGE_STACK;
    if (flags & INV_SLOT_FLAG_BADGE_A) state |= GM_CTL_ITEM_IMAGE_BADGE_A;
    if (flags & INV_SLOT_FLAG_BADGE_B) state |= GM_CTL_ITEM_IMAGE_BADGE_B;
    if (slot.dropHighlight || (flags & INV_SLOT_FLAG_HIGHLIGHT)) state |= GM_CTL_ITEM_IMAGE_OVERLAY_1;
    if ((flags & INV_SLOT_FLAG_LIFTED) || slot.tradedMark) state |= GM_CTL_ITEM_IMAGE_FRAME_2;
    if (flags & INV_SLOT_FLAG_WEAPON_HAND) state |= VISUAL_WEAPON_HAND;
    // A lifted or traded item ends here. The dimmed look and the backgrounds share bits with other
    // looks and are not added to it.
    if (state & GM_CTL_ITEM_IMAGE_FRAME_2) return state;
    if (flags & INV_SLOT_FLAG_DIMMED) return state | VISUAL_DIMMED;
    unsigned background = slot.backgroundIndex;
    // These two backgrounds show even behind an item; the others appear only in an empty slot.
    if (background == INV_SLOT_BACKGROUND_BAG_SELECTED || background == INV_SLOT_BACKGROUND_SHOWN)
        state |= VISUAL_BACKGROUND;
    if (!slot.item && background != INV_SLOT_BACKGROUND_NONE) state |= VISUAL_EMPTY_BACKGROUND;
    return state;
}

void Refresh(const InvSlot& slot) {
    SendImage(slot, IMAGE_MSG_SET_STATE, VisualState(slot));
    FrameInvalidate(slot.frameId);
}

void SetHighlight(InvSlot* slot, uint32_t highlight) {
    // Queries repeat while a drag hovers, so an unchanged highlight causes no redraw.
    if (slot->dropHighlight == highlight) return;
    slot->dropHighlight = highlight;
    Refresh(*slot);
}

void SetCursorArt(FrameId frameId, uint32_t fileId, int hotX, int hotY) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    FrameSetCursorArt(frameId, path, hotX, hotY);
}

void SetCursorFile(FrameId frameId, uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    FrameSetCursorFile(frameId, path);
}

void RestoreCursor(const InvSlot& slot) {
    InvSlotRestoreCursor(slot.frameId, slot.item);
}

// Also runs when there is no overlay, as after a plain item drag.
void ReleaseOverlay(InvSlot* slot) {
    HandleCloseSafe(slot->dragOverlay);
    slot->dragOverlay = nullptr;
}

// A drag from this slot is over: lifted no more.
void EndLift(InvSlot* slot) {
    // The flag is cleared before Refresh because VisualState reads it. The owner cannot clear it,
    // so each lift has to end here.
    slot->flags &= ~INV_SLOT_FLAG_LIFTED;
    Refresh(*slot);
    ReleaseOverlay(slot);
    FrameDragEnd();
    RestoreCursor(*slot);
}

// One common bit of the two masks is enough: a type mask of 0x3 fits a slot mask of 0x2. A slot
// whose mask was not set has 0 and takes no equipment. The item must be known, as its data is read
// directly.
bool EquipFits(const InvSlot& slot, uint32_t itemId) {
    return ItemCliIsEquippable(itemId) && (ItemCliTypeGetEquipMask(ItemCliGetData(itemId)->type) & slot.equipMask) &&
           !(slot.flags & INV_SLOT_FLAG_LOCKED);
}

unsigned QueryItem(InvSlot* slot, uint32_t shown, uint32_t dragged, unsigned effect) {
    // Equipping is tried before placing, and OnDrop tests in the same order, so the drop does what
    // the query announced. The effect passed in is the answer when no rule applies.
    if (EquipFits(*slot, dragged)) return DROP_EFFECT_EQUIP;
    if (!(slot->flags & INV_SLOT_FLAG_PLACE) || dragged == shown) return effect;
    // An occupied slot with this flag refuses an item that is being worn; an empty one still takes
    // it.
    if (shown && (slot->flags & INV_SLOT_FLAG_NO_WORN) && ItemCliGetEquipSlot(dragged) != ITEM_EQUIP_SLOTS)
        return effect;
    slot->dropCandidate = dragged;
    return DROP_EFFECT_PLACE;
}

unsigned QueryBag(InvSlot* slot, uint32_t shown, uint32_t dragged, unsigned effect) {
    if (dragged == shown) return effect;
    uint32_t bagSlot, count;
    ItemCliGetBagInfo(dragged, &bagSlot, &count);
    // Empty and filled bags are allowed by separate flags, so a slot can take one kind and refuse
    // the other.
    bool empty = count == 0;
    if (!(slot->flags & (empty ? INV_SLOT_FLAG_EMPTY_BAGS : INV_SLOT_FLAG_FULL_BAGS))) return effect;
    slot->dropCandidate = dragged;
    return DROP_EFFECT_PLACE;
}

unsigned QueryUpgrade(uint32_t shown, uint32_t upgrade, unsigned effect) {
    if (!shown || shown == upgrade) return effect;
    unsigned kind = ItemCliGetUpgradeTarget(upgrade);
    // ITEM_TYPES itself is a valid answer and means the item upgrades nothing; a larger value is
    // bad data and is logged.
    if (kind > ITEM_TYPES) {
        Refuse("upgrade item names a kind beyond the item types", upgrade);
        return effect;
    }
    if (!ItemCliIsUpgradeCompatible(shown, upgrade)) return effect;
    // An upgrade of mode 2 also needs a target that takes this mode. The other modes need only the
    // compatibility test above.
    if (!(ItemCliGetData(upgrade)->flags & ITEM_DATA_UPGRADE_MODE_2) ||
        (ItemCliGetData(shown)->flags & ITEM_DATA_TAKES_MODE_2))
        return DROP_EFFECT_UPGRADE;
    return effect;
}

unsigned QuerySalvage(uint32_t shown, uint32_t kit, unsigned effect) {
    if (!shown || shown == kit) return effect;
    const ItemCliData& data = *ItemCliGetData(shown);
    switch (data.type) {
    case ITEM_TYPE_BAG:
    case 9:
    case 18:
    case 29:
    case 31: return effect;
    }
    // An item that is itself an upgrade names a target kind and cannot be salvaged by a drop.
    if ((data.flags & ITEM_DATA_NO_SALVAGE) || ItemCliGetUpgradeTarget(shown) != ITEM_TYPES) return effect;
    // An answer of 0 falls back to the passed effect, so a bag in use still swallows the drop.
    unsigned answer = InvSalvageDropEffect(ItemCliGetUseKind(kit), ItemCliGetFormula(shown), data.flags);
    return answer ? answer : effect;
}

// Only for these types does the drag's data hold an item id. Other drags must be sorted out first,
// or their data would be read as one.
bool CarriesItem(unsigned dragType) {
    switch (dragType) {
    case DRAG_TYPE_ITEM:
    case DRAG_TYPE_BAG:
    case DRAG_TYPE_UPGRADE:
    case DRAG_TYPE_DYE:
    case DRAG_TYPE_ITEM_KIT:
    case DRAG_TYPE_SALVAGE_KIT: return true;
    default: return false;
    }
}

unsigned Query(InvSlot* slot, const FrameDragMsg& drag) {
    // A book page goes into an empty slot only, and a page without data is refused.
    if (drag.dragWord == DRAG_TYPE_BOOK_PAGE) return !slot->item && drag.data ? DROP_EFFECT_PLACE : DROP_EFFECT_NONE;
    if (!CarriesItem(drag.dragWord)) return DROP_EFFECT_NONE;
    uint32_t dragged = ItemOf(drag);
    if (!dragged) return DROP_EFFECT_NONE;
    uint32_t shown = Shown(*slot);
    // A bag in use takes nothing: the drop is swallowed unless a rule below answers.
    unsigned inUse = shown && BagSlotOf(shown) != ITEM_BAG_SLOTS ? DROP_EFFECT_SWALLOW : DROP_EFFECT_NONE;
    switch (drag.dragWord) {
    case DRAG_TYPE_ITEM:
    case DRAG_TYPE_BAG: {
        unsigned effect = drag.dragWord == DRAG_TYPE_ITEM ? QueryItem(slot, shown, dragged, inUse)
                                                          : QueryBag(slot, shown, dragged, inUse);
        // Carried bag 4 holds only equippable items.
        if (effect == DROP_EFFECT_PLACE && shown && BagSlotOf(shown) == CARRIED_BAG_EQUIPPED_ONLY &&
            !ItemCliIsEquippable(dragged))
            return DROP_EFFECT_NONE;
        return effect;
    }
    case DRAG_TYPE_UPGRADE: return QueryUpgrade(shown, dragged, inUse);
    // From here on the shown item is the target, so an empty slot refuses dyes and kits.
    case DRAG_TYPE_DYE: return shown && GmDyeCanDyeItem(shown) ? DROP_EFFECT_DYE : inUse;
    case DRAG_TYPE_ITEM_KIT: return shown && shown != dragged ? DROP_EFFECT_APPLY_KIT : inUse;
    case DRAG_TYPE_SALVAGE_KIT: return QuerySalvage(shown, dragged, inUse);
    default: return DROP_EFFECT_NONE;
    }
}

void OnDragQuery(InvSlot* slot, const FrameDragMsg& drag) {
    // The refusal is written first and the candidate cleared, so a query that stops early leaves
    // no answer from the previous drag.
    if (drag.acceptPtr) *drag.acceptPtr = DROP_EFFECT_NONE;
    slot->dropCandidate = 0;
    unsigned effect = Query(slot, drag);
    if (drag.acceptPtr) *drag.acceptPtr = effect;
    // A swallowed drop is highlighted too, since it differs from DROP_EFFECT_NONE.
    SetHighlight(slot, effect != DROP_EFFECT_NONE);
}

// The sound of an upgrade, by the kind of item it fits and its mode.
uint32_t UpgradeSound(unsigned kind, unsigned mode) {
    // Modes 2 and 3 share one sound for all kinds. Below, kind 2 gives 144763 in mode 0 and 144764
    // in mode 1.
    if (mode >= 2) return 144762;
    switch (kind) {
    case 2: return mode ? 144764 : 144763;
    case 5: return mode ? 144766 : 144765;
    case 15: return mode ? 144768 : 144767;
    case 26: return mode ? 144770 : 144769;
    case 27:
    case 32: return mode ? 144772 : 144771;
    case 35:
    case 36: return 144770;
    default: return 144762;
    }
}

void RequestUpgrade(uint32_t target, uint32_t upgrade) {
    uint32_t flags = ItemCliGetData(upgrade)->flags;
    // The lowest mode wins if several bits are set; 3 stands for an upgrade with none of them.
    unsigned mode = flags & ITEM_DATA_UPGRADE_MODE_0   ? 0
                    : flags & ITEM_DATA_UPGRADE_MODE_1 ? 1
                    : flags & ITEM_DATA_UPGRADE_MODE_2 ? 2
                                                       : 3;
    UiPlaySoundFile(UpgradeSound(ItemCliGetUpgradeTarget(upgrade), mode));
    const uint32_t request[4] = {0, mode, target, upgrade};
    FrameBroadcastMsg(UI_MSG_ITEM_UPGRADE_REQUEST, request, nullptr);
}

void Notify(const InvSlot& slot, unsigned notifyId, void* data) {
    FrameNotify(slot.frameId, notifyId, data, nullptr);
}

// The owner may destroy the slot while it handles a notification, so the branches that notify
// return without touching the slot again.
void OnDrop(InvSlot* slot, const FrameDragMsg& drag) {
    if (drag.accept == DROP_EFFECT_SWALLOW) return;
    if (drag.dragWord == DRAG_TYPE_BOOK_PAGE) {
        if (drag.data) Notify(*slot, INV_SLOT_NOTIFY_BOOK_PAGE, (void*)drag.data);
        return;
    }
    // Tested again although the query did so, because the item may have left between the query and
    // the drop.
    uint32_t dragged = CarriesItem(drag.dragWord) ? ItemOf(drag) : 0;
    if (!dragged) return;
    uint32_t shown = Shown(*slot);
    // Holds the item and whether Shift was down. It lives on the stack, so the owner must read it
    // during the notification.
    InvSlotPlace place = {dragged, (drag.modifiers & KEY_MOD_SHIFT) != 0};
    switch (drag.dragWord) {
    case DRAG_TYPE_ITEM:
        if (EquipFits(*slot, dragged))
            Notify(*slot, INV_SLOT_NOTIFY_EQUIP, (void*)(uintptr_t)dragged);
        else if (slot->flags & INV_SLOT_FLAG_PLACE)
            Notify(*slot, INV_SLOT_NOTIFY_PLACE, &place);
        return;
    case DRAG_TYPE_BAG: Notify(*slot, INV_SLOT_NOTIFY_PLACE, &place); return;
    }
    // The remaining types act on the shown item, so they need one that is not the dragged item
    // itself.
    if (!shown || shown == dragged) return;
    switch (drag.dragWord) {
    case DRAG_TYPE_UPGRADE: RequestUpgrade(shown, dragged); break;
    case DRAG_TYPE_DYE:
        // A target whose type belongs to no equipment slot is mixed with the dye at once; for a
        // wearable one the dye window is opened.
        if (ItemCliTypeGetEquipSlot(ItemCliGetData(shown)->type) == ITEM_EQUIP_SLOTS) {
            ItemCliMixDyes(shown, 1, &dragged);
            UiPlaySoundFile(SOUND_DYE);
        } else {
            const uint32_t open[2] = {dragged, shown};
            FrameBroadcastMsg(UI_MSG_OPEN_DYE, open, nullptr);
        }
        break;
    case DRAG_TYPE_ITEM_KIT:
        ItemCliApplyItem(dragged, shown);
        UiPlaySoundFile(SOUND_KIT);
        break;
    case DRAG_TYPE_SALVAGE_KIT: {
        uint32_t inventory = ItemCliGetItemInventory(shown);
        if (!inventory) return Refuse("salvaged item lies in no inventory", shown);
        // The selection is announced before the transfer, so listeners know the item and the kit
        // by the time the kit moves. The salvage window later takes it back with two zeros.
        const uint32_t select[2] = {shown, dragged};
        FrameBroadcastMsg(UI_MSG_SALVAGE_SELECT, select, nullptr);
        ItemCliTransfer(dragged, inventory, shown);
        UiPlaySoundFile(SOUND_KIT);
        break;
    }
    }
}

void OnDragMove(const InvSlot& slot, const FrameDragMsg& drag) {
    FrameId frameId = slot.frameId;
    unsigned effect = drag.accept;
    switch (drag.dragWord) {
    case DRAG_TYPE_ITEM:
    case DRAG_TYPE_BAG: InvSlotShowItemDragCursor(frameId, effect); break;
    case DRAG_TYPE_UPGRADE:
    case DRAG_TYPE_DYE:
    case DRAG_TYPE_ITEM_KIT:
    case DRAG_TYPE_USE_ITEM:
        // The base cursor is set first, then the overlay, and the refusal sign last so that it
        // lies on top.
        SetCursorArt(frameId, CURSOR_USE, 0, 0);
        if (slot.dragOverlay) FrameSetCursorTexture(frameId, slot.dragOverlay);
        if (!effect) SetCursorFile(frameId, CURSOR_REFUSAL_SIGN);
        break;
    case DRAG_TYPE_SALVAGE_KIT:
        SetCursorArt(frameId, effect == DROP_EFFECT_SALVAGE_CHOICE ? CURSOR_SALVAGE_CHOICE : CURSOR_SALVAGE, 0, 0);
        // A swallowed drop keeps the plain salvage cursor; effects other than these three add the
        // refusal sign.
        if (effect != DROP_EFFECT_SALVAGE_CHOICE && effect != DROP_EFFECT_SWALLOW && effect != DROP_EFFECT_SALVAGE)
            SetCursorFile(frameId, CURSOR_REFUSAL_SIGN);
        break;
    // A new drag type started from a slot needs its own case above, or the first move ends here.
    default: FATAL("No valid case for switch variable 'msg.code'");
    }
}

void BeginUse(InvSlot* slot, const InvSlotUse& use) {
    // Only one use can run at a time, because a second overlay would replace the first without
    // closing it.
    if (slot->dragOverlay) FATAL("!m_dragOverlayTexture");
    // The slot takes its own copy, which ReleaseOverlay closes later; the caller's texture is left
    // alone.
    slot->dragOverlay = use.cursor ? GrTextureDuplicate(use.cursor) : nullptr;
    slot->flags |= INV_SLOT_FLAG_LIFTED;
    Refresh(*slot);
    FrameDragSourceBegin(slot->frameId, FRAME_BUTTON_LEFT, FRAME_DRAG_CLICK_TO_DROP, use.dragType,
                         (const void*)(uintptr_t)slot->item, 0);
}

void PickUp(InvSlot* slot) {
    // Stays set until the button is released, so further moves start no second drag.
    slot->mouseState |= MOUSE_DRAGGING;
    slot->flags |= INV_SLOT_FLAG_LIFTED;
    Refresh(*slot);
    InvSlotStartItemDrag(slot->frameId, slot->item);
}

// Click positions are reported in the parent's coordinates.
Vec2 InParent(const InvSlot& slot, const FrameMouseMsg& mouse) {
    return FrameMapPoint(slot.frameId, {mouse.x, mouse.y}, FrameGetParent(slot.frameId));
}

void OnMouse(InvSlot* slot, unsigned msgId, const FrameMouseMsg& mouse) {
    if (msgId == FRAME_MSG_MOUSE_MOVE) {
        if ((slot->mouseState & (MOUSE_PRESSED | MOUSE_DRAGGING)) != MOUSE_PRESSED) return;
        float dx = mouse.x - slot->press.x, dy = mouse.y - slot->press.y;
        if (dx * dx + dy * dy >= PICK_UP_DISTANCE_SQUARED && Shown(*slot) && !(slot->flags & INV_SLOT_FLAG_LOCKED))
            PickUp(slot);
        return;
    }
    if (mouse.button != FRAME_BUTTON_LEFT) return;
    if (msgId == FRAME_MSG_MOUSE_DOWN) {
        // The second press of a double click does not set MOUSE_PRESSED, so its release is not
        // reported as another click.
        if (!(mouse.flags & 1)) {
            slot->mouseState |= MOUSE_PRESSED;
            slot->press = {mouse.x, mouse.y};
        } else if (slot->item) {
            Vec2 point = InParent(*slot, mouse);
            Notify(*slot, INV_SLOT_NOTIFY_DOUBLE_CLICK, &point);
        }
        return;
    }
    bool click = mouse.value && (slot->mouseState & (MOUSE_PRESSED | MOUSE_DRAGGING)) == MOUSE_PRESSED;
    // Cleared before the notification, because the owner may destroy the slot during it.
    slot->mouseState &= ~(MOUSE_PRESSED | MOUSE_DRAGGING);
    if (click) {
        Vec2 point = InParent(*slot, mouse);
        Notify(*slot, INV_SLOT_NOTIFY_CLICK, &point);
    }
}

void SetItem(InvSlot* slot, uint32_t itemId) {
    // The same item again changes nothing, so its traded mark stays; a new item loses the mark
    // below.
    if (itemId == slot->item) return;
    slot->item = itemId;
    const GmCtlItemImageItem item = {0, itemId, GM_CTL_ITEM_TYPE_ITEM};
    FrameSendMsg(slot->frameId, IMAGE_MSG_SET_ITEM, (void*)&item, nullptr);
    slot->tradedMark = 0;
    Refresh(*slot);
    RestoreCursor(*slot);
}

void OnHoverTimer(const InvSlot& slot) {
    uint32_t shown = Shown(slot);
    // The same rule as in Query: an item that bag 4 would refuse reports no hover. Without a
    // candidate the hover is reported.
    if (shown && BagSlotOf(shown) == CARRIED_BAG_EQUIPPED_ONLY && Known(slot.dropCandidate) &&
        !ItemCliIsEquippable(slot.dropCandidate))
        return;
    Notify(slot, INV_SLOT_NOTIFY_HOVER, (void*)(uintptr_t)slot.item);
}

void OnBagItemRemoved(InvSlot* slot, const uint32_t* removal) {
    // Word 1 is the removed item. Slots that show it but are not lifted have no drag to end and
    // ignore the message.
    if (!removal || removal[1] != slot->item || !(slot->flags & INV_SLOT_FLAG_LIFTED)) return;
    EndLift(slot);
    // The source still hears the end of its drag.
    if (FrameIsDragging()) FrameDragSourceCancel();
}

// Must agree with VisualState: where that hides the background, as for a lifted, dimmed or traded
// item, none is drawn here.
void OnBuildLayers(const InvSlot& slot, const FrameMsgBuildLayers& build) {
    if (!(build.invalid & 1)) return;
    unsigned background = slot.backgroundIndex;
    if ((slot.flags & (INV_SLOT_FLAG_LIFTED | INV_SLOT_FLAG_DIMMED)) || slot.tradedMark ||
        background == INV_SLOT_BACKGROUND_NONE)
        return;
    if (slot.item && background != INV_SLOT_BACKGROUND_BAG_SELECTED && background != INV_SLOT_BACKGROUND_SHOWN) return;
    FrameAddImage(slot.frameId, &build.frame, s_backgrounds, background, 0, nullptr);
}

void Create(const FrameMsgHdr& hdr) {
    ASSERT(!*hdr.param);
    InvSlot* slot = (InvSlot*)ALLOCZERO(sizeof(InvSlot));
    *hdr.param = slot;
    slot->frameId = hdr.frameId;
    // Zeroed memory would mean background 0, so the value for no background is set explicitly.
    slot->backgroundIndex = INV_SLOT_BACKGROUND_NONE;
    InvSlotBackgroundsAcquire();
    FrameRegisterMsg(hdr.frameId, UI_MSG_ICON_RELEASED);
    FrameSetMouseFlags(hdr.frameId, FRAME_MOUSE_DROP, 0);
    FrameGamepadSetFlags(hdr.frameId, GAMEPAD_FLAGS, 0);
    // The image class has to be in place before Refresh below, which sends it the first state.
    FrameAddClass(hdr.frameId, GmCtlItemImageProc, 0);
    FrameRegisterMsg(hdr.frameId, UI_MSG_BAG_ITEM_REMOVED);
    Refresh(*slot);
    slot->dropCandidate = 0;
}

void Destroy(InvSlot* slot, const FrameMsgHdr& hdr) {
    InvSlotBackgroundsRelease();
    ReleaseOverlay(slot);
    MemFree(slot);
    *hdr.param = nullptr;
}

// The owner's messages; the image class passes them down.
void OnOwnerMsg(InvSlot* slot, unsigned msgId, void* data) {
    // For most messages the data pointer is the value itself; only INV_SLOT_MSG_BEGIN_USE passes
    // an address.
    uint32_t word = (uint32_t)(uintptr_t)data;
    switch (msgId) {
    case INV_SLOT_MSG_BEGIN_USE:
        ASSERT(data);
        BeginUse(slot, *(const InvSlotUse*)data);
        break;
    case INV_SLOT_MSG_SET_BACKGROUND:
        slot->backgroundIndex = word;
        Refresh(*slot);
        break;
    // No refresh is needed, as the mask affects drops and not the picture.
    case INV_SLOT_MSG_SET_EQUIP_MASK: slot->equipMask = word; break;
    case INV_SLOT_MSG_SET_FLAGS: {
        // The slot's own LIFTED bit is kept and the owner's is ignored: if the owner sends 0
        // during a drag, the item still looks lifted.
        uint32_t flags = (word & ~INV_SLOT_FLAG_LIFTED) | (slot->flags & INV_SLOT_FLAG_LIFTED);
        if (flags == slot->flags) break;
        slot->flags = flags;
        Refresh(*slot);
        break;
    }
    case INV_SLOT_MSG_SET_KEY: SendImage(*slot, IMAGE_MSG_SET_KEY, word); break;
    case INV_SLOT_MSG_SET_ITEM: SetItem(slot, word); break;
    case INV_SLOT_MSG_SET_TRADED:
        if (word == slot->tradedMark) break;
        slot->tradedMark = word;
        Refresh(*slot);
        break;
    }
}

} // namespace

// The item must be known, as its data is read to tell a bag from another item. The picture under
// the pointer is begun before the drag itself.
void InvSlotStartItemDrag(FrameId slot, uint32_t itemId) {
    GmCtlItemImageCreate image = {DRAG_IMAGE_STATE, 0, itemId, GM_CTL_ITEM_TYPE_ITEM};
    FrameDragBegin(0, GmCtlItemImageProc, (uintptr_t)&image, DRAG_IMAGE_SIZE, DRAG_IMAGE_GRAB);
    unsigned type = ItemCliGetData(itemId)->type == ITEM_TYPE_BAG ? DRAG_TYPE_BAG : DRAG_TYPE_ITEM;
    FrameDragSourceBegin(slot, FRAME_BUTTON_LEFT, 0, type, (const void*)(uintptr_t)itemId, 0);
}

void InvSlotShowItemDragCursor(FrameId slot, unsigned effect) {
    // Any effect other than 0 gets the accepting cursor, a swallowed drop included.
    SetCursorArt(slot, effect ? CURSOR_ITEM_ACCEPTED : CURSOR_ITEM_REFUSED, 0, 0);
    if (!effect) SetCursorFile(slot, CURSOR_REFUSAL_SIGN);
}

void InvSlotRestoreCursor(FrameId slot, uint32_t itemId) {
    if (itemId)
        SetCursorArt(slot, CURSOR_PICK_UP, PICK_UP_HOT_X, PICK_UP_HOT_Y);
    else
        FrameClearCursor(slot);
}

bool InvItemKnown(uint32_t itemId) {
    // The tests run from cheap to specific: the range is checked before the item client sees the
    // id, and existence before detail.
    return itemId && itemId < ITEM_ID_LIMIT && ItemCliValidate(itemId) && ItemCliHasDetail(itemId);
}

bool InvIsPlayerInventory(uint32_t inventoryId) {
    // Without a player inventory the answer is false, so the getter is not called then.
    return inventoryId && ItemCliHasPlayerInventory() && inventoryId == ItemCliGetPlayerInventory();
}

bool InvSalvageIsPlain(unsigned toolKind, unsigned formula, uint32_t dataFlags) {
    // A plain salvage yields materials: the item has a formula, neither excluded bit is set and
    // the kit is not an expert's.
    return formula != ITEM_FORMULA_NONE && toolKind != TOOL_SALVAGE_EXPERT && !(dataFlags & SALVAGE_NOT_PLAIN);
}

unsigned InvSalvageDropEffect(unsigned toolKind, unsigned formula, uint32_t dataFlags) {
    bool plain = InvSalvageIsPlain(toolKind, formula, dataFlags);
    // An item that is not plain needs a special bit and must not be rare. Flags 0x100 are refused;
    // 0x10100 pass and give a choice, unless the kit is the materials kit.
    if (!plain && (dataFlags & SALVAGE_RARE || !(dataFlags & SALVAGE_SPECIAL))) return DROP_EFFECT_NONE;
    // A materials kit never leads to a choice. With other kits a plain item does so only if it is
    // special or valuable: flags 0x10000 give a choice, flags 0 a direct salvage.
    if (toolKind == TOOL_SALVAGE_MATERIALS || (plain && !(dataFlags & (SALVAGE_SPECIAL | SALVAGE_VALUABLE))))
        return DROP_EFFECT_SALVAGE;
    return DROP_EFFECT_SALVAGE_CHOICE;
}

unsigned InvSalvageGetOffer(unsigned toolKind, unsigned formula, uint32_t dataFlags) {
    bool plain = InvSalvageIsPlain(toolKind, formula, dataFlags);
    bool special = dataFlags & SALVAGE_SPECIAL;
    if (!plain && !special) return INV_SALVAGE_OFFER_CANCEL;
    // Tested before the rare flag, so with this kit a rare item that is not valuable goes straight
    // to its materials.
    if (toolKind == TOOL_SALVAGE_MATERIALS)
        return dataFlags & SALVAGE_VALUABLE ? INV_SALVAGE_OFFER_ASK_MATERIALS : INV_SALVAGE_OFFER_MATERIALS;
    // Flags 0x800000 on a plain item ask here, while the drop effect for the same item is a direct
    // salvage.
    if (dataFlags & SALVAGE_RARE) return INV_SALVAGE_OFFER_ASK_RARE;
    if (!plain || special || (dataFlags & SALVAGE_VALUABLE)) return INV_SALVAGE_OFFER_WINDOW;
    return INV_SALVAGE_OFFER_MATERIALS;
}

unsigned InvSlotProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    // Class messages come without a slot record, so they leave before the parameter is read.
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: return FrameDefProc(header, data, result);
    case FRAME_MSG_CREATE: Create(hdr); return FrameDefProc(header, data, result);
    }
    InvSlot* slot = (InvSlot*)*hdr.param;
    ASSERT(slot);
    switch (hdr.msgId) {
    // The record is freed now, so nothing below may run.
    case FRAME_MSG_DESTROY: Destroy(slot, hdr); return 0;
    case FRAME_MSG_BUILD_LAYERS: OnBuildLayers(*slot, *(const FrameMsgBuildLayers*)data); break;
    case FRAME_MSG_MOUSE_DOWN:
    case FRAME_MSG_MOUSE_MOVE:
    case FRAME_MSG_MOUSE_UP: OnMouse(slot, hdr.msgId, *(const FrameMouseMsg*)data); break;
    case FRAME_MSG_DRAG_END:
        EndLift(slot);
        Notify(*slot, INV_SLOT_NOTIFY_DRAG_ENDED, nullptr);
        return 0;
    case FRAME_MSG_DRAG_MOVE: OnDragMove(*slot, *(const FrameDragMsg*)data); break;
    case FRAME_MSG_DRAG_QUERY: OnDragQuery(slot, *(const FrameDragMsg*)data); break;
    case FRAME_MSG_DROP:
        OnDrop(slot, *(const FrameDragMsg*)data);
        // The drop may have led the owner to destroy this frame, and the slot record with it, so
        // validity is tested before the slot is touched.
        if (FrameIsValid(hdr.frameId)) SetHighlight(slot, 0);
        return 0;
    case FRAME_MSG_DRAG_OVER:
        // Data is present when a drag enters and null when it leaves. Leaving stops the
        // half-second timer, so a drag that only passes over reports no hover.
        if (data) {
            FrameSetTimer(hdr.frameId, HOVER_TIMER, HOVER_SECONDS);
        } else {
            FrameKillTimer(hdr.frameId, HOVER_TIMER);
            SetHighlight(slot, 0);
        }
        break;
    case FRAME_MSG_TIMER:
        if (((const FrameMsgTimer*)data)->code == HOVER_TIMER) OnHoverTimer(*slot);
        break;
    case UI_MSG_BAG_ITEM_REMOVED: OnBagItemRemoved(slot, (const uint32_t*)data); break;
    case UI_MSG_ICON_RELEASED:
        if (data && *(const uint32_t*)data == slot->item) FrameInvalidate(hdr.frameId);
        break;
    default:
        // The owner's messages are recognised by range, so their ids must stay consecutive from
        // BEGIN_USE to SET_TRADED.
        if (hdr.msgId >= INV_SLOT_MSG_BEGIN_USE && hdr.msgId <= INV_SLOT_MSG_SET_TRADED)
            OnOwnerMsg(slot, hdr.msgId, data);
    }
    return FrameDefProc(header, data, result);
}
