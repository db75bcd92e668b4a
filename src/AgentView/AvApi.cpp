/*
 * Keeps the world views of agents behind free functions that name an agent by id. One
 * heap-allocated context, s_av, holds the view manager and state that the subsystems share. A call
 * looks the view up through the manager and then hands the work to the manager, the view, or a
 * gadget or item routine. AvInit has to come first and AvShutdown last; entry points that may run
 * outside that span test s_av. AvUpdate advances the state by a time step, and AvGetModels
 * collects what there is to draw. When an agent has no view, some calls assert and others do
 * nothing or answer 0.
 */
#include <cmath>

#include "AgentView/AvChar.h"
#include "AgentView/AvObject.h"
#include "AgentView/AvServices.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Composite/Composite.h"
#include "Const/ConstStore.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"

namespace IAgentView {
// Null before AvInit and again after AvShutdown, so it also tells whether the view layer is up.
Context* s_av;
}

using namespace IAgentView;

// The id itself travels in the pointer argument. A receiver has to cast it back to an id and must
// not dereference it.
static void BroadcastAgent(unsigned msgId, AgentId agent) {
    FrameBroadcastMsg(msgId, (const void*)(uintptr_t)agent, nullptr);
}

// Must not run again until AvShutdown has set s_av back to null. The pointer is stored before the
// first subsystem starts, so their init code can already reach the shared context.
void AvInit() {
    ASSERT(!s_av);
    // Zeroed first: the block pools start as zero words.
    s_av = new (ALLOCZERO(sizeof(Context))) Context;
    ManagerInit();
    AvMapInit();
    AvDecalInit();
    AvFootprintInit();
    AvShadowInit();
    CharViewInit();
    AvSelectInit();
    AvSoundInit();
    AvMusicCueInit();
    AvTriggerReset();
}

// Views are cleared first, while the subsystems they draw on still stand. The subsystems then
// close roughly in the reverse of the order AvInit started them, with the manager last.
void AvShutdown() {
    AgentClearAll(true);
    s_av->actionPoints.Free();
    s_av->actionDirections.Free();
    AvGhostShutdown();
    AvStreakShutdown();
    AvProjShutdown();
    AvMusicCueShutdown();
    AvSoundShutdown();
    AvTriggerShutdown();
    AvSelectShutdown();
    AvFlagShutdown();
    AvItemShutdown();
    CharViewShutdown();
    AvMannequinShutdown();
    AnimDataShutdown();
    AvGadgetShutdown();
    AvShadowShutdown();
    AvFootprintShutdown();
    AvDecalShutdown();
    AvMapShutdown();
    AvCharRecordPoolsFree();
    ManagerShutdown();
    // The context was built by placement new in raw memory, so its destructor has to be called by
    // hand before the block is freed.
    s_av->~Context();
    FREE(s_av);
    s_av = nullptr;
}

void AvUpdate(float elapsed) {
    // A zero step skips the polling calls as well as the timed ones.
    if (elapsed == 0) return;
    CharViewPollPendingGhosts();
    AvDecalUpdate(elapsed);
    AvMusicUpdate(elapsed);
    AvTriggerAdvance(elapsed);
    ManagerUpdate(elapsed);
    // Runs after ManagerUpdate, so it works with the views as this step has left them.
    AvSoundFollowAgents();
    AvSelectUpdate(elapsed);
    AvShadowTransitionUpdate();
}

// first and count mark out the part of the array that ManagerGetModels added: footprints and
// ghosts lie before it, projectiles and streaks after it. With 3 models in the array before the
// manager's call and 10 after it, first is 3 and count is 7, whatever the later calls append.
// Moving a collector across the manager's call changes which models fall in that range.
void AvGetModels(float elapsed, TArray<HGrModel>* models, unsigned* first, unsigned* count) {
    CompositeProcessPending();
    AvShadowProximityUpdate(s_av->manager.cameraAgent);
    AvFootprintCollect(models);
    AvGhostUpdateAll(elapsed, models);
    *first = models->Count();
    ManagerGetModels(elapsed, models);
    *count = models->Count() - *first;
    AvProjUpdateAll(elapsed, models);
    AvStreakUpdateAll(elapsed, models);
}

void AvLogSaved() {
    LogMsg(LOG_TYPE_ERROR, u"AgentView log saved to disk");
}

// A creator may hand back null, in which case the manager is left as it was and the caller is not
// told.
static void AddCreated(CAgentView* view) {
    if (!view) return;
    ManagerAddView(view);
}

void AvCreateCharView(AgentId agent, uint32_t charClass) {
    AvCreateCharViewEx(agent, charClass, 0);
}

// The view joins the manager before selection is told and the message goes out, so a receiver that
// looks the agent up can find it. Both steps also run when no view was created, so a receiver
// still has to check its lookup.
void AvCreateCharViewEx(AgentId agent, uint32_t charClass, uint32_t option) {
    AddCreated(CharViewCreate(agent, charClass, AvCharCliAgentGetRelation(agent), option));
    AvSelectOnCharViewCreated(agent);
    BroadcastAgent(UI_MSG_AGENT_VIEW_CREATED, agent);
}

// The view is gone by the time the message is sent. The message goes out even if the agent had no
// character view.
void AvRemoveCharView(AgentId agent) {
    if (CAgentView* view = ManagerFindChar(agent)) ManagerRemoveView(view);
    BroadcastAgent(UI_MSG_AGENT_VIEW_REMOVED, agent);
}

// The agent must not have a view of any type yet, whereas AvCreateItemView replaces one.
void AvCreateGadgetView(AgentId agent, uint32_t gadget) {
    ASSERT(!ManagerFindAgent(agent));
    AddCreated(AvGadgetCreate(agent, gadget));
}

void AvRemoveGadgetView(AgentId agent) {
    CAgentView* ptr = ManagerFindGadget(agent);
    ASSERT(ptr);
    ManagerRemoveView(ptr);
}

void AvCreateItemView(AgentId agent, uint32_t item) {
    // An agent has one view at a time, so a view still held under this id has to go before the
    // item's view is added.
    if (CAgentView* view = ManagerFindAgent(agent)) {
        LogMsgA(LOG_TYPE_ERROR, "Agentview type %d replaced by item", (int)view->m_type);
        ManagerRemoveView(view);
    }
    AddCreated(AvItemCreate(agent, item));
}

// For calls that require a view. Queries that accept an agent without one, such as AvGetType, do
// their own lookup.
static CAgentView* Existing(AgentId agent) {
    CAgentView* ptr = ManagerFindAgent(agent);
    ASSERT(ptr);
    return ptr;
}

// A view alone is not enough: it can be present while AgentIsValid refuses the agent, and then the
// answer is false.
bool AvValidate(AgentId agent) {
    return ManagerFindAgent(agent) && AgentIsValid(agent);
}

uint32_t AvGetType(AgentId agent) {
    CAgentView* view = ManagerFindAgent(agent);
    return view ? view->m_type : 0;
}

void AvGetPosition(AvPoint* point, AgentId agent) {
    *point = Existing(agent)->m_position;
}

void AvGetFacing(float facing[2], AgentId agent) {
    CAgentView* view = Existing(agent);
    facing[0] = view->m_facing[0];
    facing[1] = view->m_facing[1];
}

float AvGetHeight(AgentId agent) {
    return Existing(agent)->m_size[1][1];
}

void AvGetVelocity(float velocity[3], AgentId agent) {
    Existing(agent)->GetVelocity(velocity);
}

bool AvMatchFilter(AgentId agent, uint32_t mask) {
    CAgentView* view = ManagerFindAgent(agent);
    // MatchFilter needs somewhere to write its penalty; only the yes or no matters here.
    float penalty;
    return view && view->MatchFilter(mask, &penalty);
}

void AvEnumViews(uint32_t mask, TArray<AgentId>* agents) {
    ManagerEnumViews(mask, agents);
}

void AvEnumViewsInRect(const float rect[4], uint32_t mask, TArray<AgentId>* agents) {
    ManagerEnumViewsInRect({rect[0], rect[1], rect[2], rect[3]}, mask, agents);
}

AgentId AvPick(uint32_t mask, const float screen[2]) {
    CAgentView* view = ManagerPick(mask, screen);
    return view ? view->m_agent : 0;
}

void AvSetOpacityLevel(AgentId agent, unsigned level) {
    Existing(agent)->SetOpacityLevel(level);
}

// The flags are cleared while the array still lists the views. Truncating first would leave views
// marked as hovered with nothing left to find them by.
void AvClearHover() {
    TArray<CAgentView*>& hover = s_av->manager.hoverArray;
    for (unsigned i = 0; i < hover.Count(); ++i)
        hover[i]->m_flags &= ~AV_FLAG_HOVER;
    hover.Trunc(0);
}

// The pointer leads into the footprints' own array, so the caller must not free it or keep it past
// a change to that array. Both dimensions are zeroed before the checks, so a null result comes
// with a size of 0 by 0.
const uint16_t* AvGetVisitGrid(uint32_t dims[2]) {
    dims[0] = dims[1] = 0;
    if (!s_av || !s_av->footprints.visits.Count()) return nullptr;
    dims[0] = s_av->footprints.visitDims[0];
    dims[1] = s_av->footprints.visitDims[1];
    return s_av->footprints.visits.Ptr();
}

// The server can name an observed agent or marker while no map shows views.
void AvSetPlayerAgent(AgentId agent) {
    if (!s_av) return;
    ManagerSetPlayerAgent(agent);
    BroadcastAgent(UI_MSG_CAMERA_AGENT_SET, agent);
}

void AvObserveMarker(uint32_t marker) {
    if (!s_av) return;
    // Done before the manager switches to the marker, while cameraAgent still names the agent
    // followed until now.
    if (CAgentView* view = ManagerFindChar(s_av->manager.cameraAgent)) CharViewSetCameraAgent(view, false);
    ManagerSetObservedMarker(marker);
    const CharMapMarkerInfo* result = AvCharCliGetMapMarker(marker);
    if (!result) return; // the marker came from the server
    // Word 0 is the marker id and words 1 to 4 are its point. The array is local, so its address
    // is good only until this function returns.
    const uint32_t record[5] = {marker, result->point[0], result->point[1], result->point[2], result->point[3]};
    FrameBroadcastMsg(UI_MSG_AGENT_INIT_REPORTING, record, nullptr);
}

// The camera and cinematic queries answer 0 while no map shows views.
AgentId AvGetPlayerAgent() {
    return s_av ? ManagerGetPlayerAgent() : 0;
}

uint32_t AvGetObservedMarker() {
    return s_av ? s_av->manager.observedMarker : 0;
}

void AvGetFocusPoint(AvPoint* point) {
    ManagerGetFocusPoint(point);
}

void AvSetNumberMode(uint32_t mode) {
    ManagerSetNumberMode(mode);
}

void AvSetMarkerFilterA(uint32_t mask) {
    ManagerSetFilterA(mask);
}

void AvSetMarkerFilterB(uint32_t mask) {
    ManagerSetFilterB(mask);
}

void AvSuspend() {
    ManagerSuspend();
}

void AvResume() {
    ManagerResume();
}

// Begin and end come in pairs and do not nest: a second begin would save the shadow mode set by
// the first, and the mode from before the cinematic would be lost.
void AvCinematicBegin() {
    ManagerSetFlags(AV_MANAGER_CINEMATIC);
    ManagerSuspend();
    s_av->savedShadowMode = AvShadowGetMode();
    AvShadowSetMode(1);
}

void AvCinematicEnd() {
    ManagerClearFlags(AV_MANAGER_CINEMATIC);
    ManagerResume();
    for (CAgentView* view = s_av->manager.charViews.Head(); view; view = s_av->manager.charViews.Next(view)) {
        AvCharEndNamedSequence(view->m_agent);
        // The argument means hide, so false queues the equip action again for what each hand
        // holds.
        AvCharShowWeapons(view->m_agent, false);
    }
    AvShadowSetMode(s_av->savedShadowMode);
}

bool AvIsCinematic() {
    return s_av && ManagerTestFlags(AV_MANAGER_CINEMATIC);
}

// For calls that require a gadget view. The queue and launch calls below look it up themselves and
// ignore an agent without one.
static CAgentView* GadgetView(AgentId agent) {
    CAgentView* ptr = ManagerFindGadget(agent);
    ASSERT(ptr);
    return ptr;
}

void AvGadgetActivateView(AgentId agent, uint32_t flags) {
    AvGadgetActivate(GadgetView(agent), flags);
}
void AvGadgetPlayStateView(AgentId agent, uint32_t flags) {
    AvGadgetPlayState(GadgetView(agent), flags);
}
uint32_t AvGadgetGetKind(AgentId agent) {
    return AvGadgetGetFlags(GadgetView(agent));
}
// The test !(flightTime >= 0) also catches NaN, which flightTime < 0 would let through, since
// comparisons with NaN are false. The values are checked before the lookup, so bad ones are logged
// even if the agent has no gadget view.
void AvGadgetQueueProjectileView(AgentId agent, const AgentPoint& point, float flightTime, uint32_t effect,
                                 uint32_t param) {
    // The flight time orders a trigger: one that is no number, or negative, would break the queue.
    if (!std::isfinite(point.position.x) || !std::isfinite(point.position.y) || !(flightTime >= 0) ||
        !std::isfinite(flightTime) || effect >= CONST_EFFECTS) {
        LogMsgA(LOG_TYPE_ERROR, "AvGadgetQueueProjectileView: agent %u flight %g effect %u", agent, (double)flightTime,
                effect);
        return;
    }
    if (CAgentView* view = ManagerFindGadget(agent)) AvGadgetQueueProjectile(view, point, flightTime, effect, param);
}
void AvGadgetQueueCallbackView(AgentId agent, TriggerProc callback, uint32_t value) {
    if (CAgentView* view = ManagerFindGadget(agent)) AvGadgetQueueCallback(view, callback, value);
}
void AvGadgetLaunchView(AgentId agent) {
    if (CAgentView* view = ManagerFindGadget(agent)) AvGadgetLaunch(view);
}
void AvGadgetSetTeamColorView(AgentId agent, uint32_t color) {
    AvGadgetSetTeamColor(GadgetView(agent), color);
}
void AvGadgetSetTeamCapeView(AgentId agent, uint32_t cape) {
    AvGadgetSetTeamCape(GadgetView(agent), cape);
}
void AvGadgetSetSelectableView(AgentId agent, bool notSelectable) {
    AvGadgetSetSelectable(GadgetView(agent), notSelectable);
}

// The item is announced only if the owner has a view. The owner's type then picks the link; an
// owner that is neither character nor gadget gets the announcement alone.
void AvItemAnnounceFor(AgentId item, AgentId owner) {
    CAgentView* view = ManagerFindAgent(owner);
    if (!view) return;
    AvItemAnnounce(item);
    if (view->m_type == AV_TYPE_CHAR) CharViewLinkItem(item, owner);
    if (view->m_type == AV_TYPE_GADGET) AvGadgetLinkItem(item, owner);
}

// Returns 1 if the item has a view and 0 if not. The owner's id is not looked up here.
uint32_t AvItemSetOwnerView(AgentId agent, AgentId owner) {
    CAgentView* view = ManagerFindItem(agent);
    if (!view) return 0;
    AvItemSetOwner(view, owner);
    return 1;
}
uint32_t AvItemGetItem(AgentId agent) {
    CAgentView* view = ManagerFindItem(agent);
    return view ? AvItemGetId(view) : 0;
}
void AvItemRebuildView(AgentId agent) {
    if (CAgentView* view = ManagerFindItem(agent)) AvItemRebuild(view);
}
void AvItemRemoveView(AgentId agent) {
    if (CAgentView* view = ManagerFindItem(agent)) AvItemRemove(view);
}
namespace {

// What the item client asks of the item agents' views.
class CItemCliViews final : public IItemCliViews {
public:
    void Create(AgentId agent, ItemId item, AgentId assignee) override {
        AvCreateItemView(agent, item);
        // Has to follow the creation, because AvItemSetOwnerView finds the item by its view. An
        // assignee of 0 means there is none to set.
        if (assignee) AvItemSetOwnerView(agent, assignee);
    }
    void Refresh(AgentId agent) override { AvItemRebuildView(agent); }
    void Release(AgentId agent) override { AvItemRemoveView(agent); }
    void SetAssignee(AgentId agent, AgentId assignee) override { AvItemSetOwnerView(agent, assignee); }
    // The state word is passed on as the picker's agent id. If it names no agent with a character
    // view, AvItemPickup removes the item's view.
    void SetState(AgentId agent, uint32_t state) override { AvItemPickup(agent, state); }
    void AnnounceFor(AgentId item, AgentId owner) override { AvItemAnnounceFor(item, owner); }
};

CItemCliViews s_itemCliViews;

} // namespace

// The object is static and holds no state, so the caller must not delete it.
IItemCliViews* AvGetItemCliViews() {
    return &s_itemCliViews;
}

// A picker with a character view starts a pickup; with any other id, 0 included, the item's view
// is removed at once.
void AvItemPickup(AgentId agent, AgentId picker) {
    CAgentView* view = ManagerFindItem(agent);
    if (!view) return;
    if (ManagerFindChar(picker))
        AvItemStartPickup(view, picker);
    else
        AvItemRemove(view);
}

void AvSetMusicPiece(unsigned piece) {
    AvMusicPlay(piece);
}

static bool FlagSlotValid(const char* operation, unsigned slot) {
    // The slot is unsigned, so a negative number converted by a caller becomes a huge one and
    // fails this single test.
    if (slot < AV_FLAGS) return true;
    LogMsgA(LOG_TYPE_ERROR, "%s: flag slot %u", operation, slot);
    return false;
}

void AvSetFlag(unsigned slot, const AgentPoint& point) {
    if (FlagSlotValid("AvSetFlag", slot)) AvFlagSet(slot, point);
}

void AvClearFlag(unsigned slot) {
    if (FlagSlotValid("AvClearFlag", slot)) AvFlagClear(slot);
}
