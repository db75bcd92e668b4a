#include <gtest/gtest.h>

#include <cmath>

#include "Base/Rtl/Types.h"
#include "Engine/Gr/Fnt/Fnt.h"

namespace {

const float kOrigin[3] = {0, 0, 0};
const float kEverywhere[4] = {-10000, -10000, 10000, 10000};

// A w x h bitmap shown at one screen unit per texel, wholly visible.
class CBand {
public:
    CBand(uint32_t w, uint32_t h, const float pos[3] = kOrigin, const float clip[4] = kEverywhere) {
        const uint32_t size[2] = {w, h};
        FontBandInit(&band, (float)h, pos, clip, size);
    }
    ~CBand() { FontBandFree(&band); }
    uint32_t BandCount() const {
        uint32_t count = 0;
        uint32_t next;
        while (FontBandGetInfo(&band, count, nullptr, nullptr, &next))
            ++count;
        return count;
    }

    FontBand band;
};

TEST(FntBand, VisibleRectangleFromClip) {
    struct Case {
        float pos[3];
        float clip[4];
        uint32_t rect[4];
    };
    // A 42 x 21 bitmap, 42 x 21 screen units; texel row 0 is at the top (screen y = pos.y + 21).
    const Case cases[] = {
        {{10, 20, 0}, {-1000, -1000, 1000, 1000}, {0, 0, 42, 21}},
        {{10, 20, 0}, {15, -1000, 40, 1000}, {5, 0, 30, 21}},
        {{10, 20, 0}, {-1000, 25, 1000, 35}, {0, 6, 42, 16}},
        {{10, 20, 0}, {52, -1000, 1000, 1000}, {0, 0, 0, 0}},  // left of the clip
        {{10, 20, 0}, {-1000, -1000, 10, 1000}, {0, 0, 0, 0}}, // right of it
        {{10, 20, 0}, {-1000, 41, 1000, 1000}, {0, 0, 0, 0}},  // below it
        {{10, 20, 0}, {-1000, 100, 1000, 1000}, {0, 0, 0, 0}}, // far below: the row count must not wrap
        {{10, 20, 0}, {-1000, -1000, 1000, 20}, {0, 0, 0, 0}}, // above it
    };
    for (unsigned i = 0; i < arrsize(cases); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        CBand text(42, 21, c.pos, c.clip);
        EXPECT_EQ(text.band.x0, c.rect[0]);
        EXPECT_EQ(text.band.y0, c.rect[1]);
        EXPECT_EQ(text.band.x1, c.rect[2]);
        EXPECT_EQ(text.band.y1, c.rect[3]);
    }
}

TEST(FntBand, NothingVisibleStillHasOneBand) {
    const float clipAway[4] = {100, 100, 200, 200};
    CBand text(42, 21, kOrigin, clipAway);
    EXPECT_EQ(text.band.m_bandDims.x, 4u);
    EXPECT_EQ(text.band.m_bandDims.y, 4u);
    EXPECT_EQ(text.band.levelCount, 3u);
    uint32_t clip[4];
    ASSERT_EQ(FontBandGetInfo(&text.band, 0, nullptr, clip, nullptr), 1);
    EXPECT_EQ((int32_t)clip[0], -1);
    EXPECT_EQ(FontBandGetInfo(&text.band, 1, nullptr, clip, nullptr), 0);

    CBand empty(0, 21);
    EXPECT_EQ(empty.band.x1, 0u);

    // A height below zero or not a number shows nothing rather than asking for negative texel counts.
    const uint32_t size[2] = {42, 21};
    const float clipPart[4] = {5, 5, 30, 15};
    for (float height : {-21.0f, std::nanf("")}) {
        SCOPED_TRACE(height);
        FontBand band;
        FontBandInit(&band, height, kOrigin, clipPart, size);
        EXPECT_EQ(band.x1, 0u);
        EXPECT_EQ(band.y1, 0u);
        uint32_t next;
        EXPECT_EQ(FontBandGetInfo(&band, 1, nullptr, nullptr, &next), 0);
        FontBandFree(&band);
    }
}

TEST(FntBandDeathTest, InfoWithoutOutputIsFatal) {
    CBand text(42, 21);
    EXPECT_DEATH(FontBandGetInfo(&text.band, 0, nullptr, nullptr, nullptr),
                 "bandDims \\|\\| bandClip \\|\\| nextClipLeft");
}

TEST(FntBand, BandsShareOneColumn) {
    CBand narrow(254, 15); // 256 columns with the margins: one band
    EXPECT_EQ(narrow.band.m_bandDims.x, 256u);
    EXPECT_EQ(narrow.BandCount(), 1u);

    CBand wide(255, 15);
    EXPECT_EQ(wide.BandCount(), 2u);
    uint32_t dims[2], clip[4], next;
    ASSERT_EQ(FontBandGetInfo(&wide.band, 0, dims, clip, &next), 1);
    EXPECT_EQ(dims[0], 256u);
    EXPECT_EQ((int32_t)clip[0], -1);
    EXPECT_EQ(clip[2], 255u);
    EXPECT_EQ(next, 254u);
    ASSERT_EQ(FontBandGetInfo(&wide.band, 1, dims, clip, &next), 1);
    EXPECT_EQ(clip[0], 254u);
    EXPECT_EQ(clip[2], 256u);
    EXPECT_EQ(dims[0], 4u); // 2 columns, rounded up
    EXPECT_EQ(dims[1], 16u);
    EXPECT_EQ(clip[1], 0u);
    EXPECT_EQ(clip[3], 15u);

    CBand tall(10, 300); // rows capped at a page
    EXPECT_EQ(tall.band.m_bandDims.y, 256u);
}

TEST(FntBand, LevelsFollowEachOther) {
    CBand text(20, 6); // 22 x 7 columns and rows: 32 x 8, levels 32 x 8 .. 1 x 1
    EXPECT_EQ(text.band.m_bandDims.x, 32u);
    EXPECT_EQ(text.band.m_bandDims.y, 8u);
    ASSERT_EQ(text.band.levelCount, 6u);
    uint8_t** levels = FontBandGetLevels(&text.band);
    EXPECT_EQ(levels[0], (uint8_t*)levels + 6 * sizeof(uint8_t*));
    const uint32_t sizes[6] = {256, 64, 16, 4, 2, 1};
    for (uint32_t i = 1; i < 6; ++i)
        EXPECT_EQ(levels[i] - levels[i - 1], sizes[i - 1]) << i;

    const uint32_t dims[2] = {32, 8};
    levels[0][255] = 7;
    EXPECT_EQ(FontBandClear(&text.band, dims), levels[0]);
    EXPECT_EQ(levels[0][255], 0);
}

TEST(FntPage, Layouts) {
    struct Case {
        uint32_t w, h;
        uint32_t bands, pages;
        uint32_t full[2], last[2];
        uint32_t lastLevels;
    };
    const Case cases[] = {
        {38, 15, 1, 1, {64, 16}, {64, 16}, 7},        // one short band
        {254, 3, 1, 1, {256, 32}, {256, 32}, 9},      // 4 rows high, made at most 8 times narrower
        {255, 15, 2, 1, {256, 32}, {256, 32}, 9},     // two bands stacked
        {5000, 15, 20, 2, {256, 256}, {256, 64}, 9},  // 16 bands a page, 4 on the last
        {4079, 15, 16, 1, {256, 256}, {256, 256}, 9}, // exactly one full page
        {4080, 15, 17, 2, {256, 256}, {16, 16}, 5},   // one band of 2 columns over
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        CBand text(c.w, c.h);
        EXPECT_EQ(text.BandCount(), c.bands);
        uint32_t pageCount, full[2], last[2], fullLevels, lastLevels;
        uint32_t levels = FontPageLayout(&text.band, &pageCount, full, last, &fullLevels, &lastLevels);
        EXPECT_EQ(pageCount, c.pages);
        EXPECT_EQ(full[0], c.full[0]);
        EXPECT_EQ(full[1], c.full[1]);
        EXPECT_EQ(last[0], c.last[0]);
        EXPECT_EQ(last[1], c.last[1]);
        EXPECT_EQ(levels, c.lastLevels);
        EXPECT_EQ(lastLevels, c.lastLevels);
        EXPECT_EQ(fullLevels, pageCount > 1 ? text.band.levelCount : c.lastLevels);

        uint32_t page, pos[2];
        FontBandGetLayout(&text.band, c.bands - 1, &page, pos);
        EXPECT_EQ(page, c.pages - 1);
    }
}

TEST(FntPage, GeometryOfTwoBands) {
    CBand text(255, 15);
    TArray<FontVertex> vertices;
    TArray<uint16_t> indices;
    TArray<uint32_t> starts;
    const uint32_t size[2] = {255, 15};
    FontPageGeometry(15, kOrigin, kEverywhere, size, &text.band, 2, &vertices, &indices, &starts);
    ASSERT_EQ(vertices.Count(), 8u);
    ASSERT_EQ(indices.Count(), 12u);
    ASSERT_EQ(starts.Count(), 2u);
    EXPECT_EQ(starts[0], 0u);
    EXPECT_EQ(starts[1], 8u);

    // The clip starts far left, so the quads start at the bitmap; band 0 spans 256 texels, band 1 two, on a
    // 256 x 32 page, the second band 16 rows down.
    const FontVertex expected[8] = {
        {0, 15, 0, 0, 0},           {255, 15, 0, 1, 0},
        {0, 0, 0, 0, 15 / 32.0f},   {255, 0, 0, 1, 15 / 32.0f},
        {255, 15, 0, 0, 0.5f},      {256, 15, 0, 2 / 256.0f, 0.5f},
        {255, 0, 0, 0, 31 / 32.0f}, {256, 0, 0, 2 / 256.0f, 31 / 32.0f},
    };
    for (unsigned i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(vertices[i].x, expected[i].x);
        EXPECT_EQ(vertices[i].y, expected[i].y);
        EXPECT_EQ(vertices[i].z, expected[i].z);
        EXPECT_EQ(vertices[i].u, expected[i].u);
        EXPECT_EQ(vertices[i].v, expected[i].v);
    }
    const uint16_t order[12] = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
    for (unsigned i = 0; i < 12; ++i)
        EXPECT_EQ(indices[i], order[i]) << i;
}

TEST(FntPage, GeometryRestartsIndicesPerPage) {
    const float pos[3] = {100, 50, 0.5f};
    const float clip[4] = {120, 0, 100000, 10000}; // the quads start at the clip's left edge
    const uint32_t size[2] = {5000, 15};
    FontBand band;
    FontBandInit(&band, 30, pos, clip, size); // 2 screen units per texel
    TArray<FontVertex> vertices;
    TArray<uint16_t> indices;
    TArray<uint32_t> starts;
    FontPageGeometry(30, pos, clip, size, &band, 20, &vertices, &indices, &starts);
    ASSERT_EQ(starts.Count(), 3u);
    EXPECT_EQ(starts[1], 64u);
    EXPECT_EQ(starts[2], 80u);
    EXPECT_EQ(indices[6 * 16], 0);
    EXPECT_EQ(indices[6 * 16 + 5], 3);
    EXPECT_EQ(indices[6 * 15 + 5], 63);

    EXPECT_EQ(vertices[0].x, 120.0f);
    EXPECT_EQ(vertices[0].y, 80.0f);
    EXPECT_EQ(vertices[0].z, 0.5f);
    for (unsigned i = 1; i < 20; ++i)
        ASSERT_EQ(vertices[4 * i].x, vertices[4 * i - 3].x) << i; // neighbouring quads meet exactly
    EXPECT_EQ(vertices[4 * 17].v, 16 / 64.0f);                    // the last page is 256 x 64
    EXPECT_EQ(vertices[4 * 15].v, 240 / 256.0f);
    FontBandFree(&band);
}

} // namespace
