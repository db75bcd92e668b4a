/*
 * Checks two scale calculations against tables of expected values: a linked model's scale by
 * height band, and a character's height scale taken from its appearance bits.
 */
#include <gtest/gtest.h>

#include "Char/CharData.h"
#include "Composite/CompositeLocal.h"

namespace {

TEST(CpsScale, LinkedModelsFollowTheMainModelsHeight) {
    struct Case {
        float defaultScale, height, scale;
    };
    const Case cases[] = {
        {1.0f, 50, 1.0f},    {1.0f, 120, 1.2f}, {1.0f, 40, 0.8f},    {1.1f, 60, 1.1f},
        {1.0f, 47.9f, 0.8f}, {1.0f, 48, 1.0f},  {1.0f, 95.9f, 1.0f}, {1.0f, 96, 1.2f}, // the band's edges
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(ICps::LinkScale(c.defaultScale, c.height), c.scale) << c.defaultScale << " " << c.height;
}

TEST(CpsScale, HeightFieldSpansTheProfessionsRange) {
    struct Case {
        int height;
        unsigned sex, profession;
        float scale;
    };
    const Case cases[] = {
        {-8, 0, 1, 0.97f}, {7, 0, 1, 1.13f}, {-8, 1, 3, 0.81f}, {7, 1, 3, 0.97f}, {0, 0, 0, 0.92f + 8 * 0.16f / 15},
    };
    for (const Case& c : cases) {
        // The mask keeps the low four bits of a signed height, so -8 goes in as 8. Fifteen steps
        // share a span of 0.16, and height 0 lies 8 steps above -8.
        uint32_t appearance = CharDataAppearanceEncode(5, (uint32_t)c.height & 0xf);
        EXPECT_NEAR(CompositeGetHeightScale(appearance, c.sex, c.profession), c.scale, 1e-5) << c.height;
    }
    EXPECT_DEATH(CompositeGetHeightScale(0, 0, 11), "profession < arrsize");
}

} // namespace
