// Composite character models.
// FIXME: composites are not built yet; their calls are recorded in the call log.
#pragma once

void CompositeInitialize(); // before the network client starts
void CompositeShutdown();
void CompositeRefreshItem(unsigned itemId); // the item's look changed
