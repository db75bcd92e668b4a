/*
 * Builds the armour colour group of character creation: five rows, each with an item image and a
 * dye picker, and a show-head check box in the head row. Picks travel up as row notifications, and
 * the group writes them to the creation context as a slot colour or a flag. State travels down:
 * when the context reports a changed slot, sex or profession, the group reads items and colours
 * back and sends them to its rows as row messages. The rows never touch the context themselves.
 * Each frame keeps its data in its frame parameter from the create message to the destroy message,
 * and other messages need that data.
 */
#include <initializer_list>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Const/ConstItem.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Game/CharCreate/CharCreate.h"
#include "Ui/Game/CharCreate/CrAppearance.h"
#include "Ui/Game/CharCreate/CrContext.h"
#include "Ui/Game/CharCreate/CrItemColor.h"
#include "Ui/Game/Controls/GmCtlColorPick.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/Ui.h"

namespace {

// Child codes inside a row. ROW_SHOW_HEAD exists in the head row only.
enum : unsigned {
    ROW_SHOW_HEAD = 0,
    ROW_ICON = 1,
    ROW_COLORS = 2,
};
// Row messages.
enum : unsigned {
    // The payloads travel by value in the data pointer: a colour, an item id, or nothing.
    ROW_MSG_SET_COLOR = FRAME_MSG_EX,
    ROW_MSG_SET_ITEM = FRAME_MSG_EX + 1,
    ROW_MSG_REFRESH_ICON = FRAME_MSG_EX + 2,
};
// Row notifications to the group.
enum : unsigned {
    // The group acts on these two ids only when they come from a child code below ROWS.
    ROW_NOTIFY_SHOW_HEAD = 7, // data: the flag
    ROW_NOTIFY_COLOR = 8,     // RowColor
};
// colorIndex is a position in the creation dye list, not a colour value; the group looks the
// colour up again from the index.
struct RowColor {
    unsigned slot, colorIndex;
};

// A row's slot is also its child code in the group, 0 to 4. Its label has slot + LABEL_CODE, 5 to
// 9, so the two ranges must not overlap if ROWS grows.
constexpr unsigned ROWS = 5, HEAD_ROW = 0, LABEL_CODE = 5;
constexpr unsigned DYE_COLORS = 8;
constexpr float ROW_FAINT = 0.1f, ROW_FADE_SECONDS = 0.25f;
constexpr uint32_t SOUND_PICK = 175330, LABEL_COLOR = 0xFFFFEAB8;
// For these two professions the head row and the group switch to forms without a helmet colour.
constexpr unsigned HELMLESS_PROFESSION_A = 6, HELMLESS_PROFESSION_B = 9;

struct Row {
    const char16_t* name;
    const char16_t* label;
    TextStringId text;
};
// Indexed by slot, so the order must follow the equipment slots: entry 1 gives slot 1 its frame
// name, label name and label text 386.
const Row ROW_TABLE[ROWS] = {
    {u"Head", u"HeadLabel", 385},   {u"Torso", u"TorsoLabel", 386}, {u"Legs", u"LegsLabel", 387},
    {u"Hands", u"HandsLabel", 388}, {u"Feet", u"FeetLabel", 389},
};

bool Helmless(unsigned profession) {
    return profession == HELMLESS_PROFESSION_A || profession == HELMLESS_PROFESSION_B;
}

// The creation dye colours up to the first 0.
unsigned DyeColors(uint32_t (&colors)[DYE_COLORS]) {
    // A 0 ends the list: with choices A, B, 0 the result is 2. Entries past the end may be left
    // unset, so callers must go by the count and not by DYE_COLORS.
    unsigned count = 0;
    while (count < DYE_COLORS && (colors[count] = ConstItemColorGetCreationChoice(count)))
        ++count;
    return count;
}

// --- Row ---

struct RowData {
    // The data lives in the row's frame parameter: CreateRow allocates it and the destroy message
    // frees it.
    FrameId frameId;
    unsigned slot; // m_slot
};

const char16_t* RowForm(unsigned slot) {
    return slot == HEAD_ROW ? u"CharCreate-ItemColorPickHead" : u"CharCreate-ItemColorPick";
}

// A helmet of a profession that wears none takes no colour.
void SetItem(const RowData& row, uint32_t item) {
    FrameId icon = FrameGetChild(row.frameId, ROW_ICON);
    ASSERT_TEXT(icon, "itemIcon");
    const GmCtlItemImageItem shown = {0, item, GM_CTL_ITEM_TYPE_ITEM};
    FrameSendMsg(icon, GM_CTL_ITEM_IMAGE_MSG_SET_ITEM, (void*)&shown, nullptr);
    // The item is asked for its profession only after it is known to be nonzero, valid and to have
    // its details. Until then, and for item 0, the picker stays visible with the normal form.
    bool helmless = item && row.slot == HEAD_ROW && ItemCliValidate(item) && ItemCliHasDetail(item) &&
                    Helmless(ItemCliGetProfession(item));
    FrameShow(FrameGetChild(row.frameId, ROW_COLORS), helmless ? 0 : 1);
    FrameSetForm(row.frameId, helmless ? u"CharCreate-ItemColorNoHelmColor" : RowForm(row.slot));
    FrameUpdateRect(row.frameId);
}

// Shown without a click, so nothing is asked of the server.
void SetColor(const RowData& row, unsigned color) {
    uint32_t colors[DYE_COLORS];
    unsigned count = DyeColors(colors);
    // The picker wants an index, so the colour is searched for in the list. A colour that is not a
    // creation dye, 0 included, matches nothing and leaves the picker's selection as it was.
    for (unsigned i = 0; i < count; ++i)
        if (colors[i] == color) {
            const GmCtlColorPickColors selected = {colors, (int)i};
            FrameSendMsg(FrameGetChild(row.frameId, ROW_COLORS), GM_CTL_COLOR_PICK_MSG_SET_COLORS, (void*)&selected,
                         nullptr);
            return;
        }
}

// The row data is stored before the children are made, because the row drops any message that
// arrives while its parameter is empty.
void CreateRow(const FrameMsgHdr* hdr, unsigned slot) {
    ASSERT_TEXT(slot < EQUIPMENT_SLOTS, "m_slot < EQUIPMENT_SLOTS");
    *hdr->param = new (ALLOC(sizeof(RowData))) RowData{hdr->frameId, slot};
    const GmCtlItemImageCreate icon = {2, 0, 0, 0};
    FrameId iconFrame = FrameCreate(hdr->frameId, 0, ROW_ICON, GmCtlItemImageProc, (uintptr_t)&icon, u"ItemIcon");
    FrameSetMouseFlags(iconFrame, 0, 0xFFFFFFFF);
    uint32_t colors[DYE_COLORS];
    const GmCtlColorPickCreate picker = {colors, 0, 0, DyeColors(colors), 2, -1};
    FrameCreate(hdr->frameId, 0x100, ROW_COLORS, GmCtlColorPickProc, (uintptr_t)&picker, u"Colors");
    if (slot == HEAD_ROW) FrameCreate(hdr->frameId, 0x10000, ROW_SHOW_HEAD, CrShowHeadCheckProc, 0, u"ShowHead");
    FrameSetForm(hdr->frameId, RowForm(slot));
    FrameRegisterMsg(hdr->frameId, UI_MSG_RETURN_TO_PREGAME);
}

// Create and destroy manage the row data themselves, so they are handled before the check for it;
// the second switch may rely on the data.
unsigned CrItemColorSlotProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: CreateRow(hdr, (unsigned)*(const uintptr_t*)data); return 0;
    case FRAME_MSG_DESTROY:
        MemFree(*hdr->param);
        *hdr->param = nullptr;
        return 0;
    }
    if (!hdr->param || !*hdr->param) return 0;
    const RowData& row = *(const RowData*)*hdr->param;
    switch (hdr->msgId) {
    case ROW_MSG_SET_COLOR: SetColor(row, (unsigned)(uintptr_t)data); break;
    case ROW_MSG_SET_ITEM: SetItem(row, (uint32_t)(uintptr_t)data); break;
    case ROW_MSG_REFRESH_ICON: {
        FrameId icon = FrameGetChild(row.frameId, ROW_ICON);
        ASSERT_TEXT(icon, "itemIcon");
        FrameInvalidate(icon);
        break;
    }
    // Item 0 empties the image and also brings the picker and the normal form back if a helmless
    // profession had hidden them.
    case UI_MSG_RETURN_TO_PREGAME: SetItem(row, 0); break;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode == ROW_COLORS && notify.notifyId == GM_CTL_COLOR_PICK_NOTIFY_SELECT) {
            // Lives on the stack, so the group has to read it during the notification.
            RowColor picked = {row.slot, (unsigned)(uintptr_t)notify.data};
            FrameNotify(row.frameId, ROW_NOTIFY_COLOR, &picked, nullptr);
            // Picking a helmet colour also turns the helmet on. The check box is set to match, and
            // the group is told separately because it is the one that changes the context's flag.
            if (row.slot == HEAD_ROW) {
                CtlSendValue85(FrameGetChild(row.frameId, ROW_SHOW_HEAD), 1);
                FrameNotify(row.frameId, ROW_NOTIFY_SHOW_HEAD, (void*)1, nullptr);
            }
        } else if (notify.childCode == ROW_SHOW_HEAD &&
                   (notify.notifyId == CTL_BTN_NOTIFY_CHECKED || notify.notifyId == CTL_BTN_NOTIFY_UNCHECKED)) {
            UiPlaySoundFile(SOUND_PICK);
            FrameNotify(row.frameId, ROW_NOTIFY_SHOW_HEAD,
                        (void*)(uintptr_t)(notify.notifyId == CTL_BTN_NOTIFY_CHECKED), nullptr);
        }
        break;
    }
    default: return FrameDefProc(hdr, data, result);
    }
    return 0;
}

// --- Group ---

struct GroupData {
    // Borrowed from the create parameter; the group frees only its own data.
    CrContext* context; // m_context
    FrameId frameId;
};

// For callers that need the row to exist. Refresh looks rows up itself and skips a missing one.
FrameId RowFrame(const GroupData& d, unsigned slot) {
    FrameId row = FrameGetChild(d.frameId, slot);
    ASSERT_TEXT(row, "slotFrame");
    return row;
}

// Profession 6 draws the chest at full opacity, every other the head.
void ResetOpacity(const GroupData& d, FrameId row, unsigned slot) {
    unsigned highlighted = d.context->GetProfession() == HELMLESS_PROFESSION_A ? 1 : 0;
    float opacity = slot == highlighted ? 1 : ROW_FAINT;
    FrameFadeOpacity(row, opacity, opacity, ROW_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
}

void GroupForm(const GroupData& d) {
    FrameSetForm(d.frameId, Helmless(d.context->GetProfession()) ? u"CharCreate-ItemColorGroupNoHelmColor"
                                                                 : u"CharCreate-ItemColorGroup");
}

// Makes each row and its label, then fills the row from the context so that it does not wait for a
// first change message.
void CreateGroup(const FrameMsgHdr* hdr, CrContext* context) {
    ASSERT_TEXT(context, "m_context");
    GroupData* d = new (ALLOC(sizeof(GroupData))) GroupData{context, hdr->frameId};
    *hdr->param = d;
    for (unsigned slot = 0; slot < ROWS; ++slot) {
        // The slot serves as child code and as create parameter, which is where the row learns
        // which slot it stands for.
        FrameId row = FrameCreate(d->frameId, 0, slot, CrItemColorSlotProc, slot, ROW_TABLE[slot].name);
        FrameAddClass(row, UiCtlTipProc, 0);
        FrameId label = FrameCreate(d->frameId, 0, slot + LABEL_CODE, CtlTextProc,
                                    (uintptr_t)TextEncodeId(ROW_TABLE[slot].text), ROW_TABLE[slot].label);
        FrameSetTextStyle(label, 8);
        FrameSendMsg(label, CTL_TEXT_MSG_SET_COLOR, (void*)&LABEL_COLOR, nullptr);
        CtlSendValue89(label, 16);
        FrameAddClass(label, CrPickLabelProc, 0);
        FrameSendMsg(row, ROW_MSG_SET_COLOR, (void*)(uintptr_t)context->GetSlotColor(slot), nullptr);
        FrameSendMsg(row, ROW_MSG_SET_ITEM, (void*)(uintptr_t)CrContextSlotGetItem(slot), nullptr);
        ResetOpacity(*d, row, slot);
    }
    // Registered after the rows exist, since the sex, slot and mouse handlers go through RowFrame,
    // which asserts that the row is there.
    for (unsigned msgId : {(unsigned)CR_MSG_SEX_CHANGED, (unsigned)CR_MSG_SLOT_CHANGED,
                           (unsigned)CR_MSG_PROFESSION_CHANGED, (unsigned)FRAME_MSG_MOUSE_OVER_CHANGED})
        FrameRegisterMsg(d->frameId, msgId);
    GroupForm(*d);
}

// Runs after a profession change. It brings items, colours, opacity and forms in line with the
// context.
void Refresh(const GroupData& d) {
    for (unsigned slot = 0; slot < ROWS; ++slot) {
        FrameId row = FrameGetChild(d.frameId, slot);
        if (!row) continue;
        // A slot without an item keeps the image and colour it shows; its opacity and form are
        // still updated.
        if (uint32_t item = CrContextSlotGetItem(slot)) {
            FrameSendMsg(row, ROW_MSG_SET_ITEM, (void*)(uintptr_t)item, nullptr);
            FrameSendMsg(row, ROW_MSG_SET_COLOR, (void*)(uintptr_t)d.context->GetSlotColor(slot), nullptr);
        }
        ResetOpacity(d, row, slot);
        // Comes after ROW_MSG_SET_ITEM, which picks the form by the item's own profession. Here
        // the context's profession decides, which also covers a head slot with no item.
        FrameSetForm(row, slot != HEAD_ROW                       ? RowForm(slot)
                          : Helmless(d.context->GetProfession()) ? u"CharCreate-ItemColorNoHelmColor"
                                                                 : RowForm(slot));
        FrameSendMsg(row, ROW_MSG_REFRESH_ICON, nullptr, nullptr);
    }
    GroupForm(d);
}

// The row under the mouse comes forward, the others fade.
void MouseOver(const GroupData& d, FrameId over) {
    unsigned hovered = ROWS;
    // Climbs from the frame under the mouse to the row that holds it: over an item image the first
    // step up finds the row. Labels are siblings of the rows, so pointing at one finds no row and
    // the opacities stay as they are.
    for (FrameId frame = over; frame && hovered == ROWS; frame = FrameGetParent(frame))
        for (unsigned slot = 0; slot < ROWS; ++slot)
            if (FrameGetChild(d.frameId, slot) == frame) hovered = slot;
    if (hovered == ROWS) return;
    for (unsigned slot = 0; slot < ROWS; ++slot) {
        FrameId row = RowFrame(d, slot);
        if (slot == hovered)
            FrameFadeOpacity(row, ROW_FAINT, 1, ROW_FADE_SECONDS, 0);
        else
            FrameFadeOpacity(row, 1, ROW_FAINT, ROW_FADE_SECONDS, 0);
    }
}

} // namespace

unsigned CrShowHeadCheckProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    // Makes UiCtlBtnProc the base with text 409 as its create parameter; what is not handled here
    // reaches it through FrameDefProc.
    case FRAME_MSG_CLASS_CREATE: {
        FrameMsgClassCreate& create = *(FrameMsgClassCreate*)data;
        *create.baseProc = UiCtlBtnProc;
        *create.baseCreateParam = (uintptr_t)TextEncodeId(409);
        return 0;
    }
    case CTL_BTN_MSG_METRICS: {
        // The base fills in the metrics first, then the three check box sizes are replaced; in the
        // other order the base could overwrite them.
        unsigned answer = FrameDefProc(hdr, data, result);
        CtlBtnMetrics& metrics = *(CtlBtnMetrics*)result;
        metrics.checkHeight = 16, metrics.checkWidth = 16, metrics.checkGap = 2;
        return answer;
    }
    }
    return FrameDefProc(hdr, data, result);
}

unsigned CrItemColorProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: CreateGroup(hdr, *(CrContext* const*)data); return FrameDefProc(hdr, data, result);
    case FRAME_MSG_DESTROY:
        MemFree(*hdr->param);
        *hdr->param = nullptr;
        return FrameDefProc(hdr, data, result);
    }
    // Without group data, before creation or after destruction, the default handling is all there
    // is.
    if (!hdr->param || !*hdr->param) return FrameDefProc(hdr, data, result);
    const GroupData& d = *(const GroupData*)*hdr->param;
    switch (hdr->msgId) {
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // Drops notifications from the labels, whose codes start at 5.
        if (notify.childCode >= ROWS) break;
        if (notify.notifyId != ROW_NOTIFY_SHOW_HEAD && notify.notifyId != ROW_NOTIFY_COLOR) break;
        // Only the sound depends on the state; the flag or colour below is applied in any state.
        if (d.context->GetState() == CREATE_STATE_BODY) UiPlaySoundFile(SOUND_PICK);
        if (notify.notifyId == ROW_NOTIFY_SHOW_HEAD) {
            if (notify.data)
                d.context->SetFlags(CR_FLAG_SHOW_HEAD);
            else
                d.context->ClearFlags(CR_FLAG_SHOW_HEAD);
        } else {
            const RowColor& picked = *(const RowColor*)notify.data;
            // The pickers were filled from the same function, so index 2 here yields the colour
            // shown third. SetColor makes the opposite step from colour to index.
            d.context->SetSlotColor(picked.slot, ConstItemColorGetCreationChoice(picked.colorIndex));
        }
        break;
    }
    case FRAME_MSG_MOUSE_OVER_CHANGED: MouseOver(d, ((const FrameId*)data)[0]); break;
    case CR_MSG_SEX_CHANGED:
        // Items and colours are left alone here; only the images are drawn again.
        for (unsigned slot = 0; slot < ROWS; ++slot)
            FrameSendMsg(RowFrame(d, slot), ROW_MSG_REFRESH_ICON, nullptr, nullptr);
        return 0;
    case CR_MSG_SLOT_CHANGED: {
        unsigned slot = (unsigned)(uintptr_t)data;
        // The message can name a slot that has no row on this page, and RowFrame would assert on
        // it.
        if (slot >= ROWS) return 0;
        FrameId row = RowFrame(d, slot);
        // The way back for a picked colour: once the context reports the slot as changed, its item
        // and colour are read afresh and shown.
        FrameSendMsg(row, ROW_MSG_SET_ITEM, (void*)(uintptr_t)CrContextSlotGetItem(slot), nullptr);
        FrameSendMsg(row, ROW_MSG_SET_COLOR, (void*)(uintptr_t)d.context->GetSlotColor(slot), nullptr);
        FrameSendMsg(row, ROW_MSG_REFRESH_ICON, nullptr, nullptr);
        return 0;
    }
    case CR_MSG_PROFESSION_CHANGED: Refresh(d); return 0;
    }
    return FrameDefProc(hdr, data, result);
}
