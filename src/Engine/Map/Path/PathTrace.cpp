// Move tracing: a point moved in a fixed direction from trapezoid to trapezoid, through open edges and portals,
// until the distance is used up or a wall stops it.
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/Path/PathLocal.h"

using namespace IPath;

namespace {

// Moves a point in a fixed direction through the trapezoids and, in the sliding form, along the
// walls it meets. One tracer carries the position, trapezoid, plane and distance left; FindExit
// moves it up to an edge, and the crossing functions then enter the neighbour or store a barrier.
// After a successful trace, a distance left of 0 means done and more than 0 means blocked, which
// is what starts a slide. Slide follows wall pieces until the distance runs out or the move is
// free again, and then tracing resumes. The cached edges must match the trapezoid whenever
// FindExit runs.
enum : unsigned { EDGE_HIGH, EDGE_RIGHT, EDGE_LOW, EDGE_LEFT, EDGES, EDGE_NONE = EDGES };
constexpr unsigned TRACE_LIMIT = 500;
constexpr float MAP_MARGIN = 1024;

struct Edge {
    float x, y, dx, dy;
};

// A wall piece with its ends in the same clockwise order as the trapezoid's edges, so the
// trapezoid lies to the right of the line from a to b. Slide relies on this order to tell whether
// the move points away from the wall.
struct Barrier {
    unsigned facing; // 0: sliding runs from a toward b
    Point a, b;
    unsigned edge;
    unsigned map;
    Trapezoid* trapezoid;
};

struct Tracer {
    PathState* state;
    Barrier barrier;
    // Zero is an exact end mark, compared with ==, so the code that uses up the distance assigns 0
    // instead of relying on a subtraction.
    float remaining;
    float dirX, dirY;
    // Derived from the trapezoid by SetEdges. TakeOver changes the trapezoid without refreshing
    // them, which is why Slide does so itself before it hands back to Trace.
    Edge edges[EDGES];
    unsigned lastExit;
    unsigned plane;
    MapPosition* first;
    MapPosition* write;
    MapPosition* end;
    Position start;
    float x, y;
    Trapezoid* trapezoid;
};

unsigned Opposite(unsigned edge) {
    return (edge + 2) % EDGES;
}

void SetEdges(Tracer* tr) {
    const Trapezoid* t = tr->trapezoid;
    tr->edges[EDGE_HIGH] = {t->xHighLeft, t->yHigh, t->xHighRight - t->xHighLeft, 0};
    tr->edges[EDGE_RIGHT] = {t->xHighRight, t->yHigh, t->xLowRight - t->xHighRight, t->yLow - t->yHigh};
    tr->edges[EDGE_LOW] = {t->xLowRight, t->yLow, t->xLowLeft - t->xLowRight, 0};
    tr->edges[EDGE_LEFT] = {t->xLowLeft, t->yLow, t->xHighLeft - t->xLowLeft, t->yHigh - t->yLow};
}

void Write(Tracer* tr) {
    if (tr->write >= tr->end) return;
    MapPosition p = ToMapPosition({tr->x, tr->y, tr->plane, tr->trapezoid});
    if (tr->write > tr->first && tr->write[-1].x == p.x && tr->write[-1].y == p.y) {
        // The same spot on the same plane adds nothing; on another plane the newer point replaces
        // the older one, so a portal crossing leaves one point. A full buffer drops new points
        // without failing the trace.
        if (tr->write[-1].plane == p.plane) return;
        --tr->write;
    }
    *tr->write++ = p;
}

void LogDirection(const Tracer* tr) {
    if (InPlayback()) return;
    LogMsgA(LOG_TYPE_PERF, "PathDir: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x)", MapGetId(),
            std::bit_cast<uint32_t>(tr->start.x), std::bit_cast<uint32_t>(tr->start.y), tr->start.plane,
            std::bit_cast<uint32_t>(tr->dirX), std::bit_cast<uint32_t>(tr->dirY));
}

// The result is always false, so a caller can log and report failure in one return statement. The
// flag is shared by all the limits: the first one logged silences the others.
bool LimitHit(const Tracer* tr, unsigned limit) {
    static bool s_logged; // once per process
    if (!s_logged && !InPlayback()) {
        s_logged = true;
        LogMsgA(LOG_TYPE_PERF, "PathDir: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x)  value < %d", MapGetId(),
                std::bit_cast<uint32_t>(tr->start.x), std::bit_cast<uint32_t>(tr->start.y), tr->start.plane,
                std::bit_cast<uint32_t>(tr->dirX), std::bit_cast<uint32_t>(tr->dirY), limit);
    }
    return false;
}

void SetBarrier(Tracer* tr, unsigned edge, Point a, Point b) {
    float vx = b.x - a.x, vy = b.y - a.y;
    // A positive dot product means the move leans from a toward b. A wall met exactly head on
    // gives 0 and so gets facing 1.
    tr->barrier = {vx * tr->dirX + vy * tr->dirY > 0 ? 0u : 1u, a, b, edge, tr->plane, tr->trapezoid};
}

float Length(float x, float y) {
    return sqrtf(x * x + y * y);
}

// The exit edge of the current trapezoid along the direction; the position moves to it or by the remaining
// distance.
bool FindExit(Tracer* tr) {
    const Trapezoid* t = tr->trapezoid;
    const unsigned candidates[3] = {tr->dirY > 0 ? EDGE_HIGH : EDGE_LOW, EDGE_LEFT, EDGE_RIGHT};
    // The edge just come through is left out, since the position lies on it and would hit it again
    // at distance 0. Leaving by the right side means entering by the left: (1 + 2) % 4 = 3.
    unsigned entry = tr->lastExit == EDGE_NONE ? EDGE_NONE : Opposite(tr->lastExit);
    float best = -INFINITY, hits[EDGES] = {}, params[EDGES] = {};
    bool grouped[EDGES] = {}, parallel[EDGES] = {};
    unsigned groupSize = 0;
    for (unsigned e : candidates) {
        if (e == entry) continue;
        const Edge& edge = tr->edges[e];
        float denominator = tr->dirX * edge.dy - tr->dirY * edge.dx;
        if (denominator == 0) {
            parallel[e] = true;
            continue;
        }
        float sx = edge.x - tr->x, sy = edge.y - tr->y;
        // u is how far along the direction the edge's line is hit, s how far along the edge, 0 to
        // 1. From (2, 1) toward (0.6, 0.8) in a square from 0 to 10, the high edge gives u = 11.25
        // and s = 0.875, the point (8.75, 10).
        float u = (sx * edge.dy - sy * edge.dx) / denominator;
        float s = (sx * tr->dirY - sy * tr->dirX) / denominator;
        hits[e] = u;
        params[e] = s;
        if (s < -0.001f || s > 1.001f || u < best - 0.01f) continue;
        // The farthest hit wins, because lines behind the position give a negative u. Hits within
        // 0.01 of each other are grouped as one corner: 3.000 and 3.005 stay together, while 3.02
        // starts a new group.
        if (u > best + 0.01f) {
            for (bool& g : grouped)
                g = false;
            groupSize = 0;
            best = u;
        }
        grouped[e] = true;
        ++groupSize;
    }
    unsigned exit = EDGE_NONE;
    // Rounding can put the hits just outside their edges. The edge whose s misses the range 0 to 1
    // by the least is taken then, and the move is clamped to it further down.
    if (!groupSize) {
        float nearest = INFINITY;
        for (unsigned e : candidates) {
            if (e == entry || parallel[e]) continue;
            float away = params[e] < -0.001f ? -params[e] : params[e] - 1;
            if (away < nearest) {
                nearest = away;
                exit = e;
            }
        }
    } else if (groupSize == 1) {
        for (unsigned e = 0; e < EDGES; ++e)
            if (grouped[e]) exit = e;
    } else {
        // A corner: the grouped edge that leads most along the direction away from it.
        bool high = fabsf(tr->y - t->yHigh) <= fabsf(tr->y - t->yLow);
        float cy = high ? t->yHigh : t->yLow, left = high ? t->xHighLeft : t->xLowLeft;
        float right = high ? t->xHighRight : t->xLowRight;
        float cx = fabsf(tr->x - left) <= fabsf(tr->x - right) ? left : right;
        float bestScore = -INFINITY;
        for (unsigned e = 0; e < EDGES; ++e) {
            if (!grouped[e] || e == entry || (t->yLow == t->yHigh && (e == EDGE_LEFT || e == EDGE_RIGHT))) continue;
            const Edge& edge = tr->edges[e];
            float length = Length(edge.dx, edge.dy);
            if (length == 0) continue;
            bool fromCorner = fabsf(edge.x - cx) <= 0.01f && fabsf(edge.y - cy) <= 0.01f;
            // Edges run clockwise, so one that starts at the corner already points away from it
            // and one that ends there is reversed. Dividing by the length compares directions
            // alone, so a long edge gains nothing over a short one.
            float score = (edge.dx * tr->dirX + edge.dy * tr->dirY) / length * (fromCorner ? 1 : -1);
            if (score > bestScore) {
                bestScore = score;
                exit = e;
            }
        }
    }
    if (exit == EDGE_NONE) return false;
    float u = hits[exit], ex, ey;
    bool moved = false;
    const Edge& edge = tr->edges[exit];
    if (exit == EDGE_HIGH || exit == EDGE_LOW) {
        float low = fminf(edge.x, edge.x + edge.dx), highX = fmaxf(edge.x, edge.x + edge.dx);
        float x = tr->x + tr->dirX * u;
        ex = x < low ? low : x > highX ? highX : x;
        ey = edge.y;
        moved = ex != x || ey != tr->y + tr->dirY * u;
    } else {
        ex = tr->x + tr->dirX * u;
        ey = tr->y + tr->dirY * u;
        bool top = edge.dy > 0; // the left side runs upward, the right side downward
        Point highEnd = top ? Point{edge.x + edge.dx, edge.y + edge.dy} : Point{edge.x, edge.y};
        Point lowEnd = top ? Point{edge.x, edge.y} : Point{edge.x + edge.dx, edge.y + edge.dy};
        if (ey > t->yHigh) {
            ex = highEnd.x, ey = highEnd.y, moved = true;
        } else if (ey < t->yLow) {
            ex = lowEnd.x, ey = lowEnd.y, moved = true;
        }
    }
    // A clamped point is no longer u away, so the distance is measured again. A negative u becomes
    // 0, since subtracting it would lengthen the move.
    if (moved)
        u = Length(ex - tr->x, ey - tr->y);
    else if (u < 0)
        u = 0;
    // An exact match ends on the edge with 0 left, and Trace then stops before crossing it. A
    // shorter move leaves lastExit unchanged, as no edge was reached.
    if (u <= tr->remaining) {
        tr->x = ex;
        tr->y = ey;
        tr->remaining -= u;
        tr->lastExit = exit;
    } else {
        tr->x += tr->dirX * tr->remaining;
        tr->y += tr->dirY * tr->remaining;
        tr->remaining = 0;
    }
    return true;
}

// Through the high or low edge: into a neighbour, or blocked by a wall piece.
bool CrossHorizontal(Tracer* tr, unsigned edge) {
    Trapezoid* t = tr->trapezoid;
    bool high = edge == EDGE_HIGH;
    Trapezoid* const* next = high ? t->above : t->below;
    float y = high ? t->yHigh : t->yLow, left = high ? t->xHighLeft : t->xLowLeft;
    float right = high ? t->xHighRight : t->xLowRight;
    // Pieces on the low edge run from the larger x to the smaller.
    auto block = [&](float from, float to) {
        if (high)
            SetBarrier(tr, edge, {from, y}, {to, y});
        else
            SetBarrier(tr, edge, {to, y}, {from, y});
        return true;
    };
    if (!next[0]) return block(left, right);
    float l[2] = {}, r[2] = {};
    unsigned count = next[1] ? 2 : 1;
    for (unsigned k = 0; k < count; ++k) {
        const Trapezoid* n = next[k];
        float facingY = high ? n->yLow : n->yHigh;
        if (fabsf(facingY - y) >= 0.01f) LogDirection(tr);
        // The open part shared with each neighbour; the rest of the edge is wall. On an edge from
        // 0 to 10 with openings 2 to 4 and 6 to 9, x = 1 is blocked by the piece 0 to 2, x = 5 by
        // 4 to 6 and x = 9.5 by 9 to 10.
        l[k] = fmaxf(left, high ? n->xLowLeft : n->xHighLeft);
        r[k] = fminf(right, high ? n->xLowRight : n->xHighRight);
    }
    float x = tr->x;
    Trapezoid* enter = nullptr;
    if (x < l[0]) return block(left, l[0]);
    if (x > r[count - 1]) return block(r[count - 1], right);
    if (count == 1) {
        enter = next[0];
    } else if (x == r[0] && x == l[1]) {
        enter = tr->dirX <= 0 ? next[0] : next[1];
    } else if (x <= r[0]) {
        enter = next[0];
    } else if (x >= l[1]) {
        enter = next[1];
    } else {
        return block(r[0], l[1]);
    }
    tr->trapezoid = enter;
    SetEdges(tr);
    return false;
}

// Through a side: into the plane behind its portal, or blocked by the side.
bool CrossSide(Tracer* tr, unsigned edge) {
    Trapezoid* t = tr->trapezoid;
    bool leftSide = edge == EDGE_LEFT;
    int index = leftSide ? t->portalLeft : t->portalRight;
    if (index >= 0) {
        const Portal* pair = tr->state->staticData->map[tr->plane]->portals[(unsigned)index].pair;
        if (pair && !(tr->state->mapFlags[pair->map] & MAP_FLAG_DISABLED)) {
            for (unsigned i = 0; i < pair->trapezoidCount; ++i) {
                Trapezoid* n = pair->trapezoids[i];
                // The neighbour's side that faces this one.
                Point a = leftSide ? Point{n->xHighRight, n->yHigh} : Point{n->xHighLeft, n->yHigh};
                Point b = leftSide ? Point{n->xLowRight, n->yLow} : Point{n->xLowLeft, n->yLow};
                float vx = b.x - a.x, vy = b.y - a.y, length2 = vx * vx + vy * vy;
                // Projects the position on the facing side. For a side from (5, 10) to (5, 0) and
                // a position at y = 4, s is 0.6, so this trapezoid is entered. A side of no length
                // gives 0 and is accepted.
                float s = length2 > 0 ? ((tr->x - a.x) * vx + (tr->y - a.y) * vy) / length2 : 0;
                if (s < -0.01f || s > 1.01f) continue;
                // Trapezoid and plane change together and before the two calls, which read them.
                // The point written here marks the spot where the path enters the new plane.
                tr->trapezoid = n;
                tr->plane = pair->map;
                SetEdges(tr);
                Write(tr);
                return false;
            }
        }
    }
    if (leftSide)
        SetBarrier(tr, edge, {t->xLowLeft, t->yLow}, {t->xHighLeft, t->yHigh});
    else
        SetBarrier(tr, edge, {t->xHighRight, t->yHigh}, {t->xLowRight, t->yLow});
    return true;
}

// Moves until the distance is used up or a wall blocks; false on failure.
bool Trace(Tracer* tr, const float rect[4]) {
    tr->lastExit = EDGE_NONE;
    for (unsigned crossings = 0;; ++crossings) {
        if (crossings > TRACE_LIMIT) return LimitHit(tr, TRACE_LIMIT);
        if (!FindExit(tr)) return false;
        if (tr->remaining == 0) {
            // An end point beyond the map rectangle plus the margin is not written, yet the trace
            // still succeeds. The lower bounds are inclusive, the upper ones exclusive.
            if (tr->x >= rect[0] - MAP_MARGIN && tr->x < rect[2] + MAP_MARGIN && tr->y >= rect[1] - MAP_MARGIN &&
                tr->y < rect[3] + MAP_MARGIN)
                Write(tr);
            return true;
        }
        unsigned edge = tr->lastExit;
        ASSERT(edge < EDGES);
        bool blocked = edge == EDGE_HIGH || edge == EDGE_LOW ? CrossHorizontal(tr, edge) : CrossSide(tr, edge);
        if (blocked) {
            Write(tr);
            return true;
        }
    }
}

// Wall following: next[facing][edge].
constexpr unsigned NEXT_EDGE[2][EDGES] = {{EDGE_LEFT, EDGE_HIGH, EDGE_RIGHT, EDGE_LOW},
                                          {EDGE_RIGHT, EDGE_LOW, EDGE_LEFT, EDGE_HIGH}};
constexpr unsigned EXAMINE_LIMIT = 20;

bool NoNeighbourAndFlat(const Trapezoid* t, bool high) {
    return high ? !t->above[0] && t->xHighRight == t->xHighLeft : !t->below[0] && t->xLowRight == t->xLowLeft;
}

// The edge to look at after the barrier's own, going round its trapezoid the way the slide runs.
unsigned EdgeAfter(const Barrier& b) {
    const Trapezoid* t = b.trapezoid;
    switch (b.edge) {
    case EDGE_HIGH: return b.facing ? EDGE_LEFT : EDGE_RIGHT;
    case EDGE_LOW: return b.facing ? EDGE_RIGHT : EDGE_LEFT;
    case EDGE_RIGHT:
        if (!b.facing) return NoNeighbourAndFlat(t, false) ? EDGE_LEFT : EDGE_LOW;
        return NoNeighbourAndFlat(t, true) ? EDGE_LEFT : EDGE_HIGH;
    default:
        if (!b.facing) return NoNeighbourAndFlat(t, true) ? EDGE_RIGHT : EDGE_HIGH;
        return NoNeighbourAndFlat(t, false) ? EDGE_RIGHT : EDGE_LOW;
    }
}

// A piece found while following keeps the slide's facing.
void MakePiece(const Barrier& at, Point a, Point b, Barrier* piece) {
    *piece = {at.facing, a, b, at.edge, at.map, at.trapezoid};
}

// A horizontal edge at the position: the wall piece there, or the copy moves on to the open neighbour.
bool ExamineHorizontal(const Tracer* tr, Barrier* copy, Barrier* piece) {
    const Trapezoid* t = copy->trapezoid;
    bool high = copy->edge == EDGE_HIGH;
    Trapezoid* const* next = high ? t->above : t->below;
    float y = high ? t->yHigh : t->yLow, left = high ? t->xHighLeft : t->xLowLeft;
    float right = high ? t->xHighRight : t->xLowRight;
    auto found = [&](float from, float to) {
        if (high)
            MakePiece(*copy, {from, y}, {to, y}, piece);
        else
            MakePiece(*copy, {to, y}, {from, y}, piece);
        return true;
    };
    if (!next[0]) return found(left, right);
    unsigned count = next[1] ? 2 : 1;
    float l[2] = {}, r[2] = {};
    for (unsigned k = 0; k < count; ++k) {
        l[k] = fmaxf(left, high ? next[k]->xLowLeft : next[k]->xHighLeft);
        r[k] = fminf(right, high ? next[k]->xLowRight : next[k]->xHighRight);
    }
    // The low edge runs right to left, so its facings mean the other way along x.
    bool towardLeft = high ? copy->facing == 1 : copy->facing == 0;
    float x = tr->x, last = r[count - 1];
    // Standing exactly on the end of an opening, the slide's direction decides: heading into the
    // wall finds the wall piece, heading over the opening goes through it. The same rule holds for
    // the three tests below.
    if (x < l[0] || (x == l[0] && towardLeft && left < l[0])) return found(left, l[0]);
    if (x > last || (x == last && !towardLeft && last < right)) return found(last, right);
    bool pastFirst = count == 2 && (x > r[0] || (x == r[0] && !towardLeft));
    if (pastFirst && (x < l[1] || (x == l[1] && towardLeft))) return found(r[0], l[1]);
    // Only the copy enters the neighbour; the position stays. After an open high edge with facing
    // 0 the neighbour's left side comes next, which keeps the wall on the same hand.
    copy->trapezoid = next[pastFirst ? 1 : 0];
    copy->edge = NEXT_EDGE[copy->facing][copy->edge];
    return false;
}

// A side at the position: the copy goes round the corner or through the portal, or the side is the piece.
bool ExamineSide(const Tracer* tr, Barrier* copy, Barrier* piece) {
    const Trapezoid* t = copy->trapezoid;
    bool leftSide = copy->edge == EDGE_LEFT;
    Point high{leftSide ? t->xHighLeft : t->xHighRight, t->yHigh}, low{leftSide ? t->xLowLeft : t->xLowRight, t->yLow};
    auto at = [&](Point p) { return fabsf(tr->x - p.x) <= 0.01f && fabsf(tr->y - p.y) <= 0.01f; };
    // This side does not touch the position, so the wall cannot continue along it from here. The
    // search goes on with another edge of the same trapezoid.
    if (!at(high) && !at(low)) {
        copy->edge = NEXT_EDGE[copy->facing][copy->edge];
        return false;
    }
    int index = leftSide ? t->portalLeft : t->portalRight;
    if (index >= 0) {
        const Portal* pair = tr->state->staticData->map[copy->map]->portals[(unsigned)index].pair;
        if (pair && !(tr->state->mapFlags[pair->map] & MAP_FLAG_DISABLED)) {
            // True when the slide runs down this side: the left side's ends are ordered upward and
            // the right side's downward, so the facing that means down differs. Going up, a
            // trapezoid starting exactly at the position is taken only if none starts below it.
            bool orEqual = leftSide == (copy->facing == 1);
            Trapezoid* chosen = nullptr;
            for (unsigned i = 0; i < pair->trapezoidCount && !chosen; ++i) {
                Trapezoid* n = pair->trapezoids[i];
                if (n->yLow < tr->y || (orEqual && n->yLow == tr->y)) chosen = n;
            }
            for (unsigned i = 0; i < pair->trapezoidCount && !chosen && !orEqual; ++i)
                if (pair->trapezoids[pair->trapezoidCount - 1 - i]->yLow == tr->y)
                    chosen = pair->trapezoids[pair->trapezoidCount - 1 - i];
            if (chosen) {
                copy->trapezoid = chosen;
                copy->map = pair->map;
                return false;
            }
        }
    }
    if (leftSide)
        MakePiece(*copy, low, high, piece);
    else
        MakePiece(*copy, high, low, piece);
    return true;
}

bool NextBarrier(Tracer* tr, Barrier* piece) {
    // The search works on a copy, so the tracer keeps its old barrier for Slide to compare with
    // the piece found.
    Barrier copy = tr->barrier;
    copy.edge = EdgeAfter(copy);
    for (unsigned examined = 0; examined <= EXAMINE_LIMIT; ++examined) {
        ASSERT_TEXT(copy.edge < EDGES, "edge < EDGES");
        bool found = copy.edge == EDGE_HIGH || copy.edge == EDGE_LOW ? ExamineHorizontal(tr, &copy, piece)
                                                                     : ExamineSide(tr, &copy, piece);
        if (found) return true;
    }
    return LimitHit(tr, EXAMINE_LIMIT);
}

// Along the barrier by the remaining distance, toward b for facing 0.
void MoveAlong(Tracer* tr) {
    const Barrier& b = tr->barrier;
    Point target = b.facing ? b.a : b.b;
    // Keeps the slide level, so a small difference between the position and the wall's y does not
    // use up distance.
    if (b.edge == EDGE_HIGH || b.edge == EDGE_LOW) target.y = tr->y;
    float dx = target.x - tr->x, dy = target.y - tr->y, distance = Length(dx, dy);
    // With 5 left and the end 3 away, the position lands exactly on the end and 2 remain. With the
    // end 7 away, it goes 5/7 of the way and nothing remains.
    if (distance < tr->remaining) {
        tr->x = target.x;
        tr->y = target.y;
        tr->remaining -= distance;
        return;
    }
    if (distance > 0) {
        tr->x += dx / distance * tr->remaining;
        tr->y += dy / distance * tr->remaining;
    }
    tr->remaining = 0;
}

void TakeOver(Tracer* tr, const Barrier& piece) {
    tr->plane = piece.map;
    tr->trapezoid = piece.trapezoid;
    Write(tr);
}

// After a blocked trace: along the wall until the distance is used up or the wall turns away or against the move.
bool Slide(Tracer* tr) {
    MoveAlong(tr);
    for (unsigned pieces = 0; tr->remaining > 0;) {
        Barrier piece;
        float length2;
        for (unsigned repeats = 0;; ++repeats) {
            if (repeats > TRACE_LIMIT) return LimitHit(tr, TRACE_LIMIT);
            if (!NextBarrier(tr, &piece)) return false;
            float vx = piece.b.x - piece.a.x, vy = piece.b.y - piece.a.y;
            length2 = vx * vx + vy * vy;
            if (length2 != 0 || !piece.trapezoid) break;
            // A piece of no length has no direction to judge, so it becomes the barrier and the
            // next search starts beyond it.
            tr->barrier = piece;
        }
        if (length2 == 0) {
            Write(tr);
            tr->remaining = 0;
            break;
        }
        float length = sqrtf(length2);
        Point n{(piece.b.x - piece.a.x) / length, (piece.b.y - piece.a.y) / length};
        if (length2 >= 0.0001f) {
            // In this order: a wall turned away frees the move, one turned against it ends the slide, and a
            // piece on another plane frees the move too.
            float along = n.x * tr->dirX + n.y * tr->dirY;
            // The trapezoid lies to the right of the piece, so a negative cross product means the
            // move points into open space. Along a high edge, n = (1, 0), the direction (0.6,
            // -0.8) gives -0.8, and the move comes free.
            bool away = n.x * tr->dirY - n.y * tr->dirX < 0;
            if (!away && (piece.facing ? -along : along) < 0) {
                TakeOver(tr, piece);
                tr->remaining = 0;
                break;
            }
            if (away || piece.map != tr->barrier.map) {
                TakeOver(tr, piece);
                // Slide ends here with distance left, and the caller traces on from the new
                // trapezoid, so its edges have to be current.
                SetEdges(tr);
                return true;
            }
        }
        const Barrier& b = tr->barrier;
        // The cross product is 0 when the new piece continues the old one's line, and then no
        // corner point is written. It has to be tested before the barrier is overwritten.
        if ((piece.b.x - piece.a.x) * (b.b.y - b.a.y) - (piece.b.y - piece.a.y) * (b.b.x - b.a.x) != 0)
            TakeOver(tr, piece);
        tr->barrier = piece;
        if (++pieces > TRACE_LIMIT) return LimitHit(tr, TRACE_LIMIT);
        MoveAlong(tr);
    }
    Write(tr);
    return true;
}

Tracer Start(PathState* state, const Position& start, float dirX, float dirY, float distance, unsigned maxCount,
             MapPosition* points, bool* placed) {
    Position at;
    Trapezoid* trapezoid = PathLocate(state, start.x, start.y, start.plane, &at);
    *placed = trapezoid != nullptr;
    // A move along an axis is tilted so that it never runs exactly along a horizontal edge.
    if (fabsf(dirY) < 0.001f) {
        // The small part across keeps the length close to 1, so distances along the direction stay
        // true: (1, 0) becomes (0.99999899, 0.001).
        dirX = dirX > 0 ? 0.99999899f : -0.99999899f;
        dirY = 0.001f;
    } else if (fabsf(dirX) < 0.001f) {
        dirX = 0.001f;
        dirY = dirY > 0 ? 0.99999899f : -0.99999899f;
    }
    Tracer tr{state,  {},     distance,          dirX,  dirY, {},   EDGE_NONE, start.plane,
              points, points, points + maxCount, start, at.x, at.y, trapezoid};
    if (trapezoid) SetEdges(&tr);
    return tr;
}

} // namespace

void IPath::PathTraceStraight(PathState* state, const Position& start, float dirX, float dirY, float distance,
                              unsigned maxCount, unsigned* count, MapPosition* points) {
    *count = 0;
    bool placed;
    Tracer tr = Start(state, start, dirX, dirY, distance, maxCount, points, &placed);
    // The count is set only on success. After a failure it stays 0, even if some points have
    // already been written to the buffer.
    if (placed && Trace(&tr, state->rect)) *count = (unsigned)(tr.write - points);
}

void IPath::PathTraceSlide(PathState* state, const Position& start, float dirX, float dirY, float distance,
                           unsigned maxCount, unsigned* count, MapPosition* points) {
    *count = 0;
    bool placed;
    Tracer tr = Start(state, start, dirX, dirY, distance, maxCount, points, &placed);
    if (!placed || !Trace(&tr, state->rect)) return;
    const Trapezoid* slideStart = nullptr;
    // Stops when the distance is used up, or when a trace is blocked in the trapezoid where the
    // previous slide began, which would repeat without progress. The points written so far still
    // count in that case.
    for (unsigned slides = 0; tr.remaining > 0 && tr.trapezoid != slideStart; ++slides) {
        if (slides > TRACE_LIMIT) {
            LimitHit(&tr, TRACE_LIMIT);
            return;
        }
        slideStart = tr.trapezoid;
        if (!Slide(&tr)) return;
        if (tr.remaining == 0) break;
        if (!Trace(&tr, state->rect)) return;
    }
    *count = (unsigned)(tr.write - points);
}
