/*
 * Checks the character-name validators, the name normalizer, the territory tables and the e-mail
 * validator. Most name cases go through Validate, which picks one of three entry points by kind,
 * runs it on exact-size buffers and returns flags, vacant count and output. Tests that need their
 * own limits, rule bits or options call the validator of one script directly. Expected output
 * keeps the position of a refused character and shows it as '#'. Length tests read the limits from
 * the library and build names to measure, so they follow a change in those limits.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Rtl/Types.h"
#include "Base/Services/CharClass.h"
#include "Net/GameLib/GmName.h"
#include "Net/GameLib/GmNameLocal.h"

using namespace IGmName;

namespace {

// n ideographs whose class holds every bit of want and none of refuse.
std::u16string Ideographs(unsigned n, uint8_t want, uint8_t refuse = 0) {
    std::u16string text;
    // The search starts at 0x4E00 on each call and takes characters in code order, so a shorter
    // result is a prefix of a longer one with the same masks. It returns fewer than n if the range
    // runs out.
    for (char16_t ch = 0x4E00; ch <= 0x9FA5 && text.size() < n; ++ch) {
        uint8_t cls = CjkCharClass(ch);
        // With want 0 the first test holds for any class, so Ideographs(2, 0, 0x04) selects by
        // refusal alone.
        if ((cls & want) == want && !(cls & refuse)) text += ch;
    }
    return text;
}

std::u16string Repeat(const std::u16string& part, unsigned n) {
    std::u16string text;
    for (unsigned i = 0; i < n; ++i)
        text += part;
    return text;
}

struct Result {
    unsigned flags;
    unsigned vacant;
    std::u16string out;
};

using KindProc = void (*)(char16_t*, const char16_t*, unsigned, unsigned, unsigned*, unsigned*);
// The kind used throughout the tests is an index into this table, so the order of the entries
// matters.
const KindProc kKinds[] = {GmNameValidate, GmNameValidateKind1, GmNameValidateKind2};

// Source and output in exact-size buffers, so that a read or write past either is caught.
Result Validate(unsigned kind, unsigned mode, const std::u16string& name, unsigned maxDst = 40) {
    std::vector<char16_t> src(name.begin(), name.end());
    src.push_back(0);
    std::vector<char16_t> dst(maxDst, u'?');
    Result result = {~0u, ~0u, {}};
    kKinds[kind](dst.data(), src.data(), maxDst, mode, &result.flags, &result.vacant);
    // The scan is bounded by the buffer, so output without a terminator comes back whole instead
    // of being read past its end.
    for (char16_t ch : dst) {
        if (!ch) break;
        result.out += ch;
    }
    return result;
}

struct NameCase {
    unsigned kind;
    unsigned mode;
    std::u16string name;
    unsigned flags;
    std::u16string out; // empty: the name itself
};

TEST(GmName, ValidatesByModeAndKind) {
    const std::u16string chs8 = Ideographs(8, 0x40);
    // The first eight are those of chs8, which lets the too-long case expect chs8 plus '#'. Eight
    // wide characters count as 16 and fit; the ninth makes 18 and doesn't.
    const std::u16string chs9 = Ideographs(9, 0x40);
    // These have the class bit the CHT mode takes but lack the one for CHS, so the same text
    // passes in one mode and is refused in the other.
    const std::u16string traditionalOnly = Ideographs(2, 0x10, 0x40);
    const std::u16string jis = Ideographs(2, 0x04);
    const std::u16string noJis = Ideographs(2, 0, 0x04);
    // Flags add up. An empty English name of kind 0 is too short (0x02) and lacks a second word
    // (0x08), hence 0x0A. Two refused ideographs in CHS give 0x10, and since no accepted one
    // remains, 0x04 as well, hence 0x14.
    const NameCase kCases[] = {
        // English, kind 0: a capital after a space, two words, letters only.
        {0, NAME_MODE_ENGLISH, u"Ab Cd", 0, {}},
        {0, NAME_MODE_ENGLISH, u"ab cd", 0x10, u"#b #d"},
        {0, NAME_MODE_ENGLISH, u"Abcd", 0x08, {}},
        {0, NAME_MODE_ENGLISH, u"Ab  Cd", 0x10, u"Ab #Cd"},
        {0, NAME_MODE_ENGLISH, u"Ab Cd ", 0x10, u"Ab Cd#"},
        {0, NAME_MODE_ENGLISH, u"Ab3 Cd", 0x20, u"Ab# Cd"},
        {0, NAME_MODE_ENGLISH, u"Ab3c Cd", 0x20, u"Ab#c Cd"}, // after a digit a letter of either case
        {0, NAME_MODE_ENGLISH, u"Ab-Cd Ef", 0x10, u"Ab#Cd Ef"},
        {0, NAME_MODE_ENGLISH, u"AB Cd", 0x10, u"A# Cd"},
        {0, NAME_MODE_ENGLISH, u"Ab " + chs8.substr(0, 1), 0x10, u"Ab #"},
        {0, NAME_MODE_ENGLISH, u"", 0x0A, {}},
        {0, NAME_MODE_ENGLISH, u"Ab", 0x0A, {}},
        // Kind 2: capitals anywhere, no spaces, wide characters count once.
        {2, NAME_MODE_ENGLISH, u"aBc", 0, {}},
        {2, NAME_MODE_ENGLISH, u"aB C", 0x40, u"aB#C"},
        {2, NAME_MODE_ENGLISH, u"a", 0x02, {}},
        {2, NAME_MODE_ENGLISH, u"abcde", 0x01, u"abcd#"},
        {2, NAME_MODE_ENGLISH, u"ab1", 0x20, u"ab#"},
        {2, NAME_MODE_CHS, chs8.substr(0, 4), 0, {}},
        {2, NAME_MODE_HANGUL, u"\uAC00\uB098 1", 0x60, u"\uAC00\uB098##"},
        // Chinese: ideographs of the mode's class; at least one is required.
        {0, NAME_MODE_CHS, chs8, 0, {}},
        {0, NAME_MODE_CHS, chs9, 0x01, chs8 + u"#"},
        {0, NAME_MODE_CHS, u"Abcd", 0x04, {}},
        {0, NAME_MODE_CHS, u"Ab" + chs8.substr(0, 1) + u"c", 0, {}},
        {0, NAME_MODE_CHS, chs8.substr(0, 2) + u" " + chs8.substr(2, 1), 0x40,
         chs8.substr(0, 2) + u"#" + chs8.substr(2, 1)},
        {0, NAME_MODE_CHS, chs8.substr(0, 2) + u"1", 0x20, chs8.substr(0, 2) + u"#"},
        {0, NAME_MODE_CHS, traditionalOnly, 0x14, u"##"},
        {0, NAME_MODE_CHT, traditionalOnly, 0, {}},
        // Japanese: kana and level-1 or level-2 ideographs; the middle dot and the prolonged mark follow rules.
        {0, NAME_MODE_JPN, u"\u30AB\u30BF\u30AB\u30CA", 0, {}},
        {0, NAME_MODE_JPN, u"\u3042\u3044\u30FB\u3046", 0, {}},
        {0, NAME_MODE_JPN, u"\u3042\u3044\u3046\u30FB", 0x10, u"\u3042\u3044\u3046#"},
        {0, NAME_MODE_JPN, u"\u30FC\u3042\u3044\u3046", 0x10, u"#\u3042\u3044\u3046"},
        {0, NAME_MODE_JPN, u"\u3042\u3044\u3046 ", 0x50, u"\u3042\u3044\u3046#"},
        {0, NAME_MODE_JPN, jis, 0, {}},
        {0, NAME_MODE_JPN, noJis, 0x14, u"##"},
        {0, NAME_MODE_JPN, u"Abcd", 0x04, {}},
        // Hangul (rules 0x17): digits and single spaces between syllables are fine.
        {0, NAME_MODE_HANGUL, u"\uAC00\uB098 \uB2E41", 0, {}},
        {0, NAME_MODE_HANGUL, u"Abc", 0x04, {}},
        {0, NAME_MODE_HANGUL, u"Abc\uAC00", 0, {}},
        {0, NAME_MODE_HANGUL, u"\uAC00  \uB098", 0x10, u"\uAC00 #\uB098"},
        {0, NAME_MODE_HANGUL, u"\uAC00\uB098 ", 0x10, u"\uAC00\uB098#"},
        {0, NAME_MODE_HANGUL, u"", 0x06, {}},
    };
    for (const NameCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " mode " << c.mode << " case " << (&c - kCases));
        Result result = Validate(c.kind, c.mode, c.name);
        EXPECT_EQ(result.flags, c.flags);
        EXPECT_TRUE(result.out == (c.out.empty() ? c.name : c.out));
    }
}

TEST(GmName, WideCharactersCountTwiceUnlessTheOptionSaysOnce) {
    const std::u16string three = Ideographs(3, 0x40);
    char16_t dst[8];
    unsigned flags, vacant;
    // The maximum is 4 and each ideograph counts as two, so two of them fill it and the third
    // becomes '#'. With the option the three count as 3 and fit.
    GmNameValidateChs(dst, three.c_str(), 8, 2, 4, 0x73, 0, &flags, &vacant);
    EXPECT_EQ(flags, 0x01u);
    EXPECT_TRUE(dst == three.substr(0, 2) + u"#"); // cut after the prefix that fits
    GmNameValidateChs(dst, three.c_str(), 8, 2, 4, 0x73, NAME_OPTION_WIDE_AS_ONE, &flags, &vacant);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(vacant, 0u); // the vacant count always takes a wide character as two

    // The vacant count is what remains of the maximum: five characters used and 14 left make 19.
    // The nine ideographs below exceed their maximum and give 0, not a wrapped difference. In kind
    // 2 the syllable takes two and the letter one, leaving 1 of 4.
    EXPECT_EQ(Validate(0, NAME_MODE_ENGLISH, u"Ab Cd").vacant, 14u);
    EXPECT_EQ(Validate(0, NAME_MODE_CHS, Ideographs(9, 0x40)).vacant, 0u);
    EXPECT_EQ(Validate(2, NAME_MODE_HANGUL, u"\uAC00a").vacant, 1u);

    // The English option bit 0 drops the second word.
    GmNameValidateEnglish(dst, u"Abcd", 8, 3, 19, 0x3B, NAME_OPTION_ONE_WORD, &flags, &vacant);
    // Through GmNameValidate, without the option, the table above expects 0x08 for the same word.
    EXPECT_EQ(flags, 0u);
}

// A name the mode takes, of the given counted length for the kind.
std::u16string NameOfLength(unsigned kind, unsigned mode, unsigned length) {
    // Outside kind 2 a native character counts as two, so an odd length needs one leading Latin
    // letter: length 5 is 'A' and two native characters, 1 + 4.
    bool wide = kind != 2;
    std::u16string native = mode == NAME_MODE_HANGUL ? u"\uAC00"
                            : mode == NAME_MODE_JPN  ? u"\u3042"
                            : mode == NAME_MODE_CHT  ? Ideographs(1, 0x10)
                                                     : Ideographs(1, 0x40);
    if (mode == NAME_MODE_ENGLISH) {
        if (kind == 2) return Repeat(u"a", length);
        // From length 3 on there is room for a second word: length 6 gives "Abbb C". The length
        // must be at least 1, because length - 1 is unsigned and would wrap at zero.
        return length < 3 ? Repeat(u"A", 1) + Repeat(u"b", length - 1) : u"A" + Repeat(u"b", length - 3) + u" C";
    }
    if (!wide) return Repeat(native, length);
    return (length % 2 ? u"A" : u"") + Repeat(native, length / 2);
}

TEST(GmName, EveryLengthLimit) {
    for (unsigned kind = 0; kind < 3; ++kind) {
        for (unsigned mode = 0; mode < NAME_MODES; ++mode) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " mode " << mode);
            unsigned cchMin, cchMax;
            (kind == 0   ? GmNameLengthLimits
             : kind == 1 ? GmNameLengthLimitsKind1
                         : GmNameLengthLimitsKind2)(mode, &cchMin, &cchMax);
            // Both limits are inclusive: a name of exactly cchMin or cchMax raises no length flag,
            // and one step beyond either does.
            const std::pair<unsigned, unsigned> kLengths[] = {
                {cchMin - 1, 0x02}, {cchMin, 0}, {cchMax, 0}, {cchMax + 1, 0x01}};
            for (auto [length, lengthFlags] : kLengths) {
                std::u16string name = NameOfLength(kind, mode, length);
                Result result = Validate(kind, mode, name, 64);
                EXPECT_EQ(result.flags & 0x03, lengthFlags) << length;
                // The mask 0x0B leaves out the two length bits and 0x08, which an English name too
                // short to hold a second word also raises. Any other bit would mean that
                // NameOfLength built a name the mode refuses.
                EXPECT_EQ(result.flags & ~0x0Bu, 0u) << length;
                // The output as long as the name: a name that is too long ends in '#'.
                ASSERT_EQ(result.out.size(), name.size()) << length;
                EXPECT_EQ(result.out.back() == u'#', lengthFlags == 0x01) << length;
            }
        }
    }
}

TEST(GmName, OutputTooSmallOrSourceWithoutTerminator) {
    // No terminator within the output: too long, and the output ends one before its size.
    Result result = Validate(0, NAME_MODE_ENGLISH, u"Abcdefgh Ij", 6);
    EXPECT_EQ(result.flags & 0x01, 0x01u);
    // Running out of buffer only cuts the text and leaves no '#', unlike a name over the counted
    // maximum. Here six places hold five characters and the terminator.
    EXPECT_TRUE(result.out == u"Abcde");

    // A source of exactly the output's size without a terminator is read no further.
    for (unsigned mode = 0; mode < NAME_MODES; ++mode) {
        // The Hangul syllable isn't native to the other modes, which doesn't matter here: only the
        // length bit and the final terminator are checked.
        std::vector<char16_t> src(5, mode == NAME_MODE_ENGLISH ? u'A' : u'\uAC00');
        std::vector<char16_t> dst(5);
        unsigned flags, vacant;
        GmNameValidate(dst.data(), src.data(), 5, mode, &flags, &vacant);
        EXPECT_EQ(flags & 0x01, 0x01u) << mode;
        EXPECT_EQ(dst[4], 0) << mode;
    }
}

TEST(GmName, EveryCodeUnitThroughEveryValidator) {
    const ValidateProc kProcs[] = {GmNameValidateChs, GmNameValidateCht, GmNameValidateEnglish, GmNameValidateJpn,
                                   GmNameValidateHangul};
    for (unsigned ch = 1; ch <= 0xFFFF; ++ch) {
        // The character under test stands first, inside and last, so rules that depend on position
        // are reached too. The terminator lies at index 4, outside the four places the call is
        // given.
        const char16_t src[] = {(char16_t)ch, u'a', (char16_t)ch, (char16_t)ch, 0};
        for (ValidateProc proc : kProcs) {
            char16_t dst[4];
            unsigned flags, vacant;
            // The low two bits of ch serve as options, so four neighbouring code units cover their
            // four combinations.
            proc(dst, src, 4, 2, 3, 0x73, ch & 3, &flags, &vacant);
            ASSERT_TRUE(dst[0] == ch || dst[0] == u'#') << std::hex << ch;
            ASSERT_EQ(dst[3], 0);
            ASSERT_NE(flags, 0u); // four characters never fit in three
        }
    }
}

TEST(GmName, Normalize) {
    struct Case {
        std::u16string name;
        std::u16string out;
        unsigned result;
    };
    // Outer white space goes, an inner run shrinks to one space, and each word gets a capital
    // followed by small letters. Fewer than two remaining characters give 27, yet the text is
    // still normalized: "x" becomes "X". The accented first letter stays as it is but still counts
    // as the start of its word, so the L after it turns small.
    const Case kCases[] = {
        {u"  jOHN \t  smith \n", u"John Smith", 0},
        {u"ab", u"Ab", 0},
        {u"x", u"X", 27},
        {u" \r\n", u"", 27},
        {u"a b", u"A B", 0},
        {u"\u00E9LAN vITAL", u"\u00E9lan Vital", 0}, // only Latin letters change case
    };
    for (const Case& c : kCases) {
        // Normalizing works in place, so it gets a copy of the case. The copy keeps its old size
        // afterwards, which is why the comparison goes through c_str() and stops at the new
        // terminator.
        std::u16string name = c.name;
        EXPECT_EQ(GmNameNormalize(name.data()), c.result);
        EXPECT_TRUE(std::u16string(name.c_str()) == c.out);
    }
}

TEST(GmName, TerritoryTables) {
    // Each row holds the two arguments and the expected answer. Unequal values can match, as 0 and
    // 4 do, and -2 as the second argument matches 1 but not 5.
    const int kMatches[][3] = {{5, -2, 0}, {1, -2, 1}, {5, 6, 0},  {0, 4, 1},
                               {6, 6, 1},  {7, 0, 0},  {0, -1, 0}, {-2, 0, 0}};
    for (const auto& m : kMatches)
        EXPECT_EQ(GmTerritoriesMatch(m[0], m[1]), (unsigned)m[2]) << m[0] << " " << m[1];

    // A language the territory offers is returned unchanged and another falls back to 0: the list
    // for territory 2 below holds 9 but not 1.
    EXPECT_EQ(GmTerritoryLanguage(2, 9), 9u);
    EXPECT_EQ(GmTerritoryLanguage(0, 9), 0u);
    EXPECT_EQ(GmTerritoryLanguage(2, 1), 0u);
    unsigned count;
    const unsigned* languages = GmTerritoryLanguages(2, &count);
    EXPECT_EQ(std::vector<unsigned>(languages, languages + count), (std::vector<unsigned>{0, 2, 3, 4, 5, 9, 10}));

    struct Modes {
        unsigned territory;
        std::vector<unsigned> modes;
        unsigned kind2;
    };
    // Kind 2 has a single mode, which in each row equals the first entry of the territory's list.
    // An unknown territory, ~0u, gets the same list as 0.
    const Modes kModes[] = {{0, {2}, 2},    {1, {4, 2}, 4}, {3, {1, 2}, 1}, {4, {3, 2}, 3},
                            {5, {0, 2}, 0}, {6, {0, 2}, 0}, {7, {2}, 2},    {~0u, {2}, 2}};
    for (const Modes& m : kModes) {
        const unsigned* modes = GmNameModes(m.territory, &count);
        EXPECT_EQ(std::vector<unsigned>(modes, modes + count), m.modes) << m.territory;
        // This call overwrites count, so the list above has to be compared first.
        EXPECT_EQ(*GmNameModesKind2(m.territory, &count), m.kind2);
        EXPECT_EQ(count, 1u);
    }

    EXPECT_EQ(GmNameRuleFlags(NAME_MODE_HANGUL), 0x17u);
    EXPECT_EQ(GmNameRuleFlags(5), 0u);
    // 115 is 0x73, the rule word that other tests pass directly to the validators.
    EXPECT_EQ(GmNameRuleFlagsKind2(), 115u);
    // Starting at 9 shows that the limits are really written: for mode 5, which has no rules, both
    // must come back as 0.
    unsigned cchMin = 9, cchMax = 9;
    GmNameLengthLimitsKind1(NAME_MODE_ENGLISH, &cchMin, &cchMax);
    EXPECT_EQ(cchMax, 31u);
    GmNameLengthLimitsKind2(5, &cchMin, &cchMax);
    EXPECT_EQ(cchMin + cchMax, 0u);
}

TEST(GmNameDeathTest, CallerFaultsAreFatal) {
    EXPECT_DEATH(GmNameModes(0, nullptr), "nameModeCount");
    char16_t dst[8];
    unsigned flags, vacant;
    EXPECT_DEATH(GmNameValidate(dst, u"Ab", 8, NAME_MODES, &flags, &vacant), "nameMode < NAME_MODES");
    // The rule word 0x03 lacks bits 0x30, which 0x3B and 0x73, accepted by this validator in other
    // tests, both have.
    EXPECT_DEATH(GmNameValidateEnglish(dst, u"Ab", 8, 3, 19, 0x03, 0, &flags, &vacant), "FORCE");
}

struct EmailCase {
    std::u16string text;
    unsigned options;
    unsigned result;
    std::u16string out; // empty: the text itself
};

TEST(GmEmail, Validate) {
    const EmailCase kCases[] = {
        {u"name@domain.com", 0, 0, {}},
        {u"Name@Domain.COM", 0, 0, u"name@domain.com"},
        {u"name@domain", 0, 27, {}},
        {u"name@domain", GM_EMAIL_OPTION_NO_DOT, 0, {}},
        {u"name@@domain.com", 0, 28, u"name@#domain.com"},
        {u"a+b@c.com", 0, 0, {}},
        {u"a@b+c.com", 0, 28, u"a@b#c.com"},
        {u"@abc.com", 0, 27, {}},
        {u"", 0, 27, {}},
        {u"a.@b.c", 0, 28, u"a.#b.c"},
        {u"na..me@x.com", 0, 28, u"na.#me@x.com"},
        {u"name@x.com.", 0, 28, u"name@x.com#"},
        {u"name@x.c-", 0, 28, u"name@x.c#"},
        {u"na me@x.com", 0, 28, u"na#me@x.com"},
        {u"na\u00E9@x.com", 0, 28, u"na#@x.com"},
        {u"domain\\user.com", GM_EMAIL_OPTION_DOMAIN_USER, 0, {}},
        {u"domain\\user.com", 0, 27, u"domain#user.com"},
        {u"a;b@c.com", GM_EMAIL_OPTION_DOMAIN_USER, 0, {}},
        {u"a;b@c.com", 0, 28, u"a#b@c.com"},
    };
    for (const EmailCase& c : kCases) {
        SCOPED_TRACE(&c - kCases);
        std::vector<char16_t> src(c.text.begin(), c.text.end());
        src.push_back(0);
        std::vector<char16_t> dst(32);
        EXPECT_EQ(GmEmailValidate(dst.data(), src.data(), 32, c.options), c.result);
        EXPECT_TRUE(std::u16string(dst.data()) == (c.out.empty() ? c.text : c.out));
    }
}

TEST(GmEmail, TooLongAndWithoutTerminator) {
    std::vector<char16_t> src = {u'n', u'a', u'm', u'e', u'@', u'x'};
    std::vector<char16_t> dst(src.size());
    // The six places are used up before a terminator is found, which gives 30; the output keeps
    // five characters and its own terminator.
    EXPECT_EQ(GmEmailValidate(dst.data(), src.data(), (unsigned)src.size(), 0), 30u);
    EXPECT_TRUE(std::u16string(dst.data()) == u"name@");
}

// The edit box's character test and the validator refuse the same characters.
TEST(GmEmail, CharTestAgreesWithTheValidator) {
    for (unsigned options : {0u, (unsigned)GM_EMAIL_OPTION_DOMAIN_USER}) {
        for (unsigned ch = 1; ch <= 0xFFFF; ++ch) {
            // A '#' in the output would look the same whether it was kept or put in for a refused
            // character.
            if (ch == u'#') continue;
            const char16_t src[] = {u'a', u'b', (char16_t)ch, u'd', u'@', u'e', u'.', u'f', 0};
            char16_t dst[arrsize(src)];
            GmEmailValidate(dst, src, arrsize(src), options);
            // The validator writes ASCII capitals as small letters, so the character test is asked
            // about the lowered form. The check below gives both character tests the unchanged
            // character.
            bool allowed = ValidateEmailChar(CharToLowerAscii((char16_t)ch), options);
            ASSERT_EQ(dst[2] != u'#', allowed) << std::hex << ch;
            ASSERT_EQ(GmEmailValidateChar((char16_t)ch, options), ValidateEmailChar((char16_t)ch, options));
        }
    }
}

} // namespace
