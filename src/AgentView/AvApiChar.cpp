#include "AgentView/AvSeam.h"
#include "Base/Rtl/CallLog.h"
#include "Base/Rtl/Error.h"

using namespace IAgentView;

// The character view's own operations are not built yet: with a view the call goes to its seam.
static CAgentView* CharOp(const char* operation, AgentId agent) {
    CAgentView* view = ManagerFindChar(agent);
    if (view) AvSeamCall(operation, agent);
    return view;
}

static void CharOpOnView(const char* operation, AgentId agent) {
    CAgentView* view = ManagerFindChar(agent);
    ASSERT(view);
    AvSeamCall(operation, agent);
}

static void GetStat(AgentId agent, unsigned stat, AvStatInfo* info) {
    *info = {};
    if (!CharOp(stat == AV_CHAR_STAT_HEALTH ? "GetHealth" : "GetEnergy", agent)) AvSeamCall("CharDataGetStat", agent);
}

void AvGetEnergy(AgentId agent, AvStatInfo* info) {
    GetStat(agent, AV_CHAR_STAT_ENERGY, info);
}

void AvGetHealth(AgentId agent, AvStatInfo* info) {
    GetStat(agent, AV_CHAR_STAT_HEALTH, info);
}

void AvGetProfessions(AgentId agent, uint32_t* primary, uint32_t* secondary) {
    *primary = *secondary = 0;
    if (!CharOp("GetProfession", agent)) AvSeamCall("CharDataGetProfession", agent);
}

bool AvIsCharacter(AgentId agent) {
    return ManagerFindChar(agent) || AvGetLevel(agent) != AV_LEVEL_NONE;
}

CAgentView* AvCharFind(AgentId agent) {
    return ManagerFindChar(agent);
}

void AvCharUpdatePartyFlags() {
    if (!s_av || !AvMapGetKind()) return;
    for (CAgentView* view = s_av->manager.charViews.Head(); view; view = s_av->manager.charViews.Next(view))
        AvSeamCall("UpdatePartyFlag", view->m_agent);
}

void AvCharDataReset(AgentId agent) {
    AvSeamCall("CharDataReset", agent);
}

void AvCharQueueEffectAt(const AgentPoint& point, uint32_t a, uint32_t b, uint32_t kind, uint8_t value) {
    CallLogAdd("CharViewQueueEffectAt %g %g %u %u %u %u %u", point.position.x, point.position.y, point.plane, a, b,
               kind < 255 ? kind : 255, value);
}

void AvQueueCallback(AvCallbackProc callback) {
    // The global action list belongs to the character views, which queue nothing yet: it is always empty.
    CallLogAdd("AvQueueCallback");
    callback();
}

void AvCreateCharModelCopy(AgentId agent, HModel* model, HComposite* composite) {
    *model = nullptr;
    *composite = nullptr;
    CharOp("CreateModelCopy", agent);
}

void AvCharShowTeamColor(AgentId agent, bool) {
    CharOp("SetTeamColorShown", agent);
}

uint32_t AvCharPlayNamedSequence(AgentId agent, uint32_t, uint32_t, uint32_t) {
    CharOp("PlayNamedSequence", agent);
    return 0;
}

void AvCharEndNamedSequence(AgentId agent) {
    CharOp("EndNamedSequence", agent);
}

uint32_t AvCharPlayLayerSequence(AgentId agent, uint32_t, bool) {
    CharOp("PlayLayerSequence", agent);
    return 0;
}

uint32_t AvCharStopLayerSequence(AgentId agent, uint32_t) {
    CharOp("StopLayerSequence", agent);
    return 0;
}

uint32_t AvCharSetLayerSequencePosition(AgentId agent, uint32_t, float) {
    CharOp("SetLayerSequencePosition", agent);
    return 0;
}

uint32_t AvGetCondition(AgentId agent) {
    CharOpOnView("GetCondition", agent);
    return 0;
}

void AvGetNameColor(uint32_t*, AgentId agent, uint32_t) {
    CharOpOnView("GetNameColor", agent);
}

uint32_t AvGetLevel(AgentId agent) {
    if (!CharOp("GetLevel", agent)) AvSeamCall("CharDataGetLevel", agent);
    return AV_LEVEL_NONE;
}

uint32_t AvGetPlayerNumber(AgentId agent) {
    CharOp("GetPlayerNumber", agent);
    return 0;
}

uint32_t AvGetAllegiance(AgentId agent) {
    CharOp("GetAllegiance", agent);
    return AV_ALLEGIANCE_NONE;
}

uint32_t AvGetCharStatus(AgentId agent) {
    if (!CharOp("GetStatus", agent)) AvSeamCall("CharDataGetStatus", agent);
    return 0;
}

uint32_t AvGetTeamColor(AgentId agent) {
    CharOpOnView("GetTeamColor", agent);
    return 0;
}

uint32_t AvHasNpcMarker(AgentId agent) {
    CharOp("HasNpcBang", agent);
    return 0;
}

uint32_t AvIsFriendlyNpcClass(AgentId agent) {
    CharOp("IsFriendlyNpcClass", agent);
    return 0;
}

bool AvIsPlayerCharacter(AgentId agent) {
    CharOp("IsPlayerCharacter", agent);
    return false;
}

void AvCharStartLipSync(AgentId agent, HSound) {
    CharOp("StartLipSync", agent);
}

void AvCharStopLipSync(AgentId agent) {
    CharOp("StopLipSync", agent);
}

void AvCharRefreshLook(AgentId agent) {
    CharOp("RefreshLook", agent);
}

void AvCharRefreshAppearance(AgentId agent) {
    CharOp("RefreshAppearance", agent);
}

void AvCharQueueAction0(AgentId agent) {
    CharOp("QueueAction0", agent);
}

void AvCharQueueAction1(AgentId agent) {
    CharOp("QueueAction1", agent);
}

void AvCharQueueAction2(AgentId agent) {
    CharOp("QueueAction2", agent);
}

ActionChar* AvCharQueueAction3(AgentId agent, AgentId, uint32_t) {
    CharOp("QueueAction3", agent);
    return nullptr;
}

void AvCharFlagNextAttack(AgentId agent) {
    CharOp("FlagNextAttack", agent);
}

EffectChar* AvCharQueueEffect0(AgentId agent, uint32_t value, bool flag) {
    if (ManagerFindChar(agent)) CallLogAdd("QueueEffect0 %u %u %u", agent, value, (unsigned)flag);
    return nullptr;
}

EffectChar* AvCharQueueEffect1(AgentId agent) {
    CharOp("QueueEffect1", agent);
    return nullptr;
}

uint32_t AvCharSetNpcMarker(AgentId agent, uint32_t) {
    CharOp("SetNpcBang", agent);
    return 0;
}

uint32_t AvCharClearNpcMarker(AgentId agent) {
    CharOp("ClearNpcBang", agent);
    return 0;
}

void AvCharSetCondition(AgentId agent, uint32_t) {
    CharOp("SetCondition", agent);
}

void AvCharHealthChange(AgentId agent, uint32_t, float, AgentId, uint32_t) {
    ASSERT(agent);
    if (!CharOp("QueueHealthChange", agent)) AvSeamCall("CharDataHealthChange", agent);
}

EffectChar* AvCharQueueEffect9(AgentId agent, AgentId, uint32_t) {
    CharOp("QueueEffect9", agent);
    return nullptr;
}

ActionChar* AvCharQueueAction5(AgentId agent, uint32_t a, uint32_t b, uint32_t c) {
    if (ManagerFindChar(agent)) CallLogAdd("QueueAction5 %u %u %u %u", agent, a, b, c);
    return nullptr;
}

void AvCharQueueAction6(AgentId agent, uint32_t event, uint32_t value) {
    if (ManagerFindChar(agent)) CallLogAdd("QueueAction6 %u %u %u", agent, event, value);
}

void AvCharQueueAction7(AgentId agent, uint32_t event, uint32_t value) {
    if (ManagerFindChar(agent)) CallLogAdd("QueueAction7 %u %u %u", agent, event, value);
}

void AvCharQueueAction8(AgentId agent, uint32_t event, uint32_t value) {
    if (ManagerFindChar(agent)) CallLogAdd("QueueAction8 %u %u %u", agent, event, value);
}

void AvCharQueueEquip(AgentId agent, unsigned slot, uint32_t item) {
    ASSERT(agent);
    ASSERT(ManagerFindChar(agent));
    CallLogAdd("QueueEquip %u %u %u", agent, slot, item);
}

void AvCharQueueUnequip(AgentId agent, unsigned slot) {
    CAgentView* agentPtr = ManagerFindChar(agent);
    ASSERT(agentPtr);
    CallLogAdd("QueueUnequip %u %u", agent, slot);
}

void AvCharShowWeapons(AgentId agent, bool) {
    CharOp("ShowWeapons", agent);
}

void AvCharQueueEffect4(AgentId agent, uint32_t) {
    CharOp("QueueEffect4", agent);
}

void AvCharQueueEffect5(AgentId agent, uint32_t, uint32_t) {
    CharOp("QueueEffect5", agent);
}

uint32_t AvCharSetGlow(AgentId agent, unsigned) {
    CharOp("SetGlow", agent);
    return 0;
}

void AvCharSetGuild(AgentId agent, uint32_t) {
    if (!CharOp("SetGuild", agent)) AvSeamCall("CharDataSetGuild", agent);
}

void AvCharSetGuildNow(AgentId agent, uint32_t) {
    CharOp("SetGuildNow", agent);
}

void AvCharQueueLevel(AgentId agent, uint32_t) {
    if (!CharOp("QueueLevel", agent)) AvSeamCall("CharDataSetLevel", agent);
}

void AvCharSetLevel(AgentId agent, uint32_t) {
    if (!CharOp("SetLevel", agent)) AvSeamCall("CharDataSetLevel", agent);
}

EffectChar* AvCharQueueEffect7(AgentId agent, AgentId, uint32_t) {
    CharOp("QueueEffect7", agent);
    return nullptr;
}

void AvCharQueueAction11(AgentId agent, const AgentPoint&, float, uint32_t, uint32_t) {
    CharOp("QueueAction11", agent);
}

void AvCharQueueAction12(AgentId agent, TriggerProc, uint32_t) {
    CharOp("QueueAction12", agent);
}

ActionChar* AvCharQueueAction13(AgentId agent, uint32_t) {
    CharOp("QueueAction13", agent);
    return nullptr;
}

void AvCharSetProfessions(AgentId agent, uint32_t, uint32_t) {
    ASSERT(agent);
    if (!CharOp("SetProfessions", agent)) AvSeamCall("CharDataSetProfessions", agent);
}

ActionChar* AvCharQueueAction15(AgentId agent) {
    CharOp("QueueAction15", agent);
    return nullptr;
}

void AvCharQueueEffect8(AgentId agent, uint32_t) {
    CharOp("QueueEffect8", agent);
}

ActionChar* AvCharQueueAction17(AgentId agent) {
    CharOp("QueueAction17", agent);
    return nullptr;
}

ActionChar* AvCharQueueAction18(AgentId agent) {
    CharOp("QueueAction18", agent);
    return nullptr;
}

ActionChar* AvCharQueueAction19(AgentId agent) {
    CharOp("QueueAction19", agent);
    return nullptr;
}

ActionChar* AvCharQueueAction21(AgentId agent, AgentId, uint32_t) {
    CharOp("QueueAction21", agent);
    return nullptr;
}

void AvCharStatChange(AgentId agent, uint32_t, unsigned, float, AgentId, uint32_t) {
    ASSERT(agent);
    if (!CharOp("QueueStatChange", agent)) AvSeamCall("CharDataStatChange", agent);
}

ActionChar* AvCharQueueAction22(AgentId agent) {
    CharOp("QueueAction22", agent);
    return nullptr;
}

ActionChar* AvCharQueueAction23(AgentId agent) {
    CharOp("QueueAction23", agent);
    return nullptr;
}

void AvCharQueueAction24(AgentId agent, float) {
    CharOp("QueueAction24", agent);
}

ActionChar* AvCharQueueAction25(AgentId agent, AgentId, uint32_t) {
    CharOp("QueueAction25", agent);
    return nullptr;
}

void AvCharStatSet(AgentId agent, unsigned, float, float) {
    ASSERT(agent);
    if (!CharOp("QueueStatSet", agent)) AvSeamCall("CharDataStatSet", agent);
}

EffectChar* AvCharQueueEffect13(AgentId agent, uint32_t, uint32_t) {
    CharOp("QueueEffect13", agent);
    return nullptr;
}

void AvCharSetStatFraction(AgentId agent, unsigned, float) {
    ASSERT(agent);
    if (!CharOp("SetStatFraction", agent)) AvSeamCall("CharDataSetStatFraction", agent);
}

void AvCharStatMax(AgentId agent, unsigned, uint32_t) {
    ASSERT(agent);
    if (!CharOp("QueueStatMax", agent)) AvSeamCall("CharDataSetStatMax", agent);
}

void AvCharStatRate(AgentId agent, unsigned, float) {
    ASSERT(agent);
    if (!CharOp("QueueStatRate", agent)) AvSeamCall("CharDataSetStatRate", agent);
}

void AvCharEnergyChange(AgentId agent, unsigned, float) {
    if (!CharOp("QueueEnergyChange", agent)) AvSeamCall("CharDataEnergyChange", agent);
}

void AvCharSetStatus(AgentId agent, uint32_t) {
    ASSERT(agent);
    if (!CharOp("QueueStatus", agent)) AvSeamCall("CharDataSetStatus", agent);
}

void AvCharChangeStatus(AgentId agent, uint32_t) {
    ASSERT(agent);
    if (!CharOp("QueueStatusChange", agent)) AvSeamCall("CharDataChangeStatus", agent);
}

EffectChar* AvCharQueueEffect19(AgentId agent, float) {
    CharOp("QueueEffect19", agent);
    return nullptr;
}

void AvCharSetTeamColor(AgentId agent, uint32_t) {
    ASSERT(agent);
    if (!CharOp("SetTeamColor", agent)) AvSeamCall("CharDataSetTeamColor", agent);
}

void AvCharSetPose(AgentId agent, uint32_t) {
    ASSERT(agent);
    if (!CharOp("SetPose", agent)) AvSeamCall("CharDataSetPose", agent);
}

void AvCharSetClassOverride(AgentId agent, uint32_t) {
    CharOpOnView("SetClassOverride", agent);
}

void AvCharClearClassOverride(AgentId agent) {
    CharOpOnView("ClearClassOverride", agent);
}

void AvCharPlayVoice(AgentId agent, uint32_t, uint32_t) {
    CharOp("PlayVoice", agent);
}

void AvCharSetAttackTiming(AgentId agent, float, float) {
    CAgentView* ptr = ManagerFindChar(agent);
    ASSERT(ptr);
    AvSeamCall("SetAttackTiming", agent);
}

uint32_t AvCharSetFade(AgentId agent, float, unsigned) {
    CharOp("SetFade", agent);
    return 0;
}

void AvCharUpdatePartyFlag(AgentId agent) {
    if (AvMapGetKind()) CharOp("UpdatePartyFlag", agent);
}
