/*
 * Looks up character, guild, team and cape constants and converts packed colours into the forms
 * used for tinting and display. Hair and skin lookups return a run of packed colours, which the
 * conversion functions turn into a five-float tint or into bytes. Guild colours combine a table
 * entry with a brightness level and can also travel as one packed number. Bad indexes are treated
 * in different ways: most assert, high team ids use the last team, and cape parts fall back to
 * their first record.
 */
#include <algorithm>

#include "Base/Rtl/RtlMath.h"
#include "Base/Services/Color.h"
#include "Const/ConstLocal.h"

namespace {

constexpr float PI = 3.1415927f;
constexpr unsigned TEAM_LAST = COLOR_TEAMS;

// The colour table holds perSex colours for sex 0 followed by as many for sex 1, and each range is
// a start and a count within one such block. With perSex 100, sex 1 and range 20, 5, the result
// points at colour 120 and *count is 5. Profession 0 is accepted, as ranges are indexed without
// subtracting one.
const ConstColorPacked* ColorInfo(const ConstColorPacked* colors, unsigned colorCount, unsigned perSex,
                                  const ConstColorInfo* info, unsigned infoCount, unsigned set, unsigned sex,
                                  unsigned profession, unsigned* count) {
    ASSERT_TEXT(set < COLOR_SETS, "race < arrsize(s_colorInfo)");
    ASSERT_TEXT(profession < CHAR_PROFESSIONS, "profession < arrsize(s_colorInfo[0])");
    ASSERT(sex < CHAR_APPEARANCE_SEXES);
    ASSERT(count);
    const uint32_t* range = ConstRecord(info, infoCount, set).ranges[profession];
    // Keeps a run from crossing out of its sex's block. Callers may read only *count colours from
    // the returned pointer.
    ASSERT(range[0] + range[1] <= perSex);
    *count = range[1];
    return &ConstRecord(colors, colorCount, sex * perSex + range[0]);
}

const ConstTeamColor& TeamColor(unsigned colorId) {
    ASSERT(colorId);
    // Team ids start at 1, so id 1 reads record 0. Ids above the last team share its record.
    return ConstRecord(s_teamColor, s_teamColorCount, std::min(colorId, TEAM_LAST) - 1);
}

} // namespace

void ConstColorUnpack(const ConstColorPacked& packed, float tint[5]) {
    const uint8_t* b = packed.bytes;
    // Byte 128 is the neutral value 0. The byte widens to int before the subtraction, so smaller
    // bytes give negative results.
    tint[0] = (float)(b[0] - 128) / 255.0f;
    // Byte 64 stands for 1.0, and 255 reaches almost 4.
    tint[1] = (float)(b[1] * 4) / 256.0f;
    // An angle in radians: byte 64 gives a quarter turn, PI / 2.
    tint[2] = (float)b[2] * 2.0f * PI / 256.0f;
    tint[3] = (float)(b[3] * 4) / 256.0f;
    tint[4] = (float)(b[4] * 2) / 256.0f;
}

void ConstColorToRgb(const ConstColorPacked& packed, uint8_t bgr[3]) {
    const uint8_t* b = packed.bytes;
    // Squeezes the byte into 0.25 to 0.75, so the result stays away from pure black and white.
    float lightness = (float)b[4] / 510.0f + 0.25f;
    // The factor is 1/64: byte 32 gives 0.5, and 64 or more is full saturation.
    float saturation = std::min((float)b[3] * 0.015625f, 1.0f);
    float rgb[3];
    ColorHslToRgb((float)b[2] / 255.0f, saturation, lightness, &rgb[0], &rgb[1], &rgb[2]);
    // Writes in blue, green, red order, so red lands in bgr[2]. Clamping comes before the cast
    // because a value outside 0 to 255 would wrap in a byte.
    for (unsigned channel = 0; channel < 3; ++channel)
        bgr[2 - channel] = (uint8_t)std::clamp(MathRound(rgb[channel] * 255.0f), 0, 255);
}

void ConstColorShiftToFloats(int8_t hue, int8_t saturation, int8_t value, float out[3]) {
    // Hue counts in hundredths of a turn, and a negative one gains a full turn: -25 becomes 75, or
    // 1.5 PI.
    int turn = hue < 0 ? hue + 100 : hue;
    out[0] = (float)turn * 2.0f * PI / 100.0f;
    // Saturation and value are percentage changes turned into factors: 0 gives 1.0 and -30 gives
    // 0.7.
    out[1] = 1.0f + (float)saturation * 0.01f;
    out[2] = 1.0f + (float)value * 0.01f;
}

const ConstColorPacked* ConstColorHairGetInfo(unsigned set, unsigned sex, unsigned profession, unsigned* count) {
    return ColorInfo(s_hairColor, s_hairColorCount, COLOR_HAIR_COLORS, s_hairColorInfo, s_hairColorInfoCount, set, sex,
                     profession, count);
}

const ConstColorPacked* ConstColorSkinGetInfo(unsigned set, unsigned sex, unsigned profession, unsigned* count) {
    return ColorInfo(s_skinColor, s_skinColorCount, COLOR_SKIN_COLORS, s_skinColorInfo, s_skinColorInfoCount, set, sex,
                     profession, count);
}

uint32_t ConstColorHairGetFlags(unsigned index) {
    // The limit is the number of colours of one sex, so the index must not include the offset of
    // the second sex's block.
    return CONST_LOOKUP(s_hairColorFlags, index, COLOR_HAIR_COLORS, "index < arrsize(s_flags)");
}

uint32_t ConstColorSkinGetFlags(unsigned index) {
    return CONST_LOOKUP(s_skinColorFlags, index, COLOR_SKIN_COLORS, "index < arrsize(s_flags)");
}

void ConstColorGetGuildColor(const ConstColorGuild& color, float tint[5]) {
    ASSERT(color.brightness < COLOR_COUNT_GUILD_BRIGHTNESS);
    ASSERT(color.colorId < COLOR_COUNT_GUILD);
    ASSERT_TEXT(tint, "result");
    const ConstGuildColor& guild = ConstRecord(s_guildColor, s_guildColorCount, color.colorId);
    // Dividing by the count less one makes the top level reach the maximum exactly. With five
    // levels, level 2 is step 0.5, and a range of 0.2 to 0.6 gives 0.4.
    float step = (float)color.brightness / (float)(COLOR_COUNT_GUILD_BRIGHTNESS - 1);
    tint[0] = guild.minimum + step * (guild.maximum - guild.minimum);
    // Brightness affects only the first component; the other four come unchanged from the table.
    std::copy(guild.tint, guild.tint + 4, tint + 1);
}

void ConstColorGetGuildColorPacked(unsigned packed, float tint[5]) {
    ASSERT_TEXT(tint, "result");
    ConstColorGetGuildColor(ConstColorUnpackGuild(packed), tint);
}

unsigned ConstColorPackGuild(const ConstColorGuild& colorGuild) {
    ASSERT(colorGuild.colorId < COLOR_COUNT_GUILD);
    ASSERT(colorGuild.brightness < COLOR_COUNT_GUILD_BRIGHTNESS);
    // Brightness is the low digit in base COLOR_COUNT_GUILD_BRIGHTNESS, which
    // ConstColorUnpackGuild recovers as the remainder.
    return colorGuild.colorId * COLOR_COUNT_GUILD_BRIGHTNESS + colorGuild.brightness;
}

ConstColorGuild ConstColorUnpackGuild(unsigned packed) {
    // Checks only that the number fits a byte. The colour id it yields is checked later, in
    // ConstColorGetGuildColor.
    ASSERT(packed < 256);
    return {packed / COLOR_COUNT_GUILD_BRIGHTNESS, packed % COLOR_COUNT_GUILD_BRIGHTNESS};
}

uint32_t ConstColorGetTeamColor(unsigned colorId) {
    return TeamColor(colorId).argb;
}

uint32_t ConstColorGetTeamLightColor(unsigned colorId) {
    return TeamColor(colorId).lightArgb;
}

void ConstColorGetTeamTint(unsigned colorId, float tint[5]) {
    const ConstTeamColor& team = TeamColor(colorId);
    std::copy(team.tint, team.tint + 5, tint);
}

TextStringId ConstColorGetTeamName(unsigned colorId) {
    return TeamColor(colorId).name;
}

unsigned ConstCapeGetEmblemCount() {
    return CAPE_EMBLEMS;
}

unsigned ConstCapeGetShapeCount() {
    return CAPE_SHAPES;
}

unsigned ConstCapeGetPatternCount() {
    return CAPE_PATTERNS;
}

uint32_t ConstCapeGetEmblemFile(unsigned index) {
    // An index past the table selects emblem 0 instead of asserting; shapes and patterns do the
    // same.
    return ConstRecord(s_capeEmblem, s_capeEmblemCount, index < CAPE_EMBLEMS ? index : 0);
}

void ConstCapeGetShapeFiles(unsigned index, uint32_t* fileId1, uint32_t* fileId2) {
    const ConstCapeShape& shape = ConstRecord(s_capeShape, s_capeShapeCount, index < CAPE_SHAPES ? index : 0);
    *fileId1 = shape.fileIds[0];
    *fileId2 = shape.fileIds[1];
}

uint32_t ConstCapeGetPatternFile(unsigned index) {
    return ConstRecord(s_capePattern, s_capePatternCount, index < CAPE_PATTERNS ? index : 0);
}

unsigned ConstGuildGetValidEmblemCount() {
    // Two fewer than ConstCapeGetEmblemCount, although ConstCapeGetEmblemFile still looks up the
    // last two indexes.
    return CAPE_EMBLEMS - 2;
}
