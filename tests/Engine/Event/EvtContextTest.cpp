/*
 * Drives event contexts by hand: a fake clock is moved, then the scheduler is called once under a
 * chosen worker number, on the test's own thread. Handlers append what they saw to one shared log,
 * which tests compare as a single string, so the events and their order are checked together.
 * Posts reach a context by its id alone, but code that registers handlers or timers needs the
 * context's property set, which Enter and Leave do. The last two tests leave that pattern: one
 * runs the real executive on its worker threads, the other expects misuse to end the process.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Base/Os/Linux/Exe/ExeIo.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/EvtLocal.h"
#include "Support/FakeClock.h"

namespace {

// The scheduler's answer once no context is left. Other answers are waits in milliseconds, where 0
// asks to be called again at once.
constexpr unsigned NO_WISH = 0xFFFFFFFF;

// What the handlers saw, in order; the context runs on the test's thread.
std::string s_log;
// A copy of the create event's bytes, header and caller data, so a test can take them apart after
// the step that delivered them.
std::vector<uint8_t> s_createPayload;
unsigned s_createFlags;

void Log(const char* text) {
    if (!s_log.empty()) s_log += ',';
    s_log += text;
}

// Copies instead of casting, so the field may lie at any offset in a payload, aligned or not.
uint32_t Le32(const void* data) {
    uint32_t value;
    memcpy(&value, data, 4);
    return value;
}

void OnUpdate(const EventHdr*, const void* data) {
    Log(("update " + std::to_string(Le32(data))).c_str());
}
void OnRender(const EventHdr* hdr, const void*) {
    EXPECT_TRUE(hdr->result);
    Log("render");
}
void OnQuit(const EventHdr*, const void*) {
    Log("quit");
}
void OnMsg(const EventHdr* hdr, const void* data) {
    // A message starts with a 4-byte id and the source pointer, followed by the 4-byte data
    // length. With 8-byte pointers the length is therefore at offset 12, and the header's byte
    // count must equal the message header plus that length.
    EXPECT_EQ(hdr->bytes, EVENT_MSG_HEADER_BYTES + Le32((const uint8_t*)data + 4 + sizeof(void*)));
    Log(("msg " + std::to_string(Le32(data))).c_str());
}

// Registers the loggers above.
void CreateLogging(const EventHdr* hdr, const void* data) {
    // Runs inside the context's first step, so the registrations below need no Enter and Leave
    // around them.
    s_createFlags = hdr->flags;
    s_createPayload.assign((const uint8_t*)data, (const uint8_t*)data + hdr->bytes);
    Log("create");
    EventRegister(EVENT_UPDATE, OnUpdate, 0);
    EventRegister(EVENT_RENDER, OnRender, 0);
    EventRegister(EVENT_QUIT, OnQuit, 0);
    EventRegister(EVENT_MSG, OnMsg, 0);
}

// For tests that register their own handlers and want no logging from the usual ones.
void CreateNothing(const EventHdr*, const void*) {}

class EventTest : public testing::Test {
protected:
    FakeClock clock;
    // Serves as an id: the record behind it is looked up with ContextFind. A test that has already
    // ended its context sets this to null, so that TearDown does not quit a second time.
    EventContext* context = nullptr;

    EventTest() {
        s_log.clear();
        s_createPayload.clear();
    }
    void TearDown() override {
        // A test that stops at a failed assertion may still be between Enter and Leave, so the
        // property is cleared first.
        PropContextSet(nullptr);
        // The clock stands still in the loop below. With a frame limit on, the scheduler could
        // answer 0 each time without running a step, and the quit would never be delivered.
        EventSetMaxFrameRate(0);
        if (context) {
            EventQuit();
            // A quit needs further steps to take effect, so the scheduler is called until no
            // context is left. The bound of 10 keeps a context that refuses to end from hanging
            // the run.
            for (unsigned i = 0; i < 10 && EventScheduler(TimeGetMsReal(), 1) != NO_WISH; ++i) {
            }
        }
        IEvt::ResetForTest();
    }

    void Create(EventHandler handler = CreateLogging, unsigned bytes = 0, const void* data = nullptr) {
        context = EventContextCreate(handler, bytes, data, nullptr);
    }
    // Moves the clock first, so the next update reports advanceMs plus whatever time earlier calls
    // left unused. The result is the scheduler's wish for its next call.
    unsigned Step(unsigned advanceMs = 10, unsigned worker = 1) {
        FakeClock::Advance(advanceMs);
        return EventScheduler(TimeGetMsReal(), worker);
    }
    bool Post(unsigned msgId, const void* data = nullptr, unsigned bytes = 0) {
        return EventPostMsg(context, nullptr, msgId, data, bytes);
    }
    // Runs code on the context as if inside its step.
    void Enter() { PropContextSet(IEvt::ContextFind(context)->property); }
    // Must follow Enter before another context is created, because EventContextCreate insists that
    // no property context is set.
    void Leave() { PropContextSet(nullptr); }
};

TEST_F(EventTest, FirstStepCreatesThenStepsUpdateQueueRender) {
    const char data[] = "abc";
    // The fake clock moves only when told to, so this is exactly the tick at which Create makes
    // the context.
    unsigned created = TimeGetMsReal();
    Create(CreateLogging, 3, data);
    ASSERT_TRUE(Post(7)); // waits behind the create event

    // The first step delivers the create event and what was queued behind it, with neither update
    // nor render.
    EXPECT_EQ(Step(), 0u);
    EXPECT_EQ(s_log, "create,msg 7");
    ASSERT_EQ(s_createPayload.size(), EVENT_CREATE_HEADER_BYTES + 3);
    uint64_t fileTime = Le32(&s_createPayload[0]) | (uint64_t)Le32(&s_createPayload[4]) << 32;
    // File time counts units of 100 ns, so the 10 ms that Step added are 10 * 10000 units. Taking
    // them off shows that the payload holds the moment of creation, not that of the first step.
    EXPECT_EQ(fileTime, FakeClock::fileTime - 10 * 10000);
    EXPECT_EQ(Le32(&s_createPayload[8]), created);
    EXPECT_EQ(Le32(&s_createPayload[12]), 3u);
    EXPECT_EQ(memcmp(&s_createPayload[16], "abc", 3), 0);
    EXPECT_EQ(s_createFlags, (unsigned)EVENT_HDR_SOURCE);

    s_log.clear();
    ASSERT_TRUE(Post(8));
    EXPECT_EQ(Step(25), 0u);
    EXPECT_EQ(s_log, "update 25,msg 8,render");

    // The game clock starts at the creation tick and moves with the updates.
    Enter();
    // The real clock is 35 ms past creation here. The first step's 10 ms had no update, so the
    // game clock has moved by only 25.
    EXPECT_EQ(TimeGetMs(), created + 25);
    EXPECT_EQ(EventContextGetActive(), context);
    EXPECT_FALSE(EventContextIsPlayback());
    Leave();
}

TEST_F(EventTest, ElapsedTimeIsClampedToTenMinutes) {
    Create();
    Step();
    s_log.clear();
    // That is 900,000 ms, of which the update reports 600,000.
    Step(15 * 60 * 1000);
    EXPECT_EQ(s_log, "update 600000,render");
}

void QuitOnMsg(const EventHdr*, const void*) {
    EventContextQuit();
    // Closed: nothing reaches a quitting context.
    EXPECT_FALSE(EventPostMsg(EventContextGetActive(), nullptr, 2, nullptr, 0));
}
// Both message handlers have order 0 and equal orders run as registered, so the message is logged
// before the quit is asked for.
void CreateQuitOnMsg(const EventHdr* hdr, const void* data) {
    CreateLogging(hdr, data);
    EventRegister(EVENT_MSG, QuitOnMsg, 0);
}

TEST_F(EventTest, QueuedQuitStopsTheStepBeforeRenderAndEndsTheContext) {
    Create(CreateQuitOnMsg);
    Step();
    s_log.clear();
    ASSERT_TRUE(Post(1));
    // The quit queued by the handler waits for the next drain, and stops that step before its render.
    EXPECT_EQ(Step(), 0u);
    EXPECT_EQ(s_log, "update 10,msg 1,render");
    s_log.clear();
    EXPECT_EQ(Step(), 0u);
    EXPECT_EQ(s_log, "update 10,quit");
    EXPECT_EQ(Step(), NO_WISH); // no context left
    // A thread that still holds the ended context is refused; the freed record is not touched.
    EXPECT_FALSE(Post(3));
    context = nullptr;
}

// The id of an ended context stays refused once a new context lives, even in the memory the old one had: posts
// meant for the old one never reach the new one.
TEST_F(EventTest, EndedContextIdIsRefusedWhileANewContextLives) {
    Create(CreateQuitOnMsg);
    Step();
    ASSERT_TRUE(Post(1));
    Step();
    Step();
    ASSERT_EQ(Step(), NO_WISH);
    EventContext* ended = context;
    // Clears the event system's own state before a second context is made in the same test.
    IEvt::ResetForTest();

    Create();
    Step();
    EXPECT_NE(context, ended);
    s_log.clear();
    EXPECT_FALSE(EventPostMsg(ended, nullptr, 3, nullptr, 0));
    // Gives no result to check. That it did no harm shows in the new context's next step, which
    // logs just its own message.
    EventPostSyncMark(ended, 4);
    ASSERT_TRUE(Post(5));
    Step();
    EXPECT_EQ(s_log, "update 10,msg 5,render");
}

void QuitOnUpdate(const EventHdr*, const void*) {
    EventQuit();
}

TEST_F(EventTest, EventQuitEndsTheProgramAfterOneMoreStep) {
    Create();
    Step();
    Enter();
    // Order 1 runs before the logger at order 0, so the quit is asked for at the very start of the
    // step. The update and the render still follow, and the next step then logs the quit alone,
    // without an update.
    EventRegister(EVENT_UPDATE, QuitOnUpdate, 1);
    Leave();
    s_log.clear();
    Step();
    EXPECT_EQ(s_log, "update 10,render");
    s_log.clear();
    Step();
    EXPECT_EQ(s_log, "quit");
    EXPECT_EQ(Step(), NO_WISH);
    context = nullptr;
}

TEST_F(EventTest, QuitSignalQuitsLikeClosingTheWindow) {
    Create();
    Step();
    s_log.clear();
    // raise returns only after the signal's handler has run, so the quit is already pending when
    // the step begins.
    raise(SIGINT);
    Step();
    EXPECT_EQ(s_log, "update 10,quit");
    EXPECT_EQ(Step(), NO_WISH);
    context = nullptr;

    // A new context arms the signal again.
    IEvt::ResetForTest();
    Create();
    Step();
    s_log.clear();
    raise(SIGTERM);
    Step();
    EXPECT_EQ(s_log, "update 10,quit");
    EXPECT_EQ(Step(), NO_WISH);
    context = nullptr;
}

TEST_F(EventTest, InteractiveContextStaysOnTheWorkerThatRanItFirst) {
    Create();
    EXPECT_EQ(Step(10, 3), 0u);
    EXPECT_EQ(s_log, "create");
    EXPECT_EQ(IEvt::ContextFind(context)->boundWorker, 3u);
    EXPECT_EQ(Step(10, 1), 1u); // another worker only shortens its wait
    EXPECT_EQ(s_log, "create");
    // The clock does not move here, yet the update reports 10 ms: the time that passed during the
    // other worker's call was not lost.
    EXPECT_EQ(Step(0, 3), 0u);
    EXPECT_EQ(s_log, "create,update 10,render");
    EXPECT_EQ(IEvt::ContextFind(context)->boundWorker, 3u);
    // Ended here and not in TearDown, which calls the scheduler as worker 1 and so would never
    // step a context bound to worker 3.
    EventQuit();
    Step(10, 3);
    EXPECT_EQ(Step(10, 3), NO_WISH);
    context = nullptr;
}

TEST_F(EventTest, FrameRateLimitSpacesTheSteps) {
    EventSetMaxFrameRate(60); // 16,666 us
    Create();
    // The frame began at counter 0 and the fake counter has not moved: too early, so it yields.
    EXPECT_EQ(EventScheduler(TimeGetMsReal(), 1), 0u);
    EXPECT_EQ(s_log, "");
    EXPECT_EQ(Step(17), 0u);
    EXPECT_EQ(s_log, "create");
    s_log.clear();
    EXPECT_EQ(Step(10), 0u); // 6.7 ms of the frame left: not due yet
    EXPECT_EQ(s_log, "");
    // 10 + 7 ms have passed since the create step, and the update reports all 17, including the
    // part in which the scheduler only yielded.
    EXPECT_EQ(Step(7), 0u);
    EXPECT_EQ(s_log, "update 17,render");

    // The step was already planned a frame ahead; after it, steps follow back to back.
    EventSetMaxFrameRate(0);
    s_log.clear();
    EXPECT_EQ(Step(16), 0u);
    // Only 1 ms after the previous step, which the 60 Hz limit would have held back.
    EXPECT_EQ(Step(1), 0u);
    EXPECT_EQ(s_log, "update 16,render,update 1,render");
}

void AppendA(const EventHdr*, const void*) {
    Log("A");
}
void AppendB(const EventHdr*, const void*) {
    Log("B");
}
void AppendC(const EventHdr*, const void*) {
    Log("C");
}
// The header is const but the flag it points to is not. Setting it keeps the handlers further down
// the list from running.
void StopHere(const EventHdr* hdr, const void*) {
    Log("stop");
    *hdr->handled = 1;
}
void RemoveC(const EventHdr*, const void*) {
    Log("removeC");
    EventUnregister(EVENT_FOCUS_LOST, AppendC);
}
// Changes the list while it is being walked: it removes itself and adds a handler of lower order.
// The next handler must not be skipped, and the new one lies ahead of the walk.
void AddB(const EventHdr*, const void*) {
    Log("addB");
    EventUnregister(EVENT_FOCUS_LOST, AddB);
    EventRegister(EVENT_FOCUS_LOST, AppendB, -1);
}

struct DispatchCase {
    const char* name;
    // Handlers with their orders, listed in the sequence in which they are registered.
    std::vector<std::pair<EventHandler, int>> handlers;
    const char* expected;
};

TEST_F(EventTest, HandlersRunByOrderAndStopRule) {
    const DispatchCase cases[] = {
        {"by order, then by registration", {{AppendA, 1}, {AppendB, 0}, {AppendC, 1}}, "A,C,B"},
        {"handled stops the rest", {{AppendA, 2}, {StopHere, 1}, {AppendB, 0}}, "A,stop"},
        {"a removed handler does not run", {{RemoveC, 1}, {AppendC, 0}, {AppendA, 0}}, "removeC,A"},
        {"a handler added behind the cursor runs", {{AddB, 0}, {AppendA, 0}}, "addB,A,B"},
        {"twice registered runs twice", {{AppendA, 0}, {AppendA, 0}}, "A,A"},
        {"negative orders run last", {{AppendA, -5}, {AppendB, 3}}, "B,A"},
    };
    Create(CreateNothing);
    Enter();
    for (const DispatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto [handler, order] : c.handlers)
            EventRegister(EVENT_FOCUS_LOST, handler, order);
        s_log.clear();
        // Runs the handlers inside the call, so the log can be checked without a step. The last
        // two arguments mark the event as replayed and as live from the source.
        EventDispatchPost(context, EVENT_FOCUS_LOST, 0, nullptr, false, true);
        EXPECT_EQ(s_log, c.expected);
        for (auto [handler, order] : c.handlers) {
            // Called twice per entry, more often than needed. An unregister that finds nothing is
            // harmless, which AddB relies on too, having already removed itself.
            EventUnregister(EVENT_FOCUS_LOST, handler);
            EventUnregister(EVENT_FOCUS_LOST, handler);
        }
        // AddB registers this one itself, so it may be missing from the case's own list. The empty
        // dispatch below proves that nothing leaks into the next case.
        EventUnregister(EVENT_FOCUS_LOST, AppendB);
        s_log.clear();
        EventDispatchPost(context, EVENT_FOCUS_LOST, 0, nullptr, false, true);
        EXPECT_EQ(s_log, "");
    }
    Leave();
}

void CheckFlags(const EventHdr* hdr, const void*) {
    Log(std::to_string(hdr->flags).c_str());
}

TEST_F(EventTest, RecordedOnlyEventsReachNoHandler) {
    Create(CreateNothing);
    Enter();
    EventRegister(EVENT_APP_ACTIVATE, CheckFlags, 0);
    uint32_t word = 0;
    EventDispatchPost(context, EVENT_APP_ACTIVATE, 4, &word, true, false);
    // The context's own flags follow the latest dispatch: replayed after the first, source after
    // the second. The handler sees the same in its header and logs them as 1 and 2.
    EXPECT_EQ(IEvt::ContextFind(context)->flags & (EVENT_CTX_REPLAYED | EVENT_CTX_SOURCE),
              (unsigned)EVENT_CTX_REPLAYED);
    EventDispatchPost(context, EVENT_APP_ACTIVATE, 4, &word, false, true);
    EXPECT_EQ(IEvt::ContextFind(context)->flags & (EVENT_CTX_REPLAYED | EVENT_CTX_SOURCE), (unsigned)EVENT_CTX_SOURCE);
    // This event and the render result below are dispatched without reaching a handler, so the log
    // keeps its two entries.
    EventDispatchPost(context, EVENT_SYNC_MARK, 4, &word, false, true);
    uint8_t result[EVENT_RENDER_RESULT_BYTES] = {};
    EventDispatchPost(context, EVENT_RENDER_RESULT, sizeof result, result, false, true);
    EXPECT_EQ(s_log, "1,2");
    Leave();
}

TEST_F(EventTest, PostedMessagesKeepSourceAndData) {
    Create();
    Step();
    s_log.clear();
    // Static because the handler is a plain function pointer, and a lambda with captures does not
    // convert to one.
    static std::vector<uint8_t> s_seen;
    s_seen.clear();
    Enter();
    EventRegister(
        EVENT_MSG,
        [](const EventHdr*, const void* data) {
            // Reads 5 data bytes whatever the message's length, so messages posted in this test
            // must carry at least that many.
            s_seen.assign((const uint8_t*)data, (const uint8_t*)data + EVENT_MSG_HEADER_BYTES + 5);
        },
        0);
    Leave();
    int sourceObject;
    ASSERT_TRUE(EventPostMsg(context, &sourceObject, 9, "hello", 5));
    Step();
    ASSERT_EQ(s_seen.size(), EVENT_MSG_HEADER_BYTES + 5);
    void* source;
    // The pointer lies at offset 4, which is not aligned for 8 bytes, hence the copy.
    memcpy(&source, &s_seen[4], sizeof source);
    EXPECT_EQ(source, &sourceObject);
    EXPECT_EQ(Le32(&s_seen[0]), 9u);
    EXPECT_EQ(memcmp(&s_seen[EVENT_MSG_HEADER_BYTES], "hello", 5), 0);

    // The largest message fits; one byte more is refused, not cut.
    std::vector<uint8_t> big(EVENT_MSG_MAX_DATA + 1, 0x3C);
    EXPECT_TRUE(EventPostMsg(context, nullptr, 10, big.data(), EVENT_MSG_MAX_DATA));
    EXPECT_FALSE(EventPostMsg(context, nullptr, 11, big.data(), EVENT_MSG_MAX_DATA + 1));
    s_log.clear();
    Step();
    EXPECT_EQ(s_log, "update 10,msg 10,render");
}

TEST_F(EventTest, PostsFromManyThreadsArriveWholeAndInOrder) {
    constexpr unsigned THREADS = 8;
    constexpr unsigned MESSAGES = 3000;
    static unsigned s_next[THREADS];
    // Like s_next, touched only by the handler, which runs on the thread that steps, so neither
    // needs to be atomic.
    static unsigned s_bad;
    memset(s_next, 0, sizeof s_next);
    s_bad = 0;
    Create(CreateNothing);
    Step();
    Enter();
    EventRegister(
        EVENT_MSG,
        [](const EventHdr* hdr, const void* data) {
            const uint8_t* bytes = (const uint8_t*)data;
            unsigned thread = Le32(bytes);
            unsigned length = Le32(bytes + 4 + sizeof(void*));
            unsigned seq = Le32(bytes + EVENT_MSG_HEADER_BYTES);
            // The data is a 4-byte sequence number and then a fill byte repeated. For thread 2,
            // sequence 601 gives length 4 + 1 = 5 and a single fill byte of 603 cut to 8 bits,
            // which is 91.
            bool whole = hdr->bytes == EVENT_MSG_HEADER_BYTES + length && length == 4 + seq % 600;
            for (unsigned i = 4; whole && i < length; ++i)
                whole = bytes[EVENT_MSG_HEADER_BYTES + i] == (uint8_t)(seq + thread);
            // The thread number is tested first because it indexes s_next. A bad message does not
            // advance the count, so after one loss the later messages of that thread are counted
            // as bad too.
            if (thread >= THREADS || seq != s_next[thread] || !whole)
                ++s_bad;
            else
                ++s_next[thread];
        },
        0);
    Leave();

    std::atomic<unsigned> running = THREADS;
    std::vector<std::thread> posters;
    for (unsigned t = 0; t < THREADS; ++t) {
        posters.emplace_back([this, t, &running] {
            uint8_t data[4 + 600];
            for (unsigned seq = 0; seq < MESSAGES; ++seq) {
                unsigned length = 4 + seq % 600; // crosses chunk ends at every size
                memcpy(data, &seq, 4);
                memset(data + 4, (uint8_t)(seq + t), length - 4);
                EXPECT_TRUE(EventPostMsg(context, nullptr, t, data, length));
            }
            // Comes after the thread's last post, so once the count reaches 0 everything has been
            // posted.
            --running;
        });
    }
    while (running)
        Step(1);
    for (std::thread& poster : posters)
        poster.join();
    // Collects what was posted after the last step in the loop had emptied the queue.
    Step(1);
    EXPECT_EQ(s_bad, 0u);
    for (unsigned t = 0; t < THREADS; ++t)
        EXPECT_EQ(s_next[t], MESSAGES) << t;
}

void TimerLog(const EventHdr* hdr, const void* data) {
    EventTimerMsg msg;
    memcpy(&msg, data, sizeof msg);
    EXPECT_EQ(hdr->id, EVENT_TIMER);
    EXPECT_EQ(hdr->bytes, sizeof(EventTimerMsg));
    // Elapsed time is in seconds as a float. Adding 0.5 rounds to whole milliseconds, so 25 ms
    // cannot show up as 24.
    Log(("timer " + std::to_string(msg.param) + " " + std::to_string((int)(msg.elapsed * 1000 + 0.5f))).c_str());
    if (msg.param == 1) EventTimerCreate(-1.0f, TimerLog, 2); // already due: fires in this same render
}

TEST_F(EventTest, TimersFireAtTheirDueGameTimeBeforeRender) {
    Create();
    Step();
    Enter();
    EventTimerCreate(0.0f, TimerLog, 1);
    EventTimerCreate(0.05f, TimerLog, 5);
    EventTimerCreate(0.02f, TimerLog, 3);
    EventTimerCreate(0.02f, TimerLog, 4);
    EventTimerDestroy(TimerLog, 99); // matches nothing
    // A timer is matched by handler and parameter together, so timer 3, with the same handler and
    // the same delay, stays.
    EventTimerDestroy(TimerLog, 4);
    Leave();
    s_log.clear();
    Step(10);
    EXPECT_EQ(s_log, "update 10,timer 1 10,timer 2 0,render");
    s_log.clear();
    // Game time is now 10 + 15 = 25 ms, past the 20 ms of timer 3. The next step ends at 49, just
    // short of timer 5, and the one after it reaches 50.
    Step(15);
    EXPECT_EQ(s_log, "update 15,timer 3 25,render");
    s_log.clear();
    Step(24);
    EXPECT_EQ(s_log, "update 24,render");
    s_log.clear();
    Step(1);
    EXPECT_EQ(s_log, "update 1,timer 5 50,render");
    // Pending timers are freed with the context, never called.
    Enter();
    EventTimerCreate(1.0f, TimerLog, 6);
    EventTimerCreate(NAN, TimerLog, 7); // no delay rather than an undefined one
    Leave();
    s_log.clear();
    Step(1);
    EXPECT_EQ(s_log, "update 1,timer 7 1,render");
}

// The real executive: its workers run the scheduler, the first one binds the context, and a message posted
// from another thread ends the program through ExeRun's return.
std::atomic<pthread_t> s_createThread;
// Written on a worker and read by the main thread after ExeRun has returned.
std::atomic<bool> s_sameThread;
void RunMsg(const EventHdr*, const void*) {
    s_sameThread = pthread_equal(pthread_self(), s_createThread.load());
    EventQuit();
}
void RunCreate(const EventHdr*, const void*) {
    s_createThread = pthread_self();
    EventRegister(EVENT_MSG, RunMsg, 1);
}

// Runs in a child process, which exits with 0 only if create and message ran on the same thread
// and that was not the main one. A message posted before the workers start waits behind the create
// event.
TEST(EventLoopDeathTest, RunsOnTheWorkersUntilAPostedQuit) {
    EXPECT_EXIT(
        {
            pthread_t mainThread = pthread_self();
            EventContext* context = EventContextCreate(RunCreate, 0, nullptr, nullptr);
            std::thread poster([context] { EventPostMsg(context, nullptr, 1, nullptr, 0); });
            ExeRun();
            poster.join();
            bool ok = s_sameThread && !pthread_equal(s_createThread.load(), mainThread);
            _exit(ok ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}

// Each death case runs in its own child process, so the contexts and properties set inside the
// blocks do not reach the next case. The texts are patterns matched against the failed check's
// output.
TEST(EventDeathTest, MisuseIsFatal) {
    FakeClock clock;
    EXPECT_DEATH(EventRegister(EVENT_UPDATE, AppendA, 0), "context");
    EXPECT_DEATH(EventContextCreate(nullptr, 0, nullptr, nullptr), "createHandler");
    EXPECT_DEATH(
        {
            PropContextSet(PropContextCreate(PROP_CONTEXT_NO_SLOTS));
            EventContextCreate(CreateNothing, 0, nullptr, nullptr);
        },
        "!PropContextGet\\(\\)");
    // Timers have their own calls, so a plain registration for their event is refused. The cases
    // below do the same for events that no handler can receive.
    EXPECT_DEATH(
        {
            EventContext* context = EventContextCreate(CreateNothing, 0, nullptr, nullptr);
            PropContextSet(IEvt::ContextFind(context)->property);
            EventRegister(EVENT_TIMER, AppendA, 0);
        },
        "id != EVENT_TIMER");
    EXPECT_DEATH(
        {
            EventContext* context = EventContextCreate(CreateNothing, 0, nullptr, nullptr);
            PropContextSet(IEvt::ContextFind(context)->property);
            EventRegister(EVENT_SYNC_MARK, AppendA, 0);
        },
        "id < EVENTS");
    EXPECT_DEATH(
        {
            EventContext* context = EventContextCreate(CreateNothing, 0, nullptr, nullptr);
            PropContextSet(IEvt::ContextFind(context)->property);
            EventUnregister(EVENT_RENDER_RESULT, AppendA);
        },
        "id < EVENTS");
}

} // namespace
