// The character client's answers to the agent views, which lie below it.
#include <bit>

#include "AgentView/AgentView.h"
#include "Char/CharData.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliLocal.h"
#include "Composite/Composite.h"
#include "Engine/Text/Text.h"

namespace {

// Index of the field that ClassGetInfo decodes from the first appearance word; only a decoded
// value of 1 sets the info's last member.
constexpr unsigned APPEARANCE_BODY = 6;

// Classes the client has not filled are unknown to the views and composites, never fatal.
const CharClassData* ClassData(uint32_t classId) {
    const CharCliContext* c = CharCliContextGet();
    // The masked bits choose the table and the remaining bits are the index into it. An id with
    // another base, or an index at or past the table's count, ends at the null below.
    const uint32_t base = classId & CHAR_CLASS_BASE_MASK, index = classId & ~CHAR_CLASS_BASE_MASK;
    // The result points into the array itself. Both callers copy the fields they need at once and
    // do not keep the pointer.
    if (base == CHAR_CLASS_MONSTER_BASE && index < c->monsterClassArray.Count())
        return &c->monsterClassArray[index].data;
    if (base == CHAR_CLASS_PLAYER_BASE && index < c->playerArray.Count()) return &c->playerArray[index].data;
    return nullptr;
}

// On false, info is left as the caller passed it.
bool ClassGetInfo(uint32_t classId, AvCharClassInfo* info) {
    const CharClassData* data = ClassData(classId);
    if (!data) return false;
    *info = {data->classFlags, data->level, data->primaryProfession, data->appearance[0],
             CharDataAppearanceDecode(APPEARANCE_BODY, data->appearance[0]) == 1};
    return true;
}

// A view may come before the first message that fills its agent's entry: until then it has no model parts.
bool HasEntry(AgentId agent) {
    // This proves only that the index is in range: with a count of 5, ids 0 to 4 pass and 5 does
    // not. It says nothing of what the entry holds.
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

// A title value the server gave without its track, or with a text that is not coded text, has no text.
const char16_t* TitleText(uint32_t value, bool altBody) {
    // The bound has to be tested before the track is fetched, because its text is read straight
    // from the result.
    if (value >= CharCliContextGet()->titleTrackArray.Count()) return nullptr;
    const char16_t* text = CharCliTitleTrackGet(value)->text;
    // The track's own text is validated first; only then is the text for the caller built from it.
    if (!text || !TextValidateCoded(text)) return nullptr;
    return CharCliTitleTrackGetText(value, altBody, true);
}

uint32_t EquippedItem(AgentId agent, unsigned slot) {
    // The guard here is the character itself, not the table bound that the model lookups use.
    // Without a character the answer is 0.
    return CharCliFindCharacter(agent) ? CharCliAgentGetEquippedItem(agent, slot) : 0;
}

// Packs a marker into four plain words. The coordinates travel as the bits of their floats, not as
// rounded numbers: 1.0f becomes 0x3F800000, so the reader must cast them back.
bool MapMarker(uint32_t marker, uint32_t point[4]) {
    CharMapMarkerInfo info;
    // An unknown marker leaves the four words unwritten.
    if (!CharCliGetMapMarker(marker, &info)) return false;
    point[0] = std::bit_cast<uint32_t>(info.point.x);
    point[1] = std::bit_cast<uint32_t>(info.point.y);
    point[2] = info.point.plane;
    point[3] = info.point.spare;
    return true;
}

// A player the server put in no team group has nobody beside it.
bool TeamGroupHasOthers(uint32_t player) {
    const CharPlayerGroup* group = CharCliPlayerGetGroup(player);
    // The player counts as one of the members, so a group of 1 is the player alone and a group of
    // 2 is the first with others.
    return group && group->members.Count() > 1;
}

// Holds no state. Questions that need a bound or a text check go through the helpers above, and
// the others pass straight to CharCli.
class CViewClient final : public IAvCharClient {
public:
    // The leading :: is needed: inside the class the bare name finds this method, which would then
    // call itself without end.
    bool ClassGetInfo(uint32_t charClass, AvCharClassInfo* info) override { return ::ClassGetInfo(charClass, info); }
    uint32_t AgentGetModelValue(AgentId agent) override { return ModelValue(agent); }
    uint32_t AgentGetModelPart(AgentId agent, unsigned slot) override { return ModelPart(agent, slot); }
    uint32_t AgentGetModelPartExtra(AgentId agent, unsigned slot) override { return ModelPartExtra(agent, slot); }
    bool AgentHasDisplay(AgentId agent) override { return CharCliAgentHasDisplay(agent); }
    uint32_t AgentGetRelation(AgentId agent) override { return CharCliAgentGetRelation(agent); }
    AgentId PlayerGetAgent(uint32_t player) override { return CharCliPlayerGetAgent(player); }
    const char16_t* AgentGetName(AgentId agent) override { return CharCliAgentGetName(agent); }
    const char16_t* PlayerNameOverride() override { return CharCliGetPlayerNameOverride(); }
    uint32_t PlayerGetTitleValue(uint32_t player) override { return CharCliPlayerGetTitleValue(player); }
    const char16_t* TitleGetText(uint32_t value, bool altBody) override { return TitleText(value, altBody); }
    uint32_t AgentGetEquippedItem(AgentId agent, unsigned slot) override { return EquippedItem(agent, slot); }
    bool GetMapMarker(uint32_t marker, uint32_t point[4]) override { return MapMarker(marker, point); }
    bool PlayerTeamGroupHasOthers(uint32_t player) override { return TeamGroupHasOthers(player); }
    void SendTarget(AgentId displayed, AgentId secondary) override { CharCliSendCommand193(displayed, secondary); }
};
CViewClient s_viewClient;

// The composites' questions of agents they draw: agents the client does not hold are unknown to them.
uint32_t AgentAppearance(uint32_t agent) {
    return HasEntry(agent) ? CharCliAgentGetAppearance(agent) : 0;
}

uint32_t AgentClassFlags(uint32_t agent) {
    // HasEntry must come first, since the class data is read at once.
    return HasEntry(agent) ? CharCliAgentGetClassData(agent)->classFlags : 0;
}

bool ClassFiles(uint32_t classId, uint32_t* modelFile, uint32_t* skinFile) {
    // Both outputs are written only when the class is known. A file of 0 means the class has none.
    const CharClassData* data = ClassData(classId);
    if (!data) return false;
    *modelFile = data->value0;
    *skinFile = data->value1;
    return true;
}

bool EnumCompositeData(uint32_t agent, unsigned* iterator, uint32_t* id) {
    // For an unknown agent the iterator is not touched and the enumeration ends at once.
    return HasEntry(agent) && CharCliCharacterEnumCompositeData(agent, iterator, id);
}

// Also without state, but here all four methods go through a guarded helper, so a composite may
// ask about an agent that has no entry yet.
class CCompositeClient final : public ICompositeCharClient {
public:
    uint32_t AgentGetAppearance(uint32_t agent) override { return AgentAppearance(agent); }
    uint32_t AgentGetClassFlags(uint32_t agent) override { return AgentClassFlags(agent); }
    bool ClassGetFiles(uint32_t classId, uint32_t* modelFile, uint32_t* skinFile) override {
        return ClassFiles(classId, modelFile, skinFile);
    }
    bool AgentEnumCompositeData(uint32_t agent, unsigned* iterator, uint32_t* id) override {
        return EnumCompositeData(agent, iterator, id);
    }
};
CCompositeClient s_compositeClient;

} // namespace

IAvCharClient* CharCliGetViewClient() {
    // The object is static, so the pointer stays good while the program runs and the caller must
    // not delete it.
    return &s_viewClient;
}

ICompositeCharClient* CharCliGetCompositeClient() {
    return &s_compositeClient;
}
