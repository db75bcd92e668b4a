/*
 * Checks hashing, the RC4 stream cipher and the derivation of raw keys against published values
 * and against plain versions written out here. Results are compared as lower-case hex text, so a
 * mismatch can be read beside the published digest. SHA-1 digests are expected with the bytes of
 * each word reversed, SHA-256 digests in the standard order. RC4 keys carry state from call to
 * call, so tests create a new key whenever the keystream has to start over.
 */
#include <gtest/gtest.h>

#include <random>

#include <cstring>
#include <string>
#include <vector>

#include "Base/Crypt/Crypt.h"
#include "Base/Rtl/Array.h"

namespace crypt_test {

static std::string Hex(const void* data, unsigned bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned i = 0; i < bytes; ++i) {
        uint8_t b = ((const uint8_t*)data)[i];
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

static std::vector<uint8_t> Bytes(const char* hex) {
    std::vector<uint8_t> bytes;
    // Testing both characters stops the loop at the terminator without reading past it; an odd
    // last digit is dropped.
    for (; hex[0] && hex[1]; hex += 2)
        bytes.push_back((uint8_t)std::stoi(std::string(hex, 2), nullptr, 16));
    return bytes;
}

// The standard digest with every 4-byte group reversed.
static std::string ReverseWords(const std::string& hex) {
    // Eight hex digits are one word, and its digit pairs are taken from last to first: a9993e36
    // becomes 363e99a9. The length must be a multiple of eight, or substr would be asked for a
    // position beyond the end.
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 8)
        for (int j = 3; j >= 0; --j)
            out += hex.substr(i + 2 * j, 2);
    return out;
}

// Both digests are kept as published; the test reverses the words of the SHA-1 one before
// comparing.
struct HashCase {
    std::string message;
    const char* sha1;
    const char* sha256;
};

static std::vector<HashCase> HashCases() {
    return {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits the block, so padding takes a second one.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
}

TEST(Crypt, PublishedDigests) {
    for (const HashCase& c : HashCases()) {
        // The trace is cut because one message is a million characters long.
        SCOPED_TRACE(c.message.substr(0, 60));
        // Sized for the longer digest, so both algorithms can write into it in turn.
        uint8_t digest[CRYPT_SHA256_BYTES];
        CryptHash(CRYPT_ALGORITHM_SHA1, digest, (unsigned)c.message.size(), c.message.data());
        EXPECT_EQ(Hex(digest, CRYPT_SHA1_BYTES), ReverseWords(c.sha1));
        CryptHash(CRYPT_ALGORITHM_SHA256, digest, (unsigned)c.message.size(), c.message.data());
        EXPECT_EQ(Hex(digest, CRYPT_SHA256_BYTES), c.sha256);
    }
    // The reversed byte order of SHA-1, spelled out.
    uint8_t digest[CRYPT_SHA1_BYTES];
    CryptHash(CRYPT_ALGORITHM_SHA1, digest, 3, "abc");
    EXPECT_EQ(Hex(digest, 4), "363e99a9");
}

// Buffers split at every offset around block edges hash like the whole message.
TEST(Crypt, HashListEqualsConcatenation) {
    // Multiplying by the odd number 7 gives 200 different byte values, so a chunk hashed twice,
    // dropped or moved changes the input.
    std::string message;
    for (unsigned i = 0; i < 200; ++i)
        message += (char)(i * 7 + 3);
    for (unsigned algorithm : {CRYPT_ALGORITHM_SHA1, CRYPT_ALGORITHM_SHA256}) {
        unsigned size = algorithm == CRYPT_ALGORITHM_SHA1 ? CRYPT_SHA1_BYTES : CRYPT_SHA256_BYTES;
        uint8_t whole[CRYPT_SHA256_BYTES];
        CryptHash(algorithm, whole, (unsigned)message.size(), message.data());
        // At 55 bytes the padding and length still fit a 64-byte block, at 56 they do not; 63 to
        // 65 surround the block edge, and 119 is 64 + 55. Splits 0 and 200 leave the first or last
        // buffer empty.
        for (unsigned split : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 128u, 200u}) {
            SCOPED_TRACE(split);
            // The empty middle buffer has a null pointer, which is allowed as long as its length
            // is zero.
            unsigned bytes[3] = {split, 0, (unsigned)message.size() - split};
            const void* data[3] = {message.data(), nullptr, message.data() + split};
            uint8_t parts[CRYPT_SHA256_BYTES];
            CryptHashList(algorithm, parts, 3, bytes, data);
            EXPECT_EQ(Hex(parts, size), Hex(whole, size));
        }
    }
}

// Encrypting zeros returns the keystream itself, since the cipher XORs it onto the data. The
// stream cannot be entered midway, so the skipped bytes are produced too and then left out of the
// result.
static std::string Rc4(const std::vector<uint8_t>& key, unsigned skip, unsigned bytes) {
    HCryptKey handle = CryptKeyCreate(CRYPT_ALGORITHM_RC4, (unsigned)key.size(), key.data());
    std::vector<uint8_t> zeros(skip + bytes);
    TArray<uint8_t> out;
    CryptProcess(handle, &out, (unsigned)zeros.size(), zeros.data());
    HandleClose(handle);
    return Hex(out.Ptr() + skip, bytes);
}

TEST(Crypt, Rc4PublishedKeystreams) {
    struct Case {
        const char* key;
        unsigned offset;
        const char* stream;
    };
    const Case cases[] = {
        {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
        {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
        {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
        {"0102030405", 256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
        {"0102030405060708", 0, "97ab8a1bf0afb96132f2f67258da15a8"},
        {"4b6579", 0, "eb9f7781b734ca72a719"}, // "Key"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Two hex digits make a byte, so the length of the expected text decides how much
        // keystream is compared.
        EXPECT_EQ(Rc4(Bytes(c.key), c.offset, (unsigned)strlen(c.stream) / 2), c.stream);
    }
    // Only the first 256 key bytes take part in the schedule.
    std::vector<uint8_t> key(256, 0x5A), longer(300, 0x5A);
    // Key setup runs through 256 steps and takes one key byte in each, so it never gets to index
    // 280 and both keys give the same stream.
    longer[280] = 1;
    EXPECT_EQ(Rc4(key, 0, 16), Rc4(longer, 0, 16));
}

TEST(Crypt, Rc4StreamContinuesAndInverts) {
    const uint8_t keyBytes[] = {'S', 'e', 'c', 'r', 'e', 't'};
    const char text[] = "Attack at dawn";
    HCryptKey key = CryptKeyCreate(CRYPT_ALGORITHM_RC4, sizeof keyBytes, keyBytes);
    TArray<uint8_t> first, second, whole;
    CryptProcess(key, &first, 5, text);
    CryptProcess(key, &second, 9, text + 5);
    HandleClose(key);
    // Each CryptProcess call moves the key's state on, so encrypting from the first byte again
    // takes a new key. The two pieces of 5 and 9 bytes must join up to the single call of 14,
    // which leaves out the terminator.
    key = CryptKeyCreate(CRYPT_ALGORITHM_RC4, sizeof keyBytes, keyBytes);
    CryptProcess(key, &whole, 14, text);
    HandleClose(key);
    EXPECT_EQ(Hex(whole.Ptr(), 14), "45a01f645fc35b383552544b9bf5");
    EXPECT_EQ(Hex(first.Ptr(), 5) + Hex(second.Ptr(), 9), Hex(whole.Ptr(), 14));

    key = CryptKeyCreate(CRYPT_ALGORITHM_RC4, sizeof keyBytes, keyBytes);
    TArray<uint8_t> plain;
    // Applying the same keystream a second time cancels it, so encryption also serves as
    // decryption.
    CryptProcess(key, &plain, whole.Count(), whole.Ptr());
    HandleClose(key);
    EXPECT_EQ(std::string((const char*)plain.Ptr(), plain.Count()), text);
}

// The keystream of the word-at-a-time loop against the cipher as published, byte by byte: random keys, calls
// of every length (so the stream continues across word and byte steps, and across calls), in place.
TEST(Crypt, Rc4MatchesThePlainCipher) {
    std::mt19937 random(41);
    for (unsigned round = 0; round < 40; ++round) {
        std::vector<uint8_t> key(1 + random() % 40);
        for (uint8_t& b : key)
            b = (uint8_t)random();
        CryptRc4State state;
        CryptRc4Init(&state, (unsigned)key.size(), key.data());
        uint8_t s[256];
        for (unsigned k = 0; k < 256; ++k)
            s[k] = (uint8_t)k;
        for (unsigned k = 0, j = 0; k < 256; ++k) {
            j = (j + s[k] + key[k % key.size()]) & 0xff;
            std::swap(s[k], s[j]);
        }
        // These stand outside the loop over calls, so the reference stream goes on from one call
        // to the next just as the tested state does.
        unsigned i = 0, j = 0;
        for (unsigned call = 0; call < 60; ++call) {
            // Two calls in three have 0 to 19 bytes and the third up to 299, which mixes empty and
            // very short calls with ones that span many words.
            std::vector<uint8_t> data(random() % (call % 3 ? 20 : 300)), expected(data.size());
            for (uint8_t& b : data)
                b = (uint8_t)random();
            for (size_t k = 0; k < data.size(); ++k) {
                i = (i + 1) & 0xff;
                j = (j + s[i]) & 0xff;
                std::swap(s[i], s[j]);
                // The expected bytes must be worked out before the call below, which overwrites
                // data in place.
                expected[k] = data[k] ^ s[(s[i] + s[j]) & 0xff];
            }
            CryptRc4Crypt(&state, data.data(), data.data(), (unsigned)data.size());
            ASSERT_EQ(data, expected) << "round " << round << " call " << call;
        }
        // Comparing the permutation as well catches a state that has gone wrong without yet
        // showing in the output.
        EXPECT_EQ(std::vector<uint8_t>(state.s, state.s + 256), std::vector<uint8_t>(s, s + 256));
    }
}

// Five rounds of SHA-1 over the folded words, added back; worked out independently of the code.
static std::vector<uint8_t> RawKey(const std::vector<uint8_t>& input) {
    // Input shorter than 20 bytes is repeated to fill the buffer, and longer input is XORed back
    // onto it: with 45 bytes, input 20 and 40 both land on byte 0. The input must not be empty,
    // because its size is used as a divisor.
    uint8_t folded[20];
    for (unsigned k = 0; k < 20; ++k)
        folded[k] = input[k % input.size()];
    for (unsigned k = 20; k < input.size(); ++k)
        folded[k % 20] ^= input[k];
    uint32_t w[5], h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    for (unsigned i = 0; i < 5; ++i)
        w[i] =
            folded[4 * i] | (folded[4 * i + 1] << 8) | (folded[4 * i + 2] << 16) | ((uint32_t)folded[4 * i + 3] << 24);
    auto rotl = [](uint32_t v, int n) { return (v << n) | (v >> (32 - n)); };
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (unsigned t = 0; t < 5; ++t) {
        uint32_t temp = rotl(a, 5) + ((b & c) | (~b & d)) + e + 0x5A827999 + w[t];
        // The assignments run from left to right, each reading a variable before it is replaced;
        // temp had to be computed first because it needs all the old values.
        e = d, d = c, c = rotl(b, 30), b = a, a = temp;
    }
    uint32_t add[5] = {a, b, c, d, e};
    std::vector<uint8_t> out;
    // The working variables are added to the folded words, not to the starting constants as in a
    // full SHA-1 block, and the sums are written low byte first.
    for (unsigned i = 0; i < 5; ++i)
        for (unsigned j = 0; j < 4; ++j)
            out.push_back((uint8_t)((w[i] + add[i]) >> (8 * j)));
    return out;
}

TEST(Crypt, KeyProcessRawFoldsAndMixes) {
    // The lengths cover repeated input (1 and 8), an exact fit (20), and folding over part of the
    // buffer (30) and more than once (45). The result has 20 bytes in all cases.
    for (unsigned length : {1u, 8u, 20u, 30u, 45u}) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> input;
        for (unsigned i = 0; i < length; ++i)
            input.push_back((uint8_t)(i * 37 + 11));
        TArray<uint8_t> out;
        CryptKeyProcessRaw(CRYPT_ALGORITHM_RC4, 0, length, input.data(), &out);
        ASSERT_EQ(out.Count(), 20u);
        EXPECT_EQ(Hex(out.Ptr(), 20), Hex(RawKey(input).data(), 20));
    }
    // Eight bytes repeated as 0-7, 8-15, 16-19 fold like the 20 bytes written out.
    const uint8_t eight[] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t twenty[] = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4};
    TArray<uint8_t> a, b;
    CryptKeyProcessRaw(CRYPT_ALGORITHM_RC4, 0, sizeof eight, eight, &a);
    CryptKeyProcessRaw(CRYPT_ALGORITHM_RC4, 0, sizeof twenty, twenty, &b);
    EXPECT_EQ(Hex(a.Ptr(), 20), Hex(b.Ptr(), 20));
}

// A key cannot be created for a hash algorithm, and unlike a message to be hashed, a key may not
// be empty. The bars in the patterns are escaped because they would otherwise mean alternatives.
TEST(CryptDeathTest, Misuse) {
    uint8_t digest[CRYPT_SHA256_BYTES];
    EXPECT_DEATH(CryptHash(2, digest, 0, ""), "No valid case for switch variable 'algorithm'");
    EXPECT_DEATH(CryptKeyCreate(CRYPT_ALGORITHM_SHA1, 1, "k"), "No valid case for switch variable 'algorithm'");
    EXPECT_DEATH(CryptHash(CRYPT_ALGORITHM_SHA1, digest, 4, nullptr), "buffer \\|\\| !bytes");
    EXPECT_DEATH(CryptKeyCreate(CRYPT_ALGORITHM_RC4, 0, "k"), "bytes");
    EXPECT_DEATH(CryptKeyCreate(CRYPT_ALGORITHM_RC4, 1, nullptr), "data");
}

} // namespace crypt_test
