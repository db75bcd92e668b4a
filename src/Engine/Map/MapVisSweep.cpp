// The visibility grid's block heights and its horizon sweep: sight lines from the camera's block to every block
// on the window's border, each marking the blocks that rise above the highest horizon met so far.
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>

#include "Base/Rtl/Error.h"
#include "Engine/Map/MapVisLocal.h"

using namespace IMapVis;

constexpr unsigned MAP_VIS_CHUNK_SAMPLES = MAP_CHUNK_SIZE + 1;
// A first sight line that met a hidden block this close asks for the second line of its border block.
constexpr unsigned MAP_VIS_NEAR_HIDDEN = 10;

static void FillEntry(MapVisChunkCacheEntry* entry, unsigned cx, unsigned cy, const CMap* map) {
    entry->valid = true;
    entry->cx = cx;
    entry->cy = cy;
    entry->minTop = HUGE_VALF;
    float z[MAP_VIS_CHUNK_SAMPLES * MAP_VIS_CHUNK_SAMPLES];
    unsigned x0 = cx * MAP_CHUNK_SIZE, y0 = cy * MAP_CHUNK_SIZE;
    MapModulesGet().terrain->TrnReadHeights(x0, y0, x0 + MAP_VIS_CHUNK_SAMPLES, y0 + MAP_VIS_CHUNK_SAMPLES, z);
    // Ground below altitude 0 counts as altitude 0.
    for (float& sample : z)
        sample = sample > 0 ? 0 : sample;
    for (unsigned j = 0; j < BLOCKS_PER_CHUNK_Y; ++j) {
        for (unsigned i = 0; i < BLOCKS_PER_CHUNK_X; ++i) {
            float low = HUGE_VALF, high = -HUGE_VALF;
            for (unsigned sy = 2 * j; sy <= 2 * j + 2; ++sy) {
                for (unsigned sx = 2 * i; sx <= 2 * i + 2; ++sx) {
                    float sample = z[sy * MAP_VIS_CHUNK_SAMPLES + sx];
                    low = sample < low ? sample : low;
                    high = sample > high ? sample : high;
                }
            }
            MapVisCell& cell = entry->cells[j * BLOCKS_PER_CHUNK_X + i];
            cell.top = low - s_vis.margin;
            cell.bottom = high;
            if (cell.top < entry->minTop) entry->minTop = cell.top;
        }
    }
    if (map->visData && s_vis.useData) MapVisDataApply(map->visData, cx, cy, entry->cells);
}

static void FillCells(unsigned row0, unsigned row1, unsigned column0, unsigned column1, MapVisCell value) {
    for (unsigned row = row0; row < row1; ++row)
        for (unsigned column = column0; column < column1; ++column)
            s_vis.grid[row][column] = value;
}

void IMapVis::MapVisFillHeights() {
    s_vis.topLimit = HUGE_VALF;
    const CMap* map = MapGetCurrent();
    const MapVisIntersection& in = s_vis.intersection;
    for (unsigned cy = in.y0 / MAP_CHUNK_SIZE; cy < in.y1 / MAP_CHUNK_SIZE; ++cy) {
        for (unsigned cx = in.x0 / MAP_CHUNK_SIZE; cx < in.x1 / MAP_CHUNK_SIZE; ++cx) {
            MapVisChunkCacheEntry& entry =
                s_vis.cache[(cy % MAP_VIS_CACHE_SIDE) * MAP_VIS_CACHE_SIDE + cx % MAP_VIS_CACHE_SIDE];
            if (!entry.valid || entry.cx != cx || entry.cy != cy) FillEntry(&entry, cx, cy, map);
            unsigned row = ((int)(cy * MAP_CHUNK_SIZE) - s_vis.originY) / 2;
            unsigned column = ((int)(cx * MAP_CHUNK_SIZE) - s_vis.originX) / 2;
            for (unsigned j = 0; j < BLOCKS_PER_CHUNK_Y; ++j)
                std::memcpy(&s_vis.grid[row + j][column], &entry.cells[j * BLOCKS_PER_CHUNK_X],
                            BLOCKS_PER_CHUNK_X * sizeof(MapVisCell));
            if (entry.minTop < s_vis.topLimit) s_vis.topLimit = entry.minTop;
        }
    }
    // Blocks outside the map, then the border that stops every sight line.
    const MapVisCell outside = {-FLT_MAX, -FLT_MAX};
    unsigned row0 = (in.y0 - s_vis.originY) / 2, row1 = (in.y1 - s_vis.originY) / 2;
    unsigned column0 = (in.x0 - s_vis.originX) / 2, column1 = (in.x1 - s_vis.originX) / 2;
    FillCells(1, row0 > 1 ? row0 : 1, 1, MAP_CX - 1, outside);
    FillCells(row1 < MAP_CY - 1 ? row1 : MAP_CY - 1, MAP_CY - 1, 1, MAP_CX - 1, outside);
    for (unsigned row = row0 > 1 ? row0 : 1; row < row1 && row < MAP_CY - 1; ++row) {
        FillCells(row, row + 1, 1, column0 > 1 ? column0 : 1, outside);
        FillCells(row, row + 1, column1 < MAP_CX - 1 ? column1 : MAP_CX - 1, MAP_CX - 1, outside);
    }
    const MapVisCell border = {-HUGE_VALF, -HUGE_VALF};
    FillCells(0, 1, 0, MAP_CX, border);
    FillCells(MAP_CY - 1, MAP_CY, 0, MAP_CX, border);
    FillCells(0, MAP_CY, 0, 1, border);
    FillCells(0, MAP_CY, MAP_CX - 1, MAP_CX, border);
}

static void SetBit(unsigned visType, unsigned x, unsigned y) {
    s_vis.raw[visType][y * MAP_CX_DWORDS + x / 32] |= 1u << (x % 32);
}

namespace {

// One sight line from a block corner: a Bresenham walk of corners whose step and side cells are tested against
// the line's height, which rises to every visible block's bottom.
struct SightLine {
    int x, y;
    int sx, sy;
    bool xMajor;
    int major, minor;
    int step[2], side[2]; // cell offsets from the corner
    float t;              // the horizon stop
    unsigned* nearest;    // steps to the nearest hidden block

    float v = s_vis.eyeZ;
    float s = HUGE_VALF;
    unsigned u = 0;
    bool water = false;

    // True when the line stops.
    bool Test(int cellX, int cellY, bool stepCell) {
        unsigned cx = (unsigned)cellX >= MAP_CX ? MAP_CX - 1 : (unsigned)cellX;
        unsigned cy = (unsigned)cellY >= MAP_CY ? MAP_CY - 1 : (unsigned)cellY;
        const MapVisCell& cell = s_vis.grid[cy][cx];
        if (stepCell && v <= t) return true;
        if (v <= cell.top) {
            if (u < *nearest) *nearest = u;
            return false;
        }
        if (cell.bottom < v) {
            v = cell.bottom;
            if (v <= t) {
                // A descending line that runs off the map sees the water at the map's edge.
                if (v == -FLT_MAX && s > 0) SetBit(MAP_VIS_TYPE_WATER, cx, cy);
                return true;
            }
            ASSERT_TEXT(u, "steps");
            s = (v - s_vis.eyeZ) / (float)u;
        }
        if (v >= s_vis.waterZ) water = true;
        SetBit(MAP_VIS_TYPE_VIEW, cx, cy);
        if (water) SetBit(MAP_VIS_TYPE_WATER, cx, cy);
        return false;
    }

    void March() {
        int e = 0;
        // The border's cells stop every line; the cap only ends lines whose heights are not numbers.
        while (u < 2 * MAP_CX) {
            if (xMajor)
                x += sx;
            else
                y += sy;
            v += s;
            ++u;
            if (Test(x + step[0], y + step[1], true)) return;
            e += minor;
            if (e >= major) {
                e -= major;
                if (xMajor)
                    y += sy;
                else
                    x += sx;
                if (Test(x + side[0], y + side[1], false)) return;
            }
        }
    }
};

int Sign(int value) {
    return (value > 0) - (value < 0);
}

// Cell offsets by octant: {step x, step y, side x, side y} for lines steeper than diagonal, then for the others.
struct Octant {
    int steep[4], flat[4];
};
constexpr Octant OCTANT_X_POS = {{0, -1, -1, 0}, {-1, 0, -1, 0}};
constexpr Octant OCTANT_Y_POS = {{-1, -1, -1, -1}, {0, 0, -1, -1}};
constexpr Octant OCTANT_X_NEG = {{-1, 0, 0, -1}, {0, -1, 0, -1}};
constexpr Octant OCTANT_Y_NEG = {{0, 0, 0, 0}, {-1, -1, 0, 0}};

void CastRay(int px, int py, int qx, int qy, float t, unsigned* nearest) {
    int dx = qx - px, dy = qy - py;
    int sx = Sign(dx), sy = Sign(dy);
    int ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    bool xMajor = ay <= ax;
    const Octant* octant;
    if (sx > 0 && sy >= 0) {
        octant = &OCTANT_X_POS;
    } else if (sy > 0 && sx <= 0) {
        octant = &OCTANT_Y_POS;
    } else if (sx < 0 && sy <= 0) {
        octant = &OCTANT_X_NEG;
    } else {
        ASSERT_TEXT(sy < 0, "dirSign.y < 0");
        ASSERT_TEXT(sx >= 0, "dirSign.x >= 0");
        octant = &OCTANT_Y_NEG;
    }
    const int* offsets = xMajor ? octant->flat : octant->steep;
    SightLine line = {px,
                      py,
                      sx,
                      sy,
                      xMajor,
                      xMajor ? ax : ay,
                      xMajor ? ay : ax,
                      {offsets[0], offsets[1]},
                      {offsets[2], offsets[3]},
                      t,
                      nearest};
    line.March();
}

} // namespace

void IMapVis::MapVisSweep() {
    std::memset(s_vis.raw, 0, sizeof s_vis.raw);
    float t = s_vis.topLimit - 1 < s_vis.eyeZ ? s_vis.topLimit - 1 : s_vis.eyeZ;
    int bx = (int)s_vis.cameraBlockX, by = (int)s_vis.cameraBlockY;
    int x = MAP_CX - 1, y = by;
    unsigned previous = UINT_MAX;
    do {
        int a = x > bx || (x == bx && y < by);
        int b = y < by || (y == by && x < bx);
        unsigned nearest = UINT_MAX;
        CastRay(bx - b + 1, by - a + 1, x + b, y + a, t, &nearest);
        if (nearest < MAP_VIS_NEAR_HIDDEN || previous < MAP_VIS_NEAR_HIDDEN) {
            unsigned second = UINT_MAX;
            CastRay(bx + b, by + a, x - b + 1, y - a + 1, t, &second);
        }
        previous = nearest;
        // Clockwise along the border: down the right edge, left along the bottom, up the left, right along the top.
        if (x == (int)MAP_CX - 1 && y != (int)MAP_CY - 1) {
            ++y;
        } else if (y == 0) {
            ++x;
        } else if (x == 0) {
            --y;
        } else {
            ASSERT_TEXT(y == (int)MAP_CY - 1, "occluder.y == MAP_CY - 1");
            --x;
        }
    } while (x != (int)MAP_CX - 1 || y != by);
}
