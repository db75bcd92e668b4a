/*
 * Files objects into grid cells through tags that sit in two lists at once, the object's and the
 * cell's. Create lays out the grid and has to come before updates and queries; m_entryOffset has
 * to be set before the first Update, as it is how an object's entry is found. Update compares the
 * new cell rectangle with the one stored in the entry and adds or removes tags to match. Query and
 * QueryVisible both refill m_results, so one call's results last until the next. Filed objects
 * must stay alive, because Clear writes to their entries.
 */
#include "Engine/Partition/Partition.h"

#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/RtlMath.h"

using IPartition::Tag;

// Tiles per side of a chunk, as the visibility sets count them.
constexpr unsigned CHUNK_TILES_LOG2 = 5;
// The visibility sets span 25 × 25 chunks around the viewer's chunk, 16 bits per chunk side at level 0.
constexpr int VIS_CHUNK_RADIUS = 12;
// 25 chunks of 16 bits each. A mip level halves the count: 200 at level 1, 25 at level 4.
constexpr unsigned VIS_BITS_PER_SIDE = 400;

namespace {

// Upper bounds are exclusive, so equal bounds hold no cell. Inverted bounds, which Intersect
// returns for rectangles that don't meet, count as empty too.
bool IsEmpty(const PartitionCellRect& r) {
    return r.x0 >= r.x1 || r.y0 >= r.y1;
}

PartitionCellRect Intersect(const PartitionCellRect& a, const PartitionCellRect& b) {
    return {a.x0 > b.x0 ? a.x0 : b.x0, a.y0 > b.y0 ? a.y0 : b.y0, a.x1 < b.x1 ? a.x1 : b.x1, a.y1 < b.y1 ? a.y1 : b.y1};
}

bool Equal(const PartitionCellRect& a, const PartitionCellRect& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

PartitionCellRect FromBytes(const uint8_t rect[4]) {
    return {rect[0], rect[1], rect[2], rect[3]};
}

// The parts of outer outside inner (which lies within it): the columns left and right of inner over outer's
// height, then the rows above and below it within inner's columns.
unsigned Strips(const PartitionCellRect& outer, const PartitionCellRect& inner, PartitionCellRect strips[4]) {
    // The strips don't overlap, so no cell is tagged or untagged twice. Outer {0,0,4,4} with inner
    // {1,1,3,3} gives strips of 4, 4, 2 and 2 cells: the 16 of outer less the 4 of inner.
    const PartitionCellRect candidates[4] = {
        {outer.x0, outer.y0, inner.x0, outer.y1},
        {inner.x1, outer.y0, outer.x1, outer.y1},
        {inner.x0, outer.y0, inner.x1, inner.y0},
        {inner.x0, inner.y1, inner.x1, outer.y1},
    };
    unsigned count = 0;
    for (const PartitionCellRect& strip : candidates)
        if (!IsEmpty(strip)) strips[count++] = strip;
    return count;
}

} // namespace

CPartition::CPartition() {
    m_tagAlloc.Init();
    m_results.SetGrowthStep(64);
}

CPartition::~CPartition() {
    // Objects still filed have their entries reset here, so they must outlive the partition or
    // leave it first.
    PartitionReset(this);
}

// Leaves the tag list alone; unlinking and freeing the tags is up to the callers.
void CPartition::ResetEntry(PartitionEntry* entry) {
    MemZero(entry->rect, sizeof entry->rect);
    entry->mark0 = 0xFFFFFFFF;
    entry->mark1 = 0xFFFFFFFF;
}

void CPartition::SetCellCount(unsigned count) {
    if (count == m_cellCount) return;
    // Only an empty grid is resized (creation clears it first), so no tag list needs moving.
    PartitionCell* cells = (PartitionCell*)MemAlloc(count * (unsigned)sizeof(PartitionCell), 0, __FILE__, __LINE__);
    for (unsigned i = 0; i < count; ++i) {
        // MemAlloc returns raw memory, so the cell and its list head are constructed in place; the
        // old cells are destroyed by hand below for the same reason.
        new (&cells[i]) PartitionCell;
        // Carried over by index, not by place on the map: with a new row width the same index is
        // another cell.
        if (i < m_cellCount) cells[i].visFlags = m_cells[i].visFlags;
    }
    for (unsigned i = 0; i < m_cellCount; ++i) {
        ASSERT(!m_cells[i].tags.Head());
        m_cells[i].~PartitionCell();
    }
    MemFree(m_cells);
    m_cells = cells;
    m_cellCount = count;
}

void CPartition::Create(const PartitionRect& rect, unsigned chunkTilesXy) {
    ASSERT(MathIsPow2(chunkTilesXy));
    ASSERT(chunkTilesXy >= MAP_VIS_TILES_PER_BIT_XY);
    // The limit is 1 << (1 + 5) = 64, so 32 is the largest power of two that passes. QueryVisible
    // takes a cell to be 2 << m_visLevel tiles wide, so m_visLevel has to agree with chunkTilesXy:
    // 3 for 16 tiles.
    ASSERT(chunkTilesXy < (1 << (MAP_VIS_TILES_PER_BIT_XY_LOG2 + MAP_VIS_MIP_LEVELS)));
    const float cellSize = (float)chunkTilesXy * MAP_TILE_SIZE;
    m_cellScale = 1.0f / cellSize;
    if (m_created)
        Clear();
    else
        m_created = 1;
    m_rect = rect;
    // Rounded rather than floored, since multiplying by the reciprocal can land just under a whole
    // number and lose a column.
    m_dims[0] = MathRoundUnsigned((rect.x1 - rect.x0) * m_cellScale);
    m_dims[1] = MathRoundUnsigned((rect.y1 - rect.y0) * m_cellScale);
    m_cellRect = {0, 0, m_dims[0], m_dims[1]};
    // Tags keep their column and row in a byte, and an entry's rectangle keeps its exclusive upper
    // bound in one, so 255 has to be the largest bound.
    ASSERT(m_dims[0] < 256);
    ASSERT(m_dims[1] < 256);
    SetCellCount(m_dims[0] * m_dims[1]);

    // Row 0 is the top, so y falls as the rows advance while the cells stay in row-major order for
    // CellAt.
    float top = rect.y1;
    PartitionCell* cell = m_cells;
    for (unsigned row = 0; row < m_dims[1]; ++row, top -= cellSize) {
        float x = rect.x0;
        for (unsigned column = 0; column < m_dims[0]; ++column, x += cellSize, ++cell)
            cell->rect = {x, top - cellSize, x + cellSize, top};
    }
}

void CPartition::Clear() {
    if (!m_created) return;
    for (unsigned i = 0; i < m_cellCount; ++i) {
        // An object covering several cells is met once per tag and its entry reset each time,
        // which changes nothing after the first. The tag is freed last because its object pointer
        // is still needed.
        while (Tag* tag = m_cells[i].tags.Head()) {
            tag->cellLink.Unlink();
            tag->objectLink.Unlink();
            ResetEntry(EntryOf(tag->object));
            m_tagAlloc.Free(tag);
        }
    }
}

PartitionCellRect CPartition::GetCellRect(const PartitionRect& rect) const {
    PartitionRect r = {rect.x0 > m_rect.x0 ? rect.x0 : m_rect.x0, rect.y0 > m_rect.y0 ? rect.y0 : m_rect.y0,
                       rect.x1 < m_rect.x1 ? rect.x1 : m_rect.x1, rect.y1 < m_rect.y1 ? rect.y1 : m_rect.y1};
    if (r.x1 <= r.x0 || r.y1 <= r.y0) return {0, 0, 0, 0};
    const float s = m_cellScale;
    // Rows are measured down from the top, so the upper y gives the first row. Floor and ceil take
    // in partly covered cells: with cells 192 wide and the map starting at 0, x from 200 to 400
    // gives columns 1 to 3, exclusive, so 1 and 2.
    PartitionCellRect cells = {MathFloorUnsigned((r.x0 - m_rect.x0) * s), MathFloorUnsigned((m_rect.y1 - r.y1) * s),
                               MathCeilUnsigned((r.x1 - m_rect.x0) * s), MathCeilUnsigned((m_rect.y1 - r.y0) * s)};
    // A map that is not a whole number of cells would reach one cell past the grid.
    return Intersect(cells, m_cellRect);
}

void CPartition::Query(const PartitionCellRect& rect) {
    ASSERT(m_created);
    // Truncated before the early return, so a rectangle off the grid leaves no stale results.
    m_results.Trunc(0);
    PartitionCellRect r = Intersect(rect, m_cellRect);
    if (IsEmpty(r)) return;
    for (uint32_t row = r.y0; row < r.y1; ++row) {
        for (uint32_t column = r.x0; column < r.x1; ++column) {
            PartitionCell* cell = &CellAt(column, row);
            // An object spanning several cells is reachable from each of them, so a walker has to
            // expect repeats. The pointers lead into m_cells and die when the grid is resized or
            // reset.
            if (cell->tags.Head()) m_results.Add(cell);
        }
    }
}

void CPartition::QueryVisible(const float viewer[2], const uint32_t* set0, const uint32_t* set1) {
    ASSERT(this->IsCreated());
    m_results.Trunc(0);
    float vx = viewer[0];
    float vy = viewer[1];
    // The right edge belongs to no column, so x is held one unit inside it.
    if (vx > m_rect.x1 - 1) vx = m_rect.x1 - 1;
    if (vx < m_rect.x0) vx = m_rect.x0;
    if (vy > m_rect.y1 - 1) vy = m_rect.y1 - 1;
    if (vy < m_rect.y0) vy = m_rect.y0;
    const unsigned tileColumn = MathFloorUnsigned((vx - m_rect.x0) / MAP_TILE_SIZE);
    const unsigned tileRow = MathFloorUnsigned((m_rect.y1 - vy) / MAP_TILE_SIZE);
    const int chunk[2] = {(int)(tileColumn >> CHUNK_TILES_LOG2), (int)(tileRow >> CHUNK_TILES_LOG2)};
    // At level 2 a cell is 8 tiles wide: tile 420 lies in cell 52 and chunk 13.
    const int cell[2] = {(int)(tileColumn >> (m_visLevel + 1)), (int)(tileRow >> (m_visLevel + 1))};

    // The window reaches m_visRadius cells before the viewer's cell and m_visRadius - 1 after it.
    int window[2][2];
    for (unsigned axis = 0; axis < 2; ++axis) {
        // Signed, because near the map's edge the window starts below 0 before it is clamped.
        int low = cell[axis] - (int)m_visRadius;
        int high = cell[axis] + (int)m_visRadius;
        window[axis][0] = low > 0 ? low : 0;
        window[axis][1] = high < (int)m_dims[axis] ? high : (int)m_dims[axis];
        if (window[axis][0] >= window[axis][1]) return;
    }

    // The window's near corner in bits of the sets; the far edges keep their distance from it.
    const unsigned k = 4 - m_visLevel;
    const int cellsPerChunk = 1 << k;
    const int bitsPerSide = (int)(VIS_BITS_PER_SIDE >> m_visLevel);
    // Each row of a set is padded to whole words: 100 bits at level 2 take 4 words.
    const unsigned wordsPerRow = (unsigned)(bitsPerSide + 31) / 32;
    int bitStart[2];
    for (unsigned axis = 0; axis < 2; ++axis) {
        int c = window[axis][0];
        // Position within the chunk plus the chunk's place in the set, where the viewer's chunk is
        // number 12. At level 2 with the viewer in cell 52 of chunk 13 and radius 8, the window
        // starts at cell 44, chunk 11: 0 + (11 - 13 + 12) * 4 = bit 40, eight before the viewer's
        // bit 48.
        int bit = (c % cellsPerChunk) + ((c >> k) - chunk[axis] + VIS_CHUNK_RADIUS) * cellsPerChunk;
        bitStart[axis] = bit > 0 ? bit : 0;
    }

    for (int row = window[1][0]; row < window[1][1]; ++row) {
        int bitRow = bitStart[1] + (row - window[1][0]);
        // The window may reach beyond the sets; reading on would index past their last row.
        if (bitRow >= bitsPerSide) break;
        for (int column = window[0][0]; column < window[0][1]; ++column) {
            int bitColumn = bitStart[0] + (column - window[0][0]);
            if (bitColumn >= bitsPerSide) break;
            unsigned word = (unsigned)bitRow * wordsPerRow + (unsigned)bitColumn / 32;
            uint32_t mask = 1u << (bitColumn % 32);
            // A null set adds no flag, so either may be left out.
            uint32_t flags = (set0 && (set0[word] & mask) ? 1u : 0u) | (set1 && (set1[word] & mask) ? 2u : 0u);
            PartitionCell* partitionCell = &CellAt((unsigned)column, (unsigned)row);
            // Skipped cells keep the visFlags of an earlier query, so the flags are current only
            // for cells in m_results.
            if (!flags || !partitionCell->tags.Head()) continue;
            m_results.Add(partitionCell);
            partitionCell->visFlags = flags;
        }
    }
}

void CPartition::AddRect(void* object, PartitionEntry* entry, const PartitionCellRect& rect) {
    for (uint32_t row = rect.y0; row < rect.y1; ++row) {
        for (uint32_t column = rect.x0; column < rect.x1; ++column) {
            // Adds without looking for an existing tag, so callers pass cells the object isn't in
            // yet.
            Tag* tag = new (m_tagAlloc.Alloc(sizeof(Tag), "IPartition::Tag")) Tag;
            tag->object = object;
            tag->column = (uint8_t)column;
            tag->row = (uint8_t)row;
            entry->tags.Link(tag, LIST_LINK_BEFORE, nullptr);
            CellAt(column, row).tags.Link(tag, LIST_LINK_BEFORE, nullptr);
        }
    }
}

void CPartition::RemoveRect(PartitionEntry* entry, const PartitionCellRect& rect) {
    Tag* next;
    for (Tag* tag = entry->tags.Head(); tag; tag = next) {
        // Fetched first, as the tag may be freed before the loop advances.
        next = entry->tags.Next(tag);
        if (tag->column < rect.x0 || tag->column >= rect.x1 || tag->row < rect.y0 || tag->row >= rect.y1) continue;
        tag->cellLink.Unlink();
        tag->objectLink.Unlink();
        m_tagAlloc.Free(tag);
    }
    if (!entry->tags.Head()) ResetEntry(entry);
}

uint32_t CPartition::Update(void* object, const PartitionRect& rect) {
    ASSERT(m_created);
    PartitionRect r = {rect.x0 > m_rect.x0 ? rect.x0 : m_rect.x0, rect.y0 > m_rect.y0 ? rect.y0 : m_rect.y0,
                       rect.x1 < m_rect.x1 ? rect.x1 : m_rect.x1, rect.y1 < m_rect.y1 ? rect.y1 : m_rect.y1};
    // Also catches a rectangle of no width or height: the object leaves the grid and the result is
    // 0.
    if (r.x0 >= r.x1 || r.y0 >= r.y1) {
        Remove(object);
        return 0;
    }
    PartitionEntry* entry = EntryOf(object);
    const PartitionCellRect next = GetCellRect(r);
    const PartitionCellRect old = FromBytes(entry->rect);
    if (!Equal(next, old)) {
        PartitionCellRect shared = Intersect(next, old);
        // An unfiled object has an all-zero old rectangle, so shared is empty and this branch just
        // adds. A new rectangle covering all of old comes here as well and is filed afresh. Remove
        // resets the marks; the strips below leave them, as the shared cells keep their tags.
        if (IsEmpty(shared) || Equal(shared, old)) {
            if (!IsEmpty(old)) Remove(object);
            if (!IsEmpty(next)) AddRect(object, entry, next);
        } else {
            PartitionCellRect strips[4];
            // Moving from {2,2,4,4} to {3,2,5,4} shares column 3, whose tags stay. Column 2 is
            // removed and column 4 added, both for rows 2 and 3.
            unsigned count = Strips(old, shared, strips);
            for (unsigned i = 0; i < count; ++i)
                RemoveRect(entry, strips[i]);
            count = Strips(next, shared, strips);
            for (unsigned i = 0; i < count; ++i)
                AddRect(object, entry, strips[i]);
        }
        const PartitionCellRect stored = IsEmpty(next) ? PartitionCellRect{0, 0, 0, 0} : next;
        // Written after the tags are changed, because Remove zeroes the stored rectangle.
        entry->rect[0] = (uint8_t)stored.x0;
        entry->rect[1] = (uint8_t)stored.y0;
        entry->rect[2] = (uint8_t)stored.x1;
        entry->rect[3] = (uint8_t)stored.y1;
    }
    // {3,2,5,4} packs to 0x04050203.
    return (uint32_t)entry->rect[0] | (uint32_t)entry->rect[1] << 8 | (uint32_t)entry->rect[2] << 16 |
           (uint32_t)entry->rect[3] << 24;
}

void CPartition::UpdateCircle(void* object, float x, float y, float radius) {
    // Files the bounding square, so cells at its corners may lie outside the circle. Radius 0
    // makes an empty rectangle, and Update then removes the object.
    Update(object, PartitionRect{x - radius, y - radius, x + radius, y + radius});
}

void CPartition::Remove(void* object) {
    ASSERT(m_created);
    PartitionEntry* entry = EntryOf(object);
    ResetEntry(entry);
    // Empty for an object that isn't filed, so removing it again just resets the entry.
    while (Tag* tag = entry->tags.Head()) {
        tag->cellLink.Unlink();
        tag->objectLink.Unlink();
        m_tagAlloc.Free(tag);
    }
}

void PartitionReset(CPartition* partition) {
    // Objects still filed would keep links into the freed tags.
    partition->Clear();
    partition->m_results.Free();
    // Follows Clear, which unlinks the tags from objects and cells while their memory still
    // exists.
    partition->m_tagAlloc.FreeAll();
    for (unsigned i = 0; i < partition->m_cellCount; ++i)
        partition->m_cells[i].~PartitionCell();
    MemFree(partition->m_cells);
    partition->m_cells = nullptr;
    // With the count and m_created at 0, a second reset finds no cells to destroy and the next
    // Create starts without a Clear. The entry offset and visibility settings are kept.
    partition->m_cellCount = 0;
    partition->m_created = 0;
    partition->m_dims[0] = partition->m_dims[1] = 0;
    partition->m_cellRect = {};
}
