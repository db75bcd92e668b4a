/*
 * Checks how a font index becomes a font with a height, flags and offset. FrameFontRegister fills
 * definitions by set, step and index; the language picks the set, while the DPI scale, text size
 * and UI preset pick the step. FrameFontGet then serves the font from a cache that a changed
 * selection empties. The definitions are shared by the whole process, so the fixture frees them
 * before and after each test.
 */
#include "Engine/Frame/DrawFixture.h"
#include "Engine/Gr/GrFontLocal.h"
#include "Engine/Gr/GrTestGlyph.h"
#include "Support/TempDir.h"

namespace {

using namespace FrameTest;

// Fonts on the recorder device, at one UI unit per pixel; each test starts and ends with no definitions.
class FrFontTest : public DrawFixture {
protected:
    FrFontTest() { IFrame::FontsFree(); }
    ~FrFontTest() override {
        // The handles are closed before the definitions are freed, and both happen before the base
        // fixture is torn down.
        for (HGrFont font : m_fonts)
            HandleClose(font);
        IFrame::FontsFree();
    }

    // A definition of the built-in glyphs.
    static void Define(unsigned set, unsigned step, unsigned index, int height, int offset = 0, uint32_t flags = 0) {
        // Height is the second extent. No files and null tables leave only the built-in glyphs.
        const int32_t extents[2] = {8, height};
        FrameFontRegister(set, step, index, flags, extents, 0, nullptr, nullptr, offset);
    }
    // Set 0 with font 0 of each step at these heights.
    static void DefineSteps(std::initializer_list<int> heights) {
        unsigned step = 0;
        for (int height : heights)
            Define(0, step++, 0, height);
    }

    // The font pointer is borrowed: it stays valid because the handle it came from is kept in
    // m_fonts.
    struct Got {
        GrFont* font;
        float height;
        uint32_t flags;
        float offset;
    };
    Got Get(unsigned index) {
        HGrFont font;
        Got got;
        FrameFontGet(index, &font, &got.height, &got.flags, &got.offset);
        m_fonts.push_back(font);
        got.font = IGrFontResolve(font);
        return got;
    }

    // Holding each handle until the test ends keeps replaced fonts alive, so a new font cannot get
    // an old one's address and comparing pointers is reliable.
    std::vector<HGrFont> m_fonts;
};

TEST_F(FrFontTest, DpiScaleChoosesTheNearestStep) {
    DefineSteps({12, 14, 16, 22, 26});
    struct Case {
        float dpiScale;
        float height;
        float textScale;
    };
    // The wanted height is the scale times step 0's 12: 1.3 gives 15.6, nearest to 16, and 2.2
    // gives 26.4, nearest to 26. A scale of 9 asks for 108 and stops at the highest step. The
    // second 1.0 shows that the choice also goes back down.
    const Case cases[] = {
        {1.0f, 12, 1}, {1.3f, 16, 16.0f / 12}, {2.2f, 26, 26.0f / 12}, {1.0f, 12, 1}, {9, 26, 26.0f / 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpiScale);
        FrameFontSelectScale(c.dpiScale);
        EXPECT_EQ(Get(0).height, c.height);
        EXPECT_FLOAT_EQ(FrameGetTextScale(), c.textScale);
    }
}

TEST_F(FrFontTest, StepsAboveTheHighestScaleByFifteenPercentEach) {
    DefineSteps({12, 14, 16, 22});
    Define(0, 4, 0, 26, -3, 0x1);
    // The highest step is 4, so 6 lies two above it and adds 2 x 0.15, giving 1.3. The increase is
    // added and not compounded, which would give 1.3225.
    FrameFontSetTextSize(6);
    Got got = Get(0);
    EXPECT_EQ(got.height, 33); // 1.3 x 26 = 33.8
    EXPECT_EQ(got.offset, -4); // 1.3 x -3 = -3.9, snapped
    EXPECT_EQ(got.flags, 0x1u);
    float extraScale;
    EXPECT_EQ(FrameFontGetSizeFonts(0, 6, &extraScale), FrameFontGetSizeFonts(0, 4, nullptr));
    EXPECT_FLOAT_EQ(extraScale, 1.3f);
    // The text size step does not enter the UI scale factor.
    EXPECT_FLOAT_EQ(FrameGetTextScale(), 1);
}

TEST_F(FrFontTest, SmallerPresetClampsTheStepButScalesTheUi) {
    DefineSteps({12, 14, 16});
    // One below step 0 does not exist, so the font stays at 12 and only the UI factor drops, to
    // 0.9. Preset 1 has a step of its own, and the factor is again the ratio of heights.
    FrameFontSetUiPreset(-1);
    EXPECT_EQ(Get(0).height, 12);
    EXPECT_FLOAT_EQ(FrameGetTextScale(), 0.9f);
    FrameFontSetUiPreset(1);
    EXPECT_EQ(Get(0).height, 14);
    EXPECT_FLOAT_EQ(FrameGetTextScale(), 14.0f / 12);
}

TEST_F(FrFontTest, MissingIndexesFallBackToTheHighestBelow) {
    Define(0, 0, 0, 12);
    Define(0, 0, 1, 14);
    Define(0, 0, 3, 20);
    EXPECT_EQ(Get(5).font, Get(3).font); // 5 is cached as a copy of 3
    EXPECT_EQ(Get(5).height, 20);
    EXPECT_EQ(Get(2).font, Get(1).font);
    EXPECT_NE(Get(1).font, Get(0).font);
}

TEST_F(FrFontTest, NothingRegisteredGivesTheDefaultFont) {
    // With no definitions at all, indexes 3 and 0 share one font of height 14.
    Got got = Get(3);
    EXPECT_EQ(got.height, 14);
    EXPECT_EQ(got.font, Get(0).font);
    EXPECT_FLOAT_EQ(FrameGetTextScale(), 1);
}

TEST_F(FrFontTest, CacheIsEmptiedOnlyWhenTheSelectionChanges) {
    DefineSteps({12, 14});
    GrFont* first = Get(0).font;
    // Text size 0, like scale 1 further down, is already selected, so the cached font must survive
    // the call.
    FrameFontSetTextSize(0);
    EXPECT_EQ(Get(0).font, first);
    FrameFontSetLanguage(0);
    GrFont* second = Get(0).font;
    EXPECT_NE(second, first); // the caller's handle keeps the old font alive
    FrameFontSelectScale(1);
    EXPECT_EQ(Get(0).font, second);
    // Empties the cache although the selection is the same.
    FrameFontFlush();
    EXPECT_NE(Get(0).font, second);
}

TEST_F(FrFontTest, LanguagesWithoutASetUseSetZero) {
    Define(0, 0, 0, 12);
    Define(1, 0, 0, 13); // Korean
    Define(6, 0, 0, 15);
    FrameId listener = Create(Root(), {0, 0}, {10, 10});
    // The listener gets the language message because it registers for it here.
    FrameRegisterMsg(listener, FRAME_MSG_LANGUAGE);
    std::vector<std::pair<unsigned, unsigned>> heard;
    m_onMsg = [&](const FrameMsgHdr* hdr, void* data, void*) {
        if (hdr->msgId == FRAME_MSG_LANGUAGE) {
            const FrameMsgLanguage* msg = (const FrameMsgLanguage*)data;
            heard.push_back({msg->language, msg->flag});
        }
        return 0u;
    };
    struct Case {
        unsigned language;
        unsigned flags;
        float height;
    };
    // Sets exist for 0, 1 and 6, so 3, 4 and 17 fall back to 12. Flag 0x1 forces set 0, which is
    // why language 6 gives 12 with it and 15 without. Flag 0x2 leaves the choice of set alone and
    // reaches the listener as a flag of 1.
    const Case cases[] = {{3, 0, 12}, {1, 2, 13}, {4, 0, 12}, {6, 1, 12}, {17, 0, 12}, {6, 0, 15}};
    for (const Case& c : cases) {
        FrameSetLanguage(c.language, c.flags);
        // In pixels: the UI scale factor follows the set's font 0.
        EXPECT_FLOAT_EQ(Get(0).height / FrameGetPixelSize(), c.height) << c.language;
    }
    using Heard = std::vector<std::pair<unsigned, unsigned>>;
    // One message for each call, in order, also for languages that have no set. The forced
    // fallback of language 6 is not reported: its flag is 0.
    EXPECT_EQ(heard, (Heard{{3, 0}, {1, 1}, {4, 0}, {6, 0}, {17, 0}, {6, 0}}));
}

TEST_F(FrFontTest, GlyphFilesServeTheirRanges) {
    CTempDir dir;
    std::vector<uint8_t> range = gr_test::RangeOf(gr_test::BoxGlyph(2, 5, 8), 22);
    FILE* file = fopen(dir.File("boxes").c_str(), "wb");
    fwrite(range.data(), 1, range.size(), file);
    // Closing writes out the buffered bytes, so this must come before the font reads the file.
    fclose(file);
    std::u16string name = dir.FileW("boxes");
    const char16_t* names[] = {name.c_str(), nullptr};
    // 0x10028 keeps its low 16 bits, 0x28 or 40. The end is exclusive, so 40 to 62 covers the 22
    // glyphs written above.
    const uint32_t ranges[][2] = {{0x10028, 62}, {0x3000, 0x3020}};
    const int32_t extents[2] = {8, 12};
    FrameFontRegister(0, 0, 0, 0, extents, 2, names, ranges, 0);
    FrameFontRegister(0, 1, 0, 0, extents, 0, nullptr, nullptr, 0);
    Got got = Get(0);
    EXPECT_EQ(got.height, 12);
    ASSERT_EQ(got.font->m_ranges.Count(), 1u);             // the null name leaves its range out
    EXPECT_EQ((unsigned)got.font->m_ranges[0].first, 40u); // the low 16 bits
    EXPECT_EQ(got.font->m_ranges[0].term, 62u);
    float width = 0;
    uint32_t chars = 0;
    // The text is three times character 40, the first of the range. m_fonts.back() is the handle
    // from the Get above, so no other Get may come between them.
    GrFontMeasureText(m_fonts.back(), u"(((", 3, 1000, 12, 0, &chars, &width);
    EXPECT_EQ(chars, 3u);
    EXPECT_GT(width, 0);
}

using FrFontDeathTest = FrFontTest;

// Each statement dies in a child process, so nothing registered there is left for the next check.
TEST_F(FrFontDeathTest, BadDefinitionsAreFatal) {
    const int32_t flat[2] = {8, 0};
    EXPECT_DEATH(FrameFontRegister(0, 0, 0, 0, flat, 0, nullptr, nullptr, 0), "extents");
    const int32_t extents[2] = {8, 12};
    const uint32_t ranges[][2] = {{33, 127}};
    EXPECT_DEATH(FrameFontRegister(0, 0, 0, 0, extents, 1, nullptr, ranges, 0), "filenames");
    const char16_t* names[] = {u"x"};
    EXPECT_DEATH(FrameFontRegister(0, 0, 0, 0, extents, 1, names, nullptr, 0), "charRange");
    // The first call is valid and has to pass; the second dies because the same set, step and
    // index already has a file.
    EXPECT_DEATH(
        {
            FrameFontRegister(0, 0, 0, 0, extents, 1, names, ranges, 0);
            FrameFontRegister(0, 0, 0, 0, extents, 1, names, ranges, 0);
        },
        "fileCount == 0");
}

} // namespace
