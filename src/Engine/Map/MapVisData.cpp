// The VisData chunk: per terrain chunk, run-length height codes of its 16 x 16 visibility blocks, which raise the
// blocks' tops where props stand higher than the ground.
#include <bit>
#include <cmath>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/MapVis.h"

constexpr uint32_t MAP_VISDATA_MAGIC = 0x44534956; // "VISD"
constexpr uint32_t MAP_VISDATA_VERSION = 0;
constexpr unsigned MAP_VISDATA_HEADER_BYTES = 16;
constexpr uint32_t MAP_VISDATA_NONE = 0xFFFFFFFF;
constexpr unsigned MAP_VISDATA_CELLS = 256;

static float ReadF32(const uint8_t* p) {
    return std::bit_cast<float>(ReadLe32(p));
}

// Walks one chunk's codes from the offset, handing each run of cells with a code other than 0 to cover (first
// cell, count, height). A code equal to the one before it is followed by a count of further cells. False when the
// codes leave the payload or do not cover exactly the chunk's cells.
template <typename Cover> static bool WalkCodes(const TArray<uint8_t>& heights, uint32_t offset, Cover cover) {
    const uint8_t* p = heights.Ptr() + offset;
    const uint8_t* end = heights.Term();
    if (offset >= heights.Count() || end - p < 8) return false;
    float base = ReadF32(p);
    float scale = ReadF32(p + 4);
    p += 8;
    unsigned cell = 0;
    int previous = -1;
    while (cell < MAP_VISDATA_CELLS) {
        if (p == end) return false;
        unsigned code = *p++;
        float height = (float)code * scale + base;
        if (code) cover(cell, 1u, height);
        ++cell;
        if ((int)code != previous) {
            previous = (int)code;
            continue;
        }
        if (p == end) return false;
        unsigned count = *p++;
        if (cell + count > MAP_VISDATA_CELLS) return false;
        if (code && count) cover(cell, count, height);
        cell += count;
        previous = -1;
    }
    return true;
}

static uint32_t ChunkOffset(const MapVisData* visData, unsigned column, unsigned row) {
    return ReadLe32(visData->heights.Ptr() + 4 * (column + visData->columns * row));
}

// Every chunk's codes must read within the payload, so that applying them later cannot fail.
static bool CodesValid(const MapVisData* visData) {
    for (unsigned row = 0; row < visData->rows; ++row) {
        for (unsigned column = 0; column < visData->columns; ++column) {
            uint32_t offset = ChunkOffset(visData, column, row);
            if (offset == MAP_VISDATA_NONE) continue;
            if (!WalkCodes(visData->heights, offset, [](unsigned, unsigned, float) {})) {
                LogMsgA(LOG_TYPE_ERROR,
                        "Map: VisData codes of chunk (%u, %u) at offset %u leave the payload or miss cells", column,
                        row, offset);
                return false;
            }
        }
    }
    return true;
}

MapVisData* MapVisDataImport(const MapParams* params, unsigned bytes, const void* data) {
    const uint8_t* p = (const uint8_t*)data;
    if (bytes < MAP_VISDATA_HEADER_BYTES || ReadLe32(p) != MAP_VISDATA_MAGIC ||
        ReadLe32(p + 4) != MAP_VISDATA_VERSION) {
        LogMsgA(LOG_TYPE_ERROR, "Map: VisData chunk of %u bytes has a bad header", bytes);
        return nullptr;
    }
    float margin = ReadF32(p + 8);
    uint32_t length = ReadLe32(p + 12);
    if (length > bytes - MAP_VISDATA_HEADER_BYTES || !std::isfinite(margin)) {
        LogMsgA(LOG_TYPE_ERROR, "Map: VisData payload of %u bytes in a chunk of %u, or its margin, is bad", length,
                bytes);
        return nullptr;
    }
    MapVisData* visData = new MapVisData;
    visData->columns = (unsigned)std::ceil((params->right - params->left) / CHUNK_DIMS);
    visData->rows = (unsigned)std::ceil((params->bottom - params->top) / CHUNK_DIMS);
    visData->heights.AddBytes(p + MAP_VISDATA_HEADER_BYTES, length);
    if ((uint64_t)visData->columns * visData->rows * 4 > length) {
        LogMsgA(LOG_TYPE_ERROR, "Map: VisData payload of %u bytes holds no offset table of %u x %u chunks", length,
                visData->columns, visData->rows);
        delete visData;
        return nullptr;
    }
    if (!CodesValid(visData)) {
        delete visData;
        return nullptr;
    }
    MapVisSetMargin(margin);
    return visData;
}

void MapVisDataApply(const MapVisData* visData, unsigned column, unsigned row, MapVisCell cells[256]) {
    if (column >= visData->columns || row >= visData->rows) return;
    uint32_t offset = ChunkOffset(visData, column, row);
    if (offset == MAP_VISDATA_NONE) return;
    ASSERT(offset < visData->heights.Count());
    bool walked = WalkCodes(visData->heights, offset, [cells](unsigned first, unsigned count, float height) {
        for (unsigned i = first; i < first + count; ++i)
            if (cells[i].top > height) cells[i].top = height;
    });
    ASSERT_TEXT(walked, "height == heightTerm");
}

void MapVisDataDestroy(MapVisData* visData) {
    ASSERT(visData);
    delete visData;
}
