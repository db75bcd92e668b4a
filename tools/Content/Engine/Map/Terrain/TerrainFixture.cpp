/*
 * Produces terrain chunks from a fixture's dimensions, height and tile functions and lists, and
 * expands them for comparison. Heights are rounded so that the integer transform loses nothing.
 * Then PutChunkHeights transforms each 32 x 32 chunk in 4 x 4 blocks and writes the coefficients
 * as a Huffman-coded bit stream. Stripped joins that stream with the other tagged sections.
 * MapFile wraps the result in a whole map, while Bloated hands it straight to the terrain
 * expansion; both take their rectangle from Rect.
 */
#include "Engine/Map/Terrain/TerrainFixture.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <queue>

namespace TerrainFixtureFile {

// Inverse of the decoder's step (a, b, e, f) -> (a - b - e, a - b + e, a + b - f, a + b + f); exact for values
// that are multiples of 4.
void Forward(const int o[4], int out[4]) {
    // The heights 0, 16, 32, 48 give 24, 16, 8, 8, and the decoder's step turns these back: 24 -
    // 16 - 8 = 0, 24 - 16 + 8 = 16, 24 + 16 - 8 = 32, 24 + 16 + 8 = 48.
    out[0] = (o[0] + o[1] + o[2] + o[3]) / 4;
    out[1] = (o[2] + o[3] - o[0] - o[1]) / 4;
    out[2] = (o[1] - o[0]) / 2;
    out[3] = (o[3] - o[2]) / 2;
}

// Rows first, then columns: the decoder undoes columns first.
void EncodeBlock(const int h[4][4], int c[16]) {
    // After both passes c[0] is the mean of the 16 heights and the rest are differences, so a flat
    // block at 160 gives 160 and fifteen zeros.
    int t[4][4];
    for (unsigned i = 0; i < 4; ++i)
        Forward(h[i], t[i]);
    for (unsigned j = 0; j < 4; ++j) {
        int column[4] = {t[0][j], t[1][j], t[2][j], t[3][j]}, out[4];
        Forward(column, out);
        for (unsigned i = 0; i < 4; ++i)
            c[4 * i + j] = out[i];
    }
}

unsigned BitsFor(unsigned range) {
    // At least one bit, even for a range of 0; 255 needs 8 and 256 needs 9. The limit is tested
    // before the shift because shifting a 32-bit value by 32 is undefined.
    unsigned bits = 1;
    while (bits < 32 && (range >> bits))
        ++bits;
    return bits;
}

// Code lengths of a Huffman code over the symbols' frequencies (one symbol gets length 1).
std::map<unsigned, unsigned> CodeLengths(const std::map<unsigned, unsigned>& frequency) {
    std::map<unsigned, unsigned> lengths;
    // A lone symbol would never be merged below and would be left without a length.
    if (frequency.size() == 1) {
        lengths[frequency.begin()->first] = 1;
        return lengths;
    }
    struct Node {
        uint64_t weight;
        std::vector<unsigned> symbols;
    };
    // priority_queue puts the largest on top, so the reversed comparison brings up the lightest
    // node.
    auto later = [](const Node& a, const Node& b) { return a.weight > b.weight; };
    std::priority_queue<Node, std::vector<Node>, decltype(later)> queue(later);
    for (auto [symbol, count] : frequency)
        queue.push({count, {symbol}});
    while (queue.size() > 1) {
        Node a = queue.top();
        queue.pop();
        Node b = queue.top();
        queue.pop();
        // A merge puts both groups one level deeper, which adds a bit to each of their symbols.
        // Frequencies 1, 1 and 2 end with lengths 2, 2 and 1.
        for (unsigned s : a.symbols)
            ++lengths[s];
        for (unsigned s : b.symbols)
            ++lengths[s];
        a.symbols.insert(a.symbols.end(), b.symbols.begin(), b.symbols.end());
        queue.push({a.weight + b.weight, a.symbols});
    }
    return lengths;
}

int Quantise(float value) {
    // Multiples of 16, because the two passes of the transform can each divide by 4: the first
    // leaves multiples of 4, which the second still divides exactly. Halves round away from zero,
    // so 24 becomes 32 and -24 becomes -32.
    return 16 * (int)std::lround(value / 16);
}

} // namespace TerrainFixtureFile

using namespace TerrainFixtureFile;

void TerrainBitWriter::Put(unsigned bits, uint32_t value) {
    // The highest bit goes first, into the top of the byte. Putting 5 in three bits gives 0xA0,
    // and 3 in two more bits makes it 0xB8.
    for (unsigned i = bits; i-- > 0;) {
        if (!m_used) bytes.push_back(0);
        if (value >> i & 1) bytes.back() |= (uint8_t)(0x80 >> m_used);
        m_used = (m_used + 1) & 7;
    }
}

void TerrainBitWriter::Align() {
    // Nothing is written here: the unused bits are zero already, and the next Put starts a new
    // byte. On a byte boundary this changes nothing.
    m_used = 0;
}

std::vector<uint8_t> TerrainPackList(const std::vector<uint8_t>& values, unsigned width) {
    TerrainBitWriter writer;
    writer.Put(8, (uint32_t)values.size());
    // An empty list is the count byte alone, without a width. Otherwise three values of width 2
    // take 8 + 3 + 6 = 17 bits, so 3 bytes.
    if (values.empty()) return writer.bytes;
    writer.Put(3, width);
    for (uint8_t value : values)
        writer.Put(width, value);
    return writer.bytes;
}

std::vector<float> TerrainFixture::Heights() const {
    std::vector<float> heights((size_t)dims.x * dims.y);
    for (unsigned y = 0; y < dims.y; ++y)
        for (unsigned x = 0; x < dims.x; ++x)
            heights[(size_t)y * dims.x + x] = (float)Quantise(height(x, y));
    return heights;
}

void TerrainFixture::Rect(float rect[4]) const {
    rect[0] = -3072;
    rect[1] = -3072;
    rect[2] = rect[0] + (float)(dims.x * XY_DIST);
    rect[3] = rect[1] + (float)(dims.y * XY_DIST);
}

static void PutChunkHeights(const std::vector<float>& heights, TrnDims dims, unsigned cx, unsigned cy,
                            TerrainBitWriter* out) {
    std::vector<std::vector<int>> blocks;
    for (unsigned by = 0; by < 8; ++by) {
        for (unsigned bx = 0; bx < 8; ++bx) {
            int h[4][4];
            for (unsigned i = 0; i < 4; ++i)
                for (unsigned j = 0; j < 4; ++j)
                    h[i][j] = (int)heights[(size_t)(cy * 32 + by * 4 + i) * dims.x + cx * 32 + bx * 4 + j];
            std::vector<int> c(16);
            EncodeBlock(h, c.data());
            blocks.push_back(c);
        }
    }
    int dcLow = INT32_MAX, dcHigh = INT32_MIN, escLow = INT32_MAX, escHigh = INT32_MIN;
    std::map<unsigned, unsigned> frequency;
    for (const std::vector<int>& c : blocks) {
        dcLow = std::min(dcLow, c[0]);
        dcHigh = std::max(dcHigh, c[0]);
        for (unsigned i = 1; i < 16; ++i) {
            // Coefficients from -512 to 510 become symbols 0 to 1022. Symbol 1023 marks one
            // outside that range, whose value follows the code.
            bool escape = c[i] < -512 || c[i] > 510;
            ++frequency[escape ? 1023u : (unsigned)(c[i] + 512)];
            if (escape) escLow = std::min(escLow, c[i]), escHigh = std::max(escHigh, c[i]);
        }
    }
    // Without escapes the limits still hold their starting values, and their difference would be
    // meaningless. Zeros give the smallest width.
    if (escLow > escHigh) escLow = escHigh = 0;
    unsigned dcWidth = BitsFor((unsigned)(dcHigh - dcLow)), escWidth = BitsFor((unsigned)(escHigh - escLow));
    out->Put(16, (uint16_t)dcLow);
    out->Put(4, dcWidth - 1);
    out->Put(16, (uint16_t)escLow);
    out->Put(4, escWidth - 1);
    out->Align();
    std::map<unsigned, unsigned> lengths = CodeLengths(frequency);
    // Indexed by code length, 1 to 18. A chunk has 64 x 15 = 960 coded coefficients, too few for a
    // Huffman code to grow longer than that.
    unsigned counts[19] = {};
    unsigned maxCount = 0;
    for (auto [symbol, length] : lengths)
        maxCount = std::max(maxCount, ++counts[length]);
    unsigned countWidth = BitsFor(maxCount);
    out->Put(8, countWidth - 1);
    for (unsigned length = 1; length <= 18; ++length)
        out->Put(countWidth, counts[length]);
    // Canonical codes: by length, then in list order (here by symbol).
    std::map<unsigned, std::pair<unsigned, unsigned>> codes; // symbol -> code, length
    unsigned code = 0;
    // The codes follow from the counts and the symbol order, so they are not stored. If symbols 5,
    // 6 and 7 have lengths 2, 2 and 1, then 7 gets 0, 5 gets 10 and 6 gets 11.
    for (unsigned length = 1; length <= 18; ++length) {
        for (auto [symbol, symbolLength] : lengths) {
            if (symbolLength != length) continue;
            out->Put(10, symbol);
            codes[symbol] = {code++, length};
        }
        code <<= 1;
    }
    for (const std::vector<int>& c : blocks) {
        out->Put(dcWidth, (uint32_t)(c[0] - dcLow));
        for (unsigned i = 1; i < 16; ++i) {
            // Has to be the same test as in the counting pass, or the lookup meets a symbol that
            // has no code.
            bool escape = c[i] < -512 || c[i] > 510;
            auto [symbolCode, length] = codes[escape ? 1023u : (unsigned)(c[i] + 512)];
            out->Put(length, symbolCode);
            if (escape) out->Put(escWidth, (uint32_t)(c[i] - escLow));
        }
    }
    out->Align();
}

static void PutU32(MapBytes* out, uint32_t value) {
    MapPutU32(out, value);
}

MapBytes TerrainFixture::Stripped() const {
    MapBytes out;
    PutU32(&out, TRN_DATA_SIGNATURE);
    out.push_back(17);
    out.push_back(0);
    // Both dimensions must be multiples of 32 and not zero, since they are stored as chunks less
    // one: 64 x 96 points give 1 in the top byte and 2 in the one below. radiusChunks has to stay
    // under 64 to keep clear of the next field.
    PutU32(&out, radiusChunks | 2u << 6 | XY_DIST << 8 | (dims.y / 32 - 1) << 16 | (dims.x / 32 - 1) << 24);
    out.push_back(elevation);
    MapPutU16(&out, baseColor);
    out.push_back(ambient);
    out.push_back(diffuse);
    out.push_back(1);
    std::vector<float> heights = Heights();
    // All chunks share one stream, and each ends on a byte boundary, so the bytes can be appended
    // as they are.
    TerrainBitWriter stream;
    for (unsigned cy = 0; cy < dims.y / 32; ++cy)
        for (unsigned cx = 0; cx < dims.x / 32; ++cx)
            PutChunkHeights(heights, dims, cx, cy, &stream);
    out.insert(out.end(), stream.bytes.begin(), stream.bytes.end());
    out.push_back(2);
    // Tiles go chunk by chunk, not row by row over the map: on a map at least 64 wide, tile (33,
    // 0) is number 1025.
    for (unsigned cy = 0; cy < dims.y / 32; ++cy)
        for (unsigned cx = 0; cx < dims.x / 32; ++cx)
            for (unsigned y = 0; y < 32; ++y)
                for (unsigned x = 0; x < 32; ++x)
                    out.push_back(tileId(cx * 32 + x, cy * 32 + y));
    for (auto [tag, list] : {std::pair{4, &tileTypes}, std::pair{5, &tileFlags}}) {
        out.push_back((uint8_t)tag);
        // One width serves the whole list, wide enough for its largest value.
        unsigned width = 1;
        for (uint8_t value : *list)
            width = std::max(width, BitsFor(value));
        std::vector<uint8_t> packed = TerrainPackList(*list, width);
        out.insert(out.end(), packed.begin(), packed.end());
    }
    out.push_back(3);
    // One byte for every four points, in a pattern that varies and wraps at 256.
    for (unsigned i = 0; i < dims.x * dims.y / 4; ++i)
        out.push_back((uint8_t)(i * 7));
    if (!shadows.empty()) {
        out.push_back(7);
        for (const std::vector<uint8_t>& bitmap : shadows) {
            std::vector<uint8_t> code(SHADOW_BYTES * 2);
            unsigned bytes =
                TrnShadowEncodeMap(bitmap.data(), SHADOW_BITS, SHADOW_STRIDE, SHADOW_BITS, code.data(), &*code.end());
            // The encoded size comes first because it differs between bitmaps. The opening
            // SHADOW_MASK_BYTES of the bitmap follow unencoded.
            PutU32(&out, bytes);
            out.insert(out.end(), code.begin(), code.begin() + bytes);
            for (unsigned i = 0; i < SHADOW_MASK_BYTES; ++i)
                out.push_back(bitmap[i]);
        }
    }
    if (shiny) {
        out.push_back(3);
        out.push_back(0);
        for (float value : {2.0f, -50.0f, 0.25f, 0.75f})
            MapPutF32(&out, value);
    }
    out.push_back(255);
    return out;
}

MapBytes TerrainFixture::MapFile() const {
    float rect[4];
    Rect(rect);
    // The stage must be the Stripped one, as it goes into the chunk ids and the terrain data is in
    // that form.
    MapFileWriter writer(MAP_STAGE_STRIP);
    writer.Chunk(MAP_CHUNK_HEADER, MapHeaderBytes());
    writer.Chunk(MAP_CHUNK_PARAMS, MapParamsBytes(rect[0], rect[1], rect[2], rect[3]));
    writer.Chunk(MAP_CHUNK_TERRAIN, Stripped());
    return writer.Save();
}

MapBloatState TerrainFixture::BloatState() const {
    MapBloatState state{};
    float rect[4];
    Rect(rect);
    state.params.left = rect[0];
    state.params.top = rect[1];
    state.params.right = rect[2];
    state.params.bottom = rect[3];
    return state;
}

MapBytes TerrainFixture::Bloated() const {
    MapBloatState state = BloatState();
    MapBytes stripped = Stripped();
    MsProgress progress;
    MsProgressInit(&progress, nullptr, 0);
    TArray<uint8_t> buffer;
    MapBytes out;
    // The result is copied out before the buffer is freed. When the expansion fails, out stays
    // empty and both releases below still run.
    if (TrnBloat(&state, (unsigned)stripped.size(), stripped.data(), &progress, &buffer))
        out.assign(buffer.Ptr(), buffer.Term());
    buffer.Free();
    progress.m_tasks.Free();
    return out;
}
