// Stand-ins that hold the network layer's work in flight: a lookup thread kept busy, and a listener that
// never accepts.
#pragma once
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>

#include "Base/Os/Linux/Exe/ExeAddr.h"

// Holds the lookup thread in a lookup of its own until released, so a lookup queued behind it stays in flight.
class CLookupBlocker {
public:
    CLookupBlocker() {
        unsigned cancelId;
        IoAddrLookup(&cancelId, Proc, u"blocker", 1, this);
        m_entered.get_future().wait();
    }
    ~CLookupBlocker() { Release(); }
    void Release() {
        if (!m_released.exchange(true)) m_release.set_value();
    }

private:
    static void Proc(void* param, const char16_t*, unsigned, const IoAddress*) {
        CLookupBlocker* blocker = (CLookupBlocker*)param;
        blocker->m_entered.set_value();
        blocker->m_release.get_future().wait();
    }
    std::promise<void> m_entered;
    std::promise<void> m_release;
    std::atomic<bool> m_released{false};
};

// A listener whose accept queue is full: a connect to it stays in flight until it is cancelled.
class CHeldListener {
public:
    CHeldListener() {
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof addr;
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_EQ(bind(m_listener, (sockaddr*)&addr, sizeof addr), 0);
        EXPECT_EQ(listen(m_listener, 0), 0);
        EXPECT_EQ(getsockname(m_listener, (sockaddr*)&addr, &size), 0);
        m_filler = socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_EQ(connect(m_filler, (sockaddr*)&addr, sizeof addr), 0);
        m_port = ntohs(addr.sin_port);
    }
    ~CHeldListener() {
        close(m_filler);
        close(m_listener);
    }
    uint16_t Port() const { return m_port; }

private:
    int m_listener;
    int m_filler;
    uint16_t m_port;
};
