/*
 * Starts real programs through the spawn calls and checks what reaches them and what comes back:
 * piped streams, inherited descriptors, signal state, process groups, exit codes and cancellation.
 * Tests that run a piped child to its end hand it to Finish, which closes its input, drains its
 * outputs and then reaps it. The wait test instead lets OsChildWait report the end and closes the
 * streams itself. The last test covers the events that such a wait can be cancelled with.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "Base/Os/OsEvent.h"
#include "Base/Os/OsSpawn.h"
#include "Support/TempDir.h"
#include "Support/WaitUntil.h"

namespace {

// The loop stops at end of file, which a pipe reports only once every write end is closed, so this
// blocks while any process still holds one. A read error also ends it, with the text gathered so
// far.
std::string ReadAll(int fd) {
    std::string text;
    char buffer[256];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, (size_t)got);
    return text;
}

struct Ended {
    std::string output;
    std::string error;
    int status;
};

// Closing the input first lets a child that reads it see end of file. The outputs are drained
// before waitpid because a child blocked on a full pipe would never exit.
Ended Finish(const OsChild& child) {
    close(child.input);
    // Braced initialisers run left to right, so output is read to its end before error; this suits
    // children that write little to error.
    Ended ended = {ReadAll(child.output), ReadAll(child.error), 0};
    close(child.output);
    close(child.error);
    waitpid(child.pid, &ended.status, 0);
    return ended;
}

size_t OpenDescriptors() {
    size_t count = 0;
    // The iterator holds a descriptor of its own, which is counted too. It is there in each call,
    // so two counts can still be compared.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

TEST(OsSpawn, StreamsAreThePipes) {
    const char* argv[] = {"sh", "-c", "read line; echo \"got $line\"; echo oops >&2; exit 4", nullptr};
    OsChild child;
    ASSERT_EQ(OsSpawnPiped(argv, 0, &child), 0);
    // The newline is what completes the child's read; without it the line would end only when
    // Finish closes the input.
    ASSERT_EQ(write(child.input, "hi\n", 3), 3);
    Ended ended = Finish(child);
    EXPECT_EQ(ended.output, "got hi\n");
    EXPECT_EQ(ended.error, "oops\n");
    EXPECT_TRUE(WIFEXITED(ended.status) && WEXITSTATUS(ended.status) == 4);
}

TEST(OsSpawn, OnlyTheStreamsReachTheChild) {
    // ls holds one descriptor of its own: the folder it lists.
    const char* argv[] = {"ls", "/proc/self/fd", nullptr};
    OsChild child;
    ASSERT_EQ(OsSpawnPiped(argv, 0, &child), 0);
    // Writing to a pipe, ls prints one name a line. Descriptors 0 to 2 are the streams and 3 is
    // the folder; one inherited from this process would add a line.
    EXPECT_EQ(Finish(child).output, "0\n1\n2\n3\n");
}

TEST(OsSpawn, MissingProgramLeavesNothingOpen) {
    size_t before = OpenDescriptors();
    const char* argv[] = {"no-such-program-of-vandrel", nullptr};
    OsChild child;
    // The failed start comes back from the call itself as an errno value, so there is no child to
    // finish and the pipes must already be closed.
    EXPECT_EQ(OsSpawnPiped(argv, 0, &child), ENOENT);
    EXPECT_EQ(OpenDescriptors(), before);
}

// The detached program runs on after the call returns; a program that cannot start is reported.
TEST(OsSpawn, DetachedProgramRunsOnItsOwn) {
    CTempDir dir;
    std::string mark = dir.File("mark");
    // The argument after the script becomes $0, so the path needs no quoting inside the script.
    // The sleep leaves time to see that the file is not there yet.
    const char* argv[] = {"sh", "-c", "sleep 0.5; echo done > \"$0\"", mark.c_str(), nullptr};
    ASSERT_EQ(OsSpawnDetached(argv), 0);
    EXPECT_FALSE(std::filesystem::exists(mark));
    // The shell creates the file before echo fills it, so existence alone is not enough; "done"
    // and its newline make 5 bytes.
    EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(mark) && std::filesystem::file_size(mark) == 5; }));
    const char* missing[] = {"no-such-program-of-vandrel", nullptr};
    EXPECT_EQ(OsSpawnDetached(missing), ENOENT);
}

TEST(OsSpawn, GroupsAndSignals) {
    // Blocked and ignored here, normal in the child.
    sigset_t term, old;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    // A blocked mask and an ignored signal both survive exec, so the child would inherit them
    // unless the spawn resets them.
    pthread_sigmask(SIG_BLOCK, &term, &old);
    struct sigaction ignore = {}, previous;
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGTERM, &ignore, &previous);
    for (unsigned flags : {0u, (unsigned)OS_SPAWN_GROUP}) {
        const char* argv[] = {"sleep", "30", nullptr};
        OsChild child;
        ASSERT_EQ(OsSpawnPiped(argv, flags, &child), 0);
        EXPECT_EQ(getpgid(child.pid) == child.pid, flags == OS_SPAWN_GROUP);
        kill(child.pid, SIGTERM);
        // If SIGTERM did not get through, this would block for the 30 seconds of the sleep and
        // then report an exit instead of a signal.
        Ended ended = Finish(child);
        EXPECT_TRUE(WIFSIGNALED(ended.status) && WTERMSIG(ended.status) == SIGTERM) << flags;
    }
    sigaction(SIGTERM, &previous, nullptr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// The wait reports how the child ended; a set cancel event ends its whole group, and stays set.
TEST(OsSpawn, ChildWaitEndsOrCancels) {
    const char* exits[] = {"sh", "-c", "exit 3", nullptr};
    OsChild child;
    ASSERT_EQ(OsSpawnPiped(exits, OS_SPAWN_GROUP, &child), 0);
    int code = -1, error = -1;
    EXPECT_EQ(OsChildWait(&child, nullptr, 2000, &code, &error), (unsigned)OS_CHILD_ENDED);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(error, 0);
    for (int stream : {child.input, child.output, child.error})
        OsChildClose(stream);

    // Made with true, the event stays set after a wait has seen it, which the last check on it
    // relies on.
    OsEvent* cancel = OsEventCreate(true);
    ASSERT_TRUE(cancel);
    // The background sleep shares the shell's group and its output pipe. Reading "started" first
    // makes sure the shell is running before the cancel.
    const char* sleeps[] = {"sh", "-c", "echo started; sleep 30 & wait", nullptr};
    ASSERT_EQ(OsSpawnPiped(sleeps, OS_SPAWN_GROUP, &child), 0);
    char line[16] = {};
    EXPECT_EQ(OsChildRead(child.output, line, 8), 8u);
    EXPECT_STREQ(line, "started\n");
    OsEventSet(cancel);
    EXPECT_EQ(OsChildWait(&child, cancel, 2000, &code, &error), (unsigned)OS_CHILD_CANCELLED);
    // Death by a signal is reported the way shells do it, as 128 plus the signal number: 128 + 15
    // = 143.
    EXPECT_EQ(code, 128 + SIGTERM);
    // The group's sleep ended too, so its end of the output pipe is closed.
    EXPECT_EQ(OsChildRead(child.output, line, sizeof line), 0u);
    EXPECT_EQ(OsEventWaitAny(&cancel, 1, 0), 0);
    for (int stream : {child.input, child.output, child.error})
        OsChildClose(stream);
    OsEventDestroy(cancel);
}

// An auto-reset event is taken by the wait that sees it; the first set event of a list is reported.
TEST(OsEvent, WaitAnyTakesAutoResetEvents) {
    OsEvent* events[2] = {OsEventCreate(false), OsEventCreate(true)};
    ASSERT_TRUE(events[0] && events[1]);
    EXPECT_EQ(OsEventWaitAny(events, 2, 0), -1);
    OsEventSet(events[0]);
    OsEventSet(events[1]);
    // Both are set, so the lower index wins and its auto-reset event is cleared. The next two
    // calls find only the second, which stays set.
    EXPECT_EQ(OsEventWaitAny(events, 2, 0), 0);
    EXPECT_EQ(OsEventWaitAny(events, 2, 0), 1);
    EXPECT_EQ(OsEventWaitAny(events, 2, 0), 1);
    EXPECT_EQ(OsEventWaitAny(events, 1, 20), -1);
    OsEventDestroy(events[0]);
    OsEventDestroy(events[1]);
}

} // namespace
