#include <algorithm>
#include <cstring>
#include <new>

#include "Base/Rtl/ByteHash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Dx9/Dx9Local.h"

namespace {

constexpr unsigned TEXGEN_SLOTS = 8;

struct VsGenKey {
    uint32_t keyFlags;
    uint32_t fvf;
    int32_t programId; // -1: generated
    uint32_t texGenCount;
    uint32_t texGen[TEXGEN_SLOTS];
};

struct VsEntry {
    VsGenKey key;
    TArray<uint32_t> map;
    IDirect3DVertexShader9* shader;
    TLink<VsEntry> programLink;
    THashLink<VsEntry> link;
};

// A program as a material binary carries it, registered by content.
struct ProgramRecord {
    uint32_t refCount;
    uint8_t* data;
    uint32_t id;
    bool isPixelShader;
    THashLink<ProgramRecord> link;
    TArray<uint32_t> map; // pixel programs, built on first use
    bool mapBuilt;
    IDirect3DPixelShader9* pixelShader;
    TListDeclare<VsEntry, &VsEntry::programLink> dependents; // vertex programs
};

// Program data: word 2 token count, 3 tokens, 4 constant count, 5 constant words, 6 name table; each offset is
// relative to its own field, and may be negative.
const uint8_t* Field(const uint8_t* data, unsigned word) {
    return data + 4 * word + (int32_t)ReadLe32(data + 4 * word);
}
const char* ConstantName(const uint8_t* data, unsigned index) {
    const uint8_t* entry = Field(data, 6) + 4 * index;
    return (const char*)(entry + (int32_t)ReadLe32(entry));
}
unsigned TokenCount(const uint8_t* data) {
    return ReadLe32(data + 8);
}
unsigned ConstantCount(const uint8_t* data) {
    return ReadLe32(data + 16);
}

uint32_t HashMore(uint32_t hash, const void* bytes, size_t count) {
    const uint8_t* at = (const uint8_t*)bytes;
    for (size_t i = 0; i < count; ++i)
        hash += HASH_BYTE_TABLE[hash >> 24] ^ HASH_BYTE_TABLE[at[i]] ^ (hash >> 6);
    return hash;
}

uint32_t ProgramHash(const uint8_t* data) {
    uint32_t hash = 844963502;
    hash = HashMore(hash, Field(data, 3), 4 * TokenCount(data));
    hash = HashMore(hash, Field(data, 5), 4 * ConstantCount(data));
    for (unsigned i = 0; i < ConstantCount(data); ++i) {
        const char* name = ConstantName(data, i);
        hash = HashMore(hash, name, strlen(name) + 1);
    }
    return hash;
}

bool SameProgram(const uint8_t* a, const uint8_t* b) {
    unsigned tokens = TokenCount(a), constants = ConstantCount(a);
    if (tokens != TokenCount(b) || constants != ConstantCount(b)) return false;
    if (memcmp(Field(a, 3), Field(b, 3), 4 * tokens) || memcmp(Field(a, 5), Field(b, 5), 4 * constants)) return false;
    for (unsigned i = 0; i < constants; ++i)
        if (strcmp(ConstantName(a, i), ConstantName(b, i))) return false;
    return true;
}

uint32_t KeyHash(const VsGenKey& key) {
    uint32_t hash = (uint32_t)key.programId ^ key.keyFlags ^ key.fvf;
    for (unsigned i = 0; i < key.texGenCount; ++i)
        hash ^= key.texGen[i];
    return hash;
}

bool SameKey(const VsGenKey& a, const VsGenKey& b) {
    return a.keyFlags == b.keyFlags && a.fvf == b.fvf && a.programId == b.programId && a.texGenCount == b.texGenCount &&
           !memcmp(a.texGen, b.texGen, a.texGenCount * sizeof a.texGen[0]);
}

// One step down the ladder: a point light fewer, else a directional light fewer, else no haze; false at the end.
bool ReduceKey(uint32_t* keyFlags) {
    uint32_t key = *keyFlags;
    unsigned dir = VsKeyDirLights(key), point = VsKeyPointLights(key);
    if (point) {
        *keyFlags = VsKeyWithLights(key, dir, point - 1);
    } else if (dir) {
        *keyFlags = VsKeyWithLights(key, dir - 1, 0);
    } else if ((key & VS_KEY_HAZE_MODE) >> 6 != VS_HAZE_NONE) {
        *keyFlags = (key & ~VS_KEY_HAZE_MODE) | VS_HAZE_NONE << 6;
    } else {
        return false;
    }
    return true;
}

} // namespace

struct Dx9ShaderCache {
    TArray<uint32_t> tokens;
    IDirect3DDevice9* device;
    THashTableDeclare<VsEntry, &VsEntry::link> vertexShaders;
    TArray<ProgramRecord*> shaderData;
    TArray<uint32_t> freeIds;
    THashTableDeclare<ProgramRecord, &ProgramRecord::link> pixelPrograms;
    THashTableDeclare<ProgramRecord, &ProgramRecord::link> vertexPrograms;
};

namespace {

void DestroyEntry(Dx9ShaderCache* cache, VsEntry* entry) {
    cache->vertexShaders.Remove(entry);
    entry->programLink.Unlink();
    if (entry->shader) entry->shader->Release();
    entry->~VsEntry();
    MemFree(entry);
}

void DestroyRecord(ProgramRecord* record) {
    ASSERT(!record->refCount);
    if (record->pixelShader) record->pixelShader->Release();
    MemFree(record->data);
    record->~ProgramRecord();
    MemFree(record);
}

// The pairs of a program's constants: built-in ids by name, other names as material constants.
void BuildProgramMap(const uint8_t* data, TArray<uint32_t>* map) {
    const uint8_t* words = Field(data, 5);
    unsigned count = ConstantCount(data);
    for (unsigned i = 0; i < count; ++i) {
        uint32_t word = ReadLe32(words + 4 * i);
        const char* name = ConstantName(data, i);
        unsigned id = ShaderFindConstant(name);
        if (id == SHADER_CONSTANTS) id += IDx9::Gr().GrMaterialConstantRegisterEx(name, word >> 16);
        map->Add(id);
        map->Add(word);
    }
    if (count >= 2) {
        auto* pairs = (uint64_t*)map->Ptr();
        std::stable_sort(pairs, pairs + count, [](uint64_t a, uint64_t b) { return (uint32_t)a < (uint32_t)b; });
    }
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
    while (VsEntry* entry = cache->vertexShaders.Head())
        DestroyEntry(cache, entry);
    for (auto* table : {&cache->pixelPrograms, &cache->vertexPrograms})
        while (ProgramRecord* record = table->Head()) {
            table->Remove(record);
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
    VsGenKey key = {};
    ASSERT(texGenCount < arrsize(key.texGen));
    key.programId = programId;
    if (programId == -1) {
        key.keyFlags = keyFlags;
        key.fvf = fvf;
        key.texGenCount = texGenCount;
        if (texGenCount) memcpy(key.texGen, texGen, texGenCount * sizeof key.texGen[0]);
    }
    uint32_t hash = KeyHash(key);
    VsEntry* entry = cache->vertexShaders.FindIf(hash, [&key](const VsEntry* node) { return SameKey(node->key, key); });
    if (!entry) {
        entry = new (MemAlloc(sizeof(VsEntry), MEM_ZERO, __FILE__, __LINE__)) VsEntry;
        entry->key = key;
        entry->map.SetGrowthStep(64);
        cache->vertexShaders.Add(entry, hash);
        if (programId == -1) {
            for (uint32_t flags = keyFlags;;) {
                cache->tokens.Trunc(0);
                entry->map.Trunc(0);
                Dx9ShaderGenVertex(&cache->tokens, &entry->map, flags, fvf, texGenCount, texGen, boneCount);
                if (!FAILED(cache->device->CreateVertexShader(cache->tokens.Ptr(), &entry->shader))) break;
                entry->shader = nullptr;
                LogMsgA(LOG_TYPE_ERROR, "Failed to create vertex shader, reducing complexity.\n");
                if (!ReduceKey(&flags)) {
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
            BuildProgramMap(vsData->data, &entry->map);
            // A program the device refuses draws nothing; it came from a file.
            HRESULT result = cache->device->CreateVertexShader((const uint32_t*)Field(vsData->data, 3), &entry->shader);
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
    ASSERT(data && TokenCount(data));
    bool isPixelShader = ReadLe32(Field(data, 3)) >= 0xFFFF0000;
    auto& table = isPixelShader ? cache->pixelPrograms : cache->vertexPrograms;
    uint32_t hash = ProgramHash(data);
    ProgramRecord* record =
        table.FindIf(hash, [data](const ProgramRecord* node) { return SameProgram(node->data, data); });
    if (!record) {
        record = new (MemAlloc(sizeof(ProgramRecord), MEM_ZERO, __FILE__, __LINE__)) ProgramRecord;
        unsigned bytes = ReadLe32(data + 4) + 8;
        record->data = (uint8_t*)MemAlloc(bytes, 0, __FILE__, __LINE__);
        MemCopy(record->data, data, bytes);
        record->isPixelShader = isPixelShader;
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

void Dx9ShaderCacheReleaseProgram(Dx9ShaderCache* cache, uint32_t id) {
    ASSERT(id < cache->shaderData.Count());
    ProgramRecord* record = cache->shaderData[id];
    ASSERT(record);
    uint32_t prevCount = record->refCount;
    ASSERT(prevCount);
    if (prevCount == 1) {
        cache->shaderData[id] = nullptr;
        cache->freeIds.Add(id);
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
        BuildProgramMap(ptr->data, &ptr->map);
        cache->device->CreatePixelShader((const uint32_t*)Field(ptr->data, 3), &ptr->pixelShader);
    }
    *constantMap = ptr->map.Ptr();
    *constantCount = ptr->map.Count() / 2;
    return ptr->pixelShader;
}
