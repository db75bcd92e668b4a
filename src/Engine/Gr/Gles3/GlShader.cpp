// Material shader objects on OpenGL ES 3: made on first use, they apply their passes and link, per pair of
// fragment and vertex shader, the programs the draw uses; uniforms are written through per-program caches.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Gles3/GlLocal.h"

namespace {

// The vertex shader key: directional lights in bits 0-2, point lights in 3-5, the haze mode in 6-7, the pass's
// key bits from bit 8 up.
constexpr unsigned KEY_HAZE_SHIFT = 6;
constexpr unsigned KEY_BITS_SHIFT = 8;
constexpr uint32_t KEY_BIT_WRAP = 0x8;
// Item flags the vertex shader follows.
constexpr uint32_t ITEM_NO_FOG = 0x100;
constexpr uint32_t ITEM_WRAP_LIGHTING = 0x800;
constexpr unsigned ITEM_CONSTANT_BYTES = 20;
constexpr unsigned DEPTH_UNIT = 8;

void Destroy(CGlShader* shader) {
    shader->~CGlShader();
    MemFree(shader);
}

void Grow(GlContext* context, uint32_t shaderId) {
    unsigned count = context->shaderArray.Count();
    if (shaderId < count) return;
    context->shaderArray.SetCount(shaderId + 1);
    MemZero(context->shaderArray.Ptr() + count, (shaderId + 1 - count) * sizeof(CGlShader*));
}

uint32_t PairHash(GLuint fragment, GLuint vertex) {
    return fragment * 0x9E3779B1u ^ vertex;
}

// Registers a built-in constant takes at most.
unsigned BuiltInCount(unsigned id, unsigned boneCount) {
    if (id == SHADER_CONST_PROJECTION || id == SHADER_CONST_VIEW_PROJ || id == SHADER_CONST_WORLD_VIEW_PROJ) return 4;
    if (id == SHADER_CONST_VIEW || id == SHADER_CONST_WORLD || id == SHADER_CONST_WORLD_VIEW ||
        (id >= SHADER_CONST_TEX_TRANS && id < SHADER_CONST_CAMERA_POSITION))
        return 3;
    if (id == SHADER_CONST_BONES) return 3 * boneCount;
    return 1;
}

void SetCached(float (*cache)[4], unsigned location, const float value[4]) {
    if (location < GL_CACHED_UNIFORMS) {
        if (!memcmp(cache[location], value, sizeof cache[location])) return;
        memcpy(cache[location], value, sizeof cache[location]);
    }
    g_gl.glUniform4fv((GLint)location, 1, value);
}

} // namespace

CGlShader::CGlShader(GlContext* context, uint32_t shaderId) : m_context(context), m_shaderId(shaderId) {
    Grow(context, shaderId);
    ASSERT(!context->shaderArray[shaderId]);
    context->shaderArray[shaderId] = this;
    context->shaderList.Link(this, LIST_LINK_BEFORE, nullptr);
    m_programs.SetSlotCount(8);
}

CGlShader::~CGlShader() {
    GlContext* context = m_context;
    ASSERT(context->shaderArray[m_shaderId] == this);
    context->shaderArray[m_shaderId] = nullptr;
    while (GlProgram* program = m_programs.Head()) {
        m_programs.Remove(program);
        if (program->linked) g_gl.glDeleteProgram(program->program);
        if (context->shaderProgram == program) context->shaderProgram = nullptr;
        MemFree(program);
    }
    context->shaderList.Unlink(this);
}

CGlShader* GlShaderGet(GlContext* context, uint32_t shaderId) {
    Grow(context, shaderId);
    if (!context->shaderArray[shaderId]) {
        // A material with a binary runs its programs when they build passes; otherwise its fixed-function stages.
        if (IGles3::Gr().GrDdiShaderIsBinary(shaderId)) {
            CGlShader* made = GlShaderBinaryCreate(context, shaderId);
            if (!made->GetPassCount()) {
                Destroy(made);
                CGlShader* shader = context->shaderArray[shaderId];
                ASSERT(!shader);
            }
        }
        if (!context->shaderArray[shaderId]) GlShaderStageCreate(context, shaderId);
    }
    CGlShader* shader = context->shaderArray[shaderId];
    ASSERT(shader);
    return shader;
}

bool GlShaderSelectPass(GlContext* context, uint32_t shaderId, unsigned pass, GlPassData* data, bool* lastPass) {
    CGlShader* shader = GlShaderGet(context, shaderId);
    unsigned count = shader->GetPassCount();
    if (!count) return false;
    *lastPass = pass == count - 1;
    return shader->SetPass(pass, data);
}

GlProgram* GlShaderGetProgram(CGlShader* shader, unsigned pass) {
    GlContext* context = shader->m_context;
    GLuint fragment = context->shaderFragment, vertex = context->shaderVertex;
    uint32_t hash = PairHash(fragment, vertex);
    GlProgram* found = shader->m_programs.FindIf(
        hash, [=](const GlProgram* node) { return node->fragment == fragment && node->vertex == vertex; });
    if (found) return found;
    unsigned samplers = shader->GetPassSamplers(pass);
    auto* record = (GlProgram*)MemAlloc(sizeof(GlProgram), MEM_ZERO, __FILE__, __LINE__);
    new (&record->link) THashLink<GlProgram>;
    record->fragment = fragment;
    record->vertex = vertex;
    record->program = GlShaderLinkProgram(vertex, fragment);
    record->linked = record->program != 0;
    if (!record->linked) record->program = GlShaderCacheGetDefaultProgram(context->shaderCache);
    shader->m_programs.Add(record, hash);
    context->shaderProgram = record;
    GLuint program = record->program;
    g_gl.glUseProgram(program);
    for (unsigned i = 0; i < samplers; ++i) {
        char name[16];
        snprintf(name, sizeof name, "s_tex%u", i);
        GLint location = g_gl.glGetUniformLocation(program, name);
        if (location >= 0) g_gl.glUniform1i(location, (GLint)i);
    }
    GLint depth = g_gl.glGetUniformLocation(program, "s_fragmentDepth");
    if (depth >= 0) g_gl.glUniform1i(depth, DEPTH_UNIT);
    GLuint block = g_gl.glGetUniformBlockIndex(program, "GlFragmentRenderState");
    if (block != GL_INVALID_INDEX) g_gl.glUniformBlockBinding(program, block, 0);
    return record;
}

const float* GlShaderMaterialConstant(GlContext* context, uint32_t index, const uint8_t* itemConstants,
                                      unsigned itemCount) {
    unsigned low = 0, high = itemCount;
    while (low < high) {
        unsigned middle = (low + high) / 2;
        uint32_t id = ReadLe32(itemConstants + middle * ITEM_CONSTANT_BYTES);
        if (id == index) return (const float*)(itemConstants + middle * ITEM_CONSTANT_BYTES + 4);
        if (id < index)
            low = middle + 1;
        else
            high = middle;
    }
    unsigned deviceCount = 0;
    const float* deviceValues = nullptr;
    IGles3::Gr().GrDdiGetConstants(context->deviceIndex, &deviceCount, &deviceValues);
    return index < deviceCount ? deviceValues + 4 * index : nullptr;
}

void GlShaderBindProgram(GlContext* context, uint32_t shaderId, uint32_t itemFlags, unsigned pass, uint32_t fvf,
                         unsigned dirLights, unsigned pointLights, unsigned boneCount, const uint8_t* itemConstants,
                         unsigned itemConstantCount, uint32_t* registerMap) {
    ASSERT(shaderId < context->shaderArray.Count());
    CGlShader* shader = context->shaderArray[shaderId];
    ASSERT(shader);
    GlPassInfo info;
    shader->GetPassInfo(pass, &info);
    uint32_t keyBits = info.keyBits | ((itemFlags & ITEM_WRAP_LIGHTING) ? KEY_BIT_WRAP : 0);
    uint32_t haze = !context->haze.enabled || (itemFlags & ITEM_NO_FOG) ? VS_HAZE_NONE
                    : context->haze.fadeEnabled                         ? VS_HAZE_HEIGHT
                                                                        : VS_HAZE_DEPTH;
    uint32_t key = VsKeyWithLights(keyBits << KEY_BITS_SHIFT | haze << KEY_HAZE_SHIFT, dirLights, pointLights);
    const uint32_t* constantMap = nullptr;
    unsigned constantCount = 0;
    GLuint vertexShader =
        GlShaderCacheGetVertexShader(context->shaderCache, &constantMap, &constantCount, info.programId, key, fvf,
                                     info.texCoordCount, info.texCoordWords, boneCount);
    ASSERT(vertexShader);
    context->shaderVertex = vertexShader;
    ASSERT(context->draw.shader);
    ASSERT(context->shaderFragment);
    GlProgram* program = GlShaderGetProgram(shader, pass);
    if (program != context->shaderProgram) {
        g_gl.glUseProgram(program->program);
        context->shaderProgram = program;
    }

    for (unsigned id = 0; id < SHADER_CONSTANTS; ++id)
        registerMap[id] = 0xFFFFFFFF;
    const GrDdiCallbacks& gr = IGles3::Gr();
    for (unsigned i = 0; i < constantCount; ++i) {
        uint32_t id = constantMap[2 * i], registers = constantMap[2 * i + 1] >> 16;
        const char* name =
            id < SHADER_CONSTANTS ? ShaderGetConstantName(id) : gr.GrDdiGetConstantName(id - SHADER_CONSTANTS);
        GLint location = name ? g_gl.glGetUniformLocation(program->program, name) : -1;
        if (location < 0) continue;
        if (id < SHADER_CONSTANTS) {
            // Never more than the shader declared: the locations after its array belong to other uniforms.
            unsigned count = std::min(BuiltInCount(id, boneCount), registers);
            registerMap[id] = count << 16 | (uint32_t)location;
            continue;
        }
        if (const float* value =
                GlShaderMaterialConstant(context, id - SHADER_CONSTANTS, itemConstants, itemConstantCount))
            GlSetVertexUniform(context, (unsigned)location, value);
    }
}

void GlSetVertexUniform(GlContext* context, unsigned location, const float value[4]) {
    ASSERT(context->shaderProgram);
    SetCached(context->shaderProgram->vertexUniforms, location, value);
}

void GlSetVertexUniforms(GlContext* context, uint32_t word, const float* values) {
    unsigned location = word & 0xFFFF, count = word >> 16;
    if (location >= GL_CACHED_UNIFORMS) {
        g_gl.glUniform4fv((GLint)location, (GLsizei)count, values);
        return;
    }
    for (unsigned i = 0; i < count; ++i)
        GlSetVertexUniform(context, location + i, values + 4 * i);
}

void GlSetPixelUniform(GlContext* context, unsigned location, const float value[4]) {
    ASSERT(context->shaderProgram);
    SetCached(context->shaderProgram->pixelUniforms, location, value);
}

void GlShaderDestroyId(GlContext* context, uint32_t shaderId) {
    if (shaderId >= context->shaderArray.Count() || !context->shaderArray[shaderId]) return;
    Destroy(context->shaderArray[shaderId]);
    ASSERT(context->shaderArray[shaderId] == NULL);
}

unsigned GlShaderPrepare(GlContext* context, const uint8_t* record) {
    return GlShaderGet(context, ReadLe32(record + 8))->IsValid() ? DDI_RESULT_OK : DDI_RESULT_NOT_DONE;
}

void GlShaderDestroyAll(GlContext* context) {
    while (CGlShader* shader = context->shaderList.Head())
        Destroy(shader);
    context->shaderArray.Free();
    context->shaderVertex = context->shaderFragment = 0;
    context->shaderProgram = nullptr;
    GlShaderReleaseStates(context);
}

void GlShaderRestore(GlContext* context) {
    context->shaderVertex = context->shaderFragment = 0;
    context->shaderProgram = nullptr;
    if (context->devSurface) GlShaderResetStates(context);
}
