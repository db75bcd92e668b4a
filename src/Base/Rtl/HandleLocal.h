#pragma once

namespace IHandle {

// The table's figures, for tests.
unsigned GetChunkCount();
unsigned GetLiveCount();

} // namespace IHandle
