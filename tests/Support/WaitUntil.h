// Polls cond every millisecond for up to 20 seconds; true once it holds.
#pragma once
#include <chrono>
#include <thread>

template <typename Cond> bool WaitUntil(Cond cond) {
    for (int i = 0; i < 20000; ++i) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return cond();
}
