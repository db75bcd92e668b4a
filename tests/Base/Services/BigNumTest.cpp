/*
 * Checks multi-digit unsigned arithmetic against fixed answers and, for division, against
 * multiplication over random operands. A BigNum holds 32-bit digits, lowest first, with no zero
 * digits at the top, so zero has a count of 0. FromHex and ToHex translate between that order and
 * the hexadecimal text of the tables. Many results are written over their own operands, and an
 * operand overwritten this way must be loaded again before its next use. Random also changes the
 * seed it is given, so calls with one seed object continue a sequence.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Base/Services/BigNum.h"

// Values in the tables are big-endian hexadecimal, as a reader writes numbers.
static void FromHex(BigNum* value, const std::string& hex) {
    std::vector<uint8_t> bytes;
    // Takes two hex digits at a time from the end, which yields the lowest byte first as SetBytes
    // expects. An odd digit at the front becomes a byte of its own: "1f1" gives f1, 01.
    for (size_t end = hex.size(); end > 0; end = end >= 2 ? end - 2 : 0) {
        size_t start = end >= 2 ? end - 2 : 0;
        bytes.push_back((uint8_t)std::stoul(hex.substr(start, end - start), nullptr, 16));
        if (!start) break;
    }
    value->SetBytes((unsigned)bytes.size(), bytes.data());
}

static std::string ToHex(const BigNum& value) {
    unsigned bytes;
    const uint8_t* data = (const uint8_t*)value.GetBytes(&bytes);
    std::string hex;
    char digits[3];
    // Walks from the highest byte down; the test of i-- also ends the loop at once when there are
    // no bytes.
    for (unsigned i = bytes; i--;) {
        snprintf(digits, sizeof digits, "%02x", data[i]);
        hex += digits;
    }
    // GetBytes returns whole 4-byte digits, so the text can start with zeros that the tables don't
    // have. A text of zeros only, or an empty one, becomes "0".
    size_t first = hex.find_first_not_of('0');
    return first == std::string::npos ? "0" : hex.substr(first);
}

TEST(BigNum, BytesAndCompare) {
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 0, 0, 0};
    BigNum four(4, bytes), five(5, bytes), padded(8, (const uint8_t[]){1, 2, 3, 4, 0, 0, 0, 0});
    ASSERT_EQ(four.Count(), 1u);
    EXPECT_EQ(four[0], 0x04030201u);
    // Five bytes need a second digit, whose three absent bytes count as zero.
    ASSERT_EQ(five.Count(), 2u);
    EXPECT_EQ(five[1], 5u);
    // The upper four zero bytes would form a second digit, which is trimmed away. Compare relies
    // on this, since it ranks by digit count first.
    EXPECT_EQ(padded.Count(), 1u);
    unsigned size;
    padded.GetBytes(&size);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(BigNum(0u).Count(), 0u);

    // Two zero bytes trim to no digits at all, so this value equals a default BigNum.
    BigNum big(2, (const uint8_t[]){0, 0}), small(0xFFFFFFFF);
    EXPECT_EQ(five.Compare(small), 1); // more digits is larger whatever they hold
    EXPECT_EQ(small.Compare(five), -1);
    EXPECT_EQ(four.Compare(padded), 0);
    EXPECT_EQ(big.Compare(BigNum()), 0);
}

// One row in hexadecimal: result is what ModExp gives for base ^ exponent mod modulus.
struct ModExpCase {
    const char *base, *exponent, *modulus, *result;
};
// The small rows fix the edge cases: with modulus 1 an exponent of 1 gives 0, while exponent 0
// still gives 1. The exponent 100000000 has a low digit of zero, so its only set bit lies in the
// second digit.
constexpr ModExpCase kModExp[] = {
    {"4", "d", "1f1", "1bd"}, // 4^13 mod 497 = 445
    {"2", "0", "1", "1"},     // exponent 0 gives 1, not reduced
    {"0", "5", "7", "0"},
    {"3", "1", "1", "0"},
    {"7", "100000000", "10000000f", "86c87dee"},
    {"ffffffffffffffff", "ffffffffffffffff", "1fffffffffffffff", "45160b7a437"},
    {"4a5d998017f5e2fc574dad2986ce8349606a06e9ab85a0bcc1", "2b447c0ceb48438b5c41f9dfd2cb85f3f",
     "fee074906e55426eae0d2c11c339464473d212ba950666d", "1c4b4851cfe7c096fca1432effb7cb4af47c74403706bcf"},
    {"2335e9e266cea9fab969ec07f1f83a79af371d87d8a8f065a3f96f0e51436d1fcd68615c80690847dc159e6a409c38f26b68b48ebf13c"
     "171d0b0090d62590992",
     "af929a91f4873115cd425ec38f1389998869510db4a02517e1ff83ab26a2658f32521553e014be00caa7e9bfd00724a123cf493f0febd"
     "df88d1a6bffff9a3914",
     "a3e2889c795e846bdbd5f6d2f09529af81dda9da14f5079168e06b0c4f27b35c11b5aecda386a3a0b730d88fe1e8a4aa1f9db8dd8a3b0"
     "9dd54bec7d835c33745",
     "6cdde49145c73bb26f172766bf55b17fd6d4075cca69c5d26226381db5c333545f4a36034b8688d5cdf32d53da491f4731035331b1229"
     "7788943336d8eb023ab"},
    // A base longer than the modulus is used unreduced as the first table entry.
    {"5ac9cdbd27b4f2c0855ac9e599e3580d3a2dc6925b1ec95f4807bc6ecace3c0490ca26561d2417eb837ba8818dced3d0398c72689ed"
     "cd6cfec9e2caebf999324405d969995d8aaff0f3b81",
     "10001", "de27660b01520627c63d6f69947feaa35ff4cb507a2c3b72f5a2224a0ce02d29",
     "70e694155141e816ecdb62feff04cacb97abc3cef8939d320657f83f3e01d340"},
};

TEST(BigNum, ModExpFixedCases) {
    for (const ModExpCase& c : kModExp) {
        SCOPED_TRACE(c.result);
        BigNum base, exponent, modulus, result;
        FromHex(&base, c.base);
        FromHex(&exponent, c.exponent);
        FromHex(&modulus, c.modulus);
        result.ModExp(base, exponent, modulus);
        EXPECT_EQ(ToHex(result), c.result);
        // The result may be the base or the exponent itself.
        base.ModExp(base, exponent, modulus);
        EXPECT_EQ(ToHex(base), c.result);
        // The call above replaced the base with the result, so it is loaded again before the
        // exponent takes its turn as output.
        FromHex(&base, c.base);
        exponent.ModExp(base, exponent, modulus);
        EXPECT_EQ(ToHex(exponent), c.result);
    }
}

// One row in hexadecimal, with numerator = quotient * denominator + remainder and remainder below
// denominator.
struct DivideCase {
    const char *numerator, *denominator, *quotient, *remainder;
};
// The first row has a numerator below the denominator, so the quotient is 0 and the remainder is
// the numerator. The fourth is 2^128 = (2^64 - 1) * (2^64 + 1) + 1.
constexpr DivideCase kDivide[] = {
    {"7", "9", "0", "7"},
    {"10000000000000005", "3", "5555555555555557", "0"},
    {"ffffffffffffffffffffffff", "100000001", "ffffffff00000000", "ffffffff"},
    {"100000000000000000000000000000000", "ffffffffffffffff", "10000000000000001", "1"},
    {"ffffffff0000000000000000", "ffffffff00000001", "ffffffff", "fffffffe00000001"},
    {"7fff8000000000000000000000000000", "8000000000000000ffff", "fffeffffffff", "7fff0001ffff0000ffff"},
    {"ee5c15cfd1f515f75186e415243fa244adf517a77536be6e688e8b88c21df995313d2b9a36", "4c95613ef1071e6da44673e23",
     "31cc74093a8cbd9c6f9e5435a2b6e3b4212b460b5ccc51ac49", "184cd40fb097a5b3bd0e85e3b"},
};

TEST(BigNum, DivideFixedCases) {
    for (const DivideCase& c : kDivide) {
        SCOPED_TRACE(c.numerator);
        BigNum numerator, denominator, quotient, remainder;
        FromHex(&numerator, c.numerator);
        FromHex(&denominator, c.denominator);
        // The remainder pointer comes before the quotient pointer. Swapping them still compiles,
        // as both have the same type.
        BigNum::Divide(numerator, denominator, &remainder, &quotient);
        EXPECT_EQ(ToHex(quotient), c.quotient);
        EXPECT_EQ(ToHex(remainder), c.remainder);
        // Outputs may be the operands; one output may be left out.
        BigNum::Divide(numerator, denominator, nullptr, &numerator);
        EXPECT_EQ(ToHex(numerator), c.quotient);
        // Each call here destroys one operand, which is restored from the table before the next
        // call needs it.
        FromHex(&numerator, c.numerator);
        BigNum::Divide(numerator, denominator, &denominator, nullptr);
        EXPECT_EQ(ToHex(denominator), c.remainder);
        FromHex(&denominator, c.denominator);
        numerator.Mod(numerator, denominator);
        EXPECT_EQ(ToHex(numerator), c.remainder);
    }
}

// Digits near the edges of the digit range drive the quotient estimate into its corrections, which
// uniform random digits almost never reach. Checked by q * b + r == a and r < b.
TEST(BigNum, DivideAgreesWithMultiply) {
    const uint32_t edges[] = {0, 1, 2, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFE, 0xFFFFFFFF};
    // The fixed seed repeats the same operands on every run, so the round number printed on
    // failure is enough to find a case again.
    std::mt19937 random(17);
    for (unsigned round = 0; round < 4000; ++round) {
        uint32_t a[12], b[8];
        // The denominator may have more digits than the numerator, which also covers quotients of
        // zero.
        unsigned countA = 1 + random() % 12, countB = 1 + random() % 8;
        for (unsigned i = 0; i < countA; ++i)
            a[i] = random() % 3 ? edges[random() % 8] : (uint32_t)random();
        for (unsigned i = 0; i < countB; ++i)
            b[i] = random() % 3 ? edges[random() % 8] : (uint32_t)random();
        BigNum numerator(4 * countA, a), denominator(4 * countB, b), quotient, remainder, check;
        // When all digits drawn are zero the denominator has no digits, and Divide asserts on
        // that.
        if (!denominator.Count()) continue;
        BigNum::Divide(numerator, denominator, &remainder, &quotient);
        ASSERT_LT(remainder.Compare(denominator), 0);
        check.Mul(quotient, denominator);
        // Adds the remainder through the byte form: a second, independent path.
        unsigned checkBytes, remainderBytes;
        std::vector<uint8_t> sum((const uint8_t*)check.GetBytes(&checkBytes),
                                 (const uint8_t*)check.GetBytes(&checkBytes) + checkBytes);
        const uint8_t* r = (const uint8_t*)remainder.GetBytes(&remainderBytes);
        // One byte more than the longer operand leaves room for the last carry. Without it, ff +
        // 01 would lose its top byte.
        sum.resize(std::max<size_t>(checkBytes, remainderBytes) + 1);
        unsigned carry = 0;
        for (size_t i = 0; i < sum.size(); ++i) {
            // At most 255 + 255 + 1 = 511, so the carry passed on is 0 or 1.
            carry += sum[i] + (i < remainderBytes ? r[i] : 0);
            sum[i] = (uint8_t)carry;
            carry >>= 8;
        }
        // The spare top byte is usually zero; SetBytes trims zero digits, so Compare is not misled
        // by the extra length.
        check.SetBytes((unsigned)sum.size(), sum.data());
        ASSERT_EQ(check.Compare(numerator), 0) << round;
    }
}

TEST(BigNum, MultiplyAndShift) {
    BigNum a, b, product;
    FromHex(&a, "ffffffffffffffffffffffff");
    // 17 hex digits are 68 bits, so the third digit of b is only partly filled.
    FromHex(&b, "fffffffffffffffff");
    product.Mul(a, b);
    EXPECT_EQ(ToHex(product), "ffffffffffffffffefffffff00000000000000001");
    // The output is also an operand, so its digits must not be overwritten while they are still to
    // be read.
    a.Mul(a, b);
    EXPECT_EQ(ToHex(a), ToHex(product));
    product.Square(b);
    EXPECT_EQ(ToHex(product), "ffffffffffffffffe00000000000000001");
    b.Mul(b, b);
    EXPECT_EQ(ToHex(b), ToHex(product));

    FromHex(&a, "80000001");
    // 0x80000001 << 31 crosses a digit limit: the top bit lands in bit 62 and the low bit in bit
    // 31.
    a.ShiftLeft(a, 31);
    EXPECT_EQ(ToHex(a), "4000000080000000");
    a.ShiftRight(a, 31);
    EXPECT_EQ(ToHex(a), "80000001");
    // Four ones starting at bit 30 are 0xF << 30. The old value is replaced, not merged.
    a.SetBits(30, 4);
    EXPECT_EQ(ToHex(a), "3c0000000");
    a.SetBits(5, 0);
    EXPECT_EQ(a.Count(), 0u);
}

TEST(BigNum, RandomWalksAndRotatesTheSeed) {
    const uint32_t seedDigits[] = {11, 22, 33, 44, 55};
    BigNum seed(sizeof seedDigits, seedDigits), again(sizeof seedDigits, seedDigits), value, other;
    value.Random(512, &seed);
    other.Random(512, &again);
    EXPECT_EQ(value.Compare(other), 0); // a seed gives one sequence
    EXPECT_LE(value.Count(), 16u);
    // A top digit that happens to be zero is trimmed, so 15 digits are accepted as well as 16.
    EXPECT_GE(value.Count(), 15u);
    other.Random(512, &again);
    EXPECT_NE(value.Compare(other), 0); // and advances

    // One output digit uses seed digit 0; the seed then starts at its old digit 1.
    BigNum single(sizeof seedDigits, seedDigits);
    value.Random(32, &single);
    unsigned bytes;
    const uint32_t* rotated = (const uint32_t*)single.GetBytes(&bytes);
    ASSERT_EQ(bytes, sizeof seedDigits);
    EXPECT_EQ(rotated[0], 22u);
    EXPECT_EQ(rotated[3], 55u);
    // The place freed at the end takes a newly made digit, not the used digit 11.
    EXPECT_NE(rotated[4], 11u);

    value.Random(33, &seed);
    // 33 bits take two digits, and the second keeps only its lowest bit.
    EXPECT_LE(value.Count(), 2u);
    if (value.Count() == 2) {
        EXPECT_LE(value[1], 1u);
    }
    BigNum empty;
    value.Random(64, &empty); // an empty seed counts as one zero digit
    EXPECT_EQ(empty.Count(), 1u);
}

// The expected messages are regular expressions, hence the escaped brackets and stars. They quote
// the asserted conditions, so changing the text of an assertion breaks these checks.
TEST(BigNumDeathTest, Misuse) {
    BigNum a(5), zero, q;
    EXPECT_DEATH(BigNum::Divide(a, zero, nullptr, &q), "b.Count\\(\\) && b\\[b.Count\\(\\) - 1\\]");
    EXPECT_DEATH(BigNum::Divide(a, a, &q, &q), "instance != remainder");
    // Shifts stay below the width of one digit, so 31 is the largest allowed.
    EXPECT_DEATH(a.ShiftLeft(a, 32), "b < 8 \\* sizeof\\(Val\\)");
    EXPECT_DEATH(a.Random(32, &a), "seed != this");
    EXPECT_DEATH(a.SetBytes(4, nullptr), "data \\|\\| !bytes");
    // Trim may only lower the count, and the value 5 has a single digit.
    EXPECT_DEATH(a.Trim(2), "count <= Count\\(\\)");
}
