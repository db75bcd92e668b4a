#include "Engine/Controls/CtlFrameList.h"

#include <algorithm>

#include "Base/Rtl/Error.h"

namespace {

constexpr unsigned ITEM_STYLE = FRAME_STYLE_PARENT_LAYOUT | FRAME_STYLE_PARENT_FIRST;
constexpr unsigned ITEMS_RESERVED = 50;

struct List {
    FrameId frameId = 0;
    CtlFrameListArrangeProc arrange = nullptr;
    CtlFrameListMeasureProc measure = nullptr;
    CtlFrameListSortProc sort = nullptr;
    // With KEEP_SIZES: each item's sizes in the last two widths asked, the newer first (a view measures its content
    // with and without its scroll bar), sorted by item.
    struct Kept {
        FrameId item;
        float width[2];
        Vec2 size[2];
    };
    TArray<Kept> kept;
};

struct Selection {
    FrameId frameId = 0;
    bool selected = false;
    unsigned code = 0;
};

struct AddMsg {
    unsigned style, code;
    FrameProc proc;
    uintptr_t createParam;
};
struct RelatedMsg {
    unsigned relation, siblingCode;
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
    std::stable_sort(sorted, sorted + count, [&list](FrameId a, FrameId b) { return list.sort(b, a) != 0; });
    unsigned k = 0;
    while (k < count && sorted[k] == original[k])
        ++k;
    if (k == count) return; // nothing moved
    FrameSetChildOrder(id, k ? sorted[k - 1] : 0, sorted + k, count - k);
    FrameInvalidateRect(id);
}

void Related(FrameId list, const RelatedMsg& msg, bool shownOnly) {
    FrameId item = 0;
    bool forward = true;
    switch (msg.relation) {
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
    while (shownOnly && item && !FrameIsShown(item))
        item = forward ? Next(list, item) : Prev(list, item);
    if (msg.item) *msg.item = item;
    if (msg.code) *msg.code = item ? FrameGetChildCode(item) : 0;
}

unsigned KeptIndex(const List& list, FrameId item) {
    return (unsigned)(std::lower_bound(list.kept.Ptr(), list.kept.Ptr() + list.kept.Count(), item,
                                       [](const List::Kept& k, FrameId id) { return k.item < id; }) -
                      list.kept.Ptr());
}

void Forget(List& list, FrameId item) {
    unsigned i = KeptIndex(list, item);
    if (i < list.kept.Count() && list.kept[i].item == item) list.kept.DeleteOrdered(i);
}

// An item's preferred size in a width. With KEEP_SIZES an item that has not told of a change since it was measured
// in that width keeps the size it had, so a long list measures only what changed.
Vec2 ItemSize(const FrameMsgHdr& hdr, List& list, FrameId item, float width) {
    if (!(hdr.style & CTL_FRAME_LIST_STYLE_KEEP_SIZES)) return FrameGetPreferredSizeWithin(item, {width, 0});
    unsigned i = KeptIndex(list, item);
    if (i < list.kept.Count() && list.kept[i].item == item) {
        List::Kept& k = list.kept[i];
        if (k.width[0] == width) return k.size[0];
        if (k.width[1] == width) {
            std::swap(k.width[0], k.width[1]);
            std::swap(k.size[0], k.size[1]);
            return k.size[0];
        }
    }
    Vec2 size = FrameGetPreferredSizeWithin(item, {width, 0});
    i = KeptIndex(list, item); // the measure may have changed the table
    if (i == list.kept.Count() || list.kept[i].item != item) *list.kept.InsertAt(i) = {item, {-1, -1}, {}};
    List::Kept& k = list.kept[i];
    k.width[1] = k.width[0];
    k.size[1] = k.size[0];
    k.width[0] = width;
    k.size[0] = size;
    return size;
}

void Arrange(const FrameMsgHdr& hdr, List& list, const FrameMsgLayout& layout) {
    TArray<FrameId> items;
    Items(list.frameId, hdr.style, &items);
    if (list.arrange) {
        list.arrange(items, &layout);
        return;
    }
    float y = layout.height;
    for (unsigned i = 0; i < items.Count(); ++i) {
        float height = ItemSize(hdr, list, items[i], layout.width).y;
        y -= height;
        FrameSetRect(items[i], {0, y}, {layout.width, height});
    }
}

void Measure(const FrameMsgHdr& hdr, List& list, const FrameMsgMeasure& measure) {
    TArray<FrameId> items;
    Items(list.frameId, hdr.style, &items);
    if (list.measure) {
        list.measure(items, measure);
        return;
    }
    Vec2 size = {0, 0};
    for (unsigned i = 0; i < items.Count(); ++i) {
        Vec2 item = ItemSize(hdr, list, items[i], measure.width);
        size.x = std::max(size.x, item.x);
        size.y += item.y;
    }
    if (!(hdr.style & CTL_FRAME_LIST_STYLE_FIT_WIDTH)) size.x = measure.width;
    measure.size[0] = size.x;
    measure.size[1] = size.y;
}

// Selection layer.

void Clear(Selection* s) {
    if (!s->selected) return;
    s->selected = false;
    FrameSendMsg(Item(s->frameId, s->code), CTL_FRAME_LIST_ITEM_MSG_DESELECT, nullptr, nullptr);
    FrameNotify(s->frameId, CTL_FRAME_LIST_NOTIFY_DESELECTED, (void*)(uintptr_t)s->code, nullptr);
}

void Select(Selection* s, unsigned code) {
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
        if (copy.notifyId == FRAME_NOTIFY_RECT_CHANGED) Forget(*GetList(hdr), copy.childId);
        if (copy.notifyId >= FRAME_NOTIFY_EX) FrameNotify(id, CTL_FRAME_LIST_NOTIFY_ITEM, &copy, nullptr);
        break;
    }
    case FRAME_MSG_LAYOUT: Arrange(hdr, *GetList(hdr), *(const FrameMsgLayout*)data); break;
    case FRAME_MSG_MEASURE: Measure(hdr, *GetList(hdr), *(const FrameMsgMeasure*)data); break;
    case FRAME_MSG_EX:
        GetList(hdr)->kept.Trunc(0);
        FrameDestroyChildren(id);
        break;
    case CTL_FRAME_LIST_MSG_ADD: {
        const AddMsg& add = *(const AddMsg*)data;
        FrameId item = FrameCreate(id, add.style | ITEM_STYLE, add.code, add.proc, add.createParam, nullptr);
        if (result) *(FrameId*)result = item;
        const List& list = *GetList(hdr);
        if (list.sort) {
            if (!item) FATAL("itemFrameId");
            SortInsert(list, item);
        }
        break;
    }
    case FRAME_MSG_EX + 2: {
        FrameId item = Item(id, Word(data));
        Forget(*GetList(hdr), item);
        FrameDestroy(item);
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
        switch (move.relation) {
        case CTL_FRAME_LIST_NEXT: Move(id, item, FRAME_ORDER_AFTER, Item(id, move.siblingCode)); break;
        case CTL_FRAME_LIST_PREV: Move(id, item, FRAME_ORDER_BEFORE, Item(id, move.siblingCode)); break;
        case CTL_FRAME_LIST_FIRST: Move(id, item, FRAME_ORDER_AFTER, 0); break;
        case CTL_FRAME_LIST_LAST: Move(id, item, FRAME_ORDER_BEFORE, 0); break;
        default: FATAL("No valid case for switch variable 'msg.relation'");
        }
        break;
    }
    case CTL_FRAME_LIST_MSG_SORT:
        if (GetList(hdr)->sort) SortAll(*GetList(hdr));
        break;
    case CTL_FRAME_LIST_MSG_SORT_ITEM: {
        FrameId item = Item(id, Word(data));
        if (GetList(hdr)->sort) SortItem(*GetList(hdr), item);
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
        if (sort) SortAll(*list);
        break;
    }
    case CTL_FRAME_LIST_MSG_SHOW: {
        const ShowMsg& show = *(const ShowMsg*)data;
        FrameId item = Item(id, show.code);
        bool was = FrameIsShown(item);
        FrameShow(item, show.show);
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
    case FRAME_MSG_EX: Clear(GetSelection(hdr)); break;
    case CTL_FRAME_LIST_MSG_ADD: {
        FrameId item = 0;
        unsigned answer = FrameDefProc(header, data, &item);
        if (result) *(FrameId*)result = item;
        if ((hdr.style & CTL_FRAME_LIST_STYLE_AUTO_SELECT) && item && First(id) == Last(id))
            Select(GetSelection(hdr), FrameGetChildCode(item));
        return answer;
    }
    case FRAME_MSG_EX + 2: {
        Selection* s = GetSelection(hdr);
        if (s->selected && s->code == Word(data)) MoveAway(s, hdr.style);
        break;
    }
    case CTL_FRAME_LIST_MSG_SHOW: {
        const ShowMsg& show = *(const ShowMsg*)data;
        Selection* s = GetSelection(hdr);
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

void CtlFrameListSetSpacing(FrameId list, CtlFrameListArrangeProc arrange) {
    FrameSendMsg(list, CTL_FRAME_LIST_MSG_SET_ARRANGE, (void*)arrange, nullptr);
}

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

bool CtlFrameListGetSelection(FrameId list, unsigned* selectedCode) {
    if (!selectedCode) FATAL("selectedCode");
    SelectionResult selection = {};
    FrameSendMsg(list, CTL_FRAME_LIST_MSG_GET_SELECTION, nullptr, &selection);
    *selectedCode = selection.code;
    return selection.selected;
}

void CtlFrameListSelectItem(FrameId list, unsigned code) {
    FrameSendMsg(list, CTL_FRAME_LIST_MSG_SELECT, (void*)(uintptr_t)code, nullptr);
}
