// The channel registry and the message connection, as the files of the message layer share them.
#pragma once
#include <atomic>
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Net/Msg/Msg.h"

// The units that the fatal checks name.
using dword = uint32_t;
using wchar = char16_t;

// Send and handler tables are indexed by message id; a row with a zero word count is an undefined id.
struct MsgChannel {
    uint32_t protocolId;
    const void* key;
    std::atomic<int32_t> m_refCount; // the list's reference and one per connection
    TLink<MsgChannel> link;
    unsigned maxRecvBytes; // the largest unpacked handler record
    TArray<MsgSendEntry> m_sendMsgs;
    TArray<MsgHandlerEntry> m_handlers;

    int32_t GetRefCount() const { return m_refCount; }
};

// Each call takes the registry lock. Acquire gives null and 0 for a protocol nobody registered.
MsgChannel* MsgChannelAcquire(uint32_t protocolId, const void* key, unsigned* maxRecvBytes);
void MsgChannelRelease(MsgChannel* channel);
// For packing: an undefined id is fatal.
const MsgSendEntry* MsgChannelGetSendMsg(MsgChannel* channel, unsigned messageId);
// For unpacking: null for an id the server must not send.
const MsgHandlerEntry* MsgChannelGetHandler(MsgChannel* channel, unsigned messageId);

// Little-endian bits, taken from the low end of each byte first.
struct MsgStreamReader {
    const uint8_t* pos;
    const uint8_t* end;
    uint32_t accumulator;
    unsigned bits;
};
// Writes destinationBytes bytes of the next bits (masked, so the bytes past them are zero). False when the data
// ends first; the bytes taken stay in the accumulator for the next call.
bool MsgStreamReadBits(MsgStreamReader* reader, unsigned bits, uint32_t mask, void* destination,
                       unsigned destinationBytes);

// A handshake record is at most 255 bytes; TCP may split it across reads.
constexpr unsigned MSG_HANDSHAKE_RECORD_MAX = 255;

enum : unsigned {
    MSGCONN_ERROR_HANDLER = 1, // a handler refused its message
    MSGCONN_ERROR_LENGTH = 2,  // a length or count above the definition's
    MSGCONN_ERROR_ID = 3,      // an id without a handler
};

// One allocation: these fields, then the receive record of the channel's largest handler record.
struct MsgConn {
    NtSocket* sock; // null: nothing is written to the network
    uint32_t protocolId;
    MsgChannel* channel;
    MsgQueue* queue;
    TLink<MsgConn> queueLink; // in the queue's list while output waits

    // Resumable unpacking: a message may end in a later read.
    const MsgHandlerEntry* recvMsg; // null between messages
    const uint32_t* recvCmd;
    const uint32_t* recvStructCmd; // first command of the repeated group
    unsigned recvStructCount;
    unsigned recvFieldOffset;
    unsigned recvFieldBytes;
    unsigned recvFieldMaxBytes;
    uint8_t* recvPos;
    MsgStreamReader reader;
    bool recvEnabled; // cleared for good by a failed receive
    unsigned error;   // MSGCONN_ERROR_...
    unsigned recvMsgId;
    uint32_t refusedIds[0x10000 / 32]; // bit per message id: its handler logged an Error on this connection
    uint8_t* record;
    unsigned recordBytes;

    unsigned mode;
    MsgStatusProc statusCallback;
    uint8_t keyMaterial[MSG_KEY_MATERIAL_BYTES];
    uint8_t handshake[MSG_HANDSHAKE_RECORD_MAX]; // the start of a record that a read cut
    unsigned handshakeBytes;
    MsgRc4State recvCipher;
    MsgRc4State sendCipher;
    uint8_t output[MSG_OUTPUT_BYTES];
    unsigned outputBytes;
};

struct MsgQueue {
    TListDeclare<MsgConn, &MsgConn::queueLink> waiting;
    unsigned lastFlushMs;
    unsigned flushMs;
    unsigned members; // connections that joined
};

// Counts the overhead of one TCP/IP segment beside the payload.
constexpr unsigned MSG_PERF_OVERHEAD_BYTES = 52;

// Buffers the bytes and writes out every buffer that fills; encrypted mode only.
void MsgConnWrite(MsgConn* mc, const void* data, unsigned bytes);
// Unpacks what the stream reader holds and calls the handlers; false with the connection's error set.
bool DispatchStream(MsgConn* mc, void* context);
