// The trapezoid map of one walking plane: segments go in one at a time (randomized incremental construction with a
// directed acyclic graph of query nodes for point location), zero-height trapezoids are bypassed, and what the
// seed points cannot reach is pruned. Data that breaks an invariant fails the plane with a log line.
#include <cmath>
#include <cstdarg>
#include <initializer_list>

#include "Base/Rtl/ByteHash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/Path/PathBuildLocal.h"
#include "Engine/Map/Path/PathLocal.h"

using namespace IPath::IBuild;
using IPath::SINK_NODE;
using IPath::X_NODE;
using IPath::Y_NODE;

namespace {

constexpr double INF = HUGE_VAL;

double XAt(const Segment* s, double y) {
    if (y == s->start.y) return s->start.x;
    if (y == s->end.y) return s->end.x;
    return s->start.x + (y - s->start.y) / s->vector.y * s->vector.x;
}

bool Near(double a, double b) {
    return std::fabs(a - b) <= EPSILON;
}

// Side value of a point against a segment: <= 0 on its smaller-x side.
double Side(const Segment& s, Vec p) {
    return (p.y - s.start.y) * s.vector.x - (p.x - s.start.x) * s.vector.y;
}

void SetBounds(Trapezoid* t) {
    if (const Segment* s = t->left) {
        bool flat = Near(s->end.y, s->start.y);
        t->xHighLeft = flat ? t->high.x : XAt(s, t->high.y);
        t->xLowLeft = flat ? t->low.x : XAt(s, t->low.y);
    } else {
        t->xHighLeft = t->xLowLeft = -INF;
    }
    if (const Segment* s = t->right) {
        bool flat = Near(s->end.y, s->start.y);
        t->xHighRight = flat ? t->high.x : XAt(s, t->high.y);
        t->xLowRight = flat ? t->low.x : XAt(s, t->low.y);
    } else {
        t->xHighRight = t->xLowRight = INF;
    }
}

QueryNode* NewNode(Builder* b, uint8_t type) {
    QueryNode* node = (QueryNode*)b->nodeAlloc.Alloc(sizeof(QueryNode), __FILE__);
    *node = {};
    node->type = type;
    return node;
}

// A new trapezoid at the end of the list, with its sink.
Trapezoid* NewTrapezoid(Builder* b, const Segment* left, const Segment* right, Vec high, Vec low) {
    Trapezoid* t = (Trapezoid*)b->trapezoidAlloc.Alloc(sizeof(Trapezoid), __FILE__);
    *t = {};
    t->left = left;
    t->right = right;
    t->high = high;
    t->low = low;
    SetBounds(t);
    t->sink = NewNode(b, SINK_NODE);
    t->sink->trapezoid = t;
    t->prev = b->tail;
    (b->tail ? b->tail->next : b->head) = t;
    b->tail = t;
    ++b->trapezoidCount;
    return t;
}

void RemoveTrapezoid(Builder* b, Trapezoid* t) {
    (t->prev ? t->prev->next : b->head) = t->next;
    (t->next ? t->next->prev : b->tail) = t->prev;
    --b->trapezoidCount;
    b->trapezoidAlloc.Free(t);
}

// Replaces one neighbour in a pair of links; false when it is not there.
bool Relink(Trapezoid* links[2], const Trapezoid* from, Trapezoid* to) {
    for (unsigned i = 0; i < 2; ++i) {
        if (links[i] != from) continue;
        links[i] = to;
        if (!links[0]) {
            links[0] = links[1];
            links[1] = nullptr;
        }
        return true;
    }
    return false;
}

// The walks decide with the build tolerance, in the order and with the comparisons given here: the built map's
// bytes feed the checksum that the server compares.

// x within [low, high], each end widened by the tolerance.
bool WithinNear(double x, double low, double high) {
    return (x <= high || Near(x, high)) && (x >= low || Near(x, low));
}

// Segment s passes through t's low edge.
bool CrossesLow(const Segment& s, const Trapezoid* t) {
    if (Near(s.end.y, s.start.y)) return false;
    bool start = Near(s.start.y, t->low.y) ? t->low.x < s.start.x : s.start.y >= t->low.y;
    bool end = Near(s.end.y, t->low.y) ? t->low.x > s.end.x : s.end.y <= t->low.y;
    return start && end && WithinNear(XAt(&s, t->low.y), t->xLowLeft, t->xLowRight);
}

// Segment s passes through t's high edge. Unlike the low edge's test, an end level with the edge decides in place
// of the other end's height, and the start level with it compares the vertex with the end's x.
bool CrossesHigh(const Segment& s, const Trapezoid* t) {
    if (Near(s.end.y, s.start.y)) return false;
    bool a = Near(s.end.y, t->high.y) ? t->high.x > s.end.x : s.start.y >= t->high.y;
    bool b = Near(s.start.y, t->high.y) ? t->high.x < s.end.x : s.end.y <= t->high.y;
    return a && b && WithinNear(XAt(&s, t->high.y), t->xHighLeft, t->xHighRight);
}

bool Contains(const Trapezoid* t, Vec p) {
    if (!(p.y < t->high.y)) return false;
    if (Near(p.y, t->low.y) ? !(t->low.x <= p.x) : !(p.y > t->low.y)) return false;
    if (t->left && !(Side(*t->left, p) >= 0)) return false;
    return !t->right || Side(*t->right, p) <= 0;
}

// Of t's neighbours above (up) or below, the one that s goes on into; null when none.
Trapezoid* NextAlong(const Trapezoid* t, const Segment& s, bool up) {
    Trapezoid* const* next = up ? t->above : t->below;
    if (!next[0]) return nullptr;
    if (!next[1])
        return CrossesHigh(s, next[0]) || CrossesLow(s, next[0]) || Contains(next[0], s.start) ? next[0] : nullptr;
    // Above, the edge that s crosses first is the neighbour's low edge; below, its high edge.
    for (bool low : {up, !up})
        for (unsigned i = 0; i < 2; ++i)
            if (low ? CrossesLow(s, next[i]) : CrossesHigh(s, next[i])) return next[i];
    for (unsigned i = 0; i < 2; ++i)
        if (Contains(next[i], s.start)) return next[i];
    return nullptr;
}

// A trapezoid whose low vertex lies below the segment's start: the start lies in it or above it.
bool LowBelowStart(const Trapezoid* t, const Segment& s) {
    return Near(t->low.y, s.start.y) ? t->low.x < s.start.x : t->low.y <= s.start.y;
}

// A trapezoid whose high vertex is not below the segment's end: the end lies in it or below it.
bool HighNotBelowEnd(const Trapezoid* t, const Segment& s) {
    return Near(t->high.y, s.end.y) ? s.end.x < t->high.x : t->high.y >= s.end.y;
}

} // namespace

Trapezoid* IPath::IBuild::BuildSplit(Builder* b, Trapezoid* t, Vec v, Trapezoid** lower) {
    Trapezoid* u = NewTrapezoid(b, t->left, t->right, t->high, v);
    Trapezoid* d = NewTrapezoid(b, t->left, t->right, v, t->low);
    for (Trapezoid* part : {u, d}) {
        part->portalCut[0] = t->portalCut[0];
        part->portalCut[1] = t->portalCut[1];
    }
    u->above[0] = t->above[0];
    u->above[1] = t->above[1];
    u->below[0] = d;
    d->above[0] = u;
    d->below[0] = t->below[0];
    d->below[1] = t->below[1];
    for (Trapezoid* a : t->above)
        if (a) Relink(a->below, t, u);
    for (Trapezoid* a : t->below)
        if (a) Relink(a->above, t, d);
    QueryNode* node = t->sink;
    node->type = Y_NODE;
    node->vertex = v;
    node->child[0] = u->sink;
    node->child[1] = d->sink;
    node->trapezoid = nullptr;
    RemoveTrapezoid(b, t);
    if (lower) *lower = d;
    return u;
}

namespace {

bool SameVec(Vec a, Vec b) {
    return a.x == b.x && a.y == b.y;
}

// A part's edge shrinks to a point where its other side's segment ends at the segment's vertex, or passes
// through it (a crossing cut only the later segment).
bool EndsAt(const Segment* s, Vec v) {
    return s && (SameVec(s->start, v) || SameVec(s->end, v));
}

// The links of the parts of the highest (up) or lowest crossed trapezoid with what lies beyond that end.
bool LinkEnd(Builder* b, const Crossed& c, bool up) {
    Trapezoid *l = c.left, *r = c.right, *t = c.orig;
    Vec corner = up ? c.left->high : c.left->low;
    bool lFlat = EndsAt(t->left, corner) || (up ? Near(l->xHighLeft, l->xHighRight) : Near(l->xLowLeft, l->xLowRight));
    bool rFlat = EndsAt(t->right, corner) || (up ? Near(r->xHighLeft, r->xHighRight) : Near(r->xLowLeft, r->xLowRight));
    Trapezoid* const* next = up ? t->above : t->below;
    Trapezoid** lNext = up ? l->above : l->below;
    Trapezoid** rNext = up ? r->above : r->below;
    if (!lFlat) {
        lNext[0] = next[0];
        if (rFlat) lNext[1] = next[1];
    }
    if (!rFlat) {
        rNext[0] = lFlat || !next[1] ? next[0] : next[1];
        if (lFlat) rNext[1] = next[1];
    }
    if (next[1]) {
        for (Trapezoid* part : {l, r}) {
            Trapezoid** partNext = up ? part->above : part->below;
            for (unsigned i = 0; i < 2; ++i) {
                if (!partNext[i]) continue;
                Trapezoid** back = up ? partNext[i]->below : partNext[i]->above;
                if (!Relink(back, t, part) && back[0] != l && back[0] != r) back[0] = part;
            }
        }
        return true;
    }
    Trapezoid* a = next[0];
    if (!a) return true;
    Trapezoid** back = up ? a->below : a->above;
    if (back[0] == t && !back[1]) {
        back[0] = lFlat ? (rFlat ? nullptr : r) : l;
        back[1] = !lFlat && !rFlat ? r : nullptr;
    } else if (back[1] == t) {
        back[1] = !rFlat ? r : (!lFlat ? l : nullptr);
    } else if (back[0] == t) {
        Trapezoid* part = !lFlat ? l : (!rFlat ? r : nullptr);
        back[0] = part;
        if (!part) {
            back[0] = back[1];
            back[1] = nullptr;
        }
    } else {
        BuildFail(b, "Failure: Inconsistent trapezoid links at (%f, %f)", t->high.x, t->high.y);
        return false;
    }
    return true;
}

// The links of the parts of a crossed trapezoid towards the next crossed one, above (up) or below.
bool LinkToward(Builder* b, const Crossed& from, const Crossed& to, bool up) {
    Trapezoid *t = from.orig, *u = to.orig;
    Trapezoid** next = up ? t->above : t->below;
    Trapezoid** lNext = up ? from.left->above : from.left->below;
    Trapezoid** rNext = up ? from.right->above : from.right->below;
    if (next[0] == u) {
        lNext[0] = to.left;
        rNext[0] = to.right;
        rNext[1] = next[1];
        if (next[1]) Relink(up ? next[1]->below : next[1]->above, t, from.right);
    } else if (next[1] == u) {
        lNext[0] = next[0];
        lNext[1] = to.left;
        rNext[0] = to.right;
        Relink(up ? next[0]->below : next[0]->above, t, from.left);
    } else {
        Vec at = up ? t->high : t->low;
        BuildFail(b, "Failure: Inconsistent trapezoid links at (%f, %f)", at.x, at.y);
        return false;
    }
    return true;
}

// The lower part grows to the upper part's high edge and takes over its neighbours above.
void Absorb(Builder* b, Trapezoid* keep, Trapezoid* gone) {
    keep->high = gone->high;
    keep->xHighLeft = gone->xHighLeft;
    keep->xHighRight = gone->xHighRight;
    keep->above[0] = gone->above[0];
    keep->above[1] = gone->above[1];
    for (Trapezoid* a : gone->above)
        if (a) Relink(a->below, gone, keep);
    b->nodeAlloc.Free(gone->sink);
    RemoveTrapezoid(b, gone);
}

void InsertSubsegment(Builder* b, const Segment* s, const Segment& clipped) {
    unsigned guard = b->trapezoidCount + 4;
    Vec q = {s->start.x + 0.1 * s->vector.x, s->start.y + 0.1 * s->vector.y};
    Trapezoid* f = BuildLocate(b, q);
    for (unsigned step = 0; f && step <= guard; ++step) {
        Trapezoid* next = NextAlong(f, *s, true);
        if (!next || !LowBelowStart(next, *s)) break;
        f = next;
    }
    // Splitting beyond the trapezoid's own heights would tear the map: such data fails the plane.
    if (!f || s->start.y > f->high.y + EPSILON || s->start.y < f->low.y - EPSILON) {
        BuildFail(b, "Failure: No trapezoid at (%f, %f)", s->start.x, s->start.y);
        return;
    }
    if (!SameVec(f->high, s->start)) BuildSplit(b, f, s->start, nullptr);

    q = {s->end.x - 0.1 * s->vector.x, s->end.y - 0.1 * s->vector.y};
    Trapezoid* e = BuildLocate(b, q);
    for (unsigned step = 0; e && step <= guard; ++step) {
        Trapezoid* next = NextAlong(e, *s, false);
        if (!next || !HighNotBelowEnd(next, *s)) break;
        e = next;
    }
    if (!e || s->end.y < e->low.y - EPSILON || s->end.y > e->high.y + EPSILON) {
        BuildFail(b, "Failure: No trapezoid at (%f, %f)", s->end.x, s->end.y);
        return;
    }
    if (!SameVec(e->low, s->end)) e = BuildSplit(b, e, s->end, nullptr);

    b->crossed.Trunc(0);
    for (Trapezoid* t = e;;) {
        if (b->crossed.Count() > guard) {
            BuildFail(b, "Failure: Segment (%f, %f) does not reach its start", s->end.x, s->end.y);
            return;
        }
        b->crossed.Add(
            {t, NewTrapezoid(b, t->left, s, t->high, t->low), NewTrapezoid(b, s, t->right, t->high, t->low)});
        if (Near(t->high.y, s->start.y) && t->high.x >= s->start.x) break;
        // Of two neighbours the first that the whole segment crosses at its low edge, else the second; a single one
        // is the only way up, even where the test misses a crossing that lies within the tolerance.
        Trapezoid* up = t->above[1] && !CrossesLow(clipped, t->above[0]) ? t->above[1] : t->above[0];
        if (!up) {
            BuildFail(b, "Failure: Segment (%f, %f) leaves the map", t->high.x, t->high.y);
            return;
        }
        t = up;
    }

    unsigned n = b->crossed.Count();
    for (unsigned i = 0; i + 1 < n; ++i)
        if (!LinkToward(b, b->crossed[i], b->crossed[i + 1], true) ||
            !LinkToward(b, b->crossed[i + 1], b->crossed[i], false))
            return;
    if (!LinkEnd(b, b->crossed[n - 1], true) || !LinkEnd(b, b->crossed[0], false)) return;

    Trapezoid *curLeft = nullptr, *curRight = nullptr;
    for (unsigned i = 0; i < n; ++i) {
        Crossed c = b->crossed[i];
        if (curLeft && curLeft->left == c.left->left && curLeft->right == c.left->right)
            Absorb(b, curLeft, c.left);
        else
            curLeft = c.left;
        if (curRight && curRight->left == c.right->left && curRight->right == c.right->right)
            Absorb(b, curRight, c.right);
        else
            curRight = c.right;
        QueryNode* node = c.orig->sink;
        node->type = X_NODE;
        node->segment = clipped;
        node->child[0] = curLeft->sink;
        node->child[1] = curRight->sink;
        node->trapezoid = nullptr;
        RemoveTrapezoid(b, c.orig);
    }
}

unsigned VertexHash(Vec q) {
    unsigned hash;
    double bytes[2] = {q.x, q.y};
    return HashBytes(&hash, bytes, sizeof bytes);
}

Vec Quantize(Vec p) {
    return {(double)(int32_t)(p.x / EPSILON) * EPSILON, (double)(int32_t)(p.y / EPSILON) * EPSILON};
}

} // namespace

void IPath::IBuild::BuildAddVertex(Builder* b, Vec p) {
    if (BuildFindVertex(b, p)) return;
    Vec q = Quantize(p);
    Vertex* v = (Vertex*)b->vertexAlloc.Alloc(sizeof(Vertex), __FILE__);
    new (v) Vertex{q.x, q.y, 0, {}};
    b->vertices.Add(v, VertexHash(q));
}

namespace {

bool IsDegenerate(const Trapezoid* t) {
    return t->high.y == t->low.y && !t->above[1] && !t->below[1] && !(t->left && t->left->portal >= 0) &&
           !(t->right && t->right->portal >= 0);
}

bool IsDegenerateSink(const QueryNode* node) {
    return node && node->type == SINK_NODE && IsDegenerate(node->trapezoid);
}

// Walks every node once; visit sees each node as it is taken.
template <typename Visit> void WalkGraph(Builder* b, uint8_t mark, Visit visit) {
    TArray<QueryNode*>& stack = b->stack;
    TArray<QueryNode*> seen;
    stack.Trunc(0);
    if (b->root) stack.Add(b->root);
    while (stack.Count()) {
        QueryNode* node = stack.Top();
        stack.Trunc(stack.Count() - 1);
        if (node->marks & mark) continue;
        node->marks |= mark;
        seen.Add(node);
        visit(node);
        if (node->type == SINK_NODE) continue;
        for (QueryNode* child : node->child)
            if (child && !(child->marks & mark)) stack.Add(child);
    }
    for (unsigned i = 0; i < seen.Count(); ++i)
        seen[i]->marks &= ~mark;
}

} // namespace

void IPath::IBuild::BuildFail(Builder* b, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    StrPrintfVA(text, sizeof text, format, args);
    va_end(args);
    LogMsgA(LOG_TYPE_ERROR, "%s", text);
    b->failed = true;
}

const Vertex* IPath::IBuild::BuildFindVertex(const Builder* b, Vec p) {
    Vec q = Quantize(p);
    return b->vertices.FindIf(VertexHash(q), [q](const Vertex* v) { return v->x == q.x && v->y == q.y; });
}

Builder* IPath::IBuild::BuildCreate(unsigned plane, PortalLinks* links) {
    Builder* b = new (ALLOCZERO(sizeof(Builder))) Builder;
    b->plane = plane;
    b->links = links;
    b->defs.SetGrowthStep(10);
    b->arrayG.SetGrowthStep(64);
    b->stack.SetGrowthStep(65536);
    b->crossed.SetGrowthStep(21);
    for (CBlockAlloc* alloc : {&b->nodeAlloc, &b->trapezoidAlloc, &b->tagAlloc, &b->segmentAlloc, &b->vertexAlloc})
        alloc->Init();
    b->vertices.SetSlotCount(8);
    b->vertices.SetMaxSlotCount(1u << 20);
    Trapezoid* root = NewTrapezoid(b, nullptr, nullptr, {INF, INF}, {-INF, -INF});
    b->root = root->sink;
    b->bsp = IPath::PathBspCreate(plane);
    return b;
}

void IPath::IBuild::BuildDestroy(Builder* b) {
    if (b->bsp) IPath::PathBspDestroy(b->bsp);
    b->vertices.Destroy();
    for (CBlockAlloc* alloc : {&b->nodeAlloc, &b->trapezoidAlloc, &b->tagAlloc, &b->segmentAlloc, &b->vertexAlloc})
        alloc->FreeAll();
    b->~Builder();
    FREE(b);
}

Trapezoid* IPath::IBuild::BuildLocate(const Builder* b, Vec p) {
    const QueryNode* node = b->root;
    while (node) {
        switch (node->type) {
        case SINK_NODE: return node->trapezoid;
        case Y_NODE: {
            bool above = node->vertex.y < p.y || (node->vertex.y == p.y && node->vertex.x <= p.x);
            node = node->child[above ? 0 : 1];
            break;
        }
        default: node = node->child[Side(node->segment, p) <= 0 ? 0 : 1]; break;
        }
    }
    return nullptr;
}

void IPath::IBuild::BuildInsert(Builder* b, const Segment& g) {
    if (b->failed) return;
    Segment clipped;
    b->params.Trunc(0);
    if (!IPath::PathBspInsert(b->bsp, g, &clipped, &b->params)) {
        BuildFail(b, "Failure: Splitting tree of map %u over %u nodes", b->plane, b->bsp->nodeLimit);
        return;
    }
    if (!b->params.Count()) return;
    b->points.Trunc(0);
    for (unsigned i = 0; i < b->params.Count(); ++i) {
        double t = b->params[i].t;
        Vec p = {g.start.x + t * g.vector.x, g.start.y + t * g.vector.y};
        b->points.Add(p);
        if (b->params[i].newVertex) BuildAddVertex(b, p);
    }
    for (unsigned i = 0; i + 1 < b->points.Count() && !b->failed; ++i) {
        Segment* s = (Segment*)b->segmentAlloc.Alloc(sizeof(Segment), __FILE__);
        Vec from = b->points[i], to = b->points[i + 1];
        *s = {from, to, {to.x - from.x, to.y - from.y}, g.map, g.portal};
        InsertSubsegment(b, s, clipped);
    }
}

bool IPath::IBuild::BuildRemoveZeroHeight(Builder* b) {
    TArray<QueryNode*> queue;
    WalkGraph(b, MARK_SEEN, [&](QueryNode* node) {
        if (node->type == SINK_NODE) return;
        for (unsigned i = 0; i < 2; ++i) {
            QueryNode* child = node->child[i];
            if (!IsDegenerateSink(child)) continue;
            if (!(child->marks & MARK_COLLECTED)) {
                child->marks |= MARK_COLLECTED;
                queue.Add(child);
            }
            if (node->type == X_NODE) {
                node->child[i] = nullptr;
                continue;
            }
            // A Y node's side takes the first real trapezoid beyond the flat one.
            const Trapezoid* t = child->trapezoid;
            while (t && IsDegenerate(t))
                t = i == 0 ? t->below[0] : t->above[0];
            node->child[i] = t ? t->sink : nullptr;
        }
    });
    for (unsigned i = 0; i < queue.Count(); ++i) {
        Trapezoid* t = queue[i]->trapezoid;
        Trapezoid *up = t->above[0], *down = t->below[0];
        if (up) Relink(up->below, t, down);
        if (down) Relink(down->above, t, up);
        b->nodeAlloc.Free(queue[i]);
        RemoveTrapezoid(b, t);
    }
    return queue.Count() != 0;
}

void IPath::IBuild::BuildPrune(Builder* b) {
    TArray<Trapezoid*> visit;
    for (unsigned i = 0; i < b->seeds.Count(); ++i) {
        Trapezoid* start = BuildLocate(b, {b->seeds[i].x, b->seeds[i].y});
        if (!start || (start->sink->marks & MARK_REACHED)) continue;
        start->sink->marks |= MARK_REACHED;
        visit.Add(start);
        while (visit.Count()) {
            Trapezoid* t = visit.Top();
            visit.Trunc(visit.Count() - 1);
            for (Trapezoid* n : {t->above[0], t->above[1], t->below[0], t->below[1]}) {
                if (!n || (n->sink->marks & MARK_REACHED)) continue;
                n->sink->marks |= MARK_REACHED;
                visit.Add(n);
            }
        }
    }
    // Bottom-up, without recursion: a node is decided once its children are.
    TArray<QueryNode*>& stack = b->stack;
    stack.Trunc(0);
    stack.Add(b->root);
    while (stack.Count()) {
        QueryNode* node = stack.Top();
        if (node->marks & MARK_COLLECTED) {
            stack.Trunc(stack.Count() - 1);
            continue;
        }
        if (node->type != SINK_NODE && !(node->marks & MARK_EXPANDED)) {
            node->marks |= MARK_EXPANDED;
            for (QueryNode* child : node->child)
                if (child && !(child->marks & MARK_COLLECTED)) stack.Add(child);
            continue;
        }
        stack.Trunc(stack.Count() - 1);
        node->marks |= MARK_COLLECTED;
        bool unreachable = node->type == SINK_NODE ? !(node->marks & MARK_REACHED) : true;
        if (node->type != SINK_NODE)
            for (const QueryNode* child : node->child)
                if (child && !(child->marks & MARK_UNREACHABLE)) unreachable = false;
        if (unreachable) node->marks |= MARK_UNREACHABLE;
    }
    if (b->root->marks & MARK_UNREACHABLE) {
        BuildFail(b, "Failure: No trapezoid reached from the seed points of map %u", b->plane);
        return;
    }
    WalkGraph(b, MARK_SEEN, [](QueryNode* node) {
        if (node->type == SINK_NODE) return;
        for (QueryNode*& child : node->child)
            if (child && (child->marks & MARK_UNREACHABLE)) child = nullptr;
    });
    for (Trapezoid* t = b->head; t;) {
        Trapezoid* next = t->next;
        if (t->sink->marks & MARK_UNREACHABLE) RemoveTrapezoid(b, t);
        t = next;
    }
}
