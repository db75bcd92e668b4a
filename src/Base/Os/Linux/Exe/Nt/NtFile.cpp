#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "Base/Os/Linux/Exe/ExeTimer.h"
#include "Base/Os/Linux/Exe/Nt/NtLocal.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Str.h"

using namespace INt;

constexpr int INVALID_HANDLE_VALUE = -1;
// Under resource exhaustion a transfer is split into pieces of this size.
constexpr unsigned NT_FILE_PIECE_BYTES = 4194304;
constexpr unsigned NT_FILE_RETRY_SLEEP_MS = 10;
constexpr unsigned NT_FILE_SHUTDOWN_STEP_MS = 10;
// Unix time 0 as a file time.
constexpr uint64_t NT_FILE_TIME_UNIX_EPOCH = 116444736000000000;

struct NtFile : NtObject {
    IoFileNotifyProc notifyProc;
    TLink<NtFile> pendLink;  // in the retry list
    TLink<NtFile> openLink;  // in the open-files list
    unsigned queueWrites;    // flushes pending: writes made meanwhile wait for them
    unsigned sectorSizeMask; // sector size - 1 when unbuffered, else 0
    // The descriptor stays open after IoFileClose until the last operation has retired, so no transfer
    // in flight ever meets a reused descriptor.
    int osFile;
    char16_t fullPath[MAX_PATH];
};

namespace {

struct FileOp : NtOp {
    void* userData;
    uint8_t* buffer;
    unsigned bytes;      // of this transfer
    unsigned totalBytes; // as asked
    FileOp* parent;      // itself once split, the parent for a piece, else null
    unsigned pieces;     // the parent's outstanding pieces, under the file's lock
    bool waiting;        // the parent completed before its pieces
    unsigned doneBytes;  // what the parent's own transfer moved
    int pieceError;      // the first error of the parent's pieces, under the file's lock
    bool retry;          // queued for the retry timer, under the file's lock
    uint64_t truncateSize;
};

} // namespace

static CCritSect s_fileLock;
static TListDeclare<NtFile, &NtFile::openLink> s_openFiles;  // under s_fileLock
static TListDeclare<NtFile, &NtFile::pendLink> s_retryFiles; // under s_fileLock
static ExeTimer* s_retryTimer;
static std::atomic<unsigned> s_marksOutstanding; // flushes and notifies not yet run
#ifdef VANDREL_TEST_HOOKS
static std::atomic<FileHookProc> s_hook;
#endif
static std::atomic<bool> s_noWaitReads{true}; // false once the kernel refused RWF_NOWAIT

static void CheckFile(const NtFile* file) {
    ASSERT(file);
    ASSERT(file->ioType == NT_FILE);
    ASSERT(file->fileHandle != INVALID_HANDLE_VALUE);
}

static bool IsWrite(unsigned opType) {
    return opType == OP_FILE_WRITE || opType == OP_QUEUED_FILE_WRITE;
}

static bool IsResourceError(int osError) {
    return osError == ENOMEM || osError == ENOBUFS || osError == EAGAIN;
}

static unsigned IoError(int osError) {
    if (!osError) return FILE_SUCCESS;
    errno = osError;
    return ExeIoGetLastError();
}

static void LogDiskError(const NtFile* file, unsigned opType, int osError) {
    const char* what = opType == OP_FILE_FLUSH ? "flush" : IsWrite(opType) ? "write" : "read";
    LogMsgA(LOG_TYPE_ERROR, "Disk %s failed %u: %S", what, (unsigned)osError, file->fullPath);
}

// Moves bytes at offset; a short count without an error is the end of the file.
static unsigned Transfer(NtFile* file, unsigned opType, uint8_t* buffer, uint64_t offset, unsigned bytes,
                         int* osError) {
    *osError = 0;
#ifdef VANDREL_TEST_HOOKS
    if (FileHookProc hook = s_hook) {
        if ((*osError = hook(opType, offset, bytes))) return 0;
    }
#endif
    unsigned done = 0;
    while (done < bytes) {
        ssize_t moved = IsWrite(opType) ? pwrite(file->osFile, buffer + done, bytes - done, (off_t)(offset + done))
                                        : pread(file->osFile, buffer + done, bytes - done, (off_t)(offset + done));
        if (moved < 0) {
            if (errno == EINTR) continue;
            *osError = errno;
            break;
        }
        if (!moved) break;
        done += (unsigned)moved;
    }
    return done;
}

// Once the notify flag is cleared, closing the file no longer counts the operation as notifying.
static bool TakeNotify(NtFile* file, FileOp* op) {
    file->lock.Enter();
    bool notify = op->notify;
    op->notify = false;
    file->lock.Leave();
    return notify;
}

// Under the file's lock.
static void Issue(NtFile* file, FileOp* op) {
    op->opType = IsWrite(op->opType) ? OP_FILE_WRITE : OP_FILE_READ;
    op->pending = true;
    op->retry = false;
    PortPostTransfer(file, op);
}

// Issues one waiting transfer per call, in each file's issue order; a file with more waiting goes to the back
// of the list.
static int RetryTimerProc(void*) {
    s_fileLock.Enter();
    NtFile* file = s_retryFiles.Head();
    if (file) s_retryFiles.Unlink(file);
    s_fileLock.Leave();
    if (!file) return -1;

    file->lock.Enter();
    FileOp* op = (FileOp*)file->opList.Head();
    while (op && !op->retry)
        op = (FileOp*)file->opList.Next(op);
    // A file is listed only together with a transfer that waits, and only this timer issues those.
    ASSERT(op && (op->opType == OP_QUEUED_FILE_READ || op->opType == OP_QUEUED_FILE_WRITE));
    Issue(file, op);
    FileOp* more = (FileOp*)file->opList.Next(op);
    while (more && !more->retry)
        more = (FileOp*)file->opList.Next(more);
    if (more) {
        s_fileLock.Enter();
        s_retryFiles.Link(file, LIST_LINK_BEFORE, nullptr);
        s_fileLock.Leave();
    }
    file->lock.Leave();
    return 0;
}

// A transfer that ran out of system resources: a large one is split into pieces once, anything else waits
// for the retry timer. It does not wait for its turn in the file's order: a piece's turn would come only after
// its parent, which waits for all its pieces.
static void IssueFailed(NtFile* file, FileOp* op) {
    {
        CCritSectScope scope(file->lock);
        if (!op->parent && op->bytes > NT_FILE_PIECE_BYTES) {
            op->parent = op;
            FileOp* previous = op;
            for (unsigned start = NT_FILE_PIECE_BYTES; start < op->bytes; start += NT_FILE_PIECE_BYTES) {
                FileOp* piece = new (MemAlloc(sizeof(FileOp), MEM_ZERO, __FILE__, __LINE__)) FileOp;
                piece->offset = op->offset + start;
                piece->opType = op->opType;
                piece->buffer = op->buffer + start;
                piece->bytes = op->bytes - start < NT_FILE_PIECE_BYTES ? op->bytes - start : NT_FILE_PIECE_BYTES;
                piece->totalBytes = piece->bytes;
                piece->parent = op;
                ++op->pieces;
                ++file->refs;
                file->opList.Link(piece, LIST_LINK_AFTER, previous);
                previous = piece;
            }
            op->bytes = NT_FILE_PIECE_BYTES;
            Issue(file, op);
            for (FileOp* piece = (FileOp*)file->opList.Next(op); piece && piece->parent == op;
                 piece = (FileOp*)file->opList.Next(piece))
                Issue(file, piece);
            return;
        }

        op->opType = IsWrite(op->opType) ? OP_QUEUED_FILE_WRITE : OP_QUEUED_FILE_READ;
        op->retry = true;
        s_fileLock.Enter();
        if (!file->pendLink.IsLinked()) s_retryFiles.Link(file, LIST_LINK_BEFORE, nullptr);
        s_fileLock.Leave();
    }
    ExeTimerSet(s_retryTimer, 0, EXE_TIMER_EARLIER_ONLY);
}

// Where the transfer ran: a short read gets the rest of its buffer zeroed; a short transfer is an error unless
// it is the end of an unbuffered file, which comes in whole sectors. The error is logged here, once.
static void EndTransfer(NtFile* file, FileOp* op, unsigned bytes) {
    bool write = IsWrite(op->opType);
    if (bytes < op->bytes) {
        // On a buffered file a short transfer means the caller asked past the end, which it learns as an error.
        if (!op->osError && (write || !file->sectorSizeMask)) op->osError = ENODATA;
        if (!write) MemZero(op->buffer + bytes, op->bytes - bytes);
    }
    if (op->osError) LogDiskError(file, op->opType, op->osError);
}

bool INt::FileTransfer(NtObject* object, NtOp* base, unsigned* bytes) {
    NtFile* file = (NtFile*)object;
    FileOp* op = (FileOp*)base;
    int osError;
    *bytes = Transfer(file, op->opType, op->buffer, op->offset, op->bytes, &osError);
    if (IsResourceError(osError)) {
        IssueFailed(file, op);
        return false;
    }
    op->osError = osError;
    EndTransfer(file, op, *bytes);
    return true;
}

bool INt::FileComplete(NtObject* object, NtOp* base, unsigned bytes) {
    NtFile* file = (NtFile*)object;
    FileOp* op = (FileOp*)base;
    bool write = op->opType == OP_FILE_WRITE;

    if (FileOp* parent = op->parent) {
        bool repost = false;
        {
            CCritSectScope scope(file->lock);
            if (op != parent) {
                if (op->osError && !parent->pieceError) parent->pieceError = op->osError;
                repost = !--parent->pieces && parent->waiting;
            } else if (parent->pieces && !parent->waiting) {
                parent->waiting = true;
                parent->doneBytes = bytes;
                return false;
            } else if (!op->osError) {
                op->osError = op->pieceError;
            }
        }
        if (op != parent) {
            if (repost) PortPost(file, parent, parent->doneBytes);
            IExe::PerfAdd(write ? EXE_PERF_FILE_WRITE_BYTES : EXE_PERF_FILE_READ_BYTES, -(int)op->bytes);
            return true;
        }
    }

    if (TakeNotify(file, op)) {
        file->notifyProc(file, write ? NOTIFY_FILE_WRITE : NOTIFY_FILE_READ, &op->userData, &file->param,
                         IoError(op->osError));
    }
    IExe::PerfAdd(write ? EXE_PERF_FILE_WRITE_BYTES : EXE_PERF_FILE_READ_BYTES, -(int)op->bytes);
    return true;
}

// A synchronous transfer runs on the calling thread; under resource exhaustion it goes piece by piece,
// sleeping between attempts.
static void TransferSync(NtFile* file, FileOp* op, unsigned* bytes) {
    *bytes = Transfer(file, op->opType, op->buffer, op->offset, op->bytes, &op->osError);
    if (!IsResourceError(op->osError)) return;
    *bytes = 0;
    for (unsigned start = 0; start < op->bytes;) {
        unsigned size = op->bytes - start < NT_FILE_PIECE_BYTES ? op->bytes - start : NT_FILE_PIECE_BYTES;
        unsigned moved = Transfer(file, op->opType, op->buffer + start, op->offset + start, size, &op->osError);
        if (IsResourceError(op->osError)) {
            timespec delay = {0, (long)NT_FILE_RETRY_SLEEP_MS * 1000000};
            nanosleep(&delay, nullptr);
            continue;
        }
        *bytes += moved;
        if (op->osError || moved < size) return;
        start += size;
    }
}

static unsigned QueueTransfer(NtFile* file, unsigned opType, uint64_t offset, void* buffer, unsigned bytes,
                              unsigned flags, void* userData) {
    CheckFile(file);
    // The asserted texts are reported exactly as written.
    // clang-format off
    ASSERT((flags & (IO_FILE_RW_NOTIFY|IO_FILE_RW_SYNC)) != (IO_FILE_RW_NOTIFY|IO_FILE_RW_SYNC));
    ASSERT(buffer);
    ASSERT(bytes);
    ASSERT(! (offset & file->sectorSizeMask));
    ASSERT(! (bytes & file->sectorSizeMask));
    ASSERT(! ((unsigned_ptr) buffer & file->sectorSizeMask));
    // clang-format on

    bool sync = (flags & IO_FILE_RW_SYNC) != 0;
    FileOp* op = new (MemAlloc(sizeof(FileOp), MEM_ZERO, __FILE__, __LINE__)) FileOp;
    op->opType = opType;
    op->offset = offset;
    op->buffer = (uint8_t*)buffer;
    op->bytes = op->totalBytes = bytes;
    op->userData = userData;
    op->notify = (flags & IO_FILE_RW_NOTIFY) != 0;
    op->pending = true;
    IExe::PerfAdd(opType == OP_FILE_WRITE ? EXE_PERF_FILE_WRITE_BYTES : EXE_PERF_FILE_READ_BYTES, (int)bytes);
    ++file->refs;

    file->lock.Enter();
    unsigned ioId = op->ioId = NextOpId(file);
    file->opList.Link(op, LIST_LINK_BEFORE, nullptr);
    bool queued = opType == OP_FILE_WRITE && file->queueWrites;
    ASSERT(!queued || !sync);
    if (queued)
        op->opType = OP_QUEUED_FILE_WRITE;
    else if (!sync)
        Issue(file, op);
    file->lock.Leave();

    if (sync) {
        unsigned moved;
        TransferSync(file, op, &moved);
        EndTransfer(file, op, moved);
        int osError = op->osError;
        // A worker finishes it like any other completion; the caller learns its error now.
        PortPost(file, op, moved);
        errno = osError;
    }
    return ioId;
}

unsigned INt::FileRead(NtFile* file, uint64_t offset, void* buffer, unsigned bytes, unsigned flags, void* userData) {
    return QueueTransfer(file, OP_FILE_READ, offset, buffer, bytes, flags, userData);
}

unsigned INt::FileWrite(NtFile* file, uint64_t offset, const void* buffer, unsigned bytes, unsigned flags,
                        void* userData) {
    return QueueTransfer(file, OP_FILE_WRITE, offset, (void*)buffer, bytes, flags, userData);
}

// A flush or notify waits for every earlier operation: posted now when it is first, else dispatched by
// the retirement that reaches it.
static unsigned QueueMark(NtFile* file, unsigned opType, bool notify, void* userData, uint64_t truncateSize) {
    FileOp* op = new (MemAlloc(sizeof(FileOp), MEM_ZERO, __FILE__, __LINE__)) FileOp;
    op->opType = opType;
    op->notify = notify;
    op->pending = true;
    op->userData = userData;
    op->truncateSize = truncateSize;
    ++s_marksOutstanding;
    ++file->refs;

    file->lock.Enter();
    if (opType == OP_FILE_FLUSH) ++file->queueWrites;
    unsigned ioId = op->ioId = NextOpId(file);
    file->opList.Link(op, LIST_LINK_BEFORE, nullptr);
    bool first = file->opList.Head() == op;
    file->lock.Leave();
    if (first) PortPost(file, op, 0);
    return ioId;
}

unsigned INt::FileFlush(NtFile* file, uint64_t truncateSize, bool notify, void* userData) {
    CheckFile(file);
    ASSERT((truncateSize == IO_FILE_DONT_TRUNCATE) || !(truncateSize & file->sectorSizeMask));
    return QueueMark(file, OP_FILE_FLUSH, notify, userData, truncateSize);
}

unsigned INt::FileNotify(NtFile* file, bool notify, void* userData) {
    CheckFile(file);
    return QueueMark(file, OP_FILE_NOTIFY, notify, userData, IO_FILE_DONT_TRUNCATE);
}

static int Truncate(NtFile* file, uint64_t size) {
    return ftruncate(file->osFile, (off_t)size) ? errno : 0;
}

bool INt::FileRunFlush(NtObject* object, NtOp* base) {
    NtFile* file = (NtFile*)object;
    FileOp* op = (FileOp*)base;
    int osError = 0;
#ifdef VANDREL_TEST_HOOKS
    if (FileHookProc hook = s_hook) osError = hook(OP_FILE_FLUSH, 0, 0);
#endif
    if (!osError && fdatasync(file->osFile)) osError = errno;
    if (op->truncateSize != IO_FILE_DONT_TRUNCATE) {
        int truncateError = Truncate(file, op->truncateSize);
        if (!osError) osError = truncateError;
    }
    if (osError) LogDiskError(file, OP_FILE_FLUSH, osError);

    file->lock.Enter();
    --file->queueWrites;
    for (NtOp* next = file->opList.Next(op); next && next->opType != OP_FILE_FLUSH; next = file->opList.Next(next)) {
        if (next->opType == OP_QUEUED_FILE_WRITE && !((FileOp*)next)->retry) Issue(file, (FileOp*)next);
    }
    file->lock.Leave();

    if (TakeNotify(file, op)) {
        file->notifyProc(file, NOTIFY_FILE_FLUSH, &op->userData, &file->param, IoError(osError));
    }
    --s_marksOutstanding;
    return true;
}

bool INt::FileRunNotify(NtObject* object, NtOp* base) {
    NtFile* file = (NtFile*)object;
    FileOp* op = (FileOp*)base;
    if (TakeNotify(file, op)) {
        file->notifyProc(file, NOTIFY_FILE_MARK, &op->userData, &file->param, FILE_SUCCESS);
    }
    --s_marksOutstanding;
    return true;
}

unsigned INt::FileWaitOp(NtFile* file, unsigned ioId, unsigned ms) {
    CheckFile(file);
    IExe::AssertCanWait();
    ASSERT(ioId);
    ExeWaiter* waiter;
    {
        CCritSectScope scope(file->lock);
        if ((int)(file->completedSeq - ioId) >= 0) return 1;
        if (!ms) return 0;
        NtOp* op = file->opList.Head();
        while (op && op->ioId != ioId)
            op = file->opList.Next(op);
        if (!op) return 1;
        if (!op->waiter) op->waiter = WaiterMake();
        waiter = op->waiter;
        WaiterAddRef(waiter);
    }
    bool set = WaiterWait(waiter, ms);
    WaiterRelease(waiter);
    return set;
}

NtFile* INt::FileOpen(const char16_t* fullPath, IoFileNotifyProc notifyProc, unsigned* error, unsigned flags,
                      void* param, uint64_t* size, uint64_t* writeTime) {
    constexpr unsigned FLAGS = IO_FILE_OPEN_WRITE | IO_FILE_OPEN_READONLY;
    ASSERT(fullPath);
    char16_t temp[MAX_PATH];
    ASSERT(PathFromString(temp, fullPath, arrsize(temp)));
    // Linux names are case-sensitive: the canonical form must match exactly.
    ASSERT(!StrCmp(fullPath, temp));
    ASSERT(notifyProc);
    ASSERT(error);
    ASSERT((flags & FLAGS) != FLAGS);
    ExeIoEnsureInit();

    unsigned osFlags = (flags & IO_FILE_OPEN_UNBUFFERED) ? OS_FILE_FLAG_NO_BUFFERING : 0;
    int osFile = OS_INVALID_FILE;
    if (!(flags & IO_FILE_OPEN_READONLY)) {
        unsigned disposition =
            (flags & IO_FILE_OPEN_WRITE) && !(flags & IO_FILE_OPEN_NO_CREATE) ? OS_OPEN_ALWAYS : OS_OPEN_EXISTING;
        osFile = OsCreateFile(fullPath, OS_ACCESS_READ | OS_ACCESS_WRITE, 0, disposition, osFlags);
        *error = osFile == OS_INVALID_FILE ? ExeIoGetLastError() : FILE_SUCCESS;
    } else {
        *error = 5;
    }
    if (osFile == OS_INVALID_FILE) {
        if (flags & IO_FILE_OPEN_WRITE) return nullptr;
        osFile = OsCreateFile(fullPath, OS_ACCESS_READ, OS_SHARE_READ, OS_OPEN_EXISTING, osFlags);
        if (osFile == OS_INVALID_FILE) {
            *error = ExeIoGetLastError();
            return nullptr;
        }
    }

    struct stat st;
    if (fstat(osFile, &st)) {
        *error = ExeIoGetLastError();
        close(osFile);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        close(osFile);
        *error = 2;
        return nullptr;
    }
    if (size) *size = (uint64_t)st.st_size;
    if (writeTime)
        *writeTime =
            (uint64_t)st.st_mtim.tv_sec * 10000000 + (uint64_t)st.st_mtim.tv_nsec / 100 + NT_FILE_TIME_UNIX_EPOCH;

    NtFile* file = new (MemAlloc(sizeof(NtFile), MEM_ZERO, __FILE__, __LINE__)) NtFile;
    file->refs = 1;
    file->ioType = NT_FILE;
    file->fileHandle = osFile;
    file->osFile = osFile;
    file->param = param;
    file->notifyProc = notifyProc;
    StrCopy(file->fullPath, fullPath, arrsize(file->fullPath));
    if (flags & IO_FILE_OPEN_UNBUFFERED) {
        // The file system's block size stands for the volume's sector size.
        unsigned sectorSize = (unsigned)st.st_blksize;
        ASSERT(MathIsPow2(sectorSize));
        file->sectorSizeMask = sectorSize - 1;
    }
    IExe::PerfAdd(EXE_PERF_FILES_ALIVE, 1);
    s_fileLock.Enter();
    s_openFiles.Link(file, LIST_LINK_BEFORE, nullptr);
    s_fileLock.Leave();
    return file;
}

void INt::FileClose(NtFile* file, uint64_t truncateSize) {
    CheckFile(file);
    file->lock.Enter();
    ASSERT(!file->pendLink.IsLinked());
    for (NtOp* op = file->opList.Head(); op; op = file->opList.Next(op)) {
        if (op->notify && op->pending) FATAL("IoFileClose");
    }
    if (truncateSize != IO_FILE_DONT_TRUNCATE) {
        if (int osError = Truncate(file, truncateSize)) LogDiskError(file, OP_FILE_FLUSH, osError);
    }
    file->fileHandle = INVALID_HANDLE_VALUE;
    if (!file->opList.Head()) {
        close(file->osFile);
        file->osFile = INVALID_HANDLE_VALUE;
    } else {
        // Sharing ends with the handle, so the file opens again at once; operations still in flight keep the
        // descriptor (a synchronous one is retired by a worker after its caller went on).
        struct flock unlock = {};
        unlock.l_type = F_UNLCK;
        unlock.l_whence = SEEK_SET;
        fcntl(file->osFile, F_OFD_SETLK, &unlock);
    }
    file->lock.Leave();

    s_fileLock.Enter();
    s_openFiles.Unlink(file);
    s_fileLock.Leave();
    ObjectRelease(file);
}

void INt::FileDestroy(NtObject* object) {
    NtFile* file = (NtFile*)object;
    if (file->osFile != INVALID_HANDLE_VALUE) close(file->osFile);
    IExe::PerfAdd(EXE_PERF_FILES_ALIVE, -1);
    file->~NtFile();
    MemFree(file);
}

unsigned INt::FileGetSectorSize(NtFile* file) {
    CheckFile(file);
    ASSERT(file->sectorSizeMask);
    return file->sectorSizeMask + 1;
}

void INt::FileSetTime(NtFile* file, uint64_t writeTime) {
    CheckFile(file);
    uint64_t unixTime = writeTime - NT_FILE_TIME_UNIX_EPOCH;
    timespec times[2] = {{0, UTIME_OMIT}, {(time_t)(unixTime / 10000000), (long)(unixTime % 10000000) * 100}};
    file->lock.Enter();
    if (futimens(file->osFile, times)) LogMsgA(LOG_TYPE_ERROR, "IoFileSetTime %u: %S", (unsigned)errno, file->fullPath);
    file->lock.Leave();
}

// A read that finds its bytes in the page cache needs no worker: preadv2 with RWF_NOWAIT refuses rather than
// waits. Unbuffered files and the tests' hook, which may hold or fail a transfer, keep the worker's path.
bool INt::FileReadCached(NtFile* file, uint64_t offset, void* buffer, unsigned bytes) {
    CheckFile(file);
    if (file->sectorSizeMask || !s_noWaitReads) return false;
#ifdef VANDREL_TEST_HOOKS
    if (s_hook) return false;
#endif
    for (unsigned done = 0; done < bytes;) {
        iovec piece = {(uint8_t*)buffer + done, bytes - done};
        ssize_t moved = preadv2(file->osFile, &piece, 1, (off_t)(offset + done), RWF_NOWAIT);
        if (moved < 0 && errno == EINTR) continue;
        if (moved < 0 && errno == EOPNOTSUPP) s_noWaitReads = false;
        if (moved <= 0) return false;
        done += (unsigned)moved;
    }
    return true;
}

void INt::FileLayerInit() {
    ExeTimerCreate(&s_retryTimer, RetryTimerProc, -1, nullptr, PROP_CONTEXT_NONE);
}

void INt::FileLayerDestroy() {
    for (;;) {
        s_fileLock.Enter();
        bool retrying = s_retryFiles.Head() != nullptr;
        s_fileLock.Leave();
        if (!retrying && !s_marksOutstanding && !ExeGetPerfCounter(EXE_PERF_FILE_READ_BYTES) &&
            !ExeGetPerfCounter(EXE_PERF_FILE_WRITE_BYTES))
            break;
        timespec delay = {0, (long)NT_FILE_SHUTDOWN_STEP_MS * 1000000};
        nanosleep(&delay, nullptr);
    }
    s_fileLock.Enter();
    if (NtFile* file = s_openFiles.Head()) ExeFatal("Error: file '%S' still open", file->fullPath);
    s_fileLock.Leave();
}

void INt::FileLayerFree() {
    ExeTimerDelete(s_retryTimer, EXE_TIMER_WAIT);
    s_retryTimer = nullptr;
}

#ifdef VANDREL_TEST_HOOKS
void INt::FileSetHookForTest(FileHookProc hook) {
    s_hook = hook;
}

void INt::FileSetNextIdForTest(NtFile* file, unsigned ioId) {
    file->lock.Enter();
    ASSERT(!file->opList.Head());
    file->nextId = file->completedSeq = ioId;
    file->lock.Leave();
}
#endif
