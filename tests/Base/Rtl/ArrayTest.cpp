#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Base/Rtl/Array.h"

struct CapacityCase {
    unsigned request;
    unsigned alloc;
    unsigned step;
    unsigned capacity;
    unsigned stepAfter;
};
constexpr CapacityCase kCapacityCases[] = {
    {5, 0, 64, 5, 64},                            // nothing yet: exactly the request
    {200, 64, 64, 200, 64},                       // at least twice the capacity: exactly the request
    {70, 2, 64, 70, 64},                          // at least the step: exactly the request
    {3, 2, 64, 4, 64},                            // below the step: doubles
    {40, 32, 64, 64, 64},                         // below the step: doubles
    {9, 8, 10, 16, 10},                           // 24-byte records: doubling goes past the step of 10
    {20, 16, 10, 26, 10},                         // then the capacity plus a step
    {195, 130, 64, 256, 64},                      // a step or more beyond the capacity: rounded up to whole steps
    {129, 128, 64, 192, 64},                      // one step more
    {1023, 960, 64, 1024, 64},                    // still below 16 steps
    {1025, 1024, 64, 1152, 128},                  // 16 steps reached: the step doubles first
    {2049, 2048, 128, 2304, 256},                 // and again
    {0xFFFFFFF0, 0x80000000, 64, 0xFFFFFFFF, 64}, // past 32 bits saturates (and then fails the size check)
};

TEST(Array, CalcCapacity) {
    for (const CapacityCase& c : kCapacityCases) {
        SCOPED_TRACE(testing::Message() << c.request << " " << c.alloc << " " << c.step);
        unsigned step = c.step;
        EXPECT_EQ(CArrayBase::CalcCapacity(c.request, c.alloc, &step), c.capacity);
        EXPECT_EQ(step, c.stepAfter);
    }
}

TEST(Array, GrowthOneElementAtATime) {
    // 1 to 64 by doubling, then steps of 64 until the count reaches 1024, of 128 until 2048, and so on.
    std::vector<unsigned> expected = {1, 2, 4, 8, 16, 32, 64};
    struct Run {
        unsigned to;
        unsigned step;
    };
    for (Run run : {Run{1024, 64}, Run{2048, 128}, Run{4096, 256}, Run{5120, 512}}) {
        while (expected.back() < run.to)
            expected.push_back(expected.back() + run.step);
    }

    TArray<uint32_t> array;
    std::vector<unsigned> seen;
    for (uint32_t i = 0; i < 5000; ++i) {
        array.Add(i);
        if (seen.empty() || seen.back() != array.Capacity()) seen.push_back(array.Capacity());
    }
    EXPECT_EQ(seen, expected);
    for (uint32_t i = 0; i < 5000; ++i)
        ASSERT_EQ(array[i], i);
}

TEST(Array, FirstGrowthStepFollowsElementSize) {
    struct Record24 {
        uint8_t bytes[24];
    };
    struct Record512 {
        uint8_t bytes[512];
    };
    EXPECT_EQ(TArray<uint8_t>().GrowthStep(), 256u);
    EXPECT_EQ(TArray<char16_t>().GrowthStep(), 128u);
    EXPECT_EQ(TArray<uint32_t>().GrowthStep(), 64u);
    EXPECT_EQ(TArray<Record24>().GrowthStep(), 10u);
    EXPECT_EQ(TArray<Record512>().GrowthStep(), 1u);
}

TEST(Array, GrowsInPlaceWhenTheBlockAllows) {
    TArray<uint8_t> array;
    array.SetCountExact(100);
    uint8_t* data = array.Ptr();
    data[0] = 0x5A;
    array.SetAllocExact(10, 1); // shrinks where it lies
    EXPECT_EQ(array.Ptr(), data);
    EXPECT_EQ(array.Capacity(), 10u);
    constexpr unsigned usable = 100;
    array.SetCount(usable); // back within the block
    EXPECT_EQ(array.Ptr(), data);
    EXPECT_EQ(array[0], 0x5A);

    // Beyond the block it moves, keeping the elements.
    for (unsigned i = 0; i < usable; ++i)
        array[i] = (uint8_t)i;
    array.SetCount(100000);
    for (unsigned i = 0; i < usable; ++i)
        ASSERT_EQ(array[i], (uint8_t)i);
}

TEST(Array, ExactAllocationClipsTheCount) {
    TArray<uint32_t> array;
    for (uint32_t i = 0; i < 10; ++i)
        array.Add(i * 3);
    array.SetAllocExact(4, 2);
    EXPECT_EQ(array.Capacity(), 4u);
    EXPECT_EQ(array.Count(), 2u);
    array.SetCount(4);
    EXPECT_EQ(array[3], 9u); // kept across the reallocation although the count was 2
    array.SetCountExact(0);
    EXPECT_EQ(array.Ptr(), nullptr);
    EXPECT_EQ(array.Capacity(), 0u);
    array.SetCountExact(3);
    EXPECT_EQ(array.Capacity(), 3u);
    EXPECT_EQ(array.Count(), 3u);
    array.SetCount(1); // shrinking the count keeps the block
    EXPECT_EQ(array.Capacity(), 3u);
}

TEST(Array, EditsKeepTheRightElements) {
    TArray<uint32_t> array;
    for (uint32_t i = 0; i < 5; ++i)
        *array.Push() = i;                    // 0 1 2 3 4
    *array.InsertAt(0) = 10;                  // 10 0 1 2 3 4
    *array.InsertAt(6) = 11;                  // 10 0 1 2 3 4 11
    *array.InsertAt(3) = 12;                  // 10 0 1 12 2 3 4 11
    array.DeleteUnordered(1);                 // 10 11 1 12 2 3 4
    array.DeleteOrdered(0);                   // 11 1 12 2 3 4
    array.DeleteUnordered(array.Count() - 1); // 11 1 12 2 3
    EXPECT_EQ(std::vector<uint32_t>(array.Ptr(), array.Term()), (std::vector<uint32_t>{11, 1, 12, 2, 3}));
    EXPECT_EQ(array.Top(), 3u);
    array.Trunc(2);
    EXPECT_EQ(array.Top(), 1u);

    TArray<char> text;
    EXPECT_EQ(text.AddBytes("abc", 3), 0u);
    EXPECT_EQ(text.AddBytes("de", 3), 3u);
    EXPECT_STREQ(text.Ptr(), "abcde");
}

TEST(Array, AddsAnElementOfItself) {
    TArray<uint64_t> array;
    array.Add(0x1122334455667788);
    for (unsigned i = 0; i < 200; ++i)
        array.Add(array[0]); // grows while reading from the old block
    for (unsigned i = 0; i < array.Count(); ++i)
        ASSERT_EQ(array[i], 0x1122334455667788u);
}

TEST(Array, FindSorted) {
    struct Record {
        uint32_t key;
        uint32_t value;
    };
    TArray<Record> array;
    for (uint32_t key : {2u, 5u, 9u, 0x80000000u})
        array.Add(Record{key, key + 1});
    struct FindCase {
        uint32_t key;
        bool found;
        unsigned index;
    };
    constexpr FindCase kCases[] = {
        {0, false, 0},          {2, true, 0},   {3, false, 1},
        {9, true, 2},           {10, false, 3}, {0x80000000, true, 3}, // keys are unsigned
        {0xFFFFFFFF, false, 4},
    };
    for (const FindCase& c : kCases) {
        SCOPED_TRACE(c.key);
        unsigned index = 99;
        Record* record = array.FindSorted(c.key, &index);
        EXPECT_EQ(index, c.index);
        ASSERT_EQ(record != nullptr, c.found);
        if (record) {
            EXPECT_EQ(record->value, c.key + 1);
        }
    }
    TArray<Record> empty;
    unsigned index = 99;
    EXPECT_EQ(empty.FindSorted(1, &index), nullptr);
    EXPECT_EQ(index, 0u);
}

TEST(ArrayDeathTest, ChecksIndicesAndCounts) {
    TArray<uint32_t> array;
    EXPECT_DEATH(array.Top(), "m_count");
    array.Add(1);
    EXPECT_DEATH(array[1], "index < m_count");
    EXPECT_DEATH(array.Trunc(2), "count <= this->m_count");
    EXPECT_DEATH(array.InsertAt(2), "index <= m_count");
    EXPECT_DEATH(array.SetAllocExact(1, 2), "count <= m_alloc");
    // 2^30 four-byte elements would wrap a 32-bit byte count.
    EXPECT_DEATH(array.SetCount(0x40000000), "bytes < MAX_ALLOC");
}
