// Walks a straight line through a uniform grid over a map rectangle, one cell at a time. Rows count from the top
// (y1) down. Callers read the current cell, point and remaining length after each call.
#pragma once

struct GridEdge {
    float point[2];
    float vector[2];
};

enum : unsigned {
    GRID_EDGE_TOP,
    GRID_EDGE_BOTTOM,
    GRID_EDGE_LEFT,
    GRID_EDGE_RIGHT,
    GRID_EDGES,
};

class CGridStepper {
public:
    // rect: x0, y0, x1, y1; dims: columns, rows.
    void Init(const float rect[4], const unsigned dims[2]);
    // 1 when the segment reaches a cell.
    int StartSegment(const float from[2], const float to[2]);
    // An endless ray, limited to the cells that the clip rectangle touches.
    int StartRay(const float point[2], const float direction[2], const float clipRect[4]);
    // 1 when the line reaches a next cell within the remaining length and the limits.
    int Step();
    void GetCellRect(float rect[4]) const;

    bool m_clipped;
    unsigned m_clipCells[4]; // column0, row0, column1, row1; upper bounds exclusive
    float m_remaining;
    unsigned m_gridDims[2];
    float m_gridRect[4];
    float m_point[2];
    float m_dir[2];
    unsigned m_cell[2];
    GridEdge m_edges[GRID_EDGES];
    float m_cellSize[2];

private:
    int Enter();
    int CrossEdge(unsigned edge);
    void SetEdges(float x0, float y0, float x1, float y1);
    void MoveEdges(unsigned axis, float delta);
};
