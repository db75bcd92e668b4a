// Item tables over the program's data and the dye colours of ConstFixtureData.txt.
#include <gtest/gtest.h>

#include <vector>

#include "Const/ConstItem.h"
#include "Const/ConstMission.h"

namespace {

using Tint = std::vector<float>;

// Checks item colours, the composite tables, the none records and the fatal arguments. Colours are
// compared as five floats: TintOf takes an item's value, flags and material through the whole
// lookup, Unpacked turns a packed colour straight into floats, and ExpectTint compares the two or
// compares against literals. The table tests call the accessors directly, with fixed numbers as
// the expected answers.
Tint TintOf(uint32_t value, uint32_t flags, unsigned material) {
    Tint tint(5);
    ConstItemColorGetTint(value, flags, material, tint.data());
    return tint;
}

Tint Unpacked(const ConstColorPacked& packed) {
    Tint tint(5);
    ConstColorUnpack(packed, tint.data());
    return tint;
}

// Both tints must hold five values, as the loop indexes them without a check. The tolerance covers
// expected literals written with few decimals, such as 2.214.
void ExpectTint(const Tint& tint, const Tint& expected) {
    for (unsigned index = 0; index < 5; ++index)
        EXPECT_NEAR(tint[index], expected[index], 1e-5f) << "output " << index;
}

// Besides the default, the values tried have all 16 low bits clear and then all set, which puts
// each stored field at one end and then the other. Output 2, for example, goes from 0 to
// 6.2831855, a full turn in radians.
TEST(ConstItem, QuantisedDyeValues) {
    ExpectTint(TintOf(ITEM_COLOR_DEFAULT, 0, 0), {0.0f, 1.0f, 0.0f, 0.99987f, 1.0f});
    ExpectTint(TintOf(0, 0, 0), {-0.25f, 0.5f, 0.0f, 0.0f, 1.0f});
    ExpectTint(TintOf(0xFFFF, 0, 0), {0.0f, 1.25f, 6.2831855f, 2.214f, 1.3f});
    // Bits above 15 carry nothing.
    EXPECT_EQ(TintOf(0xFFFF0000 | ITEM_COLOR_DEFAULT, 0, 0), TintOf(ITEM_COLOR_DEFAULT, 0, 0));

    EXPECT_TRUE(ConstItemColorIsDefault(ITEM_COLOR_DEFAULT, 0));
    EXPECT_FALSE(ConstItemColorIsDefault(0, 0));
    // The flags decide which value counts as the default. Without them it is ITEM_COLOR_DEFAULT
    // and not 0; in the two packed checks 0 is accepted and ITEM_COLOR_DEFAULT is refused.
    EXPECT_TRUE(ConstItemColorIsDefault(0, ITEM_FLAG_DYE_PACKED | 1));
    EXPECT_FALSE(ConstItemColorIsDefault(ITEM_COLOR_DEFAULT, ITEM_FLAG_DYE_PACKED));
}

// Dye 1 on material 0 is grey 64, dye 2 grey 191 (their red-green-blue forms); their first bytes are 100 and
// 131, their second 40 and 61.
TEST(ConstItem, DyeMixing) {
    const Tint dye1 = Unpacked(*ConstItemGetMaterialColor(1, 0));
    // Mixing a single dye must give back its own table colour. For the grey 64 of dye 1 that is
    // 255 - 191 = 64.
    ExpectTint(TintOf(1, ITEM_FLAG_DYE_PACKED, 0), dye1);
    ExpectTint(TintOf(2, ITEM_FLAG_DYE_PACKED, 0), Unpacked(*ConstItemGetMaterialColor(2, 0)));
    // A material past the last is material 1.
    ExpectTint(TintOf(1, ITEM_FLAG_DYE_PACKED, 60), Unpacked(*ConstItemGetMaterialColor(1, 1)));

    // A packed value holds dye numbers in groups of four bits, the lowest first: 0x1E2 reads as 2,
    // 14, 1.
    struct Case {
        uint32_t packed;
        uint8_t lightness; // byte 4 of the mixed colour: the averaged grey
        uint8_t first, second;
    };
    // The first byte comes out as the mean rounded down: (100 + 131) / 2 = 115.5 gives 115, and
    // (131 + 100 + 100) / 3 = 110.33 gives 110. In 0x12121 a fifth group would change the result:
    // the lightness would be 255 - floor((3 * 191 + 2 * 64) / 5) = 115 instead of 128.
    const Case cases[] = {
        // 255 - floor((191 + 64) / 2) = 128, where a plain average would give 127.
        {0x21, 128, 115, 60},   {0x1E2, 128, 115, 60},   // the group 14 is skipped, the order does not count
        {0x112, 107, 110, 57},                           // 255 - floor((191 + 191 + 64) / 3)
        {0x1212, 128, 115, 60}, {0x12121, 128, 115, 60}, // only four groups are mixed
    };
    for (const Case& c : cases) {
        // std::hex makes the trace show the value as it is written in the table above.
        SCOPED_TRACE(testing::Message() << std::hex << c.packed);
        // A grey has hue 0 and saturation 0, so byte 3 is round(0.1 * 255 / 4) = 6.
        ExpectTint(TintOf(c.packed, ITEM_FLAG_DYE_PACKED, 0), Unpacked({{c.first, c.second, 0, 6, c.lightness}}));
    }
    // Groups that name no colour fall back to dye 1.
    ExpectTint(TintOf(0xEE, ITEM_FLAG_DYE_PACKED, 0), dye1);
    // 0xEE is two groups of 14 and this is a single one; either way no colour is left to average.
    ExpectTint(TintOf(14, ITEM_FLAG_DYE_PACKED, 0), dye1);
}

TEST(ConstItem, TablesGivenInFull) {
    // The array takes its size from ITEM_COLORS: a smaller constant would not compile with these
    // 14 names, and a larger one would expect text 0 for each added colour.
    const TextStringId names[ITEM_COLORS] = {2156, 2157, 2158, 2159, 2160,  2161,  2162,
                                             2163, 2164, 2165, 2166, 53231, 53649, 92318};
    for (unsigned color = 0; color < ITEM_COLORS; ++color)
        EXPECT_EQ(ConstItemGetColorName(color), names[color]);
    std::vector<unsigned> choices;
    // A choice of 0 ends the list, so the loop needs no count and colour 0 can't be offered as a
    // choice.
    for (unsigned index = 0; ConstItemColorGetCreationChoice(index); ++index)
        choices.push_back(ConstItemColorGetCreationChoice(index));
    EXPECT_EQ(choices, (std::vector<unsigned>{9, 2, 3, 4, 5, 6, 7, 8}));

    // Several types share a component, as types 0 to 2 share 8, and types 10 and 11 answer 0.
    const unsigned components[COMPOSITE_COMPONENT_TYPES] = {8, 8, 8, 3, 6, 4, 5, 7, 7, 7, 0, 0, 2, 2, 6, 3, 4, 2, 5, 1};
    for (unsigned type = 0; type < COMPOSITE_COMPONENT_TYPES; ++type)
        EXPECT_EQ(ConstCompositeGetComponent(type), components[type]);
    EXPECT_EQ(ConstCompositeGetBlitDims(0).x, 512u);
    EXPECT_EQ(ConstCompositeGetBlitDims(0).y, 256u);
    EXPECT_EQ(ConstCompositeGetBlitDims(2).y, 128u);
    // From blit id 3 on no size is given, and the answer is 0 by 0 rather than a failure.
    for (unsigned blitId = 3; blitId < COMPOSITE_BLIT_IDS; ++blitId) {
        EXPECT_EQ(ConstCompositeGetBlitDims(blitId).x, 0u);
        EXPECT_EQ(ConstCompositeGetBlitDims(blitId).y, 0u);
    }
    EXPECT_EQ(ConstCompositeGetBlitFormat(0), 15u);
    EXPECT_EQ(ConstCompositeGetBlitFormat(1), 19u);
    EXPECT_EQ(ConstCompositeGetBlitFormat(5), 27u);
}

TEST(ConstItem, TablesGivenInShape) {
    // No call below should answer 9, so a call that left the count unwritten would show.
    unsigned count = 9;
    const CompositeBlit* blits = ConstCompositeGetBlitInfo(1, 0, 0, 0, &count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(blits[1].x0, 64u);
    EXPECT_EQ(blits[1].x1, 128u);
    // The count still holds 2 from the call before, so an empty list has to write its 0. The
    // pointer it returns is not looked at.
    ConstCompositeGetBlitInfo(1, 0, 0, 1, &count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(ConstCompositeGetBlitInfo(1, 0, 0, 7, &count)->x1, 512u);
    EXPECT_EQ(count, 1u);
    ConstCompositeGetBlitInfo(10, 1, 5, 7, &count);
    EXPECT_EQ(count, 0u);

    // Content the data do not hold yet answers the none records.
    uint32_t second = 1;
    // second starts at 1 so that the 0 checked next proves the call wrote it, even with no items
    // to give.
    EXPECT_EQ(ConstItemGetStarterItems(4, 10, 5, &second), 0u);
    EXPECT_EQ(second, 0u);
    // The last index is the one to test: it is still inside the table. The name 100298 is also
    // what the none records of maps and skills carry.
    EXPECT_EQ(ConstItemPvpGetItem(ITEM_PVP_ITEM_COUNT - 1)->name, 100298u);
    EXPECT_EQ(ConstItemPvpGetUnlock(0)->data, nullptr);
    EXPECT_EQ(ConstItemGetAttribute(ITEM_ATTRIBUTES - 1), 100298u);
    EXPECT_EQ(ConstItemGetBook(0)->bookType, 4u); // no book
    EXPECT_EQ(ConstItemGetBook(0)->pageTerm, 0u);
    EXPECT_EQ(ConstItemGetPage(0)->itemDef, ITEM_PAGE_NO_ITEM);
    unsigned cursor = 0;
    EXPECT_EQ(ConstCreditsGetNext(2, &cursor), nullptr);
    // The count is 1 even here, so a material count of 0 can't serve as the sign of a missing
    // formula.
    EXPECT_EQ(ConstItemGetFormula(ITEM_FORMULAS - 1)->materialCount, 1u);
}

// EXPECT_DEATH runs each call in a child process and looks for the text in its error output, so
// these strings must follow the wording of the asserted conditions. Chapters count from 1: both 0
// and 6 are refused.
TEST(ConstItemDeathTest, BadArgumentsAreFatal) {
    uint32_t second = 0;
    float tint[5];
    EXPECT_DEATH(ConstItemGetStarterItems(0, 1, 0, &second), "chapter");
    EXPECT_DEATH(ConstItemGetStarterItems(6, 1, 0, &second), "chapter <= MISSION_CHAPTER_COUNT");
    EXPECT_DEATH(ConstItemColorMix(ITEM_COLOR_IDENTITY, 0, tint), "packed != ITEM_COLOR_IDENTITY");
}

} // namespace
