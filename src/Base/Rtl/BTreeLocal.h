// B-tree nodes, shared by insertion, removal and iteration.
#pragma once
#include "Base/Rtl/BTree.h"

constexpr unsigned BTREE_MAX_ELEMENTS = 16;
constexpr unsigned BTREE_MIN_ELEMENTS = 8; // in every node but the root

struct CBTreeNode {
    unsigned count;                            // 1 to 16 once the node is linked in
    CBTreeNode* child[BTREE_MAX_ELEMENTS + 1]; // all null in a leaf; child i lies between elements i - 1 and i
    void* element[BTREE_MAX_ELEMENTS];
};

namespace IBTree {

inline bool IsLeaf(const CBTreeNode* node) {
    return !node->child[0];
}

// The number of elements that the key does not order before; *found when the last of them equals the key.
unsigned Position(const CBTreeNode* node, const void* key, BTreeCompareProc compare, void* userData, bool* found);

CBTreeNode* NodeAlloc();

} // namespace IBTree
