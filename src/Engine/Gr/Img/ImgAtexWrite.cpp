/*
 * Packs block-compressed levels into an ATEX or ATTX file. For each level WriteAny tries the
 * passes in turn: Classify gives every uncovered block a symbol and picks the header value, and
 * WritePass writes the runs only when they take fewer bits than the halves they replace, then
 * marks those blocks as covered. Halves that stay uncovered follow as raw data, and the record's
 * size and flags are filled in last. The order of the passes, the skipping of covered blocks and
 * the raw groups must match ImgAtexRead, since the file does not describe them.
 */
#include <algorithm>

#include "Engine/Gr/Img/ImgAtexLocal.h"

using namespace IImgAtex;

namespace {

constexpr unsigned GAIN_BITS = 64;       // a rebuilt alpha or colour half leaves the raw data
constexpr uint8_t SYMBOL_COVERED = 0xFF; // the block is in the pass's set already
constexpr unsigned SOLID_SETTLE_STEPS = 16;

// Bits into 32-bit words, most significant bit first; the last word is written whole.
class CBitWriterMsb {
public:
    explicit CBitWriterMsb(uint8_t* out) : m_out(out) {}

    void Write(uint32_t value, unsigned count) {
        while (count--) {
            m_word = m_word << 1 | (value >> count & 1);
            if (++m_bits == 32) Flush();
        }
    }
    // Writes a partly filled word; returns the bytes written so far.
    unsigned Finish() {
        if (m_bits) {
            // Moves the pending bits to the top of the word, where the reader starts, and pads
            // with zeros: the three bits 101 become 0xA0000000.
            m_word <<= 32 - m_bits;
            Flush();
        }
        return m_written;
    }

private:
    void Flush() {
        WriteLe32(m_out + m_written, m_word);
        m_written += 4;
        m_word = 0;
        m_bits = 0;
    }

    uint8_t* m_out;
    unsigned m_written = 0;
    uint32_t m_word = 0;
    unsigned m_bits = 0;
};

// Runs of equal symbols over the blocks not covered, at most MAX_RUN each: run(symbol, length).
template <typename Run> void ForEachRun(const TArray<uint8_t>& symbols, Run run) {
    unsigned symbol = SYMBOL_COVERED, length = 0;
    for (unsigned i = 0; i < symbols.Count(); ++i) {
        // A covered block does not end a run: 1, covered, 1 is one run of two, as DecodePass
        // counts it.
        if (symbols[i] == SYMBOL_COVERED) continue;
        // Forty equal symbols come out as runs of 18, 18 and 4.
        if (length && (symbols[i] != symbol || length == MAX_RUN)) {
            run(symbol, length);
            length = 0;
        }
        symbol = symbols[i];
        ++length;
    }
    if (length) run(symbol, length);
}

// The most frequent non-zero value of the qualifying blocks: the value that first reaches the highest count.
class CMostFrequent {
public:
    // Zero is left out because symbol 1 stands for it already. Values must be below 256, and Best
    // stays 0 when nothing was counted.
    void Add(unsigned value) {
        if (!value) return;
        // The strict comparison keeps the earlier winner on a tie: 5, 7, 7, 5 gives 7, which
        // reaches two first.
        if (++m_counts[value] > m_bestCount) {
            m_bestCount = m_counts[value];
            m_best = value;
        }
    }
    unsigned Best() const { return m_best; }

private:
    unsigned m_counts[256] = {};
    unsigned m_bestCount = 0;
    unsigned m_best = 0;
};

// The alpha value of an interpolated alpha block whose sixteen indices are equal, or -1.
int UniformInterpolatedAlpha(const uint8_t* block) {
    static const uint32_t s_patterns[] = {0x00000000, 0x24924924, 0x49249249, 0x6DB6DB6D,
                                          0x92492492, 0xB6DB6DB6, 0xDB6DB6DB, 0xFFFFFFFF};
    // Sixteen 3-bit indices fill bytes 2 to 7, and equal ones repeat every 24 bits, so bytes 2 and
    // 3 must match bytes 5 and 6. The patterns are what bytes 4 to 7 hold for each of the eight
    // indices; as they start at index bit 16, index 1 gives 0x24924924.
    if (ReadLe16(block + 2) != ReadLe16(block + 5)) return -1;
    if (std::find(std::begin(s_patterns), std::end(s_patterns), ReadLe32(block + 4)) == std::end(s_patterns)) return -1;
    uint32_t alphas[8];
    IImgDxt::AlphaPalette(block[0], block[1], alphas);
    return (int)alphas[block[2] & 7];
}

// The opaque colour 0xRRGGBB of a colour block whose sixteen indices are equal, decoded as DXT1, or -1.
int64_t UniformOpaqueColor(const uint8_t* block) {
    uint32_t indices = ReadLe32(block + 4);
    // Each pattern is one 2-bit index repeated: 0x55555555 is index 1 sixteen times.
    if (indices != 0 && indices != 0x55555555 && indices != 0xAAAAAAAA && indices != 0xFFFFFFFF) return -1;
    uint32_t palette[4];
    bool four = IImgDxt::ColorPalette(ReadLe16(block), ReadLe16(block + 2), palette);
    if (!four && (indices & 3) == 3) return -1; // the transparent entry
    return palette[indices & 3] & 0xFFFFFF;
}

// The colour the reader's solid block of c decodes to, repeated until it stays: the header then rebuilds
// exactly the colour it names.
uint32_t SettleSolidColor(uint32_t colour, bool dxt1) {
    for (unsigned step = 0; step < SOLID_SETTLE_STEPS; ++step) {
        uint8_t block[8];
        ImgDxtEncodeSolidColor(block, colour, dxt1);
        uint32_t palette[4];
        IImgDxt::ColorPalette(ReadLe16(block), ReadLe16(block + 2), palette);
        uint32_t decoded = palette[ReadLe32(block + 4) & 3] & 0xFFFFFF;
        if (decoded == colour) break;
        colour = decoded;
    }
    // If the colour has not settled after 16 steps, this is the last one decoded.
    return colour;
}

// Gives every block not yet covered its symbol and returns the header value.
uint32_t Classify(uint32_t pass, const CLevel& level, const CCoverage& set, TArray<uint8_t>* symbols,
                  TArray<uint32_t>* colours) {
    symbols->SetCount(level.count);
    for (unsigned i = 0; i < level.count; ++i)
        (*symbols)[i] = set.Test(i) ? SYMBOL_COVERED : 0;

    switch (pass) {
    case PASS_TRANSPARENT:
        for (unsigned i = 0; i < level.count; ++i) {
            const uint8_t* block = level.Color(i);
            if ((*symbols)[i] != SYMBOL_COVERED && IImgDxt::IsAllTransparent(block)) (*symbols)[i] = 1;
        }
        return 0;
    case PASS_EXPLICIT: {
        // Only bytes whose two nibbles are equal come back as they were.
        CMostFrequent frequent;
        // Gives the nibble that fills the block, or -1. The product repeats byte 0 eight times;
        // 0x33 gives 3, while 0x35 gives -1 because Rebuild can only write doubled nibbles.
        auto value = [&](unsigned i) -> int {
            const uint8_t* block = level.Alpha(i);
            uint64_t bytes = ReadLe64(block);
            if (bytes != block[0] * 0x0101010101010101ull || block[0] >> 4 != (block[0] & 15)) return -1;
            return block[0] & 15;
        };
        for (unsigned i = 0; i < level.count; ++i)
            if ((*symbols)[i] != SYMBOL_COVERED && value(i) >= 0) frequent.Add((unsigned)value(i));
        // Two rounds are needed, as the header is known only once all blocks are counted. When it
        // is 0, no block gets symbol 2, which asks for n > 0.
        unsigned header = frequent.Best();
        for (unsigned i = 0; i < level.count; ++i) {
            if ((*symbols)[i] == SYMBOL_COVERED) continue;
            int n = value(i);
            if (n == 0)
                (*symbols)[i] = 1;
            else if (n > 0 && (unsigned)n == header)
                (*symbols)[i] = 2;
        }
        return header;
    }
    case PASS_INTERPOLATED: {
        CMostFrequent frequent;
        for (unsigned i = 0; i < level.count; ++i) {
            int alpha = UniformInterpolatedAlpha(level.Alpha(i));
            if ((*symbols)[i] != SYMBOL_COVERED && alpha >= 0) frequent.Add((unsigned)alpha);
        }
        unsigned header = frequent.Best();
        for (unsigned i = 0; i < level.count; ++i) {
            if ((*symbols)[i] == SYMBOL_COVERED) continue;
            // Blocks are matched by decoded alpha, not by bytes, so ones with different endpoints
            // can share a symbol.
            int alpha = UniformInterpolatedAlpha(level.Alpha(i));
            if (alpha == 0)
                (*symbols)[i] = 1;
            else if (alpha > 0 && (unsigned)alpha == header)
                (*symbols)[i] = 2;
        }
        return header;
    }
    case PASS_SOLID: {
        // The most frequent colour; among equals the smallest (the first longest run of the sorted colours).
        colours->SetCount(0);
        for (unsigned i = 0; i < level.count; ++i) {
            int64_t colour = UniformOpaqueColor(level.Color(i));
            if ((*symbols)[i] != SYMBOL_COVERED && colour >= 0) colours->Add((uint32_t)colour);
        }
        if (!colours->Count()) return 0;
        std::sort(colours->Ptr(), colours->Term());
        uint32_t best = (*colours)[0];
        unsigned bestLength = 0;
        for (unsigned i = 0; i < colours->Count();) {
            unsigned end = i;
            while (end < colours->Count() && (*colours)[end] == (*colours)[i])
                ++end;
            // The strict comparison keeps the smaller colour on a tie: sorted 0x10, 0x20, 0x20,
            // 0x30, 0x30 gives 0x20.
            if (end - i > bestLength) {
                bestLength = end - i;
                best = (*colours)[i];
            }
            i = end;
        }
        for (unsigned i = 0; i < level.count; ++i) {
            if ((*symbols)[i] != SYMBOL_COVERED && UniformOpaqueColor(level.Color(i)) == (int64_t)best)
                (*symbols)[i] = 1;
        }
        // The blocks were matched against the colour as found; only the header takes the settled
        // one.
        return SettleSolidColor(best, level.format == GR_FORMAT_DXT1);
    }
    default: ASSERT_SWITCH(pass);
    }
}

// Writes the pass when its bits cost less than the raw data they replace.
bool WritePass(uint32_t pass, const CLevel& level, CCoverage* alpha, CCoverage* colour, CBitWriterMsb* bits,
               TArray<uint8_t>* symbols, TArray<uint32_t>* colours) {
    CCoverage* set = CoversAlpha(pass) ? alpha : colour;
    uint32_t header = Classify(pass, level, *set, symbols, colours);
    uint64_t cost = HeaderBits(pass), gain = 0;
    ForEachRun(*symbols, [&](unsigned symbol, unsigned length) {
        cost += RunCodeBits(length) + SymbolBits(pass, symbol);
        if (symbol) gain += (uint64_t)GAIN_BITS * length;
    });
    // Take 235 uncovered blocks of which only the first is solid: 24 + 2 bits, then 13 runs of 18
    // at 3 bits each, make 65 against a gain of 64. The pass is dropped, and the stream and the
    // sets stay as they were.
    if (cost >= gain) return false;

    bits->Write(header, HeaderBits(pass));
    ForEachRun(*symbols, [&](unsigned symbol, unsigned length) {
        // A length of 12 goes out as 17 - 12 = 5 in six bits, 000101, whose two leading zeros set
        // it apart from the codes for 1 and 18.
        if (length == 1)
            bits->Write(1, 1);
        else if (length == MAX_RUN)
            bits->Write(1, 2);
        else
            bits->Write(17 - length, 6);
        // With three symbols, 1 + symbol in two bits turns 1 into 10 and 2 into 11, the codes
        // ReadSymbol expects.
        if (!HasThreeSymbols(pass))
            bits->Write(symbol, 1);
        else
            bits->Write(symbol ? 1 + symbol : 0, symbol ? 2 : 1);
    });
    for (unsigned i = 0; i < level.count; ++i) {
        if ((*symbols)[i] == SYMBOL_COVERED || !(*symbols)[i]) continue;
        set->Set(i);
        if (pass == PASS_TRANSPARENT) alpha->Set(i);
    }
    return true;
}

bool WriteAny(uint32_t magic, const uint8_t* const* levelTable, GrFormat format, ImgDims dims, unsigned levels,
              ImgFileBytes* output) {
    if (format >= GR_FORMATS || !(ImgFmtClassify(format) & IMG_FMT_COMPRESSED) || dims.x >= 0x10000 ||
        dims.y >= 0x10000 || !levels)
        return false;

    // Summed in 64 bits so that a large chain cannot wrap before the check. The buffer is sized
    // once for levels stored all raw, and out stays valid because nothing resizes it before Trunc.
    uint64_t worst = HEADER_BYTES;
    for (unsigned k = 0; k < levels; ++k)
        worst += ImgCalcFormatLevelSize(format, dims, k) + RECORD_BYTES;
    ASSERT(worst < MAX_ALLOC);
    output->SetCount((unsigned)worst);
    uint8_t* out = output->Ptr();
    WriteLe32(out, magic);
    WriteLe32(out + 4, IImgFile::FourCC(format));
    WriteLe16(out + 8, (uint16_t)dims.x);
    WriteLe16(out + 10, (uint16_t)dims.y);
    unsigned at = HEADER_BYTES;

    CCoverage alpha, colour;
    TArray<uint8_t> symbols;
    TArray<uint32_t> colours;
    for (unsigned k = 0; k < levels; ++k) {
        // The passes only read the blocks.
        CLevel level(format, dims, k, const_cast<uint8_t*>(levelTable[k]));
        unsigned rawBytes = ImgCalcFormatLevelSize(format, dims, k);
        unsigned recordStart = at;
        uint32_t flags = 0;
        alpha.Clear(level.count);
        colour.Clear(level.count);
        // Border blocks are neither stored nor compared with their mirror sources; the reader
        // makes them from the inner blocks. ATEX files and lower levels keep them like other
        // blocks.
        if (magic == MAGIC_ATTX && k == 0 && IsTerrainLevel(format, level.dims)) {
            flags |= PASS_TERRAIN;
            MarkTerrain(level, &alpha, &colour);
        }
        CBitWriterMsb bits(out + recordStart + RECORD_BYTES);
        for (uint32_t pass : {PASS_TRANSPARENT, PASS_EXPLICIT, PASS_INTERPOLATED, PASS_SOLID}) {
            if (PassApplies(pass, format) && WritePass(pass, level, &alpha, &colour, &bits, &symbols, &colours))
                flags |= pass;
        }
        at = recordStart + RECORD_BYTES + bits.Finish();

        if (HasAlphaBlock(format)) {
            for (unsigned i = 0; i < level.count; ++i) {
                if (alpha.Test(i)) continue;
                std::memcpy(out + at, level.Alpha(i), IImgDxt::HALF_BYTES);
                at += IImgDxt::HALF_BYTES;
            }
        }
        if (HasColorBlock(format)) {
            for (unsigned half = 0; half < 2; ++half) { // endpoints, then indices
                for (unsigned i = 0; i < level.count; ++i) {
                    if (colour.Test(i)) continue;
                    std::memcpy(out + at, level.Color(i) + 4 * half, 4);
                    at += 4;
                }
            }
        }
        // Each written pass costs less than its gain, a multiple of 64 bits, so even when padded
        // to 32 bits the stream is no longer than the data it replaced.
        ASSERT(at - recordStart <= RECORD_BYTES + rawBytes);
        WriteLe32(out + recordStart, at - recordStart);
        WriteLe32(out + recordStart + 4, flags);
    }
    output->Trunc(at);
    return true;
}

} // namespace

bool ImgAtexWrite(const uint8_t* const* levelTable, const uint32_t*, GrFormat format, ImgDims dims, unsigned levels,
                  ImgFileBytes* output) {
    return WriteAny(MAGIC_ATEX, levelTable, format, dims, levels, output);
}

// Differs from ImgAtexWrite only in the magic, which lets a 256 x 256 DXT2 or DXT3 first level
// drop its border blocks.
bool ImgAttxWrite(const uint8_t* const* levelTable, const uint32_t*, GrFormat format, ImgDims dims, unsigned levels,
                  ImgFileBytes* output) {
    return WriteAny(MAGIC_ATTX, levelTable, format, dims, levels, output);
}
