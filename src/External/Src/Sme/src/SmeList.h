// The engine's collections: intrusive rings of nodes. A list is a head node that belongs to no element; an
// element holds a node whose data word points back at it. An unlinked node rings to itself.
#pragma once
#include <cstdint>

struct SmeListNode {
    SmeListNode* next = this;
    SmeListNode* prev = this;
    void* data = nullptr;
};

inline void SmeListInit(SmeListNode* node, void* data) {
    node->next = node->prev = node;
    node->data = data;
}

inline bool SmeListIsEmpty(const SmeListNode* head) {
    return head->next == head;
}

inline void SmeListAddBefore(SmeListNode* at, SmeListNode* node) {
    node->next = at;
    node->prev = at->prev;
    at->prev->next = node;
    at->prev = node;
}

inline void SmeListAddTail(SmeListNode* head, SmeListNode* node) {
    SmeListAddBefore(head, node);
}

inline void SmeListAddHead(SmeListNode* head, SmeListNode* node) {
    SmeListAddBefore(head->next, node);
}

inline void SmeListRemove(SmeListNode* node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->next = node->prev = node;
}

// A node of a ring kept in ascending key order; the head carries the largest key, which ends every walk.
struct SmeKeyedNode : SmeListNode {
    uint32_t key = 0;
};
