// The message connection's cipher and key exchange: MsgRc4Crypt against OpenSSL's RC4 and nettle's arcfour on
// a small message and on 1 MiB, and the client's key exchange (a 512-bit exponent drawn from the seed, then
// two 512-bit modular exponentiations) against the same two exponentiations with GMP's mpz_powm.
#define OPENSSL_API_COMPAT 0x10100000L // the low-level RC4 calls
#include <benchmark/benchmark.h>
#include <gmp.h>
#include <nettle/arcfour.h>
#include <openssl/rc4.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "Base/Services/BigNum.h"
#include "Bench.h"
#include "Net/Msg/Msg.h"

namespace {

std::vector<uint8_t> RandomBytes(size_t bytes, unsigned seed) {
    std::vector<uint8_t> data(bytes);
    std::mt19937 random(seed);
    for (uint8_t& b : data)
        b = (uint8_t)random();
    return data;
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s: results differ\n", what);
    std::exit(1);
}

void Import(mpz_t value, const void* bytes, size_t count) {
    mpz_import(value, count, -1, 1, 0, 0, bytes);
}

// One input and the three ciphers keyed alike. The peers start from the permutation that our key schedule
// made: their own schedules know no key mixing.
struct Rc4Case {
    std::vector<uint8_t> data, out;
    MsgRc4State ours;
    RC4_KEY openssl;
    arcfour_ctx nettle;
};

void RegisterRc4(const char* kernel, size_t bytes) {
    static std::vector<std::unique_ptr<Rc4Case>> cases;
    cases.push_back(std::make_unique<Rc4Case>());
    Rc4Case* c = cases.back().get();
    c->data = RandomBytes(bytes, 2);
    c->out.resize(bytes);
    const std::vector<uint8_t> key = RandomBytes(20, 1);
    MsgRc4Init(&c->ours, 20, key.data());
    std::memcpy(c->nettle.S, c->ours.s, 256);
    c->nettle.i = c->nettle.j = 0;
    for (unsigned n = 0; n < 256; ++n)
        c->openssl.data[n] = c->ours.s[n];
    c->openssl.x = c->openssl.y = 0;

    MsgRc4State ours = c->ours;
    RC4_KEY openssl = c->openssl;
    arcfour_ctx nettle = c->nettle;
    std::vector<uint8_t> a(bytes), b(bytes), d(bytes);
    MsgRc4Crypt(&ours, (unsigned)bytes, c->data.data(), a.data());
    RC4(&openssl, bytes, c->data.data(), b.data());
    arcfour_crypt(&nettle, bytes, d.data(), c->data.data());
    if (a != b || a != d) Fail(kernel);

    BenchPair(
        kernel, "openssl", (int64_t)bytes, "bytes",
        [c] { MsgRc4Crypt(&c->ours, (unsigned)c->data.size(), c->data.data(), c->out.data()); },
        [c] { RC4(&c->openssl, c->data.size(), c->data.data(), c->out.data()); });
    BenchPair(
        kernel, "nettle", (int64_t)bytes, "bytes",
        [c] { MsgRc4Crypt(&c->ours, (unsigned)c->data.size(), c->data.data(), c->out.data()); },
        [c] { arcfour_crypt(&c->nettle, c->data.size(), c->out.data(), c->data.data()); });
}

} // namespace

BENCH_REGISTER(MsgCrypt) {
    RegisterRc4("msg_rc4_64", 64);
    RegisterRc4("msg_rc4_1m", 1 << 20);

    static unsigned paramBytes;
    static const uint8_t* params = (const uint8_t*)MsgKeyExchangeParams(&paramBytes);
    static const std::vector<uint8_t> seed = RandomBytes(20, 3);
    // The exponent our exchange draws from the seed, for GMP to raise by.
    BigNum seedValue(20, seed.data()), exponent;
    exponent.Random(512, &seedValue);
    unsigned exponentBytes;
    const void* exponentData = exponent.GetBytes(&exponentBytes);
    static mpz_t g, p, y, x, publicValue, shared;
    mpz_inits(g, p, y, x, publicValue, shared, nullptr);
    Import(g, params + 4, 4);
    Import(p, params + 8, 64);
    Import(y, params + 72, 64);
    Import(x, exponentData, exponentBytes);

    BigNum ourShared, ourPublic;
    MsgKeyExchange(paramBytes, params, 20, seed.data(), &ourShared, &ourPublic);
    mpz_powm(publicValue, g, x, p);
    mpz_powm(shared, y, x, p);
    mpz_t check;
    mpz_init(check);
    unsigned bytes;
    const void* data = ourPublic.GetBytes(&bytes);
    Import(check, data, bytes);
    if (mpz_cmp(check, publicValue)) Fail("public value");
    data = ourShared.GetBytes(&bytes);
    Import(check, data, bytes);
    if (mpz_cmp(check, shared)) Fail("shared value");
    mpz_clear(check);

    BenchPair(
        "msg_key_exchange", "gmp", 1, "exchanges",
        [] {
            BigNum s, x;
            MsgKeyExchange(paramBytes, params, 20, seed.data(), &s, &x);
            benchmark::DoNotOptimize(s.Count());
        },
        [] {
            mpz_powm(publicValue, g, x, p);
            mpz_powm(shared, y, x, p);
            benchmark::DoNotOptimize(shared->_mp_size);
        });
}
