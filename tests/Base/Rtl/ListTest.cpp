/*
 * Tests an intrusive doubly linked list, whose links are members of the nodes, and a ring of links
 * that share one owner. A list finds the link inside a node by its offset, either fixed by
 * TListDeclare or set later with SetLinkOffset, so one node can lie in several lists through
 * different members. The fixture supplies eight nodes whose values equal their indexes; Fill links
 * them and Values reads a list back for comparison. The death tests cover arguments that Link,
 * LinkList and SetLinkOffset refuse.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Base/Rtl/List.h"
#include "Base/Rtl/RingLink.h"

namespace {

struct Node {
    int value = 0;
    TLink<Node> m_link;
    TLink<Node> m_otherLink;
};

using NodeList = TListDeclare<Node, &Node::m_link>;

// The values walked forwards; the backward walk must give the same in reverse.
std::vector<int> Values(const TList<Node>& list) {
    // Walking both ways catches a link whose next pointer is right but whose previous pointer is
    // not.
    std::vector<int> forward;
    for (Node* node = list.Head(); node; node = list.Next(node))
        forward.push_back(node->value);
    std::vector<int> backward;
    for (Node* node = list.Tail(); node; node = list.Prev(node))
        backward.insert(backward.begin(), node->value);
    EXPECT_EQ(forward, backward);
    return forward;
}

struct ListFixture : testing::Test {
    Node nodes[8];
    ListFixture() {
        // Value equals index, so the numbers in the expected vectors also name the nodes.
        for (int i = 0; i < 8; ++i)
            nodes[i].value = i;
    }
    // Links the given nodes at the tail, in order.
    void Fill(TList<Node>* list, std::initializer_list<int> values) {
        for (int v : values)
            list->Link(&nodes[v], LIST_LINK_BEFORE, nullptr);
    }
};

} // namespace

TEST_F(ListFixture, LinkPlacesAndMoves) {
    NodeList list;
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_EQ(list.Tail(), nullptr);
    // With no existing node, AFTER means the front of the list and BEFORE the end. The steps give
    // 1, then 1 2, 0 1 2, 0 1 3 2, and 4 0 1 3 2.
    list.Link(&nodes[1], LIST_LINK_AFTER, nullptr);  // first
    list.Link(&nodes[2], LIST_LINK_BEFORE, nullptr); // last
    list.Link(&nodes[0], LIST_LINK_AFTER, nullptr);  // first
    list.Link(&nodes[3], LIST_LINK_AFTER, &nodes[1]);
    list.Link(&nodes[4], LIST_LINK_BEFORE, &nodes[0]);
    EXPECT_EQ(Values(list), (std::vector<int>{4, 0, 1, 3, 2}));

    // A node already in the list moves.
    list.Link(&nodes[4], LIST_LINK_BEFORE, nullptr);
    // Link takes a node out of its old place first: moving 4 gives 0 1 3 2 4, and moving 2 behind
    // 0 gives 0 2 1 3 4.
    list.Link(&nodes[2], LIST_LINK_AFTER, &nodes[0]);
    EXPECT_EQ(Values(list), (std::vector<int>{0, 2, 1, 3, 4}));
}

TEST_F(ListFixture, UnlinkLeavesNodesSelfLinked) {
    NodeList list;
    EXPECT_FALSE(list.IsLinked(&nodes[0])); // never linked
    list.Unlink(&nodes[0]);                 // does nothing
    Fill(&list, {0, 1, 2});
    EXPECT_TRUE(list.IsLinked(&nodes[1]));
    list.Unlink(&nodes[1]);
    // A second Unlink is harmless because an unlinked node's link points to itself, as the check
    // of m_prevLink below shows.
    list.Unlink(&nodes[1]);
    EXPECT_FALSE(list.IsLinked(&nodes[1]));
    EXPECT_EQ(list.Next(&nodes[1]), nullptr);
    EXPECT_EQ(list.Prev(&nodes[1]), nullptr);
    EXPECT_EQ(nodes[1].m_link.m_prevLink, &nodes[1].m_link);
    EXPECT_EQ(Values(list), (std::vector<int>{0, 2}));
    // A link takes itself out without its list.
    nodes[2].m_link.Unlink();
    EXPECT_EQ(Values(list), (std::vector<int>{0}));

    // UnlinkAll resets the links of the nodes too, so they can be linked again at once.
    list.UnlinkAll();
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_FALSE(list.IsLinked(&nodes[0]));
    Fill(&list, {3});
    EXPECT_EQ(Values(list), (std::vector<int>{3}));
}

TEST_F(ListFixture, NodeInTwoListsAtOnce) {
    NodeList first;
    TListDeclare<Node, &Node::m_otherLink> second;
    Fill(&first, {0, 1, 2});
    for (int v : {2, 0})
        second.Link(&nodes[v], LIST_LINK_BEFORE, nullptr);
    // This touches m_link only; node 0 keeps its place in the second list, which hangs on
    // m_otherLink.
    first.Unlink(&nodes[0]);
    EXPECT_EQ(Values(first), (std::vector<int>{1, 2}));
    std::vector<int> seconds;
    for (Node* node = second.Head(); node; node = second.Next(node))
        seconds.push_back(node->value);
    EXPECT_EQ(seconds, (std::vector<int>{2, 0}));
}

TEST_F(ListFixture, SetLinkOffsetOnAnEmptyList) {
    TList<Node> list;
    // A plain TList has no offset yet and Link would assert. The offset must be set while the list
    // is empty, because it is the way to the links already in it.
    list.SetLinkOffset(LinkOffsetOf(&Node::m_otherLink));
    EXPECT_EQ(list.LinkOffset(), (int)offsetof(Node, m_otherLink));
    Fill(&list, {5, 6});
    EXPECT_EQ(Values(list), (std::vector<int>{5, 6}));
}

TEST(List, NewNodeLinksAtTheTail) {
    NodeList list;
    Node* a = list.NewNode();
    Node* b = list.NewNode();
    EXPECT_EQ(list.Head(), a);
    EXPECT_EQ(list.Tail(), b);
    // NewNode allocates the node and DeleteNode both unlinks and frees it, so a must not be used
    // after this.
    list.DeleteNode(a);
    EXPECT_EQ(list.Head(), b);
    list.DeleteNode(b);
    EXPECT_EQ(list.Head(), nullptr);
}

// One call of LinkList and its outcome. after and before bound the run in the source and are not
// part of it; existing is the node in the target beside which the run is placed.
struct LinkListCase {
    int after; // -1: none
    int before;
    unsigned linkType;
    int existing;
    std::vector<int> target;
    std::vector<int> source;
};

TEST_F(ListFixture, LinkListMovesRuns) {
    // Source 0 1 2 3 4, target 6 7.
    const LinkListCase kCases[] = {
        {-1, -1, LIST_LINK_BEFORE, -1, {6, 7, 0, 1, 2, 3, 4}, {}}, // the whole source, behind
        {-1, -1, LIST_LINK_AFTER, -1, {0, 1, 2, 3, 4, 6, 7}, {}},  // the whole source, in front
        {0, 4, LIST_LINK_AFTER, 6, {6, 1, 2, 3, 7}, {0, 4}},
        {-1, 2, LIST_LINK_BEFORE, 7, {6, 0, 1, 7}, {2, 3, 4}},
        {2, -1, LIST_LINK_AFTER, 7, {6, 7, 3, 4}, {0, 1, 2}},
        {1, 2, LIST_LINK_AFTER, -1, {6, 7}, {0, 1, 2, 3, 4}},  // empty run
        {4, -1, LIST_LINK_AFTER, -1, {6, 7}, {0, 1, 2, 3, 4}}, // empty run after the tail
    };
    for (const LinkListCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.after << " " << c.before << " " << c.linkType << " " << c.existing);
        // Both lists are built anew for each case. In the third, the run between 0 and 4 is 1 2 3;
        // placed after 6 it gives 6 1 2 3 7 and leaves 0 4 in the source.
        NodeList source;
        NodeList target;
        Fill(&source, {0, 1, 2, 3, 4});
        Fill(&target, {6, 7});
        // -1 becomes null, which as after means from the head, as before through the tail, and as
        // existing the end or front of the target.
        auto node = [&](int i) { return i < 0 ? nullptr : &nodes[i]; };
        target.LinkList(&source, node(c.after), node(c.before), c.linkType, node(c.existing));
        EXPECT_EQ(Values(target), c.target);
        EXPECT_EQ(Values(source), c.source);
    }
}

TEST_F(ListFixture, LinkListIntoAnEmptyList) {
    NodeList source;
    NodeList target;
    Fill(&source, {0, 1});
    target.LinkList(&source, nullptr, nullptr, LIST_LINK_AFTER, nullptr);
    EXPECT_EQ(Values(target), (std::vector<int>{0, 1}));
    EXPECT_EQ(source.Head(), nullptr);
    target.LinkList(&source, nullptr, nullptr, LIST_LINK_AFTER, nullptr); // from an empty source
    EXPECT_EQ(Values(target), (std::vector<int>{0, 1}));
}

using ListDeathTest = ListFixture;

TEST_F(ListDeathTest, LinkChecksItsArguments) {
    NodeList list;
    Fill(&list, {0});
    EXPECT_DEATH(list.Link(&nodes[0], LIST_LINK_AFTER, &nodes[0]), "node != existingNode");
    EXPECT_DEATH(list.Link(&nodes[1], 3, nullptr),
                 "\\(linkType == LIST_LINK_AFTER\\) \\|\\| \\(linkType == LIST_LINK_BEFORE\\)");
    TList<Node> unset;
    EXPECT_DEATH(unset.Link(&nodes[1], LIST_LINK_AFTER, nullptr), "m_linkOffset != LINK_OFFSET_UNINIT");
    // An existing node whose link lies in no list of this offset.
    EXPECT_DEATH(list.Link(&nodes[1], LIST_LINK_AFTER, &nodes[2]), "linkOffset == CalcLinkOffset\\(\\)");
    // The buffer is aligned for Node and one byte longer, so buffer + 1 is an odd address with
    // room for a whole Node. Link refuses such an address.
    alignas(Node) unsigned char buffer[sizeof(Node) + 1];
    EXPECT_DEATH(list.Link((Node*)(buffer + 1), LIST_LINK_AFTER, nullptr), "!TermCheck\\(ptr\\)");
    // The list still holds node 0, whose link could not be found under another offset.
    EXPECT_DEATH(list.SetLinkOffset(0), "!Head\\(\\)");
}

TEST_F(ListDeathTest, LinkListChecksItsArguments) {
    NodeList source;
    NodeList target;
    TListDeclare<Node, &Node::m_otherLink> other;
    Fill(&source, {0, 1, 2});
    EXPECT_DEATH(target.LinkList(&target, nullptr, nullptr, LIST_LINK_AFTER, nullptr),
                 "sourceTerminator != &m_terminator");
    // The two lists use different link members, so nodes cannot be passed from one to the other.
    EXPECT_DEATH(target.LinkList(&other, nullptr, nullptr, LIST_LINK_AFTER, nullptr),
                 "m_linkOffset == list->m_linkOffset");
    // After the tail there is nothing before which to stop.
    EXPECT_DEATH(target.LinkList(&source, &nodes[2], &nodes[0], LIST_LINK_AFTER, nullptr), "firstNode");
    EXPECT_DEATH(target.LinkList(&source, nullptr, nullptr, 0, nullptr),
                 "No valid case for switch variable 'linkType'");
}

TEST(RingLink, OwnerIsSharedAndDissolved) {
    RingLink a;
    RingLink b;
    RingLink c;
    int owner = 0;
    a.SetOwner(&owner);
    // Join places the new member right behind the one given, so the ring becomes a b, then a b c.
    b.Join(&a);
    c.Join(&b);
    EXPECT_EQ(c.m_owner, &owner); // joining takes the ring's owner
    int other = 0;
    // Setting the owner through one member must reach the whole ring, since each member stores its
    // own copy of the pointer.
    b.SetOwner(&other);
    for (RingLink* member : {&a, &b, &c})
        EXPECT_EQ(member->m_owner, &other);
    EXPECT_EQ(a.m_next, &b);
    EXPECT_EQ(b.m_next, &c);
    EXPECT_EQ(c.m_next, &a);

    // The leaver loses its owner and links to itself, and the ring closes over the gap: b is
    // followed by a again.
    c.Leave();
    EXPECT_EQ(c.m_owner, nullptr);
    EXPECT_EQ(c.m_next, &c);
    EXPECT_EQ(b.m_next, &a);

    c.Join(&a);
    // Dissolve works from one member but resets all three, just as if each had left.
    a.Dissolve();
    for (RingLink* member : {&a, &b, &c}) {
        EXPECT_EQ(member->m_owner, nullptr);
        EXPECT_EQ(member->m_next, member);
        EXPECT_EQ(member->m_prev, member);
    }
}
