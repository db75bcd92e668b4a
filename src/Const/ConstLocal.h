#pragma once
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Types.h"
#include "Const/Const.h"
#include "Const/ConstChar.h"
#include "Const/ConstMission.h"
#include "Const/ConstSkill.h"

// A check whose asserted text names a table whose size this file does not see.
#define CONST_ASSERT(expr, text) ((expr) ? (void)0 : ErrorAssert(text, __FILE__, __LINE__))

// The tables generated from the data files. Each holds Count records and then its none record, which a look-up
// without an entry answers (ConstRecord); a table that the data give no records for yet holds only that.
#define CONST_TABLE(type, name)                                                                                        \
    extern const type name[];                                                                                          \
    extern const unsigned name##Count

struct ConstFileIdRecord {
    uint32_t fileIds[CONST_TEXT_LANGUAGE_FILES];
};
struct ConstStartupData {
    uint32_t words[CONST_STARTUP_WORDS];
};
struct ConstKeyInfo {
    TextStringId nameTextId;
    TextStringId labelTextId;
};
struct ConstKeyBindings {
    unsigned keys[CONST_KEY_BINDINGS];
};
// Index 0 is the default; 1 to 10 are the variants for particular languages (null: the default).
struct ConstTextEmb {
    unsigned number;
    const char* texts[11];
};

// A file as a file-id path, or null.
using ConstFileRef = const char16_t*;
struct ConstChapterText {
    TextStringId title;
    TextStringId shortName;
    TextStringId name;
};
struct ConstAttrib {
    uint8_t profession; // CHAR_PROFESSIONS: none
    uint8_t attribute;
    TextStringId name;
    TextStringId desc;
    uint8_t primary;
};
struct ConstProfession {
    TextStringId name;
    TextStringId abbrev;
    TextStringId text3;
    uint32_t chapter;
};
struct ConstTextPair {
    TextStringId name;
    TextStringId text2;
};
// The choices of one appearance kind that one chapter set adds: by sex, then profession 1 to 10.
struct ConstAppearanceRange {
    uint8_t counts[2][CHAR_PROFESSIONS - 1];
};
// The combined numbers of the entries of set 0, then set 1, then set 2 (each as many as its range); the hair
// colours of profession 4 have the most entries. Numbers stay below CONST_APPEARANCE_NUMBERS.
constexpr unsigned CONST_APPEARANCE_ENTRIES = 38;
constexpr unsigned CONST_APPEARANCE_NUMBERS = 32;
struct ConstAppearanceJoin {
    uint8_t profession;
    uint8_t sex;
    uint8_t numbers[CONST_APPEARANCE_ENTRIES];
};
struct ConstCodeName {
    const char16_t* code;
    TextStringId name;
};

CONST_TABLE(ConstFileIdRecord, s_fileId);
CONST_TABLE(ConstTextEmb, s_textEmb);
CONST_TABLE(ConstStartupData, s_startupData);
CONST_TABLE(ConstFontData, s_font);
CONST_TABLE(ConstCharRange, s_fontCharRanges);
CONST_TABLE(ConstTextStyle, s_textStyle);
CONST_TABLE(ConstKeyInfo, s_keyInfo);
CONST_TABLE(ConstKeyBindings, s_defaultBindings);
CONST_TABLE(uint32_t, s_manifest0);
CONST_TABLE(uint32_t, s_manifest1);
CONST_TABLE(uint32_t, s_manifest2);
CONST_TABLE(SkillData, s_skill);
CONST_TABLE(int32_t, s_energyTable);
CONST_TABLE(MissionClientData, s_missionClientData);
CONST_TABLE(MissionChapterData, s_missionChapterData);
CONST_TABLE(ConstChapterText, s_chapterText);
CONST_TABLE(WorldData, s_worldData);
// The world-map tiles of worlds 0 to 6 one after the other, each world's in rows of its width.
CONST_TABLE(ConstFileRef, s_worldMapChunk);
CONST_TABLE(ConstFileRef, s_worldMapParchment);
CONST_TABLE(ConstFileRef, s_worldMapSatellite);
CONST_TABLE(ConstAttrib, s_attrib);
// Attribute ids ordered by profession, in the order the enumeration returns them.
CONST_TABLE(uint8_t, s_attribByProfession);
CONST_TABLE(TitleClientData, s_titleClientData);
CONST_TABLE(HeroClientData, s_heroClientData);
CONST_TABLE(ConstProfession, s_charProfession);
CONST_TABLE(TextStringId, s_charCondition);
CONST_TABLE(ConstTextPair, s_charDamage);
CONST_TABLE(TextStringId, s_charFaction);
CONST_TABLE(ConstTextPair, s_charKind);
CONST_TABLE(TextStringId, s_charMissionMedal);
// Faces, hair colours, hairstyles and skin colours, three sets each.
CONST_TABLE(ConstAppearanceRange, s_appearanceRange);
CONST_TABLE(ConstAppearanceJoin, s_hairColorJoin);
CONST_TABLE(ConstAppearanceJoin, s_hairstyleJoin);
CONST_TABLE(ConstAppearanceJoin, s_skinColorJoin);
CONST_TABLE(uint32_t, s_rotation1);
CONST_TABLE(uint32_t, s_rotation2);
CONST_TABLE(ConstCodeName, s_country);
CONST_TABLE(ConstCodeName, s_state);

template <typename T> const T& ConstRecord(const T* table, unsigned count, unsigned index) {
    return table[index < count ? index : count];
}
