// The bytes the program holds on the heap, for tests that show memory is freed or kept.
#pragma once
#include <malloc.h>

#include <cstddef>

#include "Support/Sanitizer.h"

#if defined(VANDREL_UNDER_ASAN) || defined(VANDREL_UNDER_TSAN)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

// The sanitizer allocator's own count, exact, under AddressSanitizer or ThreadSanitizer; 0 in a build without a
// sanitizer, so that comparisons hold there trivially.
inline size_t SanitizerHeapBytes() {
#if defined(VANDREL_UNDER_ASAN) || defined(VANDREL_UNDER_TSAN)
    return __sanitizer_get_current_allocated_bytes();
#else
    return 0;
#endif
}

// A count in every build: the sanitizer's, else the C library's, which also holds the blocks its per-thread
// caches keep, so only a change far above those shows in it. (The C library's count reads 0 under a sanitizer,
// whose allocator bypasses it.)
inline size_t HeapBytesInUse() {
#if defined(VANDREL_UNDER_ASAN) || defined(VANDREL_UNDER_TSAN)
    return SanitizerHeapBytes();
#else
    return mallinfo2().uordblks;
#endif
}
