/*
 * Provides a recursive critical section and a reader-writer lock on top of pthreads. After
 * construction CLock changes its state, the single word m_status, only by compare-and-swap, so
 * taking or releasing an uncontended lock needs no pthread call. A thread that must wait first
 * adds itself to a waiting count in that word and then blocks, readers on a semaphore and writers
 * on a flag guarded by a mutex and condition. New readers queue behind waiting writers, and a
 * writer's unlock admits the queued readers before it would wake another writer.
 */
#include "Base/Os/OsLock.h"

#include <pthread.h>
#include <semaphore.h>

#include <cerrno>

#include "Base/Rtl/Error.h"

// The pthread objects live inside plain byte members, so each must fit its buffer and need no more
// than 8-byte alignment.
static_assert(sizeof(pthread_mutex_t) <= OS_LOCK_MUTEX_BYTES && alignof(pthread_mutex_t) <= 8);
static_assert(sizeof(sem_t) <= OS_LOCK_SEMAPHORE_BYTES && alignof(sem_t) <= 8);
static_assert(sizeof(pthread_cond_t) <= OS_LOCK_CONDITION_BYTES && alignof(pthread_cond_t) <= 8);

static pthread_mutex_t* Mutex(unsigned char* storage) {
    return reinterpret_cast<pthread_mutex_t*>(storage);
}
static sem_t* Semaphore(unsigned char* storage) {
    return reinterpret_cast<sem_t*>(storage);
}
static pthread_cond_t* Condition(unsigned char* storage) {
    return reinterpret_cast<pthread_cond_t*>(storage);
}

namespace {
// m_status packs three ten-bit counts and a flag: holding readers in bits 0 to 9, waiting readers
// in 10 to 19, waiting writers in 20 to 29, the holding writer in bit 31. A count past 1023 would
// carry into the next field.
constexpr uint32_t LOCK_READERS = 0x3FF;
constexpr uint32_t LOCK_READER_WAITING = 0x400;
constexpr uint32_t LOCK_READERS_WAITING = 0x3FF << 10;
constexpr uint32_t LOCK_WRITER_WAITING = 0x100000;
constexpr uint32_t LOCK_WRITERS_WAITING = 0x3FF << 20;
constexpr uint32_t LOCK_WRITER = 0x80000000;
} // namespace

CCritSect::CCritSect() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // The owning thread may enter again, and must leave as many times as it entered.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(Mutex(m_mutex), &attr);
    pthread_mutexattr_destroy(&attr);
}

CCritSect::~CCritSect() {
    pthread_mutex_destroy(Mutex(m_mutex));
}

void CCritSect::Enter() {
    pthread_mutex_lock(Mutex(m_mutex));
}

void CCritSect::Leave() {
    // Leaving a section this thread does not hold is a broken lock discipline.
    int rc = pthread_mutex_unlock(Mutex(m_mutex));
    ASSERT(!rc);
}

CLock::CLock() : m_status(0), m_writerSignalled(false) {
    // Count 0 blocks a reader until a writer's unlock posts; a post that comes before the wait is
    // kept.
    sem_init(Semaphore(m_readers), 0, 0);
    pthread_mutex_init(Mutex(m_writerMutex), nullptr);
    pthread_cond_init(Condition(m_writerCond), nullptr);
}

uint32_t CLock::Load() {
    return __atomic_load_n(&m_status, __ATOMIC_SEQ_CST);
}

// The weak exchange may fail spuriously. Any failure stores the current status in expected, so
// callers retry without another Load.
bool CLock::Swap(uint32_t* expected, uint32_t desired) {
    return __atomic_compare_exchange_n(&m_status, expected, desired, true, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

CLock::~CLock() {
    ASSERT(!m_status);
    sem_destroy(Semaphore(m_readers));
    pthread_mutex_destroy(Mutex(m_writerMutex));
    pthread_cond_destroy(Condition(m_writerCond));
}

void CLock::ReadLock() {
    uint32_t s = Load();
    for (;;) {
        if (s & (LOCK_WRITER | LOCK_WRITERS_WAITING)) {
            if (Swap(&s, s + LOCK_READER_WAITING)) {
                // The writer that admits this reader has already counted it as a holder.
                int rc;
                do
                    rc = sem_wait(Semaphore(m_readers));
                while (rc && errno == EINTR);
                ASSERT(!rc);
                return;
            }
        } else if (Swap(&s, s + 1)) {
            return;
        }
    }
}

void CLock::ReadUnlock() {
    uint32_t s = Load();
    for (;;) {
        if (!(s & LOCK_READERS)) FATAL("CLock: reader not owned");
        uint32_t next = s - 1;
        if (Swap(&s, next)) {
            if (!(next & LOCK_READERS) && (next & LOCK_WRITERS_WAITING)) WriterSignal();
            return;
        }
    }
}

void CLock::WriteLock() {
    bool counted = false;
    uint32_t s = Load();
    for (;;) {
        if (!(s & (LOCK_READERS | LOCK_WRITER))) {
            // A counted writer gives up its waiting count in the same swap that takes the lock:
            // 0x00100000 becomes 0x80000000.
            uint32_t next = (counted ? s - LOCK_WRITER_WAITING : s) | LOCK_WRITER;
            if (Swap(&s, next)) return;
        } else if (counted) {
            // A wake-up only says the lock may be free: look again.
            WriterWait();
            s = Load();
        } else if (Swap(&s, s + LOCK_WRITER_WAITING)) {
            counted = true;
            WriterWait();
            s = Load();
        }
    }
}

void CLock::WriteUnlock() {
    uint32_t s = Load();
    for (;;) {
        if (!(s & LOCK_WRITER)) FATAL("CLock: writer not owned");
        // Every waiting reader becomes a holder before it wakes.
        uint32_t admitted = (s & LOCK_READERS_WAITING) >> 10;
        // For example 0x80100800, a writer holding with one writer and two readers waiting,
        // becomes 0x00100002; the last of those readers to unlock then signals the writer.
        uint32_t next = (s & ~(LOCK_WRITER | LOCK_READERS_WAITING)) + admitted;
        if (Swap(&s, next)) {
            for (uint32_t i = 0; i < admitted; ++i) {
                bool rc = sem_post(Semaphore(m_readers)) == 0;
                ASSERT(rc);
            }
            if (!admitted && (next & LOCK_WRITERS_WAITING)) WriterSignal();
            return;
        }
    }
}

void CLock::WriterWait() {
    pthread_mutex_lock(Mutex(m_writerMutex));
    // The flag keeps a signal sent before this wait began and filters out spurious wake-ups.
    while (!m_writerSignalled) {
        int rc = pthread_cond_wait(Condition(m_writerCond), Mutex(m_writerMutex));
        ASSERT(!rc);
    }
    m_writerSignalled = false;
    pthread_mutex_unlock(Mutex(m_writerMutex));
}

void CLock::WriterSignal() {
    pthread_mutex_lock(Mutex(m_writerMutex));
    m_writerSignalled = true;
    bool rc = pthread_cond_signal(Condition(m_writerCond)) == 0;
    pthread_mutex_unlock(Mutex(m_writerMutex));
    ASSERT(rc);
}
