// The weapon bar and its slots. A switch waits for the server's answer; the chosen slot is drawn active at once.
#include "Ui/Game/Hud/GmWeaponBar.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/RtlMath.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Item/Cli/ItemCli.h"
#include "Pref/Pref.h"
#include "Ui/Game/Chat/GmChat.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/Game/Items/GmTipItem.h"
#include "Ui/UiIcon.h"

namespace {

// Arrays, loops and range checks use this count. The grid code also needs it to be divisible by 1,
// 2 and 4.
constexpr unsigned SETS = ITEM_PLAYER_EQUIP_SETS;
constexpr unsigned KEY_ACTION_WEAPON_SET_1 = 129;
// Wraps to the largest unsigned value, so it can't equal a real set number. As the bar's pending
// set it means that no switch is waiting.
constexpr unsigned NO_SET = (unsigned)-1;
constexpr float MODEL_SIZE = 52, KEY_SIZE = 24, ZOOM_REST = 0.75f, ZOOM_ACTIVE = 1.0f, ZOOM_RATE = 2;
// The passive slot keeps this zoom, as its procedure never runs Update.
constexpr float ZOOM_CURRENT = 0.9f;
constexpr uint32_t ART_BACKGROUND = 0x1023875, ART_KEY_GLYPHS = 0x10231B7;
constexpr uint32_t TEXTURE_OP = 7, TEXTURE_STATE = 0x99A, TEXTURE_LOAD_FLAGS = 0x30, MATERIAL_FLAGS = 0x20003E2;
constexpr unsigned KEY_COLUMNS = 5, KEY_BLANK = 24;
// Both are in texture terms: a cell is 0.1875 of the glyph art, so five columns cover 0.9375 of
// its width. The inset is a fraction of a cell, added to the cell's origin.
constexpr float KEY_CELL_SCALE = 0.1875f, KEY_CELL_INSET = 0.0390625f;
constexpr unsigned DRAG_KIND_ITEM = 5, DROP_ACCEPT = 6;
constexpr uint32_t ITEM_FLAGS_WIELDED = 0x3;
constexpr unsigned TIP_ANCHOR = 10, TIP_ALIGN = 3;
constexpr unsigned ITEM_TIP_OPTIONS = 255;

// The background art, shared by every slot: its left half the slot, its right half the active slot's light.
HGrTexture s_bgTex;
// Counts the bar and each passive slot. The bar's own slots take no reference and rely on the one
// the bar holds.
unsigned s_bgRefs;

void BackgroundAddRef() {
    // The test sees the count before the increment, so the first holder alone loads the texture.
    if (s_bgRefs++) return;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(ART_BACKGROUND, path);
    s_bgTex = GrTextureLoad(path, TEXTURE_LOAD_FLAGS);
}

void BackgroundRelease() {
    ASSERT_TEXT(s_bgRefs && s_bgTex, "!s_bgTex");
    // The texture closes with the last holder. Clearing the pointer afterwards lets a later first
    // reference load it again.
    if (--s_bgRefs) return;
    HandleClose(s_bgTex);
    s_bgTex = nullptr;
}

// Before the player's inventory arrives every set is empty and the first is active.
unsigned ActiveSet() {
    return ItemCliHasPlayerInventory() ? ItemCliGetActiveWeaponSet() : 0;
}

// Without an inventory both items stay 0, which the slots treat as an empty set.
ItemCliWeaponSet WeaponSet(unsigned set) {
    ItemCliWeaponSet items = {};
    if (ItemCliHasPlayerInventory()) ItemCliGetWeaponSet(set, &items);
    return items;
}

// The enabling flags follow each other in set order; PrefChanged relies on the same order to turn
// a flag back into a set.
bool SetEnabled(unsigned set) {
    return PrefGetFlag(PREF_FLAG_WEAPON_SET_1 + set) != 0;
}

// Yields 0 for a set without a slot, which is the normal state of a disabled set, so callers test
// the result before using it.
FrameId SlotFrame(FrameId bar, unsigned set) {
    return FrameGetChild(bar, GM_WEAPON_BAR_CHILD_SLOT + set);
}

// Slots.

enum : unsigned {
    MODEL_BACKGROUND = 0,
    MODEL_LIGHT = 1,
    MODEL_OFF_HAND = 2,
    MODEL_WEAPON = 3,
    MODEL_KEY = 4,
    MODELS = 5,
};

// Shared by the bar's slots and the passive slot. Both creation paths fill it by position, so a
// change in the order of the fields must be made there too.
struct Slot {
    FrameId frameId;
    unsigned set;
    // The animating flag is true exactly while the slot is registered for update messages.
    bool active, animating;
    bool passive; // follows the current set; no key, no input
    // Sets the drawn size and the clickable square, and in the bar's slots also the opacity of the
    // light.
    float zoom;
    // The items as last read, kept so that ReadItems can tell a change from a repeat.
    ItemCliWeaponSet items;
    int key; // -1 until computed
    HGrModel models[MODELS];
};

// Valid only between creation and destruction; the class messages must be answered before this is
// called.
Slot& GetSlot(const FrameMsgHdr& hdr) {
    ASSERT_TEXT(*hdr.param, "ptr");
    return *(Slot*)*hdr.param;
}

HGrModel Quad(HGrTexture texture, float size) {
    const int32_t transform = 0;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &TEXTURE_OP, &TEXTURE_STATE, nullptr, &transform, MATERIAL_FLAGS, 0);
    HGrModel model = GrModelCreateQuad(0, 0, size, size, 0, 1, material);
    // The model is all that the caller receives and must close. The texture stays the caller's,
    // which lets the background be used for two quads.
    HandleClose(material);
    return model;
}

// Nulling each entry matters: BuildLayers takes a missing background model as the sign that the
// models must be built.
void DropModels(Slot* slot) {
    for (HGrModel& model : slot->models) {
        HandleCloseSafe(model);
        model = nullptr;
    }
}

// Gives null for an empty hand, an item that fails validation or one without an icon. Show skips
// null models, so such a hand is simply not drawn.
HGrModel ItemModel(ItemId item) {
    if (!item || !ItemCliValidate(item)) return nullptr;
    HGrTexture icon = UiIconGetItemIcon(item);
    if (!icon) return nullptr;
    HGrModel model = Quad(icon, MODEL_SIZE);
    HandleClose(icon);
    return model;
}

// Works from slot->items, so the items must be read first. It starts by dropping the old models,
// which makes it fit for the first build and for later ones.
void BuildModels(Slot* slot) {
    DropModels(slot);
    slot->models[MODEL_BACKGROUND] = Quad(s_bgTex, MODEL_SIZE);
    slot->models[MODEL_LIGHT] = Quad(s_bgTex, MODEL_SIZE);
    slot->models[MODEL_OFF_HAND] = ItemModel(slot->items.off);
    slot->models[MODEL_WEAPON] = ItemModel(slot->items.main);
    // A passive slot leaves its key model null, as it shows no key.
    if (slot->passive) return;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(ART_KEY_GLYPHS, path);
    HGrTexture glyphs = GrTextureLoad(path, TEXTURE_LOAD_FLAGS);
    slot->models[MODEL_KEY] = Quad(glyphs, KEY_SIZE);
    HandleClose(glyphs);
}

// Two items get the comparison tip, one item the plain tip, and an empty set none. With main 0 and
// off-hand 7, the plain tip receives {7, 255}.
void SetTooltip(const Slot& slot) {
    const ItemCliWeaponSet& items = slot.items;
    if (items.main && items.off) {
        const uint32_t param[3] = {items.main, items.off, ITEM_TIP_OPTIONS};
        FrameSetTooltip(slot.frameId, 0, GmTipItemCompareProc, param, sizeof param);
    } else if (items.main || items.off) {
        const uint32_t param[2] = {items.main ? items.main : items.off, ITEM_TIP_OPTIONS};
        FrameSetTooltip(slot.frameId, 0, GmTipItemProc, param, sizeof param);
    } else {
        FrameClearTooltip(slot.frameId);
    }
}

// Re-reads the set's items; true when they changed.
bool ReadItems(Slot* slot) {
    // Only the ids are updated here. The models and the tooltip still show the old items until the
    // caller rebuilds them.
    ItemCliWeaponSet items = WeaponSet(slot->set);
    if (items.main == slot->items.main && items.off == slot->items.off) return false;
    slot->items = items;
    return true;
}

// Key 0 stands for no key: an active gamepad or an unbound action gives 0, which is later drawn as
// the blank glyph. It also ends the -1 state, so BuildLayers doesn't compute it again.
void ComputeKey(Slot* slot) {
    unsigned position = 0, osKey = 0;
    if (FrameGamepadIsActive() || !FrameEnumRemappedKeys(KEY_ACTION_WEAPON_SET_1 + slot->set, &position, &osKey))
        osKey = 0;
    slot->key = (int)osKey;
    FrameInvalidate(slot->frameId);
}

void Animate(Slot* slot) {
    // Registers for updates once per animation. If the target changes midway, the running
    // animation just turns towards the new one.
    if (slot->animating) return;
    slot->animating = true;
    FrameRegisterMsg(slot->frameId, FRAME_MSG_UPDATE);
}

void SetActive(Slot* slot, bool active) {
    slot->active = active;
    // Neighbouring slots overlap, so the active one gets layer 1 and the others layer 0.
    FrameSetLayer(slot->frameId, active);
    // Runs even when the state is unchanged; the first update then finds the zoom at its target
    // and stops.
    Animate(slot);
}

void Show(HGrModel model, FrameId frameId, Vec2 offset, float scale, uint32_t color, unsigned layer) {
    if (!model) return;
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    // Translating before scaling keeps the offset in frame units, so the scale doesn't shrink or
    // stretch it.
    GrTransformTranslate(GR_TRANSFORM_WORLD, {offset.x, offset.y, 0});
    GrTransformScale(GR_TRANSFORM_WORLD, {scale, scale, 1});
    GrModelSetTransform(model, 0);
    GrModelSetColor(model, &color);
    FrameAddModels(frameId, 1, &model, layer);
}

// Here the scale comes first, so the offset counts in scaled units. The light's scale 0.5 and
// offset 1 start it at 0.5, the right half of the art.
void TextureTransform(HGrModel model, Vec2 scale, Vec2 offset) {
    GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformScale(GR_TRANSFORM_TEXTURE, {scale.x, scale.y, 1});
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, {offset.x, offset.y, 0});
    GrModelSetLocalTransform(model, 0);
}

void BuildLayers(Slot* slot, const FrameMsgBuildLayers& build) {
    // ReadItems stands first so that it runs on each build, which also picks up items that arrived
    // without a slot message.
    if (ReadItems(slot) || !slot->models[MODEL_BACKGROUND]) BuildModels(slot);
    if (!slot->passive) {
        if (slot->key < 0) ComputeKey(slot);
        SetTooltip(*slot);
    }

    // In a 100 by 100 frame at zoom 0.75, the offset is 12.5 and the scale 75 / 52, so the 52-unit
    // quad covers 75 units with 12.5 left on each side.
    const float zoom = slot->zoom, side = std::min(build.width, build.height);
    const Vec2 offset = {(1 - zoom) * build.width * 0.5f, (1 - zoom) * build.height * 0.5f};
    const float scale = zoom * side / MODEL_SIZE;
    // The light's alpha follows the zoom: 0 at 0.75 and 255 at 1.0, since 4 is 1 / (1 - 0.75). The
    // zoom must stay in that range for the alpha to fit its byte. A passive slot, fixed at 0.9,
    // takes full light instead.
    const uint32_t light =
        slot->passive ? 0xFFFFFFFF : (uint32_t)MathRound((zoom - ZOOM_REST) * 4 * 255) << 24 | 0xFFFFFF;
    TextureTransform(slot->models[MODEL_BACKGROUND], {0.5f, 1}, {});
    TextureTransform(slot->models[MODEL_LIGHT], {0.5f, 1}, {1, 0});
    // Each model keeps a texture transform of its own: the icons would else sample through the key glyph's.
    for (unsigned icon : {MODEL_OFF_HAND, MODEL_WEAPON})
        if (slot->models[icon]) TextureTransform(slot->models[icon], {1, 1}, {});
    Show(slot->models[MODEL_BACKGROUND], slot->frameId, offset, scale, 0xFFFFFFFF, 0);
    Show(slot->models[MODEL_LIGHT], slot->frameId, offset, scale, light, 0);
    // The off-hand lies one layer under the weapon, and the key glyph goes over both.
    Show(slot->models[MODEL_OFF_HAND], slot->frameId, offset, scale, 0xFFFFFFFF, 1);
    Show(slot->models[MODEL_WEAPON], slot->frameId, offset, scale, 0xFFFFFFFF, 2);
    if (slot->passive) return;
    const Vec2 cell = GmWeaponSlotKeyOrigin((unsigned)slot->key);
    TextureTransform(slot->models[MODEL_KEY], {KEY_CELL_SCALE, KEY_CELL_SCALE}, cell);
    Show(slot->models[MODEL_KEY], slot->frameId, offset, scale, 0xFFFFFFFF, 3);
}

// Moves the zoom at a constant rate: 0.05 seconds add or take 0.1.
void Update(Slot* slot, float seconds) {
    float target = slot->active ? ZOOM_ACTIVE : ZOOM_REST;
    float step = ZOOM_RATE * seconds;
    slot->zoom = slot->active ? std::min(slot->zoom + step, target) : std::max(slot->zoom - step, target);
    // Exact comparison works here because min and max return the target itself once the step
    // reaches or passes it.
    if (slot->zoom == target) {
        slot->animating = false;
        FrameUnregisterMsg(slot->frameId, FRAME_MSG_UPDATE);
    }
    FrameInvalidate(slot->frameId);
}

// An item that the active set may wield.
bool Wieldable(const FrameDragMsg& drag) {
    ItemId item = (ItemId)(uintptr_t)drag.data;
    // The drag's data is an item id only for this drag kind. Validation and the detail check come
    // before ItemCliGetData, whose result is dereferenced below.
    if (drag.dragWord != DRAG_KIND_ITEM || !ItemCliValidate(item) || !ItemCliHasDetail(item)) return false;
    // Either of the two flag bits is enough.
    return ItemCliIsEquippable(item) && (ItemCliGetData(item)->flags & ITEM_FLAGS_WIELDED);
}

void CreateSlot(const FrameMsgHdr& hdr, unsigned set) {
    Slot* slot = new (ALLOCZERO(sizeof(Slot))) Slot{hdr.frameId, set, false, false, false, ZOOM_REST, {}, -1, {}};
    *hdr.param = slot;
    // Drawn active from the start when the item client has this set; later the bar tells the slots.
    slot->active = ActiveSet() == set;
    // Starts at the resting value for its state, so a new slot appears without an animation.
    slot->zoom = slot->active ? ZOOM_ACTIVE : ZOOM_REST;
    FrameSetLayer(hdr.frameId, slot->active);
    FrameSetMouseFlags(hdr.frameId, FRAME_MOUSE_DROP, 0);
    FrameSetTooltipStyle(hdr.frameId, TIP_ANCHOR, TIP_ALIGN, {0, 0});
    // The set change is left out on purpose of this list: the bar passes it on through TellSlots,
    // which also lets it announce a set that isn't confirmed yet.
    const unsigned codes[] = {UI_MSG_ICON_RELEASED, UI_MSG_WEAPON_SET_SLOT_CHANGED, FRAME_MSG_KEY_REMAP,
                              FRAME_MSG_GAMEPAD_ACTIVE};
    for (unsigned code : codes)
        FrameRegisterMsg(hdr.frameId, code);
    ComputeKey(slot);
}

// The bar.

struct WeaponBar {
    FrameId frameId;
    unsigned current, pending;
};

WeaponBar& GetBar(const FrameMsgHdr& hdr) {
    ASSERT_TEXT(*hdr.param, "ptr");
    return *(WeaponBar*)*hdr.param;
}

void CreateSlotOf(const WeaponBar& bar, unsigned set) {
    // Makes a repeated call harmless, for instance when an enabling flag is reported again while
    // the slot exists.
    if (SlotFrame(bar.frameId, set)) return;
    char16_t name[8] = u"Slot";
    // Set 0 gives "Slot1" and set 3 "Slot4"; the rest of the array is zero and ends the string.
    name[4] = (char16_t)(u'1' + set);
    FrameCreate(bar.frameId, 0, GM_WEAPON_BAR_CHILD_SLOT + set, GmWeaponSlotProc, set, name);
}

// The slots draw the set active before the server confirms it.
void TellSlots(const WeaponBar& bar, unsigned set) {
    // Laid out like the message the bar itself receives, with the set in the second word, where
    // the slot procedure reads it.
    const uint32_t words[2] = {0, set};
    for (unsigned i = 0; i < SETS; ++i)
        if (FrameId slot = SlotFrame(bar.frameId, i))
            FrameSendMsg(slot, UI_MSG_WEAPON_SET_CHANGED, (void*)words, nullptr);
}

// Handles clicks, set messages and cycling alike. The bar's current set is left alone here, so
// that a reset can bring the slots back to it.
void Activate(WeaponBar* bar, unsigned set) {
    ASSERT_TEXT(set < SETS, "slotIndex < ITEM_PLAYER_EQUIP_SETS");
    // While one switch waits for its answer, further requests are dropped, not queued.
    if (bar->pending != NO_SET || !SetEnabled(set)) return;
    if (set != bar->current) {
        TellSlots(*bar, set);
        bar->pending = set;
        CharCliSendCommand50(set);
    } else if (AgentId agent = CharCliAgentGetControlled(); agent && CharCliAgentGetBundleItem(agent)) {
        CharCliDropBundle();
    }
    // The callout follows either branch above, so it works for the current set as well as for a
    // new one. It needs an agent and at least one item in the set.
    if (!GmChatIsCalloutKeyHeld()) return;
    ItemCliWeaponSet items = WeaponSet(set);
    AgentId agent = CharCliAgentGetControlled();
    if (agent && (items.main || items.off)) CharCliSendCommand37(agent, items.main, items.off);
}

void Cycle(WeaponBar* bar, bool forward) {
    // Falls back to the item client's set if the bar's own number is out of range.
    unsigned from = bar->current < SETS ? bar->current : ActiveSet();
    ASSERT_TEXT(from < SETS, "currSlot < ITEM_PLAYER_EQUIP_SETS");
    unsigned set = from;
    do {
        // Adding SETS - 1 steps back by one without going below zero: with four sets, 0 becomes 3.
        // The loop ends at the starting set if no other is enabled.
        set = (set + (forward ? 1 : SETS - 1)) % SETS;
    } while (set != from && !SetEnabled(set));
    Activate(bar, set);
}

void Layout(const WeaponBar& bar, float width, float height) {
    const GmWeaponBarGrid grid = GmWeaponBarComputeGrid(width, height);
    const float pitch = 0.75f * grid.icon;
    for (unsigned set = 0; set < SETS; ++set) {
        FrameId slot = SlotFrame(bar.frameId, set);
        // A missing slot leaves a gap, as positions come from the set number and not from a count
        // of the slots shown.
        if (!slot) continue;
        float x = pitch * (float)(set % grid.columns);
        // Row 0 ends at y = height and later rows move towards 0. With icon 50, height 87.5 and
        // two columns, set 3 lands at x 37.5, y 0.
        float y = height - pitch * (float)(set / grid.columns) - grid.icon;
        FrameSetRect(slot, {x, y}, {grid.icon, grid.icon});
    }
}

void CreateBar(const FrameMsgHdr& hdr) {
    ASSERT_TEXT(!*hdr.param, "!obj");
    WeaponBar* bar = new (ALLOC(sizeof(WeaponBar))) WeaponBar{hdr.frameId, ActiveSet(), NO_SET};
    *hdr.param = bar;
    // Must come before any slot builds its models, which use the shared texture.
    BackgroundAddRef();
    const unsigned codes[] = {UI_MSG_PREF_FLAG_CHANGED, UI_MSG_WEAPON_SET_CHANGED, UI_MSG_WEAPON_SET_RESET};
    for (unsigned code : codes)
        FrameRegisterMsg(hdr.frameId, code);
    FrameSetMouseFlags(hdr.frameId, 0, ~0u);
    for (unsigned set = 0; set < SETS; ++set)
        if (SetEnabled(set)) CreateSlotOf(*bar, set);
}

void PrefChanged(const WeaponBar& bar, const uint32_t* words) {
    unsigned pref = words[0];
    // Other preferences arrive through the same message, so the range is checked before the
    // subtraction.
    if (pref < PREF_FLAG_WEAPON_SET_1 || pref >= PREF_FLAG_WEAPON_SET_1 + SETS) return;
    unsigned set = pref - PREF_FLAG_WEAPON_SET_1;
    if (words[1])
        CreateSlotOf(bar, set);
    else if (FrameId slot = SlotFrame(bar.frameId, set))
        FrameDestroy(slot);
    FrameInvalidateRect(bar.frameId);
}

// An item icon was released: a slot showing that item makes its models again.
void IconReleased(Slot* slot, uint32_t item) {
    // An empty hand is stored as 0, so item 0 must be refused or it would match each slot with a
    // free hand.
    if (!item || (item != slot->items.main && item != slot->items.off)) return;
    BuildModels(slot);
    FrameInvalidate(slot->frameId);
}

} // namespace

GmWeaponBarGrid GmWeaponBarComputeGrid(float width, float height) {
    // Avoids the division by zero below; the icon size 0 makes the slots empty.
    if (height == 0) return {SETS, 1, 0};
    unsigned best = 1;
    float bestError = INFINITY;
    for (unsigned n : {1u, 2u, 4u}) {
        // With four sets, n columns leave 4 / n rows, a ratio of n * n / 4: 0.25, 1 or 4. On a tie
        // the smaller column count stays.
        float error = std::fabs(width / height - (float)(n * n) * 0.25f);
        if (error < bestError) best = n, bestError = error;
    }
    GmWeaponBarGrid grid = {best, SETS / best, 0};
    // Each slot after the first adds 0.75 of an icon, so four columns span 3.25. A space of 200 by
    // 50 picks four columns and an icon of min(61.5, 50) = 50.
    float across = (float)grid.columns - 0.25f * (float)(grid.columns - 1);
    float down = (float)grid.rows - 0.25f * (float)(grid.rows - 1);
    grid.icon = std::min(width / across, height / down);
    return grid;
}

// Takes a key code, not a cell. Key 0 and keys without a glyph use blank cell 24. Cell 7 is column
// 2, row 1, giving about (2.04, 1.04), which the texture scale then turns into a place in the art.
Vec2 GmWeaponSlotKeyOrigin(unsigned key) {
    int found = key ? GmCtlItemImageKeyCell(key) : -1;
    unsigned cell = found < 0 ? KEY_BLANK : (unsigned)found;
    return {(float)(cell % KEY_COLUMNS) + KEY_CELL_INSET, (float)(cell / KEY_COLUMNS) + KEY_CELL_INSET};
}

unsigned GmWeaponBarProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: return FrameDefProc(header, data, result);
    case FRAME_MSG_CREATE: CreateBar(hdr); return FrameDefProc(header, data, result);
    }
    // From here on the bar must exist, which is why the class and creation messages were answered
    // above.
    WeaponBar& bar = GetBar(hdr);
    const uint32_t* words = (const uint32_t*)data;
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        BackgroundRelease();
        MemFree(&bar);
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // A child code below the base wraps to a huge number and fails the range check that
        // follows.
        unsigned set = notify.childCode - GM_WEAPON_BAR_CHILD_SLOT;
        if (notify.notifyId == FRAME_NOTIFY_EX && set < SETS) Activate(&bar, set);
        break;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        Layout(bar, layout.width, layout.height);
        break;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        const GmWeaponBarGrid grid = GmWeaponBarComputeGrid(measure.size[0], measure.size[1]);
        // Shrinks the offered size to what the grid fills: 200 by 50 becomes 162.5 by 50. Layout
        // then computes the same four columns and icon 50 from it.
        measure.size[0] = grid.icon * (float)grid.columns - 0.25f * (float)(grid.columns - 1) * grid.icon;
        measure.size[1] = grid.icon * (float)grid.rows - 0.25f * (float)(grid.rows - 1) * grid.icon;
        return 0;
    }
    case GM_WEAPON_BAR_MSG_ACTIVATE: {
        unsigned set = (unsigned)(uintptr_t)data;
        // Out-of-range numbers are dropped here, since Activate asserts on them.
        if (set < SETS) Activate(&bar, set);
        return 0;
    }
    case GM_WEAPON_BAR_MSG_CYCLE: Cycle(&bar, data != nullptr); return 0;
    case UI_MSG_WEAPON_SET_CHANGED:
        // The server may switch sets on its own too: the bar follows whichever set the item client now has.
        if (words[1] >= SETS) break;
        bar.current = words[1];
        // Cleared whichever set arrived, even if it isn't the one asked for, so that new requests
        // are accepted again.
        bar.pending = NO_SET;
        TellSlots(bar, bar.current);
        break;
    case UI_MSG_WEAPON_SET_RESET:
        bar.pending = NO_SET;
        // Undoes the early drawing: the slots go back to the last confirmed set.
        TellSlots(bar, bar.current);
        break;
    case UI_MSG_PREF_FLAG_CHANGED: PrefChanged(bar, words); break;
    }
    return FrameDefProc(header, data, result);
}

unsigned GmWeaponSlotProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: return FrameDefProc(header, data, result);
    case FRAME_MSG_CREATE:
        CreateSlot(hdr, (unsigned)*(const uintptr_t*)data);
        return FrameDefProc(header, data, result);
    }
    Slot& slot = GetSlot(hdr);
    const uint32_t* words = (const uint32_t*)data;
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        DropModels(&slot);
        MemFree(&slot);
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_BUILD_LAYERS: BuildLayers(&slot, *(const FrameMsgBuildLayers*)data); break;
    case FRAME_MSG_HIT_TEST: {
        const FrameMsgHitTest& hit = *(const FrameMsgHitTest*)data;
        // The clickable square shrinks with the zoom. Resting slots of size 100 lie 75 apart and
        // react from 12.5 to 87.5, so neighbours meet without overlapping; the half-open bounds
        // give the shared edge to one of them.
        float side = slot.zoom * std::min(hit.width, hit.height);
        float x0 = (hit.width - side) / 2, y0 = (hit.height - side) / 2;
        *hit.code = hit.x >= x0 && hit.x < x0 + side && hit.y >= y0 && hit.y < y0 + side;
        return 0;
    }
    case FRAME_MSG_MOUSE_DOWN:
        // The slot only reports the click; the bar decides whether a switch may happen.
        if (((const FrameMouseMsg*)data)->button == FRAME_BUTTON_LEFT)
            FrameNotify(hdr.frameId, FRAME_NOTIFY_EX, (void*)(uintptr_t)slot.set, nullptr);
        break;
    case FRAME_MSG_DRAG_QUERY: {
        const FrameDragMsg& drag = *(const FrameDragMsg*)data;
        if (drag.acceptPtr) *drag.acceptPtr = Wieldable(drag) ? DROP_ACCEPT : 0;
        return 0;
    }
    case FRAME_MSG_DROP: {
        const FrameDragMsg& drag = *(const FrameDragMsg*)data;
        if (!Wieldable(drag)) return 0;
        if (!slot.active) {
            // Asks the bar to switch first. If it accepts, TellSlots makes this slot active before
            // the call returns; if it refuses, the slot stays inactive and the item isn't used.
            FrameNotify(hdr.frameId, FRAME_NOTIFY_EX, (void*)(uintptr_t)slot.set, nullptr);
            // The validity test must come first: if the frame went away during the notification,
            // the slot's memory is gone too.
            if (!FrameIsValid(hdr.frameId) || !slot.active) return 0;
        }
        const uint32_t use[2] = {(uint32_t)(uintptr_t)drag.data, CharCliAgentGetControlled()};
        FrameBroadcastMsg(UI_MSG_ITEM_USE_ON_AGENT, use, nullptr);
        return 0;
    }
    case FRAME_MSG_UPDATE: Update(&slot, *(const float*)data); break;
    case FRAME_MSG_GAMEPAD_ACTIVE:
    case FRAME_MSG_KEY_REMAP: ComputeKey(&slot); break;
    case UI_MSG_WEAPON_SET_CHANGED: SetActive(&slot, words[1] == slot.set); break;
    case UI_MSG_WEAPON_SET_SLOT_CHANGED:
        // Messages about other sets are skipped, and so are those that leave both items the same.
        if (words[1] == slot.set && ReadItems(&slot)) {
            BuildModels(&slot);
            SetTooltip(slot);
            FrameInvalidate(hdr.frameId);
        }
        break;
    case UI_MSG_ICON_RELEASED: IconReleased(&slot, words[0]); break;
    }
    return FrameDefProc(header, data, result);
}

unsigned GmWeaponSlotCurrentProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: return FrameDefProc(header, data, result);
    case FRAME_MSG_CREATE: {
        *hdr.param =
            new (ALLOCZERO(sizeof(Slot))) Slot{hdr.frameId, ActiveSet(), true, false, true, ZOOM_CURRENT, {}, -1, {}};
        // Holds its own reference, so the texture doesn't depend on a weapon bar being there.
        BackgroundAddRef();
        FrameSetMouseFlags(hdr.frameId, 0, ~0u);
        for (unsigned code : {UI_MSG_ICON_RELEASED, UI_MSG_WEAPON_SET_CHANGED, UI_MSG_WEAPON_SET_SLOT_CHANGED})
            FrameRegisterMsg(hdr.frameId, code);
        return FrameDefProc(header, data, result);
    }
    }
    Slot& slot = GetSlot(hdr);
    const uint32_t* words = (const uint32_t*)data;
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        // The models go before the reference to the texture they were built from.
        DropModels(&slot);
        BackgroundRelease();
        MemFree(&slot);
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_BUILD_LAYERS: BuildLayers(&slot, *(const FrameMsgBuildLayers*)data); break;
    case UI_MSG_WEAPON_SET_CHANGED:
        if (words[1] >= SETS || words[1] == slot.set) break;
        // The set must change before ReadItems, which reads the items of slot.set. Two sets with
        // the same items need no new models.
        slot.set = words[1];
        if (ReadItems(&slot)) BuildModels(&slot);
        FrameInvalidate(hdr.frameId);
        break;
    case UI_MSG_WEAPON_SET_SLOT_CHANGED:
        if (words[1] == slot.set && ReadItems(&slot)) {
            BuildModels(&slot);
            FrameInvalidate(hdr.frameId);
        }
        break;
    case UI_MSG_ICON_RELEASED: IconReleased(&slot, words[0]); break;
    }
    return FrameDefProc(header, data, result);
}
