// The colour model of dyes, hair and skin, guild capes and team colours: a tint of five floats (brightness
// offset, factor, hue angle in radians, saturation and lightness factors) that the model textures apply, kept as
// a 5-byte packed colour or, for guild capes, one byte; and the cape part files.
#pragma once
#include <cstdint>

#include "Engine/Text/Text.h"

constexpr unsigned CHAR_APPEARANCE_SEXES = 2;
constexpr unsigned COLOR_COUNT_GUILD = 16;
constexpr unsigned COLOR_COUNT_GUILD_BRIGHTNESS = 16;
constexpr unsigned COLOR_HAIR_COLORS = 243; // per sex
constexpr unsigned COLOR_SKIN_COLORS = 161;
constexpr unsigned COLOR_SETS = 4;
constexpr unsigned COLOR_TEAMS = 7; // ids 1 to 7
constexpr unsigned CAPE_EMBLEMS = 174;
constexpr unsigned CAPE_SHAPES = 9;
constexpr unsigned CAPE_PATTERNS = 32;

struct ConstColorPacked {
    uint8_t bytes[5]; // brightness offset, factor, hue, saturation, lightness
};
struct ConstColorGuild {
    unsigned colorId;
    unsigned brightness;
};

void ConstColorUnpack(const ConstColorPacked& packed, float tint[5]);
// Written blue, green, red.
void ConstColorToRgb(const ConstColorPacked& packed, uint8_t bgr[3]);
// A colour shift of hundredths of a turn of hue and percents of saturation and value.
void ConstColorShiftToFloats(int8_t hue, int8_t saturation, int8_t value, float out[3]);

// The colours of a colour set (by the appearance split) for a sex and profession.
const ConstColorPacked* ConstColorHairGetInfo(unsigned set, unsigned sex, unsigned profession, unsigned* count);
const ConstColorPacked* ConstColorSkinGetInfo(unsigned set, unsigned sex, unsigned profession, unsigned* count);
uint32_t ConstColorHairGetFlags(unsigned index);
uint32_t ConstColorSkinGetFlags(unsigned index);

void ConstColorGetGuildColor(const ConstColorGuild& color, float tint[5]);
void ConstColorGetGuildColorPacked(unsigned packed, float tint[5]);
unsigned ConstColorPackGuild(const ConstColorGuild& colorGuild);
ConstColorGuild ConstColorUnpackGuild(unsigned packed);

// Team ids 1 to 7; a higher id counts as 7. Id 0 is fatal: servers' ids are checked where they arrive.
uint32_t ConstColorGetTeamColor(unsigned colorId); // ARGB
uint32_t ConstColorGetTeamLightColor(unsigned colorId);
void ConstColorGetTeamTint(unsigned colorId, float tint[5]);
TextStringId ConstColorGetTeamName(unsigned colorId);

unsigned ConstCapeGetEmblemCount();
unsigned ConstCapeGetShapeCount();
unsigned ConstCapeGetPatternCount();
// An index out of range gives entry 0.
uint32_t ConstCapeGetEmblemFile(unsigned index);
void ConstCapeGetShapeFiles(unsigned index, uint32_t* fileId1, uint32_t* fileId2);
uint32_t ConstCapeGetPatternFile(unsigned index);
// The last two emblems are not offered to guilds.
unsigned ConstGuildGetValidEmblemCount();
