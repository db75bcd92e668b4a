#include <bit>
#include <cstring>

#include "Base/Compress/Cmp.h"
#include "Base/Compress/CmpHuff.h"
#include "Base/Compress/CmpLocal.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"

namespace ICmp {

struct CFixedEntries {
    uint32_t window[CMP_WINDOW_SYMBOLS];
    uint32_t delta[CMP_DELTA_SYMBOLS];
};

constexpr CFixedEntries MakeFixedEntries() {
    CFixedEntries entries = {};
    for (unsigned code = 0; code < CMP_WINDOW_SYMBOLS; ++code) {
        entries.window[code] = code < CMP_WINDOW_CODES_WRITTEN
                                   ? HuffEntry(HUFF_KIND_SYMBOL, s_baseDistance.at[code], s_extraBitsDistance.at[code])
                                   : HuffEntry(HUFF_KIND_BAD, 0, 0);
    }
    for (unsigned symbol = 0; symbol < CMP_DELTA_SYMBOLS; ++symbol) {
        entries.delta[symbol] = HuffEntry(HUFF_KIND_SYMBOL, symbol, s_extraBitsDistanceDelta.at[symbol]);
    }
    return entries;
}
constexpr CFixedEntries s_fixedEntries = MakeFixedEntries();

// Match lengths depend on the minimums the stream names, so these entries are made per stream.
static void MakeLitLenEntries(uint32_t* entries, unsigned windowMinimum, unsigned deltaMinimum) {
    for (unsigned byte = 0; byte < 256; ++byte)
        entries[byte] = HuffEntry(HUFF_KIND_LITERAL, byte, 0);
    for (unsigned code = 0; code < CMP_LENGTH_CODES; ++code) {
        entries[256 + code] = HuffEntry(HUFF_KIND_WINDOW, s_baseLength[code] + windowMinimum, s_extraBitsLength[code]);
        entries[CMP_LITLEN_DICT_SYMBOLS + code] =
            HuffEntry(HUFF_KIND_DELTA, s_baseLength[code] + deltaMinimum, s_extraBitsLength[code]);
    }
}

static bool Disjoint(const void* a, size_t aBytes, const void* b, size_t bBytes) {
    uintptr_t aStart = (uintptr_t)a, bStart = (uintptr_t)b;
    return !aBytes || !bBytes || aStart + aBytes <= bStart || bStart + bBytes <= aStart;
}

// Byte order forward, so a distance shorter than the length repeats what the match itself writes.
static inline void CopyMatch(uint8_t* out, const uint8_t* end, unsigned distance, unsigned length) {
    const uint8_t* from = out - distance;
    size_t room = (size_t)(end - out);
    // Chunks no longer than the distance never overlap their source; the last may spill a little past the
    // match, into room that later writes replace.
    if (distance >= 16 && room >= length + 15) {
        uint8_t* stop = out + length;
        do {
            std::memcpy(out, from, 16);
            out += 16;
            from += 16;
        } while (out < stop);
    } else if (distance >= 8 && room >= length + 7) {
        uint8_t* stop = out + length;
        do {
            std::memcpy(out, from, 8);
            out += 8;
            from += 8;
        } while (out < stop);
    } else if (distance == 1) {
        std::memset(out, *from, length);
    } else {
        for (unsigned i = 0; i < length; ++i)
            out[i] = from[i];
    }
}

// A code and the extra bits that follow it; a bad entry is returned before anything is consumed.
static inline uint32_t DecodeCode(const CHuffTable* table, CBitBuffer* bits, uint32_t* extra) {
    bits->Refill();
    uint64_t peek = bits->Peek();
    uint32_t entry = table->fast[peek >> (64 - HUFF_FAST_BITS)];
    if (HuffEntryKind(entry) == HUFF_KIND_LONG) entry = HuffDecodeLong(table, (uint32_t)(peek >> 32));
    if (HuffEntryKind(entry) == HUFF_KIND_BAD) return entry;
    bits->Skip(HuffEntryCodeBits(entry));
    bits->Refill();
    *extra = bits->Take(HuffEntryExtraBits(entry));
    return entry;
}

// The fast loop's margins: an iteration writes at most one match (a stream may name minimums up to 16) and the
// slack of its copies, and reads fewer than eight words past where it starts.
constexpr unsigned FAST_OUTPUT_ROOM = 16 + CMP_MATCH_RANGE + 16;
constexpr unsigned FAST_INPUT_WORDS = 8;

// Room for 15 bytes past the match: chunks no longer than the distance never overlap their source, and the last
// may spill into room that later writes replace. Most matches are shorter than 16 bytes, so one chunk goes
// without a loop to mispredict.
static inline void CopyMatchFast(uint8_t* out, unsigned distance, unsigned length) {
    const uint8_t* from = out - distance;
    uint8_t* stop = out + length;
    if (distance >= 8) {
        std::memcpy(out, from, 8);
        std::memcpy(out + 8, from + 8, 8);
        for (out += 16, from += 16; out < stop; out += 8, from += 8)
            std::memcpy(out, from, 8);
    } else if (distance == 1) {
        uint64_t run = *from * 0x0101010101010101ull;
        std::memcpy(out, &run, 8);
        std::memcpy(out + 8, &run, 8);
        for (out += 16; out < stop; out += 8)
            std::memcpy(out, &run, 8);
    } else {
        do
            *out++ = *from++;
        while (out < stop);
    }
}

struct CDecoder {
    uint8_t* output;
    uint8_t* out;
    uint8_t* end;
    const uint8_t* oldSource;
    unsigned oldSourceBytes;
    int64_t followRange;
    int64_t cursorShift; // cursor = bytes written + cursorShift
    int64_t lastDelta;
    CHuffTable litLen, window, delta;
};

// A delta match of length bytes whose symbol and extra bits are known; false when it leaves either buffer.
static inline bool CopyDelta(CDecoder* d, unsigned length, unsigned symbol, uint32_t extra) {
    int64_t magnitude = s_baseDistance.at[symbol >> 1] + extra;
    int64_t cursor = (d->out - d->output) + d->cursorShift;
    int64_t position = cursor + ((symbol & 1) ? -magnitude : magnitude);
    if (length > (size_t)(d->end - d->out) || position < 0 || position + length > d->oldSourceBytes) return false;
    int64_t gap = position - d->lastDelta;
    cursor = (gap <= d->followRange && -gap <= d->followRange ? position : cursor) + length;
    d->lastDelta = position;
    std::memcpy(d->out, d->oldSource + position, length);
    d->out += length;
    d->cursorShift = cursor - (d->out - d->output);
    return true;
}

// The stream's next bits in a register, topped up a word at a time without a branch, as in the fastest
// inflaters: the buffer is always full, but only whole words are counted, so after a refill at least 32 bits may
// be consumed and all 64 peeked; the uncounted bits of the last word loaded come again with the next refill,
// equal to those already held. Reads two whole words from the next word on.
class CFastBits {
public:
    CFastBits(const uint8_t* data, uint64_t position) : m_next(data + 4 * (position >> 5)) {
        Refill();
        Skip((unsigned)(position & 31));
        Refill();
    }

    void Refill() {
        uint64_t pair;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&pair, m_next, 8);
            pair = std::rotl(pair, 32);
        } else {
            pair = (uint64_t)ReadLe32(m_next) << 32 | ReadLe32(m_next + 4);
        }
        m_buffer |= pair >> m_counted;
        m_next += 4 * ((63 - m_counted) >> 5);
        m_counted |= 32;
    }

    uint64_t Peek() const { return m_buffer; }
    // bits <= the bits counted.
    void Skip(unsigned bits) {
        m_buffer <<= bits;
        m_counted -= bits;
    }

    // An entry's code and extra bits (the entry's low byte is 64 minus their count).
    void SkipEntry(uint32_t entry) {
        m_buffer <<= (0u - entry) & 63;
        m_counted += (entry & 0xFF) - 64;
    }

    const uint8_t* Next() const { return m_next; }
    uint64_t Position(const uint8_t* data) const { return 8 * (uint64_t)(m_next - data) - m_counted; }

private:
    const uint8_t* m_next; // the word whose first bit follows the counted bits
    uint64_t m_buffer = 0;
    unsigned m_counted = 0; // below 64
};

#if defined(__x86_64__) || defined(__i386__)
// The entry's low half is the instruction's control word: start and length of the field.
[[gnu::target("bmi")]] inline uint32_t ExtraBmi(uint32_t entry, uint64_t peek) {
    return (uint32_t)__builtin_ia32_bextr_u64(peek, entry);
}
#endif

template <bool BMI> inline uint32_t FastExtra(uint32_t entry, uint64_t peek) {
#if defined(__x86_64__) || defined(__i386__)
    if constexpr (BMI) return ExtraBmi(entry, peek);
#endif
    return HuffEntryExtra(entry, peek);
}

// Symbols while the output has room for a whole match and the stream has words for a whole symbol: no bounds
// checks but the stream's own. The first table lookup of each symbol is made from the bits held before the
// refill, so it need not wait for the refill's load. The stream position comes back in *position; false for a
// corrupt stream.
template <bool BMI>
static inline bool DecodeFastBody(CDecoder* d, const uint8_t* data, uint64_t words, uint64_t* position,
                                  unsigned* symbols) {
    if (d->end - d->out < (ptrdiff_t)FAST_OUTPUT_ROOM || words < FAST_INPUT_WORDS) return true;
    const uint8_t* const streamLimit = data + 4 * (words - FAST_INPUT_WORDS);
    if (data + 4 * (*position >> 5) > streamLimit) return true;
    uint8_t* const outLimit = d->end - FAST_OUTPUT_ROOM;
    uint8_t* out = d->out;
    unsigned left = *symbols;
    bool ok = true;
    CFastBits bits(data, *position);
    uint32_t entry = d->litLen.fast[bits.Peek() >> (64 - HUFF_FAST_BITS)];
    while (left >= 2 && out <= outLimit && bits.Next() <= streamLimit) {
        if (entry & HUFF_FLAG_LITERAL) {
            // A short literal leaves the bits of a second short code in the buffer; whatever the next code is,
            // its entry is looked up already.
            bits.SkipEntry(entry);
            out[0] = (uint8_t)(entry >> 16);
            uint32_t next = d->litLen.fast[bits.Peek() >> (64 - HUFF_FAST_BITS)];
            if (next & HUFF_FLAG_LITERAL) {
                bits.SkipEntry(next);
                out[1] = (uint8_t)(next >> 16);
                out += 2;
                left -= 2;
                next = d->litLen.fast[bits.Peek() >> (64 - HUFF_FAST_BITS)];
            } else {
                out += 1;
                left -= 1;
            }
            entry = next;
            bits.Refill();
            continue;
        }
        --left;
        if (entry & HUFF_FLAG_NO_ENTRY) {
            entry = HuffDecodeLong(&d->litLen, (uint32_t)(bits.Peek() >> 32));
            if (entry & HUFF_FLAG_NO_ENTRY) {
                ok = false;
                break;
            }
            // The code alone may take 31 bits.
            bits.Skip(HuffEntryCodeBits(entry));
            bits.Refill();
            if (entry & HUFF_FLAG_LITERAL) {
                *out++ = (uint8_t)(entry >> 16);
                entry = d->litLen.fast[bits.Peek() >> (64 - HUFF_FAST_BITS)];
                continue;
            }
            entry = HuffEntryWithoutCode(entry);
        }
        if (!(entry & HUFF_FLAG_DELTA)) {
            // A short code and its extra bits: at most 15 bits.
            unsigned length = (entry >> 16) + FastExtra<BMI>(entry, bits.Peek());
            bits.SkipEntry(entry);
            uint32_t code = d->window.fast[bits.Peek() >> (64 - HUFF_FAST_BITS)];
            bits.Refill();
            if (code & HUFF_FLAG_NO_ENTRY) {
                code = HuffDecodeLong(&d->window, (uint32_t)(bits.Peek() >> 32));
                if (code & HUFF_FLAG_NO_ENTRY) {
                    ok = false;
                    break;
                }
                bits.Skip(HuffEntryCodeBits(code));
                bits.Refill();
                code = HuffEntryWithoutCode(code);
            }
            // At most 10 + 13 bits.
            uint32_t distance = (code >> 16) + FastExtra<BMI>(code, bits.Peek());
            bits.SkipEntry(code);
            entry = d->litLen.fast[bits.Peek() >> (64 - HUFF_FAST_BITS)];
            bits.Refill();
            if (distance >= (size_t)(out - d->output)) {
                ok = false;
                break;
            }
            CopyMatchFast(out, distance + 1, length);
            out += length;
            continue;
        }
        unsigned length = HuffEntryValue(entry) + FastExtra<BMI>(entry, bits.Peek());
        bits.SkipEntry(entry);
        // Delta extra bits run to 29, so the code and its extra bits are taken apart.
        bits.Refill();
        uint32_t code = d->delta.fast[bits.Peek() >> (64 - HUFF_FAST_BITS)];
        if (code & HUFF_FLAG_NO_ENTRY) code = HuffDecodeLong(&d->delta, (uint32_t)(bits.Peek() >> 32));
        if (code & HUFF_FLAG_NO_ENTRY) {
            ok = false;
            break;
        }
        bits.Skip(HuffEntryCodeBits(code));
        bits.Refill();
        code = HuffEntryWithoutCode(code);
        uint32_t extra = FastExtra<BMI>(code, bits.Peek());
        bits.SkipEntry(code);
        entry = d->litLen.fast[bits.Peek() >> (64 - HUFF_FAST_BITS)];
        bits.Refill();
        d->out = out;
        if (!CopyDelta(d, length, HuffEntryValue(code), extra)) {
            ok = false;
            break;
        }
        out = d->out;
    }
    d->out = out;
    *position = bits.Position(data);
    *symbols = left;
    return ok;
}

#if defined(__x86_64__) || defined(__i386__)
// Variable shifts without the count register and one-instruction bit fields make the loop a fifth faster.
// Flattened, so that everything is inlined where the instructions may be used.
[[gnu::target("bmi,bmi2"), gnu::flatten]] static bool DecodeFastBmi2(CDecoder* d, const uint8_t* data, uint64_t words,
                                                                     uint64_t* position, unsigned* symbols) {
    return DecodeFastBody<true>(d, data, words, position, symbols);
}
#endif

[[gnu::flatten]] static bool DecodeFastPlain(CDecoder* d, const uint8_t* data, uint64_t words, uint64_t* position,
                                             unsigned* symbols) {
    return DecodeFastBody<false>(d, data, words, position, symbols);
}

static bool DecodeFast(CDecoder* d, const uint8_t* data, uint64_t words, uint64_t* position, unsigned* symbols) {
#if defined(__x86_64__) || defined(__i386__)
    static const bool s_hasBmi =
        (__builtin_cpu_init(), __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2"));
    if (s_hasBmi) return DecodeFastBmi2(d, data, words, position, symbols);
#endif
    return DecodeFastPlain(d, data, words, position, symbols);
}

bool DecodeStream(uint8_t* output, unsigned outputBytes, const uint8_t* data, unsigned bytes, const uint8_t* oldSource,
                  unsigned oldSourceBytes, bool fast) {
    CBitReaderMsb reader;
    reader.Init(data, bytes);
    unsigned method = reader.Read(4);
    if (method != CMP_METHOD_DICT && method != CMP_METHOD_DELTA) return false;
    bool isDelta = method == CMP_METHOD_DELTA;
    unsigned windowMinimum = reader.Read(4) + 1;
    unsigned deltaMinimum = isDelta ? reader.Read(4) + 1 : 0;
    unsigned litLenSymbols = isDelta ? CMP_LITLEN_DELTA_SYMBOLS : CMP_LITLEN_DICT_SYMBOLS;
    uint32_t litLenEntries[CMP_LITLEN_DELTA_SYMBOLS];
    MakeLitLenEntries(litLenEntries, windowMinimum, deltaMinimum);

    CDecoder d;
    d.output = d.out = output;
    d.end = output + outputBytes;
    d.oldSource = oldSource;
    d.oldSourceBytes = oldSourceBytes;
    // A delta match that starts this close to the previous one moves the cursor to where it ends.
    d.followRange = deltaMinimum + CMP_MATCH_RANGE - 1;
    d.cursorShift = 0;
    d.lastDelta = 0;
    uint8_t* const end = d.end;
    while (d.out < end) {
        HuffReadTable(&d.litLen, litLenEntries, litLenSymbols, &reader);
        HuffReadTable(&d.window, s_fixedEntries.window, CMP_WINDOW_SYMBOLS, &reader);
        if (isDelta) HuffReadTable(&d.delta, s_fixedEntries.delta, CMP_DELTA_SYMBOLS, &reader);
        unsigned symbols = (reader.Read(4) + 1) * CMP_BLOCK_STEP;
        uint64_t position = reader.Position();
        if (fast && !DecodeFast(&d, data, reader.Words(), &position, &symbols)) return false;
        reader.Seek(position);

        // The rest of the block, near either end, with every bound checked.
        CBitBuffer bits(reader);
        uint8_t* out = d.out;
        while (symbols && out < end) {
            --symbols;
            bits.Refill();
            uint64_t peek = bits.Peek();
            uint32_t entry = d.litLen.fast[peek >> (64 - HUFF_FAST_BITS)];
            if (HuffEntryKind(entry) == HUFF_KIND_LONG) entry = HuffDecodeLong(&d.litLen, (uint32_t)(peek >> 32));
            unsigned kind = HuffEntryKind(entry);
            if (kind == HUFF_KIND_BAD) return false;
            bits.Skip(HuffEntryCodeBits(entry));
            if (kind == HUFF_KIND_LITERAL) {
                *out++ = (uint8_t)HuffEntryValue(entry);
                continue;
            }
            bits.Refill();
            uint32_t extra = bits.Take(HuffEntryExtraBits(entry));
            unsigned length = HuffEntryValue(entry) + extra;
            if (kind == HUFF_KIND_WINDOW) {
                uint32_t code = DecodeCode(&d.window, &bits, &extra);
                if (HuffEntryKind(code) == HUFF_KIND_BAD) return false;
                uint32_t distance = HuffEntryValue(code) + extra;
                if (length > (size_t)(end - out) || distance >= (size_t)(out - output)) return false;
                CopyMatch(out, end, distance + 1, length);
                out += length;
                continue;
            }
            uint32_t code = DecodeCode(&d.delta, &bits, &extra);
            if (HuffEntryKind(code) == HUFF_KIND_BAD) return false;
            d.out = out;
            if (!CopyDelta(&d, length, HuffEntryValue(code), extra)) return false;
            out = d.out;
        }
        d.out = out;
        reader.Seek(bits.Position());
    }
    return true;
}

} // namespace ICmp

void CmpCompress(void* outputData, unsigned* outputBytes, const void* sourceData, unsigned sourceBytes,
                 const void* oldSourceData, unsigned oldSourceBytes, unsigned flags) {
    ASSERT(!flags);
    ASSERT(oldSourceData || !oldSourceBytes);
    ASSERT(ICmp::Disjoint(outputData, sourceBytes, sourceData, sourceBytes));
    ASSERT(ICmp::Disjoint(outputData, sourceBytes, oldSourceData, oldSourceBytes));
    const uint8_t* source = (const uint8_t*)sourceData;
    const uint8_t* oldSource = (const uint8_t*)oldSourceData;
    bool isDelta =
        oldSource && (uint64_t)oldSourceBytes * 2 >= sourceBytes && (uint64_t)sourceBytes * 2 >= oldSourceBytes;

    ICmp::CBitWriterMsb writer;
    writer.Init((uint8_t*)outputData, sourceBytes);
    if (isDelta) {
        writer.Write(ICmp::CMP_METHOD_DELTA, 4);
        ICmp::CompressDelta(&writer, source, sourceBytes, oldSource, oldSourceBytes);
    } else {
        writer.Write(ICmp::CMP_METHOD_DICT, 4);
        ICmp::CompressDict(&writer, source, sourceBytes);
    }
    writer.Flush();

    // Dropped words always land here: they make the count exceed the capacity.
    *outputBytes = writer.Bytes();
    if ((uint64_t)*outputBytes + 4 > sourceBytes) {
        MemCopy(outputData, sourceData, sourceBytes);
        *outputBytes = sourceBytes;
    }
    ASSERT(*outputBytes <= sourceBytes);
}

bool CmpDecompress(void* outputData, unsigned outputBytes, const void* compressedData, unsigned compressedBytes,
                   const void* oldSourceData, unsigned oldSourceBytes) {
    ASSERT(compressedBytes <= outputBytes);
    ASSERT(oldSourceData || !oldSourceBytes);
    ASSERT(ICmp::Disjoint(outputData, outputBytes, compressedData, compressedBytes));
    ASSERT(ICmp::Disjoint(outputData, outputBytes, oldSourceData, oldSourceBytes));
    if (compressedBytes == outputBytes) {
        MemCopy(outputData, compressedData, outputBytes);
        return true;
    }
    if (!ICmp::DecodeStream((uint8_t*)outputData, outputBytes, (const uint8_t*)compressedData, compressedBytes,
                            (const uint8_t*)oldSourceData, oldSourceBytes, true)) {
        LogMsgA(LOG_TYPE_ERROR, "CmpDecompress(): corrupt data");
        return false;
    }
    return true;
}
