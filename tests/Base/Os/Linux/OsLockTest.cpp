#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Base/Os/OsLock.h"
#include "Support/WaitUntil.h"

TEST(OsLock, CritSectIsRecursive) {
    CCritSect lock;
    std::atomic<bool> entered = false;
    lock.Enter();
    lock.Enter();
    std::thread other([&] {
        lock.Enter();
        entered = true;
        lock.Leave();
    });
    lock.Leave();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered); // still held once
    lock.Leave();
    other.join();
    EXPECT_TRUE(entered);
}

// Each reader, once in, waits for all of them to be in; with readers excluding each other they never would be,
// and each gives up after its wait.
TEST(OsLock, ReadersHoldAtOnce) {
    constexpr int kReaders = 4;
    CLock lock;
    std::atomic<int> inside = 0;
    std::atomic<int> sawAll = 0;
    std::vector<std::thread> readers;
    for (int i = 0; i < kReaders; ++i) {
        readers.emplace_back([&] {
            CReadScope scope(lock);
            ++inside;
            if (WaitUntil([&] { return inside == kReaders; })) ++sawAll;
        });
    }
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(sawAll, kReaders);
}

// Writers change two plain counters; readers must always see them equal (and the thread sanitiser sees no race).
TEST(OsLock, WritersExcludeReadersAndWriters) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 3000;
    CLock lock;
    int first = 0;
    int second = 0;
    std::atomic<int> mismatches = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                lock.WriteLock();
                ++first;
                ++second;
                lock.WriteUnlock();
            }
        });
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                lock.ReadLock();
                if (first != second) ++mismatches;
                lock.ReadUnlock();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(first, kThreads * kRounds);
}

TEST(OsLockDeathTest, ReadUnlockWithoutReadLock) {
    CLock lock;
    EXPECT_DEATH(lock.ReadUnlock(), "Assertion: CLock: reader not owned\n");
    lock.ReadLock();
    lock.ReadUnlock();
    EXPECT_DEATH(lock.ReadUnlock(), "CLock: reader not owned");
}

TEST(OsLockDeathTest, DestroyingAHeldLock) {
    EXPECT_DEATH(
        {
            CLock lock;
            lock.ReadLock();
        },
        "Assertion: !m_status\n");
}
