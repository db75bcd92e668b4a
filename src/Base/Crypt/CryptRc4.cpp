#include "Base/Crypt/Crypt.h"
#include "Base/Crypt/CryptLocal.h"
#include "Base/Rtl/Error.h"

using namespace ICrypt;

// Keys longer than 256 bytes contribute only their first 256 bytes.
void CryptRc4Init(CryptRc4State* state, unsigned bytes, const uint8_t* key) {
    ASSERT(bytes);
    ASSERT(key);
    uint8_t* s = state->s;
    for (unsigned index = 0; index < 256; ++index)
        s[index] = (uint8_t)index;
    uint8_t j = 0;
    unsigned index1 = 0;
    for (unsigned index2 = 0; index2 < 256; ++index2) {
        ASSERT(index1 < bytes);
        uint8_t swap = s[index2];
        j = (uint8_t)(j + swap + key[index1]);
        s[index2] = s[j];
        s[j] = swap;
        if (++index1 == bytes) index1 = 0;
    }
    state->i = 0;
    state->j = 0;
}

void CryptRc4Crypt(CryptRc4State* state, uint8_t* dest, const uint8_t* source, unsigned bytes) {
    uint8_t i = state->i, j = state->j;
    uint8_t* s = state->s;
    for (unsigned index = 0; index < bytes; ++index) {
        i = (uint8_t)(i + 1);
        uint8_t si = s[i];
        j = (uint8_t)(j + si);
        uint8_t sj = s[j];
        s[i] = sj;
        s[j] = si;
        dest[index] = source[index] ^ s[(uint8_t)(si + sj)];
    }
    state->i = i;
    state->j = j;
}

CRc4Key::CRc4Key(unsigned bytes, const uint8_t* data) {
    CryptRc4Init(&m_state, bytes, data);
}

void CRc4Key::Process(uint8_t* dest, const uint8_t* source, unsigned bytes) {
    CryptRc4Crypt(&m_state, dest, source, bytes);
}
