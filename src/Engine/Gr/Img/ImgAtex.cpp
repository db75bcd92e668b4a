/*
 * Reads the block-compressed texture files whose magic is ATEX or ATTX, and holds the rules that
 * reader and writer share. ImgAtexProbe checks the header and walks the chain of records;
 * ImgAtexRead takes format, size and level count from its caller and fills each level's blocks.
 * The passes named in a record's flags draw on one bit stream and rebuild uniform blocks, marking
 * them in two coverage sets, one for alpha and one for colour. ReadRaw then fills what is still
 * unmarked, and terrain borders are mirrored last, from finished blocks.
 */
#include "Engine/Gr/Img/ImgAtexLocal.h"

using namespace IImgAtex;
using IImgFile::CData;

namespace {

// The passes' bits: 32-bit words whose most significant bit comes first. A word that does not lie wholly
// inside the record reads as zeros.
class CBitReaderMsb {
public:
    CBitReaderMsb(const CData& record, uint64_t begin) : m_record(record), m_begin(begin) {}

    uint32_t Read(unsigned count) {
        uint32_t value = 0;
        for (unsigned i = 0; i < count; ++i, ++m_bit) {
            if (!(m_bit & 31)) m_word = m_record.Le32(m_begin + m_bit / 8);
            value = value << 1 | (m_word >> (31 - (m_bit & 31)) & 1);
        }
        return value;
    }
    // Rounds up to whole words, as the writer pads its last one: after 33 bits it gives 2, so the
    // raw data starts 8 bytes past the stream's start.
    uint64_t WordsRead() const { return (m_bit + 31) / 32; }

private:
    const CData& m_record;
    uint64_t m_begin;
    uint64_t m_bit = 0;
    uint32_t m_word = 0;
};

// The bits 000101 give 17 - 5 = 12 blocks. The result is never 0, and the zeros past the record's
// end read as 17, so DecodePass ends on truncated data too.
unsigned ReadRun(CBitReaderMsb* bits) {
    if (bits->Read(1)) return 1;
    if (bits->Read(1)) return MAX_RUN;
    return 17 - bits->Read(4);
}

unsigned ReadSymbol(CBitReaderMsb* bits, uint32_t pass) {
    if (!bits->Read(1)) return 0;
    if (!HasThreeSymbols(pass)) return 1;
    return bits->Read(1) ? 2 : 1;
}

// Runs over the blocks that the pass's set does not cover yet; a run may be cut short by the last block.
void DecodePass(uint32_t pass, const CLevel& level, CBitReaderMsb* bits, CCoverage* alpha, CCoverage* colour) {
    CCoverage* set = CoversAlpha(pass) ? alpha : colour;
    uint32_t header = bits->Read(HeaderBits(pass));
    unsigned p = 0;
    auto skipCovered = [&] {
        while (p < level.count && set->Test(p))
            ++p;
    };
    skipCovered();
    while (p < level.count) {
        unsigned length = ReadRun(bits);
        unsigned symbol = ReadSymbol(bits, pass);
        for (unsigned k = 0; k < length && p < level.count; ++k) {
            // Symbol 0 leaves the block unmarked, so a later pass on the same set or ReadRaw fills
            // it.
            if (symbol) {
                Rebuild(pass, level, p, symbol, header);
                set->Set(p);
                if (pass == PASS_TRANSPARENT) alpha->Set(p);
            }
            ++p;
            // A run's length counts uncovered blocks only: with block 5 covered, a run of 3 from
            // block 4 takes 4, 6 and 7.
            skipCovered();
        }
    }
}

// Texel order within the rows of an explicit alpha block (4 bits a texel) or an index word (2 bits a texel).
template <typename Word> Word MirrorRows(Word rows, unsigned bitsPerTexel, bool horizontal, bool vertical) {
    // One row is 16 bits of alpha or 8 bits of indices. The index row 0xE4 (texels 0, 1, 2, 3 from
    // the low bits) mirrors to 0x1B.
    const unsigned rowBits = 4 * bitsPerTexel;
    const Word texelMask = (Word)((1u << bitsPerTexel) - 1);
    const Word rowMask = (Word)((1u << rowBits) - 1);
    Word result = 0;
    for (unsigned y = 0; y < 4; ++y) {
        Word row = rows >> (y * rowBits) & rowMask;
        if (horizontal) {
            Word mirrored = 0;
            for (unsigned x = 0; x < 4; ++x)
                mirrored |= (row >> (x * bitsPerTexel) & texelMask) << ((3 - x) * bitsPerTexel);
            row = mirrored;
        }
        result |= row << ((vertical ? 3 - y : y) * rowBits);
    }
    return result;
}

void RebuildTerrain(const CLevel& level) {
    for (unsigned y = 0; y < level.rows; ++y) {
        for (unsigned x = 0; x < level.columns; ++x) {
            bool borderX = IsBorder(x), borderY = IsBorder(y);
            if (!borderX && !borderY) continue;
            // The exclusive or with 3 reflects within a group of four: 0 takes from 3, 1 from 2,
            // 30 from 29 and 31 from 28. The sources are thus inner blocks, which this loop never
            // writes, so the order of the blocks does not matter.
            unsigned xSource = borderX ? x ^ 3 : x, ySource = borderY ? y ^ 3 : y;
            ASSERT(!IsBorder(xSource));
            ASSERT(!IsBorder(ySource));
            const uint8_t* source = level.Block(ySource * level.columns + xSource);
            uint8_t* dest = level.Block(y * level.columns + x);
            WriteLe64(dest, MirrorRows<uint64_t>(ReadLe64(source), 4, borderX, borderY));
            // The two endpoint colours have no texel order, so they are copied as they are.
            WriteLe32(dest + 8, ReadLe32(source + 8));
            WriteLe32(dest + 12, MirrorRows<uint32_t>(ReadLe32(source + 12), 2, borderX, borderY));
        }
    }
}

// The blocks that no pass rebuilt, in three groups; what the record lacks reads as zeros.
void ReadRaw(const CLevel& level, const CData& record, uint64_t at, const CCoverage& alpha, const CCoverage& colour) {
    // Moves the shared position on by count even where bytes are missing, so the groups after it
    // keep their places.
    auto copy = [&](uint8_t* dest, unsigned count) {
        if (record.Holds(at, count)) {
            std::memcpy(dest, record.data + at, count);
        } else {
            for (unsigned i = 0; i < count; ++i)
                dest[i] = record.At(at + i);
        }
        at += count;
    };
    if (HasAlphaBlock(level.format)) {
        for (unsigned i = 0; i < level.count; ++i)
            if (!alpha.Test(i)) copy(level.Alpha(i), IImgDxt::HALF_BYTES);
    }
    if (HasColorBlock(level.format)) {
        for (unsigned i = 0; i < level.count; ++i)
            if (!colour.Test(i)) copy(level.Color(i), 4);
        for (unsigned i = 0; i < level.count; ++i)
            if (!colour.Test(i)) copy(level.Color(i) + 4, 4);
    }
}

} // namespace

// Members are initialised in declaration order, so dims must stay declared before columns and
// rows, and these before count. Partial blocks count as whole ones: 5 pixels give (5 + 3) / 4 = 2
// columns.
IImgAtex::CLevel::CLevel(GrFormat levelFormat, ImgDims imageDims, unsigned level, uint8_t* bits)
    : format(levelFormat), dims{IImg::DimAtLevel(imageDims.x, level), IImg::DimAtLevel(imageDims.y, level)},
      columns((dims.x + 3) / 4), rows((dims.y + 3) / 4), count(columns * rows),
      blockBytes(IImgDxt::FormatBlockBytes(levelFormat)), blocks(bits) {}

void IImgAtex::MarkTerrain(const CLevel& level, CCoverage* alpha, CCoverage* colour) {
    for (unsigned y = 0; y < level.rows; ++y) {
        for (unsigned x = 0; x < level.columns; ++x) {
            if (!IsBorder(x) && !IsBorder(y)) continue;
            alpha->Set(y * level.columns + x);
            colour->Set(y * level.columns + x);
        }
    }
}

// Reader and writer must get the same answer here, or the bit stream is misread. For DXTN only the
// solid pass applies, so its alpha halves are stored raw.
bool IImgAtex::PassApplies(uint32_t pass, GrFormat format) {
    switch (pass) {
    case PASS_TRANSPARENT: return format == GR_FORMAT_DXT1;
    case PASS_EXPLICIT: return format == GR_FORMAT_DXT2 || format == GR_FORMAT_DXT3;
    case PASS_INTERPOLATED:
        return format == GR_FORMAT_DXT4 || format == GR_FORMAT_DXT5 || format == GR_FORMAT_DXTA ||
               format == GR_FORMAT_DXTL;
    case PASS_SOLID: return HasColorBlock(format);
    default: ASSERT_SWITCH(pass);
    }
}

unsigned IImgAtex::HeaderBits(uint32_t pass) {
    switch (pass) {
    case PASS_TRANSPARENT: return 0;
    case PASS_EXPLICIT: return 4;
    case PASS_INTERPOLATED: return 8;
    case PASS_SOLID: return 24;
    default: ASSERT_SWITCH(pass);
    }
}

void IImgAtex::Rebuild(uint32_t pass, const CLevel& level, unsigned index, unsigned symbol, uint32_t header) {
    switch (pass) {
    case PASS_TRANSPARENT:
        // Endpoint 0 becomes 0xFFFE and endpoint 1 0xFFFF; as the first is not greater, DXT1 uses
        // its three-colour mode, where index 3, set for all sixteen texels below, is transparent.
        WriteLe32(level.Color(index), 0xFFFFFFFE);
        WriteLe32(level.Color(index) + 4, 0xFFFFFFFF);
        break;
    // Multiplying by 0x11 puts the nibble in both halves of the byte: 0xA becomes 0xAA. Symbol 1
    // means alpha 0 here and in the next pass.
    case PASS_EXPLICIT: std::memset(level.Alpha(index), symbol == 2 ? (int)(header * 0x11) : 0, 8); break;
    case PASS_INTERPOLATED: ImgDxtSetAlpha(level.Alpha(index), symbol == 2 ? header : 0); break;
    case PASS_SOLID: ImgDxtEncodeSolidColor(level.Color(index), header, level.format == GR_FORMAT_DXT1); break;
    default: ASSERT_SWITCH(pass);
    }
}

bool ImgAtexProbe(const uint8_t* data, unsigned bytes, GrFormat* format, ImgDims* dims, unsigned* levels) {
    CData file = {data, bytes};
    if (bytes < MIN_PROBE_BYTES) return false;
    uint32_t magic = file.Le32(0);
    if (magic != MAGIC_ATEX && magic != MAGIC_ATTX) return false;
    GrFormat found = IImgFile::FormatFromFourCC(file.Le32(4));
    ImgDims size = {file.Le16(8), file.Le16(10)};
    if (found == GR_FORMATS || !size.x || !size.y) return false;

    uint64_t offset = HEADER_BYTES;
    unsigned count = 0;
    // Ends when a record stops exactly at the end of the file or when both sides have shifted to
    // 0, so 4 x 4 allows at most 3 levels. Bytes after a full chain are not examined.
    while ((size.x >> count) | (size.y >> count)) {
        uint32_t recordBytes = file.Le32(offset);
        if (!file.Holds(offset, RECORD_BYTES) || recordBytes <= RECORD_BYTES || !file.Holds(offset, recordBytes) ||
            file.Le32(offset + 4) >= FLAGS_LIMIT)
            return false;
        ++count;
        offset += recordBytes;
        if (offset == bytes) break;
    }
    *format = found;
    *dims = size;
    *levels = count;
    return true;
}

bool ImgAtexRead(const uint8_t* data, unsigned bytes, GrFormat format, ImgDims dims, unsigned levels,
                 uint8_t* const* levelTable, uint32_t* palette) {
    ASSERT(!palette);
    ASSERT(format >= GR_FORMAT_DXT1 && format <= GR_FORMAT_DXTN);
    CData file = {data, bytes};
    CCoverage alpha, colour;
    uint64_t offset = HEADER_BYTES;
    for (unsigned k = 0; k < levels; ++k) {
        if (!(offset + RECORD_BYTES < bytes)) return IImgFile::Refuse("ATEX", "offset + sizeof(AtexLevel) < bytes");
        uint32_t recordBytes = file.Le32(offset), flags = file.Le32(offset + 4);
        if (recordBytes <= RECORD_BYTES) return IImgFile::Refuse("ATEX", "levelInfo.bytes > sizeof(AtexLevel)");
        if (!file.Holds(offset, recordBytes)) return IImgFile::Refuse("ATEX", "offset + levelInfo.bytes <= bytes");

        CLevel level(format, dims, k, levelTable[k]);
        alpha.Clear(level.count);
        colour.Clear(level.count);
        // The window starts at the file's first byte, so offsets stay file offsets, but it ends
        // with this record: a stream or raw part that runs over reads zeros, not the next record's
        // bytes.
        CData record = {data, (unsigned)(offset + recordBytes)};
        uint64_t rawStart = offset + RECORD_BYTES;
        bool terrain = (flags & PASS_TERRAIN) && IsTerrainLevel(format, level.dims);
        if (flags) {
            CBitReaderMsb bits(record, rawStart);
            if (terrain) MarkTerrain(level, &alpha, &colour);
            for (uint32_t pass : {PASS_TRANSPARENT, PASS_EXPLICIT, PASS_INTERPOLATED, PASS_SOLID}) {
                if ((flags & pass) && PassApplies(pass, format)) DecodePass(pass, level, &bits, &alpha, &colour);
            }
            rawStart += 4 * bits.WordsRead();
        }
        ReadRaw(level, record, rawStart, alpha, colour);
        if (terrain) RebuildTerrain(level);
        offset += recordBytes;
    }
    return true;
}
