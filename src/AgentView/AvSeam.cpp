#include <cmath>

#include "AgentView/AvSeam.h"

#include "Base/Rtl/CallLog.h"

namespace IAgentView {

#ifdef VANDREL_TEST_HOOKS
class CNoSeams : public IAvSeamsForTest {};
static CNoSeams s_defaultSeams;
static IAvSeamsForTest* s_seams = &s_defaultSeams;
void AvSetSeamsForTest(IAvSeamsForTest* seams) {
    s_seams = seams ? seams : &s_defaultSeams;
}
#define SEAM_ANSWER(call, ...) return s_seams->call
#else
#define SEAM_ANSWER(call, ...) return __VA_ARGS__
#endif

static void Log(const char* name) {
    CallLogAdd("%s", name);
}

void AvDecalInit() {
    Log("AvDecalInit");
}
void AvFootprintInit() {
    Log("AvFootprintInit");
}
void AvShadowInit() {
    Log("AvShadowInit");
}
void AvSelectInit() {
    Log("AvSelectInit");
}
void AvSoundInit() {
    Log("AvSoundInit");
}
void AvMusicCueInit() {
    Log("AvMusicCueInit");
}
void AvGhostShutdown() {
    Log("AvGhostShutdown");
}
void AvStreakShutdown() {
    Log("AvStreakShutdown");
}
void AvProjShutdown() {
    Log("AvProjShutdown");
}
void AvMusicCueShutdown() {
    Log("AvMusicCueShutdown");
}
void AvSoundShutdown() {
    Log("AvSoundShutdown");
}
void AvSelectShutdown() {
    Log("AvSelectShutdown");
}
void AvFlagShutdown() {
    Log("AvFlagShutdown");
}
void AvItemShutdown() {
    Log("AvItemShutdown");
}
void AvMannequinShutdown() {
    Log("AvMannequinShutdown");
}
void AvGadgetShutdown() {
    Log("AvGadgetShutdown");
}
void AvShadowShutdown() {
    Log("AvShadowShutdown");
}
void AvFootprintShutdown() {
    Log("AvFootprintShutdown");
}
void AvDecalShutdown() {
    Log("AvDecalShutdown");
}
void CharViewUpdatePendingGhosts() {
    Log("CharViewUpdatePendingGhosts");
}
void AvDecalUpdate(float) {
    Log("AvDecalUpdate");
}
void AvMusicUpdate(float) {
    Log("AvMusicUpdate");
}
void AvSelectUpdate(float) {
    Log("AvSelectUpdate");
}
void AvShadowTransitionUpdate(float) {
    Log("AvShadowTransitionUpdate");
}
void AvShadowProximityUpdate(AgentId agent) {
    CallLogAdd("AvShadowProximityUpdate %u", agent);
}
void AvFootprintCollect(TArray<HGrModel>*) {
    Log("AvFootprintCollect");
}
void AvGhostUpdateAll(float, TArray<HGrModel>*) {
    Log("AvGhostUpdateAll");
}
void AvProjUpdateAll(float, TArray<HGrModel>*) {
    Log("AvProjUpdateAll");
}
void AvStreakUpdateAll(float, TArray<HGrModel>*) {
    Log("AvStreakUpdateAll");
}
void AvMannequinAppendModels(const Vec3&, float, TArray<HGrModel>*) {
    Log("AvMannequinAppendModels");
}
void CharViewAdvancePointer(float) {
    Log("CharViewAdvancePointer");
}

CAgentView* AvGadgetCreate(AgentId agent, uint32_t gadget) {
    CallLogAdd("AvGadgetCreate %u %u", agent, gadget);
    SEAM_ANSWER(CreateView(AV_TYPE_GADGET, agent, gadget), nullptr);
}
CAgentView* AvItemCreate(AgentId agent, uint32_t item) {
    CallLogAdd("AvItemCreate %u %u", agent, item);
    SEAM_ANSWER(CreateView(AV_TYPE_ITEM, agent, item), nullptr);
}

void AvItemRefreshOwner(CAgentView* view) {
    CallLogAdd("AvItemRefreshOwner %u", view->m_agent);
}
void AvSelectOnCharViewCreated(AgentId agent) {
    CallLogAdd("AvSelectOnCharViewCreated %u", agent);
}
void AvSelectSave() {
    Log("AvSelectSave");
}
void AvSelectRestore() {
    Log("AvSelectRestore");
}
void AvSelectDropView(CAgentView* view) {
    CallLogAdd("AvSelectDropView %u", view->m_agent);
}
void AvTargetCycleUnlink(CAgentView* view) {
    CallLogAdd("AvTargetCycleUnlink %u", view->m_agent);
    view->m_selectLink.Unlink();
}

HMapOverlay AvSelectCreateRing(float radius, int32_t art) {
    CallLogAdd("AvSelectCreateRing %g %d", radius, art);
    SEAM_ANSWER(CreateRing(radius, art), nullptr);
}

uint32_t AvShadowGetMode() {
    Log("AvShadowGetMode");
    return 0;
}
void AvShadowSetMode(uint32_t mode) {
    CallLogAdd("AvShadowSetMode %u", mode);
}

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
    float altitude = 0;
    Vec3 normal;
    MapQueryAltitude(point, 0, radius, &altitude, &normal);
    return altitude;
}
void MapTerrainIntersectRay([[maybe_unused]] const Vec3& origin, [[maybe_unused]] const Vec3& direction,
                            [[maybe_unused]] float* distance) {
    SEAM_ANSWER(TerrainIntersectRay(origin, direction, distance), (void)0);
}
const uint32_t* MapVisGetLevel([[maybe_unused]] unsigned set, [[maybe_unused]] unsigned level) {
    SEAM_ANSWER(VisGetLevel(set, level), nullptr);
}
float MapGetWaterHeight([[maybe_unused]] const AgentPoint& point) {
    SEAM_ANSWER(WaterHeight(point), HUGE_VALF);
}
unsigned MapGetWaterKind() {
    return 0;
}
void MapOverlaySetRect(HMapOverlay, const AgentPoint& point, const float offset[2]) {
    CallLogAdd("MapOverlaySetRect %g %g %u %g %g", point.position.x, point.position.y, point.plane, offset[0],
               offset[1]);
}
void MapOverlaySetColor(HMapOverlay, uint32_t color) {
    CallLogAdd("MapOverlaySetColor %#x", color);
}

uint32_t CharCliAgentGetRelation([[maybe_unused]] AgentId agent) {
    SEAM_ANSWER(GetRelation(agent), 0u);
}
AgentId CharCliPlayerGetAgent([[maybe_unused]] uint32_t player) {
    SEAM_ANSWER(PlayerGetAgent(player), 0u);
}
const CharMapMarkerInfo* CharCliGetMapMarker([[maybe_unused]] uint32_t marker) {
    SEAM_ANSWER(GetMapMarker(marker), nullptr);
}
void CompositeProcessPending() {
    Log("CompositeProcessPending");
}
bool PartyCliFindPlayer(uint32_t, uint32_t player) {
    CallLogAdd("PartyCliFindPlayer %u", player);
    return false;
}
bool PartyCliFindHero(uint32_t, AgentId agent) {
    CallLogAdd("PartyCliFindHero %u", agent);
    return false;
}
bool PartyCliFindHenchman(uint32_t, AgentId agent) {
    CallLogAdd("PartyCliFindHenchman %u", agent);
    return false;
}
bool CinematicCliIsRunning() {
    return false;
}
const void* GuildCliGetCape(uint32_t) {
    return nullptr;
}
uint32_t AvSoundWeaponKind(uint32_t modifier) {
    return modifier;
}

#ifdef VANDREL_TEST_HOOKS
void IAvSeamsForTest::GetRect(float rect[4]) {
    NoMapRect(rect);
}
bool IAvSeamsForTest::QueryAltitude(const AgentPoint&, float, float*, Vec3*) {
    return false;
}
void IAvSeamsForTest::TerrainIntersectRay(const Vec3&, const Vec3&, float*) {}
const uint32_t* IAvSeamsForTest::VisGetLevel(unsigned, unsigned) {
    return nullptr;
}
HMapOverlay IAvSeamsForTest::CreateRing(float, int32_t) {
    return nullptr;
}
uint32_t IAvSeamsForTest::GetRelation(AgentId) {
    return 0;
}
AgentId IAvSeamsForTest::PlayerGetAgent(uint32_t) {
    return 0;
}
const CharMapMarkerInfo* IAvSeamsForTest::GetMapMarker(uint32_t) {
    return nullptr;
}
CAgentView* IAvSeamsForTest::CreateView(uint32_t, AgentId, uint32_t) {
    return nullptr;
}
float IAvSeamsForTest::WaterHeight(const AgentPoint&) {
    return HUGE_VALF;
}
#endif

} // namespace IAgentView
