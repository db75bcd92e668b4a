/*
 * Keeps, for each link, a grid of cells that list the ids of the agents whose rectangles cover
 * them. CellUpdate derives an agent's rectangle from its point and radius, MapMove carries the id
 * from the old cells to the new ones, and the queries read the cells under a clamped rectangle.
 * Rectangles are half-open: x1 and y1 are the first cells outside. The rectangle stored in the
 * agent records where its id lies, so it must change together with the cells. CellUpdate also
 * predicts when a moving agent next reaches the edge of its rectangle.
 */
#include <algorithm>
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Agent/AgentLocal.h"

using namespace IAgent;

static unsigned CellCount(const CellRect& dims) {
    return (unsigned)((dims.y1 - dims.y0) * (dims.x1 - dims.x0));
}

void IAgent::MapSetDims(AgMap* map, const CellRect& dims) {
    map->m_dims = dims;
    unsigned count = CellCount(dims);
    for (CellLink& link : map->links) {
        unsigned old = link.cells.Count();
        // The lists past the new count are freed before SetCount drops their slots; the slots it
        // adds are constructed in place before use.
        for (unsigned index = count; index < old; ++index)
            link.cells[index].Free();
        link.cells.SetCount(count);
        for (unsigned index = old; index < count; ++index)
            new (&link.cells[index]) TArray<AgentId>;
    }
}

void IAgent::MapFree(AgMap* map) {
    for (CellLink& link : map->links) {
        for (unsigned index = 0; index < link.cells.Count(); ++index)
            link.cells[index].Free();
        link.cells.Free();
    }
}

// The square of side 2 * radius around the point lies strictly inside: a square touching a cell boundary takes the
// cell beyond it too.
CellRect IAgent::MapCellRect(const AgentPoint& point, float radius) {
    const AgentVec2& p = point.position;
    // In cell units, a span from 2 to 3.5 gives ceil(2) - 1 = 1 and floor(3.5) + 1 = 4, so cells
    // 1, 2 and 3.
    return {MathCeil((p.x - radius) / CELL_SIZE) - 1, MathCeil((p.y - radius) / CELL_SIZE) - 1,
            MathFloor((p.x + radius) / CELL_SIZE) + 1, MathFloor((p.y + radius) / CELL_SIZE) + 1};
}

static int ClampInt(int value, int low, int high) {
    return value < low ? low : value > high ? high : value;
}

static CellRect Clamp(const AgMap* map, const CellRect& rect) {
    ASSERT(rect.x1 >= rect.x0);
    ASSERT(rect.y1 >= rect.y0);
    const CellRect& dims = map->m_dims;
    // Each edge is clamped by itself, so a rectangle wholly outside collapses to an empty one on
    // the border: with columns 0 to 10, 12..15 becomes 10..10.
    CellRect clamped = {ClampInt(rect.x0, dims.x0, dims.x1), ClampInt(rect.y0, dims.y0, dims.y1),
                        ClampInt(rect.x1, dims.x0, dims.x1), ClampInt(rect.y1, dims.y0, dims.y1)};
    ASSERT(clamped.x1 >= clamped.x0);
    ASSERT(clamped.y1 >= clamped.y0);
    return clamped;
}

static TArray<AgentId>* Cell(AgMap* map, unsigned link, int x, int y) {
    const CellRect& dims = map->m_dims;
    // Row by row from the grid's low corner: with x from -2 to 3 and y from -1, cell (0, 1) is 2 *
    // 5 + 2 = 12. The caller must have clamped x and y.
    return &map->links[link].cells[(unsigned)((y - dims.y0) * (dims.x1 - dims.x0) + (x - dims.x0))];
}

static bool IsEmpty(const CellRect& rect) {
    return rect.x0 == rect.x1 || rect.y0 == rect.y1;
}

static void CheckRect(const AgMap* map, unsigned link, const CellRect& rect) {
    ASSERT(link < LINKS);
    ASSERT(rect.x1 >= rect.x0);
    ASSERT(rect.y1 >= rect.y0);
    ASSERT(rect.x0 >= map->m_dims.x0);
    ASSERT(rect.y0 >= map->m_dims.y0);
    ASSERT(rect.x1 <= map->m_dims.x1);
    ASSERT(rect.y1 <= map->m_dims.y1);
}

// An empty rectangle covers no cell wherever it lies, so it needs no place in the grid.
static void Add(AgMap* map, unsigned link, AgentId id, const CellRect& rect) {
    if (IsEmpty(rect)) return;
    CheckRect(map, link, rect);
    for (int y = rect.y0; y < rect.y1; ++y) {
        for (int x = rect.x0; x < rect.x1; ++x)
            Cell(map, link, x, y)->Add(id);
    }
}

static void Remove(AgMap* map, unsigned link, AgentId id, const CellRect& rect) {
    if (IsEmpty(rect)) return;
    CheckRect(map, link, rect);
    for (int y = rect.y0; y < rect.y1; ++y) {
        for (int x = rect.x0; x < rect.x1; ++x) {
            // From the end: the agents that come and go soonest are the ones added last.
            TArray<AgentId>* cell = Cell(map, link, x, y);
            unsigned index = cell->Count();
            while (index && (*cell)[index - 1] != id)
                --index;
            ASSERT(index); // the agent's stored rectangle says it is here
            cell->DeleteUnordered(index - 1);
            if (!cell->Count()) cell->Free();
        }
    }
}

// Returns whether the covered cells changed. The stored rectangle must match the cells that hold
// the id, since Remove asserts on a cell without it; clamped edges fit its signed bytes because
// AgentSetWorldDims bounds the grid.
bool IAgent::MapMove(AgMap* map, unsigned link, AgentId id, CellRect8* stored, const CellRect& rect) {
    ASSERT(link < LINKS);
    CellRect clamped = Clamp(map, rect);
    if (IsEmpty(clamped)) clamped = {}; // stored as the zero rectangle, which need not lie in the grid
    CellRect old = {stored->x0, stored->y0, stored->x1, stored->y1};
    if (clamped == old) return false;
    Remove(map, link, id, old);
    Add(map, link, id, clamped);
    *stored = {(int8_t)clamped.x0, (int8_t)clamped.y0, (int8_t)clamped.x1, (int8_t)clamped.y1};
    return true;
}

void IAgent::MapQuery(const AgMap* map, TBitArray* result, unsigned link, const CellRect& rect) {
    CellRect clamped = Clamp(map, rect);
    CheckRect(map, link, clamped);
    // Earlier results are cleared first; one bit per id then reports an agent lying in several
    // cells once.
    result->Trunc(0);
    for (int y = clamped.y0; y < clamped.y1; ++y) {
        for (int x = clamped.x0; x < clamped.x1; ++x) {
            const TArray<AgentId>& cell = *Cell((AgMap*)map, link, x, y);
            for (unsigned index = 0; index < cell.Count(); ++index)
                BitArraySetBit(result, cell[index]);
        }
    }
}

// Counts list entries, not agents: one that covers 2 by 2 cells of the rectangle adds 4.
unsigned IAgent::MapCount(const AgMap* map, unsigned link, const CellRect& rect) {
    CellRect clamped = Clamp(map, rect);
    CheckRect(map, link, clamped);
    unsigned count = 0;
    for (int y = clamped.y0; y < clamped.y1; ++y) {
        for (int x = clamped.x0; x < clamped.x1; ++x)
            count += Cell((AgMap*)map, link, x, y)->Count();
    }
    return count;
}

bool IAgent::MapCovers(const AgMap* map, const CellRect8& stored, const CellRect& rect) {
    CellRect clamped = Clamp(map, rect);
    // Half-open ranges overlap only when the larger start is below the smaller end, so touching
    // edges do not count and the zero rectangle covers nothing.
    return std::max<int>(stored.x0, clamped.x0) < std::min<int>(stored.x1, clamped.x1) &&
           std::max<int>(stored.y0, clamped.y0) < std::min<int>(stored.y1, clamped.y1);
}

void IAgent::MapCheckPoint(const AgMap* map, const AgentPoint& point) {
    ASSERT(point.position.x >= map->m_dims.x0 * CELL_SIZE);
    ASSERT(point.position.x <= map->m_dims.x1 * CELL_SIZE);
    ASSERT(point.position.y >= map->m_dims.y0 * CELL_SIZE);
    ASSERT(point.position.y <= map->m_dims.y1 * CELL_SIZE);
}

// Distance along one axis from the agent's square to the edge of its rectangle in the direction of travel.
static float EdgeDistance(float position, float velocity, float radius, int low, int high) {
    return velocity > 0 ? high * CELL_SIZE - (position + radius) : (position - radius) - low * CELL_SIZE;
}

bool IAgent::CellUpdate(AgAgent* agent, unsigned time, const AgentPoint& point) {
    AgContext* context = GetContext();
    AgMap* map = &context->world[agent->m_world].map;
    // Cleared first, so an agent that stands still or is not placed is left without a cell event.
    agent->m_timeCellEvent = 0;
    // Link 1 would take the widest visibility radius; no factory gives one, so both links use the same radius.
    float radius = 0.5f * context->def[agent->m_agentDef].spacing + agent->m_boundingRadius;
    bool placed = AgentPointIsValid(point) && agent->IsInWorld();
    bool invisible = (agent->m_flags & AGENT_FLAG_INVISIBLE) != 0;
    CellRect rects[LINKS] = {};
    if (placed) {
        rects[1] = MapCellRect(point, radius);
        if (!invisible) rects[0] = rects[1];
    }
    bool changed = false;
    for (unsigned link = 0; link < LINKS; ++link) {
        const CellRect8& stored = agent->m_cellRect[link];
        // An exact match needs no call; at the border, where the stored rectangle was clamped,
        // MapMove finds out whether anything changed.
        if (!(rects[link] == CellRect{stored.x0, stored.y0, stored.x1, stored.y1}))
            changed |= MapMove(map, link, agent->agentId, &agent->m_cellRect[link], rects[link]);
    }
    if (!placed) return changed;

    // The event falls when the square, moving straight on, reaches the edge of either rectangle (before clamping).
    // Link 0 has link 1's rectangle or, invisible, none.
    const CellRect& rect = rects[1];
    unsigned delay = 0;
    const float velocity[2] = {agent->m_velocity.x, agent->m_velocity.y};
    const float distance[2] = {EdgeDistance(point.position.x, velocity[0], radius, rect.x0, rect.x1),
                               EdgeDistance(point.position.y, velocity[1], radius, rect.y0, rect.y1)};
    for (unsigned axis = 0; axis < 2; ++axis) {
        if (velocity[axis] == 0) continue;
        // A distance of 50 at 200 units per second gives 250 ms. A negative distance counts as 0,
        // and the negated test below caps NaN as well as large values.
        float ms = (distance[axis] > 0 ? distance[axis] : 0) * 1000 / std::fabs(velocity[axis]);
        if (!(ms < TIME_CHECK_CAP)) ms = TIME_CHECK_CAP;
        unsigned t = (unsigned)MathCeil(ms);
        // A delay of 0 means no event, so an edge already reached is looked at again after 1 ms.
        if (!t) t = 1;
        if (!delay || t < delay) delay = t;
    }
    if (delay) agent->m_timeCellEvent = EventTime(time + delay);
    return changed;
}
