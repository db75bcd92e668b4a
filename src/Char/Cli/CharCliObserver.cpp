// Observer mode: ranks the teams of the watched match by how many of their characters are near the observed agent
// or marker, every 5 s on the agent clock and whenever the observed point changes.
#include <algorithm>

#include "AgentView/AgentView.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliLocal.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"

namespace {

constexpr unsigned OBSERVER_PERIOD_MS = 5000;
// While this bit is set in timerFlags, dueTime holds the time of the next ranking.
constexpr uint32_t OBSERVER_SCHEDULED = 1;
constexpr uint32_t CHAR_FLAG_OBSERVED = 0x8;
constexpr uint32_t CHAR_FLAGS_OBSERVED_ANY = 0x50;
// The distances are kept squared, so comparing them needs no square root.
constexpr float NEAR_SQ = 1250.0f * 1250.0f;
constexpr float MIDDLE_SQ = 2000.0f * 2000.0f;

// A valid agent comes before a marker. False means there is nothing to measure from, and Recompute
// then stops.
bool ObservedPoint(const CObserver& observer, AgentVec2* point) {
    if (observer.observedAgent && AgentIsValid(observer.observedAgent)) {
        AgentPoint position;
        AgentGetPosition(&position, observer.observedAgent);
        *point = position.position;
        return true;
    }
    if (!observer.observedMarker) return false;
    const TArray<CharMapMarker>& markers = CharCliContextGet()->mapMarkerArray;
    if (observer.observedMarker >= markers.Count()) return false;
    *point = {markers[observer.observedMarker].point.x, markers[observer.observedMarker].point.y};
    return true;
}

// Brings the timer in line with timerFlags, so the flag and dueTime must be set before the call.
void Schedule(CObserver* observer) {
    if (observer->timerFlags & OBSERVER_SCHEDULED)
        AgTimerSet(observer, observer->dueTime);
    else if (observer->IsLinked())
        observer->GetQueue()->Remove(observer->GetHeapIndex());
}

void Recompute() {
    CharCliContext* c = CharCliContextGet();
    CObserver& observer = c->observer;
    observer.teams.Trunc(0);
    for (unsigned i = 0; i < c->playerArray.Count(); ++i) {
        AgentId agent = c->playerArray[i].agent;
        // Only players with a valid agent bring a team into the list; other characters can add to
        // its score but cannot create one.
        if (!agent || !AgentIsValid(agent)) continue;
        uint32_t token = AgentGetTeamToken(agent);
        unsigned index;
        if (token && !observer.teams.FindSorted(token, &index)) *observer.teams.InsertAt(index) = {token, 0};
    }
    AgentVec2 point;
    // Leaves before the timer is set again, so with no observed point the ranking does not renew
    // itself.
    if (!ObservedPoint(observer, &point)) return;
    for (CCharacter* character = c->charList.Head(); character; character = c->charList.Next(character)) {
        if (!character->IsPlayer() && !(character->m_flags & CHAR_FLAG_OBSERVED) &&
            !(character->m_flags & CHAR_FLAGS_OBSERVED_ANY))
            continue;
        AgentId agent = character->m_agent;
        if (!AgentIsValid(agent)) continue;
        ObservedTeam* team = observer.teams.FindSorted(AgentGetTeamToken(agent), nullptr);
        if (!team) continue;
        AgentVec2 at;
        AgentGetPoint(&at, agent);
        float dx = at.x - point.x;
        float dy = at.y - point.y;
        float d2 = dx * dx + dy * dy;
        if (agent == observer.observedAgent || agent == AvGetManualTarget())
            team->score += 100;
        else
            team->score += d2 <= NEAR_SQ ? 1.0f : d2 <= MIDDLE_SQ ? 0.5f : 0.25f;
    }
    unsigned count = observer.teams.Count();
    // The list was in token order, and the stable sort keeps that order among teams with equal
    // scores.
    std::stable_sort(observer.teams.Ptr(), observer.teams.Term(),
                     [](const ObservedTeam& a, const ObservedTeam& b) { return a.score > b.score; });
    // The ranked tokens are copied out because the list itself goes back to token order below, as
    // FindSorted needs.
    TArray<uint32_t> tokens;
    tokens.SetCount(count);
    for (unsigned i = 0; i < count; ++i)
        tokens[i] = observer.teams[i].teamToken;
    struct {
        uint32_t count;
        const uint32_t* tokens;
    } payload = {count, tokens.Ptr()};
    FrameBroadcastMsg(UI_MSG_OBSERVED_PARTIES, &payload, nullptr);
    std::sort(observer.teams.Ptr(), observer.teams.Term(),
              [](const ObservedTeam& a, const ObservedTeam& b) { return a.teamToken < b.teamToken; });
    observer.timerFlags |= OBSERVER_SCHEDULED;
    observer.dueTime = AgentGetSyncTime() + OBSERVER_PERIOD_MS;
    Schedule(&observer);
}

} // namespace

void CObserver::OnTimer() {
    ASSERT(IsLinked());
    unsigned now = AgentGetSyncTime();
    if ((timerFlags & OBSERVER_SCHEDULED) && GetTargetMs() == dueTime) {
        // Cleared before the ranking: if Recompute finds no point, the flag stays clear and
        // Schedule takes the timer out of the queue.
        timerFlags &= ~OBSERVER_SCHEDULED;
        Recompute();
    }
    Schedule(this);
    // The signed difference keeps the comparison right when the millisecond clock wraps.
    ASSERT(!IsLinked() || (int)(GetTargetMs() - now) >= 0);
}

// The marker is cleared along with setting the agent, and CharCliObserveMarker does the reverse,
// so one target is set at a time.
void CharCliObserveAgent(AgentId agent, bool makeTarget) {
    if (!CharCliCheckAgent("CharCliObserveAgent", agent)) return;
    CObserver& observer = CharCliContextGet()->observer;
    observer.observedAgent = agent;
    observer.observedMarker = 0;
    AvSetPlayerAgent(agent);
    if (makeTarget) AvSetTarget(agent);
    Recompute();
}

void CharCliObserveMarker(uint32_t marker) {
    CharMapMarkerInfo info;
    if (!CharCliGetMapMarker(marker, &info)) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliObserveMarker: marker %u is not known", marker);
        return;
    }
    CObserver& observer = CharCliContextGet()->observer;
    observer.observedAgent = 0;
    observer.observedMarker = marker;
    AvObserveMarker(marker);
    AvSetTarget(0);
    Recompute();
}

void CharCliObserverRefresh() {
    Recompute();
}

// The flag is cleared first, so that Schedule removes a pending timer instead of setting it again.
void CharCliObserverReset(CharCliContext* c) {
    c->observer.teams.Free();
    c->observer.timerFlags = 0;
    c->observer.dueTime = 0;
    c->observer.observedAgent = 0;
    c->observer.observedMarker = 0;
    Schedule(&c->observer);
}
