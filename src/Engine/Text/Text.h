// Coded texts.
// FIXME: the text system is not built yet; its calls are recorded in the call log.
#pragma once
#include <cstdint>

// The string ids that may not be encoded without a key: one bit per id, set once at start-up.
void TextSetEncryptedMask(unsigned stringCount, const uint8_t* bitmap);
