/*
 * Draws a short string with the built-in font and compares the page pixel by pixel with a text
 * fixture. RenderText takes the string through glyph lookup, pen placement, band-by-band coverage
 * and conversion to ARGB 4444, and hands back a CPage. ReadPage loads the expected page, and
 * PageText writes the form ReadPage parses, so the output of a failing run can be compared with
 * the fixture directly.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Fnt/Fnt.h"
#include "Engine/Gr/Img/Img.h"

namespace {

// The page image beside this file; a failing run writes what it drew to the working folder.
const char kFixture[] = "FntRenderShadow.txt";

std::string FixturePath(const char* name) {
    std::string path = __FILE__;
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the name alone is left.
    return path.substr(0, path.find_last_of('/') + 1) + name;
}

uint32_t Pack4444(uint32_t format, uint32_t argb) {
    return ImgFmtConvertPixel(format, GR_FORMAT_ARGB8888, argb);
}

struct CPage {
    uint32_t width = 0, height = 0;
    std::vector<uint16_t> pixels;
};

// Text form: "width height", then one line of 4-digit hex ARGB 4444 pixels per row.
std::string PageText(const CPage& page) {
    std::string text = std::to_string(page.width) + " " + std::to_string(page.height) + "\n";
    for (uint32_t y = 0; y < page.height; ++y) {
        for (uint32_t x = 0; x < page.width; ++x) {
            char word[8];
            std::snprintf(word, sizeof word, x + 1 < page.width ? "%04x " : "%04x\n", page.pixels[y * page.width + x]);
            text += word;
        }
    }
    return text;
}

// False for a missing file or one with too few pixels, when the page may be partly filled and must
// not be used. The size is read in decimal before std::hex, which then stays set on the stream.
bool ReadPage(const std::string& path, CPage* page) {
    std::ifstream file(path);
    if (!(file >> page->width >> page->height)) return false;
    page->pixels.resize((size_t)page->width * page->height);
    for (uint16_t& pixel : page->pixels) {
        if (!(file >> std::hex >> pixel)) return false;
    }
    return true;
}

// Lays a string out in the built-in font by the text code's pen rules (every glyph has a measured profile, so
// each is placed without a gap and committed with the spacing; a space skips the space width), draws it band by
// band and converts each band through a shadow ramp into one ARGB 4444 page.
CPage RenderText(const char* text) {
    char16_t first;
    const uint8_t* data;
    uint32_t bytes, cell[2];
    FontDefaultParams(&first, &data, &bytes, cell);
    FontHash hash;
    FontHashInit(&hash);
    FontHashSetSlots(&hash, 127 - first + 1);
    uint32_t glyphCount;
    EXPECT_TRUE(FontRangeIndex(&hash, data, bytes, first, 127, 0, &glyphCount));

    // Both round up: a cell height of 24 gives 1 and 6, a height of 25 gives 2 and 7.
    const uint32_t spacing = (cell[1] + 23) / 24, spaceWidth = (cell[1] + 3) / 4;
    struct Placed {
        const FontGlyph* glyph;
        uint32_t x;
    };
    std::vector<Placed> placed;
    FontPen pen;
    FontPenClear(&pen);
    uint32_t width = 0;
    for (const char* c = text; *c; ++c) {
        FontHashEntry* entry = FontHashFind(&hash, (char16_t)*c);
        // Any character the hash lacks counts as a space. The width is overwritten on every pass,
        // so the last character decides the page width.
        if (!entry) {
            width = FontPenSkip(&pen, spaceWidth) + spaceWidth;
            continue;
        }
        // Measured first because placing and committing both read the profile.
        FontGlyphGetProfile(&entry->glyph, data, cell, 128, 1);
        uint32_t x = FontPenPlace(&pen, &entry->glyph.profile, 0, 1);
        width = FontPenCommit(&pen, &entry->glyph.profile, spacing);
        placed.push_back({&entry->glyph, x});
    }

    const float pos[3] = {0, 0, 0};
    const float clip[4] = {-1000, -1000, 1000, 1000};
    const uint32_t size[2] = {width, cell[1]};
    FontBand band;
    FontBandInit(&band, (float)cell[1], pos, clip, size);
    uint32_t pageCount, fullDims[2], lastDims[2];
    FontPageLayout(&band, &pageCount, fullDims, lastDims, nullptr, nullptr);
    // With one page, the last page's size is the size of everything drawn.
    EXPECT_EQ(pageCount, 1u);
    CPage page;
    page.width = lastDims[0];
    page.height = lastDims[1];
    uint8_t** pageLevels = ImgMemAlloc(GR_FORMAT_ARGB4444, {page.width, page.height}, 1, nullptr);
    // Pixels no band writes must still compare equal, so they start at zero.
    MemZero(pageLevels[0], (size_t)page.width * page.height * 2);

    FontSetCallback(Pack4444);
    const uint8_t colour[4] = {0x30, 0xB0, 0xF0, 0xFF}; // amber
    const uint8_t alphaRange[2] = {0, 255};
    const uint8_t colourRange[2] = {255, 255};
    const uint32_t* ramp = FontColorRamp(GR_FORMAT_ARGB4444, colour, alphaRange, colourRange);

    uint32_t dims[2], bandClip[4];
    for (uint32_t i = 0; FontBandGetInfo(&band, i, dims, bandClip, nullptr); ++i) {
        uint8_t* coverage = FontBandClear(&band, dims);
        // The left edge is read as signed so that one before column 0 stays negative: with left -2
        // and a glyph at 0, from is 0 and the glyph starts 2 bytes into the coverage row.
        int64_t left = (int32_t)bandClip[0], right = bandClip[2];
        for (const Placed& p : placed) {
            uint32_t glyphSize[2];
            FontRleGetSize(p.glyph, data, glyphSize);
            int64_t from = left > p.x ? left : p.x;
            int64_t to = right < p.x + glyphSize[0] ? right : p.x + glyphSize[0];
            // A glyph outside the band must stop here: at column 50 with the band ending at 40, to
            // - p.x is -10 and would wrap in the unsigned clip.
            if (from >= to) continue;
            const uint32_t glyphClip[4] = {(uint32_t)(from - p.x), bandClip[1], (uint32_t)(to - p.x), bandClip[3]};
            FontRleReadGlyph(p.glyph, coverage + (from - left), data, (int32_t)dims[0], glyphClip);
        }
        uint32_t pageIndex, bandPos[2];
        FontBandGetLayout(&band, i, &pageIndex, bandPos);
        FontConvert(pageLevels, {bandPos[0], bandPos[1]}, page.width, FontBandGetLevels(&band), {dims[0], dims[1]}, 1,
                    FONT_EFFECT_SHADOW, ramp, 2);
    }
    page.pixels.resize((size_t)page.width * page.height);
    // Copied out while the levels are still allocated; each pixel is 2 bytes.
    MemCopy(page.pixels.data(), pageLevels[0], page.pixels.size() * 2);

    MemFree(pageLevels);
    FontBandFree(&band);
    FontColorRampPurge(1);
    return page;
}

TEST(FntRender, ShortStringMatchesFixture) {
    CPage page = RenderText("Ty, j!");
    CPage expected;
    bool read = ReadPage(FixturePath(kFixture), &expected);
    bool same =
        read && expected.width == page.width && expected.height == page.height && expected.pixels == page.pixels;
    if (!same) {
        std::ofstream(kFixture) << PageText(page);
        ADD_FAILURE() << (read ? "the page differs from " : "cannot read ") << FixturePath(kFixture)
                      << "; this run's page is in " << kFixture << " of the working folder";
    }
}

} // namespace
