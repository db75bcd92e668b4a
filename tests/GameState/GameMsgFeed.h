// The game server's side of a game-state module in a test: the network client runs on the test's thread, the
// loopback peer's game role sends the module's messages from readable field lists ("send 343 {2, 7}") through the
// real packing, encryption, unpacker and dispatch, and keeps what the client sends. A feed ends with the
// frame-rate query, whose answer shows that every message before it was handled and the connection still stands.
//
// The module registers its slots' contexts before the client's property context is made, and its rows on the
// client's thread before the connection acquires the channel; the peer mirrors the channel the client then holds.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "Net/Cli/GcLocal.h"
#include "Net/Cli/GcTestClient.h"
#include "Net/Msg/MsgLocal.h"
#include "Net/Peer/PeerScript.h"

class CGameMsgFeed {
public:
    CGameMsgFeed(const std::function<void()>& registerContexts, const std::function<void()>& registerRows)
        : m_contextsRegistered((registerContexts(), true)), m_client(m_peer.Port()) {
        Mirror(registerRows);
    }
    // On the test's own event context, stepped by the worker; its property context was made after the modules
    // registered their contexts.
    CGameMsgFeed(const std::function<void()>& registerRows, EventContext* context, unsigned worker)
        : m_contextsRegistered(true), m_client(m_peer.Port(), context, worker) {
        Mirror(registerRows);
    }

private:
    void Mirror(const std::function<void()>& registerRows) {
        IGc::game.sessionId[0] = 1; // no hello: a connection came before
        m_client.Run(registerRows);
        unsigned bytes;
        MsgChannel* channel = MsgChannelAcquire(MSG_PROTOCOL_GAME, nullptr, &bytes);
        m_channel = PeerMirror(channel->m_sendMsgs.Ptr(), channel->m_sendMsgs.Count(), channel->m_handlers.Ptr(),
                               channel->m_handlers.Count());
        MsgChannelRelease(channel);
    }

public:
    // Connects to a peer that runs the steps and then the frame-rate query; true once the connection is up.
    bool Start(std::vector<PeerStep> steps) {
        steps.push_back(PeerSend(GAME_SMSG_FRAME_RATE));
        steps.push_back(PeerExpect(GAME_CMSG_FRAME_RATE));
        m_result = std::make_shared<CPeerScriptResult>();
        m_peer.SetRole(PEER_PROTOCOL_GAME, PeerScriptRole(m_channel, {}, std::move(steps), m_result));
        IoAddress addr = GcTestAddress(1);
        m_client.Run([&] { NetGameClientGameConnect(1, 2, &addr, 3, 4, 5); });
        return m_client.PumpUntil([] { return IGc::game.established; });
    }
    // Until the script has run n steps (or stopped).
    bool WaitSteps(size_t n) {
        return m_client.PumpUntil([&] { return m_result->StepsDone() >= n || m_result->Done(); });
    }
    // Every step ran without fault.
    bool Finish() {
        return m_client.PumpUntil([&] { return m_result->Done(); }) && m_result->Error().empty();
    }
    // The steps, start to end.
    bool Feed(std::vector<PeerStep> steps) { return Start(std::move(steps)) && Finish(); }

    template <typename Fn> auto Run(Fn fn) { return m_client.Run(fn); }
    template <typename Cond> bool PumpUntil(Cond cond) { return m_client.PumpUntil(cond); }
    std::vector<PeerMsg> Received() { return m_result->Received(); }
    std::string Error() { return m_result->Error(); }
    const PeerChannel& Channel() const { return m_channel; }

private:
    bool m_contextsRegistered;
    CPeer m_peer;
    CGcTestClient m_client;
    PeerChannel m_channel;
    std::shared_ptr<CPeerScriptResult> m_result;
};
