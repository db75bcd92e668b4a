/*
 * Recognises, decodes and encodes PCX images of 8 bits per channel: three-plane colour, 256-colour
 * palette or grey. Parse checks the header for both ImgPcxProbe and ImgPcxRead, and the reader
 * also demands that the caller's format and size match what it found. Each row is stored as one
 * run-length coded strip per plane, which the reader spreads into interleaved pixels and the
 * writer gathers from them. The writer sizes its output for the worst case, fills it through a
 * moving pointer and cuts it to the bytes used.
 */
#include "Engine/Gr/Img/ImgFileLocal.h"

using IImgFile::CData;

namespace {

constexpr unsigned HEADER_BYTES = 128;
constexpr unsigned MANUFACTURER = 10;
constexpr unsigned VERSION = 5;
constexpr unsigned ENCODING_RLE = 1;
constexpr unsigned PALETTE_ENTRIES = 256;
constexpr unsigned PALETTE_SIGNATURE = 12;
constexpr unsigned FOOTER_BYTES = 1 + 3 * PALETTE_ENTRIES; // the signature, then R, G, B triplets
constexpr unsigned EGA_PALETTE = 16;                       // 16 triplets from entry 240 on
constexpr unsigned EGA_FIRST = 240;
constexpr unsigned RUN_FLAG = 0xC0;
constexpr unsigned MAX_RUN = 63;
constexpr unsigned DPI = 72;

enum : unsigned {
    PALETTE_COLOR = 1,
    PALETTE_GREY = 2,
};

struct CHeader {
    IImgFile::CProbed image;
    unsigned planes;
};

bool Parse(const CData& file, CHeader* header) {
    if (file.bytes < HEADER_BYTES || file.At(0) != MANUFACTURER || file.At(1) <= 4 || file.At(2) != ENCODING_RLE ||
        file.At(3) != 8)
        return false;
    unsigned xMin = file.Le16(4), yMin = file.Le16(6), xMax = file.Le16(8), yMax = file.Le16(10);
    unsigned planes = file.At(65), paletteType = file.Le16(68);
    // The corners are inclusive, so 0 to 319 is 320 pixels, and the stored bytes per row must
    // equal that width: rows with padding are refused.
    if (xMin > xMax || yMin > yMax || file.At(64) || (planes != 1 && planes != 3) || file.Le16(66) != xMax - xMin + 1 ||
        (paletteType != PALETTE_COLOR && paletteType != PALETTE_GREY))
        return false;
    GrFormat format;
    uint64_t needed = HEADER_BYTES;
    if (planes == 3) {
        format = GR_FORMAT_RGB888;
    } else if (paletteType == PALETTE_COLOR) {
        // A header of 128 and a footer of 769 bytes make 897 the smallest size, so the signature
        // cannot lie inside the header and the subtraction cannot wrap.
        if (file.bytes <= 896 || file.At(file.bytes - FOOTER_BYTES) != PALETTE_SIGNATURE) return false;
        format = GR_FORMAT_P8;
        needed += FOOTER_BYTES;
    } else {
        format = GR_FORMAT_L8;
    }
    ImgDims dims = {xMax - xMin + 1, yMax - yMin + 1};
    // A row of one plane takes at least one coded byte, so 100 rows of 3 planes need 128 + 300
    // bytes or more.
    if (file.bytes < needed + (uint64_t)planes * dims.y) return false;
    *header = {{format, dims, 1}, planes};
    return true;
}

// Runs of up to 63 equal bytes; a run of one is a plain byte unless the byte looks like a run.
uint8_t* EncodePlane(uint8_t* out, const uint8_t* row, unsigned width, unsigned stride) {
    // Five 7s become C5 07, a lone C8 becomes C1 C8, and 100 equal bytes split into runs of 63 and
    // 37. No input byte costs more than two output bytes, the bound ImgPcxWrite relies on.
    for (unsigned x = 0; x < width;) {
        uint8_t value = row[(size_t)x * stride];
        unsigned run = 1;
        while (x + run < width && run < MAX_RUN && row[(size_t)(x + run) * stride] == value)
            ++run;
        if (run >= 2 || value >= RUN_FLAG) *out++ = (uint8_t)(RUN_FLAG | run);
        *out++ = value;
        x += run;
    }
    return out;
}

} // namespace

bool ImgPcxProbe(const uint8_t* data, unsigned bytes, GrFormat* format, ImgDims* dims, unsigned* levels) {
    CHeader header;
    return Parse({data, bytes}, &header) && header.image.Report(format, dims, levels);
}

bool ImgPcxRead(const uint8_t* data, unsigned bytes, GrFormat format, ImgDims dims, unsigned levels,
                uint8_t* const* levelTable, uint32_t* palette) {
    ASSERT(levels == 1);
    CHeader header;
    if (!Parse({data, bytes}, &header) || !header.image.Matches(format, dims, levels))
        return IImgFile::Refuse("PCX", "ImgPcxProbe");
    // The coded rows end at the palette; past their end they read as zeros.
    CData coded = {data, format == GR_FORMAT_P8 ? bytes - FOOTER_BYTES : bytes};
    uint64_t at = HEADER_BYTES;
    const unsigned planes = header.planes;
    for (unsigned y = 0; y < dims.y; ++y) {
        uint8_t* row = IImgFile::Row(levelTable[0], dims, planes, y);
        for (unsigned plane = 0; plane < planes; ++plane) {
            uint8_t* dest = row + (planes - 1 - plane); // the red plane comes first
            for (unsigned x = 0; x < dims.x;) {
                unsigned value = coded.At(at++), count = 1;
                if (value >= RUN_FLAG) {
                    // A count of 0 writes nothing and moves on to the next code. The loop still
                    // ends, since the zeros read past the end are plain bytes that advance x.
                    count = value & MAX_RUN;
                    value = coded.At(at++);
                }
                // What a run has left at the row's end is dropped; the next plane starts with a
                // new code.
                for (; count && x < dims.x; --count, ++x)
                    dest[(size_t)x * planes] = (uint8_t)value;
            }
        }
    }
    if (palette) {
        const uint8_t* triplets = data + bytes - FOOTER_BYTES + 1;
        for (unsigned i = 0; i < PALETTE_ENTRIES; ++i)
            palette[i] = 0xFF000000 | triplets[3 * i] << 16 | triplets[3 * i + 1] << 8 | triplets[3 * i + 2];
    }
    return true;
}

bool ImgPcxWrite(const uint8_t* const* levelTable, const uint32_t* palette, GrFormat format, ImgDims dims,
                 unsigned levels, ImgFileBytes* output) {
    if (levels != 1 || dims.x > 0x10000 || dims.y > 0x10000) return false;
    if (format != GR_FORMAT_RGB888 && format != GR_FORMAT_L8 && format != GR_FORMAT_P8) return false;
    ASSERT(palette || format != GR_FORMAT_P8);
    const unsigned planes = IImgFile::BytesPerPixel(format);
    const bool footer = planes == 1;
    // For 10 x 10 grey pixels this reserves 200 + 128 + 769 = 1097 bytes.
    uint64_t worst = (uint64_t)dims.x * dims.y * planes * 2 + HEADER_BYTES + (footer ? FOOTER_BYTES : 0);
    if (worst >= MAX_ALLOC) return false;
    output->SetCount((unsigned)worst);
    uint8_t* out = output->Ptr();
    // Fields not set below must be zero: the minimum corner at bytes 4 to 7, so that the maximum
    // is the size less 1, and byte 64, which Parse insists on.
    std::memset(out, 0, HEADER_BYTES);
    out[0] = MANUFACTURER;
    out[1] = VERSION;
    out[2] = ENCODING_RLE;
    out[3] = 8;
    WriteLe16(out + 8, (uint16_t)(dims.x - 1));
    WriteLe16(out + 10, (uint16_t)(dims.y - 1));
    WriteLe16(out + 12, DPI);
    WriteLe16(out + 14, DPI);
    out[65] = (uint8_t)planes;
    WriteLe16(out + 66, (uint16_t)dims.x);
    WriteLe16(out + 68, format == GR_FORMAT_L8 ? PALETTE_GREY : PALETTE_COLOR);

    uint8_t* at = out + HEADER_BYTES;
    for (unsigned y = 0; y < dims.y; ++y) {
        const uint8_t* row = IImgFile::Row(levelTable[0], dims, planes, y);
        for (unsigned plane = planes; plane--;) // the last byte of a pixel, red, first
            at = EncodePlane(at, row + plane, dims.x, planes);
    }
    if (footer) {
        *at++ = PALETTE_SIGNATURE;
        uint8_t* triplets = at;
        for (unsigned i = 0; i < PALETTE_ENTRIES; ++i) {
            // Grey files get a palette too, a ramp in which entry 200 is C8C8C8.
            uint32_t entry = format == GR_FORMAT_P8 ? palette[i] : i * 0x010101;
            *at++ = (uint8_t)(entry >> 16);
            *at++ = (uint8_t)(entry >> 8);
            *at++ = (uint8_t)entry;
        }
        std::memcpy(out + 16, triplets + 3 * EGA_FIRST, 3 * EGA_PALETTE);
    }
    output->Trunc((unsigned)(at - out));
    return true;
}
