// File objects: one interface over files inside a content archive (a file id and a stream) and loose files
// named by path. Open a file, take its whole contents with FileLock or FileReadText, write whole contents with
// FileWrite, and close the handle with HandleClose. An archive file id travels through path-taking calls as a
// short name of characters from 0x100 upward (FileIdToPath).
#pragma once
#include <cstdint>

#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/Handle.h"

DECLARE_HANDLE(HFile);
DECLARE_HANDLE(HArchive);

// With FILE_OPEN_READ and FILE_OPEN_WRITE, passed on to the file layer as it is: a loose file written shorter
// is cut at once, not at its last close.
constexpr unsigned FILE_OPEN_CUT = 4;

constexpr unsigned FILE_ID_PATH_CHARS = 3;          // FileIdToPath's buffer, terminator included
constexpr unsigned FILE_ID_STREAM_PATH_CHARS = 4;   // FileIdToPathStream's buffer
constexpr uint32_t FILE_ID_MAX = 0xFF00u * 0xFF00u; // the largest archive file id a short name holds

void FileIdToPath(uint32_t fileId, char16_t* buffer);
void FileIdToPathStream(uint32_t fileId, unsigned stream, char16_t* buffer);
// 0 when the path is not an archive path.
uint32_t FileIdFromPath(const char16_t* data);
// The name a message shows for a file (MemFree it): "%#08x" of an archive file id, else the path.
char16_t* FileDisplayName(const char16_t* path);

// Null with *error (optional) set: 2 not in the archive, 3 unusable path, 4 cannot be opened, 5 already open.
// A read open misses in the default archive only after the source archives (last added first) missed too.
HFile FileOpen(const char16_t* path, unsigned flags, unsigned* error);
HFile FileOpenId(uint32_t fileId, unsigned flags, unsigned* error);
// A null archive is the default archive.
HFile FileOpenArchive(HArchive archive, uint32_t fileId, unsigned stream, unsigned flags, unsigned* error);
HArchive FileOpenArchiveFile(const char16_t* path, unsigned flags, unsigned* error, ExeFileProgressProc callback);
// Default and source archives change only on a thread without a property context.
void FileSetDefaultArchive(HArchive archive);
void FileAddSourceArchive(HArchive archive);
// Archive paths and ids without an archive argument need a default archive.
bool FileHasDefaultArchive();

// The whole contents, valid until FileUnlock; the handle stays open meanwhile.
const void* FileLock(HFile file, unsigned* bytes);
// The contents as UTF-16 beginning with 0xFEFF (either byte order read, eight-bit text widened); FileUnlock it.
const char16_t* FileReadText(HFile file, unsigned* bytes);
void FileUnlock(HFile file, const void* contents);
bool FileIsReady(HFile file);
void FileWrite(HFile file, const void* buffer, unsigned bytes);
// The last-write time (FILETIME) of the OS file as it was when opened.
uint64_t FileGetTime(HFile file);
uint64_t FileGetTime(HArchive archive);
// The file layer's archive or loose-file object.
void* FileGetStore(HFile file);

bool FileExistsId(HArchive archive, uint32_t fileId, unsigned stream);
bool FileExistsPath(HArchive archive, const char16_t* path);
bool FileDeleteId(HArchive archive, uint32_t fileId);
bool FileDelete(const char16_t* path, unsigned* error);
bool FileGetIdRange(HArchive archive, uint32_t fileId, uint32_t* lowest, uint32_t* highest);
void FileSetAutoCommit(HArchive archive, bool autoCommit);
