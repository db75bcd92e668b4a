// Target cycling: nearest, next and previous in score order, and left or right on screen. The history keeps the
// views a cycle visited, oldest first, so that repeated steps visit every candidate once before starting over.
#include <cmath>
#include <numbers>

#include "AgentView/AvServices.h"
#include "Base/Rtl/Error.h"
#include "Engine/Gr/GrTransform.h"

namespace IAgentView {

// Also the starting bound in TargetCycleNearest, whose comparison is strict, so a view scoring
// exactly 4500 can be stepped to but is not picked as nearest.
constexpr float CYCLE_SCORE_LIMIT = 4500.0f;
// This is 10 / pi. A turn lies in 0 to pi, so a view straight behind costs just 10 units of
// distance more than one straight ahead.
constexpr float CYCLE_ANGLE_WEIGHT = 3.1830988f;
// One point of filter penalty weighs as much as 750 units of distance, so a view with penalty 2 at
// distance 1000 scores about 2500.
constexpr float CYCLE_PENALTY_WEIGHT = 750.0f;
constexpr float TWO_PI = 2 * std::numbers::pi_v<float>;

static TargetCycle& C() {
    return s_av->cycle;
}

// Unlinks the views from the history without destroying them; the list does not own them.
static void NewCycle(uint32_t mask) {
    TargetCycle& c = C();
    c.current = nullptr;
    c.mask = mask;
    while (CAgentView* view = c.history.Head())
        c.history.Unlink(view);
}

// Must succeed before anything is scored, because Score measures from the position and angle
// stored here. It fails when the camera agent has no view. The angle is brought into 0 to 2 pi to
// match the bearings in Score.
static bool UpdateReference() {
    TargetCycle& c = C();
    const CAgentView* camera = ManagerFindAgent(s_av->manager.cameraAgent);
    if (!camera) return false;
    c.reference[0] = camera->m_position.x;
    c.reference[1] = camera->m_position.y;
    c.referenceAngle = atan2f(camera->m_facing[1], camera->m_facing[0]);
    if (c.referenceAngle < 0) c.referenceAngle += TWO_PI;
    return true;
}

// Distance plus the turn from the camera agent's facing, plus the filter's penalty; a candidate scores at most 4500.
static bool Score(CAgentView* view, float* score) {
    const TargetCycle& c = C();
    float penalty;
    if (!view->MatchFilter(c.mask, &penalty)) return false;
    const float dx = view->m_position.x - c.reference[0], dy = view->m_position.y - c.reference[1];
    float bearing = atan2f(dy, dx);
    if (bearing < 0) bearing += TWO_PI;
    // Takes the shorter way round. With reference 6.2 and bearing 0.1 the difference 6.1 exceeds
    // pi and becomes about 0.18; with the two swapped, -6.1 plus 2 pi gives the same 0.18.
    float turn = c.referenceAngle - bearing;
    if (turn < 0) turn += TWO_PI;
    if (turn > std::numbers::pi_v<float>) turn = TWO_PI - turn;
    *score = turn * CYCLE_ANGLE_WEIGHT + sqrtf(dx * dx + dy * dy) + penalty * CYCLE_PENALTY_WEIGHT;
    return *score <= CYCLE_SCORE_LIMIT;
}

static bool IsCandidate(CAgentView* view) {
    float score;
    return Score(view, &score);
}

// With a null neighbour the link goes to an end of the list: the newest end for atEnd, otherwise
// the oldest. The view may already be in the history, as when Step wraps around.
static CAgentView* Choose(CAgentView* view, bool atEnd) {
    TargetCycle& c = C();
    c.history.Link(view, atEnd ? LIST_LINK_BEFORE : LIST_LINK_AFTER, nullptr);
    c.current = view;
    return view;
}

// The first entry from the start on (forward: toward the newest) that is still a candidate; the others leave.
static CAgentView* FirstValid(CAgentView* start, bool forward) {
    TargetCycle& c = C();
    for (CAgentView* view = start; view;) {
        // Read before the unlink below, which takes the view's neighbours away.
        CAgentView* following = forward ? c.history.Next(view) : c.history.Prev(view);
        if (IsCandidate(view)) return view;
        c.history.Unlink(view);
        view = following;
    }
    return nullptr;
}

// The candidate outside the history with the lowest score (highest: prefer the later on equal scores either way).
static CAgentView* BestOutside(bool highest) {
    const Manager& m = s_av->manager;
    CAgentView* best = nullptr;
    float bestScore = 0;
    for (unsigned agent = 0; agent < m.viewArray.Count(); ++agent) {
        CAgentView* view = m.viewArray[agent];
        float score;
        // A linked m_selectLink means the view is already in the history, which is what keeps a
        // cycle from repeating a view too early.
        if (!view || view->m_selectLink.IsLinked() || !Score(view, &score)) continue;
        if (!best || (highest ? score >= bestScore : score <= bestScore)) {
            best = view;
            bestScore = score;
        }
    }
    return best;
}

// Tries three sources in turn: history entries beyond the current one, the best view outside the
// history, then the far end of the history. With A, B and C scoring 100, 200 and 300, stepping
// forward gives A, B, C; the fourth step finds nothing new, takes A from the head and moves it to
// the tail, leaving B, C, A. Backward steps mirror this, starting with the highest score.
static CAgentView* Step(uint32_t mask, bool forward) {
    TargetCycle& c = C();
    if (mask != c.mask) NewCycle(mask);
    if (!UpdateReference()) return nullptr;
    if (c.current) {
        CAgentView* start = forward ? c.history.Next(c.current) : c.history.Prev(c.current);
        // Retracing steps moves only the current mark; the entry keeps its place in the history.
        if (CAgentView* view = FirstValid(start, forward)) return c.current = view;
    }
    if (CAgentView* view = BestOutside(!forward)) return Choose(view, forward);
    if (c.current) {
        // This walk can reach and unlink the current view itself if it no longer qualifies, so
        // current is replaced or cleared afterwards.
        if (CAgentView* view = FirstValid(forward ? c.history.Head() : c.history.Tail(), forward))
            return Choose(view, forward);
    }
    c.current = nullptr;
    return nullptr;
}

// Starts a new cycle even for an unchanged mask, so a following step with that mask goes on from
// the view chosen here. On equal scores the lower array index wins.
CAgentView* TargetCycleNearest(uint32_t mask) {
    NewCycle(mask);
    if (!UpdateReference()) return nullptr;
    const Manager& m = s_av->manager;
    CAgentView* best = nullptr;
    float bestScore = CYCLE_SCORE_LIMIT;
    for (unsigned agent = 0; agent < m.viewArray.Count(); ++agent) {
        CAgentView* view = m.viewArray[agent];
        float score;
        if (!view || !Score(view, &score) || score >= bestScore) continue;
        best = view;
        bestScore = score;
    }
    return best ? Choose(best, true) : nullptr;
}

CAgentView* TargetCycleNext(uint32_t mask) {
    return Step(mask, true);
}

CAgentView* TargetCyclePrev(uint32_t mask) {
    return Step(mask, false);
}

// Device coordinates through the view and the projection; false behind the camera.
static bool Project(const CAgentView* view, float* x, float* y) {
    Vec3 point = view->m_position;
    GrTransformPoints(GR_TRANSFORM_VIEW, false, 1, &point);
    GrTransformPoints(GR_TRANSFORM_PROJECTION, false, 1, &point);
    // Tested before the division by z; x and y stay unwritten on failure.
    if (!(point.z > 0)) return false;
    *x = point.x / point.z;
    *y = point.y / point.z;
    return true;
}

CAgentView* TargetCycleScreenStep(uint32_t mask, bool right) {
    TargetCycle& c = C();
    if (mask != c.mask) NewCycle(mask);
    if (!UpdateReference()) return nullptr;
    float start = 0, y;
    // Without a current view in front of the camera, the search starts from the middle of the
    // screen.
    if (c.current && !Project(c.current, &start, &y)) start = 0;
    const float s = right ? 1.0f : -1.0f;
    // Both bounds start at the screen edge being moved toward, and s mirrors the comparisons for
    // left. Moving right from 0.2 with views at 0.5, 0.3, -0.1 and -0.7, side ends as 0.3, the
    // closest beyond the start, and wrap as -0.7, the farthest back.
    float sideX = s, wrapX = s;
    CAgentView *side = nullptr, *wrap = nullptr;
    const Manager& m = s_av->manager;
    for (unsigned agent = 0; agent < m.viewArray.Count(); ++agent) {
        CAgentView* view = m.viewArray[agent];
        float x;
        if (!view || view == c.current || !IsCandidate(view) || !Project(view, &x, &y)) continue;
        if (fabsf(x) > 1 || fabsf(y) > 1) continue;
        if (s * (x - start) > 0) {
            if (s * (x - sideX) < 0) {
                side = view;
                sideX = x;
            }
        } else if (s * (x - wrapX) < 0) {
            wrap = view;
            wrapX = x;
        }
    }
    // The current view was skipped in the loop, so it is returned unchanged when no other view is
    // on screen.
    CAgentView* result = side ? side : wrap ? wrap : c.current;
    if (result && result != c.current) Choose(result, true);
    return result;
}

void TargetCycleReset() {
    NewCycle(0);
}

// Called for a view in the history that has to leave it. If it is the current one, the mark passes
// to the nearest newer candidate, else the nearest older one, else null. This happens before the
// unlink because the search needs the view's neighbours.
void AvTargetCycleUnlink(CAgentView* view) {
    TargetCycle& c = C();
    ASSERT(view->m_selectLink.IsLinked());
    if (view == c.current) {
        CAgentView* next = c.history.Next(view);
        while (next && !IsCandidate(next))
            next = c.history.Next(next);
        if (!next) {
            next = c.history.Prev(view);
            while (next && !IsCandidate(next))
                next = c.history.Prev(next);
        }
        c.current = next;
    }
    c.history.Unlink(view);
}

} // namespace IAgentView

using namespace IAgentView;

// A step that found nothing gives agent 0, which is passed on as the target as well as returned.
static AgentId MakeManual(CAgentView* view) {
    const AgentId agent = view ? view->m_agent : 0;
    AvSetTarget(agent);
    return agent;
}

AgentId AvTargetNearest(uint32_t mask) {
    return MakeManual(TargetCycleNearest(mask));
}

AgentId AvTargetNext(uint32_t mask) {
    return MakeManual(TargetCycleNext(mask));
}

AgentId AvTargetPrev(uint32_t mask) {
    return MakeManual(TargetCyclePrev(mask));
}

AgentId AvTargetRight(uint32_t mask) {
    return MakeManual(TargetCycleScreenStep(mask, true));
}

AgentId AvTargetLeft(uint32_t mask) {
    return MakeManual(TargetCycleScreenStep(mask, false));
}

void AvClearTargets() {
    TargetCycleReset();
    AvSetTarget(0);
    AvSetHighlight(0);
}
