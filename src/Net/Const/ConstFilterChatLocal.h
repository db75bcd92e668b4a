#pragma once
#include <cstdint>

namespace IConstFilterChat {

constexpr unsigned FILTER_LEVELS = 3;
constexpr unsigned FILTER_WORD_CHARS = 16; // the matcher ring relies on it

// One node of the word trie; a node's children are consecutive records sorted by character.
struct FilterRec {
    uint16_t ch; // normalised form
    uint16_t firstChild;
    uint16_t childCount;
    uint8_t action[FILTER_LEVELS];
    uint8_t unused;
};
static_assert(sizeof(FilterRec) == 10);

// What a word's end asks for, per level.
enum : uint8_t {
    FILTER_GO_ON = 0,
    FILTER_NO_SPACE = 1,   // the span holds no space
    FILTER_ALWAYS = 2,     // even across spaces
    FILTER_WORD_START = 3, // no space, and began at a word start
    FILTER_WHOLE_WORD = 4, // no space, began at a word start and ends at a word end
};

// The program's table; the root's children are its first FILTER_ROOT_CHILDREN records.
extern const FilterRec FILTER_RECS[];
extern const unsigned FILTER_REC_COUNT;
extern const unsigned FILTER_ROOT_CHILDREN;

// The form words are matched in: full-width ASCII folded, capitals lowered, punctuation and symbols made
// spaces, katakana made hiragana.
char16_t Normalize(char16_t ch);
// FilterChatText over any table.
void Filter(char16_t* text, unsigned level, const FilterRec* recs, unsigned rootChildren);

} // namespace IConstFilterChat
