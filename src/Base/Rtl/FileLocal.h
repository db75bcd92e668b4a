#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"

namespace IFile {

constexpr uint32_t FILE_KEY = HandleKey("file");
constexpr unsigned FILE_ID_CHAR_BASE = 0x100;
constexpr uint32_t FILE_ID_CHAR_RANGE = 0x10000 - FILE_ID_CHAR_BASE; // 65280 values per character
constexpr uint32_t FILE_ID_PATH_MAX = FILE_ID_CHAR_RANGE * FILE_ID_CHAR_RANGE;
static_assert(FILE_ID_PATH_MAX == FILE_ID_MAX);

// An archive handle (archive set, id 0), a file inside an archive (archive and id set) or a loose file.
class CFile : public HandleObject {
public:
    ~CFile() override;

    ExeFileArchive* m_archive = nullptr;
    ExeFileLoose* m_standalone = nullptr;
    uint32_t m_fileId = 0;
    uint8_t m_stream = 0;
    unsigned m_flags = 0;
    unsigned m_opened = 0; // the file layer's open token
    unsigned m_lockCount = 0;
};

// The id (and stream) of an archive path, else 0.
uint32_t ExtractArchiveFileId(const char16_t* path, unsigned* stream);

} // namespace IFile
