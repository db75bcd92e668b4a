#include <algorithm>
#include <bit>
#include <cstring>

#include "Base/Compress/CmpHuff.h"
#include "Base/Compress/CmpLocal.h"
#include "Base/Rtl/ByteHash.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"

namespace ICmp {

constexpr unsigned MAX_LENGTH = MIN_LENGTH + CMP_MATCH_RANGE - 1;             // 258
constexpr unsigned MAX_DELTA_LENGTH = MIN_DELTA_LENGTH + CMP_MATCH_RANGE - 1; // 261
constexpr unsigned WINDOW_HASH_MASK = 0x7FFF;
constexpr unsigned WINDOW_SLOTS = 0x8000;
constexpr int32_t WINDOW_EMPTY = -(int32_t)CMP_WINDOW_BYTES - 1; // always out of reach
constexpr unsigned DELTA_HASH_MASK = 0x3FFFF;
constexpr unsigned DELTA_SLOTS = 0x40000;
constexpr int32_t DELTA_EMPTY = -1;
constexpr unsigned CHAIN_CHECK = 64; // the walk may stop at each multiple of this many candidates
constexpr unsigned CHAIN_LIMIT = 256;
// Positions a walk may pass over, matches or not: hash collisions, which ordinary data seldom has, cannot make a
// crafted input's search run through the whole window.
constexpr unsigned WALK_LIMIT = 4 * CHAIN_LIMIT;
constexpr unsigned WINDOW_GOOD_LENGTH = 9; // beyond these a long walk is not worth it
constexpr unsigned DELTA_GOOD_LENGTH = 12;
constexpr unsigned BLOCK_MATCH_RATE = 5120; // 2 x matches - matches at the last check, to end a block early
// The decoder follows the old source after a delta match that starts this close to the previous one.
constexpr unsigned DELTA_FOLLOW_RANGE = MAX_DELTA_LENGTH;

// Running sums S(k) of table values over the data; the hash of the n bytes at p is S(p + n) - S(p). The ring
// holds S(k) for k from the next position to insert to seven beyond.
class CRollingHash {
public:
    void Init(const uint8_t* data, unsigned bytes) {
        m_data = data;
        m_bytes = bytes;
        m_offset = 0;
        m_sum[0] = 0;
        for (unsigned k = 1; k < 8; ++k)
            m_sum[k] = k <= bytes ? m_sum[k - 1] + HASH_BYTE_TABLE[data[k - 1]] : 0;
    }

    // Needs offset <= p and p + bytes <= offset + 7.
    uint32_t Hash(unsigned p, unsigned bytes) const { return m_sum[(p + bytes) & 7] - m_sum[p & 7]; }

    void Advance(unsigned offset) {
        ASSERT(offset == m_offset);
        if (offset + 7 < m_bytes) m_sum[offset & 7] = m_sum[(offset + 7) & 7] + HASH_BYTE_TABLE[m_data[offset + 7]];
        ++m_offset;
    }

private:
    const uint8_t* m_data;
    unsigned m_bytes;
    unsigned m_offset;
    uint32_t m_sum[8];
};

// Extends a match of length bytes up to limit; compares eight bytes at a time where it can.
static inline unsigned ExtendMatch(const uint8_t* a, const uint8_t* b, unsigned length, unsigned limit) {
    if constexpr (std::endian::native == std::endian::little) {
        for (; length + 8 <= limit; length += 8) {
            uint64_t x, y;
            std::memcpy(&x, a + length, 8);
            std::memcpy(&y, b + length, 8);
            if (x != y) return length + (unsigned)std::countr_zero(x ^ y) / 8;
        }
    }
    while (length < limit && a[length] == b[length])
        ++length;
    return length;
}

struct CMatch {
    unsigned length; // 0: none
    bool delta;
    int32_t value; // window: distance minus 1; delta: old position minus cursor
    int32_t oldPosition;
    int64_t nextCursor;
};

class CDictCoder {
public:
    CDictCoder(CBitWriterMsb* writer, const uint8_t* source, unsigned sourceBytes, const uint8_t* oldSource,
               unsigned oldSourceBytes);
    ~CDictCoder();
    void Run();

private:
    unsigned SearchWindow(unsigned p, int32_t* distance) const;
    unsigned SearchDelta(unsigned p, int32_t* oldPosition) const;
    void InsertWindow(unsigned a);
    void WriteLiteral(uint8_t byte);
    void WriteMatch(const CMatch& match);
    void EndSymbol();
    void WriteBlock();

    CBitWriterMsb* m_writer;
    const uint8_t* m_source;
    unsigned m_sourceBytes;
    const uint8_t* m_old; // null for the dictionary method
    unsigned m_oldBytes;

    // The window is searched along chains of positions whose first four bytes are alike, and for three-byte
    // matches along those whose first three are. The walk stops where a walk along the rolling hash's chain would,
    // which depends only on where a candidate stands in that chain. Positions are indexed modulo the window.
    CRollingHash m_hash;
    uint16_t* m_slotCount;  // by rolling hash slot: positions inserted, modulo 2^16
    uint16_t* m_order;      // by position: its slot's count before it was inserted
    int32_t* m_tripleHead;  // by hash of the first three bytes: newest position
    uint16_t* m_tripleLink; // by position: how far back the previous one of its chain lies; 0 for none in reach
    int32_t* m_quadHead;    // by hash of the first four bytes: newest position
    // By position: how far back the previous four positions of its chain of four bytes lie, 16 bits each from the
    // nearest on; 0 where that one is out of reach or there is none.
    uint64_t* m_quadLinks;
    int32_t* m_oldHead;
    int32_t* m_oldPrevious;
    int32_t m_lastDeltaPosition = 0;

    // The block being gathered; it never holds more symbols than the source has bytes.
    uint16_t* m_symbols; // byte; 256 + window length - 3; 512 + delta length - 6
    uint16_t* m_distances;
    int32_t* m_deltas;
    unsigned m_symbolCount = 0;
    unsigned m_windowCount = 0;
    unsigned m_deltaCount = 0;
    unsigned m_recordedMatches = 0;
    uint32_t m_litLenFreq[CMP_LITLEN_DELTA_SYMBOLS] = {};
    uint32_t m_distWindowFreq[CMP_WINDOW_SYMBOLS] = {};
    uint32_t m_distDeltaFreq[CMP_DELTA_SYMBOLS] = {};
};

CDictCoder::CDictCoder(CBitWriterMsb* writer, const uint8_t* source, unsigned sourceBytes, const uint8_t* oldSource,
                       unsigned oldSourceBytes)
    : m_writer(writer), m_source(source), m_sourceBytes(sourceBytes), m_old(oldSource), m_oldBytes(oldSourceBytes) {
    m_hash.Init(source, sourceBytes);
    m_slotCount = (uint16_t*)ALLOC(WINDOW_SLOTS * sizeof(uint16_t));
    m_order = (uint16_t*)ALLOC(WINDOW_SLOTS * sizeof(uint16_t));
    m_tripleHead = (int32_t*)ALLOC(WINDOW_SLOTS * sizeof(int32_t));
    m_tripleLink = (uint16_t*)ALLOC(WINDOW_SLOTS * sizeof(uint16_t));
    m_quadHead = (int32_t*)ALLOC(WINDOW_SLOTS * sizeof(int32_t));
    m_quadLinks = (uint64_t*)ALLOC(WINDOW_SLOTS * sizeof(uint64_t));
    MemZero(m_slotCount, WINDOW_SLOTS * sizeof(uint16_t));
    std::fill(m_tripleHead, m_tripleHead + WINDOW_SLOTS, WINDOW_EMPTY);
    std::fill(m_quadHead, m_quadHead + WINDOW_SLOTS, WINDOW_EMPTY);

    unsigned blockSymbols = std::min(sourceBytes, CMP_BLOCK_SYMBOLS);
    m_symbols = (uint16_t*)ALLOC(blockSymbols * sizeof(uint16_t));
    m_distances = (uint16_t*)ALLOC(blockSymbols * sizeof(uint16_t));
    m_deltas = nullptr;
    m_oldHead = m_oldPrevious = nullptr;
    if (!m_old) return;

    m_deltas = (int32_t*)ALLOC(blockSymbols * sizeof(int32_t));
    ASSERT(oldSourceBytes < MAX_ALLOC / sizeof(int32_t) - DELTA_SLOTS);
    m_oldHead = (int32_t*)ALLOC((DELTA_SLOTS + oldSourceBytes) * sizeof(int32_t));
    m_oldPrevious = m_oldHead + DELTA_SLOTS;
    std::fill(m_oldHead, m_oldHead + DELTA_SLOTS, DELTA_EMPTY);
    // Ascending order, so a chain lists the newest positions first.
    CRollingHash oldHash;
    oldHash.Init(oldSource, oldSourceBytes);
    for (unsigned p = 0; p + MIN_DELTA_LENGTH < oldSourceBytes; ++p) {
        uint32_t slot = oldHash.Hash(p, MIN_DELTA_LENGTH) & DELTA_HASH_MASK;
        m_oldPrevious[p] = m_oldHead[slot];
        m_oldHead[slot] = (int32_t)p;
        oldHash.Advance(p);
    }
}

CDictCoder::~CDictCoder() {
    FREE(m_slotCount);
    FREE(m_order);
    FREE(m_tripleHead);
    FREE(m_tripleLink);
    FREE(m_quadHead);
    FREE(m_quadLinks);
    FREE(m_symbols);
    FREE(m_distances);
    if (m_old) {
        FREE(m_deltas);
        FREE(m_oldHead);
    }
}

static inline uint16_t Load16(const uint8_t* at) {
    uint16_t value;
    std::memcpy(&value, at, 2);
    return value;
}

static inline uint32_t Triple(const uint8_t* at) {
    return at[0] | at[1] << 8 | at[2] << 16;
}

// A slot of the three or four byte chains.
static inline uint32_t BytesSlot(uint32_t bytes) {
    return (bytes * 0x9E3779B1u) >> 17;
}

// Nearest of the longest window matches at p (3 to 258 bytes), or 0.
unsigned CDictCoder::SearchWindow(unsigned p, int32_t* distance) const {
    if (p + MIN_LENGTH > m_sourceBytes) return 0;
    const uint8_t* data = m_source;
    const uint8_t* here = data + p;
    unsigned best = MIN_LENGTH - 1;
    unsigned spanLength = 0;
    unsigned limit = std::min(MAX_LENGTH, m_sourceBytes - p);
    const uint16_t slotCount = m_slotCount[m_hash.Hash(p, MIN_LENGTH) & WINDOW_HASH_MASK];
    // Where c stands in the rolling hash's chain, which holds every position whose first three bytes equal these.
    auto rank = [&](int32_t c) { return (unsigned)(uint16_t)(slotCount - m_order[c & WINDOW_HASH_MASK]); };
    const int64_t lowest = (int64_t)p - CMP_WINDOW_BYTES;
    // A walk along the rolling hash's chain stops before its candidate 64, 128 or 192 once best is longer than
    // WINDOW_GOOD_LENGTH, and always before candidate 256. A three-byte match never makes best that long, so
    // the longer matches are found along the chain of four bytes, checking the same stops.
    if (limit > MIN_LENGTH) {
        const uint32_t quad = ReadLe32(here);
        // Only a candidate that also matches the two bytes ending at best can be longer; best never reaches the end.
        uint16_t end = Load16(here + best - 1);
        unsigned lastRank = 0;
        // True when the walk is over.
        auto consider = [&](int32_t c) {
            const uint8_t* there = data + c;
            if (Load16(there + best - 1) != end || ReadLe32(there) != quad) return false;
            unsigned next = rank(c);
            if (next >= CHAIN_LIMIT || (best > WINDOW_GOOD_LENGTH && next / CHAIN_CHECK != lastRank / CHAIN_CHECK))
                return true;
            lastRank = next;
            unsigned length = ExtendMatch(there, here, 4, limit);
            if (length <= best) return false;
            best = spanLength = length;
            *distance = (int32_t)(p - c - 1);
            if (length == MAX_LENGTH || p + best >= m_sourceBytes) return true;
            end = Load16(here + best - 1);
            return false;
        };
        // Each anchor's link gives the next three candidates, and its fourth step the next anchor.
        int32_t c = m_quadHead[BytesSlot(quad)];
        int32_t anchor = c;
        uint64_t link = 0;
        for (unsigned i = 0, steps = 0; c >= lowest && ++steps <= WALK_LIMIT && !consider(c); i = (i + 1) % 4) {
            if (!i) {
                anchor = c;
                link = m_quadLinks[anchor & WINDOW_HASH_MASK];
                if (ReadLe32(data + c) == quad && rank(c) >= CHAIN_LIMIT - 1) break;
            }
            const unsigned back = (unsigned)(link >> (16 * i)) & 0xFFFF;
            if (!back) break;
            c = anchor - (int32_t)back;
        }
        if (spanLength) return spanLength;
    }
    // Else the nearest three-byte match, when it is among the first 255 of the rolling hash's chain.
    const uint32_t triple = Triple(here);
    unsigned steps = 0;
    for (int32_t c = m_tripleHead[BytesSlot(triple)]; c >= lowest && ++steps <= WALK_LIMIT;) {
        if (Triple(data + c) == triple) {
            if (rank(c) >= CHAIN_LIMIT) break;
            spanLength = MIN_LENGTH;
            *distance = (int32_t)(p - c - 1);
            break;
        }
        const unsigned back = m_tripleLink[c & WINDOW_HASH_MASK];
        if (!back) break;
        c -= (int32_t)back;
    }
    ASSERT(!spanLength || (spanLength >= MIN_LENGTH));
    return spanLength;
}

// Newest of the longest matches at p into the old source (6 to 261 bytes), or 0.
unsigned CDictCoder::SearchDelta(unsigned p, int32_t* oldPosition) const {
    if (p + MIN_DELTA_LENGTH > m_sourceBytes) return 0;
    const uint8_t* data = m_source;
    unsigned best = MIN_DELTA_LENGTH - 1;
    unsigned spanLength = 0;
    unsigned reach = std::min(m_oldBytes, m_sourceBytes);
    int32_t candidate = m_oldHead[m_hash.Hash(p, MIN_DELTA_LENGTH) & DELTA_HASH_MASK];
    for (unsigned k = 1; candidate != DELTA_EMPTY; ++k) {
        if (!(k % CHAIN_CHECK) && (best > DELTA_GOOD_LENGTH || k == CHAIN_LIMIT)) break;
        if (p + best >= m_sourceBytes) break;
        unsigned c = (unsigned)candidate;
        if (c + best < reach && m_old[c + best] == data[p + best] && !MemCmp(m_old + c, data + p, MIN_DELTA_LENGTH)) {
            unsigned limit = std::min({MAX_DELTA_LENGTH, m_oldBytes - c, m_sourceBytes - p});
            unsigned length = ExtendMatch(m_old + c, data + p, MIN_DELTA_LENGTH, limit);
            if (length > best) {
                best = spanLength = length;
                *oldPosition = candidate;
                if (length == MAX_DELTA_LENGTH) break;
            }
        }
        candidate = m_oldPrevious[c];
    }
    return spanLength;
}

// The last three positions are never inserted, so the one three bytes before the end is searched but not found.
void CDictCoder::InsertWindow(unsigned a) {
    if (a + MIN_LENGTH >= m_sourceBytes) return;
    const unsigned at = a & WINDOW_HASH_MASK;
    m_order[at] = m_slotCount[m_hash.Hash(a, MIN_LENGTH) & WINDOW_HASH_MASK]++;
    int32_t* head = &m_tripleHead[BytesSlot(Triple(m_source + a))];
    int64_t back = (int64_t)a - *head;
    m_tripleLink[at] = back <= CMP_WINDOW_BYTES ? (uint16_t)back : 0;
    *head = (int32_t)a;

    head = &m_quadHead[BytesSlot(ReadLe32(m_source + a))];
    // The previous position's link is read before this one's may replace it (when they lie a window apart).
    back = (int64_t)a - *head;
    uint64_t link = 0;
    if (back <= CMP_WINDOW_BYTES) {
        uint64_t before = m_quadLinks[*head & WINDOW_HASH_MASK];
        link = (uint64_t)back;
        for (unsigned i = 0; i < 3; ++i) {
            uint32_t step = (uint32_t)(before >> (16 * i)) & 0xFFFF;
            if (!step || back + step > CMP_WINDOW_BYTES) break;
            link |= (uint64_t)(back + step) << (16 * (i + 1));
        }
    }
    m_quadLinks[at] = link;
    *head = (int32_t)a;
    m_hash.Advance(a);
}

void CDictCoder::WriteLiteral(uint8_t byte) {
    m_symbols[m_symbolCount++] = byte;
    ++m_litLenFreq[byte];
    EndSymbol();
}

void CDictCoder::WriteMatch(const CMatch& match) {
    if (match.delta) {
        unsigned above = match.length - MIN_DELTA_LENGTH;
        m_symbols[m_symbolCount++] = (uint16_t)(2 * CMP_MATCH_RANGE + above);
        ++m_litLenFreq[CMP_LITLEN_DICT_SYMBOLS + s_codeLength.code[above]];
        ++m_distDeltaFreq[DeltaSymbol(match.value)];
        m_deltas[m_deltaCount++] = match.value;
        m_lastDeltaPosition = match.oldPosition;
    } else {
        unsigned above = match.length - MIN_LENGTH;
        m_symbols[m_symbolCount++] = (uint16_t)(CMP_MATCH_RANGE + above);
        ++m_litLenFreq[256 + s_codeLength.code[above]];
        ++m_distWindowFreq[DistanceCode((uint32_t)match.value)];
        m_distances[m_windowCount++] = (uint16_t)match.value;
    }
    EndSymbol();
}

// Blocks end at 65536 symbols, or earlier at a multiple of 4096 while matches come fast.
void CDictCoder::EndSymbol() {
    if (m_symbolCount % CMP_BLOCK_STEP) return;
    unsigned matches = m_windowCount + m_deltaCount;
    if (m_symbolCount == CMP_BLOCK_SYMBOLS || 2 * matches - m_recordedMatches >= BLOCK_MATCH_RATE) {
        WriteBlock();
    } else {
        m_recordedMatches = matches;
    }
}

void CDictCoder::WriteBlock() {
    if (!m_symbolCount) return;
    CBitWriterMsb* writer = m_writer;
    CHuffCode litLen[CMP_LITLEN_DELTA_SYMBOLS];
    CHuffCode window[CMP_WINDOW_SYMBOLS];
    CHuffCode delta[CMP_DELTA_SYMBOLS];
    HuffBuild(litLen, m_old ? CMP_LITLEN_DELTA_SYMBOLS : CMP_LITLEN_DICT_SYMBOLS, m_litLenFreq, writer);
    HuffBuild(window, CMP_WINDOW_SYMBOLS, m_distWindowFreq, writer);
    if (m_old) HuffBuild(delta, CMP_DELTA_SYMBOLS, m_distDeltaFreq, writer);

    unsigned totalCode = (m_symbolCount + CMP_BLOCK_STEP - 1) / CMP_BLOCK_STEP - 1;
    ASSERT(totalCode < 0x10);
    writer->Write(totalCode, 4);

    const uint16_t* distance = m_distances;
    const int32_t* deltaValue = m_deltas;
    for (unsigned i = 0; i < m_symbolCount; ++i) {
        unsigned symbol = m_symbols[i];
        if (symbol < 256) {
            HuffWriteSymbol(litLen, symbol, writer);
            continue;
        }
        unsigned above = symbol & (CMP_MATCH_RANGE - 1);
        unsigned lengthCode = s_codeLength.code[above];
        if (symbol < 2 * CMP_MATCH_RANGE) {
            HuffWriteSymbol(litLen, 256 + lengthCode, writer);
            writer->Write(above - s_baseLength[lengthCode], s_extraBitsLength[lengthCode]);
            uint32_t value = *distance++;
            unsigned code = DistanceCode(value);
            HuffWriteSymbol(window, code, writer);
            writer->Write(value - s_baseDistance.at[code], s_extraBitsDistance.at[code]);
        } else {
            HuffWriteSymbol(litLen, CMP_LITLEN_DICT_SYMBOLS + lengthCode, writer);
            writer->Write(above - s_baseLength[lengthCode], s_extraBitsLength[lengthCode]);
            int32_t value = *deltaValue++;
            unsigned code = DeltaSymbol(value);
            uint32_t magnitude = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
            HuffWriteSymbol(delta, code, writer);
            writer->Write(magnitude - s_baseDistance.at[code >> 1], s_extraBitsDistanceDelta.at[code]);
        }
    }

    m_symbolCount = m_windowCount = m_deltaCount = m_recordedMatches = 0;
    MemZero(m_litLenFreq, sizeof m_litLenFreq);
    MemZero(m_distWindowFreq, sizeof m_distWindowFreq);
    MemZero(m_distDeltaFreq, sizeof m_distDeltaFreq);
}

// Lazy matching: a match found at p waits one position, and gives way to a longer one found at p + 1.
void CDictCoder::Run() {
    const uint8_t* data = m_source;
    CMatch pending = {};
    int64_t cursor = 0; // where the decoder stands in the old source
    for (unsigned p = 0; p < m_sourceBytes;) {
        CMatch best = {};
        if (m_old) {
            best.length = SearchDelta(p, &best.oldPosition);
            best.delta = true;
        }
        int32_t distance;
        unsigned windowLength = SearchWindow(p, &distance);
        if (windowLength && windowLength >= best.length) best = {windowLength, false, distance, 0, 0};

        if (pending.length && pending.length >= best.length) {
            WriteMatch(pending);
            unsigned end = p - 1 + pending.length;
            for (unsigned a = p; a < end; ++a)
                InsertWindow(a);
            p = end;
            cursor = pending.nextCursor;
            pending.length = 0;
            // A block that cannot fit any more makes the result a plain copy; stop early.
            if (m_writer->Overflowed()) return;
            continue;
        }

        if (pending.length)
            WriteLiteral(data[p - 1]);
        else if (!best.length)
            WriteLiteral(data[p]);
        if (best.length) {
            if (best.delta) {
                best.value = (int32_t)(best.oldPosition - cursor);
                uint32_t behind = (uint32_t)(best.oldPosition - m_lastDeltaPosition);
                uint32_t ahead = (uint32_t)(m_lastDeltaPosition - best.oldPosition);
                bool follow = behind <= DELTA_FOLLOW_RANGE || ahead <= DELTA_FOLLOW_RANGE;
                best.nextCursor = (follow ? best.oldPosition : cursor) + best.length;
            } else {
                best.nextCursor = cursor + best.length;
            }
        }
        pending = best;
        InsertWindow(p);
        ++p;
        ++cursor;
        if (m_writer->Overflowed()) return;
    }
    WriteBlock();
}

void CompressDict(CBitWriterMsb* writer, const uint8_t* source, unsigned sourceBytes) {
    writer->Write(MIN_LENGTH - 1, 4);
    CDictCoder coder(writer, source, sourceBytes, nullptr, 0);
    coder.Run();
}

void CompressDelta(CBitWriterMsb* writer, const uint8_t* source, unsigned sourceBytes, const uint8_t* oldSource,
                   unsigned oldSourceBytes) {
    writer->Write(MIN_LENGTH - 1, 4);
    writer->Write(MIN_DELTA_LENGTH - 1, 4);
    CDictCoder coder(writer, source, sourceBytes, oldSource, oldSourceBytes);
    coder.Run();
}

} // namespace ICmp
