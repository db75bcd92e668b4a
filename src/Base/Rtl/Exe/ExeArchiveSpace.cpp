// Free space: best fit through a size-ordered tree, neighbours joined on release, the file grows only at its end.
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Exe/ExeArchiveLocal.h"

namespace IExeArchive {

// Keeps an archive's free extents as the same records in two trees, one ordered by offset for
// joining neighbours and one by size for choosing a fit. Space given up waits in m_pending; what
// stands in m_committed enters the trees when SpaceRelease runs. m_fileEnd bounds the space in
// use: an allocation that no extent can serve advances it, and a release that touches it pulls it
// back. SpaceInit must come first; SpaceBuild then derives the gaps from a sorted entry list.
static int CompareByOffset(const void* key, const void* element, void*) {
    const CFreeExtent* a = (const CFreeExtent*)key;
    const CFreeExtent* b = (const CFreeExtent*)element;
    if (a->offset != b->offset) return a->offset < b->offset ? -1 : 1;
    return a->size < b->size ? -1 : a->size > b->size;
}

// Ties on size fall to the lower offset, so a search key with offset 0 finds the lowest extent of
// the best size.
static int CompareBySize(const void* key, const void* element, void*) {
    const CFreeExtent* a = (const CFreeExtent*)key;
    const CFreeExtent* b = (const CFreeExtent*)element;
    if (a->size != b->size) return a->size < b->size ? -1 : 1;
    return a->offset < b->offset ? -1 : a->offset > b->offset;
}

// The key is a bare offset, not an extent; this fits m_byOffset because offset is its first sort
// field.
static int CompareOffsetOnly(const void* key, const void* element, void*) {
    uint64_t offset = *(const uint64_t*)key;
    uint64_t other = ((const CFreeExtent*)element)->offset;
    return offset < other ? -1 : offset > other;
}

uint64_t SpaceRoundUp(const ExeArchive* archive, uint64_t bytes) {
    // Needs a power of two as block size: with 512, 513 becomes 1024 and 1024 stays. Widening
    // before the complement keeps the mask's upper 32 bits set.
    return (bytes + archive->m_blockSize - 1) & ~(uint64_t)(archive->m_blockSize - 1);
}

// Extent sizes are 32-bit: free space past 4 GiB stays in several extents.
static unsigned MaxExtent(const ExeArchive* archive) {
    return 0xFFFFFFFFu & ~(archive->m_blockSize - 1);
}

static void TreesAdd(ExeArchive* archive, const CFreeExtent& extent) {
    archive->m_byOffset.Insert(&extent);
    archive->m_bySize.Insert(&extent);
}

static void TreesRemove(ExeArchive* archive, CFreeExtent extent) {
    archive->m_byOffset.Remove(&extent);
    archive->m_bySize.Remove(&extent);
}

void SpaceInit(ExeArchive* archive) {
    archive->m_byOffset.Init(CompareByOffset, sizeof(CFreeExtent));
    archive->m_bySize.Init(CompareBySize, sizeof(CFreeExtent));
}

void SpaceClear(ExeArchive* archive) {
    archive->m_byOffset.Clear();
    archive->m_bySize.Clear();
    archive->m_pending.Trunc(0);
    archive->m_committed.Trunc(0);
    archive->m_fileEnd = 0;
}

bool SpaceBuild(ExeArchive* archive, const TArray<MftEntry>& sorted) {
    SpaceClear(archive);
    uint64_t end = 0;
    for (unsigned i = 0; i < sorted.Count(); ++i) {
        const MftEntry& entry = sorted[i];
        if (!entry.size) continue;
        // A start below the previous entry's rounded end is an overlap. Subtracting, once the
        // offset is known to lie within the file, avoids the wrap that offset + size could have.
        if (entry.offset < end || entry.offset > archive->m_fileSize || entry.size > archive->m_fileSize - entry.offset)
            return false;
        // With 512-byte blocks a gap of 0x140000000 becomes pieces of 0xFFFFFE00 and 0x40000200.
        while (entry.offset > end) {
            uint64_t gap = entry.offset - end;
            unsigned piece = gap > MaxExtent(archive) ? MaxExtent(archive) : (unsigned)gap;
            SpaceFree(archive, end, piece);
            end += piece;
        }
        end = SpaceRoundUp(archive, entry.offset + entry.size);
        archive->m_fileEnd = end;
    }
    // SpaceFree queued the gaps as pending, but no commit has to pass before they can be used, so
    // they go straight through the committed list into the trees.
    for (unsigned i = 0; i < archive->m_pending.Count(); ++i)
        archive->m_committed.Add(archive->m_pending[i]);
    archive->m_pending.Trunc(0);
    SpaceRelease(archive);
    return true;
}

uint64_t SpaceAlloc(ExeArchive* archive, unsigned bytes) {
    ASSERT(bytes);
    uint64_t rounded = SpaceRoundUp(archive, bytes);
    CFreeExtent key = {0, (uint32_t)rounded, 0};
    const CFreeExtent* found = (const CFreeExtent*)archive->m_bySize.FindAtLeast(&key, CompareBySize, nullptr);
    if (!found) {
        uint64_t offset = archive->m_fileEnd;
        archive->m_fileEnd += rounded;
        return offset;
    }
    // Copied first, because found points into the tree that the removal changes.
    CFreeExtent extent = *found;
    TreesRemove(archive, extent);
    // The tail stays free: taking 0x200 from {0x1000, 0x800} returns 0x1000 and leaves {0x1200,
    // 0x600}.
    if (extent.size > rounded) TreesAdd(archive, {extent.offset + rounded, (uint32_t)(extent.size - rounded), 0});
    return extent.offset;
}

// Freed space is reused only after the next commit has completed.
void SpaceFree(ExeArchive* archive, uint64_t offset, unsigned bytes) {
    if (!bytes) return;
    archive->m_pending.Add({offset, (uint32_t)SpaceRoundUp(archive, bytes), 0});
}

static void ReleaseOne(ExeArchive* archive, CFreeExtent node) {
    ASSERT(node.offset + node.size <= archive->m_fileEnd);
    // An extent at the end shortens the file instead of entering the trees, and a free extent that
    // then touches the new end goes too: with the end at 0x3000, releasing {0x2000, 0x1000} beside
    // a free {0x1800, 0x800} gives 0x1800.
    if (node.offset + node.size == archive->m_fileEnd) {
        archive->m_fileEnd = node.offset;
        CBTreeIter iter(&archive->m_byOffset, true);
        const CFreeExtent* last = (const CFreeExtent*)iter.Next();
        CFreeExtent highest = last ? *last : CFreeExtent{};
        iter.Release();
        if (last && highest.offset + highest.size == archive->m_fileEnd) {
            archive->m_fileEnd = highest.offset;
            TreesRemove(archive, highest);
        }
        return;
    }
    CFreeExtent key = node;
    if (const CFreeExtent* below =
            (const CFreeExtent*)archive->m_byOffset.FindBelow(&key.offset, CompareOffsetOnly, nullptr)) {
        ASSERT(below->offset + below->size <= node.offset);
        // Joined only while the sum fits a 32-bit size. The neighbour leaves both trees first,
        // since its offset and size are their sort keys.
        if (below->offset + below->size == node.offset && (uint64_t)below->size + node.size <= MaxExtent(archive)) {
            CFreeExtent left = *below;
            TreesRemove(archive, left);
            node.offset = left.offset;
            node.size += left.size;
        }
    }
    uint64_t end = node.offset + node.size;
    if (const CFreeExtent* above =
            (const CFreeExtent*)archive->m_byOffset.FindAtLeast(&end, CompareOffsetOnly, nullptr)) {
        ASSERT(above->offset >= end);
        if (above->offset == end && (uint64_t)above->size + node.size <= MaxExtent(archive)) {
            CFreeExtent right = *above;
            TreesRemove(archive, right);
            node.size += right.size;
        }
    }
    TreesAdd(archive, node);
}

// Works out where the file would end if the dead extents were free too, changing nothing. They may
// come in any order, so passes repeat until neither a dead nor a free extent ends at the current
// end.
uint64_t SpaceEndWithout(ExeArchive* archive, const CFreeExtent* dead, unsigned count) {
    uint64_t end = archive->m_fileEnd;
    CBTreeIter iter(&archive->m_byOffset, true);
    const CFreeExtent* free = (const CFreeExtent*)iter.Next();
    for (bool cut = true; cut;) {
        cut = false;
        for (unsigned i = 0; i < count; ++i) {
            // An empty extent lying at the end would match without moving it, and the loop would
            // not finish.
            if (dead[i].size && dead[i].offset + dead[i].size == end) {
                end = dead[i].offset;
                cut = true;
            }
        }
        while (free && free->offset + free->size > end)
            free = (const CFreeExtent*)iter.Next();
        if (free && free->offset + free->size == end) {
            end = free->offset;
            cut = true;
        }
    }
    iter.Release();
    return end;
}

void SpaceRelease(ExeArchive* archive) {
    for (unsigned i = 0; i < archive->m_committed.Count(); ++i)
        ReleaseOne(archive, archive->m_committed[i]);
    archive->m_committed.Trunc(0);
}

} // namespace IExeArchive
