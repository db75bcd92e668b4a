// The mission client's requests that windows make: feats, the observable games and tournament groups, each
// answered locally while the last answer is fresh.
#include "Base/Rtl/Time.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCliLocal.h"

namespace {

// Saves repeated sends: the feat and game-list requests compare a time kept in the mission context
// with the clock and, if it is recent, broadcast the UI message at once instead of sending. The
// tournament group request goes by the time of its own last send, and passes the server the value
// it already holds.
constexpr unsigned FEAT_REFETCH_MS = 60000;
constexpr unsigned OBSERVE_REFRESH_MS = 15000;
constexpr unsigned GROUP_THROTTLE_MS = 2000;
constexpr unsigned GROUP_STALE_MS = 60001;

} // namespace

void MissionCliRequestFeat(uint32_t featId, uint32_t subId) {
    const MissionCliFeatGroup* group = MissionCliContextGet()->feats.Find(MissionCliFeatKey(featId, subId));
    // A zero fetchTime forces a send. The unsigned subtraction keeps the age right when the
    // millisecond clock wraps.
    if (group && group->fetchTime && TimeGetMs() - group->fetchTime < FEAT_REFETCH_MS) {
        const uint32_t words[2] = {featId, subId};
        return FrameBroadcastMsg(UI_MSG_FEAT_PROGRESS, words, nullptr);
    }
    MissionCliSendWords({141, featId, subId});
}

void MissionCliRequestObservedGames() {
    MissionCliContext* c = MissionCliContextGet();
    uint32_t now = TimeGetMs();
    if (c->observeRequestTime && now - c->observeRequestTime < OBSERVE_REFRESH_MS)
        return FrameBroadcastMsg(UI_MSG_OBSERVE_LIST_REFRESH, nullptr, nullptr);
    MissionCliSendWords({143});
    c->observeRequestTime = now;
}

void MissionCliObserveGame(uint32_t gameKey) {
    if (!MissionCliFindObservedGame(gameKey)) return; // only a listed game can be watched
    MissionCliSendWords({142, gameKey});
}

uint32_t MissionCliRequestTournamentGroup(uint32_t index, uint32_t group) {
    if (!MissionCliGetTournament(index)) return 1;
    uint32_t value = 0, now = TimeGetMs();
    if (MissionCliTournamentGroup* g = MissionCliGetTournamentGroup(index, group)) {
        uint32_t since = now - g->requestTime;
        if (g->requestTime && since < GROUP_THROTTLE_MS) return since;
        // Must read the age before requestTime is overwritten below: the held value goes along up
        // to 60000 ms after the last request, and 0 after that.
        if (since < GROUP_STALE_MS) value = g->value;
        g->requestTime = now;
    }
    MissionCliSendWords({150, index, group, value});
    return 0;
}
