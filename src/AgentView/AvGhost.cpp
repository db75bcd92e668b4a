/*
 * Runs ghosts, models that stand at a spot or follow an agent until a timer ends them.
 * AvGhostCreate puts a record in the active list; a start trigger stops its emitters, and a final
 * trigger destroys it once they have run out. Destroyed records wait for the next
 * AvGhostUpdateAll, which moves them to the free list for reuse, so a ghost pointer must not be
 * kept beyond that. Setters store their change and raise the moved flag, which the next update
 * uses to place the model. Attached water effects are also listed by agent in a shared array.
 */
#include <cmath>

#include "AgentView/AgentViewLocal.h"
#include "AgentView/AvServices.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Const/ConstColor.h"
#include "Engine/Gr/GrTexture.h"

namespace IAgentView {

// Subtracted from z, where smaller values are higher, so the ghost floats just above the water.
constexpr float WATER_LIFT = 0.5f;

static Ghosts& G() {
    return s_av->ghosts;
}

static void TriggerCallback(CTrigger* trigger);

// The trigger carries the bare ghost pointer, so it must be cancelled before the record is reused;
// Release does that through this list.
static void LinkTrigger(AvGhost* ghost, uint32_t type, float delay, uint32_t param2) {
    CTrigger* trigger = AvTriggerCreate(type, delay, (uintptr_t)ghost, param2, TriggerCallback);
    ghost->triggers.Link(trigger, LIST_LINK_BEFORE, nullptr);
}

static void RemoveWaterPairs(AvGhost* ghost) {
    TArray<WaterGhost>& water = G().water;
    // Runs backwards so that whichever entry fills the gap has already been checked.
    for (unsigned i = water.Count(); i--;)
        if (water[i].ghost == ghost) water.DeleteUnordered(i);
}

AvGhost* AvGhostCreate(HModel model, uint32_t group, float duration, const Vec3& position, uint32_t flags) {
    // Both flags decide the height, and the water level would overwrite the body's centre.
    ASSERT(!(flags & GHOST_FLAG_CENTER_ON_BODY) || !(flags & GHOST_FLAG_WATER_EFFECT));
    Ghosts& g = G();
    AvGhost* ghost = g.free.Head();
    if (ghost)
        ghost->link.Unlink();
    else
        ghost = new AvGhost{};
    // A recycled record still holds its last ghost's values, so each field is set again here. Its
    // trigger list was emptied by Release.
    ghost->source = 0;
    ghost->linkPoint = 0;
    ghost->destroyCallback = nullptr;
    ghost->facing[0] = 1;
    ghost->facing[1] = 0;
    ghost->flags = flags;
    // The ghost owns this duplicate; the caller keeps its own handle and closes it.
    ghost->model = (HModel)HandleDuplicate(model);
    ghost->target = 0;
    ghost->position = position;

    unsigned count = 0, first = 0;
    ModelGetSequenceRange(ghost->model, group, &count, &first);
    // A model without the group plays its sequence 0.
    if (!count) first = 0;
    // A duration that is not a number would never order in the trigger queue.
    if (std::isnan(duration)) {
        AvLogf(LOG_TYPE_ERROR, "Ghost duration is not a number");
        duration = 0;
    }
    uint32_t seqFlags = 2;
    // Zero means one run of the sequence: a length of 2.5 becomes the duration, and the play flags
    // change from 2 to 6.
    if (duration == 0) {
        ModelSequenceInfo info = {};
        ModelGetSequenceInfo(ghost->model, first, &info);
        duration = info.length;
        seqFlags = 6;
    }
    ModelSetSequenceIndex(ghost->model, first, seqFlags);
    // An infinite duration sets no trigger, so the ghost stays until it is destroyed explicitly.
    if (!std::isinf(duration)) LinkTrigger(ghost, TRIGGER_TYPE_GHOST_DESTROY_START, duration, 0);
    g.active.Link(ghost, LIST_LINK_BEFORE, nullptr);
    return ghost;
}

// The agent's displayed position, lifted by half its height when centred on its body.
static bool AgentPosition(const CAgentView* view, uint32_t flags, Vec3* position) {
    if (!view) return false;
    *position = view->m_position;
    // With a height of 80, z drops by 40.
    if (flags & GHOST_FLAG_CENTER_ON_BODY) position->z -= view->m_size[1][1] * 0.5f;
    return true;
}

// An agent without a view puts the ghost at the origin. The position is taken once; following
// needs AvGhostAttach.
AvGhost* AvGhostCreateAtAgent(HModel model, uint32_t group, float duration, AgentId agent, uint32_t flags) {
    Vec3 position = {0, 0, 0};
    AgentPosition(ManagerFindAgent(agent), flags, &position);
    ModelSetPositionOnly(model, position);
    return AvGhostCreate(model, group, duration, position, flags);
}

AvGhost* AvGhostCreateFromFile(const char16_t* fileName, uint32_t group, float duration, const Vec3& position,
                               uint32_t flags) {
    // Callers must expect null here when the preload does not succeed.
    if (!(flags & GHOST_FLAG_NO_PRELOAD) && !ModelPreload(fileName)) return nullptr;
    HModel model = ModelCreate(fileName, position, flags & GHOST_FLAG_MODEL_FLAGS ? 10 : 2, nullptr);
    ModelSetLayer(model, 2);
    AvGhost* ghost = AvGhostCreate(model, group, duration, position, flags);
    HandleClose(model);
    return ghost;
}

void AvGhostAttach(AvGhost* ghost, AgentId agent) {
    ghost->source = agent;
    ghost->linkPoint = ModelGetDefaultLinkPoint(ghost->model);
    ghost->flags |= GHOST_FLAG_FOLLOW_AGENT | GHOST_FLAG_MOVED;
    if (ghost->flags & GHOST_FLAG_WATER_EFFECT) G().water.Add({agent, ghost});
}

// Shares the target field with AvGhostSetFaceTarget, so the later call decides the agent for both
// uses.
void AvGhostSetBeamTarget(AvGhost* ghost, AgentId target) {
    ghost->target = target;
    ghost->flags |= GHOST_FLAG_BEAM | GHOST_FLAG_MOVED;
}

void AvGhostSetFaceTarget(AvGhost* ghost, AgentId target) {
    ghost->target = target;
    ghost->flags |= GHOST_FLAG_FACE_TARGET | GHOST_FLAG_MOVED;
}

// Face-target is cleared because the next update would otherwise overwrite the direction. A ghost
// that follows an agent still takes that agent's facing at the next update.
void AvGhostSetFacing(AvGhost* ghost, const float direction[2]) {
    ghost->facing[0] = direction[0];
    ghost->facing[1] = direction[1];
    ghost->flags = (ghost->flags & ~GHOST_FLAG_FACE_TARGET) | GHOST_FLAG_MOVED;
}

void AvGhostSetScale(AvGhost* ghost, float scale) {
    // A scale of 0 is ignored and the current one stays.
    if (scale != 0) ModelSetScale(ghost->model, scale);
}

void AvGhostSetSequence(AvGhost* ghost, uint32_t sequence) {
    ModelSetSequence(ghost->model, sequence, 0);
}

void AvGhostSetTeamColor(AvGhost* ghost, unsigned color) {
    HGrTexture texture = nullptr;
    ModelGetTexture(ghost->model, 0, &texture, nullptr);
    if (!texture) return;
    float tint[5];
    ConstColorGetTeamTint(color, tint);
    GrTextureAdjustColor(texture, tint[0], tint[1], tint[2], tint[3], tint[4]);
    HandleClose(texture);
}

static void Release(AvGhost* ghost) {
    HandleClose(ghost->model);
    ghost->model = nullptr;
    while (CTrigger* trigger = ghost->triggers.Head()) {
        while (ActionChar* action = trigger->m_actions.Head())
            AvActionCharFree(action);
        // Unlinked before the cancel, so the loop moves on whatever the cancel does with the list.
        trigger->m_ownerLink.Unlink();
        AvTriggerCancel(trigger);
    }
    // A pair left behind would let AvGhostFindWaterEffect return a dead record.
    if (ghost->flags & GHOST_FLAG_WATER_EFFECT) RemoveWaterPairs(ghost);
}

void AvGhostDestroy(AvGhost* ghost) {
    Release(ghost);
    ghost->link.Unlink();
    // Not put in the free list yet, so a pointer still held this frame cannot turn into a
    // different ghost.
    G().destroyed.Link(ghost, LIST_LINK_BEFORE, nullptr);
}

// Water pairs go at once, so the agent no longer counts as having this effect while it runs out.
// An earlier timer stays, so the call can only shorten a life: 10 asked of a ghost made with 5
// still starts ending at 5.
void AvGhostDestroyAfter(AvGhost* ghost, float delay) {
    if (ghost->flags & GHOST_FLAG_WATER_EFFECT) RemoveWaterPairs(ghost);
    if (!(delay >= 0)) delay = 0; // NaN too
    LinkTrigger(ghost, TRIGGER_TYPE_GHOST_DESTROY_START, delay, 0);
}

AvGhost* AvGhostFindWaterEffect(AgentId agent) {
    const TArray<WaterGhost>& water = G().water;
    for (unsigned i = 0; i < water.Count(); ++i)
        if (water[i].agent == agent) return water[i].ghost;
    return nullptr;
}

static void TriggerCallback(CTrigger* trigger) {
    AvGhost* ghost = (AvGhost*)trigger->m_param;
    switch (trigger->m_type) {
    case TRIGGER_TYPE_GHOST_DESTROY_FINAL:
        // Taken off the list first, because AvGhostDestroy cancels every trigger still on it and
        // this one is firing.
        trigger->m_ownerLink.Unlink();
        AvGhostDestroy(ghost);
        break;
    case TRIGGER_TYPE_GHOST_DESTROY_START: {
        // Called while the model and the record are still intact.
        if (ghost->destroyCallback) ghost->destroyCallback(ghost);
        trigger->m_ownerLink.Unlink();
        // With 1.5 left, the ghost stays active as dying and the final trigger comes 1.5 later;
        // with 0 it goes now.
        const float remaining = ModelStopEmitters(ghost->model, true);
        if (remaining == 0) {
            AvGhostDestroy(ghost);
        } else {
            LinkTrigger(ghost, TRIGGER_TYPE_GHOST_DESTROY_FINAL, remaining, 0);
            ghost->flags |= GHOST_FLAG_DYING;
        }
        break;
    }
    default: ASSERT_SWITCH(trigger->m_type);
    }
}

static bool IsAnimated(const CAgentView* view) {
    return view && (view->m_flags & AV_FLAG_MODEL_READY);
}

static void Follow(AvGhost* ghost) {
    ASSERT(ghost->flags & GHOST_FLAG_FOLLOW_AGENT);
    CAgentView* source = ManagerFindAgent(ghost->source);
    // When the agent is gone, the ghost stays where it last was.
    if (!source) return;
    ghost->flags |= GHOST_FLAG_MOVED;
    bool placed = false;
    // A beam needs both views ready and gets its two ends as model parameters 1 and 2. Otherwise
    // the link point on the source is used, and failing that the agent's own position.
    if (ghost->linkPoint && IsAnimated(source)) {
        CAgentView* target = ghost->flags & GHOST_FLAG_BEAM ? ManagerFindAgent(ghost->target) : nullptr;
        if (IsAnimated(target)) {
            Vec3 from, to;
            source->GetActionPoint(ghost->linkPoint, &from);
            target->GetActionPoint(ghost->linkPoint, &to);
            const float a[4] = {from.x, from.y, from.z, 0}, b[4] = {to.x, to.y, to.z, 0};
            ModelSetParameter(ghost->model, 1, a);
            ModelSetParameter(ghost->model, 2, b);
            ghost->position = source->m_position;
            placed = true;
        } else {
            placed = AvGetActionPoint(source->m_model, ghost->linkPoint, &ghost->position);
        }
    }
    if (!placed) AgentPosition(source, ghost->flags, &ghost->position);
    if (ghost->flags & GHOST_FLAG_WATER_EFFECT) {
        const AgentPoint at = {{ghost->position.x, ghost->position.y}, (unsigned)source->m_plane};
        // Comes last so that the water level replaces whatever height was found above: water at 10
        // gives 9.5.
        ghost->position.z = AvMapGetWaterHeight(at) - WATER_LIFT;
    }
}

bool AvGhostUpdateAll(float elapsed, TArray<HGrModel>* models) {
    Ghosts& g = G();
    while (AvGhost* ghost = g.destroyed.Head()) {
        ghost->link.Unlink();
        g.free.Link(ghost, LIST_LINK_BEFORE, nullptr);
    }
    const unsigned before = models->Count();
    for (AvGhost* ghost = g.active.Head(); ghost; ghost = g.active.Next(ghost)) {
        if (ghost->flags & GHOST_FLAG_FOLLOW_AGENT) Follow(ghost);
        if (ghost->flags & GHOST_FLAG_FACE_TARGET) {
            if (const CAgentView* target = ManagerFindAgent(ghost->target)) {
                const float dx = target->m_position.x - ghost->position.x;
                const float dy = target->m_position.y - ghost->position.y;
                const float length = std::sqrt(dx * dx + dy * dy);
                // An offset of 3 and 4 has length 5 and gives 0.6 and 0.8. A target at the same
                // spot gives zeros, which are replaced below.
                ghost->facing[0] = length > 0 ? dx / length : 0;
                ghost->facing[1] = length > 0 ? dy / length : 0;
                ghost->flags |= GHOST_FLAG_MOVED;
            }
        } else if (ghost->flags & GHOST_FLAG_FOLLOW_AGENT) {
            if (const CAgentView* source = ManagerFindAgent(ghost->source)) {
                ghost->facing[0] = source->m_facing[0];
                ghost->facing[1] = source->m_facing[1];
                ghost->flags |= GHOST_FLAG_MOVED;
            }
        }
        // The model needs a direction, so a zero facing becomes the x axis.
        if (ghost->facing[0] == 0 && ghost->facing[1] == 0) ghost->facing[0] = 1;
        if (ghost->flags & GHOST_FLAG_MOVED)
            ModelSetPositionForward(ghost->model, ghost->position, {ghost->facing[0], ghost->facing[1], 0});
        AvModelUpdateInto(ghost->model, elapsed, ghost->flags & GHOST_FLAG_DYING, models);
        // Cleared after use, so a ghost that stands still is not placed again each frame.
        ghost->flags &= ~GHOST_FLAG_MOVED;
    }
    return models->Count() != before;
}

void AvGhostShutdown() {
    Ghosts& g = G();
    // Destroying first cancels the triggers, so none is left with a pointer to a deleted ghost.
    while (AvGhost* ghost = g.active.Head())
        AvGhostDestroy(ghost);
    for (auto* list : {&g.destroyed, &g.free}) {
        while (AvGhost* ghost = list->Head()) {
            ghost->link.Unlink();
            delete ghost;
        }
    }
    // Freed last, because AvGhostDestroy may still remove pairs from it.
    g.water.Free();
}

} // namespace IAgentView
