// The funnel walk over the searched corridor: the straightest line through it, written as its corner points plus
// one point on every portal where the path changes plane.
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Path/PathLocal.h"

using namespace IPath;

namespace {

// Walks the chain of linked nodes from the start's trapezoid to the target's and pulls a line
// tight through the edges between them. Each round finds the edge into the next trapezoid and
// narrows the left and right sides seen from the apex; when the sides cross, a corner becomes the
// new apex. Portals crossed since the last apex wait in the path state's list, which has to start
// empty because records store counts of it. Points are written when an apex moves or the target is
// reached, so a walk that breaks off leaves a shorter path.
constexpr unsigned MAX_STEPS = 3000;

struct Record {
    Position point;
    // Includes the portal of the edge the point lies on, because Edge adds it before Step reads
    // the count. Cutting the list back to this count drops just the portals beyond the corner.
    unsigned crossed; // crossedPortals count when the point was taken
};

struct Funnel {
    PathState* state;
    Record left, right;
    Point leftSide, rightSide; // from the apex; (0, 0) is open
    Record apex;
    unsigned plane;
    // The last point given to Output, even one the full buffer had no room for. The starting
    // values, infinity and 0xFFFFFFFF, keep the first point from being taken for a repeat.
    float lastX, lastY;
    unsigned lastPlane;
    MapPosition* first;
    MapPosition* write;
    MapPosition* end;
};

bool Open(Point v) {
    return v.x == 0 && v.y == 0;
}

// The cross product with a tolerance: small products of long vectors are measured again at unit length.
float Cross(Point a, Point b) {
    // An edge end lying on the apex also gives (0, 0). The result 0 counts as neither left nor
    // right, so Step accepts a side against an open one and finds no crossing.
    if (Open(a) || Open(b)) return 0;
    float c = a.x * b.y - b.x * a.y;
    if (fabsf(c) < 0.01f) return 0;
    // For (100, 0) and (100, 0.005) c is 0.5, but at unit length it is about 0.00005, so the two
    // count as one direction.
    if (fabsf(c) < 1) {
        float la = sqrtf(a.x * a.x + a.y * a.y), lb = sqrtf(b.x * b.x + b.y * b.y);
        if (fabsf((a.x / la) * (b.y / lb) - (b.x / lb) * (a.y / la)) < 0.01f) return 0;
    }
    return c;
}

void Output(Funnel* f, const Position& p) {
    if (p.x == f->lastX && p.y == f->lastY && p.plane == f->lastPlane) return;
    f->lastX = p.x;
    f->lastY = p.y;
    f->lastPlane = p.plane;
    if (f->write >= f->end) return;
    // A plane change at one spot keeps only the point with the new plane.
    if (f->write > f->first && f->write[-1].x == p.x && f->write[-1].y == p.y) --f->write;
    *f->write++ = ToMapPosition(p);
}

void Emit(Funnel* f, const Position& to) {
    TArray<CrossedPortal>& crossed = f->state->crossedPortals;
    const Position& o = f->apex.point;
    float qx = to.x - o.x, qy = to.y - o.y;
    for (unsigned i = 0; i < crossed.Count(); ++i) {
        const CrossedPortal& c = crossed[i];
        Position p{c.x, c.y, c.plane, c.trapezoid};
        if (c.dx != 0 || c.dy != 0) {
            // Solves where the line from the apex to the new point meets the portal. With the apex
            // at (0, 0), the point at (10, 0) and a portal from (4, 2) by (0, -4), the denominator
            // is -40 and t is 0.5, giving (4, 0).
            float denominator = qx * c.dy - qy * c.dx;
            float t = denominator != 0 ? ((o.y - c.y) * qx - (o.x - c.x) * qy) / denominator : 0;
            // A hit past the lower end is pulled back to it. One before the upper end skips the
            // assignment below and so keeps the upper end, which is also the result for a parallel
            // portal.
            if (t > 1.01f) t = 1;
            if (t >= -0.01f) {
                p.x = c.x + t * c.dx;
                p.y = c.y + t * c.dy;
            }
        }
        Output(f, p);
    }
    crossed.Trunc(0);
    Output(f, to);
}

// The apex moves to a side's record; the sides open again.
void MoveApex(Funnel* f, const Record& to) {
    // Must come before Emit, which writes a point for every portal still listed and then empties
    // the list.
    f->state->crossedPortals.Trunc(to.crossed);
    Emit(f, to.point);
    f->apex = to;
    f->left = f->right = to;
    f->leftSide = f->rightSide = {0, 0};
    f->plane = to.point.plane;
}

PathNode* NodeOf(PathState* state, const Position& p) {
    return state->nodeByTrapezoid[p.trapezoid->id];
}

bool Same(const Position& a, const Position& b) {
    return a.x == b.x && a.y == b.y;
}

// One funnel step through the edge from a to b into trapezoid t; returns the node to go on from.
PathNode* Step(Funnel* f, PathNode* current, Point a, Point b, Trapezoid* t) {
    Point va{a.x - f->apex.point.x, a.y - f->apex.point.y}, vb{b.x - f->apex.point.x, b.y - f->apex.point.y};
    unsigned crossed = f->state->crossedPortals.Count();
    Point leftSide = f->leftSide, rightSide = f->rightSide;
    Record left = f->left, right = f->right;
    // A side is replaced when the new end lies inside it or on the same line, so the funnel never
    // widens; otherwise the old record stays and the unchanged point shows below which side was
    // crossed.
    if (!(Cross(va, leftSide) < 0)) {
        leftSide = va;
        left = {{a.x, a.y, f->plane, t}, crossed};
    }
    if (!(Cross(vb, rightSide) > 0)) {
        rightSide = vb;
        right = {{b.x, b.y, f->plane, t}, crossed};
    }
    if (!Open(f->leftSide) && Cross(leftSide, rightSide) > 0) {
        if (Same(f->left.point, left.point)) {
            MoveApex(f, f->left);
            return NodeOf(f->state, f->apex.point);
        }
        if (Same(f->right.point, right.point)) {
            MoveApex(f, f->right);
            return NodeOf(f->state, f->apex.point);
        }
        // Both ends are new and the sides still crossed. The nearer new end decides which old
        // record becomes the apex, and returning the current node makes the walk try this same
        // edge again with open sides.
        float dl = (left.point.x - f->apex.point.x) * (left.point.x - f->apex.point.x) +
                   (left.point.y - f->apex.point.y) * (left.point.y - f->apex.point.y);
        float dr = (right.point.x - f->apex.point.x) * (right.point.x - f->apex.point.x) +
                   (right.point.y - f->apex.point.y) * (right.point.y - f->apex.point.y);
        MoveApex(f, dl < dr ? f->left : f->right);
        return current;
    }
    f->leftSide = leftSide;
    f->rightSide = rightSide;
    f->left = left;
    f->right = right;
    return current->link;
}

bool Listed(const Portal* portal, const Trapezoid* t) {
    for (unsigned i = 0; portal && i < portal->trapezoidCount; ++i)
        if (portal->trapezoids[i] == t) return true;
    return false;
}

// The edge from the current trapezoid into t: its two ends as the walk sees them; false when t is no neighbour.
bool Edge(Funnel* f, const PathNode* current, Trapezoid* t, Point* a, Point* b) {
    const Trapezoid* c = current->entry.trapezoid;
    // Going up, left is the smaller x; going down, it is the larger. If the current high edge
    // spans 0 to 10 and the low edge of t spans 4 to 20, the opening is 4 to 10.
    if (t == c->above[0] || t == c->above[1]) {
        *a = {fmaxf(t->xLowLeft, c->xHighLeft), c->yHigh};
        *b = {fminf(t->xLowRight, c->xHighRight), c->yHigh};
        return true;
    }
    if (t == c->below[0] || t == c->below[1]) {
        *a = {fminf(t->xHighRight, c->xLowRight), c->yLow};
        *b = {fmaxf(t->xHighLeft, c->xLowLeft), c->yLow};
        return true;
    }
    const PathMap* map = f->state->staticData->map[current->entry.plane];
    for (int side = 0; side < 2; ++side) {
        int index = side ? c->portalLeft : c->portalRight;
        if (index < 0) continue;
        const Portal* pair = map->portals[(unsigned)index].pair;
        Point upper, lower;
        if (!Listed(pair, t)) continue;
        PortalOverlap(c, t, side == 1, &upper, &lower);
        // The list and the plane are updated before Step runs, so records taken at this edge
        // already carry the plane behind the portal.
        f->state->crossedPortals.Add({upper.x, upper.y, lower.x - upper.x, lower.y - upper.y, pair->map, t});
        f->plane = pair->map;
        *a = side ? lower : upper;
        *b = side ? upper : lower;
        return true;
    }
    return false;
}

} // namespace

void IPath::PathSmooth(PathState* state, const Position& start, const Position& target, unsigned maxCount,
                       unsigned* count, MapPosition* points) {
    Funnel f{state,    {start, 0}, {start, 0}, {0, 0}, {0, 0}, {start, 0},       start.plane,
             INFINITY, INFINITY,   0xFFFFFFFF, points, points, points + maxCount};
    state->crossedPortals.Trunc(0);
    PathNode* current = NodeOf(state, start);
    unsigned steps = 0;
    while (current) {
        if (++steps > MAX_STEPS) {
            if (!InPlayback())
                LogMsgA(LOG_TYPE_PERF, "PathFind: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x,%d)", MapGetId(),
                        std::bit_cast<uint32_t>(start.x), std::bit_cast<uint32_t>(start.y), start.plane,
                        std::bit_cast<uint32_t>(target.x), std::bit_cast<uint32_t>(target.y), target.plane);
            break;
        }
        if (current->link && current->entry.trapezoid != target.trapezoid) {
            Trapezoid* t = current->link->entry.trapezoid;
            Point a, b;
            if (!Edge(&f, current, t, &a, &b)) {
                if (!InPlayback()) LogMsgA(LOG_TYPE_PERF, "Next pathing trapezoid not found");
                break;
            }
            current = Step(&f, current, a, b, t);
            continue;
        }
        Point vg{target.x - f.apex.point.x, target.y - f.apex.point.y};
        // The target is tested like one last edge. If it lies outside a side, that corner becomes
        // the apex and the walk resumes from the corner's node, so this test can run several
        // times.
        if (Cross(vg, f.leftSide) < 0) {
            MoveApex(&f, f.left);
        } else if (Cross(vg, f.rightSide) > 0) {
            MoveApex(&f, f.right);
        } else {
            Emit(&f, target);
            break;
        }
        current = NodeOf(state, f.apex.point);
    }
    state->crossedPortals.Trunc(0);
    *count = (unsigned)(f.write - points);
}
