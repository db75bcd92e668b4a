// Chunk files: a 5-byte header {u32 signature "ffqm", u8 type 1 to 8}, then chunks {u32 id, u32 bytes, data}
// back to back, all little-endian. Readers lock chunks and get pointers into the file's bytes; writers fill
// per-chunk buffers and save the whole file into a byte array. Closed with HandleClose.
#pragma once
#include <cstdint>

#include "Base/Rtl/Handle.h"

template <typename T> class TArray;

DECLARE_HANDLE(HRiff);

constexpr uint32_t RIFF_SIGNATURE = 0x6D716666; // the bytes "ffqm"
enum : unsigned {
    RIFF_TYPE_INVALID = 0,
    RIFF_TYPES = 9, // types 1 to 8; each reader checks the one it expects
};
enum : unsigned {
    RIFF_OPEN_NO_COPY = 1, // the caller's bytes are used in place and must outlive the handle
    RIFF_CREATE_WRITE = 2,
    RIFF_CREATE_APPEND = 4, // chunks may be added, not rewritten
};

// Null, with the reason logged, when the bytes are not a chunk file.
HRiff RiffOpen(unsigned flags, unsigned dataBytes, const void* data);
HRiff RiffCreate(unsigned type);
// The type byte of a chunk file, 0 when the data are none.
unsigned RiffGetType(unsigned bytes, const void* data);

// Null and 0 bytes when the chunk is absent or empty; otherwise one read lock is counted.
const void* RiffLockChunk(HRiff riff, uint32_t chunkId, unsigned* bytes);
void RiffUnlockChunk(HRiff riff, uint32_t chunkId);
// The chunk's buffer, emptied and write-locked; the chunk is created when absent, and keeps its place when
// rewritten. Its content becomes the chunk's data at RiffWriteChunkEnd; an empty chunk is not saved.
TArray<uint8_t>* RiffWriteChunkBegin(HRiff riff, uint32_t chunkId);
void RiffWriteChunkEnd(HRiff riff, uint32_t chunkId);
// Appends the saved form of the file to the array.
void RiffSave(HRiff riff, TArray<uint8_t>* array);

// Chunk files kept as files. Null or false, with the reason logged, when the file cannot be had.
HRiff RiffOpenFile(unsigned flags, const char16_t* path);
bool RiffSaveFile(HRiff riff, const char16_t* path);

// The NUL-terminated string at the cursor, which moves past its terminator; null (cursor unchanged) when no
// terminator lies before end.
const char* StrReadNextA(const uint8_t** cursor, const uint8_t* end);
const char16_t* StrReadNext(const uint8_t** cursor, const uint8_t* end);
