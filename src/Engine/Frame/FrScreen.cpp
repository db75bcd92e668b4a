// Screen size and UI scale, coordinate conversions, pixel snapping, content projections and hit tests.
#include <algorithm>
#include <cfloat>

#include "Base/Rtl/Error.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Gr/GrTransform.h"

using namespace IFrame;

namespace {

// In pixels. A window under either limit is laid out as if it were larger and shrunk to fit.
constexpr unsigned FRAME_LAYOUT_MIN_WIDTH = 792;
constexpr unsigned FRAME_LAYOUT_MIN_HEIGHT = 536;
// Below a diagonal of 1280 pixels the UI is drawn a tenth smaller.
constexpr uint32_t FRAME_SMALL_DIAGONAL_SQ = 1638400;

// Zero on both sides until FrameSetScreenSize first runs.
Vec2 s_screenSize;     // UI units
float s_pixelSize = 1; // UI units per pixel
// These pixel counts decide whether frames are told of a change; they start at zero, so the first
// real window size counts as one.
unsigned s_pixels[2];  // of the last change
float s_dpiScale = 1;  // of the last change
bool s_dpiScaling;

// Feeds the current window size and dpi through FrameSetScreenSize again. With an unchanged window
// size that sends no message, so callers must start the relayout themselves.
void Rescale() {
    unsigned dpi[2];
    unsigned size[2];
    EventGetDpi(dpi);
    EventGetWindowSize(size);
    FrameSetScreenSize(size, DpiScale(dpi));
}

// Id 0 stands for the root frame.
MathRect ClientOf(FrameId frameId) {
    return (frameId ? Lookup(frameId) : GetRoot())->rect.client;
}

// Gives the point of r nearest to p, which is p itself when it lies inside.
Vec2 Clamp(Vec2 p, const MathRect& r) {
    return {std::min(std::max(p.x, r.x0), r.x1), std::min(std::max(p.y, r.y0), r.y1)};
}

// The frame's own answers: FRAME_MSG_HIT_TEST_FRAME may change the code, and a frame still inside hears
// FRAME_MSG_HIT_TEST from its client rectangle.
unsigned AskFrame(Frame* frame, Vec2 p, unsigned code) {
    // The id is kept aside because either message may destroy the frame, after which the pointer
    // must not be read.
    FrameId id = frame->msg.frameId;
    const MathRect& r = frame->rect.frame;
    // The point goes out relative to the frame's own corner, and the handler can overwrite code
    // through the pointer.
    FrameMsgHitTest msg = {p.x - r.x0, p.y - r.y0, r.x1 - r.x0, r.y1 - r.y0, &code};
    SendTop(frame, FRAME_MSG_HIT_TEST_FRAME, &msg, nullptr);
    if (!FrameIsValid(id)) return 0; // a frame gone is not under the point
    // Just the plain inside code 1 goes on to the client question. A 0, or a code the handler
    // picked itself, is final.
    if (code != 1) return code;
    const MathRect& c = frame->rect.client;
    msg = {p.x - c.x0, p.y - c.y0, c.x1 - c.x0, c.y1 - c.y0, &code};
    SendTop(frame, FRAME_MSG_HIT_TEST, &msg, nullptr);
    return FrameIsValid(id) ? code : 0;
}

// Shared edges count as enclosed, so two equal rectangles enclose each other.
bool Encloses(const MathRect& outer, const MathRect& inner) {
    return outer.x0 <= inner.x0 && outer.y0 <= inner.y0 && outer.x1 >= inner.x1 && outer.y1 >= inner.y1;
}

// Ids first: a frame's answer may destroy frames further down the list.
void ListIds(const HitList& list, TArray<FrameId>* ids) {
    ids->SetCount(list.count);
    for (unsigned i = 0; i < list.count; ++i)
        (*ids)[i] = list.frames[i]->msg.frameId;
}

// The walks take their flags and depth through function pointers, so one walk serves mouse and
// touch alike.
HitList RenderHitList(unsigned (*flags)(const Frame* frame)) {
    HitList list;
    list.frames = FrameGetRenderList(&list.count);
    list.flags = flags;
    list.depth = FrameGetRenderDepth;
    return list;
}

} // namespace

// The smaller of the two dpi values decides, and a zero reads as 96. For example 144 by 120 dpi
// gives 120 / 96 = 1.25. With scaling off the answer is 1.
float IFrame::DpiScale(const unsigned dpi[2]) {
    if (!s_dpiScaling) return 1;
    unsigned least = std::min(dpi[0], dpi[1]);
    return (float)(least ? least : 96) / 96;
}

void FrameSetScreenSize(const unsigned pixelSize[2], float dpiScale) {
    // A scale under 1 counts as 1, so 72 dpi (0.75) selects the same font scale as 96 dpi.
    float s = std::max(dpiScale, 1.0f);
    FrameFontSelectScale(s);
    unsigned w = pixelSize[0];
    unsigned h = pixelSize[1];
    float sw = (float)w;
    float sh = (float)h;
    float f = FrameGetTextScale();
    if (w < FRAME_LAYOUT_MIN_WIDTH || h < FRAME_LAYOUT_MIN_HEIGHT) {
        // A small window shows the least layout size, shrunk.
        float m = std::min((float)h / FRAME_LAYOUT_MIN_HEIGHT, (float)w / FRAME_LAYOUT_MIN_WIDTH);
        // A window with no width or height gives m = 0 and must skip the division. Otherwise a 396
        // by 536 window has m = 0.5 and is laid out as 792 by 1072, before the text scale is
        // applied.
        if (m > 0) {
            sw = sw / m;
            sh = sh / m;
        }
    } else if ((uint32_t)(w * w + h * h) < FRAME_SMALL_DIAGONAL_SQ) {
        // 1000 by 700 has a squared diagonal of 1490000 and shrinks: with a text scale of 1, f is
        // 0.9 and the screen becomes about 1111 by 778 units. 1024 by 768 meets the limit exactly
        // and keeps its full size.
        f = f * 0.9f;
    }
    s_pixelSize = 1 / f;
    s_screenSize = {sw * s_pixelSize, sh * s_pixelSize};
    // A change of scale alone ends here. The pixel and screen sizes above are already new, but no
    // frame is told.
    if (w == s_pixels[0] && h == s_pixels[1]) return;
    s_dpiScale = s;
    s_pixels[0] = w;
    s_pixels[1] = h;
    // Sent last, so handlers that ask for the screen size get the new one, and a nested call with
    // the same size stops at the comparison above.
    Broadcast(FRAME_MSG_SCREEN_CHANGED, nullptr, nullptr);
}

// The preset must be set before Rescale, which reads the text scale again, and the relayout comes
// last so that it works with the new sizes.
void FrameSetUiScale(int preset) {
    FrameFontSetUiPreset(preset);
    Rescale();
    FrameRelayoutAll();
}

int FrameGetUiScale() {
    return FrameFontGetUiPreset();
}

int FrameGetUiScaleAuto() {
    return 0;
}

// Any nonzero value means on. Repeating the current setting costs no relayout.
void FrameSetDpiScaling(int on) {
    if ((on != 0) == s_dpiScaling) return;
    s_dpiScaling = on != 0;
    Rescale();
    FrameRelayoutAll();
}

void FrameSetTextSize(int step) {
    FrameFontSetTextSize(step);
    FrameRelayoutAll();
}

Vec2 FrameGetScreenSize() {
    return s_screenSize;
}

float FrameGetPixelSize() {
    return s_pixelSize;
}

// Goes through screen coordinates, and either id may be 0 for the root. With client corners at
// (100, 50) and (30, 20), the source point (5, 5) becomes (75, 35).
Vec2 FrameMapPoint(FrameId srcFrameId, Vec2 point, FrameId dstFrameId) {
    ASSERT(srcFrameId != dstFrameId);
    MathRect src = ClientOf(srcFrameId);
    MathRect dst = ClientOf(dstFrameId);
    return {point.x + src.x0 - dst.x0, point.y + src.y0 - dst.y0};
}

// Maps -1 to 1 across the client rectangle, with 0 in the middle: in a client 200 units wide, x =
// 0.5 gives 150.
Vec2 FrameNormalizedToLocal(FrameId frameId, Vec2 point) {
    ASSERT(frameId);
    MathRect client = Lookup(frameId)->rect.client;
    ASSERT(MathRectIsValid(client));
    return {(point.x + 1) / 2 * (client.x1 - client.x0), (point.y + 1) / 2 * (client.y1 - client.y0)};
}

// The inverse of FrameNormalizedToLocal: 150 in a client 200 wide gives 150 / 200 * 2 - 1 = 0.5.
Vec2 FrameLocalToNormalized(FrameId frameId, Vec2 point) {
    ASSERT(frameId);
    MathRect client = Lookup(frameId)->rect.client;
    ASSERT(MathRectIsValid(client));
    return {point.x / (client.x1 - client.x0) * 2 - 1, point.y / (client.y1 - client.y0) * 2 - 1};
}

// Needs a screen size with no zero side, so FrameSetScreenSize must have run first.
Vec2 FrameScreenFraction(Vec2 point) {
    return {point.x / s_screenSize.x, point.y / s_screenSize.y};
}

// Rounds up to whole pixels, but forgives a hundredth of a pixel so that float error does not add
// one. At a pixel size of 1, 10.005 stays 10 while 10.2 becomes 11.
float FrameSnapToPixel(float length) {
    return MathCeilF(length / s_pixelSize - 0.01f) * s_pixelSize;
}

Vec2 FrameSnapPoint(Vec2 point) {
    return {MathRoundF(point.x / s_pixelSize) * s_pixelSize, MathRoundF(point.y / s_pixelSize) * s_pixelSize};
}

// Each side moves outward to a pixel edge, with the same small tolerance. At a pixel size of 1,
// the span 9.5 to 20.005 becomes 9 to 20.
MathRect FrameSnapRectOut(const MathRect& rect) {
    float pixel = s_pixelSize;
    return {MathFloorF(rect.x0 / pixel + 0.01f) * pixel, MathFloorF(rect.y0 / pixel + 0.01f) * pixel,
            MathCeilF(rect.x1 / pixel - 0.01f) * pixel, MathCeilF(rect.y1 / pixel - 0.01f) * pixel};
}

void FrameSetOrthoTransform(const MathRect& rect) {
    GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    // An empty rectangle leaves both matrices as identity and avoids dividing by zero.
    if (rect.x0 >= rect.x1 || rect.y0 >= rect.y1) return;
    Vec3 world;
    GrTransformUnproject(&world, 0, 0, true);
    Vec3 scale = {2 / (rect.x1 - rect.x0) * world.z, 2 / (rect.y1 - rect.y0) * world.z, world.z};
    // The translation is already multiplied by the scale, so it belongs after the scaling. For x
    // from 0 to 800 and world.z = 1, the scale is 0.0025 and the translation -1, which puts 0 at
    // -1 and 800 at 1.
    Vec3 translation = {-(rect.x0 + rect.x1) / 2 * scale.x, -(rect.y0 + rect.y1) / 2 * scale.y, 0};
    GrTransformScaleTranslate(GR_TRANSFORM_PROJECTION, scale, translation);
}

void FrameSetContentTransforms(Frame* frame, bool clipArea) {
    FrameSetOrthoTransform(clipArea ? ClipArea(frame) : FrameSnapRectOut(frame->rect.clip));
    MathRect client = PixelAlignedClient(frame);
    // FrameSetOrthoTransform resets the view, so the move to the client's corner has to follow it.
    // Content can then be drawn relative to its pixel-aligned client.
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformTranslate(GR_TRANSFORM_VIEW, {client.x0, client.y0, 1});
}

void FrameSetPerspectiveTransform(Frame* frame, float fov, float zFar, unsigned type) {
    GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
    const MathRect& clip = frame->rect.clip;
    // An empty clip keeps the identity projection, since the aspect ratio below divides by the
    // clip height.
    if (clip.x0 >= clip.x1 || clip.y0 >= clip.y1) return;
    EGrPerspectiveType perspective = (EGrPerspectiveType)type;
    // Type 0 takes fov as given. Other types first convert it from a diagonal angle at a 4:3
    // aspect, while the projection itself uses the aspect of the clip.
    if (type) fov = GrTransformCalcFov(fov, 1.3333334f, GR_PERSPECTIVE_DIAGONAL, perspective);
    GrTransformPerspectiveFov(GR_TRANSFORM_PROJECTION, fov, zFar, (clip.x1 - clip.x0) / (clip.y1 - clip.y0),
                              perspective);
}

unsigned FrameHitTestFrame(Frame* frame, Vec2 point) {
    // Outside the clip area the frame is not even asked. Inside it but off the frame's rectangle,
    // it is asked with code 0 and may still claim the point.
    if (!MathRectContainsPoint(ClipArea(frame), point.x, point.y)) return 0;
    unsigned code = MathRectContainsPoint(frame->rect.frame, point.x, point.y) ? 1 : 0;
    return AskFrame(frame, point, code);
}

unsigned FrameHitTestFrameNear(Frame* frame, Vec2 point, float radius, float* outDistSq) {
    Vec2 c = Clamp(point, ClipArea(frame));
    float r2 = radius * radius;
    // Distances are compared squared, which saves the root. At radius 5, a point 3 and 4 units off
    // a corner gives 25 and still counts. On this early return outDistSq is not written.
    if ((point.x - c.x) * (point.x - c.x) + (point.y - c.y) * (point.y - c.y) > r2) return 0;
    Vec2 q = Clamp(point, frame->rect.frame);
    float d = (point.x - q.x) * (point.x - q.x) + (point.y - q.y) * (point.y - q.y);
    if (outDistSq) *outDistSq = d;
    // The frame is asked about q, its own point nearest to the touch, so a near miss is answered
    // as if it had landed on the edge.
    return AskFrame(frame, q, d <= r2 ? 1 : 0);
}

// element: where the hit code goes.
Frame* IFrame::HitTestWalk(const HitList& list, Vec2 point, unsigned mask, unsigned* element) {
    ASSERT(element);
    unsigned* outHitCode = element;
    *outHitCode = 0;
    TArray<FrameId> ids;
    ListIds(list, &ids);
    // Runs from the end of the render list, where the frontmost frames are, so the first frame to
    // answer wins.
    for (unsigned i = ids.Count(); i--;) {
        if (!FrameIsValid(ids[i])) continue;
        Frame* frame = Lookup(ids[i]);
        // A frame needs all bits of the mask. One that lacks some is not asked, yet it still stops
        // the walk below if it is modal.
        if ((list.flags(frame) & mask) == mask) {
            if (unsigned code = FrameHitTestFrame(frame, point)) {
                *outHitCode = code;
                return frame;
            }
            // The answer may have destroyed the frame, so its style must not be read.
            if (!FrameIsValid(ids[i])) continue;
        }
        // Nothing behind a modal frame gets input.
        if (frame->style & FRAME_STYLE_MODAL) break;
    }
    return nullptr;
}

// Unlike HitTestWalk, this goes on past a hit and keeps the smallest distance. The strict
// comparison gives a tie to the frame met first, which is the one in front.
Frame* IFrame::HitTestNearWalk(const HitList& list, Vec2 point, float radius, unsigned mask, unsigned* element) {
    ASSERT(element);
    unsigned* outHitCode = element;
    *outHitCode = 0;
    TArray<FrameId> ids;
    ListIds(list, &ids);
    FrameId best = 0;
    unsigned bestDepth = 0;
    // Depth and client rectangle are copied because a later answer may destroy the best frame
    // while they are still compared.
    MathRect bestClient = {};
    float bestDist = FLT_MAX;
    for (unsigned i = ids.Count(); i--;) {
        if (!FrameIsValid(ids[i])) continue;
        Frame* frame = Lookup(ids[i]);
        // A frame that wholly holds a deeper hit is its background, not a nearer candidate.
        if (best && list.depth(frame) < bestDepth && Encloses(frame->rect.client, bestClient)) continue;
        if ((list.flags(frame) & mask) == mask) {
            float dist = 100000;
            unsigned code = FrameHitTestFrameNear(frame, point, radius, &dist);
            // Must come before the depth and client of the frame are read below.
            if (!FrameIsValid(ids[i])) continue;
            if (code && dist < bestDist) {
                best = ids[i];
                bestDepth = list.depth(frame);
                bestClient = frame->rect.client;
                bestDist = dist;
                *outHitCode = code;
            }
        }
        if (frame->style & FRAME_STYLE_MODAL) break;
    }
    // A later frame's answer may have destroyed the best one.
    if (best && FrameIsValid(best)) return Lookup(best);
    *outHitCode = 0;
    return nullptr;
}

// outHitCode must not be null. It is 0 when no frame is hit.
Frame* FrameHitTestPoint(Vec2 point, unsigned mouseMask, unsigned* outHitCode) {
    return HitTestWalk(RenderHitList(MouseFlags), point, mouseMask, outHitCode);
}

Frame* FrameHitTestTouch(Vec2 point, unsigned touchMask, unsigned* outHitCode) {
    return HitTestWalk(RenderHitList(TouchFlags), point, touchMask, outHitCode);
}

Frame* FrameHitTestNear(Vec2 point, float radius, unsigned mouseMask, unsigned* outHitCode) {
    return HitTestNearWalk(RenderHitList(MouseFlags), point, radius, mouseMask, outHitCode);
}
