// The agents' messages in a script of the loopback test peer's game role (PeerScriptRole with PEER_PROTOCOL_GAME):
// the peer packs them by the client's own registered definitions and sends them over a real game connection.
#pragma once
#include <vector>

#include "Engine/Agent/TestKit/AgTestKit.h"
#include "Net/Peer/PeerScript.h"

// A record as AgTestKit::Inject takes it (the id word, then the fields' words) as a step that sends it.
PeerStep AgPeerSend(const std::vector<uint32_t>& record);
// Message 32 with the fields.
PeerStep AgPeerCreate(const IAgent::CreateFields& fields);
// count messages 30, each advancing the server's clock by elapsedMs.
std::vector<PeerStep> AgPeerTimeStream(unsigned count, unsigned elapsedMs);
