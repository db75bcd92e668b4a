/*
 * Reads TGA images. Parse checks the header, colour map and optional footer against the file size
 * and yields the pixel format, where the pixels start and where they must end. Both entry points
 * run it afresh, so a read whose format or dimensions differ from what the file holds is refused.
 * Reading then fills the palette if one is asked for and places raw or run-length pixels so that
 * the result is top-down and left to right, whatever order the file stores.
 */
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Img/ImgFileLocal.h"

using IImgFile::CData;

namespace {

constexpr unsigned HEADER_BYTES = 18;
constexpr unsigned FOOTER_BYTES = 26; // extension offset, developer offset, signature
constexpr char SIGNATURE[] = "TRUEVISION-XFILE.";
constexpr unsigned SIGNATURE_BYTES = sizeof SIGNATURE; // with its zero
constexpr unsigned PALETTE_ENTRIES = 256;

enum : unsigned {
    TYPE_COLOR_MAPPED = 1,
    TYPE_TRUE_COLOR = 2,
    TYPE_GREY = 3,
    TYPE_RLE = 0x8,
};
enum : unsigned {
    DESC_ALPHA_BITS = 0x0F,
    DESC_RIGHT_TO_LEFT = 0x10,
    DESC_TOP_DOWN = 0x20,
};

struct CHeader {
    IImgFile::CProbed image;
    unsigned type, descriptor, bytesPerPixel;
    unsigned mapFirst, mapLength, mapEntryBits;
    bool hasMap;
    uint64_t pixelStart;
    uint64_t term; // where the pixel data ends
};

// Fills header only on success; a false return leaves it untouched.
bool Parse(const CData& file, CHeader* header) {
    if (file.bytes < HEADER_BYTES) return false;
    unsigned idLength = file.At(0), mapType = file.At(1), type = file.At(2);
    unsigned mapFirst = file.Le16(3), mapLength = file.Le16(5), mapEntryBits = file.At(7);
    ImgDims dims = {file.Le16(12), file.Le16(14)};
    unsigned depth = file.At(16), descriptor = file.At(17);
    bool hasMap = mapType & 1;

    // The mask drops the RLE bit, so type 10 (8 + 2) is checked as true colour.
    switch (type & 7) {
    case TYPE_COLOR_MAPPED:
        if (!hasMap || depth != 8) return false;
        break;
    case TYPE_TRUE_COLOR:
        if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32) return false;
        break;
    case TYPE_GREY:
        if (depth != 8) return false;
        break;
    default: return false;
    }
    unsigned alphaBits = descriptor & DESC_ALPHA_BITS;
    if (alphaBits > depth || alphaBits > 8 || ((depth == 15 || depth == 16 || depth == 24) && alphaBits > 1))
        return false;
    uint64_t mapBytes = 0;
    if (hasMap) {
        // The map must end within 256 entries: first 16 with length 240 passes, length 241 does
        // not.
        if (!mapLength || mapFirst + mapLength > PALETTE_ENTRIES) return false;
        if (mapEntryBits != 15 && mapEntryBits != 16 && mapEntryBits != 24 && mapEntryBits != 32) return false;
        mapBytes = (uint64_t)mapLength * ((mapEntryBits + 7) / 8);
    }
    if (!dims.x || !dims.y) return false;
    unsigned bytesPerPixel = (depth + 7) / 8;
    uint64_t pixelStart = HEADER_BYTES + idLength + mapBytes;
    // The coded size of RLE pixels is unknown here, so only the bytes before them are required;
    // raw pixels must be there in full.
    uint64_t needed = pixelStart + ((type & TYPE_RLE) ? 0 : (uint64_t)dims.x * dims.y * bytesPerPixel);
    if (file.bytes < needed) return false;

    uint64_t term = file.bytes;
    // The signature with its zero takes the last 18 bytes, after the two 4-byte offsets.
    bool footer = file.bytes > FOOTER_BYTES &&
                  !StrCmpIA((const char*)file.data + file.bytes - SIGNATURE_BYTES, SIGNATURE, SIGNATURE_BYTES);
    if (footer) {
        if (file.bytes < needed + FOOTER_BYTES) return false;
        term = file.bytes - FOOTER_BYTES;
        // Both positions are fixed before the loop runs, so lowering term inside it does not move
        // the second read. In a 1000-byte file term starts at 974; an extension offset of 900
        // lowers it to 900, and a developer offset of 950 then leaves it there. Zero means the
        // area is absent.
        for (uint64_t at : {term, term + 4}) {
            uint32_t offset = file.Le32(at);
            if (offset >= file.bytes || (offset && offset < needed)) return false;
            if (offset && offset < term) term = offset;
        }
    }

    GrFormat format;
    // True colour of depth 8 is treated like grey: the descriptor's alpha bits alone tell A8 from
    // L8.
    if ((type & 7) == TYPE_COLOR_MAPPED)
        format = GR_FORMAT_P8;
    else if (depth == 8)
        format = alphaBits == 8 ? GR_FORMAT_A8 : GR_FORMAT_L8;
    else if (depth == 16)
        format = alphaBits ? GR_FORMAT_ARGB1555 : GR_FORMAT_RGB555;
    else if (depth == 15)
        format = GR_FORMAT_RGB555;
    else if (depth == 24)
        format = GR_FORMAT_RGB888;
    else
        format = GR_FORMAT_ARGB8888;
    *header = {{format, dims, 1}, type,         descriptor, bytesPerPixel, mapFirst,
               mapLength,         mapEntryBits, hasMap,     pixelStart,    term};
    return true;
}

uint32_t MapEntry(const CData& file, uint64_t at, unsigned entryBits) {
    switch (entryBits) {
    case 15:
    case 16: {
        uint32_t value = file.Le16(at);
        // Entries of 15 bits are opaque; in 16-bit ones the top bit decides, so 0xFC00 is opaque
        // red and 0x7C00 the same red with alpha 0.
        uint32_t alpha = entryBits == 15 || (value & 0x8000) ? 0xFF000000 : 0;
        return alpha | EQ_UP(8, 5, value >> 10 & 31) << 16 | EQ_UP(8, 5, value >> 5 & 31) << 8 |
               EQ_UP(8, 5, value & 31);
    }
    case 24: return 0xFF000000 | file.At(at + 2) << 16 | file.At(at + 1) << 8 | file.At(at);
    case 32: return file.Le32(at);
    default: ASSERT_SWITCH(entryBits);
    }
}

} // namespace

bool ImgTgaProbe(const uint8_t* data, unsigned bytes, GrFormat* format, ImgDims* dims, unsigned* levels) {
    CHeader header;
    return Parse({data, bytes}, &header) && header.image.Report(format, dims, levels);
}

bool ImgTgaRead(const uint8_t* data, unsigned bytes, GrFormat format, ImgDims dims, unsigned levels,
                uint8_t* const* levelTable, uint32_t* palette) {
    ASSERT(levels == 1);
    CData file = {data, bytes};
    CHeader header;
    if (!Parse(file, &header) || !header.image.Matches(format, dims, levels))
        return IImgFile::Refuse("TGA", "ImgTgaProbe");

    if (palette) {
        unsigned entryBytes = (header.mapEntryBits + 7) / 8;
        // The map ends where the pixels start, so its position is found by stepping back, which
        // spares working out the id length again.
        uint64_t at = header.pixelStart - (uint64_t)header.mapLength * entryBytes;
        for (unsigned i = 0; i < PALETTE_ENTRIES; ++i) {
            // Slots the map does not cover become opaque black.
            bool mapped = i >= header.mapFirst && i < header.mapFirst + header.mapLength;
            palette[i] = mapped ? MapEntry(file, at + (uint64_t)(i - header.mapFirst) * entryBytes, header.mapEntryBits)
                                : 0xFF000000;
        }
    }

    const unsigned bpp = header.bytesPerPixel;
    const size_t rowBytes = (size_t)dims.x * bpp;
    uint8_t* bits = levelTable[0];
    // Stored row r, pixel x: where it goes in the image.
    auto pixel = [&](unsigned r, unsigned x) {
        // Without the top-down bit the first stored row is the bottom one: of 4 rows, stored row 0
        // goes to image row 3.
        unsigned y = (header.descriptor & DESC_TOP_DOWN) ? r : dims.y - 1 - r;
        unsigned column = (header.descriptor & DESC_RIGHT_TO_LEFT) ? dims.x - 1 - x : x;
        return bits + (size_t)y * rowBytes + (size_t)column * bpp;
    };
    if (!(header.type & TYPE_RLE)) {
        if (header.pixelStart + dims.y * (uint64_t)rowBytes > header.term)
            return IImgFile::Refuse("TGA", "offset + dims.y * bytesPerScanLine <= termOffset");
        for (unsigned r = 0; r < dims.y; ++r) {
            const uint8_t* source = data + header.pixelStart + r * rowBytes;
            // Rows stored left to right are copied whole; mirrored ones go pixel by pixel, so that
            // the bytes within a pixel keep their order.
            if (!(header.descriptor & DESC_RIGHT_TO_LEFT)) {
                std::memcpy(pixel(r, 0), source, rowBytes);
            } else {
                for (unsigned x = 0; x < dims.x; ++x)
                    std::memcpy(pixel(r, x), source + (size_t)x * bpp, bpp);
            }
        }
        return true;
    }

    // Packets run on across rows; what the data lacks becomes zeros.
    CData pixels = {data, (unsigned)header.term};
    uint64_t at = header.pixelStart;
    unsigned r = 0, x = 0;
    uint8_t value[4];
    auto next = [&] {
        if (++x == dims.x) {
            x = 0;
            ++r;
        }
    };
    while (r < dims.y) {
        unsigned packet = pixels.At(at++);
        // The low seven bits hold the count less one: 0x83 is a run of 4 pixels, 0x03 is 4 literal
        // ones.
        unsigned count = (packet & 127) + 1;
        bool run = packet & 0x80;
        // The row test also stops a packet that is longer than the pixels left, which would
        // otherwise write outside the image.
        for (unsigned i = 0; i < count && r < dims.y; ++i) {
            // A run reads its pixel once, on its first turn, and repeats it; a literal packet
            // reads one each turn.
            if (!run || !i) {
                for (unsigned b = 0; b < bpp; ++b)
                    value[b] = pixels.At(at++);
            }
            std::memcpy(pixel(r, x), value, bpp);
            next();
        }
    }
    return true;
}
