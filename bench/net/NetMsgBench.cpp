// The message layer's whole path: 10,000 mixed messages packed (records and word lists), encrypted in the
// 1460-byte output buffer, then decrypted and dispatched to their handlers, against the cipher alone (OpenSSL's
// RC4 over the same bytes, once each way) and against memcpy over them: the limit.
#define OPENSSL_API_COMPAT 0x10100000L // the low-level RC4 calls
#include <benchmark/benchmark.h>
#include <openssl/rc4.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "Base/Rtl/ByteOrder.h"
#include "Bench.h"
#include "NetBench.h"

namespace {

constexpr uint32_t BENCH_PROTOCOL = 0x7E;
constexpr unsigned BENCH_MESSAGES = 10000;
constexpr uint32_t BENCH_ID_BIT = 0x8000; // the receiving side sees the ids as the servers do

// Five kinds: bare, three words, a string, a counted block, a group.
const uint32_t kBare[] = {0};
const uint32_t kWords[] = {1, MsgFieldCmd(MSG_FIELD_DWORD, 2, 0), MsgFieldCmd(MSG_FIELD_DWORD, 2, 0),
                           MsgFieldCmd(MSG_FIELD_INT, 0, 2)};
const uint32_t kString[] = {2, MsgFieldCmd(MSG_FIELD_DWORD, 2, 0), MsgFieldCmd(MSG_FIELD_STRING, 1, 32)};
const uint32_t kBlock[] = {3, MsgFieldCmd(MSG_FIELD_ARRAY_LENGTH, 0, 64), MsgFieldCmd(MSG_FIELD_VAR_DATA, 0, 0)};
const uint32_t kGroup[] = {4, MsgFieldCmd(MSG_FIELD_STRUCT, 0, 8), MsgFieldCmd(MSG_FIELD_DWORD, 2, 0),
                           MsgFieldCmd(MSG_FIELD_INT, 0, 1)};
const uint32_t* const kDefs[] = {kBare, kWords, kString, kBlock, kGroup};
// Word counts of the arrays in kDefs, in the same order, kept by hand because a pointer no longer
// knows its array's length. A field added to a definition has to be counted here too.
const unsigned kDefWords[] = {1, 4, 3, 3, 4};

unsigned s_dispatched;
uint32_t s_sum;
bool Dispatch(const void* record, void*) {
    ++s_dispatched;
    s_sum = s_sum * 31 + ReadLe32((const uint8_t*)record + 4);
    return true;
}

struct Pipeline {
    NetBenchPair conns;
    std::vector<std::vector<uint8_t>> records; // the record kinds 1, 2 and 4 go as records
    std::vector<std::vector<MsgArg>> args;     // 0 and 3 as word lists
    // args[3] holds this buffer's address as a plain word, so the buffer must not be resized once
    // the word list is made.
    std::vector<uint8_t> block;
    std::vector<unsigned> order; // kind of each message
    std::vector<uint8_t> plain;  // the stream, as packed
    std::vector<uint8_t> cipher; // and as sent
    // Sized from plain but also takes the pass over cipher, which fits because RC4 gives one
    // output byte for each input byte.
    std::vector<uint8_t> scratch;

    // The count passed for a word list is in words, the one for a record in bytes.
    void Send(unsigned i) {
        unsigned kind = order[i];
        if (kind == 0 || kind == 3) {
            const std::vector<MsgArg>& words = args[kind];
            MsgConnSendArgs(conns.sender, words.data(), (unsigned)words.size());
        } else {
            MsgConnSend(conns.sender, (unsigned)records[kind].size(), records[kind].data());
        }
    }
    // The receiver is fed the captured cipher bytes, not the ones this run has just written, so
    // both ends have to start from the cipher state the capture started from; hence the restart.
    // The flush pushes out what the last Send left in the output buffer.
    void Run() {
        NetBenchRestart(&conns);
        for (unsigned i = 0; i < BENCH_MESSAGES; ++i)
            Send(i);
        MsgConnFlush(conns.sender);
        NetBenchReceive(&conns, cipher);
    }
};

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

} // namespace

BENCH_REGISTER(NetMsg) {
    static Pipeline p;
    MsgSendEntry sends[5];
    static MsgHandlerEntry handlers[5];
    // The handler entries point into these vectors, so they are static too and must not be resized
    // after registration.
    static std::vector<uint32_t> received[5];
    for (unsigned k = 0; k < 5; ++k) {
        sends[k] = {kDefs[k], kDefWords[k]};
        received[k].assign(kDefs[k], kDefs[k] + kDefWords[k]);
        // Kind 3 is sent as id 3 but registered for receipt as 0x8003. The definitions in kDefs
        // are const, so the bit is set in a copy.
        received[k][0] |= BENCH_ID_BIT;
        handlers[k] = {received[k].data(), kDefWords[k], Dispatch};
    }
    MsgChannelRegister(BENCH_PROTOCOL, nullptr, sends, 5, handlers, 5);
    p.conns = NetBenchConnect(BENCH_PROTOCOL, 7);
    p.records.resize(5);
    p.records[1].assign(16, 0);
    WriteLe32(&p.records[1][0], 1);
    WriteLe32(&p.records[1][4], 0x12345678);
    WriteLe32(&p.records[1][12], 0xBEEF);
    // The id, one word and 32 UTF-16 units: 72 bytes. The loop below fills in twenty letters, a to
    // t, and the twelve zero units after them end the string.
    p.records[2].assign(4 + 4 + 64, 0);
    WriteLe32(&p.records[2][0], 2);
    WriteLe32(&p.records[2][4], 42);
    for (unsigned c = 0; c < 20; ++c)
        WriteLe16(&p.records[2][8 + 2 * c], (uint16_t)(u'a' + c));
    p.records[4].assign(4 + 4 + 8 * 8, 0); // room for 8 items, 5 sent
    WriteLe32(&p.records[4][0], 4);
    WriteLe32(&p.records[4][4], 5);
    // An item is two words, so item 3 starts at 8 + 3 * 8 = 32; its first word is its number and
    // the second stays zero.
    for (unsigned r = 0; r < 5; ++r)
        WriteLe32(&p.records[4][8 + 8 * r], r);
    p.block.assign(48, 0x5A);
    p.args.resize(5);
    p.args[0] = {0};
    p.args[3] = {3, 48, (MsgArg)p.block.data()};
    // The fixed seed keeps the order of kinds, and so the stream, the same from one execution to
    // the next.
    std::mt19937 random(51);
    for (unsigned i = 0; i < BENCH_MESSAGES; ++i)
        p.order.push_back(random() % 5);

    MsgRc4State state = NetBenchCapture(
        &p.conns, BENCH_MESSAGES, 1000, [](unsigned i) { p.Send(i); }, &p.plain, &p.cipher);
    p.scratch.resize(p.plain.size());

    s_dispatched = 0;
    p.Run();
    if (s_dispatched != BENCH_MESSAGES) Fail("net_msg: not every message was dispatched");
    // Equal states mean that this run advanced the sender's cipher as far as the capture did.
    if (memcmp(&p.conns.sender->sendCipher, &state, sizeof state)) Fail("net_msg: the sender wrote other bytes");
    BenchNote("net_msg", "stream_bytes", (double)p.plain.size());

    static RC4_KEY rc4;
    for (unsigned n = 0; n < 256; ++n)
        rc4.data[n] = p.conns.sendStart.s[n];
    BenchLimit(
        "net_msg", "openssl_rc4", BENCH_MESSAGES, "messages", [] { p.Run(); },
        [] {
            // Only the two indices go back to zero. The table stays as the last pass left it,
            // which changes the output bytes but not the amount of work.
            rc4.x = rc4.y = 0;
            RC4(&rc4, p.plain.size(), p.plain.data(), p.scratch.data());
            rc4.x = rc4.y = 0;
            RC4(&rc4, p.cipher.size(), p.cipher.data(), p.scratch.data());
            benchmark::DoNotOptimize(p.scratch.data());
        });
    BenchLimit(
        "net_msg", "memcpy", BENCH_MESSAGES, "messages", [] { p.Run(); },
        [] {
            memcpy(p.scratch.data(), p.plain.data(), p.plain.size());
            benchmark::DoNotOptimize(p.scratch.data());
            memcpy(p.scratch.data(), p.cipher.data(), p.cipher.size());
            benchmark::ClobberMemory();
        });
}
