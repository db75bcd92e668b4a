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

// The heap keeps each node's key beside its pointer, so that sifting compares within the heap's own array instead of
// visiting every node; the node's link holds the same key for its readers.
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
    T* Head() const { return m_heap.Count() ? m_heap[0].node : nullptr; }
    T* At(unsigned index) const { return m_heap[index].node; }

    void Add(T* node) {
        Link* priority = LinkOf(node);
        ASSERT(!priority->IsLinked());
        priority->m_queue = this;
        priority->m_index = m_heap.Add({priority->m_priority, node});
        SiftUp(priority->m_index);
    }

    // Takes the node at the heap index out; the last node fills the hole.
    T* Remove(unsigned index) {
        T* node = m_heap[index].node;
        Link* priority = LinkOf(node);
        priority->m_queue = nullptr;
        priority->m_index = 0;
        Slot last = m_heap.Top();
        m_heap.Trunc(m_heap.Count() - 1);
        if (index < m_heap.Count()) {
            Place(last, index);
            Resift(index);
        }
        return node;
    }

    // The key in the link of the node at the heap index was changed in place: it moves up or down to its new place.
    void Resift(unsigned index) {
        m_heap[index].key = LinkOf(m_heap[index].node)->m_priority;
        if (index && Order::Before(m_heap[index].key, m_heap[(index - 1) / 2].key))
            SiftUp(index);
        else
            SiftDown(index);
    }

    // The keys in the links all moved by the same amount, so no node changes place: the heap takes them again.
    void Rekey() {
        for (unsigned i = 0; i < m_heap.Count(); ++i)
            m_heap[i].key = LinkOf(m_heap[i].node)->m_priority;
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
            Link* priority = LinkOf(m_heap[i].node);
            priority->m_queue = nullptr;
            priority->m_index = 0;
        }
        m_heap.Free();
    }

private:
    struct Slot {
        Key key;
        T* node;
    };

    Link* LinkOf(const T* node) const {
        ASSERT(m_linkOffset != LINK_OFFSET_UNINIT);
        return (Link*)((unsigned_ptr)node + (unsigned_ptr)(intptr_t)m_linkOffset);
    }
    void Place(const Slot& slot, unsigned index) {
        m_heap.Ptr()[index] = slot;
        LinkOf(slot.node)->m_index = index;
    }

    // The sifts index the heap's storage directly: every index they form lies below the count.
    void SiftUp(unsigned index) {
        Slot* heap = m_heap.Ptr();
        Slot slot = heap[index];
        while (index) {
            unsigned parent = (index - 1) / 2;
            if (!Order::Before(slot.key, heap[parent].key)) break;
            Place(heap[parent], index);
            index = parent;
        }
        Place(slot, index);
    }

    // The hole goes down the path of first children to a leaf, one comparison a level, and the node climbs back
    // up that path to its place: keys never decrease along the path, so this is the place that stopping on the way
    // down finds, and a node that goes deep (a timer re-targeted later, the last node filling a hole) saves a
    // comparison at every level.
    void SiftDown(unsigned index) {
        Slot* heap = m_heap.Ptr();
        Slot slot = heap[index];
        const unsigned count = m_heap.Count(), top = index;
        for (;;) {
            unsigned child = 2 * index + 1;
            if (child >= count) break;
            if (child + 1 < count && Order::Before(heap[child + 1].key, heap[child].key)) ++child;
            Place(heap[child], index);
            index = child;
        }
        while (index > top) {
            unsigned parent = (index - 1) / 2;
            bool parentStays = Order::SINK_ON_TIE ? !Order::Before(slot.key, heap[parent].key)
                                                  : Order::Before(heap[parent].key, slot.key);
            if (parentStays) break;
            Place(heap[parent], index);
            index = parent;
        }
        Place(slot, index);
    }

    int m_linkOffset;
    TArray<Slot> m_heap;
};

template <typename T, auto member, typename Order = CPriQOrderWrap> class TPriQDeclare : public TPriQ<T, Order> {
public:
    TPriQDeclare() : TPriQ<T, Order>(LinkOffsetOf(member)) {}
};
