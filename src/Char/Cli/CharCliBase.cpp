/*
 * Drives client characters from agent notifications, two timers per character and calls from the
 * rest of the client. CharCliCreateCharacter registers CharNotify with the new character as its
 * object; the create notice then builds the view, and later notices advance the path, switch the
 * player or destroy the character. A walk or move becomes one order to the agent plus waypoints in
 * m_path, which PathStep hands out as legs end. Wanted facings wait in the direction field until a
 * delayed check finds the character standing still, turns it and tells the server.
 */
#include <cmath>

#include "AgentView/AgentView.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Types.h"
#include "Char/CharData.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliLocal.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Map/Map.h"
#include "Engine/Text/Text.h"
#include "Item/Cli/ItemCli.h"
#include "Mission/Cli/MissionCli.h"

namespace {

constexpr float FULL_TURN_RATE = 2.0943952f; // radians a second at rate fraction 1
constexpr float FACING_THRESHOLD = 0.0003f;  // squared change of the walk direction
constexpr float MIN_TURN_FRACTION = 0.1f;
// Floor for the cosine factor in CharWalk and PathStep: a step across or against the walk
// direction still advances at a third of the speed instead of standing still or going negative.
constexpr float MIN_SPEED = 0.33f;
constexpr float PI_F = 3.14159265f;
constexpr unsigned PATH_SEARCH_LIMIT = 10000;
constexpr unsigned ITEM_KIND_NONE = 46;
constexpr unsigned TIMER_FACING = 0;
constexpr unsigned TIMER_REPORT = 1;
constexpr unsigned TIMER_DELAY_MS[2] = {250, 100};
constexpr unsigned MOVE_REPORT_MS = 2000;
// An infinite x marks an unused slot. PathStep tests only x of the first slot, so a real waypoint
// needs a finite x.
constexpr CharMapPoint kPathEmpty = {INFINITY, INFINITY, 0, 0};

// INFINITY equals no finite coordinate, so a comparison with the last sent position cannot match
// until a new one is stored.
void ForgetLastSent() {
    CharCliContext* c = CharCliContextGet();
    c->lastSentPosition.x = c->lastSentPosition.y = INFINITY;
}

void ClearPath(CCharacter* character) {
    for (CharMapPoint& point : character->m_path)
        point = kPathEmpty;
}

bool Moving(AgentId agent) {
    AgentVec2 velocity;
    AgentGetMoveVector(&velocity, agent);
    return velocity.x != 0 || velocity.y != 0;
}

float FacingAngle(AgentId agent) {
    AgentVec2 facing;
    AgentGetFacing(&facing, agent);
    return std::atan2(facing.y, facing.x);
}

// One queue entry serves both timers: it is set to the earlier pending deadline, or removed when
// neither is pending. Call this after any change to timerBits or timerAt.
void Reschedule(CCharacter* character) {
    bool any = false;
    unsigned earliest = 0;
    for (unsigned timer = 0; timer < 2; ++timer) {
        if (!(character->timerBits & (1u << timer))) continue;
        // The signed difference keeps the order right when the clock wraps: 0x00000010 minus
        // 0xFFFFFFF0 is 32, so the wrapped time counts as later. The any flag is needed because 0
        // is itself a possible time.
        if (!any || (int)(character->timerAt[timer] - earliest) < 0) earliest = character->timerAt[timer];
        any = true;
    }
    if (any)
        AgTimerSet(character, earliest);
    else if (character->IsLinked())
        character->GetQueue()->Remove(character->GetHeapIndex());
}

// A pending timer keeps its first deadline, so repeated calls cannot postpone it for ever.
void Arm(CCharacter* character, unsigned timer) {
    if (character->timerBits & (1u << timer)) return;
    character->timerBits |= 1u << timer;
    character->timerAt[timer] = AgentGetSyncTime() + TIMER_DELAY_MS[timer];
    Reschedule(character);
}

// The movement report goes only for a living controlled character.
void ArmReport(CCharacter* character) {
    if ((character->m_status & CHAR_STATUS_DEAD) || !(character->m_flags & FLAG_CONTROLLED)) return;
    Arm(character, TIMER_REPORT);
}

// Only the controlled character tells the server its facing: other characters' moves end without the check.
void ArmFacing(CCharacter* character) {
    if (character->m_flags & FLAG_CONTROLLED) Arm(character, TIMER_FACING);
}

void SendFacing(CCharacter* character, float angle, float fraction) {
    character->sentAngle = angle;
    character->sentRate = fraction;
    CharMsgSendFacing(angle, fraction);
}

// Gives up without re-arming when there is nothing to face, but re-arms every 250 ms while the
// character is dead, disabled, rotating by input or moving, so the wanted facing is applied once
// that ends.
void FacingCheck(CCharacter* character) {
    ASSERT(character->m_flags & FLAG_CONTROLLED);
    const float* dir = character->direction;
    if ((character->m_flags & FLAG_NO_TURNING) || (dir[0] == 0 && dir[1] == 0) ||
        !(character->m_flags & FLAG_FACE_WALK))
        return;
    if ((character->m_status & CHAR_STATUS_DEAD) || (character->m_flags & FLAG_DISABLED) ||
        character->rotationInput != 0 || Moving(character->m_agent)) {
        Arm(character, TIMER_FACING);
        return;
    }
    float target = std::atan2(dir[1], dir[0]);
    float d = target - FacingAngle(character->m_agent);
    // Brings the difference into -PI..PI so the turn takes the short way. Target 3.0 and facing
    // -3.0 give 6.0, which becomes about -0.283.
    while (d > PI_F)
        d -= 2 * PI_F;
    while (d < -PI_F)
        d += 2 * PI_F;
    // Below the cap the rate is twice the angle per second, so a turn takes half a second; from
    // about 1.047 radians up it runs at full rate. A difference of 0.283 gives a fraction of about
    // 0.27, while one under about 0.105 radians is ignored.
    float fraction = std::fmin(2 * std::fabs(d) / FULL_TURN_RATE, 1.0f);
    if (fraction < MIN_TURN_FRACTION) return;
    AgentRotateTo(character->m_agent, target, FULL_TURN_RATE * fraction, 0);
    SendFacing(character, target, fraction);
}

// Polls every 100 ms. In move mode 1 it copies the agent's actual velocity into direction, so
// after a path around corners the character faces along its last leg rather than straight at the
// goal.
void MoveReport(CCharacter* character) {
    ASSERT(character->m_flags & FLAG_CONTROLLED);
    unsigned now = AgentGetSyncTime();
    if (!(character->m_status & CHAR_STATUS_DEAD) && character->moveMode == 1 && Moving(character->m_agent)) {
        AgentVec2 velocity;
        AgentGetMoveVector(&velocity, character->m_agent);
        character->direction[0] = velocity.x;
        character->direction[1] = velocity.y;
        Arm(character, TIMER_FACING);
        character->lastMoveTime = now;
    }
    // Polling outlives the last movement by 2000 ms: with lastMoveTime 5000 it re-arms at 6999 but
    // not at 7000. Callers therefore set lastMoveTime before ArmReport.
    if (now - character->lastMoveTime < MOVE_REPORT_MS) Arm(character, TIMER_REPORT);
}

// Leading points within path distance 1 of the start on its plane are dropped; the rest (at most 9) remain.
unsigned DropNearPoints(const MapPosition& start, MapPosition* points, unsigned count) {
    unsigned first = 0;
    while (first < count && points[first].plane == start.plane &&
           MapGetPathDistance(start, points[first], 1, false) <= 1)
        ++first;
    // The copy runs forward within one array, which works because the target index is never above
    // the source. With 4 points and 2 dropped, points 2 and 3 land in slots 0 and 1.
    for (unsigned i = first; i < count; ++i)
        points[i - first] = points[i];
    return count - first;
}

// Needs at least one point. The first goes straight to the agent and the others to m_path, so
// count may exceed the path size by one. The raised moveSequence identifies this order when
// PathStep gets its end.
void OrderMove(CCharacter* character, const MapPosition* points, unsigned count, float speed) {
    ++character->moveSequence;
    AgentPoint target = {{points[0].x, points[0].y}, points[0].plane};
    AgentMoveTo(character->m_agent, target, speed, character->moveMode, character->moveSequence);
    ClearPath(character);
    for (unsigned i = 1; i < count; ++i) {
        unsigned index = i - 1;
        ASSERT(index < arrsize(character->m_path));
        character->m_path[index] = {points[i].x, points[i].y, points[i].plane, 0};
    }
}

// Both move functions end here after giving an order, so they may be used only for the controlled
// character.
void Moved(CCharacter* character) {
    CharCliContext* c = CharCliContextGet();
    ASSERT(character == c->playerControlledChar);
    ForgetLastSent();
}

// Cosine of the angle between the step and dir, provided dir has unit length. A zero step gives 0
// instead of dividing by zero, and callers then raise it to MIN_SPEED.
float UnitDot(const float from[2], const float to[2], const float dir[2]) {
    float dx = to[0] - from[0], dy = to[1] - from[1];
    float length = std::sqrt(dx * dx + dy * dy);
    if (length == 0) return 0;
    return (dx * dir[0] + dy * dir[1]) / length;
}

// Runs when a leg ends. If the number is not that of the latest order, or no waypoint is left, the
// walk is closed and the facing check armed; otherwise the next waypoint is ordered under a new
// number.
void PathStep(CCharacter* character, unsigned sequence) {
    if (sequence != character->moveSequence || std::isinf(character->m_path[0].x)) {
        ClearPath(character);
        character->moveSequence = 0;
        ArmFacing(character);
        return;
    }
    // Steps off the walk direction are slowed: 60 degrees off gives factor 0.5, 90 degrees or more
    // gives 0.33. CharMoveToPoint zeroes walkDir, so its paths skip this and keep the plain speed.
    float factor = character->speed;
    if (character->walkDir[0] != 0 || character->walkDir[1] != 0) {
        AgentVec2 at;
        AgentGetPoint(&at, character->m_agent);
        float from[2] = {at.x, at.y};
        float to[2] = {character->m_path[0].x, character->m_path[0].y};
        factor *= std::fmin(std::fmax(UnitDot(from, to, character->walkDir), MIN_SPEED), 1.0f);
    }
    ++character->moveSequence;
    AgentPoint target = {{character->m_path[0].x, character->m_path[0].y}, character->m_path[0].plane};
    AgentMoveTo(character->m_agent, target, factor, character->moveMode, character->moveSequence);
    for (unsigned i = 1; i < CHAR_PATH_POINTS; ++i)
        character->m_path[i - 1] = character->m_path[i];
    // Refilling the last slot keeps an end mark behind the remaining points; without it the final
    // waypoint would be ordered again and again.
    character->m_path[CHAR_PATH_POINTS - 1] = kPathEmpty;
}

// A class the server sent that the client cannot show is refused here rather than asserted on.
bool CreateView(CCharacter* character) {
    CharCliContext* c = CharCliContextGet();
    uint32_t base = character->classId & CHAR_CLASS_BASE_MASK;
    uint32_t index = character->classId & ~CHAR_CLASS_BASE_MASK;
    if (base == CHAR_CLASS_PLAYER_BASE) {
        // Index 0 is never taken as the local player, even while localPlayerId is still 0. A team
        // mismatch is only logged, and the view is created all the same.
        if (index == c->localPlayerId && index) {
            character->m_flags |= FLAG_CONTROLLED;
            c->playerControlledChar = character;
            if (c->playerTeamToken != AgentGetTeamToken(character->m_agent))
                LogMsgA(LOG_TYPE_ERROR, "CharCreate: agent %u team 0x%08X is not the player's 0x%08X",
                        character->m_agent, AgentGetTeamToken(character->m_agent), c->playerTeamToken);
        }
        AvCreateCharViewEx(character->m_agent, character->classId, index);
        return true;
    }
    if (base != CHAR_CLASS_MONSTER_BASE) {
        LogMsgA(LOG_TYPE_ERROR, "CharCreate: agent %u has class 0x%08X", character->m_agent, character->classId);
        return false;
    }
    if (index >= c->monsterClassArray.Count()) {
        LogMsgA(LOG_TYPE_ERROR, "CharCreate: agent %u monster class %u of %u", character->m_agent, index,
                c->monsterClassArray.Count());
        return false;
    }
    AvCreateCharView(character->m_agent, character->classId);
    uint32_t flags = c->monsterClassArray[index].data.classFlags;
    // Moves bits 4 and 5 of the class flags to bits 3 and 4 of m_flags: 0x30 becomes 3, then 0x18.
    character->m_flags |= ((flags >> 4) & 3) << 3;
    if (flags & (1u << 12)) character->m_flags |= FLAG_NO_TURNING;
    if (CharCliAgentHasDisplay(character->m_agent) && MissionCliGetMap() == MISSION_MAP_GAME)
        character->m_flags |= FLAG_DISPLAYED;
    return true;
}

// The global pointer is cleared first and the node deleted last, because the steps between still
// read the character. The agent id is copied up front for the same reason of lifetime.
void Destroy(CCharacter* character) {
    CharCliContext* c = CharCliContextGet();
    AgentId agent = character->m_agent;
    if (c->playerControlledChar == character) {
        c->playerControlledChar = nullptr;
        ForgetLastSent();
    }
    bool kept = (character->m_flags & FLAG_FRIENDLY_CLASS_LOW) && MissionCliGetMap() == MISSION_MAP_OUTPOST;
    // The table entry is dropped only for a non-player without a display that is not kept on the
    // outpost map. The name is freed before the entry is zeroed, as that wipes its only pointer
    // here.
    if (!character->IsPlayer() && agent < c->agentTable.Count() && !CharCliAgentHasDisplay(agent) && !kept) {
        MemFree(c->agentTable[agent].name);
        c->agentTable[agent] = {};
    }
    if (character->IsPlayer() && AgentGetTeamToken(agent) != c->playerTeamToken) AvCharDataReset(agent);
    AvRemoveCharView(agent);
    c->charList.DeleteNode(character);
}

// Bit 2 resets the mission entries, last sent position and text gender; bit 1 makes this character
// the controlled one. The broadcasts come after both, so their receivers already see the new
// player state.
void PlayerUpdate(CCharacter* character, unsigned flags) {
    CharCliContext* c = CharCliContextGet();
    if (flags & 2) {
        CharCliMissionEntriesFree(c);
        ForgetLastSent();
        if (character->IsPlayer()) {
            const CharClassData* player = CharCliPlayerGetData(character->classId & ~CHAR_CLASS_BASE_MASK);
            TextSetGender(CharCliAppearanceDecode(CHAR_APPEARANCE_GENDER, player->appearance[0]));
        }
    }
    if (flags & 1) {
        if (!character->IsPlayer()) {
            LogMsgA(LOG_TYPE_ERROR, "CharPlayerUpdate: agent %u is not a player", character->m_agent);
            return;
        }
        character->m_flags |= FLAG_CONTROLLED;
        c->playerControlledChar = character;
        c->localPlayerId = character->classId & ~CHAR_CLASS_BASE_MASK;
    }
    if (flags & 2) FrameBroadcastMsg(UI_MSG_PLAYER_CHANGED, nullptr, nullptr);
    if (flags & 1) FrameBroadcastMsg(UI_MSG_PLAYER_NUMBER, (const void*)(uintptr_t)c->localPlayerId, nullptr);
    AvSetPlayerAgent(character->m_agent);
}

void CharNotify(const AgentNotify* notify) {
    CCharacter* character = (CCharacter*)notify->object;
    ASSERT(character);
    ASSERT(notify->type == AGENT_NOTIFY_CREATE || notify->agent == character->m_agent);
    switch (notify->type) {
    case AGENT_NOTIFY_CREATE: {
        AgentVec2 facing;
        // Starting from the present facing means a facing check that runs before any order finds
        // no turn to make.
        AgentGetFacing(&facing, character->m_agent);
        character->direction[0] = facing.x;
        character->direction[1] = facing.y;
        CreateView(character);
        break;
    }
    case AGENT_NOTIFY_DESTROY: Destroy(character); break;
    case AGENT_NOTIFY_SERVER_EVENT: PlayerUpdate(character, notify->value); break;
    case AGENT_NOTIFY_TEAM: AvCharQueueEffect8(character->m_agent, CharCliAgentGetRelation(character->m_agent)); break;
    case AGENT_NOTIFY_MOVE_STOPPED:
        ClearPath(character);
        character->moveSequence = 0;
        ArmFacing(character);
        break;
    // The value here is the move number, to be matched against moveSequence; for a server event it
    // is the flag bits of PlayerUpdate.
    case AGENT_NOTIFY_MOVE_DONE: PathStep(character, notify->value); break;
    default: break;
    }
}

} // namespace

// Runs each timer whose deadline has come, including one due exactly now, against a single reading
// of the clock.
void CCharacter::OnTimer() {
    unsigned now = AgentGetSyncTime();
    for (unsigned timer = 0; timer < 2; ++timer) {
        if (!(timerBits & (1u << timer)) || (int)(timerAt[timer] - now) > 0) continue;
        // The bit must be cleared before the handler runs, since Arm ignores a timer that is still
        // pending and the handler could not re-arm itself.
        timerBits &= ~(1u << timer);
        if (timer == TIMER_FACING)
            FacingCheck(this);
        else
            MoveReport(this);
    }
    // Needed even if a handler re-armed something: that earlier rescheduling may have picked a
    // timer which this loop ran afterwards.
    Reschedule(this);
    ASSERT(!IsLinked() || ((int)(GetTargetMs() - now) >= 0));
}

// Shifts the deadlines and lastMoveTime alike, so the intervals between them stay the same.
// Unsigned wraparound lets a shift backwards work too.
void CCharacter::OnClockShift(unsigned shift) {
    for (uint32_t& at : timerAt)
        at += shift;
    lastMoveTime += shift;
}

// Only fills in the fields and hands back the callback and object. The view waits for the create
// notice, and the object is the pointer that CharNotify and CharCliFindCharacter cast back.
void CharCliCreateCharacter(AgentId agent, unsigned classId, unsigned, AgentNotifyProc* callback, void** object, float*,
                            unsigned*) {
    CharCliContext* c = CharCliContextGet();
    CCharacter* character = c->charList.NewNode();
    character->m_agent = agent;
    character->classId = classId;
    character->prop0Kind = ITEM_KIND_NONE;
    character->walkCode = 1;
    character->moveMode = 1;
    character->speed = 1.0f;
    ClearPath(character);
    // No finite rate equals INFINITY, so the first rotation sent from CharSetRotation passes its
    // change test even when its target angle is infinite.
    character->sentAngle = character->sentRate = INFINITY;
    if (agent < c->agentPoolArray.Count()) character->m_status = c->agentPoolArray[agent].statusFlags;
    *callback = CharNotify;
    *object = character;
}

CCharacter* CharCliFindCharacter(AgentId agent) {
    unsigned def;
    void* object;
    // The definition must be checked before the cast, because another kind of agent has a
    // different object behind it.
    if (!AgentGetDef(agent, &def, &object) || def != CHAR_AGENT_DEF) return nullptr;
    return (CCharacter*)object;
}

// Walks along a direction with sliding against the map. Returns false, with no order given, if the
// character cannot act or if no traced point is farther than distance 1.
bool CharWalk(CCharacter* character, unsigned plane, const float start[2], const float target[2],
              const float direction[2], unsigned code) {
    if ((character->m_status & (CHAR_STATUS_FROZEN | CHAR_STATUS_DEAD)) || (character->m_flags & FLAG_DISABLED)) {
        AgentReleaseControl(character->m_agent);
        return false;
    }
    MapPosition from = {start[0], start[1], plane, 0};
    float move[2] = {target[0] - start[0], target[1] - start[1]};
    // One more than the path holds, because OrderMove gives the first point to the agent directly.
    MapPosition points[CHAR_PATH_POINTS + 1];
    unsigned count = 0;
    MapTraceMove(from, move, MAP_TRACE_SLIDE, arrsize(points), &count, points);
    count = DropNearPoints(from, points, count);
    if (!count) return false;
    // The comparison is with the last direction applied, so tiny changes add up until they count.
    // For unit vectors the threshold is about one degree: half a degree gives 0.000076 and is
    // skipped.
    float dx = direction[0] - character->walkDir[0], dy = direction[1] - character->walkDir[1];
    if (dx * dx + dy * dy >= FACING_THRESHOLD || code != character->walkCode) {
        character->walkDir[0] = direction[0];
        character->walkDir[1] = direction[1];
        character->walkCode = code;
        AgentSetFacing(character->m_agent, {direction[0], direction[1]}, code);
    }
    // A code outside 1 to 8 leaves the previous speed in force.
    if (code >= 1 && code <= 3)
        character->speed = 1.0f;
    else if (code >= 4 && code <= 6)
        character->speed = 0.66f;
    else if (code >= 7 && code <= 8)
        character->speed = 0.75f;
    float to[2] = {points[0].x, points[0].y};
    // The 0.01 lets a nearly straight step reach full speed. With code 5 and a step 60 degrees
    // off, f is 0.51 and the ordered speed about 0.337.
    float f = std::fmax(std::fmin(UnitDot(start, to, character->walkDir) + 0.01f, 1.0f), MIN_SPEED);
    character->moveMode = 0;
    OrderMove(character, points, count, character->speed * f);
    character->lastMoveTime = AgentGetSyncTime();
    ArmReport(character);
    Moved(character);
    return true;
}

// Finds a path to the point and starts on it. The wanted facing is stored before the checks, so a
// refused or very short move can still turn the character.
bool CharMoveToPoint(CCharacter* character, const float point[2], unsigned plane) {
    AgentPoint at;
    AgentGetPosition(&at, character->m_agent);
    float dx = point[0] - at.position.x, dy = point[1] - at.position.y;
    // Skipped when already on the point, where the division would yield NaN.
    if (dx != 0 || dy != 0) {
        float length = std::sqrt(dx * dx + dy * dy);
        character->direction[0] = dx / length;
        character->direction[1] = dy / length;
        ArmFacing(character);
    }
    character->lastMoveTime = AgentGetSyncTime();
    ArmReport(character);
    if ((character->m_status & CHAR_STATUS_FROZEN) || (character->m_flags & FLAG_DISABLED)) {
        AgentReleaseControl(character->m_agent);
        return false;
    }
    MapPosition from = {at.position.x, at.position.y, at.plane, 0};
    MapPosition end = {point[0], point[1], plane, 0};
    if (MapGetPathDistance(from, end, 1, false) <= 1) return false;
    MapPosition points[CHAR_PATH_POINTS + 1];
    unsigned count = 0;
    MapFindPath(from, end, PATH_SEARCH_LIMIT, arrsize(points), &count, points);
    count = DropNearPoints(from, points, count);
    if (!count) return false;
    // A zero walkDir makes PathStep use full speed and makes the next CharWalk with a unit
    // direction set its facing afresh.
    character->walkDir[0] = character->walkDir[1] = 0;
    character->speed = 1.0f;
    character->walkCode = 1;
    character->moveMode = 1;
    OrderMove(character, points, count, 1.0f);
    Moved(character);
    return true;
}

// Clearing the path keeps a late end notice from starting another leg. Setting lastMoveTime keeps
// the movement report polling for another 2000 ms.
void CharStop(CCharacter* character) {
    AgentReleaseControl(character->m_agent);
    ClearPath(character);
    character->lastMoveTime = AgentGetSyncTime();
    ArmReport(character);
    if (character == CharCliContextGet()->playerControlledChar)
        FrameBroadcastMsg(UI_MSG_PLAYER_AGENT_RESET, nullptr, nullptr);
}

// Calls within the delay merge: with calls at 1000 and 1200 ms, the check falls due at 1250 and
// uses the second direction.
void CharSetDirection(CCharacter* character, float x, float y) {
    character->direction[0] = x;
    character->direction[1] = y;
    ArmFacing(character);
}

// Switching off needs no timer change, since a pending check sees the missing flag and ends.
void CharSetFaceWalk(CCharacter* character, bool flag) {
    if (!flag) {
        character->m_flags &= ~FLAG_FACE_WALK;
        return;
    }
    character->m_flags |= FLAG_FACE_WALK;
    if (!AvIsCinematic()) ArmFacing(character);
}

// A non-zero input turns the agent without end at that fraction of the full rate, the sign of the
// infinite target giving the direction: 0.5 means about 1.047 radians a second. Zero stops it and
// reports the angle reached.
void CharSetRotation(CCharacter* character, float input) {
    if ((character->m_status & CHAR_STATUS_DEAD) || (character->m_flags & FLAG_DISABLED) ||
        !(character->m_flags & FLAG_CONTROLLED)) {
        character->rotationInput = 0;
        return;
    }
    if (character->m_flags & FLAG_NO_TURNING) return;
    character->rotationInput = input;
    float target, fraction;
    if (input == 0) {
        target = FacingAngle(character->m_agent);
        fraction = 1.0f;
        AgentStopRotate(character->m_agent, 0);
    } else {
        target = input > 0 ? INFINITY : -INFINITY;
        fraction = std::fabs(input);
        AgentRotateTo(character->m_agent, target, fraction * FULL_TURN_RATE, 0);
    }
    // Nothing is sent while moving, and an unchanged angle and rate are not sent twice. SendFacing
    // stores both values for that comparison.
    if (Moving(character->m_agent)) return;
    if (target != character->sentAngle || fraction != character->sentRate) SendFacing(character, target, fraction);
}

// Acts only on bits that change, so repeating the same flags has no effect. Arming the facing
// check before m_status is stored is fine, because the check runs later from the timer.
void CharSetStatus(CCharacter* character, uint32_t flags) {
    uint32_t changed = flags ^ character->m_status;
    if (changed & CHAR_STATUS_DEAD) {
        if (flags & CHAR_STATUS_DEAD) {
            AgentStop(character->m_agent, 0);
            character->rotationInput = 0;
        } else {
            ArmFacing(character);
        }
    }
    if ((changed & flags & CHAR_STATUS_FROZEN)) AgentStop(character->m_agent, 0);
    character->m_status = flags;
}

// Property 0 also sets prop0Kind; a value of 0 or one that fails validation gives ITEM_KIND_NONE
// rather than keeping the old kind.
void CharSetProp(CCharacter* character, unsigned index, uint32_t value) {
    ASSERT(index < CHAR_PROPS);
    character->props[index] = value;
    if (index) return;
    const ItemCliData* data = value && ItemCliValidate(value) ? ItemCliGetData(value) : nullptr;
    character->prop0Kind = data ? data->type : ITEM_KIND_NONE;
}

void CharOnValueEvent(CCharacter* character, unsigned type, AgentId agent, uint32_t value) {
    switch (type) {
    case 4:
    case 50:
        if (agent && AgentIsValid(agent)) {
            AgentPoint point;
            AgentGetPosition(&point, agent);
            character->targetPos = {point.position.x, point.position.y, point.plane, 0};
            unsigned now = AgentGetSyncTime();
            // A clock reading of 0 is stored as 1, so a recorded target never carries time 0.
            character->targetPosTime = now ? now : 1;
        }
        character->eventValue = 0;
        break;
    case 8:
        if (value) {
            character->m_flags |= FLAG_DISABLED;
            character->rotationInput = 0;
        } else {
            character->m_flags &= ~FLAG_DISABLED;
            ArmFacing(character);
        }
        break;
    case 13: character->compositeHideMask = value; break;
    case 60: character->eventValue = 0; break;
    default: break;
    }
}

// Holds the value until CharOnValueEvent resets it to 0 on type 4, 50 or 60.
void CharOnFloatEvent(CCharacter* character, unsigned channel, float value) {
    if (channel == 5 || channel == 51 || channel == 61) character->eventValue = value;
}
