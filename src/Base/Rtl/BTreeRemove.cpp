#include <cstring>

#include "Base/Rtl/BTreeLocal.h"
#include "Base/Rtl/Error.h"

namespace IBTree {

// Moves the separator down to the end of child i and the right neighbour's first element up.
static void BorrowFromRight(CBTreeNode* parent, unsigned i) {
    CBTreeNode* node = parent->child[i];
    CBTreeNode* right = parent->child[i + 1];
    node->element[node->count] = parent->element[i];
    node->child[node->count + 1] = right->child[0];
    ++node->count;
    parent->element[i] = right->element[0];
    --right->count;
    std::memmove(right->element, right->element + 1, right->count * sizeof(void*));
    std::memmove(right->child, right->child + 1, (right->count + 1) * sizeof(CBTreeNode*));
    right->child[right->count + 1] = nullptr;
}

static void BorrowFromLeft(CBTreeNode* parent, unsigned i) {
    CBTreeNode* node = parent->child[i];
    CBTreeNode* left = parent->child[i - 1];
    std::memmove(node->element + 1, node->element, node->count * sizeof(void*));
    std::memmove(node->child + 1, node->child, (node->count + 1) * sizeof(CBTreeNode*));
    node->element[0] = parent->element[i - 1];
    node->child[0] = left->child[left->count];
    ++node->count;
    parent->element[i - 1] = left->element[left->count - 1];
    left->child[left->count] = nullptr;
    --left->count;
}

// Joins child i, separator i and child i + 1 into child i.
static void Merge(CBTreeNode* parent, unsigned i) {
    CBTreeNode* left = parent->child[i];
    CBTreeNode* right = parent->child[i + 1];
    left->element[left->count] = parent->element[i];
    std::memcpy(left->element + left->count + 1, right->element, right->count * sizeof(void*));
    std::memcpy(left->child + left->count + 1, right->child, (right->count + 1) * sizeof(CBTreeNode*));
    left->count += 1 + right->count;
    ASSERT(left->count <= BTREE_MAX_ELEMENTS);
    FREE(right);
    --parent->count;
    std::memmove(parent->element + i, parent->element + i + 1, (parent->count - i) * sizeof(void*));
    std::memmove(parent->child + i + 1, parent->child + i + 2, (parent->count - i) * sizeof(CBTreeNode*));
    parent->child[parent->count + 1] = nullptr;
}

// A middle child prefers the right neighbour only when the left one has none to spare.
static void Repair(CBTreeNode* parent, unsigned i) {
    CBTreeNode* node = parent->child[i];
    if (node->count >= BTREE_MIN_ELEMENTS) return;
    if (i) {
        CBTreeNode* left = parent->child[i - 1];
        CBTreeNode* right = i < parent->count ? parent->child[i + 1] : nullptr;
        if (left->count == BTREE_MIN_ELEMENTS && right && right->count > BTREE_MIN_ELEMENTS)
            BorrowFromRight(parent, i);
        else if (left->count == BTREE_MIN_ELEMENTS)
            Merge(parent, i - 1);
        else
            BorrowFromLeft(parent, i);
    } else if (parent->child[1]->count > BTREE_MIN_ELEMENTS) {
        BorrowFromRight(parent, 0);
    } else {
        Merge(parent, 0);
    }
}

static void TakeOut(CBTreeNode* leaf, unsigned index) {
    --leaf->count;
    std::memmove(leaf->element + index, leaf->element + index + 1, (leaf->count - index) * sizeof(void*));
}

// Takes the first element of the subtree out and gives its block back.
static void* RemoveFirst(CBTreeNode* node) {
    if (IsLeaf(node)) {
        void* element = node->element[0];
        TakeOut(node, 0);
        return element;
    }
    void* element = RemoveFirst(node->child[0]);
    Repair(node, 0);
    return element;
}

// The removed element's block, or null when nothing in the subtree equals the key.
static void* RemoveFrom(BTree* tree, CBTreeNode* node, const void* key) {
    bool found;
    unsigned position = Position(node, key, tree->m_compare, nullptr, &found);
    void* element;
    if (found && IsLeaf(node)) {
        element = node->element[position - 1];
        TakeOut(node, position - 1);
        return element;
    }
    if (IsLeaf(node)) return nullptr;
    if (found) {
        // The in-order successor takes the element's place; the element leaves from the bottom of its right
        // subtree instead.
        element = node->element[position - 1];
        node->element[position - 1] = RemoveFirst(node->child[position]);
    } else {
        element = RemoveFrom(tree, node->child[position], key);
        if (!element) return nullptr;
    }
    Repair(node, position);
    return element;
}

} // namespace IBTree

void BTree::Remove(const void* key) {
    ASSERT(!m_iterators);
    if (!m_root) return;
    void* element = IBTree::RemoveFrom(this, m_root, key);
    if (!element) return;
    m_elements.Free(element);
    if (!m_root->count) {
        CBTreeNode* root = m_root;
        m_root = root->child[0];
        FREE(root);
    }
}
