// The non-blocking loader: one shared worker thread, "SME thread for SME_NONBLOCKING", completes the opens asked
// for with mode 0x10000 in the order they were asked. The caller has the sound at once, in open state 1; the
// worker opens into it, leaves open state 0 or 2 and calls the extra information's completion operation.
#pragma once
#include <cstdint>

#include "SmeResult.h"
#include "SmeSound.h"

class SmeSystem;

// Queues an open into `sound` (name or data as given to the create) and wakes the worker, made on first need.
// No memory: 42.
SmeResult SmeLoaderRequest(SmeSystem* system, SmeSound* sound, const void* nameOrData, uint32_t mode,
                           const SmeSoundExInfo* exInfo);
// Ends the worker after the request it runs; requests still queued are completed with 33 first.
void SmeLoaderShutdown();
