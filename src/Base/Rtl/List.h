// Intrusive doubly linked list: every node carries a link at one fixed offset; the list never owns its nodes.
#pragma once
#include <bit>
#include <cstddef>
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Types.h"

constexpr int LINK_OFFSET_UNINIT = (int)0xDDDDDDDD;

enum : unsigned {
    LIST_LINK_AFTER = 1,
    LIST_LINK_BEFORE = 2,
};

// A next word with bit 0 set is the terminator, stored as its address minus the link offset, plus 1; so node
// addresses are even and the terminator is found from its tag with the same arithmetic as a node's link.
inline bool TermCheck(const void* ptr) {
    return ((unsigned_ptr)ptr & 1) != 0;
}

// Byte offset of a link member inside its node (g++ holds a data member pointer as that offset).
template <typename T, typename L> int LinkOffsetOf(L T::*member) {
    static_assert(sizeof(member) == sizeof(ptrdiff_t), "data member pointers are offsets");
    return (int)std::bit_cast<ptrdiff_t>(member);
}

// Two pointer-sized words. An unlinked link points to itself: previous = itself, next = its own node + 1.
// A zeroed link (as constructed, or from a cleared block) counts as unlinked too.
struct CListLink {
    CListLink* m_prevLink = nullptr;
    void* m_next = nullptr;

    CListLink() = default;
    CListLink(const CListLink&) = delete;
    CListLink& operator=(const CListLink&) = delete;

    bool IsLinked() const { return m_prevLink && m_prevLink != this; }
    // Link offset of the list this link lies in, read from its neighbour; LINK_OFFSET_UNINIT for a zeroed link.
    int CalcLinkOffset() const;
    CListLink* NextLink(int linkOffset) const {
        return (CListLink*)(((unsigned_ptr)m_next & ~(unsigned_ptr)1) + (unsigned_ptr)(intptr_t)linkOffset);
    }
    // Takes the link out of its list and leaves it self-linked; needs no list, as the offset is recomputed.
    void Unlink();
    void SelfLink(int linkOffset);
    // The links between which a link goes when placed after or before this one.
    void Neighbours(unsigned linkType, int linkOffset, CListLink** prevLink, CListLink** nextLink);
};

template <typename T> struct TLink : CListLink {};

// The list without its node type; TList only adds the casts. A node leaves its lists before it is freed: a list
// unlinks the nodes it still holds when it goes.
class CBaseList {
public:
    explicit CBaseList(int linkOffset);
    ~CBaseList() { UnlinkAll(); }
    CBaseList(const CBaseList&) = delete;
    CBaseList& operator=(const CBaseList&) = delete;

    void SetLinkOffset(int linkOffset);
    int LinkOffset() const { return m_linkOffset; }
    void UnlinkAll();

protected:
    // Inline: every walk through a list takes these at each step.
    CListLink* LinkOf(const void* ptr) const {
        ASSERT(m_linkOffset != LINK_OFFSET_UNINIT);
        ASSERT(!TermCheck(ptr));
        return (CListLink*)((unsigned_ptr)ptr + (unsigned_ptr)(intptr_t)m_linkOffset);
    }
    void* NodeOf(const CListLink* link) const {
        return (void*)((unsigned_ptr)link - (unsigned_ptr)(intptr_t)m_linkOffset);
    }
    void* Head() const {
        void* next = m_terminator.m_next;
        return TermCheck(next) ? nullptr : next;
    }
    void* Tail() const;
    void* Next(const void* node) const {
        void* next = LinkOf(node)->m_next;
        return TermCheck(next) ? nullptr : next;
    }
    void* Prev(const void* node) const;
    bool IsLinked(const void* node) const { return LinkOf(node)->IsLinked(); }
    void Link(void* node, unsigned linkType, void* existingNode);
    void Unlink(void* node) { LinkOf(node)->Unlink(); }
    void LinkList(CBaseList* list, void* afterNode, void* beforeNode, unsigned linkType, void* existingNode);

    int m_linkOffset;
    CListLink m_terminator;
};

template <typename T> class TList : protected CBaseList {
public:
    explicit TList(int linkOffset = LINK_OFFSET_UNINIT) : CBaseList(linkOffset) {}

    using CBaseList::LinkOffset;
    using CBaseList::SetLinkOffset;
    using CBaseList::UnlinkAll;

    T* Head() const { return (T*)CBaseList::Head(); }
    T* Tail() const { return (T*)CBaseList::Tail(); }
    T* Next(const T* node) const { return (T*)CBaseList::Next(node); }
    T* Prev(const T* node) const { return (T*)CBaseList::Prev(node); }
    bool IsLinked(const T* node) const { return CBaseList::IsLinked(node); }

    // Moves the node after or before the existing node; a null existing node is the terminator, so AFTER puts
    // the node first and BEFORE puts it last.
    void Link(T* node, unsigned linkType, T* existingNode) { CBaseList::Link(node, linkType, existingNode); }
    void Unlink(T* node) { CBaseList::Unlink(node); }
    // Moves the source nodes strictly between afterNode and beforeNode (null: from the source's first node, to
    // its end) after or before existingNode of this list, in constant time.
    void LinkList(TList* list, T* afterNode, T* beforeNode, unsigned linkType, T* existingNode) {
        CBaseList::LinkList(list, afterNode, beforeNode, linkType, existingNode);
    }

    T* NewNode() {
        T* node = new (MemAlloc(sizeof(T), 0, __FILE__, __LINE__)) T;
        Link(node, LIST_LINK_BEFORE, nullptr);
        return node;
    }
    void DeleteNode(T* node) {
        Unlink(node);
        node->~T();
        MemFree(node);
    }
};

template <typename T, TLink<T> T::*member> class TListDeclare : public TList<T> {
public:
    TListDeclare() : TList<T>(LinkOffsetOf(member)) {}
};
