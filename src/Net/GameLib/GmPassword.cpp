/*
 * Derives a log-in digest from a password and account name, and a proof that ties such a digest to
 * one pair of client and server values. Both write their numbers in little-endian order before
 * hashing, so the results are the same on every host.
 */
#include "Net/GameLib/GmPassword.h"
#include "Base/Crypt/Crypt.h"
#include "Base/Os/OsCred.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Services/CharClass.h"

void GmPasswordDigest(const char16_t* accountName, const char16_t* password, uint8_t digest[GM_PASSWORD_DIGEST_BYTES]) {
    // Room for both limits at two bytes a character, 326 in all, so the loops cannot overrun it.
    // Only the bytes written are hashed.
    uint8_t text[2 * (GM_PASSWORD_MAX_CHARS + GM_ACCOUNT_NAME_MAX_CHARS)];
    unsigned bytes = 0;
    for (unsigned i = 0; i < GM_PASSWORD_MAX_CHARS && password[i]; ++i, bytes += 2)
        WriteLe16(text + bytes, password[i]);
    for (unsigned i = 0; i < GM_ACCOUNT_NAME_MAX_CHARS && accountName[i]; ++i, bytes += 2)
        WriteLe16(text + bytes, CharToLowerAscii(accountName[i]));
    CryptHash(CRYPT_ALGORITHM_SHA1, digest, bytes, text);
    // The buffer still holds the password in plain form.
    OsZeroSecure(text, sizeof text);
}

void GmPasswordProof(uint32_t clientValue, uint32_t serverValue, const uint8_t digest[GM_PASSWORD_DIGEST_BYTES],
                     uint8_t proof[GM_PASSWORD_DIGEST_BYTES]) {
    uint8_t values[8];
    WriteLe32(values, clientValue);
    WriteLe32(values + 4, serverValue);
    const unsigned bytes[] = {sizeof values, GM_PASSWORD_DIGEST_BYTES};
    const void* const data[] = {values, digest};
    CryptHashList(CRYPT_ALGORITHM_SHA1, proof, 2, bytes, data);
}
