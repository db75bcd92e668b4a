/*
 * Decides which group a skill belongs to under each sort method, and in what order groups and
 * entries stand. A By function turns a skill, and for professions also the agent, into a key, a
 * sort code and a title. The Strategy template wraps each of them in one common signature, and
 * GmCtlSkListGetStrategy picks the wrapper by sort method. The two compare functions work on
 * frames instead: they ask them by message for codes and decoded texts.
 */
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstChar.h"
#include "Const/ConstMission.h"
#include "Ui/Game/Controls/GmSkHelpers.h"
#include "Ui/Game/Skills/GmCtlSkListLocal.h"

namespace {

constexpr unsigned TITLES = 48; // also the "no title" id
constexpr unsigned CHAPTER_GROUPING_CHAPTER_TERM = 6;
constexpr uint32_t RECHARGE_NEVER = 0x7FFFFFFF;

// The 1 marks the number that follows as the text's argument, and the final 0 ends the argument
// list.
const CodedString* Number(TextStringId id, uint32_t number) {
    return TextEncode(id, 1, number, 0);
}

// The key tells groups apart, while the sort code orders them; groups with equal codes are ordered
// by title.
struct Group {
    uint32_t key, sortCode;
    const CodedString* title;
};

Group ByAttribute(SkillId skill, AgentId) {
    const SkillData* data = ConstSkillGetData(skill);
    // The value CHAR_ATTRIBS itself is allowed and means no attribute, just as TITLES means no
    // title.
    ASSERT_TEXT(data->attribute <= CHAR_ATTRIBS, "attrib < CHAR_ATTRIBS");
    ASSERT_TEXT(data->title <= TITLES, "title < TITLES");
    if (data->attribute < CHAR_ATTRIBS) return {data->attribute, 0, GmSkGetAttributeText(skill)};
    // Adding 52 separates title keys from attribute keys: title 3 gets key 55. Sort codes 0, 1 and
    // 2 put attribute groups first, title groups next and the remaining skills last.
    if (data->title < TITLES) return {data->title + 52u, 1, TextEncodeId(ConstTitleGetClientData(data->title)->name)};
    return {CHAR_ATTRIBS, 2, TextEncodeId(886)};
}

Group ByChapter(SkillId skill, AgentId) {
    unsigned chapter = ConstSkillGetData(skill)->chapter;
    ASSERT_TEXT(chapter < CHAPTER_GROUPING_CHAPTER_TERM, "groupIndex < CHAPTER_GROUPING_CHAPTER_TERM");
    return {chapter, chapter, TextEncodeId(chapter ? ConstChapterGetShortName(chapter) : 888)};
}

// Skills without cost first, then adrenaline skills by strikes, then energy skills by energy.
Group ByCost(SkillId skill, AgentId) {
    const SkillData* data = ConstSkillGetData(skill);
    // Energy is tested first, so a skill with both costs counts as an energy skill. The offsets
    // keep the ranges apart: 10 energy gives 0x2000A, above any group of strikes below 0x10000.
    if (uint32_t energy = (uint32_t)ConstSkillGetEnergy(data->energyCode))
        return {0x20000 + energy, 0x20000 + energy, Number(58916, energy)};
    if (data->adrenaline) {
        // A started strike counts as a whole one: 80 / 25 is 3.2, which becomes 4 strikes and key
        // 0x10004.
        uint32_t strikes = MathCeilUnsigned(data->adrenaline / 25.0f);
        return {0x10000 + strikes, 0x10000 + strikes, Number(58915, strikes)};
    }
    return {0, 0, Number(892, 0)};
}

Group ByElite(SkillId skill, AgentId) {
    bool elite = ConstSkillGetData(skill)->flags & SKILLFLAG_ELITE;
    return {elite ? 0u : 1u, elite ? 0u : 1u, TextEncodeId(elite ? 59869 : 59870)};
}

// The agent's primary profession right after the skills of none, then its secondary, then the others.
Group ByProfession(SkillId skill, AgentId agent) {
    unsigned profession = ConstSkillGetData(skill)->profession;
    // Without an agent, skills that have a profession get code 4, so their groups are ordered by
    // titles that carry the profession's name.
    unsigned sortCode = !profession                                               ? 0
                        : !agent                                                  ? 4
                        : profession == CharCliAgentGetPrimaryProfession(agent)   ? 1
                        : profession == CharCliAgentGetSecondaryProfession(agent) ? 2
                                                                                  : 3;
    static constexpr TextStringId kTitles[4] = {57818, 57820, 57822, 57819};
    const CodedString* title = sortCode < 4
                                   ? TextEncodeId(kTitles[sortCode])
                                   : TextEncode(57821, 10, TextEncodeId(ConstCharGetProfessionName(profession)), 0);
    return {profession, sortCode, title};
}

Group ByRecharge(SkillId skill, AgentId) {
    uint32_t recharge = ConstSkillGetData(skill)->recharge;
    // RECHARGE_NEVER gets its own title, and as the code is the recharge itself, that group sorts
    // after those with smaller values.
    const CodedString* title = !recharge                    ? Number(58917, 0)
                               : recharge == RECHARGE_NEVER ? Number(58918, 0)
                                                            : Number(58919, recharge);
    return {recharge, recharge, title};
}

// Type groups all sort by their titles; attack skills split by weapon and combo, type 6 by flag bit 23, global
// skills by profession. The key wraps modulo 2^32 as the combo byte may overflow its nibble.
Group ByType(SkillId skill, AgentId) {
    const SkillData* data = ConstSkillGetData(skill);
    // Type 16 shares the key of type 10, and both give 0x40000A0B. A type 14 skill with weaponReq
    // 2 and attackKind 1 gives 0x10020E0B.
    uint32_t type = data->type == 16 ? 10 : data->type, c = 4, d = 0, b = 11;
    if (type == 6) d = (data->flags >> 23) & 1;
    if (type == 14) {
        d = data->weaponReq;
        c = data->attackKind;
    }
    if (type == 22) b = data->profession;
    return {(c << 28) + (d << 16) + (type << 8) + b, 0, GmSkGetTypeText(skill)};
}

Group ByActivation(SkillId skill, AgentId) {
    float seconds = GmSkGetActivationTime(skill);
    // Rounding to whole milliseconds gives an integer key: 0.25 seconds becomes 250.
    uint32_t ms = MathRoundUnsigned(seconds * 1000);
    return {ms, ms, seconds > 0 ? TextEncode(58921, 10, GmSkFormatQuarters(seconds), 0) : TextEncodeId(58920)};
}

// Null output pointers are skipped, so a caller can ask for just the parts it needs. Entries are
// compared by name under every sort method.
template <Group (*By)(SkillId, AgentId)>
void Strategy(SkillId skill, AgentId agent, uint32_t* groupKey, uint32_t* sortCode, const CodedString** title,
              CtlFrameListSortProc* entryCompare) {
    Group group = By(skill, agent);
    if (groupKey) *groupKey = group.key;
    if (sortCode) *sortCode = group.sortCode;
    if (title) *title = group.title;
    if (entryCompare) *entryCompare = GmCtlSkListEntryCompare;
}

template <unsigned msgId> void Ask(FrameId frame, TArray<char16_t>* text) {
    FrameSendMsg(frame, msgId, nullptr, text);
}

} // namespace

SkillListGroupingStrategy GmCtlSkListGetStrategy(unsigned sortMethod) {
    // The position in this table is the sort method's value, the same one that indexes the menu's
    // kSorts.
    static constexpr SkillListGroupingStrategy kStrategies[SKILL_LIST_SORT_METHODS] = {
        Strategy<ByAttribute>,  Strategy<ByChapter>,  Strategy<ByCost>, Strategy<ByElite>,
        Strategy<ByProfession>, Strategy<ByRecharge>, Strategy<ByType>, Strategy<ByActivation>,
    };
    ASSERT(sortMethod < SKILL_LIST_SORT_METHODS);
    return kStrategies[sortMethod];
}

// Returns 1 when a belongs after b and 0 otherwise, also for equal groups; there is no negative
// result.
int GmCtlSkListGroupCompare(FrameId a, FrameId b) {
    uint32_t codeA = 0, codeB = 0;
    FrameSendMsg(a, SKILL_LIST_GROUP_MSG_GET_SORT_CODE, nullptr, &codeA);
    FrameSendMsg(b, SKILL_LIST_GROUP_MSG_GET_SORT_CODE, nullptr, &codeB);
    if (codeA != codeB) return codeA > codeB;
    // The titles are fetched only when the codes are equal, which spares two text queries in the
    // other cases.
    TArray<char16_t> titleA, titleB;
    Ask<SKILL_LIST_GROUP_MSG_GET_TITLE>(a, &titleA);
    Ask<SKILL_LIST_GROUP_MSG_GET_TITLE>(b, &titleB);
    return StrCmp(titleA.Ptr(), titleB.Ptr()) > 0;
}

int GmCtlSkListEntryCompare(FrameId a, FrameId b) {
    TArray<char16_t> nameA, nameB;
    Ask<SKILL_LIST_ENTRY_MSG_GET_NAME>(a, &nameA);
    Ask<SKILL_LIST_ENTRY_MSG_GET_NAME>(b, &nameB);
    return StrCmp(nameA.Ptr(), nameB.Ptr()) > 0;
}
