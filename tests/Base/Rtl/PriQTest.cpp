/*
 * Tests the intrusive priority queue, whose nodes carry their own priority and heap index. After
 * changes the tests walk the heap to confirm the recorded indices and the parent order, then drain
 * it and compare the sequence of keys. An order type supplies the key type, the comparison and the
 * rule for ties; the cases cover wrapping ticks, large unsigned values and floats. A key written
 * directly into a queued node must be followed by Resift, or by Rekey when all keys moved, before
 * the heap can be relied on again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "Base/Rtl/PriQ.h"

namespace {

// The queue links nodes through m_priLink and the tests own them, in arrays that keep their size
// while nodes are queued.
template <typename Key> struct QNode {
    int id = 0;
    TPriQLink<Key> m_priLink;
};

// Takes the node's key type from the order, so that a queue and its nodes can't disagree on it.
template <typename Order>
using Queue = TPriQDeclare<QNode<typename Order::Key>, &QNode<typename Order::Key>::m_priLink, Order>;

// Every node is at its recorded index and none goes before its parent.
template <typename Order> void ExpectHeap(const Queue<Order>& queue) {
    for (unsigned i = 0; i < queue.Count(); ++i) {
        const auto* node = queue.At(i);
        ASSERT_EQ(node->m_priLink.m_index, i);
        ASSERT_TRUE(node->m_priLink.IsLinked());
        if (i) {
            // The parent of index i is (i - 1) / 2, so 1 and 2 belong to 0, and 3 and 4 to 1.
            // Index 0 is skipped because the unsigned subtraction would wrap. Equal keys pass,
            // since neither goes before the other.
            ASSERT_FALSE(Order::Before(node->m_priLink.m_priority, queue.At((i - 1) / 2)->m_priLink.m_priority));
        }
    }
}

// Empties the queue from the top and returns the keys in the order they left. The heap is checked
// after each removal, so a broken sift shows at the step that caused it.
template <typename Order> std::vector<typename Order::Key> Drain(Queue<Order>* queue) {
    std::vector<typename Order::Key> keys;
    while (auto* node = queue->Head()) {
        keys.push_back(node->m_priLink.m_priority);
        EXPECT_EQ(queue->Remove(0), node);
        EXPECT_FALSE(node->m_priLink.IsLinked());
        ExpectHeap<Order>(*queue);
    }
    return keys;
}

// The orders that the timers, the sound voices and the mesh reduction state.
struct UnsignedLargestFirst {
    using Key = uint32_t;
    // With false, a node moving down stops at a child of equal priority.
    static constexpr bool SINK_ON_TIE = false;
    static bool Before(uint32_t a, uint32_t b) { return a > b; }
};
struct FloatSmallestFirst {
    using Key = float;
    // With true, a node moving down goes on below an equal child.
    static constexpr bool SINK_ON_TIE = true;
    static bool Before(float a, float b) { return a < b; }
};

} // namespace

TEST(PriQ, SignedDifferenceKeepsOrderAcrossTheWrap) {
    // Tick values on both sides of 2^31 and of 2^32: all within 2^31 of each other.
    const std::vector<std::vector<uint32_t>> kSets = {
        {0x80000010, 0x7FFFFFF0},
        {0x7FFFFFF0, 0x80000010, 0x7FFFFFFF, 0x80000000, 0x90000000, 0x70000000},
        {0xFFFFFFF0, 0x00000010, 0x00000000, 0xFFFFFFFF, 0x20000000},
    };
    for (const std::vector<uint32_t>& ticks : kSets) {
        std::vector<QNode<int>> nodes(ticks.size());
        Queue<CPriQOrderWrap> queue;
        for (size_t i = 0; i < ticks.size(); ++i) {
            // The key is a signed int, so ticks from 0x80000000 up are stored as negative numbers.
            // The order has to look at the difference: 0x00000010 minus 0xFFFFFFF0 is 0x20, so the
            // wrapped tick comes later.
            nodes[i].m_priLink.m_priority = (int)ticks[i];
            queue.Add(&nodes[i]);
        }
        ExpectHeap(queue);
        // Reference: order by distance from the smallest tick of the window.
        uint32_t base =
            *std::min_element(ticks.begin(), ticks.end(), [](uint32_t a, uint32_t b) { return (int32_t)(a - b) < 0; });
        std::vector<uint32_t> expected = ticks;
        // Distances from the earliest tick sort as plain unsigned numbers: with base 0xFFFFFFF0,
        // 0x00000010 becomes 0x20 and 0x20000000 becomes 0x20000010. This works only while the
        // whole set spans less than 2^31.
        std::sort(expected.begin(), expected.end(), [base](uint32_t a, uint32_t b) { return a - base < b - base; });
        std::vector<int> got = Drain(&queue);
        EXPECT_EQ(std::vector<uint32_t>(got.begin(), got.end()), expected);
    }
}

TEST(PriQ, RemoveAtAnyIndexAndReprioritise) {
    // A fixed seed makes a failure repeatable.
    std::mt19937 random(7);
    std::vector<QNode<int>> nodes(200);
    Queue<CPriQOrderWrap> queue;
    for (size_t i = 0; i < nodes.size(); ++i) {
        nodes[i].id = (int)i;
        nodes[i].m_priLink.m_priority = (int)(random() % 1000);
        queue.Add(&nodes[i]);
    }
    // The step number picks removal, a direct key change with Resift, or SetPriority. A node found
    // unlinked is added again with the key it kept, whatever the step, so the queue doesn't run
    // empty.
    for (int step = 0; step < 300; ++step) {
        QNode<int>& node = nodes[random() % nodes.size()];
        if (node.m_priLink.IsLinked() && step % 3 == 0) {
            EXPECT_EQ(queue.Remove(node.m_priLink.m_index), &node);
        } else if (node.m_priLink.IsLinked() && step % 3 == 1) {
            node.m_priLink.m_priority = (int)(random() % 1000); // changed in place, then placed again
            queue.Resift(node.m_priLink.m_index);
        } else if (node.m_priLink.IsLinked()) {
            queue.SetPriority(&node, (int)(random() % 1000));
        } else {
            queue.Add(&node);
        }
        ExpectHeap(queue);
    }
    std::vector<int> keys = Drain(&queue);
    // Keys stay within 0 to 999, where plain integer order and the wrapping order agree.
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

TEST(PriQ, RekeyAfterEveryKeyMoved) {
    std::vector<QNode<int>> nodes(40);
    Queue<CPriQOrderWrap> queue;
    for (size_t i = 0; i < nodes.size(); ++i) {
        // 7919 is odd and there are fewer than 64 nodes, so the remainders are all different. The
        // keys lie between 0x7FFFFFE0 and 0x8000001F, on both sides of 2^31.
        nodes[i].m_priLink.m_priority = (int)(0x7FFFFFE0u + (unsigned)(i * 7919 % 64));
        queue.Add(&nodes[i]);
    }
    for (QNode<int>& node : nodes)
        node.m_priLink.m_priority = (int)((unsigned)node.m_priLink.m_priority + 0x90000000u); // across the wrap
    // All keys moved by the same amount, so their order among themselves is unchanged, but seen
    // from an old key the new ones lie in the past. The queue has to take up the new keys before
    // the next Resift compares against them.
    queue.Rekey();
    nodes[5].m_priLink.m_priority = (int)0x10000000u; // among the moved keys, though before every old one
    // A comparison with a leftover old key would lift this node to the top. The right first key is
    // that of node 0: 0x7FFFFFE0 + 0x90000000 wraps to 0x0FFFFFE0.
    queue.Resift(nodes[5].m_priLink.m_index);
    std::vector<int> keys = Drain(&queue);
    EXPECT_EQ((unsigned)keys[0], 0x0FFFFFE0u);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end(), [](int a, int b) { return CPriQOrderWrap::Before(a, b); }));
}

TEST(PriQ, SetPriority) {
    QNode<int> a, b;
    Queue<CPriQOrderWrap> queue;
    queue.SetPriority(&a, 5); // not queued: only stored
    EXPECT_EQ(a.m_priLink.m_priority, 5);
    EXPECT_FALSE(a.m_priLink.IsLinked());
    b.m_priLink.m_priority = 7;
    queue.Add(&a);
    queue.Add(&b);
    queue.SetPriority(&b, 7); // equal: stays where it is
    EXPECT_EQ(b.m_priLink.m_index, 1u);
    // 1 goes before the 5 at the top, so the node rises from index 1 to 0.
    queue.SetPriority(&b, 1);
    EXPECT_EQ(queue.Head(), &b);
    // Clears the link of both nodes as well as the queue, so the nodes could be queued again.
    queue.UnlinkAll();
    EXPECT_FALSE(a.m_priLink.IsLinked());
    EXPECT_FALSE(b.m_priLink.IsLinked());
    EXPECT_EQ(queue.Head(), nullptr);
}

TEST(PriQ, StatedOrders) {
    std::mt19937 random(3);
    std::vector<QNode<uint32_t>> voices(50);
    Queue<UnsignedLargestFirst> voiceQueue;
    std::vector<QNode<float>> edges(50);
    Queue<FloatSmallestFirst> edgeQueue;
    for (size_t i = 0; i < voices.size(); ++i) {
        voices[i].m_priLink.m_priority = (uint32_t)random(); // the high bit counts as large
        voiceQueue.Add(&voices[i]);
        // Fifty draws from the twenty values -10 to 9 must contain duplicates, so ties are
        // exercised too.
        edges[i].m_priLink.m_priority = (float)(random() % 20) - 10.0f;
        edgeQueue.Add(&edges[i]);
    }
    std::vector<uint32_t> voiceKeys = Drain(&voiceQueue);
    // The reverse iterators check for descending order, as the largest key leaves first.
    EXPECT_TRUE(std::is_sorted(voiceKeys.rbegin(), voiceKeys.rend()));
    std::vector<float> edgeKeys = Drain(&edgeQueue);
    EXPECT_TRUE(std::is_sorted(edgeKeys.begin(), edgeKeys.end()));
}

// Nodes of equal priority don't necessarily leave in the order they were added, and the order
// type's tie rule changes which comes next.
TEST(PriQ, TiePolicyDecidesWhichEqualNodeRises) {
    // Heap 0, 5a, 5b, 5c: removing the top puts 5c at the top with the equal children 5a and 5b.
    auto headAfterRemove = [](auto* queue, auto* nodes) {
        for (int i = 0; i < 4; ++i) {
            nodes[i].id = i;
            nodes[i].m_priLink.m_priority = i ? 5 : 0;
            queue->Add(&nodes[i]);
        }
        // The last node, id 3, fills the gap at the root and is sifted down from there.
        queue->Remove(0);
        return queue->Head()->id;
    };
    QNode<int> stays[4];
    Queue<CPriQOrderWrap> staysQueue;
    EXPECT_EQ(headAfterRemove(&staysQueue, stays), 3); // sift-down stops at an equal child

    QNode<float> sinks[4];
    Queue<FloatSmallestFirst> sinksQueue;
    EXPECT_EQ(headAfterRemove(&sinksQueue, sinks), 1); // moves below the equal left child
}

TEST(PriQDeathTest, AddingAQueuedNodeIsFatal) {
    QNode<int> node;
    Queue<CPriQOrderWrap> queue;
    queue.Add(&node);
    EXPECT_DEATH(queue.Add(&node), "!priority->IsLinked\\(\\)");
    EXPECT_DEATH(queue.Remove(1), "index < m_count");
    // A plain TPriQ doesn't know where the link sits inside its node, and using it in that state
    // is fatal.
    TPriQ<QNode<int>> unset;
    QNode<int> other;
    EXPECT_DEATH(unset.Add(&other), "m_linkOffset != LINK_OFFSET_UNINIT");
}
