#pragma once
#include <atomic>
#include <cstdint>

#include "Base/Os/Linux/Exe/ExeIoLocal.h"
#include "Base/Os/OsLock.h"
#include "Base/Rtl/List.h"

namespace INt {

enum : unsigned {
    OP_SOCK_CONNECT = 0,
    OP_SOCK_SEND = 1,
    OP_SOCK_READ = 2,
    OP_FILE_READ = 3,
    OP_FILE_WRITE = 4,
    OP_CALLBACK = 5,
    OP_FILE_NOTIFY = 6,
    OP_FILE_FLUSH = 7,
    OP_QUEUED_SOCK_SEND = 8,
    OP_QUEUED_FILE_WRITE = 9, // behind a flush, or waiting for a retry
    OP_QUEUED_FILE_READ = 10, // waiting for a retry
};

enum : unsigned {
    NT_FILE = 0,
    NT_SOCKET = 1,
    NT_SOCKET_DELETED = 2,
};

// Made for an operation that somebody waits for; the retiring worker sets it and drops its reference.
struct ExeWaiter {
    std::atomic<int> refs;
    IExe::CEvent event{true};
};
ExeWaiter* WaiterMake();
void WaiterAddRef(ExeWaiter* waiter);
void WaiterRelease(ExeWaiter* waiter);
bool WaiterWait(ExeWaiter* waiter, unsigned ms);

// The head of every queued operation; the kinds add their own fields after it.
struct NtOp {
    uint64_t offset;
    int osError; // errno of the transfer, 0 when it worked
    unsigned opType;
    unsigned ioId; // 0 for split pieces and posted callbacks
    bool notify;
    bool pending; // the transfer is outstanding, or the operation waits for its turn
    ExeWaiter* waiter;
    TLink<NtOp> link; // in its object's operation list
};

struct NtCallbackOp : NtOp {
    ExeCallbackProc proc;
    void* param;
};

// The head of files and sockets.
struct NtObject {
    CCritSect lock;
    unsigned ioType;
    int fileHandle;
    void* param;
    TListDeclare<NtOp, &NtOp::link> opList; // in issue order
    unsigned completedSeq;                  // id of the last retired operation
    unsigned nextId;
    std::atomic<int> refs;
};

// The completion queue: a null op is an empty packet. A transfer packet asks a worker to perform the
// file operation's read or write.
void PortPost(NtObject* object, NtOp* op, unsigned bytes);
void PortPostTransfer(NtObject* object, NtOp* op);
unsigned NextOpId(NtObject* object);
// At 0 a file is destroyed and a socket handed back to its layer.
void ObjectRelease(NtObject* object);
// Retires a finished operation and every finished one behind it, in issue order, and frees them; an
// operation that is not first yet stays until the one before it retires. Returns the operation that
// waited for its turn behind them (a notify, a flush or a queued socket send), for the caller to dispatch;
// file transfers that wait for a retry are issued by the retry timer.
NtOp* Retire(NtObject* object, NtOp* op);
void FreeOp(NtOp* op);

// The executive's table entries.
void Quit();
void Run();
void Init();
void Destroy(unsigned ms);
void Sleep(unsigned ms);
void PostCallback(ExeCallbackProc proc, void* param);
NtFile* FileOpen(const char16_t* fullPath, IoFileNotifyProc notifyProc, unsigned* error, unsigned flags, void* param,
                 uint64_t* size, uint64_t* writeTime);
void FileClose(NtFile* file, uint64_t truncateSize);
unsigned FileRead(NtFile* file, uint64_t offset, void* buffer, unsigned bytes, unsigned flags, void* userData);
unsigned FileWrite(NtFile* file, uint64_t offset, const void* buffer, unsigned bytes, unsigned flags, void* userData);
unsigned FileFlush(NtFile* file, uint64_t truncateSize, bool notify, void* userData);
unsigned FileGetSectorSize(NtFile* file);
unsigned FileWaitOp(NtFile* file, unsigned ioId, unsigned ms);
unsigned FileNotify(NtFile* file, bool notify, void* userData);
void FileSetTime(NtFile* file, uint64_t writeTime);
bool FileReadCached(NtFile* file, uint64_t offset, void* buffer, unsigned bytes);

bool IsInitialized();
// The socket layer's operations and objects, when it registered.
bool SockComplete(NtObject* object, NtOp* op, unsigned bytes);
void SockRelease(NtObject* object);
unsigned WorkerCount(unsigned processors);

// The file layer, for the executive: start, wait for outstanding work, and free the retry timer once the
// workers have ended.
void FileLayerInit();
void FileLayerDestroy();
void FileLayerFree();
void FileDestroy(NtObject* object);
// Worker side of a file operation. Performs the disk transfer; false when it went to the retry path,
// else *bytes is what was transferred and the completion follows.
bool FileTransfer(NtObject* object, NtOp* op, unsigned* bytes);
// Each true when the operation goes on to retirement.
bool FileComplete(NtObject* object, NtOp* op, unsigned bytes);
bool FileRunNotify(NtObject* object, NtOp* op);
bool FileRunFlush(NtObject* object, NtOp* op);

// Tests: a procedure called on the thread that performs each disk read, write or flush (opType), before it
// does; it may block to hold the operation, and a non-zero result is taken as that operation's errno.
#ifdef VANDREL_TEST_HOOKS
using FileHookProc = int (*)(unsigned opType, uint64_t offset, unsigned bytes);
void FileSetHookForTest(FileHookProc hook);
// Sets the next operation id (and the completed sequence) of a file with no operation, to reach the wrap.
void FileSetNextIdForTest(NtFile* file, unsigned ioId);
#endif

} // namespace INt
