// Template codes written field by field, so that tests can make codes no encoder writes.
#pragma once
#include <initializer_list>
#include <string>
#include <utility>

#include "Base/Rtl/Array.h"
#include "Base/Services/BitIo.h"

// A code of the given fields, each {value, bits}, in stream order.
inline std::u16string TemplateCodeBits(std::initializer_list<std::pair<unsigned, unsigned>> fields) {
    static const char16_t alphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    TArray<uint8_t> bytes;
    CBitWriterLsb writer;
    writer.Init(&bytes);
    unsigned bits = 0;
    for (auto [value, count] : fields) {
        writer.Write(value, count);
        bits += count;
    }
    writer.Flush();
    CBitReaderLsb reader;
    reader.Init(bytes);
    std::u16string code;
    for (unsigned at = 0; at < bits; at += 6)
        code += alphabet[reader.Read(6)];
    return code;
}
