// The faction frontier of world 2: every location with a world-map point radiates influence for its owner; the line
// where both sides' influence is equal is traced on a square raster and drawn as one textured ribbon per side,
// fading where the other side's influence is weak. Coordinates are render space (x, -y of map pixels).
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Const/ConstMission.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrMatrix.h"

constexpr unsigned MAP_FRONTIER_SIDES = 2;

// The ribbons' vertices: position, colour and one texture-coordinate pair (GR_FVF 0x109).
struct GmMapRibbonVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};
struct GmMapRibbons {
    TArray<GmMapRibbonVertex> vertices;
    TArray<uint16_t> indices;
};

class CMapFrontier {
public:
    CMapFrontier();
    void SetFalloff(float nearScale, float falloffStartDistance, float falloffEndDistance, float bias);
    void SetCellSize(float cellSize);
    void SetAlphaThresholds(float low, float high);
    void SetControlPoint(MissionId mission, unsigned side, Vec2 position);
    void RemoveControlPoint(MissionId mission);
    unsigned ControlPointCount() const { return m_points.Count(); }
    bool IsDirty(unsigned side) const { return m_dirty[side]; }
    void ClearDirty(unsigned side) { m_dirty[side] = false; }
    // The ribbons of one side along every chain of the frontier; empty where nothing is drawn.
    void BuildRibbons(unsigned side, GmMapRibbons* ribbons) const;
#ifdef VANDREL_TEST_HOOKS
    // The raster the frontier is traced on: `rows` x `columns` values of one side, row by row, sample (c, r) at
    // origin + (c, r) x the cell size.
    void RasterForTest(unsigned side, Vec2* origin, unsigned* columns, unsigned* rows, TArray<float>* values) const;
    // Where the traced line crosses the raster's edges.
    void CrossingsForTest(unsigned side, TArray<Vec2>* crossings) const;
#endif

private:
    struct ControlPoint {
        MissionId mission; // the sort key
        unsigned side;
        Vec2 position;
    };
    struct Sample {
        float value;
        Vec2 gradient;
        float other;
    };
    struct Node {
        Vec2 position;
        Vec2 gradient;
        float other;
        int prev, next; // -1: the chain ends there
    };
    class CTracer;

    Sample Evaluate(unsigned side, Vec2 point) const;
    void Raster(Vec2* corner, unsigned* columns, unsigned* rows) const;
    void Trace(unsigned side, CTracer* tracer) const;
    void MarkDirty();
    void EmitChain(const TArray<Node>& nodes, int head, GmMapRibbons* ribbons) const;

    TArray<ControlPoint> m_points;
    bool m_dirty[MAP_FRONTIER_SIDES] = {true, true};
    float m_k = 1, m_falloffStartDistance = 0, m_falloffEndDistance = 1000, m_bias = 0;
    float m_endSquared = 0, m_slope = 0, m_offset = 0, m_m0 = 0;
    float m_cellSize = 100;
    float m_alphaLow = 0, m_alphaHigh = 0;
};

// The frontier of the view's world with its sides' materials and models: nothing outside world 2.
class CMapFrontiers {
public:
    explicit CMapFrontiers(unsigned world);
    ~CMapFrontiers();
    CMapFrontiers(const CMapFrontiers&) = delete;
    CMapFrontiers& operator=(const CMapFrontiers&) = delete;

    // The control points from the locations' current owners.
    void Refresh();
    // Appends each side's model (a reference of the array's own) to an empty array.
    void BuildModels(TArray<HGrModel>* models);

private:
    unsigned m_world;
    CMapFrontier m_frontier;
    HGrMaterial m_materials[MAP_FRONTIER_SIDES] = {};
    HGrModel m_models[MAP_FRONTIER_SIDES] = {};
};
