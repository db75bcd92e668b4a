/*
 * Gives each thread its own text context and holds the calls that set its language, gender and
 * encrypted mask. The context sits in a property slot: the two functions registered for the slot
 * create and destroy it, and GetContext fetches it.
 */
#include <new>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/TextLocal.h"

using namespace IText;

static void* TextContextCreate() {
    // Placement new gives plain members without an initialiser no value, so they rely on the
    // zeroed block.
    TextContext* context = new (ALLOCZERO(sizeof(TextContext))) TextContext;
    context->payloadArray.SetGrowthStep(256);
    context->decodeIdArray.SetGrowthStep(64);
    context->textArray.SetGrowthStep(128);
    context->spanArray.SetGrowthStep(16);
    context->cache.Init();
    context->decoder.Init();
    return context;
}

static void TextContextDestroy(void* value) {
    TextContext* context = (TextContext*)value;
    context->decoder.Destroy();
    context->payloadArray.Free();
    context->decodeIdArray.Free();
    context->textArray.Free();
    context->spanArray.Free();
    context->cache.Destroy();
    BuffersDestroy(context);
    context->~TextContext();
    MemFree(context);
}

// The initialiser runs for its side effect, registering both functions during static
// initialisation.
[[maybe_unused]] static const bool s_registered = [] {
    PropRegisterCreate(PROP_SLOT_TEXT, TextContextCreate);
    PropRegisterDestroy(PROP_SLOT_TEXT, TextContextDestroy);
    return true;
}();

TextContext* IText::GetContext() {
    TextContext* context = (TextContext*)PropGet(PROP_SLOT_TEXT);
    ASSERT(context); // text state is per thread: the thread needs a property context of its own
    return context;
}

void IText::AddWords(TArray<CodedString>* array, const CodedString* words, unsigned count) {
    unsigned first = array->Count();
    array->SetCount(first + count);
    // The pointer is read after SetCount, which may move the storage; for the same reason the
    // words must not lie in this array.
    MemCopy(array->Ptr() + first, words, (size_t)count * sizeof(CodedString));
}

void IText::LogWords(const char* title, const CodedString* words, unsigned count) {
    LogMsgA(LOG_TYPE_ERROR, "%s", title);
    for (unsigned first = 0; first < count; first += 8) {
        // Eight words of four digits and a space, and the final zero: 41 characters. Ten words
        // make a line of eight and one of two.
        char line[8 * 5 + 1];
        unsigned length = 0;
        for (unsigned index = first; index < count && index < first + 8; ++index)
            length += StrPrintfA(line + length, sizeof line - length, "%04x ", words[index]);
        LogMsgA(LOG_TYPE_ERROR, "%s", line);
    }
}

void TextSetEncryptedMask(unsigned count, const uint8_t* bitmap) {
    TextContext* context = GetContext();
    ASSERT(!context->strCount || (context->strCount == count));
    context->strCount = count;
    context->encryptedMask = bitmap;
}

bool TextValidateCoded(const CodedString* codedString) {
    ASSERT(codedString);
    if (!IsValueWord(codedString[0])) return false;
    // Points past the final zero: three words put it at codedString + 4. The parser must stop
    // exactly there, so a string it leaves early fails too.
    const CodedString* term = codedString + StrLen(codedString) + 1;
    return CParser::Validate(codedString, term, false) == term;
}

void TextSetLanguage(unsigned language) {
    GetContext()->language = language;
}

unsigned TextGetLanguage() {
    return GetContext()->language;
}

void TextSetGender(unsigned gender) {
    GetContext()->gender = gender;
}
