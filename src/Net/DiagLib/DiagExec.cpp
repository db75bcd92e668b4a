/*
 * Runs one command line and copies what it prints into the log. ExecRun writes a heading, starts
 * the command with pipes, and lets one ReaderProc thread drain each of output and error while it
 * waits for the end or a cancel. Runner holds the lock that keeps the two readers' writes apart.
 * It lives on ExecRun's stack, as do the Readers, so both threads must be joined before ExecRun
 * returns.
 */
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
constexpr unsigned TERM_GRACE_MS = 2000;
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
        // There is always room here, because a full buffer is flushed below; a result of 0
        // therefore never stems from a zero length.
        unsigned got = OsChildRead(reader->pipe, buffer + kept, sizeof buffer - kept);
        if (!got) break;
        kept += got;
        const char* lastFeed = (const char*)memrchr(buffer, '\n', kept);
        // With "ab\ncd" in the buffer, the feed at offset 2 gives 3 bytes to write and "cd" is
        // kept. A full buffer without a feed goes out as it is, or the reader could take no more.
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

} // namespace

void IDiag::ExecRun(CLog* log, const char* command, OsEvent* cancelEvent) {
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
    OsChildClose(child.input);

    Reader readers[2] = {{&runner, child.output}, {&runner, child.error}};
    pthread_t threads[2];
    // Both pipes are drained during the wait; a command that filled one would otherwise block on
    // it and never end.
    for (unsigned i = 0; i < 2; ++i)
        threads[i] = ExeThreadCreate(ReaderProc, &readers[i], u"Reader");
    int code, waitError;
    unsigned end = OsChildWait(&child, cancelEvent, TERM_GRACE_MS, &code, &waitError);
    // Without a process descriptor the command ran to its end.
    if (end == OS_CHILD_UNWATCHED) LogFailure(&runner, "pidfd_open", waitError);
    if (end == OS_CHILD_WAIT_FAILED) {
        CCritSectScope lock(runner.lock);
        log->Printf("'%s' failed to end\n", command);
    }
    // Joined before the pipes are closed, as the readers use them until they end.
    for (pthread_t thread : threads)
        ExeThreadJoin(thread);
    OsChildClose(child.output);
    OsChildClose(child.error);

    // Both readers have ended, so the lock is no longer needed. A cancelled command's exit code is
    // not logged.
    if (code && end != OS_CHILD_CANCELLED) log->Printf("'%s' exit code %d\n", command, code);
}
