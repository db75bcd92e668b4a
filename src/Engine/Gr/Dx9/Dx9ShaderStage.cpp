#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Dx9/Dx9Local.h"

namespace {

// Device metric: anisotropic, trilinear filtering everywhere when 1.

// A material shader of fixed-function stages: its passes are packed state blocks, built once.
class CDx9ShaderStage final : public CDx9Shader {
public:
    using CDx9Shader::CDx9Shader;
    bool SetPass(unsigned pass, Dx9PassData* data) override;
    unsigned GetPassCount() override { return m_passes.passCount; }
    void GetPassInfo(unsigned pass, Dx9PassInfo* info) override;
    bool IsValid() override { return m_passes.passCount != 0; }

    ShaderStagePasses m_passes;
};

bool CDx9ShaderStage::SetPass(unsigned pass, Dx9PassData* data) {
    ShaderStagePass record;
    ShaderStageGetPass(m_passes, pass, &record);
    unsigned textures = record.stageCount - 1;
    *data = {nullptr, 0, textures, record.layers, textures, record.texCoords, record.transforms, record.flags, 0};
    Dx9Context* context = m_context;
    IDirect3DDevice9* device = context->device;
    if (context->haze.enabled) {
        // Kept apart from the blocks, which never list it: a block must not take it back to its default.
        uint32_t fog = ShaderStageFogColor(record.blendMode, context->haze.colorWord);
        context->rsMarks[SHADER_RS_FOGCOLOR >> 5] &= ~(1u << (SHADER_RS_FOGCOLOR & 31));
        if (context->rsValues[SHADER_RS_FOGCOLOR] != fog) {
            DX9_CHECK(device->SetRenderState((D3DRENDERSTATETYPE)SHADER_RS_FOGCOLOR, fog));
            context->rsValues[SHADER_RS_FOGCOLOR] = fog;
        }
    }
    const uint32_t* block = record.blocks;
    for (unsigned slot = 0; slot < record.stageCount; ++slot) {
        unsigned words = ShaderStageBlockLength(block);
        Dx9ShaderApplyTextureStageStates(context, slot, words, block);
        block += words;
        words = ShaderStageBlockLength(block);
        Dx9ShaderApplySamplerStates(context, slot, words, block);
        block += words;
    }
    Dx9ShaderApplyRenderStates(context, ShaderRenderBlockLength(block), block);
    if (context->pixelShader) {
        DX9_CHECK(device->SetPixelShader(nullptr));
        context->pixelShader = nullptr;
    }
    return true;
}

void CDx9ShaderStage::GetPassInfo(unsigned pass, Dx9PassInfo* info) {
    ShaderStagePass record;
    ShaderStageGetPass(m_passes, pass, &record);
    *info = {-1, record.keyBits, record.stageCount - 1, record.texCoords};
}

} // namespace

CDx9Shader* Dx9ShaderStageCreate(Dx9Context* context, uint32_t shaderId) {
    auto* shader =
        new (MemAlloc(sizeof(CDx9ShaderStage), MEM_ZERO, __FILE__, __LINE__)) CDx9ShaderStage(context, shaderId);
    const Dx9Adapter& adapter = context->adapter;
    ShaderStageTarget target = {};
    target.caps = adapter.caps;
    target.textureStages = adapter.textureStages;
    target.noBumpMapping = (adapter.compatFlags & COMPAT_STAGE_FLAG_400) != 0;
    target.trilinear = context->trilinear != 0;
    target.forceFiltering = Dx9Metric(context, GR_METRIC_FORCE_FILTERING, 0);
    const GrDdiCallbacks& gr = IDx9::Gr();
    ShaderStageBuild(gr, shaderId, target, &shader->m_passes);
    gr.GrDdiRegisterId(context->deviceIndex, DDI_ID_MATERIAL_SHADER, shaderId);
    return shader;
}
