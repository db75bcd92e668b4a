/*
 * Worker threads share one queue of packets: a packet either asks for a file transfer to be run or
 * reports a finished operation, and an empty one wakes a worker for the idle procedures or
 * shutdown. Dispatch runs the handler for the operation's type, and Retire then removes finished
 * operations in the order the object issued them, handing back a waiting one whose turn has come.
 * An object lives until its references are gone. Init must run before workers can serve packets,
 * and Destroy drains the file layer while they still run.
 */
#include <time.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <new>

#include "Base/Os/Linux/Exe/ExeTime.h"
#include "Base/Os/Linux/Exe/Nt/NtLocal.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"

using namespace INt;

using dword = uint32_t;

constexpr unsigned NT_MAX_WORKERS = 32;

namespace {

// A null op makes an empty packet. With transfer set the bytes have still to be moved by the
// worker; otherwise bytes is the result of a finished operation.
struct Packet {
    NtObject* object;
    NtOp* op;
    unsigned bytes;
    bool transfer;
};

// A ring of packets that grows by doubling; workers wait on it like on a completion port.
class CPort {
public:
    void Post(const Packet& packet) {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            if (m_count == m_ring.Count()) Grow();
            // The mask wraps the index because the length is a power of two: head 62 with 3
            // packets in a ring of 64 gives 65 & 63 = 1.
            m_ring[(m_head + m_count) & (m_ring.Count() - 1)] = packet;
            ++m_count;
        }
        m_cond.notify_one();
    }

    // False means that the time ran out with the ring empty; ms 0 polls, still taking a packet
    // that is already there.
    bool Wait(unsigned ms, Packet* packet) {
        std::unique_lock<std::mutex> guard(m_mutex);
        auto ready = [this] { return m_count != 0; };
        if (ms == EXE_INFINITE)
            m_cond.wait(guard, ready);
        else if (!m_cond.wait_for(guard, std::chrono::milliseconds(ms), ready))
            return false;
        *packet = m_ring[m_head];
        m_head = (m_head + 1) & (m_ring.Count() - 1);
        --m_count;
        return true;
    }

private:
    // Runs under m_mutex with the ring full or still unallocated. The packets are unrolled so that
    // the oldest lands at index 0, since the old wrap point means nothing under the new mask.
    void Grow() {
        unsigned size = m_ring.Count();
        TArray<Packet> ring;
        ring.SetCount(size ? size * 2 : 64);
        for (unsigned i = 0; i < m_count; ++i)
            ring[i] = m_ring[(m_head + i) & (size - 1)];
        m_ring.SetCount(0);
        m_ring.SetCount(ring.Count());
        for (unsigned i = 0; i < m_count; ++i)
            m_ring[i] = ring[i];
        m_head = 0;
    }

    std::mutex m_mutex;
    std::condition_variable m_cond;
    TArray<Packet> m_ring; // a power of two long
    unsigned m_head = 0;
    unsigned m_count = 0;
};

} // namespace

static CPort s_port;
static IExe::CEvent s_quitEvent(true);
static std::atomic<bool> s_initialized;
static bool s_started; // under the initialisation lock
static unsigned s_workerCount;
static pthread_t s_workers[NT_MAX_WORKERS];
// Starts at -(n / 2): a worker that raises it to 0 or less may run the idle procedures.
static std::atomic<int> s_idleRunners;

unsigned INt::WorkerCount(unsigned processors) {
    unsigned count = 2 * processors;
    return count > NT_MAX_WORKERS ? NT_MAX_WORKERS : count;
}

bool INt::IsInitialized() {
    return s_initialized;
}

void INt::PortPost(NtObject* object, NtOp* op, unsigned bytes) {
    s_port.Post({object, op, bytes, false});
}

void INt::PortPostTransfer(NtObject* object, NtOp* op) {
    s_port.Post({object, op, 0, true});
}

unsigned INt::NextOpId(NtObject* object) {
    // 0 is skipped on wrap because it marks an operation without an id, such as a piece of a split
    // transfer.
    if (!++object->nextId) object->nextId = 1;
    return object->nextId;
}

ExeWaiter* INt::WaiterMake() {
    ExeWaiter* waiter = new (MemAlloc(sizeof(ExeWaiter), 0, __FILE__, __LINE__)) ExeWaiter;
    // This first reference belongs to the operation and is dropped in Retire; FileWaitOp takes its
    // own under the object's lock, so the event outlives the operation.
    waiter->refs = 1;
    return waiter;
}

void INt::WaiterAddRef(ExeWaiter* waiter) {
    ++waiter->refs;
}

void INt::WaiterRelease(ExeWaiter* waiter) {
    if (--waiter->refs) return;
    waiter->~ExeWaiter();
    MemFree(waiter);
}

bool INt::WaiterWait(ExeWaiter* waiter, unsigned ms) {
    return waiter->event.Wait(ms);
}

void INt::FreeOp(NtOp* op) {
    MemFree(op);
}

bool INt::SockComplete(NtObject* object, NtOp* op, unsigned bytes) {
    const ExeIoSockLayer* layer = IExe::SockLayer();
    ASSERT(layer);
    return layer->complete(object, op, bytes);
}

void INt::SockRelease(NtObject* object) {
    const ExeIoSockLayer* layer = IExe::SockLayer();
    ASSERT(layer);
    layer->release(object);
}

// An operation that finishes out of turn is only marked. With 1, 2 and 3 issued and 2 done first,
// 2 stays listed; when 1 finishes, both are freed and the loop stops at 3 if that is still
// pending.
NtOp* INt::Retire(NtObject* object, NtOp* op) {
    NtOp* dispatch = nullptr;
    unsigned retired = 0;
    {
        CCritSectScope scope(object->lock);
        if (object->opList.Head() != op) {
            op->pending = false;
            return nullptr;
        }
        for (;;) {
            ExeWaiter* waiter = op->waiter;
            // Must skip 0 just as NextOpId does, or the count would drift from the ids that
            // FileWaitOp compares it with.
            if (op->ioId && !++object->completedSeq) object->completedSeq = 1;
            NtOp* next = object->opList.Next(op);
            object->opList.Unlink(op);
            FreeOp(op);
            if (waiter) {
                waiter->event.Set();
                WaiterRelease(waiter);
            }
            ++retired;
            if (!next) break;
            if (next->pending) {
                // Notifies, flushes and queued sends wait for their turn rather than for the OS.
                if (next->opType >= OP_FILE_NOTIFY && next->opType <= OP_QUEUED_SOCK_SEND) dispatch = next;
                break;
            }
            op = next;
        }
    }

    // Released only after the lock is left, because the last reference destroys the object
    // together with its lock.
    while (retired--)
        ObjectRelease(object);
    return dispatch;
}

void INt::ObjectRelease(NtObject* object) {
    if (--object->refs) return;
    switch (object->ioType) {
    case NT_FILE: FileDestroy(object); break;
    case NT_SOCKET: SockRelease(object); break;
    default: LogMsgA(LOG_TYPE_ERROR, "NtConnCompleteOp %p %u", (void*)object, object->ioType); break;
    }
}

static void Dispatch(NtObject* object, NtOp* op, unsigned bytes) {
    while (op) {
        unsigned opType = op->opType;
        bool retire = false;
        switch (opType) {
        case OP_SOCK_CONNECT:
        case OP_SOCK_SEND:
        case OP_SOCK_READ:
            // The asserted text is reported exactly as written.
            // clang-format off
            ASSERT(bytes != (dword) -1);
            // clang-format on
            retire = SockComplete(object, op, bytes);
            break;
        case OP_QUEUED_SOCK_SEND: retire = SockComplete(object, op, bytes); break;
        case OP_FILE_READ:
        case OP_FILE_WRITE:
            // clang-format off
            ASSERT(bytes != (dword) -1);
            // clang-format on
            retire = FileComplete(object, op, bytes);
            break;
        case OP_CALLBACK: {
            NtCallbackOp* callback = (NtCallbackOp*)op;
            ExeCallbackProc proc = callback->proc;
            void* param = callback->param;
            // Freed before the call, with its fields already copied. A callback has no object and
            // is in no list, so it must not reach Retire.
            FreeOp(op);
            proc(param);
            return;
        }
        case OP_FILE_NOTIFY: retire = FileRunNotify(object, op); break;
        case OP_FILE_FLUSH: retire = FileRunFlush(object, op); break;
        default: ASSERT_SWITCH(opType);
        }
        op = retire ? Retire(object, op) : nullptr;
        // An operation handed back by Retire carries no transfer count.
        bytes = (dword)-1;
    }
}

static unsigned NtWorkerThreadProc(ExeThread* thread) {
    IExe::SetMayNotWait(true);
    ExeHighResTimer clock;
    ExeHighResTimerInit(&clock);
    unsigned workerNumber = (unsigned)(uintptr_t)thread->param + 1;

    unsigned timeout = EXE_INFINITE;
    bool runner = false;
    while (s_initialized) {
        thread->lastWakeTime = EXE_INFINITE;
        Packet packet = {};
        bool dequeued = s_port.Wait(timeout, &packet);
        thread->lastWakeTime = ExeTimeGetMs();
        // Destroy clears the flag before posting its empty packets, so a woken worker must look
        // again before treating one as an idle turn.
        if (!s_initialized) break;

        if (!dequeued || !packet.op) {
            if (!runner) {
                // With 8 workers the count starts at -4, so four raise it to -3 through 0 and run;
                // a fifth reaches 1, backs out and sleeps until a packet comes.
                if (++s_idleRunners > 0) {
                    --s_idleRunners;
                    timeout = EXE_INFINITE;
                    continue;
                }
                runner = true;
            }
            unsigned wish = IExe::IdleProcsRun(ExeHighResTimerRead(&clock), workerNumber);
            // A wish of 0 keeps the runner's place and polls the port again at once; any other
            // value gives the place up for the length of the wait.
            if (wish) {
                --s_idleRunners;
                runner = false;
            }
            timeout = wish;
            continue;
        }

        if (packet.transfer) {
            unsigned bytes;
            // On false the transfer was split or queued for retry and will come back in another
            // packet, so the operation must not be touched here.
            if (FileTransfer(packet.object, packet.op, &bytes)) Dispatch(packet.object, packet.op, bytes);
        } else {
            Dispatch(packet.object, packet.op, packet.bytes);
        }
        ExeWake();
        // Drain bursts before going idle.
        timeout = 0;
    }
    if (runner) --s_idleRunners;
    return 0;
}

void INt::Init() {
    if (s_started) return;
    s_started = true;
    s_quitEvent.Reset();
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    s_workerCount = WorkerCount(processors > 0 ? (unsigned)processors : 1);
    s_idleRunners = -(int)(s_workerCount / 2);
    // Set before the threads start, since a worker that saw it false would leave its loop at once.
    s_initialized = true;
    for (unsigned i = 0; i < s_workerCount; ++i)
        s_workers[i] = ExeThreadCreate(NtWorkerThreadProc, (void*)(uintptr_t)i, u"NtWorker");
    FileLayerInit();
    if (const ExeIoSockLayer* layer = IExe::SockLayer()) layer->init();
}

// The wait of up to ms applies to each worker in turn, not to the whole shutdown. The retry timer
// is freed last because workers schedule it when a transfer runs out of resources.
void INt::Destroy(unsigned ms) {
    if (!s_initialized) return;
    FileLayerDestroy();
    if (const ExeIoSockLayer* layer = IExe::SockLayer()) layer->destroy();
    s_initialized = false;
    for (unsigned i = 0; i < s_workerCount; ++i)
        PortPost(nullptr, nullptr, 0);
    for (unsigned i = 0; i < s_workerCount; ++i) {
        if (!IExe::ThreadJoin(s_workers[i], ms)) ExeThreadClose(s_workers[i]);
    }
    FileLayerFree();
}

void INt::Run() {
    if (!s_started) return;
    // Workers start with an endless wait, so these empty packets give the idle procedures their
    // first turn.
    for (unsigned i = 0; i < s_workerCount; ++i)
        PortPost(nullptr, nullptr, 0);
    s_quitEvent.Wait(EXE_INFINITE);
}

void INt::Quit() {
    if (s_started) s_quitEvent.Set();
}

void INt::Sleep(unsigned ms) {
    IExe::AssertCanWait();
    timespec delay = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000};
    // An interrupted nanosleep writes the remaining time back into delay, so the loop sleeps only
    // the rest.
    while (nanosleep(&delay, &delay)) {
    }
}

void INt::PostCallback(ExeCallbackProc proc, void* param) {
    NtCallbackOp* op = new (MemAlloc(sizeof(NtCallbackOp), MEM_ZERO, __FILE__, __LINE__)) NtCallbackOp;
    op->opType = OP_CALLBACK;
    op->proc = proc;
    op->param = param;
    PortPost(nullptr, op, 0);
}
