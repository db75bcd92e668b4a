#include <new>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Gles3/GlLocal.h"

namespace {

// Device metric: anisotropic, trilinear filtering everywhere when 1.
constexpr uint32_t TEXGEN_PROCEDURAL = 0x100;

// A material shader of fixed-function stages: its passes are packed state blocks, built once; the texture-stage
// blocks become a generated fragment shader.
class CGlShaderStage final : public CGlShader {
public:
    using CGlShader::CGlShader;
    bool SetPass(unsigned pass, GlPassData* data) override;
    unsigned GetPassCount() override { return m_passes.passCount; }
    unsigned GetPassSamplers(unsigned pass) override { return m_passes.stageCount[pass] - 1; }
    void GetPassInfo(unsigned pass, GlPassInfo* info) override;
    bool IsValid() override { return m_passes.passCount != 0; }

    ShaderStagePasses m_passes;
};

bool CGlShaderStage::SetPass(unsigned pass, GlPassData* data) {
    ShaderStagePass record;
    ShaderStageGetPass(m_passes, pass, &record);
    unsigned textures = record.stageCount - 1;
    *data = {nullptr, 0, textures, record.layers, textures, record.texCoords, record.transforms, record.flags, 0};
    GlContext* context = m_context;
    if (context->haze.enabled)
        GlShaderSetRenderState(context, SHADER_RS_FOGCOLOR,
                               ShaderStageFogColor(record.blendMode, context->haze.colorWord));
    const uint32_t* block = record.blocks;
    for (unsigned slot = 0; slot < record.stageCount; ++slot) {
        block += ShaderStageBlockLength(block);
        unsigned words = ShaderStageBlockLength(block);
        GlShaderApplySamplerStates(context, slot, words, block);
        block += words;
    }
    // Rows of engine-rendered layers are read upside down.
    uint32_t flipMask = 0, projectedMask = 0;
    for (unsigned stage = 0; stage < textures; ++stage) {
        int32_t layer = record.layers[stage];
        if (layer >= 0 && layer < 32 && (m_passes.layerMask >> layer & 1)) flipMask |= 1u << stage;
        if (record.texCoords[stage] != VS_TEXGEN_NONE && (record.texCoords[stage] & TEXGEN_PROCEDURAL))
            projectedMask |= 1u << stage;
    }
    context->shaderFragment = GlShaderCacheGetTssShader(context->shaderCache, flipMask, projectedMask, record.keyBits,
                                                        record.flags, (unsigned)(block - record.blocks), record.blocks);
    GlShaderApplyRenderStates(context, ShaderRenderBlockLength(block), block);
    return true;
}

void CGlShaderStage::GetPassInfo(unsigned pass, GlPassInfo* info) {
    ShaderStagePass record;
    ShaderStageGetPass(m_passes, pass, &record);
    *info = {-1, record.keyBits, record.stageCount - 1, record.texCoords};
}

} // namespace

CGlShader* GlShaderStageCreate(GlContext* context, uint32_t shaderId) {
    auto* shader =
        new (MemAlloc(sizeof(CGlShaderStage), MEM_ZERO, __FILE__, __LINE__)) CGlShaderStage(context, shaderId);
    ShaderStageTarget target = {};
    target.caps = DDI_CAPS_ANISOTROPY_4;
    target.textureStages = SHADER_MAX_STAGES - 1;
    target.trilinear = context->trilinear != 0;
    target.forceFiltering = GlMetric(context, GR_METRIC_FORCE_FILTERING, 0);
    target.halfTexel = true;
    const GrDdiCallbacks& gr = IGles3::Gr();
    ShaderStageBuild(gr, shaderId, target, &shader->m_passes);
    gr.GrDdiRegisterId(context->deviceIndex, DDI_ID_MATERIAL_SHADER, shaderId);
    return shader;
}
