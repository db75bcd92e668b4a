// The shared records of loaded model files: reference counts, the unused list and the composite copies.
#include <new>
#include <type_traits>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Model/ModelFileLocal.h"

using namespace IModelFile;

// Makes, counts, shares and destroys the records that loaded model files turn into. A record
// starts without a holder; ModelFileDataAddRef takes it off the unused list, and the last
// ModelFileDataRelease puts it there with a deadline or destroys it at once. The purge and
// ModelDestroyFiles empty that list through the virtual destructor, which unlinks the record and
// frees its data. A composite copy of a skeleton shares its parent's arrays and holds a reference
// on the parent, so freeing first compares pointers with the parent's.
IModelFile::State IModelFile::s_file;

namespace {

constexpr unsigned UNUSED_KEEP_MS = 1000;
constexpr float DEFAULT_CYLINDER[3] = {36.0f, 72.0f, 0.0f};

// The record and its name share one block, so a single MemFree releases both and m_name does not
// depend on the caller's buffer. The count stays 0: whoever keeps the record must take a
// reference.
template <typename T> T* NewRecord(const char16_t* name, uint32_t kind) {
    unsigned nameBytes = StrBytes(name);
    void* block = MemAlloc((unsigned)sizeof(T) + nameBytes, MEM_ZERO, __FILE__, __LINE__);
    T* record = new (block) T();
    auto* copy = (char16_t*)((uint8_t*)block + sizeof(T));
    MemCopy(copy, name, nameBytes);
    record->m_kind = kind;
    record->m_name = copy;
    ASSERT(!record->m_instanceCount);
    return record;
}

// An array of the data frees only when it is the record's own, not the parent's.
template <typename T> void FreeOwn(T*& array, const void* parents) {
    // When both pointers are equal the array belongs to the parent and is only forgotten here. A
    // record without a parent passes null, so whatever it has is freed.
    if ((const void*)array != parents) MemFree(const_cast<std::remove_const_t<T>*>(array));
    array = nullptr;
}

void FreeTable(ModelRecordTable& table, const ModelRecordTable* parents) {
    FreeOwn(table.records, parents ? parents->records : nullptr);
}

void FreeStrings(ModelStringTable& table, const ModelStringTable* parents) {
    FreeOwn(table.strings, parents ? parents->strings : nullptr);
}

// The assignment copies pointers, not contents, so a write through a shared array shows in the
// loaded record too. The reference on the loaded record keeps those arrays alive as long as the
// copy.
ModelSkeleton* PrivateCopy(ModelSkeleton* loaded) {
    ModelSkeleton* copy = ModelSkeletonCreate(loaded->m_name);
    copy->m_parent = loaded;
    ModelFileDataAddRef(loaded);
    static_cast<ModelSkeletonData&>(*copy) = *loaded;
    return copy;
}

} // namespace

ModelFileData::~ModelFileData() {
    m_unusedLink.Unlink();
    m_cacheLink.m_fullLink.Unlink();
    m_cacheLink.m_slotLink.Unlink();
}

ModelGeometry::~ModelGeometry() {
    ModelGeometryFreeData(this);
}

ModelSkeleton::~ModelSkeleton() {
    ModelSkeletonFreeData(this);
}

ModelGeometry* ModelGeometryCreate(const char16_t* name) {
    return NewRecord<ModelGeometry>(name, MODEL_FILE_KIND_GEOMETRY);
}

ModelSkeleton* ModelSkeletonCreate(const char16_t* name) {
    ModelSkeleton* skeleton = NewRecord<ModelSkeleton>(name, MODEL_FILE_KIND_SKELETON);
    // ModelSkeletonFreeData clears these values to 0, so a record that is emptied and used again
    // needs them set again.
    SetDefaultCylinders(skeleton);
    return skeleton;
}

void IModelFile::SetDefaultCylinders(ModelSkeleton* skeleton) {
    for (auto& cylinder : skeleton->m_cylinders)
        MemCopy(cylinder, DEFAULT_CYLINDER, sizeof cylinder);
}

void ModelFileDataAddRef(ModelFileData* node) {
    ASSERT(node);
    // A record taken up again within its second must leave the unused list, or the purge would
    // destroy it under its new holder.
    node->m_unusedLink.Unlink();
    ++node->m_instanceCount;
}

void ModelFileDataRelease(ModelFileData* record, bool destroyNow) {
    ASSERT(record->m_instanceCount);
    if (--record->m_instanceCount) return;
    ASSERT(!s_file.unused.IsLinked(record));
    if (destroyNow) {
        ModelFileDataDestroy(record);
        return;
    }
    // A release at tick 5000 gives 6000. The delay is the same for all records, so a list in
    // release order is also in deadline order, which the purge relies on.
    record->m_releaseTime = TimeGetMs() + UNUSED_KEEP_MS;
    s_file.unused.Link(record, LIST_LINK_BEFORE, nullptr);
}

void ModelFileDataDestroy(ModelFileData* record) {
    // The record was built by placement new in a MemAlloc block, so its destructor is called by
    // hand. The pointer is also the start of the block because ModelFileData is the first base.
    record->~ModelFileData();
    MemFree(record);
}

void ModelPurgeUnusedFiles() {
    unsigned now = TimeGetMs();
    while (ModelFileData* record = s_file.unused.Head()) {
        // The first record still inside its time ends the purge: a deadline of 6000 holds at tick
        // 6000 and is over at 6001. Lineage skeletons released by a destroyed record join the list
        // with a fresh deadline.
        if (TimeMsDiff(now, record->m_releaseTime) <= 0) return;
        ModelFileDataDestroy(record);
    }
}

void ModelDestroyFiles(bool all) {
    // The head is fetched anew each turn, because destroying a skeleton can drop the last
    // reference on a lineage entry, which then joins this list and goes in the same loop.
    while (ModelFileData* record = s_file.unused.Head())
        ModelFileDataDestroy(record);
    while (ModelFileData* record = all ? s_file.cache.Head() : nullptr)
        ModelFileDataDestroy(record);
}

bool ModelKeepsFileCache() {
    return s_file.keepFileCache;
}

void ModelSetKeepFileCache(bool on) {
    s_file.keepFileCache = on;
}

void ModelGeometryFreeData(ModelGeometry* geometry) {
    // What the debug views built from the data goes with it.
    ModelDebugCacheFree(geometry->m_debug);
    geometry->m_debug = nullptr;
    while (ModelMaterialSet* set = geometry->m_lMtls.Head())
        ModelMaterialSetDestroy(set);
    ModelGeometryData& data = *geometry;
    for (unsigned i = 0; i < 3 * data.m_geoCount && data.m_geosets; ++i)
        HandleCloseSafe(data.m_geosets[i]);
    for (unsigned i = 0; i < data.m_collisionCount; ++i)
        HandleCloseSafe(data.m_collisionGeos[i].geoset);
    // Paths can be counted before a build made any textures, so the array pointer is tested along
    // with the count.
    for (unsigned i = 0; i < data.m_texPaths.count && data.m_baseTexs; ++i)
        HandleCloseSafe(data.m_baseTexs[i]);
    for (unsigned i = 0; i < data.m_texPaths.count && data.m_mipTexs; ++i)
        HandleCloseSafe(data.m_mipTexs[i]);
    for (auto& slots : data.m_blitTexs)
        for (HGrTexture texture : slots)
            HandleCloseSafe(texture);
    // m_emitterRank, m_obstacleDrags and m_obstacleTypes are left out on purpose: they point into
    // the blocks of m_emitterCloud and m_obstaclePlanes, which are freed here.
    const void* arrays[] = {
        data.m_texPaths.strings, data.m_mtlPaths.strings, data.m_lights,         data.m_lightAnims.records,
        data.m_layeredMtls,      data.m_shaders,          data.m_binaryMtls,     data.m_binaryTexs,
        data.m_constants,        data.m_uvAnims,          data.m_cloths.records, data.m_lightnings,
        data.m_lightningSources, data.m_lightningTargets, data.m_geoHdrs,        data.m_geosets,
        data.m_collisionGeos,    data.m_streakSystems,    data.m_streakEmitters, data.m_valueTracks.records,
        data.m_sClouds,          data.m_emitters,         data.m_emitterCloud,   data.m_obstaclePlanes,
        data.m_baseTexs,         data.m_mipTexs};
    for (const void* array : arrays)
        MemFree(const_cast<void*>(array));
    MemFree(data.m_visObjects.records);
    data = {};
}

void ModelSkeletonFreeData(ModelSkeleton* skeleton) {
    ModelSkeletonData& data = *skeleton;
    const ModelSkeletonData* parent = skeleton->m_parent;
    FreeStrings(data.m_soundPaths, parent ? &parent->m_soundPaths : nullptr);
    FreeStrings(data.m_modelPaths, parent ? &parent->m_modelPaths : nullptr);
    FreeStrings(data.m_skelFiles, parent ? &parent->m_skelFiles : nullptr);
    FreeOwn(data.m_actionPoints, parent ? parent->m_actionPoints : nullptr);
    FreeOwn(data.m_bones, parent ? parent->m_bones : nullptr);
    FreeOwn(data.m_seqKeys, parent ? parent->m_seqKeys : nullptr);
    FreeOwn(data.m_sequences, parent ? parent->m_sequences : nullptr);
    FreeOwn(data.m_soundEventSeqs, parent ? parent->m_soundEventSeqs : nullptr);
    FreeOwn(data.m_soundEvents, parent ? parent->m_soundEvents : nullptr);
    FreeOwn(data.m_soundRefs, parent ? parent->m_soundRefs : nullptr);
    FreeOwn(data.m_texAnims, parent ? parent->m_texAnims : nullptr);
    FreeOwn(data.m_spawnKeys, parent ? parent->m_spawnKeys : nullptr);
    for (unsigned i = 0; i < MODEL_SKEL_TABLES; ++i)
        FreeTable(data.m_tables[i], parent ? &parent->m_tables[i] : nullptr);
    // A composite copy has a lineage array of its own, whose entries it must release. A lineage
    // entry's copy shares its parent's array, and releasing through that would take references the
    // parent still counts on.
    if (data.m_lineage && (!parent || parent->m_lineage != data.m_lineage)) {
        for (unsigned i = 0; i < data.m_lineageCount; ++i)
            if (data.m_lineage[i]) ModelFileDataRelease(data.m_lineage[i], false);
        MemFree(data.m_lineage);
    }
    data = {};
    // The parent goes last, since its pointers are compared above and this may be its last
    // reference.
    if (skeleton->m_parent) ModelFileDataRelease(skeleton->m_parent, false);
    skeleton->m_parent = nullptr;
}

ModelSkeleton* ModelSkeletonCopy(ModelSkeleton* loaded) {
    ASSERT(!loaded->m_parent);
    ModelSkeleton* copy = PrivateCopy(loaded);
    if (!loaded->m_lineage) return copy;
    copy->m_lineage = (ModelSkeleton**)MemAlloc(loaded->m_lineageCount * (unsigned)sizeof(ModelSkeleton*), MEM_ZERO,
                                                __FILE__, __LINE__);
    for (unsigned i = 0; i < loaded->m_lineageCount; ++i) {
        ModelSkeleton* entry = loaded->m_lineage[i];
        ASSERT(entry);
        ASSERT(!entry->m_parent);
        // The new array holds the one reference on each private entry. The returned copy itself
        // still counts 0, so the caller must take a reference.
        copy->m_lineage[i] = PrivateCopy(entry);
        ModelFileDataAddRef(copy->m_lineage[i]);
    }
    return copy;
}

// Brings a copy back to the loaded state in place. The copy and its private lineage entries stay
// the same objects, so pointers to them stay valid, while their data is taken from their parents
// again.
void ModelSkeletonResetToParent(ModelSkeleton* copy) {
    ModelSkeleton* parent = copy->m_parent;
    ASSERT(parent);
    // Stands in for the reference that ModelSkeletonFreeData drops below, so the parent does not
    // reach 0 on the way.
    ModelFileDataAddRef(parent);
    ModelSkeleton** lineage = nullptr;
    unsigned count = copy->m_lineageCount;
    if (count) {
        lineage = (ModelSkeleton**)MemAlloc(count * (unsigned)sizeof(ModelSkeleton*), MEM_ZERO, __FILE__, __LINE__);
        for (unsigned i = 0; i < count; ++i) {
            ModelSkeleton* entry = copy->m_lineage[i];
            ASSERT(!parent->m_lineage[i]->m_parent);
            ASSERT(entry->m_parent);
            ModelSkeleton* entryParent = entry->m_parent;
            // The old array counts 1 on the entry; this makes 2, and freeing the copy's data below
            // brings it back to 1, now for the new array. The entry's parent is held for the same
            // reason while the entry is emptied.
            ModelFileDataAddRef(entry);
            ModelFileDataAddRef(entryParent);
            ModelSkeletonFreeData(entry);
            static_cast<ModelSkeletonData&>(*entry) = *entryParent;
            entry->m_parent = entryParent;
            lineage[i] = entry;
        }
    }
    ModelSkeletonFreeData(copy);
    static_cast<ModelSkeletonData&>(*copy) = *parent;
    copy->m_parent = parent;
    // The assignment brought in the parent's own lineage array, so the private one must replace
    // it.
    copy->m_lineage = lineage;
}
