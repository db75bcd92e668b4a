/*
 * Owns the views of all agents and runs them frame by frame. Each view is held in a table indexed
 * by agent id, in one of two lists (characters or others) and in a spatial partition, and these
 * must change together, which ManagerAddView and ManagerRemoveView see to. ManagerUpdate advances
 * the views and refiles them by position; ManagerGetModels finds the visible ones and gathers
 * their models; ManagerPick then works on those results. The camera's agent, the two filters and a
 * suspension count are shared state that other code reads through the small functions at the end.
 */
#include <bit>
#include <cmath>

#include "AgentView/AvObject.h"
#include "AgentView/AvServices.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"

namespace IAgentView {

constexpr unsigned AV_PARTITION_CHUNK_TILES = 8;
constexpr unsigned AV_VIS_LEVEL = 2;
constexpr float AV_PICK_RANGE = 5000.0f;

static Manager& M() {
    return s_av->manager;
}

// The partition stores the address of the view's AvPartitionRecord part. Casting to that type
// first lets static_cast correct the offset to the whole view; a direct cast from void* would not.
static CAgentView* ViewOf(void* object) {
    return static_cast<CAgentView*>((AvPartitionRecord*)object);
}

// Files the view under the cells its circle touches. It must run again after a move, or area and
// visibility queries go by the old place.
static void Tag(CAgentView* view) {
    M().partition.UpdateCircle((AvPartitionRecord*)view, view->m_position.x, view->m_position.y, view->m_size[1][0]);
}

static void CloseModels(TArray<HModel>* models) {
    for (unsigned i = 0; i < models->Count(); ++i)
        HandleClose((*models)[i]);
    models->Trunc(0);
}

static void CloseGrModels(TArray<HGrModel>* models) {
    for (unsigned i = 0; i < models->Count(); ++i)
        HandleClose((*models)[i]);
    models->Trunc(0);
}

void ManagerInit() {
    Manager& m = M();
    float rect[4];
    AvMapGetRect(rect);
    m.partition.m_entryOffset = 0; // the entry is the start of each view's partition record
    m.partition.Create({rect[0], rect[1], rect[2], rect[3]}, AV_PARTITION_CHUNK_TILES);
    // Rounded up so that a cell partly within the fade distance still counts: a product of 10.2
    // gives 11 cells.
    m.partition.m_visRadius = (uint32_t)ceilf(AV_FADE_END * m.partition.m_cellScale);
    m.partition.m_visLevel = AV_VIS_LEVEL;
}

// Views go first, because ManagerRemoveView still needs the partition, which is reset last.
void ManagerShutdown() {
    Manager& m = M();
    // The table never ends in an empty entry, and it shrinks with every removal.
    while (unsigned count = m.viewArray.Count())
        ManagerRemoveView(m.viewArray[count - 1]);
    CloseModels(&m.releaseModels);
    CloseGrModels(&m.frameModels);
    PartitionReset(&m.partition);
}

// An empty mask matches no view, and MatchFilter is not even asked. The penalty matters only for
// picking and is dropped here.
static bool PassesFilter(CAgentView* view, uint32_t mask) {
    float penalty;
    return mask && view->MatchFilter(mask, &penalty);
}

// Tests both filters before telling the view, so it gets at most one call, with the old and the
// new flags together.
void ManagerApplyFilters(CAgentView* view) {
    uint32_t old = view->m_flags;
    uint32_t flags = old & ~(AV_FLAG_FILTER_A | AV_FLAG_FILTER_B);
    if (PassesFilter(view, M().filterA)) flags |= AV_FLAG_FILTER_A;
    if (PassesFilter(view, M().filterB)) flags |= AV_FLAG_FILTER_B;
    view->m_flags = flags;
    if (flags != old) view->OnFlagsChanged(old, flags, false);
}

void ManagerAddView(CAgentView* view) {
    Manager& m = M();
    AgentId agent = view->m_agent;
    ASSERT(agent < AGENT_ID_LIMIT);
    // Fills the gap with null: agent 5 in an empty table gives six entries, 0 to 4 being null.
    // Code that walks the table has to skip these.
    while (m.viewArray.Count() <= agent)
        m.viewArray.Add(nullptr);
    ASSERT(!m.viewArray[agent]);
    m.viewArray[agent] = view;
    (view->m_type == AV_TYPE_CHAR ? m.charViews : m.otherViews).Link(view, LIST_LINK_BEFORE, nullptr);
    Tag(view);
    // Sets the starting flags directly; OnFlagsChanged is not called for a view being added.
    if (PassesFilter(view, m.filterA)) view->m_flags |= AV_FLAG_FILTER_A;
    if (PassesFilter(view, m.filterB)) view->m_flags |= AV_FLAG_FILTER_B;
}

// Takes the view out of every place that holds its pointer, then deletes it. The caller's pointer
// is invalid afterwards.
void ManagerRemoveView(CAgentView* view) {
    Manager& m = M();
    if (view->m_selectLink.IsLinked()) AvTargetCycleUnlink(view);
    if (view->m_flags & AV_FLAG_HOVER) {
        for (unsigned i = 0; i < m.hoverArray.Count(); ++i) {
            if (m.hoverArray[i] != view) continue;
            // Hover order does not matter, so the last entry fills the gap. If the view is itself
            // the last, it is copied onto itself and cut off.
            m.hoverArray[i] = m.hoverArray.Top();
            m.hoverArray.Trunc(m.hoverArray.Count() - 1);
            break;
        }
    }
    AvSelectOnViewRemoved(view->m_agent, view->m_type == AV_TYPE_CHAR);
    view->Flush();
    view->m_managerLink.Unlink();
    m.viewArray[view->m_agent] = nullptr;
    unsigned count = m.viewArray.Count();
    // Keeps the last entry in use: with views at 2 and 7, removing 7 cuts the count from 8 to 3.
    // ManagerShutdown relies on this to find a view at the end each time.
    while (count && !m.viewArray[count - 1])
        --count;
    m.viewArray.Trunc(count);
    m.partition.Remove((AvPartitionRecord*)view);
    delete view;
}

// Works before the start and after the stop as well, giving null. An id past the end of the table
// also gives null.
CAgentView* ManagerFindAgent(AgentId agent) {
    if (!s_av || agent >= M().viewArray.Count()) return nullptr;
    return M().viewArray[agent];
}

static CAgentView* FindOfType(AgentId agent, uint32_t type) {
    CAgentView* view = ManagerFindAgent(agent);
    return view && view->m_type == type ? view : nullptr;
}

CAgentView* ManagerFindChar(AgentId agent) {
    return FindOfType(agent, AV_TYPE_CHAR);
}
CAgentView* ManagerFindGadget(AgentId agent) {
    return FindOfType(agent, AV_TYPE_GADGET);
}
CAgentView* ManagerFindItem(AgentId agent) {
    return FindOfType(agent, AV_TYPE_ITEM);
}

// Adds to the caller's array without emptying it, in rising order of agent id.
void ManagerEnumViews(uint32_t mask, TArray<AgentId>* agents) {
    for (unsigned agent = 0; agent < M().viewArray.Count(); ++agent) {
        CAgentView* view = M().viewArray[agent];
        float penalty;
        if (view && view->MatchFilter(mask, &penalty)) agents->Add(agent);
    }
}

// Works by whole cells: a view that shares a cell with the rectangle is reported even if it lies
// just outside. The scratch array must be empty on entry, so MatchFilter must not call back into
// this function.
void ManagerEnumViewsInRect(const PartitionRect& rect, uint32_t mask, TArray<AgentId>* agents) {
    Manager& m = M();
    TArray<CAgentView*>& s_reusableAgentArray = m.reusableAgentArray;
    ASSERT(!s_reusableAgentArray.Count());
    m.partition.Query(m.partition.GetCellRect(rect));
    uint32_t serial = ++m.querySerial;
    for (unsigned c = 0; c < m.partition.m_results.Count(); ++c) {
        PartitionCell* cell = m.partition.m_results[c];
        for (IPartition::Tag* tag = cell->tags.Head(); tag; tag = cell->tags.Next(tag)) {
            CAgentView* view = ViewOf(tag->object);
            // A view's circle can lie in several cells. The serial marks it on the first meeting,
            // so it is added once.
            if (view->entry.mark0 == serial) continue;
            view->entry.mark0 = serial;
            m.reusableAgentArray.Add(view);
        }
    }
    for (unsigned i = 0; i < m.reusableAgentArray.Count(); ++i) {
        float penalty;
        CAgentView* view = m.reusableAgentArray[i];
        if (view->MatchFilter(mask, &penalty)) agents->Add(view->m_agent);
    }
    m.reusableAgentArray.Trunc(0);
}

void ManagerUpdate(float elapsed) {
    Manager& m = M();
    // Closes the models handed over since the last update, before any view can hand over new ones.
    CloseModels(&m.releaseModels);
    CharDataAdvanceAll(elapsed);
    // On congestion the shared queue and every character view are flushed before the global update
    // runs.
    if (CharViewCongested()) {
        LogMsgA(LOG_TYPE_ERROR, "Sequence queue congestion");
        CharViewFlushGlobal();
        for (CAgentView* view = m.charViews.Head(); view; view = m.charViews.Next(view))
            view->Flush();
    }
    CharViewUpdateGlobal();
    // The count is read again on each pass, so the table may grow or shrink during an update. A
    // view must not delete itself in Update, as Tag still uses it.
    for (unsigned agent = 0; agent < m.viewArray.Count(); ++agent) {
        CAgentView* view = m.viewArray[agent];
        if (!view) continue;
        view->Update(elapsed);
        Tag(view);
    }
}

// True if either mark carries the current serial. ManagerGetModels and ManagerEnumViewsInRect both
// raise that serial, so a mark counts only until the next query of either kind.
static bool InLatestQuery(const CAgentView* view) {
    return view->entry.mark0 == M().querySerial || view->entry.mark1 == M().querySerial;
}

// Notes which slice of frameModels belongs to the view, for ManagerPick to test later. Both
// numbers are stored in 16 bits, so the list must stay below 65536 entries.
static void AppendViewModels(CAgentView* view, float elapsed) {
    TArray<HGrModel>& models = M().frameModels;
    unsigned first = models.Count();
    if (view->AppendModels(!InLatestQuery(view), elapsed, &models)) {
        view->m_modelCount = (uint16_t)(models.Count() - first);
        view->m_firstModel = (uint16_t)first;
    } else {
        view->m_modelCount = view->m_firstModel = 0;
    }
}

void ManagerGetModels(float elapsed, TArray<HGrModel>* models) {
    Manager& m = M();
    CharViewAdvancePointer(elapsed);
    // Ends the life of the previous frame's models; the slices noted in the views are written anew
    // below.
    CloseGrModels(&m.frameModels);

    const float viewer[2] = {m.eye.x, m.eye.y};
    m.partition.QueryVisible(viewer, AvMapVisGetLevel(0, AV_VIS_LEVEL), AvMapVisGetLevel(1, AV_VIS_LEVEL));
    uint32_t serial = ++m.querySerial;
    for (unsigned c = 0; c < m.partition.m_results.Count(); ++c) {
        PartitionCell* cell = m.partition.m_results[c];
        for (IPartition::Tag* tag = cell->tags.Head(); tag; tag = cell->tags.Next(tag)) {
            CAgentView* view = ViewOf(tag->object);
            // The two visibility bits go to separate marks with the same serial, so a view can be
            // seen through either one.
            if (cell->visFlags & 1) view->entry.mark0 = serial;
            if (cell->visFlags & 2) view->entry.mark1 = serial;
        }
    }

    // Characters come first, with the view and projection transforms saved around them and the
    // render target reset afterwards, so that nothing they change reaches the rest of the frame.
    if (m.charViews.Head()) {
        GrTransformPush(GR_TRANSFORM_VIEW);
        GrTransformPush(GR_TRANSFORM_PROJECTION);
        unsigned first = m.frameModels.Count();
        for (CAgentView* view = m.charViews.Head(); view; view = m.charViews.Next(view))
            AppendViewModels(view, elapsed);
        GrDeviceSetRenderTarget(nullptr, nullptr, true, nullptr);
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
        // Covers only the models added since first, which are the characters' own.
        if (m.frameModels.Count() > first)
            GrModelsSetFrustum(m.frameModels.Count() - first, m.frameModels.Ptr() + first);
    }
    for (CAgentView* view = m.otherViews.Head(); view; view = m.otherViews.Next(view))
        AppendViewModels(view, elapsed);
    AvMannequinAppendModels(m.eye, elapsed, &m.frameModels);
    // The caller gets its own handles and has to close them. The manager keeps the originals until
    // the next call, because ManagerPick tests against them.
    for (unsigned i = 0; i < m.frameModels.Count(); ++i)
        models->Add((HGrModel)HandleDuplicate(m.frameModels[i]));
}

// Casts a ray through the screen point and returns the best match, or null. It depends on the
// marks and model slices left by ManagerGetModels.
CAgentView* ManagerPick(uint32_t mask, const float screen[2]) {
    Manager& m = M();
    Vec3 origin, end;
    GrTransformUnproject(&origin, screen[0], screen[1], false);
    GrTransformUnproject(&end, screen[0], screen[1], true);
    Vec3 direction = {end.x - origin.x, end.y - origin.y, end.z - origin.z};
    float length = sqrtf(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    if (length <= 0) return nullptr;
    direction = {direction.x / length, direction.y / length, direction.z / length};
    float maxDistance = AV_PICK_RANGE;
    // Shortens the range to where the ray meets the ground, so views behind a hill cannot be
    // picked.
    AvMapTerrainIntersectRay(origin, direction, &maxDistance);

    // Hits closer than this are refused, which keeps things between the camera and the player from
    // being picked. With the player 1000 units from the ray's start the limit is 900; without a
    // player view it is 500.
    float nearLimit = 500;
    if (CAgentView* player = ManagerFindAgent(m.cameraAgent)) {
        Vec3 d = {player->m_position.x - origin.x, player->m_position.y - origin.y, player->m_position.z - origin.z};
        nearLimit = 0.9f * sqrtf(d.x * d.x + d.y * d.y + d.z * d.z);
    }

    const bool active = ManagerIsActive();
    // A hovered view keeps its flag within a wide cone of 0.125, while a new one must come within
    // 0.025 below. The gap stops the flag from flickering at the edge. The array is emptied and
    // filled again by the next loop.
    for (unsigned i = 0; i < m.hoverArray.Count(); ++i) {
        CAgentView* view = m.hoverArray[i];
        float penalty;
        if (!InLatestQuery(view) || !view->MatchFilter(mask, &penalty) || !active ||
            !view->IntersectCone(origin, direction, maxDistance, 0.125f))
            view->m_flags &= ~AV_FLAG_HOVER;
    }
    m.hoverArray.Trunc(0);

    CAgentView* best = nullptr;
    float bestDistance = maxDistance;
    CAgentView* modelBest = nullptr;
    float modelBestDistance = maxDistance;
    for (unsigned agent = 0; agent < m.viewArray.Count(); ++agent) {
        CAgentView* view = m.viewArray[agent];
        float penalty = 0;
        if (!view || !InLatestQuery(view) || !view->MatchFilter(mask, &penalty)) continue;
        if (active && !(m.flags & AV_MANAGER_NO_HOVER)) {
            if (view->m_flags & AV_FLAG_HOVER) {
                m.hoverArray.Add(view);
            } else if (view->IntersectCone(origin, direction, maxDistance, 0.025f)) {
                view->m_flags |= AV_FLAG_HOVER;
                m.hoverArray.Add(view);
            }
        }
        float hit = bestDistance;
        if (view->IntersectRay(origin, direction, &hit)) {
            // Each point of penalty counts as 200 units: a hit at 1000 with penalty 0.5 ranks as
            // 1100. The cap at maxDistance means a penalty can push a view behind others but not
            // out of range. On a tie the higher agent id wins.
            float e = fminf(penalty * 200 + hit, maxDistance);
            if (e > nearLimit && e <= bestDistance) {
                best = view;
                bestDistance = e;
            }
        }
        // Models are tested only until some view is hit by its own shape. Such a hit wins over a
        // model hit, even a nearer one.
        if (best) continue;
        for (unsigned k = 0; k < view->m_modelCount; ++k) {
            float modelHit = maxDistance;
            if (!view->IntersectModel(m.frameModels[view->m_firstModel + k], origin, direction, &modelHit)) continue;
            float e = fminf(penalty * 200 + modelHit, maxDistance);
            // The limit here is 20 units instead of nearLimit, so a model close to the camera can
            // be picked.
            if (e > 20 && e <= modelBestDistance) {
                modelBest = view;
                modelBestDistance = e;
            }
            // Reached on the first model the ray meets, so the view's remaining models are not
            // compared.
            break;
        }
    }
    return best ? best : modelBest;
}

// Takes over the caller's handle. The model lives until the next ManagerUpdate, or until shutdown.
void ManagerReleaseModelLater(HModel model) {
    M().releaseModels.Add(model);
}

static bool IsLocalPlayerAgent(AgentId agent) {
    return agent == AvCharCliPlayerGetAgent(MissionCliGetPlayerId());
}

void ManagerSetPlayerAgent(AgentId agent) {
    Manager& m = M();
    // Looked up before cameraAgent changes, since both the old and the new view need their filters
    // tested again at the end.
    CAgentView* old = ManagerFindAgent(m.cameraAgent);
    if (CAgentView* view = ManagerFindChar(m.cameraAgent)) CharViewSetCameraAgent(view, false);
    if (CAgentView* view = ManagerFindChar(agent)) CharViewSetCameraAgent(view, true);
    m.cameraAgent = agent;
    m.observedMarker = 0;
    if (!IsLocalPlayerAgent(agent))
        m.flags |= AV_MANAGER_DETACHED;
    else
        m.flags &= ~AV_MANAGER_DETACHED;
    // Whether an item is reserved for another depends on cameraAgent, so this must follow the
    // assignment above.
    for (CAgentView* view = m.otherViews.Head(); view; view = m.otherViews.Next(view))
        if (view->m_type == AV_TYPE_ITEM) AvItemRefreshOwner(view);
    if (old) ManagerApplyFilters(old);
    if (CAgentView* view = ManagerFindAgent(agent)) ManagerApplyFilters(view);
}

void ManagerSetObservedMarker(uint32_t marker) {
    Manager& m = M();
    CAgentView* old = ManagerFindAgent(m.cameraAgent);
    if (CAgentView* view = ManagerFindChar(m.cameraAgent)) CharViewSetCameraAgent(view, false);
    m.flags |= AV_MANAGER_DETACHED;
    // With no camera agent, every item that has an owner counts as reserved for another.
    m.cameraAgent = 0;
    m.observedMarker = marker;
    // A marker the character client no longer knows leaves the focus where it was.
    if (const CharMapMarkerInfo* result = AvCharCliGetMapMarker(marker)) {
        // The marker keeps its coordinates as raw 32-bit words holding floats: 0x3F800000 becomes
        // 1.0. A numeric conversion would give a huge number instead.
        AgentPoint point = {{std::bit_cast<float>(result->point[0]), std::bit_cast<float>(result->point[1])}, 0};
        m.focus = {point.position.x, point.position.y, AvMapGetAltitude(point, 1)};
    }
    for (CAgentView* view = m.otherViews.Head(); view; view = m.otherViews.Next(view))
        if (view->m_type == AV_TYPE_ITEM) AvItemRefreshOwner(view);
    if (old) ManagerApplyFilters(old);
}

// Gives 0 when the camera's agent has no view, even though cameraAgent itself stays set.
AgentId ManagerGetPlayerAgent() {
    return ManagerFindAgent(M().cameraAgent) ? M().cameraAgent : 0;
}

void ManagerGetFocusPoint(Vec3* point) {
    *point = M().focus;
}
void ManagerSetFocusPoint(const Vec3& point) {
    M().focus = point;
}

// An unchanged mask returns at once and tests no view. If a view's own state changes,
// ManagerApplyFilters has to be used instead.
static void SetFilter(uint32_t* filter, uint32_t mask, uint32_t flag) {
    if (*filter == mask) return;
    *filter = mask;
    for (unsigned agent = 0; agent < M().viewArray.Count(); ++agent)
        if (CAgentView* view = M().viewArray[agent]) view->SetViewFlags(flag, PassesFilter(view, mask));
}

void ManagerSetFilterA(uint32_t mask) {
    SetFilter(&M().filterA, mask, AV_FLAG_FILTER_A);
}
void ManagerSetFilterB(uint32_t mask) {
    SetFilter(&M().filterB, mask, AV_FLAG_FILTER_B);
}

void ManagerSetFlags(uint32_t bits) {
    M().flags |= bits;
}
void ManagerClearFlags(uint32_t bits) {
    M().flags &= ~bits;
}
bool ManagerTestFlags(uint32_t bits) {
    return (M().flags & bits) != 0;
}

static void SetSuspendedAll(bool on) {
    for (unsigned agent = 0; agent < M().viewArray.Count(); ++agent)
        if (CAgentView* view = M().viewArray[agent]) view->SetViewFlags(AV_FLAG_SUSPENDED, on);
}

// The count goes down from 0, and the views are inactive while it is negative. Two calls give -2,
// so only the second ManagerResume reaches 0 and wakes them. Calls must be paired.
void ManagerSuspend() {
    if (M().suspension == 0) {
        // The selection is saved before the views are flagged and restored only after the flags
        // are cleared.
        AvSelectSave();
        SetSuspendedAll(true);
    }
    --M().suspension;
}

void ManagerResume() {
    if (++M().suspension == 0) {
        SetSuspendedAll(false);
        AvSelectRestore();
    }
}

bool ManagerIsActive() {
    return M().suspension >= 0;
}

void ManagerRefAlertAdd() {
    ++M().refCountAlert;
}
// The count is unsigned, so a release without a matching add would wrap to a huge value; the
// assert catches it.
void ManagerRefAlertRelease() {
    uint32_t& s_refCountAlert = M().refCountAlert;
    ASSERT(s_refCountAlert);
    --s_refCountAlert;
}
bool ManagerRefAlertActive() {
    return M().refCountAlert != 0;
}

// An observer counts as detached whatever agent the camera follows.
bool ManagerIsCameraDetached() {
    return MissionCliIsObserver() || (M().flags & AV_MANAGER_DETACHED);
}

void ManagerSetNumberMode(uint32_t mode) {
    M().numberMode = mode;
}

} // namespace IAgentView

bool AvIsStarted() {
    return IAgentView::s_av != nullptr;
}
