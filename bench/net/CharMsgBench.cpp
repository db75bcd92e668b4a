// The character module's messages through the message layer: 10,000 of the 86 client messages, mixed at random
// and filled half way to their bounds, packed from their records, encrypted, then decrypted and unpacked on the
// server's side of the same definitions, against memcpy over the bytes of the stream both ways.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "Base/Rtl/ByteOrder.h"
#include "Bench.h"
#include "Char/Cli/CharCliLocal.h"
#include "NetBench.h"

namespace {

constexpr uint32_t BENCH_CHAR_PROTOCOL = 0x7D;
constexpr unsigned BENCH_CHAR_MESSAGES = 10000;
constexpr uint32_t BENCH_CHAR_ID_BIT = 0x8000; // the receiving side sees the ids as the servers do

// Counts handler calls, the proof that messages came through whole; set to zero just before the
// checked run.
unsigned s_unpacked;
bool Unpacked(const void*, void*) {
    ++s_unpacked;
    return true;
}

// A record of the definition: integers and words set, texts of 8 characters, arrays half full.
std::vector<uint8_t> Record(const uint32_t* cmds, unsigned count) {
    // The validated definition gives the record's size. The bytes start as zero, so whatever is
    // not written below stays zero.
    std::vector<uint8_t> record(MsgDefValidate(cmds, count, MSG_MAX_BUFFER_SIZE));
    WriteLe32(record.data(), cmds[0]);
    size_t at = 4;
    for (unsigned i = 1; i < count; ++i) {
        unsigned n = MSG_FIELD_COUNT_GET(cmds[i]);
        switch (MSG_FIELD_TYPE_GET(cmds[i])) {
        // The wider types fall through to the narrower ones: three words write 12 bytes, two write
        // 8.
        case MSG_FIELD_DWORD3:
            WriteLe32(&record[at], 0x12345678);
            at += 4;
            [[fallthrough]];
        case MSG_FIELD_DWORD2:
            WriteLe32(&record[at], 0x12345678);
            at += 4;
            [[fallthrough]];
        case MSG_FIELD_DWORD:
            WriteLe32(&record[at], 0x12345678);
            at += 4;
            break;
        case MSG_FIELD_INT:
            // Keeps the value within the field's n bytes: n = 2 masks with 0xFFFF and leaves
            // 0x5678. Four bytes are a separate case because a shift by 32 is undefined. The
            // record's slot is 4 bytes whatever n is.
            WriteLe32(&record[at], 0x12345678u & (n == 4 ? ~0u : (1u << (8 * n)) - 1));
            at += 4;
            break;
        case MSG_FIELD_DATA: at += n; break;
        case MSG_FIELD_STRING:
            // The bound n counts 16-bit units and includes the terminator: n = 5 writes four
            // letters and leaves the fifth unit zero. The offset moves by the full bound, not by
            // the text's length.
            for (unsigned c = 0; c < 8 && c + 1 < n; ++c)
                WriteLe16(&record[at + 2 * c], (uint16_t)(u'a' + c));
            at += 2 * n;
            break;
        case MSG_FIELD_ARRAY_LENGTH:
            // Half the bound, but at least one element: 16 gives 8, and 1 gives 1 rather than 0.
            WriteLe32(&record[at], n / 2 ? n / 2 : 1);
            // The index field is the log2 of the element size. With n = 16 and index 2 the step is
            // 4 + 64 = 68 bytes. The next command describes those elements, so it is skipped too.
            at += 4 + ((size_t)n << MSG_FIELD_INDEX_GET(cmds[i])); // the room of the bytes after it
            ++i;
            break;
        default: std::fprintf(stderr, "char_msg: field %08x\n", cmds[i]); std::exit(1);
        }
    }
    return record;
}

// The sender's output is not passed on: the receiver reads the captured cipher stream instead.
// This works because both ciphers restart from their keyed state and the order of messages is
// fixed, so a run encrypts the same stream that was captured.
struct Pipeline {
    NetBenchPair conns;
    std::vector<std::vector<uint8_t>> records;
    std::vector<unsigned> order; // the record of each message
    std::vector<uint8_t> plain;
    std::vector<uint8_t> cipher;
    std::vector<uint8_t> scratch;

    void Send(unsigned i) {
        const std::vector<uint8_t>& record = records[order[i]];
        MsgConnSend(conns.sender, (unsigned)record.size(), record.data());
    }
    void Run() {
        NetBenchRestart(&conns);
        for (unsigned i = 0; i < BENCH_CHAR_MESSAGES; ++i)
            Send(i);
        // Sends what is still buffered, so the last messages are encrypted within the run as well.
        MsgConnFlush(conns.sender);
        NetBenchReceive(&conns, cipher);
    }
};

} // namespace

BENCH_REGISTER(CharMsg) {
    static Pipeline p;
    const CharMsgModule& chars = g_charMsgModules[2];
    // Sized once and static, because the handler entries point into these vectors.
    static std::vector<std::vector<uint32_t>> mirrored(chars.sendCount);
    static std::vector<MsgHandlerEntry> handlers(chars.sendCount);
    for (unsigned i = 0; i < chars.sendCount; ++i) {
        mirrored[i].assign(chars.send[i].msg, chars.send[i].msg + chars.send[i].count);
        mirrored[i][0] |= BENCH_CHAR_ID_BIT;
        handlers[i] = {mirrored[i].data(), chars.send[i].count, Unpacked};
        p.records.push_back(Record(chars.send[i].msg, chars.send[i].count));
    }
    MsgChannelRegister(BENCH_CHAR_PROTOCOL, nullptr, chars.send, chars.sendCount, handlers.data(), chars.sendCount);
    p.conns = NetBenchConnect(BENCH_CHAR_PROTOCOL, 9);
    // A fixed seed gives the same mix of messages in each execution.
    std::mt19937 random(52);
    for (unsigned i = 0; i < BENCH_CHAR_MESSAGES; ++i)
        p.order.push_back(random() % chars.sendCount);

    // The capture empties the output once it holds more than MSG_OUTPUT_BYTES - 600, so a message
    // always starts with at least 600 bytes free.
    MsgRc4State state = NetBenchCapture(
        &p.conns, BENCH_CHAR_MESSAGES, MSG_OUTPUT_BYTES - 600, [](unsigned i) { p.Send(i); }, &p.plain, &p.cipher);
    p.scratch.resize(p.plain.size());

    s_unpacked = 0;
    p.Run();
    if (s_unpacked != BENCH_CHAR_MESSAGES) {
        std::fprintf(stderr, "char_msg: %u of %u messages unpacked\n", s_unpacked, BENCH_CHAR_MESSAGES);
        std::exit(1);
    }
    // RC4's state advances with each byte, so matching states show that the run encrypted as much
    // as the capture did.
    if (memcmp(&p.conns.sender->sendCipher, &state, sizeof state)) {
        std::fprintf(stderr, "char_msg: the sender wrote other bytes\n");
        std::exit(1);
    }
    BenchNote("char_msg", "stream_bytes", (double)p.plain.size());
    BenchLimit(
        "char_msg", "memcpy", BENCH_CHAR_MESSAGES, "messages", [] { p.Run(); },
        [] {
            memcpy(p.scratch.data(), p.plain.data(), p.plain.size());
            benchmark::DoNotOptimize(p.scratch.data());
            memcpy(p.scratch.data(), p.cipher.data(), p.cipher.size());
            benchmark::ClobberMemory();
        });
}
