// Password digests and proofs for the server log-ins, and the random bytes of nonces and key exchanges.
#pragma once
#include <cstdint>

constexpr unsigned GM_PASSWORD_DIGEST_BYTES = 20;
constexpr unsigned GM_PASSWORD_MAX_CHARS = 100;
constexpr unsigned GM_ACCOUNT_NAME_MAX_CHARS = 63;

// SHA-1 over the password's UTF-16 code units, then the account name's with A-Z lowered; longer texts count
// only their first 100 and 63 characters.
void GmPasswordDigest(const char16_t* accountName, const char16_t* password, uint8_t digest[GM_PASSWORD_DIGEST_BYTES]);
// SHA-1 over the two values (little-endian) and the digest.
void GmPasswordProof(uint32_t clientValue, uint32_t serverValue, const uint8_t digest[GM_PASSWORD_DIGEST_BYTES],
                     uint8_t proof[GM_PASSWORD_DIGEST_BYTES]);

// Mixes what the buffer holds with the module's pool, the clocks and the OS's random source. Any thread.
void GmRandomBytes(unsigned count, void* buffer);
void GmRandom32(uint32_t* value);
