/*
 * Passes the agent views' questions on to the map, the character client and the model system. In
 * test builds an installed IAvServicesForTest answers in their place; with none installed, or
 * without the hooks, the real call runs. AvMapGetAltitude is built on AvMapQueryAltitude, so a
 * test's answer reaches it as well.
 */
#include <cmath>

#include "AgentView/AvForTest.h"

#include "AgentView/AvChar.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapVis.h"

namespace IAgentView {

#ifdef VANDREL_TEST_HOOKS
static IAvServicesForTest* s_services;
// The pointer is kept, not owned: it must stay valid until another, or null, replaces it. Null
// brings the real calls back.
void AvSetServicesForTest(IAvServicesForTest* services) {
    s_services = services;
}
// Returns from the enclosing function, so it has to stand before the real call.
#define TEST_ANSWER(call)                                                                                              \
    if (s_services) return s_services->call
#else
#define TEST_ANSWER(call)
#endif

static MapPosition Position(const AgentPoint& point, uint32_t word = 0) {
    return {point.position.x, point.position.y, point.plane, word};
}

void AvMapGetRect(float rect[4]) {
    TEST_ANSWER(GetRect(rect));
    ::MapGetRect(rect);
}
bool AvMapQueryAltitude(const AgentPoint& point, uint32_t word, float radius, float* altitude, Vec3* normal) {
    TEST_ANSWER(QueryAltitude(point, radius, altitude, normal));
    return ::MapQueryAltitude(Position(point, word), radius, altitude, normal);
}
float AvMapGetAltitude(const AgentPoint& point, float radius) {
    float altitude = 0;
    Vec3 normal;
    // The result is ignored: altitude starts at 0, and that is the answer if the query writes
    // nothing.
    AvMapQueryAltitude(point, 0, radius, &altitude, &normal);
    return altitude;
}
void AvMapTerrainIntersectRay(const Vec3& origin, const Vec3& direction, float* distance) {
    TEST_ANSWER(TerrainIntersectRay(origin, direction, distance));
    ::MapIntersectTerrain(origin, direction, distance);
}
const uint32_t* AvMapVisGetLevel(unsigned set, unsigned level) {
    TEST_ANSWER(VisGetLevel(set, level));
    return ::MapVisGetLevel(set, level);
}
float AvMapGetWaterHeight([[maybe_unused]] const AgentPoint& point) {
    TEST_ANSWER(WaterHeight(point));
    return ::MapGetWaterHeight();
}
unsigned AvMapGetWaterKind() {
    TEST_ANSWER(WaterKind());
    return ::MapGetWaterKind();
}
uint32_t AvMapGetSurface(const AgentPoint& point) {
    TEST_ANSWER(Surface(point));
    return ::MapGetSurface(Position(point));
}
uint32_t AvCharCliAgentGetRelation(AgentId agent) {
    TEST_ANSWER(GetRelation(agent));
    return CharAgentRelation(agent);
}
const char16_t* AvCharCliAgentGetName(AgentId agent) {
    TEST_ANSWER(AgentName(agent));
    return CharAgentName(agent);
}
AgentId AvCharCliPlayerGetAgent(uint32_t player) {
    TEST_ANSWER(PlayerGetAgent(player));
    return CharPlayerAgent(player);
}
// The answer lives until the next call.
static const CharMapMarkerInfo* LentMapMarker(uint32_t marker) {
    static CharMapMarkerInfo info;
    // The whole record is reset first, so nothing of the previous marker shows; CharMapMarker is
    // given the point alone to fill in.
    info = {marker, {}, 0, 0, 0, nullptr};
    return CharMapMarker(marker, info.point) ? &info : nullptr;
}
const CharMapMarkerInfo* AvCharCliGetMapMarker(uint32_t marker) {
    TEST_ANSWER(GetMapMarker(marker));
    return LentMapMarker(marker);
}
int AvModelPreload(const char16_t* fileName) {
    TEST_ANSWER(Preload(fileName));
    return ModelPreload(fileName);
}

} // namespace IAgentView
