// The current map and the expansion of downloaded maps.
// FIXME: the map core is not built yet; its calls are recorded in the call log.
#pragma once
#include <cstdint>

template <typename T> class TArray;

// Told of new progress values (0.0 to 1.0); the first argument is null.
using MapProgressProc = void (*)(void* reserved, unsigned user, float progress);

// Expands a downloaded map (archive file id, stripped bytes) and stores the expanded form in stream 1 of its
// archive entry, beside the stripped stream 0. The output array and the callback may be null.
bool MapBloat(uint32_t fileId, unsigned bytes, const void* data, TArray<uint8_t>* output, MapProgressProc callback,
              unsigned user);
// Converts a downloaded terrain texture into its stored tile form.
bool MapBloatTerrainTexture(unsigned bytes, const void* data, TArray<uint8_t>* output);
