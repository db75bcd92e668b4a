/*
 * Draws and animates a bar whose state is a Progress record held through the frame's param. A
 * changed value is announced by the invalidate message; the next layer build formats any automatic
 * text and sends the draw message to the frame itself, where DefaultDraw answers if no skin does.
 * A coded text goes to the frame system for decoding and reaches the bar only when the decoded
 * message comes back. Timed runs advance on update messages, registered when a new rate is set.
 */
#include "Engine/Controls/CtlProgress.h"

#include <algorithm>
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrTransform.h"

namespace {

// Layer numbers serve as bit positions in the invalid masks. With a layer each, a new text can be
// drawn without rebuilding the fill.
constexpr unsigned LAYER_FILL = 4;
constexpr unsigned LAYER_TEXT = 6;
constexpr unsigned TEXT_LAYOUT = FRAME_TEXT_CENTER_H | FRAME_TEXT_CENTER_V | FRAME_TEXT_SINGLE_LINE;
constexpr uint32_t TEXT_FONT_FLAGS = 16;
// The longest count text is two ten-digit numbers with three characters between them, 23 units and
// a terminator.
constexpr unsigned AUTO_TEXT_UNITS = 64;

struct Progress {
    FrameId frameId = 0;
    unsigned current = 0, max = 100;
    float rate = 0; // increments per second
    float time = 0; // accumulated by the run
    // Both arrays count the terminator. coded is kept after decoding so that a change of language
    // can decode it again.
    TArray<char16_t> coded;
    TArray<char16_t> shown;
};

Progress* Get(const FrameMsgHdr& hdr) {
    Progress* p = (Progress*)*hdr.param;
    ASSERT(p);
    return p;
}

void Invalidate(FrameId frameId, unsigned parts) {
    unsigned layers = 0;
    if (parts & 4) layers |= 1u << LAYER_TEXT;
    if (parts & 3) layers |= 1u << LAYER_FILL;
    FrameInvalidateLayers(frameId, layers);
}
// An automatic text is made from the value, so a new value makes the text layer stale too.
unsigned ValueParts(unsigned style) {
    return style & CTL_PROGRESS_AUTO_TEXT_STYLE_MASK ? 7 : 3;
}

void Store(TArray<char16_t>* array, const char16_t* text) {
    unsigned length = StrLen(text) + 1;
    array->SetCount(length);
    MemCopy(array->Ptr(), text, length * sizeof(char16_t));
}

// An equal value repaints nothing.
void Set(FrameId frameId, unsigned style, unsigned* field, unsigned value) {
    if (*field == value) return;
    *field = value;
    CtlSendValue93(frameId, ValueParts(style));
}

void BuildLayers(Progress* p, unsigned style, const FrameMsgBuildLayers& build) {
    if (style & CTL_PROGRESS_AUTO_TEXT_STYLE_MASK) {
        p->shown.SetCount(AUTO_TEXT_UNITS);
        if (style & CTL_PROGRESS_STYLE_PERCENT) {
            // Multiplied in 64 bits, as a current value above 42949672 times 100 no longer fits
            // 32. The result is rounded down: 37 of 80 is 46.25 and shows 46%. A maximum of 0
            // shows 0%.
            unsigned percent = p->max ? (unsigned)((uint64_t)p->current * 100 / p->max) : 0;
            StrPrintf(p->shown.Ptr(), AUTO_TEXT_UNITS, u"%u%%", percent);
        } else {
            StrPrintf(p->shown.Ptr(), AUTO_TEXT_UNITS, u"%u / %u", p->current, p->max);
        }
    }
    // One unit is just the terminator, so a text needs at least two.
    const char16_t* text = p->shown.Count() >= 2 && p->shown[0] ? p->shown.Ptr() : nullptr;
    CtlProgressDraw draw = {build.invalid, build.frame, build.client, p->current, p->max, text};
    FrameSendMsg(p->frameId, CTL_PROGRESS_MSG_DRAW, &draw, nullptr);
}

void DefaultDraw(FrameId frameId, const CtlProgressDraw& draw) {
    bool vertical = CtlProgressRectIsVertical(draw.frame);
    if (draw.invalid & 1u << LAYER_FILL) {
        float fraction = draw.max ? (float)draw.current / draw.max : 0;
        MathRect rect = draw.frame;
        // A vertical bar is laid on its side so that one fill formula serves both directions. {0,
        // 0, 20, 200} at a quarter becomes {0, -20, 200, 0} with the fill {0, -20, 50, 0}; turned
        // back, the model covers {0, 0, 20, 50}, the lower quarter.
        if (vertical) CtlProgressRectRotate(&rect);
        MathRect fill = {rect.x0, rect.y0, rect.x0 + (rect.x1 - rect.x0) * fraction, rect.y1};
        HGrModel model = nullptr;
        FrameBuildContent(frameId, CTL_PROGRESS_FILL, 0, &fill, LAYER_FILL, &model);
        if (model) {
            if (vertical) CtlProgressModelsRotate(1, &model);
            HandleClose(model);
        }
    }
    // Text needs a horizontal bar of at least 85% of the text height: a text 20 high is drawn from
    // a bar height of 17 on.
    if ((draw.invalid & 1u << LAYER_TEXT) && draw.text && !vertical &&
        0.85f * FrameGetTextHeight(frameId) <= draw.frame.y1 - draw.frame.y0)
        FrameSendTextMsg(frameId, CTL_PROGRESS_MSG_TEXT, draw.text, (unsigned)-1, &draw.frame, TEXT_LAYOUT,
                         TEXT_FONT_FLAGS, 0, nullptr, nullptr);
}

// Whole increments only; the rest of the time carries over.
void Run(Progress* p, unsigned style, float elapsed) {
    // A rate of 0 means no run, so an update then does nothing.
    if (p->rate == 0) return;
    FrameId frameId = p->frameId;
    if (p->current <= p->max) {
        p->time += elapsed;
        float speed = std::fabs(p->rate);
        // Compared in double: the float nearest 2^32 - 1 is 2^32, past what an unsigned holds.
        const double steps = std::floor(p->time * speed);
        if (!(steps >= 1)) return;
        unsigned n = steps >= 4294967295.0 ? 4294967295u : (unsigned)steps;
        // Only the time spent on whole steps is taken off: at 10 per second, 0.25 seconds give 2
        // steps and leave 0.05.
        p->time -= n / speed;
        // The step is cut to the distance left, so the unsigned value cannot wrap below 0 or pass
        // the maximum.
        if (p->rate > 0)
            p->current += std::min(p->max - p->current, n);
        else
            p->current -= std::min(p->current, n);
        CtlSendValue93(frameId, ValueParts(style));
        if (p->current != 0 && p->current != p->max) return;
    }
    // Cleared before the notification, so a new rate that the parent sets in its handler survives.
    p->rate = 0;
    FrameNotify(frameId, CTL_PROGRESS_NOTIFY_DONE, nullptr, nullptr);
}

void SetText(Progress* p, const CodedString* text) {
    // BuildLayers writes its own text into shown under these styles, so a given text would be
    // lost.
    if (FrameTestStyles(p->frameId, CTL_PROGRESS_AUTO_TEXT_STYLE_MASK))
        FATAL("!FrameTestStyles(m_frameId, CTL_PROGRESS_AUTO_TEXT_STYLE_MASK)");
    if (!text) {
        if (!p->coded.Count() && !p->shown.Count()) return;
        p->coded.Trunc(0);
        p->shown.Trunc(0);
        CtlSendValue93(p->frameId, 4);
        return;
    }
    // The same coded text needs no second decoding. A new one leaves the old text on the bar until
    // the decoded message arrives.
    if (p->coded.Count() && StrCmp(p->coded.Ptr(), text) == 0) return;
    Store(&p->coded, text);
    FrameDecodeText(p->frameId, p->coded.Ptr(), 0);
}

template <typename T> T& Out(void* result, const char* what) {
    if (!result) FATAL(what);
    return *(T*)result;
}

} // namespace

unsigned CtlProgressProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    FrameId frameId = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlDefProc; break;
    case FRAME_MSG_BUILD_LAYERS: BuildLayers(Get(hdr), hdr.style, *(const FrameMsgBuildLayers*)data); break;
    case FRAME_MSG_CREATE: {
        if (*hdr.param) FATAL("!*hdr.param");
        Progress* p = new Progress;
        p->frameId = frameId;
        *hdr.param = p;
        FrameSetMouseFlags(frameId, 0, ~0u);
        FrameRegisterMsg(frameId, FRAME_MSG_LANGUAGE);
        break;
    }
    case FRAME_MSG_DESTROY:
        delete (Progress*)*hdr.param;
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = measure.width;
        measure.size[1] = 1.5f * FrameGetTextHeight(frameId);
        break;
    }
    case FRAME_MSG_TEXT_STYLE:
        // The text is stale here even when it is not automatic. The measured height follows the
        // text height, hence the new rectangle.
        CtlSendValue93(frameId, ValueParts(hdr.style) | 4);
        FrameUpdateRect(frameId);
        break;
    case FRAME_MSG_TEXT_DECODED:
        Store(&Get(hdr)->shown, ((const FrameMsgTextDecoded*)data)->text);
        CtlSendValue93(frameId, 4);
        break;
    case FRAME_MSG_UPDATE: Run(Get(hdr), hdr.style, ((const FrameMsgUpdate*)data)->smoothed); break;
    case FRAME_MSG_LANGUAGE: {
        Progress* p = Get(hdr);
        if (p->coded.Count()) FrameDecodeText(frameId, p->coded.Ptr(), 0);
        break;
    }
    case CTL_PROGRESS_MSG_GET_CURRENT: Out<unsigned>(result, "curr") = Get(hdr)->current; break;
    case CTL_PROGRESS_MSG_GET_MAX: Out<unsigned>(result, "max") = Get(hdr)->max; break;
    case CTL_PROGRESS_MSG_SET_CURRENT: Set(frameId, hdr.style, &Get(hdr)->current, (unsigned)(uintptr_t)data); break;
    case CTL_PROGRESS_MSG_SET_RATE: {
        if (!data) FATAL("incrementsPerSecond");
        Progress* p = Get(hdr);
        float rate = *(const float*)data;
        // Setting the running rate again keeps the time gathered so far, while a new rate starts
        // from zero. A rate of 0 stops the run without the done notification.
        if (rate == p->rate) break;
        p->rate = rate;
        p->time = 0;
        FrameRegisterMsg(frameId, FRAME_MSG_UPDATE);
        break;
    }
    case CTL_PROGRESS_MSG_SET_MAX: Set(frameId, hdr.style, &Get(hdr)->max, (unsigned)(uintptr_t)data); break;
    case CTL_PROGRESS_MSG_SET_PERCENT: {
        Progress* p = Get(hdr);
        // Rounded down: 50 percent of a maximum of 75 is 37. The result is cut to what an unsigned
        // holds.
        uint64_t current = (uint64_t)(uintptr_t)data * p->max / 100;
        Set(frameId, hdr.style, &p->current, (unsigned)std::min<uint64_t>(current, 0xFFFFFFFFu));
        break;
    }
    case CTL_PROGRESS_MSG_SET_TEXT: SetText(Get(hdr), (const CodedString*)data); break;
    case CTL_PROGRESS_MSG_TEXT: FrameAddTextEx(frameId, (const FrameTextMsg*)data); return 0;
    case CTL_PROGRESS_MSG_DRAW: DefaultDraw(frameId, *(const CtlProgressDraw*)data); return 0;
    case CTL_PROGRESS_MSG_INVALIDATE: Invalidate(frameId, (unsigned)(uintptr_t)data); return 0;
    }
    return FrameDefProc(header, data, result);
}

unsigned CtlProgressGetMax(FrameId frameId) {
    unsigned max = 0;
    FrameSendMsg(frameId, CTL_PROGRESS_MSG_GET_MAX, nullptr, &max);
    return max;
}

void CtlProgressSetIncrementsPerSecond(FrameId frameId, float incrementsPerSecond) {
    FrameSendMsg(frameId, CTL_PROGRESS_MSG_SET_RATE, &incrementsPerSecond, nullptr);
}

// A square counts as horizontal.
bool CtlProgressRectIsVertical(const MathRect& rect) {
    if (!MathRectIsValid(rect)) FATAL("MathRectIsValid(rect)");
    return rect.y1 - rect.y0 > rect.x1 - rect.x0;
}

// The result is wider than high, so turning the same rectangle a second time is fatal.
void CtlProgressRectRotate(MathRect* rect) {
    if (!rect) FATAL("rect");
    if (!CtlProgressRectIsVertical(*rect)) FATAL("CtlProgressRectIsVertical(*rect)");
    *rect = {rect->y0, -rect->x1, rect->y1, -rect->x0};
}

// The matrix takes x, y to -y, x and so undoes CtlProgressRectRotate: the corner 50, -20 goes to
// 20, 50. Push and pop surround each model, so the turns do not add up and the world transform is
// left as it was.
void CtlProgressModelsRotate(unsigned count, const HGrModel* models) {
    static const float kRows[3][4] = {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}};
    for (unsigned i = 0; i < count; ++i) {
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformMultiply(GR_TRANSFORM_WORLD, kRows);
        GrModelSetTransform(models[i], 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
}
