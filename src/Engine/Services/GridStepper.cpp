/*
 * Finds the cells under a line by intersecting it with cell edges. After Init, StartSegment or
 * StartRay sets the point, direction and length, and Enter moves an outside point onto the grid
 * and picks the first cell. Each successful Step crosses one edge: it advances the point, spends
 * length and shifts the four stored edges to the neighbour cell. Cell and edges describe the same
 * place, so they must change together.
 */
#include "Engine/Services/GridStepper.h"

#include <cmath>
#include <limits>

#include "Base/Rtl/RtlMath.h"

void CGridStepper::Init(const float rect[4], const unsigned dims[2]) {
    for (unsigned i = 0; i < 4; ++i)
        m_gridRect[i] = rect[i];
    m_gridDims[0] = dims[0];
    m_gridDims[1] = dims[1];
    m_clipped = false;
    // Both dims must be at least 1: they divide here, and Enter takes dims - 1 as the last index.
    m_cellSize[0] = (rect[2] - rect[0]) / (float)dims[0];
    m_cellSize[1] = (rect[3] - rect[1]) / (float)dims[1];
}

void CGridStepper::SetEdges(float x0, float y0, float x1, float y1) {
    // Each vector spans its whole edge, so a parameter s from 0 to 1 means a hit on the edge
    // itself.
    float w = x1 - x0, h = y1 - y0;
    m_edges[GRID_EDGE_TOP] = {{x0, y1}, {w, 0}};
    m_edges[GRID_EDGE_BOTTOM] = {{x1, y0}, {-w, 0}};
    m_edges[GRID_EDGE_LEFT] = {{x0, y0}, {0, h}};
    m_edges[GRID_EDGE_RIGHT] = {{x1, y1}, {0, -h}};
}

void CGridStepper::MoveEdges(unsigned axis, float delta) {
    for (GridEdge& edge : m_edges)
        edge.point[axis] += delta;
}

int CGridStepper::StartSegment(const float from[2], const float to[2]) {
    float dx = to[0] - from[0], dy = to[1] - from[1];
    float length = std::sqrt(dx * dx + dy * dy);
    if (length > 0) {
        m_dir[0] = dx / length;
        m_dir[1] = dy / length;
    } else {
        // A segment without length still gets its cell if it lies in the grid; Step then finds no
        // edge to cross.
        m_dir[0] = m_dir[1] = 0;
        length = 0;
    }
    m_remaining = length;
    m_point[0] = from[0];
    m_point[1] = from[1];
    return Enter();
}

static unsigned CellBound(float cells, bool up) {
    float value = up ? std::ceil(cells) : std::floor(cells);
    // A clip rectangle beside the grid gives no cells rather than a wrapped bound.
    if (!(value > 0)) return 0;
    // Converting a float beyond the unsigned range is undefined, so large values stop at this
    // bound.
    return value >= 4294967040.0f ? 0xFFFFFF00u : (unsigned)value;
}

int CGridStepper::StartRay(const float point[2], const float direction[2], const float clipRect[4]) {
    const float* g = m_gridRect;
    m_clipped = true;
    m_remaining = std::numeric_limits<float>::infinity();
    m_point[0] = point[0];
    m_point[1] = point[1];
    m_dir[0] = direction[0];
    m_dir[1] = direction[1];
    // Rows count down, so the clip's upper y gives the first row. With a grid from 0 to 100 in
    // cells of 10, a clip from 25 to 47 on both axes gives columns 2 to 5 and rows 5 to 8, ends
    // exclusive.
    m_clipCells[0] = CellBound((std::fmax(clipRect[0], g[0]) - g[0]) / m_cellSize[0], false);
    m_clipCells[1] = CellBound((g[3] - std::fmin(clipRect[3], g[3])) / m_cellSize[1], false);
    m_clipCells[2] = CellBound((std::fmin(clipRect[2], g[2]) - g[0]) / m_cellSize[0], true);
    m_clipCells[3] = CellBound((g[3] - std::fmax(clipRect[1], g[1])) / m_cellSize[1], true);
    return Enter();
}

int CGridStepper::Enter() {
    const float* g = m_gridRect;
    float x = m_point[0], y = m_point[1];
    // The top and right borders belong to the grid's last row and column: a line running along one of them crosses
    // no edge of the grid but the far one, so entering it there would skip every cell on its way.
    if (!(g[0] <= x && x <= g[2] && g[1] <= y && y <= g[3])) {
        if (m_dir[0] == 0 && m_dir[1] == 0) return 0;
        SetEdges(g[0], g[1], g[2], g[3]);
        static const unsigned order[4] = {GRID_EDGE_TOP, GRID_EDGE_BOTTOM, GRID_EDGE_RIGHT, GRID_EDGE_LEFT};
        // Starting from the remaining length rejects edges that the segment ends before; each hit
        // then lowers the limit, which leaves the nearest.
        float best = m_remaining;
        bool hit = false;
        for (unsigned i : order) {
            float s, t;
            if (!MathIntersectLines(m_edges[i].point, m_edges[i].vector, m_point, m_dir, &s, &t)) continue;
            if (!(s >= 0 && s <= 1 && t >= 0 && t <= best)) continue;
            best = t;
            hit = true;
        }
        if (!hit) return 0;
        m_remaining -= best;
        x = m_point[0] += best * m_dir[0];
        y = m_point[1] += best * m_dir[1];
    }
    // Rounding can leave the entry point just outside, where the unsigned cell index would be
    // wrong.
    x = m_point[0] = std::fmin(std::fmax(x, g[0]), g[2]);
    y = m_point[1] = std::fmin(std::fmax(y, g[1]), g[3]);
    unsigned column = MathFloorUnsigned((x - g[0]) / m_cellSize[0]);
    unsigned row = MathFloorUnsigned((g[3] - y) / m_cellSize[1]);
    // A point on the far border divides to one past the end: x = 100 with ten columns of 10 gives
    // 10, which becomes 9.
    m_cell[0] = column < m_gridDims[0] ? column : m_gridDims[0] - 1;
    m_cell[1] = row < m_gridDims[1] ? row : m_gridDims[1] - 1;
    if (m_clipped && !(m_clipCells[0] <= m_cell[0] && m_cell[0] < m_clipCells[2] && m_clipCells[1] <= m_cell[1] &&
                       m_cell[1] < m_clipCells[3]))
        return 0;
    float left = g[0] + m_cellSize[0] * (float)m_cell[0], top = g[3] - m_cellSize[1] * (float)m_cell[1];
    // Replaces the grid's outline, which the entry test may have left in the edges.
    SetEdges(left, top - m_cellSize[1], left + m_cellSize[0], top);
    return 1;
}

int CGridStepper::CrossEdge(unsigned edge) {
    float s, t;
    const GridEdge& e = m_edges[edge];
    if (!MathIntersectLines(e.point, e.vector, m_point, m_dir, &s, &t)) return 0;
    // A miss returns before the point or the remaining length changes, so Step can try another
    // edge.
    if (!(s >= 0 && s <= 1 && t >= 0 && t <= m_remaining)) return 0;
    m_point[0] += t * m_dir[0];
    m_point[1] += t * m_dir[1];
    m_remaining -= t;
    return 1;
}

int CGridStepper::Step() {
    bool crossed = false;
    // Only edges that the line heads towards are tested, since the one just crossed still lies at
    // distance 0. Through a corner, the row changes first and the next call can cross the side at
    // t = 0.
    if (m_dir[1] > 0 && CrossEdge(GRID_EDGE_TOP)) {
        --m_cell[1];
        MoveEdges(1, m_cellSize[1]);
        crossed = true;
    } else if (m_dir[1] < 0 && CrossEdge(GRID_EDGE_BOTTOM)) {
        ++m_cell[1];
        MoveEdges(1, -m_cellSize[1]);
        crossed = true;
    }
    if (!crossed) {
        if (m_dir[0] > 0 && CrossEdge(GRID_EDGE_RIGHT)) {
            ++m_cell[0];
            MoveEdges(0, m_cellSize[0]);
        } else if (m_dir[0] < 0 && CrossEdge(GRID_EDGE_LEFT)) {
            --m_cell[0];
            MoveEdges(0, -m_cellSize[0]);
        } else {
            return 0;
        }
    }
    // Unsigned: a step off the left or top edge wraps and ends the walk.
    if (m_clipped)
        return m_clipCells[0] <= m_cell[0] && m_cell[0] < m_clipCells[2] && m_clipCells[1] <= m_cell[1] &&
               m_cell[1] < m_clipCells[3];
    return m_cell[0] < m_gridDims[0] && m_cell[1] < m_gridDims[1];
}

void CGridStepper::GetCellRect(float rect[4]) const {
    // Reads from each edge the coordinate that is constant along it.
    rect[0] = m_edges[GRID_EDGE_LEFT].point[0];
    rect[1] = m_edges[GRID_EDGE_BOTTOM].point[1];
    rect[2] = m_edges[GRID_EDGE_RIGHT].point[0];
    rect[3] = m_edges[GRID_EDGE_TOP].point[1];
}
