// The cloud object and its records: emitters, particles, obstacles and the flipbook.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrCloud.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrMatrix.h"

class GrModel;

// Stored as {min, max - min}.
struct CloudRange {
    float min;
    float delta;
};

struct CloudEmitter {
    uint32_t shape;
    float time; // toward the next birth; a new emitter starts full, so it births at its first update
    float period;
    CloudRange placement;
    Vec3 velocity;
    CloudRange inherit;
    CloudRange spread;
    CloudRange randomSpeed;
    CloudRange particleMass;
    Vec3 previousPosition; // at the last update that gave birth
    Vec3 previousVelocity;
    GrModel* model; // counted reference, or null
    uint32_t* submodel;
    uint32_t submodelCount;
    GrMatrix transform;
};

struct CloudParticle {
    Vec3 position;
    Vec3 velocity;
    Vec3 acceleration; // fixed at birth
    float inverseMass;
    float age;
    float lifetime;
    uint32_t variation; // 0 to 15
};

struct CloudObstacle {
    float plane[4];
    uint32_t type;
    float friction;
};

// Texture-coordinate quad of one cell: top-left, top-right, bottom-right, bottom-left.
struct CloudQuad {
    Vec2 corner[4];
};

struct CloudFlipbook {
    uint32_t across;
    uint32_t down;
    uint32_t start;
    uint32_t count;
    float fps;
    TArray<CloudQuad> quads; // one per cell of the animation, from the start cell
};

// What quad indices can address: four 16-bit vertices per particle.
constexpr unsigned CLOUD_MAX_PARTICLES = 16384;
constexpr uint32_t CLOUD_VERTEX_FVF = 0x109; // position, colour, one texture set

struct CloudVertex {
    Vec3 position;
    uint32_t color;
    Vec2 uv;
};
static_assert(sizeof(CloudVertex) == 24);

struct CloudBounds {
    Vec3 min;
    Vec3 max;
};

class CIGrCloud : public CIGrDynaset {
public:
    explicit CIGrCloud(unsigned group) : CIGrDynaset(group) {}
    ~CIGrCloud() override;

    uint32_t GetVertexFvf() const override { return CLOUD_VERTEX_FVF; }
    void OutputVertices(unsigned vertexCount, void* vertices, uint32_t vertexFvf, unsigned indexCount,
                        uint16_t* indices, const GrMatrix* groups, const GrMatrix& view, unsigned* transformed,
                        unsigned renderFlags) override;
    unsigned GetIndexCount() const override;
    unsigned GetVertexCount() const override;

    float MaxLifetime() const { return particleLifetime.min + particleLifetime.delta; }

    uint32_t updated = 0;
    Vec3 force;        // divided by each particle's mass
    Vec3 acceleration; // gravity
    float drag = 0;    // velocity damping per second
    CloudRange particleLifetime;
    CIGrCloud* rebirthCloud = nullptr; // counted reference; no particle is ever passed to it
    uint32_t m_flags = 0;
    CloudFlipbook flipbook = {}; // none while count is 0
    TArray<CloudEmitter> emitters;
    TArray<CloudParticle> m_particleArray;
    TArray<CloudObstacle> obstacles;
    TArray<uint32_t> colorTable; // bytes from low to high are the four channels
    TArray<float> scaleTable;
    float scale = 0;    // while the scale table is empty
    float rampRate = 0; // table entries per second of age
};

namespace IGrCloud {

CIGrCloud* Resolve(HGrCloud cloud);
// min when delta is 0 (no number drawn), else min + RandLcg15() × delta / 32767.
float Sample(const CloudRange& range);
// Births of one emitter over dt > 0; each new particle is stepped by its age and joins the bounds.
void Emit(CIGrCloud* cloud, CloudEmitter* emitter, float dt, CloudBounds* bounds);
// Steps particles count - 1 down to first by dt; the dead are replaced by the last particle.
void StepParticles(CIGrCloud* cloud, unsigned first, float dt, CloudBounds* bounds);
// The other effects share these with the clouds.
Vec3 RandVectorInHemisphere(const CloudRange& range, const Vec3& normal);
// n entries over ages 0, 1 / rate, ...: the keys' colours mixed channel by channel.
void BakeColors(TArray<uint32_t>* table, unsigned n, float rate, unsigned keyCount, const float* times,
                const uint32_t* colors);

} // namespace IGrCloud
