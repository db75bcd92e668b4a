#include "FrameTest.h"

using namespace FrameTest;
using IFrame::Lookup;
using Lines = std::vector<std::string>;
using Ids = std::vector<FrameId>;

namespace {

class FrameRelationTest : public FrameFixture {
protected:
    // The children of a frame by walking from the first or the last relation code with the next one.
    static Ids Walk(FrameId parent, unsigned first, unsigned next) {
        Ids ids;
        for (FrameId f = FrameGetRelative(parent, first, 0); f; f = FrameGetRelative(parent, next, f))
            ids.push_back(f);
        return ids;
    }
    static Ids DepthOrder(FrameId parent) { return Walk(parent, FRAME_REL_DEPTH_FIRST, FRAME_REL_DEPTH_NEXT); }
    static Ids ChildOrder(FrameId parent) { return Walk(parent, FRAME_REL_CHILD_FIRST, FRAME_REL_CHILD_NEXT); }
    static Ids Popups() {
        TArray<Frame*> frames;
        FrameCollectPopups(&frames);
        Ids ids;
        for (unsigned i = 0; i < frames.Count(); ++i)
            ids.push_back(frames[i]->msg.frameId);
        return ids;
    }
    // The frames among the given ones in the order the render list draws them.
    static Ids Drawn(const Ids& among) {
        unsigned count;
        Frame* const* frames = FrameGetRenderList(&count);
        Ids ids;
        for (unsigned i = 0; i < count; ++i) {
            FrameId id = frames[i]->msg.frameId;
            if (std::find(among.begin(), among.end(), id) != among.end()) ids.push_back(id);
        }
        return ids;
    }
    FrameId CreateWithLayer(FrameId parent, int layer) {
        FrameId f = Create(parent);
        FrameSetLayer(f, layer);
        return f;
    }
};

TEST_F(FrameRelationTest, DepthOrderFollowsLayersAndChildOrderCreation) {
    FrameId p = Create(m_root.Id());
    FrameId l0 = CreateWithLayer(p, 0);
    FrameId l2 = CreateWithLayer(p, 2);
    FrameId l1 = CreateWithLayer(p, 1);
    FrameId later = CreateWithLayer(p, 1);
    EXPECT_EQ(DepthOrder(p), (Ids{l0, l1, later, l2}));
    EXPECT_EQ(Walk(p, FRAME_REL_DEPTH_LAST, FRAME_REL_DEPTH_PREV), (Ids{l2, later, l1, l0}));
    EXPECT_EQ(ChildOrder(p), (Ids{l0, l2, l1, later}));
    EXPECT_EQ(Walk(p, FRAME_REL_CHILD_LAST, FRAME_REL_CHILD_PREV), (Ids{later, l1, l2, l0}));
    EXPECT_EQ(FrameGetRelative(p, FRAME_REL_CHILD_LAST, 0), later);

    // A changed layer re-sorts the frame, and the render list draws it so; an unchanged one does nothing.
    EXPECT_EQ(Drawn({l0, l1, later, l2}), (Ids{l0, l1, later, l2}));
    FrameSetLayer(l0, 1);
    FrameSetLayer(l0, 1);
    EXPECT_EQ(DepthOrder(p), (Ids{l1, later, l0, l2}));
    EXPECT_EQ(Drawn({l0, l1, later, l2}), (Ids{l1, later, l0, l2}));
    bool layerChanged = false;
    IFrame::RelationPart* next = IFrame::DepthNextWithLayer(&Lookup(l1)->relation, &layerChanged);
    EXPECT_EQ(next, &Lookup(later)->relation);
    EXPECT_FALSE(layerChanged);
    next = IFrame::DepthNextWithLayer(&Lookup(l0)->relation, &layerChanged);
    EXPECT_EQ(next, &Lookup(l2)->relation);
    EXPECT_TRUE(layerChanged);
}

TEST_F(FrameRelationTest, SiblingOrderMovesOnlyTheChildOrder) {
    FrameId p = Create(m_root.Id());
    FrameId a = Create(p);
    FrameId b = Create(p);
    FrameId c = Create(p);
    FrameSetSiblingOrder(a, FRAME_ORDER_BEFORE, 0);
    EXPECT_EQ(ChildOrder(p), (Ids{b, c, a}));
    EXPECT_EQ(FrameGetRelative(p, FRAME_REL_CHILD_LAST, 0), a);
    EXPECT_EQ(DepthOrder(p), (Ids{a, b, c}));
    FrameSetSiblingOrder(a, FRAME_ORDER_AFTER, 0);
    EXPECT_EQ(ChildOrder(p), (Ids{a, b, c}));
    FrameSetSiblingOrder(a, FRAME_ORDER_AFTER, b);
    EXPECT_EQ(ChildOrder(p), (Ids{b, a, c}));
    FrameSetSiblingOrder(c, FRAME_ORDER_BEFORE, b);
    EXPECT_EQ(ChildOrder(p), (Ids{c, b, a}));
    FrameSetSiblingOrder(c, 2, 0); // no such order
    EXPECT_EQ(ChildOrder(p), (Ids{c, b, a}));
    // The last child goes first when its parent is destroyed.
    FrameDestroyChildren(p);
    EXPECT_EQ(Messages({FRAME_MSG_DESTROY}),
              (Lines{Line(1, a, FRAME_MSG_DESTROY), Line(1, b, FRAME_MSG_DESTROY), Line(1, c, FRAME_MSG_DESTROY)}));
}

TEST_F(FrameRelationTest, ParentsCodesNamesAndContainment) {
    FrameId p = Create(m_root.Id(), 0, 5);
    FrameId first = Create(p, 0, 9, u"Title");
    FrameId second = Create(p, 0, 9, u"TITLE");
    FrameId other = Create(p, 0, 10, u"Other");
    FrameId nested = Create(first, 0, 9, u"Title");
    EXPECT_EQ(FrameGetParent(first), p);
    EXPECT_EQ(FrameGetParent(p), m_root.Id());
    EXPECT_EQ(FrameGetParent(m_root.Id()), 0u);
    EXPECT_EQ(FrameGetChild(0, 5), p);
    EXPECT_EQ(FrameGetChild(p, 9), first); // of equal codes, the first created
    EXPECT_EQ(FrameGetChild(p, 11), 0u);
    EXPECT_EQ(FrameGetChildCode(other), 10u);
    EXPECT_TRUE(FrameContains(p, nested));
    EXPECT_TRUE(FrameContains(nested, nested));
    EXPECT_FALSE(FrameContains(nested, p));
    EXPECT_FALSE(FrameContains(second, nested));
    EXPECT_FALSE(FrameContains(p, 0));

    // Names ignore case; under one parent the first frame of a name owns it, even once it is gone.
    Frame* parent = Lookup(p);
    EXPECT_EQ(FrameFindNamedChild(parent, StrHashI(u"title")), Lookup(first));
    EXPECT_EQ(FrameFindNamedChild(parent, StrHashI(u"Other")), Lookup(other));
    EXPECT_EQ(FrameFindNamedChild(Lookup(first), StrHashI(u"Title")), Lookup(nested));
    FrameDestroy(first);
    EXPECT_EQ(FrameFindNamedChild(parent, StrHashI(u"Title")), nullptr);
    EXPECT_EQ(FrameGetChild(p, 9), second);
}

TEST_F(FrameRelationTest, AMarkerWalkSurvivesTheRemovalOfTheChildItStandsOn) {
    for (bool depthOrder : {true, false}) {
        SCOPED_TRACE(depthOrder);
        FrameId p = Create(m_root.Id());
        Ids children = {Create(p), Create(p), Create(p)};
        FrameSetLayer(children[0], 1);
        Ids expected = depthOrder ? Ids{children[1], children[2], children[0]} : children;
        unsigned first = depthOrder ? FRAME_REL_DEPTH_FIRST : FRAME_REL_CHILD_FIRST;
        unsigned next = depthOrder ? FRAME_REL_DEPTH_NEXT : FRAME_REL_CHILD_NEXT;
        IFrame::RelationPart marker;
        IFrame::RelationPart* parent = &Lookup(p)->relation;
        Ids walked;
        for (IFrame::RelationPart* r = IFrame::MarkerWalk(parent, first, &marker); r;
             r = IFrame::MarkerWalk(parent, next, &marker)) {
            // Other walks pass over the marker.
            EXPECT_EQ(Walk(p, first, next), Ids(expected.begin() + walked.size(), expected.end()));
            walked.push_back(IFrame::FrameOf(r)->msg.frameId);
            FrameDestroy(walked.back());
        }
        EXPECT_EQ(walked, expected);
        EXPECT_FALSE(marker.childLink.IsLinked() || marker.depthLink.IsLinked());
    }
}

TEST_F(FrameRelationTest, ActivationOrderOfPopups) {
    FrameId a = Create(m_root.Id(), FRAME_STYLE_TOPLEVEL);
    FrameId b = Create(m_root.Id(), FRAME_STYLE_TOPLEVEL);
    FrameId inner = Create(a);
    FrameId plain = Create(m_root.Id());
    // New popups come to the front without messages: their classes are not created yet.
    EXPECT_EQ(Popups(), (Ids{a, b}));
    EXPECT_EQ(Messages({FRAME_MSG_ACTIVATE}), Lines{});

    // The front-most ordinary popup activated again still hears 0, then 1.
    FrameActivate(b);
    EXPECT_EQ(Messages({FRAME_MSG_ACTIVATE}),
              (Lines{Line(1, b, FRAME_MSG_ACTIVATE, 0), Line(1, b, FRAME_MSG_ACTIVATE, 1)}));
    // A frame inside a popup activates the popup.
    Clear();
    EXPECT_EQ(Drawn({a, b, inner}), (Ids{a, inner, b}));
    FrameActivate(inner);
    EXPECT_EQ(Popups(), (Ids{b, a}));
    EXPECT_EQ(Messages({FRAME_MSG_ACTIVATE}),
              (Lines{Line(1, b, FRAME_MSG_ACTIVATE, 0), Line(1, a, FRAME_MSG_ACTIVATE, 1)}));
    EXPECT_EQ(Drawn({a, b, inner}), (Ids{b, a, inner}));
    // Without a top-level ancestor only the active popup hears that it is inactive.
    Clear();
    FrameActivate(plain);
    EXPECT_EQ(Popups(), (Ids{b, a}));
    EXPECT_EQ(Messages({FRAME_MSG_ACTIVATE}), (Lines{Line(1, a, FRAME_MSG_ACTIVATE, 0)}));

    // The tooltip frame stays last; the drag frame keeps one of the top two places.
    FrameId tip = Create(m_root.Id(), FRAME_STYLE_TOPLEVEL, 0xFFFFFFFF);
    EXPECT_EQ(Popups(), (Ids{b, a, tip}));
    FrameActivate(b);
    EXPECT_EQ(Popups(), (Ids{a, b, tip}));
    FrameActivate(tip);
    EXPECT_EQ(Popups(), (Ids{a, b, tip}));
    // The drag frame is made as an ordinary popup, then named.
    FrameId drag = FrameCreate(m_root.Id(), FRAME_STYLE_TOPLEVEL, 0xFFFFFFFE, Proc<2>, 0, nullptr);
    IFrame::s_dragFrame = Lookup(drag);
    EXPECT_EQ(Popups(), (Ids{a, b, drag, tip}));
    FrameActivate(drag);
    EXPECT_EQ(Popups(), (Ids{a, b, drag, tip}));
    FrameActivate(a);
    EXPECT_EQ(Popups(), (Ids{b, a, drag, tip}));
    FrameDestroy(tip);
    EXPECT_EQ(Popups(), (Ids{b, a, drag}));
    FrameActivate(drag); // the popup that was last goes on top of it
    EXPECT_EQ(Popups(), (Ids{b, drag, a}));

    // The active popup hands activation to the one before it when it goes.
    IFrame::s_dragFrame = nullptr;
    FrameDestroy(drag);
    Clear();
    FrameDestroy(a);
    EXPECT_EQ(Popups(), (Ids{b}));
    EXPECT_EQ(Messages({FRAME_MSG_ACTIVATE}),
              (Lines{Line(1, a, FRAME_MSG_ACTIVATE, 0), Line(1, b, FRAME_MSG_ACTIVATE, 1)}));
}

// The active popup's handler of ACTIVATE 0 destroys the popup being activated, or itself.
TEST_F(FrameRelationTest, ActivationSurvivesAHandlerThatDestroysAPopup) {
    for (bool destroyActivated : {true, false}) {
        SCOPED_TRACE(destroyActivated);
        FrameId a = Create(m_root.Id(), FRAME_STYLE_TOPLEVEL);
        FrameId b = Create(m_root.Id(), FRAME_STYLE_TOPLEVEL);
        bool fired = false;
        g_action = [&](unsigned, const FrameMsgHdr* hdr, void* data, void*) {
            if (hdr->frameId == b && hdr->msgId == FRAME_MSG_ACTIVATE && !data && !fired) {
                fired = true;
                FrameDestroy(destroyActivated ? a : b);
            }
            return 0u;
        };
        FrameActivate(a);
        g_action = nullptr;
        EXPECT_TRUE(fired);
        EXPECT_EQ(Popups(), destroyActivated ? Ids{b} : Ids{a});
        FrameDestroy(a);
        FrameDestroy(b);
    }
}

TEST_F(FrameRelationTest, OverlaysAreCollectedInCreationOrder) {
    FrameId a = Create(m_root.Id(), FRAME_STYLE_OVERLAY);
    FrameId b = Create(a, FRAME_STYLE_OVERLAY);
    TArray<Frame*> overlays;
    FrameCollectOverlays(&overlays);
    ASSERT_EQ(overlays.Count(), 2u);
    EXPECT_EQ(overlays[0], Lookup(a));
    EXPECT_EQ(overlays[1], Lookup(b));
    FrameDestroy(a);
    overlays.Trunc(0);
    FrameCollectOverlays(&overlays);
    EXPECT_EQ(overlays.Count(), 0u);
}

using FrameRelationDeathTest = FrameRelationTest;

TEST_F(FrameRelationDeathTest, MisuseIsFatal) {
    FrameId p = Create(m_root.Id());
    FrameId a = Create(p);
    FrameId other = Create(m_root.Id());
    EXPECT_DEATH(FrameGetRelative(p, 8, 0), "No valid case for switch variable 'relation'");
    EXPECT_DEATH(FrameGetRelative(p, FRAME_REL_CHILD_NEXT, 0), "node");
    EXPECT_DEATH(FrameSetSiblingOrder(a, FRAME_ORDER_AFTER, other),
                 "!sibling \\|\\| sibling->relation.GetParent\\(\\) == parent");
    EXPECT_DEATH(FrameSetSiblingOrder(m_root.Id(), FRAME_ORDER_AFTER, 0), "parent");
    EXPECT_DEATH(Create(m_root.Id(), FRAME_STYLE_TOPLEVEL | FRAME_STYLE_OVERLAY),
                 "A frame cannot be both a popup and an overlay.");
    EXPECT_DEATH(FrameCreateRecord(nullptr, 0, 0, Proc<1>, 0, nullptr),
                 "m_keyCode.m_parent \\|\\| !s_codeTable.Head\\(\\)");
}

} // namespace
