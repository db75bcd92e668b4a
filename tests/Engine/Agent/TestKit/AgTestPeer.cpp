/*
 * Turns agent message records into script steps for the test peer, the first word becoming the
 * message id.
 */
#include "Engine/Agent/TestKit/AgTestPeer.h"

PeerStep AgPeerSend(const std::vector<uint32_t>& record) {
    std::vector<PeerValue> fields;
    for (size_t i = 1; i < record.size(); ++i)
        fields.push_back(PeerWord(record[i]));
    // An empty record throws here, since it has no id word.
    return PeerSend(record.at(0), std::move(fields));
}

PeerStep AgPeerCreate(const IAgent::CreateFields& fields) {
    return AgPeerSend(AgTestKit::CreateRecord(fields));
}

std::vector<PeerStep> AgPeerTimeStream(unsigned count, unsigned elapsedMs) {
    return std::vector<PeerStep>(count, AgPeerSend({IAgent::AGENT_SMSG_TIME_ADVANCE, elapsedMs}));
}
