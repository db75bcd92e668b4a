// The textures of model materials: resolving and loading a geometry's textures, the built-in textures and
// materials, and the recoloured mip chains of display mode 1.
#include <bit>

#include "Base/Os/OsPath.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Model/ModelFileLocal.h"
#include "Engine/Model/ModelMaterialLocal.h"
#include "ModelPrograms.h"

using namespace IModelMaterial;

namespace {

constexpr uint32_t BLEND_NO_MIP_LEVELS = 0x8; // blend word: the material's textures have no mip levels
// A path word holds the path index in its low seven bits and the cube flag above them: 0x83 is
// path 3, loaded as a cube texture. A blit word is split likewise: 0x22 is slot 2 with a
// companion.
constexpr uint32_t PATH_INDEX = 0x7F;
constexpr uint32_t PATH_CUBE = 0x80;
constexpr uint32_t SLOT_MASK = 0x1F;
constexpr uint32_t SLOT_COMPANION = 0x20;

// The position in this table is the texture's TEX_ index, so the order must match those constants.
constexpr uint32_t BUILTIN_COLORS[BUILTIN_TEXTURES] = {0x00000000, 0xff300000, 0xffffffff, 0x60ff0000,
                                                       0x6000ff00, 0x600000ff, 0xffff0000, 0xff00ff00};

// A single-layer material; texture is an index into the built-in textures.
struct BuiltinMaterial {
    unsigned texture;
    uint32_t op;
    uint32_t texFlags;
    uint32_t flags;
};
constexpr BuiltinMaterial BUILTIN_MATERIALS_TABLE[BUILTIN_MATERIALS] = {
    {TEX_RED, 0, 0, 0x80},
    {TEX_GREEN, 0, 0, 0x80},
    {TEX_WHITE, 0, 0, 0x80},
    {TEX_WHITE, 0, 0x400000, 0x80},
    {TEX_WHITE, 0, 0x400062, 0x80},
    {TEX_RED_TRANSLUCENT, 7, 0, 0x80},
    {TEX_GREEN_TRANSLUCENT, 7, 0, 0x80},
    {TEX_BLUE_TRANSLUCENT, 7, 0, 0x80},
    {TEX_WHITE, 7, 0x1a, 0},
};

// The endpoint words of recoloured DXT blocks by depth (level 1, level 2, deeper); the second row keeps a DXT1
// block of three colours one of three colours.
constexpr uint32_t MIP_COLORS[2][3] = {{0xf000f800, 0x07d007e0, 0x001e001f}, {0xf800f000, 0x07e007d0, 0x001f001e}};

HGrTexture LoadTexture(const ModelGeometry* geometry, uint32_t pathIndex, bool cube, uint32_t flags) {
    return ModelLoadTexture(geometry->m_name, geometry->m_texPaths.strings[pathIndex], cube, flags);
}

// The textures one layer or binary texture reference needs; blendFlags is 0 for binary materials.
void Resolve(ModelGeometry* geometry, uint32_t pathWord, uint32_t blitSlot, uint32_t blendFlags, bool cubeSource,
             HGrTexture* blitTexs, uint32_t instanceFlags) {
    // A slot below MODEL_NUM_TEX_BLITIDS gives the instance its own texture; any other value means
    // a base texture shared by all instances of the geometry.
    uint32_t pathIndex = pathWord & PATH_INDEX, slot = blitSlot & SLOT_MASK;
    bool cube = pathWord & PATH_CUBE;
    // Skipped here because LayerTexture makes the same test and answers with the missing texture.
    if (pathIndex >= geometry->m_texPaths.count) return;
    uint32_t noMips = (blendFlags & BLEND_NO_MIP_LEVELS) ? (uint32_t)GR_TEXTURE_NO_MIP_LEVELS : 0u;
    if (slot >= MODEL_NUM_TEX_BLITIDS) {
        // Allocated when first needed and zeroed, since null marks a path that is not loaded yet.
        if (!geometry->m_baseTexs)
            geometry->m_baseTexs = (HGrTexture*)MemAlloc(geometry->m_texPaths.count * (unsigned)sizeof(HGrTexture),
                                                         MEM_ZERO, __FILE__, __LINE__);
        // The first reference to a path decides its flags; later ones share the texture even if
        // their mip setting differs.
        if (!geometry->m_baseTexs[pathIndex])
            geometry->m_baseTexs[pathIndex] = LoadTexture(geometry, pathIndex, cube, noMips);
        return;
    }
    // Several layers may name the same slot. The first fills it, and loading again would lose the
    // handle already there.
    if (blitTexs[slot]) return;
    // Row 0 of m_blitTexs holds the geometry's textures to copy from, row 1 their companions.
    HGrTexture& slotTexture = geometry->m_blitTexs[0][slot];
    if (!(instanceFlags & MODEL_FLAG_NO_SLOT_TEXTURES) && !slotTexture) {
        uint32_t flags = noMips | (cube ? 0u : (uint32_t)GR_TEXTURE_ENABLE_MODIFICATION) |
                         (cubeSource ? (uint32_t)GR_TEXTURE_NO_DXT1 : 0u);
        slotTexture = LoadTexture(geometry, pathIndex, cube, flags);
        HGrTexture& companion = geometry->m_blitTexs[1][slot];
        // The companion is the next path in the list: with 5 paths, index 3 takes path 4 and index
        // 4 has none.
        if ((blitSlot & SLOT_COMPANION) && !companion && pathIndex + 1 < geometry->m_texPaths.count)
            companion = LoadTexture(geometry, pathIndex + 1, false, 0);
    }
    // Each instance modifies a copy of its own.
    if (slotTexture) blitTexs[slot] = GrTextureDuplicate(slotTexture);
}

// Overwrites the two endpoint colours of each block and leaves the texel indices, so the level
// keeps its pattern but takes one tint: red at depth 0, green at 1, blue at 2. Depth must not
// exceed 2.
void Recolor(uint8_t* level, unsigned blocks, GrFormat format, unsigned depth) {
    bool dxt1 = format == GR_FORMAT_DXT1;
    // A DXT1 block is 8 bytes and begins with its colours; in DXT3 and DXT5, 8 bytes of alpha come
    // first.
    unsigned blockBytes = dxt1 ? 8 : 16, at = dxt1 ? 0 : 8;
    for (unsigned b = 0; b < blocks; ++b) {
        uint8_t* endpoints = level + b * blockBytes + at;
        uint32_t word = ReadLe32(endpoints);
        // DXT1 drops to three colours, the fourth index being transparent, when the first endpoint
        // is not above the second. The first endpoint is the low half: in 0xf800f000 it is 0xf000,
        // below 0xf800, so the block has three colours.
        bool threeColor = dxt1 && (word & 0xFFFF) <= (word >> 16);
        WriteLe32(endpoints, MIP_COLORS[threeColor][depth]);
    }
}

} // namespace

// Loose names keep their case: the file system has it, and the caches fold it.
const char16_t* IModelMaterial::ResolveName(const char16_t* modelName, const char16_t* path, char16_t* full) {
    // The result is either path itself or the caller's buffer, so both must outlive its use, and
    // full needs room for MAX_PATH characters. A model named by file id has no folder to which a
    // relative path could be joined.
    if (FileIdFromPath(modelName) || !PathIsRelative(path)) return path;
    char16_t folder[MAX_PATH];
    PathRemoveFilename(folder, MAX_PATH, modelName);
    // A model name without a folder leaves the path as given.
    if (!*folder) return path;
    PathAddFilename(full, MAX_PATH, folder, path);
    PathFromString(full, full, MAX_PATH);
    return full;
}

// The caller gets a handle of its own and must close it.
HGrMaterial IModelMaterial::Builtin(unsigned material) {
    ASSERT(material < BUILTIN_MATERIALS);
    return (HGrMaterial)HandleDuplicate(s_mtl.materials[material]);
}

HGrTexture ModelLoadTexture(const char16_t* modelName, const char16_t* path, bool cube, uint32_t flags) {
    char16_t full[MAX_PATH];
    const char16_t* name = ResolveName(modelName, path, full);
    return cube ? GrTextureCubeLoad(name, flags) : GrTextureLoad(name, flags);
}

// Must run before LayerTexture is asked for a layer, as that treats an unloaded base texture as
// fatal. Entries of blitTexs that are already set are kept, so the array must start out null where
// a slot is to be filled.
void ModelResolveTextures(ModelGeometry* geometry, bool cubeSource, HGrTexture* blitTexs, uint32_t flags) {
    for (uint32_t m = 0; m < geometry->m_layeredMtlCount; ++m) {
        const ModelLayeredMtl& mtl = geometry->m_layeredMtls[m];
        for (uint32_t s = mtl.firstShader; s < mtl.firstShader + mtl.shaderCount; ++s) {
            const ModelShader& layer = geometry->m_shaders[s];
            Resolve(geometry, layer.pathByte, layer.blitSlot, mtl.blendFlags, cubeSource, blitTexs, flags);
        }
    }
    for (uint32_t t = 0; t < geometry->m_binaryTexCount; ++t) {
        const ModelBinaryTex& texture = geometry->m_binaryTexs[t];
        // Binary textures have no blend word; passing 0 leaves their mip levels enabled.
        Resolve(geometry, texture.pathByte, texture.blitSlot, 0, cubeSource, blitTexs, flags);
    }
}

// The handle is borrowed from the instance, the geometry or the built-in set, and is not
// duplicated. A slot the instance has left empty falls back to the base texture of the same path.
HGrTexture IModelMaterial::LayerTexture(const ModelGeometry* geometry, uint32_t pathWord, uint32_t blitSlot,
                                        const HGrTexture* blitTexs) {
    uint32_t pathIndex = pathWord & PATH_INDEX, slot = blitSlot & SLOT_MASK;
    if (pathIndex >= geometry->m_texPaths.count) return s_mtl.textures[TEX_MISSING];
    if (slot < MODEL_NUM_TEX_BLITIDS && blitTexs[slot]) return blitTexs[slot];
    HGrTexture base = geometry->m_baseTexs ? geometry->m_baseTexs[pathIndex] : nullptr;
    if (!base) FATAL("baseTexs[texPathIndex]");
    return base;
}

// Loads a texture and tints its mip levels so that the level being sampled can be seen; level 0
// keeps its colours. The caller owns the result, whether it is the new texture or a duplicate of
// the white one used on failure.
HGrTexture IModelMaterial::ModelLoadMipColourTexture(const char16_t* modelName, const char16_t* path) {
    char16_t full[MAX_PATH];
    const char16_t* name = ResolveName(modelName, path, full);
    if (*name) {
        uint8_t** bits = nullptr;
        GrFormat format;
        ImgDims size;
        unsigned levels = 0;
        char16_t shown[MAX_PATH];
        // A failed load leaves no pixels to free; the rejections after it free them, and on
        // success the texture takes them over.
        if (!GrImageLoadFromFile(name, &bits, nullptr, &format, &size, &levels)) {
            LogMsgA(LOG_TYPE_ERROR, "MdlTex: can't load texture '%S'", IModelFile::DisplayName(name, shown, MAX_PATH));
        } else if (!std::has_single_bit(size.x) || !std::has_single_bit(size.y)) {
            LogMsgA(LOG_TYPE_ERROR, "MdlTex: Invalid texture dimensions for '%S'",
                    IModelFile::DisplayName(name, shown, MAX_PATH));
            GrImageFree(bits);
        } else if (format != GR_FORMAT_DXT1 && format != GR_FORMAT_DXT3 && format != GR_FORMAT_DXT5) {
            GrImageFree(bits);
        } else {
            unsigned width = size.x, height = size.y, level = 1;
            // Level ends as the number of levels to pass on. For 16 by 16 the sizes are 8, 4, 2
            // and 1, and stopping at 1 makes it 5.
            for (; level < levels; ++level) {
                width = width > 1 ? width / 2 : 1;
                height = height > 1 ? height / 2 : 1;
                // A level under 16 texels is left alone: of 8 by 8, 4 by 4 and 2 by 2, the first
                // has four blocks, the second one, and the third is skipped.
                if (width * height >= 16) Recolor(bits[level], width * height / 16, format, level < 3 ? level - 1 : 2);
                if (width == 1 || height == 1) {
                    ++level;
                    break;
                }
            }
            // The levels walked and no more: the deeper ones are left to the sampler.
            return GrTextureCreate(bits, format, size, level,
                                   GR_TEXTURE_TRANSFER_OWNERSHIP | GR_TEXTURE_FORCE_MIP_LEVELS);
        }
    }
    // Reached for an empty name, a failed load, a side that is not a power of two, and any format
    // other than the three DXT ones.
    return (HGrTexture)HandleDuplicate(s_mtl.textures[TEX_WHITE]);
}

HGrTexture ModelCreateWhiteTexture(uint32_t flags) {
    // Both endpoints white and every texel the first: white at every level.
    static const uint8_t s_block[8] = {0xff, 0xff, 0xff, 0xff, 0xaa, 0xaa, 0xaa, 0xaa};
    uint8_t* levels[3] = {const_cast<uint8_t*>(s_block), const_cast<uint8_t*>(s_block), const_cast<uint8_t*>(s_block)};
    // The sizes 4, 2 and 1 each take one block, so all three levels can share it. The block is
    // static, hence the ownership flag is removed: the texture must not free it.
    return GrTextureCreate(levels, GR_FORMAT_DXT1, {4, 4}, 3, flags & ~(uint32_t)GR_TEXTURE_TRANSFER_OWNERSHIP);
}

// The textures come first because the materials are built from their handles.
void ModelTexInitialize() {
    ASSERT(!s_mtl.initialized);
    for (unsigned t = 0; t < BUILTIN_TEXTURES; ++t)
        s_mtl.textures[t] = GrTextureCreateSolid(&BUILTIN_COLORS[t]);
    for (unsigned m = 0; m < BUILTIN_MATERIALS; ++m) {
        const BuiltinMaterial& builtin = BUILTIN_MATERIALS_TABLE[m];
        Layers layer = {1, {s_mtl.textures[builtin.texture]}, {builtin.op}, {builtin.texFlags}, {0}, {-1}};
        s_mtl.materials[m] = ModelMaterialFixed(layer, builtin.flags, 0);
    }
    s_mtl.glowProgram = GrMaterialProgramCreate(1, sizeof SHADER_ASM_MODEL_GLOW_PS, SHADER_ASM_MODEL_GLOW_PS,
                                                SHADER_ASM_MODEL_GLOW_PS_CONSTANTS, SHADER_ASM_MODEL_GLOW_PS_NAMES);
    s_mtl.initialized = true;
}

// Handles are nulled as they are closed, and clearing the initialized mark allows
// ModelTexInitialize to run again.
void ModelTexShutdown() {
    for (ModelEffectTable& table : s_mtl.effects)
        ModelEffectTableRelease(&table);
    for (HGrTexture& texture : s_mtl.textures) {
        HandleCloseSafe(texture);
        texture = nullptr;
    }
    for (HGrMaterial& material : s_mtl.materials) {
        HandleCloseSafe(material);
        material = nullptr;
    }
    HandleCloseSafe(s_mtl.glowProgram);
    s_mtl.glowProgram = nullptr;
    s_mtl.initialized = false;
    ModelMaterialSetPurgeIdle();
}
