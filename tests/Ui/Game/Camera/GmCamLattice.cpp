/*
 * Answers the map's terrain and prop queries from a height function and a list of boxes. The
 * constructor installs the object as both modules and then creates the map over it; the destructor
 * undoes this in reverse order. Altitude, profile and terrain ray queries all go through Ground,
 * so they agree on one surface, while TrnReadHeights hands out the raw corner heights. Since z
 * grows downward, a larger z is deeper and a ridge has negative heights.
 */
#include "Ui/Game/Camera/GmCamLattice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Engine/Map/Map.h"

GmCamLattice::GmCamLattice(Height height, MapLatticeBounds bounds) : m_height(std::move(height)), m_bounds(bounds) {
    MapModules modules = {};
    modules.terrain = this;
    modules.props = this;
    MapModulesSetForTest(&modules);
    EXPECT_TRUE(MapCreate(u"(null)", nullptr, 0));
    // Ground turns positions into cells with these constants, so a map with another rectangle
    // would misplace the heights.
    float rect[4];
    MapGetRect(rect);
    EXPECT_EQ(std::vector<float>(rect, rect + 4), (std::vector<float>{kLeft, kTop, kRight, kBottom}));
}

GmCamLattice::~GmCamLattice() {
    MapDestroy();
    MapModulesSetForTest(nullptr);
}

// Cell (c, r) has corners A (c, r), B (c + 1, r), C (c, r + 1), D (c + 1, r + 1) and triangles A B C and C B D.
float GmCamLattice::Ground(float x, float y) const {
    const float u = (x - kLeft) / kCell, v = (kBottom - y) / kCell;
    const float lastColumn = (float)(m_bounds.firstColumn + m_bounds.columns - 2);
    const float lastRow = (float)(m_bounds.firstRow + m_bounds.rows - 2);
    // Clamping before the cast keeps negative values out of the unsigned conversion. The last cell
    // is first + count - 2 so that c + 1 is still a corner: 10 + 20 - 2 = 28 for corners 10 to 29.
    // Beyond the edge fx or fy leaves 0 to 1 and extends the edge cell's plane.
    const unsigned c = (unsigned)std::clamp(std::floor(u), (float)m_bounds.firstColumn, lastColumn);
    const unsigned r = (unsigned)std::clamp(std::floor(v), (float)m_bounds.firstRow, lastRow);
    const float fx = u - (float)c, fy = v - (float)r;
    const float a = m_height(c, r), b = m_height(c + 1, r), cc = m_height(c, r + 1), d = m_height(c + 1, r + 1);
    if (fx + fy <= 1) return a + fx * (b - a) + fy * (cc - a);
    return d + (1 - fx) * (cc - d) + (1 - fy) * (b - d);
}

bool GmCamLattice::TrnQueryAltitude(float x, float y, float, float* altitude, Vec3* normal) {
    *altitude = Ground(x, y);
    // The normal is straight up whatever the slope, and the radius is ignored.
    if (normal) *normal = {0, 0, -1};
    return true;
}

// Every crossing of a column line, a row line or a cell's diagonal is a corner of the profile.
bool GmCamLattice::TrnQueryLine(const float from[2], const float to[2], TArray<Vec3>* points) {
    const Vec2 start = {from[0], from[1]}, end = {to[0], to[1]};
    ++profiles;
    const float u0 = (start.x - kLeft) / kCell, v0 = (kBottom - start.y) / kCell;
    const float du = (end.x - start.x) / kCell, dv = (start.y - end.y) / kCell;
    std::vector<float> ts = {0, 1};
    // Lines lie at whole numbers in cell units: from 0.5 with delta 2, k = 1 and 2 give t = 0.25
    // and 0.75. A zero delta crosses none and would divide by zero.
    auto crossings = [&](float from, float delta) {
        if (delta == 0) return;
        const float a = std::fmin(from, from + delta), b = std::fmax(from, from + delta);
        for (float k = std::ceil(a); k <= b; ++k)
            ts.push_back((k - from) / delta);
    };
    crossings(u0, du);
    crossings(v0, dv);
    // On a cell's diagonal fx + fy is 1, so u + v is whole there.
    crossings(u0 + v0, du + dv);
    std::sort(ts.begin(), ts.end());
    points->Trunc(0);
    for (size_t i = 0; i < ts.size(); ++i) {
        // A line through a corner can meet column, row and diagonal at the same t; exact repeats
        // are added once.
        if (i && ts[i] == ts[i - 1]) continue;
        const float x = start.x + (end.x - start.x) * ts[i], y = start.y + (end.y - start.y) * ts[i];
        points->Add({x, y, Ground(x, y)});
    }
    return true;
}

void GmCamLattice::TrnGetLatticeBounds(MapLatticeBounds* bounds) {
    *bounds = m_bounds;
}

void GmCamLattice::TrnReadHeights(unsigned x0, unsigned y0, unsigned x1, unsigned y1, float* heights) {
    ++reads;
    // Row by row, with x1 and y1 excluded.
    for (unsigned y = y0; y < y1; ++y)
        for (unsigned x = x0; x < x1; ++x)
            *heights++ = m_height(x, y);
}

// Slabs: the nearest box the ray enters within the distance.
// Marches the ray a quarter cell at a time to the first step below the surface, then halves the step in between.
bool GmCamLattice::TrnQueryIntersectRay(const Vec3& origin, const Vec3& dir, float* distance) {
    auto below = [&](float t) { return origin.z + dir.z * t >= Ground(origin.x + dir.x * t, origin.y + dir.y * t); };
    if (below(0)) return false;
    const float step = kCell / 4;
    // The last step may reach past the distance: for 30, both 24 and 48 are tried, and a hit
    // beyond 30 is refused after the halving.
    for (float t = step; t - step < *distance; t += step) {
        if (!below(t)) continue;
        float above = t - step, under = t;
        for (unsigned i = 0; i < 24; ++i) {
            float middle = (above + under) / 2;
            (below(middle) ? under : above) = middle;
        }
        if (under > *distance) return false;
        *distance = under;
        return true;
    }
    return false;
}

bool GmCamLattice::PrIntersectRay(const Vec3& origin, const Vec3& dir, float* distance, unsigned* prop,
                                  unsigned* layer) {
    bool hit = false;
    for (size_t i = 0; i < props.size(); ++i) {
        const float o[3] = {origin.x, origin.y, origin.z}, d[3] = {dir.x, dir.y, dir.z};
        const float low[3] = {props[i].low.x, props[i].low.y, props[i].low.z};
        const float high[3] = {props[i].high.x, props[i].high.y, props[i].high.z};
        // Starting from the current distance means a later box replaces an earlier hit only if it
        // is no farther. An origin inside a box gives 0.
        float enter = 0, leave = *distance;
        for (unsigned axis = 0; axis < 3 && enter <= leave; ++axis) {
            if (d[axis] == 0) {
                // A ray parallel to this slab and outside it can't hit; the huge entry ends the
                // axis loop.
                if (o[axis] < low[axis] || o[axis] > high[axis]) enter = HUGE_VALF;
                continue;
            }
            float t0 = (low[axis] - o[axis]) / d[axis], t1 = (high[axis] - o[axis]) / d[axis];
            // Toward -x from 0, a box from -40 to -30 gives 40 and 30; swapped, the ray enters at
            // 30.
            if (t0 > t1) std::swap(t0, t1);
            enter = std::fmax(enter, t0);
            leave = std::fmin(leave, t1);
        }
        if (enter > leave) continue;
        *distance = enter;
        *prop = (unsigned)i;
        *layer = 1;
        hit = true;
    }
    return hit;
}

namespace GmCamGround {

GmCamLattice::Height Ridge(unsigned row, float height, unsigned width) {
    return [=](unsigned, unsigned r) {
        // Subtracting as floats avoids unsigned wraparound on rows before the ridge. With height
        // 160 and width 2, the neighbouring rows get -80 and those two away 0.
        const float away = std::fabs((float)r - (float)row) / (float)width;
        return -height * std::fmax(1 - away, 0.0f);
    };
}

GmCamLattice::Height Slope(float rise) {
    return [rise](unsigned, unsigned r) { return rise * (float)r; };
}

} // namespace GmCamGround
