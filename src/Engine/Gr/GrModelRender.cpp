#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "Base/Rtl/Error.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrFrustum.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMaterialLocal.h"
#include "Engine/Gr/GrModel.h"

// Material flag: the colour goes out with every channel halved.
constexpr uint32_t GR_MATERIAL_HALF_COLOR = 0x2000;
// Shader flag: the lighting ends up in the vertex colour.
constexpr uint32_t GR_SHADER_VERTEX_COLOR = 0x80000;
constexpr unsigned SORT_GROUPS_LAST = GR_SORTS - 1;
constexpr float FAR_AWAY = std::numeric_limits<float>::infinity();

namespace {

// The models queued on each device until it submits, by the slot of the device index.
class CRenderLists {
public:
    ~CRenderLists() {
        for (unsigned i = 0; i < m_lists.Count(); ++i)
            if (m_lists[i]) Free(m_lists[i]);
    }

    TArray<GrModel*>* Get(unsigned deviceIndex) {
        unsigned slot = DdiIdSlot(deviceIndex);
        while (m_lists.Count() <= slot)
            m_lists.Add(nullptr);
        if (!m_lists[slot])
            m_lists[slot] = new (MemAlloc(sizeof(TArray<GrModel*>), 0, __FILE__, __LINE__)) TArray<GrModel*>;
        return m_lists[slot];
    }
    TArray<GrModel*>* Find(unsigned deviceIndex) {
        unsigned slot = DdiIdSlot(deviceIndex);
        return slot < m_lists.Count() ? m_lists[slot] : nullptr;
    }

private:
    static void Free(TArray<GrModel*>* list) {
        list->~TArray<GrModel*>();
        MemFree(list);
    }
    TArray<TArray<GrModel*>*> m_lists;
};

CRenderLists s_renderLists;

enum : unsigned {
    SORT_NONE = 0,
    SORT_BATCHED = 1, // opaque: front to back by whole shader and texture-set runs
    SORT_DEPTH = 2,   // back to front
    SORT_STATE = 3,
};
const unsigned s_sortType[GR_SORTS] = {
    SORT_NONE,  SORT_BATCHED, SORT_BATCHED, SORT_BATCHED, SORT_DEPTH, SORT_DEPTH, SORT_DEPTH, SORT_DEPTH, SORT_DEPTH,
    SORT_DEPTH, SORT_DEPTH,   SORT_DEPTH,   SORT_STATE,   SORT_STATE, SORT_STATE, SORT_DEPTH, SORT_DEPTH,
};

// The sort groups and the nearest depth of each shader and texture set, by the slot of its id; kept between calls
// so that a steady scene allocates nothing.
struct SortState {
    TArray<GrSubmodel*> groups[GR_SORTS];
    TArray<float> shaderDepth;
    TArray<float> textureDepth;

    SortState() {
        for (TArray<GrSubmodel*>& group : groups)
            group.SetGrowthStep(64);
    }
};
SortState s_sort;

void GrowDepths(TArray<float>& depths, uint32_t id, float value) {
    while (depths.Count() <= DdiIdSlot(id))
        depths.Add(value);
}

float& Depth(TArray<float>& depths, uint32_t id) {
    return depths[DdiIdSlot(id)];
}

// Float bits of a non-negative depth order as the depths do.
uint64_t DepthBits(float depth) {
    return std::bit_cast<uint32_t>(depth);
}

// A submodel's place in its group's order as three words compared in turn; the last holds the queue order, so
// equal keys keep it and every run of one scene draws in one order.
struct SortEntry {
    uint64_t key[3];
    GrSubmodel* submodel;

    bool operator<(const SortEntry& other) const {
        if (key[0] != other.key[0]) return key[0] < other.key[0];
        if (key[1] != other.key[1]) return key[1] < other.key[1];
        return key[2] < other.key[2];
    }
};
TArray<SortEntry> s_entries;

// Batched: the nearest depth of the shader, then of the texture set (ids break equal depths), then the frustum.
// Depth: farthest first, then by state. State: shader, texture set, frustum.
SortEntry MakeEntry(unsigned sortType, GrSubmodel* submodel, uint32_t queueOrder) {
    const uint64_t shader = submodel->shaderId;
    const uint64_t textures = submodel->textureSetId;
    const uint64_t frustum = submodel->frustumId;
    switch (sortType) {
    case SORT_BATCHED:
        return {{DepthBits(Depth(s_sort.shaderDepth, submodel->shaderId)) << 32 | shader,
                 DepthBits(Depth(s_sort.textureDepth, submodel->textureSetId)) << 32 | textures,
                 frustum << 32 | queueOrder},
                submodel};
    case SORT_DEPTH:
        return {{(0xFFFFFFFF - DepthBits(submodel->depth)) << 32 | shader, textures << 32 | frustum, queueOrder},
                submodel};
    case SORT_STATE: return {{shader << 32 | textures, frustum << 32 | queueOrder, 0}, submodel};
    default: ASSERT_SWITCH(sortType);
    }
}

void ComputeSortKeys(bool keep) {
    if (keep) {
        // A second pass sorts by the first pass's depths; ids new since then sort first.
        for (unsigned group = 1; group < GR_SORTS; ++group) {
            for (unsigned i = 0; i < s_sort.groups[group].Count(); ++i) {
                const GrSubmodel* submodel = s_sort.groups[group][i];
                GrowDepths(s_sort.shaderDepth, submodel->shaderId, 0);
                GrowDepths(s_sort.textureDepth, submodel->textureSetId, 0);
            }
        }
        return;
    }
    for (TArray<float>* depths : {&s_sort.shaderDepth, &s_sort.textureDepth})
        for (unsigned i = 0; i < depths->Count(); ++i)
            (*depths)[i] = FAR_AWAY;
    for (unsigned group = SORT_GROUPS_LAST; group >= 1; --group) {
        for (unsigned i = 0; i < s_sort.groups[group].Count(); ++i) {
            const GrSubmodel* submodel = s_sort.groups[group][i];
            GrowDepths(s_sort.shaderDepth, submodel->shaderId, FAR_AWAY);
            GrowDepths(s_sort.textureDepth, submodel->textureSetId, FAR_AWAY);
            float& shader = Depth(s_sort.shaderDepth, submodel->shaderId);
            float& texture = Depth(s_sort.textureDepth, submodel->textureSetId);
            if (submodel->depth < shader) shader = submodel->depth;
            if (submodel->depth < texture) texture = submodel->depth;
        }
    }
}

void SortGroup(unsigned sortGroup) {
    TArray<GrSubmodel*>& group = s_sort.groups[sortGroup];
    if (group.Count() < 2) return;
    const unsigned sortType = s_sortType[sortGroup];
    if (sortType != SORT_BATCHED && sortType != SORT_DEPTH && sortType != SORT_STATE)
        ASSERT_SWITCH(s_sortType[sortGroup]);
    // Contiguous keys sort without a pointer chase per comparison.
    s_entries.SetCount(group.Count());
    for (unsigned i = 0; i < group.Count(); ++i)
        s_entries[i] = MakeEntry(sortType, group[i], i);
    std::sort(s_entries.Ptr(), s_entries.Term());
    for (unsigned i = 0; i < group.Count(); ++i)
        group[i] = s_entries[i].submodel;
}

// A position in the drawing order: group 1 to 16, each in its sorted order.
struct Cursor {
    unsigned group;
    unsigned index;

    bool AtEnd() const { return group >= GR_SORTS; }
    GrSubmodel* Get() const { return s_sort.groups[group][index]; }
    void SkipEmpty() {
        while (group < GR_SORTS && index >= s_sort.groups[group].Count()) {
            ++group;
            index = 0;
        }
    }
    void Next() {
        ++index;
        SkipEmpty();
    }
    bool operator==(const Cursor& other) const { return group == other.group && index == other.index; }
};

bool IsLit(const GrDevice* device, const GrSubmodel* submodel) {
    bool normals = submodel->dynasetId == DDI_INVALID_ID || (GrDdiDynasetGetFvf(submodel->dynasetId) & GR_FVF_NORMAL);
    return normals && (device->m_debug || (submodel->shaderFlags & GR_SHADER_VERTEX_COLOR));
}

// Gives the batch's submodels their light masks; the batch ends before the first submodel whose lights find no
// free slot, unless it is the batch's first, which stays with the lights it got.
Cursor SelectLights(const GrDevice* device, Cursor cursor) {
    uint32_t used = 0;
    Cursor first = cursor;
    for (; !cursor.AtEnd(); cursor.Next()) {
        GrSubmodel* submodel = cursor.Get();
        if (!IsLit(device, submodel)) {
            submodel->drawWord = 0;
            continue;
        }
        if (!GrLightsSelect(device->m_id, submodel->lightZone, submodel->extraZone, submodel->worldBound, true,
                            &submodel->drawWord, &used) &&
            !(cursor == first))
            break;
    }
    return cursor;
}

void WriteBatch(GrDevice* device, Cursor cursor, Cursor end) {
    // The queue the header lands in: while the back end holds queue 2, the next one.
    const unsigned queue = device->m_queueFlushing == 2 ? 0 : 2;
    TArray<uint8_t>& records = device->m_queue[queue];
    const unsigned header = records.Count();
    // The light module's ambient word, which nothing sets; the byte count follows once the batch is written.
    GrDeviceQueueRecord(device, queue, DdiCmdDrawBatch{0, 0});
    uint32_t shaderId = DDI_INVALID_ID;
    uint32_t textureSetId = DDI_INVALID_ID;
    unsigned group = 0;
    uint32_t run = 0;
    for (; !(cursor == end); cursor.Next()) {
        const GrSubmodel* submodel = cursor.Get();
        if (submodel->shaderId != shaderId) {
            shaderId = submodel->shaderId;
            GrDeviceQueueRecord(device, queue, DdiCmdBatchShader{shaderId, submodel->shaderFlags});
        }
        if (submodel->textureSetId != textureSetId) {
            textureSetId = submodel->textureSetId;
            GrDeviceQueueRecord(device, queue,
                                DdiCmdBatchTextureSet{textureSetId, Depth(s_sort.textureDepth, textureSetId)});
        }
        // Draws of one run come from one state-sorted group; depth-sorted draws each keep a run of their own.
        if (cursor.group != group || s_sortType[cursor.group] == SORT_DEPTH) ++run;
        group = cursor.group;
        bool dynaset = submodel->dynasetId != DDI_INVALID_ID;
        uint32_t color = submodel->color;
        if (submodel->materialFlags & GR_MATERIAL_HALF_COLOR) color = (color >> 1) & 0x7F7F7F7F;
        const DdiCmdBatchDraw draw = {submodel->modelId,
                                      submodel->index,
                                      dynaset ? submodel->dynasetId : submodel->geosetId,
                                      submodel->frustumId,
                                      submodel->materialFlags,
                                      color,
                                      run,
                                      submodel->drawWord,
                                      submodel->constants.Ptr(),
                                      submodel->constants.Count()};
        DdiWrite(GrDeviceAllocCommand(device, queue, DdiRecordBytes<DdiCmdBatchDraw>()), draw,
                 dynaset ? DDI_CMD_BATCH_DRAW_DYNASET : DDI_CMD_BATCH_DRAW_GEOSET);
    }
    DdiWrite(records.Ptr() + header, DdiCmdDrawBatch{0, records.Count() - header});
}

} // namespace

void IGrModelQueue(unsigned deviceIndex, GrModel* model, float* layerTriangles, uint32_t layerMask,
                   unsigned renderFlags, TArray<GrSubmodel*>* sortLists) {
    ++model->m_renderRefCount;
    s_renderLists.Get(deviceIndex)->Add(model);
    if (!(layerMask & 1u << (model->m_layer % 32))) return;
    IGrModelUpdate(model);

    ASSERT(model->m_frustum);
    unsigned frustumId;
    const GrPlane* planes;
    float length;
    unsigned occluderPlaneCount;
    const GrPlane* occluderPlanes;
    GrFrustumGetCullData(model->m_frustum, &frustumId, &planes, &length, &occluderPlaneCount, &occluderPlanes);
    const unsigned quality = IGrDeviceGetQuality(deviceIndex);

    unsigned queued = 0;
    for (unsigned i = 0; i < model->m_submodel.Count(); ++i) {
        GrSubmodel* submodel = &model->m_submodel[i];
        if (!submodel->visible || !GrMaterialIsReady(submodel->material)) continue;
        float depth;
        if (!GrBoundCullFrustum(submodel->worldBound, planes, length, occluderPlaneCount, occluderPlanes, &depth))
            continue;
        if (!(depth >= 0)) depth = 0;
        const uint32_t sortOrder = submodel->sortOrder;
        if ((renderFlags & GR_RENDER_ONLY_LAST) ? sortOrder != SORT_GROUPS_LAST : sortOrder == SORT_GROUPS_LAST)
            continue;
        const bool opaque = sortOrder >= 1 && sortOrder <= 3;
        if ((renderFlags & GR_RENDER_ONLY_OPAQUE) && !opaque) continue;
        if ((renderFlags & GR_RENDER_NO_OPAQUE) && opaque) continue;

        unsigned vertexCount;
        unsigned triangles;
        if (submodel->geoset) {
            triangles = IGrGeosetGetIndexCount(submodel->geoset) / 3;
            vertexCount = IGrGeosetGetVertexCount(submodel->geoset);
        } else {
            vertexCount = submodel->dynaset->GetVertexCount();
            unsigned indexCount = submodel->dynaset->GetIndexCount();
            triangles = (indexCount ? indexCount : vertexCount) / 3;
        }
        if (!triangles) continue;
        ASSERT(vertexCount);

        submodel->depth = depth;
        submodel->frustumId = frustumId;
        submodel->lightZone = model->m_lightZone;
        submodel->extraZone = model->m_extraZone;
        ASSERT(submodel->sortOrder < GR_SORTS);
        sortLists[sortOrder].Add(submodel);
        GrMaterialMarkTexturesUsed(submodel->material, deviceIndex, quality, depth);
        layerTriangles[model->m_layer] += (float)triangles;
        IGrPerfAddCounter(GR_COUNTER_TRIANGLES, triangles);
        IGrPerfAddCounter(GR_COUNTER_VERTICES, vertexCount);
        ++queued;
    }
    IGrPerfAddCounter(GR_COUNTER_SUBMODELS, model->m_submodel.Count());
    IGrPerfAddCounter(GR_COUNTER_SUBMODELS_QUEUED, queued);
    IGrPerfAddCounter(GR_COUNTER_TRANSFORMS, model->m_localTransforms.Count() + model->m_combiner.m_world.Count());
}

void GrModelsReleaseRenderList(unsigned deviceIndex) {
    TArray<GrModel*>* list = s_renderLists.Find(deviceIndex);
    if (!list) return;
    for (unsigned i = 0; i < list->Count(); ++i) {
        GrModel* model = (*list)[i];
        ASSERT(model->m_renderRefCount);
        --model->m_renderRefCount;
    }
    list->Trunc(0);
}

void GrDeviceRenderModels(HGrDevice device, const HGrModel* models, unsigned count, unsigned flags) {
    GrDevice* ptr = IGrDeviceResolve(device);
    IGrDeviceBeginSubFrame(ptr);
    IGrPerfAddCounter(GR_COUNTER_RENDER_CALLS, 1);
    IGrPerfAddCounter(GR_COUNTER_MODELS, count);

    TArray<GrSubmodel*>* array = s_sort.groups;
    for (unsigned group = 0; group < GR_SORTS; ++group)
        array[group].Trunc(0);
    for (unsigned i = 0; i < count; ++i)
        IGrModelQueue(ptr->m_id, IGrModelResolve(models[i]), ptr->m_layerTriangles, 0xFFFFFFFF, flags & 0xFF, array);

    ComputeSortKeys(flags & GR_RENDER_KEEP_SORT_KEYS);
    ASSERT(!array[GR_SORT_DEFAULT].Count());
    for (unsigned group = 1; group < GR_SORTS; ++group)
        SortGroup(group);

    Cursor cursor = {1, 0};
    cursor.SkipEmpty();
    while (!cursor.AtEnd()) {
        Cursor end = SelectLights(ptr, cursor);
        WriteBatch(ptr, cursor, end);
        cursor = end;
    }
}
