// Composite character models.
// FIXME: composites are not built yet; their calls are recorded in the call log.
#pragma once
#include <cstdint>

template <typename T> class TArray;

void CompositeInitialize(); // before the network client starts
void CompositeShutdown();
void CompositeRefreshItem(unsigned itemId); // the item's look changed
// Adds every content file the composite's model needs.
void CompositeEnumManifestFiles(unsigned compositeId, TArray<uint32_t>* files);
