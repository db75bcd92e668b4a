/*
 * Turns texture handles, operations, programs and material files into shared, reference-counted
 * materials, and answers the renderer's queries about them. Each creator resolves its handles,
 * gets a texture set and a shader, and passes both to MakeMaterial, which finds an equal material
 * or adds a new one; MakeHandle then wraps the result. Sharing rests on four process-wide hash
 * tables that hold no references, so objects unlink themselves in their destructors. Materials
 * from files start unchecked, and Validate may later replace their sort order and shader, so code
 * that reads those fields has to call it first.
 */
#include <cstring>
#include <initializer_list>
#include <new>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrMaterialLocal.h"

namespace {

using MaterialTable = THashTableDeclare<CIGrMaterial, &CIGrMaterial::m_link>;
using TextureSetTable = THashTableDeclare<CIGrMaterialTextures, &CIGrMaterialTextures::m_link>;
using ProgramTable = THashTableDeclare<CIGrMaterialProgram, &CIGrMaterialProgram::m_link>;
using ConstantsTable = THashTableDeclare<CIGrMaterialConstants, &CIGrMaterialConstants::m_link>;

// Nodes are linked in through their own m_link, and adding one takes no reference. An object
// therefore lives only as long as its users hold it, and its destructor has to remove it from
// here.
struct Tables {
    MaterialTable materials;
    TextureSetTable textureSets;
    ProgramTable programs;
    ConstantsTable constants;

    Tables() {
        materials.SetSlotCount(8);
        textureSets.SetSlotCount(8);
        programs.SetSlotCount(8);
        constants.SetSlotCount(8);
    }
};

// Built on first use and never deleted, so an object destroyed while the process shuts down can
// still unlink itself from its table.
Tables& GetTables() {
    static Tables* s_tables = new (MemAlloc(sizeof(Tables), 0, __FILE__, __LINE__)) Tables;
    return *s_tables;
}

// Folds the hash of the data into a starting value, so equal data under different flags or kinds
// normally hashes apart. Starting from 0 gives part + 0x9E3779B9; starting from 1 also adds 1 << 6
// = 64 and then flips the lowest bit.
unsigned Mix(unsigned hash, const void* data, unsigned bytes) {
    unsigned part;
    HashBytes(&part, data, bytes);
    return hash ^ (part + 0x9E3779B9u + (hash << 6) + (hash >> 2));
}

bool IsOneOf(uint32_t value, std::initializer_list<uint32_t> values) {
    for (uint32_t v : values) {
        if (v == value) return true;
    }
    return false;
}

// Shader flags of the material flags, for the kinds other than material files.
uint32_t MapFlags(uint32_t flags, unsigned sortOrder) {
    // Exactly one culling mode is chosen here, and disabled culling wins over 0x200000. The table
    // below still adds the other shader flag of 0x200000 in either case.
    uint32_t shader = (flags & GR_MATERIAL_DISABLE_CULLING) ? GR_SHADER_CULL_NONE
                      : (flags & 0x200000)                  ? GR_SHADER_CULL_CW
                                                            : GR_SHADER_CULL_CCW;
    // This is the sort order as the caller gave it; MakeMaterial replaces a default or unsuitable
    // one only later, after the shader exists.
    if (sortOrder == 1) shader |= 0x2000;
    static constexpr struct {
        uint32_t bits;
        uint32_t shaderFlags;
    } MAP[] = {
        {0x1, 0x2},
        {0x8, 0x20},
        {0x10, 0x40},
        {0x20, 0x80},
        {0x40, 0x100},
        {0x400, 0x800 | 0x20000000},
        {0x8000, 0x8000 | 0x20000000},
        {0x100000, 0x800000},
        {0x200000, 0x1000000},
        {0x400000, 0x2000000},
        {0x800000, 0x20000},
        {0x1000000, 0x80000},
        {0x2000000, 0x80000000},
    };
    // Rows add up independently. Flags 0x401 match the rows 0x1 and 0x400 and give 0x2 | 0x800 |
    // 0x20000000 = 0x20000802, on top of the culling mode.
    for (const auto& entry : MAP) {
        if (flags & entry.bits) shader |= entry.shaderFlags;
    }
    // Not a table row because it depends on other bits: any of 0x100000, 0x200000 and 0x400000
    // suppresses it.
    if ((flags & 0x10000) && !(flags & 0x700000)) shader |= 0x10000;
    return shader;
}

// The material flags a material file's shader takes from its caller; the rest come from the file.
uint32_t MapAmatFlags(uint32_t flags) {
    // Flags 0x21 give 0x2 | 0x80 = 0x82. Unlike MapFlags, no culling mode is set by default: a bit
    // added here could not be taken back when Validate ORs in the file's flags.
    uint32_t shader = 0;
    if (flags & 0x1) shader |= 0x2;
    if (flags & 0x20) shader |= 0x80;
    if (flags & 0x40) shader |= 0x100;
    if (flags & GR_MATERIAL_DISABLE_CULLING) shader |= GR_SHADER_CULL_NONE;
    if (flags & 0x4000) shader |= 0x1000;
    return shader;
}

// The pointer is borrowed from the handle. MakeTextureSet takes the reference that keeps the
// texture alive for the material.
IGrTexture* ResolveTexture(HGrTexture texture) {
    IGrTexture* tex = IGrTextureResolve(texture);
    ASSERT(tex);
    return tex;
}

// Bit i stands for layer i, so three textures of which only the second is a render target give 2.
// Layers from 32 on have no bit, and the bound also keeps the shift within the width of the word.
uint32_t RenderTargetBits(unsigned count, IGrTexture* const* textures) {
    uint32_t bits = 0;
    for (unsigned i = 0; i < count && i < 32; ++i) {
        if (textures[i]->m_data->GetFlags() & DDI_TEXTURE_RENDER_TARGET) bits |= 1u << i;
    }
    return bits;
}

// The shared set of these textures, with one reference for the caller.
CIGrMaterialTextures* MakeTextureSet(unsigned count, IGrTexture* const* textures) {
    // Sets are matched by texture pointers in order, so {A, B} and {B, A} are two sets. Comparing
    // pointers is enough because a set holds references to its textures, and no address in a
    // living set can be reused for another texture.
    TextureSetTable& table = GetTables().textureSets;
    unsigned bytes = count * (unsigned)sizeof(IGrTexture*);
    unsigned hash = 0;
    HashBytes(&hash, textures, bytes);
    CIGrMaterialTextures* set = table.FindIf(hash, [count, textures, bytes](const CIGrMaterialTextures* node) {
        // An empty set has no bytes to compare, and its pointers may be null, so memcmp is
        // skipped.
        return node->m_texture.Count() == count && (!bytes || !memcmp(node->m_texture.Ptr(), textures, bytes));
    });
    if (!set) {
        set = new (__FILE__, __LINE__) CIGrMaterialTextures;
        for (unsigned layer = 0; layer < count; ++layer) {
            IGrTexture* texture = textures[layer];
            ASSERT(texture); // "m_texture[layer]"
            texture->AddRef();
            set->m_texture.Add(texture);
            set->m_textureId.Add(IGrTextureGetId(texture));
            // Validate compares these bits with the texture types that a material file declares.
            // Only the first 32 layers fit.
            if (layer < 32 && IGrTextureGetType(texture) == DDI_TEXTURE_CUBE) set->m_cubeBits |= 1u << layer;
        }
        // Records how current the ids just read are; RefreshIds compares this count to decide
        // whether to read them again.
        set->m_copyCount = GrTextureGetCopyCount();
        set->TakeId(DDI_ID_TEXTURE_SET);
        table.Add(set, hash);
    }
    // Found and new sets both pass through here. A new one has no reference until this line, so
    // the caller ends up with one either way.
    set->AddRef();
    return set;
}

// Pointers can stand for contents because equal texture sets and equal shaders are already shared
// objects. Sort order is left out on purpose: Validate changes it while the material is in the
// table. A change of shader does change the hash and needs a new insertion.
unsigned HashMaterial(const CIGrMaterialTextures* textures, const CIGrMaterialShader* shader, uint32_t flags) {
    const void* key[2] = {textures, shader};
    return Mix(flags, key, sizeof key);
}

// Validation sets a material file's sort order, so it does not tell such materials apart.
uint32_t ComparedSortOrder(const CIGrMaterial* material) {
    return material->m_shader->IsBinary() ? 0 : material->m_sortOrder;
}

// The shared material over a texture set and a shader, whose references it takes; one reference for the caller.
CIGrMaterial* MakeMaterial(CIGrMaterialTextures* textures, CIGrMaterialShader* shader, uint32_t flags,
                           unsigned sortOrder) {
    if (shader->IsBinary()) {
        sortOrder = 2; // until validation reads the file's
    } else {
        ASSERT(sortOrder < GR_SORTS);
        bool translucent = (shader->m_flags & GR_SHADER_TRANSLUCENT) != 0;
        // The first matching bit wins: flags 0x300000 give 12, not 13. Without any of the three
        // bits, translucency alone decides between 11 and 2.
        if (sortOrder == GR_SORT_DEFAULT) {
            sortOrder = (flags & 0x100000)   ? 12
                        : (flags & 0x200000) ? 13
                        : (flags & 0x400000) ? 14
                        : translucent        ? 11
                                             : 2;
        }
        // An unsuitable sort order is logged and replaced, not refused. An opaque material asking
        // for 11 gets 2, and a translucent one asking for 2 gets 11.
        if (translucent && IsOneOf(sortOrder, {1, 2, 3})) {
            LogMsgA(LOG_TYPE_ERROR, "Sort order %u not valid for translucent material", sortOrder);
            sortOrder = 11;
        } else if (!translucent && !IsOneOf(sortOrder, {1, 2, 3, 12, 13, 14})) {
            LogMsgA(LOG_TYPE_ERROR, "Sort order %u not valid for opaque material", sortOrder);
            sortOrder = 2;
        }
        // These bits are dropped before hashing, so materials that differ only in them become one.
        // With such a shader, 0x20001 is stored as 0x1.
        if (!(shader->m_flags & 0x400000)) flags &= ~(0x20000u | 0x40000u | 0x80000u);
    }
    unsigned hash = HashMaterial(textures, shader, flags);
    MaterialTable& table = GetTables().materials;
    // The sort order compared is the resolved one, so an opaque request for 0 that resolves to 2
    // finds the material made by an otherwise equal request for 2.
    CIGrMaterial* material = table.FindIf(hash, [=](const CIGrMaterial* node) {
        return node->m_textures == textures && node->m_shader == shader && node->m_flags == flags &&
               ComparedSortOrder(node) == (shader->IsBinary() ? 0 : sortOrder);
    });
    // The existing material already holds its own references to this set and shader, so the two
    // handed in by the caller are surplus.
    if (material) {
        textures->Release();
        shader->Release();
    } else {
        material = new (__FILE__, __LINE__) CIGrMaterial;
        material->m_textures = textures;
        material->m_flags = flags;
        // Only materials over a file's shader have something left to check. For all others this
        // makes Validate return at once, before its cast to the binary shader type.
        material->m_validated = !shader->IsBinary();
        material->m_shader = shader;
        material->m_sortOrder = sortOrder;
        table.Add(material, hash);
    }
    material->AddRef();
    return material;
}

// Takes over the caller's reference. The handle keeps its own, so the release has to come after
// HandleCreate; the other way round could destroy a new material before the handle holds it.
HGrMaterial MakeHandle(CIGrMaterial* material) {
    ASSERT(PropIsInteractive());
    auto handle = (HGrMaterial)HandleCreate(material, "HGrMaterial", GR_MATERIAL_KEY, nullptr, nullptr);
    material->Release();
    return handle;
}

// A message's name for a material file's data.
char16_t* ShownName(const CIGrMaterialData* data) {
    // The result is the caller's to release with MemFree in both cases, which is why the fixed
    // text is duplicated instead of returned directly.
    return data->m_file ? FileDisplayName(data->m_file->m_name) : StrDup(u"(embedded)");
}

// A material file's material is checked against its file once, when first used; a refusal leaves it unusable.
void Validate(CIGrMaterial* material) {
    if (material->m_validated) return;
    // Set before the work starts, so a material that is refused halfway is not read and logged
    // again on every later query.
    material->m_validated = true;
    auto* shader = static_cast<CIGrMaterialShaderBinary*>(material->m_shader);
    CIGrMaterialData* data = shader->m_data;
    uint32_t fileFlags, types, sortOrder, textureCount, transformRange;
    if (!GrMaterialReadGrmt(shader, data, &fileFlags, &types, &sortOrder, &textureCount, &transformRange)) {
        material->m_usable = false;
        return;
    }
    CIGrMaterialTextures* set = material->m_textures;
    unsigned setCount = set->m_texture.Count();
    // Surplus textures are only logged, while missing ones make the material unusable. If the file
    // wants 2, a set of 3 goes on and a set of 1 stops here.
    if (setCount != textureCount) {
        LogMsgOnceA(LOG_TYPE_ERROR, __FILE__, __LINE__, "Material expected %u textures but got %u.", textureCount,
                    setCount);
        if (setCount < textureCount) {
            material->m_usable = false;
            return;
        }
    }
    char16_t* shown = ShownName(data);
    // A mismatch in texture types is reported, but the material stays usable.
    if (set->m_cubeBits != types) {
        if (data->m_file)
            LogMsgOnceA(LOG_TYPE_ERROR, __FILE__, __LINE__,
                        "Material '%S' texture types 0x%x don't match collage 0x%x!", shown, types, set->m_cubeBits);
        else
            LogMsgOnceA(LOG_TYPE_ERROR, __FILE__, __LINE__,
                        "Embedded material texture types 0x%x don't match collage 0x%x!", types, set->m_cubeBits);
    }
    unsigned transformCount = shader->m_texTransform.Count();
    if (transformCount != transformRange) {
        LogMsgOnceA(LOG_TYPE_ERROR, __FILE__, __LINE__, "Material %S expected %u texture transform indices but got %u.",
                    shown, transformRange, transformCount);
    }
    // Freed before the next test because that test can return early.
    MemFree(shown);
    // Same rule as for textures: too many transform indices are tolerated, too few are not.
    if (transformCount < transformRange) {
        material->m_usable = false;
        return;
    }
    // Replaces the provisional 2 from MakeMaterial. This is possible while the material sits in
    // the table, because file materials are neither hashed nor compared by sort order.
    material->m_sortOrder = sortOrder;
    // Until now the shader carried only the caller's share of the flags, since the file had not
    // been read when it was made.
    uint32_t flags = MapAmatFlags(material->m_flags) | fileFlags;
    // Shaders can be shared by several materials, so this material is moved to another shader
    // instead of having the flags changed in place.
    if (flags != shader->m_flags) {
        CIGrMaterialShader* replacement = GrMaterialShaderCreateBinary(data, shader->m_renderTargetBits, transformCount,
                                                                       shader->m_texTransform.Ptr(), flags);
        // The creation call has no argument for this range, so it is carried over by hand;
        // GrMaterialGetTexArrayRange reads it from whichever shader is current.
        replacement->m_texArrayRange = shader->m_texArrayRange;
        // The table hashes the shader.
        MaterialTable& table = GetTables().materials;
        // The order matters: leave the table under the old key, switch the shader, then enter
        // under the new hash. Switching in place would leave the material filed under a hash that
        // no lookup for its new shader computes.
        table.Remove(material);
        material->m_shader = replacement;
        table.Add(material, HashMaterial(material->m_textures, replacement, material->m_flags));
        // Released last, because the replacement was built from this shader's transform array and
        // range, and this may be its final reference.
        shader->Release();
    }
    unsigned chunkBytes = 0;
    const uint8_t* dx9s = GrMaterialDataFindChunk(data, AMAT_CHUNK_DX9S, &chunkBytes);
    // Tested against the current shader's id, which may be the replacement's. A file without this
    // chunk skips the test.
    if (dx9s && !GrMaterialDx9sCheck(dx9s, material->m_shader->m_id)) material->m_usable = false;
}

// The names are hashed as one run without separators, so {"ab", "c"} and {"a", "bc"} share a hash.
// The comparison by count and then name by name keeps them apart, and the order of names matters.
CIGrMaterialConstants* MakeConstants(unsigned count, const char* const* names) {
    ConstantsTable& table = GetTables().constants;
    TArray<char> joined;
    for (unsigned i = 0; i < count; ++i)
        joined.AddBytes(names[i], StrLenA(names[i]));
    unsigned hash = 0;
    HashBytes(&hash, joined.Ptr(), joined.Count());
    CIGrMaterialConstants* list = table.FindIf(hash, [count, names](const CIGrMaterialConstants* node) {
        if (node->m_names.Count() != count) return false;
        for (unsigned i = 0; i < count; ++i) {
            if (StrCmpA(node->m_names[i], names[i])) return false;
        }
        return true;
    });
    if (!list) {
        list = new (__FILE__, __LINE__) CIGrMaterialConstants;
        // The list owns copies of the names, which its destructor frees, so the caller's strings
        // need not outlive the call.
        for (unsigned i = 0; i < count; ++i)
            list->m_names.Add(StrDupA(names[i]));
        table.Add(list, hash);
    }
    list->AddRef();
    return list;
}

CIGrMaterialProgram* ResolveProgram(HGrMaterialProgram program) {
    auto* ptr = static_cast<CIGrMaterialProgram*>(HandleGetObject(program, GR_MATERIAL_PROGRAM_KEY));
    ASSERT(ptr);
    return ptr;
}

// The id has to belong to a living program of the given type. The pointers returned lead into the
// program's own arrays and no reference is taken, so they are good only while it lives. A program
// without named constants reports 0 and null.
void GetProgramData(unsigned type, unsigned programId, unsigned* bytes, const void** data, unsigned* constantCount,
                    const char* const** constantNames) {
    auto* program = static_cast<CIGrMaterialProgram*>(IGrIdLookup(type, programId));
    *bytes = program->m_bytecode.Count();
    *data = program->m_bytecode.Ptr();
    *constantCount = program->m_constants ? program->m_constants->m_names.Count() : 0;
    *constantNames = program->m_constants ? program->m_constants->m_names.Ptr() : nullptr;
}

} // namespace

// The link test covers a list that was destroyed without ever entering the table. Unlinking comes
// first, so the table never refers to a list whose names are gone.
CIGrMaterialConstants::~CIGrMaterialConstants() {
    if (m_link.m_fullLink.IsLinked()) GetTables().constants.Remove(this);
    for (unsigned i = 0; i < m_names.Count(); ++i)
        MemFree(m_names[i]);
}

CIGrMaterialProgram::~CIGrMaterialProgram() {
    if (m_link.m_fullLink.IsLinked()) GetTables().programs.Remove(this);
    if (m_constants) m_constants->Release();
}

// Gives back the reference that MakeTextureSet took for each layer. A texture used in two layers
// was referenced twice and is released twice.
CIGrMaterialTextures::~CIGrMaterialTextures() {
    if (m_link.m_fullLink.IsLinked()) GetTables().textureSets.Remove(this);
    for (unsigned layer = 0; layer < m_texture.Count(); ++layer)
        m_texture[layer]->Release();
}

// Brings the cached texture ids up to date, and has to run before m_textureId is handed out. The
// process-wide copy count makes the usual case cheap: while it equals the stored one nothing is
// read, and after any change every layer is read again. The ids are overwritten in place, so the
// array keeps its size.
void CIGrMaterialTextures::RefreshIds() {
    uint32_t copyCount = GrTextureGetCopyCount();
    if (copyCount == m_copyCount) return;
    m_copyCount = copyCount;
    for (unsigned layer = 0; layer < m_texture.Count(); ++layer)
        m_textureId[layer] = IGrTextureGetId(m_texture[layer]);
}

CIGrMaterial::~CIGrMaterial() {
    if (m_link.m_fullLink.IsLinked()) GetTables().materials.Remove(this);
    if (m_textures) m_textures->Release();
    if (m_shader) m_shader->Release();
}

// Works on resolved textures and returns the material itself, with one reference that the caller
// must release or pass to MakeHandle. The references to the new set and shader go to MakeMaterial,
// so they are not released here.
CIGrMaterial* GrMaterialCreateInternal(unsigned layerCount, IGrTexture* const* textures, const uint32_t* texOps,
                                       const uint32_t* texFlags, const int32_t* texArray, const int32_t* texTransform,
                                       uint32_t flags, unsigned sortOrder) {
    CIGrMaterialTextures* set = MakeTextureSet(layerCount, textures);
    CIGrMaterialShader* shader =
        GrMaterialShaderCreateFixed(layerCount, RenderTargetBits(layerCount, textures), texOps, texFlags, texArray,
                                    texTransform, MapFlags(flags, sortOrder));
    return MakeMaterial(set, shader, flags, sortOrder);
}

HGrMaterial GrMaterialCreate(unsigned layerCount, const HGrTexture* texture, const uint32_t* texOp,
                             const uint32_t* texFlags, const int32_t* texArray, const int32_t* texTransform,
                             uint32_t flags, unsigned sortOrder) {
    ASSERT(layerCount);
    ASSERT(texture);
    ASSERT(texOp);
    ASSERT(sortOrder < GR_SORTS);
    // Layers below the last load are covered by it.
    unsigned first = 0;
    // Searches from the top layer down for the last load. With operations {0, 3, 0, 5} it stops at
    // layer 2, so layers 2 and 3 remain and count is 2. Layer 0 needs no test, since first is
    // already 0, and stopping at 1 keeps the unsigned counter from wrapping below zero.
    for (unsigned layer = layerCount - 1; layer >= 1; --layer) {
        ASSERT(texOp[layer] < GR_TEXOP_FIRST_EFFECT);
        if (texOp[layer] == GR_TEXOP_LOAD) {
            first = layer;
            break;
        }
    }
    unsigned count = layerCount - first;
    TArray<IGrTexture*> textures;
    for (unsigned layer = first; layer < layerCount; ++layer)
        textures.Add(ResolveTexture(texture[layer]));
    // The per-layer arrays move along with the textures. A missing array has to stay null, because
    // an offset from null would look like a real one.
    CIGrMaterial* material = GrMaterialCreateInternal(
        count, textures.Ptr(), texOp + first, texFlags ? texFlags + first : nullptr,
        texArray ? texArray + first : nullptr, texTransform ? texTransform + first : nullptr, flags, sortOrder);
    return MakeHandle(material);
}

HGrMaterial GrMaterialCreatePasses(unsigned passCount, const uint32_t* bufferOp, const unsigned* stageCount,
                                   unsigned stageTotalCount, const uint32_t* argFlags, const HGrTexture* texture,
                                   const uint32_t* texColorOp, const uint32_t* texAlphaOp, const uint32_t* texFlags,
                                   const int32_t* texArray, const int32_t* texTransform, uint32_t flags,
                                   unsigned sortOrder) {
    ASSERT(passCount);
    ASSERT(bufferOp);
    ASSERT(stageCount);
    ASSERT(stageTotalCount);
    ASSERT(texture);
    ASSERT(texColorOp);
    ASSERT(texAlphaOp);
    TArray<IGrTexture*> textures;
    // Maps each stage to its place in the packed texture list, with -1 for a stage without a
    // texture. Stages {A, null, B} give the textures {A, B} and the map {0, -1, 1}. If no stage
    // has a texture, the set is empty.
    TArray<int32_t> texLayer;
    for (unsigned stage = 0; stage < stageTotalCount; ++stage) {
        if (!texture[stage]) {
            texLayer.Add(-1);
            continue;
        }
        texLayer.Add((int32_t)textures.Count());
        textures.Add(ResolveTexture(texture[stage]));
    }
    CIGrMaterialTextures* set = MakeTextureSet(textures.Count(), textures.Ptr());
    CIGrMaterialShader* shader = GrMaterialShaderCreatePasses(
        passCount, bufferOp, stageCount, stageTotalCount, texLayer.Ptr(), argFlags, texColorOp, texAlphaOp, texFlags,
        texArray, texTransform, MapFlags(flags, sortOrder), RenderTargetBits(textures.Count(), textures.Ptr()));
    return MakeHandle(MakeMaterial(set, shader, flags, sortOrder));
}

HGrMaterial GrMaterialCreateProgrammed(unsigned passCount, const HGrMaterialProgram* pixelProgram,
                                       const HGrMaterialProgram* vertexProgram, const unsigned* textureCount,
                                       const HGrTexture* texture, const uint32_t* texFlags, const int32_t* texArray,
                                       const int32_t* texTransform, const uint32_t* frameBlend, uint32_t flags,
                                       unsigned sortOrder) {
    ASSERT(pixelProgram);
    ASSERT(textureCount);
    ASSERT(frameBlend);
    TArray<CIGrMaterialProgram*> pixels, vertices;
    unsigned total = 0;
    for (unsigned pass = 0; pass < passCount; ++pass) {
        pixels.Add(ResolveProgram(pixelProgram[pass]));
        // A null entry is kept, so that index p still means pass p. The list stays empty only if
        // there is no vertex program array at all.
        if (vertexProgram) vertices.Add(vertexProgram[pass] ? ResolveProgram(vertexProgram[pass]) : nullptr);
        // The texture array runs on through the passes: counts {2, 1} make a total of 3, and the
        // second pass starts at entry 2.
        total += textureCount[pass];
    }
    if (total) ASSERT(texture);
    TArray<IGrTexture*> textures;
    for (unsigned layer = 0; layer < total; ++layer)
        textures.Add(ResolveTexture(texture[layer]));
    CIGrMaterialTextures* set = MakeTextureSet(total, textures.Ptr());
    CIGrMaterialShader* shader = GrMaterialShaderCreateProgram(
        passCount, pixels.Ptr(), vertexProgram ? vertices.Ptr() : nullptr, textureCount, texFlags, texArray,
        texTransform, frameBlend, MapFlags(flags, sortOrder), RenderTargetBits(total, textures.Ptr()));
    return MakeHandle(MakeMaterial(set, shader, flags, sortOrder));
}

// Material files cannot serve these kinds of geometry.
static void CheckAmatFlags(uint32_t materialFlags) {
    // None of these bits is among those MapAmatFlags passes on, so without the check a request for
    // such geometry would be lost silently.
    uint32_t invalidFlags = GR_MATERIAL_AMAT_INVALID;
    ASSERT(!(materialFlags & invalidFlags));
}

// A material file's material over a data holder, whose reference it takes.
static CIGrMaterial* CreateBinary(CIGrMaterialData* data, unsigned textureCount, const HGrTexture* texture,
                                  unsigned texTransformCount, const int32_t* texTransform, uint32_t materialFlags) {
    TArray<IGrTexture*> textures;
    for (unsigned layer = 0; layer < textureCount; ++layer)
        textures.Add(ResolveTexture(texture[layer]));
    CIGrMaterialTextures* set = MakeTextureSet(textureCount, textures.Ptr());
    CIGrMaterialShader* shader =
        GrMaterialShaderCreateBinary(data, RenderTargetBits(textureCount, textures.Ptr()), texTransformCount,
                                     texTransform, MapAmatFlags(materialFlags));
    // The shader keeps the data reachable from here on, and Validate reads it through the shader,
    // so the reference that came with the call can go.
    data->Release();
    // The 2 has no effect of its own, since MakeMaterial sets a file material's sort order itself.
    return MakeMaterial(set, shader, materialFlags, 2);
}

HGrMaterial GrMaterialCreateFromData(unsigned bytes, const void* data, unsigned textureCount, const HGrTexture* texture,
                                     unsigned texTransformCount, const int32_t* texTransform, uint32_t flags) {
    ASSERT(bytes && data);
    ASSERT(!textureCount || texture);
    ASSERT(!texTransformCount || texTransform);
    CheckAmatFlags(flags);
    CIGrMaterial* material =
        CreateBinary(GrMaterialDataFind(bytes, data), textureCount, texture, texTransformCount, texTransform, flags);
    // The bytes are already in memory, so the check is made at once. A refused material still gets
    // a handle and merely reports itself unusable.
    Validate(material);
    return MakeHandle(material);
}

HGrMaterial GrMaterialLoad(const char16_t* filename, unsigned textureCount, const HGrTexture* texture,
                           unsigned texTransformCount, const int32_t* texTransform, uint32_t flags) {
    ASSERT(filename);
    ASSERT(!textureCount || texture);
    ASSERT(!texTransformCount || texTransform);
    CheckAmatFlags(flags);
    // No check here, unlike for data from memory: it waits for the first query that calls
    // Validate, so problems in the file are logged then and not at this call.
    return MakeHandle(
        CreateBinary(GrMaterialFileFind(filename), textureCount, texture, texTransformCount, texTransform, flags));
}

CIGrMaterial* IGrMaterialResolve(HGrMaterial material) {
    return static_cast<CIGrMaterial*>(HandleGetObject(material, GR_MATERIAL_KEY));
}

// Never runs the check itself. A file material that waits for textures therefore stays not ready
// until another query, such as GrMaterialIsUsable, has validated it; without the wait flag, a
// material not yet refused counts as ready.
bool GrMaterialIsReady(CIGrMaterial* material) {
    if (!material->m_usable) return false;
    if (!(material->m_flags & GR_MATERIAL_WAIT_TEXTURES)) return true;
    if (!material->m_validated) return false;
    CIGrMaterialTextures* set = material->m_textures;
    // The answer is remembered in the set, so all materials over it profit, and once true it is
    // not asked again. An empty set is ready immediately.
    if (set->m_allReady) return true;
    for (unsigned layer = 0; layer < set->m_texture.Count(); ++layer) {
        IGrTexture* texture = set->m_texture[layer];
        if (!IGrTextureIsReady(texture)) return false;
    }
    set->m_allReady = true;
    return true;
}

bool GrMaterialIsReady(HGrMaterial material) {
    CIGrMaterial* ptr = IGrMaterialResolve(material);
    ASSERT(ptr);
    return GrMaterialIsReady(ptr);
}

// The first call on a file material can do real work: read the file's data, log mismatches and
// replace the shader.
bool GrMaterialIsUsable(CIGrMaterial* material) {
    Validate(material);
    return material->m_usable;
}

int32_t GrMaterialGetTexArrayRange(CIGrMaterial* material) {
    Validate(material);
    return (int32_t)material->m_shader->m_texArrayRange;
}

int32_t GrMaterialGetTexTransformRange(CIGrMaterial* material) {
    Validate(material);
    return (int32_t)material->m_shader->m_texTransformRange;
}

// Validation has to come before any field is read, since it can change the shader, and with it the
// id and flags, as well as the sort order. The material flags returned are those MakeMaterial
// stored, which may lack bits the caller passed.
void GrMaterialGetDrawInfo(CIGrMaterial* material, uint32_t* shaderId, uint32_t* shaderFlags, uint32_t* textureSetId,
                           uint32_t* materialFlags, uint32_t* sortOrder) {
    Validate(material);
    // MakeMaterial resolves the default itself, so a 0 here could only have come from a material
    // file.
    ASSERT(material->m_sortOrder != GR_SORT_DEFAULT);
    ASSERT(material->m_shader);
    *shaderId = material->m_shader->m_id;
    *shaderFlags = material->m_shader->m_flags;
    *textureSetId = material->m_textures->m_id;
    *materialFlags = material->m_flags;
    *sortOrder = material->m_sortOrder;
}

// Ids are refreshed first, so that the marks go to the textures' current ids. The shader turns the
// quality level into the value passed along with them.
void GrMaterialMarkTexturesUsed(CIGrMaterial* material, unsigned deviceIndex, unsigned quality, float depth) {
    CIGrMaterialTextures* set = material->m_textures;
    set->RefreshIds();
    GrIdMarkTexturesUsed(deviceIndex, set->m_textureId.Count(), set->m_textureId.Ptr(),
                         material->m_shader->GetValue(quality), depth);
}

HGrMaterialProgram GrMaterialProgramCreate(unsigned kind, unsigned size, const void* data, unsigned constantCount,
                                           const char* const* constants) {
    ASSERT(kind <= 1);
    ASSERT(size);
    ASSERT(data);
    ASSERT(!constantCount || constants);
    ProgramTable& table = GetTables().programs;
    // The kind is the starting value, so the same bytes used as a vertex and as a pixel program
    // are hashed, compared and kept as two programs.
    unsigned hash = Mix(kind, data, size);
    CIGrMaterialProgram* program = table.FindIf(hash, [=](const CIGrMaterialProgram* node) {
        return node->m_kind == kind && node->m_bytecode.Count() == size && !memcmp(node->m_bytecode.Ptr(), data, size);
    });
    if (!program) {
        program = new (__FILE__, __LINE__) CIGrMaterialProgram;
        program->m_bytecode.AddBytes(data, size);
        program->m_kind = kind;
        if (constantCount) program->m_constants = MakeConstants(constantCount, constants);
        program->TakeId(kind ? DDI_ID_PIXEL_PROGRAM : DDI_ID_VERTEX_PROGRAM);
        table.Add(program, hash);
    }
    ASSERT(PropIsInteractive());
    // There is no release as in MakeHandle, because no reference was taken above: the handle's own
    // is the one that keeps a new program alive.
    return (HGrMaterialProgram)HandleCreate(program, "HGrMaterialProgram", GR_MATERIAL_PROGRAM_KEY, nullptr, nullptr);
}

// The set is found by the id that GrMaterialGetDrawInfo reports. The id array still belongs to the
// set, and a later refresh rewrites its contents in place.
void GrDdiGetMaterial(unsigned textureSetId, unsigned* count, const uint32_t** textureIds) {
    auto* set = static_cast<CIGrMaterialTextures*>(IGrIdLookup(DDI_ID_TEXTURE_SET, textureSetId));
    set->RefreshIds();
    *count = set->m_textureId.Count();
    *textureIds = set->m_textureId.Ptr();
}

void GrDdiVertexProgramGetData(unsigned programId, unsigned* bytes, const void** data, unsigned* constantCount,
                               const char* const** constantNames) {
    GetProgramData(DDI_ID_VERTEX_PROGRAM, programId, bytes, data, constantCount, constantNames);
}

void GrDdiPixelProgramGetData(unsigned programId, unsigned* bytes, const void** data, unsigned* constantCount,
                              const char* const** constantNames) {
    GetProgramData(DDI_ID_PIXEL_PROGRAM, programId, bytes, data, constantCount, constantNames);
}
