// The visible grid: a window of cells per level centred on the camera, populated as cells enter and freed as
// they leave.
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrIntersect.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Zones/ZonesLocal.h"

using namespace IZones;

// Turns camera moves into lists of models to draw. ZnUpdate recentres the levels whose cell
// changed, SetWindow frees and populates cells, and ListProps then collects pointers to the
// visible props and level-0 clusters for two passes, view and water. ZnGetModels walks those
// lists, advances animation and opacity and returns graphics models. The lists point into prop
// blocks that can move or be reused, so propsInvalid marks them stale until ZnUpdate rebuilds
// them; call it before ZnGetModels. ZnGetPlacements borrows the same windows to walk the whole
// map.
constexpr uint32_t SLOT_BLOCK_MASK = 0xFFFFFF;
// A cell's word holds the block index in bits 0 to 23, the slot value in bits 24 to 28 and the
// prop count in bits 29 to 31. Block 10 with slot value 5 and 3 props is 0x6500000A. A word of 0
// means an empty cell, since stored cells have a count of at least 1.
constexpr unsigned SLOT_TAKEN_SHIFT = 24;
constexpr unsigned SLOT_COUNT_SHIFT = 29;
constexpr float ZONE_CELL = 96;
// Camera moves of this many cells or more recentre every level at once.
constexpr int32_t ZONE_FAR_MOVE = 33;
constexpr uint32_t ZONE_MODEL_CREATE_LIT = 0x40;
constexpr unsigned ZONE_SORT_GROUP = 8;
constexpr float ZONE_SEE_THROUGH = 0.2f;
// Seconds an occluding prop stays opaque before it fades.
constexpr float ZONE_FADE_DELAY = 1.5f;

static const float s_baseDistance[ZONE_LEVEL_COUNT] = {1920, 4416, 7296, 12288, 15360};
// Level 0 recentres only on multiples of 4 cells, so the camera can stand up to 3 cells further
// off the window's centre and needs the wider rim. Adding 4 also keeps the half size a multiple of
// 4, in line with the cluster blocks.
static const int32_t s_extraCells[ZONE_LEVEL_COUNT] = {4, 1, 1, 1, 1};

void ZnGridInit(CZones* zones, const float rect[4]) {
    ZoneGrid& grid = zones->grid;
    unsigned s = zones->detailScale;
    for (unsigned i = 0; i < 4; ++i)
        grid.rect[i] = rect[i];
    for (unsigned level = 0; level < ZONE_LEVEL_COUNT; ++level) {
        LevelWindow& lw = grid.levels[level];
        lw.cellSize = ZONE_CELL * (float)(1u << level);
        float base = s_baseDistance[level] * (float)s;
        if (level == 0 && s > 1) base *= 2;
        // At detail 1, level 1 gets 4416 / 192 + 1 = 24 cells either way and a radius of 23 * 192
        // = 4416. The radius is one cell short of the half because the camera may stand anywhere
        // in its own cell.
        lw.half = (int32_t)(base / lw.cellSize) + s_extraCells[level];
        lw.side = 2 * (unsigned)lw.half;
        lw.radius = (float)(lw.half - 1) * lw.cellSize;
        lw.bounds[0] = (int32_t)std::floor(rect[0] / lw.cellSize);
        lw.bounds[1] = (int32_t)std::floor(rect[1] / lw.cellSize);
        lw.bounds[2] = (int32_t)std::ceil(rect[2] / lw.cellSize);
        lw.bounds[3] = (int32_t)std::ceil(rect[3] / lw.cellSize);
        for (int32_t& w : lw.window)
            w = 0;
        lw.slots.SetCount(lw.side * lw.side);
        for (unsigned i = 0; i < lw.slots.Count(); ++i)
            lw.slots[i] = 0;
    }
    // Far outside the map, so that the first update recentres every level.
    grid.camera[0] = rect[0] - (rect[2] - rect[0]);
    grid.camera[1] = rect[3] + (rect[3] - rect[1]);
    grid.camera[2] = 0;
    for (unsigned i = 0; i < 3; ++i)
        grid.target[i] = grid.camera[i];
    grid.cameraCell[0] = (int32_t)std::floor(grid.camera[0] / ZONE_CELL);
    grid.cameraCell[1] = (int32_t)std::floor(grid.camera[1] / ZONE_CELL);
    grid.propsInvalid = true;
    ZnClusterInit(zones);
}

static uint32_t* SlotWord(const CZones* zones, unsigned level, int32_t cx, int32_t cy) {
    const LevelWindow& lw = zones->grid.levels[level];
    if (cx < lw.window[0] || cx >= lw.window[2] || cy < lw.window[1] || cy >= lw.window[3]) return nullptr;
    int32_t side = (int32_t)lw.side;
    // The slot array wraps around, so a cell keeps its word while the window slides. The second
    // remainder handles negative cells: with side 48, cell -1 maps to 47 and cell 50 to 2. A
    // window must not be wider than side, or two of its cells would share a word.
    unsigned x = (unsigned)(((cx % side) + side) % side), y = (unsigned)(((cy % side) + side) % side);
    return (uint32_t*)&lw.slots[y * lw.side + x];
}

// Returns null, leaving count and slots unwritten, for a cell outside the window or without props.
// The pointer holds only until StoreCell grows the block array.
const Prop* ZnGridCellProps(const CZones* zones, unsigned level, int32_t cx, int32_t cy, unsigned* count,
                            unsigned* slots) {
    const uint32_t* word = SlotWord(zones, level, cx, cy);
    if (!word || !*word) return nullptr;
    *count = *word >> SLOT_COUNT_SHIFT;
    *slots = *word >> SLOT_TAKEN_SHIFT & 31;
    return &zones->grid.blocks[*count - 1][(*word & SLOT_BLOCK_MASK) * *count];
}

// Blocks are pooled by size: blocks[count - 1] holds runs of exactly count props, so block 10 of 3
// props starts at element 30. The word must be empty on entry, since its old block would otherwise
// be lost.
static void StoreCell(CZones* zones, uint32_t* word, unsigned count, unsigned slots, const Prop* props) {
    ASSERT_TEXT(count, "propCount");
    ASSERT_TEXT(count <= SLOTS_PER_CHUNK, "propCount <= SLOTS_PER_CHUNK");
    ZoneGrid& grid = zones->grid;
    TArray<Prop>& blocks = grid.blocks[count - 1];
    TArray<unsigned>& free = grid.freeBlocks[count - 1];
    unsigned block;
    if (free.Count()) {
        block = free[free.Count() - 1];
        free.Trunc(free.Count() - 1);
    } else {
        block = blocks.Count() / count;
        // Doubling: a window fills thousands of blocks one at a time.
        unsigned need = blocks.Count() + count;
        blocks.SetCount(need > blocks.Capacity() ? 2 * need : need, need);
    }
    for (unsigned i = 0; i < count; ++i)
        blocks[block * count + i] = props[i];
    *word = block | slots << SLOT_TAKEN_SHIFT | count << SLOT_COUNT_SHIFT;
}

// Closes the models that were made and puts the block on the free list of its own size, where the
// next StoreCell of that count picks it up.
static void FreeCell(CZones* zones, uint32_t* word) {
    if (!*word) return;
    unsigned count = *word >> SLOT_COUNT_SHIFT, block = *word & SLOT_BLOCK_MASK;
    ASSERT_TEXT(count && count <= SLOTS_PER_CHUNK, "*propCount <= SLOTS_PER_CHUNK");
    Prop* props = &zones->grid.blocks[count - 1][block * count];
    for (unsigned i = 0; i < count; ++i) {
        if (props[i].model) HandleClose(props[i].model);
        props[i].model = nullptr;
    }
    *zones->grid.freeBlocks[count - 1].Push() = block;
    *word = 0;
}

static bool Inside(const int32_t r[4], int32_t x, int32_t y) {
    return x >= r[0] && x < r[2] && y >= r[1] && y < r[3];
}

// Frees the cells that leave the level's window and populates those that enter, rows from the lowest y.
static void SetWindow(CZones* zones, unsigned level, const int32_t now[4]) {
    LevelWindow& lw = zones->grid.levels[level];
    int32_t old[4] = {lw.window[0], lw.window[1], lw.window[2], lw.window[3]};
    // Freeing comes first for two reasons. SlotWord finds a leaving cell only while the old window
    // is in force, and an entering cell can wrap onto the same word: with side 48, cell 48 takes
    // the word of cell 0.
    for (int32_t y = old[1]; y < old[3]; ++y)
        for (int32_t x = old[0]; x < old[2]; ++x)
            if (!Inside(now, x, y)) FreeCell(zones, SlotWord(zones, level, x, y));
    // Has to be set before the cells below are stored, because SlotWord returns null for a cell
    // outside the current window.
    for (unsigned i = 0; i < 4; ++i)
        lw.window[i] = now[i];
    Prop props[SLOTS_PER_CHUNK];
    for (int32_t y = now[1]; y < now[3]; ++y) {
        for (int32_t x = now[0]; x < now[2]; ++x) {
            // Cells in both windows are left alone, which keeps their models, opacity and timers.
            if (Inside(old, x, y)) continue;
            unsigned slots;
            unsigned count = ZnPopulateCell(zones, level, x, y, props, &slots);
            if (count) StoreCell(zones, SlotWord(zones, level, x, y), count, slots, props);
        }
    }
    if (level == 0) ZnClusterMove(zones, old, now);
}

// A rectangle wholly outside collapses to an empty one on the edge instead of turning inside out:
// -30 to -6 against bounds 0 to 10 becomes 0 to 0.
static void Clamp(const int32_t bounds[4], int32_t r[4]) {
    for (unsigned i = 0; i < 2; ++i) {
        r[i] = std::min(std::max(r[i], bounds[i]), bounds[i + 2]);
        r[i + 2] = std::max(std::min(r[i + 2], bounds[i + 2]), r[i]);
    }
}

// Takes the centre in cells of the given level, not world units. The draw lists must be rebuilt
// afterwards, because they may point at props that were freed or moved.
void ZnGridRecentre(CZones* zones, unsigned level, int32_t px, int32_t py) {
    LevelWindow& lw = zones->grid.levels[level];
    int32_t now[4] = {px - lw.half, py - lw.half, px + lw.half, py + lw.half};
    Clamp(lw.bounds, now);
    SetWindow(zones, level, now);
}

void ZnGridDestroy(CZones* zones) {
    ZnClusterReleaseAll(zones);
    for (unsigned level = 0; level < ZONE_LEVEL_COUNT; ++level)
        for (unsigned i = 0; i < zones->grid.levels[level].slots.Count(); ++i)
            FreeCell(zones, &zones->grid.levels[level].slots[i]);
}

static bool Same(const float a[3], const float b[3]) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// Models are made when a prop is first listed to draw, so populating a cell stays cheap and free of files.
static void MakeModel(CZones* zones, Prop* prop) {
    const Layer* layer = prop->layer;
    const char16_t* name = layer->names[prop->modelIndex];
    // Called for what it leaves in the layer: the fade distance read below and the info that
    // Occludes tests.
    ZnLayerModelInfo(zones, layer, prop->modelIndex);
    const Vec3 position = {prop->position[0], prop->position[1], prop->position[2]};
    prop->model = ModelCreate(name, position, prop->lit ? ZONE_MODEL_CREATE_LIT : 0, nullptr);
    ModelSetLayer(prop->model, ZONE_SORT_GROUP);
    ModelSetPosition(prop->model, position, {prop->forward[0], prop->forward[1], prop->forward[2]},
                     {prop->up[0], prop->up[1], prop->up[2]});
    if (prop->scale > 0 && prop->scale != 1) ModelSetScale(prop->model, prop->scale);
    ModelSetImpostorDistance(prop->model, layer->fadeDistances[prop->modelIndex]);
    ModelSetOpacity(prop->model, (unsigned)MathRound(prop->opacity * 255));
}

// The later of the two distances counts, so a large model stays opaque beyond its layer's view
// distance.
static float FadeStart(const Prop* prop) {
    float start = prop->layer->viewDistance, fade = prop->layer->fadeDistances[prop->modelIndex];
    if (std::isfinite(fade) && fade > start) start = fade;
    return start;
}

// Opacity falls in a straight line from 1 at the fade start to 0 at the level's radius. With start
// 3916 and radius 4416, a prop at 4166 gets 250 / 500 = 0.5. A start at or past the radius leaves
// no ramp, only a cut at the start.
float ZnDistanceOpacity(const CZones* zones, const Prop* prop, float distance) {
    float radius = zones->grid.levels[prop->level].radius, start = FadeStart(prop);
    if (distance <= start) return 1;
    if (radius <= start) return 0;
    return std::fmin(std::fmax((radius - distance) / (radius - start), 0.0f), 1.0f);
}

static float HorizontalDistance(const ZoneGrid& grid, const Prop* prop) {
    float dx = prop->position[0] - grid.camera[0], dy = prop->position[1] - grid.camera[1];
    return std::sqrt(dx * dx + dy * dy);
}

// The visibility grids cover 25 x 25 terrain chunks (32 tiles of 96) around the camera's chunk, the 13th of
// each row and column; at level v a bit stands for 192 << v units. Visits every unit of the window (cells or
// blocks, perChunk to a terrain chunk, counted from the bounds' corner) with its bits.
static void WalkVisible(const ZoneGrid& grid, unsigned v, const int32_t window[4], const int32_t bounds[4],
                        int32_t perChunk, auto visit) {
    ASSERT_TEXT(v < MAP_VIS_MIP_LEVELS, "visLevel < MAP_VIS_MIP_LEVELS");
    const float* r = grid.rect;
    float x = std::fmin(std::fmax(grid.camera[0], r[0]), r[2]), y = std::fmin(std::fmax(grid.camera[1], r[1]), r[3]);
    int32_t chunkX = (int32_t)std::floor((x - r[0]) / ZONE_CELL) / 32;
    int32_t chunkRow = (int32_t)std::floor((r[3] - y) / ZONE_CELL) / 32;
    const uint32_t *normalEnd, *reflectEnd;
    const uint32_t* normal = MapVisGetLevel(MAP_VIS_TYPE_VIEW, v, &normalEnd);
    const uint32_t* reflect = MapVisGetLevel(MAP_VIS_TYPE_WATER, v, &reflectEnd);
    unsigned bits = 400 >> v, words = (bits + 31) / 32;
    int32_t originX = bounds[0] + (chunkX - (int32_t)MAP_VIS_CAMERA_CHUNK) * perChunk;
    int32_t originRow = (chunkRow - (int32_t)MAP_VIS_CAMERA_CHUNK) * perChunk;
    for (int32_t cy = window[1]; cy < window[3]; ++cy) {
        // Rows of the visibility grid run down from the map's highest y while cells count up with
        // y, hence the flip.
        int32_t row = bounds[3] - 1 - cy - originRow;
        for (int32_t cx = window[0]; cx < window[2]; ++cx) {
            int32_t column = cx - originX;
            ASSERT_TEXT(row >= 0 && column >= 0 && (unsigned)row < bits && (unsigned)column < bits,
                        "visRect.x1 - visRect.x0 == (unsigned)(active.x1 - active.x0)");
            // Each row takes whole words, 13 for 400 bits. With bounds from 0, 16 cells to a chunk
            // and the camera in chunk 20, the origin is (20 - 12) * 16 = 128, so cell 330 is
            // column 202: word 6, bit 10.
            const uint32_t* visNrmPtr = normal + (unsigned)row * words + (unsigned)column / 32;
            const uint32_t* visRefPtr = reflect + (unsigned)row * words + (unsigned)column / 32;
            ASSERT_TEXT(visNrmPtr >= normal && visNrmPtr < normalEnd,
                        "visNrmPtr >= visMapNormal && visNrmPtr < visMapNormalTerm");
            ASSERT_TEXT(visRefPtr >= reflect && visRefPtr < reflectEnd,
                        "visRefPtr >= visMapReflect && visRefPtr < visMapReflectTerm");
            uint32_t bit = 1u << (column % 32);
            bool seen = *visNrmPtr & bit, mirrored = *visRefPtr & bit;
            if (seen || mirrored) visit(cx, cy, seen, mirrored);
        }
    }
}

static void ListProps(CZones* zones) {
    ZoneGrid& grid = zones->grid;
    ZoneClusters& clusters = grid.clusters;
    for (unsigned pass = 0; pass < 2; ++pass) {
        grid.lists[pass].Trunc(0);
        clusters.lists[pass].Trunc(0);
    }
    // Level 0 is left out because its props get no models of their own here; it is listed below as
    // clusters, one model to a block.
    for (unsigned level = 1; level < ZONE_LEVEL_COUNT; ++level) {
        const LevelWindow& lw = grid.levels[level];
        WalkVisible(grid, level - 1, lw.window, lw.bounds, 32 >> level,
                    [&](int32_t cx, int32_t cy, bool seen, bool mirrored) {
                        unsigned count, slots;
                        Prop* props = (Prop*)ZnGridCellProps(zones, level, cx, cy, &count, &slots);
                        for (unsigned i = 0; props && i < count; ++i) {
                            if (!props[i].model) MakeModel(zones, &props[i]);
                            if (seen) *grid.lists[0].Push() = &props[i];
                            if (mirrored) *grid.lists[1].Push() = &props[i];
                        }
                    });
    }
    // Level-0 blocks are as large as level-2 cells.
    const int32_t* b = grid.levels[0].bounds;
    // The shift floors the low edges and the added 3 rounds the high ones up, so partly covered
    // blocks count: cells -5 to 10 become blocks -2 to 3.
    const int32_t blockBounds[4] = {b[0] >> 2, b[1] >> 2, (b[2] + 3) >> 2, (b[3] + 3) >> 2};
    WalkVisible(grid, 1, clusters.window, blockBounds, 8, [&](int32_t bx, int32_t by, bool seen, bool mirrored) {
        Cluster* cluster = ZnClusterAt(zones, bx, by);
        if (!cluster->model) return;
        if (seen) *clusters.lists[0].Push() = cluster;
        if (mirrored) *clusters.lists[1].Push() = cluster;
    });
}

void ZnUpdate(CZones* zones, const float camera[3], const float target[3]) {
    ASSERT(zones);
    ZoneGrid& grid = zones->grid;
    // Has to be taken before the loop below overwrites grid.camera.
    bool cameraMoved = !Same(camera, grid.camera);
    if (!cameraMoved && Same(target, grid.target) && !grid.propsInvalid) return;
    for (unsigned i = 0; i < 3; ++i)
        grid.target[i] = target[i], grid.camera[i] = camera[i];
    grid.propsInvalid = true;
    int32_t c[2] = {(int32_t)std::floor(camera[0] / ZONE_CELL), (int32_t)std::floor(camera[1] / ZONE_CELL)};
    if (cameraMoved && (c[0] != grid.cameraCell[0] || c[1] != grid.cameraCell[1])) {
        const int32_t* p = grid.cameraCell;
        bool far = std::abs((int64_t)c[0] - p[0]) >= ZONE_FAR_MOVE || std::abs((int64_t)c[1] - p[1]) >= ZONE_FAR_MOVE;
        // Runs from the coarsest level down, as finer levels test clearance against coarser props.
        // A level moves only when its own cell changes: a step from cell 3 to 4 moves level 1 (1
        // to 2) and level 2 (0 to 1) but not level 3.
        for (unsigned n = ZONE_LEVEL_COUNT - 1; n >= 1; --n)
            if (far || (c[0] >> n) != (p[0] >> n) || (c[1] >> n) != (p[1] >> n))
                ZnGridRecentre(zones, n, c[0] >> n, c[1] >> n);
        if (far || (c[0] >> 2) != (p[0] >> 2) || (c[1] >> 2) != (p[1] >> 2))
            ZnGridRecentre(zones, 0, c[0] & ~3, c[1] & ~3);
        // p points at these two values, so they may change only after the last comparison.
        grid.cameraCell[0] = c[0], grid.cameraCell[1] = c[1];
    }
    float d[3] = {target[0] - camera[0], target[1] - camera[1], target[2] - camera[2]};
    grid.viewDistance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (unsigned i = 0; i < 3; ++i)
        grid.view[i] = grid.viewDistance > 0 ? d[i] / grid.viewDistance : 0;
    ListProps(zones);
    grid.propsInvalid = false;
}

// Coarse props between the camera and what it looks at turn see-through: the graphics models the update drew
// for the prop this frame must meet the view ray before the target.
static bool Occludes(const CZones* zones, const Prop* prop, const HGrModel* drawn, unsigned count) {
    const ZoneGrid& grid = zones->grid;
    const ModelInfo* info = prop->layer->infos[prop->modelIndex];
    // Low props and exempt models do not count, nor does a model whose collision file gave no
    // height, since that leaves it at 0.
    if (grid.disabled || !count || !info || info->seeThroughExempt || info->height <= 36) return false;
    const float circle[3] = {prop->position[0], prop->position[1], prop->layer->spacing};
    const float along[2] = {grid.target[0] - grid.camera[0], grid.target[1] - grid.camera[1]};
    float t0, t1;
    // A flat test in x and y, with the layer's spacing as radius, rules props out before their
    // models are intersected one by one.
    if (!MathIntersectSegmentCircle(circle, grid.camera, along, &t0, &t1)) return false;
    const Vec3 camera = {grid.camera[0], grid.camera[1], grid.camera[2]};
    const Vec3 view = {grid.view[0], grid.view[1], grid.view[2]};
    for (unsigned i = 0; i < count; ++i) {
        float distance = grid.viewDistance;
        if (GrModelIntersect(drawn[i], camera, view, 0, &distance, 0)) return true;
    }
    return false;
}

// Distance alone rules level 1 and props past their fade start. For the others, prop->fade is a
// timer in seconds that damps flicker: an occluding prop runs it down to 0 before opacity drops by
// 2 a second, 0.4 seconds from 1 to 0.2. Once clear, the timer must climb back to 0.5 before
// opacity rises by 4 a second, 0.2 seconds for the same way back.
static void Fade(CZones* zones, Prop* prop, float distance, float seconds, const HGrModel* drawn, unsigned count) {
    ASSERT_TEXT(prop->level > 0, "level > 0");
    float opacity = prop->opacity;
    if (distance > FadeStart(prop) || prop->level == 1) {
        opacity = ZnDistanceOpacity(zones, prop, distance);
    } else if (Occludes(zones, prop, drawn, count)) {
        if (prop->fade > 0) {
            prop->fade = std::fmax(prop->fade - seconds, 0.0f);
        } else if (opacity > ZONE_SEE_THROUGH) {
            opacity = std::fmax(opacity - 2 * seconds, ZONE_SEE_THROUGH);
        }
    } else if (prop->fade < 0.5f) {
        prop->fade = std::fmin(prop->fade + seconds, 0.5f);
    } else if (opacity < 1) {
        opacity = std::fmin(opacity + 4 * seconds, 1.0f);
        // Only a prop that has dimmed and become opaque again gets the full delay back; after a
        // brief block without dimming the timer is not refilled to it.
        if (opacity == 1) prop->fade = ZONE_FADE_DELAY;
    }
    ASSERT_TEXT(opacity <= 1.0f, "prop->opacity <= 1.0f");
    ASSERT_TEXT(opacity >= 0.0f, "prop->opacity >= 0.0f");
    if (opacity == prop->opacity) return;
    prop->opacity = opacity;
    ModelSetOpacity(prop->model, (unsigned)MathRound(opacity * 255));
}

void ZnGetModels(CZones* zones, unsigned pass, float seconds, float windRate, unsigned frame,
                 TArray<HGrModel>* models) {
    ASSERT(zones);
    ASSERT(models);
    ZoneGrid& grid = zones->grid;
    ASSERT_TEXT(!grid.propsInvalid, "!m_propsInvalid");
    ASSERT(pass < 2);
    // Props animated in one call get slightly different steps, so neighbours do not sway in step.
    static const float jitter[4] = {1.0f, 1.01f, 0.99f, 1.005f};
    unsigned k = (frame & 0xFF) + 1, first = models->Count();
    const TArray<Prop*>& list = grid.lists[pass];
    for (unsigned i = 0; i < list.Count(); ++i) {
        Prop* prop = list[i];
        ASSERT_TEXT(prop->level > 0, "prop->mipLevel > 0");
        float distance = HorizontalDistance(grid, prop);
        // The water pass has neither this cut nor the fading, so props there show the opacity that
        // the view pass last gave them.
        if (pass == 0 && distance >= grid.levels[prop->level].radius) continue;
        float step = 0;
        // A prop in both lists gets its time step in the first pass that reaches it and 0 in the
        // other. In frame 0, k starts at 1, so the factors run 1.01, 0.99, 1.005, 1 and round
        // again.
        if (prop->frame != (int32_t)frame) step = seconds * jitter[k++ & 3];
        // ModelUpdate appends to models, so what lies past this mark is the prop's own share,
        // which Fade tests for occlusion.
        unsigned before = models->Count();
        ModelUpdate(prop->model, step, models, pass ? 2 : 0);
        if (pass == 0) Fade(zones, prop, distance, seconds, models->Ptr() + before, models->Count() - before);
        prop->frame = (int32_t)frame;
    }
    const TArray<Cluster*>& blocks = grid.clusters.lists[pass];
    for (unsigned i = 0; i < blocks.Count(); ++i)
        if (ZnClusterFrame(zones, blocks[i])) models->Add(blocks[i]->model);
    grid.windPhase = (float)std::fmod(grid.windPhase + seconds * windRate, 6.2831854820251465);
    // Only drawn ground cover reads the wind, and a frame without any may come before there is a device.
    if (models->Count() == first) return;
    if (!grid.windConstant) grid.windConstant = GrMaterialConstantRegister("znAfs");
    const float wind[4] = {16.0f, 0.2f, 0.0f, grid.windPhase};
    GrDeviceSetConstant(nullptr, grid.windConstant, wind);
}

// Returns true the first time a cell is asked for since the bitmap was freed, and false after
// that. Bits run row by row over the map's bounds, not the window: with a width of 100, the cell 5
// across and 2 up is bit 205, byte 25, mask 0x20. The cell must lie inside the bounds.
bool ZnGridTakeCell(CZones* zones, unsigned level, int32_t cx, int32_t cy) {
    const LevelWindow& lw = zones->grid.levels[level];
    TArray<uint8_t>& emitted = zones->grid.emitted[level];
    unsigned width = (unsigned)(lw.bounds[2] - lw.bounds[0]);
    unsigned at = (unsigned)(cy - lw.bounds[1]) * width + (unsigned)(cx - lw.bounds[0]);
    if (emitted.Count() == 0) {
        emitted.SetCount((width * (unsigned)(lw.bounds[3] - lw.bounds[1]) + 7) / 8);
        MemZero(emitted.Ptr(), emitted.Count());
    }
    uint8_t bit = (uint8_t)(1u << (at & 7));
    if (emitted[at / 8] & bit) return false;
    emitted[at / 8] |= bit;
    return true;
}

// The map walked in blocks of the finest level's window, coarser levels first so that the clearance test of
// the finer ones sees their props; the windows come back afterwards.
void ZnGetPlacements(CZones* zones, unsigned minLevel, bool skipEmpty, TArray<ZonePlacement>* placements) {
    ASSERT(zones);
    ASSERT_TEXT(minLevel < ZONE_LEVEL_COUNT, "minMipLevel < ZONE_LEVEL_COUNT");
    ASSERT_TEXT(placements, "placementArray");
    ZoneGrid& grid = zones->grid;
    grid.placements = placements;
    grid.skipEmpty = skipEmpty;
    static const int32_t empty[4] = {};
    int32_t kept[ZONE_LEVEL_COUNT][4];
    // Emptying a window closes its models, so the live props of these levels are populated anew at
    // the end. Levels below minLevel keep theirs.
    for (unsigned j = minLevel; j < ZONE_LEVEL_COUNT; ++j) {
        for (unsigned i = 0; i < 4; ++i)
            kept[j][i] = grid.levels[j].window[i];
        SetWindow(zones, j, empty);
    }
    const LevelWindow& fine = grid.levels[minLevel];
    int32_t side = (int32_t)fine.side;
    for (int32_t by = fine.bounds[1]; by < fine.bounds[3]; by += side) {
        for (int32_t bx = fine.bounds[0]; bx < fine.bounds[2]; bx += side) {
            int32_t rects[ZONE_LEVEL_COUNT][4];
            int32_t* r = rects[minLevel];
            r[0] = bx, r[1] = by, r[2] = bx + side, r[3] = by + side;
            Clamp(fine.bounds, r);
            for (unsigned j = minLevel + 1; j < ZONE_LEVEL_COUNT; ++j) {
                const int32_t* below = rects[j - 1];
                int32_t* at = rects[j];
                // Halves the finer rectangle outward and adds one cell on the low sides: 48 to 96
                // becomes 23 to 48. Neighbouring blocks therefore share coarse cells, which
                // ZnGridTakeCell can tell from new ones.
                at[0] = below[0] / 2 - 1, at[1] = below[1] / 2 - 1, at[2] = (below[2] + 1) / 2,
                at[3] = (below[3] + 1) / 2;
                Clamp(grid.levels[j].bounds, at);
            }
            for (unsigned j = ZONE_LEVEL_COUNT; j-- > minLevel;)
                SetWindow(zones, j, rects[j]);
            for (unsigned j = ZONE_LEVEL_COUNT; j-- > minLevel;)
                SetWindow(zones, j, empty);
        }
    }
    // Cleared before the kept windows are populated again, so that the restored cells cannot add
    // to the caller's array.
    grid.placements = nullptr;
    for (TArray<uint8_t>& emitted : grid.emitted)
        emitted.Free();
    for (unsigned j = ZONE_LEVEL_COUNT; j-- > minLevel;)
        SetWindow(zones, j, kept[j]);
    // The restored props have no models yet and may sit in other blocks, so the old lists must not
    // be used until ZnUpdate rebuilds them.
    grid.propsInvalid = true;
}
