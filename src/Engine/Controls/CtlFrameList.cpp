/*
 * Keeps child frames as a list, stacked from the top down in child order or placed by a handler
 * the caller installs. The CtlFrameList functions pack their arguments into messages for
 * CtlFrameListProc, and CtlFrameListSelectProc sits over it and adds a single selected item.
 * Measure and layout normally walk the children each time. With KEEP_SIZES and no such handlers
 * they use cached rows instead, so code that changes the children must either update those rows or
 * clear rowsValid, after which Slot reads them afresh on the next pass.
 */
#include "Engine/Controls/CtlFrameList.h"

#include <algorithm>
#include <cstring>

#include "Base/Rtl/Error.h"

namespace {

constexpr unsigned ITEM_STYLE = FRAME_STYLE_PARENT_LAYOUT | FRAME_STYLE_PARENT_FIRST;
constexpr unsigned ITEMS_RESERVED = 50;

// With KEEP_SIZES: an item in child order, its sizes in the list's two widths (size.y < 0: to be measured) and its
// top below the first row's, in an origin that stays while rows leave the front.
struct Row {
    FrameId item;
    bool shown;
    Vec2 size[2];
    float top;
    float placedTop, placedHeight, placedWidth; // what the item was last given (placedWidth < 0: never)
};
struct RowIndex {
    FrameId item; // first: the key TArray::FindSorted reads
    // Counts from the start of List::rows, the dead rows before head included, so dropping those
    // means lowering every entry.
    unsigned row;
};

struct List {
    FrameId frameId = 0;
    CtlFrameListArrangeProc arrange = nullptr;
    CtlFrameListMeasureProc measure = nullptr;
    CtlFrameListSortProc sort = nullptr;
    // With KEEP_SIZES the list keeps its rows while it hears of every change (its own messages, its items' rect
    // notices), so that adding a row or moving the first to the end measures and places only that row and those
    // shown: rows[head..] in child order, the sizes of each in the two widths last asked (a view measures its
    // content with and without its scroll bar) and their sums.
    bool rowsValid = false, adding = false, placeAll = false;
    // The slot used last; a new width replaces the other one. Starting at 1 sends the first width
    // to slot 0.
    unsigned lastSlot = 1;
    TArray<Row> rows;
    // Rows before head are stale copies left by RotateRow and must not be read.
    unsigned head = 0;
    TArray<RowIndex> index; // sorted by item
    float width[2] = {-1, -1};
    // Sums over measured rows only. A row's room is added when its size becomes known and taken
    // off before the size is forgotten.
    float total[2] = {0, 0};
    // Items still to be measured in each width. An entry may have become outdated, so Slot checks
    // each one against the rows.
    TArray<FrameId> unmeasured[2];
    TArray<FrameId> unplaced;
    // Tops are right for rows before topsFrom and were computed with the sizes of topsSlot, where
    // 2 stands for neither slot.
    unsigned topsFrom = 0, topsSlot = 2;
    // The rows placed in the shown part last time, and where the list's client was then.
    unsigned windowFirst = 0, windowEnd = 0;
    MathRect placedClient = {};
};
struct Selection {
    FrameId frameId = 0;
    bool selected = false;
    // Has a meaning only while selected is true; Clear leaves the old code in place.
    unsigned code = 0;
};

struct AddMsg {
    unsigned style, code;
    FrameProc proc;
    uintptr_t createParam;
};
struct RelatedMsg {
    unsigned relation, siblingCode;
    // Either result pointer may be null when the caller does not want that value.
    FrameId* item;
    unsigned* code;
};
struct MoveMsg {
    unsigned code, relation, siblingCode;
};
struct ShowMsg {
    unsigned code, show;
};
struct SelectionResult {
    unsigned selected, code;
};

List* GetList(const FrameMsgHdr& hdr) {
    List* list = (List*)*hdr.param;
    ASSERT(list);
    return list;
}
Selection* GetSelection(const FrameMsgHdr& hdr) {
    Selection* selection = (Selection*)*hdr.param;
    ASSERT(selection);
    return selection;
}

FrameId First(FrameId list) {
    return FrameGetRelative(list, FRAME_REL_CHILD_FIRST, 0);
}
FrameId Last(FrameId list) {
    return FrameGetRelative(list, FRAME_REL_CHILD_LAST, 0);
}
FrameId Next(FrameId list, FrameId item) {
    return FrameGetRelative(list, FRAME_REL_CHILD_NEXT, item);
}
FrameId Prev(FrameId list, FrameId item) {
    return FrameGetRelative(list, FRAME_REL_CHILD_PREV, item);
}
FrameId Item(FrameId list, unsigned code) {
    FrameId item = FrameGetChild(list, code);
    if (!item) FATAL("itemFrameId");
    return item;
}
unsigned Word(const void* data) {
    return (unsigned)(uintptr_t)data;
}

// The order decides where items stand, so each reordering asks for a new layout of the list.
void Move(FrameId list, FrameId item, unsigned order, FrameId sibling) {
    FrameSetSiblingOrder(item, order, sibling);
    FrameInvalidateRect(list);
}

// The items a layout or measure pass works on, in child order.
void Items(FrameId list, unsigned style, TArray<FrameId>* items) {
    items->SetCount(ITEMS_RESERVED, 0);
    for (FrameId item = First(list); item; item = Next(list, item))
        if ((style & CTL_FRAME_LIST_STYLE_KEEP_HIDDEN) || FrameIsShown(item)) items->Add(item);
}

// Moves one item to its sorted place, walking from where it is.
void SortItem(const List& list, FrameId x) {
    // Expects the other items to be in order already. The handler returns true when its first item
    // belongs after its second. With keys 1 5 2 3 7 and x the 5, the walk passes 2 and 3, stops at
    // 7 and relinks x once, after 3. Only if the next item is not out of order is the walk
    // backwards tried.
    FrameId id = list.frameId;
    FrameId n = Next(id, x);
    if (n && list.sort(x, n)) {
        FrameId last = n;
        for (FrameId m = Next(id, last); m && list.sort(x, m); m = Next(id, last))
            last = m;
        Move(id, x, FRAME_ORDER_AFTER, last);
        return;
    }
    FrameId p = Prev(id, x);
    if (!p || !list.sort(p, x)) return;
    FrameId first = p;
    for (FrameId m = Prev(id, first); m && list.sort(m, x); m = Prev(id, first))
        first = m;
    Move(id, x, FRAME_ORDER_BEFORE, first);
}

// Equal keys at either end go to that end without a walk.
void SortInsert(const List& list, FrameId item) {
    FrameId id = list.frameId, first = First(id), last = Last(id);
    // The item itself may already be first or last, and is then not compared with itself. An item
    // equal to the first goes before it: a new 2 added to 2 4 6 becomes the first of the two.
    if (first && first != item && !list.sort(item, first))
        Move(id, item, FRAME_ORDER_BEFORE, first);
    else if (last && last != item && !list.sort(last, item))
        Move(id, item, FRAME_ORDER_AFTER, last);
    else
        SortItem(list, item);
}

// A stable sort of the child order. The handler says whether its first item belongs after the second, so an item
// goes before another only when the other belongs after it: equal items keep their order, as a merge of the live
// child order that takes from the left run unless its item belongs after the right one leaves them. The ids are
// sorted in an array and the frames relinked once from the first that moved: every step through the frame
// system's lists costs more than a comparison.
void SortAll(const List& list) {
    FrameId id = list.frameId;
    TArray<FrameId> buffers;
    FrameGetChildren(id, &buffers);
    const unsigned count = buffers.Count();
    if (count < 2) return;
    // The original order, then the sorted one.
    buffers.SetCount(2 * count);
    const FrameId* original = buffers.Ptr();
    FrameId* sorted = buffers.Ptr() + count;
    MemCopy(sorted, original, count * sizeof(FrameId));
    // The handler answers "a after b" while the sort asks "a before b", hence the swapped
    // arguments. Passing them straight would reverse the order.
    std::stable_sort(sorted, sorted + count, [&list](FrameId a, FrameId b) { return list.sort(b, a) != 0; });
    unsigned k = 0;
    while (k < count && sorted[k] == original[k])
        ++k;
    if (k == count) return; // nothing moved
    // Only the part that differs is relinked: 1 2 5 3 sorts to 1 2 3 5, so k is 2 and the frames 3
    // and 5 are set after 2. With k at 0 there is no item to follow and 0 is passed.
    FrameSetChildOrder(id, k ? sorted[k - 1] : 0, sorted + k, count - k);
    FrameInvalidateRect(id);
}

void Related(FrameId list, const RelatedMsg& msg, bool shownOnly) {
    FrameId item = 0;
    bool forward = true;
    switch (msg.relation) {
    // Next and previous need an existing sibling code and end in FATAL without one; first and last
    // ignore it.
    case CTL_FRAME_LIST_NEXT: item = Next(list, Item(list, msg.siblingCode)); break;
    case CTL_FRAME_LIST_PREV:
        item = Prev(list, Item(list, msg.siblingCode));
        forward = false;
        break;
    case CTL_FRAME_LIST_FIRST: item = First(list); break;
    case CTL_FRAME_LIST_LAST:
        item = Last(list);
        forward = false;
        break;
    default: FATAL("No valid case for switch variable 'msg.relation'");
    }
    // Hidden items are skipped in the direction of the search, so "last shown" walks back from the
    // end. If none is left, item and code both come out as 0.
    while (shownOnly && item && !FrameIsShown(item))
        item = forward ? Next(list, item) : Prev(list, item);
    if (msg.item) *msg.item = item;
    if (msg.code) *msg.code = item ? FrameGetChildCode(item) : 0;
}

// A handler may place or size items in its own way, which the cached rows cannot reflect, so
// either handler turns them off.
bool KeepsRows(const FrameMsgHdr& hdr, const List& list) {
    return (hdr.style & CTL_FRAME_LIST_STYLE_KEEP_SIZES) && !list.arrange && !list.measure;
}

// A row's room: a hidden item takes none unless the list keeps it.
float Room(const FrameMsgHdr& hdr, const Row& row, unsigned slot) {
    return row.shown || (hdr.style & CTL_FRAME_LIST_STYLE_KEEP_HIDDEN) ? row.size[slot].y : 0;
}

// The pointer goes into list.rows and is good only until the rows change; look the item up again
// after any call that may do that.
Row* FindRow(List& list, FrameId item) {
    const RowIndex* found = list.index.FindSorted(item, nullptr);
    return found ? &list.rows[found->row] : nullptr;
}

// Starts from nothing: widths of -1 match no request, so the next Slot call measures every row,
// and the pending lists can be emptied because that full pass covers them.
void ReadRows(List& list) {
    list.rows.SetCount(0);
    list.index.SetCount(0);
    list.head = 0;
    list.width[0] = list.width[1] = -1;
    list.unmeasured[0].SetCount(0);
    list.unmeasured[1].SetCount(0);
    list.unplaced.SetCount(0);
    list.topsFrom = 0;
    list.topsSlot = 2;
    list.windowFirst = list.windowEnd = 0;
    list.placeAll = true;
    for (FrameId item = First(list.frameId); item; item = Next(list.frameId, item)) {
        *list.rows.Push() = {item, FrameIsShown(item) != 0, {{0, -1}, {0, -1}}, 0, 0, 0, -1};
        *list.index.Push() = {item, list.rows.Count() - 1};
    }
    std::sort(list.index.Ptr(), list.index.Term(),
              [](const RowIndex& a, const RowIndex& b) { return a.item < b.item; });
    list.rowsValid = true;
}

// The rows' sizes in a width: one of the two kept (measuring the rows that changed), else the older slot takes it
// and every row is measured.
unsigned Slot(const FrameMsgHdr& hdr, List& list, float width) {
    if (!list.rowsValid) ReadRows(list);
    unsigned slot = list.width[0] == width ? 0 : list.width[1] == width ? 1 : 2;
    if (slot == 2) {
        // Replaces the width not used last. With widths 300 and 280 kept and 300 just used, a
        // request for 260 overwrites 280, so a view that alternates between two widths keeps both.
        slot = list.lastSlot ^ 1;
        list.width[slot] = width;
        list.total[slot] = 0;
        list.unmeasured[slot].SetCount(0);
        // Tops computed from this slot's old sizes no longer hold and must be worked out from the
        // head again.
        if (list.topsSlot == slot) list.topsSlot = 2;
        for (unsigned i = list.head; i < list.rows.Count(); ++i) {
            const FrameId item = list.rows[i].item;
            const Vec2 size = FrameGetPreferredSizeWithin(item, {width, 0});
            Row* row = FindRow(list, item); // the measure may have changed the rows
            if (!row) continue;
            row->size[slot] = size;
            list.total[slot] += Room(hdr, *row, slot);
        }
        list.lastSlot = slot;
        return slot;
    }
    list.lastSlot = slot;
    TArray<FrameId>& unmeasured = list.unmeasured[slot];
    for (unsigned i = 0; i < unmeasured.Count(); ++i) {
        Row* row = FindRow(list, unmeasured[i]);
        // An item may have left the list or been measured already. Adding its room a second time
        // would make the total too large, so the same test is repeated after the measure call,
        // which may itself have changed the rows.
        if (!row || row->size[slot].y >= 0) continue;
        const Vec2 size = FrameGetPreferredSizeWithin(unmeasured[i], {width, 0});
        row = FindRow(list, unmeasured[i]);
        if (!row || row->size[slot].y >= 0) continue;
        row->size[slot] = size;
        list.total[slot] += Room(hdr, *row, slot);
    }
    unmeasured.SetCount(0);
    return slot;
}

// A row whose item changed: measured again, and the rows after it lower.
void Forget(const FrameMsgHdr& hdr, List& list, FrameId item) {
    Row* row = FindRow(list, item);
    if (!row) return;
    for (unsigned slot = 0; slot < 2; ++slot) {
        // Room reads the size, so the total is lowered before the size is set to -1. A row already
        // at -1 is not in the total and is not queued again.
        if (row->size[slot].y >= 0) {
            list.total[slot] -= Room(hdr, *row, slot);
            list.unmeasured[slot].Add(item);
        }
        row->size[slot].y = -1;
    }
    // The row's own top depends only on the rows above it, so recomputing starts one below.
    list.topsFrom = std::min(list.topsFrom, (unsigned)(row - list.rows.Ptr()) + 1);
}

void SetShown(const FrameMsgHdr& hdr, List& list, FrameId item, bool shown) {
    Row* row = FindRow(list, item);
    if (!row || row->shown == shown) return;
    // The old room is taken off before the flag changes and the new room added after it. Hiding a
    // row 20 high turns a total of 100 into 80; with KEEP_HIDDEN the room is the same both times
    // and the total stays.
    for (unsigned slot = 0; slot < 2; ++slot)
        if (row->size[slot].y >= 0) list.total[slot] -= Room(hdr, *row, slot);
    row->shown = shown;
    for (unsigned slot = 0; slot < 2; ++slot)
        if (row->size[slot].y >= 0) list.total[slot] += Room(hdr, *row, slot);
    // A hidden row did not follow the list's moves.
    if (shown) list.unplaced.Add(item);
    list.topsFrom = std::min(list.topsFrom, (unsigned)(row - list.rows.Ptr()) + 1);
}

void AppendRow(List& list, FrameId item) {
    if (!list.rowsValid) return;
    // Appending is right only if the new child really is the last one. Otherwise the rows would no
    // longer follow the child order, so they are given up.
    if (Last(list.frameId) != item) {
        list.rowsValid = false;
        return;
    }
    const unsigned at = list.rows.Count();
    *list.rows.Push() = {item, FrameIsShown(item) != 0, {{0, -1}, {0, -1}}, 0, 0, 0, -1};
    unsigned place;
    // The second argument receives the place where the item belongs, which keeps the index sorted
    // without another sort.
    list.index.FindSorted(item, &place);
    *list.index.InsertAt(place) = {item, at};
    for (unsigned slot = 0; slot < 2; ++slot)
        list.unmeasured[slot].Add(item);
    list.unplaced.Add(item);
    list.topsFrom = std::min(list.topsFrom, at);
}

// The first row goes to the end, keeping its sizes.
void RotateRow(List& list) {
    // The caller has checked that the rows are valid, that this item is the first and that there
    // are at least two. The row is copied out first because Push may move the array.
    Row row = list.rows[list.head++];
    const unsigned at = list.rows.Count();
    *list.rows.Push() = row;
    list.index.FindSorted(row.item, nullptr)->row = at;
    list.unplaced.Add(row.item);
    list.topsFrom = std::min(list.topsFrom, at);
    // The window must not start before head; this also keeps the subtraction of gone below from
    // wrapping round.
    list.windowFirst = std::max(list.windowFirst, list.head);
    list.windowEnd = std::max(list.windowEnd, list.windowFirst);
    // The rows gone from the front are dropped once they are half the array.
    if (list.head < 64 || list.head * 2 < list.rows.Count()) return;
    // With 64 items, 64 rotations bring head to 64 and the array to 128 rows, and the front half
    // is dropped here. Every index entry points at a live row, at gone or later, so lowering it
    // cannot go below zero.
    const unsigned gone = list.head;
    std::memmove(list.rows.Ptr(), list.rows.Ptr() + gone, (list.rows.Count() - gone) * sizeof(Row));
    list.rows.Trunc(list.rows.Count() - gone);
    for (unsigned i = 0; i < list.index.Count(); ++i)
        list.index[i].row -= gone;
    list.head = 0;
    list.topsFrom = list.topsFrom > gone ? list.topsFrom - gone : 0;
    list.windowFirst -= gone;
    list.windowEnd -= gone;
}

// Places a row's item below the list's top: its place stays while the list grows or shrinks at the bottom.
void PlaceRow(Row& row, float top, float height, float width, float listHeight, bool force) {
    // Unchanged rows cost nothing unless the list itself moved, in which case the caller forces
    // the call.
    if (!force && row.placedWidth == width && row.placedTop == top && row.placedHeight == height) return;
    row.placedTop = top;
    row.placedHeight = height;
    row.placedWidth = width;
    // Tops count downwards while y counts upwards: in a list 100 high, a row with top 30 and
    // height 20 gets y = 50.
    FrameSetRectAnchored(row.item, {0, listHeight - top - height}, {width, height},
                         FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP);
}

// The rows from the top: each row's top from the one before, then only the rows shown in the list's part within
// its clip (and one row either side), those shown there before and those new are placed, and all of them after a
// move.
void ArrangeRows(const FrameMsgHdr& hdr, List& list, const FrameMsgLayout& layout) {
    FramePlaceChildrenOnMove(list.frameId);
    // Every frame laid out again from its placement: every row is placed again.
    if (!FrameIsLaidOut(list.frameId)) list.placeAll = true;
    // Slot has to come first: it reads invalid rows again and measures pending ones, and a size
    // still at -1 would spoil the tops.
    const unsigned slot = Slot(hdr, list, layout.width);
    if (list.topsSlot != slot) list.topsFrom = list.head;
    list.topsSlot = slot;
    TArray<Row>& rows = list.rows;
    const unsigned count = rows.Count();
    for (unsigned i = std::max(list.topsFrom, list.head); i < count; ++i)
        rows[i].top = i == list.head ? 0 : rows[i - 1].top + Room(hdr, rows[i - 1], slot);
    list.topsFrom = count;
    // Rotation leaves the tops alone and shifts the origin. Three rows of 20 have tops 0, 20 and
    // 40; after one rotation the head's top is 20, the moved row gets 60, and taking off the
    // origin gives 0, 20 and 40 again.
    const float origin = count > list.head ? rows[list.head].top : 0;
    const bool keepHidden = hdr.style & CTL_FRAME_LIST_STYLE_KEEP_HIDDEN;

    const MathRect clip = FrameGetClipRect(list.frameId);
    const Vec2 low = FrameMapPoint(list.frameId, {0, 0}, 0);
    const MathRect client = {low.x, low.y, low.x + layout.width, low.y + layout.height};
    // The part of the list within its clip, as distances below its top.
    const float from = client.y1 - clip.y1, to = client.y1 - clip.y0;
    // A binary search, which works because tops never fall from one row to the next: a hidden row
    // adds 0.
    auto below = [&](float distance) {
        return (unsigned)(std::lower_bound(rows.Ptr() + list.head, rows.Ptr() + count, distance,
                                           [origin](const Row& row, float d) { return row.top - origin < d; }) -
                          rows.Ptr());
    };
    unsigned first = below(from);
    first = first > list.head ? first - 1 : first;
    const unsigned end = std::min(below(to) + 1, count);
    // The lower edge is left out of the test because rows are anchored to the top, so growing or
    // shrinking at the bottom does not move them.
    const bool moved =
        client.x0 != list.placedClient.x0 || client.y1 != list.placedClient.y1 || client.x1 != list.placedClient.x1;
    list.placedClient = client;
    auto place = [&](unsigned i, bool force) {
        Row& row = rows[i];
        if (!row.shown && !keepHidden) return;
        PlaceRow(row, row.top - origin, row.size[slot].y, layout.width, layout.height, force);
    };
    if (list.placeAll) {
        // Widening the old window to all rows makes the second loop below visit those outside the
        // shown part.
        list.windowFirst = list.head;
        list.windowEnd = count;
        list.placeAll = false;
    }
    for (unsigned i = first; i < end; ++i)
        place(i, moved);
    // Rows that were in view last time are placed too, or they would stay at their old position
    // among the rows now shown.
    for (unsigned i = std::max(list.windowFirst, list.head); i < std::min(list.windowEnd, count); ++i)
        if (i < first || i >= end) place(i, moved);
    // Looked up by item because row numbers may have shifted since it was queued; an item that has
    // gone is skipped.
    for (unsigned i = 0; i < list.unplaced.Count(); ++i)
        if (const RowIndex* found = list.index.FindSorted(list.unplaced[i], nullptr)) place(found->row, true);
    list.unplaced.SetCount(0);
    list.windowFirst = first;
    list.windowEnd = end;
}

void Arrange(const FrameMsgHdr& hdr, List& list, const FrameMsgLayout& layout) {
    if (KeepsRows(hdr, list)) return ArrangeRows(hdr, list, layout);
    TArray<FrameId> items;
    Items(list.frameId, hdr.style, &items);
    if (list.arrange) {
        list.arrange(items, &layout);
        return;
    }
    // Starts at the top edge and goes down: in a height of 100, items 30 and 20 high get y = 70
    // and y = 50.
    float y = layout.height;
    for (unsigned i = 0; i < items.Count(); ++i) {
        float height = FrameGetPreferredSizeWithin(items[i], {layout.width, 0}).y;
        y -= height;
        FrameSetRect(items[i], {0, y}, {layout.width, height});
    }
}

void Measure(const FrameMsgHdr& hdr, List& list, const FrameMsgMeasure& measure) {
    Vec2 size = {0, 0};
    if (KeepsRows(hdr, list)) {
        const unsigned slot = Slot(hdr, list, measure.width);
        size.y = list.total[slot];
        if (hdr.style & CTL_FRAME_LIST_STYLE_FIT_WIDTH)
            for (unsigned i = list.head; i < list.rows.Count(); ++i)
                if (Room(hdr, list.rows[i], slot) > 0) size.x = std::max(size.x, list.rows[i].size[slot].x);
    } else {
        TArray<FrameId> items;
        Items(list.frameId, hdr.style, &items);
        if (list.measure) {
            // The handler writes the result itself, so neither the stacked sum nor the width rule
            // below applies.
            list.measure(items, measure);
            return;
        }
        for (unsigned i = 0; i < items.Count(); ++i) {
            Vec2 item = FrameGetPreferredSizeWithin(items[i], {measure.width, 0});
            size.x = std::max(size.x, item.x);
            size.y += item.y;
        }
    }
    // Without FIT_WIDTH the list takes the full width it was offered, whatever its items need.
    if (!(hdr.style & CTL_FRAME_LIST_STYLE_FIT_WIDTH)) size.x = measure.width;
    measure.size[0] = size.x;
    measure.size[1] = size.y;
}

// Selection layer.

void Clear(Selection* s) {
    if (!s->selected) return;
    // The flag falls before the item and the owner are told, so a handler that asks during these
    // calls finds nothing selected. The item must still exist, as Item ends in FATAL otherwise.
    s->selected = false;
    FrameSendMsg(Item(s->frameId, s->code), CTL_FRAME_LIST_ITEM_MSG_DESELECT, nullptr, nullptr);
    FrameNotify(s->frameId, CTL_FRAME_LIST_NOTIFY_DESELECTED, (void*)(uintptr_t)s->code, nullptr);
}

void Select(Selection* s, unsigned code) {
    // Selecting the selected item again sends no messages. Otherwise the old item is deselected,
    // and its notices sent, before the new one is told.
    if (s->selected && s->code == code) return;
    Clear(s);
    s->selected = true;
    s->code = code;
    FrameId item = FrameGetChild(s->frameId, code);
    if (!item) FATAL("itemFrameId");
    if (!FrameIsShown(item)) FATAL("FrameIsShown(itemFrameId)");
    FrameSendMsg(item, CTL_FRAME_LIST_ITEM_MSG_SELECT, nullptr, nullptr);
    FrameNotify(s->frameId, CTL_FRAME_LIST_NOTIFY_SELECTED, (void*)(uintptr_t)code, nullptr);
}

// The selected item is going: the selection moves to the nearest shown item after it, else before it, or ends.
void MoveAway(Selection* s, unsigned style) {
    // Must run while the item is still in the list, because the search starts from it. With A, B,
    // C, D where B is selected and C hidden, D is chosen; if D were hidden too, A would be.
    if (!s->selected) return;
    FrameId list = s->frameId, neighbour = 0;
    if (style & CTL_FRAME_LIST_STYLE_SELECT_NEIGHBOUR) {
        FrameId item = Item(list, s->code);
        for (neighbour = Next(list, item); neighbour && !FrameIsShown(neighbour);)
            neighbour = Next(list, neighbour);
        for (FrameId p = Prev(list, item); !neighbour && p; p = Prev(list, p))
            if (FrameIsShown(p)) neighbour = p;
    }
    if (neighbour)
        Select(s, FrameGetChildCode(neighbour));
    else
        Clear(s);
}

} // namespace

// Handles the list's own messages and passes all of them on to FrameDefProc afterwards.
unsigned CtlFrameListProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    FrameId id = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        if (*hdr.param) FATAL("!*hdr.param");
        List* list = new List;
        list->frameId = id;
        *hdr.param = list;
        break;
    }
    case FRAME_MSG_DESTROY:
        delete (List*)*hdr.param;
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_GAMEPAD_LANDING:
        if (FrameId first = First(id); first && result) ((FrameGamepadLanding*)result)->redirect = first;
        break;
    case FRAME_MSG_CHILD_NOTIFY: {
        FrameMsgNotify copy = *(const FrameMsgNotify*)data;
        List& list = *GetList(hdr);
        // An item whose rect changed may want another size, so its cached sizes are dropped and
        // measured again on the next pass.
        if (copy.notifyId == FRAME_NOTIFY_RECT_CHANGED) Forget(hdr, list, copy.childId);
        // Children made or destroyed past the list's own messages: its rows are read again.
        if (copy.notifyId == FRAME_NOTIFY_CHILD_DESTROYING ||
            (copy.notifyId == FRAME_NOTIFY_CHILD_CREATED && !list.adding))
            list.rowsValid = false;
        // An item's own notices are handed to the list's owner whole, so the owner can read which
        // child sent them.
        if (copy.notifyId >= FRAME_NOTIFY_EX) FrameNotify(id, CTL_FRAME_LIST_NOTIFY_ITEM, &copy, nullptr);
        break;
    }
    case FRAME_MSG_LAYOUT: Arrange(hdr, *GetList(hdr), *(const FrameMsgLayout*)data); break;
    case FRAME_MSG_MEASURE: Measure(hdr, *GetList(hdr), *(const FrameMsgMeasure*)data); break;
    case FRAME_MSG_EX:
        FrameDestroyChildren(id);
        GetList(hdr)->rowsValid = false;
        break;
    case CTL_FRAME_LIST_MSG_ADD: {
        const AddMsg& add = *(const AddMsg*)data;
        List& list = *GetList(hdr);
        list.adding = true;
        FrameId item = FrameCreate(id, add.style | ITEM_STYLE, add.code, add.proc, add.createParam, nullptr);
        list.adding = false;
        if (result) *(FrameId*)result = item;
        // Sorting may put the item anywhere, so a sorted list reads its rows again, while an
        // unsorted one just appends a row.
        if (list.sort) {
            if (!item) FATAL("itemFrameId");
            SortInsert(list, item);
            list.rowsValid = false;
        } else if (item) {
            AppendRow(list, item);
        }
        break;
    }
    case FRAME_MSG_EX + 2: {
        FrameId item = Item(id, Word(data));
        FrameDestroy(item);
        GetList(hdr)->rowsValid = false;
        break;
    }
    case CTL_FRAME_LIST_MSG_RELATED:
    case CTL_FRAME_LIST_MSG_RELATED_SHOWN:
        Related(id, *(const RelatedMsg*)data, hdr.msgId == CTL_FRAME_LIST_MSG_RELATED_SHOWN);
        break;
    case CTL_FRAME_LIST_MSG_GET_ITEM:
        if (!result) FATAL("result");
        *(FrameId*)result = FrameGetChild(id, Word(data));
        break;
    case CTL_FRAME_LIST_MSG_GET_ITEM_RECT: {
        FrameId item = Item(id, Word(data));
        Vec2 position, size;
        FrameGetRect(item, &position, &size, nullptr, nullptr);
        Vec2 low = FrameMapPoint(id, position, 0);
        *(MathRect*)result = {low.x, low.y, low.x + size.x, low.y + size.y};
        break;
    }
    case CTL_FRAME_LIST_MSG_IS_EMPTY: *(unsigned*)result = First(id) == 0; break;
    case CTL_FRAME_LIST_MSG_IS_SHOWN: *(unsigned*)result = FrameIsShown(Item(id, Word(data))) != 0; break;
    case CTL_FRAME_LIST_MSG_MOVE: {
        const MoveMsg& move = *(const MoveMsg*)data;
        FrameId item = Item(id, move.code);
        List& list = *GetList(hdr);
        // Moving the first item to the end keeps the cached rows, and moving the last item to the
        // end changes nothing. Any other move drops them. This is decided before the switch below,
        // since the tests depend on the order before the move.
        const bool rotates = list.rowsValid && move.relation == CTL_FRAME_LIST_LAST && list.head < list.rows.Count() &&
                             list.rows[list.head].item == item && list.rows.Count() - list.head > 1;
        if (rotates)
            RotateRow(list);
        else if (!(move.relation == CTL_FRAME_LIST_LAST && Last(id) == item))
            list.rowsValid = false;
        switch (move.relation) {
        case CTL_FRAME_LIST_NEXT: Move(id, item, FRAME_ORDER_AFTER, Item(id, move.siblingCode)); break;
        case CTL_FRAME_LIST_PREV: Move(id, item, FRAME_ORDER_BEFORE, Item(id, move.siblingCode)); break;
        // With sibling 0, "after" means the front of the list and "before" means its end.
        case CTL_FRAME_LIST_FIRST: Move(id, item, FRAME_ORDER_AFTER, 0); break;
        case CTL_FRAME_LIST_LAST: Move(id, item, FRAME_ORDER_BEFORE, 0); break;
        default: FATAL("No valid case for switch variable 'msg.relation'");
        }
        break;
    }
    case CTL_FRAME_LIST_MSG_SORT:
        if (GetList(hdr)->sort) SortAll(*GetList(hdr));
        GetList(hdr)->rowsValid = false;
        break;
    case CTL_FRAME_LIST_MSG_SORT_ITEM: {
        FrameId item = Item(id, Word(data));
        if (GetList(hdr)->sort) SortItem(*GetList(hdr), item);
        GetList(hdr)->rowsValid = false;
        break;
    }
    case CTL_FRAME_LIST_MSG_SET_ARRANGE: {
        List* list = GetList(hdr);
        CtlFrameListArrangeProc arrange = (CtlFrameListArrangeProc)data;
        if (arrange == list->arrange) break;
        list->arrange = arrange;
        FrameInvalidateRect(id);
        break;
    }
    case CTL_FRAME_LIST_MSG_SET_MEASURE: {
        List* list = GetList(hdr);
        CtlFrameListMeasureProc measure = (CtlFrameListMeasureProc)data;
        if (measure == list->measure) break;
        list->measure = measure;
        FrameUpdateRect(id);
        break;
    }
    case CTL_FRAME_LIST_MSG_SET_SORT: {
        List* list = GetList(hdr);
        CtlFrameListSortProc sort = (CtlFrameListSortProc)data;
        if (sort == list->sort) break;
        list->sort = sort;
        // Installing a handler sorts the list at once; removing it with null leaves the items in
        // their present order.
        if (sort) SortAll(*list);
        list->rowsValid = false;
        break;
    }
    case CTL_FRAME_LIST_MSG_SHOW: {
        const ShowMsg& show = *(const ShowMsg*)data;
        FrameId item = Item(id, show.code);
        // Read before FrameShow changes it. A new size and layout are asked for only if the state
        // really changed and hidden items take no room.
        bool was = FrameIsShown(item);
        FrameShow(item, show.show);
        SetShown(hdr, *GetList(hdr), item, show.show != 0);
        if (!(hdr.style & CTL_FRAME_LIST_STYLE_KEEP_HIDDEN) && was != (show.show != 0)) {
            FrameUpdateRect(id);
            FrameInvalidateRect(id);
        }
        break;
    }
    }
    return FrameDefProc(header, data, result);
}

unsigned CtlFrameListSelectProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    FrameId id = hdr.frameId;
    switch (hdr.msgId) {
    // Naming the list proc as base lets FrameDefProc below hand on the messages that this layer
    // does not finish itself.
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlFrameListProc; break;
    case FRAME_MSG_CREATE: {
        Selection* selection = new Selection;
        selection->frameId = id;
        *hdr.param = selection;
        break;
    }
    case FRAME_MSG_DESTROY:
        delete (Selection*)*hdr.param;
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        Selection* s = GetSelection(hdr);
        // Both item notices end here with 0 and do not reach the list proc, so the owner hears of
        // them through the select and deselect notices instead.
        if (notify.notifyId == CTL_FRAME_LIST_ITEM_NOTIFY_UNSELECTABLE) {
            if (s->selected && s->code == notify.childCode) MoveAway(s, hdr.style);
            return 0;
        }
        if (notify.notifyId == CTL_FRAME_LIST_ITEM_NOTIFY_SELECT) {
            Select(s, notify.childCode);
            return 0;
        }
        break;
    }
    // Comes before the base proc destroys the children, because Clear sends a message to the
    // selected item.
    case FRAME_MSG_EX: Clear(GetSelection(hdr)); break;
    case CTL_FRAME_LIST_MSG_ADD: {
        FrameId item = 0;
        // The base proc has to create the item before it can be selected. First equal to Last
        // means that it is the only child, so later additions do not take the selection.
        unsigned answer = FrameDefProc(header, data, &item);
        if (result) *(FrameId*)result = item;
        if ((hdr.style & CTL_FRAME_LIST_STYLE_AUTO_SELECT) && item && First(id) == Last(id))
            Select(GetSelection(hdr), FrameGetChildCode(item));
        return answer;
    }
    case FRAME_MSG_EX + 2: {
        Selection* s = GetSelection(hdr);
        // The selection moves on first; the base proc then destroys the item.
        if (s->selected && s->code == Word(data)) MoveAway(s, hdr.style);
        break;
    }
    case CTL_FRAME_LIST_MSG_SHOW: {
        const ShowMsg& show = *(const ShowMsg*)data;
        Selection* s = GetSelection(hdr);
        // The item is still shown at this point and could be found as its own neighbour only if
        // the search did not start beside it.
        if (!show.show && s->selected && s->code == show.code) MoveAway(s, hdr.style);
        break;
    }
    case CTL_FRAME_LIST_MSG_CLEAR_SELECTION: Clear(GetSelection(hdr)); return 0;
    case CTL_FRAME_LIST_MSG_GET_SELECTION: {
        if (!result) FATAL("selection");
        const Selection& s = *GetSelection(hdr);
        *(SelectionResult*)result = {s.selected, s.code};
        return 0;
    }
    case CTL_FRAME_LIST_MSG_SELECT: Select(GetSelection(hdr), Word(data)); return 0;
    }
    return FrameDefProc(header, data, result);
}

// Returns 0 if no item was created, though a list with a sort handler ends in FATAL in that case.
FrameId CtlFrameListAddItem(FrameId list, unsigned style, unsigned code, FrameProc proc, uintptr_t createParam) {
    AddMsg add = {style, code, proc, createParam};
    FrameId item = 0;
    FrameSendMsg(list, CTL_FRAME_LIST_MSG_ADD, &add, &item);
    return item;
}

void CtlFrameListGetRelatedItem(FrameId list, unsigned relation, unsigned siblingCode, FrameId* item, unsigned* code) {
    RelatedMsg msg = {relation, siblingCode, item, code};
    FrameSendMsg(list, CTL_FRAME_LIST_MSG_RELATED, &msg, nullptr);
}

void CtlFrameListGetRelatedShownItem(FrameId list, unsigned relation, unsigned siblingCode, FrameId* item,
                                     unsigned* code) {
    RelatedMsg msg = {relation, siblingCode, item, code};
    FrameSendMsg(list, CTL_FRAME_LIST_MSG_RELATED_SHOWN, &msg, nullptr);
}

// Returns 0 for a code that is not in the list, unlike the calls that need the item, which end in
// FATAL.
FrameId CtlFrameListGetItemFrameId(FrameId list, unsigned code) {
    FrameId item = 0;
    FrameSendMsg(list, CTL_FRAME_LIST_MSG_GET_ITEM, (void*)(uintptr_t)code, &item);
    return item;
}

void CtlFrameListGetItemRect(FrameId list, unsigned code, MathRect* rect) {
    if (!rect) FATAL("itemRect");
    *rect = {};
    FrameSendMsg(list, CTL_FRAME_LIST_MSG_GET_ITEM_RECT, (void*)(uintptr_t)code, rect);
}

bool CtlFrameListIsEmpty(FrameId list) {
    unsigned empty = 0;
    FrameSendMsg(list, CTL_FRAME_LIST_MSG_IS_EMPTY, nullptr, &empty);
    return empty;
}

bool CtlFrameListIsItemShown(FrameId list, unsigned code) {
    unsigned shown = 0;
    FrameSendMsg(list, CTL_FRAME_LIST_MSG_IS_SHOWN, (void*)(uintptr_t)code, &shown);
    return shown;
}

// siblingCode matters for CTL_FRAME_LIST_NEXT and CTL_FRAME_LIST_PREV, where the item goes after
// or before that sibling.
void CtlFrameListMoveItem(FrameId list, unsigned code, unsigned relation, unsigned siblingCode) {
    MoveMsg move = {code, relation, siblingCode};
    FrameSendMsg(list, CTL_FRAME_LIST_MSG_MOVE, &move, nullptr);
}

void CtlFrameListSort(FrameId list) {
    FrameSendMsg(list, CTL_FRAME_LIST_MSG_SORT, nullptr, nullptr);
}

void CtlFrameListSortItem(FrameId list, unsigned code) {
    FrameSendMsg(list, CTL_FRAME_LIST_MSG_SORT_ITEM, (void*)(uintptr_t)code, nullptr);
}

// Installs the handler that places the items; null goes back to stacking them.
void CtlFrameListSetSpacing(FrameId list, CtlFrameListArrangeProc arrange) {
    FrameSendMsg(list, CTL_FRAME_LIST_MSG_SET_ARRANGE, (void*)arrange, nullptr);
}

// Places items from left to right at their preferred sizes, with lower edges level at 0: widths 30
// and 20 start at x = 0 and 30. CtlFrameListMeasureRow gives the matching size, here 50 wide and
// as high as the tallest item, so install the two together.
void CtlFrameListArrangeRow(const TArray<FrameId>& items, const void*) {
    float x = 0;
    for (unsigned i = 0; i < items.Count(); ++i) {
        Vec2 size = FrameGetPreferredSize(items[i]);
        FrameSetRect(items[i], {x, 0}, size);
        x += size.x;
    }
}

void CtlFrameListMeasureRow(const TArray<FrameId>& items, const FrameMsgMeasure& measure) {
    float width = 0, height = 0;
    for (unsigned i = 0; i < items.Count(); ++i) {
        Vec2 size = FrameGetPreferredSize(items[i]);
        width += size.x;
        height = size.y > height ? size.y : height;
    }
    measure.size[0] = width;
    measure.size[1] = height;
}

// The handler gets the items and must write both values of measure.size itself.
void CtlFrameListSetItemFilter(FrameId list, CtlFrameListMeasureProc measure) {
    FrameSendMsg(list, CTL_FRAME_LIST_MSG_SET_MEASURE, (void*)measure, nullptr);
}

void CtlFrameListSetSortHandler(FrameId list, CtlFrameListSortProc sort) {
    FrameSendMsg(list, CTL_FRAME_LIST_MSG_SET_SORT, (void*)sort, nullptr);
}

void CtlFrameListShowItem(FrameId list, unsigned code, bool show) {
    ShowMsg msg = {code, show};
    FrameSendMsg(list, CTL_FRAME_LIST_MSG_SHOW, &msg, nullptr);
}

void CtlFrameListClearSelection(FrameId list) {
    FrameSendMsg(list, CTL_FRAME_LIST_MSG_CLEAR_SELECTION, nullptr, nullptr);
}

// With nothing selected this returns false, and the code may still be that of the last selected
// item, so test the result before using it.
bool CtlFrameListGetSelection(FrameId list, unsigned* selectedCode) {
    if (!selectedCode) FATAL("selectedCode");
    SelectionResult selection = {};
    FrameSendMsg(list, CTL_FRAME_LIST_MSG_GET_SELECTION, nullptr, &selection);
    *selectedCode = selection.code;
    return selection.selected;
}

// The code must belong to an item that is shown; a missing or hidden one ends in FATAL.
void CtlFrameListSelectItem(FrameId list, unsigned code) {
    FrameSendMsg(list, CTL_FRAME_LIST_MSG_SELECT, (void*)(uintptr_t)code, nullptr);
}
