#include "Base/Os/OsLock.h"

#include <cerrno>

#include "Base/Rtl/Error.h"

namespace {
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
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

CCritSect::~CCritSect() {
    pthread_mutex_destroy(&m_mutex);
}

void CCritSect::Enter() {
    pthread_mutex_lock(&m_mutex);
}

void CCritSect::Leave() {
    // Leaving a section this thread does not hold is a broken lock discipline.
    int rc = pthread_mutex_unlock(&m_mutex);
    ASSERT(!rc);
}

CLock::CLock() : m_status(0), m_writerSignalled(false) {
    sem_init(&m_readers, 0, 0);
    pthread_mutex_init(&m_writerMutex, nullptr);
    pthread_cond_init(&m_writerCond, nullptr);
}

CLock::~CLock() {
    ASSERT(!m_status);
    sem_destroy(&m_readers);
    pthread_mutex_destroy(&m_writerMutex);
    pthread_cond_destroy(&m_writerCond);
}

void CLock::ReadLock() {
    uint32_t s = m_status.load();
    for (;;) {
        if (s & (LOCK_WRITER | LOCK_WRITERS_WAITING)) {
            if (m_status.compare_exchange_weak(s, s + LOCK_READER_WAITING)) {
                // The writer that admits this reader has already counted it as a holder.
                int rc;
                do
                    rc = sem_wait(&m_readers);
                while (rc && errno == EINTR);
                ASSERT(!rc);
                return;
            }
        } else if (m_status.compare_exchange_weak(s, s + 1)) {
            return;
        }
    }
}

void CLock::ReadUnlock() {
    uint32_t s = m_status.load();
    for (;;) {
        if (!(s & LOCK_READERS)) FATAL("CLock: reader not owned");
        uint32_t next = s - 1;
        if (m_status.compare_exchange_weak(s, next)) {
            if (!(next & LOCK_READERS) && (next & LOCK_WRITERS_WAITING)) WriterSignal();
            return;
        }
    }
}

void CLock::WriteLock() {
    bool counted = false;
    uint32_t s = m_status.load();
    for (;;) {
        if (!(s & (LOCK_READERS | LOCK_WRITER))) {
            uint32_t next = (counted ? s - LOCK_WRITER_WAITING : s) | LOCK_WRITER;
            if (m_status.compare_exchange_weak(s, next)) return;
        } else if (counted) {
            // A wake-up only says the lock may be free: look again.
            WriterWait();
            s = m_status.load();
        } else if (m_status.compare_exchange_weak(s, s + LOCK_WRITER_WAITING)) {
            counted = true;
            WriterWait();
            s = m_status.load();
        }
    }
}

void CLock::WriteUnlock() {
    uint32_t s = m_status.load();
    for (;;) {
        if (!(s & LOCK_WRITER)) FATAL("CLock: writer not owned");
        // Every waiting reader becomes a holder before it wakes.
        uint32_t admitted = (s & LOCK_READERS_WAITING) >> 10;
        uint32_t next = (s & ~(LOCK_WRITER | LOCK_READERS_WAITING)) + admitted;
        if (m_status.compare_exchange_weak(s, next)) {
            for (uint32_t i = 0; i < admitted; ++i) {
                bool rc = sem_post(&m_readers) == 0;
                ASSERT(rc);
            }
            if (!admitted && (next & LOCK_WRITERS_WAITING)) WriterSignal();
            return;
        }
    }
}

void CLock::WriterWait() {
    pthread_mutex_lock(&m_writerMutex);
    while (!m_writerSignalled) {
        int rc = pthread_cond_wait(&m_writerCond, &m_writerMutex);
        ASSERT(!rc);
    }
    m_writerSignalled = false;
    pthread_mutex_unlock(&m_writerMutex);
}

void CLock::WriterSignal() {
    pthread_mutex_lock(&m_writerMutex);
    m_writerSignalled = true;
    bool rc = pthread_cond_signal(&m_writerCond) == 0;
    pthread_mutex_unlock(&m_writerMutex);
    ASSERT(rc);
}
