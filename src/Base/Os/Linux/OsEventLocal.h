// The event object, for the OS layer's own waits.
#pragma once

constexpr unsigned OS_EVENT_WAIT_MAX = 8;

struct OsEvent {
    int fd; // an eventfd: poll sees it set
    bool manualReset;
};
