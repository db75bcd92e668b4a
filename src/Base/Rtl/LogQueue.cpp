/*
 * Keeps messages in memory for several readers, with one copy of each message in a shared list. A
 * queue is itself a node in that list, and its place is its reading position: LogQueueGet moves it
 * forward, and messages with no queue before them are freed. The sink is installed with the first
 * queue and removed with the last, both under the log lock.
 */
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/LogLocal.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

namespace {

// Taken by the crash report without allocating; guarded by the log lock.
alignas(LogQueue) unsigned char s_reservedStorage[sizeof(LogQueue)];
LogQueue* s_reserved;
bool s_reservedInUse;

void QueueSink(unsigned type, const char16_t* text) {
    unsigned chars = StrLen(text) + 1;
    ILog::Node* node = new (ALLOC(sizeof(ILog::Node) + chars * sizeof(char16_t))) ILog::Node;
    node->type = type;
    MemCopy(ILog::MessageText(node), text, chars * sizeof(char16_t));
    ILog::State* state = ILog::GetState();
    state->lock.Enter();
    // The last queue may have gone since the sink was read.
    bool kept = state->queueCount != 0;
    if (kept) state->messages.Link(node, LIST_LINK_BEFORE, nullptr);
    state->lock.Leave();
    if (!kept) MemFree(node);
}

} // namespace

// Messages before the first queue node can no longer be read by anybody.
void ILog::Trim(State* state) {
    while (Node* head = state->messages.Head()) {
        if (head->type == LOG_TYPE_NONE) break;
        state->messages.Unlink(head);
        MemFree(head);
    }
}

LogQueue* LogQueueCreate(unsigned flags) {
    ILog::State* state = ILog::GetState();
    LogQueue* queue;
    if (flags & LOG_QUEUE_RESERVED) {
        state->lock.Enter();
        if (s_reservedInUse) {
            state->lock.Leave();
            return nullptr;
        }
        s_reservedInUse = true;
        // Built once and used again: unlinking leaves the node self-linked, ready for the next
        // Link.
        if (!s_reserved) s_reserved = new (s_reservedStorage) LogQueue;
        queue = s_reserved;
    } else {
        queue = new (ALLOC(sizeof(LogQueue))) LogQueue;
        state->lock.Enter();
    }
    queue->type = LOG_TYPE_NONE;
    queue->reserved = 0;
    queue->returned = 0;
    state->messages.Link(queue, (flags & LOG_QUEUE_FROM_START) ? LIST_LINK_AFTER : LIST_LINK_BEFORE, nullptr);
    if (!state->queueCount++) ILog::InstallSink(QueueSink);
    state->lock.Leave();
    return queue;
}

const char16_t* LogQueueGet(LogQueue* node, unsigned* type) {
    ASSERT(node);
    ILog::State* state = ILog::GetState();
    state->lock.Enter();
    ILog::Node* found = nullptr;
    for (ILog::Node* next = state->messages.Next(node); next; next = state->messages.Next(next)) {
        if (next->type == LOG_TYPE_NONE) continue;
        // The message handed out last still follows the node and is passed over. With Q M1 M2, the
        // first call gives M1 and leaves Q in place; the second skips M1, moves Q before M2 and
        // lets Trim free M1.
        if (node->returned) {
            node->returned = 0;
            continue;
        }
        found = next;
        break;
    }
    if (found != state->messages.Next(node)) state->messages.Link(node, LIST_LINK_BEFORE, found);
    ILog::Trim(state);
    const char16_t* text = nullptr;
    if (found) {
        // The node stays in front of the message it gives out, so Trim stops short of it and the
        // text can be read after the lock is left.
        node->returned = 1;
        *type = found->type;
        text = ILog::MessageText(found);
    } else {
        node->returned = 0;
        *type = LOG_TYPE_NONE;
    }
    state->lock.Leave();
    return text;
}

void LogQueueDestroy(LogQueue* logQ) {
    ASSERT(logQ);
    ILog::State* state = ILog::GetState();
    state->lock.Enter();
    state->messages.Unlink(logQ);
    // Frees what only this queue still held; when it was the last queue, the list ends up empty.
    ILog::Trim(state);
    if (!--state->queueCount) LogRemoveSink(QueueSink);
    // Settled under the lock: once that is left, another thread may take the reserved queue.
    bool reserved = logQ == s_reserved;
    if (reserved) s_reservedInUse = false;
    state->lock.Leave();
    if (!reserved) MemFree(logQ);
}
