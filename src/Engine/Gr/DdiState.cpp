/*
 * Holds state helpers that don't depend on a particular device: they decode haze and light
 * commands into the values drawing uses, keep the window and the device's size and place metrics
 * in step, sort triangles by depth, set the cursor and do matrix arithmetic. Metrics are the
 * meeting point for the window code: events and DdiComputeWindowRect write them, and DdiMoveWindow
 * reads them back. The cursor buffers and the depth array are static and shared between calls, so
 * their contents last only until the next use.
 */
#include "Engine/Gr/DdiState.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"

namespace {

constexpr unsigned CURSOR_PIXELS = GR_WINDOW_CURSOR_SIZE * GR_WINDOW_CURSOR_SIZE;

// The cursor's conversion buffers: one alpha byte and one colour word per pixel.
uint8_t s_cursorAlpha[CURSOR_PIXELS];
// Sized for 32-bit pixels; the 16-bit format fills just the first half.
uint32_t s_cursorColor[CURSOR_PIXELS];

// Ranges beyond this are infinite to the draw code; the constant keeps the unlimited range / 32.
constexpr float DDI_LIGHT_RANGE_MAX = 1e19f;

} // namespace

// Turns a haze command into shader constants. A start of 100 and an end of 500 give a range of
// {100, 500, 0.0025, 1.25}, so range[3] - distance * range[2] falls from 1 at the start to 0 at
// the end.
void DdiSetHaze(DdiHaze* haze, const uint8_t* record) {
    DdiCmdHaze cmd;
    DdiRead(record, &cmd);
    uint32_t color = cmd.color;
    float start = cmd.start;
    float end = cmd.end;
    // An end of 0 or one before the start turns haze off. The other fields then keep their old
    // values, so enabled must be checked before they are used.
    haze->enabled = end != 0.0f && end >= start;
    if (!haze->enabled) return;
    // Haze ending where it starts would need an infinite step: a step one float-width wide hazes everything
    // beyond the end fully and keeps every constant finite.
    float span = end - start;
    // The floor of 1 keeps the step above zero when the end is close to 0. For start and end both
    // at 100 the span becomes about 0.0000119.
    if (span == 0.0f) span = fmaxf(fabsf(end), 1.0f) * FLT_EPSILON;
    haze->range[0] = start;
    haze->range[1] = end;
    haze->range[2] = 1.0f / span;
    haze->range[3] = end / span;
    haze->color[0] = (float)(color >> 16 & 0xFF) / 255.0f;
    haze->color[1] = (float)(color >> 8 & 0xFF) / 255.0f;
    haze->color[2] = (float)(color & 0xFF) / 255.0f;
    haze->color[3] = 1.0f;
    // Keeps the word as it came, top byte included, while color[3] is fixed at 1.
    haze->colorWord = color;
}

// Works like DdiSetHaze, but the end must lie strictly beyond the start, so the span can't be
// zero. A start of 10 and an end of 30 give {10, 0.025, 0.05, 1.5}.
void DdiSetHazeFade(DdiHaze* haze, const uint8_t* record) {
    DdiCmdHazeFade cmd;
    DdiRead(record, &cmd);
    float start = cmd.start;
    float end = cmd.end;
    haze->fadeEnabled = end > start;
    if (!haze->fadeEnabled) return;
    float span = end - start;
    haze->fade[0] = start;
    haze->fade[1] = 1.0f / (2.0f * span);
    haze->fade[2] = 1.0f / span;
    haze->fade[3] = end / span;
}

// Overwrites one light slot from its command; the slot number must be below DDI_LIGHT_SLOTS.
unsigned DdiSetLightSlot(DdiLightSlot* slots, const uint8_t* record) {
    DdiCmdLightSlot cmd;
    DdiRead(record, &cmd);
    ASSERT(cmd.slot < DDI_LIGHT_SLOTS);
    DdiLightSlot& light = slots[cmd.slot];
    light.type = cmd.type;
    light.position[0] = cmd.position[0];
    light.position[1] = cmd.position[1];
    light.position[2] = cmd.position[2];
    // Each colour is stored in reverse order, as the draw code loads it.
    light.color[0] = cmd.color[2];
    light.color[1] = cmd.color[1];
    light.color[2] = cmd.color[0];
    light.color[3] = 0.0f;
    light.ambient[0] = cmd.ambient[2];
    light.ambient[1] = cmd.ambient[1];
    light.ambient[2] = cmd.ambient[0];
    light.ambient[3] = 0.0f;
    // Taken from the distance before it is capped: 640 gives a scale of 20 and a range of 640,
    // while 1e20 keeps its full scale but gets a range of 1e19.
    light.rangeScale = cmd.farDist / 32.0f;
    light.range = cmd.farDist < DDI_LIGHT_RANGE_MAX ? cmd.farDist : DDI_LIGHT_RANGE_MAX;
    return DDI_RESULT_OK;
}

namespace {

// A place or size as metrics n and n + 1.
void ReportPair(const GrDdiCallbacks& gr, unsigned deviceIndex, uint32_t devMode, unsigned metric, uint32_t first,
                uint32_t second) {
    // The fallback is the complement of the wanted value, so a metric that isn't set can't pass
    // for equal. If either value differs, both are reported.
    if (DdiMetric(gr, deviceIndex, metric, ~first) == first &&
        DdiMetric(gr, deviceIndex, metric + 1, ~second) == second)
        return;
    DdiReportMetric(gr, deviceIndex, devMode, metric, first, 1);
    DdiReportMetric(gr, deviceIndex, devMode, metric + 1, second, 1);
}

} // namespace

// Brings the caller's window state and the metrics up to date after a window event. It returns
// true for the events it knows, even when there is nothing to report, and false for others. While
// updating is set, moves and sizes aren't reported.
bool DdiWindowPlaceEvent(const GrDdiCallbacks& gr, unsigned deviceIndex, const GrWindowEvent* event, bool updating,
                         GrWindow** window, uint32_t* devMode, uint32_t* monitor) {
    switch (event->code) {
    case GR_WINDOW_EVENT_DESTROYED:
        *window = nullptr;
        *monitor = 0;
        *devMode = GR_MODE_HIDDEN;
        return true;
    case GR_WINDOW_EVENT_MOVED:
        if (updating || (*window)->IsMinimized()) return true;
        // ReportPair writes the second value to the next metric id, so the ids for Y and height
        // must directly follow those for X and width.
        ReportPair(gr, deviceIndex, *devMode, GR_METRIC_WINDOW_X, (uint32_t)event->a, (uint32_t)event->b);
        if (*devMode == GR_MODE_WINDOWED && (*window)->GetMonitor() != *monitor) {
            *monitor = (*window)->GetMonitor();
            // The width itself hasn't changed, so ReportPair would stay silent; it is reported
            // again at its present value to signal the new monitor.
            DdiReportMetric(gr, deviceIndex, *devMode, GR_METRIC_WIDTH, DdiMetric(gr, deviceIndex, GR_METRIC_WIDTH, 0),
                            1);
        }
        return true;
    case GR_WINDOW_EVENT_RESIZED:
        if (!updating) ReportPair(gr, deviceIndex, *devMode, GR_METRIC_WIDTH, (uint32_t)event->a, (uint32_t)event->b);
        return true;
    default: return false;
    }
}

// Reorders the index list in place so that triangles with the greatest depth key come first. Each
// index must be below vertexCount, as only that many depths are computed.
void DdiSortTriangles(const GrDdiCallbacks& gr, unsigned frustumId, unsigned modelId, unsigned submodel, uint32_t flags,
                      const void* vertices, uint32_t fvf, unsigned vertexCount, uint16_t* indices,
                      unsigned indexCount) {
    // Fewer than 6 indices make at most one triangle, so there is nothing to order.
    if (indexCount < 6) return;
    const float* rows;
    gr.GrDdiFrustumGetModelTransform(frustumId, modelId, submodel, &rows);
    static TArray<float> s_depths; // only grows
    if (s_depths.Count() < vertexCount) s_depths.SetCount(vertexCount);
    gr.GrDdiComputeVertexDepths(s_depths.Ptr(), vertices, fvf, vertexCount, rows);
    struct Triangle {
        float key;
        uint16_t v[3];
    };
    // Rounds down: 8 indices give 2 triangles, and the last 2 indices stay where they are.
    unsigned count = indexCount / 3;
    Triangle* triangles = (Triangle*)MemAlloc(count * sizeof(Triangle), 0, __FILE__, __LINE__);
    for (unsigned t = 0; t < count; ++t) {
        Triangle& tri = triangles[t];
        float d[3];
        for (unsigned k = 0; k < 3; ++k) {
            tri.v[k] = indices[3 * t + k];
            d[k] = s_depths[tri.v[k]];
        }
        // One of the three flags must be set; if several are, the minimum wins, then the sum. The
        // sum orders triangles just as their average would.
        if (flags & DDI_SORT_MIN)
            tri.key = std::min({d[0], d[1], d[2]});
        else if (flags & DDI_SORT_SUM)
            tri.key = d[0] + d[1] + d[2];
        else if (flags & DDI_SORT_MAX)
            tri.key = std::max({d[0], d[1], d[2]});
        else
            FATAL("func");
    }
    std::sort(triangles, triangles + count, [](const Triangle& a, const Triangle& b) {
        if (a.key != b.key) return a.key > b.key;
        // std::sort doesn't keep the order of equal elements, so ties are settled by vertex index
        // to give the same result for the same input.
        return std::lexicographical_compare(a.v, a.v + 3, b.v, b.v + 3);
    });
    for (unsigned t = 0; t < count; ++t)
        for (unsigned k = 0; k < 3; ++k)
            indices[3 * t + k] = triangles[t].v[k];
    MemFree(triangles);
}

// Estimates a texture's size in bytes. A full mip chain adds about a third: 256 x 256 at 32 bits
// with 9 levels and lod 1 is 128 * 128 * 4 = 65536, and then 87381.
uint32_t DdiTexMemorySize(uint32_t width, uint32_t height, unsigned levels, unsigned lod, unsigned bitsPerPixel) {
    // A texture with a single level has no smaller one to drop to, so lod is ignored.
    unsigned shift = levels == 1 ? 0 : lod;
    // Narrow textures reach 0 after the shift, but a level is at least one pixel on each side.
    uint32_t w = width >> shift ? width >> shift : 1;
    uint32_t h = height >> shift ? height >> shift : 1;
    uint32_t bytes = w * h * bitsPerPixel / 8;
    return levels > 1 ? bytes * 4 / 3 : bytes;
}

// Reads the texture twice, once for alpha and once for colour, and gives both to the window. An
// invalid id restores the default cursor instead.
void DdiApplyCursor(const GrDdiCallbacks& gr, GrWindow* window, uint32_t textureId, const int32_t hotSpot[2],
                    bool deep) {
    ASSERT(window);
    ASSERT(gr.DdiTextureBlt);
    if (textureId == DDI_INVALID_ID) {
        window->ResetCursor();
        return;
    }
    gr.DdiTextureBlt(textureId, s_cursorAlpha, GR_FORMAT_A8, GR_WINDOW_CURSOR_SIZE, 0);
    gr.DdiTextureBlt(textureId, s_cursorColor, deep ? GR_FORMAT_ARGB8888 : GR_FORMAT_RGB565,
                     deep ? 4 * GR_WINDOW_CURSOR_SIZE : 2 * GR_WINDOW_CURSOR_SIZE, 0);
    for (unsigned i = 0; i < CURSOR_PIXELS; ++i) {
        // Colour is kept from alpha 128 up and cleared at 127 and below; the alpha bytes
        // themselves are passed on unchanged.
        if (s_cursorAlpha[i] >= 128) continue;
        if (deep)
            s_cursorColor[i] = 0;
        else
            ((uint16_t*)s_cursorColor)[i] = 0;
    }
    window->SetCursorImage(deep ? 0 : 5, s_cursorColor, s_cursorAlpha, hotSpot[0], hotSpot[1]);
}

// The fallback is returned when the device has no value for the metric, so a caller who must tell
// the two apart has to choose it with care, as ReportPair does.
uint32_t DdiMetric(const GrDdiCallbacks& gr, unsigned deviceIndex, unsigned metric, uint32_t fallback) {
    uint32_t value;
    return gr.GrDdiGetMetric(deviceIndex, metric, &value) ? value : fallback;
}

// changeFlag is 1 for changes that come from window events and 0 when DdiComputeWindowRect records
// its result.
void DdiReportMetric(const GrDdiCallbacks& gr, unsigned deviceIndex, unsigned mode, unsigned metric, uint32_t value,
                     unsigned changeFlag) {
    gr.GrDdiSetModeMetric(deviceIndex, mode, metric, value, changeFlag);
}

// Works out where the window should be and records it in the metrics, without moving it. Outside
// windowed mode the present client area is taken as it is.
void DdiComputeWindowRect(const GrDdiCallbacks& gr, unsigned deviceIndex, unsigned devMode, GrWindow* window,
                          bool placeAtCorner, GrWindowRect* rect, uint32_t* monitor) {
    window->GetClientScreenRect(rect);
    *monitor = window->GetMonitor();
    if (devMode == GR_MODE_WINDOWED) {
        // The metrics hold unsigned words, so the casts carry negative positions through
        // unchanged. A metric that isn't set falls back to the window's present value.
        int32_t x = (int32_t)DdiMetric(gr, deviceIndex, GR_METRIC_WINDOW_X, (uint32_t)rect->left);
        int32_t y = (int32_t)DdiMetric(gr, deviceIndex, GR_METRIC_WINDOW_Y, (uint32_t)rect->top);
        int32_t width = (int32_t)DdiMetric(gr, deviceIndex, GR_METRIC_WIDTH, (uint32_t)(rect->right - rect->left));
        int32_t height = (int32_t)DdiMetric(gr, deviceIndex, GR_METRIC_HEIGHT, (uint32_t)(rect->bottom - rect->top));
        // Metrics store a size but the rectangle needs edges: x 100 and width 800 give a right
        // edge of 900.
        GrWindowRect requested = {x, y, x + width, y + height};
        window->ComputeWindowRect(rect, requested, placeAtCorner);
    }
    DdiReportMetric(gr, deviceIndex, devMode, GR_METRIC_WINDOW_X, (uint32_t)rect->left, 0);
    DdiReportMetric(gr, deviceIndex, devMode, GR_METRIC_WINDOW_Y, (uint32_t)rect->top, 0);
    DdiReportMetric(gr, deviceIndex, devMode, GR_METRIC_WIDTH, (uint32_t)(rect->right - rect->left), 0);
    DdiReportMetric(gr, deviceIndex, devMode, GR_METRIC_HEIGHT, (uint32_t)(rect->bottom - rect->top), 0);
}

// Puts the window where the metrics say, so they must be current before the call. A fullscreen
// window must have its corner at 0, 0.
void DdiMoveWindow(const GrDdiCallbacks& gr, unsigned deviceIndex, unsigned devMode, GrWindow* window) {
    if (devMode == GR_MODE_HIDDEN) return;
    int x = (int)DdiMetric(gr, deviceIndex, GR_METRIC_WINDOW_X, 0);
    int y = (int)DdiMetric(gr, deviceIndex, GR_METRIC_WINDOW_Y, 0);
    if (devMode == GR_MODE_FULLSCREEN) {
        ASSERT(!x);
        ASSERT(!y);
    }
    window->Move(x, y, (int)DdiMetric(gr, deviceIndex, GR_METRIC_WIDTH, 0),
                 (int)DdiMetric(gr, deviceIndex, GR_METRIC_HEIGHT, 0));
}

void DdiMatrixMultiply(const float a[16], const float b[16], float out[16]) {
    // Collected apart from the output, so out may be the same array as a or b.
    float result[16];
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c)
            result[4 * r + c] =
                a[4 * r] * b[c] + a[4 * r + 1] * b[4 + c] + a[4 * r + 2] * b[8 + c] + a[4 * r + 3] * b[12 + c];
    memcpy(out, result, sizeof result);
}

// Gauss-Jordan elimination in double precision: the matrix stands beside an identity, and the row
// steps that turn the left half into the identity turn the right half into the inverse. A diagonal
// of 2, 4, 1, 1 gives 0.5, 0.25, 1, 1. The input is copied first, so out may be m.
void DdiMatrixInverse(const float m[16], float out[16]) {
    double a[4][8];
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 8; ++c)
            a[r][c] = c < 4 ? m[4 * r + c] : (c - 4 == r ? 1.0 : 0.0);
    for (unsigned c = 0; c < 4; ++c) {
        // Picks the row with the largest value in this column, which avoids dividing by a zero or
        // tiny number and limits rounding error.
        unsigned pivot = c;
        for (unsigned r = c + 1; r < 4; ++r)
            if (fabs(a[r][c]) > fabs(a[pivot][c])) pivot = r;
        // No usable pivot means the matrix has no inverse, and the identity is returned without
        // any sign to the caller. Indices 0, 5, 10 and 15 are the diagonal.
        if (a[pivot][c] == 0.0) {
            for (unsigned i = 0; i < 16; ++i)
                out[i] = i % 5 ? 0.0f : 1.0f;
            return;
        }
        for (unsigned k = 0; k < 8; ++k)
            std::swap(a[c][k], a[pivot][k]);
        double scale = 1.0 / a[c][c];
        for (unsigned k = 0; k < 8; ++k)
            a[c][k] *= scale;
        // Clears the column in the rows above as well as below, so no back substitution is needed
        // afterwards.
        for (unsigned r = 0; r < 4; ++r) {
            if (r == c) continue;
            double factor = a[r][c];
            for (unsigned k = 0; k < 8; ++k)
                a[r][k] -= factor * a[c][k];
        }
    }
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c)
            out[4 * r + c] = (float)a[r][4 + c];
}

// Writes straight to the output, so out must not be m: element 4 would be overwritten from element
// 1 before it was read.
void DdiMatrixTranspose(const float m[16], float out[16]) {
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c)
            out[4 * c + r] = m[4 * r + c];
}
