#include "Base/Compress/CmpHuff.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "Base/Rtl/Error.h"

namespace ICmp {

// A table record is (r << 5) | L: r + 1 consecutive symbols of code length L, coded with this fixed code.
constexpr unsigned HUFF_RECORDS = 256;
constexpr unsigned HUFF_RECORD_MAX_RUN = 7;
constexpr uint8_t HUFF_NO_CODE = 0xFF;

// Code lengths of the records by run (rows) and length 0-14; longer lengths take 16 bits, except 15 for single
// symbols of lengths 15-17.
constexpr uint8_t s_recordBitsShort[HUFF_RECORD_MAX_RUN + 1][15] = {
    {4, 10, 10, 7, 6, 6, 5, 4, 3, 3, 3, 4, 4, 7, 11},
    {6, 16, 13, 9, 8, 7, 7, 7, 6, 5, 5, 6, 6, 10, 13},
    {6, 16, 16, 10, 10, 10, 9, 8, 7, 7, 6, 8, 8, 11, 14},
    {9, 16, 16, 9, 11, 10, 10, 9, 9, 8, 8, 11, 11, 14, 16},
    {10, 16, 16, 12, 11, 11, 12, 10, 9, 9, 10, 11, 13, 15, 16},
    {9, 16, 16, 16, 11, 11, 12, 12, 10, 10, 11, 15, 15, 16, 16},
    {10, 16, 16, 16, 13, 16, 14, 12, 11, 10, 12, 16, 15, 16, 16},
    {5, 16, 16, 16, 13, 11, 13, 12, 9, 10, 15, 16, 14, 16, 16},
};

struct CRecordCode {
    uint8_t bits[HUFF_RECORDS];
    uint16_t value[HUFF_RECORDS];
};

constexpr CRecordCode MakeRecordCode() {
    CRecordCode code = {};
    unsigned count[HUFF_MAX_BITS + 1] = {};
    for (unsigned record = 0; record < HUFF_RECORDS; ++record) {
        unsigned run = record >> 5, length = record & 31;
        unsigned bits = length < 15 ? s_recordBitsShort[run][length] : (run == 0 && length <= 17 ? 15 : 16);
        code.bits[record] = (uint8_t)bits;
        ++count[bits];
    }
    int next[HUFF_MAX_BITS + 1] = {};
    for (int length = 0, value = 0; length <= (int)HUFF_MAX_BITS; ++length) {
        next[length] = value;
        value = 2 * (value - (int)count[length]) + 1;
    }
    for (unsigned record = 0; record < HUFF_RECORDS; ++record)
        code.value[record] = (uint16_t)next[code.bits[record]]--;
    return code;
}
constexpr CRecordCode s_recordCode = MakeRecordCode();

void HuffWriteRecord(CBitWriterMsb* writer, unsigned count, unsigned bitCount) {
    ASSERT(count <= 7);
    ASSERT(bitCount <= 0x1f);
    unsigned record = count << 5 | bitCount;
    writer->Write(s_recordCode.value[record], s_recordCode.bits[record]);
}

void HuffBuild(CHuffCode* code, unsigned symbols, const uint32_t* freq, CBitWriterMsb* writer) {
    ASSERT(symbols <= HUFF_MAX_SYMBOLS);
    unsigned used = symbols;
    while (used && !freq[used - 1])
        --used;

    // Frequency descending, then symbol ascending.
    uint64_t sorted[HUFF_MAX_SYMBOLS];
    unsigned leaves = 0;
    for (unsigned symbol = 0; symbol < used; ++symbol) {
        if (freq[symbol]) sorted[leaves++] = (uint64_t)freq[symbol] << 32 | (0xFFFFu - symbol);
    }
    std::sort(sorted, sorted + leaves, std::greater<uint64_t>());

    int groupCount[MAX_POSSIBLE_BITS] = {};
    if (leaves < 2) {
        groupCount[0] = (int)leaves;
    } else {
        // Leaves enter from the least frequent end; nodes merge in pairs from the front of the same array, so
        // both the leaves and the merged nodes stay in non-decreasing order without a priority queue.
        uint32_t weight[2 * HUFF_MAX_SYMBOLS - 1];
        int child[2 * HUFF_MAX_SYMBOLS - 1];
        unsigned nodes = 2 * leaves - 1;
        weight[0] = (uint32_t)(sorted[leaves - 1] >> 32);
        weight[1] = (uint32_t)(sorted[leaves - 2] >> 32);
        child[0] = child[1] = -1;
        int leaf = (int)leaves - 3;
        unsigned merge = 0;
        for (unsigned next = 2; next < nodes; ++next) {
            bool takeLeaf =
                leaf >= 0 && (next - merge < 2 || weight[merge] + weight[merge + 1] >= (uint32_t)(sorted[leaf] >> 32));
            if (takeLeaf) {
                weight[next] = (uint32_t)(sorted[leaf--] >> 32);
                child[next] = -1;
            } else {
                weight[next] = weight[merge] + weight[merge + 1];
                child[next] = (int)merge;
                merge += 2;
            }
        }

        // Children always precede their parent, so one backward pass gives every depth.
        uint8_t depth[2 * HUFF_MAX_SYMBOLS - 1];
        depth[nodes - 1] = 0;
        for (unsigned node = nodes; node--;) {
            unsigned bitCount = depth[node];
            if (child[node] >= 0) {
                depth[child[node]] = depth[child[node] + 1] = (uint8_t)(bitCount + 1);
            } else {
                ASSERT(bitCount < MAX_POSSIBLE_BITS);
                ++groupCount[bitCount];
            }
        }

        // Move leaves up from below 32 bits, two at a time, keeping the code complete.
        for (unsigned i = MAX_POSSIBLE_BITS - 1; i > HUFF_MAX_BITS; --i) {
            while (groupCount[i] > 0) {
                unsigned j = i - 2;
                while (!groupCount[j])
                    --j;
                groupCount[i] -= 2;
                groupCount[i - 1] += 1;
                groupCount[j + 1] += 2;
                groupCount[j] -= 1;
            }
        }
        ASSERT(!groupCount[0]);
    }

    uint8_t length[HUFF_MAX_SYMBOLS] = {};
    unsigned count[HUFF_MAX_BITS + 1] = {};
    for (unsigned bitCount = 0, index = 0; bitCount <= HUFF_MAX_BITS; ++bitCount) {
        for (int i = 0; i < groupCount[bitCount]; ++i)
            length[0xFFFF - (sorted[index++] & 0xFFFF)] = (uint8_t)bitCount;
        count[bitCount] = (unsigned)groupCount[bitCount];
    }

    int64_t next[HUFF_MAX_BITS + 1];
    int64_t value = 0;
    for (unsigned bitCount = 0; bitCount <= HUFF_MAX_BITS; ++bitCount) {
        next[bitCount] = value;
        value = 2 * (value - count[bitCount]) + 1;
    }
    for (unsigned symbol = 0; symbol < symbols; ++symbol) {
        if (symbol < used && freq[symbol]) {
            unsigned bitCount = length[symbol];
            ASSERT(bitCount <= 0x1f);
            code[symbol] = {(uint32_t)next[bitCount]--, bitCount};
        } else {
            code[symbol] = {0, 0};
        }
    }

    if (!writer) return;
    // Runs start at the top symbol: a record covers its symbol and the run of equal lengths below it. A
    // one-symbol code is written with length 0, as its symbol takes no bits.
    writer->Write(used, 16);
    if (!used) return;
    unsigned run = 0;
    for (unsigned symbol = used - 1; symbol >= 1; --symbol) {
        if (length[symbol] == length[symbol - 1] && run < HUFF_RECORD_MAX_RUN) {
            ++run;
        } else {
            HuffWriteRecord(writer, run, length[symbol]);
            run = 0;
        }
    }
    HuffWriteRecord(writer, run, length[0]);
}

// Slot runs are powers of two; from four slots up they go 16 bytes a store.
static inline void FillSlots(uint32_t* slot, uint32_t count, uint32_t entry) {
    if (count < 4) {
        for (uint32_t i = 0; i < count; ++i)
            slot[i] = entry;
        return;
    }
    const uint32_t quad[4] = {entry, entry, entry, entry};
    for (uint32_t i = 0; i < count; i += 4)
        std::memcpy(slot + i, quad, sizeof quad);
}

// Assigns the downward canonical codes of the given lengths (HUFF_NO_CODE: none) plus, per length, `outside`
// codes after the alphabet's own (symbols beyond the alphabet, which decode as bad). False for an over-full code.
static bool BuildDecodeTable(CHuffTable* table, const uint32_t* entries, unsigned symbols, const uint8_t* lengths,
                             const unsigned* outside) {
    unsigned count[HUFF_MAX_BITS + 1] = {};
    for (unsigned symbol = 0; symbol < symbols; ++symbol) {
        if (lengths[symbol] != HUFF_NO_CODE) ++count[lengths[symbol]];
    }
    unsigned start[HUFF_MAX_BITS + 2];
    start[0] = 0;
    for (unsigned bitCount = 0; bitCount <= HUFF_MAX_BITS; ++bitCount)
        start[bitCount + 1] = start[bitCount] + count[bitCount];
    uint16_t ordered[HUFF_MAX_SYMBOLS];
    {
        unsigned fill[HUFF_MAX_BITS + 1];
        for (unsigned bitCount = 0; bitCount <= HUFF_MAX_BITS; ++bitCount)
            fill[bitCount] = start[bitCount];
        for (unsigned symbol = 0; symbol < symbols; ++symbol) {
            if (lengths[symbol] != HUFF_NO_CODE) ordered[fill[lengths[symbol]]++] = (uint16_t)symbol;
        }
    }

    const uint32_t bad = HuffEntry(HUFF_KIND_BAD, 0, 0);
    const uint32_t longSlot = HuffEntry(HUFF_KIND_LONG, 0, 0);
    table->longCount = 0;
    unsigned longEntries = 0;

    // Codes are handed out from all ones downwards, so the slots they fill run from the top down to `covered`;
    // the slots below match no code.
    uint32_t covered = HASH_SIZE;
    int64_t value = 0; // the next code to hand out; codes count down
    for (unsigned bitCount = 0; bitCount <= HUFF_MAX_BITS; ++bitCount) {
        unsigned total = count[bitCount] + outside[bitCount];
        if (total) {
            if (value < (int64_t)total - 1) return false;
            if (bitCount <= HUFF_FAST_BITS) {
                unsigned shift = HUFF_FAST_BITS - bitCount;
                for (unsigned i = 0; i < count[bitCount]; ++i) {
                    uint32_t* slot = table->fast + ((uint32_t)(value - i) << shift);
                    FillSlots(slot, 1u << shift, HuffEntryWithCode(entries[ordered[start[bitCount] + i]], bitCount));
                }
                // Codes of symbols outside the alphabet come last and decode as bad.
                covered = (uint32_t)(value - (total - 1)) << shift;
                std::fill(table->fast + covered, table->fast + ((uint32_t)(value - count[bitCount] + 1) << shift), bad);
            } else {
                unsigned shift = bitCount - HUFF_FAST_BITS;
                uint32_t highSlot = (uint32_t)value >> shift;
                uint32_t lowSlot = (uint32_t)(value - (total - 1)) >> shift;
                std::fill(table->fast + lowSlot, table->fast + highSlot + 1, longSlot);
                covered = lowSlot;
                CHuffLong& range = table->longs[table->longCount++];
                range.threshold = (uint32_t)(value - (total - 1)) << (32 - bitCount);
                range.maxCode = (uint32_t)value;
                range.bitCount = bitCount;
                range.first = longEntries;
                range.count = count[bitCount];
                for (unsigned i = 0; i < count[bitCount]; ++i) {
                    table->longEntries[longEntries++] =
                        HuffEntryWithCode(entries[ordered[start[bitCount] + i]], bitCount);
                }
            }
            value -= total;
        }
        value = 2 * value + 1;
    }
    std::fill(table->fast, table->fast + covered, bad);
    return true;
}

static void EmptyDecodeTable(CHuffTable* table, const uint32_t* entries) {
    std::fill(table->fast, table->fast + HASH_SIZE, entries[0]);
    table->longCount = 0;
}

static const CHuffTable* RecordTable() {
    static const CHuffTable* s_table = [] {
        static CHuffTable table;
        uint32_t entries[HUFF_RECORDS];
        for (unsigned record = 0; record < HUFF_RECORDS; ++record)
            entries[record] = HuffEntry(HUFF_KIND_SYMBOL, record, 0);
        unsigned outside[HUFF_MAX_BITS + 1] = {};
        bool complete = BuildDecodeTable(&table, entries, HUFF_RECORDS, s_recordCode.bits, outside);
        ASSERT(complete);
        return &table;
    }();
    return s_table;
}

void HuffReadTable(CHuffTable* table, const uint32_t* entries, unsigned symbols, CBitReaderMsb* reader) {
    ASSERT(symbols <= HUFF_MAX_SYMBOLS);
    const CHuffTable* records = RecordTable();
    unsigned used = reader->Read(16);
    uint8_t lengths[HUFF_MAX_SYMBOLS];
    std::fill(lengths, lengths + symbols, HUFF_NO_CODE);
    unsigned outside[HUFF_MAX_BITS + 1] = {};
    bool anyLength = false;
    CBitBuffer bits(*reader);
    for (int symbol = (int)used - 1; symbol >= 0;) {
        bits.Refill();
        uint64_t peek = bits.Peek();
        uint32_t entry = records->fast[peek >> (64 - HUFF_FAST_BITS)];
        if (HuffEntryKind(entry) == HUFF_KIND_LONG) entry = HuffDecodeLong(records, (uint32_t)(peek >> 32));
        bits.Skip(HuffEntryCodeBits(entry)); // a bad entry reads as record 0 in no bits
        unsigned record = HuffEntryValue(entry);
        int run = (int)(record >> 5);
        unsigned bitCount = record & 31;
        if (run > symbol) {
            reader->Seek(bits.Position());
            EmptyDecodeTable(table, entries);
            return;
        }
        // A lone symbol may be coded with length 0; with more symbols length 0 means no code.
        if (bitCount || used < 2) {
            for (int i = symbol - run; i <= symbol; ++i) {
                if ((unsigned)i < symbols)
                    lengths[i] = (uint8_t)bitCount;
                else
                    ++outside[bitCount];
            }
            anyLength = true;
        }
        symbol -= run + 1;
    }
    reader->Seek(bits.Position());
    if (used && !anyLength) {
        if (used - 1 < symbols)
            lengths[used - 1] = 0;
        else
            ++outside[0];
    }
    if (!BuildDecodeTable(table, entries, symbols, lengths, outside)) EmptyDecodeTable(table, entries);
}

uint32_t HuffDecodeLong(const CHuffTable* table, uint32_t bits) {
    for (unsigned i = 0; i < table->longCount; ++i) {
        const CHuffLong& range = table->longs[i];
        if (bits < range.threshold) continue;
        uint32_t index = range.maxCode - (bits >> (32 - range.bitCount));
        if (index >= range.count) break;
        return table->longEntries[range.first + index];
    }
    return HuffEntry(HUFF_KIND_BAD, 0, 0);
}

} // namespace ICmp
