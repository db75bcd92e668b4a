// Material shader objects on OpenGL ES 3: made on first use, they apply their passes and link, per pair of
// fragment and vertex shader, the programs the draw uses; uniforms are written through per-program caches.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Gles3/GlLocal.h"

namespace {

// Turns the shader pair a draw selects into a current GL program and sends its constants.
// GlBindVertexShader puts the vertex and fragment shader in the context, has GlShaderGetProgram
// find or link the pair, and fills the register map whose words GlSetVertexUniforms unpacks. The
// context's shaderProgram mirrors what GL has in use and the uniform setters write to it, so a
// bind must come before them. GlShaderMade and GlShaderFreed bound the life of the program table a
// shader holds in m_api.
constexpr unsigned DEPTH_UNIT = 8;

GlPrograms* ProgramsOf(CDdiShader* shader) {
    return static_cast<GlPrograms*>(shader->m_api);
}

uint32_t PairHash(GLuint fragment, GLuint vertex) {
    // Different pairs may share a hash, so the lookup compares both names as well.
    return fragment * 0x9E3779B1u ^ vertex;
}

// Registers a built-in constant takes at most.
unsigned BuiltInCount(unsigned id, unsigned boneCount) {
    if (id == SHADER_CONST_PROJECTION || id == SHADER_CONST_VIEW_PROJ || id == SHADER_CONST_WORLD_VIEW_PROJ) return 4;
    if (id == SHADER_CONST_VIEW || id == SHADER_CONST_WORLD || id == SHADER_CONST_WORLD_VIEW ||
        (id >= SHADER_CONST_TEX_TRANS && id < SHADER_CONST_CAMERA_POSITION))
        return 3;
    // Three registers a bone, so 20 bones take 60; GlBindVertexShader lowers this to what the
    // program declares.
    if (id == SHADER_CONST_BONES) return 3 * boneCount;
    return 1;
}

void SetCached(float (*cache)[4], unsigned location, const float value[4]) {
    // Locations past the cache are sent on every call. For the others bits are compared, not float
    // values, so a change from 0.0 to -0.0 still reaches GL.
    if (location < GL_CACHED_UNIFORMS) {
        if (!memcmp(cache[location], value, sizeof cache[location])) return;
        memcpy(cache[location], value, sizeof cache[location]);
    }
    g_gl.glUniform4fv((GLint)location, 1, value);
}

} // namespace

void GlShaderMade(CDdiShader* shader) {
    auto* programs = new (MemAlloc(sizeof(GlPrograms), MEM_ZERO, __FILE__, __LINE__)) GlPrograms;
    programs->table.SetSlotCount(8);
    shader->m_api = programs;
}

void GlShaderFreed(CDdiShader* shader) {
    GlContext* context = IGles3::Of(shader->m_device);
    GlPrograms* programs = ProgramsOf(shader);
    while (GlProgram* program = programs->table.Head()) {
        programs->table.Remove(program);
        // An unlinked record holds the default program, which the shader cache owns and other
        // pairs share, so it is not deleted here.
        if (program->linked) g_gl.glDeleteProgram(program->program);
        // With a stale pointer, a later record at the same address would pass for the current
        // program and GlBindVertexShader would skip glUseProgram.
        if (context->shaderProgram == program) context->shaderProgram = nullptr;
        MemFree(program);
    }
    programs->~GlPrograms();
    MemFree(programs);
    shader->m_api = nullptr;
}

GlProgram* GlShaderGetProgram(CDdiShader* shader, unsigned pass) {
    GlContext* context = IGles3::Of(shader->m_device);
    GlPrograms* programs = ProgramsOf(shader);
    GLuint fragment = context->shaderFragment, vertex = context->shaderVertex;
    uint32_t hash = PairHash(fragment, vertex);
    GlProgram* found = programs->table.FindIf(
        hash, [=](const GlProgram* node) { return node->fragment == fragment && node->vertex == vertex; });
    if (found) return found;
    unsigned samplers = shader->GetPassSamplers(pass);
    auto* record = (GlProgram*)MemAlloc(sizeof(GlProgram), MEM_ZERO, __FILE__, __LINE__);
    // Just the link needs a constructor; the zero fill serves the rest. Zeroed uniform caches
    // match a newly linked program, whose uniforms start at zero, so a first write of zero can be
    // skipped.
    new (&record->link) THashLink<GlProgram>;
    record->fragment = fragment;
    record->vertex = vertex;
    record->program = GlShaderLinkProgram(vertex, fragment);
    record->linked = record->program != 0;
    // A failed link is recorded like a good one, so the pair is not linked again on the next draw.
    if (!record->linked) record->program = GlShaderCacheGetDefaultProgram(context->glShaders);
    programs->table.Add(record, hash);
    context->shaderProgram = record;
    GLuint program = record->program;
    // glUniform1i writes to the program in use, so this must come first. The context already names
    // the record, which spares the caller a second glUseProgram.
    g_gl.glUseProgram(program);
    for (unsigned i = 0; i < samplers; ++i) {
        char name[16];
        snprintf(name, sizeof name, "s_tex%u", i);
        GLint location = g_gl.glGetUniformLocation(program, name);
        // Sampler N reads texture unit N; a name the linked program lacks gives -1 and is passed
        // over.
        if (location >= 0) g_gl.glUniform1i(location, (GLint)i);
    }
    GLint depth = g_gl.glGetUniformLocation(program, "s_fragmentDepth");
    if (depth >= 0) g_gl.glUniform1i(depth, DEPTH_UNIT);
    GLuint block = g_gl.glGetUniformBlockIndex(program, "GlFragmentRenderState");
    if (block != GL_INVALID_INDEX) g_gl.glUniformBlockBinding(program, block, 0);
    return record;
}

bool GlBindVertexShader(DdiDevice* device, CDdiShader* shader, unsigned pass, const DdiPassInfo& info, uint32_t key,
                        uint32_t fvf, unsigned boneCount, const DdiCmdBatchDraw& item, uint32_t* registerMap) {
    GlContext* context = IGles3::Of(device);
    const uint32_t* constantMap = nullptr;
    unsigned constantCount = 0;
    auto vertexShader =
        (GLuint)DdiShaderCacheGetVertexShader(context->shaderCache, &constantMap, &constantCount, info.programId, key,
                                              fvf, info.texCoordCount, info.texCoordWords, boneCount);
    ASSERT(vertexShader);
    context->shaderVertex = vertexShader;
    ASSERT(context->draw.shader);
    ASSERT(context->shaderPass);
    context->shaderFragment =
        GlShaderCacheGetFragmentShader(context->glShaders, context->shaderPass, GlShaderEnding(context));
    GlProgram* program = GlShaderGetProgram(shader, pass);
    if (program != context->shaderProgram) {
        g_gl.glUseProgram(program->program);
        context->shaderProgram = program;
    }

    // The locations are asked of GL once per program and constant map, not on every draw.
    bool known = program->constantCount == constantCount &&
                 (!constantCount || !memcmp(program->constantMap, constantMap, 2 * sizeof(uint32_t) * constantCount));
    // A map too long for the record is not stored, so its locations are looked up at each bind.
    bool keep = !known && constantCount <= GL_CACHED_CONSTANTS;
    if (keep && constantCount) {
        program->constantCount = constantCount;
        memcpy(program->constantMap, constantMap, 2 * sizeof(uint32_t) * constantCount);
    }
    const GrDdiCallbacks& gr = IGles3::Table()->callbacks;
    for (unsigned i = 0; i < constantCount; ++i) {
        uint32_t id = constantMap[2 * i], registers = constantMap[2 * i + 1] >> 16;
        GLint location;
        if (known) {
            location = program->constantLocations[i];
        } else {
            const char* name =
                id < SHADER_CONSTANTS ? ShaderGetConstantName(id) : gr.GrDdiGetConstantName(id - SHADER_CONSTANTS);
            location = name ? g_gl.glGetUniformLocation(program->program, name) : -1;
            if (keep) program->constantLocations[i] = location;
        }
        // The registerMap word of a uniform the program lacks is left as the caller set it.
        if (location < 0) continue;
        if (id < SHADER_CONSTANTS) {
            // Never more than the shader declared: the locations after its array belong to other uniforms.
            unsigned count = std::min(BuiltInCount(id, boneCount), registers);
            // The count goes in the upper half and the location in the lower: 4 registers at
            // location 12 give 0x4000C. Built-in values follow through GlSetVertexUniforms, while
            // material constants are written at once below.
            registerMap[id] = count << 16 | (uint32_t)location;
            continue;
        }
        if (const float* value = DdiMaterialConstant(context, id - SHADER_CONSTANTS, item))
            GlSetVertexUniform(context, (unsigned)location, value);
    }
    return true;
}

void GlSetVertexUniform(GlContext* context, unsigned location, const float value[4]) {
    ASSERT(context->shaderProgram);
    SetCached(context->shaderProgram->vertexUniforms, location, value);
}

void GlSetVertexUniforms(GlContext* context, uint32_t word, const float* values) {
    unsigned location = word & 0xFFFF, count = word >> 16;
    // A range that starts past the cache goes out in one call. One that starts inside and runs
    // over the end is sent register by register, with SetCached checking each location.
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

void GlShaderDestroyAll(DdiDevice* device) {
    GlContext* context = IGles3::Of(device);
    context->shaderVertex = context->shaderFragment = 0;
    context->shaderPass = nullptr;
    // Linked programs are not deleted here; they stay in their shader's table until GlShaderFreed.
    context->shaderProgram = nullptr;
    GlShaderReleaseStates(context);
}

void GlShaderRestore(GlContext* context) {
    context->shaderVertex = context->shaderFragment = 0;
    context->shaderPass = nullptr;
    // With no current program recorded, the next GlBindVertexShader makes sure that glUseProgram
    // is called.
    context->shaderProgram = nullptr;
    if (context->devSurface) GlShaderResetStates(context);
}
