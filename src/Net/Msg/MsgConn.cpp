/*
 * Carries a connection from the key exchange to encrypted traffic. MsgConnCreate acquires the
 * protocol's channel, derives the key material and sends the public value; MsgConnReceive takes
 * handshake records until the key record arrives, then decrypts what follows and hands it to
 * DispatchStream. On the way out, MsgConnWrite gathers plain bytes in the output buffer, which is
 * encrypted and written when it is full or flushed. The mode decides which path received bytes
 * take, and recvEnabled, once cleared by a failure, makes later receives fail at once.
 */
#include <new>

#include "Base/Os/Linux/Exe/ExeIoSock.h"
#include "Base/Os/OsCred.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Services/BigNum.h"
#include "Net/GameLib/GmPassword.h"
#include "Net/Msg/MsgLocal.h"

namespace {

enum : uint8_t {
    MSG_RECORD_PUBLIC_VALUE = 0, // client to server
    MSG_RECORD_KEY = 1,
    MSG_RECORD_STATUS = 2,
};
constexpr unsigned MSG_RECORD_KEY_BYTES = 2 + MSG_KEY_MATERIAL_BYTES;
// Type byte, length byte and a 32-bit status; the length counts the two header bytes as well.
constexpr unsigned MSG_RECORD_STATUS_MIN_BYTES = 6;
constexpr unsigned MSG_PUBLIC_VALUE_MAX_BYTES = 64;

// False for a record header no server sends; known from its first two bytes, before the rest arrives.
bool RecordHeaderValid(const uint8_t* header) {
    switch (header[0]) {
    case MSG_RECORD_KEY: return header[1] == MSG_RECORD_KEY_BYTES;
    case MSG_RECORD_STATUS: return header[1] >= MSG_RECORD_STATUS_MIN_BYTES;
    default: return false;
    }
}

bool HandleRecord(MsgConn* conn, const uint8_t* record, void* context) {
    if (record[0] == MSG_RECORD_STATUS) {
        conn->statusCallback(context, ReadLe32(record + 2));
        return false; // a refusal ends the connection
    }
    uint8_t key[MSG_KEY_MATERIAL_BYTES];
    for (unsigned i = 0; i < MSG_KEY_MATERIAL_BYTES; ++i)
        key[i] = conn->keyMaterial[i] ^ record[2 + i];
    // Mode and both ciphers are set before the callback runs, so it can send messages at once.
    conn->mode = MSGCONN_MODE_ENCRYPTED;
    MsgRc4Init(&conn->recvCipher, sizeof key, key);
    conn->sendCipher = conn->recvCipher;
    // The key and the material it came from are wiped as soon as the ciphers are keyed; from here
    // on the cipher states are enough.
    OsZeroSecure(key, sizeof key);
    OsZeroSecure(conn->keyMaterial, sizeof conn->keyMaterial);
    return conn->statusCallback(context, 0);
}

int RefuseRecord(const uint8_t* header) {
    LogMsgA(LOG_TYPE_ERROR, "MsgConn: handshake record type %u length %u refused", header[0], header[1]);
    return -1;
}

// Handshake records until the key record switches to encrypted mode. Returns the bytes used, or -1 when a
// record is malformed or ends the connection.
int ReceiveHandshake(MsgConn* conn, const uint8_t* data, unsigned bytes, void* context) {
    unsigned used = 0;
    // Ends with bytes left over only when the key record switched the mode; those already belong
    // to the encrypted stream.
    while (conn->mode == MSGCONN_MODE_HANDSHAKE && used < bytes) {
        const uint8_t* record = data + used;
        unsigned left = bytes - used;
        // The order of the tests matters: record[1] may be read only when two bytes are there.
        // Once a record has begun in the buffer, its rest must go there too.
        if (conn->handshakeBytes || left < 2 || left < record[1]) {
            // TCP keeps no record boundaries: gather a cut record in the connection until it is whole.
            unsigned want = conn->handshakeBytes < 2 ? 2 : conn->handshake[1];
            // For a 22-byte key record cut after its first byte, 1 byte is stored, the next call
            // takes 1 more to complete the header, and then the remaining 20.
            unsigned take = want - conn->handshakeBytes < left ? want - conn->handshakeBytes : left;
            MemCopy(conn->handshake + conn->handshakeBytes, record, take);
            conn->handshakeBytes += take;
            used += take;
            if (conn->handshakeBytes < 2) continue;
            if (!RecordHeaderValid(conn->handshake)) return RefuseRecord(conn->handshake);
            if (conn->handshakeBytes < conn->handshake[1]) continue;
            conn->handshakeBytes = 0;
            record = conn->handshake;
        } else {
            if (!RecordHeaderValid(record)) return RefuseRecord(record);
            used += record[1];
        }
        if (!HandleRecord(conn, record, context)) return -1;
    }
    return (int)used;
}

// Decrypted in pieces of one socket read, so that no read needs an allocation.
bool ReceiveEncrypted(MsgConn* conn, const uint8_t* data, unsigned bytes, void* context) {
    uint8_t plain[IO_SOCK_RECV_BYTES];
    while (bytes) {
        unsigned piece = bytes < sizeof plain ? bytes : (unsigned)sizeof plain;
        MsgRc4Crypt(&conn->recvCipher, piece, data, plain);
        conn->reader.pos = plain;
        conn->reader.end = plain + piece;
        bool ok = DispatchStream(conn, context);
        // plain is gone after the return, so the reader must not keep pointing into it. On success
        // DispatchStream has used up the piece; a value cut in the middle waits in the reader's
        // accumulator.
        conn->reader.pos = conn->reader.end = nullptr;
        if (!ok) return false;
        data += piece;
        bytes -= piece;
    }
    return true;
}

void WriteOutput(MsgConn* mc) {
    // clang-format off
    ASSERT(mc->mode == MSGCONN_MODE_ENCRYPTED);
    // clang-format on
    uint8_t cipher[MSG_OUTPUT_BYTES];
    // The keystream moves on by exactly the bytes encrypted, with or without a socket, so buffers
    // must go out in the order they were filled.
    MsgRc4Crypt(&mc->sendCipher, mc->outputBytes, mc->output, cipher);
    if (mc->sock) IoSockSend(mc->sock, cipher, mc->outputBytes);
    if (PropIsInteractive()) MsgPerfAdd(MSG_PERF_SENT, mc->outputBytes + MSG_PERF_OVERHEAD_BYTES);
    mc->outputBytes = 0;
}

} // namespace

MsgConn* MsgConnCreate(NtSocket* sock, uint32_t protocolId, MsgStatusProc statusCallback, unsigned paramBytes,
                       const void* params, unsigned randomCount, const void* randomBytes) {
    ASSERT(statusCallback);
    unsigned recordBytes;
    MsgChannel* channel = MsgChannelAcquire(protocolId, nullptr, &recordBytes);
    if (!channel) return nullptr;
    // The record keeps the alignment of the allocation, so handlers may read its words in place.
    unsigned fixedBytes = (sizeof(MsgConn) + 15) & ~15u;
    // The zeroed block starts the reader, the handshake buffer and the output buffer off empty.
    // The record follows in the same block, so MsgConnDestroy frees both at once.
    MsgConn* conn = (MsgConn*)MemAlloc(fixedBytes + recordBytes, MEM_ZERO, __FILE__, __LINE__);
    conn->sock = sock;
    conn->protocolId = protocolId;
    conn->channel = channel;
    conn->record = (uint8_t*)conn + fixedBytes;
    conn->recordBytes = recordBytes;
    conn->recvEnabled = true;
    conn->mode = MSGCONN_MODE_HANDSHAKE;
    conn->statusCallback = statusCallback;

    // A shorter seed leaves the rest of the 20 bytes zero from the allocation, and the exchange is
    // given all 20.
    if (randomCount > MSG_KEY_MATERIAL_BYTES) randomCount = MSG_KEY_MATERIAL_BYTES;
    if (randomCount)
        MemCopy(conn->keyMaterial, randomBytes, randomCount);
    else
        GmRandomBytes(MSG_KEY_MATERIAL_BYTES, conn->keyMaterial);

    BigNum shared, publicValue;
    MsgKeyExchange(paramBytes, params, MSG_KEY_MATERIAL_BYTES, conn->keyMaterial, &shared, &publicValue);
    unsigned sharedBytes;
    const void* sharedData = shared.GetBytes(&sharedBytes);
    // The seed gives way to the first 20 bytes of the shared value. Clearing first matters when
    // that value is shorter: 18 bytes leave two zero bytes at the end.
    MemZero(conn->keyMaterial, sizeof conn->keyMaterial);
    MemCopy(conn->keyMaterial, sharedData, sharedBytes < MSG_KEY_MATERIAL_BYTES ? sharedBytes : MSG_KEY_MATERIAL_BYTES);

    if (sock) {
        unsigned publicBytes;
        const void* publicData = publicValue.GetBytes(&publicBytes);
        ASSERT(publicBytes <= MSG_PUBLIC_VALUE_MAX_BYTES);
        uint8_t record[2 + MSG_PUBLIC_VALUE_MAX_BYTES];
        record[0] = MSG_RECORD_PUBLIC_VALUE;
        record[1] = (uint8_t)(2 + publicBytes);
        MemCopy(record + 2, publicData, publicBytes);
        IoSockSend(sock, record, 2 + publicBytes);
    }
    return conn;
}

void MsgConnDestroy(MsgConn* conn, unsigned deleteSocket, unsigned playerIndex) {
    ASSERT(conn);
    // Leaves the queue while the connection is still whole, so that no later flush reaches freed
    // memory.
    MsgConnSetQueue(conn, nullptr);
    MsgChannelRelease(conn->channel);
    if (deleteSocket && conn->sock) IoSockDelete(conn->sock);
    if (playerIndex) MsgPropRemove(conn, playerIndex);
    OsZeroSecure(conn, sizeof(MsgConn)); // the cipher states
    MemFree(conn);
}

bool MsgConnReceive(MsgConn* conn, const void* data, unsigned bytes, void* context) {
    ASSERT(conn);
    ASSERT(data || !bytes);
    if (PropIsInteractive()) MsgPerfAdd(MSG_PERF_RECEIVED, bytes + MSG_PERF_OVERHEAD_BYTES);
    if (!conn->recvEnabled) return false;
    const uint8_t* src = (const uint8_t*)data;
    if (conn->mode == MSGCONN_MODE_HANDSHAKE) {
        int used = ReceiveHandshake(conn, src, bytes, context);
        if (used < 0) {
            conn->recvEnabled = false;
            return false;
        }
        src += used;
        bytes -= (unsigned)used;
    }
    if (bytes && !ReceiveEncrypted(conn, src, bytes, context)) {
        conn->recvEnabled = false;
        return false;
    }
    return true;
}

void MsgConnSetNagle(MsgConn* conn, unsigned enable) {
    if (conn->sock) IoSockSetNoDelay(conn->sock, enable);
}

void MsgConnWrite(MsgConn* mc, const void* data, unsigned bytes) {
    const uint8_t* src = (const uint8_t*)data;
    // With 1400 bytes waiting and 100 arriving, 60 fill the buffer and it is written, and 40 start
    // the next. A full buffer is written at once, so each pass has room for at least one byte.
    while (bytes) {
        unsigned piece = MSG_OUTPUT_BYTES - mc->outputBytes;
        if (piece > bytes) piece = bytes;
        MemCopy(mc->output + mc->outputBytes, src, piece);
        mc->outputBytes += piece;
        src += piece;
        bytes -= piece;
        if (mc->outputBytes == MSG_OUTPUT_BYTES) WriteOutput(mc);
    }
}

void MsgConnFlush(MsgConn* conn) {
    if (conn->outputBytes) WriteOutput(conn);
}
