#include "Support/OwnNetwork.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// Allocates nothing: a forked child of a process with threads may call it.
bool WriteTo(const char* path, const char* text) {
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool written = write(fd, text, strlen(text)) == (ssize_t)strlen(text);
    close(fd);
    return written;
}

} // namespace

bool OwnNetworkEnter() {
    if (unshare(CLONE_NEWNET)) {
        // Without the privilege, a user namespace of its own grants it over the new network.
        uid_t uid = getuid();
        gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET)) return false;
        char map[64];
        WriteTo("/proc/self/setgroups", "deny");
        snprintf(map, sizeof map, "%u %u 1", (unsigned)uid, (unsigned)uid);
        WriteTo("/proc/self/uid_map", map);
        snprintf(map, sizeof map, "%u %u 1", (unsigned)gid, (unsigned)gid);
        WriteTo("/proc/self/gid_map", map);
    }
    // A new network's loopback starts down.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq request = {};
    strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = !ioctl(fd, SIOCGIFFLAGS, &request);
    request.ifr_flags |= IFF_UP;
    up = up && !ioctl(fd, SIOCSIFFLAGS, &request);
    close(fd);
    return up;
}

bool OwnNetworkAvailable() {
    pid_t child = fork();
    if (child < 0) return false;
    if (!child) _exit(OwnNetworkEnter() ? 0 : 1);
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && !WEXITSTATUS(status);
}
