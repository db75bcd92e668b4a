// The cloth object, its per-level control points and the registry of vertex writers.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Engine/Gr/GrCloth.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrMatrix.h"

class GrModel;

struct ClothConstraint {
    uint32_t index[2];
    float rest;
};

struct ClothCollider {
    uint32_t type;
    uint32_t bone;
    Vec3 point;
    Vec3 vector;
    float radius;
};

// Three level-1 vertices and their weights rebuild one dropped level-0 vertex.
struct ClothRebuild {
    float weight[3];
    uint16_t vertex[3];
};

// One level of detail. The two position arrays trade roles at every step.
class ClothControlPoints {
public:
    ClothControlPoints();
    ~ClothControlPoints();
    ClothControlPoints(const ClothControlPoints&) = delete;
    ClothControlPoints& operator=(const ClothControlPoints&) = delete;

    unsigned GetPositionCount() const { return m_count; }
    // n cleared points in both arrays.
    void Allocate(unsigned n);

    Vec3* m_positions = nullptr;
    Vec3* m_previous = nullptr;
    uint32_t m_count = 0;
    TArray<ClothConstraint> m_constraints;
    TArray<Vec3> m_lockedRest;    // cloth-local, as given at set-up
    TArray<Vec3> m_lockedTargets; // where the locked vertices must be this step
};

constexpr unsigned CLOTH_LODS = 2;
constexpr float CLOTH_STEP = 1.0f / 30; // 0.033333335
constexpr float CLOTH_STEP_SQ = 1.0f / 900;

class CIGrCloth : public CIGrDynaset {
public:
    CIGrCloth(unsigned groupCount, const uint32_t* groupTransformCount, unsigned mapCount, const uint32_t* map)
        : CIGrDynaset(groupCount, groupTransformCount, mapCount, map) {}
    ~CIGrCloth() override;

    uint32_t GetModelValue() const override { return m_modelValue; }
    uint32_t GetVertexFvf() const override { return m_fvf; }
    void OutputVertices(unsigned vertexCount, void* vertices, uint32_t vertexFvf, unsigned indexCount,
                        uint16_t* indices, const GrMatrix* groups, const GrMatrix& view, unsigned* transformed,
                        unsigned renderFlags) override;
    unsigned GetIndexCount() const override;
    unsigned GetVertexCount() const override;

    ClothControlPoints m_cps[CLOTH_LODS];
    uint32_t m_modelValue = 0;
    uint32_t m_twoSided = 0;
    uint32_t m_reset = 1; // until the first step places the cloth in the world
    uint32_t m_flags = 0;
    uint32_t m_fvf = 0;
    TArray<uint16_t> m_ib[CLOTH_LODS];
    GrMatrix m_currentTransform; // the anchor of the last step
    GrMatrix m_previousTransform;
    float m_scale = 0; // the uniform scale the rest lengths carry
    uint32_t m_lodLevel = 0;
    float m_timeLeft = 0; // until the next step
    TArray<Vec3> m_normals;
    TArray<Vec3> m_normalsPrev;
    uint32_t m_numLockedVerts = 0;
    uint32_t m_numLodLevels = 1;
    TArray<ClothCollider> m_colliders;
    uint32_t m_vertexStride = 0;
    TArray<float> m_texCoords; // vertex count × set count pairs
    uint32_t m_setCount = 0;
    TArray<ClothRebuild> m_rebuild;
    uint32_t m_vertexCount[CLOTH_LODS] = {};
    TArray<uint32_t> m_vertGroups;
    TArray<Vec3> m_restPositions;
    TArray<float> m_softLock;
    uint32_t m_badBoneLogged = 0;
};

// Writes count vertices: position, normal and the vertex's texture-coordinate pairs, packed.
using ClothWriteProc = uint8_t* (*)(uint8_t* dest, const Vec3* positions, const Vec3* normals, const float* texCoords,
                                    unsigned count);

// One writer per (set count, side); registered before the program's entry.
struct ClothVertexWriter {
    ClothWriteProc write;
    uint32_t setCount;
    uint32_t back; // 0 front, 1 back (normals negated)
    THashLink<ClothVertexWriter> link;
};

namespace IGrCloth {

struct State {
    uint32_t enabled = 1;
    // Shared by every cloth and only growing.
    TArray<Vec3> skinned;
    TArray<Vec3> outPositions;
    TArray<Vec3> outNormals;
};
extern State s_cloth;

CIGrCloth* Resolve(HGrCloth cloth);
// Null when no writer is registered for the pair.
const ClothVertexWriter* FindWriter(unsigned setCount, unsigned back);
// One step at most, as the elapsed time and the step rate allow.
void Update(CIGrCloth* cloth, float elapsed, unsigned iterations, GrModel* model, unsigned submodel,
            const Vec3& acceleration, float mass);

} // namespace IGrCloth
