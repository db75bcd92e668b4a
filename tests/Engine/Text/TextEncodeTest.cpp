/*
 * Checks how coded strings are built, read back and validated as arrays of 16-bit words, with
 * expected words written out by hand. Encoding calls write into scratch buffers or a caller's
 * TArray, and the results are compared word for word or fed to CParser, which collects ids, finds
 * keys, validates and resolves. Numbers are digits in base 0x7F00, each stored plus 0x0100, with
 * the top bit set on every digit but the last. Server strings are judged by a true or false
 * result, while faults in the program's own strings are expected to end the process.
 */
#include "Base/Rtl/Log.h"
#include "Support/LogCount.h"
#include "TextFixture.h"

using namespace IText;

namespace {

// Appends the parts in order and adds no separator or terminator, so the caller supplies every
// structural word itself.
Words Join(std::initializer_list<Words> parts) {
    Words words;
    for (const Words& part : parts)
        words.insert(words.end(), part.begin(), part.end());
    return words;
}

// A coded string's words up to and including its TERM_FINAL, read from a buffer.
Words Term(Words words) {
    words.push_back(TERM_FINAL);
    return words;
}

// Passes the whole range, TERM_FINAL included, to the walk that collects ids. Number parameters
// are not ids: 0x0109 with a key and then 0x0101, 0x0105 gives only 9.
std::vector<TextStringId> LeafIds(const Words& words) {
    TArray<TextStringId> ids;
    CParser::CollectLeafIds(words.data(), words.data() + words.size(), &ids);
    return std::vector<TextStringId>(ids.Ptr(), ids.Ptr() + ids.Count());
}

// The words ResolveString writes for the string with its text.
Words Resolved(const Words& words, TextStringId id, const char16_t* text) {
    TArray<CodedString> dest;
    // ResolveString also needs an array for ids. This helper ignores it and returns only the
    // rewritten words, which include the closing TERM_FINAL.
    TArray<TextStringId> ids;
    CParser::ResolveString(words.data(), words.data() + words.size(), id, text, &dest, &ids);
    return Words(dest.Ptr(), dest.Ptr() + dest.Count());
}

// A literal opens with CONCAT_LITERAL and closes with TERM_INTERMEDIATE. TERM_FINAL is left out,
// so callers add it with Term when the literal is the whole string.
Words Literal(std::u16string_view text) {
    Words words{CONCAT_LITERAL};
    words.insert(words.end(), text.begin(), text.end());
    words.push_back(TERM_INTERMEDIATE);
    return words;
}

using TextEncodeTest = TextTest;

// Values at each width boundary: the id's words, read back by the decoding walk, and the same value as a number
// parameter, written back in decimal by the resolution.
TEST_F(TextEncodeTest, ValuesRoundTripAtEachBoundary) {
    struct Case {
        uint32_t value;
        Words words;
        const char16_t* shown;
    };
    // 32512 is 0x7F00, so it needs two digits, 1 and 0: 0x0101 with the top bit gives 0x8101, then
    // 0x0100. The shown text still holds [sep] and [plur] marks, because resolution alone does not
    // turn them into final text.
    const Case cases[] = {
        {0, {0x0100}, u"0[plur]"},
        {5, {0x0105}, u"5[plur]"},
        {1234, {0x05D2}, u"1[sep]234[plur]"},
        {32511, {0x7FFF}, u"32[sep]511[plur]"}, // the last one-word value
        {32512, {0x8101, 0x0100}, u"32[sep]512[plur]"},
        {100000, {0x8103, 0x0AA0}, u"100[sep]000[plur]"},
        {0xFFFFFFFF, {0x8104, 0x8908, 0x08FF}, u"4[sep]294[sep]967[sep]295[plur]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(WordsOf(TextEncodeId(c.value)), Term(c.words));
        EXPECT_EQ(LeafIds(WordsOf(TextEncodeId(c.value))), std::vector<TextStringId>{c.value});
        // The number follows its parameter type 0x0101 and uses the same words as an id would. For
        // 1234 the string is 0x0107, 0x0101, 0x05D2, 0x0000.
        Words withNumber = WordsOf(TextEncode(7, 1, c.value, 0));
        EXPECT_EQ(withNumber, Term(Join({{0x0107, 0x0101}, c.words})));
        // The resolved literal replaces the reference along with its parameter, so neither 0x0107
        // nor 0x0101 remains in the result.
        EXPECT_EQ(Resolved(withNumber, 7, u"%num1%"), Term(Literal(c.shown)));
    }
}

// Servers may send values of more digits than 32 bits hold: ids and numbers wrap, keys are read into 64 bits.
TEST_F(TextEncodeTest, ServerValuesWrapAndKeysHoldSixtyFourBits) {
    // The digits are 4, 0x0808 and 0x0805 after taking off 0x0100 and the top bit. The last digit
    // of 2^32 is 0x0800, so 0x0905 stands for five more.
    const Words wrappedId = {0x8104, 0x8908, 0x0905}; // 2^32 + 5
    EXPECT_EQ(LeafIds(Term(wrappedId)), std::vector<TextStringId>{5});
    const Words wrappedNumber = Term({0x0107, 0x0101, 0x8104, 0x8908, 0x0907}); // 2^32 + 7
    EXPECT_EQ(Resolved(wrappedNumber, 7, u"%num1%"), Term(Literal(u"7[plur]")));

    struct Case {
        Words key;
        uint64_t value;
    };
    // A key sits directly after the id, where a lone word without the top bit is read as a
    // parameter type. A key below 0x7F00 therefore needs the leading zero digit 0x8100 to be told
    // apart.
    const Case keys[] = {
        {{0x8101, 0x0100}, 0x7F00}, // the smallest key two words can hold
        {{0x8100, 0x0105}, 5},      // a small key with a leading zero digit
        {{0x8103, 0xCC3B, 0xF38A, 0x6A79}, 123456789012345},
        {{0x8110, 0xC1C2, 0xC443, 0x8481, 0x01FF}, 0xFFFFFFFFFFFFFFFF},
        {{0x8110, 0xC1C2, 0xC443, 0x8481, 0x0203}, 3}, // 2^64 + 3
    };
    for (const Case& c : keys) {
        SCOPED_TRACE(c.value);
        // The layout is id 9, the key, then number parameter 5. The parameter behind the key shows
        // that the key's last word, the first without the top bit, ends it.
        Words words = Term(Join({{0x0109}, c.key, {0x0101, 0x0105}}));
        ASSERT_TRUE(TextValidateCoded(words.data()));
        EXPECT_EQ(CParser::FindKey(words.data(), words.data() + words.size(), 9), c.value);
        EXPECT_EQ(LeafIds(words), std::vector<TextStringId>{9});
        // The first reference keeps its key under new parameters.
        EXPECT_EQ(WordsOf(TextEncodeWithParams(words.data(), 2, 3u, 0)),
                  Term(Join({{0x0109}, c.key, {0x0102, 0x0103}})));
    }
}

TEST_F(TextEncodeTest, ParametersAndJoins) {
    // 1234 is 0x04D2, stored as 0x05D2. The brackets in a[b] each gain a backslash, 0x005C, and
    // TERM_INTERMEDIATE closes the text before the final word.
    const Words example = {0x05D2, 0x0101, 0x0105, 0x0107, 0x0061, 0x005C,
                           0x005B, 0x0062, 0x005C, 0x005D, 0x0001, 0x0000};
    // The pointer stays usable across the TextEncodeId call below, because each encode takes a
    // scratch buffer of its own until TextBuffersTrim.
    const CodedString* encoded = TextEncode(1234, 1, 5, 7, u"a[b]", 0);
    EXPECT_EQ(WordsOf(encoded), example);
    Words joined = example;
    // Joining overwrites the first string's TERM_FINAL with CONCAT_CODED, so only the second
    // string's final word remains.
    joined.back() = CONCAT_CODED;
    joined.insert(joined.end(), {0x0107, 0x0000}); // the value word of id 7, not a parameter type
    EXPECT_EQ(WordsOf(TextConcatCoded(encoded, TextEncodeId(7))), joined);

    EXPECT_EQ(WordsOf(TextEncode(3, 7, u"", 0)), Words({0x0103, 0x0107, 0x0001, 0x0000}));
    EXPECT_EQ(WordsOf(TextEncode(3, 8, u"\\", 0)), Words({0x0103, 0x0108, 0x005C, 0x005C, 0x0001, 0x0000}));
    EXPECT_EQ(WordsOf(TextEncode(3, 10, TextEncodeId(4), 15, 6, 0)),
              Words({0x0103, 0x010A, 0x0104, 0x0001, 0x010F, 0x0106, 0x0000}));
    // An empty left side adds no CONCAT_CODED, since a coded string may not begin with a join.
    EXPECT_EQ(WordsOf(TextConcatId(u"", 9)), WordsOf(TextEncodeId(9)));
    EXPECT_EQ(WordsOf(TextConcat(TextEncodeId(8), 9, 1, 2, 0)),
              Words({0x0108, CONCAT_CODED, 0x0109, 0x0101, 0x0102, 0x0000}));
    // Only the first reference of the given string is kept.
    EXPECT_EQ(WordsOf(TextEncodeWithParams(TextConcat(TextEncode(8, 1, 1, 0), 9, 0), 2, 2, 0)),
              Words({0x0108, 0x0102, 0x0102, 0x0000}));

    // One buffer runs through all the steps below, so each expected value depends on the calls
    // before it. Appending to the empty buffer writes no join, and later appends put CONCAT_CODED
    // where the final word was.
    TArray<CodedString> buffer;
    TextAppendIdTo(&buffer, 5);
    EXPECT_EQ(Words(buffer.Ptr(), buffer.Term()), Words({0x0105, 0x0000}));
    TextAppendTo(&buffer, 6, 2, 1, 0);
    EXPECT_EQ(Words(buffer.Ptr(), buffer.Term()), Words({0x0105, CONCAT_CODED, 0x0106, 0x0102, 0x0101, 0x0000}));
    TextAppendCodedTo(&buffer, TextConcatId(TextEncodeId(1), 2));
    EXPECT_EQ(Words(buffer.Ptr(), buffer.Term()), Words({0x0105, CONCAT_CODED, 0x0106, 0x0102, 0x0101, CONCAT_CODED,
                                                         0x0101, CONCAT_CODED, 0x0102, 0x0000}));
    // The encoding variants discard what the buffer held, unlike the appending ones above.
    TextEncodeIdTo(&buffer, 3);
    EXPECT_EQ(Words(buffer.Ptr(), buffer.Term()), Words({0x0103, 0x0000}));
    TextEncodeTo(&buffer, 3, 9, u"x", 0);
    EXPECT_EQ(Words(buffer.Ptr(), buffer.Term()), Words({0x0103, 0x0109, u'x', 0x0001, 0x0000}));
}

TEST_F(TextEncodeTest, EncryptedIdsBecomeIdZero) {
    uint8_t mask[8] = {};
    // The bitmap holds one bit per string id, lowest bit first: id 40 is bit 0 of byte 5, and 64
    // ids fill 8 bytes.
    mask[40 / 8] = 1 << (40 % 8);
    TextSetEncryptedMask(64, mask);
    CLogCount lines(LOG_TYPE_ERROR, u"Text: Encoding encrypted string (40). Check this string's security field.");
    EXPECT_EQ(WordsOf(TextEncodeId(40)), Words({0x0100, 0x0000}));
    // Only the id is swapped for 0; the parameters are still written.
    EXPECT_EQ(WordsOf(TextEncode(40, 1, 7, 0)), Words({0x0100, 0x0101, 0x0107, 0x0000}));
    EXPECT_EQ(WordsOf(TextEncodeId(41)), Words({0x0129, 0x0000}));
    // One line for each of the two encodes of id 40, and none for id 41.
    EXPECT_EQ(lines.Count(), 2u);
    // The same count again replaces the bitmap.
    uint8_t none[8] = {};
    TextSetEncryptedMask(64, none);
    EXPECT_EQ(WordsOf(TextEncodeId(40)), Words({0x0128, 0x0000}));
    EXPECT_EQ(lines.Count(), 2u);
}

TEST_F(TextEncodeTest, ServerStringsAreCheckedLeniently) {
    // Each level opens a coded parameter, 0x010A, holding a reference to string 2, and each needs
    // its own TERM_INTERMEDIATE. This string has exactly TEXT_NEST_MAX of them open at its deepest
    // point.
    Words deep = {0x0101};
    for (unsigned level = 0; level < TEXT_NEST_MAX; ++level)
        deep.push_back(0x010A), deep.push_back(0x0102);
    for (unsigned level = 0; level < TEXT_NEST_MAX; ++level)
        deep.push_back(TERM_INTERMEDIATE);
    Words tooDeep = deep;
    // One more level is opened right behind the first reference and closed at the end, so the two
    // strings differ only in depth.
    tooDeep.insert(tooDeep.begin() + 1, {0x010A, 0x0102});
    tooDeep.push_back(TERM_INTERMEDIATE);

    struct Case {
        const char* what;
        Words words;
        bool valid;
    };
    // The same word changes meaning with its place. 0x0101 is an id at the start and a parameter
    // type after a reference, while 0x0110 there is refused because 16 is no parameter type. With
    // 0x8101 in front, 0x0101 becomes the last digit of a key.
    const Case cases[] = {
        {"empty", {0x0000}, false},
        {"literal first", {CONCAT_LITERAL, u'a', TERM_INTERMEDIATE, 0x0000}, false},
        {"join first", {CONCAT_CODED, 0x0101, 0x0000}, false},
        {"a reference", {0x0101, 0x0000}, true},
        {"literal after a reference", {0x0101, CONCAT_LITERAL, u'a', TERM_INTERMEDIATE, 0x0000}, true},
        {"reference right after a literal", {0x0101, CONCAT_LITERAL, u'a', TERM_INTERMEDIATE, 0x0102, 0x0000}, true},
        {"word 4", {0x0101, 0x0004, 0x0000}, false},
        {"word 9 in a literal", {0x0101, 0x0107, 0x0009, TERM_INTERMEDIATE, 0x0000}, false},
        {"word 9 as an id", {0x0101, CONCAT_CODED, 0x0009, 0x0000}, false},
        {"intermediate before the end", {0x0101, TERM_INTERMEDIATE, 0x0000}, false},
        {"unterminated literal", {0x0101, 0x0107, u'a', 0x0000}, false},
        {"number without value", {0x0101, 0x0101, 0x0000}, false},
        {"value word after a reference", {0x0101, 0x0110, 0x0000}, false},
        {"unfinished value", {0x0101, 0x8101, 0x0000}, false},
        {"key after a reference", {0x0101, 0x8101, 0x0101, 0x0000}, true},
        {"empty coded parameter", {0x0101, 0x010A, TERM_INTERMEDIATE, 0x0000}, true},
        {"coded parameter ended by the final word", {0x0101, 0x010A, 0x0102, 0x0000}, false},
        {"nested to the limit", Term(deep), true},
        {"nested past the limit", Term(tooDeep), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TextValidateCoded(c.words.data()), c.valid);
    }
    // A TERM_FINAL that is not the last word of the range.
    const Words early = {0x0101, 0x0000, 0x0101};
    // Validate returns the position after the final word, or null on a fault. The final word must
    // also be the last of the range, so cutting the same words to two makes them valid.
    EXPECT_EQ(CParser::Validate(early.data(), early.data() + early.size(), false), nullptr);
    EXPECT_EQ(CParser::Validate(early.data(), early.data() + 2, false), early.data() + 2);
}

// A server's player ids become coded names; whatever the callback gives, the result is valid.
TEST_F(TextEncodeTest, SubstitutedParametersAlwaysGiveAValidString) {
    struct Case {
        const char* what;
        TextSubstituteProc callback;
        Words expected;
    };
    // Static storage lets the callback below name the array without capturing it; a lambda with a
    // capture would not convert to a plain function pointer.
    static const CodedString invalid[] = {0x0101, 0x0004, 0x0000};
    // Copied out of the scratch buffer. Types 13 and 14 carry ids to be replaced, one of them
    // nested, while the type 1 number has the same value 42 and must survive.
    const Words source = WordsOf(TextEncode(5, 13, 42, 1, 42, 10, TextEncode(6, 14, 43, 0), 0));
    const Case cases[] = {
        // The callback encodes, which parses: no parse is under way meanwhile.
        {"coded names",
         [](uint32_t number) { return TextEncode(900, 1, number, 0); },
         {0x0105, 0x010A, 0x0484, 0x0101, 0x012A, 0x0001, 0x0101, 0x012A, 0x010A, 0x0106, 0x010B, 0x0484, 0x0101,
          0x012B, 0x0001, 0x0001, 0x0000}},
        {"no name",
         [](uint32_t) { return (const CodedString*)nullptr; },
         {0x0105, 0x0107, 0x0001, 0x0101, 0x012A, 0x010A, 0x0106, 0x0108, 0x0001, 0x0001, 0x0000}},
        {"invalid name", [](uint32_t) { return (const CodedString*)invalid; }, {0x0100, 0x0000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // With a name, types 13 and 14 become coded parameters 10 and 11; without one, they become
        // empty texts of types 7 and 8. An invalid name discards the whole string in favour of id
        // 0.
        const CodedString* result = TextSubstituteParams(source.data(), 13, 15, c.callback);
        EXPECT_EQ(WordsOf(result), c.expected);
        EXPECT_TRUE(TextValidateCoded(result));
    }
    // Counting starts after the loop, so only the invalid source below contributes a line.
    CLogCount lines(LOG_TYPE_ERROR);
    EXPECT_EQ(WordsOf(TextSubstituteParams(invalid, 13, 15, cases[0].callback)), Words({0x0100, 0x0000}));
    EXPECT_EQ(lines.Count(), 1u);
}

TEST_F(TextEncodeTest, TrimKeepsSixteenScratchBuffers) {
    TextContext* context = GetContext();
    for (unsigned index = 0; index < 20; ++index)
        TextEncodeId(index);
    // The count assumes that no scratch buffer was in use when the test began.
    EXPECT_EQ(context->m_inUseCount, 20u);
    TextBuffersTrim();
    EXPECT_EQ(context->m_inUseCount, 0u);
    // Of the 20 buffers, 16 go to the free list and 4 are dropped. Strings encoded before the trim
    // must not be read after it, since the next encode takes one of these buffers.
    EXPECT_EQ(context->m_freeCount, 16u);
    // The next frame's strings reuse them.
    const CodedString* next = TextEncodeId(77);
    EXPECT_EQ(context->m_freeCount, 15u);
    EXPECT_EQ(WordsOf(next), Words({0x014D, 0x0000}));
}

using TextEncodeDeathTest = TextEncodeTest;

// The program's own strings are checked strictly: a fault in them ends the program.
TEST_F(TextEncodeDeathTest, ProgramFaultsAreFatal) {
    static const CodedString badParam[] = {0x0100, 0x0004, 0x0000};
    static const CodedString earlyEnd[] = {0x0100, TERM_INTERMEDIATE, 0x0000};
    // Each death statement runs in a child process, so the failed append leaves this buffer empty
    // for the next one.
    TArray<CodedString> buffer;
    // The patterns quote the failed check's own text as a regular expression, so rewording a check
    // in the encoder also means changing its pattern here.
    EXPECT_DEATH(TextEncode(5, 10, badParam, 0), "IsParam\\(data\\)");
    EXPECT_DEATH(TextAppendCodedTo(&buffer, earlyEnd),
                 "CParser::Validate\\(buffer->Ptr\\(\\), buffer->Term\\(\\), true \\)");
    EXPECT_DEATH(TextAppendCodedTo(&buffer, u""), "codedString\\[0\\]");
    EXPECT_DEATH(TextEncode(5, 7, nullptr, 0), "string");
    EXPECT_DEATH(TextEncode(5, 16, 1, 0), "No valid case for switch variable 'type'");
    EXPECT_DEATH(TextEncodeWithParams(u"\x0002", 0), "\\(value & ~WORD_BIT_MORE\\) >= WORD_VALUE_BASE");
    uint8_t mask[4] = {};
    // Sets the count to 32 in this process, so the call with 33 below meets a different count
    // already in place. The same count would be accepted.
    TextSetEncryptedMask(32, mask);
    EXPECT_DEATH(TextSetEncryptedMask(33, mask), "!context->strCount \\|\\| \\(context->strCount == count\\)");
}

} // namespace
