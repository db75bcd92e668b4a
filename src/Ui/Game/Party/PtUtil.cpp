// The party utilities: mission rules of the party windows, member counts, the selection record and the invite and
// remove rules with their requests.
#include "AgentView/AgentView.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCli.h"
#include "Net/Cli/NetGameClient.h"
#include "Party/Cli/PartyCli.h"
#include "Ui/Game/Party/PtLocal.h"

namespace {

// One bit per mission type, tested by PtUtilHasStartButton: bits 0, 1, 4 to 9, 11, 12 and 15 are
// set.
constexpr uint32_t START_BUTTON_TYPES = 0x9BF3;
constexpr uint32_t MISSION_TYPE_BATTLE = 4, MISSION_TYPE_BATTLE_2 = 15;
// Exclusive bound for both halves of a packed hero selection, so 0xFFFF itself is refused too.
constexpr uint32_t ID_LIMIT = 0xFFFF;
constexpr unsigned LANGUAGE_TERRITORY = 2;
// Maps a list position to a mode; position 0 is mode 1 and mode 0 sits at position 2. No mode
// appears twice, so the reverse search has one answer.
constexpr uint32_t SEARCH_MODE_ORDER[PT_SEARCH_MODES] = {1, 2, 0, 4, 3};
// Indexed by mode, not by list position.
constexpr TextStringId SEARCH_MODE_TEXTS[PT_SEARCH_MODES] = {57782, 57784, 57785, 57786, 57833};
constexpr TextStringId TEXT_SEARCH_MODE_UNKNOWN = 100298;

// Shared by the registration and the test below, so a message added here is both received and
// recognised.
const unsigned PARTY_MSGS[] = {UI_MSG_PARTY_HENCHMAN_ENTRY_ADDED, UI_MSG_PARTY_HENCHMAN_ENTRY_REMOVED,
                               UI_MSG_PARTY_HENCHMEN_CLEARED,     UI_MSG_PARTY_HERO_ADDED,
                               UI_MSG_PARTY_HERO_REMOVED,         UI_MSG_PARTY_PLAYER_ADDED,
                               UI_MSG_PARTY_PLAYER_REMOVED,       UI_MSG_PARTY_SEARCH_DESCRIPTION};

bool InvitedOut(uint32_t playerId) {
    TArray<uint32_t> parties;
    PartyCliCollectInvitesOut(&parties);
    for (unsigned i = 0; i < parties.Count(); ++i)
        if (PartyCliFindPlayer(parties[i], playerId, nullptr)) return true;
    return false;
}

} // namespace

const MissionClientData& PtUtilMission() {
    // The function returns a reference, so the fallback needs storage that outlives the call.
    // Callers can read fields without a null check when the mission has no client data.
    static const MissionClientData none = {};
    const MissionClientData* data = ConstMissionGetClientData(MissionCliGetMissionId());
    return data ? *data : none;
}

uint32_t PtUtilClassFlags(uint32_t agentId) {
    // The server may name a displayed agent it has not created, or has removed.
    if (!CharCliAgentHasDisplay(agentId) || !CharCliFindCharacter(agentId)) return 0;
    const CharClassData* data = CharCliAgentGetClassData(agentId);
    return data ? data->classFlags : 0;
}

unsigned PtSend(FrameId frame, unsigned msg, const void* data) {
    // Stays 0 when the receiver writes no answer.
    unsigned answer = 0;
    FrameSendMsg(frame, msg, (void*)data, &answer);
    return answer;
}

bool PtUtilPartyWindowEnabled() {
    return !(PtUtilMission().flags & PT_MISSION_PARTY_DISABLED);
}

bool PtUtilHasStartButton() {
    const MissionClientData& mission = PtUtilMission();
    // The range test comes first because shifting a 32-bit value by 32 or more is undefined. Type
    // 4 gives 0x9BF3 >> 4 = 0x9BF, low bit set; type 2 gives 0x26FC, low bit clear.
    return mission.type < 32 && (START_BUTTON_TYPES >> mission.type & 1) && !(mission.flags & PT_MISSION_NO_START);
}

bool PtUtilIsBattleOutpost() {
    uint32_t type = PtUtilMission().type;
    return (type == MISSION_TYPE_BATTLE || type == MISSION_TYPE_BATTLE_2) && MissionCliGetMap() == MISSION_MAP_OUTPOST;
}

unsigned PtUtilGetMemberCountNoHeroes(uint32_t partyId) {
    return PartyCliGetPlayerCount(partyId) + PartyCliGetHenchmanCount(partyId) + PartyCliGetExtraCount(partyId);
}

unsigned PtUtilGetMemberCount(uint32_t partyId) {
    return PtUtilGetMemberCountNoHeroes(partyId) + PartyCliGetHeroCount(partyId);
}

bool PtUtilInvitationsPending() {
    TArray<uint32_t> in, out;
    PartyCliCollectInvitesIn(&in);
    PartyCliCollectInvitesOut(&out);
    return in.Count() || out.Count();
}

unsigned PtUtilGetMaxPartySize() {
    return PtUtilMission().partyMax;
}

bool PtUtilIsPartyMsg(unsigned msgId) {
    for (unsigned msg : PARTY_MSGS)
        if (msg == msgId) return true;
    return false;
}

void PtUtilRegisterPartyMsgs(FrameId frame) {
    for (unsigned msg : PARTY_MSGS)
        FrameRegisterMsg(frame, msg);
}

// Puts the player in the high half and the hero's agent in the low half: player 3 with agent 0x12
// becomes 0x00030012. The asserts keep a large agent id from spilling into the player's bits.
uint32_t PtUtilPackHeroSelection(uint32_t playerId, uint32_t heroAgentId) {
    ASSERT_TEXT(playerId < ID_LIMIT, "playerId < 0xFFFF");
    ASSERT_TEXT(heroAgentId < ID_LIMIT, "heroAgentId < 0xFFFF");
    return playerId << 16 | heroAgentId;
}

void PtUtilUnpackHeroSelection(uint32_t packed, uint32_t* playerId, uint32_t* heroAgentId) {
    *playerId = packed >> 16;
    *heroAgentId = packed & 0xFFFF;
}

bool PtUtilCanInvite(uint32_t agentId, uint32_t* playerId) {
    uint32_t player = AvGetPlayerNumber(agentId);
    // Written before the verdict, so the caller gets the number even when the answer is false; 0
    // means the agent is no player and the henchman rule applies.
    if (playerId) *playerId = player;
    if (player) return !PartyCliFindPlayer(0, player, nullptr) && !InvitedOut(player);
    return AvIsHenchman(agentId) && !PartyCliFindHenchman(0, agentId, nullptr);
}

bool PtUtilCanRemove(const PtSelection& selection) {
    if (!selection.valid) return false;
    switch (selection.memberType) {
    // A hero's id is the packed pair, so its high half is the owner. Heroes are judged by owner
    // alone, whether or not the party is formed.
    case MEMBER_TYPE_HERO: return selection.id >> 16 == MissionCliGetPlayerId();
    case MEMBER_TYPE_PLAYER: return selection.id != MissionCliGetPlayerId() && PartyCliIsPartyFormed();
    }
    // Member types without a case above depend on the party being formed.
    return PartyCliIsPartyFormed();
}

unsigned PtUtilRemoveSelection(const PtSelection& selection) {
    if (!selection.valid) return 0;
    // The meaning of the id follows the member type: an agent, a packed owner and agent, a party
    // or a player. The result is 1 once a request was made.
    switch (selection.memberType) {
    case MEMBER_TYPE_HENCHMAN:
        ASSERT_TEXT(selection.id, "selection.agentId");
        PartyCliKickHenchman(selection.id);
        return 1;
    case MEMBER_TYPE_HERO: {
        uint32_t playerId, agentId;
        PtUtilUnpackHeroSelection(selection.id, &playerId, &agentId);
        ASSERT_TEXT(playerId >= 1, "playerId");
        ASSERT_TEXT(agentId, "heroAgentId");
        // Same owner rule as PtUtilCanRemove, but fatal here, so callers must have asked first.
        ASSERT(playerId == MissionCliGetPlayerId());
        // The remove request takes the entry's hero value, not the agent id held in the selection,
        // hence the lookup.
        const HeroEntry* hero = CharCliHeroGetByAgent(agentId);
        ASSERT_TEXT(hero, "charHero");
        CharCliHeroRemove(hero->hero);
        return 1;
    }
    case MEMBER_TYPE_INVITE_OUT:
        ASSERT_TEXT(selection.id, "selection.partyId");
        PartyCliCancelInvite(selection.id);
        return 1;
    case MEMBER_TYPE_PLAYER:
        ASSERT_TEXT(selection.id, "selection.playerId");
        PartyCliKickPlayer(selection.id);
        return 1;
    }
    return 0;
}

bool PtUtilIsLanguageTerritory() {
    return NetGameClientGetTerritory() == LANGUAGE_TERRITORY;
}

uint32_t PtUtilGetSearchModeByIndex(unsigned index) {
    // The out-of-range answer is itself no valid mode, so PtUtilGetSearchModeText turns it into
    // the unknown text.
    return index < PT_SEARCH_MODES ? SEARCH_MODE_ORDER[index] : PT_SEARCH_MODES;
}

// Inverse of PtUtilGetSearchModeByIndex: mode 4 is found at index 3, and an unknown mode gives -1.
int PtUtilGetSearchModeIndex(uint32_t mode) {
    for (unsigned i = 0; i < PT_SEARCH_MODES; ++i)
        if (SEARCH_MODE_ORDER[i] == mode) return (int)i;
    return -1;
}

TextStringId PtUtilGetSearchModeText(uint32_t mode) {
    return mode < PT_SEARCH_MODES ? SEARCH_MODE_TEXTS[mode] : TEXT_SEARCH_MODE_UNKNOWN;
}

void PtUtilRefuse(unsigned msgId, const char* what, uint32_t value) {
    LogMsgA(LOG_TYPE_ERROR, "Party: message %#x refused: %s %u", msgId, what, value);
}
