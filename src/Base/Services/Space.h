// Scratch buffers from one shared pool: buffers of up to SPACE_SPARE_LIMIT bytes are kept and reused, so a
// steady pattern of requests soon runs without heap calls. Any thread.
#pragma once
#include <cstdint>

constexpr unsigned SPACE_SPARE_LIMIT = 65536;

// At least bytes (above 0) bytes; with zero set, the first bytes bytes are cleared.
void* SpaceAlloc(unsigned bytes, bool zero);
void SpaceFree(void* buffer); // only a buffer of SpaceAlloc
// Copies count words one by one from the lowest address up, so a destination below the source may overlap it.
void WordCopy(uint32_t* dest, const uint32_t* source, unsigned count);
