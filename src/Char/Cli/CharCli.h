// The character client: the game server's character messages and the state they fill.
#pragma once
#include <cstdint>

#include "Char/Cli/CharMsgSend.h"

constexpr unsigned CHAR_CLI_PREF_DATA_BYTES = 256;
constexpr unsigned CHAR_COMPASS_KNOTS = 16; // knots of one compass drawing
constexpr unsigned CHAR_MAX_TRANSACT_ITEM_COUNT = 16;

// Start-up: the slot constructors and destructors of the game modules' contexts.
void CharCliRegister();
// Start-up, before the first game connection: the game modules' rows of the game channel.
void CharMsgRegister();

// Senders with more to do than send; like those of CharMsgSend.h, each is dropped while no game connection is up.
// The character's preference blob; bytes at most CHAR_CLI_PREF_DATA_BYTES.
void CharCliSetPrefData(const void* data, unsigned bytes);
// Also remembered as the last sent position.
void CharCliReportPosition(float x, float y, uint32_t plane);

// Character agents. Operations named On... take server values and check them first: a value outside the protocol
// is one Error line and the change is dropped.
struct CharClassData;
struct CharMonsterClass;
class CCharacter;
// UI_MSG_AGENT_NAME's payload.
struct CharAgentNameMsg {
    uint32_t agent;
    const char16_t* name;
};
constexpr uint32_t CHAR_TEAM_TOKEN_ANIM = 0x616E696D; // 'anim'
constexpr uint32_t CHAR_TEAM_TOKEN_NONC = 0x6E6F6E63; // 'nonc'
constexpr uint32_t CHAR_TEAM_TOKEN_NONN = 0x6E6F6E6E; // 'nonn'

// The controlled character's moves: false when there is no walkable point.
bool CharWalk(CCharacter* character, unsigned plane, const float start[2], const float target[2],
              const float direction[2], unsigned code);
bool CharMoveToPoint(CCharacter* character, const float point[2], unsigned plane);
void CharStop(CCharacter* character);
void CharSetDirection(CCharacter* character, float x, float y);
void CharSetFaceWalk(CCharacter* character, bool flag);
void CharSetRotation(CCharacter* character, float input); // -1..1
void CharSetStatus(CCharacter* character, uint32_t flags);
void CharSetProp(CCharacter* character, unsigned index, uint32_t value);
void CharOnValueEvent(CCharacter* character, unsigned type, AgentId agent, uint32_t value);
void CharOnFloatEvent(CCharacter* character, unsigned channel, float value);

// Lookups of agents, players and monster classes.
const CharClassData* CharCliAgentGetClassData(AgentId agent);
const CharClassData* CharCliAgentGetBaseClassData(AgentId agent);
const CharClassData* CharCliClassGetData(uint32_t classId);
bool CharCliAgentHasDisplay(AgentId agent);
const CharMonsterClass* CharCliAgentGetMonsterClass(AgentId agent); // of its display record
const char16_t* CharCliAgentGetName(AgentId agent);
uint32_t CharCliAgentGetLevel(AgentId agent);
uint32_t CharCliAgentGetAppearance(AgentId agent);
uint32_t CharCliAgentGetModelValue(AgentId agent);
uint32_t CharCliAgentGetModelPart(AgentId agent, unsigned slot);
uint32_t CharCliAgentGetModelPartExtra(AgentId agent, unsigned slot);
uint32_t CharCliAgentGetEquippedItem(AgentId agent, unsigned prop);
uint32_t CharCliAgentGetBundleItem(AgentId agent);
bool CharCliCharacterEnumCompositeData(AgentId agent, unsigned* iterator, uint32_t* id);
unsigned CharCliAgentGetRelation(AgentId agent); // 1..6
bool CharCliRelationIsFriendly(unsigned relation);
AgentId CharCliPlayerGetAgent(uint32_t playerId);
const CharClassData* CharCliPlayerGetData(uint32_t playerId);
const char16_t* CharCliPlayerGetName(uint32_t playerId);
const char16_t* CharCliPlayerGetCharName(uint32_t playerId);
const char16_t* CharCliPlayerGetCharNameRaw(uint32_t playerId);
uint32_t CharCliPlayerGetTitleValue(uint32_t playerId);
const char16_t* CharCliGetPlayerNameOverride();
uint32_t CharCliPlayerFindByCharName(const char16_t* name);
bool CharCliIsPvpCharacter();
uint32_t CharCliAppearanceEncode(unsigned slot, uint32_t value);
uint32_t CharCliAppearanceDecode(unsigned slot, uint32_t word);
uint32_t CharCliControlledGetBundleItem();
void CharCliControlledGetDirection(float direction[2]);
bool CharCliControlledIsDisabled();
bool CharCliControlledRecentlyMoved();

// Tables the server fills.
void CharCliMonsterClassSet(uint32_t index, const CharClassData& data, const char16_t* name);
void CharCliMonsterClassSetComposites(uint32_t index, unsigned count, const uint32_t* ids);
void CharCliPlayerSetName(uint32_t playerId, const char16_t* name);
void CharCliPlayerSet(uint32_t playerId, AgentId agent, const CharClassData& data, const char16_t* name);
void CharCliPlayerRemove(uint32_t playerId);
void CharCliAgentSetAppearance(AgentId agent, uint32_t appearance);
void CharCliAgentSetName(AgentId agent, const char16_t* name);
void CharCliAgentAddDisplay(AgentId agent, uint32_t teamToken, uint32_t classId);
void CharCliAgentRemoveDisplay(AgentId agent);
void CharCliSetPlayerNameOverride(const char16_t* name);
void CharCliSetLocalPlayerId(uint32_t playerId);
void CharCliSetPlayerTeamToken(uint32_t token);

// Agent events and equipment, passed on to the agent view.
void CharCliOnAgentEvent(unsigned type, AgentId agent, uint32_t source, uint32_t value);
void CharCliOnAgentFloatEvent(unsigned type, AgentId agent, uint32_t value, float x);
void CharCliOnAgentPools(AgentId agent, float fraction, float rateFraction);
void CharCliOnAgentStatus(AgentId agent, uint32_t status);
void CharCliOnAgentStatusAlt(AgentId agent, uint32_t status);
void CharCliOnAgentViewProfessions(AgentId agent, uint32_t primary, uint32_t secondary);
void CharCliOnAgentProps9(AgentId agent, const uint32_t items[9]);
void CharCliOnAgentProp(AgentId agent, unsigned slot, uint32_t item);
void CharCliOnAgentClass(AgentId agent, uint32_t classIndex);
void CharCliOnAgentViewReady(AgentId agent);
void CharCliOnAgentAttackTiming(AgentId agent, float interval, float modifier);
void CharCliOnAgentTeamColorShown(AgentId agent, bool shown);
void CharCliOnControlledCondition(AgentId agent, AgentId viewAgent, uint32_t condition);
// A character queues the action; a gadget shows a projectile.
void CharCliOnAgentPointAction(AgentId agent, const AgentPoint& point, float value, uint32_t a, uint32_t b);
void CharCliOnAgentSound(AgentId agent, uint32_t soundFile);
void CharCliOnEffectAt(const AgentPoint& point, uint32_t a, uint32_t b, uint32_t kind, uint8_t value);
void CharCliTurnToward(CCharacter* character, AgentId target);
AgentId CharCliGetLastEvent64Agent();
