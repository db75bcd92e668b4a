/*
 * A slider driven by messages: its state is a fraction from 0 to 1, and the integer value is found
 * by rounding that to the range's steps. Drags, held presses on the track and arrow keys change
 * the fraction through Apply, which moves the thumb and tells the parent when the whole value
 * differs. Building the layers measures the thumb and its travel, on which hit tests and pointer
 * positions then rest. A notification can destroy the frame and this state with it, so code that
 * goes on after one checks the frame first.
 */
#include "Engine/Controls/CtlSlider.h"

#include <algorithm>
#include <cmath>

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlLocal.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"

namespace {

constexpr unsigned LAYER_TRACK = 4;
constexpr unsigned LAYER_THUMB = 5;
// Delay between the first step of a press on the track and the repeats, which then follow at 1 /
// range.
constexpr float FIRST_STEP = 0.25f;

// One per frame, created in FRAME_MSG_CREATE, kept in *hdr.param and deleted in FRAME_MSG_DESTROY.
struct Slider {
    bool dragging = false;
    float grab = 0; // pointer minus thumb centre along the axis, at the start of a drag
    FrameId frameId = 0;
    CtlSliderRange range = {};
    // From 0 to 1 along the range. A drag can leave it between whole values until Release snaps
    // it.
    float fraction = 0;
    float target = 0; // of a press on the track
    // Set together with travel by Measure at each layer build; both are zero before the first one.
    CtlSliderMetrics metrics = {};
    Vec2 travel = {}; // frame size less the thumb's
    // Owned: closed on rebuild and on destroy. Null when the thumb's content gave no model; Apply
    // then invalidates the layer instead of moving it.
    HGrModel thumb = nullptr;
};

Slider* Get(const FrameMsgHdr& hdr) {
    Slider* s = (Slider*)*hdr.param;
    ASSERT(s);
    return s;
}

bool Vertical(unsigned style) {
    return style & CTL_SLIDER_STYLE_VERT;
}
// An empty or inverted range has no steps: the value is the minimum.
float Range(const Slider& s) {
    // Subtracted in 64 bits, as a range from a large negative to a large positive number would
    // overflow 32.
    return s.range.max > s.range.min ? (float)((int64_t)s.range.max - s.range.min) : 0;
}
// Steps from the minimum, halves rounded up: 0.25 of a range of 10 is 2.5 and gives 3.
long Whole(const Slider& s, float fraction) {
    return std::lround(fraction * Range(s));
}
int32_t Value(const Slider& s) {
    return (int32_t)(s.range.min + Whole(s, s.fraction));
}

// The same zeroed struct goes out as data and result. CtlSliderProc fills the fields still zero
// with defaults, so a skin may answer just some of them.
CtlSliderMetrics Metrics(FrameId frameId) {
    CtlSliderMetrics metrics = {};
    FrameSendMsg(frameId, CTL_SLIDER_MSG_METRICS, &metrics, &metrics);
    return metrics;
}

void Notify(FrameId frameId, unsigned notify, int32_t value) {
    FrameNotify(frameId, notify, (void*)(uintptr_t)(uint32_t)value, nullptr);
}

// Takes the point as the thumb's centre. With a travel of 100 and a thumb 16 high, y = 58 gives
// (58 - 8) / 100 = 0.5. A frame no longer than its thumb has no travel and gives 0.
float FromPoint(const Slider& s, unsigned style, float x, float y) {
    float f = 0;
    if (Vertical(style)) {
        if (s.travel.y > 0) f = (y - s.metrics.thumbHeight / 2) / s.travel.y;
    } else if (s.travel.x > 0) {
        f = (x - s.metrics.thumbWidth / 2) / s.travel.x;
    }
    return std::clamp(f, 0.0f, 1.0f);
}

// At whole values only, even while dragged.
void PlaceThumb(const Slider& s, unsigned style) {
    float range = Range(s);
    // With a range of 4, a travel of 100 and a fraction of 0.3, Whole gives 1 and the thumb sits
    // at 25, not 30. An empty range keeps it at the start and avoids dividing by zero.
    float along = range ? Whole(s, s.fraction) * (Vertical(style) ? s.travel.y : s.travel.x) / range : 0;
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, Vertical(style) ? Vec3{0, along, 0} : Vec3{along, 0, 0});
    GrModelSetTransform(s.thumb, 0);
}

// Returns false when the frame went away during the notification.
bool Apply(Slider* s, unsigned style, float f, bool notify) {
    // Clamped here, so callers may step past either end.
    f = std::clamp(f, 0.0f, 1.0f);
    if (f == s->fraction) return true;
    long old = Whole(*s, s->fraction);
    s->fraction = f;
    if (s->thumb)
        PlaceThumb(*s, style);
    else
        FrameInvalidateLayers(s->frameId, 1u << LAYER_THUMB);
    // With a range of 10, going from 0.5 to 0.52 stays on step 5 and is not reported; going to
    // 0.56 reaches step 6 and is.
    if (!notify || Whole(*s, f) == old) return true;
    // Copied first: if the parent destroys the frame while handling the notification, s is
    // deleted.
    FrameId frameId = s->frameId;
    Notify(frameId, CTL_SLIDER_NOTIFY_CHANGED, Value(*s));
    return FrameIsValid(frameId);
}

// One step of 1 / range towards the target; false when it would not come closer.
bool StepTowards(Slider* s, unsigned style) {
    float range = Range(*s);
    if (!range) return false;
    float step = s->target > s->fraction ? 1 / range : -1 / range;
    float next = std::clamp(s->fraction + step, 0.0f, 1.0f);
    // Stops at the step nearest the target instead of swinging around it. With a range of 10, a
    // start of 0.5 and a target of 0.68, it goes to 0.6, then 0.7; a step back to 0.6 would be
    // farther off, so it ends there.
    if (std::fabs(next - s->target) >= std::fabs(s->fraction - s->target)) return false;
    FrameId frameId = s->frameId;
    // False can thus also mean that the frame is gone; callers must check that before using s
    // again.
    return Apply(s, style, next, true) && FrameIsValid(frameId);
}

MathRect ThumbHit(const Slider& s, unsigned style) {
    const CtlSliderMetrics& m = s.metrics;
    if (Vertical(style)) return {0, s.fraction * s.travel.y, m.thumbWidth, s.fraction * s.travel.y + m.thumbHeight};
    return {s.fraction * s.travel.x, 0, s.fraction * s.travel.x + m.thumbWidth, m.thumbHeight};
}

float Along(unsigned style, const FrameMouseMsg& mouse) {
    return Vertical(style) ? mouse.y : mouse.x;
}
// The pointer less the grab offset, as a fraction.
float DragFraction(const Slider& s, unsigned style, const FrameMouseMsg& mouse) {
    if (Vertical(style)) return FromPoint(s, style, mouse.x, mouse.y - s.grab);
    return FromPoint(s, style, mouse.x - s.grab, mouse.y);
}

// Travel is the distance the thumb's near edge can cover, so a fraction of 1 puts its far edge at
// the frame's end.
void Measure(Slider* s, FrameId frameId, Vec2 size) {
    s->metrics = Metrics(frameId);
    s->travel = {size.x - s->metrics.thumbWidth, size.y - s->metrics.thumbHeight};
}

void BuildLayers(Slider* s, unsigned style, const FrameMsgBuildLayers& build) {
    // Must come first: both rectangles and PlaceThumb use the fresh metrics and travel.
    Measure(s, s->frameId, {build.width, build.height});
    const CtlSliderMetrics& m = s->metrics;
    float w = build.width, h = build.height;
    if (build.invalid & 1u << LAYER_THUMB) {
        if (s->thumb) HandleClose(s->thumb);
        s->thumb = nullptr;
        // Built at the start of the axis and centred across it; PlaceThumb then shifts the model
        // along by the current value.
        MathRect rect = Vertical(style)
                            ? MathRect{w / 2 - m.thumbWidth / 2, 0, w / 2 + m.thumbWidth / 2, m.thumbHeight}
                            : MathRect{0, h / 2 - m.thumbHeight / 2, m.thumbWidth, h / 2 + m.thumbHeight / 2};
        FrameBuildContent(s->frameId, CTL_SLIDER_THUMB, 0, &rect, LAYER_THUMB, &s->thumb);
        if (s->thumb) PlaceThumb(*s, style);
    }
    if (build.invalid & 1u << LAYER_TRACK) {
        float t = m.thickness;
        MathRect rect = Vertical(style) ? MathRect{w / 2 - t / 2, 0, w / 2 + t / 2, h}
                                        : MathRect{0, h / 2 - t / 2, w, h / 2 + t / 2};
        FrameBuildContent(s->frameId, CTL_SLIDER_TRACK, 0, &rect, LAYER_TRACK, nullptr);
    }
}

// The default art: flat colours; the thumb greys out with the frame.
void DefaultContent(FrameId frameId, const FrameMsgBuildContent& build) {
    uint32_t color = build.element == CTL_SLIDER_THUMB && FrameIsEnabled(frameId) ? 0xFF808080 : 0xFFC8C8C8;
    HGrMaterial material = GrMaterialCreateSolid(&color, CTL_SOLID_MATERIAL_FLAGS, 0);
    FrameAddMaterial(frameId, &build.rect, material, {1, 1}, {0, 0}, build.layer, (HGrModel*)build.data);
    HandleClose(material);
}

// A press on the thumb starts a drag. Elsewhere it takes one step towards the pointer at once and
// sets the timer for more.
void Press(Slider* s, unsigned style, const FrameMouseMsg& mouse) {
    FrameId frameId = s->frameId;
    Notify(frameId, CTL_SLIDER_NOTIFY_PRESSED, 0);
    if (!FrameIsValid(frameId)) return;
    if (MathRectContainsPoint(ThumbHit(*s, style), mouse.x, mouse.y)) {
        const CtlSliderMetrics& m = s->metrics;
        float centre = Vertical(style) ? s->fraction * s->travel.y + m.thumbHeight / 2
                                       : s->fraction * s->travel.x + m.thumbWidth / 2;
        // Keeps the thumb from jumping to the pointer. With a travel of 100, a height of 16 and a
        // fraction of 0.5 the centre is 58; a press at 61 stores 3, and a move to 71 gives (71 - 3
        // - 8) / 100 = 0.6.
        s->grab = Along(style, mouse) - centre;
        s->dragging = true;
        return;
    }
    s->target = FromPoint(*s, style, mouse.x, mouse.y);
    float before = s->fraction;
    if (!StepTowards(s, style)) return;
    // The fraction is back at its old value if the parent reset it during the notification; the
    // walk then ends here.
    if (s->fraction != before) FrameSetTimer(frameId, 0, FIRST_STEP);
}

void Release(Slider* s, unsigned style, const FrameMouseMsg& mouse) {
    if (s->dragging) {
        float range = Range(*s);
        float f = DragFraction(*s, style, mouse);
        // Snaps to a whole step: with a range of 10, 0.37 becomes 0.4. CHANGED is not sent, as
        // RELEASED below carries the final value.
        Apply(s, style, range ? std::lround(f * range) / range : 0, false);
        s->dragging = false;
    } else {
        FrameKillTimer(s->frameId, 0);
    }
    // Comes last, because s may be gone once the parent has answered.
    Notify(s->frameId, CTL_SLIDER_NOTIFY_RELEASED, Value(*s));
}

// The direction of an arrow key, the same for both orientations; 0 for other keys, which go on to
// the default handling.
float KeyStep(unsigned key) {
    switch (key) {
    case OS_KEY_DOWN:
    case OS_KEY_RIGHT: return 1;
    case OS_KEY_LEFT:
    case OS_KEY_UP: return -1;
    }
    return 0;
}

} // namespace

// Cases that break also pass the message to FrameDefProc. Those that return 0 have either dealt
// with it fully or found the frame gone.
unsigned CtlSliderProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    FrameId frameId = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_BUILD_CONTENT: {
        const FrameMsgBuildContent& build = *(const FrameMsgBuildContent*)data;
        if (build.element != CTL_SLIDER_TRACK && build.element != CTL_SLIDER_THUMB) break;
        DefaultContent(frameId, build);
        return 0;
    }
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlDefProc; break;
    case FRAME_MSG_BUILD_LAYERS: BuildLayers(Get(hdr), hdr.style, *(const FrameMsgBuildLayers*)data); break;
    case FRAME_MSG_CREATE: {
        if (*hdr.param) FATAL("!*hdr.param");
        Slider* s = new Slider;
        s->frameId = frameId;
        // Data points to the create parameter, which is itself a pointer. The range is copied, and
        // the fraction of 0 makes the first value its minimum.
        if (const CtlSliderRange* range = *(const CtlSliderRange* const*)data) s->range = *range;
        *hdr.param = s;
        break;
    }
    case FRAME_MSG_DESTROY:
        if (Slider* s = (Slider*)*hdr.param) {
            if (s->thumb) HandleClose(s->thumb);
            delete s;
            *hdr.param = nullptr;
        }
        break;
    case FRAME_MSG_KEY_DOWN: {
        float step = KeyStep(((const FrameMsgKey*)data)->key);
        Slider* s = Get(hdr);
        if (!step) break;
        // One whole step per key press, 0.1 for a range of 10. With an empty range the key is
        // still consumed but does nothing.
        if (float range = Range(*s)) {
            if (!Apply(s, hdr.style, s->fraction + step / range, true)) return 0;
        }
        return 0;
    }
    case FRAME_MSG_MOUSE_DOWN: {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        if (mouse.button != FRAME_BUTTON_LEFT) break;
        Press(Get(hdr), hdr.style, mouse);
        if (!FrameIsValid(frameId)) return 0;
        break;
    }
    case FRAME_MSG_MOUSE_MOVE: {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        Slider* s = Get(hdr);
        if (s->dragging) {
            if (!Apply(s, hdr.style, DragFraction(*s, hdr.style, mouse), true)) return 0;
        } else if (mouse.buttonState & 1) {
            // A held press off the thumb only moves the target; the steps themselves come from the
            // timer.
            s->target = FromPoint(*s, hdr.style, mouse.x, mouse.y);
        }
        break;
    }
    case FRAME_MSG_MOUSE_UP: {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        if (mouse.button != FRAME_BUTTON_LEFT) break;
        Release(Get(hdr), hdr.style, mouse);
        if (!FrameIsValid(frameId)) return 0;
        break;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Slider* s = Get(hdr);
        CtlSliderMetrics m = Metrics(frameId);
        float range = Range(*s);
        // The length grows with the range: half the breadth for each step. A horizontal slider
        // with default metrics and a range of 10 is 16 high and 10 * 16 / 2 = 80 wide. An empty
        // range leaves room for the thumb alone.
        if (Vertical(hdr.style)) {
            measure.size[0] = std::max(m.thickness, m.thumbWidth);
            measure.size[1] = range ? range * measure.size[0] / 2 : m.thumbHeight;
        } else {
            measure.size[1] = std::max(m.thickness, m.thumbHeight);
            measure.size[0] = range ? range * measure.size[1] / 2 : m.thumbWidth;
        }
        break;
    }
    case FRAME_MSG_TEXT_STYLE: FrameUpdateRect(frameId); break;
    case FRAME_MSG_TIMER: {
        if (((const FrameMsgTimer*)data)->code != 0) break;
        Slider* s = Get(hdr);
        float before = s->fraction;
        if (!StepTowards(s, hdr.style)) {
            if (!FrameIsValid(frameId)) return 0;
            break;
        }
        // The interval shrinks as the steps grow in number, so a walk along the full track takes
        // the same total time: 10 steps of 0.1 or 100 of 0.01.
        if (s->fraction != before) FrameSetTimer(frameId, 0, 1 / Range(*s));
        break;
    }
    case CTL_SLIDER_MSG_SET_RANGE: {
        Slider* s = Get(hdr);
        // The fraction stays, so the value moves in proportion and without notification: 5 in 0 to
        // 10 becomes 50 in 0 to 100. The frame's rectangle is updated because its measured length
        // depends on the range.
        s->range = *(const CtlSliderRange*)data;
        FrameInvalidateLayers(frameId, 1u << LAYER_THUMB);
        FrameUpdateRect(frameId);
        break;
    }
    case CTL_SLIDER_MSG_SET_VALUE: {
        Slider* s = Get(hdr);
        int32_t value = (int32_t)(uintptr_t)data;
        // Both ends are allowed. An inverted range fails one of these checks for any value.
        if (value < s->range.min) FATAL("value >= m_range.min");
        if (value > s->range.max) FATAL("value <= m_range.max");
        float range = Range(*s);
        // No notification, so a parent can set the value while handling CHANGED without being
        // called again.
        Apply(s, hdr.style, range ? (float)((int64_t)value - s->range.min) / range : 0, false);
        break;
    }
    case CTL_SLIDER_MSG_GET_VALUE:
        if (!result) FATAL("value");
        *(int32_t*)result = Value(*Get(hdr));
        break;
    case CTL_SLIDER_MSG_METRICS: {
        CtlSliderMetrics& m = *(CtlSliderMetrics*)result;
        if (!m.thickness) m.thickness = 4;
        if (!m.thumbHeight) m.thumbHeight = 16;
        if (!m.thumbWidth) m.thumbWidth = 8;
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}
