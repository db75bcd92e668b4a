/*
 * Computes SHA-256 incrementally over a Sha256Info that the caller owns. Sha256Init must come
 * first, then any number of Sha256Update calls, then one Sha256Final. Input runs through
 * Sha256Transform in 64-byte blocks, and the tail that fills no block waits in data, with fill
 * counting its bytes, until later input or the padding completes it. Between calls fill stays
 * below 64.
 */
#include <cstring>

#include "Base/Crypt/CryptLocal.h"
#include "Base/Rtl/Error.h"

using namespace ICrypt;

static const uint32_t kRound[64] = {
    0x428A2F98, 0x71374491, 0xB5C0FBCF, 0xE9B5DBA5, 0x3956C25B, 0x59F111F1, 0x923F82A4, 0xAB1C5ED5,
    0xD807AA98, 0x12835B01, 0x243185BE, 0x550C7DC3, 0x72BE5D74, 0x80DEB1FE, 0x9BDC06A7, 0xC19BF174,
    0xE49B69C1, 0xEFBE4786, 0x0FC19DC6, 0x240CA1CC, 0x2DE92C6F, 0x4A7484AA, 0x5CB0A9DC, 0x76F988DA,
    0x983E5152, 0xA831C66D, 0xB00327C8, 0xBF597FC7, 0xC6E00BF3, 0xD5A79147, 0x06CA6351, 0x14292967,
    0x27B70A85, 0x2E1B2138, 0x4D2C6DFC, 0x53380D13, 0x650A7354, 0x766A0ABB, 0x81C2C92E, 0x92722C85,
    0xA2BFE8A1, 0xA81A664B, 0xC24B8B70, 0xC76C51A3, 0xD192E819, 0xD6990624, 0xF40E3585, 0x106AA070,
    0x19A4C116, 0x1E376C08, 0x2748774C, 0x34B0BCB5, 0x391C0CB3, 0x4ED8AA4A, 0x5B9CCA4F, 0x682E6FF3,
    0x748F82EE, 0x78A5636F, 0x84C87814, 0x8CC70208, 0x90BEFFFA, 0xA4506CEB, 0xBEF9A3F7, 0xC67178F2,
};

static const uint32_t kInitial[8] = {
    0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A, 0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19,
};

// One round with the working variables renamed instead of moved.
#define SHA256_ROUND(a, b, c, d, e, f, g, h, t)                                                                        \
    do {                                                                                                               \
        h += (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + (g ^ (e & (f ^ g))) + kRound[t] + w[t];                        \
        d += h;                                                                                                        \
        h += (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) | (c & (a | b)));                                     \
    } while (0)

static void Sha256Transform(uint32_t state[8], const uint8_t* block) {
    uint32_t w[64];
    for (unsigned t = 0; t < 16; ++t)
        w[t] = ReadBe32(block + 4 * t);
    for (unsigned t = 16; t < 64; ++t) {
        uint32_t s0 = Rotr(w[t - 15], 7) ^ Rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        uint32_t s1 = Rotr(w[t - 2], 17) ^ Rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    // Each round leaves its new first variable in the h slot, so the next call lists the names
    // shifted by one. After eight rounds every name is back in its own role, which is why the loop
    // steps by 8.
    for (unsigned t = 0; t < 64; t += 8) {
        SHA256_ROUND(a, b, c, d, e, f, g, h, t);
        SHA256_ROUND(h, a, b, c, d, e, f, g, t + 1);
        SHA256_ROUND(g, h, a, b, c, d, e, f, t + 2);
        SHA256_ROUND(f, g, h, a, b, c, d, e, t + 3);
        SHA256_ROUND(e, f, g, h, a, b, c, d, t + 4);
        SHA256_ROUND(d, e, f, g, h, a, b, c, t + 5);
        SHA256_ROUND(c, d, e, f, g, h, a, b, t + 6);
        SHA256_ROUND(b, c, d, e, f, g, h, a, t + 7);
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

void ICrypt::Sha256Init(Sha256Info* shsInfo) {
    ASSERT(shsInfo);
    shsInfo->bytes = 0;
    shsInfo->fill = 0;
    std::memcpy(shsInfo->state, kInitial, sizeof kInitial);
}

void ICrypt::Sha256Update(Sha256Info* shsInfo, const void* buffer, unsigned bytes) {
    ASSERT(shsInfo);
    ASSERT(buffer || !bytes);
    if (!bytes) return;
    shsInfo->bytes += bytes;
    const uint8_t* source = (const uint8_t*)buffer;
    // With 60 bytes waiting and 10 arriving, 4 complete the block and the other 6 become the new
    // tail.
    if (shsInfo->fill) {
        unsigned take = 64 - shsInfo->fill < bytes ? 64 - shsInfo->fill : bytes;
        std::memcpy(shsInfo->data + shsInfo->fill, source, take);
        shsInfo->fill += take;
        source += take;
        bytes -= take;
        // Still short of a block: going on would reset fill and lose the waiting bytes.
        if (shsInfo->fill < 64) return;
        Sha256Transform(shsInfo->state, shsInfo->data);
        shsInfo->fill = 0;
    }
    // The buffer is empty here, so whole blocks are hashed straight from the source without
    // copying.
    for (; bytes >= 64; source += 64, bytes -= 64)
        Sha256Transform(shsInfo->state, source);
    if (bytes) std::memcpy(shsInfo->data, source, bytes);
    shsInfo->fill = bytes;
}

void ICrypt::Sha256Final(Sha256Info* shsInfo, uint8_t* digest) {
    ASSERT(shsInfo);
    ASSERT(digest);
    // Taken before padding, because the Sha256Update calls below also add to bytes.
    uint64_t bits = shsInfo->bytes << 3;
    uint8_t length[8];
    WriteBe32(length, (uint32_t)(bits >> 32));
    WriteBe32(length + 4, (uint32_t)bits);
    static const uint8_t kPad[64] = {0x80};
    unsigned fill = shsInfo->fill;
    // Pads to 56 bytes modulo 64, leaving room for the 8-byte length. A fill of 3 takes 53 bytes;
    // a fill of 60 takes 60, 4 ending this block and 56 starting another.
    Sha256Update(shsInfo, kPad, fill < 56 ? 56 - fill : 120 - fill);
    Sha256Update(shsInfo, length, 8);
    // The length has just completed the last block, so state is final. It now includes the
    // padding, so another message needs Sha256Init first.
    for (unsigned i = 0; i < 8; ++i)
        WriteBe32(digest + 4 * i, shsInfo->state[i]);
}
