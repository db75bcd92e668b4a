// The message servers' side of the handshake (authentication and game servers), and the digests that their
// log-in checks: the peer's own copies, from GMP and nettle.
//
// Handshake: the client opens with {0, L + 2, X}, its public value X = g^x mod p in L little-endian bytes. The
// server computes S = X^y mod p with its private exponent y; the key material is S's low 20 bytes. It answers
// with the key record {1, 22, K xor key material}, after which both sides run RC4 keyed with K, or with a status
// record {2, 6, u32 status} that refuses the client.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Net/Peer/Peer.h"

struct PeerKeys {
    std::vector<uint8_t> block;    // 136 bytes: u32 version, u32 generator, prime, public value (little-endian)
    std::vector<uint8_t> exponent; // the private exponent y, little-endian
};
// The test block that the client's default build uses, with its exponent.
const PeerKeys& PeerTestKeys();

struct PeerHandshake {
    enum Answer {
        ANSWER_KEY,    // the key record
        ANSWER_STATUS, // the status record {2, 6, status}
        ANSWER_RAW,    // the bytes of raw, then the connection closes
    };
    Answer answer = ANSWER_KEY;
    std::vector<uint8_t> key; // K, 20 bytes; empty: random
    uint32_t status = 0;
    std::vector<uint8_t> raw;
    std::vector<uint8_t> afterKey;  // plain bytes sent encrypted in the key record's write
    const PeerKeys* keys = nullptr; // null: the test keys
};

struct PeerHandshakeResult {
    std::vector<uint8_t> record; // the client's first record as it arrived
    std::vector<uint8_t> keyMaterial;
    std::vector<uint8_t> key; // K as sent
    std::string error;        // why the handshake stopped, when it did
};

// True once the key record went out: the connection's ciphers then run. Answers as the script says.
bool PeerMsgHandshake(CPeerConn& conn, const PeerHandshake& script, PeerHandshakeResult* result);

// The client's key-exchange arithmetic, for seeds the test chooses: S = X^y mod p's low 20 bytes.
std::vector<uint8_t> PeerKeyMaterial(const PeerKeys& keys, const std::vector<uint8_t>& publicValue);

// SHA-1 words come out as the client's digests store them: each 32-bit word little-endian.
void PeerPasswordDigest(const std::u16string& accountName, const std::u16string& password, uint8_t digest[20]);
void PeerPasswordProof(uint32_t clientValue, uint32_t serverValue, const uint8_t digest[20], uint8_t proof[20]);
