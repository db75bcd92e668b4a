/*
 * Events built on eventfd: setting one adds to a kernel counter, and a wait polls until some
 * counter is above zero. The wait that reports an auto-reset event also empties it, while a
 * manual-reset event stays set.
 */
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "Base/Os/Linux/OsEventLocal.h"
#include "Base/Rtl/Error.h"

OsEvent* OsEventCreate(bool manualReset) {
    int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return nullptr;
    return new OsEvent{fd, manualReset};
}

void OsEventDestroy(OsEvent* event) {
    if (!event) return;
    close(event->fd);
    delete event;
}

void OsEventSet(OsEvent* event) {
    uint64_t one = 1;
    while (write(event->fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

int OsEventWaitAny(OsEvent* const* events, unsigned count, unsigned ms) {
    pollfd waits[OS_EVENT_WAIT_MAX];
    ASSERT(count <= OS_EVENT_WAIT_MAX);
    for (unsigned i = 0; i < count; ++i)
        waits[i] = {events[i]->fd, POLLIN, 0};
    int ready;
    // An ms of 0xFFFFFFFF becomes -1, which poll takes as no time limit.
    while ((ready = poll(waits, count, (int)ms)) < 0 && errno == EINTR) {
    }
    for (unsigned i = 0; ready > 0 && i < count; ++i) {
        if (!(waits[i].revents & POLLIN)) continue;
        if (!events[i]->manualReset) {
            // One read takes the whole count, so several sets before a wait release it only once.
            uint64_t taken;
            while (read(events[i]->fd, &taken, sizeof taken) < 0 && errno == EINTR) {
            }
        }
        return (int)i;
    }
    return -1;
}
