// A test's answers in place of the map's and the character client's, for the agent views.
#pragma once
#include "AgentView/AvServices.h"

namespace IAgentView {

#ifdef VANDREL_TEST_HOOKS
// A test's answers in place of the map's and the character client's.
class IAvServicesForTest {
public:
    virtual void GetRect(float rect[4]) = 0;
    virtual bool QueryAltitude(const AgentPoint& point, float radius, float* altitude, Vec3* normal) = 0;
    virtual void TerrainIntersectRay(const Vec3& origin, const Vec3& direction, float* distance) = 0;
    virtual const uint32_t* VisGetLevel(unsigned set, unsigned level) = 0;
    virtual uint32_t GetRelation(AgentId agent) = 0;
    virtual const char16_t* AgentName(AgentId agent) = 0;
    virtual AgentId PlayerGetAgent(uint32_t player) = 0;
    virtual const CharMapMarkerInfo* GetMapMarker(uint32_t marker) = 0;
    virtual float WaterHeight(const AgentPoint& point) = 0;
    virtual unsigned WaterKind() = 0;
    virtual uint32_t Surface(const AgentPoint& point) = 0;
    virtual int Preload(const char16_t* fileName) = 0;

protected:
    ~IAvServicesForTest() = default;
};
void AvSetServicesForTest(IAvServicesForTest* services); // null: the map and the clients again
#endif

} // namespace IAgentView
