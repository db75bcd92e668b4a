#include "Support/Xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

std::string XvfbStart(const char* xvfb, pid_t* server, const char* screen) {
    for (unsigned attempt = 0; attempt < 20; ++attempt) {
        std::string display = ":" + std::to_string(90 + (getpid() + attempt * 7) % 400);
        int fds[2];
        if (pipe2(fds, O_CLOEXEC)) return "";
        // The server keeps no descriptor of ours but its pipe end as 3, so it never holds a test pipe open.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addclosefrom_np(&actions, 4);
        const char* argv[] = {xvfb, display.c_str(), "-displayfd", "3",   "-screen",
                              "0",  screen,          "-nolisten",  "tcp", nullptr};
        int failed = posix_spawn(server, xvfb, &actions, nullptr, (char* const*)argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (failed) {
            close(fds[0]);
            return "";
        }
        // The server writes the number when it is ready; a taken display ends it, which closes the pipe.
        std::string number;
        pollfd wait = {fds[0], POLLIN, 0};
        char ch;
        while (poll(&wait, 1, 30000) > 0 && read(fds[0], &ch, 1) == 1 && ch != '\n')
            number += ch;
        close(fds[0]);
        if (!number.empty()) return ":" + number;
        XvfbStop(*server);
    }
    return "";
}

void XvfbStop(pid_t server) {
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
}
