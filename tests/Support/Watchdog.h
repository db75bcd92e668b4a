// Ends the process with a message when the scope it guards has not been left within its limit: a wait whose step
// never returns (a livelock in the code under test) cannot see its own deadline, and would hang the run until
// CTest's timeout instead of failing it.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

class CWatchdog {
public:
    CWatchdog(std::chrono::seconds limit, const char* what)
        : m_thread([this, limit, what] {
              std::unique_lock<std::mutex> lock(m_lock);
              if (m_cv.wait_for(lock, limit, [this] { return m_left; })) return;
              fprintf(stderr, "%s has not returned within %lld s: it hangs\n", what, (long long)limit.count());
              fflush(stderr);
              std::abort();
          }) {}
    ~CWatchdog() {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_left = true;
        }
        m_cv.notify_one();
        m_thread.join();
    }
    CWatchdog(const CWatchdog&) = delete;
    CWatchdog& operator=(const CWatchdog&) = delete;

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_left = false;
    std::thread m_thread;
};
