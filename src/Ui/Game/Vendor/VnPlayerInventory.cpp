/*
 * Shows the player's items as a list of lists: each bag has a label and a sub-list, and each item
 * is an entry coded by its item id. VnPlayerInventoryProc builds a Pane on creation and then turns
 * messages into calls: inventory messages lead to Add, Remove and ItemChanged, bag buttons to
 * ShowBag, and clicks to Select. Hidden bags and filtered items keep their entries and are merely
 * not shown. Every selection change goes through Select, which keeps the Pane's two selection
 * fields in step and notifies the parent. Labels depend on which entries are shown, so UpdateLabel
 * follows each change to them.
 */
#include "Ui/Game/Vendor/VnPlayerInventory.h"

#include <iterator>
#include <new>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Items/GmGold.h"
#include "Ui/Game/Vendor/VnItem.h"

namespace {

constexpr unsigned CARRIED_BAGS = 5, NAME_BAG = 2;
constexpr unsigned ITEM_TYPE_BUNDLE = 6;
constexpr unsigned LABEL_STYLE = 0xA4000, VIEW_STYLE = 0x20000;
constexpr uint32_t HEADING_COLOR = 0xFFFFEAB8;
constexpr TextStringId TEXT_GOLD = 1043, TEXT_EQUIPPED = 1042, TEXT_EMPTY_BAG = 1041;
// Bags in walking order; the index of a bag in it.
const unsigned kBags[] = {VN_BAG_EQUIPPED, 0, 1, 2, 3, 4};
constexpr unsigned BAGS = std::size(kBags);

constexpr unsigned PLACED = FORM_CTL_BY_CODE | FORM_CTL_LEFT | FORM_CTL_TOP;
constexpr unsigned PANE_WIDTH = 340, PANE_HEIGHT = 300;
constexpr FrameFormControl kForm[] = {
    {VN_PLAYER_INVENTORY_CHILD_BAGS, 0, 0, 192, 32, PLACED, 0, 0},
    {VN_PLAYER_INVENTORY_CHILD_LIST, 0, 36, PANE_WIDTH, 236, PLACED | FORM_CTL_RIGHT, 0, 0},
    {VN_PLAYER_INVENTORY_CHILD_GOLD_TEXT, 0, 276, 110, 20, PLACED, 0, 0},
    {VN_PLAYER_INVENTORY_CHILD_GOLD, 114, 276, 120, 20, PLACED, 0, 0},
};

// Inverse of kBags: the equipped bag gives 0 and bag 3 gives 4, and kBags[4] is 3 again. The index
// is also the label's child code, and with 7 added the sub-list's, so bag 3 has label 4 and
// sub-list 11.
unsigned IndexOf(unsigned bag) {
    return bag == VN_BAG_EQUIPPED ? 0 : bag + 1;
}

// State of one pane, stored in the frame's parameter slot. selectedItem is 0 exactly when
// selectedBag is -1.
struct Pane {
    FrameId frameId;
    VnItemFilterProc filter;
    uintptr_t filterData;
    FrameProc entryProc;
    int selectedBag; // -1: none
    uint32_t selectedItem;

    FrameId Content() const { return CtlViewGetContent(FrameGetChild(frameId, VN_PLAYER_INVENTORY_CHILD_LIST)); }
    FrameId Label(unsigned bag) const { return FrameGetChild(Content(), IndexOf(bag)); }
    FrameId SubList(unsigned bag) const {
        return FrameGetChild(Content(), IndexOf(bag) + VN_PLAYER_INVENTORY_CHILD_SUBLIST);
    }
    bool Checked(unsigned bag) const {
        return VnBagSelectIsSelected(FrameGetChild(frameId, VN_PLAYER_INVENTORY_CHILD_BAGS), bag);
    }
};

// Messages handled through this need the Pane that Build stores, so they may not come before
// creation or after destruction.
Pane& Get(const FrameMsgHdr& hdr) {
    ASSERT(*hdr.param);
    return *(Pane*)*hdr.param;
}

// Without a filter nothing is hidden.
bool Hidden(const Pane& pane, uint32_t itemId) {
    return pane.filter && pane.filter(itemId, pane.filterData);
}

// Writes the heading of a bag: a fixed text for the equipped items, otherwise the bag item's name.
// With no bag item, or one whose details are not there yet, text 1 is used.
void UpdateLabel(const Pane& pane, unsigned bag) {
    const CodedString* text = TextEncodeId(TEXT_EQUIPPED);
    if (bag != VN_BAG_EQUIPPED) {
        uint32_t bagItem = ItemCliHasPlayerInventory() ? ItemCliGetBagItemId((int)bag) : 0;
        text = bagItem && ItemCliValidate(bagItem) && ItemCliHasDetail(bagItem) ? ItemCliGetName({bagItem, NAME_BAG, 0})
                                                                                : TextEncodeId(1);
    }
    FrameId list = pane.SubList(bag);
    FrameId shown = 0;
    // shown stays 0 when the sub-list has no shown entry. Filtered items do not count, so a bag
    // with three items that are all hidden is labelled as empty.
    CtlFrameListGetRelatedShownItem(list, CTL_FRAME_LIST_FIRST, 0, &shown, nullptr);
    if (!shown) text = TextEncode(TEXT_EMPTY_BAG, 10, text, 0);
    CtlTextSetCodedText(pane.Label(bag), text);
}

void ShowBag(const Pane& pane, unsigned bag, bool show) {
    FrameShow(pane.Label(bag), show);
    FrameShow(pane.SubList(bag), show);
    if (show) UpdateLabel(pane, bag);
}

// The entry's frame, 0 when the item is not listed in that bag.
FrameId Entry(const Pane& pane, unsigned bag, uint32_t itemId) {
    return CtlFrameListGetItemFrameId(pane.SubList(bag), itemId);
}

// Moves the selection; item 0 clears it. A nonzero item must already have an entry in the given
// bag, because the entry is messaged and queried without a further check.
void Select(Pane* pane, int bag, uint32_t itemId) {
    if (itemId == pane->selectedItem) return;
    // The old entry is looked up with the old bag, so this must come before the fields are
    // overwritten. It may be gone already, in which case there is nothing to deselect.
    if (pane->selectedItem)
        if (FrameId old = Entry(*pane, (unsigned)pane->selectedBag, pane->selectedItem))
            FrameSendMsg(old, VN_ITEM_MSG_DESELECT, nullptr, nullptr);
    // Both fields are set before the parent is notified, so a handler that comes back into the
    // pane meets the new selection.
    pane->selectedItem = itemId;
    pane->selectedBag = itemId ? bag : -1;
    if (!itemId) {
        FrameNotify(pane->frameId, VN_PLAYER_INVENTORY_NOTIFY_SELECTED, nullptr, nullptr);
        return;
    }
    FrameId entry = Entry(*pane, (unsigned)bag, itemId);
    FrameSendMsg(entry, VN_ITEM_MSG_SELECT, nullptr, nullptr);
    VnItemInfo info = {};
    VnItemGetInfo(entry, &info);
    FrameNotify(pane->frameId, VN_PLAYER_INVENTORY_NOTIFY_SELECTED, &info, nullptr);
}

// The first shown entry of a bag in the relation to the sibling; 0 for none.
uint32_t Shown(const Pane& pane, unsigned bag, unsigned relation, uint32_t sibling) {
    // Add registers entries under their item id, so the code returned here is the item's id.
    unsigned code = 0;
    FrameId item = 0;
    CtlFrameListGetRelatedShownItem(pane.SubList(bag), relation, sibling, &item, &code);
    return item ? code : 0;
}

// After the selected item went away or its bag was hidden: forward from it, then backward.
void SelectNext(Pane* pane) {
    // With no selection the walk starts at the equipped items and takes the first shown entry of a
    // checked bag. Otherwise it starts with the entry after the selected one, which must therefore
    // still be in its list.
    bool none = !pane->selectedItem;
    unsigned start = none ? 0 : IndexOf((unsigned)pane->selectedBag);
    uint32_t hit = none ? Shown(*pane, VN_BAG_EQUIPPED, CTL_FRAME_LIST_FIRST, 0)
                        : Shown(*pane, kBags[start], CTL_FRAME_LIST_NEXT, pane->selectedItem);
    // Without a selection the hit comes from the equipped items and counts only if their button is
    // on.
    if (hit && (!none || pane->Checked(VN_BAG_EQUIPPED))) return Select(pane, (int)kBags[start], hit);
    // With the selection in bag 1, start is 2 and this tries bags 2, 3 and 4, taking the first
    // shown entry of each.
    for (unsigned i = start + 1; i < BAGS; ++i)
        if (pane->Checked(kBags[i]))
            if (uint32_t first = Shown(*pane, kBags[i], CTL_FRAME_LIST_FIRST, 0))
                return Select(pane, (int)kBags[i], first);
    // Starting from the equipped items, the loop above has already covered every bag, so there is
    // nothing behind to look for.
    if (none) return;
    if (uint32_t previous = Shown(*pane, kBags[start], CTL_FRAME_LIST_PREV, pane->selectedItem))
        return Select(pane, (int)kBags[start], previous);
    for (unsigned step = 1; step < BAGS; ++step) {
        // Adding BAGS first keeps the unsigned value from going below zero. With start 2 the
        // indexes run 1, 0, 5, 4, 3, that is bag 0, the equipped items, then bags 4, 3 and 2,
        // taking the last entry of each.
        unsigned i = (start + BAGS - step) % BAGS;
        if (pane->Checked(kBags[i]))
            if (uint32_t last = Shown(*pane, kBags[i], CTL_FRAME_LIST_LAST, 0))
                return Select(pane, (int)kBags[i], last);
    }
    Select(pane, -1, 0);
}

// Puts an item's entry into a bag's sub-list. Id 0, as for a slot without an item, invalid ids and
// bundles are skipped.
void Add(Pane* pane, unsigned bag, uint32_t itemId) {
    if (!itemId || !ItemCliValidate(itemId) || ItemCliGetData(itemId)->type == ITEM_TYPE_BUNDLE) return;
    FrameId list = pane->SubList(bag);
    // An item that is already listed loses its old entry first, so that its id occurs once in the
    // sub-list.
    if (CtlFrameListGetItemFrameId(list, itemId)) CtlSendValue86(list, itemId);
    const VnItemInfo info = {itemId};
    CtlFrameListAddItem(list, 0, itemId, pane->entryProc, (uintptr_t)&info);
    bool hidden = Hidden(*pane, itemId);
    // A filtered item still gets an entry, so that ItemChanged can show it later without building
    // a new one.
    if (hidden) CtlFrameListShowItem(list, itemId, false);
    UpdateLabel(*pane, bag);
    // The first visible item of a checked bag becomes the selection when there is none; an
    // existing selection is left alone.
    if (!pane->selectedItem && pane->Checked(bag) && !hidden) Select(pane, (int)bag, itemId);
    FrameNotify(pane->frameId, VN_PLAYER_INVENTORY_NOTIFY_ADDED, (void*)(uintptr_t)itemId, nullptr);
}

void Remove(Pane* pane, unsigned bag, uint32_t itemId) {
    FrameId list = pane->SubList(bag);
    if (!CtlFrameListGetItemFrameId(list, itemId)) return;
    // The next selection is sought before the entry is taken out, because SelectNext looks for
    // neighbours relative to it. If it finds none, the selection is cleared.
    if (itemId == pane->selectedItem) SelectNext(pane);
    CtlSendValue86(list, itemId);
    UpdateLabel(*pane, bag);
}

// Inventory messages can concern other inventories, and the id is compared only when the player
// has one.
bool PlayerInventory(uint32_t inventory) {
    return ItemCliHasPlayerInventory() && inventory == ItemCliGetPlayerInventory();
}

// Creates the Pane and its children, then fills the lists. The Pane goes into the slot first,
// since Add notifies the parent, which may query the pane at once.
void Build(const FrameMsgHdr& hdr, const VnPlayerInventoryCreate& create) {
    Pane* pane = new (ALLOC(sizeof(Pane))) Pane{hdr.frameId, create.filter, create.filterData, create.entryProc, -1, 0};
    *hdr.param = pane;
    FrameId goldText =
        FrameCreate(hdr.frameId, 0x10000, VN_PLAYER_INVENTORY_CHILD_GOLD_TEXT, CtlTextProc, 0, u"TxtGold");
    CtlTextSetCodedText(goldText, TextEncodeId(TEXT_GOLD));
    FrameSendMsg(goldText, CTL_TEXT_MSG_SET_COLOR, (void*)&HEADING_COLOR, nullptr);
    FrameCreate(hdr.frameId, 0xC000, VN_PLAYER_INVENTORY_CHILD_GOLD, GmGoldProc, 0, u"GoldInv");
    FrameCreate(hdr.frameId, create.bagSelectStyle, VN_PLAYER_INVENTORY_CHILD_BAGS, VnBagSelectProc, 0, u"BagSelect");
    // The view scrolls a single frame list, and that list holds the labels and sub-lists as its
    // items.
    const CtlViewFrame content = {0, CtlFrameListProc, 0};
    FrameId view = FrameCreate(hdr.frameId, VIEW_STYLE, VN_PLAYER_INVENTORY_CHILD_LIST, UiCtlViewProc,
                               (uintptr_t)&content, u"ListItems");
    FrameAddClass(view, UiCtlBorderProc, 0);
    FrameId list = CtlViewGetContent(view);
    // Label and sub-list are added in turn so that each label is directly followed by its bag's
    // items.
    for (unsigned bag : kBags) {
        CtlFrameListAddItem(list, LABEL_STYLE, IndexOf(bag), UiCtlLabelProc, 0);
        CtlFrameListAddItem(list, 0, IndexOf(bag) + VN_PLAYER_INVENTORY_CHILD_SUBLIST, CtlFrameListProc, 0);
    }
    // Reads the initial state from the bag buttons, which must exist by now. This comes before
    // filling, so the labels first read as empty and each Add corrects them.
    for (unsigned bag : kBags)
        ShowBag(*pane, bag, pane->Checked(bag));
    if (ItemCliHasPlayerInventory()) {
        uint32_t inventory = ItemCliGetPlayerInventory();
        for (unsigned slot = 0; slot < ITEM_EQUIP_SLOTS; ++slot) {
            // Required by the call; the value is not used.
            bool visible;
            Add(pane, VN_BAG_EQUIPPED, ItemCliGetEquippedItem(inventory, slot, &visible));
        }
        for (unsigned bag = 0; bag < CARRIED_BAGS; ++bag) {
            TArray<ItemId> items;
            ItemCliGetBagItems((int)bag, &items);
            for (unsigned i = 0; i < items.Count(); ++i)
                Add(pane, bag, items[i]);
        }
    }
    for (unsigned code : {UI_MSG_BAG_ITEM_ADDED, UI_MSG_ITEM_EQUIPPED, UI_MSG_BAG_ITEM_REMOVED, UI_MSG_ITEM_UNEQUIPPED,
                          UI_MSG_ITEM_CHANGED})
        FrameRegisterMsg(hdr.frameId, code);
    FrameRegisterForm(hdr.frameId, u"VnPlayerInventory", PANE_WIDTH, PANE_HEIGHT, std::size(kForm), kForm);
}

void BagsNotify(Pane* pane, const FrameMsgNotify& notify) {
    // data carries the bag number itself, not a pointer.
    unsigned bag = (unsigned)(uintptr_t)notify.data;
    if (notify.notifyId == VN_BAG_SELECT_NOTIFY_ON) {
        ShowBag(*pane, bag, true);
        if (!pane->selectedItem) SelectNext(pane);
    } else if (notify.notifyId == VN_BAG_SELECT_NOTIFY_OFF) {
        ShowBag(*pane, bag, false);
        if (pane->selectedItem && pane->selectedBag == (int)bag) {
            SelectNext(pane);
            // SelectNext looks within the same bag first without asking whether it is checked. A
            // selection that is still in the bag just switched off is therefore dropped.
            if (pane->selectedBag == (int)bag) Select(pane, -1, 0);
        }
    }
}

// A click arrives wrapped twice: the outer list reports its sub-list, whose data is the sub-list's
// own report, whose data is the entry's notification.
void ListNotify(Pane* pane, const FrameMsgNotify& notify) {
    if (notify.notifyId != CTL_FRAME_LIST_NOTIFY_ITEM) return;
    const FrameMsgNotify& sub = *(const FrameMsgNotify*)notify.data;
    // Sub-list code 10 gives index 3, which is bag 2. A label's code is below 7, so the unsigned
    // subtraction wraps to a huge number and the range check rejects it.
    unsigned index = sub.childCode - VN_PLAYER_INVENTORY_CHILD_SUBLIST;
    if (sub.notifyId != CTL_FRAME_LIST_NOTIFY_ITEM || index >= BAGS) return;
    const FrameMsgNotify& entry = *(const FrameMsgNotify*)sub.data;
    if (entry.notifyId == VN_ITEM_NOTIFY_CLICK) Select(pane, (int)kBags[index], entry.childCode);
    if (entry.notifyId == VN_ITEM_NOTIFY_DOUBLE_CLICK)
        FrameNotify(pane->frameId, VN_PLAYER_INVENTORY_NOTIFY_ACTIVATE, (void*)(uintptr_t)entry.childCode, nullptr);
}

void ItemChanged(const Pane& pane, uint32_t itemId) {
    if (!ItemCliValidate(itemId)) return;
    uint32_t bag = ItemCliGetItemBag(itemId);
    if (bag >= CARRIED_BAGS || !Entry(pane, bag, itemId)) return;
    // The filter is asked again because a change to the item can change its answer; the label
    // follows, as the bag may now count as empty or not.
    CtlFrameListShowItem(pane.SubList(bag), itemId, !Hidden(pane, itemId));
    UpdateLabel(pane, bag);
}

} // namespace

unsigned VnPlayerInventoryProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    // These messages are handled before Get, because no Pane exists yet when they arrive.
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: return FrameDefProc(header, data, result);
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr.param);
        const VnPlayerInventoryCreate* create = (const VnPlayerInventoryCreate*)*(const uintptr_t*)data;
        ASSERT_TEXT(create, "createParam");
        Build(hdr, *create);
        return FrameDefProc(header, data, result);
    }
    }
    Pane& pane = Get(hdr);
    // The bag messages carry the inventory, the item and the bag; the equip messages are read for
    // the first two and the item change for its item alone. For other messages data is something
    // else and words must not be read.
    const uint32_t* words = (const uint32_t*)data;
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        // Pane has only plain fields, so freeing the memory without a destructor call is enough.
        MemFree(&pane);
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode == VN_PLAYER_INVENTORY_CHILD_BAGS) BagsNotify(&pane, notify);
        if (notify.childCode == VN_PLAYER_INVENTORY_CHILD_LIST) ListNotify(&pane, notify);
        break;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = PANE_WIDTH;
        measure.size[1] = PANE_HEIGHT;
        return 0;
    }
    case VN_PLAYER_INVENTORY_MSG_GET_ENTRY:
    case VN_PLAYER_INVENTORY_MSG_IS_SHOWN: {
        uint32_t itemId = (uint32_t)(uintptr_t)data;
        ASSERT(itemId && result);
        // Both queries look in the carried bags alone; an invalid item or one that lies elsewhere
        // answers 0.
        uint32_t bag = ItemCliValidate(itemId) ? ItemCliGetItemBag(itemId) : ITEM_BAG_SLOTS;
        FrameId entry = bag < CARRIED_BAGS ? Entry(pane, bag, itemId) : 0;
        if (hdr.msgId == VN_PLAYER_INVENTORY_MSG_GET_ENTRY)
            *(FrameId*)result = entry;
        else
            *(uint32_t*)result = entry && CtlFrameListIsItemShown(pane.SubList(bag), itemId);
        return 0;
    }
    case UI_MSG_BAG_ITEM_ADDED:
        if (PlayerInventory(words[0]) && words[2] < CARRIED_BAGS) Add(&pane, words[2], words[1]);
        break;
    case UI_MSG_BAG_ITEM_REMOVED:
        if (PlayerInventory(words[0]) && words[2] < CARRIED_BAGS) Remove(&pane, words[2], words[1]);
        break;
    case UI_MSG_ITEM_EQUIPPED:
        if (PlayerInventory(words[0])) Add(&pane, VN_BAG_EQUIPPED, words[1]);
        break;
    case UI_MSG_ITEM_UNEQUIPPED:
        if (PlayerInventory(words[0])) Remove(&pane, VN_BAG_EQUIPPED, words[1]);
        break;
    case UI_MSG_ITEM_CHANGED: ItemChanged(pane, words[0]); break;
    }
    return FrameDefProc(header, data, result);
}
