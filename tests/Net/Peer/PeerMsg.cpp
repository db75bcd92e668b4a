/*
 * Plays the server's half of a key exchange on a connection and computes the digests used at
 * log-in. PeerMsgHandshake reads the client's record, gets the shared secret's low bytes from
 * PeerKeyMaterial, and sends the session key XORed with them before anything is encrypted.
 * CPeerCipher mixes its key before RC4 sees it, so both ends must mix alike. PeerPasswordProof
 * hashes a digest such as PeerPasswordDigest yields together with one value from each side.
 */
#include "Net/Peer/PeerMsg.h"

#include <gmp.h>
#include <nettle/sha1.h>
#include <sys/random.h>

#include <cstring>

namespace {

uint32_t Le32(const uint8_t* p) {
    return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
void PutLe32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        p[i] = (uint8_t)(value >> (8 * i));
}
// bits must lie in 1 to 31: at 0 the right shift would be by 32, which is undefined. The callers
// pass 5 and 30.
uint32_t RotateLeft(uint32_t value, int bits) {
    return value << bits | value >> (32 - bits);
}

// Written apart from the client's, from the same formulas.
void MixKeyWords(uint32_t* k) {
    const uint32_t k0 = k[0], k1 = k[1], k2 = k[2], k3 = k[3], k4 = k[4];
    // Each of t, u, v, w and x feeds later ones, so their order is fixed. Sums wrap modulo 2^32.
    const uint32_t t = k0 + 0x9FB498B3u;
    const uint32_t u = RotateLeft(t, 5) + k1 + 0x66B0CD0Du;
    const uint32_t v = RotateLeft(u, 5) + k2 + (~(t & 0x22222222u) & 0x7BF36AE2u) + 0xF33D5697u;
    const uint32_t w = RotateLeft(t, 30) + k3 + 0xA90303ACu + (u ^ v ^ 0x7BF36AE2u);
    const uint32_t x = RotateLeft(w, 5) + k4 + (v ^ 0xC72D9278u) + 0x6ED9EBA1u + u;
    k[0] = k0 + 0x16745230u;
    k[1] = k1 + 0x9EFCDAB8u;
    k[2] = k2 + v;
    k[3] = k3 + x;
    k[4] = k4 + w;
}

// Owns one GMP integer. Copying is deleted because two destructors would otherwise clear the same
// storage.
struct Mpz {
    mpz_t v;
    Mpz() { mpz_init(v); }
    Mpz(const uint8_t* bytes, size_t count) {
        mpz_init(v);
        mpz_import(v, count, -1, 1, 0, 0, bytes);
    }
    ~Mpz() { mpz_clear(v); }
    Mpz(const Mpz&) = delete;
    Mpz& operator=(const Mpz&) = delete;
};

void Sha1WordsLe(const uint8_t* data, size_t bytes, uint8_t digest[20]) {
    sha1_ctx ctx;
    sha1_init(&ctx);
    sha1_update(&ctx, bytes, data);
    uint8_t standard[SHA1_DIGEST_SIZE];
    sha1_digest(&ctx, sizeof standard, standard);
    // Reverses the bytes within each 32-bit word and keeps the word order: digest[5] takes
    // standard[4 + 3 - 1], which is standard[6].
    for (int i = 0; i < 20; ++i)
        digest[i] = standard[(i & ~3) + 3 - (i & 3)];
}

bool Fail(PeerHandshakeResult* result, const std::string& why) {
    result->error = why;
    return false;
}

} // namespace

CPeerCipher::CPeerCipher(const uint8_t* key, size_t keyBytes) {
    uint8_t padded[PEER_KEY_BYTES] = {};
    // A longer key is cut and a shorter one is padded with zeros; with keyBytes 0 the key pointer
    // is not read.
    if (keyBytes) std::memcpy(padded, key, keyBytes < sizeof padded ? keyBytes : sizeof padded);
    uint32_t words[5];
    for (int i = 0; i < 5; ++i)
        words[i] = Le32(padded + 4 * i);
    MixKeyWords(words);
    for (int i = 0; i < 5; ++i)
        PutLe32(padded + 4 * i, words[i]);
    arcfour_set_key(&m_ctx, sizeof padded, padded);
}

void CPeerCipher::Crypt(uint8_t* data, size_t bytes) {
    // Works in place and advances the RC4 state, so bytes must pass through once and in stream
    // order.
    arcfour_crypt(&m_ctx, bytes, data, data);
}

const PeerKeys& PeerTestKeys() {
    static const PeerKeys keys = [] {
        PeerKeys k;
        k.block = {
#include "Net/Peer/TestKeyBlock.inc"
        };
        Mpz y;
        mpz_set_str(y.v,
                    "23aeefcd7705436dcc8c1ce6a8d44db818d85881ab06d013bd2dd32092ecea2f506ba6cd07037e87d917d0838e9b7683"
                    "938b794094120ce1d5c7aa65144cd6bb",
                    16);
        // mpz_export does not check the buffer's size, so room for the 128 hex digits is made
        // first and then trimmed to the count written.
        k.exponent.resize(64);
        size_t count = 0;
        mpz_export(k.exponent.data(), &count, -1, 1, 0, 0, y.v);
        k.exponent.resize(count);
        return k;
    }();
    return keys;
}

std::vector<uint8_t> PeerKeyMaterial(const PeerKeys& keys, const std::vector<uint8_t>& publicValue) {
    std::vector<uint8_t> material(PEER_KEY_BYTES);
    // 136 is 4 + 4 + 64 + 64. Any other block yields zeros, and the handshake's XOR then leaves
    // the key unchanged.
    if (keys.block.size() != 136 || Le32(keys.block.data()) != 1) return material; // the client exchanges nothing
    Mpz x(publicValue.data(), publicValue.size()), y(keys.exponent.data(), keys.exponent.size());
    Mpz p(keys.block.data() + 8, 64), s;
    mpz_powm(s.v, x.v, y.v, p.v);
    // Bits rounded up to bytes, plus a spare: 512 bits give 65. A zero result exports nothing, so
    // the material stays zero.
    std::vector<uint8_t> bytes((mpz_sizeinbase(s.v, 2) + 7) / 8 + 1);
    size_t count = 0;
    mpz_export(bytes.data(), &count, -1, 1, 0, 0, s.v);
    std::memcpy(material.data(), bytes.data(), count < PEER_KEY_BYTES ? count : PEER_KEY_BYTES);
    return material;
}

bool PeerMsgHandshake(CPeerConn& conn, const PeerHandshake& script, PeerHandshakeResult* result) {
    uint8_t header[2];
    if (!conn.ReadRaw(header, 2)) return Fail(result, "no key-exchange record");
    // The length byte counts the two header bytes too, so 66 announces 64 bytes of public value
    // and 2 announces none.
    if (header[0] != 0 || header[1] < 2 || header[1] > 2 + 64) return Fail(result, "bad key-exchange record");
    result->record.assign(header, header + 2);
    result->record.resize(header[1]);
    if (!conn.ReadRaw(result->record.data() + 2, header[1] - 2u)) return Fail(result, "key-exchange record cut");
    std::vector<uint8_t> publicValue(result->record.begin() + 2, result->record.end());
    result->keyMaterial = PeerKeyMaterial(script.keys ? *script.keys : PeerTestKeys(), publicValue);

    std::vector<uint8_t> out;
    switch (script.answer) {
    case PeerHandshake::ANSWER_KEY: {
        // Only an empty key is replaced by a random one; a scripted key must hold at least
        // PEER_KEY_BYTES, since the loop below indexes that many.
        result->key = script.key;
        if (result->key.empty()) {
            result->key.resize(PEER_KEY_BYTES);
            if (getrandom(result->key.data(), PEER_KEY_BYTES, 0) != PEER_KEY_BYTES) return Fail(result, "getrandom");
        }
        out = {1, (uint8_t)(2 + PEER_KEY_BYTES)};
        for (unsigned i = 0; i < PEER_KEY_BYTES; ++i)
            out.push_back(result->key[i] ^ result->keyMaterial[i]);
        conn.StartCipher(result->key.data());
        // Marks where the plain key record ends. The client needs that record to derive the key,
        // so only the bytes after it are encrypted, yet both leave in one write.
        size_t plain = out.size();
        out.insert(out.end(), script.afterKey.begin(), script.afterKey.end());
        conn.Encrypt(out.data() + plain, out.size() - plain);
        if (!conn.WriteRaw(out.data(), out.size())) return Fail(result, "key record not sent");
        return true;
    }
    case PeerHandshake::ANSWER_STATUS:
        out = {2, 6, 0, 0, 0, 0};
        PutLe32(out.data() + 2, script.status);
        conn.WriteRaw(out.data(), out.size());
        // Returns false even when the status went out, since true means that the ciphers run.
        return Fail(result, "refused with status " + std::to_string(script.status));
    case PeerHandshake::ANSWER_RAW:
        conn.WriteRaw(script.raw.data(), script.raw.size());
        conn.Close();
        return Fail(result, "raw answer");
    }
    return Fail(result, "no answer");
}

void PeerPasswordDigest(const std::u16string& accountName, const std::u16string& password, uint8_t digest[20]) {
    std::vector<uint8_t> text;
    // Hashes the password, then the name, as UTF-16 little-endian with no separator. Only A to Z
    // in the name are lowered; the password keeps its case. Password "x" with name "Ab" gives the
    // bytes 78 00 61 00 62 00.
    for (char16_t c : password.substr(0, 100)) {
        text.push_back((uint8_t)c);
        text.push_back((uint8_t)(c >> 8));
    }
    for (char16_t c : accountName.substr(0, 63)) {
        if (c >= u'A' && c <= u'Z') c = (char16_t)(c + 32);
        text.push_back((uint8_t)c);
        text.push_back((uint8_t)(c >> 8));
    }
    Sha1WordsLe(text.data(), text.size(), digest);
}

void PeerPasswordProof(uint32_t clientValue, uint32_t serverValue, const uint8_t digest[20], uint8_t proof[20]) {
    // 28 is 4 + 4 + 20: client value, server value, digest. Swapping the two values would change
    // the proof.
    uint8_t data[28];
    PutLe32(data, clientValue);
    PutLe32(data + 4, serverValue);
    std::memcpy(data + 8, digest, 20);
    Sha1WordsLe(data, sizeof data, proof);
}
