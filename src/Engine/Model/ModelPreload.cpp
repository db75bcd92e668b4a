// The preload cache: archive model files read ahead of their first use, each kept alive by one instance.
#include "Base/Rtl/ByteHash.h"
#include "Engine/Model/ModelLocal.h"

using namespace IModel;

namespace {

// Slot count given to the hash table the first time a record is added.
constexpr unsigned PRELOAD_SLOTS = 64;
constexpr unsigned PRELOAD_LIMIT = 32; // finished records kept by the trim

bool Ready(HFile file) {
#ifdef VANDREL_TEST_HOOKS
    if (s_model.preloadReadyForTest) return s_model.preloadReadyForTest(file);
#endif
    return FileIsReady(file);
}

// Once its file was read, the record holds an instance and is no longer pending.
void Finish(ModelPreloadRecord* record) {
    // Nothing happens while the read is under way or once the instance exists, so repeated calls
    // do no harm. A record whose file could not be opened passes straight through.
    if (record->model || (record->file && !Ready(record->file))) return;
    char16_t name[FILE_ID_PATH_CHARS];
    FileIdToPath(record->fileId, name);
    record->model = ModelCreate(name, {0, 0, 0}, 0, nullptr);
    s_model.preloadPending.Unlink(record);
    HandleCloseSafe(record->file);
    record->file = nullptr;
}

// The record leaves the table and both lists before its memory goes, so no link to it survives. It
// may be pending or finished, so either handle may be null here.
void Destroy(ModelPreloadRecord* record) {
    HandleCloseSafe(record->file);
    HandleCloseSafe(record->model);
    s_model.preloads.Remove(record);
    s_model.preloadRecency.Unlink(record);
    s_model.preloadPending.Unlink(record);
    --s_model.preloadCount;
    record->~ModelPreloadRecord();
    MemFree(record);
}

} // namespace

// Returns 0 only while the file is still being read. An unusable name, a missing stream or
// geometry already in the cache gives 1, since there is nothing to wait for.
int ModelPreload(const char16_t* fileName) {
    uint32_t fileId = FileIdFromPath(fileName);
    if (!fileId) return 1;
    ModelPreloadRecord* record = s_model.preloads.Find(fileId);
    if (record) {
        Finish(record);
        // Moves the record to the end of the recency list, away from the head where the trim
        // starts.
        s_model.preloadRecency.Link(record, LIST_LINK_BEFORE, nullptr);
        return record->model != nullptr;
    }
    if (ModelFileCacheContains(MODEL_FILE_KIND_GEOMETRY, fileName) ||
        !FileExistsId(nullptr, fileId, MODEL_STREAM_EXPANDED))
        return 1;
    if (!s_model.preloads.SlotCount()) s_model.preloads.SetSlotCount(PRELOAD_SLOTS);
    record = new (MemAlloc(sizeof(ModelPreloadRecord), MEM_ZERO, __FILE__, __LINE__)) ModelPreloadRecord;
    record->fileId = fileId;
    ++s_model.preloadCount;
    record->file = FileOpenArchive(nullptr, fileId, MODEL_STREAM_EXPANDED, FILE_OPEN_READ, nullptr);
    s_model.preloads.Add(record, HashDword(&fileId));
    s_model.preloadRecency.Link(record, LIST_LINK_BEFORE, nullptr);
    s_model.preloadPending.Link(record, LIST_LINK_BEFORE, nullptr);
    // A stream that vanished since the check finishes at once, into the placeholder model.
    Finish(record);
    return record->model != nullptr;
}

void IModel::PreloadReleasePass() {
    for (ModelPreloadRecord *record = s_model.preloadPending.Head(), *next; record; record = next) {
        // Finish may unlink the record, so its successor is read first.
        next = s_model.preloadPending.Next(record);
        Finish(record);
    }
    // The count includes pending records, which are skipped: of 40 records with 10 pending, the 8
    // least recently requested finished ones go.
    for (ModelPreloadRecord *record = s_model.preloadRecency.Head(), *next;
         record && s_model.preloadCount > PRELOAD_LIMIT; record = next) {
        next = s_model.preloadRecency.Next(record);
        if (!s_model.preloadPending.IsLinked(record)) Destroy(record);
    }
}

void IModel::PreloadReleaseAll() {
    while (ModelPreloadRecord* record = s_model.preloadRecency.Head())
        Destroy(record);
}
