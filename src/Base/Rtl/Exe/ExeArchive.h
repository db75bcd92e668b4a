// The engine behind one opened content archive: entry table, directory and free space in memory, new space for
// stream data, and the crash-safe commit order. It does no I/O itself: every read, write, flush and marker goes
// through the owner's procedures, and the owner calls everything here under one lock.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"

constexpr uint32_t FILE_ID_UNUSED = 0;

enum : uint8_t {
    COPY_FLAG_COPY = 1,
    COPY_FLAG_RELINK = 2,
};

// One stream of one group of linked file ids.
struct FileRecord {
    uint64_t offset;
    uint32_t weight; // stored bytes plus trailer bytes; measures copy progress only
    uint8_t stream;
    uint8_t copyFlags; // 0 when enumerated
    uint16_t zero;
    uint32_t lowestId;
    uint32_t highestId;
};

// All take the owner first. The write procedures of a read-only archive are null.
struct ArchiveCallbacks {
    // Queues a flush without truncation; ExeArchiveOnNotify gets NOTIFY_FILE_FLUSH.
    void (*flush)(void* owner);
    // Starts the asynchronous read of the stream being opened into its buffer.
    void (*readIntoStream)(void* owner, uint64_t offset, void* buffer, unsigned bytes);
    // Reads synchronously; false on an I/O error (already logged).
    bool (*read)(void* owner, uint64_t offset, void* buffer, unsigned bytes);
    // Progress of a repair; may be null.
    void (*progress)(void* owner, uint64_t done, uint64_t total);
    // Queues a marker; ExeArchiveOnNotify gets NOTIFY_FILE_MARK once every earlier operation is done.
    void (*notify)(void* owner);
    // Queues a write; the data need to stay valid only for the call, unless they are the opened stream's buffer.
    void (*write)(void* owner, uint64_t offset, const void* data, unsigned bytes);
    // Writes synchronously; false on an I/O error. Only the header of a new or repaired archive.
    bool (*fixedWrite)(void* owner, uint64_t offset, const void* data, unsigned bytes);
};

struct ExeArchive;

// Loads or repairs the archive in a file of fileSize bytes. An empty writable file becomes a new archive. Null
// when the file holds no usable archive: a non-empty file is never overwritten.
ExeArchive* ExeArchiveOpen(uint64_t fileSize, bool writable, const ArchiveCallbacks* callbacks, void* owner);
// Neither commits nor waits. Returns the end of the last block in use; the owner cuts the file there.
uint64_t ExeArchiveClose(ExeArchive* archive);

bool ExeArchiveFindStream(ExeArchive* archive, uint32_t fileId, unsigned stream, unsigned* entryIndex);
bool ExeArchiveGetStreamInfo(ExeArchive* archive, uint32_t fileId, unsigned stream, unsigned* entryIndex,
                             unsigned* bytes, unsigned* extraBytes);
// Gives the entry's crc and starts readIntoStream (offset all ones for an empty stream).
void ExeArchiveReadStream(ExeArchive* archive, unsigned entryIndex, void* buffer, unsigned* crc);
// Stores one stream in free space; data are the stored bytes, the last extraBytes of them the trailer.
unsigned ExeArchiveWriteStream(ExeArchive* archive, uint32_t fileId, unsigned stream, const void* data, unsigned bytes,
                               unsigned extraBytes);
bool ExeArchiveDelete(ExeArchive* archive, uint32_t fileId);
bool ExeArchiveLink(ExeArchive* archive, uint32_t linkId, uint32_t existingId);
bool ExeArchiveGetLinkRange(ExeArchive* archive, uint32_t fileId, uint32_t* lowest, uint32_t* highest);
// Whatever the flag, a dirty archive with no commit in flight commits at once.
void ExeArchiveSetAutoCommit(ExeArchive* archive, bool autoCommit);
void ExeArchiveEnumFiles(ExeArchive* archive, TArray<FileRecord>* records);
// A reader found a bad stream: the next opening repairs the archive.
void ExeArchiveMarkCorrupt(ExeArchive* archive);
// A finished flush or marker advances the commit; a failed write or flush (error not 0) stops all later
// commits, so the file keeps its last committed state.
void ExeArchiveOnNotify(ExeArchive* archive, unsigned code, unsigned error);
// True once a write or flush failed: changes since then live only in memory.
bool ExeArchiveWriteFailed(const ExeArchive* archive);
