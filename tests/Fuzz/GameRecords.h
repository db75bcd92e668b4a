// Random well-framed game records for the game-state fuzz targets: the input picks rows of a module's tables
// and the values of their fields, packed as the server would (counts within their bounds), so every handler
// meets random ids, counts and indexes; most numbers are small, so what an earlier record created is named
// again. DispatchGameWire runs them through DispatchStream on a connection of their own.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Net/Cli/GcLocal.h"
#include "Net/Msg/MsgLocal.h"

class CGameRecords {
public:
    CGameRecords(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool More() const { return m_pos < m_size; }

    // One record of a definition, on the wire.
    void Put(const uint32_t* cmds, unsigned count) {
        Bytes(cmds[0], 2);
        Fields(cmds, count, 1);
    }
    const std::vector<uint8_t>& Wire() const { return m_wire; }
    uint32_t Next() {
        uint32_t word = 0;
        for (unsigned i = 0; i < 4; ++i)
            word = word << 8 | (m_pos < m_size ? m_data[m_pos++] : 0);
        return word;
    }

private:
    // Small numbers name what the inventory holds; the rest is whatever the input says.
    uint32_t Value() {
        uint32_t word = Next();
        return word >> 30 ? word : word % 24;
    }
    void Bytes(uint32_t value, unsigned bytes) {
        for (unsigned i = 0; i < bytes; ++i)
            m_wire.push_back((uint8_t)(value >> (8 * i)));
    }
    void Fields(const uint32_t* cmds, unsigned count, unsigned first) {
        uint32_t varBytes = 0;
        for (unsigned i = first; i < count; ++i) {
            unsigned n = MSG_FIELD_COUNT_GET(cmds[i]);
            switch (MSG_FIELD_TYPE_GET(cmds[i])) {
            case MSG_FIELD_INT:
            case MSG_FIELD_INT_B: Bytes(Value(), n); break;
            case MSG_FIELD_DWORD:
            case MSG_FIELD_DWORD_B: Bytes(Value(), 4); break;
            case MSG_FIELD_DWORD2:
                Bytes(Value(), 4);
                Bytes(Value(), 4);
                break;
            case MSG_FIELD_DWORD3:
                for (unsigned w = 0; w < 3; ++w)
                    Bytes(Value(), 4);
                break;
            case MSG_FIELD_DATA:
            case MSG_FIELD_DATA_B:
                for (unsigned b = 0; b < n; ++b)
                    Bytes(Value(), 1);
                break;
            case MSG_FIELD_STRING: {
                unsigned chars = Next() % n;
                Bytes(chars, 2);
                for (unsigned c = 0; c < chars; ++c)
                    Bytes(Next(), 2);
                break;
            }
            case MSG_FIELD_ARRAY_LENGTH: {
                unsigned elements = Next() % (n + 1);
                varBytes = elements << MSG_FIELD_INDEX_GET(cmds[i]);
                Bytes(elements, 2);
                break;
            }
            case MSG_FIELD_VAR_DATA:
            case MSG_FIELD_VAR_DATA_B:
                for (unsigned b = 0; b < varBytes; ++b)
                    Bytes(Value(), 1);
                break;
            case MSG_FIELD_STRUCT: {
                unsigned items = Next() % (n + 1);
                Bytes(items, 1);
                for (unsigned item = 0; item < items; ++item)
                    Fields(cmds, count, i + 1);
                return;
            }
            default: abort(); // the tables use no other field
            }
        }
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    std::vector<uint8_t> m_wire;
};

// The records on a connection of their own, on the calling thread's property context; false when a well-framed
// record failed the connection.
inline bool DispatchGameWire(const std::vector<uint8_t>& wire) {
    static const uint8_t s_noExchange[MSG_KEY_EXCHANGE_PARAM_BYTES] = {};
    const uint8_t zero[20] = {};
    MsgConn* conn = MsgConnCreate(
        nullptr, MSG_PROTOCOL_GAME, [](void*, unsigned) { return true; }, sizeof s_noExchange, s_noExchange, 20, zero);
    uint8_t context[8] = {};
    conn->reader.pos = wire.data();
    conn->reader.end = wire.data() + wire.size();
    bool handled = DispatchStream(conn, context);
    MsgConnDestroy(conn, 0, 0);
    return handled;
}

// The same on a new property context (an interactive one, as the UI thread's) with the game's clock. start runs on
// it before the records, stop after them.
inline bool DispatchGameRecords(const std::vector<uint8_t>& wire, void (*start)() = nullptr, void (*stop)() = nullptr) {
    PropContext* property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(property);
    TimeContextSetRealTime(0x01D0000000000000, 1000); // the game's clock, as the event system sets it
    if (start) start();
    bool handled = DispatchGameWire(wire);
    if (stop) stop();
    PropContextSet(nullptr);
    PropContextDestroy(property);
    return handled;
}
