// The OpenGL ES 3 shader cache, in memory only: generated vertex shaders by key and vertex format, texture-stage
// fragment shaders by their stage words, and the programs of material binaries by content, all translated to GLSL
// on first use. Whatever does not compile is replaced by a default (magenta for fragments) and not tried again.
#include <algorithm>
#include <cstring>
#include <new>

#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Gles3/GlLocal.h"
#include "Engine/Gr/ShaderProgram.h"

namespace {

const char DEFAULT_FRAGMENT[] = "#version 300 es\nprecision highp float;\nout vec4 fragColor;\nvoid main () {\n"
                                "  fragColor = vec4(1.0, 0.0, 1.0, 1.0);\n}\n";
const char DEFAULT_VERTEX[] = "#version 300 es\nprecision highp float;\nlayout(location = 0) in vec3 a_position;\n"
                              "void main () {\n  gl_Position = vec4(a_position, 1.0);\n}\n";
static_assert(sizeof DEFAULT_FRAGMENT == 117 && sizeof DEFAULT_VERTEX == 137);

struct VsEntry {
    ShaderVsKey key;
    TArray<uint32_t> map;
    GLuint shader;
    TLink<VsEntry> programLink;
    THashLink<VsEntry> link;
};

struct TssEntry {
    uint32_t key[4]; // flip mask, projected mask, flags, options
    TArray<uint32_t> words;
    GLuint shader;
    THashLink<TssEntry> link;
};

// A program as a material binary carries it. Pixel programs keep one translation per flip and projected mask.
struct ProgramRecord {
    uint32_t refCount;
    uint8_t* data;
    uint32_t id;
    bool isPixelShader;
    bool mapBuilt;
    THashLink<ProgramRecord> link;
    TArray<uint32_t> map;
    TArray<uint32_t> pixelShaders; // triples: flip mask, projected mask, shader
    TListDeclare<VsEntry, &VsEntry::programLink> dependents;
};

// The translator's constant table of a program.
struct ProgramConstants {
    TArray<const char*> names;
    GlShaderConstants table;
    explicit ProgramConstants(const uint8_t* data) {
        unsigned count = ShaderProgramConstantCount(data);
        for (unsigned i = 0; i < count; ++i)
            names.Add(ShaderProgramConstantName(data, i));
        table = {count, names.Ptr(), (const uint32_t*)ShaderProgramField(data, 5)};
    }
};

} // namespace

struct GlShaderCache {
    TArray<uint32_t> tokens;
    THashTableDeclare<VsEntry, &VsEntry::link> vertexShaders;
    THashTableDeclare<TssEntry, &TssEntry::link> tssShaders;
    TArray<ProgramRecord*> shaderData;
    TArray<uint32_t> freeIds;
    THashTableDeclare<ProgramRecord, &ProgramRecord::link> pixelPrograms;
    THashTableDeclare<ProgramRecord, &ProgramRecord::link> vertexPrograms;
    GLuint defaultFragment;
    GLuint defaultVertex;
    GLuint defaultProgram;
};

namespace {

void DeleteShader(GlShaderCache* cache, GLuint shader) {
    if (shader && shader != cache->defaultFragment && shader != cache->defaultVertex) g_gl.glDeleteShader(shader);
}

void DestroyEntry(GlShaderCache* cache, VsEntry* entry) {
    cache->vertexShaders.Remove(entry);
    entry->programLink.Unlink();
    DeleteShader(cache, entry->shader);
    entry->~VsEntry();
    MemFree(entry);
}

void DestroyRecord(GlShaderCache* cache, ProgramRecord* record) {
    ASSERT(!record->refCount);
    for (unsigned i = 2; i < record->pixelShaders.Count(); i += 3)
        DeleteShader(cache, record->pixelShaders[i]);
    MemFree(record->data);
    record->~ProgramRecord();
    MemFree(record);
}

} // namespace

GlShaderCache* GlShaderCacheCreate() {
    auto* cache = new (MemAlloc(sizeof(GlShaderCache), MEM_ZERO, __FILE__, __LINE__)) GlShaderCache;
    cache->tokens.SetGrowthStep(64);
    cache->vertexShaders.SetSlotCount(8);
    cache->tssShaders.SetSlotCount(8);
    cache->pixelPrograms.SetSlotCount(8);
    cache->vertexPrograms.SetSlotCount(8);
    return cache;
}

void GlShaderCacheDestroy(GlShaderCache* cache) {
    while (TssEntry* entry = cache->tssShaders.Head()) {
        cache->tssShaders.Remove(entry);
        DeleteShader(cache, entry->shader);
        entry->~TssEntry();
        MemFree(entry);
    }
    while (VsEntry* entry = cache->vertexShaders.Head())
        DestroyEntry(cache, entry);
    for (auto* table : {&cache->pixelPrograms, &cache->vertexPrograms})
        while (ProgramRecord* record = table->Head()) {
            table->Remove(record);
            record->refCount = 0;
            DestroyRecord(cache, record);
        }
    if (cache->defaultProgram) g_gl.glDeleteProgram(cache->defaultProgram);
    if (cache->defaultFragment) g_gl.glDeleteShader(cache->defaultFragment);
    if (cache->defaultVertex) g_gl.glDeleteShader(cache->defaultVertex);
    cache->~GlShaderCache();
    MemFree(cache);
}

GLuint GlShaderCacheGetDefaultFragmentShader(GlShaderCache* cache) {
    if (!cache->defaultFragment) {
        cache->defaultFragment = GlShaderCompileSource(GL_FRAGMENT_SHADER, sizeof DEFAULT_FRAGMENT, DEFAULT_FRAGMENT);
        if (!cache->defaultFragment) FATAL("GL ES 3.0 default fragment shader compilation failed");
    }
    return cache->defaultFragment;
}

GLuint GlShaderCacheGetDefaultVertexShader(GlShaderCache* cache) {
    if (!cache->defaultVertex) {
        cache->defaultVertex = GlShaderCompileSource(GL_VERTEX_SHADER, sizeof DEFAULT_VERTEX, DEFAULT_VERTEX);
        if (!cache->defaultVertex) FATAL("GL ES 3.0 default vertex shader compilation failed");
    }
    return cache->defaultVertex;
}

GLuint GlShaderCacheGetDefaultProgram(GlShaderCache* cache) {
    if (!cache->defaultProgram) {
        cache->defaultProgram = GlShaderLinkProgram(GlShaderCacheGetDefaultVertexShader(cache),
                                                    GlShaderCacheGetDefaultFragmentShader(cache));
        if (!cache->defaultProgram) FATAL("GL ES 3.0 default program link failed");
    }
    return cache->defaultProgram;
}

GLuint GlShaderCacheGetVertexShader(GlShaderCache* cache, const uint32_t** constantMap, unsigned* constantCount,
                                    int32_t programId, uint32_t keyFlags, uint32_t fvf, unsigned texGenCount,
                                    const uint32_t* texGen, unsigned boneCount) {
    ShaderVsKey key = {};
    ASSERT(texGenCount < arrsize(key.texGen));
    key.programId = programId;
    key.fvf = fvf; // attribute locations depend on it, for programs as well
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
            for (uint32_t flags = keyFlags;;) {
                cache->tokens.Trunc(0);
                entry->map.Trunc(0);
                GlShaderGenVertex(&cache->tokens, &entry->map, flags, fvf, texGenCount, texGen, boneCount);
                TArray<const char*> names;
                TArray<uint32_t> words;
                for (unsigned i = 0; i + 1 < entry->map.Count(); i += 2) {
                    names.Add(ShaderGetConstantName(entry->map[i]));
                    words.Add(entry->map[i + 1]);
                }
                GlShaderConstants constants = {names.Count(), names.Ptr(), words.Ptr()};
                entry->shader = GlShaderGlslCompileVertex(cache->tokens.Ptr(), cache->tokens.Count(), constants, fvf);
                if (entry->shader) break;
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
            ShaderProgramBuildMap(vsData->data, &entry->map, IGles3::Gr().GrMaterialConstantRegisterEx);
            ProgramConstants constants(vsData->data);
            entry->shader = GlShaderGlslCompileVertex((const uint32_t*)ShaderProgramField(vsData->data, 3),
                                                      ShaderProgramTokenCount(vsData->data), constants.table, fvf);
            if (!entry->shader) {
                LogMsgA(LOG_TYPE_ERROR, "Failed to transpile vertex shader %u, using default", (unsigned)programId);
                entry->shader = GlShaderCacheGetDefaultVertexShader(cache);
            }
        }
    }
    *constantMap = entry->map.Ptr();
    *constantCount = entry->map.Count() / 2;
    return entry->shader;
}

uint32_t GlShaderCacheAddProgram(GlShaderCache* cache, const uint8_t* data) {
    return ShaderProgramAdd<GlShaderCache, ProgramRecord>(cache, data);
}

void GlShaderCacheReleaseProgram(GlShaderCache* cache, uint32_t id) {
    ASSERT(id < cache->shaderData.Count());
    ProgramRecord* record = cache->shaderData[id];
    ASSERT(record);
    ASSERT(record->refCount);
    if (record->refCount == 1) {
        cache->shaderData[id] = nullptr;
        cache->freeIds.Add(id);
        while (VsEntry* entry = record->dependents.Head())
            DestroyEntry(cache, entry);
        (record->isPixelShader ? cache->pixelPrograms : cache->vertexPrograms).Remove(record);
    }
    if (!--record->refCount) DestroyRecord(cache, record);
}

GLuint GlShaderCacheGetPixelShader(GlShaderCache* cache, const uint32_t** constantMap, unsigned* constantCount,
                                   uint32_t pixelShaderId, uint32_t flipMask, uint32_t projectedMask) {
    ASSERT(pixelShaderId < cache->shaderData.Count());
    ProgramRecord* ptr = cache->shaderData[pixelShaderId];
    ASSERT(ptr && ptr->id == pixelShaderId);
    ASSERT(ptr->isPixelShader);
    if (!ptr->mapBuilt) {
        ptr->mapBuilt = true;
        ShaderProgramBuildMap(ptr->data, &ptr->map, IGles3::Gr().GrMaterialConstantRegisterEx);
    }
    *constantMap = ptr->map.Ptr();
    *constantCount = ptr->map.Count() / 2;
    for (unsigned i = 0; i < ptr->pixelShaders.Count(); i += 3)
        if (ptr->pixelShaders[i] == flipMask && ptr->pixelShaders[i + 1] == projectedMask)
            return ptr->pixelShaders[i + 2];
    ProgramConstants constants(ptr->data);
    GLuint shader =
        GlShaderGlslCompilePixel((const uint32_t*)ShaderProgramField(ptr->data, 3), ShaderProgramTokenCount(ptr->data),
                                 constants.table, flipMask, projectedMask);
    if (!shader) {
        LogMsgA(LOG_TYPE_DEBUG, "Pixel program %u does not compile: drawn magenta", pixelShaderId);
        shader = GlShaderCacheGetDefaultFragmentShader(cache);
    }
    ptr->pixelShaders.Add(flipMask);
    ptr->pixelShaders.Add(projectedMask);
    ptr->pixelShaders.Add(shader);
    return shader;
}

GLuint GlShaderCacheGetTssShader(GlShaderCache* cache, uint32_t flipMask, uint32_t projectedMask, uint32_t flags,
                                 uint32_t options, unsigned wordCount, const uint32_t* words) {
    const uint32_t key[4] = {flipMask, projectedMask, flags, options};
    uint32_t hash = ShaderHashBytes(ShaderHashBytes(SHADER_HASH_SEED, words, 4 * wordCount), key, sizeof key);
    TssEntry* entry = cache->tssShaders.FindIf(hash, [&](const TssEntry* node) {
        return !memcmp(node->key, key, sizeof key) && node->words.Count() == wordCount &&
               !memcmp(node->words.Ptr(), words, 4 * wordCount);
    });
    if (entry) return entry->shader;
    entry = new (MemAlloc(sizeof(TssEntry), MEM_ZERO, __FILE__, __LINE__)) TssEntry;
    memcpy(entry->key, key, sizeof key);
    entry->words.SetCount(wordCount);
    if (wordCount) memcpy(entry->words.Ptr(), words, 4 * wordCount);
    entry->shader = GlShaderGenTss(flipMask, projectedMask, flags, options, wordCount, words);
    if (!entry->shader) entry->shader = GlShaderCacheGetDefaultFragmentShader(cache);
    cache->tssShaders.Add(entry, hash);
    return entry->shader;
}
