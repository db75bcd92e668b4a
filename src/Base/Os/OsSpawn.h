// Starting another program with its standard streams on pipes of ours.
#pragma once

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
// Starts argv[0] (searched on PATH) with argv in a grandchild, so that nothing is left to reap and the caller never
// waits for it; it keeps the standard streams and no other descriptor of ours. Returns 0, or the errno of the
// step that failed.
int OsSpawnDetached(const char* const* argv);
