/*
 * Carries events to the handlers registered in a context. DispatchPost is the common path for live
 * and replayed events: it updates the input state, then the context state, records the event and
 * calls the handlers last, so they see the new state. DispatchQueue feeds it from the posted
 * queue, which EventPostMsg fills from other threads under the global event lock.
 */
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Time.h"
#include "Base/Rtl/Types.h"
#include "Engine/Event/EvtLocal.h"

using namespace IEvt;

namespace {

// The context state an event changes before its handlers run.
void ApplyContextState(EvtContext* context, unsigned id, unsigned bytes, const void* data) {
    switch (id) {
    case EVENT_UPDATE:
        ASSERT(bytes == 4);
        // Only the clock moves here; timers wait for EVENT_RENDER, after the step's queued events.
        context->gameTime = TimeContextAdvance(ReadLe32(data));
        break;
    case EVENT_RENDER:
        TimersRunDue(context, context->gameTime);
        // Cleared each frame, so a result the handlers leave unwritten reads as zero and not as
        // the last frame's.
        MemZero(context->renderResult, sizeof context->renderResult);
        break;
    case EVENT_CREATE: {
        ASSERT(bytes >= EVENT_CREATE_HEADER_BYTES);
        uint64_t fileTime = ReadLe64(data);
        unsigned startMs = ReadLe32((const uint8_t*)data + 8);
        TimeContextSetRealTime(fileTime, startMs);
        context->flags |= EVENT_CTX_CREATED;
        context->gameTime = startMs;
        break;
    }
    // Only marks the context: ContextStep destroys it once the handlers and the queue are done
    // with it.
    case EVENT_QUIT: context->flags |= EVENT_CTX_QUITTING; break;
    }
}

// The handler list of an event a caller may register for, in the current thread's context; timers have their
// own queue.
auto& HandlerList(unsigned id, EventHandler handler) {
    EvtContext* context = (EvtContext*)PropGet(PROP_SLOT_EVENT);
    ASSERT(context);
    ASSERT(id < EVENTS);
    ASSERT(id != EVENT_TIMER);
    ASSERT(handler);
    return context->dispatch.m_handler[id];
}

} // namespace

void IEvt::DispatchDestroy(EvtDispatch* dispatch) {
    for (auto& list : dispatch->m_handler) {
        while (HandlerNode* node = list.Head())
            list.DeleteNode(node);
    }
}

// A cursor node walks the list, so handlers may register and unregister handlers (themselves included) and
// dispatch further events while they run.
void IEvt::DispatchCall(EvtDispatch* dispatch, unsigned flags, unsigned id, unsigned bytes, const void* data,
                        void* result) {
    auto& m_handler = dispatch->m_handler;
    ASSERT(id < arrsize(m_handler));
    auto& list = m_handler[id];
    int handled = 0;
    EventHdr hdr = {flags, id, bytes, &handled, result};
    // The cursor lives on this stack frame, so it must be unlinked before the function returns.
    HandlerNode cursor = {1, nullptr, 0, {}};
    list.Link(&cursor, LIST_LINK_AFTER, nullptr);
    while (HandlerNode* node = list.Next(&cursor)) {
        // Moved past the node before the call, because the handler may delete that node; the walk
        // goes on from the cursor.
        list.Link(&cursor, LIST_LINK_AFTER, node);
        // A nested dispatch of the same event meets the outer walk's cursor here, which has no
        // handler to call.
        if (node->marker) continue;
        node->handler(&hdr, data);
        // A handler that sets this through the header keeps the event from the handlers after it.
        if (handled) break;
    }
    list.Unlink(&cursor);
}

// Higher orders run first, and equal ones in order of registration: adding 5 to 10, 5, 0 puts it
// just before the 0. Cursors are passed over, so a handler that registers another of its own order
// sees it called in the same dispatch.
void EventRegister(unsigned id, EventHandler handler, int order) {
    auto& list = HandlerList(id, handler);
    HandlerNode* before = list.Head();
    while (before && (before->marker || before->order >= order))
        before = list.Next(before);
    HandlerNode* node = (HandlerNode*)MemAlloc(sizeof(HandlerNode), 0, __FILE__, __LINE__);
    new (node) HandlerNode{0, handler, order, {}};
    list.Link(node, LIST_LINK_BEFORE, before);
}

void EventUnregister(unsigned id, EventHandler handler) {
    auto& list = HandlerList(id, handler);
    // Removes the first match only, so a handler registered twice stays registered once; one not
    // found is ignored.
    for (HandlerNode* node = list.Head(); node; node = list.Next(node)) {
        if (!node->marker && node->handler == handler) {
            list.DeleteNode(node);
            return;
        }
    }
}

void IEvt::DispatchPost(EvtContext* context, unsigned id, unsigned bytes, const void* data, bool replayed,
                        bool source) {
    ASSERT(id < EVENT_IDS);
    EventStateUpdate(id, bytes, data);
    ApplyContextState(context, id, bytes, data);
    if (context->recordName[0] && !RecordAppend(&context->record, id, bytes, data, source)) {
        LogMsgA(LOG_TYPE_ERROR, "Event record '%S' abandoned: over %u bytes", context->recordName,
                context->record.byteLimit);
        RecordClear(&context->record);
        // The empty name stops further recording and keeps ContextStep from writing a file.
        context->recordName[0] = 0;
    }
    // Ids from EVENTS up to EVENT_IDS have no handler list; they only update state and get
    // recorded.
    if (id >= EVENTS) return;
    context->flags &= ~(EVENT_CTX_REPLAYED | EVENT_CTX_SOURCE);
    context->flags |= (replayed ? EVENT_CTX_REPLAYED : 0u) | (source ? EVENT_CTX_SOURCE : 0u);
    unsigned flags = (replayed ? EVENT_HDR_REPLAYED : 0u) | (source ? EVENT_HDR_SOURCE : 0u);
    DispatchCall(&context->dispatch, flags, id, bytes, data, id == EVENT_RENDER ? context->renderResult : nullptr);
}

// Records posted while the drain runs wait for the next one.
void IEvt::DispatchQueue(EvtContext* context) {
    EvtQueueReader reader;
    QueueReaderAttach(&reader, &context->posted);
    unsigned id;
    unsigned bytes;
    bool source;
    // Null ends the drain, so the reader returns a pointer even for a record without payload;
    // handlers get null for that one.
    while (const void* data = QueueReaderNext(&reader, &id, &bytes, &source))
        DispatchPost(context, id, bytes, bytes ? data : nullptr, false, source);
    QueueReaderFinish(&reader);
}

void EventDispatchPost(EventContext* context, unsigned id, unsigned bytes, const void* data, bool replayed,
                       bool source) {
    EvtContext* live = ContextFind(context);
    ASSERT(live);
    DispatchPost(live, id, bytes, data, replayed, source);
}

void EventContextDispatchQueue(EventContext* context) {
    EvtContext* live = ContextFind(context);
    ASSERT(live);
    DispatchQueue(live);
}

bool EventPostMsg(EventContext* id, void* source, unsigned msgId, const void* data, unsigned bytes) {
    ASSERT(id);
    if (bytes > EVENT_MSG_MAX_DATA) {
        LogMsgA(LOG_TYPE_ERROR, "Event message %u of %u bytes refused: at most %u bytes fit", msgId, bytes,
                EVENT_MSG_MAX_DATA);
        return false;
    }
    EvtContext* context = ContextAcquireLive(id);
    if (!context) return false;
    // Stays true for a live message that a playback skips, so the sender sees no failure.
    bool posted = true;
    // A replay dispatches the recorded messages in place of the live ones.
    if (!((context->flags & EVENT_CTX_PLAYBACK) && !source)) {
        uint8_t header[EVENT_MSG_HEADER_BYTES];
        MemCopy(header, &msgId, 4);
        // The source travels as a raw pointer value. With 8-byte pointers the size lands at offset
        // 12 and the data follows at 16.
        MemCopy(header + 4, &source, sizeof source);
        MemCopy(header + 4 + sizeof source, &bytes, 4);
        posted = QueueAppendDefault(&context->posted, EVENT_MSG, sizeof header, header, bytes, data);
    }
    ContextRelease();
    return posted;
}
