/*
 * Writes one level as a TGA file, bottom row first. The header and any colour map go out before
 * the coding is known, with the type byte set for raw pixels. The pixels are then run-length
 * coded; if that saves nothing, the output is cut back to the pixel start and the raw rows are
 * added instead, otherwise the type byte is patched. A footer with empty offsets and the signature
 * closes the file.
 */
#include "Engine/Gr/Img/ImgFileLocal.h"

using IImgFile::Put8;
using IImgFile::PutLe16;
using IImgFile::PutLe32;

namespace {

constexpr char SIGNATURE[] = "TRUEVISION-XFILE.";
constexpr unsigned PALETTE_ENTRIES = 256;
constexpr unsigned MAX_PACKET = 128;
constexpr unsigned TYPE_RLE = 0x8;

// Run packets for two or more equal pixels, literal packets for the rest; packets run on across rows, which
// go from the last image row to the first. Returns false as soon as the coding is no shorter than limit.
bool EncodeRle(const uint8_t* bits, ImgDims dims, unsigned bpp, uint64_t limit, ImgFileBytes* out) {
    const uint64_t count = (uint64_t)dims.x * dims.y;
    auto at = [&](uint64_t p) { // the p-th pixel in file order
        // In a 4 x 3 image pixel 0 is the first of row 2, and pixel 5 the second of row 1.
        return bits + ((size_t)(dims.y - 1 - p / dims.x) * dims.x + p % dims.x) * bpp;
    };
    // Literal pixels are only counted until a run, a full packet or the end of the image flushes
    // them.
    uint64_t literalStart = 0;
    unsigned literalCount = 0;
    auto flush = [&] {
        if (!literalCount) return;
        Put8(out, literalCount - 1);
        for (unsigned i = 0; i < literalCount; ++i)
            out->AddBytes(at(literalStart + i), bpp);
        literalCount = 0;
    };
    for (uint64_t p = 0; p < count;) {
        unsigned run = 1;
        while (p + run < count && run < MAX_PACKET && !std::memcmp(at(p + run), at(p), bpp))
            ++run;
        if (run >= 2) {
            flush();
            // The count is stored less one: a run of 5 gives 0x84.
            Put8(out, 0x80 | (run - 1));
            out->AddBytes(at(p), bpp);
        } else {
            if (!literalCount) literalStart = p;
            if (++literalCount == MAX_PACKET) flush();
        }
        p += run;
        if (out->Count() >= limit) return false;
    }
    flush();
    // The checks in the loop miss literals still waiting, so the size is tested again after the
    // last flush.
    return out->Count() < limit;
}

} // namespace

bool ImgTgaWrite(const uint8_t* const* levelTable, const uint32_t* palette, GrFormat format, ImgDims dims,
                 unsigned levels, ImgFileBytes* output) {
    if (levels != 1 || dims.x > 0xFFFF || dims.y > 0xFFFF) return false;
    if (format != GR_FORMAT_ARGB8888 && format != GR_FORMAT_ARGB1555 && format != GR_FORMAT_RGB888 &&
        format != GR_FORMAT_RGB555 && format != GR_FORMAT_L8 && format != GR_FORMAT_A8 && format != GR_FORMAT_P8)
        return false;
    const unsigned bpp = IImgFile::BytesPerPixel(format);
    const bool paletted = format == GR_FORMAT_P8;
    ASSERT(palette || !paletted);
    const bool mapAlpha = paletted && ImgPaletteHasAlpha(palette);

    output->Trunc(0);
    Put8(output, 0); // id length
    Put8(output, paletted ? 1 : 0);
    unsigned type = paletted ? 1 : bpp == 1 ? 3 : 2;
    Put8(output, type);
    PutLe16(output, 0);
    PutLe16(output, paletted ? PALETTE_ENTRIES : 0);
    Put8(output, paletted ? (mapAlpha ? 32 : 24) : 0);
    PutLe16(output, 0); // origin
    PutLe16(output, 0);
    PutLe16(output, dims.x);
    PutLe16(output, dims.y);
    Put8(output, ImgFmtGetBitCount(format));
    // The low four bits give the alpha depth, by which a reader tells A8 from L8.
    Put8(output, paletted ? 8 : ImgFmtGetAlphaBits(format)); // bottom-left origin
    if (paletted) {
        for (unsigned i = 0; i < PALETTE_ENTRIES; ++i) {
            uint8_t entry[4];
            WriteLe32(entry, palette[i]); // B, G, R, A
            output->AddBytes(entry, mapAlpha ? 4 : 3);
        }
    }

    const unsigned pixelStart = output->Count();
    const uint64_t rawBytes = (uint64_t)dims.x * dims.y * bpp;
    output->SetCount((unsigned)(pixelStart + rawBytes + 26), pixelStart);
    if (!EncodeRle(levelTable[0], dims, bpp, pixelStart + rawBytes, output)) {
        // Drops the partly written packets so that the raw rows start right after the header and
        // map.
        output->Trunc(pixelStart);
        const size_t rowBytes = (size_t)dims.x * bpp;
        for (unsigned y = dims.y; y--;)
            output->AddBytes(levelTable[0] + y * rowBytes, (unsigned)rowBytes);
    } else {
        output->Ptr()[2] = (uint8_t)(type | TYPE_RLE);
    }
    PutLe32(output, 0); // extension offset
    PutLe32(output, 0); // developer offset
    output->AddBytes(SIGNATURE, sizeof SIGNATURE);
    return true;
}
