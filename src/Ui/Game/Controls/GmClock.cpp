/*
 * Turns the elapsed share of a time span into an angle and rewrites the triangles that cover the
 * rest of the rectangle. CreateModel, Set and Advance all end in Rebuild, which writes to the
 * clock's dynaset. Init comes first and is paired with one Release, because s_count decides when
 * the shared material is made and closed.
 */
#include "Ui/Game/Controls/GmClock.h"

#include <cmath>
#include <initializer_list>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"

namespace {

constexpr uint32_t CLOCK_FVF = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0;
constexpr uint32_t CLOCK_COLOR = 0xA0000000, CLOCK_MATERIAL_FLAGS = 0x20003E0;
constexpr float PI = 3.14159265f;

struct Vertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(Vertex) == 24);

// Each row ends an eighth-turn sector: its angle bound, the tangent of its corner and the side the hand is on.
struct Row {
    float bound, cornerTangent;
    unsigned side;
};
// Angles run clockwise from the top centre. Tangents of 1 and -1 reach the corners of a square,
// and the last row closes the fan at the top centre.
constexpr Row kRows[] = {{PI / 4, 1, 3}, {3 * PI / 4, -1, 2}, {5 * PI / 4, 1, 1}, {7 * PI / 4, -1, 0}, {2 * PI, 0, 3}};
constexpr unsigned ROWS = sizeof kRows / sizeof kRows[0];

HGrMaterial s_material;
unsigned s_count;

} // namespace

// t is the tangent of the angle from the vertical, so the upright sides divide by it and must not
// get zero. For a square from 0 to 64, side 2 with t = 1 gives the corner (64, 64).
Vec2 GmClockSidePoint(const MathRect& rect, unsigned side, float t) {
    ASSERT(MathRectIsValid(rect));
    float e = (rect.x1 - rect.x0) / 2, f = (rect.y1 - rect.y0) / 2;
    switch (side) {
    case 0: return {rect.x0, rect.y0 + f - e / t};
    case 1: return {rect.x0 + e - f * t, rect.y0};
    case 2: return {rect.x1, rect.y0 + f + e / t};
    case 3: return {rect.x0 + e + f * t, rect.y1};
    default: ASSERT_TEXT(false, "No valid case for switch variable 'side'"); return {};
    }
}

void GmClock::Init(float seconds) {
    m_elapsed = 0;
    m_rect = {};
    m_seconds = seconds;
    m_dynaset = GrDynasetCreate(CLOCK_FVF, 0);
    if (!s_count++) s_material = GrMaterialCreateSolid(&CLOCK_COLOR, CLOCK_MATERIAL_FLAGS, 0);
}

void GmClock::Release() {
    HandleClose(m_dynaset);
    m_dynaset = nullptr;
    ASSERT(s_count);
    if (!--s_count) {
        HandleClose(s_material);
        s_material = nullptr;
    }
}

// Needs Init for the dynaset and material. The model draws from the dynaset, so later changes show
// without a new model.
HGrModel GmClock::CreateModel(const MathRect& rect) {
    m_rect = rect;
    Rebuild();
    HGrGeoset geoset = (HGrGeoset)m_dynaset;
    HGrModel model = GrModelCreate(1, &geoset, &s_material, nullptr, nullptr);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    GrModelSetLayer(model, 6);
    return model;
}

void GmClock::Set(float elapsedSeconds, float seconds) {
    ASSERT(elapsedSeconds <= seconds);
    m_elapsed = elapsedSeconds;
    m_seconds = seconds;
    Rebuild();
}

bool GmClock::Advance(float seconds) {
    // Clamped to the total: 9 of 10 seconds plus 2 gives 10, and the result is false.
    m_elapsed = std::min(m_elapsed + seconds, m_seconds);
    Rebuild();
    return m_seconds > m_elapsed;
}

void GmClock::Rebuild() {
    float angle = m_elapsed / m_seconds * 2 * PI;
    unsigned first = 0;
    // Past a full turn, or no number at all (0 / 0): the last fan stays.
    while (first < ROWS && !(kRows[first].bound > angle))
        ++first;
    if (first == ROWS) return;
    unsigned n = ROWS - first;
    Vertex* v = (Vertex*)GrDynasetLockVertices(m_dynaset, 3 * n);
    const MathRect& r = m_rect;
    Vec2 centre = {r.x0 + (r.x1 - r.x0) / 2, r.y0 + (r.y1 - r.y0) / 2};
    // At a quarter elapsed the angle is a quarter turn, so the fan starts in row 1 with the hand
    // at the middle of the right side and has four triangles, 12 vertices.
    Vec2 previous = GmClockSidePoint(r, kRows[first].side, std::sin(angle) / std::cos(angle));
    for (unsigned j = first; j < ROWS; ++j) {
        Vec2 corner = GmClockSidePoint(r, kRows[j].side, kRows[j].cornerTangent);
        for (Vec2 p : {centre, previous, corner})
            *v++ = {p.x, p.y, 0, 0xFFFFFFFF, 0.5f, 0.5f};
        previous = corner;
    }
    GrDynasetUnlockVertices(m_dynaset, {r.x0, r.y0, 0}, {r.x1, r.y1, 0});
}
