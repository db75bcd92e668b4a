/*
 * Exercises the glyph code from the nibble stream up: reading numbers, runs and pixels, clipping
 * glyphs into a cell, measuring ink per quarter, hashing characters, coverage statistics and pen
 * placement. Small hand-made codes with known pixels serve as input and are joined into ranges,
 * where each code starts at the byte after the previous one. FontRangeIndex is the gate: it checks
 * a range and fills the hash, and the readers then run on what it accepted. One test feeds it
 * damaged data to hold both sides to that agreement, and the last indexes the built-in font.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Types.h"
#include "Engine/Gr/Fnt/FntLocal.h"
#include "Support/LogCount.h"

using namespace IFnt;

namespace {

// Glyph code bytes from nibbles, low nibble first; an odd count leaves the last high nibble 0.
std::vector<uint8_t> Code(const std::vector<uint8_t>& nibbles) {
    // Even positions start a new byte and odd ones fill its high half, so 0, 2, 0, 0, 0, 1 becomes
    // the bytes 0x20, 0x00, 0x10.
    std::vector<uint8_t> bytes;
    unsigned i = 0;
    for (uint8_t nibble : nibbles) {
        if (i++ % 2)
            bytes.back() |= (uint8_t)(nibble << 4);
        else
            bytes.push_back(nibble);
    }
    return bytes;
}

// Joins whole bytes, so a code with an odd number of nibbles keeps its padding nibble and the next
// one starts on a fresh byte.
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const std::vector<uint8_t>& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A byte read halfway counts as one nibble through m_phase.
unsigned NibblesRead(const FontRle& reader, const uint8_t* start) {
    return (unsigned)(reader.m_byte - start) * 2 + reader.m_phase;
}

// Header: top 0, width 3, height 1.
const std::vector<uint8_t> kClearFirst = Code({0, 2, 0, 0, /*runs*/ 0, 1}); // 0, 255, 255
// Width, height and run lengths are stored less one, so 2 means width 3 and the runs 0, 1 mean one
// pixel and then two. The fourth nibble is the type: 0 starts with clear pixels, 15 with opaque
// ones, and the runs alternate.
const std::vector<uint8_t> kOpaqueFirst = Code({0, 2, 0, 15, 0, 1});        // 255, 0, 0
// In type 1 the nibbles 0 and 15 are followed by a run length, while one in between is a single
// pixel of its own level. Seven nibbles take four bytes, and the last high nibble is padding.
const std::vector<uint8_t> kLevels = Code({0, 2, 0, 1, /*165*/ 5, /*255 x 2*/ 15, 1});
// Top 3, 2 x 2, starting opaque: 255, 0 / 0, 255.
const std::vector<uint8_t> kSquare = Code({3, 1, 1, 15, 0, 1, 0});

TEST(FntRle, NumbersAndRunLengths) {
    struct Case {
        uint32_t value;
        std::vector<uint8_t> nibbles;
    };
    // The first nibble holds the low three bits, and its 8 bit says that more follow. The second
    // holds the next four bits up to 14; a 15 there means they come in two further nibbles
    // instead. So 119 is 7 + 14 x 8, 120 is 0 + 15 x 8 + 0 x 128, and 2047 is 7 + 15 x 8 + 15 x
    // 128.
    const Case numbers[] = {
        {7, {7}}, {8, {8, 1}}, {119, {15, 14}}, {120, {8, 15, 15, 0}}, {2047, {15, 15, 15, 15}},
    };
    for (const Case& c : numbers) {
        SCOPED_TRACE(c.value);
        // The extra bytes give a reader that goes too far something to consume, so the nibble
        // count below exposes it.
        std::vector<uint8_t> bytes = Cat({Code(c.nibbles), {0xAA, 0xAA}});
        FontRle reader = {};
        reader.m_byte = bytes.data();
        EXPECT_EQ(FontRleReadNumber(&reader), c.value);
        EXPECT_EQ(NibblesRead(reader, bytes.data()), c.nibbles.size());
    }
    // Each 15 adds 15 and continues; the first smaller nibble ends the run and adds itself plus
    // one. 47 is 3 x 15 + 1 + 1.
    const Case runs[] = {{1, {0}}, {15, {14}}, {16, {15, 0}}, {31, {15, 15, 0}}, {47, {15, 15, 15, 1}}};
    for (const Case& c : runs) {
        SCOPED_TRACE(c.value);
        std::vector<uint8_t> bytes = Cat({Code(c.nibbles), {0xAA, 0xAA}});
        FontRle reader = {};
        reader.m_byte = bytes.data();
        EXPECT_EQ(FontRleReadRunLength(&reader), c.value);
        EXPECT_EQ(NibblesRead(reader, bytes.data()), c.nibbles.size());
    }
}

TEST(FntRle, DecodesEachType) {
    struct Case {
        const std::vector<uint8_t>* code;
        uint32_t top, width, height;
        std::vector<uint8_t> pixels;
    };
    const Case cases[] = {
        {&kClearFirst, 0, 3, 1, {0, 255, 255}},
        {&kOpaqueFirst, 0, 3, 1, {255, 0, 0}},
        {&kLevels, 0, 3, 1, {165, 255, 255}},
        {&kSquare, 3, 2, 2, {255, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        // Pixel count and first pixel together tell the cases apart in a failure message: 3000,
        // 3255, 3165 and 4255.
        SCOPED_TRACE(c.pixels.size() * 1000 + c.pixels[0]);
        FontRle reader;
        FontRleOpen(&reader, c.code->data());
        EXPECT_EQ(reader.m_top, c.top);
        EXPECT_EQ(reader.m_width, c.width);
        EXPECT_EQ(reader.m_height, c.height);
        std::vector<uint8_t> pixels;
        uint8_t value;
        // The reader stops by itself after width x height pixels; only then does FontRleEnd give
        // the first byte after the code.
        while (FontRleReadPixel(&reader, &value))
            pixels.push_back(value);
        EXPECT_EQ(pixels, c.pixels);
        EXPECT_EQ(FontRleEnd(&reader), c.code->data() + c.code->size());
        const char* fault = nullptr;
        // The checker walks the same code against an end pointer and must arrive at the same
        // length as the reader.
        EXPECT_EQ(FontRleCheck(c.code->data(), c.code->data() + c.code->size(), &fault), c.code->size());
    }
}

TEST(FntRle, SpansAndSkips) {
    FontRle reader;
    FontRleOpen(&reader, kClearFirst.data());
    uint8_t value;
    uint32_t count;
    ASSERT_EQ(FontRleReadSpan(&reader, &value, &count), 1);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(count, 1u);
    ASSERT_EQ(FontRleReadSpan(&reader, &value, &count), 1);
    EXPECT_EQ(value, 255);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(FontRleReadSpan(&reader, &value, &count), 0);

    FontRleOpen(&reader, kClearFirst.data());
    // Skipping two takes the single clear pixel and one of the two opaque ones, so the skip ends
    // inside a run.
    EXPECT_EQ(FontRleSkip(&reader, 2), 1);
    EXPECT_EQ(reader.m_remaining, 1u);
    EXPECT_EQ(FontRleSkip(&reader, 1), 1); // ends exactly: nothing further is read
    EXPECT_EQ(FontRleEnd(&reader), kClearFirst.data() + kClearFirst.size());
    // Asking for more pixels than are left returns 0, both at the end and, below, from the start
    // with 4 of 3.
    EXPECT_EQ(FontRleSkip(&reader, 1), 0);
    FontRleOpen(&reader, kClearFirst.data());
    EXPECT_EQ(FontRleSkip(&reader, 4), 0);
}

TEST(FntRle, NextCodeStartsAtWholeByte) {
    // kLevels ends in a low nibble; a set high nibble there must be passed over.
    std::vector<uint8_t> levels = kLevels;
    levels.back() |= 0xF0;
    std::vector<uint8_t> data = Cat({levels, kSquare});
    FontGlyph glyph;
    // The return value is the code's length in bytes, which is also the offset of the next glyph.
    // Counting nibbles instead would start the second glyph in the padding.
    EXPECT_EQ(FontGlyphInit(&glyph, data.data(), 0, 9), 4u);
    EXPECT_EQ(glyph.rangeIndex, 9u);
    EXPECT_EQ(FontGlyphInit(&glyph, data.data(), 4, 9), 4u);
    EXPECT_EQ(glyph.offset, 4u);
    uint32_t size[2];
    FontRleGetSize(&glyph, data.data(), size);
    EXPECT_EQ(size[0], 2u);
    EXPECT_EQ(size[1], 2u);
}

TEST(FntRle, ReadGlyphClipsAndKeepsTheLarger) {
    // Top 2, 4 x 3: 255 0 102 255 / 0 255 255 0 / 151 0 0 255.
    std::vector<uint8_t> data = Code({2, 3, 2, 1, 15, 0, 0, 0, 1, 15, 0, 0, 0, 15, 1, 0, 0, 4, 0, 1, 15, 0});
    FontGlyph glyph;
    ASSERT_EQ(FontGlyphInit(&glyph, data.data(), 0, 0), data.size());

    struct Case {
        uint32_t clip[4];
        std::vector<uint8_t> dest; // 3 x 3 from column x0 of cell row y0, pitch 3, all 100 before
    };
    // Clips are x0, y0, x1, y1 in the cell, where the glyph starts at row 2. In the second case
    // cell row 2 is glyph row 0, 255 0 102, and against the 100 already there it leaves 255 100
    // 102.
    const Case cases[] = {
        {{1, 3, 3, 8}, {255, 255, 100, 100, 100, 100, 100, 100, 100}}, // glyph rows 1 and 2, columns 1 and 2
        {{0, 2, 3, 4}, {255, 100, 102, 100, 255, 255, 100, 100, 100}},
        {{2, 4, 9, 9}, {100, 255, 100, 100, 100, 100, 100, 100, 100}},
        {{4, 0, 9, 9}, {100, 100, 100, 100, 100, 100, 100, 100, 100}}, // right of the glyph
        {{0, 5, 3, 9}, {100, 100, 100, 100, 100, 100, 100, 100, 100}}, // below it
        {{0, 0, 3, 3}, {100, 100, 100, 100, 100, 100, 255, 100, 102}}, // above: only cell row 2
    };
    for (unsigned i = 0; i < arrsize(cases); ++i) {
        SCOPED_TRACE(i);
        // A fill of 100 lies between the glyph's levels, so overwriting with 0 can be told from
        // keeping the larger value.
        std::vector<uint8_t> dest(9, 100);
        FontRleReadGlyph(&glyph, dest.data(), data.data(), 3, cases[i].clip);
        EXPECT_EQ(dest, cases[i].dest);
    }
}

TEST(FntRle, Profiles) {
    // Top 1, 3 x 4 in a cell 8 high: one row per quarter ends up in quarters 0, 1, 1, 2.
    // 255 0 0 / 0 0 0 / 0 102 255 / 0 0 0
    std::vector<uint8_t> data = Code({1, 2, 3, 1, 15, 0, 0, 5, 1, 15, 0, 0, 2});
    FontGlyph glyph;
    ASSERT_EQ(FontGlyphInit(&glyph, data.data(), 0, 0), data.size());
    const uint32_t cell[2] = {10, 8};
    FontGlyphGetProfile(&glyph, data.data(), cell, 100, 1);
    const FontGlyphProfile& p = glyph.profile;
    EXPECT_EQ(p.valid, 1u);
    EXPECT_EQ(p.left[0], 0u);
    EXPECT_EQ(p.width[0], 1u);
    // Glyph rows 1 and 2 share this quarter. The first is empty and the second has 102 and 255 in
    // columns 1 and 2, both above the threshold of 100.
    EXPECT_EQ(p.left[1], 1u);
    EXPECT_EQ(p.width[1], 2u);
    // A quarter without ink has left at ~0 and width 0, so it cannot be mistaken for ink in column
    // 0.
    EXPECT_EQ(p.left[2], ~0u);
    EXPECT_EQ(p.width[2], 0u);
    EXPECT_EQ(p.width[3], 0u);

    FontGlyphGetProfile(&glyph, data.data(), cell, 200, 1); // the 102 no longer counts
    EXPECT_EQ(glyph.profile.left[1], 2u);
    EXPECT_EQ(glyph.profile.width[1], 1u);

    // With a last argument of 0 no ink is measured: each quarter gets the full box, left 0 and
    // width 3, and valid stays 0.
    FontGlyphGetProfile(&glyph, data.data(), cell, 100, 0);
    EXPECT_EQ(glyph.profile.valid, 0u);
    for (unsigned q = 0; q < 4; ++q) {
        EXPECT_EQ(glyph.profile.left[q], 0u);
        EXPECT_EQ(glyph.profile.width[q], 3u);
    }
}

TEST(FntHash, FindInsertAndWalk) {
    FontHash hash;
    FontHashInit(&hash);
    EXPECT_EQ(hash.mask, 2047u);
    EXPECT_EQ(FontHashFind(&hash, u'a'), nullptr);
    // Asking for 3 slots gives 4, since a power of two lets the mask pick the slot.
    FontHashSetSlots(&hash, 3);
    EXPECT_EQ(hash.mask, 3u);

    FontGlyph glyph = {};
    const char16_t chars[] = {1, 5, 9, 2}; // 1, 5 and 9 share slot 1
    for (char16_t ch : chars) {
        glyph.offset = ch * 10;
        FontHashInsert(&hash, ch, &glyph);
    }
    glyph.offset = 77;
    FontHashInsert(&hash, 5, &glyph); // the newer glyph of 5 shadows the older
    for (char16_t ch : {1, 9, 2})
        EXPECT_EQ(FontHashFind(&hash, ch)->glyph.offset, ch * 10u) << (int)ch;
    EXPECT_EQ(FontHashFind(&hash, 5)->glyph.offset, 77u);
    // Looking up character 0 just finds nothing, while inserting it is fatal. 13 falls into the
    // occupied slot 1, so the character itself must be compared; slot 3 is empty.
    EXPECT_EQ(FontHashFind(&hash, 0), nullptr);
    EXPECT_EQ(FontHashFind(&hash, 13), nullptr);
    EXPECT_EQ(FontHashFind(&hash, 3), nullptr);

    std::vector<char16_t> walked;
    char16_t ch;
    for (FontHashEntry* entry = FontHashNext(&hash, nullptr, &ch); entry; entry = FontHashNext(&hash, entry, &ch))
        walked.push_back(ch);
    // The walk also visits the older entry of 5, which a lookup no longer reaches.
    EXPECT_EQ(walked.size(), 5u); // 4 slots' worth of characters, 5 twice

    FontHashInit(&hash);
    EXPECT_EQ(FontHashFind(&hash, 1), nullptr);
}

TEST(FntHashDeathTest, CharacterZeroIsFatal) {
    FontHash hash;
    FontHashInit(&hash);
    FontGlyph glyph = {};
    EXPECT_DEATH(FontHashInsert(&hash, 0, &glyph), "Assertion: ch");
}

TEST(FntHist, ModeAndPercentiles) {
    uint32_t hist[256] = {};
    hist[5] = 10;
    hist[9] = 30;
    hist[200] = 60;
    hist[254] = 0;
    // The running counts are 10 at 5, 40 at 9 and 100 at 200. The answer is the first value whose
    // running count exceeds the given share of the total, so 50 percent gives 200. At 100 percent
    // no count exceeds it and the last bound is returned.
    EXPECT_EQ(FontHistPercentile(hist, 1, 254, 0), 5);
    EXPECT_EQ(FontHistPercentile(hist, 1, 254, 50), 200);
    EXPECT_EQ(FontHistPercentile(hist, 1, 254, 100), 254);
    EXPECT_EQ(FontHistPercentile(hist, 10, 20, 50), 10); // nothing counted
    EXPECT_EQ(FontHistMode(hist, 1, 254), 200);
    EXPECT_EQ(FontHistMode(hist, 1, 100), 9);
    hist[7] = 30;
    EXPECT_EQ(FontHistMode(hist, 1, 100), 7); // the lower of equals

    uint32_t big[256] = {};
    big[7] = 50000000;
    // 100000000 x 50 is 5000000000, more than 32 bits hold. Exactly half lies at 7, which does not
    // exceed 50 percent, hence 8 at 50 and 7 at 49.
    big[8] = 50000000; // total x percent would overflow
    EXPECT_EQ(FontHistPercentile(big, 0, 255, 50), 8);
    EXPECT_EQ(FontHistPercentile(big, 0, 255, 49), 7);

    std::vector<uint8_t> data = Cat({kClearFirst, kLevels, kSquare});
    // The counts set by hand above must be gone afterwards, so building has to clear the histogram
    // first.
    FontHistBuild(hist, data.data(), data.data() + data.size());
    for (unsigned v = 0; v < 256; ++v) {
        // Clear pixels: one in kClearFirst and two in kSquare. Opaque pixels: two in each of the
        // three codes. The single 165 is from kLevels.
        uint32_t expected = v == 0 ? 3 : v == 255 ? 6 : v == 165 ? 1 : 0;
        ASSERT_EQ(hist[v], expected) << v;
    }
}

TEST(FntHistDeathTest, ReversedBoundsAreFatal) {
    uint32_t hist[256] = {};
    EXPECT_DEATH(FontHistMode(hist, 9, 8), "first <= last");
    EXPECT_DEATH(FontHistPercentile(hist, 9, 8, 50), "first <= last");
}

FontGlyphProfile Profile(uint32_t valid, std::initializer_list<uint32_t> left, std::initializer_list<uint32_t> width) {
    FontGlyphProfile profile = {};
    std::copy(left.begin(), left.end(), profile.left);
    std::copy(width.begin(), width.end(), profile.width);
    profile.valid = valid;
    return profile;
}

// The pen is not zeroed here, so callers list all four edges.
FontPen Pen(uint32_t at, std::initializer_list<uint32_t> edges) {
    FontPen pen;
    pen.pen = at;
    std::copy(edges.begin(), edges.end(), pen.edge);
    return pen;
}

TEST(FntPen, PlaceAndCommit) {
    // No ink in any quarter: only the gap and the edges (t = 0).
    FontPen pen = Pen(3, {5, 9, 2, 0});
    FontGlyphProfile empty = Profile(1, {~0u, ~0u, ~0u, ~0u}, {0, 0, 0, 0});
    EXPECT_EQ(FontPenPlace(&pen, &empty, 1, 0), 9u);

    pen = Pen(3, {5, 7, 7, 7});
    FontGlyphProfile box = Profile(0, {0, 0, 0, 0}, {4, 4, 4, 4});
    EXPECT_EQ(FontPenPlace(&pen, &box, 1, 0), 6u); // no profile: behind edge 0 plus the gap
    pen = Pen(0, {6, 6, 6, 6});
    EXPECT_EQ(FontPenPlace(&pen, &box, 1, 1), 7u); // forced: the box as a profile

    // Ink only low down tucks under the previous glyph's high edge, by at most a third of its width.
    pen = Pen(5, {10, 10, 4, 4});
    FontGlyphProfile low = Profile(1, {~0u, ~0u, 0, 0}, {0, 0, 5, 5});
    // The two inked quarters alone would allow 4 + 1 = 5. A third of 5 is 1 in whole numbers, so
    // the glyph goes no further left than 10 - 1 = 9.
    EXPECT_EQ(FontPenPlace(&pen, &low, 1, 0), 9u);
    // Commit starts from the column that Place left in the pen: 9 + 1 + 5 = 15 for the inked
    // quarters, while the pen itself moves to 9 + 1 = 10.
    EXPECT_EQ(FontPenCommit(&pen, &low, 1), 15u);
    EXPECT_EQ(pen.pen, 10u);
    EXPECT_EQ(pen.edge[0], 11u);
    EXPECT_EQ(pen.edge[2], 15u);

    pen = Pen(2, {3, 0, 0, 0});
    // Without a valid profile the box counts in every quarter: 2 + 1 + 4 = 7 becomes the edge of
    // all four, even those that were 0.
    EXPECT_EQ(FontPenCommit(&pen, &box, 1), 7u);
    EXPECT_EQ(pen.edge[3], 7u);

    pen = Pen(4, {2, 9, 1, 0});
    // A skip starts at the furthest edge, 9, rather than at the pen, and returns it. Pen and edges
    // then move to 9 + 6 = 15, so nothing can tuck into the blank.
    EXPECT_EQ(FontPenSkip(&pen, 6), 9u);
    EXPECT_EQ(pen.pen, 15u);
    EXPECT_EQ(pen.edge[2], 15u);
    FontPenClear(&pen);
    EXPECT_EQ(pen.edge[1], 0u);
}

TEST(FntRange, IndexesWellFormedData) {
    std::vector<uint8_t> data = Cat({kClearFirst, kLevels, kSquare});
    FontHash hash;
    FontHashInit(&hash);
    FontHashSetSlots(&hash, 4);
    uint32_t count = 0;
    // The end character is exclusive, so u'a' to u'd' has room for exactly the three glyphs. Their
    // offsets follow from the code lengths of 3, 4 and 4 bytes.
    ASSERT_TRUE(FontRangeIndex(&hash, data.data(), (uint32_t)data.size(), u'a', u'd', 5, &count));
    EXPECT_EQ(count, 3u);
    const uint32_t offsets[3] = {0, 3, 7};
    for (unsigned i = 0; i < 3; ++i) {
        FontHashEntry* entry = FontHashFind(&hash, (char16_t)(u'a' + i));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->glyph.offset, offsets[i]);
        EXPECT_EQ(entry->glyph.rangeIndex, 5u);
    }
    EXPECT_EQ(FontHashFind(&hash, u'd'), nullptr);

    FontHash none;
    FontHashInit(&none);
    // An empty range is valid and holds no glyphs.
    ASSERT_TRUE(FontRangeIndex(&none, data.data(), 0, u'a', u'b', 0, &count));
    EXPECT_EQ(count, 0u);
}

TEST(FntRange, RefusesDamagedData) {
    const std::vector<uint8_t> good = Cat({kClearFirst, kLevels, kSquare});
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        uint32_t term;
    };
    // Each case breaks one rule. A run of 2 + 1 = 3 after the first pixel makes 4 in a glyph of 3,
    // an extra byte starts a glyph that cannot finish, and an end character of u'a' + 2 leaves
    // room for two glyphs where the data has three.
    const Case cases[] = {
        {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 1), 100},
        {"a byte too many", Cat({good, {0x00}}), 100},
        {"type 2", Code({0, 2, 0, 2, 0, 1}), 100},
        {"run past the pixels", Code({0, 2, 0, 0, 0, 2}), 100},
        {"level run past the pixels", Code({0, 2, 0, 1, 15, 3}), 100},
        {"endless run", Code({0, 0, 0, 0, 15, 15, 15, 15, 15, 15}), 100},
        {"number cut short", Code({8, 15, 15}), 100},
        {"more glyphs than characters", good, u'a' + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FontHash hash;
        FontHashInit(&hash);
        CLogCount errors(LOG_TYPE_ERROR);
        // An odd start value shows that a refusal leaves the count alone. The hash must stay empty
        // as well, so no glyph of a half-read range can be found, and exactly one error is logged.
        uint32_t count = 77;
        EXPECT_FALSE(FontRangeIndex(&hash, c.data.data(), (uint32_t)c.data.size(), u'a', c.term, 0, &count));
        EXPECT_EQ(count, 77u);
        EXPECT_EQ(hash.entries.Count(), 0u);
        EXPECT_EQ(errors.Count(), 1u);
    }
}

// Whatever the bytes, indexing either refuses them or accepts codes that every reader then handles. The inputs
// are known codes run together with one nibble changed or the end cut off.
TEST(FntRange, DamagedDataNeverBreaksTheReaders) {
    const std::vector<uint8_t> pieces[] = {
        kClearFirst,
        kOpaqueFirst,
        kLevels,
        kSquare,
        Code({1, 2, 3, 1, 15, 0, 0, 5, 1, 15, 0, 0, 2}),
        Code({8, 15, 15, 0, 0, 1, 0, 15, 15, 0}), // top 120, 1 x 2: one run of 31 is too long
    };
    // A fixed seed gives the same inputs on every run, so a failure can be repeated.
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t range) {
        // The low bits of such a generator repeat after short periods, so the result is taken from
        // bit 16 upwards.
        seed = seed * 1103515245 + 12345;
        return (seed >> 16) % range;
    };
    unsigned accepted = 0, refused = 0;
    LogQueue* quiet = LogQueueCreate(0);
    for (unsigned round = 0; round < 4000; ++round) {
        std::vector<uint8_t> data;
        for (uint32_t n = 1 + next(4); n; --n) {
            const std::vector<uint8_t>& piece = pieces[next(arrsize(pieces))];
            data.insert(data.end(), piece.begin(), piece.end());
        }
        if (next(4)) {
            // The mask is 1 to 255 and never 0, so the byte really changes; either or both of its
            // nibbles may be hit.
            data[next((uint32_t)data.size())] ^= (uint8_t)(1 + next(255));
        } else {
            // The new length is below the old one, so at least one byte goes. It can be 0, and an
            // empty range is accepted.
            data.resize(next((uint32_t)data.size()));
        }
        FontHash hash;
        FontHashInit(&hash);
        uint32_t count;
        // Characters start at 1 because 0 cannot be inserted. The range is far larger than the few
        // glyphs the data can hold, so refusals come from the data alone.
        bool ok = FontRangeIndex(&hash, data.data(), (uint32_t)data.size(), 1, 0x10000, 0, &count);
        unsigned type;
        // Emptied every round, so the error lines of thousands of refusals do not pile up in the
        // queue.
        while (LogQueueGet(quiet, &type)) {
        }
        if (!ok) {
            ++refused;
            continue;
        }
        ++accepted;
        // The readers agree with the check: the codes chain to the end and hold every pixel they claim.
        uint32_t offset = 0, pixels = 0;
        for (uint32_t i = 0; i < count; ++i) {
            FontGlyph glyph;
            uint32_t size[2];
            // Each returned length leads to the next code, so a wrong one would show as a final
            // offset other than the data size.
            offset += FontGlyphInit(&glyph, data.data(), offset, 0);
            FontRleGetSize(&glyph, data.data(), size);
            pixels += size[0] * size[1];
        }
        ASSERT_EQ(offset, data.size());
        uint32_t hist[256];
        FontHistBuild(hist, data.data(), data.data() + data.size());
        uint32_t counted = 0;
        for (uint32_t v = 0; v < 256; ++v)
            counted += hist[v];
        // Every pixel falls into exactly one of the 256 counts, so their sum must match the sizes
        // claimed in the headers.
        ASSERT_EQ(counted, pixels);
        char16_t ch;
        for (FontHashEntry* entry = FontHashNext(&hash, nullptr, &ch); entry; entry = FontHashNext(&hash, entry, &ch)) {
            // Accepted glyphs may be larger than this cell or begin below it, for instance with a
            // top of 120, and the profile has to cope with that.
            const uint32_t cell[2] = {18, 21};
            FontGlyphGetProfile(&entry->glyph, data.data(), cell, 128, 1);
            uint8_t dest[32 * 32] = {};
            // The clip matches the buffer exactly, so it alone keeps a large glyph from writing
            // outside dest.
            const uint32_t clip[4] = {0, 0, 32, 32};
            FontRleReadGlyph(&entry->glyph, dest, data.data(), 32, clip);
        }
    }
    LogQueueDestroy(quiet);
    // Both roads are taken often: most damage is refused, a changed padding nibble or a cut at a code's end
    // is not.
    EXPECT_GT(accepted, 300u);
    // Together the bounds put the accepted rounds between 301 and 999 of the 4000.
    EXPECT_GT(refused, 3000u);
}

TEST(FntRange, BuiltInFont) {
    char16_t first;
    const uint8_t* data;
    uint32_t bytes, cell[2];
    FontDefaultParams(&first, &data, &bytes, cell);
    EXPECT_EQ(first, 33);
    EXPECT_EQ(bytes, 4293u);
    EXPECT_EQ(cell[0], 18u);
    EXPECT_EQ(cell[1], 21u);

    FontHash hash;
    FontHashInit(&hash);
    FontHashSetSlots(&hash, 127 - 33 + 1);
    uint32_t count;
    ASSERT_TRUE(FontRangeIndex(&hash, data, bytes, first, 127, 0, &count));
    // Characters 33 to 126 are 127 - 33 = 94 glyphs, with no gap, as the loop below confirms by
    // looking up each one.
    EXPECT_EQ(count, 94u);
    for (char16_t ch = 33; ch < 127; ++ch) {
        SCOPED_TRACE((int)ch);
        FontHashEntry* entry = FontHashFind(&hash, ch);
        ASSERT_NE(entry, nullptr);
        FontRle reader;
        FontRleOpen(&reader, data + entry->glyph.offset);
        // Every glyph must fit its cell, its rows counted from the top offset, or clipping to the
        // cell would cut ink off.
        EXPECT_LE(reader.m_width, cell[0]);
        EXPECT_LE(reader.m_top + reader.m_height, cell[1]);
    }
}

} // namespace
