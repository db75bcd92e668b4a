// Loose files: a whole file read into one buffer at opening and written whole, its writes and flushes issued
// one at a time in order. A file that grows gets its new end written and flushed before its start, so a crash
// never leaves new leading bytes in front of a missing end.
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Exe/ExeFileLocal.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

using namespace IExeFile;

// Keeps one store per open path, its content in a single buffer that a write replaces.
// ExeFileWriteStandalone turns a change into at most two operations for Queue, which starts what
// it can and leaves the rest to OnComplete, reached through LooseNotifyProc. The store is
// referenced by its openers, by a read, by ioCount above 0 and by a queue that is not empty, so it
// can outlive its last close; LooseDestroy runs when all of these are gone. extent follows the
// length on disk, logicalSize that of the content.
static void LooseDestroy(ExeFileLoose* store) {
    ASSERT(!store->queue.Count() && !store->ioCount);
    if (store->buffer) BufferRelease(store->buffer);
    // A whole-file write that shrank the file without the cut flag is cut when the file is let go.
    IoFileClose(store->conn, store->extent > store->logicalSize ? store->logicalSize : IO_FILE_DONT_TRUNCATE);
    NodeRemove(store);
    FREE(store->path);
    store->~ExeFileLoose();
    FREE(store);
}

static void LooseRelease(ExeFileLoose* store) {
    if (!--store->refs) LooseDestroy(store);
}

static void IoBegin(ExeFileLoose* store) {
    if (!store->ioCount++) NodeAddRef(store);
}

// May free the store, so this has to be the caller's last use of it.
static void IoEnd(ExeFileLoose* store) {
    ASSERT(store->ioCount);
    if (!--store->ioCount) LooseRelease(store);
}

static void StartFlush(ExeFileLoose* store, uint64_t cutAt) {
    IoBegin(store);
    ++store->flushCount;
    if (cutAt != IO_FILE_DONT_TRUNCATE) store->extent = cutAt;
    IoFileFlush(store->conn, cutAt, true, store);
}

static void StartWrite(ExeFileLoose* store, FileBuffer* buffer, uint64_t offset, unsigned bytes) {
    IoBegin(store);
    ++store->writeCount;
    if (offset + bytes > store->extent) store->extent = offset + bytes;
    // No owner is passed: the reference from IoBegin keeps the store alive during the write.
    BufferWrite(buffer, nullptr, nullptr, store->conn, offset, bytes);
}

// buffer null: a flush cutting the file at offset.
static void Queue(ExeFileLoose* store, FileBuffer* buffer, bool flushBeforeIssue, uint64_t offset, unsigned bytes) {
    // When idle, an operation starts at once unless it wants a flush first; then it is queued and
    // the flush is started for it at the end. When busy, it just waits, and OnComplete adds the
    // flush.
    bool busy = store->flushCount || store->writeCount || store->queue.Count();
    if (!busy && !buffer) {
        StartFlush(store, offset);
        return;
    }
    if (!busy && !flushBeforeIssue) {
        StartWrite(store, buffer, offset, bytes);
        return;
    }
    if (!store->queue.Count()) NodeAddRef(store);
    if (buffer) BufferAddRef(buffer);
    store->queue.Add({offset, bytes, flushBeforeIssue, buffer});
    if (flushBeforeIssue && !busy) StartFlush(store, IO_FILE_DONT_TRUNCATE);
}

static void IssueHead(ExeFileLoose* store) {
    ASSERT(!store->writeCount);
    LooseQueueEntry head = store->queue[0];
    store->queue.DeleteOrdered(0);
    if (head.buffer) {
        StartWrite(store, head.buffer, head.offset, head.bytes);
        BufferRelease(head.buffer);
    } else {
        StartFlush(store, head.offset);
    }
    // The operation just started holds the store, so dropping the queue's reference cannot free
    // it.
    if (!store->queue.Count()) LooseRelease(store);
}

static void OnComplete(ExeFileLoose* store, unsigned code) {
    switch (code) {
    case NOTIFY_FILE_READ:
        LooseRelease(store); // the reference the read held
        return;
    case NOTIFY_FILE_FLUSH:
        ASSERT(store->flushCount);
        --store->flushCount;
        break;
    case NOTIFY_FILE_WRITE:
        ASSERT(store->writeCount);
        --store->writeCount;
        break;
    default: ASSERT_SWITCH(code);
    }
    // Growing from 100 to 150 bytes: the write of bytes 100 to 149 ends and the head wants a
    // flush, so one starts and the head stays queued. When that flush ends, the head, a write of
    // bytes 0 to 99, goes out.
    if (store->queue.Count()) {
        if (code == NOTIFY_FILE_WRITE && store->queue[0].flushBeforeIssue)
            StartFlush(store, IO_FILE_DONT_TRUNCATE);
        else if (code == NOTIFY_FILE_WRITE || !store->flushCount)
            IssueHead(store);
    }
    // Comes after any follow-up has begun: ioCount then goes 1, 2, 1 and the store lives on.
    // Without a follow-up the store may be freed here.
    IoEnd(store);
}

static unsigned LooseNotifyProc(NtFile*, unsigned kind, void** userData, void** param, unsigned error) {
    ExeFileLock.Enter();
    ExeFileLoose* store = (ExeFileLoose*)*param;
    // The buffer is done before the store issues anything that might use it again.
    if (kind == NOTIFY_FILE_READ || kind == NOTIFY_FILE_WRITE) BufferComplete((FileBuffer*)*userData, kind, error);
    OnComplete(store, kind);
    ExeFileLock.Leave();
    return 1;
}

static ExeFileLoose* FindOrOpen(const char16_t* path, unsigned flags, unsigned* error) {
    if (ExeFileNode* node = FindNode(path)) {
        if (node->kind != EXE_FILE_KIND_LOOSE) {
            *error = 5;
            return nullptr;
        }
        if ((flags & FILE_OPEN_WRITE) && node->openError) {
            *error = node->openError;
            return nullptr;
        }
        NodeAddRef(node);
        return (ExeFileLoose*)node;
    }
    // The store is the file's notify parameter, so it exists before the file does.
    ExeFileLoose* store = new (ALLOCZERO(sizeof(ExeFileLoose))) ExeFileLoose{};
    unsigned ioFlags = ((flags & FILE_OPEN_WRITE) ? (unsigned)IO_FILE_OPEN_WRITE : 0u) |
                       ((flags & FILE_OPEN_READONLY) ? (unsigned)IO_FILE_OPEN_READONLY : 0u);
    unsigned openError = FILE_SUCCESS;
    uint64_t size = 0, writeTime = 0;
    NtFile* conn = IoFileOpen(path, LooseNotifyProc, &openError, ioFlags, store, &size, &writeTime);
    if (!conn) {
        ASSERT(openError != FILE_SUCCESS);
        *error = openError;
        store->~ExeFileLoose();
        FREE(store);
        return nullptr;
    }
    store->size = size;
    // The table uses this path as its key, so the copy must last until NodeRemove.
    store->path = StrDup(path);
    store->conn = conn;
    // Can hold a refusal although the file did open; the check above hands it to later callers
    // that ask for write access.
    store->openError = openError;
    store->writeTime = writeTime;
    store->kind = EXE_FILE_KIND_LOOSE;
    store->refs = 1;
    store->extent = size;
    store->logicalSize = size;
    NodeAdd(store);
    return store;
}

ExeFileLoose* ExeFileOpenStandalone(const char16_t* path, unsigned flags, unsigned* error) {
    ASSERT(path && *path);
    unsigned ignored;
    if (!error) error = &ignored;
    *error = FILE_SUCCESS;
    ExeFileLock.Enter();
    WaitThrottle();
    ExeFileLoose* store = FindOrOpen(path, flags, error);
    // A buffer left by an earlier open or write is shared, and no second read starts.
    if (store && (flags & FILE_OPEN_READ) && !store->buffer) {
        // The same bound that BufferCreate asserts, tested on 64 bits before the size is narrowed.
        if (store->size > MAX_ALLOC - FILE_BUFFER_HEAD_BYTES - 2) {
            // Too large to hold in memory: refused rather than ending the program.
            LogMsgA(LOG_TYPE_ERROR, "Loose file of %llu bytes is too large to read", (unsigned long long)store->size);
            LooseRelease(store);
            *error = 4;
            store = nullptr;
        } else {
            store->buffer = BufferCreate((unsigned)store->size);
            if (store->size) {
                NodeAddRef(store); // held by the read
                BufferRead(store->buffer, nullptr, store->conn, 0, (unsigned)store->size);
            }
        }
    }
    ExeFileLock.Leave();
    return store;
}

bool ExeFileIsReadyStandalone(ExeFileLoose* store) {
    ASSERT(store);
    ExeFileLock.Enter();
    ASSERT(store->buffer);
    // A write in flight counts as ready, since it leaves the data readable; so does a read that
    // failed.
    bool ready = store->buffer->op != OP_READING;
    ExeFileLock.Leave();
    return ready;
}

// Waits for the read, then returns with the buffer locked, so the pointer stays valid even if a
// later write replaces store->buffer. The caller gives it back with ExeFileBufferRelease, also
// after a failed read, which yields 0 bytes.
const void* ExeFileReadStandalone(ExeFileLoose* store, unsigned* bytes) {
    ASSERT(store && bytes);
    ExeFileLock.Enter();
    ASSERT(store->buffer);
    FileBuffer* buffer = store->buffer;
    BufferLock(buffer);
    *bytes = buffer->totalBytes;
    ExeFileLock.Leave();
    return BufferData(buffer);
}

uint64_t ExeFileGetTimeStandalone(ExeFileLoose* store) {
    ASSERT(store);
    // Set once at opening, before the store enters the table, so no lock is needed; writes do not
    // update it.
    return store->writeTime;
}

unsigned ExeFileWriteStandalone(ExeFileLoose* store, const void* data, unsigned bytes, bool cutFlag) {
    ASSERT(store);
    ASSERT(data || !bytes);
    ExeFileLock.Enter();
    WaitThrottle();
    FileBuffer* buffer = BufferCreate(bytes);
    MemCopy(BufferData(buffer), data, bytes);
    // Readers with a lock, queued writes and a write in flight keep the old buffer through their
    // own references.
    if (store->buffer) BufferRelease(store->buffer);
    store->buffer = buffer;

    uint64_t oldSize = store->logicalSize;
    if (cutFlag && bytes != oldSize) {
        if (oldSize >= bytes) {
            // Shrinking from 150 to 100 bytes: 100 are written at offset 0, then a flush cuts the
            // file at 100. With 0 bytes only the cut is left.
            if (bytes) Queue(store, buffer, false, 0, bytes);
            Queue(store, nullptr, false, bytes, 0);
        } else {
            unsigned tailBytes = bytes - (unsigned)oldSize;
            // A separate buffer, because BufferWrite takes its data from the buffer's start.
            FileBuffer* tail = BufferCreate(tailBytes);
            MemCopy(BufferData(tail), (const uint8_t*)data + oldSize, tailBytes);
            Queue(store, tail, false, oldSize, tailBytes);
            BufferRelease(tail);
            // With an old size of 0 the tail was the whole file, so nothing is left to write.
            if (oldSize) Queue(store, buffer, true, 0, (unsigned)oldSize);
        }
    } else if (bytes) {
        Queue(store, buffer, false, 0, bytes);
    }
    store->logicalSize = bytes;
    ExeFileLock.Leave();
    return 0;
}

void ExeFileCloseStandalone(ExeFileLoose* store) {
    ASSERT(store);
    ExeFileLock.Enter();
    // Queued and running operations hold the store, so the file may close only later, from a
    // completion.
    LooseRelease(store);
    ExeFileLock.Leave();
}

bool ExeFileDeleteStandalone(const char16_t* path, unsigned* error) {
    ASSERT(path && *path);
    unsigned ignored;
    if (!error) error = &ignored;
    ExeFileLock.Enter();
    bool deleted = false;
    // A file that still has a node, loose or archive, is refused, even if only a pending operation
    // keeps it.
    if (FindNode(path))
        *error = 5;
    else if (!(deleted = IoFileDelete(path)))
        *error = 4;
    else
        *error = FILE_SUCCESS;
    ExeFileLock.Leave();
    return deleted;
}
