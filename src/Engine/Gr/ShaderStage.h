// Material passes as both hardware back ends run them. A pass is described once, as packed blocks of Direct3D 9
// render, sampler and texture-stage states: a render block is two masks (states 0-31, then 32-63) followed by one
// value per set bit, lowest first; sampler and texture-stage blocks have one mask. A state a block leaves out
// returns to its default. The fixed-function passes of a material shader are built here from the graphics core's
// stage definitions; Direct3D 9 applies the blocks to its device, OpenGL ES 3 maps them.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrDdi.h"

constexpr unsigned SHADER_MAX_PASSES = 8;
constexpr unsigned SHADER_MAX_STAGES = 7; // six texture stages and the one that ends the pass
constexpr unsigned SHADER_RS_COUNT = 64;
constexpr unsigned SHADER_SAMPLER_STATE_COUNT = 32;
constexpr unsigned SHADER_TSS_COUNT = 32;
constexpr uint32_t NODEF = 0xFFFFFFFF; // a state without default, which every block must then list

// The state numbers the passes set.
enum : unsigned {
    SHADER_RS_FILLMODE = 8,
    SHADER_RS_ALPHATESTENABLE = 15,
    SHADER_RS_SRCBLEND = 19,
    SHADER_RS_DESTBLEND = 20,
    SHADER_RS_CULLMODE = 22,
    SHADER_RS_ALPHAREF = 24,
    SHADER_RS_ALPHAFUNC = 25,
    SHADER_RS_ALPHABLENDENABLE = 27,
    SHADER_RS_FOGCOLOR = 34,
    SHADER_RS_STENCILPASS = 55,
    SHADER_RS_STENCILFUNC = 56,
};
enum : unsigned {
    SHADER_SAMP_ADDRESSU = 1,
    SHADER_SAMP_ADDRESSV = 2,
    SHADER_SAMP_MAGFILTER = 5,
    SHADER_SAMP_MINFILTER = 6,
    SHADER_SAMP_MIPFILTER = 7,
    SHADER_SAMP_MIPMAPLODBIAS = 8,
    SHADER_SAMP_MAXANISOTROPY = 10,
};
enum : unsigned {
    SHADER_TSS_COLOROP = 1,
    SHADER_TSS_COLORARG1 = 2,
    SHADER_TSS_COLORARG2 = 3,
    SHADER_TSS_ALPHAOP = 4,
    SHADER_TSS_ALPHAARG1 = 5,
    SHADER_TSS_ALPHAARG2 = 6,
    SHADER_TSS_TEXCOORDINDEX = 11,
    SHADER_TSS_TEXTURETRANSFORMFLAGS = 24,
};

// Flags of a built pass.
enum : uint32_t {
    SHADER_PASS_NO_COLOR_WRITES = 0x4,
    SHADER_PASS_ALPHA_WRITES_ONLY = 0x8,
    SHADER_PASS_LATER_DEPTH_LESSEQUAL = 0x10,
    SHADER_PASS_DEPTH_TEST_OFF = 0x20,
    SHADER_PASS_DEPTH_WRITES_OFF = 0x40,
    SHADER_PASS_PERTURBATION = 0x400,
    SHADER_PASS_TEX_TRANSFORMS = 0x800,
    SHADER_PASS_HALF_TEXEL = 0x1000, // OpenGL ES 3 only
};

// The defaults, which equal the device's own after a reset; NODEF for a state without. Stage states differ
// between stage 0 and the others.
uint32_t ShaderRenderStateDefault(unsigned state);
uint32_t ShaderSamplerStateDefault(unsigned state);
uint32_t ShaderTextureStageDefault(unsigned stage, unsigned state);
// The same for a state that must have one: out of range or NODEF is fatal.
// Also called Dx9ShaderGetRenderStateDefault and GlShaderGetRenderStateDefault.
uint32_t ShaderGetRenderStateDefault(unsigned state);
// Also called Dx9ShaderGetSamplerStateDefault and GlShaderGetSamplerStateDefault.
uint32_t ShaderGetSamplerStateDefault(unsigned state);
// Also called Dx9ShaderGetTextureStageDefault and GlShaderGetTextureStageDefault.
uint32_t ShaderGetTextureStageDefault(unsigned stage, unsigned state);

// Words of the block that starts at block.
unsigned ShaderRenderBlockLength(const uint32_t* block);
unsigned ShaderStageBlockLength(const uint32_t* block);

// Built-in shader constants: ids 0 to 53 ("grProjection" to "grBones"); id 54 + n is material constant n.
// Arrays of eight ("grLightDirDiffuse0" to "7", ...) take consecutive ids from the first.
enum : unsigned {
    SHADER_CONST_PROJECTION = 0,
    SHADER_CONST_VIEW = 1,
    SHADER_CONST_VIEW_PROJ = 2,
    SHADER_CONST_WORLD = 3,
    SHADER_CONST_WORLD_VIEW = 4,
    SHADER_CONST_WORLD_VIEW_PROJ = 5,
    SHADER_CONST_LIGHT_AMBIENT = 6,
    SHADER_CONST_LIGHT_DIR_DIFFUSE = 7,
    SHADER_CONST_LIGHT_DIR_DIR = 15,
    SHADER_CONST_LIGHT_PT_DIFFUSE = 23,
    SHADER_CONST_LIGHT_PT_POS = 31,
    SHADER_CONST_TEX_TRANS = 39,
    SHADER_CONST_CAMERA_POSITION = 47,
    SHADER_CONST_MODEL_COLOR = 48,
    SHADER_CONST_TIME = 49,
    SHADER_CONST_HAZE_COLOR = 50,
    SHADER_CONST_HAZE_HEIGHT = 51,
    SHADER_CONST_HAZE_PARAMS = 52,
    SHADER_CONST_BONES = 53,
};
constexpr unsigned SHADER_CONSTANTS = 54;
// The id of a built-in constant's name, SHADER_CONSTANTS for any other name.
unsigned ShaderFindConstant(const char* name);
const char* ShaderGetConstantName(unsigned id); // null beyond the built-in ids

// What the device that runs the passes offers.
struct ShaderStageTarget {
    uint32_t caps;          // the DDI_CAPS_ANISOTROPY_ bits count
    unsigned textureStages; // a pass uses at most this many
    bool noBumpMapping;     // a stage with operation 23 fails
    bool trilinear;
    uint32_t forceFiltering; // GR_METRIC_FORCE_FILTERING
    bool halfTexel;          // material flag bit 31 gives SHADER_PASS_HALF_TEXEL
};

// A material shader's passes: all records in one word array; per pass its slot count (the stage that ends the
// pass included) and where its record starts.
struct ShaderStagePasses {
    TArray<uint32_t> words;
    unsigned passCount = 0;
    unsigned stageCount[SHADER_MAX_PASSES] = {};
    unsigned offset[SHADER_MAX_PASSES] = {};
    uint32_t layerMask = 0; // the union of the layer masks of all passes
};

// Asks the graphics core for passes 0, 1, ... of the shader and builds their records, until the core has no more
// or a pass cannot be built even with fewer stages; the passes built before stay.
void ShaderStageBuild(const GrDdiCallbacks& gr, unsigned shaderId, const ShaderStageTarget& target,
                      ShaderStagePasses* passes);

// One pass record read back. The per-slot arrays have stageCount entries; the blocks are, per slot, a
// texture-stage block and a sampler block, then the render block.
struct ShaderStagePass {
    uint32_t blendMode;
    uint32_t flags;
    uint32_t keyBits; // 1: the vertex colour is used
    unsigned stageCount;
    const uint32_t* texCoords;
    const int32_t* layers;
    const uint32_t* transforms;
    const uint32_t* blocks;
};
void ShaderStageGetPass(const ShaderStagePasses& passes, unsigned pass, ShaderStagePass* out);

// The fog colour of a blend mode under haze: fixed, or the haze's own colour.
uint32_t ShaderStageFogColor(uint32_t blendMode, uint32_t hazeColor);
