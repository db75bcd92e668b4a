// File buffers: the data of one stream read or written, shared by every reader and locked while a caller holds
// them; an operation in flight keeps its buffer and its owner alive.
#include <new>

#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Exe/ExeFileLocal.h"
#include "Base/Rtl/Log.h"

namespace IExeFile {

// Tracks references on buffers, moves their data to and from disk and checks what was read.
// BufferRead and BufferWrite go through Hold, which takes references and adds to s_bytesInFlight;
// BufferComplete undoes both when the transfer ends. BufferLock pairs with BufferUnlock.
// BufferLock and WaitThrottle leave ExeFileLock while they wait, so a caller must expect shared
// state to have changed when they return.
static uint64_t s_bytesInFlight; // under ExeFileLock
static uint64_t s_throttle;      // 0, or the limit while archives are merged

uint64_t BytesInFlight() {
    return s_bytesInFlight;
}

void SetThrottle(uint64_t limit) {
    s_throttle = limit;
}

// Enter with the lock held once: a single Leave has to free it, or no completion could lower the
// count. The test comes before a transfer is added, so the one let through may pass the limit:
// with 60 MiB of 64 in flight, a 10 MiB read still starts.
void WaitThrottle() {
    for (unsigned round = 0; s_throttle && s_bytesInFlight >= s_throttle; ++round) {
        ExeFileLock.Leave();
        ExeSleep(round ? 1 : 0);
        ExeFileLock.Enter();
    }
}

FileBuffer* BufferCreate(unsigned bytes) {
    ASSERT(bytes <= MAX_ALLOC - FILE_BUFFER_HEAD_BYTES - 2);
    FileBuffer* buffer = new (ALLOC(FILE_BUFFER_HEAD_BYTES + bytes + 2)) FileBuffer{};
    buffer->refs = 1;
    buffer->totalBytes = bytes;
    BufferData(buffer)[bytes] = 0;
    BufferData(buffer)[bytes + 1] = 0;
    return buffer;
}

FileBuffer* BufferFromData(const void* data) {
    ASSERT(data);
    return (FileBuffer*)((uint8_t*)data - FILE_BUFFER_HEAD_BYTES);
}

// The allocation is kept, so data pointers already handed out remain valid. The two extra bytes
// from BufferCreate leave room for the zeros even in a buffer of size 0.
void BufferEmpty(FileBuffer* buffer) {
    buffer->trailerBytes = 0;
    buffer->totalBytes = 0;
    BufferData(buffer)[0] = 0;
    BufferData(buffer)[1] = 0;
}

void BufferAddRef(FileBuffer* buffer) {
    ++buffer->refs;
}

void BufferRelease(FileBuffer* buffer) {
    if (--buffer->refs) return;
    ASSERT(buffer->op == OP_READY && !buffer->lockCount);
    buffer->~FileBuffer();
    FREE(buffer);
}

// Waits, outside the lock, for a read in flight: the caller needs the data.
void BufferLock(FileBuffer* buffer) {
    // All lockers share one reference, taken by the first and dropped by the last BufferUnlock. It
    // is taken before the wait, so the buffer survives while the lock is open.
    if (!buffer->lockCount++) BufferAddRef(buffer);
    while (buffer->op == OP_READING) {
        // Copied under the lock, because BufferComplete clears ioId.
        NtFile* conn = buffer->conn;
        unsigned ioId = buffer->ioId;
        ExeFileLock.Leave();
        IoFileWaitOp(conn, ioId, EXE_INFINITE);
        ExeFileLock.Enter();
    }
}

void BufferUnlock(FileBuffer* buffer) {
    ASSERT(buffer->lockCount);
    if (!--buffer->lockCount) BufferRelease(buffer);
}

static void Hold(FileBuffer* buffer, ExeFileStream* heldStream, ExeFileArchive* heldArchive, NtFile* conn,
                 unsigned bytes) {
    BufferAddRef(buffer);
    buffer->heldStream = heldStream;
    buffer->heldArchive = heldArchive;
    if (heldStream) StreamAddRef(heldStream);
    if (heldArchive) NodeAddRef(heldArchive);
    buffer->conn = conn;
    buffer->ioBytes = bytes;
    s_bytesInFlight += bytes;
}

void BufferRead(FileBuffer* buffer, ExeFileStream* heldStream, NtFile* conn, uint64_t offset, unsigned bytes) {
    ASSERT(buffer->op == OP_READY);
    ASSERT(bytes == buffer->totalBytes);
    Hold(buffer, heldStream, nullptr, conn, bytes);
    buffer->corrupt = false;
    buffer->ioFailed = false;
    buffer->notifyOwner = nullptr;
    buffer->op = OP_READING;
    buffer->ioId = IoFileRead(conn, offset, BufferData(buffer), bytes, IO_FILE_RW_NOTIFY, buffer);
    ASSERT(buffer->ioId);
}

// A read whose checksum fails leaves the buffer empty and marked corrupt.
static void CheckRead(FileBuffer* buffer) {
    if (buffer->expectedCrc && Crc32(0, BufferData(buffer), buffer->totalBytes) != buffer->expectedCrc) {
        buffer->corrupt = true;
        BufferEmpty(buffer);
    }
    buffer->expectedCrc = 0;
}

// Nothing is left in flight, so no reference is taken and no bytes are counted. True also covers
// data that failed the checksum, so the caller must look at corrupt; expectedCrc has to be set
// before the call.
bool BufferReadCached(FileBuffer* buffer, NtFile* conn, uint64_t offset, unsigned bytes) {
    ASSERT(buffer->op == OP_READY);
    ASSERT(bytes == buffer->totalBytes);
    if (!IoFileReadCached(conn, offset, BufferData(buffer), bytes)) return false;
    buffer->corrupt = false;
    buffer->ioFailed = false;
    CheckRead(buffer);
    return true;
}

void BufferWrite(FileBuffer* buffer, ExeFileStream* heldStream, ExeFileArchive* heldArchive, NtFile* conn,
                 uint64_t offset, unsigned bytes) {
    ASSERT(buffer->op == OP_READY);
    ASSERT(bytes <= buffer->totalBytes);
    ASSERT(!buffer->expectedCrc);
    Hold(buffer, heldStream, heldArchive, conn, bytes);
    buffer->notifyOwner = heldStream ? heldStream->archive : heldArchive;
    buffer->op = OP_WRITING;
    buffer->ioId = IoFileWrite(conn, offset, BufferData(buffer), bytes, IO_FILE_RW_NOTIFY, buffer);
    ASSERT(buffer->ioId);
}

void BufferComplete(FileBuffer* buffer, unsigned code, unsigned error) {
    ASSERT((code == NOTIFY_FILE_READ && buffer->op == OP_READING) ||
           (code == NOTIFY_FILE_WRITE && buffer->op == OP_WRITING));
    buffer->op = OP_READY;
    buffer->ioId = 0;
    // ioBytes, not totalBytes: a write may cover only the front of its buffer, such as 100 of 150
    // bytes when a loose file grows.
    s_bytesInFlight -= buffer->ioBytes;
    if (code == NOTIFY_FILE_READ && error) {
        // A disk that fails to read says nothing about the stored data: no repair is scheduled.
        buffer->ioFailed = true;
        BufferEmpty(buffer);
    } else if (code == NOTIFY_FILE_READ) {
        CheckRead(buffer);
    }
    buffer->expectedCrc = 0;
    ExeFileStream* heldStream = buffer->heldStream;
    ExeFileArchive* heldArchive = buffer->heldArchive;
    buffer->heldStream = nullptr;
    buffer->heldArchive = nullptr;
    if (heldStream) StreamRelease(heldStream);
    if (heldArchive) ArchiveRelease(heldArchive);
    // Last, because releasing the stream may drop its reference on this buffer as well.
    BufferRelease(buffer);
}

} // namespace IExeFile
