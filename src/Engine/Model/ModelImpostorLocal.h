// Impostors: distant instances drawn as a camera-facing quad showing a picture of the model. Pictures (targets)
// are rectangles of shared render-target sheets; every instance of one geometry and skeleton facing into the same
// eighth of the compass shares one target set of eight pictures, one per viewing direction. Interactive thread only.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrTextureSheet.h"

class ModelGeometry;
class ModelSkeleton;

constexpr unsigned MODEL_IMPOSTOR_ANGLES = 8;
constexpr int32_t MODEL_IMPOSTOR_FADE_FULL = 150000; // ticks: 1.5 seconds from model to quad

enum : uint32_t {
    IMP_STATUS_NOT_AVAILABLE = 0,
    IMP_STATUS_AVAILABLE = 1,
};

// Update flags the impostor reads.
enum : uint32_t {
    IMP_UPDATE_NEAR_RETURNS = 0x1, // nearer than the distance: answer at once
    IMP_UPDATE_FROZEN = 0x2,       // the fade stays and no request is recorded
};

enum : unsigned {
    IMP_COUNTER_BINARY = 0,
    IMP_COUNTER_LAYERED = 1,
    IMP_COUNTER_RENDERED = 2, // in the current half second
    IMP_COUNTER_32 = 3,
    IMP_COUNTER_64 = 4,
    IMP_COUNTER_OTHER_SIZE = 5,
    IMP_COUNTER_TARGETS = 6,
    IMP_COUNTERS = 7,
};

struct ModelImpostorTarget {
    Vec3 camera;
    int64_t requestTime; // model clock
    uint32_t requestCount;
    uint32_t width, height;
    HGrMaterial mtl;
    HGrTexture renderTarget; // a rectangle of a sheet
    uint32_t status;
    float rect[4]; // texel bounds / 256
    uint32_t highestFade;
};

struct ModelImpostorTargetSet {
    uint32_t hash; // first: the hash table's key word
    ModelGeometry* geom;
    ModelSkeleton* skel;
    uint32_t octant;
    uint32_t flags;
    bool binaryOnly; // no layered materials
    uint32_t count;
    uint32_t id;
    uint32_t numAngles;
    Vec3 position;
    Vec3 facing;
    float projRect[4];
    float projDepth;
    ModelImpostorTarget targets[MODEL_IMPOSTOR_ANGLES];
    THashLink<ModelImpostorTargetSet> hashLink;
};

struct ModelImpostor {
    HGrModel quad;
    HGrMaterial shownMtl;
    uint32_t numAngles;
    uint32_t lastAlpha;
    uint32_t targetId;
    Vec3 position;
    int64_t lastUpdate; // -1 before the first update
    int32_t fade;       // -1 before the first update
    float quat[2][4];
    uint32_t index;
};

namespace IModelImpostor {

struct State {
    State();
    ~State(); // the records only: the graphics objects went with ModelImpostorShutdown
    uint32_t freeSheetCount;
    uint32_t fullSheetCount;
    uint32_t sheetSize;
    bool enabled;
    bool dirty;
    TArray<HGrTextureSheet> freeSheets; // with free area, in order
    TArray<HGrTextureSheet> fullSheets;
    TArray<ModelImpostor*> impostors;             // entry 0 a dummy: id 0 is none
    TArray<ModelImpostorTargetSet*> targetSetRef; // entry 0 a dummy with count 0
    THashTableDeclare<ModelImpostorTargetSet, &ModelImpostorTargetSet::hashLink> sets;
    TArray<uint32_t> freeImpostors;
    TArray<uint32_t> freeSets;
    int32_t perfCounts[IMP_COUNTERS];
    HGrMaterial dummyMtl;
    unsigned resetCount;
    int64_t lastRun;
    TArray<HGrModel> modelArray; // the temporary model's graphics models while a picture is drawn
};
extern State s_imp;
// The dummy entries 0, made with the first impostor.
void Prime();

} // namespace IModelImpostor

// Sheets and targets.
void ModelImpostorFrame(int64_t now);
uint32_t ModelImpostorAngle(float x, float y);
void ModelImpostorFindTargetSet(uint32_t impostorId, ModelGeometry* geometry, ModelSkeleton* skeleton,
                                const Vec3& position, float facingX, float facingY, uint32_t flags);
void ModelImpostorReleaseTargetSet(uint32_t targetId);
bool ModelImpostorTargetStatus(uint32_t impostorId, uint32_t angle, uint32_t* status);
bool ModelImpostorAllocTarget(uint32_t targetId, uint32_t angle);
void ModelImpostorRenderTarget(uint32_t targetId, uint32_t angle, uint32_t flags);
void ModelImpostorFreeTarget(uint32_t targetId, uint32_t angle);
// The projection rectangle (min x, min y, max x, max y) of a skeleton's bounds seen from the distance; the depth.
float ModelImpostorBounds(const float bounds[3], float distance, float rect[4]);

// Instances.
uint32_t ModelImpostorCreate(ModelGeometry* geometry, ModelSkeleton* skeleton, const Vec3& position, const Vec3& facing,
                             const Vec3& up, unsigned angles, uint32_t flags);
void ModelImpostorDestroy(uint32_t impostorId);
void ModelImpostorSetFacing(uint32_t impostorId, const Vec3& position, const Vec3& facing, const Vec3& up);
// 1: draw the quad, 0: draw the model. requested is set once a request was made (or the target looked at).
bool ModelImpostorUpdate(uint32_t impostorId, const Vec3& camera, float distanceSq, int64_t now, uint32_t flags,
                         bool* requested);
bool ModelImpostorApplyFade(uint32_t impostorId, float alpha, uint8_t* modelAlpha);
int32_t ModelImpostorGetFade(uint32_t impostorId);
HGrModel ModelImpostorGetModel(uint32_t impostorId);
void ModelImpostorSetTransform(uint32_t impostorId, const float facing[3][4], const Vec2& direction, float scale);
HGrModel ModelImpostorCreateQuad(uint32_t impostorId, const ModelSkeleton* skeleton);
void ModelImpostorOrient(uint32_t impostorId, const Vec3& up, float facingX, float facingY);
// One layer on a white 4 x 4 texture: what a quad shows while it has no picture.
HGrMaterial ModelImpostorWhiteMaterial();
// A record's checks: fatal for 0 and ids past the array.
ModelImpostor* ModelImpostorRecord(uint32_t impostorId);
ModelImpostorTargetSet* ModelImpostorSet(uint32_t targetId);
