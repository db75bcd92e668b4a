/*
 * Describes the adapter's fixed-function texture stages and applies passes that use them instead
 * of a pixel shader.
 */
#include "Engine/Gr/Dx9/Dx9Local.h"

void Dx9StageTarget(DdiDevice* device, ShaderStageTarget* target) {
    const Dx9Adapter& adapter = IDx9::Of(device)->adapter;
    target->caps = adapter.caps;
    target->textureStages = adapter.textureStages;
    target->noBumpMapping = (adapter.compatFlags & COMPAT_STAGE_FLAG_400) != 0;
}

// The pass's packed blocks straight to the device, with no pixel shader.
void Dx9StagePass(DdiDevice* device, const ShaderStagePass& record, const ShaderStagePasses&) {
    Dx9Context* context = IDx9::Of(device);
    const uint32_t* block = record.blocks;
    for (unsigned slot = 0; slot < record.stageCount; ++slot) {
        // The blocks lie end to end without an index: texture states then sampler states for each
        // stage, and one render state block last. Each length is read from the block itself, so
        // with lengths 3 and 2 the next stage starts 5 words on, and skipping a block would
        // misplace all that follow.
        unsigned words = ShaderStageBlockLength(block);
        Dx9ShaderApplyTextureStageStates(context, slot, words, block);
        block += words;
        words = ShaderStageBlockLength(block);
        Dx9ShaderApplySamplerStates(context, slot, words, block);
        block += words;
    }
    Dx9ShaderApplyRenderStates(context, ShaderRenderBlockLength(block), block);
    // Direct3D ignores the texture stage states while a pixel shader is set, so one left by an
    // earlier pass has to be cleared. The remembered pointer must follow the device, because
    // Dx9BinaryPass compares against it.
    if (context->pixelShader) {
        DX9_CHECK(context->device->SetPixelShader(nullptr));
        context->pixelShader = nullptr;
    }
}
