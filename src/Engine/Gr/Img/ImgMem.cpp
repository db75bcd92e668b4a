/*
 * Keeps a mip chain in one heap block: a table of level pointers ended by at least one null entry,
 * an optional palette of 256 entries, then the level data. CalcLayout computes this arrangement
 * for allocation, resizing and validation alike, so a change there reaches all three. A cube is a
 * table of six face pointers followed by six such chains without palettes, again in one
 * allocation. Neither the slot count nor the level count is stored: they are read back from the
 * distance to the smallest level and from the leading non-null entries.
 */
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgLocal.h"

namespace {

// A level-table entry is one native pointer; level data starts on 4-byte boundaries, smallest level first.
constexpr unsigned SLOT_BYTES = sizeof(uint8_t*);
constexpr unsigned PALETTE_BYTES = 256 * sizeof(uint32_t);
constexpr unsigned MIN_SLOTS = 12;
constexpr unsigned SPARE_SLOTS = 5;
constexpr unsigned SIZE_SLACK = 4096; // what a heap may add to a validated block
constexpr unsigned MAX_LEVELS = 34;   // the longest chain of 32-bit sizes

struct Layout {
    uint64_t tableBytes;
    uint64_t paletteBytes;
    uint64_t dataBytes;
    uint64_t offsets[MAX_LEVELS]; // of each level from the table start
    uint64_t sizes[MAX_LEVELS];

    uint64_t Total() const { return tableBytes + paletteBytes + dataBytes; }
    // Faces of a cube follow each other; each starts with its level table, so on pointer boundaries.
    uint64_t FaceBytes() const { return (Total() + SLOT_BYTES - 1) & ~(uint64_t)(SLOT_BYTES - 1); }
};

void CheckBlockSize(ImgDims blockSize) {
    ASSERT(MathIsPow2(blockSize.x));
    ASSERT(MathIsPow2(blockSize.y));
}

// The full chain when levels is 0 or too large.
unsigned ChooseLevels(ImgDims dims, unsigned levels) {
    unsigned full = ImgCalcLevelCount(dims);
    return levels && levels <= full ? levels : full;
}

// Spare entries let ImgMemSetLevelCount add levels without moving the data, since the table's size
// fixes where the data starts. Up to 7 levels get the minimum of 12 slots; 8 levels get 8 + 5 =
// 13.
unsigned ChooseSlots(unsigned levels) {
    return levels + SPARE_SLOTS > MIN_SLOTS ? levels + SPARE_SLOTS : MIN_SLOTS;
}

// Walks from the smallest level to level 0, giving each the next 4-byte boundary. With 8-byte
// pointers, 12 slots, no palette and the 4 levels of an 8 x 8 image at 32 bits per pixel, the
// table takes 96 bytes, level 3 starts at 96, level 2 at 100, level 1 at 116 and level 0 at 180,
// and the total is 436.
void CalcLayout(unsigned bitCount, ImgDims blockSize, ImgDims dims, unsigned levels, unsigned levelSlots, bool palette,
                Layout* layout) {
    // At least one slot must stay null, because CountLevels has no other end mark.
    ASSERT(levelSlots > levels);
    layout->tableBytes = (uint64_t)levelSlots * SLOT_BYTES;
    layout->paletteBytes = palette ? PALETTE_BYTES : 0;
    uint64_t offset = layout->tableBytes + layout->paletteBytes;
    for (unsigned level = levels; level--;) {
        uint64_t width = IImg::RoundUp(IImg::DimAtLevel(dims.x, level), blockSize.x);
        uint64_t height = IImg::RoundUp(IImg::DimAtLevel(dims.y, level), blockSize.y);
        // A level smaller than a block still takes a whole one: at 4 bits per pixel with 4 x 4
        // blocks, a 2 x 1 level counts as 4 x 4 and needs 4 x 4 x 4 / 8 = 8 bytes.
        layout->sizes[level] = width * height * bitCount / 8;
        layout->offsets[level] = offset;
        offset = (offset + layout->sizes[level] + 3) & ~(uint64_t)3;
    }
    layout->dataBytes = offset - layout->tableBytes - layout->paletteBytes;
}

// The bound is tested on the 64-bit size, before the cast to unsigned could drop high bits.
void* AllocBytes(uint64_t bytes) {
    ASSERT(bytes < MAX_ALLOC);
    return MemAlloc((unsigned)bytes, 0, __FILE__, __LINE__);
}

// Points the table's entries at their levels and clears its spare entries.
void FillTable(uint8_t** table, const Layout& layout, unsigned levels, unsigned levelSlots) {
    for (unsigned level = 0; level < levelSlots; ++level)
        table[level] = level < levels ? (uint8_t*)table + layout.offsets[level] : nullptr;
}

// The level count of a table is its leading non-null entries.
unsigned CountLevels(uint8_t* const* table) {
    unsigned levels = 0;
    while (table[levels])
        ++levels;
    return levels;
}

// The spare entries must be null too, as a stray pointer right after the last level would raise
// the count that CountLevels finds.
bool IsValidTable(uint8_t* const* table, const Layout& layout, unsigned levels, unsigned levelSlots) {
    for (unsigned level = 0; level < levelSlots; ++level) {
        const uint8_t* expected = level < levels ? (const uint8_t*)table + layout.offsets[level] : nullptr;
        if (table[level] != expected) return false;
    }
    return true;
}

} // namespace

uint8_t** ImgMemAllocBlock(unsigned bitCount, ImgDims blockSize, ImgDims dims, unsigned levels, uint32_t** palette) {
    CheckBlockSize(blockSize);
    levels = ChooseLevels(dims, levels);
    ASSERT(levels);
    unsigned levelSlots = ChooseSlots(levels);
    Layout layout;
    CalcLayout(bitCount, blockSize, dims, levels, levelSlots, palette != nullptr, &layout);
    uint8_t** table = (uint8_t**)AllocBytes(layout.Total());
    FillTable(table, layout, levels, levelSlots);
    if (palette) *palette = (uint32_t*)((uint8_t*)table + layout.tableBytes);
    return table;
}

uint8_t** ImgMemAlloc(GrFormat format, ImgDims dims, unsigned levels, uint32_t** palette) {
    ASSERT(format < GR_FORMATS);
    // For a format without a palette the caller's pointer is set to null, and passing null on
    // keeps CalcLayout from reserving palette space.
    if (palette && !(ImgFmtClassify(format) & IMG_FMT_PALETTED)) {
        *palette = nullptr;
        palette = nullptr;
    }
    return ImgMemAllocBlock(ImgFmtGetBitCount(format), ImgFmtGetBlockSize(format), dims, levels, palette);
}

uint8_t*** ImgMemAllocCubeBlock(unsigned bitCount, ImgDims blockSize, ImgDims dims, unsigned levels) {
    CheckBlockSize(blockSize);
    levels = ChooseLevels(dims, levels);
    ASSERT(levels);
    unsigned levelSlots = ChooseSlots(levels);
    Layout layout;
    CalcLayout(bitCount, blockSize, dims, levels, levelSlots, false, &layout);
    uint64_t faceBytes = layout.FaceBytes();
    // The six face pointers come first, then six faces of faceBytes each. Rounding a face up, for
    // example from 436 to 440 bytes with 8-byte pointers, keeps the next face's table aligned.
    uint8_t*** faces = (uint8_t***)AllocBytes(6 * (SLOT_BYTES + faceBytes));
    for (unsigned face = 0; face < 6; ++face) {
        uint8_t** table = (uint8_t**)((uint8_t*)faces + 6 * SLOT_BYTES + face * faceBytes);
        FillTable(table, layout, levels, levelSlots);
        faces[face] = table;
    }
    return faces;
}

uint8_t*** ImgMemAllocCube(GrFormat format, ImgDims dims, unsigned levels) {
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    return ImgMemAllocCubeBlock(ImgFmtGetBitCount(format), ImgFmtGetBlockSize(format), dims, levels);
}

// dims is the size of level 0 in the resulting chain, as levels are added or dropped at the large
// end. Going from 3 levels of 4 x 4 to 4 levels of 8 x 8, old level 0 becomes level 1 and the new
// level 0 is left for the caller to fill. The caller must go on with the returned pointer, since
// the old block may have been freed.
uint8_t** ImgMemSetLevelCount(uint8_t** levelTable, unsigned bitCount, ImgDims blockSize, ImgDims dims,
                              unsigned levels) {
    CheckBlockSize(blockSize);
    levels = ChooseLevels(dims, levels);
    unsigned prevLevels = CountLevels(levelTable);
    ASSERT(prevLevels);
    if (levels == prevLevels) return levelTable;

    // The smallest level starts where the table ends, which gives the slot count. This holds only
    // for a block without a palette, which would lie in between and be counted as slots.
    unsigned levelSlots = (unsigned)((levelTable[prevLevels - 1] - (uint8_t*)levelTable) / SLOT_BYTES);
    Layout layout;
    if (levelSlots >= levels + 1) {
        // Smallest levels first: the levels both layouts share stay where they are.
        CalcLayout(bitCount, blockSize, dims, levels, levelSlots, false, &layout);
        ASSERT(layout.Total() < MAX_ALLOC);
        if (MemRealloc(levelTable, (unsigned)layout.Total(), MEM_IN_PLACE, __FILE__, __LINE__)) {
            FillTable(levelTable, layout, levels, levelSlots);
            return levelTable;
        }
    }

    uint8_t** table = ImgMemAllocBlock(bitCount, blockSize, dims, levels, nullptr);
    // layout may be unset here or made for the old slot count. The copies below use only its
    // sizes.
    CalcLayout(bitCount, blockSize, dims, levels, ChooseSlots(levels), false, &layout);
    if (levels > prevLevels) {
        for (unsigned level = 0; level < prevLevels; ++level) {
            unsigned newLevel = level + (levels - prevLevels);
            MemCopy(table[newLevel], levelTable[level], layout.sizes[newLevel]);
        }
    } else {
        for (unsigned level = 0; level < levels; ++level)
            MemCopy(table[level], levelTable[level + (prevLevels - levels)], layout.sizes[level]);
    }
    MemFree(levelTable);
    return table;
}

// levels is the count to end with, not the number to drop, and dims is the size of the largest
// level that remains.
uint8_t** ImgMemRemoveLevel(uint8_t** levelTable, GrFormat format, ImgDims dims, unsigned levels) {
    ASSERT(format < GR_FORMATS);
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    return ImgMemSetLevelCount(levelTable, ImgFmtGetBitCount(format), ImgFmtGetBlockSize(format), dims, levels);
}

// The slot count is derived from the table, not from ChooseSlots, because a chain resized in place
// keeps its old slots: 4 levels grown to 8 stay at 12 slots, where ChooseSlots would give 13.
bool ImgMemIsValidBlock(uint8_t* const* levelTable, unsigned bitCount, ImgDims blockSize, ImgDims dims, unsigned levels,
                        bool hasPalette) {
    CheckBlockSize(blockSize);
    if (!levelTable) return false;
    levels = ChooseLevels(dims, levels);
    uint64_t heapBytes = MemSize(levelTable);
    // Must come before the read of levelTable[levels - 1], which it shows to lie inside the block.
    if (heapBytes <= (uint64_t)SLOT_BYTES * (levels + 1)) return false;

    uint64_t paletteBytes = hasPalette ? PALETTE_BYTES : 0;
    // The subtraction is unsigned, so a pointer below the table becomes a large distance, not a
    // negative one, and meets the heapBytes bound.
    uint64_t smallest = (uint64_t)((unsigned_ptr)levelTable[levels - 1] - (unsigned_ptr)levelTable);
    if (smallest < paletteBytes || smallest > heapBytes || (smallest - paletteBytes) % SLOT_BYTES) return false;
    uint64_t levelSlots = (smallest - paletteBytes) / SLOT_BYTES;
    if (levelSlots <= levels) return false;

    Layout layout;
    CalcLayout(bitCount, blockSize, dims, levels, (unsigned)levelSlots, hasPalette, &layout);
    if (heapBytes < layout.Total() || heapBytes > layout.Total() + SIZE_SLACK) return false;
    return IsValidTable(levelTable, layout, levels, (unsigned)levelSlots);
}

bool ImgMemIsValid(uint8_t* const* levelTable, GrFormat format, ImgDims dims, unsigned levels, bool hasPalette) {
    ASSERT(format < GR_FORMATS);
    bool paletted = (ImgFmtClassify(format) & IMG_FMT_PALETTED) != 0;
    return ImgMemIsValidBlock(levelTable, ImgFmtGetBitCount(format), ImgFmtGetBlockSize(format), dims, levels,
                              hasPalette && paletted);
}

bool ImgMemIsValidCubeBlock(uint8_t** const* faceTable, unsigned bitCount, ImgDims blockSize, ImgDims dims,
                            unsigned levels) {
    CheckBlockSize(blockSize);
    if (!faceTable) return false;
    levels = ChooseLevels(dims, levels);
    uint64_t heapBytes = MemSize(faceTable);
    // Six face pointers, the level entries and one null entry must fit before the first face's
    // table is read.
    if (heapBytes <= (uint64_t)SLOT_BYTES * (levels + 7)) return false;

    // The first face's table lies right after the face table; its smallest level gives the slot count.
    uint8_t* const* firstTable = (uint8_t* const*)((const uint8_t*)faceTable + 6 * SLOT_BYTES);
    if (faceTable[0] != firstTable) return false;
    uint64_t smallest = (uint64_t)((unsigned_ptr)firstTable[levels - 1] - (unsigned_ptr)firstTable);
    if (smallest > heapBytes || smallest % SLOT_BYTES) return false;
    uint64_t levelSlots = smallest / SLOT_BYTES;
    if (levelSlots <= levels) return false;

    Layout layout;
    CalcLayout(bitCount, blockSize, dims, levels, (unsigned)levelSlots, false, &layout);
    uint64_t faceBytes = layout.FaceBytes();
    uint64_t total = 6 * SLOT_BYTES + 6 * faceBytes;
    if (heapBytes < total || heapBytes > total + SIZE_SLACK) return false;
    for (unsigned face = 0; face < 6; ++face) {
        uint8_t* const* table = (uint8_t* const*)((const uint8_t*)faceTable + 6 * SLOT_BYTES + face * faceBytes);
        if (faceTable[face] != table || !IsValidTable(table, layout, levels, (unsigned)levelSlots)) return false;
    }
    return true;
}

bool ImgMemIsValidCube(uint8_t** const* faceTable, GrFormat format, ImgDims dims, unsigned levels) {
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    return ImgMemIsValidCubeBlock(faceTable, ImgFmtGetBitCount(format), ImgFmtGetBlockSize(format), dims, levels);
}
