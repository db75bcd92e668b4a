// Population: the props of one cell grown from the cell's own random sequence, so a cell dropped when it leaves
// the view comes back exactly as it was.
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Map/Terrain/TerrainLocal.h"
#include "Engine/Map/Zones/ZonesLocal.h"

using namespace IZones;

// Grows the props of one grid cell. ZnPopulateCell asks the partition for the zones over the cell,
// lists their layers of the wanted level in the grid's scratch array, then reseeds the grid's
// random generator for each layer and walks the five slots. A slot has to pass the density draw,
// the zone edge, the clearance to coarser props and the terrain test before a prop is written,
// oriented and scaled. Clear reads props that coarser cells already hold, so those cells must be
// populated first for the spacing between levels to hold. The order of the random draws is part of
// the result: adding, dropping or moving one changes the props that follow.
enum : uint32_t {
    ZONE_MODEL_NO_HEIGHT_TEST = 0x1,
    ZONE_MODEL_NOT_SOLID = 0x2,
    ZONE_MODEL_TILT = 0x4,
    ZONE_MODEL_DOWN_SLOPE = 0x8,
    ZONE_MODEL_FLAT = 0x10,
    ZONE_MODEL_PARTIAL_TILT = 0x20,
    ZONE_MODEL_ZONE_ALTITUDE = 0x40,
    ZONE_MODEL_NOT_BELOW = 0x80,
    ZONE_MODEL_HIGH = 0x100,
    ZONE_MODEL_ON_FLAG_2 = 0x200,
    ZONE_MODEL_ONLY_FLAG_40 = 0x400,
    ZONE_MODEL_SHRINK_ONLY = 0x800,
};

// The lit answer is an acceptance too; it only adds the flag that ZnPopulateCell copies into the
// prop.
enum PlaceResult { PLACE_REJECT, PLACE_ACCEPT, PLACE_ACCEPT_LIT };

// Lower corners of the slots as fractions of the cell width; each slot is a square 0.4 wide. Slot
// 0 spans 0.8 to 1.2 in y and slot 1 spans 0.8 to 1.2 in x, so they reach into the next cell. The
// squares touch but do not overlap, even across neighbouring cells, which is why props of one
// level need no test against each other.
static const float s_slots[SLOTS_PER_CHUNK][2] = {{0.6f, 0.8f}, {0.8f, 0.2f}, {0.4f, 0.4f}, {0.0f, 0.6f}, {0.2f, 0.0f}};

// Indexed by row, then column. ZnNoise wraps both with a mask of 15, so the table has to stay 16
// by 16.
static const float s_noise[16][16] = {
    {0.0607f, 0.5044f, 0.0287f, 0.6449f, 0.9366f, 0.6452f, 0.6232f, 0.2550f, 0.4150f, 0.0197f, 0.2829f, 0.0151f,
     0.8296f, 0.4967f, 0.9001f, 0.3855f},
    {0.8260f, 0.8870f, 0.5059f, 0.0007f, 0.9588f, 0.4669f, 0.3176f, 0.8010f, 0.1507f, 0.7345f, 0.3134f, 0.9681f,
     0.4908f, 0.9051f, 0.4209f, 0.2831f},
    {0.8239f, 0.2238f, 0.6723f, 0.5786f, 0.1021f, 0.4450f, 0.9774f, 0.4402f, 0.0601f, 0.0001f, 0.8146f, 0.7065f,
     0.2339f, 0.0603f, 0.6804f, 0.0047f},
    {0.0504f, 0.7173f, 0.3066f, 0.2297f, 0.9792f, 0.3121f, 0.9130f, 0.7358f, 0.7350f, 0.0031f, 0.4273f, 0.8366f,
     0.6424f, 0.9750f, 0.7517f, 0.9394f},
    {0.4879f, 0.6982f, 0.5572f, 0.3746f, 0.9147f, 0.0665f, 0.0618f, 0.2859f, 0.6194f, 0.7753f, 0.0128f, 0.7540f,
     0.8851f, 0.6702f, 0.0463f, 0.1983f},
    {0.2238f, 0.2691f, 0.7770f, 0.0006f, 0.2358f, 0.3878f, 0.5813f, 0.1606f, 0.3750f, 0.1143f, 0.8891f, 0.9503f,
     0.8275f, 0.7313f, 0.2632f, 0.0203f},
    {0.4767f, 0.0162f, 0.1824f, 0.6397f, 0.6144f, 0.7920f, 0.5244f, 0.1978f, 0.2423f, 0.7357f, 0.9890f, 0.3080f,
     0.8184f, 0.1633f, 0.6970f, 0.7214f},
    {0.1232f, 0.6777f, 0.9814f, 0.0371f, 0.8081f, 0.5370f, 0.9423f, 0.4055f, 0.8440f, 0.8534f, 0.0535f, 0.1396f,
     0.3668f, 0.9520f, 0.1516f, 0.5431f},
    {0.7414f, 0.1613f, 0.3261f, 0.4239f, 0.9205f, 0.6285f, 0.9007f, 0.6115f, 0.3350f, 0.7022f, 0.8385f, 0.0352f,
     0.6659f, 0.4445f, 0.8046f, 0.5055f},
    {0.7220f, 0.8373f, 0.2951f, 0.1888f, 0.4123f, 0.0536f, 0.5965f, 0.0102f, 0.1659f, 0.7909f, 0.9141f, 0.7990f,
     0.5490f, 0.5227f, 0.2337f, 0.6504f},
    {0.0066f, 0.7916f, 0.1294f, 0.9731f, 0.0575f, 0.0015f, 0.3080f, 0.3616f, 0.6376f, 0.6362f, 0.6364f, 0.5782f,
     0.9566f, 0.6150f, 0.7316f, 0.5220f},
    {0.7208f, 0.3106f, 0.4354f, 0.5064f, 0.9113f, 0.8995f, 0.0416f, 0.9726f, 0.2059f, 0.1462f, 0.1052f, 0.7022f,
     0.7686f, 0.7614f, 0.0000f, 0.3824f},
    {0.9721f, 0.0099f, 0.3964f, 0.0032f, 0.4603f, 0.7563f, 0.7832f, 0.3205f, 0.6875f, 0.6340f, 0.7505f, 0.4118f,
     0.4060f, 0.5276f, 0.5136f, 0.0039f},
    {0.9432f, 0.4697f, 0.0839f, 0.5478f, 0.7322f, 0.0602f, 0.1588f, 0.0335f, 0.7617f, 0.7378f, 0.5673f, 0.5659f,
     0.6901f, 0.4698f, 0.0307f, 0.0386f},
    {0.8381f, 0.8615f, 0.2984f, 0.3056f, 0.7223f, 0.0037f, 0.4518f, 0.3850f, 0.4412f, 0.8482f, 0.4455f, 0.3593f,
     0.8469f, 0.3103f, 0.1348f, 0.7006f},
    {0.0170f, 0.7615f, 0.9713f, 0.8771f, 0.5563f, 0.0118f, 0.5173f, 0.7998f, 0.2819f, 0.9838f, 0.5867f, 0.9075f,
     0.8004f, 0.0873f, 0.6122f, 0.2420f},
};

// Blends the four table entries around the scaled point, first along x, then along y. With px = 3
// and scale 0.5 the point is 1.5, halfway between columns 1 and 2. The pattern repeats after 16
// entries, which is 32 cells at scale 0.5 and 128 at 0.125.
float ZnNoise(int32_t px, int32_t py, float scale) {
    float fx = (float)px * scale, fy = (float)py * scale;
    // Floor, not a plain cast, keeps negative cells continuous: -0.5 gives entry -1, which the
    // mask turns into 15, and a weight of 0.5 towards entry 0.
    float flx = std::floor(fx), fly = std::floor(fy);
    int32_t ix = (int32_t)flx, iy = (int32_t)fly;
    float wx = fx - flx, wy = fy - fly;
    unsigned x0 = ix & 15, x1 = (ix + 1) & 15, y0 = iy & 15, y1 = (iy + 1) & 15;
    float top = s_noise[y0][x0] + (s_noise[y0][x1] - s_noise[y0][x0]) * wx;
    float bottom = s_noise[y1][x0] + (s_noise[y1][x1] - s_noise[y1][x0]) * wx;
    return top + (bottom - top) * wy;
}

float ZnPropScale(float spread, uint32_t flags, float draw) {
    if (spread == 0) return 1;
    float r = flags & ZONE_MODEL_SHRINK_ONLY ? draw : draw * 2;
    return (float)MathRound(((r - 1) * spread + 1) * 250) * 0.004f;
}

// The result scales the layer's density, and the caller drops the slot when it is above 1. Pattern
// 0 takes a draw from the sequence and the others take none, so changing a layer's pattern also
// shifts its later draws.
static float PatternValue(CRandom* random, unsigned pattern, int32_t px, int32_t py) {
    switch (pattern) {
    case 0: return random->GetFloat();
    case 1: return ZnNoise(px, py, 0.5f) + ZnNoise(px, py, 0.125f);
    case 2: return 2 * ZnNoise(px, py, 0.5f);
    case 3: return 2.5f * ZnNoise(px, py, 0.5f);
    case 4: return 1;
    }
    ASSERT_SWITCH(pattern);
}

// A zero vector is left as it is instead of being divided by zero.
static void Normalise(float v[3]) {
    float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0) v[0] /= length, v[1] /= length, v[2] /= length;
}

static void Cross(const float a[3], const float b[3], float out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Tiles are the terrain's samples, rows counted from the map's top edge.
static PlaceResult PlaceTest(CZones* zones, float x, float y, float spacing, float altitude, uint32_t flags) {
    const float* m = zones->grid.rect;
    // The right and top edges are excluded. Written as a negated test, it also rejects a position
    // that is not a number.
    if (!(x >= m[0] && x < m[2] && y >= m[1] && y < m[3])) return PLACE_REJECT;
    ITerrain::Terrain* terrain = (ITerrain::Terrain*)zones->set.terrain;
    // Without terrain there is nothing to test against, so a position inside the map is enough.
    if (!terrain) return PLACE_ACCEPT;
    const float* t = terrain->m_rect;
    auto clampX = [&](float v) {
        return (unsigned)std::fmin(std::fmax(std::floor((v - t[0]) / 96), 0.0f), (float)terrain->dims.x);
    };
    // Rows run down from the top edge, so a larger y gives a smaller row; that is why the
    // rectangle starts at y + spacing.
    auto clampY = [&](float v) {
        return (unsigned)std::fmin(std::fmax(std::floor((t[3] - v) / 96), 0.0f), (float)terrain->dims.y);
    };
    // The extra 96 makes the far ends exclusive while still taking in the last tile touched. With
    // the left edge at 0, x = 200 and spacing 30, the columns run from 1 up to but not including
    // 3, covering 170 to 230.
    TrnRect rect = {clampX(x - spacing), clampY(y + spacing), clampX(x + spacing + 96), clampY(y - spacing - 96)};
    // A footprint beyond the terrain's samples clamps to an empty rectangle and is accepted
    // without the tile, height and slope tests.
    if (rect.x0 >= rect.x1 || rect.y0 >= rect.y1) return PLACE_ACCEPT;
    unsigned flagCount;
    const uint32_t* table = TrnGetTileFlagTable(terrain, &flagCount);
    TrnGridCursor<uint8_t> tiles = TrnMapTileIdCursor(terrain, rect);
    uint8_t tile;
    while (tiles.Next(&tile)) {
        // Checked before the table is read; a tile type past its end costs the prop its place and
        // leaves a log line.
        if (tile >= flagCount) {
            LogMsgA(LOG_TYPE_ERROR, "Ground cover: terrain tile type %u past the %u surface flags", (unsigned)tile,
                    flagCount);
            return PLACE_REJECT;
        }
        uint32_t f = table[tile];
        // One tile with flag 0x2 under the footprint is enough to refuse the model, while flag
        // 0x40, where demanded, must be on each tile.
        if ((f & 0x2) && !(flags & ZONE_MODEL_ON_FLAG_2)) return PLACE_REJECT;
        if ((flags & ZONE_MODEL_ONLY_FLAG_40) && !(f & 0x40)) return PLACE_REJECT;
    }
    if (!(flags & ZONE_MODEL_NO_HEIGHT_TEST)) {
        TrnGridCursor<float> heights = TrnMapHeightCursor(terrain, rect);
        float h;
        while (heights.Next(&h)) {
            // Up is negative z here, so smaller heights are higher ground. For a zone altitude of
            // 0, this flag wants each sample at 120 or more, the next two want 0 or more, and a
            // model with none of them wants -16 or less. The first match wins when several flags
            // are set.
            if (flags & ZONE_MODEL_HIGH) {
                if (h < altitude + 120) return PLACE_REJECT;
            } else if (flags & (ZONE_MODEL_ZONE_ALTITUDE | ZONE_MODEL_NOT_BELOW)) {
                if (h < altitude) return PLACE_REJECT;
            } else if (h > altitude - 16) {
                return PLACE_REJECT;
            }
        }
    }
    float n[3];
    TrnQueryNormal(terrain, x, y, n);
    // Comparing squares avoids a root and makes the sign of the normal's z irrelevant. The flat
    // flag accepts slopes up to about 30 degrees (1.73 squared is 2.9929); the down-slope flag
    // accepts about 60 degrees and steeper (0.577 squared is 0.332929).
    float horizontal = n[0] * n[0] + n[1] * n[1];
    if (flags & ZONE_MODEL_FLAT) {
        if (n[2] * n[2] < 2.9929f * horizontal) return PLACE_REJECT;
    } else if (flags & ZONE_MODEL_DOWN_SLOPE) {
        if (n[2] * n[2] > 0.332929f * horizontal) return PLACE_REJECT;
    }
    // Wider spacings skip the light query, so their props stay unlit.
    if (spacing <= 76.8f && TrnQueryIsLit(terrain, x, y)) return PLACE_ACCEPT_LIT;
    return PLACE_ACCEPT;
}

// Against the props of the coarser cells that hold this one, and the neighbours whose slots reach into it.
static bool Clear(const CZones* zones, unsigned level, int32_t cx, int32_t cy, float x, float y, float spacing) {
    // Compares squared distances. A clearance of 40 and a spacing of 30 forbid anything closer
    // than 70; exactly 70 passes.
    auto conflicts = [&](const Prop& p) {
        float dx = p.position[0] - x, dy = p.position[1] - y, reach = p.layer->clearance + spacing;
        return dx * dx + dy * dy < reach * reach;
    };
    for (unsigned j = level + 1; j < ZONE_LEVEL_COUNT; ++j) {
        // The quadrant within the parent has to be taken before the shift discards the low bits.
        // The arithmetic shift rounds down, so negative cells work too: -3 has parent -2 and an
        // odd bit of 1.
        unsigned q = (cx & 1) + 2 * (cy & 1);
        cx >>= 1, cy >>= 1;
        unsigned count, slots;
        const Prop* props = ZnGridCellProps(zones, j, cx, cy, &count, &slots);
        // A coarser cell without props to offer gives a null pointer and blocks nothing.
        for (unsigned i = 0; props && i < count; ++i)
            if (conflicts(props[i])) return false;
        const int32_t* window = zones->grid.levels[j].window;
        // Slot 0 of the cell below sticks out over its top edge at 0.6 to 1.0 of the width, which
        // is quadrant 1 of this cell; slot 1 of the left neighbour reaches quadrant 0 in the same
        // way. The window comparison keeps the neighbour lookup inside the level's window.
        if (q == 1 && cy > window[1]) {
            props = ZnGridCellProps(zones, j, cx, cy - 1, &count, &slots);
            if (props && (slots & 1) && conflicts(props[0])) return false;
        } else if (q == 0 && cx > window[0]) {
            props = ZnGridCellProps(zones, j, cx - 1, cy, &count, &slots);
            if (props && (slots & 2) && conflicts(props[slots & 1])) return false;
        }
    }
    return true;
}

// Starts from an upright prop with a random heading, which is final unless a slope flag is set.
// The down-slope flag takes precedence over both tilt flags.
static void Orient(CZones* zones, uint32_t flags, float x, float y, float angle, Prop* prop) {
    float* up = prop->up;
    float* forward = prop->forward;
    up[0] = 0, up[1] = 0, up[2] = -1;
    forward[0] = std::sin(angle), forward[1] = std::cos(angle), forward[2] = 0;
    if (angle == 0) forward[0] = 0, forward[1] = 1;
    if (!(flags & (ZONE_MODEL_DOWN_SLOPE | ZONE_MODEL_TILT | ZONE_MODEL_PARTIAL_TILT))) return;
    // Stands in for the normal when there is no terrain, so tilted models come out upright.
    float n[3] = {0, 0, -1};
    if (zones->set.terrain) TrnQueryNormal((ITerrain::Terrain*)zones->set.terrain, x, y, n);
    if (flags & ZONE_MODEL_DOWN_SLOPE) {
        // The horizontal part of the upward normal points downhill, and the prop faces that way
        // while staying upright. On level ground that part is zero and the random heading remains.
        float length = std::sqrt(n[0] * n[0] + n[1] * n[1]);
        if (length > 0) forward[0] = n[0] / length, forward[1] = n[1] / length;
        return;
    }
    if (flags & ZONE_MODEL_PARTIAL_TILT) {
        // Mixes 35 percent of the normal with 65 percent of straight up. A normal of (0.6, 0,
        // -0.8) gives (0.21, 0, -0.93), which is then brought back to unit length.
        up[0] = 0.35f * n[0], up[1] = 0.35f * n[1], up[2] = 0.35f * n[2] - 0.65f;
        Normalise(up);
    } else {
        up[0] = n[0], up[1] = n[1], up[2] = n[2];
    }
    float side[3];
    // The two products remove from the heading its part along the new up vector, leaving it at
    // right angles. Swapping the operands of just one would turn the prop around.
    Cross(up, forward, side);
    Cross(side, up, forward);
    Normalise(forward);
}

// Returns the number of props written and sets one bit in slots for each slot filled. A slot is
// filled at most once, so props needs room for SLOTS_PER_CHUNK entries.
unsigned ZnPopulateCell(CZones* zones, unsigned level, int32_t cx, int32_t cy, Prop* props, unsigned* slots) {
    ZoneGrid& grid = zones->grid;
    ASSERT_TEXT(!grid.layerScratch.Count(), "!m_reusableLayerArray.Count()");
    *slots = 0;
    const LevelWindow& lw = grid.levels[level];
    CPartition& index = zones->set.index;
    if (!index.IsCreated()) return 0;
    // An index tile is 16 level-0 cells wide, so level 2 shifts by 2 and cell 9 from the left
    // bound falls in column 2. Rows count from the top. The level must not exceed 4, or the shift
    // would be negative.
    int32_t column = (cx - lw.bounds[0]) >> (4 - level), row = (lw.bounds[3] - cy - 1) >> (4 - level);
    if (column < 0 || row < 0 || (uint32_t)column >= index.m_dims[0] || (uint32_t)row >= index.m_dims[1]) return 0;
    index.Query({(uint32_t)column, (uint32_t)row, (uint32_t)column + 1, (uint32_t)row + 1});
    for (unsigned i = 0; i < index.m_results.Count(); ++i) {
        PartitionCell* cell = index.m_results[i];
        for (IPartition::Tag* tag = cell->tags.Head(); tag; tag = cell->tags.Next(tag)) {
            Zone* zone = (Zone*)tag->object;
            unsigned code = ZnZoneCoverage(&zones->set, zone, level, cx, cy);
            if (!code) continue;
            // The order of this list decides who gets a slot: an earlier layer fills it and later
            // ones skip it.
            for (unsigned l = 0; l < zone->def->layerCount; ++l)
                if (zone->def->layers[l].level == level) *grid.layerScratch.Push() = {zone, l, code};
        }
    }
    unsigned count = 0;
    bool emit = grid.placements && ZnGridTakeCell(zones, level, cx, cy);
    float w = 96.0f * (float)(1u << level), x0 = (float)cx * w, y0 = (float)cy * w;
    CRandom& random = grid.random;
    for (unsigned i = 0; i < grid.layerScratch.Count(); ++i) {
        const LayerRecord& record = grid.layerScratch[i];
        const Zone* zone = record.zone;
        const Layer& layer = zone->def->layers[record.layer];
        // Cell, level and zone seed fix the sequence; cell (1, 2) at level 3 with zone seed 5
        // gives 18886661. The layer is not mixed in, so the layers of a zone each restart the same
        // sequence.
        uint32_t seed = (((((uint32_t)cx << 4) ^ (uint32_t)cy) << 8) ^ level) << 12 ^ zone->seed;
        random.Seed(seed);
        // Keeps the prop its spacing away from the slot's edges. At level 2 the cell is 384 wide
        // and the slot 153.6; a spacing of 30 leaves offsets from 30 to 123.6.
        float range = 0.4f * w - 2 * layer.spacing;
        int32_t px = cx ^ zone->seed, py = cy ^ zone->seed;
        for (unsigned o = 0; o < SLOTS_PER_CHUNK; ++o) {
            if (*slots & (1u << o)) continue;
            float v = PatternValue(&random, layer.pattern, px, py);
            if (v > 1) continue;
            // With density 0.8 and a pattern value of 0.75 the slot is filled with a chance of
            // about 0.6.
            if (random.GetFloat() > layer.density * v) continue;
            // Pattern 4 takes no position draws and uses the far end of the range, which gives a
            // regular grid.
            float jx = range + layer.spacing, jy = jx;
            if (layer.pattern != 4) {
                jx = random.GetFloat() * range + layer.spacing;
                jy = random.GetFloat() * range + layer.spacing;
            }
            float x = x0 + s_slots[o][0] * w + jx, y = y0 + s_slots[o][1] * w + jy;
            // Only cells on the zone's edge pay for the disc test.
            if (record.code != ZONE_CODE_INSIDE && !ZnZoneDiscInside(&zones->set, zone, x, y, layer.spacing)) continue;
            if (level <= 3 && !Clear(zones, level, cx, cy, x, y, layer.spacing)) continue;
            float r = random.GetFloat();
            unsigned m = 0;
            // Thresholds are cumulative and the last model takes what remains. With 0.3 and 0.7, a
            // draw of 0.5 picks model 1.
            while (m + 1 < layer.modelCount && layer.thresholds[m] < r)
                ++m;
            ASSERT_TEXT(m < ZONE_MAX_LAYER_MODELS, "modelIndex < 256");
            uint32_t flags = layer.flags[m];
            PlaceResult placed = PlaceTest(zones, x, y, layer.spacing, zone->altitude, flags);
            if (placed == PLACE_REJECT) continue;
            Prop& prop = props[count++];
            prop = {};
            prop.level = (uint8_t)level;
            prop.modelIndex = (uint8_t)m;
            prop.layer = &layer;
            prop.fade = 1.5f;
            prop.opacity = 1;
            prop.lit = placed == PLACE_ACCEPT_LIT;
            prop.frame = -1;
            prop.position[0] = x, prop.position[1] = y, prop.position[2] = zone->altitude;
            // The zone altitude set above stands for models that ask for it and for maps without
            // terrain.
            if (!(flags & ZONE_MODEL_ZONE_ALTITUDE) && zones->set.terrain)
                TrnQueryAltitude((ITerrain::Terrain*)zones->set.terrain, {x, y, 1}, &prop.position[2], nullptr);
            if (level == 0) {
                const ClusterFile* file = ZnFindClusterFile(&zones->models, layer.names[m]);
                prop.clusterFile = file ? file->order : 0;
            }
            Orient(zones, flags, x, y, random.GetFloat() * 6.2831855f, &prop);
            // The size draw is skipped when the layer has no spread, whereas the heading draw
            // before it is taken even if Orient replaces the heading.
            prop.scale = ZnPropScale(layer.scale, flags, layer.scale == 0 ? 0 : random.GetFloat());
            if (emit && !(flags & ZONE_MODEL_NOT_SOLID)) {
                float radius = prop.scale * ZnLayerModelInfo(zones, &layer, m)->radius;
                if (radius != 0 || !grid.skipEmpty)
                    *grid.placements->Push() = {layer.names[m],
                                                {x, y, prop.position[2]},
                                                {prop.forward[0], prop.forward[1], prop.forward[2]},
                                                {prop.up[0], prop.up[1], prop.up[2]},
                                                radius,
                                                prop.scale};
            }
            if (level > 0) {
                ZnLayerModelInfo(zones, &layer, m);
                float dx = x - grid.camera[0], dy = y - grid.camera[1];
                prop.opacity = ZnDistanceOpacity(zones, &prop, std::sqrt(dx * dx + dy * dy));
            }
            *slots |= 1u << o;
        }
    }
    // The next call asserts that the scratch array is empty; the early returns above happen before
    // anything is pushed.
    grid.layerScratch.Trunc(0);
    return count;
}
