// The drop-down list: one selected item of a list of coded texts and, when opened, a multi-column list below (or,
// where the screen ends, above) it to pick another with the mouse or the keys; focusable lists also select by
// typed prefix. It owns its items {text, data word, enabled}; the open list is rebuilt from them at each opening.
// A skin answers its metrics and the open list's class. UI thread only.
#pragma once
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"

constexpr unsigned CTL_DROPLIST_INDEX_NULL = 0xFFFFFFFF;
constexpr unsigned CTL_DROPLIST_CHILD_LIST = 0;             // the open list, while open
constexpr unsigned CTL_DROPLIST_STYLE_SINGLE_LINE = 0x2000; // the open list's rows keep one line

enum : unsigned {
    CTL_DROPLIST_NOTIFY_SELECT = FRAME_NOTIFY_EX, // the user picked an item (data: its index)
    CTL_DROPLIST_NOTIFY_CLOSED = FRAME_NOTIFY_EX + 1,
    CTL_DROPLIST_NOTIFY_OPENED = FRAME_NOTIFY_EX + 2,
};

// Messages besides the senders below: CtlSendMsg86 frees every item; 89 the metrics query (a skin's); 91 a
// CtlDropListText to read; 95 an index to select (-1 the last); 96 a CtlDropListSortProc; 98 the text hook of
// the selected item (FrameTextMsg).
enum : unsigned {
    CTL_DROPLIST_MSG_ADD = FRAME_MSG_EX,
    CTL_DROPLIST_MSG_ADD_DISABLED = FRAME_MSG_EX + 1,
    CTL_DROPLIST_MSG_CLEAR = FRAME_MSG_EX + 2,
    CTL_DROPLIST_MSG_CLOSE = FRAME_MSG_EX + 3,
    CTL_DROPLIST_MSG_GET_COUNT = FRAME_MSG_EX + 4,
    CTL_DROPLIST_MSG_GET_METRICS = FRAME_MSG_EX + 5,
    CTL_DROPLIST_MSG_GET_SELECTION = FRAME_MSG_EX + 6,
    CTL_DROPLIST_MSG_GET_TEXT = FRAME_MSG_EX + 7,
    CTL_DROPLIST_MSG_GET_DATA = FRAME_MSG_EX + 8,
    CTL_DROPLIST_MSG_OPEN = FRAME_MSG_EX + 9,
    CTL_DROPLIST_MSG_SET_MAX_VISIBLE = FRAME_MSG_EX + 10,
    CTL_DROPLIST_MSG_SELECT = FRAME_MSG_EX + 11,
    CTL_DROPLIST_MSG_SET_SORT = FRAME_MSG_EX + 12,
    CTL_DROPLIST_MSG_SET_DATA = FRAME_MSG_EX + 13,
    CTL_DROPLIST_MSG_TEXT = FRAME_MSG_EX + 14,
};

struct CtlDropListMetrics {
    FrameProc openProc; // null: CtlDropListOpenProc
    float leftInset, extraWidth, downOffset, upOffset;
};
struct CtlDropListText {
    unsigned index, capacity; // capacity in characters, the terminator included
    char16_t* buffer;
};
// Nonzero when the first item belongs after the second.
using CtlDropListSortProc = int (*)(const char16_t* first, unsigned firstData, const char16_t* second,
                                    unsigned secondData);

// Create parameter: null, or coded strings one after the other, each terminated, ending with an empty one.
unsigned CtlDropListProc(const FrameMsgHdr* hdr, void* data, void* result);
// The open list's default class (a multi-column list on black), and the class that follows the pointer in it.
unsigned CtlDropListOpenProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned CtlDropListHoverProc(const FrameMsgHdr* hdr, void* data, void* result);

void CtlDropListAddItem(FrameId list, const CodedString* text, unsigned data);
void CtlDropListAddDisabledItem(FrameId list, const CodedString* text, unsigned data);
void CtlDropListClose(FrameId list);
unsigned CtlDropListGetCount(FrameId list);
unsigned CtlDropListGetSelection(FrameId list);
unsigned CtlDropListGetItemData(FrameId list, unsigned index);
void CtlDropListOpen(FrameId list);
void CtlDropListSetMaxVisible(FrameId list, float height);
void CtlDropListSetItemData(FrameId list, unsigned index, unsigned data);
bool CtlDropListIsOpen(FrameId list);
