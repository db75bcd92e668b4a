// The pass table of a material binary as both hardware back ends draw it: the DX9S chunk checked, one technique
// chosen for the device and the shader quality, and per pass its cull mode, programs (registered in the back
// end's shader cache), texture-coordinate words, texture references and state blocks. Direct3D 9 applies the
// blocks to its device, OpenGL ES 3 maps them.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/ShaderStage.h"

struct ShaderBinaryPass {
    const uint8_t* record;
    uint32_t cull; // CULLMODE value
    uint32_t pixelProgram;
    int32_t vertexProgram; // -1: a generated vertex shader
    uint32_t flags;        // also the generated vertex shader's key bits: 0x1 passes the vertex colour on
    unsigned samplerCount;
    unsigned stageCount;
    uint32_t texCoordWords[SHADER_MAX_STAGES]; // per stage; 0x100: projected
    int32_t layers[SHADER_MAX_STAGES];         // material texture slot per sampler
    uint32_t transforms[SHADER_MAX_STAGES];    // resolved texture ids, 0x100 kept; -1 none
    TArray<uint32_t> renderStates;             // the pass's block, or an empty one
    TArray<uint32_t> samplerStates;            // per sampler its block, one after the other
    unsigned samplerBlock[SHADER_MAX_STAGES];
};

// What the device offers, and its shader cache's registration of programs.
struct ShaderBinaryTarget {
    uint16_t versions[2]; // pixel and vertex shader versions; 0xFFFF takes every technique
    unsigned quality;
    unsigned vertexRegisters;
    unsigned pixelRegisters;
    unsigned samplerStates; // sampler states the device knows
    unsigned anisotropy;    // 0: samplers are not upgraded
    void* cache;
    uint32_t (*addProgram)(void* cache, const uint8_t* data);
    void (*releaseProgram)(void* cache, uint32_t id);
};

struct ShaderBinaryPasses {
    const uint8_t* data = nullptr; // null when unusable
    unsigned limit = 0;            // bytes of the chunk
    unsigned technique = (unsigned)-1;
    uint32_t flipMask = 0; // bit n: material texture n is rendered by the engine
    TArray<ShaderBinaryPass*> passes;
};

// Reads the binary of the shader; invalid data is logged and leaves no passes. Registers the shader with the
// core when it has passes.
void ShaderBinaryBuild(const GrDdiCallbacks& gr, unsigned deviceIndex, unsigned shaderId,
                       const ShaderBinaryTarget& target, ShaderBinaryPasses* out);
// Releases the programs of every pass and frees the table.
void ShaderBinaryFree(const ShaderBinaryTarget& target, ShaderBinaryPasses* passes);
// The anisotropy of forced filtering: GR_METRIC_FORCE_FILTERING is 1 and GR_METRIC_CAPS has the bits.
unsigned ShaderBinaryAnisotropy(uint32_t forceFiltering, uint32_t caps);
