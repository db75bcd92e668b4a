// Tile texture files: a 256 x 256 DXT3 texture, then a chunk file with its low-detail mosaic and average colour,
// then a 12-byte trailer. Files without the trailer are converted once and written back.
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Services/Riff.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Map/Terrain/TerrainLocal.h"

using namespace ITerrain;

namespace {

// Loads a tile's full-detail image, low-detail mosaic and average colour, converting plain
// textures to the stored form on first use. TrnTexFileLoad checks for the trailer, has
// TrnTexBloatFile build the stored form in memory if there is none, writes that back and reads the
// record from it through ReadStored. The stored form is the image, then the chunk file, then a
// trailer of the chunk file's offset, a zero and the signature. If any step of reading or
// converting fails, the record gets plain white images, so it always ends up with something to
// draw.
constexpr uint32_t TRAILER_SIGNATURE = 0x41545458; // "XTTA"
constexpr unsigned TRAILER_BYTES = 12;
constexpr unsigned TILE_RIFF_TYPE = 7;
constexpr uint32_t CHUNK_LOW_DETAIL = 1;
constexpr uint32_t CHUNK_AVERAGE_COLOR = 2;
constexpr ImgDims HTILE_DIMS = {256, 256};
constexpr ImgDims LTILE_DIMS = {128, 128};
constexpr unsigned HTILE_LEVELS = 9;
constexpr unsigned DXT3_BLOCK = 16;

void AppendU32(TArray<uint8_t>* out, uint32_t v) {
    for (unsigned i = 0; i < 4; ++i)
        out->Add((uint8_t)(v >> (8 * i)));
}

// Counts 4 x 4 blocks, with at least one per axis: level 0 of a 256 x 256 image has 64 * 64 =
// 4096, levels 6 to 8 have one each.
unsigned LevelBlocks(ImgDims dims, unsigned level) {
    unsigned x = dims.x >> level, y = dims.y >> level;
    return (x > 4 ? x / 4 : 1) * (y > 4 ? y / 4 : 1);
}

// Turns every 32 x 32 quadrant of a 64 x 64 DXT3 level by 180 degrees in place.
void RotateQuadrants(uint8_t* blocks) {
    // Blocks are read from a copy because each one's target is the source of another.
    uint8_t copy[16 * 16 * DXT3_BLOCK];
    MemCopy(copy, blocks, sizeof copy);
    for (unsigned r = 0; r < 16; ++r) {
        for (unsigned c = 0; c < 16; ++c) {
            const uint8_t* from = copy + (r * 16 + c) * DXT3_BLOCK;
            // Mirrors the block inside its 8 x 8 group: row 0, column 9 goes to row 7, column 14.
            unsigned tr = r / 8 * 8 + 7 - r % 8, tc = c / 8 * 8 + 7 - c % 8;
            uint8_t* to = blocks + (tr * 16 + tc) * DXT3_BLOCK;
            uint64_t alpha = 0;
            uint32_t indices = 0, fromIndices = ReadLe32(from + 12);
            for (unsigned n = 0; n < 16; ++n) {
                uint64_t a = (uint64_t)from[n / 2] >> (4 * (n & 1)) & 15;
                // Inside a block texel n moves to 15 - n, both in the 4-bit alpha and in the 2-bit
                // indices. The two end colours do not depend on position and are copied as they
                // are.
                alpha |= a << (4 * (15 - n));
                indices |= (fromIndices >> (2 * n) & 3) << (2 * (15 - n));
            }
            for (unsigned i = 0; i < 8; ++i)
                to[i] = (uint8_t)(alpha >> (8 * i));
            MemCopy(to + 8, from + 8, 4);
            for (unsigned i = 0; i < 4; ++i)
                to[12 + i] = (uint8_t)(indices >> (8 * i));
        }
    }
}

// The low-detail mosaic: 4 x 4 tiles of 32 x 32 texels, each one quadrant of the 64 x 64 level or of its turned
// copy, some with a second quadrant blended over it, so neighbouring cells of one tile differ.
struct Quadrant {
    int8_t image; // 0 the level, 1 the turned copy, -1 none
    uint8_t x, y;
};
// Indexed by corner mask, as BlendCell does. Each entry names the same quadrants and turns as
// s_cornerPatterns in TrnTexBlendHi.cpp: mask 1 is quadrant 3 turned, 0x8003 there. The two tables
// must change together, or near and far terrain would show different transitions. Entries 12, 2, 5
// and 8 must stay the plain quadrants 0 to 3, since s_variationCell uses them for the base layer.
constexpr Quadrant s_mosaic[16][2] = {
    {{1, 0, 0}, {0, 0, 0}},    {{1, 32, 32}, {-1, 0, 0}},  {{0, 32, 0}, {-1, 0, 0}}, {{1, 0, 0}, {-1, 0, 0}},
    {{1, 32, 0}, {-1, 0, 0}},  {{0, 0, 32}, {-1, 0, 0}},   {{1, 32, 0}, {0, 32, 0}}, {{0, 0, 32}, {0, 32, 0}},
    {{0, 32, 32}, {-1, 0, 0}}, {{1, 32, 32}, {0, 32, 32}}, {{1, 0, 32}, {-1, 0, 0}}, {{1, 0, 0}, {0, 32, 32}},
    {{0, 0, 0}, {-1, 0, 0}},   {{0, 0, 0}, {1, 32, 32}},   {{0, 0, 0}, {0, 32, 0}},  {{1, 0, 32}, {0, 0, 32}},
};
// A 32-texel tile shrinks to 4 texels, one block, at level 3. The blender reads exactly these four
// levels.
constexpr unsigned LTILE_LEVELS = 4;

// Needs the full mip chain in bits: level 2 is the 64 x 64 source, and the levels after it feed
// the smaller mosaic levels.
void WriteLowDetail(HRiff riff, uint8_t* const* bits) {
    const ImgDims quarter = {64, 64};
    uint8_t** turned = GrImageAlloc(GR_FORMAT_DXT3, quarter, 0, nullptr);
    MemCopy(turned[0], bits[2], LevelBlocks(quarter, 0) * DXT3_BLOCK);
    RotateQuadrants(turned[0]);
    // RotateQuadrants handles only the 64 x 64 level, so the smaller turned levels are made from
    // its result.
    GrImageGenerateMips(turned, nullptr, GR_FORMAT_DXT3, quarter, 1, 0, 0.0f);
    const uint8_t* const* images[2] = {bits + 2, turned};
    uint8_t** mosaic = GrImageAlloc(GR_FORMAT_DXT3, LTILE_DIMS, LTILE_LEVELS, nullptr);
    for (unsigned tile = 0; tile < 16; ++tile) {
        // Pass 0 lays down the first quadrant and pass 1 blends the second over it, so the order
        // of a pair in s_mosaic matters.
        for (unsigned pass = 0; pass < 2; ++pass) {
            const Quadrant& q = s_mosaic[tile][pass];
            if (q.image < 0) continue;
            GrImageBltRect(mosaic, nullptr, GR_FORMAT_DXT3, {32 * (tile % 4), 32 * (tile / 4)}, LTILE_DIMS,
                           images[q.image], nullptr, GR_FORMAT_DXT3, {q.x, q.y, q.x + 32u, q.y + 32u}, quarter,
                           LTILE_LEVELS, pass ? (unsigned)GR_BLT_BLEND : 0u);
        }
    }
    // BlendCell expects a tile's blocks one after another, so the file stores the mosaic already
    // reordered.
    uint8_t** ordered = GrImageAlloc(GR_FORMAT_DXT3, LTILE_DIMS, LTILE_LEVELS, nullptr);
    TrnTexToBlendOrder(mosaic, ordered);
    GrImageSave(RiffWriteChunkBegin(riff, CHUNK_LOW_DETAIL), u"low.dds", ordered, nullptr, GR_FORMAT_DXT3, LTILE_DIMS,
                LTILE_LEVELS);
    RiffWriteChunkEnd(riff, CHUNK_LOW_DETAIL);
    GrImageFree(ordered);
    GrImageFree(mosaic);
    GrImageFree(turned);
}

// The last level is a single texel, so its one block already holds the mean of the whole tile. It
// is stored low byte first, as ReadStored reads it.
void WriteAverageColor(HRiff riff, uint8_t* const* bits, unsigned levels) {
    uint16_t color = TrnTexAverageColor(bits[levels - 1]);
    TArray<uint8_t>* chunk = RiffWriteChunkBegin(riff, CHUNK_AVERAGE_COLOR);
    chunk->Add((uint8_t)color);
    chunk->Add((uint8_t)(color >> 8));
    RiffWriteChunkEnd(riff, CHUNK_AVERAGE_COLOR);
}

// The length is tested first, so a short file is never read before its start.
bool HasTrailer(const uint8_t* data, unsigned bytes) {
    return bytes >= TRAILER_BYTES && ReadLe32(data + bytes - 4) == TRAILER_SIGNATURE && !ReadLe32(data + bytes - 8);
}

// Reads the stored form; false when any part is missing or of the wrong kind.
bool ReadStored(TileRecord* record, const uint8_t* data, unsigned bytes) {
    // The caller makes sure there are at least 12 bytes: either HasTrailer has passed or the data
    // was just converted. On failure, images already loaded stay in the record for
    // TrnTexFileDefault to free.
    uint32_t offset = ReadLe32(data + bytes - TRAILER_BYTES);
    if (offset >= bytes - TRAILER_BYTES) return false;
    // The chunk file fills the space between the image and the trailer: 100012 bytes with offset
    // 90000 leave 10000.
    unsigned riffBytes = bytes - TRAILER_BYTES - offset;
    if (RiffGetType(riffBytes, data + offset) != TILE_RIFF_TYPE) return false;
    HRiff riff = RiffOpen(RIFF_OPEN_NO_COPY, riffBytes, data + offset);
    if (!riff) return false;
    bool ok = false;
    unsigned chunkBytes;
    GrFormat format;
    ImgDims dims;
    unsigned levels;
    if (const void* low = RiffLockChunk(riff, CHUNK_LOW_DETAIL, &chunkBytes)) {
        ok = GrImageLoadFromMemory(chunkBytes, low, &record->lowDetail, nullptr, &format, &dims, &levels) &&
             format == GR_FORMAT_DXT3 && dims.x == LTILE_DIMS.x && dims.y == LTILE_DIMS.y && levels >= LTILE_LEVELS;
        RiffUnlockChunk(riff, CHUNK_LOW_DETAIL);
    }
    if (const uint8_t* color = (const uint8_t*)RiffLockChunk(riff, CHUNK_AVERAGE_COLOR, &chunkBytes)) {
        ok = ok && chunkBytes == 2;
        if (ok) record->averageColor = (uint16_t)(color[0] | color[1] << 8);
        RiffUnlockChunk(riff, CHUNK_AVERAGE_COLOR);
    } else {
        ok = false;
    }
    // The full-detail image is loaded last, from the bytes before offset, and only if both chunks
    // were good.
    HandleClose(riff);
    return ok && GrImageLoadFromMemory(offset, data, &record->highDetail, nullptr, &format, &dims, &levels) &&
           format == GR_FORMAT_DXT3 && dims.x == HTILE_DIMS.x && dims.y == HTILE_DIMS.y && levels == HTILE_LEVELS;
}

// Clearing the pointers lets this run again on the same record, as it does when a default record
// is later freed.
void FreeImages(TileRecord* record) {
    if (record->lowDetail) GrImageFree(record->lowDetail);
    if (record->highDetail) GrImageFree(record->highDetail);
    record->lowDetail = record->highDetail = nullptr;
}

} // namespace

// The caller owns the result and releases it with GrImageFree.
uint8_t** TrnTexSolidImage(ImgDims dims, unsigned levels, const uint8_t block[DXT3_BLOCK]) {
    uint8_t** bits = GrImageAlloc(GR_FORMAT_DXT3, dims, levels, nullptr);
    for (unsigned level = 0; level < levels; ++level)
        for (unsigned b = 0, count = LevelBlocks(dims, level); b < count; ++b)
            MemCopy(bits[level] + b * DXT3_BLOCK, block, DXT3_BLOCK);
    return bits;
}

// Decodes only the first texel, which is the whole image at the 1 x 1 level, and ignores alpha.
// Returns 5:6:5 bits.
uint16_t TrnTexAverageColor(const uint8_t block[16]) {
    auto expand = [](unsigned v, unsigned bits) { return bits == 5 ? v << 3 | v >> 2 : v << 2 | v >> 4; };
    unsigned c[2] = {(unsigned)(block[8] | block[9] << 8), (unsigned)(block[10] | block[11] << 8)};
    unsigned index = block[12] & 3;
    static const unsigned shifts[3] = {11, 5, 0}, widths[3] = {5, 6, 5};
    unsigned out = 0;
    for (unsigned ch = 0; ch < 3; ++ch) {
        unsigned mask = (1u << widths[ch]) - 1;
        unsigned a = expand(c[0] >> shifts[ch] & mask, widths[ch]), b = expand(c[1] >> shifts[ch] & mask, widths[ch]);
        // Always the four-colour palette, whichever end colour is larger, as DXT3 has no
        // three-colour mode.
        const unsigned palette[4] = {a, b, (2 * a + b + 1) / 3, (a + 2 * b + 1) / 3};
        unsigned v = palette[index];
        // Undoes expand with rounding: a 5-bit 16 becomes 132, and (132 - 4 + 4) / 8 is 16 again;
        // 255 gives 252 / 8 = 31.
        unsigned narrow = widths[ch] == 5 ? (v - v / 32 + 4) / 8 : (v - v / 64 + 2) / 4;
        out |= narrow << shifts[ch];
    }
    return (uint16_t)out;
}

// Writes each mosaic tile's blocks in one run instead of rows across the image. At level 0 a tile
// is 8 x 8 blocks, so tile 5 starts at output block 320 and is read from block 8 * 32 + 8 = 264.
// This lets BlendCell find a tile by multiplying its number by the tile's size.
void TrnTexToBlendOrder(const uint8_t* const* image, uint8_t** out) {
    for (unsigned level = 0; level < LTILE_LEVELS; ++level) {
        unsigned side = 32 >> level, tile = side / 4 ? side / 4 : 1;
        uint8_t* to = out[level];
        for (unsigned ty = 0; ty < 4; ++ty)
            for (unsigned tx = 0; tx < 4; ++tx)
                for (unsigned y = 0; y < tile; ++y)
                    for (unsigned x = 0; x < tile; ++x, to += DXT3_BLOCK) {
                        unsigned bx = tx * tile + x, by = ty * tile + y;
                        // Below one block per tile the tiles share the level's blocks.
                        bx = bx < side ? bx : side - 1;
                        by = by < side ? by : side - 1;
                        MemCopy(to, image[level] + (by * side + bx) * DXT3_BLOCK, DXT3_BLOCK);
                    }
    }
}

// Output is empty on every failure, and TrnTexFileLoad relies on that to tell whether there is
// converted data.
bool TrnTexBloatFile(unsigned bytes, const void* data, TArray<uint8_t>* output) {
    output->Trunc(0);
    uint8_t** bits;
    GrFormat format;
    ImgDims dims;
    unsigned levels;
    if (!GrImageLoadFromMemory(bytes, data, &bits, nullptr, &format, &dims, &levels)) return false;
    bool ok = format == GR_FORMAT_DXT3 && dims.x == HTILE_DIMS.x && dims.y == HTILE_DIMS.y;
    // Files with fewer than nine levels keep the ones they have; only the missing ones are
    // generated, because the mosaic and the average colour read from the deeper levels.
    if (ok && levels < HTILE_LEVELS) {
        // The loaded block holds only the file's levels: a full chain is made beside it.
        uint8_t** full = GrImageAlloc(GR_FORMAT_DXT3, HTILE_DIMS, HTILE_LEVELS, nullptr);
        for (unsigned level = 0; level < levels; ++level)
            MemCopy(full[level], bits[level], LevelBlocks(HTILE_DIMS, level) * DXT3_BLOCK);
        GrImageFree(bits);
        bits = full;
        GrImageGenerateMips(bits, nullptr, GR_FORMAT_DXT3, HTILE_DIMS, levels, HTILE_LEVELS, 0.0f);
    }
    ok = ok && GrImageSave(output, u"tile.attx", bits, nullptr, GR_FORMAT_DXT3, HTILE_DIMS, HTILE_LEVELS);
    if (ok) {
        // Taken after the image is saved and before the chunk file is added, so it marks the
        // border between them.
        uint32_t offset = output->Count();
        HRiff riff = RiffCreate(TILE_RIFF_TYPE);
        WriteLowDetail(riff, bits);
        WriteAverageColor(riff, bits, HTILE_LEVELS);
        RiffSave(riff, output);
        HandleClose(riff);
        AppendU32(output, offset);
        AppendU32(output, 0);
        AppendU32(output, TRAILER_SIGNATURE);
    }
    GrImageFree(bits);
    if (!ok) output->Trunc(0);
    return ok;
}

// Frees first, since a failed ReadStored may have left one or both images in the record.
void TrnTexFileDefault(TileRecord* record) {
    FreeImages(record);
    static const uint8_t white[DXT3_BLOCK] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                              0xFF, 0xFF, 0,    0,    0,    0,    0,    0};
    record->lowDetail = TrnTexSolidImage(LTILE_DIMS, LTILE_LEVELS, white);
    record->highDetail = TrnTexSolidImage(HTILE_DIMS, HTILE_LEVELS, white);
    record->averageColor = 0xFFFF;
}

// A converted file is written back only once the conversion is whole, so a failure leaves the entry as it was.
bool TrnTexFileLoad(TileRecord* record, HFile file) {
    // Returns false when the default images were used; the record can be drawn in both cases.
    const char16_t* name = record->name.Ptr();
    unsigned bytes;
    const uint8_t* data = (const uint8_t*)FileLock(file, &bytes);
    TArray<uint8_t> converted;
    bool ok = true;
    if (!HasTrailer(data, bytes)) {
        char16_t* shown = FileDisplayName(name);
        LogMsg(LOG_TYPE_PERF, u"Bloating terrain texture: '%s'", shown);
        MemFree(shown);
        ok = TrnTexBloatFile(bytes, data, &converted);
        if (ok) {
            unsigned error;
            if (HFile writer = FileOpen(name, FILE_OPEN_WRITE | FILE_OPEN_CUT, &error)) {
                FileWrite(writer, converted.Ptr(), converted.Count());
                HandleClose(writer);
            } else {
                // Not fatal: the record is read from the converted bytes in memory, and the file
                // is converted again at the next load.
                LogMsg(LOG_TYPE_ERROR, u"Terrain texture '%s' not written back [%u]", name, error);
            }
        }
    }
    // Converted is empty when the file already had its trailer or when conversion failed; ok keeps
    // the failed case from being read.
    const uint8_t* stored = converted.Count() ? converted.Ptr() : data;
    unsigned storedBytes = converted.Count() ? converted.Count() : bytes;
    ok = ok && ReadStored(record, stored, storedBytes);
    // Stored may point into the locked data, so the unlock has to follow ReadStored.
    FileUnlock(file, data);
    if (!ok) TrnTexFileDefault(record);
    return ok;
}

// Deletes the record itself, so it must come from new and the caller has to drop its pointer, as
// TrnAtlasFree does by emptying its list.
void TrnTexRecordFree(TileRecord* record) {
    FreeImages(record);
    delete record;
}
