/*
 * Mixes five words in place with five SHA-1 style rounds from the standard initial state, as the
 * last step of CryptKeyProcessRaw.
 */
#include "Base/Crypt/CryptLocal.h"
#include "Base/Rtl/Error.h"

using namespace ICrypt;

static const uint32_t kInitial[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
static const uint32_t K0 = 0x5A827999;

static inline uint32_t F0(uint32_t b, uint32_t c, uint32_t d) {
    return d ^ (b & (c ^ d));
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
    // Without this addition the rounds could be run backwards from the result to recover the input
    // words.
    words[0] += a;
    words[1] += b;
    words[2] += c;
    words[3] += d;
    words[4] += e;
}
