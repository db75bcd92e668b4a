/*
 * Runs a scroll bar that reports what the user asks for but does not move itself: presses, keys,
 * drags and smooth scrolling end in notifications, and the stored position changes only through
 * the set messages, which clamp it in Store. Measure turns range, page and position into
 * coordinates for drawing and hit testing alike, using the size kept at the last layer build. A
 * press records the element hit, which steers moves, repeats and the thumb's place until release.
 * A notified parent may destroy the frame, so the mouse, timer and update handlers check that it
 * is still valid before they use it again.
 */
#include "Engine/Controls/CtlScroll.h"

#include <algorithm>
#include <cmath>

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlLocal.h"
#include "Engine/Gr/GrTexture.h"

namespace {

constexpr unsigned LAYER_ARROWS = 4;
constexpr unsigned LAYER_THUMB = 5;
// The longer wait before the first repeat lets a short press count as a single step.
constexpr float FIRST_REPEAT = 0.5f;
constexpr float NEXT_REPEAT = 0.1f;
constexpr float MIN_THUMB = 32;
constexpr float SMOOTH_TIME = 0.08f;

// Exists only while a smooth scroll is under way. Positions are floats here, so that small
// movements are not lost to rounding.
struct Smooth {
    float time, current, target, velocity;
};

// Coordinates along the axis: x of a horizontal bar (forward is right), y of a vertical one (forward is down).
struct Scroll {
    unsigned element = CTL_SCROLL_NONE;
    FrameId frameId = 0;
    Vec2 size = {};       // at the last content build
    Vec2 layoutSize = {}; // at the last layout
    float pointer = 0;    // along the axis, at the last press or move
    // min and max both belong to the range. page is how many positions are in view and pos the
    // first of them, so once a page is set pos runs from min to max - page + 1.
    unsigned page = 0, pos = 0, min = 0, max = 0;
    // Also the index into measure.size.
    unsigned axis = 1; // 1 vertical, 0 horizontal
    Smooth* smooth = nullptr;
    float grab = 0; // from the thumb's back edge to the pointer when pressed
};

Scroll* Get(const FrameMsgHdr& hdr) {
    Scroll* scroll = (Scroll*)*hdr.param;
    ASSERT(scroll);
    return scroll;
}

bool Horizontal(const Scroll& s) {
    return s.axis == 0;
}
float Extent(const Scroll& s) {
    return Horizontal(s) ? s.size.x : s.size.y;
}
// True when a lies nearer the back end than b. y grows upwards, so on a vertical bar that is the
// larger coordinate.
bool Before(const Scroll& s, float a, float b) {
    return Horizontal(s) ? a < b : a > b;
}
// A negative length moves towards the back.
float Forward(const Scroll& s, float coordinate, float length) {
    return Horizontal(s) ? coordinate + length : coordinate - length;
}
MathRect Span(const Scroll& s, float a, float b) {
    if (Horizontal(s)) return {std::min(a, b), 0, std::max(a, b), s.size.y};
    return {0, std::min(a, b), s.size.x, std::max(a, b)};
}

// The same structure is question and answer. A field left at zero means no preference, and the
// callers put their own default in.
CtlScrollArt Art(FrameId frameId) {
    CtlScrollArt art = {};
    FrameSendMsg(frameId, CTL_SCROLL_MSG_ART, &art, &art);
    return art;
}

// Without a length from the art the arrow is square, as long as the bar is broad.
float ArrowLength(const Scroll& s, Vec2 size) {
    float length = Art(s.frameId).arrowLength;
    return length ? length : Horizontal(s) ? size.y : size.x;
}
// Arrows never overlap.
float ForwardInner(const Scroll& s, Vec2 size) {
    // Each arrow gets at most half of the bar: a horizontal bar of 200 by 16 with square arrows
    // gives 184, and one only 20 long gives 10 instead of 4.
    float length = ArrowLength(s, size);
    return Horizontal(s) ? std::max(size.x - length, size.x / 2) : std::min(size.y / 2, length);
}
MathRect ForwardArrowRect(const Scroll& s, float inner, Vec2 size) {
    return Horizontal(s) ? MathRect{inner, 0, size.x, size.y} : MathRect{0, 0, size.x, inner};
}

struct Geometry {
    float backInner, forwardInner;
    float thumb; // length
    float step;  // units per position
    float thumbBack;
};

unsigned Count(const Scroll& s) {
    return s.max - s.min + 1;
}

// A vertical bar of 16 by 200 with square arrows, range 0 to 99, page 25 and position 50: the
// track runs from 184 down to 16 and is 168 long, the thumb is 42, a step is 126 / 75 = 1.68, and
// the thumb's back edge lies at 184 - 84 = 100.
Geometry Measure(const Scroll& s, unsigned style) {
    Geometry g;
    g.forwardInner = ForwardInner(s, s.size);
    g.backInner = Extent(s) - g.forwardInner;
    float track = std::fabs(g.backInner - g.forwardInner);
    if (s.page < Count(s)) {
        g.thumb = track * s.page / Count(s);
        // A small thumb is raised to 32 but not beyond half the track, so it can still move on a
        // short bar. The step is taken from what the final thumb leaves free, which is why it
        // comes after.
        if (g.thumb < MIN_THUMB) g.thumb = std::min(track / 2, MIN_THUMB);
        g.step = (track - g.thumb) / (Count(s) - s.page);
    } else {
        // The page covers the whole range, so the thumb fills the track. PositionAt tests for the
        // step of 0 before it divides.
        g.thumb = track;
        g.step = 0;
    }
    if (s.element == CTL_SCROLL_THUMB) {
        // During a drag the thumb follows the pointer, less the grab distance, instead of the
        // stored position. It glides between positions and stops at both ends of the track.
        float back = Forward(s, s.pointer, -s.grab);
        float last = Forward(s, g.forwardInner, -g.thumb);
        if (Before(s, back, g.backInner)) back = g.backInner;
        if (Before(s, last, back)) back = last;
        g.thumbBack = back;
    } else {
        // A reversed bar counts from the other end: with range 0 to 99 and page 25, position 0
        // lies 75 steps along and position 75 lies at 0.
        unsigned steps = style & CTL_SCROLL_STYLE_REVERSE ? s.max + s.min - s.page - s.pos + 1 : s.pos;
        g.thumbBack = Forward(s, g.backInner, g.step * (float)steps);
    }
    return g;
}

// Rules out the arrows first and then splits the track by the thumb. A hit on the thumb also
// stores grab, which later drags need to keep the thumb from jumping to the pointer.
unsigned HitTest(Scroll* s, unsigned style, float x) {
    if (x < 0 || x > Extent(*s)) return CTL_SCROLL_NONE;
    Geometry g = Measure(*s, style);
    if (Before(*s, x, g.backInner)) return CTL_SCROLL_BACK_ARROW;
    if (Before(*s, g.forwardInner, x)) return CTL_SCROLL_FORWARD_ARROW;
    if (Before(*s, x, g.thumbBack)) return CTL_SCROLL_TRACK_BACK;
    if (Before(*s, Forward(*s, g.thumbBack, g.thumb), x)) return CTL_SCROLL_TRACK_FORWARD;
    s->grab = std::fabs(g.thumbBack - x);
    return CTL_SCROLL_THUMB;
}

// Works in 64 bits so that a position below 0 or above 32 bits is limited instead of wrapping.
// Range 0 to 99 with page 25 allows up to 75; a page as large as the range leaves only min.
unsigned Clamp(const Scroll& s, int64_t pos) {
    if (s.page >= Count(s)) return s.min;
    return (unsigned)std::clamp<int64_t>(pos, s.min, (int64_t)s.max - s.page + 1);
}

unsigned PositionAt(const Scroll& s, unsigned style, float x) {
    Geometry g = Measure(s, style);
    float d = Horizontal(s) ? x - g.backInner : g.backInner - x;
    // The thumb's back edge decides, not the pointer, hence the subtraction of grab. On a vertical
    // bar with backInner 184, step 1.68 and grab 10, a pointer at 90 gives 84 / 1.68 = 50;
    // reversed, with range 0 to 99 and page 25, that becomes 25.
    int64_t p = g.step == 0 ? 0 : std::llround((d - s.grab) / g.step);
    if (style & CTL_SCROLL_STYLE_REVERSE) p = (int64_t)s.min + s.max - s.page - p + 1;
    return Clamp(s, p);
}

float Along(const Scroll& s, const FrameMouseMsg& mouse) {
    return Horizontal(s) ? mouse.x : mouse.y;
}

// The notification of an element, of a key's direction.
unsigned Notification(unsigned style, unsigned notify) {
    if (!(style & CTL_SCROLL_STYLE_REVERSE)) return notify;
    static const unsigned kSwap[] = {CTL_SCROLL_NOTIFY_STEP_BACK, CTL_SCROLL_NOTIFY_STEP_FORWARD,
                                     CTL_SCROLL_NOTIFY_PAGE_BACK, CTL_SCROLL_NOTIFY_PAGE_FORWARD};
    // The index relies on four consecutive notifications in the order step forward, step back,
    // page forward, page back; other values must not come here.
    return kSwap[notify - CTL_SCROLL_NOTIFY_STEP_FORWARD];
}

void Notify(FrameId frameId, unsigned notify, unsigned value = 0) {
    FrameNotify(frameId, notify, (void*)(uintptr_t)value, nullptr);
}

// Only while the pointer still hits the pressed element: page repeat stops under the thumb.
void RepeatStep(Scroll* s, unsigned style) {
    if (s->element < CTL_SCROLL_FORWARD_ARROW || s->element > CTL_SCROLL_TRACK_BACK) return;
    if (HitTest(s, style, s->pointer) != s->element) return;
    // Elements and notifications run in the same order, so the element's number picks the
    // notification. The parent may destroy the frame in it, so s is not used afterwards.
    Notify(s->frameId, Notification(style, CTL_SCROLL_NOTIFY_STEP_FORWARD + s->element - 1));
}

void Store(FrameId frameId, Scroll* s) {
    // Clamped against the range and page of this moment, so a range has to be set before a
    // position that needs it.
    s->pos = Clamp(*s, s->pos);
    FrameInvalidateLayers(frameId, 1u << LAYER_THUMB);
}

void DropSmooth(Scroll* s) {
    delete s->smooth;
    s->smooth = nullptr;
}

void SmoothBy(Scroll* s, int delta) {
    if (!s->smooth) {
        s->smooth = new Smooth{SMOOTH_TIME, (float)s->pos, (float)Clamp(*s, (int64_t)s->pos + delta), 0};
    } else {
        // If the bar was moved by other means since the last update, the motion goes on from the
        // real position. The target adds up: two deltas of 3 from position 10 aim at 13 and then
        // at 16.
        if (std::lround(s->smooth->current) != (long)s->pos) s->smooth->current = (float)s->pos;
        s->smooth->target = (float)Clamp(*s, std::llround(delta + s->smooth->target));
    }
    FrameRegisterMsg(s->frameId, FRAME_MSG_UPDATE);
}

// A critically damped spring towards the target.
void SmoothUpdate(Scroll* s, float elapsed) {
    if (!s->smooth) {
        // Dropping a motion does not unregister the updates; the next one to arrive does it here.
        FrameUnregisterMsg(s->frameId, FRAME_MSG_UPDATE);
        return;
    }
    Smooth& m = *s->smooth;
    float omega = 2 / m.time;
    float x = omega * elapsed;
    // Approximates exp(-x). A time of 0.08 makes omega 25; an update of 0.04 from rest at 0
    // towards 10 gives x = 1 and e = 0.375, and current becomes 10 - 20 * 0.375 = 2.5.
    float e = 1 / (1 + x + 0.5f * x * x + 0.16666667f * x * x * x);
    float change = m.current - m.target;
    float temp = (m.velocity + omega * change) * elapsed;
    m.velocity = (m.velocity - omega * temp) * e;
    m.current = m.target + (change + temp) * e;
    long current = std::lround(m.current);
    bool done = current == std::lround(m.target);
    FrameId frameId = s->frameId;
    // Frees what m refers to, so current was rounded beforehand. It comes before the notification,
    // in which the parent may destroy the frame and s with it.
    if (done) DropSmooth(s);
    Notify(frameId, CTL_SCROLL_NOTIFY_POSITION, (unsigned)current);
}

void MakeVisible(Scroll* s, const CtlScrollRange& range) {
    if (range.max < range.min) FATAL("range.max >= range.min");
    bool before = range.min < s->pos;
    bool after = s->pos + s->page < range.max;
    // Either the range is in view already or it sticks out on both sides and fills the page;
    // neither calls for a move.
    if (before == after) return;
    int64_t pos = range.min;
    // Takes the shorter move. From position 10 with page 5, the range 20 to 23 fits and comes in
    // at the far edge, 23 - 5 = 18, while 20 to 30 does not fit and is shown from its start, 20.
    if (before != (s->page >= range.max - range.min)) pos = (int64_t)range.max - s->page;
    Notify(s->frameId, CTL_SCROLL_NOTIFY_POSITION, Clamp(*s, pos));
}

void BuildLayers(Scroll* s, unsigned style, const FrameMsgBuildLayers& build) {
    // Kept for hit testing, so that presses are judged by the geometry last drawn.
    s->size = {build.width, build.height};
    Geometry g = Measure(*s, style);
    bool buttonsOnly = style & CTL_SCROLL_STYLE_BUTTONS_ONLY;
    auto ask = [s](unsigned element, const MathRect& rect, unsigned layer) {
        if (rect.x0 < rect.x1 && rect.y0 < rect.y1) FrameBuildContent(s->frameId, element, 0, &rect, layer, nullptr);
    };
    // Content elements are numbered unlike hit elements: CTL_SCROLL_TRACK_BACK asks for the thumb
    // here and CTL_SCROLL_TRACK_FORWARD for the whole track. The thumb has a layer of its own, so
    // moving it does not rebuild the rest.
    if ((build.invalid & 1u << LAYER_THUMB) && !buttonsOnly)
        ask(CTL_SCROLL_TRACK_BACK, Span(*s, g.thumbBack, Forward(*s, g.thumbBack, g.thumb)), LAYER_THUMB);
    if (build.invalid & 1u << LAYER_ARROWS) {
        if (!buttonsOnly) ask(CTL_SCROLL_TRACK_FORWARD, Span(*s, g.backInner, g.forwardInner), LAYER_ARROWS);
        ask(CTL_SCROLL_BACK_ARROW, Span(*s, Horizontal(*s) ? 0 : s->size.y, g.backInner), LAYER_ARROWS);
        ask(CTL_SCROLL_FORWARD_ARROW, ForwardArrowRect(*s, g.forwardInner, s->size), LAYER_ARROWS);
    }
}

void MeasureBar(const Scroll& s, unsigned style, const FrameMsgMeasure& measure) {
    CtlScrollArt art = Art(s.frameId);
    float breadth = art.breadth ? art.breadth : 12;
    float length = art.arrowLength ? 2 * art.arrowLength : 24;
    float available = Horizontal(s) ? measure.width : measure.height;
    // A full bar takes the length offered but no less than its two arrows; with buttons only, the
    // arrows are all there is.
    if (!(style & CTL_SCROLL_STYLE_BUTTONS_ONLY)) length = std::max(length, available);
    measure.size[s.axis] = length;
    measure.size[1 - s.axis] = breadth;
}

// Both pairs of arrow keys work on either axis; 0 stands for a key that does not scroll.
unsigned Key(unsigned key) {
    switch (key) {
    case OS_KEY_PAGE_DOWN: return CTL_SCROLL_NOTIFY_PAGE_FORWARD;
    case OS_KEY_PAGE_UP: return CTL_SCROLL_NOTIFY_PAGE_BACK;
    case OS_KEY_DOWN:
    case OS_KEY_RIGHT: return CTL_SCROLL_NOTIFY_STEP_FORWARD;
    case OS_KEY_LEFT:
    case OS_KEY_UP: return CTL_SCROLL_NOTIFY_STEP_BACK;
    }
    return 0;
}

// The default art: flat colours.
void DefaultContent(FrameId frameId, const FrameMsgBuildContent& build) {
    // Indexed by element - 1; CtlScrollProc lets only the four drawable elements through.
    static const uint32_t kColors[] = {0xFF606060, 0xFF606060, 0xFFC8C8C8, 0xFF808080};
    HGrMaterial material = GrMaterialCreateSolid(&kColors[build.element - 1], CTL_SOLID_MATERIAL_FLAGS, 0);
    FrameAddMaterial(frameId, &build.rect, material, {1, 1}, {0, 0}, build.layer, nullptr);
    HandleClose(material);
}

template <typename T> T& Out(void* result, const char* what) {
    if (!result) FATAL(what);
    return *(T*)result;
}

} // namespace

unsigned CtlScrollProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    FrameId frameId = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_BUILD_CONTENT: {
        const FrameMsgBuildContent& build = *(const FrameMsgBuildContent*)data;
        if (build.element < CTL_SCROLL_FORWARD_ARROW || build.element > CTL_SCROLL_TRACK_BACK) break;
        DefaultContent(frameId, build);
        return 0;
    }
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlDefProc; break;
    case FRAME_MSG_BUILD_LAYERS: BuildLayers(Get(hdr), hdr.style, *(const FrameMsgBuildLayers*)data); break;
    case FRAME_MSG_CREATE: {
        Scroll* s = new Scroll;
        s->frameId = frameId;
        s->axis = hdr.style & CTL_SCROLL_STYLE_HORZ ? 0 : 1;
        *hdr.param = s;
        break;
    }
    case FRAME_MSG_DESTROY:
        if (Scroll* s = (Scroll*)*hdr.param) {
            DropSmooth(s);
            delete s;
            *hdr.param = nullptr;
        }
        break;
    case FRAME_MSG_GAMEPAD_LANDING: {
        const Scroll& s = *Get(hdr);
        if (!result) break;
        Vec2 size = s.layoutSize;
        // Aims at the middle of the forward arrow: with square arrows a vertical bar of 16 by 200
        // gives 8, 8. The layout size is used because content may not have been built yet.
        float inner = std::max(std::min(size.x, size.y), ForwardInner(s, size));
        MathRect rect = ForwardArrowRect(s, inner, size);
        ((FrameGamepadLanding*)result)->x = (rect.x0 + rect.x1) / 2;
        ((FrameGamepadLanding*)result)->y = (rect.y0 + rect.y1) / 2;
        break;
    }
    case FRAME_MSG_KEY_DOWN:
        if (unsigned notify = Key(((const FrameMsgKey*)data)->key)) Notify(frameId, Notification(hdr.style, notify));
        break;
    case FRAME_MSG_MOUSE_DOWN: {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        if (mouse.buttonState != 1) break;
        Scroll* s = Get(hdr);
        // The press takes over from a smooth scroll under way, which would otherwise go on
        // reporting positions.
        DropSmooth(s);
        s->pointer = Along(*s, mouse);
        s->element = HitTest(s, hdr.style, s->pointer);
        FrameInvalidate(frameId);
        if (s->element >= CTL_SCROLL_FORWARD_ARROW && s->element <= CTL_SCROLL_TRACK_BACK) {
            // One step at once; the timer brings the repeats.
            RepeatStep(s, hdr.style);
            if (!FrameIsValid(frameId)) return 0;
            FrameSetTimer(frameId, 0, FIRST_REPEAT);
        }
        break;
    }
    case FRAME_MSG_MOUSE_MOVE: {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        if (!(mouse.buttonState & 1)) break;
        Scroll* s = Get(hdr);
        float pointer = Along(*s, mouse);
        if (s->element == CTL_SCROLL_THUMB) {
            // The old and new pointer are compared, not the stored position, so a move within one
            // step stays silent.
            unsigned from = PositionAt(*s, hdr.style, s->pointer);
            unsigned to = PositionAt(*s, hdr.style, pointer);
            s->pointer = pointer;
            if (from != to) Notify(frameId, CTL_SCROLL_NOTIFY_POSITION, to);
            if (!FrameIsValid(frameId)) return 0;
        } else {
            // The repeat tests this pointer: sliding off the pressed element pauses the steps, and
            // sliding back resumes them, as the timer is set again either way.
            s->pointer = pointer;
        }
        FrameInvalidateLayers(frameId, 1u << LAYER_THUMB);
        break;
    }
    case FRAME_MSG_MOUSE_UP:
        if (((const FrameMouseMsg*)data)->button != FRAME_BUTTON_LEFT) break;
        // With no element held, the thumb is placed by the stored position again.
        Get(hdr)->element = CTL_SCROLL_NONE;
        FrameInvalidate(frameId);
        FrameKillTimer(frameId, 0);
        break;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        Get(hdr)->layoutSize = {layout.width, layout.height};
        break;
    }
    case FRAME_MSG_MEASURE: MeasureBar(*Get(hdr), hdr.style, *(const FrameMsgMeasure*)data); break;
    case FRAME_MSG_TIMER: {
        if (((const FrameMsgTimer*)data)->code != 0) break;
        RepeatStep(Get(hdr), hdr.style);
        if (!FrameIsValid(frameId)) return 0;
        FrameSetTimer(frameId, 0, NEXT_REPEAT);
        break;
    }
    case FRAME_MSG_UPDATE:
        SmoothUpdate(Get(hdr), ((const FrameMsgUpdate*)data)->smoothed);
        if (!FrameIsValid(frameId)) return 0;
        break;
    case CTL_SCROLL_MSG_GET_ELEMENT: Out<unsigned>(result, "element") = Get(hdr)->element; break;
    case CTL_SCROLL_MSG_GET_PAGE: Out<unsigned>(result, "size") = Get(hdr)->page; break;
    case CTL_SCROLL_MSG_GET_POSITION: Out<unsigned>(result, "pos") = Get(hdr)->pos; break;
    case CTL_SCROLL_MSG_GET_RANGE: {
        const Scroll& s = *Get(hdr);
        Out<CtlScrollRange>(result, "range") = {s.min, s.max};
        break;
    }
    case CTL_SCROLL_MSG_SMOOTH: SmoothBy(Get(hdr), (int)(intptr_t)data); break;
    case CTL_SCROLL_MSG_MAKE_VISIBLE: MakeVisible(Get(hdr), *(const CtlScrollRange*)data); break;
    case CTL_SCROLL_MSG_SET_PAGE: {
        Scroll* s = Get(hdr);
        unsigned page = (unsigned)(uintptr_t)data;
        // With a page of 0, Clamp would allow one position past max.
        s->page = page < 2 ? 1 : page;
        Store(frameId, s);
        break;
    }
    case CTL_SCROLL_MSG_SET_POSITION: {
        Scroll* s = Get(hdr);
        s->pos = (unsigned)(uintptr_t)data;
        Store(frameId, s);
        break;
    }
    case CTL_SCROLL_MSG_SET_RANGE: {
        const CtlScrollRange& range = *(const CtlScrollRange*)data;
        if (range.max < range.min) FATAL("range.max >= range.min");
        Scroll* s = Get(hdr);
        s->min = range.min;
        s->max = range.max;
        Store(frameId, s);
        break;
    }
    }
    return FrameDefProc(header, data, result);
}

// out may be null; the range is returned in any case.
CtlScrollRange CtlScrollGetRange(CtlScrollRange* out, FrameId frameId) {
    CtlScrollRange range = {};
    FrameSendMsg(frameId, CTL_SCROLL_MSG_GET_RANGE, nullptr, &range);
    if (out) *out = range;
    return range;
}

bool CtlScrollIsNeeded(FrameId frameId) {
    unsigned page = 0;
    FrameSendMsg(frameId, CTL_SCROLL_MSG_GET_PAGE, nullptr, &page);
    CtlScrollRange range = CtlScrollGetRange(nullptr, frameId);
    // Counted in 64 bits, since a range of 0 to 4294967295 would wrap to 0 in 32. A hundred
    // positions need a bar at a page of 99 but not at 100.
    return page < (uint64_t)range.max - range.min + 1;
}
