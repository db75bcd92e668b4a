// What the client's start-up lends the agent views from the character and gadget clients above them, as an empty
// world answers: unknown classes, no model parts, names, relations, titles, items or map markers; target reports
// go nowhere; no gadget has a record. Installed before any test runs in every test program that includes this;
// tests derive their own answers from these doubles and give these back (AvHandOvers::Install).
#pragma once
#include "AgentView/AgentView.h"
#include "GameState/GameStateHandOvers.h"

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

struct AvHandOvers {
    static void Install() {
        static CAvCharClientDouble chars;
        static CAvGadgetClientDouble gadgets;
        AvSetCharClient(&chars);
        AvSetGadgetClient(&gadgets);
    }
};

inline const bool g_avHandOversInstalled = (AvHandOvers::Install(), true);
