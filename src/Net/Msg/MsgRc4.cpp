/*
 * Sets up an RC4 state from a key of at most 20 bytes and runs data through it. The same call
 * encrypts and decrypts, and each one continues the key stream, so both ends must process the same
 * bytes in the same order.
 */
#include <bit>

#include "Base/Os/OsCred.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Net/Msg/Msg.h"

constexpr unsigned MSG_RC4_KEY_BYTES = 20;

// The servers' own mixing of the five key words, ahead of the standard schedule.
static void MixKey(uint32_t words[5]) {
    // All five temporaries come from the unchanged words, so the additions must follow them; sums
    // wrap at 32 bits.
    uint32_t t = words[0] + 0x9FB498B3;
    uint32_t u = words[1] + 0x66B0CD0D + std::rotl(t, 5);
    uint32_t v = std::rotl(u, 5) + words[2] + ((~(t & 0x22222222)) & 0x7BF36AE2) + 0xF33D5697;
    uint32_t w = std::rotl(t, 30) + 0xA90303AC + words[3] + (u ^ v ^ 0x7BF36AE2);
    uint32_t x = std::rotl(w, 5) + words[4] + ((v ^ 0xC72D9278) + 0x6ED9EBA1) + u;
    words[0] += 0x16745230;
    words[1] += 0x9EFCDAB8;
    words[2] += v;
    words[3] += x;
    words[4] += w;
}

void MsgRc4Init(MsgRc4State* state, unsigned keyBytes, const void* key) {
    const bool init = keyBytes <= MSG_RC4_KEY_BYTES;
    ASSERT(init);
    // A shorter key is padded with zeros: 16 bytes leave words[4] at 0 before the mixing.
    uint8_t k[MSG_RC4_KEY_BYTES] = {};
    for (unsigned i = 0; i < keyBytes; ++i)
        k[i] ^= ((const uint8_t*)key)[i];
    uint32_t words[5];
    for (unsigned i = 0; i < 5; ++i)
        words[i] = ReadLe32(k + 4 * i);
    MixKey(words);
    for (unsigned i = 0; i < 5; ++i)
        WriteLe32(k + 4 * i, words[i]);
    CryptRc4Init(state, sizeof k, k);
    OsZeroSecure(k, sizeof k);
}

void MsgRc4Crypt(MsgRc4State* state, unsigned bytes, const void* source, void* destination) {
    CryptRc4Crypt(state, (uint8_t*)destination, (const uint8_t*)source, bytes);
}
