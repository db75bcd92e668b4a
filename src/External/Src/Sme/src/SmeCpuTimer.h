// A CPU timer measures the share of time some work of the engine takes (the update, the mixing, the streaming)
// on the microsecond clock, smoothed over successive runs.
#pragma once
#include <atomic>
#include <cstdint>

struct SmeCpuTimer {
    void Start();
    // Time between a pause and its resume is not counted; pauses nest.
    void Pause(bool paused);
    // Ends a run: `percent` is how much of the earlier figures stays (0: none).
    void Stop(float percent);

    uint32_t startUs = 0;
    uint32_t pauseStartUs = 0;
    uint32_t excludedUs = 0;
    uint32_t lastStopUs = 0;
    int pauseNesting = 0;
    bool running = false;
    float period = 0;
    float usage = 0;
    // Percent of the time between stops; the timed thread writes it while the client reads it.
    std::atomic<float> displayed{0};
};
