// The executive: one completion queue served by the "NtWorker" threads, the idle procedures that give the
// client its thread, the program's named threads, and asynchronous file I/O retired in issue order.
#pragma once
#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "Base/Rtl/List.h"

constexpr unsigned EXE_INFINITE = 0xFFFFFFFF;

// Returns at once when the executive was never started; otherwise wakes every worker and blocks until
// ExeQuit. Main thread only.
void ExeRun();
// Any thread.
void ExeQuit();
// Fatal ("AssertCanWait") on a worker outside its idle procedures.
void ExeSleep(unsigned ms);
// Sleeps up to ms, or less once ExeWake was called since the previous call returned; one sleeper at a time. Fatal
// as ExeSleep.
void ExeSleepUntilWoken(unsigned ms);
// Ends ExeSleepUntilWoken: the executive calls it after every completion, timer procedure and lookup it ran. Safe in
// a signal handler.
void ExeWake();

using ExeCallbackProc = void (*)(void* param);
// A worker calls proc(param); the procedure must not wait.
void ExePostCallback(ExeCallbackProc proc, void* param);

// Starts the completion queue, the workers and the file layer on the first call; later calls do nothing.
void ExeIoEnsureInit();

// proc(time in ms of the worker's clock, worker number 1..n) -> ms until it wants to run again: 0 at once,
// EXE_INFINITE not until woken. Idle procedures are the only worker code that may block.
using ExeIdleProc = unsigned (*)(unsigned time, unsigned workerNumber);
void ExeIdleProcAdd(ExeIdleProc proc);
// Removing an absent procedure does nothing. A worker that copied the list just before may call it once more.
void ExeIdleProcRemove(ExeIdleProc proc);

struct ExeThread;
// The result is the thread's exit code.
using ExeThreadProc = unsigned (*)(ExeThread* thread);
struct ExeThread {
    TLink<ExeThread> link; // in the executive's thread list while the thread lives
    ExeThreadProc proc;
    pthread_t handle;
    void* param;
    std::atomic<unsigned> lastWakeTime; // EXE_INFINITE while blocked in its completion wait; workers only
    char16_t name[16];                  // at most 15 characters kept
};
// Runs proc with its record on a new named thread. The handle must end in ExeThreadJoin or ExeThreadClose.
pthread_t ExeThreadCreate(ExeThreadProc proc, void* param, const char16_t* name);
// Waits without time-out for the thread to end and releases its handle.
void ExeThreadJoin(pthread_t thread);
// Releases the handle without waiting; the thread runs on.
void ExeThreadClose(pthread_t thread);
// Raises the calling thread one step above normal priority, best effort: the OS may refuse it to a user, which is
// logged at Debug.
void ExeThreadRaisePriority();

enum : unsigned {
    EXE_DEADLOCK_KEY_DUMP = 1, // dump every named thread while D, L, Alt, Shift and Ctrl are held
};
// flags = (flags | set) & ~clear; the first non-zero set starts the watchdog. Returns the new flags.
unsigned ExeDeadlockCheckStart(unsigned setFlags, unsigned clearFlags);
// The input layer answers whether the dump chord is held; without one the chord never is.
using ExeDeadlockChordProc = bool (*)();
void ExeDeadlockSetChordProc(ExeDeadlockChordProc proc);
void ExeDeadlockMark();
unsigned ExeDeadlockGetMark();
// Stops the watchdog, then gives the named threads about 10 s to end, else logs "Deadlock on shutdown" and
// dumps them; exit goes on either way.
void ExeThreadShutdown(unsigned ms);

enum : unsigned {
    EXE_PERF_THREADS_LIVE = 1,
    EXE_PERF_THREADS_STARTED = 2,
    EXE_PERF_SOCK_CONNECTS_PENDING = 3,
    EXE_PERF_SOCK_CONNECTS_STARTED = 4,
    EXE_PERF_SOCK_ACCEPTED = 5,
    EXE_PERF_SOCK_SEND_STALLED = 6,
    EXE_PERF_SOCK_ACCEPT_SILENT = 7,
    EXE_PERF_SOCK_SEND_IN_FLIGHT = 8,
    EXE_PERF_SOCK_SEND_QUEUED = 9,
    EXE_PERF_SOCK_ALIVE = 10,
    EXE_PERF_FILE_READ_BYTES = 11,
    EXE_PERF_FILE_WRITE_BYTES = 12,
    EXE_PERF_FILES_ALIVE = 13,
    EXE_PERF_LOOKUPS_PENDING = 14,
    EXE_PERF_LOOKUPS_STARTED = 15,
    EXE_PERF_SOCK_ACCEPT_UNMATCHED = 16,
    NUM_IOPERF_COUNTERS = 17,
};
unsigned ExeGetPerfCounter(unsigned id);

// I/O error codes: FILE_SUCCESS, 2 not found, 3 path or host unreachable (and every other failure), 4 access
// denied or already exists, 5 in use.
constexpr unsigned FILE_SUCCESS = 0;
// The calling thread's last OS error (errno) as an I/O error code.
unsigned ExeIoGetLastError();

// Formats into 256 characters and fails with that text.
[[noreturn]] void ExeFatal(const char* format, ...);

struct NtFile;

enum : unsigned {
    IO_FILE_OPEN_WRITE = 1,      // write access is required
    IO_FILE_OPEN_UNBUFFERED = 2, // O_DIRECT where the file system allows it; sector-aligned transfers
    IO_FILE_OPEN_NO_CREATE = 4,
    IO_FILE_OPEN_READONLY = 8, // never tries write access
};
enum : unsigned {
    IO_FILE_RW_NOTIFY = 1, // call the notify procedure at completion
    IO_FILE_RW_SYNC = 2,   // return once complete; its error is then ExeIoGetLastError
};
constexpr uint64_t IO_FILE_DONT_TRUNCATE = ~(uint64_t)0;

enum : unsigned {
    NOTIFY_FILE_FLUSH = 0,
    NOTIFY_FILE_READ = 1,
    NOTIFY_FILE_MARK = 2,
    NOTIFY_FILE_WRITE = 3,
};
// Runs on a worker, never under the file's lock, and must not wait. error is an I/O error code: a failed
// disk read or write (a full disk, a bad sector, a read past the end of a buffered file) is reported here,
// already logged; the rest of a failed read's buffer is zero.
using IoFileNotifyProc = unsigned (*)(NtFile* file, unsigned kind, void** userData, void** param, unsigned error);

// fullPath must be canonical. Null with *error on failure. A file opened for reading only after write
// access was refused keeps in *error why (4 access denied, 5 in use). size and writeTime may be null.
NtFile* IoFileOpen(const char16_t* fullPath, IoFileNotifyProc notifyProc, unsigned* error, unsigned flags, void* param,
                   uint64_t* size, uint64_t* writeTime);
// Truncates unless truncateSize is IO_FILE_DONT_TRUNCATE; the object lives until its last operation retires.
void IoFileClose(NtFile* file, uint64_t truncateSize);
// Each returns the operation id, never 0. The buffer must stay valid until the operation completes.
unsigned IoFileRead(NtFile* file, uint64_t offset, void* buffer, unsigned bytes, unsigned flags, void* userData);
unsigned IoFileWrite(NtFile* file, uint64_t offset, const void* buffer, unsigned bytes, unsigned flags, void* userData);
// Reads on the calling thread when every byte is already in memory; false, with nothing completed, when the read
// would wait for the disk or fails (IoFileRead then reports it). No operation is queued, nothing notified.
bool IoFileReadCached(NtFile* file, uint64_t offset, void* buffer, unsigned bytes);
// Runs once every earlier operation has retired; writes made meanwhile wait for it.
unsigned IoFileFlush(NtFile* file, uint64_t truncateSize, bool notify, void* userData);
// NOTIFY_FILE_MARK once every earlier operation has retired.
unsigned IoFileNotify(NtFile* file, bool notify, void* userData);
// 1 when the operation has retired, 0 at the time-out. Not on a worker.
unsigned IoFileWaitOp(NtFile* file, unsigned ioId, unsigned ms);
bool IoFileDelete(const char16_t* path);
unsigned IoFileGetSectorSize(NtFile* file);
void IoFileSetTime(NtFile* file, uint64_t writeTime);
