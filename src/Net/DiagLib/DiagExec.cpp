#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Base/Os/Linux/Exe/ExeIo.h"
#include "Base/Os/OsCmd.h"
#include "Base/Os/OsLock.h"
#include "Base/Os/OsSpawn.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Net/DiagLib/DiagLocal.h"

using namespace IDiag;

namespace {

constexpr unsigned READ_BUFFER_BYTES = 8192;
constexpr int TERM_GRACE_MS = 2000;
constexpr unsigned COMMAND_CHARS = 1024;
constexpr unsigned ERROR_TEXT_CHARS = 128;

struct Runner {
    CCritSect lock;
    CLog* log;
};

struct Reader {
    Runner* runner;
    int pipe;
};

void LogFailure(Runner* runner, const char* call, int error) {
    char text[ERROR_TEXT_CHARS];
    StrCopyA(text, strerror(error), sizeof text);
    CCritSectScope lock(runner->lock);
    runner->log->Printf("%s() failed %u\n%s\n", call, (unsigned)error, text);
}

// Whole lines go into the log as they come, so that the two streams interleave by line.
unsigned ReaderProc(ExeThread* thread) {
    Reader* reader = (Reader*)thread->param;
    char buffer[READ_BUFFER_BYTES];
    unsigned kept = 0;
    for (;;) {
        ssize_t got = read(reader->pipe, buffer + kept, sizeof buffer - kept);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        kept += (unsigned)got;
        const char* lastFeed = (const char*)memrchr(buffer, '\n', kept);
        unsigned lines = lastFeed ? (unsigned)(lastFeed - buffer) + 1 : kept == sizeof buffer ? kept : 0;
        if (!lines) continue;
        {
            CCritSectScope lock(reader->runner->lock);
            reader->runner->log->Append(buffer, lines);
        }
        memmove(buffer, buffer + lines, kept - lines);
        kept -= lines;
    }
    if (kept) {
        CCritSectScope lock(reader->runner->lock);
        reader->runner->log->Append(buffer, kept);
    }
    return 0;
}

// Returns once the process has ended; true when the cancel event ended it.
bool WaitForProcess(Runner* runner, const char* command, pid_t pid, int cancelEvent) {
    int process = (int)syscall(SYS_pidfd_open, pid, 0);
    if (process < 0) {
        // Without a process descriptor the command runs to its end.
        LogFailure(runner, "pidfd_open", errno);
        return false;
    }
    pollfd waits[2] = {{process, POLLIN, 0}, {cancelEvent, POLLIN, 0}};
    int ready;
    while ((ready = poll(waits, cancelEvent >= 0 ? 2 : 1, -1)) < 0 && errno == EINTR) {
    }
    bool cancelled = ready > 0 && !(waits[0].revents & POLLIN) && (waits[1].revents & POLLIN);
    if (ready <= 0 || cancelled) {
        if (!cancelled) {
            CCritSectScope lock(runner->lock);
            runner->log->Printf("'%s' failed to end\n", command);
        }
        // The whole group, so that what the command started ends with it.
        kill(-pid, SIGTERM);
        pollfd exited = {process, POLLIN, 0};
        if (poll(&exited, 1, TERM_GRACE_MS) <= 0) kill(-pid, SIGKILL);
    }
    close(process);
    return cancelled;
}

} // namespace

void IDiag::ExecRun(CLog* log, const char* command, int cancelEvent) {
    Runner runner;
    runner.log = log;
    {
        CCritSectScope lock(runner.lock);
        log->Printf("*--> %s <--*\n", command);
    }
    char16_t line[COMMAND_CHARS];
    StrFromUtf8(line, COMMAND_CHARS, command);
    unsigned argc = 0;
    char** argv = OsCommandLineToArgv(line, &argc);
    OsChild child;
    int error = argc ? OsSpawnPiped(argv, OS_SPAWN_GROUP, &child) : ENOENT;
    MemFree(argv);
    if (error) {
        LogFailure(&runner, "Exec", error);
        return;
    }
    // The tools read nothing; an open input would keep one that asks waiting for ever.
    close(child.input);

    Reader readers[2] = {{&runner, child.output}, {&runner, child.error}};
    pthread_t threads[2];
    for (unsigned i = 0; i < 2; ++i)
        threads[i] = ExeThreadCreate(ReaderProc, &readers[i], u"Reader");
    bool cancelled = WaitForProcess(&runner, command, child.pid, cancelEvent);
    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    for (pthread_t thread : threads)
        ExeThreadJoin(thread);
    close(child.output);
    close(child.error);

    int code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 0;
    if (code && !cancelled) log->Printf("'%s' exit code %d\n", command, code);
}
