/*
 * Turns the file client's running counters into a step figure, a transfer rate and a phase,
 * measured against a baseline held in one shared state. DnTrackStart takes the baseline and
 * empties the history; a poll through DnTrackGetDetail then calls DnTrackGetStep for the figure
 * and Rate for the speed. Both write to the state, so a poll is no pure read: what it returns
 * depends on the polls before it.
 */
#include "Download/DnTrack.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Time.h"
#include "Download/DnArchive.h"
#include "Download/Download.h"
#include "Net/FileCli/FileCli.h"

namespace {

constexpr unsigned TRACK_HOLD = 0x1;
constexpr unsigned TRACK_LOADING_SCREEN = 0x2;
constexpr uint32_t TRACK_DEFAULT_FILE_BYTES = 15360; // a file's guess until 32 files have come
constexpr uint32_t TRACK_BLEND_FILES = 32;
constexpr uint32_t TRACK_FILE_OVERHEAD = 131072; // what the files still to come add beyond their guess
constexpr unsigned TRACK_BLOAT_MS = 10;          // expansions faster than this count as known
constexpr unsigned TRACK_COMMIT_MS = 5000;
constexpr unsigned TRACK_RING = 8;

struct Sample {
    uint32_t bytes;
    unsigned ms;
};

struct State {
    FileCliProgress start;
    unsigned flags;
    uint32_t step;
    uint32_t accounted;
    uint32_t lastBloat;
    unsigned lastMs;
    uint32_t bloatCredit;
    Sample ring[TRACK_RING];
    unsigned head;
    unsigned next;
    unsigned lastCommitMs;
};
State s;

// The rate from the samples, lowered while nothing has come for longer than twice the usual interval.
unsigned Rate(uint32_t bytes, unsigned now) {
    if (bytes > s.ring[s.head].bytes) {
        s.head = s.next;
        s.next = (s.next + 1) % TRACK_RING;
        s.ring[s.head] = {bytes, now};
    }
    uint64_t byteSum = 0;
    uint64_t timeSum = 0;
    unsigned count = 0;
    // Once the ring is full, next is the oldest slot, so eight samples give seven intervals. A
    // single sample gives none, and the rate stays 0.
    for (unsigned i = s.next; i != s.head; i = (i + 1) % TRACK_RING) {
        if (!s.ring[i].bytes) continue;
        const Sample& following = s.ring[(i + 1) % TRACK_RING];
        byteSum += following.bytes - s.ring[i].bytes;
        timeSum += following.ms - s.ring[i].ms;
        ++count;
    }
    if (count) {
        uint64_t twice = 2 * timeSum / count;
        uint64_t quiet = now - s.ring[s.head].ms;
        // Samples of 1000 bytes at 100 ms and 3000 at 600 give 2000 bytes in 500 ms, a rate of
        // 4000. At 2100 the quiet time is 1500, which is 500 over twice the interval, and the rate
        // falls to 2000.
        if (quiet > twice) timeSum += quiet - twice;
    }
    return timeSum ? (unsigned)((byteSum * 1000 + timeSum / 2) / timeSum) : 0;
}

} // namespace

void DnTrackStart(bool hold, bool loadingScreen) {
    DnArchiveSetAutoCommit(false);
    s.flags = (hold ? TRACK_HOLD : 0) | (loadingScreen ? TRACK_LOADING_SCREEN : 0);
    FileCliPump();
    FileCliGetProgress(&s.start);
    unsigned now = TimeGetMsReal();
    s.lastBloat = s.start.bloatIndex;
    s.lastMs = now;
    s.bloatCredit = s.accounted = s.step = 0;
    s.lastCommitMs = now;
    for (Sample& sample : s.ring)
        sample = {};
    s.head = TRACK_RING - 1;
    s.next = 0;
}

void DnTrackStop() {
    DnArchiveSetAutoCommit(true);
    s.flags = 0;
}

void DnTrackReleaseHold() {
    s.flags &= ~TRACK_HOLD;
}

bool ITrackIsLoadingScreenActive() {
    return (s.flags & TRACK_LOADING_SCREEN) != 0;
}

unsigned DnTrackGetBytes(unsigned state, const FileCliProgress& progress) {
    return state == FC_STATE_CURRENT || state == FC_STATE_DONE ? progress.totalReceived - s.start.totalReceived : 0;
}

unsigned DnTrackGetStep(const FileCliProgress& p) {
    // Held or busy calls leave lastMs and lastBloat alone too, so the next full call measures the
    // whole gap at once.
    if ((s.flags & TRACK_HOLD) || p.busy) return s.step;
    if (p.bloatIndex == p.indexTotal) return s.step = DN_TRACK_STEPS;
    uint32_t files = (p.downloadIndex - s.start.downloadIndex) - (p.skipped - s.start.skipped);
    uint32_t bytes = p.totalReceived - s.start.totalReceived;
    uint32_t average = TRACK_DEFAULT_FILE_BYTES;
    if (files) {
        average = (bytes - p.received) / files;
        // With 8 files averaging 20000 bytes: (20000 * 8 + 15360 * 24) >> 5 = 16520.
        if (files < TRACK_BLEND_FILES)
            average = (average * files + TRACK_DEFAULT_FILE_BYTES * (TRACK_BLEND_FILES - files)) >> 5;
    }
    uint32_t inTransfer = p.downloadIndex != p.indexTotal && p.expected ? 1 : 0;
    ASSERT(p.downloadIndex + inTransfer <= p.indexTotal);
    uint32_t left = p.indexTotal - inTransfer - p.downloadIndex;
    uint32_t remaining = left * average + (left ? TRACK_FILE_OVERHEAD : 0) - p.received + p.expected;

    unsigned now = TimeGetMsReal();
    uint32_t expected = (now - s.lastMs) / TRACK_BLOAT_MS;
    uint32_t expanded = p.bloatIndex - s.lastBloat;
    // 50 expansions in 200 ms, with 20 expected, add 30 to the credit. It is taken off both sides
    // of the fraction below, so that quick files do not lift the cap.
    if (expanded > expected) s.bloatCredit += expanded - expected;
    s.lastBloat = p.bloatIndex;
    s.lastMs = now;

    uint32_t divisor = p.indexTotal - s.bloatCredit - s.start.bloatIndex;
    uint32_t cap =
        divisor ? ((p.bloatIndex - s.bloatCredit - s.start.bloatIndex + 1) * DN_TRACK_STEPS + divisor / 2) / divisor
                : DN_TRACK_STEPS;
    // A step costs an equal share, rounded up, of the bytes not yet accounted for and those still
    // to come. With 105 bytes here and 40845 ahead at step 0, a share is 10: if the cap allows,
    // ten steps are taken and 5 bytes wait. Stopping at 4095 keeps the divisor above 0 and leaves
    // the last step to the early return above, once the expansions have reached the total.
    while (s.step != DN_TRACK_STEPS - 1) {
        uint32_t available = bytes - s.accounted;
        uint32_t share = (available + remaining + (DN_TRACK_STEPS - 2) - s.step) / (DN_TRACK_STEPS - 1 - s.step);
        if (available < share || s.step >= cap) break;
        s.accounted += share;
        ++s.step;
    }
    return s.step;
}

void DnTrackGetDetail(unsigned state, const FileCliProgress& p, DnTrackDetail* d) {
    *d = {};
    d->filesRemaining = 0xFFFFFFFF;
    bool hold = (s.flags & TRACK_HOLD) != 0;
    if (!DownloadIsEnabled()) {
        d->percent = hold ? 0 : 100;
        d->steps = hold ? 0 : DN_TRACK_STEPS;
        d->stamp = d->percent;
        d->phase = DN_PHASE_COMPLETE;
        return;
    }
    unsigned now = TimeGetMsReal();
    if (now - s.lastCommitMs >= TRACK_COMMIT_MS) {
        DnArchiveSetAutoCommit(false);
        s.lastCommitMs = now;
    }
    uint32_t step = DnTrackGetStep(p);
    // Rounded down, so step 4095 still shows 99 and only the last step shows 100.
    d->percent = (step * 100) >> 12;
    d->steps = step;
    uint32_t bytes = p.totalReceived - s.start.totalReceived;
    unsigned rate = Rate(bytes, now);
    switch (state) {
    case FC_STATE_LOOKUP:
    case FC_STATE_KNOWN: d->phase = DN_PHASE_IDLE; break;
    case FC_STATE_CURRENT:
    case FC_STATE_DONE:
        d->bytes = bytes;
        d->rate = rate;
        d->phase = p.downloadIndex != p.indexTotal ? DN_PHASE_DOWNLOADING
                   : p.bloatIndex != p.indexTotal  ? DN_PHASE_EXPANDING
                   : step == DN_TRACK_STEPS        ? DN_PHASE_COMPLETE
                                                   : DN_PHASE_IDLE;
        if (!hold && !p.busy) d->filesRemaining = p.indexTotal - p.bloatIndex;
        break;
    case FC_STATE_NO_SERVER: d->phase = DN_PHASE_NO_SERVER; break;
    default: ASSERT_SWITCH(state);
    }
    // step * 819200 is step * 100 * 8192, so the mask keeps the percent in the top seven bits:
    // step 2048 gives 50 << 25.
    d->stamp = d->phase * 0x400000 + ((step * 819200) & 0xFE000000) + d->bytes + d->rate + d->filesRemaining;
}
