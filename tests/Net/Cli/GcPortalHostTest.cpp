// Where the web portal may send a password in the clear: only to an address that never leaves the machine.
#include <gtest/gtest.h>

#include "Net/Cli/GcLocal.h"

TEST(GcPortalHost, OnlyLoopbackAddressesGoInTheClear) {
    const struct {
        const char* host;
        bool loopback;
    } cases[] = {
        {"127.0.0.1", true},          {"127.255.0.9", true}, {"::1", true},           {"[::1]", true},
        {"127.host.example", false}, // a name, however it starts
        {"127.0.0.1.example", false}, {"localhost", false},  {"128.0.0.1", false},    {"1270.0.0.1", false},
        {"127.0.0.256", false},       {"127.0.0", false},    {"127.0.0.1:80", false}, {"127.0.0.1 ", false},
        {"0x7f.0.0.1", false},        {"", false},           {"127.1.1.09", false},   {"127.0.0.010", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(GcPortalIsLoopback(c.host), c.loopback);
    }
}
