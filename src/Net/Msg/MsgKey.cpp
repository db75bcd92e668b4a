/*
 * Does the client's half of a Diffie-Hellman exchange: one random exponent yields both the public
 * value for the server and the secret shared with it.
 */
#include "Base/Rtl/ByteOrder.h"
#include "Base/Services/BigNum.h"
#include "Net/Msg/Msg.h"

// The deployment's block is a build input (VANDREL_KEY_BLOCK): 136 byte values, comma-separated.
static const uint8_t s_keyExchangeParams[] = {
#include MSG_KEY_BLOCK_FILE
};
static_assert(sizeof s_keyExchangeParams == MSG_KEY_EXCHANGE_PARAM_BYTES, "the key-exchange block has 136 bytes");

constexpr unsigned MSG_KEY_VERSION = 1;
constexpr unsigned MSG_KEY_EXPONENT_BITS = 512;
constexpr unsigned MSG_KEY_NUMBER_BYTES = 64;

const void* MsgKeyExchangeParams(unsigned* bytes) {
    *bytes = sizeof s_keyExchangeParams;
    return s_keyExchangeParams;
}

void MsgKeyExchange(unsigned paramBytes, const void* params, unsigned seedBytes, const void* seed, BigNum* shared,
                    BigNum* publicValue) {
    const uint8_t* block = (const uint8_t*)params;
    // The size is tested first, so a short block is never read; on a mismatch both outputs stay as
    // the caller passed them.
    if (paramBytes != MSG_KEY_EXCHANGE_PARAM_BYTES || ReadLe32(block) != MSG_KEY_VERSION) return;
    BigNum generator(ReadLe32(block + 4));
    // Offsets in the block: version 0, generator 4, prime 8, server value 8 + 64 = 72, end 72 + 64
    // = 136.
    BigNum prime(MSG_KEY_NUMBER_BYTES, block + 8);
    BigNum serverValue(MSG_KEY_NUMBER_BYTES, block + 8 + MSG_KEY_NUMBER_BYTES);
    BigNum seedValue(seedBytes, seed);
    BigNum exponent;
    exponent.Random(MSG_KEY_EXPONENT_BITS, &seedValue);
    publicValue->ModExp(generator, exponent, prime);
    shared->ModExp(serverValue, exponent, prime);
}
