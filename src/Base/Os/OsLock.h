// The program's two locks: the recursive critical section that guards every shared structure, and a
// reader/writer lock whose readers never enter the kernel while no writer holds or wants it.
#pragma once
#include <cstdint>

// The OS's lock records live inside the objects, but their headers stay in the OS layer: room enough for each,
// which the OS layer checks.
constexpr unsigned OS_LOCK_MUTEX_BYTES = 40;
constexpr unsigned OS_LOCK_SEMAPHORE_BYTES = 32;
constexpr unsigned OS_LOCK_CONDITION_BYTES = 48;

class CCritSect {
public:
    CCritSect();
    ~CCritSect();
    CCritSect(const CCritSect&) = delete;
    CCritSect& operator=(const CCritSect&) = delete;

    // A thread that holds it enters again and must leave as often as it entered.
    void Enter();
    void Leave();

private:
    alignas(8) unsigned char m_mutex[OS_LOCK_MUTEX_BYTES];
};

// m_status: bits 0-9 readers holding, 10-19 readers waiting, 20-29 writers waiting, 31 a writer holds.
// It may be destroyed only while nobody holds or waits for it.
class CLock {
public:
    CLock();
    ~CLock();
    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;

    void ReadLock();
    void ReadUnlock();
    // Waiting writers go before readers that arrive after them.
    void WriteLock();
    void WriteUnlock();

private:
    void WriterWait();
    uint32_t Load();
    // Compare and exchange; on failure *expected is the status seen.
    bool Swap(uint32_t* expected, uint32_t desired);
    void WriterSignal();

    uint32_t m_status; // atomic: changed only through Load and Swap
    // Waiting readers sleep here; a leaving writer posts once per reader it admits.
    alignas(8) unsigned char m_readers[OS_LOCK_SEMAPHORE_BYTES];
    // Auto-reset event on which one waiting writer sleeps; the last leaving holder sets it.
    alignas(8) unsigned char m_writerMutex[OS_LOCK_MUTEX_BYTES];
    alignas(8) unsigned char m_writerCond[OS_LOCK_CONDITION_BYTES];
    bool m_writerSignalled;
};

// Scoped holders: the lock is released on every way out of the scope.
class CCritSectScope {
public:
    explicit CCritSectScope(CCritSect& lock) : m_lock(lock) { m_lock.Enter(); }
    ~CCritSectScope() { m_lock.Leave(); }
    CCritSectScope(const CCritSectScope&) = delete;
    CCritSectScope& operator=(const CCritSectScope&) = delete;

private:
    CCritSect& m_lock;
};

class CReadScope {
public:
    explicit CReadScope(CLock& lock) : m_lock(lock) { m_lock.ReadLock(); }
    ~CReadScope() { m_lock.ReadUnlock(); }
    CReadScope(const CReadScope&) = delete;
    CReadScope& operator=(const CReadScope&) = delete;

private:
    CLock& m_lock;
};

class CWriteScope {
public:
    explicit CWriteScope(CLock& lock) : m_lock(lock) { m_lock.WriteLock(); }
    ~CWriteScope() { m_lock.WriteUnlock(); }
    CWriteScope(const CWriteScope&) = delete;
    CWriteScope& operator=(const CWriteScope&) = delete;

private:
    CLock& m_lock;
};
