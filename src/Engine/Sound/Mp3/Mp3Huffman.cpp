#include "Base/Rtl/Mem.h"
#include "Engine/Sound/Mp3/Mp3Local.h"

namespace IMp3 {

namespace {

void BuildLookup(const HuffCodeList& list, bool count1, HuffLookup* lookup) {
    HuffNode* tree = (HuffNode*)ALLOC(HUFF_TREE_NODES * sizeof(HuffNode));
    for (int n = 0; n < HUFF_TREE_NODES; ++n)
        tree[n] = {{0, 0}, -1, -1};
    int nextNode = 1;
    for (int i = 0; i < list.size * (count1 ? 1 : list.size); ++i) {
        int x = count1 ? i : i / list.size;
        int y = count1 ? i : i % list.size;
        int length = list.lengths[i];
        unsigned code = list.codes[i];
        int node = 0;
        for (int b = length - 1; b >= 0; --b) {
            int bit = (code >> b) & 1;
            if (!tree[node].child[bit]) tree[node].child[bit] = (int16_t)nextNode++;
            node = tree[node].child[bit];
            if (b == length - 8) {
                // The first 8 bits of a longer code.
                lookup->length[code >> b] = (uint8_t)length;
                lookup->node[code >> b] = (uint16_t)node;
            }
        }
        tree[node].x = (int16_t)x;
        tree[node].y = (int16_t)y;
        if (length <= 8) {
            unsigned first = code << (8 - length);
            for (unsigned fill = 0; fill < 1u << (8 - length); ++fill) {
                lookup->value[first + fill] = (uint8_t)(count1 ? i : y * 16 + x);
                lookup->length[first + fill] = (uint8_t)length;
            }
        }
    }
    lookup->tree = tree;
}

// The 32 bits at the position, first bit highest; at least 25 of them are the stream's.
inline uint32_t Peek32(const uint8_t* bytes, int bitPos) {
    const uint8_t* p = bytes + (bitPos >> 3);
    return ((uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]) << (bitPos & 7);
}

// One code at the top of word, whose first 8 bits index the direct table: x and y (count1 tables: the quadruple
// in x); returns its length.
inline int DecodeCode(const HuffLookup& lookup, unsigned first, uint32_t word, int* x, int* y) {
    int length = lookup.length[first];
    if (length <= 8) {
        *x = lookup.value[first] & 15;
        *y = lookup.value[first] >> 4;
        return length;
    }
    // Every list is a complete prefix code, so the walk ends at a leaf within its 19 bits.
    const HuffNode* tree = lookup.tree;
    int node = lookup.node[first];
    int used = 8;
    while (tree[node].x < 0) {
        node = tree[node].child[(word >> (31 - used)) & 1];
        ++used;
    }
    *x = tree[node].x;
    *y = tree[node].y;
    return used;
}

// A value's sign from the top of word, consumed.
inline int TakeSign(int v, uint32_t* word, int* used) {
    if (!v) return 0;
    int negative = (int)(*word >> 31);
    *word <<= 1;
    ++*used;
    return v | negative * SIGN_BIT;
}

inline int ReadValue(const uint8_t* bytes, int* bitPos, int v, int linbits) {
    if (v == 15 && linbits) v += (int)Mp3GetBits(bytes, bitPos, linbits);
    if (v && Mp3GetBits(bytes, bitPos, 1)) v |= SIGN_BIT;
    return v;
}

} // namespace

void HuffmanStartup() {
    for (int t = 1; t < 34; ++t)
        BuildLookup(kHuffCodes[t], t >= 32, &s_mp3.huff[t]);
}

void HuffmanShutdown() {
    for (HuffLookup& lookup : s_mp3.huff) {
        if (lookup.tree) MemFree(lookup.tree);
        lookup.tree = nullptr;
    }
}

void Mp3HuffmanDecode(Mp3Stream* mp, int granule, int channel, int16_t* values) {
    Mp3Granule& g = mp->gr[granule][channel];
    int16_t* out = values + channel * VALUE_SLOTS;
    const uint8_t* bytes = mp->reservoir;
    int part2Start = mp->reservoirBitPos;
    if (mp->hdr.id)
        Mp3ReadScaleFactors(mp, granule, channel);
    else
        Mp3ReadScaleFactorsLsf(mp, granule, channel);
    int bitPos = mp->reservoirBitPos;
    int end = part2Start + g.part23Length;

    // Pairs past line 576 would be dropped, and count1 would not follow them: they are not read.
    int bv = g.bigValues * 2 < LINES ? g.bigValues * 2 : LINES;
    const uint16_t* longEdge = kBandLong[BandRow(mp)];
    int regionEnd[3];
    if (IsShort(g) && !g.mixedBlock) {
        regionEnd[0] = 3 * kBandShort[BandRow(mp)][3];
        regionEnd[1] = bv;
    } else if (g.windowSwitching) {
        regionEnd[0] = longEdge[8];
        regionEnd[1] = bv;
    } else {
        // Damaged streams may name edges past the table's last one.
        int r1 = g.region0Count + g.region1Count + 2;
        regionEnd[0] = longEdge[g.region0Count + 1];
        regionEnd[1] = longEdge[r1 < 22 ? r1 : 22];
    }
    regionEnd[2] = bv;
    int line = 0;
    for (int region = 0; region < 3; ++region) {
        int stop = regionEnd[region] < bv ? regionEnd[region] : bv;
        if (stop < line) stop = line;
        int t = g.tableSelect[region];
        const HuffLookup& lookup = s_mp3.huff[t];
        if (!lookup.tree) {
            for (; line < stop; ++line)
                out[line] = 0;
            continue;
        }
        int linbits = kHuffLinbits[t];
        while (line < stop) {
            int x, y;
            uint32_t word = Peek32(bytes, bitPos);
            int used = DecodeCode(lookup, Mp3PeekByte(bytes, bitPos), word, &x, &y);
            if (linbits && (x == 15 || y == 15)) {
                bitPos += used;
                out[line++] = (int16_t)ReadValue(bytes, &bitPos, x, linbits);
                out[line++] = (int16_t)ReadValue(bytes, &bitPos, y, linbits);
                continue;
            }
            // A code of up to 19 bits and two signs lie within the word.
            word <<= used;
            out[line++] = (int16_t)TakeSign(x, &word, &used);
            out[line++] = (int16_t)TakeSign(y, &word, &used);
            bitPos += used;
        }
    }

    const HuffLookup& count1 = s_mp3.huff[32 + g.count1TableSelect];
    while (line < LINES && bitPos < end) {
        int q, unused;
        uint32_t word = Peek32(bytes, bitPos);
        int used = DecodeCode(count1, Mp3PeekByte(bytes, bitPos), word, &q, &unused);
        word <<= used;
        for (int bit = 3; bit >= 0; --bit)
            out[line++] = (int16_t)TakeSign((q >> bit) & 1, &word, &used);
        bitPos += used;
    }
    // A quadruple may end at 578; what lies past 576 is not a line.
    if (line > LINES) line = LINES;
    for (int i = line; i < LINES; ++i)
        out[i] = 0;
    mp->reservoirBitPos = end;
    mp->decodedLines[channel] = line;
    mp->zeroLines[channel] = LINES - line;
}

} // namespace IMp3
