/*
 * Checks the small helpers that turn stored model data into engine form: the maps from file codes
 * to engine codes, the string table reader and the range sort. The tests call them directly on
 * literal values and byte arrays, without a model file.
 */
#include <algorithm>
#include <random>

#include "Engine/Model/ModelTest.h"

namespace {

TEST(ModelFileRead, StoredCodesConvert) {
    struct Flags {
        uint32_t file, engine;
    };
    // 0x5 gives 0x9 and 0x9 gives 0x21, but 0x4 and 0x8 together, as in 0xC, cancel to 0.
    const Flags textureFlags[] = {
        {0x3, 0},      {0x41, 0x800},  {0x5, 0x9},
        {0xC, 0},      {0x9, 0x21},    {0x11, 0x200000}, // 0x1 goes without one of 0x8 to 0x40
        {0x801, 0x11}, {0x1001, 0x41}, {0x1801, 0},      // 0x10 and 0x40 cancel, and then 0x1 goes too
    };
    for (const Flags& f : textureFlags)
        EXPECT_EQ(ModelFileMapTextureFlags(f.file), f.engine) << std::hex << f.file;

    uint32_t render, blend;
    ModelFileMapShaderFlags(0x6, &render, &blend);
    EXPECT_EQ(render, 0xE0000u);
    EXPECT_EQ(blend, 0x2u);
    ModelFileMapShaderFlags(0x39, &render, &blend);
    EXPECT_EQ(render, 0xC0u);
    EXPECT_EQ(blend, 0xCu);

    // Codes without an entry give 0: 10 still maps to 15, while 11 and 127 do not map. The texture
    // ops below do the same with 13 and 255.
    const uint32_t sorts[][2] = {{6, 5}, {10, 15}, {11, 0}, {8, 11}, {127, 0}};
    for (const auto& sort : sorts)
        EXPECT_EQ(ModelFileMapSortOrder(sort[0]), sort[1]) << sort[0];
    const uint32_t ops[][2] = {{12, 6}, {13, 0}, {0, 0}, {1, 3}, {255, 0}};
    for (const auto& op : ops)
        EXPECT_EQ(ModelFileMapTextureOp(op[0]), op[1]) << op[0];

    struct Blit {
        uint32_t slot, path, flag, engine;
    };
    // An accepted slot is lowered by one and keeps bit 0x20: 0x25 gives 0x24. The answer for a
    // refused slot is 6, as for 0, 7, and 5 without path bit 0x80.
    const Blit blits[] = {
        {5, 0x00, 1, 6},       {5, 0x80, 1, 4}, {0, 0, 1, 6}, {1, 0, 1, 0},
        {0x21, 0, 1, 0x20},    {0x27, 0, 1, 6}, {7, 0, 1, 6}, {1, 0, 0, 6}, // no blit slots at all
        {0x25, 0x80, 1, 0x24},
    };
    for (const Blit& b : blits)
        EXPECT_EQ(ModelFileMapBlitSlot(b.slot, b.path, b.flag), b.engine) << std::hex << b.slot << " " << b.path;
}

TEST(ModelFileRead, StringTablesNeedEveryTerminator) {
    struct Case {
        FixtureBytes bytes;
        uint32_t count;
    };
    FixtureBytes two = FixtureStringTable({u"ab", u""}, false);
    // Losing one byte of the last two-byte terminator spoils the whole table, as does a count of 3
    // over two strings or input shorter than the four-byte count.
    FixtureBytes cut(two.begin(), two.end() - 1);
    FixtureBytes short3 = {1, 0, 0};
    FixtureBytes tooMany = two;
    FixturePatch32(&tooMany, 0, 3);
    const Case cases[] = {{two, 2}, {cut, 0}, {short3, 0}, {tooMany, 0}, {FixtureStringTable({}, false), 0}};
    for (const Case& c : cases) {
        // Starting at 99 shows that a refused table has its count set to 0 rather than left alone.
        ModelStringTable table = {99, nullptr};
        IModelFile::ReadStringTable(c.bytes.data(), (unsigned)c.bytes.size(), &table);
        EXPECT_EQ(table.count, c.count);
        if (c.count) {
            EXPECT_EQ(std::u16string(table.strings[0]), u"ab");
            EXPECT_EQ(std::u16string(table.strings[1]), u"");
        } else {
            EXPECT_FALSE(table.strings);
        }
        MemFree(table.strings);
    }
}

// Takes the first four bytes of a record as its key; the other four are payload the sort must
// carry along.
uint64_t KeyOf(const void* record) {
    return ReadLe32(record);
}

TEST(ModelFileRead, RangeSortOrdersByKey) {
    std::mt19937 random(7);
    for (unsigned count : {0u, 1u, 2u, 3u, 17u, 1000u}) {
        for (unsigned range : {2u, 1000000u}) { // many equal keys, and few
            std::vector<uint32_t> records(2 * count);
            for (unsigned i = 0; i < count; ++i) {
                records[2 * i] = (uint32_t)(random() % range);
                records[2 * i + 1] = i;
            }
            std::vector<uint32_t> before = records;
            IModelFile::RangeSort(records.data(), count, 8, KeyOf);
            std::vector<uint32_t> keys, payload;
            for (unsigned i = 0; i < count; ++i) {
                keys.push_back(records[2 * i]);
                payload.push_back(records[2 * i + 1]);
                // The payload is the record's old index, so the key it had there must still be
                // beside it.
                EXPECT_EQ(records[2 * i], before[2 * payload.back()]); // each record moved whole
            }
            EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
            // Sorted payloads must be 0 to count - 1, so no record is lost or doubled. The order
            // among equal keys is left open.
            std::sort(payload.begin(), payload.end());
            for (unsigned i = 0; i < count; ++i)
                EXPECT_EQ(payload[i], i);
        }
    }
}

} // namespace
