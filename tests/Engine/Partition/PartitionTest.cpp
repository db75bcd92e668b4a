#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "Engine/Partition/Partition.h"

namespace {

struct Object {
    int id;
    PartitionEntry entry;
};

// A 6144 × 6144 map in cells of 16 tiles: 4 × 4 cells of 1536 units.
class PartitionTest : public testing::Test {
protected:
    CPartition partition;
    // Objects outlive the partition's tags: the fixture clears it before they go.
    Object objects[16] = {};

    void SetUp() override {
        partition.m_entryOffset = (uint32_t)LinkOffsetOf(&Object::entry);
        partition.m_queryMark = 0;
        partition.Create(PartitionRect{0, 0, 6144, 6144}, 16);
    }
    void TearDown() override { partition.Clear(); }

    // The cells holding the object, as (column, row).
    std::set<std::pair<unsigned, unsigned>> Cells(const Object& object) {
        std::set<std::pair<unsigned, unsigned>> cells;
        for (unsigned row = 0; row < partition.m_dims[1]; ++row) {
            for (unsigned column = 0; column < partition.m_dims[0]; ++column) {
                PartitionCell& cell = partition.m_cells[row * partition.m_dims[0] + column];
                unsigned found = 0;
                for (IPartition::Tag* tag = cell.tags.Head(); tag; tag = cell.tags.Next(tag)) {
                    if (tag->object != &object) continue;
                    ++found;
                    EXPECT_EQ(tag->column, column);
                    EXPECT_EQ(tag->row, row);
                }
                EXPECT_LE(found, 1u);
                if (found) cells.insert({column, row});
            }
        }
        unsigned listed = 0;
        for (IPartition::Tag* tag = object.entry.tags.Head(); tag; tag = object.entry.tags.Next(tag))
            ++listed;
        EXPECT_EQ(listed, cells.size());
        return cells;
    }
    static std::set<std::pair<unsigned, unsigned>> Rect(unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
        std::set<std::pair<unsigned, unsigned>> cells;
        for (unsigned row = y0; row < y1; ++row)
            for (unsigned column = x0; column < x1; ++column)
                cells.insert({column, row});
        return cells;
    }
    // The tags of the object by cell, so moves can show which tags stayed.
    static std::map<std::pair<unsigned, unsigned>, IPartition::Tag*> Tags(const Object& object) {
        std::map<std::pair<unsigned, unsigned>, IPartition::Tag*> tags;
        for (IPartition::Tag* tag = object.entry.tags.Head(); tag; tag = object.entry.tags.Next(tag))
            tags[{tag->column, tag->row}] = tag;
        return tags;
    }
};

using PartitionDeathTest = PartitionTest;

} // namespace

TEST_F(PartitionTest, GridAndCellRectangles) {
    EXPECT_EQ(partition.m_dims[0], 4u);
    EXPECT_EQ(partition.m_dims[1], 4u);
    EXPECT_EQ(partition.m_cellScale, 1.0f / 1536);
    // Row 0 is the top of the map.
    const PartitionRect& topLeft = partition.m_cells[0].rect;
    EXPECT_EQ(topLeft.x0, 0.0f);
    EXPECT_EQ(topLeft.y0, 4608.0f);
    EXPECT_EQ(topLeft.y1, 6144.0f);
    EXPECT_EQ(partition.m_cells[15].rect.x1, 6144.0f);
    EXPECT_EQ(partition.m_cells[15].rect.y0, 0.0f);

    struct Case {
        PartitionRect rect;
        PartitionCellRect cells;
    };
    const Case cases[] = {
        {{100, 100, 200, 200}, {0, 3, 1, 4}},
        {{1536, 0, 3072, 1536}, {1, 3, 2, 4}}, // edges on cell bounds take no extra cell
        {{-500, 6000, 100, 7000}, {0, 0, 1, 1}},
        {{7000, 7000, 8000, 8000}, {0, 0, 0, 0}}, // outside
        {{100, 100, 100, 200}, {0, 0, 0, 0}},     // empty
        {{0, 0, 6144, 6144}, {0, 0, 4, 4}},
    };
    for (const Case& c : cases) {
        PartitionCellRect cells = partition.GetCellRect(c.rect);
        EXPECT_EQ((std::vector<uint32_t>{cells.x0, cells.y0, cells.x1, cells.y1}),
                  (std::vector<uint32_t>{c.cells.x0, c.cells.y0, c.cells.x1, c.cells.y1}));
    }
}

// Moves touch only the cells that change; the object always has one tag in each cell it covers.
TEST_F(PartitionTest, UpdateMovesOnlyTheChangedCells) {
    Object& object = objects[0];
    EXPECT_EQ(partition.Update(&object, PartitionRect{100, 100, 3100, 3100}), 0x04030100u);
    EXPECT_EQ(Cells(object), Rect(0, 1, 3, 4));
    auto before = Tags(object);
    // One cell to the right: the shared columns keep their tags.
    partition.Update(&object, PartitionRect{1636, 100, 4636, 3100});
    EXPECT_EQ(Cells(object), Rect(1, 1, 4, 4));
    auto after = Tags(object);
    for (const auto& [cell, tag] : before) {
        if (cell.first < 1) continue;
        EXPECT_EQ(after.at(cell), tag);
    }
    // Shrinking on both sides leaves nothing outside.
    partition.UpdateCircle(&object, 2304, 2304, 100);
    EXPECT_EQ(Cells(object), Rect(1, 2, 2, 3));
    EXPECT_EQ(object.entry.rect[0], 1u);
    EXPECT_EQ(object.entry.rect[3], 3u);
    // Growing around the old rectangle, then leaving the map.
    partition.Update(&object, PartitionRect{0, 0, 6144, 6144});
    EXPECT_EQ(Cells(object), Rect(0, 0, 4, 4));
    object.entry.mark0 = 5;
    EXPECT_EQ(partition.Update(&object, PartitionRect{7000, 7000, 8000, 8000}), 0u);
    EXPECT_TRUE(Cells(object).empty());
    EXPECT_EQ(object.entry.mark0, 0xFFFFFFFFu);
    EXPECT_EQ(object.entry.rect[2], 0u);
}

// An object over several cells comes back once per cell; a stamped mark shows it once.
TEST_F(PartitionTest, QueryListsEachCell) {
    Object& wide = objects[0];
    Object& small = objects[1];
    wide.id = 1;
    small.id = 2;
    partition.Update(&wide, PartitionRect{100, 100, 3000, 4600});
    partition.Update(&small, PartitionRect{5000, 5000, 5010, 5010});
    partition.Query(PartitionCellRect{0, 0, 4, 4});
    EXPECT_EQ(partition.m_results.Count(), 7u);
    uint32_t stamp = ++partition.m_queryMark;
    std::vector<int> seen;
    for (unsigned i = 0; i < partition.m_results.Count(); ++i) {
        PartitionCell* cell = partition.m_results[i];
        for (IPartition::Tag* tag = cell->tags.Head(); tag; tag = cell->tags.Next(tag)) {
            Object* object = static_cast<Object*>(tag->object);
            if (object->entry.mark0 == stamp) continue;
            object->entry.mark0 = stamp;
            seen.push_back(object->id);
        }
    }
    EXPECT_EQ(seen, (std::vector<int>{2, 1}));
    partition.Query(PartitionCellRect{3, 3, 9, 9});
    EXPECT_EQ(partition.m_results.Count(), 0u);
    partition.Remove(&wide);
    partition.Query(PartitionCellRect{0, 0, 4, 4});
    EXPECT_EQ(partition.m_results.Count(), 1u);

    // Clearing resets every object; a later update enters it again, and creating again clears too.
    partition.Clear();
    EXPECT_EQ(small.entry.rect[2], 0u);
    EXPECT_EQ(small.entry.mark0, 0xFFFFFFFFu);
    partition.Update(&small, PartitionRect{5000, 5000, 5010, 5010});
    EXPECT_EQ(Cells(small), Rect(3, 0, 4, 1));
    partition.Create(PartitionRect{0, 0, 3072, 3072}, 32);
    EXPECT_EQ(partition.m_dims[0], 1u);
    EXPECT_TRUE(Cells(small).empty());
}

// The visible window reaches m_visRadius cells before the viewer's cell and m_visRadius - 1 after it, and takes
// the cells whose bit is set in either visibility set.
TEST_F(PartitionTest, QueryVisible) {
    // 16 × 16 cells of 2 tiles (mip level 0) over 3072 units: one chunk.
    partition.Create(PartitionRect{0, 0, 3072, 3072}, 2);
    partition.m_visRadius = 2;
    partition.m_visLevel = 0;
    for (unsigned column = 0; column < 16; ++column) {
        objects[column].id = (int)column;
        float x = 192.0f * (float)column + 96;
        partition.Update(&objects[column], PartitionRect{x - 1, 3000, x + 1, 3001}); // row 0
    }
    // Bits of the viewer's chunk start at column 12 × 16 of a 400-bit row (13 words).
    std::vector<uint32_t> set0(13 * 400, 0);
    std::vector<uint32_t> set1(13 * 400, 0);
    auto setBit = [](std::vector<uint32_t>& set, unsigned column, unsigned row) {
        unsigned bit = 192 + column;
        set[row * 13 + bit / 32] |= 1u << (bit % 32);
    };
    for (unsigned column = 3; column < 7; ++column)
        setBit(set0, column, 192);
    setBit(set1, 6, 192);
    setBit(set1, 7, 192);
    const float viewer[2] = {5 * 192 + 10, 3072 - 100};
    partition.QueryVisible(viewer, set0.data(), set1.data());
    std::vector<int> columns;
    for (unsigned i = 0; i < partition.m_results.Count(); ++i)
        columns.push_back(static_cast<Object*>(partition.m_results[i]->tags.Head()->object)->id);
    EXPECT_EQ(columns, (std::vector<int>{3, 4, 5, 6}));
    EXPECT_EQ(partition.m_results[3]->visFlags, 3u);
    EXPECT_EQ(partition.m_results[0]->visFlags, 1u);
}

TEST_F(PartitionDeathTest, Limits) {
    CPartition fresh;
    Object& object = objects[0];
    fresh.m_entryOffset = (uint32_t)LinkOffsetOf(&Object::entry);
    EXPECT_DEATH(fresh.Update(&object, PartitionRect{0, 0, 1, 1}), "m_created");
    for (unsigned tiles : {1u, 3u, 64u})
        EXPECT_DEATH(fresh.Create(PartitionRect{0, 0, 6144, 6144}, tiles), "chunkTilesXy");
    // 255 cells of 192 units on an axis are accepted, 256 are not.
    fresh.Create(PartitionRect{0, 0, 255 * 192, 192}, 2);
    EXPECT_EQ(fresh.m_dims[0], 255u);
    EXPECT_DEATH(fresh.Create(PartitionRect{0, 0, 256 * 192, 192}, 2), "m_dims\\[0\\] < 256");
}
