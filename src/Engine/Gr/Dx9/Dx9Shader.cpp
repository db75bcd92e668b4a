/*
 * Creates and binds shaders, and keeps unchanged states and constants from reaching the device
 * again. Render, sampler and texture-stage states share one scheme: a mark bit says that a state
 * was set, a value array says to what. Applying a block returns marked states it leaves out to
 * their defaults, sets the states it lists and takes its mask as the new marks.
 * Dx9ShaderResetStates has to come first, since it brings device, marks and values into agreement
 * and creates the shader cache that binding uses.
 */
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Dx9/Dx9Local.h"
#include "Engine/Gr/ShaderProgram.h"

namespace {

// State 40 is bit 8 of word 1. The render state marks are two words, so state must be below 64.
bool IsMarked(const uint32_t* marks, unsigned state) {
    return (marks[state >> 5] >> (state & 31)) & 1;
}

} // namespace

// The generated shader's constants stay below the bone palette: at most 25 registers of matrices, the ambient
// colour, camera, haze and literals, 3 per texture transform, 2 per light; point lights go first.
void Dx9LimitLights(const DdiPassInfo& info, unsigned* dirLights, unsigned* pointLights) {
    // A texture coordinate counts once even if both transform flags are set, and costs three
    // registers.
    unsigned transforms = 0;
    for (unsigned i = 0; i < info.texCoordCount; ++i)
        if (info.texCoordWords[i] != VS_TEXGEN_NONE &&
            (info.texCoordWords[i] & (VS_TEXGEN_TRANSFORM_2D | VS_TEXGEN_TRANSFORM_3D)))
            ++transforms;
    // Registers left over, two to a light, rounded down: 11 free registers allow 5 lights.
    unsigned lights = (DX9_CACHED_VERTEX_REGISTERS - 25 - 3 * transforms) / 2;
    if (*dirLights + *pointLights > lights) {
        // With room for 8 lights, 3 directional and 7 point lights are 2 too many, which leaves 3
        // and 5. With 10 directional and 4 point lights the excess is 6, so the point lights drop
        // to 0 and the directional ones to 8.
        unsigned excess = *dirLights + *pointLights - lights;
        *pointLights -= std::min(*pointLights, excess);
        *dirLights = std::min(*dirLights, lights - *pointLights);
    }
}

// Gets the shader for this combination from the cache, binds it with its vertex format and deals
// with its constants. On false nothing was bound and registerMap is untouched. On true registerMap
// has entries just for the constants this shader lists; the others keep what the caller put there.
bool Dx9BindVertexShader(DdiDevice* device, CDdiShader*, unsigned, const DdiPassInfo& info, uint32_t key, uint32_t fvf,
                         unsigned boneCount, const DdiCmdBatchDraw& item, uint32_t* registerMap) {
    Dx9Context* context = IDx9::Of(device);
    const uint32_t* constantMap = nullptr;
    unsigned constantCount = 0;
    auto* vertexShader = reinterpret_cast<IDirect3DVertexShader9*>(
        DdiShaderCacheGetVertexShader(context->shaderCache, &constantMap, &constantCount, info.programId, key, fvf,
                                      info.texCoordCount, info.texCoordWords, boneCount));
    if (!vertexShader) return false;
    // The context remembers what is bound, so draws in a row with the same shader or format make
    // no device call. Code that binds behind its back must reset these fields.
    if (vertexShader != context->vertexShader) {
        DX9_CHECK(context->device->SetVertexShader(vertexShader));
        context->vertexShader = vertexShader;
    }
    if (fvf != context->vertexFormat) {
        Dx9SetFvf(context, fvf);
        context->vertexFormat = fvf;
    }
    for (unsigned i = 0; i < constantCount; ++i) {
        // The map is made of pairs, an id and a register word. Ids below SHADER_CONSTANTS are left
        // to the caller, who gets the whole word; higher ones are material constants, looked up
        // and uploaded here, with the register in the low 16 bits of the word.
        uint32_t id = constantMap[2 * i], word = constantMap[2 * i + 1];
        if (id < SHADER_CONSTANTS) {
            registerMap[id] = word;
            continue;
        }
        // A constant found nowhere leaves its register as it was.
        if (const float* value = DdiMaterialConstant(context, id - SHADER_CONSTANTS, item))
            Dx9SetVertexConstant(context, word & 0xFFFF, value);
    }
    return true;
}

// Writes the shader's tokens into a temporary array and fills map for the caller. The returned
// handle is the interface pointer as an integer and carries its one reference, which
// Dx9ShaderRelease gives up; 0 means that the device refused the tokens.
uintptr_t Dx9VsGenerate(DdiDevice* device, TArray<uint32_t>* map, uint32_t keyFlags, uint32_t fvf, unsigned texGenCount,
                        const uint32_t* texGen, unsigned boneCount) {
    TArray<uint32_t> tokens;
    tokens.SetGrowthStep(64);
    Dx9ShaderGenVertex(&tokens, map, keyFlags, fvf, texGenCount, texGen, boneCount);
    IDirect3DVertexShader9* shader = nullptr;
    if (FAILED(IDx9::Of(device)->device->CreateVertexShader(tokens.Ptr(), &shader))) return 0;
    return reinterpret_cast<uintptr_t>(shader);
}

// A program the device refuses draws nothing; it came from a file.
uintptr_t Dx9VsProgram(DdiDevice* device, const uint8_t* data, unsigned programId, uint32_t) {
    IDirect3DVertexShader9* shader = nullptr;
    HRESULT result =
        IDx9::Of(device)->device->CreateVertexShader((const uint32_t*)ShaderProgramField(data, 3), &shader);
    if (FAILED(result)) {
        LogMsgA(LOG_TYPE_ERROR, "Vertex program %u refused: 0x%x.", programId, (unsigned)result);
        return 0;
    }
    return reinterpret_cast<uintptr_t>(shader);
}

uintptr_t Dx9PsProgram(DdiDevice* device, const uint8_t* data, unsigned, uint32_t, uint32_t) {
    IDirect3DPixelShader9* shader = nullptr;
    // A refusal gives handle 0 here too, but without a log entry.
    if (FAILED(IDx9::Of(device)->device->CreatePixelShader((const uint32_t*)ShaderProgramField(data, 3), &shader)))
        return 0;
    return reinterpret_cast<uintptr_t>(shader);
}

// The handle must be nonzero, and pixel must match the way it was created, because the integer
// itself does not tell the two interfaces apart.
void Dx9ShaderRelease(DdiDevice*, uintptr_t shader, bool pixel) {
    if (pixel)
        reinterpret_cast<IDirect3DPixelShader9*>(shader)->Release();
    else
        reinterpret_cast<IDirect3DVertexShader9*>(shader)->Release();
}

// Also forgets the bound shaders: a shader created later could get the address of a freed one, and
// Dx9BindVertexShader would then take it for bound and skip the call. The next
// Dx9ShaderResetStates makes a new cache.
void Dx9ShaderDestroyAll(DdiDevice* device) {
    Dx9Context* context = IDx9::Of(device);
    if (context->shaderCache) DdiShaderCacheDestroy(context->shaderCache);
    context->shaderCache = nullptr;
    context->vertexShader = nullptr;
    context->pixelShader = nullptr;
}

// Kept apart from the blocks, which never list it: a block must not take it back to its default.
void Dx9SetFogColor(DdiDevice* device, uint32_t fog) {
    Dx9Context* context = IDx9::Of(device);
    // Without a mark the restore loop of Dx9ShaderApplyRenderStates passes over the fog colour.
    // The comparison below therefore goes by the stored value alone and does not ask for the mark.
    context->rsMarks[SHADER_RS_FOGCOLOR >> 5] &= ~(1u << (SHADER_RS_FOGCOLOR & 31));
    if (context->rsValues[SHADER_RS_FOGCOLOR] == fog) return;
    DX9_CHECK(context->device->SetRenderState((D3DRENDERSTATETYPE)SHADER_RS_FOGCOLOR, fog));
    context->rsValues[SHADER_RS_FOGCOLOR] = fog;
}

// Writes the defaults to the device without comparing, because after a device reset the stored
// values say nothing about its real state. Shader constants take the opposite way: their stored
// values are kept and sent again.
void Dx9ShaderResetStates(Dx9Context* context) {
    IDirect3DDevice9* device = context->device;
    // No marks, since the states with a default are about to hold it.
    context->rsMarks[0] = context->rsMarks[1] = 0;
    MemZero(context->samplerMarks, sizeof context->samplerMarks);
    MemZero(context->stageMarks, sizeof context->stageMarks);
    MemZero(context->rsValues, sizeof context->rsValues);
    if (!context->shaderCache) context->shaderCache = DdiShaderCacheCreate(context);
    for (unsigned state = 0; state < SHADER_RS_COUNT; ++state) {
        uint32_t value = ShaderRenderStateDefault(state);
        // NODEF means that the state has no default; the device keeps its value and the stored one
        // stays 0.
        if (value == NODEF) continue;
        DX9_CHECK(device->SetRenderState((D3DRENDERSTATETYPE)state, value));
        context->rsValues[state] = value;
    }
    for (unsigned stage = 0; stage < D3D_STAGES; ++stage) {
        // The device is set for D3D_STAGES stages, but the value arrays are indexed by stages
        // below SHADER_MAX_STAGES, so later stages are sent and not stored.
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
    // Dx9SetPixelConstant and Dx9SetVertexConstant skip a value equal to the stored one, which is
    // right just as long as the device holds the same. Sending both arrays whole restores that.
    DX9_CHECK(device->SetPixelShaderConstantF(0, context->psConstants[0], DX9_CACHED_PIXEL_REGISTERS));
    DX9_CHECK(device->SetVertexShaderConstantF(0, context->vsConstants[0], DX9_CACHED_VERTEX_REGISTERS));
    // A reset device has no shaders and no vertex format bound.
    context->vertexShader = nullptr;
    context->pixelShader = nullptr;
    // No real format is 0, so the next bind sets its format in any case.
    context->vertexFormat = 0;
}

// With no pixel shader bound the fixed texture stages do the shading, so stage 0 is set up along
// with blending and filtering. States marked earlier in these three groups, and not listed here,
// return to their defaults.
void Dx9ShaderSetDefaultBlendStates(Dx9Context* context) {
    DX9_CHECK(context->device->SetPixelShader(nullptr));
    context->pixelShader = nullptr;
    // Two mask words, then one value per set bit. The values go by rising state number, whatever
    // the order in which the mask is written.
    static constexpr uint32_t s_render[] = {
        1u << SHADER_RS_SRCBLEND | 1u << SHADER_RS_DESTBLEND | 1u << SHADER_RS_ALPHABLENDENABLE, 0, 5, 6, 1};
    // Sampler and stage blocks have a single mask word, so the values start at the second element.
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

// A block is two mask words followed by a value for each set bit, lowest state first. Bits 3 and 7
// in the first word and bit 0 in the second make a block of 5 words, whose values go to states 3,
// 7 and 32.
void Dx9ShaderApplyRenderStates(Dx9Context* context, unsigned count, const uint32_t* block) {
    ASSERT(count >= 2);
    unsigned bits = (unsigned)(std::popcount(block[0]) + std::popcount(block[1]));
    ASSERT(count == 2 + bits);
    IDirect3DDevice9* device = context->device;
    // States changed before and left out now go back to their defaults.
    for (unsigned word = 0; word < 2; ++word)
        for (uint32_t restore = context->rsMarks[word] & ~block[word]; restore; restore &= restore - 1) {
            // countr_zero finds the lowest set bit and restore &= restore - 1 removes it: 0b1010
            // gives states 1 and 3 and then ends.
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
            // A stored value counts just when its mark is set. An unmarked state is sent even if
            // the values agree, which costs no more than a repeated call.
            if (IsMarked(context->rsMarks, index) && context->rsValues[index] == *state) continue;
            DX9_CHECK(device->SetRenderState((D3DRENDERSTATETYPE)index, *state));
            context->rsValues[index] = *state;
        }
    ASSERT(state == term);
    // Done last, because both loops above need the marks of the block before. A listed state is
    // marked even if its value equals the default.
    context->rsMarks[0] = block[0];
    context->rsMarks[1] = block[1];
}

// Sampler and texture-stage blocks of one stage alike; set calls the device.
template <typename Default, typename Set>
void ApplyStageBlock(uint32_t* marks, uint32_t* values, unsigned count, const uint32_t* block, Default defaultOf,
                     Set set) {
    // One mask word, so the states run from 0 to 31: a mask of 0b110 with its two values has a
    // count of 3.
    ASSERT(count >= 1);
    unsigned bits = (unsigned)std::popcount(block[0]);
    ASSERT(count == 1 + bits);
    // What the last block set and this one leaves out goes back to its default, so a block need
    // not know what came before it.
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
        // *marks still describes the block before; it is replaced after the loop.
        if ((*marks >> index & 1) && values[index] == *state) continue;
        set(index, *state);
        values[index] = *state;
    }
    ASSERT(state == term);
    *marks = block[0];
}

// Passes on the mark word and the row of values of this one stage, so a block leaves the other
// stages as they are.
void Dx9ShaderApplySamplerStates(Dx9Context* context, unsigned stage, unsigned count, const uint32_t* block) {
    ASSERT(stage < SHADER_MAX_STAGES);
    IDirect3DDevice9* device = context->device;
    ApplyStageBlock(
        &context->samplerMarks[stage], context->samplerValues[stage], count, block, ShaderGetSamplerStateDefault,
        [device, stage](unsigned state, uint32_t value) { DX9_CHECK(device->SetSamplerState(stage, state, value)); });
}

// Texture-stage defaults depend on the stage, so the lookup is wrapped to carry it; sampler
// defaults need the state alone.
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

// Changes one state between blocks and keeps the marks right, so that the next block restores it
// if it does not list it.
void Dx9ShaderSetRenderState(Dx9Context* context, unsigned state, uint32_t value) {
    ASSERT(state < SHADER_RS_COUNT);
    uint32_t defaultValue = ShaderRenderStateDefault(state);
    // An unmarked state is taken to hold its default, so asking for the default then makes no
    // device call.
    uint32_t current = IsMarked(context->rsMarks, state) ? context->rsValues[state] : defaultValue;
    if (current == value) return;
    DX9_CHECK(context->device->SetRenderState((D3DRENDERSTATETYPE)state, value));
    uint32_t bit = 1u << (state & 31);
    // Back at the default there is nothing to restore, so the mark goes; otherwise the next block
    // would send the default once more.
    if (value == defaultValue) {
        context->rsMarks[state >> 5] &= ~bit;
    } else {
        context->rsMarks[state >> 5] |= bit;
    }
    context->rsValues[state] = value;
}

// Registers from DX9_CACHED_VERTEX_REGISTERS up have no stored copy and go to the device at each
// call.
void Dx9SetVertexConstant(Dx9Context* context, unsigned reg, const float value[4]) {
    if (reg < DX9_CACHED_VERTEX_REGISTERS) {
        // Compared as bytes: 0.0 and -0.0 count as different, and a NaN with the same bits counts
        // as unchanged.
        if (!memcmp(context->vsConstants[reg], value, sizeof context->vsConstants[reg])) return;
        MemCopy(context->vsConstants[reg], value, sizeof context->vsConstants[reg]);
    }
    DX9_CHECK(context->device->SetVertexShaderConstantF(reg, value, 1));
}

void Dx9SetPixelConstant(Dx9Context* context, unsigned reg, const float value[4]) {
    if (reg < DX9_CACHED_PIXEL_REGISTERS) {
        float* cached = context->psConstants[reg];
        // Compared as floats, unlike the vertex constants: a NaN is unequal to itself and is sent
        // again at each call, while 0.0 and -0.0 count as the same.
        if (cached[0] == value[0] && cached[1] == value[1] && cached[2] == value[2] && cached[3] == value[3]) return;
        MemCopy(cached, value, sizeof context->psConstants[reg]);
    }
    DX9_CHECK(context->device->SetPixelShaderConstantF(reg, value, 1));
}
