/*
 * Checks a keyword table that is built from a list and then used in three ways: matching a keyword
 * at the start of a text, finding a whole word, and turning an id back into its keyword. The order
 * of the list decides both between overlapping prefixes and between keywords that share an id.
 */
#include <gtest/gtest.h>

#include <string>

#include "Base/Services/TokenTable.h"

// The first listed keyword that starts the text wins, not the longest. On "brown", listing "b"
// first gives id 1 and moves the cursor by 1; listing "br" first gives id 2 and moves it by 2.
TEST(TokenTable, PrefixRuleFollowsListOrder) {
    const TokenTableItem bFirst[] = {{u"b", 1}, {u"br", 2}};
    const TokenTableItem brFirst[] = {{u"br", 2}, {u"b", 1}};
    struct Case {
        const TokenTableItem* items;
        int id;
        unsigned advance;
    };
    const Case cases[] = {{bFirst, 1, 1}, {brFirst, 2, 2}};
    for (const Case& c : cases) {
        CTokenTable table;
        TokenTableInit(&table, 2, c.items);
        const char16_t* const start = u"brown";
        const char16_t* text = start;
        int id = 0;
        EXPECT_TRUE(TokenTableMatch(&table, &text, &id));
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(text, start + c.advance);
    }
}

TEST(TokenTable, FindWholeWords) {
    const TokenTableItem items[] = {{u"br", 10}, {u"color", 20}, {u"Font", 30}, {u"\u00C4bc", 40}, {u"p", 50}};
    CTokenTable table;
    TokenTableInit(&table, 5, items);
    struct Case {
        const char16_t* text;
        bool found;
        int id;
    };
    const Case cases[] = {
        {u"BR", true, 10},        {u"color", true, 20},   {u"FONT", true, 30}, {u"\u00C4BC", true, 40},
        {u"\u00E4bc", false, -1}, // only ASCII letters fold
        {u"colo", false, -1},     {u"colors", false, -1}, {u"", false, -1},    {u"p", true, 50},
    };
    for (const Case& c : cases) {
        // Starts at a value that no case expects, so a failed find has to write -1 itself.
        int id = 7;
        EXPECT_EQ(TokenTableFind(&table, c.text, &id), c.found);
        EXPECT_EQ(id, c.id);
    }
    const char16_t* original = u"xyz";
    const char16_t* text = original;
    int id = 0;
    EXPECT_FALSE(TokenTableMatch(&table, &text, &id));
    EXPECT_EQ(id, -1);
    // A failed match leaves the cursor alone, so a caller can try something else at the same
    // place.
    EXPECT_EQ(text, original);
}

// Ids map back to their keywords; ids that share a slot (8 slots: 3, 11 and 19 start at slot 3, and -5 at 3 too)
// probe on, and of two keywords with one id the first listed wins.
TEST(TokenTable, IdsMapBackToKeywords) {
    const TokenTableItem items[] = {{u"three", 3}, {u"eleven", 11}, {u"nineteen", 19}, {u"again", 11}};
    CTokenTable table;
    TokenTableInit(&table, 4, items);
    struct Case {
        int id;
        const char16_t* text;
    };
    // A lookup has to compare ids and not just slots: -5 starts on the slot of "three" and must
    // still give null.
    const Case cases[] = {{3, u"three"}, {11, u"eleven"}, {19, u"nineteen"}, {-5, nullptr}, {4, nullptr}, {0, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const char16_t* text = TokenTableGetText(&table, c.id);
        if (!c.text)
            EXPECT_EQ(text, nullptr);
        else
            EXPECT_EQ(std::u16string(text ? text : u"<null>"), c.text);
    }
    // Rebuilding replaces the old ids.
    const TokenTableItem other[] = {{u"neg", -5}};
    TokenTableInit(&table, 1, other);
    EXPECT_EQ(std::u16string(TokenTableGetText(&table, -5)), u"neg");
    EXPECT_EQ(TokenTableGetText(&table, 3), nullptr);
}

TEST(TokenTableDeathTest, EmptyInput) {
    const TokenTableItem items[] = {{u"", 1}};
    CTokenTable table;
    EXPECT_DEATH(TokenTableInit(&table, 0, items), "count");
    EXPECT_DEATH(TokenTableInit(&table, 1, items), "m_hashLength");
}
