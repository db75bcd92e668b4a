// The score history graph: one line per team of the match over a scrolling time axis, drawn as models under an
// orthographic projection. Messages only mark the lines dirty; the next prepare pass rebuilds them once.
#include <algorithm>
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstColor.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Ui/Game/Score/Score.h"

namespace {

constexpr float MARGIN = 12;     // below the plot, for the time labels
constexpr unsigned TICK = 32;    // units of x between time labels
constexpr float HALF_LINE = 1.5; // half the line's thickness
constexpr unsigned LINE_LAYER = 6;
constexpr unsigned SORT_BACKGROUND = 4, SORT_AXIS = 5, SORT_LINE = 6;
constexpr uint32_t MATERIAL_FLAGS = 0x20003E0, TEX_OP = 7, TEX_FLAGS = 0;
// Colours are ARGB; an alpha of 0xC0 is about 75 percent opaque.
constexpr uint32_t BACKGROUND_COLOR = 0xC0000000, GUIDE_COLOR = 0xFF808080, TICK_COLOR = 0xFFFFFFFF;
constexpr uint32_t LABEL_COLOR = 0xFFFFEAB8, LINE_ALPHA = 0xC0000000;
constexpr uint32_t LABEL_FONT_FILE = 0x101B699;
// Characters 40 to 63 include the digits (48 to 57) and the colon (58), all that
// ScoreHistoryLabelText writes.
constexpr char16_t LABEL_FIRST_CHAR = 40, LABEL_TERM_CHAR = 63;
constexpr unsigned LABEL_CELL = 7;
constexpr float LABEL_SIZE = 7;
constexpr unsigned VALUE_GROWTH = 64;
constexpr unsigned LABEL_SLOTS = 64;

using Vertex = ScoreHistoryVertex;
// Has to match ScoreHistoryVertex, three position floats and then u and v, because the vertices
// are copied into the dynaset byte for byte.
constexpr uint32_t VERTEX_FVF = GR_FVF_POSITION | GR_FVF_TEXCOORD0;

// A cached time label. The node owns its model until the graph is destroyed; the labels array only
// borrows the handle.
struct LabelNode {
    uint32_t seconds; // the key, first
    THashLink<LabelNode> link;
    HGrModel model;
};

// The graph's state, kept in the frame's parameter. It owns the font, background, axis, series and
// cached label models; labels and renderList hold borrowed handles and are emptied without closing
// them.
class CScoreHistory {
public:
    FrameId frameId = 0;
    // The size Create builds for. A first layout of exactly this size rebuilds nothing, as the
    // models already fit.
    float width = 512, height = 256;
    // The series vertices no longer match the state; FRAME_MSG_PREPARE rebuilds them and clears
    // the mark.
    bool dirty = false;
    bool firstLayoutPending = true;
    unsigned scoreColumn = 0;
    // In units of x and even, as SetScroll clears the lowest bit.
    unsigned scroll = 0;
    HGrFont font = nullptr;
    HGrModel background = nullptr;
    HGrModel axis = nullptr;
    // Kept beside the model so that a resize can rewrite the vertices without a new model.
    HGrDynaset axisSets[2] = {}; // guide lines, ticks
    TArray<HGrModel> labels;
    THashTable<LabelNode> labelCache{LinkOffsetOf(&LabelNode::link)};
    TArray<HGrModel> renderList;
    TArray<uint32_t> values; // of the first series; reused for each series in turn
    // This array and m_seriesModel, teamId and m_teamEnable run in parallel: index i is the same
    // team in all four, and ScoreHistoryEnable::series is that index.
    TArray<HGrDynaset> seriesGeometry;
    TArray<HGrModel> m_seriesModel;
    TArray<uint32_t> teamId;
    TArray<uint8_t> m_teamEnable;
    // Working space of ScoreHistoryLine, reused for one series after another.
    TArray<ScoreHistoryVertex> vertices;
    TArray<uint16_t> indices;
};

HGrMaterial OneLayer(HGrTexture texture, unsigned sortOrder) {
    return GrMaterialCreate(1, &texture, &TEX_OP, &TEX_FLAGS, nullptr, nullptr, MATERIAL_FLAGS, sortOrder);
}

// The local texture handle is closed once the material is made from it; the caller closes the
// material.
HGrMaterial SolidMaterial(uint32_t color, unsigned sortOrder) {
    HGrTexture texture = GrTextureCreateSolid(&color);
    HGrMaterial material = OneLayer(texture, sortOrder);
    HandleClose(texture);
    return material;
}

// An ARGB picture whose texel (x, y) is pick(x, y).
template <typename Pick> HGrMaterial PictureMaterial(ImgDims size, Pick pick, unsigned sortOrder) {
    // One mip level, so only bits[0] is filled, row by row.
    uint8_t** bits = GrImageAlloc(GR_FORMAT_ARGB8888, size, 1, nullptr);
    for (unsigned y = 0; y < size.y; ++y)
        for (unsigned x = 0; x < size.x; ++x)
            ((uint32_t*)bits[0])[y * size.x + x] = pick(x, y);
    HGrTexture texture = GrTextureCreate(bits, GR_FORMAT_ARGB8888, size, 1, GR_TEXTURE_NO_MIP_LEVELS);
    GrImageFree(bits);
    HGrMaterial material = OneLayer(texture, sortOrder);
    HandleClose(texture);
    return material;
}

// Places the model at x from the origin, not from its last place, so repeated calls do not add up.
// Answers the same handle, with no new ownership.
HGrModel TranslatedModel(HGrModel model, float x) {
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, {x, 0, 0});
    GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    return model;
}

// The last label position at or before the scroll position: 70 gives 64.
unsigned AxisOrigin(unsigned scroll) {
    return scroll / TICK * TICK;
}

// A textured quad into the dynaset: x0..x1 by y0..y1, texture u running x / uSpan.
void WriteQuads(HGrDynaset set, unsigned count, const float (*rects)[4], float uSpan) {
    auto* v = (Vertex*)GrDynasetLockVertices(set, 4 * count);
    // Starts inside out, so the first quad sets both corners of the bounds; count must be at least
    // 1.
    Vec3 lo = {INFINITY, INFINITY, 0}, hi = {-INFINITY, -INFINITY, 0};
    for (unsigned q = 0; q < count; ++q) {
        const float* r = rects[q];
        // Beyond 1 the picture repeats: a quad 544 wide with a span of 32 shows it 17 times.
        float u = (r[1] - r[0]) / uSpan;
        v[4 * q + 0] = {r[0], r[2], 0, 0, 1};
        v[4 * q + 1] = {r[1], r[2], 0, u, 1};
        v[4 * q + 2] = {r[0], r[3], 0, 0, 0};
        v[4 * q + 3] = {r[1], r[3], 0, u, 0};
        lo = {std::min(lo.x, r[0]), std::min(lo.y, r[2]), 0};
        hi = {std::max(hi.x, r[1]), std::max(hi.y, r[3]), 0};
    }
    GrDynasetUnlockVertices(set, lo, hi);
    uint16_t* index = GrDynasetLockIndices(set, 6 * count);
    for (unsigned q = 0; q < count; ++q) {
        uint16_t n = (uint16_t)(4 * q);
        // Two triangles per quad, 0 1 3 and 0 3 2; the second quad has 4 5 7 and 4 7 6.
        const uint16_t quad[6] = {n, (uint16_t)(n + 1), (uint16_t)(n + 3), n, (uint16_t)(n + 3), (uint16_t)(n + 2)};
        std::copy(quad, quad + 6, index + 6 * q);
    }
    GrDynasetUnlockIndices(set);
}

void BuildAxis(CScoreHistory& h) {
    // Model and materials are made once; later calls, after a resize, only rewrite the quads
    // below.
    if (!h.axis) {
        for (HGrDynaset& set : h.axisSets)
            set = GrDynasetCreate(VERTEX_FVF, 0);
        // The first picture is 8 texels wide with 4 coloured, which makes dashes of 4 units and
        // gaps of 4. The second has a vertical tick in column 0 and the axis line in row 4, and
        // repeats at each label position.
        HGrMaterial materials[2] = {
            PictureMaterial(
                {8, 4}, [](unsigned x, unsigned) { return x < 4 ? GUIDE_COLOR : 0u; }, SORT_AXIS),
            PictureMaterial(
                {TICK, 8}, [](unsigned x, unsigned y) { return x == 0 || y == 4 ? TICK_COLOR : 0u; }, SORT_AXIS),
        };
        const HGrGeoset geosets[2] = {(HGrGeoset)h.axisSets[0], (HGrGeoset)h.axisSets[1]};
        h.axis = GrModelCreate(2, geosets, materials, nullptr, nullptr);
        for (HGrMaterial material : materials)
            HandleClose(material);
    }
    // The axis moves in whole ticks while the view moves in finer steps. At scroll 70 it starts at
    // 64 and the view ends at 70 + width, so one more tick keeps the right edge covered.
    const float right = h.width + TICK;
    float guides[3][4];
    for (unsigned k = 0; k < 3; ++k) {
        // At a quarter, half and three quarters of the plot: for a height of 256 these are 73, 134
        // and 195.
        float y = MARGIN + (h.height - MARGIN) * (float)(k + 1) / 4;
        guides[k][0] = 0, guides[k][1] = right, guides[k][2] = y - 0.5f, guides[k][3] = y + 0.5f;
    }
    WriteQuads(h.axisSets[0], 3, guides, 8);
    const float ticks[1][4] = {{0, right, 0, MARGIN}};
    WriteQuads(h.axisSets[1], 1, ticks, TICK);
}

void BuildBackground(CScoreHistory& h) {
    // Null on the first call from Create. The new quad starts at x 0, so after a resize SetScroll
    // has to move it to the view.
    HandleCloseSafe(h.background);
    HGrMaterial material = SolidMaterial(BACKGROUND_COLOR, SORT_BACKGROUND);
    h.background = GrModelCreateQuad(0, 0, h.width, h.height, 0, 1, material);
    HandleClose(material);
}

// Answers the model for this time, creating it on first use. The cache keeps the ownership, so
// callers must not close it.
HGrModel Label(CScoreHistory& h, uint32_t seconds) {
    if (LabelNode* node = h.labelCache.Find(seconds)) return node->model;
    char16_t text[SCORE_HISTORY_LABEL_CHARS];
    ScoreHistoryLabelText(seconds, text);
    const float position[3] = {0, 0, 0};
    // Wide enough to cut nothing off; the text is made at the origin and BuildLabels moves it.
    const float clip[4] = {-1e6f, -1e6f, 1e6f, 1e6f};
    HGrModel model = GrFontCreateTextModel(h.font, text, StrLen(text), LABEL_SIZE, position, clip, &LABEL_COLOR, 0);
    LabelNode* node = new (ALLOC(sizeof(LabelNode))) LabelNode{seconds, {}, model};
    h.labelCache.Add(node, HashDword(&seconds));
    return model;
}

void BuildLabels(CScoreHistory& h) {
    // Drops borrowed handles only; the models stay in the cache for the next scroll.
    h.labels.Trunc(0);
    unsigned first = AxisOrigin(h.scroll);
    // 32 units are 30 seconds, so x 64 gives 60 and reads "01:00". At scroll 0 and width 512 the
    // positions 0 to 512 give 17 labels. Their times all differ, so no cached model has to stand
    // in two places.
    for (unsigned x = first; x < first + (unsigned)h.width + TICK; x += TICK)
        h.labels.Add(TranslatedModel(Label(h, x * 30 / TICK), (float)x));
}

void BuildSeries(CScoreHistory& h, unsigned i) {
    h.values.Trunc(0);
    CharCliScoreSeriesGetColumn(h.teamId[i], h.scoreColumn, &h.values);
    unsigned count =
        ScoreHistoryLine(h.values.Ptr(), h.values.Count(), h.scroll, h.width, h.height, &h.vertices, &h.indices);
    // With fewer than two points both locks ask for 0 elements and nothing is copied, so the line
    // disappears while its model remains.
    HGrDynaset set = h.seriesGeometry[i];
    auto* out = (Vertex*)GrDynasetLockVertices(set, count);
    if (count) MemCopy(out, h.vertices.Ptr(), count * sizeof(Vertex));
    GrDynasetUnlockVertices(set, {0, 0, 0}, {h.scroll + h.width + TICK, h.height, 0});
    uint16_t* index = GrDynasetLockIndices(set, h.indices.Count());
    if (h.indices.Count()) MemCopy(index, h.indices.Ptr(), h.indices.Count() * sizeof(uint16_t));
    GrDynasetUnlockIndices(set);
}

void BuildAllSeries(CScoreHistory& h) {
    for (unsigned i = 0; i < h.seriesGeometry.Count(); ++i)
        BuildSeries(h, i);
}

// Closes each model and its geometry, then empties the four parallel arrays together so that their
// indexes stay matched.
void ReleaseSeries(CScoreHistory& h) {
    unsigned count = h.seriesGeometry.Count();
    ASSERT_TEXT(count == h.m_seriesModel.Count(), "count == m_seriesModel.Count()");
    for (unsigned i = 0; i < count; ++i) {
        HandleClose(h.m_seriesModel[i]);
        HandleClose(h.seriesGeometry[i]);
    }
    h.seriesGeometry.Trunc(0);
    h.m_seriesModel.Trunc(0);
    h.teamId.Trunc(0);
    h.m_teamEnable.Trunc(0);
}

// Builds the series anew from the current teams. All of them start enabled, so earlier
// ScoreHistoryEnable choices are lost.
void ResetSeries(CScoreHistory& h) {
    ReleaseSeries(h);
    unsigned iterator = 0;
    // A series id of 0 ends the enumeration.
    while (unsigned series = CharCliScoreSeriesEnum(&iterator)) {
        h.teamId.Add(series);
        h.m_teamEnable.Add(1);
    }
    for (unsigned i = 0; i < h.teamId.Count(); ++i) {
        HGrDynaset set = GrDynasetCreate(VERTEX_FVF, 0);
        // The team's RGB with the line's own alpha: 0xFF3366CC becomes 0xC03366CC.
        HGrMaterial material = SolidMaterial((ConstColorGetTeamColor(h.teamId[i]) & 0xFFFFFF) | LINE_ALPHA, SORT_LINE);
        const HGrGeoset geoset = (HGrGeoset)set;
        HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
        HandleClose(material);
        GrModelSetLayer(model, LINE_LAYER);
        h.seriesGeometry.Add(set);
        // The line's vertices already hold absolute x, so its model stays at 0 and the projection
        // does the scrolling.
        h.m_seriesModel.Add(TranslatedModel(model, 0));
    }
    BuildAllSeries(h);
}

void NotifyRange(CScoreHistory& h, unsigned slices) {
    unsigned range = ScoreHistoryScrollRange(slices, h.width);
    FrameNotify(h.frameId, SCORE_HISTORY_NOTIFY_RANGE, (void*)(uintptr_t)range, nullptr);
}

// Stores the position first, because labels, background and axis are placed from it; the series
// wait for the next prepare pass. An odd position is rounded down, 71 to 70.
void SetScroll(CScoreHistory& h, unsigned scroll) {
    ASSERT((int)scroll >= 0);
    h.scroll = scroll & ~1u;
    h.dirty = true;
    BuildLabels(h);
    TranslatedModel(h.background, (float)h.scroll);
    TranslatedModel(h.axis, (float)AxisOrigin(h.scroll));
}

void Layout(CScoreHistory& h, const FrameMsgLayout& layout) {
    if (layout.width != h.width || layout.height != h.height) {
        h.width = layout.width;
        h.height = layout.height;
        BuildAxis(h);
        BuildBackground(h);
        // Needed after the rebuild even though the position is unchanged: it moves the new
        // background into view and makes labels for the new width.
        SetScroll(h, h.scroll);
    }
    // The range depends on the width, so the first notification waits for a layout. The first
    // series' value count serves as the number of slices; without a series it is 0 and so is the
    // range.
    if (h.firstLayoutPending) {
        h.firstLayoutPending = false;
        unsigned iterator = 0;
        h.values.Trunc(0);
        if (unsigned series = CharCliScoreSeriesEnum(&iterator))
            CharCliScoreSeriesGetColumn(series, h.scoreColumn, &h.values);
        h.dirty = true;
        NotifyRange(h, h.values.Count());
    }
}

void Render(CScoreHistory& h) {
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformTranslate(GR_TRANSFORM_VIEW, {0, 0, 0});
    GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
    // The view runs from scroll to scroll + width, so the models can stand at absolute time
    // positions.
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, {(float)h.scroll, 0, h.scroll + h.width, h.height}, 1);
    h.renderList.Trunc(0);
    h.renderList.Add(h.background);
    h.renderList.Add(h.axis);
    for (unsigned i = 0; i < h.labels.Count(); ++i)
        h.renderList.Add(h.labels[i]);
    // A disabled series is still rebuilt but not drawn, so switching it on needs no new geometry.
    for (unsigned i = 0; i < h.m_seriesModel.Count(); ++i)
        if (h.m_teamEnable[i]) h.renderList.Add(h.m_seriesModel[i]);
    GrModelsSetFrustum(h.renderList.Count(), h.renderList.Ptr());
    GrDeviceRenderModels(nullptr, h.renderList.Ptr(), h.renderList.Count(), 0);
    GrDeviceFlush(nullptr);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}

void Create(const FrameMsgHdr& hdr, uintptr_t column) {
    CScoreHistory* h = new (ALLOC(sizeof(CScoreHistory))) CScoreHistory;
    *hdr.param = h;
    h->frameId = hdr.frameId;
    h->scoreColumn = (unsigned)column;
    h->values.SetGrowthStep(VALUE_GROWTH);
    // Font and cache have to be ready before BuildLabels below, which uses both.
    h->labelCache.SetSlotCount(LABEL_SLOTS);
    const uint32_t cell[2] = {LABEL_CELL, LABEL_CELL};
    h->font = GrFontCreate(false, cell);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(LABEL_FONT_FILE, path);
    GrFontAddRange(h->font, LABEL_FIRST_CHAR, LABEL_TERM_CHAR, path);
    BuildBackground(*h);
    BuildAxis(*h);
    BuildLabels(*h);
    ResetSeries(*h);
    // Registered last, when the state these messages work on is complete.
    FrameRegisterMsg(hdr.frameId, FRAME_MSG_PREPARE);
    FrameRegisterMsg(hdr.frameId, UI_MSG_SCORE_HISTORY_RESET);
    FrameRegisterMsg(hdr.frameId, UI_MSG_SCORE_HISTORY_POINT);
}

void Destroy(const FrameMsgHdr& hdr) {
    CScoreHistory* h = (CScoreHistory*)*hdr.param;
    if (!h) return;
    ReleaseSeries(*h);
    // The label models are closed here, through the cache that owns them; closing h->labels as
    // well would close them twice.
    while (LabelNode* node = h->labelCache.Head()) {
        h->labelCache.Remove(node);
        HandleClose(node->model);
        MemFree(node);
    }
    HandleCloseSafe(h->background);
    HandleCloseSafe(h->axis);
    for (HGrDynaset set : h->axisSets)
        HandleCloseSafe(set);
    HandleCloseSafe(h->font);
    // The memory came from ALLOC with placement new, so the destructor is called by hand before
    // MemFree.
    h->~CScoreHistory();
    MemFree(h);
    *hdr.param = nullptr;
}

#ifdef VANDREL_TEST_HOOKS
// labels counts those of the current view, cachedLabels those made so far; rendered is still known
// because renderList is kept after drawing.
void TestState(const CScoreHistory& h, ScoreHistoryTestState* state) {
    *state = {};
    state->scroll = h.scroll;
    state->column = h.scoreColumn;
    state->labels = h.labels.Count();
    for (LabelNode* node = h.labelCache.Head(); node; node = h.labelCache.Next(node))
        ++state->cachedLabels;
    state->series = std::min(h.teamId.Count(), SCORE_HISTORY_TEST_SERIES);
    for (unsigned i = 0; i < state->series; ++i) {
        state->teamId[i] = h.teamId[i];
        state->enabled[i] = h.m_teamEnable[i] != 0;
    }
    state->rendered = h.renderList.Count();
}
#endif

} // namespace

unsigned ScoreHistoryScrollRange(unsigned slices, float width) {
    // Rounded up, in 64 bits so that 32 * slices cannot overflow. 300 slices span 640 units, which
    // at width 512 leaves a range of 128; 301 slices span 643.
    int64_t span = ((int64_t)SCORE_SLICE_UNITS_NUM * slices + SCORE_SLICE_UNITS_DEN - 1) / SCORE_SLICE_UNITS_DEN;
    int64_t range = span - (int64_t)std::floor(width);
    return range > 0 ? (unsigned)range : 0;
}

// Rounded down, so the line starts at or left of the view's edge: scroll 70 gives slice 32, which
// lies at x 68.3.
unsigned ScoreHistoryFirstSlice(unsigned scroll) {
    return (unsigned)((uint64_t)SCORE_SLICE_UNITS_DEN * scroll / SCORE_SLICE_UNITS_NUM);
}

// 3599 gives "59:59" and 3600 "1:00:00". The largest 32-bit value gives "1193046:28:15", which
// still fits the buffer.
void ScoreHistoryLabelText(uint32_t seconds, char16_t text[SCORE_HISTORY_LABEL_CHARS]) {
    if (seconds > 3599)
        StrPrintf(text, SCORE_HISTORY_LABEL_CHARS, u"%u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
    else
        StrPrintf(text, SCORE_HISTORY_LABEL_CHARS, u"%02u:%02u", seconds / 60, seconds % 60);
}

unsigned ScoreHistoryLine(const uint32_t* values, unsigned count, unsigned scroll, float width, float height,
                          TArray<ScoreHistoryVertex>* vertices, TArray<uint16_t>* indices) {
    vertices->Trunc(0);
    indices->Trunc(0);
    unsigned first = ScoreHistoryFirstSlice(scroll);
    if (first >= count) return 0;
    // Three vertices a point (the ends two), so the dynaset's 16-bit indices bound the points too.
    unsigned points = std::min({count - first, (unsigned)std::max(0.f, std::floor(width)), 21000u});
    // Fewer than two points make no segment. The bound of 21000 points gives 3 * 21000 - 2 = 62998
    // vertices, within 16-bit indices.
    if (3 * points < 6) return 0;
    const float d = (float)SCORE_SLICE_UNITS_NUM / SCORE_SLICE_UNITS_DEN;
    // At height 256 a value of 0 lies at y 12, 128 at about 134.5, and 255 or more at 256.
    auto point = [&](unsigned k) {
        unsigned slice = first + k;
        return Vec2{d * (float)slice, MARGIN + (height - MARGIN) * (float)std::min(values[slice], 255u) / 255};
    };
    // The offset of segment k (from point k to k + 1) along its normal.
    auto offset = [&](unsigned k) {
        // Consecutive points differ by 32/15 in x, so the length is never 0 and the offset points
        // upwards. A level segment gives (0, 1.5).
        Vec2 a = point(k), b = point(k + 1);
        float dx = b.x - a.x, dy = b.y - a.y, scale = HALF_LINE / std::sqrt(dx * dx + dy * dy);
        return Vec2{-dy * scale, dx * scale};
    };
    auto add = [&](Vec2 p) { vertices->Add({p.x, p.y, 0, 0, 0}); };
    Vec2 p0 = point(0), n0 = offset(0);
    add({p0.x + n0.x, p0.y + n0.y});
    add({p0.x - n0.x, p0.y - n0.y});
    for (unsigned k = 1; k + 1 < points; ++k) {
        Vec2 a = point(k - 1), p = point(k), b = point(k + 1), na = offset(k - 1), nb = offset(k);
        // The upper edges meet at their intersection, kept within segment a; the lower edges end at the point's
        // own offsets, and a triangle fills the notch between them.
        const float pa[2] = {a.x + na.x, a.y + na.y}, da[2] = {p.x - a.x, p.y - a.y};
        const float pb[2] = {p.x + nb.x, p.y + nb.y}, db[2] = {b.x - p.x, b.y - p.y};
        // Where no intersection is found, as on a straight run, s = 1 takes the end of segment a's
        // upper edge. The clamp stops a sharp corner from throwing the vertex far off.
        float s = 1, t = 0;
        if (!MathIntersectLines(pa, da, pb, db, &s, &t)) s = 1;
        s = std::clamp(s, 0.f, 1.f);
        // The index code below relies on this order: upper, lower end of the incoming segment,
        // lower start of the outgoing one.
        add({pa[0] + s * da[0], pa[1] + s * da[1]});
        add({p.x - na.x, p.y - na.y});
        add({p.x - nb.x, p.y - nb.y});
    }
    Vec2 pn = point(points - 1), nn = offset(points - 2);
    add({pn.x + nn.x, pn.y + nn.y});
    add({pn.x - nn.x, pn.y - nn.y});
    // Segment k joins upper U(k), lower-out L(k) to U(k + 1), lower-in L'(k + 1).
    auto upper = [](unsigned k) { return (uint16_t)(k ? 3 * k - 1 : 0); };
    // Three points have vertices 0 to 6: segment 0 is 0 1 3, 0 3 2, its joint 2 3 4, and segment 1
    // is 2 4 6, 2 6 5.
    for (unsigned k = 0; k + 1 < points; ++k) {
        uint16_t u0 = upper(k), l0 = (uint16_t)(k ? 3 * k + 1 : 1), u1 = upper(k + 1), l1 = (uint16_t)(u1 + 1);
        const uint16_t quad[6] = {u0, l0, l1, u0, l1, u1};
        for (uint16_t i : quad)
            indices->Add(i);
        // The last segment ends at the last point, which has no joint and no third vertex.
        if (k + 2 < points) {
            const uint16_t notch[3] = {u1, l1, (uint16_t)(u1 + 2)};
            for (uint16_t i : notch)
                indices->Add(i);
        }
    }
    return vertices->Count();
}

unsigned ScoreHistoryProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: // the frame system then asks the graph to draw
        *((FrameMsgClassCreate*)data)->style |= FRAME_STYLE_CLIP_CHILDREN;
        return 0;
    case FRAME_MSG_CREATE: Create(hdr, *(const uintptr_t*)data); return FrameDefProc(header, data, result);
    case FRAME_MSG_DESTROY: Destroy(hdr); return FrameDefProc(header, data, result);
    }
    // Messages that come before the state exists or after it is gone go to the default procedure.
    if (!hdr.param || !*hdr.param) return FrameDefProc(header, data, result);
    CScoreHistory& h = *(CScoreHistory*)*hdr.param;
    switch (hdr.msgId) {
    case FRAME_MSG_RENDER_3D: Render(h); return 0;
    case FRAME_MSG_LAYOUT: Layout(h, *(const FrameMsgLayout*)data); break;
    case FRAME_MSG_PREPARE:
        if (h.dirty) BuildAllSeries(h);
        h.dirty = false;
        break;
    case SCORE_HISTORY_MSG_ENABLE: {
        const ScoreHistoryEnable& msg = *(const ScoreHistoryEnable*)data;
        ASSERT_TEXT(msg.series < h.m_teamEnable.Count(), "msg.series < m_teamEnable.Count()");
        // The series are not marked dirty, because the switch only decides which models Render
        // lists.
        h.m_teamEnable[msg.series] = msg.enabled != 0;
        return 0;
    }
    case SCORE_HISTORY_MSG_COLUMN:
        h.scoreColumn = (unsigned)(uintptr_t)data;
        h.dirty = true;
        BuildLabels(h);
        return 0;
    case SCORE_HISTORY_MSG_SCROLL: SetScroll(h, (unsigned)(uintptr_t)data); return 0;
    case UI_MSG_SCORE_HISTORY_RESET: ResetSeries(h); return 0;
    case UI_MSG_SCORE_HISTORY_POINT:
        // The mark comes before the notification, during which the parent may already send
        // SCORE_HISTORY_MSG_SCROLL back, as the score chart does when its bar is at the end. The
        // payload is the new slice count.
        h.dirty = true;
        NotifyRange(h, *(const uint32_t*)data);
        return 0;
#ifdef VANDREL_TEST_HOOKS
    case SCORE_HISTORY_MSG_TEST_STATE: TestState(h, (ScoreHistoryTestState*)result); return 0;
#endif
    }
    return FrameDefProc(header, data, result);
}
