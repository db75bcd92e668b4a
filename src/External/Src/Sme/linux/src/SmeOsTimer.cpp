// Periodic timers: one thread per timer that sleeps to absolute times on the monotonic clock.
#include <atomic>
#include <cerrno>
#include <ctime>
#include <pthread.h>

#include "SmeMemory.h"
#include "SmeOs.h"
#include "SmeOsTest.h"
#include "SmeThread.h"

struct SmeOsTimer {
    SmeOsTimerCallback callback;
    void* userData;
    uint32_t periodMs;
    SmeOsThread* thread; // null for a timer a test ticks by hand
    pthread_mutex_t mutex;
    pthread_cond_t wake; // on the monotonic clock
    bool stopping;       // under the mutex
};

namespace {

constexpr uint32_t MIN_PERIOD_MS = 1;
constexpr uint32_t MAX_PERIOD_MS = 1000000;
// The nice level of a time-critical thread, applied best effort.
constexpr int TIMER_NICE = -15;

#ifdef VANDREL_TEST_HOOKS
std::atomic<bool> s_manual{false};
#else
constexpr bool s_manual = false;
#endif

void AddMs(timespec* at, uint32_t ms) {
    at->tv_sec += ms / 1000;
    at->tv_nsec += (long)(ms % 1000) * 1000000;
    if (at->tv_nsec >= 1000000000) {
        at->tv_nsec -= 1000000000;
        ++at->tv_sec;
    }
}

bool Before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

void* TimerMain(void* argument) {
    SmeOsTimer* timer = (SmeOsTimer*)argument;
    timespec due;
    clock_gettime(CLOCK_MONOTONIC, &due);
    pthread_mutex_lock(&timer->mutex);
    for (;;) {
        AddMs(&due, timer->periodMs);
        while (!timer->stopping && pthread_cond_timedwait(&timer->wake, &timer->mutex, &due) != ETIMEDOUT) {
        }
        if (timer->stopping) break;
        pthread_mutex_unlock(&timer->mutex);
        timer->callback(timer->userData);
        // A tick that ran past the next one's time drops the ticks it missed instead of running them in a burst.
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (Before(due, now)) due = now;
        pthread_mutex_lock(&timer->mutex);
    }
    pthread_mutex_unlock(&timer->mutex);
    return nullptr;
}

} // namespace

SmeResult SmeOsTimerSetEvent(uint32_t periodMs, SmeOsTimerCallback callback, void* userData, SmeOsTimer** timer) {
    if (!callback || !timer) return SME_ERR_INVALID_PARAM;
    *timer = nullptr;
    if (periodMs < MIN_PERIOD_MS || periodMs > MAX_PERIOD_MS) return SME_ERR_OUTPUT_INIT;
    SmeOsTimer* made = (SmeOsTimer*)SME_MEM_CALLOC(sizeof(SmeOsTimer));
    if (!made) return SME_ERR_OUTPUT_INIT;
    made->callback = callback;
    made->userData = userData;
    made->periodMs = periodMs;
    pthread_mutex_init(&made->mutex, nullptr);
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&made->wake, &attributes);
    pthread_condattr_destroy(&attributes);
    if (!s_manual && SmeOsThreadCreate("SME timer", TimerMain, made, TIMER_NICE, 0, 0, &made->thread) != SME_OK) {
        pthread_cond_destroy(&made->wake);
        pthread_mutex_destroy(&made->mutex);
        SME_MEM_FREE(made);
        return SME_ERR_OUTPUT_INIT;
    }
    *timer = made;
    return SME_OK;
}

SmeResult SmeOsTimerKillEvent(SmeOsTimer* timer) {
    if (!timer) return SME_ERR_INVALID_PARAM;
    pthread_mutex_lock(&timer->mutex);
    timer->stopping = true;
    pthread_cond_signal(&timer->wake);
    pthread_mutex_unlock(&timer->mutex);
    // Joins the thread: a tick in progress ends before the timer's memory goes.
    if (timer->thread) SmeOsThreadClose(timer->thread);
    pthread_cond_destroy(&timer->wake);
    pthread_mutex_destroy(&timer->mutex);
    SME_MEM_FREE(timer);
    return SME_OK;
}

#ifdef VANDREL_TEST_HOOKS
void SmeOsSetManualTimersForTest(bool manual) {
    s_manual.store(manual);
}

void SmeOsTimerTickForTest(SmeOsTimer* timer) {
    timer->callback(timer->userData);
}
#endif
