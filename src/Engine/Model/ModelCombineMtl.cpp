// Combined materials: parts of several files drawn alike share one combo, found by an identity hash and a full
// comparison; texture and material-file paths are shared by their full path, without ASCII case.
#include <bit>
#include <initializer_list>

#include "Base/Os/OsPath.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Model/ModelCombineLocal.h"
#include "Engine/Model/ModelFileLocal.h"

namespace {

// A bit of the geometryFlags passed to ModelComboLookup. Only with it set is a part dropped
// because a blit texture it draws with is null.
constexpr uint32_t GEOMETRY_FLAG_NEEDS_BLITS = 0x10;
constexpr uint32_t TEXFLAG_TRANSFORM = 0x800;
// Despite its name, this sizes the combo table as well as the two path tables.
constexpr unsigned PATH_TABLE_SLOTS = 64;

// 0-5, or 6 for none.
uint32_t BlitSlot(uint32_t word) {
    // Only the low five bits hold the slot, so higher bits are ignored: 0x23 gives slot 3, while
    // 0x06 to 0x1F all give 6, which callers test as "no slot".
    uint32_t slot = word & 0x1F;
    return slot < MODEL_COMBO_BLIT_SLOTS ? slot : MODEL_COMBO_BLIT_SLOTS;
}

uint32_t Rotate(uint32_t h, uint32_t value) {
    // Rotating after each xor makes the hash depend on the order of the values: from 0, mixing 1
    // then 2 gives 80, while 2 then 1 gives 136. Materials with the same layers in another order
    // thus tend to get different hashes.
    return std::rotl(h ^ value, 3);
}

// Returns the index of the path, adding it when it is new. The first spelling to arrive is the one
// stored and later written out; a path differing only in ASCII case gets the same index.
uint32_t AddPath(THashTable<ModelComboPath>* table, TArray<ModelComboPath*>* list, const char16_t* path) {
    if (ModelComboPath* found = table->FindString(path)) return found->index;
    unsigned chars = StrLen(path) + 1;
    // Record and string share one allocation, so a single MemFree releases both. The length counts
    // the terminator.
    auto* record = new (MemAlloc(sizeof(ModelComboPath) + 2 * chars, MEM_ZERO, __FILE__, __LINE__)) ModelComboPath;
    auto* text = (char16_t*)(record + 1);
    MemCopy(text, path, 2 * chars);
    // The key has to point at the record's own copy before the record enters the table, because
    // the caller's string may be a buffer on its stack, as in AddJoined.
    record->path = text;
    // The count before the append is the record's position in the list, so index and list position
    // agree. WritePaths relies on this.
    record->index = list->Count();
    table->Add(record, StrHashI(text));
    list->Add(record);
    return record->index;
}

// A relative path is the file's folder joined with it.
uint32_t AddJoined(THashTable<ModelComboPath>* table, TArray<ModelComboPath*>* list, const char16_t* folder,
                   const char16_t* path) {
    // An empty folder leaves the path as it stands; ModelComboLookup passes one when the file name
    // is a file id and so has no folder to join.
    if (!*folder || !PathIsRelative(path)) return AddPath(table, list, path);
    char16_t full[MAX_PATH];
    PathAddFilename(full, MAX_PATH, folder, path);
    return AddPath(table, list, full);
}

// The path index of one texture; a blit slot keeps the path seen first for every later texture of the slot.
uint32_t TexturePath(ModelComboSet* set, const char16_t* folder, uint32_t blitWord, const char16_t* path) {
    uint32_t slot = BlitSlot(blitWord);
    // Once a slot has a path, the path this texture names is neither looked up nor added. If slot
    // 2 first received index 4, every later texture of slot 2 gets 4 too, so materials of
    // different files that draw with the slot compare equal in their path index.
    if (slot < MODEL_COMBO_BLIT_SLOTS && set->blitPath[slot] >= 0) return (uint32_t)set->blitPath[slot];
    uint32_t index = AddJoined(&set->texPaths, &set->texPathList, folder, path);
    if (slot < MODEL_COMBO_BLIT_SLOTS) set->blitPath[slot] = (int32_t)index;
    return index;
}

// A texture without a blit slot counts as present; for the others a null handle in blitTexs means
// missing.
bool NeedsMissingBlit(uint32_t blitWord, const HGrTexture blitTexs[MODEL_COMBO_BLIT_SLOTS]) {
    uint32_t slot = BlitSlot(blitWord);
    return slot < MODEL_COMBO_BLIT_SLOTS && !blitTexs[slot];
}

// Valid for layered combos only. The layer counts from the material's firstShader, and everything
// is read through the combo's file pointer, so the input geometry must stay loaded until
// ModelComboWriteTables has run.
const ModelShader& Layer(const ModelCombo& combo, unsigned layer) {
    return combo.file->m_shaders[combo.file->m_layeredMtls[combo.material].firstShader + layer];
}

const ModelBinaryMtl& Binary(const ModelCombo& combo) {
    return combo.file->m_binaryMtls[combo.material];
}

const ModelBinaryTex& BinaryTex(const ModelCombo& combo, unsigned texture) {
    return combo.file->m_binaryTexs[Binary(combo).texFirst + texture];
}

// Compares what the output would hold, plus the transform hashes. Positions in the source tables,
// such as firstShader, are not compared, since they differ between files and are renumbered on
// output. The path indices must already be filled in by FillLayered.
bool SameLayered(const ModelCombo& a, const ModelCombo& b) {
    const ModelLayeredMtl& x = a.file->m_layeredMtls[a.material];
    const ModelLayeredMtl& y = b.file->m_layeredMtls[b.material];
    if (x.renderFlags != y.renderFlags || x.blendFlags != y.blendFlags || x.shaderCount != y.shaderCount ||
        x.sortOrder != y.sortOrder || x.materialWord != y.materialWord || x.pixelShaderId != y.pixelShaderId)
        return false;
    for (unsigned i = 0; i < a.layerCount; ++i) {
        const ModelShader& s = Layer(a, i);
        const ModelShader& t = Layer(b, i);
        if (a.texPathIndex[i] != b.texPathIndex[i] || a.pathWord[i] != b.pathWord[i] ||
            (s.blitSlot & 0x1F) != (t.blitSlot & 0x1F) || s.texFlags != t.texFlags || s.transform != t.transform ||
            s.texOp != t.texOp || s.texTransformHash != t.texTransformHash)
            return false;
    }
    return true;
}

bool SameBinary(const ModelCombo& a, const ModelCombo& b) {
    const ModelBinaryMtl& x = Binary(a);
    const ModelBinaryMtl& y = Binary(b);
    if (x.renderFlags != y.renderFlags || x.blendFlags != y.blendFlags || a.mtlFileIndex != b.mtlFileIndex ||
        x.texCount != y.texCount || x.materialWord != y.materialWord || x.uvAnimCount != y.uvAnimCount ||
        x.constEnd - x.constFirst != y.constEnd - y.constFirst)
        return false;
    for (unsigned i = 0; i < a.layerCount; ++i) {
        const ModelBinaryTex& s = BinaryTex(a, i);
        const ModelBinaryTex& t = BinaryTex(b, i);
        if (s.texFlags != t.texFlags || a.texPathIndex[i] != b.texPathIndex[i] || a.pathWord[i] != b.pathWord[i] ||
            (s.blitSlot & 0x1F) != (t.blitSlot & 0x1F))
            return false;
    }
    for (unsigned i = 0; i < x.constEnd - x.constFirst; ++i) {
        const ModelConstant& s = a.file->m_constants[x.constFirst + i];
        const ModelConstant& t = b.file->m_constants[y.constFirst + i];
        if (s.firstWord != t.firstWord || s.secondWord != t.secondWord) return false;
    }
    // The animation counts were found equal above, so x's count bounds both runs.
    for (unsigned i = 0; i < x.uvAnimCount; ++i) {
        const ModelUvAnim& s = a.file->m_uvAnims[x.uvAnimFirst + i];
        const ModelUvAnim& t = b.file->m_uvAnims[y.uvAnimFirst + i];
        if (s.firstWord != t.firstWord || s.secondWord != t.secondWord) return false;
    }
    return true;
}

// The type is tested first because it decides which table the material index refers to, and the
// layer counts before the loops that run over both combos. Visibility is not part of the hash, so
// parts with the same material under different tracks share a hash and are told apart here.
bool Same(const ModelCombo& a, const ModelCombo& b) {
    if (a.type != b.type || a.visibility != b.visibility || a.layerCount != b.layerCount) return false;
    return a.type == MODEL_COMBO_LAYERED ? SameLayered(a, b) : SameBinary(a, b);
}

// Logs why the part is left out; null.
ModelCombo* Refuse(const char16_t* fileName, uint32_t material, const char* why) {
    // The null result lets a caller log and leave in one statement. From FillLayered and
    // FillBinary the material is the index within its own table; from ModelComboLookup it is the
    // index across both.
    char16_t shown[MAX_PATH];
    LogMsgA(LOG_TYPE_ERROR, "Model: combining '%S' material %u: %s", IModelFile::DisplayName(fileName, shown, MAX_PATH),
            material, why);
    return nullptr;
}

// The layers' paths and blit slots into the combo; null (logged) when the file does not hold what they name.
ModelCombo* FillLayered(ModelComboSet* set, const char16_t* fileName, const char16_t* folder, ModelCombo* combo,
                        uint32_t geometryFlags, const HGrTexture blitTexs[MODEL_COMBO_BLIT_SLOTS]) {
    const ModelGeometry* file = combo->file;
    const ModelLayeredMtl& mtl = file->m_layeredMtls[combo->material];
    // texPathIndex and pathWord have room for this many layers, so the count is tested before
    // either is written.
    if (mtl.shaderCount > MODEL_COMBO_MAX_LAYERS) return Refuse(fileName, combo->material, "too many layers");
    combo->layerCount = mtl.shaderCount;
    // All layers are tested before the first path is registered, so a part left out here adds no
    // path and claims no blit slot. It is left out without a log line, as a missing blit texture
    // is not an error in the file.
    for (unsigned i = 0; i < combo->layerCount; ++i)
        if ((geometryFlags & GEOMETRY_FLAG_NEEDS_BLITS) && NeedsMissingBlit(Layer(*combo, i).blitSlot, blitTexs))
            return nullptr;
    // The hash takes in only fields that SameLayered also compares, so equal materials have equal
    // hashes. Anything added here must be compared there too, or equal parts would stop sharing a
    // combo. Materials that differ only in their paths share a hash and are separated by the
    // comparison.
    combo->hash = mtl.renderFlags;
    for (unsigned i = 0; i < combo->layerCount; ++i) {
        const ModelShader& layer = Layer(*combo, i);
        uint32_t path = layer.pathByte & 0x7F;
        if (layer.texTransformHash && !(layer.texFlags & TEXFLAG_TRANSFORM))
            return Refuse(fileName, combo->material, "a texture transform hash without a transform");
        if (path >= file->m_texPaths.count) return Refuse(fileName, combo->material, "a texture it does not list");
        combo->texPathIndex[i] = TexturePath(set, folder, layer.blitSlot, file->m_texPaths.strings[path]);
        // The whole word is kept, because its bits above the low seven go into the output beside
        // the new path index.
        combo->pathWord[i] = layer.pathByte;
        combo->hash = Rotate(combo->hash, layer.texFlags ^ layer.texOp);
    }
    return combo;
}

// The counterpart of FillLayered for a binary material: checks its ranges, then sets the layer
// count, material file, texture paths and hash. Here layerCount is the number of textures. Returns
// null when the part is to be left out.
ModelCombo* FillBinary(ModelComboSet* set, const char16_t* fileName, const char16_t* folder, ModelCombo* combo,
                       uint32_t geometryFlags, const HGrTexture blitTexs[MODEL_COMBO_BLIT_SLOTS]) {
    const ModelGeometry* file = combo->file;
    const ModelBinaryMtl& mtl = Binary(*combo);
    if (mtl.texCount > MODEL_COMBO_MAX_LAYERS || mtl.texFirst + mtl.texCount > file->m_binaryTexCount)
        return Refuse(fileName, combo->material, "textures it does not hold");
    combo->layerCount = mtl.texCount;
    for (unsigned i = 0; i < combo->layerCount; ++i)
        if ((geometryFlags & GEOMETRY_FLAG_NEEDS_BLITS) && NeedsMissingBlit(BinaryTex(*combo, i).blitSlot, blitTexs))
            return nullptr;
    if (mtl.mtlPathIndex >= file->m_mtlPaths.count)
        return Refuse(fileName, combo->material, "a material file it does not list");
    combo->mtlFileIndex =
        AddJoined(&set->mtlPaths, &set->mtlPathList, folder, file->m_mtlPaths.strings[mtl.mtlPathIndex]);
    // Built from path indices, which are given in order of arrival, so the hash has meaning only
    // within this set. Both fillers must therefore finish before the combo is searched for.
    combo->hash = combo->mtlFileIndex;
    for (unsigned i = 0; i < combo->layerCount; ++i) {
        const ModelBinaryTex& texture = BinaryTex(*combo, i);
        uint32_t path = texture.pathByte & 0x7F;
        if (path >= file->m_texPaths.count) return Refuse(fileName, combo->material, "a texture it does not list");
        combo->texPathIndex[i] = TexturePath(set, folder, texture.blitSlot, file->m_texPaths.strings[path]);
        combo->pathWord[i] = texture.pathByte;
        combo->hash = Rotate(combo->hash, combo->texPathIndex[i]);
    }
    return combo;
}

} // namespace

// Must run before the first ModelComboLookup, which searches and fills all three tables.
void ModelComboSetInit(ModelComboSet* set) {
    set->byHash.SetSlotCount(PATH_TABLE_SLOTS);
    set->texPaths.SetSlotCount(PATH_TABLE_SLOTS);
    set->mtlPaths.SetSlotCount(PATH_TABLE_SLOTS);
}

void ModelComboSetFree(ModelComboSet* set) {
    for (unsigned i = 0; i < set->combos.Count(); ++i) {
        ModelCombo* combo = set->combos[i];
        // The link sits inside the combo, so the combo leaves the table before its memory is
        // released.
        set->byHash.Remove(combo);
        for (unsigned g = 0; g < combo->groups.Count(); ++g)
            delete combo->groups[g];
        // The combo was constructed in memory from MemAlloc, so its destructor is called by hand
        // to release its arrays, and MemFree then returns the block. The groups are held by
        // pointer and are deleted separately above.
        combo->~ModelCombo();
        MemFree(combo);
    }
    for (TArray<ModelComboPath*>* list : {&set->texPathList, &set->mtlPathList}) {
        for (unsigned i = 0; i < list->Count(); ++i) {
            (list == &set->texPathList ? set->texPaths : set->mtlPaths).Remove((*list)[i]);
            MemFree((*list)[i]);
        }
    }
}

// Builds a complete candidate, looks for an equal combo and keeps the candidate only if there is
// none. The returned combo belongs to the set and is freed by ModelComboSetFree; calls for parts
// drawn alike return the same pointer.
ModelCombo* ModelComboLookup(ModelComboSet* set, const char16_t* fileName, const ModelGeometry* file, uint32_t material,
                             uint32_t geometryFlags, uint32_t visibility,
                             const HGrTexture blitTexs[MODEL_COMBO_BLIT_SLOTS]) {
    // Material indices run through the layered table and then the binary one. With 3 layered and 2
    // binary materials, 0 to 4 are valid, and 4 becomes binary material 1 below.
    if (material >= file->m_layeredMtlCount + file->m_binaryMtlCount)
        return Refuse(fileName, material, "no such material");
    char16_t folder[MAX_PATH] = u"";
    if (!FileIdFromPath(fileName)) PathRemoveFilename(folder, MAX_PATH, fileName);
    // The candidate has to be filled before the search, because the hash and the comparison need
    // its path indices.
    auto* combo = new (MemAlloc(sizeof(ModelCombo), MEM_ZERO, __FILE__, __LINE__)) ModelCombo;
    combo->file = file;
    combo->visibility = visibility;
    bool layered = material < file->m_layeredMtlCount;
    combo->type = layered ? MODEL_COMBO_LAYERED : MODEL_COMBO_BINARY;
    combo->material = layered ? material : material - file->m_layeredMtlCount;
    bool filled = layered ? FillLayered(set, fileName, folder, combo, geometryFlags, blitTexs)
                          : FillBinary(set, fileName, folder, combo, geometryFlags, blitTexs);
    if (!filled) {
        MemFree(combo);
        return nullptr;
    }
    // Different materials can share a hash, so an equal hash only selects which combos get the
    // full comparison.
    ModelCombo* found = set->byHash.FindIf(
        combo->hash, [combo](const ModelCombo* other) { return other->hash == combo->hash && Same(*other, *combo); });
    if (found) {
        MemFree(combo);
        return found;
    }
    set->combos.Add(combo);
    set->byHash.Add(combo, combo->hash);
    // Reached for new combos only. An equal combo found above has the same slots, so they are
    // already marked.
    for (unsigned i = 0; i < combo->layerCount; ++i) {
        uint32_t slot = BlitSlot(layered ? Layer(*combo, i).blitSlot : BinaryTex(*combo, i).blitSlot);
        if (slot < MODEL_COMBO_BLIT_SLOTS) set->blitUsed[slot] = true;
    }
    // These totals set the size of the output tables in ModelComboWriteTables, so each combo is
    // counted once, when it is created.
    if (layered) {
        ++set->layeredCount;
        set->layerCount += combo->layerCount;
    } else {
        ++set->binaryCount;
        set->binaryTexCount += combo->layerCount;
        set->constCount += Binary(*combo).constEnd - Binary(*combo).constFirst;
        set->uvAnimCount += Binary(*combo).uvAnimCount;
    }
    return combo;
}

void ModelComboNumber(ModelComboSet* set) {
    // One pass per type, with the numbers running on: combos created as layered, binary, layered
    // get 0, 2, 1. ModelComboWriteTables fills each table in creation order too, so a layered
    // combo's number is its place in the layered table, and a binary one's is its place plus the
    // layered count.
    uint32_t next = 0;
    for (uint32_t type : {MODEL_COMBO_LAYERED, MODEL_COMBO_BINARY})
        for (unsigned i = 0; i < set->combos.Count(); ++i)
            if (set->combos[i]->type == type) set->combos[i]->outputIndex = next++;
}

namespace {

// A count of zero gives null, so an unused table has no allocation.
template <typename T> T* Alloc(uint32_t count) {
    return count ? (T*)MemAlloc(count * (unsigned)sizeof(T), MEM_ZERO, __FILE__, __LINE__) : nullptr;
}

// One block: the pointer array, then the strings in index order.
void WritePaths(const TArray<ModelComboPath*>& list, ModelStringTable* table) {
    // Lengths are summed first so that one allocation holds everything. Paths of 5 and 1
    // characters need 6 + 2 = 8 units with their terminators, or 16 bytes after the two pointers.
    uint64_t chars = 0;
    for (unsigned i = 0; i < list.Count(); ++i)
        chars += StrLen(list[i]->path) + 1;
    table->count = list.Count();
    table->strings = nullptr;
    // With no paths the table stays at count 0 with null strings.
    if (!list.Count()) return;
    uint64_t pointers = (uint64_t)list.Count() * sizeof(const char16_t*);
    auto* block = (uint8_t*)MemAlloc((unsigned)(pointers + 2 * chars), 0, __FILE__, __LINE__);
    auto* strings = (const char16_t**)block;
    // The pointers come first, which keeps them aligned whatever the lengths of the strings behind
    // them.
    auto* text = (char16_t*)(block + pointers);
    for (unsigned i = 0; i < list.Count(); ++i) {
        unsigned length = StrLen(list[i]->path) + 1;
        MemCopy(text, list[i]->path, 2 * length);
        strings[i] = text;
        text += length;
    }
    table->strings = strings;
}

} // namespace

// Every combo must have been created by now, as the tables are sized from the set's totals.
// Existing table pointers in output are overwritten, not freed.
void ModelComboWriteTables(const ModelComboSet* set, ModelGeometry* output) {
    output->m_layeredMtlCount = set->layeredCount;
    output->m_layeredMtls = Alloc<ModelLayeredMtl>(set->layeredCount);
    output->m_shaderCount = set->layerCount;
    output->m_shaders = Alloc<ModelShader>(set->layerCount);
    output->m_binaryMtlCount = set->binaryCount;
    output->m_binaryMtls = Alloc<ModelBinaryMtl>(set->binaryCount);
    output->m_binaryTexCount = set->binaryTexCount;
    output->m_binaryTexs = Alloc<ModelBinaryTex>(set->binaryTexCount);
    output->m_constCount = set->constCount;
    output->m_constants = Alloc<ModelConstant>(set->constCount);
    output->m_uvAnimCount = set->uvAnimCount;
    output->m_uvAnims = Alloc<ModelUvAnim>(set->uvAnimCount);
    output->m_blitSlotFlag = 0;
    // Adds up the slots that some combo uses, so the field ends as a count from 0 to 6, not a
    // mask.
    for (bool used : set->blitUsed)
        output->m_blitSlotFlag += used;
    // The next free place in each output table. They run across all combos, and a material's first
    // indices are taken from them before its own entries are appended.
    uint32_t layered = 0, layer = 0, binary = 0, texture = 0, constant = 0, uvAnim = 0;
    for (unsigned c = 0; c < set->combos.Count(); ++c) {
        const ModelCombo& combo = *set->combos[c];
        if (combo.type == MODEL_COMBO_LAYERED) {
            ModelLayeredMtl& mtl = output->m_layeredMtls[layered++] = combo.file->m_layeredMtls[combo.material];
            // The copied value pointed into the source file's shader table; the layers now start
            // at the next free place of the combined one.
            mtl.firstShader = layer;
            for (unsigned i = 0; i < combo.layerCount; ++i) {
                ModelShader& shader = output->m_shaders[layer++] = Layer(combo, i);
                shader.blitSlot &= 0x1F;
                shader.texTransform = 0;
                // The low seven bits take the index in the combined path table, and the rest is
                // kept from the source: 0x85, path 5 of its file, becomes 0x82 when that path is
                // number 2 in the combine.
                shader.pathByte = combo.texPathIndex[i] | (combo.pathWord[i] & ~0x7Fu);
            }
            continue;
        }
        const ModelBinaryMtl& source = Binary(combo);
        ModelBinaryMtl& mtl = output->m_binaryMtls[binary++] = source;
        mtl.mtlPathIndex = combo.mtlFileIndex;
        mtl.texFirst = texture;
        mtl.uvAnimFirst = uvAnim;
        mtl.constFirst = constant;
        // constEnd is one past the last constant, and the length of the range is kept: source 4 to
        // 7 written at 10 becomes 10 to 13.
        mtl.constEnd = constant + (source.constEnd - source.constFirst);
        for (unsigned i = 0; i < combo.layerCount; ++i) {
            ModelBinaryTex& tex = output->m_binaryTexs[texture++] = BinaryTex(combo, i);
            tex.pathByte = combo.texPathIndex[i] | (combo.pathWord[i] & ~0x7Fu);
            tex.blitSlot &= 0x1F;
        }
        for (uint32_t k = source.constFirst; k < source.constEnd; ++k)
            output->m_constants[constant++] = combo.file->m_constants[k];
        for (uint32_t k = 0; k < source.uvAnimCount; ++k) {
            ModelUvAnim& anim = output->m_uvAnims[uvAnim++] = combo.file->m_uvAnims[source.uvAnimFirst + k];
            anim.texTransform = 0;
        }
    }
    // Checks that the entries written match the totals gathered in ModelComboLookup, which the
    // tables were allocated from. A change to what is counted there needs the same change in the
    // loops here.
    ASSERT(layered == set->layeredCount && layer == set->layerCount && binary == set->binaryCount &&
           texture == set->binaryTexCount && constant == set->constCount && uvAnim == set->uvAnimCount);
    // Written in index order, so the path indices stored in the materials above refer to the right
    // strings.
    WritePaths(set->texPathList, &output->m_texPaths);
    WritePaths(set->mtlPathList, &output->m_mtlPaths);
}
