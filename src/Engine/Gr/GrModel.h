// Models: what the program draws. A model is a list of submodels, each pairing one piece of geometry (a geoset or
// a dynaset) with one material, plus the model's world transforms, colours, visibility, per-submodel shader
// constants, a view frustum, a light zone and a layer. Each model owns a combiner that turns the world transforms
// into one matrix per transform group of its geometry, and the bounds that culling and hit tests read. The device
// queues models into its render list when it draws them; while a model is queued its geometry, materials, frustum
// and light zone cannot change. Back ends read models by DDI id. Interactive thread only.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/GrMatrix.h"

constexpr uint32_t GR_MODEL_KEY = HandleKey("grmd");

class CIGrDynaset;
class CIGrFrustum;
class CIGrLightZone;
class CIGrMaterial;
class GrGeoset;

// Every submodel visible with colour 0xFFFFFFFF unless the arrays say otherwise. Geometry handles name geosets
// or dynasets alike.
HGrModel GrModelCreate(unsigned count, const HGrGeoset* geosets, const HGrMaterial* materials, const uint32_t* visible,
                       const uint32_t* colors);
// One submodel whose geoset merges the given single-group geosets, each placed by its world rows and mapping its
// texture set 0 by its texture rows (a, b, c), (d, e, f): u' = a·u + b·v + c, v' = d·u + e·v + f. Nibble j of
// texCoordGen fills set j: 1 with the geoset's world x and y translation, 2 with zeros. Null, logged, when the
// merge would pass 65,536 vertices.
HGrModel GrModelCreateEx(unsigned count, const HGrGeoset* geosets, HGrMaterial material,
                         const float (*xWorldTransform)[4], const float (*yWorldTransform)[4],
                         const float (*zWorldTransform)[4], const float (*xTextureTransform)[3],
                         const float (*yTextureTransform)[3], uint32_t texCoordGen);
// Shares geometry, materials, frustum and light zone; tag and layer start at 0.
HGrModel GrModelClone(HGrModel model);

// World transform n from the current matrix of the world stack; a matrix with an infinite row or a translation
// of 1e6 or more is logged (the first 8 per process) and stored as the identity. LoadTransform makes world
// transform n the world stack's current matrix again.
void GrModelSetTransform(HGrModel model, unsigned index);
void GrModelLoadTransform(HGrModel model, unsigned index);
// Perturbation matrix n from the perturbation stack, local (texture-coordinate) transform n from the texture
// stack; the arrays grow with zeros.
void GrModelSetPerturbMatrix(HGrModel model, unsigned index);
void GrModelSetLocalTransform(HGrModel model, unsigned index);
void GrModelSetColor(HGrModel model, const uint32_t* color);
void GrModelSetSubmodelColor(HGrModel model, unsigned index, const uint32_t* color);
void GrModelSetAlpha(HGrModel model, unsigned alpha);
void GrModelSetVisible(HGrModel model, uint32_t visible);
// Also called GrModelSetSubmodelShown.
void GrModelSetSubmodelVisible(HGrModel model, unsigned index, uint32_t visible);
// Sets or replaces the submodel's value of the named shader constant (its registry index).
void GrModelSetSubmodelConstant(HGrModel model, unsigned index, uint32_t key, const void* value);
// Also called GrModelSetFlags.
void GrModelSetTag(HGrModel model, uint32_t tag);
void GrModelSetLayer(HGrModel model, unsigned layer);

// Not while the model is queued for rendering. Geometry changes keep the world transforms the new geometry still
// uses.
void GrModelSetGeoset(HGrModel model, unsigned index, HGrGeoset geometry);
void GrModelSetGeosets(HGrModel model, unsigned count, const HGrGeoset* geometry);
void GrModelSetSubmodelMaterial(HGrModel model, unsigned index, HGrMaterial material);
void GrModelSetMaterial(HGrModel model, HGrMaterial material);
// The current view frustum of the transform stacks.
void GrModelSetFrustum(HGrModel model);
void GrModelsSetFrustum(unsigned count, const HGrModel* models);
void GrModelsSetLightZone(unsigned count, const HGrModel* models, HGrLightZone zone);
// How far the models' world bounds reach across the ground from (x, y), and the heights they span: 0 and
// (+infinity, -infinity) when no bound has a radius.
void GrModelsGetReach(unsigned count, const HGrModel* models, float x, float y, float* reach, float heights[2]);
void GrModelsSetDefaultLightZone(unsigned count, const HGrModel* models);
// Frame caches that hold the model; a cached model cannot be closed.
// Also called GrModelsCacheAcquire.
void GrModelsAddCacheRef(unsigned count, const HGrModel* models);
// Also called GrModelsCacheRelease.
void GrModelsReleaseCacheRef(unsigned count, const HGrModel* models);

// Draws 3-D content: queues the visible submodels of the models into 17 sort groups, orders each group and
// writes the draw batches (DDI_CMD_DRAW_BATCH records with the batch records nested in them) into the device's queue
// for its next submission.
enum : unsigned {
    GR_RENDER_KEEP_SORT_KEYS = 0x1, // a second pass over the same scene sorts by the first pass's depths
    GR_RENDER_ONLY_LAST = 0x2,      // only sort group 16, which is never drawn otherwise
    GR_RENDER_ONLY_OPAQUE = 0x4,    // only sort groups 1 to 3
    GR_RENDER_NO_OPAQUE = 0x8,      // no sort group 1 to 3
};
void GrDeviceRenderModels(HGrDevice device, const HGrModel* models, unsigned count, unsigned flags);

// A shader constant of a submodel: a registry index and one register.
struct GrModelConstant {
    uint32_t key;
    uint32_t value[4];
};

struct GrSubmodel {
    uint32_t modelId;
    uint32_t index;
    uint32_t dynasetId; // DDI_INVALID_ID for a geoset
    uint32_t geosetId;  // DDI_INVALID_ID for a dynaset
    uint32_t sortOrder;
    float depth; // when queued
    uint32_t shaderId;
    uint32_t shaderFlags;
    uint32_t textureSetId;
    uint32_t materialFlags;
    uint32_t frustumId; // when queued
    uint32_t color;
    CIGrLightZone* lightZone; // copies of the model's, when queued
    CIGrLightZone* extraZone;
    GrBound worldBound;
    uint32_t drawWord;                 // the draw step's light mask
    TArray<GrModelConstant> constants; // sorted by key
    CIGrDynaset* dynaset;              // one of dynaset and geoset; counted references
    GrGeoset* geoset;
    GrGeoset* hitGeoset; // the same geoset again, for the hit test
    CIGrMaterial* material;
    uint32_t visible;
};

struct GrSphere {
    Vec3 center;
    float radius;
};

// A dynaset submodel's first bound slot, refreshed from the dynaset on every run.
struct GrDynasetBoundLink {
    CIGrDynaset* dynaset;
    uint32_t slot;
};

// Slots 0 .. R - 1 hold one combined matrix per transform group (submodel s owns [groupOffset[s],
// groupOffset[s + 1])); slots from R on hold world transforms that have no group slot of their own. A run copies
// the world transforms into their slots and then runs the instructions: four runs, each ended by 0xFFFFFFFF, of
// records {dest, 4 sources}, {dest, 3 sources}, {dest, 2 sources} (averages) and {dest, source} (copies).
struct GrCombiner {
    TArray<GrDynasetBoundLink> m_dynasetToBound;
    TArray<GrBound> m_combinedBound; // per slot, model space
    uint32_t m_combinedDirty = 0;
    TArray<uint32_t> m_groupOffset; // submodel count + 1 entries; the last is R
    TArray<GrMatrix> m_combinedTransform;
    TArray<GrSphere> m_combinedTransformedBound; // per group slot, world space
    TArray<uint32_t> m_instructions;
    TArray<uint32_t> m_worldToCombined; // the slot of each world transform
    TArray<GrMatrix> m_world;           // each world transform as set: averages never overwrite these
};

class GrModel : public GrIdObject {
public:
    GrModel();
    ~GrModel() override;

    uint32_t m_cachedCount = 0;
    GrCombiner m_combiner;
    uint32_t m_tag = 0;
    CIGrFrustum* m_frustum = nullptr;
    CIGrLightZone* m_lightZone = nullptr;
    CIGrLightZone* m_extraZone = nullptr; // set by nothing yet; cloned with the model
    uint32_t m_layer = 0;
    TArray<GrMatrix> m_perturbMatrices;
    uint32_t m_renderRefCount = 0;
    TArray<GrSubmodel> m_submodel;
    TArray<GrMatrix> m_localTransforms;
};

// The model of a handle; a handle of another kind is logged and fatal.
GrModel* IGrModelResolve(HGrModel model);
// As GrModelCreate with objects; one reference for the caller.
GrModel* IGrModelCreate(unsigned count, GrIdObject* const* geometry, CIGrMaterial* const* materials,
                        const uint32_t* visible, const uint32_t* colors);
void IGrModelSetLayer(GrModel* model, unsigned layer);
void IGrModelSetTransformIdentity(GrModel* model, unsigned index);
uint32_t IGrModelGetTag(const GrModel* model);
const GrMatrix* IGrModelGetWorldTransform(const GrModel* model, unsigned index);
// The combined matrices of the submodel's transform groups, brought up to date first.
void IGrModelGetSubmodelTransforms(GrModel* model, unsigned submodel, unsigned* count, const GrMatrix** transforms);
GrIdObject* IGrModelGetSubmodelGeometry(const GrModel* model, unsigned index);
void IGrModelGetBounds(GrModel* model, unsigned* count, const GrSphere** spheres);
void IGrModelGetPerturbMatrices(const GrModel* model, unsigned* count, const GrMatrix** matrices);
void IGrModelGetLocalTransforms(const GrModel* model, unsigned* count, const GrMatrix** matrices);

// The combiner. Build computes everything from the submodels' geometry, with every world transform the
// identity; run brings the combined matrices and bounds up to date.
void GrCombinerBuild(GrCombiner* combiner, unsigned submodelCount, const GrSubmodel* submodels);
void GrCombinerRun(GrCombiner* combiner, unsigned submodelCount, GrSubmodel* submodels, uint32_t tag);
void GrCombinerSetTransform(GrCombiner* combiner, unsigned index, uint32_t tag);
void GrCombinerGetGroupRange(const GrCombiner* combiner, unsigned submodel, unsigned* count, const GrMatrix** first);
void GrCombinerSaveWorldTransforms(const GrCombiner* combiner, TArray<GrMatrix>* saved);
void GrCombinerRestoreWorldTransforms(GrCombiner* combiner, const TArray<GrMatrix>& saved);
// Runs the combiner when a transform changed or the model has dynasets.
void IGrModelUpdate(GrModel* model);

// Enters the model into the device's render list and appends its visible, ready submodels that pass its frustum
// to the sort lists. Statistics: triangles per layer.
void IGrModelQueue(unsigned deviceIndex, GrModel* model, float* layerTriangles, uint32_t layerMask,
                   unsigned renderFlags, TArray<GrSubmodel*>* sortLists);

// Callback slots by model id.
// Also called GrDdiModelGetFlags.
uint32_t GrDdiModelGetTag(unsigned modelId);
void GrDdiFrustumGetModelTransform(unsigned frustumId, unsigned modelId, unsigned submodel, const float** rows);
void GrDdiModelGetTransform(unsigned modelId, unsigned submodel, const GrMatrix** groups);
void GrDdiModelGetGroupTransforms(unsigned modelId, unsigned submodel, unsigned* count, const float** matrices);
void GrDdiModelGetPerturbMatrices(unsigned modelId, unsigned count, const uint32_t* stageValues,
                                  const float** matrices);
void GrDdiModelGetTextureTransforms(unsigned modelId, unsigned count, const uint32_t* setValues,
                                    const uint32_t* flags3d, const float** matrices);
// Per group the 12 floats of the matrix's three rows; back ends call it directly.
void GrDdiModelGetGroupMatrices(unsigned modelId, unsigned submodel, unsigned* count, const float** matrices);
