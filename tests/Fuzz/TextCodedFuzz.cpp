// Coded strings from servers: whatever the words, TextValidateCoded refuses them or the decoder and the
// parameter substitution take them, reading and writing only inside the string; every accepted string decodes.
// Input: the words, little-endian; a final zero word is added.
#include <cstdlib>
#include <string>

#include "Base/Rtl/Prop.h"
#include "Engine/Text/TextLocal.h"
#include "Support/StringFile.h"
#include "Support/WaitUntil.h"

namespace {

// Two files of four strings, every one with a text, read once, so that every decode finishes inside TextDecode: ids
// from 8 up lie beyond the files.
struct Setup {
    CStringFiles files{4, 2};
    PropContext* context;

    Setup() {
        files.Set(0, u"zero %num1% %str1%");
        files.Set(1, u"one %str2%%str3% %num7%");
        files.Set(2, StringRecordPacked(u"packed %num2%", 7, u'A'));
        files.Set(3, u"100%% %NUM3%");
        files.Set(4, u"four %str1");
        files.Set(5, u"five");
        files.Set(6, StringRecordEncrypt(StringRecordPlain(u"secret %num1%"), 0x7F00));
        files.Set(7, StringRecordPacked(u"Seven", 16, 0));
        files.WriteAll();
        context = PropContextCreate(0);
        PropContextSet(context);
        TextSetDownloadFunc([](uint32_t) {}, 4);
        TextSetLanguageFiles(0, 2, files.Names());
        for (TextStringId id : {0u, 4u}) {
            bool done = false;
            TextDecode(
                TextEncodeId(id), [](void* param, const char16_t*) { *(bool*)param = true; }, &done);
            if (!WaitUntil([&] {
                    TextCacheUpdate(0);
                    return done;
                }))
                abort();
        }
    }
    ~Setup() {
        PropContextSet(nullptr);
        PropContextDestroy(context);
    }
};

const CodedString* Name(uint32_t number) {
    if (number % 3 == 0) return nullptr;
    return TextEncode(number % 5, 7, u"name[1]", 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (size > (1u << 16)) return 0;
    std::u16string words;
    for (size_t at = 0; at + 1 < size; at += 2)
        words.push_back((char16_t)(data[at] | data[at + 1] << 8));
    if (TextValidateCoded(words.c_str())) {
        unsigned delivered = 0;
        TextDecode(
            words.c_str(), [](void* param, const char16_t*) { ++*(unsigned*)param; }, &delivered);
        if (delivered != 1) abort();
        for (unsigned first : {1u, 13u}) {
            const CodedString* substituted = TextSubstituteParams(words.c_str(), first, first + 2, Name);
            if (!TextValidateCoded(substituted)) abort();
        }
    }
    TextBuffersTrim();
    return 0;
}
