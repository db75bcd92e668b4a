// Scripted message servers: after the handshake (PeerMsgHandshake), a role runs its steps in order, for
// example "expect 9, then send 13 {6000}". Whatever the client sends is kept in the result, in order, with its
// plain wire bytes; a step that fails (a message other than the one expected, a cut, a close) stops the script
// with its reason.
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Net/Peer/PeerCodec.h"
#include "Net/Peer/PeerMsg.h"

struct PeerStep {
    enum Kind {
        SEND,         // msg
        SEND_RAW,     // raw: plain bytes that pass the cipher as they are
        EXPECT,       // the next message's id is msg.id
        EXPECT_CLOSE, // the client closes (bytes it sends meanwhile are dropped)
        RESET,        // the connection is reset (RST)
    };
    Kind kind;
    PeerMsg msg;
    std::vector<uint8_t> raw;
};
inline PeerStep PeerSend(uint32_t id, std::vector<PeerValue> fields = {}) {
    return {PeerStep::SEND, {id, std::move(fields), {}}, {}};
}
inline PeerStep PeerSendRaw(std::vector<uint8_t> raw) {
    return {PeerStep::SEND_RAW, {}, std::move(raw)};
}
inline PeerStep PeerExpect(uint32_t id) {
    return {PeerStep::EXPECT, {id, {}, {}}, {}};
}
inline PeerStep PeerExpectClose() {
    return {PeerStep::EXPECT_CLOSE, {}, {}};
}
inline PeerStep PeerReset() {
    return {PeerStep::RESET, {}, {}};
}

// Written by the peer's thread, read by the test's: every accessor takes the lock.
class CPeerScriptResult {
public:
    std::vector<PeerMsg> Received();
    size_t StepsDone();
    size_t DroppedAtClose(); // bytes the client sent while the peer waited for its close
    std::string Error();
    bool Done(); // every step ran, or one failed
    PeerHandshakeResult Handshake();

private:
    friend void PeerScriptRun(CPeerConn&, const PeerChannel&, const PeerHandshake&, const std::vector<PeerStep>&,
                              CPeerScriptResult&);
    std::mutex m_lock;
    std::vector<PeerMsg> m_received;
    size_t m_stepsDone = 0;
    size_t m_dropped = 0;
    std::string m_error;
    bool m_done = false;
    PeerHandshakeResult m_handshake;
};

// The handshake, then the steps, on a connection after its preamble.
void PeerScriptRun(CPeerConn& conn, const PeerChannel& channel, const PeerHandshake& handshake,
                   const std::vector<PeerStep>& steps, CPeerScriptResult& result);
PeerRole PeerScriptRole(const PeerChannel& channel, const PeerHandshake& handshake, std::vector<PeerStep> steps,
                        std::shared_ptr<CPeerScriptResult> result);
