/*
 * Recognises, reads and writes PSD images of 8 bits per channel: grey, palette or colour.
 * ImgPsdRead repeats the probe, then walks the variable-length sections until it reaches the pixel
 * data, raw or PackBits coded. The file holds one whole plane per channel while memory holds
 * interleaved pixels, and ChannelByte gives a channel's place in the pixel for both reading and
 * writing. The writer emits the same order of sections, with empty resource and layer sections and
 * raw planes.
 */
#include "Engine/Gr/Img/ImgFileLocal.h"

using IImgFile::CData;

namespace {

constexpr uint32_t SIGNATURE = 0x38425053; // "8BPS"
constexpr unsigned AT_CHANNELS = 12, AT_HEIGHT = 14, AT_WIDTH = 18, AT_DEPTH = 22, AT_MODE = 24;
constexpr unsigned AT_COLOR_MODE_LENGTH = 26;
constexpr unsigned PALETTE_ENTRIES = 256;
constexpr unsigned PALETTE_BYTES = 3 * PALETTE_ENTRIES; // a plane each of red, green and blue
constexpr unsigned MAX_CHANNELS = 4;

enum : unsigned {
    MODE_GREY = 1,
    MODE_INDEXED = 2,
    MODE_RGB = 3,
};
enum : unsigned {
    PSD_COMP_RAW = 0,
    PSD_COMP_RLE = 1,
};

// The pixel byte of channel c: red, green, blue, alpha of ARGB 8888, or byte 0 of a one-byte pixel.
unsigned ChannelByte(unsigned channel, unsigned bytesPerPixel) {
    static const unsigned s_bytes[MAX_CHANNELS] = {2, 1, 0, 3};
    return bytesPerPixel == 1 ? 0 : s_bytes[channel];
}

// One PackBits row into every stride-th byte of dest; it must produce exactly width bytes from exactly its
// counted source bytes.
bool UnpackRow(const uint8_t* source, const uint8_t* term, uint8_t* dest, unsigned width, unsigned stride) {
    unsigned x = 0;
    while (source < term) {
        unsigned header = *source++;
        // Header 254 repeats the next byte 257 - 254 = 3 times; header 2 copies the next 3 bytes.
        if (header >= 128) {
            unsigned count = 257 - header;
            // x never exceeds width, so width - x cannot wrap; the run's value byte must also lie
            // before term.
            if (source == term || count > width - x) return IImgFile::Refuse("PSD", "row within its width");
            for (uint8_t value = *source++; count--; ++x)
                dest[(size_t)x * stride] = value;
        } else {
            unsigned count = header + 1;
            if (count > (size_t)(term - source) || count > width - x)
                return IImgFile::Refuse("PSD", "currSource == rowTerm");
            for (; count--; ++x)
                dest[(size_t)x * stride] = *source++;
        }
    }
    if (x != width) return IImgFile::Refuse("PSD", "row within its width");
    return true;
}

} // namespace

bool ImgPsdProbe(const uint8_t* data, unsigned bytes, GrFormat* format, ImgDims* dims, unsigned* levels) {
    CData file = {data, bytes};
    // The colour-mode length at 26 is the reader's first field.
    if (bytes < AT_COLOR_MODE_LENGTH + 4 || file.Be32(0) != SIGNATURE || file.Be16(4) != 1 || file.Be16(AT_DEPTH) != 8)
        return false;
    unsigned channels = file.Be16(AT_CHANNELS);
    GrFormat found;
    switch (file.Be16(AT_MODE)) {
    case MODE_GREY: found = GR_FORMAT_L8; break;
    case MODE_INDEXED:
        if (channels != 1) return false;
        found = GR_FORMAT_P8;
        break;
    case MODE_RGB:
        if (channels < 3) return false;
        // Four or more channels become ARGB; the reader leaves out those past the fourth.
        found = channels == 3 ? GR_FORMAT_RGB888 : GR_FORMAT_ARGB8888;
        break;
    default: return false;
    }
    ImgDims size = {file.Be32(AT_WIDTH), file.Be32(AT_HEIGHT)};
    // The outputs are set after this last test, so a refused file leaves them alone.
    if (!size.x || !size.y) return false;
    *format = found;
    *dims = size;
    *levels = 1;
    return true;
}

bool ImgPsdRead(const uint8_t* data, unsigned bytes, GrFormat format, ImgDims dims, unsigned levels,
                uint8_t* const* levelTable, uint32_t* palette) {
    ASSERT(levels == 1);
    CData file = {data, bytes};
    GrFormat probed;
    ImgDims size;
    unsigned count;
    if (!ImgPsdProbe(data, bytes, &probed, &size, &count) || probed != format || size.x != dims.x || size.y != dims.y)
        return IImgFile::Refuse("PSD", "ImgPsdProbe");

    // Held in 64 bits, so that adding 32-bit section lengths to the offset cannot wrap.
    uint64_t colorModeLength = file.Be32(AT_COLOR_MODE_LENGTH);
    uint64_t offset = AT_COLOR_MODE_LENGTH + 4;
    if (palette) {
        if (colorModeLength != PALETTE_BYTES || !file.Holds(offset, PALETTE_BYTES))
            return IImgFile::Refuse("PSD", "colorModeLength == 0x300");
        // The palette is three planes of 256 bytes: entry 5 takes red from byte 35, green from 291
        // and blue from 547.
        for (unsigned i = 0; i < PALETTE_ENTRIES; ++i)
            palette[i] = 0xFF000000 | file.At(offset + i) << 16 | file.At(offset + PALETTE_ENTRIES + i) << 8 |
                         file.At(offset + 2 * PALETTE_ENTRIES + i);
    }
    // Image resources, then the layer and mask section: skipped by their lengths.
    offset += colorModeLength;
    // A length that runs past the end is not tested on its own; the next Holds at the new offset
    // refuses it.
    for (unsigned section = 0; section < 2; ++section) {
        if (!file.Holds(offset, 4)) return IImgFile::Refuse("PSD", "offset < bytes");
        offset += 4 + (uint64_t)file.Be32(offset);
    }
    if (!file.Holds(offset, 2)) return IImgFile::Refuse("PSD", "offset < bytes");
    unsigned compression = file.Be16(offset);
    offset += 2;
    if (compression != PSD_COMP_RAW && compression != PSD_COMP_RLE)
        return IImgFile::Refuse("PSD", "(compression == PSD_COMP_RAW) || (compression == PSD_COMP_RLE)");

    // Channels past the pixel's bytes are not read: a grey file keeps its first channel only.
    const unsigned fileChannels = file.Be16(AT_CHANNELS);
    const unsigned stride = IImgFile::BytesPerPixel(format);
    const unsigned channels = fileChannels < stride ? fileChannels : stride;
    const uint64_t plane = (uint64_t)dims.x * dims.y;
    uint8_t* bits = levelTable[0];
    if (compression == PSD_COMP_RAW) {
        // Raw planes lie back to back, so channel c starts c * plane bytes in, and unread channels
        // at the end need not be present.
        if (!file.Holds(offset, channels * plane)) return IImgFile::Refuse("PSD", "offset + channels * plane <= bytes");
        for (unsigned c = 0; c < channels; ++c) {
            const uint8_t* source = data + offset + c * plane;
            uint8_t* dest = bits + ChannelByte(c, stride);
            for (uint64_t p = 0; p < plane; ++p)
                dest[p * stride] = source[p];
        }
        return true;
    }

    // A byte count per row of every channel in the file, then the rows.
    uint64_t rows = (uint64_t)fileChannels * dims.y;
    // The counts of unread channels must be stepped over too: 5 channels of 100 rows put the first
    // row 1000 bytes on. The reduced channel count would start inside the table.
    if (!file.Holds(offset, 2 * rows)) return IImgFile::Refuse("PSD", "offset < bytes");
    uint64_t rowStart = offset + 2 * rows;
    for (unsigned c = 0; c < channels; ++c) {
        for (unsigned y = 0; y < dims.y; ++y) {
            uint64_t rowBytes = file.Be16(offset + 2 * ((uint64_t)c * dims.y + y));
            // Rows are found by adding up the counts, and UnpackRow refuses a row that does not
            // fill its width from exactly those bytes. A refusal here leaves earlier rows already
            // written to the level.
            if (!file.Holds(rowStart, rowBytes)) return IImgFile::Refuse("PSD", "currSource == rowTerm");
            uint8_t* dest = bits + (size_t)y * dims.x * stride + ChannelByte(c, stride);
            if (!UnpackRow(data + rowStart, data + rowStart + rowBytes, dest, dims.x, stride)) return false;
            rowStart += rowBytes;
        }
    }
    return true;
}

bool ImgPsdWrite(const uint8_t* const* levelTable, const uint32_t* palette, GrFormat format, ImgDims dims,
                 unsigned levels, ImgFileBytes* output) {
    if (levels != 1) return false;
    unsigned mode;
    switch (format) {
    case GR_FORMAT_ARGB8888:
    case GR_FORMAT_RGB888: mode = MODE_RGB; break;
    case GR_FORMAT_L8: mode = MODE_GREY; break;
    case GR_FORMAT_P8: mode = MODE_INDEXED; break;
    default: return false;
    }
    ASSERT(palette || format != GR_FORMAT_P8);
    const unsigned channels = IImgFile::BytesPerPixel(format);
    const uint64_t plane = (uint64_t)dims.x * dims.y;
    // 40 is the sum of the fixed fields: 26 of header, three 4-byte section lengths and 2 for the
    // compression. Palette room is counted whatever the format.
    if (plane * channels + 40 + PALETTE_BYTES >= MAX_ALLOC || channels > 0xFFFF) return false;

    output->Trunc(0);
    IImgFile::PutBe32(output, SIGNATURE);
    IImgFile::PutBe16(output, 1);
    // Six reserved bytes bring the channel count to AT_CHANNELS, 12; the order of these calls is
    // the file layout.
    IImgFile::PutZeros(output, 6);
    IImgFile::PutBe16(output, channels);
    IImgFile::PutBe32(output, dims.y);
    IImgFile::PutBe32(output, dims.x);
    IImgFile::PutBe16(output, 8);
    IImgFile::PutBe16(output, mode);
    IImgFile::PutBe32(output, format == GR_FORMAT_P8 ? PALETTE_BYTES : 0);
    if (format == GR_FORMAT_P8) {
        for (unsigned shift : {16u, 8u, 0u}) {
            for (unsigned i = 0; i < PALETTE_ENTRIES; ++i)
                IImgFile::Put8(output, palette[i] >> shift);
        }
    }
    IImgFile::PutBe32(output, 0); // image resources
    IImgFile::PutBe32(output, 0); // layers and masks
    IImgFile::PutBe16(output, PSD_COMP_RAW);
    // Kept as an offset, because growing the output in PutZeros may move its storage; the pointer
    // is taken afterwards.
    unsigned at = output->Count();
    IImgFile::PutZeros(output, (unsigned)(channels * plane));
    // A 2 x 1 ARGB image has planes of 2 bytes: red goes to 0 and 1 from pixel bytes 2 and 6,
    // alpha to 6 and 7 from bytes 3 and 7.
    for (unsigned c = 0; c < channels; ++c) {
        uint8_t* dest = output->Ptr() + at + c * plane;
        const uint8_t* source = levelTable[0] + ChannelByte(c, channels);
        for (uint64_t p = 0; p < plane; ++p)
            dest[p] = source[p * channels];
    }
    return true;
}
