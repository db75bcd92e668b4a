// The path search: best first over trapezoids, one node per trapezoid entered at a point of the shared edge or
// portal, bounded by the path length; the reached corridor is handed to the funnel walk. An unreachable goal ends
// in the partial path to the nearest trapezoid or in a straight trace.
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Map/Path/PathLocal.h"

using namespace IPath;

namespace {

// 1 - 0.9 in single precision, as the entry points mix their two ends.
constexpr float NEAR_WEIGHT = 0.9f;
const float FAR_WEIGHT = 1 - NEAR_WEIGHT;

// The lower bound is tested first, so it wins if the bounds are reversed and the value lies below
// both.
float Clamp(float value, float low, float high) {
    return value < low ? low : value > high ? high : value;
}

// By the runtime's table square root, as every distance of the search.
float Distance(float ax, float ay, float bx, float by) {
    float d = (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
    MathSqrt(&d);
    return d;
}

// The entry point on a horizontal edge at y between x0 and x1, heading from `from` to goal.
float EdgeEntryX(const Position& from, const Position& goal, float y, float x0, float x1) {
    float t = from.y == goal.y ? -1 : (y - from.y) / (goal.y - from.y);
    if (t >= 0) return Clamp(from.x + (goal.x - from.x) * t, x0, x1);
    return NEAR_WEIGHT * Clamp(from.x, x0, x1) + FAR_WEIGHT * Clamp(goal.x, x0, x1);
}

// The entry point on the portal segment from a to b.
Point PortalEntry(const Position& from, const Position& goal, Point a, Point b) {
    float dx = b.x - a.x, dy = b.y - a.y, gx = goal.x - from.x, gy = goal.y - from.y;
    float denominator = dx * gy - dy * gx;
    if (denominator != 0) {
        // Here t is the crossing's position along the portal, 0 at a and 1 at b. For a (10, 10), b
        // (10, 0) and a line from (0, 0) to (20, 10), it is 100 / 200 = 0.5, the point (10, 5). A
        // value above 1 is held at b; a negative one falls through to the mix below.
        float t = ((from.x - a.x) * gy - (from.y - a.y) * gx) / denominator;
        if (t >= 0) {
            t = fminf(t, 1);
            return {a.x + t * dx, a.y + t * dy};
        }
    }
    float length2 = dx * dx + dy * dy;
    // For parallel lines or a crossing before a, both positions are projected onto the segment and
    // mixed with the same weights as on a horizontal edge.
    float ta = length2 > 0 ? Clamp(((from.x - a.x) * dx + (from.y - a.y) * dy) / length2, 0, 1) : 0;
    float tb = length2 > 0 ? Clamp(((goal.x - a.x) * dx + (goal.y - a.y) * dy) / length2, 0, 1) : 0;
    float t = NEAR_WEIGHT * ta + FAR_WEIGHT * tb;
    return {a.x + t * dx, a.y + t * dy};
}

struct Search {
    PathState* state;
    Position goal;
    float limit;
};

// Null means that the current search has not reached the trapezoid; this depends on CleanUp having
// run after the previous search.
PathNode* NodeOf(PathState* state, const Trapezoid* trapezoid) {
    return state->nodeByTrapezoid[trapezoid->id];
}

bool Closed(PathState* state, const Trapezoid* trapezoid) {
    PathNode* node = NodeOf(state, trapezoid);
    return node && node->closed;
}

// Opens a trapezoid or replaces its entry with one at least as good. Callers filter out closed
// trapezoids first, because an existing node is assumed to be in the open list. The start has no
// parent, so it gets zero cost and skips the limit.
void AddCandidate(Search* search, PathNode* parent, const Position& to) {
    PathState* state = search->state;
    const Trapezoid* t = to.trapezoid;
    const Position& goal = search->goal;
    float g = parent ? parent->g + Distance(parent->entry.x, parent->entry.y, to.x, to.y) : 0;
    float h = 0;
    // The estimate runs from the goal to the nearer horizontal edge of the trapezoid, not from the
    // entry point. The 0.01 deduction favours trapezoids whose height range includes the goal.
    if (parent) {
        h = fminf(Distance(goal.x, goal.y, Clamp(goal.x, t->xHighLeft, t->xHighRight), t->yHigh),
                  Distance(goal.x, goal.y, Clamp(goal.x, t->xLowLeft, t->xLowRight), t->yLow));
        if (t->yLow <= goal.y && goal.y <= t->yHigh) h -= 0.01f;
        if (!(g < search->limit)) return;
    }
    float key = -(g + h);
    PathNode* node = NodeOf(state, t);
    if (!node) {
        node = &state->nodePool[t->id];
        state->nodeByTrapezoid[t->id] = node;
        state->nodeList.Add(node);
    } else {
        // Keys are negated costs, so a smaller key is a worse route: a new cost of 12 gives -12,
        // which loses to -10. The node must leave the queue before its priority changes, since the
        // queue is ordered by it.
        if (key < node->priority.m_priority) return;
        state->open.Remove(node->priority.m_index);
    }
    node->closed = 0;
    node->g = g;
    node->priority.m_priority = key;
    node->entry = to;
    node->link = parent;
    state->open.Add(node);
}

void ExpandEdges(Search* search, PathNode* n) {
    const Trapezoid* c = n->entry.trapezoid;
    for (unsigned k = 0; k < 2; ++k) {
        Trapezoid* t = c->above[k];
        if (!t || Closed(search->state, t)) continue;
        // The crossing is confined to the part the two edges share: a top edge from 0 to 10 under
        // a bottom edge from 4 to 20 leaves 4 to 10.
        float x = EdgeEntryX(n->entry, search->goal, t->yLow, fmaxf(c->xHighLeft, t->xLowLeft),
                             fminf(c->xHighRight, t->xLowRight));
        AddCandidate(search, n, {x, t->yLow, n->entry.plane, t});
    }
    for (unsigned k = 0; k < 2; ++k) {
        Trapezoid* t = c->below[k];
        if (!t || Closed(search->state, t)) continue;
        float x = EdgeEntryX(n->entry, search->goal, t->yHigh, fmaxf(c->xLowLeft, t->xHighLeft),
                             fminf(c->xLowRight, t->xHighRight));
        AddCandidate(search, n, {x, t->yHigh, n->entry.plane, t});
    }
}

// Crosses to the paired portal's plane. Each trapezoid along the pair is a candidate if its facing
// side overlaps this one's in height, and the new entry carries pair->map as its plane.
void ExpandPortal(Search* search, PathNode* n, int portalIndex, bool left) {
    if (portalIndex < 0) return;
    PathState* state = search->state;
    const Portal* portal = &state->staticData->map[n->entry.plane]->portals[(unsigned)portalIndex];
    const Portal* pair = portal->pair;
    if ((portal->flags & PORTAL_NO_SEARCH) || !pair || (state->mapFlags[pair->map] & MAP_FLAG_DISABLED)) return;
    for (unsigned i = 0; i < pair->trapezoidCount; ++i) {
        Trapezoid* t = pair->trapezoids[i];
        Point a, b;
        if (Closed(state, t) || !PortalOverlap(n->entry.trapezoid, t, left, &a, &b)) continue;
        Point entry = PortalEntry(n->entry, search->goal, a, b);
        AddCandidate(search, n, {entry.x, entry.y, pair->map, t});
    }
}

// Inside with a point on a side counting as inside, but not one on a horizontal edge.
bool InsideForPartial(const Trapezoid* t, float x, float y) {
    if (!(y > t->yLow && y < t->yHigh)) return false;
    // The strict height test above guarantees that this divisor is greater than zero.
    float f = (y - t->yLow) / (t->yHigh - t->yLow);
    return x >= t->xLowLeft + (t->xHighLeft - t->xLowLeft) * f &&
           x <= t->xLowRight + (t->xHighRight - t->xLowRight) * f;
}

// The parent links from node back to the start become next links.
void ReverseLinks(PathNode* node) {
    PathNode* next = nullptr;
    while (node) {
        PathNode* parent = node->link;
        node->link = next;
        next = node;
        node = parent;
    }
}

// Restores the state the next search expects. The table is cleared through nodeList, so only the
// trapezoids reached are visited; the pool keeps its contents, which no longer matter once the
// table has no pointer to them.
void CleanUp(PathState* state) {
    state->open.UnlinkAll();
    for (unsigned i = 0; i < state->nodeList.Count(); ++i)
        state->nodeByTrapezoid[state->nodeList[i]->entry.trapezoid->id] = nullptr;
    state->nodeList.Trunc(0);
}

} // namespace

bool IPath::PortalOverlap(const Trapezoid* n, const Trapezoid* t, bool leftPortal, Point* a, Point* b) {
    // Through N's left side T's right side faces it, and the other way round.
    float nHighX = leftPortal ? n->xHighLeft : n->xHighRight, nLowX = leftPortal ? n->xLowLeft : n->xLowRight;
    float tHighX = leftPortal ? t->xHighRight : t->xHighLeft, tLowX = leftPortal ? t->xLowRight : t->xLowLeft;
    *a = t->yHigh <= n->yHigh ? Point{tHighX, t->yHigh} : Point{nHighX, n->yHigh};
    *b = n->yLow <= t->yLow ? Point{tLowX, t->yLow} : Point{nLowX, n->yLow};
    // The overlap runs from the lower of the two tops to the higher of the two bottoms: heights 0
    // to 10 and 4 to 20 share 4 to 10. Meeting at a single height counts, and both points are
    // written even when the result is false.
    return b->y <= a->y;
}

void IPath::PathSearch(PathState* state, const Position& start, const Position& goal, float limit, unsigned maxCount,
                       unsigned* count, MapPosition* points) {
    ASSERT(maxCount >= 1);
    *count = 0;
    state->expanded = 0;
    // The start may lie up to the buffer distance off the path data and keeps its own coordinates,
    // while PathLocate moves an off-mesh goal onto its trapezoid. Without a start trapezoid, the
    // count stays 0.
    Trapezoid* startTrap = FindBufferTrapezoid(state, start.x, start.y, start.plane);
    if (!startTrap) return;
    Search search{state, {}, limit};
    Trapezoid* goalTrap = PathLocate(state, goal.x, goal.y, goal.plane, &search.goal);
    // Within one trapezoid the goal itself is the whole path, and the limit is not applied.
    if (startTrap == goalTrap) {
        points[0] = ToMapPosition(search.goal);
        *count = 1;
        return;
    }
    Position first{start.x, start.y, start.plane, startTrap};
    AddCandidate(&search, nullptr, first);
    float bestDistance2 = INFINITY;
    PathNode* best = nullptr;
    while (PathNode* n = state->open.Head()) {
        state->open.Remove(0);
        // Closing the node before expanding it keeps its neighbours from adding it again.
        n->closed = 1;
        ++state->expanded;
        // The goal is accepted when taken from the open list, not when first added, so a better
        // entry can still replace it. If the goal was not located, goalTrap is null and the loop
        // runs until the list is empty.
        if (n->entry.trapezoid == goalTrap) {
            ReverseLinks(n);
            // PathSmooth receives no node, only the state, so the links must be reversed before it
            // and the table cleared after it.
            PathSmooth(state, first, search.goal, maxCount, count, points);
            CleanUp(state);
            return;
        }
        float d2 = TrapezoidDistance2(n->entry.trapezoid, search.goal.x, search.goal.y);
        if (d2 < bestDistance2) {
            bestDistance2 = d2;
            best = n;
        }
        ExpandEdges(&search, n);
        ExpandPortal(&search, n, n->entry.trapezoid->portalLeft, true);
        ExpandPortal(&search, n, n->entry.trapezoid->portalRight, false);
    }
    // The nearest trapezoid reached may contain the goal's coordinates on another plane; the path
    // then ends there, with that trapezoid's plane.
    if (best && InsideForPartial(best->entry.trapezoid, search.goal.x, search.goal.y)) {
        ReverseLinks(best);
        Position target{search.goal.x, search.goal.y, best->entry.plane, best->entry.trapezoid};
        PathSmooth(state, first, target, maxCount, count, points);
    } else {
        // The fallback heads for the goal as the caller gave it. Coinciding points give a zero
        // direction instead of a division by zero.
        float length = Distance(start.x, start.y, goal.x, goal.y);
        float dx = length > 0 ? (goal.x - start.x) / length : 0, dy = length > 0 ? (goal.y - start.y) / length : 0;
        PathTraceStraight(state, first, dx, dy, limit, maxCount, count, points);
    }
    CleanUp(state);
}
