// Draw batches on OpenGL ES 3: the item list and pass loop of the Direct3D 9 back end, with its render states,
// constants and draws turned into GL state, uniforms and the fragment block.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/DdiBatch.h"
#include "Engine/Gr/Gles3/GlLocal.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrLight.h"

namespace {

constexpr unsigned DEPTH_UNIT = 8;

constexpr uint32_t NO_REGISTER = 0xFFFFFFFF;
constexpr unsigned MAX_LIGHTS = 8;

struct DrawItem {
    const uint8_t* item;
    const uint8_t* material;
    const uint8_t* shader;
    uint32_t preTransformed;
    IGles3::GlBufferAlloc* vertex;
    IGles3::GlBufferAlloc* index;
    uint32_t fvf;
    uint32_t vertexCount;
    int32_t next;
};

// Shared by every context: the back end runs on one thread and batches never interleave.
TArray<DrawItem> s_items;
int32_t s_first = -1;

// Maps depth 0..w, as the core's projections give it, to GL's -w..w.
constexpr float DEPTH_RANGE[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, -1, 1};

void Color(float out[4], uint32_t argb) {
    for (unsigned k = 0; k < 4; ++k)
        out[k] = (float)(argb >> (k == 3 ? 24 : 16 - 8 * k) & 0xFF) / 255.0f;
}

class Draw {
public:
    explicit Draw(GlContext* context) : m_context(context), m_state(context->draw) {}
    void Build(const uint8_t* record);
    void Walk();
    void Finish();

private:
    bool DrawEntry(const DrawItem& entry);
    void BindMaterial(const DrawItem& entry);
    void GatherLights(const DrawItem& entry, uint32_t shaderFlags, uint32_t itemFlags);
    void SetDepthStates(uint32_t shaderFlags, uint32_t itemFlags);
    // Writes rows of a built-in constant into the uniform the shader gave it, at most as many as it declared.
    void SetConstant(unsigned id, const float* rows, unsigned registers) {
        uint32_t word = m_state.registerMap[id];
        if (word == NO_REGISTER) return;
        GlSetVertexUniforms(m_context, std::min(word >> 16, registers) << 16 | (word & 0xFFFF), rows);
    }
    // A row-vector matrix into registers: register k is column k.
    void SetMatrix(unsigned id, const float m[16], unsigned registers) {
        float columns[16];
        DdiMatrixTranspose(m, columns);
        SetConstant(id, columns, registers);
    }
    void SetLightConstants();
    void SetTransforms(const DrawItem& entry);
    void SetPixelConstants(const DrawItem& entry);
    void SetTexTransforms(const DrawItem& entry);
    void SetPerturbation(const DrawItem& entry);

    GlContext* m_context;
    GlDrawState& m_state;
    bool m_passChanged = false;
    unsigned m_draws = 0, m_materials = 0, m_materialPasses = 0;
};

void Draw::Build(const uint8_t* record) {
    s_first = DdiBatchBuild(record, &s_items,
                            [this](uint32_t command, const uint8_t* item, const uint8_t* shader, DrawItem* entry) {
                                GlGeometry geometry;
                                if (command == DDI_CMD_BATCH_DRAW_GEOSET)
                                    GlGeosetBuffers(m_context, item, ReadLe32(shader + 12), &geometry);
                                else
                                    GlDynasetOutput(m_context, item, &geometry);
                                uint32_t vertexCount = geometry.drawVertexCount;
                                if (geometry.vertex && (!geometry.index || !vertexCount)) {
                                    uint32_t first;
                                    GlBufferAllocGetRange(geometry.vertex, &first, &vertexCount);
                                }
                                entry->preTransformed = geometry.cpuTransformed;
                                entry->vertex = geometry.vertex;
                                entry->index = geometry.index;
                                entry->fvf = geometry.fvf;
                                entry->vertexCount = vertexCount;
                            });
}

void Draw::Walk() {
    const uint8_t* selected = nullptr;
    bool lastPass = true;
    int32_t runStart = -1;
    for (int32_t current = s_first;;) {
        const DrawItem* entry = current >= 0 ? &s_items[(unsigned)current] : nullptr;
        ASSERT(!entry || entry->item);
        ASSERT(!entry || entry->shader);
        if (!entry || entry->shader != selected) {
            if (lastPass) {
                if (!entry) break;
                selected = entry->shader;
                m_state.pass = 0;
                runStart = current;
            } else {
                current = runStart;
                entry = &s_items[(unsigned)current];
                ++m_state.pass;
            }
            bool last = true;
            uint32_t shaderId = ReadLe32(selected + 8);
            m_state.shader = GlShaderGet(m_context, shaderId);
            if (!GlShaderSelectPass(m_context, shaderId, m_state.pass, &m_state.passData, &last)) {
                lastPass = true;
                selected = nullptr;
                current = entry->next;
                continue;
            }
            lastPass = last;
            m_passChanged = true;
        }
        DrawEntry(*entry);
        if (m_context->devLost) break;
        current = entry->next;
    }
}

void Draw::BindMaterial(const DrawItem& entry) {
    const GlPassData& pass = m_state.passData;
    uint32_t textureIds[SHADER_MAX_STAGES];
    ASSERT(pass.samplerCount <= SHADER_MAX_STAGES);
    unsigned layerCount = 0;
    const uint32_t* layers = nullptr;
    if (entry.material) IGles3::Gr().GrDdiGetMaterial(ReadLe32(entry.material + 8), &layerCount, &layers);
    for (unsigned sampler = 0; sampler < pass.samplerCount; ++sampler) {
        int32_t layer = pass.textureMap[sampler];
        // A binary's layers come from its file: one the material lacks is no texture.
        if (layer >= 0 && pass.fileLayers && (unsigned)layer >= layerCount) layer = -1;
        if (layer >= 0) ASSERT((unsigned)layer < layerCount);
        textureIds[sampler] = layer < 0 ? DDI_INVALID_ID : layers[layer];
    }
    float priority = entry.material ? DdiReadFloat(entry.material + 12) : 0.0f;
    GlTexBindStages(m_context, pass.samplerCount, textureIds, priority);
    ++m_materialPasses;
    if (!m_state.pass) ++m_materials;
    m_state.material = entry.material;
    m_state.materialPass = m_state.pass;
    m_passChanged = false;
}

void Draw::GatherLights(const DrawItem& entry, uint32_t shaderFlags, uint32_t itemFlags) {
    m_state.dirCount = m_state.pointCount = 0;
    if (!(shaderFlags & DDI_SHADER_LIGHTING) || (entry.fvf & GR_FVF_DIFFUSE)) return;
    memset(m_state.ambient, 0, sizeof m_state.ambient);
    uint32_t mask = ReadLe32(entry.item + DDI_ITEM_LIGHT_MASK);
    for (unsigned slot = DDI_LIGHT_SLOTS; slot-- > 0;) {
        if (!(mask >> slot & 1)) continue;
        const DdiLightSlot& light = m_context->lights[slot];
        if (light.type == GR_LIGHT_DIRECTIONAL) {
            if (m_state.dirCount < MAX_LIGHTS && !(itemFlags & DDI_ITEM_NO_DIR_LIGHTS))
                m_state.dirLights[m_state.dirCount++] = slot;
        } else if (light.type == GR_LIGHT_OMNI) {
            if (m_state.pointCount < MAX_LIGHTS) m_state.pointLights[m_state.pointCount++] = slot;
        } else {
            ASSERT((light.type == GR_LIGHT_DIRECTIONAL) || (light.type == GR_LIGHT_OMNI));
        }
        for (unsigned k = 0; k < 4; ++k)
            m_state.ambient[k] += light.ambient[k];
    }
    m_state.lightsGathered = 1;
}

void Draw::SetLightConstants() {
    SetConstant(SHADER_CONST_LIGHT_AMBIENT, m_state.ambient, 1);
    static const float ZERO[4] = {};
    if (!m_state.dirCount) {
        SetConstant(SHADER_CONST_LIGHT_DIR_DIR, ZERO, 1);
        SetConstant(SHADER_CONST_LIGHT_DIR_DIFFUSE, ZERO, 1);
    }
    for (unsigned i = 0; i < m_state.dirCount; ++i) {
        const DdiLightSlot& light = m_context->lights[m_state.dirLights[i]];
        const float direction[4] = {light.position[0], light.position[1], light.position[2], 0.0f};
        SetConstant(SHADER_CONST_LIGHT_DIR_DIR + i, direction, 1);
        SetConstant(SHADER_CONST_LIGHT_DIR_DIFFUSE + i, light.color, 1);
    }
    for (unsigned i = 0; i < m_state.pointCount; ++i) {
        const DdiLightSlot& light = m_context->lights[m_state.pointLights[i]];
        const float position[4] = {light.position[0], light.position[1], light.position[2], light.rangeScale};
        const float color[4] = {light.color[0], light.color[1], light.color[2], light.range};
        SetConstant(SHADER_CONST_LIGHT_PT_POS + i, position, 1);
        SetConstant(SHADER_CONST_LIGHT_PT_DIFFUSE + i, color, 1);
    }
}

void Draw::SetDepthStates(uint32_t shaderFlags, uint32_t itemFlags) {
    GlContext* context = m_context;
    const GlPassData& pass = m_state.passData;
    unsigned passIndex = m_state.pass;
    GLenum function;
    bool write, test = true;
    if (context->depthDisabled) {
        function = GL_ALWAYS;
        write = false;
    } else {
        function =
            !passIndex || (pass.flags & SHADER_PASS_LATER_DEPTH_LESSEQUAL) || (itemFlags & DDI_ITEM_LATER_LESSEQUAL)
                ? GL_LEQUAL
                : GL_EQUAL;
        write = !((shaderFlags & DDI_SHADER_NO_DEPTH_WRITES) ||
                  ((shaderFlags & DDI_SHADER_DEPTH_WRITE_RULE) &&
                   (!(shaderFlags & DDI_SHADER_DEPTH_WRITE_ALLOWED) || (itemFlags & DDI_ITEM_DEPTH_WRITE_RULE))));
    }
    if ((shaderFlags & DDI_SHADER_DEPTH_WRITES_OFF) || (pass.flags & SHADER_PASS_DEPTH_WRITES_OFF)) write = false;
    if ((shaderFlags & DDI_SHADER_DEPTH_TEST_OFF) || (pass.flags & SHADER_PASS_DEPTH_TEST_OFF)) test = false;
    if (itemFlags & DDI_ITEM_DEPTH_EQUAL) function = GL_EQUAL;
    if (function != m_state.depthFunc) {
        g_gl.glDepthFunc(function);
        m_state.depthFunc = function;
    }
    // The clear turns depth writes on behind the draw's back and says so here.
    if (write == (context->depthWriteOff != 0)) {
        g_gl.glDepthMask(write ? GL_TRUE : GL_FALSE);
        context->depthWriteOff = !write;
    }
    if (test != (m_state.depthTest != 0)) {
        if (test)
            g_gl.glEnable(GL_DEPTH_TEST);
        else
            g_gl.glDisable(GL_DEPTH_TEST);
        m_state.depthTest = test;
    }
    float bias = passIndex && (shaderFlags & DDI_SHADER_DEPTH_BIAS) ? -(float)passIndex : 0.0f;
    if (bias != m_state.depthBias) {
        if (bias != 0.0f) {
            g_gl.glEnable(GL_POLYGON_OFFSET_FILL);
            g_gl.glPolygonOffset(1.0f, bias);
        } else {
            g_gl.glDisable(GL_POLYGON_OFFSET_FILL);
        }
        m_state.depthBias = bias;
    }
    // Drawing to the back buffer after a render target with depth: fragments behind that depth are dropped.
    float depthRead = test && !context->framebufferBound && context->depthTexture ? 1.0f : 0.0f;
    if (depthRead != context->shaderBlock.discardSettings[2]) {
        context->shaderBlock.discardSettings[2] = depthRead;
        GlShaderUploadFragmentState(context);
        GlTexBindUnit(context, DEPTH_UNIT, DDI_TEXTURE_2D, depthRead != 0.0f ? context->depthTexture : 0);
    }
}

void Draw::SetTransforms(const DrawItem& entry) {
    const GrDdiCallbacks& gr = IGles3::Gr();
    uint32_t frustumId = ReadLe32(entry.item + GL_ITEM_FRUSTUM);
    if (frustumId != m_state.frustumId) {
        m_state.frustumId = frustumId;
        float eye[3];
        gr.GrDdiFrustumGetMatrices(frustumId, m_state.view, m_state.projection, eye);
        m_state.cameraPosition[0] = eye[0];
        m_state.cameraPosition[1] = eye[1];
        m_state.cameraPosition[2] = eye[2];
        m_state.cameraPosition[3] = 1.0f;
        if (m_context->clipPlaneCount) {
            ASSERT(m_context->clipPlaneCount == 1);
            // The user plane becomes the near plane: its clip-space form is the projection's third column.
            float viewProj[16], inverse[16], inverseTranspose[16];
            DdiMatrixMultiply(m_state.view, m_state.projection, viewProj);
            DdiMatrixInverse(viewProj, inverse);
            DdiMatrixTranspose(inverse, inverseTranspose);
            const float* p = m_context->clipPlanes[0].value;
            float oblique[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
            for (unsigned j = 0; j < 4; ++j)
                oblique[4 * j + 2] = p[0] * inverseTranspose[j] + p[1] * inverseTranspose[4 + j] +
                                     p[2] * inverseTranspose[8 + j] + p[3] * inverseTranspose[12 + j];
            DdiMatrixMultiply(m_state.projection, oblique, m_state.projection);
        }
        DdiMatrixMultiply(m_state.projection, DEPTH_RANGE, m_state.projection);
        DdiMatrixMultiply(m_state.view, m_state.projection, m_state.viewProj);
    }
    SetMatrix(SHADER_CONST_VIEW, m_state.view, 4);
    SetMatrix(SHADER_CONST_PROJECTION, m_state.projection, 4);
    SetMatrix(SHADER_CONST_VIEW_PROJ, m_state.viewProj, 4);

    float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (!entry.preTransformed) {
        unsigned groupCount = 0;
        const float* groups = nullptr;
        gr.GrDdiModelGetGroupTransforms(ReadLe32(entry.item + GL_ITEM_MODEL), ReadLe32(entry.item + GL_ITEM_SUBMODEL),
                                        &groupCount, &groups);
        ASSERT(groupCount);
        // Each group's rows, one per output coordinate, are the columns of the core's transposed matrix.
        uint32_t bones = m_state.registerMap[SHADER_CONST_BONES];
        if (bones != NO_REGISTER) {
            unsigned registers = std::min(bones >> 16, 3 * groupCount);
            for (unsigned r = 0; r < registers; ++r) {
                const float* group = groups + 16 * (r / 3);
                unsigned k = r % 3;
                const float row[4] = {group[k], group[4 + k], group[8 + k], group[12 + k]};
                GlSetVertexUniform(m_context, (bones & 0xFFFF) + r, row);
            }
        }
        memcpy(world, groups, sizeof world);
    }
    SetConstant(SHADER_CONST_CAMERA_POSITION, m_state.cameraPosition, 1);
    SetMatrix(SHADER_CONST_WORLD, world, 4);
    float worldView[16], worldViewProj[16];
    DdiMatrixMultiply(world, m_state.view, worldView);
    DdiMatrixMultiply(worldView, m_state.projection, worldViewProj);
    SetMatrix(SHADER_CONST_WORLD_VIEW, worldView, 4);
    SetMatrix(SHADER_CONST_WORLD_VIEW_PROJ, worldViewProj, 4);
}

void Draw::SetPixelConstants(const DrawItem& entry) {
    const GlPassData& pass = m_state.passData;
    if (!pass.pixelConstantCount) return;
    static const float ZERO[4] = {};
    const GrDdiCallbacks& gr = IGles3::Gr();
    uint32_t itemFlags = ReadLe32(entry.item + DDI_ITEM_FLAGS);
    const DdiLightSlot* firstDir =
        m_state.dirCount && !(itemFlags & DDI_ITEM_NO_DIR_LIGHTS) ? &m_context->lights[m_state.dirLights[0]] : nullptr;
    const uint8_t* itemConstants = (const uint8_t*)DdiReadAddress(entry.item + DDI_ITEM_CONSTANTS);
    unsigned itemCount = ReadLe32(entry.item + DDI_ITEM_CONSTANT_COUNT);
    GLuint program = m_context->shaderProgram->program;
    for (unsigned i = 0; i < pass.pixelConstantCount; ++i) {
        uint32_t id = pass.pixelConstants[2 * i];
        const char* name =
            id < SHADER_CONSTANTS ? ShaderGetConstantName(id) : gr.GrDdiGetConstantName(id - SHADER_CONSTANTS);
        GLint location = name ? g_gl.glGetUniformLocation(program, name) : -1;
        if (location < 0) continue;
        float value[4] = {};
        switch (id) {
        case SHADER_CONST_LIGHT_AMBIENT: memcpy(value, m_state.ambient, sizeof value); break;
        case SHADER_CONST_LIGHT_DIR_DIFFUSE:
            if (firstDir) memcpy(value, firstDir->color, sizeof value);
            break;
        case SHADER_CONST_LIGHT_DIR_DIR:
            if (firstDir) memcpy(value, firstDir->position, 3 * sizeof(float));
            break;
        case SHADER_CONST_MODEL_COLOR: Color(value, ReadLe32(entry.item + DDI_ITEM_COLOR)); break;
        case SHADER_CONST_HAZE_COLOR: memcpy(value, m_context->haze.color, sizeof value); break;
        default: {
            if (id < SHADER_CONSTANTS) continue;
            const float* found = GlShaderMaterialConstant(m_context, id - SHADER_CONSTANTS, itemConstants, itemCount);
            memcpy(value, found ? found : ZERO, sizeof value);
        }
        }
        GlSetPixelUniform(m_context, (unsigned)location, value);
    }
}

void Draw::SetTexTransforms(const DrawItem& entry) {
    const GlPassData& pass = m_state.passData;
    uint32_t sourceCoords3d[SHADER_MAX_STAGES];
    ASSERT(pass.texCoordCount <= arrsize(sourceCoords3d));
    for (unsigned i = 0; i < pass.texCoordCount; ++i)
        sourceCoords3d[i] = (pass.texCoordWords[i] & VS_TEXGEN_TRANSFORM_3D) ? 1 : 0;
    const float* matrices = nullptr;
    IGles3::Gr().GrDdiModelGetTextureTransforms(ReadLe32(entry.item + GL_ITEM_MODEL), pass.texCoordCount,
                                                pass.transformWords, sourceCoords3d, &matrices);
    for (unsigned i = 0; i < pass.texCoordCount; ++i)
        if (pass.transformWords[i] != 0xFFFFFFFF) SetMatrix(SHADER_CONST_TEX_TRANS + i, matrices + 16 * i, 4);
}

void Draw::SetPerturbation(const DrawItem& entry) {
    const GlPassData& pass = m_state.passData;
    uint32_t stageValues[SHADER_MAX_STAGES];
    unsigned count = std::min(pass.texCoordCount, SHADER_MAX_STAGES);
    for (unsigned stage = 0; stage < count; ++stage) {
        uint32_t word = pass.transformWords[stage];
        stageValues[stage] = word != 0xFFFFFFFF && (word & 0x100) ? word : 0xFFFFFFFF;
    }
    const float* matrices = nullptr;
    IGles3::Gr().GrDdiModelGetPerturbMatrices(ReadLe32(entry.item + GL_ITEM_MODEL), count, stageValues, &matrices);
    bool changed = false;
    for (unsigned stage = 0; stage < count; ++stage) {
        if (stageValues[stage] == 0xFFFFFFFF) continue;
        // The core writes (m00, m10, m01, m11): in Direct3D's order, which the shaders read, that draws the core's
        // transform.
        const float* perturbMatrix = matrices + 4 * stage;
        ASSERT(std::bit_cast<uint32_t>(perturbMatrix[0]) != 0xFFFFFFFF);
        for (unsigned k = 0; k < 4; ++k)
            ASSERT(fabsf(perturbMatrix[k]) <= 1.0f);
        float* entryValue = m_context->shaderBlock.bumpEnvMat[stage];
        if (!memcmp(entryValue, perturbMatrix, 4 * sizeof(float))) continue;
        memcpy(entryValue, perturbMatrix, 4 * sizeof(float));
        changed = true;
    }
    if (changed) GlShaderUploadFragmentState(m_context);
}

bool Draw::DrawEntry(const DrawItem& entry) {
    if (!entry.vertex) return false;
    GlContext* context = m_context;
    const GlPassData& pass = m_state.passData;
    uint32_t shaderFlags = ReadLe32(entry.shader + 12);
    uint32_t itemFlags = ReadLe32(entry.item + DDI_ITEM_FLAGS);
    if (m_passChanged || entry.material != m_state.material || m_state.pass != m_state.materialPass)
        BindMaterial(entry);

    m_state.lightsGathered = 0;
    GatherLights(entry, shaderFlags, itemFlags);
    unsigned boneCount = 0;
    if (entry.fvf & GR_FVF_GROUP) {
        const float* groups;
        IGles3::Gr().GrDdiModelGetGroupTransforms(ReadLe32(entry.item + GL_ITEM_MODEL),
                                                  ReadLe32(entry.item + GL_ITEM_SUBMODEL), &boneCount, &groups);
    }
    const uint8_t* constants = (const uint8_t*)DdiReadAddress(entry.item + DDI_ITEM_CONSTANTS);
    GlShaderBindProgram(context, ReadLe32(entry.shader + 8), itemFlags, m_state.pass, entry.fvf, m_state.dirCount,
                        m_state.pointCount, boneCount, constants, ReadLe32(entry.item + DDI_ITEM_CONSTANT_COUNT),
                        m_state.registerMap);
    if (m_state.lightsGathered) SetLightConstants();

    uint32_t colorMask = (pass.flags & SHADER_PASS_NO_COLOR_WRITES)     ? 0
                         : (pass.flags & SHADER_PASS_ALPHA_WRITES_ONLY) ? 8
                                                                        : 15;
    if (colorMask != m_state.colorMask) {
        g_gl.glColorMask(colorMask & 1 ? GL_TRUE : GL_FALSE, colorMask & 2 ? GL_TRUE : GL_FALSE,
                         colorMask & 4 ? GL_TRUE : GL_FALSE, colorMask & 8 ? GL_TRUE : GL_FALSE);
        m_state.colorMask = colorMask;
    }
    uint32_t color = ReadLe32(entry.item + DDI_ITEM_COLOR);
    if ((shaderFlags & DDI_SHADER_FACTOR_ZERO) && m_state.textureFactor != 0) {
        GlShaderSetRenderState(context, GL_RS_TEXTUREFACTOR, 0);
        m_state.textureFactor = 0;
    } else if ((shaderFlags & DDI_SHADER_FACTOR_ITEM_COLOR) && color != m_state.textureFactor) {
        GlShaderSetRenderState(context, GL_RS_TEXTUREFACTOR, color);
        m_state.textureFactor = color;
    }
    if (m_state.registerMap[SHADER_CONST_MODEL_COLOR] != NO_REGISTER) {
        float value[4];
        Color(value, color);
        SetConstant(SHADER_CONST_MODEL_COLOR, value, 1);
    }

    uint32_t flags = itemFlags | (context->haze.enabled ? 0u : (uint32_t)DDI_ITEM_NO_FOG);
    if ((flags ^ m_state.itemFlags) & DDI_ITEM_NO_FOG)
        GlShaderSetRenderState(context, GL_RS_FOGENABLE, !(flags & DDI_ITEM_NO_FOG));
    m_state.itemFlags = flags;

    SetDepthStates(shaderFlags, itemFlags);
    SetConstant(SHADER_CONST_HAZE_COLOR, context->haze.color, 1);
    SetConstant(SHADER_CONST_HAZE_HEIGHT, context->haze.fade, 1);
    SetConstant(SHADER_CONST_HAZE_PARAMS, context->haze.range, 1);
    SetTransforms(entry);
    SetPixelConstants(entry);
    if (m_state.registerMap[SHADER_CONST_TIME] != NO_REGISTER) {
        // Seconds cycling through eight hours.
        float seconds = (float)(TimeGetFileTime() % 288000000000ull) / 10000000.0f;
        const float time[4] = {seconds, seconds, seconds, seconds};
        SetConstant(SHADER_CONST_TIME, time, 1);
    }
    if (pass.flags & SHADER_PASS_TEX_TRANSFORMS) SetTexTransforms(entry);
    if (pass.flags & SHADER_PASS_PERTURBATION) SetPerturbation(entry);

    GlBufferBind(context, entry.item, entry.vertex, entry.index);
    if (entry.index) {
        uint32_t firstIndex, indexCount;
        GlBufferAllocGetRange(entry.index, &firstIndex, &indexCount);
        g_gl.glDrawElements(GL_TRIANGLES, (GLsizei)indexCount, GL_UNSIGNED_SHORT,
                            (const void*)(uintptr_t)(2 * firstIndex));
    } else {
        g_gl.glDrawArrays(GL_TRIANGLES, 0, (GLsizei)entry.vertexCount);
    }
    ++m_draws;
    return true;
}

void Draw::Finish() {
    GlContext* context = m_context;
    context->drawInBatch = 0;
    GlTexUnbindStages(context);
    m_state.material = nullptr;
    m_state.materialPass = 0;
    m_state.frustumId = DDI_INVALID_ID;
    m_state.shader = nullptr;
    const GrDdiCallbacks& gr = IGles3::Gr();
    gr.GrDdiPerfAddCounter(GR_COUNTER_DRAW_CALLS, m_draws);
    gr.GrDdiPerfAddCounter(GR_COUNTER_MATERIALS, m_materials);
    gr.GrDdiPerfAddCounter(GR_COUNTER_MATERIAL_PASSES, m_materialPasses);
}

} // namespace

void GlDrawResetState(GlContext* context) {
    GlDrawState& state = context->draw;
    state = {};
    state.cameraPosition[3] = 1.0f;
    state.colorMask = 0xFFFFFFFF;
    state.textureFactor = 0xFFFFFFFF;
    state.depthFunc = GL_LESS;
    state.frustumId = DDI_INVALID_ID;
    state.itemFlags = DDI_ITEM_NO_FOG; // as the state reset leaves fog
    // The GL context outlives its surfaces: it is told the values the cache now holds.
    g_gl.glDepthFunc(GL_LESS);
    g_gl.glDepthMask(GL_TRUE);
    context->depthWriteOff = 0;
    g_gl.glDisable(GL_DEPTH_TEST);
    g_gl.glDisable(GL_POLYGON_OFFSET_FILL);
}

unsigned GlDrawBatch(GlContext* context, const uint8_t* record) {
    ASSERT(context->devContext);
    if (context->devLost) return DDI_RESULT_LOST;
    Draw draw(context);
    draw.Build(record);
    if (s_first < 0) return DDI_RESULT_OK;
    context->drawInBatch = 1;
    draw.Walk();
    draw.Finish();
    return context->devLost ? DDI_RESULT_LOST : DDI_RESULT_OK;
}
