// The authentication server's side for the chat road: the loopback peer's realm with its portal, and the network
// client logged in to it, so that friend requests and passed-on commands reach the realm and its answers come back
// as the client's events.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "Char/Cli/CharCli.h"
#include "GameState/GameStateHandOvers.h"
#include "Net/Cli/GcTestClient.h"
#include "Net/Peer/PeerAuth.h"
#include "Param/Param.h"
#include "Param/ParamLocal.h"

class CAuthRoad {
public:
    CAuthRoad() {
        realm->AddAccount(kAccount, u"secret", {u"Hero", u"Sidekick"});
        realm->AddAccount(u"friend@example.org", u"other", {u"Buddy"});
        m_peer.SetRole(PEER_PROTOCOL_AUTH, PeerAuthRole(realm));
        m_portal.SetHandler(PeerRealmPortal(realm));
        ParamSetString(PARAM_PORTAL, u"127.0.0.1");
        IParam::SetValueForTest(PARAM_PORTAL_PORT, m_portal.Port());
        client = std::make_unique<CGcTestClient>(m_peer.Port());
    }
    ~CAuthRoad() {
        client.reset();
        ParamSetString(PARAM_PORTAL, u"");
        IParam::SetValueForTest(PARAM_PORTAL_PORT, 0);
    }
    CAuthRoad(const CAuthRoad&) = delete;
    CAuthRoad& operator=(const CAuthRoad&) = delete;

    // Runs the call on the client and waits for the next event of the id.
    bool Await(unsigned eventId, const std::function<void()>& call) {
        size_t before = GcTestResults(eventId).size();
        client->Run(call);
        return client->PumpUntil([&] { return GcTestResults(eventId).size() > before; });
    }
    bool Login() {
        return Await(NET_EVENT_LOGIN, [] { NetGameClientPortalLogin(kAccount, u"secret", u"Hero"); });
    }

    static constexpr char16_t kAccount[] = u"player@example.org";
    bool m_registered = (CharCliRegister(), true); // the client's context gets the game modules' contexts
    CGcArchive m_archive;
    std::shared_ptr<CPeerRealm> realm = std::make_shared<CPeerRealm>();

private:
    CPeer m_peer;
    CPeerPortal m_portal;

public:
    std::unique_ptr<CGcTestClient> client;
};
