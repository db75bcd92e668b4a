// What the client's start-up lends the game-state modules from the modules above them (the agent views, the chat
// log, the character client), as doubles that do nothing: a benchmark that makes an interactive context makes every
// registered game module's context, and each checks that it has its hand-overs. The composites see an empty world.
#pragma once
#include "Composite/Composite.h"
#include "Const/ConstStore.h"
#include "Guild/Cli/GuildCli.h"
#include "Item/Cli/ItemCli.h"
#include "Mission/Cli/MissionCli.h"
#include "Party/Cli/PartyCli.h"

class CBenchHandOvers final : public IItemCliViews,
                              public IPartyCliViews,
                              public IMissionCliClients,
                              public ICompositeCharClient {
public:
    void Create(AgentId, ItemId, AgentId) override {}
    void Refresh(AgentId) override {}
    void Release(AgentId) override {}
    void SetAssignee(AgentId, AgentId) override {}
    void SetState(AgentId, uint32_t) override {}
    void AnnounceFor(AgentId, AgentId) override {}
    void RefreshPartyState(uint32_t) override {}
    void RefreshPlayerPartyState(uint32_t) override {}
    void RefreshPartyStateAll() override {}
    void ResetCinematic() override {}
    void ResetComm() override {}
    void ResetChar() override {}
    void SetMusicState(uint32_t) override {}
    uint32_t AgentGetAppearance(uint32_t) override { return 0; }
    uint32_t AgentGetClassFlags(uint32_t) override { return 0; }
    bool ClassGetFiles(uint32_t, uint32_t*, uint32_t*) override { return false; }
    bool AgentEnumCompositeData(uint32_t, unsigned*, uint32_t*) override { return false; }
};

inline void BenchLendHandOvers() {
    static CBenchHandOvers doubles;
    auto notice = [](unsigned, const char16_t*) {};
    ItemCliSetViews(&doubles);
    PartyCliSetViews(&doubles, notice);
    GuildCliSetNoticeProc(notice);
    MissionCliSetClients(&doubles);
    ClientFeatureSetSwitches(MissionCliGetFeatureValue);
    CompositeSetCharClient(&doubles);
}
