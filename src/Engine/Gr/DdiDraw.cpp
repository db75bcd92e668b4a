/*
 * Turns one draw batch record into draws on the back end's API. Build flattens the nested records
 * into linked items in a shared array, and a Draw object walks that chain, repeating each run of
 * items that share a shader record once per shader pass. For each item it settles textures, lights
 * and states, binds the vertex shader, then writes the constants that shader reads and draws. The
 * device's draw state carries the bound material, the frustum matrices and the register map from
 * item to item, and finishing the batch drops what must not outlive it.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "Base/Rtl/Time.h"
#include "Engine/Gr/DdiLocal.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrLight.h"

namespace {

constexpr uint32_t NO_REGISTER = 0xFFFFFFFF;
// Equals the length of dirLights and pointLights in DdiDrawState; a larger value would let
// GatherLights write past them.
constexpr unsigned MAX_LIGHTS = 8;

// Shared by every context: the back ends run on one thread and batches never interleave.
TArray<DdiDrawItem> s_items;
// Items are linked by index, not by pointer, because the array may move its storage while it
// grows.
int32_t s_first = -1;

// Unpacks alpha-high colour into red, green, blue, alpha order with shifts of 16, 8, 0 and 24. For
// example 0x80FF0000 becomes 1, 0, 0 and about 0.502.
void Color(float out[4], uint32_t argb) {
    for (unsigned k = 0; k < 4; ++k)
        out[k] = (float)(argb >> (k == 3 ? 24 : 16 - 8 * k) & 0xFF) / 255.0f;
}

// The item's buffers, and the vertices it draws.
void Resolve(DdiDevice* device, DdiDrawItem* entry) {
    DdiGeometry& geometry = entry->geometry;
    if (entry->dynaset)
        DdiDynasetOutput(device, entry->draw, &geometry);
    else
        DdiGeosetBuffers(device, entry->draw, entry->shaderFields.flags, &geometry);
    uint32_t vertexCount = geometry.drawVertexCount;
    // The geometry's own count stands only for an indexed draw that gives one. Otherwise the count
    // comes from the vertex allocation's range, whose first vertex is not needed here.
    if (geometry.vertex && (!geometry.index || !vertexCount)) {
        uint32_t first;
        DdiBufferAllocGetRange(geometry.vertex, &first, &vertexCount);
    }
    entry->vertexCount = vertexCount;
    entry->fvf = geometry.fvf;
}

// The items of one batch record, and the index of the first to draw (-1 for none). Items keep the order of their
// groups; within a group they are chained by vertex format, so that the back end switches its vertex layout as
// seldom as it can.
int32_t Build(DdiDevice* device, const uint8_t* batch, const DdiCmdDrawBatch& header) {
    struct Chain {
        int32_t head, tail;
        uint32_t fvf;
    };
    TArray<DdiDrawItem>* items = &s_items;
    items->Trunc(0);
    items->SetGrowthStep(256);
    int32_t first = -1;
    // The first three chains hold one vertex format each, and the fourth takes every format that
    // finds no place in them.
    Chain chains[4];
    int32_t lastTail = -1;
    auto reset = [&chains] {
        for (Chain& chain : chains)
            chain = {-1, -1, 0};
    };
    // Joins the group's chains, in chain order, to the end of the list built so far, then empties
    // them for the next group. The first non-empty chain of the batch gives the list its head.
    auto flush = [&] {
        for (Chain& chain : chains) {
            if (chain.head < 0) continue;
            if (lastTail < 0)
                first = chain.head;
            else
                (*items)[(unsigned)lastTail].next = chain.head;
            lastTail = chain.tail;
        }
        reset();
    };
    reset();
    // The nested records follow the batch's own record, while header.bytes counts from the start
    // of that record, so both ends are measured from batch.
    const uint8_t* curr = batch + DdiRecordBytes<DdiCmdDrawBatch>();
    const uint8_t* term = batch + header.bytes;
    // One working item serves the whole batch. Shader and texture set records only update it, so
    // each draw record inherits the latest of both, and Add stores a copy of that state.
    DdiDrawItem entry = {};
    entry.next = -1;
    bool anyItem = false;
    uint32_t group = 0;
    while (curr < term) {
        DdiHeader record = DdiReadHeader(curr);
        if (record.cmd == DDI_CMD_BATCH_SHADER) {
            // A batch may end right after it: it draws nothing.
            entry.shader = curr;
            DdiRead(curr, &entry.shaderFields);
        } else if (record.cmd == DDI_CMD_BATCH_TEXTURE_SET) {
            entry.material = curr;
            DdiRead(curr, &entry.materialFields);
        } else {
            DdiRead(curr, &entry.draw);
            entry.dynaset = record.cmd == DDI_CMD_BATCH_DRAW_DYNASET;
            // The finished group must be joined before the new item is chained, or items of two
            // groups would mix and lose the group order.
            if (anyItem && entry.draw.group != group) flush();
            anyItem = true;
            group = entry.draw.group;
            ASSERT(entry.shader);
            entry.item = curr;
            Resolve(device, &entry);
            int32_t index = (int32_t)items->Add(entry);
            // In one group, items 0 to 6 with formats A, B, A, C, D, E, A chain as 0-2-6, 1, 3 and
            // 4-5, so they are drawn in the order 0, 2, 6, 1, 3, 4, 5. The last chain keeps
            // arrival order, and its fvf is not compared.
            Chain* chain = &chains[3];
            for (unsigned c = 0; c < 3; ++c)
                if (chains[c].head < 0 || chains[c].fvf == entry.fvf) {
                    chain = &chains[c];
                    break;
                }
            chain->fvf = entry.fvf;
            if (chain->head < 0)
                chain->head = index;
            else
                (*items)[(unsigned)chain->tail].next = index;
            chain->tail = index;
        }
        curr += record.bytes;
    }
    flush();
    if (lastTail >= 0) (*items)[(unsigned)lastTail].next = -1;
    return first;
}

// Draws one batch from the chain at s_first. The object lives for that batch only, while m_state
// refers to the device's own draw state and persists. Call Walk, then Finish.
class Draw {
public:
    explicit Draw(DdiDevice* device) : m_device(device), m_leaves(*device->leaves), m_state(device->draw) {}
    void Walk();
    void Finish();

private:
    bool DrawEntry(const DdiDrawItem& entry);
    void BindMaterial(const DdiDrawItem& entry);
    void GatherLights(const DdiDrawItem& entry, uint32_t shaderFlags, uint32_t itemFlags);
    void SetItemStates(const DdiDrawItem& entry, uint32_t shaderFlags, uint32_t itemFlags);
    // Writes rows of a built-in constant into the registers the shader gave it, at most as many as it asked for.
    void SetConstant(unsigned id, const float* rows, unsigned registers) {
        // The map is filled by DdiShaderBindVertexShader, so this must run after it for each item.
        // With word 0x0003000A and 4 rows offered, only registers 10 to 12 are written; writing
        // the fourth would overwrite a register that may belong to another constant.
        uint32_t word = m_state.registerMap[id];
        if (word == NO_REGISTER) return;
        m_leaves.SetConstants(m_device, std::min(word >> 16, registers) << 16 | (word & 0xFFFF), rows);
    }
    // A row-vector matrix into registers: register k is column k.
    void SetMatrix(unsigned id, const float m[16], unsigned registers) {
        // With row vectors, output coordinate k is the dot product of the vector and column k, so
        // each register yields one coordinate. A shader that asked for three registers simply goes
        // without the last column.
        float columns[16];
        DdiMatrixTranspose(m, columns);
        SetConstant(id, columns, registers);
    }
    void SetLightConstants();
    void SetTransforms(const DdiDrawItem& entry);
    void SetPixelConstants(const DdiDrawItem& entry);
    void SetTexTransforms(const DdiDrawItem& entry);
    void SetPerturbation(const DdiDrawItem& entry);

    DdiDevice* m_device;
    const DdiLeaves& m_leaves;
    DdiDrawState& m_state;
    // Set when Walk selects a pass and cleared by BindMaterial. The sampler-to-layer map belongs
    // to the pass, so the same material must be bound again after a change.
    bool m_passChanged = false;
    unsigned m_draws = 0, m_materials = 0, m_materialPasses = 0;
};

// A run is a stretch of items with the same shader record. When it ends and passes remain, the
// walk jumps back to runStart. If items 0 and 1 share a two-pass shader and item 2 has a one-pass
// shader, the order is 0, 1, 0, 1, 2. The end of the chain counts as a shader change too, so the
// last run also gets all its passes.
void Draw::Walk() {
    const uint8_t* selected = nullptr;
    bool lastPass = true;
    int32_t runStart = -1;
    for (int32_t current = s_first;;) {
        const DdiDrawItem* entry = current >= 0 ? &s_items[(unsigned)current] : nullptr;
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
            uint32_t shaderId = entry->shaderFields.shaderId;
            m_state.shader = DdiShaderGet(m_device, shaderId);
            // When the pass cannot be applied the item is passed over. Clearing selected makes the
            // next item select its shader afresh from pass 0, and lastPass lets the walk stop if
            // no item follows.
            if (!DdiShaderSelectPass(m_device, shaderId, m_state.pass, &m_state.passData, &last)) {
                lastPass = true;
                selected = nullptr;
                current = entry->next;
                continue;
            }
            lastPass = last;
            m_passChanged = true;
        }
        DrawEntry(*entry);
        // A lost device or driver error ends the walk at once; the caller still runs Finish. An
        // item that DrawEntry merely could not draw does not stop the others.
        if (m_leaves.Status(m_device)) break;
        current = entry->next;
    }
}

void Draw::BindMaterial(const DdiDrawItem& entry) {
    const DdiPassData& pass = m_state.passData;
    uint32_t textureIds[SHADER_MAX_STAGES];
    ASSERT(pass.samplerCount <= SHADER_MAX_STAGES);
    unsigned layerCount = 0;
    const uint32_t* layers = nullptr;
    // Without a texture set the layer count stays 0, so a pass whose layers come from a file binds
    // no texture on any sampler.
    if (entry.material) DdiGr(m_device).GrDdiGetMaterial(entry.materialFields.textureSetId, &layerCount, &layers);
    for (unsigned sampler = 0; sampler < pass.samplerCount; ++sampler) {
        int32_t layer = pass.textureMap[sampler];
        // A binary's layers come from its file: one the material lacks is no texture.
        if (layer >= 0 && pass.fileLayers && (unsigned)layer >= layerCount) layer = -1;
        if (layer >= 0) ASSERT((unsigned)layer < layerCount);
        textureIds[sampler] = layer < 0 ? DDI_INVALID_ID : layers[layer];
    }
    float priority = entry.material ? entry.materialFields.priority : 0.0f;
    DdiTexBindStages(m_device, pass.samplerCount, textureIds, priority);
    ++m_materialPasses;
    // Materials are counted in the first pass only, material passes in every pass.
    if (!m_state.pass) ++m_materials;
    // Records what is now bound, so that DrawEntry can skip the binding while the next items keep
    // the same texture set record and pass.
    m_state.material = entry.material;
    m_state.materialPass = m_state.pass;
    m_passChanged = false;
}

void Draw::GatherLights(const DdiDrawItem& entry, uint32_t shaderFlags, uint32_t itemFlags) {
    m_state.dirCount = m_state.pointCount = 0;
    // Unlit shaders and vertices that carry a diffuse colour take no lights: both counts are 0 and
    // lightsGathered keeps the 0 that DrawEntry set.
    if (!(shaderFlags & DDI_SHADER_LIGHTING) || (entry.geometry.grFvf & GR_FVF_DIFFUSE)) return;
    memset(m_state.ambient, 0, sizeof m_state.ambient);
    uint32_t mask = entry.draw.lightMask;
    // Slots are visited from the highest down, so mask 5 visits slot 2 and then slot 0. When more
    // than eight lights of a kind are named, those in the lowest slots are left out.
    for (unsigned slot = DDI_LIGHT_SLOTS; slot-- > 0;) {
        if (!(mask >> slot & 1)) continue;
        const DdiLightSlot& light = m_device->lights[slot];
        if (light.type == GR_LIGHT_DIRECTIONAL) {
            if (m_state.dirCount < MAX_LIGHTS && !(itemFlags & DDI_ITEM_NO_DIR_LIGHTS))
                m_state.dirLights[m_state.dirCount++] = slot;
        } else if (light.type == GR_LIGHT_OMNI) {
            if (m_state.pointCount < MAX_LIGHTS) m_state.pointLights[m_state.pointCount++] = slot;
        } else {
            ASSERT((light.type == GR_LIGHT_DIRECTIONAL) || (light.type == GR_LIGHT_OMNI));
        }
        // Every named light adds its ambient part, even one left out by the limit or by the item's
        // flag against directional lights.
        for (unsigned k = 0; k < 4; ++k)
            m_state.ambient[k] += light.ambient[k];
    }
    // Set even when the mask names no light, because the zero ambient and zero directional light
    // must still replace what an earlier item left in the registers.
    m_state.lightsGathered = 1;
}

void Draw::SetLightConstants() {
    SetConstant(SHADER_CONST_LIGHT_AMBIENT, m_state.ambient, 1);
    static const float ZERO[4] = {};
    // A shader may read the first directional light although the item has none; zeros keep it from
    // using an earlier item's light.
    if (!m_state.dirCount) {
        SetConstant(SHADER_CONST_LIGHT_DIR_DIR, ZERO, 1);
        SetConstant(SHADER_CONST_LIGHT_DIR_DIFFUSE, ZERO, 1);
    }
    for (unsigned i = 0; i < m_state.dirCount; ++i) {
        unsigned lightIndex = m_state.dirLights[i];
        ASSERT(lightIndex < arrsize(m_device->lights));
        const DdiLightSlot& light = m_device->lights[lightIndex];
        const float direction[4] = {light.position[0], light.position[1], light.position[2], 0.0f};
        SetConstant(SHADER_CONST_LIGHT_DIR_DIR + i, direction, 1);
        SetConstant(SHADER_CONST_LIGHT_DIR_DIFFUSE + i, light.color, 1);
    }
    for (unsigned i = 0; i < m_state.pointCount; ++i) {
        unsigned lightIndex = m_state.pointLights[i];
        ASSERT(lightIndex < arrsize(m_device->lights));
        const DdiLightSlot& light = m_device->lights[lightIndex];
        // A point light packs its range scale into the position's fourth component and its range
        // into the colour's, so each light needs just two constants. Light i uses the ids i above
        // the two bases.
        const float position[4] = {light.position[0], light.position[1], light.position[2], light.rangeScale};
        const float color[4] = {light.color[0], light.color[1], light.color[2], light.range};
        SetConstant(SHADER_CONST_LIGHT_PT_POS + i, position, 1);
        SetConstant(SHADER_CONST_LIGHT_PT_DIFFUSE + i, color, 1);
    }
}

void Draw::SetItemStates(const DdiDrawItem& entry, uint32_t shaderFlags, uint32_t itemFlags) {
    const DdiPassData& pass = m_state.passData;
    unsigned passIndex = m_state.pass;
    DdiItemStates states = {};
    states.colorWrite = (pass.flags & SHADER_PASS_NO_COLOR_WRITES)     ? 0
                        : (pass.flags & SHADER_PASS_ALPHA_WRITES_ONLY) ? 8
                                                                       : 15;
    if (shaderFlags & DDI_SHADER_FACTOR_ZERO) {
        states.setFactor = true;
        states.factor = 0;
    } else if (shaderFlags & DDI_SHADER_FACTOR_ITEM_COLOR) {
        states.setFactor = true;
        states.factor = entry.draw.color;
    }
    // Fog is off for the item if either its own flag or the device's haze setting says so.
    states.itemFlags = itemFlags | (m_device->haze.enabled ? 0u : (uint32_t)DDI_ITEM_NO_FOG);
    states.depthTest = true;
    // Without a depth buffer every pixel passes, and depthWrite keeps the false it got from the
    // zeroed states.
    if (m_device->depthDisabled) {
        states.depthFunc = DDI_DEPTH_ALWAYS;
    } else {
        // The first pass lays down depth with less-or-equal. Later passes default to equal, so
        // they touch only pixels whose depth matches what is stored, unless the pass or the item
        // asks for less-or-equal.
        states.depthFunc =
            !passIndex || (pass.flags & SHADER_PASS_LATER_DEPTH_LESSEQUAL) || (itemFlags & DDI_ITEM_LATER_LESSEQUAL)
                ? DDI_DEPTH_LESSEQUAL
                : DDI_DEPTH_EQUAL;
        // DDI_SHADER_NO_DEPTH_WRITES always forbids writing. Under DDI_SHADER_DEPTH_WRITE_RULE the
        // shader must also carry the allowed flag and the item must not carry its rule flag;
        // without that rule neither of the two matters.
        states.depthWrite =
            !((shaderFlags & DDI_SHADER_NO_DEPTH_WRITES) ||
              ((shaderFlags & DDI_SHADER_DEPTH_WRITE_RULE) &&
               (!(shaderFlags & DDI_SHADER_DEPTH_WRITE_ALLOWED) || (itemFlags & DDI_ITEM_DEPTH_WRITE_RULE))));
    }
    // These overrides must follow the general choice above, since they replace its result. The
    // item's equal test comes last and wins over every other depth function.
    if ((shaderFlags & DDI_SHADER_DEPTH_WRITES_OFF) || (pass.flags & SHADER_PASS_DEPTH_WRITES_OFF))
        states.depthWrite = false;
    if ((shaderFlags & DDI_SHADER_DEPTH_TEST_OFF) || (pass.flags & SHADER_PASS_DEPTH_TEST_OFF))
        states.depthTest = false;
    if (itemFlags & DDI_ITEM_DEPTH_EQUAL) states.depthFunc = DDI_DEPTH_EQUAL;
    states.depthBiasPass = (shaderFlags & DDI_SHADER_DEPTH_BIAS) ? passIndex : 0;
    m_leaves.ItemStates(m_device, states);
    m_state.itemFlags = states.itemFlags;
}

void Draw::SetTransforms(const DdiDrawItem& entry) {
    const GrDdiCallbacks& gr = DdiGr(m_device);
    uint32_t frustumId = entry.draw.frustumId;
    // The matrices are fetched only when the frustum changes. Finish invalidates the id, so each
    // batch fetches them again even for the same frustum.
    if (frustumId != m_state.frustumId) {
        m_state.frustumId = frustumId;
        float eye[3];
        gr.GrDdiFrustumGetMatrices(frustumId, m_state.view, m_state.projection, eye);
        m_state.cameraPosition[0] = eye[0];
        m_state.cameraPosition[1] = eye[1];
        m_state.cameraPosition[2] = eye[2];
        m_state.cameraPosition[3] = 1.0f;
        // The back end may alter the projection in place, so the combined matrix has to be
        // computed after this call.
        m_leaves.FrustumChanged(m_device, frustumId, m_state.view, m_state.projection);
        DdiMatrixMultiply(m_state.view, m_state.projection, m_state.viewProj);
    }
    SetMatrix(SHADER_CONST_VIEW, m_state.view, 4);
    SetMatrix(SHADER_CONST_PROJECTION, m_state.projection, 4);
    SetMatrix(SHADER_CONST_VIEW_PROJ, m_state.viewProj, 4);

    float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Vertices already placed on the CPU keep the identity as their world matrix; transforming
    // them again would move them twice.
    if (!entry.geometry.cpuTransformed) {
        unsigned groupCount = 0;
        const float* groups = nullptr;
        gr.GrDdiModelGetGroupTransforms(entry.draw.modelId, entry.draw.submodel, &groupCount, &groups);
        ASSERT(groupCount);
        // Each group's rows, one per output coordinate, are the columns of the core's transposed matrix.
        uint32_t bones = m_state.registerMap[SHADER_CONST_BONES];
        if (bones != NO_REGISTER) {
            // Each group fills three registers. With room for 30 registers and 4 groups, 12 are
            // written; r = 7 is group 2, k = 1, which takes elements 1, 5, 9 and 13 of that
            // group's matrix.
            unsigned registers = std::min(bones >> 16, 3 * groupCount);
            for (unsigned r = 0; r < registers; ++r) {
                const float* group = groups + 16 * (r / 3);
                unsigned k = r % 3;
                const float row[4] = {group[k], group[4 + k], group[8 + k], group[12 + k]};
                m_leaves.SetConstants(m_device, 1u << 16 | ((bones & 0xFFFF) + r), row);
            }
        }
        // The world matrix is that of the first group.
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

void Draw::SetPixelConstants(const DdiDrawItem& entry) {
    const DdiPassData& pass = m_state.passData;
    if (!pass.pixelConstantCount) return;
    static const float ZERO[4] = {};
    const DdiLightSlot* firstDir = m_state.dirCount && !(entry.draw.flags & DDI_ITEM_NO_DIR_LIGHTS)
                                       ? &m_device->lights[m_state.dirLights[0]]
                                       : nullptr;
    for (unsigned i = 0; i < pass.pixelConstantCount; ++i) {
        uint32_t id = pass.pixelConstants[2 * i], word = pass.pixelConstants[2 * i + 1];
        float value[4] = {};
        switch (id) {
        case SHADER_CONST_LIGHT_AMBIENT: memcpy(value, m_state.ambient, sizeof value); break;
        case SHADER_CONST_LIGHT_DIR_DIFFUSE:
            if (firstDir) memcpy(value, firstDir->color, sizeof value);
            break;
        case SHADER_CONST_LIGHT_DIR_DIR:
            // Only three floats are copied; the fourth stays 0 from the cleared value.
            if (firstDir) memcpy(value, firstDir->position, 3 * sizeof(float));
            break;
        case SHADER_CONST_MODEL_COLOR: Color(value, entry.draw.color); break;
        case SHADER_CONST_HAZE_COLOR: memcpy(value, m_device->haze.color, sizeof value); break;
        default: {
            // Built-in ids without a case above are passed over and their registers left alone.
            // Ids from SHADER_CONSTANTS up are material constants counted from 0, and one without
            // a value is written as zeros.
            if (id < SHADER_CONSTANTS) continue;
            const float* found = DdiMaterialConstant(m_device, id - SHADER_CONSTANTS, entry.draw);
            memcpy(value, found ? found : ZERO, sizeof value);
        }
        }
        m_leaves.SetPixelConstant(m_device, id, word, value);
    }
}

void Draw::SetTexTransforms(const DdiDrawItem& entry) {
    const DdiPassData& pass = m_state.passData;
    uint32_t sourceCoords3d[SHADER_MAX_STAGES];
    ASSERT(pass.texCoordCount <= arrsize(sourceCoords3d));
    for (unsigned i = 0; i < pass.texCoordCount; ++i)
        sourceCoords3d[i] = (pass.texCoordWords[i] & VS_TEXGEN_TRANSFORM_3D) ? 1 : 0;
    const float* matrices = nullptr;
    DdiGr(m_device).GrDdiModelGetTextureTransforms(entry.draw.modelId, pass.texCoordCount, pass.transformWords,
                                                   sourceCoords3d, &matrices);
    // The matrices lie 16 floats apart by stage, stages without a transform included, so stage 2
    // starts at float 32.
    for (unsigned i = 0; i < pass.texCoordCount; ++i)
        if (pass.transformWords[i] != 0xFFFFFFFF) SetMatrix(SHADER_CONST_TEX_TRANS + i, matrices + 16 * i, 4);
}

void Draw::SetPerturbation(const DdiDrawItem& entry) {
    const DdiPassData& pass = m_state.passData;
    uint32_t stageValues[SHADER_MAX_STAGES];
    unsigned count = std::min(pass.texCoordCount, SHADER_MAX_STAGES);
    for (unsigned stage = 0; stage < count; ++stage) {
        uint32_t word = pass.transformWords[stage];
        // Stages without a perturbation are marked with all ones rather than removed, so a stage's
        // index still finds its four floats in matrices.
        stageValues[stage] = word != 0xFFFFFFFF && (word & 0x100) ? word : 0xFFFFFFFF;
    }
    const float* matrices = nullptr;
    DdiGr(m_device).GrDdiModelGetPerturbMatrices(entry.draw.modelId, count, stageValues, &matrices);
    for (unsigned stage = 0; stage < count; ++stage) {
        if (stageValues[stage] == 0xFFFFFFFF) continue;
        const float* perturbMatrix = matrices + 4 * stage;
        for (unsigned k = 0; k < 4; ++k) {
            // All bits set is a NaN pattern, which marks an entry that was not filled in; real
            // entries lie between -1 and 1.
            ASSERT(std::bit_cast<uint32_t>(perturbMatrix[k]) != 0xFFFFFFFF);
            ASSERT(fabsf(perturbMatrix[k]) <= 1.0f);
        }
    }
    // The core writes (m00, m10, m01, m11): in Direct3D's order, which both APIs' shaders read, that draws the
    // core's transform.
    m_leaves.SetBumpMatrices(m_device, count, stageValues, matrices);
}

bool Draw::DrawEntry(const DdiDrawItem& entry) {
    if (!entry.geometry.vertex) return false;
    DdiDevice* device = m_device;
    const DdiPassData& pass = m_state.passData;
    uint32_t shaderFlags = entry.shaderFields.flags;
    uint32_t itemFlags = entry.draw.flags;
    // Textures are bound again when the pass was newly selected, the texture set record differs or
    // the pass number differs from the one last bound for.
    if (m_passChanged || entry.material != m_state.material || m_state.pass != m_state.materialPass)
        BindMaterial(entry);

    m_state.lightsGathered = 0;
    GatherLights(entry, shaderFlags, itemFlags);
    unsigned boneCount = 0;
    if (entry.geometry.grFvf & GR_FVF_GROUP) {
        const float* groups;
        DdiGr(device).GrDdiModelGetGroupTransforms(entry.draw.modelId, entry.draw.submodel, &boneCount, &groups);
    }
    // The item's states come first: a back end may pick its shaders by them.
    SetItemStates(entry, shaderFlags, itemFlags);
    // Needs the light and bone counts gathered above and fills the register map that every
    // constant below goes through, so no constant may be set before it.
    if (!DdiShaderBindVertexShader(device, entry.shaderFields.shaderId, m_state.pass, entry.fvf, m_state.dirCount,
                                   m_state.pointCount, boneCount, entry.draw, m_state.registerMap))
        return false;
    if (m_state.lightsGathered) SetLightConstants();

    if (m_state.registerMap[SHADER_CONST_MODEL_COLOR] != NO_REGISTER) {
        float value[4];
        Color(value, entry.draw.color);
        SetConstant(SHADER_CONST_MODEL_COLOR, value, 1);
    }
    SetConstant(SHADER_CONST_HAZE_COLOR, device->haze.color, 1);
    SetConstant(SHADER_CONST_HAZE_HEIGHT, device->haze.fade, 1);
    SetConstant(SHADER_CONST_HAZE_PARAMS, device->haze.range, 1);
    SetTransforms(entry);
    SetPixelConstants(entry);
    // File time counts 100-nanosecond ticks, so 288000000000 of them are 28800 seconds. Taking the
    // remainder in integers first keeps the value small enough for a float to resolve a few
    // milliseconds.
    if (m_state.registerMap[SHADER_CONST_TIME] != NO_REGISTER) {
        // Seconds cycling through eight hours.
        float seconds = (float)(TimeGetFileTime() % 288000000000ull) / 10000000.0f;
        const float time[4] = {seconds, seconds, seconds, seconds};
        SetConstant(SHADER_CONST_TIME, time, 1);
    }
    if (pass.flags & SHADER_PASS_TEX_TRANSFORMS) SetTexTransforms(entry);
    if (pass.flags & SHADER_PASS_PERTURBATION) SetPerturbation(entry);

    m_leaves.DrawGeometry(device, entry);
    ++m_draws;
    return true;
}

void Draw::Finish() {
    m_leaves.DrawEnd(m_device);
    m_device->drawInBatch = 0;
    DdiTexUnbindStages(m_device);
    // The material points into the batch's record. Left in place, it could equal a record of the
    // next batch at the same address and wrongly skip a binding.
    m_state.material = nullptr;
    m_state.materialPass = 0;
    m_state.frustumId = DDI_INVALID_ID;
    m_state.shader = nullptr;
    const GrDdiCallbacks& gr = DdiGr(m_device);
    gr.GrDdiPerfAddCounter(GR_COUNTER_DRAW_CALLS, m_draws);
    gr.GrDdiPerfAddCounter(GR_COUNTER_MATERIALS, m_materials);
    gr.GrDdiPerfAddCounter(GR_COUNTER_MATERIAL_PASSES, m_materialPasses);
}

} // namespace

void DdiObliqueNearPlane(const DdiDevice* device, const float view[16], float projection[16]) {
    ASSERT(device->clipPlaneCount == 1);
    // The user plane becomes the near plane: its clip-space form is the projection's third column.
    float viewProj[16], inverse[16], inverseTranspose[16];
    DdiMatrixMultiply(view, projection, viewProj);
    DdiMatrixInverse(viewProj, inverse);
    DdiMatrixTranspose(inverse, inverseTranspose);
    const float* p = device->clipPlanes[0].value;
    float oblique[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // The third column is the plane carried into clip space by the inverse transpose. The new z of
    // a point is then its plane equation value, 0 on the plane itself, while x, y and w pass
    // through the identity columns.
    for (unsigned j = 0; j < 4; ++j)
        oblique[4 * j + 2] = p[0] * inverseTranspose[j] + p[1] * inverseTranspose[4 + j] +
                             p[2] * inverseTranspose[8 + j] + p[3] * inverseTranspose[12 + j];
    DdiMatrixMultiply(projection, oblique, projection);
}

void DdiDrawResetState(DdiDevice* device) {
    DdiDrawState& state = device->draw;
    state = {};
    state.cameraPosition[3] = 1.0f;
    // No item's frustum should match this id, so the first one drawn fetches its matrices.
    state.frustumId = DDI_INVALID_ID;
    // The device's reset state: fog off.
    state.itemFlags = DDI_ITEM_NO_FOG;
    // Differs from every mask SetItemStates asks for, which are 0, 8 and 15.
    state.colorWrite = 0xFFFFFFFF;
    state.textureFactor = 0xFFFFFFFF;
}

unsigned DdiDrawBatch(DdiDevice* device, const uint8_t* record) {
    const DdiLeaves& leaves = *device->leaves;
    DdiCmdDrawBatch header;
    DdiRead(record, &header);
    unsigned status = leaves.DrawBegin(device, header);
    if (status) return status;
    s_first = Build(device, record, header);
    if (s_first < 0) return DDI_RESULT_OK;
    // Build may create and fill buffers through Resolve, so the device is checked again before
    // anything is drawn.
    if ((status = leaves.Status(device))) return status;
    device->drawInBatch = 1;
    Draw draw(device);
    draw.Walk();
    draw.Finish();
    // A failure during the walk is reported here, after Finish has cleaned up the batch's state.
    return leaves.Status(device);
}
