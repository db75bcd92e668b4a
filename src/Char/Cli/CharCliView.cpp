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

const AvCharClient kClient = {
    ClassGetInfo,           CharCliAgentGetModelValue, CharCliAgentGetModelPart, CharCliAgentGetModelPartExtra,
    CharCliAgentHasDisplay,
};

} // namespace

void CharCliLendViews() {
    AvSetCharClient(&kClient);
}
