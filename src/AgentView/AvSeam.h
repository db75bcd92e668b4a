// Calls into what is not built yet: the later agent-view units (character, gadget and item views, selection,
// shadows, sounds, effects), the map's queries, the mission and character clients and the model
// effects. Each seam adds one call-log line; those that answer give the neutral answer of a map, a client or a
// unit that has nothing. They live in this namespace under the names their own modules will give them, so that a
// landing module replaces a seam by deleting it.
#pragma once
#include <cstdint>

#include "AgentView/AgentViewLocal.h"
#include "Mission/Cli/MissionCli.h"

namespace IAgentView {

// An operation of a later unit that only takes an agent's change (a character-view operation, a display-data
// fallback, a gadget or item view's step): the line names it and the agent.
void AvSeamCall(const char* operation, AgentId agent);

// The map's queries.
float MapGetWaterHeight(const AgentPoint& point); // +infinity: no water
unsigned MapGetWaterKind();                       // 0 to 3
uint32_t MapGetSurface(const AgentPoint& point);
void MapGetRect(float rect[4]); // left, top, right, bottom
bool MapQueryAltitude(const AgentPoint& point, uint32_t word, float radius, float* altitude, Vec3* normal);
float MapGetAltitude(const AgentPoint& point, float radius);
void MapTerrainIntersectRay(const Vec3& origin, const Vec3& direction, float* distance);
const uint32_t* MapVisGetLevel(unsigned set, unsigned level);

// The mission, character and model-effect clients. The relation, the player's agent, names and map markers come
// from the character client that the start-up lends (AvSetCharClient); a test may answer them itself.
uint32_t CharCliAgentGetRelation(AgentId agent);
// The character's coded name (null: none yet).
const char16_t* CharCliAgentGetName(AgentId agent);
AgentId CharCliPlayerGetAgent(uint32_t player);
struct CharMapMarkerInfo {
    uint32_t markerId;
    uint32_t point[4]; // x and y as floats, two more words
    uint32_t value1, value2, value3;
    const char16_t* text;
};
const CharMapMarkerInfo* CharCliGetMapMarker(uint32_t marker);
bool CinematicCliIsRunning();
bool MissionCliUseAltContent();
uint32_t MissionCliGetGameValue();
// Whether the player's team group has members besides the player.
bool AvTeamGroupHasOthers(uint32_t player);
// ModelPreload, which a test may hold back as if the file were still downloading.
int AvModelPreload(const char16_t* fileName);
// The shadow-quality preference (0 to 4), which the options keep above this subsystem.
unsigned PrefGetShadowQuality();

#ifdef VANDREL_TEST_HOOKS
// A test's answers behind the seams that answer; every method's default is the seam's own answer.
class IAvSeamsForTest {
public:
    virtual void GetRect(float rect[4]);
    virtual bool QueryAltitude(const AgentPoint& point, float radius, float* altitude, Vec3* normal);
    virtual void TerrainIntersectRay(const Vec3& origin, const Vec3& direction, float* distance);
    virtual const uint32_t* VisGetLevel(unsigned set, unsigned level);
    virtual uint32_t GetRelation(AgentId agent);
    virtual const char16_t* AgentName(AgentId agent);
    virtual AgentId PlayerGetAgent(uint32_t player);
    virtual const CharMapMarkerInfo* GetMapMarker(uint32_t marker);
    virtual float WaterHeight(const AgentPoint& point);
    virtual uint32_t Surface(const AgentPoint& point);
    virtual int Preload(const char16_t* fileName);
    virtual unsigned ShadowQuality();

protected:
    ~IAvSeamsForTest() = default;
};
void AvSetSeamsForTest(IAvSeamsForTest* seams); // null: the seams' own answers
#endif

} // namespace IAgentView
