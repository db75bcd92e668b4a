// FIXME: the skill description texts and the skill tooltip replace these. Until then the tooltip is a plain frame,
// descriptions show their numbers at one level without the type and attribute lines, attribute skills scale by the
// attribute's value and title skills at level 0, and only the mission's skill flags make a skill unusable.
#include "Ui/Game/Controls/GmCtlSkSeam.h"

#include <cmath>

#include "Char/Cli/CharCli.h"
#include "Const/ConstChar.h"
#include "Const/ConstMission.h"
#include "Mission/Cli/MissionCli.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlShell.h"

namespace {

constexpr TextStringId TEXT_EMPTY = 1, TEXT_UNKNOWN = 3, TEXT_NUMBER = 4;

const CodedString* Description(SkillId skill, unsigned level) {
    const SkillData* data = ConstSkillGetData(skill);
    auto number = [&](uint32_t base, uint32_t top) {
        return TextEncode(TEXT_NUMBER, 1, ConstSkillScaleValue((int)level, (int)base, (int)top), 0);
    };
    // Each number is a scratch string of its own; all three live until the thread trims its buffers.
    const CodedString* one = number(data->value1Low, data->value1High);
    const CodedString* two = number(data->value2Low, data->value2High);
    const CodedString* three = number(data->value3Low, data->value3High);
    TextStringId id = UiCtlShellPrefGetFlag(PREF_FLAG_SKILL_DESCRIPTION_CONCISE) ? data->descConcise : data->desc;
    return TextEncode(id, 10, one, 11, two, 12, three, 0);
}

} // namespace

unsigned GmTipSkillProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}

unsigned GmSkGetAttributeLevel(SkillId skill, AgentId agent) {
    const SkillData* data = ConstSkillGetData(skill);
    if (data->attribute >= CHAR_ATTRIBS || !CharCliAgentHasAttribs(agent)) return 0;
    const AttribEntry* entry = CharCliAgentGetAttrib(agent, data->attribute);
    return entry && entry->value > 0 ? (unsigned)entry->value : 0;
}

const CodedString* GmSkGetDescriptionAtLevel(SkillId skill, unsigned level) {
    return Description(skill, level);
}

const CodedString* GmSkGetDescriptionRange(SkillId skill) {
    return Description(skill, 0);
}

const CodedString* GmSkFormatQuarters(float value) {
    ASSERT(value >= 0);
    return value == 0 ? TextEncodeId(TEXT_EMPTY) : TextEncode(TEXT_NUMBER, 1, (unsigned)std::lround(value), 0);
}

float GmSkGetActivationTime(SkillId skill) {
    return ConstSkillGetData(skill)->activation;
}

bool GmSkIsUsableInMission(SkillId skill) {
    if (!skill) return true;
    MissionId mission = MissionCliGetMissionId();
    return mission >= MISSIONS || !(ConstMissionGetClientData(mission)->flags & 0x40000) ||
           !(ConstSkillGetData(skill)->flags & 0x2080000);
}

const CodedString* GmSkGetAttributeText(SkillId skill) {
    unsigned attribute = ConstSkillGetData(skill)->attribute;
    return TextEncodeId(attribute < CHAR_ATTRIBS ? ConstAttribGetName(attribute) : TEXT_EMPTY);
}

const CodedString* GmSkGetTypeText(SkillId skill) {
    (void)skill;
    return TextEncodeId(TEXT_UNKNOWN);
}
