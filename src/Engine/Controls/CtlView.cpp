/*
 * Scrolls one content frame inside a view that can also carry a header and one scroll bar per
 * axis. The content is a child of an intermediate page frame, and scrolling moves the page's
 * offset while the content's own rectangle stays put. Layout decides which bars exist, sizes the
 * content and feeds the bars their ranges; the bars then hold the scroll position, which
 * ApplyOffset reads back whenever it must be turned into an offset. Bar, wheel and API requests
 * all go through the bars, so an axis without a bar cannot scroll. The public functions merely
 * wrap messages that CtlViewProc answers.
 */
#include "Engine/Controls/CtlView.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlScroll.h"

namespace {

constexpr unsigned CHILD_STYLE = FRAME_STYLE_PARENT_LAYOUT | FRAME_STYLE_PARENT_FIRST;
constexpr unsigned VERT_BAR_STYLE = FRAME_STYLE_PARENT_LAYOUT;
constexpr unsigned HORZ_BAR_STYLE = (unsigned)CTL_SCROLL_STYLE_HORZ | FRAME_STYLE_PARENT_LAYOUT;
constexpr unsigned HEADER_MARGINS = TOP | FILL_H | STACK_V;
constexpr unsigned MOUSE_WHEEL = 0x20;
constexpr float BAR_GAP = 4;
// Slack for rounding in the measured size: content 180.05 high in a space of 180 gets no bar,
// while 180.2 does.
constexpr float FIT_TOLERANCE = 0.1f;
constexpr unsigned GAMEPAD_TO_BAR = 0x2;

// State of one view frame, allocated on FRAME_MSG_CREATE, kept in the frame's param slot and
// deleted on FRAME_MSG_DESTROY. The scroll positions are not here, since the bars own them.
struct View {
    FrameId frameId = 0;
    // Distance of one step on either axis, for bar steps and wheel alike; it is also the overlap
    // kept when paging.
    int step = 32;
    // False hides the bars and turns off the wheel, but bars that are needed still exist and hold
    // a position, so scrolling by message goes on working.
    bool showBars = true;
    CtlWheelAccum wheel = {};
    Vec2 contentSize = {}; // as the last layout gave it; a new content has none
};

// Valid only between the create and destroy messages, because the slot is null again after
// destruction.
View* Get(const FrameMsgHdr& hdr) {
    View* view = (View*)*hdr.param;
    ASSERT(view);
    return view;
}

FrameId Page(FrameId view) {
    return FrameGetChild(view, CTL_VIEW_CHILD_PAGE);
}
// The content is child 0 of the page, not of the view. Returns 0 when either frame is absent, and
// callers test for that.
FrameId Content(FrameId view) {
    FrameId page = Page(view);
    return page ? FrameGetChild(page, 0) : 0;
}

// The page passes its content's notifications on to the view.
unsigned PageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // The content's parent is the page, so without this hop its notifications would never
        // reach the view. The result pointer goes along, so an answer can travel back to the
        // content.
        if (notify.notifyId >= FRAME_NOTIFY_EX) FrameNotify(hdr->frameId, notify.notifyId, notify.data, notify.result);
    }
    return FrameDefProc(hdr, data, result);
}

// A snapshot asked of the bar by message. A missing bar gives all zeros, which lets callers pass
// the result of FrameGetChild or PlaceBar unchecked.
CtlViewScrollData BarData(FrameId bar) {
    CtlViewScrollData data = {};
    if (!bar) return data;
    unsigned page = 0, position = 0;
    FrameSendMsg(bar, CTL_SCROLL_MSG_GET_PAGE, nullptr, &page);
    FrameSendMsg(bar, CTL_SCROLL_MSG_GET_POSITION, nullptr, &position);
    CtlScrollRange range = CtlScrollGetRange(nullptr, bar);
    return {(int32_t)page, (int32_t)range.min, (int32_t)range.max, (int32_t)position};
}

// Must run after each change of a bar's position, as the page does not follow the bars by itself.
// The signs differ because y grows upwards: a horizontal position of 50 moves the content left by
// 50 (x = -50), a vertical one moves it up by 50 (y = 50).
void ApplyOffset(FrameId view) {
    FrameId page = Page(view);
    FrameId horz = FrameGetChild(view, CTL_VIEW_CHILD_HORZ_SCROLL),
            vert = FrameGetChild(view, CTL_VIEW_CHILD_VERT_SCROLL);
    float x = horz ? -(float)BarData(horz).position : 0, y = vert ? (float)BarData(vert).position : 0;
    FrameSetScrollOffset(page, {x, y});
}

void SetPosition(FrameId view, unsigned code, unsigned position) {
    FrameId bar = FrameGetChild(view, code);
    // Without a bar the request is dropped, not remembered for a bar made later. An unchanged
    // position also ends here and costs no offset update.
    if (!bar || (unsigned)BarData(bar).position == position) return;
    FrameSendMsg(bar, CTL_SCROLL_MSG_SET_POSITION, (void*)(uintptr_t)position, nullptr);
    ApplyOffset(view);
}

// A bar of one axis: made or destroyed as needed, placed against its edge of the margins, which then move in.
FrameId PlaceBar(const View& v, unsigned code, bool needed, unsigned edge, FrameProc skin, MathRect* margins) {
    FrameId bar = FrameGetChild(v.frameId, code);
    if (!needed) {
        // Destroying the bar also discards its position, so a bar made again later does not resume
        // the old one.
        if (bar) FrameDestroy(bar);
        return 0;
    }
    bool vertical = code == CTL_VIEW_CHILD_VERT_SCROLL;
    if (!bar) {
        bar = FrameCreate(v.frameId, vertical ? VERT_BAR_STYLE : HORZ_BAR_STYLE, code, CtlScrollProc, 0, nullptr);
        // The skin is added only on creation; a bar that survives from an earlier layout keeps the
        // class it has.
        if (skin) FrameAddClass(bar, skin, 0);
    }
    FrameShow(bar, v.showBars);
    // The bar runs along the full length of its edge in the margins left so far. Hidden bars go
    // through this too, so they are placed like visible ones.
    FrameSetMargins(bar, edge | (vertical ? FILL_V | STACK_H : FILL_H | STACK_V), margins, nullptr);
    FrameMarginsInset(BAR_GAP, edge, margins);
    return bar;
}

// Works in two passes: measure the content against the space without bars to learn which bars are
// needed, then place bars, header and page in turn and measure again if the page came out
// different. Does nothing while there is no content.
void Layout(const FrameMsgHdr& hdr, View* v, const FrameMsgLayout& layout) {
    FrameId view = v->frameId, content = Content(view);
    if (!content) return;
    unsigned style = hdr.style;
    bool scrollV = style & (CTL_VIEW_STYLE_SCROLL_ON_LEFT | CTL_VIEW_STYLE_SCROLL_ON_RIGHT);
    bool scrollH = style & (CTL_VIEW_STYLE_SCROLL_ON_BOTTOM | CTL_VIEW_STYLE_SCROLL_ON_TOP);
    FrameId header = FrameGetChild(view, CTL_VIEW_CHILD_HEADER);
    bool headerShown = header && FrameIsShown(header);
    MathRect margins = {0, 0, layout.width, layout.height};
    Vec2 occupied = {0, 0};
    // A trial run on scratch margins, only to learn how much room the header takes. With a layout
    // of 300 by 200 and a header 20 high, 300 by 180 is left.
    if (headerShown) FrameMarginsOccupy(header, HEADER_MARGINS, &margins, &occupied, nullptr);
    if (occupied.x > layout.width || occupied.y > layout.height) FATAL("MathRectIsValid");
    Vec2 available = {layout.width - occupied.x, layout.height - occupied.y};
    // A zero leaves that axis unlimited, so scrolling content reports its natural length. An axis
    // without a scroll style is held to the available space instead.
    Vec2 size = FrameGetPreferredSizeWithin(content, {scrollH ? 0 : available.x, scrollV ? 0 : available.y});

    Vec2 previousSize = v->contentSize;
    // The old bar state has to be read before PlaceBar and the new ranges change it, because the
    // notification at the end reports both old and new.
    CtlViewScrollData previousH = BarData(FrameGetChild(view, CTL_VIEW_CHILD_HORZ_SCROLL));
    CtlViewScrollData previousV = BarData(FrameGetChild(view, CTL_VIEW_CHILD_VERT_SCROLL));
    FrameProc skin = nullptr;
    // Skin stays null if nobody answers, and the bars are then created without an extra class.
    FrameSendMsg(view, CTL_VIEW_MSG_GET_SCROLL_CLASS, nullptr, &skin);
    // A handler of the message just sent may have destroyed the view, and with it the View that v
    // points to.
    if (!FrameIsValid(view)) return;

    // Start afresh, since the trial run used up the header's room. Bars are placed first and the
    // header after them, so the header spans only the width between the bars and the page gets
    // what remains.
    margins = {0, 0, layout.width, layout.height};
    // Forces a bar even when the content fits, but only on an axis that has a scroll style.
    bool always = style & CTL_VIEW_STYLE_SCROLL_ALWAYS;
    FrameId vert = PlaceBar(*v, CTL_VIEW_CHILD_VERT_SCROLL, scrollV && (always || size.y > available.y + FIT_TOLERANCE),
                            style & CTL_VIEW_STYLE_SCROLL_ON_LEFT ? LEFT : RIGHT, skin, &margins);
    FrameId horz = PlaceBar(*v, CTL_VIEW_CHILD_HORZ_SCROLL, scrollH && (always || size.x > available.x + FIT_TOLERANCE),
                            style & CTL_VIEW_STYLE_SCROLL_ON_BOTTOM ? BOTTOM : TOP, skin, &margins);
    if (headerShown) FrameSetMargins(header, HEADER_MARGINS, &margins, nullptr);
    if (!MathRectIsValid(margins)) FATAL("MathRectIsValid(margins)");
    Vec2 page = {margins.x1 - margins.x0, margins.y1 - margins.y0};
    // Bars and gaps have narrowed the page, which can change the content's other dimension, as
    // with wrapped text. Axes that got a bar stay unlimited; the others must now fit the page.
    if (page.x != available.x || page.y != available.y)
        size = FrameGetPreferredSizeWithin(content, {horz ? 0 : page.x, vert ? 0 : page.y});
    if (vert) {
        CtlSendValue91(vert, (unsigned)std::lround(page.y));
        // The range covers the whole content, not the content less the page. Rounding up keeps the
        // last fraction reachable: a height of 250.3 gives a maximum of 251.
        CtlScrollRange range = {0, (uint32_t)std::ceil(size.y)};
        FrameSendMsg(vert, CTL_SCROLL_MSG_SET_RANGE, &range, nullptr);
    }
    if (horz) {
        CtlSendValue91(horz, (unsigned)std::lround(page.x));
        CtlScrollRange range = {0, (uint32_t)std::ceil(size.x)};
        FrameSendMsg(horz, CTL_SCROLL_MSG_SET_RANGE, &range, nullptr);
    }
    FrameSetMargins(Page(view), FILL_H | FILL_V, &margins, nullptr);
    float x = (style & CTL_VIEW_STYLE_ALIGN_RIGHT) && size.x < page.x ? page.x - size.x : 0;
    // With y growing upwards, aligning to the top means page height less content height. A page of
    // 180 and content of 400 give -220, so the top edges meet and the overflow hangs below; a
    // vertical position of 220 then brings the bottom into sight.
    float y = (style & CTL_VIEW_STYLE_ALIGN_BOTTOM) && size.y < page.y ? 0 : page.y - size.y;
    FrameSetRect(content, {x, y}, size);
    v->contentSize = size;
    // New ranges or a bar that came or went may have changed the positions, so the offset is taken
    // from the bars again.
    ApplyOffset(view);
    bool wheel = (vert || horz) && v->showBars;
    FrameSetMouseFlags(view, wheel ? MOUSE_WHEEL : 0, wheel ? 0 : MOUSE_WHEEL);

    // The new size is already stored, so a layout triggered by a listener compares against it and
    // does not report the same change twice. The notification comes last because v is not touched
    // after it.
    if (size.x == previousSize.x && size.y == previousSize.y) return;
    CtlViewContentSize change = {previousSize, previousH, previousV, size, BarData(horz), BarData(vert)};
    FrameNotify(view, CTL_VIEW_NOTIFY_CONTENT_SIZE, &change, nullptr);
}

void BarNotify(View* v, const FrameMsgNotify& notify) {
    FrameId bar = notify.childId;
    int step = v->step, page = BarData(bar).page;
    int delta = 0;
    switch (notify.notifyId) {
    case CTL_SCROLL_NOTIFY_STEP_FORWARD: delta = step; break;
    case CTL_SCROLL_NOTIFY_STEP_BACK: delta = -step; break;
    // Paging keeps one step of the old page in view: a page of 200 and a step of 32 move by 168.
    case CTL_SCROLL_NOTIFY_PAGE_FORWARD: delta = page - step; break;
    case CTL_SCROLL_NOTIFY_PAGE_BACK: delta = step - page; break;
    case CTL_SCROLL_NOTIFY_POSITION:
        // Here the bar supplies an absolute position in notify.data, which is set at once; the
        // other cases ask for a relative, smooth movement.
        FrameSendMsg(bar, CTL_SCROLL_MSG_SET_POSITION, notify.data, nullptr);
        ApplyOffset(v->frameId);
        return;
    default: return;
    }
    FrameSendMsg(bar, CTL_SCROLL_MSG_SMOOTH, (void*)(intptr_t)delta, nullptr);
}

void Wheel(View* v, float amount) {
    // Small wheel movements gather in the accumulator until it reports a result. Each report then
    // scrolls a single step, whatever its size, with the direction taken from the sign of the
    // latest amount.
    if (!CtlWheelAccumAdd(&v->wheel, amount)) return;
    FrameId bar = FrameGetChild(v->frameId, CTL_VIEW_CHILD_VERT_SCROLL);
    // The horizontal bar takes the wheel only when there is no vertical one.
    if (!bar) bar = FrameGetChild(v->frameId, CTL_VIEW_CHILD_HORZ_SCROLL);
    if (!bar) return;
    FrameSendMsg(bar, CTL_SCROLL_MSG_SMOOTH, (void*)(intptr_t)(amount > 0 ? -v->step : v->step), nullptr);
}

// Takes a rectangle in content coordinates with y growing upwards. Inverted rectangles are fatal,
// empty ones are allowed, and an axis without a bar is skipped.
void ScrollToRect(FrameId view, const MathRect& rect) {
    if (rect.x1 < rect.x0 || rect.y1 < rect.y0) FATAL("MathRectIsValid(data)");
    if (FrameId horz = FrameGetChild(view, CTL_VIEW_CHILD_HORZ_SCROLL)) {
        // Rounded outwards so the whole rectangle is covered: 10.4 to 20.2 becomes 10 to 21.
        // Clamping at zero comes before the cast because converting a negative float to unsigned
        // is undefined.
        CtlScrollRange span = {(uint32_t)std::max(0.0f, std::floor(rect.x0)),
                               (uint32_t)std::max(0.0f, std::ceil(rect.x1))};
        FrameSendMsg(horz, CTL_SCROLL_MSG_MAKE_VISIBLE, &span, nullptr);
    }
    if (FrameId vert = FrameGetChild(view, CTL_VIEW_CHILD_VERT_SCROLL)) {
        // Bar positions count down from the top of the content, so y is flipped about the range's
        // maximum, the content height. With a maximum of 250, a rectangle from y 200 to 220
        // becomes the span 30 to 50.
        float top = (float)BarData(vert).max;
        CtlScrollRange span = {(uint32_t)std::max(0.0f, top - std::ceil(rect.y1)),
                               (uint32_t)std::max(0.0f, top - std::floor(rect.y0))};
        FrameSendMsg(vert, CTL_SCROLL_MSG_MAKE_VISIBLE, &span, nullptr);
    }
}

// Destroys the old child first, so that the code never names two children at once. Returns the new
// frame.
FrameId Replace(FrameId parent, unsigned code, const CtlViewFrame& frame) {
    if (FrameId old = FrameGetChild(parent, code)) FrameDestroy(old);
    return FrameCreate(parent, frame.style | CHILD_STYLE, code, frame.proc, frame.createParam, nullptr);
}

// Checks the caller's result pointer before a getter writes through it; a null one is fatal, with
// the given text.
template <typename T> T& Out(void* result, const char* what) {
    if (!result) FATAL(what);
    return *(T*)result;
}

} // namespace

// Every case ends in break, so FrameDefProc also sees each message, after the view's own work.
unsigned CtlViewProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    FrameId id = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        View* v = new View;
        v->frameId = id;
        CtlWheelAccumInit(&v->wheel, 120, true);
        *hdr.param = v;
        if (FrameTestStyles(id, CTL_VIEW_STYLE_SCROLL_ON_LEFT) && FrameTestStyles(id, CTL_VIEW_STYLE_SCROLL_ON_RIGHT))
            FATAL("!(FrameTestStyles(m_frame, CTL_VIEW_STYLE_SCROLL_ON_LEFT) && FrameTestStyles(m_frame, "
                  "CTL_VIEW_STYLE_SCROLL_ON_RIGHT))");
        if (FrameTestStyles(id, CTL_VIEW_STYLE_SCROLL_ON_BOTTOM) && FrameTestStyles(id, CTL_VIEW_STYLE_SCROLL_ON_TOP))
            FATAL("!(FrameTestStyles(m_frame, CTL_VIEW_STYLE_SCROLL_ON_BOTTOM) && FrameTestStyles(m_frame, "
                  "CTL_VIEW_STYLE_SCROLL_ON_TOP))");
        FrameId page = FrameCreate(id, CHILD_STYLE, CTL_VIEW_CHILD_PAGE, PageProc, 0, nullptr);
        FrameSetScrollOffset(page, {0, 0});
        FrameSetMouseFlags(page, 0, ~0u);
        // The create data points to a pointer to the content's description. That inner pointer may
        // be null, and the view then starts empty until CTL_VIEW_MSG_SET_CONTENT.
        if (const CtlViewFrame* content = *(const CtlViewFrame* const*)data) Replace(page, 0, *content);
        break;
    }
    case FRAME_MSG_DESTROY:
        delete (View*)*hdr.param;
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_GAMEPAD_LANDING: {
        if (!result) break;
        FrameGamepadLanding& landing = *(FrameGamepadLanding*)result;
        FrameId bar = FrameGetChild(id, CTL_VIEW_CHILD_VERT_SCROLL);
        if (!bar) bar = FrameGetChild(id, CTL_VIEW_CHILD_HORZ_SCROLL);
        // The bar is chosen only if the landing asks for it and one exists; otherwise the content
        // is. With neither, the redirect is left as it came.
        if ((landing.flags & GAMEPAD_TO_BAR) && bar)
            landing.redirect = bar;
        else if (FrameId content = Content(id))
            landing.redirect = content;
        break;
    }
    // The wheel amount travels as the raw bits of a float in the button field, so it must be
    // reinterpreted, not converted.
    case FRAME_MSG_MOUSE_WHEEL: Wheel(Get(hdr), std::bit_cast<float>(((const FrameMouseMsg*)data)->button)); break;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode == CTL_VIEW_CHILD_PAGE && notify.notifyId >= FRAME_NOTIFY_EX)
            FrameNotify(id, notify.notifyId, notify.data, notify.result);
        else if (notify.childCode == CTL_VIEW_CHILD_HORZ_SCROLL || notify.childCode == CTL_VIEW_CHILD_VERT_SCROLL)
            BarNotify(Get(hdr), notify);
        break;
    }
    case FRAME_MSG_LAYOUT: Layout(hdr, Get(hdr), *(const FrameMsgLayout*)data); break;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 size = {0, 0};
        if (FrameId content = Content(id)) {
            size = FrameGetPreferredSizeWithin(content, {measure.width, measure.height});
            // A width or height of zero means no limit. Under a limit the content may ask for
            // more, but the view claims no more than offered, and scrolling covers the rest.
            if (measure.width > 0) size.x = std::min(size.x, measure.width);
            if (measure.height > 0) size.y = std::min(size.y, measure.height);
        }
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        break;
    }
    case CTL_VIEW_MSG_SHOW_HEADER: {
        FrameId headerId = FrameGetChild(id, CTL_VIEW_CHILD_HEADER);
        if (!headerId) FATAL("headerId");
        FrameShow(headerId, data != nullptr);
        FrameInvalidateRect(id);
        break;
    }
    case CTL_VIEW_MSG_SET_VERT_POS: SetPosition(id, CTL_VIEW_CHILD_VERT_SCROLL, (unsigned)(uintptr_t)data); break;
    case CTL_VIEW_MSG_SET_HORZ_POS: SetPosition(id, CTL_VIEW_CHILD_HORZ_SCROLL, (unsigned)(uintptr_t)data); break;
    case CTL_VIEW_MSG_SET_CONTENT: {
        FrameId page = Page(id);
        FrameDestroyChildren(page);
        Replace(page, 0, *(const CtlViewFrame*)data);
        // Forgets the old content's size, so the next layout notifies even if the new content
        // measures the same as the old.
        Get(hdr)->contentSize = {};
        break;
    }
    case CTL_VIEW_MSG_SET_STEP: Get(hdr)->step = (int)(intptr_t)data; break;
    case CTL_VIEW_MSG_SET_HEADER: Replace(id, CTL_VIEW_CHILD_HEADER, *(const CtlViewFrame*)data); break;
    case CTL_VIEW_MSG_SCROLL_TO_RECT: ScrollToRect(id, *(const MathRect*)data); break;
    case CTL_VIEW_MSG_SHOW_BARS:
        Get(hdr)->showBars = data != nullptr;
        FrameInvalidateRect(id);
        break;
    case CTL_VIEW_MSG_GET_VERT:
        Out<CtlViewScrollData>(result, "scrollData") = BarData(FrameGetChild(id, CTL_VIEW_CHILD_VERT_SCROLL));
        break;
    case CTL_VIEW_MSG_GET_HORZ:
        Out<CtlViewScrollData>(result, "scrollData") = BarData(FrameGetChild(id, CTL_VIEW_CHILD_HORZ_SCROLL));
        break;
    case CTL_VIEW_MSG_GET_CONTENT: Out<FrameId>(result, "result") = Content(id); break;
    case CTL_VIEW_MSG_GET_HEADER: Out<FrameId>(result, "result") = FrameGetChild(id, CTL_VIEW_CHILD_HEADER); break;
    case CTL_VIEW_MSG_GET_SCROLL_CLASS: break; // a skin's to answer
    default:
        // The view's own messages are caught by the cases above. Other extended ones go to the
        // content, so callers can address it through the view's id.
        if (hdr.msgId >= FRAME_MSG_EX) {
            if (FrameId content = Content(id)) FrameSendMsg(content, hdr.msgId, data, result);
        }
    }
    return FrameDefProc(header, data, result);
}

void CtlViewShowHeader(FrameId view, bool show) {
    FrameSendMsg(view, CTL_VIEW_MSG_SHOW_HEADER, (void*)(uintptr_t)show, nullptr);
}

void CtlViewSetVertScrollPos(FrameId view, unsigned position) {
    FrameSendMsg(view, CTL_VIEW_MSG_SET_VERT_POS, (void*)(uintptr_t)position, nullptr);
}

void CtlViewSetHorzScrollPos(FrameId view, unsigned position) {
    FrameSendMsg(view, CTL_VIEW_MSG_SET_HORZ_POS, (void*)(uintptr_t)position, nullptr);
}

// The description lives on this stack frame; the handler uses it only while the message is being
// sent.
void CtlViewSetContent(FrameId view, unsigned style, FrameProc proc, uintptr_t createParam) {
    CtlViewFrame frame = {style, proc, createParam};
    FrameSendMsg(view, CTL_VIEW_MSG_SET_CONTENT, &frame, nullptr);
}

void CtlViewSetHeader(FrameId view, unsigned style, FrameProc proc, uintptr_t createParam) {
    CtlViewFrame frame = {style, proc, createParam};
    FrameSendMsg(view, CTL_VIEW_MSG_SET_HEADER, &frame, nullptr);
}

void CtlViewSetScrollStep(FrameId view, int step) {
    FrameSendMsg(view, CTL_VIEW_MSG_SET_STEP, (void*)(intptr_t)step, nullptr);
}

void CtlViewScrollToRect(FrameId view, const MathRect& rect) {
    FrameSendMsg(view, CTL_VIEW_MSG_SCROLL_TO_RECT, (void*)&rect, nullptr);
}

void CtlViewShowScrollBars(FrameId view, bool show) {
    FrameSendMsg(view, CTL_VIEW_MSG_SHOW_BARS, (void*)(uintptr_t)show, nullptr);
}

// Data must not be null. It is filled with zeros when the view has no vertical bar at the moment.
void CtlViewGetVertScroll(FrameId view, CtlViewScrollData* data) {
    FrameSendMsg(view, CTL_VIEW_MSG_GET_VERT, nullptr, data);
}

void CtlViewGetHorzScroll(FrameId view, CtlViewScrollData* data) {
    FrameSendMsg(view, CTL_VIEW_MSG_GET_HORZ, nullptr, data);
}

// Returns 0 if the view has no content. The id goes stale once the content is replaced.
FrameId CtlViewGetContent(FrameId view) {
    FrameId content = 0;
    FrameSendMsg(view, CTL_VIEW_MSG_GET_CONTENT, nullptr, &content);
    return content;
}

FrameId CtlViewGetHeader(FrameId view) {
    FrameId headerId = 0;
    FrameSendMsg(view, CTL_VIEW_MSG_GET_HEADER, nullptr, &headerId);
    return headerId;
}
