// Merging one archive into another: stored bytes are copied as they are (no decoding) under temporary ids, read
// front to back, with at most 64 MiB in flight; each group of linked ids is relinked once its last stream is in.
#include <algorithm>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Exe/ExeFileLocal.h"

using namespace IExeFile;

// Decides what to copy, then copies and links in one pass. Plan drops the records whose stream the
// destination already has and flags one record per group for relinking; the flags travel with the
// records when the list is put in offset order. CopyStream then moves the remaining streams from
// buffer to buffer, and Relink gives a group its real ids. Auto-commit is off and the throttle on
// during the loop, and both are put back afterwards, canceled or not.
constexpr uint64_t EXE_FILE_COPY_THROTTLE = 0x4000000;
constexpr uint32_t EXE_FILE_TEMP_ID_BIT = 0x80000000;

static bool ByIdAndStream(const FileRecord& a, const FileRecord& b) {
    if (a.lowestId != b.lowestId) return a.lowestId < b.lowestId;
    return a.stream < b.stream;
}

static bool ByOffset(const FileRecord& a, const FileRecord& b) {
    if (a.offset != b.offset) return a.offset < b.offset;
    return ByIdAndStream(a, b);
}

// Marks what to copy and, per group of one highest id, the record that relinks it; returns the bytes to copy.
static uint64_t Plan(TArray<FileRecord>* records, TArray<FileRecord>* existing) {
    std::sort(records->Ptr(), records->Term(), ByIdAndStream);
    std::sort(existing->Ptr(), existing->Term(), ByIdAndStream);
    uint64_t total = 0;
    FileRecord* group = nullptr;
    // Both lists are in the same order, so cursor only moves forward. With 5 existing and 3, 5, 7
    // wanted, all stream 0: 3 sorts before 5 and is counted, 5 matches and loses its copy flag, 7
    // finds the list used up and is counted.
    unsigned cursor = 0;
    for (unsigned i = 0; i < records->Count(); ++i) {
        FileRecord& record = (*records)[i];
        record.copyFlags = COPY_FLAG_COPY;
        if (!group) {
            group = &record;
        } else if (group->highestId == record.highestId) {
            // Copying runs by offset, so the record furthest back in the file is the one copied
            // last.
            if (record.offset > group->offset) group = &record;
        } else {
            group->copyFlags |= COPY_FLAG_RELINK;
            group = &record;
        }
        for (;;) {
            if (cursor == existing->Count() || ByIdAndStream(record, (*existing)[cursor])) {
                total += record.weight;
                break;
            }
            const FileRecord& have = (*existing)[cursor];
            if (ByIdAndStream(have, record)) {
                ++cursor;
                continue;
            }
            record.copyFlags = 0;
            ++cursor;
            if (record.highestId < have.highestId) group = nullptr;
            break;
        }
    }
    if (group) group->copyFlags |= COPY_FLAG_RELINK;
    return total;
}

// Copies one stream's stored bytes, trailer and all, under the group's temporary id.
static void CopyStream(ExeFileArchive* source, ExeFileArchive* destination, const FileRecord& record) {
    uint32_t tempId = record.highestId | EXE_FILE_TEMP_ID_BIT;
    ExeFileLock.Enter();
    // Waits here while the lock is held once. ExeFileOpen waits again under a second hold, where
    // its single Leave would not let completions in, but by then the count is already below the
    // limit.
    WaitThrottle();
    unsigned opened = 0;
    if (ExeFileOpen(source, record.highestId, record.stream, FILE_OPEN_READ, &opened) && opened) {
        unsigned index;
        ExeArchiveFindStream(source->archiveMgr, record.highestId, record.stream, &index);
        FileBuffer* buffer = StreamFind(source, index)->buffer;
        BufferLock(buffer);
        // Corrupt, unread and empty streams give 0 and are not written. The buffer is used
        // directly because ExeFileRead would decompress it.
        unsigned stored = buffer->corrupt || buffer->ioFailed ? 0 : buffer->totalBytes;
        if (stored) {
            FileBuffer* copy = BufferCreate(stored);
            MemCopy(BufferData(copy), BufferData(buffer), stored);
            copy->trailerBytes = buffer->trailerBytes;
            unsigned written = 0;
            // Takes over the reference from BufferCreate, so copy is not released here.
            WriteStored(destination, tempId, record.stream, copy, &written);
            ExeFileClose(destination, tempId, record.stream, &written);
        }
        BufferUnlock(buffer);
        ExeFileClose(source, record.highestId, record.stream, &opened);
    }
    ExeFileLock.Leave();
}

static void Relink(ExeFileArchive* destination, const FileRecord& record) {
    uint32_t tempId = record.highestId | EXE_FILE_TEMP_ID_BIT;
    uint32_t lowest, highest;
    while (ExeFileGetLinkRange(destination, record.lowestId, &lowest, &highest)) {
        ExeFileDelete(destination, highest);
        ExeFileDelete(destination, highest | EXE_FILE_TEMP_ID_BIT);
        if (lowest == highest) break;
    }
    ExeFileLink(destination, record.highestId, tempId);
    ExeFileLink(destination, record.lowestId, tempId);
    // Comes last: until the links exist, the temporary id is what holds the copied data.
    ExeFileDelete(destination, tempId);
}

void ExeFileCopyFiles(ExeFileArchive* source, ExeFileArchive* destination, TArray<FileRecord>* records,
                      ExeFileCopyProgressProc progress, void* progressObject, bool* canceled) {
    ASSERT(source && destination && records && records->Count() && canceled);
    *canceled = false;
    TArray<FileRecord> existing;
    ExeFileEnumIds(destination, &existing);
    uint64_t total = Plan(records, &existing);
    std::sort(records->Ptr(), records->Term(), ByOffset);

    ExeFileSetAutoCommit(destination, false);
    ExeFileLock.Enter();
    // The limit is global: other threads that open or write files wait on it too.
    SetThrottle(EXE_FILE_COPY_THROTTLE);
    ExeFileLock.Leave();
    uint64_t done = 0;
    for (unsigned i = 0; i < records->Count(); ++i) {
        const FileRecord& record = (*records)[i];
        ASSERT(!i || (*records)[i - 1].offset <= record.offset);
        if (!(record.copyFlags & COPY_FLAG_COPY)) continue;
        CopyStream(source, destination, record);
        // Counted even when CopyStream wrote nothing, so a full run still ends at total.
        done += record.weight;
        if (progress && !progress(progressObject, done, total)) {
            *canceled = true;
            // Not a return, since the throttle and auto-commit have to be restored below.
            break;
        }
        if (record.copyFlags & COPY_FLAG_RELINK) Relink(destination, record);
    }
    ExeFileLock.Enter();
    SetThrottle(0);
    ExeFileLock.Leave();
    ExeFileSetAutoCommit(destination, true);
}
