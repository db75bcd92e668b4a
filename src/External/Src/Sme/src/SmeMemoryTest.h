// Test hook of the memory pool: another allocator, so that tests can make allocations fail. Not called by the
// engine. null restores the C runtime's.
#pragma once
#include <cstddef>

struct SmeMemAllocator {
    void* (*alloc)(size_t bytes);
    void* (*realloc)(void* block, size_t bytes);
    void (*free)(void* block);
};

#ifdef VANDREL_TEST_HOOKS
void SmeMemSetAllocatorForTest(const SmeMemAllocator* allocator);
#endif
