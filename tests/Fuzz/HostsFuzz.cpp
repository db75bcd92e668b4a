// The user folder's "hosts" file: whatever its lines hold, a lookup reads it whole and answers with IPv4 addresses
// that carry the lookup's port (the file's, or the system's own answer for "localhost", which asks no name
// server). Input: the file.
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "Base/Os/Linux/Exe/ExeAddr.h"
#include "Base/Os/OsApp.h"
#include "FuzzFile.h"

namespace {

constexpr unsigned kPort = 6112;

struct Answer {
    std::mutex lock;
    std::condition_variable done;
    bool answered = false;
};

void OnLookup(void* param, const char16_t*, unsigned count, const IoAddress* addrs) {
    Answer* answer = (Answer*)param;
    for (unsigned i = 0; i < count; ++i)
        if (addrs[i].family != IO_ADDR_FAMILY_INET || IoAddrGetPort(&addrs[i]) != kPort) abort();
    std::lock_guard<std::mutex> guard(answer->lock);
    answer->answered = true;
    answer->done.notify_one();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool set = (OsSetUserFolder(FuzzFolder().PathW()), true);
    (void)set;
    if (size > 65536) return 0;
    FuzzWriteFile("hosts", data, size);
    Answer answer;
    unsigned cancelId;
    IoAddrLookup(&cancelId, OnLookup, u"localhost", kPort, &answer);
    std::unique_lock<std::mutex> guard(answer.lock);
    answer.done.wait(guard, [&] { return answer.answered; });
    return 0;
}
