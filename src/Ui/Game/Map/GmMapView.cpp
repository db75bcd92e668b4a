/*
 * Works out where missions and game positions lie on the world map picture, in map pixels. A
 * mission's rectangle comes from its client data, and its point from a stored position or else the
 * middle of that rectangle. An all-zero rectangle or an infinite point stands for none, so callers
 * must test for these values.
 */
#include "Ui/Game/Map/GmMapView.h"

#include <cmath>

#include "Char/Cli/CharCli.h"
#include "Mission/Cli/MissionCli.h"

namespace {

constexpr uint32_t MISSION_FLAG_OWN_MAP = 0x40000;
// The world-map point marks the map's tag; its marker sits this many map pixels above it.
constexpr float MISSION_POINT_RAISE = 35.0f;

bool IsAllZero(const int32_t rect[4]) {
    return !rect[0] && !rect[1] && !rect[2] && !rect[3];
}

GmMapRect ToRect(const int32_t rect[4]) {
    return {(uint32_t)rect[0], (uint32_t)rect[1], (uint32_t)rect[2], (uint32_t)rect[3]};
}

} // namespace

// The kind of the current map, not of the mission asked for, decides which rectangle is tried
// first. The other one serves only when the first is all zero, and two zero rectangles give a zero
// result.
GmMapRect GmMapViewGetMissionRect(MissionId mission) {
    const MissionClientData* data = ConstMissionGetClientData(mission);
    const int32_t* preferred = data->rect2;
    const int32_t* fallback = data->rect1;
    if (MissionCliGetMap() == MISSION_MAP_OUTPOST) {
        preferred = data->rect1;
        fallback = data->rect2;
    }
    return ToRect(IsAllZero(preferred) ? fallback : preferred);
}

MissionId GmMapViewGetQuestMission() {
    uint32_t mission = MISSIONS;
    CharCliGetActiveQuest(nullptr, nullptr, &mission);
    return mission;
}

GmMapPoint GmMapViewGetMissionPoint(const GmMapRect& rect, MissionId mission) {
    const GmMapPoint none = {INFINITY, INFINITY};
    if (mission == MISSIONS || rect.x0 >= rect.x1 || rect.y0 >= rect.y1) return none;
    const MissionClientData* data = ConstMissionGetClientData(mission);
    if (data->world != MissionCliGetWorld()) return none;
    if (data->mapX || data->mapY) return {(float)data->mapX, (float)data->mapY - MISSION_POINT_RAISE};
    GmMapRect own = GmMapViewGetMissionRect(mission);
    if (!own.x0 && !own.y0 && !own.x1 && !own.y1) return none;
    return {(float)((own.x0 + own.x1) >> 1), (float)((own.y0 + own.y1) >> 1)};
}

bool GmMapViewShowsFootprints(unsigned mapKind, uint32_t missionFlags) {
    return mapKind != MISSION_MAP_OUTPOST && !(missionFlags & MISSION_FLAG_OWN_MAP);
}

// Game y grows upward and map y downward, so y counts from mapRect[3]: a point 960 units below it
// lies 10 pixels under rect.y0.
GmMapPoint GmMapViewGameToMap(const GmMapRect& rect, const float mapRect[4], float gameX, float gameY) {
    if (mapRect[2] <= mapRect[0] || mapRect[3] <= mapRect[1]) return {(float)rect.x0, (float)rect.y0};
    return {(gameX - mapRect[0]) / MAP_GAME_UNITS_PER_PIXEL + (float)rect.x0,
            (mapRect[3] - gameY) / MAP_GAME_UNITS_PER_PIXEL + (float)rect.y0};
}
