// The multi-column list: a table drawn by one frame. Its cells are not frames: each holds an optional coded
// text, images, a flags word, a value word, data bytes and an explicit text style, and the list measures and draws
// them itself, scrolls by whole rows with its own scroll bar (child 0), keeps one selected row, tracks the cell
// under the pointer and reports clicks, hovering and selection to its parent. Skins answer its metrics and draw
// the selection (element 1 on layer 4) and the texts (messages 103 to 105). UI thread only.
#pragma once
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"

enum : unsigned {
    CTL_LIST_STYLE_HEADER = 0x2000, // row 0 is a fixed header from the create parameter
    CTL_LIST_STYLE_SCROLL_ON_LEFT = 0x4000,
    CTL_LIST_STYLE_NO_SELECT = 0x8000,
    CTL_LIST_STYLE_ORIGIN_BOTTOM = 0x10000, // rows from the bottom up; not with a header
    CTL_LIST_STYLE_OWNER_DRAW = 0x20000,
    CTL_LIST_STYLE_SCROLL_ALWAYS = 0x40000,
};
constexpr unsigned CTL_LIST_INDEX_HEADER = 0;
constexpr unsigned CTL_LIST_CHILD_SCROLL = 0;
constexpr unsigned CTL_LIST_SELECTION_ELEMENT = 1;

// A cell as callers give and read it: the fields named in the mask.
struct CtlListItem {
    enum : unsigned {
        FIELD_DATA = 0x1,
        FIELD_FLAGS = 0x2,
        FIELD_IMAGES = 0x4,
        FIELD_INDEX = 0x8, // insert at index instead of appending
        FIELD_VALUE = 0x10,
        FIELD_TEXT = 0x20,
        FIELD_STYLE = 0x40,
    };
    enum : unsigned {
        FLAG_UNSELECTABLE = 0x1, // of a row's first cell; also dims the text
        FLAG_SINGLE_LINE = 0x2,
    };
    unsigned fieldMask;
    unsigned dataBytes;
    const void* data; // read into when reading
    unsigned flags;
    unsigned imageCount;
    const uint32_t* images; // read into when reading
    unsigned index;         // row; -1 the selection where allowed
    unsigned column;
    unsigned value;
    unsigned textCapacity; // characters of the buffer when reading, the terminator included
    char16_t* text;        // a coded text when writing, the buffer when reading
    uint32_t color;
    unsigned styleWord;
};

struct CtlListMetrics {
    FrameProc scrollClass;
    float leftBorder, bottomBorder, rightBorder, topBorder, rowGap, columnGap;
};
// Create parameter: null (one column), or a CtlListCreate.
struct CtlListCreate {
    unsigned columns;
    const float* widths;            // columns - 1 fractions of the width; the last column takes the rest
    const CtlListItem* headerItems; // one per column, with CTL_LIST_STYLE_HEADER
};

// Messages: 84 a row (CtlListItem per column); 85 all rows but the header; 86 a row (-1 the selection); 87 a
// CtlListCell to re-measure (-1 all); 88 a CtlListItem to find (its index written); 89 a CtlListHit; 90 a
// CtlListItem to read; 91, 93, 94 the row count, top row, selection (through a word pointer); 92 the metrics
// query (a skin's); 95 and 97 a CtlListRowPoint to report as notification 11 or 17; 96 a CtlListMove; 98 an
// image list; 99 a CtlListItem to write; 100 a row to scroll to the top; 101 a class for the scroll bar; 102 a
// row to select without notice; 103-105 the text hooks (normal, unselectable, selected row).
enum : unsigned {
    CTL_LIST_MSG_INSERT = FRAME_MSG_EX,
    CTL_LIST_MSG_CLEAR = FRAME_MSG_EX + 1,
    CTL_LIST_MSG_DELETE = FRAME_MSG_EX + 2,
    CTL_LIST_MSG_INVALIDATE = FRAME_MSG_EX + 3,
    CTL_LIST_MSG_FIND = FRAME_MSG_EX + 4,
    CTL_LIST_MSG_HIT_TEST = FRAME_MSG_EX + 5,
    CTL_LIST_MSG_GET_ITEM = FRAME_MSG_EX + 6,
    CTL_LIST_MSG_GET_COUNT = FRAME_MSG_EX + 7,
    CTL_LIST_MSG_GET_METRICS = FRAME_MSG_EX + 8,
    CTL_LIST_MSG_GET_TOP = FRAME_MSG_EX + 9,
    CTL_LIST_MSG_GET_SELECTION = FRAME_MSG_EX + 10,
    CTL_LIST_MSG_ROW_CLICK = FRAME_MSG_EX + 11,
    CTL_LIST_MSG_MOVE = FRAME_MSG_EX + 12,
    CTL_LIST_MSG_ROW_CLICK_ALT = FRAME_MSG_EX + 13,
    CTL_LIST_MSG_SET_IMAGES = FRAME_MSG_EX + 14,
    CTL_LIST_MSG_SET_ITEM = FRAME_MSG_EX + 15,
    CTL_LIST_MSG_SCROLL_TO = FRAME_MSG_EX + 16,
    CTL_LIST_MSG_SCROLL_CLASS = FRAME_MSG_EX + 17,
    CTL_LIST_MSG_SELECT = FRAME_MSG_EX + 18,
    CTL_LIST_MSG_TEXT = FRAME_MSG_EX + 19,
    CTL_LIST_MSG_TEXT_DIM = FRAME_MSG_EX + 20,
    CTL_LIST_MSG_TEXT_SELECTED = FRAME_MSG_EX + 21,
};
struct CtlListCell {
    unsigned row, column;
};
struct CtlListHit {
    float x, y;
    unsigned row, column; // out; -1 when no cell is there
};
struct CtlListRowPoint {
    unsigned row;
    Vec2 point; // in the parent's coordinates when notified
};
struct CtlListMove {
    unsigned srcIndex, dstIndex;
};

// Notifications (data: the records below, or a word).
enum : unsigned {
    CTL_LIST_NOTIFY_DOUBLE_CLICK = FRAME_NOTIFY_EX, // CtlListNotifyPoint
    CTL_LIST_NOTIFY_DELETE_ROW = FRAME_NOTIFY_EX + 1,
    CTL_LIST_NOTIFY_CLICK = FRAME_NOTIFY_EX + 2,        // CtlListNotifyClick
    CTL_LIST_NOTIFY_DRAW_ITEM = FRAME_NOTIFY_EX + 3,    // CtlListNotifyDraw
    CTL_LIST_NOTIFY_ROW_CLICK = FRAME_NOTIFY_EX + 4,    // CtlListRowPoint
    CTL_LIST_NOTIFY_MEASURE_ITEM = FRAME_NOTIFY_EX + 5, // CtlListNotifyMeasure
    CTL_LIST_NOTIFY_MOUSE38 = FRAME_NOTIFY_EX + 6,      // CtlListNotifyDrag, for the drag messages 38-40 and 42
    CTL_LIST_NOTIFY_MOUSE39 = FRAME_NOTIFY_EX + 7,
    CTL_LIST_NOTIFY_MOUSE40 = FRAME_NOTIFY_EX + 8,
    CTL_LIST_NOTIFY_MOUSE42 = FRAME_NOTIFY_EX + 9,
    CTL_LIST_NOTIFY_ROW_CLICK_ALT = FRAME_NOTIFY_EX + 10,
    CTL_LIST_NOTIFY_SELECT = FRAME_NOTIFY_EX + 11,      // the selection as the word, -1 none
    CTL_LIST_NOTIFY_HOVER_ENTER = FRAME_NOTIFY_EX + 12, // CtlListNotifyHover
    CTL_LIST_NOTIFY_HOVER_LEAVE = FRAME_NOTIFY_EX + 13,
};
struct CtlListNotifyPoint {
    unsigned row, column;
    Vec2 point;
};
struct CtlListNotifyClick {
    unsigned row, column, value;
    Vec2 point, inCell;
    float width, height;
    unsigned buttonState, modifiers;
};
struct CtlListNotifyHover {
    unsigned row, column, value;
    Vec2 point, inCell;
};
// Owner draw: the parent sizes a cell within the room (the size preset to 0, 0), and builds its models at the
// cell's rectangle into the cell's array, whose references the list then holds.
struct CtlListNotifyMeasure {
    unsigned row, column;
    float width, height;
    Vec2* size;
};
struct CtlListNotifyDraw {
    unsigned row, column;
    MathRect rect;
    Vec2 position;
    TArray<HGrModel>* models;
};
struct CtlListNotifyDrag {
    unsigned row, value;
    Vec2 point, inCell;
    const void* msg;
};

unsigned CtlListProc(const FrameMsgHdr* hdr, void* data, void* result);
