// Archive file stream internals: OS file nodes, the archive store, open streams and file buffers.
#pragma once
#include <atomic>

#include "Base/Os/Linux/Exe/ExeIo.h"
#include "Base/Os/OsLock.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/Hash.h"

// Every operation of this layer, of loose files and every completion they get runs under it.
extern CCritSect ExeFileLock;

enum : unsigned {
    OP_READY = 0,
    OP_READING = 1,
    OP_WRITING = 2,
};
enum : unsigned {
    EXE_FILE_KIND_LOOSE = 0,
    EXE_FILE_KIND_ARCHIVE = 1,
};

struct ExeFileStream;

// One allocation: this head, the data, two zero bytes.
struct FileBuffer {
    std::atomic<unsigned> refs;
    bool corrupt;
    bool ioFailed;
    uint32_t expectedCrc; // compared when a read completes; 0 none
    unsigned trailerBytes;
    NtFile* conn;
    unsigned ioId;
    unsigned ioBytes;
    unsigned lockCount;
    ExeFileStream* heldStream; // kept alive by the operation in flight
    ExeFileArchive* heldArchive;
    ExeFileArchive* notifyOwner; // gets the completion first
    unsigned totalBytes;
    unsigned op;
};
// The data follow the head at this offset, so a data pointer finds its buffer.
constexpr unsigned FILE_BUFFER_HEAD_BYTES = (sizeof(FileBuffer) + 15) & ~15u;
inline uint8_t* BufferData(FileBuffer* buffer) {
    return (uint8_t*)buffer + FILE_BUFFER_HEAD_BYTES;
}

// The part of every OS file this layer opens. The path is the open-file table's key (second word).
struct ExeFileNode {
    uint64_t size;
    char16_t* path;
    NtFile* conn;
    unsigned openError; // FILE_SUCCESS with write access, else why write access was refused
    uint64_t writeTime;
    unsigned kind;
    std::atomic<unsigned> refs;
    THashLink<ExeFileNode> link;
};

// One open stream of an archived file, keyed by its entry index.
struct ExeFileStream {
    uint32_t uniqueId; // first word: the stream set's key
    std::atomic<unsigned> refs;
    bool inSet;
    ExeFileArchive* archive; // one reference held
    uint32_t fileId;
    uint8_t stream;
    FileBuffer* buffer; // one reference held
    THashLink<ExeFileStream> link;
};

struct ExeFileArchive : ExeFileNode {
    ExeFileStream* activeStream; // the stream whose buffer the container's current call concerns
    ExeArchive* archiveMgr;
    ExeFileProgressProc progress;
    bool writable;
    bool changed; // a file was written, linked or deleted through it
    THashTableDeclare<ExeFileStream, &ExeFileStream::link> streams;
    unsigned ioCount; // flushes and markers in flight; above 0 the store holds a reference on itself
};

namespace IExeFile {

// Nodes and stores (ExeFile.cpp).
void NodeAddRef(ExeFileNode* node);
void ArchiveRelease(ExeFileArchive* archive);

// Buffers (ExeFileBuffer.cpp).
FileBuffer* BufferCreate(unsigned bytes);
FileBuffer* BufferFromData(const void* data);
// No data, still followed by two zero bytes.
void BufferEmpty(FileBuffer* buffer);
void BufferAddRef(FileBuffer* buffer);
void BufferRelease(FileBuffer* buffer);
void BufferLock(FileBuffer* buffer);
void BufferUnlock(FileBuffer* buffer);
// Starts an asynchronous transfer that keeps the held owner alive until it completes.
void BufferRead(FileBuffer* buffer, ExeFileStream* heldStream, NtFile* conn, uint64_t offset, unsigned bytes);
// Completes the read here, checks included, when its bytes are already in memory; false when it was not tried
// or would wait (nothing changed then).
bool BufferReadCached(FileBuffer* buffer, NtFile* conn, uint64_t offset, unsigned bytes);
void BufferWrite(FileBuffer* buffer, ExeFileStream* heldStream, ExeFileArchive* heldArchive, NtFile* conn,
                 uint64_t offset, unsigned bytes);
void BufferComplete(FileBuffer* buffer, unsigned code, unsigned error);
// Bytes of buffer reads and writes queued and not completed.
// Also called ExeFileBytesInFlight.
uint64_t BytesInFlight();
// While a limit is set (merging archives), waits outside the lock until fewer bytes than it are in flight.
// Also called ExeFileThrottle.
void SetThrottle(uint64_t limit);
// Also called ExeFileWaitThrottle.
void WaitThrottle();

// Streams (ExeFileStream.cpp).
void StreamAddRef(ExeFileStream* stream);
void StreamRelease(ExeFileStream* stream);
// The open stream of an entry index, or null; adding puts a stream with its entry index into the set.
ExeFileStream* StreamFind(ExeFileArchive* archive, unsigned index);
void StreamAdd(ExeFileArchive* archive, ExeFileStream* stream, unsigned index);
// Opens a stream for reading and starts its read; false when the archive has no such stream.
bool OpenForReading(ExeFileArchive* archive, uint32_t fileId, unsigned stream);
// Stores the buffer's bytes (trailer included) as the stream's data; the stream takes the buffer's reference.
void WriteStored(ExeFileArchive* archive, uint32_t fileId, unsigned stream, FileBuffer* buffer, unsigned* opened);
// Before the id goes: when it is the last id of its data, the objects of those streams leave the set. A transfer
// may keep such an object alive while its entry index already serves a new stream, which must not find it.
void StreamsForgetLastId(ExeFileArchive* archive, uint32_t fileId);

} // namespace IExeFile

// One queued operation of a loose file: a write of the buffer, or (no buffer) a flush cutting the file at offset.
struct LooseQueueEntry {
    uint64_t offset;
    unsigned bytes;
    bool flushBeforeIssue;
    FileBuffer* buffer; // one reference held
};

// The store behind a loose file: its whole content in one buffer, its writes and flushes issued one at a time.
struct ExeFileLoose : ExeFileNode {
    FileBuffer* buffer; // none before the first read or write
    unsigned flushCount;
    unsigned writeCount;
    unsigned ioCount;              // above 0 the store holds one reference on itself
    TArray<LooseQueueEntry> queue; // first in, first out; not empty the store holds one reference on itself
    uint64_t extent;
    uint64_t logicalSize;
};

namespace IExeFile {

// The table of open OS files, shared by archives and loose files.
ExeFileNode* FindNode(const char16_t* path);
void NodeAdd(ExeFileNode* node);
void NodeRemove(ExeFileNode* node);

} // namespace IExeFile
