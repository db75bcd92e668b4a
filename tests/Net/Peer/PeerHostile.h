// The game server at its worst. CPeerHostile makes a message's values from its definition alone: words that name
// nothing or too much (0, small numbers that name what the client holds, ids past every table, the top of the
// range, floats that are no numbers or lie beyond any map), counts up to their bounds, texts of any characters;
// every message stays well framed, so what it tests is the handlers. PeerHostileRole sends such messages round
// after round for a bounded time, each round ended by a message the client answers and begun once the round before
// it was answered, while another thread drains what the client sends; the last answer shows that the client handled
// everything before it and still stands.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "Net/Peer/PeerScript.h"

class CPeerHostile {
public:
    explicit CPeerHostile(unsigned seed) : m_rng(seed) {}
    std::vector<PeerValue> Values(const std::vector<uint32_t>& def);

private:
    uint32_t Word();
    void Fill(const std::vector<uint32_t>& def, size_t first, std::vector<PeerValue>* out);

    std::mt19937 m_rng;
};

struct PeerHostilePlan {
    std::vector<PeerStep> before; // sent first (SEND steps): agents into the world, say
    std::vector<uint32_t> ids;    // sent in this order, round after round
    unsigned millis = 0;          // how long the rounds go on
    unsigned seed = 0;
    uint32_t query = 0;  // sent last, without fields
    uint32_t answer = 0; // what the client answers the query with
};

// Written by the peer's threads, read by the test's: every accessor takes the lock.
class CPeerHostileResult {
public:
    size_t Sent();     // hostile messages
    size_t Received(); // client messages, the answer included
    std::string Error();
    bool Done(); // the answer came, or the run failed

private:
    friend void PeerHostileRun(CPeerConn&, const PeerChannel&, const PeerHostilePlan&, CPeerHostileResult&);
    std::mutex m_lock;
    size_t m_sent = 0;
    size_t m_received = 0;
    std::string m_error;
    bool m_done = false;
};

// The handshake, the plan, on a connection after its preamble.
void PeerHostileRun(CPeerConn& conn, const PeerChannel& channel, const PeerHostilePlan& plan,
                    CPeerHostileResult& result);
PeerRole PeerHostileRole(const PeerChannel& channel, PeerHostilePlan plan, std::shared_ptr<CPeerHostileResult> result);

// The seeds the hostile tests play: those that once found faults, and in the long run (VD_TEST_LONG) 1 to 60 as well.
std::vector<uint32_t> PeerHostileSeeds();
