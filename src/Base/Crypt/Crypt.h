// Digests and the stream cipher, chosen by algorithm number.
#pragma once
#include <cstdint>

#include "Base/Rtl/Handle.h"

template <typename T> class TArray;

enum : unsigned {
    CRYPT_ALGORITHM_SHA1 = 0,   // 20 bytes: the five state words each stored little-endian
    CRYPT_ALGORITHM_SHA256 = 1, // 32 bytes, the standard byte order
    CRYPT_ALGORITHM_RC4 = 2,
};
constexpr unsigned CRYPT_SHA1_BYTES = 20;
constexpr unsigned CRYPT_SHA256_BYTES = 32;
constexpr unsigned CRYPT_RC4_RAW_KEY_BYTES = 20;

// Closed with HandleClose.
DECLARE_HANDLE(HCryptKey);
constexpr uint32_t CRYPT_KEY_ACCESS = HandleKey("cryp");

void CryptHash(unsigned algorithm, void* digest, unsigned bytes, const void* data);
// The digest of count buffers taken as one message.
void CryptHashList(unsigned algorithm, void* digest, unsigned count, const unsigned bytes[], const void* const data[]);

HCryptKey CryptKeyCreate(unsigned algorithm, unsigned bytes, const void* data);
// output := data XOR the key's next keystream bytes; consecutive calls continue one stream.
void CryptProcess(HCryptKey key, TArray<uint8_t>* output, unsigned bytes, const void* data);
// RC4 over a state that its owner keeps in its own records.
struct CryptRc4State {
    uint8_t s[256];
    uint8_t i;
    uint8_t j;
};
// The standard key schedule.
void CryptRc4Init(CryptRc4State* state, unsigned bytes, const uint8_t* key);
// dest := source XOR the next keystream bytes; dest may be source.
void CryptRc4Crypt(CryptRc4State* state, uint8_t* dest, const uint8_t* source, unsigned bytes);

// Derives 20 bytes of RC4 key material from bytes of input into output; unused is ignored (callers pass 0).
void CryptKeyProcessRaw(unsigned algorithm, unsigned unused, unsigned bytes, const void* data, TArray<uint8_t>* output);
