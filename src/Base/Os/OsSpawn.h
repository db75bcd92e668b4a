// Starting other programs: every start goes through this module.
#pragma once

struct OsEvent;

enum : unsigned {
    OS_SPAWN_GROUP = 0x1, // the child leads a process group of its own: kill(-pid) reaches what it starts
};

// The parent's ends of the child's standard streams.
struct OsChild {
    int pid;    // the process id
    int input;  // write end of its standard input
    int output; // read end of its standard output
    int error;  // read end of its standard error
};

// Starts argv[0] (searched on PATH) with argv and the program's environment; standard input, output and error
// are new pipes, and no other descriptor of ours reaches the child. Blocked and ignored signals start out
// normal there. Returns 0, or the errno of the step that failed, with nothing left open.
int OsSpawnPiped(const char* const* argv, unsigned flags, OsChild* child);
// Starts program (searched on PATH when it has no '/') with argv, in directory when not null or empty; it keeps
// the standard streams and no other descriptor of ours. The caller reaps it. Returns 0 and *pid (when not null),
// or the errno of the step that failed.
int OsSpawn(const char* program, const char* const* argv, const char* directory, int* pid);
// Starts argv[0] (searched on PATH) with argv in a grandchild, so that nothing is left to reap and the caller never
// waits for it; it keeps the standard streams and no other descriptor of ours. Returns 0, or the errno of the
// step that failed.
int OsSpawnDetached(const char* const* argv);

// Reads what the child writes on one of its streams: the bytes read, 0 at the stream's end or on an error.
unsigned OsChildRead(int stream, void* buffer, unsigned bytes);
void OsChildClose(int stream);

enum : unsigned {
    OS_CHILD_ENDED = 0,       // by itself
    OS_CHILD_CANCELLED = 1,   // the cancel event was set: it was ended
    OS_CHILD_UNWATCHED = 2,   // nothing could watch it beside the event, so it ran to its end; *error says why
    OS_CHILD_WAIT_FAILED = 3, // the wait itself failed: it was ended
};
// Waits until the child ends or the cancel event (null: none) is set; the event is not taken. A child that is
// cancelled, or whose wait fails, is ended with its process group: SIGTERM, and SIGKILL graceMs later. Then it is
// reaped: *code is its exit code, or 128 + the signal that ended it.
unsigned OsChildWait(const OsChild* child, OsEvent* cancel, unsigned graceMs, int* code, int* error);
