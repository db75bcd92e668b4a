// Models.
// FIXME: the model system is not built yet; its calls are recorded in the call log.
#pragma once
#include <cstdint>

// Nested switches: +1 for true, -1 for false; in force while above 0.
void ModelSuppressImpostors(bool suppress);
void ModelForceHighDetail(bool force);
// Set: releasing the last model keeps the unused-model cache.
void ModelSetRetainUnused(bool retain);
void ModelShutdown();

// The state of a model expansion kept between two calls.
struct ModelExpandContext;
// Expands a packed model file (archive file id) into the streams beside it; false when a chunk failed. Without
// a context pointer everything happens at once; with one, a model of the second kind returns with the context
// kept, and the caller calls again later with the same bytes until the pointer is null.
bool ModelFileBloat(uint32_t fileId, const void* data, unsigned bytes, ModelExpandContext** context);
