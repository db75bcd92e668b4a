/*
 * Plays a list of steps against one connected client and records the outcome for the test.
 * PeerScriptRun does the handshake, then takes the steps in order until one fails, using one
 * channel table to pack what it sends and the other to read what arrives. It publishes progress
 * under the result's mutex as it goes, so the test can poll the accessors, which return copies,
 * while the script still runs.
 */
#include "Net/Peer/PeerScript.h"

std::vector<PeerMsg> CPeerScriptResult::Received() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_received;
}

size_t CPeerScriptResult::StepsDone() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_stepsDone;
}

size_t CPeerScriptResult::DroppedAtClose() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_dropped;
}

std::string CPeerScriptResult::Error() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_error;
}

bool CPeerScriptResult::Done() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_done;
}

PeerHandshakeResult CPeerScriptResult::Handshake() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_handshake;
}

void PeerScriptRun(CPeerConn& conn, const PeerChannel& channel, const PeerHandshake& handshake,
                   const std::vector<PeerStep>& steps, CPeerScriptResult& result) {
    PeerHandshakeResult shake;
    bool ok = PeerMsgHandshake(conn, handshake, &shake);
    std::string error = shake.error;
    {
        std::lock_guard<std::mutex> guard(result.m_lock);
        result.m_handshake = shake;
    }
    PeerRead read = [&conn](void* data, size_t bytes) { return conn.Read(data, bytes); };
    // A failed handshake leaves ok false, so no step runs and its error becomes the script's.
    for (size_t i = 0; ok && i < steps.size(); ++i) {
        const PeerStep& step = steps[i];
        switch (step.kind) {
        case PeerStep::SEND: {
            std::vector<uint8_t> wire = PeerPack(channel.toClient, step.msg, &error);
            ok = !wire.empty() && conn.Write(wire.data(), wire.size());
            if (ok) break;
            if (error.empty()) error = "send of " + std::to_string(step.msg.id) + " failed";
            break;
        }
        case PeerStep::SEND_RAW:
            ok = conn.Write(step.raw.data(), step.raw.size());
            if (!ok) error = "raw send failed";
            break;
        case PeerStep::EXPECT: {
            PeerMsg msg;
            ok = PeerReadMsg(channel.fromClient, read, &msg, &error);
            if (ok && msg.id != step.msg.id) {
                ok = false;
                error = "expected " + std::to_string(step.msg.id) + ", got " + std::to_string(msg.id);
            }
            // The case's braces release this lock before the one after the switch is taken; the
            // mutex is not recursive.
            std::lock_guard<std::mutex> guard(result.m_lock);
            // An unexpected message is kept as well, so the test can see what came instead; one
            // with id 0 is kept only if it was expected.
            if (ok || msg.id) result.m_received.push_back(msg);
            break;
        }
        case PeerStep::EXPECT_CLOSE: {
            size_t dropped = 0;
            ok = conn.WaitClientClose(&dropped);
            if (!ok) error = "the client did not close";
            std::lock_guard<std::mutex> guard(result.m_lock);
            result.m_dropped += dropped;
            break;
        }
        case PeerStep::RESET: conn.Reset(); break;
        }
        std::lock_guard<std::mutex> guard(result.m_lock);
        // Counts completed steps: when the third fails (i = 2), the count stays at 2.
        if (ok) result.m_stepsDone = i + 1;
    }
    std::lock_guard<std::mutex> guard(result.m_lock);
    // Error and done flag change under one lock, so a test that sees Done() then reads the final
    // error.
    result.m_error = ok ? "" : error;
    result.m_done = true;
}

PeerRole PeerScriptRole(const PeerChannel& channel, const PeerHandshake& handshake, std::vector<PeerStep> steps,
                        std::shared_ptr<CPeerScriptResult> result) {
    // Everything is captured by value, so the role can outlive its caller's arguments; the shared
    // result stays readable after the connection ends.
    return [channel, handshake, steps, result](CPeerConn& conn) {
        PeerScriptRun(conn, channel, handshake, steps, *result);
    };
}
