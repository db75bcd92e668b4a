/*
 * Shares compiled shaders among the materials of a device. Programs are registered by content and
 * counted, so equal programs get one id; vertex shaders are found by a key made of a program id or
 * of fixed-function settings, and pixel shaders hang on their program's record by mask pair.
 * Releasing the last reference to a program takes down the shaders made from it and frees its id
 * for reuse. The constant maps handed out point into cache entries, so they last no longer than
 * the entry or program they came from.
 */
#include <cstring>
#include <initializer_list>
#include <new>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/DdiLocal.h"
#include "Engine/Gr/ShaderProgram.h"

namespace {

// One vertex shader with its constant map. A shader of 0 is a creation that failed; the entry
// stays, so the same key isn't tried again.
struct VsEntry {
    ShaderVsKey key;
    TArray<uint32_t> map;
    uintptr_t shader;
    // Joined to a program's dependents only when the shader comes from a program; generated
    // shaders leave it unlinked.
    TLink<VsEntry> programLink;
    THashLink<VsEntry> link;
};

// A program as a material binary carries it, registered by content. Pixel programs keep one shader per flip and
// projected mask.
struct ProgramRecord {
    uint32_t refCount;
    uint8_t* data;
    // The record's index in shaderData.
    uint32_t id;
    bool isPixelShader;
    // Needed beside the map because a program without constants has an empty map even after it was
    // built.
    bool mapBuilt;
    THashLink<ProgramRecord> link;
    TArray<uint32_t> map;
    TArray<uintptr_t> pixelShaders;                          // triples: flip mask, projected mask, shader
    TListDeclare<VsEntry, &VsEntry::programLink> dependents; // vertex programs
};

} // namespace

// shaderData is indexed by program id and holds null for a released id, which waits in freeIds. A
// live program is both there and in one of the two content tables.
struct DdiShaderCache {
    DdiDevice* device;
    THashTableDeclare<VsEntry, &VsEntry::link> vertexShaders;
    TArray<ProgramRecord*> shaderData;
    TArray<uint32_t> freeIds;
    THashTableDeclare<ProgramRecord, &ProgramRecord::link> pixelPrograms;
    THashTableDeclare<ProgramRecord, &ProgramRecord::link> vertexPrograms;
};

namespace {

// Takes the entry out of the key table and the program's list before its memory goes, so neither
// is left pointing at it.
void DestroyEntry(DdiShaderCache* cache, VsEntry* entry) {
    cache->vertexShaders.Remove(entry);
    entry->programLink.Unlink();
    if (entry->shader) cache->device->leaves->ShaderRelease(cache->device, entry->shader, false);
    entry->~VsEntry();
    MemFree(entry);
}

// The caller must already have taken the record out of its table. Vertex shaders aren't handled
// here: they are destroyed through the dependents list beforehand.
void DestroyRecord(DdiShaderCache* cache, ProgramRecord* record) {
    ASSERT(!record->refCount);
    // Starts at 2 to step over the two masks of each triple: indices 2, 5, 8 and so on hold the
    // shaders.
    for (unsigned i = 2; i < record->pixelShaders.Count(); i += 3)
        if (record->pixelShaders[i]) cache->device->leaves->ShaderRelease(cache->device, record->pixelShaders[i], true);
    MemFree(record->data);
    record->~ProgramRecord();
    MemFree(record);
}

// Turns an id into its record and insists that the id is live and of the expected kind.
ProgramRecord* Record(DdiShaderCache* cache, uint32_t id, bool pixel) {
    ASSERT(id < cache->shaderData.Count());
    ProgramRecord* record = cache->shaderData[id];
    ASSERT(record && record->id == id);
    ASSERT(record->isPixelShader == pixel);
    return record;
}

} // namespace

DdiShaderCache* DdiShaderCacheCreate(DdiDevice* device) {
    auto* cache = new (MemAlloc(sizeof(DdiShaderCache), MEM_ZERO, __FILE__, __LINE__)) DdiShaderCache;
    cache->device = device;
    cache->vertexShaders.SetSlotCount(8);
    cache->pixelPrograms.SetSlotCount(8);
    cache->vertexPrograms.SetSlotCount(8);
    return cache;
}

void DdiShaderCacheDestroy(DdiShaderCache* cache) {
    // Entries go before programs, because destroying one unlinks it from the list inside its
    // program's record.
    while (VsEntry* entry = cache->vertexShaders.Head())
        DestroyEntry(cache, entry);
    for (auto* table : {&cache->pixelPrograms, &cache->vertexPrograms})
        while (ProgramRecord* record = table->Head()) {
            table->Remove(record);
            // Drops references still held, as DestroyRecord requires a count of zero.
            record->refCount = 0;
            DestroyRecord(cache, record);
        }
    cache->~DdiShaderCache();
    MemFree(cache);
}

uintptr_t DdiShaderCacheGetVertexShader(DdiShaderCache* cache, const uint32_t** constantMap, unsigned* constantCount,
                                        int32_t programId, uint32_t keyFlags, uint32_t fvf, unsigned texGenCount,
                                        const uint32_t* texGen, unsigned boneCount) {
    DdiDevice* device = cache->device;
    // Starts zeroed, and only the fields that matter for the kind of shader are filled. A
    // program's shader thus ignores keyFlags and texGen, and fvf too unless the device asks to
    // keep it, so draws differing only in those share one entry.
    ShaderVsKey key = {};
    ASSERT(texGenCount < arrsize(key.texGen));
    key.programId = programId;
    if (programId == -1 || device->leaves->vsKeyKeepsFvf) key.fvf = fvf;
    if (programId == -1) {
        key.keyFlags = keyFlags;
        key.texGenCount = texGenCount;
        if (texGenCount) memcpy(key.texGen, texGen, texGenCount * sizeof key.texGen[0]);
    }
    uint32_t hash = ShaderVsKeyHash(key);
    VsEntry* entry =
        cache->vertexShaders.FindIf(hash, [&key](const VsEntry* node) { return ShaderVsKeySame(node->key, key); });
    if (!entry) {
        entry = new (MemAlloc(sizeof(VsEntry), MEM_ZERO, __FILE__, __LINE__)) VsEntry;
        entry->key = key;
        entry->map.SetGrowthStep(64);
        cache->vertexShaders.Add(entry, hash);
        if (programId == -1) {
            // Retries with simpler flags until the device accepts them. Only the local copy is
            // reduced: the entry keeps the full key, so the next lookup finds the simplified
            // shader at once.
            for (uint32_t flags = keyFlags;;) {
                // Clears what a failed attempt may have written to the map.
                entry->map.Trunc(0);
                entry->shader =
                    device->leaves->VsGenerate(device, &entry->map, flags, fvf, texGenCount, texGen, boneCount);
                if (entry->shader) break;
                LogMsgA(LOG_TYPE_ERROR, "Failed to create vertex shader, reducing complexity.\n");
                if (!ShaderVsKeyReduce(&flags)) {
                    entry->map.Trunc(0);
                    break;
                }
            }
        } else {
            ProgramRecord* vsData = Record(cache, (uint32_t)programId, false);
            // Lets the release of the program destroy this entry. Otherwise, once the id was
            // reused, the key would match a shader of the old program.
            vsData->dependents.Link(entry, LIST_LINK_BEFORE, nullptr);
            ShaderProgramBuildMap(vsData->data, &entry->map, DdiGr(device).GrMaterialConstantRegisterEx);
            entry->shader = device->leaves->VsProgram(device, vsData->data, (unsigned)programId, fvf);
        }
    }
    *constantMap = entry->map.Ptr();
    *constantCount = entry->map.Count() / 2;
    return entry->shader;
}

// Returns the id of an equal program if there is one, or registers a private copy. Each call adds
// one reference, to be matched by one DdiShaderCacheReleaseProgram.
uint32_t DdiShaderCacheAddProgram(DdiShaderCache* cache, const uint8_t* data) {
    ASSERT(data && ShaderProgramTokenCount(data));
    // A top half of 0xFFFF marks a pixel program: 0xFFFF0200 passes the test, 0xFFFE0200 doesn't.
    bool isPixelShader = ReadLe32(ShaderProgramField(data, 3)) >= 0xFFFF0000;
    auto& table = isPixelShader ? cache->pixelPrograms : cache->vertexPrograms;
    uint32_t hash = ShaderProgramHash(data);
    ProgramRecord* record =
        table.FindIf(hash, [data](const ProgramRecord* node) { return ShaderProgramSame(node->data, data); });
    if (!record) {
        record = new (MemAlloc(sizeof(ProgramRecord), MEM_ZERO, __FILE__, __LINE__)) ProgramRecord;
        // The length at offset 4 leaves out the first 8 bytes, so a stored 100 means 108 bytes to
        // copy.
        unsigned bytes = ReadLe32(data + 4) + 8;
        record->data = (uint8_t*)MemAlloc(bytes, 0, __FILE__, __LINE__);
        MemCopy(record->data, data, bytes);
        record->isPixelShader = isPixelShader;
        // Reuses the id freed last, if there is one; otherwise the table grows by one and the new
        // index becomes the id.
        if (cache->freeIds.Count()) {
            record->id = cache->freeIds.Top();
            cache->freeIds.Trunc(cache->freeIds.Count() - 1);
        } else {
            record->id = cache->shaderData.Count();
            cache->shaderData.Add(nullptr);
        }
        cache->shaderData[record->id] = record;
        table.Add(record, hash);
    }
    ++record->refCount;
    return record->id;
}

void DdiShaderCacheReleaseProgram(DdiShaderCache* cache, uint32_t id) {
    ASSERT(id < cache->shaderData.Count());
    ProgramRecord* record = cache->shaderData[id];
    ASSERT(record);
    ASSERT(record->refCount);
    // With the last reference leaving, the id, the dependent vertex shaders and the table entry go
    // first, while the record and its data are still intact.
    if (record->refCount == 1) {
        cache->shaderData[id] = nullptr;
        cache->freeIds.Add(id);
        while (VsEntry* entry = record->dependents.Head())
            DestroyEntry(cache, entry);
        (record->isPixelShader ? cache->pixelPrograms : cache->vertexPrograms).Remove(record);
    }
    if (!--record->refCount) DestroyRecord(cache, record);
}

// Finds or makes the shader for a pair of masks. The constant map belongs to the program, so it is
// the same for each pair.
uintptr_t DdiShaderCacheGetPixelShader(DdiShaderCache* cache, const uint32_t** constantMap, unsigned* constantCount,
                                       uint32_t pixelShaderId, uint32_t flipMask, uint32_t projectedMask) {
    DdiDevice* device = cache->device;
    ProgramRecord* record = Record(cache, pixelShaderId, true);
    if (!record->mapBuilt) {
        record->mapBuilt = true;
        ShaderProgramBuildMap(record->data, &record->map, DdiGr(device).GrMaterialConstantRegisterEx);
    }
    *constantMap = record->map.Ptr();
    *constantCount = record->map.Count() / 2;
    for (unsigned i = 0; i < record->pixelShaders.Count(); i += 3)
        if (record->pixelShaders[i] == flipMask && record->pixelShaders[i + 1] == projectedMask)
            return record->pixelShaders[i + 2];
    // The result is stored even if it is 0, so a failed creation isn't repeated for the same
    // masks.
    uintptr_t shader = device->leaves->PsProgram(device, record->data, pixelShaderId, flipMask, projectedMask);
    record->pixelShaders.Add(flipMask);
    record->pixelShaders.Add(projectedMask);
    record->pixelShaders.Add(shader);
    return shader;
}
