// The layout queue and pass, preferred sizes, the margins helpers and layout items.
#include <algorithm>

#include "Base/Rtl/Error.h"
#include "Engine/Frame/FrameLocal.h"

using namespace IFrame;

namespace {

// FrameLayoutPass empties this queue from its head. The link sits inside the RectPart itself, so
// queuing a frame needs no separate node.
TListDeclare<RectPart, &RectPart::queueLink> s_layoutQueue;

// Steps back from the embedded rect member to the Frame around it, so it holds only for a RectPart
// that is a Frame's own rect.
Frame* FrameOfRect(RectPart* rect) {
    return (Frame*)((uint8_t*)rect - offsetof(Frame, rect));
}

// Regions: index = row * 3 + column, columns centre 0, left 1, right 2, rows bottom 0, middle 1, top 2.
constexpr unsigned REGIONS = 9;

// Left wins over right and bottom over top when both are set. LEFT with TOP gives 2 * 3 + 1 = 7;
// no edge flags at all give 1 * 3 + 0 = 3, the middle of the area.
unsigned RegionOf(unsigned flags) {
    unsigned column = flags & LAYOUT_ITEM_LEFT ? 1 : flags & LAYOUT_ITEM_RIGHT ? 2 : 0;
    unsigned row = flags & LAYOUT_ITEM_BOTTOM ? 0 : flags & LAYOUT_ITEM_TOP ? 2 : 1;
    return row * 3 + column;
}

bool IsCentreColumn(unsigned region) {
    return region % 3 == 0;
}

bool IsMiddleRow(unsigned region) {
    return region / 3 == 1;
}

constexpr unsigned RELATIVE_FLAGS = LAYOUT_ITEM_ABOVE | LAYOUT_ITEM_RIGHT_OF | LAYOUT_ITEM_LEFT_OF | LAYOUT_ITEM_BELOW;

// A record of an item already handled in this run. Later items search these for their sibling, and
// LayoutItemsMeasure reads them again for the pairs.
struct Placed {
    unsigned flags;
    unsigned childCode;
    MathRect rect;
    // Comes from the item's own flags if it is an area item, otherwise from its sibling's flags.
    unsigned region;
    int siblingRegion; // -1 without a sibling
};

// One arrange or measure run over a frame's items.
struct LayoutState {
    float width, height;
    // Bounding boxes in area coordinates, x to the right and y upwards. They only grow during a
    // run.
    MathRect regions[REGIONS];
    bool occupied[REGIONS];
    TArray<Placed> placed;

    // Each region starts as an empty box at its anchor on the area's edge or centre line. With w =
    // 200 and h = 100, region 7 starts at (0, 100) and region 3 at (100, 50). Because the anchor
    // stays inside the box, a side region's width also counts the gap between an item and the
    // edge.
    LayoutState(float w, float h) : width(w), height(h) {
        const float xs[3] = {w / 2, 0, w};
        const float ys[3] = {0, h / 2, h};
        for (unsigned i = 0; i < REGIONS; ++i) {
            regions[i] = {xs[i % 3], ys[i / 3], xs[i % 3], ys[i / 3]};
            occupied[i] = false;
        }
    }

    // A centre region is as wide as twice its larger reach from the centre line.
    float RegionWidth(unsigned i) const {
        const MathRect& r = regions[i];
        // In an area 200 wide, a centre region from 80 to 130 reaches 20 to the left and 30 to the
        // right of the centre line, so it counts as 2 * 30 = 60 wide.
        return IsCentreColumn(i) ? 2 * std::max(width / 2 - r.x0, r.x1 - width / 2) : r.x1 - r.x0;
    }
    float RegionHeight(unsigned i) const {
        const MathRect& r = regions[i];
        return IsMiddleRow(i) ? 2 * std::max(height / 2 - r.y0, r.y1 - height / 2) : r.y1 - r.y0;
    }

    // The extent of the column (x) or row (y) that a flags word names, over its three regions; a side column
    // reaches to the area's edge.
    void ColumnExtent(unsigned flags, float* lo, float* hi) const {
        // The start values are either the area's edge, for the side the column touches, or the
        // opposite extreme, which the first min or max replaces. Unoccupied regions take part too,
        // but only with their anchor point.
        unsigned column = RegionOf(flags) % 3;
        *lo = column == 1 ? 0 : width;
        *hi = column == 2 ? width : 0;
        for (unsigned row = 0; row < 3; ++row) {
            const MathRect& r = regions[row * 3 + column];
            if (column != 1) *lo = std::min(*lo, r.x0);
            if (column != 2) *hi = std::max(*hi, r.x1);
        }
    }
    void RowExtent(unsigned flags, float* lo, float* hi) const {
        // Same method as ColumnExtent with the axes swapped: row 0 is pinned to 0 and row 2 to the
        // area's height.
        unsigned row = RegionOf(flags) / 3;
        *lo = row == 0 ? 0 : height;
        *hi = row == 2 ? height : 0;
        for (unsigned column = 0; column < 3; ++column) {
            const MathRect& r = regions[row * 3 + column];
            if (row != 0) *lo = std::min(*lo, r.y0);
            if (row != 2) *hi = std::max(*hi, r.y1);
        }
    }
};

float Spacing() {
    return FrameTextStyleGetHeight(0);
}

// The item flags that act along one axis: beside the sibling after or before it, or aligned with its near or far
// edge (x: RIGHT_OF, LEFT_OF, LEFT, RIGHT; y: ABOVE, BELOW, BOTTOM, TOP).
struct Axis {
    unsigned after, before, nearEdge, farEdge;
};
constexpr Axis AXIS_X = {LAYOUT_ITEM_RIGHT_OF, LAYOUT_ITEM_LEFT_OF, LAYOUT_ITEM_LEFT, LAYOUT_ITEM_RIGHT};
// Y grows upwards, so ABOVE is the "after" side and BOTTOM the near edge.
constexpr Axis AXIS_Y = {LAYOUT_ITEM_ABOVE, LAYOUT_ITEM_BELOW, LAYOUT_ITEM_BOTTOM, LAYOUT_ITEM_TOP};

// The room an item has on an axis whose area extent is extent, next to a sibling spanning [lo, hi].
float Room(const Axis& a, unsigned f, float lo, float hi, float extent, float offset, float spacing) {
    // The first matching flag decides, so the order of the tests is their precedence. With extent
    // 200, a sibling at [50, 80], no offset and spacing 10, an item after it has 200 - 80 - 10 =
    // 110, one before it 50 - 10 = 40, and one centred on it 2 * min(65, 135) = 130.
    float centre = (lo + hi) / 2;
    float room = f & LAYOUT_ITEM_ABSOLUTE            ? extent
                 : f & a.after                       ? extent - hi - offset - spacing
                 : f & a.before                      ? offset + lo - spacing
                 : f & a.nearEdge                    ? extent - lo - offset
                 : f & LAYOUT_ITEM_CENTER_ON_SIBLING ? 2 * std::min(offset + centre, extent - centre - offset)
                 : f & a.farEdge                     ? offset + hi
                                                     : extent;
    // A negative offset can push the sum past the area: near edge at 0 with offset -20 gives 220
    // in an extent of 200, cut back to 200.
    return std::min(room, extent);
}

// An area item goes to an edge or the middle of the area; any other stands beside or aligns with its sibling, or
// takes the sibling's column (row) in the area.
float Position(const Axis& a, unsigned f, unsigned sf, float lo, float hi, float size, float extent, float spacing) {
    // The offset is not included here; PlaceItem adds it afterwards. A centred item of size 50 in
    // an extent of 200 lands at 75.
    if (f & LAYOUT_ITEM_ABSOLUTE) return f & a.nearEdge ? 0 : f & a.farEdge ? extent - size : (extent - size) / 2;
    // Tested in the same order as in Room, so that the room and the position follow the same flag.
    // With a sibling at [50, 80] and spacing 10, an item after it starts at 90 and one of size 30
    // before it at 10. Without an aligning flag of its own, the item goes where the sibling's
    // flags point in the area.
    return f & a.after                         ? hi + spacing
           : f & a.before                      ? lo - size - spacing
           : f & a.nearEdge                    ? lo
           : f & LAYOUT_ITEM_CENTER_ON_SIBLING ? (lo + hi) / 2 - size / 2
           : f & a.farEdge                     ? hi - size
           : sf & a.nearEdge                   ? 0
           : sf & a.farEdge                    ? extent - size
                                               : (extent - size) / 2;
}

// Places one item; false when the frame went meanwhile.
bool PlaceItem(Frame* frame, LayoutState* st, const LayoutItem& item, bool apply) {
    // Both ids are kept because measuring the child runs handlers that can destroy either frame;
    // afterwards only the ids can tell whether the pointers still hold.
    FrameId frameId = frame->msg.frameId;
    FrameId childId = FrameGetChild(frameId, item.childCode);
    Frame* child = childId ? Lookup(childId) : nullptr;
    bool floating = child && (child->style & (FRAME_STYLE_TOPLEVEL | FRAME_STYLE_OVERLAY));
    // A floating child takes no room in its parent, so a measure run leaves no region and no
    // Placed entry for it.
    if (!apply && floating) return true;
    unsigned f = item.flags;
    float W = st->width;
    float H = st->height;
    // The meaning of a and b depends on the flags: an offset here, otherwise a minimum, a limit,
    // or with none of the three a fixed size.
    Vec2 offset = f & LAYOUT_ITEM_OFFSET ? Vec2{item.a, item.b} : Vec2{0, 0};
    float spacing = f & LAYOUT_ITEM_SPACED ? Spacing() : 0;

    const Placed* sibling = nullptr;
    // Searching backwards makes the latest entry win when a child code occurs twice, and makes
    // LAYOUT_ITEM_PREVIOUS match the last entry at once. Only items handled earlier can be found;
    // without a match the sibling counts as an empty rect at the origin with no flags.
    for (unsigned i = st->placed.Count(); i--;) {
        if (item.siblingKey == LAYOUT_ITEM_PREVIOUS || st->placed[i].childCode == item.siblingKey) {
            sibling = &st->placed[i];
            break;
        }
    }
    MathRect S = sibling ? sibling->rect : MathRect{0, 0, 0, 0};
    unsigned sf = sibling ? sibling->flags : 0;
    // Moves the sibling's edge that faces the item out to the edge of its whole column or row. If
    // the sibling ends at 80 but another item in that column ends at 120, a RIGHT_OF item starts
    // after 120.
    if (f & LAYOUT_ITEM_GROUP) {
        float lo, hi;
        st->ColumnExtent(sf, &lo, &hi);
        if (f & LAYOUT_ITEM_RIGHT_OF) S.x1 = hi;
        if (f & LAYOUT_ITEM_LEFT_OF) S.x0 = lo;
        st->RowExtent(sf, &lo, &hi);
        if (f & LAYOUT_ITEM_ABOVE) S.y1 = hi;
        if (f & LAYOUT_ITEM_BELOW) S.y0 = lo;
    }
    float sw = S.x1 - S.x0;
    float sh = S.y1 - S.y0;
    bool beside = f & (LAYOUT_ITEM_RIGHT_OF | LAYOUT_ITEM_LEFT_OF);
    bool stacked = f & (LAYOUT_ITEM_ABOVE | LAYOUT_ITEM_BELOW);

    float w = 0;
    float h = 0;
    // An item without a child, or with a hidden one under HIDDEN_EMPTY, keeps size 0 by 0 but is
    // still positioned and recorded, so later items can refer to it.
    if (child && (!child->state.Test(FRAME_STATE_HIDDEN_MASK) || !(f & LAYOUT_ITEM_HIDDEN_EMPTY))) {
        if (!(f & (LAYOUT_ITEM_LIMIT | LAYOUT_ITEM_MINIMUM | LAYOUT_ITEM_OFFSET))) {
            w = item.a;
            h = item.b;
        }
        float aw = Room(AXIS_X, f, S.x0, S.x1, W, offset.x, spacing);
        float ah = Room(AXIS_Y, f, S.y0, S.y1, H, offset.y, spacing);
        // PreferredSizeWithin raises this token bound to the child's default size, so a floating
        // child is measured against that and not against the parent's room.
        if (floating) aw = ah = 1;
        // Fill takes the room before the limits below narrow it. A measure run skips fill, since
        // otherwise the frame would ask for all the space it was offered.
        if (apply && (f & LAYOUT_ITEM_FILL_WIDTH)) w = aw;
        if (apply && (f & LAYOUT_ITEM_FILL_HEIGHT)) h = ah;
        if (f & LAYOUT_ITEM_LIMIT) {
            Vec2 limit = f & LAYOUT_ITEM_MINIMUM ? Vec2{item.c, item.d} : Vec2{item.a, item.b};
            // A zero limit leaves that axis unlimited.
            if (limit.x != 0) aw = std::min(aw, limit.x);
            if (limit.y != 0) ah = std::min(ah, limit.y);
        }
        if ((f & LAYOUT_ITEM_WITHIN_SIBLING) && beside) ah = std::min(ah, sh);
        if ((f & LAYOUT_ITEM_WITHIN_SIBLING) && stacked) aw = std::min(aw, sw);
        // Applied after the limits, so the minimum wins: a limit of 100 with a minimum of 120
        // gives 120.
        if (f & LAYOUT_ITEM_MINIMUM) {
            aw = std::max(aw, item.a);
            ah = std::max(ah, item.b);
        }
        if ((f & LAYOUT_ITEM_AT_LEAST_SIBLING) && beside) ah = std::max(ah, sh);
        if ((f & LAYOUT_ITEM_AT_LEAST_SIBLING) && stacked) aw = std::max(aw, sw);
        if ((f & LAYOUT_ITEM_MATCH_SIBLING) && beside) h = sh;
        if ((f & LAYOUT_ITEM_MATCH_SIBLING) && stacked) w = sw;
        // Zero means not yet decided. A side already known is passed as the bound, so with w = 150
        // and h = 0 the height is measured for a width of 150, and only the zero side takes the
        // measured value.
        if (w == 0 || h == 0) {
            Vec2 measured = PreferredSizeWithin(child, {w != 0 ? w : aw, h != 0 ? h : ah});
            if (!FrameIsValid(frameId)) return false;
            if (w == 0) w = measured.x;
            if (h == 0) h = measured.y;
            child = FrameIsValid(childId) ? child : nullptr;
            // Its later size changes lay this frame out again.
            if (child) child->style |= FRAME_STYLE_PARENT_LAYOUT | FRAME_STYLE_PARENT_FIRST;
        }
        // Raised a second time because a measured, filled or sibling-matched size can still be
        // below the minimum that was applied to the bounds.
        if (f & LAYOUT_ITEM_MINIMUM) {
            w = std::max(w, item.a);
            h = std::max(h, item.b);
        }
        if ((f & LAYOUT_ITEM_AT_LEAST_SIBLING) && beside) h = std::max(h, sh);
        if ((f & LAYOUT_ITEM_AT_LEAST_SIBLING) && stacked) w = std::max(w, sw);
        if (!apply && (f & LAYOUT_ITEM_MEASURE_NO_WIDTH)) w = 0;
        if (!apply && (f & LAYOUT_ITEM_MEASURE_NO_HEIGHT)) h = 0;
        // The room can be negative when the sibling, offset and spacing use up more than the area,
        // and fill would pass that on as the size.
        w = std::max(w, 0.0f);
        h = std::max(h, 0.0f);
    }

    float x = Position(AXIS_X, f, sf, S.x0, S.x1, w, W, spacing);
    float y = Position(AXIS_Y, f, sf, S.y0, S.y1, h, H, spacing);
    x += offset.x;
    y += offset.y;
    // Keeps the item inside the area, except for top-level children. The outer max decides when
    // the item is too big: a width of 250 in an area of 200 gives min(x, -50), then 0, so it
    // starts at the near edge and overflows at the far one.
    if (!child || !(child->style & FRAME_STYLE_TOPLEVEL)) {
        x = std::max(0.0f, std::min(x, W - w));
        y = std::max(0.0f, std::min(y, H - h));
    }

    unsigned region = RegionOf(f & LAYOUT_ITEM_ABSOLUTE ? f : sf);
    MathRect& r = st->regions[region];
    r = {std::min(r.x0, x), std::min(r.y0, y), std::max(r.x1, x + w), std::max(r.y1, y + h)};
    st->occupied[region] = true;
    // The sibling pointer points into this same array, so its region is read into the new entry
    // before Add can move the storage.
    st->placed.Add({f, item.childCode, {x, y, x + w, y + h}, region, sibling ? (int)sibling->region : -1});

    if (apply && child) {
        FrameSetPosition(childId, {x, y});
        FrameSetSize(childId, {w, h});
    }
    return true;
}

// Every item in order; false when the frame went meanwhile. Items are copied out, as a handler may add more.
bool PlaceItems(Frame* frame, LayoutState* st, bool apply) {
    FrameId id = frame->msg.frameId;
    // The count is read again on each turn, so items that a handler appends are placed in the same
    // run. The validity check comes before that read, because the frame owns the array.
    for (unsigned i = 0; i < frame->layout.items.Count(); ++i) {
        LayoutItem item = frame->layout.items[i];
        if (!PlaceItem(frame, st, item, apply) || !FrameIsValid(id)) return false;
    }
    return true;
}

// The larger of a centre (middle) extent plus both sides, or two sides next to each other.
float Needed(bool centre, float centreExtent, bool near, float nearExtent, bool far, float farExtent, float spacing) {
    // The centre part stays on the centre line, so both sides must be given the larger side's
    // width. Centre 60, sides 30 and 20, spacing 10: 60 + 2 * 30 + 2 * 10 = 140. With no centre,
    // the same sides need 30 + 20 + 10 = 60.
    if (centre) return centreExtent + 2 * std::max(nearExtent, farExtent) + spacing * (float)(near + far);
    return nearExtent + farExtent + (near && far ? spacing : 0);
}

// If just one of the two is centred, the other's extent is reserved on both sides of it: a centred
// 60 beside a side region of 30 with spacing 10 needs 60 + 60 + 20 = 140. Otherwise they simply
// add up, 60 + 30 + 10 = 100.
float PairNeeded(float extent, bool centre, float siblingExtent, bool siblingCentre, float spacing) {
    if (centre != siblingCentre)
        return centre ? extent + 2 * siblingExtent + 2 * spacing : siblingExtent + 2 * extent + 2 * spacing;
    return extent + siblingExtent + spacing;
}

// Queues the frame before its descendants, because the pass drops a child whose parent is not laid
// out yet. The flag must be cleared all the way down for that test to work.
void Relayout(Frame* frame) {
    StateChange(frame, 0, FRAME_STATE_LAID_OUT, 0);
    frame->rect.clip = frame->rect.client = frame->rect.frame = {};
    QueueLayout(frame, false);
    ForEachChild(frame, Relayout);
}

// One axis of a place in margins [lo, hi]: the size the fill flag or the input bits (the width's; the height's
// shifted down) ask for, then the position at the near edge, the far edge or the centre.
void MarginsAxis(unsigned mask, float given, float preferred, bool fill, bool nearEdge, bool farEdge, bool centre,
                 float lo, float hi, const char* noPlacement, float* size, float* pos) {
    *size = fill                                           ? hi - lo
            : mask & FrameMarginsParams::INPUT_WIDTH_EXACT ? given
            : mask & FrameMarginsParams::INPUT_WIDTH_MAX   ? std::min(given, preferred)
            : mask & FrameMarginsParams::INPUT_WIDTH_MIN   ? std::max(given, preferred)
                                                           : preferred;
    // Fill wins over the edges, and the near edge over the far one. In margins [10, 210] a size of
    // 50 goes to 10 at the near edge, 160 at the far edge and 10 + 150 / 2 = 85 in the centre.
    // Each axis needs one of these flags.
    if (nearEdge || fill)
        *pos = lo;
    else if (farEdge)
        *pos = hi - *size;
    else if (centre)
        *pos = lo + (hi - lo - *size) / 2;
    else
        ErrorAssert(noPlacement, __FILE__, __LINE__);
}

// The margins core: places the frame (apply) or only computes its place; the placed size goes to placed.
void PlaceInMargins(FrameId frameId, unsigned marginsFlags, MathRect* margins, FrameMarginsParams* params, bool apply,
                    Vec2* placed) {
    FrameMarginsParams none = {};
    // Remembers whether the caller passed a block, since params is pointed at the empty local one
    // to spare null checks below.
    FrameMarginsParams* given = params;
    if (!params) params = &none;
    ASSERT(params->inputMask < FrameMarginsParams::INPUT_ILLEGAL_BIT_FIRST);
    ASSERT(MathRectIsValid(*margins));
    unsigned mask = params->inputMask;
    unsigned F = marginsFlags;
    MathRect M = *margins;
    float mw = M.x1 - M.x0;
    float mh = M.y1 - M.y0;
    // An exact size becomes the bound for measuring, so the other axis is measured to suit it. The
    // MAX and MIN inputs do not change the bound; MarginsAxis applies them to the measured result.
    float aw = mask & FrameMarginsParams::INPUT_WIDTH_EXACT ? params->width : mw;
    float ah = mask & FrameMarginsParams::INPUT_HEIGHT_EXACT ? params->height : mh;
    bool widthFixed = (F & FILL_H) || (mask & FrameMarginsParams::INPUT_WIDTH_EXACT);
    bool heightFixed = (F & FILL_V) || (mask & FrameMarginsParams::INPUT_HEIGHT_EXACT);
    Vec2 preferred = {0, 0};
    // Measuring sends messages to the frame, so it is skipped when nothing depends on the result.
    if (!(widthFixed && heightFixed)) preferred = FrameGetPreferredSizeWithin(frameId, {aw, ah});

    float width, height, x, y;
    MarginsAxis(mask, params->width, preferred.x, F & FILL_H, F & LEFT, F & RIGHT, F & CENTER, M.x0, M.x1,
                "No horizontal placement flags were specified.", &width, &x);
    // The height's input bits lie three places above the width's, so the shift lets one function
    // serve both axes.
    MarginsAxis(mask >> 3, params->height, preferred.y, F & FILL_V, F & BOTTOM, F & TOP, F & CENTER, M.y0, M.y1,
                "No vertical placement flags were specified.", &height, &y);

    // The measuring above may have destroyed the frame. The margins and results below are still
    // updated from the computed numbers.
    if (apply && FrameIsValid(frameId)) {
        // Placed by its measured size: its later size changes (a label decoded, a text set) lay the parent out
        // again, as for layout items.
        if (!(widthFixed && heightFixed))
            Lookup(frameId)->style |= FRAME_STYLE_PARENT_LAYOUT | FRAME_STYLE_PARENT_FIRST;
        FrameSetRect(frameId, {x, y}, {width, height});
    }
    // Takes the used strip out of the caller's margins for the next frame: margins [0, 200] with
    // width 50 at LEFT become [50, 200]. A filling frame leaves nothing, so the margins collapse
    // to their midpoint. Otherwise LEFT or RIGHT must be set, as FrameMarginsInset asserts an
    // edge.
    if (F & STACK_H) {
        if (F & FILL_H)
            margins->x0 = margins->x1 = (margins->x0 + margins->x1) / 2;
        else
            FrameMarginsInset(width, F & (LEFT | RIGHT), margins);
    }
    if (F & STACK_V) {
        if (F & FILL_V)
            margins->y0 = margins->y1 = (margins->y0 + margins->y1) / 2;
        else
            FrameMarginsInset(height, F & (BOTTOM | TOP), margins);
    }
    if (given) {
        given->x = x;
        given->y = y;
        given->placedWidth = width;
        given->placedHeight = height;
    }
    *placed = {width, height};
}

} // namespace

// Queuing alone does not mark the frame dirty; callers that only need the pass to visit it again
// pass false.
void IFrame::QueueLayout(Frame* frame, bool dirty) {
    if (dirty) StateChange(frame, FRAME_STATE_LAYOUT_DIRTY, 0, 0);
    s_layoutQueue.Link(&frame->rect, LIST_LINK_BEFORE, nullptr);
}

void IFrame::LayoutConstruct(Frame* frame) {
    frame->layout.items.SetGrowthStep(64);
}

void IFrame::LayoutDestroy(Frame* frame) {
    frame->layout.items.Free();
}

void FrameLayoutPass() {
    // Runs until the queue is empty, so frames queued by handlers or by placing children are
    // handled in the same pass.
    while (RectPart* part = s_layoutQueue.Head()) {
        // Unlinked before any work is done, so that the frame can be queued again while it is
        // being laid out.
        s_layoutQueue.Unlink(part);
        Frame* frame = FrameOfRect(part);
        // The parent's first placement queues its children again.
        Frame* parent = ParentOf(frame);
        if (parent && !parent->state.Test(FRAME_STATE_LAID_OUT)) continue;
        FrameId id = frame->msg.frameId;
        MathRect rect = FrameComputeRect(frame);
        // Computing and applying the rect can both end with the frame gone, so the id is checked
        // after each before the pointer is used again.
        if (!FrameIsValid(id)) continue;
        FrameApplyRect(frame, rect);
        if (!FrameIsValid(id)) continue;
        if (frame->layout.items.Count()) {
            MathRect client = frame->rect.client;
            // The area is the client rect's size with its origin at 0, so item positions are
            // relative to the client area.
            LayoutState state(client.x1 - client.x0, client.y1 - client.y0);
            if (!PlaceItems(frame, &state, true)) continue;
        }
        // Set last, once the frame has its rect and its items are placed; the parent test above
        // relies on it to let the children through.
        StateChange(frame, FRAME_STATE_LAID_OUT, 0, 0);
    }
}

void FrameRelayoutAll() {
    Relayout(GetRoot());
}

// Asks three sources in turn: the measure message, the form size in the parent, then the layout
// items. Each fills only an axis that is still 0, so an earlier answer is never overwritten.
// Returns 0 by 0 if the frame goes while being asked.
Vec2 IFrame::PreferredSizeWithin(Frame* frame, Vec2 maxSize) {
    FrameId id = frame->msg.frameId;
    int defWidth, defHeight;
    FrameGetDefSize(id, &defWidth, &defHeight);
    // A bound of 0 or less means no limit, for which 100000 is used. A real bound is never taken
    // below the frame's default size.
    float mw = maxSize.x <= 0 ? 100000 : std::max(maxSize.x, (float)defWidth);
    float mh = maxSize.y <= 0 ? 100000 : std::max(maxSize.y, (float)defHeight);
    MathRect padding = Padding(frame);
    if (!FrameIsValid(id)) return {0, 0};
    // The sources see the space without padding, and the padding is added back at the end: a bound
    // of 200 with 10 on each side offers 180, and an answer of 120 returns 140.
    float aw = std::max(mw - padding.x0 - padding.x1, 0.0f);
    float ah = std::max(mh - padding.y0 - padding.y1, 0.0f);
    float size[2] = {0, 0};
    FrameMsgMeasure measure = {aw, ah, size};
    SendTop(frame, FRAME_MSG_MEASURE, &measure, nullptr);
    if (!FrameIsValid(id)) return {0, 0};
    if (size[0] == 0 || size[1] == 0) {
        int formWidth, formHeight;
        FormCtlSizeInParent(frame, &formWidth, &formHeight);
        if (size[0] == 0) size[0] = std::min(aw, (float)formWidth);
        if (size[1] == 0) size[1] = std::min(ah, (float)formHeight);
    }
    if (size[0] == 0 || size[1] == 0) {
        Vec2 needed = LayoutItemsMeasure(frame, {aw, ah});
        if (!FrameIsValid(id)) return {0, 0};
        if (size[0] == 0) size[0] = needed.x;
        if (size[1] == 0) size[1] = needed.y;
    }
    return {size[0] + padding.x0 + padding.x1, size[1] + padding.y0 + padding.y1};
}

// Does a trial placement without moving any child, then takes the widest of the three rows and the
// tallest of the three columns. Regions are used rather than final positions because those depend
// on the size offered.
Vec2 IFrame::LayoutItemsMeasure(Frame* frame, Vec2 available) {
    if (!frame->layout.items.Count()) return {0, 0};
    LayoutState st(available.x, available.y);
    if (!PlaceItems(frame, &st, false)) return {0, 0};
    float spacing = Spacing();
    Vec2 needed = {0, 0};
    // Rows left to right and columns bottom to top: {near, centre, far}.
    static const unsigned kRows[3][3] = {{1, 0, 2}, {4, 3, 5}, {7, 6, 8}};
    static const unsigned kColumns[3][3] = {{1, 4, 7}, {0, 3, 6}, {2, 5, 8}};
    for (unsigned i = 0; i < 3; ++i) {
        const unsigned* row = kRows[i];
        if (st.occupied[row[0]] || st.occupied[row[1]] || st.occupied[row[2]])
            needed.x = std::max(needed.x,
                                Needed(st.occupied[row[1]], st.RegionWidth(row[1]), st.occupied[row[0]],
                                       st.RegionWidth(row[0]), st.occupied[row[2]], st.RegionWidth(row[2]), spacing));
        const unsigned* column = kColumns[i];
        if (st.occupied[column[0]] || st.occupied[column[1]] || st.occupied[column[2]])
            needed.y = std::max(needed.y, Needed(st.occupied[column[1]], st.RegionHeight(column[1]),
                                                 st.occupied[column[0]], st.RegionHeight(column[0]),
                                                 st.occupied[column[2]], st.RegionHeight(column[2]), spacing));
    }
    // An area item beside its sibling's region needs the room of both.
    for (unsigned i = 0; i < st.placed.Count(); ++i) {
        const Placed& p = st.placed[i];
        // Other items grow a region chosen by their sibling's flags and are covered by the row and
        // column sums above.
        if (!(p.flags & LAYOUT_ITEM_ABSOLUTE) || !(p.flags & RELATIVE_FLAGS) || p.siblingRegion < 0) continue;
        unsigned sibling = (unsigned)p.siblingRegion;
        if (p.flags & (LAYOUT_ITEM_RIGHT_OF | LAYOUT_ITEM_LEFT_OF))
            needed.x = std::max(needed.x, PairNeeded(st.RegionWidth(p.region), IsCentreColumn(p.region),
                                                     st.RegionWidth(sibling), IsCentreColumn(sibling), spacing));
        if (p.flags & (LAYOUT_ITEM_ABOVE | LAYOUT_ITEM_BELOW))
            needed.y = std::max(needed.y, PairNeeded(st.RegionHeight(p.region), IsMiddleRow(p.region),
                                                     st.RegionHeight(sibling), IsMiddleRow(sibling), spacing));
    }
    return needed;
}

Vec2 FrameGetPreferredSize(FrameId frameId) {
    // Zero on both axes means no limit to PreferredSizeWithin.
    return FrameGetPreferredSizeWithin(frameId, {0, 0});
}

Vec2 FrameGetPreferredSizeWithin(FrameId frameId, Vec2 maxSize) {
    ASSERT(frameId);
    return PreferredSizeWithin(Lookup(frameId), maxSize);
}

// Successive calls with the same margins stack frames, since each call with STACK_H or STACK_V
// shrinks what the next one gets.
void FrameSetMargins(FrameId frameId, unsigned marginsFlags, MathRect* margins, FrameMarginsParams* params) {
    ASSERT(margins);
    ASSERT(frameId);
    Vec2 placed;
    PlaceInMargins(frameId, marginsFlags, margins, params, true, &placed);
}

// The measuring counterpart of FrameSetMargins: nothing is moved, but the margins shrink just the
// same, so the same sequence of calls can be used for both.
void FrameMarginsOccupy(FrameId frameId, unsigned marginsFlags, MathRect* margins, Vec2* occupiedDims,
                        FrameMarginsParams* params) {
    ASSERT(margins);
    ASSERT(occupiedDims);
    Vec2 placed;
    PlaceInMargins(frameId, marginsFlags, margins, params, false, &placed);
    // Stacked axes add up and others take the largest. Two frames of 50 by 20 and 30 by 25 with
    // only STACK_H occupy 80 by 25, starting from zero.
    occupiedDims->x = marginsFlags & STACK_H ? occupiedDims->x + placed.x : std::max(occupiedDims->x, placed.x);
    occupiedDims->y = marginsFlags & STACK_V ? occupiedDims->y + placed.y : std::max(occupiedDims->y, placed.y);
}

// Each edge stops at the opposite one, so the margins can become empty but not inverted: [0, 40]
// inset by 50 at LEFT gives [40, 40].
void FrameMarginsInset(float distance, unsigned marginsFlags, MathRect* margins) {
    ASSERT(margins);
    ASSERT(marginsFlags & EDGE_FLAGS);
    if (marginsFlags & BOTTOM) margins->y0 = std::min(margins->y0 + distance, margins->y1);
    if (marginsFlags & LEFT) margins->x0 = std::min(margins->x0 + distance, margins->x1);
    if (marginsFlags & RIGHT) margins->x1 = std::max(margins->x1 - distance, margins->x0);
    if (marginsFlags & TOP) margins->y1 = std::max(margins->y1 - distance, margins->y0);
}

void FrameMarginsInsetOccupy(float distance, unsigned marginsFlags, MathRect* margins, Vec2* occupiedDims) {
    ASSERT(margins);
    ASSERT(occupiedDims);
    MathRect old = *margins;
    FrameMarginsInset(distance, marginsFlags, margins);
    // Counts the distance the edges really moved, so an inset of 50 cut short at 40 adds only 40.
    occupiedDims->x += (margins->x0 - old.x0) + (old.x1 - margins->x1);
    occupiedDims->y += (margins->y0 - old.y0) + (old.y1 - margins->y1);
}

// Items are placed in the order they are added, so a sibling must be added before the items that
// name it.
void FrameAddLayoutItem(FrameId frameId, unsigned childCode, unsigned itemFlags, unsigned siblingKey) {
    ASSERT(frameId);
    Frame* frame = Lookup(frameId);
    // The first item has no sibling to stand beside.
    if (!frame->layout.items.Count()) itemFlags |= LAYOUT_ITEM_ABSOLUTE;
    // The four values start at 0, which leaves the size to measuring, fill or the sibling flags
    // and means no limit, minimum or offset.
    frame->layout.items.Add({childCode, itemFlags, siblingKey, 0, 0, 0, 0});
    UpdateRect(frame);
    // Updating the rect may destroy the frame, so the id is checked before the frame is queued.
    if (FrameIsValid(frameId)) QueueLayout(frame, false);
}
