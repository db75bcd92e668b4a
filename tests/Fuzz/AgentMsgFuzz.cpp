// The agents' 18 server messages from a hostile game server, as the message layer hands them over (each field no
// wider than the wire carries it), with frames of the display clock between them, on an agent engine of its own.
// A step is a selector byte and the bytes of its fields. Selector bits 0-4: message 30 + n for n below 18, else a
// frame of the next two bytes' milliseconds; bit 5 keeps the agent id below 8, so later commands meet the agents
// that earlier creations made; bit 6 reads every float from two bytes (a quarter unit each, signed), so points
// land in the world. Nothing may be fatal, and the engine leaves nothing behind.
#include <cstdint>
#include <cstring>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Agent/AgentLocal.h"
#include "Net/Msg/MsgLocal.h"

namespace {

constexpr unsigned MESSAGES = 18;
constexpr unsigned SMALL_ID = 0x20;
constexpr unsigned NEAR_FLOATS = 0x40;

struct Input {
    const uint8_t* at;
    const uint8_t* end;
    // Up to bytes of the input, little-endian; false once it ran out.
    bool Take(unsigned bytes, uint32_t* value) {
        if ((size_t)(end - at) < bytes) return false;
        *value = 0;
        for (unsigned i = 0; i < bytes; ++i)
            *value |= (uint32_t)at[i] << (8 * i);
        at += bytes;
        return true;
    }
};

// The record of one definition's fields; false once the input ran out.
bool Fill(const MsgHandlerEntry* entry, unsigned selector, Input* input, uint8_t* record) {
    unsigned word = 0;
    WriteLe32(record, entry->msg[0]);
    for (unsigned field = 1; field < entry->count; ++field) {
        uint32_t cmd = entry->msg[field];
        bool integer = MSG_FIELD_TYPE_GET(cmd) == MSG_FIELD_INT;
        unsigned words = MSG_FIELD_TYPE_GET(cmd) == MSG_FIELD_DWORD2 ? 2 : 1;
        for (unsigned i = 0; i < words; ++i) {
            uint32_t value;
            if (integer) {
                if (!input->Take(MSG_FIELD_COUNT_GET(cmd), &value)) return false;
            } else if (selector & NEAR_FLOATS) {
                if (!input->Take(2, &value)) return false;
                float near = (float)(int16_t)value * 0.25f;
                std::memcpy(&value, &near, 4);
            } else if (!input->Take(4, &value)) {
                return false;
            }
            WriteLe32(record + 4 * ++word, value);
        }
    }
    if (selector & SMALL_ID) WriteLe32(record + 4, ReadLe32(record + 4) % 8);
    return true;
}

void Factory(AgentId, unsigned, unsigned, AgentNotifyProc* callback, void** object, float*, unsigned*) {
    static int s_object;
    *callback = [](const AgentNotify*) {};
    *object = &s_object;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = (AgentMsgRegister(), true);
    (void)registered;
    if (size > 65536) return 0;
    PropContext* property = PropContextCreate(0);
    PropContextSet(property);
    for (unsigned def = 1; def < AGENT_MAX_DEF_COUNT; ++def)
        AgentDefSetFactory(def, Factory);
    AgentSetWorldDims(0, 0, 6144, 6144);
    unsigned maxBytes;
    MsgChannel* channel = MsgChannelAcquire(MSG_PROTOCOL_GAME, nullptr, &maxBytes);
    Input input = {data, data + size};
    static uint8_t record[MSG_MAX_BUFFER_SIZE];
    uint32_t selector;
    while (input.Take(1, &selector)) {
        unsigned kind = selector & 0x1F;
        if (kind >= MESSAGES) {
            uint32_t elapsed;
            if (!input.Take(2, &elapsed)) break;
            AgentAdvanceTime(elapsed);
            continue;
        }
        const MsgHandlerEntry* entry = MsgChannelGetHandler(channel, IAgent::AGENT_SMSG_TIME_ADVANCE + kind);
        if (!Fill(entry, selector, &input, record)) break;
        if (!entry->dispatch(record, nullptr)) __builtin_trap(); // the connection ends for no agent message
    }
    MsgChannelRelease(channel);
    AgentClearAll(true);
    PropContextSet(nullptr);
    PropContextDestroy(property);
    return 0;
}
