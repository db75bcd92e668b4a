/*
 * Keeps a count of available units that threads take and give back, sleeping when none is left.
 * The counters sit in a mapped block guarded by a spin lock, while sleeping and waking go through
 * a separate event built on a mutex and condition variable. Entering takes a unit, or registers
 * with the event under the spin lock and sleeps after dropping it; leaving adds units and wakes
 * the sleepers, which then compete again. The semaphore calls at the end are thin wrappers:
 * created empty, wait takes one unit without a time limit, signal adds one.
 */
#include <cerrno>
#include <ctime>
#include <new>
#include <sys/mman.h>

#include "MeteredSection.h"
#include "SmeMemory.h"
#include "SmeOs.h"

namespace {

// The count lives in a mapped block of five words, as a named section would share it between processes.
enum SharedWord { WORD_INITIALISED, WORD_SPIN_LOCK, WORD_WAITING, WORD_AVAILABLE, WORD_MAXIMUM, WORD_COUNT };
constexpr size_t SHARED_BYTES = WORD_COUNT * sizeof(int32_t);

// Wakes every thread that registered before it was set. Registering takes the generation; a waiter sleeps
// until the generation moves on. So a set that comes between a waiter's registration and its sleep is not
// lost, which an auto-reset event would lose when two sets meet one signalled state.
struct WakeEvent {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    uint32_t generation;
};

} // namespace

struct MeteredSection {
    WakeEvent event;
    int32_t* shared;
};

namespace {

// Not recursive: a thread that already holds the lock would wait here forever. The acquire order
// pairs with the release in SpinUnlock, so the new holder sees the counters as the last one left
// them.
void SpinLock(int32_t* shared) {
    while (__atomic_exchange_n(&shared[WORD_SPIN_LOCK], 1, __ATOMIC_ACQUIRE) == 1)
        SmeOsSleep(1);
}

void SpinUnlock(int32_t* shared) {
    __atomic_exchange_n(&shared[WORD_SPIN_LOCK], 0, __ATOMIC_RELEASE);
}

bool EventInit(WakeEvent* event) {
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    // Must be the same clock EventWait reads for its deadline; being monotonic, it keeps timeouts
    // right when the wall clock is changed.
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    int failed = pthread_cond_init(&event->cond, &attributes);
    pthread_condattr_destroy(&attributes);
    if (failed) return false;
    if (pthread_mutex_init(&event->mutex, nullptr) != 0) {
        pthread_cond_destroy(&event->cond);
        return false;
    }
    event->generation = 0;
    return true;
}

void EventDestroy(WakeEvent* event) {
    pthread_cond_destroy(&event->cond);
    pthread_mutex_destroy(&event->mutex);
}

uint32_t EventRegister(WakeEvent* event) {
    pthread_mutex_lock(&event->mutex);
    uint32_t generation = event->generation;
    pthread_mutex_unlock(&event->mutex);
    return generation;
}

void EventSet(WakeEvent* event) {
    pthread_mutex_lock(&event->mutex);
    ++event->generation;
    pthread_cond_broadcast(&event->cond);
    pthread_mutex_unlock(&event->mutex);
}

// False when the time ran out first.
bool EventWait(WakeEvent* event, uint32_t registered, uint32_t timeoutMs) {
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += (long)(timeoutMs % 1000) * 1000000;
    // Keeps tv_nsec below one second, as the timed wait requires: 1500 ms from 10.7 s gives 11 s
    // plus 1200000000 ns, carried to 12 s plus 200000000 ns.
    if (deadline.tv_nsec >= 1000000000) {
        deadline.tv_nsec -= 1000000000;
        ++deadline.tv_sec;
    }
    bool woken = true;
    pthread_mutex_lock(&event->mutex);
    // The loop absorbs spurious wake-ups, since only a changed generation counts as a set.
    while (event->generation == registered) {
        if (timeoutMs == SME_WAIT_INFINITE) {
            pthread_cond_wait(&event->cond, &event->mutex);
        } else if (pthread_cond_timedwait(&event->cond, &event->mutex, &deadline) == ETIMEDOUT) {
            // A set can slip in between the timeout and retaking the mutex, so the generation
            // decides, not the error code.
            woken = event->generation != registered;
            break;
        }
    }
    pthread_mutex_unlock(&event->mutex);
    return woken;
}

} // namespace

MeteredSection* MeteredSectionCreate(int32_t initialCount, int32_t maximumCount, const char* name) {
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount || name) {
        errno = EINVAL;
        return nullptr;
    }
    MeteredSection* section = (MeteredSection*)SME_MEM_ALLOC(sizeof(MeteredSection));
    if (!section) {
        errno = ENOMEM;
        return nullptr;
    }
    if (!EventInit(&section->event)) {
        SME_MEM_FREE(section);
        errno = ENOMEM;
        return nullptr;
    }
    // Private and anonymous, so the block belongs to this process and starts zeroed. On failure
    // errno is left as mmap set it.
    void* mapped = mmap(nullptr, SHARED_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        EventDestroy(&section->event);
        SME_MEM_FREE(section);
        return nullptr;
    }
    section->shared = (int32_t*)mapped;
    section->shared[WORD_SPIN_LOCK] = 0;
    section->shared[WORD_WAITING] = 0;
    section->shared[WORD_AVAILABLE] = initialCount;
    section->shared[WORD_MAXIMUM] = maximumCount;
    __atomic_exchange_n(&section->shared[WORD_INITIALISED], 1, __ATOMIC_RELEASE);
    return section;
}

// Being woken doesn't grant a unit: the loop goes back and tests the count again, because another
// thread may have taken it first.
uint32_t MeteredSectionEnter(MeteredSection* section, uint32_t timeoutMs) {
    int32_t* shared = section->shared;
    for (;;) {
        SpinLock(shared);
        if (shared[WORD_AVAILABLE] > 0) {
            --shared[WORD_AVAILABLE];
            SpinUnlock(shared);
            return 0;
        }
        ++shared[WORD_WAITING];
        // Registered before the spin lock is dropped: a leave needs that lock, so its set must
        // come after this registration and ends the wait even if the sleep hasn't begun.
        uint32_t registered = EventRegister(&section->event);
        SpinUnlock(shared);
        if (!EventWait(&section->event, registered, timeoutMs)) return SME_WAIT_TIMEOUT;
    }
}

int MeteredSectionLeave(MeteredSection* section, int32_t count, int32_t* previousCount) {
    int32_t* shared = section->shared;
    SpinLock(shared);
    if (previousCount) *previousCount = shared[WORD_AVAILABLE];
    // Subtracting from the maximum avoids overflowing the sum. With 65535 available of 65535,
    // adding 1 tests 65535 > 65534 and is refused.
    if (count < 0 || shared[WORD_AVAILABLE] > shared[WORD_MAXIMUM] - count) {
        SpinUnlock(shared);
        errno = EINVAL;
        return 0;
    }
    shared[WORD_AVAILABLE] += count;
    // The smaller of units and waiters: 1 unit with 3 waiting gives 1. The broadcast still wakes
    // all three, and those finding no unit register again.
    int32_t handed = count < shared[WORD_WAITING] ? count : shared[WORD_WAITING];
    shared[WORD_WAITING] -= handed;
    if (handed > 0) EventSet(&section->event);
    SpinUnlock(shared);
    return 1;
}

// No thread may still be inside or waiting on the section, as its memory and event go away here.
void MeteredSectionClose(MeteredSection* section) {
    if (!section) return;
    munmap(section->shared, SHARED_BYTES);
    EventDestroy(&section->event);
    SME_MEM_FREE(section);
}

SmeResult SmeSemaphoreCreate(SmeSemaphore* semaphore) {
    if (!semaphore) return SME_ERR_INVALID_PARAM;
    *semaphore = MeteredSectionCreate(0, 65535, nullptr);
    return *semaphore ? SME_OK : SME_ERR_MEMORY;
}

SmeResult SmeSemaphoreWait(SmeSemaphore semaphore) {
    if (!semaphore || semaphore == SME_SEMAPHORE_INVALID) return SME_ERR_INVALID_PARAM;
    // The result can be ignored, since an infinite wait returns only with a unit taken.
    MeteredSectionEnter(semaphore, SME_WAIT_INFINITE);
    return SME_OK;
}

SmeResult SmeSemaphoreSignal(SmeSemaphore semaphore) {
    if (!semaphore || semaphore == SME_SEMAPHORE_INVALID) return SME_ERR_INVALID_PARAM;
    MeteredSectionLeave(semaphore, 1, nullptr);
    return SME_OK;
}

SmeResult SmeSemaphoreClose(SmeSemaphore semaphore) {
    if (!semaphore || semaphore == SME_SEMAPHORE_INVALID) return SME_ERR_INVALID_PARAM;
    MeteredSectionClose(semaphore);
    return SME_OK;
}
