// Models.
// FIXME: the model system is not built yet; its calls are recorded in the call log.
#pragma once

// Nested switches: +1 for true, -1 for false; in force while above 0.
void ModelSuppressImpostors(bool suppress);
void ModelForceHighDetail(bool force);
// Set: releasing the last model keeps the unused-model cache.
void ModelSetRetainUnused(bool retain);
void ModelShutdown();
