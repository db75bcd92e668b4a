// The user folder's "hosts" file as the lookups read it: a line longer than a line may be is skipped whole, and
// what follows in it never passes for an entry of its own.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "Base/Os/Linux/Exe/ExeAddr.h"
#include "Base/Os/OsApp.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"

namespace {

struct Answer {
    std::mutex lock;
    std::condition_variable done;
    bool answered = false;
    std::vector<uint32_t> addrs;
};

void OnLookup(void* param, const char16_t*, unsigned count, const IoAddress* addrs) {
    Answer* answer = (Answer*)param;
    std::lock_guard<std::mutex> guard(answer->lock);
    for (unsigned i = 0; i < count; ++i)
        answer->addrs.push_back(addrs[i].addr);
    answer->answered = true;
    answer->done.notify_one();
}

std::vector<uint32_t> Lookup(const char16_t* name) {
    Answer answer;
    unsigned cancelId;
    IoAddrLookup(&cancelId, OnLookup, name, 1, &answer);
    std::unique_lock<std::mutex> guard(answer.lock);
    EXPECT_TRUE(answer.done.wait_for(guard, std::chrono::seconds(20), [&] { return answer.answered; }));
    return answer.addrs;
}

} // namespace

TEST(NetHostsFile, OverlongLineIsNoEntry) {
    char16_t folder[MAX_PATH];
    OsGetUserFolder(MAX_PATH, folder);
    char native[3 * MAX_PATH];
    StrToUtf8(native, sizeof native, folder);
    std::string path = std::string(native) + "/hosts";
    std::string kept;
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        kept = text.str();
    }
    // The name looked up is an address, which the system answers itself when the file names it nowhere.
    std::ofstream(path, std::ios::app) << "10.0.0.1 " << std::string(600, 'a') << " 10.6.6.6 10.6.6.7\n"
                                       << "10.0.0.2 listed.test\n";
    EXPECT_EQ(Lookup(u"listed.test"), std::vector<uint32_t>{0x0200000A});
    EXPECT_EQ(Lookup(u"10.6.6.7"), std::vector<uint32_t>{0x0706060A});
    std::ofstream(path) << kept;
}
