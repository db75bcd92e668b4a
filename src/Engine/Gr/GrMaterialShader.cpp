/*
 * Keeps one shared copy of each distinct material shader and hands its passes to back ends as runs
 * of stage records. The create functions fill in a shader of one of four kinds and give it to
 * Intern, which returns an equal one from the hash table or finishes, numbers and enters the new
 * one. Back ends then ask by id: shaders with stored records copy them out, while fixed and binary
 * ones build each pass on request through GrStageBuildPass and CompleteStages. A run of records
 * ends in a terminator, whose alphaOp is GR_TEXOPS and whose colorOp is the blend of the pass.
 */
#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrMaterialLocal.h"

namespace {

using ShaderTable = THashTableDeclare<CIGrMaterialShader, &CIGrMaterialShader::m_link>;

// The table is built on first use and only a pointer to it is static, so no destructor runs for it
// at exit and a shader destroyed late can still unlink itself.
ShaderTable& Shaders() {
    static ShaderTable* s_table = [] {
        ShaderTable* table = new (MemAlloc(sizeof(ShaderTable), 0, __FILE__, __LINE__)) ShaderTable;
        table->SetSlotCount(8);
        return table;
    }();
    return *s_table;
}

// Vertex colour, opaque: what a back end draws when a pass cannot be had.
constexpr GrStageDef DEFAULT_PASS[2] = {
    {0x10, 0, 16, 0, -1, -1, -1, -1, -1},
    {0, 0, GR_TEXOPS, 0, -1, -1, -1, -1, -1},
};

// Chains one block of bytes onto a running hash. The old hash enters through shifts as well as the
// xor, so the order of the calls matters and has to stay the same for all shaders of a kind.
unsigned Mix(unsigned hash, const void* data, unsigned bytes) {
    unsigned part;
    HashBytes(&part, data, bytes);
    return hash ^ (part + 0x9E3779B9u + (hash << 6) + (hash >> 2));
}

// Hashes the elements as raw bytes, and SameArray compares them the same way. An element type with
// padding would break both, since equal values could then differ in their unused bytes.
template <typename T> unsigned MixArray(unsigned hash, const TArray<T>& array) {
    return Mix(hash, array.Ptr(), array.Count() * (unsigned)sizeof(T));
}

// The count test comes first, so memcmp never reads past the shorter array and is not called at
// all for two empty ones.
template <typename T> bool SameArray(const TArray<T>& a, const TArray<T>& b) {
    return a.Count() == b.Count() && (!a.Count() || !memcmp(a.Ptr(), b.Ptr(), (size_t)a.Count() * sizeof(T)));
}

// The finishing functions add derived flags to a shader after it was hashed. Masking to the
// identity flags lets a new, unfinished shader still match a finished one in the table.
uint32_t ComparedFlags(const CIGrMaterialShader* shader) {
    // A binary shader's flags come from its file once validated and all of them tell shaders apart.
    return shader->IsBinary() ? shader->m_flags : shader->m_flags & GR_SHADER_FLAGS_IDENTITY;
}

// Hash and Equal must use the same fields: one that only Hash reads would send equal shaders to
// different hashes, and they would no longer be shared. Derived values such as the ranges are left
// out, because a new shader does not have them yet.
unsigned Hash(const CIGrMaterialShader* shader) {
    uint32_t head[3] = {shader->m_kind, ComparedFlags(shader), shader->m_renderTargetBits};
    unsigned hash = Mix(0, head, sizeof head);
    switch (shader->m_kind) {
    case GR_SHADER_FIXED: {
        auto* fixed = static_cast<const CIGrMaterialShaderFixed*>(shader);
        hash = MixArray(hash, fixed->m_texOp);
        hash = MixArray(hash, fixed->m_texArray);
        hash = MixArray(hash, fixed->m_texFlags);
        return MixArray(hash, fixed->m_texTransform);
    }
    case GR_SHADER_PASSES:
    case GR_SHADER_PROGRAM: {
        auto* passes = static_cast<const CIGrMaterialShaderPasses*>(shader);
        return MixArray(MixArray(hash, passes->m_recordCount), passes->m_records);
    }
    case GR_SHADER_BINARY: {
        // The material data counts by its address, not its content: two loaded copies of the same
        // data give two shaders.
        auto* binary = static_cast<const CIGrMaterialShaderBinary*>(shader);
        CIGrMaterialData* data = binary->m_data;
        return MixArray(Mix(hash, &data, sizeof data), binary->m_texTransform);
    }
    default: ASSERT_SWITCH(type);
    }
}

bool Equal(const CIGrMaterialShader* a, const CIGrMaterialShader* b) {
    if (a->m_kind != b->m_kind || ComparedFlags(a) != ComparedFlags(b) ||
        a->m_renderTargetBits != b->m_renderTargetBits)
        return false;
    switch (a->m_kind) {
    case GR_SHADER_FIXED: {
        auto* x = static_cast<const CIGrMaterialShaderFixed*>(a);
        auto* y = static_cast<const CIGrMaterialShaderFixed*>(b);
        return SameArray(x->m_texOp, y->m_texOp) && SameArray(x->m_texArray, y->m_texArray) &&
               SameArray(x->m_texFlags, y->m_texFlags) && SameArray(x->m_texTransform, y->m_texTransform);
    }
    case GR_SHADER_PASSES:
    case GR_SHADER_PROGRAM: {
        // A programmed shader's terminators name its programs, so equal records mean equal programs.
        auto* x = static_cast<const CIGrMaterialShaderPasses*>(a);
        auto* y = static_cast<const CIGrMaterialShaderPasses*>(b);
        return SameArray(x->m_recordCount, y->m_recordCount) && SameArray(x->m_records, y->m_records);
    }
    case GR_SHADER_BINARY: {
        auto* x = static_cast<const CIGrMaterialShaderBinary*>(a);
        auto* y = static_cast<const CIGrMaterialShaderBinary*>(b);
        return x->m_data == y->m_data && SameArray(x->m_texTransform, y->m_texTransform);
    }
    default: ASSERT_SWITCH(type);
    }
}

bool IsOneOf(uint32_t value, std::initializer_list<uint32_t> values) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

// Flags a stage adds to its shader.
uint32_t StageFlags(const GrStageDef& stage) {
    // The two argFlags masks mirror the texFlags tests in FinishFixed. CompleteStages turns
    // texFlags 0x8 and 0x10 into 0x4, 0x8, 0x100 or 0x200, and 0x20 and 0x40 into 0x10, 0x20,
    // 0x400 or 0x800.
    uint32_t flags = 0;
    if (stage.colorOp == 23 || stage.alphaOp == 23) flags |= 0x4000;
    if (stage.argFlags & 0x30C) flags |= 0x20000;
    if (stage.argFlags & 0xC30) flags |= 0x80000;
    if (stage.texArray == -2 || stage.texArray == -3) flags |= 0x100000;
    if (stage.texFlags & 0x400000) flags |= 0x40000000;
    return flags;
}

// Derives the ranges and flags of a shader with stored records in one walk over all its passes. It
// needs at least one pass. Outside program shaders the texArray numbers must have no gaps: with 0
// and 2 in use the range is 3, whose mask 7 does not match the collected bits 5, and the assertion
// fires.
void FinishPasses(CIGrMaterialShaderPasses* shader) {
    int32_t maxArray = -1, maxTransform = -1;
    uint32_t arrayBits = 0;
    bool alphaHeld = false, translucent = false, decided = false, blendsWithLoad = false, oneSharedBlend = true;
    uint32_t firstBlend = GR_TEXOPS;
    for (unsigned i = 0; i < shader->m_records.Count(); ++i) {
        const GrStageDef& stage = shader->m_records[i];
        // A terminator closes the pass, so the blend is judged here with the alpha state that the
        // stages before it left behind.
        if (stage.alphaOp == GR_TEXOPS) {
            uint32_t blend = stage.colorOp;
            if (firstBlend == GR_TEXOPS) firstBlend = blend;
            oneSharedBlend &= blend == firstBlend;
            blendsWithLoad |= blend == 0;
            if (!decided) {
                if (blend == 0) {
                    // A pass that replaces the frame makes the whole shader opaque.
                    translucent = false;
                    // Later passes no longer count once one has replaced the frame. Blends 4, 0, 4
                    // set translucent at the first pass, clear it at the second and skip the
                    // third, so the shader stays opaque.
                    decided = true;
                } else if (!IsOneOf(blend, {1, 2, 16, 17, 18}) && !alphaHeld) {
                    translucent = true;
                }
            }
            alphaHeld = false;
            continue;
        }
        // The last stage that has an alpha operation other than 16 decides. Stages with 16 leave
        // the state as it was, and each terminator resets it for the next pass.
        if (stage.alphaOp != 16) alphaHeld = (stage.texFlags & 0x40000) != 0;
        if (shader->m_kind == GR_SHADER_PROGRAM) {
            if (stage.texArray >= 0 && stage.texArray != INT32_MAX) maxArray = std::max(maxArray, stage.texArray);
            // Stages of a program shader have fixed operations, so op 23 cannot show up there as
            // it does in StageFlags. The texture flag 0x800000 leads to the same shader flag
            // instead.
            if (stage.texFlags & 0x800000) shader->m_flags |= 0x4000;
        } else {
            if (stage.texArray >= 0) {
                // The number is used as a bit position in arrayBits, so it has to stay below 32.
                ASSERT(stage.texArray < 32);
                maxArray = std::max(maxArray, stage.texArray);
                arrayBits |= 1u << stage.texArray;
            }
            shader->m_flags |= StageFlags(stage);
        }
        if (stage.texFlags & GR_TEXFLAG_TRANSFORM) maxTransform = std::max(maxTransform, stage.texTransform);
    }
    // Both ranges are the highest number in use plus one, and 0 when there is none. Negative
    // texArray values never raise the maximum.
    shader->m_texArrayRange = (uint32_t)(maxArray + 1);
    shader->m_texTransformRange = (uint32_t)(maxTransform + 1);
    if (shader->m_kind == GR_SHADER_PROGRAM) {
        // The first pass alone decides whether a program shader is translucent. The last record of
        // a pass is its terminator, hence the index count minus one.
        uint32_t first = shader->m_records[shader->m_recordCount[0] - 1].colorOp;
        if (IsOneOf(first, {0, 1, 2})) return;
        shader->m_flags |= GR_SHADER_TRANSLUCENT;
        unsigned end = 0;
        // Here end is the running sum of the record counts: counts 3 and 2 put the terminators at
        // records 2 and 4.
        for (unsigned pass = 0; pass < shader->m_recordCount.Count(); ++pass) {
            uint32_t count = shader->m_recordCount[pass];
            end += count;
            if (!IsOneOf(shader->m_records[end - 1].colorOp, {3, 13})) shader->m_flags |= 0x400000;
        }
        return;
    }
    // clang-format off
    ASSERT((1u << shader->m_texArrayRange) - 1 == arrayBits);
    // clang-format on
    if (!blendsWithLoad) shader->m_flags |= 0x8000000;
    if (!translucent) return;
    shader->m_flags |= GR_SHADER_TRANSLUCENT;
    // OP_TABLE in GrMaterialStage.cpp marks 3 and 13 as both associative and commutative. The flag
    // stays off only when all passes share one of these two; a mix of 3 and 13 sets it.
    if (!oneSharedBlend || !IsOneOf(firstBlend, {3, 13})) shader->m_flags |= 0x400000;
}

// Does for layers what FinishPasses does for records, but judges the blend by the operations of
// the first and last layer. At least one layer is needed, because both are read without a test.
void FinishFixed(CIGrMaterialShaderFixed* shader) {
    unsigned layers = shader->m_texOp.Count();
    int32_t maxArray = -1, maxTransform = -1;
    bool anyWithoutAlpha = false, oneSharedOp = true;
    for (unsigned layer = 0; layer < layers; ++layer) {
        uint32_t op = shader->m_texOp[layer], flags = shader->m_texFlags[layer];
        int32_t array = shader->m_texArray[layer];
        maxArray = std::max(maxArray, array);
        if (flags & GR_TEXFLAG_TRANSFORM) maxTransform = std::max(maxTransform, shader->m_texTransform[layer]);
        if (array == -2 || array == -3) shader->m_flags |= 0x100000;
        if (flags & GR_TEXFLAG_DXTL)
            shader->m_flags |= 0x40000;
        else if (flags & 0x18)
            shader->m_flags |= 0x20000;
        if (flags & 0x60) shader->m_flags |= 0x80000;
        if (op == 23) shader->m_flags |= 0x4000;
        if (flags & 0x400000) shader->m_flags |= 0x40000000;
        // The create function has already cleared 0x40000 for operations outside 1, 2, 4, 5, 7 and
        // 8, so a layer with op 3 counts as one without alpha whatever the caller passed.
        anyWithoutAlpha |= !(flags & 0x40000);
        oneSharedOp &= op == shader->m_texOp[0];
    }
    shader->m_texArrayRange = (uint32_t)(maxArray + 1);
    shader->m_texTransformRange = (uint32_t)(maxTransform + 1);
    uint32_t first = shader->m_texOp[0], last = shader->m_texOp[layers - 1];
    if (first != GR_TEXOP_LOAD) shader->m_flags |= 0x8000000;
    // Ops 4 and 3 show the other case: neither end is a load, 1 or 2, and the second layer lacks
    // 0x40000, so the shader is translucent, and the differing operations add 0x400000 as well.
    if (first == GR_TEXOP_LOAD || IsOneOf(first, {1, 2}) || IsOneOf(last, {1, 2}) || !anyWithoutAlpha) return;
    shader->m_flags |= GR_SHADER_TRANSLUCENT;
    if (!oneSharedOp || !IsOneOf(first, {3, 13})) shader->m_flags |= 0x400000;
}

// The shared shader equal to a new one, which is dropped then; else the new one, finished and entered.
CIGrMaterialShader* Intern(CIGrMaterialShader* shader) {
    // The hash is taken before the shader is finished and is also the one it is entered under, so
    // a later equal shader, unfinished at the same point, finds it.
    unsigned hash = Hash(shader);
    CIGrMaterialShader* found =
        Shaders().FindIf(hash, [shader](const CIGrMaterialShader* node) { return Equal(node, shader); });
    if (found) {
        // The dropped shader was never linked, so its destructor leaves the table alone and only
        // gives back the references to programs or data that its create function took.
        delete shader;
        found->AddRef();
        return found;
    }
    switch (shader->m_kind) {
    case GR_SHADER_FIXED: FinishFixed(static_cast<CIGrMaterialShaderFixed*>(shader)); break;
    case GR_SHADER_PASSES:
    case GR_SHADER_PROGRAM: FinishPasses(static_cast<CIGrMaterialShaderPasses*>(shader)); break;
    default: // binary shaders are finished by their material's validation
        break;
    }
    shader->TakeId(DDI_ID_MATERIAL_SHADER);
    Shaders().Add(shader, hash);
    // Both ways out add one reference for the caller, who need not know whether the shader is new.
    shader->AddRef();
    return shader;
}

// Gives -1 unless the layer has the transform flag and the caller supplied an array. Numbers left
// in unused entries are therefore not stored and cannot keep equal shaders apart.
int32_t TransformOf(const int32_t* texTransform, unsigned index, uint32_t flags) {
    return (flags & GR_TEXFLAG_TRANSFORM) && texTransform ? texTransform[index] : -1;
}

// Argument sources and coordinates of the records the stage builder wrote. layerOf gives, for a builder layer,
// its texArray and texTransform and may rename the layer.
template <typename LayerOf> void CompleteStages(GrStageDef* stages, unsigned count, LayerOf layerOf) {
    for (unsigned i = 0; i < count; ++i) {
        GrStageDef& stage = stages[i];
        stage.pixelProgram = stage.vertexProgram = -1;
        stage.argFlags = 0;
        bool terminator = stage.alphaOp == GR_TEXOPS;
        uint32_t flags = stage.texFlags;
        // A stage without a texture applies only an argument. Colour and alpha are settled
        // separately, and the half that has no argument flag gets operation 16.
        if (!terminator && stage.texLayer < 0) {
            if (flags & 0x20)
                stage.argFlags = 0x10;
            else if (flags & 0x8)
                stage.argFlags = 0x4;
            else
                stage.colorOp = 16;
            if (stage.alphaOp != 16) {
                if (flags & 0x40)
                    stage.argFlags |= 0x20;
                else if (flags & 0x10)
                    stage.argFlags |= 0x8;
                else
                    stage.alphaOp = 16;
            }
        } else if (!terminator) {
            stage.argFlags = 0x1;
            // Nothing comes before the first stage of a pass, so its operation can only combine
            // the texture with the layer's own argument. Without an argument it becomes a load.
            // Flags 0x60 with an alpha operation give argFlags 0xC03; no argument flags at all
            // give 0x3.
            if (i == 0) {
                if (flags & 0x20)
                    stage.argFlags = 0x401;
                else if (flags & (0x8 | GR_TEXFLAG_DXTL))
                    stage.argFlags = 0x101;
                else
                    stage.colorOp = GR_TEXOP_LOAD;
            }
            if (stage.alphaOp != 16) {
                stage.argFlags |= 0x2;
                if (i == 0) {
                    if (flags & 0x40)
                        stage.argFlags |= 0x800;
                    else if (flags & 0x10)
                        stage.argFlags |= 0x200;
                    else
                        stage.alphaOp = 0;
                }
            }
        }
        // layerOf indexes its arrays by texLayer, so records without a layer must not reach it.
        // They get fixed values instead.
        if (terminator || stage.texLayer < 0) {
            stage.texArray = INT32_MAX;
            stage.texTransform = -1;
        } else {
            layerOf(stage);
        }
    }
}

} // namespace

// The derived part is already destroyed when this runs, so the removal has to rely on the link and
// must not call Hash. A duplicate dropped by Intern is not linked.
CIGrMaterialShader::~CIGrMaterialShader() {
    if (m_link.m_fullLink.IsLinked()) Shaders().Remove(this);
}

// Gives back the references taken in GrMaterialShaderCreateProgram. The list is empty for shaders
// made from plain passes.
CIGrMaterialShaderPasses::~CIGrMaterialShaderPasses() {
    for (unsigned i = 0; i < m_programs.Count(); ++i)
        m_programs[i]->Release();
}

CIGrMaterialShaderBinary::~CIGrMaterialShaderBinary() {
    m_data->Release();
}

// On entry stageCount[pass] is the room in stages, on success the number of records copied,
// terminator included. With counts 3 and 2, pass 1 starts at record 3 and copies two. On failure
// nothing is written.
bool CIGrMaterialShaderPasses::GetPass(unsigned pass, unsigned* stageCount, GrStageDef* stages, unsigned* last) {
    if (pass >= m_recordCount.Count()) return false;
    unsigned first = 0;
    for (unsigned p = 0; p < pass; ++p)
        first += m_recordCount[p];
    unsigned count = m_recordCount[pass];
    if (stageCount[pass] < count) return false;
    MemCopy(stages, &m_records[first], count * sizeof(GrStageDef));
    stageCount[pass] = count;
    *last = pass + 1 == m_recordCount.Count();
    return true;
}

// GrStageBuildPass walks through all earlier passes again to reach the wanted one, and splits them
// by their stageCount entries. Those must still hold the counts that the earlier calls returned,
// so passes are asked for in order from 0.
bool CIGrMaterialShaderFixed::GetPass(unsigned pass, unsigned* stageCount, GrStageDef* stages, unsigned* last) {
    if (!GrStageBuildPass(m_texOp.Count(), m_texOp.Ptr(), m_texFlags.Ptr(), pass, stageCount, stages, last))
        return false;
    CompleteStages(stages, stageCount[pass], [this](GrStageDef& stage) {
        // clang-format off
        ASSERT((unsigned)stage.texLayer < m_texArray.Count());
        ASSERT((unsigned)stage.texLayer < m_texTransform.Count());
        // clang-format on
        stage.texArray = m_texArray[stage.texLayer];
        stage.texTransform = m_texTransform[stage.texLayer];
    });
    return true;
}

// Reads the layers from the material data on every call. A failed read returns false, and
// GrDdiShaderGetPass then supplies the default pass.
bool CIGrMaterialShaderBinary::GetPass(unsigned pass, unsigned* stageCount, GrStageDef* stages, unsigned* last) {
    GrMaterialGrsn grsn;
    if (!GrMaterialReadGrsn(m_data, &grsn)) return false;
    if (!GrStageBuildPass(grsn.layerCount, grsn.ops.Ptr(), grsn.flags.Ptr(), pass, stageCount, stages, last))
        return false;
    CompleteStages(stages, stageCount[pass], [this, &grsn](GrStageDef& stage) {
        // The builder's layer number is saved first, because texLayer is overwritten below while
        // the transform is still to be looked up.
        unsigned layer = (unsigned)stage.texLayer;
        ASSERT(layer < grsn.layerCount);
        stage.texArray = grsn.texArray[layer];
        stage.texLayer = grsn.texLayer[layer];
        // The low byte picks an entry of the caller's transforms: 0x102 gives index 2, or -1 when
        // there are only two entries. 0xFFFFFFFF is tested on its own, since its low byte would
        // otherwise pass as index 255.
        uint32_t code = grsn.transform[layer];
        unsigned index = code & 0xFF;
        stage.texTransform = code != 0xFFFFFFFF && index < m_texTransform.Count() ? m_texTransform[index] : -1;
    });
    return true;
}

// texFlags, texArray and texTransform may be null and then stand for 0, 0 and -1 in every layer.
// The values are adjusted before they are stored, so sharing goes by the adjusted ones.
CIGrMaterialShader* GrMaterialShaderCreateFixed(unsigned layerCount, uint32_t renderTargetBits, const uint32_t* texOps,
                                                const uint32_t* texFlags, const int32_t* texArray,
                                                const int32_t* texTransform, uint32_t shaderFlags) {
    auto* shader = new (__FILE__, __LINE__) CIGrMaterialShaderFixed;
    shader->m_flags = shaderFlags & GR_SHADER_FLAGS_IDENTITY;
    shader->m_renderTargetBits = renderTargetBits;
    for (unsigned layer = 0; layer < layerCount; ++layer) {
        uint32_t op = texOps[layer];
        uint32_t flags = texFlags ? texFlags[layer] : 0;
        int32_t array = texArray ? texArray[layer] : 0;
        if (!IsOneOf(op, {1, 2, 4, 5, 7, 8})) flags &= ~0x40000u;
        if (array < 0)
            flags |= DDI_TEXFLAG_PROCEDURAL_3D;
        else
            flags &= ~0x1000u;
        shader->m_texOp.Add(op);
        shader->m_texFlags.Add(flags);
        shader->m_texArray.Add(array);
        shader->m_texTransform.Add(TransformOf(texTransform, layer, flags));
    }
    // The check returns the text of the first rule a layer breaks, or null. It runs on the stored
    // flags, not on those the caller passed.
    if (const char* fault = GrStageCheckLayers(layerCount, shader->m_texFlags.Ptr()))
        ErrorAssert(fault, __FILE__, __LINE__);
    return Intern(shader);
}

// The stage arrays run on across the passes, while stageCount counts the stages of each. Each pass
// gains one terminator: stage counts 2 and 1 give five records with record counts 3 and 2.
CIGrMaterialShader* GrMaterialShaderCreatePasses(unsigned passCount, const uint32_t* bufferOp,
                                                 const unsigned* stageCount, unsigned stageTotalCount,
                                                 const int32_t* texLayer, const uint32_t* argFlags,
                                                 const uint32_t* texColorOp, const uint32_t* texAlphaOp,
                                                 const uint32_t* texFlags, const int32_t* texArray,
                                                 const int32_t* texTransform, uint32_t shaderFlags,
                                                 uint32_t renderTargetBits) {
    auto* shader = new (__FILE__, __LINE__) CIGrMaterialShaderPasses(GR_SHADER_PASSES);
    shader->m_flags = shaderFlags & GR_SHADER_FLAGS_IDENTITY;
    shader->m_renderTargetBits = renderTargetBits;
    unsigned stage = 0;
    for (unsigned pass = 0; pass < passCount; ++pass) {
        // Flags 0x80000 and 0x400000 spread from the stage that has them to the later stages and
        // the terminator of the same pass. They do not reach the next pass.
        uint32_t carried = 0;
        for (unsigned i = 0; i < stageCount[pass]; ++i, ++stage) {
            ASSERT(stage < stageTotalCount);
            ASSERT(texColorOp[stage] < GR_TEXOPS);
            // GR_TEXOPS as alphaOp marks a terminator, so a stage that carried it would split its
            // pass in two for every reader of the records.
            ASSERT(texAlphaOp[stage] < GR_TEXOPS);
            uint32_t flags = (texFlags ? texFlags[stage] : 0) | carried;
            int32_t array = texArray ? texArray[stage] : 0;
            if (array < 0)
                flags |= DDI_TEXFLAG_PROCEDURAL_3D;
            else
                flags &= ~0x1000u;
            if (texColorOp[stage] == 23 || texAlphaOp[stage] == 23) flags |= 0x800000;
            carried |= flags & (0x80000 | 0x400000);
            shader->m_records.Add({argFlags[stage], texColorOp[stage], texAlphaOp[stage], flags, texLayer[stage], array,
                                   TransformOf(texTransform, stage, flags), -1, -1});
        }
        // Blends 17 to 22 are the reversed forms of 1, 2, 4, 5, 7 and 8.
        static constexpr uint32_t RENUMBER[6] = {1, 2, 4, 5, 7, 8};
        uint32_t blend = bufferOp[pass];
        // Blend 19 gives index 2 and so becomes 4. As this happens before the record is stored,
        // both forms of a blend lead to the same shared shader.
        if (blend >= 17 && blend <= 22) blend = RENUMBER[blend - 17];
        shader->m_records.Add({0, blend, GR_TEXOPS, carried, -1, INT32_MAX, -1, -1, -1});
        shader->m_recordCount.Add(stageCount[pass] + 1);
    }
    return Intern(shader);
}

CIGrMaterialShader* GrMaterialShaderCreateProgram(unsigned passCount, CIGrMaterialProgram* const* pixelPrograms,
                                                  CIGrMaterialProgram* const* vertexPrograms,
                                                  const unsigned* textureCount, const uint32_t* texFlags,
                                                  const int32_t* texArray, const int32_t* texTransform,
                                                  const uint32_t* frameBlend, uint32_t shaderFlags,
                                                  uint32_t renderTargetBits) {
    auto* shader = new (__FILE__, __LINE__) CIGrMaterialShaderPasses(GR_SHADER_PROGRAM);
    // 0x20000000 depends only on the array being there. Single entries may still be null, and
    // those passes get -1 as their vertex program.
    shader->m_flags = shaderFlags | 0x10000000 | (vertexPrograms ? 0x20000000 : 0);
    shader->m_renderTargetBits = renderTargetBits;
    unsigned texture = 0;
    for (unsigned pass = 0; pass < passCount; ++pass) {
        for (unsigned i = 0; i < textureCount[pass]; ++i, ++texture) {
            uint32_t flags = texFlags ? texFlags[texture] : 0;
            int32_t array = texArray ? texArray[texture] : 0;
            if (array < 0) flags |= DDI_TEXFLAG_PROCEDURAL_3D;
            // The running texture number serves as texLayer, so it goes on counting from one pass
            // to the next.
            shader->m_records.Add({3, GR_TEXOP_LOAD, 16, flags, (int32_t)texture, array,
                                   TransformOf(texTransform, texture, flags), -1, -1});
        }
        CIGrMaterialProgram* pixel = pixelPrograms[pass];
        CIGrMaterialProgram* vertex = vertexPrograms ? vertexPrograms[pass] : nullptr;
        GrStageDef terminator = {INT32_MAX,
                                 frameBlend[pass],
                                 GR_TEXOPS,
                                 0,
                                 -1,
                                 INT32_MAX,
                                 INT32_MAX,
                                 (int32_t)pixel->m_id,
                                 vertex ? (int32_t)vertex->m_id : -1};
        ASSERT(terminator.colorOp < GR_TEXOPS);
        shader->m_records.Add(terminator);
        shader->m_recordCount.Add(textureCount[pass] + 1);
        // The terminator stores programs only by id. The references taken here keep them alive as
        // long as the shader.
        pixel->AddRef();
        shader->m_programs.Add(pixel);
        if (vertex) {
            vertex->AddRef();
            shader->m_programs.Add(vertex);
        }
    }
    return Intern(shader);
}

CIGrMaterialShader* GrMaterialShaderCreateBinary(CIGrMaterialData* data, uint32_t renderTargetBits,
                                                 unsigned texTransformCount, const int32_t* texTransform,
                                                 uint32_t shaderFlags) {
    auto* shader = new (__FILE__, __LINE__) CIGrMaterialShaderBinary;
    // The flags are kept unmasked, because ComparedFlags uses all of them for binary shaders.
    shader->m_flags = shaderFlags;
    shader->m_renderTargetBits = renderTargetBits;
    data->AddRef();
    shader->m_data = data;
    int32_t maxTransform = -1;
    for (unsigned i = 0; i < texTransformCount; ++i) {
        shader->m_texTransform.Add(texTransform[i]);
        maxTransform = std::max(maxTransform, texTransform[i]);
    }
    // Set here because Intern does no finishing for this kind. Transforms -1, 4 and 2 give a range
    // of 5, and an empty list gives 0.
    shader->m_texTransformRange = (uint32_t)(maxTransform + 1);
    return Intern(shader);
}

// The callers use the result without a null test, so the id must belong to a live material shader.
static CIGrMaterialShader* LookupShader(unsigned shaderId) {
    return static_cast<CIGrMaterialShader*>(IGrIdLookup(DDI_ID_MATERIAL_SHADER, shaderId));
}

bool GrDdiShaderGetPass(unsigned shaderId, unsigned pass, unsigned* stageCount, void* stages, uint32_t* shaderFlags,
                        uint32_t* renderTargetBits, unsigned* last) {
    CIGrMaterialShader* shader = LookupShader(shaderId);
    *shaderFlags = shader->m_flags;
    *renderTargetBits = shader->m_renderTargetBits;
    // The default pass has two records and must fit even when the shader's own pass cannot be had.
    ASSERT(stageCount[pass] >= 2);
    GrStageDef* records = static_cast<GrStageDef*>(stages);
    if (shader->GetPass(pass, stageCount, records, last)) return true;
    // A failed pass still leaves a drawable result with last set, so a caller that loops until the
    // last pass comes to an end.
    stageCount[pass] = 2;
    MemCopy(records, DEFAULT_PASS, sizeof DEFAULT_PASS);
    *last = 1;
    return false;
}

// The transforms point into the shader's own array and hold only while it lives. They are read as
// unsigned, so an entry of -1 appears as 0xFFFFFFFF.
const void* GrDdiShaderGetBinary(unsigned shaderId, uint32_t tag, uint32_t* shaderFlags, uint32_t* renderTargetBits,
                                 unsigned* transformCount, const uint32_t** transforms) {
    CIGrMaterialShader* shader = LookupShader(shaderId);
    ASSERT(shader->IsBinary());
    auto* binary = static_cast<CIGrMaterialShaderBinary*>(shader);
    *shaderFlags = shader->m_flags;
    *renderTargetBits = shader->m_renderTargetBits;
    *transformCount = binary->m_texTransform.Count();
    *transforms = reinterpret_cast<const uint32_t*>(binary->m_texTransform.Ptr());
    return GrMaterialDataFindChunk(binary->m_data, tag, nullptr);
}

bool GrDdiShaderIsBinary(unsigned shaderId) {
    return LookupShader(shaderId)->IsBinary();
}
