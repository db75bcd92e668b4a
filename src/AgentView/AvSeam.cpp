/*
 * Answers what the agent views ask of the map, the mission and the characters, from a lent service
 * where there is one and with a fixed neutral value elsewhere. With VANDREL_TEST_HOOKS most
 * questions go through SEAM_ANSWER to the object in s_seams, which a test may replace; without it
 * the macro returns the answer written beside the call. The two sets of answers are written
 * separately, so a change to one does not reach the other.
 */
#include <cmath>

#include "AgentView/AvSeam.h"

#include "AgentView/AvChar.h"
#include "Base/Rtl/CallLog.h"
#include "Engine/Map/MapVis.h"

namespace IAgentView {

#ifdef VANDREL_TEST_HOOKS
// Overrides nothing. It exists because the base's protected destructor forbids a static object of
// the base itself.
class CNoSeams : public IAvSeamsForTest {};
static CNoSeams s_defaultSeams;
static IAvSeamsForTest* s_seams = &s_defaultSeams;
void AvSetSeamsForTest(IAvSeamsForTest* seams) {
    // Null brings back the defaults, so s_seams always points to an object. The pointer is kept,
    // not owned: a test's object must outlive its use here or be replaced first.
    s_seams = seams ? seams : &s_defaultSeams;
}
// The fallback after the call is dropped without being evaluated, so the answer comes from the
// object alone.
#define SEAM_ANSWER(call, ...) return s_seams->call
#else
#define SEAM_ANSWER(call, ...) return __VA_ARGS__
#endif

void AvSeamCall(const char* operation, AgentId agent) {
    CallLogAdd("%s %u", operation, agent);
}

// Without a map the rectangle is one partition cell, so the manager still files views.
static void NoMapRect(float rect[4]) {
    rect[0] = 0;
    rect[1] = 0;
    rect[2] = 768;
    rect[3] = 768;
}

void MapGetRect(float rect[4]) {
#ifdef VANDREL_TEST_HOOKS
    s_seams->GetRect(rect);
#else
    NoMapRect(rect);
#endif
}
// The parameters feed only a test's answers.
bool MapQueryAltitude([[maybe_unused]] const AgentPoint& point, uint32_t, [[maybe_unused]] float radius,
                      [[maybe_unused]] float* altitude, [[maybe_unused]] Vec3* normal) {
    SEAM_ANSWER(QueryAltitude(point, radius, altitude, normal), false);
}
float MapGetAltitude(const AgentPoint& point, float radius) {
    // Preset because a query that fails need not write it, and its result is not looked at: where
    // there is no ground the altitude is 0.
    float altitude = 0;
    Vec3 normal;
    MapQueryAltitude(point, 0, radius, &altitude, &normal);
    return altitude;
}
void MapTerrainIntersectRay([[maybe_unused]] const Vec3& origin, [[maybe_unused]] const Vec3& direction,
                            [[maybe_unused]] float* distance) {
    // With no terrain the distance is left untouched, so the caller has to set it beforehand to a
    // value that means no hit.
    SEAM_ANSWER(TerrainIntersectRay(origin, direction, distance), (void)0);
}
// The map's visibility grid answers unless a test scripts it.
const uint32_t* MapVisGetLevel(unsigned set, unsigned level) {
    // The leading colons are needed: without them the name would find this very function and
    // recurse without end.
    SEAM_ANSWER(VisGetLevel(set, level), ::MapVisGetLevel(set, level));
}
float MapGetWaterHeight([[maybe_unused]] const AgentPoint& point) {
    // Heights grow downward, so positive infinity lies below every point and nothing counts as
    // under water.
    SEAM_ANSWER(WaterHeight(point), HUGE_VALF);
}
unsigned MapGetWaterKind() {
    return 0;
}
uint32_t MapGetSurface([[maybe_unused]] const AgentPoint& point) {
    SEAM_ANSWER(Surface(point), 0u);
}
uint32_t CharCliAgentGetRelation(AgentId agent) {
    SEAM_ANSWER(GetRelation(agent), CharAgentRelation(agent));
}
const char16_t* CharCliAgentGetName(AgentId agent) {
    SEAM_ANSWER(AgentName(agent), CharAgentName(agent));
}
AgentId CharCliPlayerGetAgent(uint32_t player) {
    SEAM_ANSWER(PlayerGetAgent(player), CharPlayerAgent(player));
}
// The answer lives until the next call.
static const CharMapMarkerInfo* LentMapMarker(uint32_t marker) {
    static CharMapMarkerInfo info;
    // Refilled on each call, so nothing of the previous marker remains; CharMapMarker then
    // supplies the point. Two markers cannot be held at once, as both pointers would be the same.
    info = {marker, {}, 0, 0, 0, nullptr};
    return CharMapMarker(marker, info.point) ? &info : nullptr;
}
const CharMapMarkerInfo* CharCliGetMapMarker(uint32_t marker) {
    SEAM_ANSWER(GetMapMarker(marker), LentMapMarker(marker));
}
bool CinematicCliIsRunning() {
    return false;
}
bool MissionCliUseAltContent() {
    return false;
}
uint32_t MissionCliGetGameValue() {
    return 0;
}
bool AvTeamGroupHasOthers(uint32_t) {
    return false;
}
int AvModelPreload(const char16_t* fileName) {
    SEAM_ANSWER(Preload(fileName), ModelPreload(fileName));
}
unsigned PrefGetShadowQuality() {
    SEAM_ANSWER(ShadowQuality(), 2u);
}

#ifdef VANDREL_TEST_HOOKS
void IAvSeamsForTest::GetRect(float rect[4]) {
    NoMapRect(rect);
}
bool IAvSeamsForTest::QueryAltitude(const AgentPoint&, float, float*, Vec3*) {
    return false;
}
void IAvSeamsForTest::TerrainIntersectRay(const Vec3&, const Vec3&, float*) {}
const uint32_t* IAvSeamsForTest::VisGetLevel(unsigned set, unsigned level) {
    return ::MapVisGetLevel(set, level);
}
uint32_t IAvSeamsForTest::GetRelation(AgentId agent) {
    return CharAgentRelation(agent);
}
const char16_t* IAvSeamsForTest::AgentName(AgentId) {
    return nullptr;
}
AgentId IAvSeamsForTest::PlayerGetAgent(uint32_t player) {
    return CharPlayerAgent(player);
}
const CharMapMarkerInfo* IAvSeamsForTest::GetMapMarker(uint32_t marker) {
    return LentMapMarker(marker);
}
float IAvSeamsForTest::WaterHeight(const AgentPoint&) {
    return HUGE_VALF;
}
uint32_t IAvSeamsForTest::Surface(const AgentPoint&) {
    return 0;
}
int IAvSeamsForTest::Preload(const char16_t* fileName) {
    return ModelPreload(fileName);
}
unsigned IAvSeamsForTest::ShadowQuality() {
    return 2;
}
#endif

} // namespace IAgentView
