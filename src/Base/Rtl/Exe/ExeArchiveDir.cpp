// The directory: slots as stored (holes allowed) and an index from file id to slot and first entry, with every
// first entry's list of the ids that name it.
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Exe/ExeArchiveLocal.h"
#include "Base/Rtl/Log.h"

namespace IExeArchive {

// A multiplicative hash: the index is in memory only, and a map load looks up thousands of ids.
static unsigned HashId(uint32_t fileId) {
    // The multiplier is odd, so distinct ids keep distinct products modulo 2^32. Folding the high
    // bits down lets them affect the slot choice too: id 1 gives 0x9E3779B1, then 0x9E3645DF.
    uint32_t hash = fileId * 0x9E3779B1u;
    return hash ^ hash >> 15;
}

// Compares the whole id as well as the hash, since two ids can share a hash slot.
static CDirNode* IndexFind(const ExeArchive* archive, uint32_t fileId) {
    return archive->m_index.FindIf(HashId(fileId), [fileId](const CDirNode* node) { return node->fileId == fileId; });
}

void DirInit(ExeArchive* archive) {
    archive->m_nodePool.Init();
    archive->m_index.SetMaxSlotCount(1u << 20);
    archive->m_index.SetSlotCount(512);
}

// Leaves m_dir and m_freeSlots alone, so DirRebuild can index the slots just loaded.
static void IndexClear(ExeArchive* archive) {
    while (CDirNode* node = archive->m_index.Head())
        archive->m_index.Remove(node);
    // The nodes hold the table's links, so they leave the table before their memory goes. The pool
    // is initialised again for the next IndexNode.
    archive->m_nodePool.FreeAll();
    archive->m_nodePool.Init();
    for (unsigned i = 0; i < archive->m_refs.Count(); ++i)
        archive->m_refs[i] = {nullptr, 0};
}

void DirDestroy(ExeArchive* archive) {
    IndexClear(archive);
    archive->m_index.Destroy();
    archive->m_nodePool.FreeAll();
}

void DirClear(ExeArchive* archive) {
    IndexClear(archive);
    archive->m_dir.Trunc(0);
    archive->m_freeSlots.Trunc(0);
}

// Grows m_refs with empty lists up to entry. Growth may move the array, so use the pointer before
// the next call.
CRefList* DirRefs(ExeArchive* archive, unsigned entry) {
    while (archive->m_refs.Count() <= entry)
        archive->m_refs.Add({nullptr, 0});
    return &archive->m_refs[entry];
}

static void IndexNode(ExeArchive* archive, uint32_t fileId, unsigned slot, unsigned entry) {
    CDirNode* node = (CDirNode*)archive->m_nodePool.Alloc(sizeof(CDirNode), __FILE__);
    new (node) CDirNode{fileId, slot, entry, nullptr, nullptr, {}};
    archive->m_index.Add(node, HashId(fileId));
    CRefList* refs = DirRefs(archive, entry);
    // Pushes the node at the head of the list; its refPrev stays null, which DirRemove reads as
    // being the head.
    node->refNext = refs->head;
    if (refs->head) refs->head->refPrev = node;
    refs->head = node;
    ++refs->count;
}

bool DirRebuild(ExeArchive* archive) {
    IndexClear(archive);
    archive->m_freeSlots.Trunc(0);
    for (unsigned slot = 0; slot < archive->m_dir.Count(); ++slot) {
        const DirEntry& dir = archive->m_dir[slot];
        if (dir.fileId == FILE_ID_UNUSED) {
            archive->m_freeSlots.Add(slot);
            continue;
        }
        // A slot with an id but entry 0 is neither indexed nor offered for reuse, so DirFind
        // answers 0 for its id.
        if (!dir.entry) continue;
        if (dir.entry >= archive->m_mft.Count()) {
            // Sizes no table by a damaged index: the id is dropped as the cross-check would drop it.
            LogMsgA(LOG_TYPE_ERROR, "Entry %u exists in directory but not mft", dir.entry);
            archive->m_dir[slot] = {FILE_ID_UNUSED, 0};
            archive->m_freeSlots.Add(slot);
            continue;
        }
        if (IndexFind(archive, dir.fileId)) {
            LogMsgA(LOG_TYPE_ERROR, "Archive directory names file %#08x twice", dir.fileId);
            return false;
        }
        IndexNode(archive, dir.fileId, slot, dir.entry);
    }
    return true;
}

// The id must not be in the index yet. The most recently freed slot is reused before the directory
// grows.
void DirAdd(ExeArchive* archive, uint32_t fileId, unsigned entry) {
    ASSERT(!IndexFind(archive, fileId));
    unsigned slot;
    if (archive->m_freeSlots.Count()) {
        slot = archive->m_freeSlots.Top();
        archive->m_freeSlots.Trunc(archive->m_freeSlots.Count() - 1);
    } else {
        slot = archive->m_dir.Add({});
    }
    archive->m_dir[slot] = {fileId, entry};
    TouchSlot(archive, slot);
    IndexNode(archive, fileId, slot, entry);
}

unsigned DirRemove(ExeArchive* archive, uint32_t fileId, bool* found) {
    CDirNode* node = IndexFind(archive, fileId);
    *found = node != nullptr;
    if (!node) return 0;
    archive->m_index.Remove(node);
    unsigned slot = node->slot;
    archive->m_dir[slot] = {FILE_ID_UNUSED, 0};
    TouchSlot(archive, slot);
    // Removing the last slot shortens the directory; a slot further down becomes a hole for
    // DirAdd.
    if (slot + 1 == archive->m_dir.Count())
        archive->m_dir.Trunc(slot);
    else
        archive->m_freeSlots.Add(slot);
    CRefList* refs = DirRefs(archive, node->entry);
    if (node->refPrev)
        node->refPrev->refNext = node->refNext;
    else
        refs->head = node->refNext;
    if (node->refNext) node->refNext->refPrev = node->refPrev;
    // Read before the node's memory is returned to the pool.
    unsigned entry = node->entry;
    archive->m_nodePool.Free(node);
    // With two ids on entry 20, the first removal returns 0 and the second returns 20. The chain
    // itself is left to the caller.
    return --refs->count ? 0 : entry;
}

unsigned DirFind(const ExeArchive* archive, uint32_t fileId) {
    const CDirNode* node = IndexFind(archive, fileId);
    return node ? node->entry : 0;
}

} // namespace IExeArchive
