/*
 * Holds the client's one message queue between create and destroy, and lets the per-frame call set
 * its flush interval and flush it once the wait is over.
 */
#include "Base/Rtl/Error.h"
#include "Net/Cli/GcLocal.h"
#include "Net/Cli/NetGameClient.h"
#include "Net/Msg/Msg.h"

constexpr unsigned GC_MSG_QUEUE_FLUSH_MS = 16; // until the per-frame call brings the tuning setting

static MsgQueue* s_msgQueue;

void GcMsgQueueCreate() {
    ASSERT(!s_msgQueue);
    s_msgQueue = MsgQueueCreate(GC_MSG_QUEUE_FLUSH_MS);
}

void GcMsgQueueDestroy() {
    // Destroying twice, or without a create, does nothing.
    if (!s_msgQueue) return;
    MsgQueueFlush(s_msgQueue);
    MsgQueueDestroy(s_msgQueue);
    s_msgQueue = nullptr;
}

MsgQueue* GcMsgQueueGet() {
    return s_msgQueue;
}

void NetGameClientFlushMessages(unsigned flushMs) {
    if (!s_msgQueue) return;
    MsgQueueSetFlushMs(s_msgQueue, flushMs);
    if (MsgQueueGetWait(s_msgQueue) <= 0) MsgQueueFlush(s_msgQueue);
}
