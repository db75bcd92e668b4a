// The Stripped height stream: per chunk a DC and escape range, a Huffman table, then 64 blocks of 4 x 4 samples,
// each 16 integer coefficients of a two-step inverse transform.
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Map/Terrain/TerrainLocal.h"

static int SignExtend16(unsigned value) {
    return (int)(int16_t)(uint16_t)value;
}

static void InverseStep(int a, int b, int e, int f, int out[4]) {
    out[0] = a - b - e;
    out[1] = a - b + e;
    out[2] = a + b - f;
    out[3] = a + b + f;
}

// Columns first, then rows; block row i lands in sample row i.
static void DecodeBlock(const int c[16], float* out) {
    int t[4][4];
    for (unsigned j = 0; j < 4; ++j) {
        int column[4];
        InverseStep(c[j], c[4 + j], c[8 + j], c[12 + j], column);
        for (unsigned i = 0; i < 4; ++i)
            t[i][j] = column[i];
    }
    for (unsigned i = 0; i < 4; ++i) {
        int row[4];
        InverseStep(t[i][0], t[i][1], t[i][2], t[i][3], row);
        for (unsigned j = 0; j < 4; ++j)
            out[i * CHUNK_SIZE + j] = (float)row[j];
    }
}

static bool DecodeChunk(TrnBitReader* reader, float* out) {
    int dcBase = SignExtend16(reader->Read(16));
    unsigned dcWidth = reader->Read(4) + 1;
    int escBase = SignExtend16(reader->Read(16));
    unsigned escWidth = reader->Read(4) + 1;
    reader->Align();
    TrnHuffmanCode code;
    if (!code.Read(reader, 8)) {
        code.symbols.Free();
        return false;
    }
    TrnHuffmanDecoder decoder;
    decoder.Build(&code);
    bool ok = true;
    for (unsigned block = 0; block < 64 && ok; ++block) {
        int c[16];
        ok = reader->HasData();
        if (!ok) break;
        c[0] = (int)reader->Read(dcWidth) + dcBase;
        for (unsigned i = 1; i < 16 && ok; ++i) {
            ok = reader->HasData();
            unsigned symbol = decoder.Decode(reader);
            c[i] = symbol == 1023 ? (int)reader->Read(escWidth) + escBase : (int)symbol - 512;
        }
        if (ok) DecodeBlock(c, out + (block / 8) * 4 * CHUNK_SIZE + (block % 8) * 4);
    }
    reader->Align();
    code.symbols.Free();
    return ok;
}

bool TrnCodecHeightDecode(TrnDims dims, const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* buffer) {
    ASSERT(dims.x % CHUNK_SIZE == 0);
    ASSERT(dims.y % CHUNK_SIZE == 0);
    unsigned start = buffer->Count();
    unsigned chunks = dims.x / CHUNK_SIZE * (dims.y / CHUNK_SIZE);
    buffer->SetCount(start + chunks * CHUNK_SAMPLES * 4);
    TrnBitReader reader;
    reader.Init(*cursor, (unsigned)(end - *cursor));
    float chunk[CHUNK_SAMPLES];
    for (unsigned i = 0; i < chunks; ++i) {
        if (!DecodeChunk(&reader, chunk)) return false;
        MemCopy(buffer->Ptr() + start + (size_t)i * sizeof chunk, chunk, sizeof chunk);
    }
    reader.Align();
    // The reader gives zero bits past the data: a stream that needs them is cut short, and the cursor stays inside.
    if (reader.BytesUsed() > (size_t)(end - *cursor)) return false;
    *cursor += reader.BytesUsed();
    return true;
}
