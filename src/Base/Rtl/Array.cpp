/*
 * Sizes and moves the storage behind TArray: CalcCapacity picks an element count, then Realloc
 * provides the bytes, in place if possible.
 */
#include "Base/Rtl/Array.h"

unsigned CArrayBase::CalcCapacity(unsigned request, unsigned alloc, unsigned* growthStep) {
    if (!alloc) return request;
    // Wide arithmetic: a result beyond 32 bits saturates and then fails the allocation size check.
    uint64_t r = request;
    uint64_t c = alloc;
    uint64_t s = *growthStep;
    uint64_t result;
    // A first allocation is exact, as is a request of at least twice the capacity and one step.
    if (r >= (s > 2 * c ? s : 2 * c)) {
        result = r;
    } else if (r < s) {
        result = 2 * c > r ? 2 * c : r;
    } else if (r >= c + s) {
        result = (r + s - 1) / s * s;
    } else {
        // Large arrays grow in larger steps: capacity 1024, step 64 and request 1025 double the
        // step to 128 and give 1152.
        if (r >= 16 * s) {
            s *= 2;
            *growthStep = s > 0xFFFFFFFF ? 0xFFFFFFFF : (unsigned)s;
        }
        result = c + s;
    }
    return result > 0xFFFFFFFF ? 0xFFFFFFFF : (unsigned)result;
}

void* CArrayBase::Realloc(void* data, size_t bytes, size_t keepBytes) {
    if (!bytes) {
        MemFree(data);
        return nullptr;
    }
    ASSERT(bytes < MAX_ALLOC);
    if (data) {
        if (void* same = MemRealloc(data, (unsigned)bytes, MEM_IN_PLACE, nullptr, 0)) return same;
    }
    uint8_t* dest = (uint8_t*)MemAlloc((unsigned)bytes, 0, __FILE__, __LINE__);
    if (data) {
        const uint8_t* source = (const uint8_t*)data;
        // When shrinking, only what fits the new block is copied.
        size_t count = keepBytes < bytes ? keepBytes : bytes;
        ASSERT((dest + count <= source) || (source + count <= dest));
        MemCopy(dest, source, count);
        MemFree(data);
    }
    return dest;
}
