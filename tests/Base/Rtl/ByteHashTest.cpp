/*
 * Checks the byte hash against fixed results and against a plain loop over the same formula. The
 * loop reads the same table as the real code and would agree with it even if an entry were wrong,
 * so the table has its own test and some hashes are written out as constants.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "Base/Rtl/ByteHash.h"
#include "Base/Rtl/Crc.h"

namespace {

// A plain loop over the formula: start at the seed, then h += T[h >> 24] ^ T[b] ^ (h >> 6) per byte.
uint32_t ReferenceHash(const std::vector<uint8_t>& bytes) {
    // Equals 0x325D1EAE, the hash of the empty text in FixedValues.
    uint32_t h = 844963502;
    for (uint8_t b : bytes)
        h = h + (HASH_BYTE_TABLE[h >> 24] ^ HASH_BYTE_TABLE[b] ^ (h >> 6));
    return h;
}

} // namespace

TEST(ByteHash, Table) {
    EXPECT_EQ(HASH_BYTE_TABLE[0], 0x2EB3C21Du);
    EXPECT_EQ(HASH_BYTE_TABLE[1], 0xA6F1D482u);
    EXPECT_EQ(HASH_BYTE_TABLE[128], 0x391C237Cu);
    EXPECT_EQ(HASH_BYTE_TABLE[255], 0xFE23282Bu);
    // CRC-32 of all 256 entries as little-endian words, taken from the published table.
    uint8_t bytes[1024];
    // Shifting the bytes out gives the same order on any host; the checksum then covers the 252
    // entries not compared above.
    for (unsigned i = 0; i < 256; ++i) {
        for (unsigned k = 0; k < 4; ++k)
            bytes[4 * i + k] = (uint8_t)(HASH_BYTE_TABLE[i] >> (8 * k));
    }
    EXPECT_EQ(Crc32(0, bytes, sizeof bytes), 0x7D7435BDu);
}

TEST(ByteHash, FixedValues) {
    struct HashCase {
        const char* text;
        uint32_t hash;
    };
    constexpr HashCase kCases[] = {
        {"", 0x325D1EAE}, // the seed
        {"a", 0x009B3C2D},
        {"abc", 0xC88E0EAE},
        {"123456789", 0xE08DFA4C},
    };
    for (const HashCase& c : kCases) {
        SCOPED_TRACE(c.text);
        unsigned out = 0;
        unsigned bytes = (unsigned)std::char_traits<char>::length(c.text);
        EXPECT_EQ(HashBytes(&out, c.text, bytes), c.hash);
        EXPECT_EQ(out, c.hash);
    }
    // Every byte value occurs once, including those above 127, which would index wrongly if taken
    // as signed.
    uint8_t all[256];
    for (unsigned i = 0; i < 256; ++i)
        all[i] = (uint8_t)i;
    unsigned out;
    EXPECT_EQ(HashBytes(&out, all, sizeof all), 0x657E338Bu);
}

TEST(ByteHash, MatchesAPlainLoop) {
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(11);
    for (unsigned size : {1u, 2u, 3u, 7u, 64u, 1000u}) {
        std::vector<uint8_t> bytes(size);
        for (uint8_t& b : bytes)
            b = (uint8_t)random();
        unsigned out;
        EXPECT_EQ(HashBytes(&out, bytes.data(), size), ReferenceHash(bytes)) << size;
    }
}

TEST(ByteHash, DwordHashesItsBytesInMemoryOrder) {
    for (uint32_t key : {0u, 1u, 0x12345678u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(key);
        // Low byte first, which is the memory order of a little-endian host.
        std::vector<uint8_t> bytes = {(uint8_t)key, (uint8_t)(key >> 8), (uint8_t)(key >> 16), (uint8_t)(key >> 24)};
        EXPECT_EQ(HashDword(&key), ReferenceHash(bytes));
    }
    uint32_t key = 0x12345678;
    EXPECT_EQ(HashDword(&key), 0x5418DDFAu);
}
