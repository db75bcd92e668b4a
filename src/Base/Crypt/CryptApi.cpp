/*
 * Puts hashing, stream ciphering and RC4 key derivation behind functions that switch on an
 * algorithm number, with a fatal check for numbers a function does not handle. Digests are
 * one-shot calls that keep nothing afterwards, while a cipher key is an object behind a handle
 * whose keystream position moves with each CryptProcess. CryptKeyProcessRaw only produces bytes; a
 * caller wanting a key from them passes them to CryptKeyCreate.
 */
#define OPENSSL_SUPPRESS_DEPRECATED // the digest cores alone
#include <openssl/sha.h>

#include "Base/Crypt/Crypt.h"
#include "Base/Crypt/CryptLocal.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"

using namespace ICrypt;

static CKey* KeyGet(HCryptKey key) {
    CKey* object = (CKey*)HandleGetObject(key, CRYPT_KEY_ACCESS);
    ASSERT(object);
    return object;
}

// The digests are libcrypto's cores, which use the CPU's SHA instructions where it has them. Its low-level calls
// keep no per-thread state, unlike the provider calls, whose error queue outlives nothing but the thread. SHA-1's
// five words are stored little-endian, as this program has always kept them.
void CryptHashList(unsigned algorithm, void* digest, unsigned count, const unsigned bytes[], const void* const data[]) {
    ASSERT(digest);
    // A null buffer is accepted only with a length of zero; with count 0 the result is the digest
    // of the empty message.
    for (unsigned index = 0; index < count; ++index) {
        const void* buffer = data[index];
        ASSERT(buffer || !bytes[index]);
    }
    switch (algorithm) {
    case CRYPT_ALGORITHM_SHA1: {
        SHA_CTX context;
        uint8_t result[SHA_DIGEST_LENGTH];
        SHA1_Init(&context);
        for (unsigned index = 0; index < count; ++index)
            SHA1_Update(&context, data[index], bytes[index]);
        SHA1_Final(result, &context);
        // Reading big-endian and writing little-endian reverses each group of four bytes: a
        // standard digest starting 01 02 03 04 is stored as 04 03 02 01.
        for (unsigned i = 0; i < CRYPT_SHA1_BYTES; i += 4)
            WriteLe32((uint8_t*)digest + i, ReadBe32(result + i));
        break;
    }
    case CRYPT_ALGORITHM_SHA256: {
        SHA256_CTX context;
        SHA256_Init(&context);
        for (unsigned index = 0; index < count; ++index)
            SHA256_Update(&context, data[index], bytes[index]);
        SHA256_Final((uint8_t*)digest, &context);
        break;
    }
    default: ASSERT_SWITCH(algorithm);
    }
}

void CryptHash(unsigned algorithm, void* digest, unsigned bytes, const void* data) {
    CryptHashList(algorithm, digest, 1, &bytes, &data);
}

HCryptKey CryptKeyCreate(unsigned algorithm, unsigned bytes, const void* data) {
    switch (algorithm) {
    case CRYPT_ALGORITHM_RC4: {
        ASSERT(bytes);
        ASSERT(data);
        // The constructor runs the key schedule into the object's own state, so data need not
        // outlive this call.
        CKey* key = new (__FILE__, __LINE__) CRc4Key(bytes, (const uint8_t*)data);
        return (HCryptKey)HandleCreate(key, "HCryptKey", CRYPT_KEY_ACCESS, nullptr, nullptr);
    }
    default: ASSERT_SWITCH(algorithm);
    }
}

void CryptProcess(HCryptKey key, TArray<uint8_t>* output, unsigned bytes, const void* data) {
    CKey* object = KeyGet(key);
    ASSERT(output);
    ASSERT(data || !bytes);
    output->SetCount(bytes);
    object->Process(output->Ptr(), (const uint8_t*)data, bytes);
}

void CryptKeyProcessRaw(unsigned algorithm, unsigned, unsigned bytes, const void* data, TArray<uint8_t>* output) {
    switch (algorithm) {
    case CRYPT_ALGORITHM_RC4: {
        ASSERT(bytes);
        ASSERT(data);
        ASSERT(output);
        const uint8_t* input = (const uint8_t*)data;
        uint8_t folded[CRYPT_RC4_RAW_KEY_BYTES];
        // A short input repeats to fill the 20 bytes; the modulo is why bytes must not be zero.
        for (unsigned index = 0; index < CRYPT_RC4_RAW_KEY_BYTES; ++index)
            folded[index] = input[index % bytes];
        // Longer input wraps round by XOR, so every byte counts: with 45 bytes, folded[0] is
        // input[0] ^ input[20] ^ input[40].
        for (unsigned index = CRYPT_RC4_RAW_KEY_BYTES; index < bytes; ++index)
            folded[index % CRYPT_RC4_RAW_KEY_BYTES] ^= input[index];
        uint32_t words[5];
        for (unsigned index = 0; index < 5; ++index)
            words[index] = ReadLe32(folded + 4 * index);
        ShaMixWords(words);
        output->SetCount(CRYPT_RC4_RAW_KEY_BYTES);
        for (unsigned index = 0; index < 5; ++index)
            WriteLe32(output->Ptr() + 4 * index, words[index]);
        break;
    }
    default: ASSERT_SWITCH(algorithm);
    }
}
