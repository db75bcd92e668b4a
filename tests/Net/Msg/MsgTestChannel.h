// A small channel for the connection tests: on the authentication protocol, one server message 7 {array length
// of at most 200 bytes, the bytes}, whose payloads and status calls land in the receive context.
#pragma once
#include <cstdint>
#include <vector>

#include "Base/Rtl/ByteOrder.h"
#include "Net/Msg/Msg.h"

constexpr uint32_t kPayloadId = 7;
constexpr unsigned kPayloadMax = 200;

struct Received {
    std::vector<std::vector<uint8_t>> payloads;
    std::vector<unsigned> statuses;
    bool statusAnswer = true; // what the status callback returns
    bool handlerAnswer = true;
};

inline bool PayloadHandler(const void* record, void* context) {
    const uint8_t* bytes = (const uint8_t*)record;
    uint32_t count = ReadLe32(bytes + 4);
    Received* received = (Received*)context;
    received->payloads.emplace_back(bytes + 8, bytes + 8 + count);
    return received->handlerAnswer;
}

inline bool StatusCallback(void* context, unsigned status) {
    Received* received = (Received*)context;
    received->statuses.push_back(status);
    return received->statusAnswer;
}

class CPayloadChannel {
public:
    CPayloadChannel() {
        static const uint32_t def[] = {kPayloadId, MsgFieldCmd(MSG_FIELD_ARRAY_LENGTH, 0, kPayloadMax),
                                       MsgFieldCmd(MSG_FIELD_VAR_DATA, 0, 0)};
        static const MsgHandlerEntry handlers[] = {{def, 3, PayloadHandler}};
        MsgChannelRegister(MSG_PROTOCOL_AUTH, nullptr, nullptr, 0, handlers, 1);
    }
    ~CPayloadChannel() { MsgChannelUnregister(MSG_PROTOCOL_AUTH, nullptr); }
    CPayloadChannel(const CPayloadChannel&) = delete;
    CPayloadChannel& operator=(const CPayloadChannel&) = delete;
};

// The plain wire form of message 7: u16 id, u16 count, the bytes.
inline std::vector<uint8_t> PayloadWire(const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> wire = {(uint8_t)kPayloadId, 0, (uint8_t)payload.size(), (uint8_t)(payload.size() >> 8)};
    wire.insert(wire.end(), payload.begin(), payload.end());
    return wire;
}
