/*
 * Replays a recorded event stream into a context and tells a crash report how far the replay had
 * come. PlaybackOpen locks the file's data and checks its header, PlaybackPump moves whole records
 * into context->stream, and ReplayPass dispatches them from there until it has replayed one
 * render, must wait or runs out. Marks reported through EventPostSyncMark hold the replay at the
 * points where the recording has them, with syncLock guarding the mark bits and the awaited mark
 * together.
 */
#include <cstring>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Event/EvtLocal.h"

using namespace IEvt;

struct IEvt::EvtFile {
    EvtContext* m_context;
    HFile m_file;
    const uint8_t* m_data;
    // Starts behind the file header and moves towards m_term by whole records.
    const uint8_t* m_curr;
    const uint8_t* m_term;
    char16_t m_path[RECORD_NAME_CHARS];
};

namespace {

constexpr unsigned EVENT_RESERVED_25 = 25;

// A format may use fewer values than are passed, as surplus arguments are ignored. ErrorAssert
// must not return here, because the code after it is declared unreachable.
[[noreturn]] void PlaybackFatal(const char* format, const char16_t* path, unsigned found = 0, unsigned expected = 0) {
    char text[256];
    StrPrintfA(text, sizeof text, format, path, found, expected);
    ErrorAssert(text, __FILE__, __LINE__);
    __builtin_unreachable();
}

// Under no lock; the caller holds the sync lock.
bool MarkReported(const EvtContext* context, unsigned index) {
    // Mark 70 is bit 6 of word 2. A word that has not been added yet means the mark was not
    // reported.
    unsigned word = index / 32;
    return word < context->syncBits.Count() && (context->syncBits[word] >> index % 32 & 1);
}

bool SyncReached(EvtContext* context) {
    context->syncLock.Enter();
    bool reached = context->awaitedMark == NO_SYNC_MARK || MarkReported(context, context->awaitedMark);
    context->syncLock.Leave();
    return reached;
}

// Records whose dispatch the program could not survive: the replay logs and skips them.
bool Replayable(const EvtContext* context, unsigned id, unsigned bytes, const void* data) {
    // Before creation only a create record may run, and afterwards no second one. In create and
    // message records the length stored in the header must equal the bytes behind it; the size
    // test comes first so that the subtraction cannot wrap.
    bool created = (context->flags & EVENT_CTX_CREATED) != 0;
    switch (id) {
    case EVENT_CREATE:
        return !created && bytes >= EVENT_CREATE_HEADER_BYTES &&
               ReadLe32((const uint8_t*)data + 12) == bytes - EVENT_CREATE_HEADER_BYTES;
    case EVENT_MSG:
        return created && bytes >= EVENT_MSG_HEADER_BYTES &&
               ReadLe32((const uint8_t*)data + EVENT_MSG_HEADER_BYTES - 4) == bytes - EVENT_MSG_HEADER_BYTES;
    default: return created;
    }
}

// A crash report made meanwhile names the record.
void Replay(EvtContext* context, unsigned id, unsigned bytes, const void* data, bool source) {
    context->replayingId = id;
    DispatchPost(context, id, bytes, data, true, source);
    // EVENT_IDS stands for no record in dispatch; EventWriteCrashContext tests for it.
    context->replayingId = EVENT_IDS;
}

} // namespace

EvtFile* IEvt::PlaybackCreate(const char16_t* path) {
    ASSERT(path);
    EvtFile* file = new (MemAlloc(sizeof(EvtFile), 0, __FILE__, __LINE__)) EvtFile{};
    StrCopy(file->m_path, path, RECORD_NAME_CHARS);
    return file;
}

void IEvt::PlaybackOpen(EvtFile* file, EvtContext* context) {
    ASSERT(!file->m_context);
    ASSERT(!file->m_file);
    file->m_context = context;
    // Copied before the open, so the context already has the name if opening fails.
    StrCopy(context->playbackName, file->m_path, RECORD_NAME_CHARS);
    file->m_file = FileOpen(file->m_path, FILE_OPEN_READ, nullptr);
    if (!file->m_file) PlaybackFatal("Failed to open playback file '%S'", file->m_path);
    unsigned bytes = 0;
    file->m_data = (const uint8_t*)FileLock(file->m_file, &bytes);
    ASSERT(file->m_data || !bytes);
    file->m_curr = file->m_data;
    file->m_term = file->m_data + bytes;
    unsigned buildId;
    if (!RecordCheckHeader(&file->m_curr, file->m_term, &buildId)) {
        // A build id of 0 separates an invalid file from one with the wrong build. PlaybackFatal
        // does not return, so only one of the two messages is raised.
        if (!buildId) PlaybackFatal("Invalid playback file '%S'", file->m_path);
        PlaybackFatal("Incorrect build id for playback file '%S': found %u, expected %u", file->m_path, buildId,
                      BuildGetNumber());
    }
}

bool IEvt::PlaybackPump(EvtFile* file) {
    ASSERT(file->m_context);
    ASSERT(file->m_file);
    // The count goes in as the bytes left and comes back as the bytes taken. With records of 40
    // and 40 bytes and a cut-off tail of 20, the first call can take 80, and the next takes 0 and
    // returns false.
    unsigned bytes = (unsigned)(file->m_term - file->m_curr);
    EventContextPushStream(ContextId(file->m_context), file->m_curr, &bytes);
    file->m_curr += bytes;
    ASSERT(file->m_curr <= file->m_term);
    return bytes != 0;
}

void IEvt::PlaybackDestroy(EvtFile* file) {
    if (file->m_file) {
        if (file->m_data) FileUnlock(file->m_file, file->m_data);
        HandleClose(file->m_file);
    }
    MemFree(file);
}

void IEvt::ReplayPass(EvtContext* context) {
    EvtQueueReader reader;
    QueueReaderAttach(&reader, &context->stream);
    unsigned id;
    unsigned bytes;
    bool source;
    while (const void* data = QueueReaderNext(&reader, &id, &bytes, &source)) {
        // Counts records taken, including skipped ones. Wherever a record is put back the count is
        // reduced again, so that the next pass does not count it twice.
        ++context->replayed;
        if (!bytes) data = nullptr;
        if (!Replayable(context, id, bytes, data)) {
            LogMsgA(LOG_TYPE_ERROR, "Event log file invalid: record %u of %u bytes skipped", id, bytes);
            continue;
        }
        if (id == EVENT_RENDER) {
            // The playback's own input and quit requests go first; a quit ends the replay before this render.
            DispatchQueue(context);
            if (context->flags & EVENT_CTX_QUITTING) {
                QueueReaderPutBack(&reader);
                --context->replayed;
                break;
            }
            Replay(context, id, bytes, data, source);
            break;
        }
        // Taken from the stream but not dispatched. A quit that ends a replay comes through
        // DispatchQueue above, not from the recording.
        if (id == EVENT_QUIT || id == EVENT_RESERVED_25 || id == EVENT_STARTED) continue;
        if (id == EVENT_SYNC_MARK) {
            context->syncLock.Enter();
            // Set before the check, under the lock EventPostSyncMark uses. Either the check finds
            // the mark's bit, or the later post finds the mark awaited and wakes the context, so a
            // report between the two steps is not lost.
            context->awaitedMark = ReadLe32(data);
            context->syncLock.Leave();
            if (!SyncReached(context)) {
                QueueReaderPutBack(&reader);
                --context->replayed;
                break;
            }
            context->syncLock.Enter();
            context->awaitedMark = NO_SYNC_MARK;
            context->syncLock.Leave();
        }
        Replay(context, id, bytes, data, source);
        if (id == EVENT_RENDER_RESULT && memcmp(data, context->renderResult, EVENT_RENDER_RESULT_BYTES)) {
            // The mismatch event carries the recorded result first and this run's result second.
            uint8_t both[2 * EVENT_RENDER_RESULT_BYTES];
            MemCopy(both, data, EVENT_RENDER_RESULT_BYTES);
            MemCopy(both + EVENT_RENDER_RESULT_BYTES, context->renderResult, EVENT_RENDER_RESULT_BYTES);
            DispatchCall(&context->dispatch, 0, EVENT_PLAYBACK_MISMATCH, sizeof both, both, nullptr);
        }
    }
    // The reader is finished before PlaybackPump appends to the same stream for the next pass.
    QueueReaderFinish(&reader);
    if (context->source && !PlaybackPump(context->source)) {
        PlaybackDestroy(context->source);
        context->source = nullptr;
    }
}

void EventWriteCrashContext() {
    EvtContext* context = (EvtContext*)PropGet(PROP_SLOT_EVENT);
    if (!context || !(context->flags & EVENT_CTX_INTERACTIVE)) return;
    char text[64];
    // For example, 3725000 ms prints as 01:02:05. With 32-bit values the longest text is 19 + 19 +
    // 25 = 63 characters, which with the terminator just fills the buffer.
    unsigned ms = context->lastStepTime - context->startTime;
    StrPrintfA(text, sizeof text, "MapId: %u\r\nFlags: 0x%x\r\nElapsedTime: %02u:%02u:%02u\r\n", context->mapId,
               context->flags.load(), ms / 3600000, ms / 60000 % 60, ms / 1000 % 60);
    ErrorReportAddText("Game Context", text);
    if (!(context->flags & EVENT_CTX_PLAYBACK)) return;
    // Three bytes per char16_t is the most that UTF-8 needs for one UTF-16 unit.
    char playback[3 * RECORD_NAME_CHARS + 64];
    if (context->replayingId < EVENT_IDS)
        StrPrintfA(playback, sizeof playback, "File: %S\r\nRecord: %u (event %u)\r\n", context->playbackName,
                   context->replayed, context->replayingId);
    else
        StrPrintfA(playback, sizeof playback, "File: %S\r\nRecords taken: %u\r\n", context->playbackName,
                   context->replayed);
    ErrorReportAddText("Playback", playback);
}

bool EventContextPushStream(EventContext* id, const void* streamData, unsigned* streamBytes) {
    ASSERT(id);
    ASSERT(streamData || !*streamBytes);
    ASSERT(streamBytes);
    const uint8_t* p = (const uint8_t*)streamData;
    const uint8_t* term = p + *streamBytes;
    *streamBytes = 0;
    EvtContext* context = ContextAcquireLive(id);
    if (!context) return false;
    bool accepted = true;
    for (;;) {
        // A trial cursor: p follows only after the record is queued, so the count returned never
        // covers a refused or incomplete record and the caller can resume from it.
        const uint8_t* next = p;
        unsigned recId;
        unsigned bytes;
        bool source;
        const void* data = RecordRead(&next, term, &recId, &bytes, &source);
        if (!data) break;
        if (!QueueAppend(&context->stream, recId, bytes, data, 0, nullptr, source)) {
            accepted = false;
            break;
        }
        p = next;
    }
    *streamBytes = (unsigned)(p - (const uint8_t*)streamData);
    if (accepted) ContextWakeLocked(context);
    ContextRelease();
    return accepted;
}

void EventPostSyncMark(EventContext* id, unsigned index) {
    ASSERT(id);
    EvtContext* context = ContextAcquireLive(id);
    if (!context) return;
    if (!(context->flags & EVENT_CTX_PLAYBACK)) {
        // Recorded where the drain meets it, so that a replay waits at the same point of the stream.
        uint32_t mark = index;
        QueueAppendDefault(&context->posted, EVENT_SYNC_MARK, sizeof mark, &mark, 0, nullptr);
    } else {
        context->syncLock.Enter();
        // Grows the bits to reach the index: mark 70 needs three words. The bit stays set, so a
        // mark reported before the replay gets to it is still found.
        while (context->syncBits.Count() <= index / 32)
            context->syncBits.Add(0);
        context->syncBits[index / 32] |= 1u << index % 32;
        bool awaited = index == context->awaitedMark;
        context->syncLock.Leave();
        if (awaited) ContextWakeLocked(context);
    }
    ContextRelease();
}
