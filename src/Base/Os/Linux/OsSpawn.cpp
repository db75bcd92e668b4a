#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "Base/Os/OsSpawn.h"
#include "Base/Rtl/Error.h"

extern char** environ;

namespace {

void ClosePipes(int (*pipes)[2], unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        close(pipes[i][0]);
        close(pipes[i][1]);
    }
}

// Blocked and ignored signals start out normal in the child; a group of its own when asked.
void InitAttributes(posix_spawnattr_t* attr, unsigned flags) {
    posix_spawnattr_init(attr);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(attr, &signals);
    const int kNormal[] = {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD};
    for (int sig : kNormal)
        sigaddset(&signals, sig);
    posix_spawnattr_setsigdefault(attr, &signals);
    short spawnFlags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (flags & OS_SPAWN_GROUP) {
        spawnFlags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(attr, 0);
    }
    posix_spawnattr_setflags(attr, spawnFlags);
}

} // namespace

int OsSpawnPiped(const char* const* argv, unsigned flags, OsChild* child) {
    ASSERT(argv && argv[0]);
    ASSERT(child);
    // Close-on-exec, so that a program started by another thread meanwhile holds no end of them.
    int pipes[3][2];
    for (unsigned i = 0; i < 3; ++i) {
        if (pipe2(pipes[i], O_CLOEXEC)) {
            int error = errno;
            ClosePipes(pipes, i);
            return error;
        }
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipes[0][0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipes[1][1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipes[2][1], STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    posix_spawnattr_t attr;
    InitAttributes(&attr, flags);
    pid_t pid = 0;
    int error = posix_spawnp(&pid, argv[0], &actions, &attr, const_cast<char* const*>(argv), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    close(pipes[0][0]);
    close(pipes[1][1]);
    close(pipes[2][1]);
    if (error) {
        close(pipes[0][1]);
        close(pipes[1][0]);
        close(pipes[2][0]);
        return error;
    }
    *child = {pid, pipes[0][1], pipes[1][0], pipes[2][0]};
    return 0;
}

int OsSpawnDetached(const char* const* argv) {
    ASSERT(argv && argv[0]);
    pid_t child = fork();
    if (child < 0) return errno;
    if (!child) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
        posix_spawnattr_t attr;
        InitAttributes(&attr, 0);
        pid_t grandchild;
        _exit(posix_spawnp(&grandchild, argv[0], &actions, &attr, const_cast<char* const*>(argv), environ));
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return errno;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : ECHILD;
}
