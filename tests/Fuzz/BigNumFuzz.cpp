// Big numbers from bytes: whatever the bytes, a number keeps no top zero digit, gives its bytes back, and its
// arithmetic agrees with itself: a * b / b is a, a mod b lies below b and is what division leaves, squaring is
// multiplying, and a to the first power mod b is a mod b.
// Input: u8 bytes of a, then a, then b.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Base/Services/BigNum.h"

namespace {

bool Same(const BigNum& a, const BigNum& b) {
    return a.Compare(b) == 0;
}

void CheckNormal(const BigNum& n) {
    if (n.Count() && !n[n.Count() - 1]) abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1025) return 0;
    unsigned aBytes = data[0];
    if (aBytes > size - 1) aBytes = (unsigned)size - 1;
    unsigned bBytes = (unsigned)size - 1 - aBytes;
    BigNum a(aBytes, data + 1);
    BigNum b(bBytes, data + 1 + aBytes);
    CheckNormal(a);
    CheckNormal(b);

    // The bytes come back, zero bytes at the top aside.
    unsigned outBytes = 0;
    const uint8_t* out = (const uint8_t*)a.GetBytes(&outBytes);
    for (unsigned i = 0; i < outBytes || i < aBytes; ++i) {
        uint8_t got = i < outBytes ? out[i] : 0;
        uint8_t given = i < aBytes ? data[1 + i] : 0;
        if (got != given) abort();
    }

    BigNum product;
    product.Mul(a, b);
    CheckNormal(product);
    BigNum square;
    square.Square(a);
    BigNum aa;
    aa.Mul(a, a);
    if (!Same(square, aa)) abort();
    if (!b.Count()) return 0;

    BigNum r;
    r.Mod(a, b);
    CheckNormal(r);
    if (r.Compare(b) >= 0) abort();
    BigNum quotient, remainder;
    BigNum::Divide(product, b, &remainder, &quotient);
    if (!Same(quotient, a) || remainder.Count()) abort();
    BigNum::Divide(a, b, &remainder, &quotient);
    if (!Same(remainder, r)) abort();
    BigNum back;
    back.Mul(quotient, b);
    if (back.Compare(a) > 0) abort();
    BigNum one(1u);
    BigNum power;
    power.ModExp(a, one, b);
    if (!Same(power, r)) abort();
    return 0;
}
