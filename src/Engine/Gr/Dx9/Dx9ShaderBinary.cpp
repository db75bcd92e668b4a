#include <bit>
#include <new>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Dx9/Dx9Local.h"
#include "Engine/Gr/GrMaterialInt.h"

namespace {

// Device metrics: filtering forced everywhere, and the capability word with the anisotropy bits.
constexpr unsigned METRIC_FORCE_FILTERING = 12;
constexpr unsigned METRIC_CAPS = 19;
constexpr uint32_t MATERIAL_CULL_CCW = 0x4;
constexpr uint32_t MATERIAL_CULL_CW = 0x8;
constexpr uint32_t MATERIAL_CULL_NONE = 0x10;
constexpr uint32_t MATERIAL_LATER_LESSEQUAL = 0x1000;
constexpr uint32_t PASS_FOG_BLACK = 0x80;
constexpr uint32_t PASS_FOG_GREY = 0x100;
constexpr uint32_t PASS_FOG_WHITE = 0x200;
constexpr uint32_t PROJECTED = 0x100;
constexpr uint32_t D3DTTFF_PROJECTED = 256;
constexpr uint32_t FILTER_POINT = 1;
constexpr uint32_t FILTER_LINEAR = 2;
constexpr uint32_t FILTER_ANISOTROPIC = 3;
constexpr uint32_t UPGRADE_BITS =
    1u << SHADER_SAMP_MINFILTER | 1u << SHADER_SAMP_MIPFILTER | 1u << SHADER_SAMP_MAXANISOTROPY;
// Texture-generation bits a pass without a vertex program may carry.
constexpr uint32_t TEXGEN_KNOWN = VS_TEXGEN_COORD | VS_TEXGEN_SPACE | VS_TEXGEN_OUT_XYZW | VS_TEXGEN_OUT_XYZ |
                                  VS_TEXGEN_SPHERE | VS_TEXGEN_REFLECT | VS_TEXGEN_TRANSFORM_2D |
                                  VS_TEXGEN_TRANSFORM_3D | VS_TEXGEN_TO_COLOR | VS_TEXGEN_COLOR_SWAP;

// Reading the chunk: an offset field designates its own position plus its value, which may be negative.
const uint8_t* At(const uint8_t* field) {
    return field + (int32_t)ReadLe32(field);
}
// Entry i of a table whose offset field is at field.
const uint8_t* Entry(const uint8_t* field, unsigned i) {
    return At(At(field) + 4 * i);
}

struct BinaryPass {
    const uint8_t* record;
    uint32_t cull;
    uint32_t pixelProgram;
    int32_t vertexProgram;
    uint32_t flags;
    unsigned samplerCount;
    unsigned stageCount;
    uint32_t texCoordWords[SHADER_MAX_STAGES]; // per stage
    int32_t layers[SHADER_MAX_STAGES];
    uint32_t transforms[SHADER_MAX_STAGES]; // resolved, 0x100 kept
    TArray<uint32_t> renderStates;          // the pass's block, or an empty one
    TArray<uint32_t> samplerStates;         // per sampler its block, one after the other
    unsigned samplerBlock[SHADER_MAX_STAGES];
};

class CDx9ShaderBinary final : public CDx9Shader {
public:
    using CDx9Shader::CDx9Shader;
    ~CDx9ShaderBinary() override;
    bool SetPass(unsigned pass, Dx9PassData* data) override;
    unsigned GetPassCount() override { return m_passes.Count(); }
    void GetPassInfo(unsigned pass, Dx9PassInfo* info) override;
    bool IsValid() override { return m_technique != (unsigned)-1; }
    void Build();

private:
    bool ProgramFits(const uint8_t* program, bool pixel);
    bool PassFits(const uint8_t* pass);
    void BuildSamplers(BinaryPass* entry, unsigned anisotropy);

    const uint8_t* m_data = nullptr;
    unsigned m_limit = 0; // bytes of the chunk
    unsigned m_technique = (unsigned)-1;
    TArray<BinaryPass*> m_passes;
};

bool Inside(const uint8_t* base, unsigned limit, const uint8_t* at, uint64_t bytes) {
    return at >= base && (uint64_t)(at - base) + bytes <= limit;
}

// What the draw takes from a program beyond the chunk's own rules: its tokens, constants and names inside its
// record, an end token last, the right kind of version, and registers the device has.
bool CDx9ShaderBinary::ProgramFits(const uint8_t* program, bool pixel) {
    unsigned bytes = ReadLe32(program + 4) + 8;
    if (!Inside(m_data, m_limit, program, bytes)) return false;
    unsigned tokens = ReadLe32(program + 8), constants = ReadLe32(program + 16);
    const uint8_t* code = At(program + 12);
    if (!tokens || !Inside(program, bytes, code, 4ull * tokens)) return false;
    uint32_t version = ReadLe32(code);
    if (pixel != (version >= 0xFFFF0000) || (!pixel && (version & 0xFFFF0000) != 0xFFFE0000)) return false;
    if (ReadLe32(code + 4 * (tokens - 1)) != 0xFFFF) return false;
    if (!constants) return true;
    const uint8_t* words = At(program + 20);
    const uint8_t* names = At(program + 24);
    if (!Inside(program, bytes, words, 4ull * constants) || !Inside(program, bytes, names, 4ull * constants))
        return false;
    unsigned registers = pixel ? D3D_PIXEL_REGISTERS : D3D_VERTEX_REGISTERS;
    for (unsigned i = 0; i < constants; ++i) {
        uint32_t word = ReadLe32(words + 4 * i);
        if (!(word >> 16) || (word & 0xFFFF) + (word >> 16) > registers) return false;
        const uint8_t* name = At(names + 4 * i);
        for (;; ++name) {
            if (!Inside(program, bytes, name, 1)) return false;
            if (!*name) break;
        }
    }
    return true;
}

bool CDx9ShaderBinary::PassFits(const uint8_t* pass) {
    if (ReadLe32(pass) != AMAT_DATA_CHUNK_PASS) return false;
    unsigned shaderCount = ReadLe32(m_data + 16);
    uint32_t pixel = ReadLe32(pass + 24), vertex = ReadLe32(pass + 28);
    if (pixel >= shaderCount || !ProgramFits(Entry(m_data + 20, pixel), true)) return false;
    if (vertex < shaderCount && !ProgramFits(Entry(m_data + 20, vertex), false)) return false;
    // Render states the device knows and can take back to a default.
    if (ReadLe32(pass + 8)) {
        const uint8_t* block = At(pass + 12);
        for (unsigned word = 0; word < 2; ++word)
            for (uint32_t bits = ReadLe32(block + 4 * word); bits; bits &= bits - 1)
                if (ShaderRenderStateDefault(32 * word + (unsigned)std::countr_zero(bits)) == NODEF) return false;
    }
    unsigned samplers = ReadLe32(pass + 16), stages = ReadLe32(pass + 32);
    if (samplers > SHADER_MAX_STAGES) return false;
    for (unsigned s = 0; s < samplers; ++s) {
        const uint8_t* sampler = Entry(m_data + 12, ReadLe32(At(pass + 20) + 4 * s));
        if (!ReadLe32(sampler + 4)) continue;
        for (uint32_t bits = ReadLe32(At(sampler + 8)); bits; bits &= bits - 1) {
            unsigned state = (unsigned)std::countr_zero(bits);
            if (state >= D3D_SAMPLER_STATES || ShaderSamplerStateDefault(state) == NODEF) return false;
        }
    }
    // Without a vertex program the stage words are the generated shader's texture-coordinate words.
    if (vertex >= shaderCount && stages) {
        const uint8_t* words = At(pass + 36);
        for (unsigned i = 0; i < stages; ++i) {
            uint32_t word = ReadLe32(words + 4 * i);
            if (word == VS_TEXGEN_NONE) continue;
            if ((word & ~TEXGEN_KNOWN) || (word & VS_TEXGEN_COORD) > VS_TEXGEN_PROJECTED_DEPTH) return false;
            if ((word & VS_TEXGEN_COORD) == VS_TEXGEN_PROJECTED_DEPTH && word != VS_TEXGEN_PROJECTED_DEPTH)
                return false;
        }
    }
    return true;
}

void CDx9ShaderBinary::BuildSamplers(BinaryPass* entry, unsigned anisotropy) {
    const uint8_t* pass = entry->record;
    bool upgrade = anisotropy != 0;
    TArray<uint32_t>& states = entry->samplerStates;
    for (unsigned s = 0; s < entry->samplerCount; ++s) {
        const uint8_t* sampler = Entry(m_data + 12, ReadLe32(At(pass + 20) + 4 * s));
        entry->layers[s] = (int32_t)ReadLe32(sampler);
        uint32_t values[32] = {};
        uint32_t mask = 0;
        if (ReadLe32(sampler + 4)) {
            const uint8_t* block = At(sampler + 8);
            mask = ReadLe32(block);
            unsigned at = 1;
            for (uint32_t bits = mask; bits; bits &= bits - 1)
                values[std::countr_zero(bits)] = ReadLe32(block + 4 * at++);
        }
        if (upgrade) {
            bool pointMin = (mask >> SHADER_SAMP_MINFILTER & 1) && values[SHADER_SAMP_MINFILTER] == FILTER_POINT;
            bool pointMip = (mask >> SHADER_SAMP_MIPFILTER & 1) && values[SHADER_SAMP_MIPFILTER] <= FILTER_POINT;
            bool above = (mask >> SHADER_SAMP_MAXANISOTROPY & 1) && values[SHADER_SAMP_MAXANISOTROPY] > anisotropy;
            if (pointMin || pointMip || above) {
                upgrade = false;
            } else {
                mask |= UPGRADE_BITS;
                values[SHADER_SAMP_MINFILTER] = FILTER_ANISOTROPIC;
                values[SHADER_SAMP_MIPFILTER] = FILTER_LINEAR;
                values[SHADER_SAMP_MAXANISOTROPY] = anisotropy;
            }
        }
        entry->samplerBlock[s] = states.Count();
        states.Add(mask);
        for (uint32_t bits = mask; bits; bits &= bits - 1)
            states.Add(values[std::countr_zero(bits)]);
    }
}

void CDx9ShaderBinary::Build() {
    Dx9Context* context = m_context;
    const GrDdiCallbacks& gr = IDx9::Gr();
    uint32_t materialFlags = 0, flipMask = 0;
    unsigned textureCount = 0;
    const uint32_t* textureIds = nullptr;
    auto* chunk = (const uint8_t*)gr.GrDdiShaderGetBinary(m_shaderId, AMAT_CHUNK_DX9S, &materialFlags, &flipMask,
                                                          &textureCount, &textureIds);
    if (!chunk || !GrMaterialDx9sCheck(chunk, m_shaderId)) return;
    m_data = chunk;
    m_limit = 8 + ReadLe32(chunk + 4);
    const uint16_t versions[2] = {(uint16_t)context->adapter.psVersion, (uint16_t)context->adapter.vsVersion};
    int technique = GrMaterialDx9sChooseTechnique(chunk, context->shaderQuality, versions, m_shaderId);
    if (technique >= 0) {
        const uint8_t* record = Entry(chunk + 28, (unsigned)technique);
        bool fits = ReadLe32(record) == AMAT_DATA_CHUNK_TECHNIQUE;
        unsigned passCount = ReadLe32(record + 16);
        for (unsigned p = 0; fits && p < passCount; ++p)
            fits = PassFits(Entry(record + 20, p));
        if (!fits) {
            LogMsgA(LOG_TYPE_ERROR, "Invalid shader data for %u.", m_shaderId);
            passCount = 0;
        }
        unsigned anisotropy = 0;
        if (Dx9Metric(context, METRIC_FORCE_FILTERING, 0) == 1) {
            uint32_t caps = Dx9Metric(context, METRIC_CAPS, 0);
            anisotropy = (caps & 0x8) ? 16 : (caps & 0x4) ? 8 : (caps & 0x2) ? 4 : 0;
        }
        ASSERT(context->shaderCache);
        unsigned shaderCount = ReadLe32(chunk + 16);
        for (unsigned p = 0; p < passCount; ++p) {
            const uint8_t* passData = Entry(record + 20, p);
            auto* entry = new (MemAlloc(sizeof(BinaryPass), MEM_ZERO, __FILE__, __LINE__)) BinaryPass;
            m_passes.Add(entry);
            entry->record = passData;
            uint32_t culling = ReadLe32(passData + 48);
            entry->cull = (materialFlags & MATERIAL_CULL_CCW)    ? 3
                          : (materialFlags & MATERIAL_CULL_CW)   ? 2
                          : (materialFlags & MATERIAL_CULL_NONE) ? 1
                          : (culling & 1)                        ? 3
                          : (culling & 2)                        ? 2
                                                                 : 1;
            entry->stageCount = ReadLe32(passData + 32);
            entry->samplerCount = ReadLe32(passData + 16);
            if (entry->stageCount) {
                const uint8_t* words = At(passData + 36);
                const uint8_t* references = At(passData + 40);
                for (unsigned s = 0; s < entry->stageCount; ++s) {
                    entry->texCoordWords[s] = ReadLe32(words + 4 * s);
                    uint32_t reference = ReadLe32(references + 4 * s);
                    uint32_t index = reference & 0xFF;
                    entry->transforms[s] = reference == 0xFFFFFFFF || index >= textureCount
                                               ? 0xFFFFFFFF
                                               : textureIds[index] + (reference & PROJECTED);
                }
            }
            uint32_t pixel = ReadLe32(passData + 24), vertex = ReadLe32(passData + 28);
            ASSERT(pixel < shaderCount);
            entry->pixelProgram = Dx9ShaderCacheAddProgram(context->shaderCache, Entry(chunk + 20, pixel));
            entry->vertexProgram = vertex < shaderCount ? (int32_t)Dx9ShaderCacheAddProgram(context->shaderCache,
                                                                                            Entry(chunk + 20, vertex))
                                                        : -1;
            entry->flags = ReadLe32(passData + 44) | ((materialFlags & MATERIAL_LATER_LESSEQUAL) ? 0x10u : 0u);
            unsigned words = ReadLe32(passData + 8);
            const uint8_t* block = words ? At(passData + 12) : nullptr;
            entry->renderStates.SetCount(words ? words : 2);
            for (unsigned i = 0; i < entry->renderStates.Count(); ++i)
                entry->renderStates[i] = block ? ReadLe32(block + 4 * i) : 0;
            BuildSamplers(entry, anisotropy);
        }
        if (passCount) m_technique = (unsigned)technique;
    }
    if (m_passes.Count()) {
        gr.GrDdiRegisterId(context->deviceIndex, DDI_ID_MATERIAL_SHADER, m_shaderId);
    } else {
        m_data = nullptr;
        m_technique = (unsigned)-1;
    }
}

CDx9ShaderBinary::~CDx9ShaderBinary() {
    for (unsigned p = 0; p < m_passes.Count(); ++p) {
        BinaryPass* entry = m_passes[p];
        Dx9ShaderCacheReleaseProgram(m_context->shaderCache, entry->pixelProgram);
        if (entry->vertexProgram != -1)
            Dx9ShaderCacheReleaseProgram(m_context->shaderCache, (uint32_t)entry->vertexProgram);
        entry->~BinaryPass();
        MemFree(entry);
    }
}

bool CDx9ShaderBinary::SetPass(unsigned pass, Dx9PassData* data) {
    ASSERT(m_data);
    ASSERT(m_technique != (unsigned)-1);
    if (pass >= m_passes.Count()) return false;
    BinaryPass* entry = m_passes[pass];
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
    ASSERT(pass < m_passes.Count());
    ASSERT(m_technique != (unsigned)-1);
    const BinaryPass* entry = m_passes[pass];
    *info = {entry->vertexProgram, 0, entry->stageCount, entry->texCoordWords};
}

} // namespace

CDx9Shader* Dx9ShaderBinaryCreate(Dx9Context* context, uint32_t shaderId) {
    auto* shader =
        new (MemAlloc(sizeof(CDx9ShaderBinary), MEM_ZERO, __FILE__, __LINE__)) CDx9ShaderBinary(context, shaderId);
    shader->Build();
    return shader;
}
