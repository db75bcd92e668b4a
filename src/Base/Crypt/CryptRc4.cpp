#include "Base/Crypt/CryptLocal.h"
#include "Base/Rtl/Error.h"

using namespace ICrypt;

// Keys longer than 256 bytes contribute only their first 256 bytes.
CRc4Key::CRc4Key(unsigned bytes, const uint8_t* data) : m_i(0), m_j(0) {
    ASSERT(bytes);
    ASSERT(data);
    for (unsigned index = 0; index < 256; ++index)
        m_s[index] = (uint8_t)index;
    uint8_t j = 0;
    unsigned index1 = 0;
    for (unsigned index2 = 0; index2 < 256; ++index2) {
        ASSERT(index1 < bytes);
        uint8_t swap = m_s[index2];
        j = (uint8_t)(j + swap + data[index1]);
        m_s[index2] = m_s[j];
        m_s[j] = swap;
        if (++index1 == bytes) index1 = 0;
    }
}

void CRc4Key::Process(uint8_t* dest, const uint8_t* source, unsigned bytes) {
    uint8_t i = m_i, j = m_j;
    uint8_t* s = m_s;
    for (unsigned index = 0; index < bytes; ++index) {
        i = (uint8_t)(i + 1);
        uint8_t si = s[i];
        j = (uint8_t)(j + si);
        uint8_t sj = s[j];
        s[i] = sj;
        s[j] = si;
        dest[index] = source[index] ^ s[(uint8_t)(si + sj)];
    }
    m_i = i;
    m_j = j;
}
