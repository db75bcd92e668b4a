// The spatial partition: objects that occupy an area of the map filed into a coarse grid of square cells, one tag
// per covered cell, so that what lies near a place or in the visible part of the map is found by walking a few
// cells. The partition never owns its objects: each embeds a PartitionEntry at an offset its owner announces, and
// must leave the partition (Remove or Clear) before it is freed. Cell rows count from the top of the map (its
// largest y), columns from its smallest x. Used on the thread that owns the map; no lock.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Mem.h"

constexpr float MAP_TILE_SIZE = 96.0f;
constexpr unsigned MAP_VIS_TILES_PER_BIT_XY = 2;
constexpr unsigned MAP_VIS_TILES_PER_BIT_XY_LOG2 = 1;
constexpr unsigned MAP_VIS_MIP_LEVELS = 5;

// Map units {x0, y0, x1, y1}.
struct PartitionRect {
    float x0, y0, x1, y1;
};

// Cells {column0, row0, column1, row1}, upper bounds exclusive.
struct PartitionCellRect {
    uint32_t x0, y0, x1, y1;
};

namespace IPartition {
struct Tag {
    void* object;
    uint8_t column;
    uint8_t row;
    TLink<Tag> objectLink;
    TLink<Tag> cellLink;
};
} // namespace IPartition

// Embedded in each object. The owner constructs it (empty, rectangle 0, marks 0xFFFFFFFF) before the object's
// first update. Users that walk query results stamp a mark with the advanced query counter to see each object
// once.
struct PartitionEntry {
    TListDeclare<IPartition::Tag, &IPartition::Tag::objectLink> tags;
    uint8_t rect[4] = {}; // {column0, row0, column1, row1}; all zero when in no cell
    uint32_t mark0 = 0xFFFFFFFF;
    uint32_t mark1 = 0xFFFFFFFF;
};

struct PartitionCell {
    TListDeclare<IPartition::Tag, &IPartition::Tag::cellLink> tags;
    PartitionRect rect;
    uint32_t visFlags = 0; // bit 0: visible in set 0, bit 1: in set 1, as the last visibility query found it
};

class CPartition {
public:
    CPartition();
    ~CPartition();
    CPartition(const CPartition&) = delete;
    CPartition& operator=(const CPartition&) = delete;

    bool IsCreated() const { return m_created != 0; }
    // A grid of cells of chunkTilesXy tiles (a power of two from 2 to 32) over the rectangle, which should span a
    // whole number of cells and at most 255 on an axis. Creating again clears every tag first.
    void Create(const PartitionRect& rect, unsigned chunkTilesXy);
    // Every object leaves; the cells stay.
    void Clear();
    // The cells the rectangle covers, clamped to the grid; all zero when it lies outside the map.
    PartitionCellRect GetCellRect(const PartitionRect& rect) const;
    // m_results: the non-empty cells of the rectangle, row by row from the top.
    void Query(const PartitionCellRect& rect);
    // m_results: the non-empty cells within m_visRadius cells of the viewer whose bit is set in either visibility
    // set (25 × 25 chunks around the viewer's chunk at mip level m_visLevel), each with its visFlags set.
    void QueryVisible(const float viewer[2], const uint32_t* set0, const uint32_t* set1);
    // Moves the object to the cells the rectangle covers, touching only the cells that change. Returns the new
    // cell rectangle packed as its four bytes, column0 lowest.
    uint32_t Update(void* object, const PartitionRect& rect);
    void UpdateCircle(void* object, float x, float y, float radius);
    void Remove(void* object);

    uint32_t m_created = 0;
    uint32_t m_dims[2] = {};
    float m_cellScale = 0;
    PartitionCellRect m_cellRect = {};
    PartitionRect m_rect = {};
    PartitionCell* m_cells = nullptr; // m_dims[0] × m_dims[1], row-major, row 0 at the top
    unsigned m_cellCount = 0;
    CBlockAlloc m_tagAlloc;
    uint32_t m_entryOffset = 0; // of the PartitionEntry inside every object
    TArray<PartitionCell*> m_results;
    uint32_t m_queryMark = 0;
    uint32_t m_visRadius = 0;
    uint32_t m_visLevel = 0;

private:
    PartitionEntry* EntryOf(void* object) const { return (PartitionEntry*)((uint8_t*)object + m_entryOffset); }
    PartitionCell& CellAt(unsigned column, unsigned row) { return m_cells[row * m_dims[0] + column]; }
    void AddRect(void* object, PartitionEntry* entry, const PartitionCellRect& rect);
    void RemoveRect(PartitionEntry* entry, const PartitionCellRect& rect);
    void SetCellCount(unsigned count);
    void ResetEntry(PartitionEntry* entry);
    friend void PartitionReset(CPartition* partition);
};

// Frees the results, every tag and the cells; the partition can be created again.
void PartitionReset(CPartition* partition);
