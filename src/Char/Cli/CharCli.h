// The character client: the game server's character messages and the state they fill.
#pragma once
#include <cstdint>

#include "Char/Cli/CharMsgSend.h"
#include "Const/ConstSkill.h"
#include "Mission/Cli/MissionCli.h"

constexpr unsigned CHAR_CLI_PREF_DATA_BYTES = 256;
constexpr unsigned CHAR_COMPASS_KNOTS = 16; // knots of one compass drawing
constexpr unsigned CHAR_MAX_TRANSACT_ITEM_COUNT = 16;
constexpr unsigned CHAR_ATTRIB_SEND_MAX = 16; // attributes of one set request
constexpr unsigned CHAR_AI_MODES = 3;
constexpr unsigned CHAR_VOTES = 6;
constexpr unsigned CHAR_APPEARANCE_CHOICE_VALUES = 7;
constexpr unsigned CHAR_MODEL_PARTS = 5;

// Start-up: the slot constructors and destructors of the game modules' contexts.
void CharCliRegister();
// The mission client's calls into the modules of the character client's library (MissionCliSetClients).
IMissionCliClients* CharCliGetMissionClients();
// The client's answers to the agent views and the composites below it (CharCliView.cpp).
class IAvCharClient;
class ICompositeCharClient;
IAvCharClient* CharCliGetViewClient();
ICompositeCharClient* CharCliGetCompositeClient();
// Start-up, before the first game connection: the game modules' rows of the game channel.
void CharMsgRegister();

// Character agents. Operations named On... take server values and check them first: a value outside the protocol
// is one Error line and the change is dropped.
//
// A class's data, shared by monster classes and players; filled by the server.
struct CharClassData {
    uint32_t value0;
    uint32_t value1;
    uint32_t appearance[2];
    uint32_t classFlags;
    uint32_t primaryProfession;
    uint32_t secondaryProfession;
    uint32_t level;
};
struct CharMonsterClass;
class CCharacter;
// The character object of a character agent, null for others and unknown ids.
CCharacter* CharCliFindCharacter(AgentId agent);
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
AgentId CharCliAgentGetControlled(); // 0 without a controlled character
const CharClassData* CharCliAgentGetClassData(AgentId agent);
const CharClassData* CharCliAgentGetBaseClassData(AgentId agent);
const CharClassData* CharCliClassGetData(uint32_t classId);
bool CharCliAgentHasDisplay(AgentId agent);
uint32_t CharCliAgentIsPlayer(AgentId agent); // its player number, 0 for an agent that is no player
const CharMonsterClass* CharCliAgentGetMonsterClass(AgentId agent); // of its display record
const char16_t* CharCliAgentGetName(AgentId agent);
uint32_t CharCliAgentGetLevel(AgentId agent);
// Also called CharCliGetAgentAppearance.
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
// Also called CharCliPlayerGetRecord.
const CharClassData* CharCliPlayerGetData(uint32_t playerId);
// Also called CharCliPlayerGetNameText and CharCliPlayerGetNameString.
const char16_t* CharCliPlayerGetName(uint32_t playerId);
const char16_t* CharCliPlayerGetCharName(uint32_t playerId);
const char16_t* CharCliPlayerGetCharNameRaw(uint32_t playerId);
uint32_t CharCliPlayerGetTitleValue(uint32_t playerId);
const char16_t* CharCliGetPlayerNameOverride();
// Also called CharCliPlayerFindByName.
uint32_t CharCliPlayerFindByCharName(const char16_t* name);
bool CharCliIsPvpCharacter();
uint32_t CharCliAppearanceEncode(unsigned slot, uint32_t value);
uint32_t CharCliAppearanceDecode(unsigned slot, uint32_t word);
// Skill points for the experience, with the experience of the current point and of the next.
uint32_t CharCliExperienceGetSkillProgress(uint32_t experience, uint32_t* current, uint32_t* next);
uint32_t CharCliControlledGetBundleItem();
// Also called CharCliGetWantedDirection.
void CharCliControlledGetDirection(float direction[2]);
bool CharCliControlledIsDisabled();
// Also called CharCliMovedRecently.
bool CharCliControlledRecentlyMoved();
// The camera has faded the controlled character out entirely; kept with the character.
void CharCliSetHiddenByCamera(bool hidden);
bool CharCliControlledIsHiddenByCamera();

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
void CharCliOnAgentProps2(AgentId agent, uint32_t item0, uint32_t item1);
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
// The player's own agent, as the last agent update of kind 64 named it; in creation the creation agent.
AgentId CharCliGetOwnAgent();

// Attribute states. The player's raises and lowers change the shown values at once and are undone when the server
// confirms them; the queries assert that the agent has a state.
struct AttribEntry {
    uint32_t attribId;
    int32_t baseValue;
    int32_t value;        // with bonuses and penalties: may lie below the base
    int32_t stepCost;     // points back for lowering the base, 0 at 0
    int32_t nextStepCost; // -1: cannot be raised
};
// UI_MSG_ATTRIBUTE_CHANGED's payload.
struct CharAttribMsg {
    AgentId agent;
    const AttribEntry* entry;
};
// Also called CharCliAgentAttribIncrease.
void CharCliAttribIncrease(AgentId agent, unsigned attrib);
// Also called CharCliAgentAttribDecrease.
void CharCliAttribDecrease(AgentId agent, unsigned attrib);
// Also called CharCliAgentSetAttribs.
void CharCliAttribSendSet(AgentId agent, unsigned count, const uint32_t* attribs, const uint32_t* levels);
const AttribEntry* CharCliAttribEnum(AgentId agent, unsigned* iterator); // null after the last listed, or for none
const AttribEntry* CharCliAgentGetAttrib(AgentId agent, unsigned attrib);
bool CharCliAgentHasAttribs(AgentId agent); // whether the queries may ask about the agent
int CharCliAgentGetAttribPointsAvail(AgentId agent);
int CharCliAgentGetAttribLimit(AgentId agent);
void CharCliOnAttribModConfirm(AgentId agent, uint32_t sequence);
void CharCliOnAttribStateCreate(AgentId agent, int points, int limit);
void CharCliOnAttribPointsAvail(AgentId agent, int points);
void CharCliOnAttribLimit(AgentId agent, int limit);
void CharCliOnAttrib(AgentId agent, uint32_t attrib, uint32_t base, uint32_t value);
// count values: count / 3 ids, then as many bases, then as many values.
void CharCliOnAttribAll(AgentId agent, unsigned count, const uint32_t* values);
void CharCliOnProfessions(AgentId agent, uint32_t primary, uint32_t secondary, uint32_t flag);
uint32_t CharCliAgentGetPrimaryProfession(AgentId agent);   // CHAR_PROFESSIONS: none
uint32_t CharCliAgentGetSecondaryProfession(AgentId agent); // CHAR_PROFESSIONS: none
// The agent left: its attribute state, professions, skill bar, buffs, hero entry and pet go.
void CharCliOnAgentRemoved(AgentId agent);

// Skill bars: eight hotkeys per agent. Hotkeys above 7 are the caller's mistake; an agent without a bar answers 0.
void CharCliHotKeyStateRemove(AgentId agent);
// Also called CharCliSkillGetAdrenaline.
int CharCliHotKeyGetAdrenaline(AgentId agent, unsigned hotKey);
// Also called CharCliSkillIsDisabled.
bool CharCliHotKeyIsDisabled(AgentId agent, unsigned hotKey);
// Also called CharCliSkillIsPending.
bool CharCliHotKeyIsPending(AgentId agent, unsigned hotKey);
bool CharCliHotKeyIsActive(AgentId agent, unsigned hotKey);
// 0 ready, 0x7FFFFFFF held until the server says, 1 once the end passed without the server's word.
// Also called CharCliSkillGetRechargeRemaining.
uint32_t CharCliHotKeyGetRechargeRemaining(AgentId agent, unsigned hotKey);
// Also called CharCliSkillGetHotKey, CharCliSkillBarGetSlot and CharCliSkillGetRecharge.
void CharCliHotKeyGetSkill(AgentId agent, unsigned hotKey, SkillId* skill, uint32_t* copy);
// Requests of the player: bar edits in outposts only (unless synthetic), uses on game maps only.
// Also called CharCliSkillBarSetHotKey.
void CharCliHotKeySetSkill(AgentId agent, unsigned hotKey, SkillId skill, uint32_t copy);
// Also called CharCliAgentLoadSkillBar.
void CharCliHotKeySetBar(AgentId agent, unsigned count, const SkillId* skills);
// Also called CharCliSkillBarSwapHotKeys.
void CharCliHotKeySwap(AgentId agent, unsigned hotKey1, unsigned hotKey2);
// Also called CharCliHeroSkillRequest and CharCliUseSkillOnTarget.
void CharCliHotKeyUseOnTarget(AgentId agent, unsigned hotKey, AgentId target);
// Also called CharCliUseSkillNoTarget and CharCliHeroSkillRequestNoTarget.
void CharCliHotKeyUseNoTarget(AgentId agent, unsigned hotKey);
void CharCliHotKeyPendingAdd(AgentId agent, SkillId skill, uint32_t copy);
// Server updates; a slot is named by (skill, copy).
void CharCliOnHotKeyDisabled(AgentId agent, uint32_t hotKey, uint32_t flag);
void CharCliOnHotKeyDisabledMask(AgentId agent, uint32_t mask);
void CharCliOnHotKeyActive(AgentId agent, SkillId skill, uint32_t copy);
void CharCliOnHotKeyActiveClear(AgentId agent);
void CharCliOnAdrenalineAdd(AgentId agent, uint32_t amount);
void CharCliOnAdrenalineClear(AgentId agent);
void CharCliOnAdrenalineSet(AgentId agent, SkillId skill, uint32_t copy, int value);
void CharCliOnAdrenalineSpend(AgentId agent, SkillId skill, uint32_t copy);
void CharCliOnRechargeStart(AgentId agent, SkillId skill, uint32_t copy, uint32_t seconds);
void CharCliOnRechargeSet(AgentId agent, SkillId skill, uint32_t copy, uint32_t total, float remaining);
void CharCliOnRecharged(AgentId agent, SkillId skill, uint32_t copy);
void CharCliOnRechargeHold(AgentId agent, SkillId skill, uint32_t copy);
void CharCliOnPendingAdd(AgentId agent, SkillId skill, uint32_t copy);
void CharCliOnPendingRemove(AgentId agent, SkillId skill, uint32_t copy);
void CharCliOnHotKeySlot(AgentId agent, uint32_t hotKey, SkillId skill, uint32_t copy);
void CharCliOnHotKeyBar(AgentId agent, unsigned count, const SkillId* skills, const uint32_t* copies, bool replace);
// The skill inventory: owned skills and their copies.
// Also called CharCliEnumUnlockedSkills.
bool CharCliSkillInventoryEnum(SkillId* iterator, SkillId* skill, uint32_t* copies); // start at 0
// Also called CharCliSkillGetUnlockedCopies and CharCliGetSkillCopies.
uint32_t CharCliSkillInventoryGetCopies(SkillId skill);
void CharCliOnSkillsOwned(unsigned count, const uint32_t* words);
void CharCliOnSkillInventoryBytes(unsigned count, const uint32_t* words);
void CharCliOnSkillCopiesAdd(SkillId skill, uint32_t copies);
void CharCliOnSkillCopiesSet(SkillId skill, uint32_t copies);
void CharCliOnSkillRemove(SkillId skill);
// A copy of the source skill becomes the target skill, on the controlled character's bar too.
void CharCliSkillCopyReplace(SkillId target, SkillId source, uint32_t sourceCopy);

// Skill use.
// Also called CharCliSkillTargetIsValid.
bool CharCliSkillCheckTarget(unsigned targetType, AgentId target);
// The player's click on a hotkey of the bar: sent on game maps for the living controlled character.
// Also called CharCliUseHotKey.
void CharCliSkillUse(AgentId agent, unsigned hotKey, AgentId target, uint32_t extra);
// Also called CharCliToggleHeroSkill.
void CharCliUseSkill(AgentId agent, unsigned hotKey); // a hero's hotkey
bool CharCliSkillFindTemplateSkill(uint32_t chapter, uint32_t profession, SkillId* iterator, SkillId* skill);
// The next skill after *iterator that the store lists for the campaign and profession; false past the last id.
bool ChCliSkillFindNext(uint32_t campaign, uint32_t profession, SkillId* iterator, SkillId* skill);
void CharCliSkillPlaceOffer(AgentId agent, SkillId skill);

// Character commands to the server. Most need the living controlled character ("alive") and send nothing
// without it; some stop the character first.
void CharCliHeroSetAiMode(AgentId agent, uint32_t mode);
// Also called CharCliHeroSetTarget.
void CharCliHeroCommandAgent(AgentId agent, AgentId target);
// Also called CharCliHeroDropItem.
void CharCliHeroCommand(AgentId agent);
// Also called CharCliSetHeroFlag.
void CharCliFlagHero(AgentId agent, const AgentPoint& point); // game maps only
void CharCliFlagParty(const AgentPoint& point);               // game maps only; also called CharCliSetPartyFlag
// Also called CharCliSendObserverCameraMode.
void CharCliSendCommand32(uint32_t value);
// Also called CharCliBuffPing.
void CharCliSendCommand33(AgentId agent, uint32_t value);
// Also called CharCliEffectPing.
void CharCliSendCommand34(AgentId agent, SkillId skill);
void CharCliAgentInteract(uint32_t kind, AgentId agent);
// Also called CharCliSkillCallOut.
void CharCliSendCommand36(AgentId agent, SkillId skill);
// Also called CharCliWeaponSetCallOut.
void CharCliSendCommand37(AgentId agent, uint32_t a, uint32_t b);
// Also called CharCliAgentMsg38.
void CharCliSendAction38(AgentId agent, uint32_t value); // game maps, controlled; stops
void CharCliSendAction40();                              // alive
void CharCliSendAction41(uint32_t value);                // controlled; also called CharCliBuffDrop
void CharCliSendCompassDrawing(uint32_t value, unsigned knotCount, const uint32_t* knots);
void CharCliSendGameMapRequest(uint32_t value); // game maps only
void CharCliSendGameMapRequestFlag(uint32_t value, uint32_t flag);
void CharCliDropBundle(); // controlled, carrying a bundle
void CharCliSendCommand47(uint32_t value);
// Also called CharCliEquipItem.
void CharCliSendCommand48(uint32_t value);
void CharCliSendCommand49(AgentId agent, uint32_t value);
// Also called CharCliWeaponSetActivate.
void CharCliSendCommand50(uint32_t value);
// Also called CharCliAgentMsg51.
void CharCliSendAction51(AgentId agent); // alive; stops
// Also called CharCliBuyGuildService.
void CharCliSendDialogSelection(uint32_t selection, uint32_t value, unsigned count, const uint32_t* items);
// Also called CharCliAdjustGuildFaction.
void CharCliSendDialogRequest(uint32_t a, uint32_t b, uint32_t c);
// Also called CharCliRegisterGuild.
void CharCliSendNamedRequest(uint32_t value, const char16_t* text1, const char16_t* text2);
// Also called CharCliSetGuildCape.
void CharCliSendAppearanceChoice(uint32_t value, const uint32_t record[CHAR_APPEARANCE_CHOICE_VALUES]);
// Also called CharCliAgentMsg57.
void CharCliSendAction57(AgentId agent, uint32_t value); // alive; stops
void CharCliSendDialogAnswer(uint32_t answer);
// Also called CharCliSkillPlace.
void CharCliSendSkillPlaceAnswer(uint32_t slot);
// A keyboard walk along direction x scale; the signs of forward and sideways pick the walk code.
// Also called CharCliMoveInDirection.
void CharCliWalkDirection(const float direction[2], float scale, float forward, float sideways, bool send);
void CharCliWalkToPoint(const float point[2]);           // inside the map only
void CharCliSendAction63(AgentId agent, uint32_t value); // alive; stops; also called CharCliAgentMsg63
void CharCliSetRotation(float rotation);                 // -1..1
// Also called CharCliSetWantedDirection.
void CharCliSetDirection(const float point[2]);
void CharCliSetFaceWalk(bool flag);
// Also called CharCliSetSecondaryProfession and CharCliAgentSetSecondaryProfession.
void CharCliSendCommand65(AgentId agent, uint32_t value);
// Also called CharCliWatchAgent.
void CharCliSendCommand66(AgentId agent);
void CharCliSendCommand67(uint32_t value);
// Also called CharCliWatchPlayer.
void CharCliSendCommand68(uint32_t value);
// The character's preference blob, at most CHAR_CLI_PREF_DATA_BYTES; controlled.
// Also called CharCliSetPrefData.
void CharCliSendCharData(unsigned bytes, const void* data);
// Sent when the controlled character moved a unit or changed plane since the last report.
void CharCliReportPosition();
// Also called CharCliRequestMapPoint.
void CharCliSendPointRequest(const float point[2]); // inside the map only
void CharCliSendAction73(AgentId agent);            // alive; stops
// Also called CharCliCancelTransaction.
void CharCliSendTransactionRequest(uint32_t service);
void CharCliSendTransaction(uint32_t service, uint32_t flag, uint32_t gold, unsigned itemCount, const uint32_t* items,
                            uint32_t value, unsigned count, const uint32_t* values);
// Given quantities that all equal the items' own are not sent; received quantities always are.
// Also called CharCliRequestTransaction.
void CharCliSendTransactionQuote(uint32_t service, uint32_t value, unsigned itemCount, const uint32_t* items,
                                 const uint8_t* quantities, uint32_t value2, unsigned count, const uint32_t* values,
                                 const uint8_t* bytes);
// Also called CharCliSetAccountName.
void CharCliSendTransactionText(uint32_t service, const char16_t* text);
void CharCliSendCommand79(uint32_t a, uint32_t b, uint32_t c);
void CharCliSendCommand80(AgentId agent, uint32_t a, uint32_t b, uint32_t c);
// Also called CharCliAgentMsg81.
void CharCliSendAction81(AgentId agent, uint32_t value); // alive; stops
// Also called CharCliDragToAgent.
void CharCliSendAction82(AgentId agent, uint32_t value); // alive; stops
// Also called CharCliSendGadgetAnswer.
void CharCliSendDialogAnswer2(uint32_t answer);
// Also called CharCliSetAppearance.
void CharCliSendCommand85(uint32_t value);
// Also called CharCliSetEquipDisplayFlags.
void CharCliSendCommand87(uint32_t a, uint32_t b);
// Also called CharCliTitleSetDisplayed.
void CharCliSendCommand88(uint32_t value);
// Also called CharCliTitleClearDisplayed.
void CharCliSendCommand89();
void CharCliSendCommand90();
// Also called CharCliSkillCapture.
void CharCliSendCommand91(SkillId skill);
// Also called CharCliSendCreationProfession.
void CharCliSendCommand96(uint32_t a, uint32_t b);
// Also called CharCliVote.
void CharCliSendVote(const char16_t* text, uint32_t vote);
void CharCliSendCommand193(AgentId displayed, AgentId secondary);
uint32_t CharCliGetSkillPrice(unsigned index);

// Statistics, factions and titles.
struct CharTitle {
    uint32_t data[8]; // word 1: the value
    char16_t* text1;
    char16_t* text2; // none: value changes are ignored
};
struct CharTitleTrack {
    uint32_t flags; // bit 0: the maximum is in tenths
    uint32_t max;
    char16_t* text;
};
// CharCliTitleGet is also called CharCliTitleGetData.
constexpr unsigned CHAR_ACCT_NAME_VALUES = 6;
constexpr uint32_t CHAR_TITLE_LIMIT = 4096; // titles and tracks the server may name
uint32_t CharCliGetStat(unsigned stat);
unsigned CharCliGetStatBalance();             // 4 when statistics 1 and 3 are equal, 1 when 3 is larger, else 0
unsigned CharCliStatTier(uint32_t stat9Tier); // the tier statistic 9's notice shows
void CharCliFlushStats();                     // queued after the agent view's update
void CharCliOnStatsSet(const uint32_t values[15]);
void CharCliOnStatAdd(uint32_t stat, int32_t amount);
uint32_t CharCliGetFactionPoints(unsigned faction);
void CharCliOnFactionPoints(unsigned faction, uint32_t value);
uint32_t CharCliGetEquipDisplayFlags();
bool CharCliTestEquipDisplayFlag(unsigned bit);
void CharCliOnEquipDisplayFlags(uint32_t bits, uint32_t mask);
void CharCliOnTitle(uint32_t index, const uint32_t data[8], const char16_t* text1, const char16_t* text2);
void CharCliOnTitleValue(uint32_t index, uint32_t value);
int CharCliTitleEnum(unsigned* iterator);         // titles with a value; -1 at the end
const CharTitle* CharCliTitleGet(uint32_t index); // null past the titles the server sent
const char16_t* CharCliTitleGetText1(uint32_t index);
const char16_t* CharCliTitleGetText2(uint32_t index);
uint32_t CharCliTitleGetValue(uint32_t index);
void CharCliOnTitleTrack(uint32_t index, uint32_t flags, uint32_t max, const char16_t* text);
const CharTitleTrack* CharCliTitleTrackGet(uint32_t index);          // null past the tracks the server sent
const char16_t* CharCliFormatTenths(uint32_t flags, uint32_t value); // coded
// The track's own text, or composed with its maximum (coded).
const char16_t* CharCliTitleTrackGetText(uint32_t index, bool second, bool compose);
void CharCliOnPlayerTitleValue(uint32_t playerId, uint32_t value);
void CharCliOnEffectSummary(uint32_t first, uint32_t second);
// Also called CharCliGetEffectSummaryFirst and CharCliGetEffectSummarySecond.
uint32_t CharCliGetEffectSummary(unsigned index);
void CharCliOnValueFifths(uint32_t value, uint32_t tag);
void CharCliOnAcctNameData(const char16_t* name, const uint32_t values[CHAR_ACCT_NAME_VALUES]);
void CharCliOnAcctNameText(const char16_t* name);
void CharCliOnAcctNameValues(const uint32_t values[CHAR_ACCT_NAME_VALUES]);
const char16_t* CharCliGetAcctName(); // null before the server sends it
// The account record, also the payload of the account-name broadcasts; null before the server sends it.
struct CharAcctNameData {
    const char16_t* name;
    uint32_t values[CHAR_ACCT_NAME_VALUES];
    uint32_t zero;
    char16_t* text;
};
const CharAcctNameData* CharCliGetAccountData();

// Quests, the mission log and the mission bits.
class TBitArray;
template <typename T> class TArray;
struct CharMapPoint {
    float x;
    float y;
    uint32_t plane;
    uint32_t spare;
};
// Quests and mission log entries, sorted by id and key.
struct CharChallenge {
    uint32_t id;
    uint32_t flags;
    char16_t* name;
    char16_t* desc;
    char16_t* text3;
    uint32_t questValue;
    CharMapPoint marker; // {+inf, +inf, 0, 0}: none
    uint32_t missionId;  // MISSIONS: none
    char16_t* detail1;
    char16_t* detail2;
};
struct CharMissionEntry {
    uint32_t key;
    char16_t* text;
    uint32_t flags; // bit 1: done
};
// The quest broadcasts' payload.
struct CharQuestNotice {
    uint32_t id;
    CharMapPoint marker;
    uint32_t missionId;
    uint32_t flags;
};
int CharCliEnumQuests(unsigned* iterator); // -1 at the end
const CharChallenge* CharCliGetQuest(uint32_t id);
// What the quest windows show of a listed quest; missing texts read as empty.
struct CharQuestInfo {
    const char16_t* name;
    const char16_t* desc;
    uint32_t flags;
};
struct CharQuestDetails {
    const char16_t* detail1;
    const char16_t* detail2;
    const char16_t* text3;
    uint32_t questValue;
};
void CharCliGetQuestInfo(uint32_t id, CharQuestInfo* info);
// Also called CharCliGetQuestDetail.
bool CharCliGetQuestDetails(uint32_t id, CharQuestDetails* details); // false until the server described it
bool CharCliGetActiveQuest(uint32_t* id, CharMapPoint* marker, uint32_t* mission);
void CharCliClearActiveQuest();
void CharCliSetActiveQuest(uint32_t id);
// Also called CharCliAbandonQuest.
void CharCliQuestLogAction(uint32_t id);
// Also called CharCliRequestQuestDetail.
void CharCliQuestRequestInfo(uint32_t id);
void CharCliOnQuestAdd(uint32_t id, uint32_t flags, const char16_t* name, const char16_t* desc, const char16_t* text3,
                       uint32_t questValue);
void CharCliOnQuestAddWithMarker(uint32_t id, const CharMapPoint& marker, uint32_t mission, uint32_t flags,
                                 const char16_t* name, const char16_t* desc, const char16_t* text3,
                                 uint32_t questValue);
void CharCliOnQuestDetails(uint32_t id, const char16_t* detail1, const char16_t* detail2);
void CharCliOnQuestDetail2(uint32_t id, const char16_t* text);
void CharCliOnQuestMarker(uint32_t id, const CharMapPoint& marker, uint32_t mission);
void CharCliOnQuestMarkerMove(uint32_t id, const CharMapPoint& marker, uint32_t mission);
void CharCliOnQuestActivate(uint32_t id, const CharMapPoint& marker, uint32_t mission);
void CharCliOnQuestRemove(uint32_t id);
void CharCliOnQuestComplete(uint32_t id);
void CharCliOnQuestCompleteBits(unsigned bytes, const void* data);
void CharCliOnQuestCompleteNotice(unsigned code, uint32_t a, uint32_t b, uint32_t c);
void CharCliOnMissionCompleteNotice(uint32_t flags1, uint32_t flags2, uint32_t a, uint32_t b, uint32_t c);
void CharCliOnMissionReward(const uint32_t values[4]);
void CharCliOnMissionMedalNotice(uint32_t a, const char16_t* text);
int CharCliQuestEnumNext(unsigned* iterator); // -1 at the end
const CharMissionEntry* CharCliGetMissionEntry(uint32_t key);
void CharCliOnMissionEntry(uint32_t key, uint32_t value, const char16_t* text);
void CharCliOnMissionEntryDone(uint32_t key);
void CharCliOnMissionEntryText(uint32_t key, const char16_t* text);
// CharCliGetMissionLevel is also called CharCliGetMissionLevelAlt; CharCliGetMissionBits is also called
// CharCliGetMissionPrimaryBits, CharCliGetMissionCompleteBits, CharCliGetMissionAltBits, CharCliGetMissionExtraBits
// and CharCliGetMissionAccessBits.
unsigned CharCliGetMissionLevel(uint32_t mission, bool second); // 0..3
const TBitArray* CharCliGetMissionBits(unsigned array);         // 2: the completed missions
const TBitArray* CharCliGetUnlockBits();
const TBitArray* CharCliGetCompletionBits();
const TBitArray* CharCliGetQuestCompleteBits();
void CharCliOnMissionBits(const unsigned bytes[5], const void* const data[5]);
void CharCliOnMissionBit(uint32_t mission, uint32_t flags);
void CharCliOnUnlockBit(uint32_t bit, uint32_t value);
void CharCliOnCompletionBits(unsigned bytes, const void* data);
void CharCliOnCompletionBit(uint32_t bit, uint32_t a, uint32_t b);

// The explored map (at most 4096 x 4096 cells, x a multiple of 32), map markers, flags and compass drawings.
struct CharMapMarkerInfo {
    uint32_t markerId;
    CharMapPoint point;
    uint32_t value1;
    uint32_t value2;
    uint32_t value3;
    const char16_t* text;
};
void CharCliOnExploredMapStart(uint32_t x, uint32_t y, uint32_t bytes);
void CharCliOnExploredMapData(unsigned words, const void* data);
void CharCliOnExploredCell(uint32_t x, uint32_t y);
const TArray<uint32_t>* CharCliGetExploredMapBits(); // cell (col, row) is bit row * x + col
// Also called CharCliGetExploredMapDims.
void CharCliGetMapDims(uint32_t dims[2]);
void CharCliOnMapMarker(uint32_t id, const CharMapPoint& point, uint32_t value1, uint32_t value2, uint32_t value3,
                        const char16_t* text);
void CharCliOnMapMarkerRemove(uint32_t id);
// Also called CharCliOnMapMarkerValue1 and CharCliOnMapMarkerValue3.
void CharCliOnMapMarkerValue(uint32_t id, unsigned which, uint32_t value); // which: 1 or 3
bool CharCliEnumMapMarkers(unsigned* iterator, CharMapMarkerInfo* info);
bool CharCliGetMapMarker(uint32_t id, CharMapMarkerInfo* info);
void CharCliOnPartyFlag(const CharMapPoint& point);
CharMapPoint CharCliGetPartyFlag();
void CharCliOnCompassStroke(uint32_t player, uint32_t value, unsigned count, const int32_t* knots);
void CharCliOnCompassPoint(int32_t x, int32_t y, uint32_t value);

// Buffs and morale. An entry pointer stays valid until its list next changes.
struct BuffSource {
    uint32_t buffId;
    SkillId skill;
    uint32_t value;
    AgentId target;
};
struct BuffTarget {
    uint32_t buffId;
    SkillId skill;
    uint32_t value;
    AgentId sourceAgent; // 0: timed
    float duration;      // seconds; 0: maintained
    uint32_t startTime;
};
void CharCliOnBuffSourceAdd(AgentId target, AgentId agent, SkillId skill, uint32_t value, uint32_t buffId);
void CharCliOnBuffSourceRemove(AgentId agent, uint32_t buffId);
void CharCliOnBuffTargetAdd(AgentId agent, AgentId source, SkillId skill, uint32_t value, uint32_t buffId);
void CharCliOnBuffTargetAddTimed(AgentId agent, SkillId skill, uint32_t value, uint32_t buffId, float duration);
void CharCliOnBuffTargetExtend(AgentId agent, uint32_t value, uint32_t buffId, float duration);
void CharCliOnBuffTargetRemove(AgentId agent, uint32_t buffId);
const BuffSource* CharCliEnumBuffSources(AgentId agent, unsigned* iterator); // null at the end
const BuffTarget* CharCliEnumBuffTargets(AgentId agent, unsigned* iterator);
constexpr uint32_t CHAR_MORALE_NEUTRAL = 100; // percent
uint32_t CharCliGetMorale(AgentId agent);     // neutral until the server tells one; also called CharCliAgentGetMorale
void CharCliOnMorale(AgentId agent, uint32_t value);

// Heroes and pets: the activated heroes sorted by agent, the pool by hero, pets by agent.
constexpr uint32_t HEROES = 38;
constexpr unsigned HERO_NAME_CHARS = 20;
struct HeroEntry {
    AgentId agent;
    uint32_t hero;
    uint32_t inventory;
    uint32_t aiMode;
    CharMapPoint flagPoint;
    uint32_t flags;
};
struct HeroData {
    uint32_t hero;
    AgentId agent; // while activated
    uint32_t level;
    uint32_t valueA;
    uint32_t valueB;
    uint32_t valueC;
    uint32_t valueD;
    uint32_t poolValue;
    uint32_t poolFlags; // bit 0: disabled
    uint32_t composite; // 0: own appearance
    uint32_t appearance[CHAR_MODEL_PARTS];
    uint32_t appearanceExtra[CHAR_MODEL_PARTS];
    char16_t name[HERO_NAME_CHARS];
};
struct PetEntry {
    AgentId agent;
    AgentId owner;
    char16_t* name;
    uint32_t valueA;
    uint32_t valueB;
    uint32_t aiMode;
    uint32_t lockedMode;
};
const HeroEntry* CharCliEnumHeroes(unsigned* iterator); // null at the end
// Also called CharCliEnumHeroPool.
const HeroData* CharCliEnumHeroData(unsigned* iterator);
// Also called CharCliGetHeroCount and CharCliGetHeroTableCount.
unsigned CharCliHeroCount();
unsigned CharCliHeroDataCount();
const HeroData* CharCliHeroGetData(uint32_t hero);
const HeroEntry* CharCliHeroGetByAgent(AgentId agent);
bool CharCliHeroIsDisabled(uint32_t hero);
void CharCliHeroAdd(uint32_t hero);    // 1..37; outposts only
void CharCliHeroRemove(uint32_t hero); // 1..38; outposts only; also called CharCliHeroDismiss
// A hero that wears the player's look (its equipment and shown costumes, its name) or its own again: the
// hero leaves the party (outposts only) and the server hears the choice.
void CharCliHeroResetAppearance(uint32_t hero); // disables the hero in the pool
void CharCliHeroUseAppearance(uint32_t hero, uint32_t choice);
void CharCliOnHeroDataAdd(const HeroData& record, bool disabled, bool hasName);
void CharCliOnHeroActivate(uint32_t hero, AgentId agent, uint32_t inventory, uint32_t aiMode);
void CharCliOnHeroDeactivate(AgentId agent);
void CharCliOnHeroAiMode(AgentId agent, uint32_t mode);
void CharCliOnHeroFlags(AgentId agent, uint32_t flags);
void CharCliOnHeroFlagMove(AgentId agent, const CharMapPoint& point);
void CharCliOnHeroDisable(uint32_t hero);
void CharCliOnHeroEnable(uint32_t hero);
void CharCliOnHeroPoolValue(uint32_t hero, uint32_t value);
void CharCliOnPetAdd(AgentId agent, AgentId owner, const char16_t* name, uint32_t valueA, uint32_t valueB,
                     uint32_t aiMode);
void CharCliOnPetRemove(AgentId agent);
void CharCliOnPetRename(AgentId agent, const char16_t* name);
AgentId CharCliEnumPets(unsigned* iterator); // 0 at the end
bool CharCliGetPetInfo(AgentId agent, PetEntry* info);

// Team groups, secondary professions and score history.
struct CharPlayerGroup;
void CharCliOnPlayerGroup(uint32_t playerId, uint32_t value);
void CharCliOnPlayerJoinGroup(uint32_t playerId, uint32_t ownerId);
const CharPlayerGroup* CharCliPlayerGetGroup(uint32_t playerId);
// The owner of the player's team group, 0 in none; *memberCount: how many players that group holds.
uint32_t CharCliPlayerGetGroupOwner(uint32_t playerId, unsigned* memberCount);
void CharCliOnProfessionSecondaryBits(AgentId agent, uint32_t bits);
uint32_t CharCliAgentGetProfessionMask(AgentId agent); // 0 when none
uint32_t ProfessionGetFlag(AgentId agent);
bool ProfessionHas(AgentId agent, uint32_t profession);
void CharCliOnScoreData(unsigned count, const uint32_t* values);
void CharCliOnScoreHistoryReset(uint32_t slices, uint32_t mask);
void CharCliOnScoreHistoryPoint(uint32_t slice, uint32_t mask);
void CharCliOnScoreSummary(uint32_t kind, const char16_t* data, uint32_t value, const char16_t* text, uint32_t value2);
// Series with points, from the iterator on; 0 at the end, so series 0 is never listed.
// Also called CharCliScoreEnumSeries.
unsigned CharCliScoreSeriesEnum(unsigned* iterator);
// Also called CharCliScoreGetSeries.
void CharCliScoreSeriesGetColumn(unsigned series, unsigned column, TArray<uint32_t>* out);

// Observer mode: the match's teams ranked by how many of their characters are near the observed point.
void CharCliObserveAgent(AgentId agent, bool makeTarget);
void CharCliObserveMarker(uint32_t marker);
void CharCliObserverRefresh();

// Texts and integer lists that arrive in pieces and are handed to the windows by a closing message. Each buffer
// holds at most CHAR_ACCUM_LIMIT characters or values: a server that sends more loses the buffer.
constexpr unsigned CHAR_ACCUM_LIMIT = 1u << 16;
void CharCliOnTextPiece(const char16_t* text);
void CharCliOnDialogTextPiece(const char16_t* text);
void CharCliOnIntList0(unsigned count, const uint32_t* values);
void CharCliOnIntList1(unsigned count, const uint32_t* values);
void CharCliOnIntListSel(uint32_t selector, unsigned count, const uint32_t* values);

// NPC dialogs, transactions and the windows the server opens.
constexpr uint32_t CHAR_TRANSACTION_ACCT_NAME_SET = 0;
constexpr uint32_t CHAR_TRANSACTION_BUY = 1;
constexpr uint32_t CHAR_TRANSACTION_COLLECT = 2;
constexpr uint32_t CHAR_TRANSACTION_CRAFT = 3;
constexpr uint32_t CHAR_TRANSACTION_CUSTOMIZE = 4;
constexpr uint32_t CHAR_TRANSACTION_GUILD_ADD_SERVICE = 5;
constexpr uint32_t CHAR_TRANSACTION_GUILD_ADJUST_FACTION = 6;
constexpr uint32_t CHAR_TRANSACTION_GUILD_REGISTER = 8;
constexpr uint32_t CHAR_TRANSACTION_GUILD_TABARD = 9;
constexpr uint32_t CHAR_TRANSACTION_LEARN_SKILL = 10;
constexpr uint32_t CHAR_TRANSACTION_SELL = 11;
constexpr uint32_t CHAR_TRANSACTION_TRADE_BUY = 12;
constexpr uint32_t CHAR_TRANSACTION_TRADE_SELL = 13;
constexpr uint32_t CHAR_TRANSACTION_UNLOCK_HERO = 14;
constexpr uint32_t CHAR_TRANSACTION_UNLOCK_ITEM = 15;
constexpr uint32_t CHAR_TRANSACTION_UNLOCK_SKILL = 16;
// UI_MSG_NPC_DIALOG's payload, as the server sent it.
struct CharNpcDialog {
    uint32_t kind;
    const char16_t* text;
    uint32_t a;
    uint32_t b;
};
// UI_MSG_NPC_INTERACT_OPEN's payload.
// Also called UiMsgNpcInteract.
struct CharNpcInteract {
    uint32_t one;
    AgentId agent;
    const char16_t* text; // coded; null when none came
};
struct CharWindowRequest {
    uint32_t value;
    uint32_t kind;
    uint32_t extra;
};
// UI_MSG_TRANSACTION_OPEN's payload: the head, then what the opening operation fills.
// Also called UiMsgTransactionOpen.
struct CharTransactionOpen {
    uint32_t service;
    AgentId agent;
    uint32_t value;
    uint32_t agentValid; // 0: no agent was announced for this transaction
    uint32_t a, b, c;    // pair, value and special openings
    float price;         // priced and list openings
    uint32_t count;
    const uint32_t* list; // count values; the flags opening: count pairs {value, flag}
    const char16_t* text; // the list opening's data
    uint32_t first;       // the list opening's first value
};
// The payloads of the list broadcasts: counts and lists as the operations name them.
// Also called UiMsgItemUnlockList, UiMsgSkillUnlockList and UiMsgTraderItems.
struct CharTransactionLists {
    uint32_t service;
    uint32_t count0;
    const uint32_t* list0;
    uint32_t count1;
    const uint32_t* list1;
};
// Also called UiMsgHeroUnlockList.
struct CharHeroUnlockList {
    uint32_t value;
    uint32_t count;
    const uint32_t* records; // count records of CHAR_HERO_UNLOCK_WORDS words
};
constexpr unsigned CHAR_HERO_UNLOCK_WORDS = 30;
void CharCliOnNpcDialog(const CharNpcDialog& dialog);
void CharCliOnNpcInteract(AgentId agent);
void CharCliOnTransactionAgent(AgentId agent);
void CharCliOnOpenWindow(const CharWindowRequest& request);
void CharCliOnTransactionOpen(uint32_t service, uint32_t value);
void CharCliOnTransactionOpenItems(uint32_t service, uint32_t value, unsigned count, const uint32_t* list);
void CharCliOnTransactionOpenPair(uint32_t service, uint32_t a, uint32_t b);
void CharCliOnTransactionOpenValue(uint32_t service, uint32_t a);
void CharCliOnTransactionOpenPriced(uint32_t service, float price);
void CharCliOnTransactionOpenList(uint32_t service, const char16_t* data);
void CharCliOnTransactionOpenFlags(uint32_t service);
void CharCliOnTransactionOpenSpecial(uint32_t service, uint32_t a, uint32_t b, uint32_t c);
void CharCliOnTransactionUpdate(uint32_t service, uint32_t value);
void CharCliOnTransactionDone(uint32_t value);
void CharCliOnTraderQuote(uint32_t item, uint32_t price);
void CharCliOnTraderItems(uint32_t service);
void CharCliOnItemUnlockList(uint32_t service);
void CharCliOnItemUnlockResult(uint32_t a, uint32_t b);
void CharCliOnSkillUnlockList(uint32_t service);
void CharCliOnHeroUnlockList(uint32_t value, unsigned count, const uint32_t* records);
void CharCliOnSkillCaptureOffer();
void CharCliOnSkillCaptureClose();

// Server notices: chat texts (the coded text collected by CharCliOnTextPiece), speech, hints, camera moves,
// labels, bundle texts, henchmen, votes.
// UI_MSG_CHAT_LOG_* payloads.
struct CharChatText {
    uint32_t channel;
    const char16_t* text; // coded
    uint32_t playerId;    // the sender
};
struct CharChatSpeech {
    uint32_t channel;
    const char16_t* text; // coded
    const char16_t* speaker;
    AgentId agent;
    uint32_t zero;
};
struct CharChatServerText {
    uint32_t channel;
    const char16_t* text; // coded
    const char16_t* name;
    const char16_t* addition;
};
struct CharAgentDialogue {
    AgentId agent;
    const char16_t* text;
    const char16_t* data;
    uint32_t zero;
    uint32_t value;
};
struct CharSpeechBubble {
    AgentId agent;
    const char16_t* text;
    uint32_t zero[2];
};
struct CharShowLabel {
    const char16_t* text1; // null when empty
    const char16_t* text2;
    uint32_t a;
    float duration; // -1: the label's own
    uint32_t b;
};
struct CharCameraMsg {
    float value;
    float seconds;
    AgentId agent;      // look at an agent
    CharMapPoint point; // look at a point
};
// The payload of the five completion messages (UI_MSG_QUEST_COMPLETE to UI_MSG_QUEST_COMPLETE_UNLOCK): the notes
// (or null), the reward records of four words {kind, value1, value2, value3} (kind 1 to 3 a mission medal, 4 a
// simple reward, the only record), then the medal of the medal message, or the completion flags the player held and
// those gained of the message without a medal.
// Also called UiMsgQuestCompleteMissionNonMedal.
struct CharQuestCompleteMsg {
    static constexpr uint32_t FLAG_PRIMARY = 0x1, FLAG_SECONDARY = 0x2;
    static constexpr uint32_t REWARD_SIMPLE = 4;
    const char16_t* notes; // coded
    uint32_t rewardCount;
    const uint32_t* rewards;
    uint32_t medal; // or the completion flags held
    uint32_t gained;
};
struct UiMsgHint {
    static constexpr uint32_t HINT_ID_BIT_CLIENT = 0x10000000; // hints the client raises itself
    uint32_t id;
    const char16_t* text;
    const char16_t* steamDeckText;                // used on a Steam Deck when not empty
    const char16_t* gamepadText;                  // used with the gamepad active when not empty
    uint32_t image, steamDeckImage, gamepadImage; // archive file ids, 0 for none
    uint32_t durationMs;                          // 0: from the text's length
    uint32_t highlight;                           // 6 to 13: the skill-bar slot (highlight - 6) the hint shows
};
struct CharVoteMsg {
    uint32_t kind;
    const char16_t* text;
};
struct CharBundleText {
    const char16_t* text;
    uint32_t value;
};
void CharCliOnChatText(uint32_t playerId, uint32_t channel);
void CharCliOnChatSpeech(AgentId agent, const char16_t* speaker, uint32_t channel);
void CharCliOnChatServerText(const char16_t* name, const char16_t* addition, uint32_t channel);
void CharCliOnChatAgentText(uint32_t playerId, uint32_t channel);
void CharCliOnAgentDialogue(AgentId agent, const char16_t* text, const char16_t* data, uint32_t value);
void CharCliOnSpeechBubble(AgentId agent, const char16_t* text);
void CharCliOnAnnouncement(const char16_t* text);
void CharCliOnShowLabel(const char16_t* text1, const char16_t* text2, uint32_t a, uint32_t b);
void CharCliOnCameraParams(float value, float seconds);
void CharCliOnCameraLookAtAgent(float value, float seconds, AgentId agent);
void CharCliOnCameraLookAtPoint(float value, float seconds, const CharMapPoint& point);
void CharCliOnHint(const UiMsgHint& hint, uint32_t seconds); // the hint's duration is made from the seconds
void CharCliOnHintClear(uint32_t id);
void CharCliOnVote(const char16_t* text, uint32_t kind);
void CharCliOnTimerNotice();
void CharCliOnBundleText(const char16_t* text, uint32_t value);
void CharCliOnBundleTextClear();
// Also called CharCliBundleTextEnum.
bool CharCliEnumBundleTexts(unsigned* iterator, CharBundleText* out); // start at 0; zeroed and false at the end
void CharCliOnHenchmanAdd(AgentId agent);
AgentId CharCliEnumHenchmen(unsigned* iterator); // start at 0; 0 at the end
void CharCliOnPartySizeLimit(uint32_t count);
uint32_t CharCliGetPartySizeLimit();
void CharCliOnDownloadFile(uint32_t fileId);
void CharCliOnPlayerReset();
void CharCliOnServerValueA(uint32_t value);
uint32_t CharCliGetServerValueA();
void CharCliOnServerValueB(uint32_t value);
void CharCliOnPartyCommand(uint32_t a, uint32_t b);
// The character's stored preferences live above this module: the client's start-up lends their setters.
class ICharCliPrefs {
public:
    virtual void SetCharData(unsigned bytes, const void* data) = 0;
    virtual void SetValue(unsigned pref, uint32_t value) = 0;
    virtual void SetFlag(unsigned pref, uint32_t value) = 0;

protected:
    ~ICharCliPrefs() = default;
};
void CharCliSetPrefs(ICharCliPrefs* prefs);
void CharCliOnCharPrefs(unsigned bytes, const void* data);
void CharCliOnDeckBuilderReset(AgentId agent, uint32_t value);
// The sealed deck's preferences back to a new seed, its size and every profession column chosen.
void CharCliResetSealedDeck(AgentId agent, uint32_t seed);
// The effect list: {agent, value} in arrival order.
void CharCliOnEffectListAdd(AgentId agent, uint32_t value);
uint32_t CharCliEffectListGet(AgentId agent); // the first entry's value, 0 when none

// Agent view requests the server makes of agents, mannequins and positioned sounds.
constexpr unsigned CHAR_MANNEQUIN_ITEMS = 5;
constexpr unsigned CHAR_MANNEQUINS = 64;
void CharCliOnAgentCallback(AgentId agent, uint32_t callback, uint32_t value);
void CharCliPlaySound3d(const CharMapPoint& point, uint32_t fileId);
struct CharMannequinDress {
    uint32_t modelData;
    uint32_t count;
    uint32_t composites[CHAR_MANNEQUIN_ITEMS];
    uint32_t values[CHAR_MANNEQUIN_ITEMS];
    uint32_t bytes[CHAR_MANNEQUIN_ITEMS];
};
void CharCliMannequinDress(uint32_t mannequin, const CharMannequinDress& dress);
void CharCliMannequinClear(uint32_t mannequin);
void CharCliMannequinSetPosition(uint32_t mannequin, const float position[3], const float facing[2]);
