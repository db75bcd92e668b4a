// The frame list: its items are whole child frames created through it, each keyed by the child code its caller
// chose. They keep the order of an optional sort handler (held in the frame system's child order, never copied),
// stack from the top down or where the caller's arrange and measure handlers put them, and their notifications
// reach the list's parent. With the selection layer (CtlFrameListSelectProc, which names CtlFrameListProc as its
// base) one item is the selection. UI thread only.
#pragma once
#include "Base/Rtl/Array.h"
#include "Engine/Controls/Ctl.h"

enum : unsigned {
    CTL_FRAME_LIST_STYLE_KEEP_HIDDEN = 0x2000,      // hidden items keep their room
    CTL_FRAME_LIST_STYLE_FIT_WIDTH = 0x4000,        // measures the widest item, not the whole width
    CTL_FRAME_LIST_STYLE_SELECT_NEIGHBOUR = 0x8000, // a selected item that goes hands the selection on
    CTL_FRAME_LIST_STYLE_AUTO_SELECT = 0x10000,     // the first item added to an empty list is selected
    // Items tell every change of their size by updating their rect (FrameUpdateRect) and are shown and hidden
    // through the list (CtlFrameListShowItem): the others are not measured again at the width they were placed in,
    // and an item added at the end or moved there from the front is placed alone. Only the items within the list's
    // clip (and one either side) follow the list when it moves: the rect of any other is older.
    CTL_FRAME_LIST_STYLE_KEEP_SIZES = 0x20000,
};

// The item protocol: messages of the list to its items, notifications of the items to the list.
enum : unsigned {
    CTL_FRAME_LIST_ITEM_MSG_DESELECT = FRAME_MSG_EX,
    CTL_FRAME_LIST_ITEM_MSG_SELECT = FRAME_MSG_EX + 1,
};
enum : unsigned {
    CTL_FRAME_LIST_ITEM_NOTIFY_UNSELECTABLE = FRAME_NOTIFY_EX,
    CTL_FRAME_LIST_ITEM_NOTIFY_SELECT = FRAME_NOTIFY_EX + 1,
};
// Notifications to the list's parent: an item's own (data: a FrameMsgNotify copy), the selection left the item
// with the code given as data, an item became the selection (data: its code).
enum : unsigned {
    CTL_FRAME_LIST_NOTIFY_ITEM = FRAME_NOTIFY_EX,
    CTL_FRAME_LIST_NOTIFY_DESELECTED = FRAME_NOTIFY_EX + 1,
    CTL_FRAME_LIST_NOTIFY_SELECTED = FRAME_NOTIFY_EX + 2,
};

// Messages: CtlBtnClick (84) destroys every item, CtlSendValue86 the item with a code; the others have their
// senders below.
enum : unsigned {
    CTL_FRAME_LIST_MSG_ADD = FRAME_MSG_EX + 1,
    CTL_FRAME_LIST_MSG_RELATED = FRAME_MSG_EX + 3,
    CTL_FRAME_LIST_MSG_RELATED_SHOWN = FRAME_MSG_EX + 4,
    CTL_FRAME_LIST_MSG_GET_ITEM = FRAME_MSG_EX + 5,
    CTL_FRAME_LIST_MSG_GET_ITEM_RECT = FRAME_MSG_EX + 6,
    CTL_FRAME_LIST_MSG_IS_EMPTY = FRAME_MSG_EX + 7,
    CTL_FRAME_LIST_MSG_IS_SHOWN = FRAME_MSG_EX + 8,
    CTL_FRAME_LIST_MSG_MOVE = FRAME_MSG_EX + 9,
    CTL_FRAME_LIST_MSG_SORT = FRAME_MSG_EX + 10,
    CTL_FRAME_LIST_MSG_SORT_ITEM = FRAME_MSG_EX + 11,
    CTL_FRAME_LIST_MSG_SET_ARRANGE = FRAME_MSG_EX + 12,
    CTL_FRAME_LIST_MSG_SET_MEASURE = FRAME_MSG_EX + 13,
    CTL_FRAME_LIST_MSG_SET_SORT = FRAME_MSG_EX + 14,
    CTL_FRAME_LIST_MSG_SHOW = FRAME_MSG_EX + 15,
    CTL_FRAME_LIST_MSG_CLEAR_SELECTION = FRAME_MSG_EX + 16,
    CTL_FRAME_LIST_MSG_GET_SELECTION = FRAME_MSG_EX + 17,
    CTL_FRAME_LIST_MSG_SELECT = FRAME_MSG_EX + 18,
};

// Relations of the related-item queries and of moves: after / before the sibling, first, last.
enum : unsigned {
    CTL_FRAME_LIST_NEXT = 0,
    CTL_FRAME_LIST_PREV = 1,
    CTL_FRAME_LIST_FIRST = 2,
    CTL_FRAME_LIST_LAST = 3,
};

// Handlers: the arrange handler places the items (data: the FrameMsgLayout), the measure handler writes the size;
// the item array lives only during the call. The sort handler answers nonzero when item a belongs after item b.
using CtlFrameListArrangeProc = void (*)(const TArray<FrameId>& items, const void* layout);
using CtlFrameListMeasureProc = void (*)(const TArray<FrameId>& items, const FrameMsgMeasure& measure);
using CtlFrameListSortProc = int (*)(FrameId a, FrameId b);

unsigned CtlFrameListProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned CtlFrameListSelectProc(const FrameMsgHdr* hdr, void* data, void* result);

FrameId CtlFrameListAddItem(FrameId list, unsigned style, unsigned code, FrameProc proc, uintptr_t createParam);
// Writes 0 to both outputs when there is no such item; either may be null.
void CtlFrameListGetRelatedItem(FrameId list, unsigned relation, unsigned siblingCode, FrameId* item, unsigned* code);
// As CtlFrameListGetRelatedItem, stepping over hidden items.
void CtlFrameListGetRelatedShownItem(FrameId list, unsigned relation, unsigned siblingCode, FrameId* item,
                                     unsigned* code);
FrameId CtlFrameListGetItemFrameId(FrameId list, unsigned code);
// The item's rectangle in root coordinates.
void CtlFrameListGetItemRect(FrameId list, unsigned code, MathRect* rect);
// Hidden items count as items.
bool CtlFrameListIsEmpty(FrameId list);
bool CtlFrameListIsItemShown(FrameId list, unsigned code);
// The sort handler is not consulted.
void CtlFrameListMoveItem(FrameId list, unsigned code, unsigned relation, unsigned siblingCode);
void CtlFrameListSort(FrameId list);
// After the item's sort key changed.
void CtlFrameListSortItem(FrameId list, unsigned code);
// Also called CtlFrameListSetArrangeProc and CtlFrameListSetLayoutProc.
void CtlFrameListSetSpacing(FrameId list, CtlFrameListArrangeProc arrange);
// The handlers of a list in one row: the items side by side from the left at their preferred sizes.
void CtlFrameListArrangeRow(const TArray<FrameId>& items, const void* layout);
void CtlFrameListMeasureRow(const TArray<FrameId>& items, const FrameMsgMeasure& measure);
// Also called CtlFrameListSetMeasureProc.
void CtlFrameListSetItemFilter(FrameId list, CtlFrameListMeasureProc measure);
void CtlFrameListSetSortHandler(FrameId list, CtlFrameListSortProc sort);
void CtlFrameListShowItem(FrameId list, unsigned code, bool show);
// Selection layer.
void CtlFrameListClearSelection(FrameId list);
bool CtlFrameListGetSelection(FrameId list, unsigned* selectedCode);
void CtlFrameListSelectItem(FrameId list, unsigned code);
