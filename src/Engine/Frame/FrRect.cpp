// Frame rectangles: placements with anchors, the rectangle a layout pass computes and applies, and the queries.
#include <algorithm>
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Engine/Frame/FrameLocal.h"

#ifdef VANDREL_TEST_HOOKS
#include <cstdint>
#include <cstdio>

#include "Engine/Frame/FrameForTest.h"
#endif

using namespace IFrame;

namespace {

// Moves below a tenth of a unit are noise of the float arithmetic, not moves.
constexpr float RECT_EPSILON = 0.1f;

// The comparison is strict, so a difference of exactly the epsilon counts as a move, and a
// coordinate that is no number compares unequal even to itself.
bool Near(float a, float b) {
    return std::fabs(a - b) < RECT_EPSILON;
}

// Compares edge by edge with the tolerance, so 10.00 and 10.05 are the same edge while 10.0 and
// 10.2 are not.
bool RectsEqual(const MathRect& a, const MathRect& b) {
    return Near(a.x0, b.x0) && Near(a.y0, b.y0) && Near(a.x1, b.x1) && Near(a.y1, b.y1);
}

// Compares extents and ignores position: 0..50 and 200..250 have equal widths. A false RectsEqual
// with a true SizesEqual is how the callers recognise a pure move.
bool SizesEqual(const MathRect& a, const MathRect& b) {
    return Near(a.x1 - a.x0, b.x1 - b.x0) && Near(a.y1 - a.y0, b.y1 - b.y0);
}

// An empty intersection collapses onto its far edges, so it stays a valid rectangle.
MathRect Intersect(const MathRect& a, const MathRect& b) {
    MathRect r = {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
    // For spans 0..10 and 20..30 the overlap comes out as 20..10, and pulling the near edge down
    // gives 10..10, an extent of zero instead of a negative one.
    r.x0 = std::min(r.x0, r.x1);
    r.y0 = std::min(r.y0, r.y1);
    return r;
}

// The screen's lower left corner is the origin, and y grows upward throughout these rectangles.
MathRect ScreenRect() {
    Vec2 screen = FrameGetScreenSize();
    return {0, 0, screen.x, screen.y};
}

// One axis of a placement: near and far offsets under the anchors of the near and far edges.
void SpanFromOffsets(bool nearAnchor, bool farAnchor, float o1, float o2, float extent, float* lo, float* hi) {
    // With an extent of 100, offsets 10 and 20 mean 10..80 under both anchors. Under the far
    // anchor alone, offsets 30 and 10 mean 70..90. With neither, they count outward from the
    // middle, so 20 and 20 mean 30..70. Under both anchors a parent too small for the offsets
    // gives an empty span at the near offset.
    if (nearAnchor && farAnchor) {
        *lo = o1;
        *hi = std::max(extent - o2, o1);
    } else if (nearAnchor) {
        *lo = o1;
        *hi = o2;
    } else if (farAnchor) {
        *lo = extent - o1;
        *hi = extent - o2;
    } else {
        *lo = extent / 2 - o1;
        *hi = extent / 2 + o2;
    }
    *lo = std::min(*lo, *hi);
}

// The inverse of SpanFromOffsets for a span that is not negative. With an extent of 100, position
// 70 and size 20 under the far anchor give offsets 30 and 10, which SpanFromOffsets turns back
// into 70..90.
void OffsetsFromSpan(bool nearAnchor, bool farAnchor, float pos, float size, float extent, float* o1, float* o2) {
    if (nearAnchor && farAnchor) {
        *o1 = pos;
        *o2 = extent - pos - size;
    } else if (nearAnchor) {
        *o1 = pos;
        *o2 = pos + size;
    } else if (farAnchor) {
        *o1 = extent - pos;
        *o2 = extent - pos - size;
    } else {
        *o1 = extent / 2 - pos;
        *o2 = pos + size - extent / 2;
    }
}

// One axis of FrameSetWidth and FrameSetHeight.
void SetExtent(bool nearAnchor, bool farAnchor, float size, float* o1, float* o2) {
    // A negative size becomes one unit, while zero is kept, because a zero extent means that the
    // form or the measure supplies the size.
    if (size < 0) size = 1;
    // Under both anchors the parent's extent determines the size, so the requested one is dropped
    // without changing the offsets.
    if (nearAnchor && farAnchor) return;
    if (nearAnchor) {
        *o2 = *o1 + size;
    } else if (farAnchor) {
        *o1 = *o2 + size;
    } else {
        // c is how far the span's middle lies from the parent's middle, and it is kept. In an
        // extent of 100, offsets 10 and 30 span 40..80, so c is 10; a new size of 20 gives offsets
        // 0 and 20, which span 50..70, still around 60.
        float c = (*o2 - *o1) / 2;
        *o1 = size / 2 - c;
        *o2 = size / 2 + c;
    }
}

void SetWidth(Frame* frame, float width) {
    FramePlacement& p = frame->rect.placement;
    SetExtent(p.flags & FRAME_ANCHOR_LEFT, p.flags & FRAME_ANCHOR_RIGHT, width, &p.x1, &p.x2);
}

// On the vertical axis the bottom is the near edge and the top the far one, so y1 belongs to the
// lower edge and y2 to the upper.
void SetHeight(Frame* frame, float height) {
    FramePlacement& p = frame->rect.placement;
    SetExtent(p.flags & FRAME_ANCHOR_BOTTOM, p.flags & FRAME_ANCHOR_TOP, height, &p.y1, &p.y2);
}

// The two axes are decided apart: a zero in the frame's own default size falls back to the
// control's default for that axis alone.
void DefSize(const Frame* frame, int* width, int* height) {
    int ctlWidth, ctlHeight;
    FormCtlDefSize(frame, &ctlWidth, &ctlHeight);
    *width = frame->rect.defSize[0] ? frame->rect.defSize[0] : ctlWidth;
    *height = frame->rect.defSize[1] ? frame->rect.defSize[1] : ctlHeight;
}

// A child that places itself from its parent's layout makes the parent move first, or lay out again.
void ParentRules(Frame* frame) {
    Frame* parent = ParentOf(frame);
    if (!parent) return;
    // The id is taken before UpdateRect runs, since its notifications can destroy the parent;
    // after that the parent is reached through the id again.
    FrameId parentId = parent->msg.frameId;
    if (frame->style & FRAME_STYLE_PARENT_FIRST) UpdateRect(parent);
    if ((frame->style & FRAME_STYLE_PARENT_LAYOUT) && FrameIsValid(parentId)) QueueLayout(Lookup(parentId), true);
}

void SetPair(int16_t pair[2], int width, int height, Frame* frame) {
    // Both sides are compared as the 16-bit values that get stored, so setting the same pair again
    // queues no layout.
    if (pair[0] == (int16_t)width && pair[1] == (int16_t)height) return;
    pair[0] = (int16_t)width;
    pair[1] = (int16_t)height;
    QueueLayout(frame, false);
}

void QueueChildren(Frame* frame) {
    ForEachChild(frame, [](Frame* child) { QueueLayout(child, false); });
}

// Tells the frame its rectangle r in its parent's client area.
void SendRect(Frame* frame, const MathRect& r, const MathRect& parentClient) {
    // Position is relative to the lower left corner of the parent's client area, and the parent's
    // client size goes along, so the receiver can work out distances to the far edges.
    FrameMsgRect msg = {r.x0 - parentClient.x0,
                        r.y0 - parentClient.y0,
                        r.x1 - r.x0,
                        r.y1 - r.y0,
                        parentClient.x1 - parentClient.x0,
                        parentClient.y1 - parentClient.y0};
    SendTop(frame, FRAME_MSG_RECT, &msg, nullptr);
}

// Where the pass places a frame of placement r and width and height w and h (before its minimum) in its parent's
// client area.
MathRect SizedRect(Frame* frame, const MathRect& client, const MathRect& r, float w, float h) {
    // The parent is used below without a test, so this must not be called for the root;
    // FrameComputeRect returns before that, and ShiftChildren passes children.
    Frame* parent = ParentOf(frame);
    Vec2 screen = FrameGetScreenSize();
    float clientWidth = client.x1 - client.x0;
    float clientHeight = client.y1 - client.y0;
    int defWidth, defHeight;
    DefSize(frame, &defWidth, &defHeight);
    // The default size acts as a lower bound here: a placement 30 wide with a default width of 80
    // comes out 80 wide and grows from its near edge.
    float width = std::max(w, (float)defWidth);
    float height = std::max(h, (float)defHeight);

    unsigned flags = frame->rect.placement.flags;
    float ox = 0;
    float oy = 0;
    // The placement rectangle is relative to the client area, so its near corner serves as the
    // offset. A form-anchored frame without a control spec keeps offsets of zero and lands in the
    // client's lower left corner.
    if (!(flags & FRAME_ANCHOR_FORM)) {
        ox = r.x0;
        oy = r.y0;
        // Anchored at its top with no height of its own, the frame grows downward.
        if ((flags & FRAME_ANCHOR_TOP) && r.y1 == r.y0) oy = r.y0 - height;
    } else if (frame->form.m_ctlSpec >= 0) {
        int x, y;
        // The form works in whole units with y running down from the screen's top, hence screen.y
        // - client.y1 for the client's upper edge.
        FormCtlPosition(frame, MathRound(client.x0), MathRound(screen.y - client.y1), MathRound(clientWidth),
                        MathRound(clientHeight), MathRound(width), MathRound(height), &x, &y);
        ox = (float)x;
        // In a client 100 high, a control 20 high at form y 10 gets an offset of 70, so its upper
        // edge lies at 90, ten below the top.
        oy = clientHeight - (float)y - height; // form y runs down from the top
    }

    MathRect rect;
    // A modal popup is centred on the screen; its placement and its parent's scroll then have no
    // say in the position, only in the size through w and h.
    if ((frame->style & FRAME_STYLE_MODAL) && (frame->style & FRAME_STYLE_TOPLEVEL)) {
        rect.x0 = (screen.x - width) / 2;
        rect.y0 = (screen.y - height) / 2;
    } else {
        // The parent's scroll is added here and not stored in the child's placement, so scrolling
        // moves children without touching their offsets.
        rect.x0 = client.x0 + parent->rect.scroll[0] + ox;
        rect.y0 = client.y0 + parent->rect.scroll[1] + oy;
    }
    rect.x1 = rect.x0 + width;
    rect.y1 = rect.y0 + height;
    if (rect.x1 < rect.x0) rect.x0 = rect.x1;
    if (rect.y1 < rect.y0) rect.y0 = rect.y1;
    return rect;
}

// A frame that only moved carries its laid-out children of a set size along: their sizes, layouts and places in
// it stand, so each is placed, clipped and told again by the pass's own sums without being measured or laid out (a
// long list that scrolls moves thousands). A child waiting for the pass, one sized by its measure (measured again on
// each move, as controls whose content changes unannounced rely on), a popup, an overlay and a form control (placed
// by rounded screen units) go through the pass as before.
void ShiftChildren(Frame* frame) {
    // Ids are gathered first because the messages sent in the loop can destroy, add or move
    // frames, which would upset a walk over the live child list.
    TArray<FrameId> children;
    ForEachChild(frame, [&children](Frame* child) { children.Add(child->msg.frameId); });
    const FrameId id = frame->msg.frameId;
    for (unsigned i = 0; i < children.Count(); ++i) {
        // Earlier children's messages may have destroyed this frame, the next child, or given the
        // child another parent, so all three are tested before anything of the child is read.
        if (!FrameIsValid(id)) return;
        if (!FrameIsValid(children[i])) continue;
        Frame* child = Lookup(children[i]);
        if (ParentOf(child) != frame) continue;
        RectPart& part = child->rect;
        const bool formPlaced = (part.placement.flags & FRAME_ANCHOR_FORM) && child->form.m_ctlSpec >= 0;
        const MathRect placed = PlacementRect(child);
        // Both axes must come from the placement. A child with width 120 and height 0 gets its
        // height from a form or a measure, which this shortcut does not run.
        const bool sized =
            (child->style & FRAME_STYLE_FILL_PARENT) || (placed.x1 != placed.x0 && placed.y1 != placed.y0);
        MathRect r = {};
        if (child->state.Test(FRAME_STATE_LAID_OUT) && !child->state.Test(FRAME_STATE_LAYOUT_DIRTY) &&
            !part.queueLink.IsLinked() && !(child->style & (FRAME_STYLE_TOPLEVEL | FRAME_STYLE_OVERLAY)) &&
            !formPlaced && sized)
            r = (child->style & FRAME_STYLE_FILL_PARENT)
                    ? frame->rect.client
                    : SizedRect(child, frame->rect.client, placed, placed.x1 - placed.x0, placed.y1 - placed.y0);
        // The shortcut holds for a pure move alone: when the size would differ from the stored
        // one, or the rectangle comes out the same, the child is left to the layout pass.
        if (!SizesEqual(r, part.frame) || RectsEqual(r, part.frame)) {
            QueueLayout(child, false);
            continue;
        }
        // The stored rectangles are updated before the child is told, so code that runs in answer
        // to the message already reads the new position.
        part.frame = r;
        const MathRect& area = frame->rect.clip;
        MathRect seen = Intersect(r, area);
        bool clipped = seen.x1 - seen.x0 <= 0 || seen.y1 - seen.y0 <= 0;
        // The last argument flips the state, so the call is made just when the stored state
        // disagrees with the new one.
        if (clipped != child->state.Test(FRAME_STATE_CLIPPED)) StateChange(child, 0, 0, FRAME_STATE_CLIPPED);
        // The padding remembered from the last FrameApplyRect is reused, which saves a message to
        // the child; its size has not changed.
        const MathRect& padding = part.padding;
        MathRect client = {r.x0 + padding.x0, r.y0 + padding.y0, r.x1 - padding.x1, r.y1 - padding.y1};
        client.x0 = std::min(client.x0, client.x1);
        client.y0 = std::min(client.y0, client.y1);
        part.client = client;
        part.clip = (child->style & FRAME_STYLE_CLIP_CHILDREN) || child->state.Test(FRAME_STATE_SCROLLS)
                        ? Intersect(client, area)
                        : area;
        ContentRectChanged(child, 1);
        // The frame's own client rectangle must be up to date by now, as the child's position is
        // told relative to it. FrameApplyRect stores it before calling here.
        SendRect(child, r, frame->rect.client);
        // The rectangle message may have destroyed the child, and the reference to its rectangle
        // data would then dangle.
        if (!FrameIsValid(children[i])) continue;
        // A child that places its own children gets its layout queued; otherwise the move is
        // carried on down through its descendants.
        if (part.placesChildren)
            QueueLayout(child, true);
        else
            ShiftChildren(child);
    }
}

} // namespace

// The root has no parent and takes the whole screen as its surroundings, which lets callers skip a
// special case.
MathRect IFrame::ParentClient(const Frame* frame) {
    Frame* parent = ParentOf((Frame*)frame);
    return parent ? parent->rect.client : ScreenRect();
}

// Starts from zeros, so a frame that leaves the result alone has no padding. The message runs the
// frame's code and can destroy it, so callers that go on using the frame must test its id.
MathRect IFrame::Padding(Frame* frame) {
    MathRect padding = {};
    SendTop(frame, FRAME_MSG_GET_PADDING, nullptr, &padding);
    return padding;
}

// The result is relative to the parent's client area, not to the screen, and it holds just what
// the placement says: scroll, default size, form and measure are added later. An axis of zero
// extent means that its size is still open.
MathRect IFrame::PlacementRect(const Frame* frame) {
    if (!ParentOf((Frame*)frame)) return ScreenRect();
    MathRect client = ParentClient(frame);
    const FramePlacement& p = frame->rect.placement;
    MathRect r;
    SpanFromOffsets(p.flags & FRAME_ANCHOR_LEFT, p.flags & FRAME_ANCHOR_RIGHT, p.x1, p.x2, client.x1 - client.x0, &r.x0,
                    &r.x1);
    SpanFromOffsets(p.flags & FRAME_ANCHOR_BOTTOM, p.flags & FRAME_ANCHOR_TOP, p.y1, p.y2, client.y1 - client.y0, &r.y0,
                    &r.y1);
    return r;
}

// Popups and overlays escape their parent's clipping and are bounded by the screen alone.
MathRect IFrame::ClipArea(const Frame* frame) {
    Frame* parent = ParentOf((Frame*)frame);
    if (!parent || (frame->style & (FRAME_STYLE_TOPLEVEL | FRAME_STYLE_OVERLAY))) return ScreenRect();
    return parent->rect.clip;
}

// The zero offsets give an empty placement, so until a caller sets one, a new frame takes its size
// from its form or its measure. Queueing makes the layout pass give it its first rectangle.
void IFrame::RectConstruct(Frame* frame) {
    RectPart& part = frame->rect;
    part.placement = {FRAME_ANCHOR_FORM, 0, 0, 0, 0};
    part.client = part.clip = part.frame = part.padding = {};
    part.maxSize[0] = part.maxSize[1] = 0;
    part.defSize[0] = part.defSize[1] = 0;
    part.scroll[0] = part.scroll[1] = 0;
    part.placesChildren = false;
    QueueLayout(frame, false);
}

void IFrame::RectOnCreate(Frame* frame) {
    ParentRules(frame);
}

// The queue link is dropped last, so that a layout queued while the parent rules run cannot leave
// a dying frame in the queue.
void IFrame::RectDestroy(Frame* frame) {
    ParentRules(frame);
    frame->rect.queueLink.Unlink();
}

// Computes no new rectangle itself: it brings the parent up to date first if the style asks for
// it, sends the notification, and queues the frame if its size depends on its contents. With
// PARENT_FIRST on each level the calls climb to the root.
void IFrame::UpdateRect(Frame* frame) {
    FrameId id = frame->msg.frameId;
    if (Frame* parent = ParentOf(frame)) {
        FrameId parentId = parent->msg.frameId;
        if (frame->style & FRAME_STYLE_PARENT_FIRST) {
            UpdateRect(parent);
            // The parent's update and the notification below both run other code, so the frame is
            // tested by id after each.
            if (!FrameIsValid(id)) return;
        }
        if ((frame->style & FRAME_STYLE_PARENT_LAYOUT) && FrameIsValid(parentId)) QueueLayout(Lookup(parentId), true);
        Notify(frame, FRAME_NOTIFY_RECT_CHANGED, nullptr, nullptr);
        if (!FrameIsValid(id)) return;
    }
    MathRect r = PlacementRect(frame);
    int formWidth, formHeight;
    FormCtlSize(frame, 0, 0, &formWidth, &formHeight);
    // A width of 120 from the placement with no height from placement or form needs a measure, so
    // the frame is queued; with both axes settled, a change of content cannot alter the rectangle.
    if ((r.x1 == r.x0 && !formWidth) || (r.y1 == r.y0 && !formHeight)) QueueLayout(frame, false);
}

// Works out the rectangle in screen units without storing it; FrameApplyRect does that. An open
// axis is filled first from the form and then from the frame's own measure, and SizedRect adds the
// default size, scroll and position.
MathRect FrameComputeRect(Frame* frame) {
    Frame* parent = ParentOf(frame);
    if (!parent) return ScreenRect();
    const MathRect& client = parent->rect.client;
    if (frame->style & FRAME_STYLE_FILL_PARENT) return client;
    Vec2 screen = FrameGetScreenSize();
    MathRect r = PlacementRect(frame);
    float w = r.x1 - r.x0;
    float h = r.y1 - r.y0;
    if (w == 0 || h == 0) {
        int formWidth, formHeight;
        FormCtlSizeInParent(frame, &formWidth, &formHeight);
        if (w == 0) w = (float)formWidth;
        if (h == 0) h = (float)formHeight;
    }
    if (w == 0 || h == 0) {
        FrameId id = frame->msg.frameId;
        // A settled axis is passed on as the bound, an open one as the screen's extent: with w 120
        // and h 0 on a screen 768 high the frame is measured within 120 by 768. Afterwards just
        // the open axis takes the measured value.
        Vec2 measured = PreferredSizeWithin(frame, {w != 0 ? w : screen.x, h != 0 ? h : screen.y});
        // Measuring runs the frame's code. If that destroyed it, the result is an empty rectangle,
        // so the caller must test the id before applying it.
        if (!FrameIsValid(id)) return {};
        if (w == 0) w = measured.x;
        if (h == 0) h = measured.y;
    }
    // r is passed on without the sizes found above, because SizedRect recognises a top-anchored
    // frame that must grow downward by r's zero height.
    return SizedRect(frame, client, r, w, h);
}

#ifdef VANDREL_TEST_HOOKS
// The linker defines this symbol at the start of the image; subtracting its address makes the
// offsets independent of where the program was loaded.
extern "C" char __executable_start;

namespace {

// A test run that stops on a rectangle that is no number cannot be stopped there to look: the report names the
// frame by its classes (offsets into the executable, for addr2line) and its child codes up to the root.
void ReportBadRect(Frame* frame, const MathRect& rect) {
    char text[512];
    // snprintf returns the length it would have needed, which can exceed the buffer. Both loops
    // therefore test used first, or sizeof text - used would wrap round to a huge size.
    size_t used = (size_t)snprintf(text, sizeof text, "rect %g %g %g %g, placement %g %g %g %g, classes", rect.x0,
                                   rect.y0, rect.x1, rect.y1, frame->rect.placement.x1, frame->rect.placement.y1,
                                   frame->rect.placement.x2, frame->rect.placement.y2);
    const TArray<ClassEntry>& classes = frame->msg.m_classes;
    for (unsigned i = 0; i < classes.Count() && used < sizeof text; ++i) {
        const uintptr_t offset = (uintptr_t)classes[i].proc - (uintptr_t)&__executable_start;
        used += (size_t)snprintf(text + used, sizeof text - used, " %#zx", (size_t)offset);
    }
    for (Frame* f = frame; f && used < sizeof text; f = ParentOf(f))
        used +=
            (size_t)snprintf(text + used, sizeof text - used, f == frame ? ", codes %u" : " < %u", f->msg.childCode);
    fprintf(stderr, "Frame rectangle: %s\n", text);
    ErrorReportAddText("Frame rectangle", text);
}

} // namespace
#endif

// Stores the rectangle, derives client area and clip from it, and then tells the frame in a fixed
// order: state, padding, content changes, layout, rectangle, and last the children. Most steps run
// the frame's code, so its id is tested after the messages.
void FrameApplyRect(Frame* frame, const MathRect& rect) {
#ifdef VANDREL_TEST_HOOKS
    if (!MathRectIsValid(rect)) ReportBadRect(frame, rect);
#endif
    ASSERT(MathRectIsValid(rect));
    MathRect r = rect;
    MathRect screen = ScreenRect();
    // A popup is moved back onto the screen, and cut where it is larger.
    if (frame->style & FRAME_STYLE_TOPLEVEL) {
        // On a screen 800 wide, a popup at 700..900 moves by -100 to 600..800. One at -50..900
        // moves to 0..950 and is then cut to 0..800, so its near edge stays visible.
        float dx = r.x0 < 0 ? -r.x0 : r.x1 > screen.x1 ? -(r.x1 - screen.x1) : 0;
        float dy = r.y0 < 0 ? -r.y0 : r.y1 > screen.y1 ? -(r.y1 - screen.y1) : 0;
        r = {std::max(r.x0 + dx, 0.0f), std::max(r.y0 + dy, 0.0f), std::min(r.x1 + dx, screen.x1),
             std::min(r.y1 + dy, screen.y1)};
    }

    RectPart& part = frame->rect;
    // Both comparisons must come before the new rectangle is stored. A move below the tolerance is
    // not stored, so small steps add up against the old value: three steps of 0.04 are noticed at
    // the third, at 0.12.
    bool frameSame = RectsEqual(r, part.frame);
    bool sizeSame = frameSame || SizesEqual(r, part.frame);
    if (!frameSame) part.frame = r;

    MathRect seen = Intersect(r, ClipArea(frame));
    // A frame of zero width or height counts as clipped too, wherever it lies.
    bool clipped = seen.x1 - seen.x0 <= 0 || seen.y1 - seen.y0 <= 0;
    if (clipped != frame->state.Test(FRAME_STATE_CLIPPED)) StateChange(frame, 0, 0, FRAME_STATE_CLIPPED);

    FrameId id = frame->msg.frameId;
    MathRect padding = Padding(frame);
    if (!FrameIsValid(id)) return;
    part.padding = padding;
    MathRect client = {r.x0 + padding.x0, r.y0 + padding.y0, r.x1 - padding.x1, r.y1 - padding.y1};
    // Padding larger than the frame leaves an empty client area: a frame 0..10 with 8 on both
    // sides gives 8..2, which becomes 2..2.
    client.x0 = std::min(client.x0, client.x1);
    client.y0 = std::min(client.y0, client.y1);
    bool clientSame = RectsEqual(client, part.client);
    bool clientResized = false;
    if (!clientSame) {
        // The size is compared while the old client area is still stored; after the assignment
        // below the difference would be lost.
        clientResized = !SizesEqual(client, part.client);
        part.client = client;
    }

    // A popup or an overlay that clips its children clips them to its own clip area (the screen), not to its
    // parent's.
    MathRect clip = ClipArea(frame);
    if ((frame->style & FRAME_STYLE_CLIP_CHILDREN) || frame->state.Test(FRAME_STATE_SCROLLS))
        clip = Intersect(client, clip);
    bool clipSame = RectsEqual(clip, part.clip);
    if (!clipSame) part.clip = clip;

    // The frame's rectangle is reported first, with 3 for an unchanged size and 2 for a changed
    // one, then the client area, with 0 for a resize and 1 for a mere move or a new clip.
    ContentRectChanged(frame, sizeSame ? 3 : 2);
    if (clientResized)
        ContentRectChanged(frame, 0);
    else if (!clientSame || !clipSame)
        ContentRectChanged(frame, 1);
    // Children of a frame that only moved follow it once it has heard of its move, as the pass would place them;
    // a frame that places its children itself is laid out instead.
    const bool own = part.placesChildren;
    // Shifting relies on the children's present sizes and places in the client area, so it needs a
    // frame that has been laid out, has no layout pending and whose client area kept its size.
    const bool shift = !own && !clientResized && !clientSame && !frame->state.Test(FRAME_STATE_LAYOUT_DIRTY) &&
                       frame->state.Test(FRAME_STATE_LAID_OUT);
    if (!own && !shift && (!clientSame || !clipSame)) QueueChildren(frame);

    if (clientResized || frame->state.Test(FRAME_STATE_LAYOUT_DIRTY) || (own && (!clientSame || !clipSame))) {
        // The mark is cleared before the message goes out, so that one set again while the frame
        // lays itself out is still there afterwards.
        StateChange(frame, 0, FRAME_STATE_LAYOUT_DIRTY, 0);
        // Gives the client size, then the frame's edges seen from the client's corner: a frame
        // 0..100 with padding 5 sends a width of 90 and edges at -5 and 95.
        FrameMsgLayout layout = {client.x1 - client.x0, client.y1 - client.y0, r.x0 - client.x0,
                                 r.y0 - client.y0,      r.x1 - client.x0,      r.y1 - client.y0};
        SendTop(frame, FRAME_MSG_LAYOUT, &layout, nullptr);
        if (!FrameIsValid(id)) return;
    }
    // A frame already laid out whose rectangle stands gets no rectangle message, but a change of
    // padding can still have moved its client area, so its children may have to follow.
    if (frameSame && frame->state.Test(FRAME_STATE_LAID_OUT)) {
        if (shift) ShiftChildren(frame);
        return;
    }
    if (Frame* parent = ParentOf(frame)) {
        SendRect(frame, r, parent->rect.client);
        if (!FrameIsValid(id)) return;
    }
    if (shift) ShiftChildren(frame);
}

void IFrame::RectSetTopLeft(Frame* frame, Vec2 point) {
    MathRect r = PlacementRect(frame);
    FramePlacement& p = frame->rect.placement;
    // The anchors are replaced, but bit 0x20 of the old flags is carried over.
    p.flags = FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP | (p.flags & 0x20);
    p.x1 = point.x;
    // Under the top anchor alone, offsets count down from the top: y2 is the upper edge and y1 the
    // lower. Point y 20 with height 30 gives y2 20 and y1 50, which in a client 200 high spans
    // 150..180.
    p.y2 = point.y;
    p.x2 = point.x + (r.x1 - r.x0);
    p.y1 = point.y + (r.y1 - r.y0);
    QueueLayout(frame, false);
}

// Reads the rectangle applied last, so a RectSetTopLeft shows up here once the layout pass has
// run. Its y counts down from the top, as in that method.
Vec2 IFrame::RectGetTopLeft(const Frame* frame) {
    MathRect client = ParentClient(frame);
    return {frame->rect.frame.x0 - client.x0, client.y1 - frame->rect.frame.y1};
}

MathRect IFrame::PixelAlignedClient(const Frame* frame) {
    float pixel = FrameGetPixelSize();
    MathRect client = frame->rect.client;
    // One shift serves both edges of an axis, so the size stays exact. With a pixel of 0.5, x0 at
    // 10.3 rounds to 10.5 and both x edges move by 0.2.
    float dx = MathRoundF(client.x0 / pixel) * pixel - client.x0;
    float dy = MathRoundF(client.y0 / pixel) * pixel - client.y0;
    return {client.x0 + dx, client.y0 + dy, client.x1 + dx, client.y1 + dy};
}

// Turns a rectangle in the parent's present client area into offsets. In a client 200 wide,
// position 150 and size 40 under the right anchor give 50 and 10; when the parent grows to 300 the
// frame spans 250..290. The root has no parent to be placed in and is left alone.
void FrameSetRectAnchored(FrameId frameId, Vec2 position, Vec2 size, unsigned anchorFlags) {
    ASSERT(frameId);
    Frame* frame = Lookup(frameId);
    if (!ParentOf(frame)) return;
    MathRect client = ParentClient(frame);
    FramePlacement& p = frame->rect.placement;
    p.flags = anchorFlags;
    OffsetsFromSpan(anchorFlags & FRAME_ANCHOR_LEFT, anchorFlags & FRAME_ANCHOR_RIGHT, position.x, size.x,
                    client.x1 - client.x0, &p.x1, &p.x2);
    OffsetsFromSpan(anchorFlags & FRAME_ANCHOR_BOTTOM, anchorFlags & FRAME_ANCHOR_TOP, position.y, size.y,
                    client.y1 - client.y0, &p.y1, &p.y2);
    QueueLayout(frame, false);
}

void FrameSetRect(FrameId frameId, Vec2 position, Vec2 size) {
    FrameSetRectAnchored(frameId, position, size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
}

void FrameSetPosition(FrameId frameId, Vec2 position) {
    ASSERT(frameId);
    Frame* frame = Lookup(frameId);
    // The size is read under the old anchors before they are replaced, so a stretched frame keeps
    // its present size but stops following its parent's.
    MathRect r = PlacementRect(frame);
    frame->rect.placement = {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM, position.x, position.y,
                             position.x + (r.x1 - r.x0), position.y + (r.y1 - r.y0)};
    QueueLayout(frame, false);
}

void FrameSetSize(FrameId frameId, Vec2 size) {
    ASSERT(frameId);
    Frame* frame = Lookup(frameId);
    // An axis anchored at both edges ignores its part of the size, as SetExtent explains.
    SetWidth(frame, size.x);
    SetHeight(frame, size.y);
    QueueLayout(frame, false);
}

void FrameSetWidth(FrameId frameId, float width) {
    ASSERT(frameId);
    Frame* frame = Lookup(frameId);
    SetWidth(frame, width);
    QueueLayout(frame, false);
}

void FrameSetHeight(FrameId frameId, float height) {
    ASSERT(frameId);
    Frame* frame = Lookup(frameId);
    SetHeight(frame, height);
    QueueLayout(frame, false);
}

void FrameSetPlacement(FrameId frameId, const FramePlacement* placement) {
    ASSERT(frameId);
    ASSERT(placement);
    Frame* frame = Lookup(frameId);
    frame->rect.placement = *placement;
    QueueLayout(frame, false);
}

void FrameGetPlacement(FrameId frameId, FramePlacement* position) {
    ASSERT(frameId);
    ASSERT(position);
    *position = Lookup(frameId)->rect.placement;
}

// A zero on an axis gives that axis back to the control's own default.
void FrameSetDefSize(FrameId frameId, int width, int height) {
    ASSERT(frameId);
    Frame* frame = Lookup(frameId);
    SetPair(frame->rect.defSize, width, height, frame);
}

void FrameGetDefSize(FrameId frameId, int* width, int* height) {
    ASSERT(frameId);
    ASSERT(width && height);
    DefSize(Lookup(frameId), width, height);
}

void FrameSetMaxSize(FrameId frameId, int width, int height) {
    ASSERT(frameId);
    Frame* frame = Lookup(frameId);
    SetPair(frame->rect.maxSize, width, height, frame);
}

// Rounds to whole units, as the offset is stored in 16 bits. The first call marks the frame as
// scrolling even for an offset of zero, which turns on clipping of its children to its client
// area.
void FrameSetScrollOffset(FrameId frameId, Vec2 offset) {
    ASSERT(frameId);
    Frame* frame = Lookup(frameId);
    int16_t x = (int16_t)MathRound(offset.x);
    int16_t y = (int16_t)MathRound(offset.y);
    RectPart& part = frame->rect;
    bool scrolls = frame->state.Test(FRAME_STATE_SCROLLS);
    if (scrolls && part.scroll[0] == x && part.scroll[1] == y) return;
    part.scroll[0] = x;
    part.scroll[1] = y;
    if (!scrolls) {
        StateChange(frame, FRAME_STATE_SCROLLS, 0, 0);
        // The frame goes through the pass itself the first time, because its clip now has to be
        // computed from its client area; later offsets leave that clip as it is.
        QueueLayout(frame, false);
    }
    // Scrolling does not change the frame's own rectangle, so the work goes to its children, or to
    // the frame's layout where it places them itself.
    if (part.placesChildren)
        QueueLayout(frame, true);
    else
        QueueChildren(frame);
}

// After this call, moving or scrolling the frame leads to a layout of the frame in place of the
// shift of its children.
void FramePlaceChildrenOnMove(FrameId frameId) {
    ASSERT(frameId);
    Lookup(frameId)->rect.placesChildren = true;
}

int FrameIsLaidOut(FrameId frameId) {
    ASSERT(frameId);
    return Lookup(frameId)->state.Test(FRAME_STATE_LAID_OUT);
}

void FrameInvalidateRect(FrameId frameId) {
    ASSERT(frameId);
    QueueLayout(Lookup(frameId), true);
}

void FrameUpdateRect(FrameId frameId) {
    ASSERT(frameId);
    UpdateRect(Lookup(frameId));
}

// An id of zero means the root, whose position is given as zero. Null outputs are skipped.
// Position and size come from the rectangle applied last, while the flags come from the placement,
// which may already be newer.
void FrameGetRect(FrameId frameId, Vec2* outPosition, Vec2* outSize, Vec2* outParentClientSize,
                  unsigned* outAnchorFlags) {
    Frame* frame = frameId ? Lookup(frameId) : GetRoot();
    const MathRect& r = frame->rect.frame;
    MathRect client = ParentClient(frame);
    if (outPosition) *outPosition = ParentOf(frame) ? Vec2{r.x0 - client.x0, r.y0 - client.y0} : Vec2{0, 0};
    if (outSize) *outSize = {r.x1 - r.x0, r.y1 - r.y0};
    if (outParentClientSize) *outParentClientSize = {client.x1 - client.x0, client.y1 - client.y0};
    if (outAnchorFlags) *outAnchorFlags = frame->rect.placement.flags;
}

// Asks the frame afresh and does not read the padding stored by the last pass, so the two can
// differ until the next one.
MathRect FrameGetPadding(FrameId frameId) {
    ASSERT(frameId);
    return Padding(Lookup(frameId));
}

MathRect FrameGetClipRect(FrameId frameId) {
    ASSERT(frameId);
    return Lookup(frameId)->rect.clip;
}

#ifdef VANDREL_TEST_HOOKS
// The shown part is what the area around the frame leaves of it, not the clip it passes on to its
// children.
void FrameScreenRectsForTest(FrameId frameId, MathRect* frame, MathRect* shown) {
    const Frame* f = Lookup(frameId);
    *frame = f->rect.frame;
    *shown = Intersect(f->rect.frame, ClipArea(f));
}
#endif
