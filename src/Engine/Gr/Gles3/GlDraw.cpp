// The GL half of the shared draw: render states, constants and draws turned into GL state, uniforms and the
// fragment block.
#include <cstring>

#include "Engine/Gr/Gles3/GlLocal.h"

namespace {

constexpr unsigned DEPTH_UNIT = 8;

// Maps depth 0..w, as the core's projections give it, to GL's -w..w.
constexpr float DEPTH_RANGE[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, -1, 1};

void SetDepthStates(GlContext* context, const DdiItemStates& states) {
    GlDrawCache& cache = context->drawCache;
    static constexpr GLenum s_functions[] = {GL_LEQUAL, GL_EQUAL, GL_ALWAYS};
    float bias = -(float)states.depthBiasPass;
    GLenum function = s_functions[states.depthFunc];
    // The offset moves a later pass nearer than the depth its first pass wrote: equal would drop all of it.
    if (bias != 0.0f && function == GL_EQUAL) function = GL_LEQUAL;
    if (function != cache.depthFunc) {
        g_gl.glDepthFunc(function);
        cache.depthFunc = function;
    }
    // The clear turns depth writes on behind the draw's back and says so here.
    if (states.depthWrite == (context->depthWriteOff != 0)) {
        g_gl.glDepthMask(states.depthWrite ? GL_TRUE : GL_FALSE);
        context->depthWriteOff = !states.depthWrite;
    }
    if (states.depthTest != (cache.depthTest != 0)) {
        if (states.depthTest)
            g_gl.glEnable(GL_DEPTH_TEST);
        else
            g_gl.glDisable(GL_DEPTH_TEST);
        cache.depthTest = states.depthTest;
    }
    if (bias != cache.depthBias) {
        if (bias != 0.0f) {
            g_gl.glEnable(GL_POLYGON_OFFSET_FILL);
            g_gl.glPolygonOffset(1.0f, bias);
        } else {
            g_gl.glDisable(GL_POLYGON_OFFSET_FILL);
        }
        cache.depthBias = bias;
    }
    // Drawing to the back buffer after a render target with depth: fragments behind that depth are dropped.
    float depthRead = states.depthTest && !context->framebufferBound && context->depthTexture ? 1.0f : 0.0f;
    if (depthRead != context->shaderBlock.discardSettings[2]) {
        context->shaderBlock.discardSettings[2] = depthRead;
        GlShaderUploadFragmentState(context);
        GlTexBindUnit(context, DEPTH_UNIT, DDI_TEXTURE_2D, depthRead != 0.0f ? context->depthTexture : 0);
    }
}

} // namespace

unsigned GlDrawBegin(DdiDevice* device, const DdiCmdDrawBatch&) {
    ASSERT(IGles3::Of(device)->devContext);
    return device->devLost ? DDI_RESULT_LOST : DDI_RESULT_OK;
}

void GlItemStates(DdiDevice* device, const DdiItemStates& states) {
    GlContext* context = IGles3::Of(device);
    DdiDrawState& draw = context->draw;
    uint32_t colorMask = states.colorWrite;
    if (colorMask != draw.colorWrite) {
        g_gl.glColorMask(colorMask & 1 ? GL_TRUE : GL_FALSE, colorMask & 2 ? GL_TRUE : GL_FALSE,
                         colorMask & 4 ? GL_TRUE : GL_FALSE, colorMask & 8 ? GL_TRUE : GL_FALSE);
        draw.colorWrite = colorMask;
    }
    if (states.setFactor && states.factor != draw.textureFactor) {
        GlShaderSetRenderState(context, GL_RS_TEXTUREFACTOR, states.factor);
        draw.textureFactor = states.factor;
    }
    if ((states.itemFlags ^ context->draw.itemFlags) & DDI_ITEM_NO_FOG)
        GlShaderSetRenderState(context, GL_RS_FOGENABLE, !(states.itemFlags & DDI_ITEM_NO_FOG));
    SetDepthStates(context, states);
}

void GlSetConstants(DdiDevice* device, uint32_t word, const float* rows) {
    GlSetVertexUniforms(IGles3::Of(device), word, rows);
}

void GlSetPixelConstant(DdiDevice* device, uint32_t id, uint32_t, const float value[4]) {
    GlContext* context = IGles3::Of(device);
    const char* name =
        id < SHADER_CONSTANTS ? ShaderGetConstantName(id) : DdiGr(device).GrDdiGetConstantName(id - SHADER_CONSTANTS);
    GLint location = name ? g_gl.glGetUniformLocation(context->shaderProgram->program, name) : -1;
    if (location >= 0) GlSetPixelUniform(context, (unsigned)location, value);
}

// The user plane clips through the projection, which maps depth to GL's range.
void GlFrustumChanged(DdiDevice* device, uint32_t, const float view[16], float projection[16]) {
    if (device->clipPlaneCount) DdiObliqueNearPlane(device, view, projection);
    DdiMatrixMultiply(projection, DEPTH_RANGE, projection);
}

void GlSetBumpMatrices(DdiDevice* device, unsigned count, const uint32_t* stageValues, const float* matrices) {
    GlContext* context = IGles3::Of(device);
    bool changed = false;
    for (unsigned stage = 0; stage < count; ++stage) {
        if (stageValues[stage] == 0xFFFFFFFF) continue;
        float* entryValue = context->shaderBlock.bumpEnvMat[stage];
        if (!memcmp(entryValue, matrices + 4 * stage, 4 * sizeof(float))) continue;
        memcpy(entryValue, matrices + 4 * stage, 4 * sizeof(float));
        changed = true;
    }
    if (changed) GlShaderUploadFragmentState(context);
}

void GlDrawGeometry(DdiDevice* device, const DdiDrawItem& item) {
    GlBufferBind(IGles3::Of(device), item);
    if (item.geometry.index) {
        uint32_t firstIndex, indexCount;
        DdiBufferAllocGetRange(item.geometry.index, &firstIndex, &indexCount);
        g_gl.glDrawElements(GL_TRIANGLES, (GLsizei)indexCount, GL_UNSIGNED_SHORT,
                            (const void*)(uintptr_t)(2 * firstIndex));
    } else {
        g_gl.glDrawArrays(GL_TRIANGLES, 0, (GLsizei)item.vertexCount);
    }
}

void GlDrawEnd(DdiDevice*) {}

void GlDrawResetState(GlContext* context) {
    DdiDrawResetState(context);
    context->drawCache = {};
    context->drawCache.depthFunc = GL_LESS;
    // The GL context outlives its surfaces: it is told the values the cache now holds.
    g_gl.glDepthFunc(GL_LESS);
    g_gl.glDepthMask(GL_TRUE);
    context->depthWriteOff = 0;
    g_gl.glDisable(GL_DEPTH_TEST);
    g_gl.glDisable(GL_POLYGON_OFFSET_FILL);
}
