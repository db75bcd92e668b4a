/*
 * Checks the allocator's accounting: the bytes in use, their peak and the share of each thread
 * slot, and also a buffer shared by counted acquires. The byte counts belong to the whole process,
 * so the tests take a reading first and compare differences with it. Blocks and slots taken by a
 * test are given back before it ends, so that later tests find them free.
 */
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "SmeMemory.h"
#include "SmeRenderMemory.h"

namespace {

int64_t InUse() {
    int64_t bytes;
    SmeMemGetStats(&bytes, nullptr);
    return bytes;
}

} // namespace

TEST(SmeMemory, CountsBytesPerAllocatingThread) {
    // Id 0 stands for the calling thread, which is why the same call inside the other thread
    // yields a different slot.
    int mySlot = SmeMemThreadSlot(0);
    int64_t before = InUse();
    int64_t mine = SmeMemGetSlotBytes(mySlot);
    void* block = SME_MEM_ALLOC(100);
    ASSERT_TRUE(block);
    EXPECT_EQ(InUse(), before + 100);
    EXPECT_EQ(SmeMemGetSlotBytes(mySlot), mine + 100);

    // Freed by another thread: the slot of the allocating thread goes down, not the freeing one's.
    int otherSlot = 0;
    int64_t otherBefore = 0, otherAfter = 0;
    std::thread other([&] {
        otherSlot = SmeMemThreadSlot(0);
        otherBefore = SmeMemGetSlotBytes(otherSlot);
        SME_MEM_FREE(block);
        otherAfter = SmeMemGetSlotBytes(otherSlot);
        uint32_t id;
        SmeOsGetThreadId(&id);
        // The thread gives up its slot as its last step, after the final reading, because a
        // released slot has its counter reset.
        SmeMemThreadRelease(id);
    });
    other.join();
    EXPECT_NE(otherSlot, mySlot);
    EXPECT_EQ(otherAfter, otherBefore);
    EXPECT_EQ(SmeMemGetSlotBytes(mySlot), mine);
    EXPECT_EQ(InUse(), before);
}

TEST(SmeMemory, PeakAndClearing) {
    int64_t peakBefore;
    SmeMemGetStats(nullptr, &peakBefore);
    // Larger than the highest total so far, so this single block is bound to raise the peak.
    size_t big = (size_t)peakBefore + 4096;
    unsigned char* block = (unsigned char*)SME_MEM_CALLOC(big);
    ASSERT_TRUE(block);
    int64_t peak;
    SmeMemGetStats(nullptr, &peak);
    EXPECT_GE(peak, (int64_t)big);
    EXPECT_EQ(block[0] | block[big / 2] | block[big - 1], 0);
    SME_MEM_FREE(block);
    SmeMemGetStats(nullptr, &peak);
    EXPECT_GE(peak, (int64_t)big); // the peak stays
}

TEST(SmeMemory, ResizeKeepsContentsAndCounts) {
    int64_t before = InUse();
    char* block = (char*)SME_MEM_REALLOC(nullptr, 10); // null allocates
    ASSERT_TRUE(block);
    EXPECT_EQ(InUse(), before + 10);
    // Six bytes: the five letters and the terminator that EXPECT_STREQ relies on.
    std::memcpy(block, "sound", 6);
    block = (char*)SME_MEM_REALLOC(block, 5000);
    ASSERT_TRUE(block);
    EXPECT_STREQ(block, "sound");
    EXPECT_EQ(InUse(), before + 5000);

    // A resize that fails leaves the block and its count as they were.
    {
        SmeRenderFailAllocations failing;
        // The result is not assigned to block, since the null would lose the pointer to memory
        // that is still allocated.
        EXPECT_EQ(SME_MEM_REALLOC(block, 1 << 20), nullptr);
        EXPECT_EQ(SME_MEM_ALLOC(16), nullptr);
        EXPECT_EQ(InUse(), before + 5000);
        EXPECT_EQ(failing.Refused(), 2);
    }
    EXPECT_STREQ(block, "sound");
    SME_MEM_FREE(block);
    EXPECT_EQ(InUse(), before);
}

TEST(SmeMemory, ThreadsPastTheOwnSlotsShareSlot32) {
    // Stand-in thread ids take every free own slot, so the next thread that allocates is the 32nd.
    std::vector<uint32_t> standIns;
    // Asking for the slot of an unknown id assigns one. The loop ends at the first id that gets
    // the shared slot, and that id is not recorded because it holds no slot of its own.
    for (uint32_t id = 0x7FFF0000; SmeMemThreadSlot(id) != SME_MEM_SHARED_SLOT; ++id)
        standIns.push_back(id);
    int64_t shared = SmeMemGetSlotBytes(SME_MEM_SHARED_SLOT);
    int slot = 0;
    std::thread late([&] {
        void* block = SME_MEM_ALLOC(100);
        slot = SmeMemThreadSlot(0);
        EXPECT_EQ(SmeMemGetSlotBytes(SME_MEM_SHARED_SLOT), shared + 100);
        SME_MEM_FREE(block);
    });
    late.join();
    EXPECT_EQ(slot, SME_MEM_SHARED_SLOT);
    EXPECT_EQ(SmeMemGetSlotBytes(SME_MEM_SHARED_SLOT), shared);

    // A released slot is free again, its counter reset, for the next thread.
    for (uint32_t id : standIns)
        SmeMemThreadRelease(id);
    int reused = SmeMemThreadSlot(standIns.front());
    EXPECT_LT(reused, SME_MEM_SHARED_SLOT);
    EXPECT_EQ(SmeMemGetSlotBytes(reused), 0);
    // Gives the slot back once more, as the query above has just claimed it again.
    SmeMemThreadRelease(standIns.front());
}

TEST(SmeMemory, SharedBufferLivesUntilTheLastRelease) {
    int64_t before = InUse();
    // Starts zeroed, so the first acquire finds no buffer and allocates one.
    SmeSharedBuffer holder = {};
    void* first = SmeSharedBufferAcquire(&holder, 16384, __FILE__, __LINE__);
    void* second = SmeSharedBufferAcquire(&holder, 16384, __FILE__, __LINE__);
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    // Two acquires count as one allocation of 16384 bytes, because the second returns the existing
    // buffer.
    EXPECT_EQ(InUse(), before + 16384);
    SmeSharedBufferRelease(&holder);
    EXPECT_EQ(holder.data, first);
    EXPECT_EQ(InUse(), before + 16384);
    SmeSharedBufferRelease(&holder);
    EXPECT_EQ(holder.data, nullptr);
    EXPECT_EQ(InUse(), before);
    SmeSharedBufferRelease(&holder); // one release too many changes nothing
    EXPECT_EQ(InUse(), before);
}
