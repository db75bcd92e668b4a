#include <bit>
#include <new>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Dx9/Dx9Local.h"
#include "Engine/Gr/ShaderBinary.h"

namespace {

// Device metrics: filtering forced everywhere, and the capability word with the anisotropy bits.
constexpr unsigned METRIC_FORCE_FILTERING = 12;
constexpr unsigned METRIC_CAPS = 19;
constexpr uint32_t PASS_FOG_BLACK = 0x80;
constexpr uint32_t PASS_FOG_GREY = 0x100;
constexpr uint32_t PASS_FOG_WHITE = 0x200;
constexpr uint32_t PROJECTED = 0x100;
constexpr uint32_t D3DTTFF_PROJECTED = 256;

uint32_t AddProgram(void* cache, const uint8_t* data) {
    return Dx9ShaderCacheAddProgram((Dx9ShaderCache*)cache, data);
}
void ReleaseProgram(void* cache, uint32_t id) {
    Dx9ShaderCacheReleaseProgram((Dx9ShaderCache*)cache, id);
}

class CDx9ShaderBinary final : public CDx9Shader {
public:
    using CDx9Shader::CDx9Shader;
    ~CDx9ShaderBinary() override;
    bool SetPass(unsigned pass, Dx9PassData* data) override;
    unsigned GetPassCount() override { return m_binary.passes.Count(); }
    void GetPassInfo(unsigned pass, Dx9PassInfo* info) override;
    bool IsValid() override { return m_binary.technique != (unsigned)-1; }
    void Build();

private:
    ShaderBinaryTarget Target() const {
        ShaderBinaryTarget target = {};
        target.cache = m_context->shaderCache;
        target.addProgram = AddProgram;
        target.releaseProgram = ReleaseProgram;
        return target;
    }

    ShaderBinaryPasses m_binary;
};

void CDx9ShaderBinary::Build() {
    Dx9Context* context = m_context;
    ASSERT(context->shaderCache);
    ShaderBinaryTarget target = Target();
    target.versions[0] = (uint16_t)context->adapter.psVersion;
    target.versions[1] = (uint16_t)context->adapter.vsVersion;
    target.quality = context->shaderQuality;
    target.vertexRegisters = D3D_VERTEX_REGISTERS;
    target.pixelRegisters = D3D_PIXEL_REGISTERS;
    target.samplerStates = D3D_SAMPLER_STATES;
    target.anisotropy =
        ShaderBinaryAnisotropy(Dx9Metric(context, METRIC_FORCE_FILTERING, 0), Dx9Metric(context, METRIC_CAPS, 0));
    ShaderBinaryBuild(IDx9::Gr(), context->deviceIndex, m_shaderId, target, &m_binary);
}

CDx9ShaderBinary::~CDx9ShaderBinary() {
    ShaderBinaryFree(Target(), &m_binary);
}

bool CDx9ShaderBinary::SetPass(unsigned pass, Dx9PassData* data) {
    ASSERT(m_binary.data);
    ASSERT(m_binary.technique != (unsigned)-1);
    if (pass >= m_binary.passes.Count()) return false;
    const ShaderBinaryPass* entry = m_binary.passes[pass];
    Dx9Context* context = m_context;
    IDirect3DDevice9* device = context->device;

    Dx9ShaderApplyRenderStates(context, entry->renderStates.Count(), entry->renderStates.Ptr());
    Dx9ShaderSetRenderState(context, SHADER_RS_CULLMODE, entry->cull);

    static constexpr uint32_t PROJECTED_STAGE[] = {1u << SHADER_TSS_TEXTURETRANSFORMFLAGS, D3DTTFF_PROJECTED};
    static constexpr uint32_t EMPTY_STAGE[] = {0};
    for (unsigned s = 0; s < entry->samplerCount; ++s) {
        bool projected = s < entry->stageCount && (entry->texCoordWords[s] & PROJECTED);
        if (projected)
            Dx9ShaderApplyTextureStageStates(context, s, 2, PROJECTED_STAGE);
        else
            Dx9ShaderApplyTextureStageStates(context, s, 1, EMPTY_STAGE);
    }
    for (unsigned s = 0; s < entry->samplerCount; ++s) {
        const uint32_t* block = entry->samplerStates.Ptr() + entry->samplerBlock[s];
        Dx9ShaderApplySamplerStates(context, s, 1 + (unsigned)std::popcount(block[0]), block);
    }

    const uint32_t* constantMap = nullptr;
    unsigned constantCount = 0;
    IDirect3DPixelShader9* pixelShader =
        Dx9ShaderCacheGetPixelShader(context->shaderCache, &constantMap, &constantCount, entry->pixelProgram);
    if (pixelShader != context->pixelShader) {
        DX9_CHECK(device->SetPixelShader(pixelShader));
        context->pixelShader = pixelShader;
    }
    if (context->haze.enabled) {
        uint32_t fog = (entry->flags & PASS_FOG_BLACK)   ? 0
                       : (entry->flags & PASS_FOG_GREY)  ? 0xFF7F7F7F
                       : (entry->flags & PASS_FOG_WHITE) ? 0xFFFFFFFF
                                                         : context->haze.colorWord;
        context->rsMarks[SHADER_RS_FOGCOLOR >> 5] &= ~(1u << (SHADER_RS_FOGCOLOR & 31));
        if (context->rsValues[SHADER_RS_FOGCOLOR] != fog) {
            DX9_CHECK(device->SetRenderState((D3DRENDERSTATETYPE)SHADER_RS_FOGCOLOR, fog));
            context->rsValues[SHADER_RS_FOGCOLOR] = fog;
        }
    }
    *data = {constantMap,       constantCount,     entry->samplerCount,
             entry->layers,     entry->stageCount, entry->texCoordWords,
             entry->transforms, entry->flags,      1};
    return true;
}

void CDx9ShaderBinary::GetPassInfo(unsigned pass, Dx9PassInfo* info) {
    ASSERT(pass < m_binary.passes.Count());
    ASSERT(m_binary.technique != (unsigned)-1);
    const ShaderBinaryPass* entry = m_binary.passes[pass];
    *info = {entry->vertexProgram, entry->flags, entry->stageCount, entry->texCoordWords};
}

} // namespace

CDx9Shader* Dx9ShaderBinaryCreate(Dx9Context* context, uint32_t shaderId) {
    auto* shader =
        new (MemAlloc(sizeof(CDx9ShaderBinary), MEM_ZERO, __FILE__, __LINE__)) CDx9ShaderBinary(context, shaderId);
    shader->Build();
    return shader;
}
