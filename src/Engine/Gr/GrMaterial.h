// Materials: how geometry is shaded. A material pairs a texture set, a shader (the stages and passes the back end
// runs) and its own flags and sort order; equal materials, texture sets, shaders and programs are one shared
// object, so the back ends build each once. Material files (AMAT) load in the background and are checked when a
// material made from one is first used. Interactive thread only.
#pragma once
#include <cstdint>

#include "Engine/Gr/Gr.h"

DECLARE_HANDLE(HGrMaterialProgram);
constexpr uint32_t GR_MATERIAL_PROGRAM_KEY = HandleKey("grmp");

// Sort orders select one of the render sort groups; 0 asks for one derived from the material.
constexpr unsigned GR_SORTS = 17;
constexpr unsigned GR_SORT_DEFAULT = 0;

// Texture operations 0..23; GR_TEXOPS marks no operation and the end of a pass. Callers give only ops below
// GR_TEXOP_FIRST_EFFECT.
constexpr uint32_t GR_TEXOPS = 24;
constexpr uint32_t GR_TEXOP_FIRST_EFFECT = 16;
constexpr uint32_t GR_TEXOP_LOAD = 0;

// Material flags (the flags argument of every creator).
enum : uint32_t {
    GR_MATERIAL_WAIT_TEXTURES = 0x2, // ready only once every texture is
    GR_MATERIAL_DISABLE_CULLING = 0x80,
    // Kinds of geometry that a material file cannot serve.
    GR_MATERIAL_AMAT_INVALID = 0x718418,
};

// Texture flags of layers and stages (one bit space).
enum : uint32_t {
    GR_TEXFLAG_OP_ARG_MASK = 0x7, // the layer combines with an extra argument: 0x1 op 3, 0x2 op 13, 0x4 op 14
    GR_TEXFLAG_MODULATE_2X_ARG = 0x4,
    GR_TEXFLAG_ARG_COLOR_MASK = 0x28, // that argument's colour: 0x8 constant, 0x20 vertex colour
    GR_TEXFLAG_ARG_ALPHA_MASK = 0x50, // its alpha: 0x10 constant, 0x40 vertex alpha
    GR_TEXFLAG_TRANSFORM = 0x800,
    GR_TEXFLAG_DXTL = 0x100000,
    GR_TEXFLAG_TEXTURE_IDENTITY = 0x200000, // samples no texture, applies only its argument
    DDI_TEXFLAG_PROCEDURAL_3D = 0x1000000,
};

// Missing per-layer arrays read as flags 0, texArray 0 and no transform (-1).
HGrMaterial GrMaterialCreate(unsigned layerCount, const HGrTexture* textures, const uint32_t* texOps,
                             const uint32_t* texFlags, const int32_t* texArray, const int32_t* texTransform,
                             uint32_t flags, unsigned sortOrder);
// Explicit passes: pass p owns the next stageCount[p] entries of the per-stage arrays; a null texture is a stage
// without one.
HGrMaterial GrMaterialCreatePasses(unsigned passCount, const uint32_t* bufferOp, const unsigned* stageCount,
                                   unsigned stageTotalCount, const uint32_t* argFlags, const HGrTexture* textures,
                                   const uint32_t* texColorOp, const uint32_t* texAlphaOp, const uint32_t* texFlags,
                                   const int32_t* texArray, const int32_t* texTransform, uint32_t flags,
                                   unsigned sortOrder);
// One pass per pixel program; textures are numbered across passes. Vertex programs may be null.
HGrMaterial GrMaterialCreateProgrammed(unsigned passCount, const HGrMaterialProgram* pixelProgram,
                                       const HGrMaterialProgram* vertexProgram, const unsigned* textureCount,
                                       const HGrTexture* textures, const uint32_t* texFlags, const int32_t* texArray,
                                       const int32_t* texTransform, const uint32_t* frameBlend, uint32_t flags,
                                       unsigned sortOrder);
// Material files, from memory (copied) or by name. The handle is good at once; a file that is missing or
// damaged gives a material that is never usable.
HGrMaterial GrMaterialCreateFromData(unsigned bytes, const void* data, unsigned textureCount,
                                     const HGrTexture* textures, unsigned texTransformCount,
                                     const int32_t* texTransform, uint32_t flags);
HGrMaterial GrMaterialLoad(const char16_t* filename, unsigned textureCount, const HGrTexture* textures,
                           unsigned texTransformCount, const int32_t* texTransform, uint32_t flags);
// Also called GrMaterialIsLoaded.
bool GrMaterialIsReady(HGrMaterial material);

// kind 0 vertex, 1 pixel; constants name the program's named constants. Equal bytecode is one program, which
// keeps the constant names it was first made with.
HGrMaterialProgram GrMaterialProgramCreate(unsigned kind, unsigned size, const void* data, unsigned constantCount,
                                           const char* const* constants);

// The process-wide index of a named program constant, the key of the device's constant values. Names are
// case-sensitive; a name registered again with another register count keeps the smaller count.
unsigned GrMaterialConstantRegisterEx(const char* name, unsigned registers);
unsigned GrMaterialConstantRegister(const char* name);
