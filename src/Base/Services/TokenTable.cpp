/*
 * Maps keywords to ids and back through two open-addressed tables built together by Init. Both use
 * the same power-of-two size and step to the next slot on a collision, so a lookup ends at the
 * first empty slot. The functions at the end only forward to the class.
 */
#include "Base/Services/TokenTable.h"

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Str.h"

void CTokenTable::Init(unsigned count, const TokenTableItem* items) {
    ASSERT(count);
    unsigned slots = 1;
    // The smallest power of two that is at least twice the count: 5 keywords give 16 slots and a
    // mask of 15. Empty slots therefore always remain to end a probe.
    while (slots < 2 * count)
        slots <<= 1;
    m_mask = slots - 1;
    m_hashLength = ~0u;
    for (unsigned index = 0; index < count; ++index) {
        unsigned length = StrLen(items[index].text);
        if (length < m_hashLength) m_hashLength = length;
    }
    // A length of 0 would mean an empty keyword, which would match at the start of any text.
    ASSERT(m_hashLength);

    m_slots.SetCountExact(slots);
    MemZero(m_slots.Ptr(), slots * sizeof(Slot));
    for (unsigned index = 0; index < count; ++index) {
        unsigned hash = StrHashI(items[index].text, m_hashLength);
        unsigned slot = hash & m_mask;
        // Keywords go in by list order, so of two with the same hash the earlier listed is met
        // first.
        while (m_slots[slot].text)
            slot = (slot + 1) & m_mask;
        m_slots[slot] = {items[index].text, items[index].id, hash, StrLen(items[index].text)};
    }

    m_ids.SetCountExact(slots);
    MemZero(m_ids.Ptr(), slots * sizeof(IdSlot));
    for (unsigned index = 0; index < count; ++index) {
        unsigned slot = (unsigned)items[index].id & m_mask;
        while (m_ids[slot].text)
            slot = (slot + 1) & m_mask;
        m_ids[slot] = {items[index].text, items[index].id};
    }
}

const char16_t* CTokenTable::GetText(int id) const {
    // The cast lets negative ids work too: with a mask of 15, id -1 starts at slot 15.
    for (unsigned slot = (unsigned)id & m_mask; m_ids[slot].text; slot = (slot + 1) & m_mask) {
        if (m_ids[slot].id == id) return m_ids[slot].text;
    }
    return nullptr;
}

bool CTokenTable::Find(const char16_t* text, int* id) const {
    unsigned hash = StrHashI(text, m_hashLength);
    for (unsigned slot = hash & m_mask; m_slots[slot].text; slot = (slot + 1) & m_mask) {
        if (m_slots[slot].hash == hash && !StrCmpI(m_slots[slot].text, text)) {
            *id = m_slots[slot].id;
            return true;
        }
    }
    *id = -1;
    return false;
}

bool CTokenTable::Match(const char16_t** cursor, int* id) const {
    const char16_t* text = *cursor;
    unsigned hash = StrHashI(text, m_hashLength);
    for (unsigned slot = hash & m_mask; m_slots[slot].text; slot = (slot + 1) & m_mask) {
        const Slot& entry = m_slots[slot];
        // Only the keyword's own length is compared. With "in" listed before "int", the text
        // "integer" matches "in" and leaves the cursor at "teger"; in the other order it matches
        // "int" and leaves "eger".
        if (entry.hash == hash && !StrCmpI(entry.text, text, entry.length)) {
            *id = entry.id;
            *cursor = text + entry.length;
            return true;
        }
    }
    *id = -1;
    return false;
}

void TokenTableInit(CTokenTable* table, unsigned count, const TokenTableItem* items) {
    table->Init(count, items);
}

bool TokenTableFind(const CTokenTable* table, const char16_t* text, int* id) {
    return table->Find(text, id);
}

bool TokenTableMatch(const CTokenTable* table, const char16_t** cursor, int* id) {
    return table->Match(cursor, id);
}

const char16_t* TokenTableGetText(const CTokenTable* table, int id) {
    return table->GetText(id);
}
