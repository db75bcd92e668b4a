// A test's answers in place of what the agent views ask of the map and the character client, as an empty world
// answers: a 768-unit map of one partition cell, no ground, no water, no names; relations, players' agents, map
// markers, visibility levels and preloads as the character client, the map and the model system give them. Tests
// derive their own answers and install them with AvSetServicesForTest.
#pragma once
#include <cmath>

#include "AgentView/AvChar.h"
#include "AgentView/AvForTest.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Model/Model.h"

class CAvServicesDouble : public IAgentView::IAvServicesForTest {
public:
    using CharMapMarkerInfo = IAgentView::CharMapMarkerInfo;

    void GetRect(float rect[4]) override {
        rect[0] = 0;
        rect[1] = 0;
        rect[2] = 768;
        rect[3] = 768;
    }
    bool QueryAltitude(const AgentPoint&, float, float*, Vec3*) override { return false; }
    void TerrainIntersectRay(const Vec3&, const Vec3&, float*) override {}
    const uint32_t* VisGetLevel(unsigned set, unsigned level) override { return ::MapVisGetLevel(set, level); }
    uint32_t GetRelation(AgentId agent) override { return IAgentView::CharAgentRelation(agent); }
    const char16_t* AgentName(AgentId) override { return nullptr; }
    AgentId PlayerGetAgent(uint32_t player) override { return IAgentView::CharPlayerAgent(player); }
    // The answer lives until the next call.
    const CharMapMarkerInfo* GetMapMarker(uint32_t marker) override {
        m_marker = {marker, {}, 0, 0, 0, nullptr};
        return IAgentView::CharMapMarker(marker, m_marker.point) ? &m_marker : nullptr;
    }
    float WaterHeight(const AgentPoint&) override { return HUGE_VALF; }
    unsigned WaterKind() override { return 0; }
    uint32_t Surface(const AgentPoint&) override { return 0; }
    int Preload(const char16_t* fileName) override { return ModelPreload(fileName); }

private:
    CharMapMarkerInfo m_marker = {};
};
