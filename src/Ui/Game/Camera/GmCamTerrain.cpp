// Terrain avoidance of the camera: a pitch that keeps the line to the camera above the ground between, and a
// lift that sets a camera cutting the ground on top of it as a ball.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Map/Map.h"
#include "Ui/Game/Camera/GmCamLocal.h"

namespace IGmCam {

namespace {

constexpr float CLEARANCE_AT_CAMERA = 40; // grows from 0 at the look-at point
constexpr float NEAREST_RAISING = 25;     // nearer ground never raises the camera
constexpr float CELL = 96;
constexpr float LIFT_HEIGHT = 10000; // the ball falls from this far above

Vec3 Sub(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

float Dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vec3 Along(const Vec3& p, const Vec3& v, float t) {
    return {p.x + v.x * t, p.y + v.y * t, p.z + v.z * t};
}

} // namespace

float Rig::TerrainPitch(const float u[2], float pitch, float d, const Vec3& l) {
    if ((u[0] == 0 && u[1] == 0) || (flags & RIG_NO_TERRAIN)) return pitch;
    const float slope = -std::tan(pitch);
    const float raised = ProfileSlope(u, slope, d, l);
    return raised == slope ? pitch : -std::atan(raised);
}

// Slopes are heights (z, down) per unit of ground distance from the look-at point. The profile points become
// (ground distance, 0, height over the look-at point with the clearance added).
float Rig::ProfileSlope(const float u[2], float s, float d, const Vec3& l) {
    if (d == 0) return s;
    MapTraceTerrainLine({l.x, l.y}, {l.x - u[0] * d, l.y - u[1] * d}, &profile);
    const unsigned count = profile.Count();
    if (!(count >= 2)) FATAL("m_lineList.Count() >= 2");
    for (unsigned i = 0; i < count; ++i) {
        Vec3& q = profile[i];
        const float dx = q.x - l.x, dy = q.y - l.y;
        const float h = std::sqrt(dx * dx + dy * dy);
        q = {h, 0, q.z - CLEARANCE_AT_CAMERA * h / d - l.z};
    }
    const float d2 = d * d;
    unsigned inside = 0; // the last point within the circle of radius d
    for (unsigned i = 1; i < count; ++i) {
        const float h = profile[i].x, z = profile[i].z;
        const float m = std::fmin(h * s, z);
        if (m * m + h * h < d2) {
            if (h >= NEAREST_RAISING) s = std::fmin(s, z / h);
            inside = i;
            continue;
        }
        // The first point beyond: the ground line from the last point within crosses the circle. A point no
        // farther out than that one (a vertical step, rounding) does not make the line.
        const Vec3& prev = profile[inside];
        unsigned next = i;
        while (next < count && !(profile[next].x > prev.x))
            ++next;
        if (next == count) return s;
        const float h1 = profile[next].x, z1 = profile[next].z;
        if (h1 * s <= z1) return s;
        const float k = (z1 - prev.z) / (h1 - prev.x);
        const float b = z1 - k * h1;
        const float crossing = k == s ? h1 : b / (s - k);
        if (crossing * crossing * (1 + s * s) >= d2) return s;
        // The camera sits where the ground line meets its sphere.
        const float disc = (2 * k * b) * (2 * k * b) - 4 * (k * k + 1) * (b * b - d2);
        if (!(disc >= 0)) return s;
        const float x = (-2 * k * b + std::sqrt(disc)) / (2 * (k * k + 1));
        return (k * x + b) / x;
    }
    return s;
}

bool SweptBallHitsTriangle(const Vec3& centre, float radius, const Vec3& direction, float length, const Vec3& a,
                           const Vec3& b, const Vec3& c, float* travel) {
    Vec3 n = Cross(Sub(c, b), Sub(a, b));
    float scale = Dot(n, n);
    MathRecipSqrt(&scale);
    n = {n.x * scale, n.y * scale, n.z * scale};
    const float offset = -Dot(n, a);
    if (Dot(n, centre) + offset < radius) return false;
    const Vec3 nearest = Along(centre, n, -radius);
    const float e = Dot(n, nearest) + offset;
    const float w = Dot(n, direction);
    if (e / length > -w) return false;
    float t = -e / w;
    const Vec3 q = Along(nearest, direction, t);
    const Vec3 v0 = Sub(b, a), v1 = Sub(c, a), v2 = Sub(q, a);
    const float d00 = Dot(v0, v0), d01 = Dot(v0, v1), d11 = Dot(v1, v1), d20 = Dot(v2, v0), d21 = Dot(v2, v1);
    const float denom = d00 * d11 - d01 * d01;
    const float beta = (d11 * d20 - d01 * d21) / denom, gamma = (d00 * d21 - d01 * d20) / denom;
    if (!(beta >= 0 && gamma >= 0 && beta + gamma <= 1)) {
        // Outside the triangle where the ball meets its plane: the nearest point of its edges, cast back.
        const Vec3* corners[3] = {&a, &b, &c};
        Vec3 edge = a;
        float best = HUGE_VALF;
        for (unsigned i = 0; i < 3; ++i) {
            Vec3 on;
            MathClosestPointOnSegment3(&on.x, &q.x, &corners[i]->x, &corners[(i + 1) % 3]->x);
            const Vec3 gap = Sub(on, q);
            if (Dot(gap, gap) < best) {
                best = Dot(gap, gap);
                edge = on;
            }
        }
        const Vec3 g = Sub(edge, centre);
        const float back = -Dot(direction, g);
        const float outside = Dot(g, g) - radius * radius;
        if (outside > 0 && back > 0) return false;
        if (back * back - outside < 0) return false;
        t = -back - std::sqrt(back * back - outside);
    }
    if (t >= length) return false;
    *travel = t;
    return true;
}

Vec3 TerrainLift(const Vec3& p, float radius) {
    float rect[4]; // left, top, right, bottom
    MapGetRect(rect);
    if (!(rect[0] <= p.x && p.x < rect[2] && rect[1] <= p.y && p.y < rect[3])) return p;
    MapLatticeBounds bounds;
    MapGetLatticeBounds(&bounds);
    const float x = p.x - rect[0], y = rect[3] - p.y;
    // Cells under the ball's square; the last corner of the lattice ends the cells.
    const int64_t column0 =
        std::max<int64_t>((int64_t)std::floor(std::fmax(x - radius, 0.0f) / CELL), bounds.firstColumn);
    const int64_t row0 = std::max<int64_t>((int64_t)std::floor(std::fmax(y - radius, 0.0f) / CELL), bounds.firstRow);
    const int64_t column1 = std::min<int64_t>((int64_t)std::ceil(std::fmax(x + radius, 0.0f) / CELL),
                                              (int64_t)bounds.firstColumn + bounds.columns - 1);
    const int64_t row1 = std::min<int64_t>((int64_t)std::ceil(std::fmax(y + radius, 0.0f) / CELL),
                                           (int64_t)bounds.firstRow + bounds.rows - 1);
    if (column0 >= column1 || row0 >= row1) return p;
    MapHeightLattice lattice;
    MapGetHeightLattice(&lattice, {(unsigned)column0, (unsigned)row0, (unsigned)column1 + 1, (unsigned)row1 + 1});
    const Vec3 start = {p.x, p.y, p.z - LIFT_HEIGHT}, down = {0, 0, 1};
    float best = HUGE_VALF;
    for (int64_t row = row0; row < row1; ++row) {
        for (int64_t column = column0; column < column1; ++column) {
            const unsigned c = (unsigned)column, r = (unsigned)row;
            const float left = rect[0] + CELL * (float)c, top = rect[3] - CELL * (float)r;
            const Vec3 a = {left, top, lattice.At(c, r)}, b = {left + CELL, top, lattice.At(c + 1, r)};
            const Vec3 cc = {left, top - CELL, lattice.At(c, r + 1)};
            const Vec3 d = {left + CELL, top - CELL, lattice.At(c + 1, r + 1)};
            float travel;
            if (SweptBallHitsTriangle(start, radius, down, LIFT_HEIGHT, a, b, cc, &travel))
                best = std::fmin(best, travel);
            if (SweptBallHitsTriangle(start, radius, down, LIFT_HEIGHT, cc, b, d, &travel))
                best = std::fmin(best, travel);
        }
    }
    if (best == HUGE_VALF) return p;
    return {p.x, p.y, p.z - LIFT_HEIGHT + best};
}

} // namespace IGmCam
