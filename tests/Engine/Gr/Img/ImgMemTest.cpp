/*
 * Checks the image memory block: one allocation that begins with a table of level pointers, then
 * an optional palette, then the pixel data from the smallest level to the largest. The tests build
 * blocks with the allocators, compare offsets with sizes worked out by hand, and put the same
 * blocks through the validators. Resizing is checked by filling levels with a byte pattern and
 * looking for it under the new level numbers. Cubes put six such blocks behind a table of face
 * pointers, still in one allocation.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgLocal.h"

namespace {

// A level-table entry is one native pointer.
constexpr size_t P = sizeof(uint8_t*);

// Measured in bytes from the table itself, so expected values hold wherever the block was
// allocated. The entry must not be null.
size_t Offset(uint8_t* const* table, unsigned level) {
    return (size_t)(table[level] - (const uint8_t*)table);
}

// The step of 7 is odd, so the values repeat only after 256 bytes and data displaced by a few
// bytes does not match. Seed 1 gives 1, 8, 15.
void Fill(uint8_t* bytes, size_t count, uint8_t seed) {
    for (size_t i = 0; i < count; ++i)
        bytes[i] = (uint8_t)(seed + i * 7);
}

bool Filled(const uint8_t* bytes, size_t count, uint8_t seed) {
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] != (uint8_t)(seed + i * 7)) return false;
    }
    return true;
}

} // namespace

TEST(ImgMem, Layouts) {
    // A level count of 0 asks for the full chain: 4 x 4, 2 x 2 and 1 x 1 at 4 bytes a pixel take
    // 64 + 16 + 4 = 84 bytes.
    uint8_t** argb = ImgMemAlloc(GR_FORMAT_ARGB8888, {4, 4}, 0, nullptr);
    EXPECT_EQ(Offset(argb, 2), 12 * P); // smallest level first, right after the 12 slots
    EXPECT_EQ(Offset(argb, 1), 12 * P + 4);
    EXPECT_EQ(Offset(argb, 0), 12 * P + 20);
    for (unsigned slot = 3; slot < 12; ++slot)
        EXPECT_EQ(argb[slot], nullptr);
    EXPECT_GE(MemSize(argb), 12 * P + 84);
    EXPECT_TRUE(ImgMemIsValid(argb, GR_FORMAT_ARGB8888, {4, 4}, 3, false));
    EXPECT_TRUE(ImgMemIsValid(argb, GR_FORMAT_ARGB8888, {4, 4}, 0, false));
    // The table holds a third level, so a claim of exactly two must fail.
    EXPECT_FALSE(ImgMemIsValid(argb, GR_FORMAT_ARGB8888, {4, 4}, 2, false));
    EXPECT_FALSE(ImgMemIsValid(argb, GR_FORMAT_ARGB8888, {8, 8}, 0, false));
    MemFree(argb);

    uint8_t** dxt = ImgMemAlloc(GR_FORMAT_DXT1, {8, 8}, 4, nullptr); // levels of 8, 8, 8 and 32 bytes
    EXPECT_EQ(Offset(dxt, 3), 12 * P);
    EXPECT_EQ(Offset(dxt, 0), 12 * P + 24);
    EXPECT_TRUE(ImgMemIsValid(dxt, GR_FORMAT_DXT1, {8, 8}, 4, false));
    MemFree(dxt);

    uint8_t** many = ImgMemAlloc(GR_FORMAT_L8, {16, 16}, 20, nullptr); // the full chain: 5 levels
    EXPECT_NE(many[4], nullptr);
    EXPECT_EQ(many[5], nullptr);
    EXPECT_EQ(Offset(many, 4), 12 * P);
    MemFree(many);

    // Halving 2048 down to 1 gives 12 levels while the height stays 1.
    uint8_t** large = ImgMemAlloc(GR_FORMAT_A8, {2048, 1}, 0, nullptr); // 12 levels need 17 slots
    EXPECT_EQ(Offset(large, 11), 17 * P);
    EXPECT_TRUE(ImgMemIsValid(large, GR_FORMAT_A8, {2048, 1}, 0, false));
    MemFree(large);
}

TEST(ImgMem, Palette) {
    uint32_t* palette = nullptr;
    uint8_t** paletted = ImgMemAlloc(GR_FORMAT_P8, {4, 4}, 1, &palette);
    // The palette sits between table and levels: 256 entries of 4 bytes push level 0 back by 1024.
    EXPECT_EQ((uint8_t*)palette, (uint8_t*)paletted + 12 * P);
    EXPECT_EQ(Offset(paletted, 0), 12 * P + 1024);
    // Opaque colours, as any palette holds: read as table entries they are not null.
    for (unsigned i = 0; i < 256; ++i)
        palette[i] = 0xFF000000 | i;
    EXPECT_TRUE(ImgMemIsValid(paletted, GR_FORMAT_P8, {4, 4}, 1, true));
    EXPECT_FALSE(ImgMemIsValid(paletted, GR_FORMAT_P8, {4, 4}, 1, false));
    MemFree(paletted);

    // A non-null start value proves that the call itself clears the pointer when the format has no
    // palette.
    palette = (uint32_t*)1;
    uint8_t** rgb = ImgMemAlloc(GR_FORMAT_RGB888, {4, 4}, 1, &palette);
    EXPECT_EQ(palette, nullptr);
    EXPECT_EQ(Offset(rgb, 0), 12 * P);
    // Only a paletted format counts the palette.
    EXPECT_TRUE(ImgMemIsValid(rgb, GR_FORMAT_RGB888, {4, 4}, 1, true));
    MemFree(rgb);
}

TEST(ImgMem, SetLevelCount) {
    // Removing the largest level keeps the smaller ones where they are.
    uint8_t** image = ImgMemAlloc(GR_FORMAT_ARGB8888, {8, 8}, 0, nullptr);
    Fill(image[1], 64, 1);
    Fill(image[3], 4, 3);
    uint8_t* level1 = image[1];
    // The size and count describe the image after removal: 4 x 4 with 3 levels. Each pointer moves
    // down one slot, so the old level 3 is found at index 2.
    uint8_t** smaller = ImgMemRemoveLevel(image, GR_FORMAT_ARGB8888, {4, 4}, 3);
    EXPECT_EQ(smaller, image);
    EXPECT_EQ(smaller[0], level1);
    EXPECT_EQ(smaller[3], nullptr);
    EXPECT_TRUE(Filled(smaller[0], 64, 1));
    EXPECT_TRUE(Filled(smaller[2], 4, 3));
    EXPECT_TRUE(ImgMemIsValid(smaller, GR_FORMAT_ARGB8888, {4, 4}, 3, false));

    // Adding a level on top: the old levels follow as levels 1 and up, in place or in a new block.
    uint8_t** larger = ImgMemSetLevelCount(smaller, 32, {1, 1}, {8, 8}, 4);
    // The call may have moved the block, so from here on only the returned pointer is used and
    // freed.
    EXPECT_TRUE(Filled(larger[1], 64, 1));
    EXPECT_TRUE(Filled(larger[3], 4, 3));
    EXPECT_TRUE(ImgMemIsValid(larger, GR_FORMAT_ARGB8888, {8, 8}, 4, false));
    EXPECT_EQ(ImgMemSetLevelCount(larger, 32, {1, 1}, {8, 8}, 0), larger); // already the full chain
    MemFree(larger);

    // More levels than the table has slots for move to a new block.
    uint8_t** single = ImgMemAlloc(GR_FORMAT_ARGB8888, {1, 1}, 1, nullptr);
    Fill(single[0], 4, 9);
    // The single 1 x 1 level becomes the last of 12, so its bytes must turn up at index 11.
    uint8_t** chain = ImgMemSetLevelCount(single, 32, {1, 1}, {2048, 1}, 0);
    EXPECT_NE(chain, single);
    EXPECT_TRUE(Filled(chain[11], 4, 9));
    EXPECT_TRUE(ImgMemIsValid(chain, GR_FORMAT_ARGB8888, {2048, 1}, 12, false));
    MemFree(chain);
}

TEST(ImgMem, ValidationOfCallerBlocks) {
    // A hand-made block laid out like ARGB 8888 at 4 x 4 with the full chain.
    constexpr size_t layoutBytes = 12 * P + 84;
    // MEM_ZERO matters: slots 3 to 11 must be null for the block to validate.
    auto make = [](size_t bytes) {
        uint8_t** table = (uint8_t**)MemAlloc((unsigned)bytes, MEM_ZERO, __FILE__, __LINE__);
        table[2] = (uint8_t*)table + 12 * P;
        table[1] = (uint8_t*)table + 12 * P + 4;
        table[0] = (uint8_t*)table + 12 * P + 20;
        return table;
    };
    struct Row {
        size_t bytes;
        bool valid;
    };
    // Up to 4096 spare bytes after the layout are accepted; 4100 spare, or 4 too few, are not.
    for (Row row : {Row{layoutBytes, true}, Row{layoutBytes + 4096, true}, Row{layoutBytes + 4100, false},
                    Row{layoutBytes - 4, false}}) {
        uint8_t** table = make(row.bytes);
        EXPECT_EQ(ImgMemIsValid(table, GR_FORMAT_ARGB8888, {4, 4}, 0, false), row.valid) << row.bytes;
        MemFree(table);
    }
    uint8_t** table = make(layoutBytes);
    table[7] = (uint8_t*)table; // a non-null entry after the last level
    EXPECT_FALSE(ImgMemIsValid(table, GR_FORMAT_ARGB8888, {4, 4}, 0, false));
    // Restored so that the next check can fail only because of the moved level.
    table[7] = nullptr;
    // Level 1 now starts at 8 instead of 4, leaving a gap after the 4 bytes of level 2.
    table[1] += 4;
    EXPECT_FALSE(ImgMemIsValid(table, GR_FORMAT_ARGB8888, {4, 4}, 0, false));
    table[2] = (uint8_t*)table - 64; // before the block: never a slot count
    EXPECT_FALSE(ImgMemIsValid(table, GR_FORMAT_ARGB8888, {4, 4}, 0, false));
    MemFree(table);
    EXPECT_FALSE(ImgMemIsValid(nullptr, GR_FORMAT_ARGB8888, {4, 4}, 0, false));
}

TEST(ImgMem, Cube) {
    // One 4 x 4 DXT5 block is 16 bytes, and each face carries its own 12-slot table.
    constexpr size_t faceBytes = 12 * P + 16;
    uint8_t*** cube = ImgMemAllocCube(GR_FORMAT_DXT5, {4, 4}, 1);
    EXPECT_GE(MemSize(cube), 6 * P + 6 * faceBytes);
    for (unsigned face = 0; face < 6; ++face) {
        // Faces follow one another without gaps. With 8-byte pointers, face 1 starts at 48 + 112 =
        // 160.
        EXPECT_EQ((uint8_t*)cube[face], (uint8_t*)cube + 6 * P + face * faceBytes);
        EXPECT_EQ(Offset(cube[face], 0), 12 * P);
        EXPECT_EQ(cube[face][1], nullptr);
    }
    EXPECT_TRUE(ImgMemIsValidCube(cube, GR_FORMAT_DXT5, {4, 4}, 1));
    EXPECT_FALSE(ImgMemIsValidCube(cube, GR_FORMAT_DXT5, {8, 8}, 1));
    // Only face 3 is disturbed, so validation has to look beyond the first face.
    cube[3][0] += 16;
    EXPECT_FALSE(ImgMemIsValidCube(cube, GR_FORMAT_DXT5, {4, 4}, 1));
    // One call releases all six faces, as none has an allocation of its own.
    MemFree(cube);

    uint8_t*** chain = ImgMemAllocCube(GR_FORMAT_ARGB8888, {8, 8}, 0);
    EXPECT_NE(chain[5][3], nullptr);
    EXPECT_TRUE(ImgMemIsValidCube(chain, GR_FORMAT_ARGB8888, {8, 8}, 4));
    MemFree(chain);
}

// EXPECT_DEATH matches its text as a regular expression against the dying process's error output,
// hence the escaped parentheses.
TEST(ImgMemDeathTest, CallerErrors) {
    uint32_t* palette;
    EXPECT_DEATH(ImgMemAlloc(GR_FORMATS, {4, 4}, 0, &palette), "format < GR_FORMATS");
    EXPECT_DEATH(ImgMemAllocBlock(8, {3, 1}, {4, 4}, 0, nullptr), "MathIsPow2\\(blockSize.x\\)");
    EXPECT_DEATH(ImgMemAllocCube(GR_FORMAT_P8, {4, 4}, 0), "!\\(ImgFmtClassify\\(format\\) & IMG_FMT_PALETTED\\)");
    EXPECT_DEATH(ImgMemAlloc(GR_FORMAT_L8, {4, 0}, 0, nullptr), "dims.y");
    // A table of nulls stands for an image with no levels, which leaves nothing to resize.
    uint8_t* empty[12] = {};
    EXPECT_DEATH(ImgMemSetLevelCount(empty, 8, {1, 1}, {4, 4}, 1), "prevLevels");
    EXPECT_DEATH(ImgMemRemoveLevel(empty, GR_FORMAT_P8, {4, 4}, 1), "IMG_FMT_PALETTED");
}
