// What the agent views ask of the map and of the game-state clients: each call is the module's call of the same name
// after the Av (AvMapGetRect asks MapGetRect), so that a name finds one function. The map answers for its current
// map; the character client answers through what the start-up lends (AvSetCharClient).
#pragma once
#include <cstdint>

#include "AgentView/AgentViewLocal.h"
#include "Mission/Cli/MissionCli.h"

namespace IAgentView {

// The map's queries.
float AvMapGetWaterHeight(const AgentPoint& point); // the surface's z
unsigned AvMapGetWaterKind();                       // 0 to 3
uint32_t AvMapGetSurface(const AgentPoint& point);
void AvMapGetRect(float rect[4]); // left, top, right, bottom
bool AvMapQueryAltitude(const AgentPoint& point, uint32_t word, float radius, float* altitude, Vec3* normal);
float AvMapGetAltitude(const AgentPoint& point, float radius);
// Shortens the distance to the first terrain hit.
void AvMapTerrainIntersectRay(const Vec3& origin, const Vec3& direction, float* distance);
const uint32_t* AvMapVisGetLevel(unsigned set, unsigned level);

// The character client's relation, the player's agent, names and map markers.
uint32_t AvCharCliAgentGetRelation(AgentId agent);
// The character's coded name (null: none yet).
const char16_t* AvCharCliAgentGetName(AgentId agent);
AgentId AvCharCliPlayerGetAgent(uint32_t player);
struct CharMapMarkerInfo {
    uint32_t markerId;
    uint32_t point[4]; // x and y as floats, two more words
    uint32_t value1, value2, value3;
    const char16_t* text;
};
const CharMapMarkerInfo* AvCharCliGetMapMarker(uint32_t marker);
// ModelPreload, which a test may hold back as if the file were still downloading.
int AvModelPreload(const char16_t* fileName);

} // namespace IAgentView
