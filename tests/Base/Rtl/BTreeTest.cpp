/*
 * Tests a B-tree of small key and sequence records in which equal keys may occur many times. The
 * fixture gives each test a fresh tree, numbers the items as they go in and reads them back
 * through an iterator, while a recursive walk checks the node shape and returns the element count
 * for comparison. Several tests look straight into the root and its children, so they pin down
 * which element a split, borrow or merge moves, not just the sorted result. An open iterator
 * blocks changes, so it must finish or be released before the tree is modified again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "Base/Rtl/BTreeLocal.h"

namespace {

// Ordered by key only, so equal keys keep the order of their sequence numbers.
struct Item {
    uint32_t key;
    uint32_t sequence;
};

// Compares instead of subtracting, because an unsigned difference wraps: 0 minus 0xFFFFFFFF would
// give 1 and put the smaller key last.
int CompareItems(const void* key, const void* element, void*) {
    uint32_t a = ((const Item*)key)->key, b = ((const Item*)element)->key;
    return a < b ? -1 : a > b;
}

// A bare key against a stored item, as a search with its own procedure does.
int CompareKey(const void* key, const void* element, void*) {
    uint32_t a = *(const uint32_t*)key, b = ((const Item*)element)->key;
    return a < b ? -1 : a > b;
}

class BTreeFixture : public testing::Test {
protected:
    void SetUp() override { m_tree.Init(CompareItems, sizeof(Item)); }
    void TearDown() override { m_tree.Destroy(); }

    void Insert(uint32_t key) {
        // The item is a local, so the tree has to keep its own copy, sized by what Init was given.
        Item item = {key, m_sequence++};
        m_tree.Insert(&item);
    }
    void Remove(uint32_t key) {
        // The sequence is a dummy: the comparison ignores it, so this takes out one item with the
        // key, not a particular one.
        Item item = {key, 0};
        m_tree.Remove(&item);
    }

    std::vector<Item> Items(bool backwards = false) {
        std::vector<Item> items;
        CBTreeIter iter(&m_tree, backwards);
        while (const Item* item = (const Item*)iter.Next())
            items.push_back(*item);
        // The iterator is still in scope here, so reaching the end must itself give up the hold on
        // the tree.
        EXPECT_EQ(m_tree.m_iterators, 0u);
        return items;
    }

    std::vector<uint32_t> Keys(const CBTreeNode* node) {
        std::vector<uint32_t> keys;
        for (unsigned i = 0; i < node->count; ++i)
            keys.push_back(((const Item*)node->element[i])->key);
        return keys;
    }

    // Checks the shape (counts, equal leaf depth, order of separators) and gives the number of elements.
    size_t CheckNode(const CBTreeNode* node, unsigned depth, int* leafDepth, const Item* low, const Item* high) {
        // The root alone may fall below the minimum, down to a single element.
        EXPECT_GE(node->count, node == m_tree.m_root ? 1u : BTREE_MIN_ELEMENTS);
        EXPECT_LE(node->count, BTREE_MAX_ELEMENTS);
        size_t count = node->count;
        // A node with n elements has n + 1 children, hence the <=. Child i lies between elements i
        // - 1 and i, and the outermost children inherit the bounds from above. Under a root of 9
        // and 18, child 1 gets 9 and 18, while child 0 has no lower bound.
        for (unsigned i = 0; i <= node->count; ++i) {
            const Item* before = i ? (const Item*)node->element[i - 1] : low;
            const Item* after = i < node->count ? (const Item*)node->element[i] : high;
            if (before && after) {
                // Equality is allowed because a run of equal keys can continue on both sides of a
                // separator.
                EXPECT_LE(before->key, after->key);
            }
            if (IBTree::IsLeaf(node)) {
                EXPECT_EQ(node->child[i], nullptr);
            } else {
                count += CheckNode(node->child[i], depth + 1, leafDepth, before, after);
            }
        }
        if (IBTree::IsLeaf(node)) {
            // The first leaf reached sets the depth that the other leaves must match; -1 means
            // none was seen yet.
            if (*leafDepth < 0) *leafDepth = (int)depth;
            EXPECT_EQ(*leafDepth, (int)depth);
        }
        return count;
    }

    size_t Check() {
        if (!m_tree.m_root) return 0;
        int leafDepth = -1;
        return CheckNode(m_tree.m_root, 0, &leafDepth, nullptr, nullptr);
    }

    BTree m_tree;
    // Not reset by Clear, so a later insertion has a higher number than an earlier one throughout
    // a test.
    uint32_t m_sequence = 0;
};

using BTreeTest = BTreeFixture;
using BTreeDeathTest = BTreeFixture;

} // namespace

TEST_F(BTreeTest, SeventeenthElementSplitsIntoTwoLeavesOfEight) {
    for (uint32_t key = 1; key <= 16; ++key)
        Insert(key * 10);
    ASSERT_TRUE(IBTree::IsLeaf(m_tree.m_root));
    EXPECT_EQ(m_tree.m_root->count, 16u);

    // Whichever side the new element falls on, both halves keep 8.
    for (uint32_t newKey : {5u, 85u, 200u}) {
        SCOPED_TRACE(newKey);
        m_tree.Clear();
        for (uint32_t key = 1; key <= 16; ++key)
            Insert(key * 10);
        Insert(newKey);
        const CBTreeNode* root = m_tree.m_root;
        ASSERT_EQ(root->count, 1u);
        EXPECT_EQ(root->child[0]->count, 8u);
        EXPECT_EQ(root->child[1]->count, 8u);
        EXPECT_EQ(Check(), 17u);
        std::vector<uint32_t> all;
        for (const Item& item : Items())
            all.push_back(item.key);
        EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
        // The ninth of the 17 keys becomes the separator: 80, 85 or 90 for the new keys 5, 85 and
        // 200.
        EXPECT_EQ(((const Item*)root->element[0])->key, all[8]);
    }
}

TEST_F(BTreeTest, RemovalBorrowsOrMerges) {
    for (uint32_t key = 1; key <= 17; ++key)
        Insert(key); // leaves 1-8 and 10-17 around 9
    Insert(18);      // the right leaf has 9
    Remove(3);       // the left leaf falls to 7 and borrows through the separator
    const CBTreeNode* root = m_tree.m_root;
    ASSERT_EQ(root->count, 1u);
    // The old separator 9 went down into the left leaf and 10, the right leaf's smallest, took its
    // place.
    EXPECT_EQ(Keys(root), (std::vector<uint32_t>{10}));
    EXPECT_EQ(Keys(root->child[0]), (std::vector<uint32_t>{1, 2, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(root->child[1]->count, 8u);

    Remove(17); // the last leaf's left neighbour has exactly 8: the two merge and the root goes
    ASSERT_TRUE(IBTree::IsLeaf(m_tree.m_root));
    // 8 elements, the separator 10 and the remaining 7 make 16, which just fits one leaf.
    EXPECT_EQ(Keys(m_tree.m_root), (std::vector<uint32_t>{1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18}));
}

TEST_F(BTreeTest, MiddleChildBorrowsFromTheRightOnlyWhenTheLeftHasNoneToSpare) {
    // Three leaves of 8 around 9 and 18, then the right one grows to 9.
    for (uint32_t key = 1; key <= 26; ++key)
        Insert(key);
    // Key 17 causes the first split; the right leaf is full again at 25, so 26 splits it around
    // 18.
    ASSERT_EQ(m_tree.m_root->count, 2u);
    ASSERT_EQ(Keys(m_tree.m_root), (std::vector<uint32_t>{9, 18}));
    ASSERT_EQ(m_tree.m_root->child[2]->count, 8u);
    Insert(27);
    Remove(12); // middle leaf 10-17 drops to 7; left has 8, right has 9
    EXPECT_EQ(Keys(m_tree.m_root), (std::vector<uint32_t>{9, 19}));
    EXPECT_EQ(Keys(m_tree.m_root->child[1]), (std::vector<uint32_t>{10, 11, 13, 14, 15, 16, 17, 18}));

    Insert(1); // the left leaf now has 9: a middle child short of one borrows from the left
    Remove(13);
    // The left leaf's largest, 8, moves up and the separator 9 comes down.
    EXPECT_EQ(Keys(m_tree.m_root), (std::vector<uint32_t>{8, 19}));
    EXPECT_EQ(Keys(m_tree.m_root->child[1]), (std::vector<uint32_t>{9, 10, 11, 14, 15, 16, 17, 18}));
    EXPECT_EQ(Check(), 26u);
}

TEST_F(BTreeTest, EqualElementsKeepInsertionOrderAndLeaveOneAtATime) {
    std::mt19937 random(1);
    // With 300 items over five keys, some key occurs at least 60 times, so its run cannot fit in
    // one node.
    for (int i = 0; i < 300; ++i)
        Insert(random() % 5);
    std::vector<Item> items = Items();
    ASSERT_EQ(items.size(), 300u);
    for (size_t i = 1; i < items.size(); ++i) {
        ASSERT_LE(items[i - 1].key, items[i].key);
        if (items[i - 1].key == items[i].key) {
            ASSERT_LT(items[i - 1].sequence, items[i].sequence);
        }
    }
    size_t threes = (size_t)std::count_if(items.begin(), items.end(), [](const Item& item) { return item.key == 3; });
    Remove(3);
    EXPECT_EQ(Check(), 299u);
    items = Items();
    EXPECT_EQ((size_t)std::count_if(items.begin(), items.end(), [](const Item& item) { return item.key == 3; }),
              threes - 1);
}

TEST_F(BTreeTest, RandomOperationsMatchAnOrderedMultiset) {
    std::mt19937 random(2);
    std::multimap<uint32_t, uint32_t> model;
    for (int round = 0; round < 20000; ++round) {
        uint32_t key = random() % 2000;
        // About two thirds of the rounds insert, so the tree keeps growing; removals may also name
        // a key that is absent, which must change nothing.
        if (random() % 3) {
            model.emplace(key, m_sequence);
            Insert(key);
        } else {
            auto it = model.find(key);
            if (it != model.end()) model.erase(it);
            Remove(key);
        }
        if (round % 1000 == 0) {
            ASSERT_EQ(Check(), model.size());
        }
    }
    ASSERT_EQ(Check(), model.size());
    std::vector<Item> items = Items();
    ASSERT_EQ(items.size(), model.size());
    size_t i = 0;
    // Only keys are compared, since the model and the tree may drop different items among equal
    // ones.
    for (const auto& [key, sequence] : model)
        ASSERT_EQ(items[i++].key, key);
    std::vector<Item> backwards = Items(true);
    std::reverse(backwards.begin(), backwards.end());
    for (size_t k = 0; k < items.size(); ++k)
        ASSERT_EQ(backwards[k].key, items[k].key);

    // Emptying the tree frees every node; it can then be filled again.
    while (!model.empty()) {
        Remove(model.begin()->first);
        model.erase(model.begin());
    }
    EXPECT_EQ(m_tree.m_root, nullptr);
    Insert(7);
    EXPECT_EQ(Check(), 1u);
}

TEST_F(BTreeTest, SearchesWithTheirOwnProcedure) {
    for (uint32_t key = 0; key < 500; key += 5)
        Insert(key);
    Remove(12345); // absent: nothing happens
    EXPECT_EQ(Check(), 100u);

    struct Case {
        uint32_t key;
        // atLeast is the smallest key not under the one sought, below the largest strictly under
        // it: 250 gives 250 and 245, 3 gives 5 and 0.
        int found, atLeast, below; // -1: null
    };
    constexpr Case kCases[] = {
        {0, 0, 0, -1}, {3, -1, 5, 0}, {250, 250, 250, 245}, {495, 495, 495, 490}, {496, -1, -1, 495},
    };
    auto key = [](void* element) { return element ? (int)((Item*)element)->key : -1; };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(key(m_tree.Find(&c.key, CompareKey, nullptr)), c.found);
        EXPECT_EQ(key(m_tree.FindAtLeast(&c.key, CompareKey, nullptr)), c.atLeast);
        EXPECT_EQ(key(m_tree.FindBelow(&c.key, CompareKey, nullptr)), c.below);
    }
    BTree empty;
    empty.Init(CompareItems, sizeof(Item));
    uint32_t zero = 0;
    EXPECT_EQ(empty.Find(&zero, CompareKey, nullptr), nullptr);
    EXPECT_EQ(empty.FindAtLeast(&zero, CompareKey, nullptr), nullptr);
    CBTreeIter iter(&empty);
    EXPECT_EQ(iter.Next(), nullptr);
    // TearDown covers only the fixture's own tree.
    empty.Destroy();
}

TEST_F(BTreeDeathTest, ChangesWhileIteratingAreFatal) {
    Insert(1);
    CBTreeIter iter(&m_tree);
    // Searching is still allowed while an iterator is open. The procedure calls everything equal
    // and never reads the key, so any pointer serves as one.
    EXPECT_NE(m_tree.Find(
                  &iter, [](const void*, const void*, void*) { return 0; }, nullptr),
              nullptr);
    // The death checks run their statement in a child process, so this tree still holds just the
    // item 1 afterwards.
    EXPECT_DEATH(Insert(2), "!m_iterators");
    EXPECT_DEATH(Remove(1), "!m_iterators");
    EXPECT_DEATH(m_tree.Clear(), "!m_iterators");
    iter.Release();
    Insert(2);
    EXPECT_EQ(Check(), 2u);
}
