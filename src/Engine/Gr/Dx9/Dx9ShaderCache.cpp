/*
 * Keeps the vertex and pixel shaders made on one device, together with the maps that tell callers
 * which constants to load. Programs from material binaries are registered as reference-counted
 * records and reached by id; their shaders are created on first request. Vertex shaders are cached
 * by key, which names either such a program or the fixed set of inputs for a generated shader. An
 * entry made from a program is linked to its record and is destroyed with it, so a lookup cannot
 * return a shader of a program that is gone.
 */
#include <algorithm>
#include <cstring>
#include <new>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Dx9/Dx9Local.h"
#include "Engine/Gr/ShaderProgram.h"

namespace {

struct VsEntry {
    ShaderVsKey key;
    TArray<uint32_t> map;
    IDirect3DVertexShader9* shader;
    TLink<VsEntry> programLink;
    THashLink<VsEntry> link;
};

// A program as a material binary carries it, registered by content.
struct ProgramRecord {
    // Dx9ShaderCacheReleaseProgram takes one off per call, and the record is destroyed when this
    // reaches zero.
    uint32_t refCount;
    uint8_t* data;
    uint32_t id;
    bool isPixelShader;
    THashLink<ProgramRecord> link;
    TArray<uint32_t> map; // pixel programs, built on first use
    // Set on the first request for the pixel shader, which builds the map and creates the shader
    // together, so both are attempted once per record.
    bool mapBuilt;
    IDirect3DPixelShader9* pixelShader;
    TListDeclare<VsEntry, &VsEntry::programLink> dependents; // vertex programs
};

} // namespace

struct Dx9ShaderCache {
    // Scratch buffer for generated vertex shader code, emptied before each attempt and kept
    // between calls to save allocations.
    TArray<uint32_t> tokens;
    IDirect3DDevice9* device;
    THashTableDeclare<VsEntry, &VsEntry::link> vertexShaders;
    // Indexed by program id. Releasing a program leaves null in its slot and puts the id into
    // freeIds.
    TArray<ProgramRecord*> shaderData;
    TArray<uint32_t> freeIds;
    THashTableDeclare<ProgramRecord, &ProgramRecord::link> pixelPrograms;
    THashTableDeclare<ProgramRecord, &ProgramRecord::link> vertexPrograms;
};

namespace {

void DestroyEntry(Dx9ShaderCache* cache, VsEntry* entry) {
    cache->vertexShaders.Remove(entry);
    // Takes the entry off its program's dependents list, which is what lets the loop in
    // Dx9ShaderCacheReleaseProgram come to an end.
    entry->programLink.Unlink();
    if (entry->shader) entry->shader->Release();
    entry->~VsEntry();
    MemFree(entry);
}

void DestroyRecord(ProgramRecord* record) {
    ASSERT(!record->refCount);
    if (record->pixelShader) record->pixelShader->Release();
    // The record owns its copy of the program data, so the data goes with it.
    MemFree(record->data);
    record->~ProgramRecord();
    MemFree(record);
}

} // namespace

Dx9ShaderCache* Dx9ShaderCacheCreate(IDirect3DDevice9* device) {
    auto* cache = new (MemAlloc(sizeof(Dx9ShaderCache), MEM_ZERO, __FILE__, __LINE__)) Dx9ShaderCache;
    cache->device = device;
    cache->tokens.SetGrowthStep(64);
    cache->vertexShaders.SetSlotCount(8);
    cache->pixelPrograms.SetSlotCount(8);
    cache->vertexPrograms.SetSlotCount(8);
    return cache;
}

void Dx9ShaderCacheDestroy(Dx9ShaderCache* cache) {
    // Vertex entries go first because they may be linked into the dependents lists of the records
    // destroyed next.
    while (VsEntry* entry = cache->vertexShaders.Head())
        DestroyEntry(cache, entry);
    for (auto* table : {&cache->pixelPrograms, &cache->vertexPrograms})
        while (ProgramRecord* record = table->Head()) {
            table->Remove(record);
            // The cache is going away whatever references remain, and DestroyRecord asserts a
            // count of zero.
            record->refCount = 0;
            DestroyRecord(record);
        }
    cache->~Dx9ShaderCache();
    MemFree(cache);
}

IDirect3DVertexShader9* Dx9ShaderCacheGetVertexShader(Dx9ShaderCache* cache, const uint32_t** constantMap,
                                                      unsigned* constantCount, int32_t programId, uint32_t keyFlags,
                                                      uint32_t fvf, unsigned texGenCount, const uint32_t* texGen,
                                                      unsigned boneCount) {
    // Starts zeroed so that fields left unset compare equal. With a program id the generator
    // inputs stay out of the key, and each program gets a single entry however the other arguments
    // vary.
    ShaderVsKey key = {};
    ASSERT(texGenCount < arrsize(key.texGen));
    key.programId = programId;
    if (programId == -1) {
        key.keyFlags = keyFlags;
        key.fvf = fvf;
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
        // Added under the requested key before creation is tried. A shader that had to be
        // simplified, or could not be made at all, is therefore found by the next request without
        // trying again.
        cache->vertexShaders.Add(entry, hash);
        if (programId == -1) {
            // Each refusal by the device lowers flags through ShaderVsKeyReduce and generates
            // again, until a shader is accepted or nothing is left to reduce. Tokens and map are
            // emptied at the start of each round so that output of the failed attempt does not mix
            // in. If all attempts fail, the entry keeps a null shader and an empty map.
            for (uint32_t flags = keyFlags;;) {
                cache->tokens.Trunc(0);
                entry->map.Trunc(0);
                Dx9ShaderGenVertex(&cache->tokens, &entry->map, flags, fvf, texGenCount, texGen, boneCount);
                if (!FAILED(cache->device->CreateVertexShader(cache->tokens.Ptr(), &entry->shader))) break;
                entry->shader = nullptr;
                LogMsgA(LOG_TYPE_ERROR, "Failed to create vertex shader, reducing complexity.\n");
                if (!ShaderVsKeyReduce(&flags)) {
                    entry->map.Trunc(0);
                    break;
                }
            }
        } else {
            ASSERT((unsigned)programId < cache->shaderData.Count());
            ProgramRecord* vsData = cache->shaderData[(unsigned)programId];
            ASSERT(vsData);
            ASSERT(!vsData->isPixelShader);
            ASSERT(vsData->id == (uint32_t)programId);
            vsData->dependents.Link(entry, LIST_LINK_BEFORE, nullptr);
            ShaderProgramBuildMap(vsData->data, &entry->map, IDx9::Gr().GrMaterialConstantRegisterEx);
            // A program the device refuses draws nothing; it came from a file.
            HRESULT result =
                cache->device->CreateVertexShader((const uint32_t*)ShaderProgramField(vsData->data, 3), &entry->shader);
            if (FAILED(result)) {
                entry->shader = nullptr;
                LogMsgA(LOG_TYPE_ERROR, "Vertex program %u refused: 0x%x.", (unsigned)programId, (unsigned)result);
            }
        }
    }
    *constantMap = entry->map.Ptr();
    *constantCount = entry->map.Count() / 2;
    return entry->shader;
}

uint32_t Dx9ShaderCacheAddProgram(Dx9ShaderCache* cache, const uint8_t* data) {
    return ShaderProgramAdd<Dx9ShaderCache, ProgramRecord>(cache, data);
}

void Dx9ShaderCacheReleaseProgram(Dx9ShaderCache* cache, uint32_t id) {
    ASSERT(id < cache->shaderData.Count());
    ProgramRecord* record = cache->shaderData[id];
    ASSERT(record);
    uint32_t prevCount = record->refCount;
    ASSERT(prevCount);
    if (prevCount == 1) {
        cache->shaderData[id] = nullptr;
        cache->freeIds.Add(id);
        // The id can be given to another program, so the vertex shaders keyed by it must go now.
        // This also has to come before the record that holds their list is destroyed.
        while (VsEntry* entry = record->dependents.Head())
            DestroyEntry(cache, entry);
        (record->isPixelShader ? cache->pixelPrograms : cache->vertexPrograms).Remove(record);
    }
    if (!--record->refCount) DestroyRecord(record);
}

IDirect3DPixelShader9* Dx9ShaderCacheGetPixelShader(Dx9ShaderCache* cache, const uint32_t** constantMap,
                                                    unsigned* constantCount, uint32_t pixelShaderId) {
    ASSERT(pixelShaderId < cache->shaderData.Count());
    ProgramRecord* ptr = cache->shaderData[pixelShaderId];
    ASSERT(ptr && ptr->id == pixelShaderId);
    ASSERT(ptr->isPixelShader);
    if (!ptr->mapBuilt) {
        ptr->mapBuilt = true;
        ShaderProgramBuildMap(ptr->data, &ptr->map, IDx9::Gr().GrMaterialConstantRegisterEx);
        cache->device->CreatePixelShader((const uint32_t*)ShaderProgramField(ptr->data, 3), &ptr->pixelShader);
    }
    *constantMap = ptr->map.Ptr();
    *constantCount = ptr->map.Count() / 2;
    return ptr->pixelShader;
}
