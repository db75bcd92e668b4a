/*
 * Caches the map's kind and the mission's client data at AvMapInit for the other views to read. A
 * mission id outside the table, or a shutdown, leaves no record, and the mission getters then
 * answer 0.
 */
#include "AgentView/AvServices.h"
#include "Const/ConstMission.h"

namespace IAgentView {

void AvMapInit() {
    s_av->map.kind = MissionCliGetMap();
    MissionId mission = MissionCliGetMissionId();
    s_av->map.mission = mission < MISSIONS ? ConstMissionGetClientData(mission) : nullptr;
}

void AvMapShutdown() {
    s_av->map.mission = nullptr;
}

} // namespace IAgentView

using namespace IAgentView;

// Outside a map: an outpost without a mission.
unsigned AvMapGetKind() {
    return s_av ? s_av->map.kind : 0;
}

uint32_t AvMapGetMissionFlags() {
    return s_av && s_av->map.mission ? s_av->map.mission->flags : 0;
}

uint32_t AvMapGetMissionRegion() {
    return s_av && s_av->map.mission ? s_av->map.mission->region : 0;
}

void AvMapGroundPoint(AvPoint* point, float x, float y, unsigned plane) {
    *point = {x, y, AvMapGetAltitude({{x, y}, plane}, 1)};
}
