// Archive file ids written as paths: two characters from 0x100 upward, and a third for a stream other than 0.
#include "Base/Rtl/Error.h"
#include "Base/Rtl/FileLocal.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

using namespace IFile;

uint32_t IFile::ExtractArchiveFileId(const char16_t* path, unsigned* stream) {
    // An empty path stops at its terminator, which is below 0x100, so path[1] is not read.
    if (path[0] < FILE_ID_CHAR_BASE || path[1] < FILE_ID_CHAR_BASE) return 0;
    if (path[2] && (path[2] < FILE_ID_CHAR_BASE || path[3])) return 0;
    // The low byte is the stream: 0x105 gives 5, and the terminator of a two-character name gives
    // 0.
    if (stream) *stream = path[2] & 0xFF;
    // The added 1 keeps 0 free to mean no archive path. Characters 0x101 and 0x102 give 1 + 2 *
    // 65280 + 1 = 130562, which FileIdToPathStream turns back into the same two.
    return (uint32_t)(path[0] - FILE_ID_CHAR_BASE) + (uint32_t)(path[1] - FILE_ID_CHAR_BASE) * FILE_ID_CHAR_RANGE + 1;
}

void FileIdToPath(uint32_t fileId, char16_t* buffer) {
    FileIdToPathStream(fileId, 0, buffer);
}

void FileIdToPathStream(uint32_t fileId, unsigned stream, char16_t* buffer) {
    ASSERT(fileId);
    ASSERT(fileId <= FILE_ID_PATH_MAX);
    ASSERT(stream <= 0xFF);
    ASSERT(buffer);
    buffer[0] = (char16_t)((fileId - 1) % FILE_ID_CHAR_RANGE + FILE_ID_CHAR_BASE);
    buffer[1] = (char16_t)((fileId - 1) / FILE_ID_CHAR_RANGE + FILE_ID_CHAR_BASE);
    unsigned length = 2;
    if (stream) buffer[length++] = (char16_t)(FILE_ID_CHAR_BASE | stream);
    buffer[length] = 0;
}

uint32_t FileIdFromPath(const char16_t* data) {
    ASSERT(data);
    return ExtractArchiveFileId(data, nullptr);
}

char16_t* FileDisplayName(const char16_t* path) {
    uint32_t id = FileIdFromPath(path);
    if (!id) return StrDup(path);
    // Room for the longest result: FILE_ID_MAX prints as 0xfe010000, ten characters and a
    // terminator.
    constexpr unsigned ID_NAME_CHARS = 12;
    auto* name = static_cast<char16_t*>(MemAlloc(ID_NAME_CHARS * sizeof(char16_t), 0, __FILE__, __LINE__));
    StrPrintf(name, ID_NAME_CHARS, u"%#08x", id);
    return name;
}
