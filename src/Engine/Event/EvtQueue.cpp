/*
 * Queues events as packed records in a chain of memory chunks, so that writers and a reader share
 * the lock only briefly. QueueAppend copies a record into the last pending chunk under the lock.
 * QueueReaderAttach moves the whole pending chain to the reader, which then walks it with
 * QueueReaderNext without the lock and hands used-up chunks to the free list. QueueReaderFinish
 * must end the pass: it returns whatever was not read to the queue.
 */
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Event/EvtLocal.h"

using namespace IEvt;

namespace {

struct QueueHdr {
    unsigned id;
    unsigned bytes;
};

// Works for a unit that is no power of two as well: 5 by 4 gives 8 / 4 * 4 = 8, and 8 stays 8.
unsigned RoundUp(unsigned value, unsigned unit) {
    return (value + unit - 1) / unit * unit;
}

void FreeChunks(TList<QueueChunk>* list) {
    while (QueueChunk* chunk = list->Head()) {
        list->Unlink(chunk);
        MemFree(chunk);
    }
}

// Under the queue's lock. A record never spans two chunks: one that does not fit takes a chunk of its own size.
QueueChunk* ChunkTake(EvtQueue* queue, unsigned totalBytes) {
    // First fit, not best fit. A cached chunk keeps the size it was allocated with, so a large one
    // can end up serving small records.
    QueueChunk* ptr = queue->free.Head();
    while (ptr && ptr->dataSize < totalBytes)
        ptr = queue->free.Next(ptr);
    if (!ptr) {
        // An oversized record gets whole KiB: if 5000 bytes exceed the normal chunk size, the
        // chunk holds 5120.
        unsigned dataSize = totalBytes <= QUEUE_CHUNK_BYTES ? QUEUE_CHUNK_BYTES : RoundUp(totalBytes, 1024);
        ptr = new (MemAlloc(sizeof(QueueChunk) + dataSize, 0, __FILE__, __LINE__)) QueueChunk;
        ptr->dataSize = dataSize;
    }
    ASSERT(ptr->dataSize >= totalBytes);
    ptr->readPos = 0;
    ptr->writePos = 0;
    queue->pending.Link(ptr, LIST_LINK_BEFORE, nullptr);
    return ptr;
}

// The reader's first chunk is fully read; writers may reuse it from now on.
void ChunkRecycle(EvtQueueReader* reader, QueueChunk* chunk) {
    reader->queue->lock.Enter();
    reader->queue->free.Link(chunk, LIST_LINK_BEFORE, nullptr);
    reader->queue->lock.Leave();
}

} // namespace

// Takes no lock and frees just the two lists of the queue. Chunks still held by a reader are on
// neither, so QueueReaderFinish has to run first.
void IEvt::QueueDestroy(EvtQueue* queue) {
    FreeChunks(&queue->pending);
    FreeChunks(&queue->free);
}

bool IEvt::QueueAppend(EvtQueue* queue, unsigned id, unsigned bytes, const void* data, unsigned bytes2,
                       const void* data2, bool source) {
    ASSERT(!bytes || data);
    ASSERT(!bytes2 || data2);
    QueueHdr hdr = {id, bytes + bytes2};
    ASSERT(hdr.id < SOURCE_FLAG);
    ASSERT(hdr.bytes <= 0xFFFF);
    unsigned totalBytes = QUEUE_HDR_BYTES + hdr.bytes;

    queue->lock.Enter();
    if (queue->flags & QUEUE_CLOSED) {
        queue->lock.Leave();
        return false;
    }
    // Set under the same lock that covers the copy below, so the quit record is the last one
    // accepted; later appends return false.
    if (id == EVENT_QUIT) queue->flags |= QUEUE_CLOSED;
    QueueChunk* ptr = queue->pending.Tail();
    // The space left in the old tail stays unused. writePos never exceeds dataSize, so the
    // subtraction cannot wrap.
    if (!ptr || ptr->dataSize - ptr->writePos < totalBytes) ptr = ChunkTake(queue, totalBytes);
    uint8_t* dst = ptr->Data() + ptr->writePos;
    unsigned rawId = id | (source ? SOURCE_FLAG : 0);
    dst[0] = (uint8_t)rawId;
    dst[1] = (uint8_t)(rawId >> 8);
    dst[2] = (uint8_t)hdr.bytes;
    dst[3] = (uint8_t)(hdr.bytes >> 8);
    if (bytes) MemCopy(dst + QUEUE_HDR_BYTES, data, bytes);
    if (bytes2) MemCopy(dst + QUEUE_HDR_BYTES + bytes, data2, bytes2);
    // Data sizes are multiples of 4, so the rounded position never passes the end.
    ptr->writePos = RoundUp(ptr->writePos + totalBytes, 4);
    queue->lock.Leave();
    return true;
}

bool IEvt::QueueAppendDefault(EvtQueue* queue, unsigned id, unsigned bytes, const void* data, unsigned bytes2,
                              const void* data2) {
    return QueueAppend(queue, id, bytes, data, bytes2, data2, (queue->flags & QUEUE_DEFAULT_SOURCE) != 0);
}

void IEvt::QueueSetDefaultSource(EvtQueue* queue, bool on) {
    queue->lock.Enter();
    queue->flags = on ? queue->flags | QUEUE_DEFAULT_SOURCE : queue->flags & ~QUEUE_DEFAULT_SOURCE;
    queue->lock.Leave();
}

void IEvt::QueueReaderAttach(EvtQueueReader* reader, EvtQueue* queue) {
    ASSERT(queue);
    reader->queue = queue;
    queue->lock.Enter();
    // New work arrived while chunks were cached: give the cache back rather than let it grow with bursts.
    if (queue->pending.Head() && queue->free.Head()) FreeChunks(&queue->free);
    // The pending list is empty afterwards, so writers start on another chunk and never touch one
    // the reader is walking.
    reader->chunks.LinkList(&queue->pending, nullptr, nullptr, LIST_LINK_BEFORE, nullptr);
    queue->lock.Leave();
}

// The payload stays valid until the next call: a chunk is handed back to the writers only once the reader has
// moved past its last record.
const void* IEvt::QueueReaderNext(EvtQueueReader* reader, unsigned* id, unsigned* bytes, bool* source) {
    ASSERT(id);
    ASSERT(bytes);
    for (;;) {
        QueueChunk* node = reader->chunks.Head();
        if (!node) return nullptr;
        if (node->readPos >= node->writePos) {
            reader->chunks.Unlink(node);
            ChunkRecycle(reader, node);
            continue;
        }
        const uint8_t* hdr = node->Data() + node->readPos;
        unsigned rawId = hdr[0] | hdr[1] << 8;
        *id = rawId & ~SOURCE_FLAG;
        *bytes = hdr[2] | hdr[3] << 8;
        *source = (rawId & SOURCE_FLAG) != 0;
        // Remembered for QueueReaderPutBack, which can undo this one step.
        reader->lastPos = node->readPos;
        ASSERT(node->readPos + QUEUE_HDR_BYTES + *bytes <= node->writePos);
        node->readPos = RoundUp(node->readPos + QUEUE_HDR_BYTES + *bytes, 4);
        return hdr + QUEUE_HDR_BYTES;
    }
}

// Works once per QueueReaderNext that returned a record: a second call in a row finds readPos
// equal to lastPos and asserts.
void IEvt::QueueReaderPutBack(EvtQueueReader* reader) {
    QueueChunk* head = reader->chunks.Head();
    ASSERT(head && head->readPos > reader->lastPos);
    head->readPos = reader->lastPos;
}

bool IEvt::QueueIsEmpty(EvtQueue* queue) {
    queue->lock.Enter();
    // Chunks attached to a reader do not count until QueueReaderFinish returns them.
    bool empty = !queue->pending.Head();
    queue->lock.Leave();
    return empty;
}

void IEvt::QueueReaderFinish(EvtQueueReader* reader) {
    QueueChunk* head = reader->chunks.Head();
    // An exhausted chunk put back as pending would make QueueIsEmpty report work where there is
    // none.
    if (head && head->readPos >= head->writePos) {
        reader->chunks.Unlink(head);
        ChunkRecycle(reader, head);
    }
    EvtQueue* queue = reader->queue;
    queue->lock.Enter();
    // The leftovers are older than anything appended meanwhile, so they go in at the opposite end
    // from new chunks. A half-read chunk keeps its readPos and resumes there.
    queue->pending.LinkList(&reader->chunks, nullptr, nullptr, LIST_LINK_AFTER, nullptr);
    queue->lock.Leave();
}
