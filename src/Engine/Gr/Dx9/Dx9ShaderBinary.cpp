/*
 * Tells the caller which shader versions and register counts the adapter offers, and applies one
 * pass of a shader binary to the device. A pass goes down in a fixed order: render states and cull
 * mode, texture stage states, sampler states, then the pixel shader fetched from the shader cache.
 * The context remembers the pixel shader last set, so the device is called only when it changes.
 */
#include <bit>

#include "Engine/Gr/Dx9/Dx9Local.h"

namespace {

constexpr uint32_t PROJECTED = 0x100;
constexpr uint32_t D3DTTFF_PROJECTED = 256;

} // namespace

void Dx9BinaryTarget(DdiDevice* device, ShaderBinaryTarget* target) {
    const Dx9Adapter& adapter = IDx9::Of(device)->adapter;
    target->versions[0] = (uint16_t)adapter.psVersion;
    target->versions[1] = (uint16_t)adapter.vsVersion;
    target->vertexRegisters = D3D_VERTEX_REGISTERS;
    target->pixelRegisters = D3D_PIXEL_REGISTERS;
    target->samplerStates = D3D_SAMPLER_STATES;
}

void Dx9BinaryPass(DdiDevice* device, const ShaderBinaryPass& entry, const ShaderBinaryPasses&,
                   const uint32_t** constantMap, unsigned* constantCount) {
    Dx9Context* context = IDx9::Of(device);
    Dx9ShaderApplyRenderStates(context, entry.renderStates.Count(), entry.renderStates.Ptr());
    Dx9ShaderSetRenderState(context, SHADER_RS_CULLMODE, entry.cull);
    static constexpr uint32_t PROJECTED_STAGE[] = {1u << SHADER_TSS_TEXTURETRANSFORMFLAGS, D3DTTFF_PROJECTED};
    static constexpr uint32_t EMPTY_STAGE[] = {0};
    for (unsigned s = 0; s < entry.samplerCount; ++s) {
        // The count test comes first, so texCoordWords is not read for samplers at or past
        // stageCount.
        bool projected = s < entry.stageCount && (entry.texCoordWords[s] & PROJECTED);
        if (projected)
            Dx9ShaderApplyTextureStageStates(context, s, 2, PROJECTED_STAGE);
        else
            Dx9ShaderApplyTextureStageStates(context, s, 1, EMPTY_STAGE);
    }
    for (unsigned s = 0; s < entry.samplerCount; ++s) {
        // A block is a mask word followed by one value per set bit: a mask of 0x5 has two bits
        // set, so the block is three words long.
        const uint32_t* block = entry.samplerStates.Ptr() + entry.samplerBlock[s];
        Dx9ShaderApplySamplerStates(context, s, 1 + (unsigned)std::popcount(block[0]), block);
    }
    auto* pixelShader = reinterpret_cast<IDirect3DPixelShader9*>(
        DdiShaderCacheGetPixelShader(context->shaderCache, constantMap, constantCount, entry.pixelProgram, 0, 0));
    if (pixelShader != context->pixelShader) {
        DX9_CHECK(context->device->SetPixelShader(pixelShader));
        context->pixelShader = pixelShader;
    }
}
