#pragma once
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Types.h"
#include "Const/Const.h"
#include "Const/ConstChar.h"
#include "Const/ConstColor.h"
#include "Const/ConstItem.h"
#include "Const/ConstMission.h"
#include "Const/ConstSealedDeck.h"
#include "Const/ConstSkill.h"
#include "Const/ConstStore.h"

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

// Per profession 0 to 10: {first colour index, count} among the sex's colours.
struct ConstColorInfo {
    uint32_t ranges[CHAR_PROFESSIONS][2];
};
struct ConstGuildColor {
    float tint[4]; // t1 to t4
    float minimum; // the range of t0 over the brightness steps
    float maximum;
};
struct ConstTeamColor {
    uint32_t argb;
    uint32_t lightArgb;
    TextStringId name;
    float tint[5];
};
struct ConstCapeShape {
    uint32_t fileIds[2];
};
// Where each component's rectangles begin in s_compositeBlit; the last entry ends the last component.
struct ConstCompositeBlitStart {
    uint32_t start[COMPOSITE_COMPONENTS + 1];
};
constexpr unsigned CONST_SEALED_DECK_PROFESSIONS = 10; // professions 1 to 10
constexpr unsigned CONST_SEALED_DECK_SEEDS = 2 * CONST_SEALED_DECK_PROFESSIONS;
struct ConstSealedDeckProfession {
    SkillId guaranteed[2];  // SKILLS: none
    uint32_t ordinaryCount; // of a standard deck
    uint32_t eliteCount;
};
// A skill of a profession's pool: 0 the ordinary pool, 1 and 2 the sub-pools, 3 the elite pool.
struct ConstSealedDeckSkill {
    uint8_t profession;
    uint8_t pool;
    SkillId skillId;
};
struct ConstMusicPiece {
    uint32_t state;
    uint32_t pieceId;
};
struct ConstCostumeBody {
    uint32_t slots[COSTUME_COLUMNS][COSTUME_BODY_SLOTS];
};
struct ConstCostumeHat {
    uint32_t items[COSTUME_COLUMNS];
};
struct ConstClientFeature {
    const char16_t* name;
    const char16_t* empty;
    uint32_t enabled; // the default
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
CONST_TABLE(TextStringId, s_accountFeatureName);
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
CONST_TABLE(ItemPvpItem, s_itemPvpItem);
CONST_TABLE(ItemPvpUnlock, s_itemPvpUnlock);
// The PvP records' code words.
CONST_TABLE(uint32_t, s_itemPvpCode);
CONST_TABLE(TextStringId, s_itemAttribute);
CONST_TABLE(TextStringId, s_itemDescription);
CONST_TABLE(ItemBook, s_itemBook);
CONST_TABLE(ItemPage, s_itemPage);
CONST_TABLE(ConstCreditsRow, s_credits);
CONST_TABLE(ItemElement, s_itemElement);
CONST_TABLE(ItemFormula, s_itemFormula);
// The formulas' materials, four words each: element, count per unit and two unused words.
CONST_TABLE(uint32_t, s_itemFormulaMaterial);
// By chapter 1 to 5, type, then profession.
CONST_TABLE(uint32_t, s_itemStarter1);
CONST_TABLE(uint32_t, s_itemStarter2);
// By dye colour, then material.
CONST_TABLE(ConstColorPacked, s_itemMaterialColor);
CONST_TABLE(TextStringId, s_itemColorName);
CONST_TABLE(uint32_t, s_itemColorChoice);
// By profession, sex, then blit id.
CONST_TABLE(ConstCompositeBlitStart, s_compositeBlitStart);
CONST_TABLE(CompositeBlit, s_compositeBlit);
CONST_TABLE(uint32_t, s_compositeComponent);
CONST_TABLE(ImgDims, s_compositeBlitDims);
CONST_TABLE(GrFormat, s_compositeBlitFormat);
// Sex 0's colours, then sex 1's.
CONST_TABLE(ConstColorPacked, s_hairColor);
CONST_TABLE(ConstColorPacked, s_skinColor);
CONST_TABLE(uint32_t, s_hairColorFlags);
CONST_TABLE(uint32_t, s_skinColorFlags);
CONST_TABLE(ConstColorInfo, s_hairColorInfo);
CONST_TABLE(ConstColorInfo, s_skinColorInfo);
CONST_TABLE(ConstGuildColor, s_guildColor);
CONST_TABLE(ConstTeamColor, s_teamColor);
CONST_TABLE(uint32_t, s_capeEmblem);
CONST_TABLE(ConstCapeShape, s_capeShape);
CONST_TABLE(uint32_t, s_capePattern);
// Professions 1 to 10.
CONST_TABLE(ConstSealedDeckProfession, s_sealedDeckProfession);
CONST_TABLE(ConstSealedDeckSkill, s_sealedDeckPool);
CONST_TABLE(ConstStoreItem, s_store);
CONST_TABLE(TextStringId, s_categoryName);
CONST_TABLE(TextStringId, s_tournamentSchedule);      // schedules 1 to 24
CONST_TABLE(TextStringId, s_tournamentScheduleFinal); // schedules 100 to 102
CONST_TABLE(TextStringId, s_ticketName);
CONST_TABLE(uint32_t, s_guildService);
CONST_TABLE(ConstGlow, s_glow);
CONST_TABLE(ConstPostPreset, s_postPreset);
CONST_TABLE(ConstNpcBang, s_npcBang);
CONST_TABLE(ConstEffect, s_effect);
CONST_TABLE(ConstAura, s_aura);
CONST_TABLE(ConstEula, s_eula);
CONST_TABLE(ConstKeyedText, s_keyedText);
CONST_TABLE(ConstFeat, s_featData);
CONST_TABLE(ConstStreakClass, s_streakClass);
CONST_TABLE(ConstMusicPiece, s_musicPiece);
CONST_TABLE(uint32_t, s_costumeBodyValue);
CONST_TABLE(ConstCostumeBody, s_costumeBody);
CONST_TABLE(uint32_t, s_costumeHatValue);
CONST_TABLE(ConstCostumeHat, s_costumeHat);
CONST_TABLE(ConstClientFeature, s_clientFeature);

// The 20 values that seed a sealed deck's draws: the ordinary draws of professions 7, 5, 4, 6, 3, 1, 2, 10, 8, 9,
// then their elite draws.
void ConstSealedDeckGetSeeds(unsigned seed, unsigned seeds[CONST_SEALED_DECK_SEEDS]);

template <typename T> const T& ConstRecord(const T* table, unsigned count, unsigned index) {
    return table[index < count ? index : count];
}
// The record of a generated table at an index that must lie below limit (fatal with the text otherwise).
#define CONST_LOOKUP(table, index, limit, text)                                                                        \
    (ASSERT_TEXT((index) < (limit), text), ConstRecord(table, table##Count, index))
