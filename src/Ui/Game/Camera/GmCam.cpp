// The camera's state and entry points: the mode flags choose a kind of controller by a fixed priority, and
// exactly one controller of that kind drives the rig; input and the controlled character's buffs reach it.
#include <new>

#include "AgentView/AgentView.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Mission/Cli/MissionCli.h"
#include "Ui/Game/Camera/GmCamLocal.h"

namespace IGmCam {

// Its start values are those of a reset.
State s_cam;

namespace {

// The kind of the first requested mode, in this order; none gives the follow controller.
constexpr struct {
    unsigned mode, kind;
} kChoice[] = {
    {GM_CAM_MODE_DEBUG, KIND_DEBUG},         {GM_CAM_MODE_DIRECTOR, KIND_DIRECTOR},
    {GM_CAM_MODE_OBSERVER, KIND_OBSERVER},   {GM_CAM_MODE_CINEMATIC, KIND_CINEMATIC},
    {GM_CAM_MODE_DEATH, KIND_DEATH},         {GM_CAM_MODE_PAIR, KIND_PAIR},
    {GM_CAM_MODE_POINTER_WALK, KIND_FACING}, {GM_CAM_MODE_MOVE_STICK, KIND_STICK},
    {GM_CAM_MODE_KEY_WALK, KIND_WALK},
};

// The first non-zero flag in kChoice's order wins, whatever its value. With GM_CAM_MODE_DEATH and
// GM_CAM_MODE_MOVE_STICK both set the result is KIND_DEATH; the stick gets its turn once the death
// flag is cleared.
unsigned ChooseKind() {
    for (const auto& choice : kChoice)
        if (s_cam.mode[choice.mode]) return choice.kind;
    return KIND_FOLLOW;
}

// Buffs that show the character beside a partner, on the three maps made for them.
bool IsPairView(uint32_t skill) {
    // Both ends of each range count: 2327 and 2401 pass, 2328 and 2409 do not.
    const bool pairSkill = (skill >= 2310 && skill <= 2327) || (skill >= 2401 && skill <= 2408) || skill == 2410;
    const uint32_t mission = MissionCliGetMissionId();
    return pairSkill && mission >= 686 && mission <= 688;
}

// Guards the flag array: every index that comes from a caller passes here before it is used.
void CheckMode(unsigned mode) {
    if (!(mode < GM_CAM_MODES)) FATAL("mode < arrsize(s_mode)");
}

// The controller gets the rig once more before it is deleted. Clearing the pointer makes a second
// call harmless and lets the input functions test for a missing controller.
void DestroyController() {
    if (!s_cam.controller) return;
    s_cam.controller->OnDetach(&s_cam.rig);
    delete s_cam.controller;
    s_cam.controller = nullptr;
}

// Debug, observer and director never get here, because RecreateController builds those itself.
GmCamController* CreateForAgent(unsigned kind) {
    Rig* rig = &s_cam.rig;
    switch (kind) {
    case KIND_FOLLOW: return GmCamFollowCreate(rig, s_cam.target);
    case KIND_CINEMATIC: return GmCamCinematicCreate();
    case KIND_DEATH: return GmCamDeathCreate(rig, s_cam.followed);
    case KIND_STICK: return GmCamStickCreate(rig);
    case KIND_WALK: return GmCamWalkCreate(rig);
    case KIND_FACING: return GmCamFacingCreate(rig);
    case KIND_PAIR: return GmCamPairCreate(rig);
    default: ASSERT_SWITCH(kind);
    }
}

// Builds the controller for the current kind, followed agent, marker and target, so callers store
// their change first. The old controller goes before anything is checked, so an early return can
// leave none at all.
void RecreateController() {
    State& c = s_cam;
    DestroyController();
    if (c.kind == KIND_DEBUG) {
        c.controller = GmCamDebugCreate(&c.rig);
        return;
    }
    if (c.kind == KIND_OBSERVER || c.kind == KIND_DIRECTOR) {
        if (!c.followed && !c.marker) return;
        // The marker comes from the server: one the character module does not know builds nothing.
        CharMapMarkerInfo info;
        // The marker is looked up only when no agent is followed; an agent takes precedence over
        // it.
        if (!c.followed && !CharCliGetMapMarker(c.marker, &info)) {
            if (FirstBad(LOGGED_MARKER)) LogMsgA(LOG_TYPE_ERROR, "GmCam: observed map marker %u is unknown", c.marker);
            return;
        }
        c.controller = c.kind == KIND_OBSERVER ? GmCamObserverCreate(&c.rig, c.followed, c.marker)
                                               : GmCamDirectorCreate(&c.rig, c.followed, c.marker);
        return;
    }
    // Without a valid agent the follow controller stands in, but the kind stays as chosen, so a
    // later call with a valid agent builds the right one.
    if (!c.followed || !AvValidate(c.followed)) {
        c.controller = GmCamFollowCreate(&c.rig, c.target);
        return;
    }
    c.controller = CreateForAgent(c.kind);
    // Only these four kinds must exist and are told of the buffs already held, which were added
    // before the new controller could hear of them.
    if (c.kind != KIND_FOLLOW && c.kind != KIND_STICK && c.kind != KIND_WALK && c.kind != KIND_FACING) return;
    if (!c.controller) FATAL("m_controller");
    for (unsigned i = 0; i < c.buffs.Count(); ++i)
        c.controller->OnBuffAdded(c.buffs[i].skill);
}

// The first-person latch, the settings and the debug keys are not the state's to reset.
void ResetState() {
    // Leaves the camera without a controller until the next rebuild. The old one is detached
    // first, while the rig still holds its values.
    State& c = s_cam;
    DestroyController();
    c.followed = 0;
    c.buffs.Free();
    c.rig.Reset();
    c.stick[0] = c.stick[1] = 0;
    c.fadedAgent = 0;
    c.fadedAlpha = 255;
    c.target = 0;
    c.lastPosition = {1, 1, 1};
    c.lastLookAt = {0, 0, 0};
    c.shake.time = c.shake.jitter = c.shake.period = 0;
    c.marker = 0;
    c.lookBehind = false;
    c.kind = KIND_FOLLOW;
}

} // namespace

bool HasBuff(uint32_t skill) {
    for (unsigned i = 0; i < s_cam.buffs.Count(); ++i)
        if (s_cam.buffs[i].skill == skill) return true;
    return false;
}

// True once for each bit of the mask, so a repeated fault is logged a single time.
bool FirstBad(uint32_t kind) {
    const bool first = !(s_cam.logged & kind);
    s_cam.logged |= kind;
    return first;
}

#ifdef VANDREL_TEST_HOOKS
void GmCamRestartForTest() {
    s_cam.~State();
    new (&s_cam) State();
}
#endif

} // namespace IGmCam

using namespace IGmCam;

// Rebuilds only when the winning kind changes. Setting a flag of lower priority than the current
// one is remembered but leaves the running controller and its state alone.
void GmCamSetModeFlag(unsigned mode, uint32_t value) {
    CheckMode(mode);
    s_cam.mode[mode] = value;
    const unsigned kind = ChooseKind();
    if (kind == s_cam.kind) return;
    s_cam.kind = kind;
    RecreateController();
}

uint32_t GmCamGetModeFlag(unsigned mode) {
    CheckMode(mode);
    return s_cam.mode[mode];
}

void GmCamReset() {
    // Cleared directly, since GmCamSetModeFlag could build a controller at each step only for
    // ResetState to destroy it.
    for (uint32_t& flag : s_cam.mode)
        flag = 0;
    ResetState();
}

void GmCamSetAgent(AgentId agent) {
    s_cam.followed = agent;
    s_cam.marker = 0;
    RecreateController();
}

// A cinematic goes on without the followed agent's view.
void GmCamOnAgentRemoved(AgentId agent) {
    // Zero also means nobody is followed, so without the first test it would match an empty slot.
    if (!agent || agent != s_cam.followed) return;
    s_cam.followed = 0;
    // A rebuild here would replace the cinematic with the follow controller, as no agent is left.
    if (s_cam.kind != KIND_CINEMATIC) RecreateController();
}

void GmCamSetMarker(uint32_t marker) {
    s_cam.followed = 0;
    s_cam.marker = marker;
    RecreateController();
}

void GmCamSetTarget(AgentId agent) {
    // Works as a toggle: with target 7, passing 7 again, zero or the followed agent clears it,
    // while 9 replaces it. Clearing when nothing is set skips the rebuild.
    if (!agent || agent == s_cam.followed || agent == s_cam.target) {
        if (!s_cam.target) return;
        s_cam.target = 0;
    } else {
        s_cam.target = agent;
    }
    RecreateController();
}

void GmCamSetLookBehind(bool on) {
    // Only switching on is refused in debug mode; switching off must still work if the mode began
    // meanwhile.
    if (on && s_cam.mode[GM_CAM_MODE_DEBUG]) return;
    s_cam.lookBehind = on;
}

void GmCamSetFreeLook(bool on) {
    s_cam.rig.flags = on ? s_cam.rig.flags | RIG_FREE_LOOK : s_cam.rig.flags & ~RIG_FREE_LOOK;
}

void GmCamSetInvert(bool on) {
    s_cam.rig.flags = on ? s_cam.rig.flags | RIG_INVERT : s_cam.rig.flags & ~RIG_INVERT;
}

bool GmCamIsFreeLook() {
    return s_cam.rig.flags & RIG_FREE_LOOK;
}

void GmCamSetStick(const float stick[2]) {
    s_cam.stick[0] = stick[0];
    // The inversion is applied when the value is stored, so changing the setting affects the stick
    // from the next call on.
    s_cam.stick[1] = s_cam.rig.flags & RIG_INVERT ? -stick[1] : stick[1];
}

void GmCamRotate(uint32_t sources, const float delta[2]) {
    const float d[2] = {delta[0], s_cam.rig.flags & RIG_INVERT ? -delta[1] : delta[1]};
    if (s_cam.controller) s_cam.controller->Rotate(&s_cam.rig, sources, d);
    // Restarts even when there is no controller to turn.
    s_cam.rig.timers[TIMER_INPUT] = 0;
}

void GmCamZoom(float steps) {
    if (s_cam.controller) s_cam.controller->Zoom(&s_cam.rig, steps);
    s_cam.rig.timers[TIMER_INPUT] = 0;
}

void GmCamPan(const float vector[2]) {
    const float copy[2] = {vector[0], vector[1]};
    if (s_cam.controller) s_cam.controller->Pan(copy);
}

void GmCamRestartTurnTimer() {
    s_cam.rig.timers[TIMER_KEY_TURN] = 0;
}

void GmCamNoteMoveOrder() {
    s_cam.rig.timers[TIMER_MOVE_ORDER] = 0;
}

void GmCamNoteSelect() {
    s_cam.rig.timers[TIMER_SELECT] = 0;
}

void GmCamAddBuff(const BuffTarget& buff) {
    // The pair controller is not told of held buffs when it is built, so the switch comes first
    // and the new controller hears of this one through the call below.
    if (IsPairView(buff.skill)) GmCamSetModeFlag(GM_CAM_MODE_PAIR, 1);
    s_cam.buffs.Add({buff.buffId, buff.skill, buff.value});
    if (s_cam.controller) s_cam.controller->OnBuffAdded(buff.skill);
}

void GmCamRemoveBuff(uint32_t buffId) {
    uint32_t skill = SKILL_NONE;
    for (unsigned i = 0; i < s_cam.buffs.Count(); ++i) {
        if (s_cam.buffs[i].buffId != buffId) continue;
        skill = s_cam.buffs[i].skill;
        // Told before the entry is deleted, so HasBuff still finds the skill during this call.
        if (s_cam.controller) s_cam.controller->OnBuffRemoved(skill);
        s_cam.buffs.DeleteOrdered(i);
        break;
    }
    // Comes after the deletion: leaving the pair view may build a controller that is told of every
    // buff in the list, and the removed one must not be among them.
    if (IsPairView(skill)) GmCamSetModeFlag(GM_CAM_MODE_PAIR, 0);
}
