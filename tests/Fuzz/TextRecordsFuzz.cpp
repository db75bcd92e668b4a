// String files: whatever a file holds, its records are refused or stored, and every stored record unpacks
// (plain, bit-packed, RC4-enciphered with any key) into a text that fills its placeholders into a valid string.
// Input: u64 key, then the file's bytes (sixteen strings).
#include <cstdlib>
#include <initializer_list>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/TextLocal.h"

using namespace IText;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static PropContext* s_context = [] {
        PropContext* context = PropContextCreate(0);
        PropContextSet(context);
        return context;
    }();
    (void)s_context;
    if (size < 8 || size > (1u << 20)) return 0;
    uint64_t key = ReadLe64(data);
    TextContext* context = GetContext();
    CTextCache* cache = &context->cache;
    CTextFile file{};
    file.m_firstString = 0;
    file.m_endString = 16;
    cache->ReadFile(&file, data + 8, (unsigned)(size - 8));

    const CodedString* coded = TextEncode(3, 1, 1234567, 7, u"lit", 0);
    const CodedString* codedTerm = coded + StrLen(coded) + 1;
    for (CStringEntry* entry = cache->m_table.Head(); entry; entry = cache->m_table.Next(entry)) {
        for (uint64_t useKey : {(uint64_t)0, key}) {
            const char16_t* text = UnpackString(context, entry->m_record, useKey);
            TArray<CodedString> dest;
            TArray<TextStringId> ids;
            CParser::ResolveString(coded, codedTerm, 3, text, &dest, &ids);
            if (CParser::Validate(dest.Ptr(), dest.Term(), false) != dest.Term() || ids.Count()) abort();
            TArray<char16_t> shown;
            TextFixupApply(&shown, dest.Ptr(), 0, 0);
        }
    }
    cache->Destroy();
    cache->Init();
    TextBuffersTrim();
    return 0;
}
