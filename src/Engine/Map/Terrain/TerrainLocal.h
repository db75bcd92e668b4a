// The terrain's own records: its codecs, the map store of heights, tiles and shadows, the terrain record and the
// process-wide settings that outlive every map.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Random.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/Terrain/Terrain.h"

constexpr unsigned CHUNK_SIZE = 32;
constexpr unsigned CHUNK_SAMPLES = CHUNK_SIZE * CHUNK_SIZE;
constexpr unsigned XY_DIST = 96;
constexpr unsigned TRN_MAX_SAMPLES = 0x1000000;
constexpr unsigned TRN_MAX_DIMS = 4096;
constexpr uint32_t TRN_DATA_SIGNATURE = 0x87821134;
constexpr uint32_t TRN_DATA_VERSION = 17;
constexpr unsigned TRN_HEADER_BYTES = 26;
constexpr unsigned TRN_SHINY_BYTES = 17;
constexpr unsigned MAP_TILE_MAX_COUNT = 63;
constexpr uint32_t TRN_LAYER_EMPTY = 0xFFFF0000; // and above
constexpr unsigned TERRAIN_TYPE_CLIENT = 0;
// The work a query spends at a time to bring a chunk's triangulation up to date.
constexpr unsigned TRN_QUERY_BUDGET = 3;
constexpr uint32_t TRN_FLAG_SHINY_NAME = 0x8;
constexpr uint32_t TRN_FLAG_ALT_MATERIAL = 0x20;
constexpr uint32_t TRN_TILE_FLAG_MASK = 0x7f;
constexpr unsigned MAP_PREF_TEX_QUALITY_TERM = 5;
constexpr unsigned MAP_TERRAIN_BUDGETS = 3;
constexpr unsigned MAP_PREF_REFLECTIONS_TERM = 4;
// A chunk's shadow bitmap: 8 x 8 bits per sample and a border of 8 bits on every side.
constexpr unsigned SHADOW_BITS = 272;
constexpr unsigned SHADOW_STRIDE = SHADOW_BITS / 8;
constexpr unsigned SHADOW_BYTES = SHADOW_STRIDE * SHADOW_BITS;
constexpr unsigned SHADOW_MASK_BYTES = CHUNK_SAMPLES / 8;
constexpr unsigned CHUNK_SIZE_LOG2 = 5;
constexpr unsigned DIRECTIONS = 4;
constexpr unsigned BOX_SPLIT_NODES = 341; // nodes of size 2 and more
constexpr unsigned BOX_NODES = 1365;      // with the size-1 nodes
constexpr unsigned TRI_COUNT = 4094;      // triangles of a 32 x 32 box
constexpr unsigned CHUNK_VERTICES = (CHUNK_SIZE + 1) * (CHUNK_SIZE + 1);
constexpr unsigned FULL_VERTICES = 4 * CHUNK_SAMPLES;
constexpr unsigned BOX_MAP_BYTES = 684;
constexpr unsigned BOX_TRI_BYTE = 172;
constexpr uint32_t FVF_SHARED = 0x105;
constexpr uint32_t FVF_FULL = 0xF05;
constexpr unsigned SHARED_FLOATS = 8;
constexpr unsigned FULL_FLOATS = 14;
enum : uint32_t {
    CHUNK_FLAG_DETAIL_PENDING = 0x1,
    CHUNK_FLAG_AWAITING_TRIANGULATION = 0x2,
    CHUNK_FLAG_AWAITING_MODELING = 0x4,
    CHUNK_FLAG_AWAITING_INSTALL = 0x8,
    CHUNK_FLAG_BUILT = 0x10,
    CHUNK_FLAG_BUILD_PHASE1 = 0x20,
    CHUNK_FLAG_LIGHTING = 0x40,
    CHUNK_FLAG_TEXTURING = 0x80,
    CHUNK_FLAG_DESTROYED = 0x100,
    CHUNK_FLAG_NEEDS_FIELDS = 0x200,
    CHUNK_FLAG_MODEL_FULL = 0x400,
    CHUNK_FLAG_UNTRIANGULATED = 0x800,
    CHUNK_FLAG_INSTALLED_NEW = 0x1000,
    CHUNK_FLAG_FULL_DETAIL = 0x2000,
    CHUNK_FLAG_FULL_BOXES = 0x4000,
    CHUNK_FLAG_GEOSET_FULL = 0x8000,
    CHUNK_FLAG_MATERIAL_FULL = 0x10000,
    CHUNK_FLAG_BUILD_QUEUED = 0x20000,
    CHUNK_FLAG_LIGHT_QUEUED = 0x40000,
    CHUNK_FLAG_PREDECIMATE_QUEUED = 0x80000,
    CHUNK_FLAG_TEXTURE_QUEUED = 0x100000,
};
enum : unsigned {
    EDGE_VERTICAL = 0x10,
    EDGE_HORIZONTAL = 0x20,
    EDGE_LEFT = 17,
    EDGE_RIGHT = 18,
    EDGE_TOP = 36,
    EDGE_BOTTOM = 40,
};
enum : unsigned {
    TASK_BUILD,
    TASK_PREDECIMATE,
    TASK_DECIMATE,
    TASK_LIGHT,
    TASK_TEXTURE,
    TASK_NONE,
    TASKS = TASK_NONE,
};
enum : unsigned {
    UPDATE_FLAG_NEAR_UNBUILT = 0x1,
    UPDATE_FLAG_TASKS_DISABLED = 0x2,
    UPDATE_FLAG_REEVALUATE = 0x4,
    UPDATE_FLAG_SKIPPED_RUN = 0x8,
};

// Reads bytes most significant bit first; past the end it reads zero bits.
class TrnBitReader {
public:
    void Init(const uint8_t* data, unsigned bytes);
    // Inline: the height decoder calls them for every coefficient.
    unsigned Peek(unsigned bitCount) const {
        ASSERT(bitCount && bitCount < 32);
        return (unsigned)(m_window >> (64 - bitCount));
    }
    void Skip(unsigned bitCount) {
        ASSERT_TEXT(bitCount < 8 * sizeof(uint32_t), "bitCount < 8 * sizeof(dword)");
        m_window <<= bitCount;
        m_windowBits -= bitCount;
        m_consumed += bitCount;
        if (m_windowBits <= 32) Refill();
    }
    unsigned Read(unsigned bitCount) {
        ASSERT(bitCount);
        unsigned value = Peek(bitCount);
        Skip(bitCount);
        return value;
    }
    // Whether bits from the data are left.
    bool HasData() const { return m_consumed < m_dataBits; }
    void Align() { Skip((unsigned)(-m_consumed & 7)); }
    unsigned BytesUsed() const { return (unsigned)((m_consumed + 7) / 8); }

private:
    void Refill();
    const uint8_t* m_cursor;
    const uint8_t* m_end;
    uint64_t m_window; // the next bits, the first in the top bit; at least 32 after every call
    unsigned m_windowBits;
    uint64_t m_consumed;
    uint64_t m_dataBits;
};

// Writes most significant bit first into a buffer of known end; bytes past the end are dropped.
class TrnBitWriter {
public:
    void Init(uint8_t* data, uint8_t* end);
    void Write(unsigned bitCount, uint32_t value);
    void Flush();

private:
    void Store(unsigned bytes);
    uint8_t* m_cursor;
    uint8_t* m_end;
    uint32_t m_accum;
    unsigned m_free;
};

constexpr unsigned TRN_HUFFMAN_SYMBOLS = 1024;
constexpr unsigned TRN_HUFFMAN_MAX_LENGTH = 18;
struct TrnHuffmanCode {
    unsigned counts[TRN_HUFFMAN_MAX_LENGTH + 1]; // symbols of each code length
    TArray<uint16_t> symbols;                    // by code length, then in list order
    // False for a table the decoder cannot take: a count width above 31, more than 1024 symbols, more codes than
    // the lengths have room for, or no data left after the counts.
    bool Read(TrnBitReader* reader, unsigned countWidthBits);
};
struct TrnHuffmanDecoder {
    uint16_t prefix[256]; // symbol << 5 | code length, for codes of up to 8 bits
    unsigned firstIndex[TRN_HUFFMAN_MAX_LENGTH + 1];
    unsigned firstCode[TRN_HUFFMAN_MAX_LENGTH + 1];
    unsigned lastCode[TRN_HUFFMAN_MAX_LENGTH + 1];
    const TrnHuffmanCode* code;
    void Build(const TrnHuffmanCode* huffman);
    unsigned Decode(TrnBitReader* reader) const;
};

// Decodes the height stream of every chunk and appends dims.x x dims.y f32 heights in chunk-block order.
bool TrnCodecHeightDecode(TrnDims dims, const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* buffer);
unsigned TrnShadowEncodeMap(const uint8_t* bitmap, unsigned bitsPerRow, unsigned stride, unsigned rows, uint8_t* out,
                            uint8_t* outEnd);
// False when the runs of a row do not add up to the row's bits.
bool TrnShadowDecodeMap(unsigned codeBytes, const uint8_t* code, uint8_t* bitmap, unsigned bitsPerRow, unsigned stride,
                        unsigned rows);
// One 4 x 4 block of 8-bit values as DXT5 (alpha 255 - value, colour word given) and its 2 x 2 averages.
void TrnDxt5AlphaEncodeBlock(const uint8_t* source, unsigned stride, uint32_t colorWord, uint8_t block[16],
                             uint8_t* next);

// A DXT1 block (8 bytes) and its per-texel 4-bit weights, texel (x, y) in bits 16y + 4x to 16y + 4x + 3.
struct TrnBlendLayer {
    uint64_t mask;
    uint8_t block[8];
};
// Layers bottom first; each further layer lies over the blend below by its weights. The result is re-encoded.
void TrnDxtBlendLayers(const TrnBlendLayer* first, const TrnBlendLayer* end, uint8_t out[8]);
// Layers 0 (bottom) to 2: copies a block where the layers above cover it fully or not at all, else blends.
void TrnDxtBlendSelect(const TrnBlendLayer layers[3], uint8_t out[8]);
// The next mip level's block from a 2 x 2 square of blocks; blockStride is the bytes from a block to the one below.
void TrnDxtReduceBlocks(const uint8_t* topLeft, unsigned blockStride, uint8_t out[8]);

namespace ITerrain {

// A grid of (dims.x + 1) x (dims.y + 1) elements in 32 x 32 blocks. The blocks of the border column and row use
// only their first column or row, so they share a few spare blocks between them.
template <typename T> struct Grid {
    TArray<T*> blocks; // (chunk columns + 1) x (chunk rows + 1), row-major
    TArray<T> storage; // the full blocks, then the spare blocks
    unsigned blockCols;
    T& At(unsigned x, unsigned y) const {
        return blocks.Ptr()[(y >> 5) * blockCols + (x >> 5)][(y & 31) * 32 + (x & 31)];
    }
};

struct ChunkRange {
    float lowest, highest;
};

struct ShadowEntry {
    unsigned bytes;
    unsigned start; // into m_shadowData
};
struct ShadowStore {
    unsigned count;
    TArray<ShadowEntry> entries;
    TArray<uint8_t> m_shadowData;
    TArray<uint8_t> masks; // SHADOW_MASK_BYTES per chunk
};

struct MapStore {
    TrnDims dims;
    Grid<float> heights;
    TArray<ChunkRange> chunkRanges;
    Grid<uint8_t> tileIds;
    TArray<uint32_t> tileFlags;
    TArray<uint8_t> tileTypes;
    Grid<uint8_t> intensities;
    ShadowStore shadows;
    TrnDims variationDims;
    TArray<uint8_t> variations; // dims.y rows of dims.x / 4 bytes
    unsigned GetTileCount() const { return tileTypes.Count(); }
};

// A tile texture: its low-detail image in the blend's block order, its full image until the atlas holds it,
// where the atlas holds it and its average colour.
struct TileRecord {
    TArray<char16_t> name; // with its NUL
    uint8_t** lowDetail;   // 128 x 128 DXT3, four levels
    uint8_t** highDetail;  // 256 x 256 DXT3, nine levels
    float atlasOrigin[2];
    uint16_t averageColor;
};
// Every tile texture in one DXT3 texture of 256 x 256 slots; slot 0 holds the default tile, whose centre the
// empty layers sample.
struct Atlas {
    HGrTexture texture;
    TrnDims m_tileDims;
    TrnDims m_advTilePos;
    float slotSize[2];
    float emptyOrigin[2], emptySize[2];
    float patternCell[2];      // du, dv: a quadrant less its inset
    float patternOrigin[4][2]; // per quadrant, inset included
    TArray<TileRecord*> tiles; // by tile id, one record each
};

// What the import and the empty terrain set of the texturing, and the chunk textures being built.
struct TexState {
    unsigned altMaterial;
    unsigned displayMode; // 1: one overlay texture over the whole terrain
    unsigned quality;
    float ambient;
    float diffuse;
    uint32_t baseColor; // the 5:6:5 colour twice
    float elevation;
    float lightDir[3];
    float normalScale;
    float shinyHeight;
    float shinyScale;
    float shinyStrength;
    TArray<char16_t> shinyName;
    MapNameList tileNames; // each with its NUL
    unsigned tileNameCount;
    uint8_t shadowBitmap[SHADOW_BYTES];
    uint8_t lightValues[256 * 256]; // light texels of the chunk being built, row stride its texture width
    uint8_t** lightBits;            // pending DXT5 light texels, every mip level; handed to the texture
    uint8_t** loResBuffer;          // pending colour texels: the DXT1 image of the low-detail blend
    CRandom random;                 // reseeded per chunk
    int cornerChunk[2];             // whose corner order table is current
    uint8_t cornerOrder[CHUNK_SAMPLES];
    TArray<uint16_t> tileColors;
    Atlas atlas;
    HGrTexture solidTexture;
    HGrTexture overlayTexture;
    HGrTexture shinyTexture;
    bool fourthLayerLogged; // a cell with four tile types was met
};

// Chain blocks of the leaf lists: a link to the next block (0 ends) and 16 values.
struct ChainBlock {
    uint16_t link;
    uint16_t values[16];
};
struct ChainBuffer {
    TArray<ChainBlock> blocks; // block 0 is never used
    uint16_t freeHead;
};
// A list of u16 values, the first four inline, the rest in blocks of the shared buffer.
struct Chain {
    ChainBuffer* allocator;
    uint16_t values[4];
    uint16_t first;
    uint16_t count;
};
// Which quadtree nodes are split (4 bits per node with children) and which triangles of each leaf exist.
struct ChunkBox {
    uint32_t count; // leaves: 1 + 3 per split
    Chain leaves;
    uint8_t* m_boxMap; // BOX_MAP_BYTES
    uint32_t hash;
};

struct EdgeSplits {
    TArray<uint16_t> nodes;
};

struct Chunk {
    unsigned m_coord[2];
    float m_origin[2];
    Chunk* m_neighbour[4];
    float m_lodDistance;
    float m_cornerHeight[4]; // top-left, top-right, bottom-left, bottom-right
    uint8_t* m_errorField;   // into m_peakField's block
    struct {
        unsigned count;
        unsigned vertexCount;
        uint16_t* indices;
    } m_indexBuffer;
    uint16_t* m_peakField; // 1023 bytes: 341 peaks, then the errors
    float m_maxHeight, m_minHeight;
    ChunkBox m_box;
    ChunkBox m_prevBox;
    ChunkBox* m_curBox;
    uint32_t m_flags;
    unsigned m_texLevel;
    unsigned m_texBuildLevel;
    unsigned m_triCount;
    EdgeSplits m_edgeSplits[4];
    uint8_t m_edgeIn;
    uint8_t m_splitsToBeSent;
    HGrGeoset m_geoset;
    HGrGeoset m_pendingGeoset;
    HGrMaterial m_material;
    HGrMaterial m_pendingMaterial;
    HGrModel m_model;
    HGrTexture m_texture;
    HGrModel m_debugModel;
    Chunk* poolNext;
    bool FlagTest(uint32_t flag) const { return (m_flags & flag) != 0; }
};
struct ChunkMgr {
    ChainBuffer m_chunkBuffer;
    TrnDims m_gridDims;
    TArray<Chunk*> grid;
    Chunk* poolHead;
    Chunk* poolTail;
};

// One queued task; Build and Texture tasks use phase, Texture tasks also step. Decimate tasks name no chunk.
struct Task {
    uint32_t stamp;
    unsigned x, y;
    unsigned phase;
    unsigned step;
    Task* next;
};
using TextureTask = Task;
struct TaskQueue {
    Task* head;
    Task* tail;
    unsigned count;
    uint32_t headStamp;
    CBlockAlloc pool;
};
struct TaskMgr {
    TaskQueue queues[TASKS];
    uint32_t activeStamp;
    unsigned m_activeTask;
    unsigned total;
};

struct ChunkCoord {
    unsigned x, y;
};
struct ChunkEdge {
    unsigned x, y, direction;
};
struct UpdateState {
    uint32_t m_lastStamp;
    TrnRect m_activeRect;
    uint32_t m_stamp;
    unsigned m_boost;               // thousands of units
    unsigned m_budget;              // thousands of units
    TArray<uint8_t> m_vertices;     // the shared vertices of m_vertexChunk
    TArray<uint8_t> m_fullVertices; // a full-detail chunk's between its build phases
    unsigned m_vertexChunk[2];
    float m_camera[3];
    unsigned m_view[3];
    int m_cameraChunk[2];
    int m_cameraCell[2];
    unsigned m_flags;
    unsigned decimationProgress[3];
    TArray<ChunkCoord> m_installList;
    TArray<ChunkCoord> m_decimatedList;
    TArray<ChunkEdge> m_edgeList;
    TArray<ChunkCoord> m_decimateList;
    unsigned m_radius;
};

struct Terrain {
    unsigned type;
    TrnDims dims;
    TrnDims m_chunkDims;
    uint32_t m_createFlags;
    float m_rect[4]; // x0, y0, x1, y1
    MapStore mapMgr;
    unsigned m_debugDraw;
    ChunkMgr m_chunkMgr;
    TaskMgr m_taskMgr;
    TexState m_tex;
    UpdateState m_update;
};

struct Prefs {
    unsigned texQuality;
    unsigned reflections;
};
// The queries' scratch, reused by every call and freed with a terrain.
struct QueryScratch {
    TArray<Vec3> geoVertices; // three per triangle
    TArray<Vec3> linePoints;
};
// Try flags of the programmed material kinds: bit 0 not yet tried, bit 1 the device took it, 0 it refused it.
enum : unsigned { TRN_KIND_PLAIN, TRN_KIND_SHINY_BUMP, TRN_KIND_SHINY_REFLECT, TRN_KINDS };
struct Globals {
    Prefs s_prefs;
    unsigned detail;
    float lodFactor;
    uint8_t materialTry[TRN_KINDS];
    uint32_t qualityFlags; // the sampler flags of every chunk material's layers
};
extern Globals s_trn;
extern QueryScratch s_trnQuery;

} // namespace ITerrain

// Terrain object (Trn.cpp).
ITerrain::Terrain* TrnCreate(const float mapRect[4], uint32_t flags, unsigned bytes, const void* data,
                             const MapNameList* names, MsProgress* progress);
ITerrain::Terrain* TrnCreateEmpty(const float mapRect[4], uint32_t flags);
ITerrain::Terrain* TrnAlloc(TrnDims dims, uint32_t flags, const float rect[4]);
void TrnDestroy(ITerrain::Terrain* terrain);
// The sample dims and world rectangle of a map rectangle; the top-left corner stays. A side longer than the terrain
// can be is cut to TRN_MAX_DIMS samples, with an error logged.
void TrnAdjustRect(const float mapRect[4], TrnDims* dims, float rect[4]);
void TrnSetRadius(ITerrain::UpdateState* update, float radius);
ITerrain::Terrain* TrnCheck(ITerrain::Terrain* terrain);

// Import and expansion of the chunk data (TrnData.cpp).
ITerrain::Terrain* TrnImportData(const float mapRect[4], uint32_t flags, unsigned bytes, const void* data,
                                 const MapNameList* names, MsProgress* progress);
bool TrnBloat(MapBloatState* state, unsigned bytes, const void* data, MsProgress* progress, TArray<uint8_t>* buffer);

// Map store (TrnMap.cpp).
void TrnMapInit(ITerrain::MapStore* store, TrnDims dims);
void TrnMapFree(ITerrain::MapStore* store);
void TrnMapFillBorder(ITerrain::MapStore* store);
bool TrnGridReadFloat(ITerrain::MapStore* store, ITerrain::Grid<float>* grid, const uint8_t** cursor,
                      const uint8_t* end);
bool TrnGridReadByte(ITerrain::MapStore* store, ITerrain::Grid<uint8_t>* grid, const uint8_t** cursor,
                     const uint8_t* end);
void TrnMapComputeChunkRanges(ITerrain::MapStore* store, const TrnRect& chunks);
void TrnMapGetChunkBounds(const ITerrain::MapStore* store, const float mapRect[4], unsigned column, unsigned row,
                          float box[6]);
void TrnMapSetTileTypes(ITerrain::MapStore* store, unsigned count, const uint8_t* types);
void TrnMapSetTileFlags(ITerrain::MapStore* store, unsigned count, const uint32_t* flags);
bool TrnMapReadVariations(ITerrain::MapStore* store, const uint8_t** cursor, const uint8_t* end);
// A sample's 2-bit tile variation; 0 lets the texturing choose.
unsigned TrnMapGetVariation(const ITerrain::MapStore* store, unsigned x, unsigned y);
// The tile ids of the cell at sample (x, y): top-left, top-right, bottom-left, bottom-right.
void TrnMapGetCellTiles(const ITerrain::MapStore* store, unsigned x, unsigned y, uint8_t ids[4]);
void TrnBlocksToRows(TrnDims dims, const uint32_t* blocks, uint32_t* rows);
void TrnRowsToBlocks(TrnDims dims, const uint32_t* rows, uint32_t* blocks);
void TrnShadowStoreInit(ITerrain::ShadowStore* store, unsigned count);
void TrnShadowStoreFree(ITerrain::ShadowStore* store);
// Reads every chunk's code and full-shadow mask; false when they run past end.
bool TrnMapReadShadows(ITerrain::ShadowStore* store, const uint8_t** cursor, const uint8_t* end);
void TrnMapWriteShadows(const ITerrain::ShadowStore* store, TArray<uint8_t>* buffer);
void TrnMapResetShadows(ITerrain::ShadowStore* store);
bool TrnMapDecodeChunkShadow(const ITerrain::MapStore* store, unsigned column, unsigned row,
                             uint8_t bitmap[SHADOW_BYTES]);

// Texturing state (TrnTex.cpp).
void TrnTexInit(ITerrain::TexState* tex);
void TrnTexFree(ITerrain::TexState* tex);
void TrnTexSetQuality(ITerrain::TexState* tex, unsigned quality);
void TrnTexSetAmbient(ITerrain::Terrain* terrain, float value);
void TrnTexSetDiffuse(ITerrain::Terrain* terrain, float value);
void TrnTexSetElevation(ITerrain::Terrain* terrain, float angle);
void TrnTexSetBaseColor(ITerrain::Terrain* terrain, uint16_t color);
void TrnTexSetBaseColorRgb(ITerrain::Terrain* terrain, const uint8_t bgr[3]);
void TrnTexSetAltMaterial(ITerrain::Terrain* terrain, unsigned value);
void TrnTexSetShiny(ITerrain::TexState* tex, const char16_t* name, float strength, float scale, float normalScale,
                    float height);
// Names: count names, each with its NUL.
void TrnTexSetTileNames(ITerrain::TexState* tex, unsigned count, const char16_t* names, unsigned chars);
void TrnTexSeedChunk(ITerrain::TexState* tex, const ITerrain::Chunk* chunk);

// Full-detail cell layers and the atlas's slot grid (TrnTexBlendHi.cpp).
TrnDims TrnAtlasTileDims(unsigned count);
// A byte of four corner numbers (0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right), lowest type first.
uint8_t TrnTexCornerOrder(const uint8_t types[4]);
// Fills the corner order table for a chunk's 32 x 32 cells unless it already holds that chunk.
void TrnTexComputeCornerOrder(ITerrain::Terrain* terrain, unsigned column, unsigned row);
// A cell's three layer codes: tile id, quadrant << 16, bit 31 turned; TRN_LAYER_EMPTY for none. False when the
// corners need more than two upper layers (the lowest three are given).
// A cell's corners grouped by tile type, lowest first: each group's first tile id and its corner mask.
struct TrnCornerGroup {
    uint8_t tileId;
    uint8_t mask;
};
unsigned TrnTexCornerGroups(const uint8_t tileIds[4], const uint8_t* tileTypes, uint8_t order, TrnCornerGroup out[4]);
bool TrnTexCellLayers(const uint8_t tileIds[4], const uint8_t* tileTypes, uint8_t order, unsigned variation,
                      CRandom* random, uint32_t out[3]);

// Logs, once per terrain, a cell whose four corners carry four tile types; its highest type is left out.
void TrnTexFourthLayer(ITerrain::TexState* tex, unsigned x, unsigned y);
// Emits a cell's three layers into its four full-detail vertices (FULL_FLOATS apart).
void TrnTexCellEmit(const ITerrain::Atlas* atlas, const uint32_t codes[3], float* vertices);
// The tile record of a tile id; ids without a texture of their own draw tile 0.
const ITerrain::TileRecord* TrnTexTile(const ITerrain::Atlas* atlas, unsigned tileId);
void TrnAtlasReset(ITerrain::Atlas* atlas, unsigned count);
// Copies the record's full image into the next slot, which it then names, and drops the image.
void TrnAtlasAddTile(ITerrain::Atlas* atlas, ITerrain::TileRecord* record);
void TrnAtlasFree(ITerrain::Atlas* atlas);

// Tile texture files and the tile list (TrnTexFile.cpp, TrnTexTile.cpp).
// The stored form of a 256 x 256 DXT3 image in any image file format; false (output empty) for other data.
bool TrnTexBloatFile(unsigned bytes, const void* data, TArray<uint8_t>* output);
// Reads the record's file, converting and writing it back first when it is not in the stored form; false, with
// the default tile in the record, when it cannot be had.
bool TrnTexFileLoad(ITerrain::TileRecord* record, HFile file);
void TrnTexFileDefault(ITerrain::TileRecord* record);
// A DXT3 image whose every block, at every level, is the given one.
uint8_t** TrnTexSolidImage(ImgDims dims, unsigned levels, const uint8_t block[16]);
void TrnTexRecordFree(ITerrain::TileRecord* record);
// The 5:6:5 colour of the first texel of a DXT3 block.
uint16_t TrnTexAverageColor(const uint8_t block[16]);
// A 128 x 128 DXT3 image of four levels in the low-detail blend's order: each level tile by tile.
void TrnTexToBlendOrder(const uint8_t* const* image, uint8_t** out);
// Names: count names, each with its NUL. Sets the tile records, their colours and the atlas.
void TrnTexSetTileTextures(ITerrain::TexState* tex, unsigned count, const char16_t* names);

// Low-detail blending, texture phases 3 and 4 (TrnTexBlendLo.cpp); false when the budget is too small.
bool TrnTexBlendLoStep(ITerrain::Terrain* terrain, int64_t* budget);
bool TrnTexBlendLoMips(ITerrain::Terrain* terrain, int64_t* budget);

// Level-of-detail tables, built once (TrnLodTables.cpp).
namespace ITerrain {
struct LodTables {
    uint8_t s_boxSize[BOX_NODES];
    uint8_t s_boxPos[BOX_NODES][2];
    uint16_t s_boxBitOffset[BOX_NODES];
    uint8_t s_boxEdges[BOX_NODES];        // bit d: the box touches the chunk edge of direction d
    uint16_t s_boxAdjacent[BOX_NODES][4]; // same-size box across each edge, mirrored into the neighbour chunk
    uint16_t s_triVerts[TRI_COUNT][3];    // right-angle vertex first
    uint16_t s_triPartner[TRI_COUNT];
    uint8_t s_triEdge[TRI_COUNT];
    uint8_t s_triSize[TRI_COUNT];
    uint8_t s_vertexXY[CHUNK_VERTICES][2];
    uint16_t s_vertexNumber[CHUNK_VERTICES]; // y * 33 + x
    uint8_t s_leafFirst[BOX_SPLIT_NODES];
    uint8_t s_leafNext[BOX_SPLIT_NODES][4];
    uint16_t s_pathTri[BOX_SPLIT_NODES][2];
    float s_chunkTexCoord[CHUNK_SIZE + 1];
    unsigned vertexCount;
};
extern const LodTables& s_lod;
} // namespace ITerrain
void TrnLodTablesInit();

// Box maps and their leaf lists (TrnBox.cpp).
void TrnChainBufferInit(ITerrain::ChainBuffer* buffer);
uint16_t TrnChainAlloc(ITerrain::ChainBuffer* buffer, unsigned count);
void TrnChainFree(ITerrain::ChainBuffer* buffer, uint16_t first);
void TrnChainClear(ITerrain::Chain* chain);
// The values in order into out (room for 1024).
unsigned TrnChainRead(const ITerrain::Chain* chain, uint16_t* out);
void TrnBoxInit(ITerrain::ChunkBox* box, ITerrain::ChainBuffer* buffer);
void TrnBoxFree(ITerrain::ChunkBox* box);
void TrnBoxEmpty(ITerrain::ChunkBox* box);
void TrnBoxFill(ITerrain::ChunkBox* box);
void TrnBoxSplit(ITerrain::ChunkBox* box, unsigned node);
bool TrnBoxIsSplit(const ITerrain::ChunkBox* box, unsigned node);
bool TrnBoxExists(const ITerrain::ChunkBox* box, unsigned node);
unsigned TrnBoxLeafOf(const ITerrain::ChunkBox* box, unsigned node);
void TrnBoxCopy(ITerrain::ChunkBox* target, ITerrain::ChunkBox* source);
void TrnBoxTakeLeaves(ITerrain::ChunkBox* target, ITerrain::ChunkBox* source);
bool TrnBoxEqual(const ITerrain::ChunkBox* a, const ITerrain::ChunkBox* b);
void TrnBoxCollectLeaves(ITerrain::ChunkBox* box);
// Triangle t of the box node's bintree.
bool TrnTriExists(const ITerrain::ChunkBox* box, unsigned node, unsigned tri);
bool TrnTriIsSplit(const ITerrain::ChunkBox* box, unsigned node, unsigned tri);

// Chunk grid, records and geometry (TrnChunk.cpp, TrnChunkGeometry.cpp).
void TrnChunkMgrInit(ITerrain::ChunkMgr* mgr, TrnDims dims);
void TrnChunkMgrDestroy(ITerrain::ChunkMgr* mgr);
ITerrain::Chunk* TrnChunkGet(const ITerrain::ChunkMgr* mgr, unsigned x, unsigned y);
ITerrain::Chunk* TrnChunkCreate(ITerrain::ChunkMgr* mgr, unsigned x, unsigned y);
void TrnChunkDestroy(ITerrain::ChunkMgr* mgr, unsigned x, unsigned y);
bool ChunkIsBuilt(const ITerrain::Chunk* chunk);
void TrnChunkSetOrigin(ITerrain::Chunk* chunk, unsigned x, unsigned y, const float rect[4]);
void TrnChunkSetGeoset(ITerrain::Chunk* chunk, HGrGeoset geoset);
void TrnChunkSetMaterial(ITerrain::Chunk* chunk, HGrMaterial material);
void TrnChunkSetTexture(ITerrain::Chunk* chunk, HGrTexture texture);
void TrnLinkNeighbours(ITerrain::Terrain* terrain, ITerrain::Chunk* chunk);
void TrnUnlinkNeighbours(ITerrain::Chunk* chunk);
void TrnChunkBuild(ITerrain::Terrain* terrain, ITerrain::Chunk* chunk);
void TrnChunkInstallPrep(ITerrain::Terrain* terrain, ITerrain::Chunk* chunk);
void TrnChunkInstall(ITerrain::Terrain* terrain, ITerrain::Chunk* chunk);
void TrnQueueInstall(ITerrain::Terrain* terrain, ITerrain::Chunk* chunk);
void TrnVertexGradient(const ITerrain::Terrain* terrain, unsigned x, unsigned y, float out[3]);
void TrnBuildVertices(ITerrain::Terrain* terrain, unsigned x, unsigned y);
void TrnBuildFullVertices(ITerrain::Terrain* terrain, unsigned x, unsigned y);
unsigned TrnNodeError(const ITerrain::Terrain* terrain, unsigned x, unsigned y, unsigned size);
void TrnChunkErrorField(const ITerrain::Terrain* terrain, ITerrain::Chunk* chunk);
void TrnChunkPeakField(const ITerrain::Terrain* terrain, ITerrain::Chunk* chunk);
// Process-wide triangulation scratch: every live terrain is a user; the last one frees it.
void TrnScratchAddUser();
void TrnScratchRelease();

// Level of detail and triangulation (TrnLod.cpp).
unsigned TrnChunkEvalDistance(ITerrain::Chunk* chunk, const ITerrain::Terrain* terrain, const float camera[3]);
void TrnChunkChooseBoxes(ITerrain::Terrain* terrain, ITerrain::Chunk* chunk, const float camera[3]);
void TrnChunkTriangulate(ITerrain::Terrain* terrain, ITerrain::Chunk* chunk);
void TrnChunkRequestSplits(ITerrain::Terrain* terrain, ITerrain::Chunk* chunk);
void TrnChunkStitch(ITerrain::Terrain* terrain, ITerrain::Chunk* chunk, ITerrain::Chunk* neighbour, unsigned direction);
void TrnChunkModel(ITerrain::Chunk* chunk);
// False when the budget ran out before the task was done.
bool TrnDecimate(ITerrain::Terrain* terrain, ITerrain::Task* task, int64_t* units);

// Task queues and the runner (TrnTask.cpp, TrnUpdate.cpp).
void TrnTaskMgrInit(ITerrain::TaskMgr* mgr);
void TrnTaskMgrDestroy(ITerrain::TaskMgr* mgr);
void TrnTaskAdd(ITerrain::TaskMgr* mgr, unsigned kind, uint32_t stamp, unsigned x, unsigned y);
void TrnTaskAddDecimate(ITerrain::TaskMgr* mgr, unsigned kind, uint32_t stamp);
void TrnTaskPopHead(ITerrain::TaskMgr* mgr, unsigned kind);
void TrnTaskRemoveChunk(ITerrain::TaskMgr* mgr, unsigned kind, unsigned x, unsigned y);
uint32_t TrnTaskPeek(ITerrain::TaskMgr* mgr);
void TrnReleaseRect(ITerrain::Terrain* terrain, const TrnRect& rect);
void TrnActivateRect(ITerrain::Terrain* terrain, const TrnRect& rect, unsigned flags);
void TrnQueueRect(ITerrain::Terrain* terrain, const TrnRect& rect, unsigned flags);
void TrnReevaluate(ITerrain::Terrain* terrain);
void TrnUpdateActiveRect(ITerrain::Terrain* terrain);
// The texture task's last phase: the pending light texels and the chunk's material installed for the head
// node's chunk; false, with nothing done, when the budget is too small.
bool TrnTexInstallFull(ITerrain::Terrain* terrain, int64_t* budget);
bool TrnTexInstallLevel(ITerrain::Terrain* terrain, int64_t* budget);
// A one-layer material of a solid colour (0xAARRGGBB) and its texture, both for the caller to close.
HGrMaterial TrnTexSolidMaterial(uint32_t color, HGrTexture* texture);
// Runs until the chunk is triangulated; gives up, logged, after 64 runs that did no work.
void TrnCompleteChunk(ITerrain::Terrain* terrain, ITerrain::Chunk* chunk, unsigned budget);

// Light intensities and the shadow phase (TrnTexIntensity.cpp, TrnTexShadow.cpp).
void TrnComputeIntensity(TrnDims dims, const float* heights, const float lightDir[3], TArray<uint8_t>* output);
void TrnUpdateIntensity(ITerrain::Terrain* terrain, const TrnRect& rect);
// Phase 1 of a chunk's texture task: 1 when done, 0 when the budget is too small.
unsigned TrnTexShadowPhase(ITerrain::Terrain* terrain, ITerrain::TextureTask* task, int64_t* budget);
// Shading steps, then the encoding (step 0x10000); 0 when the budget is too small for the next one.
unsigned TrnTexLightPhase(ITerrain::Terrain* terrain, ITerrain::TextureTask* task, int64_t* budget);
void TrnTexFreePending(ITerrain::TexState* tex);
// A new reference to the light texture of the chunk holding the sample (null when none) and its level.
HGrTexture TrnGetLightTexture(ITerrain::Terrain* terrain, const unsigned coord[2], unsigned* level);

// Query helpers (TrnQueryAlt.cpp, TrnQueryGeo.cpp, TrnQuery.cpp).
// (b - a) x (p - a) in x and y.
float TrnCross2(const float a[2], const float b[2], const float p[2]);
// In x and y, the boundary counting as inside.
bool TrnTriangleContains(const float p[3], const float q[3], const float r[3], const float point[2]);
// (r - q) x (p - q), not normalised: upward for the terrain's triangles.
void TrnTriangleNormal(const float p[3], const float q[3], const float r[3], float n[3]);
bool TrnCircleIsFinite(const TrnCircle& circle);
void TrnQueryGeoFree();
// Points closer than 0.1 on every axis to their successor are dropped, when there are more than two.
void TrnLineCompact(const TArray<Vec3>& points, TArray<Vec3>* out);
// How the rest of a line (pos + t rem) crosses the edges v0-v1, v1-v2, v2-v0 of a triangle: ranges of the edge
// parameter s and of t per edge; the entry edge has the smallest lower t, the exit edge the largest upper t, ties
// to the later edge; -1 when no edge is met.
struct TrnLineCross {
    float s[3][2];
    float t[3][2];
    int entry, exit;
};
void TrnLineCrossEdges(const float v[3][3], const float pos[2], const float rem[2], TrnLineCross* cross);
