#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Dx9/Dx9Local.h"

namespace {

// The vertex shader key: directional lights in bits 0-2, point lights in 3-5, the haze mode in 6-7, the pass's
// key bits from bit 8 up.
constexpr unsigned KEY_HAZE_SHIFT = 6;
constexpr unsigned KEY_BITS_SHIFT = 8;
constexpr uint32_t KEY_BIT_WRAP = 0x8;
// Item flags the vertex shader follows.
constexpr uint32_t ITEM_NO_FOG = 0x100;
constexpr uint32_t ITEM_WRAP_LIGHTING = 0x800;

// Material constants an item carries: 20-byte records {index, four floats} sorted by index.
constexpr unsigned ITEM_CONSTANT_BYTES = 20;

void Destroy(CDx9Shader* shader) {
    shader->~CDx9Shader();
    MemFree(shader);
}

void Grow(Dx9Context* context, uint32_t shaderId) {
    unsigned count = context->shaderArray.Count();
    if (shaderId < count) return;
    context->shaderArray.SetCount(shaderId + 1);
    MemZero(context->shaderArray.Ptr() + count, (shaderId + 1 - count) * sizeof(CDx9Shader*));
}

bool IsMarked(const uint32_t* marks, unsigned state) {
    return (marks[state >> 5] >> (state & 31)) & 1;
}

// The value of a material constant: the item's own, else the device-wide one, else none.
const float* MaterialConstant(uint32_t index, const uint8_t* itemConstants, unsigned itemCount,
                              const float* deviceValues, unsigned deviceCount) {
    unsigned low = 0, high = itemCount;
    while (low < high) {
        unsigned middle = (low + high) / 2;
        uint32_t id = ReadLe32(itemConstants + middle * ITEM_CONSTANT_BYTES);
        if (id == index) return (const float*)(itemConstants + middle * ITEM_CONSTANT_BYTES + 4);
        if (id < index)
            low = middle + 1;
        else
            high = middle;
    }
    return index < deviceCount ? deviceValues + 4 * index : nullptr;
}

} // namespace

CDx9Shader::CDx9Shader(Dx9Context* context, uint32_t shaderId) : m_context(context), m_shaderId(shaderId) {
    Grow(context, shaderId);
    ASSERT(!context->shaderArray[shaderId]);
    context->shaderArray[shaderId] = this;
    context->shaderList.Link(this, LIST_LINK_BEFORE, nullptr);
}

CDx9Shader::~CDx9Shader() {
    ASSERT(m_context->shaderArray[m_shaderId] == this);
    m_context->shaderArray[m_shaderId] = nullptr;
    m_context->shaderList.Unlink(this);
}

CDx9Shader* Dx9ShaderGet(Dx9Context* context, uint32_t shaderId) {
    Grow(context, shaderId);
    if (!context->shaderArray[shaderId]) {
        // A material with a binary runs its program when the device can; otherwise its fixed-function stages.
        if (IDx9::Gr().GrDdiShaderIsBinary(shaderId)) {
            CDx9Shader* made = Dx9ShaderBinaryCreate(context, shaderId);
            if (made && !made->GetPassCount()) {
                Destroy(made);
                CDx9Shader* shader = context->shaderArray[shaderId];
                ASSERT(!shader);
            }
        }
        if (!context->shaderArray[shaderId]) Dx9ShaderStageCreate(context, shaderId);
    }
    CDx9Shader* shader = context->shaderArray[shaderId];
    ASSERT(shader);
    return shader;
}

bool Dx9ShaderSelectPass(Dx9Context* context, uint32_t shaderId, unsigned pass, Dx9PassData* data, bool* lastPass) {
    CDx9Shader* shader = Dx9ShaderGet(context, shaderId);
    unsigned count = shader->GetPassCount();
    if (!count) return false;
    *lastPass = pass == count - 1;
    return shader->SetPass(pass, data);
}

bool Dx9ShaderBindVertexShader(Dx9Context* context, uint32_t shaderId, uint32_t itemFlags, unsigned pass, uint32_t fvf,
                               unsigned dirLights, unsigned pointLights, unsigned boneCount,
                               const uint8_t* itemConstants, unsigned itemConstantCount, uint32_t* registerMap) {
    ASSERT(shaderId < context->shaderArray.Count());
    CDx9Shader* shader = context->shaderArray[shaderId];
    ASSERT(shader);
    Dx9PassInfo info;
    shader->GetPassInfo(pass, &info);
    uint32_t keyBits = info.keyBits | ((itemFlags & ITEM_WRAP_LIGHTING) ? KEY_BIT_WRAP : 0);
    uint32_t haze = !context->haze.enabled || (itemFlags & ITEM_NO_FOG) ? VS_HAZE_NONE
                    : context->haze.fadeEnabled                         ? VS_HAZE_HEIGHT
                                                                        : VS_HAZE_DEPTH;
    if (info.programId == -1) {
        // The generated shader's constants stay below the bone palette: at most 25 registers of matrices, the
        // ambient colour, camera, haze and literals, 3 per texture transform, 2 per light; point lights go first.
        unsigned transforms = 0;
        for (unsigned i = 0; i < info.texCoordCount; ++i)
            if (info.texCoordWords[i] != VS_TEXGEN_NONE &&
                (info.texCoordWords[i] & (VS_TEXGEN_TRANSFORM_2D | VS_TEXGEN_TRANSFORM_3D)))
                ++transforms;
        unsigned lights = (DX9_CACHED_VERTEX_REGISTERS - 25 - 3 * transforms) / 2;
        if (dirLights + pointLights > lights) {
            unsigned excess = dirLights + pointLights - lights;
            pointLights -= std::min(pointLights, excess);
            dirLights = std::min(dirLights, lights - pointLights);
        }
    }
    uint32_t key = VsKeyWithLights(keyBits << KEY_BITS_SHIFT | haze << KEY_HAZE_SHIFT, dirLights, pointLights);
    const uint32_t* constantMap = nullptr;
    unsigned constantCount = 0;
    IDirect3DVertexShader9* vertexShader =
        Dx9ShaderCacheGetVertexShader(context->shaderCache, &constantMap, &constantCount, info.programId, key, fvf,
                                      info.texCoordCount, info.texCoordWords, boneCount);
    if (!vertexShader) return false;
    IDirect3DDevice9* device = context->device;
    if (vertexShader != context->vertexShader) {
        DX9_CHECK(device->SetVertexShader(vertexShader));
        context->vertexShader = vertexShader;
    }
    if (fvf != context->vertexFormat) {
        Dx9SetFvf(context, fvf);
        context->vertexFormat = fvf;
    }

    for (unsigned id = 0; id < SHADER_CONSTANTS; ++id)
        registerMap[id] = 0xFFFFFFFF;
    unsigned deviceCount = 0;
    const float* deviceValues = nullptr;
    IDx9::Gr().GrDdiGetConstants(context->deviceIndex, &deviceCount, &deviceValues);
    for (unsigned i = 0; i < constantCount; ++i) {
        uint32_t id = constantMap[2 * i], word = constantMap[2 * i + 1];
        if (id < SHADER_CONSTANTS) {
            registerMap[id] = word;
            continue;
        }
        // A constant found nowhere leaves its register as it was.
        const float* value =
            MaterialConstant(id - SHADER_CONSTANTS, itemConstants, itemConstantCount, deviceValues, deviceCount);
        if (value) Dx9SetVertexConstant(context, word & 0xFFFF, value);
    }
    return true;
}

void Dx9ShaderDestroyId(Dx9Context* context, uint32_t shaderId) {
    if (shaderId >= context->shaderArray.Count() || !context->shaderArray[shaderId]) return;
    Destroy(context->shaderArray[shaderId]);
    ASSERT(context->shaderArray[shaderId] == NULL);
}

unsigned Dx9ShaderPrepare(Dx9Context* context, const uint8_t* record) {
    return Dx9ShaderGet(context, ReadLe32(record + 8))->IsValid() ? DDI_RESULT_OK : DDI_RESULT_NOT_DONE;
}

void Dx9ShaderDestroyAll(Dx9Context* context) {
    while (CDx9Shader* shader = context->shaderList.Head())
        Destroy(shader);
    context->shaderArray.Free();
    if (context->shaderCache) Dx9ShaderCacheDestroy(context->shaderCache);
    context->shaderCache = nullptr;
    context->vertexShader = nullptr;
    context->pixelShader = nullptr;
}

void Dx9ShaderResetStates(Dx9Context* context) {
    IDirect3DDevice9* device = context->device;
    context->rsMarks[0] = context->rsMarks[1] = 0;
    MemZero(context->samplerMarks, sizeof context->samplerMarks);
    MemZero(context->stageMarks, sizeof context->stageMarks);
    MemZero(context->rsValues, sizeof context->rsValues);
    if (!context->shaderCache) context->shaderCache = Dx9ShaderCacheCreate(device);
    for (unsigned state = 0; state < SHADER_RS_COUNT; ++state) {
        uint32_t value = ShaderRenderStateDefault(state);
        if (value == NODEF) continue;
        DX9_CHECK(device->SetRenderState((D3DRENDERSTATETYPE)state, value));
        context->rsValues[state] = value;
    }
    for (unsigned stage = 0; stage < D3D_STAGES; ++stage) {
        bool cached = stage < SHADER_MAX_STAGES;
        for (unsigned state = 0; state < SHADER_SAMPLER_STATE_COUNT; ++state) {
            uint32_t value = ShaderSamplerStateDefault(state);
            if (value == NODEF) continue;
            DX9_CHECK(device->SetSamplerState(stage, state, value));
            if (cached) context->samplerValues[stage][state] = value;
        }
        for (unsigned state = 0; state < SHADER_TSS_COUNT; ++state) {
            // The other stages' coordinate sets stay as the device has them.
            if (stage && state == SHADER_TSS_TEXCOORDINDEX) continue;
            uint32_t value = ShaderTextureStageDefault(stage, state);
            if (value == NODEF) continue;
            DX9_CHECK(device->SetTextureStageState(stage, state, value));
            if (cached) context->stageValues[stage][state] = value;
        }
    }
    DX9_CHECK(device->SetPixelShaderConstantF(0, context->psConstants[0], DX9_CACHED_PIXEL_REGISTERS));
    DX9_CHECK(device->SetVertexShaderConstantF(0, context->vsConstants[0], DX9_CACHED_VERTEX_REGISTERS));
    // A reset device has no shaders and no vertex format bound.
    context->vertexShader = nullptr;
    context->pixelShader = nullptr;
    context->vertexFormat = 0;
}

void Dx9ShaderSetDefaultBlendStates(Dx9Context* context) {
    DX9_CHECK(context->device->SetPixelShader(nullptr));
    context->pixelShader = nullptr;
    static constexpr uint32_t s_render[] = {
        1u << SHADER_RS_SRCBLEND | 1u << SHADER_RS_DESTBLEND | 1u << SHADER_RS_ALPHABLENDENABLE, 0, 5, 6, 1};
    static constexpr uint32_t s_sampler[] = {1u << SHADER_SAMP_MAGFILTER | 1u << SHADER_SAMP_MINFILTER, 1, 1};
    static constexpr uint32_t s_stage[] = {1u << SHADER_TSS_COLOROP | 1u << SHADER_TSS_COLORARG1 |
                                               1u << SHADER_TSS_COLORARG2 | 1u << SHADER_TSS_ALPHAOP |
                                               1u << SHADER_TSS_ALPHAARG1,
                                           4,
                                           2,
                                           0,
                                           4,
                                           2};
    Dx9ShaderApplyRenderStates(context, sizeof s_render / 4, s_render);
    Dx9ShaderApplySamplerStates(context, 0, sizeof s_sampler / 4, s_sampler);
    Dx9ShaderApplyTextureStageStates(context, 0, sizeof s_stage / 4, s_stage);
}

void Dx9ShaderApplyRenderStates(Dx9Context* context, unsigned count, const uint32_t* block) {
    ASSERT(count >= 2);
    unsigned bits = (unsigned)(std::popcount(block[0]) + std::popcount(block[1]));
    ASSERT(count == 2 + bits);
    IDirect3DDevice9* device = context->device;
    // States changed before and left out now go back to their defaults.
    for (unsigned word = 0; word < 2; ++word)
        for (uint32_t restore = context->rsMarks[word] & ~block[word]; restore; restore &= restore - 1) {
            unsigned state = 32 * word + (unsigned)std::countr_zero(restore);
            uint32_t value = ShaderGetRenderStateDefault(state);
            DX9_CHECK(device->SetRenderState((D3DRENDERSTATETYPE)state, value));
            context->rsValues[state] = value;
        }
    const uint32_t* state = block + 2;
    const uint32_t* term = block + count;
    for (unsigned word = 0; word < 2; ++word)
        for (uint32_t set = block[word]; set; set &= set - 1, ++state) {
            unsigned index = 32 * word + (unsigned)std::countr_zero(set);
            if (IsMarked(context->rsMarks, index) && context->rsValues[index] == *state) continue;
            DX9_CHECK(device->SetRenderState((D3DRENDERSTATETYPE)index, *state));
            context->rsValues[index] = *state;
        }
    ASSERT(state == term);
    context->rsMarks[0] = block[0];
    context->rsMarks[1] = block[1];
}

// Sampler and texture-stage blocks of one stage alike; set calls the device.
template <typename Default, typename Set>
void ApplyStageBlock(uint32_t* marks, uint32_t* values, unsigned count, const uint32_t* block, Default defaultOf,
                     Set set) {
    ASSERT(count >= 1);
    unsigned bits = (unsigned)std::popcount(block[0]);
    ASSERT(count == 1 + bits);
    for (uint32_t restore = *marks & ~block[0]; restore; restore &= restore - 1) {
        unsigned index = (unsigned)std::countr_zero(restore);
        uint32_t value = defaultOf(index);
        set(index, value);
        values[index] = value;
    }
    const uint32_t* state = block + 1;
    const uint32_t* term = block + count;
    for (uint32_t pending = block[0]; pending; pending &= pending - 1, ++state) {
        unsigned index = (unsigned)std::countr_zero(pending);
        if ((*marks >> index & 1) && values[index] == *state) continue;
        set(index, *state);
        values[index] = *state;
    }
    ASSERT(state == term);
    *marks = block[0];
}

void Dx9ShaderApplySamplerStates(Dx9Context* context, unsigned stage, unsigned count, const uint32_t* block) {
    ASSERT(stage < SHADER_MAX_STAGES);
    IDirect3DDevice9* device = context->device;
    ApplyStageBlock(
        &context->samplerMarks[stage], context->samplerValues[stage], count, block, ShaderGetSamplerStateDefault,
        [device, stage](unsigned state, uint32_t value) { DX9_CHECK(device->SetSamplerState(stage, state, value)); });
}

void Dx9ShaderApplyTextureStageStates(Dx9Context* context, unsigned stage, unsigned count, const uint32_t* block) {
    ASSERT(stage < SHADER_MAX_STAGES);
    IDirect3DDevice9* device = context->device;
    ApplyStageBlock(
        &context->stageMarks[stage], context->stageValues[stage], count, block,
        [stage](unsigned state) { return ShaderGetTextureStageDefault(stage, state); },
        [device, stage](unsigned state, uint32_t value) {
            DX9_CHECK(device->SetTextureStageState(stage, state, value));
        });
}

void Dx9ShaderSetRenderState(Dx9Context* context, unsigned state, uint32_t value) {
    ASSERT(state < SHADER_RS_COUNT);
    uint32_t defaultValue = ShaderRenderStateDefault(state);
    uint32_t current = IsMarked(context->rsMarks, state) ? context->rsValues[state] : defaultValue;
    if (current == value) return;
    DX9_CHECK(context->device->SetRenderState((D3DRENDERSTATETYPE)state, value));
    uint32_t bit = 1u << (state & 31);
    if (value == defaultValue) {
        context->rsMarks[state >> 5] &= ~bit;
    } else {
        context->rsMarks[state >> 5] |= bit;
    }
    context->rsValues[state] = value;
}

void Dx9SetVertexConstant(Dx9Context* context, unsigned reg, const float value[4]) {
    if (reg < DX9_CACHED_VERTEX_REGISTERS) {
        if (!memcmp(context->vsConstants[reg], value, sizeof context->vsConstants[reg])) return;
        MemCopy(context->vsConstants[reg], value, sizeof context->vsConstants[reg]);
    }
    DX9_CHECK(context->device->SetVertexShaderConstantF(reg, value, 1));
}

void Dx9SetPixelConstant(Dx9Context* context, unsigned reg, const float value[4]) {
    if (reg < DX9_CACHED_PIXEL_REGISTERS) {
        float* cached = context->psConstants[reg];
        if (cached[0] == value[0] && cached[1] == value[1] && cached[2] == value[2] && cached[3] == value[3]) return;
        MemCopy(cached, value, sizeof context->psConstants[reg]);
    }
    DX9_CHECK(context->device->SetPixelShaderConstantF(reg, value, 1));
}
