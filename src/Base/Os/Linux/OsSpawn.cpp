/*
 * Starts programs through one posix_spawn wrapper and looks after their pipes and their end. A
 * piped child is started first, its streams are then read and closed by the caller, and the wait
 * reaps it and yields its exit code. A detached program goes through a short-lived middle process
 * instead, so the caller has nothing to reap. The start functions return an errno value, 0 meaning
 * success.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "Base/Os/Linux/OsEventLocal.h"
#include "Base/Os/OsSpawn.h"
#include "Base/Rtl/Error.h"

// The child gets the environment as it stands at the time of the start.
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
    // An exec keeps the signal mask and ignored signals, so without these settings the child would
    // inherit ours.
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
        // Group 0 means a new group numbered like the child's pid, which lets OsChildWait signal
        // the child and its descendants in that group together.
        posix_spawnattr_setpgroup(attr, 0);
    }
    posix_spawnattr_setflags(attr, spawnFlags);
}

// Every program is started here: program searched on PATH when it has no '/', with the standard streams from streams
// (null: ours), no other descriptor of ours, and in directory when it is given.
int Spawn(const char* program, const char* const* argv, unsigned flags, const char* directory, const int* streams,
          pid_t* pid) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (streams) {
        posix_spawn_file_actions_adddup2(&actions, streams[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, streams[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, streams[2], STDERR_FILENO);
    }
    // File actions run in the order added: closing from 3 upwards before the dup2 calls would
    // close the pipe ends they copy.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    if (directory && *directory) posix_spawn_file_actions_addchdir_np(&actions, directory);
    posix_spawnattr_t attr;
    InitAttributes(&attr, flags);
    int error = posix_spawnp(pid, program, &actions, &attr, const_cast<char* const*>(argv), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return error;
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
            // Only the i pairs already opened are closed; the error was saved first because close
            // may change errno.
            ClosePipes(pipes, i);
            return error;
        }
    }
    // The child reads from pipe 0 and writes to pipes 1 and 2; the opposite ends go to the caller
    // in child.
    const int streams[3] = {pipes[0][0], pipes[1][1], pipes[2][1]};
    pid_t pid = 0;
    int error = Spawn(argv[0], argv, flags, nullptr, streams, &pid);
    // Our copies of the child's ends must go: while a write end stays open here, reading the
    // child's output never reaches its end.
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

int OsSpawn(const char* program, const char* const* argv, const char* directory, int* pid) {
    ASSERT(program && argv && argv[0]);
    pid_t child = 0;
    int error = Spawn(program, argv, 0, directory, nullptr, &child);
    if (!error && pid) *pid = child;
    return error;
}

// The middle process exits at once, so the program is adopted by init or a subreaper and leaves no
// zombie to the caller. The start error travels back as the exit status: ENOENT, 2, arrives as 2.
int OsSpawnDetached(const char* const* argv) {
    ASSERT(argv && argv[0]);
    pid_t child = fork();
    if (child < 0) return errno;
    if (!child) {
        pid_t grandchild;
        // _exit skips the exit handlers and stream buffers copied from the parent.
        _exit(Spawn(argv[0], argv, 0, nullptr, nullptr, &grandchild));
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return errno;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : ECHILD;
}

// Returns 0 both at the end of the stream and on a read error.
unsigned OsChildRead(int stream, void* buffer, unsigned bytes) {
    ssize_t got;
    while ((got = read(stream, buffer, bytes)) < 0 && errno == EINTR) {
    }
    return got > 0 ? (unsigned)got : 0;
}

void OsChildClose(int stream) {
    close(stream);
}

// Waits for the child's exit or for cancel, and reaps the child in either case. Stopping it
// signals a whole process group, so the child must have been started with OS_SPAWN_GROUP.
unsigned OsChildWait(const OsChild* child, OsEvent* cancel, unsigned graceMs, int* code, int* error) {
    *error = 0;
    unsigned end = OS_CHILD_ENDED;
    int process = (int)syscall(SYS_pidfd_open, child->pid, 0);
    if (process < 0) {
        *error = errno;
        end = OS_CHILD_UNWATCHED;
    } else {
        // A process descriptor turns readable when the process exits. Polling does not consume the
        // cancel event, which stays set.
        pollfd waits[2] = {{process, POLLIN, 0}, {cancel ? cancel->fd : -1, POLLIN, 0}};
        int ready;
        while ((ready = poll(waits, cancel ? 2 : 1, -1)) < 0 && errno == EINTR) {
        }
        // When both are ready, the exit wins: a child that has finished is not reported as
        // cancelled.
        if (ready <= 0)
            end = OS_CHILD_WAIT_FAILED;
        else if (!(waits[0].revents & POLLIN) && (waits[1].revents & POLLIN))
            end = OS_CHILD_CANCELLED;
        if (end != OS_CHILD_ENDED) {
            // Until waitpid below the pid stays reserved, so the signals cannot reach a stranger's
            // group. SIGKILL follows when no exit is seen within graceMs.
            kill(-child->pid, SIGTERM);
            pollfd exited = {process, POLLIN, 0};
            if (poll(&exited, 1, (int)graceMs) <= 0) kill(-child->pid, SIGKILL);
        }
        close(process);
    }
    // A normal exit gives its own status, death by a signal 128 plus its number: SIGKILL, 9, gives
    // 137.
    int status = 0;
    while (waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
    }
    *code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 0;
    return end;
}
