// Keys to record indices for the welding and the reduction: open addressing with linear probing in one block,
// sized once for the most records the caller will hold and kept at most half full, so it never grows. A removal
// moves the rest of its probe run back, so no slot is ever marked deleted.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"

namespace IMeshReduce {

constexpr uint32_t NO_INDEX = 0xFFFFFFFF;

template <typename Key> class TKeyIndex {
public:
    void Reserve(unsigned records) {
        unsigned bits = 4;
        while ((1u << bits) < 2 * records)
            ++bits;
        m_shift = 64 - bits;
        m_slots.SetCountExact(1u << bits);
        for (unsigned i = 0; i < m_slots.Count(); ++i)
            m_slots[i].index = NO_INDEX;
    }

    uint32_t Find(Key key) const {
        const Slot* slots = m_slots.Ptr();
        for (unsigned at = Home(key);; at = Next(at)) {
            if (slots[at].index == NO_INDEX || slots[at].key == key) return slots[at].index;
        }
    }

    // The key is not held yet.
    void Add(Key key, uint32_t index) {
        Slot* slots = m_slots.Ptr();
        unsigned at = Home(key);
        while (slots[at].index != NO_INDEX)
            at = Next(at);
        slots[at] = {key, index};
    }

    // The key names index from now on; answers the index it named before, or NO_INDEX.
    uint32_t Exchange(Key key, uint32_t index) {
        Slot* slots = m_slots.Ptr();
        unsigned at = Home(key);
        for (; slots[at].index != NO_INDEX; at = Next(at)) {
            if (slots[at].key == key) {
                uint32_t before = slots[at].index;
                slots[at].index = index;
                return before;
            }
        }
        slots[at] = {key, index};
        return NO_INDEX;
    }

    // The key is held.
    void Remove(Key key) {
        Slot* slots = m_slots.Ptr();
        unsigned hole = Home(key);
        while (slots[hole].key != key || slots[hole].index == NO_INDEX)
            hole = Next(hole);
        // Each later slot of the run whose home does not lie between the hole and itself fills the hole.
        for (unsigned at = Next(hole); slots[at].index != NO_INDEX; at = Next(at)) {
            unsigned home = Home(slots[at].key);
            if (((at - home) & Mask()) >= ((at - hole) & Mask())) {
                slots[hole] = slots[at];
                hole = at;
            }
        }
        slots[hole].index = NO_INDEX;
    }

private:
    struct Slot {
        Key key;
        uint32_t index; // NO_INDEX: empty
    };

    unsigned Mask() const { return m_slots.Count() - 1; }
    unsigned Next(unsigned at) const { return (at + 1) & Mask(); }
    unsigned Home(Key key) const { return (unsigned)((uint64_t)key * 0x9E3779B97F4A7C15ull >> m_shift); }

    TArray<Slot> m_slots;
    unsigned m_shift = 0;
};

} // namespace IMeshReduce
