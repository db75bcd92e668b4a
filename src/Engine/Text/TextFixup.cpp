#include "Engine/Text/TextLocal.h"

// FIXME: the language fix-ups (tags, escapes, digit separators, agreement) are not built yet: the text is written
// as it stands, without its run markers.
void IText::TextFixupApply(TArray<char16_t>* dest, const CodedString* text, unsigned, unsigned) {
    for (; *text; ++text) {
        char16_t ch = *text;
        if (ch == TERM_INTERMEDIATE || ch == CONCAT_LITERAL) continue;
        ASSERT(ch >= STRING_CHAR_FIRST);
        dest->Add(ch);
    }
    dest->Add(0);
}
