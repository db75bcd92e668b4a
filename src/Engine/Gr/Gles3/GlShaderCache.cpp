// The OpenGL ES 3 side of the shader cache, in memory only: texture-stage fragment shaders by their stage words, and
// the shared cache's shaders translated to GLSL on first use; a fragment shader is compiled once per ending it is
// drawn with. Whatever does not compile is replaced by a default (magenta for fragments) and not tried again.
#include <algorithm>
#include <cstring>
#include <new>

#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Gles3/GlLocal.h"
#include "Engine/Gr/ShaderProgram.h"

namespace {

// Supplies GL shader objects to the draw path and owns the fallbacks. Vertex shaders are compiled
// when they are made, while a fragment shader is kept as text in a GlFragment until
// GlShaderCacheGetFragmentShader needs it for an ending. The defaults are made on first use and
// may be shared by many failed shaders, so the release paths go through DeleteShader, which spares
// them. GlShaderRelease frees the shared cache's shaders; texture-stage entries live until
// GlShaderCacheDestroy.
const char DEFAULT_FRAGMENT[] = "#version 300 es\nprecision highp float;\nout vec4 fragColor;\nvoid main () {\n"
                                "  fragColor = vec4(1.0, 0.0, 1.0, 1.0);\n}\n";
const char DEFAULT_VERTEX[] = "#version 300 es\nprecision highp float;\nlayout(location = 0) in vec3 a_position;\n"
                              "void main () {\n  gl_Position = vec4(a_position, 1.0);\n}\n";
// sizeof counts the closing zero, and the same value is passed to GlShaderCompileSource.
static_assert(sizeof DEFAULT_FRAGMENT == 117 && sizeof DEFAULT_VERTEX == 137);

// Each entry is allocated on its own, so the GlFragment pointer handed out stays valid as the
// table gains entries.
struct TssEntry {
    uint32_t key[4]; // flip mask, projected mask, flags, options
    TArray<uint32_t> words;
    GlFragment fragment;
    THashLink<TssEntry> link;
};

// The translator's constant table of a program.
struct ProgramConstants {
    // The table points into this array and into the program data, so both must outlive its use.
    TArray<const char*> names;
    GlShaderConstants table;
    explicit ProgramConstants(const uint8_t* data) {
        unsigned count = ShaderProgramConstantCount(data);
        for (unsigned i = 0; i < count; ++i)
            names.Add(ShaderProgramConstantName(data, i));
        // Taken after the last Add, since growing the array may move it.
        table = {count, names.Ptr(), (const uint32_t*)ShaderProgramField(data, 5)};
    }
};

} // namespace

struct GlShaderCache {
    THashTableDeclare<TssEntry, &TssEntry::link> tssShaders;
    GLuint defaultFragment;
    GLuint defaultVertex;
    GLuint defaultProgram;
};

namespace {

void DeleteShader(GlShaderCache* cache, GLuint shader) {
    if (shader && shader != cache->defaultFragment && shader != cache->defaultVertex) g_gl.glDeleteShader(shader);
}

void DeleteFragment(GlShaderCache* cache, GlFragment* fragment) {
    for (GLuint shader : fragment->shaders)
        DeleteShader(cache, shader);
}

} // namespace

GlShaderCache* GlShaderCacheCreate() {
    // The zero fill marks the three defaults as not yet made.
    auto* cache = new (MemAlloc(sizeof(GlShaderCache), MEM_ZERO, __FILE__, __LINE__)) GlShaderCache;
    cache->tssShaders.SetSlotCount(8);
    return cache;
}

// The shared cache's shaders must be released before this, as GlShaderRelease reads the default
// names from here.
void GlShaderCacheDestroy(GlShaderCache* cache) {
    while (TssEntry* entry = cache->tssShaders.Head()) {
        cache->tssShaders.Remove(entry);
        // Several slots may hold the magenta default; it is passed over here and deleted once
        // below.
        DeleteFragment(cache, &entry->fragment);
        entry->~TssEntry();
        MemFree(entry);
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
        // There is no further fallback, hence the fatal error.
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
        // The getters make either default shader if no failure has called for it yet.
        cache->defaultProgram = GlShaderLinkProgram(GlShaderCacheGetDefaultVertexShader(cache),
                                                    GlShaderCacheGetDefaultFragmentShader(cache));
        if (!cache->defaultProgram) FATAL("GL ES 3.0 default program link failed");
    }
    return cache->defaultProgram;
}

uintptr_t GlVsGenerate(DdiDevice*, TArray<uint32_t>* map, uint32_t keyFlags, uint32_t fvf, unsigned texGenCount,
                       const uint32_t* texGen, unsigned boneCount) {
    TArray<uint32_t> tokens;
    tokens.SetGrowthStep(64);
    GlShaderGenVertex(&tokens, map, keyFlags, fvf, texGenCount, texGen, boneCount);
    TArray<const char*> names;
    TArray<uint32_t> words;
    // The map holds pairs of constant id and register word, split here into the parallel arrays
    // the translator takes: four entries give two names and two words.
    for (unsigned i = 0; i + 1 < map->Count(); i += 2) {
        names.Add(ShaderGetConstantName((*map)[i]));
        words.Add((*map)[i + 1]);
    }
    GlShaderConstants constants = {names.Count(), names.Ptr(), words.Ptr()};
    return GlShaderGlslCompileVertex(tokens.Ptr(), tokens.Count(), constants, fvf);
}

uintptr_t GlVsProgram(DdiDevice* device, const uint8_t* data, unsigned programId, uint32_t fvf) {
    ProgramConstants constants(data);
    GLuint shader = GlShaderGlslCompileVertex((const uint32_t*)ShaderProgramField(data, 3),
                                              ShaderProgramTokenCount(data), constants.table, fvf);
    if (shader) return shader;
    LogMsgA(LOG_TYPE_ERROR, "Failed to transpile vertex shader %u, using default", programId);
    // The default can be handed out like a shader of the program's own because GlShaderRelease
    // does not delete it.
    return GlShaderCacheGetDefaultVertexShader(IGles3::Of(device)->glShaders);
}

uintptr_t GlPsProgram(DdiDevice*, const uint8_t* data, unsigned programId, uint32_t flipMask, uint32_t projectedMask) {
    ProgramConstants constants(data);
    auto* fragment = new (MemAlloc(sizeof(GlFragment), MEM_ZERO, __FILE__, __LINE__)) GlFragment;
    fragment->programId = programId;
    // Both masks are written into the text; compiling waits until a draw fixes the ending.
    GlShaderGlslTranslate((const uint32_t*)ShaderProgramField(data, 3), ShaderProgramTokenCount(data), constants.table,
                          0, flipMask, projectedMask, &fragment->text);
    // The pointer serves as the handle: GlBinaryPass casts it back, and GlShaderRelease frees it.
    return (uintptr_t)fragment;
}

void GlShaderRelease(DdiDevice* device, uintptr_t shader, bool pixel) {
    GlContext* context = IGles3::Of(device);
    // The handle is a GL name for a vertex shader but a GlFragment pointer for a pixel shader, so
    // the flag must match how it was made.
    if (!pixel) return DeleteShader(context->glShaders, (GLuint)shader);
    auto* fragment = (GlFragment*)shader;
    // Otherwise the context would point at freed memory until another pass is applied.
    if (context->shaderPass == fragment) context->shaderPass = nullptr;
    DeleteFragment(context->glShaders, fragment);
    fragment->~GlFragment();
    MemFree(fragment);
}

GlFragment* GlShaderCacheGetTssShader(GlShaderCache* cache, uint32_t flipMask, uint32_t projectedMask, uint32_t flags,
                                      uint32_t options, unsigned wordCount, const uint32_t* words) {
    const uint32_t key[4] = {flipMask, projectedMask, flags, options};
    // The hash of the words seeds the hash of the key, so both count.
    uint32_t hash = ShaderHashBytes(ShaderHashBytes(SHADER_HASH_SEED, words, 4 * wordCount), key, sizeof key);
    TssEntry* entry = cache->tssShaders.FindIf(hash, [&](const TssEntry* node) {
        // The counts are compared before the words, which keeps memcmp within the stored array.
        return !memcmp(node->key, key, sizeof key) && node->words.Count() == wordCount &&
               !memcmp(node->words.Ptr(), words, 4 * wordCount);
    });
    if (entry) return &entry->fragment;
    entry = new (MemAlloc(sizeof(TssEntry), MEM_ZERO, __FILE__, __LINE__)) TssEntry;
    memcpy(entry->key, key, sizeof key);
    entry->words.SetCount(wordCount);
    if (wordCount) memcpy(entry->words.Ptr(), words, 4 * wordCount);
    entry->fragment.programId = GL_TSS_PROGRAM;
    GlShaderGenTssText(flipMask, projectedMask, flags, options, wordCount, words, &entry->fragment.text);
    cache->tssShaders.Add(entry, hash);
    return &entry->fragment;
}

GLuint GlShaderCacheGetFragmentShader(GlShaderCache* cache, GlFragment* fragment, uint32_t ending) {
    ASSERT(ending < GL_ENDINGS);
    // A reference, so the compiled name lands in the slot and later draws with this ending find
    // it.
    GLuint& shader = fragment->shaders[ending];
    if (shader) return shader;
    shader = GlShaderCompileFragment(fragment->text, ending);
    if (shader) return shader;
    if (fragment->programId == GL_TSS_PROGRAM)
        LogMsgA(LOG_TYPE_DEBUG, "Texture-stage shader does not compile: drawn magenta");
    else
        LogMsgA(LOG_TYPE_DEBUG, "Pixel program %u does not compile: drawn magenta", fragment->programId);
    // Every ending is valid GLSL: the text is what fails, and no other ending is tried.
    GLuint magenta = GlShaderCacheGetDefaultFragmentShader(cache);
    // Endings compiled earlier keep their shaders: if ending 0 worked and ending 2 fails, slot 0
    // stays while slot 2 and the other empty ones turn magenta. The filled slots are what stops
    // further attempts.
    for (GLuint& each : fragment->shaders)
        if (!each) each = magenta;
    return magenta;
}
