/*
 * Fills chunks through buffers and saves the whole file to an array. RiffWriteChunkBegin takes the
 * chunk's old size off the file's total and hands out its emptied buffer; RiffWriteChunkEnd
 * publishes the buffer as the chunk's data and adds the new size. RiffSave relies on that total to
 * size the array once.
 */
#include "Base/Rtl/Error.h"
#include "Base/Services/RiffLocal.h"

using namespace IRiff;

TArray<uint8_t>* RiffWriteChunkBegin(HRiff riffHandle, uint32_t chunkId) {
    RiffFile* riff = Get(riffHandle);
    ASSERT(riff->flags & (RIFF_CREATE_WRITE | RIFF_CREATE_APPEND));
    RiffChunk* chunk = ChunkFind(riff, chunkId);
    if (!chunk) {
        chunk = ChunkAdd(riff, chunkId);
    } else {
        ASSERT(!(riff->flags & RIFF_CREATE_APPEND));
        ASSERT(!(chunk->flags & CHUNK_FLAG_WRITE_LOCK));
        ASSERT(!chunk->readLock);
        if (chunk->bytes) {
            // Strictly greater, because the 5 header bytes always remain in the total.
            ASSERT(riff->bytes > chunk->bytes + sizeof(ChunkHdr));
            riff->bytes -= chunk->bytes + sizeof(ChunkHdr);
        }
    }
    chunk->flags |= CHUNK_FLAG_WRITE_LOCK;
    chunk->data = nullptr;
    // Until RiffWriteChunkEnd the chunk counts as empty, so a save made in between leaves it out.
    chunk->bytes = 0;
    chunk->writeBuffer.Trunc(0);
    return &chunk->writeBuffer;
}

void RiffWriteChunkEnd(HRiff riffHandle, uint32_t chunkId) {
    RiffFile* riff = Get(riffHandle);
    ASSERT(riff->flags & (RIFF_CREATE_WRITE | RIFF_CREATE_APPEND));
    RiffChunk* chunk = ChunkFind(riff, chunkId);
    ASSERT(chunk);
    ASSERT(chunk->flags & CHUNK_FLAG_WRITE_LOCK);
    chunk->flags &= ~CHUNK_FLAG_WRITE_LOCK;
    // The pointer is taken only now, as the buffer may have moved while it grew.
    chunk->data = chunk->writeBuffer.Ptr();
    chunk->bytes = chunk->writeBuffer.Count();
    if (chunk->bytes) riff->bytes += chunk->bytes + sizeof(ChunkHdr);
}

void RiffSave(HRiff riffHandle, TArray<uint8_t>* array) {
    RiffFile* riff = Get(riffHandle);
    unsigned start = array->Count();
    array->SetCount(start + riff->bytes);
    uint8_t* ptr = array->Ptr() + start;
    uint8_t* term = ptr + riff->bytes;
    WriteLe32(ptr, RIFF_SIGNATURE);
    ptr[4] = (uint8_t)riff->type;
    ptr += RIFF_HEADER_BYTES;
    for (RiffChunk* chunk = riff->chunks.Head(); chunk; chunk = riff->chunks.Next(chunk)) {
        if (!chunk->bytes) continue;
        uint8_t* chunkTerm = ptr + sizeof(ChunkHdr) + chunk->bytes;
        ASSERT(chunkTerm <= term);
        WriteLe32(ptr, chunk->chunkId);
        WriteLe32(ptr + 4, chunk->bytes);
        MemCopy(ptr + sizeof(ChunkHdr), chunk->data, chunk->bytes);
        ptr = chunkTerm;
    }
    // The total and the chunks must agree exactly: one chunk of 10 bytes gives 5 + 8 + 10 = 23.
    ASSERT(ptr == term);
}
