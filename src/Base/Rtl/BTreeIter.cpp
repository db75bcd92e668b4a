/*
 * Walks the tree with a stack of frames that holds the path from the root to the next element.
 * Next takes an element from the top frame, stacks the path into the subtree that follows it, and
 * pops nodes that are used up.
 */
#include "Base/Rtl/BTreeLocal.h"
#include "Base/Rtl/Error.h"

CBTreeIter::CBTreeIter(BTree* tree, bool backwards) : m_tree(tree), m_backwards(backwards), m_depth(0) {
    ++tree->m_iterators;
    if (tree->m_root) Descend(tree->m_root);
}

// Stacks the path to the subtree's first element (last, backwards).
void CBTreeIter::Descend(CBTreeNode* node) {
    for (; node; node = node->child[m_backwards ? node->count : 0]) {
        ASSERT(m_depth < MAX_DEPTH);
        m_stack[m_depth++] = {node, m_backwards ? node->count : 0};
    }
}

void* CBTreeIter::Next() {
    while (m_depth) {
        CFrame& frame = m_stack[m_depth - 1];
        CBTreeNode* node = frame.node;
        if (!m_backwards && frame.index < node->count) {
            void* element = node->element[frame.index++];
            // The index has moved on, so this is the child right of the element; in a leaf it is
            // null and nothing is stacked.
            Descend(node->child[frame.index]);
            return element;
        }
        if (m_backwards && frame.index) {
            void* element = node->element[--frame.index];
            Descend(node->child[frame.index]);
            return element;
        }
        --m_depth;
    }
    Release();
    return nullptr;
}

void CBTreeIter::Release() {
    // A null m_tree marks a closed iterator, so the count drops once even when Next, the caller
    // and the destructor all get here.
    if (!m_tree) return;
    --m_tree->m_iterators;
    m_tree = nullptr;
    m_depth = 0;
}
