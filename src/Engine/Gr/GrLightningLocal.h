// The lightning object and its records.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrCloudLocal.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrLightning.h"

struct LightningEndpoint {
    Vec3 position;
    uint32_t shape;
    // Distance from the position, as a minimum and a delta rather than a maximum.
    CloudRange range;
};

struct LightningSource {
    LightningEndpoint ep;
    // Seconds gathered toward the next shot; grows only in updates that enable the source.
    float timer;
    float period;
    uint32_t targetMask;
};

struct LightningBolt {
    Vec3 start;
    Vec3 end;
    float age;
    float lifetime;
    Vec2* points; // numSegments + 2; the first and last stay (0, 0)
    float random;
    uint32_t source;
    uint32_t target;
};

// GrLightningCreate fills this by position, so the order of the fields must match its list.
struct LightningParams {
    CloudRange lifetime;
    uint32_t flags;
    float restrikeRate;
    uint32_t numSegments;
    float scrollRate;
    float textureLength;
    float halfWidth;
    float jaggedness;
};

class CIGrLightning : public CIGrDynaset {
public:
    explicit CIGrLightning(unsigned group) : CIGrDynaset(group) {}
    ~CIGrLightning() override;

    uint32_t GetVertexFvf() const override { return CLOUD_VERTEX_FVF; }
    void OutputVertices(unsigned vertexCount, void* vertices, uint32_t vertexFvf, unsigned indexCount,
                        uint16_t* indices, const GrMatrix* groups, const GrMatrix& view, unsigned* transformed,
                        unsigned renderFlags) override;
    // Two end triangles and two for each of the n - 1 quads: 3 segments make 6 triangles, 18
    // indices and 8 vertices. OutputVertices asserts the same counts.
    unsigned GetIndexCount() const override { return m_bolts.Count() * m_params.numSegments * 6; }
    unsigned GetVertexCount() const override { return m_bolts.Count() * (m_params.numSegments * 2 + 2); }

    TArray<LightningBolt> m_bolts;
    // Holds at least one entry from creation on.
    TArray<uint32_t> colorTable;
    // Seconds left until the bolts are reshaped.
    float restrikeTimer = 0;
    TArray<Vec2*> sparePoints; // of dead bolts, reused before new ones are made
    LightningParams m_params = {};
    float rampRate = 0; // table entries per second of age
    // Entries are not removed, so the indices held by callers and bolts stay valid.
    TArray<LightningSource> m_sources;
    TArray<LightningEndpoint> m_targets;
    // From -1 to 1, shared by all bolts and redrawn at each restrike.
    float textureJitter = 0;
};

namespace IGrLightning {

CIGrLightning* Resolve(HGrLightning lightning);

} // namespace IGrLightning
