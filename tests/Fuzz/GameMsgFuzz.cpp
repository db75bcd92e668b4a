// The game connection layer's own tables behind DispatchStream: plain bytes from a hostile game server,
// handed over in reads whose size the first input byte sets. The handlers run without an event context (their
// posts go nowhere), on a property context of their own as on the UI thread. Nothing may crash, and a failed
// dispatch ends the input.
#include <cstdint>
#include <cstdlib>

#include "Base/Rtl/Prop.h"
#include "Net/Cli/GcLocal.h"
#include "Net/Msg/MsgLocal.h"

namespace {

bool Status(void*, unsigned) {
    return true;
}

const uint8_t kNoExchange[MSG_KEY_EXCHANGE_PARAM_BYTES] = {};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = (GcGameCmdRegister(), true);
    (void)registered;
    if (!size || size > 65536) return 0;
    PropContext* property = PropContextCreate(0);
    PropContextSet(property);
    const uint8_t zero[20] = {};
    MsgConn* conn = MsgConnCreate(nullptr, MSG_PROTOCOL_GAME, Status, sizeof kNoExchange, kNoExchange, 20, zero);
    unsigned piece = 1 + data[0] % 64;
    uint8_t context[8] = {};
    for (size_t offset = 1; offset < size; offset += piece) {
        size_t bytes = size - offset < piece ? size - offset : piece;
        conn->reader.pos = data + offset;
        conn->reader.end = data + offset + bytes;
        if (!DispatchStream(conn, context)) break;
    }
    MsgConnDestroy(conn, 0, 0);
    PropContextSet(nullptr);
    PropContextDestroy(property);
    return 0;
}
