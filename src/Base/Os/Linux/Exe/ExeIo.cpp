/*
 * Routes the public executive and file calls through one table of function pointers, s_api, and
 * keeps the process-wide state around it. ExeIoEnsureInit registers the exit handler and then
 * starts the executive under a lock; ExeIoShutdown takes it down again at exit. The socket layer
 * hooks itself in through ExeIoSetSockLayer, which sets its slots in the same table.
 * ExeSleepUntilWoken and ExeWake bypass the table and meet on a single futex word.
 */
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <ctime>

#include "Base/Os/Linux/Exe/ExeTimer.h"
#include "Base/Os/Linux/Exe/Nt/NtLocal.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

// Constant-initialised, so a global initialiser of any other file may already call through it.
static constinit ExeIoApi s_api = {
    INt::Quit,       INt::Run,        INt::Init,        INt::Destroy,        INt::Sleep,     INt::PostCallback,
    INt::FileOpen,   INt::FileClose,  INt::FileRead,    INt::FileWrite,      INt::FileFlush, INt::FileGetSectorSize,
    INt::FileWaitOp, INt::FileNotify, INt::FileSetTime, INt::FileReadCached, nullptr,
};
static constinit const ExeIoSockLayer* s_sockLayer = nullptr;
static CCritSect s_initLock;
// Not under s_initLock: timers register it too, and the socket layer creates one while holding its own lock, which
// the start-up takes inside s_initLock.
static std::atomic<bool> s_shutdownRegistered;

// Process exit: after the program's shutdown, before the memory module's leak report.
// Also called ExeIoDestroy.
static void ExeIoShutdown() {
    // EXE_INFINITE does not make the last step endless: ExeThreadShutdown applies ms to the
    // watchdog only and has its own limit for named threads.
    s_api.destroy(EXE_INFINITE);
    ExeTimerShutdown(EXE_INFINITE);
    ExeThreadShutdown(EXE_INFINITE);
}

void IExe::RegisterShutdown() {
    // The exchange lets exactly one of several racing callers register, so the handler runs once.
    if (!s_shutdownRegistered.exchange(true)) atexit(ExeIoShutdown);
}

void ExeIoEnsureInit() {
    s_initLock.Enter();
    // atexit handlers run in reverse order, so one that init registers on this first call runs
    // before ExeIoShutdown.
    IExe::RegisterShutdown();
    s_api.init();
    s_initLock.Leave();
}

void ExeIoSetSockLayer(const ExeIoSockLayer* layer) {
    s_sockLayer = layer;
    // A null layer empties the slots again, so both pointers change together.
    s_api.sock = layer ? layer->api : nullptr;
}

const ExeIoApi* ExeIoGetApi() {
    return &s_api;
}

const ExeIoSockLayer* IExe::SockLayer() {
    return s_sockLayer;
}

void ExeRun() {
    s_api.run();
}

void ExeQuit() {
    s_api.quit();
}

void ExeSleep(unsigned ms) {
    s_api.sleep(ms);
}

// 1 once woken since the sleeper last looked; the futex word of ExeSleepUntilWoken.
static std::atomic<uint32_t> s_woken;
// The kernel reads the atomic as a plain 32-bit word, so it may hold neither a lock nor padding.
static_assert(std::atomic<uint32_t>::is_always_lock_free && sizeof(s_woken) == sizeof(uint32_t));

void ExeSleepUntilWoken(unsigned ms) {
    IExe::AssertCanWait();
    // A wake that came before this call is used up here, without sleeping.
    if (s_woken.exchange(0)) return;
    // 2500 ms becomes 2 s and 500000000 ns. EXE_INFINITE is not special here and gives about 49
    // days.
    timespec delay = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000};
    // The kernel sleeps only while the word is still 0, so a wake arriving after the exchange
    // above is not lost.
    syscall(SYS_futex, &s_woken, FUTEX_WAIT_PRIVATE, 0, &delay, nullptr, 0);
    // Clears the wake that ended this sleep, or the next call would return at once.
    s_woken.store(0);
}

void ExeWake() {
    // Most calls find it set already and make no system call.
    if (s_woken.load(std::memory_order_relaxed) || s_woken.exchange(1)) return;
    // Reached only by the caller that turned 0 into 1.
    syscall(SYS_futex, &s_woken, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

void ExePostCallback(ExeCallbackProc proc, void* param) {
    s_api.postCallback(proc, param);
}

unsigned ExeIoGetLastError() {
    unsigned error = OsGetLastError();
    switch (error) {
    case FILE_SUCCESS:
    case 2:
    case 3:
    case 4:
    case 5: return error;
    // Callers see only the codes listed above: 4 comes back as 4, while 13 would be logged and
    // come back as 3.
    default: LogMsgA(LOG_TYPE_PERF, "Unexpected Win32 error [%#x]", error); return 3;
    }
}

void ExeFatal(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    StrPrintfVA(text, arrsize(text), format, args);
    va_end(args);
    // The function is declared [[noreturn]], so ErrorAssert must not come back here.
    ErrorAssert(text, nullptr, 0);
}

NtFile* IoFileOpen(const char16_t* fullPath, IoFileNotifyProc notifyProc, unsigned* error, unsigned flags, void* param,
                   uint64_t* size, uint64_t* writeTime) {
    return s_api.fileOpen(fullPath, notifyProc, error, flags, param, size, writeTime);
}

void IoFileClose(NtFile* file, uint64_t truncateSize) {
    s_api.fileClose(file, truncateSize);
}

unsigned IoFileRead(NtFile* file, uint64_t offset, void* buffer, unsigned bytes, unsigned flags, void* userData) {
    return s_api.fileRead(file, offset, buffer, bytes, flags, userData);
}

unsigned IoFileWrite(NtFile* file, uint64_t offset, const void* buffer, unsigned bytes, unsigned flags,
                     void* userData) {
    return s_api.fileWrite(file, offset, buffer, bytes, flags, userData);
}

unsigned IoFileFlush(NtFile* file, uint64_t truncateSize, bool notify, void* userData) {
    return s_api.fileFlush(file, truncateSize, notify, userData);
}

unsigned IoFileNotify(NtFile* file, bool notify, void* userData) {
    return s_api.fileNotify(file, notify, userData);
}

unsigned IoFileWaitOp(NtFile* file, unsigned ioId, unsigned ms) {
    return s_api.fileWaitOp(file, ioId, ms);
}

bool IoFileDelete(const char16_t* path) {
    // Needs no NtFile and does not go through the table.
    return OsDeleteFile(path);
}

unsigned IoFileGetSectorSize(NtFile* file) {
    return s_api.fileGetSectorSize(file);
}

void IoFileSetTime(NtFile* file, uint64_t writeTime) {
    s_api.fileSetTime(file, writeTime);
}

bool IoFileReadCached(NtFile* file, uint64_t offset, void* buffer, unsigned bytes) {
    return s_api.fileReadCached(file, offset, buffer, bytes);
}
