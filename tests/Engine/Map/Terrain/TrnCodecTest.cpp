// The terrain codecs: bit reader, Huffman tables, height blocks, shadow runs and the DXT5 alpha blocks.
#include <gtest/gtest.h>

#include <random>

#include "Engine/Map/Terrain/TerrainFixture.h"

namespace TrnCodecTestFile {

// A chunk stream with a DC range, an escape range and a Huffman table of (symbol, length) rows in list order.
struct ChunkStream {
    TerrainBitWriter bits;
    // The four header fields take 16 + 4 + 16 + 4 bits, and a width is stored as width minus 1, so
    // 4 bits hold 1 to 16. Table rows must come in ascending length: the stream keeps only a count
    // per length and then the bare symbols, so a row out of order would be given a code of another
    // length.
    ChunkStream(int dcBase, unsigned dcWidth, int escBase, unsigned escWidth,
                const std::vector<std::pair<unsigned, unsigned>>& table) {
        bits.Put(16, (uint16_t)dcBase);
        bits.Put(4, dcWidth - 1);
        bits.Put(16, (uint16_t)escBase);
        bits.Put(4, escWidth - 1);
        bits.Align();
        unsigned counts[19] = {};
        for (auto [symbol, length] : table)
            ++counts[length];
        bits.Put(8, 7); // count width 8
        for (unsigned length = 1; length <= 18; ++length)
            bits.Put(8, counts[length]);
        for (auto [symbol, length] : table)
            bits.Put(10, symbol);
    }
};

// Decodes one 32 by 32 chunk and copies its floats out, so that the buffer can be freed here. The
// decoder moves the cursor, whose distance from the start is the number of bytes used. After a
// refusal the returned heights are all zero, so callers look at ok first.
std::vector<float> Decode(const std::vector<uint8_t>& stream, bool* ok, unsigned* used) {
    const uint8_t* cursor = stream.data();
    TArray<uint8_t> buffer;
    *ok = TrnCodecHeightDecode({32, 32}, &cursor, stream.data() + stream.size(), &buffer);
    *used = (unsigned)(cursor - stream.data());
    std::vector<float> heights(CHUNK_SAMPLES);
    if (*ok) MemCopy(heights.data(), buffer.Ptr(), sizeof(float) * CHUNK_SAMPLES);
    buffer.Free();
    return heights;
}

} // namespace TrnCodecTestFile

using namespace TrnCodecTestFile;

TEST(TrnBitReader, ReadsPastTheEndAsZerosAndTellsWhenDataIsGone) {
    // The 48 bits are taken as 4 + 28 + 15 + 1, high bits first. Peek leaves its 12 bits in place,
    // so the read of 15 starts at the same digit 3. After 47 bits one is left, which HasData must
    // still report.
    const uint8_t data[] = {0xAB, 0xCD, 0xEF, 0x12, 0x34, 0x56};
    TrnBitReader reader;
    reader.Init(data, sizeof data);
    EXPECT_EQ(reader.Read(4), 0xAu);
    EXPECT_EQ(reader.Read(28), 0xBCDEF12u);
    EXPECT_EQ(reader.Peek(12), 0x345u);
    EXPECT_EQ(reader.Read(15), 0x3456u >> 1);
    EXPECT_TRUE(reader.HasData());
    reader.Skip(1);
    EXPECT_FALSE(reader.HasData());
    EXPECT_EQ(reader.Read(31), 0u);
    // Three bits into a one-byte buffer, Align moves to the end of that byte, which then counts as
    // used in full.
    reader.Init(data, 1);
    reader.Skip(3);
    reader.Align();
    EXPECT_EQ(reader.BytesUsed(), 1u);
    EXPECT_FALSE(reader.HasData());
    reader.Init(nullptr, 0);
    EXPECT_FALSE(reader.HasData());
    EXPECT_EQ(reader.Read(8), 0u);
}

// A length has room for 2^length codes: three one-bit codes cannot exist, while 1024 codes of 10
// bits fill the space exactly. 1025 codes of 18 bits would fit their length, so that row tests the
// bound on the number of symbols instead.
TEST(TrnHuffman, RefusesTablesTheDecoderCannotHold) {
    struct Case {
        const char* what;
        unsigned countWidth;
        std::vector<std::pair<unsigned, unsigned>> counts; // length, count
        bool symbolsFollow;
        bool ok;
    } cases[] = {
        {"two one-bit codes", 8, {{1, 2}}, true, true},
        {"count width 31", 31, {{1, 1}}, true, true},
        {"count width 32", 32, {{1, 1}}, true, false},
        {"three one-bit codes", 8, {{1, 3}}, true, false},
        {"1025 symbols of 18 bits", 11, {{18, 1025}}, true, false},
        {"1024 symbols of 10 bits", 11, {{10, 1024}}, true, true},
        {"nothing after the counts", 8, {{1, 2}}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TerrainBitWriter bits;
        bits.Put(8, c.countWidth - 1);
        unsigned total = 0;
        for (unsigned length = 1; length <= 18; ++length) {
            unsigned count = 0;
            for (auto [l, n] : c.counts)
                if (l == length) count = n;
            total += count;
            // For the row of width 32 the counts are written with 31 bits; its header still
            // announces 32, which is what has to be refused.
            bits.Put(c.countWidth > 31 ? 31 : c.countWidth, count);
        }
        bits.Align();
        // The modulo keeps symbol 1024 of the 1025-symbol row inside 10 bits by wrapping it to 0.
        for (unsigned i = 0; c.symbolsFollow && i < total && i < 1100; ++i)
            bits.Put(10, i % 1024);
        TrnBitReader reader;
        reader.Init(bits.bytes.data(), (unsigned)bits.bytes.size());
        TrnHuffmanCode code;
        EXPECT_EQ(code.Read(&reader, 8), c.ok);
        code.symbols.Free();
    }
}

TEST(TrnHuffman, DecodesCanonicalCodesShortAndLong) {
    // Lengths 1, 2, 9 and 10 (twice): codes 0, 10, 110000000, 1100000010, 1100000011.
    std::vector<std::pair<unsigned, unsigned>> table = {{700, 1}, {3, 2}, {1023, 9}, {5, 10}, {6, 10}};
    TerrainBitWriter bits;
    unsigned counts[19] = {};
    for (auto [symbol, length] : table)
        ++counts[length];
    bits.Put(8, 7);
    for (unsigned length = 1; length <= 18; ++length)
        bits.Put(8, counts[length]);
    for (auto [symbol, length] : table)
        bits.Put(10, symbol);
    // The codes start right behind the last symbol, without alignment: 8 + 18 * 8 + 5 * 10 = 202
    // bits precede them. Each code is the previous one plus 1, shifted left by the growth in
    // length, so (binary 10 + 1) << 7 gives 110000000, or 0x180.
    bits.Put(1, 0);
    bits.Put(2, 2);
    bits.Put(9, 0x180);
    bits.Put(10, 0x302);
    bits.Put(10, 0x303);
    bits.Put(12, 0xFFF); // no code: symbol 0
    TrnBitReader reader;
    reader.Init(bits.bytes.data(), (unsigned)bits.bytes.size());
    TrnHuffmanCode code;
    ASSERT_TRUE(code.Read(&reader, 8));
    TrnHuffmanDecoder decoder;
    decoder.Build(&code);
    // Order matters here: a code that consumed the wrong number of bits would shift those behind
    // it.
    for (unsigned expected : {700u, 3u, 1023u, 5u, 6u, 0u})
        EXPECT_EQ(decoder.Decode(&reader), expected);
    code.symbols.Free();
}

TEST(TrnCodecHeight, DecodesBlocksFlatChunksAndEscapes) {
    {
        SCOPED_TRACE("flat at 100");
        // Each block is one DC value and 15 coded coefficients. A DC bit of 0 adds nothing to the
        // base of 100, and symbol 512 is the coefficient 0, so the block is level at 100.
        ChunkStream s(100, 1, 0, 1, {{512, 1}});
        for (unsigned block = 0; block < 64; ++block)
            for (unsigned i = 0; i < 16; ++i)
                s.bits.Put(1, 0);
        s.bits.Align();
        s.bits.Put(8, 0xAA); // the next chunk's first byte stays unread
        bool ok;
        unsigned used;
        std::vector<float> heights = Decode(s.bits.bytes, &ok, &used);
        ASSERT_TRUE(ok);
        EXPECT_EQ(used, s.bits.bytes.size() - 1);
        for (float h : heights)
            ASSERT_EQ(h, 100.0f);
    }
    {
        SCOPED_TRACE("c0 = 8, c1 = 2");
        // Symbol 514 is the coefficient 514 - 512 = 2 and, listed second, has the code 1. In the 4
        // by 4 block the left two columns become 8 - 2 = 6 and the right two 8 + 2 = 10. The fifth
        // value compared below belongs to the next block, which is zero.
        ChunkStream s(0, 4, 0, 1, {{512, 1}, {514, 1}});
        s.bits.Put(4, 8);
        s.bits.Put(1, 1);
        for (unsigned i = 2; i < 16; ++i)
            s.bits.Put(1, 0);
        for (unsigned block = 1; block < 64; ++block)
            for (unsigned i = 0; i < 16; ++i)
                s.bits.Put(i ? 1 : 4, 0);
        bool ok;
        unsigned used;
        std::vector<float> heights = Decode(s.bits.bytes, &ok, &used);
        ASSERT_TRUE(ok);
        for (unsigned row = 0; row < 4; ++row) {
            const float* h = &heights[row * 32];
            EXPECT_EQ(std::vector<float>(h, h + 5), (std::vector<float>{6, 6, 10, 10, 0}));
        }
    }
    {
        SCOPED_TRACE("escapes of 16 bits from -32768");
        // Symbol 1023 announces a raw value that is added to the escape base: 0 gives -32768,
        // 32768 gives 0 and 65535 gives 32767. With c1 = -32768, block 0 begins at 0 + 32768,
        // which a signed 16-bit height could not hold.
        ChunkStream s(0, 1, -32768, 16, {{1023, 1}});
        for (unsigned block = 0; block < 64; ++block) {
            s.bits.Put(1, 0);
            for (unsigned i = 1; i < 16; ++i) {
                s.bits.Put(1, 0);
                s.bits.Put(16, i == 1 && block == 0 ? 0 : i == 1 && block == 1 ? 65535 : 32768);
            }
        }
        bool ok;
        unsigned used;
        std::vector<float> heights = Decode(s.bits.bytes, &ok, &used);
        ASSERT_TRUE(ok);
        EXPECT_EQ(std::vector<float>(heights.begin(), heights.begin() + 8),
                  (std::vector<float>{32768, 32768, -32768, -32768, -32767, -32767, 32767, 32767}));
        // The last escape cut short: the zero bits the reader gives past the data are no data.
        s.bits.bytes.pop_back();
        Decode(s.bits.bytes, &ok, &used);
        EXPECT_FALSE(ok);
        EXPECT_LE(used, s.bits.bytes.size());
    }
    {
        SCOPED_TRACE("data ends inside the chunk");
        ChunkStream s(0, 1, 0, 1, {{512, 1}});
        // 63 of the 64 blocks, at 16 bits each. The zero bits read past the end would pass for a
        // valid level block, so the check for remaining data has to refuse the chunk.
        for (unsigned i = 0; i < 16 * 63; ++i)
            s.bits.Put(1, 0);
        bool ok;
        unsigned used;
        Decode(s.bits.bytes, &ok, &used);
        EXPECT_FALSE(ok);
    }
}

// Runs alternate in colour, beginning with zeros, so a row that starts with a one opens with a
// zero run of length 0. The byte 0xFF counts 254 bits and continues the run; a lower byte ends it.
// Thus 272 zeros are 0xFF, 0x12 (254 + 18), while 254 ones fit in the single byte 0xFE.
TEST(TrnCodecShadow, EncodesRowsAsRunsAndRefusesRunsThatMissTheRow) {
    struct Case {
        const char* what;
        std::vector<std::pair<unsigned, unsigned>> runs; // bit, count
        std::vector<uint8_t> code;
    } cases[] = {
        {"272 zeros", {{0, 272}}, {0xFF, 0x12}},
        {"272 ones", {{1, 272}}, {0x00, 0xFF, 0x12}},
        {"136 zeros, 136 ones", {{0, 136}, {1, 136}}, {0x88, 0x88}},
        {"a one, then 271 zeros", {{1, 1}, {0, 271}}, {0x00, 0x01, 0xFF, 0x11}},
        {"254 ones, then 18 zeros", {{1, 254}, {0, 18}}, {0x00, 0xFE, 0x12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t row[SHADOW_STRIDE] = {};
        unsigned at = 0;
        for (auto [bit, count] : c.runs)
            for (unsigned i = 0; i < count; ++i, ++at)
                if (bit) row[at / 8] |= (uint8_t)(0x80 >> at % 8);
        uint8_t code[16];
        unsigned bytes = TrnShadowEncodeMap(row, SHADOW_BITS, SHADOW_STRIDE, 1, code, code + sizeof code);
        EXPECT_EQ(std::vector<uint8_t>(code, code + bytes), c.code);
        uint8_t decoded[SHADOW_STRIDE];
        // The filler shows that the decoder writes the zero bits too and does not rely on a
        // cleared row.
        MemSet(decoded, 0x5A, sizeof decoded);
        ASSERT_TRUE(TrnShadowDecodeMap(bytes, code, decoded, SHADOW_BITS, SHADOW_STRIDE, 1));
        EXPECT_EQ(MemCmp(decoded, row, sizeof row), 0);
    }
    uint8_t row[SHADOW_STRIDE] = {};
    // In turn: a row of 271 bits, one of 273, a run that 0xFF leaves open, and no code.
    for (std::vector<uint8_t> code : {std::vector<uint8_t>{0xFF, 0x11}, {0xFF, 0x13}, {0xFF}, {}})
        EXPECT_FALSE(TrnShadowDecodeMap((unsigned)code.size(), code.data(), row, SHADOW_BITS, SHADOW_STRIDE, 1));
    uint8_t tiny[1];
    // A row of 272 bits needs at least two bytes, since one covers 254 at most. With room for one,
    // the encoder has to stop at the limit.
    EXPECT_EQ(TrnShadowEncodeMap(row, SHADOW_BITS, SHADOW_STRIDE, 1, tiny, tiny + 1), 1u);
}

TEST(TrnCodecShadow, RoundTripsAChunkBitmap) {
    std::mt19937 random(104);
    std::vector<uint8_t> bitmap(SHADOW_BYTES);
    // About four bytes in five follow bands of 40 equal bytes, which makes long runs; the others
    // are random and make short ones. The fixed seed repeats the same bitmap on every run.
    for (unsigned i = 0; i < SHADOW_BYTES; ++i)
        bitmap[i] = (uint8_t)(random() % 5 ? (i / 40 % 2 ? 0xFF : 0) : random());
    std::vector<uint8_t> code(SHADOW_BYTES * 3);
    unsigned bytes =
        TrnShadowEncodeMap(bitmap.data(), SHADOW_BITS, SHADOW_STRIDE, SHADOW_BITS, code.data(), &*code.end());
    std::vector<uint8_t> decoded(SHADOW_BYTES);
    ASSERT_TRUE(TrnShadowDecodeMap(bytes, code.data(), decoded.data(), SHADOW_BITS, SHADOW_STRIDE, SHADOW_BITS));
    EXPECT_EQ(decoded, bitmap);
    EXPECT_FALSE(TrnShadowDecodeMap(bytes - 1, code.data(), decoded.data(), SHADOW_BITS, SHADOW_STRIDE, SHADOW_BITS));
}

TEST(TrnDxt5, StoresInvertedAlphaInEightStepsAndTheNextLevel) {
    const unsigned stride = 8;
    uint8_t source[4 * stride], next[2 * stride] = {};
    for (uint8_t& p : source)
        p = 77;
    uint8_t block[16];
    // The stored alpha is 255 - 77 = 178, but the next level receives the plain 77. That level is
    // half as wide yet uses the same stride, so the block fills next[0], next[1], next[stride] and
    // next[stride + 1].
    TrnDxt5AlphaEncodeBlock(source, stride, 0x11223344, block, next);
    EXPECT_EQ(std::vector<uint8_t>(block, block + 16),
              (std::vector<uint8_t>{178, 178, 0, 0, 0, 0, 0, 0, 0x44, 0x33, 0x22, 0x11, 0, 0, 0, 0}));
    EXPECT_EQ(next[0], 77);
    EXPECT_EQ(next[stride + 1], 77);
    // Row 0: 0, 255, 18, 19; row 1: 128 and zeros; rows 2 and 3 zeros.
    MemZero(source, sizeof source);
    source[1] = 255, source[2] = 18, source[3] = 19, source[stride] = 128;
    TrnDxt5AlphaEncodeBlock(source, stride, 0, block, next);
    EXPECT_EQ(block[0], 255);
    EXPECT_EQ(block[1], 0);
    uint64_t indices = 0;
    // The 16 indices of 3 bits each fill bytes 2 to 7, lowest bits first.
    for (unsigned i = 0; i < 6; ++i)
        indices |= (uint64_t)block[2 + i] << (8 * i);
    // Between the end points 255 and 0 the steps are 255 / 7 apart. Source 18 inverts to 237,
    // nearest to 255 (index 0); 19 inverts to 236, just nearer to 218.6 (index 2). Source 128
    // inverts to 127, nearer to 109.3 (index 5) than to 145.7 (index 4).
    const unsigned expected[16] = {0, 1, 0, 2, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (unsigned i = 0; i < 16; ++i)
        EXPECT_EQ(indices >> (3 * i) & 7, expected[i]) << i;
    // The average of four source samples is cut, not rounded: 383 >> 2 is 95.
    EXPECT_EQ(next[0], (0 + 255 + 128 + 0) >> 2);
    EXPECT_EQ(next[1], (18 + 19) >> 2);
}
