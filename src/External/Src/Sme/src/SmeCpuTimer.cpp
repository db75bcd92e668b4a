/*
 * Counts busy time from Start to Stop, less the paused stretches, and divides it by the smoothed
 * time between stops.
 */
#include "SmeCpuTimer.h"
#include "SmeOs.h"

namespace {

uint32_t NowUs() {
    uint32_t us = 0;
    SmeOsTimeGetUs(&us);
    return us;
}

} // namespace

void SmeCpuTimer::Start() {
    startUs = NowUs();
    running = true;
}

void SmeCpuTimer::Pause(bool paused) {
    if (!running) return;
    if (paused) {
        if (pauseNesting++ == 0) pauseStartUs = NowUs();
    } else if (pauseNesting > 0 && --pauseNesting == 0) {
        excludedUs += NowUs() - pauseStartUs;
    }
}

void SmeCpuTimer::Stop(float percent) {
    const uint32_t now = NowUs();
    const float a = percent * 0.01f;
    // Differences of the wrapping clock, read as signed so that a clock that went back counts as nothing.
    const int32_t sinceStop = (int32_t)(now - lastStopUs);
    // Both sums decay by a and so grow by 1 / (1 - a). At percent 50, with stops 1000 us apart and
    // 250 us busy, period settles at 2000, usage at 50 and displayed at 25.
    period = (float)(sinceStop > 0 ? sinceStop : 0) + a * period;
    const int32_t busy = (int32_t)(now - excludedUs - startUs);
    if ((int32_t)(now - startUs) > 0 && period > 0)
        usage = a * usage + (float)(busy > 0 ? busy : 0) * 100.0f / (period * (1.0f - a));
    else
        usage = a * usage;
    displayed.store((1.0f - a) * usage);
    lastStopUs = now;
    excludedUs = 0;
    pauseNesting = 0;
    running = false;
}
