/*
 * Keeps event contexts in a heap ordered by due time and sequence number, and steps those whose
 * time has come. Creation builds a property context, fills the EvtContext in its event slot and
 * then adds it to the heap. EventScheduler takes the head out, runs ContextStep without the lock
 * and puts a surviving context back with a new due time. A quitting context is destroyed at the
 * end of its own step; the first interactive one to end makes those still waiting due so that they
 * quit too, and the last one gone calls ExeQuit.
 */
#include <atomic>

#include "Base/Os/Linux/Exe/ErrDump/EdError.h"
#include "Base/Os/Linux/Exe/ExeIo.h"
#include "Base/Os/Linux/Exe/ExeTime.h"
#include "Base/Os/OsTime.h"
#include "Base/Rtl/AgedId.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/EvtLocal.h"

using namespace IEvt;

constexpr unsigned MAX_STEP_ELAPSED_MS = 600000; // a long stall advances the game clock by 10 minutes at most
constexpr int64_t FRAME_SPIN_US = 250;           // the frame-rate limit busy-waits only this last stretch

// The global event lock guards the heap, the count, the quitting flag, the frame-rate limit and every due time
// and sequence number; it is never held while a step runs.
static CCritSect s_lock;
static TPriQ<EvtContext, SchedOrder> s_heap(LinkOffsetOf(&EvtContext::schedLink));
static bool s_quitting; // set once, never cleared
static unsigned s_contextCount;
static int64_t s_framePeriodUs; // 0: no limit
#ifdef VANDREL_TEST_HOOKS
static unsigned s_maxFrameRate;
#endif
// Scheduler passes and contexts draw from this one counter, so comparing two numbers tells whether
// a context was queued before a pass began. It is atomic because both are also drawn outside the
// lock.
static std::atomic<unsigned> s_sequence;
// Never destroyed: ids are looked up until the process ends.
static TAgedIds<EvtContext>& s_ids = *new TAgedIds<EvtContext>;
#ifdef VANDREL_TEST_HOOKS
static unsigned s_bindForTest;
#endif
// Called once by the first interactive context that ends.
static void (*s_endHook)();
// The event system's own reference on the device, for the life of the interactive context.
static HGrDevice s_grDevice;

static int64_t UsSince(uint64_t ticks) {
    // The divisor is the ticks in one microsecond, so the counter must run at 1 MHz or more. At
    // 1000000000 ticks a second it is 1000, and 250000 ticks give 250.
    return (int64_t)((OsTimeGetTicks() - ticks) / (EXE_TIME_COUNTER_FREQUENCY / 1000000));
}

// Under the lock: every waiting context becomes due at that time, keeping its sequence number.
static void MakeAllDue(unsigned due) {
    TArray<EvtContext*> waiting;
    while (s_heap.Count())
        waiting.Add(s_heap.Remove(s_heap.Count() - 1));
    // The keys change only while the contexts are out of the heap, whose order depends on them.
    for (unsigned i = 0; i < waiting.Count(); ++i) {
        waiting[i]->schedLink.m_priority.due = due;
        s_heap.Add(waiting[i]);
    }
}

static void* EventSlotCreate() {
    s_lock.Enter();
    // The first context switches the clock and installs the scheduler; EventSlotDestroy undoes
    // both when the count returns to 0.
    if (!s_contextCount++) {
        TimeUseContextClock();
        ExeIdleProcAdd(EventScheduler);
    }
    // The empty parentheses zero the plain fields before the member constructors run, so
    // ContextCreate sets only what must differ from 0.
    EvtContext* context = new (MemAlloc(sizeof(EvtContext), 0, __FILE__, __LINE__)) EvtContext();
    context->id = s_ids.Add(context);
    s_lock.Leave();
    return context;
}

static void EventSlotDestroy(void* value) {
    EvtContext* context = (EvtContext*)value;
    if (context->flags & EVENT_CTX_INTERACTIVE) {
        s_lock.Enter();
        // Taken and cleared under the lock so that one context alone runs the hook, then called
        // with the lock released.
        void (*hook)() = s_endHook;
        s_endHook = nullptr;
        s_lock.Leave();
        if (hook) hook();
    }
    s_lock.Enter();
    // Contexts still in the heap become due at once, and their next step finds s_quitting set and
    // dispatches EVENT_QUIT.
    if ((context->flags & EVENT_CTX_INTERACTIVE) && !s_quitting) {
        s_quitting = true;
        MakeAllDue(context->lastStepTime);
    }
    if (context->schedLink.IsLinked()) s_heap.Remove(context->schedLink.m_index);
    // With the id freed under the lock, ContextAcquireLive no longer finds the context, and a
    // thread that found it earlier has already released the lock. The teardown below therefore
    // runs without it.
    s_ids.Free(context->id);
    s_lock.Leave();

    TimersDestroy(context);
    if (context->source) PlaybackDestroy(context->source);
    RecordClear(&context->record);
    QueueDestroy(&context->stream);
    QueueDestroy(&context->posted);
    DispatchDestroy(&context->dispatch);
    context->~EvtContext();
    MemFree(context);

    s_lock.Enter();
    ASSERT(s_contextCount);
    // Counted down only after the memory is freed, so a count of 0 means that no context is left,
    // not even one half torn down.
    if (!--s_contextCount) {
        ExeIdleProcRemove(EventScheduler);
        TimeUseRealClock();
        ExeQuit();
    }
    s_lock.Leave();
}

[[maybe_unused]] static const bool s_registered = [] {
    PropRegisterCreate(PROP_SLOT_EVENT, EventSlotCreate);
    PropRegisterDestroy(PROP_SLOT_EVENT, EventSlotDestroy);
    return true;
}();

// Leaves the context out of the heap, so that callers can finish its setup before a worker may
// step it. The new property context is made current meanwhile because PropGet and EventRegister
// work on the thread's current one; the caller's is restored at the end.
static EvtContext* ContextCreate(unsigned flags, EventHandler createHandler, unsigned createBytes,
                                 const void* createData, const char16_t* recordFilename, EvtFile* source) {
    PropContext* property = PropContextCreate(flags & EVENT_CTX_INTERACTIVE);
    ASSERT(property);
    PropContext* previous = PropContextGet();
    PropContextSet(property);
    EvtContext* context = (EvtContext*)PropGet(PROP_SLOT_EVENT);
    ASSERT(context);

    context->flags = flags;
    context->property = property;
    context->lastStepTime = context->startTime = TimeGetMsReal();
    context->mapId = 0;
    QueueSetDefaultSource(&context->posted, !(flags & EVENT_CTX_PLAYBACK));
    if (recordFilename && recordFilename[0]) {
        StrCopy(context->recordName, recordFilename, RECORD_NAME_CHARS);
        context->record.byteLimit = RECORD_FILE_LIMIT;
    }
    context->awaitedMark = NO_SYNC_MARK;
    context->boundWorker = 0;
#ifdef VANDREL_TEST_HOOKS
    context->boundWorker = s_bindForTest;
#endif
    context->replayingId = EVENT_IDS;
    if (source) {
        context->source = source;
        PlaybackOpen(source, context);
    }
    // Due at its creation time, so the next pass that starts after this point can step it.
    context->schedLink.m_priority = {context->lastStepTime, s_sequence.fetch_add(1)};
    EventRegister(EVENT_CREATE, createHandler, 0);
    // A playback gets no live EVENT_CREATE: DispatchPost records that event like the others, so
    // the replay supplies it.
    if (!(flags & EVENT_CTX_PLAYBACK)) {
        uint8_t header[EVENT_CREATE_HEADER_BYTES];
        uint64_t fileTime = ExeTimeGetFileTime();
        uint32_t words[4] = {(uint32_t)fileTime, (uint32_t)(fileTime >> 32), context->startTime, createBytes};
        // Written byte by byte, lowest first, to match the ReadLe64 and ReadLe32 calls in
        // ApplyContextState. Byte 9 is words[2] >> 8, the second byte of the start time.
        for (unsigned i = 0; i < EVENT_CREATE_HEADER_BYTES; ++i)
            header[i] = (uint8_t)(words[i / 4] >> (8 * (i % 4)));
        QueueAppendDefault(&context->posted, EVENT_CREATE, sizeof header, header, createBytes, createData);
    }
    PropContextSet(previous);
    return context;
}

EventContext* EventContextCreate(EventHandler createHandler, unsigned createBytes, const void* createData,
                                 const char16_t* recordFilename) {
    ASSERT(!PropContextGet());
    ASSERT(createHandler);
    EvtContext* context =
        ContextCreate(EVENT_CTX_INTERACTIVE, createHandler, createBytes, createData, recordFilename, nullptr);
    OsInit();
    s_lock.Enter();
    if (!s_quitting) s_heap.Add(context);
    s_lock.Leave();
    return ContextId(context);
}

void EventContextCreatePlayback(EventHandler createHandler, const char16_t* recordFilename) {
    ASSERT(!PropContextGet());
    ASSERT(createHandler);
    ASSERT(recordFilename);
    EvtContext* context = ContextCreate(EVENT_CTX_INTERACTIVE | EVENT_CTX_PLAYBACK | EVENT_CTX_QUIT_AT_END,
                                        createHandler, 0, nullptr, nullptr, PlaybackCreate(recordFilename));
    OsInit();
    s_lock.Enter();
    bool quitting = s_quitting;
    if (!quitting) s_heap.Add(context);
    s_lock.Leave();
    // No pass will step a context that never entered the heap, so it is ended here, outside the
    // lock that its destroy callback takes itself.
    if (quitting) PropContextDestroy(context->property);
}

#ifdef VANDREL_TEST_HOOKS
EventContext* IEvt::ContextCreateBoundForTest(EventHandler createHandler, unsigned workerId) {
    ASSERT(!PropContextGet());
    ASSERT(workerId);
    EvtContext* context = ContextCreate(EVENT_CTX_INTERACTIVE, createHandler, 0, nullptr, nullptr, nullptr);
    context->boundWorker = workerId;
    OsInit();
    s_lock.Enter();
    if (!s_quitting) s_heap.Add(context);
    s_lock.Leave();
    return ContextId(context);
}
#endif

EventContext* EventContextGetActive() {
    ASSERT(PropContextGet());
    EvtContext* context = (EvtContext*)PropGet(PROP_SLOT_EVENT);
    return context ? ContextId(context) : nullptr;
}

bool EventContextIsPlayback() {
    EvtContext* context = (EvtContext*)PropGet(PROP_SLOT_EVENT);
    ASSERT(context);
    return (context->flags & EVENT_CTX_PLAYBACK) != 0;
}

void EventContextSetMapId(unsigned mapId) {
    EvtContext* context = (EvtContext*)PropGet(PROP_SLOT_EVENT);
    ASSERT(context);
    context->mapId = mapId;
}

// The quit goes through the posted queue, so events posted earlier are dispatched first and the
// queue refuses later ones. The due time moves back to the last step, which has passed already,
// and the sequence number stays.
void EventContextQuit() {
    EvtContext* context = (EvtContext*)PropGet(PROP_SLOT_EVENT);
    ASSERT(context);
    QueueAppendDefault(&context->posted, EVENT_QUIT, 0, nullptr, 0, nullptr);
    s_lock.Enter();
    SchedKey key = {context->lastStepTime, context->schedLink.m_priority.seq};
    s_heap.SetPriority(context, key);
    s_lock.Leave();
}

void EventQuit() {
    EvtContext* context = (EvtContext*)PropGet(PROP_SLOT_EVENT);
    // Handlers run during a replay may call this too; ignoring them lets the replay go on through
    // its records.
    if (context && (context->flags & EVENT_CTX_PLAYBACK)) return;
    s_lock.Enter();
    s_quitting = true;
    if (s_contextCount)
        MakeAllDue(TimeGetMsReal());
    else
        ExeQuit();
    s_lock.Leave();
}

void EventSetGrDevice(HGrDevice device) {
    ASSERT(device);
    ASSERT(!s_grDevice);
    s_grDevice = (HGrDevice)HandleDuplicate(device);
    s_lock.Enter();
    // The first interactive context to end then closes the duplicated handle, before its own
    // teardown starts.
    s_endHook = EventReleaseGrDevice;
    s_lock.Leave();
    if (!GrDeviceValidate(s_grDevice)) FATAL("Failed to validate Gr device");
}

void EventReleaseGrDevice() {
    ASSERT(s_grDevice);
    HandleClose(s_grDevice);
    s_grDevice = nullptr;
}

void EventSetMaxFrameRate(unsigned fps) {
    s_lock.Enter();
    // Whole microseconds, rounded down: 60 frames a second give 16666.
    s_framePeriodUs = fps ? 1000000 / fps : 0;
#ifdef VANDREL_TEST_HOOKS
    s_maxFrameRate = fps;
#endif
    s_lock.Leave();
}

// Returns false once the context has been destroyed, and the caller must not touch it again.
// Otherwise the context stays current on this thread; EventScheduler clears that after its pass.
bool IEvt::ContextStep(EvtContext* context, unsigned now) {
    int diff = TimeMsDiff(now, context->lastStepTime);
    // A clock that stood still or ran backwards counts as 0: a difference of -5 gives 0, 16 gives
    // 16 and 700000 gives 600000.
    unsigned elapsed = diff <= 0 ? 0 : (unsigned)diff >= MAX_STEP_ELAPSED_MS ? MAX_STEP_ELAPSED_MS : (unsigned)diff;
    context->lastStepTime = now;
    PropContextSet(context->property);
    ErrorSetThreadReportProc(EventWriteCrashContext);
    if (context->flags & EVENT_CTX_INTERACTIVE) EventOsPump(&context->posted);

    s_lock.Enter();
    bool quitting = s_quitting;
    s_lock.Leave();
    bool live = !(context->flags & EVENT_CTX_PLAYBACK);
    // The order of the cases matters. A program quit overrides even a replay, a playback with
    // nothing left to read ends itself, and a live context only drains its queue until
    // EVENT_CREATE has been dispatched, so no update comes before it.
    if (quitting) {
        DispatchPost(context, EVENT_QUIT, 0, nullptr, false, live);
    } else if (context->source || !QueueIsEmpty(&context->stream)) {
        ReplayPass(context);
    } else if (!live) {
        DispatchPost(context, EVENT_QUIT, 0, nullptr, false, false);
    } else if (!(context->flags & EVENT_CTX_CREATED)) {
        DispatchQueue(context);
    } else {
        DispatchPost(context, EVENT_UPDATE, sizeof elapsed, &elapsed, false, true);
        DispatchQueue(context);
        // An update handler or a queued event may have started the quit, and a quitting context
        // renders no more.
        if (!(context->flags & EVENT_CTX_QUITTING)) {
            DispatchPost(context, EVENT_RENDER, sizeof elapsed, &elapsed, false, true);
            DispatchPost(context, EVENT_RENDER_RESULT, sizeof context->renderResult, context->renderResult, false,
                         true);
        }
    }

    if (context->flags & EVENT_CTX_QUITTING) {
        // A record that cannot be written is logged.
        if (context->recordName[0]) RecordWrite(&context->record, context->recordName);
        // The report proc describes the current context, so it is removed before that context goes
        // away.
        ErrorSetThreadReportProc(nullptr);
        PropContextDestroy(context->property);
        return false;
    }
    ErrorSetThreadReportProc(nullptr);
    return true;
}

unsigned EventScheduler(unsigned now, unsigned workerId) {
    unsigned threadId = workerId;
    ASSERT(threadId);
    // A context put back during this pass draws a later number and is not stepped again in it.
    // With passSeq 10, a context numbered 7 runs and returns as 11, and 10 - 11 is negative.
    unsigned passSeq = s_sequence.fetch_add(1);
    s_lock.Enter();
    unsigned result = 0xFFFFFFFF;
    bool isInteractive = false;
    for (;;) {
        EvtContext* top = s_heap.Head();
        if (!top) break;
        if (top->boundWorker && top->boundWorker != workerId) {
            result = 1;
            break;
        }
        // The first worker to see the context at the head claims it for good, even before it is
        // due, so its steps stay on one thread.
        top->boundWorker = workerId;
        isInteractive = true;
        result = 0;

        const SchedKey& key = top->schedLink.m_priority;
        if ((int)(passSeq - key.seq) <= 0 || TimeMsDiff(now, key.due) < 0) {
            if (TimeMsDiff(key.due, now) > 0 && s_framePeriodUs) result = key.due - now;
            break;
        }
        if (s_framePeriodUs) {
            // With a period of 16666 us, 16000 us elapsed leave 666, so the pass gives up and
            // yields; 16500 leave 166, which is spun away.
            int64_t remaining = s_framePeriodUs - UsSince(top->frameStart);
            if (remaining > FRAME_SPIN_US) {
                result = 1;
                break;
            }
            while (remaining > 0)
                remaining = s_framePeriodUs - UsSince(top->frameStart);
            // Taken before the step, so the time spent stepping counts towards the frame period.
            top->frameStart = OsTimeGetTicks();
        }

        // Out of the heap, the context cannot be picked by another worker while the lock is
        // released for the step.
        s_heap.Remove(top->schedLink.m_index);
        s_lock.Leave();
        bool alive = ContextStep(top, now);
        s_lock.Enter();
        if (alive) {
            unsigned due = top->lastStepTime;
            if (s_framePeriodUs) {
                int64_t remaining = s_framePeriodUs - UsSince(top->frameStart);
                // Only whole milliseconds are added, 9 for 9666 us; the frame check above waits
                // out the rest.
                if (remaining > 0) due += (unsigned)(remaining / 1000);
            }
            top->schedLink.m_priority = {due, s_sequence.fetch_add(1)};
            s_heap.Add(top);
        }
    }
    s_lock.Leave();
    PropContextSet(nullptr);

    // The interactive worker never waits on the completion queue: it yields or sleeps 1 ms here instead.
    if (isInteractive && result) {
        // A result of 1 gives up the time slice with ExeSleep(0); a longer wait sleeps 1 ms and
        // then looks again.
        ExeSleep(result == 1 ? 0 : 1);
        result = 0;
    }
    return result;
}

bool EventContextStep(EventContext* id, unsigned now) {
    EvtContext* context = ContextFind(id);
    ASSERT(context);
    return ContextStep(context, now);
}

EvtContext* IEvt::ContextFind(EventContext* id) {
    return s_ids.Find((uint32_t)(uintptr_t)id);
}

EventContext* IEvt::ContextId(const EvtContext* context) {
    return (EventContext*)(uintptr_t)context->id;
}

// On null the lock is already released, so ContextRelease must follow only a found context.
EvtContext* IEvt::ContextAcquireLive(EventContext* id) {
    s_lock.Enter();
    EvtContext* context = ContextFind(id);
    if (!context) s_lock.Leave();
    return context;
}

void IEvt::ContextWakeLocked(EvtContext* context) {
    // A context outside the heap may be in its step, and the scheduler gives it a new due time
    // afterwards.
    if (!context->schedLink.IsLinked()) return;
    unsigned now = TimeGetMsReal();
    if (TimeMsDiff(context->schedLink.m_priority.due, now) <= 0) return;
    SchedKey key = {now, context->schedLink.m_priority.seq};
    s_heap.SetPriority(context, key);
}

void IEvt::ContextRelease() {
    s_lock.Leave();
}

#ifdef VANDREL_TEST_HOOKS
void IEvt::BindContextsForTest(unsigned workerId) {
    s_bindForTest = workerId;
}

unsigned IEvt::ContextCountForTest() {
    s_lock.Enter();
    unsigned count = s_contextCount;
    s_lock.Leave();
    return count;
}

unsigned IEvt::MaxFrameRateForTest() {
    s_lock.Enter();
    unsigned fps = s_maxFrameRate;
    s_lock.Leave();
    return fps;
}

void IEvt::ResetForTest() {
    s_lock.Enter();
    ASSERT(!s_contextCount);
    s_quitting = false;
    s_framePeriodUs = 0;
    // Without this, the next interactive context to end would release a device that is already
    // gone and fail the assertion.
    s_endHook = nullptr;
    s_lock.Leave();
    if (s_grDevice) EventReleaseGrDevice();
    OsResetForTest();
}
#endif
