// The segment splitting tree: before a segment enters a plane's trapezoid map, it finds where the segment crosses,
// touches or lies on the segments inserted before, so that the map only ever gets segments that meet at their
// ends. Each node splits the plane along its segment's line; the walk uses a stack and no recursion.
#include <algorithm>
#include <initializer_list>

#include "Engine/Map/Path/PathBuildLocal.h"

using namespace IPath;
using namespace IPath::IBuild;

namespace IPath {

// Computes the parameters at which a new segment must be cut against the stored ones, then stores
// what remains of it. PathBspInsert walks the nodes; at each one Examine adds cuts to work, merges
// collinear overlaps into the range list and tells which children to visit, while the empty
// children reached are collected in slots. Only after the walk are the cuts sorted, filtered by
// the ranges and written to params, and the clipped segment is hung into the slots. The working
// lists live in the tree and are reused, so insertions into one tree must not overlap.
struct BspNode {
    Vec start, end, vector;
    BspNode* negative;
    BspNode* positive;
};

// A stretch, in parameters of the segment being inserted, that lies on earlier segments.
struct RangeEntry {
    // May lie outside 0 to 1, as these are an earlier segment's ends measured along the new one.
    double lo, hi;
    RangeEntry* next;
};

} // namespace IPath

static BspNode* NewBspNode(Bsp* tree, const Segment& segment) {
    ++tree->nodeCount;
    BspNode* node = (BspNode*)tree->nodes.Alloc(sizeof(BspNode), __FILE__);
    *node = {segment.start, segment.end, segment.vector, nullptr, nullptr};
    return node;
}

static void FreeRanges(Bsp* tree) {
    for (RangeEntry* entry = tree->rangeHead; entry;) {
        RangeEntry* next = entry->next;
        tree->ranges.Free(entry);
        entry = next;
    }
    tree->rangeHead = nullptr;
}

// Keeps the list sorted and disjoint: an entry that overlaps or touches the new stretch absorbs it and every
// following entry it reaches.
static void MergeRange(Bsp* tree, double lo, double hi) {
    RangeEntry** link = &tree->rangeHead;
    // The strict comparison lets touching stretches join: adding [0.2, 0.5] to [0, 0.2] and [0.5,
    // 0.6] leaves the single entry [0, 0.6].
    while (*link && (*link)->hi < lo)
        link = &(*link)->next;
    RangeEntry* entry = *link;
    if (!entry || entry->lo > hi) {
        RangeEntry* added = (RangeEntry*)tree->ranges.Alloc(sizeof(RangeEntry), __FILE__);
        *added = {lo, hi, entry};
        *link = added;
        return;
    }
    entry->lo = std::min(entry->lo, lo);
    entry->hi = std::max(entry->hi, hi);
    while (entry->next && entry->next->lo <= entry->hi) {
        RangeEntry* absorbed = entry->next;
        entry->hi = std::max(entry->hi, absorbed->hi);
        entry->next = absorbed->next;
        tree->ranges.Free(absorbed);
    }
}

static bool IsEnd(double l) {
    return l == 0 || l == 1;
}

static bool SamePoint(const Vec& a, const Vec& b) {
    return a.x == b.x && a.y == b.y;
}

// Records what node n does to segment s; the side values of s's ends tell which children s reaches.
static void Examine(Bsp* tree, const BspNode* n, const Segment& s, bool* negative, bool* positive) {
    TArray<SplitParam>& work = tree->work;
    // Zero for parallel segments. Otherwise k is the meeting point's position along s and l along
    // n: s from (0,0) to (4,0) and n from (1,-1) to (1,3) give 16, k = 0.25 and l = 0.25, so
    // {0.25, 1} is added.
    double denominator = s.vector.x * n->vector.y - n->vector.x * s.vector.y;
    if (denominator != 0) {
        double k = (n->vector.x * (s.start.y - n->start.y) - n->vector.y * (s.start.x - n->start.x)) / denominator;
        double l = (s.vector.x * (s.start.y - n->start.y) - s.vector.y * (s.start.x - n->start.x)) / denominator;
        // Entries 0 and 1 of work still stand for t = 0 and t = 1 here, because sorting waits
        // until the walk is over.
        if (k == 0 && IsEnd(l)) work[0].newVertex = 0;
        if (k == 1 && IsEnd(l)) work[1].newVertex = 0;
        // Here s straddles n's line, so both children must be visited even if l shows that n
        // itself is missed.
        if (k > 0 && k < 1) {
            if (IsEnd(l))
                work.Add({k, 0});
            else if (l > 0 && l < 1)
                work.Add({k, 1});
            *negative = *positive = true;
            return;
        }
    } else if (s.vector.x * (n->end.y - s.start.y) == s.vector.y * (n->end.x - s.start.x)) {
        if (SamePoint(s.start, n->start) || SamePoint(s.start, n->end)) work[0].newVertex = 0;
        if (SamePoint(s.end, n->start) || SamePoint(s.end, n->end)) work[1].newVertex = 0;
        double a, b;
        // Dividing by the larger component avoids a zero divisor when s is horizontal or vertical.
        if (std::abs(s.vector.y) >= std::abs(s.vector.x)) {
            a = (n->start.y - s.start.y) / s.vector.y;
            b = (n->end.y - s.start.y) / s.vector.y;
        } else {
            a = (n->start.x - s.start.x) / s.vector.x;
            b = (n->end.x - s.start.x) / s.vector.x;
        }
        if (a > b) std::swap(a, b);
        if (a > 0 && a < 1) work.Add({a, 0});
        if (b > 0 && b < 1) work.Add({b, 0});
        // Sharing just an end point (b == 0 or a == 1) covers nothing and adds no range.
        if (b > 0 && a < 1) MergeRange(tree, a, b);
    }
    // An end on n's line gives 0 and rules out neither side, so a segment that touches the line
    // visits both children. At least one flag is always set.
    double s0 = (s.start.x - n->start.x) * n->vector.y - (s.start.y - n->start.y) * n->vector.x;
    double s1 = (s.end.x - n->start.x) * n->vector.y - (s.end.y - n->start.y) * n->vector.x;
    *negative = !(s0 > 0 && s1 > 0);
    *positive = !(s0 < 0 && s1 < 0);
}

Bsp* IPath::PathBspCreate(unsigned plane) {
    Bsp* tree = new (ALLOCZERO(sizeof(Bsp))) Bsp;
    tree->nodes.Init();
    tree->ranges.Init();
    tree->stack.SetGrowthStep(64);
    tree->work.SetGrowthStep(16);
    tree->plane = plane;
    tree->nodeLimit = BSP_NODE_LIMIT;
    return tree;
}

// The caller passes params empty. True with params still empty means nothing is left to insert;
// false means the node limit would be exceeded.
bool IPath::PathBspInsert(Bsp* tree, const Segment& s, Segment* clipped, TArray<SplitParam>* params) {
    *clipped = s;
    if (!tree->root) {
        tree->root = NewBspNode(tree, s);
        params->Add({0, 1});
        params->Add({1, 1});
        return true;
    }
    FreeRanges(tree);
    tree->slots.Trunc(0);
    tree->work.Trunc(0);
    tree->work.Add({0, 1});
    tree->work.Add({1, 1});
    tree->stack.Add(tree->root);
    while (tree->stack.Count()) {
        BspNode* node = tree->stack.Top();
        tree->stack.Trunc(tree->stack.Count() - 1);
        // Descends in place while only one child is reached.
        while (node) {
            bool negative, positive;
            Examine(tree, node, s, &negative, &positive);
            BspNode** next = nullptr;
            for (BspNode** child : {&node->negative, &node->positive}) {
                if (child == &node->negative ? !negative : !positive) continue;
                if (!*child)
                    tree->slots.Add(child);
                else if (negative && positive)
                    tree->stack.Add(*child);
                else
                    next = child;
            }
            node = next ? *next : nullptr;
        }
    }
    const RangeEntry* first = tree->rangeHead;
    while (first && first->hi < 0)
        first = first->next;
    // Touching ranges are already merged, so full cover shows as one entry.
    if (first && first->lo <= 0 && first->hi >= 1) return true;

    TArray<SplitParam>& work = tree->work;
    std::sort(work.Ptr(), work.Term(), [](const SplitParam& a, const SplitParam& b) { return a.t < b.t; });
    for (unsigned i = 0; i < work.Count(); ++i) {
        const SplitParam& p = work[i];
        bool inside = false;
        // Strict comparisons keep a range's own ends as cuts: with [-0.5, 0.25], t = 0 is dropped
        // and 0.25 becomes the clipped start.
        for (const RangeEntry* range = tree->rangeHead; range && !inside; range = range->next)
            inside = range->lo < p.t && p.t < range->hi;
        if (inside) continue;
        // For equal cuts a single 0 wins, since a vertex already exists there.
        if (params->Count() && params->Top().t == p.t)
            params->Top().newVertex &= p.newVertex;
        else
            params->Add(p);
    }
    if (!params->Count()) return true;
    double tFirst = (*params)[0].t, tLast = params->Top().t;
    clipped->start = {s.start.x + tFirst * s.vector.x, s.start.y + tFirst * s.vector.y};
    clipped->end = {s.start.x + tLast * s.vector.x, s.start.y + tLast * s.vector.y};
    clipped->vector = {clipped->end.x - clipped->start.x, clipped->end.y - clipped->start.y};
    // Tested before any slot is written, so a refusal leaves the nodes unchanged.
    if (tree->nodeCount + tree->slots.Count() > tree->nodeLimit) return false;
    for (unsigned i = 0; i < tree->slots.Count(); ++i)
        *tree->slots[i] = NewBspNode(tree, *clipped);
    return true;
}

void IPath::PathBspDestroy(Bsp* tree) {
    FreeRanges(tree);
    tree->nodes.FreeAll();
    tree->ranges.FreeAll();
    tree->~Bsp();
    FREE(tree);
}
