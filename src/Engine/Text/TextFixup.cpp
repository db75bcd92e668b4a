// Language fix-ups: tags in square brackets that the display text replaces by what agrees with the words around
// them (articles, plural endings, Korean particles, female forms, digit separators).
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/TextLocal.h"

using namespace IText;

namespace {

// Where a tag stands relative to the text before it, passing over other tags: right after a word,
// or anywhere else. POSITION_ANY matches both, whether it stands in a rule or in a query.
enum : uint32_t {
    POSITION_AFTER_WORD = 0,
    POSITION_WORD_START = 1,
    POSITION_ANY = 2,
};
// A wildcard in rules and in queries alike, so no real language may use this number.
constexpr uint32_t LANGUAGE_ANY = 18;

// The rules in s_rules carry these numbers as plain digits. French to Spanish must stay
// consecutive, because WriteTag picks the digit separator by that range.
enum : uint32_t {
    LANGUAGE_ENGLISH = 0,
    LANGUAGE_KOREAN = 1,
    LANGUAGE_FRENCH = 2,
    LANGUAGE_GERMAN = 3,
    LANGUAGE_ITALIAN = 4,
    LANGUAGE_SPANISH = 5,
};

// Tag hashes the rules look for.
enum : uint32_t {
    // Each value must equal what StrHashI returns for the part of the tag that TagNameChars
    // selects. A changed hash function would need new values both here and in s_rules.
    HASH_SUBJECT_MALE = 0x0477E01A,
    HASH_M = 0x0B81B762,
    HASH_PROPER = 0x0C5AEFEC,
    HASH_U = 0x0EE05402,
    HASH_KO_GWA = 0x0F42F2A2,
    HASH_EINEM = 0x16B35BF5,
    HASH_PN = 0x1BFFDE88,
    HASH_PF = 0x25A194EB,
    HASH_DEN = 0x2BF9BD5E,
    HASH_AN = 0x2D1887E4,
    HASH_NOSEP = 0x2F8DE7BE,
    HASH_UNDERSCORE = 0x37CA9163,
    HASH_F = 0x41CD9892,
    HASH_RBRACKET = 0x45FB21B0,
    HASH_KO_EUN = 0x46E6B73D,
    HASH_UN = 0x47988080,
    HASH_PLUR = 0x48D633B8,
    HASH_EINES = 0x5EAF9055,
    HASH_EL = 0x66DDF346,
    HASH_LBRACKET = 0x69D5F712,
    HASH_KO_EURO = 0x733972C1,
    HASH_SEP = 0x782D2CF2,
    HASH_DER = 0x7A253792,
    HASH_SUBJECT_FEMALE = 0x7E23DCAA,
    HASH_FORM_FEMALE = 0x81FF8DB2,
    HASH_DES = 0x820B988D,
    HASH_EINEN = 0x86A175A2,
    HASH_N = 0x9BB7CEB3,
    HASH_SING = 0x9F439ECD,
    HASH_LE = 0x9FAFBBCC,
    HASH_P = 0x9FFDDB59,
    HASH_EIN = 0xB3910700,
    HASH_THE = 0xC067241E,
    HASH_AL = 0xCFDDB272,
    HASH_PM = 0xD2D31168,
    HASH_DEM = 0xDBEFE72D,
    HASH_KO_IGA = 0xE55CD33A,
    HASH_IL = 0xE7DD7DAA,
    HASH_KO_EUL = 0xF29C088E,
};

// Must stay sorted by hash, since TextFixupFindRule searches it by halving. One hash may have
// several rules, told apart by language and position: 0x9BB7CEB3 is a German plural ending after a
// word but a marker at a word start. Among equal hashes the first match wins, so their order
// matters too.
constexpr TextFixupRule s_rules[TEXT_FIXUP_RULES] = {
    {LANGUAGE_ANY, FIXUP_TYPE_MARKER, 0x0477E01A, POSITION_WORD_START},
    {LANGUAGE_ANY, FIXUP_TYPE_MARKER, 0x0B81B762, POSITION_WORD_START},
    {LANGUAGE_ANY, FIXUP_TYPE_MARKER, 0x0C5AEFEC, POSITION_WORD_START},
    {LANGUAGE_ANY, FIXUP_TYPE_MARKER, 0x0EE05402, POSITION_WORD_START},
    {4, FIXUP_TYPE_PLURAL, 0x0EE05432, POSITION_AFTER_WORD},
    {3, FIXUP_TYPE_PLURAL, 0x0EE05432, POSITION_AFTER_WORD},
    {1, FIXUP_TYPE_PARTICLE, 0x0F42F2A2, POSITION_ANY},
    {3, FIXUP_TYPE_ARTICLE, 0x16B35BF5, POSITION_ANY},
    {LANGUAGE_ANY, FIXUP_TYPE_MARKER, 0x1BFFDE88, POSITION_WORD_START},
    {LANGUAGE_ANY, FIXUP_TYPE_MARKER, 0x25A194EB, POSITION_WORD_START},
    {3, FIXUP_TYPE_ARTICLE, 0x2BF9BD5E, POSITION_ANY},
    {0, FIXUP_TYPE_ARTICLE, 0x2D1887E4, POSITION_ANY},
    {LANGUAGE_ANY, FIXUP_TYPE_MARKER, 0x2F8DE7BE, POSITION_WORD_START},
    {5, FIXUP_TYPE_PLURAL, 0x33A5EAC2, POSITION_AFTER_WORD},
    {0, FIXUP_TYPE_PLURAL, 0x33A5EAC2, POSITION_AFTER_WORD},
    {2, FIXUP_TYPE_PLURAL, 0x33A5EAC2, POSITION_AFTER_WORD},
    {3, FIXUP_TYPE_PLURAL, 0x33A5EAC2, POSITION_AFTER_WORD},
    {4, FIXUP_TYPE_PLURAL, 0x37CA9163, POSITION_AFTER_WORD},
    {LANGUAGE_ANY, FIXUP_TYPE_MARKER, 0x41CD9892, POSITION_WORD_START},
    {LANGUAGE_ANY, FIXUP_TYPE_ESCAPE, 0x45FB21B0, POSITION_ANY},
    {1, FIXUP_TYPE_PARTICLE, 0x46E6B73D, POSITION_ANY},
    {3, FIXUP_TYPE_PLURAL, 0x47988030, POSITION_AFTER_WORD},
    {5, FIXUP_TYPE_ARTICLE, 0x47988080, POSITION_ANY},
    {2, FIXUP_TYPE_ARTICLE, 0x47988080, POSITION_ANY},
    {4, FIXUP_TYPE_ARTICLE, 0x47988080, POSITION_ANY},
    {LANGUAGE_ANY, FIXUP_TYPE_MARKER, 0x48D633B8, POSITION_ANY},
    {4, FIXUP_TYPE_PLURAL, 0x5B0236BF, POSITION_AFTER_WORD},
    {3, FIXUP_TYPE_ARTICLE, 0x5EAF9055, POSITION_ANY},
    {5, FIXUP_TYPE_ARTICLE, 0x66DDF346, POSITION_ANY},
    {LANGUAGE_ANY, FIXUP_TYPE_ESCAPE, 0x69D5F712, POSITION_ANY},
    {4, FIXUP_TYPE_PLURAL, 0x6E0D3F25, POSITION_AFTER_WORD},
    {4, FIXUP_TYPE_PLURAL, 0x6F0D9D1D, POSITION_AFTER_WORD},
    {1, FIXUP_TYPE_PARTICLE, 0x733972C1, POSITION_ANY},
    {3, FIXUP_TYPE_PLURAL, 0x7754090C, POSITION_AFTER_WORD},
    {LANGUAGE_ANY, FIXUP_TYPE_ESCAPE, 0x782D2CF2, POSITION_ANY},
    {3, FIXUP_TYPE_ARTICLE, 0x7A253792, POSITION_ANY},
    {LANGUAGE_ANY, FIXUP_TYPE_MARKER, 0x7E23DCAA, POSITION_WORD_START},
    {LANGUAGE_ANY, FIXUP_TYPE_FORM, 0x81FF8DB2, POSITION_AFTER_WORD},
    {3, FIXUP_TYPE_ARTICLE, 0x820B988D, POSITION_ANY},
    {3, FIXUP_TYPE_ARTICLE, 0x86A175A2, POSITION_ANY},
    {LANGUAGE_ANY, FIXUP_TYPE_ESCAPE, 0x9439A742, POSITION_ANY},
    {3, FIXUP_TYPE_PLURAL, 0x9BB7CEB3, POSITION_AFTER_WORD},
    {LANGUAGE_ANY, FIXUP_TYPE_MARKER, 0x9BB7CEB3, POSITION_WORD_START},
    {LANGUAGE_ANY, FIXUP_TYPE_MARKER, 0x9F439ECD, POSITION_ANY},
    {2, FIXUP_TYPE_ARTICLE, 0x9FAFBBCC, POSITION_ANY},
    {LANGUAGE_ANY, FIXUP_TYPE_MARKER, 0x9FFDDB59, POSITION_WORD_START},
    {5, FIXUP_TYPE_PLURAL, 0xAF66AC63, POSITION_AFTER_WORD},
    {3, FIXUP_TYPE_ARTICLE, 0xB3910700, POSITION_ANY},
    {0, FIXUP_TYPE_ARTICLE, 0xC067241E, POSITION_ANY},
    {2, FIXUP_TYPE_PLURAL, 0xCFDDB272, POSITION_AFTER_WORD},
    {LANGUAGE_ANY, FIXUP_TYPE_MARKER, 0xD2D31168, POSITION_WORD_START},
    {3, FIXUP_TYPE_ARTICLE, 0xDBEFE72D, POSITION_ANY},
    {1, FIXUP_TYPE_PARTICLE, 0xE55CD33A, POSITION_ANY},
    {4, FIXUP_TYPE_ARTICLE, 0xE7DD7DAA, POSITION_ANY},
    {LANGUAGE_ANY, FIXUP_TYPE_PLURAL, 0xE87B47C7, POSITION_AFTER_WORD},
    {LANGUAGE_ANY, FIXUP_TYPE_BOUNDARY, 0xE87B47E7, POSITION_ANY},
    {1, FIXUP_TYPE_PARTICLE, 0xF29C088E, POSITION_ANY},
    {LANGUAGE_ANY, FIXUP_TYPE_PLURAL, 0xF327AD12, POSITION_AFTER_WORD},
    {2, FIXUP_TYPE_PLURAL, 0xF86832CC, POSITION_AFTER_WORD},
};

// From 0xC0 up everything counts as part of a word, which takes in accented letters and Korean
// syllables. Apostrophes, hyphens and spaces split words.
bool IsWordChar(char16_t ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch >= 0xC0;
}

// Letters outside A to Z come back unchanged.
char16_t LowerAscii(char16_t ch) {
    return ch >= 'A' && ch <= 'Z' ? (char16_t)(ch + ('a' - 'A')) : ch;
}

// The searches for number, gender and markers end at such a span, so one article does not pick up
// the markers of the next phrase. Resolve must have run first, because span.rule is read for every
// tag.
bool IsArticleOrBoundary(const TextSpan& span) {
    return span.type == TEXT_SPAN_FIXUP &&
           (span.rule->type == FIXUP_TYPE_ARTICLE || span.rule->type == FIXUP_TYPE_BOUNDARY);
}

// Splits the text into spans; a tag that no "]" closes before the next "[" or the end is plain text.
void Split(TArray<TextSpan>* spans, const char16_t* text) {
    // The spans cover the text without gaps and point into it, with last inclusive, so the text
    // must stay in place until the writer is done. Each branch moves p past its span, so the loop
    // ends at the terminator.
    for (const char16_t* p = text; *p;) {
        TextSpan span = {p, p, TEXT_SPAN_OTHER, false, false, nullptr};
        char16_t ch = *p;
        // The backslash and the character after it form one span of their own, so an escaped
        // bracket never opens a tag.
        if (ch == '\\') {
            span.escape = true;
            if (p[1]) ++p;
            span.last = p++;
        } else if (ch == '[') {
            // In "[a[b]" the scan from the first bracket stops at the second. "[a" becomes plain
            // text, and the next round finds "[b]" as a tag.
            const char16_t* q = p + 1;
            while (*q && *q != ']' && *q != '[')
                ++q;
            if (*q == ']') {
                span.type = TEXT_SPAN_FIXUP;
                span.last = q;
                p = q + 1;
            } else {
                span.last = q - 1;
                p = q;
            }
        } else if (ch == '<') {
            // Mark-up that is cut short by a bracket, a backslash or the end keeps its type but
            // stops before that character, so a tag inside it is still found.
            const char16_t* q = p + 1;
            while (*q && *q != '>' && *q != '[' && *q != '\\')
                ++q;
            span.type = TEXT_SPAN_MARKUP;
            if (*q == '>') {
                span.last = q;
                p = q + 1;
            } else {
                span.last = q - 1;
                p = q;
            }
        } else if (IsWordChar(ch)) {
            while (IsWordChar(p[1]))
                ++p;
            span.type = TEXT_SPAN_WORD;
            span.last = p++;
        } else {
            // A plain span gathers spaces and punctuation up to the next word, escape, tag or
            // mark-up. It may begin with a closing bracket that nothing opened.
            while (p[1] && !IsWordChar(p[1]) && p[1] != '\\' && p[1] != '[' && p[1] != '<')
                ++p;
            span.last = p++;
        }
        spans->Add(span);
    }
}

// What names a tag: for name"text"] the name up to its first quotation mark, else everything inside the
// brackets.
unsigned TagNameChars(const TextSpan& span) {
    // For [x"men"] there are six characters inside the brackets. The last is a quotation mark, so
    // the result is 2, covering x and the opening mark, which is hashed with the name. The inner
    // loop needs no end test because that last mark stops it at the latest.
    unsigned inner = (unsigned)(span.last - span.first) - 1;
    if (inner && span.last[-1] == '"') {
        unsigned chars = 0;
        while (span.first[1 + chars] != '"')
            ++chars;
        return chars + 1;
    }
    return inner;
}

class CFixupWriter {
public:
    CFixupWriter(TArray<char16_t>* dest, TArray<TextSpan>* spans, unsigned language, unsigned gender)
        : m_dest(dest), m_spans(*spans), m_language(language), m_gender(gender) {}

    // Must run before Write: it gives every span that stays a tag its rule, and the searches read
    // that rule without a null test.
    void Resolve(const char16_t* text);
    void Write();

private:
    const TextSpan& Span(unsigned i) const { return m_spans[i]; }
    bool IsTag(unsigned i, uint32_t hash) const {
        return m_spans[i].type == TEXT_SPAN_FIXUP && m_spans[i].rule->hash == hash;
    }
    // Writes no terminator; TextFixupApply adds the only one at the end.
    void Put(const char16_t* str) {
        for (; *str; ++str)
            m_dest->Add(*str);
    }
    // Tag texts too may hold run markers.
    void PutRange(const char16_t* first, const char16_t* term) {
        for (; first < term; ++first)
            if (*first != TERM_INTERMEDIATE && *first != CONCAT_LITERAL) m_dest->Add(*first);
    }
    // Only notes the wish. Write acts on it once the tag is done, and only for the span right
    // after the tag.
    void DropFollowingSpace() { m_dropSpace = true; }
    // Works on the output and not on the spans, so it also removes word characters that earlier
    // tags have just written.
    void DeletePreviousWord() {
        while (m_dest->Count() && IsWordChar(m_dest->Top()))
            m_dest->SetCount(m_dest->Count() - 1);
    }
    void WriteText(const TextSpan& span);
    void WriteTag(unsigned i);

    bool PluralBefore(unsigned i) const;
    bool PluralAfter(unsigned i) const;
    // 'm', 'f' or 'n' by the gender scan.
    char GenderAfter(unsigned i) const;
    // HASH_M, HASH_F, HASH_N, HASH_PM, HASH_PF or HASH_PN.
    uint32_t GenderNumberAfter(unsigned i) const;
    bool MarkerAfter(unsigned i, uint32_t hash) const;
    char16_t NextWordChar(unsigned i) const;
    char16_t PreviousWordChar(unsigned i) const;
    bool NoSeparator(unsigned i) const;

    void English(unsigned i, uint32_t hash);
    void Korean(unsigned i, uint32_t hash);
    void French(unsigned i, uint32_t hash);
    void FrenchDefinite(unsigned i);
    void German(unsigned i, uint32_t hash);
    void Italian(unsigned i, uint32_t hash);
    void Spanish(unsigned i, uint32_t hash);

    TArray<char16_t>* m_dest;
    TArray<TextSpan>& m_spans;
    unsigned m_language;
    unsigned m_gender;
    bool m_dropSpace = false;
};

void CFixupWriter::Resolve(const char16_t* text) {
    for (unsigned i = 0; i < m_spans.Count(); ++i) {
        TextSpan& span = m_spans[i];
        if (span.type != TEXT_SPAN_FIXUP) continue;
        unsigned hash = StrHashI(span.first + 1, TagNameChars(span));
        unsigned position = POSITION_WORD_START;
        // Looks back past other tags to the nearest span that is not one. In "cat[x][y]" both tags
        // stand after a word; in "cat [x]" the space makes it a word start. Nothing before the tag
        // counts as a word start too.
        for (unsigned j = i; j--;) {
            if (m_spans[j].type == TEXT_SPAN_FIXUP) continue;
            if (m_spans[j].type == TEXT_SPAN_WORD) position = POSITION_AFTER_WORD;
            break;
        }
        span.rule = TextFixupFindRule(hash, m_language, position);
        // A language without a rule of its own for the tag falls back to the rules of language 0.
        // Such a rule is then carried out by the English code, because WriteTag goes by the rule's
        // language.
        if (!span.rule && m_language) span.rule = TextFixupFindRule(hash, 0, position);
        if (span.rule) continue;
        // Room for the first 15 characters of the tag and a terminator.
        char16_t shown[16];
        unsigned chars = 0;
        for (const char16_t* c = span.first; c <= span.last && chars < 15; ++c)
            shown[chars++] = *c;
        shown[chars] = 0;
        LogMsgA(LOG_TYPE_ERROR, "Invalid text fixup %S hash %u language %u position %u", shown, hash, m_language,
                position);
        LogMsgA(LOG_TYPE_ERROR, "in text string \"%S\"", text);
        // As plain text the tag is displayed with its brackets. It also no longer counts as a tag,
        // so the searches do not meet one without a rule.
        span.type = TEXT_SPAN_OTHER;
    }
}

void CFixupWriter::Write() {
    for (unsigned i = 0; i < m_spans.Count(); ++i) {
        if (m_spans[i].type == TEXT_SPAN_FIXUP) {
            // Cleared for each tag, so that a wish from an earlier tag does not reach a later
            // space.
            m_dropSpace = false;
            WriteTag(i);
            // Only a space that starts the very next span goes.
            if (m_dropSpace && i + 1 < m_spans.Count() && m_spans[i + 1].type == TEXT_SPAN_OTHER &&
                !m_spans[i + 1].escape) {
                m_spans[i + 1].dropSpace = true;
            }
        } else {
            WriteText(m_spans[i]);
        }
    }
}

void CFixupWriter::WriteText(const TextSpan& span) {
    const char16_t* c = span.first;
    if (span.escape) ++c; // a backslash at the very end escapes nothing and goes too
    bool dropSpace = span.dropSpace;
    for (; c <= span.last; ++c) {
        if (*c == TERM_INTERMEDIATE || *c == CONCAT_LITERAL) continue;
        // One space goes, and only if it is the first character that would be written. Run markers
        // ahead of it are skipped without using up the drop; any other character ends it.
        if (dropSpace && *c == ' ') {
            dropSpace = false;
            continue;
        }
        dropSpace = false;
        m_dest->Add(*c);
    }
}

// The nearest number marker to the left decides. Reaching an article, a boundary or the start of
// the text first means singular.
bool CFixupWriter::PluralBefore(unsigned i) const {
    for (unsigned j = i; j--;) {
        const TextSpan& span = Span(j);
        if (span.type != TEXT_SPAN_FIXUP) continue;
        if (IsArticleOrBoundary(span)) return false;
        uint32_t hash = span.rule->hash;
        if (hash == HASH_PN || hash == HASH_PF || hash == HASH_PM || hash == HASH_P || hash == HASH_PLUR) return true;
        if (hash == HASH_SING) return false;
    }
    return false;
}

bool CFixupWriter::PluralAfter(unsigned i) const {
    bool wordPassed = false;
    for (unsigned j = i + 1; j < m_spans.Count(); ++j) {
        const TextSpan& span = Span(j);
        // A word that starts with a digit does not count as passed. A HASH_PLUR marker after "3"
        // therefore still makes the phrase plural, while one after a real word is ignored.
        if (span.type == TEXT_SPAN_WORD && !(*span.first >= '0' && *span.first <= '9')) wordPassed = true;
        if (span.type != TEXT_SPAN_FIXUP) continue;
        if (IsArticleOrBoundary(span)) return false;
        uint32_t hash = span.rule->hash;
        if (hash == HASH_PN || hash == HASH_PF || hash == HASH_PM || hash == HASH_P) return true;
        if (hash == HASH_PLUR && !wordPassed) return true;
        if (hash == HASH_SING) return false;
    }
    return false;
}

// The nearest gender marker decides, with or without plural. The 'n' returned when there is none
// makes the French articles show both forms.
char CFixupWriter::GenderAfter(unsigned i) const {
    for (unsigned j = i + 1; j < m_spans.Count(); ++j) {
        const TextSpan& span = Span(j);
        if (span.type != TEXT_SPAN_FIXUP) continue;
        if (IsArticleOrBoundary(span)) break;
        uint32_t hash = span.rule->hash;
        if (hash == HASH_M || hash == HASH_PM) return 'm';
        if (hash == HASH_F || hash == HASH_PF) return 'f';
        if (hash == HASH_N || hash == HASH_PN) return 'n';
    }
    return 'n';
}

// Unlike PluralAfter, this reads on to the next article or boundary. The first gender marker
// stays, while later number markers overrule earlier ones. HASH_M followed by HASH_P gives
// HASH_PM; a HASH_SING after that gives HASH_M again. A marker that is plural in itself, such as
// HASH_PF, is not undone by HASH_SING.
uint32_t CFixupWriter::GenderNumberAfter(unsigned i) const {
    uint32_t gender = 0;
    bool plural = false, wordPassed = false;
    for (unsigned j = i + 1; j < m_spans.Count(); ++j) {
        const TextSpan& span = Span(j);
        if (span.type == TEXT_SPAN_WORD && !(*span.first >= '0' && *span.first <= '9')) wordPassed = true;
        if (span.type != TEXT_SPAN_FIXUP) continue;
        if (IsArticleOrBoundary(span)) break;
        uint32_t hash = span.rule->hash;
        if (!gender && (hash == HASH_M || hash == HASH_F || hash == HASH_N || hash == HASH_PM || hash == HASH_PF ||
                        hash == HASH_PN))
            gender = hash;
        else if (hash == HASH_P)
            plural = true;
        else if (hash == HASH_PLUR && !wordPassed)
            plural = true;
        else if (hash == HASH_SING)
            plural = false;
    }
    // Without a gender marker the neuter is assumed, before the plural is applied, so a lone
    // HASH_P gives HASH_PN.
    if (!gender) gender = HASH_N;
    if (plural) {
        if (gender == HASH_M) return HASH_PM;
        if (gender == HASH_F) return HASH_PF;
        if (gender == HASH_N) return HASH_PN;
    }
    return gender;
}

// The article or boundary test comes before the comparison, so this can find markers only, not
// articles.
bool CFixupWriter::MarkerAfter(unsigned i, uint32_t hash) const {
    for (unsigned j = i + 1; j < m_spans.Count(); ++j) {
        const TextSpan& span = Span(j);
        if (span.type != TEXT_SPAN_FIXUP) continue;
        if (IsArticleOrBoundary(span)) return false;
        if (span.rule->hash == hash) return true;
    }
    return false;
}

// Does not stop at articles or boundaries, and a number counts as a word. Returns 0 when no word
// follows.
char16_t CFixupWriter::NextWordChar(unsigned i) const {
    for (unsigned j = i + 1; j < m_spans.Count(); ++j)
        if (Span(j).type == TEXT_SPAN_WORD) return *Span(j).first;
    return 0;
}

// Gives the last character of the nearest word to the left, even across spaces and tags, or 0 if
// there is none.
char16_t CFixupWriter::PreviousWordChar(unsigned i) const {
    for (unsigned j = i; j--;)
        if (Span(j).type == TEXT_SPAN_WORD) return *Span(j).last;
    return 0;
}

// A "nosep" marker among the words, mark-up and tags right before the number.
bool CFixupWriter::NoSeparator(unsigned i) const {
    // A space is a plain span and ends the search, so the marker has to be attached to the number.
    // An article in between does not end it, unlike in the other searches.
    for (unsigned j = i; j--;) {
        const TextSpan& span = Span(j);
        if (span.type == TEXT_SPAN_OTHER) return false;
        if (span.type != TEXT_SPAN_FIXUP) continue;
        if (span.rule->type == FIXUP_TYPE_BOUNDARY) return false;
        if (span.rule->hash == HASH_NOSEP) return true;
    }
    return false;
}

void CFixupWriter::WriteTag(unsigned i) {
    const TextSpan& span = Span(i);
    const TextFixupRule* rule = span.rule;
    uint32_t hash = rule->hash;
    if (rule->language == LANGUAGE_ANY) {
        switch (hash) {
        case HASH_LBRACKET: return Put(u"[");
        case HASH_RBRACKET: return Put(u"]");
        case HASH_SEP:
            if (NoSeparator(i)) return;
            // Between 1 and 000 this gives 1.000 in French, German, Italian and Spanish, and 1,000
            // in the other languages.
            return Put(m_language >= LANGUAGE_FRENCH && m_language <= LANGUAGE_SPANISH ? u"." : u",");
        }
        if (rule->type == FIXUP_TYPE_FORM) {
            // The first subject marker of the whole text decides; without one, the player's gender.
            bool female = m_gender == 1;
            // The search covers the whole text, behind the tag as well as before it, and does not
            // stop at boundaries.
            for (unsigned j = 0; j < m_spans.Count(); ++j) {
                if (IsTag(j, HASH_SUBJECT_MALE) || IsTag(j, HASH_SUBJECT_FEMALE)) {
                    female = IsTag(j, HASH_SUBJECT_FEMALE);
                    break;
                }
            }
            // Returning here leaves the word before the tag as it was written. Only the female
            // case goes on to replace it.
            if (!female) return;
        } else if (rule->type != FIXUP_TYPE_PLURAL || !PluralBefore(i)) {
            return; // markers, "null" and "b" write nothing
        }
        // The quoted text replaces the word before the tag.
        DeletePreviousWord();
        // Points at the opening quotation mark. For [x"men"] the name takes 2 characters, so first
        // + 2 is that mark and the range between the marks writes men in place of the deleted
        // word. With a single mark, or none, the range is empty and the word is just removed.
        const char16_t* quote = span.first + TagNameChars(span);
        return PutRange(quote + 1, span.last - 1 > quote ? span.last - 1 : quote + 1);
    }
    // Goes by the rule's language and not by m_language, which may differ after the fallback in
    // Resolve.
    switch (rule->language) {
    case LANGUAGE_ENGLISH: return English(i, hash);
    case LANGUAGE_KOREAN: return Korean(i, hash);
    case LANGUAGE_FRENCH: return French(i, hash);
    case LANGUAGE_GERMAN: return German(i, hash);
    case LANGUAGE_ITALIAN: return Italian(i, hash);
    case LANGUAGE_SPANISH: return Spanish(i, hash);
    }
}

void CFixupWriter::English(unsigned i, uint32_t hash) {
    if (hash == HASH_AN || hash == HASH_THE) {
        // No article is written here, so the space that would have followed it goes as well.
        if (MarkerAfter(i, HASH_PROPER) || MarkerAfter(i, HASH_U)) return DropFollowingSpace();
        if (hash == HASH_THE) return Put(u"the");
        // Only the first letter of the next word is looked at, along with the digit 8, as in "an
        // 8". With no word to go by, both forms are shown.
        char16_t next = LowerAscii(NextWordChar(i));
        if (!next) return Put(u"a(n)");
        bool vowel = next == 'a' || next == 'e' || next == 'i' || next == 'o' || next == 'u' || next == '8';
        return Put(vowel ? u"an" : u"a");
    }
    // The English rules other than the two articles are plural endings, and they write s whatever
    // the tag's own text is.
    if (PluralBefore(i)) Put(u"s");
}

void CFixupWriter::Korean(unsigned i, uint32_t hash) {
    struct Forms {
        uint32_t hash;
        const char16_t* consonant;
        const char16_t* vowel;
        const char16_t* unknown;
    };
    static const Forms forms[] = {
        {HASH_KO_IGA, u"\uC774", u"\uAC00", u"\uC774(\uAC00)"},
        {HASH_KO_EUN, u"\uC740", u"\uB294", u"\uC740(\uB294)"},
        {HASH_KO_EUL, u"\uC744", u"\uB97C", u"\uC744(\uB97C)"},
        {HASH_KO_GWA, u"\uACFC", u"\uC640", u"\uACFC(\uC640)"},
        {HASH_KO_EURO, u"\uC73C\uB85C", u"\uB85C", u"(\uC73C)\uB85C"},
    };
    char16_t last = PreviousWordChar(i);
    int kind = 2; // unknown
    // Korean syllables lie in Unicode from U+AC00 in groups of 28 that share their opening sounds
    // and differ in the final consonant. The first of each group has none. So U+AC00 leaves 0 and
    // takes the vowel form, while U+AC01 leaves 1 and takes the consonant form.
    if (last >= 0xAC00 && last <= 0xD7A3)
        kind = (last - 0xAC00) % 28 ? 0 : 1;
    else if (last >= '0' && last <= '9')
        kind = (0x1CB >> (last - '0')) & 1 ? 0 : 1; // 0, 1, 3, 6, 7 and 8 end in a consonant
    // With no word before the tag, or one that ends in a character of another script, the form
    // showing both variants is written.
    for (const Forms& form : forms) {
        if (form.hash == hash) return Put(kind == 0 ? form.consonant : kind == 1 ? form.vowel : form.unknown);
    }
}

// The order of the tests matters: the plural comes before the vowel test because les is not
// shortened, and the gender is asked for last because l' does not depend on it.
void CFixupWriter::FrenchDefinite(unsigned i) {
    if (MarkerAfter(i, HASH_U)) return DropFollowingSpace();
    if (PluralAfter(i)) return Put(u"les");
    char16_t next = LowerAscii(NextWordChar(i));
    if (next == 'a' || next == 'e' || next == 'i' || next == 'o' || next == 'u' || next == 'y') {
        Put(u"l'");
        // The apostrophe joins the article to its word: "l' ami" has to become "l'ami".
        return DropFollowingSpace();
    }
    char gender = GenderAfter(i);
    Put(gender == 'm' ? u"le" : gender == 'f' ? u"la" : u"le(la)");
}

void CFixupWriter::French(unsigned i, uint32_t hash) {
    switch (hash) {
    case HASH_UN: {
        if (MarkerAfter(i, HASH_U)) return DropFollowingSpace();
        // A proper name takes the definite article even where the text asked for an indefinite
        // one.
        if (MarkerAfter(i, HASH_PROPER)) return FrenchDefinite(i);
        if (PluralAfter(i)) return Put(u"des");
        char gender = GenderAfter(i);
        return Put(gender == 'm' ? u"un" : gender == 'f' ? u"une" : u"un(e)");
    }
    case HASH_LE: return FrenchDefinite(i);
    case HASH_AL:
        // -al becomes -aux.
        if (PluralBefore(i) && m_dest->Count() && m_dest->Top() == 'l') {
            // Takes the l off the word already written: cheval becomes cheva, then chevaux.
            m_dest->SetCount(m_dest->Count() - 1);
            Put(u"ux");
        }
        // Returns in the singular too, so that the general rule below does not write this tag's
        // own text.
        return;
    }
    // For the other endings the tag holds the very letters to add, so its content is written
    // without the brackets.
    if (PluralBefore(i)) PutRange(Span(i).first + 1, Span(i).last);
}

void CFixupWriter::German(unsigned i, uint32_t hash) {
    struct Article {
        uint32_t hash;
        uint32_t definite;        // the definite article of the same case, for the indefinite ones
        const char16_t* forms[4]; // masculine, feminine, neuter, plural
    };
    static const Article articles[] = {
        {HASH_DER, 0, {u"der", u"die", u"das", u"die"}},
        {HASH_DEN, 0, {u"den", u"die", u"das", u"die"}},
        {HASH_DEM, 0, {u"dem", u"der", u"dem", u"den"}},
        {HASH_DES, 0, {u"des", u"der", u"des", u"der"}},
        {HASH_EIN, HASH_DER, {u"ein", u"eine", u"ein", nullptr}},
        {HASH_EINEN, HASH_DEN, {u"einen", u"eine", u"ein", nullptr}},
        {HASH_EINEM, HASH_DEM, {u"einem", u"einer", u"einem", nullptr}},
        {HASH_EINES, HASH_DES, {u"eines", u"einer", u"eines", nullptr}},
    };
    const Article* article = nullptr;
    for (const Article& a : articles)
        if (a.hash == hash) article = &a;
    // A German rule that is not in the article table is a plural ending, and its own text is
    // added.
    if (!article) {
        if (PluralBefore(i)) PutRange(Span(i).first + 1, Span(i).last);
        return;
    }
    if (MarkerAfter(i, HASH_U)) return DropFollowingSpace();
    if (article->definite) {
        // Goes one level deep only, because the definite rows have 0 in this field.
        if (MarkerAfter(i, HASH_PROPER)) return German(i, article->definite);
        // German has no plural of the indefinite article, so nothing is written and the following
        // space goes.
        if (PluralAfter(i)) return DropFollowingSpace();
    }
    uint32_t gender = GenderNumberAfter(i);
    unsigned column = gender == HASH_M ? 0 : gender == HASH_F ? 1 : gender == HASH_N ? 2 : 3;
    // The indefinite rows have no plural form, and this can still be reached. With HASH_SING
    // followed by HASH_P, PluralAfter stops at the first marker and says singular, while
    // GenderNumberAfter reads on and returns HASH_PN.
    if (article->forms[column])
        Put(article->forms[column]);
    else
        DropFollowingSpace();
}

// Expects a lower-case character, so callers convert first. The escapes are the vowels with a
// grave accent or a diaeresis.
bool IsItalianVowel(char16_t ch) {
    static const char16_t vowels[] = u"aeiou\u00E0\u00E4\u00E8\u00EB\u00EC\u00EF\u00F2\u00F6\u00F9\u00FC";
    for (const char16_t* v = vowels; *v; ++v)
        if (*v == ch) return true;
    return false;
}

void CFixupWriter::Italian(unsigned i, uint32_t hash) {
    if (hash != HASH_UN && hash != HASH_IL) {
        // Plural endings replace the last vowel written, or ("_") remove it.
        if (!PluralBefore(i) || !m_dest->Count() || !IsItalianVowel(StrCharLower(m_dest->Top()))) return;
        // Shortens the output already written. With a tag text of i, gatto loses its o and becomes
        // gatti. A word that does not end in a vowel was left alone above.
        m_dest->SetCount(m_dest->Count() - 1);
        if (hash != HASH_UNDERSCORE) PutRange(Span(i).first + 1, Span(i).last);
        return;
    }
    if (MarkerAfter(i, HASH_U)) return DropFollowingSpace();
    if (hash == HASH_UN && MarkerAfter(i, HASH_PROPER)) hash = HASH_IL;

    // The sound the next word starts with.
    const TextSpan* word = nullptr;
    for (unsigned j = i + 1; j < m_spans.Count() && !word; ++j)
        if (Span(j).type == TEXT_SPAN_WORD) word = &Span(j);
    // Without a following word the sound is unknown, so no article is written and the space stays.
    if (!word) return;
    char16_t c0 = StrCharLower(word->first[0]);
    // A word of one letter has no second character, and 0 counts as neither vowel nor consonant
    // below.
    char16_t c1 = word->first < word->last ? StrCharLower(word->first[1]) : 0;
    bool c1Consonant = c1 >= 'a' && c1 <= 'z' && !IsItalianVowel(c1);
    enum { CONSONANT, VOWEL, SPECIAL } sound = CONSONANT;
    // An i before another vowel, as in iodio, is sounded like a consonant and takes the lo forms.
    // The other vowels, and h and y, take the forms with an apostrophe in the singular.
    if (IsItalianVowel(c0) || c0 == 'h' || c0 == 'y')
        sound = (c0 == 'i' || c0 == 0xEC || c0 == 0xEF) && IsItalianVowel(c1) ? SPECIAL : VOWEL;
    else if ((c0 == 'g' && c1 == 'n') || (c0 == 'p' && (c1 == 'n' || c1 == 's')) || (c0 == 's' && c1Consonant) ||
             c0 == 'x' || c0 == 'z')
        sound = SPECIAL;

    uint32_t gender = GenderNumberAfter(i);
    // The table has no neuter, so HASH_N, which also stands for no marker at all, takes the
    // masculine singular.
    unsigned column = gender == HASH_F ? 1 : gender == HASH_PM ? 2 : gender == HASH_PF ? 3 : 0;
    // Forms by sound, then column; an empty form with an apostrophe drops the space.
    static const char16_t* const un[3][4] = {
        {u"un", u"una", u"dei", u"delle"},
        {u"un", u"un'", u"degli", u"delle"},
        {u"uno", u"una", u"degli", u"delle"},
    };
    static const char16_t* const il[3][4] = {
        {u"il", u"la", u"i", u"le"},
        {u"l'", u"l'", u"gli", u"le"},
        {u"lo", u"la", u"gli", u"le"},
    };
    // For HASH_IL before studente, s and a consonant give SPECIAL, and masculine gives column 0,
    // so the form is lo. Before amico the sound is VOWEL and the form is l'.
    const char16_t* form = (hash == HASH_UN ? un : il)[sound][column];
    Put(form);
    // No form in either table is empty, so there is a last character to test.
    if (form[StrLen(form) - 1] == '\'') DropFollowingSpace();
}

void CFixupWriter::Spanish(unsigned i, uint32_t hash) {
    if (hash != HASH_UN && hash != HASH_EL) {
        if (PluralBefore(i)) PutRange(Span(i).first + 1, Span(i).last);
        return;
    }
    if (MarkerAfter(i, HASH_U)) return DropFollowingSpace();
    // A proper name takes the definite article, as in the other languages with gendered articles
    // here.
    if (MarkerAfter(i, HASH_PROPER)) hash = HASH_EL;
    uint32_t gender = GenderNumberAfter(i);
    unsigned column = gender == HASH_F ? 1 : gender == HASH_PM ? 2 : gender == HASH_PF ? 3 : 0;
    static const char16_t* const un[4] = {u"un", u"una", u"unos", u"unas"};
    static const char16_t* const el[4] = {u"el", u"la", u"los", u"las"};
    // Spanish chooses by gender and number alone. The sound of the next word plays no part.
    Put((hash == HASH_UN ? un : el)[column]);
}

} // namespace

const TextFixupRule* IText::TextFixupRules(unsigned* count) {
    *count = TEXT_FIXUP_RULES;
    // The table is static and read-only, so the pointer stays valid and the caller frees nothing.
    return s_rules;
}

const TextFixupRule* IText::TextFixupFindRule(uint32_t hash, unsigned language, unsigned position) {
    // Finds the first rule whose hash is not below the wanted one, so that the walk after it meets
    // all rules with an equal hash.
    unsigned low = 0, high = TEXT_FIXUP_RULES;
    while (low < high) {
        unsigned mid = (low + high) / 2;
        if (s_rules[mid].hash < hash)
            low = mid + 1;
        else
            high = mid;
    }
    // For 0x33A5EAC2 the rules come in the order of languages 5, 0, 2 and 3. A query for language
    // 2 passes over the first two and returns the third. A hash that is not in the table ends the
    // loop at once and gives null.
    for (unsigned i = low; i < TEXT_FIXUP_RULES && s_rules[i].hash == hash; ++i) {
        const TextFixupRule& rule = s_rules[i];
        bool languageMatches = rule.language == language || rule.language == LANGUAGE_ANY || language == LANGUAGE_ANY;
        bool positionMatches = rule.position == position || rule.position == POSITION_ANY || position == POSITION_ANY;
        if (languageMatches && positionMatches) return &rule;
    }
    return nullptr;
}

void IText::TextFixupApply(TArray<char16_t>* dest, const CodedString* text, unsigned language, unsigned gender) {
    // Ids and parameters must all have been resolved by now; only characters and the markers
    // between literal runs may be left.
    for (const CodedString* c = text; *c; ++c)
        ASSERT_TEXT(*c >= STRING_CHAR_FIRST || *c == TERM_INTERMEDIATE || *c == CONCAT_LITERAL,
                    "ch >= STRING_CHAR_FIRST");
    // The span array belongs to the context and is borrowed until the Trunc below, so a second
    // call must not begin while this one runs. dest must not be the buffer that holds text,
    // because the spans point into text while dest grows.
    TArray<TextSpan>* spans = &GetContext()->spanArray;
    ASSERT_TEXT(!spans->Count(), "!m_spanArray.Count()");
    Split(spans, text);
    CFixupWriter writer(dest, spans, language, gender);
    writer.Resolve(text);
    writer.Write();
    spans->Trunc(0);
    // Added even when the text gave no characters, so dest holds at least the terminator.
    // CDecodeRequest::Release depends on that.
    dest->Add(0);
}
