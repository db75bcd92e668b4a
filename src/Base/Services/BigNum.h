// Unsigned multi-precision integers for the connection key exchange: 32-bit digits, least significant
// first, always normalised (no top zero digit; zero is no digits).
#pragma once
#include <cstdint>

class BigNum {
public:
    using Val = uint32_t;

    BigNum() = default;
    explicit BigNum(Val value);
    BigNum(unsigned bytes, const void* data);
    // A temporary over the caller's buffer of capacity digits, which is never freed here.
    BigNum(Val* buffer, unsigned capacity);
    ~BigNum();
    BigNum(const BigNum&) = delete;
    BigNum& operator=(const BigNum&) = delete;

    unsigned Count() const { return m_count; }
    Val operator[](unsigned index) const;

    // Little-endian byte strings; GetBytes gives 4 bytes per digit.
    void SetBytes(unsigned bytes, const void* data);
    const void* GetBytes(unsigned* bytes) const;
    void Copy(const BigNum& source);
    int Compare(const BigNum& a) const; // 1, 0 or -1

    // The result may be the same object as the first operand.
    void Mul(const BigNum& a, const BigNum& b);
    void Square(const BigNum& a);
    // Either output may be null; they must differ. b must not be zero.
    static void Divide(const BigNum& a, const BigNum& b, BigNum* remainder, BigNum* quotient);
    void Mod(const BigNum& a, const BigNum& modulus);
    // An exponent of zero gives 1 whatever the modulus.
    void ModExp(const BigNum& base, const BigNum& exponent, const BigNum& modulus);

    // A number below 2^bits drawn from the seed's digits, which it advances.
    void Random(unsigned bits, BigNum* seed);
    void ShiftLeft(const BigNum& a, unsigned b); // b below 32
    void ShiftRight(const BigNum& a, unsigned b);
    void SetBits(unsigned first, unsigned count); // count one-bits from bit first
    // Keeps the first count digits and drops the zero digits at their top.
    void Trim(unsigned count);

private:
    Val* Data() { return m_data; }
    void SetCount(unsigned count); // keeps the digits below both counts
    void Normalize();
    static void DivideCore(BigNum* instance, BigNum* remainder, const BigNum& b);

    Val* m_data = nullptr;
    unsigned m_count = 0;
    unsigned m_alloc = 0;
    bool m_borrowed = false;
};
