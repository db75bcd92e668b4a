// Inside the texture-file codec: the file's fields, the coverage sets of a level, the bit stream and the
// rebuilding passes that reader and writer share.
#pragma once
#include "Engine/Gr/Img/ImgDxtLocal.h"
#include "Engine/Gr/Img/ImgFileLocal.h"

namespace IImgAtex {

constexpr uint32_t MAGIC_ATEX = 0x58455441; // "ATEX"
constexpr uint32_t MAGIC_ATTX = 0x58545441; // "ATTX"
constexpr unsigned HEADER_BYTES = 12;
constexpr unsigned RECORD_BYTES = 8; // u32 bytes, u32 flags
constexpr unsigned MIN_PROBE_BYTES = 20;

// Rebuilding passes, in the order they run.
enum : uint32_t {
    PASS_TRANSPARENT = 0x01,  // DXT1 blocks with every texel transparent
    PASS_EXPLICIT = 0x02,     // explicit alpha blocks of one value
    PASS_INTERPOLATED = 0x04, // interpolated alpha blocks of one index
    PASS_SOLID = 0x08,        // colour blocks of one index
    PASS_TERRAIN = 0x10,      // border blocks of the tiles of a terrain texture
    FLAGS_LIMIT = 0x20,
};

// Terrain textures are 256 x 256: 64 x 64 blocks in tiles of 32; blocks 0, 1, 30 and 31 of a tile row or column
// are mirrored copies of blocks 3, 2, 29 and 28.
constexpr uint32_t TERRAIN_BORDERS = 0xC0000003;
constexpr unsigned TERRAIN_SIDE = 256;
inline bool IsBorder(unsigned blockIndex) {
    return (1u << (blockIndex & 31)) & TERRAIN_BORDERS;
}
inline bool IsTerrainLevel(GrFormat format, ImgDims levelDims) {
    return levelDims.x == TERRAIN_SIDE && levelDims.y == TERRAIN_SIDE &&
           (format == GR_FORMAT_DXT2 || format == GR_FORMAT_DXT3);
}

inline bool HasAlphaBlock(GrFormat format) {
    return format != GR_FORMAT_DXT1;
}
inline bool HasColorBlock(GrFormat format) {
    return format != GR_FORMAT_DXTA;
}
// Where the colour half lies in a block.
inline unsigned ColorOffset(GrFormat format) {
    return format == GR_FORMAT_DXT1 ? 0 : IImgDxt::HALF_BYTES;
}

// One level's blocks, row by row.
struct CLevel {
    GrFormat format;
    ImgDims dims; // of this level, in pixels
    unsigned columns, rows, count;
    unsigned blockBytes;
    uint8_t* blocks;

    CLevel(GrFormat levelFormat, ImgDims imageDims, unsigned level, uint8_t* bits);
    uint8_t* Block(unsigned index) const { return blocks + (size_t)index * blockBytes; }
    uint8_t* Alpha(unsigned index) const { return Block(index); }
    uint8_t* Color(unsigned index) const { return Block(index) + ColorOffset(format); }
};

// One bit per block; the words are allocated once per file and reused for every level.
class CCoverage {
public:
    void Clear(unsigned blocks) {
        m_words.SetCount((blocks + 31) / 32);
        std::memset(m_words.Ptr(), 0, m_words.Count() * sizeof(uint32_t));
    }
    void Set(unsigned index) { m_words[index / 32] |= 1u << (index % 32); }
    bool Test(unsigned index) const { return m_words[index / 32] >> (index % 32) & 1; }

private:
    TArray<uint32_t> m_words;
};

// Marks the terrain border blocks in both sets.
void MarkTerrain(const CLevel& level, CCoverage* alpha, CCoverage* colour);

// Which set a pass covers: passes over alpha blocks skip the blocks already in the alpha set, the others those
// in the colour set.
inline bool CoversAlpha(uint32_t pass) {
    return pass == PASS_EXPLICIT || pass == PASS_INTERPOLATED;
}
// Whether a pass applies to a format.
bool PassApplies(uint32_t pass, GrFormat format);
// Bits of the header value and whether the pass has three symbols (0, 1 and the header value).
unsigned HeaderBits(uint32_t pass);
inline bool HasThreeSymbols(uint32_t pass) {
    return pass == PASS_EXPLICIT || pass == PASS_INTERPOLATED;
}

// Runs are 1 to 18 blocks: 1 is "1", 18 is "01", L from 2 to 17 is "00" then 17 - L in 4 bits.
constexpr unsigned MAX_RUN = 18;
inline unsigned RunCodeBits(unsigned length) {
    return length == 1 ? 1 : length == MAX_RUN ? 2 : 6;
}
inline unsigned SymbolBits(uint32_t pass, unsigned symbol) {
    return HasThreeSymbols(pass) && symbol ? 2 : 1;
}

// The rebuilt block of a symbol (1 or 2) with the pass's header value.
void Rebuild(uint32_t pass, const CLevel& level, unsigned index, unsigned symbol, uint32_t header);

} // namespace IImgAtex
