/*
 * Runs the frame that shows one item, as a list row or as a detail pane. VnItemProc keeps a
 * CVnItem in the frame's slot from create to destroy and turns messages into calls on it. SetItem
 * stores the item id and feeds the icon, for rows the tooltip, and then Refresh, which builds the
 * texts from the item client. Later messages about the same id repeat only the part that may have
 * changed. Derived entries hook in through the virtual methods and may put their own object in the
 * slot first.
 */
#include "Ui/Game/Vendor/VnItem.h"

#include <new>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Common/GmCtlSelection.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/Game/Items/GmTipItem.h"
#include "Ui/Game/Vendor/Vendor.h"

namespace {

// The image without its frame; a worn item's carries the badge.
constexpr uint32_t IMAGE_PLAIN = 0x2;
constexpr uint32_t IMAGE_WORN = IMAGE_PLAIN | GM_CTL_ITEM_IMAGE_BADGE_A;
constexpr unsigned TEXT_FLAGS = 0x4D, TEXT_FLAGS_COUNTED = 0x4F;
constexpr unsigned CHILD_STYLE = 0x300;
constexpr unsigned NAME_TEXT_FLAGS = 16, NAME_TEXT_STYLE_DETAIL = 7;
constexpr unsigned DESC_VIEW_STYLE = 0x20000, DESC_STYLE = 0x40000;
constexpr unsigned TIP_TEXT_FLAGS = 255;
constexpr TextStringId TEXT_EMPTY = 1;
constexpr unsigned TIP_LEFT_FLAGS = 5, TIP_LEFT_WORD = 10, TIP_RIGHT_FLAGS = 3, TIP_RIGHT_WORD = 12;

// An item the client knows in full; a row whose item went away shows nothing rather than assert.
bool Known(uint32_t itemId) {
    // The order counts: an id of 0 is turned away first, and the detail is asked for only once the
    // id has been validated.
    return itemId && ItemCliValidate(itemId) && ItemCliHasDetail(itemId);
}

// ITEM_BAG_SLOTS and ITEM_EQUIP_SLOTS, the two counts, stand for no place at all. An item with
// either a bag or an equip slot passes.
bool InBag(uint32_t itemId) {
    return ItemCliGetItemBag(itemId) != ITEM_BAG_SLOTS || ItemCliGetEquipSlot(itemId) != ITEM_EQUIP_SLOTS;
}

FrameId Child(const CVnItem& entry, unsigned code) {
    return FrameGetChild(entry.m_frameId, code);
}

void OnMouseDown(const CVnItem& entry, const FrameMouseMsg& mouse) {
    if (mouse.button != FRAME_BUTTON_LEFT || !mouse.value) return;
    // One press sends one notification, so a press flagged as a double click is told as that and
    // not as a click too.
    unsigned notify = mouse.flags & 1 ? VN_ITEM_NOTIFY_DOUBLE_CLICK : VN_ITEM_NOTIFY_CLICK;
    FrameNotify(entry.m_frameId, notify, nullptr, nullptr);
}

// The tooltip opens on the side of the entry that faces the middle of the screen.
void PlaceTip(const CVnItem& entry, const float* rect) {
    // Half the width and height is the centre in the entry's own coordinates, which is then mapped
    // to the screen. On a screen 1920 wide, a centre at 400 is within 960 and takes the left set;
    // one at 1500 takes the right.
    Vec2 centre = FrameMapPoint(entry.m_frameId, {rect[2] / 2, rect[3] / 2}, 0);
    bool left = centre.x <= FrameGetScreenSize().x / 2;
    FrameSetTooltipStyle(entry.m_frameId, left ? TIP_LEFT_FLAGS : TIP_RIGHT_FLAGS,
                         left ? TIP_LEFT_WORD : TIP_RIGHT_WORD, {0, 0});
}

constexpr unsigned STAT_SKILL_POINTS = 13;
constexpr TextStringId TEXT_LITERAL = 8, TEXT_SEPARATOR = 9, TEXT_SKILL_POINTS = 2507;
constexpr char16_t WARNING_ON[] = u"<c=@Warning>", WARNING_OFF[] = u"</c>";

// The part of a price the player cannot pay, in the warning colour.
void AppendWarned(TArray<CodedString>* text, const CodedString* part) {
    // The three pieces must stay together and in this order: without the closing tag the colour
    // would run on into whatever is appended next.
    TextAppendTo(text, TEXT_LITERAL, 7, WARNING_ON, 0);
    TextAppendCodedTo(text, part);
    TextAppendTo(text, TEXT_LITERAL, 7, WARNING_OFF, 0);
}

} // namespace

// The second cost comes first with a separator after it, then the gold, which is written even when
// it is 0. The warn flag changes only the marking, not the answer: with 300 gold against a cost of
// 500 the result is false either way.
bool VnAppendPriceText(TArray<CodedString>* text, uint32_t goldCost, uint32_t secondCost, bool warn) {
    // Starts as true so that an entry without a second cost is judged by its gold alone.
    bool secondEnough = true;
    if (secondCost) {
        secondEnough = CharCliGetStat(STAT_SKILL_POINTS) >= secondCost;
        const CodedString* points = TextEncode(TEXT_SKILL_POINTS, 1, secondCost, 0);
        if (secondEnough || !warn)
            TextAppendCodedTo(text, points);
        else
            AppendWarned(text, points);
        TextAppendTo(text, TEXT_SEPARATOR, 0);
    }
    const CodedString* gold = ItemCliGetGoldText(goldCost, true);
    if (VnPlayerGold() < goldCost && warn) {
        AppendWarned(text, gold);
        return false;
    }
    TextAppendCodedTo(text, gold);
    return VnPlayerGold() >= goldCost && secondEnough;
}

// The base entry leaves the flags as they are. What an override changes reaches only the name,
// because Refresh builds the description with the unchanged flags.
void CVnItem::AdjustShowFlags(unsigned* flags) {
    ASSERT(flags);
}

// The base ignores the argument. Overrides get true when SetItem has just set the item and false
// when a count or item change asks for new text.
void CVnItem::Refresh(bool) {
    UpdateImageFlags();
    unsigned base = m_displayCount ? TEXT_FLAGS_COUNTED : TEXT_FLAGS;
    unsigned flags = base;
    AdjustShowFlags(&flags);
    const CodedString* name = nullptr;
    const CodedString* description = nullptr;
    // For an item that is not known both pointers stay null, and the empty text below replaces
    // what was shown before.
    if (Known(m_itemId)) ItemCliBuildTextEx(m_itemId, flags, m_displayCount, &name, &description);
    CtlTextMlSetCodedText(Child(*this, VN_ITEM_CHILD_NAME), name ? name : TextEncodeId(TEXT_EMPTY));
    if (!IsDetail()) return;
    // The first call built the description with the adjusted flags, so if those differ it is built
    // again with the base flags. The name is already set and is not asked for again.
    if (flags != base && Known(m_itemId)) ItemCliBuildTextEx(m_itemId, base, m_displayCount, nullptr, &description);
    CtlTextMlSetCodedText(CtlViewGetContent(Child(*this, VN_ITEM_CHILD_DESC)),
                          description ? description : TextEncodeId(TEXT_EMPTY));
}

// The record holds the item id, so the tooltip has to be set anew for each item, as SetItem does
// for rows.
void CVnItem::SetTooltip() {
    const uint32_t record[2] = {m_itemId, TIP_TEXT_FLAGS};
    FrameSetTooltip(m_frameId, 0, GmTipItemProc, record, sizeof record);
}

void CVnItem::UpdateImageFlags() {
    uint32_t state = IMAGE_PLAIN;
    // An item that belongs to a weapon set gets the badge even when it is not in an equip slot at
    // the moment, as long as it lies in a bag.
    if (m_itemId && ItemCliValidate(m_itemId) && InBag(m_itemId) &&
        (ItemCliGetWeaponSetMask(m_itemId) || ItemCliGetEquipSlot(m_itemId) != ITEM_EQUIP_SLOTS))
        state = IMAGE_WORN;
    FrameSendMsg(Child(*this, VN_ITEM_CHILD_IMAGE), GM_CTL_ITEM_IMAGE_MSG_SET_FLAGS, (void*)(uintptr_t)state, nullptr);
}

void CVnItem::CreateChildren(const VnItemInfo* info) {
    FrameRegisterMsg(m_frameId, UI_MSG_ITEM_CHANGED);
    FrameRegisterMsg(m_frameId, UI_MSG_ICON_RELEASED);
    bool detail = IsDetail();
    const GmCtlItemImageCreate image = {IMAGE_PLAIN, 0, 0, 0};
    FrameCreate(m_frameId, CHILD_STYLE, VN_ITEM_CHILD_IMAGE, GmCtlItemImageProc, (uintptr_t)&image, u"ImgItem");
    FrameId name = FrameCreate(m_frameId, CHILD_STYLE, VN_ITEM_CHILD_NAME, CtlTextMlProc, 0, u"TxtName");
    FrameSetMouseFlags(name, 0, 0xFFFFFFFF);
    CtlTextMlSetFlags(name, NAME_TEXT_FLAGS);
    if (detail) FrameSetTextStyle(name, NAME_TEXT_STYLE_DETAIL);
    FrameId selection =
        FrameCreate(m_frameId, CHILD_STYLE, VN_ITEM_CHILD_SELECTION, GmCtlSelectionProc, 0, u"Selection");
    FrameSetLayer(selection, -1);
    if (detail) {
        // The description is the content of a scrolling view, so Refresh reaches the text through
        // CtlViewGetContent and not as a direct child.
        const CtlViewFrame content = {DESC_STYLE, CtlTextMlProc, 0};
        FrameCreate(m_frameId, DESC_VIEW_STYLE, VN_ITEM_CHILD_DESC, UiCtlViewProc, (uintptr_t)&content, u"TxtDesc");
    }
    // Without the form style nothing is bound here, and the owner places the children itself, for
    // example by calling VnItemBindForm with controls of its own.
    if (FrameTestStyles(m_frameId, VN_ITEM_STYLE_FORM))
        VnItemBindForm(m_frameId, detail ? u"VnItem-Detail" : u"VnItem", nullptr, 0);
    // Has to come last, since SetItem sends to the children made above. A null record or an id of
    // 0 leaves the entry empty.
    if (info && info->itemId) SetItem(*info);
}

void CVnItem::SetItem(const VnItemInfo& info) {
    // Stored first because SetTooltip and Refresh both read it. The display count is not touched
    // and carries over to the new item.
    m_itemId = info.itemId;
    const GmCtlItemImageItem image = {0, m_itemId, GM_CTL_ITEM_TYPE_ITEM};
    FrameSendMsg(Child(*this, VN_ITEM_CHILD_IMAGE), GM_CTL_ITEM_IMAGE_MSG_SET_ITEM, (void*)&image, nullptr);
    if (!IsDetail()) SetTooltip();
    Refresh(true);
}

void VnItemBindForm(FrameId frameId, const char16_t* name, const FrameFormControl* extra, unsigned extraCount) {
    constexpr unsigned PLACED = FORM_CTL_BY_CODE | FORM_CTL_LEFT | FORM_CTL_TOP;
    constexpr unsigned STRETCHED = PLACED | FORM_CTL_RIGHT;
    bool detail = FrameTestStyles(frameId, VN_ITEM_STYLE_DETAIL);
    unsigned height = detail ? VN_ITEM_DETAIL_HEIGHT : VN_ITEM_ROW_HEIGHT;
    // The icon size drives the layout. In a row the name starts at 36 + 8 = 44 and ends at 194,
    // which leaves the rest of the 320 for a derived entry's controls. In the detail form it
    // starts at 56, and the description runs from 48 + 6 = 54 to 110 of the 120.
    unsigned icon = detail ? 48 : 36;
    TArray<FrameFormControl> form;
    form.Add({VN_ITEM_CHILD_SELECTION, 0, 0, VN_ITEM_WIDTH, height, STRETCHED | FORM_CTL_BOTTOM, 0, 0});
    form.Add({VN_ITEM_CHILD_IMAGE, 2, 2, icon, icon, PLACED, 0, 0});
    form.Add({VN_ITEM_CHILD_NAME, (int)icon + 8, 2, 150, icon, PLACED, 0, 0});
    if (detail) form.Add({VN_ITEM_CHILD_DESC, 2, (int)icon + 6, VN_ITEM_WIDTH - 4, 56, STRETCHED, 0, 0});
    for (unsigned i = 0; i < extraCount; ++i)
        form.Add(extra[i]);
    FrameRegisterForm(frameId, name, VN_ITEM_WIDTH, height, form.Count(), form.Ptr());
}

// The slot is read as a CVnItem pointer, so a derived entry must store its object as one. Calling
// this before the object is made or after it is destroyed asserts.
CVnItem* VnItemGet(const FrameMsgHdr& hdr) {
    ASSERT_TEXT(hdr.param && *hdr.param, "item");
    return (CVnItem*)*hdr.param;
}

unsigned VnItemProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    // Class messages must leave before VnItemGet below, which would assert for want of an entry
    // object.
    case FRAME_MSG_CLASS_TERM: return FrameDefProc(header, data, result);
    case FRAME_MSG_CREATE:
        // A filled slot means that a derived entry has made its object already. CreateChildren is
        // then not called here and is up to that entry.
        if (!*hdr.param) {
            CVnItem* entry = new (ALLOC(sizeof(CVnItem))) CVnItem(hdr.frameId);
            *hdr.param = entry;
            // The slot is filled by now, so a message that reaches the entry while its children
            // are being made finds the object.
            entry->CreateChildren((const VnItemInfo*)*(const uintptr_t*)data);
        }
        return FrameDefProc(header, data, result);
    }
    CVnItem& entry = *VnItemGet(hdr);
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY: {
        // The default handling runs while the object still exists, and its answer is kept to be
        // returned afterwards. The destructor is virtual, so a derived entry is torn down in full;
        // its memory must come from ALLOC to match MemFree.
        unsigned answer = FrameDefProc(header, data, result);
        entry.~CVnItem();
        MemFree(&entry);
        *hdr.param = nullptr;
        return answer;
    }
    case FRAME_MSG_MEASURE: {
        // As wide as offered, as high as a row or the detail pane.
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = measure.width > 0 ? measure.width : (float)VN_ITEM_WIDTH;
        measure.size[1] = (float)(entry.IsDetail() ? VN_ITEM_DETAIL_HEIGHT : VN_ITEM_ROW_HEIGHT);
        return 0;
    }
    case FRAME_MSG_MOUSE_DOWN: OnMouseDown(entry, *(const FrameMouseMsg*)data); break;
    case FRAME_MSG_MOUSE_OVER:
        if (!entry.IsDetail())
            FrameSendMsg(Child(entry, VN_ITEM_CHILD_SELECTION), GM_CTL_SELECTION_MSG_HIGHLIGHT, data, nullptr);
        break;
    case FRAME_MSG_RECT:
        if (!entry.IsDetail()) PlaceTip(entry, (const float*)data);
        break;
    case VN_ITEM_MSG_DESELECT:
    case VN_ITEM_MSG_SELECT:
        // Both messages share this call: the comparison gives 1 for select and 0 for deselect.
        FrameSendMsg(Child(entry, VN_ITEM_CHILD_SELECTION), GM_CTL_SELECTION_MSG_SELECT,
                     (void*)(uintptr_t)(hdr.msgId == VN_ITEM_MSG_SELECT), nullptr);
        return 0;
    // Drops only the id. Nothing is redrawn here, and later item messages pass the entry by until
    // an item is set again.
    case VN_ITEM_MSG_CLEAR: entry.m_itemId = 0; return 0;
    case VN_ITEM_MSG_GET_INFO:
        ASSERT(result);
        ((VnItemInfo*)result)->itemId = entry.m_itemId;
        return 0;
    case VN_ITEM_MSG_GET_ITEM:
        ASSERT(result);
        *(uint32_t*)result = entry.m_itemId;
        return 0;
    case VN_ITEM_MSG_SET_ITEM: entry.SetItem(*(const VnItemInfo*)data); return 0;
    case VN_ITEM_MSG_SET_COUNT: {
        unsigned count = (unsigned)(uintptr_t)data;
        if (count == entry.m_displayCount) return 0;
        entry.m_displayCount = count;
        entry.Refresh(false);
        return 0;
    }
    case UI_MSG_ITEM_CHANGED:
        // The message carries the id of the item that changed, and each entry picks out its own.
        // The 0 check keeps an empty entry out.
        if (entry.m_itemId && *(const uint32_t*)data == entry.m_itemId) entry.Refresh(false);
        break;
    case UI_MSG_ICON_RELEASED:
        if (entry.m_itemId && *(const uint32_t*)data == entry.m_itemId) {
            // Only the picture is concerned: the badge is worked out again and the icon repainted,
            // while the texts stay.
            entry.UpdateImageFlags();
            FrameInvalidateRect(Child(entry, VN_ITEM_CHILD_IMAGE));
        }
        break;
    }
    return FrameDefProc(header, data, result);
}

uint32_t VnItemGetItemId(FrameId frameId) {
    // Preset to 0, so a frame that does not answer the message reads as having no item.
    uint32_t itemId = 0;
    FrameSendMsg(frameId, VN_ITEM_MSG_GET_ITEM, nullptr, &itemId);
    return itemId;
}

void VnItemGetInfo(FrameId frameId, VnItemInfo* info) {
    FrameSendMsg(frameId, VN_ITEM_MSG_GET_INFO, nullptr, info);
}
