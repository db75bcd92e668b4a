/*
 * Draws the border between two sides on the world map as textured ribbons. Owned locations become
 * control points whose influence fades with distance; for each side, the field "own influence less
 * the other's" is sampled on a grid, its zero line is traced into chains of nodes, and each chain
 * is widened into a strip of quads. Changes to points or settings just mark both sides dirty.
 * CMapFrontiers feeds in the owners through Refresh, and BuildModels rebuilds the dirty sides and
 * hands out model handles, so Refresh has to come first for a new owner to show.
 */
#include "Ui/Game/Map/GmMapFrontier.h"

#include <algorithm>
#include <cmath>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Ui/Game/Map/GmMapHelpers.h"

namespace {

// The one world with a frontier. For any other, the constructor, Refresh and BuildModels return
// early, and the handles stay unused.
constexpr unsigned FRONTIER_WORLD = 2;
constexpr float RIBBON_WIDTH = 32;
constexpr float RIBBON_U_WRAP = 1000;
constexpr float RIBBON_U_SCALE = 0.5f;
// Below this distance a control point's direction is undefined: it adds its influence, no gradient.
constexpr float GRADIENT_MIN_DISTANCE = 1e-6f;
constexpr unsigned RIBBON_VERTEX_FVF = 0x109;
// Tested before each segment, which adds at most four vertices: from 65532 the count can reach
// 65536, whose last index, 65535, still fits.
constexpr unsigned RIBBON_VERTEX_LIMIT = 65536 - 4; // 16-bit indices
const uint32_t SIDE_TEXTURE_FILES[MAP_FRONTIER_SIDES] = {265588, 265590};

Vec2 Add(Vec2 a, Vec2 b) {
    return {a.x + b.x, a.y + b.y};
}
Vec2 Sub(Vec2 a, Vec2 b) {
    return {a.x - b.x, a.y - b.y};
}
Vec2 Scale(Vec2 a, float s) {
    return {a.x * s, a.y * s};
}
Vec2 Lerp(Vec2 a, Vec2 b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}
float Length(Vec2 a) {
    return std::sqrt(a.x * a.x + a.y * a.y);
}
// A NaN on either side compares false, so the setters treat such a value as changed.
bool Near(float a, float b, float tolerance) {
    return std::fabs(a - b) <= tolerance;
}

} // namespace

// The zero contour of one side's value, traced in one scan over the raster: one row of samples and of the chain
// ends waiting on the cells' top edges is kept.
class CMapFrontier::CTracer {
public:
    // Nodes link by index, with -1 for no neighbour, so the links hold when the array grows and
    // moves.
    TArray<Node> nodes;
    TArray<int> chains; // the head of each chain once Finish ran

    // The caller has worked out the position. Gradient and other influence are blended between the
    // two samples with the same t, where 0 is a and 1 is b.
    int NewNode(Vec2 position, const Sample& a, const Sample& b, float t) {
        Node* node = nodes.Push();
        *node = {position, Lerp(a.gradient, b.gradient, t), a.other + (b.other - a.other) * t, -1, -1};
        return (int)nodes.Count() - 1;
    }

    // Links a cell's crossings with the chain ends that arrive from below and from the left; the ends leaving
    // through its right and top edges come back.
    void LinkCell(int below, int left, int right, int top, int* outRight, int* outTop) {
        *outRight = *outTop = -1;
        // Two arriving ends meet in this cell. Both chains may already have an entry in chains,
        // which then holds two for one line until Finish sorts it out.
        if (below >= 0 && left >= 0) {
            Join(below, left);
        } else if (int arriving = below >= 0 ? below : left; arriving >= 0) {
            // A single arriving end leaves by the right edge if that has a crossing, otherwise by
            // the top. The exit used is set to -1 so that the code below does not start a new
            // chain with it.
            if (right >= 0) {
                Join(arriving, right);
                *outRight = right;
                right = -1;
            } else if (top >= 0) {
                Join(arriving, top);
                *outTop = top;
                top = -1;
            }
        }
        // Crossings left over here begin a new chain. If both are left they are joined to each
        // other, and the entry for right is enough for the pair.
        if (right >= 0) {
            *outRight = right;
            chains.Add(right);
        }
        if (top >= 0) {
            *outTop = top;
            if (right >= 0)
                Join(right, top);
            else
                chains.Add(top);
        }
    }

    // Each chain once, from its head; a closed chain from its lowest node (y, then x), so that the ribbons do not
    // depend on the order the nodes were made in.
    void Finish() {
        for (unsigned i = 0; i < chains.Count(); ++i) {
            int entry = chains[i], head = entry;
            // Walks back until there is no predecessor (an open chain) or until the next step
            // would return to the entry (a closed one).
            while (nodes[head].prev >= 0 && nodes[head].prev != entry)
                head = nodes[head].prev;
            if (nodes[head].prev == entry) { // closed
                head = entry;
                for (int n = nodes[entry].next; n != entry; n = nodes[n].next)
                    if (Lower(n, head)) head = n;
            }
            chains[i] = head;
        }
        // Entries of the same chain now hold the same head, and sorting brings them together as
        // std::unique needs: heads 0, 7, 0 become 0, 7, and each ribbon is drawn once.
        std::sort(chains.Ptr(), chains.Term());
        chains.Trunc((unsigned)(std::unique(chains.Ptr(), chains.Term()) - chains.Ptr()));
    }

private:
    bool Lower(int a, int b) const {
        const Vec2 &p = nodes[a].position, &q = nodes[b].position;
        return p.y < q.y || (p.y == q.y && p.x < q.x);
    }
    // Turns the chain that ends at the node around, so that a tail becomes a head and a head a tail.
    void Reverse(int end) {
        bool fromTail = nodes[end].next < 0;
        for (int n = end; n >= 0;) {
            Node& node = nodes[n];
            // The link to follow is read before the swap, after which it sits in the other field.
            int following = fromTail ? node.prev : node.next;
            std::swap(node.prev, node.next);
            n = following;
        }
    }
    // Two chain ends become neighbours; the same chain's two ends close it.
    void Join(int a, int b) {
        // To link a before b, a must be a tail and b a head. The cases: already so; the other way
        // round, so swap the names; two tails, so turn b's chain; two heads, so turn a's. The ends
        // of one chain are a tail and a head, so closing it needs no turning.
        if (nodes[a].next < 0 && nodes[b].prev < 0) {
        } else if (nodes[b].next < 0 && nodes[a].prev < 0) {
            std::swap(a, b);
        } else if (nodes[a].next < 0) {
            Reverse(b);
        } else {
            Reverse(a);
        }
        nodes[a].next = b;
        nodes[b].prev = a;
    }
};

CMapFrontier::CMapFrontier() {
    SetFalloff(1, 0, 1000, 0);
}

void CMapFrontier::MarkDirty() {
    // Both sides go stale together, because each side's field is computed from the points of both.
    for (bool& dirty : m_dirty)
        dirty = true;
}

void CMapFrontier::SetFalloff(float nearScale, float falloffStartDistance, float falloffEndDistance, float bias) {
    // Equal distances would divide by zero in the slope below.
    ASSERT(falloffStartDistance < falloffEndDistance);
    // Comes to 1 / nearScale. A scale of 20 gives 0.05, and influence 1 / (d x 0.05 + 1) falls to
    // one half at distance 20.
    float k = 0.5f / (nearScale * 0.5f);
    if (m_endSquared && Near(k, m_k, 0.01f) && Near(falloffStartDistance, m_falloffStartDistance, 0.01f) &&
        Near(falloffEndDistance, m_falloffEndDistance, 0.01f) && Near(bias, m_bias, 0.0001f))
        return;
    m_k = k;
    m_falloffStartDistance = falloffStartDistance;
    m_falloffEndDistance = falloffEndDistance;
    m_bias = bias;
    m_endSquared = falloffEndDistance * falloffEndDistance;
    // From the start distance a straight ramp takes over from the curve. With scale 20 and
    // distances 500 and 1000, m_m0 is 1 / 26 = 0.0385, the slope 0.0000769 and the offset 0.0769:
    // at 500 the ramp gives 0.0385, just where the curve ends, and at 1000 it gives 0.
    m_m0 = 1 / (falloffStartDistance * k + 1);
    m_slope = m_m0 / (falloffEndDistance - falloffStartDistance);
    m_offset = falloffEndDistance * m_slope;
    MarkDirty();
}

void CMapFrontier::SetCellSize(float cellSize) {
    if (Near(cellSize, m_cellSize, 0.01f)) return;
    m_cellSize = cellSize;
    MarkDirty();
}

void CMapFrontier::SetAlphaThresholds(float low, float high) {
    if (Near(low, m_alphaLow, 0.01f) && Near(high, m_alphaHigh, 0.01f)) return;
    m_alphaLow = low;
    m_alphaHigh = high;
    MarkDirty();
}

void CMapFrontier::SetControlPoint(MissionId mission, unsigned side, Vec2 position) {
    ASSERT(side < MAP_FRONTIER_SIDES);
    // A position that is not finite would spoil the raster's bounds. The point is turned down, and
    // one already stored for this location stays as it was.
    if (!std::isfinite(position.x) || !std::isfinite(position.y)) {
        LogMsg(LOG_TYPE_ERROR, u"Frontier: location %u has no usable position", mission);
        return;
    }
    unsigned index;
    // Points are kept sorted by mission, one for each. When none is found, index is where the new
    // one belongs.
    ControlPoint* point = m_points.FindSorted(mission, &index);
    if (point && point->side == side && Near(point->position.x, position.x, 0.001f) &&
        Near(point->position.y, position.y, 0.001f))
        return;
    if (!point) point = m_points.InsertAt(index);
    *point = {mission, side, position};
    MarkDirty();
}

void CMapFrontier::RemoveControlPoint(MissionId mission) {
    unsigned index;
    if (!m_points.FindSorted(mission, &index)) return;
    // The ordered delete keeps the array sorted, which FindSorted depends on.
    m_points.DeleteOrdered(index);
    MarkDirty();
}

// Adds up the influence of the side's own points and of the other's, presses each sum into 0 to 1
// and subtracts. Sums of 3 and 1 give 0.75 - 0.5 = 0.25, inside the side's land; equal sums with
// no bias give 0, the border itself.
CMapFrontier::Sample CMapFrontier::Evaluate(unsigned side, Vec2 point) const {
    float influence[MAP_FRONTIER_SIDES] = {};
    Vec2 gradient[MAP_FRONTIER_SIDES] = {};
    for (unsigned i = 0; i < m_points.Count(); ++i) {
        const ControlPoint& cp = m_points[i];
        Vec2 toPoint = Sub(cp.position, point);
        float d2 = toPoint.x * toPoint.x + toPoint.y * toPoint.y;
        // Points out of reach are skipped without a root. The ramp ends at 0 at this distance, so
        // the field has no step there.
        if (d2 >= m_endSquared) continue;
        float d = std::sqrt(d2), value, factor;
        if (d < m_falloffStartDistance) {
            value = 1 / (d * m_k + 1);
            // The derivative of the curve above. It is negative and is multiplied with the
            // direction towards the point, so the stored gradient points away from the side's own
            // points and, after the subtraction below, towards the other's.
            factor = -(m_k * value * value);
        } else {
            value = m_offset - d * m_slope;
            factor = -m_slope;
        }
        unsigned own = cp.side == side ? 0 : 1;
        influence[own] += value;
        if (d >= GRADIENT_MIN_DISTANCE) gradient[own] = Add(gradient[own], Scale(toPoint, factor / d));
    }
    float own = influence[0], other = influence[1];
    float c = 1 - 1 / (own + 1), f = 1 - 1 / (other + 1);
    Vec2 grad = {0, 0};
    // Where a side has no influence its share of the direction is undefined: it adds none.
    if (own > 0) grad = Scale(gradient[0], c / own);
    if (other > 0) grad = Sub(grad, Scale(gradient[1], f / other));
    return {c - f - m_bias, grad, other};
}

// The raster covers every point's reach; sample (c, r) is at low + (c, r) x the cell size, from (1, 1).
void CMapFrontier::Raster(Vec2* corner, unsigned* columns, unsigned* rows) const {
    float reach = std::isnan(m_falloffEndDistance) ? 1000 : m_falloffEndDistance;
    // Needs at least one point. BuildRibbons and the test functions return before this when there
    // are none.
    Vec2 low = m_points[0].position, high = low;
    for (unsigned i = 0; i < m_points.Count(); ++i) {
        low = {std::min(low.x, m_points[i].position.x), std::min(low.y, m_points[i].position.y)};
        high = {std::max(high.x, m_points[i].position.x), std::max(high.y, m_points[i].position.y)};
    }
    // Beyond the reach there is no influence and so no border. A single point with reach 1000 and
    // cells of 25 gives 2000 / 25 = 80 columns and rows.
    low = Sub(low, {reach, reach});
    high = Add(high, {reach, reach});
    *corner = low;
    *columns = (unsigned)std::ceil((high.x - low.x) / m_cellSize);
    *rows = (unsigned)std::ceil((high.y - low.y) / m_cellSize);
}

// The crossings of one side's zero contour, linked into chains.
void CMapFrontier::Trace(unsigned side, CTracer* tracer) const {
    Vec2 low;
    unsigned columns, rows;
    Raster(&low, &columns, &rows);
    TArray<Sample> below, current;
    TArray<int> belowHooks, topHooks;
    below.SetCount(columns + 1);
    current.SetCount(columns + 1);
    belowHooks.SetCount(columns + 1);
    topHooks.SetCount(columns + 1);
    // Column 0 and the row below the first stay at value 0. A product with 0 is not negative, so
    // the raster's left and bottom rims make no crossings and need no special case.
    for (unsigned c = 0; c <= columns; ++c) {
        below[c] = current[c] = {};
        belowHooks[c] = topHooks[c] = -1;
    }
    const float cell = m_cellSize;
    for (unsigned r = 1; r <= rows; ++r) {
        float y = low.y + (float)r * cell;
        int leftHook = -1;
        for (unsigned c = 1; c <= columns; ++c) {
            float x = low.x + (float)c * cell;
            Sample s = Evaluate(side, {x, y});
            const Sample &b = below[c], &l = current[c - 1];
            int right = -1, top = -1;
            // The border crosses an edge where the signs at its two ends differ; this edge is the
            // cell's right one, from the row below up to this row. A sample of exactly 0 makes no
            // crossing.
            if (b.value * s.value < 0) {
                // The place where the straight line between the samples is 0: with -1 below and 3
                // here, t is 0.25, and the node lies a quarter of a cell above the lower sample.
                float t = -b.value / (s.value - b.value);
                right = tracer->NewNode({x, y - (1 - t) * cell}, b, s, t);
            }
            if (l.value * s.value < 0) {
                float t = -l.value / (s.value - l.value);
                top = tracer->NewNode({x - (1 - t) * cell, y}, l, s, t);
            }
            // leftHook goes in by value and comes back as this cell's right end, which is the left
            // one of the next cell. The top end waits in topHooks for the row above.
            tracer->LinkCell(belowHooks[c], leftHook, right, top, &leftHook, &topHooks[c]);
            current[c] = s;
        }
        for (unsigned c = 0; c <= columns; ++c) {
            below[c] = current[c];
            belowHooks[c] = topHooks[c];
        }
    }
    tracer->Finish();
}

void CMapFrontier::BuildRibbons(unsigned side, GmMapRibbons* ribbons) const {
    // Emptied first, so a frontier without points gives empty ribbons, and BuildModels then makes
    // no model.
    ribbons->vertices.Trunc(0);
    ribbons->indices.Trunc(0);
    if (!m_points.Count()) return;
    CTracer tracer;
    tracer.chains.SetGrowthStep(64);
    Trace(side, &tracer);
    for (unsigned i = 0; i < tracer.chains.Count(); ++i)
        EmitChain(tracer.nodes, tracer.chains[i], ribbons);
}

#ifdef VANDREL_TEST_HOOKS
void CMapFrontier::RasterForTest(unsigned side, Vec2* origin, unsigned* columns, unsigned* rows,
                                 TArray<float>* values) const {
    values->Trunc(0);
    *columns = *rows = 0;
    // With no points, the counts are 0 and the origin is left unwritten.
    if (!m_points.Count()) return;
    Vec2 low;
    Raster(&low, columns, rows);
    *origin = {low.x + m_cellSize, low.y + m_cellSize};
    for (unsigned r = 1; r <= *rows; ++r)
        for (unsigned c = 1; c <= *columns; ++c)
            values->Add(Evaluate(side, {low.x + (float)c * m_cellSize, low.y + (float)r * m_cellSize}).value);
}

void CMapFrontier::CrossingsForTest(unsigned side, TArray<Vec2>* crossings) const {
    crossings->Trunc(0);
    if (!m_points.Count()) return;
    CTracer tracer;
    Trace(side, &tracer);
    for (unsigned i = 0; i < tracer.nodes.Count(); ++i)
        crossings->Add(tracer.nodes[i].position);
}
#endif

void CMapFrontier::EmitChain(const TArray<Node>& nodes, int head, GmMapRibbons* ribbons) const {
    TArray<int> order;
    bool closed = false;
    for (int n = head; n >= 0;) {
        order.Add(n);
        n = nodes[n].next;
        // A closed chain has no end marker, so coming back to the head is what stops the walk.
        if (n == head) {
            closed = true;
            break;
        }
    }
    // Each node's offset across the line; a node without a usable direction takes its chain neighbour's.
    TArray<Vec2> offsets;
    offsets.SetCount(order.Count());
    int lastValid = -1;
    for (unsigned i = 0; i < order.Count(); ++i) {
        Vec2 g = nodes[order[i]].gradient;
        float length = Length(g);
        if (std::isfinite(length) && length > 0) {
            // The gradient points to the other side, so the minus lays the ribbon on this side's
            // own land. Dividing by the length makes each offset 32 long however steep the field
            // is.
            offsets[i] = Scale(g, -RIBBON_WIDTH / length);
            lastValid = (int)i;
        } else if (lastValid >= 0) {
            offsets[i] = offsets[lastValid];
        } else {
            // Nothing earlier to copy from yet: NaN marks the node for the backward pass.
            offsets[i] = {NAN, NAN};
        }
    }
    // No node has a direction, so there is no ribbon to draw. Past this point the last node's
    // offset is certain to be set, which keeps offsets[i + 1] below within the array.
    if (lastValid < 0) return;
    for (unsigned i = order.Count(); i-- > 0;)
        if (std::isnan(offsets[i].x)) offsets[i] = offsets[i + 1];

    // Opacity follows the other side's influence, so the border fades out where no rival is near.
    // With thresholds 0.17 and 0.18, a value of 0.175 gives about 127. Equal thresholds are caught
    // by the two tests and do not reach the division.
    auto alpha = [&](int n) -> unsigned {
        float other = nodes[n].other;
        if (other <= m_alphaLow) return 0;
        if (other >= m_alphaHigh) return 255;
        return (unsigned)std::floor((other - m_alphaLow) / (m_alphaHigh - m_alphaLow) * 255);
    };
    auto emit = [&](Vec2 p, unsigned a, float u, float v) {
        ribbons->vertices.Add({p.x, p.y, 0, a << 24 | 0xFFFFFF, u, v});
    };
    // A closed chain has one segment more, from its last node back to the first. An open chain of
    // one node has none.
    unsigned segments = closed ? order.Count() : order.Count() - 1;
    float u = 0;
    bool restart = true;
    for (unsigned s = 0; s < segments; ++s) {
        if (ribbons->vertices.Count() > RIBBON_VERTEX_LIMIT) {
            LogMsg(LOG_TYPE_ERROR, u"Frontier: ribbons cut at %u vertices", ribbons->vertices.Count());
            return;
        }
        unsigned j = (s + 1) % order.Count();
        int n = order[s], m = order[j];
        Vec2 pn = nodes[n].position, pm = nodes[m].position, on = offsets[s], om = offsets[j];
        // Keeps the texture coordinate small on long borders. The next quad cannot share the last
        // pair of vertices, which carry the old u, so the strip starts afresh.
        if (u > RIBBON_U_WRAP) {
            u -= RIBBON_U_WRAP;
            restart = true;
        } else if (u < -RIBBON_U_WRAP) {
            u += RIBBON_U_WRAP;
            restart = true;
        }
        // Length and width are both taken at the middle of the strip, so the picture keeps its
        // proportions in bends. On a straight run 32 wide, a step of 64 moves u by 64 / 32 x 0.5 =
        // 1.
        float across = Length(Scale(Add(on, om), 0.5f));
        float along = Length(Sub(Add(pm, Scale(om, 0.5f)), Add(pn, Scale(on, 0.5f))));
        float u2 = u + (across > 0 ? along / across * RIBBON_U_SCALE : 0);
        unsigned an = alpha(n), am = alpha(m);
        if (an || am) {
            // The opening pair is written at the start of a strip; later quads reuse the last two
            // vertices of the one before.
            if (restart) {
                emit(Add(pn, on), an, u, 1);
                emit(pn, an, u, 0);
                restart = false;
            }
            emit(Add(pm, om), am, u2, 1);
            emit(pm, am, u2, 0);
            // The quad is made of the last four vertices: outer and line vertex of the near node,
            // then of the far one. The triangles are 0, 1, 2 and 2, 1, 3.
            uint16_t v0 = (uint16_t)(ribbons->vertices.Count() - 4);
            const uint16_t quad[6] = {
                v0, (uint16_t)(v0 + 1), (uint16_t)(v0 + 2), (uint16_t)(v0 + 2), (uint16_t)(v0 + 1), (uint16_t)(v0 + 3)};
            for (uint16_t index : quad)
                ribbons->indices.Add(index);
        } else {
            // Both ends are invisible, so nothing is drawn, and the next visible segment has to
            // write its own opening pair.
            restart = true;
        }
        // Moves on even over skipped segments, so the pattern does not depend on which parts are
        // visible.
        u = u2;
    }
}

CMapFrontiers::CMapFrontiers(unsigned world) : m_world(world) {
    if (world != FRONTIER_WORLD) return;
    for (unsigned side = 0; side < MAP_FRONTIER_SIDES; ++side) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(SIDE_TEXTURE_FILES[side], path);
        HGrTexture texture = GrTextureLoad(path, 0);
        const uint32_t bufferOp = 7;
        const unsigned stages = 2;
        const uint32_t argFlags[2] = {35, 8}, colorOps[2] = {0, 16}, alphaOps[2] = {13, 13}, texFlags[2] = {0x100, 0};
        const int32_t texArray[2] = {0, -1};
        const HGrTexture textures[2] = {texture, nullptr};
        m_materials[side] = GrMaterialCreatePasses(1, &bufferOp, &stages, 2, argFlags, textures, colorOps, alphaOps,
                                                   texFlags, texArray, nullptr, 0x30003E0, 0);
        if (!GrDeviceValidateMaterial(nullptr, m_materials[side])) {
            // A device without the two-stage blend draws the ribbon's picture alone.
            HandleClose(m_materials[side]);
            const uint32_t op = 7, flags = 0x142;
            m_materials[side] = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0x20003E0, 0);
        }
        // Closed after both attempts, as the simpler material needs the texture too.
        HandleCloseSafe(texture);
    }
    m_frontier.SetFalloff(20, 500, 1000, 0);
    m_frontier.SetCellSize(25);
    m_frontier.SetAlphaThresholds(0.17f, 0.18f);
    Refresh();
}

CMapFrontiers::~CMapFrontiers() {
    // The handles may be null, in other worlds or for a side without a ribbon, hence the safe form
    // of closing.
    for (unsigned side = 0; side < MAP_FRONTIER_SIDES; ++side) {
        HandleCloseSafe(m_models[side]);
        HandleCloseSafe(m_materials[side]);
    }
}

// Goes through all the world's locations and passes on their present owners. It can be called
// often: points that have not changed leave the frontier clean, and no model is rebuilt.
void CMapFrontiers::Refresh() {
    if (m_world != FRONTIER_WORLD) return;
    unsigned count;
    const MissionId* missions = ConstMissionGetWorldMissions(m_world, &count);
    for (unsigned i = 0; i < count; ++i) {
        const MissionClientData* data = ConstMissionGetClientData(missions[i]);
        // A location with either coordinate at 0 is left out of the frontier.
        if (!data->mapX || !data->mapY) continue;
        unsigned owner = GmMapGetLocationOwner(missions[i]);
        // Without an owner the location gives up its point. Otherwise it enters with y negated, so
        // a map y of 300 is stored as -300.
        if (owner == MAP_OWNER_NONE)
            m_frontier.RemoveControlPoint(missions[i]);
        else
            m_frontier.SetControlPoint(missions[i], owner, {(float)data->mapX, -(float)data->mapY});
    }
}

// Appends up to one model for each side to an empty list. Models are kept between calls and
// rebuilt when their side is dirty.
void CMapFrontiers::BuildModels(TArray<HGrModel>* models) {
    ASSERT_TEXT(models, "frontierModels");
    ASSERT_TEXT(!models->Count(), "!frontierModels->Count()");
    if (m_world != FRONTIER_WORLD) return;
    for (unsigned side = 0; side < MAP_FRONTIER_SIDES; ++side) {
        if (m_frontier.IsDirty(side)) {
            HandleCloseSafe(m_models[side]);
            // Cleared because the ribbons may turn out empty; the closed handle would otherwise be
            // handed out below.
            m_models[side] = nullptr;
            GmMapRibbons ribbons;
            m_frontier.BuildRibbons(side, &ribbons);
            if (ribbons.indices.Count()) {
                HGrGeoset geoset = GrGeosetCreate(ribbons.vertices.Count(), RIBBON_VERTEX_FVF, ribbons.vertices.Ptr(),
                                                  ribbons.indices.Count(), ribbons.indices.Ptr(), 0);
                m_models[side] = GrModelCreate(1, &geoset, &m_materials[side], nullptr, nullptr);
                HandleClose(geoset);
            }
            // Cleared even when no model came out, so that an empty side is not traced again at
            // each call.
            m_frontier.ClearDirty(side);
        }
        // The caller gets a handle of its own and has to close it; the one in m_models stays here
        // for the next call.
        if (m_models[side]) models->Add((HGrModel)HandleDuplicate(m_models[side]));
    }
}
