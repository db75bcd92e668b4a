/*
 * Stores element copies in a B-tree and looks them up. Insert copies the caller's bytes into a
 * block of m_elements, recurses down to a leaf and passes any split back up as a CSplit; the tree
 * gains a level only when the root itself splits, which keeps all leaves at one depth. The
 * look-ups walk down in a loop with the caller's own comparison and return pointers to the stored
 * blocks. Init has to run before anything else.
 */
#include <cstring>

#include "Base/Rtl/BTreeLocal.h"
#include "Base/Rtl/Error.h"

namespace IBTree {

// Compares with the first element, then scans down from the last: ascending inserts, the common case, cost
// two comparisons per node.
unsigned Position(const CBTreeNode* node, const void* key, BTreeCompareProc compare, void* userData, bool* found) {
    int order = compare(key, node->element[0], userData);
    if (order < 0) {
        *found = false;
        return 0;
    }
    unsigned position = node->count;
    if (position > 1) {
        // Needs no lower bound: the key is known not to order before element 0, so the scan stops
        // at position 1 at the latest. With 10 20 30 and key 20 it steps from 3 to 2 and finds the
        // match at index position - 1. A single element skips the loop and reuses the first
        // comparison.
        while ((order = compare(key, node->element[position - 1], userData)) < 0)
            --position;
    }
    *found = !order;
    return position;
}

// The number of elements that order before the key.
static unsigned CountBefore(const CBTreeNode* node, const void* key, BTreeCompareProc compare, void* userData) {
    // Binary search that moves high down on equality, so it ends at the first of several equal
    // elements: 10 20 20 30 with key 20 gives 1, where Position gives 3.
    unsigned low = 0, high = node->count;
    while (low < high) {
        unsigned middle = (low + high) / 2;
        if (compare(key, node->element[middle], userData) > 0)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

CBTreeNode* NodeAlloc() {
    // The zeroed child pointers make a new node a leaf to IsLeaf.
    return (CBTreeNode*)ALLOCZERO(sizeof(CBTreeNode));
}

static void FreeNodes(BTree* tree, CBTreeNode* node) {
    for (unsigned i = 0; i < node->count; ++i)
        tree->m_elements.Free(node->element[i]);
    // A leaf's children are null, and the recursion would dereference them.
    if (!IsLeaf(node)) {
        for (unsigned i = 0; i <= node->count; ++i)
            FreeNodes(tree, node->child[i]);
    }
    FREE(node);
}

struct CSplit {
    // The element that moves up into the parent; the caller must link it in along with right.
    void* separator;
    CBTreeNode* right; // null: no split
};

// Puts element (with the child to its right) at position; a full node splits into two halves of 8 around the
// 9th of the 17, which goes up.
static CSplit InsertAt(CBTreeNode* node, unsigned position, void* element, CBTreeNode* right) {
    // One slot more than a node has, so that the new element can be placed before it is known
    // whether the node must split.
    void* elements[BTREE_MAX_ELEMENTS + 1];
    CBTreeNode* children[BTREE_MAX_ELEMENTS + 2];
    unsigned count = node->count;
    std::memcpy(elements, node->element, position * sizeof(void*));
    elements[position] = element;
    std::memcpy(elements + position + 1, node->element + position, (count - position) * sizeof(void*));
    // The child left of the new element keeps its index; after a child split it is the node that
    // kept the lower half.
    std::memcpy(children, node->child, (position + 1) * sizeof(CBTreeNode*));
    children[position + 1] = right;
    std::memcpy(children + position + 2, node->child + position + 1, (count - position) * sizeof(CBTreeNode*));
    ++count;

    if (count <= BTREE_MAX_ELEMENTS) {
        std::memcpy(node->element, elements, count * sizeof(void*));
        std::memcpy(node->child, children, (count + 1) * sizeof(CBTreeNode*));
        node->count = count;
        return {nullptr, nullptr};
    }
    constexpr unsigned HALF = BTREE_MIN_ELEMENTS;
    CBTreeNode* upper = NodeAlloc();
    std::memcpy(node->element, elements, HALF * sizeof(void*));
    std::memcpy(node->child, children, (HALF + 1) * sizeof(CBTreeNode*));
    // The moved children now belong to upper; child slots past the count are kept null.
    std::memset(node->child + HALF + 1, 0, (BTREE_MAX_ELEMENTS - HALF) * sizeof(CBTreeNode*));
    node->count = HALF;
    // Elements 0 to 7 stay, 8 goes up and 9 to 16 move; of the 18 children each half gets 9.
    std::memcpy(upper->element, elements + HALF + 1, HALF * sizeof(void*));
    std::memcpy(upper->child, children + HALF + 1, (HALF + 1) * sizeof(CBTreeNode*));
    upper->count = HALF;
    return {elements[HALF], upper};
}

static CSplit InsertInto(BTree* tree, CBTreeNode* node, void* element) {
    bool found;
    // found is not needed: position already lies past the equal elements, which is what keeps them
    // in insertion order.
    unsigned position = Position(node, element, tree->m_compare, nullptr, &found);
    if (IsLeaf(node)) return InsertAt(node, position, element, nullptr);
    CSplit split = InsertInto(tree, node->child[position], element);
    if (!split.right) return split;
    return InsertAt(node, position, split.separator, split.right);
}

} // namespace IBTree

void BTree::Init(BTreeCompareProc compare, unsigned elementBytes) {
    ASSERT(compare && elementBytes);
    m_root = nullptr;
    m_compare = compare;
    m_elements.Init();
    m_elementBytes = elementBytes;
    m_iterators = 0;
}

void BTree::Destroy() {
    Clear();
}

void BTree::Clear() {
    ASSERT(!m_iterators);
    if (m_root) IBTree::FreeNodes(this, m_root);
    // The comparison and element size stay set, and the next Insert starts a new root.
    m_root = nullptr;
    m_elements.FreeAll();
}

void BTree::Insert(const void* element) {
    ASSERT(!m_iterators);
    void* copy = m_elements.Alloc(m_elementBytes, "BTreeSpare");
    std::memcpy(copy, element, m_elementBytes);
    if (!m_root) {
        m_root = IBTree::NodeAlloc();
        m_root->element[0] = copy;
        m_root->count = 1;
        return;
    }
    IBTree::CSplit split = IBTree::InsertInto(this, m_root, copy);
    if (!split.right) return;
    // The old root keeps the lower half and becomes the left child. The new root starts with one
    // element, which only a root may have.
    CBTreeNode* root = IBTree::NodeAlloc();
    root->element[0] = split.separator;
    root->child[0] = m_root;
    root->child[1] = split.right;
    root->count = 1;
    m_root = root;
}

void* BTree::Find(const void* key, BTreeCompareProc compare, void* userData) const {
    for (CBTreeNode* node = m_root; node;) {
        bool found;
        unsigned position = IBTree::Position(node, key, compare, userData, &found);
        // Of several equal elements this is the last one in the highest node that holds a match,
        // not necessarily the first or last in the tree.
        if (found) return node->element[position - 1];
        node = node->child[position];
    }
    return nullptr;
}

void* BTree::FindAtLeast(const void* key, BTreeCompareProc compare, void* userData) const {
    void* result = nullptr;
    for (CBTreeNode* node = m_root; node;) {
        unsigned before = IBTree::CountBefore(node, key, compare, userData);
        // Everything in child[before] lies ahead of this element, so a hit further down is closer
        // to the key and replaces it. When the whole node orders before the key, the candidate
        // from above stands.
        if (before < node->count) result = node->element[before];
        node = node->child[before];
    }
    return result;
}

void* BTree::FindBelow(const void* key, BTreeCompareProc compare, void* userData) const {
    void* result = nullptr;
    for (CBTreeNode* node = m_root; node;) {
        unsigned before = IBTree::CountBefore(node, key, compare, userData);
        // The mirror case: the child to the right of this element can only hold later ones, so a
        // deeper hit is again the closer one.
        if (before) result = node->element[before - 1];
        node = node->child[before];
    }
    return result;
}
