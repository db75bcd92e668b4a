// The streak object and its records.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrCloudLocal.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrStreak.h"

struct StreakDrop {
    Vec3 a;
    Vec3 b;
    Vec3 velocityA;
    Vec3 velocityB;
    float life; // 1 at birth, 0 at the end
    float stamp;
};

struct StreakEmitter {
    uint32_t color;
    float time; // or distance since the last drop
    float dropPeriod;
    uint32_t first;
    uint32_t flags;
    Vec3 history[4]; // older A, older B, last A, last B
    float lifeTime;
    CloudBounds bounds;
    uint32_t capacity;
    uint32_t live;
    StreakDrop* ring; // capacity drops
    uint32_t head;    // ring index of the oldest drop
    float textureScale;
    float stampTotal; // the drop periods emitted so far

    StreakDrop& Drop(unsigned i) { return ring[(head + i) % capacity]; }
    const StreakDrop& Drop(unsigned i) const { return ring[(head + i) % capacity]; }
};

class CIGrStreak : public CIGrDynaset {
public:
    explicit CIGrStreak(unsigned group) : CIGrDynaset(group) {}
    ~CIGrStreak() override;

    uint32_t GetVertexFvf() const override { return CLOUD_VERTEX_FVF; }
    void OutputVertices(unsigned vertexCount, void* vertices, uint32_t vertexFvf, unsigned indexCount,
                        uint16_t* indices, const GrMatrix* groups, const GrMatrix& view, unsigned* transformed,
                        unsigned renderFlags) override;
    unsigned GetIndexCount() const override;
    unsigned GetVertexCount() const override { return 2 * m_totalSegments; }

    TArray<StreakEmitter*> m_emitters;
    uint32_t m_totalSegments = 0; // live drops of all emitters
};

namespace IGrStreak {

CIGrStreak* Resolve(HGrStreak streak);
void UpdateEmitter(StreakEmitter* emitter, float dt, const Vec3& a, const Vec3& va, const Vec3& b, const Vec3& vb);

} // namespace IGrStreak
