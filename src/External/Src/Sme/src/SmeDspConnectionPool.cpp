/*
 * Hands out connections from blocks that pair an array of records with one array of levels. Init
 * clears the pool and adds the first block; Alloc moves a record from the free list to the used
 * list, adding a block when none is free, and Free moves it back. Records never move in memory, so
 * a pointer from Alloc holds until Close.
 */
#include <new>

#include "SmeDspConnectionPool.h"
#include "SmeMemory.h"
#include "SmeSystem.h"

namespace {

// What AssignRows takes of each record: target, current and step rows.
int RowsOf(int maxOutputChannels) {
    return maxOutputChannels > 2 ? maxOutputChannels : 2;
}

int ColumnsOf(int maxOutputChannels, int maxInputChannels) {
    int rows = RowsOf(maxOutputChannels);
    return maxInputChannels > rows ? maxInputChannels : rows;
}

// Rounds the address up to a multiple of 16. The shift is at most 15 bytes, which the 16 extra
// bytes AddBlock asks for cover.
SmeDspConnection* Records(const SmeDspConnectionPool::Block& block) {
    return (SmeDspConnection*)(((uintptr_t)block.memory + 15) & ~(uintptr_t)15);
}

} // namespace

SmeResult SmeDspConnectionPool::Init(SmeSystem* owner, int count, int maxOutput, int maxInput) {
    if (count < 0 || maxOutput < 0 || maxInput < 0) return SME_ERR_INVALID_PARAM;
    // Also sets up both lists as empty, so it must come before AddBlock puts records on the free
    // list.
    Close();
    system = owner;
    blockSize = (int)(((int64_t)count + 128) / 128 * 128);
    maxOutputChannels = maxOutput;
    maxInputChannels = maxInput;
    return AddBlock(0);
}

SmeResult SmeDspConnectionPool::AddBlock(int slot) {
    Block& block = blocks[slot];
    // Rows a connection's pool memory must hold. With fewer than two output channels the rows are still two,
    // and their columns at least two: the level memory is sized from what AssignRows takes.
    size_t levelFloats = (size_t)3 * RowsOf(maxOutputChannels) * ColumnsOf(maxOutputChannels, maxInputChannels);
    block.memory = SME_MEM_ALLOC(sizeof(SmeDspConnection) * (size_t)blockSize + 16);
    // With two outputs and six inputs, each connection needs 3 * 2 * 6 = 36 floats, just what
    // AssignRows takes in the loop below.
    block.levels = (float*)SME_MEM_CALLOC(sizeof(float) * levelFloats * (size_t)blockSize);
    if (!block.memory || !block.levels) {
        SME_MEM_FREE(block.memory);
        SME_MEM_FREE(block.levels);
        // Clearing the slot lets a later Alloc find it empty and try again.
        block = {};
        return SME_ERR_MEMORY;
    }
    SmeDspConnection* records = Records(block);
    float* levels = block.levels;
    for (int i = 0; i < blockSize; ++i) {
        SmeDspConnection* connection = new (&records[i]) SmeDspConnection;
        connection->AssignRows(&levels, RowsOf(maxOutputChannels), maxInputChannels);
        SmeListInit(&connection->poolLink, connection);
        SmeListAddHead(&freeList, &connection->poolLink);
    }
    return SME_OK;
}

SmeResult SmeDspConnectionPool::Alloc(SmeDspConnection** connection, bool lock) {
    if (!connection) return SME_ERR_INVALID_PARAM;
    if (!system) return SME_ERR_UNINITIALIZED;
    SmeCriticalSectionScope scope(lock ? system->requestLock : nullptr);
    if (SmeListIsEmpty(&freeList)) {
        int slot = 0;
        while (slot < SME_DSP_POOL_BLOCKS && blocks[slot].memory)
            ++slot;
        if (slot == SME_DSP_POOL_BLOCKS) return SME_ERR_INTERNAL;
        SmeResult result = AddBlock(slot);
        if (result != SME_OK) return result;
    }
    SmeListNode* node = freeList.next;
    SmeDspConnection* taken = (SmeDspConnection*)node->data;
    // Free removes both links even if the connection was never attached, so they must be valid
    // from here on. Levels, volume and levelsSet are not touched: a reused record still has those
    // of its last use.
    SmeListInit(&taken->inputLink, taken);
    SmeListInit(&taken->outputLink, taken);
    SmeListRemove(node);
    SmeListAddTail(&usedList, node);
    ++usedCount;
    *connection = taken;
    return SME_OK;
}

SmeResult SmeDspConnectionPool::Free(SmeDspConnection* connection, bool lock) {
    if (!connection) return SME_ERR_INVALID_PARAM;
    SmeCriticalSectionScope scope(lock && system ? system->requestLock : nullptr);
    SmeListRemove(&connection->inputLink);
    SmeListRemove(&connection->outputLink);
    connection->input = nullptr;
    connection->output = nullptr;
    SmeListRemove(&connection->poolLink);
    SmeListAddHead(&freeList, &connection->poolLink);
    --usedCount;
    return SME_OK;
}

// Releases connections still in use as well, so no unit may hold one afterwards.
SmeResult SmeDspConnectionPool::Close() {
    for (Block& block : blocks) {
        SME_MEM_FREE(block.memory);
        SME_MEM_FREE(block.levels);
        block = {};
    }
    SmeListInit(&freeList, nullptr);
    SmeListInit(&usedList, nullptr);
    usedCount = 0;
    return SME_OK;
}
