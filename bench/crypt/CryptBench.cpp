// SHA-1, SHA-256, RC4 and 1024-bit modular exponentiation against OpenSSL's libcrypto. Before timing, a
// random cross-check of the big-number division and exponentiation against OpenSSL's BN.
#define OPENSSL_API_COMPAT 0x10100000L // the low-level RC4 calls
#include <benchmark/benchmark.h>
#include <gmp.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rc4.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Base/Crypt/Crypt.h"
#include "Base/Rtl/Array.h"
#include "Base/Services/BigNum.h"
#include "Bench.h"

// The same size and seed give the same bytes, so a failing check can be repeated.
static std::vector<uint8_t> RandomBytes(size_t bytes, unsigned seed) {
    std::vector<uint8_t> data(bytes);
    std::mt19937 random(seed);
    for (uint8_t& b : data)
        b = (uint8_t)random();
    return data;
}

static void Fail(const char* what) {
    std::fprintf(stderr, "%s: results differ from OpenSSL\n", what);
    std::exit(1);
}

// Big numbers travel as little-endian bytes; OpenSSL's BN_lebin2bn and BN_bn2lebinpad read and write the same.
static BIGNUM* ToBn(const BigNum& value) {
    // GetBytes returns the bytes and sets their count. The BIGNUM is newly allocated and the
    // caller has to free it.
    unsigned bytes;
    const void* data = value.GetBytes(&bytes);
    return BN_lebin2bn((const unsigned char*)data, (int)bytes, nullptr);
}

static bool Same(const BigNum& ours, const BIGNUM* theirs) {
    BIGNUM* mine = ToBn(ours);
    bool same = !BN_cmp(mine, theirs);
    BN_free(mine);
    return same;
}

// Runs 600 rounds of random operands of differing lengths. The seed is fixed, so a mismatch comes
// back in the next run.
static void CrossCheckBigNum() {
    std::mt19937 random(2024);
    BN_CTX* ctx = BN_CTX_new();
    for (unsigned round = 0; round < 600; ++round) {
        unsigned sizes[3] = {1 + (unsigned)(random() % 160), 1 + (unsigned)(random() % 96),
                             1 + (unsigned)(random() % 80)};
        std::vector<uint8_t> a = RandomBytes(sizes[0], random()), b = RandomBytes(sizes[1], random()),
                             m = RandomBytes(sizes[2], random());
        // The bytes are little-endian, so this fills the low half of b. A one-byte b is left as it
        // is, since 1 / 2 is 0.
        if (round % 3 == 0) std::memset(b.data(), 0xFF, b.size() / 2); // long runs stress the quotient estimate
        // Setting the lowest bit makes the modulus odd and rules out zero.
        m[0] |= 1;
        BigNum na(sizes[0], a.data()), nb(sizes[1], b.data()), nm(sizes[2], m.data()), q, r, x;
        BIGNUM *ba = ToBn(na), *bb = ToBn(nb), *bm = ToBn(nm), *bq = BN_new(), *br = BN_new(), *bx = BN_new();
        // A divisor without digits has no quotient to compare, so the division is passed over.
        if (nb.Count()) {
            // Our call takes the remainder before the quotient, BN_div the quotient before the
            // remainder.
            BigNum::Divide(na, nb, &r, &q);
            BN_div(bq, br, ba, bb, ctx);
            if (!Same(q, bq) || !Same(r, br)) Fail("BigNum::Divide");
        }
        // Every fourth round also checks exponentiation, 150 of the 600.
        if (nm.Count() && round % 4 == 0) {
            x.ModExp(na, nb, nm);
            BN_mod_exp(bx, ba, bb, bm, ctx);
            // A modulus of 1 is left out of the comparison. It comes up when a one-byte m was
            // drawn as 0 or 1.
            if (!BN_is_one(bm) && !Same(x, bx)) Fail("BigNum::ModExp");
        }
        BN_free(ba), BN_free(bb), BN_free(bm), BN_free(bq), BN_free(br), BN_free(bx);
    }
    BN_CTX_free(ctx);
}

// Random base, exponent and odd modulus of `bytes` bytes, against OpenSSL and GMP.
static void ModExpPairs(const std::string& kernel, unsigned bytes, unsigned seed) {
    // The same numbers in the three libraries' own forms, converted once so that the timed calls
    // do nothing but exponentiate. Each library keeps one result object and overwrites it on every
    // call.
    struct Operands {
        BigNum g, e, m, result;
        BIGNUM *bnG, *bnE, *bnM, *bnResult;
        BN_CTX* ctx;
        mpz_t zG, zE, zM, zResult;
    };
    Operands* o = new Operands; // lives as long as the benchmarks
    std::vector<uint8_t> g = RandomBytes(bytes, seed), e = RandomBytes(bytes, seed + 1),
                         m = RandomBytes(bytes, seed + 2);
    m[0] |= 1;
    // The top bit gives the modulus its full width: 64 bytes make exactly 512 bits.
    m[bytes - 1] |= 0x80;
    o->g.SetBytes(bytes, g.data());
    o->e.SetBytes(bytes, e.data());
    o->m.SetBytes(bytes, m.data());
    o->bnG = ToBn(o->g), o->bnE = ToBn(o->e), o->bnM = ToBn(o->m), o->bnResult = BN_new();
    o->ctx = BN_CTX_new();
    mpz_inits(o->zG, o->zE, o->zM, o->zResult, nullptr);
    // The arguments say least significant byte first, in words of one byte, which matches the
    // little-endian input.
    mpz_import(o->zG, bytes, -1, 1, 0, 0, g.data());
    mpz_import(o->zE, bytes, -1, 1, 0, 0, e.data());
    mpz_import(o->zM, bytes, -1, 1, 0, 0, m.data());
    o->result.ModExp(o->g, o->e, o->m);
    BN_mod_exp(o->bnResult, o->bnG, o->bnE, o->bnM, o->ctx);
    if (!Same(o->result, o->bnResult)) Fail(kernel.c_str());
    mpz_powm(o->zResult, o->zG, o->zE, o->zM);
    std::vector<uint8_t> gmp(bytes);
    size_t count = 0;
    // GMP writes only the significant bytes and sets count to their number, so a result with a
    // zero top byte gives fewer than `bytes`. The result is below the modulus, so the buffer is
    // large enough.
    mpz_export(gmp.data(), &count, -1, 1, 0, 0, o->zResult);
    BigNum fromGmp((unsigned)count, gmp.data());
    // Compare returns non-zero when the two differ. With OpenSSL checked above, all three agree
    // before timing.
    if (fromGmp.Compare(o->result)) Fail(kernel.c_str());
    // The lambdas copy the pointer o, so they stay valid after this function returns.
    BenchPair(
        kernel, "openssl", 1, "exps", [o] { o->result.ModExp(o->g, o->e, o->m); },
        [o] { BN_mod_exp(o->bnResult, o->bnG, o->bnE, o->bnM, o->ctx); });
    BenchPair(
        kernel, "gmp", 1, "exps", [o] { o->result.ModExp(o->g, o->e, o->m); },
        [o] { mpz_powm(o->zResult, o->zG, o->zE, o->zM); });
}

BENCH_REGISTER(Crypt) {
    // Static, so that the lambdas below can use it without capturing it and after this function
    // has returned.
    static const std::vector<uint8_t> data = RandomBytes(1 << 20, 1234);
    const int64_t bytes = (int64_t)data.size();

    // Large enough for either digest: SHA-1 fills 20 bytes, SHA-256 all 32.
    uint8_t ours[32], theirs[32];
    unsigned length;
    CryptHash(CRYPT_ALGORITHM_SHA1, ours, (unsigned)data.size(), data.data());
    EVP_Digest(data.data(), data.size(), theirs, &length, EVP_sha1(), nullptr);
    // The index mirrors each byte within its 4-byte word: our byte 0 is compared with byte 3, and
    // byte 5 with 4 + 3 - 1 = 6.
    for (unsigned i = 0; i < CRYPT_SHA1_BYTES; ++i)
        if (ours[i] != theirs[(i & ~3u) + 3 - (i & 3)]) Fail("sha1"); // our words are stored little-endian
    CryptHash(CRYPT_ALGORITHM_SHA256, ours, (unsigned)data.size(), data.data());
    EVP_Digest(data.data(), data.size(), theirs, &length, EVP_sha256(), nullptr);
    // Here the bytes are in the same order as OpenSSL's and compare directly.
    if (std::memcmp(ours, theirs, CRYPT_SHA256_BYTES)) Fail("sha256");

    BenchPair(
        "sha1", "openssl", bytes, "bytes",
        [] {
            uint8_t digest[CRYPT_SHA1_BYTES];
            CryptHash(CRYPT_ALGORITHM_SHA1, digest, (unsigned)data.size(), data.data());
            benchmark::DoNotOptimize(digest);
        },
        [] {
            uint8_t digest[EVP_MAX_MD_SIZE];
            EVP_Digest(data.data(), data.size(), digest, nullptr, EVP_sha1(), nullptr);
            benchmark::DoNotOptimize(digest);
        });
    BenchPair(
        "sha256", "openssl", bytes, "bytes",
        [] {
            uint8_t digest[CRYPT_SHA256_BYTES];
            CryptHash(CRYPT_ALGORITHM_SHA256, digest, (unsigned)data.size(), data.data());
            benchmark::DoNotOptimize(digest);
        },
        [] {
            uint8_t digest[EVP_MAX_MD_SIZE];
            EVP_Digest(data.data(), data.size(), digest, nullptr, EVP_sha256(), nullptr);
            benchmark::DoNotOptimize(digest);
        });

    static const uint8_t key[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    static HCryptKey ourKey = CryptKeyCreate(CRYPT_ALGORITHM_RC4, sizeof key, key);
    static RC4_KEY theirKey;
    // RC4 is stateful: every call moves the key's state on. Both sides start from the same fresh
    // key, so the outputs are compared on the first call, before timing advances the states.
    RC4_set_key(&theirKey, sizeof key, key);
    static TArray<uint8_t> ourOut;
    static std::vector<uint8_t> theirOut(data.size());
    CryptProcess(ourKey, &ourOut, (unsigned)data.size(), data.data());
    RC4(&theirKey, data.size(), data.data(), theirOut.data());
    if (std::memcmp(ourOut.Ptr(), theirOut.data(), data.size())) Fail("rc4");
    BenchPair(
        "rc4", "openssl", bytes, "bytes", [] { CryptProcess(ourKey, &ourOut, (unsigned)data.size(), data.data()); },
        [] { RC4(&theirKey, data.size(), data.data(), theirOut.data()); });

    // Runs before the modular exponentiation pairs, so a wrong result stops the process before
    // they are registered.
    CrossCheckBigNum();
    // 512 bits is the handshake's size; 1024 bits a full-size key exchange step.
    ModExpPairs("modexp512", 64, 7);
    // The operands use the seed and the two after it, so 10 to 12 do not overlap 7 to 9 above.
    ModExpPairs("modexp1024", 128, 10);
}
