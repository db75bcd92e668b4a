/*
 * Exercises the process heap, the memory status query and the chunked block allocator. The heap
 * tests pin what callers may rely on: exact sizes, zeroing, resizing in place, and the text
 * printed when a request is too large or memory runs out. Fatal cases run in a child process, so
 * switching the heap to failure there leaves this process's heap alone. The block allocator is
 * followed chunk by chunk through its public counters.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "Base/Os/Linux/Exe/ExeHeap.h"
#include "Base/Rtl/Mem.h"

TEST(Mem, ZeroByteBlocksAreDistinct) {
    void* a = MemAlloc(0, 0, __FILE__, __LINE__);
    void* b = MemAlloc(0, 0, __FILE__, __LINE__);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    MemFree(a);
    MemFree(b);
    // Freeing null is allowed and does nothing that the test has to undo.
    MemFree(nullptr);
}

TEST(Mem, ZeroFlagClears) {
    for (unsigned bytes : {1u, 7u, 64u, 4097u}) {
        uint8_t* block = (uint8_t*)MemAlloc(bytes, MEM_ZERO, __FILE__, __LINE__);
        for (unsigned i = 0; i < bytes; ++i)
            ASSERT_EQ(block[i], 0) << bytes;
        MemFree(block);
    }
}

// The size asked for, not what the C library rounds it up to, in every build.
TEST(Mem, SizeIsWhatWasAskedFor) {
    for (unsigned bytes : {0u, 1u, 13u, 100u, 4097u}) {
        void* block = MemAlloc(bytes, 0, __FILE__, __LINE__);
        EXPECT_EQ(MemSize(block), bytes);
        block = MemRealloc(block, bytes + 3, 0, __FILE__, __LINE__);
        EXPECT_EQ(MemSize(block), bytes + 3);
        MemFree(block);
    }
    void* block = MemAlloc(100, 0, __FILE__, __LINE__);
    // Shrinking in place has to succeed at the same address, and the recorded size drops to the
    // new 60.
    ASSERT_EQ(MemRealloc(block, 60, MEM_IN_PLACE, __FILE__, __LINE__), block);
    EXPECT_EQ(MemSize(block), 60u);
    MemFree(block);
}

TEST(Mem, InPlaceNeverMoves) {
    uint8_t* block = (uint8_t*)MemAlloc(100, 0, __FILE__, __LINE__);
    std::memset(block, 0x5A, 100);
    void* same = MemRealloc(block, 50, MEM_IN_PLACE, __FILE__, __LINE__);
    EXPECT_EQ(same, block);
    // Growing to a megabyte in place may fail. Null then means that the old block is untouched and
    // still owned by the caller, so the checks and the free below go through block and not through
    // grown.
    void* grown = MemRealloc(block, 1 << 20, MEM_IN_PLACE, __FILE__, __LINE__);
    EXPECT_TRUE(grown == nullptr || grown == block);
    // Only the first 50 bytes are compared, because the shrink above gave up the rest.
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(block[i], 0x5A);
    EXPECT_GE(MemSize(block), 50u);
    MemFree(block);
}

TEST(Mem, ReallocKeepsContents) {
    // A null block makes the call a plain allocation, and MEM_ZERO applies to it.
    uint8_t* block = (uint8_t*)MemRealloc(nullptr, 16, MEM_ZERO, __FILE__, __LINE__);
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(block[i], 0);
    for (int i = 0; i < 16; ++i)
        block[i] = (uint8_t)i;
    block = (uint8_t*)MemRealloc(block, 100000, 0, __FILE__, __LINE__);
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(block[i], i);
    MemFree(block);
}

TEST(Mem, CompareIsUnsignedAndSigned) {
    const uint8_t a[] = {1, 2, 3, 0x80};
    const uint8_t b[] = {1, 2, 3, 0x01};
    // 0x80 must count as 128 and beat 0x01; as a signed char it would be -128 and lose. The result
    // is exactly 1 or -1, where the standard memcmp promises only the sign.
    EXPECT_EQ(MemCmp(a, b, 4), 1);
    EXPECT_EQ(MemCmp(b, a, 4), -1);
    EXPECT_EQ(MemCmp(a, b, 3), 0);
}

// The heap's own checks name its source under src/ and the lines reports have always carried.
TEST(MemDeathTest, MaxAllocIsFatal) {
    // The limit is exclusive, so MAX_ALLOC itself is refused. The pattern is anchored at both
    // ends: any further output, or a moved line in the heap source, fails the test.
    EXPECT_DEATH(MemAlloc(MAX_ALLOC, 0, __FILE__, __LINE__),
                 "^Assertion: bytes < MAX_ALLOC\nBase/Os/Linux/Exe/ExeHeapCliRelease\\(93\\)\n$");
    // Allocated before the death test forks, so this process still owns the block after the child
    // has died and frees it below.
    void* block = MemAlloc(4, 0, __FILE__, __LINE__);
    EXPECT_DEATH(MemRealloc(block, 0xFFFFFFFF, 0, __FILE__, __LINE__),
                 "^Assertion: bytes < MAX_ALLOC\nBase/Os/Linux/Exe/ExeHeapCliRelease\\(121\\)\n$");
    MemFree(block);
}

TEST(MemDeathTest, OutOfMemoryNamesTheCaller) {
    // The report carries the file and line passed by the caller, not those of the heap.
    EXPECT_DEATH(
        {
            ExeHeapSetFailForTest(true);
            MemAlloc(10, 0, "Caller.cpp", 77);
        },
        "Out of memory\n.*Caller\\.cpp\\(77\\)");
}

TEST(MemDeathTest, TwoThreadsOutOfMemoryReportOnce) {
    EXPECT_EXIT(
        {
            ExeHeapSetFailForTest(true);
            std::thread other([] { MemAlloc(10, 0, "Other.cpp", 1); });
            MemAlloc(10, 0, "Main.cpp", 2);
        },
        ::testing::ExitedWithCode(1), "^Assertion: Out of memory\n[^\n]*\\([12]\\)\n$");
}

// The last step lowers the address space limit in a child, since a lowered hard limit can't
// normally be raised again. Its 2^46 bytes are 2^26 megabytes, the value compared there.
TEST(Mem, MemoryStatusReadsTheMachine) {
    struct sysinfo machine;
    sysinfo(&machine);
    ExeMemoryStatus before;
    ExeGetMemoryStatus(&before);
    // sysinfo counts memory in units of mem_unit bytes. The product is formed in 64 bits before
    // the shift to megabytes, or it could overflow.
    EXPECT_EQ(before.totalPhysMb, (unsigned)(((uint64_t)machine.totalram * machine.mem_unit) >> 20));
    EXPECT_LE(before.availPhysMb, before.totalPhysMb);
    EXPECT_LT(before.availVirtualMb, before.totalVirtualMb);

    // Reserving a gigabyte of address space takes it from what is available.
    constexpr size_t kReserve = (size_t)1 << 30;
    // PROT_NONE and MAP_NORESERVE take address space without needing the memory behind it.
    void* reserve = mmap(nullptr, kReserve, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(reserve, MAP_FAILED);
    ExeMemoryStatus after;
    ExeGetMemoryStatus(&after);
    munmap(reserve, kReserve);
    EXPECT_EQ(after.totalVirtualMb, before.totalVirtualMb);
    // 2^30 bytes are 1024 megabytes; the margin leaves room for other mappings that change between
    // the two readings.
    EXPECT_NEAR((double)before.availVirtualMb - after.availVirtualMb, 1024.0, 64.0);

    // A limit on the process's address space is its total.
    EXPECT_EXIT(
        {
            rlimit limit;
            limit.rlim_cur = limit.rlim_max = (rlim_t)1 << 46;
            setrlimit(RLIMIT_AS, &limit);
            ExeMemoryStatus limited;
            ExeGetMemoryStatus(&limited);
            _exit(limited.totalVirtualMb == (1u << 26) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(BlockAlloc, ChunkSizesDouble) {
    // chunks lists how many blocks each successive chunk holds. The first chunk takes up to 256
    // bytes (64 * 4, 16 * 16, 2 * 100), the count then doubles, and the repeated last number shows
    // where the growth stops.
    struct Row {
        unsigned size;
        std::vector<unsigned> chunks;
    };
    const Row rows[] = {
        {4, {64, 128, 256, 512, 1024, 2048, 4096, 8192, 8192}},
        {16, {16, 32, 64, 128, 256, 512, 1024, 2048, 2048}},
        {100, {2, 4, 8, 16, 32, 64, 128, 256, 512, 512}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        CBlockAlloc alloc;
        alloc.Init();
        std::set<void*> seen;
        for (unsigned expected : row.chunks) {
            // Using up exactly the blocks of one chunk makes the next round's first Alloc fetch a
            // new one. An error in the count would shift every later comparison.
            for (unsigned i = 0; i < expected; ++i) {
                void* block = alloc.Alloc(row.size, __FILE__);
                // A failed insert means that a block still in use was handed out a second time.
                ASSERT_TRUE(seen.insert(block).second);
                std::memset(block, 0xCD, row.size);
            }
            EXPECT_EQ(alloc.m_nextBlocks, expected);
        }
        void* last = alloc.Alloc(row.size, __FILE__);
        alloc.Free(last);
        // A freed block is the first to be handed out again.
        EXPECT_EQ(alloc.Alloc(row.size, __FILE__), last);
        // Releases the chunks with all their blocks at once, so the pointers in seen are dangling
        // from here on.
        alloc.FreeAll();
        EXPECT_EQ(alloc.m_chunkHead, nullptr);
    }
}
