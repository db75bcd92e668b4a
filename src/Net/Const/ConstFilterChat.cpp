/*
 * Censors listed words in a chat text in a single forward walk, without making a normalised copy.
 * Filter opens a matcher at each non-space character and steps all live matchers through the word
 * trie together, so overlapping words are found too. Each matcher remembers the furthest word end
 * that Censors accepted, and Censor overwrites that span once the matcher can go no further.
 * Characters are compared in the form Normalize gives them, so the table must hold that same form.
 */
#include "Net/Const/ConstFilterChat.h"

#include <algorithm>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Types.h"
#include "Net/Const/ConstFilterChatLocal.h"

using namespace IConstFilterChat;

namespace {

// One more than the longest word: a matcher sees 17 characters before its slot comes round again,
// and the 17th can no longer extend a 16-character word.
constexpr unsigned MATCHERS = FILTER_WORD_CHARS + 1;
constexpr unsigned NO_END = ~0u;

// Half-width katakana U+FF66..U+FF9F as offsets from U+3041.
const uint8_t s_halfWidthKana[] = {
    81, 0,  2,  4,  6,  8,  66, 68, 70, 34, 91, 1,  3,  5,  7,  9,  10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34,
    37, 39, 41, 42, 43, 44, 45, 46, 49, 52, 55, 58, 61, 62, 63, 64, 65, 67, 69, 71, 72, 73, 74, 75, 76, 78, 82, 90, 91,
};
static_assert(arrsize(s_halfWidthKana) == 0xFF9F - 0xFF66 + 1);

struct Matcher {
    unsigned start;
    unsigned censorEnd; // NO_END until a word ended
    unsigned first;     // the current node's children
    unsigned count;
    bool wordStart;
    bool crossedSpace;
    bool active;
};

// Binary search, so a node's children must be in ascending character order; a leaf's count of 0
// gives null.
const FilterRec* Find(const FilterRec* recs, unsigned first, unsigned count, char16_t ch) {
    const FilterRec* end = recs + first + count;
    const FilterRec* rec =
        std::lower_bound(recs + first, end, ch, [](const FilterRec& r, char16_t key) { return r.ch < key; });
    return rec != end && rec->ch == ch ? rec : nullptr;
}

bool Censors(uint8_t action, const Matcher& matcher, bool wordEnd) {
    switch (action) {
    case FILTER_ALWAYS: return true;
    case FILTER_NO_SPACE: return !matcher.crossedSpace;
    case FILTER_WORD_START: return !matcher.crossedSpace && matcher.wordStart;
    case FILTER_WHOLE_WORD: return !matcher.crossedSpace && matcher.wordStart && wordEnd;
    default: return false;
    }
}

// What was a space in the matched form stays as the player wrote it.
void Censor(char16_t* text, unsigned start, unsigned end) {
    // A word "bad" matched across "b.ad" leaves "-.--".
    for (unsigned i = start; i < end; ++i)
        if (Normalize(text[i]) != u' ') text[i] = u'-';
}

} // namespace

char16_t IConstFilterChat::Normalize(char16_t ch) {
    // Not returned yet, so that a full-width capital is lowered as well: U+FF21 becomes U+0041,
    // then U+0061.
    if (ch >= 0xFF01 && ch <= 0xFF5E) ch = (char16_t)(ch - 0xFEE0);
    if (ch >= u'A' && ch <= u'Z') return (char16_t)(ch + 32);
    if (ch <= 0xFF) {
        // Codes below 0x20 do not count as symbols, so the terminating zero comes through
        // unchanged and Filter can stop on it.
        bool symbol = (ch >= 0x20 && ch <= 0x2F) || (ch >= 0x3A && ch <= 0x40) || (ch >= 0x5B && ch <= 0x60) ||
                      (ch >= 0x7B && ch <= 0xBF);
        return symbol ? u' ' : ch;
    }
    if ((ch >= 0x3000 && ch <= 0x301F) || (ch >= 0x2010 && ch <= 0x2670) || (ch >= 0xFF61 && ch <= 0xFF65)) return u' ';
    if (ch >= 0x30A1 && ch <= 0x30F6) return (char16_t)(ch - 0x60);
    if (ch >= 0xFF66 && ch <= 0xFF9F) return (char16_t)(0x3041 + s_halfWidthKana[ch - 0xFF66]);
    return ch;
}

// Normalises on the fly: censoring writes only behind the walk, so what is still ahead is the caller's text.
void IConstFilterChat::Filter(char16_t* text, unsigned level, const FilterRec* recs, unsigned rootChildren) {
    if (level < 1 || level > FILTER_LEVELS) return;
    unsigned actionIndex = level - 1;
    Matcher matchers[MATCHERS] = {};
    unsigned slot = 0;
    bool wordStart = true;
    for (unsigned i = 0;; ++i) {
        char16_t ch = Normalize(text[i]);
        if (ch == u' ') {
            wordStart = true;
            for (Matcher& matcher : matchers)
                matcher.crossedSpace = true;
            continue;
        }
        // Words are at most FILTER_WORD_CHARS long, so the matcher this overwrites has settled.
        slot = (slot + 1) % MATCHERS;
        matchers[slot] = {i, NO_END, 0, rootChildren, wordStart, false, true};
        wordStart = false;
        // Testing ch first keeps the look-ahead from reading past the terminator.
        bool wordEnd = ch && (!text[i + 1] || Normalize(text[i + 1]) == u' ');
        for (Matcher& matcher : matchers) {
            if (!matcher.active) continue;
            const FilterRec* rec = ch ? Find(recs, matcher.first, matcher.count, ch) : nullptr;
            if (rec) {
                matcher.first = rec->firstChild;
                matcher.count = rec->childCount;
                // Matching goes on after an accepted end, so a longer word can still widen the
                // span; if that fails, the shorter one stands.
                if (Censors(rec->action[actionIndex], matcher, wordEnd)) matcher.censorEnd = i + 1;
                continue;
            }
            if (matcher.censorEnd != NO_END) Censor(text, matcher.start, matcher.censorEnd);
            matcher.active = false;
        }
        // The zero matches no node, so this last round has closed every matcher and written the
        // spans still pending.
        if (!ch) break;
    }
}

void FilterChatText(char16_t* text, unsigned level) {
    ASSERT(text);
    Filter(text, level, FILTER_RECS, FILTER_ROOT_CHILDREN);
}
