// Lends channels their speaker-level matrices: one entry per system channel, each holding at most one block,
// and blocks are kept for reuse so that starting a channel does not allocate in the steady state.
#pragma once
#include "SmeResult.h"

class SmeSystem;

class SmeSpeakerLevelsPool {
public:
    SmeSpeakerLevelsPool() = default;
    SmeSpeakerLevelsPool(const SmeSpeakerLevelsPool&) = delete;
    SmeSpeakerLevelsPool& operator=(const SmeSpeakerLevelsPool&) = delete;

    // A zero-filled block of (matrix rows) × (maximum input channels) floats; 42 when none can be had.
    SmeResult Allocate(float** block);
    // An unknown block is ignored.
    void Free(float* block);
    // Frees every block and the entries, at system close.
    void ReleaseAll();
    // Rows of a matrix: one per output channel; Pro Logic keeps the six speakers it folds into two.
    int Rows() const;

    SmeSystem* system = nullptr;

private:
    struct Entry {
        bool inUse;
        float* block;
    };
    Entry* m_entries = nullptr;
    int m_count = 0;
};
