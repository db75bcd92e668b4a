// What the model-material family shares: its state, the built-ins and the material builders.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Path.h"

#include "Engine/Gr/GrMaterial.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelMaterial.h"

// A material holds at most this many layers, effect layers included.
constexpr unsigned MDLEXP_MAX_MTL_SHADERS = 16;

namespace IModelMaterial {

enum : unsigned {
    TEX_TRANSPARENT = 0, // the extra layer of the impostor pass
    TEX_MISSING = 1,     // dark red
    TEX_WHITE = 2,
    TEX_RED_TRANSLUCENT = 3,
    TEX_GREEN_TRANSLUCENT = 4,
    TEX_BLUE_TRANSLUCENT = 5,
    TEX_RED = 6,
    TEX_GREEN = 7,
    BUILTIN_TEXTURES = 8,
};

enum : unsigned {
    MTL_RED = 0,
    MTL_GREEN = 1,
    MTL_WHITE = 2,
    MTL_WHITE_WIRE = 3,
    MTL_ERROR = 4, // stands in for every material that cannot be built
    MTL_RED_TRANSLUCENT = 5,
    MTL_GREEN_TRANSLUCENT = 6,
    MTL_BLUE_TRANSLUCENT = 7,
    MTL_FLAT = 8,
    BUILTIN_MATERIALS = 9,
};

// One loaded effects file and what it made; body is null when none is loaded.
struct ModelEffectTable {
    TArray<uint8_t> buffer;
    const uint8_t* body;
    TArray<HGrTexture> textures;
    TArray<HGrTexture> colors; // solid textures of the file's colours
};
enum : unsigned {
    MODEL_EFFECTS_ARCHIVE = 0,  // for models from the archive
    MODEL_EFFECTS_ART_ROOT = 1, // for loose models; paths under the art root
    MODEL_EFFECT_TABLES = 2,
};

struct State {
    int32_t texClock;
    TListDeclare<ModelMaterialSet, &ModelMaterialSet::idleLink> idle; // oldest first
    int32_t forceSync;
    unsigned materialMode;
    bool initialized;
    HGrTexture textures[BUILTIN_TEXTURES];
    HGrMaterial materials[BUILTIN_MATERIALS];
    HGrMaterialProgram glowProgram;
    ModelEffectTable effects[MODEL_EFFECT_TABLES]; // ModelEffectFile.cpp
    char16_t artRoot[MAX_PATH];                    // ends with a separator
};
extern State s_mtl;

// A new handle on a built-in material.
HGrMaterial Builtin(unsigned material);

// The per-layer arguments of the graphics core's material creation.
struct Layers {
    unsigned count;
    HGrTexture textures[MDLEXP_MAX_MTL_SHADERS];
    uint32_t ops[MDLEXP_MAX_MTL_SHADERS];
    uint32_t flags[MDLEXP_MAX_MTL_SHADERS];
    int32_t transforms[MDLEXP_MAX_MTL_SHADERS]; // the transform words
    int32_t indices[MDLEXP_MAX_MTL_SHADERS];    // the texture transform indices
};

// The name a model's texture or material file is opened by: relative names are joined to the model file's folder,
// unless the model is an archive file. full receives a joined name.
const char16_t* ResolveName(const char16_t* modelName, const char16_t* path, char16_t* full);

// The texture a layer or binary texture reference draws with: the dark red built-in for a path index beyond the
// paths, else the instance's blit texture of its slot, else the base texture.
HGrTexture LayerTexture(const ModelGeometry* geometry, uint32_t pathWord, uint32_t blitSlot,
                        const HGrTexture* blitTexs);
// The layers of a layered material with their textures; without blit textures, the mip-colour ones.
void ReadLayers(const ModelGeometry* geometry, const ModelLayeredMtl& mtl, const HGrTexture* blitTexs, Layers* layers);

// Any key but the reserved ones: the layers, with the key's effect layers unless the key is 0.
HGrMaterial ModelBuildLayeredMaterial(const ModelGeometry* geometry, const ModelLayeredMtl& mtl, uint32_t effectKey,
                                      const HGrTexture* blitTexs, unsigned texAnimCount, uint32_t creationFlags,
                                      uint32_t* setFlags);
HGrMaterial ModelBuildTranslucentMaterial(const ModelGeometry* geometry, const ModelLayeredMtl& mtl,
                                          const HGrTexture* blitTexs, uint32_t creationFlags);
HGrMaterial ModelBuildImpostorPassMaterial(const ModelGeometry* geometry, const ModelLayeredMtl& mtl,
                                           const HGrTexture* blitTexs, uint32_t creationFlags);
HGrMaterial ModelBuildMipColourMaterial(const ModelGeometry* geometry, const ModelLayeredMtl& mtl);
// A binary material with its own textures and texture transforms (no material effect applies).
HGrMaterial ModelBuildBinaryMaterial(const ModelGeometry* geometry, const ModelBinaryMtl& mtl,
                                     const HGrTexture* blitTexs, uint32_t creationFlags);
HGrMaterial ModelBuildMipColourBinaryMaterial(const ModelGeometry* geometry, const ModelBinaryMtl& mtl);
HGrMaterial ModelLoadBinaryMaterial(const char16_t* modelName, const char16_t* mtlName, unsigned textureCount,
                                    const HGrTexture* textures, unsigned transformCount, const int32_t* transforms,
                                    uint32_t flags);

// The ways a layered material can be drawn; all but the fixed one may answer null.
HGrMaterial ModelMaterialFixed(const Layers& layers, uint32_t flags, unsigned sortOrder);
HGrMaterial ModelMaterialProgrammed(const Layers& layers, uint32_t flags, unsigned sortOrder, bool effectColour,
                                    bool translucent);
HGrMaterial ModelMaterialMultiPass(const Layers& layers, uint32_t flags, unsigned sortOrder, bool effectColour,
                                   bool translucent);
HGrMaterial ModelMaterialStages(const Layers& layers, uint32_t flags, unsigned sortOrder);
HGrMaterial ModelMaterialOp3(const Layers& layers, uint32_t flags, unsigned sortOrder);
unsigned ModelMaterialSortOrder(unsigned sortOrder, uint32_t firstOp);

// The mip-colour texture of a texture file: its DXT levels recoloured by depth, or a new handle on white.
HGrTexture ModelLoadMipColourTexture(const char16_t* modelName, const char16_t* path);

// Whether a binary material's references lie in the geometry's tables; logged once when not.
bool BinaryFits(const ModelGeometry* geometry, const ModelBinaryMtl& mtl);
void BinaryTransforms(const ModelGeometry* geometry, const ModelBinaryMtl& mtl, int32_t* transforms);
// A binary material under an effect key: the replacement material of its entry in the table of the geometry's
// kind, with the entry's textures; the error material, logged, without an entry. *entry receives it or null.
HGrMaterial ModelBuildBinaryEffectMaterial(const ModelGeometry* geometry, const ModelBinaryMtl& mtl,
                                           const HGrTexture* blitTexs, uint32_t creationFlags, uint32_t effectKey,
                                           const uint8_t** entry);
// The constants of the material's own range that the entry animates (all without an entry), appended.
void ModelEffectAnimatedConstants(const uint8_t* entry, const ModelBinaryMtl& mtl, TArray<uint32_t>* constants);

// The layers the effect key adds, from the table of the geometry's kind, up to the material's limit; false when no
// table holds the key. setFlags gains the key's colour (0x1000) and projection (0x800) flags.
bool ModelEffectAppendLayers(const ModelGeometry* geometry, uint32_t effectKey, unsigned texAnimCount, Layers* layers,
                             uint32_t* setFlags, bool* effectColour);

} // namespace IModelMaterial

// The effects file: its whole contents appended to buffer, the header checked at the buffer's first byte; true
// with *data at that byte. The body is not checked here.
bool AmetLoad(const char16_t* path, TArray<uint8_t>* buffer, const uint8_t** data);
// Converts the layer codes of every layered effect record in place; the body must have passed the load's checks.
void AmetConvertLayers(uint8_t* data);
void ModelEffectsInitialize(IModelMaterial::ModelEffectTable* table, const char16_t* path);
void ModelEffectTableRelease(IModelMaterial::ModelEffectTable* table);
