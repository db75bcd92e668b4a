/*
 * Checks a hash set of 32-bit ids kept in one array of slots, with collisions resolved by moving
 * to the next slot. The slot count is a power of two and 0 marks a free slot, so 0 can't be stored
 * as an id. Reserve sizes an empty set, while adding ids grows the table before it becomes two
 * thirds full.
 */
#include <gtest/gtest.h>

#include "Base/Services/IdCache.h"

TEST(IdCache, ReserveSizes) {
    // Twice the requested count is rounded up to a power of two: 5 gives 10 and then 16, 9 gives
    // 18 and then 32.
    const unsigned cases[][2] = {{1, 2}, {5, 16}, {8, 16}, {9, 32}};
    for (const auto& c : cases) {
        IdCache cache;
        IdCacheReserve(&cache, c[0]);
        EXPECT_EQ(cache.slots.Count(), c[1]) << c[0];
    }
    IdCache filled;
    const uint32_t id = 7;
    IdCacheAddMany(&filled, 1, &id);
    unsigned slots = filled.slots.Count();
    IdCacheReserve(&filled, 100); // only an empty set is resized
    EXPECT_EQ(filled.slots.Count(), slots);
}

TEST(IdCache, AddManyInsertsOrRebuilds) {
    uint32_t ids[11];
    for (unsigned i = 0; i < 11; ++i)
        ids[i] = 100 + 3 * i;
    IdCache direct, rebuilt;
    IdCacheReserve(&direct, 5);
    IdCacheReserve(&rebuilt, 5);
    IdCacheAddMany(&direct, 10, ids); // 3 x 10 < 2 x 16
    EXPECT_EQ(direct.slots.Count(), 16u);
    EXPECT_EQ(direct.count, 10u);
    // 3 x 11 is no longer below 2 x 16, so the table is rebuilt with 32 slots.
    IdCacheAddMany(&rebuilt, 11, ids);
    EXPECT_EQ(rebuilt.slots.Count(), 32u);
    EXPECT_EQ(rebuilt.count, 11u);
    for (uint32_t id : ids)
        EXPECT_TRUE(IdCacheContains(&rebuilt, id)) << id;
    EXPECT_FALSE(IdCacheContains(&rebuilt, 101));

    const uint32_t twice[] = {42, 42, 100};
    IdCacheAddMany(&rebuilt, 3, twice);
    // Only the first 42 is new; its repeat and the stored 100 leave the count alone.
    EXPECT_EQ(rebuilt.count, 12u);
}

TEST(IdCache, SharedHomeSlotProbesOn) {
    IdCache cache;
    IdCacheReserve(&cache, 5);
    // With 16 slots, 19 has the same home slot as 3 and moves on to slot 4.
    const uint32_t ids[] = {3, 19};
    IdCacheAddMany(&cache, 2, ids);
    EXPECT_EQ(cache.slots[3], 3u);
    EXPECT_EQ(cache.slots[4], 19u);
    EXPECT_TRUE(IdCacheContains(&cache, 3));
    EXPECT_TRUE(IdCacheContains(&cache, 19));
    // 35 also starts at slot 3; the search passes both ids and ends at the free slot 5.
    EXPECT_FALSE(IdCacheContains(&cache, 35));
    IdCacheClear(&cache);
    EXPECT_EQ(cache.slots.Count(), 16u);
    EXPECT_FALSE(IdCacheContains(&cache, 3));
    EXPECT_FALSE(IdCacheContains(&cache, 19));
}

// Single inserts are counted, grow the table and refuse 0, so what they store is found again.
TEST(IdCache, InsertCountsAndGrows) {
    IdCache cache;
    EXPECT_EQ(IdCacheInsert(&cache, 0), 0u);
    EXPECT_FALSE(IdCacheContains(&cache, 0));
    for (uint32_t id = 1; id <= 1000; ++id)
        ASSERT_EQ(IdCacheInsert(&cache, id * 16), 1u) << id;
    EXPECT_EQ(IdCacheInsert(&cache, 16), 0u);
    EXPECT_EQ(cache.count, 1000u);
    // Free slots must remain, because a search for an absent id ends only at one.
    EXPECT_LT(3 * cache.count, 2 * cache.slots.Count());
    for (uint32_t id = 1; id <= 1000; ++id)
        ASSERT_TRUE(IdCacheContains(&cache, id * 16)) << id;
    EXPECT_FALSE(IdCacheContains(&cache, 8));
    const uint32_t withZero[] = {0, 5};
    IdCacheAddMany(&cache, 2, withZero);
    EXPECT_EQ(cache.count, 1001u);
    EXPECT_FALSE(IdCacheContains(&cache, 0));
}
