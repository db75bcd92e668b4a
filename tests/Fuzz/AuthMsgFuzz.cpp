// The authentication server's messages behind DispatchStream, over a ready session as the server's first message
// leaves it: plain bytes from a hostile server, handed over in reads whose size the first input byte sets. The
// handlers run without an event context (their posts go nowhere) and without transactions. Nothing may crash or
// leak, and a failed dispatch ends the input.
#include <cstdint>
#include <cstdlib>

#include "Net/Cli/GcLocal.h"
#include "Net/Msg/MsgLocal.h"

namespace {

bool Status(void*, unsigned) {
    return true;
}

const uint8_t kNoExchange[MSG_KEY_EXCHANGE_PARAM_BYTES] = {};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = (GcAuthCmdRegister(), true);
    (void)registered;
    if (!size || size > 65536) return 0;
    const uint8_t zero[20] = {};
    GcAuthSession session = {};
    session.connId = 1;
    session.ready = true;
    session.flags = GC_AUTH_FLAG_LOGGED_IN;
    session.msgConn = MsgConnCreate(nullptr, MSG_PROTOCOL_AUTH, Status, sizeof kNoExchange, kNoExchange, 20, zero);
    IGc::auth.session = &session;
    unsigned piece = 1 + data[0] % 64;
    for (size_t offset = 1; offset < size; offset += piece) {
        size_t bytes = size - offset < piece ? size - offset : piece;
        session.msgConn->reader.pos = data + offset;
        session.msgConn->reader.end = data + offset + bytes;
        if (!DispatchStream(session.msgConn, &session)) break;
    }
    IGc::auth.session = nullptr;
    MsgConnDestroy(session.msgConn, 0, 0);
    GcApiClearAccount();
    return 0;
}
