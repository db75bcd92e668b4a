// Values of 0 to 32 bits packed densely into bytes, least significant bit first: a byte fills from its low bit.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"

// Also called CBitReader.
class CBitReaderLsb {
public:
    void Clear();
    void Init(const TArray<uint8_t>& data);
    void Init(const void* data, unsigned bytes);

    // Past the end the missing bits read as zeros and the error flag is set.
    unsigned Read(unsigned bitCount);
    unsigned BytesRead() const; // bytes still in the rack count as read
    bool AtEnd() const;

    // Callers check it once after reading a record.
    bool m_error;

private:
    unsigned m_rackBitCount;
    uint64_t m_rackData;
    const uint8_t* m_curr;
    const uint8_t* m_first;
    const uint8_t* m_term;
};

// Also called CBitWriter.
class CBitWriterLsb {
public:
    void Clear();
    void Init(TArray<uint8_t>* target);

    void Write(unsigned value, unsigned bitCount);
    // Appends the last partial byte, zero-filled above its bits.
    void Flush();

private:
    unsigned m_rackBitCount;
    uint64_t m_rackData;
    TArray<uint8_t>* m_targetArray;
};
