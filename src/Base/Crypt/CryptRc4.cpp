#include "Base/Crypt/Crypt.h"
#include "Base/Crypt/CryptLocal.h"
#include "Base/Rtl/ByteOrder.h"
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

// Eight keystream bytes go into one word, so the data moves a word at a time. The blocks of eight start where i
// does, so that within one block S[i] sits at a fixed offset and i never wraps; j stays a byte, so it wraps
// without a mask.
void CryptRc4Crypt(CryptRc4State* state, uint8_t* dest, const uint8_t* source, unsigned bytes) {
    unsigned i = state->i;
    uint8_t j = state->j;
    uint8_t* s = state->s;
    auto next = [&]() -> uint8_t {
        i = (i + 1) & 0xff;
        uint8_t si = s[i];
        j = (uint8_t)(j + si);
        uint8_t sj = s[j];
        s[i] = sj;
        s[j] = si;
        return s[(uint8_t)(si + sj)];
    };
    unsigned index = 0;
    for (; index < bytes && (i + 1) % 8; ++index)
        dest[index] = source[index] ^ next();
    for (; index + 8 <= bytes; index += 8) {
        uint8_t* block = s + ((i + 1) & 0xff);
        uint64_t stream = 0;
#pragma GCC unroll 8
        for (unsigned k = 0; k < 8; ++k) {
            uint8_t si = block[k];
            j = (uint8_t)(j + si);
            uint8_t sj = s[j];
            block[k] = sj;
            s[j] = si;
            stream |= (uint64_t)s[(uint8_t)(si + sj)] << (8 * k);
        }
        i = (i + 8) & 0xff;
        WriteLe64(dest + index, ReadLe64(source + index) ^ stream);
    }
    for (; index < bytes; ++index)
        dest[index] = source[index] ^ next();
    state->i = (uint8_t)i;
    state->j = j;
}

CRc4Key::CRc4Key(unsigned bytes, const uint8_t* data) {
    CryptRc4Init(&m_state, bytes, data);
}

void CRc4Key::Process(uint8_t* dest, const uint8_t* source, unsigned bytes) {
    CryptRc4Crypt(&m_state, dest, source, bytes);
}
