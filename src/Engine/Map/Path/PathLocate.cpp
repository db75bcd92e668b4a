// Point location: the walk down a plane's query nodes to the trapezoid under a point, and the buffered walk that
// also finds the nearest trapezoid within 50 units. A damaged node graph ends the walk after as many pops as the
// plane has nodes.
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Map/Path/PathLocal.h"

using namespace IPath;

unsigned IPath::PlaneCount(const PathState* state) {
    return state->staticData->map.Count();
}

// The pop budget shared by both walks: the plane's node count, capped at 49999. A plane of 200
// nodes allows 200 pops, one of 60000 nodes allows 49999.
static unsigned MaxPops(const PathMap* plane) {
    return plane->nodeCount < LOCATE_MAX_POPS ? plane->nodeCount : LOCATE_MAX_POPS;
}

// Null children are dropped here, so a popped node can be dereferenced at once; a branch that ends
// in null children simply adds nothing to the stack.
static void Push(PathState* state, const QueryNode* node) {
    if (node) state->queryStack.Add(node);
}

// The stack must not be empty; both walks test its count before calling this.
static const QueryNode* Pop(PathState* state) {
    const QueryNode* node = state->queryStack.Top();
    state->queryStack.Trunc(state->queryStack.Count() - 1);
    return node;
}

// The side of a point to a segment node: positive on the right.
static float Side(const XNode* node, float x, float y) {
    return (y - node->y0) * node->dx - (x - node->x0) * node->dy;
}

Trapezoid* IPath::FindTrapezoid(PathState* state, float x, float y, unsigned plane) {
    if (plane >= PlaneCount(state)) return nullptr;
    const PathMap* map = state->staticData->map[plane];
    // Both walks use the same stack, and one that returns early leaves entries on it, so each walk
    // has to begin by emptying it.
    state->queryStack.Trunc(0);
    Push(state, map->root);
    for (unsigned pops = 0; state->queryStack.Count(); ++pops) {
        if (pops >= MaxPops(map)) {
            LogMsgA(LOG_TYPE_PERF, "Path: FindTrapezoid loop count exceeded");
            return nullptr;
        }
        const QueryNode* node = Pop(state);
        if (node->type == SINK_NODE) return ((const SinkNode*)node)->trapezoid;
        if (node->type == Y_NODE) {
            const YNode* yNode = (const YNode*)node;
            // Points at the node's height are ordered by x. For a node at (5, 10), the point (7,
            // 10) goes above and (3, 10) goes below.
            if (y > yNode->y || (y == yNode->y && x > yNode->x)) {
                Push(state, yNode->childAbove);
            } else if (y < yNode->y || x < yNode->x) {
                Push(state, yNode->childBelow);
            } else {
                // The point coincides with the node, so either child may hold it. Above is pushed
                // last and so popped first; below is reached only if the above branch runs out
                // without a sink.
                Push(state, yNode->childBelow);
                Push(state, yNode->childAbove);
            }
            continue;
        }
        ASSERT_TEXT(node->type == X_NODE, "curr->type == X_NODE");
        const XNode* xNode = (const XNode*)node;
        float s = Side(xNode, x, y);
        if (s > 0) {
            Push(state, xNode->childRight);
        } else if (s < 0) {
            Push(state, xNode->childLeft);
        } else {
            // The point lies on the segment's line. The right child is tried first, and the left
            // one waits on the stack as the fallback.
            Push(state, xNode->childLeft);
            Push(state, xNode->childRight);
        }
    }
    return nullptr;
}

// Projects the point onto the segment and clamps the result to its ends, also returning the
// nearest point. For (0, 0) to (10, 0) and the point (13, 4), t is 1.3, clamped to 1, which gives
// (10, 0) and 9 + 16 = 25. A segment without length counts as its point a.
static float SegmentDistance2(float x, float y, float ax, float ay, float bx, float by, float* px, float* py) {
    float dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
    float t = len2 > 0 ? ((x - ax) * dx + (y - ay) * dy) / len2 : 0;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    *px = ax + t * dx;
    *py = ay + t * dy;
    return (x - *px) * (x - *px) + (y - *py) * (y - *py);
}

static bool Inside(const Trapezoid* t, float x, float y) {
    if (y < t->yLow || y > t->yHigh) return false;
    float height = t->yHigh - t->yLow;
    float f = height > 0 ? (y - t->yLow) / height : 0;
    float left = t->xLowLeft + (t->xHighLeft - t->xLowLeft) * f;
    float right = t->xLowRight + (t->xHighRight - t->xLowRight) * f;
    // Without height the sides cannot be interpolated, so the span runs from the smaller left end
    // to the larger right end.
    if (height <= 0) {
        left = fminf(t->xLowLeft, t->xHighLeft);
        right = fmaxf(t->xLowRight, t->xHighRight);
    }
    return x >= left && x <= right;
}

// For a point outside, the nearest point is on the boundary, so the minimum over the four edges is
// the answer. The helper's px and py are not needed here.
float IPath::TrapezoidDistance2(const Trapezoid* t, float x, float y) {
    if (Inside(t, x, y)) return 0;
    float px, py;
    float d = SegmentDistance2(x, y, t->xHighLeft, t->yHigh, t->xHighRight, t->yHigh, &px, &py);
    d = fminf(d, SegmentDistance2(x, y, t->xLowLeft, t->yLow, t->xLowRight, t->yLow, &px, &py));
    d = fminf(d, SegmentDistance2(x, y, t->xHighLeft, t->yHigh, t->xLowLeft, t->yLow, &px, &py));
    return fminf(d, SegmentDistance2(x, y, t->xHighRight, t->yHigh, t->xLowRight, t->yLow, &px, &py));
}

// Only the flags listed in nodeCache are reset, so the cost follows the nodes visited and not the
// size of nodeSeen. Each buffered walk relies on finding every flag at 0.
static void ForgetSeen(PathState* state) {
    for (unsigned i = 0; i < state->nodeCache.Count(); ++i)
        state->nodeSeen[state->nodeCache[i]] = 0;
    state->nodeCache.Trunc(0);
}

Trapezoid* IPath::FindBufferTrapezoid(PathState* state, float x, float y, unsigned plane) {
    if (plane >= PlaneCount(state)) return nullptr;
    ASSERT_TEXT(!state->nodeCache.Count(), "nodeCache.IsEmpty()");
    const PathMap* map = state->staticData->map[plane];
    Trapezoid* best = nullptr;
    // The limit is 2500 squared units, and the comparison below is strict, so a trapezoid exactly
    // 50 units away is not taken.
    float bestDistance2 = BUFFER_DISTANCE * BUFFER_DISTANCE;
    state->queryStack.Trunc(0);
    Push(state, map->root);
    unsigned pops = 0;
    while (state->queryStack.Count()) {
        const QueryNode* node = Pop(state);
        // A node can be reached through several parents; repeats are skipped before they count
        // against the budget.
        if (state->nodeSeen[node->id]) continue;
        if (++pops > MaxPops(map)) {
            LogMsgA(LOG_TYPE_PERF, "Path: FindBufferTrapezoid loop count exceeded");
            // An overrun also drops a candidate already found. Leaving by break, not return, lets
            // ForgetSeen run.
            best = nullptr;
            break;
        }
        state->nodeSeen[node->id] = 1;
        state->nodeCache.Add(node->id);
        if (node->type == Y_NODE) {
            const YNode* yNode = (const YNode*)node;
            float d = y - yNode->y;
            // Both children are entered while the point is within the buffer of the dividing line:
            // 30 units above it visits both, 60 units above it visits only the upper child.
            if (d <= BUFFER_DISTANCE) Push(state, yNode->childBelow);
            if (d >= -BUFFER_DISTANCE) Push(state, yNode->childAbove);
        } else if (node->type == X_NODE) {
            const XNode* xNode = (const XNode*)node;
            float length = xNode->dx * xNode->dx + xNode->dy * xNode->dy;
            MathSqrt(&length);
            // Dividing by the segment's length turns Side into a signed distance in map units. A
            // segment without length gives 0, so both children are visited.
            float d = length > 0 ? Side(xNode, x, y) / length : 0;
            if (d <= BUFFER_DISTANCE) Push(state, xNode->childLeft);
            if (d >= -BUFFER_DISTANCE) Push(state, xNode->childRight);
        } else {
            ASSERT_TEXT(node->type == SINK_NODE, "curr->type == SINK_NODE");
            Trapezoid* trapezoid = ((const SinkNode*)node)->trapezoid;
            float d2 = TrapezoidDistance2(trapezoid, x, y);
            if (d2 == 0) {
                best = trapezoid;
                break;
            }
            if (d2 < bestDistance2) {
                bestDistance2 = d2;
                best = trapezoid;
            }
        }
    }
    ForgetSeen(state);
    return best;
}

// The nearest point of the trapezoid's boundary; the sides are tested between the horizontal edges' ends pulled in
// by 0.01, so that the point lands inside rather than on a corner shared with a neighbour.
static void NearestBoundaryPoint(const Trapezoid* t, float x, float y, float* outX, float* outY) {
    float best = INFINITY, px, py;
    auto consider = [&](float ax, float ay, float bx, float by) {
        float d = SegmentDistance2(x, y, ax, ay, bx, by, &px, &py);
        if (d < best) {
            best = d;
            *outX = px;
            *outY = py;
        }
    };
    consider(t->xHighLeft, t->yHigh, t->xHighRight, t->yHigh);
    consider(t->xLowLeft, t->yLow, t->xLowRight, t->yLow);
    float highLeft = t->xHighLeft, highRight = t->xHighRight, lowLeft = t->xLowLeft, lowRight = t->xLowRight;
    // The ends are pulled in only when the edge is at least 0.02 wide; on a narrower one they
    // would pass each other.
    if (highRight - highLeft >= 0.02f) {
        highLeft += 0.01f;
        highRight -= 0.01f;
    }
    if (lowRight - lowLeft >= 0.02f) {
        lowLeft += 0.01f;
        lowRight -= 0.01f;
    }
    consider(highLeft, t->yHigh, lowLeft, t->yLow);
    consider(highRight, t->yHigh, lowRight, t->yLow);
}

Trapezoid* IPath::PathLocate(PathState* state, float x, float y, unsigned plane, Position* out) {
    *out = {x, y, plane, nullptr};
    // An exact hit keeps the caller's coordinates. Only the buffered result moves the point, onto
    // the found trapezoid's boundary, and if both lookups fail the output keeps the input point
    // with a null trapezoid.
    if (Trapezoid* exact = FindTrapezoid(state, x, y, plane)) {
        out->trapezoid = exact;
        return exact;
    }
    Trapezoid* near = FindBufferTrapezoid(state, x, y, plane);
    if (near) {
        NearestBoundaryPoint(near, x, y, &out->x, &out->y);
        out->trapezoid = near;
    }
    return near;
}
