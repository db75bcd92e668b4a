// Archive file streams: archives opened by path, streams of archived files read asynchronously into locked,
// reference-counted buffers (checked, decoded and decompressed), and new stream data written compressed. One
// lock, ExeFileLock, serialises every call and every completion.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Exe/ExeArchive.h"

enum : unsigned {
    FILE_OPEN_READ = 1,
    FILE_OPEN_WRITE = 2,
    FILE_OPEN_READONLY = 8, // never tries write access
};
enum : unsigned {
    FILE_WRITE_AS_IS = 1, // store without compressing
};
// The error of an archive whose file holds none and may not get a new one.
constexpr unsigned FILE_ERROR_NOT_ARCHIVE = 6;

struct ExeFileArchive;

using ExeFileProgressProc = void (*)(uint64_t done, uint64_t total);

// Null with *error set (2 to 6) on failure; an archive already open is shared. A missing file opened with
// FILE_OPEN_WRITE becomes a new archive; a non-empty file that holds no usable archive is refused with 6.
ExeFileArchive* ExeFileOpenArchive(const char16_t* path, unsigned flags, unsigned* error, ExeFileProgressProc progress);
void ExeFileArchiveRelease(ExeFileArchive* archive);
// Releases the caller's reference once it is the last and nothing is in flight, so that the store has closed its
// file and left the open set on return (a later open of the path makes a new store); waits at most about
// timeoutMs, then releases all the same and answers false.
bool ExeFileArchiveReleaseClosed(ExeFileArchive* archive, unsigned timeoutMs);

bool ExeFileExists(ExeFileArchive* archive, uint32_t fileId, unsigned stream);
// FILE_OPEN_READ starts reading the stream; *opened (0 on entry) tells whether it was opened and must be closed.
bool ExeFileOpen(ExeFileArchive* archive, uint32_t fileId, unsigned stream, unsigned flags, unsigned* opened);
bool ExeFileIsReady(ExeFileArchive* archive, uint32_t fileId, unsigned stream);
// The open stream's data, locked: give them back with ExeFileBufferRelease. Two zero bytes follow them. A
// damaged stream reads as 0 bytes.
const void* ExeFileRead(ExeFileArchive* archive, uint32_t fileId, unsigned stream, unsigned* bytes);
void ExeFileBufferRelease(const void* data);
// The data as UTF-16 with a byte-order mark; may replace the buffer (the given data are then released).
const void* ExeFileBufferToText(const void* data, unsigned bytes, unsigned* textBytes);
// Stores one stream, compressed when that saves at least 8 bytes. *opened as for ExeFileOpen.
unsigned ExeFileWrite(ExeFileArchive* archive, uint32_t fileId, unsigned stream, const void* data, unsigned bytes,
                      unsigned flags, unsigned* opened);
void ExeFileClose(ExeFileArchive* archive, uint32_t fileId, unsigned stream, unsigned* opened);
bool ExeFileLink(ExeFileArchive* archive, uint32_t linkId, uint32_t existingId);
bool ExeFileDelete(ExeFileArchive* archive, uint32_t fileId);
bool ExeFileGetLinkRange(ExeFileArchive* archive, uint32_t fileId, uint32_t* lowest, uint32_t* highest);
void ExeFileSetAutoCommit(ExeFileArchive* archive, bool autoCommit);
// True once a write to the archive failed (a full disk): what was written since is not kept.
bool ExeFileWriteFailed(ExeFileArchive* archive);
void ExeFileEnumIds(ExeFileArchive* archive, TArray<FileRecord>* records);

// Returns false to cancel.
using ExeFileCopyProgressProc = bool (*)(void* progressObject, uint64_t done, uint64_t total);
// Merges the listed streams of the source into the destination, keeping their links; streams the destination
// already holds under the same lowest id are skipped. Reorders the records. A cancelled copy leaves what was
// copied committed (groups not yet relinked stay under their temporary ids, the highest id + 0x80000000).
void ExeFileCopyFiles(ExeFileArchive* source, ExeFileArchive* destination, TArray<FileRecord>* records,
                      ExeFileCopyProgressProc progress, void* progressObject, bool* canceled);

// Loose files, named by a full canonical path: read whole at opening, written whole, writes and flushes of one
// file carried out one at a time in order.
struct ExeFileLoose;
// Null with *error set on failure (5 when the path is open as an archive or without the write access asked).
ExeFileLoose* ExeFileOpenStandalone(const char16_t* path, unsigned flags, unsigned* error);
bool ExeFileIsReadyStandalone(ExeFileLoose* store);
// The locked data (waiting for the read): give them back with ExeFileBufferRelease.
const void* ExeFileReadStandalone(ExeFileLoose* store, unsigned* bytes);
uint64_t ExeFileGetTimeStandalone(ExeFileLoose* store);
// Replaces the whole content; with cutFlag the file ends up exactly that long, else it is cut at the last close.
unsigned ExeFileWriteStandalone(ExeFileLoose* store, const void* data, unsigned bytes, bool cutFlag);
void ExeFileCloseStandalone(ExeFileLoose* store);
// False with *error 5 when the path is open here, 4 when the deletion failed.
bool ExeFileDeleteStandalone(const char16_t* path, unsigned* error);
