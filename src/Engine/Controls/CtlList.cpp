/*
 * Runs a list control whose rows of cells are stored, measured, scrolled, drawn and selected in
 * answer to frame messages. CtlListProc finds the List in the frame's param slot and hands it to
 * the helpers. Records are copied into cells and their text is sent for decoding; layout settles
 * the page size and the scroll bar, and the layer build then places and draws the rows that fit.
 * Hit testing reads the positions stored by that build, so top and visible must still match it. A
 * notification handler may destroy the frame, hence the FrameIsValid checks after many of them.
 */
#include "Engine/Controls/CtlList.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlLocal.h"
#include "Engine/Controls/CtlScroll.h"

namespace {

// Stands for no row or column. In several messages a row of NONE asks for the selected row
// instead, and in the invalidate message it means the whole list.
constexpr unsigned NONE = 0xFFFFFFFF;
constexpr unsigned LAYER_SELECTION = 4;
constexpr unsigned LAYER_CELLS = 5;
constexpr unsigned MOUSE_FLAGS = 0x24; // the wheel among them
// Height of a cell that has no decoded text; it is drawn as a line from 1 to 2 above its lower
// edge.
constexpr float SEPARATOR_HEIGHT = 3;
constexpr uint32_t SEPARATOR_COLOR = 0xFF000000;

// One cell: a copy of the caller's record, its cached size and its place from the last build. The
// cell closes the handles of its models itself, so it is held by pointer and freed once, through
// its row.
struct Cell {
    // hitHeight is the height plus the row gap, so the pointer finds a row in the gap as well.
    float x = 0, y = 0, width = 0, height = 0, hitHeight = 0;
    // False means width and height are out of date and RowHeight has to ask again.
    bool measured = false;
    unsigned fieldMask = 0, flags = 0, value = 0, styleWord = 0;
    uint32_t color = 0;
    // Number of the latest decode request; a reply with another number is not for this cell.
    unsigned code = 0;
    TArray<char16_t> text; // the coded text, then the decoded one
    // Offset of the decoded text within text, or -1 until it arrives. A coded text of 5 characters
    // has its terminator at 5, so the decoded one starts at 6.
    int resolved = -1;
    TArray<uint8_t> data;
    TArray<uint32_t> images;
    TArray<HGrModel> models; // an owner-drawn cell's, for one content build

    ~Cell() { ReleaseModels(); }
    // Null while nothing is decoded, which the measuring and drawing treat as a separator. The
    // pointer goes stale when text is resized.
    const char16_t* Shown() const { return resolved < 0 ? nullptr : text.Ptr() + resolved; }
    void ReleaseModels() {
        for (unsigned i = 0; i < models.Count(); ++i)
            HandleClose(models[i]);
        models.SetCount(0);
    }
};
// Owns its cells, one for each column; FreeRow deletes them along with the row.
struct Row {
    TArray<Cell*> cells;
};

struct List {
    FrameId frameId = 0;
    // size is the frame's size at the last layout; dims is what remains for cells without borders,
    // column gaps and the scroll bar.
    Vec2 size = {}, dims = {};
    HFrameImageList images = nullptr;
    // At least 1, even when no row fits, so a page is not empty.
    unsigned rowsPerPage = 1;
    // The row index of the first scrolled row is top plus FirstData.
    unsigned top = 0; // of the data rows
    TArray<Row*> rows;
    // Width kept free for the scroll bar, with a small space beside it; 0 while the bar is hidden.
    float barColumn = 0;
    unsigned selection = NONE;
    unsigned hoverColumn = NONE, hoverRow = NONE;
    // Set to 0 when rows are deleted, which stops hit testing and scrolling to the selection until
    // the next build.
    unsigned visible = 0; // rows drawn by the last build, the header included
    CtlWheelAccum wheel = {};
    // Shares of dims.x that add up to 1; there is at least one column.
    TArray<float> widths;
};

List* Get(const FrameMsgHdr& hdr) {
    List* list = (List*)*hdr.param;
    ASSERT(list);
    return list;
}

bool HasHeader(unsigned style) {
    return style & CTL_LIST_STYLE_HEADER;
}
unsigned FirstData(unsigned style) {
    return HasHeader(style) ? 1 : 0;
}
unsigned DataRows(const List& l, unsigned style) {
    // The min keeps the unsigned subtraction from wrapping when a list with the header style has
    // no rows yet.
    return l.rows.Count() - std::min(l.rows.Count(), FirstData(style));
}
int Direction(unsigned style) {
    // With the origin at the bottom, scroll bar and wheel steps move top the other way.
    return style & CTL_LIST_STYLE_ORIGIN_BOTTOM ? -1 : 1;
}
CtlListMetrics Metrics(FrameId frameId) {
    // The frame is asked by message, so a class laid over this one can answer. Starting from zero
    // means no borders, gaps or scroll skin when nobody does.
    CtlListMetrics metrics = {};
    FrameSendMsg(frameId, CTL_LIST_MSG_GET_METRICS, nullptr, &metrics);
    return metrics;
}
FrameId Bar(const List& l) {
    return FrameGetChild(l.frameId, CTL_LIST_CHILD_SCROLL);
}
Vec2 ToParent(FrameId frameId, Vec2 point) {
    return FrameMapPoint(frameId, point, FrameGetParent(frameId));
}

void Decode(List* l, Cell* cell) {
    // The number and the cleared offset are set before the request, because the reply is matched
    // by number and must find the offset at -1. A newer request makes a late reply to an older one
    // go unused.
    cell->code = ++ICtl::s_ctl.listDecodeCode;
    cell->resolved = -1;
    FrameDecodeText(l->frameId, cell->text.Ptr(), cell->code);
}

void SetText(List* l, Cell* cell, const char16_t* coded) {
    unsigned length = StrLen(coded) + 1;
    // Shrinks the buffer to the coded text and its terminator, so an earlier decoded text is
    // dropped too.
    cell->text.SetCount(length);
    MemCopy(cell->text.Ptr(), coded, length * sizeof(char16_t));
    Decode(l, cell);
}

// The given fields of a record into a cell.
void Write(List* l, Cell* cell, const CtlListItem& item, bool growing) {
    // Fields outside the mask keep their values. Without growing, data and images may not exceed
    // the present count, and a smaller write lowers that count: after 4 bytes into 8, the next
    // write may hold at most 4.
    unsigned mask = item.fieldMask;
    if (mask & CtlListItem::FIELD_DATA) {
        if (item.dataBytes && !item.data) FATAL("!dataBytes || data");
        if (!growing && item.dataBytes > cell->data.Count()) FATAL("msg.dataBytes <= ptr->dataBytes");
        cell->data.SetCount(item.dataBytes);
        if (item.dataBytes) MemCopy(cell->data.Ptr(), item.data, item.dataBytes);
    }
    if (mask & CtlListItem::FIELD_IMAGES) {
        if (item.imageCount && !item.images) FATAL("!imageCount || images");
        if (!growing && item.imageCount > cell->images.Count()) FATAL("msg.imageCount <= ptr->imageCount");
        cell->images.SetCount(item.imageCount);
        if (item.imageCount) MemCopy(cell->images.Ptr(), item.images, item.imageCount * sizeof(uint32_t));
    }
    if (mask & CtlListItem::FIELD_FLAGS) cell->flags = item.flags;
    if (mask & CtlListItem::FIELD_VALUE) cell->value = item.value;
    if (mask & CtlListItem::FIELD_STYLE) {
        cell->color = item.color;
        cell->styleWord = item.styleWord;
    }
    // A null text is skipped even when the mask names it, so a new cell without text stays a
    // separator.
    if ((mask & CtlListItem::FIELD_TEXT) && item.text) SetText(l, cell, item.text);
    // The mask gathers the fields given so far; drawing uses it to tell whether the cell has its
    // own style. The index just says where to insert and is not kept.
    cell->fieldMask |= mask & ~CtlListItem::FIELD_INDEX;
    cell->measured = false;
}

bool Selectable(const List& l, unsigned style, unsigned row) {
    // NONE fails the range test as well, so callers may pass it.
    if (row >= l.rows.Count() || (HasHeader(style) && row == CTL_LIST_INDEX_HEADER)) return false;
    // The first cell's flag decides for the whole row.
    return !(l.rows[row]->cells[0]->flags & CtlListItem::FLAG_UNSELECTABLE);
}

void SetBarPosition(const List& l, unsigned style) {
    unsigned position = l.top;
    if (style & CTL_LIST_STYLE_ORIGIN_BOTTOM) {
        // With the origin at the bottom the bar runs the other way: with 20 rows and a page of 5,
        // top 0 gives position 15 and top 15 gives 0.
        int fromEnd = (int)l.rows.Count() - (int)l.top - (int)l.rowsPerPage;
        position = (unsigned)std::max(fromEnd, 0);
    }
    if (FrameId bar = Bar(l)) FrameSendMsg(bar, CTL_SCROLL_MSG_SET_POSITION, (void*)(uintptr_t)position, nullptr);
}

void SetTop(List* l, unsigned style, int top) {
    // The last top that still fills a page: 21 rows with a header and a page of 5 give 15. A list
    // shorter than a page gives a negative value, which the outer max turns into 0.
    int last = (int)l->rows.Count() - (int)l->rowsPerPage - (int)FirstData(style);
    top = std::max(0, std::min(top, last));
    if ((unsigned)top != l->top) {
        l->top = (unsigned)top;
        FrameInvalidate(l->frameId);
    }
    // Sent even when top stays the same, as the bar's position may also depend on the row count
    // and page size.
    SetBarPosition(*l, style);
}

void UpdateRange(const List& l, unsigned style) {
    FrameId bar = Bar(l);
    if (!bar) return;
    unsigned rows = DataRows(l, style);
    // The range runs to the last data row, not to the last top; an empty list gives 0 to 0.
    CtlScrollRange range = {0, rows ? rows - 1 : 0};
    FrameSendMsg(bar, CTL_SCROLL_MSG_SET_RANGE, &range, nullptr);
}

// Rows came or went: the page is counted again at the next layout.
void Changed(List* l, unsigned style) {
    // Row numbers may have shifted, so the hovered cell is forgotten without a leave notification.
    l->hoverColumn = l->hoverRow = NONE;
    UpdateRange(*l, style);
    FrameInvalidate(l->frameId);
    FrameUpdateRect(l->frameId);
    FrameInvalidateRect(l->frameId);
}

// Without NO_SELECT: the row, or none when it cannot be selected; a row out of sight is scrolled to.
void Select(List* l, unsigned style, unsigned row) {
    // Changes the selection without telling the parent; callers that want that call NotifySelect
    // afterwards.
    if (style & CTL_LIST_STYLE_NO_SELECT) return;
    if (row != NONE && !Selectable(*l, style, row)) row = NONE;
    if (row == l->selection) return;
    l->selection = row;
    FrameInvalidate(l->frameId);
    // Before the first build the number of shown rows is unknown, so there is nothing to scroll
    // by.
    if (!l->visible || row == NONE) return;
    // visible counts the header, so it is taken off. Without a header, with top 0 and 5 rows
    // shown, selecting row 7 sets top to 7 + 1 - 5 = 3, and row 7 becomes the last one in view.
    unsigned first = FirstData(style) + l->top, shown = l->visible - FirstData(style);
    if (row < first)
        SetTop(l, style, (int)(row - FirstData(style)));
    else if (row >= first + shown)
        SetTop(l, style, (int)(row - FirstData(style) + 1 - shown));
}

void NotifySelect(const List& l) {
    FrameNotify(l.frameId, CTL_LIST_NOTIFY_SELECT, (void*)(uintptr_t)l.selection, nullptr);
}

void Insert(List* l, unsigned style, const CtlListItem* items) {
    unsigned count = l->rows.Count();
    // Without an index, or with one past the end, the row is appended.
    unsigned at = (items[0].fieldMask & CtlListItem::FIELD_INDEX) && items[0].index < count ? items[0].index : count;
    // The header may go in just while the list is empty, as Create does it; a later insert at its
    // place would push it down.
    if (HasHeader(style) && at == CTL_LIST_INDEX_HEADER && count)
        FATAL("!(header && insert == CTL_LIST_INDEX_HEADER) || !m_rowArray.Count()");
    // The row is linked in, and its cell added, before the text is requested, since a decoded
    // reply is looked up by walking the rows.
    Row* row = new Row;
    *l->rows.InsertAt(at) = row;
    for (unsigned c = 0; c < l->widths.Count(); ++c) {
        Cell* cell = new Cell;
        row->cells.Add(cell);
        // A list with one column reads items[0]; otherwise items must hold one record for each
        // column.
        Write(l, cell, items[l->widths.Count() == 1 ? 0 : c], true);
    }
    // Keeps the same row selected: a row inserted at 2 moves a selection of 2 to 3.
    if (l->selection != NONE && l->selection >= at) ++l->selection;
    Changed(l, style);
    // With the origin at the bottom the bar position is counted from the row total, so it changes
    // though top does not.
    if (style & CTL_LIST_STYLE_ORIGIN_BOTTOM) SetBarPosition(*l, style);
}

void FreeRow(Row* row) {
    for (unsigned c = 0; c < row->cells.Count(); ++c)
        delete row->cells[c];
    delete row;
}

// The row goes; a selection on it moves to the nearest selectable row at its place or above, else below.
void Delete(List* l, unsigned style, unsigned index) {
    FrameId frameId = l->frameId;
    // The parent is told while the row is still there, so it can read it; the row is left alone if
    // the handler destroyed the frame.
    FrameNotify(frameId, CTL_LIST_NOTIFY_DELETE_ROW, (void*)(uintptr_t)index, nullptr);
    if (!FrameIsValid(frameId)) return;
    FreeRow(l->rows[index]);
    l->rows.DeleteOrdered(index);
    // The cell positions of the last build no longer fit the row numbers. Zero also keeps Select
    // below from scrolling by them.
    l->visible = 0;
    SetTop(l, style, (int)l->top);
    // A selection further down just follows its row and sends nothing; losing the selected row
    // picks another one and notifies, even when none is found.
    if (l->selection != NONE && l->selection > index) {
        --l->selection;
    } else if (l->selection == index) {
        l->selection = NONE;
        unsigned count = l->rows.Count(), next = NONE;
        // The row now at index is the one that came after the deleted row. Deleting row 4 of 5
        // starts at min(4, 3) = 3. With no rows left count - 1 wraps, but the loop's own test on
        // count stops it.
        for (int r = (int)std::min(index, count - 1); count && r >= 0 && next == NONE; --r)
            if (Selectable(*l, style, (unsigned)r)) next = (unsigned)r;
        // Starts one further on, as the search above has already tried index.
        for (unsigned r = index + 1; r < count && next == NONE; ++r)
            if (Selectable(*l, style, r)) next = r;
        Select(l, style, next);
        NotifySelect(*l);
    }
    Changed(l, style);
}

Vec2 MeasureCell(const List& l, unsigned style, unsigned row, unsigned column, Cell* cell, Vec2 room) {
    FrameId frameId = l.frameId;
    if (style & CTL_LIST_STYLE_OWNER_DRAW) {
        Vec2 size = {0, 0};
        // The parent writes its answer through the pointer; a size nobody fills in stays 0 by 0.
        CtlListNotifyMeasure measure = {row, column, room.x, room.y, &size};
        FrameNotify(frameId, CTL_LIST_NOTIFY_MEASURE_ITEM, &measure, nullptr);
        return size;
    }
    const char16_t* shown = cell->Shown();
    if (!shown) return {0, SEPARATOR_HEIGHT};
    // Each image takes a square as high as a text line, left of the text: two images at a text
    // height of 12 leave 24 less for wrapping.
    float textHeight = FrameGetTextHeight(frameId), indent = cell->images.Count() * textHeight;
    MathRect rect = {0, 0, std::max(room.x - indent, 0.0f), room.y};
    unsigned flags = cell->flags & CtlListItem::FLAG_SINGLE_LINE ? FRAME_TEXT_SINGLE_LINE : 0u;
    Vec2 size = FrameMeasureText(frameId, shown, (unsigned)-1, &rect, flags, FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
    return {size.x + indent, std::max(size.y, textHeight)};
}

float RowHeight(const List& l, unsigned style, unsigned row, float rowGap) {
    Row& r = *l.rows[row];
    float height = 0;
    for (unsigned c = 0; c < r.cells.Count(); ++c) {
        Cell* cell = r.cells[c];
        // Asks for sizes just where the cached one is out of date, at the column's share of the
        // current dims.
        if (!cell->measured) {
            Vec2 size = MeasureCell(l, style, row, c, cell, {l.widths[c] * l.dims.x, l.dims.y});
            cell->width = size.x;
            cell->height = size.y;
            cell->measured = true;
        }
        height = std::max(height, cell->height);
    }
    // Cells of a row share the tallest height, so they line up and the selection covers them. The
    // gap is added at the upper side, and row 0 has none.
    for (unsigned c = 0; c < r.cells.Count(); ++c) {
        r.cells[c]->height = height;
        r.cells[c]->hitHeight = height + (row ? rowGap : 0);
    }
    return height;
}

void Unmeasure(List* l) {
    for (unsigned r = 0; r < l->rows.Count(); ++r)
        for (unsigned c = 0; c < l->rows[r]->cells.Count(); ++c)
            l->rows[r]->cells[c]->measured = false;
}

// Rows that fit counting back from the last one.
unsigned RowsPerPage(const List& l, unsigned style, const CtlListMetrics& m) {
    // Counted from the end so that the last rows fit when scrolled fully down, even with rows of
    // different heights. With room for 50, rows of 20 and a gap of 2 the sums are 20, 42 and 64,
    // so the page is 2.
    float room = l.dims.y, sum = 0;
    if (HasHeader(style) && l.rows.Count()) room -= RowHeight(l, style, 0, m.rowGap) + m.rowGap;
    unsigned count = 0;
    for (unsigned r = l.rows.Count(); r-- > FirstData(style);) {
        float next = sum + RowHeight(l, style, r, m.rowGap) + (count ? m.rowGap : 0);
        // The small allowance keeps float rounding from dropping a row that fits exactly.
        if (next > room + 0.00001f) break;
        sum = next;
        ++count;
    }
    return std::max(count, 1u);
}

void Layout(List* l, unsigned style, Vec2 size) {
    FrameId frameId = l->frameId;
    CtlListMetrics m = Metrics(frameId);
    // Text wraps by width, so the cached cell sizes hold for one size of the frame.
    if (size.x != l->size.x || size.y != l->size.y) Unmeasure(l);
    l->size = size;
    float gaps = m.leftBorder + m.rightBorder + (float)l->widths.Count() * m.columnGap;
    // Used a second time when the bar's column changes, since that alters the width and with it
    // the row heights.
    auto fit = [&] {
        l->dims = {std::max(size.x - gaps - l->barColumn, 0.0f), size.y - m.topBorder - m.bottomBorder};
        l->rowsPerPage = RowsPerPage(*l, style, m);
    };
    fit();
    FrameId bar = Bar(*l);
    bool shown = (style & CTL_LIST_STYLE_SCROLL_ALWAYS) || l->rowsPerPage < DataRows(*l, style);
    float width = FrameGetPreferredSize(bar).x;
    float column = shown ? width + FrameGetTextHeight(frameId) / 4 : 0;
    // The bar's visibility is decided from the first pass and not looked at again, so layout
    // cannot switch back and forth between showing and hiding it.
    if (column != l->barColumn) {
        l->barColumn = column;
        Unmeasure(l);
        fit();
    }
    CtlSendValue91(bar, l->rowsPerPage);
    FrameShow(bar, shown);
    FrameSetRect(bar, {style & CTL_LIST_STYLE_SCROLL_ON_LEFT ? 0 : size.x - width, 0}, {width, size.y});
    // The page may have grown, so the old top may lie past the last one now allowed.
    SetTop(l, style, (int)l->top);
}

void DrawCell(const List& l, unsigned style, unsigned row, unsigned column, Cell* cell, float width) {
    FrameId frameId = l.frameId;
    MathRect rect = {cell->x, cell->y, cell->x + width, cell->y + cell->height};
    if (style & CTL_LIST_STYLE_OWNER_DRAW) {
        // The parent fills the cell's array; the list shows the models and keeps them until the cell is drawn
        // again, scrolls out or goes.
        cell->ReleaseModels();
        CtlListNotifyDraw draw = {row, column, rect, {cell->x, cell->y}, &cell->models};
        FrameNotify(frameId, CTL_LIST_NOTIFY_DRAW_ITEM, &draw, nullptr);
        if (FrameIsValid(frameId) && cell->models.Count())
            FrameAddModels(frameId, cell->models.Count(), cell->models.Ptr(), LAYER_CELLS);
        return;
    }
    const char16_t* shown = cell->Shown();
    // No decoded text: a line one unit high instead.
    if (!shown) {
        ICtl::AddSolid(frameId, {rect.x0, rect.y0 + 1, rect.x1, rect.y0 + 2}, SEPARATOR_COLOR, LAYER_CELLS);
        return;
    }
    float textHeight = FrameGetTextHeight(frameId);
    MathRect text = {rect.x0 + cell->images.Count() * textHeight, rect.y0, rect.x1, rect.y1};
    unsigned flags = cell->flags & CtlListItem::FLAG_SINGLE_LINE ? FRAME_TEXT_SINGLE_LINE : 0u;
    // A cell with its own style is drawn directly. Others go out as a message to this same frame,
    // where another class can draw them differently; being selected comes before being
    // unselectable.
    if (cell->fieldMask & CtlListItem::FIELD_STYLE) {
        FrameAddText(frameId, shown, (unsigned)-1, &text, flags, cell->styleWord, 0, cell->color, nullptr, nullptr,
                     LAYER_CELLS + 1);
    } else {
        unsigned msgId = row == l.selection                             ? CTL_LIST_MSG_TEXT_SELECTED
                         : cell->flags & CtlListItem::FLAG_UNSELECTABLE ? CTL_LIST_MSG_TEXT_DIM
                                                                        : CTL_LIST_MSG_TEXT;
        FrameSendTextMsg(frameId, msgId, shown, (unsigned)-1, &text, flags, 0, 0, nullptr, nullptr);
    }
    if (!l.images) return;
    // Images stop at the first that would not fit whole: in a width of 30 with a text height of
    // 12, two of three are drawn. They sit at the row's lower edge.
    for (unsigned i = 0; i < cell->images.Count() && (i + 1) * textHeight <= width; ++i) {
        Vec2 texSize, texPos;
        HGrMaterial material = FrameImageListGetImage(l.images, cell->images[i], &texSize, &texPos);
        MathRect square = {rect.x0 + i * textHeight, rect.y1 - textHeight, rect.x0 + (i + 1) * textHeight, rect.y1};
        FrameAddMaterial(frameId, &square, material, texSize, texPos, LAYER_CELLS, nullptr);
        // The material handle is closed here after use; the frame call gets it just for adding.
        HandleClose(material);
    }
}

void Build(List* l, unsigned style, const FrameMsgBuildLayers& build) {
    FrameId frameId = l->frameId;
    CtlListMetrics m = Metrics(frameId);
    // The build must match the last layout, because rowsPerPage and the bar were worked out from
    // dims.
    if (std::fabs(build.height - l->dims.y - m.bottomBorder - m.topBorder) >= 0.001f)
        FATAL("fabs(msg.dims.y - m_dims.y - metrics.bottomBorder - metrics.topBorder) < 0.001f");
    // The rows that fit: the header, then from the top row on.
    TArray<unsigned> shown;
    float y = 0;
    if (HasHeader(style) && l->rows.Count()) {
        shown.Add(0);
        y = RowHeight(*l, style, 0, m.rowGap);
    }
    if (y <= l->dims.y + 0.25f) {
        for (unsigned r = FirstData(style) + l->top; r < l->rows.Count(); ++r) {
            float next = y + (shown.Count() ? m.rowGap : 0) + RowHeight(*l, style, r, m.rowGap);
            // A row that does not fit whole is left out, and the rows after it too, so the shown
            // rows stay consecutive. The allowance of 0.25 covers rounding.
            if (next > l->dims.y + 0.25f) break;
            y = next;
            shown.Add(r);
        }
    }
    l->visible = shown.Count();
    // Only the shown rows keep models.
    for (unsigned r = 0; r < l->rows.Count(); ++r) {
        bool drawn =
            shown.Count() && ((HasHeader(style) && r == 0) || (r >= shown[0] && r <= shown[shown.Count() - 1]));
        if (!drawn)
            for (unsigned c = 0; c < l->rows[r]->cells.Count(); ++c)
                l->rows[r]->cells[c]->ReleaseModels();
    }
    float left = m.leftBorder + (style & CTL_LIST_STYLE_SCROLL_ON_LEFT ? l->barColumn : 0);
    float pixel = FrameGetPixelSize();
    y = 0;
    for (unsigned i = 0; i < shown.Count(); ++i) {
        unsigned r = shown[i];
        Row& row = *l->rows[r];
        // The shared height is up to date, as the pass that chose the rows ran RowHeight on them.
        float height = row.cells[0]->height;
        if (i) y += m.rowGap;
        // Frame coordinates grow upward, so the first row is counted down from the top: with
        // dims.y 100, a height of 20 and no border it starts at 80. With the origin at the bottom,
        // y is used as it is.
        float rowY = (style & CTL_LIST_STYLE_ORIGIN_BOTTOM ? y : l->dims.y - y - height) + m.bottomBorder;
        // Snaps to whole pixels; the stored cell position is the snapped one, so hit testing
        // agrees with the drawing.
        rowY = std::round(rowY / pixel) * pixel;
        float x = std::round(left / pixel) * pixel;
        for (unsigned c = 0; c < row.cells.Count(); ++c) {
            Cell* cell = row.cells[c];
            float width = l->widths[c] * l->dims.x;
            // The place is stored before drawing, since DrawCell and later Hit and the click
            // notifications read it.
            cell->x = x;
            cell->y = rowY;
            DrawCell(*l, style, r, c, cell, width);
            x += width + m.columnGap;
        }
        if (r == l->selection) {
            MathRect rect = {row.cells[0]->x, rowY, row.cells[0]->x + l->dims.x, rowY + height};
            FrameBuildContent(frameId, CTL_LIST_SELECTION_ELEMENT, 0, &rect, LAYER_SELECTION, nullptr);
        }
        y += height;
    }
}

// The cell at a point among the rows the last build drew.
CtlListCell Hit(const List& l, unsigned style, float x, float y) {
    // The list of drawn rows is not kept but worked out again from top and visible. Before the
    // first build visible is 0, so nothing is hit.
    TArray<unsigned> rows;
    if (HasHeader(style) && l.visible) rows.Add(0);
    for (unsigned r = FirstData(style) + l.top; rows.Count() < l.visible; ++r) {
        if (r >= l.rows.Count()) {
            // The list's place in the tree, so the log names which list broke.
            char chain[256] = "";
            size_t used = 0;
            // The margin of 12 is the longest piece: ten digits, a dot and the terminator. A new
            // piece starts at 243 at most, so it fits into 256.
            for (FrameId f = l.frameId; f && used < sizeof(chain) - 12; f = FrameGetParent(f))
                used += (size_t)snprintf(chain + used, sizeof(chain) - used, "%u.", FrameGetChildCode(f));
            LogMsgA(LOG_TYPE_ERROR, "Field out of bounds %s", chain);
            FATAL("Field out of bounds");
        }
        rows.Add(r);
    }
    for (unsigned i = 0; i < rows.Count(); ++i) {
        const Row& row = *l.rows[rows[i]];
        for (unsigned c = 0; c < row.cells.Count(); ++c) {
            const Cell& cell = *row.cells[c];
            // The lower and left edges belong to the cell, the upper and right ones do not, so a
            // point on a shared edge goes to one cell.
            if (x >= cell.x && x < cell.x + l.widths[c] * l.dims.x && y >= cell.y && y < cell.y + cell.hitHeight)
                return {rows[i], c};
        }
    }
    return {NONE, NONE};
}

void Hover(List* l, unsigned style, Vec2 point, bool inside) {
    CtlListCell cell = inside ? Hit(*l, style, point.x, point.y) : CtlListCell{NONE, NONE};
    // Moves within one cell send nothing.
    if (cell.row == l->hoverRow && cell.column == l->hoverColumn) return;
    auto notify = [&](unsigned id, unsigned row, unsigned column) {
        const Cell& c = *l->rows[row]->cells[column];
        CtlListNotifyHover hover = {row, column, c.value, ToParent(l->frameId, point), {point.x - c.x, point.y - c.y}};
        FrameNotify(l->frameId, id, &hover, nullptr);
    };
    // The leave for the old cell goes out before the enter for the new one. The row test skips a
    // cell whose row number no longer exists.
    if (l->hoverRow != NONE && l->hoverRow < l->rows.Count())
        notify(CTL_LIST_NOTIFY_HOVER_LEAVE, l->hoverRow, l->hoverColumn);
    l->hoverRow = cell.row;
    l->hoverColumn = cell.column;
    if (cell.row != NONE && FrameIsValid(l->frameId)) notify(CTL_LIST_NOTIFY_HOVER_ENTER, cell.row, cell.column);
}

void Press(List* l, unsigned style, const FrameMouseMsg& mouse) {
    FrameId frameId = l->frameId;
    CtlListCell at = Hit(*l, style, mouse.x, mouse.y);
    // A press on the header, on an unselectable row or beside the rows does nothing.
    if (at.row == NONE || !Selectable(*l, style, at.row)) return;
    Select(l, style, at.row);
    // Sent even when the pressed row was already selected, and before the click, so the parent
    // knows the selection by then.
    NotifySelect(*l);
    if (!FrameIsValid(frameId)) return;
    Vec2 point = ToParent(frameId, {mouse.x, mouse.y});
    if (mouse.button == FRAME_BUTTON_LEFT && (mouse.flags & 1)) {
        CtlListNotifyPoint click = {at.row, at.column, point};
        FrameNotify(frameId, CTL_LIST_NOTIFY_DOUBLE_CLICK, &click, nullptr);
    } else if (mouse.buttonState == 1) {
        const Cell& cell = *l->rows[at.row]->cells[at.column];
        CtlListNotifyClick click = {at.row,
                                    at.column,
                                    cell.value,
                                    point,
                                    {mouse.x - cell.x, mouse.y - cell.y},
                                    l->widths[at.column] * l->dims.x,
                                    cell.height,
                                    mouse.buttonState,
                                    mouse.modifiers};
        FrameNotify(frameId, CTL_LIST_NOTIFY_CLICK, &click, nullptr);
    }
}

void Key(List* l, unsigned style, unsigned key) {
    bool forward = key == OS_KEY_DOWN || key == OS_KEY_RIGHT, back = key == OS_KEY_UP || key == OS_KEY_LEFT;
    unsigned count = l->rows.Count(), next = NONE;
    if (forward) {
        // Looks for the next selectable row and does not wrap round. Without a selection it starts
        // at the first row; the header is passed over by Selectable.
        for (unsigned r = l->selection == NONE ? 0 : l->selection + 1; r < count && next == NONE; ++r)
            if (Selectable(*l, style, r)) next = r;
    } else if (back) {
        // The decrement comes before the test, so the search begins one above the selection, or at
        // the last row when there is none.
        for (unsigned r = l->selection == NONE ? count : l->selection; r-- > 0 && next == NONE;)
            if (Selectable(*l, style, r)) next = r;
    }
    if (next != NONE) Select(l, style, next);
    // Sent for other keys and at the end of the list too, with the selection as it stands.
    NotifySelect(*l);
}

void BarNotify(List* l, unsigned style, const FrameMsgNotify& notify) {
    int d = Direction(style), top = (int)l->top, visible = (int)l->visible;
    switch (notify.notifyId) {
    case CTL_SCROLL_NOTIFY_STEP_FORWARD: SetTop(l, style, top + d); break;
    case CTL_SCROLL_NOTIFY_STEP_BACK: SetTop(l, style, top - d); break;
    case CTL_SCROLL_NOTIFY_PAGE_FORWARD: SetTop(l, style, top + (visible - 1) * d); break;
    case CTL_SCROLL_NOTIFY_PAGE_BACK: SetTop(l, style, top - (visible + 1) * d); break;
    case CTL_SCROLL_NOTIFY_POSITION: {
        int position = (int)(uintptr_t)notify.data;
        // Turns the bar's mirrored position back into a top row: with 20 rows and 5 visible, 15
        // gives 0.
        if (style & CTL_LIST_STYLE_ORIGIN_BOTTOM) position = (int)l->rows.Count() - visible - position;
        SetTop(l, style, position);
        break;
    }
    }
}

unsigned RowOrSelection(const List& l, unsigned row) {
    // With nothing selected the result is NONE, which is at least any row count, so callers catch
    // it with their range test.
    return row == NONE ? l.selection : row;
}

void Read(List* l, CtlListItem* item) {
    unsigned row = RowOrSelection(*l, item->index);
    // An index of NONE tells the caller there was no such row; the other fields are left as they
    // were.
    if (row >= l->rows.Count()) {
        item->index = NONE;
        return;
    }
    const Row& r = *l->rows[row];
    // In a list with one column the column given is ignored.
    const Cell& cell = *r.cells[r.cells.Count() == 1 ? 0 : item->column];
    unsigned mask = item->fieldMask;
    if ((mask & CtlListItem::FIELD_IMAGES) && !item->images)
        FATAL("!(msg->fieldMask & CtlListItem::FIELD_IMAGES) || msg->images");
    if ((mask & CtlListItem::FIELD_DATA) && !item->data)
        FATAL("!(msg->fieldMask & CtlListItem::FIELD_DATA) || msg->data");
    if ((mask & CtlListItem::FIELD_TEXT) && item->text && item->textCapacity) {
        // The caller gets the decoded text, or an empty one while it has not arrived.
        const char16_t* shown = cell.Shown();
        StrCopy(item->text, shown ? shown : u"", item->textCapacity);
    }
    if (mask & CtlListItem::FIELD_FLAGS) item->flags = cell.flags;
    if (mask & CtlListItem::FIELD_IMAGES) {
        // The count is the caller's capacity on the way in and the number copied on the way out,
        // as with dataBytes below.
        item->imageCount = std::min(item->imageCount, cell.images.Count());
        MemCopy((void*)item->images, cell.images.Ptr(), item->imageCount * sizeof(uint32_t));
    }
    if (mask & CtlListItem::FIELD_DATA) {
        item->dataBytes = std::min(item->dataBytes, cell.data.Count());
        MemCopy((void*)item->data, cell.data.Ptr(), item->dataBytes);
    }
    if (mask & CtlListItem::FIELD_VALUE) item->value = cell.value;
    if (mask & CtlListItem::FIELD_STYLE) {
        item->color = cell.color;
        item->styleWord = cell.styleWord;
    }
}

bool Matches(const Cell& cell, const CtlListItem& item) {
    // The fields in the mask must agree one and all; an empty mask matches the first row looked
    // at.
    unsigned mask = item.fieldMask;
    if (mask & CtlListItem::FIELD_TEXT) {
        // Compares the coded text, which starts the buffer, but a cell still waiting for its
        // decoded text does not match.
        if (!cell.Shown() || !item.text || StrCmp(cell.text.Ptr(), item.text)) return false;
    }
    if ((mask & CtlListItem::FIELD_FLAGS) && cell.flags != item.flags) return false;
    if ((mask & CtlListItem::FIELD_VALUE) && cell.value != item.value) return false;
    if ((mask & CtlListItem::FIELD_STYLE) && (cell.color != item.color || cell.styleWord != item.styleWord))
        return false;
    if (mask & CtlListItem::FIELD_IMAGES) {
        if (cell.images.Count() != item.imageCount ||
            (item.imageCount && memcmp(cell.images.Ptr(), item.images, item.imageCount * sizeof(uint32_t))))
            return false;
    }
    if (mask & CtlListItem::FIELD_DATA) {
        if (cell.data.Count() != item.dataBytes ||
            (item.dataBytes && memcmp(cell.data.Ptr(), item.data, item.dataBytes)))
            return false;
    }
    return true;
}

void MoveRow(List* l, const CtlListMove& move, unsigned style) {
    auto isItem = [l](unsigned index) { return index < l->rows.Count(); };
    if (!isItem(move.srcIndex)) FATAL("IsItem(msg.srcIndex)");
    if (!isItem(move.dstIndex)) FATAL("IsItem(msg.dstIndex)");
    if (HasHeader(style) && move.srcIndex == CTL_LIST_INDEX_HEADER) FATAL("msg.srcIndex != CTL_LIST_INDEX_HEADER");
    if (HasHeader(style) && move.dstIndex == CTL_LIST_INDEX_HEADER) FATAL("msg.dstIndex != CTL_LIST_INDEX_HEADER");
    unsigned src = move.srcIndex, dst = move.dstIndex;
    if (src == dst) return;
    Row* row = l->rows[src];
    // dstIndex is the row's place after the move, since it is taken out before it is put back.
    l->rows.DeleteOrdered(src);
    *l->rows.InsertAt(dst) = row;
    // The selection stays with its row. Moving 1 to 4 turns a selection of 3 into 2; moving 4 to 1
    // turns 2 into 3. Nothing is sent, as the same row remains selected.
    unsigned& s = l->selection;
    if (s == src)
        s = dst;
    else if (s != NONE && src < dst && s > src && s <= dst)
        --s;
    else if (s != NONE && dst < src && s >= dst && s < src)
        ++s;
    l->hoverColumn = l->hoverRow = NONE;
    FrameInvalidate(l->frameId);
}

void Create(const FrameMsgHdr& hdr, const CtlListCreate* create) {
    // The order matters: the List goes into the param slot before the child is made, as messages
    // to this frame look it up there, and the widths and the bar exist before the header is
    // inserted.
    FrameId frameId = hdr.frameId;
    if ((hdr.style & CTL_LIST_STYLE_ORIGIN_BOTTOM) && HasHeader(hdr.style))
        FATAL("!FrameTestStyles(m_frame, CTL_LIST_STYLE_ORIGIN_BOTTOM)");
    List* l = new List;
    l->frameId = frameId;
    CtlWheelAccumInit(&l->wheel, 120, true);
    *hdr.param = l;
    if (!create) {
        l->widths.Add(1);
    } else {
        if (!create->columns) FATAL("create->columns");
        // The last column gets what the others leave, so its given width is not read: 0.5 and 0.3
        // make the third 0.2.
        float remaining = 1;
        for (unsigned c = 0; c + 1 < create->columns; ++c) {
            float width = create->widths[c];
            // Written as a negated test so that a NaN is refused as well.
            if (!(width > -FLT_EPSILON)) FATAL("colWidth > -FLT_EPSILON");
            if (!(width <= remaining)) FATAL("colWidth <= remainingWidth");
            l->widths.Add(width);
            remaining -= width;
        }
        l->widths.Add(remaining);
    }
    FrameCreate(frameId, 0, CTL_LIST_CHILD_SCROLL, CtlScrollProc, 0, nullptr);
    FrameSetMouseFlags(frameId, MOUSE_FLAGS, 0);
    // A change of language makes the cells decode their text again.
    FrameRegisterMsg(frameId, FRAME_MSG_LANGUAGE);
    if (HasHeader(hdr.style)) {
        if (!create || !create->headerItems) FATAL("create->headerItems");
        Insert(l, hdr.style, create->headerItems);
    }
}

void Destroy(const FrameMsgHdr& hdr) {
    List* l = (List*)*hdr.param;
    // The slot may be empty if the list was not created.
    if (!l) return;
    // Goes from the last row down, so the number in a notification still names the row being
    // freed.
    for (unsigned r = l->rows.Count(); r-- > 0;) {
        FrameNotify(l->frameId, CTL_LIST_NOTIFY_DELETE_ROW, (void*)(uintptr_t)r, nullptr);
        FreeRow(l->rows[r]);
    }
    HandleCloseSafe(l->images);
    delete l;
    *hdr.param = nullptr;
}

Cell* CellOf(List* l, unsigned row, unsigned column) {
    Row& r = *l->rows[row];
    return r.cells[r.cells.Count() == 1 ? 0 : column];
}

} // namespace

// Cases that end in break go on to FrameDefProc. An early return of 0 means the frame was
// destroyed by a handler or the text has been drawn here. Queries are answered through data, not
// result.
unsigned CtlListProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    FrameId frameId = hdr.frameId;
    unsigned style = hdr.style;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlDefProc; break;
    case FRAME_MSG_CREATE: Create(hdr, *(const CtlListCreate* const*)data); break;
    // The skin waits for this message, when the bar made during creation is there to take it.
    case FRAME_MSG_CREATED:
        if (FrameProc skin = Metrics(frameId).scrollClass) FrameAddClass(Bar(*Get(hdr)), skin, 0);
        break;
    case FRAME_MSG_DESTROY: Destroy(hdr); break;
    case FRAME_MSG_BUILD_LAYERS: Build(Get(hdr), style, *(const FrameMsgBuildLayers*)data); break;
    case FRAME_MSG_KEY_DOWN: Key(Get(hdr), style, ((const FrameMsgKey*)data)->key); break;
    case FRAME_MSG_MOUSE_DOWN: Press(Get(hdr), style, *(const FrameMouseMsg*)data); break;
    case FRAME_MSG_MOUSE_OVER:
        // No data means the pointer has left, so the hovered cell gets its leave.
        if (!data) Hover(Get(hdr), style, {}, false);
        break;
    case FRAME_MSG_DRAG_END:
    case FRAME_MSG_DRAG_MOVE:
    case FRAME_MSG_DROP:
    case FRAME_MSG_DRAG_QUERY: {
        List* l = Get(hdr);
        const FrameDragMsg& drag = *(const FrameDragMsg*)data;
        CtlListCell at = Hit(*l, style, drag.x, drag.y);
        CtlListNotifyDrag notify = {at.row, 0, ToParent(frameId, {drag.x, drag.y}), {}, data};
        if (at.row != NONE) {
            const Cell& cell = *l->rows[at.row]->cells[at.column];
            // The value is that of the row's first cell, whichever column is under the point;
            // inCell is measured from the cell that was hit.
            notify.value = l->rows[at.row]->cells[0]->value;
            notify.inCell = {drag.x - cell.x, drag.y - cell.y};
        }
        // The three other notifications are numbered in the order of their messages, so both sets
        // of codes must stay consecutive.
        unsigned id = hdr.msgId == FRAME_MSG_DRAG_QUERY ? CTL_LIST_NOTIFY_MOUSE42
                                                        : CTL_LIST_NOTIFY_MOUSE38 + (hdr.msgId - FRAME_MSG_DRAG_END);
        FrameNotify(frameId, id, &notify, nullptr);
        break;
    }
    case FRAME_MSG_MOUSE_MOVE: {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        // While a button is held the hovered cell stays as it was.
        if (!mouse.buttonState) Hover(Get(hdr), style, {mouse.x, mouse.y}, true);
        break;
    }
    case FRAME_MSG_MOUSE_UP: {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        List* l = Get(hdr);
        if (l->selection == NONE || (mouse.button != FRAME_BUTTON_LEFT && mouse.button != FRAME_BUTTON_RIGHT)) break;
        // The click goes to the selected row, not to the one under the pointer. It is sent to this
        // frame as a message, so another class can take it before the parent is told.
        CtlListRowPoint row = {l->selection, {mouse.x, mouse.y}};
        FrameSendMsg(frameId, mouse.button == FRAME_BUTTON_LEFT ? CTL_LIST_MSG_ROW_CLICK : CTL_LIST_MSG_ROW_CLICK_ALT,
                     &row, nullptr);
        if (!FrameIsValid(frameId)) return 0;
        break;
    }
    case FRAME_MSG_MOUSE_WHEEL: {
        List* l = Get(hdr);
        // For the wheel the button field carries the bits of a float.
        float amount = std::bit_cast<float>(((const FrameMouseMsg*)data)->button);
        // Small turns are gathered until they make a step; a step then moves one row, with its
        // direction taken from the sign of the latest amount.
        if (!CtlWheelAccumAdd(&l->wheel, amount)) break;
        int d = Direction(style);
        SetTop(l, style, (int)l->top + (amount > 0 ? -d : d));
        break;
    }
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode == CTL_LIST_CHILD_SCROLL) BarNotify(Get(hdr), style, notify);
        break;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        Layout(Get(hdr), style, {layout.width, layout.height});
        break;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        List* l = Get(hdr);
        CtlListMetrics m = Metrics(frameId);
        float columns = (float)l->widths.Count();
        // The offered size stands in for dims so that RowHeight wraps text at that width.
        // Afterwards dims comes back and the cached sizes are dropped, as they do not belong to
        // the laid-out width.
        Vec2 saved = l->dims;
        l->dims = {measure.width - m.leftBorder - m.rightBorder - (columns - 1) * m.columnGap,
                   measure.height - m.topBorder - m.bottomBorder};
        float width = 0, height = 0;
        for (unsigned r = 0; r < l->rows.Count(); ++r) {
            float rowHeight = RowHeight(*l, style, r, m.rowGap) + (r ? m.rowGap : 0);
            // A height of 0 or less sets no limit, and the whole list is counted.
            if (measure.height > 0 && height + rowHeight > l->dims.y + 0.00001f) break;
            float rowWidth = 0;
            for (unsigned c = 0; c < l->rows[r]->cells.Count(); ++c)
                rowWidth += l->rows[r]->cells[c]->width;
            width = std::max(width, rowWidth);
            height += rowHeight;
        }
        l->dims = saved;
        Unmeasure(l);
        measure.size[0] = width + m.leftBorder + m.rightBorder + (columns - 1) * m.columnGap;
        measure.size[1] = height + m.topBorder + m.bottomBorder;
        break;
    }
    case FRAME_MSG_TEXT_STYLE:
        Unmeasure(Get(hdr));
        FrameInvalidate(frameId);
        FrameUpdateRect(frameId);
        break;
    case FRAME_MSG_TEXT_DECODED: {
        const FrameMsgTextDecoded& decoded = *(const FrameMsgTextDecoded*)data;
        List* l = Get(hdr);
        for (unsigned r = 0; r < l->rows.Count(); ++r) {
            for (unsigned c = 0; c < l->rows[r]->cells.Count(); ++c) {
                Cell* cell = l->rows[r]->cells[c];
                if (cell->code != decoded.code || !cell->text.Count()) continue;
                if (cell->resolved != -1) FATAL("item->offsetResolved == (unsigned)-1");
                // The decoded text goes behind the coded one, which is kept for matching and for a
                // change of language. Ptr is read again after SetCount, since growing may move the
                // buffer.
                unsigned at = StrLen(cell->text.Ptr()) + 1, length = StrLen(decoded.text) + 1;
                cell->text.SetCount(at + length);
                MemCopy(cell->text.Ptr() + at, decoded.text, length * sizeof(char16_t));
                cell->resolved = (int)at;
                cell->measured = false;
                FrameInvalidate(frameId);
                FrameUpdateRect(frameId);
                break;
            }
        }
        break;
    }
    case FRAME_MSG_LANGUAGE: {
        List* l = Get(hdr);
        for (unsigned r = 0; r < l->rows.Count(); ++r) {
            for (unsigned c = 0; c < l->rows[r]->cells.Count(); ++c) {
                Cell* cell = l->rows[r]->cells[c];
                if (!cell->text.Count()) continue;
                // Cuts off the old decoded text; until the new one arrives the cell is drawn as a
                // separator.
                cell->text.Trunc(StrLen(cell->text.Ptr()) + 1);
                Decode(l, cell);
            }
        }
        break;
    }
    case CTL_LIST_MSG_INSERT: Insert(Get(hdr), style, (const CtlListItem*)data); break;
    case CTL_LIST_MSG_CLEAR: {
        List* l = Get(hdr);
        // Cleared first, so that the deletions below neither choose a new selection nor notify
        // about one.
        l->selection = NONE;
        // From the last row up to the header, which stays. Going backwards leaves the numbers of
        // the remaining rows unchanged, and a handler that destroys the frame ends the deleting.
        for (unsigned r = l->rows.Count(); r-- > FirstData(style);)
            if (FrameIsValid(frameId)) Delete(l, style, r);
        if (!FrameIsValid(frameId)) return 0;
        l->top = 0;
        l->visible = 0;
        Changed(l, style);
        break;
    }
    case CTL_LIST_MSG_DELETE: {
        List* l = Get(hdr);
        unsigned index = RowOrSelection(*l, (unsigned)(uintptr_t)data);
        if (HasHeader(style) && index == CTL_LIST_INDEX_HEADER)
            FATAL("!FrameTestStyles(m_frame, CTL_LIST_STYLE_HEADER) || index != CTL_LIST_INDEX_HEADER");
        if (index >= l->rows.Count()) FATAL("IsItem(index)");
        Delete(l, style, index);
        if (!FrameIsValid(frameId)) return 0;
        break;
    }
    case CTL_LIST_MSG_INVALIDATE: {
        List* l = Get(hdr);
        const CtlListCell& cell = *(const CtlListCell*)data;
        for (unsigned r = 0; r < l->rows.Count(); ++r) {
            // NONE as the row or the column covers all of them; in a list with one column the
            // column is not looked at.
            if (cell.row != NONE && r != cell.row) continue;
            Row& row = *l->rows[r];
            if (cell.column != NONE && row.cells.Count() > 1 && cell.column >= row.cells.Count())
                FATAL("colIndex < m_widths.Count()");
            for (unsigned c = 0; c < row.cells.Count(); ++c)
                if (cell.column == NONE || row.cells.Count() == 1 || c == cell.column) row.cells[c]->measured = false;
        }
        FrameInvalidate(frameId);
        FrameUpdateRect(frameId);
        break;
    }
    case CTL_LIST_MSG_FIND: {
        List* l = Get(hdr);
        CtlListItem& item = *(CtlListItem*)data;
        if (item.column >= l->widths.Count() && l->widths.Count() > 1) FATAL("column < m_widths.Count()");
        // Doubles as the result: the first matching row, or NONE. The header is not searched.
        item.index = NONE;
        for (unsigned r = FirstData(style); r < l->rows.Count() && item.index == NONE; ++r)
            if (Matches(*CellOf(l, r, item.column), item)) item.index = r;
        break;
    }
    case CTL_LIST_MSG_HIT_TEST: {
        CtlListHit& hit = *(CtlListHit*)data;
        CtlListCell at = Hit(*Get(hdr), style, hit.x, hit.y);
        hit.row = at.row;
        hit.column = at.column;
        break;
    }
    case CTL_LIST_MSG_GET_ITEM: Read(Get(hdr), (CtlListItem*)data); break;
    // Counts the header row too, while the top row below is counted without it.
    case CTL_LIST_MSG_GET_COUNT: *(unsigned*)data = Get(hdr)->rows.Count(); break;
    case CTL_LIST_MSG_GET_TOP: *(unsigned*)data = Get(hdr)->top; break;
    case CTL_LIST_MSG_GET_SELECTION: *(unsigned*)data = Get(hdr)->selection; break;
    case CTL_LIST_MSG_ROW_CLICK:
    case CTL_LIST_MSG_ROW_CLICK_ALT: {
        const List& l = *Get(hdr);
        const CtlListRowPoint& at = *(const CtlListRowPoint*)data;
        unsigned row = RowOrSelection(l, at.row);
        // Nothing is sent when no row was given and none is selected.
        if (row >= l.rows.Count()) break;
        CtlListRowPoint click = {row, ToParent(frameId, at.point)};
        FrameNotify(frameId,
                    hdr.msgId == CTL_LIST_MSG_ROW_CLICK ? CTL_LIST_NOTIFY_ROW_CLICK : CTL_LIST_NOTIFY_ROW_CLICK_ALT,
                    &click, nullptr);
        if (!FrameIsValid(frameId)) return 0;
        break;
    }
    case CTL_LIST_MSG_MOVE: MoveRow(Get(hdr), *(const CtlListMove*)data, style); break;
    case CTL_LIST_MSG_SET_IMAGES: {
        List* l = Get(hdr);
        HFrameImageList images = (HFrameImageList)data;
        // The new handle is duplicated before the old one is closed, so setting the list already
        // in use works. The caller keeps its own handle; null removes the images.
        if (images) images = (HFrameImageList)HandleDuplicate(images);
        HandleCloseSafe(l->images);
        l->images = images;
        FrameInvalidate(frameId);
        break;
    }
    case CTL_LIST_MSG_SET_ITEM: {
        List* l = Get(hdr);
        const CtlListItem& item = *(const CtlListItem*)data;
        if (item.index >= l->rows.Count()) FATAL("msg.index < m_rowArray.Count()");
        // Data and images may not outgrow what the cell holds, unlike in an insert.
        Write(l, CellOf(l, item.index, item.column), item, false);
        FrameInvalidate(frameId);
        FrameUpdateRect(frameId);
        break;
    }
    case CTL_LIST_MSG_SCROLL_TO: {
        List* l = Get(hdr);
        unsigned row = (unsigned)(uintptr_t)data;
        if (row >= l->rows.Count()) FATAL("IsItem(index)");
        // data counts the header, top does not. The header itself gives -1, which SetTop raises to
        // 0.
        SetTop(l, style, (int)row - (int)FirstData(style));
        break;
    }
    case CTL_LIST_MSG_SCROLL_CLASS: FrameAddClass(Bar(*Get(hdr)), (FrameProc)data, 0); break;
    case CTL_LIST_MSG_SELECT: {
        List* l = Get(hdr);
        unsigned row = (unsigned)(uintptr_t)data;
        if (row != NONE && row >= l->rows.Count()) FATAL("index == (unsigned)-1 || IsItem(index)");
        // Sends no notification, as the caller made the change; NONE or an unselectable row clears
        // the selection.
        Select(l, style, row);
        break;
    }
    case CTL_LIST_MSG_TEXT:
    case CTL_LIST_MSG_TEXT_DIM:
    // The plain way to draw a cell's text, used when no other class has handled the message.
    case CTL_LIST_MSG_TEXT_SELECTED: FrameAddTextEx(frameId, (const FrameTextMsg*)data); return 0;
    }
    return FrameDefProc(header, data, result);
}
