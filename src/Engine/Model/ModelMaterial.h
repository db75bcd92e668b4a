// Model materials: the graphics materials an instance draws its geometry with, one complete set per instance and
// purpose, built from the material tables of its geometry record and its blit textures. Equal requests share a
// set; a released set stays findable for ten seconds of the texture clock, so a model that comes back finds its
// materials ready. The built-in textures and materials live from the first build to ModelTexShutdown.
// Interactive thread only.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Model/Model.h"

class CModel;
class ModelGeometry;

constexpr unsigned MODEL_NUM_TEX_BLITIDS = 6;

// Effect keys with a meaning of their own; the others name packed material effects.
enum : uint32_t {
    MODEL_EFFECT_KEY_NONE = 0,
    MODEL_EFFECT_KEY_TRANSLUCENT = 1,
    MODEL_EFFECT_KEY_IMPOSTOR = 2,
    MODEL_EFFECT_KEY_MIP_COLOURS = 0xFFFFFFFF, // display mode 1
    MODEL_EFFECT_KEY_FLAT = 0xFFFFFFFE,        // display mode 2
};

// Set flags, which a set ORs into its holder's instance flags.
enum : uint32_t {
    MODEL_SET_FLAG_EFFECT_COLOUR = 0x1000, // from a material effect
    MODEL_SET_FLAG_TRANSLUCENT = 0x20000000,
};

struct ModelMaterialSet {
    TLink<ModelMaterialSet> geometryLink; // in the geometry's m_lMtls
    TLink<ModelMaterialSet> idleLink;
    uint32_t effectKey;
    HGrTexture blitTexs[MODEL_NUM_TEX_BLITIDS]; // compared by value, not referenced
    uint32_t creationFlags;
    uint32_t setFlags;
    uint32_t mtlCount;       // the layered materials, then the binary ones
    HGrMaterial* mtls;       // owned, never null
    const uint8_t** entries; // per material: its binary effect entry in the effects file, or null
    // Per material a half-open range of animConsts.
    uint32_t* animFirst;
    uint32_t* animEnd;
    TArray<uint32_t> animConsts; // material constant indices that animate
    uint32_t refCount;
    int32_t releaseTime; // the texture clock when refCount last reached 0
};

// Makes *set the set for these inputs: a shared one when it exists, else a new one. The set held before is
// released, and its set flags leave *flags as the new set's enter.
void ModelMaterialSetAcquire(ModelGeometry* geometry, uint32_t effectKey, const HGrTexture* blitTexs,
                             unsigned texAnimCount, ModelMaterialSet** set, uint32_t* flags);
void ModelMaterialSetRelease(ModelGeometry* geometry, ModelMaterialSet* set);
// A set nobody holds; the geometry's destruction calls it.
void ModelMaterialSetDestroy(ModelMaterialSet* set);
void ModelMaterialSetPurgeIdle();
// Advances the texture clock (100000 ticks a second) and destroys the sets idle for ten seconds; a clock that
// overflows destroys every idle set and starts again at 0.
void ModelTexClockAdvance(int32_t ticks);

// Loads what the geometry's materials need before a set is acquired: base textures, slot textures, and for each
// empty blit slot of the instance a duplicate of the slot texture, which the instance may modify.
void ModelResolveTextures(ModelGeometry* geometry, bool cubeSource, HGrTexture* blitTexs, uint32_t flags);
// A texture path relative to the model file's folder, unless the model is an archive file.
HGrTexture ModelLoadTexture(const char16_t* modelName, const char16_t* path, bool cube, uint32_t flags);

// Resolves the model's textures and acquires both its sets: the opaque one under its effect key, whose set flags
// reach the model's flags, and the translucent one.
void ModelAcquireMaterials(CModel* model);
// True once every material the geometry's geosets draw with has its textures, or while loading is synchronous.
bool ModelMaterialsReady(const ModelGeometry* geometry, const ModelMaterialSet* opaque);
// Nested: +1 for on, -1 for off; synchronous while above 0.
void ModelForceSyncTextures(bool on);
#ifdef VANDREL_TEST_HOOKS
// Hears every ModelForceSyncTextures (null: none).
using ModelSyncTexturesObserverForTest = void (*)(bool on);
void ModelSetSyncTexturesObserverForTest(ModelSyncTexturesObserverForTest observer);
#endif
// Mode 1 builds materials for doubled light. A change purges the idle sets; sets in use keep theirs.
unsigned ModelGetMaterialMode();
void ModelSetMaterialMode(unsigned mode);

void ModelTexInitialize();
void ModelTexShutdown();
// A 4 x 4 white DXT1 texture of three levels: the user interface's placeholder picture of a model.
HGrTexture ModelCreateWhiteTexture(uint32_t flags);
