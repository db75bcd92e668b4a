/*
 * Checks a compressor and its decompressor with round trips, pinned bytes, hand-made streams and
 * randomly damaged ones. Seeded helpers make repeatable input, and Compress and Decompress wrap
 * the two calls with the buffer sizes the checks rely on. Data that does not shrink enough is
 * stored raw, and a stream as long as its output is recognised as raw by that length alone. A
 * coded stream starts with a method nibble and a minimum length, then come the Huffman tables and
 * a block code; BuildStream writes that order and FirstBlockCode reads it. The last tests compare
 * two decoding loops and check that callers' mistakes end the process.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "Base/Compress/Cmp.h"
#include "Base/Compress/CmpHuff.h"
#include "Base/Compress/CmpLocal.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Log.h"
#include "Support/LogCount.h"

using namespace ICmp;
using Bytes = std::vector<uint8_t>;

namespace {

// The output gets just the room of the source, because data that would not shrink is stored raw at
// its own size. The count starts at 0xFFFFFFFF, so a call that never set it would fail the size
// check. A null old stands for compression without an old source.
Bytes Compress(const Bytes& source, const Bytes* old = nullptr) {
    Bytes output(source.size());
    unsigned bytes = 0xFFFFFFFF;
    CmpCompress(output.data(), &bytes, source.data(), (unsigned)source.size(), old ? old->data() : nullptr,
                old ? (unsigned)old->size() : 0, 0);
    EXPECT_LE(bytes, source.size());
    output.resize(bytes);
    return output;
}

// Filling the output with 0xCD first makes any byte the decoder skips show up in the comparison,
// even where zero was expected. The buffer keeps what was written when decoding fails, so a test
// can look at it.
bool Decompress(const Bytes& stream, size_t outputBytes, Bytes* output, const Bytes* old = nullptr) {
    output->assign(outputBytes, 0xCD);
    return CmpDecompress(output->data(), (unsigned)outputBytes, stream.data(), (unsigned)stream.size(),
                         old ? old->data() : nullptr, old ? (unsigned)old->size() : 0);
}

// Streams are made of 32-bit words stored low byte first but read from the top bit down, so the
// first four bits sit in the upper half of byte 3. The word 0x20000000 is stored as 00 00 00 20
// and gives method 2. The stream needs at least four bytes and must not be a raw copy.
unsigned Method(const Bytes& stream) {
    return stream[3] >> 4; // top bits of the first little-endian word
}

// Tests count the log lines with this text: a refused stream has to produce exactly one.
constexpr char16_t kCorruptData[] = u"CmpDecompress(): corrupt data";

// Values come from the generator by a plain remainder, not a library distribution: mt19937's
// output is laid down by the standard, so a seed gives the same bytes everywhere, which the pinned
// checksums need. A small range gives data that Huffman coding shrinks; range must not be 0.
Bytes RandomBytes(size_t count, unsigned seed, unsigned range = 256) {
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (uint8_t& b : bytes)
        b = (uint8_t)(random() % range);
    return bytes;
}

Bytes Text(size_t count, unsigned seed) {
    static const char* const kWords[] = {"the ", "archive ", "stream ", "of ",  "compressed ", "data ", "holds ",
                                         "a ",   "window ",  "match ",  "and ", "literal ",    "byte ", "\n"};
    // Words drawn from a short list give many repeated strings for the match search. The text
    // grows past count and is then cut, so the last word may be incomplete.
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < count)
        text += kWords[random() % std::size(kWords)];
    text.resize(count);
    return Bytes(text.begin(), text.end());
}

// Little-endian records with slowly changing fields, as in model and map files.
Bytes Records(size_t count, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes;
    for (uint32_t id = 0; bytes.size() < count; ++id) {
        // Each record is 16 bytes. For id 1 the second field is 0x1003, stored as 03 10 00 00; the
        // third is random from 0 to 15 and the fourth is constant, so matches between neighbouring
        // records keep being interrupted.
        uint32_t fields[4] = {id, id * 3 + 0x1000, (uint32_t)(random() % 16), 0x3F800000};
        for (uint32_t field : fields) {
            for (int i = 0; i < 4; ++i)
                bytes.push_back((uint8_t)(field >> (8 * i)));
        }
    }
    // A count that is not a multiple of 16 cuts the last record short.
    bytes.resize(count);
    return bytes;
}

// The first block's totalCode.
unsigned FirstBlockCode(const Bytes& stream) {
    // The block code has no fixed position: it follows two Huffman tables of varying length, so
    // both have to be read to reach it. This works for dictionary streams; a delta stream has one
    // more nibble in its header and a third table.
    CBitReaderMsb reader;
    reader.Init(stream.data(), (unsigned)stream.size());
    EXPECT_EQ(reader.Read(4), CMP_METHOD_DICT);
    reader.Read(4);
    uint32_t entries[CMP_LITLEN_DICT_SYMBOLS] = {};
    CHuffTable table;
    HuffReadTable(&table, entries, CMP_LITLEN_DICT_SYMBOLS, &reader);
    // Overwrites the first table, which is fine here because no symbol gets decoded; the call
    // serves to move the reader on.
    HuffReadTable(&table, entries, CMP_WINDOW_SYMBOLS, &reader);
    return reader.Read(4);
}

// A symbol of a hand-made stream: a literal/length symbol, its extra bits, and for a match the distance or
// delta symbol with its extra bits.
struct Sym {
    // Below 256 this is a literal, from 256 a window match, and from CMP_LITLEN_DICT_SYMBOLS a
    // delta match. Literals ignore the other fields.
    unsigned litLen;
    uint32_t lengthExtra = 0;
    // Holds a window distance symbol or a delta symbol, depending on which range litLen falls in;
    // the two are counted and coded in separate tables.
    unsigned distance = 0;
    uint32_t distanceExtra = 0;
};

// Codes each hand-made symbol with a code built from their own frequencies, so damaged streams can be
// well-formed everywhere but in the one place a case is about.
Bytes BuildStream(unsigned method, const std::vector<Sym>& symbols) {
    // Frequencies are gathered in a first pass because the codes depend on them and the tables
    // must stand in the stream before the first symbol.
    uint32_t litLenFreq[CMP_LITLEN_DELTA_SYMBOLS] = {};
    uint32_t windowFreq[CMP_WINDOW_SYMBOLS] = {};
    uint32_t deltaFreq[CMP_DELTA_SYMBOLS] = {};
    for (const Sym& s : symbols) {
        ++litLenFreq[s.litLen];
        // Delta symbols also lie above 256, so this test has to come first, or they would be
        // counted as window matches.
        if (s.litLen >= CMP_LITLEN_DICT_SYMBOLS)
            ++deltaFreq[s.distance];
        else if (s.litLen >= 256)
            ++windowFreq[s.distance];
    }
    Bytes stream(1024);
    CBitWriterMsb writer;
    writer.Init(stream.data(), (unsigned)stream.size());
    writer.Write(method, 4);
    // The minimum lengths are stored less one. A delta stream carries a second one for delta
    // matches, and a decoder that expected it in a dictionary stream would read every later field
    // four bits off.
    writer.Write(MIN_LENGTH - 1, 4);
    if (method == CMP_METHOD_DELTA) writer.Write(MIN_DELTA_LENGTH - 1, 4);
    CHuffCode litLen[CMP_LITLEN_DELTA_SYMBOLS], window[CMP_WINDOW_SYMBOLS], delta[CMP_DELTA_SYMBOLS] = {};
    // Uses the larger alphabet for dictionary streams too, so that a delta symbol can be given a
    // code where it does not belong. HuffBuild both fills the codes and writes their table, so the
    // order of these calls is the order in the stream.
    HuffBuild(litLen, CMP_LITLEN_DELTA_SYMBOLS, litLenFreq, &writer);
    HuffBuild(window, CMP_WINDOW_SYMBOLS, windowFreq, &writer);
    if (method == CMP_METHOD_DELTA) HuffBuild(delta, CMP_DELTA_SYMBOLS, deltaFreq, &writer);
    // Block code 0 is enough for the few symbols written here, so no second set of tables follows.
    writer.Write(0, 4);
    for (const Sym& s : symbols) {
        HuffWriteSymbol(litLen, s.litLen, &writer);
        // A delta symbol in a dictionary stream is where decoding stops.
        if (s.litLen < 256 || (s.litLen >= CMP_LITLEN_DICT_SYMBOLS && method != CMP_METHOD_DELTA)) continue;
        // The remainder maps window and delta matches onto the same length codes: WINDOW + 19 and
        // DELTA + 19 both use the extra bits of length code 19.
        writer.Write(s.lengthExtra, s_extraBitsLength[(s.litLen - 256) % CMP_LENGTH_CODES]);
        if (s.litLen < CMP_LITLEN_DICT_SYMBOLS) {
            HuffWriteSymbol(window, s.distance, &writer);
            writer.Write(s.distanceExtra, DistanceExtraBits(s.distance));
        } else {
            HuffWriteSymbol(delta, s.distance, &writer);
            // A delta symbol is a distance code doubled, with the sign in its low bit: 6 is code 3
            // and positive, 3 is code 1 and negative. Shifting the sign away leaves the code that
            // sets the number of extra bits.
            writer.Write(s.distanceExtra, DistanceExtraBits(s.distance >> 1));
        }
    }
    writer.Flush();
    stream.resize(writer.Bytes());
    return stream;
}

constexpr unsigned WINDOW = 256;                    // window match of length code 0 (3 bytes)
constexpr unsigned DELTA = CMP_LITLEN_DICT_SYMBOLS; // delta match of length code 0 (6 bytes)

} // namespace

// Compares the complete stream, so a change in header, tables, match choice or padding shows here
// even if compressor and decompressor still agree with each other. The 36 expected bytes are nine
// whole words.
TEST(Cmp, WorkedExample) {
    Bytes source(1000, 0x41);
    Bytes stream = Compress(source);
    const Bytes expected = {0x06, 0x1d, 0x01, 0x02, 0x10, 0x42, 0x1a, 0xe4, 0x42, 0x08, 0x21, 0x84,
                            0x08, 0x21, 0x84, 0x10, 0x21, 0x84, 0x10, 0x42, 0x0d, 0x10, 0x42, 0x08,
                            0x10, 0x42, 0x08, 0x21, 0x0c, 0x00, 0x48, 0x84, 0x00, 0x00, 0xcf, 0x83};
    EXPECT_EQ(stream, expected);
    Bytes output;
    ASSERT_TRUE(Decompress(stream, source.size(), &output));
    EXPECT_EQ(output, source);
}

TEST(Cmp, RoundTrips) {
    struct Case {
        const char* name;
        Bytes source;
        // True where the stream must equal the source. Seven equal bytes are such a case: a stream
        // saves at least four bytes and consists of whole words, and no word fits into the three
        // bytes left.
        bool raw;
    };
    // Random data repeated once offers no gain except matches at the full window distance, so a
    // search stopping one byte earlier would miss them.
    Bytes repeatedWindow = RandomBytes(CMP_WINDOW_BYTES, 5);
    repeatedWindow.insert(repeatedWindow.end(), repeatedWindow.begin(), repeatedWindow.end()); // distance 32768
    const Case kCases[] = {
        {"empty", {}, true},
        {"one byte", {0x41}, true},
        {"seven equal bytes", Bytes(7, 0), true},
        {"random", RandomBytes(70000, 1), true},
        {"short text", Text(400, 2), false},
        {"text", Text(300000, 3), false},
        {"records", Records(200000, 4), false},
        {"window-sized repeat", repeatedWindow, false},
        {"long run", Bytes(1 << 20, 0), false},
        {"few values", RandomBytes(150000, 6, 5), false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Bytes stream = Compress(c.source);
        if (c.raw) {
            EXPECT_EQ(stream, c.source);
        } else {
            EXPECT_LE(stream.size() + 4, c.source.size());
            EXPECT_EQ(stream.size() % 4, 0u);
            EXPECT_EQ(Method(stream), CMP_METHOD_DICT);
        }
        Bytes output;
        ASSERT_TRUE(Decompress(stream, c.source.size(), &output));
        EXPECT_EQ(output, c.source);
    }
}

// The compressed bytes are part of the format's contract: streams of every shape of input, pinned by size and
// CRC as the plain search made them, so that a faster way through the same search cannot change a byte.
TEST(Cmp, CompressedBytesStayAsTheyWere) {
    // The numbers hold for exactly these inputs. Changing a seed, the word list or the way a
    // helper draws its values alters them without any change in the compressor.
    struct Case {
        const char* name;
        Bytes source;
        const Bytes* old;
        size_t bytes;
        uint32_t crc;
    };
    Bytes old = Text(50000, 30);
    Bytes edited = old;
    edited.insert(edited.begin() + 20000, old.begin(), old.begin() + 7000);
    Bytes runs;
    // Run lengths cycle through 1 to 300 while the value cycles through 0, 1 and 2. One full cycle
    // is 45150 bytes and the lengths 1 to 299 after it add 44850, which ends the loop at exactly
    // 90000.
    for (unsigned i = 0; runs.size() < 90000; ++i)
        runs.insert(runs.end(), 1 + i % 300, (uint8_t)(i % 3));
    const Case kCases[] = {
        {"text", Text(120000, 31), nullptr, 19276, 0xbe27e6f7},
        {"records", Records(150000, 32), nullptr, 45364, 0x7ccead87},
        {"few values", RandomBytes(80000, 33, 4), nullptr, 24584, 0x4414e11f},
        {"sixteen values", RandomBytes(80000, 34, 16), nullptr, 46260, 0x419c28d3},
        {"runs", runs, nullptr, 1048, 0xefad640c},
        {"delta", edited, &old, 408, 0xb148e9bb},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Bytes stream = Compress(c.source, c.old);
        EXPECT_EQ(stream.size(), c.bytes);
        EXPECT_EQ(Crc32(0, stream.data(), stream.size()), c.crc);
    }
}

TEST(Cmp, StoredRawUnlessFourBytesAreSaved) {
    // Compressible data whose stream would be too long for its size.
    for (size_t size = 1; size <= 24; ++size) {
        SCOPED_TRACE(size);
        Bytes source(size, 0x41);
        Bytes stream = Compress(source);
        // Both outcomes are accepted at each size; what may not appear is a stream that is just
        // one to three bytes shorter.
        EXPECT_TRUE(stream == source || stream.size() + 4 <= size);
        Bytes output;
        ASSERT_TRUE(Decompress(stream, size, &output));
        EXPECT_EQ(output, source);
    }
}

// The block code is four bits wide, so 15 is the largest it can announce and stands for the
// full-sized block. Text yields so many matches that its first block closes at the smallest code.
TEST(Cmp, BlocksEndAt65536SymbolsOrEarlierWhenRichInMatches) {
    // 128 values: Huffman coding pays, but few 3-byte strings repeat within the window.
    EXPECT_EQ(FirstBlockCode(Compress(RandomBytes(100000, 8, 128))), 15u);
    EXPECT_EQ(FirstBlockCode(Compress(Text(100000, 9))), 0u);
}

TEST(Cmp, TrailingBytesAreIgnored) {
    Bytes source = Text(5000, 10);
    Bytes stream = Compress(source);
    // One to three bytes cannot complete another word. The longer stream still has to stay below
    // the output size, since at equal length it would be taken for raw data.
    for (uint8_t tail : {1, 2, 3}) {
        Bytes longer = stream;
        longer.insert(longer.end(), tail, 0xFF);
        Bytes output;
        ASSERT_TRUE(Decompress(longer, source.size(), &output));
        EXPECT_EQ(output, source);
    }
}

TEST(Cmp, DeltaRoundTrips) {
    Bytes old = RandomBytes(60000, 11);
    Bytes edited = old;
    edited[100] ^= 1;
    edited.erase(edited.begin() + 5000, edited.begin() + 5600);
    Bytes inserted = RandomBytes(300, 12);
    edited.insert(edited.begin() + 20000, inserted.begin(), inserted.end());
    // This copy of bytes 1000 to 2999 lands 39000 bytes after the originals, beyond the window's
    // 32768, so it can be matched through the old source but not through the window.
    edited.insert(edited.begin() + 40000, old.begin() + 1000, old.begin() + 3000); // moved back
    Bytes grown = Text(30000, 13);
    Bytes grownMore = grown;
    // The grown text has 55000 bytes against 30000, which keeps the pair within a factor of two
    // whichever serves as the old source.
    grownMore.insert(grownMore.begin() + 10000, grown.begin(), grown.begin() + 25000);

    struct Case {
        const char* name;
        const Bytes& old;
        const Bytes& source;
        // The limits are tight enough to require copying from the old source. Unchanged data takes
        // about 230 matches of 261 bytes for its 60000; 128 bytes are 1024 bits, so little more
        // than four bits remain for each, tables included.
        size_t maxStream;
    };
    const Case kCases[] = {
        {"edited random data", old, edited, 2000},
        // Without repeated 6-byte strings: 261-byte delta matches, each continuing where the last ended.
        {"unchanged", old, old, 128},
        {"text grown to nearly twice its size", grown, grownMore, 8000},
        {"text shrunk to about half", grownMore, grown, 8000},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Bytes stream = Compress(c.source, &c.old);
        EXPECT_EQ(Method(stream), CMP_METHOD_DELTA);
        EXPECT_LE(stream.size(), c.maxStream);
        Bytes output;
        ASSERT_TRUE(Decompress(stream, c.source.size(), &output, &c.old));
        EXPECT_EQ(output, c.source);
    }
}

// Both limits are inclusive. For 10000 source bytes, old sizes from 5000 to 20000 give a delta
// stream, while 4999 and 20001 do not.
TEST(Cmp, DeltaOnlyBetweenHalfAndTwiceTheSize) {
    Bytes source = Text(10000, 14);
    struct Case {
        size_t oldBytes;
        unsigned method;
    };
    for (Case c : {Case{20000, CMP_METHOD_DELTA}, Case{20001, CMP_METHOD_DICT}, Case{5000, CMP_METHOD_DELTA},
                   Case{4999, CMP_METHOD_DICT}}) {
        SCOPED_TRACE(c.oldBytes);
        Bytes old = Text(c.oldBytes, 15);
        Bytes stream = Compress(source, &old);
        EXPECT_EQ(Method(stream), c.method);
        Bytes output;
        // When the old size is out of range, the stream is decoded without the old source, which
        // proves that nothing in it refers to one.
        ASSERT_TRUE(Decompress(stream, source.size(), &output, c.method == CMP_METHOD_DELTA ? &old : nullptr));
        EXPECT_EQ(output, source);
    }
}

TEST(Cmp, CorruptStreamsAreRefused) {
    Bytes old8 = RandomBytes(8, 20);
    Bytes old300 = RandomBytes(300, 21);
    auto word = [](uint32_t value) {
        return Bytes{(uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16), (uint8_t)(value >> 24)};
    };
    // With one byte already written, the longest match runs far past the 64 bytes of output.
    constexpr unsigned LONGEST = CMP_LENGTH_CODES - 1;
    struct Case {
        const char* name;
        Bytes stream;
        const Bytes* old;
    };
    // Delta symbols: 1 is d = 0, 3 is d = -1, 6 is d = +3.
    const Case kCases[] = {
        {"method 2", word(0x20000000), nullptr},
        {"method 15", word(0xF0000000), nullptr},
        {"no stream at all: an empty table is consulted", {}, nullptr},
        {"window match at the start", BuildStream(0, {{WINDOW}}), nullptr},
        {"window distance before the start", BuildStream(0, {{'a'}, {WINDOW, 0, 1}}), nullptr},
        {"window match past the end", BuildStream(0, {{'a'}, {WINDOW + LONGEST}}), nullptr},
        {"window distance code 30", BuildStream(0, {{'a'}, {WINDOW, 0, 30}}), nullptr},
        {"window distance code 31", BuildStream(0, {{'a'}, {WINDOW, 0, 31}}), nullptr},
        {"delta symbol in a dictionary stream", BuildStream(0, {{'a'}, {DELTA, 0, 1}}), nullptr},
        {"delta copy before the old source", BuildStream(1, {{DELTA, 0, 3}}), &old300},
        {"delta copy past the old source", BuildStream(1, {{DELTA, 0, 6}}), &old8},
        {"delta copy past the end", BuildStream(1, {{'a'}, {DELTA + LONGEST, 0, 1}}), &old300},
        {"delta stream without its old source", BuildStream(1, {{DELTA, 0, 1}}), nullptr},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Constructed anew for each case, so the count covers one decode.
        CLogCount log(LOG_TYPE_ERROR, kCorruptData);
        Bytes output;
        // At 64 bytes the stream would count as raw and be copied, and its damage would go
        // unnoticed.
        ASSERT_LT(c.stream.size(), 64u);
        EXPECT_FALSE(Decompress(c.stream, 64, &output, c.old));
        EXPECT_EQ(log.Count(), 1u);
    }

    // The same shapes inside the limits decode: 'a' and a 63-byte match (length code 19, base 56 + 3, extra 4).
    Bytes output;
    ASSERT_TRUE(Decompress(BuildStream(0, {{'a'}, {WINDOW + 19, 4, 0}}), 64, &output));
    EXPECT_EQ(output, Bytes(64, 'a'));
    // The match is 62 bytes long at distance 2, so most of what it copies are bytes it has itself
    // just written.
    ASSERT_TRUE(Decompress(BuildStream(0, {{'a'}, {'b'}, {WINDOW + 19, 3, 1}}), 64, &output));
    for (size_t i = 0; i < 64; ++i)
        ASSERT_EQ(output[i], "ab"[i % 2]);
    // Delta length 6 + 56 + 1 = 63 from d = 0 at cursor 1, and 62 from d = +2 at cursor 0.
    ASSERT_TRUE(Decompress(BuildStream(1, {{'a'}, {DELTA + 19, 1, 1}}), 64, &output, &old300));
    EXPECT_EQ(output[0], 'a');
    EXPECT_EQ(Bytes(output.begin() + 1, output.end()), Bytes(old300.begin() + 1, old300.begin() + 64));
    ASSERT_TRUE(Decompress(BuildStream(1, {{DELTA + 19, 0, 4}}), 62, &output, &old300));
    EXPECT_EQ(output, Bytes(old300.begin() + 2, old300.begin() + 64));
}

TEST(Cmp, UnmatchedCodeIsCorruptAfterWhatWasWritten) {
    // Only 'A' has a code (1); the zero bits after it match nothing.
    uint8_t buffer[64] = {};
    CBitWriterMsb writer;
    writer.Init(buffer, sizeof buffer);
    writer.Write(CMP_METHOD_DICT, 4);
    writer.Write(MIN_LENGTH - 1, 4);
    // The table covers symbols 0 to 'A', 66 in all, described from the highest down. A record
    // holds a count less one and a code length: one symbol of length 1, eight times eight of
    // length 0, and one more make 1 + 64 + 1 = 66.
    writer.Write('A' + 1, 16);
    HuffWriteRecord(&writer, 0, 1);
    for (int i = 0; i < 8; ++i)
        HuffWriteRecord(&writer, 7, 0);
    HuffWriteRecord(&writer, 0, 0);
    writer.Write(0, 16); // no window distances
    writer.Write(0, 4);
    writer.Write(1, 1);
    writer.Flush();
    Bytes stream(buffer, buffer + writer.Bytes());

    CLogCount log(LOG_TYPE_ERROR, kCorruptData);
    Bytes output;
    EXPECT_FALSE(Decompress(stream, 64, &output));
    EXPECT_EQ(log.Count(), 1u);
    EXPECT_EQ(output[0], 'A');
}

TEST(Cmp, BrokenTableDecodesAsZeroBytes) {
    // The literal/length table claims two symbols where one is left: every code reads as a literal 0 in no bits.
    uint8_t buffer[16] = {};
    CBitWriterMsb writer;
    writer.Init(buffer, sizeof buffer);
    writer.Write(CMP_METHOD_DICT, 4);
    writer.Write(MIN_LENGTH - 1, 4);
    writer.Write(1, 16);
    // Count field 1 means two symbols, while the table was announced with one.
    HuffWriteRecord(&writer, 1, 8);
    writer.Write(0, 16);
    writer.Write(0, 4);
    writer.Flush();
    Bytes stream(buffer, buffer + writer.Bytes());
    Bytes output;
    // The stream ends right after its block code. All 100 bytes come from a code that takes no
    // input, and the 0xCD filling shows that the zeros were really written.
    ASSERT_TRUE(Decompress(stream, 100, &output));
    EXPECT_EQ(output, Bytes(100, 0));
}

// Damaged copies of real streams: every one either decodes or is refused with the log line, never touching
// memory outside its buffers (AddressSanitizer watches).
TEST(Cmp, MutatedStreamsFailCleanly) {
    Bytes text = Text(20000, 16);
    Bytes records = Records(20000, 17);
    Bytes old = Text(18000, 18);
    struct Source {
        Bytes data;
        Bytes stream;
        const Bytes* old;
    };
    Source sources[] = {
        {text, Compress(text), nullptr}, {records, Compress(records), nullptr}, {text, Compress(text, &old), &old}};
    std::mt19937 random(19);
    unsigned failures = 0;
    CLogCount log(LOG_TYPE_ERROR, kCorruptData);
    for (int round = 0; round < 1500; ++round) {
        const Source& s = sources[round % std::size(sources)];
        Bytes stream = s.stream;
        // Flips one to three bits, cuts the stream short, or overwrites up to 16 bytes, stopping
        // at the end. None of these lengthens it, so the rule that a stream is no longer than its
        // output still holds.
        switch (random() % 3) {
        case 0:
            for (unsigned flips = 1 + random() % 3; flips--;)
                stream[random() % stream.size()] ^= (uint8_t)(1 << (random() % 8));
            break;
        case 1: stream.resize(random() % stream.size()); break;
        default:
            for (size_t i = random() % stream.size(), n = 1 + random() % 16; n-- && i < stream.size(); ++i)
                stream[i] = (uint8_t)random();
            break;
        }
        Bytes output;
        // The decoded bytes are not compared: damage can turn a stream into a valid one for other
        // data.
        if (!Decompress(stream, s.data.size(), &output, s.old)) ++failures;
    }
    EXPECT_GT(failures, 0u);
    EXPECT_EQ(log.Count(), failures);
}

// The fast loop against the plain loop that checks every bound, on whole and damaged streams of every kind:
// the same verdict, and on success the same bytes. Lengths near the margins put block ends and the switch
// between the loops at every place.
TEST(Cmp, FastDecodeAgreesWithThePlainLoop) {
    std::mt19937 random(23);
    Bytes old = Text(30000, 24);
    unsigned decoded = 0;
    for (int round = 0; round < 600; ++round) {
        size_t size = round % 3 == 0 ? 1 + random() % 600 : 1000 + random() % 40000;
        Bytes source;
        switch (round % 4) {
        case 0: source = Text(size, round); break;
        case 1: source = Records(size, round); break;
        case 2: source = RandomBytes(size, round, 1 + random() % 8); break;
        default: {
            size_t start = random() % 1000;
            // The slice stays inside old, as it ends at 999 + 27999 at the latest. An empty slice
            // is possible and is skipped below with the raw streams.
            source = Bytes(old.begin() + start, old.begin() + start + size % 28000);
            break;
        }
        }
        const Bytes* base = round % 4 == 3 || round % 7 == 0 ? &old : nullptr;
        Bytes stream = Compress(source, base);
        // DecodeStream is called directly and expects a header, which raw data does not have.
        if (stream.size() == source.size()) continue;
        if (round % 2) {
            for (unsigned flips = 1 + random() % 4; flips--;)
                stream[random() % stream.size()] ^= (uint8_t)(1 << (random() % 8));
        }
        Bytes fast(source.size()), plain(source.size());
        const uint8_t* oldData = base ? base->data() : nullptr;
        unsigned oldBytes = base ? (unsigned)base->size() : 0;
        bool fastOk = DecodeStream(fast.data(), (unsigned)fast.size(), stream.data(), (unsigned)stream.size(), oldData,
                                   oldBytes, true);
        bool plainOk = DecodeStream(plain.data(), (unsigned)plain.size(), stream.data(), (unsigned)stream.size(),
                                    oldData, oldBytes, false);
        SCOPED_TRACE(round);
        ASSERT_EQ(fastOk, plainOk);
        if (fastOk) {
            ASSERT_EQ(fast, plain);
            if (!(round % 2)) {
                // A damaged stream may decode to something else, so just the undamaged, even
                // rounds are held against the source.
                ASSERT_EQ(fast, source);
            }
            ++decoded;
        }
    }
    // At most 300 rounds are undamaged, so passing this takes some damaged streams that decode as
    // well.
    EXPECT_GT(decoded, 300u);
}

// Each statement runs in a child process, so its end does not stop the test. In the overlap cases,
// output bytes 4 to 11 meet source bytes 0 to 7, and a 16-byte output covers the stream in its
// second half.
TEST(CmpDeathTest, CallerErrorsAreFatal) {
    uint8_t source[16] = {1, 2, 3}, output[16];
    unsigned bytes;
    EXPECT_DEATH(CmpCompress(output, &bytes, source, 16, nullptr, 0, 1), "!flags");
    EXPECT_DEATH(CmpCompress(output, &bytes, source, 16, nullptr, 4, 0), "oldSourceData \\|\\| !oldSourceBytes");
    EXPECT_DEATH(CmpCompress(source + 4, &bytes, source, 8, nullptr, 0, 0), "Disjoint");
    EXPECT_DEATH(CmpDecompress(output, 8, source, 12, nullptr, 0), "compressedBytes <= outputBytes");
    EXPECT_DEATH(CmpDecompress(output, 16, source, 8, nullptr, 4), "oldSourceData \\|\\| !oldSourceBytes");
    EXPECT_DEATH(CmpDecompress(source, 16, source + 8, 8, nullptr, 0), "Disjoint");
}
