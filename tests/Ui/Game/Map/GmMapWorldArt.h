// World 2's pictures as the test tables name them, written into the default archive: parchment tiles in browns, the
// satellite's DXT3 tiles and one detail chunk (tile {2, 2}) in blocks coloured by their place, so a misplaced tile or
// block shows; the chunks' fog mask, the grain, and the frontier's side textures.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFile.h"
#include "Support/ArchiveTga.h"

namespace GmMapWorldArt {

constexpr uint32_t FILE_PARCHMENT = 7000, FILE_SATELLITE = 7100, FILE_CHUNK = 7200;
constexpr uint32_t FILE_FOG_MASK = 52024, FILE_GRAIN = 72168, FILE_SIDES[2] = {265588, 265590};
constexpr unsigned PARCHMENT_TILES = 12, SATELLITE_TILES = 4, SATELLITE_TEXELS = 512;

// A DXT3 picture whose 4 x 4 blocks are opaque, each of the colour at its block's place.
template <typename Color> void WriteDxt3(uint32_t fileId, ImgDims dims, Color color) {
    const unsigned columns = dims.x / 4, rows = dims.y / 4;
    std::vector<uint8_t> blocks((size_t)columns * rows * 16);
    for (unsigned by = 0; by < rows; ++by)
        for (unsigned bx = 0; bx < columns; ++bx) {
            uint8_t* block = &blocks[16 * ((size_t)by * columns + bx)];
            std::fill(block, block + 8, 0xFF);
            ImgDxtEncodeSolidColor(block + 8, color(bx, by), false);
        }
    const uint8_t* level = blocks.data();
    ImgFileBytes bytes;
    ASSERT_TRUE(ImgDdsWrite(&level, nullptr, GR_FORMAT_DXT3, dims, 1, &bytes));
    HFile file = FileOpenArchive(nullptr, fileId, 0, FILE_OPEN_WRITE, nullptr);
    ASSERT_TRUE(file) << fileId;
    FileWrite(file, bytes.Ptr(), bytes.Count());
    HandleClose(file);
}

inline void Write() {
    for (uint32_t tile = 0; tile < PARCHMENT_TILES; ++tile)
        ArchiveWriteTga(FILE_PARCHMENT + tile, {64, 64}, [tile](unsigned x, unsigned y) {
            return ((x / 16 + y / 16) % 2 ? 0xFFC0A070u : 0xFFB09060u) + tile * 0x040400u;
        });
    // Greens and blues by the block's place, redder tile by tile.
    for (uint32_t tile = 0; tile < SATELLITE_TILES; ++tile)
        WriteDxt3(FILE_SATELLITE + tile, {SATELLITE_TEXELS, SATELLITE_TEXELS}, [tile](unsigned bx, unsigned by) {
            return 0xFF000000u | tile * 48 << 16 | (64 + bx) << 8 | (64 + by);
        });
    // Squares of 32 texels in reds by column and greens by row.
    ArchiveWriteTga(FILE_CHUNK, {512, 512},
                    [](unsigned x, unsigned y) { return 0xFF000020u | (128 + x / 32 * 8) << 16 | (y / 32 * 16) << 8; });
    // Coverage along the diagonal, as alpha.
    ArchiveWriteTga(FILE_FOG_MASK, {64, 64},
                    [](unsigned x, unsigned y) { return (x + y) * 255 / 126 << 24 | 0xFFFFFFu; });
    // The grain darkens a little, in a checker.
    ArchiveWriteTga(FILE_GRAIN, {64, 64},
                    [](unsigned x, unsigned y) { return (x / 8 + y / 8) % 2 ? 0xFF202020u : 0xFF000000u; });
    ArchiveWriteTga(FILE_SIDES[0], {32, 32}, [](unsigned, unsigned) { return 0xFFFF3030u; });
    ArchiveWriteTga(FILE_SIDES[1], {32, 32}, [](unsigned, unsigned) { return 0xFF3060FFu; });
}

} // namespace GmMapWorldArt
