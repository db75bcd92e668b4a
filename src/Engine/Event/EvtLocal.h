#pragma once
#include <atomic>
#include <cstdint>

#include "Base/Os/OsInput.h"
#include "Base/Os/OsLock.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/PriQ.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Event/Event.h"

// A context as the event system holds it; the rest of the program names it by the id that its EventContext*
// carries.
struct EvtContext;

namespace IEvt {

// A byte queue of event records for many writers and one reader: writers append under a short lock into
// chunks; the reader takes every pending chunk at once and reads them without the lock.
struct QueueChunk {
    TLink<QueueChunk> link;
    unsigned readPos;
    unsigned writePos;
    unsigned dataSize;

    uint8_t* Data() { return (uint8_t*)(this + 1); }
};

enum : unsigned {
    QUEUE_CLOSED = 0x1,         // an EVENT_QUIT was appended: every later append is refused
    QUEUE_DEFAULT_SOURCE = 0x2, // records appended without an explicit flag carry the source flag
};
constexpr unsigned QUEUE_CHUNK_BYTES = 8192;
constexpr unsigned QUEUE_HDR_BYTES = 4; // u16 id (bit 15 the source flag), u16 payload bytes
constexpr unsigned SOURCE_FLAG = 0x8000;

struct EvtQueue {
    unsigned flags;
    TListDeclare<QueueChunk, &QueueChunk::link> pending;
    TListDeclare<QueueChunk, &QueueChunk::link> free;
    CCritSect lock;
};

// Lives on the stack of the draining code; owns the chunks it took until it finishes.
struct EvtQueueReader {
    EvtQueue* queue;
    TListDeclare<QueueChunk, &QueueChunk::link> chunks;
    unsigned lastPos; // where the record given last begins in the first chunk
};

void QueueDestroy(EvtQueue* queue);
// The payload is data followed by data2; false when the queue is closed. Appending EVENT_QUIT closes it.
bool QueueAppend(EvtQueue* queue, unsigned id, unsigned bytes, const void* data, unsigned bytes2, const void* data2,
                 bool source);
bool QueueAppendDefault(EvtQueue* queue, unsigned id, unsigned bytes, const void* data, unsigned bytes2,
                        const void* data2);
void QueueSetDefaultSource(EvtQueue* queue, bool on);
void QueueReaderAttach(EvtQueueReader* reader, EvtQueue* queue);
// Null once the reader's chunks are exhausted.
const void* QueueReaderNext(EvtQueueReader* reader, unsigned* id, unsigned* bytes, bool* source);
// The record QueueReaderNext gave last stays for the next reader.
void QueueReaderPutBack(EvtQueueReader* reader);
// Chunks not yet read go back to the front of the queue, ahead of anything appended meanwhile.
void QueueReaderFinish(EvtQueueReader* reader);
bool QueueIsEmpty(EvtQueue* queue);

struct HandlerNode {
    unsigned marker; // 0 a handler, else a dispatch cursor
    EventHandler handler;
    int order;
    TLink<HandlerNode> link;
};
struct EvtDispatch {
    TListDeclare<HandlerNode, &HandlerNode::link> m_handler[EVENTS];
};
void DispatchDestroy(EvtDispatch* dispatch);
void DispatchCall(EvtDispatch* dispatch, unsigned flags, unsigned id, unsigned bytes, const void* data, void* result);

struct Timer {
    EventTimerProc handler;
    unsigned param;
    unsigned start;      // game time at creation
    TPriQLink<int> link; // priority: the due game time
};
using TimerQueue = TPriQDeclare<Timer, &Timer::link>;
void TimersRunDue(EvtContext* context, unsigned now);
void TimersDestroy(EvtContext* context);

// Scheduler heap order: due time, then the lower sequence number, both by wrapping difference.
struct SchedKey {
    unsigned due;
    unsigned seq;
    bool operator==(const SchedKey&) const = default;
};
struct SchedOrder {
    using Key = SchedKey;
    static constexpr bool SINK_ON_TIE = false;
    static bool Before(const SchedKey& a, const SchedKey& b) {
        int due = (int)(a.due - b.due);
        return due ? due < 0 : (int)(a.seq - b.seq) < 0;
    }
};

// Installs the quit signals for a live interactive context.
void OsInit();
#ifdef VANDREL_TEST_HOOKS
// Tests: forget the input state of both sides.
void OsResetForTest();
#endif

// The context of an id while it lives, else null: the id of an ended context is refused even when a new context
// took over its memory. No lock; the caller keeps the context from ending (its own thread, or the lock below).
EvtContext* ContextFind(EventContext* id);
EventContext* ContextId(const EvtContext* context);
// Other threads may hold an id past its context's end. The context while it lives, with the global event lock
// held until ContextRelease, so that it cannot end meanwhile; null for an ended one.
EvtContext* ContextAcquireLive(EventContext* id);
void ContextRelease();

// The recorder of a context's record file: records in append order, copied only when the file is written.
struct RecChunk {
    TLink<RecChunk> link;
    unsigned used;
    unsigned dataSize;

    uint8_t* Data() { return (uint8_t*)(this + 1); }
};
struct EvtRec {
    unsigned bytesUsed;
    unsigned byteLimit;
    TListDeclare<RecChunk, &RecChunk::link> chunks;
};
// A record file: u32 magic, u32 build number, then records of {u8 id | RECORD_ID_FLAG_SOURCE, u16 length only for
// a variable size, payload}, unaligned.
constexpr unsigned RECORD_MAGIC = 0x65767472;
constexpr unsigned RECORD_HEADER_BYTES = 8;
constexpr unsigned RECORD_ID_FLAG_SOURCE = 0x80;
constexpr unsigned RECORD_FILE_LIMIT = 0x500000;
constexpr unsigned RECORD_NAME_CHARS = 260;

// False, changing nothing, when the record would pass the byte limit.
bool RecordAppend(EvtRec* rec, unsigned id, unsigned bytes, const void* data, bool source);
void RecordClear(EvtRec* rec);
bool RecordWrite(EvtRec* rec, const char16_t* filename);
// The next record's payload, moving *ptr past it; null at the end, at an incomplete record (the cursor stays) and
// at an unknown id (logged). source may be null.
const void* RecordRead(const uint8_t** ptr, const uint8_t* term, unsigned* id, unsigned* bytes, bool* source);
// Moves *ptr past the header; true when it is a record of this build.
bool RecordCheckHeader(const uint8_t** ptr, const uint8_t* term, unsigned* buildId);

// The file a playback context replays: its whole contents, handed to the stream queue as the steps pump it.
struct EvtFile;
EvtFile* PlaybackCreate(const char16_t* path);
// With the context current: a file that cannot be opened, is no record or is of another build ends the program.
void PlaybackOpen(EvtFile* file, EvtContext* context);
// False once nothing more was taken: the step then destroys the source.
bool PlaybackPump(EvtFile* file);
void PlaybackDestroy(EvtFile* file);
// One step's replay of the stream queue: up to one render, waiting at marks not yet reported.
void ReplayPass(EvtContext* context);
constexpr unsigned NO_SYNC_MARK = 0xFFFFFFFF;

bool ContextStep(EvtContext* context, unsigned now);
// Under the global event lock (ContextAcquireLive): the context runs now unless it is already due earlier.
void ContextWakeLocked(EvtContext* context);
void DispatchPost(EvtContext* context, unsigned id, unsigned bytes, const void* data, bool replayed, bool source);
void DispatchQueue(EvtContext* context);

#ifdef VANDREL_TEST_HOOKS
// Tests: with no context left, forget that the program was quitting, drop the frame-rate limit and release the
// graphics device.
void ResetForTest();
// Contexts alive, scheduled or not (a property context made on a worker is never scheduled here).
unsigned ContextCountForTest();
// Tests: an interactive context bound to a worker number before it is scheduled, so that only a thread that
// runs EventScheduler with that number ever steps it (an idle executive worker would take an unbound one).
EventContext* ContextCreateBoundForTest(EventHandler createHandler, unsigned workerId);
// Tests: every context created from now on is bound so; 0 ends it.
void BindContextsForTest(unsigned workerId);
// Tests: the frame rate last given to EventSetMaxFrameRate (0: no limit).
unsigned MaxFrameRateForTest();
#endif

} // namespace IEvt

// The OS step of an interactive context: window messages, the OS input queue, gamepads and the registered input
// handlers become events in the posted queue.
void EventOsPump(IEvt::EvtQueue* queue);
void EventOsTranslate(const OsInputEvent* record, IEvt::EvtQueue* queue);
// Before every dispatch, live or replayed: the state that EventIsKeyDown and its kin answer from.
void EventStateUpdate(unsigned id, unsigned bytes, const void* payload);
// The report proc of a thread while it steps a context: the game context, and during a replay the record file and
// the record being dispatched.
void EventWriteCrashContext();

struct EvtContext {
    std::atomic<unsigned> flags; // EventPostMsg reads the playback bit from other threads
    PropContext* property;
    IEvt::EvtDispatch dispatch;
    IEvt::EvtQueue posted;
    IEvt::TimerQueue timers;
    TPriQLink<IEvt::SchedKey> schedLink; // in the scheduler heap while it waits
    uint8_t renderResult[EVENT_RENDER_RESULT_BYTES];
    unsigned lastStepTime; // real ms: the now given to the last step
    unsigned startTime;    // real ms at creation
    unsigned gameTime;     // the context clock
    uint64_t frameStart;   // high-resolution ticks at the start of the frame
    unsigned mapId;
    unsigned boundWorker;  // 0 until the first step
    uint32_t id;           // what its EventContext* carries, from creation to the start of its end
    IEvt::EvtQueue stream; // recorded events waiting to be replayed
    IEvt::EvtFile* source; // null once the record file is pumped whole
    CCritSect syncLock;    // guards the marks, which any thread reports
    TArray<uint32_t> syncBits;
    unsigned awaitedMark; // NO_SYNC_MARK when the replay waits for none
    unsigned replayed;    // records taken from the stream so far, for crash reports
    unsigned replayingId; // EVENT_IDS while no replayed record is being dispatched
    char16_t playbackName[IEvt::RECORD_NAME_CHARS];
    IEvt::EvtRec record;
    char16_t recordName[IEvt::RECORD_NAME_CHARS]; // empty: not recording
};
