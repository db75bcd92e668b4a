/*
 * Turns a skill's constant data into coded texts and answers questions about its level, timing and
 * use on the current map. A description starts as three numbers scaled over a level range, which
 * go into the body text; the attribute line and the type line are then wrapped around it. The type
 * line comes from a table chosen by skill type, or by weapon compatibility and combo state for
 * attacks, with the touch, half range and elite flags picking the column. Descriptions and quarter
 * texts are built in static buffers, so a result has to be used or copied before the same function
 * runs again.
 */
#include "Ui/Game/Controls/GmSkHelpers.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstChar.h"
#include "Const/ConstMission.h"
#include "Const/ConstSealedDeck.h"
#include "Mission/Cli/MissionCli.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlShell.h"
#include "Ui/Game/Controls/GmCtlShell.h"

namespace {

constexpr TextStringId TEXT_EMPTY = 1, TEXT_NUMBER = 4, TEXT_LITERAL = 8, TEXT_RANGE = 859;
constexpr TextStringId TEXT_WITH_TYPE = 876, TEXT_WITHOUT_TYPE = 877, TEXT_ATTRIBUTE = 878, TEXT_TITLE = 97702;
// Markers in the skill data: attribute 51 means the skill has no attribute, title 48 that no title
// governs it.
constexpr unsigned ATTRIB_NONE = 51, TITLE_NONE = 48;
constexpr unsigned TYPE_PASSIVE_ATTRIBUTE = 8, TYPE_ATTACK = 14, TYPE_GLOBAL = 22, TYPE_CHAPTER5 = 29;
constexpr unsigned LEVEL_RANGE_ATTRIBUTE = 12;
constexpr uint32_t SKILLFLAG_TYPE6_VARIANT = 0x800000, SKILLFLAG_USE_LINKED = 0x400000, SKILLFLAG_PVE = 0x2000000;
constexpr uint32_t MISSION_FLAG_NO_PVE_SKILLS = 0x40000;
constexpr unsigned MISSION_TYPE_ELITE_LIMITED = 1, MISSION_ELITE_LEVEL = 20;
constexpr uint32_t TITLE_TRACK_IN_TENTHS = 0x1;
// Indexed by the quarters left over after the whole number, so the order must stay none, one, two,
// three quarters.
constexpr const char16_t* FRACTION_WCHAR_LUT[] = {u"", u"\u00bc", u"\u00bd", u"\u00be"};

// Columns: plain, touch, half range, elite, elite touch, elite half range; 0 where the flags may not meet.
struct TypeTexts {
    unsigned type;
    TextStringId ids[6];
};
// Types 14, 17, 18 and 22 have no row because GmSkGetTypeTextId deals with them before it gets
// here. The search is linear and takes the first row of a type, so row order is free but a second
// row for the same type would never be reached.
const TypeTexts TYPE_TEXTS[] = {
    {1, {34036, 0, 0, 0, 0, 0}},
    {2, {931, 0, 0, 0, 0, 0}},
    {3, {956, 0, 0, 957, 0, 0}},
    {4, {948, 64891, 64890, 949, 64889, 71977}},
    {5, {946, 64888, 64887, 947, 64886, 71976}},
    {6, {950, 950, 0, 951, 951, 0}},
    {7, {936, 64885, 82819, 937, 64884, 82818}},
    {8, {940, 0, 0, 941, 0, 0}},
    {9, {32224, 0, 0, 32225, 0, 0}},
    {10, {960, 64895, 71979, 961, 64894, 71978}},
    {11, {32222, 0, 0, 32223, 0, 0}},
    {12, {952, 0, 0, 953, 0, 0}},
    {13, {52243, 0, 0, 0, 0, 0}},
    {15, {944, 0, 0, 945, 0, 0}},
    {16, {942, 0, 0, 943, 0, 0}},
    {19, {923, 0, 0, 924, 0, 0}},
    {20, {938, 0, 0, 939, 0, 0}},
    {21, {958, 0, 0, 959, 0, 0}},
    {23, {32219, 0, 0, 0, 0, 0}},
    {24, {32220, 0, 0, 32221, 0, 0}},
    {25, {954, 0, 0, 955, 0, 0}},
    {26, {38863, 0, 0, 39729, 0, 0}},
    {27, {36382, 0, 0, 36383, 0, 0}},
    {28, {18450, 0, 0, 18451, 0, 0}},
    {29, {51773, 0, 0, 0, 0, 0}},
};
// Same columns as TypeTexts, used instead of row 6 when the variant flag is set. Touch shares the
// plain wording; half range has none.
constexpr TextStringId TYPE6_VARIANT_TEXTS[6] = {92313, 92313, 0, 92312, 92312, 0};

// Attack skills without a combo state, by weapon compatibility: plain, elite, touch, elite touch, half range,
// elite half range.
struct AttackTexts {
    uint32_t compat;
    TextStringId ids[6];
};
// compat is compared as a whole value, not tested bit by bit: 3 matches neither row 1 nor row 2.
// The column order differs from TypeTexts, so indexes must not be carried over from one table to
// the other.
const AttackTexts ATTACK_TEXTS[] = {
    {255, {911, 912, 0, 0, 0, 0}},       {1, {913, 914, 0, 0, 0, 0}},
    {2, {915, 916, 0, 0, 64883, 71973}}, {16, {917, 918, 0, 0, 0, 0}},
    {185, {919, 920, 0, 0, 0, 0}},       {128, {921, 922, 0, 0, 0, 0}},
    {32, {36630, 36631, 0, 0, 0, 0}},    {64, {36632, 36633, 71975, 71974, 0, 0}},
    {70, {40705, 40706, 0, 0, 0, 0}},
};
constexpr uint32_t ATTACK_COMPAT_ANY_COMBO = 185, ATTACK_COMPAT_COMBO = 8;
// First index is the combo state less one, second is elite: state 1 gives 927 or 928, state 3
// gives 925 or 926.
constexpr TextStringId ATTACK_COMBO_TEXTS[3][2] = {{927, 928}, {929, 930}, {925, 926}};

// The column's id. Touch or half range the row has no wording for breaks the skill table, which is the client's
// own; an elite flag without wording leaves the type line out, which loses nothing.
TextStringId PickColumn(const TextStringId ids[6], unsigned column, uint32_t skillFlags) {
    if (TextStringId id = ids[column]) return id;
    // Reached only when the column holds 0. Type 3 with touch (column 1) fails here, while type 13
    // with elite alone (column 3) passes both checks and drops the type line.
    ASSERT(!(skillFlags & SKILLFLAG_TOUCH));
    ASSERT(!(skillFlags & SKILLFLAG_HALF_RANGE));
    return GM_SK_TEXT_NO_TYPE_LINE;
}

// Elite moves to the second half of the row and touch or half range adds 1 or 2, so elite with
// half range is 3 + 2 = 5. The assert keeps the two range flags apart, as no column stands for
// both.
unsigned Column(uint32_t skillFlags) {
    bool touch = skillFlags & SKILLFLAG_TOUCH, half = skillFlags & SKILLFLAG_HALF_RANGE;
    ASSERT_TEXT(!(half && touch), "!((skillFlags & SKILLFLAG_HALF_RANGE) && (skillFlags & SKILLFLAG_TOUCH))");
    return (skillFlags & SKILLFLAG_ELITE ? 3 : 0) + (touch ? 1 : half ? 2 : 0);
}

bool IsTitleSkill(const SkillData& skill) {
    return skill.title != TITLE_NONE;
}

// A number of the description at levels lo and hi, in the colour of scaling numbers when it scales.
const CodedString* ScaledNumber(TArray<CodedString>* buffer, uint32_t base, uint32_t top, unsigned lo, unsigned hi) {
    // Both ends are computed even for a single level; equal results then collapse into one number.
    // A scaling number read at one level is therefore still coloured, but shown without a range.
    int a = ConstSkillScaleValue((int)lo, (int)base, (int)top);
    int b = ConstSkillScaleValue((int)hi, (int)base, (int)top);
    // TextAppendTo adds to what the buffer holds, so the previous call's text has to go first. The
    // opening and closing colour tags depend on the same flag and stay paired.
    buffer->SetCount(0);
    bool scales = base != top;
    if (scales) TextAppendTo(buffer, TEXT_LITERAL, 7, u"<c=#8fff8f>", 0);
    if (a == b)
        TextAppendTo(buffer, TEXT_NUMBER, 1, (uint32_t)b, 0);
    else
        TextAppendTo(buffer, TEXT_RANGE, 1, (uint32_t)a, 2, (uint32_t)b, 0);
    if (scales) TextAppendTo(buffer, TEXT_LITERAL, 7, u"</c>", 0);
    return buffer->Ptr();
}

bool ConciseText() {
    return UiCtlShellPrefGetFlag(PREF_FLAG_SKILL_DESCRIPTION_CONCISE) != 0;
}

} // namespace

// The type 6 variant has to be tested before the table, whose row 6 would otherwise answer for it.
// An unknown type is logged and gets the text for a missing wording, which is not the same as
// having no type line.
TextStringId GmSkGetTypeTextIdByType(unsigned type, uint32_t skillFlags, SkillId skillId) {
    unsigned column = Column(skillFlags);
    if (type == 6 && (skillFlags & SKILLFLAG_TYPE6_VARIANT)) return PickColumn(TYPE6_VARIANT_TEXTS, column, skillFlags);
    for (const TypeTexts& row : TYPE_TEXTS)
        if (row.type == type) return PickColumn(row.ids, column, skillFlags);
    LogMsgA(LOG_TYPE_ERROR, "There is no string to describe skill %u's type.", skillId);
    return GM_SK_TEXT_NO_TYPE_TEXT;
}

TextStringId GmSkGetAttackTypeTextId(uint32_t attackCompat, unsigned comboState, uint32_t skillFlags, SkillId skillId) {
    // Column counts plain, touch, half range and then the elite ones; the attack table interleaves
    // them. Elite touch is column 4 and becomes 1 + 1 * 2 = 3; plain half range is column 2 and
    // becomes 0 + 2 * 2 = 4.
    unsigned column = Column(skillFlags);
    // The table's columns: plain and elite side by side, then touch, then half range.
    unsigned pick = (column >= 3 ? 1 : 0) + (column % 3) * 2;
    if (comboState == 0) {
        for (const AttackTexts& row : ATTACK_TEXTS) {
            if (row.compat != attackCompat) continue;
            // The rows hold zeros only under touch and half range, so an id of 0 always trips one
            // of the two asserts.
            TextStringId id = row.ids[pick];
            ASSERT_TEXT(id || !(skillFlags & SKILLFLAG_TOUCH), "!(skillFlags & SKILLFLAG_TOUCH)");
            ASSERT_TEXT(id || !(skillFlags & SKILLFLAG_HALF_RANGE), "!(skillFlags & SKILLFLAG_HALF_RANGE)");
            return id;
        }
        LogMsgA(LOG_TYPE_ERROR,
                "There is no string to describe an attack skill with attackCompat flags of 0x%04x. (skill %u)",
                attackCompat, skillId);
        return GM_SK_TEXT_NO_TYPE_TEXT;
    }
    // Combo states 1 to 3 have wordings for just these two compatibilities; anything else is
    // logged below. Value 185 ignores which state it is and reuses the ids of its row in
    // ATTACK_TEXTS.
    if (comboState <= 3 && (attackCompat == ATTACK_COMPAT_COMBO || attackCompat == ATTACK_COMPAT_ANY_COMBO)) {
        ASSERT(!(skillFlags & SKILLFLAG_TOUCH));
        ASSERT(!(skillFlags & SKILLFLAG_HALF_RANGE));
        bool elite = skillFlags & SKILLFLAG_ELITE;
        if (attackCompat == ATTACK_COMPAT_ANY_COMBO) return elite ? 920 : 919;
        return ATTACK_COMBO_TEXTS[comboState - 1][elite];
    }
    LogMsgA(LOG_TYPE_ERROR,
            "There is no string to describe an attack skill that provides combo state %u and has attackCompat flags "
            "of 0x%04x. (skill %u)",
            comboState, attackCompat, skillId);
    return GM_SK_TEXT_NO_TYPE_TEXT;
}

TextStringId GmSkGetTypeTextId(SkillId skillId, bool strip) {
    const SkillData& skill = *ConstSkillGetData(skillId);
    if (skill.type == 17 || skill.type == 18) return GM_SK_TEXT_NO_TYPE_LINE;
    if (skill.type == TYPE_CHAPTER5 && MissionCliIsChapter5Map()) return GM_SK_TEXT_NO_TYPE_LINE;
    uint32_t flags = skill.flags;
    // strip removes all three qualifiers. The touch and half range wordings are also dropped when
    // the concise preference is off, and then only elite still changes the type line.
    if (strip) flags &= ~(SKILLFLAG_TOUCH | SKILLFLAG_ELITE | SKILLFLAG_HALF_RANGE);
    if (!ConciseText()) flags &= ~(SKILLFLAG_TOUCH | SKILLFLAG_HALF_RANGE);
    // For attacks, weaponReq serves as the weapon compatibility and attackKind as the combo state.
    if (skill.type == TYPE_ATTACK) return GmSkGetAttackTypeTextId(skill.weaponReq, skill.attackKind, flags, skillId);
    if (skill.type != TYPE_GLOBAL) return GmSkGetTypeTextIdByType(skill.type, flags, skillId);
    // Global skills have no table row: title 40 is checked first and wins over the profession,
    // then professions 2 and 8 have their own pair of ids.
    ASSERT_TEXT(!(flags & SKILLFLAG_TOUCH), "!(skillFlags & SKILLFLAG_TOUCH)");
    ASSERT_TEXT(!(flags & SKILLFLAG_HALF_RANGE), "!(skillFlags & SKILLFLAG_HALF_RANGE)");
    bool elite = flags & SKILLFLAG_ELITE;
    if (skill.title == 40) return elite ? 73527 : 73526;
    if (skill.profession == 2) return elite ? 933 : 932;
    if (skill.profession == 8) return elite ? 935 : 934;
    LogMsgA(LOG_TYPE_ERROR,
            "There is no string to describe a global skill that is associated with profession %u and title %u. "
            "(skill %u)",
            (unsigned)skill.profession, (unsigned)skill.title, skillId);
    return GM_SK_TEXT_NO_TYPE_TEXT;
}

const CodedString* GmSkGetTypeText(SkillId skillId) {
    return TextEncodeId(GmSkGetTypeTextId(skillId, true));
}

const CodedString* GmSkGetAttributeText(SkillId skillId) {
    unsigned attrib = ConstSkillGetData(skillId)->attribute;
    return TextEncodeId(attrib == ATTRIB_NONE ? TEXT_EMPTY : ConstAttribGetName(attrib));
}

const CodedString* GmSkBuildDescription(SkillId skillId, unsigned levelLo, unsigned levelHi, bool concise) {
    const SkillData& skill = *ConstSkillGetData(skillId);
    // Each part needs its own buffer, because the later encodes take the earlier results as
    // parameters while those must still be intact.
    static TArray<CodedString> s_numbers[3], s_attribute, s_body, s_text;
    const CodedString* n1 = ScaledNumber(&s_numbers[0], skill.value1Low, skill.value1High, levelLo, levelHi);
    const CodedString* n2 = ScaledNumber(&s_numbers[1], skill.value2Low, skill.value2High, levelLo, levelHi);
    const CodedString* n3 = ScaledNumber(&s_numbers[2], skill.value3Low, skill.value3High, levelLo, levelHi);

    const CodedString* attribute;
    // A title takes precedence over an attribute, in line with GmSkGetAttributeLevel, which also
    // reads the title for such skills.
    if (IsTitleSkill(skill)) {
        const TitleClientData* title = ConstTitleGetClientData(skill.title);
        attribute = TextEncodeTo(&s_attribute, TEXT_TITLE, 10, TextEncodeId(title->name), 0);
    } else if (skill.attribute == ATTRIB_NONE || skill.type == TYPE_PASSIVE_ATTRIBUTE) {
        attribute = TextEncodeIdTo(&s_attribute, TEXT_EMPTY);
    } else {
        attribute =
            TextEncodeTo(&s_attribute, TEXT_ATTRIBUTE, 10, TextEncodeId(ConstAttribGetName(skill.attribute)), 0);
    }
    // Slots 10, 11 and 12 of the body text take the three numbers in this order.
    const CodedString* body =
        TextEncodeTo(&s_body, concise ? skill.descConcise : skill.desc, 10, n1, 11, n2, 12, n3, 0);
    TextStringId type = GmSkGetTypeTextId(skillId, false);
    // Without a type line the body moves from slot 11 to slot 10 and the attribute from 12 to 11.
    // GM_SK_TEXT_NO_TYPE_TEXT is not caught here and is shown as a type.
    if (type == GM_SK_TEXT_NO_TYPE_LINE) return TextEncodeTo(&s_text, TEXT_WITHOUT_TYPE, 10, body, 11, attribute, 0);
    return TextEncodeTo(&s_text, TEXT_WITH_TYPE, 10, TextEncodeId(type), 11, body, 12, attribute, 0);
}

// The same level at both ends makes every number a single value.
const CodedString* GmSkGetDescriptionAtLevel(SkillId skillId, unsigned level) {
    return GmSkBuildDescription(skillId, level, level, ConciseText());
}

const CodedString* GmSkGetDescriptionRange(SkillId skillId) {
    return GmSkGetDescription(skillId, ConciseText());
}

const CodedString* GmSkGetDescription(SkillId skillId, bool concise) {
    bool title = IsTitleSkill(*ConstSkillGetData(skillId));
    // Title skills range over levels 0 to 15, the others over 0 to 12.
    return GmSkBuildDescription(skillId, 0, title ? GM_SK_LEVEL_MAX : LEVEL_RANGE_ATTRIBUTE, concise);
}

unsigned GmSkGetAttributeLevel(SkillId skillId, AgentId agentId) {
    ASSERT(skillId);
    ASSERT(agentId);
    const SkillData& skill = *ConstSkillGetData(skillId);
    if (!IsTitleSkill(skill)) {
        // An agent whose attributes the server has not sent yet has none.
        if (skill.attribute == ATTRIB_NONE || !CharCliAgentHasAttribs(agentId)) return 0;
        const AttribEntry* entry = CharCliAgentGetAttrib(agentId, skill.attribute);
        return entry && entry->value > 0 ? (unsigned)entry->value : 0;
    }
    // The title lookup below takes no agent and so speaks for the player's own character: heroes
    // get level 0, and any other agent must be the controlled one.
    if (CharCliHeroGetByAgent(agentId)) return 0;
    ASSERT(CharCliAgentGetControlled() == agentId);
    unsigned iterator = 0;
    // Walks the character's titles until the index turns negative. If the skill's title is not
    // among them, the level is 0.
    for (int index; (index = CharCliTitleEnum(&iterator)) >= 0;) {
        if ((unsigned)index != skill.title) continue;
        // The title record: word 1 its current tier, word 6 the divisor of the tier's value.
        const CharTitle* title = CharCliTitleGet((uint32_t)index);
        const CharTitleTrack* tier = title ? CharCliTitleTrackGet(title->data[1]) : nullptr;
        if (!tier || (tier->flags & TITLE_TRACK_IN_TENTHS)) return 0;
        uint32_t divisor = title->data[6];
        if (!divisor) {
            LogMsgA(LOG_TYPE_ERROR, "Title %u of skill %u has no divisor.", (unsigned)index, skillId);
            return 0;
        }
        // A tier value of 4 with divisor 10 gives 120 / 10 = 12; a value of 8 gives 24 and is
        // capped at 15.
        uint32_t level = tier->max * 30 / divisor;
        return level < GM_SK_LEVEL_MAX ? level : GM_SK_LEVEL_MAX;
    }
    return 0;
}

float GmSkGetActivationTime(SkillId skillId) {
    return ConstSkillGetData(skillId)->activation;
}

const CodedString* GmSkFormatQuarters(float value) {
    ASSERT(value >= 0);
    static TArray<CodedString> s_text;
    s_text.SetCount(0);
    if (value == 0) return TextEncodeIdTo(&s_text, TEXT_EMPTY);
    // 2.75 becomes 11 quarters, shown as 2 and the three-quarter character. A value such as 0.05
    // rounds to 0 quarters and is raised to 1, so a small nonzero amount never shows as nothing.
    unsigned quarters = MathRoundUnsigned(value * 4);
    if (quarters < 1) quarters = 1;
    unsigned whole = quarters / 4, fractionIndex = quarters % 4;
    ASSERT(fractionIndex < arrsize(FRACTION_WCHAR_LUT));
    if (whole) TextAppendTo(&s_text, TEXT_NUMBER, 1, whole, 0);
    if (fractionIndex) TextAppendTo(&s_text, TEXT_LITERAL, 7, FRACTION_WCHAR_LUT[fractionIndex], 0);
    return s_text.Ptr();
}

bool GmSkIsUsableInMission(SkillId skillId) {
    if (!skillId) return true;
    const SkillData* skill = ConstSkillGetData(skillId);
    // Outside a known map (none yet, or an id the server sent beyond the table) no map rule applies.
    uint32_t missionId = MissionCliGetMissionId();
    if (missionId >= MISSIONS) return true;
    const MissionClientData& mission = *ConstMissionGetClientData(missionId);
    // Either flag on the skill is enough to bar it where the map carries the matching flag.
    if ((skill->flags & (SKILLFLAG_BAR_LIMIT | SKILLFLAG_PVE)) && (mission.flags & MISSION_FLAG_NO_PVE_SKILLS))
        return false;
    bool elite = skill->flags & SKILLFLAG_ELITE;
    // On maps of this type elite skills are allowed only when the map's top level is 20.
    if (elite && mission.type == MISSION_TYPE_ELITE_LIMITED && mission.levelMax != MISSION_ELITE_LEVEL) return false;
    if (ConstSealedDeckIsUnrestrictedMap(missionId)) return true;
    uint32_t seed = GmCtlShellPrefGetValue(PREF_VALUE_SEALED_SEED);
    // The checks below apply only to a sealed map with a nonzero seed; elsewhere the skill has
    // passed by now.
    if (!ConstSealedDeckIsSealedMap(missionId) || !seed) return true;
    // The deck is asked about the counterpart, so profession and elite are read again from it. The
    // map rules above were judged on the skill as given.
    if (skill->counterpart != SKILLS && (skill->flags & SKILLFLAG_USE_LINKED)) {
        skillId = skill->counterpart;
        skill = ConstSkillGetData(skillId);
    }
    elite = skill->flags & SKILLFLAG_ELITE;
    if (elite) {
        uint32_t primary = 0, secondary = 0;
        AvGetProfessions(CharCliAgentGetControlled(), &primary, &secondary);
        // In a sealed deck an elite must belong to the primary profession; the secondary is
        // fetched but not considered.
        if (skill->profession != primary) return false;
    }
    // A skill counts if it is in the deck drawn for its own profession or in the one for
    // profession 0.
    return ConstSealedDeckContains(skillId, seed, skill->profession, elite) ||
           ConstSealedDeckContains(skillId, seed, 0, elite);
}
