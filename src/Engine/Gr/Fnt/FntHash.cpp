/*
 * Maps characters to glyphs in one array: the first mask + 1 entries are the slots, and colliding
 * entries are appended behind them and linked by index. Character 0 marks an empty slot, and index
 * 0 ends a chain because no chained entry can have it. Inserting may move the array, so pointers
 * into it hold until the next insertion.
 */
#include "Base/Rtl/Error.h"
#include "Engine/Gr/Fnt/FntLocal.h"

namespace {

constexpr uint32_t DEFAULT_MASK = 2047;
constexpr unsigned ENTRY_GROWTH = 4;

} // namespace

void FontHashInit(FontHash* hash) {
    hash->entries.Free();
    hash->entries.SetGrowthStep(ENTRY_GROWTH);
    hash->mask = DEFAULT_MASK;
}

void FontHashSetSlots(FontHash* hash, uint32_t n) {
    ASSERT(n && n <= 0x80000000); // a power of two at least n must fit
    // Changing the mask later would send lookups to the wrong slots.
    ASSERT(!hash->entries.Count());
    uint32_t slots = 1;
    while (slots < n)
        slots <<= 1;
    hash->mask = slots - 1;
}

void FontHashInsert(FontHash* hash, char16_t ch, const FontGlyph* glyph) {
    ASSERT(ch);
    TArray<FontHashEntry>& entries = hash->entries;
    if (!entries.Count() && hash->mask + 1) {
        entries.SetCount(hash->mask + 1);
        MemZero(entries.Ptr(), (size_t)entries.Count() * sizeof(FontHashEntry));
    }
    // With mask 2047, 0x41 and 0x841 share slot 0x41. The newest entry sits in the slot, so a
    // repeated character finds its latest glyph.
    uint32_t slot = ch & hash->mask;
    // The older entry moves to the chain behind the slot.
    if (entries[slot].ch) {
        uint32_t copy = entries.Add(entries[slot]);
        entries[slot].next = copy;
    }
    entries[slot].glyph = *glyph;
    entries[slot].ch = ch;
}

FontHashEntry* FontHashFind(FontHash* hash, char16_t ch) {
    if (!ch || !hash->entries.Count()) return nullptr;
    FontHashEntry* entry = &hash->entries[ch & hash->mask];
    while (entry->ch != ch) {
        if (!entry->next) return nullptr;
        entry = &hash->entries[entry->next];
    }
    return entry;
}

FontHashEntry* FontHashNext(FontHash* hash, const FontHashEntry* entry, char16_t* ch) {
    FontHashEntry* term = hash->entries.Term();
    for (FontHashEntry* next = entry ? (FontHashEntry*)entry + 1 : hash->entries.Ptr(); next < term; ++next) {
        if (next->ch) {
            *ch = next->ch;
            return next;
        }
    }
    return nullptr;
}
