/*
 * Applies one pass of a binary shader to the context: its render and sampler states first, then
 * its pixel shader, which GlBindVertexShader later compiles and links. GlBinaryTarget reports the
 * limits this back end offers.
 */
#include <bit>

#include "Engine/Gr/Gles3/GlLocal.h"

namespace {

constexpr uint32_t PROJECTED = 0x100;
// The limits a program's constants must keep, as on Direct3D 9, whose binaries these are.
constexpr unsigned VERTEX_REGISTERS = 256;
constexpr unsigned PIXEL_REGISTERS = 224;
constexpr unsigned SAMPLER_STATES = 14;

} // namespace

// Every technique runs here.
void GlBinaryTarget(DdiDevice*, ShaderBinaryTarget* target) {
    target->versions[0] = target->versions[1] = 0xFFFF;
    target->vertexRegisters = VERTEX_REGISTERS;
    target->pixelRegisters = PIXEL_REGISTERS;
    target->samplerStates = SAMPLER_STATES;
}

void GlBinaryPass(DdiDevice* device, const ShaderBinaryPass& entry, const ShaderBinaryPasses& binary,
                  const uint32_t** constantMap, unsigned* constantCount) {
    GlContext* context = IGles3::Of(device);
    GlShaderApplyRenderStates(context, entry.renderStates.Count(), entry.renderStates.Ptr());
    // Set after the pass's own states, so this cull mode wins over one among them.
    GlShaderSetRenderState(context, SHADER_RS_CULLMODE, entry.cull);
    uint32_t flipMask = 0, projectedMask = 0;
    for (unsigned s = 0; s < entry.samplerCount; ++s) {
        const uint32_t* block = entry.samplerStates.Ptr() + entry.samplerBlock[s];
        // The first word is a mask, with one value following per set bit: mask 0xB means 4 words
        // in all.
        GlShaderApplySamplerStates(context, s, 1 + (unsigned)std::popcount(block[0]), block);
        if (s < entry.stageCount && (entry.texCoordWords[s] & PROJECTED)) projectedMask |= 1u << s;
        int32_t slot = entry.layers[s];
        // The binary's mask goes by layer slot, the result by sampler: flagged slot 5 on sampler 1
        // sets bit 1.
        if (slot >= 0 && slot < 32 && (binary.flipMask >> slot & 1)) flipMask |= 1u << s;
    }
    context->shaderPass = (GlFragment*)DdiShaderCacheGetPixelShader(context->shaderCache, constantMap, constantCount,
                                                                    entry.pixelProgram, flipMask, projectedMask);
}
