// Keyword tables for parsers: texts to ids, built once from a static list and then read-only (any thread).
// Case is ignored for A-Z only.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"

struct TokenTableItem {
    const char16_t* text; // not copied: the list must outlive the table
    int id;
};

class CTokenTable {
public:
    // Builds or rebuilds the table; count and every keyword must be non-empty.
    void Init(unsigned count, const TokenTableItem* items);
    bool Find(const char16_t* text, int* id) const;
    bool Match(const char16_t** cursor, int* id) const;
    const char16_t* GetText(int id) const;

private:
    struct Slot {
        const char16_t* text; // null: empty
        int id;
        unsigned hash;
        unsigned length;
    };

    struct IdSlot {
        const char16_t* text; // null: empty
        int id;
    };

    TArray<Slot> m_slots; // at most half full
    TArray<IdSlot> m_ids; // as many slots, each entry probed from (id AND mask)
    unsigned m_mask = 0;
    // Only this many leading characters (the shortest keyword's length) are hashed, so keywords sharing them
    // share a probe chain.
    unsigned m_hashLength = 0;
};

void TokenTableInit(CTokenTable* table, unsigned count, const TokenTableItem* items);
// True and the id when the whole text is a keyword; false and -1 otherwise.
bool TokenTableFind(const CTokenTable* table, const char16_t* text, int* id);
// True when a keyword begins the text: the first such keyword in probe order (the earlier listed of two
// sharing the hashed characters), not the longest. The cursor then moves past it.
bool TokenTableMatch(const CTokenTable* table, const char16_t** cursor, int* id);
// The keyword of an id (of several keywords with one id, the first listed); null for an id the table lacks.
const char16_t* TokenTableGetText(const CTokenTable* table, int id);
