// The player's targets: the manual target (the player's choice), the automatic target (the views' own choice every
// second frame), the highlighted agent, their rings and the target cursor; and the frame's camera.
#include <cmath>

#include "AgentView/AvChar.h"
#include "AgentView/AvServices.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Const/ConstStore.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrTexture.h"

namespace IAgentView {

constexpr uint32_t SELECT_TEXTURE_FILE = 0x01002480;
constexpr uint32_t SELECT_DASHED_TEXTURE_FILE = 0x01002482;
constexpr uint32_t SELECT_TEXTURE_FLAGS = 32;
constexpr uint32_t TARGET_CURSOR_FILE = 0x01002488;
constexpr uint32_t CLASS_FLAG_UNSELECTABLE = 0x10000;
constexpr uint32_t ALLEGIANCE_HOSTILE = 3;
constexpr float HOLD_SECONDS = 0.2f;
constexpr float LOCK_SECONDS = 0.5f;
constexpr float SWITCH_FACTOR = 0.25f;        // of the angle that lets the aim take over
constexpr float CAMERA_RANGE_SQ = 1562500.0f; // 1250 units
constexpr float NEAR_RANGE = 168.0f;
constexpr float FAR_RANGE = 12499.997f;
constexpr float PROXIMITY_RANGE = 200.0f;
constexpr float GAMEPAD_KEEP_RANGE_SQ = 4700224.0f; // 2168 units: a manual target this near keeps the aim off
constexpr float AIM_MIN_SQ = 0.04f;                 // 0.2 units
constexpr float AIM_CONE_COS = 0.93969f;            // 20 degrees
// One minus the cosine above, so that the cone term runs from 0 at 20 degrees off the aim to 1
// straight along it.
constexpr float AIM_CONE_SPAN = 0.060310006f;

static Selection& S() {
    return s_av->select;
}

// In this and the next two masks the player's filter can switch only the few bits named first; the
// others are always on.
static uint32_t CameraMask() {
    return (S().filter & 0x8) | 0x1F800;
}
static uint32_t ProximityMask() {
    return (S().filter & 0x680) | 0x301F800;
}
static uint32_t SecondPassMask() {
    return (S().filter & 0x131) | 0x301F800;
}

// A stored target always has its view: removal drops it first.
static CAgentView* Stored(AgentId agent) {
    CAgentView* ptr = ManagerFindAgent(agent);
    ASSERT(ptr);
    return ptr;
}

// The automatic target shown beside a manual one, except beside a hostile character outside gamepad mode.
static AgentId Secondary(AgentId manual, AgentId automatic) {
    if (!manual || manual == automatic) return 0;
    const CCharView* view = CharViewFind(manual);
    if (view && view->m_allegiance == ALLEGIANCE_HOSTILE && S().mode != AV_AUTO_TARGET_GAMEPAD) return 0;
    return automatic;
}

// After the start, every change of the two targets goes through here. The shown target is the
// manual one, or the automatic one without it. Going from automatic 7 alone to manual 5 beside it
// moves the targeted mark from 7 to 5 and, unless 5 is hostile outside gamepad mode, gives 7 the
// automatic mark. The outgoing views must still exist, as Stored asserts it.
void AvSetTargets(AgentId manualAgentId, AgentId autoAgentId) {
    ASSERT(!(manualAgentId && !ManagerFindAgent(manualAgentId)));
    ASSERT(!(autoAgentId && !ManagerFindAgent(autoAgentId)));
    Selection& s = S();
    // Comes before the early return: choosing any target, even the current one, gives up waiting
    // for a lost one.
    if (manualAgentId) s.pendingTarget = 0;
    if (!ManagerIsActive() || (manualAgentId == s.manualTarget && autoAgentId == s.autoTarget)) return;

    const AgentId oldShown = s.manualTarget ? s.manualTarget : s.autoTarget;
    const AgentId newShown = manualAgentId ? manualAgentId : autoAgentId;
    if (oldShown != newShown) {
        if (oldShown) Stored(oldShown)->SetTargeted(false);
        if (newShown) Stored(newShown)->SetTargeted(true);
    }
    const AgentId oldSecondary = Secondary(s.manualTarget, s.autoTarget);
    const AgentId newSecondary = Secondary(manualAgentId, autoAgentId);
    if (oldSecondary != newSecondary) {
        s.autoTargetLock = 0;
        if (oldSecondary) Stored(oldSecondary)->SetAutoTargeted(false);
        if (newSecondary) Stored(newSecondary)->SetAutoTargeted(true);
    }
    // Sent only when a shown target changes. An automatic target that changes behind a hostile
    // manual one outside gamepad mode is not sent, but is still broadcast below.
    if (oldSecondary != newSecondary || oldShown != newShown) CharSendTarget(newShown, newSecondary);

    // Filled before the fields are stored, since it compares old with new; broadcast after, so
    // that listeners who ask for the targets get the new ones.
    const AvTargetChangedMsg msg = {newShown,      oldShown != newShown,
                                    autoAgentId,   autoAgentId != s.autoTarget,
                                    manualAgentId, manualAgentId != s.manualTarget};
    s.manualTarget = manualAgentId;
    s.autoTarget = autoAgentId;
    FrameBroadcastMsg(UI_MSG_TARGET_CHANGED, &msg, nullptr);
}

// Ids reach these from windows and the server: one without a view is refused, never fatal.
static bool HasView(const char* operation, AgentId agent) {
    if (!agent || ManagerFindAgent(agent)) return true;
    LogMsgA(LOG_TYPE_ERROR, "%s: agent %u has no view", operation, agent);
    return false;
}

static void Highlight(AgentId agent) {
    Selection& s = S();
    if (!ManagerIsActive() || agent == s.highlight) return;
    if (s.highlight) Stored(s.highlight)->SetHighlighted(false);
    if (agent) Stored(agent)->SetHighlighted(true);
    s.highlight = agent;
}

// The stickiness of the current automatic target weighs the comparison both ways.
AgentId AvSelectBestByCamera(uint32_t mask, const float direction[2], float* bestScore, float* angleFactor) {
    const Selection& s = S();
    const Manager& m = s_av->manager;
    // With holdTimer at 0.2 this is 1.1: a challenger must beat a current target at 0.50 with more
    // than 0.55, and the current target, if met second, displaces a challenger below 0.55. The
    // outcome thus does not depend on the order of the ids.
    const float k = s.holdTimer == 0 ? 1 : 1 + 0.5f * s.holdTimer;
    AgentId best = 0;
    *bestScore = 0;
    *angleFactor = 0;
    // The index is the agent id, and 0 stands for no agent.
    for (unsigned agent = 0; agent < m.viewArray.Count(); ++agent) {
        CAgentView* view = m.viewArray[agent];
        float penalty;
        if (!view || !view->MatchFilter(mask, &penalty)) continue;
        const float dx = view->m_position.x - m.focus.x, dy = view->m_position.y - m.focus.y;
        const float dSq = dx * dx + dy * dy;
        if (dSq > CAMERA_RANGE_SQ) continue;
        const float d = sqrtf(dSq);
        const float nearF = fmaxf((NEAR_RANGE - d) / NEAR_RANGE, 0);
        const float farF = fmaxf((FAR_RANGE - d) / FAR_RANGE, 0);
        const float c = d > 0 ? (dx * direction[0] + dy * direction[1]) / d : 0;
        const float t = (c - 0.5f) * 2;
        // Counts only within 60 degrees of the direction, and drops fast: a cosine of 0.9 gives
        // 0.8 cubed, 0.512.
        const float angle = c <= 0.5f ? 0 : t * t * t;
        // Straight ahead at 1000 units farF is 0.92 and the score 0.77; the same agent behind
        // scores 0. Within 168 units nearness counts by itself: at 84 units behind the score is
        // (0.15 + 0.5) / 1.2 = 0.54.
        const float score = ((1 - (1 - nearF) * (1 - nearF)) * 0.2f + nearF + (farF - nearF) * angle) / 1.2f;
        float value = *bestScore;
        if (agent == s.autoTarget) value /= k;
        if (best == s.autoTarget) value *= k;
        // Strictly greater, so an agent that scores 0 is never chosen, which the assertion below
        // relies on.
        if (value < score) {
            best = agent;
            *bestScore = score;
            *angleFactor = angle;
        }
    }
    ASSERT((!best && !*bestScore) || (best && *bestScore));
    return best;
}

// The short-range pass of gamepad mode, continuing from the best so far.
static void BestNearAim(uint32_t mask, AgentId* best, float* bestScore, float* factor) {
    // Runs on from the caller's best, which only a higher score replaces; the current target has
    // no advantage here.
    const Selection& s = S();
    const Manager& m = s_av->manager;
    for (unsigned agent = 0; agent < m.viewArray.Count(); ++agent) {
        CAgentView* view = m.viewArray[agent];
        float penalty;
        if (!view || !view->MatchFilter(mask, &penalty)) continue;
        const float d = sqrtf(DistanceSq(view->m_position, m.focus));
        if (d > PROXIMITY_RANGE) continue;
        const float a = fmaxf((PROXIMITY_RANGE - d) / PROXIMITY_RANGE, 0);
        const float nearF = fmaxf((NEAR_RANGE - d) / NEAR_RANGE, 0);
        const float dx = view->m_position.x - m.focus.x, dy = view->m_position.y - m.focus.y;
        const float flat = sqrtf(dx * dx + dy * dy);
        const float c = flat > 0 ? (dx * s.aim[0] + dy * s.aim[1]) / flat : 0;
        const float cone = fmaxf((c - AIM_CONE_COS) / AIM_CONE_SPAN, 0);
        // Rises steeply at the edge of the cone: halfway in, g is already 1 - 1/32 = 0.97.
        const float g = 1 - powf(1 - cone, 5);
        // Blends from plain nearness outside the cone to a more generous curve along the aim. At
        // 100 units a is 0.5, so the score is 0.25 off the aim and 0.65 straight along it.
        const float score = a * a + ((1 - (1 - nearF) * (1 - nearF)) - a * a) * g;
        if (score > *bestScore) {
            *best = agent;
            *bestScore = score;
            *factor = g;
        }
    }
}

static AgentId NearestToFocus(uint32_t mask) {
    const Manager& m = s_av->manager;
    AgentId best = 0;
    float bestSq = PROXIMITY_RANGE * PROXIMITY_RANGE;
    for (unsigned agent = 0; agent < m.viewArray.Count(); ++agent) {
        CAgentView* view = m.viewArray[agent];
        float penalty;
        if (!view || !view->MatchFilter(mask, &penalty)) continue;
        const float dSq = DistanceSq(view->m_position, m.focus);
        // A first agent at exactly 200 units is accepted; after that a tie keeps the lower id.
        if (dSq > bestSq || (best && dSq == bestSq)) continue;
        best = agent;
        bestSq = dSq;
    }
    return best;
}

static void TakeAutomatic(AgentId candidate) {
    Selection& s = S();
    if (candidate == s.autoTarget) return;
    // Only a change restarts the hold. While the same agent keeps winning the timer runs out and
    // its advantage fades.
    s.holdTimer = HOLD_SECONDS;
    AvSetTargets(s.manualTarget, candidate);
}

static void RecomputeCamera() {
    const Selection& s = S();
    AgentId candidate = 0;
    if (ManagerIsActive()) {
        float score, factor;
        if (s.cameraAuto) candidate = AvSelectBestByCamera(CameraMask(), s.groundDirection, &score, &factor);
        // Nearness is only the fallback here, whereas in RecomputeGamepad the passes compete by
        // score.
        if (!candidate && s.proximityAuto) candidate = NearestToFocus(ProximityMask());
    }
    TakeAutomatic(candidate);
}

// True keeps RecomputeGamepad from looking for candidates at all. With unlimited range the answer
// is false even for a near target, so the aim can move on from it.
static bool ManualTargetNear() {
    const Selection& s = S();
    const CAgentView* manual = ManagerFindAgent(s.manualTarget);
    if (s.unlimitedRange || !manual) return false;
    const Vec3& focus = s_av->manager.focus;
    const float dx = manual->m_position.x - focus.x, dy = manual->m_position.y - focus.y;
    return dx * dx + dy * dy < GAMEPAD_KEEP_RANGE_SQ;
}

static void RecomputeGamepad(float elapsed) {
    Selection& s = S();
    AgentId candidate = 0;
    float score = 0, factor = 0;
    if (ManagerIsActive() && !ManualTargetNear()) {
        // AvSetAimDirection stores unit vectors, so this holds once a direction has been accepted,
        // even if the stick has since been released.
        if (s.cameraAuto && s.aim[0] * s.aim[0] + s.aim[1] * s.aim[1] >= AIM_MIN_SQ)
            candidate = AvSelectBestByCamera(CameraMask(), s.aim, &score, &factor);
        if (s.proximityAuto) {
            BestNearAim(ProximityMask(), &candidate, &score, &factor);
            BestNearAim(SecondPassMask(), &candidate, &score, &factor);
        }
    }
    const bool switching = s.dynamic || ClientFeatureIsEnabled(CLIENT_FEATURE_GAMEPAD_AUTO_TARGET_SWITCHING);
    // A clear push of the stick makes the candidate the new manual target and leaves no automatic
    // one. It needs a direction given since the last recompute and a factor of 0.25; otherwise the
    // candidate becomes only the automatic target.
    if (switching && s.manualTarget && candidate && candidate != s.manualTarget && s.aimGiven &&
        factor >= SWITCH_FACTOR) {
        s.holdTimer = HOLD_SECONDS;
        AvSetTargets(candidate, 0);
    } else {
        TakeAutomatic(candidate);
    }
    // Comes after the targets are set, because AvSetTargets clears the lock when the secondary
    // target changes, and autoTarget must be the new one. Without a fresh aim the lock runs down,
    // possibly below 0, which AvIsAutoTargetLocked reads as unlocked.
    if (s.aimGiven)
        s.autoTargetLock = s.autoTarget && factor >= SWITCH_FACTOR ? LOCK_SECONDS : 0;
    else
        s.autoTargetLock -= elapsed;
}

static void Recompute(float elapsed) {
    if (S().mode == AV_AUTO_TARGET_GAMEPAD)
        RecomputeGamepad(elapsed);
    else
        RecomputeCamera();
}

void AvSelectInit() {
    // Overwrites the texture handles and the cursor without releasing them, so AvSelectShutdown
    // must come before a second start.
    S() = Selection{};
}

static HGrTexture LoadRingTexture(uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return GrTextureLoad(path, SELECT_TEXTURE_FLAGS);
}

void AvSelectShutdown() {
    Selection& s = S();
    HandleCloseSafe(s.texSelect);
    HandleCloseSafe(s.texSelectDashed);
    s.texSelect = s.texSelectDashed = nullptr;
    s.targetCursor = nullptr; // the ghosts went before
}

void AvSelectUpdate(float elapsed) {
    Selection& s = S();
    s.holdTimer = fmaxf(s.holdTimer - elapsed, 0);
    s.elapsedSum += elapsed;
    // Targets are recomputed on every second call, with the summed time of the calls between: two
    // frames of 16 ms pass on 32 ms. The hold timer above runs on each call.
    if (--s.updateCountdown > 0) return;
    Recompute(s.elapsedSum);
    s.elapsedSum = 0;
    s.updateCountdown = 2;
    // A direction counts for one recompute only; the caller has to give it again for the aim to
    // keep acting.
    s.aimGiven = false;
}

static bool Selectable(AgentId agent) {
    if (!ManagerFindAgent(agent)) return false;
    const CCharView* view = CharViewFind(agent);
    return !view || !(view->ClassInfo().classFlags & CLASS_FLAG_UNSELECTABLE);
}

// Gives the manual target back when a character that was lost as one gets a new view. AvSetTargets
// then clears the pending id.
void AvSelectOnCharViewCreated(AgentId agentId) {
    ASSERT(agentId);
    if (!s_av || agentId != S().pendingTarget || AvMapGetKind() == 0) return;
    if (Selectable(agentId)) AvSetTargets(agentId, S().autoTarget);
}

// Has to run while the manager still finds the view, because clearing the marks goes through
// Stored.
void AvSelectOnViewRemoved(AgentId agent, bool charView) {
    Selection& s = S();
    if (agent == s.manualTarget || agent == s.autoTarget) {
        const bool manual = agent == s.manualTarget;
        AvSetTargets(manual ? 0 : s.manualTarget, agent == s.autoTarget ? 0 : s.autoTarget);
        // Only characters are waited for; another kind of view is forgotten when it goes.
        if (manual && charView) s.pendingTarget = agent;
    }
    if (agent == s.highlight && ManagerIsActive()) {
        Stored(agent)->SetHighlighted(false);
        s.highlight = 0;
    }
}

// AvSetTargets and Highlight ignore a call that changes nothing, so the agent is dropped and set
// again to have its view told anew. Listeners get a message for each half of this.
void AvSelectRefresh(AgentId agent) {
    Selection& s = S();
    if (agent == s.autoTarget) {
        AvSetTargets(s.manualTarget, 0);
        AvSetTargets(s.manualTarget, agent);
    }
    if (agent == s.manualTarget) {
        AvSetTargets(0, s.autoTarget);
        AvSetTargets(agent, s.autoTarget);
    }
    if (agent == s.highlight) {
        Highlight(0);
        Highlight(agent);
    }
}

// Paired with AvSelectRestore. The automatic target is not remembered; the next recompute finds it
// again.
void AvSelectSave() {
    Selection& s = S();
    s.savedManual = s.manualTarget;
    s.savedHighlight = s.highlight;
    AvSetTargets(0, 0);
    Highlight(0);
}

void AvSelectRestore() {
    Selection& s = S();
    if (AvMapGetKind() != 0) {
        // Checked again because the view may have gone since the save, and setting a target or
        // highlight without a view would assert.
        if (s.savedManual && Selectable(s.savedManual)) AvSetTargets(s.savedManual, 0);
        if (s.savedHighlight && Selectable(s.savedHighlight)) Highlight(s.savedHighlight);
    }
    s.savedManual = s.savedHighlight = 0;
}

HMapOverlay AvSelectCreateRing(float radius, int32_t art) {
    ASSERT(art >= 0 && art < SELECT_ART);
    // Rings lie on the current map's ground: a world without a map has nothing to draw them on, nor reads their art.
    if (!MapIsCreated()) return nullptr;
    Selection& s = S();
    // Both textures are loaded together on the first ring and kept until AvSelectShutdown, so
    // testing one handle covers both.
    if (!s.texSelect) {
        s.texSelect = LoadRingTexture(SELECT_TEXTURE_FILE);
        s.texSelectDashed = LoadRingTexture(SELECT_DASHED_TEXTURE_FILE);
    }
    HMapOverlay ring;
    switch (art) {
    case 0: { // dashed, turning
        const uint32_t flags = MAP_OVERLAY_LAYER_ALT_OP | MAP_OVERLAY_LAYER_ROTATE;
        ring = MapOverlayCreateCircle(radius, 1, &s.texSelectDashed, &flags);
        const MapOverlayParam params[] = {{0, 6, 0.785398f}};
        MapOverlaySetParams(ring, 1, params);
        break;
    }
    case 1: { // two layers pulsing in size out of step
        const HGrTexture textures[2] = {s.texSelect, s.texSelect};
        const uint32_t flags[2] = {MAP_OVERLAY_LAYER_ALT_OP | MAP_OVERLAY_LAYER_SCALE,
                                   MAP_OVERLAY_LAYER_ALT_OP | MAP_OVERLAY_LAYER_SCALE};
        ring = MapOverlayCreateCircle(radius, 2, textures, flags);
        const MapOverlayParam params[] = {
            {0, 3, 0.25f}, {0, 5, 0.333333f}, {1, 3, 0.25f}, {1, 5, 0.333333f}, {1, 4, 1.5f}};
        MapOverlaySetParams(ring, 5, params);
        break;
    }
    default: {
        const uint32_t flags = MAP_OVERLAY_LAYER_ALT_OP;
        ring = MapOverlayCreateCircle(radius, 1, &s.texSelect, &flags);
        break;
    }
    }
    return ring;
}

// Called when the cursor's ghost is destroyed. Without it the next AvShowTargetCursor would
// destroy the same ghost again.
static void ForgetCursor(AvGhost* ghost) {
    AvGhost* s_targetCursor = S().targetCursor;
    ASSERT(ghost == s_targetCursor);
    S().targetCursor = nullptr;
}

} // namespace IAgentView

using namespace IAgentView;

void AvSetCamera(const Vec3& eye, const Vec3& lookAt) {
    Manager& m = s_av->manager;
    Selection& s = S();
    m.eye = eye;
    m.lookAt = lookAt;
    const Vec3 d = {lookAt.x - eye.x, lookAt.y - eye.y, lookAt.z - eye.z};
    const float length = sqrtf(d.x * d.x + d.y * d.y + d.z * d.z);
    // The ground direction is scaled separately, so it stays a unit vector however steep the
    // camera. AvSelectBestByCamera needs that for its cosine.
    const float ground = sqrtf(d.x * d.x + d.y * d.y);
    // A camera looking straight down keeps the last ground direction.
    if (length > 0) s.direction = {d.x / length, d.y / length, d.z / length};
    if (ground > 0) {
        s.groundDirection[0] = d.x / ground;
        s.groundDirection[1] = d.y / ground;
    }
}

const Vec3* AvGetViewerPosition() {
    return &s_av->manager.eye;
}

const float* AvGetViewerFacing() {
    return S().groundDirection;
}

float AvViewerDistance(const Vec3& point) {
    float distance = DistanceSq(s_av->manager.eye, point);
    MathSqrt(&distance);
    return distance;
}

void AvSetTarget(AgentId agent) {
    if (HasView("AvSetTarget", agent)) AvSetTargets(agent, S().autoTarget);
}

// Stopped views have no targets.
AgentId AvGetTarget() {
    if (!s_av) return 0;
    const Selection& s = S();
    return s.manualTarget ? s.manualTarget : s.autoTarget;
}

AgentId AvGetAutoTarget() {
    return S().autoTarget;
}

AgentId AvGetManualTarget() {
    return s_av ? S().manualTarget : 0;
}

AgentId AvGetHighlight() {
    return S().highlight;
}

bool AvIsAutoTargetLocked() {
    return S().autoTargetLock > 0;
}

void AvSetHighlight(AgentId agent) {
    if (HasView("AvSetHighlight", agent)) Highlight(agent);
}

void AvSetSelectFilter(uint32_t bits, uint32_t mask) {
    // The mask's bits are cleared first, then the given bits set, even those outside the mask: a
    // filter of 0x9 with bits 0x80 and mask 0x8 becomes 0x81.
    S().filter = bits | (S().filter & ~mask);
}

uint32_t AvSetInteractMask(uint32_t set, uint32_t clear) {
    Selection& s = S();
    // A bit in both arguments ends up set. Passing 0 for both just reads the mask.
    s.interactMask = set | (s.interactMask & ~clear);
    return s.interactMask;
}

void AvEnableCameraAutoTarget(bool on) {
    if (S().cameraAuto == on) return;
    S().cameraAuto = on;
    // Applies the switch at once instead of at the next update; the 0 keeps the lock from running
    // down for it.
    Recompute(0);
}

void AvEnableProximityAutoTarget(bool on) {
    if (S().proximityAuto == on) return;
    S().proximityAuto = on;
    Recompute(0);
}

void AvSetAutoTargetMode(unsigned mode) {
    ASSERT(mode < AV_AUTO_TARGET_MODES);
    // Unlike the two switches above, this waits for the next recompute.
    S().mode = mode;
}

void AvSetDynamicTargeting(bool on) {
    S().dynamic = on;
}

void AvSetTargetRangeUnlimited(bool on) {
    S().unlimitedRange = on;
}

void AvSetAimDirection(const float direction[2]) {
    Selection& s = S();
    const float lengthSq = direction[0] * direction[0] + direction[1] * direction[1];
    // Pushes shorter than 0.2 are ignored, and the negated test refuses values that are not
    // numbers too. The last aim stays stored for the camera pass, but no longer switches the
    // manual target. A push of (0.3, 0.4) is stored as (0.6, 0.8).
    if (!(lengthSq >= AIM_MIN_SQ)) {
        s.aimGiven = false;
        return;
    }
    const float length = sqrtf(lengthSq);
    s.aim[0] = direction[0] / length;
    s.aim[1] = direction[1] / length;
    s.aimGiven = true;
}

void AvShowTargetCursor(float x, float y, unsigned plane) {
    Selection& s = S();
    // The old cursor goes even if the manager is inactive and no new one follows, so there is one
    // at most.
    if (s.targetCursor) {
        AvGhostDestroy(s.targetCursor);
        s.targetCursor = nullptr;
    }
    if (!ManagerIsActive()) return;
    AvPoint point;
    AvMapGroundPoint(&point, x, y, plane);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(TARGET_CURSOR_FILE, path);
    s.targetCursor = AvGhostCreateFromFile(path, 0, 0, point, GHOST_FLAG_NO_PRELOAD);
    AvGhost* s_targetCursor = s.targetCursor;
    ASSERT(s_targetCursor);
    // Lets the ghost report its own end, so that targetCursor never outlives it.
    s.targetCursor->destroyCallback = ForgetCursor;
}
