// The colour model, guild and team colours and cape parts; hair colours come from ConstFixtureData.txt.
#include <gtest/gtest.h>

#include "Const/ConstColor.h"

namespace {

TEST(ConstColor, PackedColours) {
    float tint[5];
    // Each byte has its own neutral value and scale. The first is centred on 128 and divided by
    // 255, the third is an angle with 128 as half a turn, and the last is doubled and divided by
    // 256, so 255 gives just under 2.
    ConstColorUnpack({{128, 64, 0, 64, 128}}, tint);
    const float neutral[5] = {0.0f, 1.0f, 0.0f, 1.0f, 1.0f};
    for (unsigned index = 0; index < 5; ++index)
        EXPECT_FLOAT_EQ(tint[index], neutral[index]);
    ConstColorUnpack({{0, 255, 128, 1, 255}}, tint);
    EXPECT_FLOAT_EQ(tint[0], -128.0f / 255.0f);
    EXPECT_FLOAT_EQ(tint[2], 3.1415927f);
    EXPECT_FLOAT_EQ(tint[4], 510.0f / 256.0f);

    struct Case {
        ConstColorPacked packed;
        uint8_t blue, green, red;
    };
    // Expected bytes are in blue, green, red order. In the third row the channels run from 0.5 to
    // 1, so 127.5 rounds up to 128 and red reaches 255.
    const Case cases[] = {
        {{{0, 0, 0, 64, 0}}, 0, 0, 128},        // red at lightness 0.25: 127.5 rounds up
        {{{0, 0, 0, 0, 0}}, 64, 64, 64},        // grey 63.75
        {{{0, 0, 0, 255, 255}}, 128, 128, 255}, // saturation is held at 1
    };
    for (const Case& c : cases) {
        uint8_t bgr[3];
        ConstColorToRgb(c.packed, bgr);
        EXPECT_EQ(bgr[0], c.blue);
        EXPECT_EQ(bgr[1], c.green);
        EXPECT_EQ(bgr[2], c.red);
    }

    float shift[3];
    // A negative hue wraps round the circle: -10 becomes 90, and 0.9 * 2 pi is 5.654867.
    ConstColorShiftToFloats(-10, 0, 0, shift);
    EXPECT_FLOAT_EQ(shift[0], 5.654867f); // 90 hundredths of a turn
    EXPECT_FLOAT_EQ(shift[1], 1.0f);
    // Hue counts hundredths of a turn, so 25 is a quarter. The other two are percentages added to
    // 1: -50 gives 0.5 and 20 gives 1.2.
    ConstColorShiftToFloats(25, -50, 20, shift);
    EXPECT_FLOAT_EQ(shift[0], 1.5707964f);
    EXPECT_FLOAT_EQ(shift[1], 0.5f);
    EXPECT_FLOAT_EQ(shift[2], 1.2f);
}

TEST(ConstColor, GuildColours) {
    float tint[5];
    // The upper four bits are the colour and the lower four the brightness: 0x5F is colour 5,
    // brightness 15.
    ConstColorGetGuildColorPacked(0x5F, tint);
    EXPECT_FLOAT_EQ(tint[0], 0.3f); // colour 5 at full brightness
    EXPECT_FLOAT_EQ(tint[2], 1.8f);
    EXPECT_FLOAT_EQ(tint[3], 0.6f);
    ConstColorGetGuildColor({4, 0}, tint);
    EXPECT_FLOAT_EQ(tint[0], -1.0f);
    // Brightness blends between two ends in fifteenths: 5 / 15 of the way from -0.5 to 0 is about
    // -0.333.
    ConstColorGetGuildColor({9, 5}, tint);
    EXPECT_FLOAT_EQ(tint[0], -0.5f + 5.0f / 15.0f * 0.5f);
    EXPECT_FLOAT_EQ(tint[4], 0.8f);

    ConstColorGuild guild = ConstColorUnpackGuild(0x5F);
    EXPECT_EQ(guild.colorId, 5u);
    EXPECT_EQ(guild.brightness, 15u);
    EXPECT_EQ(ConstColorPackGuild({15, 15}), 255u);
    EXPECT_EQ(ConstColorPackGuild(ConstColorUnpackGuild(0xA3)), 0xA3u);
}

TEST(ConstColor, TeamColours) {
    EXPECT_EQ(ConstColorGetTeamColor(1), 0xFF0000FFu);
    EXPECT_EQ(ConstColorGetTeamLightColor(3), 0xFFFFFF99u);
    EXPECT_EQ(ConstColorGetTeamName(6), 2179u);
    // Ids past the named teams share one grey entry instead of failing; only 0 is fatal, as the
    // death test shows.
    for (unsigned id : {7u, 8u, 9u, 255u}) {
        EXPECT_EQ(ConstColorGetTeamColor(id), 0xFF606060u);
        EXPECT_EQ(ConstColorGetTeamLightColor(id), 0xFFCCCCCCu);
        EXPECT_EQ(ConstColorGetTeamName(id), 2180u);
    }
    float tint[5];
    ConstColorGetTeamTint(5, tint);
    EXPECT_FLOAT_EQ(tint[2], 4.68f);
    EXPECT_FLOAT_EQ(tint[4], 1.09f);
}

TEST(ConstColor, CapesAndHairColours) {
    EXPECT_EQ(ConstCapeGetEmblemCount(), 174u);
    EXPECT_EQ(ConstCapeGetShapeCount(), 9u);
    EXPECT_EQ(ConstCapeGetPatternCount(), 32u);
    EXPECT_EQ(ConstGuildGetValidEmblemCount(), 172u);
    uint32_t files[2];
    ConstCapeGetShapeFiles(8, &files[0], &files[1]);
    EXPECT_EQ(files[0], 91638u);
    EXPECT_EQ(files[1], 170923u);
    ConstCapeGetShapeFiles(9, &files[0], &files[1]); // past the end: entry 0
    EXPECT_EQ(files[0], 90043u);
    // 500 is past the 174 emblems, so it also falls back to entry 0.
    EXPECT_EQ(ConstCapeGetEmblemFile(500), ConstCapeGetEmblemFile(0));

    unsigned count = 0;
    const ConstColorPacked* colors = ConstColorHairGetInfo(0, 1, 2, &count);
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(colors[0].bytes[0], 1);
    EXPECT_EQ(colors[0].bytes[4], 5);
    ConstColorHairGetInfo(0, 0, 4, &count);
    EXPECT_EQ(count, 11u);
    // No colours is reported as a count of 0, so the count has to be read before the returned
    // pointer is used.
    ConstColorHairGetInfo(0, 0, 7, &count);
    EXPECT_EQ(count, 0u);
}

TEST(ConstColorDeathTest, TeamZeroAndGuildColourPastTheTable) {
    float tint[5];
    EXPECT_DEATH(ConstColorGetTeamColor(0), "colorId");
    // Unpacking a byte yields at most 15, so 16 can only come from a colour built by hand.
    EXPECT_DEATH(ConstColorGetGuildColor({16, 0}, tint), "color.colorId < COLOR_COUNT_GUILD");
}

} // namespace
