// Test hooks of the file client's connections and of the seam that stands for its request bookkeeping.
#pragma once
#include <cstdint>

struct FcSrvIo;

// Null restores the executive's sockets, lookups and timers.
void FcSrvSetIoForTest(const FcSrvIo* io);

// Receives what FcApiOnFileReceived gets (data becomes the sink's) and gives its result; null: the seam only
// records the call, frees the data and accepts.
using FcFileSinkForTest = unsigned (*)(uint32_t fileId, uint32_t crc, unsigned outputBytes, unsigned compressedBytes,
                                       uint8_t* data);
void FcApiSetFileSinkForTest(FcFileSinkForTest sink);
