/*
 * Runs decode tasks on a thread of its own. ThreadSubmit appends a task and sets the wake event;
 * ThreadProc then steps the listed tasks, and one with no more to do moves to the done list. There
 * ThreadServiceDone destroys it, unless it has an open handle and no callback: then it waits for
 * its owner to fetch the result with DecodePoll. The lock in ThreadState guards both lists and the
 * pointers that join task and handle.
 */
#include <algorithm>

#include "Base/Rtl/Error.h"
#include "Engine/Sound/Mp3/Mp3.h"
#include "Engine/Sound/SndLocal.h"

using namespace ISnd;

namespace {

constexpr uint32_t SND_DECODE_KEY = HandleKey("sdec");
constexpr unsigned SND_SERVICE_MS = 166; // the done list is serviced at most this often
#ifdef VANDREL_TEST_HOOKS
constexpr unsigned SND_STEP_WAIT_MS = 20000;
#endif

// Linked at the head of the task list for one pass: the tasks behind it are still to step.
class CMarkerTask final : public CDecodeTask {
public:
    CMarkerTask() : CDecodeTask(0) {}
    bool Step() override { return false; }
    unsigned IntervalMs() const override { return EXE_INFINITE; }
};

// Steps every task once, tasks appended meanwhile included, without holding the lock while a task steps.
// Returns the shortest interval that a task asked for.
unsigned ServicePass() {
    ThreadState& thread = s_snd.thread;
    // Declared before the scope, so the lock is already left when the marker's destructor takes
    // it.
    CMarkerTask marker;
    unsigned timeout = EXE_INFINITE;
    CCritSectScope scope(thread.lock);
    thread.tasks.Link(&marker, LIST_LINK_AFTER, nullptr);
    // With A and B waiting, the list goes from marker A B to A marker B to A B marker, where the
    // pass ends. A task appended during a step lands behind the marker and gets its turn too.
    while (CDecodeTask* task = thread.tasks.Next(&marker)) {
        thread.lock.Leave();
        bool more = task->Step();
        thread.lock.Enter();
        if (more) {
            thread.tasks.Link(task, LIST_LINK_BEFORE, &marker);
            // Tasks asking for 50 and 20 ms give 20; with none left to step, the thread sleeps
            // until it is woken.
            timeout = std::min(timeout, task->IntervalMs());
        } else {
            // ThreadServiceDone may destroy the task once the lock is left, so nothing here may
            // touch it after this.
            thread.done.Link(task, LIST_LINK_BEFORE, nullptr);
        }
    }
    thread.tasks.Unlink(&marker);
    return timeout;
}

#ifdef VANDREL_TEST_HOOKS
bool StepAsked() {
    ThreadState& thread = s_snd.thread;
    CCritSectScope scope(thread.lock);
    if (!thread.stepsAsked) return false;
    --thread.stepsAsked;
    return true;
}
#endif

// COM has no counterpart here, so the thread starts and ends with nothing to initialise.
unsigned ThreadProc(ExeThread*) {
    ThreadState& thread = s_snd.thread;
    ExeThreadRaisePriority();
    unsigned timeout = EXE_INFINITE;
    for (;;) {
        OsEventWaitAny(&thread.wake, 1, timeout);
        if (!thread.running) break;
#ifdef VANDREL_TEST_HOOKS
        if (thread.manual && !StepAsked()) continue;
#endif
        timeout = ServicePass();
        bool stop = !thread.running || SndGetDevice()->IsDeviceLost();
#ifdef VANDREL_TEST_HOOKS
        if (thread.manual) {
            timeout = EXE_INFINITE;
            OsEventSet(thread.stepped);
        }
#endif
        if (stop) break;
    }
    return 0;
}

CDecodeHandle* GetHandle(HDecodeTask handle) {
    CDecodeHandle* handlePtr = (CDecodeHandle*)HandleGetObject(handle, SND_DECODE_KEY);
    ASSERT(handlePtr);
    return handlePtr;
}

void CloseHandle(HDecodeTask* handle) {
    HandleClose(*handle);
    *handle = nullptr;
}

} // namespace

void* CDecodeTask::operator new(size_t bytes) {
    return MemAlloc((unsigned)bytes, 0, __FILE__, __LINE__);
}

void CDecodeTask::operator delete(void* block) {
    MemFree(block);
}

// The task leaves its list and its handle under the lock, so a later DecodePoll finds no task and
// reports an end without a buffer. The callback is copied there but called after the lock is left,
// so that it does not hold up the decode thread.
CDecodeTask::~CDecodeTask() {
    ThreadState& thread = s_snd.thread;
    if (filter) filter->Release();
    if (buffer) SndGetDevice()->ReleaseSound(buffer);
    DecodeCallback fn;
    void* fnUser;
    {
        CCritSectScope scope(thread.lock);
        link.Unlink();
        if (handle) handle->task = nullptr;
        fn = callback;
        fnUser = user;
    }
    if (fn && thread.running) fn(fnUser);
    HandleCloseSafe(file);
}

bool CDecodeTask::OwnerWantsMore() {
    CCritSectScope scope(s_snd.thread.lock);
    return handle && !callback;
}

// Task and handle each clear the other's pointer under the same lock, so either may go first.
CDecodeHandle::~CDecodeHandle() {
    CCritSectScope scope(s_snd.thread.lock);
    if (task) task->handle = nullptr;
}

HDecodeTask ISnd::ThreadSubmit(CDecodeTask* task, bool withHandle) {
    ThreadState& thread = s_snd.thread;
    HDecodeTask handle = nullptr;
    if (withHandle) {
        CDecodeHandle* handlePtr = new (__FILE__, __LINE__) CDecodeHandle;
        handlePtr->task = task;
        // Joined before the task enters the list, since the thread may step and finish it from
        // then on.
        task->handle = handlePtr;
        handle = (HDecodeTask)HandleCreate(handlePtr, "HDecodeTask", SND_DECODE_KEY, nullptr, nullptr);
    }
    {
        CCritSectScope scope(thread.lock);
        thread.tasks.Link(task, LIST_LINK_BEFORE, nullptr);
    }
    if (thread.wake) OsEventSet(thread.wake);
    return handle;
}

bool ISnd::ThreadStart() {
    ThreadState& thread = s_snd.thread;
    ASSERT(!thread.started);
    Mp3Startup();
    AddOnLoad();
    thread.wake = OsEventCreate(false);
    if (!thread.wake) return false;
#ifdef VANDREL_TEST_HOOKS
    if (thread.manual) thread.stepped = OsEventCreate(false);
#endif
    // Set before the thread exists, because ThreadProc returns at its first wake if it finds this
    // false.
    thread.running = true;
    thread.started = true;
    thread.thread = ExeThreadCreate(ThreadProc, nullptr, u"DsDecodeThread");
    return true;
}

// Tasks destroyed here call no completion callback: the thread no longer runs.
void ISnd::ThreadStop() {
    ThreadState& thread = s_snd.thread;
    thread.running = false;
    if (thread.started) {
        OsEventSet(thread.wake);
        ExeThreadJoin(thread.thread);
        thread.started = false;
    }
    // The lists need no lock now that the thread has ended. Each destructor unlinks its task,
    // which moves the head on.
    while (CDecodeTask* task = thread.tasks.Head())
        delete task;
    while (CDecodeTask* task = thread.done.Head())
        delete task;
    OsEventDestroy(thread.wake);
    thread.wake = nullptr;
#ifdef VANDREL_TEST_HOOKS
    OsEventDestroy(thread.stepped);
    thread.stepped = nullptr;
#endif
    AddOnUnload();
}

// Destroys the done tasks that nobody polls (no handle, or a completion callback), up to the first that its
// owner has still to poll, which goes to the end of the list.
void ISnd::ThreadServiceDone() {
    ThreadState& thread = s_snd.thread;
    if (s_snd.nowMs - thread.lastServiceMs < SND_SERVICE_MS) return;
    thread.lastServiceMs = s_snd.nowMs;
    // Tasks are gathered here and destroyed after the lock is left, since their destructor runs
    // callbacks.
    TListDeclare<CDecodeTask, &CDecodeTask::link> finished;
    {
        CCritSectScope scope(thread.lock);
        while (CDecodeTask* task = thread.done.Head()) {
            if (!task->handle || task->callback) {
                finished.Link(task, LIST_LINK_BEFORE, nullptr);
                continue;
            }
            // With A free, B still to be polled and C free, A is taken and the list becomes C B.
            // Stopping here also keeps the loop from circling among tasks that all wait for a
            // poll.
            thread.done.Link(task, LIST_LINK_BEFORE, nullptr);
            break;
        }
    }
    while (CDecodeTask* task = finished.Head())
        delete task;
}

bool ISnd::DecodePoll(HDecodeTask* handle, CSndBuffer** buffer, unsigned* bytes, WAVEFORMATEX* format) {
    CDecodeHandle* handlePtr = GetHandle(*handle);
    *buffer = nullptr;
    *bytes = 0;
    CDecodeTask* task = handlePtr->task;
    if (!task) {
        CloseHandle(handle);
        return true;
    }
    // The acquire load keeps the reads of buffer, bufferSize and format below from moving ahead of
    // this check.
    if (!task->done.load(std::memory_order_acquire)) return false;
    if (task->buffer) {
        ASSERT(format);
        SndGetDevice()->AddRefSound(task->buffer);
        *buffer = task->buffer;
        *bytes = task->bufferSize;
        *format = task->format;
    }
    // A stream's owner keeps the handle: closing it ends the stream.
    if (!task->IsStream() || !task->buffer) CloseHandle(handle);
    return true;
}

// Without a task the work is over and the function is called at once; otherwise the task's
// destructor calls it. Setting one also lets ThreadServiceDone destroy the task while its handle
// is open.
void ISnd::DecodeSetCallback(HDecodeTask handle, DecodeCallback fn, void* user) {
    CDecodeTask* task = GetHandle(handle)->task;
    if (!task) {
        if (fn) fn(user);
        return;
    }
    CCritSectScope scope(s_snd.thread.lock);
    task->callback = fn;
    task->user = user;
}

#ifdef VANDREL_TEST_HOOKS
void SndThreadSetManualForTest(bool manual) {
    ASSERT(!s_snd.thread.started);
    s_snd.thread.manual = manual;
}

void SndThreadStepForTest() {
    ThreadState& thread = s_snd.thread;
    ASSERT(thread.manual && thread.started);
    {
        CCritSectScope scope(thread.lock);
        ++thread.stepsAsked;
    }
    OsEventSet(thread.wake);
    ASSERT(OsEventWaitAny(&thread.stepped, 1, SND_STEP_WAIT_MS) == 0);
}
#endif
