// Building one graphics material from one model material: layered materials become fixed-function materials,
// programmed materials on the embedded programs, or multi-pass fallbacks, by their pixelShaderId, the device's
// capabilities and the material mode; binary materials are material files loaded with the model's textures.
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Engine/Model/ModelFileLocal.h"
#include "Engine/Model/ModelMaterialLocal.h"
#include "ModelMaterials.h"

using namespace IModelMaterial;

namespace {

// Capability bits of device metric GR_METRIC_CAPS.
constexpr uint32_t CAPS_PIXEL_PROGRAMS = 0x8000; // the embedded layer programs
// Looked at only when CAPS_PIXEL_PROGRAMS is set too; it then selects the glow program over the
// embedded two-layer materials.
constexpr uint32_t CAPS_MATERIAL_PROGRAMS = 0x200;

// The multi-pass and programmed builders treat a material as opaque only with this order and no
// translucency asked for. Its first pass then uses buffer op 0 instead of 7.
constexpr unsigned SORT_OPAQUE = 2;
constexpr unsigned SORT_TRANSLUCENT = 15;
// Materials with this order take no effect layers, and their translucent form moves up to
// SORT_TRANSLUCENT.
constexpr unsigned SORT_NO_EFFECTS = 11;
constexpr uint32_t OP_ADD = 3;

constexpr uint32_t TEXFLAG_VERTEX_BLEND = 0x22; // both bits: the layer blends by the vertex colour
constexpr uint32_t TEXFLAG_MIP_COLOURS = 0x10000;
constexpr uint32_t MTL_FLAG_IMPOSTOR_PASS = 0x10;
constexpr uint32_t MTL_FLAG_PROGRAMMED = 0x1800000;
constexpr uint32_t MTL_FLAG_MODULATE_2X = 0x2000;
constexpr uint32_t MTL_FLAG_FILE_MODE_0 = 0x4000;
constexpr uint32_t PASS_LATER = 0x80000; // texture flag of the stages of later passes

// pixelShaderId: 0 none, 1 and 2 the layer programs.
constexpr uint32_t PIXEL_SHADER_NONE = 0;
// One past the last known id, so 0 to 2 are accepted and 3 is refused.
constexpr uint32_t PIXEL_SHADERS = 3;

// A plain AND would accept part of a mask: flags 0x02 against TEXFLAG_VERTEX_BLEND (0x22) give a
// nonzero result although the layer does not blend by vertex colour.
bool HasAll(uint32_t flags, uint32_t bits) {
    return (flags & bits) == bits;
}

// The colour op of stages that take the vertex colour: material mode 1 lights twice as bright.
uint32_t LitOp() {
    // The mode is read while the material is built, so a finished material keeps its op when the
    // mode changes later.
    return s_mtl.materialMode ? 14 : 13;
}

// A material no builder can make from the data: the error material, and one log line.
bool Refused(const ModelGeometry* geometry, const ModelLayeredMtl& mtl) {
    // The builders read ops[0] without a test, so a material without layers has to stop here,
    // before ReadLayers.
    if (mtl.shaderCount && mtl.pixelShaderId < PIXEL_SHADERS) return false;
    char16_t shown[MAX_PATH];
    // The material number comes from pointer subtraction, so mtl must be an element of the
    // geometry's own table, not a copy.
    LogMsgOnceA(LOG_TYPE_PERF, __FILE__, __LINE__,
                "MdlTex: '%S' material %u has %u layers and pixel shader %u: drawn with the error material",
                IModelFile::DisplayName(geometry->m_name, shown, MAX_PATH), (unsigned)(&mtl - geometry->m_layeredMtls),
                mtl.shaderCount, mtl.pixelShaderId);
    return true;
}

// Keeps a material the device can draw; closes one it cannot.
HGrMaterial Prepared(HGrMaterial material) {
    // Null passes straight through, which lets callers wrap a builder that may already have given
    // up and then try their next fallback on one null result.
    if (!material) return nullptr;
    if (GrDeviceValidateMaterial(nullptr, material)) return material;
    // The caller gets only null, so this is the last place that can close the handle.
    HandleClose(material);
    return nullptr;
}

// The stages of explicit passes, filled stage by stage.
struct Stages {
    // Parallel arrays with one entry per stage, not per layer, since a layer may be drawn in
    // several passes. Add does not test the count, so callers must stay within the arrays; the
    // largest use here is five stages, for three passes.
    unsigned count = 0;
    uint32_t args[MDLEXP_MAX_MTL_SHADERS];
    HGrTexture textures[MDLEXP_MAX_MTL_SHADERS];
    uint32_t colorOps[MDLEXP_MAX_MTL_SHADERS];
    uint32_t alphaOps[MDLEXP_MAX_MTL_SHADERS];
    uint32_t flags[MDLEXP_MAX_MTL_SHADERS];
    int32_t transforms[MDLEXP_MAX_MTL_SHADERS];
    int32_t indices[MDLEXP_MAX_MTL_SHADERS];

    // Texture, transform and index come from the layer, while argument, ops and flags are the
    // caller's, because the same layer plays different parts in different passes.
    void Add(const Layers& layers, unsigned layer, uint32_t arg, uint32_t colorOp, uint32_t alphaOp,
             uint32_t texFlags) {
        args[count] = arg;
        textures[count] = layers.textures[layer];
        colorOps[count] = colorOp;
        alphaOps[count] = alphaOp;
        flags[count] = texFlags;
        transforms[count] = layers.transforms[layer];
        indices[count] = layers.indices[layer];
        ++count;
    }
    // Null when the stages read texture coordinate sets that do not run from set 0 without a gap: the graphics
    // core takes explicit passes only so, and a layer left out may have read a set between them.
    HGrMaterial Create(unsigned passCount, const uint32_t* bufferOps, const unsigned* stageCounts, uint32_t flagsWord,
                       unsigned sortOrder) const {
        uint32_t sets = 0;
        for (unsigned i = 0; i < count; ++i)
            if (transforms[i] >= 0) sets |= transforms[i] < 32 ? 1u << transforms[i] : 0x80000000u;
        // A mask without gaps is one less than a power of two. Sets 0 and 1 give 3, and 3 & 4 is
        // 0; sets 0 and 2 give 5, and 5 & 6 is 4, so the result is null. Negative transforms read
        // no set and leave the mask alone.
        if (sets & (sets + 1)) return nullptr;
        return GrMaterialCreatePasses(passCount, bufferOps, stageCounts, count, args, textures, colorOps, alphaOps,
                                      flags, transforms, indices, flagsWord, sortOrder);
    }
};

// The mip-colour texture of a path word, or the dark red one for a path index beyond the paths.
HGrTexture MipColourTexture(const ModelGeometry* geometry, uint32_t pathWord) {
    // The low seven bits are the path index and the rest of the word is ignored here: 0x85 selects
    // path 5.
    uint32_t pathIndex = pathWord & 0x7F;
    return pathIndex < geometry->m_texPaths.count ? geometry->m_mipTexs[pathIndex] : s_mtl.textures[TEX_MISSING];
}

// A binary material's file with its own textures (mip-colour ones without blit textures) and its texture
// transforms. References beyond the geometry's tables give the error material.
HGrMaterial LoadBinary(const ModelGeometry* geometry, const ModelBinaryMtl& mtl, const HGrTexture* blitTexs,
                       uint32_t flags) {
    // This has to come first: the loops below index the geometry's tables and fill fixed arrays
    // with counts taken from the record.
    if (!BinaryFits(geometry, mtl)) return Builtin(MTL_ERROR);
    HGrTexture textures[MDLEXP_MAX_MTL_SHADERS];
    for (uint32_t t = 0; t < mtl.texCount; ++t) {
        const ModelBinaryTex& reference = geometry->m_binaryTexs[mtl.texFirst + t];
        textures[t] = blitTexs ? LayerTexture(geometry, reference.pathByte, reference.blitSlot, blitTexs)
                               : MipColourTexture(geometry, reference.pathByte);
    }
    int32_t transforms[MDLEXP_MAX_MTL_SHADERS];
    BinaryTransforms(geometry, mtl, transforms);
    HGrMaterial material = ModelLoadBinaryMaterial(geometry->m_name, geometry->m_mtlPaths.strings[mtl.mtlPathIndex],
                                                   mtl.texCount, textures, mtl.uvAnimCount, transforms, flags);
    ASSERT(material);
    return material;
}

// N is deduced from the array, so the size passed on matches the data. Of the layers only the
// textures go in; their ops, flags and transforms are not used.
template <unsigned N> HGrMaterial FromData(const uint8_t (&data)[N], const Layers& layers, uint32_t flags) {
    return GrMaterialCreateFromData(N, data, layers.count, layers.textures, 0, nullptr, flags);
}

} // namespace

void IModelMaterial::ReadLayers(const ModelGeometry* geometry, const ModelLayeredMtl& mtl, const HGrTexture* blitTexs,
                                Layers* layers) {
    // The limit is strict so that one slot stays free for the transparent layer
    // ModelBuildImpostorPassMaterial appends.
    ASSERT(mtl.shaderCount < MDLEXP_MAX_MTL_SHADERS);
    layers->count = mtl.shaderCount;
    for (uint32_t i = 0; i < mtl.shaderCount; ++i) {
        // The layer is copied field by field, so the builders can change ops, flags and textures
        // without touching the geometry that other instances share.
        const ModelShader& layer = geometry->m_shaders[mtl.firstShader + i];
        layers->textures[i] = blitTexs ? LayerTexture(geometry, layer.pathByte, layer.blitSlot, blitTexs)
                                       : MipColourTexture(geometry, layer.pathByte);
        layers->ops[i] = layer.texOp;
        layers->flags[i] = layer.texFlags;
        layers->transforms[i] = layer.transform;
        layers->indices[i] = layer.texTransform;
    }
}

// Gives the order of the translucent form of a material. Order 2 with first op 0 becomes 11, order
// 2 with first op 7 becomes 15, and a material already at 11 becomes 15 whatever its op.
unsigned IModelMaterial::ModelMaterialSortOrder(unsigned sortOrder, uint32_t firstOp) {
    bool blends = firstOp == 1 || firstOp == 2 || firstOp == 7 || firstOp == 8;
    return sortOrder == SORT_NO_EFFECTS || blends ? SORT_TRANSLUCENT : SORT_NO_EFFECTS;
}

// The last resort of the layered builders: it takes any layer count they pass and does not ask the
// device to validate the result, so callers assert it instead of falling back.
HGrMaterial IModelMaterial::ModelMaterialFixed(const Layers& layers, uint32_t flags, unsigned sortOrder) {
    uint32_t texFlags[MDLEXP_MAX_MTL_SHADERS];
    for (unsigned i = 0; i < layers.count; ++i) {
        texFlags[i] = layers.flags[i];
        if (s_mtl.materialMode && HasAll(texFlags[i], TEXFLAG_VERTEX_BLEND)) {
            // In material mode 1 a vertex-blended layer trades bit 0x2 for 0x4, so 0x22 becomes
            // 0x24, and the whole material gets the doubling flag. The change is made in a local
            // copy of the flags.
            texFlags[i] = (texFlags[i] & ~0x2u) | 0x4;
            flags |= MTL_FLAG_MODULATE_2X;
        }
    }
    return GrMaterialCreate(layers.count, layers.textures, layers.ops, texFlags, layers.transforms, layers.indices,
                            flags, sortOrder);
}

// Tries the closest match for the device first and hands whatever is left to the multi-pass
// builder. Null means the caller must use another builder. The effect colour matters only on the
// multi-pass path.
HGrMaterial IModelMaterial::ModelMaterialProgrammed(const Layers& layers, uint32_t flags, unsigned sortOrder,
                                                    bool effectColour, bool translucent) {
    uint32_t caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
    bool opaque = sortOrder == SORT_OPAQUE && !translucent;
    bool bright = s_mtl.materialMode != 0;
    if (caps & CAPS_PIXEL_PROGRAMS) {
        // With both capabilities, only two-layer materials use a program; other counts go on to
        // the multi-pass builder, even three layers in material mode 1.
        if (caps & CAPS_MATERIAL_PROGRAMS) {
            if (layers.count == 2) {
                const unsigned textureCount = 2;
                const uint32_t frameBlend = opaque ? 0 : 7;
                return GrMaterialCreateProgrammed(1, &s_mtl.glowProgram, nullptr, &textureCount, layers.textures,
                                                  layers.flags, layers.transforms, layers.indices, &frameBlend,
                                                  flags | MTL_FLAG_PROGRAMMED, sortOrder);
            }
        } else if (layers.count == 2) {
            if (opaque)
                return bright ? FromData(AMAT_MODEL_LAYER2_OPAQUE_BRIGHT, layers, flags)
                              : FromData(AMAT_MODEL_LAYER2_OPAQUE, layers, flags);
            return bright ? FromData(AMAT_MODEL_LAYER2_BLENDED_BRIGHT, layers, flags)
                          : FromData(AMAT_MODEL_LAYER2_BLENDED, layers, flags);
        } else if (layers.count == 3 && bright && layers.ops[2] == 14) {
            // Three layers have embedded data only for material mode 1 with a last op of 14. Other
            // three-layer materials leave this block without a result.
            return FromData(AMAT_MODEL_LAYER3_BLENDED_BRIGHT, layers, flags);
        }
    }
    return ModelMaterialMultiPass(layers, flags, sortOrder, effectColour, translucent);
}

HGrMaterial IModelMaterial::ModelMaterialMultiPass(const Layers& layers, uint32_t flags, unsigned sortOrder,
                                                   bool effectColour, bool translucent) {
    // Layer 0 is not drawn by these fallbacks.
    if (layers.count < 2) return nullptr;
    // Layer ops become frame buffer ops unchanged, except that add (3) is written as 4.
    auto bufferOp = [&layers](unsigned layer) { return layers.ops[layer] == OP_ADD ? 4u : layers.ops[layer]; };
    auto alphaOp = [&layers](unsigned layer) { return layers.ops[layer] == 7 ? 0x15u : 0x10u; };
    const uint32_t b0 = sortOrder == SORT_OPAQUE && !translucent ? 0 : 7;
    const uint32_t c = LitOp();
    Stages stages;
    uint32_t bufferOps[3] = {b0};
    // Stages per pass: one in the first, two in the later ones. Three layers make 2 passes with 1
    // + 2 = 3 stages, four layers make 3 passes with 5.
    unsigned stageCounts[3] = {1, 2, 2}, passes;
    if (layers.count == 2) {
        stages.Add(layers, 1, 0x603, 14, 14, layers.flags[1]);
        passes = 1;
    } else {
        // The last layer that is drawn may bring the effect colour.
        unsigned last = layers.count == 3 ? 2 : 3;
        stages.Add(layers, 1, 0xc03, c, 14, layers.flags[1]);
        // Layer n fills pass n - 1, so the index of the last drawn layer is also the number of
        // passes.
        for (unsigned layer = 2; layer <= last; ++layer) {
            bool colour = effectColour && layer == last;
            stages.Add(layers, layer, colour ? 0x303 : 3, colour ? 13 : 0, alphaOp(layer),
                       layers.flags[layer] | PASS_LATER);
            // Layer 1 is repeated as the second stage of each later pass, which is why stageCounts
            // holds 2 there.
            stages.Add(layers, 1, 2, 0x10, 14, layers.flags[1] | PASS_LATER);
            bufferOps[layer - 1] = bufferOp(layer);
        }
        passes = last;
    }
    // Skipping layer 0 can itself cause a null: if it alone read set 0 and layer 1 reads set 1,
    // the mask is 2 and Create refuses it.
    return Prepared(stages.Create(passes, bufferOps, stageCounts, flags, sortOrder));
}

// Folds a simple layered material into one blended pass so it can fade. Null for op patterns it
// cannot express, which sends ModelBuildTranslucentMaterial to its next attempt.
HGrMaterial IModelMaterial::ModelMaterialStages(const Layers& layers, uint32_t flags, unsigned sortOrder) {
    const uint32_t first = layers.ops[0];
    if (layers.count > 4 || !(first == 0 || first == 1 || first == 2 || first == 7 || first == 8)) return nullptr;
    bool vertexBlend = false;
    for (unsigned i = 0; i < layers.count; ++i) {
        // Layers above the first may only use ops 13 and 14, because they are carried over as
        // colour ops of the same pass.
        if (i && layers.ops[i] != 13 && layers.ops[i] != 14) return nullptr;
        vertexBlend = vertexBlend || HasAll(layers.flags[i], TEXFLAG_VERTEX_BLEND);
    }
    // The mask includes both vertex blend bits but not 0x4. Blending by vertex colour is instead
    // expressed once, in the first stage below.
    constexpr uint32_t STAGE_CLEARS = 0x4007b;
    Stages stages;
    // One vertex-blended layer anywhere is enough to make the first stage take the vertex colour.
    // For first op 0 the argument is then 0x601 + 0x20 = 0x621; without such a layer and with
    // first op 1 it is 0x203.
    stages.Add(layers, 0, (vertexBlend ? 0x601 : 0x201) + (first == 0 ? 0x20 : 2), vertexBlend ? LitOp() : 0, 13,
               layers.flags[0] & ~STAGE_CLEARS);
    // Layers with 0x200000 and both blend bits are left out. If one of them read a coordinate set
    // between the others, Create returns null.
    for (unsigned i = 1; i < layers.count; ++i)
        if (!HasAll(layers.flags[i], 0x200000 | TEXFLAG_VERTEX_BLEND))
            stages.Add(layers, i, 1, layers.ops[i], 0x10, layers.flags[i] & ~STAGE_CLEARS);
    const uint32_t bufferOp = 7;
    const unsigned stageCount = stages.count;
    return Prepared(stages.Create(1, &bufferOp, &stageCount, flags, ModelMaterialSortOrder(sortOrder, first)));
}

// Handles materials made of add layers only. A single other op, or a layer with any of the three
// low flag bits set, gives null.
HGrMaterial IModelMaterial::ModelMaterialOp3(const Layers& layers, uint32_t flags, unsigned sortOrder) {
    Layers added = layers;
    for (unsigned i = 0; i < layers.count; ++i) {
        if (layers.ops[i] != OP_ADD || (layers.flags[i] & 0x7)) return nullptr;
        // Changes go into the copy: op 3 becomes 4, and flags of 0 become 0x12.
        added.ops[i] = 4;
        added.flags[i] |= 0x12;
    }
    return GrMaterialCreate(added.count, added.textures, added.ops, added.flags, added.transforms, added.indices, flags,
                            ModelMaterialSortOrder(sortOrder, OP_ADD));
}

HGrMaterial IModelMaterial::ModelBuildLayeredMaterial(const ModelGeometry* geometry, const ModelLayeredMtl& mtl,
                                                      uint32_t effectKey, const HGrTexture* blitTexs,
                                                      unsigned texAnimCount, uint32_t creationFlags,
                                                      uint32_t* setFlags) {
    if (Refused(geometry, mtl)) return Builtin(MTL_ERROR);
    Layers layers;
    ReadLayers(geometry, mtl, blitTexs, &layers);
    uint32_t flags = mtl.renderFlags | creationFlags;
    bool effectColour = false;
    // Effect layers are added only for a nonzero key, and not to materials of order 11 or with an
    // adding first layer. Otherwise *setFlags stays as the caller left it.
    if (effectKey && mtl.sortOrder != SORT_NO_EFFECTS && layers.ops[0] != OP_ADD &&
        !ModelEffectAppendLayers(geometry, effectKey, texAnimCount, &layers, setFlags, &effectColour)) {
        LogMsgA(LOG_TYPE_PERF, "no effect found for 0x%x", effectKey);
        return Builtin(MTL_ERROR);
    }
    // A null from the programmed builder is not an error; the same layers, effect included, then
    // go to the fixed-function one.
    if (mtl.pixelShaderId != PIXEL_SHADER_NONE)
        if (HGrMaterial material = ModelMaterialProgrammed(layers, flags, mtl.sortOrder, effectColour, false))
            return material;
    HGrMaterial material = ModelMaterialFixed(layers, flags, mtl.sortOrder);
    ASSERT(material);
    return material;
}

// Works through fallbacks from most to least specific, and the first builder that returns a
// material wins. Effects play no part, since no effect key is passed in.
HGrMaterial IModelMaterial::ModelBuildTranslucentMaterial(const ModelGeometry* geometry, const ModelLayeredMtl& mtl,
                                                          const HGrTexture* blitTexs, uint32_t creationFlags) {
    if (Refused(geometry, mtl)) return Builtin(MTL_ERROR);
    Layers layers;
    ReadLayers(geometry, mtl, blitTexs, &layers);
    uint32_t flags = mtl.renderFlags | creationFlags;
    if (mtl.pixelShaderId != PIXEL_SHADER_NONE)
        if (HGrMaterial material = ModelMaterialProgrammed(layers, flags, SORT_TRANSLUCENT, false, true))
            return material;
    if (HGrMaterial material = ModelMaterialStages(layers, flags, mtl.sortOrder)) return material;
    // ModelMaterialStages has already turned this pair down, because it accepts only 13 or 14 for
    // the second op and this one is 5.
    if (layers.count == 2 && layers.ops[0] == 0 && layers.ops[1] == 5 &&
        HasAll(layers.flags[1], TEXFLAG_VERTEX_BLEND)) {
        // The second layer's blend first, then the first layer under it, in one pass.
        constexpr uint32_t STAGE_CLEARS = 0x7b;
        Stages stages;
        stages.Add(layers, 1, 0xc03, LitOp(), 0, layers.flags[1] & ~STAGE_CLEARS);
        stages.Add(layers, 0, 9, 0x13, 0, layers.flags[0] & ~STAGE_CLEARS);
        const uint32_t bufferOp = 7;
        const unsigned stageCount = 2;
        if (HGrMaterial material =
                Prepared(stages.Create(1, &bufferOp, &stageCount, flags, ModelMaterialSortOrder(mtl.sortOrder, 0))))
            return material;
    }
    if (HGrMaterial material = ModelMaterialOp3(layers, flags, mtl.sortOrder)) return material;
    // When nothing else fits, the part is drawn with its ordinary material without an effect. The
    // set flags go into a local that is dropped, so this path reports none to the caller.
    uint32_t setFlags = 0;
    return ModelBuildLayeredMaterial(geometry, mtl, MODEL_EFFECT_KEY_NONE, blitTexs, 0, creationFlags, &setFlags);
}

HGrMaterial IModelMaterial::ModelBuildImpostorPassMaterial(const ModelGeometry* geometry, const ModelLayeredMtl& mtl,
                                                           const HGrTexture* blitTexs, uint32_t creationFlags) {
    if (Refused(geometry, mtl)) return Builtin(MTL_ERROR);
    Layers layers;
    ReadLayers(geometry, mtl, blitTexs, &layers);
    // A transparent layer on top clears the alpha the impostor's second pass reads.
    unsigned extra = layers.count++;
    layers.textures[extra] = s_mtl.textures[TEX_TRANSPARENT];
    layers.ops[extra] = 1;
    layers.flags[extra] = 0;
    // A negative transform means the layer reads no texture coordinate set, so it cannot open a
    // gap in the check in Stages::Create.
    layers.transforms[extra] = -1;
    layers.indices[extra] = 0;
    // Unlike the other layered builders, this one leaves out the material's own renderFlags.
    uint32_t flags = creationFlags | MTL_FLAG_IMPOSTOR_PASS;
    if (mtl.pixelShaderId != PIXEL_SHADER_NONE)
        if (HGrMaterial material = ModelMaterialProgrammed(layers, flags, mtl.sortOrder, false, false)) return material;
    // Cutting the count to 1 also drops the appended transparent layer, leaving a single white
    // layer with the first layer's flags and transform.
    if (layers.ops[0] == 0) {
        // A first layer that loads its texture shows white.
        layers.count = 1;
        layers.textures[0] = s_mtl.textures[TEX_WHITE];
    }
    HGrMaterial material = ModelMaterialFixed(layers, flags, 0);
    ASSERT(material);
    return material;
}

HGrMaterial IModelMaterial::ModelBuildMipColourMaterial(const ModelGeometry* geometry, const ModelLayeredMtl& mtl) {
    if (Refused(geometry, mtl)) return Builtin(MTL_ERROR);
    Layers layers;
    // Null blit textures make ReadLayers pick the mip-colour textures.
    ReadLayers(geometry, mtl, nullptr, &layers);
    for (unsigned i = 0; i < layers.count; ++i)
        layers.flags[i] |= TEXFLAG_MIP_COLOURS;
    // Goes straight to the fixed-function builder: pixelShaderId, effects and the translucent
    // forms are ignored in this display mode.
    HGrMaterial mtlOut = ModelMaterialFixed(layers, mtl.renderFlags, mtl.sortOrder);
    ASSERT(mtlOut);
    return mtlOut;
}

bool IModelMaterial::BinaryFits(const ModelGeometry* geometry, const ModelBinaryMtl& mtl) {
    // A range may end exactly at the table's end: textures 6 and 7 of 8 have first 6 and count 2,
    // and 8 > 8 is false. Counts may equal MDLEXP_MAX_MTL_SHADERS, since no layer is appended to
    // binary materials.
    if (mtl.mtlPathIndex >= geometry->m_mtlPaths.count || mtl.texCount > MDLEXP_MAX_MTL_SHADERS ||
        mtl.uvAnimCount > MDLEXP_MAX_MTL_SHADERS || mtl.texFirst + mtl.texCount > geometry->m_binaryTexCount ||
        mtl.uvAnimFirst + mtl.uvAnimCount > geometry->m_uvAnimCount) {
        char16_t shown[MAX_PATH];
        LogMsgOnceA(LOG_TYPE_PERF, __FILE__, __LINE__,
                    "MdlTex: '%S' binary material %u names material %u of %u, textures %u to %u of %u and "
                    "transforms %u to %u of %u: drawn with the error material",
                    IModelFile::DisplayName(geometry->m_name, shown, MAX_PATH),
                    (unsigned)(&mtl - geometry->m_binaryMtls), mtl.mtlPathIndex, geometry->m_mtlPaths.count,
                    mtl.texFirst, mtl.texFirst + mtl.texCount, geometry->m_binaryTexCount, mtl.uvAnimFirst,
                    mtl.uvAnimFirst + mtl.uvAnimCount, geometry->m_uvAnimCount);
        return false;
    }
    return true;
}

// Writes uvAnimCount entries without a test of its own, so BinaryFits must have accepted the
// material and the array must hold that many.
void IModelMaterial::BinaryTransforms(const ModelGeometry* geometry, const ModelBinaryMtl& mtl, int32_t* transforms) {
    for (uint32_t u = 0; u < mtl.uvAnimCount; ++u)
        transforms[u] = geometry->m_uvAnims[mtl.uvAnimFirst + u].texTransform;
}

HGrMaterial IModelMaterial::ModelLoadBinaryMaterial(const char16_t* modelName, const char16_t* mtlName,
                                                    unsigned textureCount, const HGrTexture* textures,
                                                    unsigned transformCount, const int32_t* transforms,
                                                    uint32_t flags) {
    // Declared outside the conditional so that a name built in it is still valid when the material
    // is loaded.
    char16_t full[MAX_PATH];
    const char16_t* name = modelName ? ResolveName(modelName, mtlName, full) : mtlName;
    // The flag marks material mode 0, the reverse of ModelMaterialFixed, which adds its flag in
    // mode 1.
    if (!s_mtl.materialMode) flags |= MTL_FLAG_FILE_MODE_0;
    return GrMaterialLoad(name, textureCount, textures, transformCount, transforms, flags);
}

HGrMaterial IModelMaterial::ModelBuildBinaryMaterial(const ModelGeometry* geometry, const ModelBinaryMtl& mtl,
                                                     const HGrTexture* blitTexs, uint32_t creationFlags) {
    return LoadBinary(geometry, mtl, blitTexs, mtl.renderFlags | creationFlags);
}

// Takes no creation flags, and the null blit textures select the mip-colour textures in
// LoadBinary.
HGrMaterial IModelMaterial::ModelBuildMipColourBinaryMaterial(const ModelGeometry* geometry,
                                                              const ModelBinaryMtl& mtl) {
    return LoadBinary(geometry, mtl, nullptr, mtl.renderFlags);
}
