/*
 * Runs tagged text through TextFixupApply and compares the result with the text to be shown, for
 * languages 0 to 5: by their words English, Korean, French, German, Italian and Spanish. The first
 * two tests look at the rule table, which is sorted by name hash and searched by hash, language
 * and position. The later ones feed whole texts through the same rules, mostly as tables handed to
 * RunCases, and end with unknown tags, escapes and unclosed brackets.
 */
#include "Base/Rtl/Str.h"
#include "Support/LogCount.h"
#include "TextFixture.h"

using namespace IText;

namespace {

class TextFixupTest : public TextTest {
protected:
    // Fixes one text and also checks what the call leaves behind: a terminated result, and no
    // spans in the context, which outlives the call. The returned string is a copy made before
    // dest goes.
    static std::u16string Fix(const char16_t* text, unsigned language = 0, unsigned gender = 0) {
        TArray<char16_t> dest;
        TextFixupApply(&dest, text, language, gender);
        EXPECT_EQ(dest.Top(), 0);
        EXPECT_EQ(GetContext()->spanArray.Count(), 0u);
        return dest.Ptr();
    }
};

// One text in one language and what it must turn into, character for character.
struct Case {
    unsigned language;
    const char16_t* text;
    const char16_t* shown;
};

// The gender holds for the whole table, so cases for another gender need a call of their own.
void RunCases(const std::vector<Case>& cases, unsigned gender = 0) {
    for (const Case& c : cases) {
        // The row number is the distance of c from the table's start, so c must stay a reference;
        // a copy would have an unrelated address.
        SCOPED_TRACE(testing::Message() << "language " << c.language << " case " << (&c - cases.data()));
        TArray<char16_t> dest;
        TextFixupApply(&dest, c.text, c.language, gender);
        EXPECT_EQ(std::u16string(dest.Ptr()), c.shown);
    }
}

// Each named row of the table, in table order; the two subject markers have content names, known only by hash.
TEST_F(TextFixupTest, RuleTableRowsHashTheirNamesAndAreSorted) {
    // The order is that of the hashes, not of the alphabet. A name stands once for each of its
    // rows, as s does four times. A new rule needs its name at the same place here: with one too
    // few, the array ends in a null, and that row's hash goes unchecked.
    static const char16_t* const names[TEXT_FIXUP_RULES] = {
        nullptr,
        u"m",
        u"proper",
        u"u",
        u"e",
        u"e",
        u"\uACFC\uC640",
        u"einem",
        u"pn",
        u"pf",
        u"den",
        u"an",
        u"nosep",
        u"s",
        u"s",
        u"s",
        u"s",
        u"_",
        u"f",
        u"rbracket",
        u"\uC740\uB294",
        u"en",
        u"un",
        u"un",
        u"un",
        u"plur",
        u"a",
        u"eines",
        u"el",
        u"lbracket",
        u"hi",
        u"i",
        u"\uC73C\uB85C\uB85C",
        u"er",
        u"sep",
        u"der",
        nullptr,
        u"f:\"",
        u"des",
        u"einen",
        u"null",
        u"n",
        u"n",
        u"sing",
        u"le",
        u"p",
        u"es",
        u"ein",
        u"the",
        u"al",
        u"pm",
        u"dem",
        u"\uC774\uAC00",
        u"il",
        u"\"",
        u"b",
        u"\uC744\uB97C",
        u"pl:\"",
        u"x",
    };
    unsigned count;
    const TextFixupRule* rules = TextFixupRules(&count);
    ASSERT_EQ(count, TEXT_FIXUP_RULES);
    for (unsigned row = 0; row < count; ++row) {
        SCOPED_TRACE(row);
        if (names[row]) {
            EXPECT_EQ(StrHashI(names[row]), rules[row].hash);
        }
        // Equal neighbours are allowed, since one name may have rows for several languages or
        // positions.
        if (row) {
            EXPECT_LE(rules[row - 1].hash, rules[row].hash);
        }
        EXPECT_TRUE(rules[row].language < LANGUAGES || rules[row].language == 18);
        EXPECT_LE(rules[row].type, FIXUP_TYPE_PARTICLE);
        EXPECT_LE(rules[row].position, 2u);
    }
    EXPECT_EQ(StrHashI(u"SEP"), FIXUP_ESCAPE_AUTO_DIGIT_SEPARATOR);
}

// Position 0 is a tag right behind a word, as in sword[s], and 1 a tag at a word's start. Language
// 18 together with position 2 accepts the first row of the hash, whatever its own language.
TEST_F(TextFixupTest, FindRuleMatchesLanguageAndPosition) {
    const uint32_t s = StrHashI(u"s"), n = StrHashI(u"n");
    EXPECT_EQ(TextFixupFindRule(s, 3, 0)->language, 3u);
    EXPECT_EQ(TextFixupFindRule(s, 1, 0), nullptr);       // no Korean row
    EXPECT_EQ(TextFixupFindRule(s, 0, 1), nullptr);       // a plural ending at a word start
    EXPECT_EQ(TextFixupFindRule(s, 18, 2)->language, 5u); // the first row with the hash
    // German n is a plural ending behind a word and a gender marker before one, so only the
    // position tells the two rows apart.
    EXPECT_EQ(TextFixupFindRule(n, 3, 0)->type, FIXUP_TYPE_PLURAL);
    EXPECT_EQ(TextFixupFindRule(n, 3, 1)->type, FIXUP_TYPE_MARKER);
    EXPECT_EQ(TextFixupFindRule(0x12345678, 18, 2), nullptr);
    // The largest hash there is, so the search has to stop at the table's end.
    EXPECT_EQ(TextFixupFindRule(0xFFFFFFFF, 18, 2), nullptr);
}

// Articles look ahead: [an] takes its form from the next word, gives a(n) without one, and
// vanishes before [proper] or [u]. Endings look back to the nearest number: in the text with two
// Mann, 2[plur] swaps the first for Men and 1[sing] leaves the second alone. The characters 3 and
// 1 around a number are not shown; their literal is split because \x031 would be read as a single
// character.
TEST_F(TextFixupTest, EnglishArticlesPluralsAndSeparators) {
    RunCases({
        {0, u"[an] apple", u"an apple"},
        {0, u"[an] 8-bit sword", u"an 8-bit sword"},
        {0, u"[An] Sword", u"a Sword"},
        {0, u"take [an]", u"take a(n)"},
        {0, u"meet [an] [proper]Gwen", u"meet Gwen"},
        {0, u"[the] [u]gold", u"gold"},
        {0, u"[the] sword", u"the sword"},
        {0,
         u"\x03"
         u"1\x01[sing] sword[s]",
         u"1 sword"},
        {0, u"2[plur] sword[s]", u"2 swords"},
        {0, u"1[sep]234[sep]567[plur]", u"1,234,567"},
        {2, u"1[sep]234[sep]567[plur]", u"1.234.567"},
        {3, u"1[sep]234[sep]567[plur]", u"1.234.567"},
        {4, u"1[sep]234[sep]567[plur]", u"1.234.567"},
        {5, u"1[sep]234[sep]567[plur]", u"1.234.567"},
        {1, u"1[sep]234", u"1,234"},
        {0, u"[nosep]1[sep]234[sep]567[plur]", u"1234567"},
        {0, u"[nosep] 1[sep]234", u" 1,234"}, // an other span between stops the scan
        {0, u"[lbracket]x[rbracket][null][b]", u"[x]"},
        {0, u"2[plur] Mann[\"Men\"] and 1[sing] Mann[\"Men\"]", u"2 Men and 1 Mann"},
        {0, u"2[plur] Wolf[pl:\"Wolves\"]", u"2 Wolves"},
        {0, u"2[plur] x[\"\"]", u"2 "},
    });
}

// Names that hash as the subject markers do (the content's own names are not known here).
#define SUBJECT_MALE u"[\u0387\u030E\u034E\u031F]"
#define SUBJECT_FEMALE u"[gqdyoqc]"

// Without a marker the player's gender decides, 0 for the plain form and 1 for the female one. A
// marker before the word overrides it, while one behind it comes too late, as the last case of the
// first table shows.
TEST_F(TextFixupTest, FemaleFormsFollowTheSubjectOrThePlayer) {
    // Index 1 skips the opening bracket, and the lengths 4 and 7 leave out the closing one. If
    // these hashes were off, the cases below would no longer test the markers.
    EXPECT_EQ(StrHashI(&SUBJECT_MALE[1], 4), 0x0477E01Au);
    EXPECT_EQ(StrHashI(&SUBJECT_FEMALE[1], 7), 0x7E23DCAAu);
    const std::vector<Case> cases = {
        {0, u"the Warrior[f:\"Warrioress\"]", u"the Warrior"},
        {0, SUBJECT_FEMALE u"the Warrior[f:\"Warrioress\"]", u"the Warrioress"},
        {0, SUBJECT_MALE u"the Warrior[f:\"Warrioress\"]", u"the Warrior"},
        {0, u"the Warrior[f:\"Warrioress\"] " SUBJECT_MALE SUBJECT_FEMALE, u"the Warrior "},
    };
    RunCases(cases, 0);
    const std::vector<Case> female = {
        {0, u"the Warrior[f:\"Warrioress\"]", u"the Warrioress"},
        {0, SUBJECT_MALE u"the Warrior[f:\"Warrioress\"]", u"the Warrior"},
    };
    RunCases(female, 1);
}

// The article waits for the markers and numbers behind it: [der] [m]2[plur] starts as masculine
// and becomes die through the plural. [proper] turns an indefinite article into the definite one.
// Some endings replace letters instead of adding them: cheval[al] becomes chevaux, spada[e] spade,
// and [_] only drops the last letter.
TEST_F(TextFixupTest, GermanFrenchItalianSpanishArticles) {
    RunCases({
        {3, u"[ein] [f]Axt", u"eine Axt"},
        {3, u"[ein] [proper][m]Ritter", u"der Ritter"},
        {3, u"[ein] [proper]Gwen", u"das Gwen"}, // no gender marker: neuter
        {3, u"[ein] [u]Gold", u"Gold"},
        {3,
         u"[einen] [pf]\x03"
         u"2\x01[plur] Axt",
         u"2 Axt"},
        {3, u"[dem] [f]Axt", u"der Axt"},
        {3, u"[der] [m]2[plur] Ritter", u"die 2 Ritter"},
        {3, u"[des] [n]Schwert[e]", u"des Schwert"},
        {3, u"2[plur] Kind[er]", u"2 Kinder"},
        {2, u"[un] [f]\u00E9p\u00E9e", u"une \u00E9p\u00E9e"},
        {2, u"[un] [m]2[plur] arcs", u"des 2 arcs"},
        {2, u"[le] [m]arc", u"l'arc"},
        {2, u"[le] [f]hache", u"la hache"},
        {2, u"[un] [proper][m]Roi", u"le Roi"},
        {2, u"2[plur] cheval[al]", u"2 chevaux"},
        {2, u"1[sing] cheval[al]", u"1 cheval"},
        {4, u"[un] [m]zaino", u"uno zaino"},
        {4, u"[un] [f]amica", u"un'amica"},
        {4, u"[il] [f]ascia", u"l'ascia"},
        {4, u"[il] [pm]libri", u"i libri"},
        {4, u"[il] [m]iato", u"lo iato"},
        {4, u"[un] [pf]spade", u"delle spade"},
        {4, u"[il] [m]", u" "},
        {4, u"2[plur] spada[e]", u"2 spade"},
        {4, u"2[plur] libro[i]", u"2 libri"},
        {4, u"2[plur] re[_]", u"2 r"},
        {5, u"[el] [pf]espadas", u"las espadas"},
        {5, u"[un] [f]espada", u"una espada"},
        {5, u"[un] [proper][m]Rey", u"el Rey"},
    });
}

// The tag names both forms, and the sound before it picks one. In Unicode a Hangul syllable less
// 0xAC00, modulo 28, is zero without a final consonant: 0xAC80 leaves 16, 0xB098 leaves 0. Digits
// go by their Korean reading, so 3 and 2 differ. Where the sound is unknown, both forms are shown.
TEST_F(TextFixupTest, KoreanParticlesFollowTheLastSound) {
    RunCases({
        {1, u"\uAC80[\uC774\uAC00]", u"\uAC80\uC774"},   // a final consonant
        {1, u"\uB098[\uC774\uAC00]", u"\uB098\uAC00"},   // none
        {1, u"Bob[\uC774\uAC00]", u"Bob\uC774(\uAC00)"}, // a Latin word
        {1, u"[\uC774\uAC00]", u"\uC774(\uAC00)"},       // the start
        {1, u"3[\uC744\uB97C] 2[\uC744\uB97C]", u"3\uC744 2\uB97C"},
        {1, u"\uB098[\uC73C\uB85C\uB85C] x[\uC73C\uB85C\uB85C]", u"\uB098\uB85C x(\uC73C)\uB85C"},
    });
}

// An invalid tag stays in the text as written, and the tags after it still work. The log cuts a
// long tag to 15 characters, bracket included, but its hash covers the full name.
TEST_F(TextFixupTest, InvalidTagsAreLoggedAndShown) {
    struct Logged {
        unsigned language;
        const char16_t* text;
        const char16_t* shown;
        std::u16string log;
    };
    auto hashOf = [](const char16_t* name) {
        std::string digits = std::to_string(StrHashI(name));
        return std::u16string(digits.begin(), digits.end());
    };
    const Logged cases[] = {
        {0, u"sword[m]", u"sword[m]", u"Invalid text fixup [m] hash 193050466 language 0 position 0"},
        {0, u"x [s]", u"x [s]", u"Invalid text fixup [s] hash 866511554 language 0 position 1"},
        {4, u"[zz] [the] sword", u"[zz] the sword",
         u"Invalid text fixup [zz] hash " + hashOf(u"zz") + u" language 4 position 1"},
        {0, u"[a very long tag name]", u"[a very long tag name]",
         u"Invalid text fixup [a very long ta hash " + hashOf(u"a very long tag name") + u" language 0 position 1"},
    };
    for (const Logged& c : cases) {
        CLogCount log(LOG_TYPE_ERROR, c.log.c_str());
        CLogCount any(LOG_TYPE_ERROR);
        EXPECT_EQ(Fix(c.text, c.language), c.shown);
        EXPECT_EQ(log.Count(), 1u) << (&c - cases);
        EXPECT_EQ(any.Count(), 2u); // and the whole text
    }
}

TEST_F(TextFixupTest, EscapesAndBrokenTagsStayInsideTheText) {
    // One counter spans all the cases, so its two errors also show that the unclosed and stray
    // brackets log nothing.
    CLogCount log(LOG_TYPE_ERROR);
    RunCases({
        {0, u"\\[the] x", u"[the] x"},
        {0, u"a\\\\b", u"a\\b"},
        {0, u"end\\", u"end"},
        {0, u"[", u"["},
        {0, u"]", u"]"},
        {0, u"[[the]", u"[the"},
        {0, u"a[the", u"a[the"},
        {0, u"<b[the]>", u"<bthe>"},
        {0, u"<b", u"<b"},
        {0, u"[\"]", u"[\"]"},
        {0, u"\x03\x01", u""},
        {0, u"", u""},
    });
    EXPECT_EQ(log.Count(), 2u); // the quotation mark at the start
}

} // namespace
