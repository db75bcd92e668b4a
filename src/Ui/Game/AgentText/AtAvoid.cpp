// The placement sets: once per frame every visible member is sorted by its box's centre from the bottom of the view
// up, and each one that overlaps one below it is pushed up until it does not. Plates, markers and bubbles form the
// avoid set, images the edge set; the two are placed apart.
#include <algorithm>
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Ui/Game/AgentText/AtLocal.h"

using MemberList = TListDeclare<CAtPlaced, &CAtPlaced::m_memberLink>;
using SortedList = TListDeclare<CAtPlaced, &CAtPlaced::m_sortedLink>;

// The two sorted lists take turns, one pass each: the pass moves every visible member from the old list into the
// new one, so the new one starts empty without being cleared.
struct AtSet {
    MemberList members;
    SortedList sorted[2];
    unsigned current = 0;
    unsigned count = 0;
    const char* countText;
    const char* noCountText;
};

namespace {

AtSet s_avoid = {{}, {}, 0, 0, "s_avoidCount", "!s_avoidCount"};
AtSet s_edge = {{}, {}, 0, 0, "s_edgeCount", "!s_edgeCount"};
// The placement's working arrays, kept between frames (the placement runs on the interface thread only).
struct {
    TArray<AtStackBox> items;
    TArray<unsigned> waiting, heap;
} s_scratch;

bool Overlap(const MathRect& a, const MathRect& b) {
    return std::min(a.x1, b.x1) > std::max(a.x0, b.x0) && std::min(a.y1, b.y1) > std::max(a.y0, b.y0);
}

float Centre(const MathRect& box) {
    return box.y0 + (box.y1 - box.y0) * 0.5f;
}

bool Finite(const MathRect& box) {
    return std::isfinite(box.x0) && std::isfinite(box.y0) && std::isfinite(box.x1) && std::isfinite(box.y1);
}

void Push(AtStackBox& item, const MathRect& below) {
    const float d = below.y1 - item.box.y0;
    item.box.y0 += d;
    item.box.y1 += d;
    item.positionY += d;
}

// The plain walk down the order, restarted after each push: for boxes that do not compare as numbers do.
void StackWalk(AtStackBox* items, unsigned index) {
    for (unsigned below = index; below-- > 0;) {
        if (!Overlap(items[below].box, items[index].box)) continue;
        Push(items[index], items[below].box);
        below = index;
    }
}

// The same pushes without the walk. A box only rises, so one under it stays under it, and one that shares none of
// its columns never meets it: each push takes the highest-ordered of those that share columns, reach above its
// bottom and start below its top, kept in a heap as it rises past them.
void StackHeap(AtStackBox* items, unsigned index) {
    MathRect& box = items[index].box;
    TArray<unsigned>& waiting = s_scratch.waiting;
    TArray<unsigned>& heap = s_scratch.heap;
    waiting.SetCount(0);
    heap.SetCount(0);
    for (unsigned i = 0; i < index; ++i) {
        const MathRect& other = items[i].box;
        if (std::min(other.x1, box.x1) > std::max(other.x0, box.x0) && other.y1 > other.y0) waiting.Add(i);
    }
    std::sort(waiting.Ptr(), waiting.Term(),
              [items](unsigned a, unsigned b) { return items[a].box.y0 < items[b].box.y0; });
    unsigned admitted = 0;
    while (box.y1 > box.y0) {
        while (admitted < waiting.Count() && items[waiting[admitted]].box.y0 < box.y1) {
            heap.Add(waiting[admitted++]);
            std::push_heap(heap.Ptr(), heap.Term());
        }
        while (heap.Count() && items[heap[0]].box.y1 <= box.y0) {
            std::pop_heap(heap.Ptr(), heap.Term());
            heap.Trunc(heap.Count() - 1);
        }
        if (!heap.Count()) return;
        ASSERT(Overlap(items[heap[0]].box, box));
        Push(items[index], items[heap[0]].box);
    }
}

void Place(AtSet& set) {
    set.current ^= 1;
    SortedList& sorted = set.sorted[set.current];
    ASSERT_TEXT(!sorted.Head(), "!s_sortedList->Head()");
    for (CAtPlaced* member = set.members.Head(); member; member = set.members.Next(member)) {
        member->Update();
        member->m_sortedLink.Unlink();
        if (member->m_flags & AT_FLAG_HIDDEN) continue;
        const float centre = Centre(member->m_box);
        CAtPlaced* before = sorted.Head();
        while (before && Centre(before->m_box) <= centre)
            before = sorted.Next(before);
        sorted.Link(member, LIST_LINK_BEFORE, before);
    }
    TArray<AtStackBox>& items = s_scratch.items;
    items.SetCount(0);
    for (CAtPlaced* member = sorted.Head(); member; member = sorted.Next(member))
        items.Add({member->m_box, member->m_position.y});
    AtStackBoxes(items.Ptr(), items.Count());
    unsigned i = 0;
    for (CAtPlaced* member = sorted.Head(); member; member = sorted.Next(member), ++i) {
        member->m_box = items[i].box;
        member->m_position.y = items[i].positionY;
        member->ApplyPosition();
    }
}

void Initialize(AtSet& set) {
    ASSERT_TEXT(!set.count, set.noCountText);
}

void Shutdown(AtSet& set) {
    while (CAtPlaced* member = set.members.Head())
        delete member;
}

} // namespace

CAtPlaced::CAtPlaced(FrameId frame, AtSet* set) : CAtBase(frame), m_set(set) {
    set->members.Link(this, LIST_LINK_BEFORE, nullptr);
    ++set->count;
}

CAtPlaced::~CAtPlaced() {
    ASSERT_TEXT(m_set->count, m_set->countText);
    --m_set->count;
    m_sortedLink.Unlink();
    m_memberLink.Unlink();
}

CAtAvoid::CAtAvoid(FrameId frame) : CAtPlaced(frame, &s_avoid) {}

CAtBaseEdge::CAtBaseEdge(FrameId frame) : CAtPlaced(frame, &s_edge) {
    m_flags |= AT_FLAG_EDGE;
}

void AtSetsInitialize() {
    Initialize(s_avoid);
    Initialize(s_edge);
}

void AtSetsShutdown() {
    Shutdown(s_avoid);
    Shutdown(s_edge);
    s_scratch.items.Free();
    s_scratch.waiting.Free();
    s_scratch.heap.Free();
}

void AtStackBoxes(AtStackBox* items, unsigned count) {
    bool finite = true;
    for (unsigned i = 0; i < count; ++i)
        finite = finite && Finite(items[i].box);
    for (unsigned i = 1; i < count; ++i) {
        if (finite)
            StackHeap(items, i);
        else
            StackWalk(items, i);
    }
}

void AtSetsPlace() {
    Place(s_avoid);
    Place(s_edge);
}

#ifdef VANDREL_TEST_HOOKS
CAtPlaced* AtPlacedForTest(FrameId frame) {
    for (const AtSet* set : {&s_avoid, &s_edge})
        for (CAtPlaced* member = set->members.Head(); member; member = set->members.Next(member))
            if (member->m_frame == frame) return member;
    return nullptr;
}
#endif
