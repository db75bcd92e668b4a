// Records of the language string files, written as the text system reads them: stored plain (UTF-16),
// bit-packed or RC4-enciphered. For tests and the content kit.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "Base/Crypt/Crypt.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Services/BitIo.h"

using StringRecord = std::vector<uint8_t>;

inline StringRecord StringRecordHeader(unsigned payloadBytes, unsigned charBase, unsigned bits) {
    StringRecord record(6 + payloadBytes);
    WriteLe16(record.data(), (uint16_t)record.size());
    WriteLe16(record.data() + 2, (uint16_t)charBase);
    record[4] = (uint8_t)bits;
    return record;
}

inline StringRecord StringRecordPlain(std::u16string_view text) {
    StringRecord record = StringRecordHeader(2 * (unsigned)text.size(), 0, 16);
    for (size_t index = 0; index < text.size(); ++index)
        WriteLe16(record.data() + 6 + 2 * index, text[index]);
    return record;
}

// The packing code of a character: one of the 31 fixed characters, else 32 + its distance from charBase.
inline unsigned StringPackCode(char16_t ch, char16_t charBase) {
    static const std::u16string_view fixed = u"0123456strnum()[]<>%#/:-'\" ,.!\n";
    size_t at = fixed.find(ch);
    return at != std::u16string_view::npos ? (unsigned)at + 1 : (unsigned)(char16_t)(ch - charBase) + 32;
}

// The codes of the text and a final 0, each of bits bits.
inline StringRecord StringRecordPacked(std::u16string_view text, unsigned bits, char16_t charBase) {
    TArray<uint8_t> payload;
    CBitWriterLsb writer;
    writer.Init(&payload);
    for (char16_t ch : text)
        writer.Write(StringPackCode(ch, charBase), bits);
    writer.Write(0, bits);
    writer.Flush();
    StringRecord record = StringRecordHeader(payload.Count(), charBase, bits);
    std::copy(payload.Ptr(), payload.Ptr() + payload.Count(), record.begin() + 6);
    return record;
}

// The payload enciphered as the text system deciphers a string with this key.
inline StringRecord StringRecordEncrypt(StringRecord record, uint64_t key) {
    uint8_t keyBytes[8];
    WriteLe64(keyBytes, key);
    TArray<uint8_t> material;
    CryptKeyProcessRaw(CRYPT_ALGORITHM_RC4, 0, sizeof keyBytes, keyBytes, &material);
    HCryptKey cryptKey = CryptKeyCreate(CRYPT_ALGORITHM_RC4, material.Count(), material.Ptr());
    TArray<uint8_t> payload;
    CryptProcess(cryptKey, &payload, (unsigned)record.size() - 6, record.data() + 6);
    HandleClose(cryptKey);
    // Through MemCopy: the optimiser takes an inlined copy of an empty payload to the record's end for an overrun.
    MemCopy(record.data() + 6, payload.Ptr(), payload.Count());
    return record;
}
