/*
 * Answers questions about agents, players and monster classes from the context's tables, and
 * applies new values to those tables. A class id holds its kind in the top four bits and a table
 * index in the rest, so getters typically go from agent to CCharacter to class id to a row of
 * playerArray or monsterClassArray. The setters refuse an id out of range before growing a table,
 * because ids are used directly as indexes. The tables own their name strings and free them on
 * replacement, so a pointer handed out by a getter holds only until the next set, removal or
 * growth.
 */
#include "AgentView/AgentView.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Char/CharData.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliLocal.h"
#include "Const/ConstChar.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Text/Text.h"
#include "Mission/Cli/MissionCli.h"
#include "Party/Cli/PartyCli.h"

namespace {

constexpr TextStringId TEXT_PLAYER_NAME = 2729; // the character name as parameter 7
constexpr TextStringId TEXT_UNKNOWN_AGENT = 3;
constexpr unsigned TEXT_PARAM_TEXT = 7;

// Leaves the row zeroed and in place. Rows that were never filled hold null names too, so this
// relies on MemFree accepting null.
void FreePlayer(CharPlayer* player) {
    MemFree(player->displayName);
    MemFree(player->charName);
    *player = {};
}

// The name comes from StrDup and goes through MemFree, while the list comes from new and goes
// through delete; the pairs must not be mixed.
void FreeClass(CharMonsterClass* entry) {
    MemFree(entry->name);
    delete entry->compositeIds;
    *entry = {};
}

// For callers that know the agent exists and is a character: anything else fails an assertion.
// Callers that may meet an unknown agent ask AgentGetDef themselves.
CCharacter* Resolve(AgentId agent) {
    unsigned def;
    void* object;
    unsigned result = AgentGetDef(agent, &def, &object);
    ASSERT(result);
    ASSERT(def == CHAR_AGENT_DEF);
    return (CCharacter*)object;
}

// An override replaces the class for data, appearance and composites. Name and player checks read
// classId directly, so a player with override 0x20000005 takes the data of monster class 5 but
// still counts as a player and keeps its name.
uint32_t EffectiveClass(const CCharacter* character) {
    return character->classOverride ? character->classOverride : character->classId;
}

// The subtraction strips the kind: 0x20000005 gives index 5. A class of another kind ends up far
// outside the table, for example 0x30000005 gives 0x10000005, and fails the assertion. The pointer
// holds until the table grows.
const CharMonsterClass* MonsterClass(uint32_t classId) {
    CharCliContext* c = CharCliContextGet();
    uint32_t index = classId - CHAR_CLASS_MONSTER_BASE;
    ASSERT(index < c->monsterClassArray.Count());
    return &c->monsterClassArray[index];
}

// A name becomes a text parameter, which holds no character below 10.
bool CheckName(const char* operation, uint32_t playerId, const char16_t* name) {
    for (const char16_t* at = name; *at; ++at) {
        // Character 9 is refused and 10 passes. The loop ends at the terminator, so an empty name
        // is accepted.
        if (*at < 10) {
            LogMsgA(LOG_TYPE_ERROR, "%s: player %u name with character %u", operation, playerId, (unsigned)*at);
            return false;
        }
    }
    return true;
}

// Keeps the plain name for lookups and a coded string wrapping it for display. The old strings are
// freed before the copies are made, so the argument must not point at the player's own names.
void SetPlayerNames(CharPlayer* player, const char16_t* name) {
    MemFree(player->displayName);
    MemFree(player->charName);
    player->charName = StrDup(name);
    player->displayName = StrDup(TextEncode(TEXT_PLAYER_NAME, TEXT_PARAM_TEXT, name, 0));
}

// The agent's entry; the table must reach it.
const CharAgentEntry& Entry(AgentId agent) {
    // Reading does not grow the table, unlike CharCliAgentEntry: an agent beyond the last row
    // fails the assertion.
    const TArray<CharAgentEntry>& table = CharCliContextGet()->agentTable;
    uint32_t index = agent;
    ASSERT(index < table.Count());
    return table[index];
}

// On a miss the index receives the place where the agent belongs, which CharCliAgentAddDisplay
// uses to keep the array sorted. Pass null when only presence matters.
CharDisplay* FindDisplay(AgentId agent, unsigned* index) {
    return CharCliContextGet()->displaySortArray.FindSorted(agent, index);
}

} // namespace

bool CharCliCheckAgent(const char* operation, AgentId agent) {
    if (agent && agent < AGENT_ID_LIMIT) return true;
    LogMsgA(LOG_TYPE_ERROR, "%s: agent %u", operation, agent);
    return false;
}

// The kind bits must be clear, since a player's class id is this id combined with
// CHAR_CLASS_PLAYER_BASE. Id 0 passes, as it stands for no local player.
bool CharCliCheckPlayer(const char* operation, uint32_t playerId) {
    if (!(playerId & CHAR_CLASS_BASE_MASK) && playerId < CHAR_PLAYER_ID_LIMIT) return true;
    LogMsgA(LOG_TYPE_ERROR, "%s: player %u", operation, playerId);
    return false;
}

bool CharCliCheckProfessions(const char* operation, uint32_t primary, uint32_t secondary) {
    if (primary < CHAR_PROFESSIONS && secondary < CHAR_PROFESSIONS) return true;
    LogMsgA(LOG_TYPE_ERROR, "%s: professions %u %u", operation, primary, secondary);
    return false;
}

// The empty text is let through before TextValidateCoded sees it. The text is read at once, so it
// must not be null.
bool CharCliCheckCoded(const char* operation, const char16_t* text) {
    if (!text[0] || TextValidateCoded(text)) return true;
    LogMsgA(LOG_TYPE_ERROR, "%s: a text that is not a coded string", operation);
    return false;
}

bool CharCliCheckShown(const char* operation, const char16_t* text) {
    if (text[0]) return CharCliCheckCoded(operation, text);
    LogMsgA(LOG_TYPE_ERROR, "%s: no text", operation);
    return false;
}

bool CharCliCheckFile(const char* operation, uint32_t fileId) {
    if (fileId <= FILE_ID_MAX) return true;
    LogMsgA(LOG_TYPE_ERROR, "%s: file %u", operation, fileId);
    return false;
}

// The assertion bounds how far one call can grow the table; setters run CharCliCheckAgent first.
// The pointer holds until the next growth.
CharAgentEntry* CharCliAgentEntry(AgentId agent) {
    ASSERT(agent < AGENT_ID_LIMIT);
    return CharCliGrowTo(&CharCliContextGet()->agentTable, agent);
}

CharAgentPools* CharCliAgentPools(AgentId agent) {
    ASSERT(agent < AGENT_ID_LIMIT);
    TArray<CharAgentPools>& table = CharCliContextGet()->agentPoolArray;
    // Taken before the growth, to tell new rows from those that already hold values.
    unsigned count = table.Count();
    CharAgentPools* pools = CharCliGrowTo(&table, agent);
    // With 3 rows and agent 5, rows 3 to 5 are new and get their pools started at 1.0, which the
    // zero fill can't give; rows 0 to 2 keep their values.
    for (unsigned i = count; i < table.Count(); ++i) {
        for (CharPool& pool : table[i].pool)
            pool = {1.0f, 1.0f, 0, 0};
    }
    return pools;
}

// The strings have to go first, because the rows hold plain pointers that would be lost with the
// arrays. Display records own nothing.
void CharCliTablesFree(CharCliContext* c) {
    for (unsigned i = 0; i < c->playerArray.Count(); ++i)
        FreePlayer(&c->playerArray[i]);
    for (unsigned i = 0; i < c->monsterClassArray.Count(); ++i)
        FreeClass(&c->monsterClassArray[i]);
    for (unsigned i = 0; i < c->agentTable.Count(); ++i)
        MemFree(c->agentTable[i].name);
    c->playerArray.Free();
    c->monsterClassArray.Free();
    c->agentTable.Free();
    c->displaySortArray.Free();
}

// The two kinds treat a missing row differently: a monster class beyond the table fails an
// assertion, while an unknown player grows the table and gets zeroed data. 0x30000007 leads to
// player row 7.
const CharClassData* CharCliClassGetData(uint32_t classId) {
    switch (classId & CHAR_CLASS_BASE_MASK) {
    case CHAR_CLASS_MONSTER_BASE: return &MonsterClass(classId)->data;
    case CHAR_CLASS_PLAYER_BASE: return CharCliPlayerGetData(classId & ~CHAR_CLASS_BASE_MASK);
    default: ASSERT_SWITCH(baseClass); return nullptr;
    }
}

const CharClassData* CharCliAgentGetClassData(AgentId agent) {
    return CharCliClassGetData(EffectiveClass(Resolve(agent)));
}

const CharClassData* CharCliAgentGetBaseClassData(AgentId agent) {
    return CharCliClassGetData(Resolve(agent)->classId);
}

// Returns the player id itself, or 0 for an unknown agent, another kind of object or a monster. It
// reads the character's own class, so an override does not change the answer.
uint32_t CharCliAgentIsPlayer(AgentId agent) {
    unsigned def;
    void* object;
    if (!AgentGetDef(agent, &def, &object) || def != CHAR_AGENT_DEF) return 0;
    const uint32_t classId = ((const CCharacter*)object)->classId;
    return (classId & CHAR_CLASS_BASE_MASK) == CHAR_CLASS_PLAYER_BASE ? classId & ~CHAR_CLASS_BASE_MASK : 0;
}

bool CharCliAgentHasDisplay(AgentId agent) {
    return FindDisplay(agent, nullptr) != nullptr;
}

// Tries the sources from most to least specific: the override for the controlled character, the
// agent's own non-empty name, the hero's name, then the class. The agent's object is needed only
// for the last, so a name can be found before the object exists.
const char16_t* CharCliAgentGetName(AgentId agent) {
    CharCliContext* c = CharCliContextGet();
    if (c->playerNameOverride && c->playerControlledChar && c->playerControlledChar->m_agent == agent)
        return c->playerNameOverride;
    if (agent < c->agentTable.Count() && c->agentTable[agent].name && c->agentTable[agent].name[0])
        return c->agentTable[agent].name;
    if (const HeroEntry* hero = CharCliHeroGetByAgent(agent)) {
        ASSERT(hero->hero);
        return TextEncodeId(ConstHeroGetClientData(hero->hero)->name);
    }
    unsigned def;
    void* object;
    if (!AgentGetDef(agent, &def, &object)) return TextEncodeId(TEXT_UNKNOWN_AGENT);
    ASSERT(def == CHAR_AGENT_DEF);
    uint32_t baseClass = ((CCharacter*)object)->classId;
    // Uses the character's own class: an override changes its data but not its name.
    if ((baseClass & CHAR_CLASS_BASE_MASK) == CHAR_CLASS_MONSTER_BASE) return MonsterClass(baseClass)->name;
    ASSERT((baseClass & CHAR_CLASS_BASE_MASK) == CHAR_CLASS_PLAYER_BASE);
    uint32_t playerId = baseClass & ~CHAR_CLASS_BASE_MASK;
    // Checks the range instead of growing the table, so an unknown player gives null and callers
    // must allow for it.
    return playerId < c->playerArray.Count() ? c->playerArray[playerId].displayName : nullptr;
}

// A stored level of 0 means none was set, and the effective class supplies it. The agent must have
// a row in the agent table even when the class answers.
uint32_t CharCliAgentGetLevel(AgentId agent) {
    uint32_t level = Entry(agent).level;
    return level ? level : CharCliAgentGetClassData(agent)->level;
}

uint32_t CharCliAgentGetAppearance(AgentId agent) {
    CharCliContext* c = CharCliContextGet();
    uint32_t classId = EffectiveClass(Resolve(agent));
    uint32_t baseClass = classId & CHAR_CLASS_BASE_MASK;
    if (baseClass == CHAR_CLASS_MONSTER_BASE) {
        // The override counts only when its top byte is set: 0x01000000 is used, 0x00FFFFFF is
        // ignored in favour of the class. It applies only while the effective class is a
        // monster's.
        if (agent < c->agentTable.Count() && (c->agentTable[agent].appearanceOverride >> 24))
            return c->agentTable[agent].appearanceOverride;
        return MonsterClass(classId)->data.appearance[0];
    }
    ASSERT(baseClass == CHAR_CLASS_PLAYER_BASE);
    return CharCliPlayerGetData(classId & ~CHAR_CLASS_BASE_MASK)->appearance[0];
}

uint32_t CharCliAgentGetModelValue(AgentId agent) {
    return Entry(agent).modelValue;
}

uint32_t CharCliAgentGetModelPart(AgentId agent, unsigned id) {
    ASSERT(id < 5);
    return Entry(agent).modelParts[id];
}

uint32_t CharCliAgentGetEquippedItem(AgentId agent, unsigned prop) {
    // Public index to storage slot: the inverse of the view's order.
    static constexpr unsigned kStorage[CHAR_PROPS] = {0, 1, 2, 4, 6, 3, 5, 7, 8};
    if (prop >= CHAR_PROPS) ASSERT_SWITCH(prop);
    // Props 3, 4, 5 and 6 read slots 4, 6, 3 and 5; the others keep their number.
    return Resolve(agent)->props[kStorage[prop]];
}

// Slot 0 serves other kinds as well, so prop0Kind decides whether its value is reported. An agent
// without a character gives 0.
uint32_t CharCliAgentGetBundleItem(AgentId agent) {
    CCharacter* character = CharCliFindCharacter(agent);
    return character && character->prop0Kind == 6 ? character->props[0] : 0;
}

// Start the iterator at 0 and call until it returns false. The id is written for hidden entries
// too, so it means something only after true. With ids 10, 20, 30 and mask 2, the calls give 10,
// then 30, then false.
bool CharCliCharacterEnumCompositeData(AgentId agent, unsigned* iterator, uint32_t* id) {
    CCharacter* character = Resolve(agent);
    uint32_t classId = EffectiveClass(character);
    if ((classId & CHAR_CLASS_BASE_MASK) != CHAR_CLASS_MONSTER_BASE) return false;
    const TArray<uint32_t>* ids = MonsterClass(classId)->compositeIds;
    for (unsigned count = ids ? ids->Count() : 0; *iterator < count;) {
        // Advances before the mask test, so a hidden entry is passed over for good and the next
        // call resumes behind the one returned.
        unsigned index = (*iterator)++;
        *id = (*ids)[index];
        // The mask has 32 bits and repeats: entries 1 and 33 share a bit. The remainder also keeps
        // the shift within the word.
        if (!(character->compositeHideMask & (1u << (index % 32)))) return true;
    }
    return false;
}

unsigned CharCliAgentGetRelation(AgentId agent) {
    CharCliContext* c = CharCliContextGet();
    // Called for its effect: the agent has a row from here on, which the getters using Entry
    // depend on.
    CharCliAgentEntry(agent);
    uint32_t token = AgentGetTeamToken(agent);
    if (token != c->playerTeamToken) {
        if (token == CHAR_TEAM_TOKEN_ANIM) return 2;
        if (token == CHAR_TEAM_TOKEN_NONC || token == CHAR_TEAM_TOKEN_NONN) return 6;
        return 3;
    }
    CCharacter* character = Resolve(agent);
    if (!character->IsPlayer()) {
        // Within the own team, a class with either bit of 0x30 ranks like a player, giving 1.
        // Otherwise 0x200 is tested before 0x100, so flags 0x300 give 6, and 0x110 gives 1.
        uint32_t flags = CharCliAgentGetClassData(agent)->classFlags;
        if (!(flags & 0x30)) {
            if (flags & 0x200) return 6;
            if (flags & 0x100) return 5;
            return 4;
        }
    }
    return 1;
}

// Of the values CharCliAgentGetRelation returns, only 3, a different team with no special token,
// is not friendly.
bool CharCliRelationIsFriendly(unsigned relation) {
    return relation == 1 || relation == 2 || relation == 4 || relation == 5 || relation == 6;
}

// An id beyond the table adds zeroed rows and answers 0, no agent.
AgentId CharCliPlayerGetAgent(uint32_t playerId) {
    ASSERT(!(playerId & CHAR_CLASS_BASE_MASK));
    return CharCliGrowTo(&CharCliContextGet()->playerArray, playerId)->agent;
}

// Never returns null: a player not yet set gets a zeroed row. That growth can move the table, so
// don't hold the pointer across a call for another player.
const CharClassData* CharCliPlayerGetData(uint32_t playerId) {
    ASSERT(!(playerId & CHAR_CLASS_BASE_MASK));
    return &CharCliGrowTo(&CharCliContextGet()->playerArray, playerId)->data;
}

// The override wins for the local player even when that player has no row. An id beyond the table
// gives null, and so does a removed player.
const char16_t* CharCliPlayerGetName(uint32_t playerId) {
    CharCliContext* c = CharCliContextGet();
    if (c->playerNameOverride && playerId == c->localPlayerId) return c->playerNameOverride;
    return playerId < c->playerArray.Count() ? c->playerArray[playerId].displayName : nullptr;
}

const char16_t* CharCliPlayerGetCharName(uint32_t playerId) {
    CharCliContext* c = CharCliContextGet();
    return playerId < c->playerArray.Count() ? c->playerArray[playerId].charName : nullptr;
}

uint32_t CharCliPlayerFindByCharName(const char16_t* name) {
    CharCliContext* c = CharCliContextGet();
    if (!name) return 0;
    // Starts at 1 because 0 is the answer for not found. Removed players have a null name and are
    // skipped; if two share a name, the lower id wins.
    for (uint32_t id = 1; id < c->playerArray.Count(); ++id) {
        if (c->playerArray[id].charName && !StrCmp(c->playerArray[id].charName, name)) return id;
    }
    return 0;
}

bool CharCliIsPvpCharacter() {
    CharCliContext* c = CharCliContextGet();
    return c->localPlayerId && (CharCliPlayerGetData(c->localPlayerId)->classFlags & 0x800);
}

uint32_t CharCliAppearanceEncode(unsigned slot, uint32_t value) {
    return CharDataAppearanceEncode(slot, value);
}

uint32_t CharCliAppearanceDecode(unsigned slot, uint32_t word) {
    return CharDataAppearanceDecode(slot, word);
}

uint32_t CharCliExperienceGetSkillProgress(uint32_t experience, uint32_t* current, uint32_t* next) {
    return CharDataExperienceGetSkillProgress(experience, current, next);
}

void CharCliControlledGetDirection(float direction[2]) {
    const CCharacter* character = CharCliContextGet()->playerControlledChar;
    direction[0] = character ? character->direction[0] : 0;
    direction[1] = character ? character->direction[1] : 0;
}

bool CharCliControlledIsDisabled() {
    const CCharacter* character = CharCliContextGet()->playerControlledChar;
    return character && (character->m_flags & FLAG_DISABLED);
}

// Without a controlled character the request is dropped, not remembered, so it must be repeated
// once there is one.
void CharCliSetHiddenByCamera(bool hidden) {
    if (CCharacter* character = CharCliContextGet()->playerControlledChar)
        character->m_flags =
            hidden ? character->m_flags | FLAG_HIDDEN_BY_CAMERA : character->m_flags & ~FLAG_HIDDEN_BY_CAMERA;
}

bool CharCliControlledIsHiddenByCamera() {
    const CCharacter* character = CharCliContextGet()->playerControlledChar;
    return character && (character->m_flags & FLAG_HIDDEN_BY_CAMERA);
}

bool CharCliControlledRecentlyMoved() {
    const CCharacter* character = CharCliContextGet()->playerControlledChar;
    // A lastMoveTime of 0 means no move was recorded. After a move at 10000 this is true up to
    // 12499 and false from 12500.
    return character && character->lastMoveTime && AgentGetSyncTime() - character->lastMoveTime < 2500;
}

// The index is the bare row number, without the kind bits that a class id carries.
void CharCliMonsterClassSet(uint32_t index, const CharClassData& data, const char16_t* name) {
    if (index >= CHAR_MONSTER_CLASS_LIMIT) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliMonsterClassSet: class %u", index);
        return;
    }
    CharMonsterClass* entry = CharCliGrowTo(&CharCliContextGet()->monsterClassArray, index);
    entry->data = data;
    MemFree(entry->name);
    entry->name = StrDup(name);
    // A class set anew starts without composites, so CharCliMonsterClassSetComposites has to come
    // after this call; ids given earlier are dropped. The list object stays for reuse.
    if (entry->compositeIds) entry->compositeIds->Trunc(0);
}

// Replaces the ids, never appends. A count of 0 leaves an empty list, which enumerates just like a
// missing one.
void CharCliMonsterClassSetComposites(uint32_t index, unsigned count, const uint32_t* ids) {
    if (index >= CHAR_MONSTER_CLASS_LIMIT) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliMonsterClassSetComposites: class %u", index);
        return;
    }
    CharMonsterClass* entry = CharCliGrowTo(&CharCliContextGet()->monsterClassArray, index);
    if (!entry->compositeIds) entry->compositeIds = new TArray<uint32_t>;
    entry->compositeIds->Trunc(0);
    for (unsigned i = 0; i < count; ++i)
        entry->compositeIds->Add(ids[i]);
}

void CharCliPlayerSetName(uint32_t playerId, const char16_t* name) {
    if (!CharCliCheckPlayer("CharCliPlayerSetName", playerId) || !CheckName("CharCliPlayerSetName", playerId, name))
        return;
    CharPlayer* player = CharCliGrowTo(&CharCliContextGet()->playerArray, playerId);
    // Only the names are known at this stage: agent and class data are cleared until
    // CharCliPlayerSet supplies them. The group and title values stay.
    player->agent = 0;
    player->data = {};
    SetPlayerNames(player, name);
}

void CharCliPlayerSet(uint32_t playerId, AgentId agent, const CharClassData& data, const char16_t* name) {
    if (!CharCliCheckPlayer("CharCliPlayerSet", playerId) || !CheckName("CharCliPlayerSet", playerId, name)) return;
    // Agent 0 is allowed here, for a player without an agent, so CharCliCheckAgent would be too
    // strict.
    if (agent >= AGENT_ID_LIMIT) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliPlayerSet: player %u agent %u", playerId, agent);
        return;
    }
    CharPlayer* player = CharCliGrowTo(&CharCliContextGet()->playerArray, playerId);
    player->agent = agent;
    player->data = data;
    // Set on the table's copy for every player, whatever flags came in.
    player->data.classFlags |= 0x8;
    SetPlayerNames(player, name);
    if (agent) AvCharSetProfessions(agent, data.primaryProfession, data.secondaryProfession);
}

void CharCliPlayerRemove(uint32_t playerId) {
    if (!CharCliCheckPlayer("CharCliPlayerRemove", playerId)) return;
    CharCliContext* c = CharCliContextGet();
    if (playerId >= c->playerArray.Count()) return;
    // Has to precede FreePlayer, which zeroes the agent id needed here. The row itself stays,
    // since removing it would shift the ids of later players.
    if (c->playerArray[playerId].agent) CharCliAgentRemoveDisplay(c->playerArray[playerId].agent);
    FreePlayer(&c->playerArray[playerId]);
}

// Stored for any agent, but CharCliAgentGetAppearance reads it only for monster classes. Setting 0
// brings back the class's appearance.
void CharCliAgentSetAppearance(AgentId agent, uint32_t appearance) {
    if (!CharCliCheckAgent("CharCliAgentSetAppearance", agent)) return;
    CharCliAgentEntry(agent)->appearanceOverride = appearance;
}

void CharCliAgentSetName(AgentId agent, const char16_t* name) {
    if (!CharCliCheckAgent("CharCliAgentSetName", agent)) return;
    CharCliContext* c = CharCliContextGet();
    // Compared before the old name is freed below. An agent's first name counts as a change.
    bool changed =
        agent >= c->agentTable.Count() || !c->agentTable[agent].name || StrCmp(c->agentTable[agent].name, name);
    CharAgentEntry* entry = CharCliAgentEntry(agent);
    MemFree(entry->name);
    entry->name = StrDup(name);
    // Only displayed agents are announced. The message carries the row's own string, not a copy.
    if (changed && CharCliAgentHasDisplay(agent)) {
        CharAgentNameMsg msg = {agent, entry->name};
        FrameBroadcastMsg(UI_MSG_AGENT_NAME, &msg, nullptr);
    }
}

void CharCliAgentAddDisplay(AgentId agent, uint32_t teamToken, uint32_t classId) {
    if (!CharCliCheckAgent("CharCliAgentAddDisplay", agent)) return;
    unsigned index;
    // A repeated call keeps the first team token and class; changing them takes a removal first.
    // On a miss, index is the sorted place for the new record.
    if (FindDisplay(agent, &index)) return;
    *CharCliContextGet()->displaySortArray.InsertAt(index) = {agent, teamToken, classId};
    if (MissionCliGetMap() != MISSION_MAP_GAME) return;
    // Party id 0 ends the list; a team may have several parties, and the agent joins each.
    for (unsigned n = 0; uint32_t party = MissionCliGetTeamPartyId(teamToken, n); ++n)
        PartyCliAddMinion(party, agent);
}

void CharCliAgentRemoveDisplay(AgentId agent) {
    CharCliContext* c = CharCliContextGet();
    unsigned index;
    if (const CharDisplay* display = FindDisplay(agent, &index)) {
        if (MissionCliGetMap() == MISSION_MAP_GAME) {
            // Uses the token recorded when the display was added, so the agent leaves the parties
            // of the team it joined even if its token has changed since. The record must be read
            // before DeleteOrdered below.
            for (unsigned n = 0; uint32_t party = MissionCliGetTeamPartyId(display->teamToken, n); ++n)
                PartyCliRemoveMinion(party, agent);
        }
        c->displaySortArray.DeleteOrdered(index);
    }
    AvCharDataReset(agent);
    // Runs even if the agent had no display. Zeroing the row keeps a later agent with the same id
    // from inheriting name, level or appearance.
    if (agent < c->agentTable.Count()) {
        MemFree(c->agentTable[agent].name);
        c->agentTable[agent] = {};
    }
    if (c->henchmanSortArray.FindSorted(agent, &index)) {
        c->henchmanSortArray.DeleteOrdered(index);
        FrameBroadcastMsg(UI_MSG_HENCHMAN_REMOVED, &agent, nullptr);
    }
}

// Null withdraws the override. The old string is freed before the copy, so don't pass the pointer
// from CharCliGetPlayerNameOverride.
void CharCliSetPlayerNameOverride(const char16_t* name) {
    CharCliContext* c = CharCliContextGet();
    MemFree(c->playerNameOverride);
    c->playerNameOverride = name ? StrDup(name) : nullptr;
}

void CharCliSetLocalPlayerId(uint32_t playerId) {
    if (!CharCliCheckPlayer("CharCliSetLocalPlayerId", playerId)) return;
    CharCliContextGet()->localPlayerId = playerId;
}

void CharCliSetPlayerTeamToken(uint32_t token) {
    CharCliContextGet()->playerTeamToken = token;
}

// Goes by the class recorded with the display, not the character's current one, so the agent's
// object is not needed. The agent must be displayed and its recorded class must be a monster's.
const CharMonsterClass* CharCliAgentGetMonsterClass(AgentId agent) {
    const CharDisplay* display = FindDisplay(agent, nullptr);
    ASSERT(display);
    ASSERT(display->agent == agent);
    uint32_t baseClass = display->classId & CHAR_CLASS_BASE_MASK;
    ASSERT(baseClass == CHAR_CLASS_MONSTER_BASE);
    return MonsterClass(display->classId);
}

uint32_t CharCliAgentGetModelPartExtra(AgentId agent, unsigned id) {
    ASSERT(id < 5);
    return Entry(agent).modelPartExtras[id];
}

const char16_t* CharCliPlayerGetCharNameRaw(uint32_t playerId) {
    return CharCliPlayerGetCharName(playerId);
}

uint32_t CharCliPlayerGetTitleValue(uint32_t playerId) {
    CharCliContext* c = CharCliContextGet();
    return playerId < c->playerArray.Count() ? c->playerArray[playerId].titleValue : 0;
}

// The string stays owned by the context and is valid until the next CharCliSetPlayerNameOverride;
// null means no override.
const char16_t* CharCliGetPlayerNameOverride() {
    return CharCliContextGet()->playerNameOverride;
}

uint32_t CharCliControlledGetBundleItem() {
    const CCharacter* character = CharCliContextGet()->playerControlledChar;
    return character ? CharCliAgentGetBundleItem(character->m_agent) : 0;
}
