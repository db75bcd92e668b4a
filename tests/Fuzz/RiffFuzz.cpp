// Chunk-file parsing: whatever the bytes, opening never crashes, and a saved file reopens to the same bytes
// with every chunk readable.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Base/Rtl/Array.h"
#include "Base/Services/Riff.h"

static uint32_t Read32(const uint8_t* p) {
    return p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    unsigned bytes = (unsigned)size;
    unsigned type = RiffGetType(bytes, data);
    HRiff riff = RiffOpen(RIFF_OPEN_NO_COPY, bytes, data);
    if (!riff) return 0;
    if (!type) abort(); // opened what is not a chunk file

    TArray<uint8_t> saved;
    RiffSave(riff, &saved);
    HRiff again = RiffOpen(0, saved.Count(), saved.Ptr());
    if (!again) abort();
    TArray<uint8_t> twice;
    RiffSave(again, &twice);
    if (twice.Count() != saved.Count() || memcmp(twice.Ptr(), saved.Ptr(), saved.Count())) abort();

    // The saved form is well formed: walk it and read every chunk back from the first file.
    for (unsigned offset = 5; offset < saved.Count();) {
        if (saved.Count() - offset < 8) abort();
        uint32_t chunkId = Read32(saved.Ptr() + offset);
        uint32_t chunkBytes = Read32(saved.Ptr() + offset + 4);
        offset += 8;
        if (!chunkBytes || chunkBytes > saved.Count() - offset) abort();
        unsigned lockedBytes = 0;
        const void* chunk = RiffLockChunk(riff, chunkId, &lockedBytes);
        if (!chunk || lockedBytes != chunkBytes || memcmp(chunk, saved.Ptr() + offset, chunkBytes)) abort();
        RiffUnlockChunk(riff, chunkId);
        offset += chunkBytes;
    }
    HandleClose(again);
    HandleClose(riff);
    return 0;
}
