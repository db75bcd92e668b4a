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
    bits->Skip(HuffEntryBits(entry));
    bits->Refill();
    *extra = bits->Take(HuffEntryExtraBits(entry));
    return entry;
}

static bool DecodeStream(uint8_t* output, unsigned outputBytes, const uint8_t* data, unsigned bytes,
                         const uint8_t* oldSource, unsigned oldSourceBytes) {
    CBitReader reader;
    reader.Init(data, bytes);
    unsigned method = reader.Read(4);
    if (method != CMP_METHOD_DICT && method != CMP_METHOD_DELTA) return false;
    bool isDelta = method == CMP_METHOD_DELTA;
    unsigned windowMinimum = reader.Read(4) + 1;
    unsigned deltaMinimum = isDelta ? reader.Read(4) + 1 : 0;
    unsigned litLenSymbols = isDelta ? CMP_LITLEN_DELTA_SYMBOLS : CMP_LITLEN_DICT_SYMBOLS;
    uint32_t litLenEntries[CMP_LITLEN_DELTA_SYMBOLS];
    MakeLitLenEntries(litLenEntries, windowMinimum, deltaMinimum);
    // A delta match that starts this close to the previous one moves the cursor to where it ends.
    int64_t followRange = deltaMinimum + CMP_MATCH_RANGE - 1;

    CHuffTable litLen, window, delta;
    uint8_t* out = output;
    uint8_t* const end = output + outputBytes;
    int64_t cursorShift = 0; // cursor = bytes written + cursorShift
    int64_t lastDelta = 0;
    while (out < end) {
        HuffReadTable(&litLen, litLenEntries, litLenSymbols, &reader);
        HuffReadTable(&window, s_fixedEntries.window, CMP_WINDOW_SYMBOLS, &reader);
        if (isDelta) HuffReadTable(&delta, s_fixedEntries.delta, CMP_DELTA_SYMBOLS, &reader);
        unsigned symbols = (reader.Read(4) + 1) * CMP_BLOCK_STEP;
        CBitBuffer bits(reader);
        while (symbols && out < end) {
            --symbols;
            bits.Refill();
            uint64_t peek = bits.Peek();
            uint32_t entry = litLen.fast[peek >> (64 - HUFF_FAST_BITS)];
            if (HuffEntryKind(entry) == HUFF_KIND_LITERAL) {
                // The bits held cover a second short code after a short literal.
                unsigned used = HuffEntryBits(entry);
                *out++ = (uint8_t)HuffEntryValue(entry);
                uint32_t next = litLen.fast[(peek << used) >> (64 - HUFF_FAST_BITS)];
                if (HuffEntryKind(next) == HUFF_KIND_LITERAL && symbols && out < end) {
                    --symbols;
                    used += HuffEntryBits(next);
                    *out++ = (uint8_t)HuffEntryValue(next);
                }
                bits.Skip(used);
                continue;
            }
            if (HuffEntryKind(entry) == HUFF_KIND_LONG) entry = HuffDecodeLong(&litLen, (uint32_t)(peek >> 32));
            unsigned kind = HuffEntryKind(entry);
            if (kind == HUFF_KIND_BAD) return false;
            bits.Skip(HuffEntryBits(entry));
            if (kind == HUFF_KIND_LITERAL) {
                *out++ = (uint8_t)HuffEntryValue(entry);
                continue;
            }
            if (kind != HUFF_KIND_WINDOW && kind != HUFF_KIND_DELTA) return false;
            bits.Refill();
            uint32_t extra = bits.Take(HuffEntryExtraBits(entry));
            unsigned length = HuffEntryValue(entry) + extra;
            if (kind == HUFF_KIND_WINDOW) {
                uint32_t code = DecodeCode(&window, &bits, &extra);
                if (HuffEntryKind(code) == HUFF_KIND_BAD) return false;
                uint32_t distance = HuffEntryValue(code) + extra;
                if (length > (size_t)(end - out) || distance >= (size_t)(out - output)) return false;
                CopyMatch(out, end, distance + 1, length);
                out += length;
                continue;
            }
            uint32_t code = DecodeCode(&delta, &bits, &extra);
            if (HuffEntryKind(code) == HUFF_KIND_BAD) return false;
            unsigned symbol = HuffEntryValue(code);
            int64_t magnitude = s_baseDistance.at[symbol >> 1] + extra;
            int64_t cursor = (out - output) + cursorShift;
            int64_t position = cursor + ((symbol & 1) ? -magnitude : magnitude);
            if (length > (size_t)(end - out) || position < 0 || position + length > oldSourceBytes) return false;
            int64_t gap = position - lastDelta;
            cursor = (gap <= followRange && -gap <= followRange ? position : cursor) + length;
            lastDelta = position;
            std::memcpy(out, oldSource + position, length);
            out += length;
            cursorShift = cursor - (out - output);
        }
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

    ICmp::CBitWriter writer;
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
                            (const uint8_t*)oldSourceData, oldSourceBytes)) {
        LogMsgA(LOG_TYPE_ERROR, "CmpDecompress(): corrupt data");
        return false;
    }
    return true;
}
