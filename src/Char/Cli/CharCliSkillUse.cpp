// Skill use from the player's bar and the target test of the agent under the cursor.
#include "Base/Rtl/Error.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliLocal.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCli.h"
#include "Party/Cli/PartyCli.h"

namespace {

constexpr uint32_t SKILL_TYPE_TYPED_USE = 14; // sent as its own message
constexpr uint32_t SKILLFLAG_KEEP_MOVING = 0x800000;

} // namespace

// Tells whether target fits a skill's target type, judged from the controlled character's side.
// Both agents must be nonzero, which is asserted. A target that is not a character fits no type.
bool CharCliSkillCheckTarget(unsigned targetType, AgentId target) {
    ASSERT_TEXT(target, "targetAgent");
    unsigned def;
    void* object;
    // The definition is checked first because the object is later cast to CCharacter, which is
    // valid only for character agents.
    if (!AgentGetDef(target, &def, &object) || def != CHAR_AGENT_DEF) return false;
    AgentId controlled = CharCliAgentGetControlled();
    ASSERT_TEXT(controlled, "controlledAgent");
    unsigned controlledDef;
    void* controlledObject;
    if (!AgentGetDef(controlled, &controlledDef, &controlledObject)) return false;
    ASSERT_TEXT(controlledDef == CHAR_AGENT_DEF, "agentDef == VD_AGENTDEF_CHAR");
    const CCharacter* character = (const CCharacter*)object;
    if (!character) return false;
    bool friendly = CharCliRelationIsFriendly(CharCliAgentGetRelation(target));
    uint32_t flags = CharCliAgentGetBaseClassData(target)->classFlags;
    bool dead = character->m_status & CHAR_STATUS_DEAD;
    bool alive = !dead;
    // Both objects come from AgentGetDef, so comparing the pointers is enough to recognize the
    // controlled character.
    bool self = object == controlledObject;
    bool player = character->IsPlayer();
    switch (targetType) {
    case 0: return alive && self;
    case 1: return alive;
    case 2: return alive && !self;
    case 3: return friendly && alive;
    case 4: return friendly && alive && !self;
    case 5:
    case 16: return !friendly && alive;
    // Type 6 wants a dead party member other than oneself. Players are looked up by the number
    // left in classId after the base mask is removed, other characters by agent.
    case 6:
        return dead && !self &&
               (player ? PartyCliFindMemberByPlayer(0, character->classId & ~CHAR_CLASS_BASE_MASK)
                       : PartyCliFindMemberByAgent(0, target)) != nullptr;
    // Type 7 accepts only a dead pet owned by the controlled character.
    case 7: {
        PetEntry pet;
        return dead && CharCliGetPetInfo(target, &pet) && pet.owner == controlled;
    }
    case 8:
    case 10: return false;
    case 9: return alive && (flags & 0x200);
    // Defined for dead targets; a living one is no target.
    case 11: return dead && !(character->m_status & 0x4) && (flags & 0x8);
    case 12: return alive && player;
    case 13: return alive && player && !self;
    case 14: return friendly && alive && (flags & 0x100);
    case 15: return friendly && dead && !self;
    case 18: return friendly && alive && (flags & 0x4000);
    case 19: return alive && (flags & 0x4000);
    // A code without a case, such as 17, asserts and matches no target.
    default: ASSERT_SWITCH(targetType); return false;
    }
}

// The conditions are all tested before anything changes, so a refused use neither stops the
// character nor leaves a pending mark.
void CharCliSkillUse(AgentId agent, unsigned hotKey, AgentId target, uint32_t extra) {
    ASSERT(hotKey < CHAR_SKILL_HOTKEYS);
    if (MissionCliGetMap() != MISSION_MAP_GAME) return;
    CCharacter* controlled = CharCliContextGet()->playerControlledChar;
    if (!controlled || (controlled->m_status & CHAR_STATUS_DEAD)) return;
    SkillId skill;
    uint32_t copy;
    CharCliHotKeyGetSkill(agent, hotKey, &skill, &copy);
    // A slot whose time has run out but was not yet reported as recharged still returns 1, so it
    // is refused here as well.
    if (!skill || CharCliHotKeyGetRechargeRemaining(agent, hotKey)) return;
    const SkillData* data = ConstSkillGetData(skill);
    if (!data->type || data->type == 17) return;
    // The character is stopped before the request goes out, unless the skill type keeps tracking
    // or the skill's own flag lets it keep moving.
    if (!ConstSkillTypeKeepsTracking(data->type) && !(data->flags & SKILLFLAG_KEEP_MOVING)) CharStop(controlled);
    // The use is marked pending here because CharCliOnPendingAdd skips the controlled character.
    // CharCliOnPendingRemove later takes the mark away.
    CharCliHotKeyPendingAdd(agent, skill, copy);
    if (data->type == SKILL_TYPE_TYPED_USE)
        CharMsgSendSkillUseTyped(skill, copy, target, extra);
    else
        CharMsgSendSkillUse(skill, copy, target, extra);
}

// Sends only the slot number. No skill is looked up and nothing is marked pending.
void CharCliUseSkill(AgentId agent, unsigned hotKey) {
    ASSERT(hotKey < CHAR_SKILL_HOTKEYS);
    CharMsgSendCommandSkillUse(agent, hotKey);
}

namespace {

// The next skill after *iterator of the chapter and profession whose mark is 1.
bool FindMarkedSkill(uint8_t SkillData::*mark, uint32_t chapter, uint32_t profession, SkillId* iterator,
                     SkillId* skill) {
    // The iterator advances before the test, so a search begun at 0 skips skill 0 and each later
    // call resumes after the last match. When it returns false, the iterator is past the table and
    // must be reset for a new search.
    while (++*iterator < SKILLS) {
        const SkillData* data = ConstSkillGetData(*iterator);
        if (data->*mark == 1 && data->chapter == chapter && data->profession == profession) {
            *skill = *iterator;
            return true;
        }
    }
    return false;
}

} // namespace

bool CharCliSkillFindTemplateSkill(uint32_t chapter, uint32_t profession, SkillId* iterator, SkillId* skill) {
    return FindMarkedSkill(&SkillData::templateClass, chapter, profession, iterator, skill);
}

bool ChCliSkillFindNext(uint32_t campaign, uint32_t profession, SkillId* iterator, SkillId* skill) {
    return FindMarkedSkill(&SkillData::storeListed, campaign, profession, iterator, skill);
}

void CharCliSkillPlaceOffer(AgentId agent, SkillId skill) {
    // The third word is 1 if the player already owns a copy of the skill, otherwise 0.
    const uint32_t msg[3] = {skill, agent, CharCliSkillInventoryGetCopies(skill) != 0};
    FrameBroadcastMsg(UI_MSG_SKILL_PLACE_OPEN, msg, nullptr);
}
