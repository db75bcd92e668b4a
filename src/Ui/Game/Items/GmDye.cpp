/*
 * Lets the player mix up to four dyes and see the result on an item of the controlled character
 * before applying it. The window holds the deciding state: the dye in each slot, the target item
 * and the mix, a word with one colour per nibble. Slots and preview report drops and removals to
 * it as notifications; it then mixes anew, sends the mix to the preview and picks the warning that
 * also decides whether Apply is enabled. Applying hands target and dyes to the item module and
 * closes the window.
 */
#include "Ui/Game/Items/GmDye.h"

#include <cmath>
#include <initializer_list>

#include "Base/Rtl/Error.h"
#include "Base/Services/Color.h"
#include "Char/Cli/CharCli.h"
#include "Composite/Composite.h"
#include "Const/ConstColor.h"
#include "Const/ConstItem.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/UiMsg.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Character/GmDoll.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/Game/Items/GmItemHelpers.h"
#include "Ui/Ui.h"

namespace {

constexpr uint32_t ITEM_DATA_NO_DYE = 0x200, ITEM_DATA_DYED = 0x20000000;
constexpr unsigned ITEM_TYPE_DYE = 10;
constexpr TextStringId TEXT_APPLY = 56283, TEXT_CANCEL = 24, TEXT_NONE = 1, TEXT_NO_ITEM = 56451,
                       TEXT_NO_COLORS = 56450, TEXT_MIXED_KINDS = 56400, TEXT_ONE_COLOR = 56453, TEXT_SAME = 56452;
constexpr uint32_t COLOR_WARNING = 0xFFFC423B, COLOR_GREY = 0xFF808080;
constexpr uint32_t SOUND_APPLY = 0x67EF | 0x0101u << 16;
constexpr unsigned BUTTON_STYLE = 0x40000, PREVIEW_STYLE = 0x1040;
constexpr unsigned DRAG_ITEM = 5, DRAG_DYE = 2, DROP_EFFECT_TAKE = 3;
constexpr unsigned EQUIP_SLOTS = 9;
constexpr uint32_t DISPLAY_SLOT_7 = 0x20, DISPLAY_SLOT_8 = 0x80;
// Notifications to the window and the controls' messages.
constexpr unsigned NOTIFY_DYE = FRAME_NOTIFY_EX, NOTIFY_TARGET = FRAME_NOTIFY_EX + 2;
constexpr unsigned SLOT_MSG_EMPTY = FRAME_MSG_EX + 7, PREVIEW_MSG_SET_DYE = FRAME_MSG_EX + 14;

// A dye item's colours (its packed word) and their count: the nibbles up to the first empty one.
unsigned Colors(uint32_t itemId, uint32_t* word) {
    *word = 0;
    // An empty slot or an item that is no longer valid counts as no colours, with the word set to
    // 0, so callers can pass any stored id.
    if (!itemId || !ItemCliValidate(itemId)) return 0;
    ItemCliGetDyeColors(itemId, word);
    unsigned count = 0;
    // A word of 0x0012 gives 2 colours, 2 and then 1; 0x0102 gives just 1, since the count stops
    // at the empty second nibble. The limit of 8 keeps the shift below 32 bits.
    while (count < 8 && (*word >> (4 * count) & 0xF))
        ++count;
    return count;
}

// A dye item without any colour is refused as well, as it would add nothing to the mix.
bool IsDye(uint32_t itemId) {
    if (!itemId || !ItemCliValidate(itemId) || ItemCliGetData(itemId)->type != ITEM_TYPE_DYE) return false;
    uint32_t word;
    return Colors(itemId, &word) != 0;
}

// Slots 7 and 8 share the views of slots 2 and 4. Any slot of EQUIP_SLOTS or more is fatal, so
// callers have to check the range first.
unsigned ViewMode(unsigned slot) {
    static const unsigned modes[EQUIP_SLOTS] = {7, 8, 9, 10, 11, 12, 13, 9, 11};
    if (slot >= EQUIP_SLOTS) FATAL("No valid case for switch variable 'slot'");
    return modes[slot];
}

// Slot: one dye, dropped in from the inventory.

struct Slot : CtlInstance {
    uint32_t m_flags = GM_CTL_ITEM_IMAGE_NO_TIP;
    uint32_t m_dyeId = 0;

    // Sets and redraws the slot without telling the window. Passing the current id serves to push
    // a changed m_flags to the image control.
    void Show(uint32_t dyeId) {
        m_dyeId = dyeId;
        GmCtlItemImageItem item = {0, dyeId, GM_CTL_ITEM_TYPE_ITEM};
        FrameSendMsg(m_frameId, GM_CTL_ITEM_IMAGE_MSG_SET_ITEM, &item, nullptr);
        FrameSendMsg(m_frameId, GM_CTL_ITEM_IMAGE_MSG_SET_FLAGS, (void*)(uintptr_t)m_flags, nullptr);
    }
    void OnCreate(uintptr_t param) {
        FrameSetMouseFlags(m_frameId, 25, 0);
        FrameRegisterMsg(m_frameId, UI_MSG_BAG_ITEM_REMOVED);
        // The window chose this dye itself, so it is shown without a notification.
        if (param) Show((uint32_t)param);
    }
    // For changes that begin in the slot, a click or the loss of the item: unlike a bare Show(0),
    // it also notifies the window so that the mix is redone.
    void Emptied() {
        Show(0);
        FrameNotify(m_frameId, NOTIFY_DYE, (void*)0, nullptr);
    }
    void OnDragQuery(void* data, void*) {
        const FrameDragMsg& drag = *(const FrameDragMsg*)data;
        uint32_t itemId = (uint32_t)(uintptr_t)drag.data;
        if ((drag.dragWord != DRAG_ITEM && drag.dragWord != DRAG_DYE) || !IsDye(itemId)) return;
        if (drag.acceptPtr) *drag.acceptPtr = DROP_EFFECT_TAKE;
        // The overlay marks the slot as ready to take the dragged dye. It stays until OnDragOver
        // gets null data or the dye is dropped.
        m_flags |= GM_CTL_ITEM_IMAGE_OVERLAY_1;
        Show(m_dyeId);
    }
    void OnDragOver(void* data, void*) {
        if (data) return;
        m_flags &= ~GM_CTL_ITEM_IMAGE_OVERLAY_1;
        Show(m_dyeId);
    }
    void OnDrop(void* data, void*) {
        const FrameDragMsg& drag = *(const FrameDragMsg*)data;
        uint32_t itemId = (uint32_t)(uintptr_t)drag.data;
        // The item is tested again at the drop, as the query was a separate, earlier message.
        if (!IsDye(itemId)) return;
        m_flags &= ~GM_CTL_ITEM_IMAGE_OVERLAY_1;
        Show(itemId);
        FrameNotify(m_frameId, NOTIFY_DYE, (void*)(uintptr_t)itemId, nullptr);
    }
    void OnMouseDown(void* data, void*) {
        if (((const FrameMouseMsg*)data)->button == FRAME_BUTTON_LEFT && m_dyeId) Emptied();
    }
    void OnRemoved(const uint32_t* words) {
        if (m_dyeId && words[1] == m_dyeId) Emptied();
    }
};

unsigned DyeSlotProc(const FrameMsgHdr* header, void* data, void* result) {
    switch (header->msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        // The dye id given at creation is meant for Slot::OnCreate. The base image control gets 0
        // instead, and the dye reaches it by message through Show.
        const FrameMsgClassCreate& create = *(const FrameMsgClassCreate*)data;
        *create.baseProc = GmCtlItemImageProc;
        *create.baseCreateParam = 0;
        return FrameDefProc(header, data, result);
    }
    // Sent by the window when it has cleared this slot itself, so no notification goes back;
    // SlotChanged would otherwise be entered a second time.
    case SLOT_MSG_EMPTY: static_cast<Slot*>(CtlInstanceGet(*header))->Show(0); return 0;
    case UI_MSG_BAG_ITEM_REMOVED:
        static_cast<Slot*>(CtlInstanceGet(*header))->OnRemoved((const uint32_t*)data);
        return 0;
    }
    return CtlInstanceProc<Slot>(header, data, result);
}

// Preview: the target item on the character, in the mixed colour.

struct Preview : CtlInstance {
    uint32_t m_dye = 0;
    uint32_t m_itemId = 0;

    void OnCreate(uintptr_t param) {
        m_itemId = (uint32_t)param;
        FrameSetMouseFlags(m_frameId, 9, 0);
        FrameRegisterMsg(m_frameId, UI_MSG_BAG_ITEM_REMOVED);
        CompositeSummary summary = {};
        if (CompositeGetSummary(nullptr, &summary))
            FrameSendMsg(m_frameId, GM_DOLL_MSG_SET_APPEARANCE, (void*)(uintptr_t)summary.appearance, nullptr);
        DressOthers();
        DressTarget();
    }
    // Without a target the result is EQUIP_SLOTS, which equals no real slot: DressOthers then
    // dresses every slot it isn't told to hide, and DressTarget stops.
    unsigned TargetSlot() const { return m_itemId ? ItemCliGetEquipSlot(m_itemId) : EQUIP_SLOTS; }
    // Puts the character's own equipment on the doll, undyed, leaving the target's slot to
    // DressTarget. Slots 7 and 8 are passed over when their display bit is off. An item reported
    // as not visible is sent as 0, which leaves that slot bare.
    void DressOthers() {
        uint32_t display = CharCliGetEquipDisplayFlags();
        AgentId agent = CharCliAgentGetControlled();
        uint32_t inventory = agent ? GmItemGetAgentEquipment(agent) : 0;
        unsigned target = TargetSlot();
        for (unsigned slot = 0; slot < EQUIP_SLOTS; ++slot) {
            if (slot == target || (slot == 7 && !(display & DISPLAY_SLOT_7)) ||
                (slot == 8 && !(display & DISPLAY_SLOT_8)))
                continue;
            bool visible = false;
            uint32_t item = inventory ? ItemCliGetEquippedItem(inventory, slot, &visible) : 0;
            uint32_t dress[3] = {visible ? item : 0, slot, 0};
            FrameSendMsg(m_frameId, GM_DOLL_MSG_SET_ITEM, dress, nullptr);
        }
    }
    void DressTarget() {
        unsigned slot = TargetSlot();
        // Also keeps an item that has no slot among the nine away from ViewMode, where it would be
        // fatal.
        if (!m_itemId || slot >= EQUIP_SLOTS) return;
        uint32_t dress[3] = {m_itemId, slot, m_dye};
        FrameSendMsg(m_frameId, GM_DOLL_MSG_SET_ITEM, dress, nullptr);
        uint32_t view[3] = {1, 1, ViewMode(slot)};
        FrameSendMsg(m_frameId, GM_DOLL_MSG_INPUT, view, nullptr);
        uint32_t mode[2] = {ViewMode(slot), 0};
        FrameSendMsg(m_frameId, GM_DOLL_MSG_VIEW_MODE, mode, nullptr);
    }
    void SetDye(uint32_t dye) {
        m_dye = dye;
        // The dye travels with the item in the same message, so the target has to be dressed again
        // for a new colour to show.
        DressTarget();
        uint32_t background[2] = {GmDyeBackground(dye), 0};
        FrameSendMsg(m_frameId, GM_DOLL_MSG_BACKGROUND_COLOR, background, nullptr);
    }
    void SetTarget(uint32_t itemId, bool notify) {
        m_itemId = itemId;
        // The others go first so that the previous target's slot gets its worn item back. Moving
        // from a target in slot 2 to one in slot 4 restores slot 2 and skips slot 4, which
        // DressTarget then fills.
        DressOthers();
        DressTarget();
        if (notify) FrameNotify(m_frameId, NOTIFY_TARGET, (void*)(uintptr_t)itemId, nullptr);
    }
    void OnDragQuery(void* data, void*) {
        const FrameDragMsg& drag = *(const FrameDragMsg*)data;
        if (drag.dragWord == DRAG_ITEM && GmDyeCanDyeItem((uint32_t)(uintptr_t)drag.data) && drag.acceptPtr)
            *drag.acceptPtr = DROP_EFFECT_TAKE;
    }
    void OnDrop(void* data, void*) {
        const FrameDragMsg& drag = *(const FrameDragMsg*)data;
        uint32_t itemId = (uint32_t)(uintptr_t)drag.data;
        if (drag.dragWord == DRAG_ITEM && GmDyeCanDyeItem(itemId)) SetTarget(itemId, true);
    }
};

unsigned DyePreviewProc(const FrameMsgHdr* header, void* data, void* result) {
    switch (header->msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        const FrameMsgClassCreate& create = *(const FrameMsgClassCreate*)data;
        *create.baseProc = GmDollProc;
        *create.baseCreateParam = 0;
        return FrameDefProc(header, data, result);
    }
    case PREVIEW_MSG_SET_DYE:
        static_cast<Preview*>(CtlInstanceGet(*header))->SetDye((uint32_t)(uintptr_t)data);
        return 0;
    case UI_MSG_BAG_ITEM_REMOVED: {
        Preview& preview = *static_cast<Preview*>(CtlInstanceGet(*header));
        // A target that leaves the inventory is cleared with a notification, so the window drops
        // the id too and disables Apply.
        if (preview.m_itemId && ((const uint32_t*)data)[1] == preview.m_itemId) preview.SetTarget(0, true);
        return 0;
    }
    }
    return CtlInstanceProc<Preview>(header, data, result);
}

// Window.

struct Dye : CtlInstance {
    uint32_t m_mix = 0;
    uint32_t m_dyeId[DYE_SLOTS] = {};
    uint32_t m_itemId = 0;

    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(uintptr_t param) {
        const GmDyeCreate create = param ? *(const GmDyeCreate*)param : GmDyeCreate{};
        FrameCreate(m_frameId, BUTTON_STYLE, DYE_CHILD_APPLY, UiCtlBtnProc, (uintptr_t)TextEncodeId(TEXT_APPLY),
                    u"Apply");
        FrameCreate(m_frameId, BUTTON_STYLE, DYE_CHILD_CANCEL, UiCtlBtnProc, (uintptr_t)TextEncodeId(TEXT_CANCEL),
                    u"Cancel");
        static const char16_t* const names[DYE_SLOTS] = {u"Dye1", u"Dye2", u"Dye3", u"Dye4"};
        // Unsuitable ids from the caller become 0 before any child is created, so the window and
        // its children start from the same values. Only the first slot can be filled in advance.
        m_dyeId[0] = IsDye(create.dyeItemId) ? create.dyeItemId : 0;
        for (unsigned slot = 0; slot < DYE_SLOTS; ++slot)
            FrameCreate(m_frameId, 0, DYE_CHILD_SLOT_FIRST + slot, DyeSlotProc, m_dyeId[slot], names[slot]);
        m_itemId = GmDyeCanDyeItem(create.targetItemId) ? create.targetItemId : 0;
        FrameId preview =
            FrameCreate(m_frameId, PREVIEW_STYLE, DYE_CHILD_PREVIEW, DyePreviewProc, m_itemId, u"Preview");
        FrameAddClass(preview, UiCtlBorderProc, 0);
        FrameId warning = FrameCreate(m_frameId, 0, DYE_CHILD_WARNING, CtlTextProc, 0, u"MixWarning");
        uint32_t color = COLOR_WARNING;
        FrameSendMsg(warning, CTL_TEXT_MSG_SET_COLOR, &color, nullptr);
        FrameSetForm(m_frameId, u"GmView-Dye");
        // Has to come last, as it sends to the preview and the warning and enables or disables
        // Apply.
        Mix();
    }
    // Builds the mix from nothing in slot order, so removing a dye needs no undoing. Besides the
    // mix it records whether single-colour and multi-colour dyes are present, which GmDyeWarning
    // needs because the mix no longer shows which dye a colour came from.
    void Mix() {
        m_mix = 0;
        bool one = false, many = false;
        for (uint32_t dye : m_dyeId) {
            uint32_t colors;
            unsigned count = Colors(dye, &colors);
            if (!count) continue;
            m_mix = GmDyeMixAdd(m_mix, colors, count);
            one |= count == 1;
            many |= count > 1;
        }
        FrameSendMsg(Child(DYE_CHILD_PREVIEW), PREVIEW_MSG_SET_DYE, (void*)(uintptr_t)m_mix, nullptr);
        Warn(one, many);
    }
    void Warn(bool one, bool many) {
        // All bits set stands for an item without a dye; GmDyeWarning then skips the comparison
        // with the present colour.
        uint32_t itemDye = (uint32_t)-1;
        if (m_itemId && ItemCliValidate(m_itemId)) {
            const ItemCliData& data = *ItemCliGetData(m_itemId);
            if (data.flags & ITEM_DATA_DYED) itemDye = data.dye;
        }
        TextStringId text = GmDyeWarning(m_itemId != 0, m_mix, one, many, itemDye);
        CtlTextSetCodedText(Child(DYE_CHILD_WARNING), TextEncodeId(text));
        FrameEnable(Child(DYE_CHILD_APPLY), text == TEXT_NONE);
    }
    void SlotChanged(unsigned slot, uint32_t dye) {
        if (dye == m_dyeId[slot]) return;
        // GmDyePlace may clear other slots when the stack is too small, so the old ids are kept to
        // find the ones that changed. Those controls are emptied by message; the slot that sent
        // the notification already shows its dye.
        uint32_t before[DYE_SLOTS];
        for (unsigned i = 0; i < DYE_SLOTS; ++i)
            before[i] = m_dyeId[i];
        GmDyePlace(m_dyeId, slot, dye, dye ? ItemCliGetQuantity(dye) : 0);
        for (unsigned i = 0; i < DYE_SLOTS; ++i) {
            if (i != slot && before[i] && !m_dyeId[i])
                FrameSendMsg(Child(DYE_CHILD_SLOT_FIRST + i), SLOT_MSG_EMPTY, nullptr, nullptr);
        }
        Mix();
    }
    void Apply() {
        ASSERT(m_itemId);
        // Gaps are closed and the order is kept: slots {5, 0, 7, 0} become {5, 7} with a count of
        // 2.
        uint32_t dyes[DYE_SLOTS];
        unsigned count = 0;
        for (uint32_t dye : m_dyeId) {
            if (dye) dyes[count++] = dye;
        }
        ItemCliMixDyes(m_itemId, count, dyes);
        UiPlaySoundFile(SOUND_APPLY);
        FrameDestroy(m_frameId);
    }
    void OnChildNotify(void* data, void*) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        unsigned code = notify.childCode;
        if (code >= DYE_CHILD_SLOT_FIRST && code < DYE_CHILD_SLOT_FIRST + DYE_SLOTS && notify.notifyId == NOTIFY_DYE) {
            SlotChanged(code - DYE_CHILD_SLOT_FIRST, (uint32_t)(uintptr_t)notify.data);
        } else if (code == DYE_CHILD_PREVIEW && notify.notifyId == NOTIFY_TARGET) {
            m_itemId = (uint32_t)(uintptr_t)notify.data;
            // The preview already shows its new target; the pass through Mix is needed for the
            // warning and the Apply button, which depend on the target.
            Mix();
        } else if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) {
            if (code == DYE_CHILD_APPLY && FrameIsEnabled(notify.childId))
                Apply();
            else if (code == DYE_CHILD_CANCEL)
                FrameDestroy(m_frameId);
        }
    }
    // Without a form: the preview on top, the slots in a row, the warning, the buttons.
    void OnLayout(void* data, void*) {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect margins = {8, 8, layout.width - 8, layout.height - 8};
        FrameMarginsParams half = {FrameMarginsParams::INPUT_WIDTH_EXACT, (margins.x1 - margins.x0) / 2 - 4, 0};
        // Works from the bottom up. Apply has no STACK_V, so Cancel shares its row, and only then
        // is that row taken off the margins for the warning above. With a layout 216 wide, the
        // margins span 200 and each button is 96, leaving a gap of 8.
        FrameSetMargins(Child(DYE_CHILD_APPLY), BOTTOM | LEFT, &margins, &half);
        FrameSetMargins(Child(DYE_CHILD_CANCEL), BOTTOM | RIGHT | STACK_V, &margins, &half);
        FrameSetMargins(Child(DYE_CHILD_WARNING), BOTTOM | FILL_H | STACK_V, &margins, nullptr);
        float cell = (margins.x1 - margins.x0) / DYE_SLOTS;
        // The slots use up a copy of the margins from the left, so the full width remains for the
        // preview. At a span of 200 a cell is 50 and a slot 42 square, with 8 between slots. As
        // the copy leaves the real margins untouched, the cell's height is taken off them by hand
        // after the loop.
        MathRect row = margins;
        for (unsigned slot = 0; slot < DYE_SLOTS; ++slot) {
            FrameMarginsParams size = {FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT,
                                       cell - 8, cell - 8};
            FrameSetMargins(Child(DYE_CHILD_SLOT_FIRST + slot), BOTTOM | LEFT | STACK_H, &row, &size);
            FrameMarginsInset(8, LEFT, &row);
        }
        FrameMarginsInset(cell, BOTTOM, &margins);
        FrameSetMargins(Child(DYE_CHILD_PREVIEW), FILL_H | FILL_V, &margins, nullptr);
    }
    void OnMeasure(void*, void*) {}
};

} // namespace

// The item must be valid, not marked as undyeable, no dye itself, and held in an inventory of the
// controlled character. With no controlled character the answer is false.
bool GmDyeCanDyeItem(uint32_t itemId) {
    if (!itemId || !ItemCliValidate(itemId)) return false;
    const ItemCliData& data = *ItemCliGetData(itemId);
    if ((data.flags & ITEM_DATA_NO_DYE) || data.type == ITEM_TYPE_DYE) return false;
    uint32_t inventory = ItemCliGetItemInventory(itemId);
    AgentId controlled = CharCliAgentGetControlled();
    return inventory && controlled && GmItemGetInventoryAgent(inventory) == controlled;
}

// Appends colours at the low end, lowest nibble first: mix 0x2 with colours 0x43 and count 2 goes
// to 0x23 and then 0x234. Only the last four colours are kept, so adding 5 to 0x1234 gives 0x2345.
uint32_t GmDyeMixAdd(uint32_t mix, uint32_t colors, unsigned count) {
    for (unsigned i = 0; i < count && i < 8; ++i)
        mix = mix << 4 | (colors >> (4 * i) & 0xF);
    return mix & 0xFFFF;
}

// The order of the tests is their priority: the first problem found is the one shown, and
// TEXT_NONE means the mix can be applied.
TextStringId GmDyeWarning(bool hasItem, uint32_t mix, bool oneColor, bool manyColors, uint32_t itemDye) {
    if (!hasItem) return TEXT_NO_ITEM;
    if (!mix) return TEXT_NO_COLORS;
    if (oneColor && manyColors) return TEXT_MIXED_KINDS;
    // A single colour is allowed; two or more must not all be equal. Neighbouring nibbles are
    // compared: 0x33 finds no difference and is turned down, while 0x232 differs at the first
    // step.
    if (mix >> 4) {
        bool differs = false;
        for (uint32_t rest = mix; rest >> 4 && !differs; rest >>= 4)
            differs = (rest >> 4 & 0xF) && (rest >> 4 & 0xF) != (rest & 0xF);
        if (!differs) return TEXT_ONE_COLOR;
    }
    // Colour counts modulo 4, 2 bits per colour value: equal for the same colours in any order.
    auto histogram = [](uint32_t word) {
        uint32_t counts = 0;
        // Empty nibbles count as colour 0, so the number of colours matters too. 0x0023 gives one
        // 3, one 2 and two zeros, or 0x52, and 0x0032 gives the same. Four equal colours wrap
        // round to 0, but a mix like that has already returned TEXT_ONE_COLOR.
        for (unsigned i = 0; i < 4; ++i) {
            unsigned shift = 2 * (word >> (4 * i) & 0xF);
            counts = (counts & ~(3u << shift)) | ((((counts >> shift) & 3) + 1) & 3) << shift;
        }
        return counts;
    };
    if (itemDye != (uint32_t)-1 && histogram(itemDye & 0xFFFF) == histogram(mix)) return TEXT_SAME;
    return TEXT_NONE;
}

// Averages the colours of the mix into one opaque colour behind the doll. A mix of 0, or one whose
// colours all lack an entry, gives grey, which also avoids dividing by a count of 0.
uint32_t GmDyeBackground(uint32_t dyeWord) {
    uint8_t rgb[4][3];
    unsigned count = 0;
    // The mask leaves at most four nibbles, which is what rgb has room for.
    for (uint32_t rest = dyeWord & 0xFFFF; rest; rest >>= 4) {
        unsigned color = rest & 0xF;
        if (!color) continue;
        ASSERT_TEXT(count < 4, "rgbCount < arrsize(rgbColor)");
        const ConstColorPacked* packed = ConstItemGetMaterialColor(color, 0);
        if (!packed) continue;
        // Saturation reaches full at 64, so a byte of 32 gives 0.5. Lightness is squeezed into
        // 0.25 to 0.75, which keeps the background away from black and white.
        float hue = packed->bytes[2] / 255.0f, saturation = std::fmin(packed->bytes[3] / 64.0f, 1.0f);
        float lightness = packed->bytes[4] / 510.0f + 0.25f, channel[3];
        ColorHslToRgb(hue, saturation, lightness, &channel[0], &channel[1], &channel[2]);
        for (unsigned c = 0; c < 3; ++c)
            rgb[count][c] = (uint8_t)std::fmin(std::fmax(std::round(channel[c] * 255.0f), 0.0f), 255.0f);
        ++count;
    }
    if (!count) return COLOR_GREY;
    uint32_t word = 0xFF000000;
    for (unsigned c = 0; c < 3; ++c) {
        // Averaging the distance from 255 makes the integer division round the channel up: 255 and
        // 100 give 155 / 2 = 77 and thus 178. The shifts of 16, 8 and 0 place red, green and blue
        // below the opaque alpha.
        unsigned darkness = 0;
        for (unsigned i = 0; i < count; ++i)
            darkness += 255 - rgb[i][c];
        word |= (255 - darkness / count) << (16 - 8 * c);
    }
    return word;
}

// One stack may fill several slots, but not more than it has items. With a quantity of 2 and slots
// {5, 5, 0, 0}, placing 5 in slot 2 keeps the first, clears the second and gives {5, 0, 5, 0}.
// With a quantity of 1 the dye simply moves. An id of 0 just empties the slot.
void GmDyePlace(uint32_t (&dyes)[DYE_SLOTS], unsigned slot, uint32_t dyeItemId, unsigned quantity) {
    if (dyeItemId) {
        unsigned holding = 0;
        for (uint32_t& dye : dyes) {
            if (dye == dyeItemId && ++holding >= quantity) dye = 0;
        }
    }
    dyes[slot] = dyeItemId;
}

unsigned DyeProc(const FrameMsgHdr* header, void* data, void* result) {
    return CtlInstanceProc<Dye>(header, data, result);
}
