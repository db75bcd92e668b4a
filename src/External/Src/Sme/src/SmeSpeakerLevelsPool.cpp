/*
 * Keeps a table of level blocks that is made at the first request and searched in order: a free
 * block is cleared and lent again, and only when there is none does an empty entry get a new one.
 * Blocks carry no size, so the row count and the maximum input channels must not change until
 * everything is released.
 */
#include <cstring>

#include "SmeMemory.h"
#include "SmeSpeakerLevelsPool.h"
#include "SmeSystem.h"

int SmeSpeakerLevelsPool::Rows() const {
    return system->speakerMode == SME_SPEAKERMODE_PROLOGIC ? 6 : system->outputChannels;
}

SmeResult SmeSpeakerLevelsPool::Allocate(float** block) {
    if (!block) return SME_ERR_INVALID_PARAM;
    *block = nullptr;
    if (!system || system->channelCount <= 0) return SME_ERR_MEMORY;
    const size_t bytes = sizeof(float) * (size_t)Rows() * (size_t)system->maxInputChannels;
    if (!m_entries) {
        // Zeroed memory makes every entry start as not in use and without a block.
        m_entries = (Entry*)SME_MEM_CALLOC(sizeof(Entry) * (size_t)system->channelCount);
        if (!m_entries) return SME_ERR_MEMORY;
        m_count = system->channelCount;
    }
    Entry* empty = nullptr;
    for (int i = 0; i < m_count; ++i) {
        Entry& entry = m_entries[i];
        if (!entry.inUse && entry.block) {
            std::memset(entry.block, 0, bytes);
            entry.inUse = true;
            *block = entry.block;
            return SME_OK;
        }
        if (!entry.block && !empty) empty = &entry;
    }
    // Each channel holds at most one block, so an entry is left unless every channel holds one.
    if (!empty) return SME_ERR_MEMORY;
    empty->block = (float*)SME_MEM_CALLOC(bytes);
    if (!empty->block) return SME_ERR_MEMORY;
    empty->inUse = true;
    *block = empty->block;
    return SME_OK;
}

// Only marks the entry free; the memory stays for the next Allocate.
void SmeSpeakerLevelsPool::Free(float* block) {
    for (int i = 0; i < m_count && block; ++i) {
        if (m_entries[i].block == block) m_entries[i].inUse = false;
    }
}

void SmeSpeakerLevelsPool::ReleaseAll() {
    for (int i = 0; i < m_count; ++i)
        SME_MEM_FREE(m_entries[i].block);
    SME_MEM_FREE(m_entries);
    m_entries = nullptr;
    m_count = 0;
}
