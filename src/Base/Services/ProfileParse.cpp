// The profile text parser: one character at a time through line, comment, section, key and value states.
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Services/ProfileLocal.h"

using namespace IProfile;

namespace {

enum ParseState { STATE_LINE, STATE_COMMENT, STATE_SECTION, STATE_KEY, STATE_VALUE };

bool IsLineEnd(char16_t ch) {
    return ch == '\r' || ch == '\n';
}

bool IsBlank(char16_t ch) {
    return ch == ' ' || ch == '\t' || IsLineEnd(ch);
}

// A name or value being read, with the count of blanks at its end.
struct Token {
    // Once Finish has run, the count includes the terminator, so Clear must come before the token
    // is used again.
    TArray<char16_t> chars;
    unsigned trailing = 0;

    void Clear() {
        chars.Trunc(0);
        trailing = 0;
    }
    void Append(char16_t ch, bool blank) {
        chars.Add(ch);
        // Blanks are kept for now because more text may follow. A key read as "ab" and two blanks
        // has 4 characters and trailing at 2, which Finish cuts to "ab".
        trailing = blank ? trailing + 1 : 0;
    }
    // The text without its trailing blanks.
    const char16_t* Finish() {
        chars.Trunc(chars.Count() - trailing);
        trailing = 0;
        chars.Add(0);
        return chars.Ptr();
    }
};

class CParser {
public:
    // Keys that stand before the first section header go to a section with an empty name.
    explicit CParser(CProfile* prof) : m_prof(prof) { m_section.Add(0); }

    void Run(const char16_t* text, unsigned chars) {
        // Eight-bit text converted into its buffer ends at its terminator, before the buffer does.
        for (unsigned pos = 1; pos < chars && text[pos]; ++pos)
            Step(text[pos], text[pos - 1]);
        // The last line may lack a line end, so whatever is still open is finished here. A value
        // whose closing quote never came is stored as well.
        switch (m_state) {
        case STATE_SECTION: EndSection(); break;
        case STATE_KEY: EndKey(); break;
        case STATE_VALUE:
            if (m_value.chars.Count()) StoreValue();
            break;
        default: break;
        }
    }

private:
    void Step(char16_t ch, char16_t previous) {
        bool commentMay = ch == ';' && (previous == PROFILE_BOM || IsBlank(previous));
        switch (m_state) {
        case STATE_LINE:
            if (commentMay) {
                m_state = STATE_COMMENT;
            } else if (ch == '[') {
                m_section.Trunc(0);
                m_state = STATE_SECTION;
            } else if (!IsBlank(ch) && ch != PROFILE_BOM) {
                // A mark inside the text (a UTF-8 file saved with one) is not part of a key.
                m_key.Clear();
                m_key.Append(ch, false);
                m_state = STATE_KEY;
            }
            break;
        case STATE_COMMENT:
            if (IsLineEnd(ch)) m_state = STATE_LINE;
            break;
        case STATE_SECTION:
            // A line end also closes a header without "]". Blanks within the name are kept, and
            // ";" is an ordinary character here.
            if (ch == ']' || IsLineEnd(ch)) {
                EndSection();
                m_state = STATE_LINE;
            } else {
                m_section.Add(ch);
            }
            break;
        case STATE_KEY:
            if ((ch == ';' && IsBlank(previous)) || IsLineEnd(ch)) {
                // The key is created even when no "=" follows; it then gets no value from this
                // line.
                EndKey();
                m_state = ch == ';' ? STATE_COMMENT : STATE_LINE;
            } else if (ch == '=') {
                EndKey();
                m_value.Clear();
                m_index = 0;
                m_quoted = false;
                m_state = STATE_VALUE;
            } else {
                m_key.Append(ch, IsBlank(ch));
            }
            break;
        case STATE_VALUE: StepValue(ch, commentMay); break;
        default: ASSERT_SWITCH(m_state);
        }
    }

    void StepValue(char16_t ch, bool commentMay) {
        if (ch == '"') {
            // Quote marks only switch the mode and are not stored. Between them commas, semicolons
            // and line ends are text, so a value can run over several lines.
            m_quoted = !m_quoted;
        } else if (m_quoted) {
            // Dropping "\r" turns a quoted "\r\n" into "\n". Passing false for blank keeps Finish
            // from trimming quoted blanks.
            if (ch != '\r') m_value.Append(ch, false);
        } else if (commentMay || IsLineEnd(ch)) {
            // An empty last value is not stored, while a comma stores even an empty one: "a,,c"
            // fills indexes 0, 1 and 2, but "a," fills only index 0.
            if (m_value.chars.Count()) StoreValue();
            m_state = commentMay ? STATE_COMMENT : STATE_LINE;
        } else if (ch == ',') {
            StoreValue();
        } else if (IsBlank(ch)) {
            // Blanks ahead of a value are skipped; later ones are held until Finish can tell
            // whether they are at its end.
            if (m_value.chars.Count()) m_value.Append(ch, true);
        } else {
            m_value.Append(ch, false);
        }
    }

    void EndSection() {
        m_section.Add(0);
        SetValue(m_prof, m_section.Ptr(), nullptr, nullptr, 0);
    }

    void EndKey() { SetValue(m_prof, m_section.Ptr(), m_key.Finish(), nullptr, 0); }

    void StoreValue() {
        // EndKey left m_key terminated and the value state does not touch it, so every value of
        // the list goes to the same key, at rising indexes.
        SetValue(m_prof, m_section.Ptr(), m_key.chars.Ptr(), m_value.Finish(), m_index++);
        m_value.Clear();
    }

    CProfile* m_prof;
    ParseState m_state = STATE_LINE;
    TArray<char16_t> m_section; // terminated outside the section state
    Token m_key;                // terminated once ended
    Token m_value;
    unsigned m_index = 0;
    bool m_quoted = false;
};

} // namespace

void IProfile::Parse(CProfile* prof, const char16_t* text, unsigned chars) {
    if (!chars || text[0] != PROFILE_BOM) {
        LogMsg(LOG_TYPE_ERROR, u"Profile: Invalid unicode file");
        return;
    }
    // A fresh parser for each text, so no section name or open quote carries over from one text to
    // the next.
    CParser parser(prof);
    parser.Run(text, chars);
}
