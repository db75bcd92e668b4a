// A message connection fed by a hostile server from its first byte on: handshake records, then whatever the
// key record lets through to the message unpacking. The first input byte sets the size of the reads. Nothing
// may crash, and a failed receive stays failed.
#include <cstdint>
#include <cstdlib>

#include "Net/Msg/Msg.h"

namespace {

bool Accept(const void*, void*) {
    return true;
}

bool Status(void*, unsigned status) {
    return status == 0;
}

// Every field type once, a group with a string and an array, and a message without fields.
const uint32_t kEvery[] = {
    0,
    MsgFieldCmd(MSG_FIELD_DWORD, 2, 0),
    MsgFieldCmd(MSG_FIELD_DWORD2, 2, 0),
    MsgFieldCmd(MSG_FIELD_DWORD3, 2, 0),
    MsgFieldCmd(MSG_FIELD_INT, 0, 3),
    MsgFieldCmd(MSG_FIELD_DATA, 0, 5),
    MsgFieldCmd(MSG_FIELD_STRING, 1, 8),
    MsgFieldCmd(MSG_FIELD_ARRAY_LENGTH, 1, 4),
    MsgFieldCmd(MSG_FIELD_VAR_DATA, 0, 0),
    MsgFieldCmd(MSG_FIELD_STRUCT, 0, 3),
    MsgFieldCmd(MSG_FIELD_INT_B, 0, 1),
    MsgFieldCmd(MSG_FIELD_STRING, 1, 4),
    MsgFieldCmd(MSG_FIELD_ARRAY_LENGTH, 2, 2),
    MsgFieldCmd(MSG_FIELD_VAR_DATA_B, 0, 0),
};
const uint32_t kBare[] = {1};
const MsgHandlerEntry kHandlers[] = {{kEvery, sizeof kEvery / 4, Accept}, {kBare, 1, Accept}};

// Version 0 exchanges nothing, so the input's key record carries the cipher key as it stands.
const uint8_t kNoExchange[MSG_KEY_EXCHANGE_PARAM_BYTES] = {};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = (MsgChannelRegister(MSG_PROTOCOL_GAME, nullptr, nullptr, 0, kHandlers, 2), true);
    (void)registered;
    if (!size || size > 65536) return 0;
    const uint8_t zero[20] = {};
    MsgConn* conn = MsgConnCreate(nullptr, MSG_PROTOCOL_GAME, Status, sizeof kNoExchange, kNoExchange, 20, zero);
    unsigned piece = 1 + data[0] % 64;
    bool failed = false;
    for (size_t offset = 1; offset < size; offset += piece) {
        unsigned bytes = size - offset < piece ? (unsigned)(size - offset) : piece;
        bool ok = MsgConnReceive(conn, data + offset, bytes, nullptr);
        if (failed && ok) abort();
        failed = !ok;
    }
    MsgConnDestroy(conn, 0, 0);
    return 0;
}
