// The program's 32-bit byte hash: seed 0x325D1EAE, one table step per byte; the dword form keys hash tables.
#pragma once
#include <cstdint>

// Also the table of the dictionary coder's rolling hash.
extern const uint32_t HASH_BYTE_TABLE[256];

// Writes the hash to *hash and returns it; no bytes give the seed.
unsigned HashBytes(unsigned* hash, const void* data, unsigned bytes);
// The four bytes of the key in memory order.
unsigned HashDword(const uint32_t* key);
