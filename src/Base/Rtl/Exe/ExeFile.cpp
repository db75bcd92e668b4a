// Archives opened by path: the table of open OS files, the archive store with the procedures its container
// calls, and the completions of every operation.
#include <cerrno>
#include <cstdio>
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Exe/ExeFileLocal.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

using namespace IExeFile;

// Opens archive stores by path, shares each among its openers, and links the archive manager to
// asynchronous file I/O. Calls from outside take ExeFileLock and go to the manager, which reaches
// the file through the Cb procedures; completions come back through NotifyProc, which takes the
// same lock. The reference count decides how long a store lives: openers hold references, and
// flushes and markers in flight share one more. The last release closes the manager, then the
// file, and frees the store.
CCritSect ExeFileLock;

// Every OS file this layer has open, by path. Linux paths are case-sensitive: compared exactly.
static THashTableDeclare<ExeFileNode, &ExeFileNode::link> s_openFiles;

namespace IExeFile {

// Takes no lock itself, so the caller must hold ExeFileLock.
void NodeAddRef(ExeFileNode* node) {
    ++node->refs;
}

// Sizes the table on the first lookup. The hash only picks candidates; the string comparison
// decides, as two paths can share a hash.
ExeFileNode* FindNode(const char16_t* path) {
    if (!s_openFiles.SlotCount()) s_openFiles.SetSlotCount(8);
    return s_openFiles.FindIf(StrHash(path), [path](const ExeFileNode* node) { return !StrCmp(node->path, path); });
}

// Neither checks for a duplicate path nor sizes the table; a FindNode under the same hold of the
// lock covers both.
void NodeAdd(ExeFileNode* node) {
    s_openFiles.Add(node, StrHash(node->path));
}

void NodeRemove(ExeFileNode* node) {
    s_openFiles.Remove(node);
}

// Runs under the lock once the last reference is gone. Streams still open at this point are a
// caller's error, so their ids are added to the error report before the assertion stops.
static void ArchiveDestroy(ExeFileArchive* archive) {
    if (ExeFileStream* stream = archive->streams.Head()) {
        char text[4096];
        unsigned used = 0;
        // A line takes at most 7 + 8 + 3 + 8 + 1 = 27 characters, so 32 spare bytes hold it with
        // its terminator and snprintf never cuts it short.
        for (; stream && used + 32 < sizeof text; stream = archive->streams.Next(stream))
            used +=
                (unsigned)snprintf(text + used, sizeof text - used, "File 0x%x:0x%x\n", stream->fileId, stream->stream);
        ErrorReportAddText("Open files", text);
        ASSERT(!archive->streams.Head());
    }
    // The manager is closed before the file because it supplies the final length. That length is
    // applied only if the archive was changed; without a manager it would be 0, and cutting there
    // would empty the file.
    uint64_t fileEnd = archive->archiveMgr ? ExeArchiveClose(archive->archiveMgr) : 0;
    IoFileClose(archive->conn, archive->changed ? fileEnd : IO_FILE_DONT_TRUNCATE);
    // Unlinked while the path and the node are still intact.
    s_openFiles.Remove(archive);
    FREE(archive->path);
    archive->~ExeFileArchive();
    FREE(archive);
}

// The lock has to be re-entrant: NotifyProc and ExeFileOpenArchive get here while already holding
// it. The caller must not touch the archive afterwards.
void ArchiveRelease(ExeFileArchive* archive) {
    ExeFileLock.Enter();
    if (!--archive->refs) ArchiveDestroy(archive);
    ExeFileLock.Leave();
}

// Flushes and markers keep the store alive until their completion.
static void IoBegin(ExeFileArchive* archive) {
    // One reference covers all operations in flight: three flushes raise ioCount to 3 but refs by
    // only 1, which OnComplete gives back when the count returns to 0.
    if (!archive->ioCount++) NodeAddRef(archive);
}

static void OnComplete(ExeFileArchive* archive, unsigned code, unsigned error) {
    // The manager is told before the count drops, so a flush or marker started from within this
    // call keeps ioCount above 0 and the store alive. Read and write completions stop after this
    // step, as IoBegin did not count them.
    if (archive->archiveMgr) ExeArchiveOnNotify(archive->archiveMgr, code, error);
    if (code != NOTIFY_FILE_FLUSH && code != NOTIFY_FILE_MARK) return;
    ASSERT(archive->ioCount);
    if (!--archive->ioCount) ArchiveRelease(archive);
}

static ExeFileArchive* Owner(void* owner) {
    return (ExeFileArchive*)owner;
}

static void CbFlush(void* owner) {
    ExeFileArchive* archive = Owner(owner);
    // Counted before the request is issued, so that its completion finds ioCount above 0.
    IoBegin(archive);
    IoFileFlush(archive->conn, IO_FILE_DONT_TRUNCATE, true, archive);
}

static void CbReadIntoStream(void* owner, uint64_t offset, void* data, unsigned bytes) {
    ExeFileArchive* archive = Owner(owner);
    ExeFileStream* stream = archive->activeStream;
    // The transfer goes through the stream's buffer object, so the address passed in must be that
    // buffer's own data.
    ASSERT(stream && data == BufferData(stream->buffer));
    // A map load reads thousands of small files, most of them already in memory.
    if (!BufferReadCached(stream->buffer, archive->conn, offset, bytes))
        BufferRead(stream->buffer, stream, archive->conn, offset, bytes);
}

static bool CbRead(void* owner, uint64_t offset, void* data, unsigned bytes) {
    if (!bytes) return true;
    // IoFileRead's result is judged by errno alone, so a value left by an earlier call would look
    // like a failed read.
    errno = 0;
    IoFileRead(Owner(owner)->conn, offset, data, bytes, IO_FILE_RW_SYNC, nullptr);
    if (!errno) return true;
    LogMsgA(LOG_TYPE_ERROR, "Archive read of %u bytes at %llu failed [%u]", bytes, (unsigned long long)offset,
            ExeIoGetLastError());
    return false;
}

static void CbProgress(void* owner, uint64_t done, uint64_t total) {
    if (Owner(owner)->progress) Owner(owner)->progress(done, total);
}

static void CbNotify(void* owner) {
    ExeFileArchive* archive = Owner(owner);
    IoBegin(archive);
    IoFileNotify(archive->conn, true, archive);
}

// The opened stream's buffer is written as it is; anything else is copied first.
static void CbWrite(void* owner, uint64_t offset, const void* data, unsigned bytes) {
    ExeFileArchive* archive = Owner(owner);
    ExeFileStream* stream = archive->activeStream;
    if (stream && stream->buffer && data == BufferData(stream->buffer)) {
        BufferWrite(stream->buffer, stream, nullptr, archive->conn, offset, bytes);
        return;
    }
    // The write may still be running after this returns, while the source can change: TableWrite,
    // for one, passes parts of a table image that later updates modify.
    FileBuffer* buffer = BufferCreate(bytes);
    MemCopy(BufferData(buffer), data, bytes);
    BufferWrite(buffer, nullptr, archive, archive->conn, offset, bytes);
    BufferRelease(buffer);
}

// Waits for the write and returns its result, unlike CbWrite, which returns nothing.
static bool CbFixedWrite(void* owner, uint64_t offset, const void* data, unsigned bytes) {
    errno = 0;
    IoFileWrite(Owner(owner)->conn, offset, data, bytes, IO_FILE_RW_SYNC, nullptr);
    if (!errno) return true;
    LogMsgA(LOG_TYPE_ERROR, "Archive header write failed [%u]", ExeIoGetLastError());
    return false;
}

static unsigned NotifyProc(NtFile*, unsigned kind, void** userData, void**, unsigned error) {
    ExeFileLock.Enter();
    // The user data's type depends on the kind: CbFlush and CbNotify pass the archive itself,
    // while the other requests carry a FileBuffer.
    if (kind == NOTIFY_FILE_FLUSH || kind == NOTIFY_FILE_MARK) {
        OnComplete((ExeFileArchive*)*userData, kind, error);
    } else {
        FileBuffer* buffer = (FileBuffer*)*userData;
        // The archive hears of the result first; nothing here uses the buffer after
        // BufferComplete.
        if (buffer->notifyOwner) OnComplete(buffer->notifyOwner, kind, error);
        BufferComplete(buffer, kind, error);
    }
    ExeFileLock.Leave();
    return 1;
}

} // namespace IExeFile

ExeFileArchive* ExeFileOpenArchive(const char16_t* path, unsigned flags, unsigned* error,
                                   ExeFileProgressProc progress) {
    ASSERT(path && *path);
    unsigned ignored;
    if (!error) error = &ignored;
    *error = FILE_SUCCESS;
    bool writable = (flags & FILE_OPEN_WRITE) != 0;
    ExeFileLock.Enter();
    // An open path is shared, never opened twice, and the progress procedure of a later opener is
    // ignored. openError is tested before writable because writable records what the first opener
    // asked for, even where write access was not obtained.
    if (ExeFileNode* node = FindNode(path)) {
        ExeFileArchive* result = nullptr;
        if (node->kind != EXE_FILE_KIND_ARCHIVE)
            *error = 5;
        else if (writable && node->openError)
            *error = node->openError;
        else if (writable && !((ExeFileArchive*)node)->writable)
            *error = 5;
        else
            NodeAddRef(result = (ExeFileArchive*)node);
        ExeFileLock.Leave();
        return result;
    }

    unsigned ioFlags = (writable ? (unsigned)IO_FILE_OPEN_WRITE : 0u) |
                       ((flags & FILE_OPEN_READONLY) ? (unsigned)IO_FILE_OPEN_READONLY : 0u);
    uint64_t size = 0, writeTime = 0;
    unsigned openError = FILE_SUCCESS;
    NtFile* conn = IoFileOpen(path, NotifyProc, &openError, ioFlags, nullptr, &size, &writeTime);
    // A connection can also come back together with an error; such a store is kept, but without
    // its writing callbacks.
    if (!conn) {
        ASSERT(openError != FILE_SUCCESS);
        *error = openError;
        ExeFileLock.Leave();
        return nullptr;
    }
    // Constructed in place in zeroed memory, which is why ArchiveDestroy calls the destructor and
    // frees the block separately.
    ExeFileArchive* archive = new (ALLOCZERO(sizeof(ExeFileArchive))) ExeFileArchive{};
    archive->size = size;
    archive->path = StrDup(path);
    archive->conn = conn;
    archive->openError = openError;
    archive->writeTime = writeTime;
    archive->kind = EXE_FILE_KIND_ARCHIVE;
    archive->refs = 1;
    archive->progress = progress;
    archive->writable = writable;
    archive->streams.SetSlotCount(8);
    // Entered before the manager is opened, since the failure path below ends in ArchiveDestroy,
    // which removes the node from the table.
    s_openFiles.Add(archive, StrHash(path));

    ArchiveCallbacks callbacks = {CbFlush, CbReadIntoStream, CbRead, CbProgress, nullptr, nullptr, nullptr};
    if (openError == FILE_SUCCESS) {
        callbacks.notify = CbNotify;
        callbacks.write = CbWrite;
        callbacks.fixedWrite = CbFixedWrite;
    } else {
        callbacks.flush = nullptr;
    }
    // The manager may write only if writing was asked for and the file opened without error.
    archive->archiveMgr = ExeArchiveOpen(size, writable && openError == FILE_SUCCESS, &callbacks, archive);
    if (!archive->archiveMgr) {
        LogMsgA(LOG_TYPE_ERROR, "File holds no usable archive");
        // Drops the opener's reference. As changed is still false, closing leaves the refused file
        // at its present length.
        ArchiveRelease(archive);
        *error = FILE_ERROR_NOT_ARCHIVE;
        archive = nullptr;
    }
    ExeFileLock.Leave();
    return archive;
}

void ExeFileArchiveRelease(ExeFileArchive* archive) {
    ASSERT(archive);
    ArchiveRelease(archive);
}

bool ExeFileArchiveReleaseClosed(ExeFileArchive* archive, unsigned timeoutMs) {
    ASSERT(archive);
    ExeFileLock.Enter();
    unsigned waited = 0;
    // The lock is given up around each sleep, otherwise NotifyProc could not finish the operations
    // being waited for. The limit counts sleeps of 1 ms, not measured time, so the real wait can
    // be longer.
    for (; (archive->refs > 1 || archive->ioCount) && waited < timeoutMs; ++waited) {
        ExeFileLock.Leave();
        ExeSleep(1);
        ExeFileLock.Enter();
    }
    // Decided before the release, since the archive may be gone after it. The caller's own
    // reference keeps it valid until then.
    bool closed = archive->refs == 1 && !archive->ioCount;
    ExeFileLock.Leave();
    ArchiveRelease(archive);
    return closed;
}

bool ExeFileExists(ExeFileArchive* archive, uint32_t fileId, unsigned stream) {
    ASSERT(archive && fileId);
    ExeFileLock.Enter();
    unsigned index;
    bool exists = ExeArchiveFindStream(archive->archiveMgr, fileId, stream, &index);
    ExeFileLock.Leave();
    return exists;
}

bool ExeFileLink(ExeFileArchive* archive, uint32_t linkId, uint32_t existingId) {
    ASSERT(archive && linkId && existingId);
    ExeFileLock.Enter();
    // Set before the outcome is known, so even a failed link lets the closing store set the file's
    // length.
    archive->changed = true;
    uint32_t lowest, highest;
    // The range itself is not used; the call only tests that existingId is present. Linking an id
    // to itself or to an absent one leaves the stream records of linkId alone.
    if (linkId != existingId && ExeArchiveGetLinkRange(archive->archiveMgr, existingId, &lowest, &highest))
        IExeFile::StreamsForgetLastId(archive, linkId);
    bool linked = ExeArchiveLink(archive->archiveMgr, linkId, existingId);
    ExeFileLock.Leave();
    return linked;
}

bool ExeFileDelete(ExeFileArchive* archive, uint32_t fileId) {
    ASSERT(archive && fileId);
    ExeFileLock.Enter();
    archive->changed = true;
    // Done while the archive still holds the id, before the manager deletes it.
    IExeFile::StreamsForgetLastId(archive, fileId);
    bool deleted = ExeArchiveDelete(archive->archiveMgr, fileId);
    ExeFileLock.Leave();
    return deleted;
}

bool ExeFileGetLinkRange(ExeFileArchive* archive, uint32_t fileId, uint32_t* lowest, uint32_t* highest) {
    ASSERT(archive && fileId);
    ExeFileLock.Enter();
    bool found = ExeArchiveGetLinkRange(archive->archiveMgr, fileId, lowest, highest);
    ExeFileLock.Leave();
    return found;
}

void ExeFileSetAutoCommit(ExeFileArchive* archive, bool autoCommit) {
    ASSERT(archive);
    ExeFileLock.Enter();
    ExeArchiveSetAutoCommit(archive->archiveMgr, autoCommit);
    ExeFileLock.Leave();
}

bool ExeFileWriteFailed(ExeFileArchive* archive) {
    ASSERT(archive);
    ExeFileLock.Enter();
    bool failed = archive->archiveMgr && ExeArchiveWriteFailed(archive->archiveMgr);
    ExeFileLock.Leave();
    return failed;
}

void ExeFileEnumIds(ExeFileArchive* archive, TArray<FileRecord>* records) {
    ASSERT(archive && records);
    ExeFileLock.Enter();
    ExeArchiveEnumFiles(archive->archiveMgr, records);
    ExeFileLock.Leave();
}
