// Algorithms behind the crypt API.
#pragma once
#include <cstdint>

#include "Base/Crypt/Crypt.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Handle.h"

namespace ICrypt {

// The first five rounds of the compression over five message words, added back onto them.
void ShaMixWords(uint32_t words[5]);

// The object behind an HCryptKey; its state advances with every call.
class CKey : public HandleObject {
public:
    virtual void Process(uint8_t* dest, const uint8_t* source, unsigned bytes) = 0;
};

class CRc4Key : public CKey {
public:
    CRc4Key(unsigned bytes, const uint8_t* data);
    void Process(uint8_t* dest, const uint8_t* source, unsigned bytes) override;

private:
    CryptRc4State m_state;
};

inline uint32_t Rotl(uint32_t value, unsigned bits) {
    return (value << bits) | (value >> (32 - bits));
}

} // namespace ICrypt
