// Language string files for tests: records stored plain (UTF-16), bit-packed or RC4-enciphered, and files of
// such records in a temporary folder, so that coded texts decode without the content download.
#pragma once
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Base/Crypt/Crypt.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Mem.h"
#include "Base/Services/BitIo.h"
#include "Support/TempDir.h"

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

// The files of one language in a temporary folder: file i holds the records of the strings i * stringsPerFile
// and on, the empty record wherever no text is given.
class CStringFiles {
public:
    CStringFiles(unsigned stringsPerFile, unsigned fileCount) : m_stringsPerFile(stringsPerFile) {
        for (unsigned index = 0; index < fileCount; ++index) {
            m_names.push_back(m_dir.FileW(("strings" + std::to_string(index) + ".dat").c_str()));
        }
        for (const std::u16string& name : m_names)
            m_namePtrs.push_back(name.c_str());
    }

    void Set(uint32_t id, StringRecord record) { m_records[id] = std::move(record); }
    void Set(uint32_t id, std::u16string_view text) { Set(id, StringRecordPlain(text)); }
    // The file's bytes, records or not, in place of its records.
    void SetRaw(unsigned file, StringRecord bytes) { m_raw[file] = std::move(bytes); }
    // Every record of the file in order.
    StringRecord Records(unsigned file) const {
        StringRecord bytes;
        for (uint32_t id = file * m_stringsPerFile; id < (file + 1) * m_stringsPerFile; ++id) {
            auto found = m_records.find(id);
            StringRecord record = found != m_records.end() ? found->second : StringRecordHeader(0, 0, 16);
            bytes.insert(bytes.end(), record.begin(), record.end());
        }
        return bytes;
    }

    void Write(unsigned file) const {
        auto raw = m_raw.find(file);
        StringRecord bytes = raw != m_raw.end() ? raw->second : Records(file);
        std::ofstream out(m_dir.File(("strings" + std::to_string(file) + ".dat").c_str()), std::ios::binary);
        out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
    }
    void WriteAll() const {
        for (unsigned file = 0; file < m_names.size(); ++file)
            Write(file);
    }

    unsigned FileCount() const { return (unsigned)m_names.size(); }
    const char16_t* const* Names() const { return m_namePtrs.data(); }

private:
    CTempDir m_dir;
    unsigned m_stringsPerFile;
    std::vector<std::u16string> m_names;
    std::vector<const char16_t*> m_namePtrs;
    std::map<uint32_t, StringRecord> m_records;
    std::map<unsigned, StringRecord> m_raw;
};
