// The performance overlay: the graphics core's graphs drawn over the finished frame as strip charts, with their
// value scale, legend and toggles, straight through Direct3D with pre-transformed user-pointer draws.
#include <bit>
#include <cmath>
#include <cstdio>

#include "Base/Os/OsWindow.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Dx9/Dx9Local.h"

namespace {

// Vertices are given in screen pixels with rhw 1, so Direct3D skips the transform stage. The
// member order must follow FVF_LINE, position first and then diffuse colour, because the device
// reads the array by that layout and not by name.
struct LineVertex {
    float x, y, z, rhw;
    uint32_t color;
};
// Same rule for FVF_TEXT: the texture coordinates come last, after the colour.
struct TextVertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(LineVertex) == 20 && sizeof(TextVertex) == 28, "the FVF strides");

constexpr uint32_t FVF_LINE = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
constexpr uint32_t FVF_TEXT = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
constexpr uint32_t WHITE = 0xFFFFFFFF;
constexpr uint32_t GRID = 0xFF7F7F7F;
constexpr uint32_t GREY = 0xFFC0C0C0;
constexpr unsigned TEXT_WIDTH = 128;
constexpr unsigned ROW_HEIGHT = 16;
constexpr unsigned LABELS = 10;
constexpr unsigned LEGEND_WIDTH = 192; // right of the plot: the value labels and the legend column

// Rows of text in one texture and the quads that show them.
struct TextList {
    IDirect3DTexture9* texture; // null when it could not be made: the text is left out
    unsigned height;            // texels
    TArray<TextVertex> quads;
};

// One graph with its data and its ready-made geometry. Layout rebuilds lines and quads when the
// back buffer changes size or relayout is set; between those times a draw just submits the arrays,
// and new samples touch nothing but the y of ring vertices.
struct Graph {
    // The column the next sample set goes to, shared by the series, below ringLength once that is
    // nonzero.
    uint32_t ringPosition;
    uint32_t width; // of the back buffer at the last layout
    uint32_t height;
    // Set when a toggle flips, so that the check marks and name colours are rebuilt although the
    // size is unchanged.
    uint32_t relayout;
    // The plot rectangle in pixels. y grows downwards, so bottom is the larger number.
    float x0, bottom, x1, top;
    TextList legend; // the title, "Legend", "Toggles"
    TextList labels; // made at the first draw
    // The full id. Graphs are found by slot, so this tells a graph from another id that maps to
    // the same slot.
    uint32_t id;
    TextList series;
    float minimum;
    float maximum;
    TArray<uint32_t> colors;
    uint32_t seriesCount;
    // One bit per toggle, bit j for row j of toggleNames.
    uint32_t toggles;
    uint32_t toggleCount;
    TextList toggleNames; // only with toggles
    uint32_t ringLength;
    TArray<LineVertex> rings; // ringLength vertices per series, series after series
    TArray<LineVertex> lines; // frame, grid, boxes and check marks
};

} // namespace

// Made by the first Dx9PerfHudShow with show set, and kept while hidden, so samples go on being
// recorded then.
struct Dx9PerfHud {
    uint32_t current; // the slot of the graph shown, 0: none
    IDirect3DDevice9* device;
    TArray<Graph*> graphs; // by the slot of the graph's id; entry 0 stays empty
    uint32_t shown;
    HOsFont font;
};

namespace {

// Draws the strings below each other, 16 texels apart, into a managed texture, which Direct3D
// restores by itself after a device reset. The height is rounded up to a power of two: 10 rows
// need 160 texels and get 256. It is stored before the texture is created, so it is nonzero even
// on failure, and AddText can divide by it.
IDirect3DTexture9* RenderRows(Dx9PerfHud* hud, const char16_t* const* rows, unsigned count, unsigned* height) {
    *height = std::bit_ceil(ROW_HEIGHT * count);
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(
            hud->device->CreateTexture(TEXT_WIDTH, *height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr)))
        return nullptr;
    // Zeroed because the rows need not cover the whole height; what lies below them has to stay
    // transparent.
    uint8_t* coverage = (uint8_t*)MemAlloc(TEXT_WIDTH * *height, MEM_ZERO, __FILE__, __LINE__);
    for (unsigned i = 0; i < count; ++i)
        OsWindowDrawCoverage(hud->font, rows[i], 0, (int)(ROW_HEIGHT * i), coverage, TEXT_WIDTH, *height, TEXT_WIDTH);
    D3DLOCKED_RECT locked;
    DX9_CHECK(texture->LockRect(0, &locked, nullptr, 0));
    for (unsigned y = 0; y < *height; ++y) {
        // Rows are addressed through Pitch, which can be larger than the 512 bytes of 128 texels.
        uint8_t* row = (uint8_t*)locked.pBits + (size_t)y * (size_t)locked.Pitch;
        // The colour is plain white and the coverage goes to alpha, so one texture can serve rows
        // shown in different vertex colours.
        for (unsigned x = 0; x < TEXT_WIDTH; ++x)
            WriteLe32(row + 4 * x, 0x00FFFFFFu | (uint32_t)coverage[y * TEXT_WIDTH + x] << 24);
    }
    DX9_CHECK(texture->UnlockRect(0));
    MemFree(coverage);
    return texture;
}

void MakeText(Dx9PerfHud* hud, TextList* list, const char16_t* const* rows, unsigned count) {
    list->texture = RenderRows(hud, rows, count, &list->height);
}

// Leaves height and quads alone; DrawText passes over a list without a texture.
void FreeText(TextList* list) {
    if (list->texture) list->texture->Release();
    list->texture = nullptr;
}

// One texture row as a 128 x 16 quad with its top-left corner at (x, y).
void AddText(TextList* list, float x, float y, unsigned row, uint32_t color) {
    // Row 9 of a texture 256 high spans v from 144 / 256 = 0.5625 to 160 / 256 = 0.625. The stored
    // height is used, not the row count, because of the rounding in RenderRows.
    float v0 = (float)(row * ROW_HEIGHT) / (float)list->height;
    float v1 = (float)((row + 1) * ROW_HEIGHT) / (float)list->height;
    float x1 = x + TEXT_WIDTH;
    float y1 = y + ROW_HEIGHT;
    // Two triangles sharing the diagonal from top right to bottom left, six vertices for a
    // triangle list.
    const TextVertex corners[6] = {
        {x, y, 0, 1, color, 0, v0},  {x1, y, 0, 1, color, 1, v0},  {x, y1, 0, 1, color, 0, v1},
        {x1, y, 0, 1, color, 1, v0}, {x1, y1, 0, 1, color, 1, v1}, {x, y1, 0, 1, color, 0, v1},
    };
    for (const TextVertex& corner : corners)
        list->quads.Add(corner);
}

// Two vertices per line for D3DPT_LINELIST; the draw takes half the vertex count as its number of
// lines.
void AddLine(Graph* graph, float x0, float y0, float x1, float y1, uint32_t color) {
    graph->lines.Add({x0, y0, 0, 1, color});
    graph->lines.Add({x1, y1, 0, 1, color});
}

void AddBox(Graph* graph, float left, float top, float right, float bottom, uint32_t color) {
    AddLine(graph, left, top, right, top, color);
    AddLine(graph, right, top, right, bottom, color);
    AddLine(graph, right, bottom, left, bottom, color);
    AddLine(graph, left, bottom, left, top, color);
}

// Row i holds the value at (i + 1) tenths of the range, so the minimum has no label and row 9 is
// the maximum. A range of 100 from 0 gives 10, 20 to 100 without decimals; a range of 25 leaves 5
// after division by 10 and gives 2.50, 5.00 and so on.
void MakeLabels(Dx9PerfHud* hud, Graph* graph) {
    float range = graph->maximum - graph->minimum;
    const char* format = std::fmod(range, 10.0f) < 0.01f ? "%0.0f" : "%0.2f";
    char16_t texts[LABELS][17];
    const char16_t* rows[LABELS];
    for (unsigned i = 0; i < LABELS; ++i) {
        char text[17];
        // Cut to 16 characters and the terminator, which is also the size of a row in texts.
        snprintf(text, sizeof text, format, (double)(graph->minimum + range * (float)(i + 1) / 10.0f));
        unsigned length = 0;
        for (; text[length]; ++length)
            texts[i][length] = (char16_t)text[length];
        texts[i][length] = 0;
        rows[i] = texts[i];
    }
    MakeText(hud, &graph->labels, rows, LABELS);
}

// Turns the back buffer size into geometry. At 1280 x 720 the plot is 432 high, from y 144 to 576,
// and reaches from x 4 to 1092; the rings get (1280 - 192) / 2 = 544 columns two pixels apart, the
// last at x 1090.
void Layout(Dx9PerfHud* hud, Graph* graph, uint32_t width, uint32_t height) {
    bool resized = width != graph->width || height != graph->height;
    graph->width = width;
    graph->height = height;
    graph->relayout = 0;
    uint32_t plotHeight = height * 60 / 100;
    graph->top = (float)((height - plotHeight) / 2);
    graph->bottom = graph->top + (float)plotHeight;
    graph->x0 = 4;
    // Signed arithmetic, so that a width below 188 gives a negative edge instead of wrapping
    // round.
    graph->x1 = (float)((int)width - (int)LEGEND_WIDTH + 4);
    float top = graph->top;
    float bottom = graph->bottom;

    // The recorded curves are dropped on a change of size alone, since their x, y and count depend
    // on it. A relayout for a toggle keeps them.
    if (resized) {
        // A back buffer narrower than the legend leaves no room for the rings.
        graph->ringLength = width > LEGEND_WIDTH ? (width - LEGEND_WIDTH) / 2 : 0;
        graph->ringPosition = 0;
        graph->rings.SetCount(graph->seriesCount * graph->ringLength);
        for (unsigned i = 0; i < graph->seriesCount; ++i)
            for (unsigned k = 0; k < graph->ringLength; ++k)
                graph->rings[i * graph->ringLength + k] = {4.0f + 2.0f * (float)k, bottom, 0, 1, graph->colors[i]};
    }

    // The arrays are appended to from here on, so each is emptied before it is refilled; otherwise
    // the old geometry would be drawn as well.
    graph->lines.SetCount(0);
    AddBox(graph, graph->x0, top, graph->x1, bottom, WHITE);
    for (unsigned i = 1; i < 10; ++i) {
        float y = top + (bottom - top) * (float)i / 10.0f;
        AddLine(graph, 5, y, graph->x1, y, GRID);
    }

    // A height of 0 means the labels were not made yet. Since RenderRows sets it even when it
    // fails, a failed texture is not tried again at later layouts.
    if (!graph->labels.height) MakeLabels(hud, graph);
    graph->labels.quads.SetCount(0);
    // Runs from the top down while the texture rows run from the smallest value up, hence the
    // reversed row: i = 0 shows row 9, the maximum. The 8 is half a row and centres the text on
    // its grid line.
    for (unsigned i = 0; i < LABELS; ++i)
        AddText(&graph->labels, std::floor(graph->x1) + 1, std::floor(top + (bottom - top) * (float)i / 10.0f) - 8,
                LABELS - 1 - i, WHITE);

    float left = (float)width - 124;
    float right = (float)width - 4;
    float seriesBottom = top + (float)(ROW_HEIGHT * graph->seriesCount);
    AddBox(graph, left, top, right, seriesBottom, WHITE);
    graph->series.quads.SetCount(0);
    for (unsigned j = 0; j < graph->seriesCount; ++j)
        AddText(&graph->series, std::floor(left) + 2, std::floor(top) + (float)(ROW_HEIGHT * j), j, graph->colors[j]);

    graph->legend.quads.SetCount(0);
    AddText(&graph->legend, 5, std::floor(top) - 16, 0, WHITE);
    AddText(&graph->legend, std::floor(left) + 1, std::floor(top) - 16, 1, WHITE);
    // Without toggles the "Toggles" header, row 2 of the legend texture, gets no quad and
    // toggleNames has no texture.
    if (!graph->toggleCount) return;
    float toggleTop = seriesBottom + 20;
    AddBox(graph, left, toggleTop, right, toggleTop + 20.0f * (float)graph->toggleCount, WHITE);
    graph->toggleNames.quads.SetCount(0);
    for (unsigned j = 0; j < graph->toggleCount; ++j) {
        float y = std::floor(toggleTop) + 2 + 20.0f * (float)j;
        float box = left + 2;
        AddBox(graph, box, y, box + 16, y + 16, WHITE);
        bool set = (graph->toggles >> j) & 1;
        if (set) {
            // The check mark: a short stroke down to the right, then a longer one up.
            AddLine(graph, box + 3, y + 8, box + 7, y + 13, WHITE);
            AddLine(graph, box + 7, y + 13, box + 13, y + 3, WHITE);
        }
        AddText(&graph->toggleNames, std::floor(left) + 20, y, j, set ? WHITE : GREY);
    }
    AddText(&graph->legend, std::floor(left) + 1, std::floor(toggleTop) - 16, 2, WHITE);
}

// The caller must have set FVF_TEXT. An empty list is left out here, so the primitive count passed
// on is at least 1.
void DrawText(IDirect3DDevice9* device, const TextList& list) {
    if (!list.texture || !list.quads.Count()) return;
    DX9_CHECK(device->SetTexture(0, list.texture));
    DX9_CHECK(
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, list.quads.Count() / 3, list.quads.Ptr(), sizeof(TextVertex)));
}

// Null for slot 0, for an empty slot and for an index beyond the array.
Graph* CurrentGraph(Dx9PerfHud* hud) {
    return hud->current < hud->graphs.Count() ? hud->graphs[hud->current] : nullptr;
}

// At most once round the array; the index stays when no graph exists.
void SelectGraph(Dx9PerfHud* hud, bool previous) {
    unsigned count = hud->graphs.Count();
    unsigned index = hud->current < count ? hud->current : 0;
    for (unsigned step = 0; step < count; ++step) {
        // Both directions wrap: with 4 entries, forward from 3 goes to 0 and backward from 0 goes
        // to 3. Entry 0 is empty and is stepped over. With one graph the last step comes back to
        // it.
        index = previous ? (index ? index - 1 : count - 1) : (index + 1) % count;
        if (hud->graphs[index]) {
            hud->current = index;
            return;
        }
    }
}

void DestroyGraph(Graph* graph) {
    FreeText(&graph->legend);
    FreeText(&graph->labels);
    FreeText(&graph->series);
    FreeText(&graph->toggleNames);
    // The block came from MemAlloc and placement new, so the destructor is called by hand to free
    // the arrays before the memory goes.
    graph->~Graph();
    MemFree(graph);
}

// Asks the callback for the description of the graph and returns null if it has no series; the
// slot then stays empty and the next samples ask again. The names are rendered to textures at once
// and the colours copied, so none of the callback's pointers is kept.
Graph* MakeGraph(Dx9Context* context, Dx9PerfHud* hud, uint32_t id) {
    const char16_t* title = nullptr;
    unsigned seriesCount = 0;
    const char16_t* const* seriesNames = nullptr;
    const uint32_t* colors = nullptr;
    float range[2] = {};
    unsigned toggleCount = 0;
    const char16_t* const* toggleNames = nullptr;
    uint32_t toggles = 0;
    IDx9::Table()->callbacks.GrDdiPerfGraphGetData(id, &title, &seriesCount, &seriesNames, &colors, range, &toggleCount,
                                                   &toggleNames, &toggles);
    if (!seriesCount) return nullptr;
    // The zeroed block matters: width and height 0 make the first draw lay the graph out, and
    // ringLength 0 makes Dx9PerfHudSamples drop values until then.
    Graph* graph = new (MemAlloc(sizeof(Graph), MEM_ZERO, __FILE__, __LINE__)) Graph;
    graph->id = id;
    graph->seriesCount = seriesCount;
    graph->colors.SetCount(seriesCount);
    MemCopy(graph->colors.Ptr(), colors, seriesCount * sizeof(uint32_t));
    graph->minimum = range[0];
    graph->maximum = range[1];
    graph->toggleCount = toggleCount;
    graph->toggles = toggles;
    MakeText(hud, &graph->series, seriesNames, seriesCount);
    if (toggleCount) MakeText(hud, &graph->toggleNames, toggleNames, toggleCount);
    const char16_t* headers[3] = {title, u"Legend", u"Toggles"};
    MakeText(hud, &graph->legend, headers, 3);
    IDx9::Table()->callbacks.GrDdiRegisterId(context->deviceIndex, DDI_ID_PERF_GRAPH, id);
    return graph;
}

// Bit of the toggle word a key flips, -1 for none.
int ToggleBit(unsigned ch) {
    if (ch >= '0' && ch <= '9') return (int)(ch - '0');
    if (ch >= 'a' && ch <= 'z') return (int)((ch - 'a' + 10) % 32);
    return -1;
}

} // namespace

void Dx9PerfHudShow(Dx9Context* context, bool show) {
    Dx9PerfHud* hud = context->perfHud;
    if (!hud) {
        if (!show) return;
        hud = new (MemAlloc(sizeof(Dx9PerfHud), MEM_ZERO, __FILE__, __LINE__)) Dx9PerfHud;
        hud->device = context->device;
        hud->graphs.SetGrowthStep(64);
        // Takes slot 0, so that current == 0 can mean that no graph is chosen.
        hud->graphs.Add(nullptr);
        hud->font = OsWindowCreateNamedFont(u"Verdana", (int)ROW_HEIGHT);
        context->perfHud = hud;
    }
    hud->shown = show;
}

// Needs an existing overlay, and must be called outside a scene because it opens its own. The
// states are reset before and after the drawing even when nothing is shown.
void Dx9PerfHudDraw(Dx9Context* context) {
    Dx9PerfHud* hud = context->perfHud;
    IDirect3DDevice9* device = context->device;
    Dx9ShaderResetStates(context);
    // Picks a graph if the chosen slot is empty, as at the first draw or after the last graph was
    // destroyed and a new one came.
    if (hud->shown && !CurrentGraph(hud)) SelectGraph(hud, false);
    Graph* graph = CurrentGraph(hud);
    if (hud->shown && graph) {
        IDirect3DSurface9* backBuffer = nullptr;
        DX9_CHECK(device->GetBackBuffer(0, 0, 0, &backBuffer));
        D3DSURFACE_DESC desc;
        DX9_CHECK(backBuffer->GetDesc(&desc));
        // GetBackBuffer added a reference, and a back buffer still referenced would make a later
        // device reset fail.
        backBuffer->Release();
        if (desc.Width != graph->width || desc.Height != graph->height || graph->relayout)
            Layout(hud, graph, desc.Width, desc.Height);

        DX9_CHECK(device->BeginScene());
        DX9_CHECK(device->SetFVF(FVF_LINE));
        DX9_CHECK(
            device->DrawPrimitiveUP(D3DPT_LINELIST, graph->lines.Count() / 2, graph->lines.Ptr(), sizeof(LineVertex)));
        // A strip of n vertices has n - 1 lines, so one column draws nothing. The strip starts at
        // column 0 and not at ringPosition: each column keeps its x, and new values overwrite the
        // old curve from left to right.
        if (graph->ringLength > 1)
            for (unsigned i = 0; i < graph->seriesCount; ++i)
                DX9_CHECK(device->DrawPrimitiveUP(D3DPT_LINESTRIP, graph->ringLength - 1,
                                                  &graph->rings[i * graph->ringLength], sizeof(LineVertex)));
        DX9_CHECK(device->SetFVF(FVF_TEXT));
        DrawText(device, graph->labels);
        DrawText(device, graph->legend);
        DrawText(device, graph->series);
        DrawText(device, graph->toggleNames);
        // The texture cache of the draw code holds stage 0 as empty.
        DX9_CHECK(device->SetTexture(0, nullptr));
        DX9_CHECK(device->EndScene());
    }
    Dx9DrawResetState(context);
}

// Creates the graph at its first samples and stores one value per series in the current column.
// cmd.samples must hold at least seriesCount floats. Samples for an id whose slot belongs to
// another graph are dropped.
void Dx9PerfHudSamples(DdiDevice* device, const DdiCmdPerfGraph& cmd) {
    Dx9Context* context = IDx9::Of(device);
    Dx9PerfHud* hud = context->perfHud;
    if (!hud) return;
    uint32_t id = cmd.graphId;
    // A reference into the array, so that the assignment below also stores the new graph in its
    // slot.
    Graph*& entry = DdiSlotEntry(hud->graphs, id);
    if (entry && entry->id != id) return;
    if (!entry) entry = MakeGraph(context, hud, id);
    Graph* graph = entry;
    if (!graph || !graph->ringLength) return;
    const float* samples = cmd.samples;
    float range = graph->maximum - graph->minimum;
    for (unsigned i = 0; i < graph->seriesCount; ++i) {
        // Scaled to 0 at the minimum and 1 at the maximum, then clamped to stay inside the frame.
        // With a range of 0 to 50 a sample of 20 gives 0.4; in a plot from y 144 to 576 that is
        // 144 + 432 * 0.6 = 403.2.
        float v = (samples[i] - graph->minimum) / range;
        // A graph without a range (or a NaN sample) draws at the bottom.
        if (!(v > 0)) v = 0;
        if (v > 1) v = 1;
        graph->rings[i * graph->ringLength + graph->ringPosition].y =
            graph->top + (graph->bottom - graph->top) * (1 - v);
    }
    // Moved on after the loop, so the series of one call share a column.
    if (++graph->ringPosition >= graph->ringLength) graph->ringPosition = 0;
}

void Dx9PerfHudDestroyGraph(DdiDevice* device, uint32_t graphId) {
    Dx9PerfHud* hud = IDx9::Of(device)->perfHud;
    unsigned slot = DdiIdSlot(graphId);
    // The id is compared as well as the slot, so an id that no longer owns the slot does not
    // destroy its present graph.
    if (!hud || slot >= hud->graphs.Count() || !hud->graphs[slot] || hud->graphs[slot]->id != graphId) return;
    DestroyGraph(hud->graphs[slot]);
    // Cleared before SelectGraph, which would otherwise find the freed graph when it comes round
    // to this slot.
    hud->graphs[slot] = nullptr;
    if (hud->current == slot) SelectGraph(hud, false);
}

void Dx9PerfHudDestroy(Dx9Context* context) {
    Dx9PerfHud* hud = context->perfHud;
    // The graphs go first: the array holds bare pointers, and its destructor does not free what
    // they point to.
    for (unsigned i = 0; i < hud->graphs.Count(); ++i)
        if (hud->graphs[i]) DestroyGraph(hud->graphs[i]);
    OsWindowDeleteFont(hud->font);
    hud->~Dx9PerfHud();
    MemFree(hud);
    // Dx9PerfHudSamples and Dx9PerfHudDestroyGraph test this pointer and do nothing from now on.
    context->perfHud = nullptr;
}

// Tab changes the graph, backwards if a is nonzero; for other events the low byte of a is taken as
// a character. The new toggle word is kept for the check marks and also handed to the callback.
void Dx9PerfHudWindowEvent(Dx9Context* context, const GrWindowEvent* event) {
    Dx9PerfHud* hud = context->perfHud;
    if (event->code == GR_WINDOW_EVENT_TAB) {
        SelectGraph(hud, event->a != 0);
        return;
    }
    Graph* graph = CurrentGraph(hud);
    int bit = ToggleBit((unsigned)(event->a & 0xFF));
    if (!graph || bit < 0) return;
    graph->toggles ^= 1u << bit;
    graph->relayout = 1;
    IDx9::Table()->callbacks.GrDdiPerfGraphSetValue(graph->id, graph->toggles);
}
