// The lists of a category page: base PvP items, or one kind of upgrade, filtered from the constant PvP tables by
// the page's slot and category, the agent's profession and the list's mask, kept sorted, with one selection that
// scrolls into view once every entry has its texts.
#include <initializer_list>
#include <new>

#include "Account/Cli/AccountCli.h"
#include "Base/Rtl/BitArray.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstChar.h"
#include "Const/ConstItem.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Common/GmApi.h"
#include "Ui/Game/Items/GmItemHelpers.h"
#include "Ui/Game/PvpItem/PvpItem.h"
#include "Ui/Game/PvpItem/PvpItemLocal.h"
#include "Ui/UiArt.h"

using namespace IPvpItem;

namespace {

constexpr unsigned HEADING_STYLE = 0, HEADING_TEXT_STYLE = 8, VIEW_STYLE = 0x20000;
constexpr unsigned TIMER_SCROLL = 1;
constexpr float SCROLL_DELAY = 0.25f;
constexpr TextStringId TEXT_UPGRADE_HEADING = 54505, TEXT_BASE_HEADING = 394, TEXT_NO_NAME = 100298;
constexpr uint32_t FLAG_PVP_MADE = 0x10, FLAG_PVP_KEEP = 0x10000000;
constexpr uint32_t UNLOCK_FLAG_HIDDEN = 0x1;
// Each of these means "no restriction" or "not set": profession 11 in a table row matches every
// profession, while NO_SLOT and NO_TYPE sit one past the last valid value.
constexpr unsigned ANY_PROFESSION = 11, NO_SLOT = ITEM_EQUIP_SLOTS, NO_TYPE = ITEM_TYPES;
// Table index 0 is reserved for the special entry. Fill starts at row 1, so no ordinary row can
// take this code.
constexpr unsigned SPECIAL = 0;

// One List exists per list frame, allocated on FRAME_MSG_CREATE, reached through the frame's param
// and freed on FRAME_MSG_DESTROY. The slot default can never equal a valid filter slot, so the
// first SetFilter always gets past its "nothing changed" test.
struct List {
    FrameId frameId;
    uint32_t agent = 0;
    unsigned page = 0;
    unsigned itemType = NO_TYPE;
    uint32_t listMask;
    // Counts ENTRY_NOTIFY_READY messages since the last filter change.
    unsigned ready = 0;
    unsigned profession = ANY_PROFESSION;
    // The number of ready reports still awaited as a total. Zero means that nothing is pending,
    // either because no rows were counted or because CheckReady has already fired.
    unsigned entryCount = 0;
    // Holds the table index that serves as the entry's code, not its position on screen, so
    // sorting does not disturb it. -1 means no selection.
    int selected = -1;
    bool upgrades;
    unsigned slot = NO_SLOT;
};

List& Get(const FrameMsgHdr& hdr) {
    ASSERT(*hdr.param);
    return *(List*)*hdr.param;
}

FrameId View(const List& list) {
    return FrameGetChild(list.frameId, PVP_ITEM_LIST_CHILD_VIEW);
}
FrameId Entries(const List& list) {
    return CtlViewGetContent(View(list));
}

bool HasEntries(const List& list) {
    return !CtlFrameListIsEmpty(Entries(list));
}

void Highlight(const List& list, int index, bool on) {
    if (FrameId entry = CtlFrameListGetItemFrameId(Entries(list), (unsigned)index))
        FrameSendMsg(entry, ENTRY_MSG_HIGHLIGHT, (void*)(uintptr_t)on, nullptr);
}

// Only the requested index is compared with the current one. With 12 selected, a request for a
// filtered-out 40 may fall back to 12 as the first shown entry: its highlight goes off and on
// again, and the notification is still sent if asked for.
void Select(List* list, int index, bool notify) {
    if (index == list->selected) return;
    if (list->selected != -1) Highlight(*list, list->selected, false);
    if (index != -1) {
        FrameId entries = Entries(*list);
        // An entry that is absent or hidden cannot be selected. The first shown entry takes its
        // place, or -1 if none is shown, so callers must read list->selected to learn the result.
        if (!CtlFrameListGetItemFrameId(entries, (unsigned)index) ||
            !CtlFrameListIsItemShown(entries, (unsigned)index)) {
            FrameId first = 0;
            unsigned code = 0;
            CtlFrameListGetRelatedShownItem(entries, CTL_FRAME_LIST_FIRST, 0, &first, &code);
            index = first ? (int)code : -1;
        }
        if (index != -1) Highlight(*list, index, true);
    }
    list->selected = index;
    if (notify) FrameNotify(list->frameId, PVP_ITEM_LIST_NOTIFY_SELECTED, (void*)(intptr_t)index, nullptr);
}

// The special base entry shows while the slot holds an item that the window may replace or keep.
void UpdateSpecial(const List& list) {
    FrameId entries = Entries(list);
    if (!CtlFrameListGetItemFrameId(entries, SPECIAL)) return;
    bool show = false;
    if (uint32_t item = EquippedItem(list.agent, list.slot)) {
        uint32_t flags = ItemCliGetData(item)->flags;
        // Both flag bits are needed in the first case: 0x10000010 passes, 0x10 alone does not. The
        // second case matches the early return in Fill, where another agent's pages above 2 get no
        // table rows and the special entry is all that can be offered.
        show = ((flags & FLAG_PVP_MADE) && (flags & FLAG_PVP_KEEP)) ||
               (list.agent != CharCliAgentGetControlled() && list.page > 2);
    }
    CtlFrameListShowItem(entries, SPECIAL, show);
}

// Masks match when they share at least one bit: a row with 0x6 passes a list with 0x2. Rows
// without a fileId are skipped before anything else is tested.
bool RowWanted(const List& list, unsigned index) {
    if (!list.upgrades) {
        const ItemPvpItem* item = ConstItemPvpGetItem(index);
        if (!item->fileId || !(item->listMask & list.listMask)) return false;
        if (item->profession != ANY_PROFESSION && item->profession != list.profession) return false;
        // The slot alone is not enough, because PvpItemPageSlot gives pages 0 and 1 the same slot.
        // The category test separates them.
        return ItemCliTypeGetEquipSlot(item->itemType) == list.slot && PvpItemTypeInCategory(list.page, item->itemType);
    }
    const ItemPvpUnlock* unlock = ConstItemPvpGetUnlock(index);
    if (!unlock->fileId || (unlock->flags & UNLOCK_FLAG_HIDDEN) || !(unlock->listMask & list.listMask)) return false;
    if (unlock->profession != ANY_PROFESSION && unlock->profession != list.profession) return false;
    return UpgradeFits(list.itemType, unlock->itemType);
}

void AddEntry(const List& list, unsigned index, uint32_t equipped) {
    // This record is a local whose address is passed as the create parameter, so the pointer is
    // valid only until AddEntry returns.
    const EntryCreate create = {list.agent, index, equipped, list.slot};
    CtlFrameListAddItem(Entries(list), 0, index, list.upgrades ? UnlockEntryProc : ItemEntryProc, (uintptr_t)&create);
}

void Fill(List* list) {
    if (!list->upgrades && list->page > 2 && list->agent != CharCliAgentGetControlled()) return;
    // Must be read before the loop, whose own additions would also make the list non-empty. In a
    // base list the special entry is already there: with 20 wanted rows, entryCount becomes 21.
    bool hadEntry = HasEntries(*list);
    unsigned count = list->upgrades ? ITEM_PVP_UNLOCK_COUNT : ITEM_PVP_ITEM_COUNT;
    unsigned added = 0;
    for (unsigned index = 1; index < count; ++index) {
        if (!RowWanted(*list, index)) continue;
        AddEntry(*list, index, 0);
        ++added;
    }
    list->entryCount = added + (hadEntry ? 1 : 0);
}

void SetHeading(const List& list) {
    FrameId heading = FrameGetChild(list.frameId, PVP_ITEM_LIST_CHILD_HEADING);
    if (!list.upgrades) {
        CtlTextSetCodedText(heading, TextEncodeId(TEXT_BASE_HEADING));
        FrameShow(heading, 1);
        return;
    }
    uint32_t text = GmApiItemTypeTextId(list.itemType, list.listMask);
    // An upgrade type without a name of its own hides the heading. A later type with a name shows
    // it again.
    FrameShow(heading, text != TEXT_NO_NAME);
    if (text != TEXT_NO_NAME) CtlTextSetCodedText(heading, TextEncode(TEXT_UPGRADE_HEADING, 10, TextEncodeId(text), 0));
}

void SetFilter(List* list, const PvpItemListFilter& filter) {
    ASSERT_TEXT(filter.slot < ITEM_EQUIP_SLOTS, "msg.slot < ITEM_EQUIP_SLOTS");
    // AgentProfession answers CHAR_PROFESSIONS for an agent it cannot resolve, and that value
    // fails here, so it must be handled before a filter is sent.
    ASSERT_TEXT(filter.profession < CHAR_PROFESSIONS, "msg.profession < CHAR_PROFESSIONS");
    // An unchanged filter returns early and keeps the entries and the selection. The item type
    // counts only for upgrades, since RowWanted does not read it for base items; the page is not
    // compared.
    if (filter.agent == list->agent && filter.slot == list->slot && filter.profession == list->profession &&
        (!list->upgrades || filter.itemType == list->itemType))
        return;
    // The fields are stored first because SetHeading, AddEntry, UpdateSpecial and Fill all read
    // the filter from the list.
    list->agent = filter.agent;
    list->page = filter.page;
    list->itemType = filter.itemType;
    list->profession = filter.profession;
    list->slot = filter.slot;
    SetHeading(*list);
    // Reset before entries are added, so that a report arriving during AddEntry is kept. While
    // entryCount is still 0, such a report is counted but triggers nothing.
    list->ready = 0;
    list->entryCount = 0;
    // The old selection is dropped without a notification; the owner is not told that it became
    // -1.
    Select(list, -1, false);
    CtlBtnClick(Entries(*list));
    if (!list->upgrades) {
        AddEntry(*list, SPECIAL, EquippedItem(list->agent, list->slot));
        UpdateSpecial(*list);
    }
    Fill(list);
    // Upgrades get their special entry after the rows, and only if the list has entries by then.
    // Fill has set entryCount already, so this entry is not part of that total.
    if (list->upgrades && HasEntries(*list)) AddEntry(*list, SPECIAL, 0);
    FrameInvalidateRect(list->frameId);
}

// The next sibling is looked up from the current entry after its message returns, so a handler
// must not destroy the entry it runs on.
void SendEveryEntry(const List& list, unsigned msgId, void* data) {
    FrameId entries = Entries(list);
    for (FrameId entry = FrameGetRelative(entries, FRAME_REL_CHILD_FIRST, 0); entry;
         entry = FrameGetRelative(entries, FRAME_REL_CHILD_NEXT, entry))
        FrameSendMsg(entry, msgId, data, nullptr);
}

// With entryCount at 21, the 20th report returns here and the 21st starts the timer. Clearing
// entryCount makes this happen once per filter; later reports find 0 and do nothing.
void CheckReady(List* list) {
    if (!list->entryCount || list->ready < list->entryCount) return;
    list->entryCount = 0;
    FrameSetTimer(list->frameId, TIMER_SCROLL, SCROLL_DELAY);
}

// Brings the selected entry to the top of the view; until the view shows its entries laid out, asks again later.
void ScrollToSelection(const List& list) {
    // Also ends the retry cycle below: once the selection is gone, the timer is not set again.
    if (list.selected == -1) return;
    FrameId view = View(list);
    MathRect rect;
    CtlFrameListGetItemRect(Entries(list), (unsigned)list.selected, &rect);
    if (!FrameIsVisible(view) || rect.y1 <= rect.y0) {
        FrameSetTimer(list.frameId, TIMER_SCROLL, SCROLL_DELAY);
        return;
    }
    Vec2 top = FrameMapPoint(0, {rect.x0, rect.y1}, view);
    Vec2 size;
    FrameGetRect(view, nullptr, &size, nullptr, nullptr);
    CtlViewScrollData scroll;
    CtlViewGetVertScroll(view, &scroll);
    // The view's y axis grows upward, so size.y - top.y is the distance from the view's top edge
    // down to the entry's top. In a view 300 high, an entry top at y = -100 and a position of 50
    // give 50 + 400 = 450, which is then clamped to the scroll range.
    int position = scroll.position + (int)(size.y - top.y);
    position = position < scroll.min ? scroll.min : position > scroll.max ? scroll.max : position;
    CtlViewSetVertScrollPos(view, (unsigned)position);
}

// The window's choice (the worn item's upgrade, known late or early) comes into view as it would had the list been
// built with it: once every entry has its texts.
void SelectFromWindow(List* list, int index) {
    int before = list->selected;
    Select(list, index, false);
    // A non-zero entryCount means CheckReady will still start the timer itself. At zero that
    // moment has passed or will not come, so it is started here. The result is compared, not the
    // request, because Select may fall back to another entry.
    if (list->selected != before && list->selected != -1 && !list->entryCount)
        FrameSetTimer(list->frameId, TIMER_SCROLL, SCROLL_DELAY);
}

void OnItemMessage(List* list, unsigned msgId, const uint32_t* words) {
    // The first word names the inventory, so changes to other agents' equipment are ignored.
    // Upgrade lists do not track the worn item.
    if (list->upgrades || !list->agent || words[0] != GmItemGetAgentEquipment(list->agent)) return;
    FrameId special = CtlFrameListGetItemFrameId(Entries(*list), SPECIAL);
    if (!special) return;
    if (msgId == UI_MSG_ITEM_EQUIPPED) {
        if (words[2] != list->slot) return;
        FrameSendMsg(special, ENTRY_MSG_SET_EQUIPPED, (void*)(uintptr_t)words[1], nullptr);
    } else if (EntryOf(special).equipped == words[1]) {
        // Removal and unequip messages are matched by item rather than by slot: the entry is
        // cleared only if it still shows that item.
        FrameSendMsg(special, ENTRY_MSG_SET_EQUIPPED, nullptr, nullptr);
    }
    UpdateSpecial(*list);
}

void OnEntryNotify(List* list, const FrameMsgNotify& notify) {
    switch (notify.notifyId) {
    case ENTRY_NOTIFY_CLICKED:
    // The notification data is the entry's index. Clicking the selected entry again sends nothing
    // further, because Select returns at once.
    case ENTRY_NOTIFY_CLICKED_ALT: Select(list, (int)(uintptr_t)notify.data, true); break;
    case ENTRY_NOTIFY_READY:
        ++list->ready;
        CheckReady(list);
        break;
    }
}

// Builds an empty list: page, slot and profession arrive with the first SetFilter. The mask and
// the upgrades flag are set only here and hold for the list's whole life.
void Create(List* list, const PvpItemListCreate& create) {
    list->agent = create.agent;
    list->listMask = create.listMask;
    list->upgrades = create.upgrades;
    FrameId heading = FrameCreate(list->frameId, HEADING_STYLE, PVP_ITEM_LIST_CHILD_HEADING, CtlTextProc, 0, nullptr);
    FrameSetTextStyle(heading, HEADING_TEXT_STYLE);
    const CtlViewFrame content = {0, CtlFrameListProc, 0};
    FrameCreate(list->frameId, VIEW_STYLE, PVP_ITEM_LIST_CHILD_VIEW, UiCtlViewProc, (uintptr_t)&content, nullptr);
    // The entry container lives inside the view, so the view has to be created before Entries can
    // find it.
    CtlFrameListSetSortHandler(Entries(*list), list->upgrades ? CompareUnlocks : CompareItems);
    FrameRegisterMsg(list->frameId, UI_MSG_ATTRIBUTE_CHANGED);
    if (!list->upgrades)
        for (unsigned msg : {UI_MSG_ITEM_EQUIPPED, UI_MSG_BAG_ITEM_REMOVED, UI_MSG_ITEM_UNEQUIPPED})
            FrameRegisterMsg(list->frameId, msg);
}

// The heading takes its text height off the top and the view fills what is left.
void Layout(List* list, const FrameMsgLayout& layout) {
    MathRect margins = {0, 0, layout.width, layout.height};
    FrameId heading = FrameGetChild(list->frameId, PVP_ITEM_LIST_CHILD_HEADING);
    FrameSetMargins(heading, LEFT | TOP | STACK_V, &margins, nullptr);
    FrameMarginsInset(FrameGetTextHeight(heading), TOP, &margins);
    FrameSetMargins(View(*list), FILL_H | FILL_V, &margins, nullptr);
    // Entries may all have reported before Fill set entryCount, and then no further report would
    // trigger the scroll. Checking again on layout catches that case.
    CheckReady(list);
}

} // namespace

unsigned PvpItemListProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    if (hdr.msgId == FRAME_MSG_CLASS_CREATE) {
        *((FrameMsgClassCreate*)data)->baseProc = UiPanelBorderProc;
        return 0;
    }
    if (!hdr.frameId) return FrameDefProc(header, data, result);
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        const PvpItemListCreate* create = (const PvpItemListCreate*)*(const uintptr_t*)data;
        ASSERT_TEXT(create, "msg.createParam");
        // The pointer is stored in the frame's param before Create runs, so a message that arrives
        // while the children are being built gets past the assert in Get.
        List* list = new (ALLOC(sizeof(List))) List();
        list->frameId = hdr.frameId;
        *hdr.param = list;
        Create(list, *create);
        break;
    }
    case FRAME_MSG_DESTROY: {
        // The default handling runs while the List is still alive, so messages sent during
        // teardown can still use it. Only then is it freed and the param cleared.
        unsigned answer = FrameDefProc(header, data, result);
        if (List* list = (List*)*hdr.param) {
            list->~List();
            FREE(list);
            *hdr.param = nullptr;
        }
        return answer;
    }
    case FRAME_MSG_LAYOUT: Layout(&Get(hdr), *(const FrameMsgLayout*)data); return 0;
    case FRAME_MSG_TIMER:
        if (((const FrameMsgTimer*)data)->code == TIMER_SCROLL) ScrollToSelection(Get(hdr));
        return 0;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // Entry notifications arrive wrapped: the outer one comes from the view, and its data
        // points to the entry's own notification.
        if (notify.childCode == PVP_ITEM_LIST_CHILD_VIEW && notify.notifyId == CTL_FRAME_LIST_NOTIFY_ITEM)
            OnEntryNotify(&Get(hdr), *(const FrameMsgNotify*)notify.data);
        return 0;
    }
    case PVP_ITEM_LIST_MSG_GET_SELECTION: *(int*)result = Get(hdr).selected; return 1;
    case PVP_ITEM_LIST_MSG_HAS_ENTRIES: *(bool*)result = HasEntries(Get(hdr)); return 1;
    case PVP_ITEM_LIST_MSG_SELECT: SelectFromWindow(&Get(hdr), (int)(intptr_t)data); return 1;
    case PVP_ITEM_LIST_MSG_SET_FILTER: SetFilter(&Get(hdr), *(const PvpItemListFilter*)data); return 1;
    case PVP_ITEM_LIST_MSG_REFRESH: SendEveryEntry(Get(hdr), ENTRY_MSG_REFRESH, nullptr); return 1;
    case UI_MSG_ATTRIBUTE_CHANGED: {
        List& list = Get(hdr);
        // Entries are refreshed before sorting because CompareItems reads their unmet state.
        // Upgrade order depends on unlock bits and keys, not on attributes, so those lists are not
        // sorted again.
        SendEveryEntry(list, ENTRY_MSG_REFRESH, nullptr);
        if (!list.upgrades) CtlFrameListSort(Entries(list));
        return 0;
    }
    case UI_MSG_ITEM_EQUIPPED:
    case UI_MSG_BAG_ITEM_REMOVED:
    case UI_MSG_ITEM_UNEQUIPPED: OnItemMessage(&Get(hdr), hdr.msgId, (const uint32_t*)data); return 0;
    }
    return FrameDefProc(header, data, result);
}

namespace IPvpItem {

bool IsUnlockLocked(unsigned unlockIndex) {
    ASSERT(unlockIndex < ITEM_PVP_UNLOCK_COUNT);
    const TBitArray* bits = AccountCliGetPvpUnlockBits();
    // Without unlock data every upgrade counts as locked.
    return !bits || !BitArrayTestBit(bits, unlockIndex);
}

// False means "not known to be met": it also covers a failed requirement lookup, no agent, an
// attribute out of range and attributes not yet received. A value equal to the rank is enough.
bool MeetsRequirement(uint32_t agent, unsigned pvpItemIndex) {
    uint32_t attribute, rank;
    if (!ItemCliGetPvpItemRequirement(pvpItemIndex, &attribute, &rank)) return false;
    // The agent's attributes may not have arrived yet.
    if (!agent || attribute >= CHAR_ATTRIBS || !CharCliAgentHasAttribs(agent)) return false;
    return CharCliAgentGetAttrib(agent, attribute)->value >= (int32_t)rank;
}

// A non-zero result puts a after b. The special entry comes first, then met requirements before
// unmet ones, then ascending index: 7 (unmet), 12 (met) and 0 end up as 0, 12, 7.
int CompareItems(FrameId a, FrameId b) {
    const Entry& ea = EntryOf(a);
    const Entry& eb = EntryOf(b);
    if ((ea.index == SPECIAL) != (eb.index == SPECIAL)) return eb.index == SPECIAL;
    if (ea.unmet != eb.unmet) return ea.unmet;
    return ea.index > eb.index;
}

// Unlocked upgrades come before locked ones, each group by ascending unlockKey. The special entry
// is never treated as locked, and its place among the unlocked ones comes from the key of table
// row 0.
int CompareUnlocks(FrameId a, FrameId b) {
    const Entry& ea = EntryOf(a);
    const Entry& eb = EntryOf(b);
    bool lockedA = ea.index != SPECIAL && IsUnlockLocked(ea.index);
    bool lockedB = eb.index != SPECIAL && IsUnlockLocked(eb.index);
    if (lockedA != lockedB) return lockedA;
    return ConstItemPvpGetUnlock(ea.index)->unlockKey > ConstItemPvpGetUnlock(eb.index)->unlockKey;
}

// The first argument is the list's item type and the second the upgrade row's; the relation is not
// symmetric. (12, 39) fits, (39, 12) does not. NO_TYPE accepts every row, and a type with no case,
// such as 28, accepts only its own.
bool UpgradeFits(unsigned t, unsigned u) {
    if (u == t || t == NO_TYPE) return true;
    switch (t) {
    case 2:
    case 5:
    case 15:
    case 27:
    case 32:
    case 35:
    case 36: return u == 37 || u == 38 || u == 40;
    case 4:
    case 7:
    case 13:
    case 16:
    case 19: return u == 0;
    case 12:
    case 24:
    case 39: return u == 39 || u == 40;
    case 22:
    case 26: return u == 37 || u == 40 || u == 41;
    default: return false;
    }
}

// Answers only for the controlled agent and for heroes. CHAR_PROFESSIONS stands for "unknown" and
// also replaces an out-of-range value, so results below it are valid.
unsigned AgentProfession(uint32_t agent) {
    if (!agent || (agent != CharCliAgentGetControlled() && !CharCliHeroGetByAgent(agent))) return CHAR_PROFESSIONS;
    uint32_t profession = CharCliAgentGetPrimaryProfession(agent);
    return profession < CHAR_PROFESSIONS ? profession : CHAR_PROFESSIONS;
}

// Returns 0 for no agent, a slot out of range, an inventory that is not present or an empty slot,
// so callers need only one test.
uint32_t EquippedItem(uint32_t agent, unsigned slot) {
    if (!agent || slot >= ITEM_EQUIP_SLOTS) return 0;
    uint32_t inventory = GmItemGetAgentEquipment(agent);
    if (!inventory || !ItemCliHasInventory(inventory)) return 0;
    bool visible;
    return ItemCliGetEquippedItem(inventory, slot, &visible);
}

} // namespace IPvpItem

unsigned PvpItemPageSlot(unsigned page) {
    // Pages 0 and 1 share slot 0; the other pages have a slot each, for example page 3 has slot 4.
    static const unsigned kSlot[PVP_ITEM_PAGES] = {0, 0, 1, 4, 2, 6, 3, 5};
    ASSERT(page < PVP_ITEM_PAGES);
    return kSlot[page];
}

// No item type is listed under two pages, so a base item appears in one category at most. An
// unknown page gives false here, whereas PvpItemPageSlot asserts.
bool PvpItemTypeInCategory(unsigned page, unsigned itemType) {
    switch (page) {
    case 0: return itemType == 5 || itemType == 15 || itemType == 26 || itemType == 32 || itemType == 35;
    case 1: return itemType == 2 || itemType == 22 || itemType == 27 || itemType == 28 || itemType == 36;
    case 2: return itemType == 12 || itemType == 24 || itemType == 39;
    case 3: return itemType == 16;
    case 4: return itemType == 7;
    case 5: return itemType == 13;
    case 6: return itemType == 19;
    case 7: return itemType == 4;
    default: return false;
    }
}
