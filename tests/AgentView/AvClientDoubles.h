// The character and gadget clients' answers as an empty world gives them: unknown classes, no model parts, names,
// relations, titles, items or map markers; target reports go nowhere; no gadget has a record. Tests and benchmarks
// derive their own answers from these.
#pragma once
#include "AgentView/AgentView.h"

class CAvCharClientDouble : public IAvCharClient {
public:
    bool ClassGetInfo(uint32_t, AvCharClassInfo*) override { return false; }
    uint32_t AgentGetModelValue(AgentId) override { return 0; }
    uint32_t AgentGetModelPart(AgentId, unsigned) override { return 0; }
    uint32_t AgentGetModelPartExtra(AgentId, unsigned) override { return 0; }
    bool AgentHasDisplay(AgentId) override { return false; }
    uint32_t AgentGetRelation(AgentId) override { return 0; }
    AgentId PlayerGetAgent(uint32_t) override { return 0; }
    const char16_t* AgentGetName(AgentId) override { return nullptr; }
    const char16_t* PlayerNameOverride() override { return nullptr; }
    uint32_t PlayerGetTitleValue(uint32_t) override { return 0; }
    const char16_t* TitleGetText(uint32_t, bool) override { return nullptr; }
    uint32_t AgentGetEquippedItem(AgentId, unsigned) override { return 0; }
    bool GetMapMarker(uint32_t, uint32_t[4]) override { return false; }
    bool PlayerTeamGroupHasOthers(uint32_t) override { return false; }
    void SendTarget(AgentId, AgentId) override {}
};

class CAvGadgetClientDouble : public IAvGadgetClient {
public:
    bool GetData(uint32_t, AvGadgetData*) override { return false; }
    const char16_t* GetName(AgentId) override { return nullptr; }
};
