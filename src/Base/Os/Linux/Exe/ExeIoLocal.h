#pragma once
#include <pthread.h>

#include <cstdint>

#include "Base/Os/Linux/Exe/ExeIo.h"

struct ExeIoSockApi; // the socket layer's slots, in table order from connect to the listen buffer sizes

// Every service of the executive is reached through this table; the socket layer fills its part when it
// registers.
struct ExeIoApi {
    void (*quit)();
    void (*run)();
    void (*init)();
    void (*destroy)(unsigned ms);
    void (*sleep)(unsigned ms);
    void (*postCallback)(ExeCallbackProc proc, void* param);
    NtFile* (*fileOpen)(const char16_t* fullPath, IoFileNotifyProc notifyProc, unsigned* error, unsigned flags,
                        void* param, uint64_t* size, uint64_t* writeTime);
    void (*fileClose)(NtFile* file, uint64_t truncateSize);
    unsigned (*fileRead)(NtFile* file, uint64_t offset, void* buffer, unsigned bytes, unsigned flags, void* userData);
    unsigned (*fileWrite)(NtFile* file, uint64_t offset, const void* buffer, unsigned bytes, unsigned flags,
                          void* userData);
    unsigned (*fileFlush)(NtFile* file, uint64_t truncateSize, bool notify, void* userData);
    unsigned (*fileGetSectorSize)(NtFile* file);
    unsigned (*fileWaitOp)(NtFile* file, unsigned ioId, unsigned ms);
    unsigned (*fileNotify)(NtFile* file, bool notify, void* userData);
    void (*fileSetTime)(NtFile* file, uint64_t writeTime);
    bool (*fileReadCached)(NtFile* file, uint64_t offset, void* buffer, unsigned bytes);
    const ExeIoSockApi* sock; // null until the socket layer registers
};

// The socket layer's registration: its slots, what the executive's start and destroy call, how a worker
// finishes a socket operation (true: it goes on to in-order retirement) and what ends a socket object.
struct ExeIoSockLayer {
    const ExeIoSockApi* api;
    void (*init)();
    void (*destroy)();
    bool (*complete)(void* object, void* op, unsigned bytes);
    void (*release)(void* object);
};
void ExeIoSetSockLayer(const ExeIoSockLayer* layer);
const ExeIoApi* ExeIoGetApi();

namespace IExe {

// A Windows-style event: manual reset or auto reset (one waiter released per set). It is never torn down:
// a thread still blocked in Wait when the process exits (a named thread that never ended) would otherwise
// hang the exit in the destruction of its condition variable.
class CEvent {
public:
    explicit CEvent(bool manualReset);
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;
    void Set();
    void Reset();
    // True when set within ms (EXE_INFINITE: no limit), measured on the monotonic clock.
    bool Wait(unsigned ms);

private:
    pthread_mutex_t m_mutex;
    pthread_cond_t m_cond;
    bool m_set = false;
    const bool m_manualReset;
};

// Has ExeIoShutdown run at process exit, after the program's shutdown; the first call registers it. Also for a
// timer thread started before the executive.
void RegisterShutdown();

// Workers may not wait except inside their idle procedures.
void SetMayNotWait(bool mayNotWait);
void AssertCanWait();

void PerfAdd(unsigned id, int delta);

// Waits up to ms for the thread; on success its handle is released.
bool ThreadJoin(pthread_t thread, unsigned ms);

// Runs the idle procedures in the default property context; the smallest wish, EXE_INFINITE when none.
// Also called ExeIdleProcsRun.
unsigned IdleProcsRun(unsigned time, unsigned workerNumber);

const ExeIoSockLayer* SockLayer(); // null until the socket layer registers

#ifdef VANDREL_TEST_HOOKS
// Tests shorten the time named threads get at shutdown (about 10 s).
void SetShutdownLimitForTest(unsigned ms);
#endif

} // namespace IExe
