// The placement sets: once per frame every visible member is sorted by its box's centre from the bottom of the view
// up, and each one that overlaps one below it is pushed up until it does not. Plates, markers and bubbles form the
// avoid set, images the edge set; the two are placed apart.
#include <algorithm>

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

bool Overlap(const MathRect& a, const MathRect& b) {
    return std::min(a.x1, b.x1) > std::max(a.x0, b.x0) && std::min(a.y1, b.y1) > std::max(a.y0, b.y0);
}

float Centre(const MathRect& box) {
    return box.y0 + (box.y1 - box.y0) * 0.5f;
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
    CAtPlaced* first = sorted.Head();
    if (!first) return;
    first->ApplyPosition();
    for (CAtPlaced* member = sorted.Next(first); member; member = sorted.Next(member)) {
        for (CAtPlaced* below = sorted.Prev(member); below;) {
            if (!Overlap(below->m_box, member->m_box)) {
                below = sorted.Prev(below);
                continue;
            }
            const float d = below->m_box.y1 - member->m_box.y0;
            member->m_box.y0 += d;
            member->m_box.y1 += d;
            member->m_position.y += d;
            below = sorted.Prev(member);
        }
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
