// Ordered container of fixed-size element copies in a B-tree of up to 16 elements per node; equal elements keep
// their insertion order. One owner, no lock; insert, remove and clear are refused while an iterator is open.
#pragma once
#include "Base/Rtl/Mem.h"

// Negative, 0 or positive as the key orders before, equal to or after the element.
using BTreeCompareProc = int (*)(const void* key, const void* element, void* userData);

struct CBTreeNode;

struct BTree {
    CBTreeNode* m_root;
    BTreeCompareProc m_compare; // with user data null for Insert and Remove
    CBlockAlloc m_elements;
    unsigned m_elementBytes;
    unsigned m_iterators;

    void Init(BTreeCompareProc compare, unsigned elementBytes);
    void Destroy();
    void Clear();
    // A copy goes after the elements that compare equal to it.
    void Insert(const void* element);
    // Removes one element equal to the key; nothing when none is.
    void Remove(const void* key);
    // compare orders the key against stored elements in the tree's order, with its own notion of a key.
    void* Find(const void* key, BTreeCompareProc compare, void* userData) const;
    // The first element that the key does not order after, or null.
    void* FindAtLeast(const void* key, BTreeCompareProc compare, void* userData) const;
    // The last element that the key orders after, or null.
    void* FindBelow(const void* key, BTreeCompareProc compare, void* userData) const;
};

// Walks a tree in order (or backwards from the largest); counted in the tree while open. Next gives null at the
// end and closes the iterator; Release closes it early.
class CBTreeIter {
public:
    CBTreeIter(BTree* tree, bool backwards = false);
    ~CBTreeIter() { Release(); }
    CBTreeIter(const CBTreeIter&) = delete;
    CBTreeIter& operator=(const CBTreeIter&) = delete;

    void* Next();
    void Release();

private:
    void Descend(CBTreeNode* node);

    // Nodes below the root hold at least 8 elements, so 16 levels cover far more elements than memory holds.
    static constexpr unsigned MAX_DEPTH = 16;
    struct CFrame {
        CBTreeNode* node;
        unsigned index; // forward: the next element; backwards: one past it
    };
    BTree* m_tree;
    bool m_backwards;
    unsigned m_depth;
    CFrame m_stack[MAX_DEPTH];
};
