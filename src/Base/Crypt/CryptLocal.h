// Algorithms behind the crypt API.
#pragma once
#include <cstdint>

#include "Base/Crypt/Crypt.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Handle.h"

namespace ICrypt {

// SHA-1 keeps its chaining state in the caller's 20-byte digest, five words stored little-endian.
struct ShaInfo {
    uint32_t countLo; // message length in bits
    uint32_t countHi;
    uint8_t data[64];
};
void ShaInit(ShaInfo* shsInfo, uint8_t* digest);
void ShaUpdate(ShaInfo* shsInfo, uint8_t* digest, const void* buffer, unsigned bytes);
void ShaFinal(ShaInfo* shsInfo, uint8_t* digest);
// The first five rounds of the compression over five message words, added back onto them.
void ShaMixWords(uint32_t words[5]);

struct Sha256Info {
    uint64_t bytes;
    unsigned fill;
    uint32_t state[8];
    uint8_t data[64];
};
void Sha256Init(Sha256Info* shsInfo);
void Sha256Update(Sha256Info* shsInfo, const void* buffer, unsigned bytes);
void Sha256Final(Sha256Info* shsInfo, uint8_t* digest);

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
inline uint32_t Rotr(uint32_t value, unsigned bits) {
    return (value >> bits) | (value << (32 - bits));
}

} // namespace ICrypt
