#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Engine/Gr/GrTestFont.h"
#include "Engine/Gr/GrTestRamp.h"
#include "Support/ArchiveClose.h"
#include "Support/LogCount.h"

using gr_test::BoxGlyph;
using gr_test::RangeOf;

namespace {

struct Placed {
    char16_t ch;
    uint32_t x;
    bool marked;
    bool operator==(const Placed&) const = default;
};

class GrFontTest : public GrFontTestBase {
protected:
    static uint32_t Width(HGrFont font, const char16_t* text, uint32_t flags = 0) {
        float width = 0;
        uint32_t cell[2];
        GrFontGetCellSize(font, cell);
        GrFontMeasureText(font, text, 0xFFFF, 1e9f, (float)cell[1], flags, nullptr, &width);
        return (uint32_t)width;
    }
    // The drawn characters of a text with their x and mark.
    static std::vector<Placed> Layout(HGrFont font, const char16_t* text, uint32_t flags) {
        GrFont* fontPtr = IGrFontResolve(font);
        if (fontPtr->m_dirty) fontPtr->RecomputeMetrics();
        GrFontLayout layout;
        fontPtr->LayoutStart(&layout, 0, flags);
        std::vector<Placed> placed;
        for (const char16_t* p = text; *p; ++p) {
            FontGlyph* glyph;
            const uint8_t* data;
            uint32_t x, pen;
            bool marked;
            if (fontPtr->LayoutChar(&layout, *p, flags, &glyph, &data, &x, &pen, &marked) == GrFont::LAYOUT_GLYPH)
                placed.push_back({*p, x, marked});
        }
        return placed;
    }
    static std::u16string Drawn(const std::vector<Placed>& placed) {
        std::u16string text;
        for (const Placed& p : placed)
            text += p.ch;
        return text;
    }
    static GrFontRange& Range(HGrFont font, unsigned i) { return IGrFontResolve(font)->m_ranges[i]; }
};

} // namespace

// A range serves first to term - 1; a character outside every range, like the space, advances by the space width.
TEST_F(GrFontTest, RangeServesFirstToTermAndMissingGlyphsSkip) {
    HGrFont font = BoxFont();
    const uint8_t* data;
    GrFont* fontPtr = IGrFontResolve(font);
    EXPECT_TRUE(fontPtr->FindGlyph('(', &data));
    EXPECT_TRUE(fontPtr->FindGlyph('=', &data));
    EXPECT_FALSE(fontPtr->FindGlyph('>', &data));
    EXPECT_FALSE(fontPtr->FindGlyph('\'', &data));
    EXPECT_EQ(Range(font, 0).state, (uint32_t)GR_FONT_RANGE_LOADED);

    // Boxes without ink profiles abut; a missing glyph or a space adds the space width.
    EXPECT_EQ(Width(font, u"(("), 10u);
    EXPECT_EQ(Width(font, u"(>("), 13u);
    EXPECT_EQ(Width(font, u"( ("), 13u);
    EXPECT_EQ(Width(font, u"((", GR_FONT_BOLD), 12u);
    // A NUL ends the text early.
    EXPECT_EQ(Width(font, u"((\0((("), 10u);
}

TEST_F(GrFontTest, SpacingAndSpaceWidthFollowTheCellHeight) {
    struct Case {
        uint32_t cellHeight, spacing, spaceWidth;
    };
    for (const Case& c : {Case{20, 1, 5}, Case{12, 1, 3}, Case{25, 2, 7}, Case{1, 1, 1}}) {
        SCOPED_TRACE(c.cellHeight);
        const uint32_t cell[2] = {8, c.cellHeight};
        HGrFont font = Keep(GrFontCreate(false, cell));
        GrFont* fontPtr = IGrFontResolve(font);
        fontPtr->RecomputeMetrics();
        EXPECT_EQ(fontPtr->m_spacing, c.spacing);
        EXPECT_EQ(fontPtr->m_spaceWidth, c.spaceWidth);
    }
}

// '_' marks the next character and is not drawn; a second '_' right after it is drawn and marks nothing.
TEST_F(GrFontTest, MnemonicsMarkTheNextCharacter) {
    HGrFont font = Keep(GrFontCreateDefault());
    std::vector<Placed> saveAs = Layout(font, u"Save__As", GR_FONT_MNEMONICS);
    EXPECT_EQ(Drawn(saveAs), u"Save_As");
    for (const Placed& p : saveAs)
        EXPECT_FALSE(p.marked) << (char)p.ch;
    EXPECT_EQ(saveAs, Layout(font, u"Save_As", 0));

    std::vector<Placed> file = Layout(font, u"_File", GR_FONT_MNEMONICS);
    EXPECT_EQ(Drawn(file), u"File");
    ASSERT_EQ(file.size(), 4u);
    EXPECT_TRUE(file[0].marked);
    EXPECT_FALSE(file[1].marked || file[2].marked || file[3].marked);
    // The mark takes no room.
    std::vector<Placed> plain = Layout(font, u"File", 0);
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(file[i].x, plain[i].x);

    EXPECT_EQ(Drawn(Layout(font, u"a_b__c___d", GR_FONT_MNEMONICS)), u"ab_c_d");
    // Without the flag '_' is an ordinary glyph; the marking one still counts as a character.
    EXPECT_GT(Width(font, u"_File"), Width(font, u"_File", GR_FONT_MNEMONICS));
    uint32_t chars = 0;
    GrFontMeasureText(font, u"_File", 5, 1e9f, 21, GR_FONT_MNEMONICS, &chars, nullptr);
    EXPECT_EQ(chars, 5u);
}

// The maximum width in the caller's units becomes whole pixels, rounded to the nearest; characters whose pen
// position passes it do not fit.
TEST_F(GrFontTest, MeasureCountsTheCharactersThatFit) {
    HGrFont font = BoxFont();
    struct Case {
        float maxWidth, height;
        uint32_t chars;
        float width;
    };
    const Case cases[] = {
        {12.5f, 12, 2, 10}, // two and a half glyphs: 13 pixels
        {25, 24, 2, 20},    // the same at twice the size
        {14.4f, 12, 2, 10}, // 14.9 pixels: 14
        {14.6f, 12, 3, 15}, // 15.1 pixels: 15
        {0, 12, 0, 0},      // nothing fits
        {-5, 12, 0, 0},     //
        {1e30f, 12, 4, 20}, // past 2^32 pixels
        {15, 6, 4, 10},     // half the size: 30 pixels
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.maxWidth << " at " << c.height);
        uint32_t chars = 99;
        float width = -1;
        GrFontMeasureText(font, u"((((", 4, c.maxWidth, c.height, 0, &chars, &width);
        EXPECT_EQ(chars, c.chars);
        EXPECT_FLOAT_EQ(width, c.width);
    }
}

// Glyphs read during a layout are measured before they are placed, so the first layout of a text equals the next.
TEST_F(GrFontTest, FirstLayoutAfterReadingMeasuresTheGlyphs) {
    // Letters have ink profiles, which are measured once their range is read.
    HGrFont font = Keep(GrFontCreate(false, kCell));
    std::vector<uint8_t> letter = gr_test::GlyphCode(0, {"##....", "##....", "##....", "##....", "##....", "##....",
                                                         "##....", "##....", "######", "######", "######", "######"});
    GrFontAddRange(font, 'A', 'C', Put("letters", RangeOf(letter, 2)).c_str());
    uint32_t first = Width(font, u"AB");
    EXPECT_EQ(first, Width(font, u"AB"));
    EXPECT_EQ(first, 14u);
}

// A glyph file may be an archive file, named by its id.
TEST_F(GrFontTest, RangeFromTheArchive) {
    HArchive archive = FileOpenArchiveFile(m_dir.FileW("content.dat").c_str(), FILE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_TRUE(archive);
    FileSetDefaultArchive(archive);
    HFile file = FileOpenArchive(archive, 0x101B699, 0, FILE_OPEN_WRITE, nullptr);
    std::vector<uint8_t> range = RangeOf(BoxGlyph(2, 5, 8), 22);
    FileWrite(file, range.data(), (unsigned)range.size());
    HandleClose(file);
    char16_t name[FILE_ID_PATH_CHARS];
    FileIdToPath(0x101B699, name);
    HGrFont font = Keep(GrFontCreate(false, kCell));
    GrFontAddRange(font, 40, 62, name);
    EXPECT_EQ(Width(font, u"(("), 10u);
    EXPECT_EQ(Range(font, 0).state, (uint32_t)GR_FONT_RANGE_LOADED);
    CloseArchiveIdle(archive);
}

// A range read at t and not looked up again goes at t + 300,001 ms and is read again on the next lookup; ranges
// held from creation stay.
TEST_F(GrFontTest, UnusedRangesArePurgedAndReadAgain) {
    HGrFont font = BoxFont("purged");
    HGrFont builtIn = Keep(GrFontCreateDefault());
    GrFontEndFrame();
    EXPECT_EQ(Width(font, u"(("), 10u);
    Width(builtIn, u"Aa");

    clock.Advance(GR_FONT_PURGE_MS);
    GrFontEndFrame();
    GrFontPurgeCache();
    EXPECT_EQ(Range(font, 0).state, (uint32_t)GR_FONT_RANGE_LOADED);

    // The file changes meanwhile: the range read again shows it.
    Put("purged", RangeOf(BoxGlyph(2, 7, 8), 22));
    clock.Advance(1);
    GrFontEndFrame();
    GrFontPurgeCache();
    EXPECT_EQ(Range(font, 0).state, (uint32_t)GR_FONT_RANGE_PURGED);
    EXPECT_EQ(Range(font, 0).data.Count(), 0u);
    EXPECT_EQ(Range(builtIn, 0).state, (uint32_t)GR_FONT_RANGE_MEMORY);
    EXPECT_EQ(Width(font, u"(("), 14u);
    EXPECT_EQ(Range(font, 0).state, (uint32_t)GR_FONT_RANGE_LOADED);
}

// A glyph file that cannot be read or holds damaged glyphs is logged once, and its characters lay out as missing
// from then on.
TEST_F(GrFontTest, UnreadableRangesAreLoggedOnceAndLaidOutAsMissing) {
    std::vector<uint8_t> box = BoxGlyph(2, 5, 8);
    std::vector<uint8_t> truncated = RangeOf(box, 3);
    truncated.pop_back();
    struct Case {
        const char* name;
        const std::vector<uint8_t>* bytes; // null: no file
        const char16_t* log;
    };
    const std::vector<uint8_t> pastTerm = RangeOf(box, 23);
    const std::vector<uint8_t> badType = {0x00, 0x50};
    const Case cases[] = {
        {"missing", nullptr, u"Failed to load font range 0x28 - 0x3e"},
        {"truncated", &truncated, u"Font range 0x28 - 0x3e: damaged glyph code at byte 8: it is cut short"},
        {"pastTerm", &pastTerm, u"Font range 0x28 - 0x3e: glyph data past the last character at byte 88"},
        {"badType", &badType, u"Font range 0x28 - 0x3e: damaged glyph code at byte 0: its run type is unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLogCount failures(LOG_TYPE_ERROR, c.log);
        CLogCount errors(LOG_TYPE_ERROR);
        HGrFont font = Keep(GrFontCreate(false, kCell));
        std::u16string path = c.bytes ? Put(c.name, *c.bytes) : m_dir.FileW(c.name);
        GrFontAddRange(font, 40, 62, path.c_str());
        EXPECT_EQ(Width(font, u"(("), 6u);
        EXPECT_EQ(Width(font, u"=="), 6u);
        EXPECT_EQ(failures.Count(), 1u);
        EXPECT_EQ(errors.Count(), 1u);
        EXPECT_EQ(Range(font, 0).state, (uint32_t)GR_FONT_RANGE_FAILED);
    }
}

// Levels derived from the glyphs' coverage: the grey that most glyph pixels carry bounds the colour's low end. A
// range whose file is not read yet has no say.
TEST_F(GrFontTest, AutomaticLevelsComeFromTheLoadedGlyphs) {
    HGrFont font = Keep(GrFontCreate(true, kCell));
    std::vector<uint8_t> grey = gr_test::GlyphCode(2, {"555#", "555.", "5555"});
    GrFontAddRange(font, 'a', 'c', Put("grey", RangeOf(grey, 2)).c_str());
    GrFontAddRange(font, 'c', 'e', m_dir.FileW("unread").c_str());
    Width(font, u"ab");
    const uint8_t* levels = IGrFontResolve(font)->m_levels;
    EXPECT_EQ((std::vector<int>{levels[0], levels[1], levels[2], levels[3]}), (std::vector<int>{0, 1, 165, 255}));
    EXPECT_EQ(IGrFontResolve(font)->m_threshold, 0u);
    EXPECT_EQ(Range(font, 1).state, (uint32_t)GR_FONT_RANGE_NOT_LOADED);
}

// Every font holds the page cache; the last one gone takes it, and each one gone drops the colour ramps. Pages
// fill the first sheet with room, and a page gone gives its rectangle back.
TEST_F(GrFontTest, PageCacheLivesWithTheFonts) {
    HGrFont first = GrFontCreateDefault();
    HGrFont second = GrFontCreate(false, kCell);
    IGrFont::FontPageCache* cache = IGrFont::GetPageCache();
    ASSERT_TRUE(cache);
    std::vector<IGrTexture*> pages;
    ImgRect rect;
    for (unsigned i = 0; i < 17; ++i)
        pages.push_back(IGrFont::FontPageCacheAlloc({64, 64}, nullptr, GR_FORMAT_ARGB4444, {64, 64}, 1, &rect));
    EXPECT_EQ(rect.x0, 0u);
    EXPECT_EQ(rect.y0, 0u);
    ASSERT_EQ(cache->sheets.Count(), 2u);
    EXPECT_EQ(cache->sheets[0]->m_freeTexels, 0u);
    EXPECT_EQ(IGrTextureGetId(pages[0]), IGrTextureGetId(pages[15]));
    EXPECT_NE(IGrTextureGetId(pages[0]), IGrTextureGetId(pages[16]));
    uint32_t counted = GrPerfGetCounter(GR_COUNTER_FONT_SHEETS, GR_PERIOD_TOTAL);
    GrDeviceEndFrame(device);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FONT_SHEETS, GR_PERIOD_TOTAL), counted + 2);
    for (IGrTexture* page : pages)
        page->Release();
    EXPECT_EQ(cache->sheets[0]->m_freeTexels, 65536u);
    EXPECT_EQ(cache->sheets[1]->m_freeTexels, 65536u);
    // Each font that goes drops every colour ramp.
    CRampBuilds ramps;
    HandleClose(first);
    EXPECT_TRUE(ramps.Rebuilt());
    EXPECT_TRUE(IGrFont::GetPageCache());
    HandleClose(second);
    EXPECT_TRUE(ramps.Rebuilt());
    EXPECT_FALSE(IGrFont::GetPageCache());
}

TEST(GrFontDeathTest, MisuseIsFatal) {
    const uint32_t cell[2] = {8, 12};
    HGrFont font = GrFontCreate(false, cell);
    uint32_t chars;
    EXPECT_DEATH(GrFontMeasureText(font, nullptr, 1, 10, 12, 0, &chars, nullptr), "Assertion: text\n");
    EXPECT_DEATH(GrFontMeasureText(font, u"a", 1, 10, 0, 0, &chars, nullptr), "Assertion: height > 0\n");
    EXPECT_DEATH(GrFontMeasureText(font, u"a", 1, 10, 12, 0, nullptr, nullptr), "Assertion: chars \\|\\| width\n");
    HandleClose(font);
}
