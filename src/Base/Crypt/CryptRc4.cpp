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

// Eight keystream bytes go into one word, so the data moves a word at a time. Each step reads the next S[i]
// before its own swap and corrects it when the swap wrote there (j one ahead of i), so the walk of j never waits
// for a store.
void CryptRc4Crypt(CryptRc4State* state, uint8_t* dest, const uint8_t* source, unsigned bytes) {
    unsigned i = state->i, j = state->j;
    uint8_t* s = state->s;
    unsigned si = s[(i + 1) & 0xff];
    auto next = [&]() -> uint64_t {
        i = (i + 1) & 0xff;
        j = (j + si) & 0xff;
        unsigned sj = s[j];
        unsigned ahead = (i + 1) & 0xff;
        unsigned following = s[ahead];
        s[i] = (uint8_t)sj;
        s[j] = (uint8_t)si;
        uint64_t out = s[(si + sj) & 0xff];
        si = j == ahead ? si : following;
        return out;
    };
    unsigned index = 0;
    for (; index + 8 <= bytes; index += 8) {
        uint64_t stream = 0;
        for (unsigned k = 0; k < 8; ++k)
            stream |= next() << (8 * k);
        WriteLe64(dest + index, ReadLe64(source + index) ^ stream);
    }
    for (; index < bytes; ++index)
        dest[index] = source[index] ^ (uint8_t)next();
    state->i = (uint8_t)i;
    state->j = (uint8_t)j;
}

CRc4Key::CRc4Key(unsigned bytes, const uint8_t* data) {
    CryptRc4Init(&m_state, bytes, data);
}

void CRc4Key::Process(uint8_t* dest, const uint8_t* source, unsigned bytes) {
    CryptRc4Crypt(&m_state, dest, source, bytes);
}
