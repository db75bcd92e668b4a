// The character client's answers to the agent views, which lie below it.
#include "AgentView/AgentView.h"
#include "Char/CharData.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliLocal.h"

namespace {

constexpr unsigned APPEARANCE_BODY = 6;

// Classes the client has not filled are unknown to the views, never fatal.
bool ClassGetInfo(uint32_t classId, AvCharClassInfo* info) {
    const CharCliContext* c = CharCliContextGet();
    const uint32_t base = classId & CHAR_CLASS_BASE_MASK, index = classId & ~CHAR_CLASS_BASE_MASK;
    const CharClassData* data = nullptr;
    if (base == CHAR_CLASS_MONSTER_BASE && index < c->monsterClassArray.Count())
        data = &c->monsterClassArray[index].data;
    else if (base == CHAR_CLASS_PLAYER_BASE && index < c->playerArray.Count())
        data = &c->playerArray[index].data;
    if (!data) return false;
    *info = {data->classFlags, data->level, data->primaryProfession, data->appearance[0],
             CharDataAppearanceDecode(APPEARANCE_BODY, data->appearance[0]) == 1};
    return true;
}

// A view may come before the first message that fills its agent's entry: until then it has no model parts.
bool HasEntry(AgentId agent) {
    return agent < CharCliContextGet()->agentTable.Count();
}

uint32_t ModelValue(AgentId agent) {
    return HasEntry(agent) ? CharCliAgentGetModelValue(agent) : 0;
}

uint32_t ModelPart(AgentId agent, unsigned slot) {
    return HasEntry(agent) ? CharCliAgentGetModelPart(agent, slot) : 0;
}

uint32_t ModelPartExtra(AgentId agent, unsigned slot) {
    return HasEntry(agent) ? CharCliAgentGetModelPartExtra(agent, slot) : 0;
}

const AvCharClient kClient = {
    ClassGetInfo,         ModelValue, ModelPart, ModelPartExtra, CharCliAgentHasDisplay, CharCliAgentGetRelation,
    CharCliPlayerGetAgent};

} // namespace

void CharCliLendViews() {
    AvSetCharClient(&kClient);
    AvSetTargetSender(CharCliSendCommand193);
}
