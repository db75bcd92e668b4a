// The web portal's answers from a hostile portal: the whole log-in road (session, log-in or directory step,
// second factor, game accounts, token) answered by the input. The first byte picks the log-in kind; then come
// the answers, each a status letter and a body, split at zero bytes: 'B' 404, 'C' 400, 'D' 503, 'E' a request
// that failed, anything else 200. Nothing may crash or leak.
#include <cstdint>
#include <cstring>

#include "Net/Cli/GcLocal.h"
#include "Net/Cli/GcPortalForTest.h"

namespace {

// As the network client goes on: a log-in asks for the game accounts, a single account for its token.
void OnNotify(unsigned code, unsigned, const void* data) {
    if (code == PORTAL_NOTIFY_LOGIN && !((const GcPortalError*)data)->code) GcPortalRequestGameAccounts();
    if (code == PORTAL_NOTIFY_GAME_ACCOUNTS) {
        const GcPortalAccounts* accounts = (const GcPortalAccounts*)data;
        if (!accounts->error && accounts->count == 1) GcPortalRequestToken(accounts->list[0]);
    }
}

void Answer(const uint8_t* data, size_t size) {
    unsigned status = 200, failure = GC_WEB_OK;
    switch (size ? data[0] : 0) {
    case 'B': status = 404; break;
    case 'C': status = 400; break;
    case 'D': status = 503; break;
    case 'E': failure = GC_WEB_FAILED_SEND; break;
    default: break;
    }
    GcWebResponse response = {status, size ? (uint32_t)(size - 1) : 0, size ? data + 1 : data};
    IGcPortal::AnswerForTest(failure, failure ? nullptr : &response);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool opened = (IGcPortal::InitOfflineForTest(), GcPortalSetNotify(OnNotify), true);
    (void)opened;
    if (!size || size > 65536) return 0;
    switch (data[0] % 3) {
    case 0: GcPortalLogin(0, nullptr, "player", "pw", 2); break;
    case 1: GcPortalLogin(PORTAL_LOGIN_NO_SYNC, "Steam", "76561", "ticket", 6); break;
    default: GcPortalLogin(0, nullptr, "DOM\\user;x", "", 0); break;
    }
    const uint8_t* end = data + size;
    for (const uint8_t* at = data + 1; at < end && IGcPortal::IsBusyForTest();) {
        const uint8_t* stop = (const uint8_t*)memchr(at, 0, end - at);
        if (!stop) stop = end;
        Answer(at, stop - at);
        at = stop + 1;
    }
    GcPortalCancel();
    GcPortalFree();
    return 0;
}
