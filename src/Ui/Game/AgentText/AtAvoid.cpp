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
// A run of heights taken by placed boxes of one column, in the column's list of runs sorted upward.
struct AtSpan {
    float y0, y1;
    int next;
    unsigned column;
};
// Placed boxes of one exact column share its runs: a column of plates pushed onto each other is one run.
struct AtColumn {
    float x0, x1;
    int spans;
};
// A stretch of the view's width: the runs of the columns that reach into it, sorted by their bottoms, and the
// tallest of them.
struct AtBucket {
    TArray<unsigned> spans;
    float tallest;
};
// The placement's working arrays, kept between frames (the placement runs on the interface thread only).
struct {
    TArray<AtStackBox> items;
    TArray<CAtPlaced*> order;
    TArray<AtSpan> spans;
    TArray<AtColumn> columns;
    TArray<unsigned> byX; // the columns sorted by their edges
    AtBucket* buckets = nullptr;
    unsigned bucketsMade = 0;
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

bool Solid(const MathRect& box) {
    return box.x1 > box.x0 && box.y1 > box.y0;
}

// The placed boxes by column, in buckets of about a box's width, each holding the runs of the columns that reach
// into it sorted by their bottoms: a box walks up the runs of its few buckets once, and a pile of boxes in one
// column is one run, passed in one step.
class CColumns {
public:
    CColumns(const AtStackBox* items, unsigned count) {
        float lo = 0, hi = 0, widths = 0;
        unsigned solid = 0;
        for (unsigned i = 0; i < count; ++i) {
            const MathRect& box = items[i].box;
            if (!Solid(box)) continue;
            lo = solid ? std::min(lo, box.x0) : box.x0;
            hi = solid ? std::max(hi, box.x1) : box.x1;
            widths += box.x1 - box.x0;
            ++solid;
        }
        m_lo = lo;
        m_width = solid ? widths / (float)solid : 1;
        const float reach = (hi - lo) / m_width;
        m_count = reach < (float)(2 * solid) ? (unsigned)reach + 1 : 2 * solid + 1;
        if (s_scratch.bucketsMade < m_count) {
            delete[] s_scratch.buckets;
            s_scratch.buckets = new AtBucket[m_count];
            s_scratch.bucketsMade = m_count;
        }
        for (unsigned i = 0; i < m_count; ++i) {
            s_scratch.buckets[i].spans.SetCount(0);
            s_scratch.buckets[i].tallest = 0;
        }
        s_scratch.spans.SetCount(0);
        s_scratch.columns.SetCount(0);
        s_scratch.byX.SetCount(0);
    }

    // Raises the box to the lowest top of the runs it overlaps, from its own height up, where it overlaps none: the
    // runs of its buckets merged by their bottoms, each that overlaps it lifting it past its top.
    void Raise(AtStackBox& item) const {
        MathRect& box = item.box;
        if (!Solid(box)) return;
        const float y0 = box.y0, y1 = box.y1, positionY = item.positionY;
        const unsigned first = Bucket(box.x0), last = Bucket(box.x1);
        constexpr unsigned MAX_REACH = 16;
        unsigned at[MAX_REACH];
        if (last - first >= MAX_REACH) return RaiseAcross(item, first, last);
        for (unsigned b = first; b <= last; ++b) {
            const AtBucket& bucket = s_scratch.buckets[b];
            // A run whose bottom lies this far below the box ends below it.
            const float below = box.y0 - (2 * bucket.tallest + 1);
            at[b - first] = FirstFrom(bucket, below);
        }
        while (box.y1 > box.y0) {
            int lowest = -1;
            float bottom = 0;
            for (unsigned b = first; b <= last; ++b) {
                const AtBucket& bucket = s_scratch.buckets[b];
                if (at[b - first] == bucket.spans.Count()) continue;
                const float y = s_scratch.spans[bucket.spans[at[b - first]]].y0;
                if (lowest < 0 || y < bottom) lowest = (int)b, bottom = y;
            }
            if (lowest < 0 || bottom >= box.y1) return;
            const AtSpan& span = s_scratch.spans[s_scratch.buckets[lowest].spans[at[lowest - first]++]];
            if (!Crosses(s_scratch.columns[span.column], box) || span.y1 <= box.y0) continue;
            Lift(item, span.y1, y0, y1, positionY);
        }
    }

    void Add(const MathRect& box) {
        if (!Solid(box)) return;
        TArray<unsigned>& byX = s_scratch.byX;
        const unsigned place =
            (unsigned)(std::lower_bound(byX.Ptr(), byX.Term(), box,
                                        [](unsigned c, const MathRect& b) {
                                            const AtColumn& column = s_scratch.columns[c];
                                            return column.x0 < b.x0 || (column.x0 == b.x0 && column.x1 < b.x1);
                                        }) -
                       byX.Ptr());
        unsigned c;
        if (place < byX.Count() && s_scratch.columns[byX[place]].x0 == box.x0 &&
            s_scratch.columns[byX[place]].x1 == box.x1) {
            c = byX[place];
        } else {
            c = s_scratch.columns.Add({box.x0, box.x1, -1});
            *byX.InsertAt(place) = c;
        }
        AddSpan(c, box.y0, box.y1);
    }

private:
    static bool Crosses(const AtColumn& column, const MathRect& box) {
        return std::min(column.x1, box.x1) > std::max(column.x0, box.x0);
    }

    // The box's place on a run's top, reckoned from where it started.
    static void Lift(AtStackBox& item, float top, float y0, float y1, float positionY) {
        item.box.y0 = top;
        item.box.y1 = y1 + (top - y0);
        item.positionY = positionY + (top - y0);
    }

    // A box wider than many buckets walks the columns' runs in rounds until none lifts it.
    void RaiseAcross(AtStackBox& item, unsigned first, unsigned last) const {
        const float y0 = item.box.y0, y1 = item.box.y1, positionY = item.positionY;
        for (bool moved = true; moved && item.box.y1 > item.box.y0;) {
            moved = false;
            for (unsigned b = first; b <= last; ++b) {
                const AtBucket& bucket = s_scratch.buckets[b];
                for (unsigned i = 0; i < bucket.spans.Count() && item.box.y1 > item.box.y0; ++i) {
                    const AtSpan& span = s_scratch.spans[bucket.spans[i]];
                    if (!Crosses(s_scratch.columns[span.column], item.box) || span.y0 >= item.box.y1 ||
                        span.y1 <= item.box.y0)
                        continue;
                    Lift(item, span.y1, y0, y1, positionY);
                    moved = true;
                }
            }
        }
    }

    unsigned Bucket(float x) const {
        const float at = (x - m_lo) / m_width;
        return at <= 0 ? 0 : at >= (float)(m_count - 1) ? m_count - 1 : (unsigned)at;
    }

    // The first run of a bucket whose bottom is at y or above.
    static unsigned FirstFrom(const AtBucket& bucket, float y) {
        const unsigned* spans = bucket.spans.Ptr();
        return (unsigned)(std::lower_bound(spans, spans + bucket.spans.Count(), y,
                                           [](unsigned s, float bottom) { return s_scratch.spans[s].y0 < bottom; }) -
                          spans);
    }

    // Where a run stands in a bucket's order, found by the bottom it had there.
    static unsigned Find(const AtBucket& bucket, unsigned span, float y0) {
        unsigned i = FirstFrom(bucket, y0);
        while (bucket.spans[i] != span)
            ++i;
        return i;
    }

    static void Insert(AtBucket& bucket, unsigned span) {
        const AtSpan& run = s_scratch.spans[span];
        *bucket.spans.InsertAt(FirstFrom(bucket, run.y0)) = span;
        bucket.tallest = std::max(bucket.tallest, run.y1 - run.y0);
    }

    // Runs of the column that overlap or touch the new one merge with it, in the column's list and its buckets.
    void AddSpan(unsigned c, float y0, float y1) {
        TArray<AtSpan>& spans = s_scratch.spans;
        const unsigned first = Bucket(s_scratch.columns[c].x0), last = Bucket(s_scratch.columns[c].x1);
        int previous = -1, s = s_scratch.columns[c].spans;
        while (s >= 0 && spans[s].y1 < y0) {
            previous = s;
            s = spans[s].next;
        }
        if (s < 0 || spans[s].y0 > y1) {
            const unsigned added = spans.Add({y0, y1, s, c});
            (previous < 0 ? s_scratch.columns[c].spans : spans[previous].next) = (int)added;
            for (unsigned b = first; b <= last; ++b)
                Insert(s_scratch.buckets[b], added);
            return;
        }
        const float oldY0 = spans[s].y0;
        if (y0 < oldY0)
            for (unsigned b = first; b <= last; ++b)
                s_scratch.buckets[b].spans.DeleteOrdered(Find(s_scratch.buckets[b], (unsigned)s, oldY0));
        spans[s].y0 = std::min(oldY0, y0);
        spans[s].y1 = std::max(spans[s].y1, y1);
        int n = spans[s].next;
        while (n >= 0 && spans[n].y0 <= spans[s].y1) {
            spans[s].y1 = std::max(spans[s].y1, spans[n].y1);
            for (unsigned b = first; b <= last; ++b)
                s_scratch.buckets[b].spans.DeleteOrdered(Find(s_scratch.buckets[b], (unsigned)n, spans[n].y0));
            n = spans[n].next;
        }
        spans[s].next = n;
        for (unsigned b = first; b <= last; ++b) {
            AtBucket& bucket = s_scratch.buckets[b];
            if (y0 < oldY0)
                Insert(bucket, (unsigned)s);
            else
                bucket.tallest = std::max(bucket.tallest, spans[s].y1 - spans[s].y0);
        }
    }

    float m_lo, m_width;
    unsigned m_count;
};

void Place(AtSet& set) {
    set.current ^= 1;
    SortedList& sorted = set.sorted[set.current];
    ASSERT_TEXT(!sorted.Head(), "!s_sortedList->Head()");
    TArray<CAtPlaced*>& order = s_scratch.order;
    order.SetCount(0);
    bool numbers = true;
    for (CAtPlaced* member = set.members.Head(); member; member = set.members.Next(member)) {
        member->Update();
        member->m_sortedLink.Unlink();
        if (member->m_flags & AT_FLAG_HIDDEN) continue;
        order.Add(member);
        numbers = numbers && !std::isnan(Centre(member->m_box));
    }
    if (numbers) {
        // Equal centres keep the members' order.
        std::stable_sort(order.Ptr(), order.Term(),
                         [](const CAtPlaced* a, const CAtPlaced* b) { return Centre(a->m_box) < Centre(b->m_box); });
        for (unsigned i = 0; i < order.Count(); ++i)
            sorted.Link(order[i], LIST_LINK_BEFORE, nullptr);
    } else {
        // A centre that is no number has no place in a sort: each goes before the first it is not after.
        for (unsigned i = 0; i < order.Count(); ++i) {
            CAtPlaced* member = order[i];
            const float centre = Centre(member->m_box);
            CAtPlaced* before = sorted.Head();
            while (before && Centre(before->m_box) <= centre)
                before = sorted.Next(before);
            sorted.Link(member, LIST_LINK_BEFORE, before);
        }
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
    s_scratch.order.Free();
    s_scratch.spans.Free();
    s_scratch.columns.Free();
    s_scratch.byX.Free();
    delete[] s_scratch.buckets;
    s_scratch.buckets = nullptr;
    s_scratch.bucketsMade = 0;
}

void AtStackBoxes(AtStackBox* items, unsigned count) {
    bool finite = true;
    for (unsigned i = 0; i < count; ++i)
        finite = finite && Finite(items[i].box);
    if (!finite) {
        for (unsigned i = 1; i < count; ++i)
            StackWalk(items, i);
        return;
    }
    CColumns columns(items, count);
    for (unsigned i = 0; i < count; ++i) {
        columns.Raise(items[i]);
        columns.Add(items[i].box);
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
