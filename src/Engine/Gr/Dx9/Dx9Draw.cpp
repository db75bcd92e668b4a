#include <bit>
#include <cmath>
#include <cstring>

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/DdiBatch.h"
#include "Engine/Gr/Dx9/Dx9Local.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrLight.h"

namespace {

enum : uint32_t {
    RS_ZENABLE = 7,
    RS_ZWRITEENABLE = 14,
    RS_ZFUNC = 23,
    RS_FOGENABLE = 28,
    RS_TEXTUREFACTOR = 60,
    RS_AMBIENT = 139,
    RS_MULTISAMPLEANTIALIAS = 161,
    RS_COLORWRITEENABLE = 168,
    RS_DEPTHBIAS = 195,
    CMP_EQUAL = 3,
    CMP_LESSEQUAL = 4,
    CMP_ALWAYS = 8,
    TSS_BUMPENVMAT00 = 7,
};

constexpr uint32_t NO_REGISTER = 0xFFFFFFFF;
constexpr unsigned MAX_LIGHTS = 8;
constexpr unsigned ITEM_CONSTANT_BYTES = 20;

struct DrawItem {
    const uint8_t* item;
    const uint8_t* material;
    const uint8_t* shader;
    uint32_t preTransformed;
    IDx9::DxBufferAlloc* vertex;
    IDx9::DxBufferAlloc* index;
    uint32_t fvf;
    uint32_t vertexCount;
    int32_t next;
};

// Shared by every context: the back end runs on one thread and batches never interleave.
TArray<DrawItem> s_items;
int32_t s_first = -1;

class Draw {
public:
    explicit Draw(Dx9Context* context) : m_context(context), m_state(context->draw) {}
    void Build(const uint8_t* record);
    void Walk();
    void Finish();

private:
    bool DrawEntry(const DrawItem& entry);
    void BindMaterial(const DrawItem& entry);
    void GatherLights(const DrawItem& entry, uint32_t shaderFlags, uint32_t itemFlags);
    void SetRenderState(uint32_t* cached, uint32_t state, uint32_t value) {
        if (*cached == value) return;
        DX9_CHECK(m_context->device->SetRenderState((D3DRENDERSTATETYPE)state, value));
        *cached = value;
    }
    void SetDepthStates(uint32_t shaderFlags, uint32_t itemFlags);
    // Writes rows of a built-in constant into the registers the shader gave it, at most as many as it asked for.
    void SetConstant(unsigned id, const float* rows, unsigned registers) {
        uint32_t word = m_state.registerMap[id];
        if (word == NO_REGISTER) return;
        unsigned count = std::min(word >> 16, registers);
        for (unsigned i = 0; i < count; ++i)
            Dx9SetVertexConstant(m_context, (word & 0xFFFF) + i, rows + 4 * i);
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

    Dx9Context* m_context;
    Dx9DrawState& m_state;
    unsigned m_pass = 0;
    bool m_passChanged = false;
    unsigned m_draws = 0, m_materials = 0, m_materialPasses = 0;
};

void Draw::Build(const uint8_t* record) {
    s_first = DdiBatchBuild(record, &s_items,
                            [this](uint32_t command, const uint8_t* item, const uint8_t* shader, DrawItem* entry) {
                                Dx9Geometry geometry;
                                if (command == DDI_CMD_BATCH_DRAW_GEOSET)
                                    Dx9GeosetBuffers(m_context, item, ReadLe32(shader + 12), &geometry);
                                else
                                    Dx9DynasetOutput(m_context, item, &geometry);
                                uint32_t vertexCount = geometry.drawVertexCount;
                                if (geometry.vertex && (!geometry.index || !vertexCount)) {
                                    uint32_t first;
                                    Dx9BufferAllocGetRange(geometry.vertex, &first, &vertexCount);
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
                m_pass = 0;
                runStart = current;
            } else {
                current = runStart;
                entry = &s_items[(unsigned)current];
                ++m_pass;
            }
            bool last = true;
            if (!Dx9ShaderSelectPass(m_context, ReadLe32(selected + 8), m_pass, &m_state.pass, &last)) {
                lastPass = true;
                selected = nullptr;
                current = entry->next;
                continue;
            }
            lastPass = last;
            m_passChanged = true;
        }
        DrawEntry(*entry);
        if (m_context->driverError || m_context->devLost) break;
        current = entry->next;
    }
}

void Draw::BindMaterial(const DrawItem& entry) {
    const Dx9PassData& pass = m_state.pass;
    uint32_t textureIds[SHADER_MAX_STAGES];
    ASSERT(pass.samplerCount <= SHADER_MAX_STAGES);
    unsigned layerCount = 0;
    const uint32_t* layers = nullptr;
    if (entry.material) IDx9::Gr().GrDdiGetMaterial(ReadLe32(entry.material + 8), &layerCount, &layers);
    for (unsigned sampler = 0; sampler < pass.samplerCount; ++sampler) {
        int32_t layer = pass.textureMap[sampler];
        if (layer >= 0 && pass.fileLayers) {
            // A binary's layers come from its file: one the material lacks is no texture.
            if ((unsigned)layer >= layerCount) layer = -1;
        }
        if (layer >= 0) ASSERT((unsigned)layer < layerCount);
        textureIds[sampler] = layer < 0 ? DDI_INVALID_ID : layers[layer];
    }
    float priority = entry.material ? DdiReadFloat(entry.material + 12) : 0.0f;
    Dx9TexBindStages(m_context, pass.samplerCount, textureIds, priority);
    ++m_materialPasses;
    if (!m_pass) ++m_materials;
    m_state.material = entry.material;
    m_state.materialPass = m_pass;
    m_passChanged = false;
}

void Draw::GatherLights(const DrawItem& entry, uint32_t shaderFlags, uint32_t itemFlags) {
    m_state.dirCount = m_state.pointCount = 0;
    if (!(shaderFlags & DDI_SHADER_LIGHTING) || (entry.fvf & D3DFVF_DIFFUSE)) return;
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
        unsigned lightIndex = m_state.dirLights[i];
        ASSERT(lightIndex < arrsize(m_context->lights));
        const DdiLightSlot& light = m_context->lights[lightIndex];
        const float direction[4] = {light.position[0], light.position[1], light.position[2], 0.0f};
        SetConstant(SHADER_CONST_LIGHT_DIR_DIR + i, direction, 1);
        SetConstant(SHADER_CONST_LIGHT_DIR_DIFFUSE + i, light.color, 1);
    }
    for (unsigned i = 0; i < m_state.pointCount; ++i) {
        unsigned lightIndex = m_state.pointLights[i];
        ASSERT(lightIndex < arrsize(m_context->lights));
        const DdiLightSlot& light = m_context->lights[lightIndex];
        const float position[4] = {light.position[0], light.position[1], light.position[2], light.rangeScale};
        const float color[4] = {light.color[0], light.color[1], light.color[2], light.range};
        SetConstant(SHADER_CONST_LIGHT_PT_POS + i, position, 1);
        SetConstant(SHADER_CONST_LIGHT_PT_DIFFUSE + i, color, 1);
    }
}

void Draw::SetDepthStates(uint32_t shaderFlags, uint32_t itemFlags) {
    const Dx9PassData& pass = m_state.pass;
    uint32_t zFunc, zWrite, zEnable = 1;
    if (m_context->depthDisabled) {
        zFunc = CMP_ALWAYS;
        zWrite = 0;
    } else {
        zFunc = !m_pass || (pass.flags & SHADER_PASS_LATER_DEPTH_LESSEQUAL) ? CMP_LESSEQUAL
                : (itemFlags & DDI_ITEM_LATER_LESSEQUAL)                    ? CMP_LESSEQUAL
                                                                            : CMP_EQUAL;
        bool off = (shaderFlags & DDI_SHADER_NO_DEPTH_WRITES) ||
                   ((shaderFlags & DDI_SHADER_DEPTH_WRITE_RULE) &&
                    (!(shaderFlags & DDI_SHADER_DEPTH_WRITE_ALLOWED) || (itemFlags & DDI_ITEM_DEPTH_WRITE_RULE)));
        zWrite = off ? 0 : 1;
    }
    if ((shaderFlags & DDI_SHADER_DEPTH_WRITES_OFF) || (pass.flags & SHADER_PASS_DEPTH_WRITES_OFF)) zWrite = 0;
    if ((shaderFlags & DDI_SHADER_DEPTH_TEST_OFF) || (pass.flags & SHADER_PASS_DEPTH_TEST_OFF)) zEnable = 0;
    if (itemFlags & DDI_ITEM_DEPTH_EQUAL) zFunc = CMP_EQUAL;
    SetRenderState(&m_state.zFunc, RS_ZFUNC, zFunc);
    SetRenderState(&m_state.zWrite, RS_ZWRITEENABLE, zWrite);
    SetRenderState(&m_state.zEnable, RS_ZENABLE, zEnable);
    float bias = m_pass && (shaderFlags & DDI_SHADER_DEPTH_BIAS) ? -(float)m_pass / 65535.0f : 0.0f;
    SetRenderState(&m_state.depthBias, RS_DEPTHBIAS, std::bit_cast<uint32_t>(bias));
}

void Draw::SetTransforms(const DrawItem& entry) {
    const GrDdiCallbacks& gr = IDx9::Gr();
    uint32_t frustumId = ReadLe32(entry.item + DX9_ITEM_FRUSTUM);
    if (frustumId != m_state.frustumId) {
        m_state.frustumId = frustumId;
        float eye[3];
        gr.GrDdiFrustumGetMatrices(frustumId, m_state.view, m_state.projection, eye);
        m_state.cameraPosition[0] = eye[0];
        m_state.cameraPosition[1] = eye[1];
        m_state.cameraPosition[2] = eye[2];
        m_state.cameraPosition[3] = 1.0f;
        DdiMatrixMultiply(m_state.view, m_state.projection, m_state.viewProj);
        float inverse[16], inverseTranspose[16];
        DdiMatrixInverse(m_state.viewProj, inverse);
        DdiMatrixTranspose(inverse, inverseTranspose);
        if (m_context->adapter.compatFlags & COMPAT_NO_CLIP_PLANES) {
            if (m_context->clipPlaneCount) {
                ASSERT(m_context->clipPlaneCount == 1);
                // The user plane becomes the near plane: its clip-space form is the projection's third column.
                const float* p = m_context->clipPlanes[0].value;
                float oblique[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
                for (unsigned j = 0; j < 4; ++j)
                    oblique[4 * j + 2] = p[0] * inverseTranspose[j] + p[1] * inverseTranspose[4 + j] +
                                         p[2] * inverseTranspose[8 + j] + p[3] * inverseTranspose[12 + j];
                DdiMatrixMultiply(m_state.projection, oblique, m_state.projection);
                DdiMatrixMultiply(m_state.view, m_state.projection, m_state.viewProj);
            }
        } else if (Dx9GetClipFrustum(m_context) != frustumId) {
            Dx9SetClipFrustum(m_context, frustumId, inverseTranspose);
        }
    }
    SetMatrix(SHADER_CONST_VIEW, m_state.view, 4);
    SetMatrix(SHADER_CONST_PROJECTION, m_state.projection, 4);
    SetMatrix(SHADER_CONST_VIEW_PROJ, m_state.viewProj, 4);

    float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (!entry.preTransformed) {
        unsigned groupCount = 0;
        const float* groups = nullptr;
        gr.GrDdiModelGetGroupTransforms(ReadLe32(entry.item + DX9_ITEM_MODEL), ReadLe32(entry.item + DX9_ITEM_SUBMODEL),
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
                Dx9SetVertexConstant(m_context, (bones & 0xFFFF) + r, row);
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
    const Dx9PassData& pass = m_state.pass;
    if (!pass.pixelConstantCount) return;
    static const float ZERO[4] = {};
    uint32_t itemFlags = ReadLe32(entry.item + 24);
    const DdiLightSlot* firstDir =
        m_state.dirCount && !(itemFlags & DDI_ITEM_NO_DIR_LIGHTS) ? &m_context->lights[m_state.dirLights[0]] : nullptr;
    unsigned deviceCount = 0;
    const float* deviceValues = nullptr;
    IDx9::Gr().GrDdiGetConstants(m_context->deviceIndex, &deviceCount, &deviceValues);
    const uint8_t* itemConstants = (const uint8_t*)DdiReadAddress(entry.item + DDI_ITEM_CONSTANTS);
    unsigned itemCount = ReadLe32(entry.item + DDI_ITEM_CONSTANT_COUNT);
    for (unsigned i = 0; i < pass.pixelConstantCount; ++i) {
        uint32_t id = pass.pixelConstants[2 * i], reg = pass.pixelConstants[2 * i + 1] & 0xFFFF;
        float value[4] = {};
        switch (id) {
        case SHADER_CONST_LIGHT_AMBIENT: memcpy(value, m_state.ambient, sizeof value); break;
        case SHADER_CONST_LIGHT_DIR_DIFFUSE:
            if (firstDir) memcpy(value, firstDir->color, sizeof value);
            break;
        case SHADER_CONST_LIGHT_DIR_DIR:
            if (firstDir) memcpy(value, firstDir->position, 3 * sizeof(float));
            break;
        case SHADER_CONST_MODEL_COLOR: {
            uint32_t color = ReadLe32(entry.item + DDI_ITEM_COLOR);
            for (unsigned k = 0; k < 4; ++k)
                value[k] = (float)(color >> (k == 3 ? 24 : 16 - 8 * k) & 0xFF) / 255.0f;
            break;
        }
        case SHADER_CONST_HAZE_COLOR: memcpy(value, m_context->haze.color, sizeof value); break;
        default: {
            if (id < SHADER_CONSTANTS) continue;
            unsigned index = id - SHADER_CONSTANTS;
            const float* found = nullptr;
            unsigned low = 0, high = itemCount;
            while (low < high && !found) {
                unsigned middle = (low + high) / 2;
                uint32_t at = ReadLe32(itemConstants + middle * ITEM_CONSTANT_BYTES);
                if (at == index)
                    found = (const float*)(itemConstants + middle * ITEM_CONSTANT_BYTES + 4);
                else if (at < index)
                    low = middle + 1;
                else
                    high = middle;
            }
            if (!found && index < deviceCount) found = deviceValues + 4 * index;
            memcpy(value, found ? found : ZERO, sizeof value);
        }
        }
        Dx9SetPixelConstant(m_context, reg, value);
    }
}

void Draw::SetTexTransforms(const DrawItem& entry) {
    const Dx9PassData& pass = m_state.pass;
    uint32_t sourceCoords3d[7];
    ASSERT(pass.texCoordCount <= arrsize(sourceCoords3d));
    for (unsigned i = 0; i < pass.texCoordCount; ++i)
        sourceCoords3d[i] = (pass.texCoordWords[i] & VS_TEXGEN_TRANSFORM_3D) ? 1 : 0;
    const float* matrices = nullptr;
    IDx9::Gr().GrDdiModelGetTextureTransforms(ReadLe32(entry.item + DX9_ITEM_MODEL), pass.texCoordCount,
                                              pass.transformWords, sourceCoords3d, &matrices);
    for (unsigned i = 0; i < pass.texCoordCount; ++i)
        if (pass.transformWords[i] != 0xFFFFFFFF) SetMatrix(SHADER_CONST_TEX_TRANS + i, matrices + 16 * i, 4);
}

void Draw::SetPerturbation(const DrawItem& entry) {
    const Dx9PassData& pass = m_state.pass;
    uint32_t stageValues[SHADER_MAX_STAGES];
    unsigned count = std::min(pass.texCoordCount, SHADER_MAX_STAGES);
    for (unsigned stage = 0; stage < count; ++stage) {
        uint32_t word = pass.transformWords[stage];
        stageValues[stage] = word != 0xFFFFFFFF && (word & 0x100) ? word : 0xFFFFFFFF;
    }
    const float* matrices = nullptr;
    IDx9::Gr().GrDdiModelGetPerturbMatrices(ReadLe32(entry.item + DX9_ITEM_MODEL), count, stageValues, &matrices);
    for (unsigned stage = 0; stage < count; ++stage) {
        if (stageValues[stage] == 0xFFFFFFFF) continue;
        // The core writes (m00, m10, m01, m11); Direct3D's u' = 00·du + 10·dv, v' = 01·du + 11·dv takes them in
        // that order to draw the core's transform.
        const float* perturbMatrix = matrices + 4 * stage;
        for (unsigned k = 0; k < 4; ++k) {
            ASSERT(std::bit_cast<uint32_t>(perturbMatrix[k]) != 0xFFFFFFFF);
            ASSERT(fabsf(perturbMatrix[k]) <= 1.0f);
            DX9_CHECK(m_context->device->SetTextureStageState(stage, TSS_BUMPENVMAT00 + k,
                                                              std::bit_cast<uint32_t>(perturbMatrix[k])));
        }
    }
}

bool Draw::DrawEntry(const DrawItem& entry) {
    if (!entry.vertex) return false;
    Dx9Context* context = m_context;
    IDirect3DDevice9* device = context->device;
    const Dx9PassData& pass = m_state.pass;
    uint32_t shaderFlags = ReadLe32(entry.shader + 12);
    uint32_t itemFlags = ReadLe32(entry.item + 24);
    if (m_passChanged || entry.material != m_state.material || m_pass != m_state.materialPass) BindMaterial(entry);

    m_state.lightsGathered = 0;
    GatherLights(entry, shaderFlags, itemFlags);
    unsigned boneCount = 0;
    if ((entry.fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZB1) {
        const float* groups;
        IDx9::Gr().GrDdiModelGetGroupTransforms(ReadLe32(entry.item + DX9_ITEM_MODEL),
                                                ReadLe32(entry.item + DX9_ITEM_SUBMODEL), &boneCount, &groups);
    }
    const uint8_t* constants = (const uint8_t*)DdiReadAddress(entry.item + DDI_ITEM_CONSTANTS);
    if (!Dx9ShaderBindVertexShader(context, ReadLe32(entry.shader + 8), itemFlags, m_pass, entry.fvf, m_state.dirCount,
                                   m_state.pointCount, boneCount, constants,
                                   ReadLe32(entry.item + DDI_ITEM_CONSTANT_COUNT), m_state.registerMap))
        return false;
    if (m_state.lightsGathered) SetLightConstants();

    uint32_t colorWrite = (pass.flags & SHADER_PASS_NO_COLOR_WRITES)     ? 0
                          : (pass.flags & SHADER_PASS_ALPHA_WRITES_ONLY) ? 8
                                                                         : 15;
    SetRenderState(&m_state.colorWrite, RS_COLORWRITEENABLE, colorWrite);
    uint32_t color = ReadLe32(entry.item + DDI_ITEM_COLOR);
    if ((shaderFlags & DDI_SHADER_FACTOR_ZERO) && m_state.textureFactor != 0)
        SetRenderState(&m_state.textureFactor, RS_TEXTUREFACTOR, 0);
    else if ((shaderFlags & DDI_SHADER_FACTOR_ITEM_COLOR) && color != m_state.textureFactor)
        SetRenderState(&m_state.textureFactor, RS_TEXTUREFACTOR, color);
    if (m_state.registerMap[SHADER_CONST_MODEL_COLOR] != NO_REGISTER) {
        float value[4];
        for (unsigned k = 0; k < 4; ++k)
            value[k] = (float)(color >> (k == 3 ? 24 : 16 - 8 * k) & 0xFF) / 255.0f;
        SetConstant(SHADER_CONST_MODEL_COLOR, value, 1);
    }

    uint32_t flags = itemFlags | (context->haze.enabled ? 0u : (uint32_t)DDI_ITEM_NO_FOG);
    uint32_t changed = flags ^ m_state.itemFlags;
    if (changed & DDI_ITEM_NO_FOG)
        DX9_CHECK(device->SetRenderState((D3DRENDERSTATETYPE)RS_FOGENABLE, !(flags & DDI_ITEM_NO_FOG)));
    if ((changed & DDI_ITEM_NO_MULTISAMPLE) && context->multiSampleType != D3DMULTISAMPLE_NONE)
        DX9_CHECK(
            device->SetRenderState((D3DRENDERSTATETYPE)RS_MULTISAMPLEANTIALIAS, !(flags & DDI_ITEM_NO_MULTISAMPLE)));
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

    Dx9BufferSetStream(context, entry.vertex);
    uint32_t firstVertex, allocated;
    Dx9BufferAllocGetRange(entry.vertex, &firstVertex, &allocated);
    HRESULT result;
    if (entry.index) {
        Dx9BufferSetIndices(context, entry.index);
        uint32_t firstIndex, indexCount;
        Dx9BufferAllocGetRange(entry.index, &firstIndex, &indexCount);
        result = device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, (int32_t)firstVertex, 0, entry.vertexCount,
                                              firstIndex, indexCount / 3);
    } else {
        result = device->DrawPrimitive(D3DPT_TRIANGLELIST, firstVertex, entry.vertexCount / 3);
    }
    if (result == D3DERR_DRIVERINTERNALERROR)
        Dx9MarkDriverError(context);
    else if (FAILED(result))
        Dx9CheckFailed(result, __FILE__, __LINE__);
    ++m_draws;
    return true;
}

void Draw::Finish() {
    Dx9Context* context = m_context;
    IDirect3DDevice9* device = context->device;
    DX9_CHECK(device->SetStreamSource(0, nullptr, 0, 0));
    DX9_CHECK(device->SetIndices(nullptr));
    context->streamBuffer = nullptr;
    context->streamStride = 0;
    context->indexBuffer = nullptr;
    context->drawInBatch = 0;
    Dx9TexUnbindStages(context);
    DX9_CHECK(device->SetPixelShader(nullptr));
    DX9_CHECK(device->SetVertexShader(nullptr));
    context->pixelShader = nullptr;
    context->vertexShader = nullptr;
    m_state.material = nullptr;
    m_state.materialPass = 0;
    m_state.frustumId = DDI_INVALID_ID;
    const GrDdiCallbacks& gr = IDx9::Gr();
    gr.GrDdiPerfAddCounter(GR_COUNTER_DRAW_CALLS, m_draws);
    gr.GrDdiPerfAddCounter(GR_COUNTER_MATERIALS, m_materials);
    gr.GrDdiPerfAddCounter(GR_COUNTER_MATERIAL_PASSES, m_materialPasses);
}

} // namespace

void Dx9DrawResetState(Dx9Context* context) {
    Dx9DrawState& state = context->draw;
    state = {};
    state.cameraPosition[3] = 1.0f;
    state.colorWrite = 0xFFFFFFFF;
    state.textureFactor = 0xFFFFFFFF;
    state.zFunc = CMP_LESSEQUAL;
    state.zWrite = 1;
    state.zEnable = 1;
    state.frustumId = DDI_INVALID_ID;
    // The device's reset state: fog off, multisampling on.
    state.itemFlags = DDI_ITEM_NO_FOG;
}

unsigned Dx9DrawBatch(Dx9Context* context, const uint8_t* record) {
    ASSERT(context->device);
    unsigned status = Dx9BeginScene(context);
    if (status) return status;
    if (context->devLost) return DDI_RESULT_LOST;
    uint32_t ambient = ReadLe32(record + 8);
    if (ambient != context->draw.ambientWord) {
        DX9_CHECK(context->device->SetRenderState(D3DRS_AMBIENT, ambient));
        context->draw.ambientWord = ambient;
    }
    Draw draw(context);
    draw.Build(record);
    if (s_first < 0) return DDI_RESULT_OK;
    if (context->driverError) return DDI_RESULT_DRIVER_ERROR;
    context->drawInBatch = 1;
    draw.Walk();
    draw.Finish();
    return context->driverError ? DDI_RESULT_DRIVER_ERROR : DDI_RESULT_OK;
}
