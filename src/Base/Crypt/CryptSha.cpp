#include <cstring>

#include "Base/Crypt/CryptLocal.h"
#include "Base/Rtl/Error.h"

using namespace ICrypt;

static const uint32_t kInitial[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
static const uint32_t K0 = 0x5A827999, K1 = 0x6ED9EBA1, K2 = 0x8F1BBCDC, K3 = 0xCA62C1D6;

static inline uint32_t F0(uint32_t b, uint32_t c, uint32_t d) {
    return d ^ (b & (c ^ d));
}
static inline uint32_t F1(uint32_t b, uint32_t c, uint32_t d) {
    return b ^ c ^ d;
}
static inline uint32_t F2(uint32_t b, uint32_t c, uint32_t d) {
    return (b & c) | (d & (b | c));
}

// Message words of rounds 16 to 79 are made in a ring of 16.
#define SHA_W(t) (w[(t)&15] = Rotl(w[((t)-3) & 15] ^ w[((t)-8) & 15] ^ w[((t)-14) & 15] ^ w[(t)&15], 1))
#define SHA_ROUND(a, b, c, d, e, f, k, word)                                                                           \
    do {                                                                                                               \
        e += Rotl(a, 5) + f(b, c, d) + (k) + (word);                                                                   \
        b = Rotl(b, 30);                                                                                               \
    } while (0)
#define SHA_ROUND5(t, f, k, word)                                                                                      \
    SHA_ROUND(a, b, c, d, e, f, k, word(t));                                                                           \
    SHA_ROUND(e, a, b, c, d, f, k, word((t) + 1));                                                                     \
    SHA_ROUND(d, e, a, b, c, f, k, word((t) + 2));                                                                     \
    SHA_ROUND(c, d, e, a, b, f, k, word((t) + 3));                                                                     \
    SHA_ROUND(b, c, d, e, a, f, k, word((t) + 4))
#define SHA_LOAD(t) (w[t])

static void ShaTransform(uint32_t state[5], const uint8_t* block) {
    uint32_t w[16];
    for (unsigned i = 0; i < 16; ++i)
        w[i] = ReadBe32(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    SHA_ROUND5(0, F0, K0, SHA_LOAD);
    SHA_ROUND5(5, F0, K0, SHA_LOAD);
    SHA_ROUND5(10, F0, K0, SHA_LOAD);
    SHA_ROUND(a, b, c, d, e, F0, K0, w[15]);
    SHA_ROUND(e, a, b, c, d, F0, K0, SHA_W(16));
    SHA_ROUND(d, e, a, b, c, F0, K0, SHA_W(17));
    SHA_ROUND(c, d, e, a, b, F0, K0, SHA_W(18));
    SHA_ROUND(b, c, d, e, a, F0, K0, SHA_W(19));
    SHA_ROUND5(20, F1, K1, SHA_W);
    SHA_ROUND5(25, F1, K1, SHA_W);
    SHA_ROUND5(30, F1, K1, SHA_W);
    SHA_ROUND5(35, F1, K1, SHA_W);
    SHA_ROUND5(40, F2, K2, SHA_W);
    SHA_ROUND5(45, F2, K2, SHA_W);
    SHA_ROUND5(50, F2, K2, SHA_W);
    SHA_ROUND5(55, F2, K2, SHA_W);
    SHA_ROUND5(60, F1, K3, SHA_W);
    SHA_ROUND5(65, F1, K3, SHA_W);
    SHA_ROUND5(70, F1, K3, SHA_W);
    SHA_ROUND5(75, F1, K3, SHA_W);
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

static void StateLoad(uint32_t state[5], const uint8_t* digest) {
    for (unsigned i = 0; i < 5; ++i)
        state[i] = ReadLe32(digest + 4 * i);
}

static void StateStore(uint8_t* digest, const uint32_t state[5]) {
    for (unsigned i = 0; i < 5; ++i)
        WriteLe32(digest + 4 * i, state[i]);
}

void ICrypt::ShaInit(ShaInfo* shsInfo, uint8_t* digest) {
    ASSERT(shsInfo);
    ASSERT(digest);
    shsInfo->countLo = 0;
    shsInfo->countHi = 0;
    StateStore(digest, kInitial);
}

void ICrypt::ShaUpdate(ShaInfo* shsInfo, uint8_t* digest, const void* buffer, unsigned bytes) {
    ASSERT(shsInfo);
    ASSERT(digest);
    ASSERT(buffer || !bytes);
    if (!bytes) return;
    unsigned fill = (shsInfo->countLo >> 3) & 63;
    uint32_t bits = (uint32_t)bytes << 3;
    shsInfo->countLo += bits;
    if (shsInfo->countLo < bits) ++shsInfo->countHi;
    shsInfo->countHi += bytes >> 29;

    uint32_t state[5];
    StateLoad(state, digest);
    const uint8_t* source = (const uint8_t*)buffer;
    if (fill) {
        unsigned take = 64 - fill < bytes ? 64 - fill : bytes;
        std::memcpy(shsInfo->data + fill, source, take);
        source += take;
        bytes -= take;
        if (fill + take < 64) return;
        ShaTransform(state, shsInfo->data);
    }
    for (; bytes >= 64; source += 64, bytes -= 64)
        ShaTransform(state, source);
    if (bytes) std::memcpy(shsInfo->data, source, bytes);
    StateStore(digest, state);
}

void ICrypt::ShaFinal(ShaInfo* shsInfo, uint8_t* digest) {
    ASSERT(shsInfo);
    ASSERT(digest);
    uint8_t length[8];
    WriteBe32(length, shsInfo->countHi);
    WriteBe32(length + 4, shsInfo->countLo);
    unsigned fill = (shsInfo->countLo >> 3) & 63;
    static const uint8_t kPad[64] = {0x80};
    ShaUpdate(shsInfo, digest, kPad, fill < 56 ? 56 - fill : 120 - fill);
    ShaUpdate(shsInfo, digest, length, 8);
}

void ICrypt::ShaMixWords(uint32_t words[5]) {
    uint32_t a = kInitial[0], b = kInitial[1], c = kInitial[2], d = kInitial[3], e = kInitial[4];
    for (unsigned t = 0; t < 5; ++t) {
        uint32_t temp = Rotl(a, 5) + F0(b, c, d) + e + K0 + words[t];
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = temp;
    }
    words[0] += a;
    words[1] += b;
    words[2] += c;
    words[3] += d;
    words[4] += e;
}
