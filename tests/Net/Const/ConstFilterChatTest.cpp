/*
 * Checks the chat filter, which overwrites the characters of listed words with '-' in place, in a
 * text that ends with a zero. Most cases use a small trie that Trie builds from a word list and
 * Filtered passes to Filter with a level, so the expected results don't depend on the program's
 * table. That table is checked separately: one test walks its records from the root's children
 * down, and another sends texts through FilterChatText. The last test runs both tries over each
 * code unit but zero.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Net/Const/ConstFilterChat.h"
#include "Net/Const/ConstFilterChatLocal.h"

using namespace IConstFilterChat;

namespace {

// The action for level n is actions[n - 1]. Trie stores the text as given, so it must already be
// in the matched form: lower case, and hiragana for kana.
struct Word {
    std::u16string text;
    uint8_t actions[FILTER_LEVELS];
};

// A trie in the table's layout: breadth first, each node's children consecutive and sorted.
struct Trie {
    // The root has no record of its own; its children are the first rootChildren records.
    std::vector<FilterRec> recs;
    unsigned rootChildren = 0;

    // Builds a linked trie first, then flattens it. For "ab" and "bad" the records are a, b, then
    // b (under a), a (under b), d: rootChildren is 2, the first a has firstChild 2 and the first b
    // has 3.
    explicit Trie(const std::vector<Word>& words) {
        struct Node {
            // The map keeps the children in character order, which gives the sorted siblings the
            // layout needs.
            std::map<char16_t, unsigned> children;
            uint8_t actions[FILTER_LEVELS] = {};
        };
        std::vector<Node> nodes(1);
        for (const Word& word : words) {
            unsigned node = 0;
            for (char16_t ch : word.text) {
                auto found = nodes[node].children.find(ch);
                if (found == nodes[node].children.end()) {
                    // Growing the vector may move the nodes, so children are held as indexes and
                    // the iterator is taken afresh afterwards.
                    nodes.emplace_back();
                    found = nodes[node].children.emplace(ch, (unsigned)nodes.size() - 1).first;
                }
                node = found->second;
            }
            // Only the node of the last character gets the actions; a mere prefix keeps zeros. A
            // word listed twice keeps its later actions.
            std::copy(word.actions, word.actions + FILTER_LEVELS, nodes[node].actions);
        }
        std::vector<std::pair<char16_t, unsigned>> order; // (character, node) in record order
        for (auto& [ch, node] : nodes[0].children)
            order.emplace_back(ch, node);
        rootChildren = (unsigned)order.size();
        // The list grows while it is walked, which makes the order breadth first. An entry's index
        // here is also its record's index.
        for (unsigned i = 0; i < order.size(); ++i) {
            const Node& node = nodes[order[i].second];
            FilterRec rec = {order[i].first, 0, (uint16_t)node.children.size(), {}, 0};
            // Taken before the children are appended, so it is the index the first of them is
            // about to get. A leaf keeps 0.
            if (!node.children.empty()) rec.firstChild = (uint16_t)order.size();
            std::copy(node.actions, node.actions + FILTER_LEVELS, rec.action);
            for (auto& [ch, child] : node.children)
                order.emplace_back(ch, child);
            recs.push_back(rec);
        }
    }
};

// Filter edits its text in place and stops at the zero, so it gets a writable, terminated copy.
std::u16string Filtered(const Trie& trie, const std::u16string& text, unsigned level) {
    std::vector<char16_t> buffer(text.begin(), text.end());
    buffer.push_back(0);
    Filter(buffer.data(), level, trie.recs.data(), trie.rootChildren);
    return buffer.data();
}

// One word per action at level 1, all quiet at levels 2 and 3 but "evil".
const Trie& Fixture() {
    // "ab" also begins "abcd" and the 16-letter word, so the matcher must remember a shorter word
    // that ended while it tries a longer one.
    static const Trie trie({
        {u"bad", {FILTER_NO_SPACE, 0, 0}},
        {u"evil", {FILTER_ALWAYS, 0, FILTER_NO_SPACE}},
        {u"ugly", {FILTER_WORD_START, 0, 0}},
        {u"rude", {FILTER_WHOLE_WORD, 0, 0}},
        {u"ab", {FILTER_NO_SPACE, 0, 0}},
        {u"abcd", {FILTER_NO_SPACE, 0, 0}},
        {u"mean", {FILTER_GO_ON, 0, 0}},
        {u"\u304B\u3059", {FILTER_NO_SPACE, 0, 0}},
        {u"abcdefghijklmnop", {FILTER_NO_SPACE, 0, 0}},
    });
    return trie;
}

TEST(ConstFilterChat, ActionsAtALevel) {
    struct Case {
        std::u16string text;
        std::u16string out;
    };
    // In "abcx" the c still leads towards "abcd", but x breaks off, so only the "ab" that had
    // ended is censored. In the last case the first a leads nowhere and the match must start again
    // at the second.
    const Case kCases[] = {
        {u"so bad", u"so ---"},
        {u"sobad!", u"so---!"},
        {u"b a d", u"b a d"},                   // only action 2 crosses spaces
        {u"e v i l", u"- - - -"},               // and censoring keeps them
        {u"e.v.i.l", u"-.-.-.-"},               // punctuation counts as a space
        {u"\uFF25\uFF36\uFF29\uFF2C", u"----"}, // full-width capitals
        {u"UGLY", u"----"},
        {u"ugly123", u"----123"},
        {u"notugly", u"notugly"}, // action 3 needs a word start
        {u"rude", u"----"},
        {u"rude!", u"----!"},
        {u"rudeness", u"rudeness"}, // action 4 needs a word end as well
        {u"xrude", u"xrude"},
        {u"mean", u"mean"},
        {u"badevil", u"-------"},
        {u"abcx", u"--cx"}, // the longest word that ended wins
        {u"abcd", u"----"},
        {u"\u30AB\u30B9", u"--"}, // katakana as hiragana
        {u"\uFF76\uFF7D", u"--"}, // half-width katakana
        {u"", u""},
        {u"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxabcdefghijklmnop", u"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx----------------"},
        {u"aabcdefghijklmnopq", u"a----------------q"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(&c - kCases);
        EXPECT_TRUE(Filtered(Fixture(), c.text, 1) == c.out);
    }
    // Each level reads its own action; levels outside 1..3 change nothing.
    EXPECT_TRUE(Filtered(Fixture(), u"e v i l", 3) == u"e v i l");
    // Level 3 gives "evil" FILTER_NO_SPACE, so the spaced form stays and the closed one goes.
    EXPECT_TRUE(Filtered(Fixture(), u"evil", 3) == u"----");
    EXPECT_TRUE(Filtered(Fixture(), u"bad", 2) == u"bad");
    for (unsigned level : {0u, 4u, 255u})
        EXPECT_TRUE(Filtered(Fixture(), u"bad evil", level) == u"bad evil");
}

// The generated table is a well-formed trie: children sorted and in range, every record reached once, words
// no longer than the matcher ring allows, characters in their matched form.
TEST(ConstFilterChat, TableIsATrie) {
    std::vector<unsigned> reached(FILTER_REC_COUNT);
    struct Node {
        unsigned first, count, depth;
    };
    // Each entry is a run of siblings still to visit, starting with the root's children at depth
    // 1.
    std::vector<Node> pending = {{0, FILTER_ROOT_CHILDREN, 1}};
    while (!pending.empty()) {
        Node node = pending.back();
        pending.pop_back();
        // These two end the test at once: the first before a record out of range is read, the
        // second so that a loop in the links can't go on for ever.
        ASSERT_LE(node.first + node.count, FILTER_REC_COUNT);
        ASSERT_LE(node.depth, FILTER_WORD_CHARS);
        for (unsigned i = node.first; i < node.first + node.count; ++i) {
            const FilterRec& rec = FILTER_RECS[i];
            ++reached[i];
            // The first sibling is skipped because the record before it belongs to another parent.
            // Strictly rising also rules out duplicates.
            if (i > node.first) {
                EXPECT_LT(FILTER_RECS[i - 1].ch, rec.ch);
            }
            // Text is matched in normalized form, so a record that Normalize would change could
            // never be met.
            EXPECT_EQ(Normalize(rec.ch), rec.ch);
            EXPECT_NE(rec.ch, u' ');
            EXPECT_NE(rec.ch, 0);
            for (uint8_t action : rec.action)
                EXPECT_LE(action, FILTER_WHOLE_WORD);
            if (rec.childCount) {
                pending.push_back({rec.firstChild, rec.childCount, node.depth + 1});
            } else {
                EXPECT_TRUE(rec.action[0] || rec.action[1] || rec.action[2]) << i; // a leaf ends a word
            }
        }
    }
    // A count of 0 is a record no word leads to; 2 or more is one shared between parents.
    for (unsigned i = 0; i < FILTER_REC_COUNT; ++i)
        EXPECT_EQ(reached[i], 1u) << i;
}

TEST(ConstFilterChat, ProgramTable) {
    std::u16string text = u"What the F U C K";
    FilterChatText(text.data(), 3);
    EXPECT_TRUE(text == u"What the - - - -");
    // At level 1 the spaced spelling stays and only the closed one is censored.
    text = u"What the F U C K, fuck";
    FilterChatText(text.data(), 1);
    EXPECT_TRUE(text == u"What the F U C K, ----");
}

TEST(ConstFilterChat, EveryCodeUnit) {
    // Starts at 1 because a zero would end the text. Lone surrogates are included.
    for (unsigned ch = 1; ch <= 0xFFFF; ++ch) {
        const char16_t source[] = {(char16_t)ch, u'b', u'a', u'd', (char16_t)ch, u'e', u'v', u'i', u'l', 0};
        std::vector<char16_t> text(source, source + 10);
        Filter(text.data(), 1, Fixture().recs.data(), Fixture().rootChildren);
        ASSERT_EQ(text[9], 0);
        // Index 8 is the last letter of "evil", whose action asks for no word boundary, so the
        // character in front of it must not matter.
        ASSERT_EQ(text[8], u'-') << std::hex << ch; // "evil" always goes
        std::vector<char16_t> copy(source, source + 10);
        // The level goes round with the character: 1 gives 2, 2 gives 3, 3 gives 1. What is
        // censored depends on the program's table, so only the terminator is checked.
        FilterChatText(copy.data(), 1 + ch % 3);
        ASSERT_EQ(copy[9], 0);
    }
}

} // namespace
