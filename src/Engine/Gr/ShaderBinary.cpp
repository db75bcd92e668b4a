/*
 * Turns a compiled material's shader chunk into the pass records that drawing uses.
 * ShaderBinaryBuild fetches and checks the chunk, picks a technique for the target, has Reader
 * test every pass of it, and only then builds the passes: culling, texture transforms, programs,
 * render states and sampler states. The records keep pointers into the chunk, so it must outlive
 * them. Programs are taken from the target's cache through its callbacks, and ShaderBinaryFree
 * gives them back, so it needs the same cache.
 */
#include "Engine/Gr/ShaderBinary.h"

#include <bit>
#include <new>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrMaterialLocal.h"
#include "Engine/Gr/ShaderGen.h"

namespace {

constexpr uint32_t MATERIAL_CULL_CCW = 0x4;
constexpr uint32_t MATERIAL_CULL_CW = 0x8;
constexpr uint32_t MATERIAL_CULL_NONE = 0x10;
constexpr uint32_t MATERIAL_LATER_LESSEQUAL = 0x1000;
constexpr uint32_t PROJECTED = 0x100;
constexpr uint32_t FILTER_POINT = 1;
constexpr uint32_t FILTER_LINEAR = 2;
constexpr uint32_t FILTER_ANISOTROPIC = 3;
// The sampler states that BuildSamplers overrides when it raises filtering, as bits of a state
// mask.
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
    // Each table entry is itself an offset from its own position: a field at 20 holding 100 puts
    // the table at 120, and entry 2, at 128 and holding 40, leads to 168.
    return At(At(field) + 4 * i);
}

bool Inside(const uint8_t* base, unsigned limit, const uint8_t* at, uint64_t bytes) {
    // Offsets may be negative, so the lower bound is tested before subtracting. The sum is 64 bits
    // wide, so a huge byte count cannot wrap round to a small one. A range that ends exactly at
    // limit is inside.
    return at >= base && (uint64_t)(at - base) + bytes <= limit;
}

struct Reader {
    const ShaderBinaryTarget& target;
    const uint8_t* data;
    unsigned limit;

    // What the draw takes from a program beyond the chunk's own rules: its tokens, constants and names inside its
    // record, an end token last, the right kind of version, and registers the device has. Returns the rule the
    // program breaks, or null.
    const char* ProgramFault(const uint8_t* program, bool pixel) const {
        // The stored size leaves out the record's first two words, hence the 8.
        unsigned bytes = ReadLe32(program + 4) + 8;
        if (!Inside(data, limit, program, bytes)) return "a program record leaves the chunk";
        unsigned tokens = ReadLe32(program + 8), constants = ReadLe32(program + 16);
        const uint8_t* code = At(program + 12);
        if (!tokens || !Inside(program, bytes, code, 4ull * tokens)) return "program tokens leave their record";
        uint32_t version = ReadLe32(code);
        // The high half of the first token tells the kind: 0xFFFF0300 passes as a pixel program
        // and 0xFFFE0300 as a vertex program.
        if (pixel != (version >= 0xFFFF0000) || (!pixel && (version & 0xFFFF0000) != 0xFFFE0000))
            return pixel ? "the pixel program has no pixel version" : "the vertex program has no vertex version";
        if (ReadLe32(code + 4 * (tokens - 1)) != 0xFFFF) return "a program lacks its end token";
        if (!constants) return nullptr;
        const uint8_t* words = At(program + 20);
        const uint8_t* names = At(program + 24);
        if (!Inside(program, bytes, words, 4ull * constants) || !Inside(program, bytes, names, 4ull * constants))
            return "program constants leave their record";
        unsigned registers = pixel ? target.pixelRegisters : target.vertexRegisters;
        for (unsigned i = 0; i < constants; ++i) {
            uint32_t word = ReadLe32(words + 4 * i);
            // The high half is the number of registers and the low half the first one: 0x0004000A
            // covers registers 10 to 13 and needs a device with at least 14. A count of zero is
            // refused.
            if (!(word >> 16) || (word & 0xFFFF) + (word >> 16) > registers)
                return "a constant names registers the device lacks";
            const uint8_t* name = At(names + 4 * i);
            // The name is walked byte by byte, each tested before it is read, so a name without
            // its zero is caught at the end of the record.
            for (;; ++name) {
                if (!Inside(program, bytes, name, 1)) return "a constant name leaves its record";
                if (!*name) break;
            }
        }
        return nullptr;
    }

    // Returns the rule the pass breaks, or null.
    const char* PassFault(const uint8_t* pass) const {
        if (ReadLe32(pass) != AMAT_DATA_CHUNK_PASS) return "a pass record has the wrong tag";
        unsigned shaderCount = ReadLe32(data + 16);
        uint32_t pixel = ReadLe32(pass + 24), vertex = ReadLe32(pass + 28);
        if (pixel >= shaderCount) return "a pass names no pixel program";
        if (const char* fault = ProgramFault(Entry(data + 20, pixel), true)) return fault;
        // An index past the program table is no fault here: it means the pass has no vertex
        // program, and its stage words are checked further down instead.
        if (vertex < shaderCount)
            if (const char* fault = ProgramFault(Entry(data + 20, vertex), false)) return fault;
        // Render states the device knows and can take back to a default.
        if (ReadLe32(pass + 8)) {
            const uint8_t* block = At(pass + 12);
            for (unsigned word = 0; word < 2; ++word)
                for (uint32_t bits = ReadLe32(block + 4 * word); bits; bits &= bits - 1)
                    if (ShaderRenderStateDefault(32 * word + (unsigned)std::countr_zero(bits)) == NODEF)
                        return "a pass sets a render state the device lacks";
        }
        unsigned samplers = ReadLe32(pass + 16), stages = ReadLe32(pass + 32);
        if (samplers > SHADER_MAX_STAGES) return "a pass uses more samplers than stages";
        for (unsigned s = 0; s < samplers; ++s) {
            const uint8_t* sampler = Entry(data + 12, ReadLe32(At(pass + 20) + 4 * s));
            // A sampler with a zero count sets no states, so its block is not read.
            if (!ReadLe32(sampler + 4)) continue;
            for (uint32_t bits = ReadLe32(At(sampler + 8)); bits; bits &= bits - 1) {
                unsigned state = (unsigned)std::countr_zero(bits);
                if (state >= target.samplerStates || ShaderSamplerStateDefault(state) == NODEF)
                    return "a sampler sets a state the device lacks";
            }
        }
        // Without a vertex program the stage words are the generated shader's texture-coordinate words.
        if (vertex >= shaderCount && stages) {
            const uint8_t* words = At(pass + 36);
            for (unsigned i = 0; i < stages; ++i) {
                uint32_t word = ReadLe32(words + 4 * i);
                if (word == VS_TEXGEN_NONE) continue;
                // The projected-depth coordinate must stand alone, with no space, output or
                // transform bits beside it.
                if ((word & ~TEXGEN_KNOWN) || (word & VS_TEXGEN_COORD) > VS_TEXGEN_PROJECTED_DEPTH ||
                    ((word & VS_TEXGEN_COORD) == VS_TEXGEN_PROJECTED_DEPTH && word != VS_TEXGEN_PROJECTED_DEPTH))
                    return "a stage asks for an unknown texture coordinate";
            }
        }
        return nullptr;
    }

    // Appends one block for each sampler to samplerStates: its mask, then the values of the set
    // states in ascending bit order. samplerBlock keeps where each block starts. PassFault must
    // have accepted the pass, since states and counts are not tested again.
    void BuildSamplers(ShaderBinaryPass* entry) const {
        const uint8_t* pass = entry->record;
        unsigned anisotropy = target.anisotropy;
        // The flag lasts for the whole pass: the first sampler that rules the upgrade out ends it
        // for itself and all later ones, while earlier samplers keep their raised states.
        bool upgrade = anisotropy != 0;
        TArray<uint32_t>& states = entry->samplerStates;
        for (unsigned s = 0; s < entry->samplerCount; ++s) {
            const uint8_t* sampler = Entry(data + 12, ReadLe32(At(pass + 20) + 4 * s));
            entry->layers[s] = (int32_t)ReadLe32(sampler);
            uint32_t values[32] = {};
            uint32_t mask = 0;
            if (ReadLe32(sampler + 4)) {
                const uint8_t* block = At(sampler + 8);
                mask = ReadLe32(block);
                unsigned at = 1;
                // Values are packed in bit order after the mask: with mask 0x22, word 1 belongs to
                // state 1 and word 2 to state 5.
                for (uint32_t bits = mask; bits; bits &= bits - 1)
                    values[std::countr_zero(bits)] = ReadLe32(block + 4 * at++);
            }
            if (upgrade) {
                bool pointMin = (mask >> SHADER_SAMP_MINFILTER & 1) && values[SHADER_SAMP_MINFILTER] == FILTER_POINT;
                // Unlike the test above, this one also takes a mip filter of 0.
                bool pointMip = (mask >> SHADER_SAMP_MIPFILTER & 1) && values[SHADER_SAMP_MIPFILTER] <= FILTER_POINT;
                // A sampler that asks for more than the forced level is left as it is, since the
                // override would lower it.
                bool above = (mask >> SHADER_SAMP_MAXANISOTROPY & 1) && values[SHADER_SAMP_MAXANISOTROPY] > anisotropy;
                if (pointMin || pointMip || above) {
                    upgrade = false;
                } else {
                    // The bits are added to the mask even where the sampler did not set these
                    // states, so that the values are written out below.
                    mask |= UPGRADE_BITS;
                    values[SHADER_SAMP_MINFILTER] = FILTER_ANISOTROPIC;
                    values[SHADER_SAMP_MIPFILTER] = FILTER_LINEAR;
                    values[SHADER_SAMP_MAXANISOTROPY] = anisotropy;
                }
            }
            // Taken before the mask is added, so it is the index of the mask itself. A sampler
            // without states still adds a mask of 0.
            entry->samplerBlock[s] = states.Count();
            states.Add(mask);
            for (uint32_t bits = mask; bits; bits &= bits - 1)
                states.Add(values[std::countr_zero(bits)]);
        }
    }
};

} // namespace

// Gives the highest anisotropy level the caps report, or 0, which turns off the upgrade in
// BuildSamplers.
unsigned ShaderBinaryAnisotropy(uint32_t forceFiltering, uint32_t caps) {
    if (forceFiltering != 1) return 0;
    return (caps & DDI_CAPS_ANISOTROPY_16)  ? 16
           : (caps & DDI_CAPS_ANISOTROPY_8) ? 8
           : (caps & DDI_CAPS_ANISOTROPY_4) ? 4
                                            : 0;
}

void ShaderBinaryBuild(const GrDdiCallbacks& gr, unsigned deviceIndex, unsigned shaderId,
                       const ShaderBinaryTarget& target, ShaderBinaryPasses* out) {
    uint32_t materialFlags = 0;
    unsigned textureCount = 0;
    const uint32_t* textureIds = nullptr;
    auto* chunk = (const uint8_t*)gr.GrDdiShaderGetBinary(shaderId, AMAT_CHUNK_DX9S, &materialFlags, &out->flipMask,
                                                          &textureCount, &textureIds);
    // On this return out keeps its data, passes and technique as the caller set them.
    if (!chunk || !GrMaterialDx9sCheck(chunk, shaderId)) return;
    Reader reader{target, chunk, 8 + ReadLe32(chunk + 4)};
    out->data = chunk;
    out->limit = reader.limit;
    int technique = GrMaterialDx9sChooseTechnique(chunk, target.quality, target.versions, shaderId);
    if (technique >= 0) {
        const uint8_t* record = Entry(chunk + 28, (unsigned)technique);
        const char* fault =
            ReadLe32(record) == AMAT_DATA_CHUNK_TECHNIQUE ? nullptr : "the technique record has the wrong tag";
        unsigned passCount = ReadLe32(record + 16);
        // All passes are checked before the first is built, so a fault in the last one leaves no
        // program added to the cache and no half-built list.
        for (unsigned p = 0; !fault && p < passCount; ++p)
            fault = reader.PassFault(Entry(record + 20, p));
        if (fault) {
            LogMsgA(LOG_TYPE_ERROR, "Invalid shader data for %u.", shaderId);
            LogMsgA(LOG_TYPE_DEBUG, "%s", fault);
            passCount = 0;
        }
        unsigned shaderCount = ReadLe32(chunk + 16);
        for (unsigned p = 0; p < passCount; ++p) {
            const uint8_t* passData = Entry(record + 20, p);
            // The object is built in place in zeroed memory, so ShaderBinaryFree must run the
            // destructor itself before MemFree.
            auto* entry = new (MemAlloc(sizeof(ShaderBinaryPass), MEM_ZERO, __FILE__, __LINE__)) ShaderBinaryPass;
            out->passes.Add(entry);
            entry->record = passData;
            uint32_t culling = ReadLe32(passData + 48);
            // The material's flags override the pass's own culling bits, and in both the value 3
            // is tried before 2. With nothing set the result is 1.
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
                    // The low byte picks the texture and bit 0x100 is carried over into the
                    // result: reference 0x102 with textureIds[2] equal to 5 gives 0x105. An index
                    // past the material's textures counts as no transform.
                    entry->transforms[s] = reference == 0xFFFFFFFF || index >= textureCount
                                               ? 0xFFFFFFFF
                                               : textureIds[index] + (reference & PROJECTED);
                }
            }
            uint32_t pixel = ReadLe32(passData + 24), vertex = ReadLe32(passData + 28);
            ASSERT(pixel < shaderCount);
            entry->pixelProgram = target.addProgram(target.cache, Entry(chunk + 20, pixel));
            // The value -1 marks a pass without a vertex program, and ShaderBinaryFree relies on
            // it to skip the release.
            entry->vertexProgram =
                vertex < shaderCount ? (int32_t)target.addProgram(target.cache, Entry(chunk + 20, vertex)) : -1;
            entry->flags = ReadLe32(passData + 44) | ((materialFlags & MATERIAL_LATER_LESSEQUAL) ? 0x10u : 0u);
            unsigned words = ReadLe32(passData + 8);
            const uint8_t* block = words ? At(passData + 12) : nullptr;
            // A pass without render states gets two zero words, which read as two empty masks, so
            // the array has the same layout either way.
            entry->renderStates.SetCount(words ? words : 2);
            for (unsigned i = 0; i < entry->renderStates.Count(); ++i)
                entry->renderStates[i] = block ? ReadLe32(block + 4 * i) : 0;
            reader.BuildSamplers(entry);
        }
        if (passCount) out->technique = (unsigned)technique;
    }
    // The id is registered only when there are passes; after a fault, or with no technique chosen,
    // data and technique are reset to mark the result as empty.
    if (out->passes.Count()) {
        gr.GrDdiRegisterId(deviceIndex, DDI_ID_MATERIAL_SHADER, shaderId);
    } else {
        out->data = nullptr;
        out->technique = (unsigned)-1;
    }
}

void ShaderBinaryFree(const ShaderBinaryTarget& target, ShaderBinaryPasses* passes) {
    for (unsigned p = 0; p < passes->passes.Count(); ++p) {
        ShaderBinaryPass* entry = passes->passes[p];
        // Each pass gives back the programs it added, even where several passes name the same one.
        target.releaseProgram(target.cache, entry->pixelProgram);
        if (entry->vertexProgram != -1) target.releaseProgram(target.cache, (uint32_t)entry->vertexProgram);
        entry->~ShaderBinaryPass();
        MemFree(entry);
    }
    passes->passes.Free();
}
