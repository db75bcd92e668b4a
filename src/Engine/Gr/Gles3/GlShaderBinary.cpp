#include <bit>
#include <new>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Gles3/GlLocal.h"
#include "Engine/Gr/ShaderBinary.h"

namespace {

// Device metrics: filtering forced everywhere, and the capability word with the anisotropy bits.
constexpr unsigned METRIC_FORCE_FILTERING = 12;
constexpr unsigned METRIC_CAPS = 19;
constexpr uint32_t PASS_FOG_BLACK = 0x80;
constexpr uint32_t PASS_FOG_GREY = 0x100;
constexpr uint32_t PASS_FOG_WHITE = 0x200;
constexpr uint32_t PROJECTED = 0x100;
// The limits a program's constants must keep, as on Direct3D 9, whose binaries these are.
constexpr unsigned VERTEX_REGISTERS = 256;
constexpr unsigned PIXEL_REGISTERS = 224;
constexpr unsigned SAMPLER_STATES = 14;

uint32_t AddProgram(void* cache, const uint8_t* data) {
    return GlShaderCacheAddProgram((GlShaderCache*)cache, data);
}
void ReleaseProgram(void* cache, uint32_t id) {
    GlShaderCacheReleaseProgram((GlShaderCache*)cache, id);
}

// A material shader whose passes are the programs of its binary, translated to GLSL.
class CGlShaderBinary final : public CGlShader {
public:
    using CGlShader::CGlShader;
    ~CGlShaderBinary() override { ShaderBinaryFree(Target(), &m_binary); }
    bool SetPass(unsigned pass, GlPassData* data) override;
    unsigned GetPassCount() override { return m_binary.passes.Count(); }
    unsigned GetPassSamplers(unsigned pass) override {
        ASSERT(pass < m_binary.passes.Count());
        return m_binary.passes[pass]->samplerCount;
    }
    void GetPassInfo(unsigned pass, GlPassInfo* info) override;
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

void CGlShaderBinary::Build() {
    GlContext* context = m_context;
    ASSERT(context->shaderCache);
    ShaderBinaryTarget target = Target();
    // Every technique runs here.
    target.versions[0] = target.versions[1] = 0xFFFF;
    target.quality = context->shaderQuality;
    target.vertexRegisters = VERTEX_REGISTERS;
    target.pixelRegisters = PIXEL_REGISTERS;
    target.samplerStates = SAMPLER_STATES;
    target.anisotropy =
        ShaderBinaryAnisotropy(GlMetric(context, METRIC_FORCE_FILTERING, 0), GlMetric(context, METRIC_CAPS, 0));
    ShaderBinaryBuild(IGles3::Gr(), context->deviceIndex, m_shaderId, target, &m_binary);
}

bool CGlShaderBinary::SetPass(unsigned pass, GlPassData* data) {
    ASSERT(m_binary.data);
    ASSERT(m_binary.technique != (unsigned)-1);
    if (pass >= m_binary.passes.Count()) return false;
    const ShaderBinaryPass* entry = m_binary.passes[pass];
    GlContext* context = m_context;

    GlShaderApplyRenderStates(context, entry->renderStates.Count(), entry->renderStates.Ptr());
    GlShaderSetRenderState(context, SHADER_RS_CULLMODE, entry->cull);
    uint32_t flipMask = 0, projectedMask = 0;
    for (unsigned s = 0; s < entry->samplerCount; ++s) {
        const uint32_t* block = entry->samplerStates.Ptr() + entry->samplerBlock[s];
        GlShaderApplySamplerStates(context, s, 1 + (unsigned)std::popcount(block[0]), block);
        if (s < entry->stageCount && (entry->texCoordWords[s] & PROJECTED)) projectedMask |= 1u << s;
        int32_t slot = entry->layers[s];
        if (slot >= 0 && slot < 32 && (m_binary.flipMask >> slot & 1)) flipMask |= 1u << s;
    }
    const uint32_t* constantMap = nullptr;
    unsigned constantCount = 0;
    context->shaderFragment = GlShaderCacheGetPixelShader(context->shaderCache, &constantMap, &constantCount,
                                                          entry->pixelProgram, flipMask, projectedMask);
    if (context->haze.enabled) {
        uint32_t fog = (entry->flags & PASS_FOG_BLACK)   ? 0
                       : (entry->flags & PASS_FOG_GREY)  ? 0xFF7F7F7F
                       : (entry->flags & PASS_FOG_WHITE) ? 0xFFFFFFFF
                                                         : context->haze.colorWord;
        GlShaderSetRenderState(context, SHADER_RS_FOGCOLOR, fog);
    }
    *data = {constantMap,       constantCount,     entry->samplerCount,
             entry->layers,     entry->stageCount, entry->texCoordWords,
             entry->transforms, entry->flags,      1};
    return true;
}

void CGlShaderBinary::GetPassInfo(unsigned pass, GlPassInfo* info) {
    ASSERT(pass < m_binary.passes.Count());
    ASSERT(m_binary.technique != (unsigned)-1);
    const ShaderBinaryPass* entry = m_binary.passes[pass];
    *info = {entry->vertexProgram, entry->flags, entry->stageCount, entry->texCoordWords};
}

} // namespace

CGlShader* GlShaderBinaryCreate(GlContext* context, uint32_t shaderId) {
    auto* shader =
        new (MemAlloc(sizeof(CGlShaderBinary), MEM_ZERO, __FILE__, __LINE__)) CGlShaderBinary(context, shaderId);
    shader->Build();
    return shader;
}
