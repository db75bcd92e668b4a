#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Str.h"
#include "Net/Msg/MsgLocal.h"

namespace {

constexpr uint32_t MSG_ID_CLIENT_BIT = 0x8000; // set on every id the client sends

[[noreturn]] void DefErr(unsigned msgId) {
    char text[32];
    StrPrintfA(text, sizeof text, "MsgDefErr: %u", msgId);
    ErrorAssert(text, __FILE__, __LINE__);
}

void WriteWord(MsgConn* mc, uint32_t value, unsigned bytes) {
    uint8_t le[4];
    WriteLe32(le, value);
    MsgConnWrite(mc, le, bytes);
}

// Field values from the record that the definition lays out. Every read is checked against the record's
// size first, so a record too short for its definition never reads past its end.
class CRecordSource {
public:
    CRecordSource(unsigned msgId, const void* record, unsigned bytes)
        : m_msgId(msgId), m_pos((const uint8_t*)record + sizeof(dword)), m_end((const uint8_t*)record + bytes) {}

    uint32_t Word() { return ReadLe32(Take(sizeof(dword))); }
    // clang-format off
    uint32_t ArrayLength(const uint32_t* cmd) {
        uint32_t varBytes = Word();
        uint32_t maxVarBytes = MSG_FIELD_COUNT_GET(*cmd);
        ASSERT(varBytes <= maxVarBytes);
        return varBytes;
    }
    // clang-format on
    const uint8_t* Bytes(unsigned, unsigned room) { return Take(room); }
    // The characters before the terminator, at most count.
    const uint8_t* String(unsigned count, unsigned* chars) {
        const uint8_t* str = Take(count * sizeof(wchar));
        unsigned n = 0;
        while (n < count && ReadLe16(str + n * sizeof(wchar)))
            ++n;
        *chars = n;
        return str;
    }
    void GroupBegin(unsigned maxCount) {
        m_groupStart = m_pos;
        m_groupMax = maxCount;
    }
    // The record holds maxCount item slots, of which repeats were sent.
    void GroupEnd(unsigned repeats) {
        unsigned itemBytes = (unsigned)(m_pos - m_groupStart) / repeats;
        m_pos = m_groupStart;
        Take(m_groupMax * itemBytes);
    }
    // An empty group ends packing early, so the record's size is not checked then.
    void Finish(bool emptyGroup) {
        if (!emptyGroup && m_pos != m_end) DefErr(m_msgId);
    }

private:
    const uint8_t* Take(unsigned bytes) {
        if (bytes > (size_t)(m_end - m_pos)) DefErr(m_msgId);
        const uint8_t* at = m_pos;
        m_pos += bytes;
        return at;
    }

    unsigned m_msgId;
    const uint8_t* m_pos;
    const uint8_t* m_end;
    const uint8_t* m_groupStart = nullptr;
    unsigned m_groupMax = 0;
};

// Field values from the argument words; blocks and strings are pointers.
class CArgsSource {
public:
    CArgsSource(unsigned msgId, const MsgArg* words, unsigned count)
        : m_msgId(msgId), m_pos(words + 1), m_end(words + count) {}

    uint32_t Word() { return (uint32_t)*Next(); }
    // clang-format off
    uint32_t ArrayLength(const uint32_t* cmd) {
        const MsgArg* msg = Next();
        ASSERT(*msg <= MSG_FIELD_COUNT_GET(*cmd));
        return (uint32_t)*msg;
    }
    // clang-format on
    const uint8_t* Bytes(unsigned bytes, unsigned) {
        const uint8_t* data = (const uint8_t*)*Next();
        ASSERT(data || !bytes);
        return data;
    }
    const uint8_t* String(unsigned, unsigned* chars) {
        const char16_t* str = (const char16_t*)*Next();
        ASSERT(str);
        *chars = StrLen(str);
        return (const uint8_t*)str;
    }
    void GroupBegin(unsigned) {}
    void GroupEnd(unsigned) {}
    // Every word is used, also when an empty group ends packing early.
    void Finish(bool) {
        if (m_pos != m_end) DefErr(m_msgId);
    }

private:
    const MsgArg* Next() {
        if (m_pos == m_end) DefErr(m_msgId);
        return m_pos++;
    }

    unsigned m_msgId;
    const MsgArg* m_pos;
    const MsgArg* m_end;
};

// clang-format off
template <typename Source> void Pack(MsgConn* mc, unsigned msgId, Source* src) {
    const MsgSendEntry* sendMsg = MsgChannelGetSendMsg(mc->channel, msgId);
    WriteWord(mc, (msgId & 0xFFFF) | MSG_ID_CLIENT_BIT, 2);
    const uint32_t* end = sendMsg->msg + sendMsg->count;
    const uint32_t* group = nullptr;
    unsigned structCount = 0;
    unsigned repeatsLeft = 0;
    unsigned varBytes = 0; // set by an array length for the variable block after it
    unsigned varRoom = 0;
    for (const uint32_t* cmd = sendMsg->msg + 1;; ++cmd) {
        if (cmd == end) {
            if (!group) break;
            if (--repeatsLeft) {
                cmd = group + 1;
            } else {
                src->GroupEnd(structCount);
                break;
            }
        }
        unsigned count = MSG_FIELD_COUNT_GET(*cmd);
        switch (MSG_FIELD_TYPE_GET(*cmd)) {
        case MSG_FIELD_DWORD:
        case MSG_FIELD_DWORD_B: WriteWord(mc, src->Word(), 4); break;
        case MSG_FIELD_DWORD2:
            for (unsigned i = 0; i < 2; ++i)
                WriteWord(mc, src->Word(), 4);
            break;
        case MSG_FIELD_DWORD3:
            for (unsigned i = 0; i < 3; ++i)
                WriteWord(mc, src->Word(), 4);
            break;
        case MSG_FIELD_INT:
        case MSG_FIELD_INT_B: WriteWord(mc, src->Word(), count); break;
        case MSG_FIELD_DATA:
        case MSG_FIELD_DATA_B: MsgConnWrite(mc, src->Bytes(count, count), count); break;
        case MSG_FIELD_ARRAY_LENGTH: {
            uint32_t elements = src->ArrayLength(cmd);
            WriteWord(mc, elements, 2);
            varBytes = elements << MSG_FIELD_INDEX_GET(*cmd);
            varRoom = count << MSG_FIELD_INDEX_GET(*cmd);
            break;
        }
        case MSG_FIELD_VAR_DATA:
        case MSG_FIELD_VAR_DATA_B: MsgConnWrite(mc, src->Bytes(varBytes, varRoom), varBytes); break;
        case MSG_FIELD_STRING: {
            unsigned strLen;
            const uint8_t* str = src->String(count, &strLen);
            ASSERT(strLen < MSG_FIELD_COUNT_GET(*cmd));
            WriteWord(mc, strLen, 2);
            MsgConnWrite(mc, str, strLen * sizeof(wchar));
            break;
        }
        case MSG_FIELD_STRUCT:
            structCount = src->Word();
            ASSERT(structCount <= MSG_FIELD_COUNT_GET(*cmd));
            WriteWord(mc, structCount, 1);
            if (!structCount) {
                src->Finish(true);
                return;
            }
            group = cmd;
            repeatsLeft = structCount;
            src->GroupBegin(count);
            break;
        default: ASSERT_SWITCH(*cmd);
        }
    }
    src->Finish(false);
}
// clang-format on

// The queue flushes the connections in the order of their last sends.
void QueueMoveToTail(MsgConn* conn) {
    if (!conn->queue) return;
    conn->queue->waiting.Link(conn, LIST_LINK_BEFORE, nullptr);
}

} // namespace

// clang-format off
void MsgConnSend(MsgConn* conn, unsigned bytes, const void* record) {
    ASSERT(conn);
    ASSERT(record);
    ASSERT(bytes >= sizeof(dword));
    // clang-format on
    if (conn->mode != MSGCONN_MODE_ENCRYPTED) return; // nothing can be sent before the key record
    uint32_t msgId = ReadLe32(record);
    CRecordSource src(msgId, record, bytes);
    Pack(conn, msgId, &src);
    QueueMoveToTail(conn);
}

void MsgConnSendArgs(MsgConn* conn, const MsgArg* words, unsigned count) {
    ASSERT(conn);
    ASSERT(words);
    ASSERT(count);
    if (conn->mode != MSGCONN_MODE_ENCRYPTED) return;
    uint32_t msgId = (uint32_t)words[0];
    CArgsSource src(msgId, words, count);
    Pack(conn, msgId, &src);
    QueueMoveToTail(conn);
}
