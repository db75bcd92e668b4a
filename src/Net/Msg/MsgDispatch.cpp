/*
 * Turns the decrypted byte stream into records and passes each finished one to its handler.
 * DispatchStream reads a message id, looks up its definition, has UnpackFields fill the record and
 * calls the handler, until the data runs out. A message may span several reads, so all progress
 * lives in the connection: the current command, the write position, the field counters and the
 * reader's pending bits. Running out of data is no error; the next call resumes at the same
 * command.
 */
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Net/Msg/MsgLocal.h"

// Takes the next bits, at most 32, and writes the masked value low byte first. When the data ends
// early nothing is written; the bytes read so far stay in the accumulator and the caller repeats
// the same request later. Bytes 0x11 and 0x22 of a 32-bit value leave 0x2211 with 16 bits pending,
// and the next byte goes in at bit 16.
bool MsgStreamReadBits(MsgStreamReader* reader, unsigned bits, uint32_t mask, void* destination,
                       unsigned destinationBytes) {
    uint64_t accumulator = reader->accumulator;
    unsigned have = reader->bits;
    while (have < bits) {
        if (reader->pos == reader->end) {
            reader->accumulator = (uint32_t)accumulator;
            reader->bits = have;
            return false;
        }
        accumulator |= (uint64_t)*reader->pos++ << have;
        have += 8;
    }
    uint64_t value = accumulator & mask;
    uint8_t* dst = (uint8_t*)destination;
    for (unsigned i = 0; i < destinationBytes; ++i, value >>= 8)
        dst[i] = (uint8_t)value;
    // The accumulator is 64 bits wide here, so a shift by a full 32 is defined.
    reader->accumulator = (uint32_t)(accumulator >> bits);
    reader->bits = have - bits;
    return true;
}

namespace {

bool ReadByte(MsgStreamReader* reader, uint8_t* destination) {
    return MsgStreamReadBits(reader, 8, 0xFF, destination, 1);
}

// Reads the rest of a byte field into the record; recvFieldOffset counts what arrived.
bool ReadBytes(MsgConn* mc) {
    MsgStreamReader* reader = &mc->reader;
    while (mc->recvFieldOffset < mc->recvFieldBytes) {
        unsigned want = mc->recvFieldBytes - mc->recvFieldOffset;
        size_t have = (size_t)(reader->end - reader->pos);
        if (!reader->bits && have) {
            // Byte-aligned with nothing pending: the rest of the read goes over at once.
            unsigned take = want < have ? want : (unsigned)have;
            MemCopy(mc->recvPos, reader->pos, take);
            reader->pos += take;
            mc->recvPos += take;
            mc->recvFieldOffset += take;
            continue;
        }
        // Taken while bits are pending or when the read is used up; with neither bits nor bytes
        // left it returns false, and the counters keep the place.
        if (!ReadByte(reader, mc->recvPos)) return false;
        ++mc->recvPos;
        ++mc->recvFieldOffset;
    }
    return true;
}

// Moves past the field's unused room.
void EndField(MsgConn* mc) {
    // A string of 3 characters with room for 8 has moved recvPos by 6 bytes; 10 more bring it to
    // the next field. The zeroed counters tell that field that it starts fresh.
    mc->recvPos += mc->recvFieldMaxBytes - mc->recvFieldBytes;
    mc->recvFieldOffset = 0;
    mc->recvFieldBytes = 0;
    mc->recvFieldMaxBytes = 0;
}

enum UnpackResult { UNPACK_MORE, UNPACK_DONE, UNPACK_FAILED };

UnpackResult Refuse(MsgConn* mc, unsigned value, unsigned limit) {
    LogMsgA(LOG_TYPE_ERROR, "DispatchStream: message %u field %u holds %u, at most %u allowed", mc->recvMsgId,
            (unsigned)(mc->recvCmd - mc->recvMsg->msg), value, limit);
    mc->error = MSGCONN_ERROR_LENGTH;
    return UNPACK_FAILED;
}

// A count of bits stored in the record as a word; above limit the message is refused.
UnpackResult ReadCount(MsgConn* mc, unsigned bits, unsigned limit, uint32_t* n) {
    *n = 0;
    if (!MsgStreamReadBits(&mc->reader, bits, (1u << bits) - 1, n, 4)) return UNPACK_MORE;
    if (*n > limit) return Refuse(mc, *n, limit);
    MemCopy(mc->recvPos, n, 4);
    mc->recvPos += 4;
    return UNPACK_DONE;
}

// Unpacks fields from the current command on; UNPACK_MORE when the data ends inside the message.
// clang-format off
UnpackResult UnpackFields(MsgConn* mc) {
    const uint32_t* end = mc->recvMsg->msg + mc->recvMsg->count;
    for (;;) {
        if (mc->recvCmd == end) {
            // The rest of the definition is the repeated group: a count of 3 is seen here as 3, 2
            // and 1, which gives three passes. Without a group the count is 0.
            if (mc->recvStructCount <= 1) return UNPACK_DONE;
            --mc->recvStructCount;
            mc->recvCmd = mc->recvStructCmd;
        }
        uint32_t cmd = *mc->recvCmd;
        unsigned count = MSG_FIELD_COUNT_GET(cmd);
        switch (MSG_FIELD_TYPE_GET(cmd)) {
        case MSG_FIELD_DWORD:
        case MSG_FIELD_DWORD_B:
            if (!MsgStreamReadBits(&mc->reader, 32, 0xFFFFFFFF, mc->recvPos, 4)) return UNPACK_MORE;
            mc->recvPos += 4;
            break;
        case MSG_FIELD_DWORD2:
        case MSG_FIELD_DWORD3:
            // For these types recvFieldOffset counts the words still to read, so zero means the
            // field has not begun, and a resumed field goes on with what is left.
            if (!mc->recvFieldOffset) mc->recvFieldOffset = MSG_FIELD_TYPE_GET(cmd) == MSG_FIELD_DWORD2 ? 2 : 3;
            while (mc->recvFieldOffset) {
                if (!MsgStreamReadBits(&mc->reader, 32, 0xFFFFFFFF, mc->recvPos, 4)) return UNPACK_MORE;
                mc->recvPos += 4;
                --mc->recvFieldOffset;
            }
            break;
        case MSG_FIELD_INT:
        case MSG_FIELD_INT_B: {
            // A 4-byte integer would need a shift by 32, which is undefined on 32 bits; 3 bytes
            // give the mask 0xFFFFFF.
            uint32_t mask = count >= 4 ? 0xFFFFFFFF : (1u << (8 * count)) - 1;
            if (!MsgStreamReadBits(&mc->reader, 8 * count, mask, mc->recvPos, 4)) return UNPACK_MORE;
            mc->recvPos += 4;
            break;
        }
        case MSG_FIELD_DATA:
        case MSG_FIELD_DATA_B:
            mc->recvFieldBytes = mc->recvFieldMaxBytes = count;
            if (!ReadBytes(mc)) return UNPACK_MORE;
            EndField(mc);
            break;
        case MSG_FIELD_ARRAY_LENGTH: {
            uint32_t n;
            if (UnpackResult result = ReadCount(mc, 16, count, &n); result != UNPACK_DONE) return result;
            // Both byte counts wait for the variable block, which MsgDefValidate requires as the
            // next command.
            mc->recvFieldBytes = n << MSG_FIELD_INDEX_GET(cmd);
            mc->recvFieldMaxBytes = count << MSG_FIELD_INDEX_GET(cmd);
            break;
        }
        case MSG_FIELD_VAR_DATA:
        case MSG_FIELD_VAR_DATA_B:
            if (!ReadBytes(mc)) return UNPACK_MORE;
            EndField(mc);
            break;
        case MSG_FIELD_STRING:
            // Room already set means the length was read in an earlier call and only characters
            // are missing.
            if (!mc->recvFieldMaxBytes) {
                uint32_t n = 0;
                if (!MsgStreamReadBits(&mc->reader, 16, 0xFFFF, &n, 4)) return UNPACK_MORE;
                // The count includes the terminator: with 32, at most 31 characters may arrive.
                if (n >= count) return Refuse(mc, n, count - 1);
                mc->recvFieldBytes = n * sizeof(wchar);
                mc->recvFieldMaxBytes = count * sizeof(wchar);
            }
            if (!ReadBytes(mc)) return UNPACK_MORE;
            ASSERT(mc->recvFieldOffset + sizeof(wchar) <= mc->recvFieldMaxBytes);
            mc->recvPos[0] = 0;
            mc->recvPos[1] = 0;
            EndField(mc);
            break;
        case MSG_FIELD_STRUCT: {
            uint32_t repeats;
            if (UnpackResult result = ReadCount(mc, 8, count, &repeats); result != UNPACK_DONE) return result;
            // With no items the group's room in the record is left as it was, so a handler must go
            // by the count.
            if (!repeats) return UNPACK_DONE;
            mc->recvStructCount = repeats;
            mc->recvStructCmd = mc->recvCmd + 1;
            break;
        }
        default: ASSERT_SWITCH(MsgField);
        }
        ++mc->recvCmd;
    }
}
// clang-format on

// A handler's Error lines: only the first of its message id on the connection is logged, so that a server that
// repeats a refused message fills no log.
bool FirstErrorOfId(void* context) {
    MsgConn* mc = (MsgConn*)context;
    uint32_t& word = mc->refusedIds[mc->recvMsgId / 32];
    uint32_t bit = 1u << (mc->recvMsgId % 32);
    bool first = !(word & bit);
    word |= bit;
    return first;
}

} // namespace

// clang-format off
bool DispatchStream(MsgConn* mc, void* context) {
    while (mc->reader.pos < mc->reader.end || mc->reader.bits) {
        if (!mc->recvMsg) {
            uint32_t id = 0;
            if (!MsgStreamReadBits(&mc->reader, 16, 0xFFFF, &id, 4)) return true;
            mc->recvMsgId = id;
            const MsgHandlerEntry* entry = MsgChannelGetHandler(mc->channel, id);
            if (!entry) {
                LogMsgA(LOG_TYPE_ERROR, "DispatchStream: message %u has no handler", id);
                mc->error = MSGCONN_ERROR_ID;
                return false;
            }
            ASSERT(!mc->recvFieldOffset);
            ASSERT(!mc->recvFieldBytes);
            ASSERT(!mc->recvFieldMaxBytes);
            ASSERT(!mc->recvStructCount);
            MemCopy(mc->record, &id, 4);
            mc->recvPos = mc->record + 4;
            // This pointer into the channel's table is kept across reads; it holds because
            // MsgChannelRegister refuses to change a channel that a connection has acquired.
            mc->recvMsg = entry;
            mc->recvCmd = entry->msg + 1;
        }
        switch (UnpackFields(mc)) {
        case UNPACK_MORE: return true;
        case UNPACK_FAILED: return false;
        case UNPACK_DONE: break;
        }
        const MsgHandlerEntry* entry = mc->recvMsg;
        mc->recvMsg = nullptr;
        // A repeated group with items leaves 1 here, while the checks at the next message expect
        // 0.
        mc->recvStructCount = 0;
        // The filter covers the handler alone and is taken off before the failure line below is
        // logged. The connection is still used after the handler returns, so a handler must not
        // destroy it; it returns false to end it.
        LogErrorFilter outer = LogSetErrorFilter({FirstErrorOfId, mc});
        bool handled = entry->dispatch(mc->record, context);
        LogSetErrorFilter(outer);
        if (!handled) {
            LogMsg(LOG_TYPE_ERROR, u"%S - msgId = %u", "DispatchStream", mc->recvMsgId);
            mc->error = MSGCONN_ERROR_HANDLER;
            return false;
        }
    }
    return true;
}
// clang-format on
