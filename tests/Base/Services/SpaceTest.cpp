#include <gtest/gtest.h>

#include <cstring>

#include "Base/Services/Space.h"

// One sequence from an empty pool: the pool is process-wide and these are its only users in this binary.
TEST(Space, ReusesTheLargestSpare) {
    void* a = SpaceAlloc(1000, false);
    SpaceFree(a);
    void* b = SpaceAlloc(500, false);
    EXPECT_EQ(b, a);

    // Spares of 4096 and 100 bytes: 200 takes the larger; 8192 then grows the smaller one.
    void* big = SpaceAlloc(4096, false);
    void* small = SpaceAlloc(100, false);
    SpaceFree(big);
    SpaceFree(small);
    void* c = SpaceAlloc(200, false);
    EXPECT_EQ(c, big);
    void* d = SpaceAlloc(8192, false);
    EXPECT_NE(d, big);
    std::memset(d, 0x5A, 8192);      // the whole grown buffer is usable
    void* e = SpaceAlloc(16, false); // no spare is left
    EXPECT_NE(e, d);
    EXPECT_NE(e, c);
    SpaceFree(c);
    SpaceFree(d);
    SpaceFree(e);
    EXPECT_EQ(SpaceAlloc(8000, false), d); // the grown spare is now the largest

    // Large buffers are never kept or handed out from the spares.
    void* huge = SpaceAlloc(70000, false);
    EXPECT_NE(huge, c);
    EXPECT_NE(huge, e);
    std::memset(huge, 1, 70000);
    SpaceFree(huge);

    uint8_t* zeroed = (uint8_t*)SpaceAlloc(4000, false);
    std::memset(zeroed, 0xAB, 4000);
    SpaceFree(zeroed);
    zeroed = (uint8_t*)SpaceAlloc(3000, true);
    for (unsigned i = 0; i < 3000; ++i)
        ASSERT_EQ(zeroed[i], 0) << i;
    SpaceFree(zeroed);
    SpaceFree(d);
    SpaceFree(b);
}

TEST(Space, WordCopyRunsUpward) {
    uint32_t words[6] = {1, 2, 3, 4, 5, 6};
    WordCopy(words, words + 2, 4);
    const uint32_t expected[6] = {3, 4, 5, 6, 5, 6};
    EXPECT_EQ(std::memcmp(words, expected, sizeof words), 0);
}

TEST(SpaceDeathTest, UnknownBuffers) {
    int local = 0;
    EXPECT_DEATH(SpaceFree(&local), "space");
    EXPECT_DEATH(
        {
            void* huge = SpaceAlloc(70000, false);
            SpaceFree(huge);
            SpaceFree(huge); // freed, not kept: unknown now
        },
        "space");
    EXPECT_DEATH(SpaceAlloc(0, false), "bytes > 0");
}
