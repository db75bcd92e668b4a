// The message layer of the authentication and game servers: message definitions grouped into one channel per
// protocol, and the message connection that runs a Diffie-Hellman handshake in the clear and then carries the
// messages in two RC4 streams.
//
// Weakness kept on purpose, because the servers fix the protocol: both directions start from the same RC4
// permutation (the two keystreams are equal, so XORing the two directions' ciphertexts at one offset cancels
// the cipher), and nothing authenticates a message or the server's key record: a party on the path can flip
// plaintext bits or answer the key exchange itself. Treat the cipher as obfuscation, not as a secure channel.
#pragma once
#include <cstdint>

#include "Base/Crypt/Crypt.h"

class BigNum;
struct NtSocket;

enum : uint32_t {
    MSG_PROTOCOL_GAME = 0,
    MSG_PROTOCOL_AUTH = 3,
};

// A definition (MsgDef) is an array of 32-bit words: the message id, then one field command per field, in the
// order of the fields on the wire and in the unpacked record. A command holds the field type in bits 0-3, the
// log2 of the element size in bits 4-7 and a count (bytes, characters, elements or repeats) from bit 8.
enum MsgField : unsigned {
    MSG_FIELD_DWORD = 0,         // 32-bit value
    MSG_FIELD_DWORD_B = 1,       // the same
    MSG_FIELD_DWORD2 = 2,        // two 32-bit values
    MSG_FIELD_DWORD3 = 3,        // three 32-bit values
    MSG_FIELD_INT = 4,           // integer of count bytes (1-4) on the wire, 32 bits in the record
    MSG_FIELD_DATA = 5,          // block of count bytes
    MSG_FIELD_VAR_DATA = 6,      // bytes counted by the array length just before it; its room in the record
    MSG_FIELD_STRING = 7,        // UTF-16 string of fewer than count characters; size index 1
    MSG_FIELD_INT_B = 8,         // as MSG_FIELD_INT
    MSG_FIELD_DATA_B = 9,        // as MSG_FIELD_DATA
    MSG_FIELD_VAR_DATA_B = 10,   // as MSG_FIELD_VAR_DATA
    MSG_FIELD_ARRAY_LENGTH = 11, // u16 element count, at most count elements of 1 << size index bytes
    MSG_FIELD_STRUCT = 12,       // one-byte repeat count (1-128 maximum); every later field is the repeated group
};
#define MSG_FIELD_TYPE_GET(cmd) ((cmd)&0xF)
#define MSG_FIELD_INDEX_GET(cmd) (((cmd) >> 4) & 0xF)
#define MSG_FIELD_COUNT_GET(cmd) ((cmd) >> 8)
constexpr uint32_t MsgFieldCmd(MsgField type, unsigned sizeIndex, unsigned count) {
    return (uint32_t)type | sizeIndex << 4 | count << 8;
}

constexpr unsigned MSG_MAX_BUFFER_SIZE = 8192; // unpacked size of one definition
constexpr unsigned MSG_FIELD_MAX_STRUCT_COUNT = 128;

// The unpacked record begins with the message id word, then the fields without padding. The context is what
// the connection's owner passed to MsgConnReceive. False fails the connection.
using MsgHandler = bool (*)(const void* record, void* context);

// Table rows; word 0 of the definition is the id, so rows may come in any order and ids may have gaps.
struct MsgSendEntry {
    const uint32_t* msg;
    unsigned count; // words of the definition; 1 is a message without fields
};
struct MsgHandlerEntry {
    const uint32_t* msg;
    unsigned count;
    MsgHandler dispatch;
};

// Tables are program constants: every rule they break is fatal. Every registration of a protocol happens
// before the first connection of that protocol acquires its channel. key null is the client's channel; a
// keyed channel (the servers' side) takes the mirrored field limits.
void MsgChannelRegister(uint32_t protocolId, const void* key, const MsgSendEntry* sendEntries, unsigned sendCount,
                        const MsgHandlerEntry* handlerEntries, unsigned handlerCount);
// A module's rows of a protocol: the definitions of its requests and its handlers.
struct MsgRows {
    const MsgSendEntry* send;
    unsigned sendCount;
    const MsgHandlerEntry* handlers;
    unsigned handlerCount;
};
// A module's rows on the client's channel of the protocol.
void MsgChannelRegisterRows(uint32_t protocolId, const MsgRows* rows);
// The channel lives on until the last connection holding it is destroyed.
void MsgChannelUnregister(uint32_t protocolId, const void* key);
// At exit: unregisters every channel.
void MsgChannelDestroyAll();
// The unpacked record size of a definition.
unsigned MsgDefValidate(const uint32_t* cmds, unsigned count, unsigned maxFieldBytes);

// The message connection.
enum : unsigned {
    MSGCONN_MODE_HANDSHAKE = 1,
    MSGCONN_MODE_ENCRYPTED = 2,
};
constexpr unsigned MSG_KEY_EXCHANGE_PARAM_BYTES = 136;
constexpr unsigned MSG_KEY_MATERIAL_BYTES = 20;
constexpr unsigned MSG_OUTPUT_BYTES = 1460;

struct MsgConn;
// status 0: the key record arrived and the connection is encrypted; other values: the server refused, and the
// connection ends. False fails the receive.
using MsgStatusProc = bool (*)(void* context, unsigned status);

// Null when no channel of the protocol is registered. randomBytes is the key-exchange seed (more than 20 bytes
// are cut to 20; none: drawn here). With a socket the key-exchange record goes out at once.
MsgConn* MsgConnCreate(NtSocket* sock, uint32_t protocolId, MsgStatusProc statusCallback, unsigned paramBytes,
                       const void* params, unsigned randomCount, const void* randomBytes);
// playerIndex non-zero also clears the connection's entry in the calling context's per-player table.
void MsgConnDestroy(MsgConn* conn, unsigned deleteSocket, unsigned playerIndex);
// False: the connection is unusable for good and its owner drops it.
bool MsgConnReceive(MsgConn* conn, const void* data, unsigned bytes, void* context);
// enable 0 turns TCP_NODELAY on.
void MsgConnSetNagle(MsgConn* conn, unsigned enable);
// Encrypts and writes what the output buffer holds.
void MsgConnFlush(MsgConn* conn);

// Packing. Before the key record a message is dropped. A message goes out with the next due flush of its
// connection's queue, or earlier once 1460 bytes have gathered: no socket write happens per message. A record
// or word list that does not match the definition is fatal ("MsgDefErr: <id>").
//
// The record begins with the message id word and holds every field as the definition lays it out, including
// the room of unused string characters, blocks and repeat slots; bytes is its full size.
void MsgConnSend(MsgConn* conn, unsigned bytes, const void* record);
// One word per field (two for type 2, three for type 3); blocks, variable blocks and strings (zero-terminated)
// are passed as pointers, so every word is pointer-sized. A repeat count is followed by the items' words.
using MsgArg = uintptr_t;
void MsgConnSendArgs(MsgConn* conn, const MsgArg* words, unsigned count);

// The timed flush that gathers the output of every connection that joined the queue.
struct MsgQueue;
MsgQueue* MsgQueueCreate(unsigned flushMs); // the first flush is due at once
// Every connection has left it.
void MsgQueueDestroy(MsgQueue* queue);
void MsgQueueSetFlushMs(MsgQueue* queue, unsigned ms);
#ifdef VANDREL_TEST_HOOKS
unsigned MsgQueueGetFlushMsForTest(const MsgQueue* queue);
#endif
// Seconds until the next flush is due; positive infinity while no connection has output waiting.
float MsgQueueGetWait(MsgQueue* queue);
// Writes out every waiting connection's buffer, in the order of their last sends.
void MsgQueueFlush(MsgQueue* queue);
// Null leaves the connection's queue.
void MsgConnSetQueue(MsgConn* conn, MsgQueue* queue);

// Traffic of the interactive thread's connections in bytes per second over the last 4 s or so, counting 52
// bytes of protocol overhead per read and write.
enum : unsigned {
    MSG_PERF_RECEIVED = 0,
    MSG_PERF_SENT = 1,
};
void MsgPerfAdd(unsigned counter, unsigned bytes);
unsigned MsgPerfGetCounter(unsigned counter);
void MsgPropRemove(MsgConn* conn, unsigned playerIndex);

// The Diffie-Hellman step: shared := Y^x mod p and public := g^x mod p, with x a 512-bit number drawn from the
// seed. Nothing happens unless the block has 136 bytes and version 1.
void MsgKeyExchange(unsigned paramBytes, const void* params, unsigned seedBytes, const void* seed, BigNum* shared,
                    BigNum* publicValue);
// The block: u32 version 1, u32 generator, the 64-byte prime, the server's 64-byte public value (little-endian).
const void* MsgKeyExchangeParams(unsigned* bytes);

// The RC4 state of one direction.
using MsgRc4State = CryptRc4State;
// keyBytes at most 20; the key is mixed before the standard key schedule.
void MsgRc4Init(MsgRc4State* state, unsigned keyBytes, const void* key);
// source and destination may be the same; the keystream runs on from call to call.
void MsgRc4Crypt(MsgRc4State* state, unsigned bytes, const void* source, void* destination);
