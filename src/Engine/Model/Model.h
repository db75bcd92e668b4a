// Models.
// FIXME: model instances, their update and impostors are not built yet; those calls are recorded in the call log.
#pragma once
#include <cstdint>

// Nested switches: +1 for true, -1 for false; in force while above 0.
void ModelSuppressImpostors(bool suppress);
void ModelForceHighDetail(bool force);
// On: model files whose last user went stay cached for a second even when no model instance lives.
void ModelSetKeepFileCache(bool on);
void ModelShutdown();

// The state of a model expansion kept between two calls.
struct ModelExpandContext;
// Expands a packed model file (archive file id) into the streams beside it; false when a chunk failed. Without
// a context pointer everything happens at once; with one, a model of the second kind returns with the context
// kept, and the caller calls again later with the same bytes until the pointer is null.
bool ModelFileBloat(uint32_t fileId, const void* data, unsigned bytes, ModelExpandContext** context);

#ifdef VANDREL_TEST_HOOKS
// Replaces what ModelFileBloat does (null restores the recording seam): tests write the expanded streams.
using ModelFileBloatProc = bool (*)(uint32_t fileId, const void* data, unsigned bytes);
void ModelSetFileBloatForTest(ModelFileBloatProc proc);
#endif
