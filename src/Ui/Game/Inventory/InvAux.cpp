/*
 * Implements three inventory side windows. The auxiliary window shows the items of bag slot 6 in a
 * fixed grid, clears a slot as its item is removed, and destroys itself once none are left. The
 * aggregate window stacks the panels of the carried bags in a scrolling list and builds them again
 * when the bags or the combine preference change. The upgrade window shows the result of an item
 * upgrade and sends either a confirmation or a cancellation. The first keeps its state in a struct
 * on the frame's param word; the other two are classes run by UiCtlInstanceProc.
 */
#include "Ui/Game/Inventory/InvAux.h"

#include <algorithm>
#include <initializer_list>
#include <new>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Text/Text.h"
#include "Item/Cli/ItemCli.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPlace.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/Game/Inventory/InvBag.h"
#include "Ui/Game/Inventory/InvSlot.h"

namespace {

constexpr unsigned MOUSE_FLAG_MOUSE = 0x8, GAMEPAD_FLAG_NAVIGATE = 0x8;
constexpr unsigned BUTTON_STYLE = 0x40300;

// ---- The auxiliary window ----

constexpr unsigned AUX_BAG_SLOT = 6, AUX_COLUMNS = 4;
// A cell is 39 by 48 and the steps are 41 and 50, which leaves a gap of 2 between neighbours both
// ways.
constexpr Vec2 AUX_CELL = {39, 48};
constexpr float AUX_STEP_X = 41, AUX_STEP_Y = 50;
constexpr TextStringId TEXT_ACCEPT_ALL = 803;

// State of one auxiliary window, owned by its frame through the param word from create to destroy.
// An index in items also gives the slot's child code, so entries are zeroed and never erased:
// erasing one would shift the others onto the wrong slots.
struct InvAuxiliaryWindow {
    unsigned count; // items still present
    FrameId frameId;
    TArray<ItemId> items; // per position, 0 once taken
};

// Valid only between AuxCreate and the destroy message; outside that span the assertion fails.
InvAuxiliaryWindow& Aux(const FrameMsgHdr& hdr) {
    ASSERT(*hdr.param);
    return *(InvAuxiliaryWindow*)*hdr.param;
}

// Shows the item recorded for a position. It serves both the first fill and a removal, where the
// id is already 0 and the slot is emptied.
void AuxSetUp(const InvAuxiliaryWindow& aux, unsigned position) {
    FrameId slot = FrameGetChild(aux.frameId, position + INV_AUX_FIRST_SLOT);
    FrameSendMsg(slot, INV_SLOT_MSG_SET_ITEM, (void*)(uintptr_t)aux.items[position], nullptr);
    FrameSendMsg(slot, INV_SLOT_MSG_SET_FLAGS, (void*)(uintptr_t)INV_SLOT_FLAG_STACK, nullptr);
}

void AuxCreate(const FrameMsgHdr& hdr) {
    ASSERT(!*hdr.param);
    // The state is hung on the frame before any child is created, because a message reaching the
    // window during creation goes through Aux, which asserts that pointer.
    auto* aux = new (ALLOC(sizeof(InvAuxiliaryWindow))) InvAuxiliaryWindow{0, hdr.frameId, {}};
    *hdr.param = aux;
    // Without a player inventory the list stays empty and the window has just its button, which
    // does nothing while count is 0.
    if (ItemCliHasPlayerInventory()) {
        aux->count = ItemCliGetBagItemCount(AUX_BAG_SLOT);
        ItemCliGetBagItems(AUX_BAG_SLOT, &aux->items);
    }
    for (unsigned position = 0; position < aux->items.Count(); ++position) {
        FrameCreate(hdr.frameId, 0, position + INV_AUX_FIRST_SLOT, InvSlotProc, 0, nullptr);
        AuxSetUp(*aux, position);
    }
    FrameId accept = FrameCreate(hdr.frameId, 0x40000, INV_AUX_CHILD_ACCEPT_ALL, UiCtlBtnProc,
                                 (uintptr_t)TextEncodeId(TEXT_ACCEPT_ALL), u"AcceptAll");
    FrameAddClass(accept, UiCtlBtnProc, UI_CTL_BTN_SMALL);
    FrameSetForm(hdr.frameId, u"Inventory-Aux");
    // Removal messages are what empties the slots and finally closes the window, so it has to be
    // registered for them.
    FrameRegisterMsg(hdr.frameId, UI_MSG_BAG_ITEM_REMOVED);
}

// Rounds up to whole rows: 5 items give (5 + 3) / 4 = 2 and no items give 0. Taken items still
// count, so the window does not shrink while it is being emptied.
unsigned AuxRows(const InvAuxiliaryWindow& aux) {
    return (aux.items.Count() + AUX_COLUMNS - 1) / AUX_COLUMNS;
}

// The grid from the top, four to a row; the button at the bottom right below it.
void AuxLayout(const InvAuxiliaryWindow& aux, const FrameMsgLayout& layout) {
    for (unsigned position = 0; position < aux.items.Count(); ++position) {
        // Y grows upward, so rows are counted down from the height. Position 5 is column 1 of row
        // 1: x is 41 and y is height - 48 - 50.
        Vec2 at = {AUX_STEP_X * (float)(position % AUX_COLUMNS),
                   layout.height - AUX_CELL.y - AUX_STEP_Y * (float)(position / AUX_COLUMNS)};
        FrameSetRect(FrameGetChild(aux.frameId, position + INV_AUX_FIRST_SLOT), at, AUX_CELL);
    }
    FrameId accept = FrameGetChild(aux.frameId, INV_AUX_CHILD_ACCEPT_ALL);
    Vec2 size = FrameGetPreferredSize(accept);
    // The button keeps to the right edge, but in a window narrower than itself it starts at 0
    // instead of at a negative x.
    FrameSetRect(accept, {std::max(layout.width - size.x, 0.0f), 0}, size);
}

// Four columns are 41 * 3 + 39 = 162 wide, with no gap after the last, unless the button is wider.
// Two rows take 100 in height plus the button.
void AuxMeasure(const InvAuxiliaryWindow& aux, const FrameMsgMeasure& measure) {
    Vec2 accept = FrameGetPreferredSize(FrameGetChild(aux.frameId, INV_AUX_CHILD_ACCEPT_ALL));
    measure.size[0] = std::max(AUX_STEP_X * (AUX_COLUMNS - 1) + AUX_CELL.x, accept.x);
    measure.size[1] = AUX_STEP_Y * (float)AuxRows(aux) + accept.y;
}

// An item taken out of the bag; false once the window destroyed itself.
bool AuxRemoved(InvAuxiliaryWindow* aux, const uint32_t* change) {
    // The message words are the inventory, the item and the bag slot. Removals from another
    // inventory or bag leave this window untouched.
    if (!InvIsPlayerInventory(change[0]) || change[2] != AUX_BAG_SLOT) return true;
    bool known = false;
    for (unsigned position = 0; position < aux->items.Count(); ++position) {
        if (aux->items[position] != change[1]) continue;
        aux->items[position] = 0;
        AuxSetUp(*aux, position);
        if (aux->count) --aux->count;
        known = true;
    }
    if (!known) LogMsgA(LOG_TYPE_ERROR, "InvAuxiliary: removed item %u not shown", change[1]);
    // Zero items left ends the window. After FrameDestroy the state may no longer be used, which
    // is what the false result tells the caller.
    if (aux->count) return true;
    FrameDestroy(aux->frameId);
    return false;
}

// ---- The aggregate window ----

constexpr unsigned CARRIED_BAGS = 4;
constexpr unsigned PREF_FLAG_INVENTORY_COMBINE_BAGS = 87;
constexpr unsigned BAG_STYLE_APART = INV_BAG_STYLE_WIDE;
constexpr unsigned BAG_STYLE_COMBINED = INV_BAG_STYLE_NO_TITLE | INV_BAG_STYLE_WIDE | INV_BAG_STYLE_CONTINUOUS;
constexpr float BAG_GAP = 4;
// A continuous panel with no row of its own measures 1 high.
constexpr float NO_ROW = 1.0001f;

// Read afresh by each layout, measure and build. Panels keep the style they were created with, so
// a change of the preference also needs Build.
bool Combined() {
    return PrefGetFlag(PREF_FLAG_INVENTORY_COMBINE_BAGS);
}

// Layout callback of the bag list: stacks the panels from the top left down, each FrameSetMargins
// call lowering the top margin by the panel just placed.
void ArrangeBags(const TArray<FrameId>& bags, const void* data) {
    const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
    MathRect margins = {0, 0, layout.width, layout.height};
    bool combined = Combined();
    for (unsigned i = 0; i < bags.Count(); ++i) {
        // In combined mode a panel without a row of its own must take no space, so the top margin
        // is put back to this value and the next panel starts at the same height. The limit lies
        // slightly above 1 to absorb float rounding.
        float top = margins.y1;
        FrameMarginsParams params = {};
        FrameSetMargins(bags[i], TOP | LEFT | STACK_V, &margins, &params);
        if (!combined)
            FrameMarginsInset(BAG_GAP, TOP, &margins);
        else if (params.placedHeight <= NO_ROW)
            margins.y1 = top;
    }
}

// Measuring counterpart of ArrangeBags; the gaps in both must agree or the scroll range is wrong.
void MeasureBags(const TArray<FrameId>& bags, const FrameMsgMeasure& measure) {
    MathRect margins = {0, 0, measure.width, measure.height};
    Vec2 occupied = {};
    bool combined = Combined();
    for (unsigned i = 0; i < bags.Count(); ++i) {
        FrameMarginsOccupy(bags[i], TOP | LEFT | STACK_V, &margins, &occupied, nullptr);
        if (!combined) occupied.y += BAG_GAP;
    }
    // A gap was added after each panel, and the last one is taken off again: three bags have two
    // gaps, 8 in all. With no bags the result would be -4, hence the floor at 0.
    if (!combined) occupied.y = std::max(occupied.y - BAG_GAP, 0.0f);
    measure.size[0] = occupied.x;
    measure.size[1] = occupied.y;
}

// Holds a scrolling view whose content is a frame list, and the list's items are the bag panels.
// The class itself has no fields: the list is looked up when needed and the panels follow from the
// current bags.
class CInvAggregate : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        FrameSetMouseFlags(m_frameId, MOUSE_FLAG_MOUSE, 0);
        FrameGamepadSetFlags(m_frameId, GAMEPAD_FLAG_NAVIGATE, 0);
        const CtlViewFrame content = {0, CtlFrameListProc, 0};
        FrameId view = FrameCreate(m_frameId, CTL_VIEW_STYLE_SCROLL_ON_RIGHT, INV_AGGREGATE_CHILD_VIEW, UiCtlViewProc,
                                   (uintptr_t)&content, nullptr);
        CtlViewSetScrollStep(view, 2);
        FrameId list = CtlViewGetContent(view);
        CtlFrameListSetSpacing(list, ArrangeBags);
        // Despite the name of this setter, the callback filters nothing; it reports the size that
        // the stacked panels need.
        CtlFrameListSetItemFilter(list, MeasureBags);
        FrameSetDefSize(m_frameId, 240, 200);
        FrameSetMaxSize(m_frameId, 665, 765);
        for (unsigned code : {UI_MSG_BAG_ADDED, UI_MSG_BAGS_SWAPPED, UI_MSG_BAG_REMOVED, UI_MSG_PREF_FLAG_CHANGED})
            FrameRegisterMsg(m_frameId, code);
        // Last, since the panels go into the list created above and are to be arranged by its two
        // callbacks.
        Build();
    }
    // A panel that changed its size has rebuilt its own slots; the list only lays the panels out again.
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode != INV_AGGREGATE_CHILD_VIEW || notify.notifyId != CTL_FRAME_LIST_NOTIFY_ITEM) return;
        // The list wraps a panel's notification inside its own, so the panel's id is read from the
        // inner FrameMsgNotify.
        if (((const FrameMsgNotify*)notify.data)->notifyId == INV_BAG_NOTIFY_RESIZED) FrameUpdateRect(List());
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        FrameSetRect(FrameGetChild(m_frameId, INV_AGGREGATE_CHILD_VIEW), {0, 0}, {layout.width, layout.height});
    }
    // The window asks for just what the view prefers within the space offered, as it has no border
    // or other children of its own.
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 size = FrameGetPreferredSizeWithin(FrameGetChild(m_frameId, INV_AGGREGATE_CHILD_VIEW),
                                                {measure.width, measure.height});
        measure.size[0] = size.x;
        measure.size[1] = size.y;
    }
    // The first word means different things: a preference number for the flag message, an
    // inventory for the bag messages. Other preferences and other inventories are ignored, which
    // avoids needless rebuilding. A newly registered message must fit one of these two forms.
    void OnUiMsg(unsigned msgId, const uint32_t* words) {
        if (msgId == UI_MSG_PREF_FLAG_CHANGED ? words[0] == PREF_FLAG_INVENTORY_COMBINE_BAGS
                                              : InvIsPlayerInventory(words[0]))
            Build();
    }

private:
    FrameId List() const { return CtlViewGetContent(FrameGetChild(m_frameId, INV_AGGREGATE_CHILD_VIEW)); }
    void Build() {
        FrameId list = List();
        CtlBtnClick(list);
        if (!ItemCliHasPlayerInventory()) return;
        unsigned style = Combined() ? BAG_STYLE_COMBINED : BAG_STYLE_APART;
        // Panels are keyed by bag slot and not by a running index, so with slot 1 empty the
        // remaining ones still have the codes 0, 2 and 3.
        for (unsigned bagSlot = 0; bagSlot < CARRIED_BAGS; ++bagSlot)
            if (ItemCliGetBagId((int)bagSlot)) CtlFrameListAddItem(list, style, bagSlot, InvBagProc, bagSlot);
    }
};

// ---- The upgrade window ----

constexpr unsigned NAME_PLAIN = 1, NAME_FULL = 65, INFO_FLAGS = 69;
constexpr unsigned TEXT_STYLE_NAME = 7;
constexpr TextStringId TEXT_PROMPT = 52391, TEXT_CANCEL = 24, TEXT_CONFIRM = 39909;
constexpr unsigned TEXT_STYLE = 0x300;
constexpr Vec2 IMAGE_SIZE = {52, 64};

// Reads the context once, while it is being created, and keeps nothing from it. Item names and
// pictures therefore do not follow later changes.
class CInvUpgrade : public CUiCtlPlacedFrame {
public:
    void OnFrameCreate(void* data) override {
        const uintptr_t param = *(const uintptr_t*)data;
        ASSERT_TEXT(param, "msg.createParam");
        const InvUpgradeContext& context = *(const InvUpgradeContext*)param;
        FrameId prompt = FrameCreate(m_frameId, TEXT_STYLE, INV_UPGRADE_CHILD_PROMPT, CtlTextMlProc, 0, nullptr);
        CtlTextMlSetCodedText(prompt, TextEncode(TEXT_PROMPT, 10, Name(context.upgradeItem, NAME_PLAIN), 11,
                                                 Name(context.targetItem, NAME_FULL), 0u));
        // An unknown result item is passed as 0, and its description below is skipped, so the
        // window still opens when the client lacks the item.
        const GmCtlItemImageCreate image = {0, 0, Known(context.resultItem) ? context.resultItem : 0, 0};
        FrameCreate(m_frameId, 0, INV_UPGRADE_CHILD_IMAGE, GmCtlItemImageProc, (uintptr_t)&image, nullptr);
        FrameId name = FrameCreate(m_frameId, TEXT_STYLE, INV_UPGRADE_CHILD_NAME, CtlTextMlProc, 0, nullptr);
        FrameSetTextStyle(name, TEXT_STYLE_NAME);
        CtlTextMlSetCodedText(name, Name(context.resultItem, NAME_FULL));
        FrameId info = FrameCreate(m_frameId, TEXT_STYLE, INV_UPGRADE_CHILD_INFO, CtlTextMlProc, 0, nullptr);
        if (Known(context.resultItem))
            if (const CodedString* text = ItemCliGetDescription(context.resultItem, INFO_FLAGS, 0))
                CtlTextMlSetCodedText(info, text);
        FrameCreate(m_frameId, BUTTON_STYLE, INV_UPGRADE_CHILD_CANCEL, UiCtlBtnProc,
                    (uintptr_t)TextEncodeId(TEXT_CANCEL), nullptr);
        FrameCreate(m_frameId, BUTTON_STYLE, INV_UPGRADE_CHILD_CONFIRM, UiCtlBtnProc,
                    (uintptr_t)TextEncodeId(TEXT_CONFIRM), nullptr);
    }
    // Every way out but the confirm button cancels the upgrade on the server.
    void OnFrameQueryClose(void*) override { ItemCliUpgradeCancel(); }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) return;
        if (notify.childCode == INV_UPGRADE_CHILD_CANCEL) {
            // FrameClose asks OnFrameQueryClose first, and that sends the cancellation, so none is
            // sent here.
            FrameClose(m_frameId);
        } else if (notify.childCode == INV_UPGRADE_CHILD_CONFIRM) {
            ItemCliUpgradeConfirm();
            // FrameDestroy is used because FrameClose would run OnFrameQueryClose and send a
            // cancellation right after the confirmation.
            FrameDestroy(m_frameId);
        }
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        // With no width or no height there is nothing to divide among the children, so they keep
        // their rectangles until a real size arrives.
        if (layout.width != 0 && layout.height != 0) CUiCtlPlacedFrame::OnFrameLayout(data);
    }

private:
    // Id 0 is ruled out before the lookup, so an absent item never reaches it.
    static bool Known(uint32_t itemId) { return itemId && InvItemKnown(itemId); }
    // Falls back to text 1 for an unknown item, so callers always have a coded string to insert.
    static const CodedString* Name(uint32_t itemId, unsigned flags) {
        return Known(itemId) ? ItemCliGetName({itemId, flags, 0}) : TextEncodeId(1);
    }
    // The prompt across the top, the two buttons at the bottom right, and between them the image with the name
    // and the description beside it. With occupied, only measures.
    void Place(MathRect* margins, Vec2* occupied) override {
        float s = FrameGetTextHeight(m_frameId) / 2;
        const UiMarginsPlacer place = {margins, occupied};
        auto put = [&](unsigned code, unsigned flags, FrameMarginsParams* params = nullptr) {
            place.Put(FrameGetChild(m_frameId, code), flags, params);
        };
        auto inset = [&](float distance, unsigned edges) { place.Inset(distance, edges); };
        put(INV_UPGRADE_CHILD_PROMPT, TOP | LEFT | STACK_V);
        inset(s, TOP);
        // Placing the buttons side by side moves the right margin inward. The horizontal margins
        // are saved here and restored afterwards, or the image and texts would lose the width of
        // Cancel as well.
        float left = margins->x0, right = margins->x1;
        put(INV_UPGRADE_CHILD_CANCEL, BOTTOM | RIGHT | STACK_H);
        inset(s, RIGHT);
        // Confirm lands left of Cancel. Its vertical stacking raises the bottom margin, which
        // keeps the middle area above the button row.
        put(INV_UPGRADE_CHILD_CONFIRM, BOTTOM | RIGHT | STACK_V);
        margins->x0 = left;
        margins->x1 = right;
        inset(s, TOP | BOTTOM | LEFT);
        FrameMarginsParams image = {FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT,
                                    IMAGE_SIZE.x, IMAGE_SIZE.y};
        // Stacked sideways, so the left margin moves past the image; the name and the description
        // then share the column to its right, the description taking what remains below the name.
        put(INV_UPGRADE_CHILD_IMAGE, TOP | LEFT | STACK_H, &image);
        inset(s, LEFT);
        put(INV_UPGRADE_CHILD_NAME, TOP | LEFT | STACK_V);
        inset(s, TOP);
        put(INV_UPGRADE_CHILD_INFO, TOP | LEFT);
    }
};

// Passes message ids from 0x10000000 up to the class's OnUiMsg once an instance exists, then
// continues with the normal handling. Since the message goes on afterwards, OnUiMsg must not
// destroy its own window.
template <class T> unsigned InstanceWithUiMsgs(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId >= 0x10000000 && hdr->param && *hdr->param)
        static_cast<T*>(UiCtlInstanceGet(*hdr))->OnUiMsg(hdr->msgId, (const uint32_t*)data);
    return UiCtlInstanceProc<T>(hdr, data, result);
}

} // namespace

unsigned InvAuxiliaryProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    // Class messages and create arrive before the window has its state, so they are dealt with
    // ahead of Aux, whose assertion they would fail.
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: return FrameDefProc(header, data, result);
    case FRAME_MSG_CREATE: AuxCreate(hdr); return FrameDefProc(header, data, result);
    }
    InvAuxiliaryWindow& aux = Aux(hdr);
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        // The struct was built by placement new in memory from ALLOC, so its destructor is called
        // by hand to release the item array before the block itself is freed.
        aux.~InvAuxiliaryWindow();
        MemFree(&aux);
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // Only sends the command; the slots are cleared later, as the removal messages come in,
        // and the last of them closes the window.
        if (notify.childCode == INV_AUX_CHILD_ACCEPT_ALL && notify.notifyId == CTL_BTN_NOTIFY_CLICK && aux.count)
            ItemCliAuxiliaryBagCommand(AUX_BAG_SLOT);
        break;
    }
    case FRAME_MSG_LAYOUT: AuxLayout(aux, *(const FrameMsgLayout*)data); return 0;
    case FRAME_MSG_MEASURE: AuxMeasure(aux, *(const FrameMsgMeasure*)data); return 0;
    case UI_MSG_BAG_ITEM_REMOVED:
        // After a false result aux is gone, so the procedure returns at once without passing the
        // message on for the destroyed frame.
        if (!AuxRemoved(&aux, (const uint32_t*)data)) return 0;
        break;
    }
    return FrameDefProc(header, data, result);
}

unsigned InvAggregateProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return InstanceWithUiMsgs<CInvAggregate>(hdr, data, result);
}

unsigned InvUpgradeProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CInvUpgrade>(hdr, data, result);
}
