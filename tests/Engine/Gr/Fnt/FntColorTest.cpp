/*
 * Checks how colour ramps are built and cached, and how coverage bands are turned into page pixels
 * through them. For the ramps, a pack callback returns each colour unchanged and counts its calls,
 * so a ramp that had to be built shows up as FONT_RAMPS x 256 calls and a cached one as none. For
 * the conversion, a ramp whose entries are their own indices takes the place of real colours, so
 * each pixel tells which ramp and coverage were chosen. The cache and the call counter outlive a
 * single test, which is why the fixture resets them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Engine/Gr/Fnt/FntLocal.h"

namespace {

// Shared by the whole file; tests set it back to 0 before the step whose building they want to
// count.
unsigned s_callbackCalls;

uint32_t IdentityPack(uint32_t, uint32_t argb) {
    ++s_callbackCalls;
    return argb;
}

// Keeps the low byte of each character, which is enough to compare ASCII log text.
std::string Narrow(const char16_t* text) {
    std::string out;
    for (; *text; ++text)
        out += (char)*text;
    return out;
}

// Error lines logged while it lives.
class CLogCapture {
public:
    CLogCapture() : m_queue(LogQueueCreate(0)) {}
    ~CLogCapture() { LogQueueDestroy(m_queue); }
    // Reading empties the queue, so a second call returns only lines logged since the first. Lines
    // of other types are dropped on the way.
    std::vector<std::string> Errors() {
        std::vector<std::string> lines;
        unsigned type;
        while (const char16_t* text = LogQueueGet(m_queue, &type)) {
            if (type == LOG_TYPE_ERROR) lines.push_back(Narrow(text));
        }
        return lines;
    }

private:
    LogQueue* m_queue;
};

class FntColor : public ::testing::Test {
protected:
    void SetUp() override {
        // The callback has to be in place before a ramp is asked for, since every entry passes
        // through it while the ramp is built.
        FontSetCallback(IdentityPack);
        s_callbackCalls = 0;
    }
    // Argument 1 drops all ramps whatever their age, so the next test starts with a miss and its
    // call counts hold.
    void TearDown() override { FontColorRampPurge(1); }
};

// Blue 200, green 100, red 50, alpha 200; alpha rises over 10..110, colour shaped over 120..200. The dark colour
// is 110 x c / 120 = (183, 91, 45) and the bright one (255, 233, 150).
TEST_F(FntColor, RampIntegerArithmetic) {
    const uint8_t colour[4] = {200, 100, 50, 200};
    const uint8_t alphaRange[2] = {10, 110};
    const uint8_t colourRange[2] = {120, 200};
    const uint32_t* ramp = FontColorRamp(7, colour, alphaRange, colourRange);
    EXPECT_EQ(s_callbackCalls, FONT_RAMPS * 256);

    struct Entry {
        uint32_t index;
        uint32_t argb;
    };
    // Divisions truncate. At coverage 115 red is 45 + (50 - 45) x 5 / 10 = 47 (0x2F), and alpha
    // has already reached the colour's own 200 (0xC8) because 115 is above 110.
    const Entry entries[] = {
        {5, 0x002D5BB7},   // below both ranges: dark, transparent
        {60, 0x642D5BB7},  // alpha 2 x (60 - 10)
        {115, 0xC82F5FBF}, // between the ranges: dark + (c - dark) x 5 / 10
        {160, 0xC864A6E3}, // inside the colour range: c + (bright - c) x 40 / 80
        {250, 0xC896E9FF}, // above it: bright
        // Ramp 3 is over black of coverage 32 (alpha 44): a' = 255 - 211 x 155 / 255 = 127, colour x 100 / 127.
        {3 * 256 + 60, 0x7F234790},
        {3 * 256 + 5, 0x2C000000},
        {16 * 256 + 5, 0xC8000000},
    };
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.index);
        EXPECT_EQ(ramp[entry.index], entry.argb);
    }
    // With these inputs both ramps must agree at every coverage, not just at the samples above.
    for (uint32_t v = 0; v < 256; ++v)
        ASSERT_EQ(ramp[FONT_RAMP_BLENDED_BLACK + v], ramp[FONT_RAMP_NORMAL + v]);
}

TEST_F(FntColor, RampRangeEdges) {
    const uint8_t colour[4] = {10, 20, 30, 255};
    // With alpha rising over 0..255 and the colour range empty at 255, the dark colour is 255 x c
    // / 255 = c. The colour is then constant and alpha equals the coverage.
    const uint8_t usualAlpha[2] = {0, 255};
    const uint8_t usualColour[2] = {255, 255};
    const uint32_t* usual = FontColorRamp(0, colour, usualAlpha, usualColour);
    for (uint32_t v = 0; v < 256; ++v)
        ASSERT_EQ(usual[v], (255 * v / 255) << 24 | 0x1E140A) << v;

    const uint8_t reversedAlpha[2] = {100, 50}; // high <= low: a step at low
    const uint32_t* step = FontColorRamp(0, colour, reversedAlpha, usualColour);
    EXPECT_EQ(step[100] >> 24, 0u);
    EXPECT_EQ(step[101] >> 24, 255u);
}

TEST_F(FntColor, CacheSharesEqualKeysOnly) {
    const uint8_t colour[4] = {1, 2, 3, 4};
    const uint8_t other[4] = {2, 1, 3, 4}; // same byte sum, so the same hash
    const uint8_t alphaRange[2] = {0, 255};
    const uint8_t colourRange[2] = {255, 255};
    // The returned pointer is the cached ramp itself, so equal pointers mean a hit and different
    // ones a separate ramp.
    const uint32_t* first = FontColorRamp(0, colour, alphaRange, colourRange);
    EXPECT_EQ(FontColorRamp(0, colour, alphaRange, colourRange), first);
    EXPECT_EQ(s_callbackCalls, FONT_RAMPS * 256);
    EXPECT_NE(FontColorRamp(0, other, alphaRange, colourRange), first);
    EXPECT_NE(FontColorRamp(1, colour, alphaRange, colourRange), first);
    // Three distinct keys were built: the first, the one with two bytes swapped, and the one with
    // another first argument. The repeated call added nothing.
    EXPECT_EQ(s_callbackCalls, 3 * FONT_RAMPS * 256);
}

TEST_F(FntColor, PurgeKeepsAgeBoundaryAndFreesOnePast) {
    const uint8_t colour[4] = {1, 2, 3, 4};
    const uint8_t alphaRange[2] = {0, 255};
    const uint8_t colourRange[2] = {255, 255};
    FontColorRamp(0, colour, alphaRange, colourRange);
    // Each purge with 0 ages the ramp by one; 6000 of them must still leave it in the cache.
    for (int i = 0; i < 6000; ++i)
        FontColorRampPurge(0);
    s_callbackCalls = 0;
    FontColorRamp(0, colour, alphaRange, colourRange); // still cached; the hit makes it young again
    EXPECT_EQ(s_callbackCalls, 0u);

    // The hit above started the age again, so 6001 purges are needed from here. The counter is
    // still 0, so the calls below are those of the rebuild.
    for (int i = 0; i < 6001; ++i)
        FontColorRampPurge(0);
    FontColorRamp(0, colour, alphaRange, colourRange);
    EXPECT_EQ(s_callbackCalls, FONT_RAMPS * 256); // built again

    FontColorRampPurge(1);
    s_callbackCalls = 0;
    FontColorRamp(0, colour, alphaRange, colourRange);
    EXPECT_EQ(s_callbackCalls, FONT_RAMPS * 256);
}

// The dark colour is divided by the low colour bound, so a bound of 0 has to be stopped before the
// arithmetic. No fixture is used, hence the callback is set here.
TEST(FntColorDeathTest, ZeroColourLowIsFatal) {
    FontSetCallback(IdentityPack);
    const uint8_t colour[4] = {1, 2, 3, 4};
    const uint8_t alphaRange[2] = {0, 255};
    const uint8_t colourRange[2] = {0, 255};
    EXPECT_DEATH(FontColorRamp(0, colour, alphaRange, colourRange), "colourRange\\[0\\]");
}

// A ramp whose entry is its own index, so a 2-byte pixel shows (ramp x 256 + coverage).
struct CIndexRamp {
    // Ramp 16 at coverage 255 is 16 x 256 + 255 = 4351, the value many tests below expect.
    uint32_t entries[FONT_RAMPS * 256];
    CIndexRamp() {
        for (uint32_t i = 0; i < FONT_RAMPS * 256; ++i)
            entries[i] = i;
    }
};

// Converts one level onto a page of exactly the band's size and returns each pixel as a number,
// put together from its lowest byte up.
std::vector<uint32_t> Convert(const std::vector<uint8_t>& band, uint32_t width, uint32_t height, uint32_t effects,
                              uint32_t bytesPerPixel) {
    static const CIndexRamp ramp;
    // The filler is not zero, so a pixel the converter leaves out differs from one written as 0.
    std::vector<uint8_t> page(width * height * bytesPerPixel, 0xEE);
    uint8_t* destLevels[1] = {page.data()};
    const uint8_t* bandLevels[1] = {band.data()};
    FontConvert(destLevels, {0, 0}, width, bandLevels, {width, height}, 1, effects, ramp.entries, bytesPerPixel);
    std::vector<uint32_t> pixels(width * height);
    for (uint32_t i = 0; i < width * height; ++i) {
        uint32_t value = 0;
        for (uint32_t b = 0; b < bytesPerPixel; ++b)
            value |= (uint32_t)page[i * bytesPerPixel + b] << (8 * b);
        pixels[i] = value;
    }
    return pixels;
}

TEST(FntConvert, NeighbourhoodRamps) {
    std::vector<uint8_t> full(25, 255);
    // The expected ramps equal s / 16 rounded up: 255 gives 16, 191 gives 12, 1 gives 1. In the
    // middle 6375 / 12 = 531 is held to 255; at the corner only nine of the 25 neighbours lie
    // inside the band.
    std::vector<uint32_t> glow = Convert(full, 5, 5, FONT_EFFECT_GLOW, 2);
    EXPECT_EQ(glow[12], 16u * 256 + 255); // S = 6375, s = 255
    EXPECT_EQ(glow[0], 12u * 256 + 255);  // corner: 9 x 255 / 12 = 191

    // Lone pixels: coverage 1 sums to s = 0 (ramp 0), coverage 2 to s = 1 (ramp 1), and so do its neighbours.
    std::vector<uint32_t> one = Convert({0, 0, 0, 0, 1, 0, 0, 0, 0}, 3, 3, FONT_EFFECT_OUTLINE, 2);
    EXPECT_EQ(one[4], 1u);
    std::vector<uint32_t> two = Convert({0, 0, 0, 0, 2, 0, 0, 0, 0}, 3, 3, FONT_EFFECT_OUTLINE, 2);
    EXPECT_EQ(two[4], 256u + 2);
    // The neighbour's own coverage is 0, so only its ramp number shows: 1 x 256 + 0.
    EXPECT_EQ(two[0], 256u);

    std::vector<uint8_t> square(9, 255);
    std::vector<uint32_t> shadow = Convert(square, 3, 3, FONT_EFFECT_SHADOW, 2);
    // A pixel takes ramp 16 when its upper left neighbour is filled. The top row and left column
    // have no such neighbour and stay in ramp 0; the back shadow mirrors this to the lower right.
    EXPECT_EQ(shadow, (std::vector<uint32_t>{255, 255, 255, 255, 4351, 4351, 255, 4351, 4351}));
    std::vector<uint32_t> back = Convert(square, 3, 3, FONT_EFFECT_SHADOW_BACK, 2);
    EXPECT_EQ(back, (std::vector<uint32_t>{4351, 4351, 255, 4351, 4351, 255, 255, 255, 255}));
    // One byte cannot hold the ramp number, so 4351 shrinks to 255.
    EXPECT_EQ(Convert(square, 3, 3, FONT_EFFECT_SHADOW, 1)[4], 4351u & 0xFF);
    EXPECT_EQ(Convert(square, 3, 3, FONT_EFFECT_SHADOW, 4)[4], 4351u);

    // Bold takes the larger of a pixel and its left neighbour in the source. The last pixel stays
    // 7 because that neighbour was 0 before it was widened to 9. Invert is 255 minus the coverage.
    EXPECT_EQ(Convert({9, 0, 7}, 3, 1, FONT_EFFECT_BOLD, 2), (std::vector<uint32_t>{9, 9, 7}));
    EXPECT_EQ(Convert({0, 200}, 2, 1, FONT_EFFECT_INVERT, 4), (std::vector<uint32_t>{255, 55}));
}

TEST(FntConvert, MissingConverterLogsAndConvertsPlain) {
    struct Case {
        uint32_t effects;
        uint32_t bytesPerPixel;
        const char* log; // null: found without a log line
    };
    // A logged case still converts, as plain coverage. The last one shows that the message names
    // only 0x40, without the 0x100 bit.
    const Case cases[] = {
        {0x02, 2, nullptr},
        {0x80, 2, nullptr},
        {0x18, 2, "FontConvert(): No converter available for effects 0x18"},
        {FONT_EFFECT_OUTLINE, 1, "FontConvert(): No converter available for effects 0x8"},
        {FONT_EFFECT_GLOW | 0x100, 4, "FontConvert(): No converter available for effects 0x40"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effects);
        CLogCapture log;
        EXPECT_EQ(Convert({0, 255, 2, 0}, 2, 2, c.effects, c.bytesPerPixel),
                  (std::vector<uint32_t>{0, 255 & (c.bytesPerPixel == 1 ? 0xFF : ~0u), 2, 0}));
        std::vector<std::string> errors = log.Errors();
        if (c.log)
            EXPECT_EQ(errors, std::vector<std::string>{c.log});
        else
            EXPECT_TRUE(errors.empty());
    }
}

TEST(FntConvert, LevelsShiftPositionAndKeepOnePixel) {
    static const CIndexRamp ramp;
    std::vector<uint16_t> level0(8 * 4, 0), level1(4 * 2, 0);
    uint8_t* destLevels[2] = {(uint8_t*)level0.data(), (uint8_t*)level1.data()};
    const uint8_t band0[2] = {10, 20}; // 2 x 1; level 1 is still 1 x 1
    const uint8_t band1[1] = {30};
    const uint8_t* bandLevels[2] = {band0, band1};
    // Position and pitch halve per level: (4, 2) on a page 8 wide becomes (2, 1) on one 4 wide.
    // The band's height of 1 would halve to 0 and is kept at 1, so level 1 still gets its pixel.
    FontConvert(destLevels, {4, 2}, 8, bandLevels, {2, 1}, 2, 0, ramp.entries, 2);
    EXPECT_EQ(level0[2 * 8 + 4], 10);
    EXPECT_EQ(level0[2 * 8 + 5], 20);
    EXPECT_EQ(level1[1 * 4 + 2], 30);
    // Counting the nonzero pixels of both levels catches a stray write anywhere else.
    unsigned written = 0;
    for (uint16_t pixel : level0)
        written += pixel != 0;
    for (uint16_t pixel : level1)
        written += pixel != 0;
    EXPECT_EQ(written, 3u);
}

// A band of 8 columns would run over the row end of a page 4 wide, so the check must stop it
// before any pixel is written.
TEST(FntConvertDeathTest, BandWiderThanPageIsFatal) {
    static const CIndexRamp ramp;
    uint8_t page[16] = {};
    uint8_t* destLevels[1] = {page};
    const uint8_t band[8] = {};
    const uint8_t* bandLevels[1] = {band};
    EXPECT_DEATH(FontConvert(destLevels, {0, 0}, 4, bandLevels, {8, 1}, 1, 0, ramp.entries, 1),
                 "destWidth >= bandDims.x");
}

} // namespace
