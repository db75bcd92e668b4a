// Priority queue: a binary heap of node pointers whose nodes know their heap index; the first in order is on top.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/List.h"

// An order says which of two keys goes first (Before) and whether sift-down moves a node below a child with an
// equal key (SINK_ON_TIE). Sift-up always stops at an equal parent, and of two equal children the left one is
// taken. The default: 32-bit tick values, earliest first, compared by their signed wrap-around difference, so
// keys keep their order across a wrap while they lie less than 2^31 apart.
struct CPriQOrderWrap {
    using Key = int;
    static constexpr bool SINK_ON_TIE = false;
    static bool Before(int a, int b) { return (int)((unsigned)a - (unsigned)b) < 0; }
};

template <typename Key = int> struct TPriQLink {
    void* m_queue = nullptr; // null when not queued
    unsigned m_index = 0;    // heap index while queued
    Key m_priority{};

    bool IsLinked() const { return m_queue != nullptr; }
};

template <typename T, typename Order = CPriQOrderWrap> class TPriQ {
public:
    using Key = typename Order::Key;
    using Link = TPriQLink<Key>;

    explicit TPriQ(int linkOffset = LINK_OFFSET_UNINIT) : m_linkOffset(linkOffset) {}
    ~TPriQ() { UnlinkAll(); }
    TPriQ(const TPriQ&) = delete;
    TPriQ& operator=(const TPriQ&) = delete;

    void SetLinkOffset(int linkOffset) {
        ASSERT(!m_heap.Count());
        m_linkOffset = linkOffset;
    }

    unsigned Count() const { return m_heap.Count(); }
    T* Head() const { return m_heap.Count() ? m_heap[0] : nullptr; }
    T* At(unsigned index) const { return m_heap[index]; }

    void Add(T* node) {
        Link* priority = LinkOf(node);
        ASSERT(!priority->IsLinked());
        priority->m_queue = this;
        priority->m_index = m_heap.Add(node);
        SiftUp(priority->m_index);
    }

    // Takes the node at the heap index out; the last node fills the hole.
    T* Remove(unsigned index) {
        T* node = m_heap[index];
        Link* priority = LinkOf(node);
        priority->m_queue = nullptr;
        priority->m_index = 0;
        T* last = m_heap.Top();
        m_heap.Trunc(m_heap.Count() - 1);
        if (index < m_heap.Count()) {
            Place(last, index);
            if (index && Before(last, m_heap[(index - 1) / 2]))
                SiftUp(index);
            else
                SiftDown(index);
        }
        return node;
    }

    // A queued node (of this queue) moves to its new place.
    void SetPriority(T* node, Key value) {
        Link* priority = LinkOf(node);
        if (priority->m_priority == value) return;
        if (!priority->IsLinked()) {
            priority->m_priority = value;
            return;
        }
        ASSERT(priority->m_queue == this);
        Remove(priority->m_index);
        priority->m_priority = value;
        Add(node);
    }

    void UnlinkAll() {
        for (unsigned i = 0; i < m_heap.Count(); ++i) {
            Link* priority = LinkOf(m_heap[i]);
            priority->m_queue = nullptr;
            priority->m_index = 0;
        }
        m_heap.Free();
    }

private:
    Link* LinkOf(const T* node) const {
        ASSERT(m_linkOffset != LINK_OFFSET_UNINIT);
        return (Link*)((unsigned_ptr)node + (unsigned_ptr)(intptr_t)m_linkOffset);
    }
    bool Before(const T* a, const T* b) const { return Order::Before(LinkOf(a)->m_priority, LinkOf(b)->m_priority); }
    void Place(T* node, unsigned index) {
        m_heap[index] = node;
        LinkOf(node)->m_index = index;
    }

    void SiftUp(unsigned index) {
        T* node = m_heap[index];
        while (index) {
            unsigned parent = (index - 1) / 2;
            if (!Before(node, m_heap[parent])) break;
            Place(m_heap[parent], index);
            index = parent;
        }
        Place(node, index);
    }

    void SiftDown(unsigned index) {
        T* node = m_heap[index];
        unsigned count = m_heap.Count();
        for (;;) {
            unsigned child = 2 * index + 1;
            if (child >= count) break;
            if (child + 1 < count && Before(m_heap[child + 1], m_heap[child])) ++child;
            bool moves = Order::SINK_ON_TIE ? !Before(node, m_heap[child]) : Before(m_heap[child], node);
            if (!moves) break;
            Place(m_heap[child], index);
            index = child;
        }
        Place(node, index);
    }

    int m_linkOffset;
    TArray<T*> m_heap;
};

template <typename T, auto member, typename Order = CPriQOrderWrap> class TPriQDeclare : public TPriQ<T, Order> {
public:
    TPriQDeclare() : TPriQ<T, Order>(LinkOffsetOf(member)) {}
};
