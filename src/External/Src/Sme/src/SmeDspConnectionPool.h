// The connections of one system, handed out from blocks allocated in advance so that linking units does not
// allocate in the common case. The pool only grows, a whole block at a time; a freed connection is the next one
// given. The request lock guards it.
#pragma once
#include "SmeDspConnection.h"

class SmeSystem;

constexpr int SME_DSP_POOL_BLOCKS = 128;

class SmeDspConnectionPool {
public:
    // Blocks hold the requested count rounded up past a multiple of 128 (0 gives 128, 128 gives 256).
    SmeResult Init(SmeSystem* owner, int count, int maxOutputChannels, int maxInputChannels);
    // With `lock` the system's request lock is held. 33 when every block slot is used.
    SmeResult Alloc(SmeDspConnection** connection, bool lock);
    // Unlinks the connection from both units and puts it first on the free list.
    SmeResult Free(SmeDspConnection* connection, bool lock);
    SmeResult Close();

    struct Block {
        void* memory; // records, 16-byte aligned inside
        float* levels;
    };
    Block blocks[SME_DSP_POOL_BLOCKS] = {};
    int blockSize = 0;
    int maxOutputChannels = 0;
    int maxInputChannels = 0;
    int usedCount = 0;
    SmeListNode freeList;
    SmeListNode usedList;
    SmeSystem* system = nullptr;

private:
    SmeResult AddBlock(int slot);
};
