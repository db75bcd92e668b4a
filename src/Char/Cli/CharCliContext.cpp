/*
 * Creates, resets and destroys the character client's context, the one object that holds its
 * state, kept in a property slot and fetched through CharCliContextGet. CharCliRegister installs
 * the create and destroy callbacks and has the related client modules register theirs. Between the
 * two, CharCliContextReset clears session state while the object stays in place; the mission
 * client reaches it through the small interface object near the end. A new field usually needs
 * thought in all three: its growth step at creation, its clearing at reset and its release at
 * destruction.
 */
#include <cmath>
#include <new>

#include "Account/Cli/AccountCli.h"
#include "AgentView/AgentView.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Char/Cli/CharCliLocal.h"
#include "Cinematic/Cli/CinematicCli.h"
#include "Comm/CommCli.h"
#include "Engine/Sound/Snd.h"
#include "Gadget/Cli/GadgetCli.h"
#include "Guild/Cli/GuildCli.h"
#include "Item/Cli/ItemCli.h"
#include "Mission/Cli/MissionCli.h"
#include "Party/Cli/PartyCli.h"
#include "Trade/Cli/TradeCli.h"

namespace {

// Infinity differs from any finite coordinate by infinity, so a comparison with this point finds
// movement without a separate flag for "no position yet".
constexpr CharMapPoint kPointForgotten = {INFINITY, INFINITY, 0, 0};

// The fade needs the handle, so it is requested before the handle is closed. The caller drops the
// closed handle from the list afterwards or goes on to destroy the list.
void StopSound(HSound sound) {
    SndFadeOut(sound, 500);
    HandleClose(sound);
}

} // namespace

// The caller may use the result without testing it. It belongs to the property slot and must not
// be freed.
CharCliContext* CharCliContextGet() {
    CharCliContext* context = (CharCliContext*)PropGet(PROP_SLOT_CHAR);
    ASSERT(context); // the character client runs on a thread with an event context
    return context;
}

void* CharCliContextCreate() {
    // Allocated and constructed in two steps, so destruction has to run the destructor by hand and
    // then free the memory.
    CharCliContext* c = new (ALLOC(sizeof(CharCliContext))) CharCliContext();
    c->accumText.SetGrowthStep(128);
    c->accumDialogText.SetGrowthStep(128);
    // Taken by reference; a copy would receive the growth step and be thrown away.
    for (TArray<uint32_t>& list : c->accumIntList)
        list.SetGrowthStep(64);
    c->accumMissionRewards.SetGrowthStep(8);
    c->accumScoreData.SetGrowthStep(64);
    c->agentPoolArray.SetGrowthStep(4);
    c->displaySortArray.SetGrowthStep(21);
    c->partyFlagPoint = kPointForgotten;
    c->attribStateArray.SetGrowthStep(1);
    c->reserve[0].SetGrowthStep(16);
    c->reserve[1].SetGrowthStep(64);
    c->reserve[2].SetGrowthStep(64);
    c->bundleTextList.SetGrowthStep(32);
    c->buffTable.SetGrowthStep(7);
    c->challengeCompleteBits.SetGrowthStep(64);
    c->challengeSortArray.SetGrowthStep(4);
    c->pendingDownloadList.SetGrowthStep(64);
    c->missionEntrySortArray.SetGrowthStep(21);
    c->henchmanSortArray.SetGrowthStep(64);
    c->heroEntries.SetGrowthStep(7);
    c->heroPool.SetGrowthStep(2);
    c->mapBits.SetGrowthStep(64);
    c->effectList.SetGrowthStep(32);
    for (TBitArray& bits : c->missionBits)
        bits.SetGrowthStep(64);
    c->unlockBits.SetGrowthStep(64);
    c->moraleTable.SetGrowthStep(8);
    c->lastSentPosition = kPointForgotten;
    c->petTable.SetGrowthStep(9);
    c->professionSortArray.SetGrowthStep(12);
    c->skillAdrenalineUpdateArray.SetGrowthStep(64);
    c->hotKeyStateArray.SetGrowthStep(1);
    c->skillInventory.ownedSkills.SetGrowthStep(64);
    c->skillInventory.inventoryCountSortArray.SetGrowthStep(64);
    c->skillInventory.skillList.SetGrowthStep(32);
    c->soundList.SetGrowthStep(64);
    c->agentTable.SetGrowthStep(4);
    c->reserveList.SetGrowthStep(8);
    c->mapMarkerArray.SetGrowthStep(6);
    c->monsterClassArray.SetGrowthStep(5);
    c->playerArray.SetGrowthStep(3);
    c->titleArray.SetGrowthStep(6);
    c->titleTrackArray.SetGrowthStep(21);
    c->completionBits.SetGrowthStep(64);
    // From here on, agents of this definition are made by CharCliCreateCharacter.
    AgentDefSetFactory(CHAR_AGENT_DEF, CharCliCreateCharacter);
    return c;
}

// Empties the existing context instead of replacing it, so pointers to the context stay good while
// pointers into its lists do not. Title tracks are released by their own function, which is called
// at destruction and not here.
void CharCliContextReset() {
    CharCliContext* c = CharCliContextGet();
    c->accumText.Trunc(0);
    c->accumDialogText.Trunc(0);
    for (TArray<uint32_t>& list : c->accumIntList)
        list.Trunc(0);
    c->accumMapInitData.Trunc(0);
    // The dimensions and the offset describe the collected map data, so they are cleared along
    // with it.
    c->accumMapInitDims[0] = c->accumMapInitDims[1] = 0;
    c->accumMapInitOffset = 0;
    c->accumMissionRewards.Free();
    c->accumScoreData.Free();
    c->agentPoolArray.Free();
    c->partyFlagPoint = kPointForgotten;
    CharCliAttribStatesFree(c);
    for (TArray<uint32_t>& list : c->reserve)
        list.Trunc(0);
    c->reserveCounter = 0;
    CharCliBundleTextsFree(c);
    CharCliBuffsFree(c);
    CharCliQuestsFree(c);
    c->clientFlags = 0;
    c->pendingDownloadList.Free();
    // Every staged emote value, not four of five: a value left over would reach the next session's events.
    MemZero(c->pendingEmote, sizeof c->pendingEmote);
    c->henchmanSortArray.Free();
    c->effectList.Free();
    c->moraleTable.Free();
    // A skill left waiting here would be credited with the first health change of the next
    // session.
    c->pendingEffectSkill = 0;
    c->pendingStat = 0;
    c->localPlayerId = 0;
    // With this null, the commands guarded by a controlled character send nothing until a new one
    // is set.
    c->playerControlledChar = nullptr;
    c->partySizeLimit = 0;
    c->serverValueA = 0;
    c->serverValueB = 0;
    c->ownAgent = 0;
    c->playerTeamToken = 0;
    MemFree(c->playerNameOverride);
    // Cleared because both a later reset and CharCliContextDestroy free this pointer again.
    c->playerNameOverride = nullptr;
    // Infinite x and y are enough to force the next position report; the plane can keep its old
    // value.
    c->lastSentPosition.x = c->lastSentPosition.y = INFINITY;
    CharCliPetsFree(c);
    CharCliScoresFree(c);
    CharCliObserverReset(c);
    c->professionSortArray.Free();
    c->skillAdrenalineUpdateArray.Free();
    CharCliHotKeyStatesFree(c);
    c->skillInventory.ownedSkills.Trunc(0);
    c->skillInventory.inventoryCountSortArray.Trunc(0);
    c->skillInventory.skillList.Trunc(0);
    // The sounds must be faded and closed before the list is cut, which would lose the handles.
    for (unsigned i = 0; i < c->soundList.Count(); ++i)
        StopSound(c->soundList[i]);
    c->soundList.Trunc(0);
    MemZero(c->stat, sizeof c->stat);
    // All four faction values: the last one must not carry over into the next session either.
    MemZero(c->factionPoints, sizeof c->factionPoints);
    c->equipDisplayFlags = 0;
    c->reserveList.Free();
    CharCliMapMarkersFree(c);
    CharCliTablesFree(c);
    CharCliTitlesFree(c);
    c->effectSummary[0] = c->effectSummary[1] = 0;
    c->transactionAgent = 0;
    c->transactionAgentValid = 0;
}

// Works on the pointer it is handed and passes it to each helper, so it does not have to fetch the
// context that is being taken down. The helpers come first, as they still need the lists that the
// destructor ends.
void CharCliContextDestroy(void* value) {
    CharCliContext* c = (CharCliContext*)value;
    for (unsigned i = 0; i < c->soundList.Count(); ++i)
        StopSound(c->soundList[i]);
    MemFree(c->playerNameOverride);
    CharCliTablesFree(c);
    CharCliAttribStatesFree(c);
    CharCliHotKeyStatesFree(c);
    CharCliObserverReset(c);
    CharCliBuffsFree(c);
    CharCliQuestsFree(c);
    CharCliMapMarkersFree(c);
    CharCliTitlesFree(c);
    CharCliTitleTracksFree(c);
    CharCliPetsFree(c);
    CharCliScoresFree(c);
    CharCliBundleTextsFree(c);
    // The agents' own teardown deletes their characters; those still listed are unlinked with the list.
    while (CCharacter* character = c->charList.Head())
        c->charList.DeleteNode(character);
    // Pairs with the placement new in CharCliContextCreate: destructor first, then the memory.
    c->~CharCliContext();
    MemFree(c);
}

namespace {

// The parts of leaving a game and the game music that the mission client asks of the modules of this library.
class CMissionCliClients final : public IMissionCliClients {
public:
    void ResetCinematic() override { CinematicCliReset(); }
    void ResetComm() override { CommCliClear(); }
    // Resets the context of the thread that calls it, since the lookup goes through
    // CharCliContextGet.
    void ResetChar() override { CharCliContextReset(); }
    void SetMusicState(uint32_t value) override { AvSetMusicPiece(value); }
};

// Has no data members, so one static object serves every caller and the pointer handed out stays
// valid while the program runs.
CMissionCliClients s_missionClients;

} // namespace

IMissionCliClients* CharCliGetMissionClients() {
    return &s_missionClients;
}

// Registers the callbacks and creates no context itself. Both callbacks use the same slot that
// CharCliContextGet reads.
void CharCliRegister() {
    PropRegisterCreate(PROP_SLOT_CHAR, CharCliContextCreate);
    PropRegisterDestroy(PROP_SLOT_CHAR, CharCliContextDestroy);
    AccountCliRegisterContext();
    CinematicCliRegister();
    GadgetCliRegisterContext();
    GuildCliRegisterContext();
    ItemCliRegisterContext();
    MissionCliRegisterContext();
    PartyCliRegisterContext();
    TradeCliRegisterContext();
}
