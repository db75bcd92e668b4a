// Language string files for tests: files of records (Engine/Text/StringFileWriter.h) in a temporary folder, so
// that coded texts decode without the content download.
#pragma once
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Engine/Text/StringFileWriter.h"
#include "Support/TempDir.h"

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
