/*
 * Builds coded strings as arrays of words. The encoding calls pick a buffer, either the caller's
 * or one from BufferTake, and run a CEncoder on it in a fixed order: a join if the buffer already
 * holds a string, then the reference, its parameters, and the end, which terminates and checks the
 * result. Numbers become digits in value words, while text and nested coded strings run up to a
 * TERM_INTERMEDIATE. TextSubstituteParams instead rewrites an existing string through
 * SubstituteWalk. Returned pointers lead into the buffer, so they hold only until it changes.
 */
#include <cstdarg>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/TextLocal.h"

using namespace IText;

namespace {

// Writes one coded string into a word buffer and ends it with a strict check of the whole.
class CEncoder {
public:
    explicit CEncoder(TArray<CodedString>* buffer) : m_buffer(buffer) {}

    // A buffer that holds a coded string continues with a reference. Every caller has just checked that string
    // strictly, so the end's check of the whole walks on from the join: the string's items lead the walk there.
    void Join() {
        TArray<CodedString>* buffer = m_buffer;
        if (!buffer->Count()) return;
        ASSERT_TEXT(buffer->Top() == TERM_FINAL, "*buffer->Top() == TERM_FINAL");
        // With five words in the buffer, the terminator at index 4 becomes CONCAT_CODED and
        // m_checked is 4, so End starts its check at the join.
        buffer->Top() = CONCAT_CODED;
        m_checked = buffer->Count() - 1;
    }

    void AddId(const TextContext* context, TextStringId id) {
        // The mask has one bit per id: id 19 is bit 3 of byte 2. A null mask marks nothing, and
        // ids from strCount up are not looked up in it. An encrypted id is logged and replaced by
        // 0, and any parameters still follow it.
        if (context->encryptedMask && id < context->strCount && (context->encryptedMask[id >> 3] >> (id & 7) & 1)) {
            LogMsgA(LOG_TYPE_ERROR, "Text: Encoding encrypted string (%u). Check this string's security field.", id);
            id = 0;
        }
        AddValue(id);
    }

    // The arguments are pairs of type and value, closed by a type of 0. Without that 0 the loop
    // reads on past the arguments. Types and numeric values are fetched as unsigned, so a wider
    // integer must not be passed.
    void AddParams(va_list* args) {
        for (;;) {
            unsigned type = va_arg(*args, unsigned);
            if (!type) return;
            switch (type) {
            case 1:
            case 2:
            case 3:
            case 4:
            case 5:
            case 6:
            case 13:
            case 14:
            case 15:
                m_buffer->Add((CodedString)(WORD_VALUE_BASE + type));
                AddValue(va_arg(*args, unsigned));
                break;
            case 7:
            case 8:
            case 9: {
                const char16_t* string = va_arg(*args, const char16_t*);
                ASSERT(string);
                m_buffer->Add((CodedString)(WORD_VALUE_BASE + type));
                // The fix-ups read brackets as tags and the backslash as their escape.
                for (; *string; ++string) {
                    // The text a[b] is stored as a\[b\]. Split later makes one span of each
                    // escaped pair, and only its second character is displayed.
                    if (*string == u'[' || *string == u']' || *string == u'\\') m_buffer->Add(u'\\');
                    m_buffer->Add(*string);
                }
                // Closes the text, so that the type word of the next parameter is not taken for
                // part of it.
                m_buffer->Add(TERM_INTERMEDIATE);
                break;
            }
            case 10:
            case 11:
            case 12: {
                const CodedString* string = va_arg(*args, const CodedString*);
                ASSERT(string);
                m_buffer->Add((CodedString)(WORD_VALUE_BASE + type));
                // Copied without its terminator, which would end the outer string here. These are
                // coded words and not display text, so nothing is escaped.
                AddWords(m_buffer, string, StrLen(string));
                m_buffer->Add(TERM_INTERMEDIATE);
                break;
            }
            default: ASSERT_SWITCH(type);
            }
        }
    }

    // The words of a coded string before its TERM_FINAL.
    void AddCoded(const CodedString* codedString) { AddWords(m_buffer, codedString, StrLen(codedString)); }

    // The value words at data (an id, then a key when one follows), which data then passes.
    void CopyReference(const CodedString** data) {
        CopyValue(data);
        // A key is recognised by the continuation bit in its first word. A parameter type is a
        // single word without that bit, so the copy stops ahead of the parameters.
        if (**data & WORD_BIT_MORE) CopyValue(data);
    }

    const CodedString* End() {
        ASSERT(m_buffer->Count());
        ASSERT_TEXT(m_buffer->Top() != TERM_FINAL, "*m_buffer->Top() != TERM_FINAL");
        ASSERT_TEXT(m_buffer->Top() != CONCAT_CODED, "*m_buffer->Top() != CONCAT_CODED");
        ASSERT_TEXT(m_buffer->Top() != CONCAT_LITERAL, "*m_buffer->Top() != CONCAT_LITERAL");
        m_buffer->Add(TERM_FINAL);
        TArray<CodedString>* buffer = m_buffer;
        ASSERT_TEXT(CParser::Validate(buffer->Ptr() + m_checked, buffer->Term(), true) == buffer->Term(),
                    "CParser::Validate(buffer->Ptr(), buffer->Term(), true ) == buffer->Term()");
        return buffer->Ptr();
    }

private:
    // Base 0x7F00, most significant digit first; every digit but the last has bit 15.
    void AddValue(uint32_t number) {
        // Two digits reach only 32512 * 32512 = 1057030144 values, less than 32 bits can hold;
        // three are enough for any uint32_t.
        CodedString digits[3];
        unsigned count = 0;
        // Digits come out lowest first and are written back in reverse. 40000 gives 7488 and then
        // 1, so the buffer gets digit 1 with the continuation bit, then digit 7488 without it. The
        // body runs once even for 0, which still needs one word.
        do {
            digits[count++] = (CodedString)(number % WORD_VALUE_RADIX + WORD_VALUE_BASE);
            number /= WORD_VALUE_RADIX;
        } while (number);
        while (count--)
            m_buffer->Add((CodedString)(digits[count] | (count ? WORD_BIT_MORE : 0)));
    }

    void CopyValue(const CodedString** data) {
        for (;;) {
            // Advances the caller's own pointer, so after the last digit it stands on whatever
            // follows the value. The ASSERT stops a value that runs into a terminator.
            CodedString value = *(*data)++;
            ASSERT((value & ~WORD_BIT_MORE) >= WORD_VALUE_BASE);
            m_buffer->Add(value);
            if (!(value & WORD_BIT_MORE)) return;
        }
    }

    TArray<CodedString>* m_buffer;
    unsigned m_checked = 0; // the words before it hold a checked string's items
};

// Join relies on this check, because End then skips the words before the join. An empty buffer
// passes, and Join leaves it as it is.
void AssertAppendable(TArray<CodedString>* buffer) {
    // clang-format off
    ASSERT(!buffer->Count() || (CParser::Validate(buffer->Ptr(), buffer->Term(), true ) == buffer->Term()));
    // clang-format on
}

void AssertCoded(const CodedString* codedString) {
    ASSERT(codedString);
    // An empty string is refused because nothing would follow the join word, and End does not
    // accept CONCAT_CODED as the last word.
    ASSERT(codedString[0]);
    // clang-format off
    ASSERT(CParser::Validate(codedString, codedString + StrLen(codedString) + 1, true ));
    // clang-format on
}

// A scratch buffer holding the existing coded string, which may be empty.
TArray<CodedString>* TakeExisting(TextContext* context, const CodedString* existing) {
    unsigned count = StrLen(existing);
    const CodedString* existingTerm = existing + count + 1;
    // clang-format off
    ASSERT(!existing[0] || (CParser::Validate(existing, existingTerm, true ) == existingTerm));
    // clang-format on
    TArray<CodedString>* buffer = BufferTake(context);
    // The terminator is copied too, since Join expects it on top and overwrites it. With an empty
    // string nothing is copied, so the new reference starts the buffer without a join.
    if (count) AddWords(buffer, existing, count + 1);
    return buffer;
}

const CodedString* EncodeV(TextContext* context, TArray<CodedString>* buffer, TextStringId id, va_list* args) {
    CEncoder encoder(buffer);
    encoder.Join();
    encoder.AddId(context, id);
    if (args) encoder.AddParams(args);
    return encoder.End();
}

const CodedString* AppendCoded(TArray<CodedString>* buffer, const CodedString* codedString) {
    CEncoder encoder(buffer);
    encoder.Join();
    encoder.AddCoded(codedString);
    return encoder.End();
}

} // namespace

bool TextIsLiteral(const char16_t* text) {
    for (; *text; ++text)
        if (*text < STRING_CHAR_FIRST) return false;
    return true;
}

const CodedString* TextEncodeId(TextStringId id) {
    TextContext* context = GetContext();
    return EncodeV(context, BufferTake(context), id, nullptr);
}

// The closing 0 is needed even when there are no parameters, because the argument list is read in
// any case. TextEncodeId is the form that needs none.
const CodedString* TextEncode(TextStringId id, ...) {
    TextContext* context = GetContext();
    va_list args;
    va_start(args, id);
    const CodedString* result = EncodeV(context, BufferTake(context), id, &args);
    va_end(args);
    return result;
}

const CodedString* TextEncodeIdTo(TArray<CodedString>* buffer, TextStringId id) {
    buffer->Trunc(0);
    return EncodeV(GetContext(), buffer, id, nullptr);
}

const CodedString* TextEncodeTo(TArray<CodedString>* buffer, TextStringId id, ...) {
    // Emptied before the arguments are read, so a string passed as a parameter must not lie in
    // this buffer.
    buffer->Trunc(0);
    va_list args;
    va_start(args, id);
    const CodedString* result = EncodeV(GetContext(), buffer, id, &args);
    va_end(args);
    return result;
}

const CodedString* TextEncodeWithParams(const CodedString* codedString, ...) {
    ASSERT(codedString);
    CEncoder encoder(BufferTake(GetContext()));
    // Only the id and its key are taken over. Parameters already in codedString are left behind,
    // and the ones passed here take their place.
    encoder.CopyReference(&codedString);
    va_list args;
    va_start(args, codedString);
    encoder.AddParams(&args);
    va_end(args);
    return encoder.End();
}

const CodedString* TextSubstituteParams(const CodedString* codedString, unsigned firstType, unsigned lastType,
                                        TextSubstituteProc callback) {
    ASSERT(codedString);
    ASSERT(callback);
    ASSERT(firstType && firstType <= lastType && lastType <= TEXT_PARAM_TYPE_LAST);
    // Keeps the range from touching types 7 to 12, whose values are text or coded strings. A range
    // of 5 to 13 fails both tests.
    ASSERT(lastType <= 6 || firstType >= 13); // numeric types only
    TArray<CodedString>* buffer = BufferTake(GetContext());
    // Both the input and the substituted result must validate. If either fails, the partial output
    // is thrown away and the caller gets a valid string that refers to id 0, never null.
    if (TextValidateCoded(codedString)) {
        SubstituteWalk(codedString, codedString + StrLen(codedString) + 1, firstType, lastType, callback, buffer);
        if (CParser::Validate(buffer->Ptr(), buffer->Term(), false) == buffer->Term()) return buffer->Ptr();
    }
    LogMsgA(LOG_TYPE_ERROR, "Text: Substituting parameters gave an invalid coded string");
    buffer->Trunc(0);
    buffer->Add(WORD_VALUE_BASE);
    buffer->Add(TERM_FINAL);
    return buffer->Ptr();
}

const CodedString* TextAppendIdTo(TArray<CodedString>* buffer, TextStringId id) {
    AssertAppendable(buffer);
    return EncodeV(GetContext(), buffer, id, nullptr);
}

const CodedString* TextAppendTo(TArray<CodedString>* buffer, TextStringId id, ...) {
    AssertAppendable(buffer);
    va_list args;
    va_start(args, id);
    const CodedString* result = EncodeV(GetContext(), buffer, id, &args);
    va_end(args);
    return result;
}

// codedString must not lie in buffer itself: the join overwrites the terminator that measuring
// codedString depends on.
const CodedString* TextAppendCodedTo(TArray<CodedString>* buffer, const CodedString* codedString) {
    AssertAppendable(buffer);
    AssertCoded(codedString);
    return AppendCoded(buffer, codedString);
}

const CodedString* TextConcatCoded(const CodedString* existing, const CodedString* codedString) {
    TextContext* context = GetContext();
    TArray<CodedString>* buffer = TakeExisting(context, existing);
    AssertCoded(codedString);
    return AppendCoded(buffer, codedString);
}

const CodedString* TextConcatId(const CodedString* existing, TextStringId id) {
    TextContext* context = GetContext();
    return EncodeV(context, TakeExisting(context, existing), id, nullptr);
}

const CodedString* TextConcat(const CodedString* existing, TextStringId id, ...) {
    TextContext* context = GetContext();
    TArray<CodedString>* buffer = TakeExisting(context, existing);
    va_list args;
    va_start(args, id);
    const CodedString* result = EncodeV(context, buffer, id, &args);
    va_end(args);
    return result;
}
