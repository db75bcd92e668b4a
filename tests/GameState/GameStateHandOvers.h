// What the client's start-up lends the game-state modules from the modules above them (the agent views, the chat
// log, the character client, the preferences), as doubles that log each call to the call log; the mission
// client's feature switches are its own. The composites' character client is an empty world's: no appearance, no
// class flags or files, no composite ids. Installed before any test runs in every test program that includes
// this; a test may install the real modules for a while and give these back (GameStateHandOvers::Install).
#pragma once
#include "Composite/Composite.h"
#include "Const/ConstStore.h"
#include "Guild/Cli/GuildCli.h"
#include "Item/Cli/ItemCli.h"
#include "Mission/Cli/MissionCli.h"
#include "Party/Cli/PartyCli.h"
#include "Support/CallLog.h"

// The composites' questions of the character client, answered as an empty world would; tests derive their own.
class CCompositeCharClientDouble : public ICompositeCharClient {
public:
    uint32_t AgentGetAppearance(uint32_t) override { return 0; }
    uint32_t AgentGetClassFlags(uint32_t) override { return 0; }
    bool ClassGetFiles(uint32_t, uint32_t*, uint32_t*) override { return false; }
    bool AgentEnumCompositeData(uint32_t, unsigned*, uint32_t*) override { return false; }
};

class GameStateHandOvers final : public IItemCliViews, public IPartyCliViews, public IMissionCliClients {
public:
    static void Install() {
        static GameStateHandOvers doubles;
        ItemCliSetViews(&doubles);
        PartyCliSetViews(&doubles, Notice);
        GuildCliSetNoticeProc(Notice);
        MissionCliSetClients(&doubles);
        ClientFeatureSetSwitches(MissionCliGetFeatureValue);
    }

    void Create(AgentId agent, ItemId item, AgentId assignee) override {
        CallLogAdd("ItemViewCreate %u %u %u", agent, item, assignee);
    }
    void Refresh(AgentId agent) override { CallLogAdd("ItemViewRefresh %u", agent); }
    void Release(AgentId agent) override { CallLogAdd("ItemViewRelease %u", agent); }
    void SetAssignee(AgentId agent, AgentId assignee) override {
        CallLogAdd("ItemViewAssignee %u %u", agent, assignee);
    }
    void SetState(AgentId agent, uint32_t state) override { CallLogAdd("ItemViewState %u %u", agent, state); }
    void AnnounceFor(AgentId item, AgentId owner) override { CallLogAdd("ItemAnnounceFor %u %u", item, owner); }
    void RefreshPartyState(uint32_t agentId) override { CallLogAdd("PartyState %u", agentId); }
    void RefreshPlayerPartyState(uint32_t playerId) override { CallLogAdd("PartyStatePlayer %u", playerId); }
    void RefreshPartyStateAll() override { CallLogAdd("PartyStateAll"); }
    void ResetCinematic() override { CallLogAdd("ResetCinematic"); }
    void ResetComm() override { CallLogAdd("ResetComm"); }
    void ResetChar() override { CallLogAdd("ResetChar"); }
    void SetMusicState(uint32_t value) override { CallLogAdd("MusicState %u", value); }

private:
    static void Notice(unsigned channel, const char16_t*) { CallLogAdd("Notice %u", channel); }
};

inline const bool g_gameStateHandOversInstalled = (GameStateHandOvers::Install(), true);
inline CCompositeCharClientDouble g_compositeCharClientDouble;
inline const bool g_compositeCharClientLent = (CompositeSetCharClient(&g_compositeCharClientDouble), true);
