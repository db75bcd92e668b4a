// The visible grid: a window of cells per level centred on the camera, populated as cells enter and freed as
// they leave.
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Map/Zones/ZonesLocal.h"

using namespace IZones;

constexpr uint32_t SLOT_BLOCK_MASK = 0xFFFFFF;
constexpr unsigned SLOT_TAKEN_SHIFT = 24;
constexpr unsigned SLOT_COUNT_SHIFT = 29;
constexpr float ZONE_CELL = 96;
// Camera moves of this many cells or more recentre every level at once.
constexpr int32_t ZONE_FAR_MOVE = 33;

static const float s_baseDistance[ZONE_LEVEL_COUNT] = {1920, 4416, 7296, 12288, 15360};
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
}

static uint32_t* SlotWord(const CZones* zones, unsigned level, int32_t cx, int32_t cy) {
    const LevelWindow& lw = zones->grid.levels[level];
    if (cx < lw.window[0] || cx >= lw.window[2] || cy < lw.window[1] || cy >= lw.window[3]) return nullptr;
    int32_t side = (int32_t)lw.side;
    unsigned x = (unsigned)(((cx % side) + side) % side), y = (unsigned)(((cy % side) + side) % side);
    return (uint32_t*)&lw.slots[y * lw.side + x];
}

const Prop* ZnGridCellProps(const CZones* zones, unsigned level, int32_t cx, int32_t cy, unsigned* count,
                            unsigned* slots) {
    const uint32_t* word = SlotWord(zones, level, cx, cy);
    if (!word || !*word) return nullptr;
    *count = *word >> SLOT_COUNT_SHIFT;
    *slots = *word >> SLOT_TAKEN_SHIFT & 31;
    return &zones->grid.blocks[*count - 1][(*word & SLOT_BLOCK_MASK) * *count];
}

static void StoreCell(CZones* zones, uint32_t* word, unsigned count, unsigned slots, const Prop* props) {
    ASSERT(count && "propCount");
    ASSERT(count <= SLOTS_PER_CHUNK && "propCount <= SLOTS_PER_CHUNK");
    ZoneGrid& grid = zones->grid;
    TArray<Prop>& blocks = grid.blocks[count - 1];
    TArray<unsigned>& free = grid.freeBlocks[count - 1];
    unsigned block;
    if (free.Count()) {
        block = free[free.Count() - 1];
        free.Trunc(free.Count() - 1);
    } else {
        block = blocks.Count() / count;
        blocks.SetCount(blocks.Count() + count);
    }
    for (unsigned i = 0; i < count; ++i)
        blocks[block * count + i] = props[i];
    *word = block | slots << SLOT_TAKEN_SHIFT | count << SLOT_COUNT_SHIFT;
}

static void FreeCell(CZones* zones, uint32_t* word) {
    if (!*word) return;
    unsigned count = *word >> SLOT_COUNT_SHIFT, block = *word & SLOT_BLOCK_MASK;
    ASSERT(count && count <= SLOTS_PER_CHUNK && "*propCount <= SLOTS_PER_CHUNK");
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

void ZnGridRecentre(CZones* zones, unsigned level, int32_t px, int32_t py) {
    LevelWindow& lw = zones->grid.levels[level];
    int32_t old[4] = {lw.window[0], lw.window[1], lw.window[2], lw.window[3]};
    int32_t now[4] = {px - lw.half, py - lw.half, px + lw.half, py + lw.half};
    for (unsigned i = 0; i < 2; ++i) {
        now[i] = std::max(now[i], lw.bounds[i]);
        now[i + 2] = std::max(std::min(now[i + 2], lw.bounds[i + 2]), now[i]);
    }
    for (int32_t y = old[1]; y < old[3]; ++y)
        for (int32_t x = old[0]; x < old[2]; ++x)
            if (!Inside(now, x, y)) FreeCell(zones, SlotWord(zones, level, x, y));
    for (unsigned i = 0; i < 4; ++i)
        lw.window[i] = now[i];
    Prop props[SLOTS_PER_CHUNK];
    for (int32_t y = now[1]; y < now[3]; ++y) {
        for (int32_t x = now[0]; x < now[2]; ++x) {
            if (Inside(old, x, y)) continue;
            unsigned slots;
            unsigned count = ZnPopulateCell(zones, level, x, y, props, &slots);
            if (count) StoreCell(zones, SlotWord(zones, level, x, y), count, slots, props);
        }
    }
}

void ZnGridDestroy(CZones* zones) {
    for (unsigned level = 0; level < ZONE_LEVEL_COUNT; ++level)
        for (unsigned i = 0; i < zones->grid.levels[level].slots.Count(); ++i)
            FreeCell(zones, &zones->grid.levels[level].slots[i]);
}

static bool Same(const float a[3], const float b[3]) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// FIXME: the render lists through the visibility grids, fading and the clusters are not built yet; the windows
// follow the camera and keep their props.
void ZnUpdate(CZones* zones, const float camera[3], const float target[3]) {
    ASSERT(zones && "zones");
    ZoneGrid& grid = zones->grid;
    bool cameraMoved = !Same(camera, grid.camera);
    if (!cameraMoved && Same(target, grid.target) && !grid.propsInvalid) return;
    for (unsigned i = 0; i < 3; ++i)
        grid.target[i] = target[i], grid.camera[i] = camera[i];
    grid.propsInvalid = true;
    int32_t c[2] = {(int32_t)std::floor(camera[0] / ZONE_CELL), (int32_t)std::floor(camera[1] / ZONE_CELL)};
    if (cameraMoved && (c[0] != grid.cameraCell[0] || c[1] != grid.cameraCell[1])) {
        const int32_t* p = grid.cameraCell;
        bool far = std::abs((int64_t)c[0] - p[0]) >= ZONE_FAR_MOVE || std::abs((int64_t)c[1] - p[1]) >= ZONE_FAR_MOVE;
        for (unsigned n = ZONE_LEVEL_COUNT - 1; n >= 1; --n)
            if (far || (c[0] >> n) != (p[0] >> n) || (c[1] >> n) != (p[1] >> n))
                ZnGridRecentre(zones, n, c[0] >> n, c[1] >> n);
        if (far || (c[0] >> 2) != (p[0] >> 2) || (c[1] >> 2) != (p[1] >> 2))
            ZnGridRecentre(zones, 0, c[0] & ~3, c[1] & ~3);
        grid.cameraCell[0] = c[0], grid.cameraCell[1] = c[1];
    }
    grid.propsInvalid = false;
}

void ZnGetModels(CZones* zones, unsigned, float, float, unsigned, TArray<HGrModel>* models) {
    ASSERT(zones && "zones");
    ASSERT(models && "models");
    ASSERT(!zones->grid.propsInvalid && "!m_propsInvalid");
}
