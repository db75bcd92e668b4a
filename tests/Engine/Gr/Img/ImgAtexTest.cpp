/*
 * Checks the ATEX texture file code: the two writers, the probe, the reader and the completion of
 * missing mip levels. A test builds an image of compressed blocks, writes it to bytes, looks at
 * the record sizes and flags, then loads the bytes again through CAtex and compares. A file is a
 * 12-byte header followed by one record a level, and the flags of a record tell which packing
 * passes were used on it. Bytes are compared where a format comes back exactly, decoded pixels
 * where a pass may rebuild a block differently.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Engine/Gr/Img/ImgDxtLocal.h"
#include "Engine/Gr/Img/ImgFileTest.h"
#include "Support/LogCount.h"

using namespace img_test;

namespace {

// Two images' bytes or pixels compared so that a failure says how many differ and where the first does, rather than
// printing thousands of values; width: elements a row, for the first one's column and row (0: its index only).
template <typename T> void AtexExpectSame(const std::vector<T>& got, const std::vector<T>& want, unsigned width = 0) {
    // The assertion ends only this helper, not the calling test, but it guarantees equal sizes for
    // the indexing below.
    ASSERT_EQ(got.size(), want.size());
    size_t differing = 0, first = 0;
    // Running backwards means the last assignment to first is the lowest differing index, with no
    // separate test for the first hit.
    for (size_t i = got.size(); i-- > 0;) {
        if (got[i] == want[i]) continue;
        ++differing;
        first = i;
    }
    if (!differing) return;
    // With a width of 16, index 35 is reported as (3, 2).
    std::string where = width ? "(" + std::to_string(first % width) + ", " + std::to_string(first / width) + ")"
                              : std::to_string(first);
    // The casts to 64 bits print bytes as numbers rather than characters, and std::hex comes after
    // the counts so that those stay decimal.
    ADD_FAILURE() << differing << " of " << got.size() << " differ, the first at " << where << ": 0x" << std::hex
                  << (uint64_t)got[first] << " for 0x" << (uint64_t)want[first];
}

// The header holds the magic at 0, the FourCC at 4 and the two 16-bit dimensions at 8. A record
// starts with its size at 0 and its flags at 4.
constexpr unsigned HEADER = 12, RECORD = 8;

// Loads a file through probe and reader on construction. Tests assert on read before they touch
// the levels.
struct CAtex : CLoaded {
    explicit CAtex(const Bytes& file) : CLoaded(ImgAtexProbe, ImgAtexRead, file) {}
};

// The size counts the 8 bytes of the record's own head, so adding it to the record's offset gives
// the next record.
uint32_t RecordBytes(const Bytes& file, size_t record) {
    return Le32(file, record);
}
// Flags of 0 mean that the level follows as it is. A set bit stands for a pass that took something
// out of it.
uint32_t RecordFlags(const Bytes& file, size_t record) {
    return Le32(file, record + 4);
}

// Blocks of every kind the passes look for, in a seeded order: random blocks, transparent DXT1 blocks, uniform
// alpha halves and solid colour halves.
void FillBlocks(CTestImage* image, unsigned seed) {
    std::mt19937 random(seed);
    const unsigned blockBytes = IImgDxt::FormatBlockBytes(image->format);
    const bool dxt1 = image->format == GR_FORMAT_DXT1, alphaOnly = image->format == GR_FORMAT_DXTA;
    const bool explicitAlpha = image->format == GR_FORMAT_DXT2 || image->format == GR_FORMAT_DXT3;
    for (unsigned level = 0; level < image->levels; ++level) {
        uint8_t* bits = image->bits[level];
        for (size_t at = 0; at + blockBytes <= image->Bytes(level); at += blockBytes) {
            uint8_t* block = bits + at;
            // The whole block is random first, and the cases below overwrite one half of it or,
            // for DXT1, all of it. Case 0 leaves it random, so blocks that no pass can use lie
            // between the others.
            for (unsigned i = 0; i < blockBytes; ++i)
                block[i] = (uint8_t)random();
            // DXTA has no colour half, so this pointer means nothing for it. The default case
            // checks alphaOnly before using it.
            uint8_t* colour = dxt1 ? block : block + 8;
            switch (random() % 4) {
            case 0: break;
            case 1:
                // Stored low word first, the endpoints are 0xFFFF and 0x0000. The first is the
                // larger, which selects four colours, so index 3 is an opaque blend here and must
                // not be taken for transparency.
                if (dxt1)
                    WriteLe64(block, 0xFFFFFFFF0000FFFFull); // four colours, every index 3: solid
                else if (explicitAlpha)
                    std::memset(block, (int)(random() % 3) * 0x11, 8);
                else
                    ImgDxtSetAlpha(block, random() % 2 ? 255 : 0);
                break;
            case 2:
                // The endpoints are 0x0020 and 0x0040. The first is the smaller, which selects
                // three colours and makes index 3 transparent. The other formats get a uniform
                // alpha that is neither 0 nor 255.
                if (dxt1)
                    WriteLe64(block, 0xFFFFFFFF00400020ull); // three colours, every texel transparent
                else if (explicitAlpha)
                    std::memset(block, 0x77, 8);
                else
                    ImgDxtSetAlpha(block, 200);
                break;
            default:
                if (!alphaOnly) ImgDxtEncodeSolidColor(colour, random() % 2 ? 0x336699 : 0xC08040, dxt1);
            }
        }
    }
}

// Level bytes decoded to ARGB 8888 (whole blocks); a transparent DXT1 texel keeps no colour.
std::vector<uint32_t> Decode(GrFormat format, const uint8_t* level, ImgDims dims) {
    // The small levels of a chain still occupy whole blocks, so the size is rounded up to a
    // multiple of 4 and a 2 x 1 level is decoded as 4 x 4. Despite its name, blocks counts pixels.
    ImgDims blocks = {(dims.x + 3) & ~3u, (dims.y + 3) & ~3u};
    std::vector<uint32_t> words(blocks.x * blocks.y);
    uint8_t* dest[1] = {(uint8_t*)words.data()};
    const uint8_t* source[1] = {level};
    ImgBltLevels(dest, nullptr, GR_FORMAT_ARGB8888, nullptr, source, nullptr, format, nullptr, blocks, 1, 0, nullptr);
    if (format == GR_FORMAT_DXT1) {
        for (uint32_t& word : words)
            if (!(word >> 24)) word = 0;
    }
    return words;
}

} // namespace

TEST(ImgAtex, TransparentDxt1LevelIsOneWordOfRuns) {
    // 64 blocks: runs of 18, 18, 18 and 10 ("01" three times, then "00" and 17 - 10 = 0111), each with symbol 1.
    CTestImage image(GR_FORMAT_DXT1, {32, 32}, 1);
    // The endpoints are 0x1234 and 0x5678, in three-colour order, so index 3 makes all 16 texels
    // transparent.
    for (size_t at = 0; at < image.Bytes(0); at += 8)
        WriteLe64(image.bits[0] + at, 0xFFFFFFFF56781234ull); // e1 > e0, every index 3
    Bytes file = Write(ImgAtexWrite, image);
    ASSERT_EQ(file.size(), HEADER + RECORD + 4);
    EXPECT_EQ(RecordFlags(file, HEADER), 0x01u);
    EXPECT_EQ(RecordBytes(file, HEADER), RECORD + 4);
    // Three runs of 18 take 3 bits each and the run of 10 takes 7, which makes 16 bits. They are
    // filled in from the top of the word, so the lower half stays zero and one word is enough.
    EXPECT_EQ(Le32(file, HEADER + RECORD), 0b011'011'011'0001111u << 16);

    CAtex loaded(file);
    ASSERT_TRUE(loaded.read);
    // The rebuilt block has the endpoints 0xFFFE and 0xFFFF, still in three-colour order, and
    // index 3 throughout. It is just as transparent, though its bytes differ from those written.
    for (size_t at = 0; at < loaded.LevelBytes(0); at += 8)
        ASSERT_EQ(ReadLe64(loaded.bits[0] + at), 0xFFFFFFFFFFFFFFFEull); // the colour is not kept
}

TEST(ImgAtex, PassesPayOrStayOut) {
    // Random blocks: nothing qualifies, so the record holds the raw level.
    CTestImage random(GR_FORMAT_DXT5, {16, 16}, 1, 7);
    Bytes plain = Write(ImgAtexWrite, random);
    EXPECT_EQ(RecordFlags(plain, HEADER), 0u);
    EXPECT_EQ(RecordBytes(plain, HEADER), RECORD + random.Bytes(0));

    // Every alpha half opaque: pass 0x04 with the header 255 and symbol 2 everywhere, no alpha bytes left.
    CTestImage opaque(GR_FORMAT_DXT5, {16, 16}, 1, 7);
    // Only the alpha halves are replaced. The random colour halves give no other pass a chance, so
    // a single flag is expected.
    for (size_t at = 0; at < opaque.Bytes(0); at += 16)
        ImgDxtSetAlpha(opaque.bits[0] + at, 255);
    Bytes file = Write(ImgAtexWrite, opaque);
    EXPECT_EQ(RecordFlags(file, HEADER), 0x04u);
    EXPECT_EQ(Le32(file, HEADER + RECORD) >> 24, 255u);
    // 16 blocks leave 8 bytes of colour each, so the record is 8 + 4 + 128 = 140 bytes, against
    // 264 for the raw level.
    EXPECT_EQ(RecordBytes(file, HEADER), RECORD + 4 + 16 * 8);
    CAtex loaded(file);
    ASSERT_TRUE(loaded.read);
    AtexExpectSame(loaded.Level(0), opaque.Level(0));
}

TEST(ImgAtex, ExplicitAlphaKeepsBytesItCannotRebuild) {
    // 0x12 would come back as 0x22 from a rebuilt block: such blocks stay raw. 0x22 is rebuilt.
    for (uint8_t alpha : {0x12, 0x22}) {
        SCOPED_TRACE(alpha);
        CTestImage image(GR_FORMAT_DXT3, {16, 16}, 1, 3);
        for (size_t at = 0; at < image.Bytes(0); at += 16)
            std::memset(image.bits[0] + at, alpha, 8);
        Bytes file = Write(ImgAtexWrite, image);
        EXPECT_EQ(RecordFlags(file, HEADER), alpha == 0x22 ? 0x02u : 0u);
        CAtex loaded(file);
        ASSERT_TRUE(loaded.read);
        AtexExpectSame(loaded.Level(0), image.Level(0));
    }
}

TEST(ImgAtex, EveryFormatReadsBackWhatItWrote) {
    // Counts through the format numbers, so it relies on the formats from DXT1 to DXTN being
    // consecutive.
    for (GrFormat format = GR_FORMAT_DXT1; format <= GR_FORMAT_DXTN; ++format) {
        SCOPED_TRACE(format);
        // Seven levels are the full chain of 64 x 32, down to 1 x 1, so levels smaller than a
        // block are covered as well.
        CTestImage image(format, {64, 32}, 7);
        FillBlocks(&image, format);
        Bytes file = Write(ImgAtexWrite, image);
        // Adds up the size the file would have with no pass at all. The file must be smaller,
        // which proves that at least one pass was used.
        size_t raw = HEADER;
        for (unsigned level = 0; level < 7; ++level)
            raw += RECORD + image.Bytes(level);
        EXPECT_LT(file.size(), raw);
        CAtex loaded(file);
        ASSERT_TRUE(loaded.read);
        EXPECT_EQ(loaded.format, format);
        EXPECT_EQ(loaded.levels, 7u);
        for (unsigned level = 0; level < 7; ++level) {
            SCOPED_TRACE("level " + std::to_string(level));
            // Decoded pixels are compared because a transparent DXT1 block comes back with other
            // bytes than were written.
            AtexExpectSame(Decode(format, loaded.bits[level], image.Dims(level)),
                           Decode(format, image.bits[level], image.Dims(level)), image.Dims(level).x);
        }
    }
}

TEST(ImgAtex, TerrainBordersAreMirroredCopies) {
    // Every explicit alpha block holds the nibbles 0 to 15 in texel order and every index word 0xE4E4E4E4
    // (indices 0, 1, 2, 3 along each row).
    auto make = [](CTestImage* image) {
        for (unsigned level = 0; level < image->levels; ++level) {
            for (size_t at = 0; at < image->Bytes(level); at += 16) {
                WriteLe64(image->bits[level] + at, 0xFEDCBA9876543210ull);
                // Block n gets the endpoints 3n and n, so a block in the loaded level tells which
                // block it was copied from.
                WriteLe32(image->bits[level] + at + 8, (uint32_t)(at / 16) * 0x00010003u); // distinct endpoints
                WriteLe32(image->bits[level] + at + 12, 0xE4E4E4E4);
            }
        }
    };
    CTestImage image(GR_FORMAT_DXT3, {256, 256}, 2);
    make(&image);
    Bytes terrain = Write(ImgAttxWrite, image);
    EXPECT_EQ(RecordFlags(terrain, HEADER), 0x10u);
    // The terrain is cut into tiles of 32 x 32 blocks with a border two blocks wide. A tile keeps
    // its inner 28 x 28 = 784 of 1024 blocks and drops 240. The 64 x 64 blocks of level 0 make
    // four tiles, hence 960.
    EXPECT_EQ(RecordBytes(terrain, HEADER), RECORD + (4096 - 960) * 16); // 960 border blocks left out
    size_t level1 = HEADER + RecordBytes(terrain, HEADER);
    EXPECT_EQ(RecordFlags(terrain, level1), 0u);
    // The same image through the plain writer has no border flag, so dropping the border is up to
    // ImgAttxWrite.
    EXPECT_EQ(RecordFlags(Write(ImgAtexWrite, image), HEADER), 0u);

    CAtex loaded(terrain);
    ASSERT_TRUE(loaded.read);
    auto block = [&](unsigned x, unsigned y) { return loaded.bits[0] + (y * 64 + x) * 16; };
    // Corner (0, 0) is block (3, 3) mirrored both ways: texel p holds what texel 15 - p held.
    EXPECT_EQ(ReadLe64(block(0, 0)), 0x0123456789ABCDEFull);
    // The endpoints name the source block: block (3, 3) is number 3 x 64 + 3 = 195.
    EXPECT_EQ(ReadLe32(block(0, 0) + 8), (3 * 64 + 3) * 0x00010003u);
    // 0xE4 holds the indices 0, 1, 2, 3 from the low bits up. Mirrored they read 3, 2, 1, 0, which
    // is 0x1B.
    EXPECT_EQ(ReadLe32(block(0, 0) + 12), 0x1B1B1B1Bu);
    // (30, 5) is (29, 5) mirrored horizontally; (5, 31) is (5, 28) mirrored vertically (rows are alike).
    EXPECT_EQ(ReadLe64(block(30, 5)), 0xCDEF89AB45670123ull);
    EXPECT_EQ(ReadLe32(block(30, 5) + 8), (5 * 64 + 29) * 0x00010003u);
    // A vertical mirror swaps whole rows of four nibbles, so the last row, FEDC, moves to the low
    // end while the order within a row stays.
    EXPECT_EQ(ReadLe64(block(5, 31)), 0x32107654BA98FEDCull);
    EXPECT_EQ(ReadLe32(block(5, 31) + 12), 0xE4E4E4E4u);
    EXPECT_EQ(ReadLe64(block(5, 5)), 0xFEDCBA9876543210ull);
    AtexExpectSame(loaded.Level(1), image.Level(1));
}

TEST(ImgAtex, ProbeWalksWholeRecords) {
    CTestImage image(GR_FORMAT_DXT1, {16, 8}, 5, 11);
    Bytes file = Write(ImgAtexWrite, image);
    std::vector<size_t> ends;
    // Follows the sizes from record to record and notes where each one ends, which gives the only
    // lengths at which a cut file is still whole.
    for (size_t at = HEADER; at < file.size(); at += RecordBytes(file, at))
        ends.push_back(at + RecordBytes(file, at));
    ASSERT_EQ(ends.size(), 5u);

    GrFormat format;
    ImgDims dims;
    unsigned levels;
    for (unsigned k = 1; k <= 5; ++k) {
        Bytes cut(file.begin(), file.begin() + ends[k - 1]);
        ASSERT_TRUE(ImgAtexProbe(cut.data(), (unsigned)cut.size(), &format, &dims, &levels)) << k;
        EXPECT_EQ(levels, k);
        EXPECT_EQ(dims.x, 16u);
        // One byte less leaves the last record incomplete, and the probe must refuse the file
        // rather than report the k - 1 whole levels before it.
        Bytes shorter(cut.begin(), cut.end() - 1); // the last record cut short
        EXPECT_FALSE(ImgAtexProbe(shorter.data(), (unsigned)shorter.size(), &format, &dims, &levels)) << k;
    }

    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    };
    // Each case overwrites one word in a fresh copy of a good file. 0x00080000 leaves the height
    // at 8 and clears only the width, a record of 8 bytes has a head and no data, and 32 is the
    // bit above the border flag 0x10.
    const Case cases[] = {
        {"magic", 0, 0x58455441 ^ 0x20}, // "aTEX"
        {"FourCC", 4, 0x36545844},       // "DXT6"
        {"width 0", 8, 0x00080000},      {"record of 8 bytes", HEADER, RECORD}, {"flags 32", HEADER + 4, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad(file);
        SetLe32(&bad, c.at, c.value);
        EXPECT_FALSE(ImgAtexProbe(bad.data(), (unsigned)bad.size(), &format, &dims, &levels));
    }
    // A header and one record head take 12 + 8 = 20 bytes, so 19 cannot hold even the first record
    // head.
    EXPECT_FALSE(ImgAtexProbe(file.data(), 19, &format, &dims, &levels));
}

TEST(ImgAtex, WriterRefusals) {
    CTestImage argb(GR_FORMAT_ARGB8888, {4, 4}, 1);
    // Starts as true so that the first refusal has to clear it. The last write has to set it
    // again.
    bool ok = true;
    Write(ImgAtexWrite, argb, nullptr, &ok);
    EXPECT_FALSE(ok);
    // The header stores the width in 16 bits. 65536 does not fit, while 65532 is the largest
    // multiple of 4 that does.
    CTestImage wide(GR_FORMAT_DXT1, {65536, 4}, 1);
    Write(ImgAtexWrite, wide, nullptr, &ok);
    EXPECT_FALSE(ok);
    CTestImage widest(GR_FORMAT_DXT1, {65532, 4}, 1);
    Write(ImgAtexWrite, widest, nullptr, &ok);
    EXPECT_TRUE(ok);
}

TEST(ImgAtex, MipCompletion) {
    CTestImage image(GR_FORMAT_DXT5, {64, 32}, 1, 5);
    Bytes file = Write(ImgAtexWrite, image);

    ImgFileBytes once;
    // With a null job pointer the whole chain is built in this one call.
    ASSERT_TRUE(ImgAtexEncode((unsigned)file.size(), file.data(), &once, nullptr));
    CAtex completed(Bytes(once.Ptr(), once.Term()));
    ASSERT_TRUE(completed.read);
    EXPECT_EQ(completed.levels, 7u);
    AtexExpectSame(completed.Level(0), image.Level(0));

    // One step a call: the same file.
    ImgAtexJob* job = nullptr;
    ImgFileBytes stepped;
    unsigned calls = 0;
    while (true) {
        ++calls;
        // With a job the call does one step and keeps its state in job, which is null again once
        // the output is finished. The assertion on the result also ends the loop if a step fails.
        bool more = ImgAtexEncode((unsigned)file.size(), file.data(), &stepped, &job);
        ASSERT_TRUE(more);
        if (!job) break;
    }
    // Seven levels need more than seven calls, so the work really is spread out and not done in
    // the first step.
    EXPECT_GT(calls, 7u);
    AtexExpectSame(Bytes(stepped.Ptr(), stepped.Term()), Bytes(once.Ptr(), once.Term()));
}

TEST(ImgAtex, MipCompletionRefusesWhatItCannotComplete) {
    CTestImage chain(GR_FORMAT_DXT1, {16, 16}, 3, 5);
    Bytes file = Write(ImgAtexWrite, chain);
    CLogCount errors(LOG_TYPE_ERROR);
    ImgAtexJob* job = nullptr;
    ImgFileBytes output;
    // The file brings three of the five levels of 16 x 16, which is refused for DXT1. The refusal
    // must not leave a job behind.
    EXPECT_FALSE(ImgAtexEncode((unsigned)file.size(), file.data(), &output, &job));
    EXPECT_FALSE(job);
    EXPECT_FALSE(ImgAtexEncode(5, file.data(), &output, nullptr));
    // One logged error for each of the two refusals.
    EXPECT_EQ(errors.Count(), 2u);

    // A normal-map file may bring levels of its own.
    CTestImage normals(GR_FORMAT_DXTN, {16, 16}, 3, 5);
    file = Write(ImgAtexWrite, normals);
    ASSERT_TRUE(ImgAtexEncode((unsigned)file.size(), file.data(), &output, nullptr));
    CAtex completed(Bytes(output.Ptr(), output.Term()));
    EXPECT_EQ(completed.levels, 5u);
    // The supplied level must come through unchanged, so completion adds levels after it without
    // rebuilding it.
    AtexExpectSame(completed.Level(2), normals.Level(2));
}
