// The entries of the PvP lists: an icon, a name and a description of a base item or an upgrade; locked upgrades
// grey and disabled, base items whose attribute requirement the agent does not meet with a grey description.
#include <algorithm>
#include <new>

#include "Account/Cli/AccountCli.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Const/ConstItem.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/UiMsg.h"
#include "Item/Cli/ItemCli.h"
#include "Item/ItemName.h"
#include "Ui/Controls/UiCtlShell.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/Game/PvpItem/PvpItem.h"
#include "Ui/Game/PvpItem/PvpItemLocal.h"

using namespace IPvpItem;

namespace {

// Runs one row of a PvP list as a frame with an icon and two text children. One shared procedure
// serves base items and upgrades, told apart by a flag set at creation. Creation stores an Entry
// with the frame, builds the children, then fills the texts and after them the colours, enabled
// state and icon. Later messages change that Entry and rerun one or both steps. Decoded texts come
// back as messages, and the list is notified once both have arrived.
constexpr unsigned NAME_STYLE = 0x20300, DESCRIPTION_STYLE = 0x40300;
constexpr uint32_t COLOR_NAME = 0xFFFFEAB8, COLOR_DESCRIPTION = 0xFFF0F0F0, COLOR_UNMET = 0xFFACACAC;
constexpr uint32_t COLOR_LOCKED_NAME = 0xFFB4B4B4, COLOR_LOCKED_DESCRIPTION = 0xFFA0A0A0;
constexpr uint32_t ICON_FLAGS = 0x2, ICON_FLAGS_LOCKED = 0x202;
constexpr Vec2 ICON_ITEM = {52, 64}, ICON_UNLOCK = {26, 32};
constexpr unsigned TEXT_OPTIONS = ITEM_NAME_OPT_NO_NAME_PARTS;
constexpr TextStringId TEXT_NONE = 410;
// The decode codes double as bit positions in Entry::decoded, so DECODED_BOTH is 2 | 4 = 6.
constexpr unsigned DECODE_NAME = 1, DECODE_DESCRIPTION = 2, DECODED_BOTH = 1u << DECODE_NAME | 1u << DECODE_DESCRIPTION;
constexpr unsigned LAYER_HIGHLIGHT = 1;

FrameId Child(const Entry& entry, unsigned code) {
    return entry.children[code];
}

// Only an upgrade with a nonzero index can be locked. Index 0 is the none entry, so it stays
// enabled and is not looked up as an unlock.
bool Locked(const Entry& entry) {
    return entry.upgrade && entry.index && IsUnlockLocked(entry.index);
}

// Index 0 is the special entry: on a base item it shows the equipped item's own texts if the
// client holds its detail, otherwise the TEXT_NONE string. Any other index is looked up in the
// table of its kind.
void SetTexts(Entry* entry) {
    const CodedString* name = nullptr;
    const CodedString* description = nullptr;
    if (entry->index == 0) {
        if (!entry->upgrade && entry->equipped && ItemCliHasDetail(entry->equipped))
            ItemCliBuildText(entry->equipped, TEXT_OPTIONS, 0, 0, &name, &description);
        else
            name = TextEncodeId(TEXT_NONE);
    } else if (entry->upgrade) {
        AccountCliUnlockGetName(entry->index, TEXT_OPTIONS, &name, &description);
    } else {
        ItemCliGetPvpItemName(entry->index, TEXT_OPTIONS, &name, &description);
    }
    // Covers the none entry and lookups that give no description. Without a text here the second
    // decode would have nothing to answer, and the ready notice needs both.
    if (!description) description = TextEncodeId(TEXT_NONE);
    CtlTextSetCodedText(Child(*entry, PVP_ITEM_ENTRY_CHILD_NAME), name);
    CtlTextSetCodedText(Child(*entry, PVP_ITEM_ENTRY_CHILD_DESCRIPTION), description);
    // Cleared before the two requests, since clearing afterwards could wipe the bit of an answer
    // that had already come. It also arms the ready notice again for the new texts.
    entry->decoded = 0;
    FrameDecodeText(entry->frameId, name, DECODE_NAME);
    FrameDecodeText(entry->frameId, description, DECODE_DESCRIPTION);
}

void SetColor(const Entry& entry, unsigned code, uint32_t color) {
    FrameSendMsg(Child(entry, code), CTL_TEXT_MSG_SET_COLOR, &color, nullptr);
}

void ShowIcon(const Entry& entry) {
    bool locked = Locked(entry);
    uint32_t flags = locked ? ICON_FLAGS_LOCKED : ICON_FLAGS;
    FrameId icon = Child(entry, PVP_ITEM_ENTRY_CHILD_ICON);
    FrameSendMsg(icon, GM_CTL_ITEM_IMAGE_MSG_SET_FLAGS, (void*)(uintptr_t)flags, nullptr);
    GmCtlItemImageItem item = {0, entry.index, entry.upgrade ? GM_CTL_ITEM_TYPE_PVP_UNLOCK : GM_CTL_ITEM_TYPE_PVP_ITEM};
    // Index 0 has no table row to draw: the base entry shows the equipped item by its id, the
    // upgrade entry passes item 0.
    if (entry.index == 0) item = {0, entry.upgrade ? 0 : entry.equipped, GM_CTL_ITEM_TYPE_ITEM};
    FrameSendMsg(icon, GM_CTL_ITEM_IMAGE_MSG_SET_ITEM, &item, nullptr);
}

// Recomputes everything that depends on unlocks or attributes, keeping no locked state in the
// Entry. Upgrades and the none entry skip the requirement check and keep the false that unmet was
// created with.
void Refresh(Entry* entry) {
    if (!entry->upgrade && entry->index) entry->unmet = !MeetsRequirement(entry->agent, entry->index);
    bool locked = Locked(*entry);
    SetColor(*entry, PVP_ITEM_ENTRY_CHILD_NAME, locked ? COLOR_LOCKED_NAME : COLOR_NAME);
    // The two grey cases cannot meet: locked holds for upgrades alone, unmet for base items alone.
    SetColor(*entry, PVP_ITEM_ENTRY_CHILD_DESCRIPTION,
             locked         ? COLOR_LOCKED_DESCRIPTION
             : entry->unmet ? COLOR_UNMET
                            : COLOR_DESCRIPTION);
    FrameEnable(entry->frameId, !locked);
    ShowIcon(*entry);
}

void Create(Entry* entry, const EntryCreate& create) {
    entry->agent = create.agent;
    entry->index = create.index;
    entry->equipped = create.equipped;
    entry->slot = create.slot;
    // The limit depends on the kind, so the upgrade flag has to be set before this call, as
    // EntryProc does.
    ASSERT(entry->index < (entry->upgrade ? ITEM_PVP_UNLOCK_COUNT : ITEM_PVP_ITEM_COUNT));
    const GmCtlItemImageCreate image = {ICON_FLAGS, 0, 0, GM_CTL_ITEM_TYPES};
    FrameId icon =
        FrameCreate(entry->frameId, 0, PVP_ITEM_ENTRY_CHILD_ICON, GmCtlItemImageProc, (uintptr_t)&image, nullptr);
    FrameSetMouseFlags(icon, 0, 0xFFFFFFFF);
    Vec2 size = entry->upgrade ? ICON_UNLOCK : ICON_ITEM;
    FrameSendMsg(icon, GM_CTL_ITEM_IMAGE_MSG_SET_SIZE, &size, nullptr);
    // Child reads this array, so all three slots must be filled before SetTexts and Refresh run
    // below.
    entry->children[PVP_ITEM_ENTRY_CHILD_ICON] = icon;
    entry->children[PVP_ITEM_ENTRY_CHILD_NAME] =
        FrameCreate(entry->frameId, NAME_STYLE, PVP_ITEM_ENTRY_CHILD_NAME, CtlTextProc, 0, nullptr);
    entry->children[PVP_ITEM_ENTRY_CHILD_DESCRIPTION] =
        FrameCreate(entry->frameId, DESCRIPTION_STYLE, PVP_ITEM_ENTRY_CHILD_DESCRIPTION, CtlTextProc, 0, nullptr);
    FrameRegisterMsg(entry->frameId, UI_MSG_PVP_ITEM_UNLOCKED);
    SetTexts(entry);
    Refresh(entry);
}

// Puts half a text line of border around the row, the icon at the left, another half line of gap,
// then the name with the description stacked under it. Measure must reserve the same spaces.
void Layout(const Entry& entry, const FrameMsgLayout& layout) {
    float half = FrameGetTextHeight(entry.frameId) / 2;
    MathRect margins = {0, 0, layout.width, layout.height};
    FrameMarginsInset(half, EDGE_FLAGS, &margins);
    Vec2 icon = entry.upgrade ? ICON_UNLOCK : ICON_ITEM;
    FrameMarginsParams params = {FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT, icon.x,
                                 icon.y};
    FrameSetMargins(Child(entry, PVP_ITEM_ENTRY_CHILD_ICON), LEFT | TOP | STACK_H, &margins, &params);
    FrameMarginsInset(half, LEFT, &margins);
    FrameSetMargins(Child(entry, PVP_ITEM_ENTRY_CHILD_NAME), LEFT | TOP | STACK_V, &margins, nullptr);
    FrameSetMargins(Child(entry, PVP_ITEM_ENTRY_CHILD_DESCRIPTION), LEFT | TOP | STACK_V, &margins, nullptr);
}

void Measure(const Entry& entry, const FrameMsgMeasure& measure) {
    float line = FrameGetTextHeight(entry.frameId);
    Vec2 icon = entry.upgrade ? ICON_UNLOCK : ICON_ITEM;
    // The 1.5 lines are the left border, the gap after the icon and the right border. A base item
    // 300 wide with a line of 16 leaves 300 - 52 - 24 = 224 for the texts; a very narrow row is
    // clamped to 0.
    float room = std::max(0.0f, measure.width - icon.x - 1.5f * line);
    float texts = FrameGetPreferredSizeWithin(Child(entry, PVP_ITEM_ENTRY_CHILD_NAME), {room, 0}).y +
                  FrameGetPreferredSizeWithin(Child(entry, PVP_ITEM_ENTRY_CHILD_DESCRIPTION), {room, 0}).y;
    measure.size[0] = measure.width;
    // The added line is the top and bottom border: with a line of 16 and texts shorter than the
    // icon, a base item is 64 + 16 = 80 high.
    measure.size[1] = std::max(icon.y, texts) + line;
}

void DrawHighlight(const Entry& entry, const FrameMsgBuildLayers& build) {
    if (!(build.invalid & 1u << LAYER_HIGHLIGHT)) return;
    UiArtDrawHighlight(entry.frameId, &build.client, entry.highlighted, FrameIsMouseOver(entry.frameId) != 0,
                       LAYER_HIGHLIGHT, nullptr);
}

// The index travels as the pointer value itself, not as an address. Bit 0 of the modifiers selects
// the alternate notice.
void OnMouseDown(const Entry& entry, const FrameMouseMsg& mouse) {
    if (mouse.button != FRAME_BUTTON_LEFT || !mouse.value) return;
    unsigned notify = mouse.modifiers & 1 ? ENTRY_NOTIFY_CLICKED_ALT : ENTRY_NOTIFY_CLICKED;
    FrameNotify(entry.frameId, notify, (void*)(uintptr_t)entry.index, nullptr);
}

unsigned EntryProc(const FrameMsgHdr* header, void* data, void* result, bool upgrade) {
    const FrameMsgHdr& hdr = *header;
    if (!hdr.frameId) return FrameDefProc(header, data, result);
    if (hdr.msgId == FRAME_MSG_CREATE) {
        const EntryCreate* create = (const EntryCreate*)*(const uintptr_t*)data;
        ASSERT_TEXT(create, "msg.createParam");
        // The parentheses zero the fields, so unmet, highlighted and decoded need no setup of
        // their own.
        Entry* entry = new (ALLOC(sizeof(Entry))) Entry();
        entry->frameId = hdr.frameId;
        entry->upgrade = upgrade;
        *hdr.param = entry;
        FrameSetUserData(hdr.frameId, (uintptr_t)entry);
        Create(entry, *create);
        return FrameDefProc(header, data, result);
    }
    Entry* entry = (Entry*)*hdr.param;
    if (!entry) return FrameDefProc(header, data, result);
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY: {
        // The default handling runs while the Entry still exists. The user data is cleared before
        // the free, so EntryOf's source does not keep a dead pointer.
        unsigned answer = FrameDefProc(header, data, result);
        FrameSetUserData(hdr.frameId, 0);
        entry->~Entry();
        FREE(entry);
        *hdr.param = nullptr;
        return answer;
    }
    case FRAME_MSG_LAYOUT: Layout(*entry, *(const FrameMsgLayout*)data); return 0;
    case FRAME_MSG_MEASURE: Measure(*entry, *(const FrameMsgMeasure*)data); return 0;
    case FRAME_MSG_BUILD_LAYERS: DrawHighlight(*entry, *(const FrameMsgBuildLayers*)data); break;
    case FRAME_MSG_MOUSE_DOWN: OnMouseDown(*entry, *(const FrameMouseMsg*)data); break;
    case FRAME_MSG_MOUSE_OVER: FrameInvalidate(hdr.frameId); break;
    case FRAME_MSG_TEXT_DECODED: {
        unsigned code = ((const FrameMsgTextDecoded*)data)->code;
        if (code != DECODE_NAME && code != DECODE_DESCRIPTION) break;
        bool wasReady = entry->decoded == DECODED_BOTH;
        entry->decoded |= 1u << code;
        // Notifies only on the step to 6: the first text gives 2 or 4, the second completes it,
        // and a repeated answer sends nothing.
        if (!wasReady && entry->decoded == DECODED_BOTH) FrameNotify(hdr.frameId, ENTRY_NOTIFY_READY, nullptr, nullptr);
        return 0;
    }
    case ENTRY_MSG_GET_INDEX: *(unsigned*)result = entry->index; return 1;
    case ENTRY_MSG_HIGHLIGHT:
        // A locked upgrade answers the message but leaves its highlight as it is.
        if (Locked(*entry)) return 1;
        entry->highlighted = data != nullptr;
        FrameInvalidate(hdr.frameId);
        return 1;
    case ENTRY_MSG_REFRESH: Refresh(entry); return 1;
    case ENTRY_MSG_SET_EQUIPPED:
        // The data is the item id itself. Every entry stores it, but only a base entry with index
        // 0 shows it.
        entry->equipped = (uint32_t)(uintptr_t)data;
        SetTexts(entry);
        Refresh(entry);
        return 1;
    case UI_MSG_PVP_ITEM_UNLOCKED:
        SetTexts(entry);
        Refresh(entry);
        return 0;
    }
    return FrameDefProc(header, data, result);
}

} // namespace

namespace IPvpItem {

unsigned ItemEntryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return EntryProc(hdr, data, result, false);
}

unsigned UnlockEntryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return EntryProc(hdr, data, result, true);
}

} // namespace IPvpItem
