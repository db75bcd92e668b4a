/*
 * Reports the shader limits of the GL device and turns one stage pass into GL state. A pass holds,
 * per slot, a texture-stage block followed by a sampler block, and after the slots one
 * render-state block. A single walk applies the samplers, picks the fragment shader and last
 * applies the render states.
 */
#include "Engine/Gr/Gles3/GlLocal.h"

namespace {

constexpr uint32_t TEXGEN_PROCEDURAL = 0x100;

} // namespace

void GlStageTarget(DdiDevice*, ShaderStageTarget* target) {
    target->caps = DDI_CAPS_ANISOTROPY_4;
    target->textureStages = SHADER_MAX_STAGES - 1;
    target->halfTexel = true;
}

// The sampler blocks map to GL samplers; the texture-stage blocks become a generated fragment shader.
void GlStagePass(DdiDevice* device, const ShaderStagePass& record, const ShaderStagePasses& passes) {
    GlContext* context = IGles3::Of(device);
    const uint32_t* block = record.blocks;
    for (unsigned slot = 0; slot < record.stageCount; ++slot) {
        block += ShaderStageBlockLength(block);
        unsigned words = ShaderStageBlockLength(block);
        GlShaderApplySamplerStates(context, slot, words, block);
        block += words;
    }
    // Rows of engine-rendered layers are read upside down.
    uint32_t flipMask = 0, projectedMask = 0;
    for (unsigned stage = 0; stage + 1 < record.stageCount; ++stage) {
        int32_t layer = record.layers[stage];
        if (layer >= 0 && layer < 32 && (passes.layerMask >> layer & 1)) flipMask |= 1u << stage;
        if (record.texCoords[stage] != VS_TEXGEN_NONE && (record.texCoords[stage] & TEXGEN_PROCEDURAL))
            projectedMask |= 1u << stage;
    }
    // By now block is past the slots, so the length passed covers the texture-stage and sampler
    // words but not the render states.
    context->shaderPass = GlShaderCacheGetTssShader(context->glShaders, flipMask, projectedMask, record.keyBits,
                                                    record.flags, (unsigned)(block - record.blocks), record.blocks);
    GlShaderApplyRenderStates(context, ShaderRenderBlockLength(block), block);
}
