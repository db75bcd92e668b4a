#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrTestTexture.h"
#include "Support/LogCount.h"

namespace {

constexpr ImgRect kWhole = {0, 0, 0xFFFFFFFF, 0xFFFFFFFF};

class GrTextureModTest : public GrTextureTestBase {
protected:
    // A modifiable ARGB 8888 texture from a seed, with its full chain.
    static HGrTexture Modifiable(ImgDims size, unsigned seed) {
        uint8_t** image = SeededImage(GR_FORMAT_ARGB8888, size, seed);
        return GrTextureCreate(image, GR_FORMAT_ARGB8888, size, ImgCalcLevelCount(size),
                               GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_TRANSFER_OWNERSHIP);
    }
    static std::vector<uint8_t> Level(HGrTexture texture, unsigned level) {
        CIGrTexture2dData* data = Data2d(texture);
        return LevelBytes(data->m_bits, data->m_format, data->m_size, level);
    }
    // The seeded image of Modifiable with a brightness change of every level.
    static uint8_t** Brightened(ImgDims size, unsigned seed, float brightness) {
        uint8_t** image = SeededImage(GR_FORMAT_ARGB8888, size, seed);
        ImgColorMatrix matrix;
        ImgAdjIdentity(&matrix);
        ImgAdjBrightnessContrast(brightness, 1, &matrix);
        ImgAdjApply(image, GR_FORMAT_ARGB8888, size, ImgCalcLevelCount(size), &matrix);
        return image;
    }
    // Spends what is left of the frame's budget on a texture of its own.
    static void SpendBudget() {
        HGrTexture spender = Modifiable({4, 4}, 99);
        for (unsigned i = 0; i < 60; ++i)
            GrTextureAdjustColor(spender, 0.01f, 1, 0, 1, 1);
        HandleClose(spender);
    }
    // The changed rectangles of the last flush, as (id, x0, y0, x1, y1).
    std::vector<std::vector<uint32_t>> Changed() {
        std::vector<std::vector<uint32_t>> rects;
        for (const DdiRecord& record : recorder.Records(DDI_CMD_TEXTURE_CHANGED))
            rects.push_back({record.Word(8), record.Word(12), record.Word(16), record.Word(20), record.Word(24)});
        return rects;
    }
    bool Destroyed(HGrTexture texture) {
        for (const DdiRecord& record : recorder.Records(DDI_CMD_DESTROY_ID)) {
            if (record.Word(8) == DDI_ID_TEXTURE && record.Word(12) == Id(texture)) return true;
        }
        return false;
    }
};

// Level 0 of an ARGB 8888 texture with a rectangle of another level 0 pasted at a position.
std::vector<uint8_t> Pasted(std::vector<uint8_t> dest, unsigned destWidth, const std::vector<uint8_t>& source,
                            unsigned sourceWidth, ImgPos pos, unsigned width, unsigned height) {
    for (unsigned y = 0; y < height; ++y)
        std::copy_n(&source[4 * y * sourceWidth], 4 * width, &dest[4 * ((pos.y + y) * destWidth + pos.x)]);
    return dest;
}

} // namespace

// At the budget's end a change waits for the end of the frame, which starts the count again.
TEST_F(GrTextureModTest, BudgetQueuesTillTheEndOfTheFrame) {
    HGrTexture texture = Modifiable({4, 4}, 1);
    std::vector<uint8_t> before = Level(texture, 0);
    SpendBudget();
    GrTextureAdjustColor(texture, 0.25f, 1, 0, 1, 1);
    EXPECT_NE(Data2d(texture)->m_modHead, nullptr);
    EXPECT_EQ(Level(texture, 0), before);

    uint8_t** expected = Brightened({4, 4}, 1, 0.25f);
    GrDeviceEndFrame(device);
    EXPECT_EQ(Data2d(texture)->m_modHead, nullptr);
    EXPECT_EQ(Level(texture, 0), LevelBytes(expected, GR_FORMAT_ARGB8888, {4, 4}, 0));

    // Unlimited, nothing waits.
    SpendBudget();
    GrTextureSetModifyBudget(false);
    GrTextureAdjustColor(texture, 0.25f, 1, 0, 1, 1);
    EXPECT_EQ(Data2d(texture)->m_modHead, nullptr);
    HandleClose(texture);
    MemFree(expected);
}

// A whole level of the source onto a destination of its size: the levels below it follow, the back end hears of
// a whole-texture rectangle, or, when the destination had no texels yet, drops its copy.
TEST_F(GrTextureModTest, BltFromALowerLevel) {
    uint8_t** image = SeededImage(GR_FORMAT_ARGB8888, {64, 64}, 2);
    HGrTexture source = GrTextureCreate(image, GR_FORMAT_ARGB8888, {64, 64}, 7, 0);
    HGrTexture withTexels = Modifiable({16, 16}, 3);
    HGrTexture empty = GrTextureCreateEmpty(GR_FORMAT_ARGB8888, {16, 16}, 0, 0);
    for (HGrTexture dest : {withTexels, empty}) {
        SCOPED_TRACE(dest == empty ? "empty" : "with texels");
        Describe(dest);
        recorder.Clear();
        GrTextureBlt(dest, {0, 0}, source, {0, 0, 16, 16}, 2, 0);
        GrDeviceFlush(device);
        for (unsigned level = 0; level < 5; ++level)
            EXPECT_EQ(Level(dest, level), LevelBytes(image, GR_FORMAT_ARGB8888, {64, 64}, level + 2));
        if (dest == empty) {
            EXPECT_TRUE(Changed().empty());
            EXPECT_TRUE(Destroyed(dest));
        } else {
            EXPECT_EQ(Changed(), (std::vector<std::vector<uint32_t>>{{Id(dest), 0, 0, 16, 16}}));
            EXPECT_FALSE(Destroyed(dest));
        }
    }
    for (HGrTexture texture : {source, withTexels, empty})
        HandleClose(texture);
    MemFree(image);
}

// Rectangles of one flush merge; an invalidation in between sends the whole texture instead.
TEST_F(GrTextureModTest, ChangedRectanglesMerge) {
    HGrTexture source = Modifiable({8, 8}, 4);
    HGrTexture dest = Modifiable({16, 16}, 5);
    Describe(dest);
    recorder.Clear();
    GrTextureBlt(dest, {0, 0}, source, {0, 0, 4, 4}, 0, 0);
    GrTextureBlt(dest, {8, 4}, source, {0, 0, 4, 4}, 0, 0);
    GrDeviceFlush(device);
    EXPECT_EQ(Changed(), (std::vector<std::vector<uint32_t>>{{Id(dest), 0, 0, 12, 8}}));
    // The back end brings its copy up to date with the rectangle alone.
    std::vector<uint8_t> copy(16 * 16 * 4, 0);
    void* levels[1] = {copy.data()};
    const unsigned pos[2] = {0, 0}, size[2] = {16, 16}, rect[4] = {0, 0, 12, 8};
    Slots()->DdiTextureBltLevels(Id(dest), levels, GR_FORMAT_ARGB8888, pos, size, nullptr, rect, 1);
    EXPECT_EQ(Pasted(std::vector<uint8_t>(16 * 16 * 4, 0), 16, Level(dest, 0), 16, {0, 0}, 12, 8), copy);

    recorder.Clear();
    GrTextureBlt(dest, {0, 0}, source, {0, 0, 4, 4}, 0, 0);
    GrTextureRemoveLevel(dest, true);
    GrDeviceFlush(device);
    EXPECT_TRUE(Changed().empty());
    EXPECT_TRUE(Destroyed(dest));
    HandleClose(source);
    HandleClose(dest);
}

// What lies outside the source or the destination is clipped away or refused with the message; nothing is
// written out of bounds.
TEST_F(GrTextureModTest, BltEdges) {
    struct Case {
        const char* name;
        ImgPos pos;
        ImgRect rect;
        unsigned level;
        const char16_t* error;
        ImgRect changed; // of the destination; empty for none
    };
    const Case cases[] = {
        {"level past the source", {0, 0}, kWhole, 4, u"ProcessBlt(): Level offset beyond available level data", {}},
        {"rectangle past the source", {0, 0}, {8, 0, 12, 4}, 0, u"ProcessBlt(): Rectangle entirely outside bounds", {}},
        {"rectangle far off",
         {0, 0},
         {0xFFFFFFF0, 0, 0xFFFFFFFF, 4},
         0,
         u"ProcessBlt(): Rectangle entirely outside bounds",
         {}},
        {"position past the destination", {16, 0}, kWhole, 0, u"ProcessBlt(): Rectangle entirely outside bounds", {}},
        {"source edge", {8, 8}, kWhole, 0, nullptr, {8, 8, 16, 16}},
        {"destination edge", {12, 8}, kWhole, 0, nullptr, {12, 8, 16, 16}},
        {"inside", {4, 0}, {4, 4, 8, 6}, 0, nullptr, {4, 0, 8, 2}},
    };
    HGrTexture source = Modifiable({8, 8}, 6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HGrTexture dest = Modifiable({16, 16}, 7);
        Describe(dest);
        std::vector<uint8_t> expected = Level(dest, 0);
        if (c.changed.x1) {
            std::vector<uint8_t> from = Level(source, 0);
            unsigned skip = c.rect.x1 == 0xFFFFFFFF ? 0 : 4 * (c.rect.y0 * 8 + c.rect.x0);
            expected = Pasted(expected, 16, std::vector<uint8_t>(from.begin() + skip, from.end()), 8, c.pos,
                              c.changed.x1 - c.changed.x0, c.changed.y1 - c.changed.y0);
        }
        recorder.Clear();
        CLogCount errors(LOG_TYPE_ERROR);
        GrTextureBlt(dest, c.pos, source, c.rect, c.level, 0);
        GrDeviceFlush(device);
        EXPECT_EQ(errors.Count(), c.error ? 1u : 0u);
        if (c.error) {
            CLogCount message(LOG_TYPE_ERROR, c.error);
            GrTextureBlt(dest, c.pos, source, c.rect, c.level, 0);
            EXPECT_EQ(message.Count(), 1u);
            EXPECT_TRUE(Changed().empty());
        } else {
            EXPECT_EQ(Changed(), (std::vector<std::vector<uint32_t>>{
                                     {Id(dest), c.changed.x0, c.changed.y0, c.changed.x1, c.changed.y1}}));
        }
        EXPECT_EQ(Level(dest, 0), expected);
        HandleClose(dest);
    }
    HandleClose(source);
}

// A source with fewer levels than the destination: its last level feeds the rest of the chain.
TEST_F(GrTextureModTest, BltFromAShortChain) {
    uint8_t** image = SeededImage(GR_FORMAT_ARGB8888, {8, 8}, 8);
    HGrTexture source = GrTextureCreate(image, GR_FORMAT_ARGB8888, {8, 8}, 1, GR_TEXTURE_FORCE_MIP_LEVELS);
    HGrTexture dest = Modifiable({16, 16}, 9);
    GrTextureCopy(dest, {0, 0}, source, 0);
    uint8_t** expected = ImgMemAlloc(GR_FORMAT_ARGB8888, {16, 16}, 5, nullptr);
    MemCopy(expected[0], Data2d(dest)->m_bits[0], 16 * 16 * 4);
    ImgMipGenerate(expected, GR_FORMAT_ARGB8888, {16, 16}, nullptr, 1, 5);
    for (unsigned level = 1; level < 5; ++level)
        EXPECT_EQ(Level(dest, level), LevelBytes(expected, GR_FORMAT_ARGB8888, {16, 16}, level));
    HandleClose(source);
    HandleClose(dest);
    MemFree(image);
    MemFree(expected);
}

// Texels that the first blit makes are cleared where the blit does not reach.
TEST_F(GrTextureModTest, FirstBltIntoAnEmptyTexture) {
    HGrTexture source = Modifiable({8, 8}, 10);
    HGrTexture dest = GrTextureCreateEmpty(GR_FORMAT_ARGB8888, {16, 16}, 0, 0);
    GrTextureBlt(dest, {8, 0}, source, {0, 0, 8, 8}, 0, 0);
    std::vector<uint8_t> expected = Pasted(std::vector<uint8_t>(16 * 16 * 4, 0), 16, Level(source, 0), 8, {8, 0}, 8, 8);
    EXPECT_EQ(Level(dest, 0), expected);
    HandleClose(source);
    HandleClose(dest);
}

// A pair of formats and flags the blitter has no way between (a texture's format comes from its file) is refused
// with one line: a destination with texels keeps them, one the blit would have made stays empty and invalid.
TEST_F(GrTextureModTest, BltWithoutConversionIsRefused) {
    struct Case {
        const char* name;
        GrFormat sourceFormat;
        unsigned flags;
        const char16_t* error;
    };
    const Case cases[] = {
        {"unreadable source", GR_FORMAT_BGR888, 0,
         u"ProcessBlt(): No conversion from format 25 to format 0 with flags 0"},
        {"alpha alone into ARGB 8888", GR_FORMAT_ARGB8888, GR_BLT_PRESERVE_DEST_RGB,
         u"ProcessBlt(): No conversion from format 0 to format 0 with flags 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t** image = SeededImage(c.sourceFormat, {8, 8}, 11);
        HGrTexture source =
            GrTextureCreate(image, c.sourceFormat, {8, 8}, ImgCalcLevelCount({8, 8}), GR_TEXTURE_TRANSFER_OWNERSHIP);
        HGrTexture withTexels = Modifiable({8, 8}, 12);
        HGrTexture empty = GrTextureCreateEmpty(GR_FORMAT_ARGB8888, {8, 8}, 0, 0);
        const std::vector<uint8_t> before = Level(withTexels, 0);
        CLogCount errors(LOG_TYPE_ERROR), message(LOG_TYPE_ERROR, c.error);
        GrTextureCopy(withTexels, {0, 0}, source, c.flags);
        GrTextureCopy(empty, {0, 0}, source, c.flags);
        EXPECT_EQ(errors.Count(), 2u);
        EXPECT_EQ(message.Count(), 2u);
        EXPECT_EQ(Level(withTexels, 0), before);
        EXPECT_TRUE(Data2d(withTexels)->m_valid);
        EXPECT_EQ(Level(empty, 0), std::vector<uint8_t>(8 * 8 * 4, 0));
        EXPECT_FALSE(Data2d(empty)->m_valid);
        for (HGrTexture texture : {source, withTexels, empty})
            HandleClose(texture);
    }
}

TEST_F(GrTextureModTest, RemoveLevel) {
    struct Case {
        GrFormat format;
        ImgDims size;
        unsigned levels;
        uint32_t flags;
        ImgDims after;
        unsigned afterLevels;
    };
    const Case cases[] = {
        {GR_FORMAT_ARGB8888, {8, 8}, 4, 0, {4, 4}, 3},
        {GR_FORMAT_ARGB8888, {8, 4}, 4, 0, {4, 2}, 3},
        {GR_FORMAT_DXT1, {4, 4}, 3, 0, {4, 4}, 3},
        {GR_FORMAT_DXT1, {16, 8}, 1, GR_TEXTURE_NO_MIP_LEVELS, {16, 8}, 1},
        // An adopted table keeps its full chain below the two levels in use.
        {GR_FORMAT_ARGB8888, {8, 8}, 2, GR_TEXTURE_FORCE_MIP_LEVELS | GR_TEXTURE_TRANSFER_OWNERSHIP, {4, 4}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.x) + " x " + std::to_string(c.size.y) + " of format " +
                     std::to_string(c.format));
        uint8_t** image = SeededImage(c.format, c.size, 11);
        uint8_t** copy = SeededImage(c.format, c.size, 11);
        HGrTexture texture =
            GrTextureCreate(image, c.format, c.size, c.levels, c.flags | GR_TEXTURE_ENABLE_MODIFICATION);
        bool removed = c.afterLevels < c.levels;
        CLogCount log(LOG_TYPE_ERROR, u"ProcessRemoveLevel(): Attempted to remove last level");
        GrTextureRemoveLevel(texture, true);
        EXPECT_EQ(log.Count(), removed ? 0u : 1u);
        GrTestUpload upload = Describe(texture);
        EXPECT_EQ(upload.size[0], c.after.x);
        EXPECT_EQ(upload.size[1], c.after.y);
        EXPECT_EQ(upload.levels, c.afterLevels);
        for (unsigned level = 0; level < c.afterLevels; ++level)
            EXPECT_EQ(Level(texture, level), LevelBytes(copy, c.format, c.size, level + (removed ? 1 : 0)));
        HandleClose(texture);
        if (!(c.flags & GR_TEXTURE_TRANSFER_OWNERSHIP)) MemFree(image);
        MemFree(copy);
    }
}

// A modifiable texture shares its data until a handle writes it.
TEST_F(GrTextureModTest, CopyOnWrite) {
    HGrTexture original = Modifiable({8, 8}, 12);
    HGrTexture source = Modifiable({8, 8}, 13);
    std::vector<uint8_t> before = Level(original, 0);
    HGrTexture duplicate = GrTextureDuplicate(original);
    EXPECT_NE(IGrTextureResolve(duplicate), IGrTextureResolve(original));
    EXPECT_EQ(Data(duplicate), Data(original));
    EXPECT_EQ(Data(original)->m_ownerCount, 2u);
    uint32_t copies = GrTextureGetCopyCount();
    GrTextureCopy(duplicate, {0, 0}, source, 0);
    EXPECT_EQ(GrTextureGetCopyCount(), copies + 1);
    EXPECT_NE(Data(duplicate), Data(original));
    EXPECT_EQ(Level(original, 0), before);
    EXPECT_EQ(Level(duplicate, 0), Level(source, 0));
    EXPECT_EQ(Data(original)->m_ownerCount, 1u);
    // Alone on its data now, a handle writes in place.
    GrTextureCopy(duplicate, {0, 0}, original, 0);
    EXPECT_EQ(GrTextureGetCopyCount(), copies + 1);

    // A texture held read-only and, later, modifiable (as a second load of one file with modification asks):
    // two owners of one data, and the read-only handle keeps its texels.
    uint8_t** image = SeededImage(GR_FORMAT_ARGB8888, {8, 8}, 14);
    CIGrTexture2dData* data = new (__FILE__, __LINE__) CIGrTexture2dData(0);
    data->SetBits(image, GR_FORMAT_ARGB8888, {8, 8}, 4, 4, false);
    IGrTexture* plainObject = IGrTextureNew(data, true);
    HGrTexture plain = IGrTextureMakeHandle(plainObject);
    HGrTexture plainAgain = GrTextureDuplicate(plain);
    EXPECT_EQ(IGrTextureResolve(plainAgain), plainObject);
    HandleClose(plainAgain);
    data->m_flags |= GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_BLIT_SOURCE;
    HGrTexture modifiable = IGrTextureMakeHandle(IGrTextureNew(data, false));
    EXPECT_EQ(data->m_ownerCount, 2u);
    EXPECT_EQ(data->m_readOnlyTexture, plainObject);
    GrTextureAdjustColor(modifiable, 0.5f, 1, 0, 1, 1);
    EXPECT_EQ(GrTextureGetCopyCount(), copies + 2);
    EXPECT_EQ(Level(plain, 0), LevelBytes(image, GR_FORMAT_ARGB8888, {8, 8}, 0));
    EXPECT_NE(Level(modifiable, 0), Level(plain, 0));
    // A texture sheet's rectangle goes back before the handle object lets go of its data.
    static CIGrTextureData* s_releasedData;
    IGrTextureSetReleaseCallback(
        IGrTextureResolve(plain), [](IGrTexture* texture, void* arg) { *(CIGrTextureData**)arg = texture->m_data; },
        &s_releasedData);
    HandleClose(plain);
    EXPECT_EQ(s_releasedData, data);
    for (HGrTexture texture : {original, duplicate, source, modifiable})
        HandleClose(texture);
    MemFree(image);
}

// Queued changes keep their order per texture: a blit waits behind a change of its source, a clone behind the
// changes of what it copies.
TEST_F(GrTextureModTest, QueuedChangesKeepTheirOrder) {
    HGrTexture source = Modifiable({8, 8}, 15);
    HGrTexture dest = Modifiable({8, 8}, 16);
    SpendBudget();
    GrTextureAdjustColor(source, 0.5f, 1, 0, 1, 1);
    GrTextureCopy(dest, {0, 0}, source, 0);
    HGrTexture duplicate = GrTextureDuplicate(source);
    GrTextureUnpackAlpha(duplicate, 1);
    EXPECT_NE(Data(duplicate), Data(source));

    // A back end asking for the destination cannot run the blit before the source's own change.
    Describe(dest);
    EXPECT_NE(Data2d(dest)->m_modHead, nullptr);

    GrDeviceEndFrame(device);
    uint8_t** expected = Brightened({8, 8}, 15, 0.5f);
    EXPECT_EQ(Level(source, 0), LevelBytes(expected, GR_FORMAT_ARGB8888, {8, 8}, 0));
    EXPECT_EQ(Level(dest, 0), LevelBytes(expected, GR_FORMAT_ARGB8888, {8, 8}, 0));
    ImgUnpackAlpha(expected, GR_FORMAT_ARGB8888, {8, 8}, 4, 1);
    EXPECT_EQ(Level(duplicate, 0), LevelBytes(expected, GR_FORMAT_ARGB8888, {8, 8}, 0));
    for (HGrTexture texture : {source, dest, duplicate})
        EXPECT_EQ(Data2d(texture)->m_modHead, nullptr);
    for (HGrTexture texture : {source, dest, duplicate})
        HandleClose(texture);
    MemFree(expected);
}

// A texture whose last handle goes drops the changes nobody can see any more, and lives on only as the source of
// a waiting blit.
TEST_F(GrTextureModTest, LastOwnerDropsUnobservedChanges) {
    HGrTexture source = Modifiable({8, 8}, 17);
    HGrTexture dest = Modifiable({8, 8}, 18);
    std::vector<uint8_t> original = Level(source, 0);
    SpendBudget();
    GrTextureCopy(dest, {0, 0}, source, 0);
    GrTextureAdjustColor(source, 0.5f, 1, 0, 1, 1);
    CIGrTexture2dData* sourceData = Data2d(source);
    GrTextureMod* blt = sourceData->m_modHead;
    unsigned live = CIGrTexture2dData::s_textureCount;
    HandleClose(source);
    EXPECT_EQ(CIGrTexture2dData::s_textureCount, live);
    EXPECT_EQ(sourceData->m_modHead, blt);
    EXPECT_EQ(sourceData->m_modTail, blt);

    GrDeviceEndFrame(device);
    EXPECT_EQ(Level(dest, 0), original);
    EXPECT_EQ(CIGrTexture2dData::s_textureCount, live - 1);
    HandleClose(dest);
}
