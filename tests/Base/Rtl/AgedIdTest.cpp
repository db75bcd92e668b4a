#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Base/Rtl/AgedId.h"

namespace {

TEST(AgedIdTest, FreedIdIsRefusedAfterItsSlotServesAnotherObject) {
    CAgedIds ids;
    int first = 0, second = 0;
    uint32_t firstId = ids.Add(&first);
    ASSERT_NE(firstId, 0u);
    EXPECT_NE(AgedIdSlot(firstId), 0u); // tables by slot keep entry 0 for none
    EXPECT_EQ(ids.Find(firstId), &first);
    EXPECT_EQ(ids.Free(firstId), &first);
    EXPECT_EQ(ids.Find(firstId), nullptr);
    EXPECT_EQ(ids.Free(firstId), nullptr);

    // The only free slot is taken again, at the same address too.
    uint32_t secondId = ids.Add(&first);
    uint32_t thirdId = ids.Add(&second);
    EXPECT_NE(secondId, firstId);
    EXPECT_EQ(ids.Find(firstId), nullptr);
    EXPECT_EQ(ids.Find(secondId), &first);
    EXPECT_EQ(ids.Find(thirdId), &second);
    EXPECT_EQ(ids.Find(0), nullptr);
    EXPECT_EQ(ids.Find(thirdId + 1), nullptr);
    EXPECT_EQ(ids.Find(0xFFFF0000u | 0x1234), nullptr);
}

TEST(AgedIdTest, SlotsAreReusedAsLateAsPossible) {
    CAgedIds ids;
    std::vector<int> objects(300);
    std::vector<uint32_t> live;
    for (int& object : objects)
        live.push_back(ids.Add(&object));
    uint32_t stale = live[5];
    ids.Free(stale);
    for (unsigned i = 6; i < 280; ++i)
        ids.Free(live[i]);
    // Every other freed slot is taken before the first freed one comes back.
    for (unsigned i = 6; i < 280; ++i) {
        uint32_t id = ids.Add(&objects[i]);
        EXPECT_EQ(ids.Find(id), &objects[i]);
        EXPECT_EQ(ids.Find(stale), nullptr);
    }
    EXPECT_EQ(ids.Find(live[299]), &objects[299]);
}

// Readers on other threads get either null or the very object added with the id, never the object that took
// over its slot.
TEST(AgedIdTest, LookupsWhileOtherThreadsAddAndFree) {
    CAgedIds ids;
    constexpr int kSlots = 64;
    int cells[kSlots][2];
    // The id and the cell (0 or 1) it was added with, published together.
    std::atomic<uint64_t> published[kSlots];
    for (int i = 0; i < kSlots; ++i)
        published[i] = ids.Add(&cells[i][0]);
    std::atomic<bool> stop{false};
    std::atomic<unsigned> wrong{0}, found{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 6; ++t) {
        readers.emplace_back([&] {
            while (!stop) {
                for (int i = 0; i < kSlots; ++i) {
                    uint64_t entry = published[i].load();
                    void* object = ids.Find((uint32_t)entry);
                    if (object) ++found;
                    if (object && object != &cells[i][entry >> 32]) ++wrong;
                }
            }
        });
    }
    std::vector<std::thread> writers;
    for (int t = 0; t < 2; ++t) {
        writers.emplace_back([&, t] {
            for (int round = 1; round <= 2000; ++round) {
                for (int i = t; i < kSlots; i += 2) {
                    uint64_t old = published[i].load();
                    EXPECT_EQ(ids.Free((uint32_t)old), &cells[i][old >> 32]);
                    uint64_t cell = round & 1;
                    published[i] = cell << 32 | ids.Add(&cells[i][cell]);
                }
            }
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    stop = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(wrong.load(), 0u);
    EXPECT_GT(found.load(), 0u);
}

} // namespace
