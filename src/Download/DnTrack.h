// Download progress tracking: the file client's counters, measured from the start of tracking, turned into one
// figure in 4096 steps that never goes back, a transfer rate and a phase. Times are real: the update splash blocks
// its event context, whose virtual clock stands still meanwhile.
#pragma once
#include <cstdint>

struct FileCliProgress;

constexpr unsigned DN_TRACK_STEPS = 4096;

enum : unsigned {
    DN_PHASE_IDLE = 0, // not started, or everything counted but the last step not reached
    DN_PHASE_DOWNLOADING = 2,
    DN_PHASE_EXPANDING = 3,
    DN_PHASE_COMPLETE = 4, // also when downloads are disabled
    DN_PHASE_NO_SERVER = 5,
};

struct DnTrackDetail {
    uint32_t stamp; // changes whenever anything shown changes
    unsigned percent;
    unsigned steps;
    unsigned phase;
    unsigned bytes;          // received since the start
    unsigned rate;           // bytes per second
    unsigned filesRemaining; // 0xFFFFFFFF while unknown
};

// Archive auto-commit stays off while tracking. hold: frozen until a tracked request releases it.
void DnTrackStart(bool hold, bool loadingScreen);
void DnTrackStop();
void DnTrackReleaseHold();
bool ITrackIsLoadingScreenActive();
// state: the file client's state that came with the progress.
unsigned DnTrackGetBytes(unsigned state, const FileCliProgress& progress);
unsigned DnTrackGetStep(const FileCliProgress& progress);
void DnTrackGetDetail(unsigned state, const FileCliProgress& progress, DnTrackDetail* detail);
