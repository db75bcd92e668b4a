// The item image: its stack count and key label cells, the art each state picks, the loading picture that waits
// for the icon's file, composite items' geometry, and art files that are missing.
#include "Ui/Game/Controls/GmCtlItemImage.h"

#include "Item/Cli/ItemCliLocal.h"
#include "Support/LogCount.h"
#include "Ui/Controls/UiCtlShell.h"
#include "Ui/Game/Controls/GmCtlHost.h"

using namespace GmCtlTest;

namespace gm_ctl_item_image_test {

constexpr uint32_t ART_DIGITS = 107278, ART_SUBSTITUTE = 197730, ART_KEY = 143031, ART_FRAME = 108152;
constexpr uint32_t ITEM = 7, ITEM_FILE = 60001;

TEST(GmCtlItemImageCells, StackDigits) {
    struct Case {
        unsigned count;
        std::vector<unsigned> digits;
    };
    const Case cases[] = {
        {0, {}},
        {1, {}},
        {2, {2}},
        {10, {1, 0}},
        {250, {2, 5, 0}},
        {1000, {1, 0, 0, 0}},
        {9999, {9, 9, 9, 9}},
        {10000, {9, 9, 9, 9}},
        {12345, {9, 9, 9, 9}}, // four cells: no fatal end past them
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        unsigned digits[4];
        unsigned n = GmCtlItemImageDigits(c.count, digits);
        EXPECT_EQ(std::vector<unsigned>(digits, digits + n), c.digits);
    }
}

TEST(GmCtlItemImageCells, KeyLabels) {
    const std::pair<unsigned, int> cases[] = {{'1', 0},   {'9', 8},   {'0', 9},   {'_', 9},  {0x60, 0}, {0x68, 8},
                                              {0x20, 10}, {0x21, 11}, {0x2B, 21}, {'A', -1}, {0x69, -1}};
    for (auto [character, cell] : cases) {
        SCOPED_TRACE(character);
        EXPECT_EQ(GmCtlItemImageKeyCell(character), cell);
    }
}

class GmCtlItemImageTest : public GmCtlHost {
protected:
    GmCtlItemImageTest() { m_parent = Plain("P", Root(), {0, 0}, {900, 450}); }

    void MakeItem(uint32_t itemId, uint32_t fileId, uint16_t quantity, uint32_t flags = 0) {
        Inside([&] {
            ItemCliSummary summary = {itemId, fileId, 2, 0, 0, 0, 0, flags, 10};
            bool existed;
            ASSERT_TRUE(ItemCliItemSet(summary, &existed));
            ASSERT_TRUE(ItemCliItemSetDetail(itemId, 77, quantity, TextEncodeId(500), 0, nullptr));
        });
    }
    FrameId Image(Vec2 position, uint32_t flags, uint32_t itemId, unsigned type = GM_CTL_ITEM_TYPE_ITEM) {
        GmCtlItemImageCreate create = {flags, 0, itemId, type};
        return Over("I", m_parent, position, {45, 50}, 0, GmCtlItemImageProc, (uintptr_t)&create);
    }

    FrameId m_parent = 0;
};

// A stack of 12345 reports its count and shows four nines; an override of -1 falls back to the quantity.
TEST_F(GmCtlItemImageTest, StackCountAndKeyLabel) {
    MakeItem(ITEM, ITEM_FILE, 12345);
    WriteFile(ITEM_FILE);
    FrameId image = Image({10, 10}, GM_CTL_ITEM_IMAGE_STACK, ITEM);
    Send(image, GM_CTL_ITEM_IMAGE_MSG_SET_KEY, (void*)(uintptr_t)'0');
    Step();
    EXPECT_EQ(Ask<uint32_t>(image, GM_CTL_ITEM_IMAGE_MSG_GET_COUNT), 12345u);
    EXPECT_EQ(ArtIds(image, 6), (std::vector<uint32_t>{ART_DIGITS, ART_DIGITS, ART_DIGITS, ART_DIGITS}));
    EXPECT_EQ(ArtIds(image, 5), std::vector<uint32_t>{ART_KEY});
    EXPECT_EQ(ArtIds(image, 1), std::vector<uint32_t>{ART_FRAME});
    WriteShot("GmCtlItemImage");

    Send(image, GM_CTL_ITEM_IMAGE_MSG_SET_COUNT, (void*)(uintptr_t)7);
    Step();
    EXPECT_EQ(Ask<uint32_t>(image, GM_CTL_ITEM_IMAGE_MSG_GET_COUNT), 7u);
    EXPECT_EQ(ArtIds(image, 6).size(), 1u);
    Send(image, GM_CTL_ITEM_IMAGE_MSG_SET_COUNT, (void*)(uintptr_t)-1);
    EXPECT_EQ(Ask<uint32_t>(image, GM_CTL_ITEM_IMAGE_MSG_GET_COUNT), 12345u);
    // A count of 1 draws no digit.
    Send(image, GM_CTL_ITEM_IMAGE_MSG_SET_COUNT, (void*)(uintptr_t)1);
    Step();
    EXPECT_TRUE(ArtIds(image, 6).empty());
}

TEST_F(GmCtlItemImageTest, SubstituteShowsWhateverTheItem) {
    MakeItem(ITEM, ITEM_FILE, 1);
    WriteFile(ITEM_FILE);
    FrameId items = Image({10, 10}, 0, ITEM);
    FrameId pvp = Image({60, 10}, GM_CTL_ITEM_IMAGE_SUBSTITUTE, 1, GM_CTL_ITEM_TYPE_PVP_ITEM);
    FrameId own = Image({110, 10}, GM_CTL_ITEM_IMAGE_SUBSTITUTE, ITEM);
    Step();
    EXPECT_EQ(ArtIds(items, 2), std::vector<uint32_t>{ITEM_FILE});
    EXPECT_EQ(ArtIds(pvp, 2), std::vector<uint32_t>{ART_SUBSTITUTE});
    EXPECT_EQ(ArtIds(own, 2), std::vector<uint32_t>{ART_SUBSTITUTE});
    // Without an item only the frame and the overlay.
    const GmCtlItemImageItem empty = {0, 0, GM_CTL_ITEM_TYPE_ITEM};
    Send(own, GM_CTL_ITEM_IMAGE_MSG_SET_ITEM, &empty);
    Step();
    EXPECT_TRUE(ArtIds(own, 2).empty());
    EXPECT_EQ(ArtIds(own, 4).size(), 1u);
}

// The placeholder polls every 0.1 s; once the file is in the archive it fades out over 0.75 s and the image redraws.
TEST_F(GmCtlItemImageTest, MissingIconWaitsForItsFile) {
    MakeItem(ITEM, ITEM_FILE, 1);
    FrameId image = Image({10, 10}, 0, ITEM);
    Step();
    FrameId loading = 0;
    Inside([&] { loading = FrameGetChild(image, 0); });
    ASSERT_TRUE(loading);
    Run(0.5f);
    float opacity = 0;
    Inside([&] { opacity = FrameGetOpacity(loading); });
    EXPECT_FLOAT_EQ(opacity, 1);

    WriteFile(ITEM_FILE);
    Run(0.3f);
    Inside([&] { opacity = FrameGetOpacity(loading); });
    EXPECT_LT(opacity, 1);
    Run(1.5f);
    Inside([&] { opacity = FrameGetOpacity(loading); });
    EXPECT_FLOAT_EQ(opacity, 0);

    // A new item ends the placeholder.
    const GmCtlItemImageItem item = {0, ITEM, GM_CTL_ITEM_TYPE_ITEM};
    Send(image, GM_CTL_ITEM_IMAGE_MSG_SET_ITEM, &item);
    Inside([&] { EXPECT_FALSE(FrameIsValid(loading)); });
}

// The composite flag is the value 4: such an item's file is its geometry's; a unique item (0x10) keeps its own.
TEST_F(GmCtlItemImageTest, CompositeItemsUseTheirGeometry) {
    m_shell.geometry[7002] = 8002;
    Inside([&] {
        EXPECT_EQ(GmCtlItemImageGetFileId(GM_CTL_ITEM_TYPE_PVP_ITEM, 2), 8002u);
        EXPECT_EQ(m_shell.geometryAsked, std::vector<uint32_t>{7002});
        EXPECT_EQ(GmCtlItemImageGetFileId(GM_CTL_ITEM_TYPE_PVP_ITEM, 1), 5001u);
        EXPECT_EQ(m_shell.geometryAsked.size(), 1u);
    });
    WriteFile(8002);
    FrameId image = Image({10, 10}, 0, 2, GM_CTL_ITEM_TYPE_PVP_ITEM);
    Step();
    EXPECT_EQ(ArtIds(image, 2), std::vector<uint32_t>{8002});
    Inside([&] { EXPECT_FALSE(FrameGetChild(image, 0)); });
    // PvP record 0 has no model: shown empty.
    const GmCtlItemImageItem none = {0, 0, GM_CTL_ITEM_TYPE_PVP_ITEM};
    Send(image, GM_CTL_ITEM_IMAGE_MSG_SET_ITEM, &none);
    EXPECT_EQ(Ask<uint32_t>(image, GM_CTL_ITEM_IMAGE_MSG_GET_ITEM), 0u);
}

// The class art is not in the archive: each file is logged once, and the image still draws.
TEST_F(GmCtlItemImageTest, MissingClassArtIsLoggedOnce) {
    CLogCount log(LOG_TYPE_ERROR, u"GmCtlItemImage: art 108152 missing");
    MakeItem(ITEM, ITEM_FILE, 1);
    Image({10, 10}, 0, ITEM);
    FrameId second = Image({60, 10}, 0, ITEM);
    Step();
    EXPECT_EQ(log.Count(), 1u);
    EXPECT_EQ(ArtIds(second, 1), std::vector<uint32_t>{ART_FRAME});
}

// The rarity preference colours the frame by the item's flags.
TEST_F(GmCtlItemImageTest, FrameColourByRarity) {
    m_shell.prefs[88] = 1;
    struct Rarity : CUiCtlShellDouble {
        uint32_t GetPrefFlag(unsigned pref) override { return pref == 88; }
    } rarity;
    UiCtlShellSet(&rarity);
    MakeItem(ITEM, ITEM_FILE, 1, 0x10 | 0x10000000);
    MakeItem(ITEM + 1, ITEM_FILE, 1, 0x400000);
    FrameId red = Image({10, 10}, 0, ITEM);
    FrameId purple = Image({60, 10}, 0, ITEM + 1);
    FrameId green = Image({110, 10}, 0, 1, GM_CTL_ITEM_TYPE_PVP_ITEM);
    FrameId cell2 = Image({160, 10}, GM_CTL_ITEM_IMAGE_FRAME_2, ITEM);
    Step();
    EXPECT_EQ(Arts(red, 1)[0].color, 0xFFED1C24u);
    EXPECT_EQ(Arts(purple, 1)[0].color, 0xFFAF78FFu);
    EXPECT_EQ(Arts(green, 1)[0].color, 0xFF00FF00u);
    EXPECT_EQ(Arts(cell2, 1)[0].color, 0xFFFFFFFFu);
    UiCtlShellLendNeutral();
}

// The in-game view decides the tooltip: it is asked for the image's flags, item and kind at each change.
TEST_F(GmCtlItemImageTest, TooltipFollowsTheItem) {
    MakeItem(ITEM, ITEM_FILE, 1);
    FrameId image = Image({10, 10}, 0, ITEM);
    FrameId quiet = Image({60, 10}, GM_CTL_ITEM_IMAGE_NO_TIP, ITEM);
    const GmCtlItemImageItem none = {0, 0, GM_CTL_ITEM_TYPE_ITEM};
    Send(image, GM_CTL_ITEM_IMAGE_MSG_SET_ITEM, &none);
    const std::vector<std::vector<int64_t>> asked = {{image, 0, ITEM, GM_CTL_ITEM_TYPE_ITEM, -1},
                                                     {quiet, GM_CTL_ITEM_IMAGE_NO_TIP, ITEM, GM_CTL_ITEM_TYPE_ITEM, -1},
                                                     {image, 0, 0, GM_CTL_ITEM_TYPE_ITEM, -1}};
    EXPECT_EQ(m_shell.itemTips, asked);
}

using GmCtlItemImageDeathTest = GmCtlItemImageTest;

TEST_F(GmCtlItemImageDeathTest, OverrideAboveTheStackLimitIsFatal) {
    MakeItem(ITEM, ITEM_FILE, 1);
    FrameId image = Image({10, 10}, GM_CTL_ITEM_IMAGE_STACK, ITEM);
    Send(image, GM_CTL_ITEM_IMAGE_MSG_SET_COUNT, (void*)(uintptr_t)250);
    EXPECT_DEATH(Send(image, GM_CTL_ITEM_IMAGE_MSG_SET_COUNT, (void*)(uintptr_t)251), "m_stackCountOverride <= ");
}

} // namespace gm_ctl_item_image_test
