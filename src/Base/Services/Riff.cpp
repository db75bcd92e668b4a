/*
 * Reads chunk blocks and keeps the chunk table that reading and writing share. RiffOpen checks the
 * header, then walks the block and records for each id a pointer straight into it, whether it is
 * the handle's copy or the caller's memory. RiffCreate starts an empty table for writing.
 * RiffLockChunk hands out the recorded pointers and counts a read lock, which RiffUnlockChunk
 * gives back. The file's byte count must follow every change to chunk data, because saving sizes
 * its output from it.
 */
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Services/RiffLocal.h"

using namespace IRiff;

IRiff::RiffFile::~RiffFile() {
    while (RiffChunk* chunk = chunks.Head()) {
        chunks.Remove(chunk);
        // The chunk was built by placement new in MemAlloc memory, so its destructor is called by
        // hand, which also releases its write buffer, before the memory is freed.
        chunk->~RiffChunk();
        MemFree(chunk);
    }
    MemFree(copy);
}

RiffFile* IRiff::Get(HRiff riff) {
    RiffFile* object = (RiffFile*)HandleGetObject(riff, HANDLE_KEY_UNCHECKED);
    ASSERT(object);
    return object;
}

RiffFile* IRiff::FileCreate(unsigned type, unsigned flags) {
    RiffFile* riff = new (__FILE__, __LINE__) RiffFile;
    riff->type = type;
    riff->flags = flags;
    riff->bytes = RIFF_HEADER_BYTES;
    riff->copy = nullptr;
    riff->chunks.SetSlotCount(RIFF_CHUNK_SLOTS);
    return riff;
}

HRiff IRiff::HandleMake(RiffFile* riff) {
    return (HRiff)HandleCreate(riff, "HRiff", HANDLE_KEY_UNCHECKED, nullptr, nullptr);
}

RiffChunk* IRiff::ChunkFind(RiffFile* riff, uint32_t chunkId) {
    return riff->chunks.Find(chunkId);
}

RiffChunk* IRiff::ChunkAdd(RiffFile* riff, uint32_t chunkId) {
    RiffChunk* chunk = new (MemAlloc(sizeof(RiffChunk), 0, __FILE__, __LINE__)) RiffChunk{};
    chunk->chunkId = chunkId;
    riff->chunks.Add(chunk, HashDword(&chunkId));
    return chunk;
}

unsigned RiffGetType(unsigned bytes, const void* data) {
    if (bytes < RIFF_HEADER_BYTES) return RIFF_TYPE_INVALID;
    const uint8_t* header = (const uint8_t*)data;
    // A type byte of 0 passes this test but is itself RIFF_TYPE_INVALID, so the result is the
    // same.
    if (ReadLe32(header) != RIFF_SIGNATURE || header[4] >= RIFF_TYPES) return RIFF_TYPE_INVALID;
    return header[4];
}

// A damaged header is content, not a program fault: it is refused and logged.
HRiff RiffOpen(unsigned flags, unsigned dataBytes, const void* data) {
    if (dataBytes < RIFF_HEADER_BYTES) {
        LogMsgA(LOG_TYPE_ERROR, "Riff: %u bytes hold no header", dataBytes);
        return nullptr;
    }
    ASSERT(data);
    const uint8_t* header = (const uint8_t*)data;
    uint32_t signature = ReadLe32(header);
    if (signature != RIFF_SIGNATURE) {
        LogMsgA(LOG_TYPE_ERROR, "Riff: bad signature %08x", signature);
        return nullptr;
    }
    unsigned type = header[4];
    if (type == RIFF_TYPE_INVALID || type >= RIFF_TYPES) {
        LogMsgA(LOG_TYPE_ERROR, "Riff: bad type %u", type);
        return nullptr;
    }

    RiffFile* riff = FileCreate(type, flags);
    const uint8_t* block = header;
    if (!(flags & RIFF_OPEN_NO_COPY)) {
        riff->copy = (uint8_t*)MemDup(data, dataBytes, 0, __FILE__, __LINE__);
        block = riff->copy;
    }
    // A truncated last chunk is dropped without a message.
    for (unsigned offset = RIFF_HEADER_BYTES; dataBytes - offset >= sizeof(ChunkHdr);) {
        uint32_t chunkId = ReadLe32(block + offset);
        uint32_t bytes = ReadLe32(block + offset + 4);
        offset += sizeof(ChunkHdr);
        if (bytes > dataBytes - offset) break;
        if (!bytes) {
            LogMsgA(LOG_TYPE_PERF, "Riff: Discarding zero byte chunk %u", chunkId);
            // The offset is already past the chunk header, and an earlier chunk with the same id
            // stays in force.
            continue;
        }
        RiffChunk* chunk = ChunkFind(riff, chunkId);
        if (!chunk)
            chunk = ChunkAdd(riff, chunkId);
        else
            riff->bytes -= sizeof(ChunkHdr) + chunk->bytes; // a repeated id replaces the earlier chunk
        chunk->data = block + offset;
        chunk->bytes = bytes;
        riff->bytes += sizeof(ChunkHdr) + bytes;
        offset += bytes;
    }
    return HandleMake(riff);
}

HRiff RiffCreate(unsigned type) {
    ASSERT(type != RIFF_TYPE_INVALID && type < RIFF_TYPES);
    return HandleMake(FileCreate(type, RIFF_CREATE_WRITE));
}

const void* RiffLockChunk(HRiff riff, uint32_t chunkId, unsigned* bytes) {
    RiffChunk* chunk = ChunkFind(Get(riff), chunkId);
    if (chunk) ASSERT(!(chunk->flags & CHUNK_FLAG_WRITE_LOCK));
    // No lock is counted on this path, so a null result must not be followed by RiffUnlockChunk.
    if (!chunk || !chunk->bytes) {
        *bytes = 0;
        return nullptr;
    }
    ++chunk->readLock;
    *bytes = chunk->bytes;
    return chunk->data;
}

void RiffUnlockChunk(HRiff riff, uint32_t chunkId) {
    RiffChunk* chunk = ChunkFind(Get(riff), chunkId);
    ASSERT(chunk);
    ASSERT(chunk->readLock);
    ASSERT(!(chunk->flags & CHUNK_FLAG_WRITE_LOCK));
    --chunk->readLock;
}
