/*
 * Groups the output of several connections: a flush empties the waiting list from its head.
 * Nothing here starts one by itself; MsgQueueGetWait tells the caller when it is due.
 */
#include <cmath>
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Time.h"
#include "Net/Msg/MsgLocal.h"

MsgQueue* MsgQueueCreate(unsigned flushMs) {
    MsgQueue* queue = new (ALLOC(sizeof(MsgQueue))) MsgQueue();
    queue->flushMs = flushMs;
    // Backdated so that the first flush is due at once: with flushMs 50 at tick 1000 this is 949,
    // due at 999.
    queue->lastFlushMs = TimeGetMs() - flushMs - 1;
    queue->members = 0;
    return queue;
}

void MsgQueueDestroy(MsgQueue* queue) {
    ASSERT(queue);
    ASSERT(!queue->members); // a connection would keep a dangling queue
    queue->~MsgQueue();
    MemFree(queue);
}

void MsgQueueSetFlushMs(MsgQueue* queue, unsigned ms) {
    queue->flushMs = ms;
}

#ifdef VANDREL_TEST_HOOKS
unsigned MsgQueueGetFlushMsForTest(const MsgQueue* queue) {
    return queue->flushMs;
}
#endif

float MsgQueueGetWait(MsgQueue* queue) {
    if (!queue->waiting.Head()) return INFINITY;
    return (float)TimeMsDiff(queue->lastFlushMs + queue->flushMs, TimeGetMs()) / 1000.0f;
}

void MsgQueueFlush(MsgQueue* queue) {
    if (!queue->waiting.Head()) return;
    queue->lastFlushMs = TimeGetMs();
    while (MsgConn* conn = queue->waiting.Head()) {
        // Unlinked first, so that the loop moves on to the next head.
        queue->waiting.Unlink(conn);
        MsgConnFlush(conn);
    }
}

void MsgConnSetQueue(MsgConn* conn, MsgQueue* queue) {
    if (conn->queue) {
        conn->queue->waiting.Unlink(conn);
        --conn->queue->members;
    }
    // Joining links nothing; a connection enters the waiting list when it sends.
    conn->queue = queue;
    if (queue) ++queue->members;
}
