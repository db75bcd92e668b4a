// Intrusive hash table: power-of-two slot lists plus a full list in insertion order; the table never owns its nodes.
#pragma once
#include <cstdint>
#include <new>
#include <type_traits>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/ByteHash.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Str.h"

template <typename T> struct THashLink {
    unsigned m_hash = 0;
    TLink<T> m_fullLink;
    TLink<T> m_slotLink;
};

// Dword-keyed nodes begin with their 32-bit key (Find); text-keyed nodes hold a pointer to their UTF-16 key in
// their second pointer-sized word (FindString). The owner sets the slot count before the first Add, and takes a
// node out (Remove or Destroy) before freeing it.
template <typename T> class THashTable {
public:
    explicit THashTable(int linkOffset = LINK_OFFSET_UNINIT) { SetLinkOffset(linkOffset); }
    ~THashTable() { Destroy(); }
    THashTable(const THashTable&) = delete;
    THashTable& operator=(const THashTable&) = delete;

    // Offset of the node's THashLink; only while the table is empty.
    void SetLinkOffset(int linkOffset) {
        m_linkOffset = linkOffset;
        m_fullList.SetLinkOffset(SubOffset(offsetof(THashLink<T>, m_fullLink)));
        for (unsigned i = 0; i < m_slotListArray.Count(); ++i)
            m_slotListArray[i].SetLinkOffset(SubOffset(offsetof(THashLink<T>, m_slotLink)));
    }
    void SetMaxSlotCount(unsigned count) { m_maxSlotCount = count; }
    unsigned SlotCount() const { return m_slotListArray.Count(); }

    // Rebuilds the slots; the nodes join them in full-list order.
    void SetSlotCount(unsigned count) {
        ASSERT(!(count & (count - 1)));
        ASSERT(count >= 2);
        if (count == m_slotListArray.Count()) return;
        for (T* node = m_fullList.Head(); node; node = m_fullList.Next(node))
            HashLinkOf(node)->m_slotLink.Unlink();
        m_slotListArray.Free();
        m_slotListArray.SetCountExact(count);
        for (unsigned i = 0; i < count; ++i)
            new (&m_slotListArray[i]) TList<T>(SubOffset(offsetof(THashLink<T>, m_slotLink)));
        m_slotMask = count - 1;
        for (T* node = m_fullList.Head(); node; node = m_fullList.Next(node))
            m_slotListArray[HashLinkOf(node)->m_hash & m_slotMask].Link(node, LIST_LINK_BEFORE, nullptr);
    }

    // Doubles the slots first when the target slot already holds 4 nodes and the doubled count stays within the
    // maximum.
    void Add(T* node, unsigned hash) {
        HashLinkOf(node)->m_hash = hash;
        unsigned slots = m_slotListArray.Count();
        if (2 * slots <= m_maxSlotCount && SlotHoldsFour(m_slotListArray[hash & m_slotMask])) SetSlotCount(2 * slots);
        m_fullList.Link(node, LIST_LINK_BEFORE, nullptr);
        m_slotListArray[hash & m_slotMask].Link(node, LIST_LINK_BEFORE, nullptr);
    }

    void Remove(T* node) {
        HashLinkOf(node)->m_slotLink.Unlink();
        m_fullList.Unlink(node);
    }

    // The first node of the hash's slot, in slot order, with that hash and accepted by match(node).
    template <typename Match> T* FindIf(unsigned hash, Match match) const {
        if (!m_slotListArray.Count()) return nullptr;
        const TList<T>& slot = m_slotListArray[hash & m_slotMask];
        for (T* node = slot.Head(); node; node = slot.Next(node)) {
            if (HashLinkOf(node)->m_hash == hash && match(node)) return node;
        }
        return nullptr;
    }

    T* Find(uint32_t key) const {
        static_assert(!std::is_polymorphic_v<T>, "the key is the node's first word");
        return FindIf(HashDword(&key), [key](const T* node) {
            uint32_t nodeKey;
            MemCopy(&nodeKey, node, sizeof nodeKey);
            return nodeKey == key;
        });
    }

    // Case-insensitive for A-Z.
    T* FindString(const char16_t* text) const {
        static_assert(!std::is_polymorphic_v<T>, "the key pointer is the node's second word");
        return FindIf(StrHashI(text), [text](const T* node) {
            const char16_t* nodeText;
            MemCopy(&nodeText, (const uint8_t*)node + sizeof(void*), sizeof nodeText);
            return !StrCmpI(nodeText, text);
        });
    }

    T* Head() const { return m_fullList.Head(); }
    T* Tail() const { return m_fullList.Tail(); }
    T* Next(const T* node) const { return m_fullList.Next(node); }
    T* Prev(const T* node) const { return m_fullList.Prev(node); }

    // Frees the slots and leaves every node self-linked.
    void Destroy() {
        for (T* node = m_fullList.Head(); node; node = m_fullList.Next(node))
            HashLinkOf(node)->m_slotLink.Unlink();
        m_fullList.UnlinkAll();
        m_slotListArray.Free();
        m_slotMask = 0;
    }

    // Every node in insertion order, as changed by removals; owners may move nodes within it (an LRU order).
    TList<T> m_fullList;

private:
    int SubOffset(size_t member) const {
        return m_linkOffset == LINK_OFFSET_UNINIT ? LINK_OFFSET_UNINIT : m_linkOffset + (int)member;
    }
    THashLink<T>* HashLinkOf(const T* node) const {
        ASSERT(m_linkOffset != LINK_OFFSET_UNINIT);
        return (THashLink<T>*)((unsigned_ptr)node + (unsigned_ptr)(intptr_t)m_linkOffset);
    }
    static bool SlotHoldsFour(const TList<T>& slot) {
        unsigned count = 0;
        for (T* node = slot.Head(); node && count < 4; node = slot.Next(node))
            ++count;
        return count >= 4;
    }

    int m_linkOffset = LINK_OFFSET_UNINIT;
    TArray<TList<T>> m_slotListArray;
    unsigned m_slotMask = 0;
    unsigned m_maxSlotCount = 1024;
};

template <typename T, THashLink<T> T::*member> class THashTableDeclare : public THashTable<T> {
public:
    THashTableDeclare() : THashTable<T>(LinkOffsetOf(member)) {}
};
