// Standard reflected CRC-32 (polynomial 0xEDB88320), continued from a previous value; a new sum starts at 0.
#pragma once
#include <cstddef>

unsigned Crc32(unsigned previous, const void* data, size_t bytes);
