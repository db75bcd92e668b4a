/*
 * Keeps one list of message channels for the whole program, found by protocol id and key, and
 * gives connections the definitions and handlers they need by message id. Registration checks the
 * rows and stores each in a table slot numbered by its id, so a lookup is a single array access.
 * One lock guards the list and the reference counts. The registration holds one reference and each
 * acquire adds one, so a channel taken off the list stays alive until its last connection releases
 * it.
 */
#include <new>

#include "Base/Os/OsLock.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Net/Msg/MsgLocal.h"

namespace {

constexpr unsigned MSG_SEND_FIELD_BYTES = 512;
constexpr unsigned MSG_HANDLER_FIELD_BYTES = 4096;
constexpr uint32_t MSG_PROTOCOL_SERVER_BIT = 0x80;

// Made on first use, so a registration works whatever runs first; destroyed at exit after the channels.
struct CRegistry {
    CCritSect lock;
    TListDeclare<MsgChannel, &MsgChannel::link> channels;

    // The destructor body runs while the members still exist, so MsgChannelDestroyAll can use the
    // lock and the list through Registry().
    ~CRegistry() { MsgChannelDestroyAll(); }
};

CRegistry& Registry() {
    static CRegistry s_registry;
    return s_registry;
}

MsgChannel* Find(uint32_t protocolId, const void* key) {
    for (MsgChannel* channel = Registry().channels.Head(); channel; channel = Registry().channels.Next(channel)) {
        if (channel->protocolId == protocolId && channel->key == key) return channel;
    }
    return nullptr;
}

void Destroy(MsgChannel* channel) {
    ASSERT(!channel->m_refCount);
    channel->~MsgChannel(); // frees the tables
    MemFree(channel);
}

// Keyed channels are the servers' side of a protocol: their limits mirror the client's.
unsigned SendFieldLimit(const MsgChannel* channel) {
    // Without a key, protocol 0 sends fields of up to 512 bytes and handles up to 4096; with a key
    // it is the reverse. The server bit raises both limits to 4096, keyed or not.
    return channel->key || (channel->protocolId & MSG_PROTOCOL_SERVER_BIT) ? MSG_HANDLER_FIELD_BYTES
                                                                           : MSG_SEND_FIELD_BYTES;
}
unsigned HandlerFieldLimit(const MsgChannel* channel) {
    return channel->key && !(channel->protocolId & MSG_PROTOCOL_SERVER_BIT) ? MSG_SEND_FIELD_BYTES
                                                                            : MSG_HANDLER_FIELD_BYTES;
}

// Grows the table to the rows' largest id and stores each row in its id's slot; returns the largest record.
// clang-format off
template <typename Entry>
unsigned AddRows(TArray<Entry>* table, const Entry* msgs, unsigned count, unsigned maxFieldBytes) {
    // Ids 2 and 5 in an empty table give minCount 6: slots 0, 1, 3 and 4 stay zeroed, and a zero
    // count is what marks an id as absent.
    unsigned minCount = 0;
    for (unsigned i = 0; i < count; ++i) {
        ASSERT(msgs[i].count);
        if (msgs[i].msg[0] >= minCount) minCount = msgs[i].msg[0] + 1;
    }
    unsigned oldCount = table->Count();
    if (minCount > oldCount) {
        table->SetCount(minCount);
        MemZero(table->Ptr() + oldCount, (size_t)(minCount - oldCount) * sizeof(Entry));
    }
    unsigned maxBytes = 0;
    for (unsigned i = 0; i < count; ++i) {
        const Entry* src = &msgs[i];
        if constexpr (requires { src->dispatch; }) ASSERT(src->dispatch);
        unsigned index = src->msg[0];
        Entry* dst = &(*table)[index];
        // A second row for an id is fatal. The row is copied but its definition is kept by
        // pointer, so the words must outlive the channel.
        ASSERT(!dst->count);
        *dst = *src;
        unsigned bytes = MsgDefValidate(src->msg, src->count, maxFieldBytes);
        ASSERT(bytes <= MSG_MAX_BUFFER_SIZE);
        if (bytes > maxBytes) maxBytes = bytes;
    }
    return maxBytes;
}
// clang-format on

} // namespace

// clang-format off
void MsgChannelRegister(uint32_t protocolId, const void* key, const MsgSendEntry* sendEntries, unsigned sendCount,
                        const MsgHandlerEntry* handlerEntries, unsigned handlerCount) {
    CCritSectScope scope(Registry().lock);
    MsgChannel* channel = Find(protocolId, key);
    if (!channel) {
        channel = new (ALLOC(sizeof(MsgChannel))) MsgChannel();
        channel->protocolId = protocolId;
        channel->key = key;
        channel->m_refCount = 1;
        channel->maxRecvBytes = 0;
        Registry().channels.Link(channel, LIST_LINK_BEFORE, nullptr);
    }
    // A connection sizes its receive record once, when it acquires the channel.
    ASSERT(channel->GetRefCount() == 1);
    if (sendCount) AddRows(&channel->m_sendMsgs, sendEntries, sendCount, SendFieldLimit(channel));
    if (handlerCount) {
        unsigned bytes = AddRows(&channel->m_handlers, handlerEntries, handlerCount, HandlerFieldLimit(channel));
        if (bytes > channel->maxRecvBytes) channel->maxRecvBytes = bytes;
    }
}
// clang-format on

void MsgChannelRegisterRows(uint32_t protocolId, const MsgRows* rows) {
    MsgChannelRegister(protocolId, nullptr, rows->send, rows->sendCount, rows->handlers, rows->handlerCount);
}

void MsgChannelUnregister(uint32_t protocolId, const void* key) {
    CCritSectScope scope(Registry().lock);
    MsgChannel* channel = Find(protocolId, key);
    if (!channel) return;
    // Off the list first: Find no longer returns the channel, and a later registration of the
    // protocol starts a new one, while connections keep the old.
    Registry().channels.Unlink(channel);
    MsgChannelRelease(channel);
}

void MsgChannelDestroyAll() {
    CCritSectScope scope(Registry().lock);
    while (MsgChannel* channel = Registry().channels.Head()) {
        Registry().channels.Unlink(channel);
        MsgChannelRelease(channel);
    }
}

MsgChannel* MsgChannelAcquire(uint32_t protocolId, const void* key, unsigned* maxRecvBytes) {
    CCritSectScope scope(Registry().lock);
    MsgChannel* channel = Find(protocolId, key);
    *maxRecvBytes = channel ? channel->maxRecvBytes : 0;
    if (channel) ++channel->m_refCount;
    return channel;
}

void MsgChannelRelease(MsgChannel* channel) {
    // Callers such as MsgChannelUnregister already hold the lock, so it has to be one that a
    // thread can enter twice.
    CCritSectScope scope(Registry().lock);
    int32_t prevCount = channel->m_refCount--;
    ASSERT(prevCount);
    if (prevCount == 1) Destroy(channel);
}

// clang-format off
const MsgSendEntry* MsgChannelGetSendMsg(MsgChannel* channel, unsigned messageId) {
    // An id without a send row is fatal here, whereas MsgChannelGetHandler answers null, because
    // there the id arrives from the peer.
    ASSERT(messageId < channel->m_sendMsgs.Count());
    const MsgSendEntry* sendMsg = &channel->m_sendMsgs[messageId];
    ASSERT(sendMsg->count);
    return sendMsg;
}
// clang-format on

const MsgHandlerEntry* MsgChannelGetHandler(MsgChannel* channel, unsigned messageId) {
    if (messageId >= channel->m_handlers.Count()) return nullptr;
    const MsgHandlerEntry* entry = &channel->m_handlers[messageId];
    return entry->count ? entry : nullptr;
}
