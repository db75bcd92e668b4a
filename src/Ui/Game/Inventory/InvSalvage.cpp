/*
 * Shows the salvage window and the entries of its list, and sends the player's decision to the
 * item client. CSalvage copies the offer at creation, turns ids the client does not know into 0,
 * and builds the buttons and one CSalvageChoice entry per option. A press on an entry goes to the
 * list, which reports the chosen code back, and Select keeps it in m_selected until the Salvage
 * button acts on it. Both classes measure and lay out through the same Place method. The image
 * lists are shared by all instances and live from class init to class term.
 */
#include "Ui/Game/Inventory/InvSalvage.h"

#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Text/Text.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPlace.h"
#include "Ui/Controls/UiCtlShell.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/Game/Inventory/InvSlot.h"
#include "Ui/Game/Items/GmTipItem.h"

namespace {

// Ids of client texts; they reach a control only through TextEncodeId or TextEncode.
constexpr TextStringId TEXT_CANCEL = 24, TEXT_SALVAGE = 38526, TEXT_YES = 25, TEXT_NO = 26;
constexpr TextStringId TEXT_PROMPT_STACK = 50580, TEXT_PROMPT_UPGRADES = 38527, TEXT_PROMPT_MATERIALS = 51162;
constexpr TextStringId TEXT_INFO_MATERIALS = 52136, TEXT_INFO_UPGRADE = 38528, TEXT_CONFIRM = 44177;
constexpr TextStringId TEXT_MATERIALS = 44176;
constexpr unsigned TEXT_STYLE = 0x300, LIST_STYLE = 0x18300, ENTRY_STYLE = 512, CONFIRM_STYLE = 0x254030;
constexpr unsigned CANCEL_STYLE = 0x40000, SALVAGE_STYLE = 0x40300;
constexpr unsigned NAME_ALL = 255, NAME_PLAIN = 1, TIP_NAME_FLAGS = 255;
constexpr unsigned TEXT_STYLE_NAME = 7;
// The first mask holds two bits, and either one rules out the materials entry. InvSlot.cpp tests
// the same mask as SALVAGE_NOT_PLAIN, so the two must stay equal.
constexpr uint32_t DATA_FLAGS_NO_MATERIALS = 0x1100, DATA_FLAG_MATERIALS_ITEM = 0x80000;
constexpr unsigned TOOL_SALVAGE_EXPERT = 6;
constexpr unsigned EQUIP_SLOT_WEAPON = 0, EQUIP_SLOT_OFFHAND = 1;
// TITLE_TIER is an index into a title record's data words; the word there names the tier to look
// up.
constexpr unsigned TITLE_SALVAGE_A = 45, TITLE_SALVAGE_B = 46, TITLE_TIER = 2;
constexpr Vec2 ICON_SIZE = {32, 32}, ENTRY_IMAGE_SIZE = {39, 48};
constexpr unsigned TIP_ANCHOR = 12, TIP_ALIGN = 3;

// Class image lists: the window's icons (three 64 x 64), the entries' slot backgrounds (shared with the item slots)
// and their placeholder pictures.
constexpr uint32_t ICON_ART = 144535, PLACEHOLDER_ART = 175137;
// SELECTED_BACKGROUND indexes the list that InvSlot.cpp builds, so it must stay below the 20
// images created there.
constexpr unsigned ICON_IMAGE = 0, SELECTED_BACKGROUND = 13, PLACEHOLDER_IMAGE = 3;
HFrameImageList s_icons, s_backgrounds, s_placeholders;

// Every list made here has cells of 64 x 64, so the count must fit the art: 256 x 64 holds 4
// cells, of which the icons use 3, and 256 x 256 holds 16, of which the placeholders use 11.
HFrameImageList ArtList(uint32_t fileId, unsigned texFlags, ImgDims artDims, unsigned count) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return FrameImageListCreateFromArt(GR_FORMAT_DXT3, 7, texFlags, {64, 64}, artDims, path, count);
}

// Clears the variable after closing, so a second release finds null and does nothing.
void Release(HFrameImageList* list) {
    if (*list) HandleClose(*list);
    *list = nullptr;
}

// The ids come from the server and can go stale while the window is open, so they are tested again
// before each group of item client calls.
bool Known(uint32_t itemId) {
    return itemId && InvItemKnown(itemId);
}

// An unknown item yields 0, which looks like an item with no flags set. Callers that must tell the
// two apart have to ask Known as well.
uint32_t DataFlags(uint32_t itemId) {
    return Known(itemId) ? ItemCliGetData(itemId)->flags : 0;
}

// An unknown item gets text 1, so the item client is not asked about an id it does not hold.
const CodedString* Name(uint32_t itemId, unsigned flags) {
    return Known(itemId) ? ItemCliGetName({itemId, flags, 0}) : TextEncodeId(1);
}

// The threshold of the tier the character holds of the title, 0 without the title.
uint32_t TierThreshold(unsigned title) {
    // Two lookups are needed: the title record names a tier, and the tier's track record holds the
    // threshold. A missing track is logged and counts as 0, so the chance can still be computed.
    const CharTitle* record = CharCliTitleGet(title);
    if (!record) return 0;
    const CharTitleTrack* tier = CharCliTitleTrackGet(record->data[TITLE_TIER]);
    if (!tier) {
        LogMsgA(LOG_TYPE_ERROR, "Salvage: title %u names tier %u, which the server never sent", title,
                record->data[TITLE_TIER]);
        return 0;
    }
    return tier->max;
}

// A child that does not exist is skipped and takes no room. The layouts rely on this for the
// information text, which is not created for every item.
void PlaceChild(FrameId frame, unsigned code, const UiMarginsPlacer& place, unsigned flags,
                FrameMarginsParams* params = nullptr) {
    if (FrameId child = FrameGetChild(frame, code)) place.Put(child, flags, params);
}

FrameMarginsParams MinWidth(float width) {
    return {FrameMarginsParams::INPUT_WIDTH_MIN, width, 0};
}

// The window itself. The ids it holds are either 0 or were known at creation; m_selected is the
// only member that changes afterwards.
class CSalvage : public CUiCtlPlacedFrame {
public:
    void OnFrameCreate(void* data) override {
        // The message data points to a word, and that word is the address of the offer. The offer
        // is read only here, so it need not outlive the call.
        const uintptr_t param = *(const uintptr_t*)data;
        ASSERT_TEXT(param, "msg.createParam");
        const InvSalvageOffer& offer = *(const InvSalvageOffer*)param;
        m_item = offer.item;
        // An unknown kit becomes 0, which later makes any removed bag item close the window and
        // makes the chance use tool kind 0.
        m_kit = Known(offer.kit) ? offer.kit : 0;
        for (unsigned c = 0; c < INV_SALVAGE_CHOICES; ++c)
            m_choices[c] = Known(offer.choices[c]) ? offer.choices[c] : 0;
        // Fixed at creation. The prompt and OnFrameDestroy use this value, whereas Salvage asks
        // for the quantity again because it may have changed by then.
        m_stack = Known(m_item) && ItemCliGetQuantity(m_item) > 1;
        const CodedString* name = Name(offer.nameItem, NAME_ALL);

        // Armour worn by someone else (a hero) gets no explanation: its materials go to the player.
        if (Known(m_item)) {
            // ITEM_EQUIP_SLOTS is the answer for an item that is not worn. Where the information
            // child is not created, Select finds no frame for it and sets no text.
            unsigned equipSlot = ItemCliGetEquipSlot(m_item);
            if (equipSlot == ITEM_EQUIP_SLOTS || equipSlot == EQUIP_SLOT_WEAPON || equipSlot == EQUIP_SLOT_OFFHAND ||
                InvIsPlayerInventory(ItemCliGetItemInventory(m_item)))
                FrameCreate(m_frameId, TEXT_STYLE, INV_SALVAGE_CHILD_INFO, CtlTextMlProc, 0, nullptr);
        }
        FrameCreate(m_frameId, CANCEL_STYLE, INV_SALVAGE_CHILD_CANCEL, UiCtlBtnProc,
                    (uintptr_t)TextEncodeId(TEXT_CANCEL), nullptr);
        FrameCreate(m_frameId, SALVAGE_STYLE, INV_SALVAGE_CHILD_SALVAGE, UiCtlBtnProc,
                    (uintptr_t)TextEncodeId(TEXT_SALVAGE), nullptr);
        const CtlImageListImage icon = {s_icons, ICON_IMAGE};
        FrameCreate(m_frameId, TEXT_STYLE, INV_SALVAGE_CHILD_IMAGE, CtlImageListProc, (uintptr_t)&icon, nullptr);

        FrameId list = FrameCreate(m_frameId, LIST_STYLE, INV_SALVAGE_CHILD_LIST, CtlFrameListSelectProc, 0, nullptr);
        bool anyChoice = false;
        for (unsigned c = 0; c < INV_SALVAGE_CHOICES; ++c) {
            // An entry's code is its index in the offer, gaps included, because that index goes
            // back to the server. With choices {0, 57, 58} the entries get codes 1 and 2, and 1 is
            // the first selection.
            if (!m_choices[c]) continue;
            CtlFrameListAddItem(list, ENTRY_STYLE, c, SalvageChoiceProc, (uintptr_t)&m_choices[c]);
            if (!anyChoice) m_selected = c;
            anyChoice = true;
        }
        uint32_t nameFlags = DataFlags(offer.nameItem);
        // Known comes first because the formula may only be asked of a known item. The other tests
        // drop the entry for either excluded flag bit, for an item without a formula and for an
        // expert kit.
        bool noMaterials = !Known(offer.nameItem) || (nameFlags & DATA_FLAGS_NO_MATERIALS) ||
                           ItemCliGetFormula(offer.nameItem) == ITEM_FORMULA_NONE ||
                           (Known(m_kit) && ItemCliGetUseKind(m_kit) == TOOL_SALVAGE_EXPERT);
        if (!noMaterials) {
            // The entry shows the item's own picture only if the item carries the flag; otherwise
            // it is given 0 and shows the placeholder. The entry reads the id while it is created,
            // so the address of a local is enough.
            const uint32_t shown = DataFlags(m_item) & DATA_FLAG_MATERIALS_ITEM ? m_item : 0;
            CtlFrameListAddItem(list, ENTRY_STYLE, INV_SALVAGE_MATERIALS, SalvageChoiceProc, (uintptr_t)&shown);
        }

        FrameId prompt = FrameCreate(m_frameId, TEXT_STYLE, INV_SALVAGE_CHILD_PROMPT, CtlTextMlProc, 0, nullptr);
        // The stack prompt wins over the other two: five stacked items with an upgrade choice
        // still get TEXT_PROMPT_STACK.
        TextStringId promptText = m_stack     ? TEXT_PROMPT_STACK
                                  : anyChoice ? TEXT_PROMPT_UPGRADES
                                              : TEXT_PROMPT_MATERIALS;
        CtlTextMlSetCodedText(prompt, TextEncode(promptText, 10, name, 0u));
        FrameRegisterMsg(m_frameId, UI_MSG_BAG_ITEM_REMOVED);
    }
    void OnFrameDestroy() override {
        // The broadcast is the one a salvage drop on a slot sends with the item and the kit; two
        // zeros take that selection back. A window opened on a stack leaves the selection
        // standing, since the salvage may go on.
        if (m_stack) return;
        const uint32_t none[2] = {};
        FrameBroadcastMsg(UI_MSG_SALVAGE_SELECT, none, nullptr);
    }
    // Closing the window cancels the salvage through its button.
    void OnFrameQueryClose(void* result) override {
        *(uint32_t*)result = 1;
        // The result is written before the click, because the click ends in OnFrameChildNotify,
        // which destroys this window.
        CtlBtnClick(FrameGetChild(m_frameId, INV_SALVAGE_CHILD_CANCEL));
    }
    // Several branches destroy the window, so they return at once and touch no member afterwards.
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        switch (notify.childCode) {
        case INV_SALVAGE_CHILD_CANCEL:
            if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) return;
            ItemCliSalvageCancel();
            FrameDestroy(m_frameId);
            return;
        case INV_SALVAGE_CHILD_SALVAGE:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) Salvage();
            return;
        // Button 6 carries the Yes text and button 4 the No text, as set in Salvage. No has to
        // enable the window again because Salvage disabled it before asking.
        case INV_SALVAGE_CHILD_CONFIRM:
            if (notify.notifyId == DLG_MSG_NOTIFY_BTN_6) {
                ItemCliSalvageMaterials();
                FrameDestroy(m_frameId);
            } else if (notify.notifyId == DLG_MSG_NOTIFY_BTN_4) {
                FrameEnable(m_frameId, 1);
            }
            return;
        case INV_SALVAGE_CHILD_LIST:
            if (notify.notifyId == CTL_FRAME_LIST_NOTIFY_SELECTED) Select((unsigned)(uintptr_t)notify.data);
            return;
        }
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        // A layout without width or height is ignored, so the children keep their last places.
        if (layout.width != 0 && layout.height != 0) CUiCtlPlacedFrame::OnFrameLayout(data);
    }
    void OnUiMsg(unsigned msgId, const uint32_t* words) {
        // {inventory, item, bag slot, slot}: the kit used up closes the window. Without a known kit the window cannot
        // tell whether its kit went, so any removal closes it.
        if (msgId != UI_MSG_BAG_ITEM_REMOVED || !words) return;
        if (!m_kit) LogMsgA(LOG_TYPE_ERROR, "Salvage: item %u left its bag while the window knows no kit", words[1]);
        if (!m_kit || words[1] == m_kit) FrameDestroy(m_frameId);
    }

private:
    bool AnyChoice() const { return m_choices[0] || m_choices[1] || m_choices[2]; }
    // A code without an entry leaves the selection as it was, for instance code 1 when
    // m_choices[1] is 0. The icon is shown for the materials only, and Place reads its visibility
    // to decide where the information text starts.
    void Select(unsigned code) {
        if (code != INV_SALVAGE_MATERIALS && (code >= INV_SALVAGE_CHOICES || !m_choices[code])) return;
        m_selected = code;
        FrameId info = FrameGetChild(m_frameId, INV_SALVAGE_CHILD_INFO);
        FrameShow(FrameGetChild(m_frameId, INV_SALVAGE_CHILD_IMAGE), code == INV_SALVAGE_MATERIALS);
        if (info && code == INV_SALVAGE_MATERIALS) {
            CtlTextMlSetCodedText(info, TextEncodeId(TEXT_INFO_MATERIALS));
        } else if (info) {
            // An unknown kit counts as kind 0, so the text gives the chance computed from the
            // titles.
            unsigned toolKind = Known(m_kit) ? ItemCliGetUseKind(m_kit) : 0;
            CtlTextMlSetCodedText(
                info, TextEncode(TEXT_INFO_UPGRADE, 1, InvSalvageChance(toolKind), 10, Name(m_item, NAME_PLAIN), 0u));
        }
        FrameInvalidateRect(m_frameId);
    }
    void Salvage() {
        // Disabling comes first so that a second click cannot send the request twice. It is undone
        // only by answering No.
        FrameEnable(m_frameId, 0);
        // An upgrade needs no question: its index is sent and the window closes.
        if (m_selected != INV_SALVAGE_MATERIALS) {
            ItemCliSalvageSelect(m_selected);
            FrameDestroy(m_frameId);
            return;
        }
        // Choosing the materials while upgrades are on offer asks first. Nothing is sent until the
        // Yes notification arrives, which then makes the same ItemCliSalvageMaterials call as
        // below.
        if (AnyChoice()) {
            const CodedString* text = TextEncodeId(TEXT_CONFIRM);
            FrameId box = FrameCreate(m_frameId, CONFIRM_STYLE, INV_SALVAGE_CHILD_CONFIRM, UiCtlDlgMsgProc,
                                      (uintptr_t)&text, nullptr);
            FrameAddClass(box, UiCtlDlgProc, 0);
            DlgMsgSetButtonText(box, DLG_MSG_CHILD_BTN_6, TextEncodeId(TEXT_YES));
            DlgMsgSetButtonText(box, DLG_MSG_CHILD_BTN_4, TextEncodeId(TEXT_NO));
            return;
        }
        ItemCliSalvageMaterials();
        // Salvaging a stack keeps the window, disabled, for the server's next step.
        if (!Known(m_item) || ItemCliGetQuantity(m_item) <= 1) FrameDestroy(m_frameId);
    }
    // The prompt at the top, the buttons at the bottom right, the list below the prompt, then the icon beside the
    // information text. With occupied, only measures.
    void Place(MathRect* margins, Vec2* occupied) override {
        // Half a text line is the unit of all gaps here.
        float s = FrameGetTextHeight(m_frameId) / 2;
        const UiMarginsPlacer place = {margins, occupied};
        PlaceChild(m_frameId, INV_SALVAGE_CHILD_PROMPT, place, TOP | LEFT | STACK_V);
        place.Inset(s, TOP);
        // Cancel stacks horizontally and moves the right margin in, so that Salvage lands to its
        // left. Both side margins are then restored, or the list below would be narrower by the
        // width of Cancel.
        float left = margins->x0, right = margins->x1;
        FrameMarginsParams button = MinWidth(100);
        PlaceChild(m_frameId, INV_SALVAGE_CHILD_CANCEL, place, BOTTOM | RIGHT | STACK_H, &button);
        // Built anew because Put receives the parameters through a writable pointer.
        button = MinWidth(100);
        PlaceChild(m_frameId, INV_SALVAGE_CHILD_SALVAGE, place, BOTTOM | RIGHT | STACK_V, &button);
        margins->x0 = left;
        margins->x1 = right;
        place.Inset(s, BOTTOM);
        PlaceChild(m_frameId, INV_SALVAGE_CHILD_LIST, place, TOP | FILL_H | STACK_V);
        place.Inset(s, TOP);
        FrameId image = FrameGetChild(m_frameId, INV_SALVAGE_CHILD_IMAGE);
        // A hidden icon takes no room, so for an upgrade the information text begins at the left
        // margin.
        if (FrameIsShown(image)) {
            place.Inset(s, LEFT);
            FrameMarginsParams size = {FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT,
                                       ICON_SIZE.x, ICON_SIZE.y};
            place.Put(image, TOP | LEFT | STACK_H, &size);
            place.Inset(s, LEFT);
        }
        // The text keeps a minimum height of three and a half lines: with a text height of 16, s
        // is 8 and the minimum is 56.
        FrameMarginsParams info = {FrameMarginsParams::INPUT_HEIGHT_MIN, 0, 7 * s};
        PlaceChild(m_frameId, INV_SALVAGE_CHILD_INFO, place, TOP | LEFT | STACK_V, &info);
    }

    uint32_t m_item = 0, m_kit = 0;
    // Indexed by entry code; 0 marks a choice that is absent or unknown.
    uint32_t m_choices[INV_SALVAGE_CHOICES] = {};
    // Stays at the materials code when the offer has no known upgrade.
    unsigned m_selected = INV_SALVAGE_MATERIALS;
    bool m_stack = false;
};

// One list entry: a picture with a name, and for an upgrade a second text below it. Without an
// item, or with one flagged as materials, it is the materials entry.
class CSalvageChoice : public CUiCtlPlacedFrame {
public:
    void OnFrameCreate(void* data) override {
        const uintptr_t param = *(const uintptr_t*)data;
        // Both a null parameter and a pointer to 0 mean no item. The id is copied, so the pointer
        // is not kept.
        m_item = param && Known(*(const uint32_t*)param) ? *(const uint32_t*)param : 0;
        FrameId name = FrameCreate(m_frameId, TEXT_STYLE, INV_SALVAGE_CHOICE_CHILD_NAME, CtlTextMlProc, 0, nullptr);
        FrameSetTextStyle(name, TEXT_STYLE_NAME);
        // Clears all mouse flags of the text, so that a press on it reaches the entry.
        FrameSetMouseFlags(name, 0, ~0u);
        if (m_item) {
            const GmCtlItemImageCreate image = {0, 0, m_item, GM_CTL_ITEM_TYPE_ITEM};
            FrameCreate(m_frameId, 0, INV_SALVAGE_CHOICE_CHILD_IMAGE, GmCtlItemImageProc, (uintptr_t)&image, nullptr);
        } else {
            const CtlImageListImage image = {s_placeholders, PLACEHOLDER_IMAGE};
            FrameCreate(m_frameId, 0, INV_SALVAGE_CHOICE_CHILD_IMAGE, CtlImageListProc, (uintptr_t)&image, nullptr);
        }
        // The second text child is left out for materials, and Place takes its absence as the sign
        // for the one-line layout.
        if (!m_item || (DataFlags(m_item) & DATA_FLAG_MATERIALS_ITEM)) {
            CtlTextMlSetCodedText(name, TextEncodeId(TEXT_MATERIALS));
        } else {
            FrameId text = FrameCreate(m_frameId, TEXT_STYLE, INV_SALVAGE_CHOICE_CHILD_TEXT, CtlTextMlProc, 0, nullptr);
            FrameSetMouseFlags(text, 0, ~0u);
            const CodedString* first = nullptr;
            const CodedString* second = nullptr;
            // The item's description comes back in two parts. Either may be null and is then
            // replaced by text 1.
            ItemCliBuildTextEx(m_item, NAME_PLAIN, 0, &first, &second);
            CtlTextMlSetCodedText(name, first ? first : TextEncodeId(1));
            CtlTextMlSetCodedText(text, second ? second : TextEncodeId(1));
        }
        FrameRegisterMsg(m_frameId, UI_MSG_ICON_RELEASED);
        SetTooltip();
    }
    // The entry does not mark itself selected. It asks the list, whose select and deselect
    // messages then arrive in OnSelect.
    void OnFrameMouseDown(void*) override {
        FrameNotify(m_frameId, CTL_FRAME_LIST_ITEM_NOTIFY_SELECT, nullptr, nullptr);
    }
    void OnFrameBuildLayers(void* data) override {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        float s = FrameGetTextHeight(m_frameId) / 2;
        // The cell covers the picture placed by Place: it ends one gap short of the entry's height
        // and is 48 tall. With a height of 80 and s at 8 it spans 24 to 72.
        if (m_selected) {
            float c = build.height - s;
            const MathRect cell = {0, c - ENTRY_IMAGE_SIZE.y, ENTRY_IMAGE_SIZE.x, c};
            FrameAddImage(m_frameId, &cell, s_backgrounds, SELECTED_BACKGROUND, 0, nullptr);
        }
        UiArtDrawHighlight(m_frameId, &build.frame, m_selected, FrameGetMouseOver() == m_frameId, 0, nullptr);
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        if (layout.width != 0 && layout.height != 0) CUiCtlPlacedFrame::OnFrameLayout(data);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 occupied = Occupied(measure.width, measure.height);
        float s = FrameGetTextHeight(m_frameId) / 2;
        measure.size[0] = occupied.x;
        // A short text must not cut the picture, so the height is at least the picture plus a gap
        // on both sides: 2 * 8 + 48 = 64 for a text height of 16.
        measure.size[1] = std::fmax(occupied.y, 2 * s + ENTRY_IMAGE_SIZE.y);
    }
    // The item image receives the state word 1 when selected and 0 when not, and this replaces its
    // whole state.
    void OnSelect(bool selected) {
        m_selected = selected;
        // Only an item image has a selected look; the placeholder picture keeps its own.
        if (m_item)
            FrameSendMsg(FrameGetChild(m_frameId, INV_SALVAGE_CHOICE_CHILD_IMAGE), GM_CTL_ITEM_IMAGE_MSG_SET_FLAGS,
                         (void*)(uintptr_t)selected, nullptr);
        FrameInvalidateRect(m_frameId);
    }
    void OnUiMsg(unsigned msgId, const uint32_t* words) {
        // The item's icon was released from the cache: show it again from the new one.
        if (msgId == UI_MSG_ICON_RELEASED && words && m_item && words[0] == m_item) FrameInvalidateRect(m_frameId);
    }

private:
    void SetTooltip() {
        // The placeholder has no item to describe, so it gets no tooltip.
        if (!m_item) return;
        const uint32_t record[2] = {m_item, TIP_NAME_FLAGS};
        FrameSetTooltip(m_frameId, 0, GmTipItemProc, record, sizeof record);
        FrameSetTooltipStyle(m_frameId, TIP_ANCHOR, TIP_ALIGN, {0, 0});
    }
    void Place(MathRect* margins, Vec2* occupied) override {
        float s = FrameGetTextHeight(m_frameId) / 2;
        const UiMarginsPlacer place = {margins, occupied};
        place.Inset(s, TOP);
        FrameMarginsParams image = {FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT,
                                    ENTRY_IMAGE_SIZE.x, ENTRY_IMAGE_SIZE.y};
        PlaceChild(m_frameId, INV_SALVAGE_CHOICE_CHILD_IMAGE, place, TOP | LEFT | STACK_H, &image);
        place.Inset(s, LEFT);
        // With two texts the name sits above the description. A lone name is centred instead,
        // after a bottom gap that matches the one at the top.
        if (FrameGetChild(m_frameId, INV_SALVAGE_CHOICE_CHILD_TEXT)) {
            PlaceChild(m_frameId, INV_SALVAGE_CHOICE_CHILD_NAME, place, TOP | LEFT | STACK_V);
            place.Inset(s, TOP);
            PlaceChild(m_frameId, INV_SALVAGE_CHOICE_CHILD_TEXT, place, TOP | LEFT | STACK_V);
        } else {
            place.Inset(s, BOTTOM);
            PlaceChild(m_frameId, INV_SALVAGE_CHOICE_CHILD_NAME, place, CENTER | LEFT);
        }
        place.Inset(s, TOP);
    }

    uint32_t m_item = 0;
    bool m_selected = false;
};

} // namespace

unsigned InvSalvageChance(unsigned toolKind) {
    if (toolKind == TOOL_SALVAGE_EXPERT) return 0;
    double titles = (double)TierThreshold(TITLE_SALVAGE_A) + (double)TierThreshold(TITLE_SALVAGE_B);
    double chance = (0.5 - (double)0.03f * titles) * 100;
    return chance > 0 ? (unsigned)chance : 0;
}

// Class messages come first because they arrive without a window instance.
unsigned SalvageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT: s_icons = ArtList(ICON_ART, 0, {256, 64}, 3); return 0;
    case FRAME_MSG_CLASS_TERM: Release(&s_icons); return 0;
    }
    // A UI message may destroy the window: it goes no further.
    if (hdr->msgId >= 0x10000000) {
        // A message may arrive while no instance is attached, so both the pointer and its target
        // are tested.
        if (hdr->param && *hdr->param)
            static_cast<CSalvage*>(UiCtlInstanceGet(*hdr))->OnUiMsg(hdr->msgId, (const uint32_t*)data);
        return 0;
    }
    return UiCtlInstanceProc<CSalvage>(hdr, data, result);
}

unsigned SalvageChoiceProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        // This list is counted and shared with the item slots. It must go back through
        // InvSlotBackgroundsRelease and not through Release, which would close it under slots
        // still in use.
        s_backgrounds = InvSlotBackgroundsAcquire();
        s_placeholders = ArtList(PLACEHOLDER_ART, 18, {256, 256}, 11);
        return 0;
    case FRAME_MSG_CLASS_TERM:
        InvSlotBackgroundsRelease();
        s_backgrounds = nullptr;
        Release(&s_placeholders);
        return 0;
    // The list's select and deselect messages are handled here and do not reach the instance
    // procedure.
    case CTL_FRAME_LIST_ITEM_MSG_DESELECT:
    case CTL_FRAME_LIST_ITEM_MSG_SELECT:
        if (hdr->param && *hdr->param)
            static_cast<CSalvageChoice*>(UiCtlInstanceGet(*hdr))
                ->OnSelect(hdr->msgId == CTL_FRAME_LIST_ITEM_MSG_SELECT);
        return 0;
    }
    if (hdr->msgId >= 0x10000000) {
        if (hdr->param && *hdr->param)
            static_cast<CSalvageChoice*>(UiCtlInstanceGet(*hdr))->OnUiMsg(hdr->msgId, (const uint32_t*)data);
        return 0;
    }
    return UiCtlInstanceProc<CSalvageChoice>(hdr, data, result);
}
